// The compound-document writer and reader against each other, the layout rules
// of the format checked on the raw bytes, and the reader against damaged files.
#include "platform/CompoundFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>

#include "support/TestSupport.h"

namespace tessel::platform {
namespace {

// Marks the last sector of a chain in the FAT or mini FAT. The header and directory start fields
// hold it too when there is no chain, as the mini stream start of an empty document does.
constexpr uint32_t kEnd = 0xFFFFFFFE;
// Marks an unused sector in the FAT. In directory entries the same value means "no link" for left,
// right and child, so Raw::Find uses it both as the end of a branch and as its "not found" result.
constexpr uint32_t kFree = 0xFFFFFFFF;

// Gives the same bytes for the same n and seed, so a test can build the expected data again
// instead of keeping a copy. A shorter pattern with the same seed is a prefix of a longer one,
// because the length does not enter the state.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    // One xorshift step. The shifts must run in this order, and a state of 0 would stay 0 forever;
    // the + 1 above gives seed 0 a usable start of 1.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t off) {
  // Little-endian read without a bounds check: off + 3 must lie inside b. The top byte is cast
  // before its shift because b[off + 3] is promoted to int, where a value of 0x80 or more moved up
  // 24 bits would not fit.
  return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t off) {
  return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}
// Overwrites four bytes in place, lowest byte first, and does not grow b. For v = 0x1388 (5000)
// the bytes become 88 13 00 00.
void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Raw view of a small document (FAT listed in the header only), for checking
// and damaging the bytes the writer produced.
struct Raw {
  // A reference, so damage done through Raw lands in the caller's document, and later calls read
  // the damaged bytes. Raw must not outlive the vector.
  std::vector<uint8_t>& b;
  // The header stores the sector size as a power of two: shift 9 gives 512 bytes (version 3),
  // shift 12 gives 4096 (version 4).
  uint32_t ss() const { return 1u << Get16(b, 30); }
  // The header takes the place of one sector, hence the + 1: with 512-byte sectors, sector 0
  // starts at 512 and sector 2 at 1536.
  size_t SectorOffset(uint32_t s) const { return size_t{s + 1} * ss(); }
  // Finds the four bytes that hold the link of sector s. With 512-byte sectors a FAT sector has
  // 128 links, so s = 130 uses the second FAT id of the header (offset 80) and byte 8 inside that
  // sector. The header has room for 109 ids; sectors mapped beyond them cannot be looked up here.
  size_t FatOffset(uint32_t s) const {
    const uint32_t per = ss() / 4;
    return SectorOffset(Get32(b, 76 + 4 * (s / per))) + 4 * (s % per);
  }
  uint32_t Fat(uint32_t s) const { return Get32(b, FatOffset(s)); }
  // Directory entries are 128 bytes, four to a 512-byte sector. Id 6 is reached by one step along
  // the directory's FAT chain and then 2 * 128 bytes into that sector. The lookup goes through the
  // FAT, so an earlier change to the directory chain changes what later calls find.
  size_t EntryOffset(uint32_t id) const {
    const uint32_t per = ss() / 128;
    uint32_t s = Get32(b, 48);
    for (uint32_t i = 0; i < id / per; ++i) s = Fat(s);
    return SectorOffset(s) + 128 * (id % per);
  }
  std::u16string Name(uint32_t id) const {
    const size_t e = EntryOffset(id);
    std::u16string n;
    // The length at offset 64 counts bytes and includes the two-byte terminator, so the loop stops
    // one unit early. The name "S" has length 4 and yields one unit; a length of 0 yields an empty
    // name.
    for (size_t i = 0; i + 2 < Get16(b, e + 64); i += 2) n += static_cast<char16_t>(Get16(b, e + i));
    return n;
  }
  // The tests rely on these type values: 1 is a storage, 2 a stream, 5 the root entry and 0 an
  // unused entry.
  uint8_t Type(uint32_t id) const { return b[EntryOffset(id) + 66]; }
  // 0 is red and 1 is black, as CheckSiblingTree reads it.
  uint8_t Color(uint32_t id) const { return b[EntryOffset(id) + 67]; }
  uint32_t Left(uint32_t id) const { return Get32(b, EntryOffset(id) + 68); }
  uint32_t Right(uint32_t id) const { return Get32(b, EntryOffset(id) + 72); }
  // The top of the tree that holds the storage's children. The children hang together through
  // their own left and right links, so a storage points at just one of them.
  uint32_t Child(uint32_t id) const { return Get32(b, EntryOffset(id) + 76); }
  // A sector id for a stream of 4096 bytes or more, but a mini sector number for a smaller one. In
  // the root entry it is the first sector of the mini stream.
  uint32_t Start(uint32_t id) const { return Get32(b, EntryOffset(id) + 116); }
  // The low half of a 64-bit size; the high half is at offset 124. For the root entry this is the
  // length of the mini stream.
  uint32_t Size(uint32_t id) const { return Get32(b, EntryOffset(id) + 120); }
  // Directory id of a child of `storage` by exact name, found by walking its tree.
  uint32_t Find(uint32_t storage, std::u16string_view name) const {
    // Visits the nodes without using their sort order, so a wrongly sorted tree is still searched
    // in full. Visited ids are not remembered: look up what a test needs before adding a loop to
    // the links.
    std::vector<uint32_t> todo{Child(storage)};
    while (!todo.empty()) {
      const uint32_t id = todo.back();
      todo.pop_back();
      if (id == kFree) continue;
      if (Name(id) == name) return id;
      todo.push_back(Left(id));
      todo.push_back(Right(id));
    }
    return kFree;
  }
};

// Checks with EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
// After a failed write the test goes on with whatever bytes arrived.
std::vector<uint8_t> Write(const CompoundWriter& w) {
  std::vector<uint8_t> out;
  EXPECT_EQ(w.WriteTo(out), 1);
  return out;
}

// One stream of `size` bytes named "S" in the root.
std::vector<uint8_t> OneStream(size_t size, int major = 3) {
  // The resulting directory holds two entries, the root and "S". Tests that compare content build
  // the expected bytes with the same seed, 7.
  CompoundWriter w(major);
  w.Root().AddStream(u"S", Pattern(size, 7));
  return Write(w);
}

// Every element below `storage`, as "path size" lines plus the bytes of each stream.
void Collect(const CompoundReader& r, int storage, const std::u16string& prefix,
             std::map<std::u16string, std::vector<uint8_t>>& streams,
             std::vector<std::u16string>& storages) {
  // Goes down recursively and builds keys such as "/Level1/Level2/big". A failed ASSERT leaves
  // just the current call, so the callers above it carry on and the test may report further
  // differences.
  for (const auto& e : r.Children(storage)) {
    const std::u16string path = prefix + u"/" + e.name;
    if (e.isStorage) {
      // Recorded before going down, so a storage without children shows up as well.
      storages.push_back(path);
      Collect(r, e.id, path, streams, storages);
    } else {
      std::vector<uint8_t> data;
      ASSERT_EQ(r.ReadStream(e.id, data), 1) << "stream " << e.id;
      ASSERT_EQ(data.size(), e.size);
      streams[path] = std::move(data);
    }
  }
}

// ------------------------------------------------------------------ round trip

class CompoundRoundTrip : public testing::TestWithParam<int> {};

// Writes a tree four levels deep, reads it back from memory and compares paths, sizes and bytes.
// Each stream has its own seed, so two streams with swapped contents would be noticed.
TEST_P(CompoundRoundTrip, NestedTreeWithStreamsOnBothSidesOfTheCutoff) {
  const int major = GetParam();
  // One below, at and one above the edges of the mini sector (64), the sector (512) and the mini
  // stream cutoff (4096), plus the empty stream. In version 3 the 70000 bytes need 137 sectors,
  // more than the 128 links of one FAT sector.
  const size_t sizes[] = {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 10000, 70000};
  CompoundWriter w(major);
  std::map<std::u16string, std::vector<uint8_t>> expected;
  uint32_t seed = 1;
  for (size_t n : sizes) {
    // The seed starts at 1, so the names run from "sB" to "sN" for the thirteen sizes.
    const std::u16string name = u"s" + std::u16string(1, static_cast<char16_t>(u'A' + seed));
    // Must come before the AddStream call, which advances the seed; both lines then use the same
    // pattern.
    expected[u"/" + name] = Pattern(n, seed);
    w.Root().AddStream(name, Pattern(n, seed++));
  }
  // These references are used again after deeper storages have been added, so adding an element
  // must not move the storages that already exist.
  auto& a = w.Root().AddStorage(u"Level1");
  auto& b = a.AddStorage(u"Level2");
  auto& c = b.AddStorage(u"Level3");
  a.AddStream(u"\x05SummaryInformation", Pattern(300, 50));
  b.AddStream(u"big", Pattern(9000, 51));
  c.AddStream(u"deep", Pattern(4095, 52));
  c.AddStorage(u"EmptyStorage");
  expected[u"/Level1/\x05SummaryInformation"] = Pattern(300, 50);
  expected[u"/Level1/Level2/big"] = Pattern(9000, 51);
  expected[u"/Level1/Level2/Level3/deep"] = Pattern(4095, 52);

  const auto bytes = Write(w);
  EXPECT_EQ(bytes.size(), w.DocumentSize());
  // The header counts as a full sector, and the last sector is padded, so the length is a multiple
  // of the sector size.
  EXPECT_EQ(bytes.size() % (major == 4 ? 4096 : 512), 0u);
  CompoundReader r;
  ASSERT_EQ(r.OpenMemory(bytes), 1);
  EXPECT_EQ(r.MajorVersion(), major);
  std::map<std::u16string, std::vector<uint8_t>> streams;
  std::vector<std::u16string> storages;
  Collect(r, CompoundReader::RootId, u"", streams, storages);
  EXPECT_EQ(streams, expected);
  // Children come back in the format's name order, with shorter names first. Plain string order
  // makes the list below independent of that.
  std::sort(storages.begin(), storages.end());
  EXPECT_EQ(storages, (std::vector<std::u16string>{u"/Level1", u"/Level1/Level2",
                                                   u"/Level1/Level2/Level3",
                                                   u"/Level1/Level2/Level3/EmptyStorage"}));
}

TEST_P(CompoundRoundTrip, EmptyDocumentHasOnlyTheRoot) {
  CompoundWriter w(GetParam());
  const auto bytes = Write(w);
  // Raw wants a vector it may change. The document is declared const, so this test may only read
  // through the view; writing would be undefined behaviour.
  Raw raw{const_cast<std::vector<uint8_t>&>(bytes)};
  EXPECT_EQ(raw.Name(0), u"Root Entry");
  EXPECT_EQ(raw.Start(0), kEnd);  // no mini stream
  EXPECT_EQ(raw.Size(0), 0u);
  CompoundReader r;
  ASSERT_EQ(r.OpenMemory(bytes), 1);
  EXPECT_TRUE(r.Children(CompoundReader::RootId).empty());
}

TEST_P(CompoundRoundTrip, ChunkedStreamEqualsItsConcatenation) {
  // Chunk edges that fall inside and on sector boundaries, and empty chunks.
  std::vector<uint8_t> all = Pattern(3 * 4096 + 777, 9);
  // Neighbouring values bound one chunk, which makes nine chunks. The first, from 0 to 0, is
  // empty; 512 to 1024 is exactly one sector; 8096 to 8097 is a single byte. The spans borrow from
  // the vector above, which has to live until the document is written.
  const size_t cuts[] = {0, 0, 1, 100, 512, 1024, 4048, 8096, 8097, all.size()};
  std::vector<std::span<const uint8_t>> chunks;
  for (size_t i = 0; i + 1 < std::size(cuts); ++i)
    chunks.emplace_back(all.data() + cuts[i], cuts[i + 1] - cuts[i]);
  // Together 3000 bytes, below the cutoff, so this stream goes to the mini stream. The edge at
  // 1000 falls inside a 64-byte mini sector (15 * 64 = 960).
  std::vector<std::span<const uint8_t>> small{{all.data(), 1000}, {all.data() + 1000, 2000}};
  CompoundWriter w(GetParam());
  ASSERT_TRUE(w.Root().AddStreamChunks(u"Workbook", chunks));
  ASSERT_TRUE(w.Root().AddStreamChunks(u"Small", small));
  CompoundReader r;
  ASSERT_EQ(r.OpenMemory(Write(w)), 1);
  std::vector<uint8_t> got;
  ASSERT_EQ(r.ReadStream(r.Find(CompoundReader::RootId, u"Workbook"), got), 1);
  EXPECT_EQ(got, all);
  ASSERT_EQ(r.ReadStream(r.Find(CompoundReader::RootId, u"Small"), got), 1);
  EXPECT_EQ(got, std::vector<uint8_t>(all.begin(), all.begin() + 3000));
}

// Runs the suite with 512-byte and with 4096-byte sectors. The name function makes the tests end
// in v3 and v4 instead of a running index.
INSTANTIATE_TEST_SUITE_P(Versions, CompoundRoundTrip, testing::Values(3, 4),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// ---------------------------------------------------------------------- layout

TEST(CompoundLayout, HeaderOfVersion3) {
  auto b = OneStream(100);
  ASSERT_GE(b.size(), 512u);
  const uint8_t sig[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  EXPECT_EQ(std::memcmp(b.data(), sig, 8), 0);
  // The 16 bytes of the header's class id, which stay zero.
  EXPECT_TRUE(std::all_of(b.begin() + 8, b.begin() + 24, [](uint8_t x) { return x == 0; }));
  EXPECT_EQ(Get16(b, 24), 0x3E);
  EXPECT_EQ(Get16(b, 26), 3);
  EXPECT_EQ(Get16(b, 28), 0xFFFE);
  EXPECT_EQ(Get16(b, 30), 9);
  // A mini sector has 2^6 = 64 bytes.
  EXPECT_EQ(Get16(b, 32), 6);
  EXPECT_EQ(Get32(b, 40), 0u);  // directory sector count is 0 in version 3
  EXPECT_EQ(Get32(b, 44), 1u);
  EXPECT_EQ(Get32(b, 56), 4096u);
  EXPECT_EQ(Get32(b, 68), kEnd);  // no DIFAT
  EXPECT_EQ(Get32(b, 72), 0u);
  // The 109 FAT slots fill the header from byte 76 to its end at 512. This small document needs
  // one FAT sector, so slot 0 is taken and slots 1 to 108 are free.
  for (size_t i = 1; i < 109; ++i) EXPECT_EQ(Get32(b, 76 + 4 * i), kFree);
}

TEST(CompoundLayout, Version4HasFullHeaderSectorAndDirectoryCount) {
  auto b = OneStream(100, 4);
  EXPECT_EQ(Get16(b, 26), 4);
  EXPECT_EQ(Get16(b, 30), 12);
  // Version 4 does fill in the directory sector count. Two entries of 128 bytes fit easily into
  // one 4096-byte sector.
  EXPECT_EQ(Get32(b, 40), 1u);
  // The header fields end at byte 512, and the rest of its 4096-byte sector must be zero.
  EXPECT_TRUE(std::all_of(b.begin() + 512, b.begin() + 4096, [](uint8_t x) { return x == 0; }));
}

TEST(CompoundLayout, MiniStreamCutoffIs4096) {
  struct Case { size_t size; bool mini; };
  // A stream moves to regular sectors when its size reaches 4096, not when it exceeds it; the two
  // middle cases pin down that edge.
  const Case cases[] = {{1, true}, {4095, true}, {4096, false}, {4097, false}};
  for (const auto& c : cases) {
    auto b = OneStream(c.size);
    Raw raw{b};
    const uint32_t s = raw.Find(0, u"S");
    ASSERT_NE(s, kFree);
    EXPECT_EQ(raw.Size(s), c.size);
    if (c.mini) {
      EXPECT_EQ(Get32(b, 64), 1u) << c.size;  // one mini FAT sector
      // The root's size counts whole mini sectors: 1 byte gives 64, and 4095 bytes give 64 mini
      // sectors or 4096.
      EXPECT_EQ(raw.Size(0), (c.size + 63) / 64 * 64) << c.size;
      // It is the sole stream, so its chain starts at mini sector 0. That is a number within the
      // mini stream, not a sector of the file.
      EXPECT_EQ(raw.Start(s), 0u);  // first mini sector
    } else {
      EXPECT_EQ(Get32(b, 60), kEnd) << c.size;
      EXPECT_EQ(Get32(b, 64), 0u) << c.size;
      EXPECT_EQ(raw.Start(0), kEnd) << c.size;
      EXPECT_EQ(raw.Size(0), 0u) << c.size;
      // The stream's chain in the FAT covers exactly its sectors.
      uint32_t n = 0;
      // Counts the links up to the end marker; the bound of 100 stops the loop if the chain were
      // circular. For 4097 bytes the expected count is (4097 + 511) / 512 = 9.
      for (uint32_t x = raw.Start(s); x != kEnd && n < 100; x = raw.Fat(x)) ++n;
      EXPECT_EQ(n, (c.size + 511) / 512) << c.size;
    }
  }
}

TEST(CompoundLayout, BytesAreDeterministicAndTheSameThroughEveryOutput) {
  // Makes a new writer with the same content on each call. Equal output from two of them shows
  // that nothing like the time of day or a memory address gets into the bytes.
  auto build = [] {
    auto w = std::make_unique<CompoundWriter>();
    w->Root().AddStream(u"Workbook", Pattern(5000, 1));
    w->Root().AddStorage(u"_VBA_PROJECT_CUR").AddStream(u"PROJECT", Pattern(200, 2));
    return w;
  };
  const auto a = Write(*build());
  const auto b = Write(*build());
  EXPECT_EQ(a, b);
  std::vector<uint8_t> viaSink;
  // The sink may be called many times with consecutive pieces, so it appends. Returning true asks
  // for more.
  ASSERT_EQ(build()->WriteToSink([&](const uint8_t* p, size_t n) {
    viaSink.insert(viaSink.end(), p, p + n);
    return true;
  }), 1);
  EXPECT_EQ(viaSink, a);
  const std::string dir = test::ScratchDir("cfb_deterministic");
  ASSERT_EQ(build()->SaveToFile(dir + "/a.cfb"), 1);
  EXPECT_EQ(test::ReadFile(dir + "/a.cfb"), a);
}

TEST(CompoundLayout, UnusedDirectoryEntriesCarryTheFreePattern) {
  auto b = OneStream(10);  // root + 1 stream: two free entries in the directory sector
  Raw raw{b};
  for (uint32_t id : {2u, 3u}) {
    const size_t e = raw.EntryOffset(id);
    for (size_t i = 0; i < 128; ++i) {
      // Bytes 68 to 79 are the left, right and child links. Filled with 0xFF they read as kFree,
      // so an unused entry links to nothing, whereas 0 would point at the root entry.
      const bool sibling = i >= 68 && i < 80;
      EXPECT_EQ(b[e + i], sibling ? 0xFF : 0x00) << "entry " << id << " byte " << i;
    }
  }
}

// Checks the sibling tree below `storage`: in-order sequence sorted by the
// format's name order, a black root, no red node with a red child, and the same
// number of black nodes on every path. Returns the in-order names.
std::vector<std::u16string> CheckSiblingTree(const Raw& raw, uint32_t storage) {
  std::vector<std::u16string> names;
  // Returns the number of black nodes on the way down to a missing link, which itself counts as
  // one. A black root with two red leaves gives 1 for each leaf and 2 for the root. There is no
  // guard against loops, so it is meant for trees as the writer made them.
  std::function<int(uint32_t, bool)> walk = [&](uint32_t id, bool parentRed) -> int {
    if (id == kFree) return 1;
    const bool red = raw.Color(id) == 0;
    EXPECT_FALSE(red && parentRed) << "red node " << id << " under a red parent";
    const int lh = walk(raw.Left(id), red);
    // Added between the two recursive calls, which is what makes the list in-order.
    names.push_back(raw.Name(id));
    const int rh = walk(raw.Right(id), red);
    EXPECT_EQ(lh, rh) << "black height differs below " << id;
    // The left height stands for both sides, since they were compared just above; a red node adds
    // nothing.
    return lh + (red ? 0 : 1);
  };
  const uint32_t root = raw.Child(storage);
  if (root != kFree) {
    EXPECT_EQ(raw.Color(root), 1) << "tree root must be black";
  }
  walk(root, false);
  return names;
}

TEST(CompoundLayout, SiblingTreesAreOrderedRedBlackTrees) {
  // A fixed seed, so each run builds the same names and a failure can be repeated.
  std::mt19937 rng(5);
  // Small counts one by one, then values around powers of two, where a balanced tree fills a level
  // or starts a new one.
  for (size_t count : {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 31, 100}) {
    CompoundWriter w;
    std::vector<std::u16string> names;
    auto& sub = w.Root().AddStorage(u"sub");
    for (size_t i = 0; i < count; ++i) {
      // Mixed lengths and cases, so both rules of the order matter.
      std::u16string n(1 + rng() % 8, u'a');
      for (auto& ch : n) ch = static_cast<char16_t>((rng() % 2 ? u'a' : u'A') + rng() % 26);
      // The two digits make the names unique even when the random letters agree: i = 37 appends
      // "73". This works for i up to 99, so the largest count is 100.
      n += static_cast<char16_t>(u'0' + i % 10);
      n += static_cast<char16_t>(u'0' + i / 10);
      // Mixes streams and storages in one sibling tree, because the order depends on the name and
      // not on the type.
      if (i % 3 == 0) ASSERT_TRUE(sub.AddStream(n, Pattern(i, 1)));
      else ASSERT_TRUE(sub.AddStorage(n).IsValid());
      names.push_back(n);
    }
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return CompoundCompareNames(a, b) < 0; });
    auto b = Write(w);
    Raw raw{b};
    const uint32_t subId = raw.Find(0, u"sub");
    ASSERT_NE(subId, kFree);
    EXPECT_EQ(CheckSiblingTree(raw, subId), names) << count << " children";
    // The reader enumerates in that same order.
    CompoundReader r;
    ASSERT_EQ(r.OpenMemory(b), 1);
    std::vector<std::u16string> listed;
    // The id found in the raw bytes is passed straight to the reader: its ids are the positions of
    // the entries in the directory.
    for (const auto& e : r.Children(static_cast<int>(subId))) listed.push_back(e.name);
    EXPECT_EQ(listed, names);
  }
}

TEST(CompoundLayout, NameOrderIsLengthFirstThenUpperCasedUnits) {
  struct Case { std::u16string a, b; int sign; };
  // "_VBA" sorts after "VBAX" because both have four units and '_' (0x5F) is above 'V' (0x56).
  // "\x05Summary" and "Workbook" both have eight, so the control character decides.
  const Case cases[] = {
      {u"Z", u"AA", -1},           {u"abc", u"ABD", -1},      {u"Book", u"BOOK", 0},
      {u"_VBA", u"VBAX", 1},       {u"\x05Summary", u"Workbook", -1},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},  {u"\u044f", u"\u042f", 0},  // Latin-1, Cyrillic
      {u"a", u"B", -1},            {u"b", u"A", 1},
  };
  for (const auto& c : cases) {
    const int r = CompoundCompareNames(c.a, c.b);
    // Reduces the result to -1, 0 or 1, because the sign is what matters and not the size of the
    // number.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(CompoundLayout, OverSevenMegabytesUsesDifatSectors) {
  // 109 FAT sectors map 109 * 128 sectors (about 7.1 MB); past that the DIFAT takes over.
  const auto data = Pattern(7'500'000, 3);
  CompoundWriter w;
  w.Root().AddStreamChunks(u"Workbook", {{data.data(), data.size()}});
  auto b = Write(w);
  const uint32_t fatSectors = Get32(b, 44);
  EXPECT_GT(fatSectors, 109u);
  EXPECT_EQ(Get32(b, 72), 1u);  // one DIFAT sector holds 127 more FAT ids
  const uint32_t difat = Get32(b, 68);
  ASSERT_NE(difat, kEnd);
  Raw raw{b};
  const size_t d = raw.SectorOffset(difat);
  // FAT sector number n is expected in sector n of the file, so the DIFAT goes on with 109, 110
  // and so on, where the header's slots stop.
  for (uint32_t i = 0; i < fatSectors - 109; ++i) EXPECT_EQ(Get32(b, d + 4 * i), 109 + i);
  EXPECT_EQ(Get32(b, d + 4 * (fatSectors - 109)), kFree);
  // The last of the 128 slots in a DIFAT sector is the link to the next one, which leaves 127 for
  // FAT ids. Here no further sector follows.
  EXPECT_EQ(Get32(b, d + 508), kEnd);
  CompoundReader r;
  // Takes the bytes out of b, which the raw view refers to, so the checks on the raw layout have
  // to come first.
  ASSERT_EQ(r.OpenMemory(std::move(b)), 1);
  std::vector<uint8_t> got;
  ASSERT_EQ(r.ReadStream(r.Find(CompoundReader::RootId, u"workbook"), got), 1);
  EXPECT_EQ(got, data);
}

TEST(CompoundLayout, LargeChunksReachTheSinkWithoutACopy) {
  const auto data = Pattern(20 * 4048, 4);
  std::vector<std::span<const uint8_t>> chunks;
  for (size_t i = 0; i < 20; ++i) chunks.emplace_back(data.data() + 4048 * i, 4048);
  CompoundWriter w;
  w.Root().AddStreamChunks(u"Workbook", chunks);
  size_t direct = 0, total = 0;
  ASSERT_EQ(w.WriteToSink([&](const uint8_t* p, size_t n) {
    // A pointer inside the caller's buffer means that the sink was handed the original memory.
    // Bytes that had passed through a buffer of the writer would have another address and not be
    // counted.
    if (p >= data.data() && p < data.data() + data.size()) direct += n;
    total += n;
    return true;
  }), 1);
  EXPECT_EQ(direct, data.size());
  EXPECT_EQ(total, w.DocumentSize());
}

TEST(CompoundLayout, StreamTooLargeForVersion3IsRefusedBeforeWriting) {
  // 2049 borrowed views of one 1 MiB buffer: just over the 2 GiB bound of version 3.
  const std::vector<uint8_t> mib(1 << 20, 0x11);
  std::vector<std::span<const uint8_t>> chunks(2049, std::span<const uint8_t>(mib));
  CompoundWriter w;
  // Adding the stream succeeds; the size is turned down when the document is written.
  ASSERT_TRUE(w.Root().AddStreamChunks(u"Huge", chunks));
  size_t calls = 0;
  EXPECT_EQ(w.WriteToSink([&](const uint8_t*, size_t) { return ++calls, true; }), -1);
  // The sink was not called at all, so a refused document leaves no partial output behind.
  EXPECT_EQ(calls, 0u);
}

TEST(CompoundLayout, ShortWriteStopsTheOutput) {
  const auto data = Pattern(30 * 4000, 1);
  std::vector<std::span<const uint8_t>> chunks;
  for (size_t i = 0; i < 30; ++i) chunks.emplace_back(data.data() + 4000 * i, 4000);
  CompoundWriter w;
  w.Root().AddStreamChunks(u"Workbook", chunks);
  // The sink accepts failAt - 1 pieces and refuses the next one. An exact count shows that it is
  // not called again after a refusal. The same writer serves all four rounds, so an aborted write
  // must leave it usable.
  for (int failAt : {1, 2, 5, 20}) {
    int calls = 0;
    EXPECT_EQ(w.WriteToSink([&](const uint8_t*, size_t) { return ++calls < failAt; }), -1);
    EXPECT_EQ(calls, failAt);
  }
}

// ----------------------------------------------------------------------- names

TEST(CompoundNames, RefusedNames) {
  // The name field has 64 bytes, which is 31 units and a terminator, so 32 units are one too many.
  // The other refused names are the empty one and those with '/', '\\', ':' or '!'.
  const std::u16string refused[] = {u"", std::u16string(32, u'x'), u"a/b", u"a\\b", u"a:b", u"a!b"};
  for (const auto& n : refused) {
    CompoundWriter w;
    EXPECT_FALSE(w.Root().AddStream(n, {1, 2}));
    EXPECT_FALSE(w.Root().AddStreamChunks(n, {}));
    // AddStorage returns a reference even when it refuses the name, so callers have to ask
    // IsValid.
    auto& s = w.Root().AddStorage(n);
    EXPECT_FALSE(s.IsValid());
    // The placeholder drops what is added to it.
    EXPECT_FALSE(s.AddStream(u"x", {1}));
    EXPECT_FALSE(s.AddStorage(u"y").IsValid());
    CompoundReader r;
    // The refused calls must leave no trace: the document still writes and opens, and its root is
    // empty.
    ASSERT_EQ(r.OpenMemory(Write(w)), 1);
    EXPECT_TRUE(r.Children(CompoundReader::RootId).empty());
  }
}

TEST(CompoundNames, LongestNameAndControlCharactersAreKept) {
  const std::u16string longest(31, u'n');
  CompoundWriter w;
  ASSERT_TRUE(w.Root().AddStream(longest, {1}));
  // The literal is split because 'C' is a hex digit: written as one piece, the escape would read
  // on and take it in as \x01C.
  ASSERT_TRUE(w.Root().AddStream(u"\x01" u"CompObj", {2}));
  CompoundReader r;
  ASSERT_EQ(r.OpenMemory(Write(w)), 1);
  EXPECT_GE(r.Find(CompoundReader::RootId, longest), 0);
  EXPECT_GE(r.Find(CompoundReader::RootId, u"\x01" u"compobj"), 0);
}

TEST(CompoundNames, SameNameIgnoringCase) {
  CompoundWriter w;
  auto& root = w.Root();
  ASSERT_TRUE(root.AddStorage(u"Macros").IsValid());
  EXPECT_FALSE(root.AddStorage(u"MACROS").IsValid());  // an existing storage is not created again
  EXPECT_FALSE(root.AddStream(u"macros", {1}));        // nor replaced by a stream
  ASSERT_TRUE(root.AddStream(u"Workbook", {1, 2, 3}));
  ASSERT_TRUE(root.AddStream(u"WORKBOOK", {4, 5}));      // a stream is rewritten
  EXPECT_FALSE(root.AddStorage(u"workbook").IsValid());
  CompoundReader r;
  ASSERT_EQ(r.OpenMemory(Write(w)), 1);
  const auto kids = r.Children(CompoundReader::RootId);
  // Six calls lead to two elements: the refused ones add nothing, and the rewritten stream keeps a
  // single entry.
  ASSERT_EQ(kids.size(), 2u);
  const int id = r.Find(CompoundReader::RootId, u"workbook");
  ASSERT_GE(id, 0);
  std::vector<uint8_t> got;
  ASSERT_EQ(r.ReadStream(id, got), 1);
  EXPECT_EQ(got, (std::vector<uint8_t>{4, 5}));
}

TEST(CompoundNames, FindIgnoresCase) {
  CompoundWriter w;
  w.Root().AddStream(u"Workbook", {1});
  w.Root().AddStream(u"\u00c4rger", {2});
  auto& s = w.Root().AddStorage(u"Sub");
  s.AddStream(u"Inner", {3});
  CompoundReader r;
  ASSERT_EQ(r.OpenMemory(Write(w)), 1);
  const int root = CompoundReader::RootId;
  EXPECT_GE(r.Find(root, u"WORKBOOK"), 0);
  EXPECT_GE(r.Find(root, u"workbook"), 0);
  EXPECT_GE(r.Find(root, u"\u00e4RGER"), 0);
  // The whole name has to match; being the end of "Workbook" is not enough.
  EXPECT_EQ(r.Find(root, u"Book"), -1);
  EXPECT_EQ(r.Find(root, u"Inner"), -1);  // only direct children
  const int sub = r.Find(root, u"sub");
  ASSERT_GE(sub, 0);
  EXPECT_GE(r.Find(sub, u"inner"), 0);
  EXPECT_EQ(r.Find(r.Find(root, u"Workbook"), u"x"), -1);  // a stream has no children
  // An id outside the directory gives the same "not found" as a missing name, so the result of one
  // Find can be passed to the next without a check.
  EXPECT_EQ(r.Find(9999, u"x"), -1);
  // The byte put in beforehand shows that a failed read empties the caller's vector instead of
  // leaving old content there.
  std::vector<uint8_t> out{9};
  EXPECT_EQ(r.ReadStream(sub, out), -1);   // a storage is not a stream
  EXPECT_EQ(r.ReadStream(root, out), -1);
  EXPECT_EQ(r.ReadStream(-1, out), -1);
  EXPECT_TRUE(out.empty());
}

// ------------------------------------------------------------------- save file

TEST(CompoundSave, ReplacesAnExistingFileAndKeepsItsPermissions) {
  const std::string dir = test::ScratchDir("cfb_save_replace");
  const std::string path = dir + "/book.xls";
  ASSERT_TRUE(test::WriteFile(path, {1, 2, 3}));
  // A mode that new files do not get under the common umasks 022 and 077, so finding it afterwards
  // means that it was carried over from the old file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  CompoundWriter w;
  w.Root().AddStream(u"Workbook", Pattern(6000, 2));
  ASSERT_EQ(w.SaveToFile(path), 1);
  EXPECT_EQ(test::ReadFile(path), Write(w));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also contains.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing but the file is left in the folder.
  size_t files = 0;
  // Counts the entries, so a temporary file left beside the document would make it two. The cast
  // keeps the compiler from warning about the unused variable.
  for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++files;
  EXPECT_EQ(files, 1u);
}

TEST(CompoundSave, FailureLeavesNoFileBehind) {
  const std::string dir = test::ScratchDir("cfb_save_fail");
  CompoundWriter w;
  w.Root().AddStream(u"Workbook", {1});
  // Problems with the target file give -2, while a refused size or a sink that stops gives -1.
  EXPECT_EQ(w.SaveToFile(dir + "/missing/book.xls"), -2);
  EXPECT_EQ(w.SaveToFile(""), -2);
  // A folder in the way: the rename fails, the folder stays as it was.
  const std::string blocked = dir + "/blocked";
  // The inner folder shows later that the content was not touched either.
  std::filesystem::create_directories(blocked + "/inside");
  EXPECT_EQ(w.SaveToFile(blocked), -2);
  EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
  EXPECT_EQ(entries, 1u);  // only "blocked": the temp file was removed
}

// ----------------------------------------------------------- hostile documents

// The same document from disk: the reader then keeps only the FAT and the
// directory and reads stream bytes from the file.
std::string OnDisk(const std::vector<uint8_t>& bytes) {
  // One file per test: tests run side by side in separate processes.
  static std::string forTest, path;
  // The path is worked out again when another test starts and reused within a test, so each call
  // overwrites the same file. Finish with readers and views of an earlier document before calling
  // this again. It needs a running test, because the name comes from the current test info.
  if (const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name(); name != forTest) {
    forTest = name;
    path = test::ScratchDir("cfb_on_disk_" + name) + "/doc.cfb";
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (!f) return path;
  // data() of an empty vector may be null, so nothing is written then; the file still exists with
  // length 0, which is the case to be tested.
  if (!bytes.empty()) {
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  // Closing flushes the data, which has to happen before a reader opens the path.
  std::fclose(f);
  return path;
}

// A stream view read in pieces of `chunk` bytes, the last one past the end.
std::vector<uint8_t> ReadView(const CompoundStreamView& v, size_t chunk) {
  // The extra chunk leaves room for the last call, which starts at the end and asks for a full
  // chunk again. With 5000 bytes and a chunk of 9000, the first read gives 5000 and the second
  // gives 0 and ends the loop.
  std::vector<uint8_t> out(static_cast<size_t>(v.Size()) + chunk);
  size_t pos = 0;
  while (size_t got = v.Read(pos, out.data() + pos, chunk)) pos += got;
  // Cut to what was really delivered, so a view that stops early differs from the expected bytes
  // in length.
  out.resize(pos);
  return out;
}

// Opens `bytes` from memory and from disk, walks the whole tree and reads every
// stream both ways (and through a view). Returns the open result; both
// readers must agree on every result and byte, and every stream read must
// give 1 or a negative code.
int OpenAndReadAll(std::vector<uint8_t> bytes, size_t* streamsRead = nullptr) {
  CompoundReader r, d;
  // The size and the copy on disk must be taken before OpenMemory, which gets the bytes by move.
  const size_t fileSize = bytes.size();
  const int onDisk = d.OpenFile(OnDisk(bytes));
  const int res = r.OpenMemory(std::move(bytes));
  EXPECT_EQ(onDisk, res);
  if (res != 1) {
    EXPECT_LT(res, 0);
    EXPECT_TRUE(r.Children(CompoundReader::RootId).empty());
    return res;
  }
  // An explicit stack instead of recursion. The ids come from the memory reader and are used for
  // both readers, so this also relies on both numbering the entries alike.
  std::vector<int> todo{CompoundReader::RootId};
  size_t visited = 0;
  while (!todo.empty()) {
    const int id = todo.back();
    todo.pop_back();
    const auto kids = r.Children(id);
    EXPECT_EQ(d.Children(id).size(), kids.size());
    for (const auto& e : kids) {
      // A directory entry takes 128 bytes, so a file of n bytes holds at most n / 128 of them. A
      // walk that ran in a circle or listed entries twice would exceed this.
      EXPECT_LT(++visited, fileSize / 128 + 1) << "more entries than the file can hold";
      if (e.isStorage) {
        todo.push_back(e.id);
        continue;
      }
      std::vector<uint8_t> data, fromDisk;
      const int s = r.ReadStream(e.id, data);
      EXPECT_EQ(d.ReadStream(e.id, fromDisk), s);
      EXPECT_TRUE(fromDisk == data);
      CompoundStreamView view;
      EXPECT_EQ(d.OpenStreamView(e.id, view), s);
      // The view is read just when opening it succeeded. Pieces of 700 bytes do not line up with
      // sectors, so most reads cross a sector edge.
      EXPECT_TRUE(s != 1 || ReadView(view, 700) == data);
      EXPECT_TRUE(s == 1 || s < 0);
      if (s == 1) {
        EXPECT_EQ(data.size(), e.size);
        // The size field is not taken at its word: a stream that reads successfully cannot be
        // longer than the file it came from.
        EXPECT_LE(data.size(), fileSize);
        // Adds to the caller's counter without resetting it, so a loop can sum up over many
        // documents.
        if (streamsRead) ++*streamsRead;
      } else {
        EXPECT_TRUE(data.empty());
      }
    }
  }
  return res;
}

// Returns the open result when the document is refused, otherwise the result of reading the
// stream. Both can be -2, so tests that need to tell them apart also call OpenAndReadAll. For an
// unknown name, Find gives -1 and the read then fails with -1 as well.
int ReadNamed(const std::vector<uint8_t>& bytes, std::u16string_view name,
              std::vector<uint8_t>* out = nullptr) {
  CompoundReader r, d;
  const int res = r.OpenMemory(bytes);
  EXPECT_EQ(d.OpenFile(OnDisk(bytes)), res);
  if (res != 1) return res;
  std::vector<uint8_t> data, fromDisk;
  const int id = r.Find(CompoundReader::RootId, name);
  EXPECT_EQ(d.Find(CompoundReader::RootId, name), id);
  const int s = r.ReadStream(id, data);
  EXPECT_EQ(d.ReadStream(id, fromDisk), s);
  EXPECT_TRUE(fromDisk == data);
  CompoundStreamView view;
  EXPECT_EQ(d.OpenStreamView(id, view), s);
  if (s == 1) {
    EXPECT_TRUE(ReadView(view, 333) == data);
  }
  // Also done after a failed read, which hands the caller an empty vector. When the document did
  // not open, out keeps what it had.
  if (out) *out = std::move(data);
  return s;
}

TEST(CompoundHostile, NotACompoundDocument) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, {0xD0, 0xCF, 0x11, 0xE0}, std::vector<uint8_t>(512, 0), Pattern(4096, 3)};
  for (const auto& in : inputs) {
    EXPECT_FALSE(CompoundReader::LooksLikeCompound(in));
    CompoundReader r;
    EXPECT_EQ(r.OpenMemory(in), -2);
    EXPECT_FALSE(r.IsOpen());
  }
  auto header = OneStream(10);
  // One byte short of a header: the signature still matches, but the document cannot be opened.
  // LooksLikeCompound is thus a first check, not a promise.
  header.resize(511);
  EXPECT_TRUE(CompoundReader::LooksLikeCompound(header));
  CompoundReader r;
  EXPECT_EQ(r.OpenMemory(header), -2);
  EXPECT_EQ(r.OpenFile("/nonexistent/file.xls"), -2);
  EXPECT_EQ(r.OpenFile(test::ScratchDir("cfb_dir_open")), -2);  // a folder is not a file
}

TEST(CompoundHostile, BadHeaderFields) {
  // The last member is the width of the field, 2 or 4 bytes.
  struct Case { const char* what; size_t off; uint32_t value; int bytes; };
  const Case cases[] = {
      {"major version 2", 26, 2, 2},        {"major version 5", 26, 5, 2},
      {"sector shift 10", 30, 10, 2},       {"sector shift 0", 30, 0, 2},
      {"sector shift 31", 30, 31, 2},       {"mini sector shift 7", 32, 7, 2},
      {"FAT sector id beyond file", 76, 5000, 4},
      {"directory start beyond file", 48, 5000, 4},
      {"directory start is end of chain", 48, kEnd, 4},
      {"directory start is a special id", 48, 0xFFFFFFFA, 4},
  };
  for (const auto& c : cases) {
    auto b = OneStream(5000);
    // Two-byte fields are written by hand, because Put32 would also overwrite the field that
    // follows.
    if (c.bytes == 2) b[c.off] = static_cast<uint8_t>(c.value), b[c.off + 1] = static_cast<uint8_t>(c.value >> 8);
    else Put32(b, c.off, c.value);
    // Damage to these header fields makes the whole document unreadable, so opening fails instead
    // of a single stream.
    EXPECT_EQ(OpenAndReadAll(b), -2) << c.what;
  }
}

TEST(CompoundHostile, BrokenStreamChains) {
  // "S" is 5000 bytes: 10 sectors in one chain.
  struct Case {
    const char* what;
    std::function<void(Raw&, uint32_t s)> damage;
  };
  // The changes name the k-th sector as Start(s) + k, which relies on the writer placing the
  // sectors of a stream one after another.
  const Case cases[] = {
      {"cycle back to the first sector",
       [](Raw& r, uint32_t s) { Put32(r.b, r.FatOffset(r.Start(s) + 5), r.Start(s)); }},
      {"sector pointing to itself",
       [](Raw& r, uint32_t s) { Put32(r.b, r.FatOffset(r.Start(s)), r.Start(s)); }},
      {"chain shorter than the size",
       [](Raw& r, uint32_t s) { Put32(r.b, r.FatOffset(r.Start(s) + 3), kEnd); }},
      {"free sector inside the chain",
       [](Raw& r, uint32_t s) { Put32(r.b, r.FatOffset(r.Start(s) + 3), kFree); }},
      {"next sector beyond the file",
       [](Raw& r, uint32_t s) { Put32(r.b, r.FatOffset(r.Start(s) + 3), 4000); }},
      {"next sector beyond the FAT",
       [](Raw& r, uint32_t s) { Put32(r.b, r.FatOffset(r.Start(s) + 3), 0xFFFFFF00); }},
      {"start sector beyond the file",
       [](Raw& r, uint32_t s) { Put32(r.b, r.EntryOffset(s) + 116, 777); }},
      {"start sector is end of chain",
       [](Raw& r, uint32_t s) { Put32(r.b, r.EntryOffset(s) + 116, kEnd); }},
      {"size of 4 GB - 1", [](Raw& r, uint32_t s) { Put32(r.b, r.EntryOffset(s) + 120, 0xFFFFFFFF); }},
      {"size one sector longer than the chain",
       [](Raw& r, uint32_t s) { Put32(r.b, r.EntryOffset(s) + 120, 5000 + 512); }},
  };
  for (const auto& c : cases) {
    auto b = OneStream(5000);
    Raw raw{b};
    const uint32_t s = raw.Find(0, u"S");
    c.damage(raw, s);
    std::vector<uint8_t> out;
    // Each kind of damage must end in an error with no bytes, not in a shortened stream. A size of
    // 5512, for example, needs 11 sectors where the chain has 10.
    EXPECT_EQ(ReadNamed(b, u"S", &out), -2) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
    EXPECT_EQ(OpenAndReadAll(b), 1) << c.what;  // the directory itself is sound
  }
}

TEST(CompoundHostile, BrokenMiniStreamChains) {
  struct Case {
    const char* what;
    std::function<void(Raw&, uint32_t s)> damage;
    bool otherStreamReadable;  // a regular stream "Big" beside the small one
  };
  // The header holds the first mini FAT sector at offset 60, and a link takes four bytes. This
  // reaches the 128 links of that first sector, which is enough for the 16 used here.
  auto miniFatOffset = [](Raw& r, uint32_t m) { return r.SectorOffset(Get32(r.b, 60)) + 4 * m; };
  // The small stream's 16 mini sectors fill 1024 bytes, so the mini stream has two sectors, and
  // cutting its chain after the first loses half of it. The numbers 90 and 100 lie beyond those
  // 16.
  const Case cases[] = {
      {"mini chain cycle", [&](Raw& r, uint32_t s) { Put32(r.b, miniFatOffset(r, r.Start(s) + 4), r.Start(s)); }, true},
      {"mini chain shorter than the size", [&](Raw& r, uint32_t s) { Put32(r.b, miniFatOffset(r, r.Start(s) + 2), kEnd); }, true},
      {"mini sector beyond the mini stream", [&](Raw& r, uint32_t s) { Put32(r.b, miniFatOffset(r, r.Start(s) + 2), 100); }, true},
      {"mini start beyond the mini stream", [](Raw& r, uint32_t s) { Put32(r.b, r.EntryOffset(s) + 116, 90); }, true},
      {"mini stream chain cut", [](Raw& r, uint32_t) { Put32(r.b, r.FatOffset(r.Start(0)), kEnd); }, true},
      {"mini stream start beyond file", [](Raw& r, uint32_t) { Put32(r.b, r.EntryOffset(0) + 116, 9999); }, true},
      {"mini stream larger than the file", [](Raw& r, uint32_t) { Put32(r.b, r.EntryOffset(0) + 120, 0x7FFFFFFF); }, true},
      {"mini FAT start beyond file", [](Raw& r, uint32_t) { Put32(r.b, 60, 9999); }, true},
  };
  for (const auto& c : cases) {
    CompoundWriter w;
    w.Root().AddStream(u"S", Pattern(1000, 1));  // 16 mini sectors
    // Above the cutoff, so it is read through the FAT alone and must come out whole whatever
    // happens to the mini stream.
    w.Root().AddStream(u"Big", Pattern(5000, 2));
    auto b = Write(w);
    Raw raw{b};
    c.damage(raw, raw.Find(0, u"S"));
    EXPECT_EQ(ReadNamed(b, u"S"), -2) << c.what;
    std::vector<uint8_t> big;
    EXPECT_EQ(ReadNamed(b, u"Big", &big), c.otherStreamReadable ? 1 : -2) << c.what;
    if (c.otherStreamReadable) {
      EXPECT_EQ(big, Pattern(5000, 2)) << c.what;
    }
  }
}

TEST(CompoundHostile, BrokenDirectoryTrees) {
  // Root holds storage "A" with streams "x", "y", "z", and streams "B" and "p".
  // A bad link ends its branch and an entry reached twice is skipped, so the
  // walk ends and lists each entry once; what stays reachable is listed.
  struct Case {
    const char* what;
    std::function<void(Raw&)> damage;
    std::vector<std::u16string> root, a;  // listings after the damage
  };
  // Follows a path such as "A/y" from the root entry, one name at a time. The path has to exist at
  // the moment of the call, so ids are looked up before the link that leads to them is changed.
  auto id = [](Raw& r, std::u16string_view path) {
    uint32_t cur = 0;
    size_t pos = 0;
    while (pos < path.size()) {
      const size_t slash = path.find(u'/', pos);
      const auto part = path.substr(pos, slash == path.npos ? path.npos : slash - pos);
      cur = r.Find(cur, part);
      pos = slash == path.npos ? path.size() : slash + 1;
    }
    return cur;
  };
  auto link = [](Raw& r, uint32_t entry, size_t field, uint32_t to) {
    Put32(r.b, r.EntryOffset(entry) + field, to);
  };
  // Offsets inside a directory entry, the same as in Raw's Left, Right and Child.
  constexpr size_t kLeft = 68, kRight = 72, kChild = 76;
  const std::vector<std::u16string> all{u"A", u"B", u"p"}, xyz{u"x", u"y", u"z"};
  const Case cases[] = {
      // In "A" the tree is y with x on the left and z on the right.
      {"sibling is itself", [&](Raw& r) { link(r, id(r, u"A/y"), kLeft, id(r, u"A/y")); }, all, {u"y", u"z"}},
      {"sibling loops to the tree root", [&](Raw& r) { link(r, id(r, u"A/x"), kRight, id(r, u"A/y")); }, all, xyz},
      {"child is the storage itself", [&](Raw& r) { link(r, id(r, u"A"), kChild, id(r, u"A")); }, all, {}},
      {"child is the root", [&](Raw& r) { link(r, id(r, u"A"), kChild, 0); }, all, {}},
      {"two storages share a child",
       [&](Raw& r) {
         // Turns the stream "B" into a storage, so that it can have a child link at all.
         r.b[r.EntryOffset(id(r, u"B")) + 66] = 1;
         link(r, id(r, u"B"), kChild, r.Child(id(r, u"A")));
       },
       all, xyz},
      {"sibling beyond the directory", [&](Raw& r) { link(r, id(r, u"A/x"), kLeft, 1000); }, all, xyz},
      {"child beyond the directory", [&](Raw& r) { link(r, id(r, u"A"), kChild, 0x7FFFFFFF); }, all, {}},
      {"child is an unused entry", [&](Raw& r) { link(r, id(r, u"A"), kChild, 7); }, all, {}},
      {"entry of unknown type is left out, its links followed",
       [&](Raw& r) { r.b[r.EntryOffset(id(r, u"A/y")) + 66] = 9; }, all, {u"x", u"z"}},
      {"root entry of the wrong type", [&](Raw& r) { r.b[r.EntryOffset(0) + 66] = 0; }, all, xyz},
      {"a second root entry is not listed", [&](Raw& r) { r.b[r.EntryOffset(id(r, u"p")) + 66] = 5; },
       {u"A", u"B"}, xyz},
  };
  for (const auto& c : cases) {
    CompoundWriter w;
    auto& a = w.Root().AddStorage(u"A");
    a.AddStream(u"x", {1});
    a.AddStream(u"y", {2});
    a.AddStream(u"z", {3});
    w.Root().AddStream(u"B", {4});
    w.Root().AddStream(u"p", {5});  // seven entries: entry 7 of the second sector is free
    auto b = Write(w);
    Raw raw{b};
    c.damage(raw);
    // Opening still gives 1, unlike with a broken directory chain: faults in the links cost just
    // the entries that can no longer be reached. In the first case "x" is lost, because the left
    // link of "y" no longer leads to it.
    EXPECT_EQ(OpenAndReadAll(b), 1) << c.what;
    CompoundReader r;
    ASSERT_EQ(r.OpenMemory(b), 1) << c.what;
    auto names = [&r](int storage) {
      std::vector<std::u16string> n;
      for (const auto& e : r.Children(storage)) n.push_back(e.name);
      return n;
    };
    EXPECT_EQ(names(CompoundReader::RootId), c.root) << c.what;
    EXPECT_EQ(names(r.Find(CompoundReader::RootId, u"A")), c.a) << c.what;
  }
}

TEST(CompoundHostile, BrokenDirectoryChain) {
  struct Case {
    const char* what;
    std::function<void(Raw&)> damage;
  };
  const Case cases[] = {
      {"directory chain cycles", [](Raw& r) { Put32(r.b, r.FatOffset(Get32(r.b, 48) + 1), Get32(r.b, 48)); }},
      {"directory chain leaves the file", [](Raw& r) { Put32(r.b, r.FatOffset(Get32(r.b, 48)), 5000); }},
  };
  for (const auto& c : cases) {
    CompoundWriter w;
    for (char16_t ch = u'a'; ch < u'k'; ++ch) w.Root().AddStream(std::u16string(1, ch), {1});
    // With four entries to a sector the chain has two links, so one can be bent back to the start
    // or out of the file.
    auto b = Write(w);  // eleven entries in three directory sectors
    Raw raw{b};
    c.damage(raw);
    // Without a complete directory there is nothing to list, so the open itself fails.
    EXPECT_EQ(OpenAndReadAll(b), -2) << c.what;
  }
}

TEST(CompoundHostile, CyclicDifatChain) {
  const auto data = Pattern(7'500'000, 3);
  CompoundWriter w;
  w.Root().AddStreamChunks(u"Workbook", {{data.data(), data.size()}});
  auto b = Write(w);
  const uint32_t difat = Get32(b, 68);
  const uint32_t listed = Get32(b, 44) - 109;  // ids in the DIFAT sector
  // The header takes one sector, as in Raw::SectorOffset, with version 3's size of 512.
  const size_t d = size_t{difat + 1} * 512;
  const size_t last = d + 508;
  // The header asks for more FAT sectors than one DIFAT sector holds, the
  // DIFAT sector is full of valid ids and chains to itself.
  Put32(b, 44, 109 + 127 + 5);
  // The slots not in use get sector 0, an id inside the file, so that the ids themselves give no
  // reason to stop. The header now asks for 241 FAT sectors: 109 from the header and 127 from here
  // make 236, and for the other 5 the reader has to follow the link.
  for (uint32_t i = listed; i < 127; ++i) Put32(b, d + 4 * i, 0);
  Put32(b, last, difat);
  EXPECT_EQ(OpenAndReadAll(b), -2);
  // Chained to a sector beyond the file.
  Put32(b, last, 100000);
  EXPECT_EQ(OpenAndReadAll(b), -2);
}

TEST(CompoundTolerance, SloppyFilesOtherReadersAccept) {
  struct Case {
    const char* what;
    // Gets the vector itself rather than a Raw, because one of the changes shortens the document.
    std::function<void(std::vector<uint8_t>&)> change;
  };
  const Case cases[] = {
      {"garbage in the high dword of a version 3 size",
       [](auto& b) { Raw r{b}; Put32(b, r.EntryOffset(r.Find(0, u"Workbook")) + 124, 0xDEADBEEF); }},
      {"header announces more FAT sectors than it lists", [](auto& b) { Put32(b, 44, 3); }},
      {"garbage in the high bits of the FAT count", [](auto& b) { Put32(b, 44, 0x00800001); }},
      {"last sector not padded", [](auto& b) { b.erase(b.end() - 100, b.end()); }},
      {"chain runs on past the size",
       [](auto& b) {
         Raw r{b};
         // Looked up before the size changes. The new size of 4200 stays above 4096; a smaller one
         // would make the reader look for the stream in the mini stream.
         const uint32_t s = r.Find(0, u"Workbook");
         Put32(b, r.EntryOffset(s) + 120, 4200);  // 9 of the 10 sectors are needed
       }},
      {"byte order mark missing", [](auto& b) { b[28] = b[29] = 0; }},
      {"directory sector count set in version 3", [](auto& b) { Put32(b, 40, 1); }},
      {"bad name length falls back to the terminator",
       [](auto& b) { Raw r{b}; b[r.EntryOffset(r.Find(0, u"Workbook")) + 64] = 99; }},
  };
  for (const auto& c : cases) {
    CompoundWriter w;
    w.Root().AddStream(u"Workbook", Pattern(4800, 1));  // 10 sectors, 320 bytes unused at the end
    auto b = Write(w);
    c.change(b);
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadNamed(b, u"Workbook", &got), 1) << c.what;
    // Converting to std::string compares the text; two const char pointers would be compared by
    // address.
    const size_t want = c.what == std::string("chain runs on past the size") ? 4200 : 4800;
    const auto all = Pattern(4800, 1);
    EXPECT_EQ(got, std::vector<uint8_t>(all.begin(), all.begin() + want)) << c.what;
  }
}

