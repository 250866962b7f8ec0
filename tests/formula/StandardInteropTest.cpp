// Shown values against LibreOffice: a workbook of number formats x values,
// converted by soffice to CSV with the text as shown (en-US), cell by cell
// against GetDisplayValue.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formula/qxStandard.h"
#include "platform/CodePage.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

// The built-in formats 14-22 and 37-49 as en-US shows them, and formats a
// host writes.
const char16_t* const kFormats[] = {
    u"m/d/yyyy", u"d-mmm-yy", u"d-mmm", u"mmm-yy", u"h:mm AM/PM", u"h:mm:ss AM/PM", u"h:mm", u"h:mm:ss",
    u"m/d/yyyy h:mm", u"#,##0 ;(#,##0)", u"#,##0 ;[Red](#,##0)", u"#,##0.00;(#,##0.00)",
    u"#,##0.00;[Red](#,##0.00)", u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)",
    u"_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)",
    u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)",
    u"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", u"mm:ss", u"[h]:mm:ss", u"mm:ss.0",
    u"##0.0E+0", u"@", u"#,##0.00", u"0%", u"[Red]0.00", u"\"Total: \"0", u"0.00 \"mm\"", u"mm:ss",
    u"[$$-409]#,##0", u"\"Note: \"@", u"General", u"GENERAL", u"mmmm\\ d\\,\\ yyyy", u"0.00E+00", u"# ?/?",
    u"#,##0,,", u"[>999]0.0,\"K\";0", u"0;-0;\"zero\"", u"0.0?", u"# ?\?/?\?",
    // the rest of the renderer's list: letter case, literals in dates, fills, elapsed time, text sections
    u"general", u"d \"of\" mmmm", u"*x#,##0", u"[m]:ss", u"[s]", u"0;-0;0;\"[\"@\"]\"", u"yyyy-mm-dd hh:mm:ss",
    u"dddd, mmmm dd, yyyy", u"[Blue]#,##0.00;[Red]-#,##0.00", u"0.000%", u"#,##0.00 \"€\"",
    // pictures: padding, scaling, fractions, decimal points
    u"[h]:mm", u"0.0E+00", u"# ?/8", u"0000", u"00.000", u"#", u"#.##", u"#,##0.0,", u"?\?/??", u"0 ?/?", u"?/?",
    u"#/#", u"# ?\?/100", u"0.", u"#.#?", u"0.#", u"#,##0.##", u"0.0#E+00", u"$#,##0",
    u"\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)", u"0.00_);[Red]\\(0.00\\)", u"#,##0_ ;[Red]-#,##0\\ ",
    // sections, conditions and colours
    u"[<=9999999]###-####;(###) ###-####", u";;;", u"0;;", u"0.00%;[Red]-0.00%", u"0 \"items\";-0 \"items\"",
    u"[>=100][Red]0;[<100][Blue]0", u"[=1]\"one\";[=2]\"two\";0", u"0.00;[Red]0.00;\"-\"", u"[<0]\"neg\";\"pos\"",
    u"[>0]0;[<0]-0;0", u"#,##0;-#,##0;-", u"0%;-0%", u"General;-General", u"[Green]General", u"[Color10]0.00",
    u"[Magenta]0", u"@\" suffix\"",
    // dates and times, locale and currency codes
    u"mmm d, yyyy h:mm:ss AM/PM", u"[$-409]mmmm d, yyyy", u"[$€-2] #,##0.00", u"#,##0.00 [$€-1]", u"mmmmm yy",
    u"ddd", u"[ss]", u"h:mm:ss.000", u"h AM/PM", u"d/m/yy\\ h:mm", u"yyyy\"年\"m\"月\"d\"日\"",
    u"[$-F800]dddd, mmmm dd, yyyy", u"[$-F400]h:mm:ss AM/PM", u"mm/dd/yyyy hh:mm:ss AM/PM", u"[hh]:mm:ss",
    u"[mm]:ss.00", u"yy-m-d AM/PM h:m:s", u"s", u"m", u"mmm",
};

std::vector<Variant> Values() {
  return {Variant(1234.5), Variant(-3), Variant(0), Variant(0.5), Variant(45306.64), Variant(1e21),
          Variant(true), Variant(u"text")};
}

