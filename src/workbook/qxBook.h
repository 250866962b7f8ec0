// The workbook behind the host's TXLSWorkbook: its sheets, the format list,
// the string table, the external references, the calculator and the save
// state. Internal code works with this class; code handed the host's
// workbook reaches it with TXLSBook::Of.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tessel/Workbook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace platform { class CompoundWriter; }
class TXLSBlob;
class TXLSBlobList;
class TXLSStringTable;
class TXLSCellNumberVisit;
class TqxFormatList;
class TXLSFileStorage;
class TXLSFileStream;
class TXLSCalculator;
class TXLSCompiledFormula;
class TqxExternSheetSheet;
class TMSODrawingGroup;
class TXLSCustomNames;
class TXLSRandom;
class TXLSCellHeap;
struct TXLSCellRef;

class TXLSBook {
 public:
  TXLSBook();
  ~TXLSBook();
  TXLSBook(const TXLSBook&) = delete;
  TXLSBook& operator=(const TXLSBook&) = delete;

  static TXLSBook& Of(TXLSWorkbook& book) { return *book.FBook; }
  static const TXLSBook& Of(const TXLSWorkbook& book) { return *book.FBook; }

  // ---- what the host's workbook forwards ----
  void SetCustomColor(int index, int lcid, uint32_t value);
  void SetCustomColor(int index, uint32_t value) { SetCustomColor(index, 0, value); }
  TXLSWorkSheets& GetWorksheets() { return *FWorkSheets; }
  const TXLSWorkSheets& GetWorksheets() const { return *FWorkSheets; }
  TXLSWorkSheets& Sheets() { return *FWorkSheets; }
  std::shared_ptr<TXLSWorksheet> GetActiveSheet() const { return FWorkSheets->ActiveSheet(); }
  int Close() { return 1; }
  bool GetIsProtected() const { return FProtect.isProtected(); }
  void ResetColors() { SetPaletteXL97(); }
  void Protect(std::u16string_view password = {}) { FProtect.Protect(password); }
  void UnProtect(std::u16string_view password = {}) { FProtect.UnProtect(password, true); }
  int SaveAs(const std::string& fileName) { return SaveWorkbook(fileName, nullptr, FDefaultFileFormat); }
  int SaveAs(const std::string& fileName, int fileFormat) { return SaveWorkbook(fileName, nullptr, fileFormat); }
  int SaveAs(TStream& stream) { return SaveWorkbook({}, &stream, FDefaultFileFormat); }
  int SaveAs(TStream& stream, int fileFormat) { return SaveWorkbook({}, &stream, fileFormat); }
  int Save();
  int GetReferenceStyle() const { return FReferenceStyle; }
  bool GetDate1904() const { return F1904; }
  void SetDate1904(bool value) { F1904 = value; }
  void SetReferenceStyle(int value) { FReferenceStyle = value != 0 ? 1 : 0; }
  int Open(const std::string& fileName, std::u16string_view password = {});
  int Open(TStream& stream, std::u16string_view password = {});
  void ClearVBA();
  bool VBADefined() const { return FVBA != nullptr; }
  bool GetDisableGraphics() const { return FDisableGraphics; }
  void SetDisableGraphics(bool value) { FDisableGraphics = value; }

  int SetCodePage(int codePage) { FCodePage = static_cast<uint16_t>(codePage); return 1; }
  int GetCodePage() const { return FCodePage; }
  void SetMemoryBudget(uint64_t bytes) { FMemoryBudget = bytes; }
  uint64_t GetMemoryBudget() const { return FMemoryBudget; }
  int SetPaletteXL97();
  uint32_t GetCustomColor(int index) const;
  int GetCustomColorIndex(uint32_t color) const;
  const std::array<std::array<uint8_t, 4>, 64>& Palette() const { return FPalette; }
  int GetFileFormat() const { return FFileFormat; }
  int GetOriginalFileFormat() const { return FOriginalFileFormat; }
  const std::string& GetFileName() const { return FFileName; }
  TXLSProtect& ProtectState() { return FProtect; }
  int GetFirstSheet() const { return FFirstSheet; }
  void SetFirstSheet(int position) { FFirstSheet = static_cast<uint16_t>(position); }

  // ---- change counter and cell-value callback ----
  // Wraps from INT32_MAX to INT32_MIN as a 32-bit counter does; 0 never occurs.
  void IncChangeID() {
    FChangeID = FChangeID == -1 ? 1 : static_cast<int32_t>(static_cast<uint32_t>(FChangeID) + 1u);
  }
  int32_t GetChangeID() const { return FChangeID; }
  // A cell's value for the calculator: 1 and the value, or the code of an
  // error value (an error cell, a formula giving an error) as the failure.
  int GetCellValue(int sheetIndex, int row, int col, Variant& value, bool& outOfUsedRange) const;
  // The values of the cells that exist in a rectangle, with the outcome of
  // GetCellValue called at each position row by row up to the used range.
  // One cell's value for the calculator: a formula cell's number result of
  // the current change counter comes from the store's kept results.
  int ReadCell(TXLSCellHeap& cells, const TXLSCellRef& cell, int row, int col, Variant& value) const;
  int GetCellValues(int sheetIndex, int row1, int row2, int col1, int col2,
                    const std::function<int(const Variant&)>& visit) const;
  // As GetCellValues, with the cells that read as a number or a date (kept
  // formula results included) handed to `visit` in runs of doubles.
  int GetCellNumbers(int sheetIndex, int row1, int row2, int col1, int col2, TXLSCellNumberVisit& visit) const;
  uint32_t GetNewsheetID() { return FWorkSheets->GetNewsheetID(); }

