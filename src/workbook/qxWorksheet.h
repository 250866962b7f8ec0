// The worksheet and the sheet collection behind the public interfaces: the
// cell store, row and column info, window and print settings, and the
// records a sheet saves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "tessel/Workbook.h"

namespace tessel {

class TXLSBook;
class TXLSBlob;
class TXLSBlobList;
class TXLSCellHeap;
class TXLSRowInfoList;
class TXLSColumnInfoList;
class TXLSDBCellIndex;
class TXLSRange;
class TSheetCellHost;
class TXLSCustomHyperlinks;
class TMsoDrawing;
class TXLSAutofilter;
struct TXLSAutofilterButtons;
class TMsoFbtDGG;
class TXLSCustomChart;
class TCondFormatter;
class TDataValidator;
struct TXLSSheetDimensions;

class TXLSWorksheet final : public IXLSWorksheet, public std::enable_shared_from_this<TXLSWorksheet> {
 public:
  TXLSWorksheet(TXLSBook* workbook, uint32_t sheetID);
  ~TXLSWorksheet() override;
  TXLSWorksheet(const TXLSWorksheet&) = delete;
  TXLSWorksheet& operator=(const TXLSWorksheet&) = delete;

  // The internal sheet behind a handle the library gave out.
  static TXLSWorksheet& Of(IXLSWorksheet& sheet) { return static_cast<TXLSWorksheet&>(sheet); }
  static std::shared_ptr<TXLSWorksheet> Of(const std::shared_ptr<IXLSWorksheet>& sheet) {
    return std::static_pointer_cast<TXLSWorksheet>(sheet);
  }

  // ---- IXLSWorksheet ----
  bool IsAlive() const override { return FWorkbook != nullptr; }
  void Delete() override;
  void Move(IXLSWorksheet* before, IXLSWorksheet* after = nullptr) override;

  int GetIndex() const override { return FIndex; }
  uint32_t GetSheetID() const override { return FSheetID; }
  const std::u16string& GetWorkSheetName() const override { return FWorksheetName; }
  void SetWorkSheetName(std::u16string_view name) override;
  std::shared_ptr<IXLSWorksheet> GetNextWorkSheet() const override;
  std::shared_ptr<IXLSWorksheet> GetPreviousWorkSheet() const override;

  int GetScrollRow() const override { return FScrollRow + 1; }
  int GetScrollColumn() const override { return FScrollColumn + 1; }
  void SetScrollRow(int value) override;
  void SetScrollColumn(int value) override;
  bool GetDisplayGridLines() const override { return FScreenGridLines; }
  void SetDisplayGridLines(bool v) override { FScreenGridLines = v; }
  bool GetDisplayZeros() const override { return FDisplayZeros; }
  void SetDisplayZeros(bool v) override { FDisplayZeros = v; }
  bool GetDisplayRightToLeft() const override { return FDisplayRightToLeft; }
  void SetDisplayRightToLeft(bool v) override { FDisplayRightToLeft = v; }
  Variant GetZoom() const override { return Variant(static_cast<int>(FZoom)); }
  void SetZoom(const Variant& value) override;
  Variant GetVisible() const override { return Variant(static_cast<int>(FVisible)); }
  void SetVisible(const Variant& value) override;
  bool GetSelected() const override { return FSelected; }
  void SetSelected(bool v) override { FSelected = v; }
  double GetStdWidth() const override;
  void SetStdWidth(double value) override;
  double GetStdHeight() const override;
  void SetStdHeight(double value) override;
  TXLSOutline& GetOutline() override;
  bool IsChartSheet() const override { return FChartSheet; }

  void Activate() override;
  void Select(bool replace = true) override;
  int SetFirstSheet() override;

  int FreezePanes(int row, int col, int rowTop, int colLeft) override;
  int ThawPanes(float y, float x, int rowTop, int colLeft) override;
  const TXLSPanes* GetPanes() const override { return FPanes.get(); }
  bool GetFrozen() const override { return FFrozen; }
  int RepeatRows(int, int) override { return -1; }
  int RepeatColumns(int, int) override { return -1; }

  void Protect(std::u16string_view password = {}) override;
  void UnProtect(std::u16string_view password = {}) override;
  bool GetIsProtected() const override { return FProtect.isProtected(); }

  TXLSPageSetup& GetPageSetup() override { return *FPageSetup; }
  TXLSHPageBreaks& GetHPageBreaks() override { return *FHPageBreaks; }
  TXLSVPageBreaks& GetVPageBreaks() override { return *FVPageBreaks; }
  void ResetAllPageBreaks() override;

  const TXLSRect& GetSelectionRect() const override { return FSelection; }
  void SetSelectionRect(const TXLSRect& r) override { FSelection = r; }

  std::shared_ptr<IXLSRange> GetRange(std::u16string_view cell1, std::u16string_view cell2) override;
  std::shared_ptr<IXLSRange> GetRange(std::u16string_view reference) override;
  std::shared_ptr<IXLSRange> FGetRowColRange(int row1, int col1, int row2, int col2) override;
  std::shared_ptr<IXLSRange> GetCells() override;
  std::shared_ptr<IXLSRange> Cells(int row, int col) override;
  std::shared_ptr<IXLSRange> GetUsedRange() override;
  std::shared_ptr<IXLSRange> GetSelection() override;

