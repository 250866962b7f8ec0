// A plain-text listing of every sheet and every non-empty cell of a workbook:
// a quick look into a file, and a form in which two readers of the same file
// can be compared line by line.
#pragma once

#include <string>

#include "tessel/Export.h"

namespace tessel {

class TXLSWorkbook;

// Appends the listing to `out`. One line per worksheet, "sheet<TAB>index<TAB>name"
// (0-based among the worksheets; chart sheets have no cells and are left out), followed by one line per cell of that sheet in row order,
// "sheet<TAB>row<TAB>col<TAB>kind<TAB>value" (0-based row and column):
//   s  text, with backslash, tab, line feed and carriage return escaped as
//      \\ \t \n \r;
//   n  number; dates as their serial number in the workbook's date system;
//   b  Boolean, 1 or 0;
//   e  error value, its code in decimal (23 for #REF!).
// A formula cell is listed with its cached result (the one its file gave, or
// that of the last calculation), else with its value calculated now, else
// with the result it was read with; a failure that is no error value is not listed.
// Texts and names are UTF-8.
TESSEL_API void DumpCells(TXLSWorkbook& book, std::string& out);

// The shortest decimal text that reads back as the same double, written the
// way Python's repr() writes a float: 1.0, 0.1, 1e-05, 1.5e+16, -0.0, inf, nan.
TESSEL_API std::string FormatDouble(double value);

}  // namespace tessel
