// The object model's root: the workbook, its sheet collection, the worksheet
// and the protection and outline settings. A host owns a TXLSWorkbook; sheets
// belong to the collection and are handed out as shared handles that fail
// cleanly (report "gone") once the sheet was deleted or the workbook destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "tessel/Limits.h"
#include "tessel/PageSetup.h"
#include "tessel/Range.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"

namespace tessel {

namespace platform { class CompoundWriter; }
class IXLSWorksheet;
class IXLSWorkSheets;
class TXLSWorkbook;
class TXLSBlob;
class TXLSBlobList;
class TXLSCellHeap;
class TXLSRowInfoList;
class TXLSColumnInfoList;
class TXLSDBCellIndex;
class TXLSStringTable;
class TqxFormatList;
class TXLSFileStorage;
class TXLSFileStream;
class TXLSCalculator;
class TXLSCompiledFormula;
class TXLSOwnSheetRefs;
struct TXLSSheetDimensions;
class TSheetCellHost;
class TXLSRange;

// File formats of SaveAs.
enum TXLSFileFormat : int {
  xlExcel5 = 1, xlExcel97 = 2, xlHTML = 3, xlRTF = 4, xlCSV = 5, xlTSV = 6, xlUnicodeCSV = 7, xlUnicodeTSV = 8,
};


// Workbook or sheet protection with the 16-bit password verifier of the format.
class TXLSProtect {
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

class IXLSWorksheet : public std::enable_shared_from_this<IXLSWorksheet> {
 public:
  IXLSWorksheet(TXLSWorkbook* workbook, uint32_t sheetID);
  ~IXLSWorksheet();
  IXLSWorksheet(const IXLSWorksheet&) = delete;
  IXLSWorksheet& operator=(const IXLSWorksheet&) = delete;

  // False once the sheet was deleted or its workbook destroyed; every
  // operation of a gone sheet does nothing and answers a neutral value.
  bool IsAlive() const { return FWorkbook != nullptr; }
  TXLSWorkbook* Workbook() const { return FWorkbook; }

  void Delete();
  void Move(IXLSWorksheet* before, IXLSWorksheet* after = nullptr);

  int GetIndex() const { return FIndex; }
  uint32_t GetSheetID() const { return FSheetID; }
  const std::u16string& GetWorkSheetName() const { return FWorksheetName; }
  void SetWorkSheetName(std::u16string_view name);
  std::shared_ptr<IXLSWorksheet> GetNextWorkSheet() const;
  std::shared_ptr<IXLSWorksheet> GetPreviousWorkSheet() const;

  int GetScrollRow() const { return FScrollRow + 1; }
  int GetScrollColumn() const { return FScrollColumn + 1; }
  void SetScrollRow(int value);
  void SetScrollColumn(int value);
  bool GetDisplayGridLines() const { return FScreenGridLines; }
  void SetDisplayGridLines(bool v) { FScreenGridLines = v; }
  bool GetDisplayZeros() const { return FDisplayZeros; }
  void SetDisplayZeros(bool v) { FDisplayZeros = v; }
  bool GetDisplayRightToLeft() const { return FDisplayRightToLeft; }
  void SetDisplayRightToLeft(bool v) { FDisplayRightToLeft = v; }
  Variant GetZoom() const { return Variant(static_cast<int>(FZoom)); }
  void SetZoom(const Variant& value);
  Variant GetVisible() const { return Variant(static_cast<int>(FVisible)); }
  void SetVisible(const Variant& value);
  bool GetSelected() const { return FSelected; }
  void SetSelected(bool v) { FSelected = v; }
  double GetStdWidth() const;
  void SetStdWidth(double value);
  double GetStdHeight() const;
  void SetStdHeight(double value);
  TXLSOutline& GetOutline();

  void Activate();
  void Select(bool replace = true);
  int SetFirstSheet();

  int FreezePanes(int row, int col, int rowTop, int colLeft);
  int ThawPanes(float y, float x, int rowTop, int colLeft);
  const TXLSPanes* GetPanes() const { return FPanes.get(); }
  bool GetFrozen() const { return FFrozen; }
  int RepeatRows(int, int) { return -1; }
  int RepeatColumns(int, int) { return -1; }

