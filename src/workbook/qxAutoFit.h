// AutoFit: column widths and row heights fitted to the shown text of the
// cells. Each cell's value is rendered under its number format and measured
// in its font (name, whole points, bold) through the text metrics; pixels
// become characters of the default font (digit width W, 5 pixels of
// padding) for widths and points (P pixels per inch) for heights.
//
// Cells that cannot be measured give -1 and are skipped: merged cells, cells
// in hidden rows or columns, cells whose shown text is empty. A column or row
// none of whose cells gives a positive size keeps its width or height.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formula/qxStandard.h"
#include "tessel/Range.h"
#include "tessel/TextMetrics.h"

namespace tessel {

class TXLSWorksheet;
class TXLSRange;

class TXLSAutoFit {
 public:
  // Metrics none: the workbook's (TXLSWorkbook::SetTextMetrics), else the built-in ones.
  explicit TXLSAutoFit(std::shared_ptr<IXLSRange> Range, std::shared_ptr<const TXLSTextMetrics> Metrics = nullptr);
  ~TXLSAutoFit();
  TXLSAutoFit(const TXLSAutoFit&) = delete;
  TXLSAutoFit& operator=(const TXLSAutoFit&) = delete;
  static std::unique_ptr<TXLSAutoFit> Create(std::shared_ptr<IXLSRange> Range,
                                             std::shared_ptr<const TXLSTextMetrics> Metrics = nullptr) {
    return std::make_unique<TXLSAutoFit>(std::move(Range), std::move(Metrics));
  }

  // The range clipped to the sheet's used range, column by column (row by row).
  void ColumnsAutoFit();
  void RowsAutoFit();
  // One column or row of a range: its width (height) from its widest (tallest) cell.
  void ColumnAutoFit(IXLSRange& Column);
  void RowAutoFit(IXLSRange& Row);

  // The first cell of `Cell`: the width (height) it needs in pixels, or -1.
  // Rotated by 90 degrees either way, a cell's width is its text's height and
  // the other way round.
  int GetWidth(IXLSRange& Cell, int Widest);
  int GetHeight(IXLSRange& Cell, int Tallest);
  // The shown text's width plus a third of the width of "0" plus 5 pixels,
  // plus three digit widths per indent level;
  // the height of its lines (of "Wg" unless the cell wraps) in its column's width.
  int GetCellWidth(IXLSRange& Cell, int Widest);
  int GetCellHeight(IXLSRange& Cell, int Tallest);

  // Width of a text on one line; a wrapping text wider than `Widest` in a
  // cell that holds several lines is narrowed (GetMultiLineTextWidth). -1
  // when nothing is measured.
  int GetTextWidth(std::u16string_view Text, std::u16string_view FontName, double FontSize, bool Bold, bool Wrap,
                   int CellHeight, int Widest);
  // Height of the text laid out within `Width` pixels (word breaks when it
  // wraps), as lines of the font's line height; -1 for a font of no pixels.
  int GetTextHeight(std::u16string_view Text, std::u16string_view FontName, double FontSize, bool Bold, bool Wrap,
                    int Width);
  // The narrowest width, found by bisection between `Widest` less 10 and
  // `SingleLineWidth`, at which the text still fits `CellHeight`.
  int GetMultiLineTextWidth(const TXLSTextFont& Font, std::u16string_view Text, int CellHeight, int Widest,
                            int LineHeight, int SingleLineWidth) const;

  int GetPixelsPerInch() const { return FPixelsPerInch; }
  int GetWidthA() const { return FDigitWidth; }

  // Characters (hundredths, halves to even) and points of pixels, and back.
  double PixelsToExcelWidth(int Pixels) const;
  int ExcelWidthToPixels(double Width) const;
  double PixelsToExcelHeight(int Pixels) const;
  int ExcelHeightToPixels(double Height) const;

 private:
  struct TFontInfo;
  struct TXFInfo;

  TXLSRange* Own(IXLSRange& Range) const;
  const TXFInfo& XFInfo(int XF);
  const TFontInfo& FontInfo(std::u16string_view Name, double Size, bool Bold);
  // The cell's shown text; false for a merged or absent cell.
  bool ShownText(int Row, int Col, const TXFInfo*& Info, std::u16string& Text);
  int CellWidth(int Row, int Col, int Widest);
  int CellHeight(int Row, int Col);
  int Width(int Row, int Col, int Widest);
  int Height(int Row, int Col, int Tallest);
  int ColumnPixels(int Col) const;
  int RowPixels(int Row) const;
  int TextWidth(const TFontInfo& Font, std::u16string_view Text, bool Wrap, int CellHeight, int Widest) const;
  int TextHeight(const TFontInfo& Font, std::u16string_view Text, bool Wrap, int Width) const;
  void FitColumn(int Col, int Row1, int Row2);
  void FitRow(int Row, int Col1, int Col2);

  std::shared_ptr<IXLSRange> FRange;
  std::shared_ptr<TXLSWorksheet> FSheet;  // none once the sheet is gone
  std::shared_ptr<const TXLSTextMetrics> FMetrics;
  TXLSFormater FFormater;
  int FPixelsPerInch = 96;
  int FDigitWidth = 7;
  std::vector<std::unique_ptr<TXFInfo>> FXFInfos;
  std::vector<std::unique_ptr<TFontInfo>> FFonts;
};

}  // namespace tessel
