// Defined names: the host collections, their checks, names in formulas,
// evaluation, and the NAME records of a save read back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "formula/qxCalc.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Names.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxNames.h"

namespace tessel {
namespace {

using test::Record;

// Two sheets, Data and Other, with numbers in Data!A1:A3 (1, 2, 3) and B1 (10).
void TwoSheets(TXLSWorkbook& wb) {
  wb.GetWorksheets().Add();
  wb.GetWorksheets().Add();
  wb.GetWorksheets().Get(1)->SetWorkSheetName(u"Data");
  wb.GetWorksheets().Get(2)->SetWorkSheetName(u"Other");
  auto data = wb.GetWorksheets().Get(1);
  for (int r = 1; r <= 3; ++r) data->Cells(r, 1)->SetValue(Variant(r));
  data->Cells(1, 2)->SetValue(Variant(10));
}

double Number(const Variant& v) { return v.IsNumeric() ? v.AsDouble() : std::nan(""); }

std::vector<Record> NameRecords(const std::string& file) {
  std::vector<Record> out;
  for (const Record& r : test::ParseRecords(test::ReadStream(file, u"Workbook").empty()
                                                ? test::ReadStream(file, u"Book")
                                                : test::ReadStream(file, u"Workbook")))
    if (r.id == 0x0018) out.push_back(r);
  return out;
}

TEST(NameCheck, RefusesWhatCannotBeANameAndTakesTheRest) {
  struct Case {
    std::u16string name;
    std::u16string refersTo;
    bool added;
  };
  const Case cases[] = {
      {u"Total", u"=Data!$A$1:$A$3", true},
      {u"_under", u"=1", true},
      {u"x1y", u"=1", true},
      {u"日本語", u"=1", true},
      {u"ABCD1", u"=1", true},   // four letters: no column
      {u"RC1x", u"=1", true},
      {u"Total", u"=1", false},  // taken
      {u"TOTAL", u"=1", false},  // taken but for letter case
      {u"", u"=1", false},
      {std::u16string(256, u'n'), u"=1", false},
      {u"1abc", u"=1", false},
      {u"has space", u"=1", false},
      {u"dot.ted", u"=1", false},
      {u"A1", u"=1", false},
      {u"iv65536", u"=1", false},
      {u"TRUE", u"=1", false},
      {u"false", u"=1", false},
      {u"R1C1", u"=1", false},
      {u"R", u"=1", false},
      {u"c12", u"=1", false},
      {u"rc", u"=1", false},
      {u"NoEquals", u"1", false},
      {u"Empty", u"", false},
      {u"JustEquals", u"=", false},
      {u"Broken", u"=1+", false},
  };
  TXLSWorkbook wb;
  TwoSheets(wb);
  auto names = wb.GetNames();
  for (const Case& c : cases) {
    const int before = names->GetCount();
    const bool added = names->Add(c.name, c.refersTo) != nullptr;
    EXPECT_EQ(added, c.added) << std::string(c.name.begin(), c.name.end());
    EXPECT_EQ(names->GetCount(), before + (c.added ? 1 : 0));
  }
  // 255 units is the longest name a NAME record holds.
  EXPECT_NE(names->Add(std::u16string(255, u'n'), u"=1"), nullptr);
}

TEST(NameCheck, RenameAndNewFormulaAreRefusedWithoutChange) {
  TXLSWorkbook wb;
  TwoSheets(wb);
  auto names = wb.GetNames();
  auto a = names->Add(u"Alpha", u"=Data!$A$1");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(names->Add(u"Beta", u"=2"), nullptr);
  for (const char16_t* bad : {u"Beta", u"BETA", u"A1", u"1x", u"a b", u""}) {
    a->SetName(bad);
    EXPECT_EQ(a->GetName(), u"Alpha");
  }
  a->SetName(u"ALPHA");  // its own text in another case
  EXPECT_EQ(a->GetName(), u"ALPHA");
  for (const char16_t* bad : {u"Data!$A$2", u"=", u"=1+", u""}) {
    a->SetRefersTo(bad);
    EXPECT_EQ(a->GetRefersTo(), u"='Data'!$A$1");
  }
  a->SetRefersTo(u"=Data!$A$2");
  EXPECT_EQ(a->GetRefersTo(), u"='Data'!$A$2");
}

TEST(Names, ConstantNameIsItsValueAndNoRange) {
  TXLSWorkbook wb;
  TwoSheets(wb);
  auto rate = wb.GetNames()->Add(u"Rate", u"=0.07");
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->GetRefersTo(), u"=0.07");
  EXPECT_EQ(rate->GetRefersToRange(), nullptr);
  auto data = wb.GetWorksheets().Get(1);
  EXPECT_DOUBLE_EQ(Number(data->Calculate(u"Rate*100")), 7.0);
  EXPECT_DOUBLE_EQ(Number(data->Calculate(u"SUM(Rate;1)")), 1.07);
  ASSERT_NE(wb.GetNames()->Add(u"Twice", u"=Data!$B$1*2"), nullptr);
  EXPECT_DOUBLE_EQ(Number(data->Calculate(u"Twice+1")), 21.0);
  ASSERT_NE(wb.GetNames()->Add(u"Label", u"=\"ab\""), nullptr);
  EXPECT_EQ(data->Calculate(u"Label&\"c\"").ToString(), u"abc");
}

TEST(Names, RangeNamesCalculateAndGiveTheirRange) {
  TXLSWorkbook wb;
  TwoSheets(wb);
  auto total = wb.GetNames()->Add(u"Total", u"=Data!$A$1:$A$3");
  ASSERT_NE(total, nullptr);
  auto other = wb.GetWorksheets().Get(2);
  EXPECT_DOUBLE_EQ(Number(other->Calculate(u"SUM(Total)")), 6.0);
  EXPECT_DOUBLE_EQ(Number(other->Calculate(u"SUM(total)")), 6.0);  // any letter case in formulas
  auto range = total->GetRefersToRange();
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->GetWorksheet()->GetWorkSheetName(), u"Data");
  EXPECT_EQ(range->GetFirstRow(), 0);
  EXPECT_EQ(range->GetLastRow(), 2);
  EXPECT_EQ(range->GetFirstCol(), 0);
  EXPECT_EQ(range->GetLastCol(), 0);
  // A relative reference in a workbook name counts from A1 of the sheet it is used on.
  ASSERT_NE(wb.GetNames()->Add(u"Here", u"=A1"), nullptr);
  EXPECT_DOUBLE_EQ(Number(wb.GetWorksheets().Get(1)->Calculate(u"Here+0")), 1.0);
}

