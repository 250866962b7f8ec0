// The range object: addressing and views, values, merges, selection, sizes
// and hidden flags; the worksheet's range-producing operations; and the
// format walker shared by every format setter.
#include "workbook/qxRange.h"

#include <algorithm>
#include <cmath>

#include "export/qxCSV.h"
#include "tessel/Limits.h"
#include "tessel/Variant.h"
#include "workbook/qxBook.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxHyperlink.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxUnits.h"

namespace tessel {
namespace {

// The 64-bit parameters let callers add an offset to an int edge and test the sum before narrowing
// it; in 32 bits a large offset could overflow first.
bool RowInSheet(int64_t r) noexcept { return r >= 0 && r <= xlsMaxRow; }
bool ColInSheet(int64_t c) noexcept { return c >= 0 && c <= xlsMaxCol; }

// The text that fills cells beyond a smaller array.
const Variant& NotAvailable() {
  // Built once and kept for the life of the program, so its address can be passed as a one-element
  // value source that is read with step 0.
  static const Variant v(u"#N/D");
  return v;
}

// Calls f(row, col, cell) for every existing cell of a rectangle, row by
// row; stops when f returns true. Only the tiles that exist are visited.
template <class F>
bool FindCellInRect(const TXLSCellHeap& heap, int Row1, int Col1, int Row2, int Col2, F&& f) {
  // The bounds must be 0-based, ordered and inside the sheet: they are cast to unsigned and index
  // the tiles unchecked, so a negative column would read far outside the array.
  constexpr uint32_t TR = TXLSCellHeap::kTileRows, TC = TXLSCellHeap::kTileCols;
  for (uint32_t gi = static_cast<uint32_t>(Row1) / TR; gi <= static_cast<uint32_t>(Row2) / TR; ++gi) {
    const TXLSCellHeap::TGroup* g = heap.GetGroup(gi);
    if (!g) continue;
    // The first and last groups may lie partly outside the rectangle, so their rows are cut to it;
    // the groups between them are walked in full.
    const uint32_t r0 = std::max<uint32_t>(gi * TR, static_cast<uint32_t>(Row1));
    const uint32_t r1 = std::min<uint32_t>(gi * TR + TR - 1, static_cast<uint32_t>(Row2));
    for (uint32_t r = r0; r <= r1; ++r) {
      for (uint32_t t = static_cast<uint32_t>(Col1) / TC; t <= static_cast<uint32_t>(Col2) / TC; ++t) {
        const TXLSCellHeap::TTile* tile = g->FTiles[t].get();
        if (!tile) continue;
        // Only the columns of the rectangle.
        const uint32_t lo = std::max<uint32_t>(t * TC, static_cast<uint32_t>(Col1)) - t * TC;
        // lo and hi count from the tile's own first column. If tiles were 16 columns wide, columns
        // 5 to 20 would be visited as 5 to 15 of the first tile and 0 to 4 of the second.
        const uint32_t hi = std::min<uint32_t>(t * TC + TC - 1, static_cast<uint32_t>(Col2)) - t * TC;
        if (tile->ForEachInRow(r % TR, lo, hi, [&](uint32_t c, TXLSCellRef& cell) { return f(r, t * TC + c, cell); }))
          return true;
      }
    }
  }
  return false;
}

// The last row and column of a merged area (a missing size counts as one).
int LastRowOf(const TXLSMergeData& d) noexcept { return d.AnchorRow + static_cast<int>(std::max<uint32_t>(d.RowCount, 1)) - 1; }
// An area anchored at column 3 with a count of 2 ends at column 4; with a count of 0 it ends at 3,
// its own anchor.
int LastColOf(const TXLSMergeData& d) noexcept { return d.AnchorCol + static_cast<int>(std::max<uint16_t>(d.ColCount, 1)) - 1; }

}  // namespace

// ---- the format walker ----

namespace {

// One cell: the last (old -> new) pair is reused, the reference count
// following what the cell held.
class TXFPairCache {
 public:
  // Proc is kept by reference, so the caller's function must outlive the cache. The initial from
  // of -1 matches no cell, because a cell without a format is looked up as 0.
  TXFPairCache(TqxFormatList& XF, const TXLSSetXFProc& Proc) : FXF(XF), FProc(Proc) {}
  void Reset() { from = to = -1; }
  void operator()(TXLSCellRef& c) {
    // A covered cell of a merge is passed over: its format index and the reference counts stay as
    // they are.
    if (c.IsCovered()) return;
    const int32_t old = c.FXFIndex > 0 ? c.FXFIndex : 0;
    const bool replace = old > 0;
    // For three cells in a row with format 5, the first calls Proc(5, true) and gets, say, 9; the
    // other two just move one reference each from 5 to 9. A cell at format 0 has no reference to
    // give up, so the new format merely gains one. Skipping either count would leave the list
    // believing in too many or too few users of a format.
    if (old == from) {
      if (replace)
        FXF.ReplaceIndex(from, to);
      else
        FXF.IncReferredCount(to);
    } else {
      to = FProc(old, replace);
      from = old;
    }
    c.FXFIndex = to;
  }
  int32_t from = -1, to = -1;

 private:
  TqxFormatList& FXF;
  const TXLSSetXFProc& FProc;
};

void ApplyToCells(TXLSCellHeap& heap, int Row1, int Col1, int Row2, int Col2, bool Create, TXFPairCache& cell) {
  // Without Create the walk touches the cells that exist. With it each position of the rectangle
  // gets a cell, so the cost follows the area and not the content.
  if (!Create) {
    FindCellInRect(heap, Row1, Col1, Row2, Col2, [&](uint32_t, uint32_t, TXLSCellRef& c) {
      cell(c);
      return false;
    });
    return;
  }
  for (int r = Row1; r <= Row2; ++r)
    for (int c = Col1; c <= Col2; ++c)
      if (TXLSCellRef* p = heap.GetOrCreateValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c))) cell(*p);
}

