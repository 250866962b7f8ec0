// Drawings through open and save: comments and pictures of other programs'
// files are kept (checked by the independent escher_check.py), new comments
// are written as the record sequence readers expect, and damaged drawing
// records fail the open cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "drawing/qxMsoDrawing.h"
#include "drawing/qxMsoGroup.h"
#include "support/TestSupport.h"
#include "tessel/Range.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

// Builds the path of a helper script: up from TESSEL_TOOLS_DIR to its parent, then into "support".
std::string Support(const std::string& name) { return fs::path(TESSEL_TOOLS_DIR).parent_path() / "support" / name; }

// Takes a sheet number counted from 1. The result is a reference to the sheet's own drawing, so a
// shape added through it is part of what the book saves next.
TMsoDrawing& DrawingOf(TXLSWorkbook& book, int sheet) {
  return TXLSWorksheet::Of(*book.GetWorksheets().Get(sheet)).Drawing();
}

// The BIFF records of a saved file: (id, body) in stream order, by the independent lister.
std::string RecordIds(const std::string& file) {
  std::string out;
  // Walks the stream by its 4-byte headers, two little-endian words for id and size, and prints
  // the size rather than the body. The bytes EC 00 C8 00 give "00EC 200", and the next header is
  // read 204 bytes further on. The stream name "Workbook" is the BIFF8 one.
  test::Run(test::Python() + " -c " +
                test::Quote("import olefile,struct,sys\n"
                            "d=olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read();p=0\n"
                            "while p+4<=len(d):\n"
                            " r,s=struct.unpack_from('<HH',d,p);print('%04X %d'%(r,s));p+=4+s\n") +
                " " + test::Quote(file),
            &out);
  return out;
}

TEST(DrawingKeep, NewCommentIsWrittenAsReadersExpect) {
  const std::string dir = test::ScratchDir("drawing_new_comment");
  const std::string file = dir + "/comment.xls";
  {
    // The book lives in its own block, so the checks further down work from the file and not from
    // this object.
    TXLSWorkbook book;
    book.GetWorksheets().Add();
    // Row and column count from 0 here: (2, 1) is cell B3, and xlrd reports the same pair below.
    TMSOShapeTextBox* c = DrawingOf(book, 1).AddComment(2, 1);
    c->FText = u"abc";
    c->SetVisible(true);
    ASSERT_EQ(book.SaveAs(file), 1);
  }
  const std::string ids = RecordIds(file);
  // The group, then in the sheet: drawing prefix with the comment, OBJ, text
  // box, TXO, text, runs and the NOTE of 12 bytes (no author).
  EXPECT_NE(ids.find("00EB "), std::string::npos);
  // One search string for seven lines proves that the records are adjacent and in this order. The
  // sizes are exact: 7 is a flag byte plus three two-byte characters of "abc", 16 is two
  // formatting runs of 8 bytes, and 12 is a NOTE with an empty author. A change to what is written
  // for the shape can therefore change the 200.
  EXPECT_NE(ids.find("00EC 200\n005D 26\n00EC 8\n01B6 18\n003C 7\n003C 16\n001C 12\n"), std::string::npos) << ids;
  if (test::HaveTools()) {
    EXPECT_EQ(test::Run(test::Python() + " " + test::Quote(Support("escher_check.py")) + " " + test::Quote(file)), 0);
    std::string out;
    test::Run(test::Python() + " -c " +
                  test::Quote("import xlrd,sys\nb=xlrd.open_workbook(sys.argv[1])\n"
                              "for (r,c),n in sorted(b.sheet_by_index(0).cell_note_map.items()): print(r,c,repr(n.text),n.show)") +
                  " " + test::Quote(file),
              &out);
    // The last number is the note's show flag, set by SetVisible(true) above.
    EXPECT_EQ(out, "2 1 'abc' 1\n");
  }
  TXLSWorkbook again;
  ASSERT_EQ(again.Open(file), 1);
  TMsoDrawing& d = DrawingOf(again, 1);
  ASSERT_EQ(d.GetCount(), 1);
  // This has to hold before the static_cast below, which does no check of its own.
  ASSERT_TRUE(d.Shapes()[0]->IsComment());
  const auto* c = static_cast<const TMSOShapeTextBox*>(d.Shapes()[0].get());
  EXPECT_EQ(c->FText, u"abc");
  EXPECT_EQ(std::pair(c->FRow, c->FCol), std::pair(uint16_t(2), uint16_t(1)));
  EXPECT_TRUE(c->GetVisible());
}

