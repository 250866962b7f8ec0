// The cells of a worksheet, its row and column information, and the unit
// routines around them: A1 references, column names, row heights and column
// widths in the file's units, and date serials.
//
// The cell store keeps every cell by value (16 bytes) in tiles of 32 rows by
// 8 columns, created on first use and freed with the store. A lookup is two
// array indexings and a bit test; walks visit only the tiles that exist.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "records/qxBLOB.h"
#include "formula/qxFormula.h"
#include "records/qxList.h"
#include "tessel/Limits.h"
#include "tessel/Limits.h"
#include "tessel/Variant.h"

namespace tessel {

class TXLSStringTable;

// The longest cell text the file format holds, in UTF-16 code units.
constexpr int32_t xlsMaxTextLength = 32767;

enum TXLSValueType : uint8_t {
  xlEmpty = 0,
  xlString = 1,
  xlDoubleNumber = 2,
  xlDateTime = 3,
  xlBoolean = 4,
  xlFormula = 5,
};

// A compiled formula (formula/qxFormula.h) is owned by its cell.

class TXLSCellHeap;

// What a cell needs from its sheet and workbook beyond the string table:
// formulas and the wrap-text format. The worksheet implements it.
class TXLSCellHost {
 public:
  virtual ~TXLSCellHost() = default;
  // The compiled form of a formula text (the text after "="), none when it does not compile.
  virtual std::unique_ptr<TXLSCompiledFormula> CompileFormula(std::u16string_view Text) = 0;
  // Turns wrap text on for one cell (which gives the cell a new XF).
  virtual void SetCellWrapText(uint16_t Row, uint8_t Col) = 0;
  // The value of a formula cell; 1 when `Value` was filled, else a failure code.
  virtual int GetFormulaValue(const TXLSCompiledFormula& Formula, uint16_t Row, uint8_t Col,
                              Variant& Value) = 0;
  // The text of a formula cell's formula ("=A1+1"), empty when none can be given.
  virtual std::u16string GetUnCompiledFormula(const TXLSCompiledFormula& Formula, uint16_t Row,
                                              uint8_t Col) = 0;
};

// One cell, stored by value in the cell store. Its row and column are its
// place in the store and are passed to the operations that need them. The
// number, the string index and the formula share one slot; the value kind
// says which one holds.
struct TXLSCellRef {
  static constexpr uint8_t kMerged = 0x01;       // lies in a merged area
  static constexpr uint8_t kMergeAnchor = 0x02;  // is the top-left cell of its area

  union {
    double FDoubleValue;                      // xlDoubleNumber, xlDateTime (1900 serial), xlBoolean (1 or 0)
    int32_t FStringIndex;                     // xlString: 1-based index into the shared string table
    TXLSCompiledFormula* FCompiledFormula;    // xlFormula: owned
  };
  int32_t FXFIndex;  // 0: no format of its own
  TXLSValueType FValueType;
  uint8_t FMergeFlags;
  uint16_t FReserved;

  bool GetMerged() const noexcept { return (FMergeFlags & kMerged) != 0; }
  bool IsMergeAnchor() const noexcept { return (FMergeFlags & kMergeAnchor) != 0; }
  // A merged cell other than its area's anchor: reads as Null and ignores values.
  bool IsCovered() const noexcept { return (FMergeFlags & (kMerged | kMergeAnchor)) == kMerged; }
  bool GetHasFormula() const noexcept { return !IsCovered() && FValueType == xlFormula; }
  TXLSCompiledFormula* GetCompiledFormula() const noexcept {
    return FValueType == xlFormula ? FCompiledFormula : nullptr;
  }

  // Sets the value from a Variant the way the object model does it (see the .cpp).
  void SetValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col, const Variant& Value);
  // Fills `Value`; 1, or for a formula cell the evaluation's result; -1 for an unknown kind.
  int GetCellValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col, Variant& Value) const;
  Variant GetValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col) const;
  Variant GetFormula(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col) const;
};
static_assert(sizeof(TXLSCellRef) == 16, "a cell is kept in 16 bytes");

