/*
 * Checks the cursor that reads record fields without leaving its bytes. A read that does not fit
 * marks the cursor as failed for good, so a caller can read a run of fields and ask Ok once
 * afterwards. Strings are tried in their BIFF8 and BIFF5 forms, whole and cut short.
 */
#include "records/qxCursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessel {
namespace {

TEST(Cursor, ReadsLittleEndianFieldsAndFailsStickily) {
  // Laid out as a word, a long, the signed byte FF, one byte to skip, the double 1.0 and a last
  // byte AB: 2 + 4 + 1 + 1 + 8 + 1 = 17.
  const std::vector<uint8_t> b = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0xF0, 0x3F, 0xAB};
  TXLSCursor c(b);
  uint16_t w;
  uint32_t l;
  int8_t s;
  double d;
  ASSERT_TRUE(c.Read(w, l, s));
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(l, 0x12345678u);
  EXPECT_EQ(s, -1);
  EXPECT_TRUE(c.Skip(1));
  ASSERT_TRUE(c.Read(d));
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(c.Left(), 1u);
  EXPECT_EQ(c.U16(), 0);  // one byte left: zero, and the cursor fails
  EXPECT_FALSE(c.Ok());
  EXPECT_EQ(c.U8(), 0);   // stays failed, even where a byte would have fitted before
  // AB was not read, yet the failed cursor reports its end, so a loop that runs until AtEnd stops
  // here.
  EXPECT_TRUE(c.AtEnd());
}

TEST(Cursor, SeekSkipBytesAndSubStayInside) {
  const std::vector<uint8_t> b = {1, 2, 3, 4, 5};
  {
    TXLSCursor c(b);
    // The position just past the last byte is a valid target; one further is not.
    EXPECT_TRUE(c.Seek(5));
    EXPECT_TRUE(c.Ok());
    EXPECT_FALSE(c.Seek(6));
    EXPECT_FALSE(c.Ok());
  }
  {
    TXLSCursor c(b);
    // Too few bytes give an empty result, not the five that are there; Sub below differs in this.
    EXPECT_TRUE(c.Bytes(6).empty());
    EXPECT_FALSE(c.Ok());
  }
  {
    TXLSCursor c(b);
    c.Skip(1);
    TXLSCursor sub = c.Sub(2);
    EXPECT_EQ(sub.Size(), 2u);
    EXPECT_EQ(sub.U16(), 0x0302);
    EXPECT_EQ(sub.U8(), 0);  // the sub-cursor ends where its bytes end
    EXPECT_FALSE(sub.Ok());
    // The sub-cursor's failure stays its own, and the parent has already moved past the two bytes
    // handed out.
    EXPECT_TRUE(c.Ok());
    EXPECT_EQ(c.U8(), 4);
    TXLSCursor rest = c.Sub(10);  // short: what is there, and the parent fails
    EXPECT_EQ(rest.Size(), 1u);
    EXPECT_TRUE(rest.Ok());
    EXPECT_FALSE(c.Ok());
  }
  {
    TXLSCursor empty;
    EXPECT_EQ(empty.U32(), 0u);
    EXPECT_FALSE(empty.Ok());
  }
}

TEST(Cursor, ReadsBiffStringsInBothVersions) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t countSize;
    bool biff8;
    std::u16string text;
    bool ok;
    size_t end;  // position after the string
    int codePage = 1252;
  };
  // In the rich row, option byte 0x0D joins 1 (wide), 4 (phonetic) and 8 (runs). One run of 4
  // bytes and 2 phonetic bytes follow the character, so the end is 2 + 1 + 2 + 4 + 2 + 4 + 2 = 17.
  const Case cases[] = {
      {"BIFF8 compressed", {3, 0, 0, 'a', 0xE9, 'c'}, 2, true, u"a\u00E9c", true, 6},
      {"BIFF8 wide", {2, 0x01, 0x3A, 0x04, 0x41, 0x00}, 1, true, u"\u043A" u"A", true, 6},
      {"BIFF8 rich runs and phonetic skipped",
       {1, 0, 0x0D, 1, 0, 2, 0, 0, 0, 0x41, 0x00, 9, 9, 9, 9, 7, 7}, 2, true, u"A", true, 17},
      {"BIFF8 empty with option byte", {0, 0}, 1, true, u"", true, 2},
      {"BIFF8 empty without option byte", {0}, 1, true, u"", true, 1},
      {"BIFF8 characters cut short", {5, 0, 'a', 'b'}, 1, true, u"ab", false, 4},
      {"BIFF8 wide odd byte left", {2, 1, 0x41, 0, 0x42}, 1, true, u"A", false, 5},
      {"BIFF8 runs past the end", {1, 0x08, 1, 0, 'x', 1, 2}, 1, true, u"x", false, 7},
      {"BIFF5 code page 1252", {2, 0, 0x80, 'z'}, 2, false, u"\u20ACz", true, 4},
      {"BIFF5 code page 0 reads as 1252", {2, 0, 0x80, 'z'}, 2, false, u"\u20ACz", true, 4, 0},
      {"BIFF5 code page 1251", {1, 0xC0}, 1, false, u"\u0410", true, 2, 1251},
      {"BIFF8 compressed is Latin-1 with code page 0", {2, 0, 0x80, 0x9F}, 1, true, u"\u0080\u009F", true, 4, 0},
      {"BIFF8 compressed is Latin-1 with code page 1252", {2, 0, 0x80, 0x9F}, 1, true, u"\u0080\u009F", true, 4},
      {"BIFF8 compressed is Latin-1 with code page 1251", {1, 0, 0xC0}, 1, true, u"\u00C0", true, 3, 1251},
      {"BIFF5 cut short", {4, 'a'}, 1, false, u"a", false, 2},
      {"no count", {}, 2, true, u"", false, 0},
  };
  for (const auto& c : cases) {
    TXLSCursor cur(c.bytes);
    // A string cut short still returns the characters that were there; only Ok tells it from a
    // whole one.
    EXPECT_EQ(cur.BiffString(c.countSize, c.biff8, c.codePage), c.text) << c.what;
    EXPECT_EQ(cur.Ok(), c.ok) << c.what;
    // After a cut the position is the end of the bytes, even if an odd byte was of no use: the
    // wide row ending in 0x42 gives "A" and stops at 5.
    EXPECT_EQ(cur.Pos(), c.end) << c.what;
  }
}

}  // namespace
}  // namespace tessel