TEST(Names, SheetNameWinsOnItsSheetAndIsReachedFromOthers) {
  TXLSWorkbook wb;
  TwoSheets(wb);
  auto data = wb.GetWorksheets().Get(1);
  auto other = wb.GetWorksheets().Get(2);
  ASSERT_NE(wb.GetNames()->Add(u"X", u"=1"), nullptr);
  ASSERT_NE(data->GetNames()->Add(u"x", u"=2"), nullptr);  // another collection: same text allowed
  EXPECT_EQ(data->GetNames()->Add(u"X", u"=3"), nullptr);
  EXPECT_DOUBLE_EQ(Number(data->Calculate(u"X")), 2.0);
  EXPECT_DOUBLE_EQ(Number(other->Calculate(u"X")), 1.0);
  EXPECT_DOUBLE_EQ(Number(other->Calculate(u"Data!X")), 2.0);
  EXPECT_EQ(wb.GetNames()->GetCount(), 1);
  EXPECT_EQ(data->GetNames()->GetCount(), 1);
  EXPECT_EQ(other->GetNames()->GetCount(), 0);
}

TEST(Names, DeleteMovesLaterNamesUpAndUsersGetNameError) {
  TXLSWorkbook wb;
  TwoSheets(wb);
  auto names = wb.GetNames();
  auto first = names->Add(u"First", u"=1");
  auto second = names->Add(u"Second", u"=2");
  auto third = names->Add(u"Third", u"=3");
  ASSERT_TRUE(first && second && third);
  auto data = wb.GetWorksheets().Get(1);
  data->Cells(5, 1)->SetValue(Variant(u"=Second*10"));
  second->Delete();
  EXPECT_FALSE(second->IsAlive());
  EXPECT_EQ(second->GetName(), u"");
  EXPECT_EQ(second->GetIndex(), 0);
  second->SetName(u"Again");  // does nothing
  EXPECT_EQ(names->GetCount(), 2);
  EXPECT_EQ(names->Item(2)->GetName(), u"Third");
  EXPECT_EQ(third->GetIndex(), 2);
  EXPECT_EQ(names->Item(u"Third")->GetIndex(), 2);
  EXPECT_EQ(names->Item(u"Second"), nullptr);
  EXPECT_EQ(names->Item(0), nullptr);
  EXPECT_EQ(names->Item(3), nullptr);
  // The formula keeps the name's ID; it calculates #NAME?.
  TXLSBook& book = TXLSBook::Of(wb);
  std::shared_ptr<ICalcRangeList> list;
  const int32_t id = 2;
  EXPECT_EQ(book.Names().GetCalcRange(id, 1, list), 29);
  EXPECT_EQ(data->Cells(5, 1)->GetValue().Type(), VarType::Error);
  EXPECT_EQ(data->Cells(5, 1)->GetValue().AsInteger(), 29);
  // IDs are not reused.
  auto fourth = names->Add(u"Second", u"=4");
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(book.Names().GetNameIDByName(u"Second", 0), 4);
}

