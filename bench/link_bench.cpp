// link_bench: opens a workbook and saves it again (BIFF8, in memory), and
// prints the open and save seconds and the link records it kept. Meant for
// files with many links, such as tests/corpus/poi/56450.xls (aim: open and
// save under 0.5 s together).
//
//   build/bench/link_bench FILE
#include <chrono>
#include <cstdio>

#include "formula/qxExternSheet.h"
#include "tessel/Stream.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"

using namespace tessel;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const auto t0 = Clock::now();
  TXLSWorkbook book;
  const int result = book.Open(argv[1]);
  const auto t1 = Clock::now();
  if (result != 1) {
    std::printf("error\t%d\n", result);
    return 1;
  }
  const TXLSSupBook& links = TXLSBook::Of(book).ExternRefs().GetSupBook();
  size_t records = 0;
  for (int32_t i = 0; i < links.GetCount(); ++i) records += 1 + links.GetItem(i)->FRecords.size();
  TMemoryStream out;
  const int saved = book.SaveAs(out, xlExcel97);
  const auto t2 = Clock::now();
  if (saved != 1) {
    std::printf("save error\t%d\n", saved);
    return 1;
  }
  const double open = std::chrono::duration<double>(t1 - t0).count();
  const double save = std::chrono::duration<double>(t2 - t1).count();
  std::printf("supbooks %d, link records %zu, saved %zu bytes\n", links.GetCount(), records, out.Bytes().size());
  std::printf("open %.3f s\nsave %.3f s\ntotal %.3f s\n", open, save, open + save);
  return 0;
}