  void Protect(std::u16string_view password = {});
  void UnProtect(std::u16string_view password = {});
  bool GetIsProtected() const { return FProtect.isProtected(); }
  TXLSProtect& _Protect() { return FProtect; }

  TXLSPageSetup& GetPageSetup() { return *FPageSetup; }
  TXLSHPageBreaks& GetHPageBreaks() { return *FHPageBreaks; }
  TXLSVPageBreaks& GetVPageBreaks() { return *FVPageBreaks; }
  void ResetAllPageBreaks();

  const TXLSRect& GetSelectionRect() const { return FSelection; }
  void SetSelectionRect(const TXLSRect& r) { FSelection = r; }

  // Internals of the cell model (used by ranges, the reader and the writer).
  TXLSCellHeap& _Cells() { return *FCells; }  // only while IsAlive()
  TXLSRowInfoList& _RowInfo() { return *FRowInfo; }
  TXLSColumnInfoList& _ColumnInfo() { return *FColumnInfo; }
  const std::u16string& _VBAObjectName() const { return FVBAObjectName; }
  void _SetVBAObjectName(std::u16string v) { FVBAObjectName = std::move(v); }
  // A chart sheet of an opened file: it has no cells of its own.
  bool IsChartSheet() const { return FChartSheet; }
  void _SetChartSheet(bool v) { FChartSheet = v; }
  // The effective XF of a cell: its own, else the row's, else the column's.
  int GetXFIndex(int row, int col, bool& replaceIndex) const;
  void _SetXF(int row, int col, int xf);

  // ---- ranges (tessel/Range.h) ----
  // From two A1 references, top-left and bottom-right ("B2", "D5"; corners
  // are put in order). Raises EXLSIndexError for a reference that does not
  // parse ("A0", "IW1", "").
  std::shared_ptr<IXLSRange> GetRange(std::u16string_view cell1, std::u16string_view cell2);
  // One reference "B2" or a rectangle "B2:D5".
  std::shared_ptr<IXLSRange> GetRange(std::u16string_view reference);
  std::shared_ptr<IXLSRange> FGetRange(std::u16string_view cell1, std::u16string_view cell2) {
    return GetRange(cell1, cell2);
  }
  // 1-based rows and columns, clamped to the sheet and put in order.
  std::shared_ptr<IXLSRange> FGetRowColRange(int row1, int col1, int row2, int col2);
  std::shared_ptr<TXLSRange> _FGetRowColRange2(int row1, int col1, int row2, int col2);
  // The whole sheet, A1:IV65536.
  std::shared_ptr<IXLSRange> GetCells();
  // One cell, 1-based; raises EXLSIndexError outside the sheet.
  std::shared_ptr<IXLSRange> Cells(int row, int col);
  // The bounding box of the cells, A1 while there is none.
  std::shared_ptr<IXLSRange> GetUsedRange();
  std::shared_ptr<IXLSRange> GetSelection();
  // Turns wrap text on for one cell (a text with a line feed was set).
  void _SetCellWrapText(int row, int col);

  // The value of a formula text (without "=") calculated as if it stood in A1
  // of this sheet; Null when it does not compile or cannot be calculated.
  Variant Calculate(std::u16string_view formula);

  // ---- saving (driven by the workbook) ----
  int Store();
  int WriteData(const std::function<void(std::span<const uint8_t>)>& collect) const;
  uint32_t _DataSize() const { return FDataSize; }
  void _SetOffset(int32_t offset) { FOffset = offset; }
  void _BeginSave();
  void _EndSave();

 private:
  friend class IXLSWorkSheets;
  friend class TXLSWorkbook;
  // The sheet is gone: free its content, fail from now on. `storesGoing` tells
  // that the workbook's string table and format list go away with it, so the
  // references its cells hold need not be handed back one by one.
  void Detach(bool storesGoing);

  int AppendData(std::unique_ptr<TXLSBlob> data, TXLSBlobList& list);
  int Close();
  int StoreCalculationSettings();
  int StoreAllColumnInfo();
  int StoreSheetLinkTable();
  int StorePageSettings();
  int StoreProtection(TXLSBlobList& list);
  int StoreDimensions();
  int StoreBof();
  int StoreIndex();
  int StoreFooterRecords();
  int StoreWindow2();
  int StorePanes();
  int StoreSelection();
  int Store01BA();
  int StoreSheetProtection();
  int FirstVisibleRowAtOrAfter(int row) const;
  int FirstVisibleColAtOrAfter(int col) const;

