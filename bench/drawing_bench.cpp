// drawing_bench: one sheet with 10000 comments of 200 characters and 1000
// pictures (10 distinct pictures of 100 KB, each stored once). Prints the
// seconds of adding them, saving the workbook (BIFF8, in memory) and opening
// the saved bytes again, with the counts read back. Then a sheet of 1000
// check boxes with their labels: the seconds of reading their drawing
// records, saving the workbook and opening it again. Last a workbook with kept
// charts (by default tests/corpus/poi/34775.xls: 10 charts, 6 embedded and 4
// chart sheets): the seconds of opening it, saving it and opening the copy.
//
//   build/bench/drawing_bench [CHART-FILE]
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchTiming.h"
#include "drawing/qxMsoControls.h"
#include "drawing/qxMsoDrawing.h"
#include "drawing/qxMsoGroup.h"
#include "tessel/Stream.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

using namespace tessel;
using bench::Clock;
using bench::Seconds;

namespace {
using Bytes = std::vector<uint8_t>;
using Group = std::vector<std::span<const uint8_t>>;

// Puts a record header before `body`. `length` changes only the length written in the header,
// never the bytes appended: a container whose children are handed over later passes the full size
// here. The default 0xFFFFFFFF stands for the size of `body`.
Bytes Rec(uint8_t ver, uint16_t inst, uint16_t fbt, const Bytes& body, uint32_t length = 0xFFFFFFFF) {
  Bytes b;
  TMSOHeader(ver, inst, fbt, length == 0xFFFFFFFF ? uint32_t(body.size()) : length).AddHeader(b);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A check box's drawing records, as a sheet holds them, read into `d`.
void ReadCheckBoxes(TMsoDrawing& d, int count) {
  TMsoFbtOpt opt;
  opt.SetLongValue(0x7F, 0x01040104);
  opt.SetLongValue(0xBF, 0x00080008);
  Bytes optBytes;
  opt.AddData(optBytes);
  std::vector<Bytes> shapes;
  uint32_t total = 0;
  for (int i = 0; i < count; ++i) {
    Bytes anchor;
    // The boxes stand 50 to a row band, with a free row between bands: i = 73 spans columns 23 to
    // 24 and rows 2 to 3.
    for (uint16_t v : {uint16_t(2), uint16_t(i % 50), uint16_t(100), uint16_t(i / 50 * 2), uint16_t(20),
                       uint16_t(i % 50 + 1), uint16_t(100), uint16_t(i / 50 * 2 + 1), uint16_t(200)})
      MsoPut16(anchor, v);
    Bytes sp;
    // Shape ids start at 1025 because the group shape below takes 1024 (bytes 0, 4, 0, 0).
    MsoPut32(sp, uint32_t(1025 + i));
    MsoPut32(sp, 0xA00);
    Bytes body = Rec(2, 201, 0xF00A, sp);
    for (const Bytes& part : {optBytes, Rec(0, 0, 0xF010, anchor), Rec(0, 0, 0xF011, {})})
      body.insert(body.end(), part.begin(), part.end());
    // The 8 extra bytes are the header of the empty text box record, which belongs to this
    // container but is parsed on its own after the OBJ data. `total` adds the same 8, so the outer
    // lengths agree.
    shapes.push_back(Rec(15, 0, 0xF004, body, uint32_t(body.size() + 8)));
    total += uint32_t(shapes.back().size() + 8);
  }
  const Bytes groupShape = Rec(15, 0, 0xF004, [] {
    Bytes b = Rec(1, 0, 0xF009, Bytes(16, 0));
    const Bytes sp = Rec(2, 0, 0xF00A, Bytes{0, 4, 0, 0, 5, 0, 0, 0});
    b.insert(b.end(), sp.begin(), sp.end());
    return b;
  }());
  Bytes dg;
  // The count includes the group shape, and the second value is the last id used: 1000 boxes give
  // 1001 and 2024.
  MsoPut32(dg, uint32_t(count + 1));
  MsoPut32(dg, uint32_t(1024 + count));
  // Only the first child is in this body, but the length covers the whole drawing: 16 bytes for
  // that child with its header, 8 for the header of the next container, then the group shape and
  // all boxes.
  Bytes prefix = Rec(15, 0, 0xF002, Rec(0, 1, 0xF008, dg), uint32_t(16 + 8 + groupShape.size() + total));
  const Bytes spgr = Rec(15, 0, 0xF003, groupShape, uint32_t(groupShape.size() + total));
  prefix.insert(prefix.end(), spgr.begin(), spgr.end());
  d.Parse(Group{prefix});
  const Bytes textbox = Rec(0, 0, 0xF00D, {});
  const std::u16string label = u"Check Box";
  for (int i = 0; i < count; ++i) {
    // Each box takes four calls in this order: shape records, OBJ, text box record, then TXO with
    // the label.
    d.Parse(Group{shapes[size_t(i)]});
    Bytes obj;
    for (int v : {0x15, 18, 11, i + 1, 0x0011}) MsoPut16(obj, uint16_t(v));
    // Three words after the size word plus these 12 zero bytes make up the 18 bytes announced.
    obj.insert(obj.end(), 12, 0);
    for (uint16_t v : {0x0A, 12, 1, 0, 0, 0, 0, 0, 0x12, 8, 0, 0, 0, 0, 0, 0}) MsoPut16(obj, v);
    d.ParseObj(Group{obj});
    d.Parse(Group{textbox});
    Bytes txo;
    // The label's character count and the 16 bytes of formatting runs must match the `text` and
    // `runs` passed along below.
    for (int v : {0x0212, 0, 0, 0, 0, int(label.size()), 16, 0, 0}) MsoPut16(txo, uint16_t(v));
    // The leading 1 says that the characters follow as 16-bit units.
    Bytes text{1};
    for (char16_t c : label) MsoPut16(text, c);
    const Bytes runs(16, 0);
    d.ParseTXO(Group{txo, text, runs}, false);
  }
  d.FinalizeParse();
}

// Embedded charts and chart sheets that hold a kept chart.
int CountCharts(TXLSWorkbook& wb) {
  // A chart sheet counts once through its own chart data; embedded charts are counted among the
  // shapes. A sheet without a drawing adds nothing from the second test.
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
  // The charts are counted here, after t3, so counting is in none of the printed times.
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
    // i * 31 alone repeats every 256 bytes; i >> 9 shifts the pattern every 512, and p * 7 makes
    // each of the ten pictures different. The signature then overwrites only the first 8 bytes, so
    // they stay distinct.
    for (size_t i = 0; i < pictures[p].size(); ++i) pictures[p][i] = uint8_t(i * 31 + p * 7 + (i >> 9));
    std::copy(sig, sig + 8, pictures[p].begin());
  }
  std::u16string text(200, u'x');

  const auto t0 = Clock::now();
  for (int i = 0; i < 10000; ++i) {
    // Changing the first letter gives neighbouring comments different texts, repeating after 26.
    text[0] = char16_t(u'a' + i % 26);
    d.AddComment(uint16_t(i), uint16_t(i % 200))->FText = text;
  }
  for (int i = 0; i < 1000; ++i) {
    // AddPicture gets a size but no position, so a new one-cell selection is set before each call:
    // 0,0, then 3,1, then 6,2.
    wb.GetWorksheets().Get(1)->SetSelectionRect({i * 3, i % 100, i * 3, i % 100});
    // Pictures i and i + 10 carry the same bytes, so the stored count printed after reopening
    // shows whether equal pictures are shared.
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

  TXLSWorkbook boxes;
  boxes.GetWorksheets().Add();
  const auto c0 = Clock::now();
  ReadCheckBoxes(TXLSWorksheet::Of(*boxes.GetWorksheets().Get(1)).Drawing(), 1000);
  const auto c1 = Clock::now();
  TMemoryStream boxesSaved;
  if (boxes.SaveAs(boxesSaved) != 1) return 1;
  const auto c2 = Clock::now();
  TXLSWorkbook boxesAgain;
  TMemoryStream boxesIn(boxesSaved.Bytes());
  if (boxesAgain.Open(boxesIn) != 1) return 1;
  const auto c3 = Clock::now();
  int kept = 0;
  // IsCheckBox is tested first because the cast is valid only for that shape type. A box that lost
  // its type or its label is not counted.
  for (const auto& s : TXLSWorksheet::Of(*boxesAgain.GetWorksheets().Get(1)).Drawing().Shapes())
    kept += s->IsCheckBox() && static_cast<const TMSOShapeCheckBox&>(*s).FText == u"Check Box";
  std::printf("check boxes: read %.3f s, save %.3f s (%zu bytes), open %.3f s: %d check boxes with their label\n",
              Seconds(c0, c1), Seconds(c1, c2), boxesSaved.Bytes().size(), Seconds(c2, c3), kept);
  // The times are printed before this test, so they appear even when a box was lost and the run
  // ends with 1.
  if (kept != 1000) return 1;
  // The charts come last, so a chart file that can't be opened fails the run only after the other
  // results are printed.
  return Charts(argc > 1 ? argv[1] : "tests/corpus/poi/34775.xls");
}
