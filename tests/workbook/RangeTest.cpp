// Ranges: addressing and views, values and blocks of values, merges,
// selection, widths, heights and hidden flags, and what a range does once
// its sheet is gone.
#include <gtest/gtest.h>

#include "RangeSupport.h"
#include "formula/qxCalc.h"
#include "workbook/qxStringTable.h"

namespace tessel {
namespace {

using rangetest::RangeBook;
using Book = RangeBook;
using rangetest::Name;
using rangetest::Show;

// ---- addressing ----

TEST(RangeAddress, References) {
  Book b;
  struct Case {
    const char16_t *cell1, *cell2;
    const char* name;  // nullptr: "Invalid row/column index"
  };
  // Corners may come in any order and in lower case. IV is column 256 and the last one, so IW1
  // fails, as do row 65537, row 0, an empty corner and absolute references with dollar signs.
  const Case cases[] = {
      {u"B2", u"C3", "B2:C3"},     {u"C3", u"B2", "B2:C3"},  {u"C2", u"B3", "B2:C3"},
      {u"iv65536", u"A1", "A1:IV65536"}, {u"AA10", u"AA10", "AA10:AA10"},
      {u"A0", u"B2", nullptr},     {u"B2", u"IW1", nullptr}, {u"", u"A1", nullptr},
      {u"A1", u"", nullptr},       {u"A65537", u"A1", nullptr}, {u"$A$1", u"A1", nullptr},
      {u"1A", u"A1", nullptr},
  };
  for (const Case& c : cases) {
    if (c.name) {
      EXPECT_EQ(Name(*b.sheet->GetRange(c.cell1, c.cell2)), c.name);
    } else {
      // The message is part of what is checked, so the exception is caught by hand; EXPECT_THROW
      // would look at the type only.
      try {
        b.sheet->GetRange(c.cell1, c.cell2);
        ADD_FAILURE() << "no exception for " << platform::ToUtf8(c.cell1) << " " << platform::ToUtf8(c.cell2);
      } catch (const EXLSIndexError& e) {
        EXPECT_STREQ(e.what(), "Invalid row/column index");
      }
    }
  }
  EXPECT_EQ(Name(*b.R(u"B2:D5")), "B2:D5");
  EXPECT_EQ(Name(*b.R(u"C7")), "C7:C7");
  EXPECT_THROW(b.R(u"B2:"), std::out_of_range);
  EXPECT_THROW(b.R(u"B2:D5:E6"), EXLSIndexError);

  // Rows and columns are clamped and put in order.
  EXPECT_EQ(Name(*b.sheet->FGetRowColRange(5, 3, 2, 1)), "A2:C5");
  // These numbers count from one: 0 is raised to 1, 70000 lowered to 65536 and 300 to 256.
  EXPECT_EQ(Name(*b.sheet->FGetRowColRange(0, 0, 70000, 300)), "A1:IV65536");
  EXPECT_EQ(Name(*b.sheet->GetCells()), "A1:IV65536");
  EXPECT_EQ(Name(*b.sheet->Cells(65536, 256)), "IV65536:IV65536");
  // Cells counts from one as well but refuses what lies outside the sheet, where the call above
  // clamps it.
  EXPECT_THROW(b.sheet->Cells(0, 1), EXLSIndexError);
  EXPECT_THROW(b.sheet->Cells(1, 257), EXLSIndexError);
}

TEST(RangeAddress, ItemsOffsetsAndViews) {
  Book b;
  struct Case {
    const char16_t* range;
    int row, col;
    const char* name;  // nullptr: raises
  };
  // Items count from one, relative to the top left cell, and may leave the range. From B2, item
  // (3, 3) is row 2 + 3 - 1 = 4, hence D4, and (0, 0) is A1. Only a result outside the sheet
  // raises, such as row 0 from A1 with index 0.
  const Case items[] = {
      {u"B2:C3", 1, 1, "B2:B2"}, {u"B2:C3", 3, 3, "D4:D4"}, {u"B2:C3", 0, 0, "A1:A1"},
      {u"A1", 0, 1, nullptr},    {u"A1", 1, 0, nullptr},    {u"A1", 65536, 256, "IV65536:IV65536"},
      {u"A1", 65537, 1, nullptr}, {u"B2", -1, 1, nullptr},
  };
  for (const Case& c : items) {
    auto r = b.R(c.range);
    if (c.name)
      EXPECT_EQ(Name(*r->GetItem(c.row, c.col)), c.name);
    else
      EXPECT_THROW(r->GetItem(c.row, c.col), EXLSIndexError) << c.row << "," << c.col;
  }

  // One offset object per range, moved from this range's corners each time.
  auto a1 = b.R(u"A1");
  // The two calls with the same arguments must not add up: the offset is counted from A1 and not
  // from the previous result, so both give A2.
  auto o1 = a1->GetOffsetRange(1, 0);
  EXPECT_EQ(Name(*o1), "A2:A2");
  auto o2 = a1->GetOffsetRange(1, 0);
  EXPECT_EQ(o1.get(), o2.get());
  EXPECT_EQ(Name(*o1), "A2:A2");
  a1->GetOffsetRange(3, 2);
  EXPECT_EQ(Name(*o1), "C4:C4") << "an earlier result moves with a later call";
  EXPECT_THROW(a1->GetOffsetRange(-1, 0), EXLSIndexError);
  EXPECT_EQ(Name(*o1), "C4:C4") << "a refused offset changes nothing";
  auto block = b.R(u"A1:B2");
  EXPECT_THROW(block->GetOffsetRange(65535, 0), EXLSIndexError) << "the last row would leave the sheet";
  EXPECT_THROW(block->GetOffsetRange(0, 255), EXLSIndexError);
  // The largest offset that fits a block of two by two: its last row and column land exactly on
  // 65536 and IV.
  EXPECT_EQ(Name(*block->GetOffsetRange(65534, 254)), "IU65535:IV65536");
  // Unlike GetOffsetRange this moves the range object itself and keeps its size. From A1:B2, 9
  // rows down and 3 columns right give D10:E11. A refused move leaves it where it was.
  block->ShiftTo(9, 3);
  EXPECT_EQ(Name(*block), "D10:E11");
  EXPECT_THROW(block->ShiftTo(65535, 0), EXLSIndexError);
  EXPECT_EQ(Name(*block), "D10:E11");

  auto r = b.R(u"B2:C3");
  // The row, column and cell views are the same object as the range, so a change of its corners
  // through one of them shows in the others.
  EXPECT_EQ(std::shared_ptr<IXLSRange>(r->GetRows()).get(), r.get());
  EXPECT_EQ(std::shared_ptr<IXLSRange>(r->GetColumns()).get(), r.get());
  EXPECT_EQ(r->GetCells().get(), r.get());
  EXPECT_EQ(Name(*r->GetEntireRow()), "A2:IV3");
  EXPECT_EQ(Name(*r->GetEntireColumn()), "B1:C65536");
  // Row and column indexes count from one inside the range, so row 2 of B2:C3 is sheet row 3.
  EXPECT_EQ(Name(*r->GetRows()->GetRowByIndex(2)), "B3:C3");
  EXPECT_EQ(Name(*r->GetColumns()->GetColByIndex(2)), "C2:C3");
  EXPECT_EQ(Name(*r->GetColumns()->GetColByIndex(2)->GetRowByIndex(2)), "C3:C3");
  EXPECT_EQ(Name(*r->GetRows()->GetRowByIndex(3)), "B4:C4") << "indexes are not held to the range";
  EXPECT_THROW(b.R(u"A1")->GetRows()->GetRowByIndex(0), EXLSIndexError);
  // Index 2 from column IV would be column 257, so the sheet edge is still enforced.
  EXPECT_THROW(b.R(u"IV1")->GetColumns()->GetColByIndex(2), EXLSIndexError);
  // GetRow and GetColumn count from one, GetFirstRow and GetLastCol from zero. For B2:C3 the first
  // row is therefore 2 here and 1 below.
  EXPECT_EQ(r->GetRow(), 2);
  EXPECT_EQ(r->GetColumn(), 2);
  EXPECT_EQ(r->GetRows()->GetRowsCount(), 2);
  EXPECT_EQ(r->GetColumns()->GetColumnsCount(), 2);
  EXPECT_EQ(r->GetCellsCount(), 4);
  EXPECT_EQ(r->GetFirstRow(), 1);
  EXPECT_EQ(r->GetLastCol(), 2);
  EXPECT_EQ(r->GetWorksheet(), b.sheet);
}

TEST(RangeAddress, UsedRange) {
  Book b;
  // An empty sheet still answers with a range, A1:A1.
  EXPECT_EQ(Name(*b.sheet->GetUsedRange()), "A1:A1");
  b.R(u"D6")->SetValue(Variant(1));
  b.R(u"C9")->SetValue(Variant(u"x"));
  // The used range is the smallest block around the filled cells: rows 6 to 9 and columns C to D,
  // though neither C6 nor D9 holds anything.
  EXPECT_EQ(Name(*b.sheet->GetUsedRange()), "C6:D9");
}

// ---- values ----

TEST(RangeValues, ReadingCells) {
  Book b;
  // A cell that was never made reads as null, not as empty.
  EXPECT_EQ(Show(b.R(u"A1")->GetValue()), "null");
  b.R(u"A1")->SetValue(Variant(2.5));
  // Several cells are read as an array of rows and columns with lower bounds of 0, whatever the
  // position of the range.
  const Variant v = b.R(u"A1:B2")->GetValue();
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v.AsArray()->LowBound(0), 0);
  EXPECT_EQ(v.AsArray()->HighBound(1), 1);
  EXPECT_EQ(Show(v), "[2.5 null | null null]");

