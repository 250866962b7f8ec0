// The cells of a worksheet.
//
// The cell store keeps every cell by value (16 bytes) in tiles of 32 rows by
// 8 columns, created on first use and freed with the store. A tile starts
// sparse: its cells lie in row-major order in a small block that grows with
// them, and a cell's place is the count of mask bits before it. Past
// kSparseCells cells the tile turns into a full 32 x 8 array. Either way a
// lookup is two array indexings and a bit test (and a few population counts
// in a sparse tile); walks visit only the tiles that exist. Creating or
// deleting a cell may move the other cells of its tile: a cell reference is
// good until the next cell is created or deleted.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/qxFormula.h"
#include "tessel/Limits.h"
#include "tessel/Variant.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxUnits.h"

namespace tessel {

class TXLSStringTable;
class TXLSMemoryMeter;

enum TXLSValueType : uint8_t {
  xlEmpty = 0,
  xlString = 1,
  xlDoubleNumber = 2,
  xlDateTime = 3,
  xlBoolean = 4,
  xlFormula = 5,
  xlError = 6,
};

class TXLSCellHeap;

// What a cell needs from its sheet and workbook beyond the string table:
// formulas and the wrap-text format. The worksheet implements it.
class TXLSCellHost {
 public:
  virtual ~TXLSCellHost() = default;
  // The compiled form of a formula text (the text after "=") for the cell at
  // Row, Col; none when it does not compile or its compiled form cannot be
  // written to a file.
  virtual std::unique_ptr<TXLSCompiledFormula> CompileFormula(std::u16string_view Text, uint16_t Row,
                                                              uint8_t Col) = 0;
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
// number, the string index and the formula slot share one field; the value
// kind says which one holds. A formula cell keeps only the slot of its
// compiled formula in the store's formula table, which owns the formula.
struct TXLSCellRef {
  static constexpr uint8_t kMerged = 0x01;       // lies in a merged area
  static constexpr uint8_t kMergeAnchor = 0x02;  // is the top-left cell of its area

  union {
    double FDoubleValue;                      // xlDoubleNumber, xlDateTime (1900 serial), xlBoolean (1 or 0)
    int32_t FStringIndex;                     // xlString: 1-based index into the shared string table
    uint32_t FFormulaSlot;                    // xlFormula: slot in the store's formula table
    int32_t FErrorCode;                       // xlError: the error value (see IsCellErrorCode)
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

  // Sets the value from a Variant the way the object model does it (see the .cpp).
  // An error Variant with a valid code makes an error cell.
  void SetValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col, const Variant& Value);
  // Fills `Value`; 1, or for a formula cell the evaluation's result; -1 for an unknown kind.
  // An error cell, and a formula whose result is an error value, give
  // Variant::Error(code) and 1.
  int GetCellValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col, Variant& Value) const {
    // A number, the common cell, without a call.
    if (FValueType == xlDoubleNumber && !IsCovered()) {
      Value.SetNumber(FDoubleValue);
      return 1;
    }
    return GetOtherCellValue(Ws, Row, Col, Value);
  }
  // GetCellValue for any cell.
  int GetOtherCellValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col, Variant& Value) const;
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

class TXLSCellHeap {
 public:
  static constexpr uint32_t kTileRows = 32;
  static constexpr uint32_t kTileCols = 8;
  static constexpr uint32_t kTilesPerRow = 256 / kTileCols;
  static constexpr uint32_t kGroups = 65536 / kTileRows;

  static constexpr uint32_t kTileCells = kTileRows * kTileCols;
  // A sparse tile holds at most this many cells; one more makes it a full array.
  static constexpr uint32_t kSparseCells = 64;

  // 32 rows x 8 columns; bit c of FMask[r] marks the cell at (r, c) as existing.
  struct TTile {
    alignas(8) uint8_t FMask[kTileRows] = {};
    // Full: kTileCells slots, the cell (r, c) at r * kTileCols + c (the slots
    // without a cell hold anything). Sparse: FCount cells in row-major order.
    TXLSCellRef* FCells = nullptr;
    uint16_t FCount = 0;     // cells that exist
    uint16_t FCapacity = 0;  // cells FCells has room for; kTileCells when full
    // Past the last cell ever created (r * kTileCols + c + 1): a new cell at or
    // after it goes at the end of a sparse tile, the usual case of a row-major fill.
    uint16_t FEnd = 0;

    TTile() = default;
    TTile(const TTile&) = delete;
    TTile& operator=(const TTile&) = delete;
    ~TTile() { std::free(FCells); }

