/*
 * Exercises the byte buffer that record bodies are built in and read from, and the list that joins
 * several buffers into one run of bytes. The blob tests cover byte order, growth, the text forms
 * and reads past the data; the list tests cover how appended bytes are cut into chunks and how
 * reads cross entries. The two report trouble differently: the blob's readers give zero or
 * shortened text, while the list's calls return -1.
 */
#include "records/qxBLOB.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

// The capacity equals the number of bytes given, so no spare room lies behind the data.
std::unique_ptr<TXLSBlob> BlobOf(std::initializer_list<uint8_t> bytes) {
  auto b = std::make_unique<TXLSBlob>(static_cast<uint32_t>(bytes.size()));
  for (uint8_t v : bytes) b->AddByte(v);
  return b;
}

TEST(TXLSBlob, ValuesAreLittleEndianAndGrowExactly) {
  TXLSBlob b(0);
  b.AddWord(0x0809);
  b.AddLong(0x11223344);
  b.AddDouble(1.5);
  // 2 + 4 + 8 bytes; the long therefore starts at offset 2 and the double at 6.
  EXPECT_EQ(b.GetBuffSize(), 14u);  // exact growth, no reserve
  EXPECT_EQ(b.GetDataSize(), 14u);
  EXPECT_EQ(b.GetBuff()[0], 0x09);
  EXPECT_EQ(b.GetBuff()[1], 0x08);
  EXPECT_EQ(b.GetWord(0), 0x0809);
  EXPECT_EQ(b.GetLong(2), 0x11223344u);
  EXPECT_EQ(b.GetDouble(6), 1.5);

  TXLSBlob c(10);
  c.SetWord(7, 100);  // a write past the capacity grows it to the write's end
  EXPECT_EQ(c.GetBuffSize(), 102u);
  // A write by position does not count as appended data: the buffer now has 100 + 2 bytes, the
  // data size is still 0.
  EXPECT_EQ(c.GetDataSize(), 0u);
  TXLSBlob d(10);
  // Setting the data size does not grow the buffer, so 1000 is cut to the capacity of 10.
  d.SetDataSize(1000);
  EXPECT_EQ(d.GetDataSize(), 10u);
}

TEST(TXLSBlob, TextReadersStopAtNulUnlessAskedNotTo) {
  TXLSBlob b(0);
  // The explicit length is needed: built from the bare literal, the string would end at the NUL
  // and both readers would agree.
  b.AddString(std::string("AB\0CD", 5));
  EXPECT_EQ(b.GetString(0, 5), "AB");
  EXPECT_EQ(b.GetStringWithZero(0, 5), std::string("AB\0CD", 5));
  TXLSBlob w(0);
  w.AddWideString(std::u16string(u"x\0y", 3));
  // The length argument counts bytes, so three UTF-16 units need 6.
  EXPECT_EQ(w.GetWideString(0, 6), u"x");
  EXPECT_EQ(w.GetWideStringWithZero(0, 6).size(), 3u);
}

TEST(TXLSBlob, BiffStringFormsAndOptionBits) {
  struct Case {
    std::vector<uint8_t> bytes;
    // is8bit means a character count of one byte instead of two, not 8-bit text; iswide means that
    // an option byte follows the count.
    bool is8bit, iswide;
    std::u16string text;
    uint32_t end;
  };
  const Case cases[] = {
      {{2, 1, 'h', 0, 'i', 0}, true, true, u"hi", 6},        // short count, UTF-16
      {{2, 0, 0, 'o', 'k'}, false, true, u"ok", 5},           // long count, 8-bit
      {{2, 5, 'a', 0, 'b', 0}, true, true, u"ab", 6},         // bit 0 of 0x05 selects UTF-16
      {{3, 'x', 0xE9, 'z'}, true, false, u"x\u00E9z", 4},     // BIFF5: code page 1252
      {{3, 'a', 0, 'c'}, true, false, u"a", 4},               // cut at NUL, index past all
  };
  for (const auto& c : cases) {
    TXLSBlob b(0);
    b.AddBytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    uint32_t index = 0;
    EXPECT_EQ(b.GetBiffString(index, c.is8bit, c.iswide), c.text);
    EXPECT_EQ(index, c.end);
  }
}

TEST(TXLSBlob, ReadsOutsideTheBufferGiveZero) {
  TXLSBlob b(3);
  b.AddByte(1);
  b.AddWord(2);
  EXPECT_EQ(b.GetWord(2), 0);  // would straddle the end
  // Four bytes are wanted and three are held: the result is zero as a whole, not 0x0201 put
  // together from those present.
  EXPECT_EQ(b.GetLong(0), 0u);
  EXPECT_EQ(b.GetStringWithZero(2, 100).size(), 1u);
  uint32_t index = 0;
  TXLSBlob s(0);
  s.AddBytes("\xFF\x01", 2);  // claims 255 UTF-16 characters, holds none
  EXPECT_TRUE(s.GetBiffString(index, true, true).empty());
}

