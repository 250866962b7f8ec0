/*
 * Holds CSV saving in blocks to the text of a single save of the whole range. The first test
 * writes one sheet twice per encoding, from the used range's value and through the workbook, and
 * compares the bytes. The second drives SaveBlocks with callbacks that fill a Variant and return
 * false once no rows are left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/qxCSV.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

std::string Bytes(const TMemoryStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); }

// A sheet saved in blocks of rows gives the bytes of its whole used range
// saved at once, across block edges and for one-cell blocks.
TEST(CSVBlocks, WorkbookTextEqualsTheWholeRange) {
  struct Case {
    int rows, cols;
  };
  // 4096 and 4097 rows lie on either side of a multiple of 4096, and 9000 rows pass two of them.
  const Case cases[] = {{1, 1}, {4096, 1}, {4097, 3}, {9000, 2}};
  for (const Case& c : cases) {
    TXLSWorkbook book;
    auto sheet = book.GetWorksheets().Add();
    Variant block = Variant::Array2D(c.rows, c.cols, 0, 0);
    for (int r = 0; r < c.rows; ++r)
      for (int k = 0; k < c.cols; ++k)
        block.AsArray()->At(r, k) = (r + k) % 3 == 0 ? Variant(u"a b") : Variant(r * 0.5 + k);
    // The data starts at B2, so the used range doesn't begin at A1.
    sheet->FGetRowColRange(2, 2, c.rows + 1, c.cols + 1)->SetValue(block);
    for (const bool unicode : {false, true}) {
      TXLSCSVSaver whole(unicode);
      TMemoryStream expected, actual;
      ASSERT_EQ(whole.SaveAs(expected, sheet->GetUsedRange()->GetValue()), 1);
      ASSERT_EQ(book.SaveAs(actual, unicode ? xlUnicodeCSV : xlCSV), 1);
      EXPECT_EQ(Bytes(actual), Bytes(expected)) << c.rows << " x " << c.cols;
    }
  }
}

TEST(CSVBlocks, ABadBlockFailsAndKeepsTheOldFile) {
  const std::string dir = test::ScratchDir("csv_blocks");
  const std::string file = dir + "/kept.csv";
  test::WriteFile(file, {'o', 'l', 'd'});
  int calls = 0;
  // The first block is good and the second has three dimensions, so the failure comes after rows
  // were already accepted.
  auto blocks = [&](Variant& b) {
    ++calls;
    if (calls == 1) b = Variant::Table({{1, 2}});
    else if (calls == 2) b = Variant(std::make_shared<VariantArray>(std::vector<int>{0, 0, 0}, std::vector<int>{1, 1, 1}));
    else return false;
    return true;
  };
  TXLSCSVSaver csv;
  EXPECT_EQ(csv.SaveBlocks(file, blocks), -1);
  EXPECT_EQ(test::ReadFile(file), (std::vector<uint8_t>{'o', 'l', 'd'}));
  calls = 0;
  TMemoryStream out;
  auto two = [&](Variant& b) {
    if (++calls > 2) return false;
    b = Variant::Table({{calls, u"x"}});
    return true;
  };
  TXLSCSVSaver wide(true);
  EXPECT_EQ(wide.SaveBlocks(out, two), 1);
  // The length is given because the text contains zero bytes: 2 for the mark and 10 for each row.
  // The literal is split so that the digits don't join the escapes before them.
  EXPECT_EQ(Bytes(out), std::string("\xFF\xFE" "1\0,\0x\0\r\0\n\0" "2\0,\0x\0\r\0\n\0", 22));  // one byte-order mark
}

}  // namespace
}  // namespace tessel