  // Numbers under a date format read back as dates, with the 1900 shift.
  struct Case {
    double stored;
    const char* read;
  };
  // The 1900 date system counts a 29 February that never existed as day 60. Serials before it read
  // one higher, so 30 gives 31 and 59.5 gives 60.5, while 61 and later stay as they are.
  const Case dates[] = {{30, "date 31"}, {61, "date 61"}, {0, "date 1"}, {59.5, "date 60.5"}, {45000.25, "date 45000.25"}};
  auto c = b.R(u"C1");
  // The format is set once, ahead of the values, and has to survive each SetValue in the loop for
  // the readings to be dates.
  c->SetNumFormat(u"yyyy-mm-dd");
  for (const Case& d : dates) {
    c->SetValue(Variant(d.stored));
    EXPECT_EQ(Show(c->GetValue()), d.read) << d.stored;
  }
  c->SetValue(Variant(u"text"));
  EXPECT_EQ(Show(c->GetValue()), "'text'");
  c->SetValue(Variant(true));
  EXPECT_EQ(Show(c->GetValue()), "true") << "only numbers become dates";
  // A date set as a date keeps its value; Formula reads the value of a plain cell.
  b.R(u"D1")->SetValue(Variant::Date(45000.5));
  EXPECT_EQ(Show(b.R(u"D1")->GetValue()), "date 45000.5");
  EXPECT_EQ(Show(b.R(u"A1:B1")->GetFormula()), "[2.5 null]");
  EXPECT_EQ(Show(b.R(u"A1")->GetFormula()), "2.5");
}

TEST(RangeValues, BlocksFillTheRange) {
  const Variant row12 = Variant::List({1, 2});
  Variant oneBased = Variant::Array2D(2, 2);  // bounds 1..2, 1..2
  oneBased.AsArray()->At(1, 1) = Variant(u"a");
  oneBased.AsArray()->At(1, 2) = Variant(u"b");
  oneBased.AsArray()->At(2, 1) = Variant(u"c");
  oneBased.AsArray()->At(2, 2) = Variant(u"d");
  // Two elements with indexes 5 and 6, to show that blocks are read by position and not by index.
  Variant oneBased1D = Variant::Array1D(2, 5);
  oneBased1D.AsArray()->At(5) = Variant(7);
  oneBased1D.AsArray()->At(6) = Variant(8);
  struct Case {
    const char* what;
    Variant value;
    const char* grid;  // A1:C2 afterwards
  };
  // A single element, row or column repeats in the direction it lacks. Otherwise cells beyond the
  // block get the text #N/D, and elements beyond the range are dropped. Two elements over three
  // columns give 1 2 #N/D in both rows.
  const Case cases[] = {
      {"scalar", Variant(5), "[5 5 5 | 5 5 5]"},
      {"text", Variant(u"t"), "['t' 't' 't' | 't' 't' 't']"},
      {"1-D along every row", row12, "[1 2 '#N/D' | 1 2 '#N/D']"},
      {"1-D with other bounds", oneBased1D, "[7 8 '#N/D' | 7 8 '#N/D']"},
      {"1-D of one", Variant::List({9}), "[9 9 9 | 9 9 9]"},
      {"1-D longer", Variant::List({1, 2, 3, 4}), "[1 2 3 | 1 2 3]"},
      {"2-D 1x1", Variant::Table({{4}}), "[4 4 4 | 4 4 4]"},
      {"2-D single row repeats down", Variant::Table({{1, 2, 3}}), "[1 2 3 | 1 2 3]"},
      {"2-D single column repeats across", Variant::Table({{1}, {2}}), "[1 1 1 | 2 2 2]"},
      {"2-D smaller", Variant::Table({{1, 2}, {3, 4}}), "[1 2 '#N/D' | 3 4 '#N/D']"},
      {"2-D with other bounds", oneBased, "['a' 'b' '#N/D' | 'c' 'd' '#N/D']"},
      {"2-D larger", Variant::Table({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}), "[1 2 3 | 5 6 7]"},
      {"2-D one row, short", Variant::Table({{1, 2}}), "[1 2 '#N/D' | 1 2 '#N/D']"},
      {"mixed kinds", Variant::Table({{true, 1.5, u"x"}, {Variant::Date(45000), Variant(), Variant::Null()}}),
       "[true 1.5 'x' | date 45000 null null]"},
  };
  for (const Case& c : cases) {
    // A new workbook per case, so that no cell left by the previous block can hide a missing
    // write.
    Book b;
    b.R(u"A1:C2")->SetValue(c.value);
    EXPECT_EQ(Show(b.R(u"A1:C2")->GetValue()), c.grid) << c.what;
    EXPECT_EQ(Show(b.R(u"D1:D2")->GetValue()), "[null | null]") << c.what << ": nothing beyond the range";
  }
}

// A sheet with something in every kind of cell a block can land on: a
// number, a text, a Boolean and a formula; a merged area; formatted empty
// cells; a formatted row and a formatted column.
void PrepareMixedSheet(Book& b) {
  b.R(u"B2")->SetValue(Variant(5));
  b.R(u"C2")->SetValue(Variant(u"old text"));
  b.R(u"D2")->SetValue(Variant(true));
  b.R(u"E2")->SetValue(Variant(u"=1+1"));
  // The same text in two cells gives one string table entry with two references, so overwriting
  // either cell must release exactly one of them.
  b.R(u"B3")->SetValue(Variant(u"shared"));
  b.R(u"C3")->SetValue(Variant(u"shared"));
  // C4 is the anchor; a block that lands here also meets the covered cells D4, C5 and D5, where
  // values are ignored.
  b.R(u"C4:D5")->Merge(false);
  b.R(u"C4")->SetValue(Variant(u"anchor"));
  // These cells exist for their format alone and must keep it when a value arrives. The row and
  // column formats after this are what newly made cells have to pick up.
  b.R(u"B6:G6")->GetFont()->SetBold(true);
  b.R(u"A7")->GetEntireRow()->GetFont()->SetItalic(true);
  b.R(u"G1")->GetEntireColumn()->GetFont()->SetUnderLine(xlUnderlineStyleSingle);
  // Further down, where a large block lands across tile edges.
  b.R(u"J31")->SetValue(Variant(u"old text"));
  b.R(u"P33")->SetValue(Variant(9));
  b.R(u"H32:I33")->Merge(false);
  b.R(u"K40:Q40")->GetFont()->SetBold(true);
}

// A 7 x 7 block for B2:H8 cycling through every kind of value, shifted per
// row so each kind meets each kind of cell. With `Runs`, Rows x Cols of mostly
// numbers and Booleans (kNumberRuns) or texts, some repeated (kTextRuns),
// another kind now and then.
enum TBlockFill { kMixed, kNumberRuns, kTextRuns };
// The result depends on the arguments alone, so the same block can be set in two workbooks and
// compared.
Variant MixedBlock(int Rows = 7, int Cols = 7, TBlockFill Runs = kMixed) {
  const Variant kinds[] = {Variant(2.5), Variant(7), Variant(u"new text"), Variant(false), Variant(true),
                           Variant(), Variant::Null(), Variant::Date(45000.25), Variant::Error(xlsCalcDiv0),
                           Variant(u"=2+3"), Variant(u"'quoted"), Variant(u""), Variant(u"shared"),
                           Variant(-0.0), Variant(u"two\nlines")};
  constexpr int n = sizeof kinds / sizeof kinds[0];
  // Lower bounds of 0 and storage row by row: the element at r, c is Data()[r * Cols + c], which
  // the test relies on when it sets cells singly.
  Variant block = Variant::Array2D(Rows, Cols, 0, 0);
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Cols; ++c) {
      // Each row starts three kinds further on, so the pattern repeats after 5 rows of the 15
      // kinds. Row 3, column 4 gives 13, the negative zero.
      const int k = (r * 3 + c) % n;
      Variant& v = block.AsArray()->Data()[r * Cols + c];
      // In the run fills, position 0 and then each eleventh one takes a mixed kind, which breaks
      // the runs at places that shift from row to row.
      if (Runs == kMixed || (r * Cols + c) % 11 == 0)
        v = kinds[k];
      else if (Runs == kTextRuns)
        v = Variant(k % 5 == 0 ? std::u16string(u"shared") : u"t" + std::u16string(1, char16_t(u'a' + r % 26)) +
                                                              std::u16string(1, char16_t(u'a' + c % 26)));
      else
        v = k % 4 == 0 ? Variant(k % 8 == 0) : Variant(r * 100.0 + c + 0.5);
    }
  return block;
}

