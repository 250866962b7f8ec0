// The host's page-setup handle: the defaults, the print area and the print
// titles in their text forms, held as the sheet's built-in names (so a read
// file's come back and ours are saved), and a handle of a gone sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>
#include <string>

#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

// Nothing is set before the reads, so these are the values of a sheet that no file has filled.
// Zoom and the two fit-to-pages values are Variants because they hold either a number or false;
// here the number is the zoom, so the fits are false.
TEST(PageSetupHandle, NewSheetDefaults) {
  TXLSWorkbook book;
  auto ps = book.GetWorksheets().Add()->PageSetup();
  EXPECT_EQ(ps->GetOrientation(), 1);
  EXPECT_EQ(ps->GetPaperSize(), 256);
  EXPECT_EQ(ps->GetZoom(), Variant(100));
  EXPECT_EQ(ps->GetFitToPagesWide(), Variant(false));
  EXPECT_EQ(ps->GetFitToPagesTall(), Variant(false));
  EXPECT_EQ(ps->GetLeftMargin(), 0.75);
  EXPECT_EQ(ps->GetRightMargin(), 0.75);
  EXPECT_EQ(ps->GetTopMargin(), 1.0);
  EXPECT_EQ(ps->GetBottomMargin(), 1.0);
  EXPECT_EQ(ps->GetHeaderMargin(), 0.5);
  EXPECT_EQ(ps->GetFooterMargin(), 0.5);
  EXPECT_TRUE(ps->GetPrintGridlines());
  EXPECT_FALSE(ps->GetPrintHeadings());
  EXPECT_EQ(ps->GetPrintArea(), u"");
  EXPECT_EQ(ps->GetPrintTitleRows(), u"");
  EXPECT_EQ(ps->GetPrintTitleColumns(), u"");
}

TEST(PageSetupHandle, ZoomFitPaperAndOrientation) {
  TXLSWorkbook book;
  auto ps = book.GetWorksheets().Add()->PageSetup();
  // 9 and 401 lie just outside the accepted 10 to 400, so both calls leave the 100 of a new sheet;
  // 400 itself is taken.
  ps->SetZoom(Variant(9));
  ps->SetZoom(Variant(401));
  EXPECT_EQ(ps->GetZoom(), Variant(100));
  ps->SetZoom(Variant(400));
  EXPECT_EQ(ps->GetZoom(), Variant(400));
  ps->SetZoom(Variant(false));
  EXPECT_EQ(ps->GetZoom(), Variant(false));
  // Zoom and fit-to-pages exclude each other: the 75 set here is replaced by false as soon as a
  // page count is given.
  ps->SetZoom(Variant(75));
  ps->SetFitToPagesWide(Variant(2));
  EXPECT_EQ(ps->GetZoom(), Variant(false));
  EXPECT_EQ(ps->GetFitToPagesWide(), Variant(2));
  ps->SetPaperSize(256);
  EXPECT_EQ(ps->GetPaperSize(), 256);
  ps->SetPaperSize(9);
  EXPECT_EQ(ps->GetPaperSize(), 9);
  ps->SetOrientation(2);
  // An orientation other than 1 or 2 is ignored, so the 2 set just before stays.
  ps->SetOrientation(3);
  EXPECT_EQ(ps->GetOrientation(), 2);
  ps->SetCenterHeader(u"&P of &N");
  EXPECT_EQ(ps->GetCenterHeader(), u"&P of &N");
}

TEST(PageSetupHandle, PrintAreaText) {
  struct Case {
    const char16_t* set;
    const char16_t* get;  // after setting on an area of B2:D10
  };
  // Dollar signs are accepted but not given back, and swapped corners are put in order, so D10:B2
  // reads as B2:D10. A lone cell, row 0 and column IW (one past the last column, IV) are refused
  // and leave the old area. Only the empty text clears it.
  const Case cases[] = {
      {u"B2:D10", u"B2:D10"},   {u"$C$3:$E$4", u"C3:E4"}, {u"A1:A1", u"A1:A1"},  {u"IV65536:IV65536", u"IV65536:IV65536"},
      {u"D10:B2", u"B2:D10"},   {u"B2", u"B2:D10"},       {u"A0:B2", u"B2:D10"}, {u"IW1:IW2", u"B2:D10"},
      {u"nonsense", u"B2:D10"}, {u"", u""},
  };
  for (const Case& c : cases) {
    // Narrowing each char16_t to a char is enough for the trace, as the case texts are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.set, c.set + std::char_traits<char16_t>::length(c.set)));
    TXLSWorkbook book;
    auto sheet = book.GetWorksheets().Add();
    auto ps = sheet->PageSetup();
    // The numeric form takes zero-based first row, first column, last row and last column: 1, 1,
    // 9, 3 is B2:D10. Starting from a known area tells a refused text, which keeps it, from one
    // that clears it.
    ps->SetPrintArea(1, 1, 9, 3);
    ASSERT_EQ(ps->GetPrintArea(), u"B2:D10");
    ps->SetPrintArea(c.set);
    EXPECT_EQ(ps->GetPrintArea(), c.get);
    // The area is the sheet's built-in name.
    auto name = sheet->GetNames()->Item(u"Print_Area");
    // Clearing the area must also remove the name, so a name exists exactly when the expected text
    // is not empty.
    EXPECT_EQ(static_cast<bool>(name), c.get[0] != 0);
  }
  TXLSWorkbook book;
  auto ps = book.GetWorksheets().Add()->PageSetup();
  // Unlike the text form, the numeric form does not swap reversed corners: a last row or column
  // before the first is refused. So are row 65536 and column 256, one past the zero-based limits,
  // and a negative index. The sheet starts without an area and must stay so.
  const int refused[][4] = {{5, 0, 4, 0}, {0, 5, 0, 4}, {0, 0, 65536, 0}, {0, 0, 0, 256}, {-1, 0, 3, 3}};
  for (const auto& r : refused) {
    ps->SetPrintArea(r[0], r[1], r[2], r[3]);
    EXPECT_EQ(ps->GetPrintArea(), u"");
  }
}

