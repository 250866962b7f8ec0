// The cell listing of tessel/CellDump.h.
#include "tessel/CellDump.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "formula/qxFormula.h"
#include "platform/CodePage.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {

// Days between the 1900 and the 1904 date systems.
constexpr double k1904Offset = 1462;

void AppendEscaped(std::string& out, std::u16string_view text) {
  for (char c : platform::ToUtf8(text)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

}  // namespace

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest round-trip digits, then Python's layout: positional while
  // the decimal point lies within 16 places before or 4 after the digits'
  // start, otherwise one digit, the fraction and a signed 2-digit exponent.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  const size_t e = s.find('e');
  std::string digits(1, s[0]);
  if (e > 2) digits.append(s.substr(2, e - 2));
  const int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  const int point = exponent + 1;  // digits before the decimal point
  const int n = static_cast<int>(digits.size());
  if (point <= -4 || point > 16) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int a = std::abs(exponent);
    if (a < 10) out += '0';
    out += std::to_string(a);
  } else if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point));
  }
  return out;
}

void DumpCells(TXLSWorkbook& host, std::string& out) {
  TXLSBook& book = TXLSBook::Of(host);
  TXLSWorkSheets& sheets = book.GetWorksheets();
  TqxFormatList& formats = book.XFList();
  const bool date1904 = book.GetDate1904();
  int listed = 0;
  for (int i = 1; i <= sheets.GetCount(); ++i) {
    std::shared_ptr<TXLSWorksheet> sheet = sheets.Sheet(i);
    if (sheet->IsChartSheet()) continue;
    const std::string index = std::to_string(listed++);
    out += "sheet\t";
    out += index;
    out += '\t';
    out += platform::ToUtf8(sheet->GetWorkSheetName());
    out += '\n';
    TXLSCellHeap& cells = sheet->Cells();
    cells.ForEachCell([&](uint32_t row, uint32_t col, TXLSCellRef& cell) {
      if (cell.IsCovered()) return;
      Variant v;
      double number = 0;
      char kind;
      switch (cell.FValueType) {
        case xlEmpty:
          return;
        case xlDoubleNumber:
        case xlDateTime:
          kind = 'n';
          number = cell.FDoubleValue;
          // Dates are kept as 1900 serials; the listing shows the file's own.
          if (date1904 && formats.IsDateFormat(TqxFormatList::ResolveIndex(cell.FXFIndex))) number -= k1904Offset;
          break;
        case xlBoolean:
          kind = 'b';
          break;
        case xlError:
          kind = 'e';
          v = Variant::Error(cell.FErrorCode);
          break;
        default:
          // A formula cell lists its cached result (the file's, or that of
          // the last calculation), else its value calculated now, else (as a
          // save writes it) the result it was read with.
          if (const TXLSCompiledFormula* f = cells.GetCompiledFormula(cell); f && !f->FValue.IsEmptyOrNull()) {
            v = f->FValue;
          } else if (cell.GetCellValue(cells, static_cast<uint16_t>(row), static_cast<uint8_t>(col), v) != 1) {
            if (!f || f->FReadValue.IsEmptyOrNull()) return;
            v = f->FReadValue;
          }
          if (v.IsString()) {
            kind = 's';
          } else if (v.IsBoolean()) {
            kind = 'b';
          } else if (v.Type() == VarType::Error) {
            kind = 'e';
          } else if (v.IsNumeric()) {
            // Formula results are serials in the workbook's inner date
            // system, as the values of number cells are.
            kind = 'n';
            number = v.AsDouble();
            if (date1904 && formats.IsDateFormat(TqxFormatList::ResolveIndex(cell.FXFIndex))) number -= k1904Offset;
          } else {
            return;
          }
          break;
      }
      out += index;
      out += '\t';
      out += std::to_string(row);
      out += '\t';
      out += std::to_string(col);
      out += '\t';
      out += kind;
      out += '\t';
      if (kind == 'n') {
        out += FormatDouble(number);
      } else if (kind == 'b') {
        out += (cell.FValueType == xlBoolean ? cell.FDoubleValue != 0 : v.AsBoolean()) ? '1' : '0';
      } else if (kind == 'e') {
        out += std::to_string(v.AsInteger());
      } else {
        AppendEscaped(out, v.AsString());
      }
      out += '\n';
    });
  }
}

}  // namespace tessel
