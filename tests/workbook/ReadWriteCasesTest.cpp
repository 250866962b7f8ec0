// Cases where reading or writing once went wrong, each held against xlrd or
// against the bytes written: borders on whole lines, code pages, short BOFs,
// reversed merged corners, BIFF5 text outside its code page, frozen panes
// and the default column width across a round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "workbook/ReaderRecords.h"
#include "formula/qxCalc.h"
#include "formula/qxExternRefs.h"
#include "formula/qxFormula.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxStringTable.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::biff::Body;
using test::biff::Book;
using test::biff::Bytes;
namespace rec = test::biff::rec;

// xlrd's view, by mode: borders and fills of listed cells, cell values and
// merged areas, or the default width and computed column widths.
const char* kXlrd = R"PY(
import sys, xlrd
mode, path = sys.argv[1], sys.argv[2]
b = xlrd.open_workbook(path, formatting_info=True)
s = b.sheet_by_index(0)
if mode == "borders":
    for ref in sys.argv[3:]:
        r, c = int(ref.split(",")[0]), int(ref.split(",")[1])
        x = b.xf_list[s.cell_xf_index(r, c)]
        d = x.border
        print(ref, "L%d/%d R%d/%d T%d/%d B%d/%d fill %d/%d" % (d.left_line_style, d.left_colour_index,
              d.right_line_style, d.right_colour_index, d.top_line_style, d.top_colour_index,
              d.bottom_line_style, d.bottom_colour_index, x.background.fill_pattern,
              x.background.pattern_colour_index))
elif mode == "cells":
    for r in range(s.nrows):
        for c in range(s.ncols):
            if s.cell_type(r, c) not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                print(r, c, repr(s.cell_value(r, c)))
    print("merged", sorted(s.merged_cells))
elif mode == "widths":
    print("defcolwidth", s.defcolwidth, "standardwidth", s.standardwidth,
          "A", s.computed_column_width(0), "C", s.computed_column_width(2))
)PY";

// Carries a case's scratch directory. Every file a case writes lands there, so names need to be
// unique only within one case, which is why the loops below number their outputs.
struct Env {
  std::string dir;
  std::string Xlrd(const std::string& mode, const std::string& file, const std::string& args = "") const {
    const std::string script = dir + "/xlrd_view.py";
    // The length comes from strlen, so the terminating NUL stays out of the script. The script is
    // written again on each call, which keeps Xlrd free of any setup step.
    test::WriteFile(script, std::vector<uint8_t>(kXlrd, kXlrd + std::strlen(kXlrd)));
    std::string out;
    // stderr is folded into the captured text, so a Python traceback shows up in the failure
    // message and also spoils the comparison in the caller. EXPECT is used because an ASSERT needs
    // a function returning void.
    EXPECT_EQ(test::Run(test::Python() + " " + test::Quote(script) + " " + mode + " " + test::Quote(file) + " " +
                            args + " 2>&1",
                        &out),
              0)
        << out;
    return out;
  }
  // The path comes back even when the write fails. The failed expectation is recorded here and the
  // caller's open then fails on its own.
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(test::WriteFile(path, bytes));
    return path;
  }
};

// The records of the saved workbook stream ("Book" in BIFF5).
std::vector<test::Record> SavedRecords(const std::string& file, bool biff5 = false) {
  // The flag has to match the format given to SaveAs: xlExcel5 puts the records in "Book",
  // xlExcel97 in "Workbook".
  return test::ParseRecords(test::ReadStream(file, biff5 ? u"Book" : u"Workbook"));
}

// The records of the first worksheet substream (after the globals' EOF).
std::vector<test::Record> FirstSheetRecords(const std::vector<test::Record>& all) {
  // Record 0 is the globals' own BOF, so the search starts at 1 and the next BOF found is the
  // first sheet's. With no second BOF the result is empty, Find then gives null and the caller's
  // ASSERT_NE stops the case.
  size_t i = 1;
  while (i < all.size() && all[i].id != rec::BOF) ++i;
  std::vector<test::Record> out;
  for (; i < all.size(); ++i) {
    out.push_back(all[i]);
    if (all[i].id == rec::EOF_) break;
  }
  return out;
}

// Returns the first match as a pointer into the vector passed in. The caller must keep that vector
// in a local for as long as it uses the record, and must not pass a temporary.
const test::Record* Find(const std::vector<test::Record>& recs, uint16_t id) {
  for (const auto& r : recs)
    if (r.id == id) return &r;
  return nullptr;
}

