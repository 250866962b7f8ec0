// Host controls of a sheet drawing: check boxes, picture controls, list and
// combo boxes and autofilter arrows read from OBJ sub-records and written
// back; damaged sub-records are never read past.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drawing/qxMsoControls.h"
#include "drawing/qxMsoDrawing.h"
#include "drawing/qxMsoGroup.h"
#include "records/qxBLOB.h"
#include "records/qxRecordIds.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using Bytes = std::vector<uint8_t>;
using Group = std::vector<std::span<const uint8_t>>;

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
Bytes W(std::initializer_list<uint16_t> words) {
  Bytes b;
  for (uint16_t w : words) MsoPut16(b, w);
  return b;
}
Bytes Sub(uint16_t ft, const Bytes& data) { return Cat({W({ft, uint16_t(data.size())}), data}); }
Bytes Cmo(uint16_t ot, uint16_t id, uint16_t options) { return Cat({W({0x15, 18, ot, id, options}), Bytes(12, 0)}); }
const Bytes kEnd = W({0, 0});

// A drawing prefix and one host control, by default on the anchor (col 3, row 5)-(col 4, row 6).
const Bytes kAnchor = W({1, 3, 0, 5, 0, 4, 0, 6, 0});
Bytes Drawing(const Bytes& anchorBody = kAnchor) {
  TMsoFbtOpt opt;
  opt.SetLongValue(0x7F, 0x01040104);
  Bytes optBytes;
  opt.AddData(optBytes);
  const Bytes anchor = Rec(0, 0, 0xF010, anchorBody);
  const Bytes sp = Rec(2, 201, 0xF00A, Bytes{0x01, 0x04, 0, 0, 0, 0x0A, 0, 0});
  const Bytes shape = Rec(15, 0, 0xF004, Cat({sp, optBytes, anchor, Rec(0, 0, 0xF011, {})}));
  const Bytes groupShape =
      Rec(15, 0, 0xF004, Cat({Rec(1, 0, 0xF009, Bytes(16, 0)), Rec(2, 0, 0xF00A, Bytes{0, 4, 0, 0, 5, 0, 0, 0})}));
  return Rec(15, 0, 0xF002, Cat({Rec(0, 1, 0xF008, Bytes{2, 0, 0, 0, 1, 4, 0, 0}),
                                 Rec(15, 0, 0xF003, Cat({groupShape, shape}))}));
}

TMsoGeometry Grid() {
  return TMsoGeometry([](int) { return 48.0; }, [](int) { return 15.0; });
}

// The records one shape writes.
struct Saved {
  std::vector<std::pair<uint16_t, Bytes>> records;
  const Bytes* First(uint16_t id) const {
    for (const auto& [rid, body] : records)
      if (rid == id) return &body;
    return nullptr;
  }
};

Saved Save(TMsoDrawing& d) {
  d.PrepareStore();
  TXLSBlobList list;
  d.Store(list, 8224);
  Bytes all;
  for (auto c : list.Chunks()) all.insert(all.end(), c.begin(), c.end());
  Saved out;
  for (size_t p = 0; p + 4 <= all.size(); p += 4 + MsoGet16(&all[p + 2])) {
    const size_t len = std::min<size_t>(MsoGet16(&all[p + 2]), all.size() - p - 4);
    out.records.emplace_back(MsoGet16(&all[p]), Bytes(all.begin() + std::ptrdiff_t(p + 4), all.begin() + std::ptrdiff_t(p + 4 + len)));
  }
  return out;
}

// Reads one host control with this OBJ body (and TXO group) into `d`.
void ReadControl(TMsoDrawing& d, const Bytes& obj, const std::vector<Bytes>& txo = {}, const Bytes& anchor = kAnchor) {
  const Bytes drawing = Drawing(anchor);
  d.Parse(Group{drawing});
  d.ParseObj(Group{obj});
  if (!txo.empty()) {
    Group g(txo.begin(), txo.end());
    d.ParseTXO(g, false);
  }
  d.FinalizeParse();
}