TEST(RangeValues, BlockValuesGiveTheStoreEachCellWouldGetAlone) {
  // The same block set through the range, and one cell at a time through
  // the cell's own setter (clearing creates no cell): the stores and the
  // saved files must be the same.
  // The large blocks cross tile rows and columns and hold long runs of
  // numbers and Booleans, or of texts, over existing, merged and formatted cells.
  struct Case {
    const char16_t* area;
    int rows, cols;
    TBlockFill runs;
  };
  // Rows and columns must match the area. If they did not, the range would cut or pad the block
  // while the loop over single cells would not, and the stores would differ for that reason alone.
  const Case cases[] = {{u"B2:H8", 7, 7, kMixed},          {u"A1:G7", 7, 7, kMixed},
                        {u"C3:I9", 7, 7, kMixed},          {u"F25:Y64", 40, 20, kNumberRuns},
                        {u"A1:X70", 70, 24, kNumberRuns},  {u"D30:AM33", 4, 36, kMixed},
                        {u"A1:X70", 70, 24, kTextRuns},    {u"F25:Y64", 40, 20, kTextRuns}};
  for (int shift = 0; shift < int(std::size(cases)); ++shift) {
    const Case& k = cases[shift];
    // Both workbooks start from the same sheet, so a later difference can only come from the way
    // the block was set.
    Book viaRange, viaCells;
    PrepareMixedSheet(viaRange);
    PrepareMixedSheet(viaCells);
    const Variant block = MixedBlock(k.rows, k.cols, k.runs);
    const std::u16string area = k.area;
    viaRange.R(area.c_str())->SetValue(block);
    const auto target = viaCells.R(area.c_str());
    TXLSCellHeap& heap = viaCells.Cells();
    for (int r = 0; r < k.rows; ++r) {
      for (int c = 0; c < k.cols; ++c) {
        const uint32_t row = uint32_t(target->GetFirstRow() + r), col = uint32_t(target->GetFirstCol() + c);
        const Variant& v = block.AsArray()->Data()[r * k.cols + c];
        // An empty value only looks the cell up. An existing cell is then cleared through its
        // setter, and a missing one stays missing.
        TXLSCellRef* cell = v.IsEmptyOrNull() ? heap.GetValue(row, col) : heap.GetOrCreateValue(row, col);
        if (cell) cell->SetValue(heap, uint16_t(row), uint8_t(col), v);
      }
    }
    // Setting a block through the range raises the change counter once; the cell setters are
    // called directly here, so the step is made by hand.
    TXLSBook::Of(viaCells.wb).IncChangeID();
    SCOPED_TRACE(shift);
    // The count covers the whole sheet, while the loops below look at 72 rows and 40 columns. That
    // window holds the areas above, which end at row 70 and column AM.
    ASSERT_EQ(viaRange.Cells().GetCellCount(), viaCells.Cells().GetCellCount());
    for (uint32_t row = 0; row < 72; ++row) {
      for (uint32_t col = 0; col < 40; ++col) {
        const TXLSCellRef* a = viaRange.Cells().GetValue(row, col);
        const TXLSCellRef* e = viaCells.Cells().GetValue(row, col);
        // This has to stop the test: past the next line both pointers are used, and one of them
        // would be null.
        ASSERT_EQ(a != nullptr, e != nullptr) << row << "," << col;
        if (!a) continue;
        EXPECT_EQ(a->FValueType, e->FValueType) << row << "," << col;
        EXPECT_EQ(a->FXFIndex, e->FXFIndex) << row << "," << col;
        EXPECT_EQ(a->FMergeFlags, e->FMergeFlags) << row << "," << col;
        const std::u16string ref = EncodeCellRange(int(row), int(col), int(row), int(col));
        EXPECT_EQ(Show(viaRange.R(ref.c_str())->GetValue()), Show(viaCells.R(ref.c_str())->GetValue()))
            << row << "," << col;
        EXPECT_EQ(Show(viaRange.R(ref.c_str())->GetFormula()), Show(viaCells.R(ref.c_str())->GetFormula()))
            << row << "," << col;
      }
    }
    EXPECT_EQ(TXLSBook::Of(viaRange.wb).SST().GetUniqueCount(), TXLSBook::Of(viaCells.wb).SST().GetUniqueCount());
    EXPECT_EQ(TXLSBook::Of(viaRange.wb).SST().GetTotalCount(), TXLSBook::Of(viaCells.wb).SST().GetTotalCount());
    // Totals can agree while single texts are counted wrongly, so some are checked one by one. The
    // text taa first appears in row 26 of the text blocks, where the letters start over.
    for (const char16_t* text : {u"shared", u"old text", u"new text", u"quoted", u"taa"}) {
      const TXLSStringTable& a = TXLSBook::Of(viaRange.wb).SST();
      const TXLSStringTable& e = TXLSBook::Of(viaCells.wb).SST();
      EXPECT_EQ(a.GetRefCount(a.GetHashValue(text)), e.GetRefCount(e.GetHashValue(text))) << "references to a text";
    }
    TMemoryStream savedRange, savedCells;
    ASSERT_EQ(viaRange.wb.SaveAs(savedRange, xlExcel97), 1);
    ASSERT_EQ(viaCells.wb.SaveAs(savedCells, xlExcel97), 1);
    // Comparing the bytes also covers what the loops do not read, such as the row and column
    // records.
    EXPECT_TRUE(savedRange.Bytes() == savedCells.Bytes()) << "the saved files differ";
  }
}

