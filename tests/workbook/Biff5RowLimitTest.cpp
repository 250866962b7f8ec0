// A BIFF5 sheet holds rows 0-16383. A save in BIFF5 of a sheet whose cells,
// row settings or merged areas reach below that fails with -1 and writes
// nothing: the file already at the path stays as it was, a stream stays empty.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

void Set(IXLSWorksheet& s, int r, int c, const Variant& v) {
  TXLSCellHeap& heap = TXLSWorksheet::Of(s).Cells();
  heap.GetOrCreateValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c))
      ->SetValue(heap, static_cast<uint16_t>(r), static_cast<uint8_t>(c), v);
}

void FillRows(IXLSWorksheet& s, int rows) {
  for (int r = 0; r < rows; ++r) Set(s, r, 0, Variant(double(r)));
}

struct Case {
  const char* name;
  std::function<void(IXLSWorksheet&)> build;
  bool fitsBiff5;
};

const Case kCases[] = {
    {"20000 rows of cells", [](IXLSWorksheet& s) { FillRows(s, 20000); }, false},
    {"16384 rows of cells", [](IXLSWorksheet& s) { FillRows(s, 16384); }, true},
    {"one text at row 16384", [](IXLSWorksheet& s) { Set(s, 16384, 3, Variant(u"below")); }, false},
    {"one number at row 65535", [](IXLSWorksheet& s) { Set(s, 65535, 0, Variant(1.0)); }, false},
    {"a row height at row 16384", [](IXLSWorksheet& s) {
       Set(s, 0, 0, Variant(1.0));
       TXLSWorksheet::Of(s).RowInfo().SetHeight(16384, 30.0f);
     }, false},
    {"a row height at row 16383", [](IXLSWorksheet& s) { TXLSWorksheet::Of(s).RowInfo().SetHeight(16383, 30.0f); }, true},
    {"a merged area crossing row 16384", [](IXLSWorksheet& s) {
       Set(s, 16380, 0, Variant(u"merged"));
       TXLSWorksheet::Of(s).Cells().MergeArea(16380, 0, 16390, 1, false);
     }, false},
    {"a merged area ending at row 16383", [](IXLSWorksheet& s) {
       Set(s, 16380, 0, Variant(u"merged"));
       TXLSWorksheet::Of(s).Cells().MergeArea(16380, 0, 16383, 1, false);
     }, true},
};

// A workbook of two sheets: the case's sheet second, behind a small first sheet.
void BuildCase(TXLSWorkbook& book, const Case& c) {
  Set(*book.GetWorksheets().Add(), 0, 0, Variant(u"first"));
  c.build(*book.GetWorksheets().Add());
}

TEST(Biff5RowLimit, SaveFailsAndKeepsTheOldFile) {
  const std::string dir = test::ScratchDir("Biff5RowLimitFile");
  const std::string file = dir + "/book.xls";
  for (const Case& c : kCases) {
    {  // what lies at the path before
      TXLSWorkbook old;
      Set(*old.GetWorksheets().Add(), 0, 0, Variant(u"old"));
      ASSERT_EQ(old.SaveAs(file, xlExcel5), 1);
    }
    const std::vector<uint8_t> before = test::ReadFile(file);
    TXLSWorkbook book;
    BuildCase(book, c);
    const int format = book.GetFileFormat();
    if (!c.fitsBiff5) {
      EXPECT_EQ(book.SaveAs(file, xlExcel5), -1) << c.name;
      EXPECT_EQ(test::ReadFile(file), before) << c.name;
      EXPECT_EQ(book.GetFileFormat(), format) << c.name;
      // Nothing reached a host stream either.
      TMemoryStream stream;
      EXPECT_EQ(book.SaveAs(stream, xlExcel5), -1) << c.name;
      EXPECT_EQ(stream.GetSize(), 0) << c.name;
      // The model is whole: BIFF8 holds it.
      EXPECT_EQ(book.SaveAs(file, xlExcel97), 1) << c.name;
      continue;
    }
    ASSERT_EQ(book.SaveAs(file, xlExcel5), 1) << c.name;
    EXPECT_EQ(test::BiffCheck(file), "ok\n") << c.name;
    TXLSWorkbook reopened;
    EXPECT_EQ(reopened.Open(file), 1) << c.name;
  }
}

// The file at the limit reads whole in xlrd; the file past it is refused before xlrd ever sees it.
TEST(Biff5RowLimit, LastRowReadsInXlrd) {
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd tools not available";
  const std::string dir = test::ScratchDir("Biff5RowLimitXlrd");
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  Set(*sheet, 0, 0, Variant(u"top"));
  Set(*sheet, 16383, 2, Variant(u"bottom"));
  const std::string file = dir + "/limit.xls";
  ASSERT_EQ(book.SaveAs(file, xlExcel5), 1);
  EXPECT_EQ(test::XlrdDump(file), "sheet\t0\tSheet1\n0\t0\t0\ts\ttop\n0\t16383\t2\ts\tbottom\n");
}

}  // namespace
}  // namespace tessel
