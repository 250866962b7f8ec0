// The BIFF reader: turns a BIFF5 or BIFF8 workbook stream into the object
// model of a TXLSBook. Records come from TXLSReadStream (decrypted when the
// file carries FILEPASS), are grouped with their CONTINUE records, routed by
// substream (workbook globals, worksheet, chart) and parsed into the model
// through the same setters a host uses.
//
// Files are hostile: every field is read through a bounds-checked cursor,
// counts are clamped to the bytes present, columns above 255 and XF indexes
// that were never defined are not used, and no allocation is sized by a field
// that was not checked against the data.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/qxCursor.h"
#include "records/qxRecordIds.h"
#include "tessel/Limits.h"
#include "tessel/Stream.h"
#include "workbook/qxBook.h"
#include "workbook/qxMemoryMeter.h"

namespace tessel {

class TXLSFormula;
class TXLSSyntaxItem;
class IXLSExternRefs;

// Whether a translated tree can be shown and saved again: every function has
// a name in the function table (not so for add-in calls, id 255) and every
// defined name is known to the workbook.
bool CanKeep(const TXLSSyntaxItem& Tree, const TXLSFormula& Compiler, IXLSExternRefs& Refs);

class TXLSReadStream;
class TXLSCellHeap;
class TXLSStringTable;
class TqxFormatList;
class TXLSCalculator;
class TXLSCompiledFormula;
class TXLSCustomChart;

// Open a workbook file or the rest of a host stream into `Book`. The result is
// the reader's (1 success; xlsStreamCutShort the stream ended inside a
// substream or before a sheet's substream, what was read stays; -1 a failing
// record; -3 no workbook stream; xlsTooManySheets, xlsTooManyMergedCells past
// the reader's limits; -1001 to -1005 decryption). `FileFormat` (1 BIFF5,
// 2 BIFF8) is set only on success.
int OpeqxHandleFile(TXLSBook& Book, const std::string& FileName, std::u16string_view Password,
                    int& FileFormat);
int OpeqxHandleStream(TXLSBook& Book, TStream& Stream, std::u16string_view Password, int& FileFormat);



// Splits a header or footer text into its left, centre and right sections
// ("&L", "&C", "&R"; "&&" is a literal ampersand and never starts a section).
void SplitHeaderFooter(std::u16string_view text, std::u16string& left, std::u16string& center,
                       std::u16string& right);

class TXLSReader {
 public:
  // Substream contexts.
  enum : int32_t { ctxNone = 0, ctxGlobals = 1, ctxWorksheet = 2, ctxChartSheet = 3, ctxEmbeddedChart = 4 };

  // Sheets a workbook can hold: references number them with 16-bit indexes
  // whose top two values mean no sheet. A file with more fails the open.
  static constexpr int32_t kMaxSheets = 0xFFFE;
  // Cells that the merged areas of one workbook may cover (and that are
  // looked at for overlaps), since each merged cell is created and indexed.
  // A file that merges more fails the open.
  static constexpr int64_t kMaxMergedCells = 1 << 21;

  TXLSReader(TXLSBook& Book, std::u16string Password);
  ~TXLSReader();
  TXLSReader(const TXLSReader&) = delete;
  TXLSReader& operator=(const TXLSReader&) = delete;

  int Open(const std::string& FileName);
  int Open(TStream& Stream);
  // 1 (BIFF5) when the globals BOF's version was below BIFF8's, else 2.
  int GetFileFormat() const noexcept { return FBiffVersion < kBIFF8Version ? 1 : 2; }
  uint16_t GetBiffVersion() const noexcept { return FBiffVersion; }

 private:
  int ReadWorkbook();
  int ReadRecords();
  int DispatchRecord(uint16_t Id, TXLSRecordGroup Group);
  int ParseBOF(TXLSCursor c);
  void CloseGlobals();
  // The result of a stream whose records ended (at a record boundary or
  // inside a body) at EndPos: 1 outside any substream with every sheet's
  // substream read, else xlsStreamCutShort.
  int EndOfStream(uint32_t EndPos) const;
  // Which sheet a worksheet or chart substream whose BOF stands at Pos fills
  // (1-based), a new one for a substream no BOUNDSHEET announces; 0 (and
  // FStop set) when the workbook holds all the sheets it can.
  int32_t SheetOfSubstream(uint32_t Pos);
  // At the end of the globals: the sheets whose BOUNDSHEET offset holds a
  // worksheet or chart BOF take the substream there, the others take the
  // remaining substreams in order.
  void PlaceSheets();
  int FinishRead();
  // The VBA project (both names: the version is known only once the stream
  // is read) and the controls stream, taken from the compound document before
  // the workbook stream is read, so that the document's bytes go first.
  void TakeVBA();
  // Hands the project of the file's version and the controls to the
  // workbook: 1, or the code of a project nested too deep.
  int KeepVBA();
  void ReleaseStringTable() noexcept;

