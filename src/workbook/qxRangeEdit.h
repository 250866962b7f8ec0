// Range edits: the two per-cell workers under Copy, Move, Insert and Delete
// (copy one cell, clear one cell, both by paste mode), the unmerging of
// merged areas that cross a rectangle's edges, and the walk that cuts and
// moves the rectangles of conditional formats and data validations.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tessel {

class TXLSBook;
class TXLSCellHeap;
class TXLSCompiledFormula;
class TXLSWorksheet;
class TMSOShapeTextBox;

// Copies and clears cells from one source sheet to one destination sheet
// (the same sheet, another sheet of the workbook, or a sheet of another
// workbook), for the time of one edit. Rows and columns are 0-based.
class TXLSCellEditor {
 public:
  TXLSCellEditor(TXLSWorksheet& Source, TXLSWorksheet& Dest);
  TXLSCellEditor(const TXLSCellEditor&) = delete;
  TXLSCellEditor& operator=(const TXLSCellEditor&) = delete;

  // One cell by paste mode. A source outside the sheet clears the
  // destination; a destination outside the sheet is dropped; a cell copied
  // onto itself is left as it is. With Relative a formula's relative
  // references move by the distance. Without Merges, bit 1 leaves merged
  // areas alone (Insert and Delete move them whole).
  void CopyCell(int SrcRow, int SrcCol, int DstRow, int DstCol, uint32_t PasteMode, bool Relative,
                bool Merges = true);
  // Clears one cell of the source (OnSource) or destination sheet by paste
  // mode; mode 23 deletes the cell. KeepFormat: a missing cell is not made
  // to hide its row's or column's format.
  void ClearCell(bool OnSource, int Row, int Col, uint32_t PasteMode, bool KeepFormat);

  // Insert and Delete: the cells of this source rectangle move on the sheet
  // as a whole, so a copy without Relative hands a formula over as it is
  // (its result and, when its whole block lies inside, an array formula
  // with it) instead of copying it.
  void SetMoveArea(int Row1, int Col1, int Row2, int Col2) {
    FMoveArea = {Row1, Col1, Row2, Col2};
    FMoving = true;
  }

  bool SameSheet() const noexcept { return FSameSheet; }
  bool SameBook() const noexcept { return FSameBook; }
  // Whether the source or destination sheet has any comment.
  bool HasComments(bool OnSource) const { return !Side(OnSource).FComments.empty(); }
  // The last row at or below Row1 with a comment in columns Col1..Col2, and
  // the last column at or right of Col1 with one in rows Row1..Row2; -1 for none.
  int LastCommentRow(int Row1, int Col1, int Col2) const;
  int LastCommentCol(int Row1, int Row2, int Col1) const;
  // Calls f(col) for each column of a row that holds a comment.
  template <class F>
  void ForEachCommentInRow(bool OnSource, int Row, F&& f) const {
    const auto& m = Side(OnSource).FComments;
    const uint32_t key = static_cast<uint32_t>(Row) << 8;
    for (auto it = m.lower_bound(key); it != m.end() && (it->first >> 8) == static_cast<uint32_t>(Row); ++it)
      f(static_cast<int>(it->first & 0xFF));
  }

 private:
  struct TSide {
    TXLSWorksheet* FSheet = nullptr;
    TXLSBook* FBook = nullptr;
    // The sheet's comments by cell (row << 8 | column), kept up to date by the edit.
    std::map<uint32_t, TMSOShapeTextBox*> FComments;
  };
  const TSide& Side(bool OnSource) const { return OnSource ? FSrc : *FDst; }
  TSide& Side(bool OnSource) { return OnSource ? FSrc : *FDst; }
  static void IndexComments(TSide& s);
  TMSOShapeTextBox* CommentAt(const TSide& s, int Row, int Col) const;
  void PutComment(TSide& s, int Row, int Col, std::u16string Text, std::u16string Author, bool Visible);
  void RemoveComment(TSide& s, int Row, int Col);

  void CopyNumFormat(int SrcRow, int SrcCol, int DstRow, int DstCol);
  void CopyValue(int SrcRow, int SrcCol, int DstRow, int DstCol, bool Relative);
  void CopyMerge(int SrcRow, int SrcCol, int DstRow, int DstCol);
  void CopyFormat(int SrcRow, int SrcCol, int DstRow, int DstCol);

  // Whether a formula goes over by its slot (see SetMoveArea).
  bool MovesWhole(const TXLSCompiledFormula& f) const;

  struct TRect {
    int r1 = 0, c1 = 0, r2 = -1, c2 = -1;
  } FMoveArea;
  bool FMoving = false;
  TSide FSrc, FDstOwn;
  TSide* FDst;
  bool FSameSheet, FSameBook;
};

// Unmerges the merged areas that cross the edges of a rectangle: those with
// a cell in its first row and their anchor above it, a cell in its last row
// and their end below it, and the same for the first and last column.
void XLSUnMergeOutgoingRanges(TXLSCellHeap& Heap, int Row1, int Col1, int Row2, int Col2);
// Unmerges the area anchored at the cell: only cells that still name it as
// their anchor lose their merge data.
void XLSUnMergeOwnArea(TXLSCellHeap& Heap, int AnchorRow, int AnchorCol);

// The rectangles of the sheet's conditional formats and data validations:
// the part inside the bounds cut out, or moved by (DRow, DCol) and clipped
// to the sheet. A negative bound leaves that side open.
void XLSClearBands(TXLSWorksheet& Sheet, int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2);
void XLSMoveBands(TXLSWorksheet& Sheet, int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2, int32_t DRow,
                  int32_t DCol);

}  // namespace tessel
