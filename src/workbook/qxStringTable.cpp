#include "workbook/qxStringTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "records/qxRecordIds.h"
#include "workbook/qxMemoryMeter.h"
#include "workbook/qxUnits.h"

namespace tessel {
namespace {

constexpr uint32_t kStringsPerExtSST = 8;

// Pool blocks grow from the first size to the last by doubling; a text longer
// than the next block gets a block of its own.
constexpr uint32_t kFirstPoolBlock = 256;
constexpr uint32_t kLastPoolBlock = 32768;

void PutChars(uint8_t* p, const char16_t* s, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, s, n * 2);
  } else {
    for (size_t i = 0; i < n; ++i) TXLSBlob::Put16(p + 2 * i, static_cast<uint16_t>(s[i]));
  }
}

// One record being filled in a buffer of limit + 4 bytes; closing it sets its
// length field and copies it to the list.
class TRecordBuffer {
 public:
  explicit TRecordBuffer(uint16_t limit) : FLimit(limit), FBuf(size_t(limit) + 4) {}
  bool IsOpen() const { return FLen != 0; }
  uint32_t Length() const { return FLen; }
  // Bytes still free within limit + 4.
  int32_t Room() const { return int32_t(FLimit) + 4 - int32_t(FLen); }
  void Open(uint16_t id) {
    TXLSBlob::Put16(FBuf.data(), id);
    TXLSBlob::Put16(FBuf.data() + 2, 0);
    FLen = 4;
  }
  void Word(uint16_t v) { TXLSBlob::Put16(FBuf.data() + FLen, v); FLen += 2; }
  void Long(uint32_t v) { TXLSBlob::Put32(FBuf.data() + FLen, v); FLen += 4; }
  void Byte(uint8_t v) { FBuf[FLen++] = v; }
  void Chars(const char16_t* s, size_t n) {
    PutChars(FBuf.data() + FLen, s, n);
    FLen += static_cast<uint32_t>(n * 2);
  }
  void Close(TXLSBlobList& to) {
    TXLSBlob::Put16(FBuf.data() + 2, static_cast<uint16_t>(FLen - 4));
    to.AppendBytes(FBuf.data(), FLen);
    FLen = 0;
  }

 private:
  uint16_t FLimit;
  std::vector<uint8_t> FBuf;
  uint32_t FLen = 0;
};

}  // namespace

TXLSStringTable::TXLSStringTable() { Clear(); }

TXLSStringTable::~TXLSStringTable() = default;

void TXLSStringTable::Clear() {
  FSArray.clear();
  FPool.clear();
  FFreeBlocks.clear();
  FCurrent = UINT32_MAX;
  FSCount = 0;
  FSInitCount = 0;
  FEArray.clear();
  FTotalCount = 0;
  FUniqueCount = 0;
  FSlots.assign(8, TSlot{0, 0});
  FSlotMask = 7;
  FieldCount = 0;
}

void TXLSStringTable::SetBiffSizeLimit(uint16_t Value) noexcept {
  // Below 16 bytes the SST header and one split character would not fit.
  FBiffSizeLimit = std::clamp<uint16_t>(Value, 16, 8224);
}

// ---- hash index ----

size_t TXLSStringTable::FindSlot(std::u16string_view Key, uint32_t Hash) const noexcept {
  size_t i = Home(Hash);
  for (;;) {
    const TSlot& s = FSlots[i];
    if (s.Index == 0) return i;
    if (s.Hash == Hash && Text(Item(s.Index)) == Key) return i;
    i = (i + 1) & FSlotMask;
  }
}

void TXLSStringTable::SetCapacity(size_t Slots) {
  std::vector<TSlot> old = std::move(FSlots);
  FSlots.assign(Slots, TSlot{0, 0});
  FSlotMask = Slots - 1;
  for (const TSlot& s : old) {
    if (s.Index == 0) continue;
    size_t i = Home(s.Hash);
    while (FSlots[i].Index != 0) i = (i + 1) & FSlotMask;
    FSlots[i] = s;
  }
}

