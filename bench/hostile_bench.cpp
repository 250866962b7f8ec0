// hostile_bench: small inputs built to cost as much time or memory as they
// can. Each fixture is built in memory and run in a child process of its own,
// so that the peak memory printed is that fixture's alone.
//
//   build/bench/hostile_bench            every fixture
//   build/bench/hostile_bench NAME...    the fixtures whose names contain NAME
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formula/qxCalc.h"
#include "tessel/Result.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"
#include "../tests/workbook/SharedFormulaFile.h"

using namespace tessel;
using Clock = std::chrono::steady_clock;

namespace {

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A1 = 1/0 and each cell below adds 1 to the one above: every cell fails with #DIV/0!.
bool BuildErrorChain(TXLSWorkbook& wb, int32_t rows) {
  TXLSBook& book = TXLSBook::Of(wb);
  auto sheet = wb.GetWorksheets().Add();
  TXLSCellHeap& cells = TXLSWorksheet::Of(*sheet).Cells();
  for (int32_t r = 0; r < rows; ++r) {
    const std::string text = r == 0 ? "1/0" : "A" + std::to_string(r) + "+1";
    auto f = book.GetCompiledFormula(Ascii(text), sheet->GetSheetID());
    if (!f) return false;
    cells.SetCompiledFormula(static_cast<uint32_t>(r), 0, std::move(f));
  }
  book.IncChangeID();
  return true;
}

// Every cell of column A read top-down, as a reader of the values does; true
// when each one gives #DIV/0!.
bool ReadErrorChain(TXLSWorkbook& wb, int32_t rows) {
  Variant v;
  bool outside = false;
  for (int32_t r = 0; r < rows; ++r)
    if (TXLSBook::Of(wb).GetCellValue(1, r, 0, v, outside) != xlsCalcDiv0) return false;
  return true;
}

bool ErrorChainCalculated(int32_t rows) {
  TXLSWorkbook wb;
  return BuildErrorChain(wb, rows) && ReadErrorChain(wb, rows);
}

// Saved (every result an error, which a reader calculates again), reopened and read.
bool ErrorChainReopened(int32_t rows) {
  TMemoryStream file;
  {
    TXLSWorkbook wb;
    if (!BuildErrorChain(wb, rows) || wb.SaveAs(file, 2) != 1) return false;
  }
  TMemoryStream in(std::move(file.Bytes()));
  TXLSWorkbook wb;
  return wb.Open(in) == 1 && ReadErrorChain(wb, rows);
}

// One formula adding `areas` references to Data!A1:IV65535 over a sheet of a
// few cells, one of them in the area's far corner so the used range spans it.
bool AreasOverFewCells(int areas) {
  TXLSWorkbook wb;
  TXLSBook& book = TXLSBook::Of(wb);
  auto data = wb.GetWorksheets().Add();
  auto sums = wb.GetWorksheets().Add();
  data->SetWorkSheetName(u"Data");
  const struct {
    const char16_t* at;
    double value;
  } cells[] = {{u"A1", 1}, {u"C7", 2}, {u"Q300", 4}, {u"HZ40000", 8}, {u"IV65535", 16}};
  for (const auto& c : cells) data->GetRange(c.at)->SetValue(Variant(c.value));
  std::string text;
  for (int i = 0; i < areas; ++i) text += (i ? "+Data!A1:IV65535" : "Data!A1:IV65535");
  auto f = book.GetCompiledFormula(Ascii(text), sums->GetSheetID());
  if (!f) return false;
  book.IncChangeID();
  Variant v;
  return book.GetFormulaValue(sums->GetIndex(), *f, 0, 0, v) == 1 && v.AsDouble() == 31.0 * areas;
}

// A file of one shared formula of `leaves` leaves over `cells` cells, opened
// and every cell calculated anew.
bool SharedFormulaOpened(uint32_t leaves, uint16_t cells) {
  TMemoryStream in(test::biff::SharedFormulaFile(leaves, cells));
  TXLSWorkbook wb;
  if (wb.Open(in) != 1) return false;
  TXLSBook& book = TXLSBook::Of(wb);
  book.IncChangeID();
  Variant v;
  bool outside = false;
  for (uint16_t r = 0; r < cells; ++r)
    if (book.GetCellValue(1, r, 1, v, outside) != 1 || v.AsDouble() != leaves / 2 * (r + 2.0)) return false;
  return true;
}

// A bare BIFF8 stream of `sheets` worksheets, each announced by a BOUNDSHEET
// at its offset and holding one number, opened whole.
bool ManySheets(int sheets) {
  auto word = [](std::vector<uint8_t>& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto record = [&](std::vector<uint8_t>& b, uint16_t id, const std::vector<uint8_t>& body) {
    word(b, id);
    word(b, static_cast<uint16_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
  };
  auto bof = [](uint16_t type) {
    return std::vector<uint8_t>{0x00, 0x06, uint8_t(type), uint8_t(type >> 8), 0xBB, 0x0D, 0xCC, 0x07,
                                0, 0, 0, 0, 6, 0, 0, 0};
  };
  std::vector<uint8_t> globals, substreams;
  record(globals, 0x0809, bof(0x0005));
  std::vector<size_t> offsetAt;
  for (int i = 0; i < sheets; ++i) {
    const std::string name = "S" + std::to_string(i);
    std::vector<uint8_t> body(6, 0);
    body.push_back(static_cast<uint8_t>(name.size()));
    body.push_back(0);
    body.insert(body.end(), name.begin(), name.end());
    offsetAt.push_back(globals.size() + 4);
    record(globals, 0x0085, body);
  }
  record(globals, 0x000A, {});
  for (int i = 0; i < sheets; ++i) {
    const uint32_t at = static_cast<uint32_t>(globals.size() + substreams.size());
    for (int k = 0; k < 4; ++k) globals[offsetAt[size_t(i)] + size_t(k)] = uint8_t(at >> (8 * k));
    record(substreams, 0x0809, bof(0x0010));
    // NUMBER: row, column, XF, then the value (built whole: GCC 12 misreads a growing insert here).
    std::vector<uint8_t> number(14, 0);
    number[4] = 15;
    const double v = i;
    std::memcpy(number.data() + 6, &v, 8);
    record(substreams, 0x0203, number);
    record(substreams, 0x000A, {});
  }
  globals.insert(globals.end(), substreams.begin(), substreams.end());
  TMemoryStream in(std::move(globals));
  TXLSWorkbook wb;
  return wb.Open(in) == 1 && wb.GetWorksheets().GetCount() == sheets;
}

// A saved workbook of `sheets` sheets, each with one number in every tile of
// 32 rows by 8 columns (65,536 cells a sheet, about 0.9 MB of file).
std::vector<uint8_t> OneCellPerTileFile(int sheets) {
  TXLSWorkbook wb;
  for (int s = 0; s < sheets; ++s) {
    auto sheet = wb.GetWorksheets().Add();
    TXLSCellHeap& cells = TXLSWorksheet::Of(*sheet).Cells();
    for (uint32_t r = 0; r < 65536; r += 32)
      for (uint32_t c = 0; c < 256; c += 8)
        cells.GetOrCreateValue(r, c)->SetValue(cells, uint16_t(r), uint8_t(c), Variant(double(r) + c + 0.25));
  }
  TMemoryStream file;
  if (wb.SaveAs(file, 2) != 1) return {};
  return std::move(file.Bytes());
}

// Gives the freed heap back and restarts the peak resident size from the
// current one (Linux), so that the peak printed is what follows alone.
void RestartPeakMemory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Opens the file under `budget` (0: none); true when Open gives `expected`.
// The peak printed is the open's (with the file's bytes): the workbook that
// made the file is gone by then.
bool OpenOneCellPerTile(int sheets, uint64_t budget, int expected) {
  std::vector<uint8_t> bytes = OneCellPerTileFile(sheets);
  if (bytes.empty()) return false;
  RestartPeakMemory();
  TMemoryStream in(std::move(bytes));
  TXLSWorkbook wb;
  wb.SetMemoryBudget(budget);
  return wb.Open(in) == expected;
}

struct TFixture {
  const char* name;
  std::function<bool()> run;
};

const std::vector<TFixture>& Fixtures() {
  static const std::vector<TFixture> fixtures = {
      {"error chain 16000, calculated", [] { return ErrorChainCalculated(16000); }},
      {"error chain 65536, calculated", [] { return ErrorChainCalculated(65536); }},
      {"error chain 16000, saved and reopened", [] { return ErrorChainReopened(16000); }},
      {"error chain 65536, saved and reopened", [] { return ErrorChainReopened(65536); }},
      {"1 area A1:IV65535 over 5 cells", [] { return AreasOverFewCells(1); }},
      {"100 areas A1:IV65535 over 5 cells", [] { return AreasOverFewCells(100); }},
      {"shared formula 8192 leaves x 1000 cells", [] { return SharedFormulaOpened(8192, 1000); }},
      {"10,000 sheets", [] { return ManySheets(10000); }},
      {"one cell per tile, 2 sheets (1.8 MB)", [] { return OpenOneCellPerTile(2, 0, 1); }},
      {"one cell per tile, 8 sheets (7 MB)", [] { return OpenOneCellPerTile(8, 0, 1); }},
      {"one cell per tile, 8 sheets, budget 16 MB: -6",
       [] { return OpenOneCellPerTile(8, 16u << 20, xlsMemoryBudgetExceeded); }},
  };
  return fixtures;
}

bool Selected(const char* name, int argc, char** argv) {
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i)
    if (std::strstr(name, argv[i])) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%-40s %10s %10s\n", "fixture", "seconds", "peak MB");
  std::fflush(stdout);
  int failures = 0;
  for (const TFixture& fx : Fixtures()) {
    if (!Selected(fx.name, argc, argv)) continue;
    int fds[2];
    if (pipe(fds) != 0) return 2;
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      close(fds[0]);
      const auto t0 = Clock::now();
      const bool ok = fx.run();
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      (void)!write(fds[1], &seconds, sizeof seconds);
      _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    double seconds = -1;
    if (read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::printf("%-40s %10.3f %10.1f%s\n", fx.name, seconds, usage.ru_maxrss / 1024.0, ok ? "" : "  FAILED");
    std::fflush(stdout);
    if (!ok) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
