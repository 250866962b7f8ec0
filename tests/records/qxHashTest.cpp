#include "records/qxHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tessel {
namespace {

using Keys16 = std::vector<std::u16string>;

std::u16string Num(int i) {
  std::string s = std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

// ---- hash function ----

TEST(THashFunction, KnownValues) {
  struct Case {
    std::u16string key;
    uint32_t hash;
  };
  const Case cases[] = {
      {u"", 0},
      {u"A", 67},                                // 65 + (65 >> 5)
      {u"AB", 2280},                             // 65*33+66 = 2211, + 69
      {u"0", 49},
      {u"abcdefghij", 2247192443u},              // wraps modulo 2^32
      {std::u16string(7, u'\xFFFF'), 3309246691u},  // code units taken unsigned
  };
  for (const auto& c : cases) EXPECT_EQ(THash::Hash(c.key), c.hash) << std::string(c.key.begin(), c.key.end());
}

// ---- basic map behaviour ----

TEST(THashMap, FindOrCreateAndLookups) {
  THashInteger m;
  EXPECT_EQ(m.GetCount(), 0);
  EXPECT_EQ(m.GetCapacity(), 8);
  EXPECT_EQ(m.GetMaxCapacity(), -1);

  m.SetValue(u"Key", 5);
  m.SetValue(u"key", 6);  // case-sensitive: a second key
  EXPECT_EQ(m.GetCount(), 2);
  EXPECT_EQ(m.GetValue(u"Key"), 5);
  EXPECT_EQ(m.GetValue(u"key"), 6);
  EXPECT_FALSE(m.KeyExists(u"KEY"));

  // Lookups of a missing key add nothing.
  EXPECT_EQ(m.GetValue(u"missing"), 0);
  EXPECT_FALSE(m.KeyExists(u"missing"));
  EXPECT_EQ(m.FindHashEntry(u"missing"), nullptr);
  EXPECT_EQ(m.GetCount(), 2);

  THashEntry* e = m.GetHashEntry(u"Key");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e, m.FindHashEntry(u"Key"));
  EXPECT_EQ(e->Key, u"Key");
  EXPECT_EQ(e->Hash, THash::Hash(u"Key"));
  EXPECT_EQ(m.GetCount(), 2);

  m.SetValue(u"Key", 9);  // overwrite
  EXPECT_EQ(m.GetValue(u"Key"), 9);
  EXPECT_EQ(m.GetCount(), 2);

  // The empty key is an ordinary key.
  m.SetValue(u"", 1);
  EXPECT_TRUE(m.KeyExists(u""));
  EXPECT_EQ(m.GetValue(u""), 1);
}

TEST(THashMap, KeysEqualInTextAndHashOnly) {
  // "Ab" and "BA" share a hash (65*33+98 = 66*33+65): the text decides.
  ASSERT_EQ(THash::Hash(u"Ab"), THash::Hash(u"BA"));
  THashInteger m;
  m.SetValue(u"Ab", 1);
  m.SetValue(u"BA", 2);
  EXPECT_EQ(m.GetCount(), 2);
  EXPECT_EQ(m.GetValue(u"Ab"), 1);
  EXPECT_EQ(m.GetValue(u"BA"), 2);
  EXPECT_EQ(m.Keys(), (Keys16{u"BA", u"Ab"}));  // same chain, newest first
  m.DeleteKey(u"BA");
  EXPECT_EQ(m.GetValue(u"Ab"), 1);
  EXPECT_FALSE(m.KeyExists(u"BA"));
}

TEST(THashMap, BaseClassCreatesNoEntry) {
  THash m;
  EXPECT_EQ(m.GetHashEntry(u"x"), nullptr);
  EXPECT_EQ(m.GetCount(), 0);
  EXPECT_FALSE(m.KeyExists(u"x"));
  EXPECT_TRUE(m.Keys().empty());
}

// A map class of its own, as tables elsewhere derive them.
struct TSheetRefEntry : THashEntry {
  int32_t First = 0;
  int32_t Last = 0;
};
struct TSheetRefMap : THash {
  std::unique_ptr<THashEntry> CreateEntry() override { return std::make_unique<TSheetRefEntry>(); }
};

TEST(THashMap, DerivedEntryClass) {
  TSheetRefMap m;
  auto* e = static_cast<TSheetRefEntry*>(m.GetHashEntry(u"1:2"));
  ASSERT_NE(e, nullptr);
  e->First = 1;
  e->Last = 2;
  auto* again = static_cast<TSheetRefEntry*>(m.FindHashEntry(u"1:2"));
  ASSERT_EQ(again, e);
  EXPECT_EQ(again->Last, 2);
  m.DeleteKey(u"1:2");
  EXPECT_EQ(m.GetCount(), 0);
}

// ---- growth ----

TEST(THashGrowth, DoublesWhenFullEvenForExistingKey) {
  THashInteger m;
  for (int i = 0; i < 8; ++i) m.SetValue(Num(i), i);
  EXPECT_EQ(m.GetCount(), 8);
  EXPECT_EQ(m.GetCapacity(), 8);

  // Storing under an existing key runs the growth check too.
  m.SetValue(u"3", 33);
  EXPECT_EQ(m.GetCapacity(), 16);
  EXPECT_EQ(m.GetCount(), 8);

  THashInteger n;
  for (int i = 0; i < 9; ++i) n.SetValue(Num(i), i);
  EXPECT_EQ(n.GetCapacity(), 16);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(n.GetValue(Num(i)), i);

  // A pure lookup never grows.
  THashInteger k;
  for (int i = 0; i < 8; ++i) k.SetValue(Num(i), i);
  EXPECT_NE(k.FindHashEntry(u"1"), nullptr);
  EXPECT_EQ(k.GetValue(u"1"), 1);
  EXPECT_EQ(k.GetCapacity(), 8);
}

TEST(THashGrowth, SetCapacity) {
  struct Case {
    int32_t start;  // capacity reached before the call
    int32_t n;
    int32_t expected;
  };
  const Case cases[] = {
      {8, 9, 16}, {8, 100, 128}, {8, 8, 8}, {8, 16, 16}, {8, 17, 32}, {8, 64, 64},
      {8, 65, 128}, {8, 0, 8}, {8, -1, 8}, {16, 1000, 1024}, {32, 20, 32},
  };
  for (const auto& c : cases) {
    THashInteger m;
    m.SetCapacity(c.start);
    ASSERT_EQ(m.GetCapacity(), c.start);
    m.SetCapacity(c.n);
    EXPECT_EQ(m.GetCapacity(), c.expected) << "from " << c.start << " to " << c.n;
  }
}

TEST(THashGrowth, HugeCapacityRequestDoesNotOverflow) {
  THashInteger m;
  m.SetValue(u"a", 1);
  m.SetCapacity(INT32_MAX);
  EXPECT_EQ(m.GetCapacity(), 8);
  m.ExtendHash(31);
  m.ExtendHash(40);
  m.ExtendHash(-1);
  m.ExtendHash(0);
  EXPECT_EQ(m.GetCapacity(), 8);
  EXPECT_EQ(m.GetValue(u"a"), 1);
}

TEST(THashGrowth, MaxCapacity) {
  struct Case {
    int32_t n;
    int32_t stored;
  };
  const Case cases[] = {{4, 8}, {8, 8}, {20, 20}, {-5, -1}, {-1, -1}};
  for (const auto& c : cases) {
    THashInteger m;
    m.SetMaxCapacity(c.n);
    EXPECT_EQ(m.GetMaxCapacity(), c.stored) << c.n;
  }

  // Bound 8: the map keeps working with longer chains.
  THashInteger m;
  m.SetMaxCapacity(8);
  for (int i = 0; i < 100; ++i) m.SetValue(Num(i), i * 2);
  EXPECT_EQ(m.GetCapacity(), 8);
  EXPECT_EQ(m.GetCount(), 100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(m.GetValue(Num(i)), i * 2);

  // Bound 20: 8 -> 16 is allowed, 16 -> 32 is not; a request beyond the
  // bound is skipped whole, never granted halfway.
  THashInteger b;
  b.SetMaxCapacity(20);
  for (int i = 0; i < 40; ++i) b.SetValue(Num(i), i);
  EXPECT_EQ(b.GetCapacity(), 16);
  THashInteger s;
  s.SetMaxCapacity(32);
  s.SetCapacity(100);
  EXPECT_EQ(s.GetCapacity(), 8);
  s.SetCapacity(30);
  EXPECT_EQ(s.GetCapacity(), 32);

  // Back to no bound.
  b.SetMaxCapacity(-1);
  b.SetValue(u"x", 1);
  EXPECT_EQ(b.GetCapacity(), 32);
}

TEST(THashGrowth, ManyKeysStayReachable) {
  constexpr int kCount = 100000;
  THashInteger m;
  for (int i = 0; i < kCount; ++i) m.SetValue(u"key" + Num(i), i);
  EXPECT_EQ(m.GetCount(), kCount);
  EXPECT_EQ(m.GetCapacity(), 131072);  // smallest power of two >= count
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(m.GetValue(u"key" + Num(i)), i);
  EXPECT_EQ(m.Keys().size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; i += 2) m.DeleteKey(u"key" + Num(i));
  EXPECT_EQ(m.GetCount(), kCount / 2);
  EXPECT_EQ(m.GetCapacity(), 131072);  // deleting never shrinks
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(m.KeyExists(u"key" + Num(i)), i % 2 == 1);
}

// ---- iteration order ----
//
// Single code units c in 32..63 hash to c + 1, c in 64..95 to c + 2:
//   ' ' 33, '(' 41, '0' 49, '8' 57  -> all bucket 1 of 8; of 16: 1, 9, 1, 9
//   'A' 67, 'B' 68, 'C' 69, 'D' 70  -> buckets 3..6 of both 8 and 16
//   'Q' 83                          -> bucket 3 of 8 and of 16
class THashOrder : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char16_t* k : {u" ", u"(", u"0", u"8", u"A", u"B", u"C", u"D"}) m.SetValue(k, 1);
  }
  THashInteger m;
};

