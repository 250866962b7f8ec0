// The cell table of a saved sheet: for every block of 32 rows its ROW records,
// the cell records of its rows and a DBCELL record. Adjacent numbers with an
// RK form are packed into MULRK records and adjacent empty cells into
// MULBLANK; merged areas are written as the anchor's value, BLANK records and
// a MERGEDCELLS record.
//
// Records are built in fixed buffers and appended straight to the sheet's
// body list: nothing is allocated per cell or per record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "records/qxBLOB.h"
#include "records/qxRK.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxDBCell.h"
#include "workbook/qxStringTable.h"

namespace tessel {

class TXLSCalculator;


// Used extent of the cells written (DIMENSIONS); -1 while no cell was written.
struct TXLSSheetDimensions {
  int32_t rowMin = -1, rowMax = -1, colMin = -1, colMax = -1;
  bool changed = false;

  void Clear() noexcept { *this = TXLSSheetDimensions(); }
  // -2 outside the sheet; otherwise the extent grows to hold the cell. 1.
  // Inline: every cell record passes here.
  int Check(uint32_t Row, uint32_t Col) noexcept {
    if (Row > static_cast<uint32_t>(xlsMaxRow) || Col > static_cast<uint32_t>(xlsMaxCol)) return -2;
    const int32_t r = static_cast<int32_t>(Row), c = static_cast<int32_t>(Col);
    if (!changed) {
      rowMin = rowMax = r;
      colMin = colMax = c;
    } else {
      rowMin = std::min(rowMin, r);
      rowMax = std::max(rowMax, r);
      colMin = std::min(colMin, c);
      colMax = std::max(colMax, c);
    }
    changed = true;
    return 1;
  }
};

// Everything the cell table writer needs from its sheet and workbook for one save.
struct TXLSCellTableContext {
  TXLSCellHeap& cells;
  TXLSRowInfoList& rows;
  TXLSColumnInfoList& cols;
  // Save number (TXLSKeyList::GetSaveIndex) of every XF index of the format
  // list, built once per save.
  std::span<const int32_t> xfSaveIndex;
  // Numbered with InitExtIndex for BIFF8.
  TXLSStringTable& sst;
  int fileFormat = 2;     // 1 BIFF5, 2 BIFF8
  int codePage = 1252;    // BIFF5 texts
  uint16_t limit = 8224;  // record body limit: 8224 BIFF8, 2080 BIFF5
  bool date1904 = false;
  // Consulted only with date1904: nonzero when XF index i has a date number
  // format (index 0 standing for the default format 15).
  std::span<const uint8_t> xfIsDate = {};
  TXLSDBCellIndex& dbcells;    // new and empty for the save
  TXLSSheetDimensions& dims;   // cleared for the save
  TXLSBlobList& body;          // the sheet's body list
  uint32_t& dataSize;          // grows by every byte appended
  // Formula cells: the workbook's calculator (none: formula cells write
  // nothing), set to the save's file format; the sheet's ID (for the formula
  // bytes), its 1-based position and the workbook's change counter (for the
  // cached results).
  TXLSCalculator* calc = nullptr;
  int32_t sheetID = 0;
  int32_t sheetIndex = 0;
  uint32_t changeID = 0;
};

class TXLSCellWriter {
 public:
  explicit TXLSCellWriter(TXLSCellTableContext& Context) : FCtx(Context) {}
  TXLSCellWriter(const TXLSCellWriter&) = delete;
  TXLSCellWriter& operator=(const TXLSCellWriter&) = delete;

  // The whole cell table; 1, or -1 for a BIFF5 table with rows past 16383.
  int StoreCells();
  // ROW records of the rows FirstRow to LastRow that have row entries.
  int StoreRowInfo(int32_t FirstRow, int32_t LastRow);