  Variant Calculate(std::u16string_view formula) override;
  std::shared_ptr<IXLSHyperLinks> GetHyperlinks() override;
  std::shared_ptr<IXLSNames> GetNames() override;
  int AddPicture(const std::string& fileName) override;
  int AddPicture(std::span<const uint8_t> fileBytes) override;
  int SaveAs(const std::string& fileName, int fileFormat) override;
  int SaveAs(TStream& stream, int fileFormat) override;
  int SaveAsHTML(const std::string& fileName) override;
  int SaveAsHTML(TStream& stream) override;
  int SaveAsRTF(const std::string& fileName) override;
  int SaveAsRTF(TStream& stream) override;
  std::shared_ptr<IXLSCondFormats> GetCondFormats() override;
  std::shared_ptr<IXLSDataValidations> GetDataValidations() override;
  std::shared_ptr<IXLSComments> GetComments() override;
  std::shared_ptr<IXLSShapes> GetShapes() override;
  std::shared_ptr<IXLSPageSetup> PageSetup() override;
  std::shared_ptr<IXLSAutofilter> GetAutofilter() override;

  // ---- internals of the cell model (used by ranges, the reader and the writer) ----
  TXLSBook* Workbook() const { return FWorkbook; }
  TXLSProtect& ProtectState() { return FProtect; }
  TXLSCellHeap& Cells() { return *FCells; }  // only while IsAlive()
  TXLSRowInfoList& RowInfo() { return *FRowInfo; }
  TXLSColumnInfoList& ColumnInfo() { return *FColumnInfo; }
  const std::u16string& VBAObjectName() const { return FVBAObjectName; }
  void SetVBAObjectName(std::u16string v) { FVBAObjectName = std::move(v); }
  void SetChartSheet(bool v) { FChartSheet = v; }
  // A chart sheet's kept chart (freeing one held); none leaves the sheet's kind as it is.
  void SetChartData(std::unique_ptr<TXLSCustomChart> chart);
  TXLSCustomChart* ChartData() const { return FChart.get(); }
  // The last save wrote the kept chart: its BOUNDSHEET names a chart sheet.
  bool StoredChart() const { return FStoredChart; }
  // The kept chart's own drawing takes its ids for a BIFF8 save.
  void PrepareChart(TMsoFbtDGG& dgg);
  // The sheet's hyperlinks, made on first use (only while IsAlive()).
  TXLSCustomHyperlinks& GetCustomHyperlinks();
  const TXLSCustomHyperlinks* Hyperlinks() const { return FHyperlinks.get(); }
  // Conditional formats and data validations (only while IsAlive()).
  TCondFormatter& CondFormatter() { return *FCondFormatter; }
  TDataValidator& DataValidator() { return *FDataValidator; }
  // A page-break record was read: it is written again even while its list is empty.
  void KeepBreakRecord(bool vertical) { (vertical ? FKeepVBreaks : FKeepHBreaks) = true; }
  // The effective XF of a cell: its own, else the row's, else the column's.
  int GetXFIndex(int row, int col, bool& replaceIndex) const;
  void SetXF(int row, int col, int xf);
  std::shared_ptr<TXLSRange> FGetRowColRange2(int row1, int col1, int row2, int col2);
  // Turns wrap text on for one cell (a text with a line feed was set).
  void SetCellWrapText(int row, int col);

  // The autofilter (only while IsAlive()).
  TXLSAutofilter& Autofilter() { return *FAutofilter; }
  // Turns the autofilter on over 1-based bounds, with its hidden filter
  // database name, or off (the buttons and the name go) when one is defined.
  void ToggleAutofilter(int row1, int col1, int row2, int col2);
  // After a read: an autofilter whose field count was read but whose
  // buttons were not takes its place and extent from the filter database name.
  void FinishAutofilterRead();
  // The print area and titles, held as the sheet's built-in names.
  std::u16string GetPrintArea() const;
  bool SetPrintArea(int firstRow, int firstCol, int lastRow, int lastCol);  // 0-based
  void ClearPrintArea();
  // 1-based rows and columns of the titles, 0 for none.
  void GetPrintTitles(int32_t& rowFrom, int32_t& rowTo, int32_t& colFrom, int32_t& colTo) const;
  void SetPrintTitles(int32_t rowFrom, int32_t rowTo, int32_t colFrom, int32_t colTo);
  // The sheet's name as formula text takes it ('Sheet 1', quotes doubled).
  std::u16string QuotedName() const;

  // The sheet's drawing: comments and pictures. Made on first use.
  TMsoDrawing& Drawing();
  TMsoDrawing* DrawingIfAny() const { return FDrawing.get(); }

  // ---- saving (driven by the workbook) ----
  int Store();
  int WriteData(const std::function<void(std::span<const uint8_t>)>& collect) const;
  uint32_t DataSize() const { return FDataSize; }
  void SetOffset(int32_t offset) { FOffset = offset; }
  void BeginSave();
  void EndSave();

