// The autofilter: AUTOFILTER bodies read and written back, hostile bodies
// dropped, AUTOFILTERINFO counts, defining and removing a filter through a
// range (buttons, the hidden filter database name, the header records), and
// corpus files whose filters survive an open and a save.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReaderRecords.h"
#include "records/qxBLOB.h"
#include "records/qxRecordIds.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Autofilter.h"
#include "tessel/Workbook.h"
#include "drawing/qxMsoDrawing.h"
#include "workbook/qxFilter.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::biff::Body;
using Bytes = std::vector<uint8_t>;

// One condition of an AUTOFILTER body, 10 bytes: the value type, the comparison and 8 bytes of
// value. The length of value8 is not checked, so a caller must pass exactly 8 bytes or everything
// after them shifts.
Body Doper(uint8_t type, uint8_t sgn, const Bytes& value8) {
  Body b;
  b.B(type).B(sgn).Raw(value8);
  return b;
}

Bytes Zero8() { return Bytes(8, 0); }
// The value of a text condition holds only the number of characters, in its fifth byte. The
// characters themselves follow after both conditions, in the tail of the body.
Bytes TextValue(uint8_t count) { return {0, 0, 0, 0, count, 0, 0, 0}; }
// The 8 bytes of a floating-point number, as a condition of type 4 holds them.
Bytes DoubleValue(double v) {
  Body b;
  b.D(v);
  return b.bytes();
}

// Lays out a whole body: field index and options of 2 bytes each, two conditions of 10, together
// 24 bytes, then the texts in the order of their conditions. The cuts at 23 and 24 bytes in the
// tests below rest on this size.
Bytes Autofilter(uint16_t index, uint16_t options, const Body& d1, const Body& d2, const Bytes& tail = {}) {
  Body b;
  b.W(index).W(options).Raw(d1.bytes()).Raw(d2.bytes()).Raw(tail);
  return b.bytes();
}

// Writes the item and returns the body without the 4 bytes of record id and length, so that it can
// be compared with the bytes that were parsed. An item that yields no record gives an empty body.
// fileFormat 1 writes BIFF5 and 2 writes BIFF8.
Bytes Written(const TXLSAutofilterItem& item, int fileFormat, int index = 0) {
  auto rec = item.GetData(index, fileFormat, 1252);
  if (!rec) return {};
  return Bytes(rec->GetBuff() + 4, rec->GetBuff() + rec->GetDataSize());
}