TEST_F(THashOrder, NewEntriesStandAtChainHead) {
  EXPECT_EQ(m.GetCapacity(), 8);
  EXPECT_EQ(m.Keys(), (Keys16{u"8", u"0", u"(", u" ", u"A", u"B", u"C", u"D"}));
  Keys16 visited;
  m.ForEachEntry([&](const THashEntry& e) { visited.push_back(e.Key); });
  EXPECT_EQ(visited, m.Keys());
}

TEST_F(THashOrder, GrowthKeepsStayersAndReversesMovers) {
  m.SetValue(u"A", 2);  // existing key, but the map is full: 8 -> 16
  ASSERT_EQ(m.GetCapacity(), 16);
  // Bucket 1 was 8,0,(,space: '8' and '(' move to bucket 9 (pushed at the head
  // in the order met, so reversed), '0' and ' ' stay in order.
  EXPECT_EQ(m.Keys(), (Keys16{u"0", u" ", u"A", u"B", u"C", u"D", u"(", u"8"}));

  m.SetValue(u"Q", 1);  // head of bucket 3
  EXPECT_EQ(m.Keys(), (Keys16{u"0", u" ", u"Q", u"A", u"B", u"C", u"D", u"(", u"8"}));

  // A deleted key comes back at the head of its chain.
  m.DeleteKey(u" ");
  EXPECT_EQ(m.Keys(), (Keys16{u"0", u"Q", u"A", u"B", u"C", u"D", u"(", u"8"}));
  m.SetValue(u" ", 1);
  EXPECT_EQ(m.Keys(), (Keys16{u" ", u"0", u"Q", u"A", u"B", u"C", u"D", u"(", u"8"}));
  EXPECT_EQ(m.GetCount(), 9);
}

