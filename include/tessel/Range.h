// Ranges: a rectangle of one worksheet through which a host reads and writes
// values, merges, sizes and formats.
//
// A worksheet hands out ranges (IXLSWorksheet::GetRange, FGetRowColRange,
// GetCells, GetUsedRange, Cells), and a range hands out further ranges and
// its row and column views. All of them are shared handles: a range keeps its
// sheet object alive, and once the sheet was deleted or its workbook
// destroyed, every operation does nothing and answers a neutral value (Null,
// 0, false, empty).
//
// Rows and columns of the API are 1-based (GetItem, GetRow, GetColumn,
// GetRowByIndex, GetColByIndex); GetFirstRow, GetLastRow, GetFirstCol and
// GetLastCol answer the 0-based rows 0..65535 and columns 0..255.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tessel/Comment.h"
#include "tessel/Export.h"
#include "tessel/Format.h"
#include "tessel/Hyperlink.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"

namespace tessel {

class IXLSWorksheet;
class IXLSColRange;
class IXLSRowRange;
class IXLSColsRange;
class IXLSRowsRange;

// Raised for a cell reference that does not parse and for a row or column
// that would leave the sheet; the message is "Invalid row/column index".
// Also raised for an index outside a 1-based collection (a sheet index of 0).
class TESSEL_API EXLSIndexError : public std::out_of_range {
 public:
  EXLSIndexError() : std::out_of_range("Invalid row/column index") {}
  explicit EXLSIndexError(const char* what) : std::out_of_range(what) {}
};

class TESSEL_API IXLSRange {
 public:
  virtual ~IXLSRange() = default;

  // ---- addressing ----
  // One cell, 1-based relative to the top-left cell; it may lie outside the
  // range. Raises EXLSIndexError outside the sheet.
  virtual std::shared_ptr<IXLSRange> GetItem(int row, int col) = 0;
  // The one range object this range hands out for offsets, moved to this
  // range's corners plus the offset (offsets do not add up over calls).
  // Raises EXLSIndexError when it would leave the sheet.
  virtual std::shared_ptr<IXLSRange> GetOffsetRange(int rowOffset, int colOffset) = 0;
  // Moves this range to a new 0-based top-left cell, size unchanged.
  // Raises EXLSIndexError when it would leave the sheet.
  virtual void ShiftTo(int row, int col) = 0;
  virtual std::shared_ptr<IXLSRowsRange> GetEntireRow() = 0;
  virtual std::shared_ptr<IXLSColsRange> GetEntireColumn() = 0;
  // This range itself, as a rows or columns view, or as a range.
  virtual std::shared_ptr<IXLSRowsRange> GetRows() = 0;
  virtual std::shared_ptr<IXLSColsRange> GetColumns() = 0;
  virtual std::shared_ptr<IXLSRange> GetCells() = 0;
  virtual int GetRow() const = 0;     // first row, 1-based
  virtual int GetColumn() const = 0;  // first column, 1-based
  virtual int GetCellsCount() const = 0;
  virtual uint16_t GetFirstRow() const = 0;
  virtual uint16_t GetLastRow() const = 0;
  virtual uint8_t GetFirstCol() const = 0;
  virtual uint8_t GetLastCol() const = 0;
  virtual std::shared_ptr<IXLSWorksheet> GetWorksheet() const = 0;

  // ---- values ----
  // A scalar goes to every cell. A 1-D array runs along the columns of every
  // row; a 2-D array [row, column] fills the block, a single row or column of
  // it repeating; cells beyond a larger array get the text "#N/D". Arrays of
  // three or more dimensions write nothing. Empty and Null clear cells that
  // exist and create none. Text beginning with "=" is a formula (stored as
  // text while it does not compile); one leading apostrophe keeps text as text.
  virtual void SetValue(const Variant& value) = 0;
  // One cell: its value (Null when absent; numbers under a date format come
  // back as dates). Several: a 2-D array [0..rows-1, 0..columns-1].
  virtual Variant GetValue() const = 0;
  // Like GetValue, with formula texts for formula cells.
  virtual Variant GetFormula() const = 0;
  virtual bool GetHasFormula() const = 0;

  // ---- merges ----
  // Merges the range (first grown over merged areas crossing its edges);
  // across: one merged area per row. Values of all but the anchors are cleared.
  virtual void Merge(bool across = false) = 0;
  // The optional parameter form: Empty is false, True is true, a number is
  // true when above 0.
  virtual void Merge(const Variant& across) = 0;
  virtual void Unmerge() = 0;
  virtual bool GetMergeCells() const = 0;
  virtual void SetMergeCells(bool value) = 0;
  virtual std::shared_ptr<IXLSRange> GetMergeArea() = 0;
  // Grow over / shrink off merged areas that cross the edges (this range changes).
  virtual void ExtendRange() = 0;
  virtual void ContractRange() = 0;
  // Makes the range (grown over merged areas) the sheet's selection.
  virtual void Select() = 0;

  // ---- sizes ----
  // One column: its width in characters; several: a 1-D array [0..n-1].
  virtual Variant GetColumnWidth() const = 0;
  // A number for every column (at most 255), or a 1-D array column by column
  // (one element: every column). Values that are not numbers are ignored.
  virtual void SetColumnWidth(const Variant& value) = 0;
  // Heights in points, distributed like widths.
  virtual Variant GetRowHeight() const = 0;
  virtual void SetRowHeight(const Variant& value) = 0;