// Cuts a rectangle to the sheet; false when nothing of it is left.
bool ClampToSheet(int& Row1, int& Col1, int& Row2, int& Col2) noexcept {
  // The caller's own edges are changed. Rows -3 to 5 become 0 to 5, while a rectangle wholly
  // outside ends with its first edge past its last and is reported as empty.
  Row1 = std::max(Row1, 0);
  Col1 = std::max(Col1, 0);
  Row2 = std::min(Row2, xlsMaxRow);
  Col2 = std::min(Col2, xlsMaxCol);
  return Row1 <= Row2 && Col1 <= Col2;
}

}  // namespace

// Formats cells alone and leaves row and column records untouched, even for a rectangle that spans
// whole rows or columns; XLSApplyFormat is the one that treats those specially.
void XLSApplyCellFormat(TXLSWorksheet& Sheet, int Row1, int Col1, int Row2, int Col2, bool Create,
                        const TXLSSetXFProc& Proc) {
  if (!Sheet.IsAlive() || !ClampToSheet(Row1, Col1, Row2, Col2)) return;
  TXFPairCache cell(Sheet.Workbook()->XFList(), Proc);
  ApplyToCells(Sheet.Cells(), Row1, Col1, Row2, Col2, Create, cell);
}

// Chooses among three ways: whole columns, whole rows, or plain cells. The column test comes
// first, so a range over the entire sheet is handled as columns and does not create a record per
// row.
void XLSApplyFormat(TXLSWorksheet& Sheet, int Row1, int Col1, int Row2, int Col2, bool Create,
                    const TXLSSetXFProc& Proc) {
  if (!Sheet.IsAlive() || !ClampToSheet(Row1, Col1, Row2, Col2)) return;
  TqxFormatList& xf = Sheet.Workbook()->XFList();
  TXLSCellHeap& heap = Sheet.Cells();
  TXLSRowInfoList& rows = Sheet.RowInfo();
  TXLSColumnInfoList& cols = Sheet.ColumnInfo();

  TXFPairCache cell(xf, Proc);
  // References into the cache, so that the row branch below can share one remembered pair between
  // existing cells and the new cells it makes.
  int32_t& from = cell.from;
  int32_t& to = cell.to;

  if (Row1 == 0 && Row2 == xlsMaxRow) {
    // Whole columns: the column's format, then the cells it holds.
    constexpr uint32_t TR = TXLSCellHeap::kTileRows, TC = TXLSCellHeap::kTileCols;
    for (int c = Col1; c <= Col2; ++c) {
      if (TXLSColumnInfo* ci = Create ? cols.CreateColumnInfo(c) : cols.GetColInfo(c))
        ci->FXFIndex = Proc(ci->FXFIndex, true);  // the column's reference moves with it
      // Proc was just called outside the cache and may have changed the format list, so the pair
      // remembered from the previous column is dropped and the first cell asks again.
      from = to = -1;
      // A column lies in the same tile slot of each group, at one bit of the row masks. Going by
      // group and testing that bit reaches the column's cells without a lookup for each row of the
      // sheet.
      const uint32_t t = static_cast<uint32_t>(c) / TC, bit = 1u << (static_cast<uint32_t>(c) % TC);
      for (uint32_t gi = 0; gi < TXLSCellHeap::kGroups; ++gi) {
        const TXLSCellHeap::TGroup* g = heap.GetGroup(gi);
        const TXLSCellHeap::TTile* tile = g ? g->FTiles[t].get() : nullptr;
        if (!tile) continue;
        for (uint32_t r = 0; r < TR; ++r)
          if (tile->FMask[r] & bit) cell(tile->At(r, c % TC));
      }
    }
    return;
  }

  if (Col1 == 0 && Col2 == xlsMaxCol) {
    // Whole rows: the row's format, the cells it holds, and a new cell where
    // a column has a format of its own (the column's format, changed), since
    // a missing cell would show the row's format instead.
    int spanFirst = 0, spanLast = 0;
    // The span covers the columns that hold cells or have records; outside it a row has nothing to
    // change. Cells in columns 3 to 6 and column records in 5 to 9 give 3 to 9. Without cells it
    // starts at 0, which costs a few lookups and changes nothing.
    if (heap.GetRowCount() > 0 && heap.GetColCount() > 0) {
      spanFirst = heap.GetMinCol();
      spanLast = heap.GetMaxCol();
    }
    if (cols.GetColCount() > 0) {
      spanFirst = std::min(spanFirst, cols.GetMinCol());
      spanLast = std::max(spanLast, cols.GetMaxCol());
    }
    for (int r = Row1; r <= Row2; ++r) {
      if (TXLSRowInfo* ri = Create ? rows.GetOrCreateRowInfo(r) : rows.GetRowInfo(r)) {
        const int32_t nw = Proc(ri->FXFIndex, true);
        // Without Create a row whose format did not change is not marked as having one of its own.
        if (Create || nw != ri->FXFIndex) {
          ri->FXFIndex = nw;
          ri->FXFIndexSet = true;
        }
      }
      from = to = -1;
      // New cells are needed just where a column's format competes with the row's. Without column
      // records, or when nothing may be created, the existing cells are enough.
      if (cols.GetColCount() == 0 || !Create) {
        heap.ForEachCellInRow(static_cast<uint32_t>(r), [&](uint32_t, uint32_t, TXLSCellRef& c) { cell(c); });
        continue;
      }
      for (int c = spanFirst; c <= spanLast; ++c) {
        if (TXLSCellRef* p = heap.GetValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c))) {
          cell(*p);
          continue;
        }
        // A column without a record needs no cell here: the row's new format already shows
        // through.
        if (!cols.GetColInfo(c)) continue;
        const int32_t colXF = cols.GetXF(c);
        // The column keeps its format and its reference, hence false for Proc. If the column has 4
        // and Proc turns it into 11, the new cell takes 11 and the column stays at 4.
        if (colXF == from) {
          xf.IncReferredCount(to);
        } else {
          to = Proc(colXF, false);
          from = colXF;
        }
        TXLSCellRef* p = heap.GetOrCreateValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
        // The new cell took the row's format with a reference; it holds `to` instead.
        if (p->FXFIndex > 0) xf.ReplaceIndex(p->FXFIndex, 0);
        p->FXFIndex = to;
      }
    }
    return;
  }

  ApplyToCells(heap, Row1, Col1, Row2, Col2, Create, cell);
}

