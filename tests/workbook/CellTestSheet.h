// A sheet's cell side without the worksheet: an XF list shaped like the
// workbook's (start index 0, 21 defaults), the string table, the row and
// column tables and the cell store, plus the cell table writer's context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/qxBLOB.h"
#include "records/qxList.h"
#include "support/BiffRecords.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxCellWriter.h"
#include "workbook/qxDBCell.h"
#include "workbook/qxStringTable.h"

namespace tessel::test {

struct CellTestSheet {
  static constexpr int32_t kXFCount = 40;

  TXLSKeyList xf;
  TXLSStringTable sst;
  TXLSRowInfoList rows{xf};
  TXLSColumnInfoList cols{xf};
  TXLSCellHeap cells{rows, cols, &sst};

  CellTestSheet() {
    xf.SetStartIndex(0);
    xf.SetDefaultCount(21);
    for (int32_t i = 0; i < kXFCount; ++i) xf.SetKeyItem(i, u"xf" + std::u16string(1, char16_t(u'A' + i)));
  }

  TXLSCellRef& Cell(uint32_t row, uint32_t col) { return *cells.GetOrCreateValue(row, col); }
  void Set(uint32_t row, uint32_t col, const Variant& v) {
    Cell(row, col).SetValue(cells, static_cast<uint16_t>(row), static_cast<uint8_t>(col), v);
  }
  // Gives a cell its own XF, holding a reference the way the sheet does.
  void SetXF(uint32_t row, uint32_t col, int32_t index) {
    TXLSCellRef& c = Cell(row, col);
    xf.ReplaceIndex(c.FXFIndex, index);
    c.FXFIndex = index;
  }
};

// One save of a sheet's cell table.
struct CellTableSave {
  std::vector<int32_t> saveIndex;
  std::vector<uint8_t> isDate;
  TXLSDBCellIndex dbcells;
  TXLSSheetDimensions dims;
  TXLSBlobList body;
  uint32_t dataSize = 0;

  // Numbers the XF list and the string table as the globals writer does, then stores the cells.
  std::vector<Record> Store(CellTestSheet& s, int fileFormat = 2, int codePage = 1252, bool date1904 = false) {
    s.xf.CreateReferredList();
    saveIndex.clear();
    for (int32_t i = 0; i < s.xf.GetListSize(); ++i) saveIndex.push_back(s.xf.GetSaveIndex(i));
    if (fileFormat != 1) s.sst.InitExtIndex();
    TXLSCellTableContext ctx{
        .cells = s.cells, .rows = s.rows, .cols = s.cols, .xfSaveIndex = saveIndex, .sst = s.sst,
        .fileFormat = fileFormat, .codePage = codePage, .limit = uint16_t(fileFormat == 1 ? 2080 : 8224),
        .date1904 = date1904, .xfIsDate = isDate, .dbcells = dbcells, .dims = dims, .body = body,
        .dataSize = dataSize};
    StoreCells(ctx);
    return ParseRecords(Bytes());
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    for (auto chunk : body.Chunks()) out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
  }
};

// The records of `records` with id `id`.
inline std::vector<Record> OfId(const std::vector<Record>& records, uint16_t id) {
  std::vector<Record> out;
  for (const Record& r : records)
    if (r.id == id) out.push_back(r);
  return out;
}

inline std::vector<uint16_t> Ids(const std::vector<Record>& records) {
  std::vector<uint16_t> out;
  for (const Record& r : records) out.push_back(r.id);
  return out;
}

}  // namespace tessel::test
