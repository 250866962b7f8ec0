// The host's comments, pictures and shape formats: colour, weight and dash
// values as the property table holds them, the records of a new comment, and
// handles that do nothing once their shape or sheet is gone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "drawing/qxMsoDrawing.h"
#include "drawing/qxMsoGroup.h"
#include "drawing/qxShapeFormat.h"
#include "records/qxBLOB.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using Bytes = std::vector<uint8_t>;

// Scheme indexes 8 to 63 in the low bits stand for schemes 1 to 56, so 0x08000011 (17) reads as
// 10. Reading is not one-to-one: indexes 1 and 8 both read as scheme 1, and 0x40 and 0x41 both
// read as -4105, while the setter writes just one of each pair, 8 and 0x41.
TEST(ShapeColors, SchemeValuesBothWays) {
  // Property value (bit 27 set) -> scheme colour.
  const std::pair<uint32_t, int> read[] = {
      {0x00123456, -1},         {0x08000000, -4142}, {0x08000001, 1},      {0x08000007, 7},
      {0x08000008, 1},          {0x08000011, 10},    {0x0800003F, 56},     {0x08000040, -4105},
      {0x08000041, -4105},      {0x08000042, 66},    {0x08000050, 80},     {0x00FFFFFF, -1},
  };
  for (const auto& [value, scheme] : read) EXPECT_EQ(shapefmt::SchemeOfValue(value), scheme) << std::hex << value;
  // Scheme colour set -> property value; false: ignored, the old value stays.
  struct Case {
    int scheme;
    bool stored;
    // Not compared when stored is false; the test then expects the earlier direct colour instead.
    uint32_t value;
  } cases[] = {{0, true, 0x08000000},  {-4142, true, 0x08000000}, {1, true, 0x08000008},  {10, true, 0x08000011},
               {56, true, 0x0800003F}, {80, true, 0x08000050},    {-4105, true, 0x08000041}, {57, false, 0},
               {-1, false, 0},         {81, false, 0},            {7 + 56, false, 0}};
  for (const Case& c : cases) {
    TMsoFbtOpt opt;
    // A direct colour goes in first, so an ignored scheme can be told from one that was written:
    // 57 must leave 0x00ABCDEF in place.
    opt.SetLongValue(msopid::FillColor, 0x00ABCDEF);
    shapefmt::SetSchemeColor(opt, msopid::FillColor, c.scheme);
    EXPECT_EQ(opt.GetLongValue(msopid::FillColor), c.stored ? c.value : 0x00ABCDEFu) << c.scheme;
    // Scheme 0 has no round trip: it writes 0x08000000, the same value as -4142, and that value
    // reads back as -4142.
    if (c.stored && c.scheme != 0) {
      EXPECT_EQ(shapefmt::GetSchemeColor(opt, msopid::FillColor), c.scheme);
    }
  }
  // RGB: direct colours drop their top byte; palette colours come from the palette.
  TMsoFbtOpt opt;
  shapefmt::SetColorRGB(opt, msopid::LineColor, 0xFF123456);
  EXPECT_EQ(opt.GetLongValue(msopid::LineColor), 0x123456u);
  // The palette is asked with the scheme number and not with the index held in the property.
  // Scheme 3 must therefore give 0x030303, although by the shift of seven the property holds index
  // 10.
  const TPaletteColor palette = [](int index) { return uint32_t(0x010101 * index); };
  EXPECT_EQ(shapefmt::GetColorRGB(opt, msopid::LineColor, palette), 0x123456u);
  shapefmt::SetSchemeColor(opt, msopid::LineColor, 3);
  EXPECT_EQ(shapefmt::GetColorRGB(opt, msopid::LineColor, palette), 0x030303u);
  // With no palette function a palette colour reads as 0; the empty function must not be called,
  // as that would throw.
  EXPECT_EQ(shapefmt::GetColorRGB(opt, msopid::LineColor, {}), 0u);
}

