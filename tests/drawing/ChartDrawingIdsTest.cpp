// A kept chart's own drawing takes new drawing and shape ids at every save,
// written into its Dg and Sp atoms wherever the chart's MSODRAWING and
// CONTINUE records split them; nothing else of the chart changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drawing/qxChart.h"
#include "drawing/qxMsoRecords.h"
#include "records/qxRecordIds.h"

namespace tessel {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(Bytes& b, uint32_t v) { Put16(b, uint16_t(v)), Put16(b, uint16_t(v >> 16)); }
void Header(Bytes& b, uint16_t verInst, uint16_t fbt, uint32_t length) {
  Put16(b, verInst);
  Put16(b, fbt);
  Put32(b, length);
}
uint32_t Get32(const Bytes& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); }

// A chart drawing: a Dg of drawing 7 (last shape 3000) and a group of `shapes`
// shapes, each an SpContainer holding a shape atom of id 2049 + i.
Bytes ChartDrawing(int shapes) {
  Bytes b;
  const uint32_t group = uint32_t(shapes) * 24;
  Header(b, 0x000F, 0xF002, 16 + 8 + group);
  Header(b, 7 << 4, 0xF008, 8);
  Put32(b, uint32_t(shapes));
  Put32(b, 3000);
  Header(b, 0x000F, 0xF003, group);
  for (int i = 0; i < shapes; ++i) {
    Header(b, 0x000F, 0xF004, 16);
    Header(b, 0x0002, 0xF00A, 8);
    Put32(b, 2049 + uint32_t(i));
    Put32(b, 0xA00);
  }
  return b;
}

constexpr size_t kDg = 8, kFirstSp = 40;  // offsets of the Dg and the first Sp headers

TEST(ChartDrawingIds, TakenAnewWhereverTheRecordsSplitTheAtoms) {
  const Bytes drawing = ChartDrawing(3);
  const Bytes bof = {0x00, 0x06, 0x20, 0x00}, obj = {0x15, 0x00, 0x12, 0x00};
  for (size_t split = 1; split < drawing.size(); ++split) {
    SCOPED_TRACE(split);
    TXLSCustomChart chart(nullptr, kBIFF8Version);
    chart.AddData(kBOF, bof);
    chart.AddData(kMSODRAWING, std::span(drawing).first(split));
    chart.AddData(kCONTINUE, std::span(drawing).subspan(split));
    chart.AddData(kOBJ, obj);
    chart.AddData(kEOF, {});
    TMsoFbtDGG dgg;
    uint32_t sheetDrawing = 0;
    dgg.RegisterDrawing(sheetDrawing);  // the sheet's drawing came first
    dgg.GetShapeId(sheetDrawing);
    chart.PrepareStore(dgg);

    Bytes got = chart.Items()[1].FData;
    got.insert(got.end(), chart.Items()[2].FData.begin(), chart.Items()[2].FData.end());
    ASSERT_EQ(got.size(), drawing.size());
    EXPECT_EQ(got[kDg] | got[kDg + 1] << 8, 2 << 4);  // drawing 2, version bits kept
    const uint32_t first = 2 * 1024;                  // the second cluster
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Get32(got, kFirstSp + 8 + 24 * i), first + i) << i;
    EXPECT_EQ(Get32(got, kDg + 8), 3u);              // shape count as read
    EXPECT_EQ(Get32(got, kDg + 12), first + 2);      // the last shape id
    EXPECT_EQ(dgg.DgSaved(), 2);
    EXPECT_EQ(dgg.SpidMax(), first + 2);
    // Only the ids change.
    for (size_t at = 0; at < got.size(); ++at) {
      const bool id = at == kDg || at == kDg + 1 || (at >= kDg + 12 && at < kDg + 16) ||
                      (at >= kFirstSp + 8 && (at - kFirstSp - 8) % 24 < 4);
      if (!id) {
        EXPECT_EQ(got[at], drawing[at]) << at;
      }
    }
    EXPECT_EQ(chart.Items()[3].FData, obj);
  }
}

// An atom whose length runs past the drawing's bytes ends the walk: nothing
// at or after it is written.
TEST(ChartDrawingIds, AnAtomPastTheBytesEndsTheWalk) {
  struct Case {
    const char* what;
    size_t lengthAt;     // the length field made too long
    size_t unchangedFrom;  // no byte from here on changes
  };
  const Case cases[] = {
      {"the Dg atom", kDg + 4, 0},
      {"the second shape atom", kFirstSp + 24 + 4, kFirstSp + 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes drawing = ChartDrawing(3);
    drawing[c.lengthAt + 2] = 0x7F;  // about 8 MB
    TXLSCustomChart chart(nullptr, kBIFF8Version);
    chart.AddData(kMSODRAWING, drawing);
    TMsoFbtDGG dgg;
    chart.PrepareStore(dgg);
    const Bytes& got = chart.Items()[0].FData;
    for (size_t at = c.unchangedFrom; at < got.size(); ++at) {
      // The Dg's last shape id is written with each shape before the bad atom.
      if (at >= kDg + 12 && at < kDg + 16 && c.unchangedFrom > kDg) continue;
      EXPECT_EQ(got[at], drawing[at]) << at;
    }
  }
}

}  // namespace
}  // namespace tessel
