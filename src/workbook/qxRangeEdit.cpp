// Range edits: clearing, copying and moving by paste mode, inserting and
// deleting cells with shifting, unmerging and outline levels.
#include "workbook/qxRangeEdit.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "drawing/qxMsoDrawing.h"
#include "drawing/qxMsoShapes.h"
#include "tessel/Limits.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxCondFormat.h"
#include "workbook/qxDataCheck.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxRange.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxStringTable.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

// Edits blocks of cells: it clears, pastes, inserts and deletes them, and changes merged areas and
// outline levels. The range methods work out which cells go where and in what order, and a
// TXLSCellEditor built for the call copies or clears one cell at a time by the bits of the paste
// mode. Insert and Delete first dissolve the merged areas in the moving part, then shift cells row
// by row, merge the areas again at their new place and move the conditional formats and
// validations. Each walk starts at the end where a cell is read before it is overwritten.
constexpr uint32_t kFormats = xlsPasteFormats, kValues = xlsPasteValues, kNumFormat = xlsPasteNumFormat,
                   kComments = xlsPasteComments, kAll = xlsPasteAll;

// Rows and columns count from 0 and both limits are inside. Callers may pass computed positions,
// such as row -1 for the row above the first.
bool InSheet(int64_t Row, int64_t Col) noexcept { return Row >= 0 && Row <= xlsMaxRow && Col >= 0 && Col <= xlsMaxCol; }

// A stored count of 0 is taken as 1, so the last row is not above the anchor: anchor 4 with count
// 3 ends at row 6, with count 0 at row 4.
int LastRowOf(const TXLSMergeData& d) noexcept { return d.AnchorRow + static_cast<int>(std::max<uint32_t>(d.RowCount, 1)) - 1; }
int LastColOf(const TXLSMergeData& d) noexcept { return d.AnchorCol + static_cast<int>(std::max<uint16_t>(d.ColCount, 1)) - 1; }

bool IsAnchor(const TXLSCellHeap& heap, int Row, int Col, TXLSMergeData& d) {
  return heap.GetMergeData(static_cast<uint32_t>(Row), static_cast<uint32_t>(Col), d) && d.AnchorRow == Row &&
         d.AnchorCol == Col;
}

// A cell's value let go; the cell stays, empty.
void ClearValue(TXLSCellHeap& heap, TXLSCellRef& cell) {
  heap.ReleaseValue(cell);
  cell.FValueType = xlEmpty;
}

}  // namespace

// ---- unmerging ----

