#include "FormulaFixture.h"

namespace tessel::test {
namespace {

TEST(Lexer, TokenKinds) {
  struct {
    const char16_t* text;
    std::vector<std::pair<int, std::u16string>> tokens;
  } cases[] = {
      {u"SUM (A1:B2)", {{1, u"SUM"}, {4, u"("}, {11, u"A1:B2"}, {5, u")"}}},
      {u"'My Sheet'!A1", {{21, u"My Sheet!A1"}}},
      {u"'It''s'!B2", {{21, u"It's!B2"}}},
      {u"Sheet1:Sheet3!A1", {{11, u"Sheet1:Sheet3!A1"}}},
      {u"\"a\"\"b\"&1.5", {{3, u"a\"b"}, {12, u"&"}, {2, u"1.5"}}},
      {u"1<=2<>3>=4<5>6=7", {{2, u"1"}, {18, u"<="}, {2, u"2"}, {14, u"<>"}, {2, u"3"}, {17, u">="}, {2, u"4"},
                             {16, u"<"}, {2, u"5"}, {15, u">"}, {2, u"6"}, {13, u"="}, {2, u"7"}}},
      {u"3:$5", {{11, u"3:$5"}}},
      {u"$A$1%^-*/;+", {{11, u"$A$1"}, {20, u"%"}, {19, u"^"}, {8, u"-"}, {9, u"*"}, {10, u"/"}, {6, u";"}, {7, u"+"}}},
      // Tokens that run to the end of the text, and words broken by quotes.
      {u"x_1", {{1, u"x_1"}}},
      {u"12.5", {{2, u"12.5"}}},
      {u"\"\"\"\"", {{3, u"\""}}},
      {u"\"\"", {{3, u""}}},
      {u"ab'c d'!A1", {{21, u"abc d!A1"}}},
      {u"'a''b'!A1:B2 ", {{21, u"a'b!A1:B2"}}},
      {u"Sheet1!A1", {{21, u"Sheet1!A1"}}},
      {u"1:3+A", {{11, u"1:3"}, {7, u"+"}, {1, u"A"}}},
      // Texts without their quotes between texts taken as written.
      {u"'a'!A1+\"b\"\"c\"&ab'c'!B2<>\"\"\"\"", {{21, u"a!A1"}, {7, u"+"}, {3, u"b\"c"}, {12, u"&"},
                                                {21, u"abc!B2"}, {14, u"<>"}, {3, u"\""}}},
      {u"SUM('x''y'!A1;\"q\")>=$B$2", {{1, u"SUM"}, {4, u"("}, {21, u"x'y!A1"}, {6, u";"}, {3, u"q"}, {5, u")"},
                                        {17, u">="}, {11, u"$B$2"}}},
  };
  // Each text on a lexer of its own and on one lexer that read all before.
  TXLSLexer shared;
  for (const auto& c : cases)
    for (bool reuse : {false, true}) {
      TXLSLexer fresh;
      TXLSLexer& lex = reuse ? shared : fresh;
      lex.SetSource(c.text);
      ASSERT_EQ(lex.Analyse(), 1) << U8(c.text);
      TXLSTokens& t = lex.GetTokens();
      ASSERT_EQ(t.GetCount(), static_cast<int>(c.tokens.size())) << U8(c.text);
      for (const auto& [kind, value] : c.tokens) {
        EXPECT_EQ(t.GetTokenType(), kind) << U8(c.text);
        EXPECT_EQ(t.GetTokenValue(), value) << U8(c.text);
        t.Next();
      }
      EXPECT_TRUE(t.GetEOF());
    }
}

TEST(Lexer, Failures) {
  for (const char16_t* text : {u"A1 : B2", u"1,5", u"\"open", u"'open!A1", u"{1}", u"#REF!", u"\tA1", u"\u00e9"}) {
    TXLSLexer lex;
    lex.SetSource(text);
    // ":" alone, a comma, an open string or quoted name, braces, errors, tabs, non-ASCII letters.
    EXPECT_EQ(lex.Analyse(), -1) << U8(text);
  }
}

TEST_F(FormulaTest, TreeShapes) {
  struct {
    const char* text;
    const char* tree;
  } cases[] = {
      {"1.5*2", "1002(N1.5,N2)"},
      {"-2^2", "1013(1000(N2),N2)"},
      {"2^3^2", "1013(1013(N2,N3),N2)"},
      {"1<2<3", "1010(N1,1010(N2,N3))"},
      {"1+2&3", "1006(1004(N1,N2),N3)"},
      {"1+2*3", "1004(N1,1002(N2,N3))"},
      {"(1+2)*3", "1002(5(1004(N1,N2)),N3)"},
      {"5%%", "1014(1014(N5))"},
      {"-5%", "1014(1000(N5))"},
      {"+A1", "1001(R1[0,0:0,0])"},
      {"SUM (A1:B2)", "F4(R3[0,0:1,1])"},
      {"sum(1;2)", "F4(N1,N2)"},
      {"ABS()", "F24()"},
      {"TRUE()", "F34()"},
      {"true", "B1"},
      {"FALSE", "B0"},
      {"\"x\"\"y\"", "S\"x\"y\""},
      {"IV65536", "R1[65535,255:65535,255]"},
      {"$A$1:B2", "R3[$0,$0:1,1]"},
      {"3:$5", "R3[2,$0:$4,$255]"},
      {"A:C", "R3[$0,0:$65535,2]"},
      {"$A:$C", "R3[$0,$0:$65535,$2]"},
      {"A$1", "R1[$0,0:$0,0]"},
      {".5", "N0.5"},
      {"1.", "N1"},
      {"IF(A1>0;1;2)", "F1(1009(R1[0,0:0,0],N0),N1,N2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.text), c.tree) << c.text;
  // The function keeps its name as written, a Boolean its word; a reference keeps no text.
  EXPECT_EQ(Tree("sum(1;2)")->FValue, u"sum");
  EXPECT_EQ(Tree("true")->FValue, u"true");
  EXPECT_EQ(Tree("FALSE")->FValue, u"FALSE");
  EXPECT_EQ(Tree("\"a\"\"b\"")->FValue, u"a\"b");
  EXPECT_TRUE(Tree("$a$1")->FValue.empty());
  EXPECT_TRUE(Tree("'My Sheet'!A1")->FValue.empty());
}

// One compiler keeps its lexer's buffers from text to text: a text after a
// longer one, a failing one or a very long one compiles as it does alone.
TEST_F(FormulaTest, TextsInSequenceCompileAsAlone) {
  std::string longSum = "1";
  while (longSum.size() < 5000) longSum += "+'My Sheet'!A1";
  const std::string texts[] = {"SUM('It''s'!A1:B2;\"a\"\"b\")&\"c\"", "A1", "\"open", "1+", "'My Sheet'!B2*2",
                               longSum, "true", "Sheet3:Sheet2!C1", "IF(A1>0;1;2)", "x"};
  for (const std::string& text : texts) {
    int seqRes = 0, aloneRes = 0;
    const std::string seq = Show(Tree(text, &seqRes).get());
    TXLSFormula alone(&book);
    const std::string single = Show(alone.GetCompiled(U16(text), book.SheetID(1), &aloneRes).get());
    EXPECT_EQ(seq, single) << text.substr(0, 40);
    EXPECT_EQ(seqRes, aloneRes) << text.substr(0, 40);
  }
}

TEST_F(FormulaTest, SheetQualifiedReferences) {
  auto t = Tree("'My Sheet'!A1");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->FRangeValue->FRangeType, xlsRangeCell3D);
  int32_t sb, s1, s2;
  ASSERT_EQ(book.GetSheetIDs(t->FRangeValue->FExternID, sb, s1, s2), 1);
  EXPECT_EQ(s1, book.SheetID(4));
  EXPECT_EQ(s2, book.SheetID(4));

  t = Tree("'It''s'!B2");
  ASSERT_TRUE(t);
  ASSERT_EQ(book.GetSheetIDs(t->FRangeValue->FExternID, sb, s1, s2), 1);
  EXPECT_EQ(s1, book.SheetID(5));

  // A range of sheets is filed smaller sheet ID first; the same range gives the same extern ID.
  t = Tree("Sheet3:Sheet2!A1:B2");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->FRangeValue->FRangeType, xlsRangeArea3D);
  const int32_t id = t->FRangeValue->FExternID;
  ASSERT_EQ(book.GetSheetIDs(id, sb, s1, s2), 1);
  EXPECT_EQ(s1, book.SheetID(2));
  EXPECT_EQ(s2, book.SheetID(3));
  EXPECT_EQ(Tree("Sheet2:Sheet3!C1")->FRangeValue->FExternID, id);
  // After the sheets swap places the indexes still come in order.
  book.SwapSheets(2, 3);
  int32_t i1, i2;
  ASSERT_EQ(book.GetSheetIndexes(id, sb, i1, i2), 1);
  EXPECT_EQ(i1, 2);
  EXPECT_EQ(i2, 3);
}

// References as the compiler reads them: cells and areas at the sheet's
// edges, whole rows and columns, qualified by one sheet or a range of sheets
// (quoted or not); texts that are no reference fall back to names or fail.
TEST_F(FormulaTest, QualifiedReferencesAndEdges) {
  book.FDefined[9] = {u"IW1", 0, 3};
  struct {
    const char* text;
    const char* tree;  // Show without the extern ID
    int first, last;   // sheets of the qualifier (positions), 0 none
  } cases[] = {
      {"A1", "R1[0,0:0,0]", 0, 0},
      {"$IV$65536", "R1[$65535,$255:$65535,$255]", 0, 0},
      {"a1:iv65536", "R3[0,0:65535,255]", 0, 0},
      {"Sheet2!B3", "R2[2,1:2,1]", 2, 2},
      {"Sheet2!$b$3", "R2[$2,$1:$2,$1]", 2, 2},
      {"Sheet3:Sheet2!A1:B2", "R4[0,0:1,1]", 2, 3},
      {"Sheet2:Sheet2!C4", "R2[3,2:3,2]", 2, 2},
      {"'My Sheet'!$IV$65536", "R2[$65535,$255:$65535,$255]", 4, 4},
      {"'It''s'!A1:A65536", "R4[0,0:65535,0]", 5, 5},
      {"Sheet2!A:A", "R4[$0,0:$65535,0]", 2, 2},
      {"Sheet2!$A:IV", "R4[$0,$0:$65535,255]", 2, 2},
      {"Sheet2!1:$3", "R4[0,$0:$2,$255]", 2, 2},
      {"Sheet2!65536:65536", "R4[65535,$0:65535,$255]", 2, 2},
      // Not a cell after the qualifier: a name through that sheet, else nothing.
      {"Sheet2!IW1", "Name9", 2, 2},
      {"IW1", "Name9", 0, 0},
      {"Sheet2!A1:3", "none", 0, 0},
      {"Sheet2!A65537", "none", 0, 0},
      {"Sheet2!A0", "none", 0, 0},
      {"Sheet2!TRUE", "none", 0, 0},
      {"Sheet9!A1", "none", 0, 0},
      {"Sheet9:Sheet2!A1", "none", 0, 0},
      {"Sheet2:Sheet9!A1", "none", 0, 0},
      {"Sheet2!A1:B2:C3", "none", 0, 0},
  };
  for (const auto& c : cases) {
    auto t = Tree(c.text);
    std::string shown = Show(t.get());
    const size_t x = shown.find('x');
    if (x != std::string::npos) shown.erase(x);
    EXPECT_EQ(shown, c.tree) << c.text;
    if (!t) continue;
    const int32_t id = t->FRangeValue ? t->FRangeValue->FExternID : 0;
    if (c.first == 0) {
      EXPECT_EQ(id, 0) << c.text;
      continue;
    }
    int32_t sb = 0, s1 = 0, s2 = 0;
    ASSERT_EQ(book.GetSheetIDs(id, sb, s1, s2), 1) << c.text;
    EXPECT_EQ(s1, book.SheetID(c.first)) << c.text;
    EXPECT_EQ(s2, book.SheetID(c.last)) << c.text;
  }
  // The same sheets give the same extern ID, through a cell or an area.
  EXPECT_EQ(Tree("Sheet2!A1")->FRangeValue->FExternID, Tree("Sheet2!B2:C3")->FRangeValue->FExternID);
  // Qualifiers that come back and change within one text each keep their own sheets.
  auto t = Tree("SUM(Sheet2!A1;Sheet2!B1;Sheet3!A1;Sheet2!C1;Sheet2:Sheet3!D1;Sheet2!E1;Sheet2:Sheet3!F1:F2)");
  ASSERT_TRUE(t);
  const std::pair<int, int> sheets[] = {{2, 2}, {2, 2}, {3, 3}, {2, 2}, {2, 3}, {2, 2}, {2, 3}};
  ASSERT_EQ(t->GetChildCount(), 7);
  for (int i = 1; i <= 7; ++i) {
    int32_t sb = 0, s1 = 0, s2 = 0;
    ASSERT_EQ(book.GetSheetIDs(t->GetChild(i)->FRangeValue->FExternID, sb, s1, s2), 1) << i;
    EXPECT_EQ(s1, book.SheetID(sheets[i - 1].first)) << i;
    EXPECT_EQ(s2, book.SheetID(sheets[i - 1].second)) << i;
  }
}

TEST_F(FormulaTest, TextThatDoesNotCompile) {
  for (const char* text :
       {"", "A1 : B2", "1,5", "1E3", "ERROR.TYPE(A1)", "SUM(1;;2)", "SUM(1;2", "SUM(;1)", "(1", "1+", "1..2", ".",
        "IW1", "A65537", "A0", "ABC1", "A$", "$", "NOSUCH(1)", "Sheet9!A1", "Nowhere", "1 2", "A1B", "3:C",
        "Sheet1!Sheet2!A1", "()"}) {
    int res = 0;
    EXPECT_FALSE(Tree(text, &res)) << text;
    EXPECT_EQ(res, -1) << text;
  }
}

TEST_F(FormulaTest, DefinedNames) {
  book.FDefined[7] = {u"Total", 0, 1};
  book.FDefined[8] = {u"Local", book.SheetID(2), 2};
  EXPECT_EQ(Parsed("Total*2"), "1002(Name7,N2)");
  // Seen from sheet 1, Local is not visible; through its sheet it is.
  EXPECT_FALSE(Tree("Local"));
  const std::string q = Parsed("Sheet2!Local");
  EXPECT_EQ(q.substr(0, 6), "Name8x") << q;
  // A qualified word first tries the name from the current sheet and keeps the qualifier.
  EXPECT_EQ(Parsed("Sheet3!Total").substr(0, 6), "Name7x");
  // A word that could be a cell elsewhere (IW1) is a name when one exists.
  book.FDefined[9] = {u"IW1", 0, 3};
  EXPECT_EQ(Parsed("IW1"), "Name9");
}

TEST_F(FormulaTest, NestingDepthIsBounded) {
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "1";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  auto chain = [](int n, const std::string& op) {
    std::string s = "1";
    for (int i = 0; i < n; ++i) s += op + "1";
    return s;
  };
  struct {
    std::string text;
    bool ok;
  } cases[] = {
      {nested(200, "(", ")"), true},
      {nested(200, "ABS(", ")"), true},
      {nested(xlsMaxFormulaDepth - 1, "(", ")"), true},
      {nested(xlsMaxFormulaDepth - 1, "-", ""), true},
      {nested(xlsMaxFormulaDepth + 1, "(", ")"), false},
      {nested(5000, "(", ")"), false},
      {nested(100000, "(", ")"), false},
      {nested(5000, "SUM(", ")"), false},
      {nested(100000, "-", ""), false},
      {chain(500, "+"), true},
      // Chains reach the limit by their length alone: 1+1... of 1000 and 1001 levels.
      {chain(xlsMaxFormulaDepth - 1, "+"), true},
      {chain(xlsMaxFormulaDepth, "+"), false},
      {nested(xlsMaxFormulaDepth - 1, "", "%"), true},
      {nested(xlsMaxFormulaDepth, "", "%"), false},
      {chain(5000, "+"), false},
      {chain(5000, "^"), false},
      {chain(5000, "<"), false},
      {nested(5000, "", "%"), false},
  };
  for (const auto& c : cases) {
    int res = 0;
    auto t = Tree(c.text, &res);
    EXPECT_EQ(t != nullptr, c.ok) << c.text.substr(0, 20) << " length " << c.text.size();
    if (!c.ok) {
      EXPECT_EQ(res, xlsFormulaTooDeep) << c.text.substr(0, 20);
    }
  }
}

TEST(RangeCopy, ShiftsRelativeParts) {
  TXLSRangeItem r;
  // A1:$B$3
  r.FRangeType = xlsRangeArea;
  r.FLastRow = 2;
  r.FLastCol = 1;
  r.FLastRowRel = r.FLastColRel = true;
  auto c = r.CopyObject(2, 0);
  EXPECT_EQ(c->FFirstRow, 2);
  EXPECT_EQ(c->FLastRow, 2);
  EXPECT_EQ(c->FLastCol, 1);
  EXPECT_TRUE(c->FLastRowRel);

  // A3:A4 by -5: rows -3 and -2, nothing swapped.
  TXLSRangeItem a;
  a.FRangeType = xlsRangeArea;
  a.FFirstRow = 2;
  a.FLastRow = 3;
  c = a.CopyObject(-5, 0);
  EXPECT_EQ(c->FFirstRow, -3);
  EXPECT_EQ(c->FLastRow, -2);

  // A5:$A$3 moved down 5: A10 passes $A$3, so the corners and their flags swap.
  TXLSRangeItem s;
  s.FRangeType = xlsRangeArea;
  s.FFirstRow = 4;
  s.FLastRow = 2;
  s.FLastRowRel = true;
  c = s.CopyObject(5, 0);
  EXPECT_EQ(c->FFirstRow, 2);
  EXPECT_TRUE(c->FFirstRowRel);
  EXPECT_EQ(c->FLastRow, 9);
  EXPECT_FALSE(c->FLastRowRel);

  // A relative (shared-formula) reference keeps its offsets.
  TXLSRangeItem rel;
  rel.FRangeType = xlsRangeCell;
  rel.FRelative = true;
  rel.FFirstRow = rel.FLastRow = -1;
  c = rel.CopyObject(3, 3);
  EXPECT_EQ(c->FFirstRow, -1);
  EXPECT_TRUE(c->FRelative);
}

TEST_F(FormulaTest, TreeCopyIsDeep) {
  auto t = Tree("SUM(A1;$B$2)*-C3");
  auto c = t->CopyObject(1, 1);
  EXPECT_EQ(Show(c.get()), "1002(F4(R1[1,1:1,1],R1[$1,$1:$1,$1]),1000(R1[3,3:3,3]))");
  EXPECT_EQ(c->FParent, nullptr);
  EXPECT_EQ(c->GetChild(1)->FParent, c.get());
  EXPECT_EQ(c->GetChild(1)->FValue, u"SUM");
  EXPECT_EQ(Show(t.get()), "1002(F4(R1[0,0:0,0],R1[$1,$1:$1,$1]),1000(R1[2,2:2,2]))");
}

TEST(TryStrToFloat, HostNumbers) {
  struct {
    const char16_t* s;
    bool ok;
    double v;
  } cases[] = {
      {u"1.5", true, 1.5},  {u" -2 ", true, -2},  {u"1e3", true, 1000}, {u"+.5", true, 0.5},
      {u"5.", true, 5},     {u"1E-400", true, 0}, {u"", false, 0},     {u"abc", false, 0},
      {u"1,5", false, 0},   {u"inf", false, 0},   {u"nan", false, 0},  {u"1e", false, 0},
      {u"--1", false, 0},   {u"1e999", false, 0}, {u".", false, 0},    {u"0x10", false, 0},
      // Plain digits around the length where the short path ends.
      {u"0", true, 0},      {u"007", true, 7},    {u"1a", false, 0},    {u"1 ", true, 1},
      {u"999999999999999", true, 999999999999999.0},
      {u"9999999999999999", true, 9999999999999999.0},
      {u"12345678901234567890", true, 12345678901234567890.0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(XLSTryStrToFloat(c.s, v), c.ok) << U8(c.s);
    if (c.ok) {
      EXPECT_EQ(v, c.v) << U8(c.s);
    }
  }
}

// The kind of a reference text: qualified when it has a `!`, an area when a
// `:` stands in its reference part.
TEST(Syntax, RangeTypeOfReferenceText) {
  struct {
    const char16_t* text;
    int32_t type;
  } cases[] = {
      {u"A1", xlsRangeCell},          {u"A1:B2", xlsRangeArea},         {u"Data!A1", xlsRangeCell3D},
      {u"Data!A1:B2", xlsRangeArea3D}, {u"S1:S3!A1", xlsRangeCell3D},  {u"S1:S3!A1:B2", xlsRangeArea3D},
      {u"a!b!c:d", xlsRangeArea3D},   {u"a:b!c!d", xlsRangeCell3D},     {u"!", xlsRangeCell3D},
      {u":", xlsRangeArea},           {u"", xlsRangeCell},
  };
  for (const auto& c : cases) EXPECT_EQ(TXLSSyntax::GetRangeType(c.text), c.type) << U8(c.text);
}

}  // namespace
}  // namespace tessel::test
