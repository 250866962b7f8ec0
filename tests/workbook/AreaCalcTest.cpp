// Areas in formulas visit only the cells that exist: their results equal those
// of the walk over every position of the area, on sparse and dense sheets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "formula/qxCalc.h"
#include "formula/qxExternSheet.h"
#include "tessel/Range.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"
#include "CalcOutcome.h"

namespace tessel {
namespace {

using test::Outcome;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Sheets "Data" and "Data2" with cells, and "Calc" for the formulas. A second
// calculator over the same workbook reads areas position by position through
// the cell-value callback alone: the walk the store visit must agree with.
class AreaCalcTest : public ::testing::Test {
 protected:
  AreaCalcTest()
      : data(wb.Sheets().Add()),
        data2(wb.Sheets().Add()),
        calcSheet(wb.Sheets().Add()),
        walk(&TXLSBook::Of(wb).ExternRefs(), [this](int32_t s, int32_t r, int32_t c, Variant& v, bool& out) {
          return TXLSBook::Of(wb).GetCellValue(s, r, c, v, out);
        }) {
    data->SetWorkSheetName(u"Data");
    data2->SetWorkSheetName(u"Data2");
    calcSheet->SetWorkSheetName(u"Calc");
  }

  void Put(IXLSWorksheet& sheet, int row, int col, const Variant& v) {
    sheet.Cells(row + 1, col + 1)->SetValue(v);
  }

  // Fast and walking results of a formula on the Calc sheet.
  std::pair<std::string, std::string> Both(const std::string& text) {
    auto f = TXLSBook::Of(wb).GetCompiledFormula(U16(text), calcSheet->GetSheetID());
    if (!f) return {"no tree", "no tree"};
    TXLSBook::Of(wb).IncChangeID();
    Variant fast, slow;
    const int rf = TXLSBook::Of(wb).GetFormulaValue(calcSheet->GetIndex(), *f, 0, 0, fast);
    TXLSBook::Of(wb).IncChangeID();
    const int rs = walk.GetValue(calcSheet->GetIndex(), *f, 0, 0, slow, 0);
    return {Outcome(rf, fast), Outcome(rs, slow)};
  }

  void ExpectSameAsWalk(const std::vector<std::string>& formulas) {
    for (const std::string& text : formulas) {
      const auto [fast, slow] = Both(text);
      EXPECT_EQ(fast, slow) << text;
    }
  }

