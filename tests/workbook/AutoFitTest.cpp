// AutoFit with the built-in metrics (Arial 10: digit width 7, rows of 17
// pixels): the unit conversions, fitted widths and heights of shown text,
// and the cells that are skipped.
#include <gtest/gtest.h>

#include <cmath>

#include "RangeSupport.h"
#include "support/TestSupport.h"
#include "workbook/qxAutoFit.h"

namespace tessel {
namespace {

using rangetest::RangeBook;

// Width in characters of the default font's digit width, not in pixels. With a digit of 7 pixels,
// a column of 46 pixels reads (46 - 5) / 7 = 5.86.
double ColWidth(RangeBook& b, const char16_t* ref) { return b.R(ref)->GetColumnWidth().AsDouble(); }
// Height in points. At 96 pixels per inch one pixel is 0.75 point, so a row of 17 pixels reads
// 12.75.
double RowHeight(RangeBook& b, const char16_t* ref) { return b.R(ref)->GetRowHeight().AsDouble(); }

// Each pair is checked in both directions, so the two conversions have to undo each other even
// though the character width is rounded to hundredths.
TEST(AutoFitUnits, ConvertBetweenPixelsCharactersAndPoints) {
  RangeBook b;
  TXLSAutoFit fit(b.R(u"A1"));
  EXPECT_EQ(fit.GetWidthA(), 7);
  EXPECT_EQ(fit.GetPixelsPerInch(), 96);
  struct Width {
    int pixels;
    double chars;
  };
  // Below W + 5 pixels the padding shrinks with the width.
  const Width widths[] = {{12, 1.0}, {64, 8.43}, {6, 0.5}, {0, 0.0}, {19, 2.0}, {46, 5.86}, {1790, 255.0}};
  // From 12 pixels up the width is (pixels - 5) / 7: 64 gives 59 / 7 = 8.43, and 1790 gives
  // exactly 255. Below that it is pixels / 12, so 6 gives 0.5 and the scale still reaches 0 at 0
  // pixels.
  for (const Width& w : widths) {
    SCOPED_TRACE(w.pixels);
    EXPECT_DOUBLE_EQ(fit.PixelsToExcelWidth(w.pixels), w.chars);
    EXPECT_EQ(fit.ExcelWidthToPixels(w.chars), w.pixels);
  }
  EXPECT_EQ(fit.ExcelWidthToPixels(8.43), 64);
  // 17 pixels x 72 / 96 = 12.75 points.
  EXPECT_DOUBLE_EQ(fit.PixelsToExcelHeight(17), 12.75);
  EXPECT_EQ(fit.ExcelHeightToPixels(12.75), 17);
  EXPECT_EQ(fit.ExcelHeightToPixels(0), 0);
}

TEST(AutoFitText, WidthsAndHeightsOfTheDefaultFont) {
  RangeBook b;
  TXLSAutoFit fit(b.R(u"A1"));
  // Five digits of 7 pixels and a point of 4 make 39. This is the bare text; the padding is added
  // only when a cell is measured.
  EXPECT_EQ(fit.GetTextWidth(u"1234.5", u"Arial", 10, false, false, 17, -1), 39);
  // An empty text answers -1, not 0, so that a caller can tell "nothing to measure" from a width.
  EXPECT_EQ(fit.GetTextWidth(u"", u"Arial", 10, false, false, 17, -1), -1);
  struct Height {
    double size;
    int pixels;  // lines x (H + D - L + 1), small fonts padded
  };
  // The last two sizes are too small to measure and answer -1, like an empty text.
  const Height heights[] = {{10, 17}, {20, 34}, {8, 14}, {1, 5}, {0.4, -1}, {0.05, -1}};
  for (const Height& h : heights) {
    SCOPED_TRACE(h.size);
    EXPECT_EQ(fit.GetTextHeight(u"Wg", u"Arial", h.size, false, false, 64), h.pixels);
  }
  // Two lines of a wrapped text in a narrow column.
  EXPECT_EQ(fit.GetTextHeight(u"00000 00000", u"Arial", 10, false, true, 40), 34);
  // Without wrapping, the width of 40 pixels has no effect. With it, the text of 35 + 4 + 35 = 74
  // pixels breaks at the space, since only one word of 35 fits on a line.
  EXPECT_EQ(fit.GetTextHeight(u"00000 00000", u"Arial", 10, false, false, 40), 17);
}

// The cases of fitting one sheet: each builds cells, fits, and checks widths or heights.
TEST(AutoFitRange, FitsColumnsAndRowsToShownText) {
  // The lambdas capture nothing and so convert to plain function pointers; all a case knows is the
  // book handed to it.
  struct Case {
    const char* what;
    void (*build)(RangeBook&);
    void (*check)(RangeBook&);
  };
  // Expected widths are worked out in pixels and then converted by (pixels - 5) / 7. Expected
  // heights are pixels x 0.75.
  const Case cases[] = {
      {"a number: its text, a third of a zero, 5 pixels (39 + 2 + 5)",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(1234.5));
         b.R(u"A1")->ColumnsAutoFit();
       },
       [](RangeBook& b) { EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 5.86); }},
      {"a number under its format (1,234.50: 50 + 7 pixels)",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(1234.5));
         b.R(u"A1")->SetNumFormat(u"#,##0.00");
         // AutoFit(true) fits the columns and AutoFit(false) the rows. Here 57 pixels give 52 / 7
         // = 7.43 characters.
         b.R(u"A1")->AutoFit(true);
       },
       [](RangeBook& b) { EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 7.43); }},
      {"an indented number: three digit widths a level more (46 + 2 x 21 pixels)",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(1234.5));
         // Two levels add 42 pixels to the 46 of the plain number: 88 pixels, or 83 / 7 = 11.86
         // characters.
         b.R(u"A1")->SetIndentLevel(2);
         b.R(u"A1")->ColumnsAutoFit();
       },
       [](RangeBook& b) { EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 11.86); }},
      {"the widest cell of the column wins, bold wider than regular",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(u"iiiiiiiiii"));
         b.R(u"A2")->SetValue(Variant(u"iiiiiiiiii"));
         // The wider cell is the second of its column, so a fit that stopped at the first cell
         // would give 4.57 instead of 6.0.
         b.R(u"A2")->GetFont()->SetBold(true);
         b.R(u"B1")->SetValue(Variant(u"iiiiiiiiii"));
         b.R(u"A1:B2")->ColumnsAutoFit();
       },
       [](RangeBook& b) {
         EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 6.0);   // bold: 40 + 2 + 5 = 47 pixels
         EXPECT_DOUBLE_EQ(ColWidth(b, u"B1"), 4.57);  // 30 + 2 + 5 = 37 pixels
       }},
      {"rows of Arial 10 and 20 points",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(u"x"));
         b.R(u"A2")->SetValue(Variant(u"x"));
         b.R(u"B2")->SetValue(Variant(u"x"));
         // Only B2 is larger, so row 2 must take the tallest of its cells: 34 pixels, or 25.5
         // points, though A2 needs just 17.
         b.R(u"B2")->GetFont()->SetSize(20);
         b.R(u"A1:B2")->RowsAutoFit();
       },
       [](RangeBook& b) {
         EXPECT_DOUBLE_EQ(RowHeight(b, u"A1"), 12.75);
         EXPECT_DOUBLE_EQ(RowHeight(b, u"A2"), 25.5);
       }},
      {"rotated by 90 degrees: the column takes the text's height, the row its width",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(u"0000000000"));
         b.R(u"A1")->SetOrientation(Variant(90));
         b.R(u"B1")->SetValue(Variant(u"0000000000"));
         b.R(u"B1")->SetOrientation(Variant(-90));
         // Both directions of rotation must give the same sizes. The text's line height of 17
         // pixels becomes the column width without further padding: (17 - 5) / 7 = 1.71.
         b.R(u"A1:B1")->ColumnsAutoFit();
         b.R(u"A1:B1")->RowsAutoFit();
       },
       [](RangeBook& b) {
         EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 1.71);  // 17 pixels
         EXPECT_DOUBLE_EQ(ColWidth(b, u"B1"), 1.71);
         EXPECT_DOUBLE_EQ(RowHeight(b, u"A1"), 57.75);  // 70 + 2 + 5 = 77 pixels
       }},
      {"a wrapped text in a tall row is narrowed by the bisection",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(u"00000 00000 00000 00000 00000 00000"));
         b.R(u"A1")->SetWrapText(Variant(true));
         // The height has to be set before the column is fitted, because the fit narrows the
         // column only as far as the wrapped lines still fit the row.
         b.R(u"A1")->SetRowHeight(Variant(60.0));  // 80 pixels: 5 lines of 15
         b.R(u"A1")->ColumnsAutoFit();
       },
       [](RangeBook& b) {
         // One line would be 230 pixels; at the fitted width the text still fits the row.
         TXLSAutoFit fit(b.R(u"A1"));
         const int px = fit.ExcelWidthToPixels(ColWidth(b, u"A1"));
         // Six words on at most five lines force two words to share a line, 74 pixels of text or
         // 81 with padding. The limit of 120 leaves the search some room above that and is still
         // far below the single line.
         EXPECT_LT(px, 120);
         const auto font = GetBuiltinTextMetrics()->GetFont(u"Arial", 10, false);
         // The 7 pixels taken off are the padding, a third of a zero (2) and 5 more, which leaves
         // the width the text itself can use.
         EXPECT_LE(font->GetTextExtent(u"00000 00000 00000 00000 00000 00000", true, px - 7).Height, 80);
       }},
      {"a wrapped text in a row of one line keeps its single-line width",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(u"00000 00000"));
         b.R(u"A1")->SetWrapText(Variant(true));
         // The row has its default height, which cannot hold a second line, so narrowing is not
         // possible and the width stays at 81 pixels: 76 / 7 = 10.86.
         b.R(u"A1")->ColumnsAutoFit();
       },
       [](RangeBook& b) { EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 10.86); }},  // 74 + 7 pixels
      {"a wrapped text grows its row by its lines in the column's width",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(u"00000 00000 00000"));
         b.R(u"A1")->SetWrapText(Variant(true));
         // 5 characters are 5 x 7 + 5 = 40 pixels. A word of 35 fits, two words of 74 do not, so
         // the three words take three lines.
         b.R(u"A1")->SetColumnWidth(Variant(5.0));  // 40 pixels: a word a line
         b.R(u"A1")->RowsAutoFit();
       },
       [](RangeBook& b) { EXPECT_DOUBLE_EQ(RowHeight(b, u"A1"), 38.25); }},  // 3 x 17 pixels
      {"only the used range is fitted; a range wholly outside it changes nothing",
       [](RangeBook& b) {
         b.R(u"B2")->SetValue(Variant(1234.5));
         // The range is far larger than the used range, which is B2 alone; columns A and C and
         // rows 1 and 3 must come out untouched.
         b.R(u"A1:F20")->ColumnsAutoFit();
         b.R(u"A1:F20")->RowsAutoFit();
         b.R(u"H30:J40")->ColumnsAutoFit();
       },
       [](RangeBook& b) {
         EXPECT_DOUBLE_EQ(ColWidth(b, u"B1"), 5.86);
         EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 8.43);
         EXPECT_DOUBLE_EQ(ColWidth(b, u"C1"), 8.43);
         // The indexes are zero-based: column A, then rows 1 and 3. No info at all may be created
         // for them, which is stricter than finding the default size.
         EXPECT_FALSE(TXLSWorksheet::Of(*b.sheet).ColumnInfo().GetColInfo(0));
         EXPECT_FALSE(TXLSWorksheet::Of(*b.sheet).RowInfo().GetRowInfo(0));
         EXPECT_FALSE(TXLSWorksheet::Of(*b.sheet).RowInfo().GetRowInfo(2));
       }},
      {"empty cells and an empty sheet change nothing",
       [](RangeBook& b) {
         b.R(u"A1:C3")->ColumnsAutoFit();
         b.R(u"A1:C3")->RowsAutoFit();
         // Formatting gives the cells content of a kind, but no text to show, so the second pair
         // of fits must not set a size either.
         b.R(u"A1:A3")->SetNumFormat(u"0.00");  // formats, no values
         b.R(u"A1:C3")->ColumnsAutoFit();
         b.R(u"A1:C3")->RowsAutoFit();
       },
       [](RangeBook& b) {
         for (int c = 0; c < 3; ++c) EXPECT_FALSE(TXLSWorksheet::Of(*b.sheet).ColumnInfo().GetColInfo(c));
         // This asks whether a height was set, not whether the row has an info.
         for (int r = 0; r < 3; ++r) EXPECT_FALSE(TXLSWorksheet::Of(*b.sheet).RowInfo().IsHeightSet(r));
       }},
      {"merged cells are skipped",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(u"a long text that spans the merged area"));
         // If the merged text were measured, column A would become far wider than the 25 pixels
         // that "1.5" in A2 needs.
         b.R(u"A1:C1")->Merge();
         b.R(u"A2")->SetValue(Variant(1.5));
         b.R(u"A1:C2")->ColumnsAutoFit();
       },
       [](RangeBook& b) {
         EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 2.86);  // "1.5": 18 + 2 + 5 pixels
         EXPECT_DOUBLE_EQ(ColWidth(b, u"B1"), 8.43);
       }},
      {"hidden rows give no width, hidden columns no height, and stay hidden",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(u"a long text in a hidden row"));
         // The long text is in row 1 only, so once that row is hidden A2 alone decides the width
         // of column A.
         b.R(u"A1")->GetEntireRow()->SetRowsHidden(Variant(true));
         b.R(u"A2")->SetValue(Variant(1.5));
         b.R(u"B1")->SetValue(Variant(u"x"));
         b.R(u"B1")->GetFont()->SetSize(20);
         // B1 lies in a hidden row and a hidden column. Column B keeps the default width, and row
         // 2 takes one line of Arial 10 from A2.
         b.R(u"B1")->GetEntireColumn()->SetColumnsHidden(Variant(true));
         b.R(u"A1:B2")->ColumnsAutoFit();
         b.R(u"A1:B2")->RowsAutoFit();
       },
       [](RangeBook& b) {
         EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 2.86);
         EXPECT_TRUE(b.R(u"A1")->GetEntireRow()->GetRowsHidden().AsBoolean());
         EXPECT_DOUBLE_EQ(ColWidth(b, u"B1"), 8.43);
         EXPECT_TRUE(b.R(u"B1")->GetEntireColumn()->GetColumnsHidden().AsBoolean());
         EXPECT_DOUBLE_EQ(RowHeight(b, u"A2"), 12.75);
       }},
      {"a font that comes to no pixels measures nothing",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(u"tiny"));
         b.R(u"A1")->GetFont()->SetSize(0.05);
         // Sizes other than the defaults are set first, so that a fit which fell back to a default
         // or to 0 would show.
         b.R(u"A1")->SetColumnWidth(Variant(3.0));
         b.R(u"A1")->SetRowHeight(Variant(30.0));
         b.R(u"A1")->ColumnsAutoFit();
         b.R(u"A1")->RowsAutoFit();
       },
       [](RangeBook& b) {
         EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 3.0);
         EXPECT_DOUBLE_EQ(RowHeight(b, u"A1"), 30.0);
       }},
      {"the views fit like the range",
       [](RangeBook& b) {
         b.R(u"A1")->SetValue(Variant(1234.5));
         // The column is fitted while the font is still 10 points; with the size of 20 set first
         // the width would be larger than 5.86.
         b.R(u"A1")->GetEntireColumn()->AutoFit(true);
         b.R(u"A1")->GetFont()->SetSize(20);
         b.R(u"A1")->GetEntireRow()->AutoFit(false);
       },
       [](RangeBook& b) {
         EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 5.86);
         EXPECT_DOUBLE_EQ(RowHeight(b, u"A1"), 25.5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a book of its own, so that widths, heights and hidden flags don't carry over
    // to the next.
    RangeBook b;
    c.build(b);
    c.check(b);
  }
}