TEST(CompoundTolerance, FileCutInsideTheLastStreamIsAnError) {
  auto b = OneStream(4800);
  // The last sector has 320 unused bytes. Cutting 100, as the test above does, stays within the
  // padding, but 400 reaches 80 bytes into the data.
  b.erase(b.end() - 400, b.end());  // the stream's last 80 bytes are gone
  EXPECT_EQ(ReadNamed(b, u"S"), -2);
}

TEST(CompoundStreamViews, ChainOutOfSectorOrderReadsInAnyPieces) {
  // Sectors 1 and 2 of a 10-sector stream change places, and so do 5 and 8:
  // the chain jumps back and forth, runs of neighbours are read in one go.
  const auto want = Pattern(5000, 7);
  auto b = OneStream(5000);
  Raw raw{b};
  const uint32_t id = raw.Find(0, u"S");
  std::vector<uint32_t> chain;
  for (uint32_t s = raw.Start(id); s != kEnd; s = raw.Fat(s)) chain.push_back(s);
  ASSERT_EQ(chain.size(), 10u);
  // Swaps the contents of two sectors and their places in the list, so that the list still names
  // the sectors in reading order. The links in the FAT are not touched until the loop below.
  const auto swap = [&](size_t i, size_t j) {
    std::swap_ranges(b.begin() + raw.SectorOffset(chain[i]), b.begin() + raw.SectorOffset(chain[i]) + 512,
                     b.begin() + raw.SectorOffset(chain[j]));
    std::swap(chain[i], chain[j]);
  };
  swap(1, 2);
  swap(5, 8);
  // Writes the new order into the FAT, with the end marker last. The first sector did not change
  // places, so the start in the directory entry is still right.
  for (size_t i = 0; i < chain.size(); ++i) Put32(b, raw.FatOffset(chain[i]), i + 1 < chain.size() ? chain[i + 1] : kEnd);
  std::vector<uint8_t> out;
  ASSERT_EQ(ReadNamed(b, u"S", &out), 1);
  EXPECT_TRUE(out == want);
  CompoundReader d;
  ASSERT_EQ(d.OpenFile(OnDisk(b)), 1);
  CompoundStreamView v;
  ASSERT_EQ(d.OpenStreamView(d.Find(CompoundReader::RootId, u"S"), v), 1);
  EXPECT_FALSE(v.InMemory());
  // Piece sizes just around one sector, several sectors, one byte short of the stream, the whole
  // stream and more than it holds.
  for (size_t chunk : {1, 63, 511, 512, 513, 1024, 1536, 4999, 5000, 9000})
    EXPECT_TRUE(ReadView(v, chunk) == want) << chunk;
  // Reads at every offset across the swapped sectors' edges.
  for (uint64_t at : {0, 511, 512, 1023, 1024, 1535, 2559, 2560, 4095, 4096, 4999}) {
    uint8_t got[700];
    const size_t n = v.Read(at, got, sizeof got);
    // A read near the end delivers what is left: at 4999 that is one byte, at 4095 still the full
    // 700.
    ASSERT_EQ(n, std::min<size_t>(sizeof got, 5000 - at)) << at;
    EXPECT_TRUE(std::equal(got, got + n, want.begin() + at)) << at;
  }
  uint8_t one;
  EXPECT_EQ(v.Read(5000, &one, 1), 0u);
}