void TXLSStringTable::InsertSlot(uint32_t Hash, int32_t Index) {
  // Kept at most half full so that probes stay short.
  if ((static_cast<size_t>(FieldCount) + 1) * 2 > FSlots.size()) SetCapacity(FSlots.size() * 2);
  size_t i = Home(Hash);
  while (FSlots[i].Index != 0) i = (i + 1) & FSlotMask;
  FSlots[i] = TSlot{Hash, Index};
  ++FieldCount;
}

void TXLSStringTable::DeleteKey(uint32_t Hash, int32_t Index) {
  size_t i = Home(Hash);
  while (FSlots[i].Index != Index) {
    if (FSlots[i].Index == 0) return;
    i = (i + 1) & FSlotMask;
  }
  // Backward shift: pull later entries of the probe run into the hole.
  size_t j = i;
  for (;;) {
    j = (j + 1) & FSlotMask;
    if (FSlots[j].Index == 0) break;
    const size_t k = Home(FSlots[j].Hash);
    const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
    if (stays) continue;
    FSlots[i] = FSlots[j];
    i = j;
  }
  FSlots[i] = TSlot{0, 0};
  --FieldCount;
}

int32_t TXLSStringTable::GetHashValue(std::u16string_view sKey) const noexcept {
  const int32_t idx = FSlots[FindSlot(sKey, Hash(sKey))].Index;
  return idx > 0 ? idx : -1;
}

// ---- text pool ----

void TXLSStringTable::StoreText(TXLSStringItem& It, std::u16string_view Value) {
  const size_t n = Value.size();
  It.Length = static_cast<uint32_t>(n);
  It.Block = 0;
  It.Offset = 0;
  if (n == 0) return;
  uint32_t b = FCurrent;
  if (b == UINT32_MAX || FPool[b].Capacity - FPool[b].Top < n) {
    const uint32_t last = b == UINT32_MAX ? 0 : FPool[b].Capacity;
    const uint32_t next = std::clamp(last * 2, kFirstPoolBlock, kLastPoolBlock);
    const bool own = n > next;  // a block of its own, the current one stays
    if (FFreeBlocks.empty()) {
      b = static_cast<uint32_t>(FPool.size());
      FPool.emplace_back();
    } else {
      b = FFreeBlocks.back();
      FFreeBlocks.pop_back();
    }
    TPoolBlock& block = FPool[b];
    block.Capacity = own ? static_cast<uint32_t>(n) : next;
    block.Chars = std::make_unique_for_overwrite<char16_t[]>(block.Capacity);
    block.Top = 0;
    block.Live = 0;
    if (!own) FCurrent = b;
  }
  TPoolBlock& block = FPool[b];
  std::memcpy(block.Chars.get() + block.Top, Value.data(), n * sizeof(char16_t));
  It.Block = b;
  It.Offset = block.Top;
  block.Top += static_cast<uint32_t>(n);
  block.Live += static_cast<uint32_t>(n);
}

void TXLSStringTable::ReleaseText(TXLSStringItem& It) noexcept {
  if (It.Length != 0) {
    TPoolBlock& block = FPool[It.Block];
    block.Live -= It.Length;
    if (block.Live == 0) {
      if (It.Block == FCurrent) {
        block.Top = 0;
      } else {
        block.Chars.reset();
        block.Capacity = block.Top = 0;
        FFreeBlocks.push_back(It.Block);
      }
    }
  }
  It.Length = 0;
  It.Block = 0;
  It.Offset = 0;
}

// ---- items ----

void TXLSStringTable::ExtendS() {
  // The block holding index FSCount + 1.
  while (FSCount + 1 >= FSInitCount) {
    FSArray.push_back(std::make_unique<TXLSStringItem[]>(kBlockSize));
    FSInitCount += kBlockSize;
  }
}

void TXLSStringTable::TruncateS() {
  // Storage is given back only beyond a margin, so that adding and removing
  // near a block boundary does not allocate and free over and over.
  if (FSInitCount - FSCount > 2 * kBlockSize && !FSArray.empty()) {
    FSArray.pop_back();
    FSInitCount -= kBlockSize;
  }
  if (FSArray.capacity() > FSArray.size() + 2 * kBlockSize) FSArray.shrink_to_fit();
}

