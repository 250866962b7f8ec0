// calc_bench: a column of 65536 running totals (A1 = 1, each cell adds 1 to
// the one above) on sheet "Data", and 10000 formulas on sheet "Sums" that
// each add ten cells of that column through a cross-sheet reference, built
// in a workbook's cell store. Prints the seconds of each step: compiling the
// formulas, calculating all of them top-down, calculating all again after a
// change from the last cell up (the deepest order: the whole column hangs
// below the first request), and saving the workbook (BIFF8, in memory) with
// every formula's bytes and cached result; then 100 SUMs and 100 COUNTIFs
// over the column, and 10000 exact and 10000 approximate VLOOKUPs into it
// (compiling included).
//
//   build/bench/calc_bench
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "formula/qxFormula.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

using namespace tessel;
using bench::Clock;
using bench::Seconds;
using bench::Ascii;

namespace {

constexpr int32_t kRows = 65536;
constexpr int32_t kSums = 10000;

}  // namespace

int main() {
  TXLSWorkbook wb;
  auto data = wb.Sheets().Add();
  auto sums = wb.Sheets().Add();
  data->SetWorkSheetName(u"Data");
  sums->SetWorkSheetName(u"Sums");
  TXLSCellHeap& dataCells = TXLSWorksheet::Of(*data).Cells();
  TXLSCellHeap& sumCells = TXLSWorksheet::Of(*sums).Cells();

  // ---- compile ----
  const auto t0 = Clock::now();
  data->GetRange(u"A1")->SetValue(Variant(1.0));
  for (int32_t r = 1; r < kRows; ++r) {
    auto f = TXLSBook::Of(wb).GetCompiledFormula(Ascii("A" + std::to_string(r) + "+1"), data->GetSheetID());
    if (!f) {
      std::printf("compile failed at row %d\n", r + 1);
      return 1;
    }
    dataCells.SetCompiledFormula(static_cast<uint32_t>(r), 0, std::move(f));
  }
  for (int32_t k = 0; k < kSums; ++k) {
    const int32_t first = 1 + (k * 6) % (kRows - 10);
    std::string text;
    for (int32_t i = 0; i < 10; ++i) text += (i ? "+Data!A" : "Data!A") + std::to_string(first + i);
    auto f = TXLSBook::Of(wb).GetCompiledFormula(Ascii(text), sums->GetSheetID());
    if (!f) {
      std::printf("compile failed: %s\n", text.c_str());
      return 1;
    }
    sumCells.SetCompiledFormula(static_cast<uint32_t>(k), 0, std::move(f));
  }
  TXLSBook::Of(wb).IncChangeID();
  const auto t1 = Clock::now();

  // ---- calculate all ----
  auto calcAll = [&](bool upwards, double& total) -> int {
    total = 0;
    Variant v;
    for (const auto& sheet : {data, sums}) {
      TXLSCellHeap& cells = TXLSWorksheet::Of(*sheet).Cells();
      const int32_t n = cells.GetMaxRow() + 1;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t r = upwards ? n - 1 - i : i;
        const TXLSCellRef* cell = cells.GetValue(static_cast<uint32_t>(r), 0);
        const TXLSCompiledFormula* f = cell ? cells.GetCompiledFormula(*cell) : nullptr;
        if (!f) continue;
        const int res = TXLSBook::Of(wb).GetFormulaValue(sheet->GetIndex(), *f, r, 0, v);
        if (res != 1) return res;
        if (sheet == sums) total += v.AsDouble();
      }
    }
    return 1;
  };
  double total1 = 0, total2 = 0;
  const int res1 = calcAll(false, total1);
  const auto t2 = Clock::now();
  TXLSBook::Of(wb).IncChangeID();
  const int res2 = calcAll(true, total2);
  const auto t3 = Clock::now();
  if (res1 != 1 || res2 != 1) {
    std::printf("calculation failed: %d %d\n", res1, res2);
    return 1;
  }
  const Variant last = data->GetRange(u"A65536")->GetValue();

  // ---- save: formula bytes and the cached results ----
  TMemoryStream out;
  const int saved = wb.SaveAs(out, 2);
  const auto t4 = Clock::now();
  if (saved != 1) {
    std::printf("save failed: %d\n", saved);
    return 1;
  }

  // ---- aggregates: 100 SUMs over the whole column (cached cell values) ----
  constexpr int kColumnSums = 100;
  std::vector<std::unique_ptr<TXLSCompiledFormula>> columnSums;
  for (int k = 0; k < kColumnSums; ++k)
    columnSums.push_back(TXLSBook::Of(wb).GetCompiledFormula(
        Ascii("SUM(Data!A1:A65536)+" + std::to_string(k)), sums->GetSheetID()));
  const auto t5 = Clock::now();
  const std::clock_t cpu5 = std::clock();
  double columnTotal = 0;
  for (int k = 0; k < kColumnSums; ++k) {
    Variant v;
    if (!columnSums[k] || TXLSBook::Of(wb).GetFormulaValue(sums->GetIndex(), *columnSums[k], 0, 1, v) != 1) {
      std::printf("column sum failed\n");
      return 1;
    }
    columnTotal += v.AsDouble();
  }
  const auto t6 = Clock::now();
  const std::clock_t cpu6 = std::clock();

  // ---- criteria: 100 COUNTIFs over the column ----
  auto calcEach = [&](const std::vector<std::string>& texts, double& total) -> bool {
    std::vector<std::unique_ptr<TXLSCompiledFormula>> compiled;
    for (const std::string& t : texts) compiled.push_back(TXLSBook::Of(wb).GetCompiledFormula(Ascii(t), sums->GetSheetID()));
    total = 0;
    for (size_t k = 0; k < compiled.size(); ++k) {
      Variant v;
      if (!compiled[k] || TXLSBook::Of(wb).GetFormulaValue(sums->GetIndex(), *compiled[k], 0, 1, v) != 1) {
        std::printf("failed: %s\n", texts[k].c_str());
        return false;
      }
      total += v.AsDouble();
    }
    return true;
  };
  std::vector<std::string> countIfs;
  for (int k = 0; k < kColumnSums; ++k)
    countIfs.push_back("COUNTIF(Data!A1:A65536;\">" + std::to_string(k * 600) + "\")");
  double countTotal = 0;
  const auto t7 = Clock::now();
  const std::clock_t cpu7 = std::clock();
  if (!calcEach(countIfs, countTotal)) return 1;
  const auto t8 = Clock::now();
  const std::clock_t cpu8 = std::clock();

  // ---- lookups: 10000 exact and 10000 approximate VLOOKUPs into the column ----
  constexpr int kLookups = 10000;
  std::vector<std::string> exact, approximate;
  for (int k = 0; k < kLookups; ++k) {
    const int key = 1 + (k * 7919) % kRows;
    exact.push_back("VLOOKUP(" + std::to_string(key) + ";Data!A1:A65536;1;FALSE)");
    approximate.push_back("VLOOKUP(" + std::to_string(key) + ".5;Data!A1:A65536;1)");
  }
  double exactTotal = 0, approximateTotal = 0;
  const auto t9 = Clock::now();
  if (!calcEach(exact, exactTotal)) return 1;
  const auto t10 = Clock::now();
  if (!calcEach(approximate, approximateTotal)) return 1;
  const auto t11 = Clock::now();

  std::printf("formulas %d, last total %.17g, sum of sums %.17g / %.17g, file bytes %zu\n", kRows - 1 + kSums,
              last.AsDouble(), total1, total2, out.Bytes().size());
  std::printf("compile %.3f s\ncalculate top-down %.3f s\ncalculate bottom-up %.3f s\nsave %.3f s\n",
              Seconds(t0, t1), Seconds(t1, t2), Seconds(t2, t3), Seconds(t3, t4));
  // Processor time beside the wall clock: on a loaded machine the first shows the work.
  auto cpuSeconds = [](std::clock_t a, std::clock_t b) { return double(b - a) / CLOCKS_PER_SEC; };
  std::printf("%d sums over the column %.3f s, processor %.3f s (total %.17g)\n", kColumnSums, Seconds(t5, t6),
              cpuSeconds(cpu5, cpu6), columnTotal);
  std::printf("%d COUNTIFs over the column %.3f s, processor %.3f s (total %.17g)\n", kColumnSums, Seconds(t7, t8),
              cpuSeconds(cpu7, cpu8), countTotal);
  std::printf("%d exact VLOOKUPs %.3f s, %d approximate %.3f s (totals %.17g / %.17g)\n", kLookups,
              Seconds(t9, t10), kLookups, Seconds(t10, t11), exactTotal, approximateTotal);
  return 0;
}
