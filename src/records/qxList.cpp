#include "records/qxList.h"

#include <algorithm>

namespace tessel {

// ---- TXLSKeyList ----

TXLSKeyList::TXLSKeyList() = default;

TXLSKeyList::~TXLSKeyList() = default;

void TXLSKeyList::Clear() {
  FReferredList.clear();
  FList.clear();
  FHash.Clear();
}

std::unique_ptr<TXLSKeyEntry> TXLSKeyList::CreateKeyEntry(int32_t /*CopyIndex*/, std::u16string_view NewKey) {
  auto e = std::make_unique<TXLSKeyEntry>();
  e->FKey.assign(NewKey);
  return e;
}

TXLSKeyEntry* TXLSKeyList::GetItem(int32_t Index) const noexcept {
  const int64_t pos = PositionOf(Index);
  return pos >= 0 ? FList[static_cast<size_t>(pos)].get() : nullptr;
}

const std::u16string& TXLSKeyList::GetKey(int32_t Index) const noexcept {
  const TXLSKeyEntry* e = GetItem(Index);
  return e ? e->FKey : FDefaultKey;
}

int32_t TXLSKeyList::GetSaveIndex(int32_t Index) const {
  const TXLSKeyEntry* e = GetItem(Index);
  return e ? e->FIndex : 0;
}

int32_t TXLSKeyList::SetKey(int32_t Index, std::u16string_view NewKey) {
  const int64_t pos = PositionOf(Index);
  // The start index itself is not short-cut: with start index 0 its entry is
  // never found through the map (which answers 0 for a missing key).
  if (Index > FStartIndex && pos >= 0 && FList[static_cast<size_t>(pos)]->FKey == NewKey) return Index;

  int32_t v = FHash.GetValue(NewKey);
  if (v >= 1) {
    if (pos >= 0 && pos >= FDefaultCount) Release(pos);
    // A key mapped by SetKeyIndex may name no entry; such an index gets no count.
    const int64_t vpos = PositionOf(v);
    if (vpos >= 0 && vpos >= FDefaultCount) AddRef(vpos);
    return v;
  }

  const int64_t newPos = static_cast<int64_t>(FList.size());
  FList.push_back(CreateKeyEntry(Index, NewKey));
  v = static_cast<int32_t>(newPos + FStartIndex);
  FHash.SetValue(NewKey, v);
  if (newPos >= FDefaultCount) {
    FList.back()->FRefCount = 1;
    ++FReferredCount;
  }
  // pos was taken before the append, so it names an entry that existed before.
  if (pos >= 0 && pos >= FDefaultCount) Release(pos);
  return v;
}

void TXLSKeyList::SetKeyItem(int32_t Index, std::u16string_view NewKey) {
  const int64_t pos = static_cast<int64_t>(Index) - FStartIndex;
  // Only the next position is filled; any other is ignored, so no entry is
  // replaced behind the back of the referred list and no gap is left.
  if (pos != static_cast<int64_t>(FList.size())) return;
  FList.push_back(CreateKeyEntry(Index, NewKey));
  FHash.SetValue(NewKey, Index);
  if (pos >= FDefaultCount) {
    FList.back()->FRefCount = 1;
    ++FReferredCount;
  }
}

void TXLSKeyList::SetKeyIndex(std::u16string_view NewKey, int32_t Index) { FHash.SetValue(NewKey, Index); }

void TXLSKeyList::ClearAllReferredCount() {
  for (auto& e : FList) e->FRefCount = 0;
  FReferredCount = 0;
}

void TXLSKeyList::CreateReferredList() {
  FReferredList.clear();
  const int64_t want = static_cast<int64_t>(FReferredCount) + FDefaultCount;
  if (want > 0) FReferredList.reserve(static_cast<size_t>(std::min<int64_t>(want, FList.size())));
  int32_t n = 1;
  const int64_t size = static_cast<int64_t>(FList.size());
  for (int64_t j = 0; j < size; ++j) {
    TXLSKeyEntry* e = FList[static_cast<size_t>(j)].get();
    if (e->FRefCount > 0 || j < FDefaultCount) {
      FReferredList.push_back(e);
      e->FIndex = n;
      e->FOrigIndex = static_cast<int32_t>(j);
      ++n;
    } else {
      e->FIndex = 0;
    }
  }
  FReferredCount = n - 1;
}

// ---- TXLSObjList ----

TXLSObjList::TXLSObjList() = default;

TXLSObjList::~TXLSObjList() = default;

void TXLSObjList::Clear() {
  FList.clear();
  FHash.Clear();
}

int32_t TXLSObjList::AddItem(std::unique_ptr<TXLSObjEntry> Value) {
  if (!Value) return -1;
  const int32_t v = FHash.GetValue(Value->FKey);
  if (v >= 1) {
    const int64_t pos = static_cast<int64_t>(v) - FStartIndex;
    if (v >= FStartIndex && pos < static_cast<int64_t>(FList.size())) {
      FList[static_cast<size_t>(pos)] = std::move(Value);
      return v;
    }
  }
  const int64_t pos = static_cast<int64_t>(FList.size());
  FList.push_back(std::move(Value));
  const int32_t index = static_cast<int32_t>(pos + FStartIndex);
  FHash.SetValue(FList.back()->FKey, index);
  return index;
}

TXLSObjEntry* TXLSObjList::GetItem(int32_t Index) const noexcept {
  const int64_t pos = static_cast<int64_t>(Index) - FStartIndex;
  if (Index < FStartIndex || pos >= static_cast<int64_t>(FList.size())) return nullptr;
  return FList[static_cast<size_t>(pos)].get();
}

TXLSObjEntry* TXLSObjList::GetItembyName(std::u16string_view Index) const noexcept {
  const int32_t v = FHash.GetValue(Index);
  return v <= 0 ? nullptr : GetItem(v);
}

// ---- TXLSStringList ----

TXLSStringList::TXLSStringList() = default;

TXLSStringList::~TXLSStringList() = default;

int32_t TXLSStringList::AddValue(std::u16string_view Value) {
  if (const THashEntry* e = FHash.FindHashEntry(Value)) return static_cast<const THashIntEntry*>(e)->Value;
  const auto pos = static_cast<int32_t>(FList.size());
  FList.emplace_back(Value);
  FHash.SetValue(FList.back(), pos);
  return pos;
}

std::u16string TXLSStringList::GetItem(int32_t Index) {
  if (Index < 0 || Index >= GetListSize()) return std::u16string();
  return FList[static_cast<size_t>(Index)];
}

void TXLSStringList::StoreItem(int32_t Index, std::u16string_view Value) {
  if (Index < 0) return;
  if (static_cast<size_t>(Index) >= FList.size()) {
    // Value may view a text of this list, which the resize can move.
    std::u16string copy(Value);
    FList.resize(static_cast<size_t>(Index) + 1);
    FList[static_cast<size_t>(Index)] = std::move(copy);
    FHash.SetValue(FList[static_cast<size_t>(Index)], Index);
    return;
  }
  FList[static_cast<size_t>(Index)].assign(Value);
  // A text that stood here before keeps its mapping to Index.
  FHash.SetValue(Value, Index);
}

void TXLSStringList::SetItem(int32_t Index, std::u16string_view Value) { StoreItem(Index, Value); }

void TXLSStringList::SetIndex(std::u16string_view Value, int32_t Index) { StoreItem(Index, Value); }

}  // namespace tessel