int32_t TXLSStringTable::Add(std::u16string_view Value) {
  const uint32_t h = Hash(Value);
  ++FTotalCount;
  const size_t slot = FindSlot(Value, h);
  const int32_t found = FSlots[slot].Index;
  if (found > 0) {
    ++Item(found).Count;
    return found;
  }
  ++FUniqueCount;
  int32_t idx;
  if (!FEArray.empty()) {
    idx = FEArray.back();
    FEArray.pop_back();
    if (FEArray.capacity() > FEArray.size() + 2 * kBlockSize) FEArray.shrink_to_fit();
  } else {
    ExtendS();
    idx = ++FSCount;
  }
  TXLSStringItem& it = Item(idx);
  StoreText(it, Value);
  // The item, two hash slots (the table is kept at most half full) and the text.
  if (FMeter) FMeter->Add(sizeof(TXLSStringItem) + 2 * sizeof(TSlot) + Value.size() * sizeof(char16_t));
  it.Count = 1;
  it.Hash = h;
  it.ExtIndex = -1;
  if ((static_cast<size_t>(FieldCount) + 1) * 2 > FSlots.size()) {
    InsertSlot(h, idx);  // grows, then probes again
  } else {
    FSlots[slot] = TSlot{h, idx};  // the empty slot that ended the search
    ++FieldCount;
  }
  return idx;
}

void TXLSStringTable::Remove(int32_t Index) {
  if (!InUse(Index)) return;
  TXLSStringItem& it = Item(Index);
  --it.Count;
  --FTotalCount;
  if (it.Count > 0) return;
  --FUniqueCount;
  DeleteKey(it.Hash, Index);
  ReleaseText(it);
  it.ExtIndex = -1;
  if (Index == FSCount) {
    --FSCount;
    TruncateS();
  } else {
    FEArray.push_back(Index);
  }
}

int32_t TXLSStringTable::Replace(int32_t OldIndex, std::u16string_view Value) {
  // Value may be the old text itself, which Remove would clear.
  if (InUse(OldIndex)) {
    const std::u16string_view old = Text(Item(OldIndex));
    const std::less<const char16_t*> before;
    if (!Value.empty() && !before(Value.data(), old.data()) && before(Value.data(), old.data() + old.size())) {
      const std::u16string copy(Value);
      Remove(OldIndex);
      return Add(copy);
    }
  }
  Remove(OldIndex);
  return Add(Value);
}

void TXLSStringTable::ReplaceIndex(int32_t OldIndex, int32_t NewIndex) {
  // Moving a reference onto the same index changes nothing; doing it as
  // remove-then-add would free a text still referenced.
  if (OldIndex == NewIndex) return;
  if (OldIndex > 0) Remove(OldIndex);
  // Only a text in use can take a reference: a free index has no text to refer to.
  if (InUse(NewIndex)) {
    ++Item(NewIndex).Count;
    ++FTotalCount;
  }
}

std::u16string_view TXLSStringTable::GetValue(int32_t Index) const noexcept {
  return Index >= 1 && Index <= FSCount ? Text(Item(Index)) : std::u16string_view(u"", 0);
}

int32_t TXLSStringTable::GetRefCount(int32_t Index) const noexcept {
  return Index >= 1 && Index <= FSCount ? Item(Index).Count : 0;
}

void TXLSStringTable::InitExtIndex() {
  int32_t n = 0;
  for (int32_t i = 1; i <= FSCount; ++i) {
    TXLSStringItem& it = Item(i);
    it.ExtIndex = it.Count >= 1 ? n++ : -1;
  }
}

// ---- SST and EXTSST ----

