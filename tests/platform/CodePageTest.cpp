#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"

namespace tessel::platform {
namespace {

constexpr char16_t kHigh = 0xD83D, kLow = 0xDE00;  // one character outside the BMP

TEST(CutUtf16, KeepsSurrogatePairsWhole) {
  const std::u16string text = std::u16string(u"ab") + kHigh + kLow + u"c";
  struct Case {
    size_t max;
    size_t kept;
  };
  const Case cases[] = {
      {0, 0}, {1, 1}, {2, 2},
      {3, 2},  // would end between the halves of the pair
      {4, 4}, {5, 5}, {99, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(CutUtf16(text, c.max), std::u16string_view(text).substr(0, c.kept)) << c.max;
  // A lone low half at the cut is not a pair's first half: it is cut like any unit.
  const std::u16string lone = std::u16string(u"a") + kLow + u"b";
  EXPECT_EQ(CutUtf16(lone, 2).size(), 2u);
}

TEST(EncodeCodePageWithin, LongestPrefixOfWholeCharactersThatFits) {
  struct Case {
    int codePage;
    std::u16string text;
    size_t maxBytes;
    std::string bytes;
  };
  const Case cases[] = {
      {1252, u"abcdef", 4, "abcd"},
      {1252, u"abc", 4, "abc"},
      {1252, u"ab", 0, ""},
      {1252, std::u16string(u"x") + kHigh + kLow, 2, "x"},  // the pair does not fit in one unit
      // Two bytes a character in code page 932: a character that would not fit whole is left out.
      {932, u"a\u3042\u3044", 4, "a\x82\xA0"},
      {932, u"a\u3042\u3044", 5, "a\x82\xA0\x82\xA2"},
      {932, u"\u3042\u3044", 1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EncodeCodePageWithin(c.text, c.maxBytes, c.codePage), c.bytes) << c.codePage << " " << c.maxBytes;
}

}  // namespace
}  // namespace tessel::platform