  // ---- workbook globals ----
  int ParseGlobalsRecord(uint16_t Id, TXLSRecordGroup Group);
  void ParseBoundSheet(TXLSCursor c);
  void ParsePalette(TXLSCursor c);
  std::u16string ParseCodeName(TXLSCursor c) const;
  // EXTERNSHEET: BIFF8 XTIs into the workbook's reference table, BIFF5
  // entries into the link table of the substream.
  void ParseExternSheet(TXLSRecordGroup Group);
  // SUPBOOK, EXTERNNAME, XCT and CRN (BIFF8) into the supporting workbooks;
  // 1 or xlsBadLinkRecord for a record passed over.
  int ParseLinkRecord(uint16_t Id, TXLSRecordGroup Group);

  // ---- worksheet (qxReadSheet.cpp) ----
  int ParseSheetRecord(uint16_t Id, TXLSRecordGroup Group);
  // MSODRAWING, OBJ, TXO and NOTE of a BIFF8 sheet.
  void ParseDrawingRecord(uint16_t Id, TXLSRecordGroup Group);
  void ParseBiff5Note(TXLSCursor c);
  void BeginSheet();
  // NUMBER, RK, MULRK and LABELSST: the record loop stores them as they are
  // read, each body on its own (a CONTINUE after one adds nothing to it).
  static bool IsCellRecord(uint16_t Id) noexcept {
    return Id == kNUMBER || Id == kRK || Id == kMULRK || Id == kLABELSST;
  }
  // The records the loop takes that way: those, and ROW and DBCELL, which
  // read nothing after their first body either.
  static bool IsLoopRecord(uint16_t Id) noexcept { return IsCellRecord(Id) || Id == kROW || Id == kDBCELL; }
  // One of those records of a worksheet outside a custom view, as
  // ParseSheetRecord takes it.
  void ParseCellRecord(uint16_t Id, std::span<const uint8_t> Body);
  // The record loop's way in for IsLoopRecord records (and the CONTINUE
  // records after them, passed over), each as ParseSheetRecord would take it:
  // NUMBER and RK records of one row in consecutive columns gather into a
  // run, stored as one when the run breaks (FlushNumberRun); any other record
  // stores the run first.
  void TakeCellRecord(uint16_t Id, std::span<const uint8_t> Body);
  void FlushNumberRun();
  void ParseNumber(TXLSCursor c);
  void ParseRK(TXLSCursor c);
  void ParseMulRK(std::span<const uint8_t> Body);
  void ParseBlank(TXLSCursor c);
  void ParseMulBlank(TXLSCursor c);
  void ParseLabel(TXLSCursor c);
  void ParseLabelSST(TXLSCursor c);
  void ParseRString(TXLSCursor c);
  void ParseBoolErr(TXLSCursor c);
  void ParseString(TXLSRecordGroup Group);
  void ParseRow(TXLSCursor c);
  void ParseColInfo(TXLSCursor c);
  void ParseMergedCells(TXLSCursor c);
  void ParseHeaderFooter(TXLSCursor c, bool Header);
  void ParsePageBreaks(TXLSCursor c, bool Vertical);
  void ParseSelection(TXLSCursor c);
  void ParsePane(TXLSCursor c);
  void ParseWSBool(TXLSCursor c);
  void ParseScl(TXLSCursor c);
  void ParseEmbeddedChartBOF(TXLSCursor c);

  // ---- charts (qxReadChart.cpp) ----
  // A chart substream begins at its BOF: a chart sheet's or an embedded one's.
  void BeginChart(TXLSCursor bof);
  // Every record of the group goes to the chart being read.
  int ParseChartRecord(uint16_t Id, TXLSRecordGroup Group);
  // At the chart's EOF: the chart goes to its sheet or to the chart frame of
  // the sheet's drawing. The sheet's drawing may go on in CONTINUE records
  // after an embedded chart's EOF.
  void EndChart(TXLSRecordGroup Group);
  // The workbook's calculator, set up for the file's formulas.
  TXLSCalculator& InitCalc();

