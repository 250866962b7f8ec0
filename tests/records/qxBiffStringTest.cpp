/*
 * Checks the writers of BIFF strings against exact bytes, then reads the result back with
 * TXLSCursor, which has to finish right at the end. UTF-16 text is written as count, option byte
 * and two bytes per unit, byte strings as a count and the bytes unchanged. BiffStringSize must
 * agree with both, because a caller of PutBiffString sizes its buffer by it.
 */
#include "records/qxBiffString.h"

#include <gtest/gtest.h>

#include <vector>

#include "records/qxBLOB.h"
#include "records/qxCursor.h"

namespace tessel {
namespace {

std::vector<uint8_t> Bytes(const TXLSBlob& b) { return {b.GetBuff(), b.GetBuff() + b.GetDataSize()}; }

TEST(BiffStringWriter, WritesTheFormsTheCursorReads) {
  struct Case {
    std::u16string text;
    size_t countSize;
    std::vector<uint8_t> want;
  };
  // The count is in UTF-16 units, so U+1F600 has count 2 and is stored as D83D DE00, low bytes
  // first. Empty text keeps its option byte.
  const Case cases[] = {
      {u"", 1, {0x00, 0x01}},
      {u"Ab", 1, {0x02, 0x01, 'A', 0, 'b', 0}},
      {u"\u20AC", 2, {0x01, 0x00, 0x01, 0xAC, 0x20}},
      {u"\U0001F600", 2, {0x02, 0x00, 0x01, 0x3D, 0xD8, 0x00, 0xDE}},
  };
  for (const auto& c : cases) {
    TXLSBlob b(0);
    AddBiffString(b, c.text, c.countSize);
    EXPECT_EQ(Bytes(b), c.want);
    EXPECT_EQ(b.GetDataSize(), BiffStringSize(c.text, c.countSize));
    TXLSCursor r(b.GetBuff(), b.GetDataSize());
    EXPECT_EQ(r.BiffString(c.countSize, true), c.text);
    EXPECT_TRUE(r.Ok() && r.AtEnd());
  }
}

TEST(BiffStringWriter, WritesBiff5BytesAsGivenToBlobAndBuffer) {
  struct Case {
    std::string bytes;
    size_t countSize;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"", 1, {0x00}},
      {"", 2, {0x00, 0x00}},
      {"\x80xy", 1, {0x03, 0x80, 'x', 'y'}},
      {std::string(300, 'z'), 2, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> want = c.want;
    // An empty list marks the long row, whose bytes are built here: 300 is 0x012C, stored as 2C
    // 01.
    if (want.empty()) {
      want = {static_cast<uint8_t>(c.bytes.size()), static_cast<uint8_t>(c.bytes.size() >> 8)};
      want.insert(want.end(), c.bytes.begin(), c.bytes.end());
    }
    TXLSBlob b(0);
    AddBiffString(b, c.bytes, c.countSize);
    EXPECT_EQ(Bytes(b), want);
    std::vector<uint8_t> buf(BiffStringSize(c.bytes, c.countSize) + 1, 0xEE);
    // The returned pointer stands just past the string, which here is the guard byte.
    EXPECT_EQ(PutBiffString(buf.data(), c.bytes, c.countSize), buf.data() + buf.size() - 1);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.end() - 1), want);
    EXPECT_EQ(buf.back(), 0xEE);  // nothing written past the string
    TXLSCursor r(b.GetBuff(), b.GetDataSize());
    EXPECT_EQ(r.BiffString(c.countSize, false, 1252).size(), c.bytes.size());
    EXPECT_TRUE(r.Ok() && r.AtEnd());
  }
}

}  // namespace
}  // namespace tessel