const Bytes kDefaultSbs = W({0, 0, 0, 0, 100, 1, 10, 0, 16, 1});
const Bytes kDefaultLbs = W({0, 0, 4, 0x0301, 0, 2, 8, 0x00A2, 0, 0});

TEST(HostControls, NewAutofilterArrowWritesItsDefaults) {
  TMSODrawingGroup group;
  TMsoDrawing d(group, Grid());
  TMSOShapeComboBox* arrow = d.AddAutofilterShape(0, 2);
  ASSERT_NE(arrow, nullptr);
  const Saved s = Save(d);
  const TMsoFbtClientAnchor& a = arrow->FClientAnchor;
  EXPECT_EQ((std::vector<int>{a.FCol1, a.FCol1Offs, a.FRow1, a.FRow1Offs, a.FCol2, a.FCol2Offs, a.FRow2, a.FRow2Offs}),
            (std::vector<int>{2, 0, 0, 0, 3, 0, 1, 0}));
  const Bytes* obj = s.First(kOBJ);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(*obj, Cat({Cmo(20, arrow->FObjectID, 0x0121), Sub(0x0C, kDefaultSbs), W({0x13, 0x1FEE}), kDefaultLbs}));
  for (auto [pid, value] : {std::pair<uint16_t, uint32_t>{0x7F, 0x01040104}, {0xBF, 0x00080008},
                            {0x1FF, 0x00080000}, {0x3BF, 0x00020000}})
    EXPECT_EQ(arrow->FOpt.GetLongValue(pid), value) << pid;
  // Deleted, it writes nothing.
  EXPECT_NE(d.DeleteShape(arrow), nullptr);
  EXPECT_EQ(d.GetCount(), 0);
}

// New arrows saved with a workbook are read back as arrows on their cells,
// next to the comments of the sheet; the file is consistent for the checker.
TEST(HostControls, NewArrowsReadBackOnTheirCells) {
  const std::string dir = test::ScratchDir("drawing_new_arrows");
  {
    TXLSWorkbook book;
    book.GetWorksheets().Add();
    TMsoDrawing& d = TXLSWorksheet::Of(*book.GetWorksheets().Get(1)).Drawing();
    d.AddComment(4, 4)->FText = u"note";
    for (int col = 0; col < 3; ++col) ASSERT_NE(d.AddAutofilterShape(0, col), nullptr);
    ASSERT_EQ(book.SaveAs(dir + "/arrows.xls"), 1);
  }
  TXLSWorkbook book;
  ASSERT_EQ(book.Open(dir + "/arrows.xls"), 1);
  std::vector<std::pair<int, int>> cells;
  for (const auto& s : TXLSWorksheet::Of(*book.GetWorksheets().Get(1)).Drawing().Shapes())
    if (const auto* a = dynamic_cast<const TMSOShapeComboBox*>(s.get()); a && a->FIsAutofilter) cells.emplace_back(a->FRow, a->FCol);
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}}));
  if (test::HaveTools()) {
    const std::string checker = (std::filesystem::path(TESSEL_TOOLS_DIR).parent_path() / "support" / "escher_check.py").string();
    EXPECT_EQ(test::Run(test::Python() + " " + test::Quote(checker) + " " + test::Quote(dir + "/arrows.xls")), 0);
    std::string out;
    test::Run(test::Python() + " -c " +
                  test::Quote("import xlrd,sys\nb=xlrd.open_workbook(sys.argv[1])\n"
                              "print([(k, n.text) for k, n in b.sheet_by_index(0).cell_note_map.items()])") +
                  " " + test::Quote(dir + "/arrows.xls"),
              &out);
    EXPECT_EQ(out, "[((4, 4), 'note')]\n");
  }
}

