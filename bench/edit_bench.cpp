// edit_bench: a sheet of 65535 rows by 16 numbers with 10000 row sums that
// also add a cell of a second sheet; a row is inserted at the top, then
// deleted again. Prints the seconds of each edit and the peak resident
// memory during the edits next to the resident memory after building
// (Linux). With a folder argument the workbook is saved there before
// (before.xls) and after (after.xls) the edits, for comparing their dumps.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "tessel/Range.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"

using namespace tessel;

namespace {

// VmRSS or VmHWM of the process in MB.
double StatusMB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}

// Gives the freed heap back and restarts the peak from the current size.
void RestartPeakMemory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kRows = 65535, kCols = 16, kFormulas = 10000;
  TXLSWorkbook wb;
  auto sheet = wb.GetWorksheets().Add();
  auto other = wb.GetWorksheets().Add();
  other->Cells(1, 1)->SetValue(Variant(1.0));
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) sheet->Cells(r, c)->SetValue(Variant(double(r) + c / 100.0));
  for (int i = 1; i <= kFormulas; ++i) {
    const int r = 1 + (i - 1) * (kRows / kFormulas);
    const std::string n = std::to_string(r);
    std::u16string f = u"=SUM(A";
    for (char ch : n) f += char16_t(ch);
    f += u":P";
    for (char ch : n) f += char16_t(ch);
    f += u")+Sheet2!A1";
    sheet->Cells(r, kCols + 1)->SetValue(Variant(f));
  }
  const auto t1 = std::chrono::steady_clock::now();
  const std::string dir = argc > 1 ? argv[1] : "";
  if (!dir.empty() && wb.SaveAs(dir + "/before.xls", xlExcel97) != 1) return 1;

  RestartPeakMemory();
  const double built = StatusMB("VmRSS");
  auto top = sheet->GetRange(u"A1")->GetEntireRow();
  const auto t2 = std::chrono::steady_clock::now();
  const bool inserted = top->Insert();
  const auto t3 = std::chrono::steady_clock::now();
  const bool deleted = top->Delete();
  const auto t4 = std::chrono::steady_clock::now();
  const double peak = StatusMB("VmHWM");
  const auto s = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("build %.2f s  insert %.3f s%s  delete %.3f s%s  after build %.1f MB  peak %.1f MB (%.2fx)\n",
              s(t0, t1), s(t2, t3), inserted ? "" : " (refused)", s(t3, t4), deleted ? "" : " (failed)", built,
              peak, built > 0 ? peak / built : 0.0);
  if (!dir.empty() && wb.SaveAs(dir + "/after.xls", xlExcel97) != 1) return 1;
  return inserted && deleted ? 0 : 1;
}