// Where a merged cell belongs: its area's anchor, and (read from the anchor)
// the area's size.
struct TXLSMergeData {
  uint16_t AnchorRow = 0;
  uint8_t AnchorCol = 0;
  uint32_t RowCount = 0;  // rows of the area
  uint16_t ColCount = 0;  // columns of the area
};

// ---- row and column information ----

class TXLSColumnInfo {
 public:
  uint16_t FWidth = 2340;  // 1/256 of a character; 2340 = 8.43 characters
  int32_t FXFIndex = 15;
  bool FHidden = false;
  uint8_t FOutlineLevel = 0;  // level - 1

  float GetWidth() const noexcept;
  // Negative widths are ignored, widths above 255 characters are cut to 255.
  void SetWidth(float Value) noexcept;
  int GetOutlineLevel() const noexcept { return FOutlineLevel + 1; }
  void SetOutLineLevel(int Value) noexcept {  // 1 to 8, other values ignored
    if (Value >= 1 && Value <= 8) FOutlineLevel = static_cast<uint8_t>(Value - 1);
  }
};

class TXLSColumnInfoList {
 public:
  explicit TXLSColumnInfoList(TXLSKeyList& XFList);
  TXLSColumnInfoList(const TXLSColumnInfoList&) = delete;
  TXLSColumnInfoList& operator=(const TXLSColumnInfoList&) = delete;

  TXLSKeyList& GetXFList() const noexcept { return FXFList; }

  // Column indexes are 0-based; outside 0 to 255 getters give their default, setters do nothing.
  TXLSColumnInfo* GetColInfo(int32_t acol) const noexcept {
    return acol >= 0 && acol <= xlsMaxCol ? FColumns[static_cast<size_t>(acol)].get() : nullptr;
  }
  float GetWidth(int32_t Index) const noexcept;
  int32_t GetXF(int32_t Index) const noexcept {
    const TXLSColumnInfo* c = GetColInfo(Index);
    return c ? c->FXFIndex : FDefaultColInfo.FXFIndex;
  }
  bool GetHidden(int32_t Index) const noexcept;
  int GetOutlineLevel(int32_t Index) const noexcept;
  int32_t GetFirstVisible() const noexcept;

  void SetWidth(int32_t Index, float Value);
  void SetHidden(int32_t Index, bool Value);
  void SetXF(int32_t Index, int32_t Value);
  void SetOutLineLevel(int32_t Index, int Value);

  float GetStdWidth() const noexcept { return FDefaultColInfo.GetWidth(); }
  void SetStdWidth(float Value) noexcept { FDefaultColInfo.SetWidth(Value); }
  const TXLSColumnInfo& GetDefaultColInfo() const noexcept { return FDefaultColInfo; }

  // Reader: width in file units, outline level 1-based.
  void _SetColInfo(int32_t acol, uint16_t awidth, bool ahidden, int32_t axf, int aolnlevel);
  void CopyColFormat(int32_t dstcol, const TXLSColumnInfo* SrcColInfo);
  TXLSColumnInfo* CreateColumnInfo(int32_t Index);

  // COLINFO for `count` columns from `first` that share the first one's attributes.
  std::unique_ptr<TXLSBlob> GetColInfoBlob(int32_t first, int FileFormat, int32_t count);
  // STANDARDWIDTH, or none while the standard width is 2340.
  std::unique_ptr<TXLSBlob> GetDefColInfoBlob() const;
  // DEFCOLWIDTH.
  std::unique_ptr<TXLSBlob> GetDefColWidthBlob() const;

  int32_t GetMinCol() const noexcept { return FMinCol; }
  int32_t GetMaxCol() const noexcept { return FMaxCol; }
  int32_t GetColCount() const noexcept { return FColCount; }
  uint8_t GetMaxOutlineLevel() const noexcept { return FMaxOutlineLevel; }
  void SetMaxOutlineLevel(uint8_t Value) noexcept { FMaxOutlineLevel = Value; }