  // Cell writers: 1, or -2 for a cell outside the sheet (nothing written).
  // XFIndex is the cell's XF index; the record carries its save number - 1.
  int Write(uint32_t Row, uint32_t Col, int32_t XFIndex);  // BLANK; nothing for XF field 0
  int WriteRK(uint32_t Row, uint32_t Col, int32_t XFIndex, uint32_t RK);
  int WriteNumber(uint32_t Row, uint32_t Col, int32_t XFIndex, double Value);  // RK or NUMBER
  int WriteDouble(uint32_t Row, uint32_t Col, int32_t XFIndex, double Value);  // NUMBER
  // MULRK or MULBLANK for a run of cells of the store (a run of one: RK or BLANK).
  int WriteMulRK(uint32_t Row, uint32_t FirstCol, uint32_t Count);
  int WriteMulBlank(uint32_t Row, uint32_t FirstCol, uint32_t Count);
  int WriteBoolean(uint32_t Row, uint32_t Col, int32_t XFIndex, bool Value);
  // LABELSST (BIFF8) or LABEL (BIFF5) of a shared string index.
  int WriteString(uint32_t Row, uint32_t Col, int32_t XFIndex, int32_t StringIndex);
  // FORMULA with the cached result, then ARRAY for the root cell of an array
  // formula, then STRING for a text result. Nothing is written when the
  // formula's bytes cannot be produced (that result is returned) or when the
  // FORMULA or ARRAY body would exceed the record limit (xlsFormulaTooLarge).
  int WriteFormula(uint32_t Row, uint32_t Col, int32_t XFIndex, const TXLSCompiledFormula* Formula);
  // The result of a formula cell that could not be written as a formula: a
  // number, Boolean, error or text (LABEL) cell, the format alone for no value.
  int WriteFormulaValue(uint32_t Row, uint32_t Col, const TXLSCellRef& Cell);
  // STRING: the text result of the formula before it (cut to 32767 characters).
  int WriteFormulaString(std::u16string_view Text);
  // ARRAY of an array formula's root.
  int WriteArrayFormula(const TXLSCompiledFormula& Formula);

  // Merged areas: the anchor's value, BLANK for the other cells that carry a
  // format, then MERGEDCELLS. -1 for an area of a single cell.
  int MergeWrite(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex);
  int MergeWriteString(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex,
                       int32_t StringIndex);
  int MergeWriteNumber(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex, double Value);
  int MergeWriteDouble(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex, double Value);
  int MergeWriteBoolean(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex, bool Value);
  int MergeWriteFormula(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex,
                        const TXLSCompiledFormula* Formula);
  int MergeCells(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2);

  // The 16-bit XF field of a cell record for an XF index.
  uint16_t XFField(int32_t XFIndex) const noexcept;
  // Whether a cell of this XF index (0: the row's or column's) has a date format.
  bool HasDateFormat(uint32_t Row, uint32_t Col, int32_t XFIndex) const noexcept;
  // The number written for a cell: with the 1904 date system dates move by 1462 days.
  double SavedNumber(uint32_t Row, uint32_t Col, const TXLSCellRef& Cell) const noexcept;

 private:
  enum class TAnchorKind { Blank, String, Double, Boolean, Error, Formula };

  // One record (header and body) into the body list. Inline, so that the
  // fixed-size cell records copy their bytes without a call; a body past the
  // record limit goes to EmitSplit.
  void Emit(const uint8_t* Data, uint32_t Size) {
    if (FCtx.limit == 0 || Size - 4 <= FCtx.limit) {
      FCtx.body.AppendBytes(Data, Size);
      FCtx.dataSize += Size;
      return;
    }
    EmitSplit(Data, Size);
  }
  // The first `limit` body bytes, then CONTINUE records.
  void EmitSplit(const uint8_t* Data, uint32_t Size);
  uint32_t BodySize() const noexcept { return static_cast<uint32_t>(FCtx.body.TotalSize()); }
  static bool OutOfSheet(uint32_t Row, uint32_t Col) noexcept {
    return Row > static_cast<uint32_t>(xlsMaxRow) || Col > static_cast<uint32_t>(xlsMaxCol);
  }

