// export_bench: builds a workbook of bench/BenchWorkbooks.h and exports it as
// CSV, HTML or RTF, timing the export alone.
//
//   build/bench/export_bench W1|W2|W3 csv|tsv|html|rtf OUT
//
// Prints the build and export seconds, the output size and the peak resident
// memory of the process (build and export together; run one export per process).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchWorkbooks.h"
#include "tessel/Workbook.h"

using namespace tessel;
using namespace tessel::bench;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s W1|W2|W3 csv|tsv|html|rtf OUT\n", argv[0]);
    return 2;
  }
  const std::string work = argv[1], kind = argv[2];
  int format = 0;
  if (kind == "csv") format = xlCSV;
  else if (kind == "tsv") format = xlTSV;
  else if (kind == "html") format = xlHTML;
  else if (kind == "rtf") format = xlRTF;
  if (format == 0 || (work != "W1" && work != "W2" && work != "W3")) {
    std::fprintf(stderr, "usage: %s W1|W2|W3 csv|tsv|html|rtf OUT\n", argv[0]);
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  TXLSWorkbook book;
  if (work == "W1") BuildW1(book);
  else if (work == "W2") BuildW2(book);
  else BuildW3(book);
  const auto t1 = std::chrono::steady_clock::now();
  const int result = book.SaveAs(argv[3], format);
  const auto t2 = std::chrono::steady_clock::now();
  if (result != 1) {
    std::fprintf(stderr, "export failed: %d\n", result);
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::error_code ec;
  const auto size = std::filesystem::file_size(argv[3], ec);
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("%s %s build %.0f ms  export %.0f ms  peak %.1f MB  file %.1f MB\n", work.c_str(), kind.c_str(),
              ms(t1 - t0), ms(t2 - t1), usage.ru_maxrss / 1024.0, ec ? 0.0 : size / 1048576.0);
  return 0;
}