  // ---- formulas (qxReadFormula.cpp) ----
  void ParseFormula(TXLSRecordGroup Group);
  void ParseShrFmla(TXLSRecordGroup Group);
  void ParseArray(TXLSRecordGroup Group);
  // The bytes of a record and its CONTINUE records as one run.
  std::span<const uint8_t> GroupBytes(TXLSRecordGroup Group);
  // The compiled formula of the bytes at Offset (size word, tokens, array
  // constants), none when they do not translate.
  std::unique_ptr<TXLSCompiledFormula> Translate(std::span<const uint8_t> Data, uint32_t Offset);
  // A cell that refers to the shared formula or array formula anchored at
  // (AnchorRow, AnchorCol): its own copy or array member, none when there is
  // no such anchor or the cell lies outside the array.
  std::unique_ptr<TXLSCompiledFormula> FormulaOfAnchor(uint16_t AnchorRow, uint16_t AnchorCol, uint16_t Row,
                                                      uint16_t Col);
  // The file's result becomes the formula's read result and its cached
  // value, valid until the workbook changes (an error or a missing result is
  // calculated anew).
  void SetCachedResult(TXLSCompiledFormula& Formula, const Variant& Cached) const;
  // A formula cell holding Formula with the file's cached result.
  void StoreFormula(uint16_t Row, uint16_t Col, std::unique_ptr<TXLSCompiledFormula> Formula,
                    const Variant& Cached);
  // A cached result as the cell's plain value (a formula that does not translate).
  void StoreCached(uint16_t Row, uint16_t Col, const Variant& Cached);
  // The end of a worksheet: array members whose root cell no longer holds
  // their root keep their cached result as a plain value (KeepValues) or are
  // dropped; the sheet's shared formulas and arrays are forgotten.
  void FinishSheet(bool KeepValues);
  // The NAME records kept while the globals were read become the workbook's names.
  void ReadNames();

  // ---- cells ----
  // The XF list index of a file's XF number; 0 (no format of its own) for one
  // the file never defined.
  int32_t MapXF(uint16_t Xf) const noexcept { return Xf < FXFCount ? Xf : 0; }
  void SetXF(uint16_t Row, uint16_t Col, uint16_t Xf);
  double Correct1904(uint16_t Row, uint16_t Col, uint16_t Xf, double Value) const;
  void StoreNumber(uint16_t Row, uint16_t Col, uint16_t Xf, double Value);
  // A text stored as it is: never compiled as a formula, a leading apostrophe kept.
  void StoreText(uint16_t Row, uint16_t Col, std::u16string_view Text);
  void StoreSSTIndex(uint16_t Row, uint16_t Col, int32_t Index);
  void StoreBoolean(uint16_t Row, uint16_t Col, bool Value);
  void StoreError(uint16_t Row, uint16_t Col, int Code);
  void ClearCell(uint16_t Row, uint16_t Col);

  // ---- text ----
  // A string with a count of `CountSize` bytes (1 or 2) in the file's form
  // (BIFF8 characters, or BIFF5 8-bit text in its CODEPAGE), cut to the bytes
  // present; empty when not even the count is there.
  std::u16string ReadText(TXLSCursor& c, size_t CountSize) const;
  bool Biff8() const noexcept { return FBiffVersion != kBIFF5Version; }

  // Gives the string table and every sheet's cell store back their meter.
  void DetachMeter() noexcept;
  // A new sheet's own structures, counted against the budget.
  void ChargeSheet() noexcept;

  TXLSBook& FBook;
  std::unique_ptr<TXLSReadStream> FReadStream;
  std::unique_ptr<TXLSFileStorage> FVBA5, FVBA8;  // _VBA_PROJECT, _VBA_PROJECT_CUR
  std::unique_ptr<TXLSFileStream> FCtls;
  int FVBA5Result = 1, FVBA8Result = 1;
  // What the open has allocated against the workbook's memory budget.
  TXLSMemoryMeter FMeter;
  uint16_t FBiffVersion = 0;
  int32_t FContext = ctxNone;
  bool FSawGlobals = false;
  bool FSkippedBOF = false;  // a BOF too short to read was passed over
  bool FDrawingFailed = false;
  // The BIFF5 comment whose text further NOTE records continue; -1 none.
  int32_t FBiff5NoteId = -1;  // a drawing failed its checks: nothing of the file stays
  // Stream offset of the record group being dispatched.
  uint32_t FGroupPos = 0;
  // A parser's verdict that the read must stop (a limit passed): the loop's result.
  int FStop = 1;

