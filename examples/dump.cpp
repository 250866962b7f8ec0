// dump: opens a workbook and lists every sheet and every non-empty cell, one
// per line (tab-separated: sheet, row, column, kind, value; see CellDump.h).
//
//   build/examples/dump FILE [--password P]
//
// When the file cannot be opened it prints "error<TAB>CODE" (the dump format's
// line for an unreadable file), tells why on standard error and exits with 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Utf8.h"
#include "tessel/CellDump.h"
#include "tessel/Result.h"
#include "tessel/Workbook.h"

using namespace tessel;

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: dump FILE [--password P]\n"
               "Lists every sheet and every non-empty cell of a BIFF8 or BIFF5 workbook,\n"
               "one per line: sheet, row, column, kind, value (tab-separated, 0-based).\n"
               "  --password P   password of an encrypted workbook (UTF-8)\n"
               "  -h, --help     this text\n");
}

int BadArguments(const char* why) {
  std::fprintf(stderr, "dump: %s\n", why);
  Usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  std::u16string password;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      Usage(stdout);
      return 0;
    }
    if (std::strcmp(arg, "--password") == 0) {
      if (i + 1 >= argc) return BadArguments("--password needs a value");
      password = examples::Utf8ToUtf16(argv[++i]);
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return BadArguments((std::string("unknown option ") + arg).c_str());
    } else if (file) {
      return BadArguments("more than one file");
    } else {
      file = arg;
    }
  }
  if (!file) return BadArguments("no file");

  TXLSWorkbook book;
  const int result = book.Open(file, password);
  if (result != xlsOK) {
    std::printf("error\t%d\n", result);
    const std::string_view why = XLSResultText(result);
    std::fprintf(stderr, "dump: cannot open %s: %d %.*s\n", file, result, int(why.size()), why.data());
    return 1;
  }
  std::string out;
  DumpCells(book, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