void XLSUnMergeOwnArea(TXLSCellHeap& Heap, int AnchorRow, int AnchorCol) {
  TXLSMergeData d;
  // A covered cell or an unmerged one changes nothing; callers that start from a covered cell must
  // pass the anchor found in its merge data.
  if (!IsAnchor(Heap, AnchorRow, AnchorCol, d)) return;
  // The far corner is worked out before the loop, because the loop's first step clears the anchor
  // that holds the counts.
  const int r2 = std::min(LastRowOf(d), xlsMaxRow), c2 = std::min(LastColOf(d), xlsMaxCol);
  for (int r = AnchorRow; r <= r2; ++r)
    for (int c = AnchorCol; c <= c2; ++c) {
      TXLSMergeData m;
      // A cell is cleared only while it names this anchor, so one that belongs to another area
      // keeps its merge.
      if (Heap.GetMergeData(static_cast<uint32_t>(r), static_cast<uint32_t>(c), m) && m.AnchorRow == AnchorRow &&
          m.AnchorCol == AnchorCol)
        Heap.ClearMergeCell(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
    }
}

// Dissolves the merged areas that cross the border of the rectangle and leaves those wholly
// inside. An area that crosses the border has a cell in one of the edge rows or columns, so
// looking along the four edges finds it without a walk over the inside.
void XLSUnMergeOutgoingRanges(TXLSCellHeap& Heap, int Row1, int Col1, int Row2, int Col2) {
  Row1 = std::max(Row1, 0);
  Col1 = std::max(Col1, 0);
  Row2 = std::min(Row2, xlsMaxRow);
  Col2 = std::min(Col2, xlsMaxCol);
  // Nothing is left after clipping when the rectangle lies outside the sheet or is given with its
  // ends reversed.
  if (Row1 > Row2 || Col1 > Col2) return;
  const auto unmerge = [&](int r, int c, auto&& crosses) {
    TXLSMergeData d;
    if (Heap.GetMergeData(static_cast<uint32_t>(r), static_cast<uint32_t>(c), d) && crosses(d))
      XLSUnMergeOwnArea(Heap, d.AnchorRow, d.AnchorCol);
  };
  for (int c = Col1; c <= Col2; ++c) {
    // With Row1 5, an area over rows 3 to 6 is met at row 5 and goes, since its anchor row 3 is
    // above the edge; one over rows 5 to 8 stays as far as this test is concerned.
    unmerge(Row1, c, [&](const TXLSMergeData& d) { return d.AnchorRow < Row1; });
    unmerge(Row2, c, [&](const TXLSMergeData& d) { return LastRowOf(d) > Row2; });
  }
  for (int r = Row1; r <= Row2; ++r) {
    unmerge(r, Col1, [&](const TXLSMergeData& d) { return d.AnchorCol < Col1; });
    unmerge(r, Col2, [&](const TXLSMergeData& d) { return LastColOf(d) > Col2; });
  }
}

// ---- conditional formats and validations ----

namespace {

// Both lists of rectangles go through the same cut or move.
template <class F>
void ForEachBandList(TXLSWorksheet& Sheet, F&& f) {
  f(Sheet.CondFormatter());
  f(Sheet.DataValidator());
}

}  // namespace

// Insert and Delete pass -1 for a bound the rectangle does not have, such as both columns when
// whole rows are edited.
void XLSClearBands(TXLSWorksheet& Sheet, int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2) {
  ForEachBandList(Sheet, [&](auto& list) { list.ClearRange(Row1, Col1, Row2, Col2); });
}

void XLSMoveBands(TXLSWorksheet& Sheet, int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2, int32_t DRow,
                  int32_t DCol) {
  ForEachBandList(Sheet, [&](auto& list) { list.MoveRange(Row1, Col1, Row2, Col2, DRow, DCol); });
}

// ---- the cell editor ----

TXLSCellEditor::TXLSCellEditor(TXLSWorksheet& Source, TXLSWorksheet& Dest)
    : FDst(&FDstOwn), FSameSheet(&Source == &Dest), FSameBook(Source.Workbook() == Dest.Workbook()) {
  FSrc.FSheet = &Source;
  FSrc.FBook = Source.Workbook();
  IndexComments(FSrc);
  // On one sheet both sides share a single TSide, and with it one comment index. A comment written
  // at a destination is then seen when that cell is later read as a source.
  if (FSameSheet) {
    FDst = &FSrc;
  } else {
    FDstOwn.FSheet = &Dest;
    FDstOwn.FBook = Dest.Workbook();
    IndexComments(FDstOwn);
  }
}

void TXLSCellEditor::IndexComments(TSide& s) {
  const TMsoDrawing* d = s.FSheet->DrawingIfAny();
  if (!d) return;
  for (const auto& shape : d->Shapes())
    if (shape->IsComment()) {
      auto* c = static_cast<TMSOShapeTextBox*>(shape.get());
      // The key packs the row above eight bits of column, so row 3, column 5 gives 3 * 256 + 5 =
      // 773. Because emplace does not replace an entry, a second comment on the cell is left out
      // of the index.
      s.FComments.emplace((uint32_t{c->FRow} << 8) | (c->FCol & 0xFF), c);  // the first of a cell is the one shown
    }
}

TMSOShapeTextBox* TXLSCellEditor::CommentAt(const TSide& s, int Row, int Col) const {
  if (s.FComments.empty()) return nullptr;
  // The column is not masked here, so it must be within 0..255; a larger one would run into the
  // row bits and find another cell's comment.
  const auto it = s.FComments.find((static_cast<uint32_t>(Row) << 8) | static_cast<uint32_t>(Col));
  return it == s.FComments.end() ? nullptr : it->second;
}

// Insert and Delete use this to stretch the shifted part down to comments that lie on cells
// without content. It reads the index of the source side and gives -1 when no comment lies in
// these columns at or below Row1.
int TXLSCellEditor::LastCommentRow(int Row1, int Col1, int Col2) const {
  int last = -1;
  for (const auto& [key, c] : FSrc.FComments) {
    // Undoes the packing of the key: 773 gives row 3 and column 5.
    const int r = static_cast<int>(key >> 8), col = static_cast<int>(key & 0xFF);
    if (r >= Row1 && col >= Col1 && col <= Col2) last = std::max(last, r);
  }
  return last;
}

int TXLSCellEditor::LastCommentCol(int Row1, int Row2, int Col1) const {
  int last = -1;
  for (const auto& [key, c] : FSrc.FComments) {
    const int r = static_cast<int>(key >> 8), col = static_cast<int>(key & 0xFF);
    if (r >= Row1 && r <= Row2 && col >= Col1) last = std::max(last, col);
  }
  return last;
}

// Overwrites the comment the cell already has, or adds one and enters it in the index, so that the
// index keeps matching the drawing during the edit.
void TXLSCellEditor::PutComment(TSide& s, int Row, int Col, std::u16string Text, std::u16string Author, bool Visible) {
  TMSOShapeTextBox* c = CommentAt(s, Row, Col);
  if (!c) {
    c = s.FSheet->Drawing().AddComment(static_cast<uint16_t>(Row), static_cast<uint16_t>(Col));
    if (!c) return;  // the sheet's object ids are used up
    s.FComments[(static_cast<uint32_t>(Row) << 8) | static_cast<uint32_t>(Col)] = c;
  }
  c->FText = std::move(Text);
  c->FAuthor = std::move(Author);
  c->SetVisible(Visible);
}

void TXLSCellEditor::RemoveComment(TSide& s, int Row, int Col) {
  const auto it = s.FComments.find((static_cast<uint32_t>(Row) << 8) | static_cast<uint32_t>(Col));
  if (it == s.FComments.end()) return;
  // The index holds a plain pointer to the shape, so the entry has to go together with the
  // comment; otherwise CommentAt would hand out a pointer to a removed shape.
  s.FComments.erase(it);
  s.FSheet->Drawing().ClearComments(Row, Col, Row, Col);
}

// Carries over the parts of a cell that PasteMode names. Relative shifts the references of copied
// formulas by the distance; Merges is false for Insert and Delete, which take the merged areas out
// beforehand and put them back themselves.
void TXLSCellEditor::CopyCell(int SrcRow, int SrcCol, int DstRow, int DstCol, uint32_t PasteMode, bool Relative,
                              bool Merges) {
  if (!InSheet(DstRow, DstCol)) return;
  // A source outside the sheet counts as an empty cell, so the destination loses the parts named
  // by PasteMode. Insert relies on this at row 0 or column 0, where the neighbour it takes formats
  // from is at -1.
  if (!InSheet(SrcRow, SrcCol)) {
    ClearCell(false, DstRow, DstCol, PasteMode, false);
    return;
  }
  // Copying a cell onto itself has to stop here: CopyValue clears the destination before it fills
  // it, which would wipe the source.
  if (FSameSheet && SrcRow == DstRow && SrcCol == DstCol) return;
  // The number format is part of the full format, so it is copied by itself only when the full
  // format is not.
  if ((PasteMode & kNumFormat) && !(PasteMode & kFormats)) CopyNumFormat(SrcRow, SrcCol, DstRow, DstCol);
  if (PasteMode & kValues) CopyValue(SrcRow, SrcCol, DstRow, DstCol, Relative);
  if (PasteMode & kFormats) {
    if (Merges) CopyMerge(SrcRow, SrcCol, DstRow, DstCol);
    CopyFormat(SrcRow, SrcCol, DstRow, DstCol);
  }
  if (PasteMode & kComments) {
    if (const TMSOShapeTextBox* c = CommentAt(FSrc, SrcRow, SrcCol)) {
      PutComment(*FDst, DstRow, DstCol, std::u16string(c->FText), std::u16string(c->FAuthor), c->GetVisible());
    } else {
      // A source without a comment takes the destination's away, so after the paste both cells
      // agree.
      RemoveComment(*FDst, DstRow, DstCol);
    }
  }
}

void TXLSCellEditor::CopyNumFormat(int SrcRow, int SrcCol, int DstRow, int DstCol) {
  bool replace;
  const int sx = FSrc.FSheet->GetXFIndex(SrcRow, SrcCol, replace);
  const int dx = FDst->FSheet->GetXFIndex(DstRow, DstCol, replace);
  const std::u16string text = FSrc.FBook->XFList().GetNumFormat(sx);
  TqxFormatList& xf = FDst->FBook->XFList();
  // The texts are compared and not the indexes, because two workbooks number their formats
  // separately. Equal texts leave the destination's format untouched.
  if (text == xf.GetNumFormat(dx)) return;
  // The new format is derived from the destination's own one, x, with just its number format
  // changed, so fonts, borders and the like stay.
  XLSApplyCellFormat(*FDst->FSheet, DstRow, DstCol, DstRow, DstCol, true,
                     [&](int32_t x, bool rep) { return xf.SetNumFormat(x, text, rep); });
}

// Takes one of two ways. Between workbooks, and for array formulas that do not move as a block, it
// carries the calculated value; within one workbook it carries the content itself, as a shared
// text index, a formula or a plain number.
void TXLSCellEditor::CopyValue(int SrcRow, int SrcCol, int DstRow, int DstCol, bool Relative) {
  TXLSCellHeap& sh = FSrc.FSheet->Cells();
  TXLSCellHeap& dh = FDst->FSheet->Cells();
  const uint32_t sr = static_cast<uint32_t>(SrcRow), sc = static_cast<uint32_t>(SrcCol);
  const uint32_t dr = static_cast<uint32_t>(DstRow), dc = static_cast<uint32_t>(DstCol);
  const TXLSCellRef* s = sh.GetValue(sr, sc);
  // A missing or covered source has no value to give. The destination's value is cleared if the
  // cell exists, but no cell is created just to be empty.
  if (!s || s->IsCovered()) {
    if (TXLSCellRef* d = dh.GetValue(dr, dc)) ClearValue(dh, *d);
    return;
  }
  const TXLSCompiledFormula* f = sh.GetCompiledFormula(*s);
  // Another workbook, and array formulas (whose members belong to their
  // root) unless their block moves whole: the value goes over.
  if (!FSameBook ||
      (s->FValueType == xlFormula && (!f || (f->GetIsArrayFormula() && !(!Relative && FSameSheet && MovesWhole(*f)))))) {
    Variant v;
    if (s->FValueType == xlFormula) {
      // A formula that cannot be calculated here gives the result it was read with.
      if (s->GetCellValue(sh, static_cast<uint16_t>(sr), static_cast<uint8_t>(sc), v) != 1)
        v = f ? f->FReadValue : Variant::Null();
    } else {
      v = s->GetValue(sh, static_cast<uint16_t>(sr), static_cast<uint8_t>(sc));
    }
    // A text stays a text, even "=1+2" or "'x".
    if (v.Type() == VarType::String && !FSameBook) v = Variant(u"'" + std::u16string(v.AsString()));
    TXLSCellRef* d = dh.GetOrCreateValue(dr, dc);
    if (!d) return;
    // A covered destination must stay without a value, as it is hidden beneath its merged area.
    if (d->IsCovered()) {
      ClearValue(dh, *d);
      return;
    }
    if (v.Type() == VarType::String && FSameBook) {
      // An array member's text result: stored as the text itself.
      ClearValue(dh, *d);
      d->FStringIndex = FDst->FBook->SST().Add(v.AsString());
      d->FValueType = xlString;
      return;
    }
    d->SetValue(dh, static_cast<uint16_t>(dr), static_cast<uint8_t>(dc), v);
    return;
  }
  // Within the workbook: kind and value, the shared text or a copy of the formula.
  TXLSCellRef* d = dh.GetOrCreateValue(dr, dc);
  if (!d) return;
  s = sh.GetValue(sr, sc);  // a new cell may have moved the cells of its tile
  // A copy of the cell's record, because the moving branch below empties the source before it has
  // taken over the formula slot.
  const TXLSCellRef from = *s;
  f = sh.GetCompiledFormula(from);
  ClearValue(dh, *d);
  if (d->IsCovered()) return;
  // Reached with Relative false while a move area is set, that is, from Insert and Delete. The
  // formula object itself changes cells, so its references stay as they were.
  if (!Relative && f && FSameSheet && MovesWhole(*f)) {
    // The source gives up its formula slot to the destination; an array
    // part's block moves with it (every cell of the block moves by the same distance).
    TXLSCellRef* src = sh.GetValue(sr, sc);
    // The source is emptied by hand and not through ClearValue, which would release the formula
    // that the destination is taking over.
    src->FStringIndex = -1;
    src->FValueType = xlEmpty;
    d->FFormulaSlot = from.FFormulaSlot;
    d->FValueType = xlFormula;
    if (TXLSArrayFormula* a = f->FArrayFormula.get()) {
      const int dRow = DstRow - SrcRow, dCol = DstCol - SrcCol;
      // Each part keeps the position of its root, while the block's bounds are kept up to date on
      // the root alone. For a block in rows 4 to 6 moved down by 2, every part adds 2 to its root
      // row and the root turns 4..6 into 6..8.
      a->FRootRow += dRow;
      a->FRootCol += dCol;
      if (a->FIsRootFormula) {
        a->FFirstRow += dRow;
        a->FLastRow += dRow;
        a->FFirstCol += dCol;
        a->FLastCol += dCol;
      }
    }
    return;
  }
  switch (from.FValueType) {
    case xlString:
      // Both cells now hold the same index, so the shared text is counted once more; without it,
      // clearing one cell could drop the text the other still shows.
      FDst->FBook->SST().ReplaceIndex(0, from.FStringIndex);
      d->FStringIndex = from.FStringIndex;
      d->FValueType = xlString;
      break;
    case xlFormula: {
      // Moving =A1 two rows down with Relative gives a copy made for the offset 2, 0. Without
      // Relative, or at no distance, the formula is copied as it stands.
      const bool moved = Relative && (DstRow != SrcRow || DstCol != SrcCol);
      std::unique_ptr<TXLSCompiledFormula> copy = moved ? f->GetCopy(DstRow - SrcRow, DstCol - SrcCol) : f->GetCopy();
      // If no copy can be made the destination stays empty, since its old value was already
      // cleared.
      if (!copy) break;
      if (!moved) copy->FReadValue = f->FReadValue;  // the same formula: its result as read still holds
      dh.SetCellFormula(*d, std::move(copy));
      break;
    }
    case xlEmpty:
      break;
    default:
      d->FDoubleValue = from.FDoubleValue;  // numbers, dates and Booleans; error codes share the field
      if (from.FValueType == xlError) d->FErrorCode = from.FErrorCode;
      d->FValueType = from.FValueType;
      break;
  }
}

// Tells whether a formula object may be handed to its new cell. Without a move area the answer is
// no, and an ordinary formula within a move may always go.
bool TXLSCellEditor::MovesWhole(const TXLSCompiledFormula& f) const {
  if (!FMoving) return false;
  const TXLSArrayFormula* a = f.FArrayFormula.get();
  if (!a) return true;
  if (!a->FIsRootFormula) {
    // The bounds are read from the root, so a member has to look them up there. With a move area
    // from row 5 on, a block in rows 4 to 6 would be torn apart, so it is refused and CopyValue
    // carries its values instead.
    a = a->FRootFormula ? a->FRootFormula->FArrayFormula.get() : nullptr;
    if (!a) return false;
  }
  return a->FFirstRow >= FMoveArea.r1 && a->FLastRow <= FMoveArea.r2 && a->FFirstCol >= FMoveArea.c1 &&
         a->FLastCol <= FMoveArea.c2;
}

void TXLSCellEditor::CopyMerge(int SrcRow, int SrcCol, int DstRow, int DstCol) {
  TXLSCellHeap& sh = FSrc.FSheet->Cells();
  TXLSCellHeap& dh = FDst->FSheet->Cells();
  TXLSMergeData d;
  // An area anchored at the destination goes even when the source is not merged, so that the
  // destination ends up like the source.
  if (IsAnchor(dh, DstRow, DstCol, d)) XLSUnMergeOwnArea(dh, DstRow, DstCol);
  TXLSMergeData s;
  // The area is copied along with its anchor; the covered cells of the source add nothing of their
  // own.
  if (!IsAnchor(sh, SrcRow, SrcCol, s)) return;
  // The destination may still be covered by an area anchored elsewhere. s is a copy, so the size
  // it gives holds even if that area is the source's own and is dissolved here.
  if (dh.GetMergeData(static_cast<uint32_t>(DstRow), static_cast<uint32_t>(DstCol), d))
    XLSUnMergeOwnArea(dh, d.AnchorRow, d.AnchorCol);
  // The new area has the source's size, cut at the sheet's end: an area over rows 2 to 3 pasted at
  // row 10 ends at 10 + 3 - 2 = 11.
  const int r2 = std::min(DstRow + LastRowOf(s) - s.AnchorRow, xlsMaxRow);
  const int c2 = std::min(DstCol + LastColOf(s) - s.AnchorCol, xlsMaxCol);
  XLSUnMergeOutgoingRanges(dh, DstRow, DstCol, r2, c2);
  // Anchors of areas wholly inside lose them to the new area.
  dh.MergeArea(static_cast<uint32_t>(DstRow), static_cast<uint32_t>(DstCol), static_cast<uint32_t>(r2),
               static_cast<uint32_t>(c2), false);
}

void TXLSCellEditor::CopyFormat(int SrcRow, int SrcCol, int DstRow, int DstCol) {
  bool replace;
  const int sx = FSrc.FSheet->GetXFIndex(SrcRow, SrcCol, replace);
  if (FSameBook) {
    // Within a workbook the format index means the same on both sides and can be set directly. It
    // is compared with what the destination shows, inherited formats included, so an equal format
    // creates no cell.
    if (sx != FDst->FSheet->GetXFIndex(DstRow, DstCol, replace)) FDst->FSheet->SetXF(DstRow, DstCol, sx);
    return;
  }
  TqxFormatList& xf = FDst->FBook->XFList();
  const int32_t nx = xf.SetFullFormat(FSrc.FBook->XFList().GetFullFormat(sx));  // holds one reference
  TXLSCellRef* d = FDst->FSheet->Cells().GetOrCreateValue(static_cast<uint32_t>(DstRow), static_cast<uint32_t>(DstCol));
  if (!d) {
    // No cell took the format, so the reference held since SetFullFormat is given back.
    xf.ReplaceIndex(nx, 0);
    return;
  }
  // The old format's reference is given back before its index is overwritten. Index 0 and below
  // holds none.
  if (d->FXFIndex > 0) xf.ReplaceIndex(d->FXFIndex, 0);
  d->FXFIndex = nx;
}

// Removes the parts of a cell that PasteMode names, on the source or the destination side.
// KeepFormat is looked at only where no cell exists: it lets that place go on showing the format
// of its row or column.
void TXLSCellEditor::ClearCell(bool OnSource, int Row, int Col, uint32_t PasteMode, bool KeepFormat) {
  if (!InSheet(Row, Col)) return;
  TSide& side = Side(OnSource);
  TXLSWorksheet& ws = *side.FSheet;
  TXLSCellHeap& heap = ws.Cells();
  TqxFormatList& xf = side.FBook->XFList();
  const uint32_t r = static_cast<uint32_t>(Row), c = static_cast<uint32_t>(Col);
  TXLSCellRef* cell = heap.GetValue(r, c);
  if (!cell) {
    if ((PasteMode & kFormats) && !KeepFormat) {
      // A missing cell shows its row's or column's format; a cell of XF 0 hides it.
      bool replace;
      const int inherited = ws.GetXFIndex(Row, Col, replace);
      // When the place already shows format 0 or 15, no cell has to be created to hide an
      // inherited one.
      if (inherited != 0 && inherited != 15) {
        if (TXLSCellRef* n = heap.GetOrCreateValue(r, c)) {
          // A created cell may come with a format index of its own, whose reference must be given
          // back before the index becomes 0.
          if (n->FXFIndex > 0) xf.ReplaceIndex(n->FXFIndex, 0);
          n->FXFIndex = 0;
        }
      }
    }
    if (PasteMode & kComments) RemoveComment(side, Row, Col);
    return;
  }
  // With the full mode nothing of the cell remains, so the cell itself is deleted, and the place
  // then shows whatever format its row or column has.
  if (PasteMode == kAll) {
    if (cell->IsMergeAnchor()) XLSUnMergeOwnArea(heap, Row, Col);
    // Fetched again because unmerging worked on the heap since the pointer was taken.
    cell = heap.GetValue(r, c);
    // The format's reference is given back while the cell still holds the index.
    if (cell->FXFIndex > 0) xf.ReplaceIndex(cell->FXFIndex, 0);
    heap.DeleteValue(r, c);
    RemoveComment(side, Row, Col);
    return;
  }
  if (PasteMode & kFormats) {
    if (cell->IsMergeAnchor()) XLSUnMergeOwnArea(heap, Row, Col);
    cell = heap.GetValue(r, c);
    if (cell->FXFIndex > 0) xf.ReplaceIndex(cell->FXFIndex, 0);
    cell->FXFIndex = 0;
  } else if (PasteMode & kNumFormat) {
    // A cell without a format of its own can hold a negative index; it is read as format 0.
    const int x = cell->FXFIndex > 0 ? cell->FXFIndex : 0;
    if (xf.GetNumFormat(x) != u"General")
      XLSApplyCellFormat(ws, Row, Col, Row, Col, false,
                         [&](int32_t from, bool rep) { return xf.SetNumFormat(from, u"General", rep); });
  }
  if (PasteMode & kValues) {
    // Looked up once more, since the format steps above may have changed the heap.
    if (TXLSCellRef* v = heap.GetValue(r, c)) ClearValue(heap, *v);
  }
  if (PasteMode & kComments) RemoveComment(side, Row, Col);
}

// ---- range edits ----

namespace {

// The last row at or below Row1 that holds a cell in columns Col1..Col2; -1 for none.
int LastCellRow(const TXLSCellHeap& heap, int Row1, int Col1, int Col2) {
  constexpr uint32_t TR = TXLSCellHeap::kTileRows, TC = TXLSCellHeap::kTileCols;
  // Goes from the last group upwards and from the last row of each group, so the first hit is the
  // answer. Groups and tiles that were not created are skipped whole.
  for (int gi = static_cast<int>(TXLSCellHeap::kGroups) - 1; gi >= Row1 / static_cast<int>(TR); --gi) {
    const TXLSCellHeap::TGroup* g = heap.GetGroup(static_cast<uint32_t>(gi));
    if (!g) continue;
    for (int rr = static_cast<int>(TR) - 1; rr >= 0; --rr) {
      const int row = gi * static_cast<int>(TR) + rr;
      // The remaining rows of this group lie even higher, above Row1.
      if (row < Row1) break;
      for (uint32_t t = static_cast<uint32_t>(Col1) / TC; t <= static_cast<uint32_t>(Col2) / TC; ++t) {
        const TXLSCellHeap::TTile* tile = g->FTiles[t].get();
        if (!tile) continue;
        // lo and hi are the wanted columns counted from the tile's left edge; a tile in the middle
        // of the range is tested over its full width.
        const uint32_t lo = std::max<uint32_t>(t * TC, static_cast<uint32_t>(Col1)) - t * TC;
        const uint32_t hi = std::min<uint32_t>(t * TC + TC - 1, static_cast<uint32_t>(Col2)) - t * TC;
        // Sets bits lo to hi: for 3 and 5 it is 63 & ~7 = 56, bits 3, 4 and 5. For hi 31 the
        // unsigned shift gives 0, and 0 - 1 sets every bit, as wanted.
        const uint32_t mask = ((2u << hi) - 1) & ~((1u << lo) - 1);
        if (tile->FMask[rr] & mask) return row;
      }
    }
  }
  return -1;
}

// The last column at or right of Col1 that holds a cell in rows Row1..Row2; -1 for none.
int LastCellCol(const TXLSCellHeap& heap, int Row1, int Row2, int Col1) {
  constexpr uint32_t TR = TXLSCellHeap::kTileRows, TC = TXLSCellHeap::kTileCols;
  int last = -1;
  for (uint32_t gi = static_cast<uint32_t>(Row1) / TR; gi <= static_cast<uint32_t>(Row2) / TR; ++gi) {
    const TXLSCellHeap::TGroup* g = heap.GetGroup(gi);
    if (!g) continue;
    const uint32_t r0 = std::max<uint32_t>(gi * TR, static_cast<uint32_t>(Row1));
    const uint32_t r1 = std::min<uint32_t>(gi * TR + TR - 1, static_cast<uint32_t>(Row2));
    // Tiles are tried from the right, and the loop ends once a tile's last column could not exceed
    // the best one found so far.
    for (int t = static_cast<int>(TXLSCellHeap::kTilesPerRow) - 1; t >= 0 && (t + 1) * static_cast<int>(TC) - 1 > last; --t) {
      const TXLSCellHeap::TTile* tile = g->FTiles[t].get();
      if (!tile) continue;
      for (uint32_t r = r0; r <= r1; ++r) {
        const uint32_t m = tile->FMask[r % TR];
        if (!m) continue;
        // The highest set bit is the row's last cell in this tile: for mask binary 10010, 31 - 27
        // = 4, the tile's fifth column.
        const int col = t * static_cast<int>(TC) + 31 - std::countl_zero(m);
        // A last cell left of Col1 means that this row has none from Col1 on in the tile.
        if (col >= Col1) last = std::max(last, col);
      }
    }
  }
  return last;
}

// A merged area: anchor and last cell.
struct TArea {
  int r1, c1, r2, c2;
};

// The merged areas anchored inside a rectangle, unmerged; the caller merges
// them again where their cells went.
std::vector<TArea> TakeAreas(TXLSCellHeap& heap, int Row1, int Col1, int Row2, int Col2) {
  // Areas are collected first and unmerged after the visit, so the heap is not changed while it is
  // walked. Callers dissolve the areas that cross the border beforehand, so those found here lie
  // wholly inside.
  std::vector<TArea> areas;
  heap.VisitCells(static_cast<uint32_t>(Row1), static_cast<uint32_t>(Row2), static_cast<uint32_t>(Col1),
                  static_cast<uint32_t>(Col2), [&](uint32_t r, uint32_t c, const TXLSCellRef& cell) {
                    TXLSMergeData d;
                    if (cell.IsMergeAnchor() && heap.GetMergeData(r, c, d))
                      areas.push_back({d.AnchorRow, d.AnchorCol, LastRowOf(d), LastColOf(d)});
                    return 1;
                  });
  for (const TArea& a : areas) XLSUnMergeOwnArea(heap, a.r1, a.c1);
  return areas;
}

// Moves the cells of source row SrcRow, columns Col1..Col2, to row DstRow
// and DCol columns further, as Insert and Delete do (mode 23, references
// unchanged, merged areas left to the caller). Only the columns where a
// source or destination cell or comment exists, or where the formats the
// two places inherit differ, do anything; they are visited left to right,
// or right to left when Backwards.
void ShiftRow(TXLSCellEditor& ed, TXLSWorksheet& ws, int SrcRow, int DstRow, int Col1, int Col2, int DCol,
              bool Backwards, const std::vector<uint8_t>& ColXFDiffers, std::vector<int>& cols) {
  TXLSCellHeap& heap = ws.Cells();
  TXLSRowInfoList& rows = ws.RowInfo();
  // cols is the caller's buffer, reused from row to row to save allocations.
  cols.clear();
  // Delete also asks for rows past the sheet's end, to empty the last rows it moved up.
  const bool srcInSheet = SrcRow <= xlsMaxRow;
  // When the two rows' formats differ, even a place without a cell changes its look by moving, so
  // every column has to be visited.
  if (srcInSheet && rows.GetXF(SrcRow) != rows.GetXF(DstRow)) {
    for (int c = Col1; c <= Col2; ++c) cols.push_back(c);
  } else {
    const auto add = [&](int c) {
      if (c >= Col1 && c <= Col2) cols.push_back(c);
    };
    if (srcInSheet)
      heap.ForEachCellInRow(static_cast<uint32_t>(SrcRow), [&](uint32_t, uint32_t c, const TXLSCellRef&) { add(int(c)); });
    // Destination cells count too, because one with no source above it must be emptied. They are
    // noted by source column: with DCol 2, a cell in column 7 is entered as 5.
    heap.ForEachCellInRow(static_cast<uint32_t>(DstRow), [&](uint32_t, uint32_t c, const TXLSCellRef&) { add(int(c) - DCol); });
    if (ed.HasComments(true)) {
      if (srcInSheet) ed.ForEachCommentInRow(true, SrcRow, add);
      ed.ForEachCommentInRow(true, DstRow, [&](int c) { add(c - DCol); });
    }
    if (srcInSheet && !ColXFDiffers.empty())
      for (int c = Col1; c <= Col2; ++c)
        if (ColXFDiffers[static_cast<size_t>(c)]) cols.push_back(c);
    // The same column can be added for several reasons, and the walk needs them in order; after
    // this each one is handled once.
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  }
  const auto one = [&](int c) {
    if (!srcInSheet || c > xlsMaxCol)
      ed.ClearCell(false, DstRow, c + DCol, xlsPasteAll, true);  // what comes from past the sheet is empty
    else
      ed.CopyCell(SrcRow, c, DstRow, c + DCol, xlsPasteAll, false, false);
  };
  // When cells move right within a row, the rightmost must go first: with DCol 2, column 5 lands
  // on 7, which must already have gone to 9.
  if (Backwards)
    for (auto it = cols.rbegin(); it != cols.rend(); ++it) one(*it);
  else
    for (int c : cols) one(c);
}

// Columns whose inherited format differs from the column DCol further (for
// shifts across columns that do not carry their column information).
std::vector<uint8_t> ColumnsDiffering(const TXLSColumnInfoList& cols, int Col1, int Col2, int DCol) {
  std::vector<uint8_t> differs;
  // An empty result means that nothing differs. Callers use it to skip rows that hold nothing.
  if (DCol == 0 || cols.GetColCount() == 0) return differs;
  differs.assign(xlsMaxCol + 1, 0);
  bool any = false;
  for (int c = std::max(Col1, 0); c <= std::min(Col2, xlsMaxCol); ++c) {
    const int d = c + DCol;
    if (d < 0 || d > xlsMaxCol) continue;
    // Marked by source column: with DCol 2, a difference between columns 5 and 7 sets entry 5.
    if (cols.GetXF(c) != cols.GetXF(d)) differs[static_cast<size_t>(c)] = any = true;
  }
  if (!any) differs.clear();
  return differs;
}

// 1 down / right, 0 up / left by the Shift argument; -1: the range's default.
int ShiftDirection(const Variant& Shift, int Along, int Across) {
  // A missing argument or another type leaves the choice to the range's shape; so does an integer
  // that fits neither direction.
  if (Shift.Type() != VarType::Integer) return -1;
  const int v = Shift.AsInteger();
  // Along is down for Insert and up for Delete, Across is right or left.
  if (v == Along) return 0;
  if (v == Across) return 1;
  return -1;
}

}  // namespace

void TXLSRange::ClearContents() {
  if (!IsAlive()) return;
  ClearCells();
  FWorkSheet->Workbook()->IncChangeID();
}

// Clears values, formats, comments, conditional formats and validations. Unlike ClearCell with the
// full mode, it keeps the cells themselves and the merged areas.
void TXLSRange::Clear() {
  if (!IsAlive()) return;
  TXLSCellHeap& heap = Cells();
  TqxFormatList& xf = XFList();
  std::vector<std::pair<int, int>> cells;
  heap.VisitCells(static_cast<uint32_t>(FFirstRow), static_cast<uint32_t>(FLastRow), static_cast<uint32_t>(FFirstCol),
                  static_cast<uint32_t>(FLastCol), [&](uint32_t r, uint32_t c, const TXLSCellRef&) {
                    // The positions are noted first, and the cells changed after the visit is
                    // over.
                    cells.emplace_back(int(r), int(c));
                    return 1;
                  });
  for (const auto& [r, c] : cells) {
    TXLSCellRef* cell = heap.GetValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
    ClearValue(heap, *cell);
    if (cell->FXFIndex > 0) xf.ReplaceIndex(cell->FXFIndex, 0);
    cell->FXFIndex = 0;
  }
  ClearComments();
  XLSClearBands(*FWorkSheet, FFirstRow, FFirstCol, FLastRow, FLastCol);
  FWorkSheet->Workbook()->IncChangeID();
}

void TXLSRange::Copy(IXLSRange& Destination) { Copy(Destination, xlsPasteAll); }

// The work is done by the destination, whose size decides how many cells are filled; the last
// argument tells a copy from a move.
void TXLSRange::Copy(IXLSRange& Destination, uint32_t PasteMode) { Destination.PasteFrom(*this, PasteMode, true); }

void TXLSRange::Move(IXLSRange& Destination) { Move(Destination, xlsPasteAll); }

void TXLSRange::Move(IXLSRange& Destination, uint32_t PasteMode) { Destination.PasteFrom(*this, PasteMode, false); }

void TXLSRange::PasteFrom(IXLSRange& Source, uint32_t PasteMode, bool IsCopy) {
  // A range of another implementation has no sheet that can be reached here, so nothing is pasted.
  auto* src = dynamic_cast<TXLSRange*>(&Source);
  if (!src || !IsAlive() || !src->IsAlive()) return;
  TXLSWorksheet& ss = *src->FWorkSheet;
  TXLSWorksheet& ds = *FWorkSheet;
  TXLSCellEditor ed(ss, ds);
  // A copy of the source's corners: the source may be this very range.
  const int sr1 = src->FFirstRow, sr2 = src->FLastRow, sc1 = src->FFirstCol, sc2 = src->FLastCol;
  const int srcRows = sr2 - sr1 + 1, srcCols = sc2 - sc1 + 1;
  const int rows = GetRowsCount(), cols = GetColumnsCount();
  // A source above (left of) the destination is walked from the far end, so
  // that no cell is read after it was overwritten.
  const bool upRows = sr1 < FFirstRow, upCols = sc1 < FFirstCol;
  // The source repeats to fill a larger destination. Rows 5 and 6 pasted onto rows 10 to 13 go
  // from the bottom: 6 to 13, 5 to 12, 6 to 11, 5 to 10.
  const auto srcRow = [&](int i) { return upRows ? sr2 - i % srcRows : sr1 + i % srcRows; };
  const auto srcCol = [&](int j) { return upCols ? sc2 - j % srcCols : sc1 + j % srcCols; };
  const auto dstRow = [&](int i) { return upRows ? FLastRow - i : FFirstRow + i; };
  const auto dstCol = [&](int j) { return upCols ? FLastCol - j : FFirstCol + j; };

  if (PasteMode & xlsPasteWidths) {
    const TXLSColumnInfoList& from = ss.ColumnInfo();
    TXLSColumnInfoList& to = ds.ColumnInfo();
    for (int j = 0; j < cols; ++j) {
      const TXLSColumnInfo* s = from.GetColInfo(srcCol(j));
      // A source column without information of its own has the sheet's default width, and that is
      // what gets copied.
      const uint16_t width = s ? s->FWidth : from.GetDefaultColInfo().FWidth;
      TXLSColumnInfo* d = to.GetColInfo(dstCol(j));
      // A destination column that already shows this width by default needs no entry.
      if (!d && width == to.GetDefaultColInfo().FWidth) continue;
      if (!d) d = to.CreateColumnInfo(dstCol(j));
      if (d) d->FWidth = width;
    }
  }
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) ed.CopyCell(srcRow(i), srcCol(j), dstRow(i), dstCol(j), PasteMode, true);
  if (PasteMode & xlsPasteValues) ds.Workbook()->IncChangeID();
  if (IsCopy) return;
  for (int r = sr1; r <= sr2; ++r)
    for (int c = sc1; c <= sc2; ++c) {
      // On the same sheet, source cells inside the destination now hold pasted content and must
      // not be cleared as left behind.
      if (ed.SameSheet() && r >= FFirstRow && r <= FLastRow && c >= FFirstCol && c <= FLastCol) continue;
      ed.ClearCell(true, r, c, PasteMode, false);
    }
  if (PasteMode & xlsPasteValues) ss.Workbook()->IncChangeID();
}