  std::unique_ptr<TSheetCellHost> FCellHost;
  std::unique_ptr<TXLSCellHeap> FCells;
  std::unique_ptr<TXLSPanes> FPanes;
  TXLSProtect FProtect;
  TXLSRect FSelection;
  std::unique_ptr<TXLSPageSetup> FPageSetup;
  std::unique_ptr<TXLSHPageBreaks> FHPageBreaks;
  std::unique_ptr<TXLSVPageBreaks> FVPageBreaks;
  bool FScreenGridLines = true;
  std::unique_ptr<TXLSRowInfoList> FRowInfo;
  std::unique_ptr<TXLSColumnInfoList> FColumnInfo;
  std::unique_ptr<TXLSOutline> FOutline;
  std::unique_ptr<TXLSDBCellIndex> FDBCellIndex;
  uint16_t FZoom = 100;
  std::unique_ptr<TXLSSheetDimensions> FDims;
  int16_t FActivePane = 3;
  bool FFrozen = false;
  bool FDisplayZeros = true;
  bool FDisplayRightToLeft = false;
  std::unique_ptr<TXLSBlobList> FDataPreHeader, FDataHeader, FDataBody, FDataComment, FDataFooter;
  TXLSWorkbook* FWorkbook = nullptr;
  int32_t FOffset = 0;
  uint32_t FDataSize = 0;
  uint16_t FIndex = 0;
  std::u16string FWorksheetName;
  uint32_t FCommentCount = 0, FStartCommentBlock = 0;
  uint16_t FScrollRow = 0, FScrollColumn = 0;
  bool FSelected = false;
  uint8_t FVisible = 0;
  std::u16string FVBAObjectName;
  uint32_t FSheetID = 0;
  bool FChartSheet = false;
};

class IXLSWorkSheets {
 public:
  explicit IXLSWorkSheets(TXLSWorkbook* workbook) : FWorkbook(workbook) {}
  ~IXLSWorkSheets();
  IXLSWorkSheets(const IXLSWorkSheets&) = delete;
  IXLSWorkSheets& operator=(const IXLSWorkSheets&) = delete;

  std::shared_ptr<IXLSWorksheet> Add();
  std::shared_ptr<IXLSWorksheet> Add(IXLSWorksheet* before, IXLSWorksheet* after, int count = 1);
  std::shared_ptr<IXLSWorksheet> AddBefore(int index);
  std::shared_ptr<IXLSWorksheet> AddAfter(int index);
  std::shared_ptr<IXLSWorksheet> AddBefore(std::u16string_view name) { return AddBefore(GetIndexByName(name)); }
  std::shared_ptr<IXLSWorksheet> AddAfter(std::u16string_view name) { return AddAfter(GetIndexByName(name)); }
  std::shared_ptr<IXLSWorksheet> AddSheet(int index);
  void Delete(int index);
  std::shared_ptr<IXLSWorksheet> Get(int index) const { return GetSheet(index); }
  std::shared_ptr<IXLSWorksheet> GetSheet(int index) const;
  std::shared_ptr<IXLSWorksheet> operator[](int index) const { return GetSheet(index); }
  int GetCount() const { return static_cast<int>(FWorkSheets.size()); }
  std::shared_ptr<IXLSWorksheet> GetActiveSheet() const { return FActiveSheet.lock(); }
  void Deselect();
  int GetIndexByName(std::u16string_view name) const;
  int GetIDByName(std::u16string_view name) const;
  int GetIndexByID(uint32_t sheetID) const;
  std::u16string GetNameByID(uint32_t sheetID) const;
  uint32_t GetNewsheetID() { return ++FCurrentSheetID; }
  std::u16string GetNewName() const;
  bool CheckName(int index, std::u16string_view name) const;
  void MoveSheet(int from, int to);

 private:
  friend class IXLSWorksheet;
  void SetActive(const std::shared_ptr<IXLSWorksheet>& s) { FActiveSheet = s; }
  void Renumber();