TEST(RangeValues, ThreeDimensionsAreRefused) {
  Book b;
  b.R(u"A1")->SetValue(Variant(1));
  const int32_t before = TXLSBook::Of(b.wb).GetChangeID();
  // An array of three dimensions is ignored without an exception: the cells keep their values and
  // the change counter stands still.
  b.R(u"A1:B2")->SetValue(Variant(std::make_shared<VariantArray>(std::vector<int>{0, 0, 0}, std::vector<int>{2, 2, 2})));
  EXPECT_EQ(Show(b.R(u"A1:B2")->GetValue()), "[1 null | null null]");
  EXPECT_EQ(TXLSBook::Of(b.wb).GetChangeID(), before);
  b.R(u"A1:B2")->SetValue(Variant(2));
  EXPECT_EQ(TXLSBook::Of(b.wb).GetChangeID(), before + 1) << "a value set changes the counter";
}

TEST(RangeValues, ClearingCreatesNoCells) {
  Book b;
  b.R(u"B2")->SetValue(Variant(u"keep me not"));
  b.R(u"B2")->GetFont()->SetBold(true);
  ASSERT_EQ(b.Cells().GetCellCount(), 1);
  const int xf = b.CellXF(1, 1);
  // This covers 65536 * 256 cells, nearly 17 million, so clearing must leave missing cells alone
  // and not make them.
  b.sheet->GetCells()->SetValue(Variant());
  EXPECT_EQ(b.Cells().GetCellCount(), 1);
  EXPECT_EQ(Show(b.R(u"B2")->GetValue()), "null");
  EXPECT_EQ(b.CellXF(1, 1), xf) << "the format stays";
  // Null as a scalar, as a table of one and as a full list go through different block forms; none
  // of them may create a cell.
  b.R(u"A1:C3")->SetValue(Variant::Null());
  b.R(u"A1:C3")->SetValue(Variant::Table({{Variant::Null()}}));
  b.R(u"A1:C3")->SetValue(Variant::List({Variant::Null(), Variant(), Variant::Null()}));
  EXPECT_EQ(b.Cells().GetCellCount(), 1);
  EXPECT_EQ(TXLSBook::Of(b.wb).SST().GetUniqueCount(), 0) << "the text was released";
  // An empty text is a value: the cell is made, empty.
  b.R(u"D4")->SetValue(Variant(u""));
  EXPECT_EQ(b.Cells().GetCellCount(), 2);
}

