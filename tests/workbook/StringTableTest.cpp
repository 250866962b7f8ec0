#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "records/qxBLOB.h"
#include "support/BiffRecords.h"
#include "workbook/qxStringTable.h"

namespace tessel {
namespace {

using test::Record;

constexpr uint16_t SST = 0x00FC, EXTSST = 0x00FF, CONTINUE = 0x003C;

std::u16string Text(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// ---- references and indexes ----

TEST(StringTable, InternsAndCountsReferences) {
  TXLSStringTable t;
  EXPECT_EQ(t.Add(u"a"), 1);
  EXPECT_EQ(t.Add(u"b"), 2);
  EXPECT_EQ(t.Add(u"a"), 1);
  EXPECT_EQ(t.GetTotalCount(), 3);
  EXPECT_EQ(t.GetUniqueCount(), 2);
  EXPECT_EQ(t.GetRefCount(1), 2);
  EXPECT_EQ(t.GetValue(2), u"b");
  EXPECT_EQ(t.GetValue(0), u"");
  EXPECT_EQ(t.GetValue(3), u"");
  EXPECT_EQ(t.GetExtIndex(3), -1);
  EXPECT_TRUE(t.KeyExists(u"a"));
  EXPECT_FALSE(t.KeyExists(u"A"));  // case-sensitive
  EXPECT_EQ(t.GetHashValue(u"b"), 2);
  EXPECT_EQ(t.GetHashValue(u"c"), -1);
  // The empty text is a text like any other.
  EXPECT_FALSE(t.KeyExists(u""));
  EXPECT_EQ(t.Add(u""), 3);
  EXPECT_TRUE(t.KeyExists(u""));
}

TEST(StringTable, ReusesFreedIndexesLastFreedFirst) {
  TXLSStringTable t;
  t.Add(u"a");
  t.Add(u"b");
  t.Remove(1);  // below the highest: on the free list
  EXPECT_EQ(t.GetSCount(), 2);
  EXPECT_EQ(t.GetValue(1), u"");
  EXPECT_EQ(t.Add(u"c"), 1);
  t.Remove(2);  // the highest: the count drops
  EXPECT_EQ(t.GetSCount(), 1);
  EXPECT_EQ(t.Add(u"d"), 2);

  TXLSStringTable u;
  for (const char* s : {"1", "2", "3", "4", "5", "6"}) u.Add(Text(s));
  u.Remove(3);
  u.Remove(5);
  EXPECT_EQ(u.Add(u"x"), 5);
  EXPECT_EQ(u.Add(u"y"), 3);
  EXPECT_EQ(u.Add(u"z"), 7);

  // Invalid and free indexes are ignored.
  const int32_t total = u.GetTotalCount();
  u.Remove(0);
  u.Remove(-4);
  u.Remove(99);
  u.Remove(7);
  u.Remove(7);
  EXPECT_EQ(u.GetTotalCount(), total - 1);
  EXPECT_EQ(u.GetUniqueCount(), 6);
}

TEST(StringTable, ReplaceAndReplaceIndex) {
  TXLSStringTable t;
  t.Add(u"a");
  t.Add(u"b");
  t.ReplaceIndex(1, 2);  // a cell copy: one reference moves
  EXPECT_EQ(t.GetRefCount(1), 0);
  EXPECT_EQ(t.GetRefCount(2), 2);
  EXPECT_EQ(t.GetTotalCount(), 2);
  t.ReplaceIndex(2, 2);  // onto itself: nothing changes, nothing is freed
  EXPECT_EQ(t.GetRefCount(2), 2);
  t.ReplaceIndex(0, 2);
  EXPECT_EQ(t.GetRefCount(2), 3);
  t.ReplaceIndex(2, 1);  // a free index takes no reference
  EXPECT_EQ(t.GetRefCount(1), 0);
  EXPECT_EQ(t.GetRefCount(2), 2);
  EXPECT_EQ(t.GetTotalCount(), 2);
  EXPECT_EQ(t.GetUniqueCount(), 1);

  EXPECT_EQ(t.Replace(2, u"c"), 1);  // "b" keeps a reference; "c" takes the freed index
  EXPECT_EQ(t.GetValue(1), u"c");
  EXPECT_EQ(t.GetRefCount(2), 1);

  // Replacing a text by itself, when removing it would free it: the text
  // survives and goes wherever a new text would.
  TXLSStringTable u;
  u.Add(u"a");
  u.Add(u"b");
  u.Add(u"c");
  u.Remove(2);
  EXPECT_EQ(u.Replace(3, u.GetValue(3)), 2);
  EXPECT_EQ(u.GetValue(2), u"c");
  EXPECT_EQ(u.GetHashValue(u"c"), 2);
}

TEST(StringTable, HashIndexAgreesWithAModelThroughRemovals) {
  TXLSStringTable t;
  std::unordered_map<std::u16string, int32_t> model;
  auto key = [](int i) { return u"k" + std::u16string(1, char16_t(u'a' + i % 26)) + std::u16string(i % 7, u'x') + char16_t(0x100 + i); };
  for (int i = 0; i < 20000; ++i) model[key(i)] = t.Add(key(i));
  for (int i = 0; i < 20000; i += 3) {
    t.Remove(model[key(i)]);
    model.erase(key(i));
  }
  for (int i = 0; i < 20000; ++i) {
    const auto it = model.find(key(i));
    EXPECT_EQ(t.GetHashValue(key(i)), it == model.end() ? -1 : it->second) << i;
  }
  for (int i = 0; i < 20000; i += 3) model[key(i)] = t.Add(key(i));
  for (const auto& [k, idx] : model) {
    ASSERT_EQ(t.GetHashValue(k), idx);
    ASSERT_EQ(t.GetValue(idx), k);
  }
  EXPECT_EQ(t.GetUniqueCount(), 20000);
  EXPECT_EQ(t.GetSCount(), 20000);
}

// Texts share pool blocks; freeing every text of a block gives it back. Texts
// in use must survive whatever happens to their neighbours, and a text added
// from a view into the table itself must be copied before any block changes.
TEST(StringTable, PooledTextsSurviveChurnAroundThem) {
  TXLSStringTable t;
  std::unordered_map<int32_t, std::u16string> model;
  auto text = [](int i) {
    // Lengths 0 to 40000: empty texts, short ones filling blocks, and texts
    // longer than any shared block.
    const size_t n = i % 97 == 0 ? 0 : i % 211 == 0 ? 33000 + i % 7000 : 1 + (i * 37) % 300;
    std::u16string s(n, char16_t(u'a' + i % 26));
    if (n) s[0] = char16_t(0x4000 + i % 4096);
    if (n > 1) s[n - 1] = char16_t(0x100 + i % 200);
    return s + std::u16string(1, char16_t(0x3000 + i));
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) {
      const std::u16string s = text(round * 3000 + i);
      model[t.Add(s)] = s;
    }
    // Free two of every three texts, including whole runs of neighbours.
    std::vector<int32_t> drop;
    for (const auto& [idx, s] : model)
      if ((idx + round) % 3 != 0 || (idx / 50) % 4 == round) drop.push_back(idx);
    for (int32_t idx : drop) {
      t.Remove(idx);
      model.erase(idx);
    }
    for (const auto& [idx, s] : model) ASSERT_EQ(t.GetValue(idx), s) << round << " " << idx;
  }
  // A text given as a view into the table itself, also as it is replaced.
  ASSERT_FALSE(model.empty());
  const int32_t some = model.begin()->first;
  const std::u16string copy = model.begin()->second;
  for (int i = 0; i < 2000; ++i) t.Add(text(50000 + i));
  const std::u16string_view view = t.GetValue(some);
  const int32_t tail = t.Add(view.substr(1));
  EXPECT_EQ(t.GetHashValue(copy.substr(1)), tail);
  EXPECT_EQ(t.GetValue(tail), copy.substr(1));
  const int32_t again = t.Replace(some, t.GetValue(some));
  EXPECT_EQ(t.GetValue(again), copy);
  for (const auto& [idx, s] : model) {
    if (idx != some) {
      ASSERT_EQ(t.GetValue(idx), s);
    }
  }
}

// The empty text and a missing index give a view whose data is usable as a
// source of zero bytes (never null), also once written into the SST.
TEST(StringTable, EmptyTextsAreRealViews) {
  TXLSStringTable t;
  const int32_t empty = t.Add(u"");
  t.Add(u"x");
  for (int32_t index : {empty, 0, 99}) {
    EXPECT_NE(t.GetValue(index).data(), nullptr) << index;
    EXPECT_TRUE(t.GetValue(index).empty()) << index;
  }
  t.InitExtIndex();
  TXLSBlobList out;
  ASSERT_EQ(t.AddSSTData(out, 0), 1);
  std::vector<uint8_t> bytes;
  out.Write([&](const uint8_t* p, size_t n) {
    bytes.insert(bytes.end(), p, p + n);
    return true;
  });
  // SST: total 2, unique 2, then "" (count 0, UTF-16) and "x".
  const std::vector<uint8_t> body = {2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 1, 0, 1, 'x', 0};
  ASSERT_GE(bytes.size(), 4 + body.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 4 + long(body.size())), body);
}

TEST(StringTable, SaveNumbersCloseTheGaps) {
  TXLSStringTable t;
  t.Add(u"a");
  t.Add(u"b");
  t.Add(u"c");
  t.Remove(2);
  t.InitExtIndex();
  EXPECT_EQ(t.GetExtIndex(1), 0);
  EXPECT_EQ(t.GetExtIndex(2), -1);
  EXPECT_EQ(t.GetExtIndex(3), 1);
}

// ---- the SST records ----

std::vector<Record> Records(const TXLSBlobList& list) {
  std::vector<uint8_t> bytes;
  for (auto c : list.Chunks()) bytes.insert(bytes.end(), c.begin(), c.end());
  return test::ParseRecords(bytes);
}

// Reads the strings of an SST and its CONTINUE records back, as a reader
// does, and notes where each one starts.
struct ParsedSST {
  uint32_t total = 0, unique = 0;
  std::vector<std::u16string> strings;
  std::vector<uint32_t> position;  // stream position of each string's count
  std::vector<uint32_t> offset;    // its offset in its record, header included
  size_t records = 0;              // SST and CONTINUE records read
  bool ok = true;
};

ParsedSST ParseSST(const std::vector<Record>& recs, uint32_t streamOffset) {
  ParsedSST p;
  size_t ri = 0, at = 8;
  if (recs.empty() || recs[0].id != SST) {
    p.ok = false;
    return p;
  }
  p.total = recs[0].Long(0);
  p.unique = recs[0].Long(4);
  p.records = 1;
  auto next = [&]() {
    if (ri + 1 < recs.size() && recs[ri + 1].id == CONTINUE) {
      ++ri;
      at = 0;
      ++p.records;
      return true;
    }
    return false;
  };
  for (uint32_t n = 0; n < p.unique; ++n) {
    if (at >= recs[ri].body.size() && !next()) {
      p.ok = false;
      return p;
    }
    if (at + 3 > recs[ri].body.size()) {  // the count and option byte never split
      p.ok = false;
      return p;
    }
    p.position.push_back(streamOffset + recs[ri].offset - recs[0].offset + 4 + uint32_t(at));
    p.offset.push_back(uint32_t(at) + 4);
    const uint16_t k = recs[ri].Word(at);
    if (recs[ri].body[at + 2] != 1) p.ok = false;
    at += 3;
    std::u16string s;
    while (s.size() < k) {
      if (at >= recs[ri].body.size()) {
        if (!next() || recs[ri].body[0] != 1) {
          p.ok = false;
          return p;
        }
        at = 1;
      }
      s += char16_t(recs[ri].Word(at));
      at += 2;
    }
    p.strings.push_back(std::move(s));
  }
  return p;
}

TEST(SSTRecords, AStringOf4106CharactersFitsAndOneOf4107IsSplit) {
  {
    TXLSStringTable t;
    t.Add(std::u16string(4106, u'a'));
    TXLSBlobList out;
    t.AddSSTData(out, 0);
    const auto recs = Records(out);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].id, SST);
    EXPECT_EQ(recs[0].body.size(), 8223u);  // 12 + 3 + 8212 = 8227 bytes, within 8228
    EXPECT_EQ(recs[1].id, EXTSST);
  }
  {
    TXLSStringTable t;
    std::u16string s(4106, u'a');
    s += u'\x263A';
    t.Add(s);
    TXLSBlobList out;
    t.AddSSTData(out, 0);
    const auto recs = Records(out);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].id, SST);
    EXPECT_EQ(recs[0].body.size(), 8223u);
    EXPECT_EQ(recs[0].Word(8), 4107);  // the full count stands before the split
    EXPECT_EQ(recs[1].id, CONTINUE);
    EXPECT_EQ(recs[1].body, (std::vector<uint8_t>{1, 0x3A, 0x26}));
    const auto p = ParseSST(recs, 0);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.strings[0], s);
  }
}