TEST(HostControls, NoArrowOnceObjectIdsAreUsed) {
  TMSODrawingGroup group;
  TMsoDrawing d(group, Grid());
  d.UpdateCurObjectID(0xFFFE);
  EXPECT_NE(d.AddAutofilterShape(1, 1), nullptr);
  EXPECT_EQ(d.AddAutofilterShape(1, 1), nullptr);
}

TEST(HostControls, ReadArrowGoesToTheAutofilterOrStaysAShape) {
  // The sub-records read are not kept: the arrow writes the defaults.
  const Bytes obj = Cat({Cmo(20, 7, 0x2101), Sub(0x0C, Bytes(20, 9)), W({0x13, 0x1FEE}), W({0, 7, 1, 0x0301, 0, 2})});
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked);
    TMSODrawingGroup group;
    TMsoDrawing d(group, Grid());
    std::vector<std::tuple<int, int, TMSOShapeComboBox*>> seen;
    if (hooked) d.OnAutofilterShape = [&](int row, int col, TMSOShapeComboBox* s) { seen.emplace_back(row, col, s); };
    ReadControl(d, obj);
    ASSERT_EQ(d.GetCount(), 1);
    auto* arrow = static_cast<TMSOShapeComboBox*>(d.Shapes()[0].get());
    ASSERT_TRUE(arrow->IsListControl());
    EXPECT_TRUE(arrow->FIsAutofilter);
    EXPECT_EQ(std::pair(arrow->FRow, arrow->FCol), std::pair(5, 3));
    if (hooked) {
      EXPECT_EQ(seen, (decltype(seen){{5, 3, arrow}}));
    }
    const Saved s = Save(d);
    EXPECT_EQ(*s.First(kOBJ), Cat({Cmo(20, 7, 0x2101), Sub(0x0C, kDefaultSbs), W({0x13, 0x1FEE}), kDefaultLbs}));
  }
}

// Only combo boxes are arrows: a list box with the same option stays a list
// box with its sub-records and is not handed to the autofilter.
TEST(HostControls, ListBoxIsNoArrow) {
  const Bytes lbs = W({0, 0, 0, 0x0301, 0, 2});
  TMSODrawingGroup group;
  TMsoDrawing d(group, Grid());
  int calls = 0;
  d.OnAutofilterShape = [&](int, int, TMSOShapeComboBox*) { ++calls; };
  ReadControl(d, Cat({Cmo(18, 7, 0x2101), W({0x13, 0x1FEE}), lbs}));
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(d.GetCount(), 1);
  EXPECT_EQ(*Save(d).First(kOBJ), Cat({Cmo(18, 7, 0x2101), Sub(0x0C, kDefaultSbs), W({0x13, 0x1FDE}), lbs}));
}

TEST(HostControls, ValidationDropDownIsNotAShape) {
  // List type 6 (validation) in the list flags: the drop-down of a validation.
  const Bytes obj = Cat({Cmo(20, 7, 0x2101), Sub(0x0C, kDefaultSbs), W({0x13, 0x1FEE}), W({0, 0, 0, 0x0601, 0, 2})});
  TMSODrawingGroup group;
  TMsoDrawing d(group, Grid());
  ReadControl(d, obj);
  EXPECT_EQ(d.GetCount(), 0);
  EXPECT_EQ(d.AddAutofilterShape(0, 0)->FObjectID, 8);  // its id stays taken
}

