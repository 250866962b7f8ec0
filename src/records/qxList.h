// Interning lists of text keys: each distinct key is stored once under a
// stable index and found again through a key -> index map.
//
// TXLSKeyList (fonts, cell formats) keeps reference counts so that only the
// entries still referenced are numbered for a save; TXLSObjList (styles)
// interns caller-made objects; TXLSStringList (number formats) interns plain
// texts under 0-based indexes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/qxHash.h"

namespace tessel {

class TXLSKeyEntry {
public:
  virtual ~TXLSKeyEntry() = default;

  std::u16string FKey;
  int32_t FRefCount = 0;   // references held; not kept for default entries
  int32_t FIndex = 0;      // 1-based save number, 0 when not saved
  int32_t FOrigIndex = 0;  // list position when it was numbered
};

class TXLSKeyList {
public:
  TXLSKeyList();
  TXLSKeyList(const TXLSKeyList&) = delete;
  TXLSKeyList& operator=(const TXLSKeyList&) = delete;
  virtual ~TXLSKeyList();

  // Frees every entry and the key map. Start index, default count, default key
  // and FReferredCount stay; the referred list is emptied (its entries are gone).
  void Clear();

  std::unique_ptr<TXLSKeyEntry> CreateKeyEntry(int32_t CopyIndex, std::u16string_view NewKey);

  TXLSKeyEntry* GetItem(int32_t Index) const noexcept;
  const std::u16string& GetKey(int32_t Index) const noexcept;  // DefaultKey when invalid
  virtual int32_t GetSaveIndex(int32_t Index) const;           // 0 when invalid

  // Moves one reference from the entry at Index to the entry of NewKey
  // (appended when missing) and returns the latter's index.
  int32_t SetKey(int32_t Index, std::u16string_view NewKey);
  // Places a new entry for NewKey at Index (the next position when filling in order).
  void SetKeyItem(int32_t Index, std::u16string_view NewKey);
  // Maps NewKey to Index without touching the list.
  void SetKeyIndex(std::u16string_view NewKey, int32_t Index);
  // Moves one reference from IndexFrom to IndexTo (default entries and
  // invalid indexes are not counted). Called for every cell that gets a format.
  void ReplaceIndex(int32_t IndexFrom, int32_t IndexTo) noexcept {
    const int64_t from = PositionOf(IndexFrom);
    if (from >= 0 && from >= FDefaultCount) Release(from);
    IncReferredCount(IndexTo);
  }
  // ReplaceIndex(IndexFrom, IndexTo) done Count times. Whether an entry
  // counts as referenced depends only on its count before and after, so the
  // counts move in one step each.
  void MoveReferences(int32_t IndexFrom, int32_t IndexTo, uint32_t Count) noexcept {
    if (Count == 0) return;
    const int64_t from = PositionOf(IndexFrom);
    if (from >= 0 && from >= FDefaultCount) Release(from, Count);
    const int64_t to = PositionOf(IndexTo);
    if (to >= 0 && to >= FDefaultCount) AddRef(to, Count);
  }
  void IncReferredCount(int32_t Index) noexcept {
    const int64_t pos = PositionOf(Index);
    if (pos >= 0 && pos >= FDefaultCount) AddRef(pos);
  }
  void ClearAllReferredCount();
  // Numbers the entries to save: defaults first, then referenced ones, in list order.
  void CreateReferredList();

  int32_t GetListSize() const noexcept { return static_cast<int32_t>(FList.size()); }
  const std::u16string& GetDefaultKey() const noexcept { return FDefaultKey; }
  void SetDefaultKey(std::u16string_view Value) { FDefaultKey.assign(Value); }
  uint16_t GetStartIndex() const noexcept { return FStartIndex; }
  void SetStartIndex(uint16_t Value) noexcept { FStartIndex = Value; }
  int32_t GetDefaultCount() const noexcept { return FDefaultCount; }
  void SetDefaultCount(int32_t Value) noexcept { FDefaultCount = Value; }
  const std::vector<TXLSKeyEntry*>& GetReferredList() const noexcept { return FReferredList; }
  const std::vector<TXLSKeyEntry*>& GetRefferedList() const noexcept { return FReferredList; }
  int32_t GetReferredCount() const noexcept { return FReferredCount; }

