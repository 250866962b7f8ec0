// Manual page breaks: the sorted list without duplicates, break handles that
// follow their break, the list's limit, and the records of a save (read by
// xlrd), the empty ones of an opened file included.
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

TEST(PageBreaks, SortedUniqueAndHandlesFollowTheirBreak) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  TXLSHPageBreaks& h = s->GetHPageBreaks();
  auto b10 = h.Add(s->GetRange(u"A11"));
  auto b5 = h.Add(s->GetRange(u"C6"));
  auto again = h.Add(s->GetRange(u"B11:D20"));
  ASSERT_EQ(h.GetCount(), 2);
  EXPECT_EQ(h.GetPosition(1), 5);
  EXPECT_EQ(h.GetPosition(2), 10);
  EXPECT_EQ(again->GetIndex(), 2);  // the break that was there
  // The break that moved up during the insertion deletes itself.
  EXPECT_EQ(b10->GetIndex(), 2);
  b10->Delete();
  EXPECT_FALSE(b10->IsAlive());
  EXPECT_FALSE(again->IsAlive());
  EXPECT_EQ(b10->GetPosition(), -1);
  b10->Delete();
  ASSERT_EQ(h.GetCount(), 1);
  EXPECT_EQ(b5->GetPosition(), 5);
  EXPECT_EQ(b5->GetIndex(), 1);
  // The location is the whole row; for vertical breaks the whole column.
  auto row = b5->GetLocation();
  EXPECT_EQ(row->GetFirstRow(), 5);
  EXPECT_EQ(row->GetLastRow(), 5);
  EXPECT_EQ(row->GetFirstCol(), 0);
  EXPECT_EQ(row->GetLastCol(), 255);
  auto col = s->GetVPageBreaks().Add(s->GetRange(u"D2"))->GetLocation();
  EXPECT_EQ(col->GetFirstCol(), 3);
  EXPECT_EQ(col->GetFirstRow(), 0);
  EXPECT_EQ(col->GetLastRow(), 65535);
  EXPECT_EQ(h.GetItem(0), nullptr);
  EXPECT_EQ(h.GetItem(2), nullptr);
  EXPECT_EQ(h.Add(nullptr), nullptr);
  s->ResetAllPageBreaks();
  EXPECT_FALSE(b5->IsAlive());
  EXPECT_EQ(s->GetVPageBreaks().GetCount(), 0);
}

TEST(PageBreaks, AListHoldsWhatOneRecordCarries) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  TXLSVPageBreaks& v = s->GetVPageBreaks();
  TXLSHPageBreaks& h = s->GetHPageBreaks();
  for (int i = 1; i <= TXLSPageBreaks::MaxCount; ++i) ASSERT_GT(h.AddPageBreak(i * 2), 0);
  EXPECT_EQ(h.Add(s->Cells(3000, 1)), nullptr);
  EXPECT_EQ(h.AddPageBreak(1), 0);
  EXPECT_EQ(h.Add(s->Cells(5, 1))->GetPosition(), 4);  // one that is there
  EXPECT_EQ(h.GetCount(), TXLSPageBreaks::MaxCount);
  v.AddPageBreak(7);
  const std::string path = test::ScratchDir("page_break_limit") + "/full.xls";
  ASSERT_EQ(book.SaveAs(path), 1);
  TXLSWorkbook back;
  ASSERT_EQ(back.Open(path), 1);
  EXPECT_EQ(back.GetWorksheets().GetSheet(1)->GetHPageBreaks().GetCount(), TXLSPageBreaks::MaxCount);
  if (!test::HaveTools()) return;
  std::string out;
  ASSERT_EQ(test::Run(test::Python() + " -c " +
                          test::Quote("import sys, xlrd\n"
                                      "s = xlrd.open_workbook(sys.argv[1], formatting_info=True).sheet_by_index(0)\n"
                                      "print(len(s.horizontal_page_breaks), s.horizontal_page_breaks[:2], "
                                      "s.vertical_page_breaks)") +
                          " " + test::Quote(path),
                      &out),
            0);
  EXPECT_EQ(out, "1026 [(2, 0, 255), (4, 0, 255)] [(7, 0, 65535)]\n");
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