TEST(PageSetupHandle, PrintTitlesText) {
  struct Case {
    const char16_t* rows;
    const char16_t* cols;
    const char16_t* wantRows;
    const char16_t* wantCols;
    const char16_t* refersTo;  // of Print_Titles; empty: no name; none: a name of two areas
  };
  // Titles come back with dollar signs and in order, so 3:1 reads as $1:$3. Row 0, a column past
  // IV, plain words and row numbers given as columns are all refused, and with both parts refused
  // no name is made.
  const Case cases[] = {
      {u"3:1", u"", u"$1:$3", u"", u"='Sheet1'!$1:$3"},
      {u"$1:$2", u"$A:$B", u"$1:$2", u"$A:$B", nullptr},
      {u"", u"C:A", u"", u"$A:$C", u"='Sheet1'!$A:$C"},
      {u"0:2", u"A:IW", u"", u"", u""},
      {u"x", u"1:2", u"", u"", u""},
  };
  for (const Case& c : cases) {
    TXLSWorkbook book;
    auto sheet = book.GetWorksheets().Add();
    auto ps = sheet->PageSetup();
    ps->SetPrintTitleRows(c.rows);
    ps->SetPrintTitleColumns(c.cols);
    EXPECT_EQ(ps->GetPrintTitleRows(), c.wantRows);
    EXPECT_EQ(ps->GetPrintTitleColumns(), c.wantCols);
    auto name = sheet->GetNames()->Item(u"Print_Titles");
    if (c.refersTo) {
      // A missing name compares as the empty text, so one check covers both the formula and the
      // absence of a name.
      EXPECT_EQ(name ? name->GetRefersTo() : u"", c.refersTo);
    } else {
      EXPECT_TRUE(name);
    }
  }
  // Clearing one part keeps the other.
  TXLSWorkbook book;
  auto ps = book.GetWorksheets().Add()->PageSetup();
  ps->SetPrintTitleRows(u"1:2");
  ps->SetPrintTitleColumns(u"B:B");
  // Rows and columns share the single Print_Titles name, so clearing the rows has to rewrite it
  // with the columns left in place rather than delete it.
  ps->SetPrintTitleRows(u"");
  EXPECT_EQ(ps->GetPrintTitleRows(), u"");
  EXPECT_EQ(ps->GetPrintTitleColumns(), u"$B:$B");
}

TEST(PageSetupHandle, AreaAndTitlesAreSavedAndReadBack) {
  const std::string dir = test::ScratchDir("page-setup-handle");
  TXLSWorkbook book;
  book.GetWorksheets().Add();
  auto sheet = book.GetWorksheets().Add();
  // The settings go on the second sheet, so a name tied to the wrong sheet on save or read shows
  // up, and the space in the sheet name makes its references need quotes.
  sheet->SetWorkSheetName(u"Two words");
  auto ps = sheet->PageSetup();
  ps->SetPrintArea(u"B2:D10");
  ps->SetPrintTitleRows(u"1:1");
  ps->SetPrintTitleColumns(u"A:A");
  // The same book is saved in both formats, so the first save must leave the settings intact for
  // the second.
  for (const int format : {xlExcel97, xlExcel5}) {
    SCOPED_TRACE(format);
    const std::string path = dir + "/t" + std::to_string(format) + ".xls";
    ASSERT_EQ(book.SaveAs(path, format), 1);
    TXLSWorkbook again;
    ASSERT_EQ(again.Open(path), 1);
    auto read = again.GetWorksheets().Get(2)->PageSetup();
    EXPECT_EQ(read->GetPrintArea(), u"B2:D10");
    EXPECT_EQ(read->GetPrintTitleRows(), u"$1:$1");
    EXPECT_EQ(read->GetPrintTitleColumns(), u"$A:$A");
    // The first sheet never had an area, so it must not pick up the one of its neighbour.
    EXPECT_EQ(again.GetWorksheets().Get(1)->PageSetup()->GetPrintArea(), u"");
  }
}