TEST_F(THashOrder, MultiStepGrowth) {
  m.SetCapacity(100);  // one ExtendHash by 4: 8 -> 128
  ASSERT_EQ(m.GetCapacity(), 128);
  // Every bucket-1 entry moves to its own bucket (33, 41, 49, 57).
  EXPECT_EQ(m.Keys(), (Keys16{u" ", u"(", u"0", u"8", u"A", u"B", u"C", u"D"}));
}

TEST_F(THashOrder, DeleteFromChainMiddleAndMissing) {
  m.DeleteKey(u"0");
  m.DeleteKey(u"nothing");
  m.DeleteKey(u"a");  // case differs from "A"
  EXPECT_EQ(m.GetCount(), 7);
  EXPECT_EQ(m.Keys(), (Keys16{u"8", u"(", u" ", u"A", u"B", u"C", u"D"}));
  m.DeleteKey(u"8");  // chain head
  m.DeleteKey(u" ");  // chain tail
  EXPECT_EQ(m.Keys(), (Keys16{u"(", u"A", u"B", u"C", u"D"}));
  EXPECT_EQ(m.GetCapacity(), 8);
}

TEST(THashKeys, PrefixFilter) {
  THashInteger m;
  for (const char16_t* k : {u"Sheet1", u"sheet2", u"Sheet", u"She", u"Sheet10", u"X"}) m.SetValue(k, 1);
  Keys16 all = m.Keys();
  Keys16 expected;
  for (const auto& k : all)
    if (k == u"Sheet1" || k == u"Sheet" || k == u"Sheet10") expected.push_back(k);
  EXPECT_EQ(m.Keys(u"Sheet"), expected);  // case-sensitive, shorter keys never match, iteration order
  EXPECT_EQ(m.Keys(u""), all);
  EXPECT_TRUE(m.Keys(u"Sheet100").empty());
}

