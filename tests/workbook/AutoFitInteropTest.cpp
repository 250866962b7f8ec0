// Fitted sheets held against independent readers: xlrd reads back the
// widths and heights the fit set, and LibreOffice Calc, printing the sheets
// to PDF with fonts of the same metrics, shows every number whole (no "###").
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "RangeSupport.h"
#include "support/TestSupport.h"
#include "workbook/qxAutoFit.h"

namespace tessel {
namespace {

using rangetest::RangeBook;

// Arial, Times New Roman and Courier New, regular and bold, 8 to 20 points:
// a label, numbers under formats, a date, a wrapped text and a rotated one.
void BuildFonts(RangeBook& b) {
  const char16_t* faces[] = {u"Arial", u"Times New Roman", u"Courier New"};
  int row = 1;
  for (const char16_t* face : faces)
    for (int bold = 0; bold < 2; ++bold)
      for (int size = 8; size <= 20; size += 4, ++row) {
        auto cell = [&](int col) { return b.sheet->FGetRowColRange(row, col, row, col); };
        auto line = b.sheet->FGetRowColRange(row, 1, row, 8);
        line->GetFont()->SetName(face);
        line->GetFont()->SetSize(size);
        line->GetFont()->SetBold(bold != 0);
        std::u16string label = face;
        label += bold ? u" bold " : u" ";
        label += platform::FromUtf8(std::to_string(size));
        cell(1)->SetValue(Variant(label));
        cell(2)->SetValue(Variant(1234567.891 * row));
        cell(2)->SetNumFormat(u"#,##0.00");
        cell(3)->SetValue(Variant(-98765.4321 / row));
        cell(3)->SetNumFormat(u"$#,##0.00;[Red]-$#,##0.00");
        cell(4)->SetValue(Variant(0.123456 * row));
        cell(4)->SetNumFormat(u"0.00%");
        cell(5)->SetValue(Variant(40000.0 + row * 97));
        cell(5)->SetNumFormat(u"dd mmmm yyyy");
        cell(6)->SetValue(Variant(1.0 / 3 * row * 1e6));
        cell(7)->SetValue(Variant(u"a wrapped text of several words in one cell"));
        cell(7)->SetWrapText(Variant(true));
        cell(8)->SetValue(Variant(u"rotated"));
        cell(8)->SetOrientation(Variant(row % 2 ? 90 : -90));
      }
  // Rows tall enough for the wrapped texts to be narrowed by the column fit;
  // the row fit then brings them down to their lines.
  b.sheet->FGetRowColRange(1, 1, row - 1, 1)->SetRowHeight(Variant(60.0));
}

// Widths (1/256 characters) and heights (twips) of every sheet, as our model
// and as xlrd has them.
using Sizes = std::map<std::string, int>;

Sizes OurSizes(TXLSWorkbook& wb) {
  Sizes s;
  for (int i = 1; i <= wb.GetWorksheets().GetCount(); ++i) {
    TXLSWorksheet& sheet = TXLSWorksheet::Of(*wb.GetWorksheets().GetSheet(i));
    for (int c = 0; c <= xlsMaxCol; ++c)
      if (const TXLSColumnInfo* ci = sheet.ColumnInfo().GetColInfo(c))
        s["col\t" + std::to_string(i - 1) + "\t" + std::to_string(c)] = ci->FWidth;
    for (int r = 0; r <= xlsMaxRow; ++r)
      if (const TXLSRowInfo* ri = sheet.RowInfo().GetRowInfo(r); ri && ri->FHeightSet && !ri->FHidden)
        s["row\t" + std::to_string(i - 1) + "\t" + std::to_string(r)] = ri->FHeight;
  }
  return s;
}

Sizes XlrdSizes(const std::string& file) {
  std::string out;
  EXPECT_EQ(test::Run(test::Python() + " " + test::Quote(test::ToolPath("xlrd_sizes.py")) + " " + test::Quote(file),
                      &out),
            0);
  Sizes s;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.rfind('\t');
    if (tab != std::string::npos && line.compare(0, 5, "error") != 0) s[line.substr(0, tab)] = std::stoi(line.substr(tab + 1));
  }
  return s;
}

// Every size we set, read back by xlrd.
void ExpectXlrdReadsSizes(TXLSWorkbook& wb, const std::string& file) {
  const Sizes ours = OurSizes(wb);
  const Sizes theirs = XlrdSizes(file);
  int compared = 0;
  for (const auto& [key, value] : ours) {
    const auto it = theirs.find(key);
    if (it == theirs.end()) continue;  // rows without cells write no ROW record xlrd keeps
    EXPECT_EQ(it->second, value) << key;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// The PDF LibreOffice prints of `file` as text.
std::string PdfText(const std::string& file, const std::string& dir) {
  const std::string pdf = test::LibreOfficeConvert(file, "pdf", dir);
  if (pdf.empty()) return "(no pdf)";
  std::string text;
  if (test::Run("pdftotext -layout " + test::Quote(pdf) + " -", &text) != 0) return "(no text)";
  return text;
}

bool HavePdfToText() { return test::Run("command -v pdftotext >/dev/null 2>&1") == 0; }

// Built-in date formats Calc shows otherwise than our renderer (14 and 22
// with four-digit years, 15 with the month's name); their cells get the form
// Calc shows, so that both measure the same text.
void SpellOutBuiltinDates(TXLSWorkbook& wb) {
  const std::pair<std::u16string_view, std::u16string_view> forms[] = {
      {u"M/D/YY", u"m/d/yyyy"}, {u"M/D/YY h:mm", u"m/d/yyyy h:mm"}, {u"D-MM-YY", u"d-mmm-yy"}};
  for (int i = 1; i <= wb.GetWorksheets().GetCount(); ++i) {
    const auto used = wb.GetWorksheets().GetSheet(i)->GetUsedRange();
    for (int r = 1; r <= used->GetRows()->GetRowsCount(); ++r)
      for (int c = 1; c <= used->GetColumns()->GetColumnsCount(); ++c) {
        const auto cell = used->GetItem(r, c);
        const std::u16string f = cell->GetNumFormat();
        for (const auto& [ours, calcs] : forms)
          if (f == ours) cell->SetNumFormat(calcs);
      }
  }
}

void FitEverySheet(TXLSWorkbook& wb) {
  for (int i = 1; i <= wb.GetWorksheets().GetCount(); ++i) {
    const auto used = wb.GetWorksheets().GetSheet(i)->GetUsedRange();
    used->ColumnsAutoFit();
    used->RowsAutoFit();
  }
}

TEST(AutoFitInterop, FittedFontsAndFormatsReadBackAndPrintWhole) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with xlrd needed";
  const std::string dir = test::ScratchDir("autofit_fonts");
  RangeBook b;
  BuildFonts(b);
  FitEverySheet(b.wb);
  const std::string file = dir + "/fonts.xls";
  ASSERT_EQ(b.wb.SaveAs(file), 1);
  ExpectXlrdReadsSizes(b.wb, file);
  // The wrapped column is narrower than its widest text on one line.
  TXLSAutoFit fit(b.sheet->GetUsedRange());
  const int oneLine = fit.GetTextWidth(u"a wrapped text of several words in one cell", u"Courier New", 20, true, false,
                                       80, -1);
  EXPECT_LT(b.sheet->FGetRowColRange(1, 7, 1, 7)->GetColumnWidth().AsDouble(), fit.PixelsToExcelWidth(oneLine) * 0.7);
  if (!test::HaveLibreOffice() || !HavePdfToText()) GTEST_SKIP() << "soffice and pdftotext needed";
  const std::string text = PdfText(file, dir);
  EXPECT_NE(text.find("1,234,567.89"), std::string::npos) << text;
  EXPECT_EQ(text.find("###"), std::string::npos) << text;
}

TEST(AutoFitInterop, FittedCorpusFilesReadBackAndPrintWhole) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with xlrd needed";
  const char* files[] = {"poi/15228.xls", "poi/42464-ExpPtg-bad.xls", "poi/50939.xls", "poi/59830.xls",
                         "poi/45538_form_Footer.xls"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string dir = test::ScratchDir(std::string("autofit_") + std::filesystem::path(name).stem().string());
    TXLSWorkbook wb;
    ASSERT_EQ(wb.Open(test::CorpusDir() + "/" + name), 1);
    SpellOutBuiltinDates(wb);
    FitEverySheet(wb);
    const std::string file = dir + "/fitted.xls";
    ASSERT_EQ(wb.SaveAs(file), 1);
    ExpectXlrdReadsSizes(wb, file);
    if (!test::HaveLibreOffice() || !HavePdfToText()) continue;
    const std::string text = PdfText(file, dir);
    EXPECT_EQ(text.find("###"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tessel
