// Files written through ranges, held against independent readers: xlrd with
// formatting information (fonts, borders, fills, alignment, number formats,
// merges, widths and heights) and LibreOffice, which converts the example
// program's report to CSV.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RangeSupport.h"
#include "support/TestSupport.h"

namespace tessel {
namespace {

using rangetest::RangeBook;
using Book = RangeBook;

// Every kind of format through the range API, on one sheet.
void BuildFormats(Book& b) {
  auto r = [&](const char16_t* ref) { return b.R(ref); };
  b.sheet->SetWorkSheetName(u"Formats");

  r(u"A1")->SetValue(Variant(u"Title"));
  // The returned font object writes through to the cell, so f can be pointed at A2 further down
  // without touching A1.
  auto f = r(u"A1")->GetFont();
  f->SetName(u"Times New Roman");
  // xlrd reports heights in twentieths of a point: 16 is expected as 320, the 9 of A2 as 180.
  f->SetSize(16);
  f->SetBold(true);
  f->SetItalic(true);
  f->SetUnderLine(xlUnderlineStyleSingle);
  // A colour index is stored seven higher in the file, so 3 is expected as 10 here and in the
  // borders, and 5, 6 and 7 as 12, 13 and 14.
  f->SetColorIndex(3);
  r(u"A2")->SetValue(Variant(u"Mono"));
  f = r(u"A2")->GetFont();
  f->SetName(u"Courier New");
  f->SetSize(9);
  f->SetUnderLine(xlUnderlineStyleDouble);
  // An RGB colour comes back as a palette index, 18 for this dark blue and 17 for the green of the
  // top border.
  f->SetColor(RGBColor(0, 0, 0x80));
  f->SetStrikethrough(true);

  // Edge borders of a block land on its outer cells only. The dump therefore reads the four
  // corners and also C3, which must stay without lines.
  auto borders = r(u"B2:D4")->GetBorders();
  borders->GetBorder(xlEdgeLeft)->SetLineStyle(xlContinuous);
  borders->GetBorder(xlEdgeLeft)->SetColorIndex(3);
  // A weight alone is enough to draw the line: the right edge is expected with style 5.
  borders->GetBorder(xlEdgeRight)->SetWeight(xlThick);
  borders->GetBorder(xlEdgeRight)->SetColorIndex(5);
  borders->GetBorder(xlEdgeTop)->SetLineStyle(xlDash);
  borders->GetBorder(xlEdgeTop)->SetColor(RGBColor(0, 0x80, 0));
  // No colour is set for this edge, so the dump shows 64, the automatic colour.
  borders->GetBorder(xlEdgeBottom)->SetLineStyle(xlDouble);
  r(u"H2")->GetBorders()->GetBorder(xlDiagonalDown)->SetLineStyle(xlDashDot);
  r(u"H2")->GetBorders()->GetBorder(xlDiagonalDown)->SetColorIndex(3);

  // A colour without a pattern makes the fill solid, and the file holds it as the pattern colour:
  // pattern 1, colours 13 and 64.
  r(u"E2")->GetInterior()->SetColorIndex(6);
  // With a real pattern the colour index becomes the background instead (4 gives 11), and the
  // pattern colour index the foreground (5 gives 12).
  auto fill = r(u"E3")->GetInterior();
  fill->SetPattern(xlPatternGray25);
  fill->SetColorIndex(4);
  fill->SetPatternColorIndex(5);

  r(u"F2")->SetHAlign(xlHAlignCenter);
  r(u"F2")->SetVAlign(xlVAlignTop);
  r(u"F3")->SetValue(Variant(u"wrapped text"));
  r(u"F3")->SetHAlign(xlHAlignRight);
  r(u"F3")->SetVAlign(xlVAlignCenter);
  r(u"F3")->SetWrapText(Variant(true));
  // An indent also turns general alignment into left, hence the leading 1 in the F4 line.
  r(u"F4")->SetIndentLevel(2);
  r(u"F5")->SetOrientation(Variant(45));
  // Downward angles are stored as 90 minus the angle, so -90 is expected as 180. The 255 of F7
  // stands for stacked letters and is kept as it is.
  r(u"F6")->SetOrientation(Variant(-90));
  r(u"F7")->SetOrientation(Variant(255));

  r(u"G2:G4")->SetValue(Variant::Table({{0.5}, {Variant::Date(45000)}, {1234.5}}));
  r(u"G2")->SetNumFormat(u"0.00%");
  r(u"G3")->SetNumFormat(u"yyyy-mm-dd");
  r(u"G4")->SetNumFormat(u"#,##0.00");

  r(u"A6")->SetValue(Variant(u"merged"));
  // One area over both rows, while the next call makes one area per row. xlrd lists them with
  // exclusive ends: A6:C7 is (5, 7, 0, 3).
  r(u"A6:C7")->Merge();
  r(u"A9:C10")->Merge(true);

  // Widths come back in 1/256 of a character with the cell padding included: (20 * 7 + 5) / 7 *
  // 256 is 5302, rounded down, and 5.5 gives 1590.
  r(u"B1")->SetColumnWidth(Variant(20));
  r(u"C1")->SetColumnWidth(Variant(5.5));
  // Row heights are in twentieths of a point too, 600 for 30 and 160 for 8.
  r(u"A3")->SetRowHeight(Variant(30));
  r(u"A5")->SetRowHeight(Variant(8));
  r(u"H1")->GetColumns()->SetColumnsHidden(Variant(true));
  r(u"A12")->GetRows()->SetRowsHidden(Variant(true));

  // Whole column and whole row formats.
  r(u"I1")->GetEntireColumn()->GetFont()->SetBold(true);
  r(u"A14")->GetEntireRow()->GetInterior()->SetColorIndex(7);
  // I14 lies in both the bold column and the filled row and must show both formats.
  r(u"I14")->SetValue(Variant(u"crossing"));
}

// Rows and columns count from zero here, so (1, 1) is B2. The printed lines are compared as one
// text, so their order and spacing must match the expected strings in the test below.
const char* kDump = R"PY(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
def xf_of(r, c):
    return b.xf_list[s.cell_xf_index(r, c)]
def name(r, c):
    return xlrd.cellname(r, c)
for r, c in [(0, 0), (1, 0)]:
    f = b.font_list[xf_of(r, c).font_index]
    print(name(r, c), "font", f.name, f.height, f.weight, f.italic, f.underline_type, f.colour_index, f.struck_out)
for r, c in [(1, 1), (1, 3), (3, 1), (3, 3), (2, 2), (1, 4), (2, 4)]:
    x = xf_of(r, c)
    d = x.border
    print(name(r, c), "border L%d/%d R%d/%d T%d/%d B%d/%d" % (d.left_line_style, d.left_colour_index,
          d.right_line_style, d.right_colour_index, d.top_line_style, d.top_colour_index,
          d.bottom_line_style, d.bottom_colour_index))
if b.biff_version >= 80:
    d = xf_of(1, 7).border
    print("H2 diagonal", d.diag_down, d.diag_up, d.diag_line_style, d.diag_colour_index)
for r, c in [(1, 4), (2, 4), (3, 4)]:
    g = xf_of(r, c).background
    print(name(r, c), "fill", g.fill_pattern, g.pattern_colour_index, g.background_colour_index)
for r in range(1, 7):
    a = xf_of(r, 5).alignment
    print(name(r, 5), "align", a.hor_align, a.vert_align, a.text_wrapped, a.rotation, a.indent_level)
for r in range(1, 4):
    print(name(r, 6), "format", b.format_map[xf_of(r, 6).format_key].format_str, s.cell_value(r, 6))
print("merged", sorted(s.merged_cells))
print("widths", s.colinfo_map[1].width, s.colinfo_map[2].width, "hidden H", s.colinfo_map[7].hidden)
print("heights", s.rowinfo_map[2].height, s.rowinfo_map[4].height, "hidden 12", s.rowinfo_map[11].hidden)
col = b.xf_list[s.colinfo_map[8].xf_index]
row = b.xf_list[s.rowinfo_map[13].xf_index]
print("column I bold", b.font_list[col.font_index].weight, "row 14 fill", row.background.fill_pattern,
      row.background.pattern_colour_index)
x = xf_of(13, 8)
print("I14", b.font_list[x.font_index].weight, x.background.fill_pattern, x.background.pattern_colour_index)
)PY";

// Error output is merged into the result, so a Python traceback appears in the failure message.
// The exit status check is not fatal, and the caller still gets the text to compare.
std::string RunPython(const std::string& dir, const char* script, const std::string& file) {
  const std::string path = dir + "/dump.py";
  test::WriteFile(path, std::vector<uint8_t>(script, script + std::strlen(script)));
  std::string out;
  EXPECT_EQ(test::Run(test::Python() + " " + test::Quote(path) + " " + test::Quote(file) + " 2>&1", &out), 0) << out;
  return out;
}

// Only the exit status of the tool decides; its output is shown when the check fails.
void ExpectRecordsCheck(const std::string& file) {
  std::string out;
  EXPECT_EQ(test::Run(test::Python() + " " + test::Quote(test::ToolPath("biff_records.py")) + " " + test::Quote(file) +
                          " --check --padded 2>&1",
                      &out),
            0)
      << file << "\n" << out;
}

TEST(RangeInterop, XlrdReadsTheFormatsSetThroughRanges) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3-xlrd not available";
  const std::string dir = test::ScratchDir("range_interop");
  // BIFF5 has no indent, no diagonals and four orientations instead of rotations.
  const std::string biff8 =
      "A1 font Times New Roman 320 700 1 1 10 0\n"
      "A2 font Courier New 180 400 0 2 18 1\n"
      "B2 border L1/10 R0/0 T3/17 B0/0\n"
      "D2 border L0/0 R5/12 T3/17 B0/0\n"
      "B4 border L1/10 R0/0 T0/0 B6/64\n"
      "D4 border L0/0 R5/12 T0/0 B6/64\n"
      "C3 border L0/0 R0/0 T0/0 B0/0\n"
      "E2 border L0/0 R0/0 T0/0 B0/0\n"
      "E3 border L0/0 R0/0 T0/0 B0/0\n"
      "H2 diagonal 1 0 9 10\n"
      "E2 fill 1 13 64\n"
      "E3 fill 4 12 11\n"
      "E4 fill 0 64 65\n"
      "F2 align 2 0 0 0 0\n"
      "F3 align 3 1 1 0 0\n"
      "F4 align 1 2 0 0 2\n"
      "F5 align 0 2 0 45 0\n"
      "F6 align 0 2 0 180 0\n"
      "F7 align 0 2 0 255 0\n"
      "G2 format 0.00% 0.5\n"
      "G3 format yyyy-mm-dd 45000.0\n"
      "G4 format #,##0.00 1234.5\n"
      "merged [(5, 7, 0, 3), (8, 9, 0, 3), (9, 10, 0, 3)]\n"
      "widths 5302 1590 hidden H 1\n"
      "heights 600 160 hidden 12 1\n"
      "column I bold 700 row 14 fill 1 14\n"
      "I14 700 1 14\n";
  // Deriving the BIFF5 text from the BIFF8 one keeps the differences between the formats down to
  // the three edits below.
  std::string biff5 = biff8;
  for (const char* from : {"H2 diagonal 1 0 9 10\n"}) biff5.erase(biff5.find(from), std::strlen(from));
  // A text that is not found gives npos, and replace then throws, so an edit that no longer
  // matches the expected lines cannot pass unnoticed.
  auto replace = [&](const char* from, const char* to) { biff5.replace(biff5.find(from), std::strlen(from), to); };
  replace("F4 align 1 2 0 0 2", "F4 align 1 2 0 0 0");
  replace("F5 align 0 2 0 45 0", "F5 align 0 2 0 0 0");