TEST(Names, SelfReferenceIsCircularAndHandlesDieWithOpen) {
  TXLSWorkbook wb;
  TwoSheets(wb);
  auto loop = wb.GetNames()->Add(u"Loop", u"=1");
  ASSERT_NE(loop, nullptr);
  loop->SetRefersTo(u"=Loop+1");
  ASSERT_EQ(loop->GetRefersTo(), u"=Loop+1");
  std::shared_ptr<ICalcRangeList> list;
  EXPECT_EQ(TXLSBook::Of(wb).Names().GetCalcRange(1, 1, list), -101);

  auto names = wb.GetNames();
  const std::string dir = test::ScratchDir("names-open");
  ASSERT_EQ(wb.SaveAs(dir + "/a.xls"), 1);
  ASSERT_EQ(wb.Open(dir + "/a.xls"), 1);
  EXPECT_FALSE(loop->IsAlive());
  EXPECT_EQ(loop->GetRefersTo(), u"");
  EXPECT_EQ(names->GetCount(), 0);
  EXPECT_EQ(names->Add(u"New", u"=1"), nullptr);
  EXPECT_EQ(wb.GetNames()->GetCount(), 1);
}

// Workbook names, then each sheet's in tab order, then built-in names; the
// reader gives each the ordinal of its record as its ID.
TEST(NameRecords, SaveOrderStoreIndexesAndReadBack) {
  for (const int format : {xlExcel97, xlExcel5}) {
    SCOPED_TRACE(format);
    TXLSWorkbook wb;
    TwoSheets(wb);
    auto data = wb.GetWorksheets().Get(1);
    auto other = wb.GetWorksheets().Get(2);
    // A workbook name that uses a sheet name, which is written after it.
    ASSERT_NE(other->GetNames()->Add(u"Local", u"=Data!$A$2", false), nullptr);
    ASSERT_NE(wb.GetNames()->Add(u"UsesLater", u"=Other!Local*2"), nullptr);
    ASSERT_NE(wb.GetNames()->Add(u"Rate", u"=0.5"), nullptr);
    other->Cells(1, 1)->SetValue(Variant(u"=UsesLater+Rate+Local"));
    const std::string dir = test::ScratchDir("names-order");
    const std::string file = dir + "/n.xls";
    ASSERT_EQ(wb.SaveAs(file, format), 1);
    TXLSCustomNames& names = TXLSBook::Of(wb).Names();
    EXPECT_EQ(names.GetNameStoreIndexByID(2), 1);  // UsesLater
    EXPECT_EQ(names.GetNameStoreIndexByID(3), 2);  // Rate
    EXPECT_EQ(names.GetNameStoreIndexByID(1), 3);  // Local
    ASSERT_EQ(wb.SaveAs(file, format), 1);          // a second save numbers alike
    EXPECT_EQ(names.GetNameStoreIndexByID(1), 3);

    const std::vector<Record> recs = NameRecords(file);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[2].Word(0), 0x0001);  // hidden
    EXPECT_EQ(recs[2].Word(6), format == xlExcel5 ? 2 : 0);
    EXPECT_EQ(recs[2].Word(8), 2);

    TXLSWorkbook back;
    ASSERT_EQ(back.Open(file), 1);
    auto bn = back.GetNames();
    ASSERT_EQ(bn->GetCount(), 2);
    EXPECT_EQ(bn->Item(1)->GetName(), u"UsesLater");
    EXPECT_EQ(bn->Item(1)->GetRefersTo(), u"='Other'!Local*2");
    EXPECT_EQ(bn->Item(2)->GetRefersTo(), u"=0.5");
    auto local = back.GetWorksheets().Get(2)->GetNames()->Item(u"Local");
    ASSERT_NE(local, nullptr);
    EXPECT_FALSE(local->GetVisible());
    EXPECT_EQ(local->GetRefersTo(), u"='Data'!$A$2");
    auto cell = back.GetWorksheets().Get(2)->Cells(1, 1);
    EXPECT_EQ(cell->GetFormula().ToString(), u"=UsesLater+Rate+Local");
    EXPECT_DOUBLE_EQ(Number(cell->GetValue()), 4 + 0.5 + 2);
    // IDs are the record ordinals; a new name takes the next one.
    const int32_t otherID = int32_t(back.GetWorksheets().Get(2)->GetSheetID());
    EXPECT_EQ(TXLSBook::Of(back).Names().GetNameIDByName(u"Local", otherID), 3);
    ASSERT_NE(bn->Add(u"Later", u"=1"), nullptr);
    EXPECT_EQ(TXLSBook::Of(back).Names().GetNameIDByName(u"Later", 0), 4);
  }
}

