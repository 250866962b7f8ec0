// Conditional formats of one worksheet: the CONDFMT record (the cells a
// format applies to) and its CF records (one rule each), and the algebra on
// sets of cell rectangles that clearing and moving cells runs on them (the
// data validations share it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "records/qxCursor.h"

namespace tessel {

class TXLSBlob;
class TXLSCalculator;
class TXLSCompiledFormula;
class TXLSWorksheet;
class IXLSCondFormats;

// One rectangle, 0-based, corners kept in order.
class TCondRange {
 public:
  TCondRange() = default;
  TCondRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2) { SetRange(row1, col1, row2, col2); }

  int32_t FRow1 = 0, FCol1 = 0, FRow2 = 0, FCol2 = 0;

  void SetRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
  // Rows and columns both overlap; a negative bound leaves that side open.
  bool IsContainRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2) const;
  void ExtendRange(const TCondRange& range);
  // Moves the rectangle; what lands left of column A or above row 1 is cut
  // off, what lands past row 65535 or column 255 too. False when nothing of
  // it is left on the sheet.
  bool ShiftRange(int32_t drow, int32_t dcol);
  // First row, last row, first column, last column as 16-bit words; 1.
  int AddData(TXLSBlob& data) const;

  bool operator==(const TCondRange&) const = default;
};

// The rectangle cut out of `range`: what remains as up to four bands (top,
// right, bottom, left) in `parts`. False (parts untouched) when they do not meet.
bool SplitRange(const TCondRange& range, int32_t row1, int32_t col1, int32_t row2, int32_t col2,
                std::vector<TCondRange>& parts);
// The same, and the part inside the rectangle moved by (drow, dcol) appended
// after the bands, unless the move takes it off the sheet.
bool MoveRange(const TCondRange& range, int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t drow,
               int32_t dcol, std::vector<TCondRange>& parts);

// A list of rectangles and their bounding rectangle. Clearing or moving
// visits the list from the last to the first, so a touched list comes out
// in reverse order.
class TCondRangeSet {
 public:
  std::vector<TCondRange> FRanges;
  TCondRange FTotalRange;  // only when not IsEmpty()

  bool IsEmpty() const noexcept { return FRanges.empty(); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FRanges.size()); }
  void AddRange(const TCondRange& range);
  const TCondRange* GetItem(int32_t index) const noexcept {  // 0-based
    return index >= 0 && index < Count() ? &FRanges[static_cast<size_t>(index)] : nullptr;
  }
  void RebuildTotalRange();
  void ClearRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
  void ClearRow(int32_t row) { ClearRange(row, -1, row, -1); }
  void ClearCol(int32_t col) { ClearRange(-1, col, -1, col); }
  void MoveRanges(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t drow, int32_t dcol);

  // n, then n rectangles (first row, last row, first column, last column);
  // rectangles past column 255 are cut there or dropped. False when the
  // count does not fit the bytes.
  bool ParseRanges(TXLSCursor& c);
  void StoreRanges(TXLSBlob& data) const;

 private:
  void Rebuild(const std::function<bool(const TCondRange&, std::vector<TCondRange>&)>& cut, int32_t row1,
               int32_t col1, int32_t row2, int32_t col2);
};

// A formula of a rule or validation: compiled when it translated; its bytes
// as read in any case, written back when it does not translate or encode.
struct TCondFormula {
  std::unique_ptr<TXLSCompiledFormula> FCompiled;
  std::vector<uint8_t> FBytes;

  TCondFormula();
  TCondFormula(TCondFormula&&) noexcept;
  TCondFormula& operator=(TCondFormula&&) noexcept;
  ~TCondFormula();
  bool IsEmpty() const noexcept { return FBytes.empty() && !FCompiled; }
  // Token bytes (with their constants) of one formula.
  void Parse(TXLSCalculator& calc, std::span<const uint8_t> bytes);
  // The bytes to write: the compiled formula in offset mode, else as read.
  std::vector<uint8_t> StoreBytes(TXLSCalculator& calc, uint32_t sheetID, int aClass) const;
};