// Cells where our shown text differs from LibreOffice's by a rule we keep:
// both texts are checked. A null format stands for every format.
struct Known {
  // Compared by its full text with case, which is why General, GENERAL and general have an entry
  // each. One entry covers a format listed more than once in kFormats, such as mm:ss.
  const char16_t* format;
  // Counted from 0: 5 is 1e21, 6 is true and 7 is the text.
  int value;  // index into Values()
  const char* ours;
  const char* theirs;
  const char* why;
};
// Among the values this concerns 1e21; the last day of year 9999 is serial 2958465.
const char* const kDateBeyond = "a serial beyond year 9999 shows the general form; LibreOffice #FMT or the time alone";
const Known kKnown[] = {
    {nullptr, 6, "True", "1", "a Boolean shows True under any format; LibreOffice's CSV writes 1"},
    {u"General", 5, "1E+21", "1E+021", "our exponent has at least two digits, LibreOffice's three"},
    {u"GENERAL", 5, "1E+21", "1E+021", "as General"},
    {u"general", 5, "1E+21", "1E+021", "as General"},
    {u"@", 5, "1E+21", "1.00000000000000E+21", "a number under @ shows its general form"},
    {u"\"Note: \"@", 5, "1E+21", "1.00000000000000E+21", "as @"},
    {u"\"Note: \"@", 7, "Note: text", "text", "LibreOffice's CSV writes text cells without their text section"},
    {u"0;-0;0;\"[\"@\"]\"", 7, "[text]", "text", "as above"},
    {u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)", 7, " text ", "text", "as above"},
    {u"_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)", 7, " text ", "text", "as above"},
    {u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)", 7, " text ", "text", "as above"},
    {u"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", 7, " text ", "text", "as above"},
    {u"m/d/yyyy", 5, "1E+21", "#FMT", kDateBeyond},
    {u"d-mmm-yy", 5, "1E+21", "#FMT", kDateBeyond},
    {u"d-mmm", 5, "1E+21", "#FMT", kDateBeyond},
    {u"mmm-yy", 5, "1E+21", "#FMT", kDateBeyond},
    {u"h:mm AM/PM", 5, "1E+21", "12:00 AM", kDateBeyond},
    {u"h:mm:ss AM/PM", 5, "1E+21", "12:00:00 AM", kDateBeyond},
    {u"h:mm", 5, "1E+21", "0:00", kDateBeyond},
    {u"h:mm:ss", 5, "1E+21", "0:00:00", kDateBeyond},
    {u"m/d/yyyy h:mm", 5, "1E+21", "#FMT", kDateBeyond},
    {u"mm:ss", 5, "1E+21", "00:00", kDateBeyond},
    {u"[h]:mm:ss", 5, "1E+21", "#FMT", kDateBeyond},
    {u"mm:ss.0", 5, "1E+21", "00:00.0", kDateBeyond},
    {u"mmmm\\ d\\,\\ yyyy", 5, "1E+21", "#FMT", kDateBeyond},
    {u"d \"of\" mmmm", 5, "1E+21", "#FMT", kDateBeyond},
    {u"[m]:ss", 5, "1E+21", "#FMT", kDateBeyond},
    {u"[s]", 5, "1E+21", "#FMT", kDateBeyond},
    {u"yyyy-mm-dd hh:mm:ss", 5, "1E+21", "#FMT", kDateBeyond},
    {u"dddd, mmmm dd, yyyy", 5, "1E+21", "#FMT", kDateBeyond},
    {u"[h]:mm", 5, "1E+21", "#FMT", kDateBeyond},
    {u"mmm d, yyyy h:mm:ss AM/PM", 5, "1E+21", "#FMT", kDateBeyond},
    {u"[$-409]mmmm d, yyyy", 5, "1E+21", "#FMT", kDateBeyond},
    {u"mmmmm yy", 5, "1E+21", "#FMT", kDateBeyond},
    {u"ddd", 5, "1E+21", "#FMT", kDateBeyond},
    {u"[ss]", 5, "1E+21", "#FMT", kDateBeyond},
    {u"h:mm:ss.000", 5, "1E+21", "0:00:00.000", kDateBeyond},
    {u"h AM/PM", 5, "1E+21", "12 AM", kDateBeyond},
    {u"d/m/yy\\ h:mm", 5, "1E+21", "#FMT", kDateBeyond},
    {u"# ?/?", 5, "1E+21", "#FMT", "a fraction beyond 15 digits shows the general form"},
    {u"# ?\?/?\?", 5, "1E+21", "#FMT", "as above"},
    {u"# ?/8", 5, "1E+21", "#FMT", "as above"},
    {u"?\?/??", 5, "1E+21", "#FMT", "as above"},
    {u"0 ?/?", 5, "1E+21", "#FMT", "as above"},
    {u"?/?", 5, "1E+21", "#FMT", "as above"},
    {u"#/#", 5, "1E+21", "#FMT", "as above"},
    {u"# ?\?/100", 5, "1E+21", "#FMT", "as above"},
    {u"yyyy\"年\"m\"月\"d\"日\"", 5, "1E+21", "#FMT", kDateBeyond},
    {u"[$-F800]dddd, mmmm dd, yyyy", 5, "1E+21", "#FMT", kDateBeyond},
    {u"[$-F400]h:mm:ss AM/PM", 5, "1E+21", "12:00:00 AM", kDateBeyond},
    {u"[$-F400]h:mm:ss AM/PM", 4, "3:21:36 PM", "03:21:36 PM",
     "[$-F400] asks for the system's long time: LibreOffice puts in its en-US hh:mm:ss AM/PM, we show the "
     "format's own pattern"},
    {u"mm/dd/yyyy hh:mm:ss AM/PM", 5, "1E+21", "#FMT", kDateBeyond},
    {u"[hh]:mm:ss", 5, "1E+21", "#FMT", kDateBeyond},
    {u"[mm]:ss.00", 5, "1E+21", "#FMT", kDateBeyond},
    {u"yy-m-d AM/PM h:m:s", 5, "1E+21", "#FMT", kDateBeyond},
    {u"s", 5, "1E+21", "0", kDateBeyond},
    {u"m", 5, "1E+21", "#FMT", kDateBeyond},
    {u"mmm", 5, "1E+21", "#FMT", kDateBeyond},
    {u"General;-General", 5, "1E+21", "1.00000000000000E+21", "our general form; LibreOffice 15 digits in a section"},
    {u"@\" suffix\"", 5, "1E+21", "1.00000000000000E+21", "as @"},
    {u"@\" suffix\"", 7, "text suffix", "text", "LibreOffice's CSV writes text cells without their text section"},
    {u";;;", 7, "", "text", "as above: the empty text section hides the text"},
    {u"[Green]General", 5, "1E+21", "1.00000000000000E+21", "our general form; LibreOffice 15 digits with a colour"},
    {u"#.#?", 1, "-3. ", "-3.0 ", "# before ? in the decimals shows nothing; LibreOffice shows it as 0"},
    {u"#.#?", 2, ". ", ".0 ", "as above"},
    {u"#.#?", 5, "1000000000000000000000. ", "1000000000000000000000.0 ", "as above"},
};

