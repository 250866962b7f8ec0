// Range edits: clearing, copying and moving by paste mode, inserting and
// deleting cells, unmerging and outline levels.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "RangeSupport.h"
#include "drawing/qxMsoDrawing.h"
#include "formula/qxFormula.h"
#include "support/TestSupport.h"
#include "tessel/Comment.h"
#include "tessel/Stream.h"
#include "workbook/qxRangeEdit.h"

namespace tessel {
namespace {

using rangetest::RangeBook;
using rangetest::Show;

// The text a range shows for its first cell: its formula, else its value.
std::string Formula(RangeBook& b, const char16_t* ref) { return Show(b.R(ref)->GetFormula()); }
// Show's spelling is what the expectations below rely on: an empty cell reads null, a number reads
// bare as 5, and a text stands in single quotes as 'x'.
std::string Value(RangeBook& b, const char16_t* ref) { return Show(b.R(ref)->GetValue()); }
// A cell without a comment gives a null pointer, which is turned into the word none here, so
// callers can compare strings in both cases.
std::string CommentText(RangeBook& b, const char16_t* ref) {
  auto c = b.R(ref)->GetComment();
  return c ? platform::ToUtf8(c->GetText()) : "none";
}

// Every merged cell names an anchor whose area holds it, and no two areas share a cell.
void ExpectMergesConsistent(TXLSCellHeap& heap, const std::string& where) {
  // Zero-based row and column of the cells held by some merged area; the first pass fills it and
  // the second looks cells up in it.
  std::set<std::pair<int, int>> owned;
  heap.ForEachCell([&](uint32_t r, uint32_t c, const TXLSCellRef& cell) {
    TXLSMergeData d;
    if (!cell.IsMergeAnchor() || !heap.GetMergeData(r, c, d)) return;
    // A count of 0 is taken as 1, so the anchor itself is still entered: an anchor at row 2 with
    // RowCount 0 and ColCount 3 owns three cells of row 2. A failed insert means another area
    // already owns the cell.
    for (uint32_t i = r; i < r + std::max<uint32_t>(d.RowCount, 1); ++i)
      for (uint32_t j = c; j < c + std::max<uint32_t>(d.ColCount, 1); ++j)
        EXPECT_TRUE(owned.insert({int(i), int(j)}).second) << where << ": " << i << "," << j << " in two areas";
  });
  // This runs as a second pass because a merged cell can only be judged once the areas of all
  // anchors are in the set.
  heap.ForEachCell([&](uint32_t r, uint32_t c, const TXLSCellRef& cell) {
    TXLSMergeData d;
    if (!cell.GetMerged()) return;
    // The assertion returns from the lambda only, so the cells after a failing one are still
    // checked.
    ASSERT_TRUE(heap.GetMergeData(r, c, d)) << where;
    EXPECT_TRUE(owned.count({int(r), int(c)})) << where << ": " << r << "," << c << " outside its anchor's area";
  });
}

// ---- paste modes ----

// The source block A1:B6 holds one kind of content per row: a number, a
// text, a formula, a formatted number, a merged pair and a commented cell;
// column A is 20 characters wide.
struct ContentBook : RangeBook {
  // Contents() reads this layout back cell by cell, so a change here needs the same change there
  // and in the expected strings. Row 4 carries two letters, since bold and number format are set
  // on the same cell but are pasted by different modes.
  ContentBook() {
    R(u"A1")->SetValue(Variant(5.0));
    R(u"A2")->SetValue(Variant(u"x"));
    R(u"A3")->SetValue(Variant(u"=A1+1"));
    R(u"A4")->SetValue(Variant(1.5));
    R(u"A4")->GetFont()->SetBold(true);
    R(u"A4")->SetNumFormat(u"0.00");
    R(u"A5")->SetValue(Variant(u"m"));
    R(u"A5:B5")->Merge();
    R(u"A6")->SetValue(Variant(7.0));
    R(u"A6")->AddComment(u"note");
    // The width belongs to the column, not to the cell A1, which is why it has a paste mode of its
    // own and stays behind when the cells are moved.
    R(u"A1")->SetColumnWidth(Variant(20));
  }
  // What the block starting in column `col` ('A' or 'D') holds, one letter per content.
  std::string Contents(char16_t col) {
    // Builds a reference from the column letter and one digit, so it works for rows 1 to 9 only:
    // column D and row 3 give D3.
    auto at = [&](int row) { return std::u16string(1, col) + std::u16string(1, char16_t(u'0' + row)); };
    std::string s;
    // Each letter has a fixed place and turns into a dash when its content is missing, so a full
    // block reads vtfxnmcw and one that received only formats reads ---xnm--.
    s += Value(*this, at(1).c_str()) == "5" ? "v" : "-";
    s += Value(*this, at(2).c_str()) == "'x'" ? "t" : "-";
    // Only the presence of a formula is tested, not its text, because a copy to column D shifts
    // the relative reference.
    s += R(at(3).c_str())->GetHasFormula() ? "f" : "-";
    s += R(at(4).c_str())->GetFont()->GetBold() ? "x" : "-";
    s += R(at(4).c_str())->GetNumFormat() == u"0.00" ? "n" : "-";
    // Both the first cell and the pair must report merged; for column D these are D5 and D5:E5.
    s += R(at(5).c_str())->GetMergeCells() && R((at(5) + u":" + char16_t(col + 1) + u"5").c_str())->GetMergeCells() ? "m" : "-";
    s += CommentText(*this, at(6).c_str()) == "note" ? "c" : "-";
    s += Show(R(at(1).c_str())->GetColumnWidth()) == "20" ? "w" : "-";
    return s;
  }
};

// Runs each paste mode on a fresh ContentBook and compares both blocks afterwards, so a case shows
// what arrived and also what the source lost or kept. The destination has the size of the source,
// which keeps tiling out of this test.
TEST(RangeEdit, PasteModesCopyMoveAndClearTheirContent) {
  struct Case {
    const char* op;
    uint32_t mode;
    const char* dest;    // what D1:E6 holds afterwards
    const char* source;  // what A1:B6 holds afterwards
  };
  // For a move the two strings complement each other: moving formats gives ---xnm-- at the
  // destination and leaves vtf---cw at the source. The column width is the exception, as moving
  // everything copies it but leaves it on column A too. Pasting values brings the formula along
  // within a workbook, and formats include the number format, so combining both flags equals
  // formats alone.
  const Case cases[] = {
      {"copy", xlsPasteAll, "vtfxnmcw", "vtfxnmcw"},
      {"copy", xlsPasteFormats, "---xnm--", "vtfxnmcw"},
      {"copy", xlsPasteValues, "vtf-----", "vtfxnmcw"},
      {"copy", xlsPasteWidths, "-------w", "vtfxnmcw"},
      {"copy", xlsPasteNumFormat, "----n---", "vtfxnmcw"},
      {"copy", xlsPasteComments, "------c-", "vtfxnmcw"},
      {"copy", xlsPasteFormats | xlsPasteNumFormat, "---xnm--", "vtfxnmcw"},
      {"move", xlsPasteAll, "vtfxnmcw", "-------w"},
      {"move", xlsPasteFormats, "---xnm--", "vtf---cw"},
      {"move", xlsPasteValues, "vtf-----", "---xnmcw"},
      {"move", xlsPasteNumFormat, "----n---", "vtfx-mcw"},
      {"move", xlsPasteComments, "------c-", "vtfxnm-w"},
  };
  for (const Case& c : cases) {
    ContentBook b;
    auto src = b.R(u"A1:B6"), dst = b.R(u"D1:E6");
    if (std::string(c.op) == "copy") src->Copy(*dst, c.mode);
    else src->Move(*dst, c.mode);
    const std::string what = std::string(c.op) + " mode " + std::to_string(c.mode);
    EXPECT_EQ(b.Contents(u'D'), c.dest) << what;
    EXPECT_EQ(b.Contents(u'A'), c.source) << what;
    // A paste changes which cells use shared entries, so the counts are checked after each mode,
    // for the source and destination together.
    rangetest::ExpectReferenceCounts(b.wb, what.c_str());
    ExpectMergesConsistent(b.Cells(), what);
  }
}

// The two operations work on different blocks. ClearContents gets all of A1:B6 and leaves formats,
// merge, comment and width. Clear gets only A1:B4, so the five leading dashes show values and
// formats gone, while m and c remain because rows 5 and 6 were not touched.
TEST(RangeEdit, ClearAndClearContents) {
  struct Case {
    const char* op;
    const char* left;  // what A1:B6 holds afterwards
  };
  const Case cases[] = {{"ClearContents", "---xnmcw"}, {"Clear", "-----mcw"}};
  for (const Case& c : cases) {
    ContentBook b;
    if (std::string(c.op) == "Clear") b.R(u"A1:B4")->Clear();
    else b.R(u"A1:B6")->ClearContents();
    EXPECT_EQ(b.Contents(u'A'), c.left) << c.op;
    rangetest::ExpectReferenceCounts(b.wb, c.op);
  }
  // Clear takes the comments too.
  ContentBook b;
  // A6 lies outside the block cleared in the table, so the comment's removal is shown here on its
  // own.
  b.R(u"A6")->Clear();
  EXPECT_EQ(CommentText(b, u"A6"), "none");
  EXPECT_EQ(Value(b, u"A6"), "null");
}

// ---- copying and moving ----

TEST(RangeEdit, CopyTilesASmallerSourceAndWalksOverlapsFromTheFarEnd) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, double>> cells;
    const char16_t *from, *to;
    std::vector<std::pair<const char16_t*, const char*>> expected;
  };
  // The source repeats and may be cut off: two rows into C1:C5 give 1, 2, 1, 2, 1. When the walk
  // goes upwards, the pattern is lined up with the last row: for A1:A2 into A2:A4, A4 takes 2, A3
  // takes 1 and A2 takes 2 again. Source below is the reverse: A1 must take 2 from A2 before A2 is
  // overwritten with 3.
  const Case cases[] = {
      {"pair repeated", {{u"A1", 1}, {u"B1", 2}}, u"A1:B1", u"A3:D3",
       {{u"A3", "1"}, {u"B3", "2"}, {u"C3", "1"}, {u"D3", "2"}}},
      {"column repeated down", {{u"A1", 1}, {u"A2", 2}}, u"A1:A2", u"C1:C5",
       {{u"C1", "1"}, {u"C2", "2"}, {u"C3", "1"}, {u"C4", "2"}, {u"C5", "1"}}},
      {"overlap, source above: walked upwards", {{u"A1", 1}, {u"A2", 2}}, u"A1:A2", u"A2:A4",
       {{u"A1", "1"}, {u"A2", "2"}, {u"A3", "1"}, {u"A4", "2"}}},
      {"overlap, source below: walked downwards", {{u"A2", 2}, {u"A3", 3}}, u"A2:A3", u"A1:A2",
       {{u"A1", "2"}, {u"A2", "3"}, {u"A3", "3"}}},
      {"overlap, source left", {{u"A1", 1}, {u"B1", 2}, {u"C1", 3}}, u"A1:C1", u"B1:D1",
       {{u"A1", "1"}, {u"B1", "1"}, {u"C1", "2"}, {u"D1", "3"}}},
      {"onto itself: untouched", {{u"A1", 1}}, u"A1", u"A1", {{u"A1", "1"}}},
  };
  for (const Case& c : cases) {
    RangeBook b;
    // The cells are filled before the copy, and the expected lists name source cells as well, so a
    // source overwritten by mistake shows up.
    for (const auto& [ref, v] : c.cells) b.R(ref)->SetValue(Variant(v));
    b.R(c.from)->Copy(*b.R(c.to));
    for (const auto& [ref, v] : c.expected) EXPECT_EQ(Value(b, ref), v) << c.name << " " << platform::ToUtf8(ref);
  }
}

