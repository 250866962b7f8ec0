// A BIFF5 workbook in a code page other than 1252 keeps its text through open and save.
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "support/TestSupport.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

TEST(CodePageRoundTrip, Biff5CyrillicSurvivesOpenAndSave) {
  const std::u16string text = u"\u041F\u0440\u0438\u0432\u0435\u0442";
  const std::string dir = test::ScratchDir("codepage-roundtrip");
  {
    TXLSWorkbook wb;
    wb.SetCodePage(1251);
    auto s = wb.GetWorksheets().Add();
    TXLSCellHeap& heap = TXLSWorksheet::Of(*s).Cells();
    heap.GetOrCreateValue(0, 0)->SetValue(heap, 0, 0, Variant(text));
    ASSERT_EQ(wb.SaveAs(dir + "/first.xls", 1), 1);
  }
  TXLSWorkbook reread;  // a new workbook starts with code page 1252
  ASSERT_EQ(reread.Open(dir + "/first.xls"), 1);
  EXPECT_EQ(reread.GetCodePage(), 1251);
  ASSERT_EQ(reread.SaveAs(dir + "/second.xls", 1), 1);
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd is not available";
  const std::string expected = "sheet\t0\tSheet1\n0\t0\t0\ts\t" + platform::ToUtf8(text) + "\n";
  EXPECT_EQ(test::XlrdDump(dir + "/first.xls"), expected);
  EXPECT_EQ(test::XlrdDump(dir + "/second.xls"), expected);
}

}  // namespace
}  // namespace tessel