// ---- typed maps ----

TEST(THashTyped, MissingKeyResults) {
  EXPECT_EQ(THashString().GetValue(u"k"), u"");
  EXPECT_EQ(THashPointer().GetValue(u"k"), nullptr);
  EXPECT_EQ(THashSingle().GetValue(u"k"), 0.0f);
  EXPECT_EQ(THashInteger().GetValue(u"k"), 0);
  EXPECT_FALSE(THashBool().GetValue(u"k"));
  EXPECT_EQ(THashObject().GetValue(u"k"), nullptr);
  EXPECT_EQ(TSingleArray().GetValue(1), 0.0f);
  EXPECT_EQ(TIntegerArray().GetValue(1), -1);
  EXPECT_EQ(TWideStringArray().GetValue(1), u"");
  EXPECT_EQ(TPointerArray().GetValue(1), nullptr);
  EXPECT_FALSE(TBoolArray().GetValue(1));
  EXPECT_EQ(TObjectArray().GetValue(1), nullptr);
}

TEST(THashTyped, StoreAndRead) {
  int anchor = 0;
  THashString s;
  s.SetValue(u"a", u"text value that is longer than the short buffer");
  s.SetValue(u"a", u"short");
  EXPECT_EQ(s.GetValue(u"a"), u"short");
  THashPointer p;
  p.SetValue(u"a", &anchor);
  EXPECT_EQ(p.GetValue(u"a"), &anchor);
  THashSingle f;
  f.SetValue(u"a", 1.5f);
  EXPECT_EQ(f.GetValue(u"a"), 1.5f);
  THashBool b;
  b.SetValue(u"a", true);
  EXPECT_TRUE(b.GetValue(u"a"));

  TSingleArray fa;
  fa.SetValue(3, 2.25f);
  EXPECT_EQ(fa.GetValue(3), 2.25f);
  EXPECT_TRUE(fa.KeyExists(3));
  EXPECT_FALSE(fa.KeyExists(4));
  TWideStringArray wa;
  wa.SetValue(7, u"seven");
  EXPECT_EQ(wa.GetValue(7), u"seven");
  EXPECT_TRUE(wa.KeyExists(7));
  TPointerArray pa;
  pa.SetValue(7, &anchor);
  EXPECT_EQ(pa.GetValue(7), &anchor);
  EXPECT_TRUE(pa.KeyExists(7));
  TBoolArray ba;
  ba.SetValue(7, true);
  EXPECT_TRUE(ba.GetValue(7));
  EXPECT_TRUE(ba.KeyExists(7));
  EXPECT_EQ(ba.GetCount(), 1);
}

TEST(THashTyped, NumberKeysAreTheirDecimalText) {
  TIntegerArray a;
  a.SetValue(0, 10);
  a.SetValue(4294967295u, 20);  // taken unsigned: ten digits, no sign
  a.SetValue(1000, -1);         // a stored -1 still exists
  EXPECT_EQ(a.GetValue(0), 10);
  EXPECT_EQ(a.GetValue(4294967295u), 20);
  EXPECT_EQ(a.GetValue(1000), -1);
  EXPECT_TRUE(a.KeyExists(1000));
  EXPECT_FALSE(a.KeyExists(100));

  // The text key reaches the same entry.
  const THash& base = a;
  EXPECT_TRUE(base.KeyExists(u"0"));
  EXPECT_TRUE(base.KeyExists(u"4294967295"));
  EXPECT_TRUE(base.KeyExists(u"1000"));
  EXPECT_FALSE(base.KeyExists(u"01000"));
  Keys16 keys = a.Keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (Keys16{u"0", u"1000", u"4294967295"}));

  a.Delete(0);
  a.Delete(12345);  // missing: nothing happens
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.GetValue(0), -1);
}

TEST(THashTyped, NumberKeyText) {
  struct Case {
    uint32_t n;
    std::u16string text;
  };
  const Case cases[] = {{0, u"0"}, {7, u"7"}, {10, u"10"}, {65535, u"65535"},
                        {2147483648u, u"2147483648"}, {4294967295u, u"4294967295"}};
  for (const auto& c : cases) EXPECT_EQ(THashNumKey(c.n).View(), c.text) << c.n;
}

// ---- owning object maps ----

struct TCounted : TObject {
  explicit TCounted(std::vector<int>* log, int id) : Log(log), Id(id) {}
  ~TCounted() override { Log->push_back(Id); }
  std::vector<int>* Log;
  int Id;
};