TEST(SSTRecords, AStringWithoutRoomForItsFirstCharacterStartsInTheNextRecord) {
  struct Case {
    std::vector<size_t> lengths;  // strings before "ab"
    size_t sstBody;               // body of the SST record
  };
  const Case cases[] = {
      {{4105}, 8221},       // 3 bytes left
      {{4000, 103}, 8220},  // 4 bytes left
  };
  for (const Case& c : cases) {
    TXLSStringTable t;
    for (size_t i = 0; i < c.lengths.size(); ++i) t.Add(std::u16string(c.lengths[i], char16_t(u'a' + i)));
    t.Add(u"ab");
    TXLSBlobList out;
    t.AddSSTData(out, 0);
    const auto recs = Records(out);
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs[0].body.size(), c.sstBody);
    ASSERT_EQ(recs[1].id, CONTINUE);
    EXPECT_EQ(recs[1].body, (std::vector<uint8_t>{2, 0, 1, 'a', 0, 'b', 0}));  // with its count
  }
  // An empty text needs only its 3 bytes and stays.
  TXLSStringTable t;
  t.Add(std::u16string(4105, u'a'));
  t.Add(u"");
  TXLSBlobList out;
  t.AddSSTData(out, 0);
  const auto recs = Records(out);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].body.size(), 8224u);
}

