// Dates of formula cells in the two date systems: a 1904 workbook shows the
// same day in xlrd and in LibreOffice for date cells and date-formatted
// formula cells, and the serials below 61 (the calculator's calendar has no
// 29 February 1900) stay a day before the file's program's, as LibreOffice's.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "support/TestSupport.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

std::string U8(std::u16string_view s) { return platform::ToUtf8(s); }

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  if (!line.empty() && line.back() == sep) out.emplace_back();
  return out;
}

// Row 0 of the first sheet as xlrd gives it: numbers of date-formatted cells
// as ISO days in the file's date system, other numbers as they are.
std::vector<std::string> XlrdRow(const std::string& path, const std::string& dir) {
  const std::string script =
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
      "s = b.sheet_by_index(0)\n"
      "out = []\n"
      "for c in s.row(0):\n"
      "    if c.ctype == xlrd.XL_CELL_DATE:\n"
      "        y, m, d = xlrd.xldate_as_tuple(c.value, b.datemode)[:3]\n"
      "        out.append('%04d-%02d-%02d' % (y, m, d))\n"
      "    elif c.ctype == xlrd.XL_CELL_NUMBER:\n"
      "        out.append('%.15g' % c.value)\n"
      "    else:\n"
      "        out.append(str(c.value))\n"
      "print(','.join(out))\n";
  const std::string py = dir + "/row.py";
  test::WriteFile(py, std::vector<uint8_t>(script.begin(), script.end()));
  std::string out;
  if (test::Run(test::Python() + " " + test::Quote(py) + " " + test::Quote(path), &out) != 0) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return Split(out, ',');
}

std::vector<std::string> LibreOfficeRow(const std::string& path, const std::string& dir) {
  const std::string csv = test::LibreOfficeConvert(path, "csv", dir);
  if (csv.empty()) return {};
  const auto bytes = test::ReadFile(csv);
  std::string text(bytes.begin(), bytes.end());
  return Split(text.substr(0, text.find('\n')), ',');
}

TEST(DateSystems, A1904WorkbookShowsTheSameDayInXlrdAndLibreOffice) {
  struct Case {
    const char16_t* formula;  // in row 1 from column B; A1 holds the date 2000-01-01
    bool dateFormat;
    const char* xlrd;
    const char* libreOffice;
  } cases[] = {
      {u"=A1", true, "2000-01-01", "2000-01-01"},
      {u"=A1+1", true, "2000-01-02", "2000-01-02"},      // a number result of a date-formatted cell moves
      {u"=DATE(2010;5;6)", true, "2010-05-06", "2010-05-06"},
      {u"=DATE(2010;5;6)+0", true, "2010-05-06", "2010-05-06"},
      {u"=TODAY()-TODAY()+A1", true, "2000-01-01", "2000-01-01"},
      {u"=YEAR(A1)", false, "2000", "2000"},
      {u"=MONTH(A1+31)", false, "2", "2"},
      {u"=TEXT(A1;\"YYYY-MM-DD\")", false, "2000-01-01", "2000-01-01"},
      // Kept: a number of a cell without a date format is saved as calculated
      // (in the 1900 system); LibreOffice counts from 1904.
      {u"=A1+1", false, "36527", "35065"},
      // Kept: a literal serial is one of the 1900 system, LibreOffice reads it as one of 1904.
      {u"=36526", true, "2000-01-01", "2004-01-02"},
  };
  TXLSWorkbook wb;
  wb.SetDate1904(true);
  auto sheet = wb.Sheets().Add();
  sheet->GetRange(u"A1")->SetValue(Variant::Date(36526));
  sheet->GetRange(u"A1")->SetNumFormat(u"YYYY-MM-DD");
  int col = 2;
  for (const Case& c : cases) {
    auto cell = sheet->Cells(1, col++);
    cell->SetValue(Variant(c.formula));
    ASSERT_TRUE(cell->GetHasFormula()) << U8(c.formula);
    if (c.dateFormat) cell->SetNumFormat(u"YYYY-MM-DD");
  }
  const std::string dir = test::ScratchDir("dates-1904");
  const std::string path = dir + "/d.xls";
  ASSERT_EQ(wb.SaveAs(path, 2), 1);
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd is not available";
  const auto x = XlrdRow(path, dir);
  ASSERT_EQ(x.size(), std::size(cases) + 1);
  EXPECT_EQ(x[0], "2000-01-01");
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(x[i + 1], cases[i].xlrd) << U8(cases[i].formula);
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is not available";
  const auto lo = LibreOfficeRow(path, dir);
  ASSERT_EQ(lo.size(), std::size(cases) + 1);
  EXPECT_EQ(lo[0], "2000-01-01");
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lo[i + 1], cases[i].libreOffice) << U8(cases[i].formula);
}

