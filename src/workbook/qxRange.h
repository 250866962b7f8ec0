// The range object: a rectangle of one worksheet. It owns no cells; each
// operation walks the rectangle over the sheet's cell store and its row and
// column tables. One object serves as the range and as each of its row and
// column views.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tessel/Range.h"
#include "tessel/Workbook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

class TqxFormatList;

// A format change handed to the walkers: the XF that differs from `xf` in the
// property being set. With `replaceIndex` one reference moves from `xf` to
// the result, without it the result gains one (the TqxFormatList setters).
using TXLSSetXFProc = std::function<int32_t(int32_t xf, bool replaceIndex)>;

// Gives every cell of the 0-based rectangle the XF `proc` makes of its own.
// A rectangle of whole columns (rows 0..65535) changes the column formats and
// the cells the columns hold; one of whole rows (columns 0..255) changes the
// row formats, the cells the rows hold and, where a column has a format of
// its own, creates the cell with the column's format changed. Otherwise
// every cell is created when `create`, else only existing cells change.
// Covered cells of merged areas keep their format. Consecutive cells with
// the same old XF call `proc` once. Without `create` no row or column entry
// and no cell comes into being.
void XLSApplyFormat(TXLSWorksheet& Sheet, int Row1, int Col1, int Row2, int Col2, bool Create,
                    const TXLSSetXFProc& Proc);
// The same over the cells of the rectangle alone, whole rows and columns
// included: no row or column format changes.
void XLSApplyCellFormat(TXLSWorksheet& Sheet, int Row1, int Col1, int Row2, int Col2, bool Create,
                        const TXLSSetXFProc& Proc);

