// drawing_bench: one sheet with 10000 comments of 200 characters and 1000
// pictures (10 distinct pictures of 100 KB, each stored once). Prints the
// seconds of adding them, saving the workbook (BIFF8, in memory) and opening
// the saved bytes again, with the counts read back. Then a workbook with kept
// charts (by default tests/corpus/poi/34775.xls: 10 charts, 6 embedded and 4
// chart sheets): the seconds of opening it, saving it and opening the copy.
//
//   build/bench/drawing_bench [CHART-FILE]
#include <chrono>
#include <cstdio>
#include <vector>

#include "drawing/qxMsoDrawing.h"
#include "drawing/qxMsoGroup.h"
#include "tessel/Stream.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

using namespace tessel;
using Clock = std::chrono::steady_clock;

namespace {
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Embedded charts and chart sheets that hold a kept chart.
int CountCharts(TXLSWorkbook& wb) {
  int n = 0;
  for (int i = 1; i <= wb.GetWorksheets().GetCount(); ++i) {
    TXLSWorksheet& sheet = TXLSWorksheet::Of(*wb.GetWorksheets().Get(i));
    if (sheet.ChartData()) ++n;
    if (const TMsoDrawing* d = sheet.DrawingIfAny())
      for (const auto& s : d->Shapes()) n += s->IsChart() ? 1 : 0;
  }
  return n;
}

int Charts(const char* file) {
  const auto t0 = Clock::now();
  TXLSWorkbook wb;
  if (wb.Open(file) != 1) return 1;
  const auto t1 = Clock::now();
  TMemoryStream saved;
  if (wb.SaveAs(saved) != 1) return 1;
  const auto t2 = Clock::now();
  TXLSWorkbook again;
  TMemoryStream in(saved.Bytes());
  if (again.Open(in) != 1) return 1;
  const auto t3 = Clock::now();
  std::printf("charts: open %.3f s (%d charts), save %.3f s (%zu bytes), open the copy %.3f s (%d charts)\n",
              Seconds(t0, t1), CountCharts(wb), Seconds(t1, t2), saved.Bytes().size(), Seconds(t2, t3),
              CountCharts(again));
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  TXLSWorkbook wb;
  wb.GetWorksheets().Add();
  TMsoDrawing& d = TXLSWorksheet::Of(*wb.GetWorksheets().Get(1)).Drawing();
  std::vector<std::vector<uint8_t>> pictures(10, std::vector<uint8_t>(100 * 1024));
  for (size_t p = 0; p < pictures.size(); ++p) {
    const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    for (size_t i = 0; i < pictures[p].size(); ++i) pictures[p][i] = uint8_t(i * 31 + p * 7 + (i >> 9));
    std::copy(sig, sig + 8, pictures[p].begin());
  }
  std::u16string text(200, u'x');

  const auto t0 = Clock::now();
  for (int i = 0; i < 10000; ++i) {
    text[0] = char16_t(u'a' + i % 26);
    d.AddComment(uint16_t(i), uint16_t(i % 200))->FText = text;
  }
  for (int i = 0; i < 1000; ++i) {
    wb.GetWorksheets().Get(1)->SetSelectionRect({i * 3, i % 100, i * 3, i % 100});
    d.AddPicture(TMSOPicture::FromData(msoblipPNG, pictures[size_t(i % 10)]), 120, 80);
  }
  const auto t1 = Clock::now();
  TMemoryStream saved;
  if (wb.SaveAs(saved) != 1) return 1;
  const auto t2 = Clock::now();
  TXLSWorkbook again;
  TMemoryStream in(saved.Bytes());
  if (again.Open(in) != 1) return 1;
  const auto t3 = Clock::now();
  TMsoDrawing& r = TXLSWorksheet::Of(*again.GetWorksheets().Get(1)).Drawing();
  std::printf("add %.3f s, save %.3f s (%zu bytes), open %.3f s: %d shapes, %d pictures stored\n", Seconds(t0, t1),
              Seconds(t1, t2), saved.Bytes().size(), Seconds(t2, t3), r.GetCount(),
              TXLSBook::Of(again).DrawingGroup().Pictures().GetCount());
  return Charts(argc > 1 ? argv[1] : "tests/corpus/poi/34775.xls");
}
