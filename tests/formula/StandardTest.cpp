/*
 * Feeds cell values and number formats to a TXLSFormater and to the platform's formatting
 * functions, and compares the text that comes back. The table test goes all the way from value and
 * format to shown text. The tests after it call single operations directly: HTML output, splitting
 * a format into sections, taking out its colour, telling dates from numbers. Expected texts rely
 * on the default separators and names, except where a TFormatSettings is passed in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "formula/qxStandard.h"
#include "platform/CodePage.h"
#include "platform/FormatSettings.h"

namespace tessel {
namespace {

std::string U8(const std::u16string& s) { return platform::ToUtf8(s); }

// Each row goes through GetDisplayValue without the HTML flag, so colour tags vanish from the text
// and only padding and literals remain.
TEST(Standard, ShownTextUnderFormats) {
  struct Case {
    Variant value;
    const char16_t* format;
    const char* shown;
  };
  const Case cases[] = {
      {1234.5, u"#,##0.00", "1,234.50"},
      {0.5, u"0%", "50%"},
      {-3, u"0;(0)", "(3)"},
      {-3, u"0", "-3"},
      {2, u"[Red]0.00", "2.00"},
      {7, u"\"Total: \"0", "Total: 7"},
      {7, u"0\\ kg", "7 kg"},
      {7, u"0_)", "7 "},
      {Variant(true), u"0.00", "True"},
      {Variant(false), u"General", "False"},
      {Variant::Null(), u"0.00", ""},
      {u"abc", u"0.00", "abc"},
      {0.1 + 0.2, u"General", "0.3"},
      {1234.5678, u"@", "1234.5678"},
      // Rendered as the format means, where a reduced reading would print another number or the code.
      {0, u"0;-0;\"zero\"", "zero"},
      {1234.5, u"0.00 \"mm\"", "1234.50 mm"},
      {12345, u"0.00E+00", "1.23E+04"},
      {0.000123, u"0.00E+00", "1.23E-04"},
      {12345, u"##0.0E+0", "12.3E+3"},
      {1.25, u"GENERAL", "1.25"},
      {1.25, u"general", "1.25"},
      {45306, u"mmmm\\ d\\,\\ yyyy", "January 15, 2024"},
      {45306, u"d \"of\" mmmm", "15 of January"},
      {1234, u"[$$-409]#,##0", "$1,234"},
      {1234, u"[$-409]0", "1234"},
      {1234, u"*x#,##0", "1,234"},
      {1.5, u"0.0?", "1.5 "},
      {1.25, u"??0.0", "  1.3"},
      {45306.64, u"h:mm", "15:21"},
      {45306.64, u"mm:ss", "21:36"},
      {45306.64, u"h:mm AM/PM", "3:21 PM"},
      {45306.64, u"m/d/yyyy", "1/15/2024"},
      {1.5, u"[h]:mm:ss", "36:00:00"},
      {0.5, u"[m]", "720"},
      {0.0001, u"[s].00", "8.64"},
      {0.5, u"# ?/?", " 1/2"},
      {1.75, u"# ?/?", "1 3/4"},
      {3.14159, u"# ?\?/?\?", "3 14/99"},
      {0.3, u"?/8", "2/8"},
      {-3, u"# ?/8", "-3   "},
      {1234.5, u"?/?", "2469/2"},
      {0, u"#/#", "0/1"},
      {0, u"?\?/??", " 0/1 "},
      {0.1 + 1.0 / 7, u"# ????????\?/?????????", "        17/70       "},
      {1.25, u"# ?\?/100", "1 25/100"},
      {0.5, u"0/10000000000000000000000", "0.5"},
      {3, u"0.", "3"},
      {-3, u"0.#", "-3"},
      {1.5, u"#,##0.##", "1.5"},
      {1234567890, u"#,##0,,", "1,235"},
      {1234567, u"0.0,\"K\"", "1234.6K"},
      {1500, u"[>999]0.0,\"K\";0", "1.5K"},
      {500, u"[>999]0.0,\"K\";0", "500"},
      {-3, u"[>=100][Red]0;[<100][Blue]0", "3"},
      {-3, u"[=1]\"one\";[=2]\"two\";0", "3"},
      {-3, u"[<100]0", "-3"},
      {2, u"[=1]\"one\";[=2]\"two\";0", "two"},
      {u"abc", u"\"Note: \"@", "Note: abc"},
      {u"abc", u"0;-0;0;\"[\"@\"]\"", "[abc]"},
      {2.5, u"0.0;-0.0;0.0;@", "2.5"},
      {0, u"0;-0;", ""},
      {1.005, u"0.00", "1.01"},
      {2.5, u"0", "3"},
      {-2.5, u"0", "-3"},
      // Never fails.
      {1e300, u"m/d/yyyy", "1E+300"},
      {-700000, u"yyyy", "-700000"},
      {std::numeric_limits<double>::infinity(), u"0.00", "#NUM!"},
      {std::nan(""), u"m/d/yyyy", "#NUM!"},
      {Variant::Error(7), u"0.00", "#DIV/0!"},
  };
  // One formatter serves the whole table, so state left over from one format could show up in a
  // later row.
  TXLSFormater f;
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.format));
    EXPECT_EQ(U8(f.GetDisplayValue(c.value, c.format)), c.shown);
  }
}

TEST(Standard, HtmlFragments) {
  TXLSFormater f;
  // The third argument asks for HTML: the colour becomes a font tag with its name in small
  // letters, whatever the case in the format.
  EXPECT_EQ(f.GetDisplayValue(2, u"[Red]0.00", true), u"<font color=\"red\">2.00</font>");
  EXPECT_EQ(f.GetDisplayValue(2, u"[RED]0.00 \"a<b\"", true), u"<font color=\"red\">2.00&nbsp;a&lt;b</font>");
  // Null and a zero under an empty third section both give empty text, which HTML output replaces
  // with a non-breaking space.
  EXPECT_EQ(f.GetDisplayValue(Variant::Null(), u"0", true), u"&nbsp;");
  EXPECT_EQ(f.GetDisplayValue(0, u"0;-0;", true), u"&nbsp;");
  // A lone line feed stays as it is; a carriage return becomes a break, and CR LF together give
  // one break, not two.
  EXPECT_EQ(f.StringToHTML(u"a\nb"), u"a\nb");
  EXPECT_EQ(f.StringToHTML(u"a\r\nb\rc"), u"a<br>b<br>c");
  EXPECT_EQ(f.StringToHTML(u"<\"&\">"), u"&lt;&quot;&amp;&quot;&gt;");
}

TEST(Standard, SectionsColoursAndDates) {
  TXLSFormater f;
  std::u16string p, n, z, o;
  // Only the first three semicolons separate sections, so the fourth one stays inside the last
  // part as "@;x".
  f.ParseNumberFormat(u"0;(0);\"zero\";@;x", p, n, z, o);
  EXPECT_EQ(p, u"0");
  EXPECT_EQ(n, u"(0)");
  EXPECT_EQ(z, u"\"zero\"");
  EXPECT_EQ(o, u"@;x");
  // Without a semicolon the whole format lands in all four parts.
  f.ParseNumberFormat(u"0.00", p, n, z, o);
  EXPECT_EQ(n, u"0.00");
  EXPECT_EQ(z, u"0.00");
  EXPECT_EQ(o, u"0.00");

  std::u16string fmt = u"[Blue]0[Red]", colour;
  EXPECT_TRUE(f.ExtractColor(fmt, colour));
  EXPECT_EQ(colour, u"red");  // the names are tried in their order
  // The format is edited in place and loses only the tag that was found, so [Blue] is still there.
  EXPECT_EQ(fmt, u"[Blue]0");
  fmt = u"[Cyan]0";
  EXPECT_FALSE(f.ExtractColor(fmt, colour));
  // A failed search clears the colour; it still held "red" from the call before.
  EXPECT_EQ(colour, u"");

  std::u16string prefix, picture, suffix;
  double mult = 0;
  // The quoted text becomes the prefix, the percent sign opens the suffix and sets the factor to
  // 100, and _) leaves one space.
  f.ParseFormat(u"[Green]\"x \"#,##0.0%_)", prefix, picture, suffix, colour, mult);
  EXPECT_EQ(prefix, u"x ");
  EXPECT_EQ(picture, u"#,##0.0");
  EXPECT_EQ(suffix, u"% ");
  EXPECT_EQ(colour, u"green");
  EXPECT_EQ(mult, 100);

  // A date code in a later section is enough, as in 0;[Red]dd.
  for (const char16_t* d : {u"m/d/yyyy", u"h:mm", u"[h]", u"mm:ss", u"AM/PM", u"0;[Red]dd"}) EXPECT_TRUE(f.isDateFormat(d));
  // Letters in quotes, after a backslash or underscore, in a colour tag or in General do not count
  // as date codes.
  for (const char16_t* n : {u"0.00 \"mm\"", u"0\\d", u"General", u"[Red]0", u"#,##0", u"_m0"}) EXPECT_FALSE(f.isDateFormat(n));

  EXPECT_TRUE(f.ISRightHAlign(Variant()));
  EXPECT_TRUE(f.ISRightHAlign(Variant(1.5)));
  EXPECT_TRUE(f.ISRightHAlign(Variant(true)));
  // A date is not right-aligned here although it is built from a number.
  EXPECT_FALSE(f.ISRightHAlign(Variant::Date(1)));
  EXPECT_FALSE(f.ISRightHAlign(Variant(u"1")));
}

TEST(Standard, DelocalizeFormat) {
  // Day, month and year letters come out as capitals, hours, minutes and seconds as small letters;
  // quoted text stays Cyrillic.
  EXPECT_EQ(DelocalizeFormat(u"\u0434.\u041C.\u0433"), u"D.M.Y");
  EXPECT_EQ(DelocalizeFormat(u"\u0447:\u043C:\u0441 \"\u0434\u041C\""), u"h:m:s \"\u0434\u041C\"");
  // Capital em stays month, small em minute; other capitals map like the small letters.
  EXPECT_EQ(DelocalizeFormat(u"\u0414\u0413\u0427\u0421\u041C\u043C"), u"DYhsMm");
}

TEST(FormatSettings, GeneralFormAndPictures) {
  struct Case {
    double value;
    const char* general;
  };
  // The general form keeps 15 significant digits, so the 16-digit integer turns to an exponent and
  // rounds to ...346E+15.
  const Case cases[] = {{0, "0"}, {-1.5, "-1.5"}, {0.00001, "0.00001"}, {0.000001, "1E-06"},
                        {123456789012345, "123456789012345"}, {1234567890123456, "1.23456789012346E+15"},
                        {1.0 / 3, "0.333333333333333"}, {1e21, "1E+21"}};
  for (const Case& c : cases) EXPECT_EQ(U8(platform::FloatToStr(c.value)), c.general) << c.value;

  platform::TFormatSettings de;
  de.DecimalSeparator = u',';
  de.ThousandSeparator = u'.';
  // Comma and point in the picture name roles; the characters printed come from the settings.
  EXPECT_EQ(U8(platform::FormatFloat(u"#,##0.00", 1234567.891, de)), "1.234.567,89");
  EXPECT_EQ(U8(platform::FloatToStr(2.5, de)), "2,5");
  // Digits fill the picture from the right across the hyphen: four after it, the other three
  // before.
  EXPECT_EQ(U8(platform::FormatFloat(u"000-0000", 5551234)), "555-1234");
  EXPECT_EQ(U8(platform::FormatDateTime(u"dddd d mmmm yyyy hh:nn:ss.zzz", 45306.64)),
            "Monday 15 January 2024 15:21:36.000");
  // The time is printed only when the day has a fraction.
  EXPECT_EQ(U8(platform::VarToText(Variant::Date(45306.5))), "1/15/2024 12:00:00 PM");
  EXPECT_EQ(U8(platform::VarToText(Variant::Date(45306))), "1/15/2024");
  EXPECT_EQ(U8(platform::VarToText(Variant::Error(0x2A))), "#N/A");
}

}  // namespace
}  // namespace tessel