TEST(ShapeLines, WeightsDashesAndFlags) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Weight {
    double set;
    bool stored;
    uint32_t emu;
  } weights[] = {{2.25, true, 28575}, {0, true, 0},       {1584, true, 20116800}, {0.1, true, 1270},
                 {1584.01, false, 0}, {2000, false, 0},   {-0.5, false, 0},       {nan, false, 0},
                 {inf, false, 0},     {-inf, false, 0}};
  for (const Weight& w : weights) {
    TMsoFbtOpt opt;
    // A table without a line width reads as the default of 0.75 points, so a getter alone can't
    // tell a default from a stored weight.
    EXPECT_EQ(shapefmt::GetLineWeight(opt), 0.75);
    shapefmt::SetLineWeight(opt, w.set);
    // A value out of range, NaN or an infinity is dropped and not clamped: the property stays
    // undefined.
    EXPECT_EQ(opt.GetIsDefined(msopid::LineWidth), w.stored) << w.set;
    if (w.stored) {
      EXPECT_EQ(opt.GetLongValue(msopid::LineWidth), w.emu) << w.set;
    }
  }
  // Dash value set -> dashing property, dash style property (-1: none), read back.
  struct Dash {
    int set;
    // 0xF002 is split over two properties, dashing 2 together with dash style 0. Plain 2 has the
    // same dashing value, so only the presence of the style property tells the two apart.
    uint32_t dashing;
    int64_t style;
    int read;
  } dashes[] = {{0, 0, -1, 0}, {1, 1, -1, 1}, {2, 2, -1, 2}, {0xF002, 2, 0, 0xF002}, {10, 10, -1, 10}};
  for (const Dash& d : dashes) {
    TMsoFbtOpt opt;
    opt.SetLongValue(msopid::LineDashStyle, 0);  // left from an earlier round-dot line
    // For every value but 0xF002 the setter must remove the old style property. If it stayed, a
    // line set to 2 would read back as 0xF002.
    shapefmt::SetDashStyle(opt, d.set);
    EXPECT_EQ(opt.GetLongValue(msopid::LineDashing), d.dashing) << d.set;
    EXPECT_EQ(opt.GetIsDefined(msopid::LineDashStyle), d.style >= 0) << d.set;
    EXPECT_EQ(shapefmt::GetDashStyle(opt), d.read) << d.set;
  }
  TMsoFbtOpt empty;
  EXPECT_EQ(shapefmt::GetDashStyle(empty), 0);
  // Visible flags keep their "in use" twin and the other bits.
  struct Flag {
    uint16_t pid;
    bool line;
    // Wider than the property, so that -1 can mean undefined beside any 32-bit value.
    int64_t before;  // -1: undefined
    bool set;
    // The visible bit is 0x08 for lines and 0x10 for fills, and its "in use" twin lies 16 bits
    // higher. Hiding a line clears only the low bit, 0x0008001E to 0x00080016, and keeps the twin
    // set, which makes the "off" explicit.
    uint32_t after;
  } flags[] = {{msopid::LineBooleans, true, -1, true, 0x00080008},  {msopid::LineBooleans, true, -1, false, 0x00080000},
               {msopid::LineBooleans, true, 0x0008001E, false, 0x00080016},
               {msopid::FillBooleans, false, -1, true, 0x00100010}, {msopid::FillBooleans, false, 0x00110011, false, 0x00110001}};
  for (const Flag& f : flags) {
    TMsoFbtOpt opt;
    if (f.before >= 0) opt.SetLongValue(f.pid, uint32_t(f.before));
    if (f.line) shapefmt::SetLineVisible(opt, f.set);
    else shapefmt::SetFillVisible(opt, f.set);
    EXPECT_EQ(opt.GetLongValue(f.pid), f.after) << std::hex << f.before;
    EXPECT_EQ(f.line ? shapefmt::GetLineVisible(opt) : shapefmt::GetFillVisible(opt), f.set);
  }
  // A solid fill drops the fill picture.
  TMsoFbtOpt fill;
  for (uint16_t pid : {msopid::FillType, msopid::FillBlip, msopid::FillBlipName, msopid::FillBlipFlags, msopid::FillColor})
    fill.SetLongValue(pid, 3);
  // All five properties start as 3. The three picture properties must vanish, the type must become
  // 0, and the colour must survive.
  shapefmt::SetFillSolid(fill);
  EXPECT_EQ(fill.GetSortedKeys(), (std::vector<uint16_t>{msopid::FillType, msopid::FillColor}));
  EXPECT_EQ(fill.GetLongValue(msopid::FillType), 0u);
}

