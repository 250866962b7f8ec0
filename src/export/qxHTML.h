// A range, a sheet or a workbook as HTML: one page with a table of the shown
// values and one CSS class per cell format, or for a workbook of several
// sheets a frameset page beside a folder with a tab strip and one page per
// sheet. Pages are windows-1252 text; characters outside it are written as
// numeric character references.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formula/qxStandard.h"
#include "tessel/Range.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"

namespace tessel {

class TXLSBook;
class TXLSRange;

class TXLSHTMLExport {
 public:
  // 1, or -1 when the range's sheet is gone, the stream or file fails or a
  // call of the object model raises. A file is written beside its target and
  // renamed over it once complete, so a failure keeps the old file. The range
  // is first grown over the merged areas crossing its edges.
  int SaveAsHTML(IXLSRange& Range, TStream& Stream);
  int SaveAsHTML(IXLSRange& Range, const std::string& FileName);
  // The sheet's used range.
  int SaveAsHTML(IXLSWorksheet& Worksheet, TStream& Stream);
  int SaveAsHTML(IXLSWorksheet& Worksheet, const std::string& FileName);
  // One sheet: its page. Several: the folder <base>.files beside the file
  // with tabstrip.htm and Sheet001.htm ..., then the frameset as the file
  // itself (written last). -1 for a workbook without sheets.
  int SaveAsHTML(TXLSBook& WorkBook, const std::string& FileName);

  // The tab strip and the frameset page (the folder name is the file's base
  // name + ".files", relative to the page).
  int CreateNavigateHTML(TXLSBook& WorkBook, const std::string& FileName);
  int CreateMainHTML(TXLSBook& WorkBook, const std::string& FileName);

  // The CSS rule of a class: font, alignment, colours, fill and wrap of the
  // area's top-left cell (XF); its top and left borders from XF, the bottom
  // one from BottomLeftXF and the right one from TopRightXF when these are
  // not -1.
  std::string GetCSSItem(IXLSRange& Area, std::string_view Key, int XF, int TopRightXF, int BottomLeftXF) const;
  static std::string GetCSSLineStyle(int LineStyle);
  static std::string GetCSSLineWeight(int Weight, int LineStyle);
  // "#RRGGBB" of a 0x00BBGGRR colour.
  static std::string GetCSSColor(uint32_t Color);
  // "align=right " for Empty, Null, Booleans and numbers, "align=left " else.
  std::string GetDefaultHAlign(const Variant& Value) const;

 private:
  int WritePage(TXLSRange& Range, TStream& Stream);
  TXLSFormater FFormater;
};

}  // namespace tessel