  // ---- formats (read from the first cell, set on every cell, or on whole
  // rows and columns and the cells they hold) ----
  virtual std::shared_ptr<IXLSFont> GetFont() = 0;
  virtual std::shared_ptr<IXLSInterior> GetInterior() = 0;
  virtual std::shared_ptr<IXLSBorders> GetBorders() = 0;
  virtual std::u16string GetNumFormat() const = 0;
  virtual void SetNumFormat(std::u16string_view format) = 0;
  virtual bool GetLocked() const = 0;
  virtual void SetLocked(bool value) = 0;
  virtual bool GetFormulaHidden() const = 0;
  virtual void SetFormulaHidden(bool value) = 0;
  virtual bool GetShrinkToFit() const = 0;
  virtual void SetShrinkToFit(bool value) = 0;
  virtual uint8_t GetReadingOrder() const = 0;
  virtual void SetReadingOrder(uint8_t value) = 0;
  virtual int GetHAlign() const = 0;  // xlHAlign...
  virtual void SetHAlign(int value) = 0;
  virtual int GetVAlign() const = 0;  // xlVAlign...
  virtual void SetVAlign(int value) = 0;
  virtual Variant GetWrapText() const = 0;  // Boolean
  virtual void SetWrapText(const Variant& value) = 0;
  // Degrees -90..90 (positive upwards), or 255 for stacked text.
  virtual Variant GetOrientation() const = 0;
  virtual void SetOrientation(const Variant& value) = 0;
  virtual int GetIndentLevel() const = 0;
  virtual void SetIndentLevel(int value) = 0;  // 0..15, others ignored
  // The format index of the first cell (its own, else its row's, else its column's).
  virtual int XFIndex() const = 0;

  // The hyperlinks whose anchor meets the range.
  virtual std::shared_ptr<IXLSHyperLinks> GetHyperlinks() = 0;
  // ---- comments (of the first cell; cleared over the whole range) ----
  // The first cell's comment; none when it has none.
  virtual std::shared_ptr<IXLSComment> GetComment() = 0;
  std::shared_ptr<IXLSComment> Comment() { return GetComment(); }
  // The first cell's comment, made (hidden, without text) when it has none.
  virtual std::shared_ptr<IXLSComment> AddComment() = 0;
  // The same, then its text set.
  virtual std::shared_ptr<IXLSComment> AddComment(std::u16string_view text) = 0;
  // Deletes every comment whose cell lies in the range.
  virtual void ClearComments() = 0;
  // ---- export ----
  // The values as text lines: 5 CSV, 6 TSV (8-bit, code page 1252), 7 and 8
  // the same in UTF-16LE with a byte-order mark. -1 for another format, a gone
  // sheet or a failed write; a file is replaced only once written whole.
  virtual int SaveAs(const std::string& fileName, int fileFormat) = 0;
  virtual int SaveAs(TStream& stream, int fileFormat) = 0;
  // ---- HTML export ----
  // The range (grown over merged areas crossing its edges) as an HTML page:
  // a table of the shown values, one CSS class per cell format. 1, or -1 when
  // the sheet is gone or the file or stream fails; a file is replaced only
  // once written whole.
  virtual int SaveAsHTML(const std::string& fileName) = 0;
  virtual int SaveAsHTML(TStream& stream) = 0;
  // ---- AutoFit ----
  // Column widths (true) or row heights (false) fitted to the shown text of
  // the range's cells within the used range (TXLSWorkbook::SetTextMetrics).
  virtual void AutoFit(bool columns) = 0;
  virtual void ColumnsAutoFit() = 0;
  virtual void RowsAutoFit() = 0;
};

// A single column of a range (GetColByIndex).
class TESSEL_API IXLSColRange : public virtual IXLSRange {
 public:
  virtual int GetRowsCount() const = 0;
  virtual Variant GetColumnsHidden() const = 0;
  virtual void SetColumnsHidden(const Variant& value) = 0;
  virtual std::shared_ptr<IXLSRowRange> GetRowByIndex(int index) = 0;
};

// A single row of a range (GetRowByIndex).
class TESSEL_API IXLSRowRange : public virtual IXLSRange {
 public:
  virtual int GetColumnsCount() const = 0;
  virtual Variant GetRowsHidden() const = 0;
  virtual void SetRowsHidden(const Variant& value) = 0;
  virtual std::shared_ptr<IXLSColRange> GetColByIndex(int index) = 0;
};

// The columns of a range (GetColumns, GetEntireColumn).
class TESSEL_API IXLSColsRange : public virtual IXLSRange {
 public:
  virtual int GetColumnsCount() const = 0;
  // One column: Boolean; several: a 1-D array [0..n-1] of Booleans.
  virtual Variant GetColumnsHidden() const = 0;
  // A Boolean for every column, or a 1-D array distributed like widths.
  virtual void SetColumnsHidden(const Variant& value) = 0;
  // Column `index` (1-based) of the range; raises EXLSIndexError outside the sheet.
  virtual std::shared_ptr<IXLSColRange> GetColByIndex(int index) = 0;
};

// The rows of a range (GetRows, GetEntireRow).
class TESSEL_API IXLSRowsRange : public virtual IXLSRange {
 public:
  virtual int GetRowsCount() const = 0;
  virtual Variant GetRowsHidden() const = 0;
  virtual void SetRowsHidden(const Variant& value) = 0;
  // Row `index` (1-based) of the range; raises EXLSIndexError outside the sheet.
  virtual std::shared_ptr<IXLSRowRange> GetRowByIndex(int index) = 0;
};

}  // namespace tessel