TEST(CompoundStreamViews, ViewOutlivesItsReaderAndSmallStreamsAreInMemory) {
  CompoundWriter w;
  w.Root().AddStream(u"Big", Pattern(6000, 1));
  w.Root().AddStream(u"Small", Pattern(100, 2));
  const auto b = Write(w);
  // Declared outside the block so that they remain when the reader is destroyed at its end.
  CompoundStreamView big, small;
  {
    CompoundReader d;
    ASSERT_EQ(d.OpenFile(OnDisk(b)), 1);
    ASSERT_EQ(d.OpenStreamView(d.Find(CompoundReader::RootId, u"Big"), big), 1);
    ASSERT_EQ(d.OpenStreamView(d.Find(CompoundReader::RootId, u"Small"), small), 1);
    CompoundStreamView none;
    EXPECT_EQ(d.OpenStreamView(CompoundReader::RootId, none), -1);
    EXPECT_EQ(d.OpenStreamView(99, none), -1);
  }
  EXPECT_FALSE(big.InMemory());
  // A stream below the cutoff lies in the mini stream and is held in memory, even when the
  // document was opened from disk; a large one keeps reading from the file.
  EXPECT_TRUE(small.InMemory());
  EXPECT_TRUE(ReadView(big, 1000) == Pattern(6000, 1));
  EXPECT_TRUE(small.TakeBytes() == Pattern(100, 2));
}