// ---- construction ----

TXLSRange::TXLSRange(std::shared_ptr<TXLSWorksheet> WorkSheet, int Row1, int Col1, int Row2, int Col2)
    : FWorkSheet(std::move(WorkSheet)) {
  // All four bounds are checked before they are ordered, so the corners may come in any order:
  // rows 7 and 2 give 2 to 7. A bound outside the sheet raises and no range comes into being.
  if (!RowInSheet(Row1) || !RowInSheet(Row2) || !ColInSheet(Col1) || !ColInSheet(Col2)) throw EXLSIndexError();
  FFirstRow = std::min(Row1, Row2);
  FLastRow = std::max(Row1, Row2);
  FFirstCol = std::min(Col1, Col2);
  FLastCol = std::max(Col1, Col2);
}

TXLSRange::TXLSRange(std::shared_ptr<TXLSWorksheet> WorkSheet, std::u16string_view Cell1, std::u16string_view Cell2)
    : FWorkSheet(std::move(WorkSheet)) {
  uint16_t r1 = 0, r2 = 0;
  uint8_t c1 = 0, c2 = 0;
  // Both texts must parse as cell references; any result but 1 raises the same error as an index
  // outside the sheet.
  if (GetCellRef(Cell1, r1, c1) != 1 || GetCellRef(Cell2, r2, c2) != 1) throw EXLSIndexError();
  FFirstRow = std::min(r1, r2);
  FLastRow = std::max(r1, r2);
  FFirstCol = std::min(c1, c2);
  FLastCol = std::max(c1, c2);
}

// ---- addressing and views ----

std::shared_ptr<IXLSRange> TXLSRange::GetItem(int Row, int Col) {
  // Row and Col count from 1 at the range's first cell and are limited by the sheet, not by the
  // range. In a range starting at 0-based row 4, Row 3 is row 6 and Row 0 is row 3, just above the
  // range.
  const int64_t r = int64_t(FFirstRow) + Row - 1, c = int64_t(FFirstCol) + Col - 1;
  if (!RowInSheet(r) || !ColInSheet(c)) throw EXLSIndexError();
  return NewRange(static_cast<int>(r), static_cast<int>(c), static_cast<int>(r), static_cast<int>(c));
}

std::shared_ptr<IXLSRange> TXLSRange::GetOffsetRange(int RowOffset, int ColOffset) {
  const int64_t r = int64_t(FFirstRow) + RowOffset, c = int64_t(FFirstCol) + ColOffset;
  if (!RowInSheet(r) || !ColInSheet(c)) throw EXLSIndexError();
  // One offset range is kept and moved: a second call shifts the very object the first call
  // returned, so a caller that still holds it sees it move. The offset counts from this range and
  // not from the last result.
  std::shared_ptr<TXLSRange> range = FOffsetRange ? FOffsetRange : NewRange(FFirstRow, FFirstCol, FLastRow, FLastCol);
  range->ShiftTo(static_cast<int>(r), static_cast<int>(c));  // raises before anything changes
  FOffsetRange = std::move(range);
  return FOffsetRange;
}

void TXLSRange::ShiftTo(int Row, int Col) {
  // The size is kept, so rows 2 to 4 shifted to row 10 become 10 to 12. Both ends are checked
  // before any field is written, which leaves the range intact when the move raises.
  const int64_t lastRow = int64_t(Row) + (FLastRow - FFirstRow), lastCol = int64_t(Col) + (FLastCol - FFirstCol);
  if (!RowInSheet(Row) || !RowInSheet(lastRow) || !ColInSheet(Col) || !ColInSheet(lastCol)) throw EXLSIndexError();
  FFirstRow = Row;
  FLastRow = static_cast<int32_t>(lastRow);
  FFirstCol = Col;
  FLastCol = static_cast<int32_t>(lastCol);
}

// Spanning all columns makes GetRangeType answer 2 and sends a format change to the row records.
std::shared_ptr<IXLSRowsRange> TXLSRange::GetEntireRow() { return NewRange(FFirstRow, 0, FLastRow, xlsMaxCol); }

std::shared_ptr<IXLSColsRange> TXLSRange::GetEntireColumn() { return NewRange(0, FFirstCol, xlsMaxRow, FLastCol); }

std::shared_ptr<IXLSRowRange> TXLSRange::GetRowByIndex(int Index) {
  const int64_t r = int64_t(FFirstRow) + Index - 1;
  if (!RowInSheet(r)) throw EXLSIndexError();
  return NewRange(static_cast<int>(r), FFirstCol, static_cast<int>(r), FLastCol);
}

std::shared_ptr<IXLSColRange> TXLSRange::GetColByIndex(int Index) {
  const int64_t c = int64_t(FFirstCol) + Index - 1;
  if (!ColInSheet(c)) throw EXLSIndexError();
  return NewRange(FFirstRow, static_cast<int>(c), FLastRow, static_cast<int>(c));
}

int TXLSRange::GetXFIndex(int Row, int Col, bool& ReplaceIndex) const {
  // Set before the sheet is asked, so the caller gets a defined value for a dead range too.
  ReplaceIndex = false;
  return IsAlive() ? FWorkSheet->GetXFIndex(Row, Col, ReplaceIndex) : 0;
}

int TXLSRange::XFIndex() const {
  // The format of the whole range is answered by its top left cell; other cells may differ.
  bool replace;
  return GetXFIndex(FFirstRow, FFirstCol, replace);
}

int TXLSRange::GetRangeType() const noexcept {
  // Columns are tested first, as in XLSApplyFormat, so the entire sheet answers 1.
  if (FFirstRow == 0 && FLastRow == xlsMaxRow) return 1;
  if (FFirstCol == 0 && FLastCol == xlsMaxCol) return 2;
  return 0;
}

void TXLSRange::SetXFProperty(const TXLSSetXFProc& Proc) {
  if (IsAlive()) XLSApplyFormat(*FWorkSheet, FFirstRow, FFirstCol, FLastRow, FLastCol, true, Proc);
}

// Dereferences the sheet's workbook without a test; callers check IsAlive first.
TqxFormatList& TXLSRange::XFList() const { return FWorkSheet->Workbook()->XFList(); }

