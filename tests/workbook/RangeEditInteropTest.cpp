// Range edits held against other programs: formulas copied, moved up by a
// delete and brought over from another workbook, as LibreOffice reads their
// texts and gnumeric and LibreOffice calculate them; conditional formats and
// validations of files other programs wrote, two rows up after rows 1-2 were
// deleted.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/TestSupport.h"
#include "tessel/Range.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

// The CSV lines without the empty cells at their ends.
std::string Trimmed(const std::string& csv) {
  std::string out, line;
  for (char ch : csv + "\n") {
    if (ch == '\r') continue;
    if (ch != '\n') {
      line += ch;
      continue;
    }
    while (!line.empty() && line.back() == ',') line.pop_back();
    if (!line.empty()) out += line + "\n";
    line.clear();
  }
  return out;
}

TEST(RangeEditInterop, FormulaTextsAndValuesAfterCopyDeleteAndCopyBetweenWorkbooks) {
  if (!test::HaveLibreOffice() || !test::HaveGnumeric()) GTEST_SKIP() << "soffice and ssconvert needed";
  TXLSWorkbook wb, other;
  auto s = wb.GetWorksheets().Add();
  // Copy: B1 "=A1" to B2 gives "=A2"; C1 "=$A$1" stays.
  s->GetRange(u"A1")->SetValue(Variant(1.0));
  s->GetRange(u"A2")->SetValue(Variant(2.0));
  s->GetRange(u"B1")->SetValue(Variant(u"=A1"));
  s->GetRange(u"C1")->SetValue(Variant(u"=$A$1"));
  s->GetRange(u"B1:C1")->Copy(*s->GetRange(u"B2:C2"));
  // Delete: F2 "=E1" moved up by deleting E1:F1 still reads "=E1", now 20.
  s->GetRange(u"E1")->SetValue(Variant(10.0));
  s->GetRange(u"E2")->SetValue(Variant(20.0));
  s->GetRange(u"E3")->SetValue(Variant(30.0));
  s->GetRange(u"F2")->SetValue(Variant(u"=E1"));
  ASSERT_TRUE(s->GetRange(u"E1:F1")->Delete());
  // Another workbook: the formula's value comes over, not the formula.
  auto o = other.GetWorksheets().Add();
  o->GetRange(u"A1")->SetValue(Variant(5.0));
  o->GetRange(u"B1")->SetValue(Variant(u"=A1*2"));
  o->GetRange(u"A1:B1")->Copy(*s->GetRange(u"H1:I1"));

  const std::string dir = test::ScratchDir("range-edit-interop");
  const std::string xls = dir + "/edits.xls";
  ASSERT_EQ(wb.SaveAs(xls, xlExcel97), 1);

  const std::string fods = test::LibreOfficeConvert(xls, "fods", dir);
  ASSERT_FALSE(fods.empty());
  const auto bytes = test::ReadFile(fods);
  const std::string text(bytes.begin(), bytes.end());
  struct Cell { const char* formula; const char* value; };
  const Cell cells[] = {
      {"of:=\\[\\.A1\\]", "1"}, {"of:=\\[\\.A2\\]", "2"}, {"of:=\\[\\.\\$A\\$1\\]", "1"}, {"of:=\\[\\.E1\\]", "20"},
  };
  for (const Cell& c : cells)
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string("table:formula=\"") + c.formula +
                                                   "\"[^>]*office:value=\"" + c.value + "\"")))
        << c.formula;
  EXPECT_EQ(text.find("A1*2"), std::string::npos) << "another workbook receives the value";
  // "=$A$1" is in C1 and C2, and nothing else refers to A1 but B1.
  const std::regex absolute("of:=\\[\\.\\$A\\$1\\]");
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), absolute), std::sregex_iterator()), 2);

  const std::string expected = "1,1,1,,20,20,,5,10\n2,2,1,,30\n";
  const std::string csv = test::LibreOfficeConvert(xls, "csv", dir);
  ASSERT_FALSE(csv.empty());
  const auto lo = test::ReadFile(csv);
  EXPECT_EQ(Trimmed(std::string(lo.begin(), lo.end())), expected);
  const std::string gn = test::GnumericRecalcCsv(xls, dir);
  ASSERT_FALSE(gn.empty());
  const auto g = test::ReadFile(gn);
  EXPECT_EQ(Trimmed(std::string(g.begin(), g.end())), expected);
}

// The cf_dv_fods.py text of a file with every relative row two less: the
// rectangles, base cells and relative references of the rules, and the row
// runs of the validated cells. Absolute rows ($ before the digits) stay,
// as formula references are not adjusted.
std::string TwoRowsUp(const std::string& text) {
  std::string out;
  const std::regex ref(R"((\.|\[\.)(\$?)([A-Z]{1,3})(\$?)(\d+))"), rows(R"(rows (\d+)-(\d+))");
  std::string step;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), ref), end; it != end; ++it) {
    const std::smatch& m = *it;
    step.append(last, m[0].first);
    const bool absolute = m[4].length() > 0;
    step += m[1].str() + m[2].str() + m[3].str() + m[4].str() +
            (absolute ? m[5].str() : std::to_string(std::stoi(m[5].str()) - 2));
    last = m[0].second;
  }
  step.append(last, text.cend());
  last = step.cbegin();
  for (std::sregex_iterator it(step.begin(), step.end(), rows), end; it != end; ++it) {
    const std::smatch& m = *it;
    out.append(last, m[0].first);
    out += "rows " + std::to_string(std::stoi(m[1].str()) - 2) + "-" + std::to_string(std::stoi(m[2].str()) - 2);
    last = m[0].second;
  }
  out.append(last, step.cend());
  return out;
}

std::string CondFormatsOf(const std::string& xls, const std::string& dir) {
  test::Run("mkdir -p " + test::Quote(dir));
  const std::string fods = test::LibreOfficeConvert(xls, "fods", dir);
  if (fods.empty()) return "no conversion";
  std::string out;
  EXPECT_EQ(test::Run(test::Python() + " " + test::Quote(test::ToolPath("cf_dv_fods.py")) + " " + test::Quote(fods), &out), 0);
  return out;
}

TEST(RangeEditInterop, FormatsAndValidationsMoveTwoRowsUpWithDeletedRows) {
  if (!test::HaveLibreOffice() || !test::HaveTools()) GTEST_SKIP() << "soffice and python3 needed";
  struct Case { const char* file; const char16_t* sheet; };
  // Files whose formats and validations lie below row 2 in lists of one
  // range: a moved list comes out in reverse order, and the first range
  // gives the base cell that LibreOffice shows.
  const Case cases[] = {{"47251_1", u"Sheet1"}, {"27933", u"Excel Test"}};
  for (const Case& c : cases) {
    const std::string original = test::CorpusDir() + "/poi/" + c.file + ".xls";
    const std::string dir = test::ScratchDir(std::string("cf-rows-up-") + c.file);
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(original), 1) << c.file;
    const int index = book.GetWorksheets().GetIndexByName(c.sheet);
    ASSERT_GT(index, 0) << c.file;
    ASSERT_TRUE(book.GetWorksheets().Get(index)->GetRange(u"A1:A2")->GetEntireRow()->Delete());
    const std::string saved = dir + "/" + c.file + ".xls";
    ASSERT_EQ(book.SaveAs(saved), 1) << c.file;
    const std::string before = CondFormatsOf(original, dir + "/a");
    ASSERT_FALSE(before.empty()) << c.file;
    EXPECT_EQ(CondFormatsOf(saved, dir + "/b"), TwoRowsUp(before)) << c.file;
  }
}

}  // namespace
}  // namespace tessel