TEST(RangeValues, TextForms) {
  Book b;
  // Formula text that does not compile is kept as text, "=" included.
  b.R(u"A1")->SetValue(Variant(u"=SUM(B1:B3"));
  EXPECT_EQ(Show(b.R(u"A1")->GetValue()), "'=SUM(B1:B3'");
  EXPECT_FALSE(b.R(u"A1")->GetHasFormula());
  // A leading apostrophe marks the rest as text and is not kept. The quotes in the expected string
  // are the ones Show puts around texts.
  b.R(u"A2")->SetValue(Variant(u"'=1+2"));
  EXPECT_EQ(Show(b.R(u"A2")->GetValue()), "'=1+2'");
  // A line feed turns wrap text on for that cell only.
  b.R(u"A3:B3")->SetValue(Variant::List({u"two\nlines", u"one line"}));
  EXPECT_TRUE(b.R(u"A3")->GetWrapText().AsBoolean());
  EXPECT_FALSE(b.R(u"B3")->GetWrapText().AsBoolean());
  rangetest::ExpectReferenceCounts(b.wb, "wrap");
}

TEST(RangeValues, HasFormula) {
  Book b;
  b.R(u"A1:B2")->SetValue(Variant(1));
  EXPECT_FALSE(b.R(u"A1:B2")->GetHasFormula());
  // The compiled formula is placed straight into B2 (row 1, column 1 from zero). One such cell is
  // enough to make the answer true for a whole range.
  b.Cells().SetCompiledFormula(1, 1, std::make_unique<TXLSCompiledFormula>());
  EXPECT_TRUE(b.R(u"A1:B2")->GetHasFormula());
  EXPECT_TRUE(b.R(u"B2")->GetHasFormula());
  EXPECT_FALSE(b.R(u"A1:A2")->GetHasFormula());
  EXPECT_FALSE(b.R(u"C3")->GetHasFormula());
}