TEST(THashObjects, OwningMapFreesReplacedDeletedAndRemaining) {
  std::vector<int> freed;
  {
    THashObject m;
    EXPECT_TRUE(m.GetFreeOnDestroy());
    auto* a = new TCounted(&freed, 1);
    auto* b = new TCounted(&freed, 2);
    m.SetValue(u"k", a);
    m.SetValue(u"k", b);  // replaces and frees a
    EXPECT_EQ(freed, (std::vector<int>{1}));
    m.SetValue(u"k", b);  // the object it already holds: kept
    EXPECT_EQ(freed, (std::vector<int>{1}));
    EXPECT_EQ(m.GetValue(u"k"), b);

    m.SetValue(u"gone", new TCounted(&freed, 3));
    m.DeleteKey(u"gone");
    EXPECT_EQ(freed, (std::vector<int>{1, 3}));

    m.SetValue(u"null", nullptr);
    m.SetValue(u"null", new TCounted(&freed, 4));  // nothing to free before
    m.SetValue(u"null", nullptr);                  // frees 4
    EXPECT_EQ(freed, (std::vector<int>{1, 3, 4}));
  }
  EXPECT_EQ(freed, (std::vector<int>{1, 3, 4, 2}));
}

TEST(THashObjects, FreeOnDestroyIsCopiedAtEntryCreation) {
  std::vector<int> freed;
  TCounted* notOwned = new TCounted(&freed, 2);
  {
    THashObject m;
    m.SetValue(u"owned", new TCounted(&freed, 1));
    m.SetFreeOnDestroy(false);
    m.SetValue(u"kept", notOwned);
    // The older entry still owns: replacing its object frees it.
    m.SetValue(u"owned", new TCounted(&freed, 3));
    EXPECT_EQ(freed, (std::vector<int>{1}));
    // The newer entry does not own.
    m.SetValue(u"kept", nullptr);
    EXPECT_EQ(freed, (std::vector<int>{1}));
    m.SetValue(u"kept", notOwned);
  }
  EXPECT_EQ(freed, (std::vector<int>{1, 3}));
  delete notOwned;
}

TEST(THashObjects, ObjectArrayOwnership) {
  std::vector<int> freed;
  {
    TObjectArray owning;
    EXPECT_TRUE(owning.GetFreeOnDestroy());
    owning.SetValue(5, new TCounted(&freed, 5));
    owning.SetValue(6, new TCounted(&freed, 6));
    EXPECT_TRUE(owning.KeyExists(5));
    owning.Delete(5);
    EXPECT_FALSE(owning.KeyExists(5));
    EXPECT_EQ(freed, (std::vector<int>{5}));
  }
  EXPECT_EQ(freed, (std::vector<int>{5, 6}));

  freed.clear();
  TCounted x(&freed, 7);
  TCounted y(&freed, 8);
  {
    TObjectArray borrowing(false);
    EXPECT_FALSE(borrowing.GetFreeOnDestroy());
    borrowing.SetValue(1, &x);
    borrowing.SetValue(1, &y);  // replaced, not freed
    borrowing.SetValue(2, &x);
    borrowing.Delete(2);  // deleted, not freed
    EXPECT_EQ(borrowing.GetValue(1), &y);
  }
  EXPECT_TRUE(freed.empty());  // not even on destruction
}

TEST(THashObjects, DestructionFreesInIterationOrder) {
  std::vector<int> freed;
  std::vector<int> expected;
  {
    THashObject m;
    const char16_t* keys[] = {u" ", u"(", u"0", u"8", u"A"};
    for (int i = 0; i < 5; ++i) m.SetValue(keys[i], new TCounted(&freed, i));
    // Bucket 1 from its head (8, 0, (, space), then bucket 3 (A).
    expected = {3, 2, 1, 0, 4};
  }
  EXPECT_EQ(freed, expected);
}

TEST(THashObjects, ClearFreesAndResets) {
  std::vector<int> freed;
  THashObject m;
  m.SetMaxCapacity(64);
  for (int i = 0; i < 20; ++i) m.SetValue(Num(i), new TCounted(&freed, i));
  ASSERT_EQ(m.GetCapacity(), 32);
  m.Clear();
  EXPECT_EQ(freed.size(), 20u);
  EXPECT_EQ(m.GetCount(), 0);
  EXPECT_EQ(m.GetCapacity(), 8);
  EXPECT_EQ(m.GetMaxCapacity(), -1);
  EXPECT_FALSE(m.KeyExists(u"1"));
  m.SetValue(u"1", new TCounted(&freed, 99));
  EXPECT_NE(m.GetValue(u"1"), nullptr);
}

}  // namespace
}  // namespace tessel