    bool Full() const noexcept { return FCapacity == kTileCells; }
    bool Has(uint32_t r, uint32_t c) const noexcept { return (FMask[r] >> c) & 1; }
    // Cells before (r, c) in row-major order; for a sparse tile (at most 255
    // cells). Counted without a population-count instruction, which a
    // generic build does not have: the bit counts of each byte of the four
    // mask words are added side by side and summed by one multiplication.
    uint32_t Rank(uint32_t r, uint32_t c) const noexcept {
      const uint32_t bit = r * kTileCols + c;
      uint64_t w[4];
      if constexpr (std::endian::native == std::endian::little) {
        // Byte r of the mask is bits 8r..8r+7 of the 256-bit little-endian word.
        std::memcpy(w, FMask, sizeof w);
      } else {
        for (uint32_t i = 0; i < 4; ++i) {
          w[i] = 0;
          for (uint32_t b = 0; b < 8; ++b) w[i] |= uint64_t{FMask[i * 8 + b]} << (8 * b);
        }
      }
      uint64_t sum = 0;
      for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t below = i < bit / 64 ? ~uint64_t{0} : i == bit / 64 ? (uint64_t{1} << (bit % 64)) - 1 : 0;
        sum += ByteCounts(w[i] & below);
      }
      return static_cast<uint32_t>((sum * 0x0101010101010101u) >> 56);
    }
    static uint64_t ByteCounts(uint64_t x) noexcept {
      x -= (x >> 1) & 0x5555555555555555u;
      x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
      return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    }
    // The cell at (r, c), which exists.
    TXLSCellRef& At(uint32_t r, uint32_t c) const noexcept {
      const uint32_t p = r * kTileCols + c;
      if (Full()) return FCells[p];
      // The newest cell, when it still exists, is the last.
      return FCells[p + 1 == FEnd ? FCount - 1u : Rank(r, c)];
    }
    // Calls f(c, cell) for the cells of row r in columns Lo..Hi, left to
    // right, until f returns true; whether it did.
    template <class F>
    bool ForEachInRow(uint32_t r, uint32_t Lo, uint32_t Hi, F&& f) const {
      uint32_t m = FMask[r] & ((2u << Hi) - 1) & ~((1u << Lo) - 1);
      if (m == 0) return false;
      if (Full()) {
        TXLSCellRef* row = FCells + r * kTileCols;
        for (; m != 0; m &= m - 1) {
          const uint32_t c = static_cast<uint32_t>(std::countr_zero(m));
          if (f(c, row[c])) return true;
        }
        return false;
      }
      // The cells of one row inside a column span lie side by side in a sparse tile.
      TXLSCellRef* p = FCells + Rank(r, static_cast<uint32_t>(std::countr_zero(m)));
      for (; m != 0; m &= m - 1, ++p)
        if (f(static_cast<uint32_t>(std::countr_zero(m)), *p)) return true;
      return false;
    }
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
    const TTile* t = g->FTiles[Col / kTileCols].get();
    if (!t || !t->Has(Row % kTileRows, Col % kTileCols)) return nullptr;
    return &t->At(Row % kTileRows, Col % kTileCols);
  }
  // The cell, created when missing; none outside the sheet or past the memory
  // meter's limit (the request is refused).
  TXLSCellRef* GetOrCreateValue(uint32_t Row, uint32_t Col);
  // The cells Col .. Col + Count - 1 of one row, created when missing as
  // GetOrCreateValue creates them, found and made at once: `Count` is cut to
  // the cells that lie in Col's tile, which sit side by side from the one
  // returned. With a memory meter the run is a single cell. None (and Count
  // 0) outside the sheet, for Count 0 or when the meter refuses the cell.
  TXLSCellRef* GetOrCreateRun(uint32_t Row, uint32_t Col, uint32_t& Count);
  // The reader's way in: the cell, created when missing, given the format
  // `Xf`; the reference moves to `Xf` from the format the cell had (a new
  // cell's inherited row or column format is never counted). None outside
  // the sheet or past the memory meter's limit.
  TXLSCellRef* GetOrCreateWithXF(uint32_t Row, uint32_t Col, int32_t Xf);
  // The reader's way in for a run of numbers in one row (a MULRK record):
  // the cells Col .. Col + Count - 1 of Row get Values[i] with the format
  // Xf[i] (0 or above), as GetOrCreateWithXF and SetNumber for each cell in
  // turn would give them. New cells after the last of their tile are
  // appended in place, their formats counted once per run of equal formats.
  void SetNumberRun(uint32_t Row, uint32_t Col, uint32_t Count, const int32_t* Xf, const double* Values);
  // Value setters for a cell of this store, as SetValue with a number,
  // Boolean, error or nothing: a covered cell keeps its value, a text or
  // formula the cell held is released first.
  void SetNumber(TXLSCellRef& Cell, double Value) {
    if (Cell.IsCovered()) return;
    if (Cell.FValueType == xlString || Cell.FValueType == xlFormula) ReleaseValue(Cell);
    Cell.FDoubleValue = Value;
    Cell.FValueType = xlDoubleNumber;
  }
  void SetBoolean(TXLSCellRef& Cell, bool Value) {
    if (Cell.IsCovered()) return;
    if (Cell.FValueType == xlString || Cell.FValueType == xlFormula) ReleaseValue(Cell);
    Cell.FDoubleValue = Value ? 1.0 : 0.0;
    Cell.FValueType = xlBoolean;
  }
  // `Code` must be a valid error code.
  void SetError(TXLSCellRef& Cell, int32_t Code) {
    if (Cell.IsCovered()) return;
    if (Cell.FValueType == xlString || Cell.FValueType == xlFormula) ReleaseValue(Cell);
    Cell.FErrorCode = Code;
    Cell.FValueType = xlError;
  }
  void SetEmpty(TXLSCellRef& Cell) {
    if (Cell.IsCovered()) return;
    if (Cell.FValueType == xlString || Cell.FValueType == xlFormula) ReleaseValue(Cell);
    Cell.FValueType = xlEmpty;
  }