// Offset mode ('B') for the life of the object, absolute mode ('A') again after.
class TCondModeGuard {
 public:
  explicit TCondModeGuard(TXLSCalculator& calc);
  ~TCondModeGuard();
  TCondModeGuard(const TCondModeGuard&) = delete;
  TCondModeGuard& operator=(const TCondModeGuard&) = delete;

 private:
  TXLSCalculator& FCalc;
};

// One CF record.
class TCondFormatRule {
 public:
  uint16_t FcfType = 0;    // 1 cell value, 2 formula
  uint16_t FOperator = 0;  // comparison of a cell-value rule
  uint32_t FOpt = 0;
  TCondFormula FFormula1, FFormula2;
  std::vector<uint8_t> FFormatData;  // the format blocks as read

  // Bytes of the format blocks that FOpt announces.
  static uint32_t FormatBlockSize(uint32_t opt);
  // A whole CF body; false when its parts do not fit it.
  bool Parse(TXLSCalculator& calc, std::span<const uint8_t> body);
  std::unique_ptr<TXLSBlob> Store(TXLSCalculator& calc, uint32_t sheetID) const;
};

// One CONDFMT and its rules.
class TCondFormat : public TCondRangeSet {
 public:
  std::vector<std::unique_ptr<TCondFormatRule>> FRules;
  uint16_t Fgrbit = 0;

  // A CONDFMT body; false when its ranges do not fit it.
  bool Parse(std::span<const uint8_t> body);
  std::unique_ptr<TXLSBlob> Store() const;
};

// A sheet's items that each apply to a set of ranges (conditional formats,
// validations). Clearing or moving cells cuts every item's ranges, the last
// item first; an item left with no range is dropped.
template <class Item>
class TRangedItems {
 public:
  int32_t GetCount() const noexcept { return static_cast<int32_t>(FArr.size()); }
  const Item* GetItem(int32_t index) const noexcept {  // 0-based
    return index >= 0 && index < GetCount() ? FArr[static_cast<size_t>(index)].get() : nullptr;
  }

  // 0-based bounds, negative for an open side.
  void ClearRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
    for (auto it = FArr.rbegin(); it != FArr.rend(); ++it) (*it)->ClearRange(row1, col1, row2, col2);
    DropEmpty();
  }
  void ClearRow(int32_t row) { ClearRange(row, -1, row, -1); }
  void ClearCol(int32_t col) { ClearRange(-1, col, -1, col); }
  void MoveRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t drow, int32_t dcol) {
    for (auto it = FArr.rbegin(); it != FArr.rend(); ++it) (*it)->MoveRanges(row1, col1, row2, col2, drow, dcol);
    DropEmpty();
  }

 protected:
  std::vector<std::unique_ptr<Item>> FArr;
  Item* FPending = nullptr;  // the item that records read next add to; none once items are dropped

 private:
  void DropEmpty() {
    std::erase_if(FArr, [](const std::unique_ptr<Item>& i) { return i->IsEmpty(); });
    FPending = nullptr;
  }
};

// The sheet's conditional formats; the CF records read belong to the CONDFMT
// read before them (FPending).
class TCondFormatter : public TRangedItems<TCondFormat> {
 public:
  // A CONDFMT or CF record with its CONTINUE bodies: 1, or -1 when it was dropped.
  int Parse(uint16_t RecID, TXLSRecordGroup group, TXLSCalculator& calc);
  // CONDFMT and CF records, each handed to Put; the first result other than 1 is returned.
  int Store(TXLSCalculator& calc, uint32_t sheetID, const std::function<int(std::unique_ptr<TXLSBlob>)>& Put) const;
};

// Host handle over a sheet's conditional formats.
std::shared_ptr<IXLSCondFormats> NewCondFormatsHandle(const std::shared_ptr<TXLSWorksheet>& Sheet);

// The bodies of a group as one run of bytes.
std::vector<uint8_t> JoinGroup(TXLSRecordGroup group);

}  // namespace tessel