uint32_t TXLSRange::GetCustomColor(int Index) const {
  return IsAlive() ? FWorkSheet->Workbook()->GetCustomColor(Index) : 0;
}

int TXLSRange::GetCustomColorIndex(uint32_t Color) const {
  return IsAlive() ? FWorkSheet->Workbook()->GetCustomColorIndex(Color) : 1;
}

// ---- values ----

Variant TXLSRange::CellValue(int Row, int Col, bool Formula) const {
  TXLSCellHeap& heap = Cells();
  const TXLSCellRef* cell = heap.GetValue(static_cast<uint32_t>(Row), static_cast<uint32_t>(Col));
  // Reading creates nothing: a missing cell is Null.
  if (!cell) return Variant::Null();
  const uint16_t r = static_cast<uint16_t>(Row);
  const uint8_t c = static_cast<uint8_t>(Col);
  if (Formula) return cell->GetFormula(heap, r, c);
  Variant v = cell->GetValue(heap, r, c);
  // A number under a date format is a date.
  if (v.Type() == VarType::Double && XFList().IsDateFormat(cell->FXFIndex > 0 ? cell->FXFIndex : 0))
    return ExcelDateToVar(v.AsDouble());
  return v;
}

Variant TXLSRange::GetValue() const { return CellValues(false); }

Variant TXLSRange::GetFormula() const { return CellValues(true); }

// One cell's value or formula, or a block of them (Null where no cell exists).
Variant TXLSRange::CellValues(bool Formula) const {
  if (!IsAlive()) return Variant::Null();
  if (FFirstRow == FLastRow && FFirstCol == FLastCol) return CellValue(FFirstRow, FFirstCol, Formula);
  return BlockValues(FFirstRow, FLastRow, Formula);
}

Variant TXLSRange::BlockValues(int Row1, int Row2, bool Formula) const {
  Variant result = Variant::Array2D(Row2 - Row1 + 1, GetColumnsCount(), 0, 0);
  VariantArray& a = *result.AsArray();
  Variant* out = a.Data();
  // The walk below visits existing cells alone, so the gaps must hold Null beforehand.
  for (size_t i = 0; i < a.Size(); ++i) out[i] = Variant::Null();
  const int cols = GetColumnsCount();
  // Whether an XF shows dates, asked once per XF of the block.
  std::vector<int8_t> isDate;
  TXLSCellHeap& heap = Cells();
  FindCellInRect(heap, Row1, FFirstCol, Row2, FLastCol, [&](uint32_t r, uint32_t c, TXLSCellRef& cell) {
    // The array is laid out row by row. In a block that starts at row 4, column 2 and is 3 wide,
    // cell (5, 3) goes to slot 1 * 3 + 1 = 4.
    Variant& v = out[size_t(r - Row1) * cols + (c - FFirstCol)];
    if (Formula) {
      v = cell.GetFormula(heap, static_cast<uint16_t>(r), static_cast<uint8_t>(c));
      return false;
    }
    v = cell.GetValue(heap, static_cast<uint16_t>(r), static_cast<uint8_t>(c));
    if (v.Type() != VarType::Double) return false;
    const size_t xf = cell.FXFIndex > 0 ? static_cast<size_t>(cell.FXFIndex) : 0;
    bool date;
    if (xf < 0x10000) {  // XF indexes are 16-bit in the file
      // -1 means not asked yet. Indexes past 16 bits are asked each time, so an odd index cannot
      // blow up the table.
      if (xf >= isDate.size()) isDate.resize(xf + 1, -1);
      if (isDate[xf] < 0) isDate[xf] = XFList().IsDateFormat(static_cast<int32_t>(xf)) ? 1 : 0;
      date = isDate[xf];
    } else {
      date = XFList().IsDateFormat(static_cast<int32_t>(xf));
    }
    if (date) v = ExcelDateToVar(v.AsDouble());  // a number under a date format is a date
    return false;
  });
  return result;
}

int TXLSRange::SaveAs(const std::string& FileName, int FileFormat) {
  return FileFormat == xlHTML ? SaveAsHTML(FileName) : SaveText(&FileName, nullptr, FileFormat);
}

int TXLSRange::SaveAs(TStream& Stream, int FileFormat) {
  return FileFormat == xlHTML ? SaveAsHTML(Stream) : SaveText(nullptr, &Stream, FileFormat);
}

int TXLSRange::SaveText(const std::string* FileName, TStream* Stream, int FileFormat) {
  // Exactly one of FileName and Stream is set by the two SaveAs forms. Formats outside the text
  // range end here with -1.
  if (!IsAlive() || FileFormat < xlCSV || FileFormat > xlUnicodeTSV) return -1;
  try {
    const bool unicode = FileFormat == xlUnicodeCSV || FileFormat == xlUnicodeTSV;
    TXLSCSVSaver csv(unicode);
    TXLSTSVSaver tsv(unicode);
    TXLSCSVSaver& saver = FileFormat == xlCSV || FileFormat == xlUnicodeCSV ? csv : tsv;
    if (FFirstRow == FLastRow && FFirstCol == FLastCol) {
      const Variant value = GetValue();
      return Stream ? saver.SaveAs(*Stream, value) : saver.SaveAs(*FileName, value);
    }
    // A block goes to the saver a few hundred rows at a time.
    const auto lines = [this](int first, int count) {
      // first counts from 0 within the range: a request for 100 lines from 200 reads rows
      // FFirstRow + 200 to FFirstRow + 299. This keeps a large range from being copied into one
      // array.
      return BlockValues(FFirstRow + first, FFirstRow + first + count - 1, false);
    };
    return Stream ? saver.SaveLines(*Stream, GetRowsCount(), lines) : saver.SaveLines(*FileName, GetRowsCount(), lines);
  } catch (const std::exception&) {
    // Failures thrown while reading or writing end as the same -1 as an unsupported format.
    return -1;
  }
}

bool TXLSRange::GetHasFormula() const {
  if (!IsAlive()) return false;
  // The walk stops at the first formula, so one such cell is enough for true.
  return FindCellInRect(Cells(), FFirstRow, FFirstCol, FLastRow, FLastCol,
                        [](uint32_t, uint32_t, TXLSCellRef& c) { return c.GetHasFormula(); });
}