// ---- merges ----

std::string MergeAt(Book& b, int row, int col) {
  // Gives the merged area around a cell as text, or "-" when the cell is not merged. Rows and
  // columns count from zero.
  TXLSMergeData d;
  if (!b.Cells().GetMergeData(static_cast<uint32_t>(row), static_cast<uint32_t>(col), d)) return "-";
  // The last row is the anchor plus the count minus one: anchor row 1 with 3 rows ends at index 3,
  // which is row 4.
  return platform::ToUtf8(EncodeCellRange(d.AnchorRow, d.AnchorCol, static_cast<uint16_t>(d.AnchorRow + d.RowCount - 1),
                                          static_cast<uint8_t>(d.AnchorCol + d.ColCount - 1)));
}

TEST(RangeMerge, MergeGrowsOverCrossingAreas) {
  Book b;
  // This area shares B3 with the range merged next, so the new area must reach down to row 4 to
  // hold it whole.
  b.R(u"B3:B4")->Merge();
  auto r = b.R(u"B2:C3");
  r->Merge();
  EXPECT_EQ(Name(*r), "B2:C4") << "the host's range grows";
  EXPECT_EQ(MergeAt(b, 3, 1), "B2:C4");
  EXPECT_EQ(MergeAt(b, 1, 1), "B2:C4");
  EXPECT_TRUE(b.R(u"C3")->GetMergeCells());
  EXPECT_EQ(Name(*b.R(u"C3")->GetMergeArea()), "B2:C4");
  EXPECT_TRUE(b.R(u"B2:C4")->GetMergeCells());
  // Column D is not part of the area, and one cell outside is enough for a false answer.
  EXPECT_FALSE(b.R(u"B2:D4")->GetMergeCells());
  auto outside = b.R(u"E5");
  // A cell that is not merged answers with its own range object, not with a copy.
  EXPECT_EQ(outside->GetMergeArea().get(), outside.get());

  // Across: one area per row; values of the anchors stay, the others go.
  Book a;
  a.R(u"A1:C2")->SetValue(Variant::Table({{1, 2, 3}, {4, 5, 6}}));
  a.R(u"A1:C2")->Merge(Variant(true));
  EXPECT_EQ(MergeAt(a, 0, 2), "A1:C1");
  EXPECT_EQ(MergeAt(a, 1, 1), "A2:C2");
  EXPECT_EQ(Show(a.R(u"A1:C2")->GetValue()), "[1 null null | 4 null null]");
  // Values set on covered cells are ignored.
  a.R(u"B1")->SetValue(Variant(9));
  EXPECT_EQ(Show(a.R(u"B1")->GetValue()), "null");
  // Splitting the whole block removes both row areas at once. The formerly covered B1 then takes
  // values again.
  a.R(u"A1:C2")->SetMergeCells(false);
  EXPECT_EQ(MergeAt(a, 0, 0), "-");
  EXPECT_EQ(MergeAt(a, 1, 2), "-");
  a.R(u"B1")->SetValue(Variant(9));
  EXPECT_EQ(Show(a.R(u"B1")->GetValue()), "9");
}

