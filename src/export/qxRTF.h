// A range, a sheet or a workbook as an RTF document: one table per range or
// sheet, with the fonts, colours, fills, borders, merged areas, alignments
// and set row heights of its cells, and the sheet's paper, margins and
// orientation. The text is windows-1252; characters outside it are written
// as \uN? control words.
//
// The font and colour tables come first in the file but are known only once
// every table is laid out, so an export walks its tables twice: first for
// the styles of their cells, then, after the header, writing them straight
// onto the target (memory stays bounded, nothing is copied).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/qxStandard.h"
#include "tessel/Range.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"

namespace tessel {

class TXLSBook;
class TXLSRange;
class TXLSWorksheet;

// Twips of a column width in characters: 7 pixels a character plus 5 of
// padding from one character on, 12.5 pixels a character below it; 15 twips
// a pixel.
int ExcelX2Twips(double Width);
// Twips of a row height in points, at 19.5 a point.
int ExcelY2Twips(double Height);
int Inch2Twips(double Inches);

// The items of a document body, each ended by CR LF: written through onto a
// stream when given one, else kept in memory up to kMemoryLimit bytes and
// past that in a temporary file.
class TXLSRTFSpool {
 public:
  static constexpr size_t kMemoryLimit = size_t(1) << 20;
  static constexpr size_t kFlushAt = size_t(1) << 16;
  explicit TXLSRTFSpool(TStream* Direct = nullptr) : FStream(Direct) {}
  TXLSRTFSpool(const TXLSRTFSpool&) = delete;
  TXLSRTFSpool& operator=(const TXLSRTFSpool&) = delete;
  ~TXLSRTFSpool();

  // The item being built; EndItem closes it.
  std::string& Buf() { return FBuf; }
  void EndItem();
  void Item(std::string_view s) {
    FBuf += s;
    EndItem();
  }
  // Every item in order (what is left of them when written through onto
  // this stream); raises when the stream or the temporary file fails.
  void WriteTo(TStream& Stream);
  // The whole body as text (tests; small bodies).
  std::string Text();
  uint64_t Size() const { return FSpilled + FBuf.size(); }

 private:
  void Spill();
  TStream* FStream;
  std::string FBuf;
  std::FILE* FFile = nullptr;
  uint64_t FSpilled = 0;
};

// The fonts and colours the tables of one export use, in order of first use,
// and the page setup of the sheet of the last table.
class TXLSRTFStyles {
 public:
  TXLSRTFStyles() = default;

  // Paragraph words of a cell: font, size, attributes, colour, underline,
  // alignment and the top space of a top-aligned cell.
  std::string GetStyleText(int XFIndex, IXLSRange& Cell);
  // Cell definition words: vertical alignment, borders (top, right, left,
  // bottom) and the shading of a fill.
  std::string GetHeaderStyleText(int XFIndex, IXLSRange& Cell);
  // 1-based places in the colour and font tables; new ones are appended. Fonts
  // match by their names upper-cased in ASCII letters.
  int GetColorIndex(uint32_t Color);
  int GetFontIndex(std::u16string_view Name);
  // The font table, colour table and page setup (of the last table's sheet).
  int Store(TStream& S);
  int StoreFontTable(std::string& Out) const;
  int StoreColorTable(std::string& Out) const;
  int StorePageSetup(std::string& Out) const;

  // Width and height in twips of a paper code; false for codes without a size.
  static bool PaperSize(int Code, int& Width, int& Height);
  // The paper width (height when landscape) less the side margins; -1 when
  // the paper has no size or there is no sheet.
  int GetWorkAreaWidth() const;
  // xlVAlignTop, xlVAlignCenter or xlVAlignBottom (every other value).
  static int GetVerticalAlignment(int VAlign);
  // "\qr\ri30" (scaled) for numbers and Booleans, "\li30" for the rest.
  std::string GetDefaultHAlign(const Variant& Value) const;
  // The border words of a line style and weight and the colour's word.
  std::string GetRTFBorderStyle(int LineStyle, int Weight, uint32_t Color);