// Joins the chunks first and then cuts the bytes into records, so a record need not match a chunk.
// Each record has a four-byte header, type then data length, both 16-bit. The result pairs each
// type with its data, in stored order.
std::vector<std::pair<uint16_t, Bytes>> Records(const TXLSBlobList& list) {
  Bytes all;
  for (auto c : list.Chunks()) all.insert(all.end(), c.begin(), c.end());
  std::vector<std::pair<uint16_t, Bytes>> out;
  for (size_t p = 0; p + 4 <= all.size();) {
    const size_t n = MsoGet16(&all[p + 2]);
    out.emplace_back(MsoGet16(&all[p]), Bytes(all.begin() + std::ptrdiff_t(p + 4), all.begin() + std::ptrdiff_t(p + 4 + n)));
    p += 4 + n;
  }
  return out;
}

// A new comment "abc" on C5: the records of its shape, its OBJ and its text.
TEST(NewComment, ContainerObjAndTextRecords) {
  TMSODrawingGroup group;
  TMsoDrawing d(group, TMsoGeometry([](int) { return 48.0; }, [](int) { return 15.0; }));
  // Row and column count from zero here, so (4, 2) is C5; the sheet's own comment list counts from
  // one.
  d.AddComment(4, 2)->FText = u"abc";
  group.PrepareStore();
  d.PrepareStore();
  TXLSBlobList list;
  d.Store(list, 8224);
  const auto recs = Records(list);
  // In order: the drawing data, the OBJ record, the drawing data of the text box, the text record,
  // and two continuations holding the characters and the formatting runs.
  ASSERT_EQ(recs.size(), 6u);
  // The shape's container behind the drawing's 80 bytes: header (ver, inst,
  // kind, length) of each atom in order.
  const Bytes& dg = recs[0].second;
  // The container's 8-byte header and its four atoms (16 + 62 + 26 + 8 bytes) make 120. The
  // container's own length is also 120, but for another reason: it leaves out its header and
  // counts the 8-byte text box atom 0xF00D, which is stored in the later 0xEC record.
  ASSERT_EQ(dg.size(), 80u + 120u);
  struct Atom {
    uint8_t ver;
    uint16_t inst, fbt;
    uint32_t length;
  } atoms[] = {{15, 0, 0xF004, 120}, {2, 202, 0xF00A, 8}, {3, 9, 0xF00B, 54}, {0, 0, 0xF010, 18}, {0, 0, 0xF011, 0}};
  size_t p = 80;
  for (const Atom& a : atoms) {
    const TMSOHeader h = TMSOHeader::Read(&dg[p]);
    EXPECT_EQ(std::vector<uint32_t>({h.GetVer(), h.GetInst(), h.GetFbt(), h.Length()}),
              std::vector<uint32_t>({a.ver, a.inst, a.fbt, a.length})) << std::hex << a.fbt;
    // Version 15 marks a container: stepping over its header alone leads to its first child. Other
    // atoms are passed with their data.
    p += 8 + (a.ver == 15 ? 0 : a.length);
  }
  // Offset 12 past the container's header skips the shape atom's 8-byte header and the 4-byte
  // shape id.
  EXPECT_EQ(MsoGet32(&dg[80 + 8 + 12]), 0xA00u);  // shape flags: has anchor, has shape type
  // One sub-record 0x15 with 18 data bytes: type 25 (a note), object id 1, flags 0x6011, then 12
  // zero bytes. The last four of the 16 zeros are the closing empty sub-record.
  Bytes obj = {0x15, 0, 18, 0, 25, 0, 1, 0, 0x11, 0x60};
  obj.insert(obj.end(), 16, 0);
  // Byte 10 holds the text length, 3 characters, and byte 12 the size of the runs, 16 bytes.
  const Bytes txo = {0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 16, 0, 0, 0, 0, 0};
  // The leading 1 says that the characters are stored as two bytes each.
  const Bytes text = {1, 'a', 0, 'b', 0, 'c', 0};
  // Two runs of 8 bytes: font 0 from character 0, and a closing run at position 3, the end of the
  // text.
  const Bytes runs = {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<std::pair<uint16_t, Bytes>> rest = {
      {0x5D, obj}, {0xEC, {0, 0, 0x0D, 0xF0, 0, 0, 0, 0}}, {0x1B6, txo}, {0x3C, text}, {0x3C, runs}};
  EXPECT_EQ(std::vector(recs.begin() + 1, recs.end()), rest);
}

// A book with one sheet. The book must be declared before the sheet, since members are initialised
// in that order and the sheet is made from the book. Drawing() reaches the internal drawing behind
// the public interface, so tests can check what a handle really wrote.
struct Sheet {
  TXLSWorkbook book;
  std::shared_ptr<IXLSWorksheet> sheet = book.GetWorksheets().Add();
  TMsoDrawing& Drawing() { return TXLSWorksheet::Of(*sheet).Drawing(); }
};

// Items are numbered from one in the order they were added, not by cell: C2 comes before A1
// because it was added first. Comments added through a range and through the list end up in the
// same collection.
TEST(SheetComments, CollectionInDrawingOrder) {
  Sheet s;
  auto comments = s.sheet->GetComments();
  EXPECT_EQ(comments->GetCount(), 0);
  auto a = comments->AddComment(2, 3);
  ASSERT_NE(a, nullptr);
  a->SetText(u"first");
  auto again = comments->AddComment(2, 3);
  EXPECT_EQ(again->GetText(), u"first");  // the same comment, one shape
  EXPECT_EQ(s.Drawing().GetCount(), 1);
  s.sheet->GetRange(u"A1")->AddComment(u"second");
  EXPECT_EQ(s.sheet->GetRange(u"C2")->Comment()->GetText(), u"first");
  ASSERT_EQ(comments->GetCount(), 2);
  EXPECT_EQ(comments->Items(1)->GetText(), u"first");
  EXPECT_EQ(comments->Items(2)->GetText(), u"second");
  EXPECT_EQ(std::pair(comments->Items(2)->GetRow(), comments->Items(2)->GetColumn()), std::pair(1, 1));
  for (int bad : {0, 3, -1}) EXPECT_EQ(comments->Items(bad), nullptr) << bad;
  // One step outside each edge: rows run from 1 to 65536 and columns from 1 to 256.
  for (auto [r, c] : {std::pair(0, 1), std::pair(1, 0), std::pair(65537, 1), std::pair(1, 257)}) {
    EXPECT_EQ(comments->AddComment(r, c), nullptr);
    EXPECT_EQ(comments->GetComment(r, c), nullptr);
  }
  EXPECT_EQ(comments->GetComment(2, 3)->GetText(), u"first");
  // Row and column swapped must find nothing, which shows that the lookup keeps them apart.
  EXPECT_EQ(comments->GetComment(3, 2), nullptr);
  // Text is cut at 32767 characters.
  a->SetText(std::u16string(40000, u'x'));
  EXPECT_EQ(a->GetText().size(), 32767u);
  // Read back from a file, in the same order, with the same cells.
  const std::string dir = test::ScratchDir("shapes_comments_order");
  ASSERT_EQ(s.book.SaveAs(dir + "/c.xls"), 1);
  TXLSWorkbook back;
  ASSERT_EQ(back.Open(dir + "/c.xls"), 1);
  auto read = back.GetWorksheets().Get(1)->GetComments();
  ASSERT_EQ(read->GetCount(), 2);
  EXPECT_EQ(read->Items(1)->GetText().size(), 32767u);
  EXPECT_EQ(read->Items(2)->GetText(), u"second");
  EXPECT_EQ(read->GetComment(1, 1)->GetText(), u"second");
}

TEST(SheetComments, ClearCommentsTakesTheRectangleWithItsEdges) {
  Sheet s;
  auto comments = s.sheet->GetComments();
  // A 5 x 5 grid of comments on rows and columns 1..5.
  for (int r = 1; r <= 5; ++r)
    for (int c = 1; c <= 5; ++c) comments->AddComment(r, c)->SetText(std::u16string(1, char16_t(u'a' + (r - 1) * 5 + (c - 1))));
  auto kept = comments->GetComment(1, 1);
  auto gone = comments->GetComment(3, 3);
  comments->ClearComments(4, 4, 2, 2);  // corners in either order
  // Rows 2 to 4 and columns 2 to 4, edges included, are 3 x 3 = 9 comments.
  EXPECT_EQ(comments->GetCount(), 25 - 9);
  EXPECT_FALSE(gone->IsAlive());
  // A handle outlives its comment: getters then give an empty text or 0, and setters are ignored.
  EXPECT_EQ(gone->GetText(), u"");
  gone->SetText(u"ignored");
  EXPECT_EQ(gone->GetRow(), 0);
  EXPECT_TRUE(kept->IsAlive());
  std::u16string order;
  for (int i = 1; i <= comments->GetCount(); ++i) order += comments->Items(i)->GetText();
  // Each letter gives the cell, counted row by row, so the gaps are the cleared block g-i, l-n and
  // q-s, and the rest keep their order.
  EXPECT_EQ(order, u"abcdefjkoptuvwxy");
  // The range form clears its own cells: column A.
  s.sheet->GetRange(u"A1:A5")->ClearComments();
  // All five comments of column A were still there (a, f, k, p, u), so 16 becomes 11.
  EXPECT_EQ(comments->GetCount(), 11);
  EXPECT_FALSE(kept->IsAlive());
}

TEST(SheetComments, ObjectIdsEndAt65535) {
  Sheet s;
  // Moves the counter on, so the next two objects take the last two ids. The id field in the OBJ
  // record is 16 bits wide. Comments and pictures draw on the same counter.
  s.Drawing().UpdateCurObjectID(65533);
  auto comments = s.sheet->GetComments();
  auto shapes = s.sheet->GetShapes();
  EXPECT_NE(comments->AddComment(1, 1), nullptr);        // 65534
  EXPECT_NE(shapes->AddPicture(TBitmap(2, 2, 0xFF)), nullptr);  // 65535
  EXPECT_EQ(comments->AddComment(2, 1), nullptr);
  EXPECT_EQ(s.sheet->GetRange(u"B2")->AddComment(u"x"), nullptr);
  // A different bitmap from the accepted one. The same bitmap would share its store entry, and the
  // count below could not show that a refused picture leaves nothing behind.
  EXPECT_EQ(shapes->AddPicture(TBitmap(3, 3, 0xFF00)), nullptr);
  EXPECT_EQ(s.Drawing().GetCount(), 2);
  // The picture refused added nothing to the store either.
  EXPECT_EQ(TXLSWorksheet::Of(*s.sheet).Workbook()->DrawingGroup().Pictures().GetCount(), 1);
}

TEST(SheetShapes, LinesFillsAndColoursOfPicturesAndCommentBoxes) {
  Sheet s;
  // The selected cell decides where a new picture goes; the anchor below holds C3 as (2, 2),
  // counted from zero.
  s.sheet->GetRange(u"C3")->Select();
  auto shapes = s.sheet->GetShapes();
  TBitmap bmp(4, 3, 0x0000FF);
  bmp.SetPixel(1, 2, 0x00FF00);
  // The two numbers pick the pixel whose colour becomes transparent, x then y from zero. Pixel (1,
  // 2) is the only one with another colour, so the result proves which pixel was read.
  auto pic = shapes->AddPicture(bmp, 1, 2);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->GetTransparentColor(), 0x00FF00u);
  EXPECT_EQ(shapes->AddPicture(bmp, true)->GetTransparentColor(), 0x0000FFu);
  // Column 4 is one past the last of a bitmap 4 pixels wide. The picture is still added, only
  // without a transparent colour.
  EXPECT_FALSE(shapes->AddPicture(bmp, 4, 0)->GetTransparentColorDefined());  // outside the bitmap
  EXPECT_FALSE(shapes->AddPicture(bmp)->GetTransparentColorDefined());
  pic->ClearTransparentColor();
  EXPECT_FALSE(pic->GetTransparentColorDefined());
  EXPECT_EQ(shapes->GetCount(), 4);
  // Its cell and its size: 4 x 3 pixels.
  const TMsoShapeContainer* frame = s.Drawing().ShapeByObjId(1);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(std::pair(frame->FClientAnchor.FRow1, frame->FClientAnchor.FCol1), std::pair(uint16_t(2), uint16_t(2)));
  // Sizes are in points, 0.75 to the pixel: 4 x 3 pixels give 3.0 x 2.25.
  EXPECT_EQ(std::pair(pic->GetWidth(), pic->GetHeight()), std::pair(3.0, 2.25));
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0}) {
    pic->SetWidth(bad);
    pic->SetHeight(bad);
  }
  EXPECT_EQ(std::pair(pic->GetWidth(), pic->GetHeight()), std::pair(3.0, 2.25));
  pic->SetWidth(96);
  EXPECT_EQ(pic->GetWidth(), 96.0);

  auto line = pic->GetLine();
  EXPECT_EQ(line->GetWeight(), 0.75);
  line->SetWeight(2.25);
  line->SetWeight(2000);
  // 28575 is the 2.25 points set first; 2000 lies above the limit and was ignored.
  EXPECT_EQ(frame->FOpt.GetLongValue(0x01CB), 28575u);
  line->SetVisible(true);
  line->GetForeColor()->SetRGB(0x123456);
  // A newly fetched line object sees the change, because the handles work on the shape's own
  // properties and keep no copy.
  EXPECT_EQ(pic->GetLine()->GetForeColor()->GetRGB(), 0x123456u);
  line->SetDashStyle(0xF002);
  EXPECT_EQ(line->GetDashStyle(), 0xF002);
  auto fill = pic->GetFill();
  fill->GetForeColor()->SetSchemeColor(10);
  EXPECT_EQ(frame->FOpt.GetLongValue(0x0181), 0x08000011u);
  EXPECT_EQ(fill->GetForeColor()->GetSchemeColor(), 10);
  EXPECT_EQ(fill->GetForeColor()->GetRGB(), s.book.GetCustomColor(10));
  fill->GetForeColor()->SetSchemeColor(57);
  EXPECT_EQ(frame->FOpt.GetLongValue(0x0181), 0x08000011u);
  // Taking a palette colour makes it direct.
  line->SetBackColor(*fill->GetForeColor());
  EXPECT_EQ(frame->FOpt.GetLongValue(0x01C2), s.book.GetCustomColor(10));
  // -1 means a direct colour: the line took the RGB value and would not follow a later palette
  // change.
  EXPECT_EQ(line->GetBackColor()->GetSchemeColor(), -1);
  fill->SetVisible(true);
  fill->Solid();
  EXPECT_TRUE(pic->GetFill()->GetVisible());
  pic->SetVisible(false);
  EXPECT_FALSE(pic->GetVisible());
  // Hidden is bit 1 and its "in use" twin is bit 17; the mask leaves the other flags out of the
  // check.
  EXPECT_EQ(frame->FOpt.GetLongValue(0x03BF) & 0x20002u, 0x20002u);

  // A comment's box: the tooltip fill of a new comment, a box Delete leaves.
  auto comment = s.sheet->GetRange(u"A1")->AddComment(u"note");
  auto box = comment->GetShape();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(std::pair(box->GetWidth(), box->GetHeight()), std::pair(96.0, 55.5));
  EXPECT_EQ(box->GetFill()->GetForeColor()->GetSchemeColor(), 80);
  EXPECT_EQ(box->GetFill()->GetForeColor()->GetRGB(), 0x00E1FFFFu);
  box->SetVisible(true);
  // The box and its comment share one visible state.
  EXPECT_TRUE(comment->GetVisible());
  box->Delete();
  // Neither way of deleting a shape removes a comment's box; the comment stays alive.
  shapes->DeleteShape(box.get());
  EXPECT_TRUE(comment->IsAlive());
  EXPECT_EQ(shapes->GetCount(), 4);  // comments are not pictures

  // Handles of a deleted picture do nothing.
  auto color = line->GetForeColor();
  pic->Delete();
  EXPECT_EQ(shapes->GetCount(), 3);
  for (bool alive : {pic->IsAlive(), line->IsAlive(), fill->IsAlive(), color->IsAlive()}) EXPECT_FALSE(alive);
  pic->SetWidth(10);
  line->SetWeight(1);
  color->SetRGB(1);
  EXPECT_EQ(pic->GetWidth(), 0.0);
  EXPECT_EQ(line->GetWeight(), 0.0);
  EXPECT_EQ(color->GetSchemeColor(), -1);
  EXPECT_EQ(pic->GetLine(), nullptr);
  // Passing a dead handle or null is harmless: the count is still 3 when the next live picture is
  // deleted below.
  shapes->DeleteShape(pic.get());
  shapes->DeleteShape(nullptr);
  // Another sheet's picture is not this list's.
  auto other = s.book.GetWorksheets().Add();
  auto otherPic = other->GetShapes()->AddPicture(bmp);
  shapes->DeleteShape(otherPic.get());
  EXPECT_TRUE(otherPic->IsAlive());
  shapes->DeleteShape(shapes->Items(1).get());
  EXPECT_EQ(shapes->GetCount(), 2);
  // Empties the picture list only; the comment's shape is the one left in the drawing.
  shapes->Delete();
  EXPECT_EQ(shapes->GetCount(), 0);
  EXPECT_TRUE(comment->IsAlive());
  EXPECT_EQ(s.Drawing().GetCount(), 1);
  // Once the sheet is gone, its lists are empty and add nothing.
  auto otherComments = other->GetComments();
  otherComments->AddComment(1, 1);
  other->Delete();
  EXPECT_FALSE(otherPic->IsAlive());
  // The lists of a deleted sheet can still be fetched and used; they count 0 and refuse additions
  // with null.
  EXPECT_EQ(other->GetShapes()->GetCount(), 0);
  EXPECT_EQ(otherComments->GetCount(), 0);
  EXPECT_EQ(otherComments->AddComment(1, 1), nullptr);
  EXPECT_EQ(other->GetShapes()->AddPicture(bmp), nullptr);
}

