// write_bench: builds a workbook through the public range API and saves it.
//
//   build/bench/write_bench W1|W2|W3 OUT.xls
//
//   W1  one sheet of 65536 rows x 16 columns of doubles (row*16+col+0.5)
//   W2  one sheet of 65536 x 4 distinct texts "r<row>c<col>"
//   W3  ten sheets of 10000 x 10 cells cycling integer, double, one of 100
//       short texts, Boolean, and a date under a date format
//
// Prints the build seconds, the save seconds and the peak resident memory.
// Values go in as blocks (2-D arrays of a few thousand rows, refilled in
// place), the way a host copies a table.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchWorkbooks.h"
#include "tessel/Workbook.h"

using namespace tessel;
using namespace tessel::bench;

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "W1") != 0 && std::strcmp(argv[1], "W2") != 0 &&
                   std::strcmp(argv[1], "W3") != 0)) {
    std::fprintf(stderr, "usage: %s W1|W2|W3 OUT.xls\n", argv[0]);
    return 2;
  }
  const std::string work = argv[1];
  auto t0 = std::chrono::steady_clock::now();
  TXLSWorkbook book;
  if (work == "W1")
    BuildW1(book);
  else if (work == "W2")
    BuildW2(book);
  else
    BuildW3(book);
  auto t1 = std::chrono::steady_clock::now();
  const int result = book.SaveAs(argv[2], xlExcel97);
  auto t2 = std::chrono::steady_clock::now();
  if (result != 1) {
    std::fprintf(stderr, "save failed: %d\n", result);
    return 1;
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::error_code ec;
  const auto size = std::filesystem::file_size(argv[2], ec);
  std::printf("%s build %.3f s  save %.3f s  total %.3f s  peak %.1f MB  file %.1f MB\n", work.c_str(),
              Seconds(t1 - t0), Seconds(t2 - t1), Seconds(t2 - t0), usage.ru_maxrss / 1024.0,
              ec ? 0.0 : size / 1048576.0);
  return 0;
}
