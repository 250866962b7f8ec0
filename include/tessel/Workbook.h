// The object model's root: the workbook, its sheet collection, the worksheet
// and the protection and outline settings. A host owns a TXLSWorkbook; sheets
// belong to the collection and are handed out as shared handles that fail
// cleanly (report "gone") once the sheet was deleted or the workbook destroyed.
//
// Index bases: sheets (GetIndex, GetSheet, Get, operator[], AddBefore, ...),
// palette colours (GetCustomColor, SetCustomColor: 1..56) and the scroll
// position (GetScrollRow, GetScrollColumn) are 1-based. TXLSRect, panes and
// page-break positions hold 0-based rows and columns, as the file stores them.
// An index of 0 or past the end of the sheet collection raises EXLSIndexError.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tessel/CondFormat.h"
#include "tessel/Export.h"
#include "tessel/Hyperlink.h"
#include "tessel/Limits.h"
#include "tessel/Names.h"
#include "tessel/PageSetup.h"
#include "tessel/Range.h"
#include "tessel/Shapes.h"
#include "tessel/Stream.h"
#include "tessel/TextMetrics.h"
#include "tessel/Variant.h"

namespace tessel {

class IXLSWorksheet;
class IXLSWorkSheets;
class TXLSBook;

// File formats of SaveAs.
enum TXLSFileFormat : int {
  xlExcel5 = 1, xlExcel97 = 2, xlHTML = 3, xlRTF = 4, xlCSV = 5, xlTSV = 6, xlUnicodeCSV = 7, xlUnicodeTSV = 8,
};


// Workbook or sheet protection with the 16-bit password verifier of the format.
class TESSEL_API TXLSProtect {
 public:
  static uint16_t EncodePassword(std::u16string_view password);
  void Protect(std::u16string_view password);
  bool UnProtect(std::u16string_view password, bool usePassword);
  void ProtectEncode(uint16_t encodedPassword);
  void SetProtected(bool value) { FProtected = value; }
  void SetOptions(uint16_t options) { FOptions = options; }
  bool isProtected() const { return FProtected; }
  bool isPassword() const { return FIsPassword; }
  uint16_t EncodedPassword() const { return FEncodedPassword; }
  uint16_t Options() const { return FOptions; }

 private:
  bool FProtected = false;
  bool FIsPassword = false;
  uint16_t FEncodedPassword = 0;
  uint16_t FOptions = 0x4400;
};

// Where outline summary rows and columns stand (1 below / right, 0 above / left).
class TXLSOutline {
 public:
  uint8_t GetSummaryColumn() const { return FSummaryColumn; }
  uint8_t GetSummaryRow() const { return FSummaryRow; }
  void SetSummaryColumn(int v) { if (v == 0 || v == 1) FSummaryColumn = static_cast<uint8_t>(v); }
  void SetSummaryRow(int v) { if (v == 0 || v == 1) FSummaryRow = static_cast<uint8_t>(v); }

 private:
  uint8_t FSummaryColumn = 1;
  uint8_t FSummaryRow = 1;
};

// A rectangle of 0-based rows and columns (the selection of a sheet).
struct TXLSRect {
  int row1 = 0, col1 = 0, row2 = 0, col2 = 0;
};

// A worksheet, as the host sees it. The workbook makes and owns the sheets.
class TESSEL_API IXLSWorksheet {
 public:
  virtual ~IXLSWorksheet() = default;

  // False once the sheet was deleted or its workbook destroyed; every
  // operation of a gone sheet does nothing and answers a neutral value.
  virtual bool IsAlive() const = 0;
  virtual void Delete() = 0;
  // Moves the sheet before `before`, else after `after` (sheets of the same workbook).
  virtual void Move(IXLSWorksheet* before, IXLSWorksheet* after = nullptr) = 0;

  virtual int GetIndex() const = 0;  // 1-based position in the workbook
  virtual uint32_t GetSheetID() const = 0;
  virtual const std::u16string& GetWorkSheetName() const = 0;
  // Refused (the name stays) when empty, longer than 31, with one of []:*?/\ or taken.
  virtual void SetWorkSheetName(std::u16string_view name) = 0;
  // The neighbours; none at either end.
  virtual std::shared_ptr<IXLSWorksheet> GetNextWorkSheet() const = 0;
  virtual std::shared_ptr<IXLSWorksheet> GetPreviousWorkSheet() const = 0;