  // Record writers taking the XF field itself.
  int BlankRecord(uint32_t Row, uint32_t Col, uint16_t XF);
  int RKRecord(uint32_t Row, uint32_t Col, uint16_t XF, uint32_t RK);
  int NumberRecord(uint32_t Row, uint32_t Col, uint16_t XF, double Value);
  // A Boolean (Value 1 or 0), or with IsError the error value of code Value.
  int BoolErrRecord(uint32_t Row, uint32_t Col, uint16_t XF, uint8_t Value, bool IsError = false);
  int StringRecord(uint32_t Row, uint32_t Col, uint16_t XF, int32_t StringIndex);
  // A text outside the SST: LABEL (cut to 255 bytes in BIFF5, to one record in BIFF8).
  int LabelRecord(uint32_t Row, uint32_t Col, uint16_t XF, std::u16string_view Text);
  // The BIFF5 bytes of a shared string in the code page, encoded once per save.
  const std::string& Label8(int32_t StringIndex);

  // Runs: the RK run is kept as the MULRK record being built, the blank run as
  // the MULBLANK record. At most one of them is open at a time.
  void AddRK(uint32_t Row, uint32_t Col, uint16_t XF, uint32_t RK);
  void AddBlank(uint32_t Row, uint32_t Col, uint16_t XF);
  void FlushRK();
  void FlushBlank();
  void FlushRuns() {
    if (FRKCount != 0) FlushRK();
    if (FBlankCount != 0) FlushBlank();
  }

  void WriteRowCells(uint32_t Row);
  void WriteCell(uint32_t Row, uint32_t Col, const TXLSCellRef& Cell);
  int MergeWriteArea(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex,
                     TAnchorKind Kind, double Number, int32_t StringIndex, const TXLSCompiledFormula* Formula);

  // The cached result of a formula into its 8 result bytes (the value in
  // FValue); true when the options must ask for recalculation on load.
  // HasText: a STRING record with the text must follow.
  bool FormulaResult(uint32_t Row, uint32_t Col, int32_t XFIndex, const TXLSCompiledFormula& Formula, uint8_t Result[8],
                     bool& HasText);
  // The 8 result bytes of the value in FValue; true when it has no cached form.
  // DateCell: a number moves with the 1904 system as a date does.
  bool WriteResult(uint8_t Result[8], bool& HasText, bool DateCell);
  void EmitArray();  // the ARRAY record of FArrayData

  TXLSCellTableContext& FCtx;
  TXLSBlob FFormulaData;  // reused for every formula of the save
  TXLSBlob FArrayData;
  Variant FValue;  // the last formula's value
  // Array formulas whose root could not be written: their members are not
  // written either (their bytes would point at a missing ARRAY record).
  std::unordered_set<const TXLSCompiledFormula*> FFailedArrays;
  uint32_t FRKRow = 0, FRKFirst = 0, FRKCount = 0;
  uint32_t FBlankRow = 0, FBlankFirst = 0, FBlankCount = 0;
  // The tiles that exist in the group of 32 rows being written: one bit per
  // tile, worked out once per group rather than once per row.
  uint32_t FTileGroup = UINT32_MAX;
  uint32_t FTileBits = 0;
  int32_t FLastRecordRow = -1;  // last row of a ROW or MERGEDCELLS record (the cells' rows are in dims)
  uint8_t FMulRK[4 + 4 + 6 * 256 + 2];
  uint8_t FMulBlank[4 + 4 + 2 * 256 + 2];
  std::unordered_map<int32_t, std::string> FLabels;
};

// The cell table of one sheet (TXLSCellWriter::StoreCells); 1, or -1 for a BIFF5 table with rows past 16383.
int StoreCells(TXLSCellTableContext& Context);

}  // namespace tessel
