// Print and view settings of corpus files survive open and save: page setup,
// margins, centring, header and footer, page breaks and panes, as an
// independent reader of the records sees them before and after.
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

}  // namespace
}  // namespace tessel