  // The top-left row and column of the window, 1-based.
  virtual int GetScrollRow() const = 0;
  virtual int GetScrollColumn() const = 0;
  virtual void SetScrollRow(int value) = 0;
  virtual void SetScrollColumn(int value) = 0;
  virtual bool GetDisplayGridLines() const = 0;
  virtual void SetDisplayGridLines(bool v) = 0;
  virtual bool GetDisplayZeros() const = 0;
  virtual void SetDisplayZeros(bool v) = 0;
  virtual bool GetDisplayRightToLeft() const = 0;
  virtual void SetDisplayRightToLeft(bool v) = 0;
  virtual Variant GetZoom() const = 0;  // percent, 10..400
  virtual void SetZoom(const Variant& value) = 0;
  virtual Variant GetVisible() const = 0;  // 0 visible, 1 hidden, 2 very hidden
  virtual void SetVisible(const Variant& value) = 0;
  virtual bool GetSelected() const = 0;
  virtual void SetSelected(bool v) = 0;
  virtual double GetStdWidth() const = 0;
  virtual void SetStdWidth(double value) = 0;
  virtual double GetStdHeight() const = 0;
  virtual void SetStdHeight(double value) = 0;
  virtual TXLSOutline& GetOutline() = 0;
  // A chart sheet of an opened file: it has no cells of its own.
  virtual bool IsChartSheet() const = 0;

  virtual void Activate() = 0;
  virtual void Select(bool replace = true) = 0;
  virtual int SetFirstSheet() = 0;

  virtual int FreezePanes(int row, int col, int rowTop, int colLeft) = 0;
  virtual int ThawPanes(float y, float x, int rowTop, int colLeft) = 0;
  virtual const TXLSPanes* GetPanes() const = 0;  // none until panes were set
  virtual bool GetFrozen() const = 0;
  virtual int RepeatRows(int row1, int row2) = 0;
  virtual int RepeatColumns(int col1, int col2) = 0;

  virtual void Protect(std::u16string_view password = {}) = 0;
  virtual void UnProtect(std::u16string_view password = {}) = 0;
  virtual bool GetIsProtected() const = 0;

  virtual TXLSPageSetup& GetPageSetup() = 0;
  virtual TXLSHPageBreaks& GetHPageBreaks() = 0;
  virtual TXLSVPageBreaks& GetVPageBreaks() = 0;
  virtual void ResetAllPageBreaks() = 0;

  virtual const TXLSRect& GetSelectionRect() const = 0;
  virtual void SetSelectionRect(const TXLSRect& r) = 0;

  // ---- ranges (tessel/Range.h) ----
  // From two A1 references, top-left and bottom-right ("B2", "D5"; corners
  // are put in order). Raises EXLSIndexError for a reference that does not
  // parse ("A0", "IW1", "").
  virtual std::shared_ptr<IXLSRange> GetRange(std::u16string_view cell1, std::u16string_view cell2) = 0;
  // One reference "B2" or a rectangle "B2:D5".
  virtual std::shared_ptr<IXLSRange> GetRange(std::u16string_view reference) = 0;
  std::shared_ptr<IXLSRange> FGetRange(std::u16string_view cell1, std::u16string_view cell2) {
    return GetRange(cell1, cell2);
  }
  // 1-based rows and columns, clamped to the sheet and put in order.
  virtual std::shared_ptr<IXLSRange> FGetRowColRange(int row1, int col1, int row2, int col2) = 0;
  // The whole sheet, A1:IV65536.
  virtual std::shared_ptr<IXLSRange> GetCells() = 0;
  // One cell, 1-based; raises EXLSIndexError outside the sheet.
  virtual std::shared_ptr<IXLSRange> Cells(int row, int col) = 0;
  // The bounding box of the cells, A1 while there is none.
  virtual std::shared_ptr<IXLSRange> GetUsedRange() = 0;
  virtual std::shared_ptr<IXLSRange> GetSelection() = 0;

  // The value of a formula text (without "=") calculated as if it stood in A1
  // of this sheet; Null when it does not compile or cannot be calculated.
  virtual Variant Calculate(std::u16string_view formula) = 0;

  // Every hyperlink of the sheet.
  virtual std::shared_ptr<IXLSHyperLinks> GetHyperlinks() = 0;
  // The names of this sheet (tessel/Names.h); an empty collection once the sheet is gone.
  virtual std::shared_ptr<IXLSNames> GetNames() = 0;
  // A picture at the first selected cell, at its own size: a JPEG or PNG file
  // as it is, a BMP stored as PNG, an EMF or placeable WMF as a metafile; the
  // kind by the file's extension, or for bytes by their signature. A picture
  // added twice is stored once. 1, or a negative code (tessel/Picture.h: not
  // a picture kind, wrong signature, damaged, too large, unreadable), or -1
  // once the sheet is gone.
  virtual int AddPicture(const std::string& fileName) = 0;
  virtual int AddPicture(std::span<const uint8_t> fileBytes) = 0;
  // The used range exported as IXLSRange::SaveAs does (5-8); -1 once the sheet is gone.
  virtual int SaveAs(const std::string& fileName, int fileFormat) = 0;
  virtual int SaveAs(TStream& stream, int fileFormat) = 0;
  // ---- HTML export ----
  // The used range as an HTML page (IXLSRange::SaveAsHTML).
  virtual int SaveAsHTML(const std::string& fileName) = 0;
  virtual int SaveAsHTML(TStream& stream) = 0;