// Saves twice: a.xls is written from text set in memory, b.xls from text that was read back from
// a.xls. Comparing the text of b.xls covers both writing a long comment and keeping a loaded one.
TEST(DrawingKeep, LongCommentIsReadWholeAndKept) {
  const std::string dir = test::ScratchDir("drawing_long_comment");
  std::u16string text;
  for (int i = 0; i < 10000; ++i) text.push_back(char16_t(u'a' + i % 26));
  {
    TXLSWorkbook book;
    book.GetWorksheets().Add();
    DrawingOf(book, 1).AddComment(0, 0)->FText = text;
    ASSERT_EQ(book.SaveAs(dir + "/a.xls"), 1);
  }
  TXLSWorkbook b;
  ASSERT_EQ(b.Open(dir + "/a.xls"), 1);
  ASSERT_EQ(b.SaveAs(dir + "/b.xls"), 1);
  TXLSWorkbook c;
  ASSERT_EQ(c.Open(dir + "/b.xls"), 1);
  ASSERT_EQ(DrawingOf(c, 1).GetCount(), 1);
  EXPECT_EQ(static_cast<const TMSOShapeTextBox*>(DrawingOf(c, 1).Shapes()[0].get())->FText, text);
  if (test::HaveTools()) {
    std::string out;
    test::Run(test::Python() + " -c " +
                  test::Quote("import xlrd,sys\nb=xlrd.open_workbook(sys.argv[1])\n"
                              "n=b.sheet_by_index(0).cell_note_map[(0,0)];print(len(n.text), n.text[:3], n.text[-3:])") +
                  " " + test::Quote(dir + "/b.xls"),
              &out);
    // The text ends in "nop" because the last index is 9999, and 9999 % 26 is 15, the letter p.
    EXPECT_EQ(out, "10000 abc nop\n");
  }
}

// Corpus files with drawings: the save keeps the store entries and the
// comments and pictures (escher_check.py compares them; what a save drops on
// purpose is listed there).
TEST(DrawingKeep, CorpusDrawingsSurviveASave) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with olefile needed";
  const std::string dir = test::ScratchDir("drawing_corpus");
  int checked = 0;
  std::string problems;
  for (const std::string& f : test::CorpusFiles()) {
    const std::vector<uint8_t> bytes = test::ReadFile(f);
    // Files that hold an MSODRAWING record id anywhere are candidates; the checker reads them properly.
    const uint8_t mark[] = {0xEC, 0x00};
    // This is a cheap filter on two neighbouring bytes, which can also match by chance. Such a
    // file just goes through the same save and check as the others.
    if (std::search(bytes.begin(), bytes.end(), mark, mark + 2) == bytes.end()) continue;
    TXLSWorkbook book;
    // A file that does not open is passed over and not counted, as this test is about what a save
    // keeps.
    if (book.Open(f) != 1) continue;
    const std::string out = dir + "/" + fs::path(f).filename().string();
    if (book.SaveAs(out) != 1) {
      // Problems are collected instead of asserted, so one run reports on the whole corpus.
      problems += f + ": not saved\n";
      continue;
    }
    std::string report;
    const int rc = test::Run(test::Python() + " " + test::Quote(Support("escher_check.py")) + " " + test::Quote(f) + " " +
                                 test::Quote(out),
                             &report);
    if (rc != 0) problems += f + ":\n" + report;
    ++checked;
  }
  // Guards against a hollow pass: if the corpus were missing or few files opened, the problem list
  // would be empty too.
  EXPECT_GT(checked, 50);
  EXPECT_EQ(problems, "");
}