namespace {

// One value into the store, as TXLSCellRef::SetValue sets it. Numbers and
// Booleans, the bulk of a copied table, go straight to the store's setters.
void PutCellValue(TXLSCellHeap& Heap, uint32_t Row, uint32_t Col, const Variant& Value) {
  // Integers go in as doubles. A position for which the store gives no cell is skipped without an
  // error.
  switch (Value.Type()) {
    case VarType::Integer:
    case VarType::Double:
      if (TXLSCellRef* cell = Heap.GetOrCreateValue(Row, Col)) Heap.SetNumber(*cell, Value.AsDouble());
      return;
    case VarType::Boolean:
      if (TXLSCellRef* cell = Heap.GetOrCreateValue(Row, Col)) Heap.SetBoolean(*cell, Value.AsBoolean());
      return;
    case VarType::Empty:
    case VarType::Null:
      // Clearing creates no cell.
      if (TXLSCellRef* cell = Heap.GetValue(Row, Col))
        cell->SetValue(Heap, static_cast<uint16_t>(Row), static_cast<uint8_t>(Col), Value);
      return;
    default:
      if (TXLSCellRef* cell = Heap.GetOrCreateValue(Row, Col))
        cell->SetValue(Heap, static_cast<uint16_t>(Row), static_cast<uint8_t>(Col), Value);
      return;
  }
}

// Numbers and Booleans: the values the store's setters take without a look
// at the sheet or the workbook.
bool IsPlainValue(const Variant& Value) noexcept {
  const VarType t = Value.Type();
  return t == VarType::Integer || t == VarType::Double || t == VarType::Boolean;
}

// Values[j * Step] into the cells Col .. Col + Count - 1 of one row, as
// PutCellValue puts each (Step 0 repeats one value): runs of numbers and
// Booleans are created a tile at a time.
void PutRowValues(TXLSCellHeap& Heap, uint32_t Row, uint32_t Col, uint32_t Count, const Variant* Values,
                  size_t Step) {
  // value moves in step with j throughout, also over refused cells, or later cells would take
  // their neighbour's value. For 1, 2, "x", 3 the row is written as a run of two, a single cell
  // and a run of one.
  const Variant* value = Values;
  for (uint32_t j = 0; j < Count;) {
    // Other values one cell at a time.
    for (; j < Count && !IsPlainValue(*value); ++j, value += Step) PutCellValue(Heap, Row, Col + j, *value);
    if (j == Count) return;
    uint32_t end = j + 1;
    // The test of end comes before the read through v, so nothing past the last value is read.
    // With step 0 the same value is tested again and the run reaches the end of the row.
    for (const Variant* v = value + Step; end < Count && IsPlainValue(*v); v += Step) ++end;
    while (j < end) {
      uint32_t n = end - j;
      // n goes in as the wished length and may come back shorter; the loop then asks for the rest
      // from the new j.
      TXLSCellRef* cells = Heap.GetOrCreateRun(Row, Col + j, n);
      if (!cells) {
        ++j;  // refused: the cell is left out, as PutCellValue leaves it
        value += Step;
        continue;
      }
      for (uint32_t k = 0; k < n; ++k, value += Step) {
        if (value->Type() == VarType::Boolean)
          Heap.SetBoolean(cells[k], value->AsBoolean());
        else
          Heap.SetNumber(cells[k], value->AsDouble());
      }
      j += n;
    }
  }
}

// A row of Count cells from Col taking the first Given values of a row of
// values, then the #N/A of a value the array does not have.
void PutRowValues(TXLSCellHeap& Heap, uint32_t Row, uint32_t Col, uint32_t Count, const Variant* Values,
                  size_t Step, uint32_t Given) {
  // Five cells with three given values take those three and then two fillers. A Given of
  // UINT32_MAX means the source repeats and cannot run short.
  const uint32_t n = std::min(Count, Given);
  if (n > 0) PutRowValues(Heap, Row, Col, n, Values, Step);
  if (n < Count) PutRowValues(Heap, Row, Col + n, Count - n, &NotAvailable(), 0);
}

}  // namespace

void TXLSRange::WriteCell(uint32_t Row, uint32_t Col, const Variant& Value) { PutCellValue(Cells(), Row, Col, Value); }

void TXLSRange::ClearCells() {
  TXLSCellHeap& heap = Cells();
  const Variant null = Variant::Null();
  // Only existing cells are visited, so clearing a large empty range is cheap and adds no cells.
  FindCellInRect(heap, FFirstRow, FFirstCol, FLastRow, FLastCol, [&](uint32_t r, uint32_t c, TXLSCellRef& cell) {
    cell.SetValue(heap, static_cast<uint16_t>(r), static_cast<uint8_t>(c), null);
    return false;
  });
}

void TXLSRange::SetValue(const Variant& Value) {
  if (!IsAlive()) return;
  const uint32_t r1 = static_cast<uint32_t>(FFirstRow), r2 = static_cast<uint32_t>(FLastRow);
  const uint32_t c1 = static_cast<uint32_t>(FFirstCol), c2 = static_cast<uint32_t>(FLastCol);
  if (Value.IsArray()) {
    const VariantArray* a = Value.AsArray().get();
    const int dims = a ? a->DimCount() : 0;
    if (dims < 1 || dims > 2) return;  // three or more dimensions: nothing is written
    const Variant* items = a->Data();
    if (dims == 1) {
      // Every row takes the array along its columns.
      const uint32_t n = static_cast<uint32_t>(a->Count(0));
      TXLSCellHeap& heap = Cells();
      for (uint32_t r = r1; r <= r2; ++r)
        PutRowValues(heap, r, c1, c2 - c1 + 1, items, n == 1 ? 0 : 1, n == 1 ? UINT32_MAX : n);
    } else {
      // A single row repeats down, a single column across.
      const uint32_t rows = static_cast<uint32_t>(a->Count(0)), cols = static_cast<uint32_t>(a->Count(1));
      TXLSCellHeap& heap = Cells();
      for (uint32_t i = 0; i <= r2 - r1; ++i) {
        // A 2 x 3 array put into four rows fills the first two from its own rows and the last two
        // with fillers; an array with a single row uses row 0 throughout.
        const uint32_t ii = rows == 1 ? 0 : i;
        if (ii >= rows)
          PutRowValues(heap, r1 + i, c1, c2 - c1 + 1, &NotAvailable(), 0);
        else
          PutRowValues(heap, r1 + i, c1, c2 - c1 + 1, items + size_t(ii) * cols, cols == 1 ? 0 : 1,
                       cols == 1 ? UINT32_MAX : cols);
      }
    }
  } else if (Value.IsEmptyOrNull()) {
    ClearCells();
  } else {
    TXLSCellHeap& heap = Cells();
    for (uint32_t r = r1; r <= r2; ++r)
      PutRowValues(heap, r, c1, c2 - c1 + 1, &Value, 0);
  }
  // Cached formula results depend on the cells.
  FWorkSheet->Workbook()->IncChangeID();
}

