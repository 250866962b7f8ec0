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
};

std::vector<Variant> Values() {
  return {Variant(1234.5), Variant(-3), Variant(0), Variant(0.5), Variant(45306.64), Variant(1e21),
          Variant(true), Variant(u"text")};
}

// Cells where the shown text differs from LibreOffice's by a rule we keep.
struct Known {
  const char16_t* format;
  int value;  // index into Values(), -1 for all
  const char* why;
};
const Known kKnown[] = {
    {nullptr, 6, "a Boolean shows True/False under any format, LibreOffice TRUE/FALSE"},
    {nullptr, 5, "1E+21: a date beyond year 9999 shows the general form (LibreOffice #FMT or the time "
                 "alone), a fraction beyond 15 digits too; the exponent has two digits (LibreOffice "
                 "three, 15 digits under @)"},
    {nullptr, 7, "LibreOffice's CSV writes text cells unformatted; the text section shows \"Note: text\""},
};

std::vector<std::vector<std::string>> ParseCsv(const std::string& s) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') { field += '"'; ++i; }
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field); field.clear();
    } else if (c == '\n') {
      rows.back().push_back(field); field.clear();
      rows.emplace_back();
    } else if (c != '\r') {
      field += c;
    }
    any = true;
  }
  if (!field.empty() || (any && !rows.back().empty())) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

TEST(StandardInterop, ShownTextMatchesLibreOffice) {
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "soffice not installed";
  const std::string dir = test::ScratchDir("standard_interop");
  const std::string file = dir + "/formats.xls";
  const std::vector<Variant> values = Values();
  {
    TXLSWorkbook book;
    auto sheet = book.GetWorksheets().Add();
    int row = 1;
    for (const char16_t* f : kFormats) {
      for (size_t c = 0; c < values.size(); ++c) {
        auto cell = sheet->Cells(row, static_cast<int>(c) + 1);
        cell->SetValue(values[c]);
        cell->SetNumFormat(f);
      }
      ++row;
    }
    ASSERT_EQ(book.SaveAs(file), 1);
  }
  const std::string csv = test::LibreOfficeConvert(
      file, "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true", dir);
  ASSERT_FALSE(csv.empty());
  const std::vector<uint8_t> bytes = test::ReadFile(csv);
  const auto rows = ParseCsv(std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(rows.size(), std::size(kFormats));
  TXLSFormater fmt;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < values.size(); ++c) {
      const std::string theirs = c < rows[r].size() ? rows[r][c] : std::string();
      const std::string ours = platform::ToUtf8(fmt.GetDisplayValue(values[c], kFormats[r]));
      bool known = false;
      for (const Known& k : kKnown)
        if ((!k.format || std::u16string_view(k.format) == kFormats[r]) && (k.value < 0 || k.value == static_cast<int>(c)))
          known = true;
      if (known) continue;
      EXPECT_EQ(ours, theirs) << "format " << platform::ToUtf8(kFormats[r]) << ", value #" << c;
    }
  }
}

}  // namespace
}  // namespace tessel