// An OBJ split over a CONTINUE reads back wrong (a CONTINUE after an OBJ holds
// drawing records): a body no BIFF8 record may hold (over 8224 bytes) is not
// kept, its id stays taken; one that grows past the limit when written (default
// sub-records added, an ftEnd put back) is written with its defaults.
TEST(HostControls, ObjectsNeverPassTheRecordLimit) {
  const Bytes list = Cat({Cmo(18, 7, 0x2101), Sub(0x0C, kDefaultSbs), W({0x13, 0x1FEE})});
  const Bytes combo = Cat({Cmo(20, 7, 0x2101), W({0x13, 0x1FEE})});
  const Bytes check = Cat({Cmo(11, 7, 0), Sub(0x0A, Bytes(12, 1))});
  struct Case {
    const char* name;
    Bytes obj;
    bool kept;
    Bytes written;
  } cases[] = {
      {"list data to the limit", Cat({list, Bytes(8224 - list.size(), 3)}), true,
       Cat({Cmo(18, 7, 0x2101), Sub(0x0C, kDefaultSbs), W({0x13, 0x1FDE}), Bytes(8224 - list.size(), 3)})},
      {"list data one byte past it", Cat({list, Bytes(8225 - list.size(), 3)}), false, {}},
      {"a scroll sub-record past it", Cat({Cmo(20, 7, 0x2101), Sub(0x0C, Bytes(8300, 9)), W({0x13, 0x1FEE}), kDefaultLbs}),
       false, {}},
      {"a check box past it", Cat({check, Sub(0x0A, Bytes(8300, 1)), kEnd}), false, {}},
      {"a combo at the limit without its scroll data", Cat({combo, Bytes(8224 - combo.size(), 3)}), true,
       Cat({Cmo(20, 7, 0x2101), Sub(0x0C, kDefaultSbs), W({0x13, 0x1FEE}), kDefaultLbs})},
      {"a check box at the limit without its ftEnd", Cat({Cmo(11, 7, 0), Sub(0x0A, Bytes(8224 - 22 - 4, 1))}), true,
       Cat({Cmo(11, 7, 0), kEnd})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.obj.size() <= 8224, c.kept);
    TMSODrawingGroup group;
    TMsoDrawing d(group, Grid());
    ReadControl(d, c.obj);
    EXPECT_EQ(d.GetCount(), c.kept ? 1 : 0);
    EXPECT_EQ(d.AddAutofilterShape(0, 0)->FObjectID, 8);  // the id stays taken
    if (c.kept) {
      EXPECT_EQ(*Save(d).First(kOBJ), c.written);
    }
  }
}

// List and combo boxes keep their sub-records; without a calculator the list
// formula is written as read, behind cb 0x1FDE.
TEST(HostControls, ListAndComboKeepTheirSubRecords) {
  const Bytes sbs = W({0, 3, 0, 9, 1, 1, 10, 0, 16, 1});
  const Bytes sbsFmla = Cat({W({8, 5, 0, 0}), Bytes{0x24, 1, 0, 2, 0x40, 0}});
  const Bytes lbs = Cat({W({16, 9, 0, 0}), Bytes{0x25, 0, 0, 4, 0, 1, 0, 1, 0, 7}, W({4, 0, 0, 0})});
  for (uint16_t ot : {uint16_t(18), uint16_t(20)}) {
    SCOPED_TRACE(ot);
    TMSODrawingGroup group;
    TMsoDrawing d(group, Grid());
    const Bytes obj = Cat({Cmo(ot, 3, 0x2011), Sub(0x0C, sbs), Sub(0x0E, sbsFmla), W({0x13, 0x1FEE}), lbs});
    ReadControl(d, obj);
    ASSERT_EQ(d.GetCount(), 1);
    const Saved s = Save(d);
    EXPECT_EQ(*s.First(kOBJ), Cat({Cmo(ot, 3, 0x2011), Sub(0x0C, sbs), Sub(0x0E, sbsFmla), W({0x13, 0x1FDE}), lbs}));
  }
}

