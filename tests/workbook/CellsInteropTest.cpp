// Cells of every kind saved in BIFF8 and BIFF5 and read back by independent
// readers: xlrd (values, and with formatting_info the row, column, merge and
// format tables) and LibreOffice (values through a CSV conversion).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "platform/CodePage.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

void Set(IXLSWorksheet& s, int r, int c, const Variant& v) {
  TXLSCellHeap& heap = TXLSWorksheet::Of(s).Cells();
  heap.GetOrCreateValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c))
      ->SetValue(heap, static_cast<uint16_t>(r), static_cast<uint8_t>(c), v);
}

// Both RK forms, values that only NUMBER holds, and the limits of the 30-bit integer form.
const double kNumbers[] = {1.0, 0.01, 100.0, 1.5, 1e-10, -1.0, 536870911.0, 536870912.0, 123456.78, -0.5};
const char* const kNumberText[] = {"1.0",         "0.01",        "100.0",     "1.5",  "1e-10",
                                   "-1.0",        "536870911.0", "536870912.0", "123456.78", "-0.5"};

std::u16string Letters(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s += char16_t(u'a' + i % 26);
  return s;
}

struct Built {
  std::string expectedDump;  // what xlrd_dump.py must print
};

// One sheet of values of every kind, plus a second sheet of many texts.
Built BuildWorkbook(TXLSWorkbook& wb, bool biff5) {
  std::ostringstream dump;
  IXLSWorkSheets& sheets = wb.GetWorksheets();
  auto s = sheets.Add();
  s->SetWorkSheetName(u"Values");
  dump << "sheet\t0\tValues\n";
  for (int c = 0; c < 10; ++c) Set(*s, 0, c, Variant(kNumbers[c]));
  for (int c = 0; c < 10; ++c) dump << "0\t0\t" << c << "\tn\t" << kNumberText[c] << "\n";
  Set(*s, 1, 0, Variant(u"hello"));
  Set(*s, 1, 1, Variant(u"tab\tand\nnewline"));
  Set(*s, 1, 2, Variant(u"Gr\u00FC\u00DFe \u20AC"));
  // Line feeds survive in both formats (BIFF5 labels keep them as the spreadsheet application does).
  dump << "0\t1\t0\ts\thello\n0\t1\t1\ts\ttab\\tand\\nnewline\n0\t1\t2\ts\tGr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\n";
  Set(*s, 2, 0, Variant(true));
  Set(*s, 2, 1, Variant(false));
  dump << "0\t2\t0\tb\t1\n0\t2\t1\tb\t0\n";
  // A date with a date format.
  const int dateXF = TXLSBook::Of(wb).XFList().SetNumFormatIndex(0, 14, false);
  Set(*s, 3, 0, Variant::Date(45000.5));
  TXLSWorksheet::Of(*s).SetXF(3, 0, dateXF);
  dump << "0\t3\t0\tn\t45000.5\n";
  // Blank cells with a format of their own (BLANK, MULBLANK); xlrd lists no blanks.
  for (int c = 0; c < 3; ++c) TXLSWorksheet::Of(*s).SetXF(4, c, dateXF);
  // Texts around the SST's CONTINUE boundary (BIFF8; BIFF5 labels are cut at 255 bytes).
  if (!biff5) {
    Set(*s, 5, 0, Variant(Letters(4106)));
    Set(*s, 5, 1, Variant(Letters(4107)));
    dump << "0\t5\t0\ts\t" << platform::ToUtf8(Letters(4106)) << "\n0\t5\t1\ts\t" << platform::ToUtf8(Letters(4107)) << "\n";
  }
  // A merged area with its value, and a merged area of one cell.
  Set(*s, 7, 0, Variant(u"merged"));
  TXLSWorksheet::Of(*s).Cells().MergeArea(7, 0, 8, 2, false);
  dump << "0\t7\t0\ts\tmerged\n";
  Set(*s, 9, 0, Variant(u"single"));
  TXLSWorksheet::Of(*s).Cells().MergeArea(9, 0, 9, 0, false);
  dump << "0\t9\t0\ts\tsingle\n";
  // Rows and columns.
  TXLSWorksheet::Of(*s).RowInfo().SetHeight(10, 30.0f);
  TXLSWorksheet::Of(*s).RowInfo().SetHidden(11, true);
  TXLSWorksheet::Of(*s).RowInfo().SetOutLineLevel(12, 2);
  TXLSWorksheet::Of(*s).RowInfo().SetOutLineLevel(13, 2);
  TXLSWorksheet::Of(*s).ColumnInfo().SetWidth(1, 20.0f);
  TXLSWorksheet::Of(*s).ColumnInfo().SetHidden(5, true);
  Set(*s, 10, 0, Variant(10.0));
  Set(*s, 11, 0, Variant(11.0));
  dump << "0\t10\t0\tn\t10.0\n0\t11\t0\tn\t11.0\n";

  // A table of many texts: the SST spans several records.
  auto t = sheets.Add();
  t->SetWorkSheetName(u"Texts");
  dump << "sheet\t1\tTexts\n";
  for (int r = 0; r < 1200; ++r) {
    const std::string text = "string number " + std::to_string(r);
    Set(*t, r, 0, Variant(platform::FromUtf8(text)));
    dump << "1\t" << r << "\t0\ts\t" << text << "\n";
  }
  return {dump.str()};
}