int TXLSStringTable::AddSSTData(TXLSBlobList& DataList, uint32_t Offset) {
  if (FUniqueCount <= 0) return 1;
  const uint16_t L = FBiffSizeLimit;
  TRecordBuffer sst(L);
  TRecordBuffer ext(L);
  TXLSBlobList extList;
  bool firstSSTHeader = true;
  bool firstExtSSTHeader = true;
  uint32_t position = Offset;

  auto openSST = [&] {
    if (firstSSTHeader) {
      sst.Open(kSST);
      sst.Long(static_cast<uint32_t>(FTotalCount));
      sst.Long(static_cast<uint32_t>(FUniqueCount));
      firstSSTHeader = false;
    } else {
      sst.Open(kCONTINUE);
    }
    position += sst.Length();
  };
  // EXTSST entry of a string starting at `position`, `offset` bytes into its record.
  auto addExtSSTItem = [&](uint32_t offset) {
    if (ext.IsOpen() && ext.Room() < 8) ext.Close(extList);
    if (!ext.IsOpen()) {
      if (firstExtSSTHeader) {
        ext.Open(kEXTSST);
        ext.Word(static_cast<uint16_t>(kStringsPerExtSST));
        firstExtSSTHeader = false;
      } else {
        ext.Open(kCONTINUE);
      }
    }
    ext.Long(position);
    ext.Word(static_cast<uint16_t>(offset));
    ext.Word(0);
  };

  uint32_t n = 0;
  for (int32_t i = 1; i <= FSCount; ++i) {
    const TXLSStringItem& it = Item(i);
    if (it.Count <= 0) continue;
    const std::u16string_view text = Text(it);
    const char16_t* chars = text.data();
    const uint32_t k = static_cast<uint32_t>(text.size());
    for (;;) {
      if (!sst.IsOpen()) openSST();
      const int32_t r = sst.Room();
      if (3 + 2 * int64_t(k) <= r) {
        if (n % kStringsPerExtSST == 0) addExtSSTItem(sst.Length());
        sst.Word(static_cast<uint16_t>(k));
        sst.Byte(1);
        sst.Chars(chars, k);
        position += 3 + 2 * k;
        break;
      }
      if (r < 5) {
        // No room for the count, the option byte and one character: the
        // string starts whole in the next record.
        sst.Close(DataList);
        continue;
      }
      if (n % kStringsPerExtSST == 0) addExtSSTItem(sst.Length());
      uint32_t m = static_cast<uint32_t>(r - 3) / 2;
      sst.Word(static_cast<uint16_t>(k));
      sst.Byte(1);
      sst.Chars(chars, m);
      position += 3 + 2 * m;
      sst.Close(DataList);
      // The rest follows in CONTINUE records, each starting with the option byte.
      uint32_t done = m;
      while (done < k) {
        openSST();
        const uint32_t fit = static_cast<uint32_t>(sst.Room() - 1) / 2;
        m = std::min(k - done, fit);
        sst.Byte(1);
        sst.Chars(chars + done, m);
        position += 1 + 2 * m;
        done += m;
        if (done < k) sst.Close(DataList);
      }
      break;
    }
    ++n;
  }
  if (sst.Length() > 4) sst.Close(DataList);
  if (ext.Length() > 4) ext.Close(extList);
  DataList.AppendList(extList);
  return 1;
}

void TXLSStringTable::ParseSST(TXLSRecordGroup Group, std::vector<int32_t>& Indexes) {
  // Total and unique counts in the first body; the table holds as many strings
  // as the unique count says (0 when the body is too short for it).
  TXLSCursor head(Group[0]);
  head.Skip(4);
  const uint32_t unique = head.U32();
  TXLSGroupCursor c(Group);
  c.Skip(8);
  // Every string takes at least its 3-byte header: the count announced is
  // believed only as far as the bytes present can hold it.
  const size_t bound = c.TotalSize() / 3;
  Indexes.reserve(std::min<size_t>(unique, bound) + Indexes.size());
  std::u16string text;
  while (Indexes.size() < unique) {
    uint16_t count;
    uint8_t option;
    if (!c.Word(count) || !c.Byte(option)) break;
    uint16_t runs = 0;
    uint32_t extension = 0;
    if ((option & 0x08) && !c.Word(runs)) break;
    if ((option & 0x04) && !c.Long(extension)) break;
    text.clear();
    const bool complete = ReadGroupChars(c, count, (option & 0x01) != 0, text);
    c.Skip(size_t(runs) * 4 + extension);  // formatting runs and the phonetic extension are not kept
    Indexes.push_back(Add(CutCellText(text)));
    if (!complete || (FMeter && FMeter->Exceeded())) break;
  }
}

}  // namespace tessel
