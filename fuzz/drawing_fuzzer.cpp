// libFuzzer target of the drawing layer: the input read as BIFF records (id,
// length, body). MSODRAWINGGROUP bodies go to the drawing group, the sheet
// drawing records (MSODRAWING, OBJ, TXO, NOTE with their CONTINUE records) to
// one sheet drawing; both are saved and the saved records parsed again. The
// controls' formulas go through a workbook's calculator, and every other
// autofilter arrow read is deleted as the sheet's autofilter may do.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "drawing/qxMsoDrawing.h"
#include "drawing/qxMsoGroup.h"
#include "records/qxBLOB.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"

namespace {

using namespace tessel;
using Group = std::vector<std::span<const uint8_t>>;

struct Record {
  uint16_t id;
  Group bodies;
};

std::vector<Record> Frame(std::span<const uint8_t> in) {
  std::vector<Record> out;
  size_t p = 0;
  while (p + 4 <= in.size()) {
    const uint16_t id = uint16_t(in[p] | in[p + 1] << 8);
    const size_t len = std::min<size_t>(in[p + 2] | in[p + 3] << 8, in.size() - p - 4);
    const std::span<const uint8_t> body = in.subspan(p + 4, len);
    if (id == 0x3C && !out.empty()) out.back().bodies.push_back(body);
    else out.push_back({id, {body}});
    p += 4 + len;
  }
  return out;
}

TMsoGeometry Geometry() {
  return TMsoGeometry([](int c) { return c % 7 == 3 ? 0.0 : 48.0; }, [](int) { return 15.0; });
}

void Feed(TMsoDrawing& d, TMSODrawingGroup& g, const std::vector<Record>& records) {
  static TXLSWorkbook book;
  d.SetFormulaContext([] { return &TXLSBook::Of(book).Calculator(); }, [] { return 1u; });
  int arrows = 0;
  d.OnAutofilterShape = [&](int, int, TMSOShapeComboBox* s) {
    if (arrows++ % 2) d.DeleteShape(s);
  };
  for (const Record& r : records) {
    switch (r.id) {
      case 0xEB: g.Parse(r.bodies); break;
      case 0xEC: d.Parse(r.bodies); break;
      case 0x5D: d.ParseObj(r.bodies); break;
      case 0x1B6: d.ParseTXO(r.bodies, r.bodies.size() > 1 && !r.bodies[1].empty() && r.bodies[1][0] == 0x20); break;
      case 0x1C: d.ParseNote(r.bodies[0]); break;
      default: break;
    }
  }
  d.FinalizeParse();
  d.OnAutofilterShape = nullptr;
}

std::vector<uint8_t> Save(TMsoDrawing& d, TMSODrawingGroup& g) {
  g.PrepareStore();
  d.PrepareStore();
  TXLSBlobList list;
  d.Store(list, 8224);
  d.StoreNotes(list, 0x600, 1252, 8224);
  if (!g.IsEmpty()) g.Store(list, 8224);
  std::vector<uint8_t> out;
  for (auto c : list.Chunks()) out.insert(out.end(), c.begin(), c.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> saved;
  try {
    TMSODrawingGroup group;
    TMsoDrawing drawing(group, Geometry());
    Feed(drawing, group, Frame({data, size}));
    if (TMSOShapeTextBox* c = drawing.AddComment(3, 4)) c->FText = u"fuzz";
    drawing.AddAutofilterShape(0, 2);
    saved = Save(drawing, group);
  } catch (const TMsoError&) {
    return 0;  // a drawing that fails its checks
  }
  // What we wrote reads back without failing (an exception here ends the run).
  TMSODrawingGroup group;
  TMsoDrawing drawing(group, Geometry());
  Feed(drawing, group, Frame(saved));
  Save(drawing, group);
  return 0;
}
