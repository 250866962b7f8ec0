// sqlite_export: a query of an SQLite database into a workbook, HTML or RTF file.
//
//   sqlite_export DB.sqlite "SELECT ..." OUT.xls|.html|.rtf [--group FIELD ...] [--rows-per-sheet N]
//
// Records are grouped by the fields given, outermost first. Long exports
// report their progress on standard error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../Utf8.h"
#include "tessel/DataExport.h"
#include "tessel/SqliteDataset.h"

using namespace tessel;

namespace {

// SQLite's messages, back to UTF-8 for the terminal.
std::string ToUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A high surrogate counts as half of a pair only when a low one follows. The ++i inside the
    // expression consumes that low half, so the loop's own step lands on the next character. D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // The lead byte carries the top bits and each following byte six more: U+00E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DB.sqlite \"SELECT ...\" OUT.xls|.html|.rtf [--group FIELD ...] [--rows-per-sheet N]\n",
                 argv[0]);
    return 2;
  }
  SqliteDataset data;
  // The query is opened before the options are parsed, so a failure here is reported ahead of an
  // unknown option.
  if (data.Open(argv[1], argv[2]) != 1) {
    std::fprintf(stderr, "%s\n", ToUtf8(data.LastError()).c_str());
    return 1;
  }
  TDataToXLS exporter;
  // The exporter keeps a plain pointer; data is declared first and is therefore destroyed after
  // it.
  exporter.Dataset = &data;
  // Each --group appends one field, so their order on the command line sets the nesting. An option
  // that lacks its value falls through to the unknown-option branch.
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--group" && i + 1 < argc) {
      exporter.GroupFields.push_back(examples::Utf8ToUtf16(argv[++i]));
    } else if (a == "--rows-per-sheet" && i + 1 < argc) {
      exporter.SetRowsPerSheet(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // Must be set before SaveDatasetAs, which runs the export. The carriage return makes each count
  // overwrite the previous one.
  exporter.AfterRow = [](TXLSExportComponent&, IXLSRange&, int row) {
    if (row % 10000 == 0) std::fprintf(stderr, "\r%d records", row);
  };
  const int result = exporter.SaveDatasetAs(argv[3]);
  std::fprintf(stderr, "\r");
  if (result != 1) {
    // The message may be empty, in which case only the result code is printed, without the colon.
    const std::u16string why = data.LastError();
    std::fprintf(stderr, "export failed (%d)%s%s\n", result, why.empty() ? "" : ": ", ToUtf8(why).c_str());
    return 1;
  }
  return 0;
}