// Works in three steps: fill a sheet with one row per format and one column per value, let soffice
// turn it into CSV, then compare each CSV cell with the text GetDisplayValue gives for the same
// pair. Row r of the CSV belongs to kFormats[r] and column c to values[c].
TEST(StandardInterop, ShownTextMatchesLibreOffice) {
  // Without soffice there is nothing to compare with, so the test is skipped, not failed.
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "soffice not installed";
  const std::string dir = test::ScratchDir("standard_interop");
  const std::string file = dir + "/formats.xls";
  const std::vector<Variant> values = Values();
  {
    // The inner block ends the workbook's life before soffice opens the file it saved.
    TXLSWorkbook book;
    auto sheet = book.GetWorksheets().Add();
    // Cells counts rows and columns from 1, the arrays from 0, so kFormats[0] with values[0] goes
    // to Cells(1, 1).
    int row = 1;
    for (const char16_t* f : kFormats) {
      for (size_t c = 0; c < values.size(); ++c) {
        auto cell = sheet->Cells(row, static_cast<int>(c) + 1);
        cell->SetValue(values[c]);
        cell->SetNumFormat(f);
      }
      ++row;
    }
    // SaveAs returns 1 on success; anything else ends the test, as the steps below need the file.
    ASSERT_EQ(book.SaveAs(file), 1);
  }
  // 44 and 34 are the codes of the comma and the double quote, 76 selects UTF-8, the encoding our
  // text is compared in, and 1033 is en-US, so month names and separators do not follow the
  // machine's locale.
  const std::string csv = test::LibreOfficeConvert(
      file, "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true", dir);
  ASSERT_FALSE(csv.empty());
  const auto rows = test::ReadCsv(csv);
  // A missing or extra row would set later rows against the wrong format, so the counts must agree
  // before r is used for both lists.
  ASSERT_EQ(rows.size(), std::size(kFormats));
  TXLSFormater fmt;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < values.size(); ++c) {
      // A CSV row may have fewer fields than there are values; a missing one counts as empty text
      // rather than being read past the end.
      const std::string theirs = c < rows[r].size() ? rows[r][c] : std::string();
      // Our text comes from the value and the format in memory, not from the saved file.
      const std::string ours = platform::ToUtf8(fmt.GetDisplayValue(values[c], kFormats[r]));
      const Known* known = nullptr;
      // The search does not stop at a match, so the last fitting entry wins. For value 6 the entry
      // without a format fits in every row; for General and value 5 only its own entry does, which
      // expects 1E+21 from us and 1E+021 from LibreOffice.
      for (const Known& k : kKnown)
        if ((!k.format || std::u16string_view(k.format) == kFormats[r]) && k.value == static_cast<int>(c)) known = &k;
      // The checks below are the same lines for every cell, so the trace names the cell in a
      // failure; its value number counts from 0 as in Known::value.
      SCOPED_TRACE("format " + platform::ToUtf8(kFormats[r]) + ", value #" + std::to_string(c));
      if (known) {
        EXPECT_EQ(ours, known->ours) << known->why;
        EXPECT_EQ(theirs, known->theirs) << known->why;
      } else {
        // Without an entry the texts must match byte for byte, padding spaces included.
        EXPECT_EQ(ours, theirs);
      }
    }
  }
}

}  // namespace
}  // namespace tessel
