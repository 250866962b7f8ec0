// The worksheet functions: aggregates, logical aggregates, the scalar groups,
// and the rounding and date kernel (tested directly).
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>

#include "CalcTestFixture.h"
#include "formula/qxCalcFuncs.h"
#include "support/TestSupport.h"

namespace tessel::test {
namespace {

// These tests check the worksheet functions in two ways. The CalcFuncsTest cases put values and
// formulas into cells, evaluate formula texts through the fixture's calculator and compare each
// result as a string: a type letter with the value, N for no value, or a code. The plain TEST
// cases call the rounding, date, random and inverse normal functions directly, where exact
// doubles, signs of zero and exceptions can be seen. Cells must be set before a table runs,
// because its expected strings depend on them. The clock and random tests also replace the
// calculator's sources, which then stay in force until they are set again.
class CalcFuncsTest : public CalcTest {
 protected:
  // A1..A7: a number, a text, a Boolean, a date, an integer, a numeric text, a
  // number; A8 empty. B1..B3 the Booleans TRUE, FALSE, TRUE; C1 a failing formula.
  void Mixed() {
    Set("A1", Variant(1.0));
    Set("A2", Variant(u"x"));
    Set("A3", Variant(true));
    Set("A4", Variant::Date(100));
    Set("A5", Variant(4));
    Set("A6", Variant(u"5"));
    Set("A7", Variant(-2.5));
    Set("B1", Variant(true));
    Set("B2", Variant(false));
    Set("B3", Variant(true));
    SetFormula("C1", "1/0");
    Set("D1", Variant(u"a"));
    Set("D2", Variant(u"b"));
    Set("D10", Variant(0.0));  // the used range reaches row 10
  }
};

// The type letter matters as much as the value. A date alone keeps its type (SUM(A4) is T:100),
// but added to other numbers it becomes a plain D. COUNT(A1:A8) is 4 for A1, A4, A5 and A7, and
// AVERAGE divides by that same count: 102.5 / 4 = 25.625.
TEST_F(CalcFuncsTest, AggregatesTakeNumbersAndDates) {
  Mixed();
  const TEvalCase cases[] = {
      {"SUM(A1:A8)", "D:102.5"},         // 1 + date 100 + 4 - 2.5: texts, Booleans, blanks skipped
      {"COUNT(A1:A8)", "I:4"},
      {"COUNTA(A1:A8)", "I:7"},          // every cell that is not empty
      {"AVERAGE(A1:A8)", "D:25.625"},
      {"MIN(A1:A8)", "D:-2.5"},
      {"MAX(A1:A8)", "T:100"},           // a date is a number, and stays a date
      {"SUM(A4)", "T:100"},
      {"SUM(D1:D2)", "I:0"},             // over texts only
      {"COUNT(D1:D2)", "I:0"},
      {"MIN(D1:D10)", "I:0"},            // no numbers (D10 is 0): MIN of nothing is 0 too
      {"MIN(E1:E5)", "I:0"},
      {"MAX(A6)", "I:0"},                // a text that looks like a number is no number
      {"AVERAGE(1;2;4)", "D:2.33333333333333"},  // a running mean
      {"AVERAGE(D1:D2)", "code 7"},      // the mean of no numbers divides by zero
      {"AVERAGE(E1:E5)", "code 7"},
      {"SUM(1;\"3\";TRUE)", "D:1"},      // values given directly: only numbers count
      {"COUNT(1;\"3\";TRUE;A1:A3)", "I:2"},
      {"COUNTA(1;\"3\";TRUE;E1)", "I:3"},
      {"SUM(A1:A8;10;(A5))", "D:116.5"}, // references in parentheses are references
      {"SUM(1;2)*2", "D:6"},
      {"SUM()", "I:0"},
      {"SUM(A1:C1)", "code 7"},          // a failing cell ends the function
      {"COUNTA(C1;1)", "code 7"},
      {"SUM(1/0;A1)", "code 7"},
  };
  ExpectAll(cases);
}

// A sheet span visits the same area on each sheet of the span. COUNT over A1:B2 finds A1 on three
// sheets and B2 on the second, which gives 4; the empty cells add nothing.
TEST_F(CalcFuncsTest, AggregatesOverSheetsAndNames) {
  Set("A1", Variant(1.0));
  Set("A1", Variant(10.0), 2);
  Set("A1", Variant(100.0), 3);
  Set("B2", Variant(5.0), 2);
  const TEvalCase cases[] = {
      {"SUM(Sheet1:Sheet3!A1)", "D:111"},
      {"COUNT(Sheet1:Sheet3!A1:B2)", "I:4"},
      {"MAX(Sheet2!A1:B2;Sheet1!A1)", "D:10"},
  };
  ExpectAll(cases);
}

// AND(B1:B3) tells reading cell by cell from reading the range as one number: TRUE, FALSE, TRUE
// gives FALSE, though any non-zero total would count as TRUE. When every cell is skipped the
// result is no value, which is distinct from FALSE, and one usable argument such as the 0 in
// OR(D1:D2;0) is enough to bring back a Boolean.
TEST_F(CalcFuncsTest, AndOrReadReferencesCellByCell) {
  Mixed();
  const TEvalCase cases[] = {
      {"AND(B1:B3)", "B:0"},           // not the sum of the cells
      {"OR(B1:B3)", "B:1"},
      {"AND(B1;B3)", "B:1"},
      {"AND(A1:A8)", "B:1"},           // numbers, Booleans and dates; blanks and texts skipped
      {"AND(A1:A8;0)", "B:0"},
      {"OR(D1:D2;0)", "B:0"},
      {"AND(D1:D2)", "N"},             // nothing but texts: no value
      {"AND(E1:E5)", "N"},
      {"AND(\"True\")", "B:1"},        // a text given directly: TRUE in any case, else FALSE
      {"AND(\"x\";TRUE)", "B:0"},
      {"OR(0;1)", "B:1"},
      {"OR(0;0)", "B:0"},
      {"AND(TRUE;1/0)", "code 7"},
      {"OR(B1;C1)", "code 7"},
      {"NOT(AND(B1:B3))", "B:1"},
  };
  ExpectAll(cases);
}

TEST(RoundingKernel, ToleranceAndPassThrough) {
  // From 2^52 on, neighbouring doubles are at least 1 apart, so there is no fraction left and the
  // value must come back unchanged. Below it a fraction can still exist, as in 1e15 + 0.5.
  const double two52 = 4503599627370496.0;
  // Each row gives one value and its five roundings. The tolerance cannot be a fixed amount: the
  // excess of about 4e-16 in 2.0000000000000004 is dropped and the ceiling stays 2, yet 1e-300 is
  // still above zero and its ceiling is 1. It also applies at the half: 28.499999999999996 rounds
  // to 29 while its floor remains 28.
  struct Case {
    double v, floor, ceil, trunc, half, away;
  } cases[] = {
      {2.5, 2, 3, 2, 3, 3},
      {-2.5, -3, -2, -2, -3, -3},
      {-1.1, -2, -1, -1, -1, -2},
      {-1.9, -2, -1, -1, -2, -2},
      {28.499999999999996, 28, 29, 28, 29, 29},   // 0.285 * 100
      {2.0000000000000004, 2, 2, 2, 2, 2},        // a residue above an integer
      {1.9999999999999998, 2, 2, 2, 2, 2},        // ... and below
      {-2.0000000000000004, -2, -2, -2, -2, -2},
      {0.3, 0, 1, 0, 0, 1},
      {-0.3, -1, 0, 0, 0, -1},
      {1e15 + 0.5, 1e15, 1e15 + 1, 1e15, 1e15 + 1, 1e15 + 1},  // below 2^52 still rounded
      {two52 + 1, two52 + 1, two52 + 1, two52 + 1, two52 + 1, two52 + 1},
      {1e300, 1e300, 1e300, 1e300, 1e300, 1e300},
      {-1e300, -1e300, -1e300, -1e300, -1e300, -1e300},
      {1e-300, 0, 1, 0, 0, 1},
  };
  // The comparisons are exact because the tolerance belongs to the functions under test. EXPECT_EQ
  // takes -0 and 0 as equal, so the sign of a zero result needs the separate signbit loop further
  // down.
  for (const Case& c : cases) {
    EXPECT_EQ(FloorTol(c.v), c.floor) << c.v;
    EXPECT_EQ(CeilTol(c.v), c.ceil) << c.v;
    EXPECT_EQ(TruncTol(c.v), c.trunc) << c.v;
    EXPECT_EQ(RoundHalfAway(c.v), c.half) << c.v;
    EXPECT_EQ(RoundAway(c.v), c.away) << c.v;
  }
  // Never -0.
  for (double v : {-0.3, -0.0, -1e-300, -0.49})
    for (double r : {FloorTol(-v), CeilTol(v), TruncTol(v), RoundHalfAway(v), RoundDigits(v, 0, &RoundHalfAway),
                     RoundDigits(v, -2, &TruncTol)})
      EXPECT_FALSE(std::signbit(r)) << v;
  // NaN is unequal to itself, so passing it through can only be checked with isnan.
  EXPECT_TRUE(std::isnan(FloorTol(std::numeric_limits<double>::quiet_NaN())));
  // DigitCount gives the number of digits before the decimal point, with the sign of the value:
  // 9.99 has one, 1000 has four, -25 gives -2, and 0.5 has none.
  EXPECT_EQ(DigitCount(0.5), 0);
  EXPECT_EQ(DigitCount(9.99), 1);
  EXPECT_EQ(DigitCount(1000), 4);
  EXPECT_EQ(DigitCount(-25), -2);
}

TEST(RoundingKernel, RoundDigits) {
  // Digits may be negative, fractional or huge. A fractional count is first rounded to the nearest
  // integer with ties to even, so 1.5 and 2.5 both mean 2 digits and 0.5 means none. With 400
  // digits the number comes back as it is; with -400 it becomes 0, because it is far smaller than
  // half of the unit rounded to.
  struct Case {
    double n, digits, want;
  } cases[] = {
      {0.285, 2, 0.29},  {1.005, 2, 1.01},  {2.675, 2, 2.68},  {-2.5, 0, -3},
      {0.49999999999999994, 0, 1},  // within the tolerance of the half
      {1234.5678, -2, 1200},  {1234.5678, 2, 1234.57},  {-1234.5678, -2, -1200},
      {1, 400, 1},       // 10^400 overflows: nothing to round
      {1, -400, 0},      // 10^400 overflows the other way
      {1.25, 1.5, 1.25}, {1.25, 2.5, 1.25},  // digits to the nearest, ties to even: 2
      {1.15, 0.5, 1},    // 0.5 -> 0
      {1e300, 2, 1e300}, {1e-300, 2, 0},  {4503599627370497.0, 0, 4503599627370497.0},
      {1e15 + 0.5, 0, 1e15 + 1},
      {5, 1e9, 5},       {5, -1e9, 0},
      {-1e300, 2, -1e300}, {1e300, -400, 0}, {-1e300, -2, -1e300}, {1e-300, -2, 0}, {-1e-300, 2, 0},
      {-0.4, 0, 0},      {-0.004, 2, 0},   {-4e-300, 0.5, 0},  {-1234.5678, 400, -1234.5678},
      {2.5, 2.5, 2.5},   {-2.5, -0.5, -3},  // -0.5 -> 0 digits, ties to even
  };
  for (const Case& c : cases) {
    const double r = RoundDigits(c.n, c.digits, &RoundHalfAway);
    EXPECT_EQ(r, c.want) << c.n << " " << c.digits;
    // A zero result must be a positive zero, also for negative input such as -0.004 at 2 digits.
    // The equality above would accept -0.
    EXPECT_FALSE(r == 0 && std::signbit(r)) << c.n << " " << c.digits << ": -0";
  }
  // The last argument chooses the rounding applied to the scaled number: 1234.56 truncates to 1234
  // and gives 1.234, while -1234.56 goes away from zero to -1235 and gives -1.235.
  EXPECT_EQ(RoundDigits(1.23456, 3, &TruncTol), 1.234);
  EXPECT_EQ(RoundDigits(-1.23456, 3, &RoundAway), -1.235);
}

TEST(DateKernel, SerialsOfThePlatformCalendar) {
  // Day 0 is 30 December 1899, and weekdays run from 1 for Sunday to 7 for Saturday. The rows for
  // 59 to 61 pin the end of February 1900, and the last row of each sign pins the limits of the
  // range, years 1 and 9999.
  struct Case {
    double serial;
    int y, m, d, weekday;
  } cases[] = {
      {0, 1899, 12, 30, 7},   {1, 1899, 12, 31, 1},  {2, 1900, 1, 1, 2},
      {59, 1900, 2, 27, 3},   {60, 1900, 2, 28, 4},  {61, 1900, 3, 1, 5},  // no 29 February 1900
      {36526.75, 2000, 1, 1, 7}, {36585, 2000, 2, 29, 3}, {2958465, 9999, 12, 31, 6},
      {-1, 1899, 12, 29, 6},  {-693593, 1, 1, 1, 2},
  };
  for (const Case& c : cases) {
    int32_t y, m, d, w;
    ASSERT_TRUE(XLSDecodeDate(c.serial, y, m, d)) << c.serial;
    // Packing the date into one number compares all three parts at once: 29 February 2000 becomes
    // 20000229.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.serial;
    ASSERT_TRUE(XLSDayOfWeek(c.serial, w));
    EXPECT_EQ(w, c.weekday) << c.serial;
    // Encoding yields whole days, so the time of day is removed from the serial before comparing:
    // 36526.75 becomes 36526.
    EXPECT_EQ(XLSEncodeDate(c.y, c.m, c.d), std::floor(c.serial));
  }
  // The first two bad serials lie one day outside the range on either side, after 31 December 9999
  // and before 1 January of year 1.
  int32_t y, m, d;
  for (double bad : {2958466.0, -693594.0, 1e300, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_FALSE(XLSDecodeDate(bad, y, m, d)) << bad;
  // Months and days carry.
  EXPECT_EQ(XLSEncodeDate(2000, 13, 1), XLSEncodeDate(2001, 1, 1));
  // Month 0 is December of the year before, and counting back from there month -11 is its January.
  EXPECT_EQ(XLSEncodeDate(2000, 0, 1), XLSEncodeDate(1999, 12, 1));
  EXPECT_EQ(XLSEncodeDate(2000, -11, 1), XLSEncodeDate(1999, 1, 1));
  // Day 0 is the last day of the month before, here 29 February as 2000 is a leap year. That year
  // has 366 days, so day 367 in the next check is 1 January 2001.
  EXPECT_EQ(XLSEncodeDate(2000, 3, 0), XLSEncodeDate(2000, 2, 29));
  EXPECT_EQ(XLSEncodeDate(2000, 1, 367), XLSEncodeDate(2001, 1, 1));
}

TEST_F(CalcFuncsTest, OneArgumentFunctions) {
  Mixed();
  // A numeric result of zero is expected as I:0 even from functions whose other results are D, as
  // with TAN(0) beside COS(0). ROWS and COLUMNS measure the area whichever corner is named first,
  // and a span of sheets does not multiply the count.
  const TEvalCase cases[] = {
      {"NA()", "code 42"},
      {"PI()", "D:3.14159265358979"},
      {"TRUE()", "B:1"},
      {"FALSE()", "B:0"},
      {"SIN(PI()/2)", "D:1"},
      {"COS(0)", "D:1"},
      {"TAN(0)", "I:0"},
      {"ATAN(1)*4", "D:3.14159265358979"},
      {"SQRT(16)", "D:4"},
      {"SQRT(-1)", "code 36"},           // domain errors are #NUM!
      {"EXP(1)", "D:2.71828182845905"},
      {"EXP(1000)", "code 36"},
      {"LN(EXP(2))", "D:2"},
      {"LN(0)", "code 36"},
      {"LOG10(1000)", "D:3"},
      {"ABS(-2.5)", "D:2.5"},
      {"ABS(\"x\")", "code 15"},
      {"INT(-2.5)", "D:-3"},             // floor, not truncation
      {"INT(2.9999999999999996)", "D:3"},
      {"INT(-0.5)", "D:-1"},
      {"INT(0.5)", "I:0"},
      {"INT(1000000000000000.5)", "D:1e+15"},
      {"SIGN(-3)", "I:-1"},
      {"SIGN(0)", "I:0"},
      {"SIGN(A4)", "I:1"},               // a date is a number
      {"SIGN(\"\")", "code 15"},
      {"LEN(\"abc\")", "I:3"},
      {"LEN(1/4)", "I:4"},               // 0.25
      {"LEN(E1)", "I:0"},
      {"VALUE(\"1e3\")", "D:1000"},
      {"VALUE(\"x\")", "code 15"},
      {"VALUE(\"\")", "N"},
      {"NOT(0)", "B:1"},
      {"NOT(\"true\")", "B:0"},
      {"DAY(A4)", "I:9"},                // serial 100: 9 April 1900
      {"MONTH(A4)", "I:4"},
      {"YEAR(A4)", "I:1900"},
      {"DAY(0)", "I:30"},
      {"YEAR(3000000)", "code 36"},
      {"LOWER(\"AbC\xc3\x89\")", "S:abc\xc3\x89"},  // ASCII letters only
      {"UPPER(\"aBc\xc3\xa9\")", "S:ABC\xc3\xa9"},
      {"ISTEXT(A2)", "B:1"},
      {"ISTEXT(A6)", "B:1"},
      {"ISTEXT(A1)", "B:0"},
      {"ISBLANK(E1)", "B:1"},
      {"ISBLANK(\"\")", "B:0"},
      {"ISBLANK(A1)", "B:0"},
      {"ISBLANK(C1)", "code 7"},         // an error cell ends the test
      {"ROWS(A1:C10)", "I:10"},
      {"COLUMNS(A1:C10)", "I:3"},
      {"ROWS(C10:A1)", "I:10"},
      {"COLUMNS(Sheet1:Sheet3!B2:E2)", "I:4"},
      {"ROWS(5)", "code -100"},
  };
  ExpectAll(cases);
}

TEST_F(CalcFuncsTest, TwoArgumentFunctions) {
  Mixed();
  // The MOD results are those of n - d * floor(n / d): for -5 and 3 that is -5 + 6 = 1, for 5 and
  // -3 it is 5 - 6 = -1. WEEKDAY type 1 numbers Sunday to Saturday 1 to 7, type 2 Monday to Sunday
  // 1 to 7, and type 3 Monday to Sunday 0 to 6. A zero significance in FLOOR gives code 7 unless
  // the number is zero too.
  const TEvalCase cases[] = {
      {"ROUND(2.5;0)", "D:3"},
      {"ROUND(-2.5;0)", "D:-3"},
      {"ROUND(0.285;2)", "D:0.29"},
      {"ROUND(1234.5678;-2)", "D:1200"},
      {"ROUND(-0.4;0)", "I:0"},
      {"ROUND(1;400)", "D:1"},
      {"ROUND(1;10000000000)", "D:1"},
      {"ROUND(1.25;1.5)", "D:1.25"},
      {"ROUNDUP(-1.1;0)", "D:-2"},
      {"ROUNDUP(1.21;1)", "D:1.3"},
      {"ROUNDUP(3.2)", "D:4"},
      {"ROUNDDOWN(-1.9;0)", "D:-1"},
      {"TRUNC(1.23456;3)", "D:1.234"},
      {"TRUNC(-8.9)", "D:-8"},
      {"MOD(5;3)", "D:2"},
      {"MOD(-5;3)", "D:1"},              // the sign of the divisor
      {"MOD(5;-3)", "D:-1"},
      {"MOD(5.5;2)", "D:1.5"},           // real operands
      {"MOD(6;3)", "I:0"},
      {"MOD(5;0)", "code 7"},
      {"WEEKDAY(36527)", "I:1"},         // a Sunday: 1 by default
      {"WEEKDAY(36527;1)", "I:1"},
      {"WEEKDAY(36527;2)", "I:7"},
      {"WEEKDAY(36527;3)", "I:6"},
      {"WEEKDAY(36528;3)", "I:0"},       // a Monday
      {"WEEKDAY(36527;9)", "I:1"},       // another type: unchanged
      {"LOG(1000)", "D:3"},              // exactly
      {"LOG(8;2)", "D:3"},
      {"LOG(100)", "D:2"},
      {"LOG(81;3)", "D:4"},
      {"LOG(8;1)", "code 36"},
      {"LOG(0)", "code 36"},
      {"LEFT(\"abc\")", "S:a"},
      {"LEFT(\"abc\";2)", "S:ab"},
      {"LEFT(\"abc\";-1)", "S:"},
      {"LEFT(\"abc\";10000000000)", "N"},       // a count that does not convert: no value
      {"RIGHT(\"abc\";5)", "S:abc"},
      {"RIGHT(\"abc\";0)", "S:"},
      {"RIGHT(\"abc\";2)", "S:bc"},
      {"LEFT(12.5;2)", "S:12"},
      {"FLOOR(2.5;1)", "D:2"},
      {"FLOOR(-2.5;-1)", "D:-2"},
      {"FLOOR(5;-1)", "code 15"},
      {"FLOOR(0;0)", "I:0"},
      {"FLOOR(1;0)", "code 7"},
      {"FLOOR(0.3;1)", "I:0"},
      {"CEILING(2.1;0.5)", "D:2.5"},
      {"CEILING(-2.1;-1)", "D:-3"},
      {"CEILING(0.07;0.01)", "D:0.07"},  // 7.000000000000001 absorbed
      {"POWER(2;0.5)", "D:1.4142135623731"},
      {"POWER(2;10)", "D:1024"},
      {"POWER(0;0)", "D:1"},             // as the operator ^
      {"POWER(0;-1)", "code 7"},
      {"POWER(-8;1/3)", "code 36"},
  };
  ExpectAll(cases);
}

TEST_F(CalcFuncsTest, IfMidDateAndPositions) {
  Mixed();
  // F1 is a formula cell so that the checks at the end of this test can count whether it was
  // calculated.
  SetFormula("F1", "1+1");
  // ROW(IF(FALSE;A1;C5)) shows that IF can hand on a reference, whereas SUM sees the chosen range
  // as a single value, 1 + 4 - 2.5. DATE adds 1900 to years below 1900, so 99 is 1999 and 1899
  // becomes 3799.
  const TEvalCase cases[] = {
      {"IF(1;2)", "D:2"},
      {"IF(0;2)", "B:0"},
      {"IF(0;2;3)", "D:3"},
      {"IF(TRUE;1;1/0)", "D:1"},         // the other branch is not evaluated
      {"IF(FALSE;1/0;1)", "D:1"},
      {"IF(1/0;1;2)", "code 7"},
      {"IF(\"x\";1;2)", "D:2"},
      {"IF(TRUE;E1;1)", "N"},
      {"SUM(IF(TRUE;A1:A8;0))", "D:2.5"},    // a value: the sum of the numbers (no dates)
      {"ROW(IF(FALSE;A1;C5))", "I:5"},
      {"MID(\"abcdef\";2;3)", "S:bcd"},
      {"MID(\"abcdef\";0;2)", "S:ab"},     // a start below 1 counts from the first
      {"MID(\"abcdef\";5;10)", "S:ef"},
      {"MID(\"abcdef\";7;1)", "S:"},
      {"MID(\"abcdef\";2;-1)", "S:"},
      {"MID(\"abcdef\";10000000000;1)", "code 15"},
      {"MID(\"abcdef\";2.5;1)", "S:b"},    // 2.5 -> 2, ties to even
      {"DATE(1900;1;1)", "T:2"},
      {"DATE(99;12;31)", "T:36525"},
      {"DATE(2000;13;1)", "T:36892"},      // months and days carry
      {"DATE(2000;1;0)", "T:36525"},
      {"DATE(2000;2;30)", "T:36586"},
      {"DATE(0;1;1)", "T:2"},
      {"DATE(1899;1;1)", "T:693598"},      // 3799
      {"DATE(10000;1;1)", "code 36"},
      {"DATE(1900;1;-5)", "code 36"},      // before 1900
      {"DATE(10000000000;1;1)", "code 15"},
      {"DATE(-1;1;1)", "code 36"},
      {"YEAR(DATE(2024;2;29))+MONTH(DATE(2024;2;29))", "D:2026"},
  };
  ExpectAll(cases);
  // ROW and COLUMN of the calculated cell, and of a reference.
  EXPECT_EQ(Eval("ROW()", "C5"), "I:5");
  // The second argument of Eval is the cell the formula is calculated in, which ROW() and COLUMN()
  // report when they have no argument. For an area they report its top left cell.
  EXPECT_EQ(Eval("COLUMN()", "C5"), "I:3");
  EXPECT_EQ(Eval("ROW(B7:D9)"), "I:7");
  EXPECT_EQ(Eval("COLUMN(B7:D9)"), "I:2");
  EXPECT_EQ(Eval("ROW(5)"), "code -100");
  // A text that spells an address is still a text and not a reference.
  EXPECT_EQ(Eval("COLUMN(\"A1\")"), "code -100");
  // The branch not taken reads nothing.
  calculations = 0;
  // The branch that skips F1 runs first, while F1 has not yet been calculated, so a count of 0
  // proves that it was left alone. The second formula then calculates it exactly once.
  EXPECT_EQ(Eval("IF(FALSE;F1;3)"), "D:3");
  EXPECT_EQ(calculations, 0);
  EXPECT_EQ(Eval("IF(TRUE;F1;3)"), "D:2");
  EXPECT_EQ(calculations, 1);
}

TEST_F(CalcFuncsTest, RandNowTodayTakeTheInjectedSources) {
  double next = 0.25;
  // The lambda holds next by reference, so assigning next further down changes what RAND draws
  // without installing a new source.
  calc.SetRandom([&] { return next; });
  calc.SetClock([] { return 45000.75; });  // 15 March 2023, 18:00
  const TEvalCase cases[] = {
      {"RAND()", "D:0.25"},
      {"NOW()", "T:45000.75"},
      {"TODAY()", "T:45000"},
      {"HOUR(NOW())", "code -100"},  // no handler
      {"DAY(TODAY())", "I:15"},
      {"RAND(1)", "D:0.25"},         // arguments are ignored
  };
  ExpectAll(cases);
  // A source must deliver values from 0 up to but not including 1. The bound itself, a negative
  // value and NaN each turn RAND into code 36.
  for (double bad : {1.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    next = bad;
    EXPECT_EQ(Eval("RAND()"), "code 36") << bad;
  }
  calc.SetClock([] { return std::numeric_limits<double>::infinity(); });
  EXPECT_EQ(Eval("NOW()"), "code 36");
  // The calculator's own generator and the system clock.
  calc.SetRandom(nullptr);
  // Passing null puts the built-in source back in place of the injected one, for the clock as for
  // the generator.
  calc.SetClock(nullptr);
  Variant v;
  // The formula is compiled once and evaluated a hundred times, so differing results show that
  // each evaluation draws anew.
  const auto rand = Compile("RAND()");
  double first = -1;
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(calc.GetValue(1, *rand, 0, 0, v, 0), 1);
    ASSERT_TRUE(v.AsDouble() >= 0 && v.AsDouble() < 1) << v.AsDouble();
    // -1 marks that nothing has been drawn yet, which works because a draw is never negative.
    if (first < 0) first = v.AsDouble();
    differs = differs || v.AsDouble() != first;
  }
  EXPECT_TRUE(differs);
  ASSERT_EQ(calc.GetValue(1, *Compile("NOW()-TODAY()"), 0, 0, v, 0), 1);
  EXPECT_TRUE(v.AsDouble() >= 0 && v.AsDouble() < 1) << v.AsDouble();
  ASSERT_EQ(calc.GetValue(1, *Compile("YEAR(TODAY())"), 0, 0, v, 0), 1);
  // The real clock moves on, so only a lower bound for the year can be checked.
  EXPECT_GE(v.AsInteger(), 2024);
}

TEST(RandomGenerator, SeededRepeatsAndStaysInRange) {
  TXLSRandom a, b;
  a.Seed(42);
  b.Seed(42);
  // The limits start at the wrong ends so that the first draw replaces both.
  double lo = 1, hi = 0;
  for (int i = 0; i < 10000; ++i) {
    const double x = a.Next();
    ASSERT_EQ(x, b.Next());
    ASSERT_TRUE(x >= 0 && x < 1) << x;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  // Of 10000 even draws about ten should fall in each outer thousandth. With the fixed seed the
  // outcome is the same on every run.
  EXPECT_LT(lo, 0.001);
  EXPECT_GT(hi, 0.999);
  TXLSRandom c;  // seeded at random
  c.Seed(43);
  // Seeding again rewinds the generator to its first value, which is then compared with the first
  // value of another seed.
  a.Seed(42);
  EXPECT_NE(a.Next(), c.Next());
}

TEST(NormSInv, MatchesPythonsInverseWithinAcklamsError) {
  // The points: 10^5 spread uniformly and log-uniformly over both tails, the
  // split points and their neighbours, the extremes.
  std::vector<double> ps;
  // A fixed seed keeps the points the same from run to run, so a reported worst p can be
  // reproduced.
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> uni(0, 1), expo(-300, 0);
  for (int i = 0; i < 50000; ++i) ps.push_back(uni(gen));
  for (int i = 0; i < 25000; ++i) ps.push_back(std::pow(10.0, expo(gen)));
  // These points approach 1 no closer than about 1e-15, since doubles just below 1 are about
  // 1.1e-16 apart and finer steps would be lost.
  for (int i = 0; i < 25000; ++i) ps.push_back(1 - std::pow(10.0, -15 * uni(gen)));
  for (double p : {1e-300, 1 - 1e-15, 0.02425, 0.97575, 0.5, 1e-10, 0.9999999})
    ps.push_back(p), ps.push_back(std::nextafter(p, 0)), ps.push_back(std::nextafter(p, 1));
  // The inverse exists only strictly between 0 and 1. A draw of 0 in the loop above would give 1 -
  // 1 = 0, and such a point would make both implementations raise an error.
  std::erase_if(ps, [](double p) { return !(p > 0 && p < 1); });

  const std::string dir = test::ScratchDir("normsinv");
  {
    std::ostringstream in;
    // Seventeen significant digits bring a double back exactly, so Python works on the same p. Its
    // repr does the same for the results on the way back.
    in.precision(17);
    for (double p : ps) in << p << "\n";
    const std::string t = in.str();
    ASSERT_TRUE(test::WriteFile(dir + "/p.txt", std::vector<uint8_t>(t.begin(), t.end())));
  }
  std::string out;
  const std::string script =
      "import sys, statistics\n"
      "n = statistics.NormalDist()\n"
      "for l in open(sys.argv[1]): print(repr(n.inv_cdf(float(l))))\n";
  ASSERT_TRUE(test::WriteFile(dir + "/inv.py", std::vector<uint8_t>(script.begin(), script.end())));
  if (test::Run("/usr/bin/python3 " + test::Quote(dir + "/inv.py") + " " + test::Quote(dir + "/p.txt"), &out) != 0)
    GTEST_SKIP() << "python3 is not available";
  std::istringstream want(out);
  double worst = 0, worstAt = 0;
  size_t n = 0;
  // The script prints one line for each input line, so points and results are matched by order
  // alone.
  for (double p : ps) {
    std::string line;
    ASSERT_TRUE(std::getline(want, line)) << n;
    const double w = std::strtod(line.c_str(), nullptr), g = NormSInv(p);
    // The error is relative, except where the expected value is 0, at p = 0.5, and a division
    // would be impossible.
    const double rel = w == 0 ? std::fabs(g) : std::fabs(g - w) / std::fabs(w);
    if (rel > worst) worst = rel, worstAt = p;
    ++n;
  }
  EXPECT_EQ(n, ps.size());
  // Being relative, the limit grows with the result: at p = 0.975, where the inverse is about
  // 1.96, it allows a difference of about 2.4e-9.
  EXPECT_LE(worst, 1.2e-9) << "at p = " << worstAt;
  EXPECT_EQ(NormSInv(0.5), 0.0);
  for (double bad : {0.0, 1.0, -1.0, 2.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(NormSInv(bad), std::domain_error) << bad;
}

TEST_F(CalcFuncsTest, NormSInvAndText) {
  Mixed();
  // The NORMSINV results are rounded first because the approximation differs from the true value
  // at about the ninth significant digit, which the result string would show. In TEXT the second
  // section of a format serves negative numbers and replaces the minus sign, so -1 becomes (1). A
  // Boolean ignores the number format.
  const TEvalCase cases[] = {
      {"NORMSINV(0.5)", "I:0"},
      {"ROUND(NORMSINV(0.01);4)", "D:-2.3263"},
      {"ROUND(NORMSINV(0.975);6)", "D:1.959964"},
      {"NORMSINV(0)", "code 36"},
      {"NORMSINV(1)", "code 36"},
      {"NORMSINV(\"x\")", "code 15"},
      {"NORMSINV(1/0)", "code 15"},   // its own code is not passed on
      {"NORMSINV()", "code 15"},
      {"TEXT(1234.567;\"0.00\")", "S:1234.57"},
      {"TEXT(1234.567;\"#,##0\")", "S:1,235"},
      {"TEXT(0.25;\"0%\")", "S:25%"},
      {"TEXT(A4;\"YYYY-MM-DD\")", "S:1900-04-09"},  // the date cell, serial 100
      {"TEXT(36526;\"d mmm yyyy\")", "S:1 Jan 2000"},
      {"TEXT(-1;\"0;(0)\")", "S:(1)"},
      {"TEXT(\"abc\";\"@\")", "S:abc"},
      {"TEXT(TRUE;\"0\")", "S:True"},
      {"TEXT(E1;\"0\")", "S:"},
      {"TEXT(1/0;\"0\")", "code 7"},
      {"TEXT(1;1/0)", "code 7"},
      {"TEXT(1)", "code 15"},
      {"LEN(TEXT(PI();\"0.000\"))", "I:5"},
  };
  ExpectAll(cases);
}

TEST_F(CalcFuncsTest, BadInputGivesACode) {
  Set("A1", Variant(std::numeric_limits<double>::infinity()));
  Set("A2", Variant(std::numeric_limits<double>::quiet_NaN()));
  // These functions get the non-finite cell as their first argument. Those that need two arguments
  // are called with a 2 as the second, as in MOD(A1;2), the others with one, as in SIN(A1).
  for (const char* f : {"SIN", "ABS", "INT", "SIGN", "DAY", "ROUND", "MOD", "FLOOR", "CEILING", "POWER", "LOG",
                        "WEEKDAY", "TRUNC", "ROUNDUP"}) {
    for (const char* cell : {"A1", "A2"}) {
      const std::string two = std::string(f) + "(" + cell + ";2)", one = std::string(f) + "(" + cell + ")";
      const bool fixedTwo = std::string(f) == "ROUND" || std::string(f) == "MOD" || std::string(f) == "FLOOR" ||
                            std::string(f) == "CEILING" || std::string(f) == "POWER";
      const std::string r = Eval(fixedTwo ? two : one);
      // Finding the prefix at position 0 means the result starts with it. Any code will do here;
      // what matters is that no infinite or undefined value comes out as a result.
      EXPECT_EQ(r.rfind("code ", 0), 0u) << (fixedTwo ? two : one) << " " << r;
    }
  }
  // Every function with an infinite, undefined or minus infinite cell in each argument.
  Set("A3", Variant(-std::numeric_limits<double>::infinity()));
  const char* const templates[] = {
      "COS(@)", "TAN(@)", "ATAN(@)", "SQRT(@)", "EXP(@)", "LN(@)", "LOG10(@)", "LEN(@)", "VALUE(@)", "NOT(@)",
      "MONTH(@)", "YEAR(@)", "LOWER(@)", "ISTEXT(@)", "ISBLANK(@)", "NORMSINV(@)", "ROUND(2;@)", "ROUNDDOWN(@;1)",
      "MOD(1;@)", "POWER(2;@)", "LOG(8;@)", "LEFT(\"abc\";@)", "RIGHT(@;1)", "FLOOR(1;@)", "CEILING(@;1)",
      "TEXT(@;\"0\")", "TEXT(1;@)", "WEEKDAY(1;@)", "IF(@;1;2)", "MID(@;1;1)", "MID(\"abc\";1;@)",
      "DATE(2000;@;1)", "DATE(2000;1;@)",
  };
  for (const char* t : templates)
    for (const char* cell : {"A1", "A2", "A3"}) {
      std::string f = t;
      // Only the first @ is replaced, so each template carries exactly one, placed at the argument
      // under test.
      f.replace(f.find('@'), 1, cell);
      const std::string r = Eval(f);
      EXPECT_EQ(r.rfind("code ", 0), 0u) << f << " " << r;
    }
  // The counts 1000000000 and 10000000000 lie on either side of the largest 32-bit integer,
  // 2147483647. ROUND gives 0 for both when negative, while MID, DATE and WEEKDAY answer code 15
  // to the larger one. The smaller one is accepted as a day number by DATE and fails only because
  // the date it leads to is out of range, with code 36.
  const TEvalCase cases[] = {
      {"ROUND(1;-1000000000)", "I:0"},
      {"ROUND(1;1000000000)", "D:1"},
      {"ROUNDUP(1.5;-1000000000)", "I:0"},
      {"TRUNC(1.5;1000000000)", "D:1.5"},
      {"ROUND(1;-10000000000)", "I:0"},
      {"MID(\"abc\";10000000000;1)", "code 15"},
      {"MID(\"abc\";1;10000000000)", "code 15"},
      {"LEFT(\"abc\";1000000000)", "S:abc"},
      {"DATE(10000000000;1;1)", "code 15"},
      {"DATE(2000;10000000000;1)", "code 15"},
      {"DATE(2000;1;1000000000)", "code 36"},   // past the year 9999
      {"DATE(2000;-1000000000;1)", "code 36"},
      {"WEEKDAY(1;10000000000)", "code 15"},
      {"NORMSINV(10^-320)", "D:-38.2691253996687"},  // a subnormal p (Python: -38.26912534303265)
      {"POWER(10;400)", "code 36"},
      {"EXP(-1000)", "I:0"},
      {"ROUND(1;A2)", "code 36"},  // a non-finite cell is #NUM! when read
      {"MID(\"abc\";A2;1)", "code 36"},
      {"DATE(A1;1;1)", "code 36"},
      {"LEFT(\"abc\";A2)", "code 36"},
  };
  ExpectAll(cases);
}

}  // namespace
}  // namespace tessel::test
