// CSV and TSV, 8-bit and UTF-16, read back by independent readers: Python's
// csv module and LibreOffice (its import, saved as .xls and read by xlrd).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

// Cells of one sheet, row by row from A1: numbers, texts that need quoting or
// another code page, Booleans, a date, an error, and a gap.
std::vector<std::vector<Variant>> Cells() {
  // Each row lists six entries, so a reader that drops a field is noticed. The Empty ones are left
  // unset by Save but must still come back as empty fields, even F3 at the end of its row; "last"
  // in F4 keeps the used range six columns wide.
  return {
      {Variant(1234.5), Variant(-3), Variant(0), Variant(0.1 + 0.2), Variant(1e21), Variant(1.5e-7)},
      {Variant(u"plain"), Variant(u"a, b"), Variant(u"say \"hi\""), Variant(u" padded "), Variant(u"two\nlines"),
       Variant(u"tab\there")},
      {Variant(u"caf\u00E9 \u20AC5"), Variant(u"\u0394\u03A9 \u4E2D"), Variant(true), Variant(false),
       Variant::Date(45306.5), Variant()},
      {Variant(), Variant(u"after a gap"), Variant(u"=1/0"), Variant(-0.25), Variant(u""), Variant(u"last")},
  };
}

// What a reader must get for a cell: the number, or the text. Texts outside
// code page 1252 arrive as '?' in the 8-bit files.
struct Want {
  // Chooses which of the next two members counts: value when true, text when false.
  bool number;
  double value;
  std::string text;
};

// The general form keeps 15 significant digits: 0.1 + 0.2 is written 0.3.
std::string Fifteen(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Builds the expected result from the source cell alone, so the file is not judged by the
// library's own reading of it.
Want Expected(const Variant& v, bool unicode) {
  switch (v.Type()) {
    case VarType::Integer:
    // The value goes through its 15-digit text and back, so 0.1 + 0.2 is expected as the double
    // nearest 0.3 and the tests can compare exactly.
    case VarType::Double: return {true, std::stod(Fifteen(v.AsDouble())), {}};
    case VarType::Boolean: return {false, 0, v.AsBoolean() ? "True" : "False"};
    // Holds for the one date in Cells(): day 45306 is January 15, 2024, and the fraction .5 is
    // noon.
    case VarType::Date: return {false, 0, "1/15/2024 12:00:00 PM"};
    case VarType::String: {
      std::u16string s = v.AsString();
      // A text that starts with = becomes a formula when it is set, so the file carries its
      // result.
      if (s == u"=1/0") return {false, 0, "#DIV/0!"};
      // Just the three characters that Cells() uses from outside the code page are replaced; the
      // accented e and the euro sign exist in 1252 and stay.
      if (!unicode)
        for (char16_t& c : s)
          if (c == 0x394 || c == 0x3A9 || c == 0x4E2D) c = u'?';
      return {false, 0, platform::ToUtf8(s)};
    }
    default: return {false, 0, {}};
  }
}

// One line per row, the fields separated by \x1f and each field prefixed
// n (number) or t (text); rows end with \x1e.
const char* kReadCsv = R"(
import csv, sys
path, enc, delim = sys.argv[1], sys.argv[2], sys.argv[3]
with open(path, newline='', encoding=enc) as f:
    for row in csv.reader(f, delimiter='\t' if delim == 'tab' else ','):
        sys.stdout.buffer.write(('\x1f'.join('t' + x for x in row) + '\x1e').encode('utf-8'))
)";
// Cell types 2 and 3 are xlrd's numbers and dates, so a date arrives as its serial number under n.
// Booleans and errors are turned into their display text, and empty cells become a bare t.
const char* kReadXls = R"(
import sys, xlrd
sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
for r in range(sh.nrows):
    out = []
    for c in range(sh.ncols):
        cell = sh.cell(r, c)
        if cell.ctype in (2, 3): out.append('n' + repr(float(cell.value)))
        elif cell.ctype == 4: out.append('t' + ('TRUE' if cell.value else 'FALSE'))
        elif cell.ctype == 5: out.append('t' + xlrd.error_text_from_code[cell.value])
        else: out.append('t' + str(cell.value))
    sys.stdout.buffer.write(('\x1f'.join(out) + '\x1e').encode('utf-8'))
)";

// Rows are cut first, then fields. The separator after the last row ends the text, so no extra row
// appears: "ta\x1ftb\x1e" gives one row with "ta" and "tb".
std::vector<std::vector<std::string>> Split(const std::string& s) {
  std::vector<std::vector<std::string>> rows;
  size_t i = 0;
  while (i < s.size()) {
    size_t end = s.find('\x1e', i);
    if (end == std::string::npos) end = s.size();
    std::vector<std::string> row;
    // The test is <= so that an empty piece at the end of a row is still added as a field.
    for (size_t j = i; j <= end;) {
      size_t k = s.find('\x1f', j);
      // A field separator found beyond the row's end belongs to a later row, so the field stops at
      // end.
      if (k == std::string::npos || k > end) k = end;
      row.push_back(s.substr(j, k - j));
      j = k + 1;
    }
    rows.push_back(row);
    i = end + 1;
  }
  return rows;
}