  // Releases the cell's text and formula and frees its slot. Its XF reference
  // and the bounding box stay as they are.
  void DeleteValue(uint32_t Row, uint32_t Col);

  // Makes the cell a formula cell holding `Formula` (created when missing);
  // nothing when `Formula` is none.
  void SetCompiledFormula(uint32_t Row, uint32_t Col, std::unique_ptr<TXLSCompiledFormula> Formula);
  // Gives an existing cell `Formula` after releasing its value; nothing when `Formula` is none.
  void SetCellFormula(TXLSCellRef& Cell, std::unique_ptr<TXLSCompiledFormula> Formula);
  // The compiled formula of a formula cell of this store; none for any other cell.
  TXLSCompiledFormula* GetCompiledFormula(const TXLSCellRef& Cell) const noexcept {
    return Cell.FValueType == xlFormula && Cell.FFormulaSlot < FFormulas.size() ? FFormulas[Cell.FFormulaSlot].get()
                                                                               : nullptr;
  }
  // Formulas the formula table holds (one per formula cell), and the distinct
  // trees among them: the cells of a shared formula hold one tree between them.
  size_t GetFormulaCount() const noexcept { return FFormulas.size() - FFreeFormulaSlots.size(); }
  // The number or date a formula cell's formula gave under change counter
  // `ChangeID`, kept beside the slot table so that areas of formula cells are
  // read without touching each formula: true and `Value` when one is kept.
  bool GetKeptResult(const TXLSCellRef& Cell, uint32_t ChangeID, Variant& Value) const noexcept {
    if (Cell.FValueType != xlFormula || Cell.FFormulaSlot >= FResults.size()) return false;
    const TKeptResult& k = FResults[Cell.FFormulaSlot];
    if (k.FChangeID != ChangeID || k.FChangeID == 0) return false;
    Value.SetNumber(k.FValue, k.FIsDate);
    return true;
  }
  // GetKeptResult without the Variant: the number and whether it is a date.
  bool GetKeptNumber(const TXLSCellRef& Cell, uint32_t ChangeID, double& Value, bool& IsDate) const noexcept {
    if (Cell.FValueType != xlFormula || Cell.FFormulaSlot >= FResults.size()) return false;
    const TKeptResult& k = FResults[Cell.FFormulaSlot];
    if (k.FChangeID != ChangeID || k.FChangeID == 0) return false;
    Value = k.FValue;
    IsDate = k.FIsDate;
    return true;
  }
  // Keeps a formula cell's result when it is a number or a date.
  void KeepResult(const TXLSCellRef& Cell, uint32_t ChangeID, const Variant& Value) noexcept {
    if (Cell.FValueType != xlFormula || Cell.FFormulaSlot >= FResults.size()) return;
    TKeptResult& k = FResults[Cell.FFormulaSlot];
    const VarType t = Value.Type();
    if (t != VarType::Double && t != VarType::Date) {
      k.FChangeID = 0;
      return;
    }
    k = {ChangeID, t == VarType::Date, Value.AsDouble()};
  }
  size_t GetFormulaTreeCount() const;
  // Lets go of the cell's value: a text releases its string, a formula is freed;
  // both leave the cell xlEmpty. Numbers, dates, Booleans and errors are left alone.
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
      const TTile* tile = g->FTiles[t].get();
      if (!tile) continue;
      tile->ForEachInRow(r, 0, kTileCols - 1, [&](uint32_t c, TXLSCellRef& cell) {
        f(Row, t * kTileCols + c, cell);
        return false;
      });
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
  // Visit may read the store and calculate formulas, but must not create or
  // delete cells (a tile it changes anyway is looked up afresh at the next row).
  using TCellVisit = std::function<int(uint32_t Row, uint32_t Col, const TXLSCellRef& Cell)>;
  template <class F>
  int VisitCells(uint32_t Row1, uint32_t Row2, uint32_t Col1, uint32_t Col2, F&& Visit) const {
    Row2 = std::min<uint32_t>(Row2, xlsMaxRow);
    Col2 = std::min<uint32_t>(Col2, xlsMaxCol);
    if (Row1 > Row2 || Col1 > Col2) return 1;
    const uint32_t t1 = Col1 / kTileCols, t2 = Col2 / kTileCols;
    // The columns of the rectangle in its first and last tile, as mask bits.
    const uint32_t loMask = ~((1u << (Col1 % kTileCols)) - 1) & 0xFFu;
    const uint32_t hiMask = (2u << (Col2 % kTileCols)) - 1;
    // Per tile of a group: the sparse block, cell count and row the position
    // `FNext` (the first cell of row `FRow`) was found for.
    struct TCursor {
      const TXLSCellRef* FCells;
      uint32_t FCount, FRow, FNext;
    };
    TCursor cursors[kTilesPerRow];
    for (uint32_t gi = Row1 / kTileRows; gi <= Row2 / kTileRows; ++gi) {
      const TGroup* g = FGroups[gi].get();
      if (!g) continue;
      for (uint32_t t = t1; t <= t2; ++t) cursors[t].FCells = nullptr;
      const uint32_t r1 = std::max(Row1, gi * kTileRows) % kTileRows;
      const uint32_t r2 = std::min(Row2, gi * kTileRows + kTileRows - 1) % kTileRows;
      for (uint32_t r = r1; r <= r2; ++r) {
        const uint32_t row = gi * kTileRows + r;
        for (uint32_t t = t1; t <= t2; ++t) {
          const TTile* tile = g->FTiles[t].get();
          if (!tile) continue;
          const uint32_t rowBits = tile->FMask[r];
          uint32_t m = rowBits & (t == t1 ? loMask : 0xFFu) & (t == t2 ? hiMask : 0xFFu);
          const TXLSCellRef* p;
          if (tile->Full()) {
            if (m == 0) continue;
            p = tile->FCells + r * kTileCols;
            for (; m != 0; m &= m - 1) {
              const uint32_t c = static_cast<uint32_t>(std::countr_zero(m));
              if (const int res = Visit(row, t * kTileCols + c, p[c]); res != 1) return res;
            }
            continue;
          }
          // A sparse tile keeps each row's cells side by side: the next row
          // starts past this row's cells.
          TCursor& k = cursors[t];
          if (k.FCells != tile->FCells || k.FCount != tile->FCount || k.FRow != r) {
            k.FCells = tile->FCells;
            k.FCount = tile->FCount;
            k.FNext = tile->Rank(r, 0);
          }
          const uint32_t first = k.FNext;
          k.FRow = r + 1;
          k.FNext = first + static_cast<uint32_t>(TTile::ByteCounts(rowBits));
          if (m == 0) continue;
          p = tile->FCells + first + TTile::ByteCounts(rowBits & ((m & (0u - m)) - 1));
          for (; m != 0; m &= m - 1, ++p)
            if (const int res = Visit(row, t * kTileCols + static_cast<uint32_t>(std::countr_zero(m)), *p); res != 1)
              return res;
          // Visit changed the tile: its cells are found again for the next row.
          if (k.FCells != tile->FCells || k.FCount != tile->FCount) k.FCells = nullptr;
        }
      }
    }
    return 1;
  }

