// autofit_bench: builds a workbook of bench/BenchWorkbooks.h and fits the
// columns, then the rows, of its first sheet's used range, timing each.
//
//   build/bench/autofit_bench W1|W2|W3
#include <chrono>
#include <cstdio>
#include <string>

#include "BenchWorkbooks.h"
#include "tessel/Workbook.h"

using namespace tessel;
using namespace tessel::bench;

int main(int argc, char** argv) {
  const std::string work = argc > 1 ? argv[1] : "";
  // The name is checked before anything is built. Without an argument `work` is empty, matches
  // none of the three, and the run ends with exit code 2.
  if (work != "W1" && work != "W2" && work != "W3") {
    std::fprintf(stderr, "usage: %s W1|W2|W3\n", argv[0]);
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  TXLSWorkbook book;
  if (work == "W1") BuildW1(book);
  else if (work == "W2") BuildW2(book);
  else BuildW3(book);
  // Looking up the used range falls before t1, so its cost counts as build time. W3 has ten
  // sheets, but only the first is fitted.
  const auto used = book.GetWorksheets().GetSheet(1)->GetUsedRange();
  const auto t1 = std::chrono::steady_clock::now();
  used->ColumnsAutoFit();
  const auto t2 = std::chrono::steady_clock::now();
  // The rows come second, so they are measured on columns that already have their fitted widths.
  used->RowsAutoFit();
  const auto t3 = std::chrono::steady_clock::now();
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("%s build %.0f ms  ColumnsAutoFit %.0f ms  RowsAutoFit %.0f ms  A width %.2f  row 1 height %.2f\n",
              work.c_str(), ms(t1 - t0), ms(t2 - t1), ms(t3 - t2),
              used->GetItem(1, 1)->GetColumnWidth().AsDouble(), used->GetItem(1, 1)->GetRowHeight().AsDouble());
  return 0;
}
