// The corpus through the text exports: every sheet of every file that opens
// saves as CSV, and no cell's shown text carries a piece of its number format
// ("General", "yyyy", "[$", ...). For a few files with many formats the
// shown texts are compared with LibreOffice's CSV of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formula/qxStandard.h"
#include "platform/CodePage.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

// The parts of a number format that are shown as written: quoted texts,
// escaped characters and the currency text of [$X-409].
std::u16string Literals(std::u16string_view f) {
  std::u16string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == u'"') {
      const size_t j = std::min(f.find(u'"', i + 1), f.size());
      out.append(f.substr(i + 1, j - i - 1)).push_back(u'\x1f');
      i = j;
    } else if (f[i] == u'\\' && i + 1 < f.size()) {
      out.push_back(f[++i]);
    } else if (f.substr(i, 2) == u"[$") {
      const size_t j = std::min(f.find_first_of(u"-]", i), f.size());
      out.append(f.substr(i + 2, j - i - 2)).push_back(u'\x1f');
      i = j;
    } else {
      out.push_back(u'\x1f');
    }
  }
  return out;
}

// Pieces of format code that a shown number never holds unless the format
// writes them as literal text.
const char16_t* const kCodes[] = {u"General", u"GENERAL", u"general", u"yy", u"YY", u"dd", u"DD", u"mm", u"MM",
                                  u"hh", u"HH", u"ss", u"SS", u"[$", u"[h]", u"[m]", u"[s]", u"[Red]", u"[RED]",
                                  u"AM/PM", u"am/pm", u"#,#", u"##", u"0_", u"_(", u"_)", u"*", u"\\", u"\"", u"@"};

// The code piece found in `shown`, or empty.
std::u16string Leak(std::u16string_view shown, std::u16string_view format) {
  const std::u16string lit = Literals(format);
  for (const char16_t* code : kCodes) {
    const std::u16string_view c(code);
    if (shown.find(c) != std::u16string_view::npos && lit.find(c) == std::u16string::npos) return std::u16string(c);
  }
  return {};
}

bool IsNumber(const Variant& v) {
  return v.Type() == VarType::Double || v.Type() == VarType::Integer || v.Type() == VarType::Date;
}

struct Cell {
  int row, col;
  Variant value;
  std::u16string format;
};

// The cells of a sheet's used range that hold a value, at most `limit`.
std::vector<Cell> Values(IXLSWorksheet& sheet, size_t limit) {
  std::vector<Cell> cells;
  auto used = sheet.GetUsedRange();
  const Variant all = used->GetValue();
  const int r0 = used->GetRow(), c0 = used->GetColumn();
  auto add = [&](int r, int c, const Variant& v) {
    if (cells.size() < limit && !v.IsEmptyOrNull()) cells.push_back({r, c, v, sheet.Cells(r, c)->GetNumFormat()});
  };
  if (!all.IsArray()) {
    add(r0, c0, all);
    return cells;
  }
  const VariantArray& a = *all.AsArray();
  for (int i = a.LowBound(0); i <= a.HighBound(0); ++i)
    for (int j = a.LowBound(1); j <= a.HighBound(1); ++j) add(r0 + i, c0 + j, a.At(i, j));
  return cells;
}

