// The reference table's reader side: XTIs registered under their numbers,
// the SUPBOOK records that tell which of them point into the workbook
// itself, and the BIFF5 link table.
#include "formula/FormulaFixture.h"

namespace tessel::test {
namespace {

TEST(ExternRefsRead, XtisBecomeExternIdsByTheirNumbers) {
  TTestBook book({u"A", u"B", u"C"});
  TXLSSupBook& sup = book.GetSupBook();
  sup.Parse(Bytes("01 00 04 00 00 62 6F 6F 6B 02 00 00 53 31"));  // another workbook, first
  sup.Parse(Bytes("03 00 01 04"));                                  // the workbook itself
  ASSERT_EQ(sup.GetSelfIndex(), 1);
  struct Xti {
    int32_t supBook, first, last;  // sheet indexes 1-based, 0 for none
    int32_t result;
  };
  const Xti xtis[] = {
      {1, 1, 1, 1},   // A
      {0, 1, 1, -1},  // into the other workbook: not kept
      {1, 3, 2, 3},   // C..B, kept in order
      {1, 0, 0, -1},  // a deleted sheet
      {1, 2, 2, 5},   // B again: its own ID
  };
  for (size_t i = 0; i < std::size(xtis); ++i)
    EXPECT_EQ(book.AddExtern(int32_t(i + 1), xtis[i].supBook, xtis[i].first, xtis[i].last), xtis[i].result) << i;
  int32_t sb, s1, s2;
  ASSERT_EQ(book.GetSheetIndexes(3, sb, s1, s2), 1);
  EXPECT_EQ(sb, 0);  // the workbook's own SUPBOOK comes first in a save
  EXPECT_EQ(s1, 2);
  EXPECT_EQ(s2, 3);
  EXPECT_EQ(book.GetSheetIndexes(2, sb, s1, s2), -1);
  EXPECT_EQ(book.GetSheetIndexes(4, sb, s1, s2), -1);
  // The IDs of the XTIs stay taken: a new reference gets the next one.
  EXPECT_EQ(book.GetCurrentID(), 5);
  EXPECT_EQ(book.GetExternID(u"A", u"C"), 6);
  // Known references are found by their sheets.
  EXPECT_EQ(book.GetExternID(u"A", u""), 1);
  EXPECT_EQ(book.GetExternID(u"B", u"C"), 3);
  // Only the references into the workbook are written, with their sheet indexes.
  book.CreateReferredList();
  EXPECT_EQ(book.GetReferredCount(), 4);
  EXPECT_EQ(book.GetExternIndex(2), -1);
}

TEST(ExternRefsRead, AnIdGivenNewSheetsNoLongerAnswersForTheOld) {
  TTestBook book({u"A", u"B"});
  EXPECT_EQ(book.AddExtern(1, 0, 1, 1), 1);
  EXPECT_EQ(book.AddExtern(1, 0, 2, 2), 1);  // a file that numbers XTI 1 twice
  int32_t sb, s1, s2;
  ASSERT_EQ(book.GetSheetIndexes(1, sb, s1, s2), 1);
  EXPECT_EQ(s1, 2);
  // A reference to A is a new one, not ID 1, which now stands for B.
  EXPECT_EQ(book.GetExternID(u"A", u"A"), 2);
  EXPECT_EQ(book.GetExternID(u"B", u"B"), 1);
}

TEST(ExternRefsRead, SupBookKinds) {
  struct Case {
    const char* what;
    std::vector<std::string> bodies;
    std::vector<bool> self;  // IsSelfBook of positions 0, 1, 2
    int32_t selfIndex;
  };
  const Case cases[] = {
      {"no SUPBOOK: position 0 is the workbook", {}, {true, false, false}, 0},
      {"own first", {"02 00 01 04", "01 00 01 3A"}, {true, false, false}, 0},
      {"own after an add-in", {"01 00 01 3A", "02 00 01 04"}, {false, true, false}, 1},
      {"only another workbook", {"01 00 01 00 00 78 01 00 00 79"}, {false, false, false}, 0},
      {"a short body is another kind", {"01"}, {false, false, false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXLSSupBook sup;
    for (const auto& b : c.bodies) EXPECT_EQ(sup.Parse(Bytes(b)), 1);
    EXPECT_EQ(sup.GetCount(), int32_t(c.bodies.size()));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(sup.IsSelfBook(i), c.self[size_t(i)]) << i;
    EXPECT_EQ(sup.GetSelfIndex(), c.selfIndex);
  }
}

TEST(ExternRefsRead, SupBookOfAnotherWorkbookAndAddInNames) {
  TXLSSupBook sup;
  // Two sheet names, one compressed and one in UTF-16; the second claims
  // more characters than the body holds.
  sup.Parse(Bytes("02 00 03 00 00 61 62 63 02 00 00 53 31 09 00 01 54 00 32 00"));
  const TXLSSupBookItem* item = sup.GetItem(0);
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->FSelfDoc);
  EXPECT_FALSE(item->FIsAddinFunc);
  EXPECT_EQ(item->FDocUrl, u"abc");
  ASSERT_EQ(item->FSheets.size(), 2u);
  EXPECT_EQ(item->FSheets[0], u"S1");
  EXPECT_EQ(item->FSheets[1], u"T2");
  // A sheet count far beyond the body reads what is there.
  sup.Parse(Bytes("FF FF 01 00 00 78"));
  EXPECT_EQ(sup.GetItem(1)->FSheets.size(), 0u);
  // EXTERNNAME keeps the name of the add-in SUPBOOK before it only.
  EXPECT_EQ(sup.ParseExternalName(Bytes("00 00 00 00 00 00 03 00 46 4F 4F 02 00 1C 17")), 1);
  EXPECT_EQ(sup.GetItem(1)->FAddinFuncName, u"");
  sup.Parse(Bytes("01 00 01 3A"));
  sup.ParseExternalName(Bytes("00 00 00 00 00 00 03 00 46 4F 4F 02 00 1C 17"));
  sup.ParseExternalName(Bytes("00 00 00 00 00 00 02 01 42 00 41 00 02 00 1C 17"));
  sup.ParseExternalName(Bytes("00 00 00"));  // too short: nothing
  EXPECT_TRUE(sup.GetItem(2)->FIsAddinFunc);
  EXPECT_EQ(sup.GetItem(2)->FAddinFuncName, u"BA");
  sup.AppendSelfBook();
  EXPECT_EQ(sup.GetSelfIndex(), 3);
  EXPECT_TRUE(sup.IsSelfBook(3));
}

TEST(ExternRefsRead, Biff5LinkTable) {
  TTestBook book({u"North", u"South"});
  EXPECT_EQ(book.TranslateExcel5ExternID(1), -1);  // no table
  const std::vector<std::u16string> links = {u"South", u"", u"Nowhere"};
  book.SetExcel5ExternID2Name([&](int32_t id) {
    return id >= 1 && size_t(id) <= links.size() ? links[size_t(id - 1)] : std::u16string();
  });
  const int32_t south = book.TranslateExcel5ExternID(1);
  EXPECT_GT(south, 0);
  EXPECT_EQ(book.GetExternID(u"South", u"South"), south);
  EXPECT_EQ(book.TranslateExcel5ExternID(2), -1);  // an entry of another kind
  EXPECT_EQ(book.TranslateExcel5ExternID(3), -1);  // a sheet the workbook does not have
  EXPECT_EQ(book.TranslateExcel5ExternID(9), -1);
  book.SetExcel5ExternID2Name(nullptr);
  EXPECT_EQ(book.TranslateExcel5ExternID(1), -1);
}

}  // namespace
}  // namespace tessel::test