  std::vector<std::shared_ptr<IXLSWorksheet>> FWorkSheets;
  TXLSWorkbook* FWorkbook;
  std::weak_ptr<IXLSWorksheet> FActiveSheet;
  uint32_t FCurrentSheetID = 0;
};

// The host's view of a workbook (components hold a workbook through it).
class IXLSWorkBook {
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
};

class TXLSWorkbook : public IXLSWorkBook {
 public:
  TXLSWorkbook();
  ~TXLSWorkbook() override;
  TXLSWorkbook(const TXLSWorkbook&) = delete;
  TXLSWorkbook& operator=(const TXLSWorkbook&) = delete;

  // ---- IXLSWorkBook ----
  uint32_t GetCustomColor2(int index, int) const override { return GetCustomColor(index); }
  void SetCustomColor(int index, int lcid, uint32_t value) override;
  void SetCustomColor(int index, uint32_t value) { SetCustomColor(index, 0, value); }
  IXLSWorkSheets& GetWorksheets() override { return *FWorkSheets; }
  IXLSWorkSheets& Sheets() { return *FWorkSheets; }
  std::shared_ptr<IXLSWorksheet> GetActiveSheet() const override { return FWorkSheets->GetActiveSheet(); }
  int Close() override { return 1; }
  bool GetIsProtected() const override { return FProtect.isProtected(); }
  void ResetColors() override { SetPaletteXL97(); }
  void Protect(std::u16string_view password = {}) override { FProtect.Protect(password); }
  void UnProtect(std::u16string_view password = {}) override { FProtect.UnProtect(password, true); }
  int SaveAs(const std::string& fileName) override { return SaveWorkbook(fileName, nullptr, FDefaultFileFormat); }
  int SaveAs(const std::string& fileName, int fileFormat) override { return SaveWorkbook(fileName, nullptr, fileFormat); }
  int SaveAs(TStream& stream) override { return SaveWorkbook({}, &stream, FDefaultFileFormat); }
  int SaveAs(TStream& stream, int fileFormat) override { return SaveWorkbook({}, &stream, fileFormat); }
  int Save() override;
  int GetReferenceStyle() const override { return FReferenceStyle; }
  bool GetDate1904() const override { return F1904; }
  void SetDate1904(bool value) override { F1904 = value; }
  void SetReferenceStyle(int value) override { FReferenceStyle = value != 0 ? 1 : 0; }
  int Open(const std::string& fileName, std::u16string_view password = {}) override;
  int Open(TStream& stream, std::u16string_view password = {}) override;
  void ClearVBA() override;
  bool VBADefined() const override { return FVBA != nullptr; }
  bool GetDisableGraphics() const override { return FDisableGraphics; }
  void SetDisableGraphics(bool value) override { FDisableGraphics = value; }

  // ---- settings ----
  int SetTempDir(const std::string&) { return -1; }
  int SetCodePage(int codePage) { FCodePage = static_cast<uint16_t>(codePage); return 1; }
  int GetCodePage() const { return FCodePage; }
  int SetPaletteXL97();
  uint32_t GetCustomColor(int index) const;
  int GetCustomColorIndex(uint32_t color) const;
  const std::array<std::array<uint8_t, 4>, 64>& Palette() const { return FPalette; }
  int GetFileFormat() const { return FFileFormat; }
  int GetOriginalFileFormat() const { return FOriginalFileFormat; }
  const std::string& GetFileName() const { return FFileName; }
  TXLSProtect& _Protect() { return FProtect; }
  int GetFirstSheet() const { return FFirstSheet; }
  void SetFirstSheet(int position) { FFirstSheet = static_cast<uint16_t>(position); }

  // ---- change counter and cell-value callback ----
  // Wraps from INT32_MAX to INT32_MIN as a 32-bit counter does; 0 never occurs.
  void IncChangeID() {
    FChangeID = FChangeID == -1 ? 1 : static_cast<int32_t>(static_cast<uint32_t>(FChangeID) + 1u);
  }
  int32_t GetChangeID() const { return FChangeID; }
  int GetCellValue(int sheetIndex, int row, int col, Variant& value, bool& outOfUsedRange) const;
  // The values of the cells that exist in a rectangle, with the outcome of
  // GetCellValue called at each position row by row up to the used range.
  int GetCellValues(int sheetIndex, int row1, int row2, int col1, int col2,
                    const std::function<int(const Variant&)>& visit) const;
  uint32_t GetNewsheetID() { return FWorkSheets->GetNewsheetID(); }

