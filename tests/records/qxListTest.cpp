#include "records/qxList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessel {
namespace {

int32_t RefCount(const TXLSKeyList& l, int32_t index) {
  const TXLSKeyEntry* e = l.GetItem(index);
  return e ? e->FRefCount : INT32_MIN;
}

// ---- TXLSKeyList: reference moves ----

TEST(TXLSKeyList, FirstKeysAndMovesWithStartIndexOne) {
  TXLSKeyList l;
  EXPECT_EQ(l.GetStartIndex(), 1);
  EXPECT_EQ(l.GetListSize(), 0);

  // Index 0 names no entry: nothing to release.
  EXPECT_EQ(l.SetKey(0, u"A"), 1);
  EXPECT_EQ(RefCount(l, 1), 1);
  EXPECT_EQ(l.FReferredCount, 1);

  // A cell on index 1 changes to a new key: one reference moves.
  EXPECT_EQ(l.SetKey(1, u"B"), 2);
  EXPECT_EQ(RefCount(l, 1), 0);
  EXPECT_EQ(RefCount(l, 2), 1);
  EXPECT_EQ(l.FReferredCount, 1);

  // Index above the start index already holding the key: no change at all.
  EXPECT_EQ(l.SetKey(2, u"B"), 2);
  EXPECT_EQ(RefCount(l, 2), 1);
  EXPECT_EQ(l.FReferredCount, 1);

  // Moving onto an existing key.
  EXPECT_EQ(l.SetKey(0, u"A"), 1);  // another cell takes A
  EXPECT_EQ(l.FReferredCount, 2);
  EXPECT_EQ(l.SetKey(2, u"A"), 1);
  EXPECT_EQ(RefCount(l, 1), 2);
  EXPECT_EQ(RefCount(l, 2), 0);
  EXPECT_EQ(l.FReferredCount, 1);
  EXPECT_EQ(l.GetListSize(), 2);

  EXPECT_EQ(l.GetKey(1), u"A");
  EXPECT_EQ(l.GetKey(2), u"B");
}

TEST(TXLSKeyList, StartIndexEntryWithSameKeyGoesThroughTheMap) {
  TXLSKeyList l;
  ASSERT_EQ(l.SetKey(0, u"A"), 1);
  // Index 1 is the start index, so it is not short-cut: the reference is
  // released and taken again; count and FReferredCount end where they were.
  EXPECT_EQ(l.SetKey(1, u"A"), 1);
  EXPECT_EQ(RefCount(l, 1), 1);
  EXPECT_EQ(l.FReferredCount, 1);
}

TEST(TXLSKeyList, StartIndexZeroNeverFindsEntryZero) {
  TXLSKeyList l;
  l.SetStartIndex(0);
  l.SetKeyItem(0, u"X");
  ASSERT_EQ(l.GetListSize(), 1);
  EXPECT_EQ(RefCount(l, 0), 1);

  // The map answers 0 for "X", which reads as missing: a second entry.
  const int32_t v = l.SetKey(0, u"X");
  EXPECT_EQ(v, 1);
  EXPECT_EQ(l.GetListSize(), 2);
  EXPECT_EQ(l.GetKey(1), u"X");
  EXPECT_EQ(RefCount(l, 0), 0);  // the reference moved off entry 0
  EXPECT_EQ(RefCount(l, 1), 1);

  // From now on the map points at the new entry.
  EXPECT_EQ(l.SetKey(5, u"X"), 1);
  EXPECT_EQ(l.GetListSize(), 2);
  EXPECT_EQ(RefCount(l, 1), 2);
}

TEST(TXLSKeyList, DefaultPositionsKeepTheirCounts) {
  TXLSKeyList l;
  l.SetStartIndex(0);
  l.SetDefaultCount(2);
  l.SetKeyItem(0, u"D0");
  l.SetKeyItem(1, u"D1");
  EXPECT_EQ(RefCount(l, 0), 0);
  EXPECT_EQ(RefCount(l, 1), 0);
  EXPECT_EQ(l.FReferredCount, 0);

  // Out of a default into a new key: only the new entry is counted.
  EXPECT_EQ(l.SetKey(0, u"N"), 2);
  EXPECT_EQ(RefCount(l, 0), 0);
  EXPECT_EQ(RefCount(l, 2), 1);
  EXPECT_EQ(l.FReferredCount, 1);

  // Back into a default: only the release counts.
  EXPECT_EQ(l.SetKey(2, u"D1"), 1);
  EXPECT_EQ(RefCount(l, 1), 0);
  EXPECT_EQ(RefCount(l, 2), 0);
  EXPECT_EQ(l.FReferredCount, 0);

  l.ReplaceIndex(1, 2);
  EXPECT_EQ(RefCount(l, 1), 0);
  EXPECT_EQ(RefCount(l, 2), 1);
  EXPECT_EQ(l.FReferredCount, 1);
  l.ReplaceIndex(2, 0);
  EXPECT_EQ(RefCount(l, 0), 0);
  EXPECT_EQ(RefCount(l, 2), 0);
  EXPECT_EQ(l.FReferredCount, 0);
  l.IncReferredCount(1);
  EXPECT_EQ(RefCount(l, 1), 0);
  EXPECT_EQ(l.FReferredCount, 0);
}

TEST(TXLSKeyList, OnlyZeroOneTransitionsChangeReferredCount) {
  TXLSKeyList l;
  ASSERT_EQ(l.SetKey(0, u"A"), 1);
  l.ReplaceIndex(1, 0);  // 1 -> 0
  EXPECT_EQ(l.FReferredCount, 0);
  l.ReplaceIndex(1, 0);  // 0 -> -1
  EXPECT_EQ(RefCount(l, 1), -1);
  EXPECT_EQ(l.FReferredCount, 0);
  l.IncReferredCount(1);  // -1 -> 0
  EXPECT_EQ(l.FReferredCount, 0);
  l.IncReferredCount(1);  // 0 -> 1
  l.IncReferredCount(1);  // 1 -> 2
  EXPECT_EQ(RefCount(l, 1), 2);
  EXPECT_EQ(l.FReferredCount, 1);
}

TEST(TXLSKeyList, InvalidIndexesAreIgnoredOrDefault) {
  TXLSKeyList l;
  l.SetDefaultKey(u"default");
  ASSERT_EQ(l.SetKey(0, u"A"), 1);
  for (int32_t bad : {-1, 0, 2, 100, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(l.GetItem(bad), nullptr) << bad;
    EXPECT_EQ(l.GetKey(bad), u"default") << bad;
    EXPECT_EQ(l.GetSaveIndex(bad), 0) << bad;
    l.ReplaceIndex(bad, bad);
    l.IncReferredCount(bad);
  }
  EXPECT_EQ(RefCount(l, 1), 1);
  EXPECT_EQ(l.FReferredCount, 1);
  EXPECT_EQ(l.GetListSize(), 1);
}

TEST(TXLSKeyList, SetKeyIndexRedirectsLookups) {
  TXLSKeyList l;
  ASSERT_EQ(l.SetKey(0, u"A"), 1);
  ASSERT_EQ(l.SetKey(0, u"B"), 2);
  l.SetKeyIndex(u"alias", 2);
  EXPECT_EQ(l.SetKey(1, u"alias"), 2);
  EXPECT_EQ(l.GetListSize(), 2);
  EXPECT_EQ(RefCount(l, 1), 0);
  EXPECT_EQ(RefCount(l, 2), 2);

  // A key mapped to an index that names no entry: returned, nothing counted.
  l.SetKeyIndex(u"nowhere", 50);
  EXPECT_EQ(l.SetKey(2, u"nowhere"), 50);
  EXPECT_EQ(RefCount(l, 2), 1);
  EXPECT_EQ(l.GetListSize(), 2);
}

TEST(TXLSKeyList, SetKeyItemFillsOnlyTheNextPosition) {
  TXLSKeyList l;
  l.SetKeyItem(1, u"A");
  l.SetKeyItem(2, u"B");
  l.SetKeyItem(5, u"gap");      // not the next position: ignored
  l.SetKeyItem(1, u"replace");  // taken position: ignored
  l.SetKeyItem(0, u"below");    // below the start index: ignored
  EXPECT_EQ(l.GetListSize(), 2);
  EXPECT_EQ(l.GetKey(1), u"A");
  EXPECT_EQ(l.GetKey(2), u"B");
  EXPECT_EQ(l.FReferredCount, 2);
  EXPECT_EQ(l.SetKey(0, u"B"), 2);
  EXPECT_EQ(l.SetKey(0, u"gap"), 3);
}

// ---- TXLSKeyList: save numbering ----

// Two defaults, then A (count 0) and B (count 2).
class TXLSKeyListNumbering : public ::testing::Test {
protected:
  void SetUp() override {
    l.SetStartIndex(0);
    l.SetDefaultCount(2);
    l.SetKeyItem(0, u"D0");
    l.SetKeyItem(1, u"D1");
    l.SetKeyItem(2, u"A");
    l.SetKeyItem(3, u"B");
    l.ReplaceIndex(2, 3);
    ASSERT_EQ(RefCount(l, 2), 0);
    ASSERT_EQ(RefCount(l, 3), 2);
    ASSERT_EQ(l.FReferredCount, 1);
  }
  TXLSKeyList l;
};

TEST_F(TXLSKeyListNumbering, DefaultsFirstThenReferencedInListOrder) {
  l.CreateReferredList();
  const std::vector<TXLSKeyEntry*> expected{l.GetItem(0), l.GetItem(1), l.GetItem(3)};
  EXPECT_EQ(l.GetReferredList(), expected);
  EXPECT_EQ(&l.GetRefferedList(), &l.GetReferredList());
  EXPECT_EQ(l.FReferredCount, 3);
  EXPECT_EQ(l.GetReferredCount(), 3);
  const int32_t saveIndex[] = {1, 2, 0, 3};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(l.GetSaveIndex(i), saveIndex[i]) << i;
  EXPECT_EQ(l.GetItem(3)->FOrigIndex, 3);
  EXPECT_EQ(l.GetItem(1)->FOrigIndex, 1);
}

TEST_F(TXLSKeyListNumbering, RecountAndRenumber) {
  l.CreateReferredList();
  // Recount as the font list does before each save: only A is used now.
  l.ClearAllReferredCount();
  EXPECT_EQ(l.FReferredCount, 0);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(RefCount(l, i), 0);
  l.IncReferredCount(2);
  l.IncReferredCount(2);
  EXPECT_EQ(l.FReferredCount, 1);
  l.CreateReferredList();
  const std::vector<TXLSKeyEntry*> expected{l.GetItem(0), l.GetItem(1), l.GetItem(2)};
  EXPECT_EQ(l.GetReferredList(), expected);
  const int32_t saveIndex[] = {1, 2, 3, 0};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(l.GetSaveIndex(i), saveIndex[i]) << i;
  EXPECT_EQ(l.FReferredCount, 3);
}

TEST(TXLSKeyList, NumberingWithNothingToSave) {
  TXLSKeyList l;
  ASSERT_EQ(l.SetKey(0, u"A"), 1);
  l.CreateReferredList();
  ASSERT_EQ(l.GetReferredList().size(), 1u);
  l.ReplaceIndex(1, 0);
  l.CreateReferredList();
  EXPECT_TRUE(l.GetReferredList().empty());
  EXPECT_EQ(l.FReferredCount, 0);
  EXPECT_EQ(l.GetSaveIndex(1), 0);
}

TEST(TXLSKeyList, ClearKeepsSettings) {
  TXLSKeyList l;
  l.SetStartIndex(0);
  l.SetDefaultCount(1);
  l.SetDefaultKey(u"dk");
  l.SetKeyItem(0, u"D");
  ASSERT_EQ(l.SetKey(0, u"A"), 1);
  l.CreateReferredList();
  ASSERT_EQ(l.FReferredCount, 2);

  l.Clear();
  EXPECT_EQ(l.GetListSize(), 0);
  EXPECT_TRUE(l.GetReferredList().empty());
  EXPECT_EQ(l.GetStartIndex(), 0);
  EXPECT_EQ(l.GetDefaultCount(), 1);
  EXPECT_EQ(l.GetDefaultKey(), u"dk");
  EXPECT_EQ(l.FReferredCount, 2);  // the owner resets it itself
  EXPECT_EQ(l.GetKey(0), u"dk");

  // Keys of before are gone from the map.
  l.SetKeyItem(0, u"D");
  EXPECT_EQ(l.SetKey(0, u"B"), 1);
  EXPECT_EQ(l.SetKey(0, u"A"), 2);
}

TEST(TXLSKeyList, GetSaveIndexIsVirtual) {
  struct TFontLikeList : TXLSKeyList {
    int32_t GetSaveIndex(int32_t Index) const override {
      const int32_t n = TXLSKeyList::GetSaveIndex(Index);
      return n > 4 ? n : n - 1;  // a rule of its own
    }
  };
  TFontLikeList f;
  ASSERT_EQ(f.SetKey(0, u"A"), 1);
  f.CreateReferredList();
  const TXLSKeyList& base = f;
  EXPECT_EQ(base.GetSaveIndex(1), 0);
}

TEST(TXLSKeyList, ManyKeys) {
  TXLSKeyList l;
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) {
    const std::string s = "key" + std::to_string(i);
    ASSERT_EQ(l.SetKey(0, std::u16string(s.begin(), s.end())), i + 1);
  }
  EXPECT_EQ(l.GetListSize(), kCount);
  EXPECT_EQ(l.FReferredCount, kCount);
  EXPECT_EQ(l.SetKey(0, u"key123"), 124);
  EXPECT_EQ(RefCount(l, 124), 2);
}

// ---- TXLSObjList ----

struct TCountedEntry : TXLSObjEntry {
  TCountedEntry(std::vector<int>* log, int id, std::u16string key) : Log(log), Id(id) { FKey = std::move(key); }
  ~TCountedEntry() override { Log->push_back(Id); }
  std::vector<int>* Log;
  int Id;
};

TEST(TXLSObjList, AddReplaceAndLookup) {
  std::vector<int> freed;
  {
    TXLSObjList l;
    EXPECT_EQ(l.GetStartIndex(), 1);
    EXPECT_EQ(l.AddItem(std::make_unique<TCountedEntry>(&freed, 1, u"Normal")), 1);
    EXPECT_EQ(l.AddItem(std::make_unique<TCountedEntry>(&freed, 2, u"Comma")), 2);
    EXPECT_EQ(l.GetListSize(), 2);

    // Same key: the new object takes the place, the old one is freed.
    auto* repl = new TCountedEntry(&freed, 3, u"Normal");
    EXPECT_EQ(l.AddItem(std::unique_ptr<TXLSObjEntry>(repl)), 1);
    EXPECT_EQ(l.GetListSize(), 2);
    EXPECT_EQ(freed, (std::vector<int>{1}));
    EXPECT_EQ(l.GetItem(1), repl);
    EXPECT_EQ(l.GetItembyName(u"Normal"), repl);
    EXPECT_EQ(l.GetItembyName(u"normal"), nullptr);
    EXPECT_EQ(l.GetItembyName(u"Comma")->FKey, u"Comma");

    EXPECT_EQ(l.GetItem(0), nullptr);
    EXPECT_EQ(l.GetItem(3), nullptr);
    EXPECT_EQ(l.GetItem(-1), nullptr);
    EXPECT_EQ(l.AddItem(nullptr), -1);
    EXPECT_EQ(l.GetListSize(), 2);
  }
  EXPECT_EQ(freed, (std::vector<int>{1, 3, 2}));
}

TEST(TXLSObjList, StartIndexZeroEntryIsNotFoundByName) {
  std::vector<int> freed;
  TXLSObjList l;
  l.SetStartIndex(0);
  EXPECT_EQ(l.AddItem(std::make_unique<TCountedEntry>(&freed, 1, u"S")), 0);
  EXPECT_EQ(l.GetItembyName(u"S"), nullptr);
  // The map's 0 reads as missing: a second entry is appended, not a replacement.
  EXPECT_EQ(l.AddItem(std::make_unique<TCountedEntry>(&freed, 2, u"S")), 1);
  EXPECT_EQ(l.GetListSize(), 2);
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(l.GetItembyName(u"S"), l.GetItem(1));

  l.Clear();
  EXPECT_EQ(freed.size(), 2u);
  EXPECT_EQ(l.GetListSize(), 0);
  EXPECT_EQ(l.GetStartIndex(), 0);
  EXPECT_EQ(l.GetItembyName(u"S"), nullptr);
  EXPECT_EQ(l.AddItem(std::make_unique<TCountedEntry>(&freed, 3, u"T")), 0);
}

// ---- TXLSStringList ----

TEST(TXLSStringList, AddAndLookup) {
  TXLSStringList l;
  EXPECT_EQ(l.AddValue(u"General"), 0);
  EXPECT_EQ(l.AddValue(u"0.00"), 1);
  EXPECT_EQ(l.AddValue(u"General"), 0);
  EXPECT_EQ(l.GetListSize(), 2);
  EXPECT_EQ(l.GetIndex(u"0.00"), 1);
  EXPECT_EQ(l.GetIndex(u"missing"), 0);  // same as index 0: test KeyExist first
  EXPECT_TRUE(l.KeyExist(u"General"));
  EXPECT_FALSE(l.KeyExist(u"missing"));
  EXPECT_EQ(l.GetItem(1), u"0.00");
  EXPECT_EQ(l.GetItem(-1), u"");
  EXPECT_EQ(l.GetItem(l.GetListSize()), u"");
}

TEST(TXLSStringList, SetItemBeyondEndAndOverwrite) {
  TXLSStringList l;
  l.AddValue(u"a");
  l.AddValue(u"b");
  l.SetItem(5, u"x");
  EXPECT_EQ(l.GetListSize(), 6);
  for (int32_t i = 2; i < 5; ++i) EXPECT_EQ(l.GetItem(i), u"") << i;
  EXPECT_EQ(l.GetItem(5), u"x");
  EXPECT_EQ(l.GetIndex(u"x"), 5);
  EXPECT_EQ(l.AddValue(u"y"), 6);

  // Overwriting: the old text keeps its mapping to the index.
  l.SetIndex(u"c", 0);
  EXPECT_EQ(l.GetItem(0), u"c");
  EXPECT_EQ(l.GetIndex(u"c"), 0);
  EXPECT_TRUE(l.KeyExist(u"a"));
  EXPECT_EQ(l.AddValue(u"a"), 0);

  l.SetItem(-1, u"neg");
  l.SetIndex(u"neg", -3);
  EXPECT_FALSE(l.KeyExist(u"neg"));
  EXPECT_EQ(l.GetListSize(), 7);
}

TEST(TXLSStringList, ValueViewingOwnTextSurvivesGrowth) {
  // A view of a text held by the list, stored past the end (the list grows).
  struct TView : TXLSStringList {
    std::u16string_view Text(int32_t i) const { return FList[static_cast<size_t>(i)]; }
  } v;
  v.AddValue(u"short");
  v.SetItem(1000, v.Text(0));
  EXPECT_EQ(v.GetItem(1000), u"short");
  EXPECT_EQ(v.GetIndex(u"short"), 1000);
}

}  // namespace
}  // namespace tessel
