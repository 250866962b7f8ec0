// Chained hash maps keyed by UTF-16 text, and the typed maps built on them.
//
// The bucket arithmetic, the growth rule and the chain order are fixed: the
// order in which Keys() (and ForEachEntry) visit the entries reaches saved
// files, so it must follow from the hash function, the insertion/deletion
// order and the growth history alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessel {

// Minimal polymorphic root for the values held by the object maps.
class TObject {
public:
  virtual ~TObject() = default;
};

// One chain entry. Entries of a map are owned by the map.
class THashEntry {
public:
  THashEntry() = default;
  THashEntry(const THashEntry&) = delete;
  THashEntry& operator=(const THashEntry&) = delete;
  virtual ~THashEntry() = default;

  THashEntry* Next = nullptr;  // next entry of the same bucket chain
  uint32_t Hash = 0;           // full hash of Key, not reduced to a bucket
  std::u16string Key;
};

class THash {
public:
  THash();
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;
  virtual ~THash();

  // h = h * 33 + c over the code units, then h + (h >> 5), all modulo 2^32.
  static uint32_t Hash(std::u16string_view Key) noexcept {
    uint32_t h = 0;
    for (char16_t c : Key) h = h * 33u + static_cast<uint32_t>(c);
    return h + (h >> 5);
  }

  int32_t GetCount() const noexcept { return FieldCount; }

  bool KeyExists(std::u16string_view sKey) const noexcept { return FindHashEntry(sKey) != nullptr; }

  // The matching entry or none; never changes the map and never allocates.
  THashEntry* FindHashEntry(std::u16string_view Key) const noexcept {
    const uint32_t h = Hash(Key);
    for (THashEntry* e = Fields[h & static_cast<uint32_t>(FieldMaxValue)]; e; e = e->Next)
      if (e->Hash == h && e->Key == Key) return e;
    return nullptr;
  }

  // Find-or-create. The growth check runs first on every call, also when the
  // key is present. Returns none only when CreateEntry gives no entry.
  THashEntry* GetHashEntry(std::u16string_view Key);

  void DeleteKey(std::u16string_view sKey);

  // Every key in iteration order: buckets upwards, each chain from its head.
  std::vector<std::u16string> Keys() const;
  // Only the keys starting with StartKey (case-sensitive); empty gives all.
  std::vector<std::u16string> Keys(std::u16string_view StartKey) const;

  // Visits the entries in iteration order without copying keys.
  template <class F>
  void ForEachEntry(F&& f) const {
    for (THashEntry* head : Fields)
      for (THashEntry* e = head; e; e = e->Next) f(*e);
  }

  int32_t GetCapacity() const noexcept { return FieldMaxValue + 1; }
  void SetCapacity(int32_t n);     // grows to the smallest count * 2^k >= n
  void ExtendHash(int32_t shift);  // multiplies the bucket count by 2^shift
  void SetMaxCapacity(int32_t n);
  int32_t GetMaxCapacity() const noexcept { return FMaxCapacity; }

  // Frees every entry and returns to the state of a new map (8 buckets, no bound).
  void Clear();

  // A new, empty entry of the map's entry class; the base class has none.
  virtual std::unique_ptr<THashEntry> CreateEntry();

protected:
  std::vector<THashEntry*> Fields;  // bucket heads
  int32_t FieldMaxValue = 7;        // bucket count - 1, the bucket mask
  int32_t FieldCount = 0;
  int32_t FMaxCapacity = -1;        // bound of the bucket count, -1 none

private:
  void FreeEntries() noexcept;
};

// Decimal text of an unsigned number key, held on the stack.
class THashNumKey {
public:
  explicit THashNumKey(uint32_t n) noexcept {
    int i = kDigits;
    do {
      FBuf[--i] = static_cast<char16_t>(u'0' + n % 10);
      n /= 10;
    } while (n != 0);
    FStart = i;
  }
  std::u16string_view View() const noexcept {
    return std::u16string_view(FBuf + FStart, static_cast<size_t>(kDigits - FStart));
  }

private:
  static constexpr int kDigits = 10;
  char16_t FBuf[kDigits];
  int FStart;
};

// ---- typed entries ----

class THashStringEntry : public THashEntry {
public:
  std::u16string Value;
};

class THashWideStringEntry : public THashEntry {
public:
  std::u16string Value;
};

class THashPointerEntry : public THashEntry {
public:
  void* Value = nullptr;
};

class THashSingleEntry : public THashEntry {
public:
  float Value = 0.0f;
};

class THashIntegerEntry : public THashEntry {
public:
  int32_t Value = 0;
};

class THashIntEntry : public THashEntry {
public:
  int32_t Value = 0;
};

class THashBoolEntry : public THashEntry {
public:
  bool Value = false;
};

class THashObjectEntry : public THashEntry {
public:
  ~THashObjectEntry() override;
  bool FreeOnDestroy = false;
  TObject* Value = nullptr;
};

// ---- text-keyed maps ----

class THashString : public THash {
public:
  std::unique_ptr<THashEntry> CreateEntry() override;
  const std::u16string& GetValue(std::u16string_view Key) const noexcept;
  void SetValue(std::u16string_view Key, std::u16string_view Value);
};