  // Shared strings of the SST record as indexes into the workbook's string
  // table; each holds one reference for the reader, given back at the end.
  std::vector<int32_t> FStringTable;
  TXLSStringTable* FSST = nullptr;

  uint16_t FActiveSheetIndex = 0;
  uint16_t FFirstSheetIndex = 0;
  bool FFrozen = false;
  bool FIsFitToPages = false;
  int32_t FSheetCount = 0;  // worksheet and chart substreams seen
  int32_t FSheetIndex = 0;  // the sheet the current substream fills, 1-based
  int32_t FFontCount = 0;
  int32_t FXFCount = 0;
  uint16_t FCodePage = 0;
  int FTextCodePage = 1252;  // code page of BIFF5 8-bit text
  bool FDateMode1904 = false;
  int32_t FNameIndex = 0;
  // NAME bodies of the globals by ordinal, made into names at the globals' end
  // when every sheet and reference they may name is known.
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> FNameRecords;
  int64_t FMergedCells = 0;

  // The worksheet being read (context 2) and its stores.
  std::shared_ptr<TXLSWorksheet> FSheet;
  TXLSCellHeap* FCells = nullptr;
  TqxFormatList* FXFList = nullptr;
  // A formula cell whose text result follows in a STRING record; -1 when none.
  int32_t FStringRow = -1, FStringCol = -1;
  // NUMBER and RK cells not stored yet: Count cells of Row from column Col on.
  struct TNumberRun {
    uint16_t Row = 0, Col = 0;
    uint32_t Count = 0;
    int32_t Xf[xlsMaxCol + 1];
    double Value[xlsMaxCol + 1];
  };
  TNumberRun FRun;
  bool FInCustomView = false;  // between USERSVIEWBEGIN and USERSVIEWEND

  // ---- formulas ----
  TXLSCalculator* FCalc = nullptr;  // the workbook's, made at the first worksheet
  // The FORMULA cell that refers to itself and waits for its SHRFMLA or ARRAY
  // record (-1 when none), and its cached result.
  int32_t FSharedFormulaRow = -1, FSharedFormulaCol = -1;
  Variant FSharedFormulaValue;
  // The shared formulas and array formulas of the current sheet by anchor
  // (row << 8 | column): a shared formula's tree (each cell shares it), an
  // array formula's root (held by the root cell).
  struct TFormulaAnchor {
    uint16_t Row1 = 0, Row2 = 0;
    uint8_t Col1 = 0, Col2 = 0;
    std::unique_ptr<TXLSCompiledFormula> Shared;
    TXLSCompiledFormula* ArrayRoot = nullptr;
  };
  std::unordered_map<uint32_t, TFormulaAnchor> FAnchors;
  // Cells given an array member, checked at the sheet's end.
  struct TCellPos {
    uint16_t Row;
    uint8_t Col;
  };
  std::vector<TCellPos> FArrayMembers;
  std::vector<uint8_t> FJoined;  // scratch for records continued in CONTINUE records

  // ---- references ----
  // The workbook's 1-based sheet index of each BOUNDSHEET in file order; 0
  // for one that gave no sheet (macro sheets, modules, beyond the limit).
  std::vector<int32_t> FBoundSheets;
  bool FExternSheetRead = false;
  // Each sheet's BOUNDSHEET offset (by 0-based sheet index; for sheets made
  // from BOUNDSHEET records only) and whether its substream has been read.
  std::vector<uint32_t> FSheetOffsets;
  std::vector<uint8_t> FSheetRead;
  // Sheets by the offset of the BOF they start at; the others in order, with
  // the next one to fill.
  std::unordered_map<uint32_t, int32_t> FSheetAtOffset;
  std::vector<int32_t> FSheetsByOrder;
  size_t FNextByOrder = 0;
  bool FSheetsPlaced = false;
  int FNextSheetName = 1;  // where the search for a generated sheet name goes on
  // BIFF5 EXTERNSHEET entries of the current substream (sheet names, empty
  // for other kinds), numbered from 1.
  std::vector<std::u16string> FExcel5LinkTable;

  std::u16string FText;  // scratch for decoded texts

  // The chart substream being read (contexts 3 and 4).
  std::unique_ptr<TXLSCustomChart> FChart;
};

}  // namespace tessel