 private:
  TXLSKeyList& FXFList;
  std::array<std::unique_ptr<TXLSColumnInfo>, 256> FColumns;
  TXLSColumnInfo FDefaultColInfo;
  int32_t FMinCol = 0, FMaxCol = 0, FColCount = 0;
  uint8_t FMaxOutlineLevel = 0;
};

class TXLSRowInfo {
 public:
  uint16_t FHeight = 255;  // twips
  bool FHeightSet = false;
  int32_t FXFIndex = 15;
  bool FXFIndexSet = false;
  bool FHidden = false;
  uint8_t FOutlineLevel = 0;  // level - 1
  int32_t FMinCol = -1, FMaxCol = -1;  // first and last column holding a cell
  bool FUnsynced = false;              // the height was set explicitly

  float GetHeight() const noexcept;  // points; 0 while hidden
  // Unhides the row and marks the height as set. Negative heights are
  // ignored, heights above 409.5 points are cut to 409.5.
  void SetHeight(float Value) noexcept;
  int GetOutlineLevel() const noexcept { return FOutlineLevel + 1; }
  void SetOutLineLevel(int Value) noexcept {
    if (Value >= 1 && Value <= 8) FOutlineLevel = static_cast<uint8_t>(Value - 1);
  }
  int32_t GetMinCol() const noexcept { return FMinCol; }
  int32_t GetMaxCol() const noexcept { return FMaxCol; }
};

class TXLSRowInfoList {
 public:
  static constexpr int kBlockRows = 256;

  explicit TXLSRowInfoList(TXLSKeyList& XFList);
  TXLSRowInfoList(const TXLSRowInfoList&) = delete;
  TXLSRowInfoList& operator=(const TXLSRowInfoList&) = delete;

  TXLSKeyList& GetXFList() const noexcept { return FXFList; }

  // Row indexes are 0-based; outside 0 to 65535 getters give their default, setters do nothing.
  TXLSRowInfo* GetRowInfo(int32_t Index) const noexcept {
    if (Index < 0 || Index > xlsMaxRow) return nullptr;
    TBlock* b = FRows[static_cast<size_t>(Index) >> 8].get();
    if (!b) return nullptr;
    const uint32_t i = static_cast<uint32_t>(Index) & 255;
    return (b->FExists[i >> 6] >> (i & 63)) & 1 ? &b->FRows[i] : nullptr;
  }
  // None only outside the sheet.
  TXLSRowInfo* GetOrCreateRowInfo(int32_t Index);
  bool AssignedBlock(int32_t Index) const noexcept {
    return Index >= 0 && Index < 256 && FRows[static_cast<size_t>(Index)] != nullptr;
  }

  float GetHeight(int32_t Index) const noexcept;
  bool IsHeightSet(int32_t Index) const noexcept;
  bool GetHidden(int32_t Index) const noexcept;
  int32_t GetXF(int32_t Index) const noexcept {
    if (Index < 0 || Index > xlsMaxRow) return 0;
    const TXLSRowInfo* r = GetRowInfo(Index);
    return r ? r->FXFIndex : FDefaultRowInfo.FXFIndex;
  }
  int GetOutlineLevel(int32_t Index) const noexcept;
  int32_t GetFirstVisible() const noexcept;

  void SetHeight(int32_t Index, float Value);
  void SetHidden(int32_t Index, bool Value);
  void SetXF(int32_t Index, int32_t Value);
  void SetOutLineLevel(int32_t Index, int Value);

  float GetStdHeight() const noexcept { return FDefaultRowInfo.GetHeight(); }
  void SetStdHeight(float Value) noexcept { FDefaultRowInfo.SetHeight(Value); }
  const TXLSRowInfo& GetDefaultRowInfo() const noexcept { return FDefaultRowInfo; }

  // Reader, for a ROW record: height in twips, XF 4095 meaning none, level 1-based.
  void _SetRowInfo(int32_t arow, uint16_t aheight, bool aisheight, int32_t axf, bool aisxf,
                   bool aisHidden, int aoutlinelevel, bool unsynced);
  void CopyRowFormat(int32_t dstrow, const TXLSRowInfo* SrcRowInfo);