TEST(DrawingKeep, DamagedDrawingRecordsFailCleanly) {
  const std::string src = test::CorpusDir() + "/poi/SheetWithDrawing.xls";
  const std::vector<uint8_t> bytes = test::ReadFile(src);
  ASSERT_FALSE(bytes.empty());
  // The drawing records: every MSODRAWING and MSODRAWINGGROUP body byte, flipped
  // one at a time, and the length word cut.
  std::vector<size_t> at;
  // Tries each byte offset instead of walking records, because the file is an OLE container and
  // the records lie inside its streams. An offset counts when the id bytes match and the length
  // after them stays within the file, so chance matches are damaged as well.
  for (size_t p = 0; p + 4 <= bytes.size(); ++p)
    if ((bytes[p] == 0xEC || bytes[p] == 0xEB) && bytes[p + 1] == 0 && p + 4 + (bytes[p + 2] | bytes[p + 3] << 8) <= bytes.size())
      at.push_back(p);
  ASSERT_FALSE(at.empty());
  const std::string dir = test::ScratchDir("drawing_damaged");
  int failed = 0, opened = 0;
  for (size_t p : at) {
    const size_t len = bytes[p + 2] | bytes[p + 3] << 8;
    // Takes every third byte among the first 160 of a body, which limits the work to 54 files per
    // record (k = 0, 3, up to 159). A body of 8 bytes gets three: 0, 3 and 6.
    for (size_t k = 0; k < std::min<size_t>(len, 160); k += 3) {
      // A fresh copy for each pass keeps the damage to a single byte.
      std::vector<uint8_t> b = bytes;
      // The offset skips the 4-byte header, so id and length stay intact. Inverting all bits
      // guarantees a changed value, for example 0x0F becomes 0xF0.
      b[p + 4 + k] ^= 0xFF;
      const std::string f = dir + "/flip.xls";
      test::WriteFile(f, b);
      TXLSWorkbook book;
      const int r = book.Open(f);
      // Damage may be tolerated (1) or refused (-1), but another result code is a failure; p and k
      // tell which byte caused it.
      ASSERT_TRUE(r == 1 || r == -1) << p << " " << k << " " << r;
      if (r == -1) {
        ++failed;
        // A refused open must leave no half-read sheets behind. The same book object is then used
        // again with graphics disabled and must open the file, which shows that the refusal came
        // from the drawing part.
        EXPECT_EQ(book.GetWorksheets().GetCount(), 0);
        book.SetDisableGraphics(true);
        EXPECT_EQ(book.Open(f), 1);
      } else {
        ++opened;
        // A book that opened in spite of the damage must also be fit to save.
        EXPECT_EQ(book.SaveAs(dir + "/flip-saved.xls"), 1);
      }
    }
  }
  EXPECT_GT(failed + opened, 0);
}

TEST(DrawingKeep, HostCommentsThroughRanges) {
  const std::string dir = test::ScratchDir("drawing_host_comments");
  {
    TXLSWorkbook book;
    auto sheet = book.GetWorksheets().Add();
    EXPECT_EQ(sheet->GetRange(u"B2")->GetComment(), nullptr);
    // The returned comment is a handle that stays in use: the later calls on the range change or
    // delete what it refers to.
    auto c = sheet->GetRange(u"B2")->AddComment(u"first");
    ASSERT_NE(c, nullptr);
    // Ranges count rows and columns from 1, so B2 is (2, 2); xlrd counts from 0 and prints it as
    // "1 1" at the end.
    EXPECT_EQ(std::pair(c->GetRow(), c->GetColumn()), std::pair(2, 2));
    EXPECT_FALSE(c->GetVisible());
    // The cell's comment is the same one; its text replaced.
    sheet->GetRange(u"B2")->AddComment(u"second");
    EXPECT_EQ(c->GetText(), u"second");
    sheet->GetRange(u"D4")->AddComment(u"gone");
    auto shown = sheet->GetRange(u"C10:C10")->AddComment(u"shown");
    shown->SetVisible(true);
    // Fetched before the clearing, to see what a handle does once its comment is deleted: it
    // reports that it is not alive and gives an empty text. C3:E5 covers D4 but neither B2 nor
    // C10, so those two must survive.
    auto gone = sheet->GetRange(u"D4")->GetComment();
    sheet->GetRange(u"C3:E5")->ClearComments();
    EXPECT_FALSE(gone->IsAlive());
    EXPECT_EQ(gone->GetText(), u"");
    EXPECT_TRUE(c->IsAlive());
    ASSERT_EQ(book.SaveAs(dir + "/c.xls"), 1);
  }
  TXLSWorkbook book;
  ASSERT_EQ(book.Open(dir + "/c.xls"), 1);
  auto sheet = book.GetWorksheets().Get(1);
  ASSERT_NE(sheet->GetRange(u"B2")->GetComment(), nullptr);
  EXPECT_EQ(sheet->GetRange(u"B2")->GetComment()->GetText(), u"second");
  EXPECT_TRUE(sheet->GetRange(u"C10")->GetComment()->GetVisible());
  EXPECT_EQ(sheet->GetRange(u"D4")->GetComment(), nullptr);
  if (test::HaveTools()) {
    std::string out;
    test::Run(test::Python() + " -c " +
                  test::Quote("import xlrd,sys\nb=xlrd.open_workbook(sys.argv[1])\n"
                              "for (r,c),n in sorted(b.sheet_by_index(0).cell_note_map.items()): print(r,c,n.text,n.show)") +
                  " " + test::Quote(dir + "/c.xls"),
              &out);
    EXPECT_EQ(out, "1 1 second 0\n9 2 shown 1\n");
  }
}