TEST(TXLSBlobList, AppendFillsChunksOf4048) {
  struct Case {
    std::vector<uint32_t> records;
    std::vector<uint32_t> chunks;
  };
  // Appending tops up the last chunk before it opens another: of 4000 + 100 bytes, 48 of the
  // second record fill the first chunk and 52 start the next. 10000 bytes leave 10000 - 2 x 4048 =
  // 1904.
  const Case cases[] = {
      {{10000}, {4048, 4048, 1904}},
      {{4048}, {4048}},
      {{4048, 1}, {4048, 1}},
      {{0}, {}},  // an empty record opens no chunk
      {{4000, 100}, {4048, 52}},
  };
  for (const auto& c : cases) {
    TXLSBlobList list;
    uint32_t total = 0;
    for (uint32_t n : c.records) {
      auto b = std::make_unique<TXLSBlob>(n);
      for (uint32_t i = 0; i < n; ++i) b->AddByte(static_cast<uint8_t>(i));
      list.Append(std::move(b));
      total += n;
    }
    EXPECT_EQ(list.TotalSize(), static_cast<int32_t>(total));
    ASSERT_EQ(list.GetCount(), static_cast<int>(c.chunks.size()));
    for (size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(list.Get(static_cast<int>(i))->GetDataSize(), c.chunks[i]);
    std::vector<uint8_t> written;
    list.Write([&](const uint8_t* p, size_t n) { written.insert(written.end(), p, p + n); return true; });
    EXPECT_EQ(written.size(), total);
  }
}

TEST(TXLSBlobList, ShortWriteIsAFailure) {
  TXLSBlobList list;
  list.AppendBytes(std::string(5000, 'x').data(), 5000);
  int calls = 0;
  // 5000 bytes make two chunks, 4048 and 952, and the callback refuses the second.
  EXPECT_EQ(list.Write([&](const uint8_t*, size_t) { return ++calls < 2; }), -1);
  EXPECT_EQ(calls, 2);
}

TEST(TXLSBlobList, ReadsAcrossContinueBodies) {
  TXLSBlobList list;
  list.Put(0, BlobOf({1, 2, 3}));
  list.Put(1, BlobOf({4, 5}));
  list.Put(2, BlobOf({6}));
  EXPECT_EQ(list.TotalSize(), 6);
  std::unique_ptr<TXLSBlob> data;
  ASSERT_EQ(list.GetData(2, 3, data), 1);  // starts in the first body, ends in the third
  EXPECT_EQ(data->GetByte(0), 3);
  EXPECT_EQ(data->GetByte(2), 5);
  ASSERT_EQ(list.GetData(0, 6, data), 1);
  EXPECT_EQ(data->GetByte(5), 6);
  EXPECT_EQ(list.GetData(6, 1, data), -1);
  // A failed read clears the pointer, so the blob of the previous read cannot be taken for its
  // result.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(list.GetData(4, 5, data), -1);  // runs past the end
  EXPECT_EQ(list.GetData(0, 0x7FFFFFFF, data), -1);  // no allocation of an absurd length
}

TEST(TXLSBlobList, EmptyEntryEndsAReadAcrossIt) {
  TXLSBlobList list;
  list.Put(0, BlobOf({1, 2}));
  list.Put(1, nullptr);
  list.Put(2, BlobOf({3}));
  EXPECT_EQ(list.TotalSize(), 3);
  TXLSBlob out(4);
  // Offset 1 plus 2 bytes lies within the total of 3, but the read meets the null entry on its way
  // and fails instead of stepping over it.
  EXPECT_EQ(list.CopyData(1, 2, out), -1);
}

TEST(TXLSBlobList, GetWideStringComparesTheWholeOptionByte) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t length;
    std::u16string text;
    int32_t size;
  };
  // The size counts the option byte and the characters asked for, 1 + 2 x 2 = 5 or 1 + 2 = 3. A
  // NUL shortens the text but not the size, as the last row shows.
  const Case cases[] = {
      {{1, 'h', 0, 'i', 0}, 2, u"hi", 5},
      {{5, 'h', 'i'}, 2, u"hi", 3},  // 0x05 is not exactly 1: 8-bit text
      {{0, 'a', 0}, 2, u"a", 3},
  };
  for (const auto& c : cases) {
    TXLSBlobList list;
    auto b = std::make_unique<TXLSBlob>(0);
    b->AddBytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    list.Put(0, std::move(b));
    std::u16string res;
    int32_t size = 0;
    ASSERT_EQ(list.GetWideString(0, c.length, res, size), 1);
    EXPECT_EQ(res, c.text);
    EXPECT_EQ(size, c.size);
  }
  TXLSBlobList shortList;
  shortList.Put(0, BlobOf({1, 'a'}));
  std::u16string res = u"keep";
  int32_t size = 7;
  // One character is there and four are asked for: the call fails and leaves both outputs as they
  // were.
  EXPECT_EQ(shortList.GetWideString(0, 4, res, size), -1);
  EXPECT_EQ(res, u"keep");
  EXPECT_EQ(size, 7);
}

}  // namespace
}  // namespace tessel