  // The ROW record (20 bytes) of a row that has an entry, into `out`; 0 when
  // the row has none, else the record's size.
  uint32_t BuildRowRecord(int32_t Index, uint8_t* out);
  std::unique_ptr<TXLSBlob> GetRowInfoBlob(int32_t Index);
  // DEFAULTROWHEIGHT.
  std::unique_ptr<TXLSBlob> GetDefRowInfoBlob() const;

  // Range and number of existing row entries (0, 0 and 0 while there is none).
  int32_t GetMinRow() const noexcept { return FMinRow; }
  int32_t GetMaxRow() const noexcept { return FMaxRow; }
  int32_t GetRowCount() const noexcept { return FRowCount; }
  uint8_t GetMaxOutlineLevel() const noexcept { return FMaxOutlineLevel; }
  void SetMaxOutlineLevel(uint8_t Value) noexcept { FMaxOutlineLevel = Value; }

 private:
  struct TBlock {
    uint64_t FExists[4] = {};
    TXLSRowInfo FRows[kBlockRows];
  };

  TXLSKeyList& FXFList;
  std::array<std::unique_ptr<TBlock>, 256> FRows;
  TXLSRowInfo FDefaultRowInfo;
  int32_t FMinRow = 0, FMaxRow = 0, FRowCount = 0;
  uint8_t FMaxOutlineLevel = 0;
};

// ---- the cell store ----

class TXLSCellHeap {
 public:
  static constexpr uint32_t kTileRows = 32;
  static constexpr uint32_t kTileCols = 8;
  static constexpr uint32_t kTilesPerRow = 256 / kTileCols;
  static constexpr uint32_t kGroups = 65536 / kTileRows;

  // 32 rows x 8 columns; bit c of FMask[r] marks the cell at (r, c) as existing.
  struct TTile {
    uint8_t FMask[kTileRows];
    TXLSCellRef FCells[kTileRows][kTileCols];
  };
  // The tiles of 32 rows.
  struct TGroup {
    std::unique_ptr<TTile> FTiles[kTilesPerRow];
  };

  // `Rows` and `Cols` are the sheet's tables (new cells take their formats and
  // widen the row entries); `SST` holds the cells' texts; `Host` compiles
  // formulas and sets wrap text (none: texts starting with "=" stay texts).
  TXLSCellHeap(TXLSRowInfoList& Rows, TXLSColumnInfoList& Cols, TXLSStringTable* SST,
               TXLSCellHost* Host = nullptr);
  TXLSCellHeap(const TXLSCellHeap&) = delete;
  TXLSCellHeap& operator=(const TXLSCellHeap&) = delete;
  // Frees every formula; releases the texts of string cells unless SetFreeSST(false)
  // (the workbook is going away with its string table).
  ~TXLSCellHeap();

  // The cell or none; never allocates. Rows above 65535 and columns above 255 have no cell.
  TXLSCellRef* GetValue(uint32_t Row, uint32_t Col) const noexcept {
    if (Row > static_cast<uint32_t>(xlsMaxRow) || Col > static_cast<uint32_t>(xlsMaxCol)) return nullptr;
    const TGroup* g = FGroups[Row / kTileRows].get();
    if (!g) return nullptr;
    TTile* t = g->FTiles[Col / kTileCols].get();
    if (!t || !((t->FMask[Row % kTileRows] >> (Col % kTileCols)) & 1)) return nullptr;
    return &t->FCells[Row % kTileRows][Col % kTileCols];
  }
  // The cell, created when missing; none outside the sheet (the request is refused).
  TXLSCellRef* GetOrCreateValue(uint32_t Row, uint32_t Col);
  // Releases the cell's text and formula and frees its slot. Its XF reference
  // and the bounding box stay as they are.
  void DeleteValue(uint32_t Row, uint32_t Col);

