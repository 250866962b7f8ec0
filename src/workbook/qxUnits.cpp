/*
 * Converts between the values the API works with and those the file stores: cell references and
 * row or column ranges as text, row heights, column widths, line breaks, colour names, date
 * serials and error codes. Reference and range parsers read digits through one saturating integer
 * parser and test the sheet limits before they narrow a value to its output type. The formatters
 * build their text from two append helpers, one for column letters and one for decimal digits.
 * Rows and columns count from 1 in text but from 0 in the cell functions, so the shift by one is
 * made here. Nothing is kept between calls.
 */
#include "workbook/qxUnits.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/CodePage.h"
#include "platform/FormatSettings.h"
#include "tessel/Limits.h"

namespace tessel {
namespace {

constexpr float kMaxColWidth = 255.0f;   // characters
constexpr float kMaxRowHeight = 409.5f;  // points

bool IsAsciiLetter(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
char16_t UpCase(char16_t c) noexcept { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Digits are produced lowest first into a buffer and then appended in reverse. The do-while form
// makes 0 come out as "0" instead of nothing. The callers here pass values of at most 32 bits, so
// the negation cannot overflow.
void AppendDecimal(std::u16string& s, int64_t v) {
  if (v < 0) {
    s += u'-';
    v = -v;
  }
  char16_t buf[20];
  int n = 0;
  do {
    buf[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) s += buf[--n];
}

// Leading and trailing characters up to the blank are dropped, as text
// trimming does for control characters.
std::u16string_view Trim(std::u16string_view s) noexcept {
  while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
  return s;
}

// A decimal integer with an optional sign; false for anything else. Values
// beyond the sheet saturate (callers check the range).
bool ParseInt(std::u16string_view s, int64_t& out) noexcept {
  bool neg = false;
  if (!s.empty() && (s.front() == u'+' || s.front() == u'-')) {
    neg = s.front() == u'-';
    s.remove_prefix(1);
  }
  // A lone sign is refused here just like empty text.
  if (s.empty()) return false;
  int64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    // Once the value reaches 1,000,000,000, further digits are still checked but no longer added,
    // so long input cannot overflow. "12345678901" ends as 1234567890, which is far beyond the
    // last row and fails the callers' range test.
    if (v < 1'000'000'000) v = v * 10 + (c - u'0');
  }
  out = neg ? -v : v;
  return true;
}

// "$"-prefixed part of a row or column range, trimmed.
std::u16string_view RangePart(std::u16string_view s) noexcept {
  s = Trim(s);
  // One "$" is removed, with blanks allowed on both sides of it. In a row range "$$3" therefore
  // keeps a "$" and fails in ParseInt.
  if (!s.empty() && s.front() == u'$') s = Trim(s.substr(1));
  return s;
}

}  // namespace

// Writes at most two letters, which is enough for c up to 701. Column 255 gives 255 / 26 = 9 for
// "I" and 255 % 26 = 21 for "V".
void AppendColLetters(std::u16string& s, uint32_t c) {
  if (c < 26) {
    s += static_cast<char16_t>(u'A' + c);
  } else {
    s += static_cast<char16_t>(u'@' + c / 26);
    s += static_cast<char16_t>(u'A' + c % 26);
  }
}

std::u16string_view CutCellText(std::u16string_view s) noexcept {
  // The result is a view and owns no text, so the characters behind it must outlive it.
  return platform::CutUtf16(s, static_cast<size_t>(xlsMaxTextLength));
}

std::u16string EncodeCellRef(uint16_t Row, uint8_t Col) {
  std::u16string s;
  AppendColLetters(s, Col);
  // The sum is made in 64 bits because row 65535 is written as 65536, which uint16_t cannot hold.
  AppendDecimal(s, int64_t(Row) + 1);
  return s;
}

std::u16string EncodeCellRange(uint16_t Row1, uint8_t Col1, uint16_t Row2, uint8_t Col2) {
  std::u16string s = EncodeCellRef(Row1, Col1);
  s += u':';
  s += EncodeCellRef(Row2, Col2);
  return s;
}

int GetCellRef(std::u16string_view Ref, uint16_t& Row, uint8_t& Col) {
  if (Ref.size() < 2 || !IsAsciiLetter(Ref[0])) return -1;
  int32_t col;
  size_t start;
  if (IsAsciiLetter(Ref[1])) {
    // Letters count from 1 in base 26: "IV" is 9 * 26 + 22 = 256, stored as column 255. A third
    // letter stays in the row text and makes ParseInt fail.
    col = (UpCase(Ref[0]) - 64) * 26 + (UpCase(Ref[1]) - 64);
    start = 2;
  } else {
    col = UpCase(Ref[0]) - 64;
    start = 1;
  }
  // Only digits follow: "$" and signs are not part of an A1 reference here.
  const std::u16string_view rowText = Ref.substr(start);
  int64_t row = -1;
  if (rowText.empty() || rowText.front() == u'+' || rowText.front() == u'-' || !ParseInt(rowText, row))
    row = -1;
  // Both limits are tested before the casts below, so the narrowing loses nothing and a refused
  // reference leaves Row and Col as they were.
  if (row < 1 || row > xlsMaxRow + 1 || col < 1 || col > xlsMaxCol + 1) return -1;
  Row = static_cast<uint16_t>(row - 1);
  Col = static_cast<uint8_t>(col - 1);
  return 1;
}

int GetCellRange(std::u16string_view Ref, uint16_t& Row1, uint8_t& Col1, uint16_t& Row2, uint8_t& Col2) {
  const size_t p = Ref.find(u':');
  if (p == std::u16string_view::npos) return -1;
  if (GetCellRef(Ref.substr(0, p), Row1, Col1) != 1) return -1;
  // Row1 and Col1 are already written when the second reference fails, so after -1 a caller must
  // not count on their old values.
  if (GetCellRef(Ref.substr(p + 1), Row2, Col2) != 1) return -1;
  return 1;
}

std::u16string ColIndexToColName(int32_t Col) {
  std::u16string s;
  if (Col >= 1 && Col <= xlsMaxCol + 1) AppendColLetters(s, static_cast<uint32_t>(Col - 1));
  return s;
}

int32_t ColNameToColIndex(std::u16string_view Name) {
  int64_t n = 0;
  bool any = false;
  for (char16_t c : Name) {
    // Skipped characters do not end the name: "A1B" reads as "AB", which is 1 * 26 + 2 = 28.
    if (!IsAsciiLetter(c)) continue;
    any = true;
    // No upper limit, but the value saturates instead of overflowing.
    n = std::min<int64_t>(n * 26 + (UpCase(c) - 64), std::numeric_limits<int32_t>::max());
  }
  return any ? static_cast<int32_t>(n) : -1;
}

bool RowDiapasonToValues(std::u16string_view Text, int32_t& First, int32_t& Last) {
  const size_t p = Text.find(u':');
  if (p == std::u16string_view::npos) return false;
  int64_t a, b;
  if (!ParseInt(RangePart(Text.substr(0, p)), a) || !ParseInt(RangePart(Text.substr(p + 1)), b)) return false;
  if (a < 1 || a > xlsMaxRow + 1 || b < 1 || b > xlsMaxRow + 1) return false;
  // The ends may come in either order: "$5:$2" yields 2 and 5.
  First = static_cast<int32_t>(std::min(a, b));
  Last = static_cast<int32_t>(std::max(a, b));
  return true;
}

// A bound below 1 means no range and gives empty text, which also counts as success. The bounds
// are written in the order given, without sorting.
bool ValuesToRowDiapason(int32_t First, int32_t Last, std::u16string& Text) {
  Text.clear();
  if (First < 1 || Last < 1) return true;
  Text += u'$';
  AppendDecimal(Text, First);
  Text += u":$";
  AppendDecimal(Text, Last);
  return true;
}

bool ColDiapasonToValues(std::u16string_view Text, int32_t& First, int32_t& Last) {
  const size_t p = Text.find(u':');
  if (p == std::u16string_view::npos) return false;
  const int32_t a = ColNameToColIndex(RangePart(Text.substr(0, p)));
  const int32_t b = ColNameToColIndex(RangePart(Text.substr(p + 1)));
  if (a < 1 || a > xlsMaxCol + 1 || b < 1 || b > xlsMaxCol + 1) return false;
  First = std::min(a, b);
  Last = std::max(a, b);
  return true;
}

// Both columns must lie within the sheet, because ColIndexToColName adds no letters after the "$"
// for a larger one.
bool ValuesToColDiapason(int32_t First, int32_t Last, std::u16string& Text) {
  Text.clear();
  if (First < 1 || Last < 1) return true;
  Text += u'$';
  Text += ColIndexToColName(First);
  Text += u":$";
  Text += ColIndexToColName(Last);
  return true;
}

int32_t Height2Excel(float Points) {
  // The row height field holds at most 409.5 points; nothing below 0.
  double h = Points;
  // Written as a negated test so that NaN also ends up as 0.
  if (!(h > 0)) return 0;
  if (h > kMaxRowHeight) h = kMaxRowHeight;
  const double t = std::trunc(h);
  // The fraction is rounded to quarters before scaling by 20: 12.8 becomes 12.75 points, or 255
  // twips. The upper limit of 409.5 points gives 8190.
  const double quarter = std::nearbyint((h - t) * 4) / 4;
  return static_cast<int32_t>(std::nearbyint((quarter + t) * 20));
}

// Five twips make a quarter point, so 255 becomes 51 quarters, or 12.75 points.
float Excel2Height(uint16_t Twips) { return static_cast<float>(std::nearbyint(Twips / 5.0) / 4); }

uint16_t Width2Excel(float Chars) {
  // Widths are kept within 0 to 255 characters so the 16-bit field never wraps.
  double w = Chars;
  if (!(w > 0)) return 0;
  if (w > kMaxColWidth) w = kMaxColWidth;
  const double t = std::trunc(w);
  double u;
  // From one character up, a fixed 182 units are added: 8.43 gives 110 + 2048 + 182 = 2340. The
  // maximum of 255 characters gives 65462, which fits the field. Below one character the scale is
  // 460.8 units per character and nothing is added, so 0.5 gives 230.
  if (t != 0)
    u = std::nearbyint((w - t) * 256) + t * 256 + 182;
  else
    u = std::nearbyint(w * 256 * 1.8);
  return static_cast<uint16_t>(std::min(u, 65535.0));
}

float Excel2Width(uint16_t Units) {
  // 438 is the stored width of exactly one character, 256 + 182, so it separates the two scales
  // used by Width2Excel. Rounding to hundredths brings 2340 back as 8.43.
  if (Units >= 438) return static_cast<float>(std::nearbyint((Units - 182) / 256.0 * 100) / 100);
  return static_cast<float>(std::nearbyint(Units / 460.8 * 100) / 100);
}

std::u16string Str2Xls(std::u16string_view Text) {
  std::u16string s;
  s.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    // A CR LF pair is consumed as one break, otherwise it would leave two CRs. The bound check
    // lets a CR at the very end pass through as it is.
    if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') {
      s += u'\r';
      ++i;
    } else {
      s += c == u'\n' ? u'\r' : c;
    }
  }
  return s;
}

int32_t GetColorIndex(std::u16string_view Name) {
  struct Entry {
    std::u16string_view name;
    int32_t index;
  };
  static constexpr Entry kColors[] = {
      {u"aqua", 15},   {u"cyan", 15},    {u"black", 8},    {u"blue", 12},     {u"brown", 16},
      {u"magenta", 14}, {u"fuchsia", 14}, {u"gray", 23},    {u"grey", 23},     {u"green", 17},
      {u"lime", 11},   {u"navy", 18},    {u"orange", 53},  {u"purple", 20},   {u"red", 10},
      {u"silver", 22}, {u"white", 9},    {u"yellow", 13},
  };
  // The match needs the whole name, ignoring blanks at the ends and ASCII case, so " Red " finds
  // index 10.
  std::u16string lower(Trim(Name));
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  for (const Entry& e : kColors)
    if (e.name == lower) return e.index;
  return 32767;
}

bool DirExists(std::u16string_view Path) {
  // With an error code the directory query reports failure as false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(platform::ToUtf8(Path)), ec);
}

double DateTime2Excel(double DateTime) noexcept {
  // Day 60 becomes serial 59 while day 61 stays 61, so no input lands on the serials from 60 up to
  // 61, the day that 1900 did not have. Values below 1, such as a bare time of day, pass
  // unchanged.
  return DateTime >= 1 && DateTime < 61 ? DateTime - 1 : DateTime;
}

// The shift back covers serials from 0 up to but not including 60: serial 59 becomes day 60, and
// 61 stays as it is.
Variant ExcelDateToVar(double Serial) { return Variant::Date(Serial >= 0 && Serial < 60 ? Serial + 1 : Serial); }

// Relies on CellErrorText being empty for unknown codes, so the test and the texts cannot
// disagree.
bool IsCellErrorCode(int Code) noexcept { return !CellErrorText(Code).empty(); }

std::u16string_view CellErrorText(int Code) noexcept { return platform::ErrorText(Code); }

}  // namespace tessel