// Row and column count from zero, so A2 is (1, 0). A position with no cell gives a null Variant
// instead of a failure, which lets ShortBofIsPassedOver check that a cell was not read.
Variant CellValue(IXLSWorksheet& sheet, int row, int col) {
  TXLSCellHeap& cells = TXLSWorksheet::Of(sheet).Cells();
  TXLSCellRef* c = cells.GetValue(row, col);
  return c ? c->GetValue(cells, uint16_t(row), uint8_t(col)) : Variant::Null();
}

// ---- the cases ----

void BordersOnWholeLines(const Env& env) {
  TXLSWorkbook wb;
  auto sheet = wb.GetWorksheets().Add();
  // The fill goes on before the column's border, so the border has to be merged into cells where
  // the row already has a format of its own.
  sheet->GetRange(u"A3")->GetEntireRow()->GetInterior()->SetColorIndex(6);  // a formatted row
  sheet->GetRange(u"B5")->SetValue(Variant(1.0));
  // The border is set on the entire column, so it must reach B5, which has a cell, and B60001,
  // which has none.
  auto column = sheet->GetRange(u"B1")->GetEntireColumn()->GetBorders()->GetBorder(xlEdgeLeft);
  column->SetLineStyle(xlContinuous);
  column->SetColorIndex(3);
  // No colour is set here, and xlrd then reports index 64, while ColorIndex 3 above shows as 10
  // and 6 as 13, each 7 higher.
  sheet->GetRange(u"A8")->GetEntireRow()->GetBorders()->GetBorder(xlEdgeBottom)->SetLineStyle(xlDouble);
  const std::string file = env.dir + "/borders.xls";
  // The references passed to xlrd count from zero: "2,1" is B3, where the row's fill and the
  // column's border meet, and "2,2" is C3, which has the fill alone. "7,0" and "7,255" are the two
  // ends of row 8.
  ASSERT_EQ(wb.SaveAs(file, xlExcel97), 1);
  // Row 3 crosses column B: the cell has the border and keeps the row's fill.
  EXPECT_EQ(env.Xlrd("borders", file, "2,1 4,1 60000,1 7,0 7,255 2,2"),
            "2,1 L1/10 R0/0 T0/0 B0/0 fill 1/13\n"
            "4,1 L1/10 R0/0 T0/0 B0/0 fill 0/64\n"
            "60000,1 L1/10 R0/0 T0/0 B0/0 fill 0/64\n"
            "7,0 L0/0 R0/0 T0/0 B6/64 fill 0/64\n"
            "7,255 L0/0 R0/0 T0/0 B6/64 fill 0/64\n"
            "2,2 L0/0 R0/0 T0/0 B0/0 fill 1/13\n");
}

void Biff8CodePageLeavesTheWorkbookPage(const Env& env) {
  struct Case {
    bool biff8;
    int bookPage;  // the workbook's code page after the open, and what a BIFF5 save writes
  };
  // Both sources declare page 1251. The BIFF8 book must still report 1252 after the open, while
  // the BIFF5 book takes over 1251.
  for (const Case c : {Case{true, 1252}, Case{false, 1251}}) {
    SCOPED_TRACE(c.biff8 ? "BIFF8" : "BIFF5");
    Book b;
    b.biff8 = c.biff8;
    b.G(rec::CODEPAGE, Body().W(1251)).S(rec::NUMBER, test::biff::Number(0, 0, 1));
    TXLSWorkbook wb;
    ASSERT_EQ(test::biff::OpenBytes(wb, b.Build()), 1);
    EXPECT_EQ(wb.GetCodePage(), c.bookPage);
    const std::string file = env.dir + (c.biff8 ? "/cp8.xls" : "/cp5.xls");
    // Both books are saved as BIFF5, whatever they were read from, so that the saved CODEPAGE
    // record shows which page the workbook was holding.
    ASSERT_EQ(wb.SaveAs(file, xlExcel5), 1);
    const auto recs = SavedRecords(file, true);
    const test::Record* cp = Find(recs, rec::CODEPAGE);
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->Word(0), c.bookPage);
  }
}

