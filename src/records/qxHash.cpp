/*
 * Implements a chained hash map from UTF-16 text to typed values; the number-keyed maps turn their
 * number into such a text key first. GetHashEntry finds an entry or asks CreateEntry for one of
 * the map's own type, and SetValue casts the result to that type, so the two must agree in each
 * map. The bucket count has to stay a power of two, because FieldMaxValue, the count less one,
 * masks the hash. The map owns its entries and frees them in DeleteKey, Clear and the destructor.
 */
#include "records/qxHash.h"

#include <cmath>

namespace tessel {

namespace {

// Must be a power of two, since a mask picks the bucket: 8 buckets use mask 7.
constexpr int32_t kInitialBuckets = 8;
// Largest bucket count the map grows to; a growth beyond it is skipped like
// one beyond the map's own bound (it would overflow the 32-bit mask).
constexpr uint64_t kMaxBuckets = uint64_t{1} << 30;

// The text getters return a reference, so a missing key needs a string that outlives the call.
const std::u16string kEmptyText;

}  // namespace

// ---- THash ----

THash::THash() : Fields(kInitialBuckets, nullptr) {}

THash::~THash() { FreeEntries(); }

// Keeps the bucket vector at its size with null heads, so the table can be filled again
// afterwards.
void THash::FreeEntries() noexcept {
  // Bucket by bucket from 0, each chain from its head.
  for (THashEntry*& head : Fields) {
    THashEntry* e = head;
    head = nullptr;
    while (e) {
      THashEntry* next = e->Next;
      delete e;
      e = next;
    }
  }
  FieldCount = 0;
}

// Besides the entries, this drops the grown table and the limit from SetMaxCapacity, which must be
// set again if still wanted.
void THash::Clear() {
  FreeEntries();
  Fields.assign(kInitialBuckets, nullptr);
  Fields.shrink_to_fit();
  FieldMaxValue = kInitialBuckets - 1;
  FMaxCapacity = -1;
}

// The base map makes no entries, so GetHashEntry returns null for a new key and stores nothing.
std::unique_ptr<THashEntry> THash::CreateEntry() { return nullptr; }

THashEntry* THash::GetHashEntry(std::u16string_view Key) {
  // Growth comes before the bucket is picked, as it can move the vector's storage and change the
  // mask. A call that finds 8 entries in 8 buckets doubles them to 16, even if its key is already
  // present. If growth is refused, the chains just get longer.
  if (FieldCount > FieldMaxValue) ExtendHash(1);

  const uint32_t h = Hash(Key);
  THashEntry*& head = Fields[h & static_cast<uint32_t>(FieldMaxValue)];
  for (THashEntry* e = head; e; e = e->Next)
    if (e->Hash == h && e->Key == Key) return e;

  std::unique_ptr<THashEntry> created = CreateEntry();
  if (!created) return nullptr;
  created->Hash = h;
  // The unique_ptr still owns the entry here, so if this copy throws, nothing leaks and no
  // half-filled entry is linked.
  created->Key.assign(Key);
  // New entries go to the head of their chain.
  created->Next = head;
  head = created.release();
  ++FieldCount;
  return head;
}

void THash::DeleteKey(std::u16string_view sKey) {
  const uint32_t h = Hash(sKey);
  // link holds the address of the pointer that leads to the current entry, a bucket head or a Next
  // field, so removing the first entry needs no special case. A missing key changes nothing, and
  // the table does not shrink.
  THashEntry** link = &Fields[h & static_cast<uint32_t>(FieldMaxValue)];
  while (THashEntry* e = *link) {
    if (e->Hash == h && e->Key == sKey) {
      *link = e->Next;
      --FieldCount;
      delete e;
      return;
    }
    link = &e->Next;
  }
}

std::vector<std::u16string> THash::Keys() const {
  std::vector<std::u16string> res;
  res.reserve(static_cast<size_t>(FieldCount));
  ForEachEntry([&res](const THashEntry& e) { res.push_back(e.Key); });
  return res;
}

std::vector<std::u16string> THash::Keys(std::u16string_view StartKey) const {
  std::vector<std::u16string> res;
  ForEachEntry([&res, StartKey](const THashEntry& e) {
    // Compares exact code units; an empty StartKey matches every key visited.
    if (std::u16string_view(e.Key).starts_with(StartKey)) res.push_back(e.Key);
  });
  return res;
}

void THash::ExtendHash(int32_t shift) {
  if (shift <= 0 || shift >= 32) return;
  const uint64_t oldCount = static_cast<uint64_t>(FieldMaxValue) + 1;
  const uint64_t newCount = oldCount << shift;
  if (FMaxCapacity != -1 && static_cast<uint64_t>(static_cast<int64_t>(FMaxCapacity)) < newCount) return;
  if (newCount > kMaxBuckets) return;

  // The resize comes first: if it throws, the mask and the chains are still as they were.
  Fields.resize(static_cast<size_t>(newCount), nullptr);
  FieldMaxValue = static_cast<int32_t>(newCount - 1);
  const uint32_t mask = static_cast<uint32_t>(FieldMaxValue);

  // Entries that stay keep their order; moved ones are pushed at the head of
  // their new bucket (all at or above oldCount, so never walked again here).
  for (uint64_t i = 0; i < oldCount; ++i) {
    THashEntry** link = &Fields[i];
    while (THashEntry* e = *link) {
      // The wider mask only adds higher bits, so an entry stays in bucket i or moves to oldCount
      // or above. Going from 8 to 16 buckets, hash 27 moves from 3 to 27 & 15 = 11, while hash 19
      // stays in 3.
      const uint32_t b = e->Hash & mask;
      if (b == i) {
        link = &e->Next;
      } else {
        *link = e->Next;
        e->Next = Fields[b];
        Fields[b] = e;
      }
    }
  }
}

void THash::SetCapacity(int32_t n) {
  const int32_t c = GetCapacity();
  if (c >= n) return;
  const long double ln2 = std::log(2.0L);
  // Finds how many doublings reach n. From 8 to 100, log2(99 / 8) is about 3.63, so shift is 4 and
  // gives 128. From 8 to 17, log2(16 / 8) is exactly 1, and the small addend keeps rounding from
  // dropping it below, so shift is 2 and gives 32.
  const long double s = std::log(static_cast<long double>(n) - 1) / ln2 -
                        std::log(static_cast<long double>(c)) / ln2 + 1e-5L;
  const int32_t shift = static_cast<int32_t>(std::trunc(s)) + 1;
  if (shift > 0) ExtendHash(shift);
}

// A negative n removes the limit, and one below the present capacity is raised to it, so no
// buckets are dropped. The limit need not be a power of two: with 64 buckets and a limit of 100,
// doubling to 128 is refused.
void THash::SetMaxCapacity(int32_t n) {
  if (n < 0)
    FMaxCapacity = -1;
  else if (n < GetCapacity())
    FMaxCapacity = GetCapacity();
  else
    FMaxCapacity = n;
}

// ---- entries ----

THashObjectEntry::~THashObjectEntry() {
  if (FreeOnDestroy) delete Value;
}

// ---- text-keyed maps ----

std::unique_ptr<THashEntry> THashString::CreateEntry() { return std::make_unique<THashStringEntry>(); }

// A lookup adds no entry. The reference for a found key points into its entry and must not be used
// after that entry is deleted.
const std::u16string& THashString::GetValue(std::u16string_view Key) const noexcept {
  auto* e = static_cast<THashStringEntry*>(FindHashEntry(Key));
  return e ? e->Value : kEmptyText;
}

void THashString::SetValue(std::u16string_view Key, std::u16string_view Value) {
  if (auto* e = static_cast<THashStringEntry*>(GetHashEntry(Key))) e->Value.assign(Value);
}

std::unique_ptr<THashEntry> THashPointer::CreateEntry() { return std::make_unique<THashPointerEntry>(); }

// Replacing a value only overwrites the pointer; the old target is not freed, unlike in
// THashObject.
void THashPointer::SetValue(std::u16string_view Key, void* Value) {
  if (auto* e = static_cast<THashPointerEntry*>(GetHashEntry(Key))) e->Value = Value;
}

std::unique_ptr<THashEntry> THashSingle::CreateEntry() { return std::make_unique<THashSingleEntry>(); }

void THashSingle::SetValue(std::u16string_view Key, float Value) {
  if (auto* e = static_cast<THashSingleEntry*>(GetHashEntry(Key))) e->Value = Value;
}

std::unique_ptr<THashEntry> THashInteger::CreateEntry() { return std::make_unique<THashIntEntry>(); }

void THashInteger::SetValue(std::u16string_view Key, int32_t Value) {
  if (auto* e = static_cast<THashIntEntry*>(GetHashEntry(Key))) e->Value = Value;
}

std::unique_ptr<THashEntry> THashBool::CreateEntry() { return std::make_unique<THashBoolEntry>(); }

void THashBool::SetValue(std::u16string_view Key, bool Value) {
  if (auto* e = static_cast<THashBoolEntry*>(GetHashEntry(Key))) e->Value = Value;
}

std::unique_ptr<THashEntry> THashObject::CreateEntry() {
  auto e = std::make_unique<THashObjectEntry>();
  // The entry gets its own copy of the flag, and both SetValue and the entry's destructor go by
  // that copy.
  e->FreeOnDestroy = FFreeOnDestroy;
  return e;
}

// Passing null frees an owned object but keeps the key. If no entry can be made, Value is not
// stored and stays with the caller.
void THashObject::SetValue(std::u16string_view Key, TObject* Value) {
  auto* e = static_cast<THashObjectEntry*>(GetHashEntry(Key));
  if (!e) return;
  // Storing the object the entry already holds must not free it.
  if (e->Value && e->Value != Value && e->FreeOnDestroy) delete e->Value;
  e->Value = Value;
}

// ---- number-keyed maps ----

std::unique_ptr<THashEntry> TSingleArray::CreateEntry() { return std::make_unique<THashSingleEntry>(); }

void TSingleArray::SetValue(uint32_t Key, float Value) {
  // The temporary THashNumKey lives to the end of this initialiser, long enough for GetHashEntry
  // to copy the viewed text into a new entry.
  if (auto* e = static_cast<THashSingleEntry*>(GetHashEntry(THashNumKey(Key).View()))) e->Value = Value;
}

std::unique_ptr<THashEntry> TIntegerArray::CreateEntry() { return std::make_unique<THashIntegerEntry>(); }

void TIntegerArray::SetValue(uint32_t Key, int32_t Value) {
  // The entry type is THashIntegerEntry here but THashIntEntry in THashInteger; each cast must
  // match its own CreateEntry.
  if (auto* e = static_cast<THashIntegerEntry*>(GetHashEntry(THashNumKey(Key).View()))) e->Value = Value;
}

std::unique_ptr<THashEntry> TWideStringArray::CreateEntry() {
  return std::make_unique<THashWideStringEntry>();
}

const std::u16string& TWideStringArray::GetValue(uint32_t Key) const noexcept {
  auto* e = static_cast<THashWideStringEntry*>(FindHashEntry(THashNumKey(Key).View()));
  return e ? e->Value : kEmptyText;
}

void TWideStringArray::SetValue(uint32_t Key, std::u16string_view Value) {
  if (auto* e = static_cast<THashWideStringEntry*>(GetHashEntry(THashNumKey(Key).View())))
    e->Value.assign(Value);
}

std::unique_ptr<THashEntry> TPointerArray::CreateEntry() { return std::make_unique<THashPointerEntry>(); }

void TPointerArray::SetValue(uint32_t Key, void* Value) {
  if (auto* e = static_cast<THashPointerEntry*>(GetHashEntry(THashNumKey(Key).View()))) e->Value = Value;
}

std::unique_ptr<THashEntry> TBoolArray::CreateEntry() { return std::make_unique<THashBoolEntry>(); }

// Storing false still creates an entry, so the key counts towards FieldCount and growth.
void TBoolArray::SetValue(uint32_t Key, bool Value) {
  if (auto* e = static_cast<THashBoolEntry*>(GetHashEntry(THashNumKey(Key).View()))) e->Value = Value;
}

}  // namespace tessel