  // A column's twips scaled whole, padding included, so that a fitted table
  // is as wide as the work area.
  int RTFColWidth(double Width) const;
  int RTFRowHeight(double Height) const { return ExcelY2Twips(Height * FScale); }

  std::shared_ptr<TXLSWorksheet> FWorksheet;
  double FScale = 1.0;

  // The style of a cell split where its value enters: the words before the
  // alignment, the alignment (empty for general alignment, which follows the
  // value) and the words after it.
  struct TParagraph {
    std::string before, align, after;
    bool general = false;
  };
  TParagraph GetParagraph(int XFIndex, IXLSRange& Cell);

 private:
  std::string ScaledNumber(double v) const;
  std::vector<uint32_t> FColorArr;
  std::unordered_map<uint32_t, int> FColorHash;
  std::vector<std::u16string> FFontArr;
  std::unordered_map<std::u16string, int> FFontHash;
};

class TXLSRTFExport {
 public:
  // The width in characters of the column of a cell, asked instead of the
  // column's own width.
  using TXLSRTFOnGetCellWidth = std::function<double(IXLSRange& Cell)>;

  // 1, or -1 when the sheet is gone, the stream or file fails or a call of
  // the object model raises; no exception leaves these. A file is written
  // beside its target and renamed over it once complete, so a failure keeps
  // the old file. The range is first grown over merged areas crossing its
  // edges.
  int SaveAsRTF(IXLSRange& Range, TStream& Stream);
  int SaveAsRTF(IXLSRange& Range, const std::string& FileName);
  // The sheet's used range.
  int SaveAsRTF(IXLSWorksheet& Worksheet, TStream& Stream);
  int SaveAsRTF(IXLSWorksheet& Worksheet, const std::string& FileName);
  // One table per sheet in sheet order, a page break between them; the page
  // setup is the last sheet's.
  int SaveAsRTF(TXLSBook& Workbook, TStream& Stream);
  int SaveAsRTF(TXLSBook& Workbook, const std::string& FileName);

  // Appends the table of a range to the body: per row the row definition
  // and then the row's content, two items. Outside a save the styles it
  // collects stay for WriteRTFHeader (until the next save).
  int BuildRTFTable(IXLSRange& Range, TXLSRTFSpool& List);
  // The unscaled width of the range's table in twips.
  int RangeRTFWidth(IXLSRange& Range);
  int WriteRTFHeader(TStream& Stream);
  int WriteRTFFooter(TStream& Stream);
  // Backslash, braces, line breaks (CR LF, LF, CR) and tabs as RTF.
  static std::u16string Text2RTFText(std::u16string_view Text);
  // Text2RTFText's result as the file's bytes: windows-1252, characters
  // outside it as \uN?, other control characters as \'hh; in a font name ";"
  // (which ends the table entry) as \'3b.
  static void AppendRTFText(std::string& Out, std::u16string_view Text, bool FontName = false);

  const TXLSRTFOnGetCellWidth& GetOnGetCellWidth() const { return FOnGetCellWidth; }
  void SetOnGetCellWidth(TXLSRTFOnGetCellWidth Value) { FOnGetCellWidth = std::move(Value); }

  // The styles of the save in progress (none between saves).
  TXLSRTFStyles* Styles() { return FStyles.get(); }

 private:
  struct TTable;
  // Header, the tables `plan` lays out, footer; the styles live for the call.
  template <class Plan>
  int Write(TStream& Stream, Plan&& plan);
  // The first pass over a range: grown, scaled, its styles collected.
  std::unique_ptr<TTable> PlanTable(TXLSRange& Range);
  template <bool Emit>
  void Walk(TTable& Table, TXLSRTFSpool* List);

  TXLSFormater FFormater;
  std::unique_ptr<TXLSRTFStyles> FStyles;
  TXLSRTFOnGetCellWidth FOnGetCellWidth;
};

}  // namespace tessel