  TXLSRowInfoList& GetRowInfo() const noexcept { return FRowInfo; }
  TXLSColumnInfoList& GetColumnInfo() const noexcept { return FColumnInfo; }
  TXLSStringTable* GetStringTable() const noexcept { return FSST; }
  void SetStringTable(TXLSStringTable* Value) noexcept { FSST = Value; }
  TXLSCellHost* GetHost() const noexcept { return FHost; }
  void SetHost(TXLSCellHost* Value) noexcept { FHost = Value; }
  // Whether destroying the store releases the texts of its string cells.
  bool GetFreeSST() const noexcept { return FFreeSST; }
  void SetFreeSST(bool Value) noexcept { FFreeSST = Value; }

  // ---- memory ----
  // Bytes the store holds for its groups, tiles, cells and formula slots (an approximation).
  uint64_t GetMemoryUsed() const noexcept { return FMemoryUsed; }
  // The meter the store adds its allocations to, none to stop (the reader
  // sets it for the time of an open). Past its limit no cell is created.
  TXLSMemoryMeter* GetMemoryMeter() const noexcept { return FMeter; }
  void SetMemoryMeter(TXLSMemoryMeter* Value) noexcept { FMeter = Value; }

 private:
  // A new cell; with `Xf` at 0 or above it takes that format instead of the
  // row's or column's and moves a reference from index 0 to it.
  TXLSCellRef* Create_Cell(TTile& Tile, uint32_t Row, uint32_t Col, int32_t Xf = -1);
  // The tile of (Row, Col), created when missing; none past the memory meter's limit.
  TTile* GetOrCreateTile(uint32_t Row, uint32_t Col);
  // The row's entry, created when missing; the last one asked for is kept at
  // hand (entries are never freed while the list lives).
  TXLSRowInfo* RowEntry(int32_t Row) {
    if (Row != FLastRow) {
      FLastRowInfo = FRowInfo.GetOrCreateRowInfo(Row);
      FLastRow = Row;
    }
    return FLastRowInfo;
  }
  // A zeroed place for the new cell (r, c) of the tile, its mask bit set.
  TXLSCellRef& InsertIntoTile(TTile& Tile, uint32_t r, uint32_t c);
  // The tile's cells moved into a full array.
  void MakeFull(TTile& Tile);
  // Room for Need cells in a sparse tile, in the sparse steps up to a full tile.
  void GrowTile(TTile& Tile, uint32_t Need);
  // The bounding box grown to hold the columns Lo..Hi of Row.
  void ExtendBounds(int32_t Row, int32_t Lo, int32_t Hi) noexcept {
    if (FRowCount == 0) {
      FMinRow = FMaxRow = Row;
      FMinCol = Lo;
      FMaxCol = Hi;
    } else {
      FMinRow = std::min(FMinRow, Row);
      FMaxRow = std::max(FMaxRow, Row);
      FMinCol = std::min(FMinCol, Lo);
      FMaxCol = std::max(FMaxCol, Hi);
    }
    FRowCount = FMaxRow - FMinRow + 1;
    FColCount = FMaxCol - FMinCol + 1;
  }
  void AddMemory(uint64_t Bytes) noexcept;
  // Frees the formula of a formula cell and leaves the cell xlEmpty.
  void FreeFormula(TXLSCellRef& Cell) noexcept;
  static uint32_t Key(uint32_t Row, uint32_t Col) noexcept { return (Row << 8) | Col; }