bool TXLSRange::Insert() { return Insert(Variant()); }

bool TXLSRange::Insert(const Variant& Shift) {
  if (!IsAlive()) return false;
  TXLSWorksheet& ws = *FWorkSheet;
  TXLSCellHeap& heap = ws.Cells();
  TXLSRowInfoList& rowInfo = ws.RowInfo();
  TXLSColumnInfoList& colInfo = ws.ColumnInfo();
  const int type = GetRangeType();
  int dir = ShiftDirection(Shift, xlShiftDown, xlShiftToRight);
  // With no direction given, whole columns shift to the right and everything else shifts down.
  if (dir < 0) dir = type == 1 ? 1 : 0;
  const bool right = dir == 1;
  const int h = GetRowsCount(), w = GetColumnsCount();
  const bool wholeRows = type == 2, wholeCols = type == 1;
  TXLSCellEditor ed(ws, ws);
  std::vector<int> buf;

  if (!right) {
    const int lastCell = LastCellRow(heap, FFirstRow, FFirstCol, FLastCol);
    // Refused before anything is changed if a cell would leave the sheet: inserting 3 rows fails
    // when a cell lies in one of the last 3.
    if (lastCell >= 0 && lastCell + h > xlsMaxRow) return false;
    // The shift reaches down to the last cell, row information or comment. Comments are capped at
    // the last row that still fits, and FFirstRow makes the loop run at least once.
    const int last = std::max({lastCell, rowInfo.GetRowCount() > 0 ? rowInfo.GetMaxRow() : -1, FFirstRow,
                               std::min(ed.LastCommentRow(FFirstRow, FFirstCol, FLastCol), xlsMaxRow - h)});
    XLSUnMergeOutgoingRanges(heap, FFirstRow, FFirstCol, last, FLastCol);
    std::vector<TArea> areas = TakeAreas(heap, FFirstRow, FFirstCol, last, FLastCol);
    // Formulas may be handed over only from rows whose destination is still in the sheet, hence
    // the cap.
    ed.SetMoveArea(FFirstRow, FFirstCol, std::min(last, xlsMaxRow - h), FLastCol);
    const std::vector<uint8_t> none;
    // From the bottom up: with h 2, row 5 lands on row 7, which must already have gone to 9.
    for (int sr = last; sr >= FFirstRow; --sr) {
      const int dr = sr + h;
      if (dr > xlsMaxRow) continue;  // only row information can lie there: dropped
      if (wholeRows) rowInfo.CopyRowFormat(dr, rowInfo.GetRowInfo(sr));
      ShiftRow(ed, ws, sr, dr, FFirstCol, FLastCol, 0, true, none, buf);
    }
    // The areas return h rows lower. One whose anchor would leave the sheet is dropped, and one
    // that only reaches past the end is cut there.
    for (const TArea& a : areas)
      if (a.r1 + h <= xlsMaxRow)
        heap.MergeArea(static_cast<uint32_t>(a.r1 + h), static_cast<uint32_t>(a.c1),
                       static_cast<uint32_t>(std::min(a.r2 + h, xlsMaxRow)), static_cast<uint32_t>(a.c2), false);
  } else {
    const int lastCell = LastCellCol(heap, FFirstRow, FLastRow, FFirstCol);
    if (lastCell >= 0 && lastCell + w > xlsMaxCol) return false;
    // The same limit as for rows, taken along the columns.
    const int last = std::max({lastCell, colInfo.GetColCount() > 0 ? colInfo.GetMaxCol() : -1, FFirstCol,
                               std::min(ed.LastCommentCol(FFirstRow, FLastRow, FFirstCol), xlsMaxCol - w)});
    XLSUnMergeOutgoingRanges(heap, FFirstRow, FFirstCol, FLastRow, last);
    std::vector<TArea> areas = TakeAreas(heap, FFirstRow, FFirstCol, FLastRow, last);
    ed.SetMoveArea(FFirstRow, FFirstCol, FLastRow, std::min(last, xlsMaxCol - w));
    // Whole columns take their column information along, from the right so that none is
    // overwritten before it is read. The formats then travel with the cells, so no differing
    // columns are looked for below.
    if (wholeCols)
      for (int sc = last; sc >= FFirstCol; --sc)
        if (sc + w <= xlsMaxCol) colInfo.CopyColFormat(sc + w, colInfo.GetColInfo(sc));
    const std::vector<uint8_t> differs = wholeCols ? std::vector<uint8_t>() : ColumnsDiffering(colInfo, FFirstCol, last, w);
    for (int r = FFirstRow; r <= FLastRow; ++r) {
      // Rows without cells have nothing to move unless the columns' formats differ.
      if (differs.empty() && !rowInfo.GetRowInfo(r) && !ed.HasComments(true)) continue;
      ShiftRow(ed, ws, r, r, FFirstCol, last, w, true, differs, buf);
    }
    for (const TArea& a : areas)
      if (a.c1 + w <= xlsMaxCol)
        heap.MergeArea(static_cast<uint32_t>(a.r1), static_cast<uint32_t>(a.c1 + w), static_cast<uint32_t>(a.r2),
                       static_cast<uint32_t>(std::min(a.c2 + w, xlsMaxCol)), false);
  }
  ws.Workbook()->IncChangeID();

  // The inserted cells: emptied, then formatted like the cells above (left of) them.
  const bool keep = type != 0;
  if (!right) {
    const TXLSRowInfo* above = FFirstRow > 0 ? rowInfo.GetRowInfo(FFirstRow - 1) : nullptr;
    // A copy, because the loop writes row information and the list may not keep its entries in
    // place. Of the pointer, only whether it was null is used from here on.
    const TXLSRowInfo aboveCopy = above ? *above : TXLSRowInfo();
    for (int r = FFirstRow; r <= std::min(FFirstRow + h - 1, xlsMaxRow); ++r) {
      if (wholeRows) rowInfo.CopyRowFormat(r, above ? &aboveCopy : nullptr);
      // The whole row is emptied before any format comes in: a merged area
      // copied from above covers the cells right of its anchor, which a later
      // clear would otherwise free and leave outside the area.
      for (int c = FFirstCol; c <= FLastCol; ++c) ed.ClearCell(false, r, c, xlsPasteAll, keep);
      // At row 0 the row above is -1, which CopyCell treats as empty, so the new cells get no
      // format.
      for (int c = FFirstCol; c <= FLastCol; ++c) ed.CopyCell(FFirstRow - 1, c, r, c, xlsPasteFormats, false);
    }
    // Rectangles from the first inserted row on move down by h; -1 leaves the lower end open.
    XLSMoveBands(ws, FFirstRow, wholeRows ? -1 : FFirstCol, -1, wholeRows ? -1 : FLastCol, h, 0);
  } else {
    const TXLSColumnInfo* left = FFirstCol > 0 ? colInfo.GetColInfo(FFirstCol - 1) : nullptr;
    const TXLSColumnInfo leftCopy = left ? *left : TXLSColumnInfo();
    if (wholeCols)
      for (int c = FFirstCol; c <= std::min(FFirstCol + w - 1, xlsMaxCol); ++c)
        colInfo.CopyColFormat(c, left ? &leftCopy : nullptr);
    // Every new cell is emptied before any format comes in: a merged area
    // copied from the left may cover the rows below its anchor.
    const int lastNew = std::min(FFirstCol + w - 1, xlsMaxCol);
    std::vector<int> rows;
    for (int r = FFirstRow; r <= FLastRow; ++r) {
      if (wholeCols && !rowInfo.GetRowInfo(r) && !ed.HasComments(true)) continue;  // no cell in the row
      // Only the rows emptied here take formats in the second pass.
      rows.push_back(r);
      for (int c = FFirstCol; c <= lastNew; ++c) ed.ClearCell(false, r, c, xlsPasteAll, keep);
    }
    for (int r : rows)
      for (int c = FFirstCol; c <= lastNew; ++c) ed.CopyCell(r, FFirstCol - 1, r, c, xlsPasteFormats, false);
    XLSMoveBands(ws, wholeCols ? -1 : FFirstRow, FFirstCol, wholeCols ? -1 : FLastRow, -1, 0, w);
  }
  return true;
}

