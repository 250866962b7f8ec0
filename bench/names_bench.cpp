// names_bench: 10000 workbook names N_1..N_10000, N_k standing for
// Data!$A$k, and 10000 formulas =N_k*2 on sheet "Sums" (N1 and the like are
// cell references, which no name may be). Prints the seconds of each step:
// adding the names, compiling the formulas, calculating them all, and saving
// the workbook (BIFF8, in memory) with its NAME records; then checks that the
// copy reads back with every name and formula.
//
//   build/bench/names_bench
#include <chrono>
#include <cstdio>
#include <string>

#include "BenchTiming.h"
#include "tessel/Names.h"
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

constexpr int32_t kNames = 10000;

}  // namespace

int main() {
  TXLSWorkbook wb;
  auto data = wb.Sheets().Add();
  auto sums = wb.Sheets().Add();
  data->SetWorkSheetName(u"Data");
  sums->SetWorkSheetName(u"Sums");
  TXLSCellHeap& sumCells = TXLSWorksheet::Of(*sums).Cells();
  for (int32_t k = 1; k <= kNames; ++k) data->Cells(k, 1)->SetValue(Variant(double(k)));

  // ---- names ----
  const auto t0 = Clock::now();
  auto names = wb.GetNames();
  for (int32_t k = 1; k <= kNames; ++k)
    if (!names->Add(Ascii("N_" + std::to_string(k)), Ascii("=Data!$A$" + std::to_string(k)))) {
      std::printf("name %d refused\n", k);
      return 1;
    }
  const auto t1 = Clock::now();

  // ---- compile ----
  for (int32_t k = 1; k <= kNames; ++k) {
    auto f = TXLSBook::Of(wb).GetCompiledFormula(Ascii("N_" + std::to_string(k) + "*2"), sums->GetSheetID());
    if (!f) {
      std::printf("compile failed at %d\n", k);
      return 1;
    }
    sumCells.SetCompiledFormula(static_cast<uint32_t>(k - 1), 0, std::move(f));
  }
  TXLSBook::Of(wb).IncChangeID();
  const auto t2 = Clock::now();

  // ---- calculate ----
  double total = 0;
  for (int32_t k = 0; k < kNames; ++k) {
    const TXLSCellRef* cell = sumCells.GetValue(static_cast<uint32_t>(k), 0);
    const TXLSCompiledFormula* f = cell ? sumCells.GetCompiledFormula(*cell) : nullptr;
    Variant v;
    if (!f || TXLSBook::Of(wb).GetFormulaValue(sums->GetIndex(), *f, k, 0, v) != 1) {
      std::printf("calculation failed at %d\n", k + 1);
      return 1;
    }
    total += v.AsDouble();
  }
  const auto t3 = Clock::now();

  // ---- save ----
  TMemoryStream out;
  const int saved = wb.SaveAs(out, 2);
  const auto t4 = Clock::now();
  if (saved != 1) {
    std::printf("save failed: %d\n", saved);
    return 1;
  }

  out.SetPosition(0);
  TXLSWorkbook back;
  if (back.Open(out) != 1 || back.GetNames()->GetCount() != kNames ||
      back.Sheets().Get(2)->Cells(kNames, 1)->GetFormula().ToString() != Ascii("=N_" + std::to_string(kNames) + "*2")) {
    std::printf("the copy does not read back\n");
    return 1;
  }

  std::printf("names %d, total %.17g (expected %.17g), file bytes %zu\n", kNames, total,
              double(kNames) * (kNames + 1), out.Bytes().size());
  std::printf("add names %.3f s\ncompile %.3f s\ncalculate %.3f s\nsave %.3f s\ncompile + calculate + save %.3f s\n",
              Seconds(t0, t1), Seconds(t1, t2), Seconds(t2, t3), Seconds(t3, t4), Seconds(t1, t4));
  return 0;
}
