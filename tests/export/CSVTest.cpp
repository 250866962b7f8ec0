/*
 * Checks the exact bytes written as CSV and TSV, first by handing values and arrays to the saver
 * classes, then through SaveAs of ranges, sheets and workbooks. The direct tests compare with
 * literal text. The export test takes a saver's output for the used range's whole value as its
 * reference and expects the range, sheet and workbook to give the same bytes. The failure tests
 * expect -1, an old file left as it was, and no extra file in the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/qxCSV.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

// Takes the saver by reference, so one saver can be used for several saves in a row.
std::string Save(TXLSCSVSaver& s, const Variant& v) {
  TMemoryStream out;
  EXPECT_EQ(s.SaveAs(out, v), 1);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// A Null leaves an empty field after its comma, the last row ends in CR LF like the others, and
// the blank in "a b" is enough to bring quotes.
TEST(CSVSaver, TwoByTwoExample) {
  Variant v = Variant::Table({{1, u"a b"}, {true, Variant::Null()}});
  TXLSCSVSaver csv;
  EXPECT_EQ(Save(csv, v), "1,\"a b\"\r\nTrue,\r\n");
}

TEST(CSVSaver, QuotesWhatNeedsIt) {
  // The tsv flag picks the saver. The same text can differ between them: a tab is quoted in TSV
  // but not in CSV, a comma followed by no blank the other way round.
  struct Case {
    bool tsv;
    Variant value;
    const char* text;
  };
  const Case cases[] = {
      {false, u"say \"hi\"", "\"say \"\"hi\"\"\"\r\n"},
      {false, u"a,b", "\"a,b\"\r\n"},
      {false, u" lead", "\" lead\"\r\n"},
      {false, u"a\tb", "a\tb\r\n"},
      {true, u"a,b", "a,b\r\n"},
      {true, u"a\tb", "\"a\tb\"\r\n"},
      {true, u"line\nbreak", "\"line\nbreak\"\r\n"},
      {false, Variant(), "\r\n"},
      {false, Variant(2.5), "2.5\r\n"},
      {false, Variant::Error(7), "#DIV/0!\r\n"},
      {false, u"caf\u00E9", "caf\xE9\r\n"},
  };
  for (const Case& c : cases) {
    TXLSCSVSaver csv;
    TXLSTSVSaver tsv;
    // The cast gives both branches the same type, so the expression is a reference to one of the
    // two savers and nothing is copied.
    EXPECT_EQ(Save(c.tsv ? static_cast<TXLSCSVSaver&>(tsv) : csv, c.value), c.text) << c.text;
  }
}

TEST(CSVSaver, ShapesAndUnicode) {
  TXLSCSVSaver csv;
  // A list is written as one row, while a table of two one-column rows gives two lines.
  EXPECT_EQ(Save(csv, Variant::List({1, 2, 3})), "1,2,3\r\n");
  EXPECT_EQ(Save(csv, Variant::Table({{1}, {2}})), "1\r\n2\r\n");  // line state starts afresh each time
  TXLSCSVSaver wide(true);
  const std::string w = Save(wide, Variant::List({u"\u20AC", 1}));
  // The length 12 is given because the text contains zero bytes: the mark FF FE, then the euro
  // sign as AC 20, comma, 1, CR and LF at two bytes each. The literal is split so that \0 and the
  // following 1 are not read as one octal escape.
  EXPECT_EQ(w, std::string("\xFF\xFE\xAC\x20,\0" "1\0\r\0\n\0", 12));
}

TEST(CSVSaver, ThreeDimensionsWriteNothing) {
  auto a = std::make_shared<VariantArray>(std::vector<int>{0, 0, 0}, std::vector<int>{1, 1, 1});
  TXLSCSVSaver csv(true);
  TMemoryStream out;
  EXPECT_EQ(csv.SaveAs(out, Variant(a)), -1);
  // The saver is a Unicode one, so this also shows that not even the byte order mark goes out
  // before the shape is refused.
  EXPECT_TRUE(out.Bytes().empty());
  const std::string dir = test::ScratchDir("csv_3d");
  const std::string file = dir + "/kept.csv";
  test::WriteFile(file, {'o', 'l', 'd'});
  EXPECT_EQ(csv.SaveAs(file, Variant(a)), -1);
  EXPECT_EQ(test::ReadFile(file), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(csv.SaveAs(dir + "/no/such/dir/x.csv", Variant(1)), -1);
  // The same saver works after its refusals, and now the old content is replaced.
  EXPECT_EQ(csv.SaveAs(file, Variant(1)), 1);
  EXPECT_EQ(test::ReadFile(file), (std::vector<uint8_t>{0xFF, 0xFE, '1', 0, '\r', 0, '\n', 0}));
}

// A stream that accepts `limit` bytes and fails every write after them.
class FailingStream : public TMemoryStream {
 public:
  explicit FailingStream(size_t limit) : FLimit(limit) {}
  size_t Write(const void* buffer, size_t count) override {
    // A write that would pass the limit is refused whole: with a limit of 10 and 8 bytes held, a
    // write of 4 stores nothing and returns 0.
    if (GetSize() + count > FLimit) return 0;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  size_t FLimit;
};

std::string Text(const TMemoryStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); }

// B2:D1401 of mixed values: more rows than one piece of the block writer.
void FillSheet(IXLSWorksheet& sheet) {
  // Column B is filled in all 1400 rows, C in multiples of 3 and D in multiples of 7, so the block
  // has many gaps. In D the even rows hold true: row 7 is false, row 14 true.
  for (int r = 2; r <= 1401; ++r) {
    sheet.Cells(r, 2)->SetValue(r * 0.5);
    if (r % 3 == 0) sheet.Cells(r, 3)->SetValue(Variant(u"a \"q\", b"));
    if (r % 7 == 0) sheet.Cells(r, 4)->SetValue(Variant(r % 2 == 0));
  }
  // Rows 5 and 6 are no multiples of 7, so these two cells do not replace a Boolean from the loop.
  sheet.Cells(5, 4)->SetValue(Variant(u"=1/0"));
  sheet.Cells(6, 4)->SetValue(Variant::Date(45306.5));
}

TEST(CSVExport, RangeAndSheetWriteTheirValues) {
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  FillSheet(*sheet);
  // The used range starts at B2, and since all three saves must match it, the files have no blank
  // first row or column.
  auto used = sheet->GetUsedRange();
  for (int format : {xlCSV, xlTSV, xlUnicodeCSV, xlUnicodeTSV}) {
    SCOPED_TRACE(format);
    // The block written in pieces is byte for byte the block as one value.
    const bool unicode = format >= xlUnicodeCSV;
    TXLSCSVSaver csv(unicode);
    TXLSTSVSaver tsv(unicode);
    TXLSCSVSaver& saver = format == xlCSV || format == xlUnicodeCSV ? csv : tsv;
    const std::string whole = Save(saver, used->GetValue());
    TMemoryStream range, fromSheet, fromBook;
    EXPECT_EQ(used->SaveAs(range, format), 1);
    EXPECT_EQ(sheet->SaveAs(fromSheet, format), 1);
    EXPECT_EQ(book.SaveAs(fromBook, format), 1);
    EXPECT_EQ(Text(range), whole);
    EXPECT_EQ(Text(fromSheet), whole);
    EXPECT_EQ(Text(fromBook), whole);
  }
  TMemoryStream out;
  ASSERT_EQ(sheet->GetRange(u"B5:D6")->SaveAs(out, xlCSV), 1);
  // Row 5 holds 5 * 0.5, a gap in C and the formula's error. Row 6 holds 3, the text with its
  // inner quotes doubled, and the date, which is quoted for its blanks.
  EXPECT_EQ(Text(out), "2.5,,#DIV/0!\r\n3,\"a \"\"q\"\", b\",\"1/15/2024 12:00:00 PM\"\r\n");
  TMemoryStream one;
  ASSERT_EQ(sheet->Cells(3, 3)->SaveAs(one, xlTSV), 1);
  EXPECT_EQ(Text(one), "\"a \"\"q\"\", b\"\r\n");
  // A block is saved again from the start: no state is left from the last save.
  TMemoryStream again;
  ASSERT_EQ(sheet->GetRange(u"B5:D6")->SaveAs(again, xlCSV), 1);
  EXPECT_EQ(Text(again), Text(out));
}

TEST(CSVExport, BadInputGivesMinusOneAndKeepsTheOldFile) {
  const std::string dir = test::ScratchDir("csv_bad_input");
  const std::string file = dir + "/kept.csv";
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  FillSheet(*sheet);
  auto range = sheet->GetRange(u"B2:C9");

  // Formats that are not text (HTML, 3, has its own writer), a folder that
  // does not exist, a failing stream.
  for (int format : {0, 1, 2, 4, 9}) {
    // The old content is put back before each format, so every refusal is checked on its own.
    test::WriteFile(file, old);
    EXPECT_EQ(range->SaveAs(file, format), -1) << format;
    EXPECT_EQ(test::ReadFile(file), old);
  }
  EXPECT_EQ(range->SaveAs(dir + "/no/such/folder/x.csv", xlCSV), -1);
  EXPECT_EQ(sheet->SaveAs(dir + "/no/such/folder/x.csv", xlCSV), -1);
  EXPECT_EQ(range->SaveAs(std::string(), xlCSV), -1);
  // The limits stop the writer at different points. In 8-bit CSV the range B2:C9 comes to 76
  // bytes, so even 50 is too few.
  for (size_t limit : {size_t{0}, size_t{1}, size_t{10}, size_t{50}}) {
    FailingStream broken(limit);
    EXPECT_EQ(sheet->SaveAs(broken, xlUnicodeCSV), -1) << limit;
    FailingStream broken2(limit);
    EXPECT_EQ(range->SaveAs(broken2, xlCSV), -1) << limit;
  }
  // Nothing is left beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  // Sheet and range handles of a deleted sheet do nothing.
  auto second = book.GetWorksheets().Add();
  // The handle must be taken before Delete, since the test is about handles that outlive their
  // sheet.
  auto secondRange = second->GetRange(u"A1:B2");
  second->Cells(1, 1)->SetValue(1);
  second->Delete();
  TMemoryStream out;
  EXPECT_EQ(second->SaveAs(out, xlCSV), -1);
  EXPECT_EQ(secondRange->SaveAs(out, xlCSV), -1);
  EXPECT_EQ(second->SaveAs(file, xlCSV), -1);
  EXPECT_EQ(secondRange->SaveAs(file, xlTSV), -1);
  EXPECT_TRUE(out.Bytes().empty());
  EXPECT_EQ(test::ReadFile(file), old);

  // A good save replaces the file whole.
  ASSERT_EQ(range->SaveAs(file, xlCSV), 1);
  const std::vector<uint8_t> bytes = test::ReadFile(file);
  // B2 is 1 with C2 empty, then B3 is 1.5: eight characters with the line end between them.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).substr(0, 8), "1,\r\n1.5,");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

}  // namespace
}  // namespace tessel