// ---- merges ----

void TXLSRange::Merge(const Variant& Accros) {
  bool across = false;
  if (Accros.IsBoolean()) {
    across = Accros.AsBoolean();
  } else if (!Accros.IsEmptyOrNull()) {
    bool ok = false;
    // A number above zero means across; zero, a negative number or text that is no number means
    // one single area.
    const double d = Accros.ToDouble(&ok);
    across = ok && d > 0;
  }
  Merge(across);
}

void TXLSRange::Merge(bool Across) {
  if (!IsAlive()) return;
  // Merged areas that cross an edge are taken in whole before merging. The range object itself
  // keeps the larger size afterwards.
  ExtendRange();
  Cells().MergeArea(static_cast<uint32_t>(FFirstRow), static_cast<uint32_t>(FFirstCol),
                    static_cast<uint32_t>(FLastRow), static_cast<uint32_t>(FLastCol), Across);
}

void TXLSRange::Unmerge() {
  if (!IsAlive()) return;
  TXLSCellHeap& heap = Cells();
  // An empty store has no used area to cut the range to.
  if (heap.GetCellCount() == 0) return;
  // Every merged area with a cell in the range, also where it reaches outside.
  const int r1 = std::max(FFirstRow, heap.GetMinRow()), r2 = std::min(FLastRow, heap.GetMaxRow());
  const int c1 = std::max(FFirstCol, heap.GetMinCol()), c2 = std::min(FLastCol, heap.GetMaxCol());
  if (r1 > r2 || c1 > c2) return;
  // Merge data is fetched anew for each cell, because dissolving an area at its anchor changes
  // what its remaining cells answer.
  FindCellInRect(heap, r1, c1, r2, c2, [&](uint32_t r, uint32_t c, TXLSCellRef& cell) {
    TXLSMergeData d;
    if (cell.GetMerged() && heap.GetMergeData(r, c, d)) heap.UnMergeCell(d.AnchorRow, d.AnchorCol);
    return false;
  });
}

bool TXLSRange::GetMergeCells() const {
  if (!IsAlive()) return false;
  TXLSMergeData d;
  // The area of the first cell decides, and the whole range must lie inside it. With an area over
  // rows 2 to 5, rows 3 to 4 answer true and rows 3 to 6 false.
  if (!Cells().GetMergeData(static_cast<uint32_t>(FFirstRow), static_cast<uint32_t>(FFirstCol), d)) return false;
  return d.AnchorRow <= FFirstRow && FLastRow <= LastRowOf(d) && d.AnchorCol <= FFirstCol && FLastCol <= LastColOf(d);
}

void TXLSRange::SetMergeCells(bool Value) {
  if (Value)
    Merge(false);
  else
    Unmerge();
}

std::shared_ptr<IXLSRange> TXLSRange::GetMergeArea() {
  // Outside a merged area the answer is this very range object, not a copy, so a change to it
  // shows in both.
  if (!GetMergeCells()) return shared_from_this();
  TXLSMergeData d;
  Cells().GetMergeData(static_cast<uint32_t>(FFirstRow), static_cast<uint32_t>(FFirstCol), d);
  return FWorkSheet->FGetRowColRange(d.AnchorRow + 1, d.AnchorCol + 1, LastRowOf(d) + 1, LastColOf(d) + 1);
}

void TXLSRange::ExtendRange() {
  if (!IsAlive()) return;
  const TXLSCellHeap& heap = Cells();
  int top = FFirstRow, bottom = FLastRow, left = FFirstCol, right = FLastCol;
  TXLSMergeData d;
  auto merged = [&](int r, int c) { return heap.GetMergeData(static_cast<uint32_t>(r), static_cast<uint32_t>(c), d); };
  // Growing is monotone: repeat until no merged area crosses an edge.
  for (bool changed = true; changed;) {
    changed = false;
    // Looking along the edges is enough, since an area that crosses an edge has a cell on it. Each
    // scan stops at the first change, as the edges it was using are then out of date, and the
    // outer loop starts over. With columns 2 to 3 and an area over 1 to 2, left becomes 1 and the
    // new column 1 is checked next.
    for (int r = top; r <= bottom && !changed; ++r) {
      if (merged(r, left)) {
        if (d.AnchorCol < left) {
          left = d.AnchorCol;
          changed = true;
        } else if (left == right && LastColOf(d) > right) {
          right = LastColOf(d);
          changed = true;
        }
      }
      if (!changed && left != right && merged(r, right) && LastColOf(d) > right) {
        right = LastColOf(d);
        changed = true;
      }
    }
    // The same for the top and bottom edges, skipped when a side edge has just moved.
    for (int c = left; c <= right && !changed; ++c) {
      if (merged(top, c)) {
        if (d.AnchorRow < top) {
          top = d.AnchorRow;
          changed = true;
        } else if (top == bottom && LastRowOf(d) > bottom) {
          bottom = LastRowOf(d);
          changed = true;
        }
      }
      if (!changed && top != bottom && merged(bottom, c) && LastRowOf(d) > bottom) {
        bottom = LastRowOf(d);
        changed = true;
      }
    }
  }
  FFirstRow = top;
  FLastRow = bottom;
  FFirstCol = left;
  FLastCol = right;
}

