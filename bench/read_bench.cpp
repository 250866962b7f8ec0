// read_bench: opens a workbook, touches every cell's value, and prints the
// open seconds, the walk seconds and the peak resident memory.
//
//   build/bench/read_bench FILE [--password P]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

using namespace tessel;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--password P]\n", argv[0]);
    return 2;
  }
  // Stays empty unless the flag is the second argument and a value follows it; Open receives it
  // either way.
  std::u16string password;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  if (argc > 3 && std::strcmp(argv[2], "--password") == 0)
    for (const char* p = argv[3]; *p; ++p) password += static_cast<char16_t>(static_cast<unsigned char>(*p));

  const auto t0 = Clock::now();
  TXLSWorkbook book;
  const int result = book.Open(argv[1], password);
  const auto t1 = Clock::now();
  if (result != 1) {
    std::printf("error\t%d\n", result);
    return 1;
  }

  // Every cell's value as the object model hands it out.
  int64_t cells = 0;
  double sum = 0;
  size_t textUnits = 0;
  IXLSWorkSheets& sheets = book.GetWorksheets();
  // Sheets are numbered from 1, so the last index is GetCount() itself.
  for (int i = 1; i <= sheets.GetCount(); ++i) {
    TXLSCellHeap& heap = TXLSWorksheet::Of(*sheets.Get(i)).Cells();
    heap.ForEachCell([&](uint32_t row, uint32_t col, TXLSCellRef& cell) {
      Variant v;
      // This return leaves only the lambda: a cell whose value cannot be fetched is not counted,
      // and the walk goes on with the next one.
      if (cell.GetCellValue(heap, static_cast<uint16_t>(row), static_cast<uint8_t>(col), v) != 1) return;
      ++cells;
      if (v.IsString())
        textUnits += v.AsString().size();
      else if (v.IsNumeric() || v.IsBoolean())
        sum += v.AsDouble();
    });
  }
  // Taken before the memory query and the printing, so the walk time covers the loop alone.
  const auto t2 = Clock::now();

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double open = std::chrono::duration<double>(t1 - t0).count();
  const double walk = std::chrono::duration<double>(t2 - t1).count();
  std::printf("sheets %d, cells %lld, sum %.17g, text units %zu\n", sheets.GetCount(),
              static_cast<long long>(cells), sum, textUnits);
  // Linux gives ru_maxrss in kilobytes, hence the division by 1024. It is the high-water mark of
  // the whole process, so open and walk share one figure.
  std::printf("open %.3f s\nwalk %.3f s\npeak %.1f MB\n", open, walk, ru.ru_maxrss / 1024.0);
  return 0;
}