  // A fresh workbook per format keeps the first save from influencing the second.
  for (int format : {xlExcel97, xlExcel5}) {
    Book b;
    BuildFormats(b);
    rangetest::ExpectReferenceCounts(b.wb, "before saving");
    const std::string file = dir + (format == xlExcel5 ? "/formats5.xls" : "/formats8.xls");
    ASSERT_EQ(b.wb.SaveAs(file, format), 1);
    EXPECT_EQ(RunPython(dir, kDump, file), format == xlExcel5 ? biff5 : biff8) << file;
    ExpectRecordsCheck(file);
  }
}

// The example program, built next to the tests.
std::string HelloPath() {
  // The example sits beside the test scratch directory, under their common parent.
  return (std::filesystem::path(TESSEL_TEST_TMP).parent_path() / "examples" / "hello").string();
}

TEST(RangeInterop, HelloReportReadsBackInLibreOffice) {
  const std::string hello = HelloPath();
  if (!std::filesystem::exists(hello)) GTEST_SKIP() << "examples/hello not built";
  const std::string dir = test::ScratchDir("range_hello");
  // Five columns give four commas per line. Only cells that contain a comma themselves are quoted,
  // which is why the revenues are and the shares are not.
  const std::string expected =
      "\"Sales report, first quarter 2024\",,,,\n"
      ",,,,\n"
      "Region,Date,Units,Revenue,Share\n"
      "North,2024-01-15,120,\"3,450.50\",27.3%\n"
      "South,2024-02-15,95,\"2,890.00\",22.8%\n"
      "East,2024-03-15,143,\"4,105.25\",32.4%\n"
      "West,2024-03-28,78,\"2,210.75\",17.5%\n"
      "Total,,436,\"12,656.50\",100.0%\n";
  // The empty variant adds no argument and leaves the example at its default format.
  for (const char* variant : {"", "--biff5"}) {
    const std::string file = dir + (*variant ? "/report5.xls" : "/report8.xls");
    std::string printed;
    ASSERT_EQ(test::Run(test::Quote(hello) + " " + test::Quote(file) + " " + variant, &printed), 0) << printed;
    EXPECT_NE(printed.find("North    2024-01-15    120    3450.50   27.3%"), std::string::npos) << printed;
    if (test::HaveTools()) {
      ExpectRecordsCheck(file);
      const std::string dump = test::XlrdDump(file);
      EXPECT_NE(dump.find("0\t0\t0\ts\tSales report, first quarter 2024\n"), std::string::npos) << dump;
      // Row 3, column 1 from zero is B4, the first date: serial 45306 is 2024-01-15.
      EXPECT_NE(dump.find("0\t3\t1\tn\t45306.0\n"), std::string::npos) << dump;
    }
    // Continuing instead of skipping keeps the checks already made for this file and goes on to
    // the other format.
    if (!test::HaveLibreOffice()) continue;
    // Cells as shown: number formats applied.
    const std::string csv =
        test::LibreOfficeConvert(file, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true", dir);
    ASSERT_FALSE(csv.empty()) << "LibreOffice did not convert " << file;
    const std::vector<uint8_t> bytes = test::ReadFile(csv);
    std::string text(bytes.begin(), bytes.end());
    // Carriage returns are dropped so that the comparison does not depend on the line ends
    // LibreOffice writes.
    for (size_t p; (p = text.find('\r')) != std::string::npos;) text.erase(p, 1);
    EXPECT_EQ(text, expected) << file;
  }
}

}  // namespace
}  // namespace tessel