  // Makes the cell a formula cell owning `Formula` (created when missing);
  // nothing when `Formula` is none.
  void SetCompiledFormula(uint32_t Row, uint32_t Col, std::unique_ptr<TXLSCompiledFormula> Formula);
  // Lets go of the cell's value: a text releases its string, a formula is freed;
  // both leave the cell xlEmpty. Numbers, dates and Booleans are left alone.
  void ReleaseValue(TXLSCellRef& Cell);
  // Turns the members of an array formula whose root is going into plain values.
  void ReleaseArrayMembers(const TXLSCompiledFormula& Root);

  // Bounding box of every cell ever created (all 0 while the store is empty);
  // it grows and never shrinks.
  int32_t GetMinRow() const noexcept { return FMinRow; }
  int32_t GetMaxRow() const noexcept { return FMaxRow; }
  int32_t GetRowCount() const noexcept { return FRowCount; }
  int32_t GetMinCol() const noexcept { return FMinCol; }
  int32_t GetMaxCol() const noexcept { return FMaxCol; }
  int32_t GetColCount() const noexcept { return FColCount; }
  // Cells that exist now.
  int64_t GetCellCount() const noexcept { return FCellCount; }

  // ---- merged areas ----
  // Marks an existing cell as part of the area anchored at (AnchorRow, AnchorCol).
  void SetMergeCell(uint32_t Row, uint32_t Col, uint16_t AnchorRow, uint8_t AnchorCol);
  // Size of the area, kept at its anchor.
  void SetMergeSize(uint32_t AnchorRow, uint32_t AnchorCol, uint32_t RowCount, uint16_t ColCount);
  // The cell's anchor and its area's size; false when the cell is not merged.
  bool GetMergeData(uint32_t Row, uint32_t Col, TXLSMergeData& Data) const;
  // Drops the merge data of one cell.
  void ClearMergeCell(uint32_t Row, uint32_t Col);
  // Merges a rectangle as the range object does: every cell is created, the
  // top-left cell (or with `Across` the first cell of each row) becomes the
  // anchor, the values of the other cells are cleared, formats stay.
  void MergeArea(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, bool Across);
  // Every existing cell of the anchor's area loses its merge data; values stay.
  void UnMergeCell(uint32_t AnchorRow, uint32_t AnchorCol);

  // ---- walks ----
  const TGroup* GetGroup(uint32_t Index) const noexcept {
    return Index < kGroups ? FGroups[Index].get() : nullptr;
  }
  // Calls f(row, col, cell) for every cell of one row, left to right.
  template <class F>
  void ForEachCellInRow(uint32_t Row, F&& f) const {
    const TGroup* g = GetGroup(Row / kTileRows);
    if (!g) return;
    const uint32_t r = Row % kTileRows;
    for (uint32_t t = 0; t < kTilesPerRow; ++t) {
      TTile* tile = g->FTiles[t].get();
      if (!tile) continue;
      for (uint32_t m = tile->FMask[r]; m != 0; m &= m - 1) {
        const uint32_t c = static_cast<uint32_t>(std::countr_zero(m));
        f(Row, t * kTileCols + c, tile->FCells[r][c]);
      }
    }
  }
  // Calls f(row, col, cell) for every cell, row by row, left to right.
  template <class F>
  void ForEachCell(F&& f) const {
    for (uint32_t gi = 0; gi < kGroups; ++gi) {
      if (!FGroups[gi]) continue;
      for (uint32_t r = 0; r < kTileRows; ++r) ForEachCellInRow(gi * kTileRows + r, f);
    }
  }

  // Calls Visit(row, col, cell) for every cell of the rectangle Row1..Row2 by
  // Col1..Col2 (cut to the sheet), row by row, left to right, skipping the
  // tiles that do not exist; stops at the first result other than 1 and gives it.
  using TCellVisit = std::function<int(uint32_t Row, uint32_t Col, const TXLSCellRef& Cell)>;
  int VisitCells(uint32_t Row1, uint32_t Row2, uint32_t Col1, uint32_t Col2, const TCellVisit& Visit) const;