TEST(RangeMerge, AcrossArgument) {
  struct Case {
    Variant across;
    const char* areaOfB2;
  };
  // Numbers and number texts count as true only above zero: 0.5 and "2" merge each row for itself,
  // while 0 and -1 merge the block. An empty argument and text that is no number mean false.
  const Case cases[] = {{Variant(), "A1:C2"},      {Variant(true), "A2:C2"},  {Variant(false), "A1:C2"},
                        {Variant(1), "A2:C2"},     {Variant(0), "A1:C2"},     {Variant(-1), "A1:C2"},
                        {Variant(0.5), "A2:C2"},   {Variant(u"2"), "A2:C2"},  {Variant(u"x"), "A1:C2"}};
  for (const Case& c : cases) {
    Book b;
    b.R(u"A1:C2")->Merge(c.across);
    EXPECT_EQ(MergeAt(b, 1, 1), c.areaOfB2) << Show(c.across);
  }
}

TEST(RangeMerge, ExtendAndContract) {
  struct Case {
    const char16_t* merges[2];
    const char16_t* range;
    const char* extended;
    const char* contracted;
  };
  // With B3:B4 merged, B2:C3 extends to row 4 to take the area in whole, or contracts to B2:C2 to
  // leave it out. An area that touches the last column, such as D1:E1 against A1:D1, moves that
  // column in the same way.
  const Case cases[] = {
      {{u"B3:B4", nullptr}, u"B2:C3", "B2:C4", "B2:C2"},
      {{u"A1:B3", nullptr}, u"B1:D3", "A1:D3", "C1:D3"},
      {{u"A1:C3", nullptr}, u"B2", "A1:C3", "B2:B2"},          // inside one merge: contracting keeps it
      {{u"D1:E1", nullptr}, u"A1:D1", "A1:E1", "A1:C1"},
      {{u"B2:C2", u"C3:D4"}, u"B2:B4", "B2:D4", "B2:B4"},      // chained: B2:C2 brings in column C, then C3:D4
      {{u"A5:A6", nullptr}, u"A1:A5", "A1:A6", "A1:A4"},
      {{nullptr, nullptr}, u"B2:C3", "B2:C3", "B2:C3"},
  };
  for (const Case& c : cases) {
    Book b;
    for (const char16_t* m : c.merges)
      if (m) b.R(m)->Merge();
    auto e = b.R(c.range);
    e->ExtendRange();
    EXPECT_EQ(Name(*e), c.extended) << platform::ToUtf8(c.range);
    // Extending and contracting change the range object itself, so the second check needs a new
    // range from the same reference.
    auto k = b.R(c.range);
    k->ContractRange();
    EXPECT_EQ(Name(*k), c.contracted) << platform::ToUtf8(c.range);
  }
}

TEST(RangeMerge, SelectTakesTheExtendedRange) {
  Book b;
  EXPECT_EQ(Name(*b.sheet->GetSelection()), "A1:A1");
  b.R(u"C3:D4")->Merge();
  // C3 is the corner of the merged C3:D4, so the selection grows by a row and a column.
  b.R(u"B2:C3")->Select();
  EXPECT_EQ(Name(*b.sheet->GetSelection()), "B2:D4");
}

// ---- sizes and hidden flags ----

TEST(RangeSizes, ColumnWidths) {
  struct Case {
    const char* what;
    Variant value;
    const char* widths;  // A:D afterwards
  };
  // 8.43 is the default width. One element serves the whole range, but a longer list goes column
  // by column and leaves columns without an element as they were; nothing is padded as with cell
  // values. Widths above 255 are cut to 255, and text that is no number changes nothing.
  const Case cases[] = {
      {"scalar", Variant(10), "[10 10 10 8.43]"},
      {"above 255", Variant(300), "[255 255 255 8.43]"},
      {"number text", Variant(u"12.5"), "[12.5 12.5 12.5 8.43]"},
      {"not a number", Variant(u"wide"), "[8.43 8.43 8.43 8.43]"},
      {"one element for all", Variant::List({10}), "[10 10 10 8.43]"},
      {"two elements", Variant::List({5, 6}), "[5 6 8.43 8.43]"},
      {"more elements than columns", Variant::List({5, 6, 7, 9}), "[5 6 7 8.43]"},
      {"element above 255", Variant::List({1, 400, 2}), "[1 255 2 8.43]"},
      {"2-D ignored", Variant::Table({{1, 2, 3}}), "[8.43 8.43 8.43 8.43]"},
  };
  for (const Case& c : cases) {
    Book b;
    b.R(u"A1:C1")->SetColumnWidth(c.value);
    EXPECT_EQ(Show(b.R(u"A1:D1")->GetColumnWidth()), c.widths) << c.what;
  }
  Book b;
  EXPECT_EQ(Show(b.R(u"B7")->GetColumnWidth()), "8.43");
  // The width belongs to the column, so it is set through one cell's column and read back through
  // another.
  b.R(u"B7")->GetEntireColumn()->SetColumnWidth(Variant(20.25));
  EXPECT_EQ(Show(b.R(u"B1")->GetColumnWidth()), "20.25");
}