  // The conditional formats and data validations read with the sheet.
  virtual std::shared_ptr<IXLSCondFormats> GetCondFormats() = 0;
  virtual std::shared_ptr<IXLSDataValidations> GetDataValidations() = 0;

  // The sheet's comments and pictures (tessel/Comment.h, tessel/Shapes.h).
  virtual std::shared_ptr<IXLSComments> GetComments() = 0;
  virtual std::shared_ptr<IXLSShapes> GetShapes() = 0;
};

// The sheets of a workbook, 1-based. The getters raise EXLSIndexError for an
// index outside 1..GetCount(); the Add and Delete functions take any index
// (an Add outside the collection appends, a Delete outside does nothing).
class TESSEL_API IXLSWorkSheets {
 public:
  virtual ~IXLSWorkSheets() = default;

  virtual std::shared_ptr<IXLSWorksheet> Add() = 0;
  virtual std::shared_ptr<IXLSWorksheet> Add(IXLSWorksheet* before, IXLSWorksheet* after, int count = 1) = 0;
  virtual std::shared_ptr<IXLSWorksheet> AddBefore(int index) = 0;
  virtual std::shared_ptr<IXLSWorksheet> AddAfter(int index) = 0;
  std::shared_ptr<IXLSWorksheet> AddBefore(std::u16string_view name) { return AddBefore(GetIndexByName(name)); }
  std::shared_ptr<IXLSWorksheet> AddAfter(std::u16string_view name) { return AddAfter(GetIndexByName(name)); }
  virtual std::shared_ptr<IXLSWorksheet> AddSheet(int index) = 0;
  virtual void Delete(int index) = 0;
  std::shared_ptr<IXLSWorksheet> Get(int index) const { return GetSheet(index); }
  virtual std::shared_ptr<IXLSWorksheet> GetSheet(int index) const = 0;
  std::shared_ptr<IXLSWorksheet> operator[](int index) const { return GetSheet(index); }
  virtual int GetCount() const = 0;
  virtual std::shared_ptr<IXLSWorksheet> GetActiveSheet() const = 0;
  virtual void Deselect() = 0;
  // -1 when there is no such sheet.
  virtual int GetIndexByName(std::u16string_view name) const = 0;
  virtual int GetIDByName(std::u16string_view name) const = 0;
  virtual int GetIndexByID(uint32_t sheetID) const = 0;
  virtual std::u16string GetNameByID(uint32_t sheetID) const = 0;
  virtual std::u16string GetNewName() const = 0;
  // Whether the sheet at `index` may take `name` (0: a new sheet).
  virtual bool CheckName(int index, std::u16string_view name) const = 0;
  virtual void MoveSheet(int from, int to) = 0;
};

// The host's view of a workbook (components hold a workbook through it).
class TESSEL_API IXLSWorkBook {
 public:
  virtual ~IXLSWorkBook() = default;
  virtual uint32_t GetCustomColor2(int index, int lcid) const = 0;
  virtual void SetCustomColor(int index, int lcid, uint32_t value) = 0;
  virtual IXLSWorkSheets& GetWorksheets() = 0;
  virtual std::shared_ptr<IXLSWorksheet> GetActiveSheet() const = 0;
  virtual int Close() = 0;
  virtual bool GetIsProtected() const = 0;
  virtual void ResetColors() = 0;
  virtual void Protect(std::u16string_view password = {}) = 0;
  virtual void UnProtect(std::u16string_view password = {}) = 0;
  virtual int SaveAs(const std::string& fileName) = 0;
  virtual int SaveAs(const std::string& fileName, int fileFormat) = 0;
  // A stream whose Write fails part way keeps the bytes written before it (-1).
  virtual int SaveAs(TStream& stream) = 0;
  virtual int SaveAs(TStream& stream, int fileFormat) = 0;
  virtual int Save() = 0;
  virtual int GetReferenceStyle() const = 0;
  virtual bool GetDate1904() const = 0;
  virtual void SetDate1904(bool value) = 0;
  virtual void SetReferenceStyle(int value) = 0;
  virtual int Open(const std::string& fileName, std::u16string_view password = {}) = 0;
  virtual int Open(TStream& stream, std::u16string_view password = {}) = 0;
  virtual void ClearVBA() = 0;
  virtual bool VBADefined() const = 0;
  virtual bool GetDisableGraphics() const = 0;
  virtual void SetDisableGraphics(bool value) = 0;
  // The workbook-level names (tessel/Names.h).
  virtual std::shared_ptr<IXLSNames> GetNames() = 0;
  // One sheet: its page. Several: a frameset page with a folder <name>.files
  // beside it (tabstrip.htm, Sheet001.htm, ...). -1 without sheets or when a
  // file fails; the frameset page is written last, each file replaced only
  // once written whole. SaveAs(fileName, xlHTML) does the same.
  virtual int SaveAsHTML(const std::string& fileName) = 0;
};

// The workbook a host owns: `TXLSWorkbook book;`.
class TESSEL_API TXLSWorkbook : public IXLSWorkBook {
 public:
  TXLSWorkbook();
  ~TXLSWorkbook() override;
  TXLSWorkbook(const TXLSWorkbook&) = delete;
  TXLSWorkbook& operator=(const TXLSWorkbook&) = delete;

