// The drawing record layer on its own: headers, property tables, shape-id
// clusters, anchors, the tree walker over split inputs, the long-record
// writer, comment text over CONTINUE records and the anchor geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/qxBiffWriter.h"
#include "drawing/qxGeometry.h"
#include "drawing/qxMsoParser.h"
#include "drawing/qxMsoRecords.h"
#include "drawing/qxMsoShapes.h"
#include "records/qxBLOB.h"

namespace tessel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Header(uint8_t ver, uint16_t inst, uint16_t fbt, uint32_t len) {
  Bytes b;
  TMSOHeader(ver, inst, fbt, len).AddHeader(b);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The records of a stream list: (id, body length).
std::vector<std::pair<uint16_t, uint16_t>> Frames(const TXLSBlobList& list) {
  Bytes all;
  for (auto c : list.Chunks()) all.insert(all.end(), c.begin(), c.end());
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (size_t p = 0; p + 4 <= all.size();) {
    const uint16_t id = MsoGet16(&all[p]), len = MsoGet16(&all[p + 2]);
    out.emplace_back(id, len);
    p += 4 + len;
  }
  return out;
}

TEST(MsoRecords, HeaderPacksVersionInstanceAndKind) {
  struct Case {
    Bytes wire;
    uint8_t ver;
    uint16_t inst, fbt;
    bool folder;
  } cases[] = {
      {{0x0F, 0x00, 0x00, 0xF0, 0, 0, 0, 0}, 15, 0, 0xF000, true},
      {{0xF3, 0xFF, 0x0B, 0xF0, 6, 0, 0, 0}, 3, 0xFFF, 0xF00B, false},
      {{0x22, 0x00, 0x07, 0xF0, 0, 1, 0, 0}, 2, 2, 0xF007, false},
  };
  for (const Case& c : cases) {
    const TMSOHeader h = TMSOHeader::Read(c.wire.data());
    EXPECT_EQ(h.GetVer(), c.ver);
    EXPECT_EQ(h.GetInst(), c.inst);
    EXPECT_EQ(h.GetFbt(), c.fbt);
    EXPECT_EQ(h.GetIsFolder(), c.folder);
    Bytes back;
    h.AddHeader(back);
    EXPECT_EQ(back, c.wire);
  }
}

TEST(MsoRecords, PropertyTableCountsEntriesFromItsLengthAndWritesInIdOrder) {
  // Two simple entries in 12 bytes, whatever an instance would say.
  const Bytes body = {0x7F, 0x00, 4, 1, 4, 1, 0xBF, 0x03, 0, 0, 8, 0};
  TMsoFbtOpt opt;
  opt.Parse(body);
  EXPECT_EQ(opt.GetCount(), 2);
  EXPECT_EQ(opt.GetLongValue(0x7F), 0x01040104u);
  EXPECT_EQ(opt.GetLongValue(0x3BF), 0x00080000u);

  TMsoFbtOpt w;
  w.SetLongValue(0x3BF, 1);
  w.SetLongValue(0x080, 2);
  w.SetWideStringValue(0x181, u"ab");
  Bytes out;
  w.AddData(out);
  const Bytes expected = Cat({Header(3, 3, 0xF00B, 18 + 6), {0x80, 0x00, 2, 0, 0, 0}, {0x81, 0x81, 6, 0, 0, 0},
                              {0xBF, 0x03, 1, 0, 0, 0}, {0x61, 0, 0x62, 0, 0, 0}});
  EXPECT_EQ(out, expected);
  TMsoFbtOpt again;
  again.Parse(std::span<const uint8_t>(out).subspan(8));
  EXPECT_EQ(again.GetWideStringValue(0x181), u"ab");
  EXPECT_EQ(again.GetSize(), w.GetSize());
}

TEST(MsoRecords, PropertyTableCutShortKeepsWhatItHolds) {
  // A complex entry announcing 10 bytes with 4 present, and an entry past the end.
  TMsoFbtOpt opt;
  opt.Parse(Bytes{0x81, 0x81, 10, 0, 0, 0, 'a', 0, 'b', 0});
  EXPECT_EQ(opt.GetWideStringValue(0x181), u"a");
  EXPECT_THROW(opt.Parse(Bytes{0x80, 0x00, 1, 0}), TMsoError);
}

TEST(MsoRecords, ShapeIdClustersOf1024) {
  TMsoFbtDGG dgg;
  EXPECT_EQ(dgg.GetSize(), 0u);  // nothing handed out: not written
  Bytes none;
  dgg.AddData(none);
  EXPECT_TRUE(none.empty());
  uint32_t d1 = 0, d2 = 0;
  dgg.RegisterDrawing(d1);
  dgg.RegisterDrawing(d2);
  EXPECT_EQ(d1, 1u);
  EXPECT_EQ(d2, 2u);
  EXPECT_EQ(dgg.GetShapeId(d1), 1024u);
  EXPECT_EQ(dgg.GetShapeId(d2), 2048u);
  for (int i = 1; i < 1024; ++i) dgg.GetShapeId(d1);
  // The 1025th id of drawing 1 opens a third cluster, after drawing 2's.
  EXPECT_EQ(dgg.GetShapeId(d1), 3072u);
  EXPECT_EQ(dgg.GetShapeId(d2), 2049u);
  ASSERT_EQ(dgg.GetCount(), 3);
  Bytes out;
  dgg.AddData(out);
  ASSERT_EQ(out.size(), 8u + 16 + 24);
  EXPECT_EQ(MsoGet32(&out[8]), 3073u);  // largest id + 1
  EXPECT_EQ(MsoGet32(&out[12]), 4u);    // clusters + 1
  EXPECT_EQ(MsoGet32(&out[16]), 1027u);
  EXPECT_EQ(MsoGet32(&out[20]), 2u);
  const uint32_t clusters[] = {1, 1024, 2, 2, 1, 1};
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(MsoGet32(&out[24 + 4 * k]), clusters[k]) << k;
}

TEST(MsoRecords, AnchorAndShapeAtomSizesAreChecked) {
  TMsoFbtClientAnchor a;
  for (size_t n : {17u, 19u, 0u}) EXPECT_THROW(a.ParseData(Bytes(n, 0)), TMsoError) << n;
  Bytes body(18, 0);
  body[2] = 3;   // col1
  body[16] = 9;  // row2 offset
  a.ParseData(body);
  EXPECT_EQ(a.FCol1, 3);
  EXPECT_EQ(a.FRow2Offs, 9);
  EXPECT_THROW(TMsoFbtSp::Parse(TMSOHeader(2, 202, 0xF00A, 7), Bytes(7, 0)), TMsoError);
  const TMsoFbtSp sp = TMsoFbtSp::Parse(TMSOHeader(2, 202, 0xF00A, 8), Bytes{1, 4, 0, 0, 0, 0x0A, 0, 0});
  EXPECT_EQ(sp.FShapeType, 202);
  EXPECT_EQ(sp.FShapeID, 1025u);
  EXPECT_EQ(sp.FPersistent, 0xA00u);
}

TEST(MsoRecords, LongRecordGoesOnInContinueRecords) {
  struct Case {
    size_t length;
    std::vector<std::pair<uint16_t, uint16_t>> frames;
  } cases[] = {
      {20000, {{0xEC, 8224}, {0x3C, 8224}, {0x3C, 3552}}},
      {8224, {{0xEC, 8224}}},
      {8225, {{0xEC, 8224}, {0x3C, 1}}},
      {0, {{0xEC, 0}}},
  };
  for (const Case& c : cases) {
    TXLSBlobList list;
    Bytes body(c.length);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7);
    TXLSBiffWriter::Write(list, 8224, 0xEC, body);
    EXPECT_EQ(Frames(list), c.frames) << c.length;
    EXPECT_EQ(size_t(list.TotalSize()), c.length + 4 * c.frames.size());
  }
}

// Records the events of a walk as text.
struct Recorder : TMsoParserEvents {
  std::string log;
  uint16_t skip = 0;
  bool OnStartParseItem(const TMSOHeader& h, bool c) override {
    log += "S" + std::to_string(h.GetFbt() & 0xFF) + (c ? "c " : " ");
    return h.GetFbt() == skip;
  }
  void OnParseItem(const TMSOHeader& h, std::span<const uint8_t> d) override {
    log += "A" + std::to_string(h.GetFbt() & 0xFF) + ":" + std::to_string(d.size()) + " ";
  }
  void OnEndParseItem(const TMSOHeader& h, bool) override { log += "E" + std::to_string(h.GetFbt() & 0xFF) + " "; }
  void OnEndParse() override { log += "| "; }
};

TEST(MsoParser, SplitInputsRaiseTheSameEvents) {
  // DgContainer { Dg(8), SpgrContainer { SpContainer { Sp(8), ClientAnchor(18) } } }
  const Bytes sp = Cat({Header(2, 202, 0xF00A, 8), Bytes(8, 1)});
  const Bytes an = Cat({Header(0, 0, 0xF010, 18), Bytes(18, 2)});
  const Bytes spc = Cat({Header(15, 0, 0xF004, uint32_t(sp.size() + an.size())), sp, an});
  const Bytes grp = Cat({Header(15, 0, 0xF003, uint32_t(spc.size())), spc});
  const Bytes dg = Cat({Header(0, 1, 0xF008, 8), Bytes(8, 3)});
  const Bytes tree = Cat({Header(15, 0, 0xF002, uint32_t(dg.size() + grp.size())), dg, grp});
  Recorder whole;
  TXLSDrawingParser(whole).Parse(tree);
  EXPECT_EQ(whole.log, "S2c S8 A8:8 E8 S3c S4c S10 A10:8 E10 S16 A16:18 E16 E4 E3 E2 | ");
  // Every split point, at record boundaries or inside a header or body.
  for (size_t cut = 1; cut < tree.size(); ++cut) {
    Recorder split;
    TXLSDrawingParser p(split);
    p.Parse(std::span<const uint8_t>(tree).first(cut));
    p.Parse(std::span<const uint8_t>(tree).subspan(cut));
    EXPECT_EQ(split.log, whole.log) << cut;
    EXPECT_TRUE(p.Idle());
  }
  // A skipped container: none of its children raise events.
  Recorder skipping;
  skipping.skip = 0xF003;
  TXLSDrawingParser(skipping).Parse(tree);
  EXPECT_EQ(skipping.log, "S2c S8 A8:8 E8 S3c E2 | ");
}

TEST(MsoParser, BadLengthsAndDepthFail) {
  Recorder r;
  // A child longer than its container.
  const Bytes over = Cat({Header(15, 0, 0xF002, 8), Header(0, 0, 0xF008, 9)});
  EXPECT_THROW(TXLSDrawingParser(r).Parse(over), TMsoError);
  // 65 nested containers.
  Bytes deep;
  for (int i = 0; i < 65; ++i) {
    const Bytes h = Header(15, 0, 0xF003, uint32_t(8 * (64 - i)));
    deep.insert(deep.end(), h.begin(), h.end());
  }
  EXPECT_THROW(TXLSDrawingParser(r).Parse(deep), TMsoError);
  // An atom announcing 4 GB holds only what came: nothing is allocated for the rest.
  const Bytes huge = Header(0, 0, 0xF00B, 0xFFFFFFF0u);
  TXLSDrawingParser p(r);
  p.Parse(Cat({huge, Bytes(10, 0)}));
  EXPECT_FALSE(p.Idle());
  // An empty input is nothing.
  TXLSDrawingParser empty(r);
  empty.Parse(Bytes{});
  EXPECT_TRUE(empty.Idle());
}

TEST(MsoText, TxoTextIsReadOverItsContinueRecords) {
  auto txo = [](uint16_t cch, uint16_t runs) {
    Bytes b(18, 0);
    b[10] = uint8_t(cch), b[11] = uint8_t(cch >> 8), b[12] = uint8_t(runs);
    return b;
  };
  const Bytes wide = {1, 'a', 0, 'b', 0};
  const Bytes latin = {0, 0xE9, 'c'};
  const Bytes runs(16, 0);
  const Bytes drawing = Header(0, 0, 0xF00D, 0);
  struct Case {
    std::vector<Bytes> group;
    bool decrypt;
    std::u16string text;
    size_t next;
  } cases[] = {
      {{txo(2, 16), wide, runs}, false, u"ab", 3},
      // Text over two records, the second 8-bit (Latin-1), then drawing bytes.
      {{txo(4, 16), wide, latin, runs, drawing}, false, u"ab\u00e9c", 4},
      // Drawing records right behind a TXO without text.
      {{txo(0, 0), drawing}, false, u"", 1},
      // The option byte 0x20 is 0x01 rotated: text obfuscated with an all-zero key.
      {{txo(3, 16), {0x20, 0x2C, 0x00, 0x4C, 0x00, 0x6C, 0x00}, runs}, true, u"abc", 3},
      // A record of fewer characters than announced: the text is what came.
      {{txo(9, 16), wide}, false, u"ab", 2},
  };
  for (const Case& c : cases) {
    std::vector<std::span<const uint8_t>> g(c.group.begin(), c.group.end());
    std::u16string text;
    EXPECT_EQ(ReadTxoText(g, c.decrypt, text), c.next);
    EXPECT_EQ(text, c.text);
  }
}

TEST(MsoText, LongTextIsSplitWithoutCuttingASurrogatePair) {
  struct Case {
    std::u16string text;
    std::vector<uint16_t> continues;  // body lengths of the text records
  } cases[] = {
      {u"abc", {7}},
      {std::u16string(4111, u'x'), {8223}},
      {std::u16string(10000, u'x'), {8223, 8223, 2 * 1778 + 1}},
      // A pair across the cut of the first record moves whole into the next.
      {std::u16string(4110, u'x') + u"\U0001F600" + u"y", {8221, 7}},
      {std::u16string(40000, u'x'), {8223, 8223, 8223, 8223, 8223, 8223, 8223, 2 * 4 * 0 + 2 * (32767 - 7 * 4111) + 1}},
  };
  for (const Case& c : cases) {
    TXLSBlobList list;
    TMsoStoreContext ctx{list, 8224, {}};
    StoreTxo(ctx, c.text, 0x12);
    const auto frames = Frames(list);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames.front(), (std::pair<uint16_t, uint16_t>(0x1B6, 18)));
    std::vector<uint16_t> texts;
    for (size_t i = 1; i + 1 < frames.size(); ++i) texts.push_back(frames[i].second);
    EXPECT_EQ(texts, c.continues) << c.text.size();
    EXPECT_EQ(frames.back(), (std::pair<uint16_t, uint16_t>(0x3C, 16)));
  }
}

// A sheet of 64-point columns and 16-point rows, column 2 hidden.
TMsoGeometry Grid() {
  return TMsoGeometry([](int c) { return c == 2 ? 0.0 : 64.0; }, [](int) { return 16.0; });
}

TEST(MsoGeometry, PointsAndCorners) {
  const TMsoGeometry g = Grid();
  uint16_t cell = 0, offs = 0;
  struct Case {
    int from;
    double dist;
    bool ok;
    uint16_t cell, offs;
  } xs[] = {
      {0, 0, true, 1, 0},       // the next visible column, offset 0
      {0, 64, true, 1, 1024},   // exactly one column
      {0, 32, true, 1, 512},
      {1, 10, true, 3, 160},    // over the hidden column
      {3, -16, true, 1, 768},   // leftwards over the hidden column
      {255, 1, false, 0, 0},    // past the last column
  };
  for (const Case& c : xs) {
    cell = offs = 0;
    EXPECT_EQ(g.GetXPoint(c.from, c.dist, cell, offs), c.ok) << c.from << " " << c.dist;
    if (c.ok) {
      EXPECT_EQ(std::pair(cell, offs), std::pair(c.cell, c.offs)) << c.from << " " << c.dist;
    }
  }
  // Comments: 10.5 points right of the cell (over the hidden column) and above
  // it; on row 0 below its top.
  TMsoFbtClientAnchor a;
  g.GetShapeRect(5, 0, 55.5, 96.0, a);
  EXPECT_EQ(std::vector<int>({a.FCol1, a.FCol1Offs, a.FCol2, a.FCol2Offs}), std::vector<int>({1, 168, 3, 680}));
  EXPECT_EQ(std::vector<int>({a.FRow1, a.FRow1Offs, a.FRow2, a.FRow2Offs}), std::vector<int>({4, 88, 7, 208}));
  g.GetShapeRect(0, 255, 55.5, 96.0, a);
  EXPECT_EQ(std::vector<int>({a.FRow1, a.FRow1Offs}), std::vector<int>({1, 0}));
  EXPECT_LT(a.FCol2, 255);  // to the left of the last column
}

TEST(MsoGeometry, SizeAndSecondCornerRoundTrip) {
  const TMsoGeometry g = Grid();
  double w = 0, h = 0;
  TMsoFbtClientAnchor a;
  a.SetClientAnchor(0, 0, 0, 0, 1, 0, 1, 0);
  g.GetShapeSize(a, w, h);
  EXPECT_DOUBLE_EQ(w, 64);
  EXPECT_DOUBLE_EQ(h, 16);
  a.SetClientAnchor(3, 0, 0, 0, 1, 0, 1, 0);  // second row above the first
  g.GetShapeSize(a, w, h);
  EXPECT_EQ(std::pair(w, h), std::pair(10.0, 10.0));
  // Every offset of a corner comes back from its size: the bias keeps f x 1024 from losing a unit.
  int lost = 0;
  for (uint16_t o1 = 0; o1 < 1024; o1 += 7)
    for (uint16_t o2 = 1; o2 <= 1024; o2 += 13) {
      TMsoFbtClientAnchor b;
      b.SetClientAnchor(1, 3, 0, o1, 4, 200, 5, o2);
      g.GetShapeSize(b, w, h);
      TMsoFbtClientAnchor c = b;
      g.GetShapeRect2(h, w, c);
      const bool same = c.FCol2 == b.FCol2 && c.FCol2Offs == b.FCol2Offs && c.FRow2 == b.FRow2 && c.FRow2Offs == b.FRow2Offs;
      lost += same ? 0 : 1;
    }
  EXPECT_EQ(lost, 0);
  // Zero width keeps the first column; a picture taller than the sheet ends at row 65534.
  a.SetClientAnchor(65530, 0, 4, 100, 0, 0, 0, 0);
  g.GetShapeRect2(1e9, 0, a);
  EXPECT_EQ(std::vector<int>({a.FCol2, a.FCol2Offs, a.FRow2, a.FRow2Offs}), std::vector<int>({4, 0, 65534, 256}));
}

}  // namespace
}  // namespace tessel
