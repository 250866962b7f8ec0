// The memory budget of an open: files past it fail with xlsMemoryBudgetExceeded
// and leave the workbook empty; 0 lifts the limit; every corpus file opens
// within 16 times its size plus 64 MB.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CellTestSheet.h"
#include "support/TestSupport.h"
#include "tessel/Range.h"
#include "tessel/Result.h"
#include "tessel/Stream.h"
#include "formula/qxCalc.h"
#include "formula/qxExternRefs.h"
#include "formula/qxFormula.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxStringTable.h"
#include "workbook/qxWorksheet.h"
#include "workbook/qxMemoryMeter.h"

namespace tessel {
namespace {

constexpr int kCells = 20000;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A saved workbook of one sheet whose column A holds kCells cells made by `cell`.
std::vector<uint8_t> MakeFile(const std::function<Variant(int)>& cell) {
  TXLSWorkbook wb;
  auto sheet = wb.GetWorksheets().Add();
  for (int i = 0; i < kCells; ++i) TXLSWorksheet::Of(*sheet).Cells(i + 1, 1)->SetValue(cell(i));
  TMemoryStream out;
  EXPECT_EQ(wb.SaveAs(out, 2), 1);
  return std::move(out.Bytes());
}

int OpenWithBudget(TXLSWorkbook& wb, const std::vector<uint8_t>& file, uint64_t budget) {
  TMemoryStream in(file);
  wb.SetMemoryBudget(budget);
  return wb.Open(in);
}

// The smallest power of two (from 64 KB) that opens the file.
uint64_t PowerOfTwoThatOpens(const std::vector<uint8_t>& file) {
  for (uint64_t budget = 64 << 10; budget <= (uint64_t{1} << 32); budget *= 2) {
    TXLSWorkbook wb;
    const int r = OpenWithBudget(wb, file, budget);
    if (r == 1) return budget;
    EXPECT_EQ(r, xlsMemoryBudgetExceeded);
  }
  return 0;
}

void ExpectEmpty(TXLSWorkbook& wb) {
  EXPECT_EQ(wb.GetWorksheets().GetCount(), 0);
  // Usable as a new workbook: a sheet is added, filled and saved.
  auto sheet = wb.GetWorksheets().Add();
  ASSERT_NE(sheet, nullptr);
  TXLSWorksheet::Of(*sheet).Cells(1, 1)->SetValue(Variant(1.0));
  TMemoryStream out;
  EXPECT_EQ(wb.SaveAs(out, 2), 1);
}

TEST(MemoryBudget, DefaultIsOneGibibyteAndTheSettingHolds) {
  TXLSWorkbook wb;
  EXPECT_EQ(wb.GetMemoryBudget(), uint64_t{1} << 30);
  wb.SetMemoryBudget(12345);
  EXPECT_EQ(wb.GetMemoryBudget(), 12345u);
  wb.SetMemoryBudget(0);
  EXPECT_EQ(wb.GetMemoryBudget(), 0u);
}

// Numbers, texts and formulas each count: files of the same layout whose
// cells take several times the memory of plain numbers fail at a budget that
// opens the numbers, and open without a limit with every cell there.
TEST(MemoryBudget, CellsTextsAndFormulasEachCount) {
  const std::vector<uint8_t> numbers = MakeFile([](int i) { return Variant(i + 0.5); });
  const uint64_t enough = PowerOfTwoThatOpens(numbers);
  ASSERT_NE(enough, 0u);
  {
    TXLSWorkbook wb;
    EXPECT_EQ(OpenWithBudget(wb, numbers, enough / 2), xlsMemoryBudgetExceeded);
    ExpectEmpty(wb);
  }

  struct Case {
    const char* name;
    std::function<Variant(int)> cell;
  };
  const Case cases[] = {
      {"distinct texts", [](int i) { return Variant(U16("text " + std::to_string(i) + std::string(120, 'x'))); }},
      {"formulas", [](int i) { return Variant(U16("=SUM(B1:B9)*" + std::to_string(i) + "+ABS(C" + std::to_string(i + 1) + ")-1")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = MakeFile(c.cell);
    TXLSWorkbook wb;
    EXPECT_EQ(OpenWithBudget(wb, file, enough), xlsMemoryBudgetExceeded);
    ExpectEmpty(wb);

    // The same workbook opens the file without a limit, every cell read.
    ASSERT_EQ(OpenWithBudget(wb, file, 0), 1);
    ASSERT_EQ(wb.GetWorksheets().GetCount(), 1);
    TXLSCellHeap& cells = TXLSWorksheet::Of(*wb.GetWorksheets().GetActiveSheet()).Cells();
    EXPECT_EQ(cells.GetCellCount(), kCells);
    EXPECT_EQ(cells.GetMaxRow(), kCells - 1);
  }
}

// A file of one cell in every tile: what the store holds per cell is counted,
// so a budget a little above the file's numbers-only need opens it and one well
// under fails, while the default opens it.
TEST(MemoryBudget, OneCellPerTileOpensUnderTheDefault) {
  TXLSWorkbook src;
  auto sheet = src.GetWorksheets().Add();
  TXLSCellHeap& heap = TXLSWorksheet::Of(*sheet).Cells();
  int64_t made = 0;
  for (uint32_t r = 0; r < 65536; r += 32)
    for (uint32_t c = 0; c < 256; c += 8, ++made)
      heap.GetOrCreateValue(r, c)->SetValue(heap, uint16_t(r), uint8_t(c), Variant(double(r + c)));
  TMemoryStream out;
  ASSERT_EQ(src.SaveAs(out, 2), 1);
  const std::vector<uint8_t> file = std::move(out.Bytes());

  TXLSWorkbook wb;
  ASSERT_EQ(OpenWithBudget(wb, file, TXLSWorkbook::kDefaultMemoryBudget), 1);
  EXPECT_EQ(TXLSWorksheet::Of(*wb.GetWorksheets().GetActiveSheet()).Cells().GetCellCount(), made);
  // Within 16 times the file's size: the store no longer takes a 4 KB tile per cell.
  EXPECT_EQ(OpenWithBudget(wb, file, 16 * file.size()), 1);
  EXPECT_EQ(OpenWithBudget(wb, file, file.size() / 4), xlsMemoryBudgetExceeded);
  EXPECT_EQ(wb.GetWorksheets().GetCount(), 0);
}

// The store refuses new cells past its meter's limit and keeps giving the
// cells it has; without a meter nothing is refused.
TEST(MemoryBudget, StoreRefusesNewCellsPastItsMeter) {
  test::CellTestSheet s;
  TXLSMemoryMeter meter(64 << 10);
  s.cells.SetMemoryMeter(&meter);
  int64_t made = 0;
  for (uint32_t r = 0; r < 65536 && s.cells.GetOrCreateValue(r, r % 256); r += 32) ++made;
  EXPECT_TRUE(meter.Exceeded());
  EXPECT_GT(made, 0);
  EXPECT_LT(made, 2048);
  EXPECT_EQ(s.cells.GetCellCount(), made);
  EXPECT_LE(meter.GetUsed(), (64u << 10) + 8192u);  // one allocation past the limit at most
  EXPECT_EQ(meter.GetUsed(), s.cells.GetMemoryUsed());
  EXPECT_NE(s.cells.GetOrCreateValue(0, 0), nullptr);  // a cell that exists
  EXPECT_EQ(s.cells.GetOrCreateValue(1, 1), nullptr);  // a new one
  // A merge over cells that cannot be made merges the ones there are.
  s.cells.MergeArea(0, 0, 40, 9, false);
  EXPECT_EQ(s.cells.GetCellCount(), made);
  TXLSMergeData d;
  EXPECT_TRUE(s.cells.GetMergeData(0, 0, d));
  s.cells.SetMemoryMeter(nullptr);
  EXPECT_NE(s.cells.GetOrCreateValue(1, 1), nullptr);
}

TEST(MemoryBudget, EveryCorpusFileOpensWithin16TimesItsSizePlus64MB) {
  const std::vector<std::string> files = test::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const uint64_t size = std::filesystem::file_size(f);
    TXLSWorkbook wb;
    wb.SetMemoryBudget(16 * size + (uint64_t{64} << 20));
    EXPECT_NE(wb.Open(f), xlsMemoryBudgetExceeded);
  }
}

}  // namespace
}  // namespace tessel