class TXLSRange final : public IXLSColRange,
                        public IXLSRowRange,
                        public IXLSColsRange,
                        public IXLSRowsRange,
                        public std::enable_shared_from_this<TXLSRange> {
 public:
  // 0-based corners, put in order. Raises EXLSIndexError outside the sheet.
  TXLSRange(std::shared_ptr<TXLSWorksheet> WorkSheet, int Row1, int Col1, int Row2, int Col2);
  // A1 references, put in order. Raises EXLSIndexError when one does not parse.
  TXLSRange(std::shared_ptr<TXLSWorksheet> WorkSheet, std::u16string_view Cell1, std::u16string_view Cell2);

  static std::shared_ptr<TXLSRange> Create(std::shared_ptr<TXLSWorksheet> WorkSheet, int Row1, int Col1, int Row2,
                                           int Col2) {
    return std::make_shared<TXLSRange>(std::move(WorkSheet), Row1, Col1, Row2, Col2);
  }

  // ---- IXLSRange ----
  std::shared_ptr<IXLSComment> GetComment() override;
  std::shared_ptr<IXLSComment> AddComment() override;
  std::shared_ptr<IXLSComment> AddComment(std::u16string_view text) override;
  void ClearComments() override;
  std::shared_ptr<IXLSRange> GetItem(int Row, int Col) override;
  std::shared_ptr<IXLSRange> GetOffsetRange(int RowOffset, int ColOffset) override;
  void ShiftTo(int Row, int Col) override;
  std::shared_ptr<IXLSRowsRange> GetEntireRow() override;
  std::shared_ptr<IXLSColsRange> GetEntireColumn() override;
  std::shared_ptr<IXLSRowsRange> GetRows() override { return shared_from_this(); }
  std::shared_ptr<IXLSColsRange> GetColumns() override { return shared_from_this(); }
  std::shared_ptr<IXLSRange> GetCells() override { return shared_from_this(); }
  int GetRow() const override { return FFirstRow + 1; }
  int GetColumn() const override { return FFirstCol + 1; }
  int GetCellsCount() const override { return GetRowsCount() * GetColumnsCount(); }
  uint16_t GetFirstRow() const override { return static_cast<uint16_t>(FFirstRow); }
  uint16_t GetLastRow() const override { return static_cast<uint16_t>(FLastRow); }
  uint8_t GetFirstCol() const override { return static_cast<uint8_t>(FFirstCol); }
  uint8_t GetLastCol() const override { return static_cast<uint8_t>(FLastCol); }
  std::shared_ptr<IXLSWorksheet> GetWorksheet() const override { return FWorkSheet; }
  std::shared_ptr<IXLSHyperLinks> GetHyperlinks() override;

  void SetValue(const Variant& Value) override;
  Variant GetValue() const override;
  Variant GetFormula() const override;
  bool GetHasFormula() const override;

  void Merge(bool Across = false) override;
  void Merge(const Variant& Accros) override;
  void Unmerge() override;
  bool GetMergeCells() const override;
  void SetMergeCells(bool Value) override;
  std::shared_ptr<IXLSRange> GetMergeArea() override;
  void ExtendRange() override;
  void ContractRange() override;
  void Select() override;

  Variant GetColumnWidth() const override;
  void SetColumnWidth(const Variant& Value) override;
  Variant GetRowHeight() const override;
  void SetRowHeight(const Variant& Value) override;

  std::shared_ptr<IXLSFont> GetFont() override;
  std::shared_ptr<IXLSInterior> GetInterior() override;
  std::shared_ptr<IXLSBorders> GetBorders() override;
  std::u16string GetNumFormat() const override;
  void SetNumFormat(std::u16string_view Format) override;
  bool GetLocked() const override;
  void SetLocked(bool Value) override;
  bool GetFormulaHidden() const override;
  void SetFormulaHidden(bool Value) override;
  bool GetShrinkToFit() const override;
  void SetShrinkToFit(bool Value) override;
  uint8_t GetReadingOrder() const override;
  void SetReadingOrder(uint8_t Value) override;
  int GetHAlign() const override;
  void SetHAlign(int Value) override;
  int GetVAlign() const override;
  void SetVAlign(int Value) override;
  Variant GetWrapText() const override;
  void SetWrapText(const Variant& Value) override;
  Variant GetOrientation() const override;
  void SetOrientation(const Variant& Value) override;
  int GetIndentLevel() const override;
  void SetIndentLevel(int Value) override;
  int XFIndex() const override;
  int SaveAsHTML(const std::string& FileName) override;
  int SaveAsHTML(TStream& Stream) override;

  int SaveAs(const std::string& FileName, int FileFormat) override;
  int SaveAs(TStream& Stream, int FileFormat) override;

  void AutoFit(bool Columns) override;
  void ColumnsAutoFit() override;
  void RowsAutoFit() override;

  // ---- views ----
  int GetRowsCount() const override { return FLastRow - FFirstRow + 1; }
  int GetColumnsCount() const override { return FLastCol - FFirstCol + 1; }
  Variant GetColumnsHidden() const override;
  void SetColumnsHidden(const Variant& Value) override;
  Variant GetRowsHidden() const override;
  void SetRowsHidden(const Variant& Value) override;
  std::shared_ptr<IXLSRowRange> GetRowByIndex(int Index) override;
  std::shared_ptr<IXLSColRange> GetColByIndex(int Index) override;

  // ---- used by the format objects ----
  bool IsAlive() const noexcept { return FWorkSheet && FWorkSheet->IsAlive(); }
  // The effective XF of a 0-based cell (the sheet's GetXFIndex); 0 once the sheet is gone.
  int GetXFIndex(int Row, int Col, bool& ReplaceIndex) const;
  // 1 whole columns, 2 whole rows, 0 cells.
  int GetRangeType() const noexcept;
  // Applies a format change to the range (cells, whole columns or whole rows).
  void SetXFProperty(const TXLSSetXFProc& Proc);
  // The workbook's format list and the palette lookups; only while IsAlive().
  TqxFormatList& XFList() const;
  uint32_t GetCustomColor(int Index) const;
  int GetCustomColorIndex(uint32_t Color) const;

  // Font of the first cell (raw codes of the format list) and font setters.
  bool GetFontBold() const;
  bool GetFontItalic() const;
  bool GetFontStrikethrough() const;
  bool GetFontOutLineFont() const;
  bool GetFontShadow() const;
  bool GetFontSubScript() const;
  bool GetFontSuperScript() const;
  uint8_t GetFontCharSet() const;
  uint8_t GetFontFamily() const;
  uint8_t GetFontUnderLine() const;
  int32_t GetFontColorIndex() const;
  float GetFontSize() const;
  std::u16string GetFontName() const;
  void SetFontBold(bool Value);
  void SetFontItalic(bool Value);
  void SetFontStrikethrough(bool Value);
  void SetFontOutLineFont(bool Value);
  void SetFontShadow(bool Value);
  void SetFontSubScript(bool Value);
  void SetFontSuperScript(bool Value);
  void SetFontCharset(uint8_t Value);
  void SetFontFamily(uint8_t Value);
  void SetFontUnderLine(uint8_t Value);
  void SetFontColorIndex(int32_t Value);
  void SetFontSize(float Value);
  void SetFontName(std::u16string_view Value);

  // Fill of the first cell and fill setters, raw palette and pattern codes.
  uint8_t GetInteriorColor() const;
  uint8_t GetInteriorPattern() const;
  uint8_t GetInteriorPatternColor() const;
  void SetInteriorColor(uint16_t Value);
  void SetInteriorPattern(uint16_t Value);
  void SetInteriorPatternColor(uint16_t Value);

  // Borders by border index (xlEdgeLeft ...), automation constants.
  int GetBorderColorIndex(int BorderIndex) const;
  int GetBorderLineStyle(int BorderIndex) const;
  int GetBorderWeight(int BorderIndex) const;
  void SetBorderColorIndex(int BorderIndex, int Value);
  void SetBorderLineStyle(int BorderIndex, int Value);
  void SetBorderWeight(int BorderIndex, int Value);
  // All four sides of every cell.
  void SetBordersColorIndex(int Value);
  void SetBordersLineStyle(int Value);
  void SetBordersWeight(int Value);

 private:
  using TBorderProc = std::function<int32_t(int32_t xf, uint8_t mask, bool replaceIndex)>;

  TXLSCellHeap& Cells() const { return FWorkSheet->Cells(); }
  std::shared_ptr<TXLSRange> NewRange(int Row1, int Col1, int Row2, int Col2) const {
    return Create(FWorkSheet, Row1, Col1, Row2, Col2);
  }
  Variant CellValue(int Row, int Col, bool Formula) const;
  Variant CellValues(bool Formula) const;  // the range's values or formulas
  // Rows Row1..Row2 of the range's columns as a 2-D array, even for one cell.
  Variant BlockValues(int Row1, int Row2, bool Formula) const;
  int SaveText(const std::string* FileName, TStream* Stream, int FileFormat);
  void WriteCell(uint32_t Row, uint32_t Col, const Variant& Value);
  void ClearCells();
  // Widths, heights and hidden flags: a scalar for every line, a 1-D array line by line.
  template <class Set>
  void Distribute(const Variant& Value, int Count, bool Boolean, Set&& set);

  // Border side of the cell at a position counted by the readers: -1 outside
  // the sheet or without borders of its own.
  int BorderXF(int Row, int Col) const;
  // Borders on a rectangle: set (cells created) or cleared (existing cells).
  void SetRectBorders(int Row1, int Col1, int Row2, int Col2, uint8_t Mask, bool Clear, const TBorderProc& Proc);
  void SetBorderProperty(int BorderIndex, const TBorderProc& Proc);
  void SetBordersProperty(const TBorderProc& Proc);

  std::shared_ptr<TXLSWorksheet> FWorkSheet;
  int32_t FFirstRow = 0, FLastRow = 0;
  int32_t FFirstCol = 0, FLastCol = 0;
  std::shared_ptr<TXLSRange> FOffsetRange;
};

}  // namespace tessel