// Each body is parsed, looked at through the field view and written again. The bytes must come
// back unchanged, also for a type the parser does not know.
TEST(AutofilterRecords, ConditionsReadAreWrittenBackAsRead) {
  struct Case {
    const char* what;
    Bytes body;
    int type1;
    Variant value1;
  };
  // A condition of type 0 is an unused one. Its 10 bytes are still there, since both conditions
  // belong to the fixed part.
  Body none = Doper(0, 0, Zero8());
  Body wide;
  // A BIFF8 text starts with an option byte; 1 means UTF-16, two bytes a character.
  wide.B(1).Raw16(u"abc");
  // The options carry the top-10 count from bit 7 up: 25 << 7 is 0x0C80, and with the bits 0x0010
  // and 0x0040 the word is 0x0CD0. The RK number 0x0192 is 402: its low two bits, binary 10, mark
  // an integer, and 402 >> 2 is 100.
  const Case cases[] = {
      {"text equal, UTF-16", Autofilter(0, 0x0004, Doper(6, 2, TextValue(3)), none, wide.bytes()), 6,
       Variant(u"abc")},
      {"two numbers joined by or",
       Autofilter(0, 0x0001, Doper(4, 4, DoubleValue(1.5)), Doper(4, 1, DoubleValue(10)), {}), 4, Variant(1.5)},
      // Bottom 25 percent: top-10 bit, percent bit 6, count 25 in bits 7-15.
      {"top-10 percent", Autofilter(0, uint16_t(0x0010 | 0x0040 | 25 << 7), none, none), 0, Variant()},
      {"top 10 items", Autofilter(0, uint16_t(0x0030 | 10 << 7), none, none), 0, Variant()},
      // Error #DIV/0!: both value bytes (the error flag and the code) go back.
      {"error equal", Autofilter(0, 0x0004, Doper(8, 2, {1, 0x07, 0, 0, 0, 0, 0, 0}), none), 8, Variant(7)},
      {"Boolean true", Autofilter(0, 0x0004, Doper(8, 2, {0, 1, 0, 0, 0, 0, 0, 0}), none), 8, Variant(true)},
      {"blanks", Autofilter(0, 0x0004, Doper(12, 2, Zero8()), none), 12, Variant()},
      {"non-blanks", Autofilter(0, 0x0000, Doper(14, 5, Zero8()), none), 14, Variant()},
      {"RK 100", Autofilter(0, 0x0004, Doper(2, 2, {0x92, 0x01, 0, 0, 0, 0, 0, 0}), none), 2, Variant(100.0)},
      {"unknown type keeps its bytes", Autofilter(0, 0x0000, Doper(0x20, 3, {1, 2, 3, 4, 5, 6, 7, 8}), none), 0x20,
       Variant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new item for each case, so that nothing of the previous body can help the comparison.
    TXLSAutofilterItem item;
    ASSERT_TRUE(item.ParseData(c.body, true, 1252));
    EXPECT_TRUE(item.GetActive());
    const TXLSAutofilterField f = item.Field();
    EXPECT_EQ(f.Condition1.DataType, c.type1);
    // An empty expected value means the case has none to check, as with blanks, top-10 filters and
    // the unknown type; those are held by the type and the bytes alone.
    if (!c.value1.IsEmpty()) {
      EXPECT_EQ(f.Condition1.Value, c.value1);
    }
    EXPECT_EQ(Written(item, 2), c.body);
  }
}

// Bit 0x0020, which would mean the top of the list, is not set in the first body, so it reads as
// the bottom 25 percent.
TEST(AutofilterRecords, FieldViewOfTop10AndErrors) {
  TXLSAutofilterItem item;
  Body none = Doper(0, 0, Zero8());
  ASSERT_TRUE(item.ParseData(Autofilter(0, uint16_t(0x0010 | 0x0040 | 25 << 7), none, none), true, 1252));
  TXLSAutofilterField f = item.Field();
  EXPECT_TRUE(f.Top10);
  EXPECT_FALSE(f.Top10Top);
  EXPECT_TRUE(f.Top10Percent);
  EXPECT_EQ(f.Top10Count, 25);
  // The same item is parsed a second time on purpose. The top-10 count of the first body must not
  // survive, which the final check for 0 confirms.
  ASSERT_TRUE(item.ParseData(Autofilter(0, 0x0004, Doper(8, 2, {1, 0x2A, 0, 0, 0, 0, 0, 0}), none), true, 1252));
  f = item.Field();
  EXPECT_TRUE(f.Condition1.IsError);
  // The first value byte, 1, marks an error and the second is its code. With 0 in the first byte
  // the second would be a Boolean.
  EXPECT_EQ(f.Condition1.Value, Variant(0x2A));
  EXPECT_EQ(f.Top10Count, 0);
}

// One condition goes through both formats: read from BIFF5, it is written back as it was and also
// converted to BIFF8, where only the text's storage differs.
TEST(AutofilterRecords, Biff5TextsAre8BitAndTop10IsDropped) {
  Body none = Doper(0, 0, Zero8());
  Body narrow;
  narrow.Raw8("xy");
  // A BIFF5 text has no option byte.
  const Bytes biff5 = Autofilter(1, 0x0004, Doper(6, 2, TextValue(2)), none, narrow.bytes());
  TXLSAutofilterItem item;
  ASSERT_TRUE(item.ParseData(biff5, false, 1252));
  EXPECT_EQ(item.Field().Condition1.Value, Variant(u"xy"));
  // The index is passed by the caller when writing, so it has to be 1 here to match the body that
  // was read.
  EXPECT_EQ(Written(item, 1, 1), biff5);
  // The same condition in BIFF8: option byte 1 and UTF-16.
  Body wide;
  wide.B(1).Raw16(u"xy");
  EXPECT_EQ(Written(item, 2, 1), Autofilter(1, 0x0004, Doper(6, 2, TextValue(2)), none, wide.bytes()));

  // A top-10 filter alone still filters; BIFF5 has no bits for it.
  TXLSAutofilterItem top;
  ASSERT_TRUE(top.ParseData(Autofilter(0, uint16_t(0x0030 | 5 << 7), none, none), true, 1252));
  // The options come out as 0 and both conditions as unused, but a record is still written.
  EXPECT_EQ(Written(top, 1), Autofilter(0, 0, none, none));
}

// A body whose lengths don't add up must be refused as a whole, leaving the field inactive rather
// than half filled.
TEST(AutofilterRecords, BodiesThatDoNotHoldAFieldAreDropped) {
  Body none = Doper(0, 0, Zero8());
  Body wide;
  wide.B(1).Raw16(u"abc");
  // 31 bytes: the fixed 24, one option byte and three characters of 2 bytes. The cases below cut
  // this body or claim more text than it holds.
  const Bytes good = Autofilter(0, 0x0004, Doper(6, 2, TextValue(3)), none, wide.bytes());
  struct Case {
    const char* what;
    Bytes body;
  };
  const Case cases[] = {
      {"empty", {}},
      {"fixed part cut short", Bytes(good.begin(), good.begin() + 23)},
      {"text cut short", Bytes(good.begin(), good.end() - 1)},
      {"text without its option byte", Bytes(good.begin(), good.begin() + 24)},
      {"count past the body", Autofilter(0, 0x0004, Doper(6, 2, TextValue(255)), none, wide.bytes())},
      {"second text missing",
       Autofilter(0, 0x0004, Doper(6, 2, TextValue(3)), Doper(6, 2, TextValue(1)), wide.bytes())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXLSAutofilter filter;
    // With two fields the index 0 of these bodies is valid, so a refusal can only come from the
    // body itself.
    filter.SetFieldCount(2);
    EXPECT_EQ(filter.ParseAutofilterData(c.body, true, 1252), 0);
    EXPECT_FALSE(filter.Field(0)->GetActive());
  }
  // A field index past the count is passed over; a count of 0 gives an empty text.
  TXLSAutofilter filter;
  filter.SetFieldCount(2);
  // Valid indexes are 0 and 1. The body is otherwise sound, so the index alone makes it refused.
  EXPECT_EQ(filter.ParseAutofilterData(Autofilter(2, 0x0004, Doper(6, 2, TextValue(3)), none, wide.bytes()), true,
                                       1252),
            0);
  // A text of no characters needs no tail, not even the option byte, and the body counts as read.
  EXPECT_EQ(filter.ParseAutofilterData(Autofilter(1, 0x0004, Doper(6, 2, TextValue(0)), none), true, 1252), 1);
  EXPECT_EQ(filter.Field(1)->Field().Condition1.Value, Variant(u""));
}

// The count is a little-endian word: 0x2C, 0x01 is 300 and is cut to 256, the number of columns of
// a sheet. A count of 0 or a body of one byte changes nothing.
TEST(AutofilterRecords, InfoCountsAreClampedAndZeroIsIgnored) {
  struct Case {
    Bytes body;
    int fields;
  };
  const Case cases[] = {{{3, 0}, 3}, {{0, 0}, 1}, {{0x2C, 0x01}, 256}, {{0xFF, 0xFF}, 256}, {{5}, 1}};
  for (const Case& c : cases) {
    TXLSAutofilter filter;
    // Starting at 1 makes an ignored body visible: the count stays 1.
    filter.SetFieldCount(1);
    filter.ParseInfo(c.body);
    EXPECT_EQ(filter.GetFieldCount(), c.fields);
  }
}

// Bounds are 1-based and inclusive, up to row 65536 and column 256; a single cell is accepted. A
// refused call must leave the filter undefined and must not make a button.
TEST(AutofilterModel, AddRefusesReversedOrOffSheetBounds) {
  struct Case {
    int r1, c1, r2, c2;
    bool accepted;
  };
  const Case cases[] = {
      {1, 1, 10, 3, true},      {1, 1, 1, 1, true},       {65536, 256, 65536, 256, true},
      {10, 1, 1, 3, false},     {1, 3, 10, 1, false},     {0, 1, 10, 3, false},
      {1, 0, 10, 3, false},     {1, 1, 65537, 3, false},  {1, 1, 10, 257, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r1 << "," << c.c1 << "," << c.r2 << "," << c.c2);
    int made = 0, deleted = 0;
    // The two callbacks stand for the drawing, one making a button and the other deleting it.
    // Counting the calls is enough, so the maker can return null.
    TXLSAutofilter filter({[&](int, int) {
                             ++made;
                             return static_cast<TMsoShapeContainer*>(nullptr);
                           },
                           [&](TMsoShapeContainer*) { ++deleted; }});
    EXPECT_EQ(filter.Add(c.r1, c.c1, c.r2, c.c2), c.accepted);
    EXPECT_EQ(filter.GetDefined(), c.accepted);
    // One button per column: columns 1 to 3 make three.
    EXPECT_EQ(made, c.accepted ? c.c2 - c.c1 + 1 : 0);
  }
}

TEST(AutofilterModel, ReadButtonsAttachToTheirFields) {
  // Stand-in shapes: only their addresses matter.
  alignas(8) char shapes[5][8];
  auto shape = [&](int i) { return reinterpret_cast<TMsoShapeContainer*>(shapes[i]); };
  std::vector<TMsoShapeContainer*> deleted;
  // Only the delete callback is given, since buttons read from a file already exist and none has
  // to be made.
  TXLSAutofilter filter({nullptr, [&](TMsoShapeContainer* s) { deleted.push_back(s); }});
  // The field count must be known before the buttons arrive, because it decides which columns
  // still belong to the list.
  filter.SetFieldCount(3);
  // Row index 5, columns C, D, E; one in another row, one past the fields.
  filter.SetAutofilterShape(5, 2, shape(0));
  filter.SetAutofilterShape(5, 3, shape(1));
  filter.SetAutofilterShape(6, 4, shape(2));
  filter.SetAutofilterShape(5, 5, shape(3));
  filter.SetAutofilterShape(5, 4, shape(4));
  EXPECT_TRUE(filter.GetDefined());
  // The first button fixes the header row and the first column. Its position is zero-based and the
  // bounds are 1-based, so (5, 2) becomes row 6 and column 3.
  EXPECT_EQ(filter.GetFirstRow(), 6);
  EXPECT_EQ(filter.GetFirstCol(), 3);
  EXPECT_EQ(filter.Field(0)->FShape, shape(0));
  EXPECT_EQ(filter.Field(1)->FShape, shape(1));
  // The button in row index 6 was passed over, and so was the one in column 5, which would be
  // field 5 - 2 = 3 of a list with fields 0 to 2.
  EXPECT_EQ(filter.Field(2)->FShape, shape(4));
  // A second button for a field replaces the first, which leaves the drawing.
  filter.SetAutofilterShape(5, 3, shape(2));
  EXPECT_EQ(deleted, std::vector<TMsoShapeContainer*>{shape(1)});
  filter.Clear(true);
  // The one replaced before and the three still attached. The button past the last field was never
  // taken over and is not deleted.
  EXPECT_EQ(deleted.size(), 4u);
  EXPECT_FALSE(filter.GetDefined());
}

std::vector<test::Record> SheetRecords(const std::string& file) {
  // BIFF8 files keep their records in a stream named Workbook, BIFF5 files in one named Book. If
  // the first gives no records, the second is read.
  std::vector<test::Record> all = test::ParseRecords(test::ReadStream(file, u"Workbook"));
  if (all.empty()) all = test::ParseRecords(test::ReadStream(file, u"Book"));
  return all;
}

// Ids of the first worksheet substream.
std::vector<uint16_t> FirstSheetIds(const std::vector<test::Record>& records) {
  // The search starts at 1 because the first record is the BOF of the workbook globals. Word(2) of
  // a BOF is the kind of its substream, 0x0010 for a worksheet.
  for (size_t i = 1; i < records.size(); ++i)
    if (records[i].id == kBOF && records[i].Word(2) == 0x0010) return test::SubstreamIds(records, i);
  return {};
}

// Follows one filter through its life: defined by a range, saved and read in both formats, removed
// by a second call, and gone with its sheet. The same handle is asked all the way and must show
// the current state each time.
TEST(AutofilterSheet, RangeTogglesTheFilterItsNameAndItsRecords) {
  const std::string dir = test::ScratchDir("autofilter-toggle");
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  // The space and the apostrophes make the name need quoting in a reference, with each apostrophe
  // doubled.
  sheet->SetWorkSheetName(u"My 'List'");
  sheet->GetRange(u"A1:C10")->Autofilter();
  auto filter = sheet->GetAutofilter();
  ASSERT_TRUE(filter->GetDefined());
  // Defined means the list has its buttons; active means that some field has a condition, and none
  // has been set.
  EXPECT_FALSE(filter->GetActive());
  EXPECT_EQ(filter->GetFieldCount(), 3);
  EXPECT_EQ(filter->GetFirstRow(), 1);
  EXPECT_EQ(filter->GetLastCol(), 3);
  auto name = sheet->GetNames()->Item(u"_FilterDatabase");
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->GetVisible());
  EXPECT_EQ(name->GetRefersTo(), u"='My ''List'''!$A$1:$C$10");

  for (const int format : {xlExcel97, xlExcel5}) {
    SCOPED_TRACE(format);
    const std::string path = dir + "/on" + std::to_string(format) + ".xls";
    ASSERT_EQ(book.SaveAs(path, format), 1);
    const std::vector<uint16_t> ids = FirstSheetIds(SheetRecords(path));
    // Defined but not filtering: AUTOFILTERINFO only, after SAVERECALC and before DEFCOLWIDTH.
    const auto info = std::find(ids.begin(), ids.end(), kAUTOFILTERINFO);
    // The neighbours of this record are read next, so it must have been found.
    ASSERT_NE(info, ids.end());
    EXPECT_EQ(*(info - 1), kSAVERECALC);
    EXPECT_EQ(*(info + 1), kDEFCOLWIDTH);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kFILTERMODE), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kAUTOFILTER), 0);

    TXLSWorkbook again;
    ASSERT_EQ(again.Open(path), 1);
    auto read = again.GetWorksheets().Get(1)->GetAutofilter();
    EXPECT_TRUE(read->GetDefined());
    EXPECT_EQ(read->GetFieldCount(), 3);
    EXPECT_EQ(read->GetFirstRow(), 1);
    EXPECT_EQ(read->GetFirstCol(), 1);
    // AUTOFILTERINFO holds nothing but the number of fields, so the last row has to come from the
    // hidden name, which refers to A1:C10.
    EXPECT_EQ(read->GetLastRow(), 10);
  }

  // On a sheet that has a filter the call removes it, whatever the range; B2:B3 does not become
  // the new list. The hidden name must go too.
  sheet->GetRange(u"B2:B3")->Autofilter();
  EXPECT_FALSE(filter->GetDefined());
  EXPECT_FALSE(sheet->GetNames()->Item(u"_FilterDatabase"));
  const std::string off = dir + "/off.xls";
  ASSERT_EQ(book.SaveAs(off), 1);
  const std::vector<uint16_t> ids = FirstSheetIds(SheetRecords(off));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), kAUTOFILTERINFO), 0);

  // A handle of a gone sheet answers "not defined".
  sheet->GetRange(u"A1:B2")->Autofilter();
  book.GetWorksheets().Delete(1);
  EXPECT_FALSE(filter->GetDefined());
  // The handle must not reach into the deleted sheet; it answers as if there were no filter.
  EXPECT_EQ(filter->GetFieldCount(), 0);
}