// Save uses format and ext, the Python test pyEncoding and delim, the LibreOffice test loFilter.
struct Flavour {
  int format;
  const char* ext;
  // For the wide files Python's utf-16 codec takes the byte order from the mark at the start and
  // drops it.
  const char* pyEncoding;
  // A word and not the character itself, because it travels on a command line; kReadCsv turns tab
  // into '\t' and anything else into a comma.
  const char* delim;
  const char* loFilter;  // the CSV import options: separator, quote, character set
};
// In the filter options 44 and 9 are the character codes of comma and tab and 34 that of the
// double quote, so they must agree with delim.
const Flavour kFlavours[] = {
    {xlCSV, "csv", "cp1252", "comma", "44,34,1,1,,1033"},
    {xlTSV, "tsv", "cp1252", "tab", "9,34,1,1,,1033"},
    {xlUnicodeCSV, "csv", "utf-16", "comma", "44,34,65535,1,,1033"},
    {xlUnicodeTSV, "tsv", "utf-16", "tab", "9,34,65535,1,,1033"},
};

// Fills a new workbook on every call. A failed save is reported without ending the test, and the
// path is returned all the same.
std::string Save(const std::string& dir, const Flavour& f) {
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  const auto cells = Cells();
  for (size_t r = 0; r < cells.size(); ++r)
    for (size_t c = 0; c < cells[r].size(); ++c)
      if (cells[r][c].Type() != VarType::Empty)
        sheet->Cells(static_cast<int>(r) + 1, static_cast<int>(c) + 1)->SetValue(cells[r][c]);
  // The format number keeps the names apart, since two flavours share each extension. The
  // LibreOffice test rebuilds this name for the converted file.
  const std::string file = dir + "/values-" + std::to_string(f.format) + "." + f.ext;
  EXPECT_EQ(sheet->SaveAs(file, f.format), 1);
  return file;
}

TEST(CSVInterop, PythonCsvReadsTheValues) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 not installed";
  const std::string dir = test::ScratchDir("csv_interop_python");
  const std::string script = dir + "/read.py";
  // The length leaves out the literal's closing zero byte, which must not end up in the script.
  test::WriteFile(script, std::vector<uint8_t>(kReadCsv, kReadCsv + std::char_traits<char>::length(kReadCsv)));
  const auto cells = Cells();
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.format);
    const std::string file = Save(dir, f);
    std::string out;
    ASSERT_EQ(test::Run(test::Python() + " " + script + " " + test::Quote(file) + " " + f.pyEncoding + " " + f.delim,
                        &out),
              0);
    const auto rows = Split(out);
    // Row and field counts are asserted before the indexing below, which would otherwise run past
    // the end.
    ASSERT_EQ(rows.size(), cells.size());
    for (size_t r = 0; r < cells.size(); ++r) {
      ASSERT_EQ(rows[r].size(), cells[r].size()) << "row " << r;
      for (size_t c = 0; c < cells[r].size(); ++c) {
        const Want w = Expected(cells[r][c], f.format >= xlUnicodeCSV);
        // kReadCsv marks every field t, as CSV has no types, so the prefix is dropped and Expected
        // decides whether the text is parsed as a number.
        const std::string got = rows[r][c].substr(1);
        if (w.number) EXPECT_EQ(std::stod(got), w.value) << r << "," << c;
        else EXPECT_EQ(got, w.text) << r << "," << c;
      }
    }
  }
}

TEST(CSVInterop, LibreOfficeReadsTheValues) {
  if (!test::HaveTools() || !test::HaveLibreOffice()) GTEST_SKIP() << "python3 or soffice not installed";
  const std::string dir = test::ScratchDir("csv_interop_lo");
  const std::string script = dir + "/read.py";
  test::WriteFile(script, std::vector<uint8_t>(kReadXls, kReadXls + std::char_traits<char>::length(kReadXls)));
  const auto cells = Cells();
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.format);
    const std::string file = Save(dir, f);
    const std::string outDir = dir + "/lo-" + std::to_string(f.format);
    // Each flavour gets its own user profile, and a conversion that hangs is ended after 180
    // seconds, which gives a nonzero result.
    const std::string cmd = "timeout 180 soffice -env:UserInstallation=file://" + dir + "/profile-" +
                            std::to_string(f.format) + " --headless --norestore --infilter=" +
                            test::Quote(std::string("Text - txt - csv (StarCalc):") + f.loFilter) +
                            " --convert-to xls --outdir " + test::Quote(outDir) + " " + test::Quote(file) +
                            " >/dev/null 2>&1";
    ASSERT_EQ(test::Run(cmd), 0);
    std::string out;
    ASSERT_EQ(test::Run(test::Python() + " " + script + " " +
                            test::Quote(outDir + "/values-" + std::to_string(f.format) + ".xls"),
                        &out),
              0);
    const auto rows = Split(out);
    ASSERT_EQ(rows.size(), cells.size());
    for (size_t r = 0; r < cells.size(); ++r) {
      for (size_t c = 0; c < cells[r].size(); ++c) {
        const Variant& v = cells[r][c];
        Want w = Expected(v, f.format >= xlUnicodeCSV);
        // LibreOffice takes True/False as Booleans and the en-US date text as the date.
        if (v.Type() == VarType::Boolean) w.text = v.AsBoolean() ? "TRUE" : "FALSE";
        // The date is expected as its serial number, 45306.5, not as text.
        if (v.Type() == VarType::Date) w = {true, v.AsDouble(), {}};
        // Field counts are not asserted here; a field missing at the end of a row counts as empty
        // text.
        const std::string got = c < rows[r].size() ? rows[r][c] : "t";
        if (w.number) {
          // The prefix is asserted first because std::stod throws on a text that holds no number.
          ASSERT_EQ(got[0], 'n') << r << "," << c << ": " << got;
          EXPECT_EQ(std::stod(got.substr(1)), w.value) << r << "," << c;
        } else {
          // Comparing with the prefix also catches a text that was turned into a number.
          EXPECT_EQ(got, "t" + w.text) << r << "," << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessel
