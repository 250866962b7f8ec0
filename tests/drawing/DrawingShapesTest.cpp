// The sheet drawing over records built here: which shapes a read keeps, the
// ids and records of a save, notes in both formats, and pictures stored once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/qxMsoDrawing.h"
#include "drawing/qxMsoGroup.h"
#include "platform/CodePage.h"
#include "records/qxBLOB.h"

namespace tessel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Rec(uint8_t ver, uint16_t inst, uint16_t fbt, const Bytes& body) {
  Bytes b;
  TMSOHeader(ver, inst, fbt, uint32_t(body.size())).AddHeader(b);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Shape(int16_t type, uint32_t spid) {
  TMsoFbtOpt opt;
  opt.SetLongValue(0x3BF, 0x00080000);
  Bytes optBytes;
  opt.AddData(optBytes);
  const Bytes anchor = Rec(0, 0, 0xF010, Bytes{0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 2, 4, 0, 0, 1});
  return Rec(15, 0, 0xF004, Cat({Rec(2, uint16_t(type), 0xF00A, Cat({{uint8_t(spid), uint8_t(spid >> 8), 0, 0}, {0, 0x0A, 0, 0}})),
                                 optBytes, anchor, Rec(0, 0, 0xF011, {})}));
}
Bytes Obj(uint16_t ot, uint16_t id) {
  Bytes b = {0x15, 0, 18, 0, uint8_t(ot), uint8_t(ot >> 8), uint8_t(id), uint8_t(id >> 8), 0x11, 0x60};
  b.insert(b.end(), 12, 0);
  b.insert(b.end(), 4, 0);
  return b;
}
Bytes Note(uint16_t row, uint16_t col, uint16_t id) {
  return {uint8_t(row), 0, uint8_t(col), 0, 2, 0, uint8_t(id), uint8_t(id >> 8), 2, 0, 0, 'J', 'o', 0};
}

TMsoGeometry Grid() {
  return TMsoGeometry([](int) { return 48.0; }, [](int) { return 15.0; });
}

using Group = std::vector<std::span<const uint8_t>>;

// A drawing of one shape of each case, read as a sheet's records come.
TEST(SheetDrawing, ReadKeepsCommentsAndPicturesOnly) {
  struct Case {
    int16_t type;
    uint16_t ot;
    bool note;
    bool kept;
  } cases[] = {
      {75, 8, false, true},     // picture frame
      {202, 25, true, true},    // comment
      {202, 25, false, false},  // comment no NOTE names
      {202, 6, false, false},   // text box
      {202, 30, true, false},   // text box of another object type
      {75, 6, false, false},    // object type 6 drops any shape
      {1, 2, false, false},     // rectangle
      {201, 5, false, false},   // chart (host controls are not kept yet)
      {201, 20, false, false},  // combo box
  };
  TMSODrawingGroup group;
  TMsoDrawing d(group, Grid());
  Bytes shapes;
  for (size_t i = 0; i < std::size(cases); ++i) shapes = Cat({shapes, Shape(cases[i].type, uint32_t(1025 + i))});
  const Bytes groupShape = Rec(15, 0, 0xF004, Cat({Rec(1, 0, 0xF009, Bytes(16, 0)), Rec(2, 0, 0xF00A, Bytes{0, 4, 0, 0, 5, 0, 0, 0})}));
  const Bytes spgr = Rec(15, 0, 0xF003, Cat({groupShape, shapes}));
  const Bytes all = Rec(15, 0, 0xF002, Cat({Rec(0, 1, 0xF008, Bytes{10, 0, 0, 0, 9, 4, 0, 0}), spgr}));
  // The records in BIFF order: each shape's drawing bytes, then its OBJ.
  const size_t headLen = 8 + 16 + 8 + groupShape.size();
  std::vector<Bytes> keep;
  keep.push_back(Bytes(all.begin(), all.begin() + std::ptrdiff_t(headLen)));
  d.Parse(Group{keep.back()});
  size_t pos = headLen;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const size_t len = Shape(cases[i].type, 0).size();
    keep.push_back(Bytes(all.begin() + std::ptrdiff_t(pos), all.begin() + std::ptrdiff_t(pos + len)));
    pos += len;
    d.Parse(Group{keep.back()});
    const Bytes obj = Obj(cases[i].ot, uint16_t(10 + i));
    d.ParseObj(Group{obj});
  }
  for (size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].note) {
      const Bytes n = Note(uint16_t(i), 1, uint16_t(10 + i));
      d.ParseNote(n);
    }
  d.FinalizeParse();
  std::vector<uint16_t> kept, expected;
  for (const auto& s : d.Shapes()) kept.push_back(s->FObjectID);
  for (size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].kept) expected.push_back(uint16_t(10 + i));
  EXPECT_EQ(kept, expected);
  // A new shape gets an object id past every id of the file, dropped ones included.
  EXPECT_EQ(d.AddComment(0, 0)->FObjectID, 10 + 9);
  // The comment's author and cell came from its NOTE.
  const auto* c = static_cast<const TMSOShapeTextBox*>(d.ShapeByObjId(11));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->FAuthor, u"Jo");
  EXPECT_EQ(std::pair(c->FRow, c->FCol), std::pair(uint16_t(1), uint16_t(1)));
  EXPECT_TRUE(c->GetVisible());
}

TEST(SheetDrawing, ShapeWithoutItsObjFailsTheDrawing) {
  TMSODrawingGroup group;
  TMsoDrawing d(group, Grid());
  const Bytes two = Cat({Shape(75, 1025), Shape(75, 1026)});
  const Bytes tree = Rec(15, 0, 0xF002, Rec(15, 0, 0xF003, two));
  EXPECT_THROW(d.Parse(Group{tree}), TMsoError);
}

// The body lengths of the records of a list, and the list's bytes.
std::vector<std::pair<uint16_t, uint16_t>> Frames(const TXLSBlobList& list, Bytes* bytes = nullptr) {
  Bytes all;
  for (auto c : list.Chunks()) all.insert(all.end(), c.begin(), c.end());
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (size_t p = 0; p + 4 <= all.size(); p += 4 + MsoGet16(&all[p + 2])) out.emplace_back(MsoGet16(&all[p]), MsoGet16(&all[p + 2]));
  if (bytes) *bytes = all;
  return out;
}

TEST(SheetDrawing, SaveHandsOutIdsPerSheetAndWritesTheRecordSequence) {
  TMSODrawingGroup group;
  TMsoDrawing empty(group, Grid()), first(group, Grid()), second(group, Grid());
  first.AddComment(4, 2)->FText = u"abc";
  second.AddComment(0, 0);  // empty text
  second.AddComment(1, 0)->FText = u"x";
  group.PrepareStore();
  for (TMsoDrawing* d : {&empty, &first, &second}) d->PrepareStore();
  EXPECT_EQ(empty.DrawingID(), 0);
  EXPECT_EQ(first.DrawingID(), 1);
  EXPECT_EQ(second.DrawingID(), 2);
  TXLSBlobList none;
  empty.Store(none, 8224);
  EXPECT_EQ(none.TotalSize(), 0);

  TXLSBlobList list;
  first.Store(list, 8224);
  first.StoreNotes(list, 0x600, 1252, 8224);
  Bytes bytes;
  const auto frames = Frames(list, &bytes);
  const std::vector<std::pair<uint16_t, uint16_t>> expected = {
      {0xEC, 200}, {0x5D, 26}, {0xEC, 8}, {0x1B6, 18}, {0x3C, 7}, {0x3C, 16}, {0x1C, 12}};
  EXPECT_EQ(frames, expected);
  // msofbtDg: drawing 1, two shapes (group and comment), last id 1025; the
  // group shape 1024 and the comment 1025.
  EXPECT_EQ(MsoGet16(&bytes[4 + 8]) >> 4, 1);
  EXPECT_EQ(MsoGet32(&bytes[4 + 16]), 2u);
  EXPECT_EQ(MsoGet32(&bytes[4 + 20]), 1025u);
  EXPECT_EQ(MsoGet32(&bytes[4 + 80 - 8]), 1024u);
  EXPECT_EQ(first.Shapes()[0]->FSp.FShapeID, 1025u);
  EXPECT_EQ(MsoGet32(&bytes[4 + 80 + 8 + 8]), 1025u);
  // Text CONTINUE 01 61 00 62 00 63 00, runs (0, 0) (3, 0).
  const Bytes text = {1, 'a', 0, 'b', 0, 'c', 0};
  EXPECT_EQ(Bytes(bytes.begin() + 4 + 200 + 4 + 26 + 4 + 8 + 4 + 18 + 4, bytes.begin() + 4 + 200 + 4 + 26 + 4 + 8 + 4 + 18 + 4 + 7), text);

  TXLSBlobList list2;
  second.Store(list2, 8224);
  const auto frames2 = Frames(list2);
  // The empty comment: TXO with no text and no CONTINUE records.
  const std::vector<std::pair<uint16_t, uint16_t>> expected2 = {
      {0xEC, 200}, {0x5D, 26}, {0xEC, 8}, {0x1B6, 18}, {0xEC, 120}, {0x5D, 26}, {0xEC, 8}, {0x1B6, 18}, {0x3C, 3}, {0x3C, 16}};
  EXPECT_EQ(frames2, expected2);
  // Shape ids of the second drawing come from its own cluster.
  EXPECT_EQ(second.Shapes()[1]->FSp.FShapeID, 2050u);
}

// A BIFF5 note holds 2048 bytes of text; the rest follows in notes of row
// 0xFFFF, the first note counting the bytes of the whole text, every note
// holding whole characters (a double-byte one never cut in half).
TEST(SheetDrawing, Biff5NotesContinueTheirTextIn2048BytePieces) {
  const std::u16string kanji(1500, u'\u65E5');  // two bytes each in code page 932
  struct Case {
    std::u16string text;
    int codePage;
    std::vector<uint16_t> sizes;  // NOTE bodies
    uint16_t total;               // the first note's count
  } cases[] = {
      {u"", 1252, {6}, 0},
      {std::u16string(2047, u'a'), 1252, {2053}, 2047},
      {std::u16string(2048, u'b'), 1252, {2054}, 2048},
      {std::u16string(2049, u'c'), 1252, {2054, 7}, 2049},
      {std::u16string(5000, u'\u00e9'), 1252, {2054, 2054, 910}, 5000},
      {std::u16string(40000, u'd'), 1252, std::vector<uint16_t>(15, 2054), 32767},
      {kanji, 932, {2054, 958}, 3000},
      {u"a" + kanji, 932, {2053, 960}, 3001},
  };
  cases[5].sizes.push_back(2047 + 6);
  for (const Case& c : cases) {
    TMSODrawingGroup group;
    TMsoDrawing d(group, Grid());
    d.AddComment(3, 2)->FText = c.text;
    TXLSBlobList b5;
    d.StoreNotes(b5, 0x500, c.codePage, 2080);
    Bytes all;
    const auto frames = Frames(b5, &all);
    std::vector<uint16_t> sizes;
    std::string bytes;
    size_t p = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].first, 0x1C);
      sizes.push_back(frames[i].second);
      const uint8_t* body = &all[p + 4];
      EXPECT_EQ(MsoGet16(body), i == 0 ? 3 : 0xFFFF) << c.text.size();
      EXPECT_EQ(MsoGet16(body + 4), i == 0 ? c.total : uint16_t(frames[i].second - 6));
      bytes.append(reinterpret_cast<const char*>(body + 6), frames[i].second - 6u);
      // Each piece decodes on its own.
      const std::u16string piece = platform::DecodeCodePage(body + 6, frames[i].second - 6u, c.codePage);
      EXPECT_EQ(piece.find(u'?'), std::u16string::npos);
      p += 4 + frames[i].second;
    }
    EXPECT_EQ(sizes, c.sizes) << c.text.size() << " cp " << c.codePage;
    EXPECT_EQ(platform::DecodeCodePage(bytes, c.codePage), c.text.substr(0, 32767));
  }
  // BIFF8 notes name the comment's object; its text is in the drawing.
  TMSODrawingGroup group;
  TMsoDrawing d(group, Grid());
  d.AddComment(0, 0)->FText = std::u16string(5000, u'a');
  TXLSBlobList b8;
  d.StoreNotes(b8, 0x600, 1252, 8224);
  EXPECT_EQ(Frames(b8), (std::vector<std::pair<uint16_t, uint16_t>>{{0x1C, 12}}));
}

TEST(SheetDrawing, PicturesAreStoredOnce) {
  TMSODrawingGroup group;
  TMsoDrawing d(group, Grid());
  const Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2, 3};
  TMSOShapePictureFrame* a = d.AddPicture(TMSOPicture::FromData(msoblipPNG, png), 96, 48);
  TMSOShapePictureFrame* b = d.AddPicture(TMSOPicture::FromData(msoblipPNG, png), 96, 48);
  d.AddPicture(TMSOPicture::FromData(msoblipJPEG, Bytes{0xFF, 0xD8, 0xFF}), 10, 10);
  ASSERT_EQ(group.Pictures().GetCount(), 2);
  EXPECT_EQ(group.Pictures().GetPicture(0)->RefCount(), 2u);
  EXPECT_EQ(a->GetPictureId(), 1u);
  EXPECT_EQ(b->GetPictureId(), 1u);
  EXPECT_TRUE(a->FOpt.GetItem(0x0104)->GetIsBlipID());
  // The entry as written: the picture bytes behind a 16-byte identity and a tag byte.
  Bytes e;
  group.Pictures().GetPicture(0)->AddData(e);
  ASSERT_EQ(e.size(), 8 + 36 + 8 + 17 + png.size());
  EXPECT_EQ(Bytes(e.end() - std::ptrdiff_t(png.size()), e.end()), png);
  EXPECT_EQ(MsoGet32(&e[8 + 24]), 2u);
  // Read back, the entry is kept as it is and found again by its bytes.
  TMSOPictureList store;
  store.Parse(e);
  ASSERT_EQ(store.GetCount(), 1);
  EXPECT_EQ(store.GetPicture(0)->GetHashKey(), group.Pictures().GetPicture(0)->GetHashKey());
  EXPECT_EQ(Bytes(store.GetPicture(0)->Data().begin(), store.GetPicture(0)->Data().end()), png);
  // Two frames of 96 x 48 points on 48 x 15 point cells: two columns (the end
  // of column 1, not the start of column 2), 3.2 rows.
  group.PrepareStore();
  d.PrepareStore();
  TXLSBlobList list;
  d.Store(list, 8224);
  EXPECT_EQ(std::vector<int>({a->FClientAnchor.FCol2, a->FClientAnchor.FCol2Offs, a->FClientAnchor.FRow2, a->FClientAnchor.FRow2Offs}),
            std::vector<int>({1, 1024, 3, 51}));
}

// Every prefix of a saved group and of a saved sheet drawing either fails the
// drawing (TMsoError) or reads without reaching past its bytes.
TEST(SheetDrawing, CutRecordsFailOrReadClean) {
  TMSODrawingGroup group;
  TMsoDrawing d(group, Grid());
  d.AddComment(1, 1)->FText = u"text";
  d.AddPicture(TMSOPicture::FromData(msoblipPNG, Bytes(300, 7)), 50, 50);
  group.PrepareStore();
  d.PrepareStore();
  TXLSBlobList list;
  d.Store(list, 8224);
  d.StoreNotes(list, 0x600, 1252, 8224);
  group.Store(list, 8224);
  Bytes all;
  for (auto c : list.Chunks()) all.insert(all.end(), c.begin(), c.end());
  // The records, each cut at every length.
  for (size_t p = 0; p + 4 <= all.size(); p += 4 + MsoGet16(&all[p + 2])) {
    const uint16_t id = MsoGet16(&all[p]), len = MsoGet16(&all[p + 2]);
    for (size_t n = 0; n < len; ++n) {
      const Bytes body(all.begin() + std::ptrdiff_t(p + 4), all.begin() + std::ptrdiff_t(p + 4 + n));
      TMSODrawingGroup g;
      TMsoDrawing r(g, Grid());
      try {
        if (id == 0xEB) g.Parse(Group{body});
        if (id == 0xEC) r.Parse(Group{body});
        if (id == 0x1C) r.ParseNote(body);
        if (id == 0x5D) r.ParseObj(Group{body});
        r.FinalizeParse();
      } catch (const TMsoError&) {
      }
    }
  }
}

}  // namespace
}  // namespace tessel