bool TXLSRange::Delete() { return Delete(Variant()); }

bool TXLSRange::Delete(const Variant& Shift) {
  // Delete reports true even for a range that is no longer alive; a caller cannot tell from the
  // result that nothing was done.
  if (!IsAlive()) return true;
  TXLSWorksheet& ws = *FWorkSheet;
  TXLSCellHeap& heap = ws.Cells();
  TXLSRowInfoList& rowInfo = ws.RowInfo();
  TXLSColumnInfoList& colInfo = ws.ColumnInfo();
  const int type = GetRangeType();
  int dir = ShiftDirection(Shift, xlShiftUp, xlShiftToLeft);
  if (dir < 0) dir = type == 1 ? 1 : 0;
  const bool left = dir == 1;
  const int h = GetRowsCount(), w = GetColumnsCount();
  const bool wholeRows = type == 2, wholeCols = type == 1;
  TXLSCellEditor ed(ws, ws);
  std::vector<int> buf;

  // Areas of the deleted block go with it; those below (right of) it move.
  const auto keepMoved = [&](std::vector<TArea>& areas) {
    // An area that touches the deleted block is not merged again. When rows 5 and 6 are deleted,
    // one over rows 6 to 8 is lost and one over 8 to 9 returns at 6 to 7.
    std::erase_if(areas, [&](const TArea& a) {
      return a.r2 >= FFirstRow && a.r1 <= FLastRow && a.c2 >= FFirstCol && a.c1 <= FLastCol;
    });
  };
  if (!left) {
    const int last = std::max({LastCellRow(heap, FFirstRow, FFirstCol, FLastCol),
                               rowInfo.GetRowCount() > 0 ? rowInfo.GetMaxRow() : -1, FLastRow,
                               ed.LastCommentRow(FFirstRow, FFirstCol, FLastCol)});
    XLSUnMergeOutgoingRanges(heap, FFirstRow, FFirstCol, last, FLastCol);
    std::vector<TArea> areas = TakeAreas(heap, FFirstRow, FFirstCol, last, FLastCol);
    keepMoved(areas);
    ed.SetMoveArea(FLastRow + 1, FFirstCol, last, FLastCol);
    const std::vector<uint8_t> none;
    // Runs h rows past the last used one to empty what was vacated: deleting rows 5 and 6 with the
    // last at 10 moves 7..10 to 5..8, and the empty rows 11 and 12 clear 9 and 10. Going down
    // reads each row before it is overwritten.
    for (int sr = FLastRow + 1; sr <= last + h; ++sr) {
      const int dr = sr - h;
      if (wholeRows) rowInfo.CopyRowFormat(dr, sr <= xlsMaxRow ? rowInfo.GetRowInfo(sr) : nullptr);
      ShiftRow(ed, ws, sr, dr, FFirstCol, FLastCol, 0, false, none, buf);
    }
    for (const TArea& a : areas)
      heap.MergeArea(static_cast<uint32_t>(a.r1 - h), static_cast<uint32_t>(a.c1), static_cast<uint32_t>(a.r2 - h),
                     static_cast<uint32_t>(a.c2), false);
    if (wholeRows) {
      // Rectangles in the deleted rows are cut before the lower ones move up; in the other order,
      // those just moved in would be cut as well.
      XLSClearBands(ws, FFirstRow, -1, FLastRow, -1);
      XLSMoveBands(ws, FLastRow + 1, -1, -1, -1, -h, 0);
    } else {
      XLSClearBands(ws, FFirstRow, FFirstCol, FLastRow, FLastCol);
      XLSMoveBands(ws, FLastRow + 1, FFirstCol, -1, FLastCol, -h, 0);
    }
  } else {
    const int last = std::max({LastCellCol(heap, FFirstRow, FLastRow, FFirstCol),
                               colInfo.GetColCount() > 0 ? colInfo.GetMaxCol() : -1, FLastCol,
                               ed.LastCommentCol(FFirstRow, FLastRow, FFirstCol)});
    XLSUnMergeOutgoingRanges(heap, FFirstRow, FFirstCol, FLastRow, last);
    std::vector<TArea> areas = TakeAreas(heap, FFirstRow, FFirstCol, FLastRow, last);
    keepMoved(areas);
    ed.SetMoveArea(FFirstRow, FLastCol + 1, FLastRow, last);
    // Going past the last column resets the columns vacated at the right, and those whose source
    // is beyond the sheet are given null.
    if (wholeCols)
      for (int sc = FLastCol + 1; sc <= last + w; ++sc)
        colInfo.CopyColFormat(sc - w, sc <= xlsMaxCol ? colInfo.GetColInfo(sc) : nullptr);
    const std::vector<uint8_t> differs =
        wholeCols ? std::vector<uint8_t>() : ColumnsDiffering(colInfo, FLastCol + 1, last + w, -w);
    for (int r = FFirstRow; r <= FLastRow; ++r) {
      if (differs.empty() && !rowInfo.GetRowInfo(r) && !ed.HasComments(true)) continue;
      ShiftRow(ed, ws, r, r, FLastCol + 1, last + w, -w, false, differs, buf);
    }
    for (const TArea& a : areas)
      heap.MergeArea(static_cast<uint32_t>(a.r1), static_cast<uint32_t>(a.c1 - w), static_cast<uint32_t>(a.r2),
                     static_cast<uint32_t>(a.c2 - w), false);
    // As with rows, the deleted part is cut first and the rest moves left by w afterwards.
    if (wholeCols) {
      XLSClearBands(ws, -1, FFirstCol, -1, FLastCol);
      XLSMoveBands(ws, -1, FLastCol + 1, -1, -1, 0, -w);
    } else {
      XLSClearBands(ws, FFirstRow, FFirstCol, FLastRow, FLastCol);
      XLSMoveBands(ws, FFirstRow, FLastCol + 1, FLastRow, -1, 0, -w);
    }
  }
  ws.Workbook()->IncChangeID();
  return true;
}

