// Formula cells read by other formulas while they are calculated: a result
// the formula holds from its own calculation, the kept number beside the slot
// and a fresh calculation give the same value and code, in every order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

// A column A1..An: A1 holds `first`, each cell below `step` with {} for the
// cell above. Each cell is calculated as the outermost formula, in the order
// given; the outcomes come back in row order.
struct TChain {
  TXLSWorkbook wb;
  std::shared_ptr<IXLSWorksheet> sheet = wb.Sheets().Add();
  int rows;

  TChain(const std::string& first, const std::string& step, int n) : rows(n) {
    sheet->Cells(1, 1)->SetValue(Variant(U16(first)));
    for (int r = 2; r <= n; ++r) {
      std::string f = step;
      f.replace(f.find("{}"), 2, "A" + std::to_string(r - 1));
      sheet->Cells(r, 1)->SetValue(Variant(U16(f)));
    }
  }

  std::vector<std::string> Calculate(bool upwards) {
    TXLSBook& book = TXLSBook::Of(wb);
    book.IncChangeID();
    TXLSCellHeap& cells = TXLSWorksheet::Of(*sheet).Cells();
    std::vector<std::string> out(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
      const int r = upwards ? rows - 1 - i : i;
      const TXLSCellRef* cell = cells.GetValue(static_cast<uint32_t>(r), 0);
      const TXLSCompiledFormula* f = cell ? cells.GetCompiledFormula(*cell) : nullptr;
      if (!f) {
        out[size_t(r)] = "no formula";
        continue;
      }
      Variant v;
      out[size_t(r)] = Outcome(book.GetFormulaValue(sheet->GetIndex(), *f, r, 0, v), v);
    }
    return out;
  }

  // Each cell read through the calculator's cell callback, lowest first.
  std::vector<std::string> ReadCells() {
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
      Variant v;
      bool outside = false;
      const int res = TXLSBook::Of(wb).GetCellValue(sheet->GetIndex(), r, 0, v, outside);
      out.push_back(Outcome(res, v));
    }
    return out;
  }
};

TEST(CellCalcRead, ChainsGiveOneResultInEveryOrder) {
  // Long enough that a chain calculated from its last cell puts formulas
  // aside more than one level deep.
  constexpr int kRows = 300;
  struct TCase {
    const char* first;
    const char* step;
    std::string last;  // the outcome of the last cell
  };
  const TCase cases[] = {
      {"=1", "={}+1", "D:300"},
      {"=0.1", "={}+0.1", ""},  // the sum of the same additions in the same order
      {"=\"a\"", "={}&\"b\"", "S:a" + std::string(kRows - 1, 'b')},
      {"=1/0", "={}+1", "code 7"},
      {"=NA()", "={}*2", "code 42"},
      {"=1>0", "=NOT({})", "B:0"},
      {"=\"x\"", "={}+1", "code 15"},
      {"=DATE(2020;1;1)", "={}+1", ""},
  };
  for (const TCase& c : cases) {
    TChain chain(c.first, c.step, kRows);
    const std::vector<std::string> down = chain.Calculate(false);
    const std::vector<std::string> readAfterDown = chain.ReadCells();
    const std::vector<std::string> up = chain.Calculate(true);
    const std::vector<std::string> readAfterUp = chain.ReadCells();
    TChain fresh(c.first, c.step, kRows);
    const std::vector<std::string> readFresh = fresh.ReadCells();
    EXPECT_EQ(down, up) << c.first << " " << c.step;
    EXPECT_EQ(readAfterDown, readAfterUp) << c.first << " " << c.step;
    EXPECT_EQ(readAfterDown, readFresh) << c.first << " " << c.step;
    if (!c.last.empty()) {
      EXPECT_EQ(down.back(), c.last) << c.first << " " << c.step;
    }
    // What a cell read gives for an error: the error value beside its code.
    if (c.last.rfind("code ", 0) == 0) {
      EXPECT_EQ(readAfterDown.back(), c.last) << c.first << " " << c.step;
    }
  }
}