  // ---- RAND's generator and the clock of NOW and TODAY ----
  void SetClock(std::function<double()> clock) { FClock = std::move(clock); }
  void SetRandomSeed(uint64_t seed);
  void SetRandomGenerator(std::function<double()> generator) { FRandomSource = std::move(generator); }
  void SetTextMetrics(std::shared_ptr<const TXLSTextMetrics> metrics) { FTextMetrics = std::move(metrics); }
  const std::shared_ptr<const TXLSTextMetrics>& GetTextMetrics() const { return FTextMetrics; }

  // ---- formulas (the calculator is made on first use) ----
  void InitFormula();
  TXLSCalculator& Calculator() { InitFormula(); return *FFormula; }
  TqxExternSheetSheet& ExternRefs() { return *FExtern; }
  // The defined names, and a host collection over the names of one scope (sheet ID 0: the workbook).
  TXLSCustomNames& Names() { return *FNames; }
  std::shared_ptr<IXLSNames> GetNames(uint32_t sheetID);
  // The compiled form of a formula text (without "=") for a sheet, none when it does not compile.
  std::unique_ptr<TXLSCompiledFormula> GetCompiledFormula(std::u16string_view text, uint32_t sheetID);
  // The text of a compiled formula as seen from a cell: "=A1+1", "{=...}" for
  // an array formula, empty when the formula has no text form.
  std::u16string GetUnCompiledFormula(const TXLSCompiledFormula& formula, int row, int col, uint32_t sheetID);
  // Whether a formula at a cell has bytes in the workbook's file format that fit a FORMULA record.
  bool CanStoreFormula(const TXLSCompiledFormula& formula, int row, int col, uint32_t sheetID);
  // The value of a formula at a cell of the sheet at `sheetIndex`; Null unless the result is 1.
  int GetFormulaValue(int sheetIndex, const TXLSCompiledFormula& formula, int row, int col, Variant& value);
  // The value of a formula text on the active sheet at A1; Null when it does not compile or fails.
  Variant Calculate(std::u16string_view formula);

  // ---- stores and save state ----
  TqxFormatList& XFList() { return *FXFList; }
  TXLSStringTable& SST() { return *FSST; }
  std::span<const int32_t> XFSaveIndexes() const { return FXFSaveIndex; }
  std::span<const uint8_t> XFIsDate() const { return FXFIsDate; }
  uint16_t RecordLimit() const { return FLimit; }
  uint16_t BiffVersion() const { return FBiffVersion; }
  bool KeepsVBA() const { return FVBA && FFileFormat == FOriginalFileFormat; }
  void Clear();
  void SetFileFormat(int f) { FFileFormat = f; }
  void SetOriginalFileFormat(int f) { FOriginalFileFormat = f; }
  void SetVBA(std::unique_ptr<TXLSFileStorage> vba);
  void SetCtls(std::unique_ptr<TXLSFileStream> ctls);
  const std::u16string& VBAObjectName() const { return FVBAObjectName; }
  void SetVBAObjectName(std::u16string v) { FVBAObjectName = std::move(v); }
  // The picture store and drawing ids of the sheets' drawings.
  TMSODrawingGroup& DrawingGroup() { return *FDrawingGroup; }
  // Text of BIFF5 records, in the workbook's code page.
  std::string Encode8(std::u16string_view s) const;

  int SaveWorkbook(const std::string& fileName, TStream* stream, int fileFormat);
  // The workbook as HTML (one page, or frameset, folder and pages).
  int SaveAsHTML(const std::string& fileName);
  // The workbook as RTF: one table per sheet.
  int SaveAsRTF(const std::string& fileName);
  int SaveAsRTF(TStream& stream);

 private:
  friend class TXLSWorksheet;
  friend class TXLSWorkSheets;
  int StoreWorkbook(platform::CompoundWriter& doc);
  // CSV or TSV (formats 5 to 8) of the active sheet's used range.
  int SaveText(const std::string& fileName, TStream* stream, int fileFormat);
  std::unique_ptr<TqxExternSheetSheet> NewExternRefs();
  int Append(TXLSBlobList& list, std::unique_ptr<TXLSBlob> data);
  int StoreGlobals();
  int StoreNames(TXLSBlobList& list);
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
  std::unique_ptr<TXLSWorkSheets> FWorkSheets;
  uint16_t FSelected = 0;
  std::unique_ptr<TXLSStringTable> FSST;
  std::unique_ptr<TqxExternSheetSheet> FExtern;
  std::shared_ptr<TXLSCustomNames> FNames;  // shared with the host's weak handles
  std::unique_ptr<TXLSCalculator> FFormula;
  std::function<double()> FClock, FRandomSource;  // the host's, when set
  std::shared_ptr<const TXLSTextMetrics> FTextMetrics;  // the host's, when set
  std::unique_ptr<TXLSRandom> FRandom;            // the workbook's own generator
  int FDefaultFileFormat = 2;
  int FFileFormat = 2;
  int32_t FChangeID = 1;
  int FReferenceStyle = 1;
  int FOriginalFileFormat = 0;
  std::unique_ptr<TXLSFileStorage> FVBA;
  std::u16string FVBAObjectName;
  std::unique_ptr<TXLSFileStream> FCtls;
  std::unique_ptr<TMSODrawingGroup> FDrawingGroup;
  bool FDisableGraphics = false;
  uint64_t FMemoryBudget = TXLSWorkbook::kDefaultMemoryBudget;
  std::vector<int32_t> FXFSaveIndex;  // cell XF index -> save number, during a save
  std::vector<uint8_t> FXFIsDate;     // cell XF index -> has a date format, during a save
};

}  // namespace tessel