// Combo-box OBJ records (the first sub-record's object type 0x14) of a file.
int ComboBoxes(const std::string& file) {
  int n = 0;
  // Word(0) is the id of the first sub-record, 0x0015, and Word(4) is the object type behind its
  // id and length.
  for (const test::Record& r : SheetRecords(file))
    if (r.id == kOBJ && r.Word(0) == 0x0015 && r.Word(4) == 0x0014) ++n;
  return n;
}

// The buttons are real shapes, so they are counted both in the drawing and in the saved file. The
// count must stay at three over every way of opening and saving, neither lost nor doubled.
TEST(AutofilterSheet, ButtonsAreComboBoxesOfTheDrawing) {
  const std::string dir = test::ScratchDir("autofilter-buttons");
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->GetRange(u"B3:D10")->Autofilter();
  // The worksheet behind the public handle gives access to the drawing and to the shape of each
  // field.
  TXLSWorksheet& own = TXLSWorksheet::Of(*sheet);
  ASSERT_TRUE(own.DrawingIfAny());
  EXPECT_EQ(own.DrawingIfAny()->GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(own.Autofilter().Field(i)->FShape);
  const std::string path = dir + "/b.xls";
  ASSERT_EQ(book.SaveAs(path), 1);
  EXPECT_EQ(ComboBoxes(path), 3);

  // Read again, the arrows attach to their fields; graphics off, the list
  // comes from its name and gets new buttons on the next save.
  for (const bool graphics : {true, false}) {
    SCOPED_TRACE(graphics);
    TXLSWorkbook again;
    // This has to be set before the file is opened, as it decides whether the drawing is read.
    again.SetDisableGraphics(!graphics);
    ASSERT_EQ(again.Open(path), 1);
    auto read = again.GetWorksheets().Get(1);
    auto filter = read->GetAutofilter();
    EXPECT_TRUE(filter->GetDefined());
    EXPECT_EQ(filter->GetFirstRow(), 3);
    EXPECT_EQ(filter->GetFirstCol(), 2);
    EXPECT_EQ(filter->GetLastRow(), 10);
    const TXLSAutofilter& af = TXLSWorksheet::Of(*read).Autofilter();
    // With graphics on every field has its button, with graphics off none has, though the list is
    // defined either way.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(af.Field(i)->FShape != nullptr, graphics);
    const std::string resaved = dir + "/r" + std::to_string(graphics) + ".xls";
    ASSERT_EQ(again.SaveAs(resaved), 1);
    // Buttons that were read are kept, and missing ones are made, so three is right for both.
    EXPECT_EQ(ComboBoxes(resaved), 3);
  }

  // A BIFF5 file holds no buttons: read, its list gets new ones in a BIFF8 save.
  const std::string biff5 = dir + "/b5.xls";
  ASSERT_EQ(book.SaveAs(biff5, xlExcel5), 1);
  EXPECT_EQ(ComboBoxes(biff5), 0);
  {
    TXLSWorkbook again;
    ASSERT_EQ(again.Open(biff5), 1);
    EXPECT_TRUE(again.GetWorksheets().Get(1)->GetAutofilter()->GetDefined());
    const std::string resaved = dir + "/from5.xls";
    ASSERT_EQ(again.SaveAs(resaved, xlExcel97), 1);
    EXPECT_EQ(ComboBoxes(resaved), 3);
  }

  // The second call on the sheet removes the filter. Its three shapes must leave the drawing, or
  // the next save would write arrows without a list.
  sheet->GetRange(u"B3:D10")->Autofilter();
  EXPECT_EQ(own.DrawingIfAny()->GetCount(), 0);
  ASSERT_EQ(book.SaveAs(path), 1);
  EXPECT_EQ(ComboBoxes(path), 0);
}

// Two broken bodies come before a good one and a cell, so the checks also show that reading goes
// on after a body is dropped.
TEST(AutofilterSheet, HostileBodiesInAFileAreDroppedAndTheSheetOpens) {
  using namespace test::biff;
  Body none = Doper(0, 0, Zero8());
  Body wide;
  wide.B(1).Raw16(u"abc");
  const Bytes good = Autofilter(1, 0x0004, Doper(6, 2, TextValue(3)), none, wide.bytes());
  // Claims 200 characters where the tail holds three; reading by the count would run past the end
  // of the record.
  const Bytes inflated = Autofilter(0, 0x0004, Doper(6, 2, TextValue(200)), none, wide.bytes());
  Book b;
  b.DefaultXFs();
  Body info;
  // The count comes first in the sheet and makes room for fields 0 and 1, so the good body with
  // index 1 has its place.
  info.W(2);
  b.S(kAUTOFILTERINFO, info)
      .S(kAUTOFILTER, Body().Raw(inflated))
      .S(kAUTOFILTER, Body().Raw(Bytes(good.begin(), good.begin() + 10)))
      .S(kAUTOFILTER, Body().Raw(good))
      .S(rec::NUMBER, Number(0, 0, 42));
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  auto sheet = book.GetWorksheets().Get(1);
  // The number was written after all the filter records, so its value shows that the reader kept
  // its place in the stream.
  EXPECT_EQ(sheet->Cells(1, 1)->GetValue(), Variant(42.0));
  const TXLSAutofilter& filter = TXLSWorksheet::Of(*sheet).Autofilter();
  EXPECT_EQ(filter.GetFieldCount(), 2);
  // Both broken bodies are dropped: field 0 stays inactive, and field 1 holds the condition of the
  // good body.
  EXPECT_FALSE(filter.Field(0)->GetActive());
  EXPECT_EQ(filter.Field(1)->Field().Condition1.Value, Variant(u"abc"));
}

// The autofilter records of every worksheet and its hidden filter database
// names, as an independent reader of the records sees them.
struct FilterView {
  // Kept in file order, so comparing two views also compares the order of the records.
  std::vector<std::pair<uint16_t, Bytes>> records;
  int filterNames = 0;
  bool operator==(const FilterView&) const = default;
};

// A BIFF8 AUTOFILTER body with its texts as UTF-16 (a writer may store them
// either way).
Bytes WideTexts(const Bytes& body) {
  // A body shorter than the fixed part has no texts to convert and is returned as it is.
  if (body.size() < 24) return body;
  Bytes out(body.begin(), body.begin() + 24);
  size_t at = 24;
  // The conditions start at bytes 4 and 14, after the index and the options. Their texts follow
  // each other from byte 24 in the same order, which is why `at` moves on from one to the next.
  for (const size_t doper : {4u, 14u}) {
    if (body[doper] != 6) continue;
    // The number of characters is the fifth value byte, behind the type and the comparison, hence
    // offset 6.
    const size_t n = body[doper + 6];
    if (at >= body.size()) return body;
    const bool wide = body[at++] & 1;
    // If the count runs past the end, the body is returned unchanged, so a malformed one is
    // compared byte for byte.
    if (at + n * (wide ? 2 : 1) > body.size()) return body;
    out.push_back(1);
    for (size_t i = 0; i < n; ++i) {
      // An 8-bit character gets a zero high byte: 00 61 62 for "ab" becomes 01 61 00 62 00.
      out.push_back(body[at + (wide ? 2 * i : i)]);
      out.push_back(wide ? body[at + 2 * i + 1] : 0);
    }
    at += n * (wide ? 2 : 1);
  }
  return out;
}

FilterView ViewOf(const std::string& file) {
  FilterView v;
  bool biff8 = true, inView = false;
  for (const test::Record& r : SheetRecords(file)) {
    // Word(0) of a BOF is the version, and 0x0600 is BIFF8. It decides below whether the texts
    // have an option byte at all.
    if (r.id == kBOF) biff8 = r.Word(0) == 0x0600;
    // Custom views carry filters of their own; they are not kept.
    if (r.id == kUSERSVIEWBEGIN || r.id == kUSERSVIEWEND) inView = r.id == kUSERSVIEWBEGIN;
    if (inView) continue;
    if (r.id == kFILTERMODE || r.id == kAUTOFILTERINFO) v.records.emplace_back(r.id, r.body);
    // BIFF5 bodies are kept as they are; their texts have one form only.
    if (r.id == kAUTOFILTER) v.records.emplace_back(r.id, biff8 ? WideTexts(r.body) : r.body);
    // A built-in name (option bit 5) of code 13.
    if (r.id == kNAME && r.body.size() > 15 && (r.Word(0) & 0x0020) && r.body[3] == 1) {
      // The name starts at byte 14. BIFF8 puts an option byte there, 0 for 8-bit text, and the
      // code of the built-in name behind it; BIFF5 has the code at byte 14 itself.
      const uint8_t code = r.body[14] == 0 && r.body.size() > 15 ? r.body[15] : r.body[14];
      if (code == 13) ++v.filterNames;
    }
  }
  return v;
}

// Each file is opened, saved and compared record by record. The comparison reads both files
// directly, so a mistake made alike in reading and writing cannot hide in the model.
TEST(AutofilterCorpus, FiltersSurviveOpenAndSave) {
  const std::string dir = test::ScratchDir("autofilter-corpus");
  // 50939 has filters only in its custom views.
  const struct {
    const char* name;
    bool filtered;
  } files[] = {{"29982", true}, {"46250", true}, {"50939", false}, {"StringContinueRecords", true}, {"testRRaC", true}};
  for (const auto& [name, filtered] : files) {
    SCOPED_TRACE(name);
    const std::string in = test::CorpusDir() + "/poi/" + name + ".xls", out = dir + "/" + name + ".xls";
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(in), 1);
    bool anyDefined = false;
    for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) {
      auto f = book.GetWorksheets().Get(i)->GetAutofilter();
      if (!f->GetDefined()) continue;
      anyDefined = true;
      EXPECT_GE(f->GetFirstRow(), 1);
      EXPECT_GE(f->GetLastRow(), f->GetFirstRow());
      // The bounds come from one place and the field count from another; a list must have exactly
      // one field per column.
      EXPECT_EQ(f->GetLastCol() - f->GetFirstCol() + 1, f->GetFieldCount());
    }
    EXPECT_EQ(anyDefined, filtered);
    // Saved in the format it came in, since the records of BIFF5 and BIFF8 would not be
    // comparable.
    ASSERT_EQ(book.SaveAs(out, book.GetFileFormat()), 1);
    const FilterView before = ViewOf(in), after = ViewOf(out);
    // Checks the source file first, so that two empty views cannot pass for a filter that
    // survived.
    EXPECT_EQ(before.records.empty(), !filtered);
    EXPECT_EQ(before.filterNames >= 1, filtered);
    EXPECT_EQ(after.records, before.records);
    EXPECT_EQ(after.filterNames, before.filterNames);
    EXPECT_EQ(ComboBoxes(out), ComboBoxes(in));
  }
}

}  // namespace
}  // namespace tessel