TEST(SSTRecords, ATableOfManyRecordsReadsBack) {
  TXLSStringTable t;
  std::vector<std::u16string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::u16string s = u"s" + Text(std::to_string(i).c_str()) + std::u16string(i % 13, char16_t(0x430 + i % 32));
    texts.push_back(s);
    t.Add(s);
  }
  texts.push_back(std::u16string(20000, u'L'));  // spans three records
  t.Add(texts.back());
  texts.push_back(u"after");
  t.Add(texts.back());
  t.Add(texts[5]);  // a second reference: counted in the total, written once
  const uint32_t offset = 5000;
  TXLSBlobList out;
  EXPECT_EQ(t.AddSSTData(out, offset), 1);
  const auto recs = Records(out);
  const auto p = ParseSST(recs, offset);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.total, 3003u);
  EXPECT_EQ(p.unique, 3002u);
  EXPECT_EQ(p.strings, texts);
  EXPECT_GT(p.records, 5u);
  for (size_t i = 0; i < p.records; ++i) EXPECT_LE(recs[i].body.size(), 8224u);

  // EXTSST: a bucket of 8 strings each, pointing at the bucket's first string.
  ASSERT_EQ(recs[p.records].id, EXTSST);
  const Record& ext = recs[p.records];
  EXPECT_EQ(ext.Word(0), 8);
  const size_t buckets = (3002 + 7) / 8;
  ASSERT_EQ(ext.body.size(), 2 + 8 * buckets);
  for (size_t b = 0; b < buckets; ++b) {
    EXPECT_EQ(ext.Long(2 + 8 * b), p.position[8 * b]) << b;
    EXPECT_EQ(ext.Word(6 + 8 * b), p.offset[8 * b]) << b;
    EXPECT_EQ(ext.Word(8 + 8 * b), 0);
  }
  EXPECT_EQ(recs.size(), p.records + 1);
}