TEST(HostControls, CheckBoxKeepsStateAndLabel) {
  const Bytes cbls = W({1, 0, 0, 0, 0, 0});
  const Bytes cblsData = W({1, 0, 0, 0});
  // A link formula that does not translate here (no calculator) is dropped.
  const Bytes link = Cat({W({8, 5, 0, 0}), Bytes{0x24, 1, 0, 2, 0x40, 0}});
  const Bytes obj = Cat({Cmo(11, 4, 0x0011), Sub(0x0A, cbls), Sub(0x14, link), Sub(0x12, cblsData), kEnd});
  // The label over two CONTINUE records, one of them 8-bit.
  const Bytes txo = W({0x0212, 0, 0, 0, 0, 5, 16, 0, 0});
  const Bytes t1 = Cat({Bytes{1}, W({'A', 'g'})}), t2 = {0, 'r', 'e', 'e'};
  const Bytes runs = Bytes(16, 0);
  TMSODrawingGroup group;
  TMsoDrawing d(group, Grid());
  ReadControl(d, obj, {txo, t1, t2, runs});
  ASSERT_EQ(d.GetCount(), 1);
  auto* box = static_cast<TMSOShapeCheckBox*>(d.Shapes()[0].get());
  ASSERT_TRUE(box->IsCheckBox());
  EXPECT_EQ(box->FText, u"Agree");
  const Saved s = Save(d);
  std::vector<uint16_t> ids;
  for (const auto& r : s.records) ids.push_back(r.first);
  EXPECT_EQ(ids, (std::vector<uint16_t>{kMSODRAWING, kOBJ, kMSODRAWING, kTXO, kCONTINUE, kCONTINUE}));
  EXPECT_EQ(*s.First(kOBJ), Cat({Cmo(11, 4, 0x0011), Sub(0x0A, cbls), Sub(0x12, cblsData), kEnd}));
  EXPECT_EQ(s.First(kTXO)->at(0), 0x22);
  EXPECT_EQ(s.records[4].second, Cat({Bytes{1}, W({'A', 'g', 'r', 'e', 'e'})}));
}

TEST(HostControls, PictureControlSubRecords) {
  struct Case {
    const char* name;
    Bytes subs;      // read after ftCmo
    Bytes written;   // written after ftCmo
  } cases[] = {
      {"no ftCf", Cat({Sub(0x08, W({2})), kEnd}), Cat({Sub(0x08, W({2})), kEnd})},
      {"all three", Cat({Sub(0x07, W({2})), Sub(0x08, W({0x31})), Sub(0x09, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}),
                         kEnd}),
       Cat({Sub(0x07, W({2})), Sub(0x08, W({0x31})), Sub(0x09, Bytes{1, 2, 3, 4, 0, 0, 0, 0, 9, 0, 0, 0, 0, 14}), kEnd})},
      // A formula block under 13 bytes: only its own bytes are cleared.
      {"short ftPictFmla", Cat({Sub(0x09, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), kEnd}),
       Cat({Sub(0x09, Bytes{1, 2, 3, 4, 0, 0, 0, 0, 9, 0}), kEnd})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMSODrawingGroup group;
    TMsoDrawing d(group, Grid());
    ReadControl(d, Cat({Cmo(8, 2, 0x2011), c.subs}));
    ASSERT_EQ(d.GetCount(), 1);
    EXPECT_TRUE(d.Shapes()[0]->IsPictureControl());
    EXPECT_EQ(*Save(d).First(kOBJ), Cat({Cmo(8, 2, 0x2011), c.written}));
  }
}

