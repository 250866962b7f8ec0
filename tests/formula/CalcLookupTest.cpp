// The lookups, the criteria functions, CONCATENATE, NPV and SUMPRODUCT; the
// lookup comparison and the criterion parser directly; and the column index
// against the row-by-row search it stands in for.
#include <cmath>
#include <limits>
#include <random>

#include "CalcTestFixture.h"
#include "formula/qxCalcLookup.h"

namespace tessel::test {
namespace {

class CalcLookupTest : public CalcTest {
 protected:
  // A1:C6 a table with sorted keys (20 twice), B the names, C numbers;
  // E1:E5 unsorted keys; G1:K1 a row of keys over G2:K2; A8 an error cell.
  void Table() {
    const double keys[] = {10, 20, 20, 30, 40, 50};
    const char16_t* names[] = {u"a", u"b", u"c", u"d", u"e", u"f"};
    for (int i = 0; i < 6; ++i) {
      Set("A" + std::to_string(i + 1), Variant(keys[i]));
      Set("B" + std::to_string(i + 1), Variant(names[i]));
      Set("C" + std::to_string(i + 1), Variant(double(i + 1)));
    }
    const double unsorted[] = {5, 1, 3, 9, 2};
    for (int i = 0; i < 5; ++i) Set("E" + std::to_string(i + 1), Variant(unsorted[i]));
    const char16_t* row[] = {u"apple", u"Banana", u"cherry", u"date", u"fig"};
    for (int i = 0; i < 5; ++i) {
      const std::string col(1, char('G' + i));
      Set(col + "1", Variant(row[i]));
      Set(col + "2", Variant(double(100 + i)));
    }
    SetFormula("A8", "1/0");
    Set("B8", Variant(u"err"));
    Set("A9", Variant(60.0));
    Set("B9", Variant(u"g"));
    Set("D1", Variant::Date(20));
  }
};

TEST_F(CalcLookupTest, VlookupAndHlookup) {
  Table();
  const TEvalCase cases[] = {
      {"VLOOKUP(30;A1:B6;2;FALSE)", "S:d"},
      {"VLOOKUP(30;A1:B6;2)", "S:d"},
      {"VLOOKUP(35;A1:B6;2)", "S:d"},             // approximate: the last key not greater
      {"VLOOKUP(35;A1:B6;2;FALSE)", "code 42"},   // no match is #N/A
      {"VLOOKUP(5;A1:B6;2)", "code 42"},          // below every key
      {"VLOOKUP(99;A1:B6;2)", "S:f"},
      {"VLOOKUP(20;A1:B6;2)", "S:b"},             // equal keys: the first
      {"VLOOKUP(20;A1:B6;2;FALSE)", "S:b"},
      {"VLOOKUP(20.00000001;A1:B6;2;FALSE)", "S:b"},  // within 1e-7
      {"VLOOKUP(30;A1:C6;2.9)", "S:d"},           // the index is truncated
      {"VLOOKUP(30;A1:C6;3)", "D:4"},
      {"VLOOKUP(30;A1:C6;0)", "code 15"},
      {"VLOOKUP(30;A1:C6;4)", "code 15"},
      {"VLOOKUP(30;A1:C6;\"x\")", "code 15"},
      {"VLOOKUP(30;A1:C6;10000000000)", "code 15"},
      {"VLOOKUP(30;A1:C6)", "code 15"},
      {"VLOOKUP(30;5;1)", "code 15"},             // no reference
      {"VLOOKUP(D1;A1:B6;2;FALSE)", "S:b"},        // a date is a number
      {"VLOOKUP(4;E1:E5;1)", "D:3"},               // unsorted: 5 passed over, 1 and 3 recorded, 9 stops
      {"VLOOKUP(0.5;E1:E5;1)", "code 42"},
      {"VLOOKUP(10;E1:E5;1)", "D:2"},              // every key recorded: the last
      {"VLOOKUP(\"D\";B1:C6;2;FALSE)", "D:4"},     // texts compare case-blind
      {"VLOOKUP(\"cc\";B1:C6;2)", "D:3"},
      {"VLOOKUP(\"b*\";B1:C6;2;FALSE)", "code 42"},  // no wildcards in lookups
      {"VLOOKUP(TRUE;A1:B6;2)", "code 42"},        // another class is greater
      {"VLOOKUP(55;A1:B9;2)", "N"},                // the empty A7 counts as 0 and is recorded; the
                                                   // error A8 after a record ends the search
      {"VLOOKUP(60;A1:B9;2;FALSE)", "code 7"},     // ... before a record it is the result
      {"VLOOKUP(60;A8:B9;2)", "code 7"},
      {"VLOOKUP(30;A1:B6;2;1/0)", "code 7"},
      {"HLOOKUP(\"cherry\";G1:K2;2;FALSE)", "D:102"},
      {"HLOOKUP(\"BANANA\";G1:K2;2)", "D:101"},
      {"HLOOKUP(\"coconut\";G1:K2;2)", "D:102"},
      {"HLOOKUP(\"cherry\";G1:K2;3)", "code 15"},
      {"HLOOKUP(\"kiwi\";G1:K2;1;FALSE)", "code 42"},
      {"VLOOKUP(30;A1:B6;2)&\"!\"", "S:d!"},
  };
  ExpectAll(cases);
}

TEST_F(CalcLookupTest, VlookupAcrossSheetsAndEmptyCells) {
  Set("A1", Variant(1.0), 1);
  Set("B1", Variant(u"one"), 1);
  Set("A1", Variant(5.0), 2);
  Set("B1", Variant(u"five"), 2);
  Set("A3", Variant(0.0), 3);  // A1:A2 empty, inside the used range
  Set("B3", Variant(u"zero"), 3);
  const TEvalCase cases[] = {
      {"VLOOKUP(5;Sheet1:Sheet2!A1:B1;2;FALSE)", "S:five"},
      {"VLOOKUP(3;Sheet1:Sheet2!A1:B1;2)", "S:one"},   // 5 on the next sheet is greater
      {"VLOOKUP(7;Sheet1:Sheet2!A1:B1;2)", "S:five"},
      {"VLOOKUP(0;Sheet3!A1:B3;2;FALSE)", "N"},        // an empty key compares as 0: B1 is empty
      {"VLOOKUP(-1;Sheet3!A1:B3;2)", "code 42"},
      {"VLOOKUP(\"\";Sheet3!A1:B3;2;FALSE)", "N"},     // ... and as the empty text
      {"VLOOKUP(Sheet3!C1;Sheet3!A1:B3;2;FALSE)", "N"},  // an empty lookup value matches an empty key
      {"VLOOKUP(0;Sheet3!A3:B9;2)", "S:zero"},         // rows past the used range are not read
  };
  ExpectAll(cases);
}

TEST_F(CalcLookupTest, LookupVectorsAndResultOffsets) {
  Table();
  Set("M3", Variant(u"m3"));
  Set("M4", Variant(u"m4"));
  Set("M5", Variant(u"m5"));
  Set("M9", Variant(u"m9"));
  const TEvalCase cases[] = {
      {"LOOKUP(30;A1:C6)", "D:4"},                 // a tall area: its last column
      {"LOOKUP(\"date\";G1:K2)", "D:103"},         // a wide area: its last row
      {"LOOKUP(30;A1:A6;B1:B6)", "S:d"},
      {"LOOKUP(30;A1:A6;G2:K2)", "D:103"},         // a result row for a lookup column
      {"LOOKUP(\"date\";G1:K1;C1:C6)", "D:4"},
      {"LOOKUP(10;A1:A6;M3:M5)", "S:m3"},          // the position in the lookup vector from the result's start
      {"LOOKUP(20;A1:A6;M3:M5)", "S:m4"},
      {"LOOKUP(99;A1:A6;M4:M5)", "S:m9"},          // past the result's end, as the result vector runs on
      {"LOOKUP(5;A1:A6;M3:M5)", "code 42"},
      {"LOOKUP(30)", "code 15"},
      {"LOOKUP(30;A1:A6;B1:B6;C1)", "code 15"},
      {"LOOKUP(30;\"x\")", "code 15"},
  };
  ExpectAll(cases);
}

TEST_F(CalcLookupTest, CountIfAndSumIf) {
  Table();
  Set("F1", Variant(u"Apple"));
  Set("F2", Variant(u"avocado"));
  Set("F3", Variant(u"banana"));
  Set("F4", Variant(true));
  Set("F5", Variant(u"5"));
  Set("F6", Variant::Date(40));
  // F7 empty, F8 the end of the used range
  Set("F8", Variant(u"a*b"));
  const TEvalCase cases[] = {
      {"COUNTIF(A1:A6;\">=30\")", "I:3"},
      {"COUNTIF(A1:A6;\">30\")", "I:2"},
      {"COUNTIF(A1:A6;\"<20\")", "I:1"},
      {"COUNTIF(A1:A6;\"<=20\")", "I:3"},
      {"COUNTIF(A1:A6;\"<>20\")", "I:4"},
      {"COUNTIF(A1:A6;20)", "I:2"},
      {"COUNTIF(A1:A6;\"=20\")", "I:2"},
      {"COUNTIF(A1:A6;\"20\")", "I:2"},
      {"COUNTIF(F1:F8;\"a*\")", "I:3"},              // Apple, avocado, a*b: case-blind
      {"COUNTIF(F1:F8;\"a~*b\")", "I:1"},
      {"COUNTIF(F1:F8;\"?pple\")", "I:1"},
      {"COUNTIF(F1:F8;\"<>\")", "I:7"},              // every cell that is not empty
      {"COUNTIF(F1:F8;\"\")", "I:1"},                // the empty cell F7
      {"COUNTIF(F1:F8;\"=\")", "I:1"},
      {"COUNTIF(F1:F8;5)", "I:1"},                   // the text 5 as the number
      {"COUNTIF(F1:F8;40)", "I:1"},                  // the date as the number
      {"COUNTIF(F1:F8;\"true\")", "I:1"},            // the text TRUE as the Boolean
      {"COUNTIF(F1:F8;TRUE)", "I:1"},
      {"COUNTIF(F1:F8;\">b\")", "I:1"},              // banana: texts case-blind, other classes not greater
      {"COUNTIF(F1:F8;\"<B\")", "I:4"},              // ... and the text 5 against a text as a text
      {"COUNTIF(A1:A9;\">0\")", "code 7"},           // an error cell ends COUNTIF
      {"COUNTIF(A1:A6)", "code 42"},
      {"COUNTIF(A1:A6;1;2)", "code 42"},
      {"COUNTIF(5;5)", "code 15"},
      {"COUNTIF(Z1:Z9;\">0\")", "I:0"},
      {"SUMIF(A1:A6;20)", "D:40"},
      {"SUMIF(A1:A6;\">25\";C1:C6)", "D:15"},        // 4 + 5 + 6
      {"SUMIF(B1:B6;\"b\";C1:C6)", "D:2"},
      {"SUMIF(B1:B6;\"<c\";A1:A6)", "D:30"},
      {"SUMIF(A1:A6;\">0\";C1:C2)", "D:3"},          // the sum area is not stretched
      {"SUMIF(A1:A2;\">0\";C1:C6)", "D:3"},          // the common extent only
      {"SUMIF(F1:F8;\"<>\";F1:F8)", "T:40"},         // a date adds as a number
      {"SUMIF(A1:A9;\">0\";C1:C9)", "code 7"},
      {"SUMIF(A1:A6)", "code 42"},
      {"SUMIF(A1:A6;1;C1:C6;1)", "code 42"},
      {"SUMIF(Sheet1:Sheet2!A1:A6;1)", "code 15"},
      {"SUMIF(A1:A6;\">x\")", "I:0"},
  };
  ExpectAll(cases);
}

TEST(CalcCriterion, ParseConditionTable) {
  struct {
    Variant criterion;
    TXLSCompCond cond;
    const char* value;
  } cases[] = {
      {Variant(u">=5"), qxCompGE, "D:5"},   {Variant(u"<=5"), qxCompLE, "D:5"},
      {Variant(u">5"), qxCompGT, "D:5"},    {Variant(u"<5"), qxCompLT, "D:5"},
      {Variant(u"=5"), qxCompEQ, "D:5"},    {Variant(u"<>5"), qxCompNE, "D:5"},
      {Variant(u"5"), qxCompEQ, "D:5"},     {Variant(u"a*"), qxCompEQ, "S:a*"},
      {Variant(u"<>"), qxCompNE, "N"},      {Variant(u""), qxCompEQ, "N"},
      {Variant(u"="), qxCompEQ, "N"},       {Variant(u">"), qxCompGT, "N"},
      {Variant(u"<>x"), qxCompNE, "S:x"},   {Variant(u"=>5"), qxCompEQ, "S:>5"},
      {Variant(u"><5"), qxCompGT, "S:<5"},  {Variant(u">=<5"), qxCompGE, "S:<5"},
      {Variant(7.0), qxCompEQ, "D:7"},      {Variant(true), qxCompEQ, "B:1"},
      {Variant::Null(), qxCompEQ, "N"},     {Variant(u"1e3"), qxCompEQ, "D:1000"},
  };
  for (const auto& c : cases) {
    TXLSCompCond cond = qxCompNone;
    Variant value;
    EXPECT_EQ(ParseCondition(c.criterion, cond, value), 1);
    EXPECT_EQ(cond, c.cond) << Show(c.criterion);
    EXPECT_EQ(Show(value), c.value) << Show(c.criterion);
  }
}

TEST(CalcLookupCompare, ClassesNullsAndTolerance) {
  struct {
    Variant c, x;
    int result;
  } cases[] = {
      {Variant(1.0), Variant(2.0), -1},         {Variant(2.0), Variant(1.0), 1},
      {Variant(1.0), Variant(1.00000005), 0},   {Variant(1.0), Variant(1.0000002), -1},
      {Variant(3), Variant(3.0), 0},            {Variant::Date(5), Variant(5.0), 0},
      {Variant(u"abc"), Variant(u"ABD"), -1},   {Variant(u"ABC"), Variant(u"abc"), 0},
      {Variant(u"b"), Variant(u"A"), 1},        {Variant(false), Variant(true), -1},
      {Variant(true), Variant(true), 0},        {Variant(1.0), Variant(u"1"), 1},
      {Variant(u"1"), Variant(1.0), 1},         {Variant(true), Variant(1.0), 1},
      {Variant(1.0), Variant(true), 1},         {Variant::Null(), Variant::Null(), 0},
      {Variant::Null(), Variant(5.0), -1},      {Variant::Null(), Variant(-5.0), 1},
      {Variant::Null(), Variant(0.0), 0},       {Variant::Null(), Variant(u"a"), -1},
      {Variant::Null(), Variant(u""), 0},       {Variant::Null(), Variant(false), 0},
      {Variant::Null(), Variant(true), -1},     {Variant(5.0), Variant::Null(), 1},
      {Variant(-5.0), Variant::Null(), -1},     {Variant(u"a"), Variant::Null(), 1},
      {Variant(u""), Variant::Null(), 0},       {Variant(false), Variant::Null(), 0},
      {Variant(std::numeric_limits<double>::quiet_NaN()), Variant(1.0), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(LookupCompare(c.c, c.x), c.result) << Show(c.c) << " ~ " << Show(c.x);
}

TEST_F(CalcLookupTest, ConcatenateNpvSumproduct) {
  Set("A1", Variant(100.0));
  // A2 empty
  Set("A3", Variant(121.0));
  Set("A4", Variant(u"x"));
  Set("B1", Variant(2.0));
  Set("B2", Variant(3.0));
  Set("B3", Variant(4.0));
  Set("B4", Variant(5.0));
  Set("C1", Variant(true));
  Set("C2", Variant(10.0));
  Set("C3", Variant::Date(2));
  Set("C4", Variant(1.0));
  SetFormula("D1", "1/0");
  Set("A1", Variant(1.0), 2);
  const TEvalCase cases[] = {
      {"CONCATENATE(\"a\";1;TRUE;A4)", "S:a1TRUEx"},
      {"CONCATENATE(A2;\"b\")", "S:b"},
      {"CONCATENATE()", "N"},
      {"CONCATENATE(1/3)", "S:0.333333333333333"},
      {"CONCATENATE(\"a\";1/0)", "code 7"},
      {"NPV(0.1;A1:A3)", "D:190.909090909091"},    // 100/1.1 + 121/1.21: the empty cell is not a period
      {"NPV(0.1;A1;A3)", "D:190.909090909091"},
      {"NPV(0.1;A1:A4;\"x\";TRUE)", "D:190.909090909091"},  // texts and Booleans skipped
      {"NPV(0;C1:C4)", "D:13"},                    // a date is a number
      {"NPV(-1;A1)", "code 7"},
      {"NPV(0.1)", "code 42"},
      {"NPV(0.1;D1)", "code 7"},
      {"NPV(0.1;1/0)", "code 7"},
      {"NPV(0.1;110)", "D:100"},
      {"SUMPRODUCT(B1:B4;C1:C4)", "D:43"},         // TRUE counts 0: 30 + 8 + 5
      {"SUMPRODUCT(A1:A4;B1:B4)", "D:684"},        // 200 + 484: empty and text give 0
      {"SUMPRODUCT(B1:B4;B1:B4;B1:B4)", "D:224"},
      {"SUMPRODUCT(B1:B4)", "code 42"},            // one area
      {"SUMPRODUCT(B1:B4;C1:C3)", "code 15"},
      {"SUMPRODUCT(B1:B4;5)", "code 15"},
      {"SUMPRODUCT(B1:C2;B3:C4)", "D:33"},         // 2*4 + TRUE*date (0) + 3*5 + 10*1
      {"SUMPRODUCT(Sheet1:Sheet2!A1;A1)", "code 15"},
      {"SUMPRODUCT(D1;B1)", "code 7"},
      {"SUMPRODUCT(A2;D1)", "I:0"},                // an empty first cell: the rest is not read
      {"SUMPRODUCT(Z1:Z9;Z1:Z9)", "I:0"},
  };
  ExpectAll(cases);
}

TEST_F(CalcLookupTest, OffsetAndHugeAreasGiveACode) {
  Set("A1", Variant(std::numeric_limits<double>::infinity()));
  Set("A2", Variant(std::numeric_limits<double>::quiet_NaN()));
  Set("A3", Variant(1.0));
  Set("IV65536", Variant(1.0));  // the used range is the whole sheet
  const TEvalCase cases[] = {
      {"OFFSET(A1;1;1)", "code -100"},
      {"VLOOKUP(A1;A1:A3;1)", "code 36"},     // the lookup value read is not finite
      {"VLOOKUP(1;A1:A3;A2)", "code 36"},
      {"VLOOKUP(1;A1:A3;1;FALSE)", "D:1"},     // keys inf and NaN are not equal to 1
      {"NPV(A2;A3)", "code 36"},
      {"NPV(0.1;A1)", "code 36"},
      {"SUMPRODUCT(A1:A3;A1:A3)", "code 36"},
      {"COUNTIF(A1:A3;\">0\")", "I:2"},
      {"SUMIF(A1:A3;\">0\")", "code 36"},
      {"CONCATENATE(A1)", "code 36"},
      {"COUNTIF(A1:IV65536;\"<>\")", "I:4"},
      {"SUMPRODUCT(A3:IV65536;A3:IV65536)", "D:2"},
  };
  ExpectAll(cases);
}

// ---- the column index against the search it replaces ----

// A column of one kind: values and the fetch result of each row.
struct TColumn {
  std::vector<Variant> values;
  std::vector<int> results;
};

TColumn MakeColumn(int Kind, std::mt19937& Rng, int32_t Rows) {
  TColumn c;
  std::uniform_int_distribution<int> small(0, 40), pick(0, 99);
  const char16_t* words[] = {u"a", u"B", u"b", u"c", u"DD", u"dd", u"e", u"", u"zz"};
  for (int32_t r = 0; r < Rows; ++r) {
    Variant v;
    int res = 1;
    const int p = pick(Rng);
    switch (Kind) {
      case 0: v = Variant(double(r) * 0.5); break;                      // sorted, distinct
      case 1: v = Variant(double(small(Rng))); break;                   // unsorted
      case 2: v = Variant(double(r / 7)); break;                        // sorted with duplicates
      case 3:                                                           // mixed classes
        if (p < 40) v = Variant(double(small(Rng)) / 4);
        else if (p < 70) v = Variant(words[small(Rng) % 9]);
        else if (p < 80) v = Variant(p % 2 == 0);
        else if (p < 85) v = Variant::Date(small(Rng));
        else if (p < 90) v = Variant(small(Rng));
        break;                                                          // else empty
      case 4:                                                           // mostly empty
        if (p < 15) v = Variant(double(r));
        break;
      case 5:                                                           // errors among numbers
        if (p < 8) res = p % 2 ? 7 : 42;
        else v = Variant(double(small(Rng)));
        break;
      default:                                                          // near-equal numbers, texts
        if (p < 50) v = Variant(1.0 + double(small(Rng)) * 3e-8);
        else v = Variant(words[small(Rng) % 9]);
        break;
    }
    c.values.push_back(v);
    c.results.push_back(res);
  }
  return c;
}

TEST(ColumnIndex, AnswersAsTheRowByRowSearch) {
  std::mt19937 rng(20240611);
  const char* kinds[] = {"sorted", "unsorted", "duplicates", "mixed", "blank", "errors", "near-equal"};
  std::uniform_int_distribution<int> pick(0, 99);
  const char16_t* words[] = {u"a", u"b", u"B", u"c", u"cc", u"dd", u"", u"zz", u"0"};
  for (int kind = 0; kind < 7; ++kind) {
    for (int32_t rows : {1, 2, 7, 300}) {
      const TColumn col = MakeColumn(kind, rng, rows);
      const TXLSColumnIndex index(col.values, col.results);
      const TXLSLookupFetch fetch = [&](int32_t Pos, Variant& V, bool& Out) {
        Out = Pos >= rows;
        if (Out || Pos < 0) {
          V = Variant::Null();
          return Out ? 1 : -1;
        }
        V = col.values[size_t(Pos)];
        return col.results[size_t(Pos)];
      };
      for (int q = 0; q < 400; ++q) {
        Variant x;
        const int p = pick(rng);
        if (p < 45) x = Variant(double(pick(rng) % 45) / 2 - 1);
        else if (p < 55) x = Variant(1.0 + double(pick(rng) % 40) * 3e-8);
        else if (p < 80) x = Variant(words[pick(rng) % 9]);
        else if (p < 90) x = Variant(p % 2 == 0);
        else x = Variant::Date(pick(rng) % 30);
        const int32_t first = pick(rng) % (rows + 2);
        const int32_t last = first + pick(rng) % (rows + 3) - 1;
        for (bool approximate : {true, false}) {
          int32_t want = -1, got = -1;
          bool ended = false;
          const int wantRes = LookupScan(fetch, first, last, x, approximate, false, want, ended);
          int gotRes = 0;
          ASSERT_TRUE(index.Search(x, first, last, approximate, gotRes, got));
          EXPECT_EQ(gotRes, wantRes) << kinds[kind] << " rows " << rows << " x " << Show(x) << " " << first << ".."
                                     << last << (approximate ? " approximate" : " exact");
          if (wantRes == 1) {
            EXPECT_EQ(got, want) << kinds[kind] << " rows " << rows << " x " << Show(x) << " " << first << ".."
                                 << last << (approximate ? " approximate" : " exact");
          }
        }
      }
    }
  }
  // What it cannot answer, the rows are read for.
  const TColumn col = MakeColumn(0, rng, 10);
  const TXLSColumnIndex index(col.values, col.results);
  int res;
  int32_t match;
  EXPECT_FALSE(index.Search(Variant::Null(), 0, 9, true, res, match));
  EXPECT_FALSE(index.Search(Variant(std::numeric_limits<double>::infinity()), 0, 9, true, res, match));
  EXPECT_FALSE(index.Search(Variant(1.0), -1, 9, true, res, match));
}

// The calculator with and without the index over a column with formula cells,
// error cells and edits between calculations.
TEST_F(CalcLookupTest, IndexedLookupsMatchTheRowByRowSearch) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 99);
  auto fill = [&]() {
    for (int r = 1; r <= 400; ++r) {
      const std::string a = "A" + std::to_string(r);
      const int p = pick(rng);
      if (p < 10) SetFormula(a, "B" + std::to_string(r) + "*2");
      else if (p < 13) SetFormula(a, "1/0");
      else if (p < 60) Set(a, Variant(double(r)));
      else if (p < 75) Set(a, Variant(double(pick(rng))));
      else if (p < 85) Set(a, Variant(u"t" + std::u16string(1, char16_t(u'a' + p % 26))));
      else cells.erase(Key(1, r - 1, 0));
      Set("B" + std::to_string(r), Variant(double(r)));
    }
  };
  std::vector<std::string> formulas;
  for (int k = 0; k < 60; ++k) {
    const std::string key = k % 5 == 0 ? "\"t" + std::string(1, char('a' + k % 26)) + "\"" : std::to_string(k * 7);
    formulas.push_back("VLOOKUP(" + key + ";A1:B400;2" + (k % 2 ? ";FALSE)" : ")"));
    formulas.push_back("LOOKUP(" + key + ";A1:A400;B1:B400)");
    formulas.push_back("VLOOKUP(" + key + ";A" + std::to_string(k + 1) + ":B400;2;" + (k % 3 ? "TRUE" : "FALSE") + ")");
  }
  int64_t indexedReads = 0, linearReads = 0;
  for (int round = 0; round < 3; ++round) {
    fill();
    ++changeID;  // the index of the round before no longer holds
    for (const std::string& text : formulas) {
      auto f = Compile(text);
      ASSERT_TRUE(f);
      Variant indexed, linear;
      calc.SetLookupIndexMinRows(0);
      int64_t before = reads;
      const int a = calc.GetValue(1, *f, 500, 5, indexed, changeID);
      indexedReads += reads - before;
      calc.SetLookupIndexMinRows(std::numeric_limits<int32_t>::max());
      before = reads;
      const int b = calc.GetValue(1, *f, 500, 5, linear, 0);
      linearReads += reads - before;
      EXPECT_EQ(a, b) << text << " round " << round;
      EXPECT_EQ(Show(indexed), Show(linear)) << text << " round " << round;
    }
  }
  // The column is read once a round, not once a lookup.
  EXPECT_LE(indexedReads, int64_t{3} * (400 + 2 * int64_t(formulas.size())));  // build, probe, result
}

// A cell of the column whose formula looks the value up again: the index
// cannot read the column without the cycle, the search stops before it.
TEST_F(CalcLookupTest, IndexGivesWayWhereTheColumnReachesTheLookup) {
  for (int r = 1; r <= 300; ++r) Set("A" + std::to_string(r), Variant(double(r)));
  SetFormula("A300", "C1+1000");
  SetFormula("C1", "VLOOKUP(5;A1:A300;1)");
  calc.SetLookupIndexMinRows(0);
  EXPECT_EQ(Cell("C1"), "D:5");
  EXPECT_EQ(FormulaAt("C1")->FChangeID, changeID);  // cached: the cycle was not part of the result
  EXPECT_EQ(Cell("A300"), "D:1005");
  EXPECT_FALSE(AnyMarked());
}

}  // namespace
}  // namespace tessel::test