// On another sheet the blocks cannot overlap, so the whole source is emptied. Within one sheet the
// overlapping cells already hold moved values and must not be cleared.
TEST(RangeEdit, MoveEmptiesTheSourceOnAnotherSheetAndOutsideTheDestination) {
  RangeBook b;
  auto second = b.wb.GetWorksheets().Add();
  b.R(u"A1")->SetValue(Variant(1.0));
  b.R(u"A2")->SetValue(Variant(u"two"));
  b.R(u"A1:A2")->Move(*second->GetRange(u"A1:A2"));
  EXPECT_EQ(Value(b, u"A1"), "null");
  EXPECT_EQ(Value(b, u"A2"), "null");
  EXPECT_EQ(Show(second->GetRange(u"A1")->GetValue()), "1");
  EXPECT_EQ(Show(second->GetRange(u"A2")->GetValue()), "'two'");
  // Reading null would also be true of an empty cell that still exists; the count of 0 shows that
  // the cells themselves left the heap.
  EXPECT_EQ(b.Cells().GetCellCount(), 0) << "mode 23 deletes the source cells";

  // Within the sheet only what the destination does not cover is cleared.
  RangeBook o;
  o.R(u"A1")->SetValue(Variant(1.0));
  o.R(u"A2")->SetValue(Variant(2.0));
  // A3 has to receive the 2 before A2 is overwritten with the 1; afterwards only A1 is left to
  // clear.
  o.R(u"A1:A2")->Move(*o.R(u"A2:A3"));
  EXPECT_EQ(Value(o, u"A1"), "null");
  EXPECT_EQ(Value(o, u"A2"), "1");
  EXPECT_EQ(Value(o, u"A3"), "2");
}