  TXLSWorkbook wb;
  std::shared_ptr<IXLSWorksheet> data, data2, calcSheet;
  TXLSCalculator walk;
};

const std::vector<std::string> kFormulas = {
    "Data!A1:C5",        "Data!A:A",          "Data!C:C",           "Data!7:7",
    "Data!A1:IV65536",   "Data!B2:D40",       "Data!D1:IV65536",    "Data!AZ1:IV65536",
    "Data!B3",           "Data!Z99",          "-Data!A1:H50",       "Data!A1:H50*2",
    "Data!A1:H50=Data!A1:H50",                "Data!A1:H50&\"|\"",  "Data!A1:IV65536>100",
    "Data:Data2!A1:H50", "Data:Data2!A:IV",   "Data2!A1:IV65536",   "Data!H50:A1",
};

TEST_F(AreaCalcTest, SparseSheetGivesTheWalksResults) {
  const struct {
    int row, col;
    Variant v;
  } cells[] = {
      {0, 0, Variant(1.0)},     {6, 2, Variant(2.5)},      {299, 16, Variant(u"t")}, {3999, 59, Variant(true)},
      {2, 1, Variant::Date(9)}, {4000, 60, Variant(16.0)}, {49, 7, Variant(0.1)},    {1, 1, Variant(u"")},
  };
  for (const auto& c : cells) Put(*data, c.row, c.col, c.v);
  Put(*data, 10, 3, Variant(u"=A1*3+C7"));
  Put(*data2, 5, 5, Variant(7.0));
  ExpectSameAsWalk(kFormulas);
  // The sum of the numbers (not the date) in the order of the rows, computed here.
  EXPECT_EQ(Both("Data!A1:IV65536").first, Outcome(1, Variant(1.0 + 2.5 + 5.5 + 0.1 + 16.0)));
}

TEST_F(AreaCalcTest, DenseSheetGivesTheWalksResults) {
  // Fractions whose sum depends on the order of the additions.
  double rowMajor = 0;
  for (int r = 0; r < 60; ++r)
    for (int c = 0; c < 12; ++c) {
      const double v = 1.0 / (1 + r * 12 + c) + (c % 3 == 0 ? 1e8 : 0);
      Put(*data, r, c, Variant(v));
      rowMajor += v;
    }
  Put(*data, 20, 4, Variant(u"text"));
  Put(*data, 21, 4, Variant(false));
  Put(*data, 30, 12, Variant(u"=A1+B1"));
  for (int r = 0; r < 50; r += 7) Put(*data2, r, r % 9, Variant(r * 0.5));
  ExpectSameAsWalk(kFormulas);
  // Before any text went in, the whole-sheet sum was the row-major sum.
  TXLSWorkbook plain;
  auto s = plain.Sheets().Add();
  for (int r = 0; r < 60; ++r)
    for (int c = 0; c < 12; ++c) TXLSWorksheet::Of(*s).Cells(r + 1, c + 1)->SetValue(Variant(1.0 / (1 + r * 12 + c) + (c % 3 == 0 ? 1e8 : 0)));
  const Variant total = plain.Calculate(u"A1:IV65536");
  EXPECT_EQ(Outcome(1, total), Outcome(1, Variant(rowMajor)));
}

TEST_F(AreaCalcTest, EveryCellKindGivesTheWalksResults) {
  // Plain values of each kind, formulas giving each kind (an area read twice
  // in one formula takes the second time the kept results), and a merged area
  // whose covered cells hold numbers that read as nothing.
  const struct {
    int row, col;
    Variant v;
  } cells[] = {
      {0, 0, Variant(3.0)},          {0, 1, Variant::Date(40000.5)}, {0, 2, Variant(true)},
      {0, 3, Variant(u"12")},        {1, 0, Variant(-2.25)},         {1, 1, Variant(u"=A1*2")},
      {1, 2, Variant(u"=A1>1")},     {1, 3, Variant(u"=\"x\"&A1")},  {2, 0, Variant(u"=B1+1")},
      {2, 1, Variant(u"=TODAY()*0+B1")}, {2, 2, Variant()},          {40, 9, Variant(8.0)},
  };
  for (const auto& c : cells) Put(*data, c.row, c.col, c.v);
  for (int r = 5; r < 9; ++r)
    for (int c = 0; c < 3; ++c) Put(*data, r, c, Variant(100.0 * r + c));
  data->GetRange(u"A6:C9")->Merge();
  const std::vector<std::string> formulas = {
      "SUM(Data!A1:J41)",      "COUNT(Data!A1:J41)",       "COUNTA(Data!A1:J41)",   "AVERAGE(Data!A1:J41)",
      "MIN(Data!A1:J41)",      "MAX(Data!A1:J41)",         "SUM(Data!A1:C3)",       "SUM(Data!B1:B3)",
      "COUNTIF(Data!A1:J41;\">1\")", "SUMIF(Data!A1:J41;\">0\")", "COUNTIF(Data!A1:J41;\"x*\")",
      "SUM(Data!A5:C9)",       "COUNTA(Data!A6:C9)",       "Data!A1:J41",           "AND(Data!C1:C2)",
      "SUM(Data!A1:C3)+SUM(Data!A1:C3)-COUNT(Data!A1:C3)",
  };
  ExpectSameAsWalk(formulas);
  // An error cell or an error result ends the area with its code in either reading.
  Put(*data, 3, 4, Variant::Error(xlsCalcDiv0));
  ExpectSameAsWalk(formulas);
  Put(*data, 3, 4, Variant(u"=1/0"));
  ExpectSameAsWalk(formulas);
  EXPECT_EQ(Both("SUM(Data!A1:J41)").first, "code " + std::to_string(xlsCalcDiv0));
}

TEST_F(AreaCalcTest, FailuresComeInTheWalksOrder) {
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 6; ++c) Put(*data, r, c, Variant(1.0 * r + c));
  Put(*data, 9, 1, Variant(u"=\"a\"*2"));  // #VALUE! in row 10
  Put(*data, 4, 3, Variant(u"=1/0"));      // #DIV/0! in row 5, first in row order
  Put(*data, 40, 2, Variant(u"=Data2!A1:A3"));
  Put(*data2, 1, 0, Variant(u"=Data!A1+1"));
  ExpectSameAsWalk(kFormulas);
  EXPECT_EQ(Both("Data!A1:F30").first, "code 7");
  EXPECT_EQ(Both("Data!A6:F30").first, "code 15");
  EXPECT_EQ(Both("Data!A11:F30").first, Both("Data!A11:F30").second);
}

TEST_F(AreaCalcTest, SheetsUsedToTheirLastRowAndColumn) {
  // The used range reaches column IV and row 65536: positions past them fail in the walk.
  Put(*data, 0, 255, Variant(2.0));
  Put(*data, 65535, 0, Variant(3.0));
  Put(*data, 300, 100, Variant(5.0));
  ExpectSameAsWalk(kFormulas);
  // The visit of the store against the position walk, for rectangles that
  // reach past the sheet, lie outside it or start before it.
  const int kRects[][4] = {
      {0, 10, 250, 300},   {0, 65535, 0, 255}, {65530, 65540, 0, 3}, {-1, 5, 0, 5},     {0, 5, -2, 5},
      {300, 300, 100, 100}, {5, 4, 0, 9},      {70000, 70001, 0, 0}, {0, 0, 256, 300},  {299, 301, 99, 300},
  };
  for (int sheet : {1, 2, 4}) {
    for (const auto& q : kRects) {
      std::vector<std::string> walked, visited;
      int walkRes = 1;
      Variant v;
      for (int r = q[0]; r <= q[1] && walkRes == 1; ++r) {
        bool rowsDone = false;
        for (int c = q[2]; c <= q[3]; ++c) {
          bool outside = false;
          const int res = TXLSBook::Of(wb).GetCellValue(sheet, r, c, v, outside);
          if (outside) {
            rowsDone = c == q[2];
            break;
          }
          if (res != 1) {
            walkRes = res;
            break;
          }
          if (sheet <= 3 && TXLSWorksheet::Of(*wb.GetWorksheets().GetSheet(sheet)).Cells().GetValue(r, c))
            walked.push_back(std::to_string(r) + "," + std::to_string(c) + "=" + Outcome(1, v));
        }
        if (rowsDone) break;
      }
      // The visit hands over values only; the positions come from the order.
      for (std::string& w : walked) w = w.substr(w.find('=') + 1);
      const int res = TXLSBook::Of(wb).GetCellValues(sheet, q[0], q[1], q[2], q[3], [&](const Variant& value) {
        visited.push_back(Outcome(1, value));
        return 1;
      });
      EXPECT_EQ(res, walkRes) << sheet << ": " << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
      EXPECT_EQ(visited, walked) << sheet << ": " << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
    }
  }
}

TEST_F(AreaCalcTest, ProcessFunctionsOverEmptyPositions) {
  // Functions that count empty positions (a criterion that Null meets) still
  // see every position of the used range; the others only the cells.
  Put(*data, 0, 0, Variant(4.0));
  Put(*data, 3, 2, Variant(u"x"));
  Put(*data, 8, 1, Variant(2.0));
  Put(*data, 12, 4, Variant(true));
  auto f = TXLSBook::Of(wb).GetCompiledFormula(u"Data!A1:F20", calcSheet->GetSheetID());
  ASSERT_TRUE(f);
  const struct {
    int32_t func;
    TXLSCompCond cond;
    Variant criterion;
  } cases[] = {
      {0, qxCompNone, Variant()},     {4, qxCompNone, Variant()},        {5, qxCompNone, Variant()},
      {6, qxCompNone, Variant()},     {7, qxCompNone, Variant()},        {169, qxCompNone, Variant()},
      {346, qxCompNone, Variant()},   {346, qxCompLT, Variant(3.0)},     {346, qxCompNE, Variant(4.0)},
      {346, qxCompEQ, Variant::Null()}, {346, qxCompGT, Variant(1.0)},   {345, qxCompGE, Variant(2.0)},
      {36, qxCompNone, Variant()},    {36, qxCompGT, Variant(1.0)},
  };
  TXLSCalculator& fast = TXLSBook::Of(wb).Calculator();
  for (const auto& c : cases) {
    Variant addF = Variant::Null(), valF = Variant::Null(), addS = Variant::Null(), valS = Variant::Null();
    const int rf = fast.GetValueItemRange(calcSheet->GetIndex(), f->GetTree(), c.func, &TXLSCalculator::ExcelSum,
                                          0, 0, addF, valF, c.cond, c.criterion);
    const int rs = walk.GetValueItemRange(calcSheet->GetIndex(), f->GetTree(), c.func, &TXLSCalculator::ExcelSum,
                                          0, 0, addS, valS, c.cond, c.criterion);
    EXPECT_EQ(Outcome(rf, valF), Outcome(rs, valS)) << c.func << " " << c.cond;
    EXPECT_EQ(Outcome(1, addF), Outcome(1, addS)) << c.func << " " << c.cond;
  }
  // COUNTIF without a criterion counts the 20 x 5 positions of the used range.
  Variant add = Variant::Null(), count = Variant::Null();
  ASSERT_EQ(fast.GetValueItemRange(calcSheet->GetIndex(), f->GetTree(), 346, &TXLSCalculator::ExcelSum, 0, 0, add,
                                   count),
            1);
  EXPECT_EQ(Outcome(1, count), "I:65");
}

// The walk with runs of numbers hands over the same values in the same order
// as the walk of single values, and ends with the same code: long runs past
// the buffer, a number run broken by a date run, runs across tile edges,
// kept and stale formula results among plain cells.
TEST_F(AreaCalcTest, NumberRunsCarryTheValuesWalk) {
  for (int r = 0; r < 200; ++r) Put(*data, r, 0, Variant(r * 0.25));
  for (int r = 28; r < 40; ++r)
    for (int c = 5; c < 11; ++c) Put(*data, r, c, (r + c) % 3 ? Variant(1.0 * r * c) : Variant::Date(r + c));
  Put(*data, 70, 0, Variant(u"t"));
  Put(*data, 71, 0, Variant(true));
  Put(*data, 72, 0, Variant());
  Put(*data, 130, 0, Variant::Error(xlsCalcNA));
  for (int r = 0; r < 100; ++r) Put(*data, r, 1, Variant(U16("=A" + std::to_string(r + 1) + "*2")));
  Put(*data, 50, 1, Variant(u"=TODAY()*0+A51"));
  Put(*data, 51, 1, Variant(u"=\"s\"&A52"));
  struct TRecord final : TXLSCellNumberVisit {
    std::vector<std::string> seen;
    size_t stopAt = SIZE_MAX;
    int Numbers(const double* x, size_t n, bool dates) override {
      for (size_t i = 0; i < n; ++i)
        if (const int res = Take(dates ? Variant::Date(x[i]) : Variant(x[i])); res != 1) return res;
      return 1;
    }
    int Value(const Variant& v) override { return Take(v); }
    int Take(const Variant& v) {
      seen.push_back(Outcome(1, v));
      return seen.size() == stopAt ? 77 : 1;
    }
  };
  const int kRects[][4] = {
      {0, 199, 0, 0}, {0, 65535, 0, 255}, {28, 39, 5, 10}, {31, 32, 7, 8}, {60, 140, 0, 1}, {0, 63, 0, 0},
      {0, 64, 0, 0},  {63, 64, 0, 0},     {45, 55, 0, 2},  {200, 300, 0, 3}, {5, 4, 0, 0},
  };
  TXLSBook& book = TXLSBook::Of(wb);
  for (const bool kept : {false, true}) {
    book.IncChangeID();
    if (kept) book.Calculate(u"SUM(Data!B1:B100)");  // the formula results of this counter are kept
    for (const auto& q : kRects) {
      for (const size_t stopAt : {SIZE_MAX, size_t{1}, size_t{65}, size_t{130}}) {
        std::vector<std::string> values;
        const int valuesRes = book.GetCellValues(1, q[0], q[1], q[2], q[3], [&](const Variant& v) {
          values.push_back(Outcome(1, v));
          return values.size() == stopAt ? 77 : 1;
        });
        TRecord runs;
        runs.stopAt = stopAt;
        const int runsRes = book.GetCellNumbers(1, q[0], q[1], q[2], q[3], runs);
        EXPECT_EQ(runsRes, valuesRes) << kept << " " << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
        EXPECT_EQ(runs.seen, values) << kept << " " << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
      }
    }
  }
}

// Every counting and summing function over areas where numbers, dates and the
// other kinds alternate at tile edges, with arguments before and after the
// area, the same area twice (the second time from kept results) and formula
// results made stale by an edit.
TEST_F(AreaCalcTest, SumLikeFunctionsOverNumberRuns) {
  for (int r = 0; r < 80; ++r)
    for (int c = 0; c < 10; ++c) {
      const int k = r * 10 + c;
      Variant v = Variant(1.0 / (k + 3) + (k % 7 == 0 ? 1e9 : 0) - (k % 11 == 0 ? 3e8 : 0));
      if (k % 13 == 5) v = Variant::Date(40000 + k);
      if (k % 29 == 3) v = Variant(u"7");
      if (k % 31 == 4) v = Variant(k % 2 == 0);
      if (k % 37 == 6) continue;
      Put(*data, r, c, v);
    }
  for (int r = 30; r < 34; ++r) Put(*data, r, 10, Variant(U16("=A" + std::to_string(r + 1) + "+H" + std::to_string(r))));
  Put(*data, 32, 11, Variant(u"=C5*3"));
  const std::vector<std::string> areas = {"Data!A1:L80", "Data!H29:L36", "Data!A1:A80", "Data!K31:K34",
                                          "Data!A30:IV35", "Data:Data2!A1:L80"};
  const std::vector<std::string> functions = {"SUM(%)",       "COUNT(%)",      "COUNTA(%)",  "AVERAGE(%)",
                                              "MIN(%)",       "MAX(%)",        "SUM(1.5;%)", "AVERAGE(5;%;2)",
                                              "MIN(%;-1E10)", "MAX(1E10;%)",   "COUNT(%;%)", "SUM(%)+SUM(%)",
                                              "COUNTIF(%;\">0.01\")", "COUNTIF(%;\"<=40100\")",
                                              "COUNTIF(%;\"7\")",   "COUNTIF(%;\"<>7\")", "COUNTIF(%;\"x\")",
                                              "COUNTIF(%;TRUE)",    "COUNTIF(%;\">=abc\")", "SUMIF(%;\">0.1\")",
                                              "AVERAGE(%)-AVERAGE(%)"};
  std::vector<std::string> formulas;
  for (const std::string& f : functions)
    for (const std::string& a : areas) {
      std::string t = f;
      for (size_t p; (p = t.find('%')) != std::string::npos;) t.replace(p, 1, a);
      formulas.push_back(t);
    }
  Put(*data2, 3, 3, Variant(2.0));
  ExpectSameAsWalk(formulas);
  // Kept results of one counter, then an edit under them.
  TXLSBook::Of(wb).Calculate(u"SUM(Data!A1:L80)");
  Put(*data, 29, 7, Variant(-4.5));
  ExpectSameAsWalk(formulas);
  // The sum of a column adds its numbers and dates in row order.
  double byRow = 0;
  for (int r = 0; r < 80; ++r) {
    Variant v = data->Cells(r + 1, 1)->GetValue();
    if (v.Type() == VarType::Double || v.Type() == VarType::Date) byRow += v.AsDouble();
  }
  EXPECT_EQ(Outcome(1, TXLSBook::Of(wb).Calculate(u"SUM(Data!A1:A80)")), Outcome(1, Variant(byRow)));
}

// Criteria of every kind against a column of numbers and dates, through the
// step itself, as the walk of single values judges them.
TEST_F(AreaCalcTest, CriteriaOnNumberRuns) {
  for (int r = 0; r < 90; ++r) Put(*data, r, 0, r % 4 == 1 ? Variant::Date(r) : Variant(r - 20.5));
  auto f = TXLSBook::Of(wb).GetCompiledFormula(u"Data!A1:A90", calcSheet->GetSheetID());
  ASSERT_TRUE(f);
  const Variant criteria[] = {Variant(3.0),        Variant(-0.5),         Variant(9),
                              Variant::Date(9),    Variant(u"9"),         Variant(u" 9 "),
                              Variant(u"abc"),     Variant(u""),          Variant(true),
                              Variant::Null(),     Variant::Error(xlsCalcNA), Variant(std::nan(""))};
  TXLSCalculator& fast = TXLSBook::Of(wb).Calculator();
  for (const TXLSProcessFunc process : {&TXLSCalculator::ExcelSum, &TXLSCalculator::ExcelAggregate})
    for (const int32_t func : {0, 4, 5, 6, 7, 169, 345, 346})
      for (const Variant& criterion : criteria)
        for (int cond = qxCompNone; cond <= qxCompNE; ++cond) {
          Variant addF = Variant::Null(), valF = Variant::Null(), addS = Variant::Null(), valS = Variant::Null();
          const auto c = static_cast<TXLSCompCond>(cond);
          const int rf =
              fast.GetValueItemRange(calcSheet->GetIndex(), f->GetTree(), func, process, 0, 0, addF, valF, c, criterion);
          const int rs =
              walk.GetValueItemRange(calcSheet->GetIndex(), f->GetTree(), func, process, 0, 0, addS, valS, c, criterion);
          const std::string what = std::to_string(func) + " " + std::to_string(cond) + " " + Outcome(1, criterion);
          EXPECT_EQ(Outcome(rf, valF), Outcome(rs, valS)) << what;
          EXPECT_EQ(Outcome(1, addF), Outcome(1, addS)) << what;
        }
}

// Areas read formula cells' number results from the store's kept copies: every
// edit that can change a result (a value, a formula replaced in the same slot,
// a formula freed and its slot reused) must reach the next calculation.
TEST_F(AreaCalcTest, KeptFormulaResultsFollowEveryChange) {
  Put(*data, 0, 0, Variant(1.0));
  for (int r = 1; r < 6; ++r) Put(*data, r, 0, Variant(u"=A1*" + std::u16string(1, char16_t(u'0' + r))));
  auto sum = [&] { return Outcome(1, TXLSBook::Of(wb).Calculate(u"SUM(Data!A1:A6)")); };
  EXPECT_EQ(sum(), "D:16");
  EXPECT_EQ(sum(), "D:16");  // the second read comes from the kept results
  Put(*data, 0, 0, Variant(2.0));
  EXPECT_EQ(sum(), "D:32");
  Put(*data, 3, 0, Variant(u"=A1*100"));  // replaces the formula of A4 in its slot
  EXPECT_EQ(sum(), "D:226");
  Put(*data, 2, 0, Variant(u"x"));  // frees A3's slot; A3 is text now
  EXPECT_EQ(sum(), "D:222");
  Put(*data, 9, 0, Variant(u"=A1-1000"));  // a new formula may take the freed slot
  EXPECT_EQ(Outcome(1, TXLSBook::Of(wb).Calculate(u"SUM(Data!A1:A10)")), "D:-776");
  // A result that is no number is never kept as one.
  Put(*data, 4, 0, Variant(u"=\"t\"&A1"));
  EXPECT_EQ(sum(), "D:214");
  EXPECT_EQ(Outcome(1, TXLSBook::Of(wb).Calculate(u"COUNTA(Data!A1:A6)")), "I:6");
}

TEST(AreaCalc, ErrorChainThroughTheWorkbook) {
  // A1 = 1/0 down a chain of 16000 cells, saved and read back: the middle and
  // the last cell give #DIV/0!, read in either order.
  TMemoryStream file;
  {
    TXLSWorkbook wb;
    auto s = wb.Sheets().Add();
    TXLSWorksheet::Of(*s).Cells(1, 1)->SetValue(Variant(u"=1/0"));
    for (int r = 2; r <= 16000; ++r) TXLSWorksheet::Of(*s).Cells(r, 1)->SetValue(Variant(U16("=A" + std::to_string(r - 1) + "+1")));
    Variant v;
    bool out;
    EXPECT_EQ(TXLSBook::Of(wb).GetCellValue(1, 15999, 0, v, out), 7);
    EXPECT_EQ(TXLSBook::Of(wb).GetCellValue(1, 7999, 0, v, out), 7);
    ASSERT_EQ(wb.SaveAs(file, 2), 1);
  }
  TMemoryStream in(std::move(file.Bytes()));
  TXLSWorkbook wb;
  ASSERT_EQ(wb.Open(in), 1);
  Variant v;
  bool out;
  EXPECT_EQ(TXLSBook::Of(wb).GetCellValue(1, 7999, 0, v, out), 7);
  EXPECT_EQ(TXLSBook::Of(wb).GetCellValue(1, 15999, 0, v, out), 7);
  EXPECT_EQ(TXLSBook::Of(wb).GetCellValue(1, 0, 0, v, out), 7);
  EXPECT_TRUE(wb.Calculate(u"A16000").IsNull());
  EXPECT_EQ(wb.GetWorksheets().GetSheet(1)->Cells(8000, 1)->GetValue(), Variant::Error(7));
}

}  // namespace
}  // namespace tessel