// A name whose formula cannot be written (its sheet was deleted) is left out
// and the names after it are numbered without it.
TEST(NameRecords, NameIntoADeletedSheetIsKeptWithItsRefError) {
  // A reference into a deleted sheet keeps its tokens and is written with the
  // deleted-sheet XTI, so the name stays, showing #REF!.
  TXLSWorkbook wb;
  TwoSheets(wb);
  ASSERT_NE(wb.GetNames()->Add(u"Gone", u"=Other!$A$1"), nullptr);
  ASSERT_NE(wb.GetNames()->Add(u"Kept", u"=Data!$B$1"), nullptr);
  auto data = wb.GetWorksheets().Get(1);
  data->Cells(2, 2)->SetValue(Variant(u"=Kept*2"));
  wb.GetWorksheets().Delete(2);
  const std::string dir = test::ScratchDir("names-unwritable");
  ASSERT_EQ(wb.SaveAs(dir + "/n.xls"), 1);
  EXPECT_EQ(TXLSBook::Of(wb).Names().GetNameStoreIndexByID(1), 1);
  EXPECT_EQ(TXLSBook::Of(wb).Names().GetNameStoreIndexByID(2), 2);
  TXLSWorkbook back;
  ASSERT_EQ(back.Open(dir + "/n.xls"), 1);
  ASSERT_EQ(back.GetNames()->GetCount(), 2);
  EXPECT_EQ(back.GetNames()->Item(1)->GetName(), u"Gone");
  EXPECT_EQ(back.GetNames()->Item(1)->GetRefersTo(), u"=#REF!$A$1");
  EXPECT_EQ(back.GetNames()->Item(2)->GetName(), u"Kept");
  auto cell = back.GetWorksheets().Get(1)->Cells(2, 2);
  EXPECT_EQ(cell->GetFormula().ToString(), u"=Kept*2");
  EXPECT_DOUBLE_EQ(Number(cell->GetValue()), 20.0);
}

