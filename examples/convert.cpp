// convert: opens a workbook and saves it in the format its output name asks for.
//
//   build/examples/convert IN OUT [--biff5] [--unicode] [--password P]
//
// IN is any workbook the library reads (BIFF8 or BIFF5, encrypted or not).
// The extension of OUT picks the format: .xls writes BIFF8, or BIFF5 with
// --biff5; .csv and .tsv write the active sheet's used range as 8-bit text in
// code page 1252, or as UTF-16LE with a byte-order mark with --unicode; .html
// and .htm write one page for a workbook of one sheet, else a frameset page
// beside a folder OUT-without-extension.files holding a page per sheet. The
// save replaces OUT only once the whole document was written, so
// a failed run leaves no half-written file. Exit status: 0 saved, 1 the open or
// the save failed or the format cannot be written, 2 bad arguments.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Utf8.h"
#include "tessel/Result.h"
#include "tessel/Workbook.h"

using namespace tessel;

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: convert IN OUT [--biff5] [--unicode] [--password P]\n"
               "Opens the workbook IN and saves it as OUT; OUT's extension picks the format:\n"
               "  .xls           BIFF8 (BIFF5 with --biff5)\n"
               "  .csv .tsv      the active sheet's used range, code page 1252\n"
               "                 (UTF-16LE with a byte-order mark with --unicode)\n"
               "  .html .htm     one page of tables, or with several sheets a frameset\n"
               "                 page and the folder <name>.files of sheet pages\n"
               "  .rtf           one table per sheet, with its formats and page setup\n"
               "  --password P   password of an encrypted IN (UTF-8)\n"
               "  -h, --help     this text\n");
}

int BadArguments(const std::string& why) {
  std::fprintf(stderr, "convert: %s\n", why.c_str());
  Usage(stderr);
  return 2;
}

int Failed(const char* what, const char* file, int result) {
  const std::string_view why = XLSResultText(result);
  std::fprintf(stderr, "convert: cannot %s %s: %d %.*s\n", what, file, result, int(why.size()), why.data());
  return 1;
}

// The output formats by extension; `writable` is false until the format's writer lands.
struct OutputFormat {
  std::string_view extension;
  const char* name;
  int fileFormat;
  bool writable;
};

constexpr OutputFormat kFormats[] = {
    {".xls", "BIFF8", xlExcel97, true},
    {".csv", "CSV", xlCSV, true},
    {".tsv", "TSV", xlTSV, true},
    {".html", "HTML", xlHTML, true},
    {".htm", "HTML", xlHTML, true},
    {".rtf", "RTF", xlRTF, true},
};

// The extension of the last path component, lower case, with its dot; empty when there is none.
std::string Extension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(base.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

}  // namespace

int main(int argc, char** argv) {
  const char* files[2] = {nullptr, nullptr};
  int fileCount = 0;
  bool biff5 = false;
  bool unicode = false;
  std::u16string password;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      Usage(stdout);
      return 0;
    }
    if (std::strcmp(arg, "--biff5") == 0) {
      biff5 = true;
    } else if (std::strcmp(arg, "--unicode") == 0) {
      unicode = true;
    } else if (std::strcmp(arg, "--password") == 0) {
      if (i + 1 >= argc) return BadArguments("--password needs a value");
      password = examples::Utf8ToUtf16(argv[++i]);
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return BadArguments(std::string("unknown option ") + arg);
    } else if (fileCount == 2) {
      return BadArguments("more than two files");
    } else {
      files[fileCount++] = arg;
    }
  }
  if (fileCount < 2) return BadArguments("needs IN and OUT");
  const char* in = files[0];
  const char* out = files[1];

  // The format is settled before anything is read, so a wrong name fails fast.
  const std::string ext = Extension(out);
  const OutputFormat* format = nullptr;
  for (const OutputFormat& f : kFormats)
    if (f.extension == ext) format = &f;
  if (!format) {
    std::fprintf(stderr, "convert: unknown output format %s%s (use .xls, .csv, .tsv, .html, .htm or .rtf)\n", ext.empty() ? "of " : "",
                 ext.empty() ? out : ext.c_str());
    return 1;
  }
  if (!format->writable) {
    std::fprintf(stderr, "convert: saving as %s is not supported yet\n", format->name);
    return 1;
  }
  if (biff5 && format->fileFormat != xlExcel97)
    return BadArguments("--biff5 applies to .xls only");
  const bool text = format->fileFormat == xlCSV || format->fileFormat == xlTSV;
  if (unicode && !text) return BadArguments("--unicode applies to .csv and .tsv only");
  int fileFormat = biff5 ? xlExcel5 : format->fileFormat;
  if (unicode) fileFormat = fileFormat == xlCSV ? xlUnicodeCSV : xlUnicodeTSV;

  TXLSWorkbook book;
  int result = book.Open(in, password);
  if (result != xlsOK) return Failed("open", in, result);
  result = book.SaveAs(out, fileFormat);
  if (result != xlsOK) return Failed("save", out, result);
  return 0;
}