// ---- unmerging ----

void TXLSRange::UnMergeCell(int Row, int Col) {
  // Positions outside the sheet are ignored, which also keeps a negative one from turning into a
  // huge unsigned index.
  if (IsAlive() && InSheet(Row, Col)) Cells().UnMergeCell(static_cast<uint32_t>(Row), static_cast<uint32_t>(Col));
}

void TXLSRange::UnMergeOutgoingRanges(int Row1, int Col1, int Row2, int Col2) {
  if (IsAlive()) XLSUnMergeOutgoingRanges(Cells(), Row1, Col1, Row2, Col2);
}

// ---- outline ----

void TXLSRange::Group(bool Rows) { Rows ? RowsGroup(1) : ColumnsGroup(1); }

// Grouping and ungrouping are one operation with a step of 1 or -1 on the current levels.
void TXLSRange::UnGroup(bool Rows) { Rows ? RowsGroup(-1) : ColumnsGroup(-1); }

void TXLSRange::RowsGroup(int Step) {
  if (!IsAlive()) return;
  TXLSRowInfoList& rows = FWorkSheet->RowInfo();
  // A level outside 1..8 is not stored: grouping past 8 or below 1 changes nothing.
  for (int r = FFirstRow; r <= FLastRow; ++r) rows.SetOutLineLevel(r, rows.GetOutlineLevel(r) + Step);
}