TEST(PageSetupHandle, ReadFilesGiveTheirAreasAndTitles) {
  struct Case {
    const char* file;
    int sheet;
    const char16_t* area;
    const char16_t* rows;
    const char16_t* cols;
  };
  // What the files' Print_Area and Print_Titles names hold.
  const Case cases[] = {
      {"RepeatingRowsCols", 1, u"", u"", u""},         {"RepeatingRowsCols", 2, u"", u"$1:$1", u""},
      {"RepeatingRowsCols", 3, u"", u"", u"$A:$A"},    {"RepeatingRowsCols", 4, u"", u"$2:$3", u"$A:$B"},
      {"19599-1", 1, u"A1:I116", u"$1:$7", u""},      {"29982", 1, u"A1:K168", u"", u""},
      {"testRRaC", 2, u"", u"$2:$3", u"$D:$D"},        {"50939", 1, u"A1:H4", u"$1:$4", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(test::CorpusDir() + "/poi/" + c.file + ".xls"), 1);
    auto ps = book.GetWorksheets().Get(c.sheet)->PageSetup();
    EXPECT_EQ(ps->GetPrintArea(), c.area);
    EXPECT_EQ(ps->GetPrintTitleRows(), c.rows);
    EXPECT_EQ(ps->GetPrintTitleColumns(), c.cols);
  }
}

std::vector<std::string> XlrdPrintNames(const std::string& file) {
  std::string out;
  test::Run(test::Python() + " " + test::Quote(test::ToolPath("xlrd_names.py")) + " " + test::Quote(file) + " 2>/dev/null",
            &out);
  std::vector<std::string> lines;
  std::istringstream in(out);
  // Searching backwards from position 0 can match only at the start of a line, so this keeps just
  // the lines that begin with Print_.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Print_", 0) == 0) lines.push_back(line);
  // Record order is the writer's; the names are what counts.
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(PageSetupHandle, CorpusAreasAndTitlesSurviveASave) {
  const std::string dir = test::ScratchDir("page-setup-corpus");
  for (const char* name : {"15228", "19599-1", "29982", "46250", "RepeatingRowsCols", "45538_form_Header", "50426"}) {
    SCOPED_TRACE(name);
    const std::string in = test::CorpusDir() + "/poi/" + name + ".xls", out = dir + "/" + name + ".xls";
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(in), 1);
    std::vector<std::u16string> before;
    for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) {
      auto ps = book.GetWorksheets().Get(i)->PageSetup();
      // The three texts are joined with a bar into one string a sheet, so a text that moves from
      // one setting to another also counts as a difference.
      before.push_back(ps->GetPrintArea() + u"|" + ps->GetPrintTitleRows() + u"|" + ps->GetPrintTitleColumns());
    }
    // Each file is saved in the format it was read in, so the comparison is not mixed with a
    // format conversion.
    ASSERT_EQ(book.SaveAs(out, book.GetFileFormat()), 1);
    TXLSWorkbook again;
    ASSERT_EQ(again.Open(out), 1);
    // This must stop the test on a mismatch, because the loop below indexes the earlier texts by
    // sheet number.
    ASSERT_EQ(again.GetWorksheets().GetCount(), static_cast<int>(before.size()));
    for (int i = 1; i <= again.GetWorksheets().GetCount(); ++i) {
      auto ps = again.GetWorksheets().Get(i)->PageSetup();
      EXPECT_EQ(ps->GetPrintArea() + u"|" + ps->GetPrintTitleRows() + u"|" + ps->GetPrintTitleColumns(),
                before[size_t(i - 1)]);
    }
    if (test::HaveTools()) {
      EXPECT_EQ(XlrdPrintNames(out), XlrdPrintNames(in));
    }
  }
}

TEST(PageSetupHandle, GoneSheetAnswersDefaultsAndChangesNothing) {
  TXLSWorkbook book;
  book.GetWorksheets().Add();
  auto sheet = book.GetWorksheets().Add();
  auto ps = sheet->PageSetup();
  // Values other than the defaults are set first, so the 0.75 and the empty area read after the
  // deletion cannot be leftovers of the sheet.
  ps->SetLeftMargin(2.0);
  ps->SetPrintArea(u"A1:B2");
  book.GetWorksheets().Delete(2);
  EXPECT_FALSE(ps->IsAlive());
  EXPECT_EQ(ps->GetLeftMargin(), 0.75);
  EXPECT_EQ(ps->GetPrintArea(), u"");
  // Setters on a handle whose sheet is gone do nothing and do not fail; the titles set here read
  // back empty.
  ps->SetPrintArea(u"A1:B2");
  ps->SetLeftMargin(3.0);
  ps->SetPrintTitleRows(u"1:2");
  EXPECT_EQ(ps->GetPrintTitleRows(), u"");
}

}  // namespace
}  // namespace tessel