// Pixel measures of single cells, padding included: 46 is 39 + 2 + 5. A merged or an empty cell
// answers -1, and the fit passes it over.
TEST(AutoFitRange, CellMeasuresSkipWhatCannotBeMeasured) {
  RangeBook b;
  b.R(u"A1")->SetValue(Variant(1234.5));
  b.R(u"B1")->SetValue(Variant(u"x"));
  b.R(u"B1:C1")->Merge();
  TXLSAutoFit fit(b.R(u"A1:C3"));
  EXPECT_EQ(fit.GetCellWidth(*b.R(u"A1"), -1), 46);
  EXPECT_EQ(fit.GetCellHeight(*b.R(u"A1"), -1), 17);
  EXPECT_EQ(fit.GetWidth(*b.R(u"B1"), -1), -1);
  EXPECT_EQ(fit.GetHeight(*b.R(u"B1"), -1), -1);
  EXPECT_EQ(fit.GetWidth(*b.R(u"A3"), -1), -1);
  auto column = b.R(u"A1:A3");
  // A2 and A3 are empty, so the 46 pixels of A1 alone set the width.
  fit.ColumnAutoFit(*column);
  EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 5.86);
}

// A host's metrics, set on the workbook: every glyph 10 pixels, lines 20 high.
class FixedMetrics final : public TXLSTextMetrics {
 public:
  class Font final : public TXLSTextFont {
   public:
    // By the line formula H + D - L + 1 these numbers give 20 + 4 - 0 + 1 = 25 pixels for a row;
    // the last one, 10, is the digit width.
    TXLSFontMetrics GetMetrics() const override { return {20, 16, 4, 0, 10}; }
    // The wrap flag and the width are ignored, so a text is always one line: "abcd" is 40 x 20
    // pixels.
    TXLSTextExtent GetTextExtent(std::u16string_view text, bool, int) const override {
      return {static_cast<int>(text.size()) * 10, 20};
    }
  };
  // Every name, size and weight gets the same metrics, so the expected sizes don't depend on the
  // cell's font.
  std::shared_ptr<const TXLSTextFont> GetFont(std::u16string_view, int, bool) const override {
    return std::make_shared<Font>();
  }
};

