// The row blocks of a sheet's cell table: a DBCELL record after every block of
// up to 32 rows, and the INDEX record that lists the DBCELL positions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "records/qxBLOB.h"

namespace tessel {

class TXLSDBCell {
 public:
  static constexpr int kRows = 32;
  // Largest DBCELL record: header, offset and one entry per row.
  static constexpr uint32_t kMaxRecordSize = 4 + 4 + 2 * kRows;

  TXLSDBCell() = default;
  TXLSDBCell(int32_t AStartRow, uint32_t AStartOffset) { StartRowBlock(AStartRow, AStartOffset); }

  void StartRowBlock(int32_t AStartRow, uint32_t AStartOffset);
  // Row `ARow` of the block has its cell records from body position `AOffset`.
  void AddRowBookmark(int32_t ARow, uint32_t AOffset);
  void FinalRowBlock(int32_t AFinalRow, uint32_t AFinalOffset);
  uint32_t GetRowBlockOffset() const noexcept { return FFinalOffset - FStartOffset; }
  // The DBCELL record into `out` (kMaxRecordSize bytes); its size.
  uint32_t GetData(int AFileFormat, uint8_t* out) const;

  int32_t GetStartRow() const noexcept { return FStartRow; }
  int32_t GetFinalRow() const noexcept { return FFinalRow; }
  uint32_t GetDBCellOffset() const noexcept { return FFinalOffset; }
  int32_t GetBookmarkFirstRow() const noexcept { return FBookmarkFirstRow; }
  int32_t GetBookmarkLastRow() const noexcept { return FBookmarkLastRow; }
  int32_t GetRowCount() const noexcept { return FRowCount; }

 private:
  int32_t FStartRow = 0;
  int32_t FFinalRow = 0;
  uint32_t FFinalOffset = 0;
  uint32_t FStartOffset = 0;
  int32_t FBookmarkFirstRow = -1;
  int32_t FBookmarkLastRow = -1;
  uint32_t FRowOffset[kRows] = {};
  bool FRowFlag[kRows] = {};
  int32_t FRowCount = 0;
};

class TXLSDBCellIndex {
 public:
  TXLSDBCellIndex() { FArr.reserve(64); }

  // A finished block: its bookmarked rows (-1 for none) and its DBCELL's body position.
  void RegisterRowBlock(int32_t AFirstRow, int32_t ALastRow, uint32_t ADBCellOffset);
  // Full size of the INDEX record, 0 when no block had a bookmarked row.
  uint32_t GetDataSize(int AFileFormat) const noexcept;
  // The INDEX record, none when its size is 0. `Offset` is the stream position
  // of the sheet's body list, added to every DBCELL position.
  std::unique_ptr<TXLSBlob> GetData(int AFileFormat, uint32_t Offset) const;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(FArr.size()); }
  uint32_t GetPosition(int32_t Index) const noexcept {
    return Index >= 0 && Index < GetCount() ? FArr[static_cast<size_t>(Index)] : 0;
  }
  int32_t GetFirstRow() const noexcept { return FFirstRow; }
  int32_t GetLastRow() const noexcept { return FLastRow; }

 private:
  std::vector<uint32_t> FArr;  // body position of each DBCELL, in order
  int32_t FFirstRow = -1;
  int32_t FLastRow = -1;
};

}  // namespace tessel