  // ---- formulas (the calculator is made on first use) ----
  void InitFormula();
  TXLSCalculator& _Formula() { InitFormula(); return *FFormula; }
  TXLSOwnSheetRefs& _Extern() { return *FExtern; }
  // The compiled form of a formula text (without "=") for a sheet, none when it does not compile.
  std::unique_ptr<TXLSCompiledFormula> GetCompiledFormula(std::u16string_view text, uint32_t sheetID);
  // The text of a compiled formula as seen from a cell: "=A1+1", "{=...}" for
  // an array formula, empty when the formula has no text form.
  std::u16string GetUnCompiledFormula(const TXLSCompiledFormula& formula, int row, int col, uint32_t sheetID);
  // The value of a formula at a cell of the sheet at `sheetIndex`; Null unless the result is 1.
  int GetFormulaValue(int sheetIndex, const TXLSCompiledFormula& formula, int row, int col, Variant& value);
  // The value of a formula text on the active sheet at A1; Null when it does not compile or fails.
  Variant Calculate(std::u16string_view formula);

  // ---- internals ----
  TqxFormatList& _XFList() { return *FXFList; }
  TXLSStringTable& _SST() { return *FSST; }
  std::span<const int32_t> _XFSaveIndexes() const { return FXFSaveIndex; }
  std::span<const uint8_t> _XFIsDate() const { return FXFIsDate; }
  uint16_t _Limit() const { return FLimit; }
  uint16_t _BiffVersion() const { return FBiffVersion; }
  bool _KeepsVBA() const { return FVBA && FFileFormat == FOriginalFileFormat; }
  void _Clear();
  void _SetFileFormat(int f) { FFileFormat = f; }
  void _SetOriginalFileFormat(int f) { FOriginalFileFormat = f; }
  void _SetVBA(std::unique_ptr<TXLSFileStorage> vba);
  void _SetCtls(std::unique_ptr<TXLSFileStream> ctls);
  const std::u16string& _VBAObjectName() const { return FVBAObjectName; }
  void _SetVBAObjectName(std::u16string v) { FVBAObjectName = std::move(v); }
  // Text of BIFF5 records, in the workbook's code page.
  std::string _Encode8(std::u16string_view s) const;

  int SaveWorkbook(const std::string& fileName, TStream* stream, int fileFormat);

 private:
  friend class IXLSWorksheet;
  friend class IXLSWorkSheets;
  int StoreWorkbook(platform::CompoundWriter& doc);
  std::unique_ptr<TXLSOwnSheetRefs> NewExternRefs();
  int Append(TXLSBlobList& list, std::unique_ptr<TXLSBlob> data);
  int StoreGlobals();
  int StoreAllFonts();
  int StoreAllNumFormats();
  int StoreAllXFS();
  int StoreAllStyles();
  int StoreBoundSheets();
  uint32_t GetAllBoundSheetSize() const;
  void ResetSaveState();

  std::u16string FSheetName = u"Sheet";
  std::array<std::array<uint8_t, 4>, 64> FPalette{};
  uint16_t FCodePage = 1252;
  std::unique_ptr<TqxFormatList> FXFList;
  uint32_t FDataSize = 0;
  TXLSProtect FProtect;
  uint16_t FLimit = 8224;
  bool F1904 = false;
  std::unique_ptr<TXLSBlobList> DataList, DataList2;
  std::string FFileName;
  uint16_t FFirstSheet = 0;
  uint16_t FBiffVersion = 0x0600;
  std::unique_ptr<IXLSWorkSheets> FWorkSheets;
  uint16_t FSelected = 0;
  std::unique_ptr<TXLSStringTable> FSST;
  std::unique_ptr<TXLSOwnSheetRefs> FExtern;
  std::unique_ptr<TXLSCalculator> FFormula;
  int FDefaultFileFormat = 2;
  int FFileFormat = 2;
  int32_t FChangeID = 1;
  int FReferenceStyle = 1;
  int FOriginalFileFormat = 0;
  std::unique_ptr<TXLSFileStorage> FVBA;
  std::u16string FVBAObjectName;
  std::unique_ptr<TXLSFileStream> FCtls;
  bool FDisableGraphics = false;
  std::vector<int32_t> FXFSaveIndex;  // cell XF index -> save number, during a save
  std::vector<uint8_t> FXFIsDate;     // cell XF index -> has a date format, during a save
};

}  // namespace tessel
