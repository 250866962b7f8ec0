// Print and view settings of a worksheet: page setup, panes and page breaks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/Export.h"
#include "tessel/Variant.h"

namespace tessel {

class IXLSWorksheet;
class IXLSRange;

class TESSEL_API TXLSPageSetup {
 public:
  explicit TXLSPageSetup(IXLSWorksheet* sheet) : FWorkSheet(sheet) {}

  int GetOrientation() const { return FOrientation != 0 ? 1 : 2; }  // 1 portrait, 2 landscape
  void SetOrientation(int v) { if (v == 1) FOrientation = 1; else if (v == 2) FOrientation = 0; }
  int GetPaperSize() const { return FPaperSize == 0 ? 256 : FPaperSize; }
  void SetPaperSize(int v);  // 256 (custom) or 0..65535; others are ignored
  // Margins in inches; NaN, infinities and negative values are ignored.
  double GetBottomMargin() const { return FBottomMargin; }
  void SetBottomMargin(double v) { SetMargin(v, FBottomMargin); }
  double GetTopMargin() const { return FTopMargin; }
  void SetTopMargin(double v) { SetMargin(v, FTopMargin); }
  double GetLeftMargin() const { return FLeftMargin; }
  void SetLeftMargin(double v) { SetMargin(v, FLeftMargin); }
  double GetRightMargin() const { return FRightMargin; }
  void SetRightMargin(double v) { SetMargin(v, FRightMargin); }
  double GetHeaderMargin() const { return FHeaderMargin; }
  void SetHeaderMargin(double v) { SetMargin(v, FHeaderMargin); }
  double GetFooterMargin() const { return FFooterMargin; }
  void SetFooterMargin(double v) { SetMargin(v, FFooterMargin); }
  const std::u16string& GetLeftHeader() const { return FLeftHeader; }
  const std::u16string& GetCenterHeader() const { return FCenterHeader; }
  const std::u16string& GetRightHeader() const { return FRightHeader; }
  const std::u16string& GetLeftFooter() const { return FLeftFooter; }
  const std::u16string& GetCenterFooter() const { return FCenterFooter; }
  const std::u16string& GetRightFooter() const { return FRightFooter; }
  void SetLeftHeader(std::u16string v) { FLeftHeader = std::move(v); }
  void SetCenterHeader(std::u16string v) { FCenterHeader = std::move(v); }
  void SetRightHeader(std::u16string v) { FRightHeader = std::move(v); }
  void SetLeftFooter(std::u16string v) { FLeftFooter = std::move(v); }
  void SetCenterFooter(std::u16string v) { FCenterFooter = std::move(v); }
  void SetRightFooter(std::u16string v) { FRightFooter = std::move(v); }
  bool GetCenterHorizontally() const { return FCenterHorizontally; }
  void SetCenterHorizontally(bool v) { FCenterHorizontally = v; }
  bool GetCenterVertically() const { return FCenterVertically; }
  void SetCenterVertically(bool v) { FCenterVertically = v; }
  bool GetPrintGridlines() const { return FPrintGridlines; }
  void SetPrintGridlines(bool v) { FPrintGridlines = v; }
  bool GetPrintHeadings() const { return FPrintHeadings; }
  void SetPrintHeadings(bool v) { FPrintHeadings = v; }
  Variant GetZoom() const { return FIsFitToPages ? Variant(false) : Variant(static_cast<int>(FZoom)); }
  void SetZoom(const Variant& v);
  Variant GetFitToPagesTall() const { return FFitToPagesTall ? Variant(static_cast<int>(FFitToPagesTall)) : Variant(false); }
  Variant GetFitToPagesWide() const { return FFitToPagesWide ? Variant(static_cast<int>(FFitToPagesWide)) : Variant(false); }
  void SetFitToPagesTall(const Variant& v) { SetFit(v, FFitToPagesTall); }
  void SetFitToPagesWide(const Variant& v) { SetFit(v, FFitToPagesWide); }

  // The header or footer text of the HEADER / FOOTER record: "&L" left "&C" centre "&R" right.
  std::u16string HeaderText() const { return Sections(FLeftHeader, FCenterHeader, FRightHeader); }
  std::u16string FooterText() const { return Sections(FLeftFooter, FCenterFooter, FRightFooter); }

 private:
  friend struct TXLSPageSetupFields;  // the stored fields, as the SETUP and print-option records carry them
  static std::u16string Sections(const std::u16string& l, const std::u16string& c, const std::u16string& r);
  void SetFit(const Variant& v, uint16_t& field);
  static void SetMargin(double v, double& field);

