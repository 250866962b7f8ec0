// calc_bench: a column of 65536 running totals (A1 = 1, each cell adds 1 to
// the one above) on sheet "Data", and 10000 formulas on sheet "Sums" that
// each add ten cells of that column through a cross-sheet reference. Prints
// the seconds of each step: compiling the formulas, calculating all of them
// top-down, calculating all again after a change from the last cell up (the
// deepest order: the whole column hangs below the first request), and
// writing every formula's token bytes with its cached value.
//
// The calculator reads cells through a small in-memory sheet store here.
//
//   build/bench/calc_bench
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formula/qxCalc.h"
#include "formula/qxExternRefs.h"
#include "records/qxBLOB.h"

using namespace tessel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kRows = 65536;
constexpr int32_t kSums = 10000;

struct TBenchCell {
  Variant value;
  std::unique_ptr<TXLSCompiledFormula> formula;
};

struct TBenchSheet {
  std::u16string name;
  int32_t id;
  std::vector<TBenchCell> cells;  // column A, row by row
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

int main() {
  std::vector<TBenchSheet> sheets(2);
  sheets[0] = {u"Data", 1, {}};
  sheets[1] = {u"Sums", 2, {}};
  sheets[0].cells.resize(kRows);
  sheets[1].cells.resize(kSums);

  TXLSOwnSheetRefs refs(
      [&](std::u16string_view n) -> int32_t {
        for (const auto& s : sheets)
          if (s.name == n) return s.id;
        return -1;
      },
      [&](int32_t id) -> int32_t { return id >= 1 && id <= 2 ? id : -1; },
      [&](int32_t index) -> std::u16string {
        return index >= 1 && index <= 2 ? sheets[static_cast<size_t>(index - 1)].name : std::u16string();
      },
      [] { return 2; });

  uint32_t changeID = 1;
  TXLSCalculator* calcp = nullptr;
  TXLSCalculator calc(&refs, [&](int32_t s, int32_t r, int32_t c, Variant& v, bool& out) -> int {
    out = false;
    if (s < 1 || s > 2 || r < 0 || r > 65535 || c < 0 || c > 255) return -1;
    std::vector<TBenchCell>& cells = sheets[static_cast<size_t>(s - 1)].cells;
    out = c > 0 || r >= static_cast<int32_t>(cells.size());
    if (out) {
      v = Variant::Null();
      return 1;
    }
    TBenchCell& cell = cells[static_cast<size_t>(r)];
    if (cell.formula) return calcp->GetValue(s, *cell.formula, r, c, v, changeID);
    v = cell.value;
    return 1;
  });
  calcp = &calc;

  // ---- compile ----
  const auto t0 = Clock::now();
  sheets[0].cells[0].value = Variant(1.0);
  for (int32_t r = 1; r < kRows; ++r) {
    auto f = calc.GetCompiledFormula(Ascii("A" + std::to_string(r) + "+1"), 1);
    if (!f) {
      std::printf("compile failed at row %d\n", r + 1);
      return 1;
    }
    sheets[0].cells[static_cast<size_t>(r)].formula = std::move(f);
  }
  for (int32_t k = 0; k < kSums; ++k) {
    const int32_t first = 1 + (k * 6) % (kRows - 10);
    std::string text;
    for (int32_t i = 0; i < 10; ++i) text += (i ? "+Data!A" : "Data!A") + std::to_string(first + i);
    auto f = calc.GetCompiledFormula(Ascii(text), 2);
    if (!f) {
      std::printf("compile failed: %s\n", text.c_str());
      return 1;
    }
    sheets[1].cells[static_cast<size_t>(k)].formula = std::move(f);
  }
  const auto t1 = Clock::now();

  // ---- calculate all, top-down ----
  auto calcAll = [&](bool upwards, double& total) -> int {
    total = 0;
    Variant v;
    for (int s = 0; s < 2; ++s) {
      auto& cells = sheets[static_cast<size_t>(s)].cells;
      const int32_t n = static_cast<int32_t>(cells.size());
      for (int32_t i = 0; i < n; ++i) {
        const int32_t r = upwards ? n - 1 - i : i;
        TBenchCell& cell = cells[static_cast<size_t>(r)];
        if (!cell.formula) continue;
        const int res = calc.GetValue(s + 1, *cell.formula, r, 0, v, changeID);
        if (res != 1) return res;
        if (s == 1) total += v.AsDouble();
      }
    }
    return 1;
  };
  double total1 = 0, total2 = 0;
  const int res1 = calcAll(false, total1);
  const auto t2 = Clock::now();
  ++changeID;
  const int res2 = calcAll(true, total2);
  const auto t3 = Clock::now();
  if (res1 != 1 || res2 != 1) {
    std::printf("calculation failed: %d %d\n", res1, res2);
    return 1;
  }
  Variant last;
  calc.GetValue(1, *sheets[0].cells[kRows - 1].formula, kRows - 1, 0, last, changeID);

  // ---- write: every formula's token bytes and cached value ----
  refs.CreateReferredList();
  size_t bytes = 0;
  TXLSBlob data;
  for (int s = 0; s < 2; ++s) {
    auto& cells = sheets[static_cast<size_t>(s)].cells;
    for (size_t r = 0; r < cells.size(); ++r) {
      if (!cells[r].formula) continue;
      if (calc.GetStoreData(*cells[r].formula, data, static_cast<int32_t>(r), 0, s + 1) != 1) {
        std::printf("store failed at sheet %d row %zu\n", s + 1, r + 1);
        return 1;
      }
      bytes += data.Data().size() + 8;  // tokens + the cached value
    }
  }
  const auto t4 = Clock::now();

  std::printf("formulas %d, last total %.17g, sum of sums %.17g / %.17g, token bytes %zu\n", kRows - 1 + kSums,
              last.AsDouble(), total1, total2, bytes);
  std::printf("compile %.3f s\ncalculate top-down %.3f s\ncalculate bottom-up %.3f s\nwrite %.3f s\n",
              Seconds(t0, t1), Seconds(t1, t2), Seconds(t2, t3), Seconds(t3, t4));
  return 0;
}
