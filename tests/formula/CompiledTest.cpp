#include <cmath>
#include <limits>

#include "FormulaFixture.h"

namespace tessel::test {
namespace {

TEST(FloatText, GeneralForm) {
  struct {
    double v;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {100, "100"},
      {1.0 / 3, "0.333333333333333"},
      {0.1 + 0.2, "0.3"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {0.000001, "1E-6"},
      {2.5e-7, "2.5E-7"},
      {123456789012345, "123456789012345"},
      {1e15, "1E15"},
      {1234567890123456, "1.23456789012346E15"},
      {999999999999999.9, "1E15"},
      {1e20, "1E20"},
      {-1e300, "-1E300"},
      {5e-324, "4.94065645841247E-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(XLSFloatToText(c.v)), c.text) << c.v;
  EXPECT_EQ(XLSFloatToText(1.5, u','), u"1,5");
  EXPECT_EQ(XLSFloatToText(std::numeric_limits<double>::quiet_NaN()), u"");
  EXPECT_EQ(XLSFloatToText(std::numeric_limits<double>::infinity()), u"");
}

TEST_F(FormulaTest, FormulaTextOfCompiledFormulas) {
  auto cf = f.GetCompiledFormula(u"sum (a1;1.5)", book.SheetID(1));
  ASSERT_TRUE(cf);
  for (int row : {0, 7, 65535}) EXPECT_EQ(f.GetUnCompiledFormula(*cf, row, 3, 10), u"=SUM(A1;1.5)");
  EXPECT_FALSE(f.GetCompiledFormula(u"SUM(", 10));

  struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"\"say \"\"hi\"\"\"&A1", "=\"say \"\"hi\"\"\"&A1"},
      {"1:3", "=1:3"},
      {"$1:$3", "=$1:$3"},
      {"A:C", "=A:C"},
      {"A1:IV65536", "=1:65536"},
      {"A1:IV3", "=1:3"},
      {"A1:B65536", "=A:B"},
      {"0.000001*2", "=1E-6*2"},
  };
  for (const auto& c : cases) {
    auto g = f.GetCompiledFormula(U16(c.text), 10);
    ASSERT_TRUE(g) << c.text;
    EXPECT_EQ(U8(f.GetUnCompiledFormula(*g, 0, 0, 10)), c.shown) << c.text;
  }
}

TEST_F(FormulaTest, TextOfReferencesThatCannotBeShown) {
  // A reference error keeps the rest of the text.
  const std::string one = DoubleHex(1.0);
  auto t = Read("0F 00 2A 00 00 00 00 1F " + one + " 03");
  EXPECT_EQ(TextOf(t.get()), "#REF!+1");
  // A reference whose sheets have no names (another workbook) leaves no text at all.
  auto n = Tree("1+Sheet2!A1");
  n->GetChild(2)->FRangeValue->FExternID = 999;
  EXPECT_EQ(TextOf(n.get()), "fail");
  TXLSCompiledFormula cf(std::move(n), nullptr);
  EXPECT_EQ(f.GetUnCompiledFormula(cf, 0, 0, 10), u"");
  // A reference moved off the sheet shows #REF!.
  auto off = Tree("A1+1")->CopyObject(-1, 0);
  EXPECT_EQ(TextOf(off.get()), "#REF!+1");
  // A name without text; a name through a sheet.
  book.FDefined[4] = {u"Tax", 0, 1};
  EXPECT_EQ(TextOf(Tree("Tax").get()), "Tax");
  EXPECT_EQ(TextOf(Tree("Sheet3!Tax").get()), "'Sheet3'!Tax");
  auto unnamed = Read("05 00 43 09 00 00 00");
  EXPECT_EQ(TextOf(unnamed.get()), "NAME!");
  // A union shows its comma; a memory function without its expression has no text.
  EXPECT_EQ(TextOf(Read("0B 00 24 00 00 00 C0 24 01 00 01 C0 10").get()), "A1,B2");
  EXPECT_EQ(TextOf(Read("03 00 29 00 00").get()), "fail");
}

// 2 x 2 constant {1, "hi"; TRUE, #DIV/0!} behind an array token.
const char* kArrayTokens = "08 00 40 00 00 00 00 00 00 00";
std::string ArrayBiff8() {
  return std::string("01 01 00 01 ") + DoubleHex(1.0) +
         " 02 02 00 01 68 00 69 00 04 01 00 00 00 00 00 00 00 10 07 00 00 00 00 00 00 00";
}
std::string ArrayBiff5() {
  return std::string("02 02 00 01 ") + DoubleHex(1.0) + " 02 02 68 69 04 01 00 00 00 00 00 00 00 10 07 00 00 00 00 00 00 00";
}

TEST_F(FormulaTest, ArrayConstantsKeepTheirValues) {
  const std::vector<uint8_t> rec = Bytes(std::string(kArrayTokens) + " " + ArrayBiff8());
  auto cf = f.GetTranslatedFormula(rec, 0, 0x0600);
  ASSERT_TRUE(cf);
  ASSERT_TRUE(cf->GetIsExternalData());
  ASSERT_EQ(cf->FExtData->GetCount(), 1);
  const TXLSFormulatArray& a = *cf->FExtData->GetItem(1);
  EXPECT_EQ(a.FRowsCount, 2);
  EXPECT_EQ(a.FColsCount, 2);
  const int types[2][2] = {{1, 2}, {4, 16}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 2; ++c) EXPECT_EQ(a.GetItem(r, c)->FValueType, types[r - 1][c - 1]);
  EXPECT_EQ(a.GetItem(1, 2)->FValue.AsString(), u"hi");
  EXPECT_EQ(a.GetItem(2, 2)->FValue.AsInteger(), 7);
  EXPECT_EQ(a.GetItem(3, 1), nullptr);
  EXPECT_EQ(a.GetDataSize(2), 3 + 9 + 8 + 9 + 9);
  // Its text is empty; its bytes are written back as read, also from a copy.
  EXPECT_EQ(f.GetUnCompiledFormula(*cf, 0, 0, 10), u"");
  TXLSBlob b;
  ASSERT_EQ(f.GetStoreData(*cf, b, 0, 0, 10), 1);
  EXPECT_EQ(Hex(b), Hex(rec));
  auto copy = cf->GetCopy(3, 3);
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 2; ++c)
      EXPECT_EQ(copy->FExtData->GetItem(1)->GetItem(r, c)->FValueType, types[r - 1][c - 1]);
  ASSERT_EQ(f.GetStoreData(*copy, b, 0, 0, 10), 1);
  EXPECT_EQ(Hex(b), Hex(rec));
  // BIFF5 form of the same constant, and read back from it.
  f.SetFileFormat(1);
  ASSERT_EQ(f.GetStoreData(*cf, b, 0, 0, 10), 1);
  EXPECT_EQ(Hex(b), std::string(kArrayTokens) + " " + ArrayBiff5());
  f.SetFileFormat(2);
  const std::vector<uint8_t> rec5 = Bytes(std::string(kArrayTokens) + " " + ArrayBiff5());
  auto cf5 = f.GetTranslatedFormula(rec5, 0, 0x0500);
  ASSERT_TRUE(cf5);
  ASSERT_EQ(f.GetStoreData(*cf5, b, 0, 0, 10), 1);
  EXPECT_EQ(Hex(b), Hex(rec));
}

TEST_F(FormulaTest, ArrayConstantsMustMatchTheirTokens) {
  // Two array tokens and only one constant behind them.
  const std::vector<uint8_t> two =
      Bytes("11 00 40 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 03 " + ArrayBiff8());
  EXPECT_FALSE(f.GetTranslatedFormula(two, 0, 0x0600));
  // A constant cut short, one of an unknown value type, one whose counts exceed its bytes.
  for (const std::string& tail : {ArrayBiff8().substr(0, 40), std::string("00 00 00 03 00 00 00 00 00 00 00 00"),
                                  std::string("FF FF FF 01 00 00 00 00 00 00 00 00")}) {
    const std::vector<uint8_t> rec = Bytes(std::string(kArrayTokens) + " " + tail);
    EXPECT_FALSE(f.GetTranslatedFormula(rec, 0, 0x0600)) << tail;
  }
  // Bytes behind a formula without array tokens are not constants.
  const std::vector<uint8_t> plain = Bytes("03 00 1E 01 00 AA BB CC");
  auto cf = f.GetTranslatedFormula(plain, 0, 0x0600);
  ASSERT_TRUE(cf);
  EXPECT_FALSE(cf->GetIsExternalData());
  // The explicit-size form (names, rules) reads the constants behind its tokens and no further.
  const std::vector<uint8_t> name = Bytes("AA " + std::string(kArrayTokens).substr(6) + " " + ArrayBiff8() + " 41 42");
  auto nf = f.GetTranslatedFormula(name, 1, 8, 0x0600);
  ASSERT_TRUE(nf);
  ASSERT_TRUE(nf->GetIsExternalData());
  EXPECT_EQ(nf->FExtData->GetItem(1)->FItems.size(), 4u);
  // A tree with an array token but no constants is not written.
  auto bare = std::make_unique<TXLSSyntaxItem>(xlsItemArray);
  TXLSCompiledFormula orphan(std::move(bare), nullptr);
  TXLSBlob b;
  EXPECT_EQ(f.GetStoreData(orphan, b, 0, 0, 10), -1);
  EXPECT_EQ(b.GetDataSize(), 0u);
}

TEST_F(FormulaTest, ArrayFormulas) {
  // Rooted at C3 (row 2, column 2), covering C3:D4.
  auto root = f.GetCompiledFormula(u"A1*2", 10);
  ASSERT_TRUE(root);
  root->SetArrayFormula(std::make_unique<TXLSArrayFormula>(2, 2, 2, 2, 3, 3, root.get()));
  std::vector<std::unique_ptr<TXLSCompiledFormula>> members;
  for (int i = 0; i < 3; ++i)
    members.push_back(std::make_unique<TXLSCompiledFormula>(std::make_unique<TXLSArrayFormula>(2, 2, root.get())));
  TXLSBlob b;
  ASSERT_EQ(f.GetStoreData(*root, b, 2, 2, 10), 1);
  EXPECT_EQ(Hex(b), "05 00 01 02 00 02 00");
  for (auto& m : members) {
    EXPECT_TRUE(m->GetIsArrayFormula());
    ASSERT_EQ(f.GetStoreData(*m, b, 3, 3, 10), 1);
    EXPECT_EQ(Hex(b), "05 00 01 02 00 02 00");
    EXPECT_EQ(f.GetUnCompiledFormula(*m, 3, 3, 10), u"{=A1*2}");
  }
  EXPECT_EQ(f.GetUnCompiledFormula(*root, 2, 2, 10), u"{=A1*2}");
  // The ARRAY record body: extent, option 2, 4 zero bytes, the root's tokens.
  ASSERT_EQ(f.GetArrayFormulaData(*root, 10, b), 1);
  EXPECT_EQ(Hex(b), "02 00 03 00 02 03 02 00 00 00 00 00 0F 00 44 00 00 00 C0 1F " + DoubleHex(2.0) + " 05");
  // A member has no extent to write.
  EXPECT_EQ(f.GetArrayFormulaData(*members[0], 10, b), -1);
  EXPECT_EQ(f.GetArrayFormulaData(*f.GetCompiledFormula(u"1", 10), 10, b), -1);
}

TEST_F(FormulaTest, CompiledFormulaCopies) {
  auto cf = f.GetCompiledFormula(u"A1+$B$1", 10);
  cf->SetValue(Variant(3.0));
  cf->FChangeID = 5;
  auto moved = cf->GetCopy(1, 1);
  EXPECT_EQ(f.GetUnCompiledFormula(*moved, 1, 1, 10), u"=B2+$B$1");
  EXPECT_TRUE(moved->FValue.IsNull());
  EXPECT_EQ(moved->FChangeID, 0u);
  EXPECT_FALSE(moved->GetIsArrayFormula());
  // Whole rows and whole columns stay whole when copied across them.
  auto rows = f.GetCompiledFormula(u"SUM(3:5;A:B)", 10);
  EXPECT_EQ(f.GetUnCompiledFormula(*rows->GetCopy(2, 3), 0, 0, 10), u"=SUM(5:7;D:E)");
  auto same = cf->GetCopy();
  EXPECT_EQ(f.GetUnCompiledFormula(*same, 0, 0, 10), u"=A1+$B$1");
  EXPECT_NE(same->GetTree(), cf->GetTree());
}

TEST(CalcRangeList, OneRangePerSheet) {
  TXLSCalcRangeList l(1, 2, 3, 4, 3, 1);
  ASSERT_EQ(l.GetCount(), 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(l.GetItem(i)->FSheetIndex, i);
    EXPECT_EQ(l.GetItem(i)->FRow1, 1);
    EXPECT_EQ(l.GetItem(i)->FCol2, 4);
  }
  EXPECT_EQ(l.GetItem(0), nullptr);
  EXPECT_EQ(l.GetItem(4), nullptr);
  EXPECT_EQ(l.Add(5, 5, 1, 1, 2), 4);
  EXPECT_EQ(l.GetItem(4)->FRow1, 5);  // stored without reordering
}

TEST(OwnSheetRefs, NumberingForSave) {
  TTestBook book({u"A", u"B", u"C"});
  EXPECT_EQ(book.GetExternID(u"C", u"A"), 1);
  EXPECT_EQ(book.GetExternID(u"B", u""), 2);
  EXPECT_EQ(book.GetExternID(u"A", u"C"), 1);
  EXPECT_EQ(book.GetExternID(u"Z", u"Z"), -1);
  EXPECT_EQ(book.GetExternID(9, 9), -1);
  EXPECT_EQ(book.GetExternIndex(1), 0);  // not numbered yet
  EXPECT_EQ(book.GetExternIndex(7), -1);
  book.CreateReferredList();
  EXPECT_EQ(book.GetReferredCount(), 2);
  const int32_t x1 = book.GetExternIndex(1), x2 = book.GetExternIndex(2);
  EXPECT_TRUE((x1 == 1 && x2 == 2) || (x1 == 2 && x2 == 1));
  int32_t sb, s1, s2;
  ASSERT_EQ(book.GetReferredIndexes(x1, sb, s1, s2), 1);
  EXPECT_EQ(s1, 1);
  EXPECT_EQ(s2, 3);
  std::u16string names;
  ASSERT_EQ(book.GetSheetNames(1, names), 1);
  EXPECT_EQ(names, u"'A':'C'");
  ASSERT_EQ(book.GetSheetNames(2, names), 1);
  EXPECT_EQ(names, u"'B'");
  EXPECT_EQ(book.GetSheetNames(3, names), -1);
  EXPECT_EQ(book.GetExcel5BookExternID(), 4);
}

}  // namespace
}  // namespace tessel::test
