/*
 * Checks how a Variant takes in text and numbers. Narrow text has to arrive as the same UTF-16
 * string whichever constructor receives it, and a literal must not end up as a Boolean. A number
 * set over an older value has to be indistinguishable from a new one through the accessors.
 */
#include <gtest/gtest.h>

#include <cmath>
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
  // Malformed UTF-8 does not fail the conversion: the cut-off lead byte C3 and the stray 80 each
  // become one U+FFFD, and the good characters beside them stay.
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
  // The language prefers the built-in conversion from pointer to bool over a user-defined one to a
  // string class, so without a constructor for narrow pointers this would be the Boolean true.
  const Variant v = "0";
  EXPECT_TRUE(v.IsString());
  EXPECT_EQ(v.AsString(), u"0");
  EXPECT_TRUE(Variant(true).IsBoolean());
}

// A Variant made a number in place equals the number made anew, whatever it
// held before: no text, array or integer of the old value shows through.
TEST(VariantText, NumberSetInPlaceForgetsTheOldValue) {
  const Variant before[] = {Variant(),         Variant::Null(),       Variant(7),           Variant(true),
                            Variant::Error(7), Variant(2.5),          Variant::Date(3.25),  Variant(u"text"),
                            Variant(u"a text longer than the small-string buffer"),
                            Variant::List({Variant(1.0), Variant(u"x")})};
  for (const Variant& old : before) {
    for (const bool date : {false, true}) {
      for (const double d : {0.0, -0.0, 1e300, -4.5}) {
        Variant v = old;
        v.SetNumber(d, date);
        const Variant fresh = date ? Variant::Date(d) : Variant(d);
        EXPECT_EQ(v.Type(), fresh.Type());
        EXPECT_EQ(v, fresh);
        // -0.0 == 0.0 holds, so comparing values cannot show a lost sign; the sign bit can.
        EXPECT_EQ(std::signbit(v.AsDouble()), std::signbit(d));
        // Zero is expected even for -4.5, so AsInteger does not convert the number, and a 7 left
        // over from the old value would show.
        EXPECT_EQ(v.AsInteger(), 0);
        EXPECT_TRUE(v.AsString().empty());
        EXPECT_FALSE(v.AsArray());
        EXPECT_EQ(v.ToString(), fresh.ToString());
      }
    }
  }
}

}  // namespace
}  // namespace tessel