TEST(ShownCorpus, EverySheetExportsAndNoFormatCodeShows) {
  const std::vector<std::string> files = test::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  TXLSFormater fmt;
  int opened = 0, sheets = 0, numbers = 0;
  for (const std::string& file : files) {
    TXLSWorkbook book;
    if (book.Open(file) != 1) continue;
    ++opened;
    const std::string name = std::filesystem::path(file).filename().string();
    for (int s = 1; s <= book.GetWorksheets().GetCount(); ++s) {
      auto sheet = book.GetWorksheets().GetSheet(s);
      SCOPED_TRACE(name + " sheet " + std::to_string(s));
      ++sheets;
      TMemoryStream csv, tsv;
      EXPECT_EQ(sheet->SaveAs(csv, xlCSV), 1);
      EXPECT_EQ(sheet->SaveAs(tsv, xlUnicodeTSV), 1);
      for (const Cell& c : Values(*sheet, 5000)) {
        if (!IsNumber(c.value)) continue;
        ++numbers;
        const std::u16string shown = fmt.GetDisplayValue(c.value, c.format);
        EXPECT_EQ(platform::ToUtf8(Leak(shown, c.format)), "")
            << "row " << c.row << " col " << c.col << " format " << platform::ToUtf8(c.format) << " shows "
            << platform::ToUtf8(shown);
      }
    }
  }
  EXPECT_GT(opened, 200);
  EXPECT_GT(numbers, 10000);
  std::printf("%d files, %d sheets, %d numbers shown\n", opened, sheets, numbers);
}

// Formats whose shown text differs from LibreOffice's by the built-in format
// table we keep: files that carry no FORMAT record for the ids 14, 15 and 22
// get our texts for them, which LibreOffice replaces by its locale's own.
struct Known {
  const char16_t* format;
  const char* why;
};
const Known kKnown[] = {
    {u"M/D/YY", "built-in 14: LibreOffice shows the en-US short date m/d/yyyy"},
    {u"D-MM-YY", "built-in 15 is D-MM-YY here (1-08-98); LibreOffice's d-mmm-yy shows 1-Aug-98"},
    {u"M/D/YY h:mm", "built-in 22: LibreOffice shows m/d/yyyy h:mm"},
};

TEST(ShownCorpus, ShownTextsMatchLibreOffice) {
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "soffice not installed";
  const char* const kFiles[] = {"libxls/dates-1900.xls", "libxls/datetime-rounding.xls", "poi/15228.xls",
                                "poi/33082.xls", "xlrd/Formate.xls",
                                // more formats and numbers
                                "libxls/dates-1904.xls", "poi/DateFormats.xls", "poi/29982.xls", "poi/45322.xls",
                                "poi/42464-ExpPtg-bad.xls", "poi/StringContinueRecords.xls"};
  const std::string dir = test::ScratchDir("shown_corpus");
  TXLSFormater fmt;
  int total = 0;
  for (const char* f : kFiles) {
    SCOPED_TRACE(f);
    const std::string file = test::CorpusDir() + "/" + f;
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(file), 1);
    // LibreOffice writes the first sheet, as shown, UTF-8, en-US.
    const std::string csv =
        test::LibreOfficeConvert(file, "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true", dir);
    ASSERT_FALSE(csv.empty());
    const auto rows = test::ReadCsv(csv);
    int compared = 0;
    for (const Cell& c : Values(*book.GetWorksheets().GetSheet(1), 5000)) {
      if (!IsNumber(c.value)) continue;
      const std::string theirs = c.row - 1 < static_cast<int>(rows.size()) && c.col - 1 < static_cast<int>(rows[c.row - 1].size())
                                     ? rows[c.row - 1][c.col - 1]
                                     : std::string();
      const std::string ours = platform::ToUtf8(fmt.GetDisplayValue(c.value, c.format));
      // LibreOffice may calculate formulas again on load: only constants compare.
      if (book.GetWorksheets().GetSheet(1)->Cells(c.row, c.col)->GetHasFormula()) continue;
      if (std::any_of(std::begin(kKnown), std::end(kKnown), [&](const Known& k) { return c.format == k.format; }))
        continue;
      ++compared;
      EXPECT_EQ(ours, theirs) << "row " << c.row << " col " << c.col << " format " << platform::ToUtf8(c.format);
    }
    EXPECT_GT(compared, 0);
    total += compared;
  }
  EXPECT_GT(total, 500);
  std::printf("%d shown numbers equal LibreOffice's\n", total);
}

}  // namespace
}  // namespace tessel
