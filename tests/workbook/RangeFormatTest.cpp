// Formats through ranges: cells, whole columns and whole rows, the reference
// counts that the save numbering relies on, the constants of the font, fill
// and border objects, and the borders shared by neighbouring cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "RangeSupport.h"

namespace tessel {
namespace {

using rangetest::RangeBook;
using Book = RangeBook;
using rangetest::ExpectReferenceCounts;
using rangetest::Name;
using rangetest::Show;

// ---- where a format goes ----

TEST(RangeFormat, CellsSharingAnXFShareTheNewOne) {
  Book b;
  auto r = b.R(u"A1:A3");
  // Gives the three cells an XF that no other cell uses, so the count of 3 below is exact. Cells
  // left on the default format would not give that certainty.
  r->SetNumFormat(u"0.000");
  const int before = b.CellXF(0, 0);
  // CellXF takes a zero-based row and then a zero-based column, so (2, 0) is A3.
  ASSERT_EQ(b.CellXF(2, 0), before);
  ASSERT_EQ(b.XF().GetItem(before)->FRefCount, 3);
  // Taken after the number format is set, so the growth checked below comes from the bold change
  // alone.
  const int32_t size = b.XF().GetListSize();
  r->GetFont()->SetBold(true);
  EXPECT_EQ(b.XF().GetListSize(), size + 1) << "one new XF for the three cells";
  const int after = b.CellXF(1, 0);
  EXPECT_EQ(b.CellXF(0, 0), after);
  EXPECT_EQ(b.CellXF(2, 0), after);
  EXPECT_EQ(b.XF().GetItem(after)->FRefCount, 3);
  // The XF the cells left stays in the list with a count of 0. The list grew by one and did not
  // replace the entry, so indexes held elsewhere keep their meaning.
  EXPECT_EQ(b.XF().GetItem(before)->FRefCount, 0);
  EXPECT_EQ(r->GetNumFormat(), u"0.000");
  EXPECT_TRUE(r->GetFont()->GetBold());
  ExpectReferenceCounts(b.wb, "bold");
}

TEST(RangeFormat, WholeColumnsChangeTheColumnAndItsCells) {
  Book b;
  // The three cells differ on purpose: B2 has only a value, B5 has a format of its own, and A2
  // lies in the next column, where nothing may change.
  b.R(u"B2")->SetValue(Variant(1));
  b.R(u"B5")->GetFont()->SetItalic(true);
  b.R(u"A2")->SetValue(Variant(2));
  const int a2 = b.CellXF(1, 0);
  const int64_t cells = b.Cells().GetCellCount();
  // B7 holds no cell. It only names the column, and asking for the whole column from it must not
  // create one.
  auto column = b.R(u"B7")->GetEntireColumn();
  column->SetNumFormat(u"0.00");
  EXPECT_EQ(b.Cells().GetCellCount(), cells) << "no cell is created";
  EXPECT_EQ(b.R(u"B2")->GetNumFormat(), u"0.00");
  EXPECT_EQ(b.R(u"B5")->GetNumFormat(), u"0.00");
  EXPECT_TRUE(b.R(u"B5")->GetFont()->GetItalic()) << "the cell's own format stays";
  // There is no cell at B60000, as the unchanged cell count shows, so this value can only come
  // from the format stored on the column.
  EXPECT_EQ(b.R(u"B60000")->GetNumFormat(), u"0.00") << "through the column format";
  EXPECT_EQ(b.CellXF(1, 0), a2);
  EXPECT_EQ(b.R(u"A3")->GetNumFormat(), u"General");
  // A new cell in the column takes the column's format.
  b.R(u"B9")->SetValue(Variant(3));
  // Row 8, column 1 is B9. The new cell must use the very index the column holds, not an equal
  // copy of its format.
  EXPECT_EQ(b.CellXF(8, 1), TXLSWorksheet::Of(*b.sheet).ColumnInfo().GetXF(1));
  EXPECT_EQ(column->GetNumFormat(), u"0.00");
  ExpectReferenceCounts(b.wb, "column");
}

// A cell shows one XF, so where a formatted row meets a formatted column neither line's format
// alone is right. Such a crossing needs a real cell that combines both, while the rest of the row
// can rely on the row format.
TEST(RangeFormat, WholeRowsChangeTheRowItsCellsAndColumnCrossings) {
  Book b;
  b.R(u"A3")->SetValue(Variant(1));
  b.R(u"F3")->SetValue(Variant(2));
  // Column D gets its fill before the row changes, which makes D3 the only crossing with a
  // formatted column. The cell count is taken after this step.
  b.R(u"D1")->GetEntireColumn()->GetInterior()->SetColorIndex(6);
  const int64_t cells = b.Cells().GetCellCount();
  b.R(u"A3")->GetEntireRow()->GetFont()->SetBold(true);
  // A3 and F3 exist already, so the count goes from 2 to 3.
  EXPECT_EQ(b.Cells().GetCellCount(), cells + 1) << "only D3, where the column has a format";
  ASSERT_NE(b.CellXF(2, 3), -1);
  EXPECT_TRUE(b.R(u"D3")->GetFont()->GetBold());
  EXPECT_EQ(b.R(u"D3")->GetInterior()->GetColorIndex(), 6) << "the column format with the change";
  EXPECT_TRUE(b.R(u"A3")->GetFont()->GetBold());
  EXPECT_TRUE(b.R(u"F3")->GetFont()->GetBold());
  EXPECT_TRUE(b.R(u"C3")->GetFont()->GetBold()) << "through the row format";
  // C3 has no cell and column C has no format, so only the bold of the row shows through.
  EXPECT_EQ(b.R(u"C3")->GetInterior()->GetColorIndex(), xlNone);
  EXPECT_FALSE(b.R(u"D4")->GetFont()->GetBold());
  // GetRowInfo is zero-based, so 2 is row 3. The flag says that the row carries a format of its
  // own, which cells added later rely on.
  EXPECT_TRUE(TXLSWorksheet::Of(*b.sheet).RowInfo().GetRowInfo(2)->FXFIndexSet);
  // A new cell in the row takes the row's format.
  b.R(u"H3")->SetValue(Variant(u"x"));
  EXPECT_TRUE(b.R(u"H3")->GetFont()->GetBold());
  ExpectReferenceCounts(b.wb, "row");
}

TEST(RangeFormat, CoveredCellsOfAMergeKeepTheirFormat) {
  Book b;
  b.R(u"B2:C3")->Merge();
  b.R(u"B2:C3")->GetInterior()->SetColorIndex(3);
  EXPECT_EQ(b.R(u"B2")->GetInterior()->GetColorIndex(), 3);
  // The covered cells are C2, B3 and C3. They keep XF 0, so the fill is held by the top left cell
  // B2 alone.
  EXPECT_EQ(b.CellXF(1, 2), 0);
  EXPECT_EQ(b.CellXF(2, 1), 0);
  EXPECT_EQ(b.CellXF(2, 2), 0);
  ExpectReferenceCounts(b.wb, "merge");
}

// ---- alignment and the other cell properties ----

TEST(RangeFormat, AlignmentConstants) {
  struct Case {
    int constant;
    int raw;
  };
  const Case horizontal[] = {{xlHAlignGeneral, 0}, {xlHAlignLeft, 1},    {xlHAlignCenter, 2},
                             {xlHAlignRight, 3},   {xlHAlignFill, 4},    {xlHAlignJustify, 5},
                             {xlHAlignCenterAcrossSelection, 6}, {xlHAlignDistributed, 7}};
  const Case vertical[] = {{xlVAlignTop, 0},     {xlVAlignCenter, 1},      {xlVAlignBottom, 2},
                           {xlVAlignJustify, 3}, {xlVAlignDistributed, 4}};
  // Each constant gets a new book, so a setter that did nothing could not pass on the value of the
  // case before. The raw value in the XF is checked as well as the value read back, since two
  // matching mistakes in setter and getter would cancel out.
  for (const Case& c : horizontal) {
    Book b;
    b.R(u"A1")->SetHAlign(c.constant);
    EXPECT_EQ(b.XF().GetHorAlign(b.CellXF(0, 0)), c.raw) << c.constant;
    EXPECT_EQ(b.R(u"A1")->GetHAlign(), c.constant);
  }
  for (const Case& c : vertical) {
    Book b;
    b.R(u"A1")->SetVAlign(c.constant);
    EXPECT_EQ(b.XF().GetVerAlign(b.CellXF(0, 0)), c.raw) << c.constant;
    EXPECT_EQ(b.R(u"A1")->GetVAlign(), c.constant);
  }
  Book b;
  EXPECT_EQ(b.R(u"A1")->GetHAlign(), xlHAlignGeneral);
  EXPECT_EQ(b.R(u"A1")->GetVAlign(), xlVAlignBottom);
  b.R(u"A1")->SetHAlign(99);
  // A horizontal constant is just as unknown to the vertical setter as 99 is to the horizontal
  // one.
  b.R(u"A1")->SetVAlign(xlHAlignLeft);
  // A count of 0 also shows that the two reads above did not create A1.
  EXPECT_EQ(b.Cells().GetCellCount(), 0) << "unknown constants change nothing";
}

TEST(RangeFormat, Orientation) {
  struct Case {
    Variant set;
    int stored;  // -1: unchanged
    const char* read;
  };
  // Angles from 0 to 90 are stored as they are and negative ones as 90 minus the angle: -45
  // becomes 90 + 45 = 135, and -90 becomes 180. 255 is accepted as a value of its own, while 200,
  // -91 and text are refused.
  const Case cases[] = {{Variant(-45), 135, "135"}, {Variant(45), 45, "45"},    {Variant(90), 90, "90"},
                        {Variant(-90), 180, "180"}, {Variant(255), 255, "255"}, {Variant(200), -1, "0"},
                        {Variant(-91), -1, "0"},    {Variant(u"x"), -1, "0"},   {Variant(0), 0, "0"}};
  for (const Case& c : cases) {
    Book b;
    auto a1 = b.R(u"A1");
    a1->SetOrientation(c.set);
    // A refused value must not even create the cell, so there is no XF to look at and the case
    // ends here.
    if (c.stored < 0) {
      EXPECT_EQ(b.Cells().GetCellCount(), 0) << Show(c.set);
      continue;
    }
    EXPECT_EQ(b.XF().GetOrientation(b.CellXF(0, 0)), c.stored) << Show(c.set);
  }
  Book b;
  b.R(u"A1")->SetOrientation(Variant(-45));
  // Reading turns the stored form back: 135 is above 90 and reads as 90 - 135 = -45. 255 is left
  // out of that conversion, as the next pair shows.
  EXPECT_EQ(Show(b.R(u"A1")->GetOrientation()), "-45");
  b.R(u"A1")->SetOrientation(Variant(255));
  EXPECT_EQ(Show(b.R(u"A1")->GetOrientation()), "255");
  b.R(u"A1")->SetOrientation(Variant(30));
  EXPECT_EQ(Show(b.R(u"A1")->GetOrientation()), "30");
}

TEST(RangeFormat, CellProperties) {
  Book b;
  auto r = b.R(u"B2:C3");
  EXPECT_TRUE(r->GetLocked());
  r->SetLocked(false);
  r->SetFormulaHidden(true);
  r->SetShrinkToFit(true);
  r->SetReadingOrder(2);
  // Wrap takes a Variant, and the text "true" counts as the boolean. Text that is no boolean, such
  // as "perhaps" further down, leaves the setting alone.
  r->SetWrapText(Variant(u"true"));
  // The alignment is still general here. Setting an indent also changes it to left, which is
  // checked below although SetHAlign is never called.
  r->SetIndentLevel(3);
  r->SetNumFormat(u"#,##0.00");
  // The far corner of the block is read, so a change that reached only the first cell would be
  // noticed.
  auto c3 = b.R(u"C3");
  EXPECT_FALSE(c3->GetLocked());
  EXPECT_TRUE(c3->GetFormulaHidden());
  EXPECT_TRUE(c3->GetShrinkToFit());
  EXPECT_EQ(c3->GetReadingOrder(), 2);
  EXPECT_EQ(Show(c3->GetWrapText()), "true");
  EXPECT_EQ(c3->GetIndentLevel(), 3);
  EXPECT_EQ(c3->GetHAlign(), xlHAlignLeft) << "indented text is left aligned";
  EXPECT_EQ(c3->GetNumFormat(), u"#,##0.00");
  EXPECT_EQ(c3->XFIndex(), b.CellXF(2, 2));
  // 16 and -1 are both refused rather than brought into range, so the indent stays at 3.
  r->SetIndentLevel(16);
  r->SetIndentLevel(-1);
  r->SetWrapText(Variant(u"perhaps"));
  EXPECT_EQ(c3->GetIndentLevel(), 3);
  EXPECT_EQ(Show(c3->GetWrapText()), "true");
  r->SetWrapText(Variant(false));
  EXPECT_EQ(Show(c3->GetWrapText()), "false");
  ExpectReferenceCounts(b.wb, "properties");
}

// ---- the font ----

TEST(RangeFont, Constants) {
  struct Color {
    int set;
    int raw;  // -1: ignored
    int read;
  };
  // A palette index is stored with 7 added: 1 becomes 8, 3 becomes 10 and 56 becomes 63. xlNone
  // and 0 are both stored as 0 and read back as xlNone, automatic is stored as the constant
  // itself, and 57 and -1 lie outside the palette.
  const Color colors[] = {{3, 10, 3},    {1, 8, 1},      {56, 63, 56},   {xlNone, 0, xlNone},
                          {0, 0, xlNone}, {xlAutomatic, -4105, xlAutomatic}, {57, -1, 0},
                          {-1, -1, 0}};
  for (const Color& c : colors) {
    Book b;
    b.R(u"A1")->GetFont()->SetColorIndex(c.set);
    if (c.raw == -1) {
      EXPECT_EQ(b.Cells().GetCellCount(), 0) << c.set;
      continue;
    }
    EXPECT_EQ(b.XF().GetFontColorIndex(b.CellXF(0, 0)), c.raw) << c.set;
    EXPECT_EQ(b.R(u"A1")->GetFont()->GetColorIndex(), c.read) << c.set;
  }
  struct Underline {
    int set;
    int raw;  // -1: ignored
  };
  // The accounting styles are the plain raw values with 0x20 added: 1 becomes 0x21 and 2 becomes
  // 0x22. The setter expects the constants, so the bare number 1 is ignored although it is the raw
  // value for single.
  const Underline underlines[] = {{xlUnderlineStyleSingle, 1},
                                  {xlUnderlineStyleDouble, 2},
                                  {xlUnderlineStyleSingleAccounting, 0x21},
                                  {xlUnderlineStyleDoubleAccounting, 0x22},
                                  {xlUnderlineStyleNone, 0},
                                  {3, -1},
                                  {1, -1}};
  for (const Underline& u : underlines) {
    Book b;
    b.R(u"A1")->GetFont()->SetUnderLine(u.set);
    if (u.raw == -1) {
      EXPECT_EQ(b.Cells().GetCellCount(), 0) << u.set;
      continue;
    }
    EXPECT_EQ(b.XF().GetFontUnderLine(b.CellXF(0, 0)), u.raw) << u.set;
    EXPECT_EQ(b.R(u"A1")->GetFont()->GetUnderLine(), u.set);
  }
}

TEST(RangeFont, Properties) {
  Book b;
  // The font object is kept and used for every change below. Each setter must therefore work on
  // the cells' current format, or a later one would undo an earlier one.
  auto font = b.R(u"A1:B1")->GetFont();
  EXPECT_EQ(font->GetName(), u"Arial");
  EXPECT_EQ(font->GetSize(), 10);
  EXPECT_EQ(font->GetColorIndex(), xlAutomatic);
  font->SetName(u"Times New Roman");
  font->SetSize(11.5);
  font->SetBold(true);
  font->SetItalic(true);
  font->SetStrikethrough(true);
  font->SetOutLineFont(true);
  font->SetShadow(true);
  font->SetSubScript(true);
  // Subscript and superscript are separate settings here: turning on the second does not clear the
  // first, and both read as true below.
  font->SetSuperScript(true);
  font->SetCharSet(161);
  font->SetFamily(1);
  font->SetColor(RGBColor(0xFF, 0, 0));
  auto b1 = b.R(u"B1")->GetFont();
  EXPECT_EQ(b1->GetName(), u"Times New Roman");
  EXPECT_EQ(b1->GetSize(), 11.5);
  EXPECT_TRUE(b1->GetBold());
  EXPECT_TRUE(b1->GetItalic());
  EXPECT_TRUE(b1->GetStrikethrough());
  EXPECT_TRUE(b1->GetOutLineFont());
  EXPECT_TRUE(b1->GetShadow());
  EXPECT_TRUE(b1->GetSubScript());
  EXPECT_TRUE(b1->GetSuperScript());
  EXPECT_EQ(b1->GetCharSet(), 161);
  EXPECT_EQ(b1->GetFamily(), 1);
  // The font stores a palette index, not the colour. Pure red is entry 3 of the palette, so
  // reading the colour back gives exactly what was set.
  EXPECT_EQ(b1->GetColorIndex(), 3);
  EXPECT_EQ(b1->GetColor(), RGBColor(0xFF, 0, 0));
  // Puts a colour at entry 20 that differs from the next one set by a single step in the last
  // component. No entry matches exactly, so the search for the nearest one is what gets tested.
  b.wb.SetCustomColor(20, RGBColor(0x12, 0x34, 0x56));
  font->SetColor(RGBColor(0x12, 0x34, 0x57));
  EXPECT_EQ(b1->GetColorIndex(), 20) << "the nearest palette colour";
  // After all these changes A1 and B1 still share one XF.
  EXPECT_EQ(b.CellXF(0, 0), b.CellXF(0, 1));
  ExpectReferenceCounts(b.wb, "font");
}

// ---- the fill ----

TEST(RangeInterior, Constants) {
  struct Pattern {
    int set;
    int raw;
    int read;
  };
  // Automatic is stored as solid and reads back as solid. Values that are no pattern, here 0, 19
  // and -4200, are not ignored like unknown colours: they clear the pattern to none.
  const Pattern patterns[] = {
      {xlPatternSolid, 1, xlPatternSolid},          {xlPatternAutomatic, 1, xlPatternSolid},
      {xlPatternGray50, 2, xlPatternGray50},         {xlPatternGray75, 3, xlPatternGray75},
      {xlPatternGray25, 4, xlPatternGray25},         {xlPatternHorizontal, 5, xlPatternHorizontal},
      {xlPatternVertical, 6, xlPatternVertical},     {xlPatternDown, 7, xlPatternDown},
      {xlPatternUp, 8, xlPatternUp},                 {xlPatternChecker, 9, xlPatternChecker},
      {xlPatternGray8, 18, xlPatternGray8},          {xlPatternNone, 0, xlPatternNone},
      {0, 0, xlPatternNone},                         {19, 0, xlPatternNone},
      {-4200, 0, xlPatternNone},
  };
  for (const Pattern& p : patterns) {
    Book b;
    auto fill = b.R(u"A1")->GetInterior();
    // The colour makes the fill solid first, with raw pattern 1. An unknown pattern that was
    // merely ignored would leave that 1, so the expected 0 proves the fill was cleared.
    fill->SetColorIndex(5);
    fill->SetPattern(p.set);
    EXPECT_EQ(b.XF().GetInteriorPattern(b.CellXF(0, 0)), p.raw) << p.set;
    EXPECT_EQ(fill->GetPattern(), p.read) << p.set;
  }
  struct Color {
    int set;
    bool patternColor;
    int raw;  // -1: ignored
    int read;
  };
  // Palette indexes are stored with 7 added, as for fonts: 6 becomes 13. Automatic depends on
  // which colour is set: 65 for the fill colour and 64 for the pattern colour.
  const Color colors[] = {
      {6, false, 13, 6},   {1, false, 8, 1},        {xlAutomatic, false, 65, xlAutomatic},
      {56, true, 63, 56},  {xlAutomatic, true, 64, xlAutomatic}, {57, false, -1, 0},
      {xlNone, false, 0, xlNone},
  };
  for (const Color& c : colors) {
    Book b;
    auto fill = b.R(u"A1")->GetInterior();
    if (c.patternColor)
      fill->SetPatternColorIndex(c.set);
    else
      fill->SetColorIndex(c.set);
    if (c.raw == -1) {
      EXPECT_EQ(b.Cells().GetCellCount(), 0) << c.set;
      continue;
    }
    const int xf = b.CellXF(0, 0);
    EXPECT_EQ(c.patternColor ? b.XF().GetInteriorPatternColorIndex(xf) : b.XF().GetInteriorColorIndex(xf), c.raw)
        << c.set;
    EXPECT_EQ(c.patternColor ? fill->GetPatternColorIndex() : fill->GetColorIndex(), c.read) << c.set;
  }

  // From here one fill object goes through a series of changes, and each check depends on the
  // steps before it.
  Book b;
  auto fill = b.R(u"A1")->GetInterior();
  EXPECT_EQ(fill->GetPattern(), xlPatternNone);
  EXPECT_EQ(fill->GetColorIndex(), xlNone);
  fill->SetColorIndex(6);
  EXPECT_EQ(fill->GetPattern(), xlPatternSolid) << "a colour on an empty fill is a solid fill";
  EXPECT_EQ(fill->GetColorIndex(), 6);
  fill->SetPattern(xlPatternGray25);
  EXPECT_EQ(fill->GetColorIndex(), 6) << "the colour survives the change of pattern";
  fill->SetPatternColor(RGBColor(0, 0, 0xFF));
  EXPECT_EQ(fill->GetPatternColorIndex(), 5);
  EXPECT_EQ(fill->GetPatternColor(), RGBColor(0, 0, 0xFF));
  fill->SetPattern(xlPatternNone);
  EXPECT_EQ(fill->GetPattern(), xlPatternNone);
  // Removing the pattern also makes the colour read as none, so colour 6 is not reported for a
  // fill that no longer shows.
  EXPECT_EQ(fill->GetColorIndex(), xlNone);
}

// ---- borders ----

struct Edge {
  // Read fills these by position, so their order must match its return statement.
  int lineStyle, weight, colorIndex;
};

// Goes through the range's border objects, which may take a side from a neighbouring cell. The raw
// XF getters used in other checks see only the cell's own format.
Edge Read(IXLSRange& r, int index) {
  auto border = r.GetBorders()->GetBorder(index);
  return {border->GetLineStyle(), border->GetWeight(), border->GetColorIndex()};
}

// Uses EXPECT checks, so one call reports all three values if they differ, along with the range
// and the border index.
void ExpectEdge(const std::shared_ptr<IXLSRange>& range, int index, int lineStyle, int weight, int colorIndex) {
  const Edge e = Read(*range, index);
  EXPECT_EQ(e.lineStyle, lineStyle) << Name(*range) << " border " << index;
  EXPECT_EQ(e.weight, weight) << Name(*range) << " border " << index;
  EXPECT_EQ(e.colorIndex, colorIndex) << Name(*range) << " border " << index;
}

TEST(RangeBorders, NothingSetReadsNone) {
  Book b;
  // Without a line the weight still reads as thin, so a weight alone does not tell whether a
  // border exists. The colour is xlNone for the outer sides but 0 for the indexes in the next
  // loop.
  for (int index : {xlEdgeLeft, xlEdgeTop, xlEdgeBottom, xlEdgeRight, xlEdgeAround})
    ExpectEdge(b.R(u"A1"), index, xlNone, xlThin, xlNone);
  for (int index : {xlInsideVertical, xlInsideHorizontal, xlInsideBoth, 4, 15})
    ExpectEdge(b.R(u"A1"), index, xlNone, xlThin, 0);
  ExpectEdge(b.R(u"A1"), xlDiagonalDown, xlNone, xlThin, xlNone);
}

TEST(RangeBorders, EachBorderIndex) {
  // One border set on B2:D4 at a time; what every index reads afterwards.
  struct Case {
    int set;
    std::vector<int> lit;  // indexes that read the line
    std::vector<const char16_t*> cellsWithBorders;
    int cells;  // created
  };
  // B2:D4 has 9 cells. A single edge touches 3 of them and the outline touches 8, all but the
  // centre C3. The inner lines and diagonals involve all 9. Reading the outline follows the top
  // edge, and reading both inner lines follows the vertical one, which is why setting only the top
  // or only the vertical lights two indexes.
  const Case cases[] = {
      {xlEdgeLeft, {xlEdgeLeft}, {u"B2", u"B3", u"B4"}, 3},
      {xlEdgeTop, {xlEdgeTop, xlEdgeAround}, {u"B2", u"C2", u"D2"}, 3},
      {xlEdgeBottom, {xlEdgeBottom}, {u"B4", u"C4", u"D4"}, 3},
      {xlEdgeRight, {xlEdgeRight}, {u"D2", u"D3", u"D4"}, 3},
      {xlInsideVertical, {xlInsideVertical, xlInsideBoth}, {u"B2", u"C3", u"D4"}, 9},
      {xlInsideHorizontal, {xlInsideHorizontal}, {u"B2", u"C3", u"D4"}, 9},
      {xlEdgeAround, {xlEdgeLeft, xlEdgeTop, xlEdgeBottom, xlEdgeRight, xlEdgeAround}, {u"B2", u"D4"}, 8},
      {xlInsideBoth, {xlInsideVertical, xlInsideHorizontal, xlInsideBoth}, {u"C3"}, 9},
      {xlDiagonalDown, {xlDiagonalDown}, {u"C3"}, 9},
      {xlDiagonalUp, {xlDiagonalUp}, {u"C3"}, 9},
  };
  const int all[] = {xlDiagonalDown, xlDiagonalUp, xlEdgeLeft, xlEdgeTop, xlEdgeBottom,
                     xlEdgeRight, xlInsideVertical, xlInsideHorizontal, xlEdgeAround, xlInsideBoth};
  for (const Case& c : cases) {
    Book b;
    auto r = b.R(u"B2:D4");
    auto border = r->GetBorders()->GetBorder(c.set);
    // The line comes first and the colour second. The weight is never set, and a dashed line is
    // expected to read as thin.
    border->SetLineStyle(xlDash);
    border->SetColorIndex(10);
    for (int index : all) {
      const bool lit = std::find(c.lit.begin(), c.lit.end(), index) != c.lit.end();
      if (lit)
        ExpectEdge(r, index, xlDash, xlThin, 10);
      else
        EXPECT_EQ(Read(*r, index).lineStyle, xlNone) << "set " << c.set << ", read " << index;
    }
    for (const char16_t* cell : c.cellsWithBorders)
      EXPECT_TRUE(b.XF().GetBordersDefined(b.R(cell)->XFIndex())) << c.set << " " << platform::ToUtf8(cell);
    // Counted after all the reads above, so this also shows that reading a border creates no cell.
    EXPECT_EQ(b.Cells().GetCellCount(), c.cells) << c.set;
    ExpectReferenceCounts(b.wb, "borders");
  }
}

TEST(RangeBorders, AnEdgeIsHeldByOneCell) {
  Book b;
  b.R(u"A2")->GetBorders()->GetBorder(xlEdgeRight)->SetLineStyle(xlDouble);
  ExpectEdge(b.R(u"B2"), xlEdgeLeft, xlDouble, xlThick, xlAutomatic);  // read from the neighbour
  // Both cells could describe the line between A2 and B2. The last one set takes it over and the
  // facing side is cleared, otherwise the old double line would conflict with the new one.
  b.R(u"B2:B3")->GetBorders()->GetBorder(xlEdgeLeft)->SetLineStyle(xlContinuous);
  EXPECT_EQ(b.XF().GetBorderLineStyle(b.CellXF(1, 0), 2), xlNone) << "A2 lost its right border";
  ExpectEdge(b.R(u"B2"), xlEdgeLeft, xlContinuous, xlThin, xlAutomatic);
  // A2 no longer stores this side, so the value now comes from B2, the reverse of the first read.
  ExpectEdge(b.R(u"A2"), xlEdgeRight, xlContinuous, xlThin, xlAutomatic);

  // All four sides of one cell; the facing sides of existing neighbours go.
  Book c;
  c.R(u"B3")->GetBorders()->GetBorder(xlEdgeRight)->SetLineStyle(xlContinuous);
  c.R(u"D3")->GetBorders()->GetBorder(xlEdgeLeft)->SetLineStyle(xlContinuous);
  c.R(u"C2")->GetBorders()->GetBorder(xlEdgeBottom)->SetLineStyle(xlContinuous);
  c.R(u"C4")->GetBorders()->GetBorder(xlEdgeTop)->SetLineStyle(xlContinuous);
  c.R(u"D4")->GetBorders()->SetLineStyle(xlContinuous);  // not a neighbour
  // B3, D3, C2, C4 and D4 exist at this point. Only C3 is added next, because neighbours are
  // changed where they exist and never created.
  const int64_t cells = c.Cells().GetCellCount();
  auto c3 = c.R(u"C3");
  c3->GetBorders()->SetLineStyle(xlDot);
  EXPECT_EQ(c.Cells().GetCellCount(), cells + 1);
  // The side numbers are 1 for left, 2 for right, 4 for top and 8 for bottom. The checks below use
  // them to ask each neighbour for the side that faces C3.
  for (int side : {1, 2, 4, 8}) EXPECT_EQ(c.XF().GetBorderLineStyle(c3->XFIndex(), static_cast<uint8_t>(side)), xlDot);
  EXPECT_EQ(c.XF().GetBorderLineStyle(c.CellXF(2, 1), 2), xlNone);
  EXPECT_EQ(c.XF().GetBorderLineStyle(c.CellXF(2, 3), 1), xlNone);
  EXPECT_EQ(c.XF().GetBorderLineStyle(c.CellXF(1, 2), 8), xlNone);
  EXPECT_EQ(c.XF().GetBorderLineStyle(c.CellXF(3, 2), 4), xlNone);
  // D4 touches C3 only at a corner, so its left side keeps its line.
  EXPECT_EQ(c.XF().GetBorderLineStyle(c.CellXF(3, 3), 1), xlContinuous);
  EXPECT_EQ(c3->GetBorders()->GetLineStyle(), xlDot);
  EXPECT_EQ(c3->GetBorders()->GetColorIndex(), xlAutomatic);
  ExpectReferenceCounts(c.wb, "four sides");
}

TEST(RangeBorders, WeightsAndColours) {
  Book b;
  auto borders = b.R(u"B2:C3")->GetBorders();
  // No line exists yet. Setting a weight alone must create one, and it becomes continuous.
  borders->SetWeight(xlMedium);
  EXPECT_EQ(borders->GetWeight(), xlMedium);
  EXPECT_EQ(borders->GetLineStyle(), xlContinuous);
  borders->SetColor(RGBColor(0, 0x80, 0));
  EXPECT_EQ(borders->GetColorIndex(), 10);
  EXPECT_EQ(borders->GetColor(), RGBColor(0, 0x80, 0));
  borders->SetColorIndex(57);
  EXPECT_EQ(borders->GetColorIndex(), 10) << "not a palette colour: ignored";
  auto bottom = borders->GetBorder(xlEdgeBottom);
  // Line style and weight are set apart but must be kept together: a new style keeps the medium
  // weight here, and a new weight keeps the dash-dot style below.
  bottom->SetLineStyle(xlDashDot);
  EXPECT_EQ(bottom->GetLineStyle(), xlDashDot);
  EXPECT_EQ(bottom->GetWeight(), xlMedium) << "the weight stays with the new line style";
  bottom->SetWeight(xlThin);
  EXPECT_EQ(bottom->GetLineStyle(), xlDashDot);
  EXPECT_EQ(bottom->GetWeight(), xlThin);
  bottom->SetColorIndex(0);
  EXPECT_EQ(bottom->GetLineStyle(), xlNone) << "colour 0 removes the line";
  auto diagonal = borders->GetBorder(xlDiagonalUp);
  diagonal->SetLineStyle(xlSlantDashDot);
  EXPECT_EQ(diagonal->GetLineStyle(), xlSlantDashDot);
  // The two diagonals are separate settings, so drawing one leaves the other empty.
  EXPECT_EQ(borders->GetBorder(xlDiagonalDown)->GetLineStyle(), xlNone);
  ExpectReferenceCounts(b.wb, "weights");
}

TEST(RangeBorders, WholeLinesCreateEveryCell) {
  Book b;
  b.R(u"A5")->SetValue(Variant(1));
  // This side faces B5. The column border set below must clear it although A5 lies outside the
  // columns.
  b.R(u"A5")->GetBorders()->GetBorder(xlEdgeRight)->SetLineStyle(xlContinuous);
  b.R(u"B7")->SetValue(Variant(2));
  b.R(u"D20")->SetValue(Variant(3));
  b.R(u"A30")->GetEntireRow()->SetNumFormat(u"0.00");  // a formatted row crossing the columns
  auto columns = b.R(u"B1:C1")->GetEntireColumn();
  columns->GetBorders()->SetLineStyle(xlContinuous);
  columns->GetBorders()->GetBorder(xlInsideVertical)->SetColorIndex(3);
  // Whole columns still have inner horizontal lines, one between each pair of rows. That is why a
  // border, unlike a number format, cannot be held by the column format alone.
  columns->GetBorders()->GetBorder(xlInsideHorizontal)->SetWeight(xlMedium);
  // Both columns hold a cell in every row; A5 and D20 stay as they were.
  EXPECT_EQ(b.Cells().GetCellCount(), 2 * (xlsMaxRow + 1) + 2);
  EXPECT_EQ(b.XF().GetBorderLineStyle(b.CellXF(4, 0), 2), xlNone) << "A5's facing side went";
  // Column index 2 is C. Its format stays without borders because the cells hold them.
  EXPECT_FALSE(b.XF().GetBordersDefined(TXLSWorksheet::Of(*b.sheet).ColumnInfo().GetXF(2))) << "column format";
  // The left side of C100 is the inner line between columns B and C, which was coloured
  // separately.
  EXPECT_EQ(b.R(u"C100")->GetBorders()->GetBorder(xlEdgeLeft)->GetColorIndex(), 3);
  EXPECT_EQ(b.R(u"B65536")->GetBorders()->GetBorder(xlEdgeBottom)->GetLineStyle(), xlContinuous);
  // The row's cell in the column keeps the row's number format under its border.
  EXPECT_EQ(b.R(u"B30")->GetNumFormat(), u"0.00");
  EXPECT_EQ(b.R(u"B30")->GetBorders()->GetBorder(xlEdgeLeft)->GetLineStyle(), xlContinuous);
  // Filling the column with cells must not replace those already there, so B7 keeps its value.
  EXPECT_EQ(b.R(u"B7")->GetValue(), Variant(2.0));

  auto rows = b.R(u"A10:A11")->GetEntireRow();
  rows->GetBorders()->SetLineStyle(xlContinuous);
  rows->GetBorders()->GetBorder(xlInsideVertical)->SetLineStyle(xlDot);
  rows->GetBorders()->GetBorder(xlInsideHorizontal)->SetLineStyle(xlDouble);
  // Every cell of both rows, less the four the columns made already.
  EXPECT_EQ(b.Cells().GetCellCount(), 2 * (xlsMaxRow + 1) + 2 + 2 * (xlsMaxCol + 1) - 4);
  // A row without settings may have no record at all, so the pointer is tested before the flag is
  // read.
  const TXLSRowInfo* row10 = TXLSWorksheet::Of(*b.sheet).RowInfo().GetRowInfo(9);
  EXPECT_TRUE(!row10 || !row10->FXFIndexSet) << "no row format";
  // The bottom of E10 is the inner line between the two rows, so the double style set last
  // replaces the continuous one.
  EXPECT_EQ(b.R(u"E10")->GetBorders()->GetBorder(xlEdgeBottom)->GetLineStyle(), xlDouble);
  EXPECT_EQ(b.R(u"Z11")->GetBorders()->GetBorder(xlEdgeRight)->GetLineStyle(), xlDot);
  ExpectReferenceCounts(b.wb, "whole lines");
}

TEST(RangeFormat, ReferenceCountsThroughAMixOfChanges) {
  Book b;
  // The ranges below overlap on purpose. Each change splits or joins groups of cells that share an
  // XF, and a count missed at any step would still show at the end.
  b.R(u"A1:D8")->SetValue(Variant(1));
  // Merging comes before the formats, so the later changes have to deal with covered cells as
  // well.
  b.R(u"B2:C3")->Merge();
  b.R(u"A1:D4")->GetFont()->SetBold(true);
  b.R(u"A3:D8")->GetInterior()->SetColorIndex(4);
  b.R(u"C1")->GetEntireColumn()->SetNumFormat(u"0%");
  b.R(u"A6")->GetEntireRow()->SetHAlign(xlHAlignRight);
  b.R(u"A1:D8")->GetBorders()->SetLineStyle(xlContinuous);
  b.R(u"B2:D7")->GetBorders()->GetBorder(xlEdgeAround)->SetWeight(xlThick);
  // Clearing bold again moves cells to other XFs, so counts must go down as well as up.
  b.R(u"A1:D8")->GetFont()->SetBold(false);
  b.R(u"B1:B8")->SetValue(Variant(u"a\nb"));
  ExpectReferenceCounts(b.wb, "mix");
  // A second sheet shares the format list.
  auto second = b.wb.GetWorksheets().Add();
  second->GetRange(u"A1:B2")->GetFont()->SetItalic(true);
  // The counts now have to include the cells of both sheets. Counting one sheet alone would fall
  // short.
  ExpectReferenceCounts(b.wb, "two sheets");
}

}  // namespace
}  // namespace tessel