TEST(CompoundHostile, RandomDamageNeverCrashes) {
  // A document with every kind of structure, damaged at random in its first
  // sectors (header, FAT, directory, mini FAT) and at random places.
  CompoundWriter w(3);
  w.Root().AddStream(u"Workbook", Pattern(9000, 1));
  // This stream and "PROJECT" are below the cutoff, while "Workbook" and "dir" are above it, so
  // both ways of storing streams get damaged.
  w.Root().AddStream(u"\x05SummaryInformation", Pattern(400, 2));
  auto& vba = w.Root().AddStorage(u"_VBA_PROJECT_CUR");
  vba.AddStream(u"PROJECT", Pattern(700, 3));
  vba.AddStorage(u"VBA").AddStream(u"dir", Pattern(5000, 4));
  const auto good = Write(w);
  // The fixed seed makes the 3000 documents the same on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  size_t opened = 0, streams = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    auto b = good;
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; ++f) {
      // One change in four may fall anywhere; the others go to the first 3072 bytes, where a hit
      // on a structure is more likely than in stream data.
      const size_t span = rng() % 4 == 0 ? b.size() : std::min<size_t>(b.size(), 512 * 6);
      const size_t at = rng() % span;
      switch (rng() % 4) {
        case 0: b[at] = static_cast<uint8_t>(rng()); break;
        case 1: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        // Aligned down to four bytes, so it replaces a whole link or sector id. Values below 64
        // are often valid sectors and lead to wrong or circular chains instead of an immediate
        // refusal.
        case 2: if (at + 4 <= b.size()) Put32(b, at & ~size_t{3}, rng() % 64); break;
        // The values from 0xFFFFFFF0 up include kEnd and kFree, so this cuts chains or puts a
        // marker where an id belongs.
        case 3: if (at + 4 <= b.size()) Put32(b, at & ~size_t{3}, 0xFFFFFFF0u | (rng() % 16)); break;
      }
    }
    // About one document in eight is also cut short, possibly to nothing.
    if (rng() % 8 == 0) b.resize(rng() % b.size());
    if (OpenAndReadAll(std::move(b), &streams) == 1) ++opened;
  }
  // Shows that the damage was not so heavy that each document was turned down at once; some were
  // opened and their streams read.
  EXPECT_GT(opened, 0u);
  EXPECT_GT(streams, 0u);
}

}  // namespace
}  // namespace tessel::platform