  uint8_t FOrientation = 1;
  uint16_t FPaperSize = 0;
  bool FPrintGridlines = true;
  bool FCenterHorizontally = false;
  bool FCenterVertically = false;
  bool FPrintHeadings = false;
  double FHeaderMargin = 0.5, FFooterMargin = 0.5, FBottomMargin = 1.0, FRightMargin = 0.75,
         FLeftMargin = 0.75, FTopMargin = 1.0;
  std::u16string FCenterHeader, FRightHeader, FRightFooter, FCenterFooter, FLeftFooter, FLeftHeader;
  uint16_t FFitToPagesWide = 0;
  uint16_t FZoom = 100;
  uint16_t FFitToPagesTall = 0;
  bool FIsFitToPages = false;
  [[maybe_unused]] IXLSWorksheet* FWorkSheet;  // the owner, for print-area references
};

// The page setup of one worksheet as the host holds it: the print settings
// above, the print area and the print titles. The print area and the titles
// are the sheet's built-in names Print_Area and Print_Titles, so those of a
// file that was read come back here. A handle of a gone sheet does nothing
// and answers the defaults (empty texts, 0, false).
class TESSEL_API IXLSPageSetup {
 public:
  virtual ~IXLSPageSetup() = default;
  virtual bool IsAlive() const = 0;

  virtual int GetOrientation() const = 0;  // 1 portrait, 2 landscape
  virtual void SetOrientation(int v) = 0;
  virtual int GetPaperSize() const = 0;  // 256: none set
  virtual void SetPaperSize(int v) = 0;
  // Inches; NaN, infinities and negative values are refused.
  virtual double GetBottomMargin() const = 0;
  virtual void SetBottomMargin(double v) = 0;
  virtual double GetTopMargin() const = 0;
  virtual void SetTopMargin(double v) = 0;
  virtual double GetLeftMargin() const = 0;
  virtual void SetLeftMargin(double v) = 0;
  virtual double GetRightMargin() const = 0;
  virtual void SetRightMargin(double v) = 0;
  virtual double GetHeaderMargin() const = 0;
  virtual void SetHeaderMargin(double v) = 0;
  virtual double GetFooterMargin() const = 0;
  virtual void SetFooterMargin(double v) = 0;
  virtual std::u16string GetLeftHeader() const = 0;
  virtual void SetLeftHeader(std::u16string_view v) = 0;
  virtual std::u16string GetCenterHeader() const = 0;
  virtual void SetCenterHeader(std::u16string_view v) = 0;
  virtual std::u16string GetRightHeader() const = 0;
  virtual void SetRightHeader(std::u16string_view v) = 0;
  virtual std::u16string GetLeftFooter() const = 0;
  virtual void SetLeftFooter(std::u16string_view v) = 0;
  virtual std::u16string GetCenterFooter() const = 0;
  virtual void SetCenterFooter(std::u16string_view v) = 0;
  virtual std::u16string GetRightFooter() const = 0;
  virtual void SetRightFooter(std::u16string_view v) = 0;
  virtual bool GetCenterHorizontally() const = 0;
  virtual void SetCenterHorizontally(bool v) = 0;
  virtual bool GetCenterVertically() const = 0;
  virtual void SetCenterVertically(bool v) = 0;
  virtual bool GetPrintGridlines() const = 0;
  virtual void SetPrintGridlines(bool v) = 0;
  virtual bool GetPrintHeadings() const = 0;
  virtual void SetPrintHeadings(bool v) = 0;
  // Percent 10..400, or false while fitting to pages.
  virtual Variant GetZoom() const = 0;
  virtual void SetZoom(const Variant& v) = 0;
  // A number of pages, or false when not set.
  virtual Variant GetFitToPagesTall() const = 0;
  virtual void SetFitToPagesTall(const Variant& v) = 0;
  virtual Variant GetFitToPagesWide() const = 0;
  virtual void SetFitToPagesWide(const Variant& v) = 0;