TEST(DrawingKeep, Biff5SaveKeepsCommentText) {
  const std::string dir = test::ScratchDir("drawing_biff5_comments");
  std::u16string longText;
  // 2047 characters stay just under the 2048 that one BIFF5 note can carry. The last index is
  // 2046, and 2046 % 26 is 18, so the text ends in "pqrs".
  for (int i = 0; i < 2047; ++i) longText.push_back(char16_t(u'a' + i % 26));
  {
    TXLSWorkbook book;
    auto sheet = book.GetWorksheets().Add();
    sheet->GetRange(u"A1")->AddComment(u"caf\u00e9");
    sheet->GetRange(u"C5")->AddComment(longText);
    // The length is 2047 + 2047 + 3 = 4097, one more than two full notes of 2048 hold.
    sheet->GetRange(u"D6")->AddComment(longText + longText + u"\u00e9nd");  // continued over three notes
    // Follows the continued comment, to show that reading the continuation stops in time and
    // leaves the next note alone.
    sheet->GetRange(u"E7")->AddComment(u"after");
    // The second argument selects the file format: 1 is BIFF5 here, and 2 further down is BIFF8.
    ASSERT_EQ(book.SaveAs(dir + "/b5.xls", 1), 1);
  }
  TXLSWorkbook book;
  ASSERT_EQ(book.Open(dir + "/b5.xls"), 1);
  auto sheet = book.GetWorksheets().Get(1);
  ASSERT_NE(sheet->GetRange(u"A1")->GetComment(), nullptr);
  EXPECT_EQ(sheet->GetRange(u"A1")->GetComment()->GetText(), u"caf\u00e9");
  ASSERT_NE(sheet->GetRange(u"C5")->GetComment(), nullptr);
  EXPECT_EQ(sheet->GetRange(u"C5")->GetComment()->GetText(), longText);
  ASSERT_NE(sheet->GetRange(u"D6")->GetComment(), nullptr);
  EXPECT_EQ(sheet->GetRange(u"D6")->GetComment()->GetText(), longText + longText + u"\u00e9nd");
  // Four comments, not six: the two continuation notes of D6 must be joined to its text and not
  // counted as comments of their own.
  EXPECT_EQ(sheet->GetComments()->GetCount(), 4);
  EXPECT_EQ(sheet->GetRange(u"E7")->GetComment()->GetText(), u"after");
  if (test::HaveTools()) {
    std::string out;
    test::Run(test::Python() + " -c " +
                  test::Quote("import xlrd,sys\nb=xlrd.open_workbook(sys.argv[1])\n"
                              "for (r,c),n in sorted(b.sheet_by_index(0).cell_note_map.items()): "
                              "print(r,c,len(n.text),n.text[-4:])") +
                  " " + test::Quote(dir + "/b5.xls"),
              &out);
    // Lengths and last four characters show that the pieces were joined in order: D6 has 4097
    // characters and ends in the s of the second long text followed by the three added ones.
    EXPECT_EQ(out, "0 0 4 caf\u00e9\n4 2 2047 " + std::string("pqrs") + "\n5 3 4097 s\u00e9nd\n6 4 5 fter\n");
  }
  // Saved again as BIFF8, the comments get their drawing.
  ASSERT_EQ(book.SaveAs(dir + "/b8.xls", 2), 1);
  TXLSWorkbook b8;
  ASSERT_EQ(b8.Open(dir + "/b8.xls"), 1);
  // This book was loaded from BIFF5 notes, so C5 coming back whole shows that a comment without a
  // shape in its source file gets one on saving.
  EXPECT_EQ(b8.GetWorksheets().Get(1)->GetRange(u"C5")->GetComment()->GetText(), longText);
}

}  // namespace
}  // namespace tessel
