// The reader on files that LibreOffice and gnumeric write, made here from a
// CSV file: BIFF8 and BIFF5 ("MS Excel 95", excel_biff7).
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "tessel/CellDump.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

// The CSV and the cells it must give: texts, numbers, Booleans and empty fields.
// BIFF5 writers store 8-bit text in Windows Latin-1, so the BIFF5 rows keep to it.
const char kCsvLatin1[] =
    "Name,Amount,Flag,Note\n"
    "Grüße €,1.5,TRUE,x\n"
    "line,-2,FALSE,\"a,b\"\n"
    "tiny,1e-05,TRUE,\n"
    ",123456789012,,last\n";
const char kCsvUnicode[] = "Привет,0.25,FALSE,日本\n";

const char kCellsLatin1[] =
    "0\t0\ts\tName\n0\t1\ts\tAmount\n0\t2\ts\tFlag\n0\t3\ts\tNote\n"
    "1\t0\ts\tGrüße €\n1\t1\tn\t1.5\n1\t2\tb\t1\n1\t3\ts\tx\n"
    "2\t0\ts\tline\n2\t1\tn\t-2.0\n2\t2\tb\t0\n2\t3\ts\ta,b\n"
    "3\t0\ts\ttiny\n3\t1\tn\t1e-05\n3\t2\tb\t1\n"
    "4\t1\tn\t123456789012.0\n4\t3\ts\tlast\n";
const char kCellsUnicode[] = "5\t0\ts\tПривет\n5\t1\tn\t0.25\n5\t2\tb\t0\n5\t3\ts\t日本\n";

// The cell lines of a dump without their sheet column, the sheet lines dropped.
std::string Cells(const std::string& dump) {
  std::string out;
  size_t pos = 0;
  while (pos < dump.size()) {
    size_t end = dump.find('\n', pos);
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(pos, end - pos);
    if (line.rfind("sheet\t", 0) != 0 && line.rfind("0\t", 0) == 0) out += line.substr(2) + "\n";
    pos = end + 1;
  }
  return out;
}

struct Producer {
  const char* name;
  bool biff5;
  // Writes `csv` as a workbook into `dir`; the file's path, empty when the tool cannot.
  std::string (*make)(const std::string& csv, const std::string& dir);
};

std::string LibreOffice(const std::string& csv, const std::string& dir, const char* filter) {
  // The CSV is UTF-8 (filter options: comma, double quote, UTF-8).
  const std::string profile = dir + "/lo-profile";
  const std::string cmd = "timeout 180 soffice -env:UserInstallation=file://" + profile +
                          " --headless --norestore --infilter=CSV:44,34,76 --convert-to " +
                          test::Quote(std::string("xls:") + filter) + " --outdir " + test::Quote(dir) + " " +
                          test::Quote(csv) + " >/dev/null 2>&1";
  test::Run(cmd);
  const std::string out = dir + "/data.xls";
  return test::ReadFile(out).empty() ? std::string() : out;
}

std::string Gnumeric(const std::string& csv, const std::string& dir, const char* type) {
  const std::string out = dir + "/data.xls";
  test::Run("timeout 180 ssconvert --export-type=" + std::string("Gnumeric_Excel:") + type + " " + test::Quote(csv) +
            " " + test::Quote(out) + " >/dev/null 2>&1");
  return test::ReadFile(out).empty() ? std::string() : out;
}

const Producer kProducers[] = {
    {"LibreOffice MS Excel 97", false,
     [](const std::string& c, const std::string& d) { return LibreOffice(c, d, "MS Excel 97"); }},
    {"LibreOffice MS Excel 95", true,
     [](const std::string& c, const std::string& d) { return LibreOffice(c, d, "MS Excel 95"); }},
    {"gnumeric excel_biff8", false,
     [](const std::string& c, const std::string& d) { return Gnumeric(c, d, "excel_biff8"); }},
    {"gnumeric excel_biff7", true,
     [](const std::string& c, const std::string& d) { return Gnumeric(c, d, "excel_biff7"); }},
};

class ReaderInterop : public testing::TestWithParam<Producer> {};

TEST_P(ReaderInterop, ReadsTheCsvValues) {
  const Producer& p = GetParam();
  const bool lo = std::string(p.name).rfind("LibreOffice", 0) == 0;
  if (lo ? !test::HaveLibreOffice() : test::Run("command -v ssconvert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << p.name << " is not installed";
  std::string name = p.name;
  for (char& c : name)
    if (c == ' ') c = '-';
  const std::string dir = test::ScratchDir("reader-interop-" + name);
  const std::string csvText = std::string(kCsvLatin1) + (p.biff5 ? "" : kCsvUnicode);
  const std::string csv = dir + "/data.csv";
  ASSERT_TRUE(test::WriteFile(csv, std::vector<uint8_t>(csvText.begin(), csvText.end())));
  const std::string file = p.make(csv, dir);
  // LibreOffice reads "MS Excel 95" files but no longer writes them.
  if (file.empty() && lo && p.biff5) GTEST_SKIP() << p.name << " cannot write this format";
  ASSERT_FALSE(file.empty()) << p.name << " made no file";

  TXLSWorkbook book;
  ASSERT_EQ(book.Open(file), 1);
  EXPECT_EQ(book.GetFileFormat(), p.biff5 ? xlExcel5 : xlExcel97);
  std::string dump;
  DumpCells(book, dump);
  EXPECT_EQ(Cells(dump), std::string(kCellsLatin1) + (p.biff5 ? "" : kCellsUnicode));
  if (test::HaveTools()) {
    EXPECT_EQ(Cells(dump), Cells(test::XlrdDump(file)));
  }
}

INSTANTIATE_TEST_SUITE_P(Producers, ReaderInterop, testing::ValuesIn(kProducers),
                         [](const testing::TestParamInfo<Producer>& info) {
                           std::string n;
                           for (const char* c = info.param.name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
                           return n;
                         });

}  // namespace
}  // namespace tessel