// Copies and moves shift relative references by the distance travelled, while inserting and
// deleting cells carry the formula along with its text unchanged.
TEST(RangeEdit, EditsAndFormulaTexts) {
  struct Case {
    const char* name;
    const char16_t* formula;  // put in B1 (A1 holds 1, A2 holds 2)
    std::function<void(RangeBook&)> edit;
    const char16_t* at;
    const char* expected;
  };
  // From B1 to C3 is two rows down and one column right, so $A1 becomes $A3 and A$1 becomes B$1:
  // the part behind a dollar sign stays. From B1 to D2 the reference A1 becomes C2.
  const Case cases[] = {
      {"copy down one row", u"=A1", [](RangeBook& b) { b.R(u"B1")->Copy(*b.R(u"B2")); }, u"B2", "'=A2'"},
      {"copy of an absolute reference", u"=$A$1", [](RangeBook& b) { b.R(u"B1")->Copy(*b.R(u"C5")); }, u"C5",
       "'=$A$1'"},
      {"copy of mixed references", u"=$A1+A$1", [](RangeBook& b) { b.R(u"B1")->Copy(*b.R(u"C3")); }, u"C3",
       "'=$A3+B$1'"},
      {"move shifts like a copy", u"=A1", [](RangeBook& b) { b.R(u"B1")->Move(*b.R(u"D2")); }, u"D2", "'=C2'"},
      {"delete of the row above keeps the references", u"=A2",
       [](RangeBook& b) {
         b.R(u"B1")->Copy(*b.R(u"B2"));  // B2: =A3
         // Row 1 goes together with the formula in B1, so what B1 shows afterwards is the copy
         // from B2, still reading =A3.
         b.R(u"A1")->GetEntireRow()->Delete();
       },
       u"B1", "'=A3'"},
      {"insert of a row above keeps the references", u"=A1",
       [](RangeBook& b) { b.R(u"A1")->GetEntireRow()->Insert(); }, u"B2", "'=A1'"},
      {"insert of cells to the left keeps the references", u"=A1",
       [](RangeBook& b) { b.R(u"A1:B1")->Insert(Variant(xlShiftToRight)); }, u"D1", "'=A1'"},
  };
  for (const Case& c : cases) {
    RangeBook b;
    b.R(u"A1")->SetValue(Variant(1.0));
    b.R(u"A2")->SetValue(Variant(2.0));
    b.R(u"B1")->SetValue(Variant(c.formula));
    c.edit(b);
    EXPECT_EQ(Formula(b, c.at), c.expected) << c.name;
  }
}