  std::array<std::unique_ptr<TGroup>, kGroups> FGroups;
  TXLSRowInfoList& FRowInfo;
  TXLSColumnInfoList& FColumnInfo;
  TXLSStringTable* FSST;
  TXLSCellHost* FHost;
  // Merged cells only: anchor of each merged cell; the anchor's own entry holds the area's size.
  std::unordered_map<uint32_t, TXLSMergeData> FMerges;
  // The compiled formulas of the formula cells, by slot; the slots of freed
  // formulas are empty and listed for reuse. Each cell's formula is its own
  // (its cached result with it); the trees of shared formulas are shared,
  // counted by their holders and freed with the last one.
  std::vector<std::unique_ptr<TXLSCompiledFormula>> FFormulas;
  std::vector<uint32_t> FFreeFormulaSlots;
  // Per slot: the last number result and the change counter it belongs to.
  struct TKeptResult {
    uint32_t FChangeID = 0;
    bool FIsDate = false;
    double FValue = 0;
  };
  std::vector<TKeptResult> FResults;
  int32_t FMinRow = 0, FMaxRow = 0, FRowCount = 0;
  int32_t FMinCol = 0, FMaxCol = 0, FColCount = 0;
  int64_t FCellCount = 0;
  uint64_t FMemoryUsed = 0;
  TXLSMemoryMeter* FMeter = nullptr;
  int32_t FLastRow = -1;
  TXLSRowInfo* FLastRowInfo = nullptr;
  bool FFreeSST = true;
};

}  // namespace tessel