void TXLSRange::ColumnsGroup(int Step) {
  if (!IsAlive()) return;
  TXLSColumnInfoList& cols = FWorkSheet->ColumnInfo();
  // Each column steps from its own level, so levels 1 and 3 become 2 and 4 and nested groups keep
  // their shape.
  for (int c = FFirstCol; c <= FLastCol; ++c) cols.SetOutLineLevel(c, cols.GetOutlineLevel(c) + Step);
}

// Level 1 stands for no grouping, the same value the getters give for ungrouped rows and columns.
void TXLSRange::ClearOutline() {
  SetColumnsOutlineLevel(1);
  SetRowsOutlineLevel(1);
}

int TXLSRange::GetRowsOutlineLevel() const {
  if (!IsAlive()) return 1;
  const TXLSRowInfoList& rows = FWorkSheet->RowInfo();
  // The result is the deepest level in the range and at least 1: rows at 1, 3 and 2 give 3.
  int level = 1;
  for (int r = FFirstRow; r <= FLastRow; ++r) level = std::max(level, rows.GetOutlineLevel(r));
  return level;
}

void TXLSRange::SetRowsOutlineLevel(int Level) {
  if (!IsAlive()) return;
  for (int r = FFirstRow; r <= FLastRow; ++r) FWorkSheet->RowInfo().SetOutLineLevel(r, Level);
}

int TXLSRange::GetColumnsOutlineLevel() const {
  if (!IsAlive()) return 1;
  const TXLSColumnInfoList& cols = FWorkSheet->ColumnInfo();
  int level = 1;
  for (int c = FFirstCol; c <= FLastCol; ++c) level = std::max(level, cols.GetOutlineLevel(c));
  return level;
}

void TXLSRange::SetColumnsOutlineLevel(int Level) {
  if (!IsAlive()) return;
  for (int c = FFirstCol; c <= FLastCol; ++c) FWorkSheet->ColumnInfo().SetOutLineLevel(c, Level);
}

}  // namespace tessel