class THashPointer : public THash {
public:
  std::unique_ptr<THashEntry> CreateEntry() override;
  void* GetValue(std::u16string_view Key) const noexcept {
    auto* e = static_cast<THashPointerEntry*>(FindHashEntry(Key));
    return e ? e->Value : nullptr;
  }
  void SetValue(std::u16string_view Key, void* Value);
};

class THashSingle : public THash {
public:
  std::unique_ptr<THashEntry> CreateEntry() override;
  float GetValue(std::u16string_view Key) const noexcept {
    auto* e = static_cast<THashSingleEntry*>(FindHashEntry(Key));
    return e ? e->Value : 0.0f;
  }
  void SetValue(std::u16string_view Key, float Value);
};

class THashInteger : public THash {
public:
  std::unique_ptr<THashEntry> CreateEntry() override;
  int32_t GetValue(std::u16string_view Key) const noexcept {
    auto* e = static_cast<THashIntEntry*>(FindHashEntry(Key));
    return e ? e->Value : 0;
  }
  void SetValue(std::u16string_view Key, int32_t Value);
};

class THashBool : public THash {
public:
  std::unique_ptr<THashEntry> CreateEntry() override;
  bool GetValue(std::u16string_view Key) const noexcept {
    auto* e = static_cast<THashBoolEntry*>(FindHashEntry(Key));
    return e ? e->Value : false;
  }
  void SetValue(std::u16string_view Key, bool Value);
};

// Owns its values while FreeOnDestroy: a replaced or deleted object is freed.
class THashObject : public THash {
public:
  THashObject() = default;
  std::unique_ptr<THashEntry> CreateEntry() override;
  TObject* GetValue(std::u16string_view Key) const noexcept {
    auto* e = static_cast<THashObjectEntry*>(FindHashEntry(Key));
    return e ? e->Value : nullptr;
  }
  void SetValue(std::u16string_view Key, TObject* Value);

  // Copied into each entry when it is created; existing entries keep theirs.
  bool GetFreeOnDestroy() const noexcept { return FFreeOnDestroy; }
  void SetFreeOnDestroy(bool Value) noexcept { FFreeOnDestroy = Value; }

protected:
  bool FFreeOnDestroy = true;
};

// ---- number-keyed maps: the key is the decimal text of the unsigned number ----

class TSingleArray : public THash {
public:
  std::unique_ptr<THashEntry> CreateEntry() override;
  float GetValue(uint32_t Key) const noexcept {
    auto* e = static_cast<THashSingleEntry*>(FindHashEntry(THashNumKey(Key).View()));
    return e ? e->Value : 0.0f;
  }
  void SetValue(uint32_t Key, float Value);
  bool KeyExists(uint32_t Key) const noexcept { return THash::KeyExists(THashNumKey(Key).View()); }
};

class TIntegerArray : public THash {
public:
  std::unique_ptr<THashEntry> CreateEntry() override;
  int32_t GetValue(uint32_t Key) const noexcept {  // -1 for a missing key
    auto* e = static_cast<THashIntegerEntry*>(FindHashEntry(THashNumKey(Key).View()));
    return e ? e->Value : -1;
  }
  void SetValue(uint32_t Key, int32_t Value);
  bool KeyExists(uint32_t Key) const noexcept { return THash::KeyExists(THashNumKey(Key).View()); }
  void Delete(uint32_t Key) { DeleteKey(THashNumKey(Key).View()); }
};

class TWideStringArray : public THash {
public:
  std::unique_ptr<THashEntry> CreateEntry() override;
  const std::u16string& GetValue(uint32_t Key) const noexcept;
  void SetValue(uint32_t Key, std::u16string_view Value);
  bool KeyExists(uint32_t Key) const noexcept { return THash::KeyExists(THashNumKey(Key).View()); }
};

class TPointerArray : public THash {
public:
  std::unique_ptr<THashEntry> CreateEntry() override;
  void* GetValue(uint32_t Key) const noexcept {
    auto* e = static_cast<THashPointerEntry*>(FindHashEntry(THashNumKey(Key).View()));
    return e ? e->Value : nullptr;
  }
  void SetValue(uint32_t Key, void* Value);
  bool KeyExists(uint32_t Key) const noexcept { return THash::KeyExists(THashNumKey(Key).View()); }
};

class TBoolArray : public THash {
public:
  std::unique_ptr<THashEntry> CreateEntry() override;
  bool GetValue(uint32_t Key) const noexcept {
    auto* e = static_cast<THashBoolEntry*>(FindHashEntry(THashNumKey(Key).View()));
    return e ? e->Value : false;
  }
  void SetValue(uint32_t Key, bool Value);
  bool KeyExists(uint32_t Key) const noexcept { return THash::KeyExists(THashNumKey(Key).View()); }
};

class TObjectArray : public THashObject {
public:
  TObjectArray() = default;
  explicit TObjectArray(bool AFreeOnDestroy) { FFreeOnDestroy = AFreeOnDestroy; }
  TObject* GetValue(uint32_t Key) const noexcept { return THashObject::GetValue(THashNumKey(Key).View()); }
  void SetValue(uint32_t Key, TObject* Value) { THashObject::SetValue(THashNumKey(Key).View(), Value); }
  bool KeyExists(uint32_t Key) const noexcept { return THash::KeyExists(THashNumKey(Key).View()); }
  void Delete(uint32_t Key) { DeleteKey(THashNumKey(Key).View()); }
};

}  // namespace tessel