  TXLSRowInfoList& GetRowInfo() const noexcept { return FRowInfo; }
  TXLSColumnInfoList& GetColumnInfo() const noexcept { return FColumnInfo; }
  TXLSStringTable* GetStringTable() const noexcept { return FSST; }
  void SetStringTable(TXLSStringTable* Value) noexcept { FSST = Value; }
  TXLSCellHost* GetHost() const noexcept { return FHost; }
  void SetHost(TXLSCellHost* Value) noexcept { FHost = Value; }
  // Whether destroying the store releases the texts of its string cells.
  bool GetFreeSST() const noexcept { return FFreeSST; }
  void SetFreeSST(bool Value) noexcept { FFreeSST = Value; }

 private:
  TXLSCellRef* Create_Cell(TTile& Tile, uint32_t Row, uint32_t Col);
  static uint32_t Key(uint32_t Row, uint32_t Col) noexcept { return (Row << 8) | Col; }

  std::array<std::unique_ptr<TGroup>, kGroups> FGroups;
  TXLSRowInfoList& FRowInfo;
  TXLSColumnInfoList& FColumnInfo;
  TXLSStringTable* FSST;
  TXLSCellHost* FHost;
  // Merged cells only: anchor of each merged cell; the anchor's own entry holds the area's size.
  std::unordered_map<uint32_t, TXLSMergeData> FMerges;
  int32_t FMinRow = 0, FMaxRow = 0, FRowCount = 0;
  int32_t FMinCol = 0, FMaxCol = 0, FColCount = 0;
  int64_t FCellCount = 0;
  bool FFreeSST = true;
};

// ---- unit routines ----

// A1 form of a 0-based cell: "A1" for (0, 0), "IV65536" for (65535, 255).
std::u16string EncodeCellRef(uint16_t Row, uint8_t Col);
std::u16string EncodeCellRange(uint16_t Row1, uint8_t Col1, uint16_t Row2, uint8_t Col2);
// Parses an A1 reference (no "$"); 1, or -1 with the outputs untouched.
int GetCellRef(std::u16string_view Ref, uint16_t& Row, uint8_t& Col);
// Splits at the first ":" and parses both references; 1 or -1.
int GetCellRange(std::u16string_view Ref, uint16_t& Row1, uint8_t& Col1, uint16_t& Row2, uint8_t& Col2);
// Letters of a 1-based column 1 to 256; empty outside.
std::u16string ColIndexToColName(int32_t Col);
// 1-based column of the letters of a text (other characters skipped); -1 without a letter.
int32_t ColNameToColIndex(std::u16string_view Name);
// "$1:$3" -> 1, 3 (ordered); false unless both lie within rows 1 to 65536.
bool RowDiapasonToValues(std::u16string_view Text, int32_t& First, int32_t& Last);
bool ValuesToRowDiapason(int32_t First, int32_t Last, std::u16string& Text);
// "$A:$C" -> 1, 3 (ordered); false unless both lie within columns 1 to 256.
bool ColDiapasonToValues(std::u16string_view Text, int32_t& First, int32_t& Last);
bool ValuesToColDiapason(int32_t First, int32_t Last, std::u16string& Text);

// Points to twips at the nearest quarter point (kept within 0 to 409.5 points).
int32_t Height2Excel(float Points);
float Excel2Height(uint16_t Twips);
// Characters to 1/256 units (kept within 0 to 255 characters).
uint16_t Width2Excel(float Chars);
float Excel2Width(uint16_t Units);

// CR LF and lone LF both become CR.
std::u16string Str2Xls(std::u16string_view Text);
// Palette index of a colour name; 32767 (automatic) for any other name.
int32_t GetColorIndex(std::u16string_view Name);
bool DirExists(std::u16string_view Path);

// The 1900 date system counts 29 February 1900: date-times before 1 March
// 1900 are one day off between the API and the file.
double DateTime2Excel(double DateTime) noexcept;
Variant ExcelDateToVar(double Serial);

}  // namespace tessel