TEST(AutoFitRange, MeasuresWithTheHostsMetrics) {
  RangeBook b;
  // The metrics must be in place before the fit, which otherwise measures with the built-in ones.
  b.wb.SetTextMetrics(std::make_shared<FixedMetrics>());
  b.R(u"A1")->SetValue(Variant(u"abcd"));
  b.R(u"A1")->ColumnsAutoFit();
  b.R(u"A1")->RowsAutoFit();
  // Digit width 10: 40 + 3 + 5 pixels are 4.3 characters; a line 25 pixels.
  EXPECT_DOUBLE_EQ(ColWidth(b, u"A1"), 4.3);
  EXPECT_DOUBLE_EQ(RowHeight(b, u"A1"), 18.75);
}

// A range can outlive its sheet. Fitting through such a range must do nothing, and measuring must
// answer -1.
TEST(AutoFitRange, DoesNothingOnceTheSheetIsGone) {
  RangeBook b;
  b.R(u"A1")->SetValue(Variant(1.5));
  auto range = b.R(u"A1");
  b.wb.GetWorksheets().Add();
  b.wb.GetWorksheets().Delete(1);
  // Without this check the calls below could pass on a live sheet and prove nothing.
  ASSERT_FALSE(b.sheet->IsAlive());
  range->ColumnsAutoFit();
  range->RowsAutoFit();
  TXLSAutoFit fit(range);
  EXPECT_EQ(fit.GetWidth(*range, -1), -1);
  fit.ColumnsAutoFit();
}