TEST(SheetShapes, AddPictureFromFiles) {
  Sheet s;
  auto shapes = s.sheet->GetShapes();
  const std::string dir = test::ScratchDir("shapes_files");
  EXPECT_EQ(shapes->AddPicture(dir + "/missing.png"), nullptr);
  // The file is read before a shape is made, so a failed load leaves no empty frame in the
  // drawing.
  EXPECT_EQ(s.Drawing().GetCount(), 0);
  test::WriteFile(dir + "/not.png", Bytes{'n', 'o', 't'});
  EXPECT_EQ(shapes->AddPicture(dir + "/not.png"), nullptr);
  EXPECT_EQ(shapes->GetCount(), 0);
  // A BMP file on disk, both as a file picture and as a bitmap.
  TBitmap red(5, 2, 0x0000FF);
  Bytes bmp = {'B', 'M'};
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp.push_back(uint8_t(v >> (8 * i))); };
  auto put16 = [&](uint16_t v) { bmp.push_back(uint8_t(v)), bmp.push_back(uint8_t(v >> 8)); };
  // Five pixels of 3 bytes make 15, padded to 16 because BMP rows end on a multiple of four. Two
  // rows behind the 54 header bytes give 86.
  put32(54 + 16 * 2), put32(0), put32(54), put32(40), put32(5), put32(2), put16(1), put16(24), put32(0);
  put32(32), put32(0), put32(0), put32(0), put32(0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x) bmp.insert(bmp.end(), {0, 0, 255});  // B G R
    bmp.push_back(0);
  }
  test::WriteFile(dir + "/red.bmp", bmp);
  TBitmap loaded;
  EXPECT_EQ(loaded.LoadFromFile(dir + "/red.bmp"), 1);
  // The file stores blue first and red last, while TBitmap takes red in the low byte, so both
  // describe the same red pixels.
  EXPECT_EQ(loaded.GetRgba(), red.GetRgba());
  // A failed load also empties the bitmap; the picture loaded before is not kept.
  EXPECT_EQ(loaded.LoadFromFile(dir + "/missing.bmp"), -5);
  EXPECT_TRUE(loaded.IsEmpty());
  EXPECT_LT(loaded.LoadFromBmp(Bytes(bmp.begin(), bmp.end() - 10)), 0);
  EXPECT_TRUE(loaded.IsEmpty());
  // 16384 x 8192 is 128 Mi pixels; an oversized bitmap comes out empty.
  EXPECT_TRUE(TBitmap(1u << 14, 1u << 13).IsEmpty());  // over 64 Mi pixels
  EXPECT_TRUE(TBitmap(0, 5).IsEmpty());
  auto a = shapes->AddPicture(dir + "/red.bmp");
  auto b = shapes->AddPicture(red);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::pair(a->GetWidth(), a->GetHeight()), std::pair(3.75, 1.5));
  // One store entry: the same PNG.
  EXPECT_EQ(TXLSWorksheet::Of(*s.sheet).Workbook()->DrawingGroup().Pictures().GetCount(), 1);
  EXPECT_EQ(shapes->GetCount(), 2);
  EXPECT_EQ(shapes->AddPicture(TBitmap()), nullptr);
}

}  // namespace
}  // namespace tessel