// Through a sheet's drawing, formulas go through the workbook's calculator:
// re-encoded for the sheet, the block length the block written (cce + 6, made
// even) and the list data taken after the block read; what does not
// translate is kept (lists) or dropped (a check box's link).
TEST(HostControls, FormulasAreReEncodedThroughTheCalculator) {
  const Bytes area = {0x25, 3, 0, 4, 0, 0, 0xC0, 1, 0xC0};  // A4:B5
  const Bytes ref = {0x24, 1, 0, 2, 0xC0};                   // C2
  const Bytes tail = W({2, 0, 0x0001, 0, 0x3344});
  const Bytes unknown = {0xFF, 1, 2, 3, 4};
  // A list formula block without its padding byte in a record at the limit:
  // re-encoded it would not fit, so it is written as read.
  const Bytes full = Cat({Cmo(18, 1, 0), Sub(0x0C, kDefaultSbs), W({0x13, 0x1FEE, 15, 9, 0, 0}), area, Bytes(8157, 3)});
  Bytes fullWritten = full;
  fullWritten[46 + 2] = 0xDE;
  struct Case {
    const char* name;
    Bytes obj;
    Bytes written;
  } cases[] = {
      {"list block longer than its tokens",
       Cat({Cmo(18, 1, 0), W({0x13, 0x1FEE, 20, 9, 0x1111, 0x2222}), area, Bytes(5, 0xAB), tail}),
       Cat({Cmo(18, 1, 0), Sub(0x0C, kDefaultSbs), W({0x13, 0x1FDE, 16, 9, 0x1111, 0x2222}), area, Bytes{0}, tail})},
      {"list formula that does not translate",
       Cat({Cmo(20, 1, 0), W({0x13, 0x1FEE, 12, 5, 0, 0}), unknown, Bytes{0}, tail}),
       Cat({Cmo(20, 1, 0), Sub(0x0C, kDefaultSbs), W({0x13, 0x1FDE, 12, 5, 0, 0}), unknown, Bytes{0}, tail})},
      {"scroll bar link",
       Cat({Cmo(18, 1, 0), Sub(0x0E, Cat({W({12, 5, 0, 0}), ref, Bytes{0x77}})), W({0x13, 0x1FEE}), tail}),
       Cat({Cmo(18, 1, 0), Sub(0x0C, kDefaultSbs), Sub(0x0E, Cat({W({12, 5, 0, 0}), ref, Bytes{0}})), W({0x13, 0x1FDE}),
            tail})},
      {"check box link", Cat({Cmo(11, 1, 0), Sub(0x14, Cat({W({12, 5, 0, 0}), ref, Bytes{0x77}})), kEnd}),
       Cat({Cmo(11, 1, 0), Sub(0x14, Cat({W({12, 5, 0, 0}), ref, Bytes{0}})), kEnd})},
      {"list record at the limit", full, fullWritten},
      {"check box link that does not translate", Cat({Cmo(11, 1, 0), Sub(0x14, Cat({W({12, 5, 0, 0}), unknown, Bytes{0}})), kEnd}),
       Cat({Cmo(11, 1, 0), kEnd})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXLSWorkbook book;
    book.GetWorksheets().Add();
    TMsoDrawing& d = TXLSWorksheet::Of(*book.GetWorksheets().Get(1)).Drawing();
    ReadControl(d, c.obj);
    ASSERT_EQ(d.GetCount(), 1);
    EXPECT_EQ(*Save(d).First(kOBJ), c.written);
  }
}

// A control keeps its top-left corner and gets the bottom-right one from its
// size; an anchor whose offsets leave their cells is written as read.
TEST(HostControls, AnchorsOfControls) {
  struct Case {
    const char* name;
    Bytes anchor;
    std::vector<int> written;  // col1, dx1, row1, dy1, col2, dx2, row2, dy2
  } cases[] = {
      {"in its cells", W({2, 3, 512, 5, 128, 4, 512, 6, 128}), {3, 512, 5, 128, 4, 512, 6, 128}},
      {"offset past its cell", W({2, 3, 2317, 85, 152, 5, 666, 87, 152}), {3, 2317, 85, 152, 5, 666, 87, 152}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMSODrawingGroup group;
    // Column widths that differ, so a corner computed from the wrong column shows.
    TMsoDrawing d(group, TMsoGeometry([](int col) { return 30.0 + col; }, [](int) { return 15.0; }));
    ReadControl(d, Cat({Cmo(11, 1, 0), kEnd}), {}, c.anchor);
    ASSERT_EQ(d.GetCount(), 1);
    Save(d);
    const TMsoFbtClientAnchor& a = d.Shapes()[0]->FClientAnchor;
    EXPECT_EQ((std::vector<int>{a.FCol1, a.FCol1Offs, a.FRow1, a.FRow1Offs, a.FCol2, a.FCol2Offs, a.FRow2, a.FRow2Offs}),
              c.written);
  }
}

// Damaged OBJ bodies: the shape is dropped or its bytes kept, never read past
// (the sanitizers watch the reads).
TEST(HostControls, DamagedObjIsNeverReadPast) {
  struct Case {
    const char* name;
    Bytes obj;
    bool kept;
  } cases[] = {
      {"no ftCmo", Cat({Sub(0x0C, kDefaultSbs), kEnd}), false},
      {"ftCmo cut short", W({0x15, 18, 20, 1}), false},
      {"sub-record past the record", Cat({Cmo(18, 1, 0), W({0x0C, 500}), Bytes{1, 2, 3}}), true},
      {"list block length past the record", Cat({Cmo(18, 1, 0), W({0x13, 0x1FEE, 0x7FFF, 9, 0}), Bytes{0x25}}), true},
      {"token length past the block", Cat({Cmo(20, 1, 0), W({0x13, 0x1FEE, 8, 0x7FFF, 0, 0}), Bytes{0x25, 0}}), true},
      {"list data of one byte", Cat({Cmo(20, 1, 0), W({0x13, 0x1FEE}), Bytes{7}}), true},
      {"check box formula past the record", Cat({Cmo(11, 1, 0), W({0x14, 40, 30, 20}), Bytes{0x24}}), true},
      {"arrow with a list block past the record", Cat({Cmo(20, 1, 0x100), W({0x13, 0x1FEE, 0xFFF0})}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMSODrawingGroup group;
    TMsoDrawing d(group, Grid());
    ReadControl(d, c.obj);
    EXPECT_EQ(d.GetCount(), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_NE(Save(d).First(kOBJ), nullptr);
    }
  }
}

// Other programs' files: the kinds their controls become, read and read
// again from our save (escher_check.py compares the sub-records).
TEST(HostControls, CorpusControlsAreReadAsTheirKinds) {
  struct Counts {
    int checkBoxes = 0, pictures = 0, lists = 0, combos = 0, arrows = 0;
    bool operator==(const Counts&) const = default;
  };
  const auto count = [](TXLSWorkbook& book) {
    Counts c;
    for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i)
      for (const auto& s : TXLSWorksheet::Of(*book.GetWorksheets().Get(i)).Drawing().Shapes()) {
        if (s->IsCheckBox()) ++c.checkBoxes;
        if (s->IsPictureControl()) ++c.pictures;
        if (const auto* l = dynamic_cast<const TMSOShapeListControl*>(s.get()))
          ++(l->FIsAutofilter ? c.arrows : l->FObjectType == msoot::ListBox ? c.lists : c.combos);
      }
    return c;
  };
  struct Case {
    const char* name;
    Counts expected;
  } cases[] = {
      {"poi/35564.xls", {71, 0, 0, 0, 0}},
      {"poi/35565.xls", {71, 0, 0, 0, 0}},
      {"poi/37376.xls", {0, 10, 0, 0, 0}},
      {"poi/47701.xls", {0, 0, 1, 0, 0}},
      {"poi/64261.xls", {0, 0, 1, 0, 0}},
      {"poi/29982.xls", {0, 0, 0, 0, 11}},
      {"poi/StringContinueRecords.xls", {0, 0, 0, 0, 35}},
      {"poi/15228.xls", {0, 1, 0, 0, 0}},
  };
  const std::string dir = test::ScratchDir("drawing_controls_corpus");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(test::CorpusDir() + "/" + c.name), 1);
    EXPECT_EQ(count(book), c.expected);
    const std::string saved = dir + "/saved.xls";
    ASSERT_EQ(book.SaveAs(saved), 1);
    TXLSWorkbook again;
    ASSERT_EQ(again.Open(saved), 1);
    EXPECT_EQ(count(again), c.expected);
  }
}

}  // namespace
}  // namespace tessel
