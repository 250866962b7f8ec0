// Print and view settings: those of corpus files survive open and save (page
// setup, margins, centring, header and footer, page breaks and panes, as an
// independent reader of the records sees them before and after), and gnumeric
// reads the ones we write.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

std::string Settings(const std::string& file) {
  std::string out;
  EXPECT_EQ(test::Run(test::Python() + " " + test::Quote(test::ToolPath("print_settings.py")) + " " +
                          test::Quote(file),
                      &out),
            0);
  return out;
}

TEST(PrintSettingsCorpus, OpenAndSaveKeepWhatReadersSee) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with olefile needed";
  const std::string dir = test::ScratchDir("print_settings_corpus");
  // Page setup, print area and titles; breaks (SimpleWithPageBreaks is BIFF5);
  // panes. 29982 and 48026 hold custom views with settings of their own.
  for (const char* name : {"15228", "19599-1", "29982", "46250", "RepeatingRowsCols", "45538_form_Header", "50426",
                           "SimpleWithPageBreaks", "45322", "47034", "bug69021", "15375", "12561-1", "27933",
                           "33082", "48026", "59830"}) {
    SCOPED_TRACE(name);
    const std::string in = test::CorpusDir() + "/poi/" + name + ".xls", out = dir + "/" + name + ".xls";
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(in), 1);
    ASSERT_EQ(book.SaveAs(out, book.GetFileFormat()), 1);
    const std::string want = Settings(in);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(Settings(out), want);
  }
}

TEST(PrintSettingsInterop, GnumericReadsMarginsOrientationAndFrozenPanes) {
  if (test::Run("command -v ssconvert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ssconvert not available";
  const std::string dir = test::ScratchDir("print_settings_gnumeric");
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  TXLSPageSetup& ps = s->GetPageSetup();
  ps.SetLeftMargin(1.25);
  ps.SetTopMargin(0.5);
  ps.SetHeaderMargin(0.2);
  ps.SetOrientation(2);
  s->FreezePanes(4, 2, -1, -1);
  s->Cells(1, 1)->SetValue(Variant(1.0));
  ASSERT_EQ(book.SaveAs(dir + "/g.xls"), 1);
  std::string xml;
  ASSERT_EQ(test::Run("cd " + test::Quote(dir) + " && timeout 180 ssconvert g.xls g.gnumeric >/dev/null 2>&1 && zcat g.gnumeric",
                      &xml),
            0);
  // Points: inches x 72.
  for (const char* want : {"<gnm:top Points=\"36\"", "<gnm:left Points=\"90\"", "<gnm:header Points=\"14.4\"",
                           "<gnm:orientation>landscape</gnm:orientation>",
                           "<gnm:FreezePanes FrozenTopLeft=\"A1\" UnfrozenTopLeft=\"C5\"/>"})
    EXPECT_NE(xml.find(want), std::string::npos) << want;
}

}  // namespace
}  // namespace tessel