 private:
  friend class TXLSWorkSheets;
  friend class TXLSBook;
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
  int StoreDrawing();
  int StoreAutofilter();
  // The drawing's side of the autofilter's drop-down buttons.
  TXLSAutofilterButtons AutofilterButtons();
  // A chart sheet read in the version saved: its kept substream (1), else 0.
  int StoreChart();
  int FirstVisibleRowAtOrAfter(int row) const;
  int FirstVisibleColAtOrAfter(int col) const;

  std::unique_ptr<TSheetCellHost> FCellHost;
  std::unique_ptr<TXLSCellHeap> FCells;
  std::unique_ptr<TXLSCustomHyperlinks> FHyperlinks;
  std::unique_ptr<TCondFormatter> FCondFormatter;
  std::unique_ptr<TDataValidator> FDataValidator;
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
  TXLSBook* FWorkbook = nullptr;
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
  bool FKeepHBreaks = false, FKeepVBreaks = false;
  std::unique_ptr<TMsoDrawing> FDrawing;
  std::unique_ptr<TXLSAutofilter> FAutofilter;
  std::unique_ptr<TXLSCustomChart> FChart;
  bool FStoredChart = false;
};

class TXLSWorkSheets final : public IXLSWorkSheets {
 public:
  explicit TXLSWorkSheets(TXLSBook* workbook) : FWorkbook(workbook) {}
  ~TXLSWorkSheets() override;
  TXLSWorkSheets(const TXLSWorkSheets&) = delete;
  TXLSWorkSheets& operator=(const TXLSWorkSheets&) = delete;

  // ---- IXLSWorkSheets ----
  using IXLSWorkSheets::AddAfter;
  using IXLSWorkSheets::AddBefore;
  std::shared_ptr<IXLSWorksheet> Add() override { return NewSheet(GetCount() + 1); }
  std::shared_ptr<IXLSWorksheet> Add(IXLSWorksheet* before, IXLSWorksheet* after, int count = 1) override;
  std::shared_ptr<IXLSWorksheet> AddBefore(int index) override;
  std::shared_ptr<IXLSWorksheet> AddAfter(int index) override;
  std::shared_ptr<IXLSWorksheet> AddSheet(int index) override { return NewSheet(index); }
  void Delete(int index) override;
  std::shared_ptr<IXLSWorksheet> GetSheet(int index) const override;
  int GetCount() const override { return static_cast<int>(FWorkSheets.size()); }
  std::shared_ptr<IXLSWorksheet> GetActiveSheet() const override { return FActiveSheet.lock(); }
  void Deselect() override;
  int GetIndexByName(std::u16string_view name) const override;
  int GetIDByName(std::u16string_view name) const override;
  int GetIndexByID(uint32_t sheetID) const override;
  std::u16string GetNameByID(uint32_t sheetID) const override;
  std::u16string GetNewName() const override;
  bool CheckName(int index, std::u16string_view name) const override;
  void MoveSheet(int from, int to) override;

  // ---- internal ----
  // A new sheet at `index` (1-based; outside the collection: appended).
  std::shared_ptr<TXLSWorksheet> NewSheet(int index);
  // The same with a name the caller has checked (CheckName(0, name)).
  std::shared_ptr<TXLSWorksheet> NewSheet(int index, std::u16string name);
  // The free generated name with the smallest number `from` or above; `from`
  // moves past it, so that a caller adding many sheets never tries a number twice.
  std::u16string GetNewName(int& from) const;
  // The sheet at `index` (1-based), none outside.
  std::shared_ptr<TXLSWorksheet> Sheet(int index) const;
  // The same without a share of its ownership (for the calculator's cell reads).
  TXLSWorksheet* SheetAt(int index) const noexcept {
    return index >= 1 && index <= GetCount() ? FWorkSheets[static_cast<size_t>(index) - 1].get() : nullptr;
  }
  std::shared_ptr<TXLSWorksheet> ActiveSheet() const { return FActiveSheet.lock(); }
  // The sheet behind a handle, when it is one of this collection's.
  TXLSWorksheet* Own(IXLSWorksheet* sheet) const;
  uint32_t GetNewsheetID() { return ++FCurrentSheetID; }

 private:
  friend class TXLSWorksheet;
  void SetActive(const std::shared_ptr<TXLSWorksheet>& s) { FActiveSheet = s; }
  void Renumber();
  // A sheet's name changes from `from` to `to` (either empty: none).
  void Rename(const std::u16string& from, const std::u16string& to);

  std::vector<std::shared_ptr<TXLSWorksheet>> FWorkSheets;
  TXLSBook* FWorkbook;
  std::weak_ptr<TXLSWorksheet> FActiveSheet;
  uint32_t FCurrentSheetID = 0;
  // How many sheets carry each name: name checks stay constant-time however
  // many sheets a file brings.
  std::unordered_map<std::u16string, int32_t> FNames;
};

}  // namespace tessel
