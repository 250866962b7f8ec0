/*
 * Builds the records that locate rows in a sheet's cell table. For each block of rows, TXLSDBCell
 * is reset by StartRowBlock, told where each row's cells begin by AddRowBookmark, closed by
 * FinalRowBlock and then written by GetData. TXLSDBCellIndex gathers the finished blocks' DBCELL
 * positions and overall row span, and turns them into the INDEX record. Positions stay relative to
 * the sheet body until the index adds the stream position.
 */
#include "workbook/qxDBCell.h"

#include <algorithm>

#include "records/qxRecordIds.h"

namespace tessel {

void TXLSDBCell::StartRowBlock(int32_t AStartRow, uint32_t AStartOffset) {
  FStartRow = FFinalRow = AStartRow;
  FStartOffset = FFinalOffset = AStartOffset;
  FBookmarkFirstRow = FBookmarkLastRow = -1;
  std::fill(std::begin(FRowOffset), std::end(FRowOffset), 0u);
  std::fill(std::begin(FRowFlag), std::end(FRowFlag), false);
  FRowCount = 0;
}

void TXLSDBCell::AddRowBookmark(int32_t ARow, uint32_t AOffset) {
  // With a start row of 32, row 63 takes slot 31, while row 64 would be slot 32 and is ignored.
  const int64_t i = int64_t(ARow) - FStartRow;
  if (i < 0 || i >= kRows) return;  // not a row of this block
  if (FBookmarkFirstRow < 0 || ARow < FBookmarkFirstRow) FBookmarkFirstRow = ARow;
  if (FBookmarkLastRow < 0 || ARow > FBookmarkLastRow) FBookmarkLastRow = ARow;
  FRowOffset[i] = AOffset;
  // A row bookmarked twice keeps its latest offset but is counted once, since GetData sizes the
  // record from FRowCount and writes one entry per flag.
  if (!FRowFlag[i]) {
    FRowFlag[i] = true;
    ++FRowCount;
  }
}

void TXLSDBCell::FinalRowBlock(int32_t AFinalRow, uint32_t AFinalOffset) {
  FFinalRow = AFinalRow;
  FFinalOffset = AFinalOffset;
}

uint32_t TXLSDBCell::GetData(int /*AFileFormat*/, uint8_t* out) const {
  const uint16_t body = static_cast<uint16_t>(4 + 2 * FRowCount);
  TXLSBlob::Put16(out, kDBCELL);
  TXLSBlob::Put16(out + 2, body);
  TXLSBlob::Put32(out + 4, FRowCount > 0 ? GetRowBlockOffset() : 0);
  uint32_t at = 8;
  // Each row's first cell record, measured from the end of the block's first
  // ROW record, then from the previous row's first cell record.
  uint32_t ref = FStartOffset + 20;
  bool overflow = false;
  for (int i = 0; i < kRows; ++i) {
    if (!FRowFlag[i]) continue;
    // With a block start of 100, ref begins at 120, so rows at 160 and 220 give 40 and 60. Once
    // one distance does not fit 16 bits, that entry and the later ones are 0.
    const int64_t d = int64_t(FRowOffset[i]) - ref;
    if (d < 0 || d > 0xFFFF) overflow = true;
    TXLSBlob::Put16(out + at, overflow ? 0 : static_cast<uint16_t>(d));
    at += 2;
    ref = FRowOffset[i];
  }
  return at;
}

void TXLSDBCellIndex::RegisterRowBlock(int32_t AFirstRow, int32_t ALastRow, uint32_t ADBCellOffset) {
  FArr.push_back(ADBCellOffset);
  // A block without bookmarked rows still lists its DBCELL but leaves the span alone.
  if (AFirstRow >= 0 && (FFirstRow < 0 || AFirstRow < FFirstRow)) FFirstRow = AFirstRow;
  if (ALastRow >= 0 && (FLastRow < 0 || ALastRow > FLastRow)) FLastRow = ALastRow;
}

uint32_t TXLSDBCellIndex::GetDataSize(int AFileFormat) const noexcept {
  if (FFirstRow < 0) return 0;
  const uint32_t n = static_cast<uint32_t>(FArr.size());
  return (AFileFormat == 1 ? 16 : 20) + 4 * n;
}

std::unique_ptr<TXLSBlob> TXLSDBCellIndex::GetData(int AFileFormat, uint32_t Offset) const {
  const uint32_t size = GetDataSize(AFileFormat);
  if (size == 0) return nullptr;
  auto b = std::make_unique<TXLSBlob>(size);
  b->AddWord(kINDEX);
  b->AddWord(static_cast<uint16_t>(size - 4));
  b->AddLong(0);
  if (AFileFormat == 1) {
    // 16-bit rows: the end row of a sheet reaching row 65535 stays at 0xFFFF
    // instead of wrapping to 0.
    b->AddWord(static_cast<uint16_t>(FFirstRow));
    b->AddWord(static_cast<uint16_t>(std::min<int32_t>(FLastRow + 1, 0xFFFF)));
  } else {
    b->AddLong(static_cast<uint32_t>(FFirstRow));
    b->AddLong(static_cast<uint32_t>(FLastRow + 1));
  }
  b->AddLong(0);
  for (uint32_t p : FArr) b->AddLong(Offset + p);
  return b;
}

}  // namespace tessel