// Row, column and merge facts as xlrd reports them with formatting_info.
const char* kFormattingScript = R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
ri = s.rowinfo_map
print("height10", ri[10].height, ri[10].has_default_height)
print("hidden11", ri[11].hidden)
print("level12", ri[12].outline_level, ri[13].outline_level)
print("width1", s.colinfo_map[1].width)
print("hidden5", s.colinfo_map[5].hidden)
print("merged", sorted(s.merged_cells))
xf = b.xf_list[s.cell_xf_index(3, 0)]
print("datefmt", b.format_map[xf.format_key].format_str)
print("fonts", len(b.font_list))
)";

// The first line where two dumps differ, or empty when they agree.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ga = static_cast<bool>(std::getline(ia, la)), gb = static_cast<bool>(std::getline(ib, lb));
    if (!ga && !gb) return {};
    if (ga != gb || la != lb)
      return "line " + std::to_string(n) + ": got [" + la.substr(0, 120) + "] want [" + lb.substr(0, 120) + "]";
  }
}

class CellsInterop : public ::testing::TestWithParam<int> {};

TEST_P(CellsInterop, XlrdAndLibreOfficeReadWhatWasWritten) {
  const bool biff5 = GetParam() == 1;
  TXLSWorkbook wb;
  const Built built = BuildWorkbook(wb, biff5);
  const std::string dir = test::ScratchDir(biff5 ? "cells-interop-5" : "cells-interop-8");
  const std::string path = dir + "/cells.xls";
  ASSERT_EQ(wb.SaveAs(path, GetParam()), 1);

  // Our own view of the stream: one MERGEDCELLS (the one-cell area is an ordinary cell).
  const auto recs = test::ParseRecords(test::ReadStream(path, biff5 ? u"Book" : u"Workbook"));
  int merged = 0, sst = 0, cont = 0;
  for (const auto& r : recs) {
    merged += r.id == 0x00E5;
    sst += r.id == 0x00FC;
    cont += r.id == 0x003C;
  }
  EXPECT_EQ(merged, 1);
  EXPECT_EQ(sst, biff5 ? 0 : 1);
  if (!biff5) {
    EXPECT_GE(cont, 1);  // the texts need more than one record
  }

  if (!test::HaveTools()) GTEST_SKIP() << "xlrd is not available";
  std::string out;
  EXPECT_EQ(test::BiffCheck(path), "ok\n");
  EXPECT_EQ(FirstDifference(test::XlrdDump(path), built.expectedDump), "");

  out.clear();
  const std::string script = dir + "/fmt.py";
  test::WriteFile(script, std::vector<uint8_t>(kFormattingScript, kFormattingScript + strlen(kFormattingScript)));
  EXPECT_EQ(test::Run(test::Python() + " " + test::Quote(script) + " " + test::Quote(path) + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("height10 600 0"), std::string::npos) << out;
  EXPECT_NE(out.find("hidden11 1"), std::string::npos) << out;
  // Outline level 2 of the object model is level 1 of the file (level 1 is "no outline").
  EXPECT_NE(out.find("level12 1 1"), std::string::npos) << out;
  // 20 characters of the default font, padding included.
  EXPECT_NE(out.find("width1 5302"), std::string::npos) << out;
  EXPECT_NE(out.find("hidden5 1"), std::string::npos) << out;
  EXPECT_NE(out.find("merged [(7, 9, 0, 3)]"), std::string::npos) << out;
  EXPECT_NE(out.find("datefmt"), std::string::npos) << out;
  EXPECT_NE(out.find("fonts 4"), std::string::npos) << out;

  if (!test::HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is not available";
  const std::string csv = test::LibreOfficeConvert(path, "csv", dir);
  ASSERT_FALSE(csv.empty());
  const auto bytes = test::ReadFile(csv);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("1,0.01,100,1.5,"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("536870911,536870912,123456.78,-0.5"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("hello"), std::string::npos);
  EXPECT_NE(text.find("\n1,0,,"), std::string::npos) << text.substr(0, 400);  // the Booleans
  EXPECT_NE(text.find("merged"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, CellsInterop, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 1 ? "Biff5" : "Biff8"; });

TEST(CellsSave, NewWorkbookWritesDefaultFormats) {
  TXLSWorkbook wb;
  TMemoryStream m;
  ASSERT_EQ(wb.SaveAs(m, 2), 1);
  const std::string dir = test::ScratchDir("cells-defaults");
  test::WriteFile(dir + "/d.xls", m.Bytes());
  const auto recs = test::ParseRecords(test::ReadStream(dir + "/d.xls", u"Workbook"));
  int xf = 0, font = 0, style = 0;
  for (const auto& r : recs) {
    xf += r.id == 0x00E0;
    font += r.id == 0x0031;
    style += r.id == 0x0293;
  }
  EXPECT_EQ(xf, 21);
  EXPECT_EQ(font, 4);
  EXPECT_EQ(style, 6);
}

}  // namespace
}  // namespace tessel