void TXLSRange::ContractRange() {
  if (!IsAlive()) return;
  const TXLSCellHeap& heap = Cells();
  int top = FFirstRow, bottom = FLastRow, left = FFirstCol, right = FLastCol;
  TXLSMergeData d;
  auto merged = [&](int r, int c) { return heap.GetMergeData(static_cast<uint32_t>(r), static_cast<uint32_t>(c), d); };
  // Reads the current edges by reference. It is tested in the loops too, because a cut can pass
  // the opposite edge midway.
  auto empty = [&] { return bottom < top || right < left; };
  // The reverse of ExtendRange: areas that cross an edge are cut off instead of taken in. Each
  // change shrinks the range, so the loop ends.
  for (bool changed = true; changed && !empty();) {
    changed = false;
    for (int r = top; r <= bottom && !empty(); ++r) {
      if (merged(r, left) && d.AnchorCol < left && LastColOf(d) >= left) {
        // The first column after the area becomes the left edge: an area over columns 1 to 3 turns
        // the range 2 to 6 into 4 to 6.
        left = d.AnchorCol + std::max<int>(d.ColCount, 1);
        changed = true;
      } else if (left == right && merged(r, right) && d.AnchorCol <= right && right < LastColOf(d)) {
        right = d.AnchorCol - 1;
        changed = true;
      }
      if (left < right && merged(r, right) && d.AnchorCol <= right && right < LastColOf(d)) {
        // The right edge steps back before the area: with an area over columns 5 to 8, the range 4
        // to 6 shrinks to column 4.
        right = d.AnchorCol - 1;
        changed = true;
      }
    }
    for (int c = left; c <= right && !empty(); ++c) {
      if (merged(top, c) && d.AnchorRow < top && LastRowOf(d) >= top) {
        // Rows are cut in the same way, now along the columns that are left.
        top = d.AnchorRow + static_cast<int>(std::max<uint32_t>(d.RowCount, 1));
        changed = true;
      } else if (top == bottom && merged(bottom, c) && d.AnchorRow <= bottom && bottom < LastRowOf(d)) {
        bottom = d.AnchorRow - 1;
        changed = true;
      }
      if (top < bottom && merged(bottom, c) && d.AnchorRow <= bottom && bottom < LastRowOf(d)) {
        bottom = d.AnchorRow - 1;
        changed = true;
      }
    }
  }
  // Nothing would be left: the range stays as it was.
  if (empty()) return;
  FFirstRow = top;
  FLastRow = bottom;
  FFirstCol = left;
  FLastCol = right;
}

void TXLSRange::Select() {
  if (!IsAlive()) return;
  // Selecting grows this range to whole merged areas as well, so its addresses may differ
  // afterwards.
  ExtendRange();
  FWorkSheet->SetSelectionRect(TXLSRect{FFirstRow, FFirstCol, FLastRow, FLastCol});
}

// ---- sizes and hidden flags ----

template <class Set>
void TXLSRange::Distribute(const Variant& Value, int Count, bool Boolean, Set&& set) {
  // Flags travel as 1.0 and 0.0 so that one setter signature serves sizes and flags. A value that
  // does not convert leaves its line as it was.
  auto one = [&](int j, const Variant& v) {
    bool ok = false;
    if (Boolean) {
      const bool b = v.ToBoolean(&ok);
      if (ok) set(j, b ? 1.0 : 0.0);
    } else {
      const double d = v.ToDouble(&ok);
      if (ok) set(j, d);
    }
  };
  if (!Value.IsArray()) {
    for (int j = 0; j < Count; ++j) one(j, Value);
    return;
  }
  const VariantArray* a = Value.AsArray().get();
  if (!a || a->DimCount() != 1) return;  // only one-dimensional arrays are distributed
  // A single element goes to all lines. A shorter array leaves the remaining lines alone, unlike
  // SetValue, which fills them: three heights over five rows set the first three.
  const int n = a->Count(0);
  for (int j = 0; j < Count && (n == 1 || j < n); ++j) one(j, a->Data()[n == 1 ? 0 : j]);
}

namespace {

// One value, or a 1-D array [0..n-1] of one value per line.
template <class Get>
Variant Collect(int First, int Last, Get&& get) {
  // A single line answers a plain value, not an array of one. For columns 5 to 9, column 7 goes to
  // slot 2.
  if (First == Last) return get(First);
  Variant result = Variant::Array1D(Last - First + 1, 0);
  Variant* out = result.AsArray()->Data();
  for (int i = First; i <= Last; ++i) out[i - First] = get(i);
  return result;
}

// Widths are kept to hundredths of a character.
double Hundredths(float v) { return std::nearbyint(static_cast<double>(v) * 100) / 100; }

}  // namespace

Variant TXLSRange::GetColumnWidth() const {
  if (!IsAlive()) return Variant::Null();
  const TXLSColumnInfoList& cols = FWorkSheet->ColumnInfo();
  // A stored float of 8.43 widens to a double slightly off; rounding 843 and dividing by 100 gives
  // the host 8.43 back.
  return Collect(FFirstCol, FLastCol, [&](int c) { return Variant(Hundredths(cols.GetWidth(c))); });
}

void TXLSRange::SetColumnWidth(const Variant& Value) {
  if (!IsAlive()) return;
  TXLSColumnInfoList& cols = FWorkSheet->ColumnInfo();
  // Widths are capped at 255 before the cast to float, so 300 is stored as 255. Row heights have
  // no such cap here.
  Distribute(Value, GetColumnsCount(), false,
             [&](int j, double w) { cols.SetWidth(FFirstCol + j, static_cast<float>(std::min(w, 255.0))); });
}

Variant TXLSRange::GetRowHeight() const {
  if (!IsAlive()) return Variant::Null();
  const TXLSRowInfoList& rows = FWorkSheet->RowInfo();
  return Collect(FFirstRow, FLastRow, [&](int r) { return Variant(static_cast<double>(rows.GetHeight(r))); });
}

void TXLSRange::SetRowHeight(const Variant& Value) {
  if (!IsAlive()) return;
  TXLSRowInfoList& rows = FWorkSheet->RowInfo();
  Distribute(Value, GetRowsCount(), false,
             [&](int j, double h) { rows.SetHeight(FFirstRow + j, static_cast<float>(h)); });
}