void ShortBofIsPassedOver(const Env& env) {
  // A BOF of 4 bytes (version and type only) or of none opens nothing: its
  // records up to its EOF are passed over, it takes no sheet number, and the
  // read goes on.
  const Bytes four = Body().W(0x0600).W(0x0005).bytes();
  // These globals carry no BOUNDSHEET, so the sheet that follows has no name to take and must come
  // out as "Sheet1". The full globals below name theirs "S".
  test::biff::Stream shortGlobals;
  shortGlobals.Rec(rec::BOF, four).Rec(rec::CODEPAGE, Body().W(1251)).Rec(rec::EOF_);
  test::biff::Stream fullGlobals;
  fullGlobals.Rec(rec::BOF, test::biff::Bof(0x0600, 0x0005)).Rec(rec::BOUNDSHEET, test::biff::BoundSheet(true, u"S"));
  fullGlobals.Rec(rec::EOF_);
  struct Case {
    const char* what;
    test::biff::Stream globals;
    Bytes trailingBof;  // a substream after the sheet, with a cell in A2
    const char* name;
  };
  const Case cases[] = {
      {"globals BOF of 4 bytes", shortGlobals, four, "Sheet1"},
      {"empty BOF after the sheet", fullGlobals, Bytes{}, "S"},
      {"4-byte worksheet BOF after the sheet", fullGlobals, Body().W(0x0600).W(0x0010).bytes(), "S"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::biff::Stream s = c.globals;
    // The substream with a full BOF puts 7 in A1. It must be found and counted as sheet 1, even
    // when the globals before it were passed over.
    s.Rec(rec::BOF, test::biff::Bof(0x0600, 0x0010)).Rec(rec::NUMBER, test::biff::Number(0, 0, 7)).Rec(rec::EOF_);
    // The substream under the short BOF puts 8 in A2. If its records leaked into the sheet before
    // it, A2 would hold 8; if it opened a sheet, the count would be 2.
    s.Rec(rec::BOF, c.trailingBof).Rec(rec::NUMBER, test::biff::Number(1, 0, 8)).Rec(rec::EOF_);
    TXLSWorkbook wb;
    ASSERT_EQ(test::biff::OpenBytes(wb, s.bytes()), 1);
    ASSERT_EQ(wb.GetWorksheets().GetCount(), 1);
    auto sheet = wb.GetWorksheets().Get(1);
    EXPECT_EQ(sheet->GetWorkSheetName(), platform::FromUtf8(c.name));
    EXPECT_EQ(CellValue(*sheet, 0, 0), Variant(7.0));
    EXPECT_TRUE(CellValue(*sheet, 1, 0).IsNull());
    const std::string file = env.dir + "/shortbof" + std::to_string(n++) + ".xls";
    ASSERT_EQ(wb.SaveAs(file, xlExcel97), 1);
    // The saved copy must list A1 alone, so the passed-over cell has not slipped into the file
    // either.
    EXPECT_EQ(env.Xlrd("cells", file), "0 0 7.0\nmerged []\n");
  }
}

void ReversedMergedCornersAreOrdered(const Env& env) {
  Book b;
  b.DefaultXFs();
  b.S(rec::NUMBER, test::biff::Number(0, 1, 5));
  // B1:D3 as rows 2..0, columns 3..1; F5:G5 with the columns reversed.
  b.S(rec::MERGEDCELLS, Body().W(2).W(2).W(0).W(3).W(1).W(4).W(4).W(6).W(5));
  const std::string source = env.Write("merged_source.xls", b.Build());
  TXLSWorkbook wb;
  ASSERT_EQ(wb.Open(source), 1);
  TXLSMergeData d;
  // Asked at B1, the corner that is top left only once the ends are swapped. Rows 2..0 become 0..2
  // and columns 3..1 become 1..3, so both counts are 3; last minus first plus one on the raw
  // values would give -1.
  ASSERT_TRUE(TXLSWorksheet::Of(*wb.GetWorksheets().Get(1)).Cells().GetMergeData(0, 1, d));
  EXPECT_EQ(d.RowCount, 3u);
  EXPECT_EQ(d.ColCount, 3u);
  const std::string file = env.dir + "/merged.xls";
  ASSERT_EQ(wb.SaveAs(file, xlExcel97), 1);
  // xlrd gives merged areas with exclusive ends: (0, 3, 1, 4) is rows 0 to 2 and columns 1 to 3,
  // or B1:D3, and (4, 5, 5, 7) is row 4 with columns 5 and 6, or F5:G5.
  EXPECT_EQ(env.Xlrd("cells", file), "0 1 5.0\nmerged [(0, 3, 1, 4), (4, 5, 5, 7)]\n");
}

void Biff5TextOutsideTheCodePage(const Env& env) {
  // One "?" per missing character; U+1F600 is a surrogate pair, U+4E2D one unit.
  struct Case {
    int codePage;
    std::u16string text;
    const char* xlrd;
  };
  // In the first case page 1252 has the euro sign but not U+0431, the emoji or U+4E2D, so three
  // "?" follow it. Page 1251 has both U+0431 and the euro sign, which leaves two. A pair counted
  // by its units would add one "?" to each.
  const Case cases[] = {
      {1252, u"a\u20AC\u0431\U0001F600\u4E2Dc", "0 0 'a€???c'\n"},
      {1251, u"a\u0431\u20AC\U0001F600\u4E2Dc", "0 0 'aб€??c'\n"},
      {1252, u"\xD800x", "0 0 '?x'\n"},  // a lone surrogate is one missing character
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    TXLSWorkbook wb;
    wb.SetCodePage(c.codePage);
    wb.GetWorksheets().Add()->GetRange(u"A1")->SetValue(Variant(c.text));
    const std::string file = env.dir + "/text5_" + std::to_string(n++) + ".xls";
    // The save must be BIFF5, whose cell text is bytes in the code page. BIFF8 can store these
    // characters as UTF-16 and would never need a "?".
    ASSERT_EQ(wb.SaveAs(file, xlExcel5), 1);
    EXPECT_EQ(env.Xlrd("cells", file), std::string(c.xlrd) + "merged []\n");
  }
}

void PanesReportWhatTheSheetHas(const Env& env) {
  struct Case {
    const char* what;
    // Bit 0x0008 marks the panes as frozen. The PANE record does not say so itself, and its first
    // two words mean different things with and without the bit.
    uint16_t window2;
    // The column count comes before the row count in the record, so W(1).W(2) is 1 column and 2
    // rows, and the expected row and col are 2 and 1. In the unfrozen case 1500 and 600 are split
    // positions, not counts, so both are reported as 0.
    Body pane;
    bool frozen;
    int row, col;
  };
  const Case cases[] = {
      {"frozen 2 rows, 1 column", 0x06B6 | 0x0008, Body().W(1).W(2).W(2).W(1).B(0), true, 2, 1},
      {"frozen 3 rows", 0x06B6 | 0x0008, Body().W(0).W(3).W(3).W(0).B(2), true, 3, 0},
      {"split, not frozen", 0x06B6, Body().W(1500).W(600).W(4).W(2).B(0), false, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Book b;
    b.S(rec::WINDOW2, Body().W(c.window2).W(0).W(0).L(0)).S(rec::PANE, c.pane);
    TXLSWorkbook wb;
    ASSERT_EQ(test::biff::OpenBytes(wb, b.Build()), 1);
    const TXLSPanes* p = wb.GetWorksheets().Get(1)->GetPanes();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetFrozen(), c.frozen);
    EXPECT_EQ(p->GetRow(), c.row);
    EXPECT_EQ(p->GetCol(), c.col);
    // Saved back, the PANE record is the one read.
    const std::string file = env.dir + "/panes" + std::to_string(n++) + ".xls";
    ASSERT_EQ(wb.SaveAs(file, xlExcel97), 1);
    const auto recs = FirstSheetRecords(SavedRecords(file));
    const test::Record* pane = Find(recs, rec::PANE);
    ASSERT_NE(pane, nullptr);
    // Nine bytes are compared: four words and the active pane's byte. A longer saved record still
    // passes, since whatever follows them is left out.
    EXPECT_EQ(Bytes(pane->body.begin(), pane->body.begin() + 9), Bytes(c.pane.bytes().begin(), c.pane.bytes().begin() + 9));
  }
  // Freezing through the API reports the same.
  TXLSWorkbook wb;
  auto sheet = wb.GetWorksheets().Add();
  // The row comes first here, the reverse of the PANE record's order.
  sheet->FreezePanes(4, 2, -1, -1);
  ASSERT_NE(sheet->GetPanes(), nullptr);
  EXPECT_TRUE(sheet->GetPanes()->GetFrozen());
  EXPECT_EQ(sheet->GetPanes()->GetRow(), 4);
  EXPECT_EQ(sheet->GetPanes()->GetCol(), 2);
}

void DefaultColumnWidthSurvivesARoundTrip(const Env& env) {
  // The records come back as read (DEFCOLWIDTH 8 where there was none), so
  // xlrd's widths stay: a column without COLINFO is STANDARDWIDTH wide, else
  // DEFCOLWIDTH x 256; column C has a COLINFO of 4000.
  struct Case {
    const char* what;
    int defColWidth;    // -1: no DEFCOLWIDTH record
    int standardWidth;  // -1: no STANDARDWIDTH record
    // When both records are present STANDARDWIDTH decides: 10 with 2341 gives 8.43, not the 10.43
    // that DEFCOLWIDTH alone would suggest.
    double stdWidth;    // the sheet's standard width after the open
    int savedDefColWidth;
    const char* xlrd;
  };
  const Case cases[] = {
      {"DEFCOLWIDTH 8 only", 8, -1, 8.43, 8, "defcolwidth 8 standardwidth None A 2048 C 4000\n"},
      {"DEFCOLWIDTH 12 only", 12, -1, 12.43, 12, "defcolwidth 12 standardwidth None A 3072 C 4000\n"},
      {"STANDARDWIDTH only", -1, 3000, 11.01, 8, "defcolwidth 8 standardwidth 3000 A 3000 C 4000\n"},
      {"both", 10, 2341, 8.43, 10, "defcolwidth 10 standardwidth 2341 A 2341 C 4000\n"},
      {"both, the default width", 8, 2340, 8.43, 8, "defcolwidth 8 standardwidth 2340 A 2340 C 4000\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Book b;
    b.DefaultXFs();
    if (c.defColWidth >= 0) b.S(rec::DEFCOLWIDTH, Body().W(uint16_t(c.defColWidth)));
    // The first three words are the first column, the last column and the width, so this covers
    // column C alone.
    b.S(rec::COLINFO, Body().W(2).W(2).W(4000).W(15).W(2).W(2));
    b.S(rec::NUMBER, test::biff::Number(0, 0, 1));
    if (c.standardWidth >= 0) b.S(rec::STANDARDWIDTH, Body().W(uint16_t(c.standardWidth)));
    std::string file = env.Write("width_source" + std::to_string(n) + ".xls", b.Build());
    // The second trip opens the file the first one saved, because file is reassigned below. A
    // width that shifts a little on each save, or a record added by the first save, shows up
    // there.
    for (int trip = 1; trip <= 2; ++trip) {
      SCOPED_TRACE(trip);
      TXLSWorkbook wb;
      ASSERT_EQ(wb.Open(file), 1);
      EXPECT_NEAR(wb.GetWorksheets().Get(1)->GetStdWidth(), c.stdWidth, 1e-6);
      file = env.dir + "/width" + std::to_string(n) + "_" + std::to_string(trip) + ".xls";
      ASSERT_EQ(wb.SaveAs(file, xlExcel97), 1);
      const auto recs = FirstSheetRecords(SavedRecords(file));
      const test::Record* def = Find(recs, rec::DEFCOLWIDTH);
      ASSERT_NE(def, nullptr);
      EXPECT_EQ(def->Word(0), c.savedDefColWidth);
      const test::Record* sw = Find(recs, rec::STANDARDWIDTH);
      // -1 stands for a missing record on both sides, so this also fails if the save adds a
      // STANDARDWIDTH that the source did not have.
      EXPECT_EQ(sw ? int(sw->Word(0)) : -1, c.standardWidth);
      EXPECT_EQ(env.Xlrd("widths", file), c.xlrd);
    }
    // Counted up outside the trip loop, so both trips of a case share its number, as in
    // width2_1.xls and width2_2.xls.
    ++n;
  }
}

// The name serves as the test's suffix and as part of its scratch directory, so it must be unique
// and made of letters, digits and underscores, as GoogleTest requires.
struct NamedCase {
  const char* name;
  std::function<void(const Env&)> run;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NamedCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

class ReadWriteCases : public testing::TestWithParam<NamedCase> {};

// Without the tools all the cases are skipped, including those that look only at the saved bytes.
TEST_P(ReadWriteCases, HoldAgainstXlrdAndTheBytes) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3-xlrd not available";
  Env env{test::ScratchDir(std::string("read_write_cases_") + GetParam().name)};
  // An ASSERT that fails inside a case returns from that function alone, so nothing that relies on
  // its success should be added after this call.
  GetParam().run(env);
}

// A new case function runs only once it is listed here. The lambda turns its name into the test's
// suffix in place of an index.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadWriteCases,
    testing::Values(NamedCase{"BordersOnWholeLines", BordersOnWholeLines},
                    NamedCase{"Biff8CodePageLeavesTheWorkbookPage", Biff8CodePageLeavesTheWorkbookPage},
                    NamedCase{"ShortBofIsPassedOver", ShortBofIsPassedOver},
                    NamedCase{"ReversedMergedCornersAreOrdered", ReversedMergedCornersAreOrdered},
                    NamedCase{"Biff5TextOutsideTheCodePage", Biff5TextOutsideTheCodePage},
                    NamedCase{"PanesReportWhatTheSheetHas", PanesReportWhatTheSheetHas},
                    NamedCase{"DefaultColumnWidthSurvivesARoundTrip", DefaultColumnWidthSurvivesARoundTrip}),
    [](const testing::TestParamInfo<NamedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessel
