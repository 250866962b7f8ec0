// Unit routines: A1 references and column letters, row heights and column
// widths in the file's units, cell text limits, date serials and error values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tessel/Variant.h"

namespace tessel {

// The longest cell text the file format holds, in UTF-16 code units.
constexpr int32_t xlsMaxTextLength = 32767;

// Appends the letters of a 0-based column: "A" for 0, "Z" for 25, "AA" for 26, "IV" for 255.
void AppendColLetters(std::u16string& s, uint32_t c);
// A cell text within xlsMaxTextLength code units, not cut inside a surrogate pair.
std::u16string_view CutCellText(std::u16string_view s) noexcept;

// A1 form of a 0-based cell: "A1" for (0, 0), "IV65536" for (65535, 255).
std::u16string EncodeCellRef(uint16_t Row, uint8_t Col);
std::u16string EncodeCellRange(uint16_t Row1, uint8_t Col1, uint16_t Row2, uint8_t Col2);
// Parses an A1 reference (no "$"); 1, or -1 with the outputs untouched.
int GetCellRef(std::u16string_view Ref, uint16_t& Row, uint8_t& Col);
// Splits at the first ":" and parses both references; 1 or -1.
int GetCellRange(std::u16string_view Ref, uint16_t& Row1, uint8_t& Col1, uint16_t& Row2, uint8_t& Col2);
// Letters of a 1-based column 1 to 256; empty outside.
std::u16string ColIndexToColName(int32_t Col);
// 1-based column of the letters of a text (other characters skipped); -1 without a letter.
int32_t ColNameToColIndex(std::u16string_view Name);
// "$1:$3" -> 1, 3 (ordered); false unless both lie within rows 1 to 65536.
bool RowDiapasonToValues(std::u16string_view Text, int32_t& First, int32_t& Last);
bool ValuesToRowDiapason(int32_t First, int32_t Last, std::u16string& Text);
// "$A:$C" -> 1, 3 (ordered); false unless both lie within columns 1 to 256.
bool ColDiapasonToValues(std::u16string_view Text, int32_t& First, int32_t& Last);
bool ValuesToColDiapason(int32_t First, int32_t Last, std::u16string& Text);

// Points to twips at the nearest quarter point (kept within 0 to 409.5 points).
int32_t Height2Excel(float Points);
float Excel2Height(uint16_t Twips);
// Characters to 1/256 units (kept within 0 to 255 characters).
uint16_t Width2Excel(float Chars);
float Excel2Width(uint16_t Units);

// CR LF and lone LF both become CR.
std::u16string Str2Xls(std::u16string_view Text);
// Palette index of a colour name; 32767 (automatic) for any other name.
int32_t GetColorIndex(std::u16string_view Name);
bool DirExists(std::u16string_view Path);

// The 1900 date system counts 29 February 1900: date-times before 1 March
// 1900 are one day off between the API and the file.
double DateTime2Excel(double DateTime) noexcept;
Variant ExcelDateToVar(double Serial);

// The error values a cell can hold: 0x00 #NULL!, 0x07 #DIV/0!, 0x0F #VALUE!,
// 0x17 #REF!, 0x1D #NAME?, 0x24 #NUM!, 0x2A #N/A.
bool IsCellErrorCode(int Code) noexcept;
// The text of an error value ("#REF!"); empty for any other code.
std::u16string_view CellErrorText(int Code) noexcept;

}  // namespace tessel
