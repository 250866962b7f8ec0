#include "CalcTestFixture.h"

#include <limits>

namespace tessel::test {
namespace {

TEST_F(CalcTest, OperatorsAndPrecedence) {
  Set("H1", Variant(1E308));
  Set("H2", Variant(1E-300));
  const TEvalCase cases[] = {
      {"1+2*3", "D:7"},
      {"(1+2)*3", "D:9"},
      {"2^3^2", "D:64"},  // left to right
      {"-2^2", "D:4"},    // the sign binds first
      {"2*-3", "D:-6"},
      {"10/4", "D:2.5"},
      {"7-2-1", "D:4"},
      {"2^0.5*2^0.5", "D:2"},
      {"2^-1", "D:0.5"},
      {"(-8)^(1/3)", "code 36"},  // a real power of a negative base is no number
      {"(-2)^3", "D:-8"},
      {"0^0", "D:1"},
      {"5%", "D:0.05"},
      {"-5%", "D:-0.05"},
      {"50%*4", "D:2"},
      {"-(-3)", "D:3"},
      {"+\"a\"", "S:a"},     // unary plus keeps the value
      {"+A1", "I:0"},         // ... and turns an empty cell into 0
      {"-A1", "I:0"},
      {"TRUE*TRUE", "I:1"},   // Booleans are the integers 1 and 0
      {"TRUE+TRUE", "D:2"},   // the root sum is a double
      {"(TRUE+TRUE)*1", "D:2"},
      {"(TRUE+TRUE)", "I:2"}, // below the root the Variant sum keeps integers
      {"-TRUE", "I:-1"},
      {"\"3\"*\"4\"", "D:12"},
      {"\" 2 \"+1", "D:3"},
      {"\"1e3\"/10", "D:100"},
      {"H1*10", "code 36"},
      {"H1+H1", "code 36"},
      {"(H1+H1)*0", "code 36"},
      {"H1/H2", "code 36"},
      {"-H1-H1", "code 36"},
      {"H1^2", "code 36"},
      {"H2*H2", "I:0"},  // underflow is 0, shown as the integer 0
      {"-0*1", "I:0"},
  };
  ExpectAll(cases);
}

TEST_F(CalcTest, RootSumDropsTheRoundingResidue) {
  EXPECT_EQ(Eval("0.1+0.2-0.3"), "I:0");
  // Below the root the residue stays.
  auto f = Compile("(0.1+0.2-0.3)*1");
  Variant v;
  ASSERT_EQ(calc.GetValue(1, *f, 0, 0, v, 0), 1);
  EXPECT_EQ(v.Type(), VarType::Double);
  EXPECT_NEAR(v.AsDouble(), 5.55e-17, 1e-18);
  // A difference that is not a residue stays.
  EXPECT_EQ(Eval("1.0000001-1"), "D:1.00000000058387e-07");
  EXPECT_EQ(Eval("0.5-0.25"), "D:0.25");
  Set("H1", Variant(1E20));
  EXPECT_EQ(Eval("H1+1-H1"), "I:0");
}

TEST_F(CalcTest, DivisionByZeroAndWrongValues) {
  Set("B1", Variant(0.0));
  Set("B2", Variant(u"0"));
  Set("B3", Variant(u"abc"));
  Set("B4", Variant(u""));
  const TEvalCase cases[] = {
      {"1/0", "code 7"},
      {"1/\"0\"", "code 7"},    // the text converts to the number 0
      {"1/B1", "code 7"},
      {"1/B2", "code 7"},
      {"0/0", "code 7"},
      {"1/(1-1)", "code 7"},
      {"1/FALSE", "code 7"},
      {"1/Z99", "code 7"},      // an empty cell is 0
      {"0^-1", "code 7"},
      {"\"a\"+1", "code 15"},
      {"B3*2", "code 15"},
      {"-B3", "code 15"},
      {"B3%", "code 15"},
      {"\"\"*1", "N"},          // an empty text is Null, and Null propagates
      {"B4*1", "N"},
      {"B4+1", "N"},
      {"1/B4", "N"},
      {"(1/0)+\"a\"", "code 7"},  // the first failure wins
      {"\"a\"+(1/0)", "code 15"},
      {"1/0&\"x\"", "code 7"},
      {"1/0=1", "code 7"},
  };
  ExpectAll(cases);
}

TEST_F(CalcTest, Concatenation) {
  Set("B1", Variant::Date(45000.5));
  Set("B2", Variant(true));
  Set("B3", Variant(1E20));
  const TEvalCase cases[] = {
      {"1/3&\"\"", "S:0.333333333333333"},
      {"(0.1+0.2)&\"\"", "S:0.3"},
      {"1&2", "S:12"},
      {"\"a\"&\"b\"&\"c\"", "S:abc"},
      {"TRUE&1", "S:TRUE1"},
      {"A1&\"x\"", "S:x"},
      {"B1&\"\"", "S:45000.5"},  // a date as its serial number
      {"B2&FALSE", "S:TRUEFALSE"},
      {"B3&\"\"", "S:1E20"},
      {"0.000001&\"\"", "S:1E-6"},
      {"123456789012345678&\"\"", "S:1.23456789012346E17"},
      {"-1.5&\"\"", "S:-1.5"},
  };
  ExpectAll(cases);
}

TEST_F(CalcTest, ComparisonsOfMixedKinds) {
  Set("B1", Variant(2.0));
  Set("B2", Variant(u"abc"));
  Set("B3", Variant(true));
  Set("B4", Variant::Date(2.0));
  const TEvalCase cases[] = {
      {"\"abc\"<\"ABD\"", "B:1"},  // texts compare upper-cased
      {"\"abc\"=\"ABC\"", "B:1"},
      {"\"b\">\"ABC\"", "B:1"},
      {"\"\"<\"a\"", "B:1"},
      {"TRUE>1", "B:1"},           // Booleans sort above numbers
      {"TRUE>\"z\"", "B:1"},       // ... and above texts
      {"FALSE<TRUE", "B:1"},
      {"TRUE=TRUE", "B:1"},
      {"\"1\">2", "B:1"},          // text sorts above numbers
      {"\"1\"=1", "B:0"},
      {"1<2", "B:1"},
      {"2<=2", "B:1"},
      {"3>=2.5", "B:1"},
      {"1<>1", "B:0"},
      {"B1=2", "B:1"},
      {"B4=B1", "B:1"},            // a date compares as its number
      {"B2=\"ABC\"", "B:1"},
      {"B3=TRUE", "B:1"},
      {"Z1=Z2", "B:1"},            // empty equals empty
      {"Z1<0", "B:1"},             // empty is lower than any value
      {"Z1<-123456789", "B:1"},
      {"Z1<\"\"", "B:1"},
      {"Z1<FALSE", "B:1"},
      {"Z1=0", "B:0"},
      {"0>Z1", "B:1"},
      {"(1<2)+1", "D:2"},          // a comparison gives a Boolean for arithmetic
      {"(1<2)&\"\"", "S:TRUE"},
  };
  ExpectAll(cases);
}

TEST(CalcCompare, CompareVariantsOrdersKinds) {
  // null < numbers (and dates) < texts < Booleans; other kinds below numbers.
  const Variant ordered[] = {Variant::Null(),  Variant(-5),       Variant::Date(1.5), Variant(2.0),
                             Variant(u"A"),    Variant(u"b"),     Variant(false),     Variant(true)};
  const size_t n = std::size(ordered);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(TXLSCalculator::CompareVariants(ordered[i], ordered[j]), expected) << i << " vs " << j;
    }
  EXPECT_EQ(TXLSCalculator::CompareVariants(Variant(), Variant::Null()), 0);
  EXPECT_EQ(TXLSCalculator::CompareVariants(Variant(u"abc"), Variant(u"ABC")), 0);
  EXPECT_EQ(TXLSCalculator::CompareVariants(Variant::Error(7), Variant(1)), -1);
  EXPECT_EQ(TXLSCalculator::CompareVariants(Variant::Error(7), Variant::Error(42)), 0);
  Variant a(1);
  EXPECT_EQ(TXLSCalculator::CompareVarValues(xlsItemAdd, a, Variant(1)), -102);
}

TEST(CalcConvert, ConvertValueTable) {
  struct {
    Variant value;
    TXLSRetValueType type;
    int code;
    const char* expected;
  } cases[] = {
      {Variant::Null(), xlNumberValue, 1, "I:0"},
      {Variant(), xlStringValue, 1, "S:"},
      {Variant::Null(), xlBooleanValue, 1, "B:0"},
      {Variant(2.5), xlStringValue, 1, "S:2.5"},
      {Variant(0.0), xlBooleanValue, 1, "B:0"},
      {Variant(-3), xlBooleanValue, 1, "B:1"},
      {Variant::Date(3.25), xlNumberValue, 1, "T:3.25"},
      {Variant(u""), xlNumberValue, 1, "N"},
      {Variant(u"1.5e1"), xlNumberValue, 1, "D:15"},
      {Variant(u"1,5"), xlNumberValue, 15, nullptr},
      {Variant(u"1e999"), xlNumberValue, 15, nullptr},
      {Variant(u"true"), xlBooleanValue, 1, "B:1"},
      {Variant(u"yes"), xlBooleanValue, 1, "B:0"},
      {Variant(u"x"), xlVariantValue, 1, "S:x"},
      {Variant(true), xlNumberValue, 1, "I:1"},
      {Variant(false), xlStringValue, 1, "S:FALSE"},
      {Variant::Error(7), xlNumberValue, 15, nullptr},
      {Variant::Error(7), xlVariantValue, 1, "E:7"},
      {Variant::Array1D(2), xlStringValue, 15, nullptr},
  };
  for (auto& c : cases) {
    Variant v = c.value;
    const int res = TXLSCalculator::ConvertValue(v, c.type);
    EXPECT_EQ(res, c.code) << Show(c.value) << " to " << c.type;
    if (c.expected && res == 1) {
      EXPECT_EQ(Show(v), c.expected) << Show(c.value) << " to " << c.type;
    }
  }
  EXPECT_EQ(TXLSCalculator::GetRetValueType(Variant::Date(1)), xlNumberValue);
  EXPECT_EQ(TXLSCalculator::GetRetValueType(Variant()), xlNumberValue);
  EXPECT_EQ(TXLSCalculator::GetRetValueType(Variant::Error(7)), xlVariantValue);
}

TEST_F(CalcTest, ReferencesAndAreas) {
  Set("A1", Variant(1.0));
  Set("A2", Variant(u"x"));
  Set("A3", Variant(true));
  Set("A4", Variant::Date(100));
  Set("A5", Variant(4));
  Set("C1", Variant(u"text"));
  Set("B2", Variant(21.0), 2);
  Set("A1", Variant(10.0), 2);
  Set("A1", Variant(100.0), 3);
  Set("E5", Variant(1.0));
  const TEvalCase cases[] = {
      {"A1", "D:1"},
      {"C1", "S:text"},           // one cell keeps its value
      {"A3", "B:1"},
      {"A4", "T:100"},
      {"A1:A5", "D:5"},           // several cells: the sum of their numbers (dates, texts, Booleans skipped)
      {"A2:A4", "N"},             // ... Null when there are none
      {"(A2:A4)", "N"},
      {"A2:A4*1", "I:0"},
      {"A1:A5+1", "D:6"},
      {"$A$1+A$5", "D:5"},
      {"Z100", "N"},              // outside the used range
      {"A1:B2", "D:1"},
      {"A1:Z100", "D:6"},
      {"A:A", "D:5"},
      {"5:5", "D:5"},
      {"Sheet2!B2*2", "D:42"},
      {"'Sheet2'!A1:B2", "D:31"},
      {"Sheet1:Sheet3!A1", "D:111"},
      {"Sheet3:Sheet2!A1", "D:110"},
      {"Sheet2!Z1", "N"},
  };
  ExpectAll(cases);
}

TEST_F(CalcTest, ReferencesOfSharedFormulasAreOffsets) {
  Set("C4", Variant(7.0));
  Set("C5", Variant(8.0));
  // One row up, same column (a relative cell read from a shared formula).
  auto cell = Ref(xlsRangeCell, -1, 0, -1, 0, true);
  EXPECT_EQ(EvalTree(*cell, 4, 2), "D:7");
  // Absolute row 4 (0-based 3), relative column +0.
  auto abs = Ref(xlsRangeCell, 3, 0, 3, 0, true);
  abs->FRangeValue->FFirstRowRel = true;
  EXPECT_EQ(EvalTree(*abs, 40, 2), "D:7");
  // An area of two rows below the current row.
  auto area = Ref(xlsRangeArea, 0, 0, 1, 0, true);
  EXPECT_EQ(EvalTree(*area, 3, 2), "D:15");
  // Moved above row 1: the cell callback refuses.
  EXPECT_EQ(EvalTree(*cell, 0, 2), "code -1");
  // Reversed corners read no cell.
  auto reversed = Ref(xlsRangeArea, 1, 0, 0, 0, true);
  EXPECT_EQ(EvalTree(*reversed, 3, 2), "N");
  // Without the relative flag the numbers are cell positions.
  auto plain = Ref(xlsRangeCell, 3, 2, 3, 2);
  EXPECT_EQ(EvalTree(*plain, 50, 50), "D:7");
}

TEST_F(CalcTest, UnusableReferences) {
  // Error forms of a reference (#REF! in the formula text).
  for (int32_t type : {xlsRangeCellErr, xlsRangeCell3DErr, xlsRangeAreaErr, xlsRangeArea3DErr}) {
    auto t = Ref(type, 0, 0, 0, 0);
    EXPECT_EQ(EvalTree(*t), "code 23") << type;
    EXPECT_EQ(EvalTree(*Node(xlsItemAdd, Ref(type, 0, 0, 0, 0), Num(1))), "code 23") << type;
  }
  // A 3-D reference into another workbook; an extern ID nobody knows.
  EXPECT_EQ(EvalTree(*Ref(xlsRangeCell3D, 0, 0, 0, 0, false, TCalcBook::kOtherBookExtern)), "code -1");
  EXPECT_EQ(EvalTree(*Ref(xlsRangeArea3D, 0, 0, 1, 1, false, 12345)), "code -1");
  // Beyond the last row (the callback's -1 passes on).
  EXPECT_EQ(EvalTree(*Ref(xlsRangeCell, 65536, 0, 65536, 0)), "code -1");
  // Without a reference table no 3-D reference or name resolves.
  TXLSCalculator bare(nullptr, [](int32_t, int32_t, int32_t, Variant& v, bool& out) {
    out = false;
    v = Variant(1.0);
    return 1;
  });
  Variant v;
  auto t = Ref(xlsRangeCell3D, 0, 0, 0, 0, false, 1);
  EXPECT_EQ(bare.GetValueItem(1, t.get(), 0, 0, v, xlVariantValue), -1);
  EXPECT_EQ(bare.GetValueItem(1, Ref(xlsRangeCell, 0, 0, 0, 0).get(), 0, 0, v, xlVariantValue), 1);
  // No cell callback: nothing can be read.
  TXLSCalculator blind(&book, nullptr);
  EXPECT_EQ(blind.GetValueItem(1, Ref(xlsRangeCell, 0, 0, 0, 0).get(), 0, 0, v, xlVariantValue), -1);
}

TEST_F(CalcTest, DefinedNames) {
  Set("B2", Variant(5.0));
  Set("B3", Variant(6.0));
  Set("A1", Variant(2.0), 2);
  book.FDefined[1] = {u"One", 0, 1};
  book.FNameAreas[1] = {TXLSCalcRange(1, 1, 1, 1, 1)};
  book.FDefined[2] = {u"Two", 0, 2};
  book.FNameAreas[2] = {TXLSCalcRange(1, 1, 1, 1, 1), TXLSCalcRange(0, 0, 0, 0, 2)};
  book.FDefined[3] = {u"Col", 0, 3};
  book.FNameAreas[3] = {TXLSCalcRange(1, 1, 2, 1, 1)};
  book.FDefined[4] = {u"Gone", 0, 4};  // GetCalcRange fails
  book.FDefined[5] = {u"Other", 0, 5};
  book.FNameAreas[5] = {TXLSCalcRange(0, 0, 0, 0, 2)};
  const TEvalCase cases[] = {
      {"One", "D:5"},
      {"One*2", "D:10"},
      {"Col", "D:11"},
      {"Col+1", "D:12"},
      {"Other", "D:2"},
      {"Two", "code -1"},   // a name of two areas is no single reference
      {"Two+1", "code -1"},
      {"Gone", "code -1"},
  };
  ExpectAll(cases);

  // A name asked for its areas.
  auto f = Compile("Col");
  Variant v;
  std::shared_ptr<ICalcRangeList> range;
  ASSERT_EQ(calc.GetRangeValue(1, *f, 0, 0, v, range, 0), 1);
  ASSERT_TRUE(range);
  ASSERT_EQ(range->GetCount(), 1);
  const TXLSCalcRange* r = range->GetItem(1);
  EXPECT_EQ(std::make_tuple(r->FRow1, r->FCol1, r->FRow2, r->FCol2, r->FSheetIndex), std::make_tuple(1, 1, 2, 1, 1));
  EXPECT_TRUE(v.IsNull());
}

TEST_F(CalcTest, RangeValues) {
  Set("A1", Variant(3.0));
  struct {
    const char* text;
    int code;
    int count;  // areas; 0 for a plain value
    int r1, c1, r2, c2, s1;
    const char* value;
  } cases[] = {
      {"A1:B2", 1, 1, 0, 0, 1, 1, 1, "N"},
      {"(($C$3))", 1, 1, 2, 2, 2, 2, 1, "N"},
      {"Sheet2!B1", 1, 1, 0, 1, 0, 1, 2, "N"},
      {"A1+1", 1, 0, 0, 0, 0, 0, 0, "D:4"},   // an operator reads values
      {"-A1", 1, 0, 0, 0, 0, 0, 0, "D:-3"},
      {"7", 1, 0, 0, 0, 0, 0, 0, "D:7"},
      {"#REF!", -1, 0, 0, 0, 0, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    auto f = calc.GetCompiledFormula(U16(c.text), book.SheetID(1));
    if (!f) {
      EXPECT_EQ(c.code, -1) << c.text;  // does not compile
      continue;
    }
    Variant v;
    std::shared_ptr<ICalcRangeList> range;
    ASSERT_EQ(calc.GetRangeValue(1, *f, 0, 0, v, range, 0), c.code) << c.text;
    EXPECT_EQ(Show(v), c.value) << c.text;
    if (c.count == 0) {
      EXPECT_FALSE(range) << c.text;
      continue;
    }
    ASSERT_TRUE(range) << c.text;
    ASSERT_EQ(range->GetCount(), c.count) << c.text;
    const TXLSCalcRange* r = range->GetItem(1);
    EXPECT_EQ(std::make_tuple(r->FRow1, r->FCol1, r->FRow2, r->FCol2, r->FSheetIndex),
              std::make_tuple(c.r1, c.c1, c.r2, c.c2, c.s1))
        << c.text;
  }
  // A 3-D area gives one area per sheet, sheets in order.
  auto f = Compile("Sheet3:Sheet1!B2:C3");
  Variant v;
  std::shared_ptr<ICalcRangeList> range;
  ASSERT_EQ(calc.GetRangeValue(1, *f, 0, 0, v, range, 0), 1);
  ASSERT_EQ(range->GetCount(), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(range->GetItem(i)->FSheetIndex, i);
  // A range result is no value to cache; GetValue reads the same formula as values.
  ASSERT_EQ(calc.GetRangeValue(1, *f, 0, 0, v, range, 5), 1);
  EXPECT_EQ(f->FChangeID, 0u);
  ASSERT_EQ(calc.GetValue(1, *f, 0, 0, v, 5), 1);
  EXPECT_TRUE(v.IsNull());
}

TEST_F(CalcTest, RangeInfoAndItemIsRange) {
  auto t = Compile("((B2:C5))");
  int32_t r1, r2, c1, c2, s1, s2;
  ASSERT_EQ(calc.GetRangeInfo(2, 0, 0, t->GetTree(), r1, r2, c1, c2, s1, s2), 1);
  EXPECT_EQ(std::make_tuple(r1, r2, c1, c2, s1, s2), std::make_tuple(1, 4, 1, 2, 2, 2));
  EXPECT_TRUE(TXLSCalculator::ItemIsRange(t->GetTree()));
  auto n = Compile("1+A1");
  EXPECT_FALSE(TXLSCalculator::ItemIsRange(n->GetTree()));
  EXPECT_EQ(calc.GetRangeInfo(1, 0, 0, n->GetTree(), r1, r2, c1, c2, s1, s2), 15);
  std::shared_ptr<ICalcRangeList> range;
  EXPECT_EQ(calc.GetRange(1, 0, 0, n->GetTree(), range), 15);
  EXPECT_EQ(calc.GetNameRange(1, 0, 0, t->GetTree(), range), 15);
  EXPECT_FALSE(range);
}

TEST_F(CalcTest, ErrorsPropagateThroughCells) {
  SetFormula("A1", "1/0");
  SetFormula("A2", "A1+1");
  SetFormula("A3", "\"x\"&A2");
  SetFormula("A4", "A1:A3");  // a multi-cell value stops at the first failing cell
  SetFormula("B1", "\"a\"*2");
  SetFormula("B2", "B1=1");
  SetFormula("B3", "FACT(1)");  // a function without a handler
  SetFormula("B4", "B3+1");
  Set("C1", Variant(1E308));
  Set("C2", Variant(1E308));
  SetFormula("C3", "C1:C2");   // a sum beyond the doubles
  SetFormula("C4", "C3*0");
  const TEvalCase cases[] = {
      {"A1", "code 7"}, {"A2", "code 7"},  {"A3", "code 7"},  {"A4", "code 7"},
      {"B1", "code 15"}, {"B2", "code 15"}, {"B3", "code -100"}, {"B4", "code -100"},
      {"C3", "code 36"}, {"C4", "code 36"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cell(c.text), c.expected) << c.text;
  // A failed calculation keeps its code under the counter, and no value.
  const struct {
    const char* a1;
    int code;
  } kept[] = {{"A1", 7}, {"A2", 7}, {"B1", 15}, {"B3", -100}, {"C3", 36}};
  for (const auto& k : kept) {
    EXPECT_EQ(FormulaAt(k.a1)->FChangeID, changeID) << k.a1;
    EXPECT_EQ(FormulaAt(k.a1)->FResultCode, k.code) << k.a1;
    EXPECT_TRUE(FormulaAt(k.a1)->FValue.IsNull()) << k.a1;
  }
  // Read again from the cache: the same codes without calculating.
  calculations = 0;
  for (const auto& c : cases) EXPECT_EQ(Cell(c.text), c.expected) << c.text;
  EXPECT_EQ(calculations, static_cast<int64_t>(std::size(cases)));
  // A new counter calculates again, and a cached failure gives way to a value.
  SetFormula("A1", "2");
  ++changeID;
  EXPECT_EQ(Cell("A3"), "S:x3");
  EXPECT_EQ(FormulaAt("A2")->FResultCode, 1);
}

TEST_F(CalcTest, ChainsEndingInAFailureAreCalculatedOnce) {
  // A1 = 1/0, A(i) = A(i-1) + 1: each cell is calculated a bounded number of
  // times whichever end is asked for first, and every cell gives #DIV/0!.
  const int n = 16000;
  SetFormula("A1", "1/0");
  for (int i = 2; i <= n; ++i) SetFormula("A" + std::to_string(i), "A" + std::to_string(i - 1) + "+1");
  EXPECT_EQ(Cell("A16000"), "code 7");
  EXPECT_FALSE(AnyMarked());
  EXPECT_LT(calculations, 4 * n);
  calculations = 0;
  for (int i = 1; i <= n; ++i) ASSERT_EQ(Cell("A" + std::to_string(i)), "code 7") << i;
  EXPECT_EQ(calculations, n);  // each read once from its cache
  // Top-down under a new counter: the same.
  ++changeID;
  calculations = 0;
  for (int i = 1; i <= n; ++i) ASSERT_EQ(Cell("A" + std::to_string(i)), "code 7") << i;
  EXPECT_LT(calculations, 3 * n);
  EXPECT_EQ(Cell("A8000"), "code 7");
  // A failure of another kind at the top reaches every cell the same way.
  ++changeID;
  SetFormula("A1", "\"a\"*2");
  EXPECT_EQ(Cell("A8000"), "code 15");
  EXPECT_EQ(Cell("A16000"), "code 15");
  EXPECT_FALSE(AnyMarked());
}

TEST_F(CalcTest, FailuresOfCyclesAreNotCached) {
  // B1 and C1 form a cycle, D1 reads it: -101 depends on where the calculation
  // started and is calculated again each time; so is what reached it.
  SetFormula("B1", "C1*2");
  SetFormula("C1", "B1");
  SetFormula("D1", "B1+1");
  for (const char* a1 : {"B1", "C1", "D1"}) {
    EXPECT_EQ(Cell(a1), "code -101") << a1;
    EXPECT_EQ(FormulaAt(a1)->FChangeID, 0u) << a1;
  }
  // A long cycle through put-aside formulas keeps nothing either.
  const int n = 3000;
  SetFormula("E1", "E3000+1");
  for (int i = 2; i <= n; ++i) SetFormula("E" + std::to_string(i), "E" + std::to_string(i - 1) + "+1");
  EXPECT_EQ(Cell("E3000"), "code -101");
  for (int i = 1; i <= n; i += 333) EXPECT_EQ(FormulaAt("E" + std::to_string(i))->FChangeID, 0u) << i;
  // Refused nesting is not kept: the same tree under a cell calculates alone.
  std::unique_ptr<TXLSSyntaxItem> t = Num(1);
  for (int i = 0; i < 100000; ++i) t = Node(xlsItemParentheses, std::move(t));
  TXLSCompiledFormula deep(std::move(t), nullptr);
  Variant v;
  EXPECT_EQ(calc.GetValue(1, deep, 0, 0, v, changeID), -100);
  EXPECT_EQ(deep.FChangeID, 0u);
}

TEST_F(CalcTest, OffsetUnhandledFunctionsAndOtherItemsCannotBeCalculated) {
  const TEvalCase cases[] = {
      {"OFFSET(A1;1;1)", "code -100"}, {"FACT(3)", "code -100"}, {"1+FACT(3)", "code -100"},
      {"IF(TRUE;FACT(3);1)", "code -100"}, {"SUM(1;FACT(3))", "code -100"},
  };
  ExpectAll(cases);
  // An array constant, a union and a memory function are not evaluated; nor is a missing item.
  for (int32_t type : {int32_t{xlsItemArray}, int32_t{xlsItemUnion}, int32_t{xlsItemMemFunc}, 4, 9999}) {
    auto t = std::make_unique<TXLSSyntaxItem>(type);
    EXPECT_EQ(EvalTree(*t), "code -102") << type;
    EXPECT_EQ(EvalTree(*Node(xlsItemMul, Num(2), std::make_unique<TXLSSyntaxItem>(type))), "code -102") << type;
  }
  EXPECT_EQ(EvalTree(*std::make_unique<TXLSSyntaxItem>(xlsItemParentheses)), "code -102");
  EXPECT_EQ(EvalTree(*Node(xlsItemAdd, Num(1))), "code -102");  // one operand missing
  TXLSCompiledFormula empty;
  Variant v;
  EXPECT_EQ(calc.GetValue(1, empty, 0, 0, v, 1), -102);
}

TEST_F(CalcTest, ArrayFormulasCannotBeCalculated) {
  auto f = Compile("1+2");
  f->SetArrayFormula(std::make_unique<TXLSArrayFormula>(0, 0, 0, 0, 1, 1, f.get()));
  Variant v;
  EXPECT_EQ(calc.GetValue(1, *f, 0, 0, v, 3), -100);
  EXPECT_EQ(f->FChangeID, 0u);
  EXPECT_FALSE(f->FInCalculate);
  TXLSCompiledFormula member(std::make_unique<TXLSArrayFormula>(0, 0, f.get()));
  EXPECT_EQ(calc.GetValue(1, member, 1, 0, v, 3), -100);
}

TEST_F(CalcTest, CircularReferences) {
  SetFormula("A1", "A1+1");        // itself
  SetFormula("B1", "C1*2");        // through another cell
  SetFormula("C1", "B1");
  SetFormula("D1", "B1+1");        // reaches a cycle it is not part of
  SetFormula("E1", "FACT(1)+E1");  // never reaches itself: the function fails first
  SetFormula("F1", "F2:F3");       // through an area
  SetFormula("F3", "F1");
  for (const char* a1 : {"A1", "B1", "C1", "D1", "F1", "F3"}) EXPECT_EQ(Cell(a1), "code -101") << a1;
  EXPECT_EQ(Cell("E1"), "code -100");
  EXPECT_FALSE(AnyMarked());

  // The mark is tested before the cache: a formula reached while it is being
  // calculated gives -101 even with a valid cached value.
  SetFormula("G1", "5");
  EXPECT_EQ(Cell("G1"), "D:5");
  FormulaAt("G1")->FInCalculate = true;
  EXPECT_EQ(Cell("G1"), "code -101");
  FormulaAt("G1")->FInCalculate = false;

  // Breaking the cycle calculates again.
  SetFormula("C1", "3");
  ++changeID;
  EXPECT_EQ(Cell("B1"), "D:6");
  EXPECT_EQ(Cell("D1"), "D:7");
}

TEST_F(CalcTest, LongCyclesThroughPutAsideFormulas) {
  // A1 = A3000 + 1, A(i) = A(i-1) + 1: deeper than the formulas calculated in one descent.
  const int n = 3000;
  SetFormula("A1", "A3000+1");
  for (int i = 2; i <= n; ++i) SetFormula("A" + std::to_string(i), "A" + std::to_string(i - 1) + "+1");
  EXPECT_EQ(Cell("A3000"), "code -101");
  EXPECT_EQ(Cell("A1500"), "code -101");
  EXPECT_FALSE(AnyMarked());
  // Opened at the top, the column calculates.
  SetFormula("A1", "1");
  ++changeID;
  EXPECT_EQ(Cell("A3000"), "D:3000");
  EXPECT_FALSE(AnyMarked());
}

TEST_F(CalcTest, ColumnOf65536RunningTotals) {
  // A1 = 1, A(i) = A(i-1) + 1 down to the last row; only the last cell is asked for.
  Set("A1", Variant(1.0));
  for (int32_t r = 1; r <= 65535; ++r) {
    auto t = Node(xlsItemAdd, Ref(xlsRangeCell, r - 1, 0, r - 1, 0), Num(1));
    SetFormula(1, r, 0, std::make_unique<TXLSCompiledFormula>(std::move(t), nullptr));
  }
  EXPECT_EQ(Cell("A65536"), "D:65536");
  EXPECT_FALSE(AnyMarked());
  // Each formula was calculated a bounded number of times, and all hold their values now.
  EXPECT_LT(calculations, 4 * 65536);
  for (int32_t r = 1; r <= 65535; r += 997) {
    const TXLSCompiledFormula* f = cells[Key(1, r, 0)].formula.get();
    EXPECT_EQ(f->FChangeID, changeID);
    EXPECT_EQ(f->FValue.AsDouble(), r + 1.0);
  }
  // Asked for again: one read from the cache.
  calculations = 0;
  EXPECT_EQ(Cell("A65536"), "D:65536");
  EXPECT_EQ(calculations, 1);

  // The same from an evaluation step called directly.
  ++changeID;
  Variant v;
  auto top = Ref(xlsRangeCell, 65535, 0, 65535, 0);
  ASSERT_EQ(calc.GetValueItem(1, top.get(), 0, 1, v, xlVariantValue), 1);
  EXPECT_EQ(Show(v), "D:65536");

  // A failure at the top of the column reaches the bottom, with no marks left.
  ++changeID;
  SetFormula("A1", "1/0");
  EXPECT_EQ(Cell("A65536"), "code 7");
  EXPECT_FALSE(AnyMarked());
  EXPECT_EQ(calc.GetValueItem(1, top.get(), 0, 1, v, xlVariantValue), 7);
  EXPECT_FALSE(AnyMarked());
}

TEST_F(CalcTest, ChainsSurviveHostsThatHideFailures) {
  // A host that turns every failure of a formula cell into Null: a value
  // computed while a formula below was put aside is still never kept.
  swallowFailures = true;
  Set("A1", Variant(1.0));
  for (int i = 2; i <= 3000; ++i) SetFormula("A" + std::to_string(i), "A" + std::to_string(i - 1) + "+1");
  EXPECT_EQ(Cell("A3000"), "D:3000");
  EXPECT_EQ(Show(FormulaAt("A2000")->FValue), "D:2000");
  EXPECT_FALSE(AnyMarked());
}

TEST_F(CalcTest, ExceptionsLeaveNoMarks) {
  Set("A1", Variant(1.0));
  for (int i = 2; i <= 3000; ++i) SetFormula("A" + std::to_string(i), "A" + std::to_string(i - 1) + "+1");
  throwAtRow = 10;  // far below the first put-aside formula
  EXPECT_THROW(Cell("A3000"), std::runtime_error);
  EXPECT_FALSE(AnyMarked());
  throwAtRow = -1;
  ++changeID;
  EXPECT_EQ(Cell("A3000"), "D:3000");
}

TEST_F(CalcTest, DeepDiamondOfCells) {
  // B(i) = (B(i-1) + B(i-1)) / 2: each cell read twice by the next one.
  Set("B1", Variant(3.0));
  for (int i = 2; i <= 5000; ++i) {
    const std::string p = "B" + std::to_string(i - 1);
    SetFormula("B" + std::to_string(i), "(" + p + "+" + p + ")/2");
  }
  EXPECT_EQ(Cell("B5000"), "D:3");
  EXPECT_LT(calculations, 4 * 2 * 5000);
}

TEST_F(CalcTest, DeepNestingFailsCleanly) {
  // Trees deeper than the parser builds: refused with -100, nothing overflows.
  for (int32_t type : {xlsItemParentheses, xlsItemUnaryMinus}) {
    std::unique_ptr<TXLSSyntaxItem> t = Num(1);
    for (int i = 0; i < 100000; ++i) t = Node(type, std::move(t));
    EXPECT_EQ(EvalTree(*t), "code -100") << type;
  }
  std::unique_ptr<TXLSSyntaxItem> sum = Num(1);
  for (int i = 0; i < 100000; ++i) sum = Node(xlsItemAdd, std::move(sum), Num(1));
  EXPECT_EQ(EvalTree(*sum), "code -100");

  // The deepest tree the parser builds calculates, also at the end of a long chain of cells.
  std::unique_ptr<TXLSSyntaxItem> deep = Num(1);
  for (int i = 1; i < xlsMaxFormulaDepth; ++i) deep = Node(xlsItemParentheses, std::move(deep));
  ASSERT_EQ(XLSTreeDepth(*deep), xlsMaxFormulaDepth);
  EXPECT_EQ(EvalTree(*deep), "D:1");
  SetFormula(1, 0, 2, std::make_unique<TXLSCompiledFormula>(deep->CopyObject(0, 0), nullptr));
  for (int i = 2; i <= 2000; ++i) SetFormula("C" + std::to_string(i), "C" + std::to_string(i - 1) + "+1");
  EXPECT_EQ(Cell("C2000"), "D:2000");
  // A formula nested that deep inside text is refused by the parser.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "(";
  text += "1";
  for (int i = 0; i < 5000; ++i) text += ")";
  EXPECT_FALSE(calc.GetCompiledFormula(U16(text), book.SheetID(1)));
}

TEST_F(CalcTest, CachedValuesFollowTheChangeCounter) {
  Set("A1", Variant(2.0));
  SetFormula("A2", "A1*10");
  SetFormula("A3", "A2+A2+A2");
  EXPECT_EQ(Cell("A3"), "D:60");
  EXPECT_EQ(reads, 5);  // A3, A2 three times, and A1 once: A2 calculated once, then read from its cache
  TXLSCompiledFormula* a2 = FormulaAt("A2");
  EXPECT_EQ(a2->FChangeID, changeID);
  EXPECT_EQ(Show(a2->FValue), "D:20");

  // Same counter: the cached value, even though the cell changed.
  Set("A1", Variant(3.0));
  reads = 0;
  EXPECT_EQ(Cell("A3"), "D:60");
  EXPECT_EQ(reads, 1);
  // A new counter calculates again.
  ++changeID;
  EXPECT_EQ(Cell("A3"), "D:90");

  // Counter 0 neither uses nor fills the cache.
  auto f = Compile("A1+1");
  Variant v;
  ASSERT_EQ(calc.GetValue(1, *f, 0, 0, v, 0), 1);
  EXPECT_EQ(f->FChangeID, 0u);
  Set("A1", Variant(4.0));
  ASSERT_EQ(calc.GetValue(1, *f, 0, 0, v, 0), 1);
  EXPECT_EQ(Show(v), "D:5");
  // A stale cached value is not used under a different counter.
  ASSERT_EQ(calc.GetValue(1, *f, 0, 0, v, 7), 1);
  Set("A1", Variant(5.0));
  ASSERT_EQ(calc.GetValue(1, *f, 0, 0, v, 7), 1);
  EXPECT_EQ(Show(v), "D:5");
  ASSERT_EQ(calc.GetValue(1, *f, 0, 0, v, 8), 1);
  EXPECT_EQ(Show(v), "D:6");
  // A zero result is cached as the integer 0.
  auto z = Compile("A1-5");
  ASSERT_EQ(calc.GetValue(1, *z, 0, 0, v, 9), 1);
  EXPECT_EQ(Show(z->FValue), "I:0");
}

TEST(CalcMask, MatchesMask) {
  struct {
    const char16_t* name;
    const char16_t* mask;
    bool match;
  } cases[] = {
      {u"apple", u"apple", true},   {u"Apple", u"APPLE", true},  {u"apple", u"a*", true},
      {u"apple", u"*e", true},      {u"apple", u"*p*", true},    {u"apple", u"a?ple", true},
      {u"apple", u"a??le", true},   {u"apple", u"a?le", false},  {u"apple", u"b*", false},
      {u"", u"*", true},            {u"", u"", true},            {u"a", u"", false},
      {u"", u"?", false},           {u"abc", u"[a-c]bc", true},  {u"Bbc", u"[a-c]bc", true},
      {u"dbc", u"[a-c]bc", false},  {u"dbc", u"[!a-c]bc", true}, {u"abc", u"[!a-c]bc", false},
      {u"xbc", u"[xyz]*", true},    {u"abc", u"[abc", false},    {u"abc", u"[]abc", false},
      {u"aXb", u"a*b*", true},      {u"ab", u"a**b", true},      {u"mississippi", u"*sip*", true},
      {u"mississippi", u"m*iss*ppi", true}, {u"\u00e9t\u00e9", u"\u00c9T\u00c9", true},
      {u"a*b", u"a[*]b", true},     {u"aab", u"a[*]b", false},
      {u"a*b", u"a~*b", true},      {u"aab", u"a~*b", false},    {u"a?", u"*~?", true},
      {u"ab", u"*~?", false},       {u"a~b", u"a~~b", true},     {u"[x]", u"~[x]", true},
      {u"a~", u"a~", true},         {u"now??", u"*now~?~?", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << U8(c.name) << " ~ " << U8(c.mask);
  // Many stars against a long name: no exponential backtracking.
  EXPECT_FALSE(MatchesMask(std::u16string(5000, u'a'), u"*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST(CalcCriterion, MatchCriterionTable) {
  struct {
    Variant value;
    TXLSCompCond cond;
    Variant criterion;
    bool match;
  } cases[] = {
      {Variant(u"x"), qxCompNone, Variant::Null(), true},
      {Variant(5.0), qxCompGT, Variant(3.0), true},
      {Variant(5), qxCompLE, Variant(5.0), true},
      {Variant(5.0), qxCompLT, Variant(5.0), false},
      {Variant(5.0), qxCompNE, Variant(4.0), true},
      {Variant::Date(10), qxCompGE, Variant(10.0), true},
      {Variant(u"10"), qxCompGT, Variant(9.0), true},   // a text holding a number compares as that number
      {Variant(u"abc"), qxCompGT, Variant(9.0), false}, // cannot be compared: no match
      {Variant(u"abc"), qxCompNE, Variant(9.0), true},  // ... but unequal
      {Variant(true), qxCompNE, Variant(u"x"), true},
      {Variant(u"b"), qxCompGT, Variant(u"a"), true},
      {Variant(u"B"), qxCompGT, Variant(u"a"), true},   // texts compare case-blind
      {Variant(u"aa"), qxCompNE, Variant(u"AA"), false},
      {Variant(u"Abc"), qxCompLT, Variant(u"abd"), true},
      {Variant::Null(), qxCompLT, Variant(5.0), false},  // Null is neither less nor greater
      {Variant::Null(), qxCompGE, Variant(5.0), false},
      {Variant::Null(), qxCompNE, Variant(5.0), true},
      {Variant::Null(), qxCompNE, Variant::Null(), false},
      {Variant(5.0), qxCompNE, Variant::Null(), true},
      {Variant::Null(), qxCompEQ, Variant(0.0), false},
      {Variant::Null(), qxCompEQ, Variant::Null(), true},
      {Variant(u"Apple"), qxCompEQ, Variant(u"a*"), true},
      {Variant(u"Apple"), qxCompEQ, Variant(u"b*"), false},
      {Variant(u"5"), qxCompEQ, Variant(5.0), true},
      {Variant(5.0), qxCompEQ, Variant(5), true},
      {Variant(true), qxCompEQ, Variant(true), true},
      {Variant(true), qxCompEQ, Variant(1.0), false},
      {Variant(true), qxCompGT, Variant(0.0), false},
      {Variant(false), qxCompLT, Variant(true), true},
      {Variant(true), qxCompEQ, Variant(u"true"), true},  // the text TRUE or FALSE as a Boolean
      {Variant(false), qxCompLT, Variant(u"TRUE"), true},
      {Variant(u"TRUE"), qxCompEQ, Variant(true), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TXLSCalculator::MatchCriterion(c.value, c.cond, c.criterion), c.match)
        << Show(c.value) << " " << c.cond << " " << Show(c.criterion);
}

TEST_F(CalcTest, RangeIterationWithProcessFunctions) {
  Set("A1", Variant(4.0));
  Set("A2", Variant(u"x"));
  Set("A3", Variant(2));
  Set("A4", Variant(true));
  Set("A5", Variant::Date(9));
  Set("A6", Variant(6.0));
  auto area = Ref(xlsRangeArea, 0, 0, 9, 0);
  struct {
    int32_t func;
    int code;
    const char* value;
  } cases[] = {
      {0, 1, "I:3"},      // COUNT: numbers only
      {4, 1, "D:12"},     // SUM
      {5, 1, "D:4"},      // AVERAGE
      {6, 1, "I:2"},      // MIN
      {7, 1, "D:6"},      // MAX
      {169, 1, "I:6"},    // COUNTA: every value that is not empty
      {346, 1, "I:6"},    // COUNTIF: each cell handed in (rows past the used range are not)
      {36, -100, "N"},
  };
  for (const auto& c : cases) {
    Variant add = Variant::Null(), value = Variant::Null();
    EXPECT_EQ(calc.GetValueItemRange(1, area.get(), c.func, &TXLSCalculator::ExcelSum, 0, 0, add, value), c.code)
        << c.func;
    EXPECT_EQ(Show(value), c.value) << c.func;
  }
  // With a criterion.
  struct {
    TXLSCompCond cond;
    Variant criterion;
    const char* count;
  } crit[] = {
      {qxCompGT, Variant(3.0), "I:3"},   // 4, 6 and the date 9 (a date compares as its number)
      {qxCompEQ, Variant(u"X"), "I:1"},
      {qxCompEQ, Variant(u"*"), "I:1"},
      {qxCompLT, Variant(100.0), "I:4"},
  };
  for (const auto& c : crit) {
    Variant add = Variant::Null(), value = Variant::Null();
    ASSERT_EQ(calc.GetValueItemRange(1, area.get(), 346, &TXLSCalculator::ExcelSum, 0, 0, add, value, c.cond,
                                     c.criterion),
              1);
    EXPECT_EQ(Show(value), c.count) << c.cond;
  }
  // A non-reference gives 15.
  Variant add, value;
  EXPECT_EQ(calc.GetValueItemRange(1, Num(1).get(), 4, &TXLSCalculator::ExcelSum, 0, 0, add, value), 15);
}

TEST_F(CalcTest, IterationStopsAtTheUsedRange) {
  for (int r = 1; r <= 3; ++r) Set("A" + std::to_string(r), Variant(1.0 * r));
  Set("C2", Variant(10.0));
  // Whole columns and rows read only the used part: 3 used rows of 3 columns.
  reads = 0;
  EXPECT_EQ(Eval("A:A"), "D:6");
  EXPECT_LE(reads, 4);
  reads = 0;
  EXPECT_EQ(Eval("A:C"), "D:16");
  EXPECT_LE(reads, 3 * 4 + 1);
  reads = 0;
  EXPECT_EQ(Eval("2:2"), "D:12");
  EXPECT_LE(reads, 4);
  // An area starting right of the used columns reads one cell per sheet.
  reads = 0;
  EXPECT_EQ(Eval("D1:IV65536"), "N");
  EXPECT_EQ(reads, 1);
  reads = 0;
  EXPECT_EQ(Eval("Sheet1:Sheet3!A:A"), "D:6");
  EXPECT_LE(reads, 4 + 1 + 1);
}

TEST_F(CalcTest, PairedIteration) {
  // Criteria in A1:A4, values in B1:B5 (the common extent is four rows).
  const char* crit[] = {"a", "b", "a", "c"};
  for (int r = 0; r < 4; ++r) Set("A" + std::to_string(r + 1), Variant(U16(crit[r])));
  for (int r = 0; r < 5; ++r) Set("B" + std::to_string(r + 1), Variant(10.0 * (r + 1)));
  Set("B1", Variant(7.0), 2);
  auto a = Ref(xlsRangeArea, 0, 0, 3, 0), b = Ref(xlsRangeArea, 0, 1, 4, 1);
  Variant sum = Variant::Null();
  ASSERT_EQ(calc.GetValueItemRange2(1, a.get(), b.get(), 345, &TXLSCalculator::ExcelSum, 0, 0, sum, qxCompEQ,
                                    Variant(u"A")),
            1);
  EXPECT_EQ(Show(sum), "D:40");
  sum = Variant::Null();
  ASSERT_EQ(calc.GetValueItemRange2(1, a.get(), b.get(), 345, &TXLSCalculator::ExcelSum, 0, 0, sum, qxCompNE,
                                    Variant(u"a")),
            1);
  EXPECT_EQ(Show(sum), "D:60");
  // The values area on another sheet.
  auto other = Ref(xlsRangeArea3D, 0, 1, 3, 1, false, book.GetExternID(2, 2));
  sum = Variant::Null();
  ASSERT_EQ(calc.GetValueItemRange2(1, a.get(), other.get(), 345, &TXLSCalculator::ExcelSum, 0, 0, sum, qxCompEQ,
                                    Variant(u"a")),
            1);
  EXPECT_EQ(Show(sum), "D:7");
  // Areas over several sheets are refused; a failure of either area passes on.
  auto multi = Ref(xlsRangeArea3D, 0, 0, 3, 0, false, book.GetExternID(1, 2));
  EXPECT_EQ(calc.GetValueItemRange2(1, multi.get(), b.get(), 345, &TXLSCalculator::ExcelSum, 0, 0, sum, qxCompNone,
                                    Variant()),
            15);
  auto bad = Ref(xlsRangeAreaErr, 0, 0, 0, 0);
  EXPECT_EQ(calc.GetValueItemRange2(1, a.get(), bad.get(), 345, &TXLSCalculator::ExcelSum, 0, 0, sum, qxCompNone,
                                    Variant()),
            23);
}

// A reference to one cell gives what the reader gave: its value, Null outside
// the used range or on a failure (whatever the reader left behind), #NUM! for
// a number that is not finite; a reader that sets nothing leaves no value.
TEST(CalcOneCell, ReadsFollowTheReader) {
  struct TCase {
    int code;
    bool outside;
    bool writes;
    Variant written;
    int expectedCode;
    const char* expectedValue;
  };
  const TCase cases[] = {
      {1, false, true, Variant(2.5), 1, "D:2.5"},
      {1, false, true, Variant(u"t"), 1, "S:t"},
      {1, false, true, Variant::Date(7), 1, "T:7"},
      {1, false, false, Variant(), 1, "Empty"},
      {1, true, true, Variant(2.5), 1, "N"},
      {-1, true, true, Variant(2.5), 1, "N"},
      {-1, false, true, Variant(2.5), -1, "N"},
      {xlsCalcValue, false, true, Variant(2.5), xlsCalcValue, "N"},
      {1, false, true, Variant(std::numeric_limits<double>::infinity()), xlsCalcNum, nullptr},
  };
  for (const TCase& c : cases) {
    int reads = 0;
    TXLSCalculator calc(nullptr, [&](int32_t s, int32_t r, int32_t col, Variant& v, bool& out) {
      ++reads;
      EXPECT_EQ(s, 1);
      EXPECT_EQ(r, 3);
      EXPECT_EQ(col, 2);
      out = c.outside;
      if (c.writes) v = c.written;
      return c.code;
    });
    for (bool oneCell : {true, false}) {
      // A cell reference and an area of one cell.
      auto item = oneCell ? Ref(xlsRangeCell, 3, 2, 3, 2) : Ref(xlsRangeArea, 3, 2, 3, 2);
      Variant v(u"stale");
      reads = 0;
      const int res = calc.GetValueItem(1, item.get(), 0, 0, v, xlVariantValue);
      EXPECT_EQ(res, c.expectedCode) << c.code << " " << oneCell;
      if (c.expectedValue) {
        EXPECT_EQ(Show(v), c.expectedValue) << c.code << " " << oneCell;
      }
      EXPECT_EQ(reads, 1);
    }
  }
  // Without a reader nothing can be read.
  TXLSCalculator blind(nullptr, nullptr);
  Variant v(u"stale");
  EXPECT_EQ(blind.GetValueItem(1, Ref(xlsRangeCell, 0, 0, 0, 0).get(), 0, 0, v, xlVariantValue), xlsCalcBadRef);
  EXPECT_EQ(Show(v), "N");
}

}  // namespace
}  // namespace tessel::test
