// The reference table's reader side: XTIs registered under their numbers,
// the SUPBOOK records that tell which of them point into the workbook
// itself, and the BIFF5 link table.
#include "formula/FormulaFixture.h"

namespace tessel::test {
namespace {

TEST(ExternRefsRead, XtisBecomeExternIdsByTheirNumbers) {
  TTestBook book({u"A", u"B", u"C"});
  TXLSSupBook& sup = book.GetSupBook();
  sup.Parse(Bytes("01 00 04 00 00 42 6F 6F 6B 02 00 00 53 31"));  // another workbook, first
  sup.Parse(Bytes("03 00 01 04"));                                  // the workbook itself
  ASSERT_EQ(sup.GetSelfIndex(), 1);
  struct Xti {
    int32_t supBook, first, last;  // sheet indexes 1-based, 0 for none
    int32_t result;
  };
  const Xti xtis[] = {
      {1, 1, 1, 1},   // A
      {0, 1, 1, 2},   // into the other workbook: its sheet numbers as read
      {1, 3, 2, 3},   // C..B, kept in order
      {1, 0, 0, 4},   // a deleted sheet
      {1, 2, 2, 5},   // B again: its own ID
      {2, 1, 1, -1},  // a SUPBOOK the file does not have
      {1, 0, 0, 7},   // a second deleted sheet
  };
  for (size_t i = 0; i < std::size(xtis); ++i)
    EXPECT_EQ(book.AddExtern(int32_t(i + 1), xtis[i].supBook, xtis[i].first, xtis[i].last), xtis[i].result) << i;
  struct Indexes {
    int32_t id, sb, s1, s2;
  };
  const Indexes indexes[] = {
      {3, 1, 2, 3},  // the workbook's own SUPBOOK at its position
      {2, 0, 1, 1},  // the other workbook
      {4, 1, 0, 0},  // sheets that are gone
  };
  for (const auto& x : indexes) {
    int32_t sb, s1, s2;
    ASSERT_EQ(book.GetSheetIndexes(x.id, sb, s1, s2), 1) << x.id;
    EXPECT_EQ(std::tie(sb, s1, s2), std::tie(x.sb, x.s1, x.s2)) << x.id;
  }
  int32_t sb, s1, s2;
  EXPECT_EQ(book.GetSheetIndexes(6, sb, s1, s2), -1);
  // The IDs of the XTIs stay taken: a new reference gets the next one.
  EXPECT_EQ(book.GetCurrentID(), 7);
  EXPECT_EQ(book.GetExternID(u"A", u"C"), 8);
  // Known references are found by their sheets, without regard to case.
  EXPECT_EQ(book.GetExternID(u"A", u""), 1);
  EXPECT_EQ(book.GetExternID(u"B", u"C"), 3);
  EXPECT_EQ(book.GetExternID(u"[Book]S1", u""), 2);
  EXPECT_EQ(book.GetExternID(u"[book]s1", u""), 2);
  EXPECT_EQ(book.GetExternID(u"[Other]S1", u""), -1);  // a workbook the file does not link
  EXPECT_EQ(book.GetExternID(u"[Book]S9", u""), -1);
  // Every reference is written; the two into sheets that are gone share one XTI.
  book.CreateReferredList();
  EXPECT_EQ(book.GetReferredCount(), 6);
  EXPECT_EQ(book.GetExternIndex(4), book.GetExternIndex(7));
  EXPECT_GE(book.GetExternIndex(4), 1);
  ASSERT_EQ(book.GetReferredIndexes(book.GetExternIndex(4), sb, s1, s2), 1);
  EXPECT_EQ(std::tie(sb, s1, s2), std::make_tuple(1, 0x10000, 0x10000));  // written as sheet 0xFFFF
  // An XTI for the workbook as a whole (sheet 0xFFFE) keeps its mark and an XTI of its own.
  EXPECT_EQ(book.AddExtern(9, 1, 0, 0, 0xFFFE, 0xFFFE), 9);
  book.CreateReferredList();
  EXPECT_EQ(book.GetReferredCount(), 7);
  ASSERT_EQ(book.GetReferredIndexes(book.GetExternIndex(9), sb, s1, s2), 1);
  EXPECT_EQ(std::tie(sb, s1, s2), std::make_tuple(1, 0xFFFF, 0xFFFF));
  std::u16string names;
  ASSERT_EQ(book.GetSheetNames(2, names), 1);
  EXPECT_EQ(names, u"'[Book]S1'");
  ASSERT_EQ(book.GetSheetNames(4, names), 1);
  EXPECT_EQ(names, u"#REF");
}

TEST(ExternRefsRead, ReferencesFollowTheirSheetsAndOutliveThem) {
  TTestBook book({u"North", u"Mid", u"South"});
  const int32_t id = book.GetExternID(u"South", u"North");
  EXPECT_EQ(book.GetExternID(u"North", u"South"), id);  // the same range, written any way
  std::u16string names;
  ASSERT_EQ(book.GetSheetNames(id, names), 1);
  EXPECT_EQ(names, u"'North':'South'");
  book.SwapSheets(1, 3);
  int32_t sb, s1, s2;
  ASSERT_EQ(book.GetSheetIndexes(id, sb, s1, s2), 1);
  EXPECT_EQ(std::tie(s1, s2), std::make_tuple(1, 3));
  ASSERT_EQ(book.GetSheetNames(id, names), 1);
  EXPECT_EQ(names, u"'North':'South'");  // in the stored order
  // The end sheet deleted: the range names no sheet.
  book.DropSheet(1);
  ASSERT_EQ(book.GetSheetIndexes(id, sb, s1, s2), 1);
  EXPECT_EQ(std::tie(s1, s2), std::make_tuple(0, 0));
  ASSERT_EQ(book.GetSheetNames(id, names), 1);
  EXPECT_EQ(names, u"#REF");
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

// Looking up the sheets just looked up again answers from a shortcut; it must
// follow every change of the table in between.
TEST(ExternRefsRead, RepeatedLookupsFollowChangesOfTheTable) {
  TTestBook book({u"A", u"B", u"C"});
  const int32_t a = book.GetExternID(u"A", u"A");
  ASSERT_GT(a, 0);
  EXPECT_EQ(book.GetExternID(u"A", u"A"), a);
  const int32_t b = book.GetExternID(u"B", u"B");
  EXPECT_NE(b, a);
  EXPECT_EQ(book.GetExternID(u"A", u"A"), a);  // back and forth
  EXPECT_EQ(book.GetExternID(u"B", u"B"), b);
  EXPECT_EQ(book.GetExternID(u"C", u"A"), book.GetExternID(u"A", u"C"));  // one range either way round
  // The ID looked up last is given other sheets: it no longer answers for A.
  EXPECT_EQ(book.GetExternID(u"A", u"A"), a);
  EXPECT_EQ(book.AddExtern(a, 0, 3, 3), a);
  const int32_t again = book.GetExternID(u"A", u"A");
  EXPECT_GT(again, 0);
  EXPECT_NE(again, a);
  EXPECT_EQ(book.GetExternID(u"C", u"C"), a);
  int32_t sb, s1, s2;
  ASSERT_EQ(book.GetSheetIndexes(again, sb, s1, s2), 1);
  EXPECT_EQ(std::tie(s1, s2), std::make_tuple(1, 1));
}

TEST(ExternRefsRead, SupBookKinds) {
  struct Case {
    const char* what;
    std::vector<std::string> bodies;
    std::vector<bool> self;  // IsSelfBook of positions 0, 1, 2
    int32_t selfIndex;
  };
  // A workbook without an own SUPBOOK gets one after the others: its self
  // position is the one that SUPBOOK takes.
  const Case cases[] = {
      {"no SUPBOOK: position 0 is the workbook", {}, {true, false, false}, 0},
      {"own first", {"02 00 01 04", "01 00 01 3A"}, {true, false, false}, 0},
      {"own after an add-in", {"01 00 01 3A", "02 00 01 04"}, {false, true, false}, 1},
      {"only another workbook", {"01 00 01 00 00 78 01 00 00 79"}, {false, false, false}, 1},
      {"a short body is another kind", {"01"}, {false, false, false}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXLSSupBook sup;
    for (const auto& b : c.bodies) EXPECT_EQ(sup.Parse(Bytes(b)), b.size() < 6 ? xlsBadLinkRecord : 1);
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
  // A sheet count far beyond the body reads what is there, and says so.
  EXPECT_EQ(sup.Parse(Bytes("FF FF 01 00 00 78")), xlsBadLinkRecord);
  EXPECT_EQ(sup.GetItem(1)->FSheets.size(), 0u);
  EXPECT_EQ(sup.GetCount(), 2);  // the item keeps its position for the XTIs after it
  // EXTERNNAME records belong to the SUPBOOK before them, whatever its kind.
  EXPECT_EQ(sup.ParseExternalName(Bytes("00 00 00 00 00 00 03 00 46 4F 4F 02 00 1C 17")), 1);
  EXPECT_EQ(sup.GetItem(1)->FNames, std::vector<std::u16string>{u"FOO"});
  sup.Parse(Bytes("01 00 01 3A"));
  EXPECT_EQ(sup.ParseExternalName(Bytes("00 00 00 00 00 00 03 00 46 4F 4F 02 00 1C 17")), 1);
  EXPECT_EQ(sup.ParseExternalName(Bytes("00 00 00 00 00 00 02 01 42 00 41 00 02 00 1C 17")), 1);
  // Too short for its name, or for its count: skipped.
  EXPECT_EQ(sup.ParseExternalName(Bytes("00 00 00")), xlsBadLinkRecord);
  EXPECT_EQ(sup.ParseExternalName(Bytes("00 00 00 00 00 00 09 00 46")), xlsBadLinkRecord);
  EXPECT_TRUE(sup.GetItem(2)->FIsAddinFunc);
  EXPECT_EQ(sup.GetItem(2)->FAddinFuncName, u"BA");
  EXPECT_EQ(sup.GetItem(2)->FNames, (std::vector<std::u16string>{u"FOO", u"BA"}));
  EXPECT_EQ(sup.GetItem(2)->FRecords.size(), 2u);
  sup.AppendSelfBook();
  EXPECT_EQ(sup.GetSelfIndex(), 3);
  EXPECT_TRUE(sup.IsSelfBook(3));
  // Cached values need a SUPBOOK before them.
  TXLSSupBook none;
  EXPECT_EQ(none.ParseCachedValues(0x0059, Bytes("01 00 00 00")), xlsBadLinkRecord);
  EXPECT_EQ(none.ParseExternalName(Bytes("00 00 00 00 00 00 01 00 46 02 00 1C 17")), xlsBadLinkRecord);
}

TEST(ExternRefsRead, EncodedFileNames) {
  struct Case {
    std::u16string url;
    std::u16string dir, file;
  };
  const Case cases[] = {
      {u"Book2.xls", u"", u"Book2.xls"},
      {u"\u0001Book2.xls", u"", u"Book2.xls"},
      {u"\u0001\u0001" u"C\u0003" u"dir\u0003" u"Book2.xls", u"C:\\dir\\", u"Book2.xls"},
      {u"\u0001\u0002" u"dir\u0003" u"Book2.xls", u"\\dir\\", u"Book2.xls"},
      {u"\u0001\u0004\u0004" u"up\u0003" u"b.xls", u"..\\..\\up\\", u"b.xls"},
      {u"\u0001\u0001@srv\u0003" u"share\u0003" u"b.xls", u"\\\\srv\\share\\", u"b.xls"},
      {u"\u0001\u0005\u0003" u"srv" u"b.xls", u"\\\\srv\\", u"b.xls"},
      {u"\u0001\u0005\u00FF" u"ab", u"\\\\ab\\", u""},  // a volume name longer than the text
      {u"\u0001\u0006" u"b.xls", u"", u"b.xls"},
      {u"\u0001\u0001", u"", u""},
  };
  for (const auto& c : cases) {
    TXLSSupBookItem item;
    item.FSelfDoc = false;
    item.FDocUrl = c.url;
    std::u16string dir, file;
    item.GetDocPath(dir, file);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(file, c.file);
  }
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