// Every sheet of every corpus file that opens is fitted both ways; each
// width and height set stays within what the file format holds.
TEST(AutoFitCorpus, EveryFileThatOpensFits) {
  int opened = 0;
  for (const std::string& file : test::CorpusFiles()) {
    SCOPED_TRACE(file);
    TXLSWorkbook wb;
    // Files that don't open are passed over here; the count at the end keeps the test from passing
    // on an empty or mostly unreadable corpus.
    if (wb.Open(file) != 1) continue;
    ++opened;
    for (int i = 1; i <= wb.GetWorksheets().GetCount(); ++i) {
      const auto sheet = wb.GetWorksheets().GetSheet(i);
      const auto used = sheet->GetUsedRange();
      // Columns go first, because the lines of a wrapped text, and with them the row height,
      // depend on the column's width.
      used->ColumnsAutoFit();
      used->RowsAutoFit();
      TXLSWorksheet& s = TXLSWorksheet::Of(*sheet);
      // The limits are 255 characters for a column and 409.5 points, 8190 twips, for a row.
      for (int c = used->GetFirstCol(); c <= used->GetLastCol(); ++c) EXPECT_LE(s.ColumnInfo().GetWidth(c), 255.0f);
      for (int r = used->GetFirstRow(); r <= used->GetLastRow(); ++r) EXPECT_LE(s.RowInfo().GetHeight(r), 409.5f);
    }
  }
  EXPECT_GT(opened, 100);
}

}  // namespace
}  // namespace tessel