// A formula's references would point into the wrong book, so its result is handed over: 2 * 3
// arrives as the plain number 6. Fonts and number formats go along with the values.
TEST(RangeEdit, AnotherWorkbookReceivesValuesAndFormats) {
  RangeBook a, b;
  a.R(u"A1")->SetValue(Variant(2.0));
  a.R(u"A2")->SetValue(Variant(u"=A1*3"));
  a.R(u"A3")->SetValue(Variant(u"'=1+2"));  // a text that looks like a formula
  a.R(u"A4")->SetValue(Variant(u"''x"));    // a text with an apostrophe of its own
  a.R(u"A5")->SetValue(Variant(u"=FACT(A1)"));  // not calculated here: its result as read goes over
  // The heap counts rows and columns from 0, so (4, 0) is A5.
  TXLSCellRef* fact = a.Cells().GetValue(4, 0);
  // Plants a result as if it had been read from a file, since the copy has to fall back on it for
  // a function that is not calculated here.
  a.Cells().GetCompiledFormula(*fact)->FReadValue = Variant(2.0);
  a.R(u"A2")->GetFont()->SetItalic(true);
  a.R(u"A2")->SetNumFormat(u"0.000");
  a.R(u"A1:A5")->Copy(*b.R(u"C1:C5"));
  // The formula flag matters most for C3: its text =1+2 must arrive as text and not be parsed
  // again as a formula. The leading apostrophe given to SetValue is not part of the text, so ''x
  // is stored as 'x and shown as ''x'.
  struct Case { const char16_t* at; const char* value; bool formula; };
  const Case cases[] = {
      {u"C1", "2", false}, {u"C2", "6", false}, {u"C3", "'=1+2'", false}, {u"C4", "''x'", false}, {u"C5", "2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Value(b, c.at), c.value) << platform::ToUtf8(c.at);
    EXPECT_EQ(b.R(c.at)->GetHasFormula(), c.formula) << platform::ToUtf8(c.at);
  }
  EXPECT_TRUE(b.R(u"C2")->GetFont()->GetItalic());
  EXPECT_EQ(b.R(u"C2")->GetNumFormat(), u"0.000");
  // A move takes the cells out of the source workbook.
  a.R(u"A2")->Move(*b.R(u"E1"));
  EXPECT_EQ(Value(a, u"A2"), "null");
  EXPECT_EQ(Value(b, u"E1"), "6");
  EXPECT_TRUE(b.R(u"E1")->GetFont()->GetItalic());
  // Both books are counted, because the move releases entries in one and adds them in the other.
  rangetest::ExpectReferenceCounts(a.wb, "moved out");
  rangetest::ExpectReferenceCounts(b.wb, "other workbook");
}

// ---- inserting and deleting ----

TEST(RangeEdit, DeleteAndInsertShiftTheCells) {
  // The expected lists also name cells beside the edited block, which must stay. Deleting B2:B3
  // upwards brings 14 from B4 to B2 and empties B5, but A2 and C4 keep their values. Deleting
  // A4:B4 to the left brings 34 two columns over, from C4 to A4.
  struct Case {
    const char* name;
    std::function<bool(RangeBook&)> edit;
    std::vector<std::pair<const char16_t*, const char*>> expected;
  };
  // Before each case: A1..A6 hold 1..6, B1..B6 hold 11..16, C4 holds 34.
  const Case cases[] = {
      {"delete B2:B3 up: column B only",
       [](RangeBook& b) { return b.R(u"B2:B3")->Delete(); },
       {{u"B1", "11"}, {u"B2", "14"}, {u"B3", "15"}, {u"B4", "16"}, {u"B5", "null"}, {u"C4", "34"}, {u"A2", "2"}}},
      {"delete B2:B3 left",
       [](RangeBook& b) { return b.R(u"B2:B3")->Delete(Variant(xlShiftToLeft)); },
       {{u"B2", "null"}, {u"B3", "null"}, {u"B4", "14"}, {u"C4", "34"}}},
      {"delete A2:B2 left pulls C",
       [](RangeBook& b) { return b.R(u"A4:B4")->Delete(Variant(xlShiftToLeft)); },
       {{u"A4", "34"}, {u"B4", "null"}, {u"C4", "null"}, {u"A5", "5"}}},
      {"delete rows 2..3",
       [](RangeBook& b) { return b.R(u"A2:A3")->GetEntireRow()->Delete(); },
       {{u"A1", "1"}, {u"A2", "4"}, {u"C2", "34"}, {u"A4", "6"}, {u"A5", "null"}, {u"B4", "16"}}},
      {"delete column A",
       [](RangeBook& b) { return b.R(u"A1")->GetEntireColumn()->Delete(); },
       {{u"A1", "11"}, {u"B4", "34"}, {u"C4", "null"}}},
      {"insert B2 down",
       [](RangeBook& b) { return b.R(u"B2")->Insert(); },
       {{u"B1", "11"}, {u"B2", "null"}, {u"B3", "12"}, {u"B7", "16"}, {u"C4", "34"}, {u"A2", "2"}}},
      {"insert B2:C2 right",
       [](RangeBook& b) { return b.R(u"B4:C4")->Insert(Variant(xlShiftToRight)); },
       {{u"B4", "null"}, {u"D4", "14"}, {u"E4", "34"}, {u"B5", "15"}}},
      {"insert two rows",
       [](RangeBook& b) { return b.R(u"A2:A3")->GetEntireRow()->Insert(); },
       {{u"A1", "1"}, {u"A2", "null"}, {u"A4", "2"}, {u"C6", "34"}, {u"A8", "6"}}},
      {"insert a column",
       [](RangeBook& b) { return b.R(u"A1")->GetEntireColumn()->Insert(); },
       {{u"A1", "null"}, {u"B1", "1"}, {u"C1", "11"}, {u"D4", "34"}}},
  };
  for (const Case& c : cases) {
    RangeBook b;
    // The number tells where a cell came from: 14 was in column B, row 4, and 34 in column C, row
    // 4.
    for (int i = 1; i <= 6; ++i) {
      b.sheet->Cells(i, 1)->SetValue(Variant(double(i)));
      b.sheet->Cells(i, 2)->SetValue(Variant(double(10 + i)));
    }
    b.R(u"C4")->SetValue(Variant(34.0));
    EXPECT_TRUE(c.edit(b)) << c.name;
    for (const auto& [ref, v] : c.expected) EXPECT_EQ(Value(b, ref), v) << c.name << " " << platform::ToUtf8(ref);
    rangetest::ExpectReferenceCounts(b.wb, c.name);
  }
}

// The steps build on each other, so a new edit in the middle changes the positions expected
// further down. After the first delete the tall row 4 is row 2 and the bold row 5 is row 3.
TEST(RangeEdit, WholeRowsAndColumnsCarryTheirInformation) {
  RangeBook b;
  b.R(u"A4")->SetRowHeight(Variant(30));
  b.R(u"A5")->GetEntireRow()->GetFont()->SetBold(true);
  b.R(u"A4")->SetValue(Variant(4.0));
  b.R(u"C1")->SetColumnWidth(Variant(15));
  b.R(u"A2:A3")->GetEntireRow()->Delete();
  EXPECT_EQ(Show(b.R(u"A2")->GetRowHeight()), "30");
  EXPECT_EQ(Show(b.R(u"A2")->GetValue()), "4");
  // B3 was never given a value or format of its own, so the bold seen here comes from the row.
  EXPECT_TRUE(b.R(u"B3")->GetFont()->GetBold()) << "row 5's format moved to row 3";
  EXPECT_FALSE(b.R(u"B5")->GetFont()->GetBold());
  EXPECT_NE(Show(b.R(u"A4")->GetRowHeight()), "30");
  b.R(u"A1")->GetEntireColumn()->Delete();
  // The width set on column C follows it to B when A is deleted, and back to C with the insert.
  EXPECT_EQ(Show(b.R(u"B1")->GetColumnWidth()), "15");
  b.R(u"A1")->GetEntireColumn()->Insert();
  EXPECT_EQ(Show(b.R(u"C1")->GetColumnWidth()), "15");
  // Inserted rows take the row above them.
  b.R(u"A4:A5")->GetEntireRow()->Insert();
  EXPECT_TRUE(b.R(u"B3")->GetFont()->GetBold());
  EXPECT_TRUE(b.R(u"B4")->GetFont()->GetBold());
  EXPECT_TRUE(b.R(u"B5")->GetFont()->GetBold());
  EXPECT_FALSE(b.R(u"B6")->GetFont()->GetBold()) << "row 4 moved down";
  // Row 1 lies above the new rows and is not bold, so they are not bold either. The tall row goes
  // from 2 to 4, and the bold rows 3 to 5 become 5 to 7.
  b.R(u"A2:A3")->GetEntireRow()->Insert();
  EXPECT_FALSE(b.R(u"B2")->GetFont()->GetBold());
  EXPECT_TRUE(b.R(u"B5")->GetFont()->GetBold()) << "the bold row moved down";
  EXPECT_EQ(Show(b.R(u"A4")->GetRowHeight()), "30") << "the tall row moved down";
  rangetest::ExpectReferenceCounts(b.wb, "whole rows");
}

// Only the format is inherited, never the value. With a downward shift it comes from the cell
// above, with a shift to the right from the cell on the left.
TEST(RangeEdit, InsertedCellsTakeTheFormatAboveOrLeft) {
  RangeBook b;
  b.R(u"B2")->GetFont()->SetBold(true);
  b.R(u"B2")->SetValue(Variant(1.0));
  b.R(u"B2")->Insert();
  EXPECT_FALSE(b.R(u"B2")->GetFont()->GetBold()) << "B1 has no format";
  EXPECT_EQ(Value(b, u"B3"), "1");
  EXPECT_TRUE(b.R(u"B3")->GetFont()->GetBold()) << "the cell that moved down";
  b.R(u"B4")->Insert();
  EXPECT_TRUE(b.R(u"B4")->GetFont()->GetBold());
  EXPECT_EQ(Value(b, u"B4"), "null");
  // B3 on the left is bold and C2 above is not, so a bold C3 shows that the direction of the shift
  // picks the neighbour.
  b.R(u"C3")->Insert(Variant(xlShiftToRight));
  EXPECT_TRUE(b.R(u"C3")->GetFont()->GetBold());
  EXPECT_FALSE(b.R(u"C2")->GetFont()->GetBold());

  // At the first row there is nothing above: a cell appears only to hide a
  // row or column format other than 0 or 15.
  RangeBook f;
  f.R(u"C1")->GetEntireColumn()->GetFont()->SetItalic(true);
  // Remembered before the insert, so that C2 can be compared with the column's format afterwards.
  const int italicXF = f.R(u"C1")->XFIndex();
  f.R(u"A1:D1")->Insert();
  // CellXF counts from 0, so (0, 2) is C1. The new C1 needs a real cell with format 0, or the
  // italic of column C would show through. A1 has no such format to hide, and -1 stands for no
  // cell.
  EXPECT_EQ(f.CellXF(0, 2), 0) << "the column's format hidden";
  EXPECT_EQ(f.CellXF(0, 0), -1) << "no cell where nothing shows";
  EXPECT_EQ(f.R(u"C2")->XFIndex(), italicXF);
  rangetest::ExpectReferenceCounts(f.wb, "first row");
}

// An insert that would push a used cell over the sheet's edge has to be refused as a whole, before
// anything is shifted.
TEST(RangeEdit, InsertPastTheSheetChangesNothing) {
  struct Case {
    const char* name;
    const char16_t* cell;  // a cell at the sheet's edge
    const char16_t* insert;
    // An empty value marks the whole-row case; the loop below then widens A1 to its entire row.
    Variant shift;
  };
  const Case cases[] = {
      {"a row with row 65536 used", u"A65536", u"A1", Variant()},
      {"cells down in the used column", u"B65536", u"B1:B2", Variant(xlShiftDown)},
      {"a column with column IV used", u"IV1", u"A1", Variant(xlShiftToRight)},
  };
  for (const Case& c : cases) {
    RangeBook b;
    b.R(u"A1")->SetValue(Variant(1.0));
    b.R(c.cell)->SetValue(Variant(2.0));
    std::shared_ptr<IXLSRange> r = b.R(c.insert);
    if (std::u16string_view(c.insert) == u"A1" && c.shift.IsEmptyOrNull()) r = r->GetEntireRow();
    const std::string dir = test::ScratchDir("insert-past");
    ASSERT_EQ(b.wb.SaveAs(dir + "/before.xls"), 1);
    EXPECT_FALSE(r->Insert(c.shift)) << c.name;
    // Saving before and after and comparing the bytes covers the whole workbook, so cells shifted
    // before the refusal would be noticed wherever they lie.
    ASSERT_EQ(b.wb.SaveAs(dir + "/after.xls"), 1);
    EXPECT_EQ(test::ReadFile(dir + "/before.xls"), test::ReadFile(dir + "/after.xls")) << c.name;
    if (test::HaveTools()) {
      EXPECT_EQ(test::XlrdDump(dir + "/before.xls"), test::XlrdDump(dir + "/after.xls"));
    }
  }
  // Another column has room.
  RangeBook b;
  b.R(u"B65536")->SetValue(Variant(2.0));
  b.R(u"C1")->SetValue(Variant(3.0));
  // The edge matters only for the cells that would move: column B is used down to row 65536, but
  // the insert shifts column C alone.
  EXPECT_TRUE(b.R(u"C1")->Insert(Variant(xlShiftDown)));
  EXPECT_EQ(Value(b, u"C2"), "3");
}

// The new row 2 falls between the two rows of A1:A2, which is therefore unmerged, while B3:C4 lies
// wholly below and becomes B4:C5. Deleting rows 1 and 2 brings it to B2:C3, and deleting row 2
// then cuts through it.
TEST(RangeEdit, MergedAreasMoveWholeAndCrossingOnesUnmerge) {
  RangeBook b;
  b.R(u"B3")->SetValue(Variant(u"in"));
  b.R(u"B3:C4")->Merge();
  b.R(u"A1")->SetValue(Variant(u"crossing"));
  b.R(u"A1:A2")->Merge();
  b.R(u"A2")->GetEntireRow()->Insert();
  EXPECT_TRUE(b.R(u"B4:C5")->GetMergeCells());
  EXPECT_EQ(Value(b, u"B4"), "'in'");
  EXPECT_FALSE(b.R(u"A1")->GetMergeCells()) << "A1:A2 crossed the inserted row";
  ExpectMergesConsistent(b.Cells(), "insert");
  b.R(u"A1:A2")->GetEntireRow()->Delete();
  EXPECT_TRUE(b.R(u"B2:C3")->GetMergeCells());
  ExpectMergesConsistent(b.Cells(), "delete");
  b.R(u"B2")->GetEntireRow()->Delete();
  EXPECT_FALSE(b.R(u"B2")->GetMergeCells()) << "an area cut by the deleted row is gone";
  ExpectMergesConsistent(b.Cells(), "delete through");

  RangeBook u;
  u.R(u"A1:B2")->Merge();
  u.R(u"D1:E2")->Merge();
  u.R(u"A1")->UnMergeCell(0, 0);
  EXPECT_FALSE(u.R(u"A1")->GetMergeCells());
  // The arguments are zero-based, first row and column and then last row and column. Only E2 of
  // D1:E2 lies inside, so the area leaves the block and is unmerged.
  u.R(u"A1")->UnMergeOutgoingRanges(1, 4, 5, 9);  // E2:J6: D1:E2 crosses its top edge at E2
  EXPECT_FALSE(u.R(u"D1")->GetMergeCells());
}

// Inserted cells take the format of the cell above (left of) them, a merged
// area included; the cells the area covers must stay inside it, also where
// the area reaches past the inserted block. Found by edit_fuzzer.
TEST(RangeEdit, InsertedCellsUnderAMergedAreaStayCovered) {
  struct Case {
    const char16_t *area, *insert;
    const char* shift;
    const char16_t *copied, *covered;  // the new area's anchor and a cell it covers
  };
  // In the first case an area four columns wide starting at B2 ends at E2, past the inserted
  // columns A to C. In the second, four rows starting at B1 end at B4, past the inserted rows 1 to
  // 3.
  for (const Case c : {Case{u"B1:E1", u"A2:C3", "down", u"B2", u"C2"},
                       Case{u"A1:A4", u"B1:C3", "right", u"B1", u"B2"}}) {
    RangeBook b;
    b.R(c.area)->Merge();
    b.R(c.insert)->Insert(Variant(std::string(c.shift) == "down" ? xlShiftDown : xlShiftToRight));
    ExpectMergesConsistent(b.Cells(), c.shift);
    EXPECT_TRUE(b.R(c.copied)->GetMergeCells()) << c.shift;
    EXPECT_TRUE(b.R(c.covered)->GetMergeCells()) << c.shift << ": a covered cell was emptied out of its area";
    // An area copied onto a covered cell replaces the area it lands in, never overlaps it.
    b.R(c.area)->Copy(*b.R(c.covered));
    ExpectMergesConsistent(b.Cells(), std::string(c.shift) + " then copy");
  }
}

// The row insert takes the comments from B2 and B5 to B3 and B6. Deleting B3 removes its comment
// and pulls the other one up to B5.
TEST(RangeEdit, CommentsMoveWithTheirCells) {
  RangeBook b;
  b.R(u"B2")->AddComment(u"two");
  b.R(u"B5")->AddComment(u"five");
  b.R(u"A1")->GetEntireRow()->Insert();
  EXPECT_EQ(CommentText(b, u"B3"), "two");
  EXPECT_EQ(CommentText(b, u"B6"), "five");
  EXPECT_EQ(CommentText(b, u"B2"), "none");
  b.R(u"B3")->Delete();
  EXPECT_EQ(CommentText(b, u"B3"), "none");
  EXPECT_EQ(CommentText(b, u"B5"), "five");
  // The comment's drawing object has to go with the deleted cell; looking at cell comments alone
  // would not show one left behind.
  EXPECT_EQ(TXLSWorksheet::Of(*b.sheet).DrawingIfAny()->GetCount(), 1);
}

// Array formulas of a file move with a row inserted above them and back
// with its deletion: their blocks, roots and texts go along.
TEST(RangeEdit, ArrayFormulasMoveWholeWithInsertedAndDeletedRows) {
  const std::string file = test::CorpusDir() + "/poi/testArraysAndTables.xls";
  if (test::ReadFile(file).empty()) GTEST_SKIP() << "corpus file missing";
  TXLSWorkbook wb;
  ASSERT_EQ(wb.Open(file), 1);
  const std::string dir = test::ScratchDir("array-rows");
  ASSERT_EQ(wb.SaveAs(dir + "/before.xls", xlExcel97), 1);
  int arrays = 0;
  for (int i = 1; i <= wb.GetWorksheets().GetCount(); ++i) {
    auto sheet = wb.GetWorksheets().Get(i);
    TXLSCellHeap& cells = TXLSWorksheet::Of(*sheet).Cells();
    // Position, formula text and root of every array cell.
    const auto arrayCells = [&] {
      std::vector<std::tuple<int, int, std::string, int, int>> out;
      cells.ForEachCell([&](uint32_t r, uint32_t c, const TXLSCellRef& cell) {
        const TXLSCompiledFormula* f = cells.GetCompiledFormula(cell);
        if (!f || !f->FArrayFormula) return;
        // The heap counts from 0 and Cells() from 1, hence the added 1.
        out.emplace_back(int(r), int(c), Show(sheet->Cells(int(r) + 1, int(c) + 1)->GetFormula()),
                         f->FArrayFormula->FRootRow, f->FArrayFormula->FRootCol);
      });
      return out;
    };
    const auto before = arrayCells();
    arrays += int(before.size());
    auto top = sheet->GetRange(u"A1")->GetEntireRow();
    ASSERT_TRUE(top->Insert());
    auto moved = arrayCells();
    ASSERT_EQ(moved.size(), before.size());
    // Entries are compared by index, which relies on ForEachCell visiting the shifted cells in the
    // same order as before.
    for (size_t k = 0; k < moved.size(); ++k) {
      EXPECT_EQ(std::get<0>(moved[k]), std::get<0>(before[k]) + 1);
      EXPECT_EQ(std::get<2>(moved[k]), std::get<2>(before[k]));
      EXPECT_EQ(std::get<3>(moved[k]), std::get<3>(before[k]) + 1) << "the root moved along";
    }
    // The range still stands for row 1, now the inserted empty row, so deleting it undoes the
    // insert and the full list, columns included, must match again.
    ASSERT_TRUE(top->Delete());
    EXPECT_EQ(arrayCells(), before);
  }
  // Without this a file holding no array formulas would pass, as the comparisons above would have
  // nothing to compare.
  EXPECT_GT(arrays, 0);
  ASSERT_EQ(wb.SaveAs(dir + "/after.xls", xlExcel97), 1);
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd is not available";
  std::string report;
  EXPECT_TRUE(test::SameDump(dir, test::XlrdDump(dir + "/before.xls"), test::XlrdDump(dir + "/after.xls"), report))
      << report;
}

// ---- outline ----

TEST(RangeEdit, OutlineLevelsStayWithinOneToEight) {
  // An ungrouped row has level 1, so grouping twice gives 3. A1:A4 also answers 3 although rows 1
  // and 4 are at 1. Ten more steps would make 13, but the level stops at 8.
  RangeBook b;
  auto rows = b.R(u"A2:A3");
  rows->Group(true);
  rows->Group(true);
  EXPECT_EQ(rows->GetRowsOutlineLevel(), 3);
  EXPECT_EQ(b.R(u"A1:A4")->GetRowsOutlineLevel(), 3);
  EXPECT_EQ(b.R(u"A4")->GetRowsOutlineLevel(), 1);
  for (int i = 0; i < 10; ++i) rows->Group(true);
  EXPECT_EQ(rows->GetRowsOutlineLevel(), 8);
  rows->ClearOutline();
  EXPECT_EQ(rows->GetRowsOutlineLevel(), 1);
  rows->UnGroup(true);
  EXPECT_EQ(rows->GetRowsOutlineLevel(), 1) << "below 1 nothing changes";
  auto cols = b.R(u"B1:C1");
  // The flag picks the direction: true groups rows, false groups columns, and the row levels of
  // the same range stay at 1.
  cols->Group(false);
  EXPECT_EQ(cols->GetColumnsOutlineLevel(), 2);
  EXPECT_EQ(cols->GetRowsOutlineLevel(), 1);
  cols->SetColumnsOutlineLevel(5);
  EXPECT_EQ(b.R(u"C1")->GetColumnsOutlineLevel(), 5);
  // The argument is a step added to the level, so -1 turns 5 into 4.
  cols->ColumnsGroup(-1);
  EXPECT_EQ(cols->GetColumnsOutlineLevel(), 4);
  cols->ClearOutline();
  EXPECT_EQ(cols->GetColumnsOutlineLevel(), 1);
}

// ---- round trip ----

// A block of numbers and row sums (one across sheets); a row inserted at the
// top and deleted again leaves what xlrd reads as it was.
TEST(RangeEdit, InsertThenDeleteOfTheTopRowGivesTheSameFile) {
  // The second sheet has to exist under the name Sheet2, because the formulas on the first one
  // refer to it.
  TXLSWorkbook wb;
  auto s1 = wb.GetWorksheets().Add();
  auto s2 = wb.GetWorksheets().Add();
  s2->Cells(1, 1)->SetValue(Variant(100.0));
  const int rows = 300;
  for (int r = 1; r <= rows; ++r) {
    // Row r holds 16r+1 to 16r+16, so no two cells share a number and a misplaced one shows in the
    // dump.
    for (int c = 1; c <= 16; ++c) s1->Cells(r, c)->SetValue(Variant(double(r * 16 + c)));
    const std::u16string n = platform::FromUtf8(std::to_string(r));
    s1->Cells(r, 17)->SetValue(Variant(u"=SUM(A" + n + u":P" + n + u")+Sheet2!A1"));
  }
  s1->GetRange(u"C5")->AddComment(u"kept");
  const std::string dir = test::ScratchDir("insert-delete-top");
  ASSERT_EQ(wb.SaveAs(dir + "/before.xls"), 1);
  auto top = s1->GetRange(u"A1")->GetEntireRow();
  ASSERT_TRUE(top->Insert());
  // The formula now stands in row 2 but still sums row 1, the empty inserted row. Deleting that
  // row puts formula and numbers back in line.
  EXPECT_EQ(Show(s1->GetRange(u"Q2")->GetFormula()), "'=SUM(A1:P1)+'Sheet2'!A1'") << "references unchanged";
  ASSERT_TRUE(top->Delete());
  EXPECT_EQ(Show(s1->GetRange(u"Q1")->GetFormula()), "'=SUM(A1:P1)+'Sheet2'!A1'");
  auto note = s1->GetRange(u"C5")->GetComment();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->GetText(), u"kept");
  ASSERT_EQ(wb.SaveAs(dir + "/after.xls"), 1);
  // The skip comes last, so the checks on formulas and comment have already run where xlrd is
  // missing.
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd is not available";
  std::string report;
  EXPECT_TRUE(test::SameDump(dir, test::XlrdDump(dir + "/before.xls"), test::XlrdDump(dir + "/after.xls"), report))
      << report;
}

}  // namespace
}  // namespace tessel