Variant TXLSRange::GetColumnsHidden() const {
  if (!IsAlive()) return Variant::Null();
  const TXLSColumnInfoList& cols = FWorkSheet->ColumnInfo();
  return Collect(FFirstCol, FLastCol, [&](int c) { return Variant(cols.GetHidden(c)); });
}

void TXLSRange::SetColumnsHidden(const Variant& Value) {
  if (!IsAlive()) return;
  TXLSColumnInfoList& cols = FWorkSheet->ColumnInfo();
  // Turns the 1.0 or 0.0 of Distribute back into a flag.
  Distribute(Value, GetColumnsCount(), true, [&](int j, double v) { cols.SetHidden(FFirstCol + j, v != 0); });
}

Variant TXLSRange::GetRowsHidden() const {
  if (!IsAlive()) return Variant::Null();
  const TXLSRowInfoList& rows = FWorkSheet->RowInfo();
  return Collect(FFirstRow, FLastRow, [&](int r) { return Variant(rows.GetHidden(r)); });
}

void TXLSRange::SetRowsHidden(const Variant& Value) {
  if (!IsAlive()) return;
  TXLSRowInfoList& rows = FWorkSheet->RowInfo();
  Distribute(Value, GetRowsCount(), true, [&](int j, double v) { rows.SetHidden(FFirstRow + j, v != 0); });
}

// ---- the worksheet's ranges ----

std::shared_ptr<IXLSRange> TXLSWorksheet::GetRange(std::u16string_view cell1, std::u16string_view cell2) {
  return std::make_shared<TXLSRange>(shared_from_this(), cell1, cell2);
}

std::shared_ptr<IXLSRange> TXLSWorksheet::GetRange(std::u16string_view reference) {
  // A text without a colon is used for both corners. Otherwise it is split at the first colon, and
  // a part that is not a cell reference makes the range's constructor raise.
  const size_t colon = reference.find(u':');
  if (colon == std::u16string_view::npos) return GetRange(reference, reference);
  return GetRange(reference.substr(0, colon), reference.substr(colon + 1));
}

std::shared_ptr<IXLSHyperLinks> TXLSRange::GetHyperlinks() {
  return NewHyperLinksHandle(FWorkSheet, shared_from_this());
}

std::shared_ptr<TXLSRange> TXLSWorksheet::FGetRowColRange2(int row1, int col1, int row2, int col2) {
  // Takes 1-based bounds and pulls them into the sheet instead of raising, so row 0 becomes the
  // first row. The subtraction below turns them into the range's 0-based form.
  row1 = std::clamp(row1, 1, xlsMaxRow + 1);
  row2 = std::clamp(row2, 1, xlsMaxRow + 1);
  col1 = std::clamp(col1, 1, xlsMaxCol + 1);
  col2 = std::clamp(col2, 1, xlsMaxCol + 1);
  return TXLSRange::Create(shared_from_this(), row1 - 1, col1 - 1, row2 - 1, col2 - 1);
}

std::shared_ptr<IXLSRange> TXLSWorksheet::FGetRowColRange(int row1, int col1, int row2, int col2) {
  return FGetRowColRange2(row1, col1, row2, col2);
}

std::shared_ptr<IXLSRange> TXLSWorksheet::GetCells() {
  return TXLSRange::Create(shared_from_this(), 0, 0, xlsMaxRow, xlsMaxCol);
}

std::shared_ptr<IXLSRange> TXLSWorksheet::Cells(int row, int col) {
  // Unlike FGetRowColRange2 this raises for a position outside the sheet.
  if (row < 1 || row > xlsMaxRow + 1 || col < 1 || col > xlsMaxCol + 1) throw EXLSIndexError();
  return TXLSRange::Create(shared_from_this(), row - 1, col - 1, row - 1, col - 1);
}

std::shared_ptr<IXLSRange> TXLSWorksheet::GetUsedRange() {
  // A sheet without cells answers its first cell, so callers get a range in any case.
  if (!FCells || FCells->GetRowCount() == 0 || FCells->GetColCount() == 0)
    return TXLSRange::Create(shared_from_this(), 0, 0, 0, 0);
  return TXLSRange::Create(shared_from_this(), FCells->GetMinRow(), FCells->GetMinCol(), FCells->GetMaxRow(),
                           FCells->GetMaxCol());
}

int TXLSWorksheet::SaveAs(const std::string& fileName, int fileFormat) {
  if (!IsAlive()) return -1;
  if (fileFormat == xlHTML) return SaveAsHTML(fileName);
  if (fileFormat == xlRTF) return SaveAsRTF(fileName);
  // The used range starts at the first used row and column, so empty ones before it are not
  // written: with data from row 3 on, the first line saved is row 3.
  return GetUsedRange()->SaveAs(fileName, fileFormat);
}

int TXLSWorksheet::SaveAs(TStream& stream, int fileFormat) {
  if (!IsAlive()) return -1;
  if (fileFormat == xlHTML) return SaveAsHTML(stream);
  if (fileFormat == xlRTF) return SaveAsRTF(stream);
  return GetUsedRange()->SaveAs(stream, fileFormat);
}

std::shared_ptr<IXLSRange> TXLSWorksheet::GetSelection() {
  // The stored rectangle may reach outside the sheet, which the range's constructor would refuse,
  // so it is cut first.
  const TXLSRect& s = FSelection;
  return TXLSRange::Create(shared_from_this(), std::clamp(s.row1, 0, xlsMaxRow), std::clamp(s.col1, 0, xlsMaxCol),
                           std::clamp(s.row2, 0, xlsMaxRow), std::clamp(s.col2, 0, xlsMaxCol));
}

void TXLSWorksheet::SetCellWrapText(int row, int col) {
  if (!FWorkbook) return;
  TqxFormatList& xf = FWorkbook->XFList();
  // Row and column are 0-based here. The cell is made when missing, and a position outside the
  // sheet changes nothing. Passing replace on lets SetWrap move the cell's reference from the old
  // format to the new one.
  XLSApplyFormat(*this, row, col, row, col, true,
                 [&](int32_t x, bool replace) { return xf.SetWrap(x, true, replace); });
}

}  // namespace tessel
