// Print settings, print area and titles, page breaks and the autofilter of
// our files as LibreOffice (a flat document) and gnumeric (its XML) read them.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

// A sheet with every setting the readers show.
void Fill(TXLSWorkbook& book) {
  auto s = book.GetWorksheets().Add();
  // Each value tells its cell, for example 32 in row 3, column 2. The block covers A1:C10, the
  // range that the autofilter below is put on.
  for (int r = 1; r <= 10; ++r)
    for (int c = 1; c <= 3; ++c) s->Cells(r, c)->SetValue(Variant(double(r * 10 + c)));
  auto ps = s->PageSetup();
  ps->SetOrientation(2);
  ps->SetFitToPagesWide(Variant(2));
  ps->SetFitToPagesTall(Variant(3));
  ps->SetCenterHorizontally(true);
  ps->SetCenterVertically(true);
  ps->SetPrintHeadings(true);
  // The four margins differ from each other, so a reader that gets two sides swapped is noticed.
  ps->SetLeftMargin(1.25);
  ps->SetRightMargin(0.4);
  ps->SetTopMargin(0.5);
  ps->SetBottomMargin(1.5);
  ps->SetLeftHeader(u"Left");
  ps->SetCenterHeader(u"Middle");
  ps->SetRightHeader(u"Right");
  ps->SetCenterFooter(u"Foot");
  ps->SetPrintArea(u"B2:D10");
  ps->SetPrintTitleRows(u"1:2");
  ps->SetPrintTitleColumns(u"A:A");
  // One break of each kind: a page begins at row 5 and another at column C. The LibreOffice test
  // counts exactly these two.
  s->GetHPageBreaks().Add(s->GetRange(u"A5"));
  s->GetVPageBreaks().Add(s->GetRange(u"C1"));
  s->GetRange(u"A1:C10")->Autofilter();
  // One row stays frozen and the -1 arguments give no scroll position, so the lower pane starts
  // right below it, at A2.
  s->FreezePanes(1, 0, -1, -1);
}

std::string Text(const std::string& file) {
  const std::vector<uint8_t> bytes = test::ReadFile(file);
  return std::string(bytes.begin(), bytes.end());
}

TEST(PrintInterop, LibreOfficeReadsLayoutAreaTitlesBreaksAndFilter) {
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "soffice needed";
  const std::string dir = test::ScratchDir("print-interop-lo");
  TXLSWorkbook book;
  Fill(book);
  for (const int format : {xlExcel97, xlExcel5}) {
    SCOPED_TRACE(format);
    const std::string xls = dir + "/p" + std::to_string(format) + ".xls";
    ASSERT_EQ(book.SaveAs(xls, format), 1);
    // Each format converts into a scratch directory of its own, so one result cannot be taken for
    // the other.
    const std::string fods = test::LibreOfficeConvert(xls, "fods", test::ScratchDir("print-interop-lo" + std::to_string(format)));
    ASSERT_FALSE(fods.empty());
    const std::string xml = Text(fods);
    for (const char* want :
         {"style:print-orientation=\"landscape\"", "style:scale-to-X=\"2\"", "style:scale-to-Y=\"3\"",
          "style:table-centering=\"both\"", "table:print-ranges=\"Sheet1.B2:Sheet1.D10\"",
          "<table:table-header-rows>", "<table:table-header-columns>"})
      EXPECT_NE(xml.find(want), std::string::npos) << want;
    // LibreOffice makes no filter of a BIFF5 list, also not of one gnumeric writes; gnumeric
    // reads ours (below).
    if (format == xlExcel97) {
      EXPECT_NE(xml.find("table:target-range-address=\"Sheet1.A1:Sheet1.C10\" table:display-filter-buttons=\"true\""),
                std::string::npos);
    }
    // Gridlines are not printed by default; headings are.
    std::smatch print;
    ASSERT_TRUE(std::regex_search(xml, print, std::regex("style:print=\"([^\"]*)\"")));
    // The grid comes from the default of a new sheet, which Fill leaves alone, and the headers
    // from its SetPrintHeadings(true).
    EXPECT_NE(print[1].str().find("grid"), std::string::npos);
    EXPECT_NE(print[1].str().find("headers"), std::string::npos);
    // One row and one column begin a page.
    const std::regex pageBreak("fo:break-before=\"page\"");
    // A default-made iterator marks the end, so the distance is the number of matches.
    EXPECT_EQ(std::distance(std::sregex_iterator(xml.begin(), xml.end(), pageBreak), std::sregex_iterator()), 2);
    // The header's three regions; a footer of a centre alone has none.
    const std::regex region(R"(<style:region-(left|center|right)>\s*<text:p>(?:<text:span[^>]*>)?([^<]*))");
    std::string regions;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), region); it != std::sregex_iterator(); ++it)
      regions += (*it)[1].str() + "=" + (*it)[2].str() + ";";
    // Only the text up to the semicolon after the first right region is compared, so regions of
    // later page styles do not matter. Without a right region the position wraps round to a length
    // of 0, and the empty text fails the check.
    EXPECT_EQ(regions.substr(0, regions.find(";", regions.find("right=")) + 1), "left=Left;center=Middle;right=Right;");
    // With only a centre text set, the paragraph stands directly in the footer element, with no
    // region around it.
    EXPECT_TRUE(std::regex_search(xml, std::regex(R"(<style:footer>\s*<text:p>(?:<text:span[^>]*>)?Foot<)")));
  }
}

TEST(PrintInterop, GnumericReadsMarginsPanesAndFilter) {
  if (test::Run("command -v ssconvert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ssconvert not available";
  const std::string dir = test::ScratchDir("print-interop-gnumeric");
  // The book is built anew for each format, and g.xls and its conversion are overwritten in the
  // second round.
  for (const int format : {xlExcel97, xlExcel5}) {
    SCOPED_TRACE(format);
    TXLSWorkbook book;
    Fill(book);
    ASSERT_EQ(book.SaveAs(dir + "/g.xls", format), 1);
    std::string xml;
    // A gnumeric file is gzipped XML, hence zcat. The steps are chained so that a failed or
    // timed-out conversion gives a nonzero status, and the converter's own output is dropped so
    // that only the XML is captured. The margins then follow from Fill: 1.25 x 72 = 90 and 0.4 x
    // 72 = 28.8.
    ASSERT_EQ(test::Run("cd " + test::Quote(dir) +
                            " && timeout 180 ssconvert g.xls g.gnumeric >/dev/null 2>&1 && zcat g.gnumeric",
                        &xml),
              0);
    // Points: inches x 72.
    for (const char* want : {"<gnm:left Points=\"90\"", "<gnm:right Points=\"28.8\"", "<gnm:top Points=\"36\"",
                             "<gnm:bottom Points=\"108\"", "<gnm:FreezePanes FrozenTopLeft=\"A1\" UnfrozenTopLeft=\"A2\"/>",
                             "<gnm:Filter Area=\"A1:C10\"/>"})
      EXPECT_NE(xml.find(want), std::string::npos) << want;
  }
}

}  // namespace
}  // namespace tessel