  // "B2:D10" (no "$"); areas of a file's print area joined by ","; empty for none.
  virtual std::u16string GetPrintArea() const = 0;
  // Two cell references joined by ":" ("$" signs allowed); an empty text
  // removes the print area; a text that does not parse changes nothing.
  virtual void SetPrintArea(std::u16string_view area) = 0;
  // 0-based bounds; refused (nothing changes) when reversed or off the sheet.
  virtual void SetPrintArea(int firstRow, int firstCol, int lastRow, int lastCol) = 0;
  // "$1:$3" and "$A:$B"; empty for none. The setters take "first:last" in
  // either order, each side with or without "$"; an empty text removes them.
  virtual std::u16string GetPrintTitleRows() const = 0;
  virtual void SetPrintTitleRows(std::u16string_view rows) = 0;
  virtual std::u16string GetPrintTitleColumns() const = 0;
  virtual void SetPrintTitleColumns(std::u16string_view cols) = 0;
};

// Frozen or split panes.
class TESSEL_API TXLSPanes {
 public:
  void Freeze(int row, int col, int rowTop, int colLeft);
  void Thaw(float x, float y, int rowTop, int colLeft);
  void Clear() { *this = TXLSPanes(); }
  bool GetFrozen() const { return FFrozen; }
  float GetX() const { return FX; }
  float GetY() const { return FY; }
  int GetRow() const { return FRow; }
  int GetCol() const { return FCol; }
  int GetRowTop() const { return FRowTop; }
  int GetColLeft() const { return FColLeft; }
  void SetX(float v) { if (v >= 0) FX = v; }
  void SetY(float v) { if (v >= 0) FY = v; }
  void SetRow(int v) { if (v >= 0 && v <= 65535) FRow = v; }
  void SetCol(int v) { if (v >= 0 && v <= 255) FCol = static_cast<int16_t>(v); }
  void SetRowTop(int v) { if (v >= -1 && v <= 65535) FRowTop = v; }
  void SetColLeft(int v) { if (v >= -1 && v <= 255) FColLeft = static_cast<int16_t>(v); }

 private:
  bool FFrozen = false;
  float FX = 0, FY = 0;
  int32_t FRow = 0;
  int16_t FCol = 0;
  int32_t FRowTop = -1;
  int16_t FColLeft = -1;
};

// One manual page break. A handle whose break was deleted (or whose sheet is
// gone) does nothing.
class TESSEL_API IXLSPageBreak {
 public:
  virtual ~IXLSPageBreak() = default;
  virtual bool IsAlive() const = 0;
  virtual int GetIndex() const = 0;     // 1-based place in its list; 0 when gone
  virtual int GetPosition() const = 0;  // the 0-based row or column that begins the page; -1 when gone
  // The whole row (horizontal break) or column (vertical break) the page begins with.
  virtual std::shared_ptr<IXLSRange> GetLocation() const = 0;
  virtual void Delete() = 0;
};

// Manual page breaks, sorted by position, no duplicates. A position is the
// 0-based row (horizontal breaks) or column (vertical breaks) that begins a
// page. A list holds at most MaxCount breaks (what one record carries).
class TESSEL_API TXLSPageBreaks {
 public:
  static constexpr int MaxCount = 1026;
  TXLSPageBreaks(IXLSWorksheet* sheet, bool vertical) : FWorkSheet(sheet), FVertical(vertical) {}
  TXLSPageBreaks(const TXLSPageBreaks&) = delete;
  TXLSPageBreaks& operator=(const TXLSPageBreaks&) = delete;
  ~TXLSPageBreaks();

  // A break before the range's first row (or column); an existing break at
  // that place is returned as it is. None for no range or a full list.
  std::shared_ptr<IXLSPageBreak> Add(const std::shared_ptr<IXLSRange>& before);
  // 1-based index of the (new or existing) break; 0 when the list is full.
  int AddPageBreak(int position);
  int GetCount() const { return static_cast<int>(FBreaks.size()); }
  std::shared_ptr<IXLSPageBreak> GetItem(int index) const;  // 1-based; none outside
  int GetPosition(int index) const;                          // 1-based; -1 outside
  std::shared_ptr<IXLSRange> GetLocation(int index) const;   // 1-based; none outside
  void Delete(int index);                                    // outside 1..Count: nothing
  void ClearAll();
  bool IsVertical() const { return FVertical; }

  struct TBreak;

 private:
  std::vector<std::shared_ptr<TBreak>> FBreaks;
  IXLSWorksheet* FWorkSheet;
  bool FVertical;
};

class TESSEL_API TXLSHPageBreaks : public TXLSPageBreaks {
 public:
  explicit TXLSHPageBreaks(IXLSWorksheet* sheet = nullptr) : TXLSPageBreaks(sheet, false) {}
};
class TESSEL_API TXLSVPageBreaks : public TXLSPageBreaks {
 public:
  explicit TXLSVPageBreaks(IXLSWorksheet* sheet = nullptr) : TXLSPageBreaks(sheet, true) {}
};

}  // namespace tessel