TEST(SSTRecords, ExtSSTEntriesAndItsOwnContinueRecords) {
  {
    TXLSStringTable t;
    for (int i = 0; i < 9; ++i) t.Add(std::u16string(1, char16_t(u'a' + i)));
    TXLSBlobList out;
    t.AddSSTData(out, 100);
    const auto recs = Records(out);
    ASSERT_EQ(recs.size(), 2u);
    ASSERT_EQ(recs[1].id, EXTSST);
    ASSERT_EQ(recs[1].body.size(), 2u + 2 * 8);
    EXPECT_EQ(recs[1].Long(2), 112u);  // the first string follows the 12 bytes of SST header and counts
    EXPECT_EQ(recs[1].Word(6), 12);
    EXPECT_EQ(recs[1].Long(10), 112u + 8 * 5);
    EXPECT_EQ(recs[1].Word(14), 12 + 8 * 5);
  }
  {
    TXLSStringTable t;
    for (int i = 0; i < 9000; ++i) t.Add(u"x" + std::u16string(1, char16_t(0x1000 + i)));
    TXLSBlobList out;
    t.AddSSTData(out, 0);
    const auto recs = Records(out);
    size_t e = 0;
    while (e < recs.size() && recs[e].id != EXTSST) ++e;
    ASSERT_LT(e + 1, recs.size());
    EXPECT_EQ(recs[e].body.size(), 2u + 8 * 1027);  // as many entries as fit in 8224 bytes
    EXPECT_EQ(recs[e + 1].id, CONTINUE);
    EXPECT_EQ(recs[e + 1].body.size(), 8u * (1125 - 1027));
    EXPECT_EQ(recs.size(), e + 2);
  }
}