// A 1904 file of another program: its dates, and formulas added to it, stay
// the same day through our save.
TEST(DateSystems, Corpus1904FileKeepsItsDaysWithFormulasAdded) {
  const std::string file = test::CorpusDir() + "/libxls/dates-1904.xls";
  TXLSWorkbook wb;
  ASSERT_EQ(wb.Open(file), 1);
  ASSERT_TRUE(wb.GetDate1904());
  auto sheet = wb.Sheets()[1];
  // Its five cells hold 1 January 2000 under five date formats.
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(sheet->Cells(1, c)->GetValue().AsDouble(), 36526) << c;
  for (int c = 6; c <= 8; ++c) {
    const char16_t* f[] = {u"=A1+1", u"=DATE(YEAR(B1);MONTH(C1)+1;DAY(D1))", u"=E1"};
    sheet->Cells(1, c)->SetValue(Variant(f[c - 6]));
    ASSERT_TRUE(sheet->Cells(1, c)->GetHasFormula());
    sheet->Cells(1, c)->SetNumFormat(u"YYYY-MM-DD");
  }
  const std::string dir = test::ScratchDir("dates-1904-corpus");
  const std::string path = dir + "/again.xls";
  ASSERT_EQ(wb.SaveAs(path, 2), 1);
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd is not available";
  const std::vector<std::string> want = {"2000-01-01", "2000-01-01", "2000-01-01", "2000-01-01", "2000-01-01",
                                         "2000-01-02", "2000-02-01", "2000-01-01"};
  EXPECT_EQ(XlrdRow(path, dir), want);
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is not available";
  const auto lo = LibreOfficeRow(path, dir);
  ASSERT_EQ(lo.size(), want.size());
  for (size_t i = 5; i < want.size(); ++i) EXPECT_EQ(lo[i], want[i]) << i;  // the file's own formats vary
}

// The serials around the day the file's program counts as 29 February 1900:
// TEXT recalculates to the cached text from serial 61 on, and to the day
// before below it, as LibreOffice does.
TEST(DateSystems, LeapYear1900FileRecalculates) {
  const std::string file = test::CorpusDir() + "/libxls/dates-leap-year-1900-xls.xls";
  TXLSWorkbook wb;
  ASSERT_EQ(wb.Open(file), 1);
  TXLSBook& book = TXLSBook::Of(wb);
  book.IncChangeID();
  int checked = 0;
  for (int s = 1; s <= wb.Sheets().GetCount(); ++s) {
    TXLSCellHeap& cells = TXLSWorksheet::Of(*wb.Sheets()[s]).Cells();
    for (uint32_t r = 1; r < 20; ++r) {
      const TXLSCellRef* a = cells.GetValue(r, 0);
      const TXLSCellRef* b = cells.GetValue(r, 1);
      if (!a || !b || a->FValueType != xlDoubleNumber || b->FValueType != xlFormula) continue;
      const TXLSCompiledFormula* f = cells.GetCompiledFormula(*b);
      ASSERT_TRUE(f);
      Variant v;
      ASSERT_EQ(book.GetFormulaValue(s, *f, int(r), 1, v), 1);
      const std::string cached = U8(f->FReadValue.AsString());
      std::string want = cached;
      if (a->FDoubleValue < 61) {
        // One day earlier: 1900-01-01 becomes 1899-12-31, 1900-02-29 1900-02-28.
        const int day = std::stoi(cached.substr(8, 2)), month = std::stoi(cached.substr(5, 2));
        char t[32];
        if (day > 1) std::snprintf(t, sizeof t, "%s%02d%s", cached.substr(0, 8).c_str(), day - 1, cached.substr(10).c_str());
        else if (month == 1) std::snprintf(t, sizeof t, "1899-12-31%s", cached.substr(10).c_str());
        else std::snprintf(t, sizeof t, "1900-01-31%s", cached.substr(10).c_str());
        want = t;
      }
      EXPECT_EQ(U8(v.AsString()), want) << "sheet " << s << " row " << r << " serial " << a->FDoubleValue;
      ++checked;
    }
  }
  EXPECT_GE(checked, 8);
}

}  // namespace
}  // namespace tessel