  // Non-default entries with a count of 1 or more; after CreateReferredList
  // the number of entries in the referred list.
  int32_t FReferredCount = 0;

protected:
  // Position of a valid index, or -1.
  int64_t PositionOf(int32_t Index) const noexcept {
    const int64_t pos = static_cast<int64_t>(Index) - FStartIndex;
    return (Index >= FStartIndex && pos < static_cast<int64_t>(FList.size())) ? pos : -1;
  }
  void AddRef(int64_t Pos) noexcept {
    if (++FList[static_cast<size_t>(Pos)]->FRefCount == 1) ++FReferredCount;
  }
  void Release(int64_t Pos) noexcept {
    if (--FList[static_cast<size_t>(Pos)]->FRefCount == 0) --FReferredCount;
  }
  void AddRef(int64_t Pos, uint32_t Count) noexcept {
    int32_t& n = FList[static_cast<size_t>(Pos)]->FRefCount;
    const bool was = n >= 1;
    n += static_cast<int32_t>(Count);
    FReferredCount += int32_t{n >= 1} - int32_t{was};
  }
  void Release(int64_t Pos, uint32_t Count) noexcept {
    int32_t& n = FList[static_cast<size_t>(Pos)]->FRefCount;
    const bool was = n >= 1;
    n -= static_cast<int32_t>(Count);
    FReferredCount += int32_t{n >= 1} - int32_t{was};
  }

  THashInteger FHash;                               // key -> index (position + FStartIndex)
  std::vector<std::unique_ptr<TXLSKeyEntry>> FList;  // entries by position, owned
  std::u16string FDefaultKey;
  uint16_t FStartIndex = 1;
  int32_t FDefaultCount = 0;
  std::vector<TXLSKeyEntry*> FReferredList;  // entries to save, in save order (not owned)
};

class TXLSObjEntry {
public:
  virtual ~TXLSObjEntry() = default;

  std::u16string FKey;
  int32_t FIndex = 0;  // free for derived entries
};

class TXLSObjList {
public:
  TXLSObjList();
  TXLSObjList(const TXLSObjList&) = delete;
  TXLSObjList& operator=(const TXLSObjList&) = delete;
  virtual ~TXLSObjList();

  void Clear();  // frees every entry and the key map; the start index stays

  // Takes ownership. A key already present replaces that entry (freed) and
  // returns its index; otherwise the entry is appended. -1 for no entry.
  int32_t AddItem(std::unique_ptr<TXLSObjEntry> Value);
  TXLSObjEntry* GetItem(int32_t Index) const noexcept;
  TXLSObjEntry* GetItembyName(std::u16string_view Index) const noexcept;

  int32_t GetListSize() const noexcept { return static_cast<int32_t>(FList.size()); }
  uint16_t GetStartIndex() const noexcept { return FStartIndex; }
  void SetStartIndex(uint16_t Value) noexcept { FStartIndex = Value; }

protected:
  THashInteger FHash;                               // key -> index
  std::vector<std::unique_ptr<TXLSObjEntry>> FList;  // owned
  uint16_t FStartIndex = 1;
};

class TXLSStringList {
public:
  TXLSStringList();
  TXLSStringList(const TXLSStringList&) = delete;
  TXLSStringList& operator=(const TXLSStringList&) = delete;
  virtual ~TXLSStringList();

  virtual void SetItem(int32_t Index, std::u16string_view Value);
  virtual std::u16string GetItem(int32_t Index);  // empty when out of range
  virtual int32_t AddValue(std::u16string_view Value);

  int32_t GetIndex(std::u16string_view Value) const noexcept { return FHash.GetValue(Value); }
  bool KeyExist(std::u16string_view Value) const noexcept { return FHash.KeyExists(Value); }
  void SetIndex(std::u16string_view Value, int32_t Index);  // same as the base SetItem

  int32_t GetListSize() const noexcept { return static_cast<int32_t>(FList.size()); }

protected:
  void StoreItem(int32_t Index, std::u16string_view Value);

  std::vector<std::u16string> FList;
  THashInteger FHash;  // text -> 0-based index
};

}  // namespace tessel