TEST(SSTRecords, OnlyTextsInUseAreWritten) {
  TXLSStringTable t;
  TXLSBlobList none;
  EXPECT_EQ(t.AddSSTData(none, 0), 1);
  EXPECT_EQ(none.TotalSize(), 0);

  t.Add(u"one");
  t.Add(u"two");
  t.Add(u"three");
  t.Remove(2);
  TXLSBlobList out;
  t.AddSSTData(out, 0);
  const auto p = ParseSST(Records(out), 0);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.strings, (std::vector<std::u16string>{u"one", u"three"}));
  t.Remove(1);
  t.Remove(3);
  TXLSBlobList empty;
  t.AddSSTData(empty, 0);
  EXPECT_EQ(empty.TotalSize(), 0);
}

TEST(SSTRecords, ASmallerRecordLimit) {
  TXLSStringTable t;
  t.SetBiffSizeLimit(100);
  EXPECT_EQ(t.GetBiffSizeLimit(), 100);
  std::vector<std::u16string> texts;
  for (int i = 0; i < 40; ++i) {
    texts.push_back(std::u16string(size_t(i * 3), char16_t(u'A' + i % 26)));
    t.Add(texts.back());
  }
  TXLSBlobList out;
  t.AddSSTData(out, 0);
  const auto recs = Records(out);
  const auto p = ParseSST(recs, 0);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.strings, texts);
  for (const Record& r : recs) EXPECT_LE(r.body.size(), 100u);
  t.SetBiffSizeLimit(2);
  EXPECT_EQ(t.GetBiffSizeLimit(), 16);
}

}  // namespace
}  // namespace tessel
