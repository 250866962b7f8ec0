// Shared helpers of the range tests: a workbook with one sheet, range names
// and values as short texts, and the reference counts the cells, rows and
// columns of a sheet should hold.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/CodePage.h"
#include "tessel/Limits.h"
#include "tessel/Range.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxRange.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxUnits.h"
#include "workbook/qxWorksheet.h"

namespace tessel::rangetest {

struct RangeBook {
  TXLSWorkbook wb;
  std::shared_ptr<IXLSWorksheet> sheet = wb.GetWorksheets().Add();

  std::shared_ptr<IXLSRange> R(const char16_t* ref) { return sheet->GetRange(ref); }
  TXLSCellHeap& Cells() { return TXLSWorksheet::Of(*sheet).Cells(); }
  TqxFormatList& XF() { return TXLSBook::Of(wb).XFList(); }
  // The cell's own XF index, -1 when the cell does not exist.
  int CellXF(int row, int col) {
    const TXLSCellRef* c = Cells().GetValue(static_cast<uint32_t>(row), static_cast<uint32_t>(col));
    return c ? c->FXFIndex : -1;
  }
};

inline std::string Name(const IXLSRange& r) {
  return platform::ToUtf8(EncodeCellRange(r.GetFirstRow(), r.GetFirstCol(), r.GetLastRow(), r.GetLastCol()));
}

inline std::string Show(const Variant& v) {
  char buf[64];
  switch (v.Type()) {
    case VarType::Empty: return "empty";
    case VarType::Null: return "null";
    case VarType::Boolean: return v.AsBoolean() ? "true" : "false";
    case VarType::Integer: return std::to_string(v.AsInteger());
    case VarType::Double: std::snprintf(buf, sizeof buf, "%.15g", v.AsDouble()); return buf;
    case VarType::Date: std::snprintf(buf, sizeof buf, "date %.15g", v.AsDouble()); return buf;
    case VarType::String: return "'" + platform::ToUtf8(v.AsString()) + "'";
    case VarType::Error: return "error " + std::to_string(v.AsInteger());
    case VarType::Array: {
      const VariantArray& a = *v.AsArray();
      std::string s;
      if (a.DimCount() == 1) {
        for (int i = a.LowBound(0); i <= a.HighBound(0); ++i) s += (i > a.LowBound(0) ? " " : "") + Show(a.At(i));
        return "[" + s + "]";
      }
      for (int i = a.LowBound(0); i <= a.HighBound(0); ++i) {
        if (i > a.LowBound(0)) s += " | ";
        for (int j = a.LowBound(1); j <= a.HighBound(1); ++j) s += (j > a.LowBound(1) ? " " : "") + Show(a.At(i, j));
      }
      return "[" + s + "]";
    }
  }
  return "?";
}

// Every XF past the defaults must hold as many references as cells, rows and
// columns use it, or the save numbering writes the wrong format.
inline void ExpectReferenceCounts(TXLSWorkbook& wb, const char* where) {
  std::map<int32_t, int32_t> uses;
  for (int i = 1; i <= wb.GetWorksheets().GetCount(); ++i) {
    auto s = wb.GetWorksheets().Get(i);
    TXLSWorksheet::Of(*s).Cells().ForEachCell([&](uint32_t, uint32_t, const TXLSCellRef& c) {
      if (c.FXFIndex > 0) ++uses[c.FXFIndex];
    });
    for (int r = 0; r <= xlsMaxRow; ++r)
      if (const TXLSRowInfo* ri = TXLSWorksheet::Of(*s).RowInfo().GetRowInfo(r)) ++uses[ri->FXFIndex];
    for (int c = 0; c <= xlsMaxCol; ++c)
      if (const TXLSColumnInfo* ci = TXLSWorksheet::Of(*s).ColumnInfo().GetColInfo(c)) ++uses[ci->FXFIndex];
  }
  TqxFormatList& xf = TXLSBook::Of(wb).XFList();
  for (int32_t i = xf.GetDefaultCount(); i < xf.GetListSize(); ++i)
    EXPECT_EQ(xf.GetItem(i)->FRefCount, uses.count(i) ? uses[i] : 0) << where << ": XF " << i;
}

}  // namespace tessel::rangetest