  // ---- IXLSWorkBook ----
  uint32_t GetCustomColor2(int index, int lcid) const override;
  void SetCustomColor(int index, int lcid, uint32_t value) override;
  void SetCustomColor(int index, uint32_t value) { SetCustomColor(index, 0, value); }
  IXLSWorkSheets& GetWorksheets() override;
  IXLSWorkSheets& Sheets() { return GetWorksheets(); }
  std::shared_ptr<IXLSWorksheet> GetActiveSheet() const override;
  int Close() override;
  bool GetIsProtected() const override;
  void ResetColors() override;
  void Protect(std::u16string_view password = {}) override;
  void UnProtect(std::u16string_view password = {}) override;
  int SaveAs(const std::string& fileName) override;
  int SaveAs(const std::string& fileName, int fileFormat) override;
  int SaveAs(TStream& stream) override;
  int SaveAs(TStream& stream, int fileFormat) override;
  int Save() override;
  int GetReferenceStyle() const override;
  bool GetDate1904() const override;
  void SetDate1904(bool value) override;
  void SetReferenceStyle(int value) override;
  int Open(const std::string& fileName, std::u16string_view password = {}) override;
  int Open(TStream& stream, std::u16string_view password = {}) override;
  void ClearVBA() override;
  bool VBADefined() const override;
  bool GetDisableGraphics() const override;
  void SetDisableGraphics(bool value) override;
  std::shared_ptr<IXLSNames> GetNames() override;
  int SaveAsHTML(const std::string& fileName) override;

  // ---- settings ----
  static constexpr uint64_t kDefaultMemoryBudget = uint64_t{1} << 30;
  // The memory an Open may give the cells, texts and formulas it reads
  // (counted by the library's own accounting, not the process's size); past
  // it Open fails with xlsMemoryBudgetExceeded and leaves the workbook empty.
  // 0: no limit. Starts at kDefaultMemoryBudget (1 GiB).
  void SetMemoryBudget(uint64_t bytes);
  uint64_t GetMemoryBudget() const;
  int SetTempDir(const std::string&) { return -1; }
  // The code page of BIFF5 text (1252 unless a file or the host says otherwise).
  int SetCodePage(int codePage);
  int GetCodePage() const;
  int SetPaletteXL97();
  // Palette colour 1..56 as 0x00BBGGRR; 0 is black, 57 automatic.
  uint32_t GetCustomColor(int index) const;
  // The palette colour (1..56) nearest to 0x00BBGGRR.
  int GetCustomColorIndex(uint32_t color) const;
  // The 64 entries of the PALETTE record (8 fixed colours, then colours 1..56), R, G, B, 0.
  const std::array<std::array<uint8_t, 4>, 64>& Palette() const;
  int GetFileFormat() const;
  int GetOriginalFileFormat() const;
  const std::string& GetFileName() const;
  // The first sheet tab shown, 0-based.
  int GetFirstSheet() const;
  void SetFirstSheet(int position);

  // The value of a formula text on the active sheet at A1; Null when it does not compile or fails.
  Variant Calculate(std::u16string_view formula);

  // ---- RAND, NOW and TODAY ----
  // The clock of NOW and TODAY: the local date and time as a date serial
  // (days since 30 December 1899, the time of day as the fraction). An empty
  // function: the system's local time.
  void SetClock(std::function<double()> clock);
  // RAND draws from a generator of the workbook's own, seeded at random; a
  // seed makes its numbers repeat.
  void SetRandomSeed(uint64_t seed);
  // The host's generator of doubles in [0, 1) instead (another number gives
  // #NUM!); an empty function: the workbook's own again.
  void SetRandomGenerator(std::function<double()> generator);

  // ---- AutoFit ----
  // The text metrics AutoFit measures with; none: the built-in ones.
  void SetTextMetrics(std::shared_ptr<const TXLSTextMetrics> metrics);
  std::shared_ptr<const TXLSTextMetrics> GetTextMetrics() const;

 private:
  friend class TXLSBook;
  std::unique_ptr<TXLSBook> FBook;
};

}  // namespace tessel
