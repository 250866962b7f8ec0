// Formats through a range: properties read from the first cell, changes
// applied to the cells, whole columns or whole rows the range covers, and
// the format objects with their automation constants.
#include "workbook/qxRangeFormat.h"

#include <algorithm>
#include <string>

#include "tessel/Limits.h"
#include "tessel/Variant.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxUnits.h"

namespace tessel {
namespace {

// Each bit stands for one side of a cell or one diagonal, so a single mask can change several
// sides in one pass over the cells. Reads go through EdgeOf, which turns a border index into two
// cells with one bit each, and then ask the format list. Writes go through SetBorderProperty or
// SetBordersProperty, which split the range into rectangles with a mask for SetRectBorders. The
// font, interior and border objects at the end keep no formats themselves: they translate
// constants and pass the work to their range.
constexpr uint8_t kLeft = 1, kRight = 2, kTop = 4, kBottom = 8, kDiagDown = 0x10, kDiagUp = 0x20;

// Accepts the palette indexes 1 to 56, the two special constants, and 0. The border colour setters
// drop any other value before a cell is touched.
bool ValidBorderColor(int v) noexcept { return v == 0 || v == xlNone || v == xlAutomatic || (v >= 1 && v <= 56); }

}  // namespace

// ---- alignment constants ----

int HAlignFromRaw(uint8_t Raw) noexcept {
  // The position in the table is the raw value, so the order must stay as it is: raw 2 gives
  // xlHAlignCenter. RawFromHAlign searches the same table, which keeps both directions in step.
  static constexpr int kMap[8] = {xlHAlignGeneral, xlHAlignLeft,    xlHAlignCenter,
                                  xlHAlignRight,   xlHAlignFill,    xlHAlignJustify,
                                  xlHAlignCenterAcrossSelection, xlHAlignDistributed};
  return Raw < 8 ? kMap[Raw] : 0;
}

// Inverse of HAlignFromRaw by trying the eight raw values in turn. On false Raw is left unwritten,
// so a caller may use it only after a true result.
bool RawFromHAlign(int Value, uint8_t& Raw) noexcept {
  for (uint8_t r = 0; r < 8; ++r)
    if (HAlignFromRaw(r) == Value) {
      Raw = r;
      return true;
    }
  return false;
}

int VAlignFromRaw(uint8_t Raw) noexcept {
  // Indexed by the raw value like the horizontal table, but with five entries; raw 5 and above
  // give 0.
  static constexpr int kMap[5] = {xlVAlignTop, xlVAlignCenter, xlVAlignBottom, xlVAlignJustify, xlVAlignDistributed};
  return Raw < 5 ? kMap[Raw] : 0;
}

bool RawFromVAlign(int Value, uint8_t& Raw) noexcept {
  for (uint8_t r = 0; r < 5; ++r)
    if (VAlignFromRaw(r) == Value) {
      Raw = r;
      return true;
    }
  return false;
}

// ---- range: properties of the first cell ----

std::u16string TXLSRange::GetNumFormat() const {
  // A range that is no longer alive answers with a neutral default before the format list is
  // asked. The getters below keep this order: liveness first, then the index of the format, then
  // the list.
  if (!IsAlive()) return std::u16string();
  const int xf = XFIndex();
  return XFList().GetNumFormat(xf);
}
bool TXLSRange::GetLocked() const {
  if (!IsAlive()) return false;
  const int xf = XFIndex();
  return XFList().GetLocked(xf);
}
bool TXLSRange::GetFormulaHidden() const {
  if (!IsAlive()) return false;
  const int xf = XFIndex();
  return XFList().GetHidden(xf);
}
bool TXLSRange::GetShrinkToFit() const {
  if (!IsAlive()) return false;
  const int xf = XFIndex();
  return XFList().GetShrinkToFit(xf);
}
uint8_t TXLSRange::GetReadingOrder() const {
  if (!IsAlive()) return 0;
  const int xf = XFIndex();
  return static_cast<uint8_t>(XFList().GetReadingOrder(xf));
}
int TXLSRange::GetHAlign() const {
  if (!IsAlive()) return 0;
  const int xf = XFIndex();
  // The list holds the raw code, while callers of the range see the automation constant. A raw
  // code outside the table comes back as 0, the same answer as for a range that is not alive.
  return HAlignFromRaw(XFList().GetHorAlign(xf));
}
int TXLSRange::GetVAlign() const {
  if (!IsAlive()) return 0;
  const int xf = XFIndex();
  return VAlignFromRaw(XFList().GetVerAlign(xf));
}
Variant TXLSRange::GetWrapText() const {
  if (!IsAlive()) return Variant(false);
  const int xf = XFIndex();
  return Variant(XFList().GetWrap(xf));
}
Variant TXLSRange::GetOrientation() const {
  if (!IsAlive()) return Variant(0);
  const int r = XFList().GetOrientation(XFIndex());
  // 91..180 are the downward rotations -1..-90; 255 is stacked text.
  return Variant(r == 255 ? 255 : (r > 90 ? 90 - r : r));
}
int TXLSRange::GetIndentLevel() const {
  if (!IsAlive()) return 0;
  const int xf = XFIndex();
  return XFList().GetIndentLevel(xf);
}

bool TXLSRange::GetFontBold() const {
  if (!IsAlive()) return false;
  const int xf = XFIndex();
  return XFList().GetFontBold(xf);
}
bool TXLSRange::GetFontItalic() const {
  if (!IsAlive()) return false;
  const int xf = XFIndex();
  return XFList().GetFontItalic(xf);
}
bool TXLSRange::GetFontStrikethrough() const {
  if (!IsAlive()) return false;
  const int xf = XFIndex();
  return XFList().GetFontStrikethrough(xf);
}
bool TXLSRange::GetFontOutLineFont() const {
  if (!IsAlive()) return false;
  const int xf = XFIndex();
  return XFList().GetFontOutLineFont(xf);
}
bool TXLSRange::GetFontShadow() const {
  if (!IsAlive()) return false;
  const int xf = XFIndex();
  return XFList().GetFontShadow(xf);
}
bool TXLSRange::GetFontSubScript() const {
  if (!IsAlive()) return false;
  const int xf = XFIndex();
  return XFList().GetFontSubScript(xf);
}
bool TXLSRange::GetFontSuperScript() const {
  if (!IsAlive()) return false;
  const int xf = XFIndex();
  return XFList().GetFontSuperScript(xf);
}
uint8_t TXLSRange::GetFontCharSet() const {
  if (!IsAlive()) return 0;
  const int xf = XFIndex();
  return XFList().GetFontCharSet(xf);
}
uint8_t TXLSRange::GetFontFamily() const {
  if (!IsAlive()) return 0;
  const int xf = XFIndex();
  return XFList().GetFontFamily(xf);
}
uint8_t TXLSRange::GetFontUnderLine() const {
  if (!IsAlive()) return 0;
  const int xf = XFIndex();
  return XFList().GetFontUnderLine(xf);
}
int32_t TXLSRange::GetFontColorIndex() const {
  if (!IsAlive()) return 0;
  const int xf = XFIndex();
  return XFList().GetFontColorIndex(xf);
}
float TXLSRange::GetFontSize() const {
  if (!IsAlive()) return 0.0f;
  const int xf = XFIndex();
  return XFList().GetFontSize(xf);
}
std::u16string TXLSRange::GetFontName() const {
  if (!IsAlive()) return std::u16string();
  const int xf = XFIndex();
  return XFList().GetFontName(xf);
}
uint8_t TXLSRange::GetInteriorColor() const {
  if (!IsAlive()) return 0;
  const int xf = XFIndex();
  return XFList().GetInteriorColorIndex(xf);
}
uint8_t TXLSRange::GetInteriorPattern() const {
  if (!IsAlive()) return 0;
  const int xf = XFIndex();
  return XFList().GetInteriorPattern(xf);
}
uint8_t TXLSRange::GetInteriorPatternColor() const {
  if (!IsAlive()) return 0;
  const int xf = XFIndex();
  return XFList().GetInteriorPatternColorIndex(xf);
}

// ---- range: setters through SetXFProperty ----

namespace {

// A format change through one setter of the format list with its value.
template <class Setter, class V>
void ApplySetter(TXLSRange& range, Setter setter, const V& value) {
  // This is the liveness check for the setters that go through here, so they need none of their
  // own; it must come before XFList is called.
  if (!range.IsAlive()) return;
  TqxFormatList& list = range.XFList();
  // The callback gets a format index and returns the index to use in its place. It holds the list,
  // the setter and the value by reference, so it is valid only while this call runs and must not
  // be kept.
  range.SetXFProperty([&](int32_t x, bool replace) { return (list.*setter)(x, value, replace); });
}

}  // namespace

void TXLSRange::SetNumFormat(std::u16string_view Format) { ApplySetter(*this, &TqxFormatList::SetNumFormat, Format); }
void TXLSRange::SetLocked(bool Value) { ApplySetter(*this, &TqxFormatList::SetLocked, Value); }
void TXLSRange::SetFormulaHidden(bool Value) { ApplySetter(*this, &TqxFormatList::SetHidden, Value); }
void TXLSRange::SetShrinkToFit(bool Value) { ApplySetter(*this, &TqxFormatList::SetShrinkToFit, Value); }
void TXLSRange::SetReadingOrder(uint8_t Value) { ApplySetter(*this, &TqxFormatList::SetReadingOrder, int32_t(Value)); }

void TXLSRange::SetHAlign(int Value) {
  uint8_t raw;
  // An unknown constant leaves the range unchanged. The variable raw has no value in that case, so
  // the setter must stay behind this test.
  if (RawFromHAlign(Value, raw)) ApplySetter(*this, &TqxFormatList::SetHorAlign, int32_t(raw));
}

void TXLSRange::SetVAlign(int Value) {
  uint8_t raw;
  if (RawFromVAlign(Value, raw)) ApplySetter(*this, &TqxFormatList::SetVerAlign, int32_t(raw));
}

void TXLSRange::SetWrapText(const Variant& Value) {
  bool ok = false;
  const bool wrap = Value.ToBoolean(&ok);
  // A variant that does not convert to a boolean is ignored; it is not taken as false, which would
  // switch wrapping off.
  if (ok) ApplySetter(*this, &TqxFormatList::SetWrap, wrap);
}

void TXLSRange::SetOrientation(const Variant& Value) {
  bool ok = false;
  int v = Value.ToInteger(&ok);
  if (!ok) return;
  // -45 is stored as 90 + 45 = 135, which GetOrientation turns back into -45. Angles from 0 to 90
  // are stored as they are.
  if (v < 0) v = 90 - v;  // downward rotations are stored as 91..180
  // The test applies to the stored form, after the conversion above. Results from 181 to 254 are
  // dropped, and 255 is let through as the mark for stacked text.
  if (v <= 180 || v == 255) ApplySetter(*this, &TqxFormatList::SetOrientation, int32_t(v));
}

void TXLSRange::SetIndentLevel(int Value) {
  // Levels outside 0 to 15 are ignored, not clamped: setting 20 keeps the old indent and does not
  // give 15.
  if (Value >= 0 && Value <= 15) ApplySetter(*this, &TqxFormatList::SetIndentLevel, int32_t(Value));
}

void TXLSRange::SetFontBold(bool Value) { ApplySetter(*this, &TqxFormatList::SetFontBold, Value); }
void TXLSRange::SetFontItalic(bool Value) { ApplySetter(*this, &TqxFormatList::SetFontItalic, Value); }
void TXLSRange::SetFontStrikethrough(bool Value) { ApplySetter(*this, &TqxFormatList::SetFontStrikethrough, Value); }
void TXLSRange::SetFontOutLineFont(bool Value) { ApplySetter(*this, &TqxFormatList::SetFontOutLineFont, Value); }
void TXLSRange::SetFontShadow(bool Value) { ApplySetter(*this, &TqxFormatList::SetFontShadow, Value); }
void TXLSRange::SetFontSubScript(bool Value) { ApplySetter(*this, &TqxFormatList::SetFontSubScript, Value); }
void TXLSRange::SetFontSuperScript(bool Value) { ApplySetter(*this, &TqxFormatList::SetFontSuperScript, Value); }
void TXLSRange::SetFontCharset(uint8_t Value) { ApplySetter(*this, &TqxFormatList::SetFontCharSet, int32_t(Value)); }
void TXLSRange::SetFontFamily(uint8_t Value) { ApplySetter(*this, &TqxFormatList::SetFontFamily, int32_t(Value)); }
void TXLSRange::SetFontUnderLine(uint8_t Value) { ApplySetter(*this, &TqxFormatList::SetFontUnderLine, int32_t(Value)); }
void TXLSRange::SetFontColorIndex(int32_t Value) { ApplySetter(*this, &TqxFormatList::SetFontColorIndex, int64_t(Value)); }
void TXLSRange::SetFontSize(float Value) { ApplySetter(*this, &TqxFormatList::SetFontSize, double(Value)); }
void TXLSRange::SetFontName(std::u16string_view Value) { ApplySetter(*this, &TqxFormatList::SetFontName, Value); }

void TXLSRange::SetInteriorColor(uint16_t Value) { ApplySetter(*this, &TqxFormatList::SetInteriorColorIndex, int32_t(Value)); }
void TXLSRange::SetInteriorPattern(uint16_t Value) { ApplySetter(*this, &TqxFormatList::SetInteriorPattern, int32_t(Value)); }
void TXLSRange::SetInteriorPatternColor(uint16_t Value) {
  ApplySetter(*this, &TqxFormatList::SetInteriorPatternColorIndex, int32_t(Value));
}

// ---- range: borders ----

int TXLSRange::BorderXF(int Row, int Col) const {
  // Border reads ask for the neighbour beyond an edge, which may lie off the sheet: the left edge
  // of column 0 asks for column -1. The result -1 tells the caller to skip that cell.
  if (Row < 0 || Row > xlsMaxRow || Col < 0 || Col > xlsMaxCol) return -1;
  bool replace;
  const int xf = GetXFIndex(Row, Col, replace);
  // A format without borders of its own also gives -1, so callers treat it just like a cell off
  // the sheet.
  return XFList().GetBordersDefined(xf) ? xf : -1;
}

namespace {

// An edge is held by one of two neighbouring cells: the left or upper one
// on its right or bottom side, the other on its left or top side.
struct TEdge {
  int row1, col1;
  uint8_t side1;
  int row2, col2;
  uint8_t side2;
};

// What a border index reads: -1 none, 0 an edge (filled in), 1 diagonal down, 2 diagonal up.
int EdgeOf(int index, int r1, int c1, int r2, int c2, TEdge& e) {
  // A read can return one value only, so the two combined indexes are answered by one of their
  // lines: the top edge, or the first inside vertical line. SetBorderProperty applies them to all
  // the lines they stand for.
  if (index == xlEdgeAround) index = xlEdgeTop;
  if (index == xlInsideBoth) index = xlInsideVertical;
  // Edges are sampled at one place, the first row or column of the range. For rows 1 to 2 and
  // columns 1 to 2, xlEdgeRight gives the right side of cell (1, 2) and the left side of cell (1,
  // 3). The cells may lie off the sheet, which BorderXF sorts out. The structure e is filled in
  // only when the result is 0, so callers must look at the result before they use it.
  switch (index) {
    case xlDiagonalDown: return 1;
    case xlDiagonalUp: return 2;
    case xlEdgeLeft: e = {r1, c1 - 1, kRight, r1, c1, kLeft}; return 0;
    case xlEdgeRight: e = {r1, c2, kRight, r1, c2 + 1, kLeft}; return 0;
    case xlEdgeTop: e = {r1 - 1, c1, kBottom, r1, c1, kTop}; return 0;
    case xlEdgeBottom: e = {r2, c1, kBottom, r2 + 1, c1, kTop}; return 0;
    case xlInsideVertical:
      // A range one column wide has no inside vertical line; without this test the read would
      // report its right edge instead.
      if (c2 == c1) return -1;
      e = {r1, c1, kRight, r1, c1 + 1, kLeft};
      return 0;
    case xlInsideHorizontal:
      if (r2 == r1) return -1;
      e = {r1, c1, kBottom, r1 + 1, c1, kTop};
      return 0;
    default: return -1;
  }
}

}  // namespace

int TXLSRange::GetBorderColorIndex(int BorderIndex) const {
  if (!IsAlive()) return 0;
  TEdge e;
  const int kind = EdgeOf(BorderIndex, FFirstRow, FFirstCol, FLastRow, FLastCol, e);
  TqxFormatList& list = XFList();
  if (kind < 0) return 0;
  if (kind > 0) return list.GetBorderColorIndex(XFIndex(), kind == 1 ? kDiagDown : kDiagUp);
  const int a = BorderXF(e.row1, e.col1), b = BorderXF(e.row2, e.col2);
  // The left or upper cell is asked first and wins if it has a line there. A colour counts only
  // together with a line, so a side that has a colour but no line style does not hide the other
  // cell's border.
  if (a >= 0 && list.GetBorderLineStyle(a, e.side1) != xlNone) return list.GetBorderColorIndex(a, e.side1);
  if (b >= 0 && list.GetBorderLineStyle(b, e.side2) != xlNone) return list.GetBorderColorIndex(b, e.side2);
  return xlNone;
}

int TXLSRange::GetBorderLineStyle(int BorderIndex) const {
  if (!IsAlive()) return xlNone;
  TEdge e;
  const int kind = EdgeOf(BorderIndex, FFirstRow, FFirstCol, FLastRow, FLastCol, e);
  TqxFormatList& list = XFList();
  if (kind < 0) return xlNone;
  if (kind > 0) return list.GetBorderLineStyle(XFIndex(), kind == 1 ? kDiagDown : kDiagUp);
  const int a = BorderXF(e.row1, e.col1), b = BorderXF(e.row2, e.col2);
  if (a >= 0) {
    const int s = list.GetBorderLineStyle(a, e.side1);
    if (s != xlNone) return s;
  }
  // Reached when the first cell is off the sheet, has no borders or has no line on this side, so
  // the second cell's answer is final, even if it is xlNone.
  if (b >= 0) return list.GetBorderLineStyle(b, e.side2);
  return xlNone;
}

int TXLSRange::GetBorderWeight(int BorderIndex) const {
  if (!IsAlive()) return xlThin;
  TEdge e;
  const int kind = EdgeOf(BorderIndex, FFirstRow, FFirstCol, FLastRow, FLastCol, e);
  TqxFormatList& list = XFList();
  if (kind < 0) return xlThin;
  if (kind > 0) return list.GetBorderWeight(XFIndex(), kind == 1 ? kDiagDown : kDiagUp);
  const int a = BorderXF(e.row1, e.col1), b = BorderXF(e.row2, e.col2);
  if (a >= 0) {
    const int w = list.GetBorderWeight(a, e.side1);
    // xlThin is also the answer when nothing is set, so a thin first side does not settle the
    // matter and the second cell is asked. If that has nothing else to report, the result is still
    // xlThin.
    if (w != xlThin) return w;
  }
  if (b >= 0) return list.GetBorderWeight(b, e.side2);
  return xlThin;
}

void TXLSRange::SetRectBorders(int Row1, int Col1, int Row2, int Col2, uint8_t Mask, bool Clear,
                               const TBorderProc& Proc) {
  // Clipping lets callers pass a neighbour strip that lies outside the sheet. For a range that
  // ends in the last row, the strip below starts at xlsMaxRow + 1 while Row2 is cut back to
  // xlsMaxRow, so the rectangle is empty and the call returns.
  Row1 = std::max(Row1, 0);
  Col1 = std::max(Col1, 0);
  Row2 = std::min(Row2, xlsMaxRow);
  Col2 = std::min(Col2, xlsMaxCol);
  if (Row1 > Row2 || Col1 > Col2) return;
  // Borders go onto every cell of the rectangle, whole rows and columns
  // included: a row or column format would not show on the cells that have
  // a format of their own, nor reach the neighbours' facing sides.
  if (!Clear) {
    // Mask travels through to Proc, so the caller's one lambda serves whichever sides this
    // rectangle needs.
    XLSApplyCellFormat(*FWorkSheet, Row1, Col1, Row2, Col2, true,
                   [&](int32_t x, bool replace) { return Proc(x, Mask, replace); });
    return;
  }
  // Removing the facing side of a neighbour: only what exists, and only
  // formats that carry borders of their own.
  TqxFormatList& list = XFList();
  // Proc is not used on this path: whether colour, weight or line style is being set, the
  // neighbour's facing side loses its line. If it stayed, a read of a left or top edge would find
  // it first, since the getters ask the left or upper cell before the range's own.
  XLSApplyCellFormat(*FWorkSheet, Row1, Col1, Row2, Col2, false, [&](int32_t x, bool replace) {
    if (!list.GetBordersDefined(x)) {
      // The format stays the same, but without replace the returned index counts as one more use
      // of it, so its reference count has to go up here. With replace the existing use simply
      // carries on.
      if (!replace) list.IncReferredCount(x);
      return x;
    }
    return list.SetBorderLineStyle(x, Mask, xlNone, replace);
  });
}

void TXLSRange::SetBorderProperty(int BorderIndex, const TBorderProc& Proc) {
  const int r1 = FFirstRow, r2 = FLastRow, c1 = FFirstCol, c2 = FLastCol;
  // The type matters only for the inside lines, where 1 stands for whole columns and 2 for whole
  // rows.
  const int type = GetRangeType();
  switch (BorderIndex) {
    case xlDiagonalDown: SetRectBorders(r1, c1, r2, c2, kDiagDown, false, Proc); break;
    case xlDiagonalUp: SetRectBorders(r1, c1, r2, c2, kDiagUp, false, Proc); break;
    case xlEdgeLeft:
      // An edge takes two steps: the line goes onto the range's own outer cells, then the side
      // facing it is removed from the cells next to them. The line is then held by one cell only,
      // and a read cannot meet two different answers.
      SetRectBorders(r1, c1, r2, c1, kLeft, false, Proc);
      if (c1 > 0) SetRectBorders(r1, c1 - 1, r2, c1 - 1, kRight, true, Proc);
      break;
    case xlEdgeTop:
      SetRectBorders(r1, c1, r1, c2, kTop, false, Proc);
      if (r1 > 0) SetRectBorders(r1 - 1, c1, r1 - 1, c2, kBottom, true, Proc);
      break;
    case xlEdgeBottom:
      SetRectBorders(r2, c1, r2, c2, kBottom, false, Proc);
      // No test for the sheet's end is needed here or for the right edge, because SetRectBorders
      // drops a strip that begins past the last row or column.
      SetRectBorders(r2 + 1, c1, r2 + 1, c2, kTop, true, Proc);
      break;
    case xlEdgeRight:
      SetRectBorders(r1, c2, r2, c2, kRight, false, Proc);
      SetRectBorders(r1, c2 + 1, r2, c2 + 1, kLeft, true, Proc);
      break;
    case xlInsideVertical:
      if (c2 == c1) break;
      if (type == 2) {
        // Whole rows: the lines go to the row formats (and the cells the rows
        // hold) rather than to 256 new cells per row.
        SetRectBorders(r1, c1, r2, c2, kLeft | kRight, false, Proc);
        break;
      }
      // Inside lines are written on both cells that share them. For columns 1 to 4, column 1 gets
      // its right side, column 4 its left side, and columns 2 to 3 get both. The outer sides of
      // columns 1 and 4 are not touched.
      SetRectBorders(r1, c1, r2, c1, kRight, false, Proc);
      SetRectBorders(r1, c2, r2, c2, kLeft, false, Proc);
      // With only two columns there is nothing between the first and the last, so the middle
      // rectangle is left out.
      if (c2 - c1 >= 2) SetRectBorders(r1, c1 + 1, r2, c2 - 1, kLeft | kRight, false, Proc);
      break;
    case xlInsideHorizontal:
      if (r2 == r1) break;
      if (type == 1) {
        // Whole columns: the lines go to the column formats.
        SetRectBorders(r1, c1, r2, c2, kTop | kBottom, false, Proc);
        break;
      }
      // The same scheme turned by a quarter: the first row gets its bottom side, the last row its
      // top side, and the rows between get both.
      SetRectBorders(r1, c1, r1, c2, kBottom, false, Proc);
      SetRectBorders(r2, c1, r2, c2, kTop, false, Proc);
      if (r2 - r1 >= 2) SetRectBorders(r1 + 1, c1, r2 - 1, c2, kTop | kBottom, false, Proc);
      break;
    case xlEdgeAround:
      // Calls itself once for each single edge, so each one also clears its own facing neighbours.
      // The indexes listed are not combined ones, so the recursion ends after one level.
      for (int i : {xlEdgeRight, xlEdgeTop, xlEdgeBottom, xlEdgeLeft}) SetBorderProperty(i, Proc);
      break;
    case xlInsideBoth:
      for (int i : {xlInsideHorizontal, xlInsideVertical}) SetBorderProperty(i, Proc);
      break;
    default: break;
  }
}

void TXLSRange::SetBordersProperty(const TBorderProc& Proc) {
  const int r1 = FFirstRow, r2 = FLastRow, c1 = FFirstCol, c2 = FLastCol;
  // Sets the four sides of every cell in one pass, inside lines included, and leaves the diagonals
  // alone. The four calls that follow clear the facing sides of the strips around the range, as
  // SetBorderProperty does for a single edge.
  SetRectBorders(r1, c1, r2, c2, kLeft | kRight | kTop | kBottom, false, Proc);
  if (r1 > 0) SetRectBorders(r1 - 1, c1, r1 - 1, c2, kBottom, true, Proc);
  SetRectBorders(r2 + 1, c1, r2 + 1, c2, kTop, true, Proc);
  if (c1 > 0) SetRectBorders(r1, c1 - 1, r2, c1 - 1, kRight, true, Proc);
  SetRectBorders(r1, c2 + 1, r2, c2 + 1, kLeft, true, Proc);
}

void TXLSRange::SetBorderColorIndex(int BorderIndex, int Value) {
  // Liveness is tested before XFList is called, and a bad colour is refused here, before any cell
  // format is changed.
  if (!IsAlive() || !ValidBorderColor(Value)) return;
  TqxFormatList& list = XFList();
  // The lambda refers to the local list and to Value, which is fine because the border walk
  // finishes before this method returns.
  SetBorderProperty(BorderIndex, [&](int32_t x, uint8_t m, bool r) { return list.SetBorderColorIndex(x, m, Value, r); });
}

void TXLSRange::SetBorderLineStyle(int BorderIndex, int Value) {
  if (!IsAlive()) return;
  TqxFormatList& list = XFList();
  SetBorderProperty(BorderIndex, [&](int32_t x, uint8_t m, bool r) { return list.SetBorderLineStyle(x, m, Value, r); });
}

void TXLSRange::SetBorderWeight(int BorderIndex, int Value) {
  if (!IsAlive()) return;
  TqxFormatList& list = XFList();
  SetBorderProperty(BorderIndex, [&](int32_t x, uint8_t m, bool r) { return list.SetBorderWeight(x, m, Value, r); });
}

void TXLSRange::SetBordersColorIndex(int Value) {
  if (!IsAlive() || !ValidBorderColor(Value)) return;
  TqxFormatList& list = XFList();
  SetBordersProperty([&](int32_t x, uint8_t m, bool r) { return list.SetBorderColorIndex(x, m, Value, r); });
}

void TXLSRange::SetBordersLineStyle(int Value) {
  if (!IsAlive()) return;
  TqxFormatList& list = XFList();
  SetBordersProperty([&](int32_t x, uint8_t m, bool r) { return list.SetBorderLineStyle(x, m, Value, r); });
}

void TXLSRange::SetBordersWeight(int Value) {
  if (!IsAlive()) return;
  TqxFormatList& list = XFList();
  SetBordersProperty([&](int32_t x, uint8_t m, bool r) { return list.SetBorderWeight(x, m, Value, r); });
}

// ---- range: the format objects ----

std::shared_ptr<IXLSFont> TXLSRange::GetFont() { return std::make_shared<TXLSFont>(shared_from_this()); }
// Each call makes a new object that shares ownership of the range, so the range itself must
// already be held by a shared_ptr. The object can outlast the point where the range stops being
// alive, which is why the liveness tests are repeated on use.
std::shared_ptr<IXLSInterior> TXLSRange::GetInterior() { return std::make_shared<TXLSInterior>(shared_from_this()); }
std::shared_ptr<IXLSBorders> TXLSRange::GetBorders() { return std::make_shared<TXLSBorders>(shared_from_this()); }

// ---- TXLSFont ----

int TXLSFont::ColorIndexFromRaw(int32_t Raw) noexcept {
  // Raw 0 means no colour and is tested first. The palette sits seven places higher in raw form:
  // raw 8 is index 1, raw 10 is index 3 and raw 63 is index 56.
  if (Raw == 0) return xlNone;
  if (Raw >= 8 && Raw <= 63) return Raw - 7;
  return Raw;  // 1..7, 64 and above, and xlAutomatic as the font list reports it
}

// The inverse for indexes 1 to 56: 3 is stored as 10 and reads back as 3. Both 0 and xlNone are
// stored as 0 and read back as xlNone. Any other value returns false and leaves Raw unwritten.
bool TXLSFont::RawFromColorIndex(int Value, int32_t& Raw) noexcept {
  if (Value >= 1 && Value <= 56)
    Raw = Value + 7;
  else if (Value == xlAutomatic)
    Raw = xlAutomatic;
  else if (Value == 0 || Value == xlNone)
    Raw = 0;
  else
    return false;
  return true;
}

int TXLSFont::UnderLineFromRaw(uint8_t Raw) noexcept {
  switch (Raw) {
    case 1: return xlUnderlineStyleSingle;
    case 2: return xlUnderlineStyleDouble;
    case 0x21: return xlUnderlineStyleSingleAccounting;
    case 0x22: return xlUnderlineStyleDoubleAccounting;
    // Raw values not listed read as no underline. The other direction is stricter:
    // RawFromUnderLine refuses an unknown constant, so SetUnderLine then changes nothing.
    default: return xlUnderlineStyleNone;
  }
}

bool TXLSFont::RawFromUnderLine(int Value, uint8_t& Raw) noexcept {
  switch (Value) {
    case xlUnderlineStyleSingle: Raw = 1; return true;
    case xlUnderlineStyleDouble: Raw = 2; return true;
    case xlUnderlineStyleSingleAccounting: Raw = 0x21; return true;
    case xlUnderlineStyleDoubleAccounting: Raw = 0x22; return true;
    case xlUnderlineStyleNone: Raw = 0; return true;
    default: return false;
  }
}

std::u16string TXLSFont::GetName() const { return FRange->GetFontName(); }
double TXLSFont::GetSize() const { return FRange->GetFontSize(); }
// The liveness test is needed although GetFontColorIndex has one: its default of 0 would be
// translated to xlNone, and a range that is not alive should give 0.
int TXLSFont::GetColorIndex() const { return FRange->IsAlive() ? ColorIndexFromRaw(FRange->GetFontColorIndex()) : 0; }
uint32_t TXLSFont::GetColor() const { return FRange->GetCustomColor(GetColorIndex()); }
bool TXLSFont::GetBold() const { return FRange->GetFontBold(); }
bool TXLSFont::GetItalic() const { return FRange->GetFontItalic(); }
bool TXLSFont::GetStrikethrough() const { return FRange->GetFontStrikethrough(); }
bool TXLSFont::GetOutLineFont() const { return FRange->GetFontOutLineFont(); }
bool TXLSFont::GetShadow() const { return FRange->GetFontShadow(); }
int TXLSFont::GetUnderLine() const { return UnderLineFromRaw(FRange->GetFontUnderLine()); }
bool TXLSFont::GetSubScript() const { return FRange->GetFontSubScript(); }
bool TXLSFont::GetSuperScript() const { return FRange->GetFontSuperScript(); }
uint8_t TXLSFont::GetCharSet() const { return FRange->GetFontCharSet(); }
uint8_t TXLSFont::GetFamily() const { return FRange->GetFontFamily(); }
// The size is narrowed to float here and widened to double again for the format list. 10.5 passes
// exactly, while 10.1 picks up a small rounding error.
void TXLSFont::SetSize(double Value) { FRange->SetFontSize(static_cast<float>(Value)); }
void TXLSFont::SetColorIndex(int Value) {
  int32_t raw;
  if (RawFromColorIndex(Value, raw)) FRange->SetFontColorIndex(raw);
}
void TXLSFont::SetColor(uint32_t Value) {
  // The colour is first turned into a palette index by the range, and only that index is stored.
  // It then passes the same check as an index set directly, so one that RawFromColorIndex refuses
  // changes nothing.
  if (FRange->IsAlive()) SetColorIndex(FRange->GetCustomColorIndex(Value));
}
void TXLSFont::SetBold(bool Value) { FRange->SetFontBold(Value); }
void TXLSFont::SetItalic(bool Value) { FRange->SetFontItalic(Value); }
void TXLSFont::SetStrikethrough(bool Value) { FRange->SetFontStrikethrough(Value); }
void TXLSFont::SetOutLineFont(bool Value) { FRange->SetFontOutLineFont(Value); }
void TXLSFont::SetShadow(bool Value) { FRange->SetFontShadow(Value); }
void TXLSFont::SetUnderLine(int Value) {
  uint8_t raw;
  if (RawFromUnderLine(Value, raw)) FRange->SetFontUnderLine(raw);
}
void TXLSFont::SetSubScript(bool Value) { FRange->SetFontSubScript(Value); }
void TXLSFont::SetSuperScript(bool Value) { FRange->SetFontSuperScript(Value); }
void TXLSFont::SetName(std::u16string_view Value) { FRange->SetFontName(Value); }
void TXLSFont::SetCharSet(uint8_t Value) { FRange->SetFontCharset(Value); }
void TXLSFont::SetFamily(uint8_t Value) { FRange->SetFontFamily(Value); }

// ---- TXLSBorder, TXLSBorders ----

uint32_t TXLSBorder::GetColor() const { return FRange->GetCustomColor(GetColorIndex()); }
// The border object holds only the range and a border index. Every read looks at the cells again,
// so it follows changes made elsewhere.
int TXLSBorder::GetColorIndex() const { return FRange->GetBorderColorIndex(FBorderIndex); }
int TXLSBorder::GetLineStyle() const { return FRange->GetBorderLineStyle(FBorderIndex); }
int TXLSBorder::GetWeight() const { return FRange->GetBorderWeight(FBorderIndex); }
void TXLSBorder::SetColor(uint32_t Value) {
  if (FRange->IsAlive()) SetColorIndex(FRange->GetCustomColorIndex(Value));
}
void TXLSBorder::SetColorIndex(int Value) { FRange->SetBorderColorIndex(FBorderIndex, Value); }
void TXLSBorder::SetLineStyle(int Value) { FRange->SetBorderLineStyle(FBorderIndex, Value); }
void TXLSBorder::SetWeight(int Value) { FRange->SetBorderWeight(FBorderIndex, Value); }

// Reading the collection reports the top edge of the first cell only, while its setters change all
// four sides of every cell. A range with mixed borders therefore reads as whatever its top edge
// shows.
uint32_t TXLSBorders::GetColor() const { return TXLSBorder(FRange, xlEdgeTop).GetColor(); }
int TXLSBorders::GetColorIndex() const { return TXLSBorder(FRange, xlEdgeTop).GetColorIndex(); }
int TXLSBorders::GetLineStyle() const { return TXLSBorder(FRange, xlEdgeTop).GetLineStyle(); }
int TXLSBorders::GetWeight() const { return TXLSBorder(FRange, xlEdgeTop).GetWeight(); }
void TXLSBorders::SetColor(uint32_t Value) {
  if (FRange->IsAlive()) SetColorIndex(FRange->GetCustomColorIndex(Value));
}
void TXLSBorders::SetColorIndex(int Value) { FRange->SetBordersColorIndex(Value); }
void TXLSBorders::SetLineStyle(int Value) { FRange->SetBordersLineStyle(Value); }
void TXLSBorders::SetWeight(int Value) { FRange->SetBordersWeight(Value); }
std::shared_ptr<IXLSBorder> TXLSBorders::GetBorder(int BorderIndex) {
  // The index is not checked here. With an unknown one EdgeOf gives -1, so reads return their
  // defaults, and SetBorderProperty does nothing.
  return std::make_shared<TXLSBorder>(FRange, BorderIndex);
}

// ---- TXLSInterior ----

int TXLSInterior::ColorIndexFromRaw(uint8_t Raw) noexcept {
  if (Raw == 0) return xlNone;
  if (Raw <= 7) return Raw;
  // The two automatic codes must be caught before the subtraction below, which would turn them
  // into 57 and 58. Both read as xlAutomatic, so the difference between foreground and background
  // is not visible to the caller.
  if (Raw == 64 || Raw == 65) return xlAutomatic;
  return Raw - 7;
}

// Pattern matters only for xlAutomatic, where each of the two fill colours has a code of its own.
// Palette indexes are shifted by seven as for fonts, so 3 becomes 10.
bool TXLSInterior::RawFromColorIndex(int Value, bool Pattern, uint16_t& Raw) noexcept {
  if (Value == 0 || Value == xlNone)
    Raw = 0;
  else if (Value >= 1 && Value <= 56)
    Raw = static_cast<uint16_t>(Value + 7);
  else if (Value == xlAutomatic)
    Raw = Pattern ? 64 : 65;  // the automatic foreground or background colour
  else
    return false;
  return true;
}

int TXLSInterior::PatternFromRaw(uint8_t Raw) noexcept {
  static constexpr int kMap[9] = {xlPatternNone, xlPatternSolid, xlPatternGray50,  xlPatternGray75, xlPatternGray25,
                                  xlPatternHorizontal, xlPatternVertical, xlPatternDown, xlPatternUp};
  if (Raw <= 8) return kMap[Raw];
  // From 9 to 18 the raw code and the constant are the same number, so no table is needed. Higher
  // codes are unknown and give 0.
  if (Raw <= 18) return Raw;
  return 0;
}

uint16_t TXLSInterior::RawFromPattern(int Value) noexcept {
  // Automatic is stored as a solid fill and therefore reads back as xlPatternSolid.
  if (Value == xlPatternSolid || Value == xlPatternAutomatic) return 1;
  if (Value >= 9 && Value <= 18) return static_cast<uint16_t>(Value);
  // Starts at 2 because solid was settled above, and xlPatternNone ends up at the final return
  // with its raw code 0.
  for (uint8_t r = 2; r <= 8; ++r)
    if (PatternFromRaw(r) == Value) return r;
  return 0;  // anything else clears the fill
}

void TXLSInterior::SetColor(uint32_t Value) {
  if (FRange->IsAlive()) SetColorIndex(FRange->GetCustomColorIndex(Value));
}
uint32_t TXLSInterior::GetColor() const { return FRange->GetCustomColor(GetColorIndex()); }
void TXLSInterior::SetPatternColor(uint32_t Value) {
  if (FRange->IsAlive()) SetPatternColorIndex(FRange->GetCustomColorIndex(Value));
}
uint32_t TXLSInterior::GetPatternColor() const { return FRange->GetCustomColor(GetPatternColorIndex()); }
void TXLSInterior::SetColorIndex(int Value) {
  uint16_t raw;
  // Passing false selects the automatic code for the fill colour; SetPatternColorIndex passes true
  // for the pattern's colour. An index that is refused leaves the fill as it was.
  if (RawFromColorIndex(Value, false, raw)) FRange->SetInteriorColor(raw);
}
void TXLSInterior::SetPatternColorIndex(int Value) {
  uint16_t raw;
  if (RawFromColorIndex(Value, true, raw)) FRange->SetInteriorPatternColor(raw);
}
// Unlike the colour setters this one has no refusal: an unknown pattern becomes 0 and removes the
// fill.
void TXLSInterior::SetPattern(int Value) { FRange->SetInteriorPattern(RawFromPattern(Value)); }
int TXLSInterior::GetColorIndex() const {
  // Liveness is tested again before the translation, because the default of 0 from
  // GetInteriorColor would otherwise come out as xlNone. The pattern colour and the pattern below
  // need the same test.
  return FRange->IsAlive() ? ColorIndexFromRaw(FRange->GetInteriorColor()) : 0;
}
int TXLSInterior::GetPatternColorIndex() const {
  return FRange->IsAlive() ? ColorIndexFromRaw(FRange->GetInteriorPatternColor()) : 0;
}
int TXLSInterior::GetPattern() const { return FRange->IsAlive() ? PatternFromRaw(FRange->GetInteriorPattern()) : 0; }

}  // namespace tessel
