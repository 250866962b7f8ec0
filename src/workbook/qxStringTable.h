// The workbook's shared string table: every text cell refers to its text by a
// 1-based index; each distinct text is stored once with a reference count.
// On a BIFF8 save the texts still referenced are numbered (InitExtIndex) and
// written as the SST record with its CONTINUE records and the EXTSST record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/qxBLOB.h"
#include "records/qxCursor.h"

namespace tessel {

class TXLSMemoryMeter;

// One text of the table; its code units live in a block of the table's pool.
struct TXLSStringItem {
  uint32_t Block = 0;     // pool block of the text (unused when Length is 0)
  uint32_t Offset = 0;    // first code unit within the block
  uint32_t Length = 0;    // code units
  int32_t ExtIndex = -1;  // 0-based save number, -1 when not saved
  int32_t Count = 0;      // references
  uint32_t Hash = 0;      // hash of the text while the index is in use
};

class TXLSStringTable {
 public:
  // Items are held in blocks of this many; index i lives in block i / kBlockSize
  // (place 0 of block 0 is never used).
  static constexpr int32_t kBlockShift = 12;
  static constexpr int32_t kBlockSize = 1 << kBlockShift;

  TXLSStringTable();
  TXLSStringTable(const TXLSStringTable&) = delete;
  TXLSStringTable& operator=(const TXLSStringTable&) = delete;
  ~TXLSStringTable();

  // Back to the state of a new table.
  void Clear();

  // One more reference to `Value` (the empty text included); its index.
  int32_t Add(std::u16string_view Value);
  // One reference less; indexes outside 1 to SCount and free ones are ignored.
  void Remove(int32_t Index);
  int32_t Replace(int32_t OldIndex, std::u16string_view Value);
  // Moves one reference from OldIndex (when > 0) to NewIndex (when in use).
  void ReplaceIndex(int32_t OldIndex, int32_t NewIndex);

  // The text, empty outside 1 to SCount. Valid until the index is freed: the
  // pool never moves a text that is in use.
  std::u16string_view GetValue(int32_t Index) const noexcept;
  // Save number from the last InitExtIndex, -1 outside 1 to SCount.
  int32_t GetExtIndex(int32_t Index) const noexcept {
    return Index >= 1 && Index <= FSCount ? Item(Index).ExtIndex : -1;
  }
  // References held on one index (0 for a free or invalid one).
  int32_t GetRefCount(int32_t Index) const noexcept;
  bool KeyExists(std::u16string_view sKey) const noexcept { return GetHashValue(sKey) > 0; }
  // The text's index, -1 when missing.
  int32_t GetHashValue(std::u16string_view sKey) const noexcept;

  // Numbers the indexes in use 0, 1, 2 … in index order.
  void InitExtIndex();
  // Appends SST, its CONTINUE records and EXTSST to DataList; `Offset` is the
  // stream position of the SST record. Nothing when no text is in use. 1.
  int AddSSTData(TXLSBlobList& DataList, uint32_t Offset);
  // SST of a file (the record and its CONTINUE records): each string joins
  // the table with one reference, its index appended to `Indexes` until it
  // holds as many as the unique count says; a string cut short by the end of
  // the group is the last one read.
  void ParseSST(TXLSRecordGroup Group, std::vector<int32_t>& Indexes);

  int32_t GetSCount() const noexcept { return FSCount; }
  int32_t GetTotalCount() const noexcept { return FTotalCount; }
  int32_t GetUniqueCount() const noexcept { return FUniqueCount; }
  uint16_t GetBiffSizeLimit() const noexcept { return FBiffSizeLimit; }
  // Kept within 16 and 8224 (the BIFF8 record body limit).
  void SetBiffSizeLimit(uint16_t Value) noexcept;

  // The meter each new text adds its bytes to (an approximation), none to
  // stop; ParseSST stops once the meter is past its limit.
  void SetMemoryMeter(TXLSMemoryMeter* Value) noexcept { FMeter = Value; }

  // h := h * 33 + c over the code units, then h + (h shr 5), modulo 2^32.
  static uint32_t Hash(std::u16string_view Key) noexcept {
    uint32_t h = 0;
    for (char16_t c : Key) h = h * 33u + static_cast<uint32_t>(c);
    return h + (h >> 5);
  }

 private:
  // Open-addressing slot: the text's full hash and index (0: empty).
  struct TSlot {
    uint32_t Hash;
    int32_t Index;
  };

  // A block of the text pool. Texts are appended and never moved; a block
  // whose texts are all freed is given back (or, being the one appended to,
  // starts again from its beginning).
  struct TPoolBlock {
    std::unique_ptr<char16_t[]> Chars;
    uint32_t Capacity = 0;
    uint32_t Top = 0;   // code units used
    uint32_t Live = 0;  // code units of texts in use
  };

  TXLSStringItem& Item(int32_t Index) noexcept {
    return FSArray[static_cast<size_t>(Index) >> kBlockShift][static_cast<size_t>(Index) & (kBlockSize - 1)];
  }
  const TXLSStringItem& Item(int32_t Index) const noexcept {
    return FSArray[static_cast<size_t>(Index) >> kBlockShift][static_cast<size_t>(Index) & (kBlockSize - 1)];
  }
  std::u16string_view Text(const TXLSStringItem& It) const noexcept {
    // The empty text is a view of a literal: its data is never null.
    return It.Length == 0 ? std::u16string_view(u"", 0) : std::u16string_view(FPool[It.Block].Chars.get() + It.Offset, It.Length);
  }
  // Copies a text into the pool and records its place in It.
  void StoreText(TXLSStringItem& It, std::u16string_view Value);
  void ReleaseText(TXLSStringItem& It) noexcept;
  bool InUse(int32_t Index) const noexcept { return Index >= 1 && Index <= FSCount && Item(Index).Count > 0; }

  // Home slot of a hash: its low bits, as the bucket of a chained map. Texts
  // made one after another land near each other, which keeps probes in cache.
  size_t Home(uint32_t Hash) const noexcept { return Hash & FSlotMask; }
  size_t FindSlot(std::u16string_view Key, uint32_t Hash) const noexcept;  // slot of the key or the empty one ending its probe
  void InsertSlot(uint32_t Hash, int32_t Index);
  void DeleteKey(uint32_t Hash, int32_t Index);
  void SetCapacity(size_t Slots);
  void ExtendS();
  void TruncateS();

  std::vector<std::unique_ptr<TXLSStringItem[]>> FSArray;  // allocated item blocks
  int32_t FSCount = 0;      // highest index in use
  int32_t FSInitCount = 0;  // item places in allocated blocks
  std::vector<int32_t> FEArray;  // free indexes below SCount, last freed last
  int32_t FTotalCount = 0;
  int32_t FUniqueCount = 0;
  std::vector<TPoolBlock> FPool;
  std::vector<uint32_t> FFreeBlocks;  // pool blocks given back, for reuse of their places
  uint32_t FCurrent = UINT32_MAX;     // pool block texts are appended to, none at first
  std::vector<TSlot> FSlots;
  size_t FSlotMask = 0;
  int32_t FieldCount = 0;
  uint16_t FBiffSizeLimit = 8224;
  TXLSMemoryMeter* FMeter = nullptr;
};

}  // namespace tessel
