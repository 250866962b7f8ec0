// What the HTML and RTF exports share: a cell's value as the range shows it,
// the general-format test, column widths and the windows-1252 byte of a
// character.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "tessel/Range.h"
#include "tessel/Variant.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxRange.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxUnits.h"

namespace tessel::shown {

// The 1252 byte of a character, or 0 when the page has none.
uint8_t Byte1252(char32_t c);

inline TXLSRange* OwnRange(IXLSRange& Range) { return dynamic_cast<TXLSRange*>(&Range); }

// Width of a column in characters as the range reports it (hundredths).
inline double ColumnWidth(const TXLSColumnInfoList& Cols, int Col) {
  return std::nearbyint(static_cast<double>(Cols.GetWidth(Col)) * 100) / 100;
}

// General, "@" or none: numbers are shown in the general form.
inline bool IsGeneralFormat(std::u16string_view f) {
  return f.empty() || f == u"@" ||
         (f.size() == 7 && std::equal(f.begin(), f.end(), u"general", [](char16_t a, char16_t g) {
            return (a >= u'A' && a <= u'Z' ? a + 32 : a) == g;
          }));
}

// The value of the cell at (Row, Col) as the range reports it: numbers under
// a date format are dates, a missing or unreadable cell is Null. True when
// the cell holds a plain number (not a date), which is then also in Number.
inline bool CellValue(const TXLSCellRef* Ref, TXLSCellHeap& Heap, int Row, int Col, bool Date, Variant& Value,
                      double& Number) {
  if (!Ref) {
    Value = Variant::Null();
  } else if (Ref->FValueType == xlDoubleNumber && !Ref->IsCovered()) {
    Number = Ref->FDoubleValue;
    if (!Date) {
      Value = Variant(Number);
      return true;
    }
    Value = ExcelDateToVar(Number);
  } else if (Ref->GetCellValue(Heap, static_cast<uint16_t>(Row), static_cast<uint8_t>(Col), Value) != 1) {
    Value = Variant::Null();
  } else if (Value.Type() == VarType::Double && Date) {
    Value = ExcelDateToVar(Value.AsDouble());
  }
  return false;
}

}  // namespace tessel::shown
