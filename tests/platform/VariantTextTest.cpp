#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tessel/Variant.h"

namespace tessel {
namespace {

TEST(VariantText, NarrowTextIsUtf8Text) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string text;
  };
  const Case cases[] = {
      {"ASCII", "North", u"North"},
      {"empty", "", u""},
      {"two-byte character", "caf\xC3\xA9", u"caf\u00E9"},
      {"four-byte character", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"truncated sequence", "a\xC3", u"a\uFFFD"},
      {"stray continuation byte", "\x80z", u"\uFFFDz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Variant fromPointer(c.utf8.c_str());
    const Variant fromString(c.utf8);
    const Variant fromView(std::string_view(c.utf8));
    for (const Variant* v : {&fromPointer, &fromString, &fromView}) {
      EXPECT_EQ(v->Type(), VarType::String);
      EXPECT_EQ(v->AsString(), c.text);
    }
  }
}

TEST(VariantText, LiteralIsNotABoolean) {
  const Variant v = "0";
  EXPECT_TRUE(v.IsString());
  EXPECT_EQ(v.AsString(), u"0");
  EXPECT_TRUE(Variant(true).IsBoolean());
}

}  // namespace
}  // namespace tessel