TEST(RangeSizes, RowHeightsAndHiddenFlags) {
  Book b;
  // Two heights for three rows leave the third at the default of 12.75.
  b.R(u"A1:A3")->SetRowHeight(Variant::List({20, 30}));
  EXPECT_EQ(Show(b.R(u"A1:A4")->GetRowHeight()), "[20 30 12.75 12.75]");
  // 409.5 points is the largest height a row can have, and larger values are cut to it.
  b.R(u"A4")->SetRowHeight(Variant(500));
  EXPECT_EQ(Show(b.R(u"A4")->GetRowHeight()), "409.5");
  b.R(u"A5:A6")->SetRowHeight(Variant(13.1));
  EXPECT_EQ(Show(b.R(u"A5")->GetRowHeight()), "13") << "quarter points";

  b.R(u"B1")->GetColumns()->SetColumnsHidden(Variant(true));
  EXPECT_EQ(Show(b.R(u"A1:C1")->GetColumns()->GetColumnsHidden()), "[false true false]");
  // The list goes column by column, and the text "true" is accepted as a Boolean.
  b.R(u"A1:C1")->GetColumns()->SetColumnsHidden(Variant::List({true, false, u"true"}));
  EXPECT_EQ(Show(b.R(u"A1:C1")->GetColumns()->GetColumnsHidden()), "[true false true]");
  // A single element applies to all three rows, and the number 1 counts as true.
  b.R(u"A2:A4")->GetRows()->SetRowsHidden(Variant::List({1}));
  EXPECT_EQ(Show(b.R(u"A1:A5")->GetRows()->GetRowsHidden()), "[false true true true false]");
  EXPECT_EQ(Show(b.R(u"A2")->GetRowHeight()), "0") << "a hidden row has no height";
  b.R(u"A2")->GetRows()->SetRowsHidden(Variant(u"maybe"));
  EXPECT_EQ(Show(b.R(u"A2")->GetRows()->GetRowsHidden()), "true") << "not a Boolean: unchanged";
}

// ---- lifetime ----

TEST(RangeLifetime, RangesOutliveTheirSheetAndWorkbook) {
  // These are declared outside the block so that they are still held when the workbook is
  // destroyed at its end.
  std::shared_ptr<IXLSRange> range;
  std::shared_ptr<IXLSFont> font;
  std::shared_ptr<IXLSBorder> border;
  std::shared_ptr<IXLSInterior> fill;
  {
    auto wb = std::make_unique<TXLSWorkbook>();
    auto sheet = wb->GetWorksheets().Add();
    // The second sheet keeps the workbook usable after the first is deleted, and provides the
    // range for the last part of the test.
    wb->GetWorksheets().Add();
    range = sheet->GetRange(u"B2:C3");
    range->SetValue(Variant(u"x"));
    font = sheet->GetRange(u"A1")->GetFont();  // the font keeps its range alive
    border = range->GetBorders()->GetBorder(xlEdgeLeft);
    fill = range->GetInterior();
    font->SetBold(true);
    EXPECT_TRUE(font->GetBold());
    // The sheet object itself lives on through the shared pointer; only IsAlive tells that it no
    // longer belongs to the workbook.
    sheet->Delete();
    EXPECT_FALSE(sheet->IsAlive());
    EXPECT_EQ(wb->GetWorksheets().GetCount(), 1);
    // Everything on the deleted sheet fails cleanly.
    EXPECT_EQ(Show(range->GetValue()), "null");
    // Writes to a deleted sheet are dropped without an exception. Reads give neutral answers: null
    // for values and widths, false for bold, xlNone for the line style and 0 for the colour.
    range->SetValue(Variant(1));
    range->Merge();
    range->SetNumFormat(u"0.00");
    range->SetColumnWidth(Variant(9));
    EXPECT_EQ(Show(range->GetColumnWidth()), "null");
    EXPECT_FALSE(font->GetBold());
    font->SetSize(20);
    border->SetLineStyle(xlContinuous);
    EXPECT_EQ(border->GetLineStyle(), xlNone);
    fill->SetColorIndex(3);
    EXPECT_EQ(fill->GetColorIndex(), 0);
    // Addressing needs no cell data, so items still resolve on a deleted sheet.
    EXPECT_EQ(Name(*range->GetItem(1, 1)), "B2:B2");
    EXPECT_EQ(Name(*sheet->GetUsedRange()), "A1:A1");
    // A range on a sheet that lives on while its workbook goes.
    range = wb->GetWorksheets().Get(1)->GetRange(u"A1");
  }
  // The workbook is gone here, and the range still holds its sheet object, which can be asked
  // whether it is alive.
  EXPECT_FALSE(range->GetWorksheet()->IsAlive());
  range->SetValue(Variant(u"gone"));
  EXPECT_EQ(Show(range->GetValue()), "null");
  // Index 0 is the answer when there is no longer a format list to look into.
  EXPECT_EQ(range->XFIndex(), 0);
  EXPECT_FALSE(range->GetMergeCells());
}

}  // namespace
}  // namespace tessel
