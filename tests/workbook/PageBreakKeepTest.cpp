// Page-break records of an opened file come back on save, the empty ones
// included; a new sheet without breaks writes none.
#include <gtest/gtest.h>

#include <string>

#include "records/qxRecordIds.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

int CountBreakRecords(const std::string& file) {
  int n = 0;
  for (const auto& r : test::ParseRecords(test::ReadStream(file, u"Workbook")))
    if (r.id == kHORIZONTALPAGEBREAKS || r.id == kVERTICALPAGEBREAKS) ++n;
  return n;
}

TEST(PageBreakRecords, EmptyListsReadAreWrittenBack) {
  const std::string dir = test::ScratchDir("page_break_keep");
  // Files whose sheets hold break records with no break in them.
  for (const char* name : {"bug55505", "45322", "bug69021"}) {
    SCOPED_TRACE(name);
    const std::string in = test::CorpusDir() + "/poi/" + name + ".xls", out = dir + "/" + name + ".xls";
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(in), 1);
    ASSERT_EQ(book.SaveAs(out), 1);
    EXPECT_GT(CountBreakRecords(in), 0);
    EXPECT_EQ(CountBreakRecords(out), CountBreakRecords(in));
  }
  TXLSWorkbook fresh;
  fresh.GetWorksheets().Add();
  ASSERT_EQ(fresh.SaveAs(dir + "/new.xls"), 1);
  EXPECT_EQ(CountBreakRecords(dir + "/new.xls"), 0);
}

}  // namespace
}  // namespace tessel