TEST(CellCalcRead, AnInputChangedBetweenCalculationsIsReadAgain) {
  TChain chain("=1", "={}*2", 6);
  EXPECT_EQ(chain.Calculate(false).back(), "D:32");
  // The formulas keep the results of the last calculation; a new value of
  // A1 reaches every cell below it, whichever is read first.
  chain.sheet->Cells(1, 1)->SetValue(Variant(u"=3"));
  Variant v = chain.wb.Calculate(u"A4+0");
  EXPECT_EQ(Outcome(1, v), "D:24");
  EXPECT_EQ(chain.Calculate(false).back(), "D:96");
  chain.sheet->Cells(3, 1)->SetValue(Variant(u"=\"t\""));
  const std::vector<std::string> after = chain.Calculate(true);
  EXPECT_EQ(after[2], "S:t");
  EXPECT_EQ(after[5], "code 15");
}

TEST(CellCalcRead, VolatileResultsAreReadAsCalculated) {
  TXLSWorkbook wb;
  auto s = wb.Sheets().Add();
  TXLSBook::Of(wb).SetRandomSeed(7);
  s->Cells(1, 1)->SetValue(Variant(u"=RAND()"));
  s->Cells(2, 1)->SetValue(Variant(u"=A1+0"));
  s->Cells(3, 1)->SetValue(Variant(u"=A2-A1"));
  TXLSBook& book = TXLSBook::Of(wb);
  TXLSCellHeap& cells = TXLSWorksheet::Of(*s).Cells();
  for (int round = 0; round < 3; ++round) {
    book.IncChangeID();
    Variant a1, a2, a3;
    ASSERT_EQ(book.GetFormulaValue(1, *cells.GetCompiledFormula(*cells.GetValue(0, 0)), 0, 0, a1), 1);
    ASSERT_EQ(book.GetFormulaValue(1, *cells.GetCompiledFormula(*cells.GetValue(1, 0)), 1, 0, a2), 1);
    ASSERT_EQ(book.GetFormulaValue(1, *cells.GetCompiledFormula(*cells.GetValue(2, 0)), 2, 0, a3), 1);
    EXPECT_EQ(a2.AsDouble(), a1.AsDouble()) << round;
    EXPECT_EQ(Outcome(1, a3), "I:0") << round;
  }
}

TEST(CellCalcRead, SheetReferencesFollowMovedAndRenamedSheets) {
  TXLSWorkbook wb;
  auto data = wb.Sheets().Add();
  auto other = wb.Sheets().Add();
  auto calc = wb.Sheets().Add();
  data->SetWorkSheetName(u"Data");
  other->SetWorkSheetName(u"Other");
  calc->SetWorkSheetName(u"Calc");
  data->Cells(1, 1)->SetValue(Variant(1.0));
  data->Cells(2, 1)->SetValue(Variant(2.0));
  other->Cells(1, 1)->SetValue(Variant(3.0));
  other->Cells(2, 1)->SetValue(Variant(4.0));
  // References to two sheets taken in turns within one formula.
  calc->Cells(1, 1)->SetValue(Variant(u"=Data!A1*1000+Other!A1*100+Data!A2*10+Other!A2"));
  calc->Cells(2, 1)->SetValue(Variant(u"=Other!A1+Data!A1*0"));
  auto value = [&](int row) { return Outcome(1, calc->Cells(row, 1)->GetValue()); };
  EXPECT_EQ(value(1), "D:1324");
  EXPECT_EQ(value(2), "D:3");
  wb.Sheets().MoveSheet(2, 1);  // Other first: the sheet indexes change
  EXPECT_EQ(other->GetIndex(), 1);
  TXLSBook::Of(wb).IncChangeID();
  EXPECT_EQ(value(1), "D:1324");
  EXPECT_EQ(value(2), "D:3");
  other->Cells(1, 1)->SetValue(Variant(5.0));
  EXPECT_EQ(value(1), "D:1524");
  EXPECT_EQ(value(2), "D:5");
  EXPECT_EQ(Outcome(1, wb.Calculate(u"Other!A1-Data!A1")), "D:4");
  wb.Sheets().MoveSheet(1, 3);
  TXLSBook::Of(wb).IncChangeID();
  EXPECT_EQ(Outcome(1, wb.Calculate(u"Other!A1-Data!A1")), "D:4");
}

}  // namespace
}  // namespace tessel
