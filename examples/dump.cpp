// dump: opens a workbook and lists every sheet and every non-empty cell, one
// per line (tab-separated: sheet, row, column, kind, value; see CellDump.h).
//
//   build/examples/dump FILE [--password P]
//
// When the file cannot be opened it prints "error<TAB>CODE" with the result
// code of Open and exits with 1.
#include <cstdio>
#include <cstring>
#include <string>

#include "tessel/CellDump.h"
#include "tessel/Workbook.h"

using namespace tessel;

namespace {

// UTF-8 of the command line to UTF-16.
std::u16string Widen(const char* s) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= 0x3F >> extra;
    while (extra-- > 0 && (*p & 0xC0) == 0x80) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  std::u16string password;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc)
      password = Widen(argv[++i]);
    else if (!file)
      file = argv[i];
  }
  if (!file) {
    std::fprintf(stderr, "usage: %s FILE [--password P]\n", argv[0]);
    return 2;
  }
  TXLSWorkbook book;
  const int result = book.Open(file, password);
  if (result != 1) {
    std::printf("error\t%d\n", result);
    return 1;
  }
  std::string out;
  DumpCells(book, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