TEST(NameRecords, WorkbookWithoutNamesWritesNone) {
  TXLSWorkbook wb;
  TwoSheets(wb);
  auto n = wb.GetNames()->Add(u"Gone", u"=1");
  n->Delete();
  const std::string dir = test::ScratchDir("names-none");
  ASSERT_EQ(wb.SaveAs(dir + "/n.xls"), 1);
  EXPECT_TRUE(NameRecords(dir + "/n.xls").empty());
}

// A file's NAME record whose name runs past its body is skipped; the names
// after it keep their ordinals, so formulas still find them.
TEST(NameRecords, NameLongerThanItsBodyIsSkipped) {
  TXLSWorkbook wb;
  TwoSheets(wb);
  ASSERT_NE(wb.GetNames()->Add(u"Qqq", u"=1"), nullptr);
  ASSERT_NE(wb.GetNames()->Add(u"Kept", u"=Data!$B$1"), nullptr);
  wb.GetWorksheets().Get(2)->Cells(1, 1)->SetValue(Variant(u"=Kept+1"));
  const std::string dir = test::ScratchDir("names-crafted");
  const std::string file = dir + "/n.xls";
  ASSERT_EQ(wb.SaveAs(file), 1);
  std::vector<uint8_t> bytes = test::ReadFile(file);
  // The first NAME body: options, shortcut, then the name length, raised past the body.
  const uint8_t qqq[] = {0x01, 'Q', 0, 'q', 0, 'q', 0};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(qqq), std::end(qqq));
  ASSERT_NE(at, bytes.end());
  const size_t body = size_t(at - bytes.begin()) - 14;
  ASSERT_EQ(bytes[body + 3], 3);
  bytes[body + 3] = 200;
  const std::string crafted = dir + "/crafted.xls";
  ASSERT_TRUE(test::WriteFile(crafted, bytes));
  TXLSWorkbook back;
  ASSERT_EQ(back.Open(crafted), 1);
  ASSERT_EQ(back.GetNames()->GetCount(), 1);
  EXPECT_EQ(back.GetNames()->Item(1)->GetName(), u"Kept");
  auto cell = back.GetWorksheets().Get(2)->Cells(1, 1);
  EXPECT_EQ(cell->GetFormula().ToString(), u"=Kept+1");
  EXPECT_DOUBLE_EQ(Number(cell->GetValue()), 11.0);
}

TEST(NameRecords, ParserRefusesBodiesCutShort) {
  // BIFF8 user name "Ab" with formula 1E 05 00 (the number 5).
  const std::vector<uint8_t> whole = {0x00, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 'A',  'b',  0x1E, 0x05, 0x00};
  TXLSNameRecord rec;
  ASSERT_TRUE(ParseNameRecord(whole, true, 1252, rec));
  EXPECT_EQ(rec.Name, u"Ab");
  EXPECT_EQ(rec.FormulaSize, 3);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    TXLSNameRecord r;
    EXPECT_FALSE(ParseNameRecord(std::span<const uint8_t>(whole.data(), cut), true, 1252, r)) << cut;
  }
  // Built-in code 6 in BIFF5: the name is the code byte.
  const std::vector<uint8_t> biff5 = {0x20, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x06};
  ASSERT_TRUE(ParseNameRecord(biff5, false, 1252, rec));
  EXPECT_EQ(rec.BuiltIn, 6);
  EXPECT_EQ(rec.Name, u"Print_Area");
}

}  // namespace
}  // namespace tessel
