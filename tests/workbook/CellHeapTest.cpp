#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "CellTestSheet.h"
#include "support/TestSupport.h"
#include "workbook/qxMemoryMeter.h"

namespace tessel {
namespace {

using test::CellTestSheet;

// ---- references and names ----

TEST(CellReferences, EncodeAndParseA1) {
  EXPECT_EQ(EncodeCellRef(0, 0), u"A1");
  EXPECT_EQ(EncodeCellRef(0, 25), u"Z1");
  EXPECT_EQ(EncodeCellRef(9, 26), u"AA10");
  EXPECT_EQ(EncodeCellRef(65535, 255), u"IV65536");
  EXPECT_EQ(EncodeCellRange(1, 2, 3, 27), u"C2:AB4");

  struct Case {
    std::u16string text;
    int result;
    uint16_t row;
    uint8_t col;
  };
  const Case cases[] = {
      {u"A1", 1, 0, 0},       {u"iv65536", 1, 65535, 255}, {u"Ab12", 1, 11, 27}, {u"A01", 1, 0, 0},
      {u"IW1", -1, 0, 0},     {u"A0", -1, 0, 0},           {u"A65537", -1, 0, 0}, {u"1A", -1, 0, 0},
      {u"$A$1", -1, 0, 0},    {u"A$1", -1, 0, 0},          {u"A", -1, 0, 0},      {u"", -1, 0, 0},
      {u"AB", -1, 0, 0},      {u"A-1", -1, 0, 0},          {u"A1 ", -1, 0, 0},    {u"ABC1", -1, 0, 0},
      {u"A99999999999", -1, 0, 0},
  };
  for (const Case& c : cases) {
    uint16_t row = 777;
    uint8_t col = 77;
    EXPECT_EQ(GetCellRef(c.text, row, col), c.result) << std::string(c.text.begin(), c.text.end());
    if (c.result == 1) {
      EXPECT_EQ(row, c.row);
      EXPECT_EQ(col, c.col);
    } else {  // outputs untouched
      EXPECT_EQ(row, 777);
      EXPECT_EQ(col, 77);
    }
  }

  uint16_t r1 = 0, r2 = 0;
  uint8_t c1 = 0, c2 = 0;
  EXPECT_EQ(GetCellRange(u"B3:IV65536", r1, c1, r2, c2), 1);
  EXPECT_EQ(r1, 2);
  EXPECT_EQ(c1, 1);
  EXPECT_EQ(r2, 65535);
  EXPECT_EQ(c2, 255);
  EXPECT_EQ(GetCellRange(u"B3", r1, c1, r2, c2), -1);
  EXPECT_EQ(GetCellRange(u"B3:IW2", r1, c1, r2, c2), -1);
}

TEST(CellReferences, ColumnNames) {
  EXPECT_EQ(ColIndexToColName(0), u"");
  EXPECT_EQ(ColIndexToColName(1), u"A");
  EXPECT_EQ(ColIndexToColName(26), u"Z");
  EXPECT_EQ(ColIndexToColName(27), u"AA");
  EXPECT_EQ(ColIndexToColName(256), u"IV");
  EXPECT_EQ(ColIndexToColName(257), u"");
  EXPECT_EQ(ColNameToColIndex(u"a1b"), 28);
  EXPECT_EQ(ColNameToColIndex(u"IV"), 256);
  EXPECT_EQ(ColNameToColIndex(u"123"), -1);
  EXPECT_EQ(ColNameToColIndex(u""), -1);
  // No upper limit, but no overflow either.
  EXPECT_EQ(ColNameToColIndex(u"ZZZZZZZZZZZZZZZZ"), std::numeric_limits<int32_t>::max());
}

TEST(CellReferences, RowAndColumnRanges) {
  struct Case {
    std::u16string text;
    bool ok;
    int32_t first, last;
  };
  const Case rows[] = {
      {u"$5:$2", true, 2, 5},     {u" $1 : $65536 ", true, 1, 65536}, {u"3:4", true, 3, 4},
      {u"$ 7 :$ 8", true, 7, 8},  {u"5", false, 0, 0},                {u"$0:$3", false, 0, 0},
      {u"$1:$65537", false, 0, 0}, {u"$a:$3", false, 0, 0},           {u"$$1:$2", false, 0, 0},
  };
  for (const Case& c : rows) {
    int32_t f = -9, l = -9;
    EXPECT_EQ(RowDiapasonToValues(c.text, f, l), c.ok) << std::string(c.text.begin(), c.text.end());
    if (c.ok) {
      EXPECT_EQ(f, c.first);
      EXPECT_EQ(l, c.last);
    }
  }
  const Case cols[] = {
      {u"$C:$A", true, 1, 3}, {u"A:IV", true, 1, 256}, {u"$A:$IW", false, 0, 0}, {u"$1:$2", false, 0, 0},
      {u"AC", false, 0, 0},
  };
  for (const Case& c : cols) {
    int32_t f = -9, l = -9;
    EXPECT_EQ(ColDiapasonToValues(c.text, f, l), c.ok) << std::string(c.text.begin(), c.text.end());
    if (c.ok) {
      EXPECT_EQ(f, c.first);
      EXPECT_EQ(l, c.last);
    }
  }

  std::u16string s = u"old";
  EXPECT_TRUE(ValuesToRowDiapason(2, 5, s));
  EXPECT_EQ(s, u"$2:$5");
  EXPECT_TRUE(ValuesToRowDiapason(0, 5, s));
  EXPECT_EQ(s, u"");
  EXPECT_TRUE(ValuesToColDiapason(1, 28, s));
  EXPECT_EQ(s, u"$A:$AB");
  EXPECT_TRUE(ValuesToColDiapason(3, -1, s));
  EXPECT_EQ(s, u"");
}

// ---- units ----

TEST(CellUnits, WidthsInCharactersAndFileUnits) {
  struct Case {
    float chars;
    uint16_t units;
  };
  const Case toFile[] = {
      {8.43f, 2340}, {0.5f, 230}, {1.0f, 438}, {2.5f, 822}, {0.0f, 0},
      // Sizes that would wrap are kept inside the field's range.
      {255.0f, 65462}, {300.0f, 65462}, {-3.0f, 0}, {std::nanf(""), 0},
  };
  for (const Case& c : toFile) EXPECT_EQ(Width2Excel(c.chars), c.units) << c.chars;
  EXPECT_FLOAT_EQ(Excel2Width(2340), 8.43f);
  EXPECT_FLOAT_EQ(Excel2Width(230), 0.5f);
  EXPECT_FLOAT_EQ(Excel2Width(438), 1.0f);
  EXPECT_FLOAT_EQ(Excel2Width(0), 0.0f);
}

TEST(CellUnits, HeightsInPointsAndTwips) {
  struct Case {
    float points;
    int32_t twips;
  };
  const Case toFile[] = {
      {12.75f, 255}, {12.8f, 255}, {13.0f, 260}, {12.9f, 260}, {0.1f, 0},
      {409.5f, 8190}, {500.0f, 8190}, {-1.0f, 0}, {std::nanf(""), 0},
  };
  for (const Case& c : toFile) EXPECT_EQ(Height2Excel(c.points), c.twips) << c.points;
  EXPECT_FLOAT_EQ(Excel2Height(255), 12.75f);
  EXPECT_FLOAT_EQ(Excel2Height(260), 13.0f);
}

TEST(CellUnits, TextsColoursDatesAndFolders) {
  EXPECT_EQ(Str2Xls(u"a\r\nb"), u"a\rb");
  EXPECT_EQ(Str2Xls(u"\n"), u"\r");
  EXPECT_EQ(Str2Xls(u"a\n\r\nb\r"), u"a\r\rb\r");

  EXPECT_EQ(GetColorIndex(u"  Red "), 10);
  EXPECT_EQ(GetColorIndex(u"GREY"), 23);
  EXPECT_EQ(GetColorIndex(u"fuchsia"), 14);
  EXPECT_EQ(GetColorIndex(u"orange"), 53);
  EXPECT_EQ(GetColorIndex(u"teal"), 32767);

  // Serial 60 is 29 February 1900, a day that did not exist.
  EXPECT_EQ(DateTime2Excel(10.0), 9.0);
  EXPECT_EQ(DateTime2Excel(60.5), 59.5);
  EXPECT_EQ(DateTime2Excel(61.0), 61.0);
  EXPECT_EQ(DateTime2Excel(0.5), 0.5);
  Variant d = ExcelDateToVar(9.0);
  EXPECT_EQ(d.Type(), VarType::Date);
  EXPECT_EQ(d.AsDouble(), 10.0);
  EXPECT_EQ(ExcelDateToVar(60.0).AsDouble(), 60.0);

  const std::string dir = test::ScratchDir("cellheap-direxists");
  std::u16string udir(dir.begin(), dir.end());
  EXPECT_TRUE(DirExists(udir));
  EXPECT_FALSE(DirExists(udir + u"/missing"));
}

// ---- the cell store ----

TEST(CellStore, CreatesOnlyInsideTheSheetAndKeepsABoundingBox) {
  CellTestSheet s;
  EXPECT_EQ(s.cells.GetValue(0, 0), nullptr);
  EXPECT_EQ(s.cells.GetRowCount(), 0);
  EXPECT_EQ(s.cells.GetOrCreateValue(0, 256), nullptr);
  EXPECT_EQ(s.cells.GetOrCreateValue(65536, 0), nullptr);
  EXPECT_EQ(s.cells.GetValue(5, 300), nullptr);
  EXPECT_EQ(s.cells.GetCellCount(), 0);
  EXPECT_EQ(s.rows.GetRowCount(), 0);

  TXLSCellRef* a = s.cells.GetOrCreateValue(5, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->FValueType, xlEmpty);
  EXPECT_EQ(a->FXFIndex, 0);
  EXPECT_FALSE(a->GetMerged());
  EXPECT_EQ(s.cells.GetOrCreateValue(5, 3), a);
  s.cells.GetOrCreateValue(2, 200);
  EXPECT_EQ(s.cells.GetMinRow(), 2);
  EXPECT_EQ(s.cells.GetMaxRow(), 5);
  EXPECT_EQ(s.cells.GetRowCount(), 4);
  EXPECT_EQ(s.cells.GetMinCol(), 3);
  EXPECT_EQ(s.cells.GetMaxCol(), 200);
  EXPECT_EQ(s.cells.GetColCount(), 198);
  EXPECT_EQ(s.cells.GetCellCount(), 2);

  // Every row holding a cell has a row entry with the cell's columns.
  ASSERT_NE(s.rows.GetRowInfo(2), nullptr);
  EXPECT_EQ(s.rows.GetRowInfo(2)->GetMinCol(), 200);
  EXPECT_EQ(s.rows.GetRowInfo(5)->GetMaxCol(), 3);
  s.cells.GetOrCreateValue(5, 1);
  s.cells.GetOrCreateValue(5, 9);
  EXPECT_EQ(s.rows.GetRowInfo(5)->GetMinCol(), 1);
  EXPECT_EQ(s.rows.GetRowInfo(5)->GetMaxCol(), 9);
  EXPECT_EQ(s.rows.GetRowCount(), 2);

  s.cells.DeleteValue(5, 3);
  s.cells.DeleteValue(2, 200);
  s.cells.DeleteValue(2, 200);  // absent: nothing
  EXPECT_EQ(s.cells.GetValue(5, 3), nullptr);
  EXPECT_EQ(s.cells.GetCellCount(), 2);
  EXPECT_EQ(s.cells.GetMinRow(), 2);
  EXPECT_EQ(s.cells.GetMaxCol(), 200);
}

TEST(CellStore, WalksRowByRowAcrossTilesAndSkipsEmptyOnes) {
  CellTestSheet s;
  const std::vector<std::pair<uint32_t, uint32_t>> cells = {
      {65535, 255}, {0, 0}, {31, 7}, {32, 8}, {0, 255}, {1000, 128}, {0, 127}, {1000, 127}, {40000, 3}};
  for (auto [r, c] : cells) s.Set(r, c, Variant(double(r * 1000 + c)));
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  s.cells.ForEachCell([&](uint32_t r, uint32_t c, const TXLSCellRef& cell) {
    EXPECT_EQ(cell.FDoubleValue, double(r * 1000 + c));
    seen.emplace_back(r, c);
  });
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0, 0}, {0, 127}, {0, 255}, {31, 7}, {32, 8}, {1000, 127}, {1000, 128}, {40000, 3}, {65535, 255}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(s.cells.GetGroup(5), nullptr);
  EXPECT_EQ(s.cells.GetGroup(TXLSCellHeap::kGroups), nullptr);
}

TEST(CellStore, HoldsAMillionNumbersAtSixteenBytesACell) {
  // The shape of a sheet of 65536 rows by 16 columns; tiles hold the cells by value.
  CellTestSheet s;
  for (uint32_t r = 0; r < 65536; ++r)
    for (uint32_t c = 0; c < 16; ++c) s.Set(r, c, Variant(r * 16.0 + c + 0.5));
  EXPECT_EQ(s.cells.GetCellCount(), 65536 * 16);
  EXPECT_EQ(s.rows.GetRowCount(), 65536);  // all rows counted, no 16-bit wrap
  EXPECT_EQ(s.rows.GetMaxRow(), 65535);
  double sum = 0;
  int64_t n = 0;
  s.cells.ForEachCell([&](uint32_t, uint32_t, const TXLSCellRef& c) {
    sum += c.FDoubleValue;
    ++n;
  });
  EXPECT_EQ(n, 65536 * 16);
  EXPECT_EQ(sum, 65536.0 * 16 * (65536.0 * 16 - 1) / 2 + 65536 * 16 * 0.5);
  EXPECT_EQ(s.cells.GetValue(65535, 15)->FDoubleValue, 65535 * 16.0 + 15.5);
}

TEST(CellStore, NewCellsTakeTheRowFormatElseTheColumnFormat) {
  CellTestSheet s;
  s.cols.SetXF(2, 30);
  s.rows.SetXF(7, 22);
  const int32_t refs22 = s.xf.GetItem(22)->FRefCount;
  const int32_t refs30 = s.xf.GetItem(30)->FRefCount;

  EXPECT_EQ(s.Cell(7, 2).FXFIndex, 22);  // the row wins
  EXPECT_EQ(s.Cell(8, 2).FXFIndex, 30);
  EXPECT_EQ(s.Cell(8, 3).FXFIndex, 0);
  // A row entry without a format of its own leaves the column's, also when the row has cells.
  s.rows.SetHeight(9, 20);
  s.Cell(9, 0);
  EXPECT_EQ(s.Cell(9, 2).FXFIndex, 30);
  // Each new cell holds a reference to its format; an existing cell is not re-counted.
  s.Cell(8, 2);
  EXPECT_EQ(s.xf.GetItem(22)->FRefCount, refs22 + 1);
  EXPECT_EQ(s.xf.GetItem(30)->FRefCount, refs30 + 2);
}

// The reader's way in (GetOrCreateWithXF and the plain setters) against the
// object model's (create, move the XF reference, SetValue by Variant) on the
// same steps: the cells, their formats, every format's reference count, the
// strings' counts, the row entries and the bounding box come out the same.
TEST(CellStore, ReaderEntryMatchesTheGeneralPath) {
  enum Kind { kNumber, kBool, kError, kEmpty, kText };
  struct Step {
    uint32_t row, col;
    int32_t xf;
    Kind kind;
    double value;
  };
  const std::vector<Step> steps = {
      // rows and columns in order, across tiles
      {0, 0, 22, kNumber, 1.5}, {0, 1, 22, kNumber, 2}, {0, 7, 23, kNumber, 3}, {0, 8, 0, kNumber, 4},
      {1, 0, 22, kBool, 1}, {1, 1, 24, kError, 7}, {1, 2, 25, kEmpty, 0}, {1, 3, 26, kText, 0},
      {2, 5, 22, kText, 0},
      // a row that comes back, a row and a column before the last ones
      {0, 9, 22, kNumber, 5}, {40, 3, 23, kNumber, 6}, {2, 200, 24, kNumber, 7}, {40, 1, 24, kBool, 0},
      // the same cell again: the last one wins, the old format and text are let go
      {0, 0, 30, kNumber, 8}, {1, 3, 31, kNumber, 9}, {1, 1, 0, kText, 0}, {1, 1, 22, kEmpty, 0},
      // inherited row and column formats (set below) are not counted for the new cells
      {5, 4, 27, kNumber, 10}, {6, 2, 0, kNumber, 11}, {5, 2, 28, kBool, 0},
      // the last row and column of the sheet, and a full tile
      {65535, 255, 29, kNumber, 12}, {65535, 0, 29, kEmpty, 0},
      // right to left inside a tile of a row, then a cell again after its last one
      {3, 7, 22, kNumber, 13}, {3, 5, 23, kNumber, 14}, {3, 6, 22, kNumber, 15}, {3, 7, 24, kNumber, 16},
      {3, 4, 25, kText, 0}, {3, 6, 26, kBool, 1},
      // a gap in a row, then a cell in it
      {300, 0, 22, kNumber, 17}, {300, 1, 23, kNumber, 18}, {300, 4, 24, kNumber, 19}, {300, 3, 25, kNumber, 20},
  };
  auto run = [&](CellTestSheet& s, bool reader) {
    s.rows.SetXF(5, 33);
    s.cols.SetXF(2, 34);
    std::vector<Step> all = steps;
    for (uint32_t r = 100; r < 132; ++r)
      for (uint32_t c = 8; c < 16; ++c) all.push_back({r, c, int32_t(21 + (r + c) % 5), kNumber, double(r * c)});
    // A tile that fills with every row right to left, then once more left to right.
    for (int pass = 0; pass < 2; ++pass)
      for (uint32_t r = 200; r < 232; ++r)
        for (uint32_t i = 0; i < 8; ++i)
          all.push_back({r, pass == 0 ? 23 - i : 16 + i, int32_t(21 + (r + i + pass) % 5), kNumber, double(r + i)});
    for (const Step& st : all) {
      const uint16_t row = static_cast<uint16_t>(st.row);
      const uint8_t col = static_cast<uint8_t>(st.col);
      if (reader) {
        TXLSCellRef* c = s.cells.GetOrCreateWithXF(st.row, st.col, st.xf);
        ASSERT_NE(c, nullptr);
        switch (st.kind) {
          case kNumber: s.cells.SetNumber(*c, st.value); break;
          case kBool: s.cells.SetBoolean(*c, st.value != 0); break;
          case kError: s.cells.SetError(*c, static_cast<int32_t>(st.value)); break;
          case kEmpty: s.cells.SetEmpty(*c); break;
          case kText: c->SetValue(s.cells, row, col, Variant(u"text")); break;
        }
      } else {
        s.SetXF(st.row, st.col, st.xf);
        Variant v;
        switch (st.kind) {
          case kNumber: v = Variant(st.value); break;
          case kBool: v = Variant(st.value != 0); break;
          case kError: v = Variant::Error(static_cast<int32_t>(st.value)); break;
          case kEmpty: v = Variant::Null(); break;
          case kText: v = Variant(u"text"); break;
        }
        s.Set(st.row, st.col, v);
      }
    }
  };
  CellTestSheet general, reader;
  run(general, false);
  run(reader, true);

  EXPECT_EQ(reader.cells.GetCellCount(), general.cells.GetCellCount());
  EXPECT_EQ(reader.cells.GetMinRow(), general.cells.GetMinRow());
  EXPECT_EQ(reader.cells.GetMaxRow(), general.cells.GetMaxRow());
  EXPECT_EQ(reader.cells.GetMinCol(), general.cells.GetMinCol());
  EXPECT_EQ(reader.cells.GetMaxCol(), general.cells.GetMaxCol());
  std::vector<std::tuple<uint32_t, uint32_t, int32_t, int, Variant>> a, b;
  auto dump = [](CellTestSheet& s, auto& out) {
    s.cells.ForEachCell([&](uint32_t r, uint32_t c, TXLSCellRef& cell) {
      out.emplace_back(r, c, cell.FXFIndex, int(cell.FValueType),
                       cell.GetValue(s.cells, static_cast<uint16_t>(r), static_cast<uint8_t>(c)));
    });
  };
  dump(general, a);
  dump(reader, b);
  EXPECT_EQ(a, b);
  for (int32_t i = 0; i < CellTestSheet::kXFCount; ++i)
    EXPECT_EQ(reader.xf.GetItem(i)->FRefCount, general.xf.GetItem(i)->FRefCount) << "XF " << i;
  EXPECT_EQ(reader.xf.FReferredCount, general.xf.FReferredCount);
  // Of four texts two were overwritten.
  EXPECT_EQ(reader.sst.GetRefCount(reader.sst.GetHashValue(u"text")), 2);
  EXPECT_EQ(general.sst.GetRefCount(general.sst.GetHashValue(u"text")), 2);
  for (uint32_t r : {0u, 1u, 2u, 3u, 5u, 6u, 40u, 200u, 231u, 300u, 65535u}) {
    ASSERT_NE(reader.rows.GetRowInfo(r), nullptr) << r;
    EXPECT_EQ(reader.rows.GetRowInfo(r)->FMinCol, general.rows.GetRowInfo(r)->FMinCol) << r;
    EXPECT_EQ(reader.rows.GetRowInfo(r)->FMaxCol, general.rows.GetRowInfo(r)->FMaxCol) << r;
  }
  EXPECT_EQ(reader.rows.GetRowCount(), general.rows.GetRowCount());
  // Outside the sheet nothing is made.
  EXPECT_EQ(reader.cells.GetOrCreateWithXF(0, 256, 22), nullptr);
  EXPECT_EQ(reader.cells.GetOrCreateWithXF(65536, 0, 22), nullptr);
}

// A run of numbers in one row (SetNumberRun) against the reader's cell by
// cell way (GetOrCreateWithXF and SetNumber for each) on the same store
// contents: cells, formats, reference counts, texts, row entries and bounds.
TEST(CellStore, NumberRunMatchesCellByCell) {
  struct Pre {
    uint32_t row, col;
    int kind;  // 0 number, 1 text, 2 merged 2 x 2 from here
  };
  struct Run {
    uint32_t row, col, count;
  };
  struct Case {
    const char* name;
    std::vector<Pre> pre;
    std::vector<Run> runs;
    uint64_t meterLimit = 0;  // 0: no meter
  };
  // Full rows of 16 fill two tiles through every sparse size into full arrays.
  std::vector<Run> fill;
  for (uint32_t r = 64; r < 128; ++r) fill.push_back({r, 0, 16});
  std::vector<Run> fillTwice = fill;
  for (uint32_t r = 64; r < 128; ++r) fillTwice.push_back({r, 4, 9});
  const std::vector<Case> cases = {
      {"one run over tile edges", {}, {{0, 5, 20}}},
      {"runs of one row after each other", {}, {{3, 0, 3}, {3, 3, 6}, {3, 9, 1}, {3, 30, 4}}},
      {"filling tiles", {}, fill},
      {"filling tiles, then again over them", {}, fillTwice},
      {"a run before cells of its row", {{7, 10, 0}, {7, 20, 1}}, {{7, 0, 24}}},
      {"a run over existing cells and texts", {{9, 2, 0}, {9, 3, 1}, {9, 12, 1}}, {{9, 0, 16}, {9, 0, 16}}},
      {"a run in a row other than the last one", {{5, 1, 0}, {6, 1, 0}}, {{5, 2, 6}, {6, 0, 9}}},
      {"a run over a merged area", {{20, 3, 2}}, {{20, 0, 8}, {21, 0, 8}}},
      {"rows out of order", {}, {{40, 0, 9}, {10, 0, 9}, {40, 9, 9}, {10, 4, 9}}},
      {"the sheet's last row and columns", {}, {{65535, 250, 6}, {65535, 0, 3}}},
      {"a count past the last column", {}, {{2, 250, 40}, {3, 255, 9}}},
      {"outside the sheet", {}, {{65536, 0, 4}, {0, 256, 4}, {1, 0, 0}}},
      {"a full tile with holes", {{100, 1, 0}, {100, 3, 0}}, fill},
      {"past the memory meter's limit", {}, fill, 4096},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto run = [&](CellTestSheet& s, bool batch) {
      TXLSMemoryMeter meter(tc.meterLimit);
      if (tc.meterLimit) s.cells.SetMemoryMeter(&meter);
      for (const Pre& p : tc.pre) {
        if (p.kind == 2) {
          for (uint32_t r = p.row; r < p.row + 2; ++r)
            for (uint32_t c = p.col; c < p.col + 2; ++c) s.Set(r, c, Variant(1.0));
          s.cells.MergeArea(p.row, p.col, p.row + 1, p.col + 1, false);
        } else {
          s.SetXF(p.row, p.col, 25);
          s.Set(p.row, p.col, p.kind == 1 ? Variant(u"text") : Variant(7.0));
        }
      }
      uint32_t seq = 0;
      for (const Run& rn : tc.runs) {
        std::vector<int32_t> xf;
        std::vector<double> values;
        // Formats in runs of one to three equal ones, and the default format 0.
        for (uint32_t i = 0; i < rn.count; ++i, ++seq) {
          xf.push_back(seq % 7 == 0 ? 0 : int32_t(21 + (seq / 3) % 6));
          values.push_back(double(rn.row) * 1000 + rn.col + i + 0.25);
        }
        if (batch) {
          s.cells.SetNumberRun(rn.row, rn.col, rn.count, xf.data(), values.data());
          continue;
        }
        for (uint32_t i = 0; i < rn.count; ++i)
          if (TXLSCellRef* c = s.cells.GetOrCreateWithXF(rn.row, rn.col + i, xf[i])) s.cells.SetNumber(*c, values[i]);
      }
      s.cells.SetMemoryMeter(nullptr);
      return meter.GetUsed();
    };
    CellTestSheet one, batch;
    EXPECT_EQ(run(batch, true), run(one, false));
    EXPECT_EQ(batch.cells.GetCellCount(), one.cells.GetCellCount());
    EXPECT_EQ(batch.cells.GetMinRow(), one.cells.GetMinRow());
    EXPECT_EQ(batch.cells.GetMaxRow(), one.cells.GetMaxRow());
    EXPECT_EQ(batch.cells.GetRowCount(), one.cells.GetRowCount());
    EXPECT_EQ(batch.cells.GetMinCol(), one.cells.GetMinCol());
    EXPECT_EQ(batch.cells.GetMaxCol(), one.cells.GetMaxCol());
    EXPECT_EQ(batch.cells.GetColCount(), one.cells.GetColCount());
    EXPECT_EQ(batch.cells.GetMemoryUsed(), one.cells.GetMemoryUsed());
    std::vector<std::tuple<uint32_t, uint32_t, int32_t, int, int, Variant>> a, b;
    auto dump = [](CellTestSheet& s, auto& out) {
      s.cells.ForEachCell([&](uint32_t r, uint32_t c, TXLSCellRef& cell) {
        out.emplace_back(r, c, cell.FXFIndex, int(cell.FValueType), int(cell.FMergeFlags),
                         cell.GetValue(s.cells, static_cast<uint16_t>(r), static_cast<uint8_t>(c)));
      });
    };
    dump(one, a);
    dump(batch, b);
    EXPECT_EQ(b, a);
    for (int32_t i = 0; i < CellTestSheet::kXFCount; ++i)
      EXPECT_EQ(batch.xf.GetItem(i)->FRefCount, one.xf.GetItem(i)->FRefCount) << "XF " << i;
    EXPECT_EQ(batch.xf.FReferredCount, one.xf.FReferredCount);
    EXPECT_EQ(batch.sst.GetRefCount(batch.sst.GetHashValue(u"text")),
              one.sst.GetRefCount(one.sst.GetHashValue(u"text")));
    EXPECT_EQ(batch.rows.GetRowCount(), one.rows.GetRowCount());
    for (const Run& rn : tc.runs) {
      const TXLSRowInfo* x = batch.rows.GetRowInfo(rn.row);
      const TXLSRowInfo* y = one.rows.GetRowInfo(rn.row);
      ASSERT_EQ(x == nullptr, y == nullptr) << rn.row;
      if (!x) continue;
      EXPECT_EQ(x->FMinCol, y->FMinCol) << rn.row;
      EXPECT_EQ(x->FMaxCol, y->FMaxCol) << rn.row;
    }
  }
}

// Moving references in one step gives the counts, and the count of
// referenced entries, that moving them one at a time gives.
TEST(KeyList, MoveReferencesMatchesOneAtATime) {
  struct Case {
    int32_t from, to;
    uint32_t count;
    int32_t fromRefs, toRefs;
  };
  const Case cases[] = {
      {25, 26, 3, 3, 0},  // the source drops to 0, the target becomes referenced
      {25, 26, 5, 2, 1},  // the source goes below 0
      {25, 25, 4, 1, 0},  // the same entry
      {5, 26, 2, 0, 0},   // a default entry is not counted
      {25, 99, 2, 2, 0},  // no such target
      {-1, 26, 3, 0, -2}, // no such source; the target passes through 0
      {25, 26, 0, 1, 0},  // nothing to move
  };
  for (const Case& c : cases) {
    CellTestSheet one, step;
    for (CellTestSheet* s : {&one, &step}) {
      for (int32_t i = 0; i < c.fromRefs; ++i) s->xf.IncReferredCount(25);
      for (int32_t i = 0; i < c.toRefs; ++i) s->xf.IncReferredCount(26);
      for (int32_t i = 0; i > c.toRefs; --i) s->xf.ReplaceIndex(26, -1);
    }
    for (uint32_t i = 0; i < c.count; ++i) one.xf.ReplaceIndex(c.from, c.to);
    step.xf.MoveReferences(c.from, c.to, c.count);
    for (int32_t i = 0; i < CellTestSheet::kXFCount; ++i)
      EXPECT_EQ(step.xf.GetItem(i)->FRefCount, one.xf.GetItem(i)->FRefCount) << c.from << "->" << c.to << " XF " << i;
    EXPECT_EQ(step.xf.FReferredCount, one.xf.FReferredCount) << c.from << "->" << c.to;
  }
}

// Creating a run of cells of a row at once (GetOrCreateRun) against one cell
// at a time (GetOrCreateValue) on the same sheet: new cells beside existing,
// formatted and merged ones, runs crossing tile edges, a sparse tile growing
// and turning full, a run ahead of a tile's later rows, the sheet's last
// column. Cells, formats and their reference counts, row entries, bounding
// box and memory come out the same.
TEST(CellStore, RunCreationMatchesCellByCell) {
  struct Run {
    uint32_t row, col, count;
  };
  const std::vector<Run> runs = {
      {0, 0, 16},    {1, 3, 2},    {1, 0, 10},   // a run over the cells of an earlier one
      {2, 5, 20},    {40, 6, 3},   {40, 0, 12},  // across tile edges, before existing cells
      {10, 30, 1},   {33, 0, 8},   {70, 250, 9},  // past the last column: cut at the sheet's edge
      {65535, 248, 8}, {64, 1, 6}, {64, 0, 8},  // the last row; a run filling a row's gaps
      {5, 2, 3},     {6, 0, 4},    {7, 0, 40},   // merged and formatted cells in the way
      {96, 0, 1},    {96, 1, 1},  // one cell at a time
  };
  auto setup = [](CellTestSheet& s) {
    s.rows.SetXF(6, 33);
    s.cols.SetXF(2, 34);
    s.cols.SetXF(17, 35);
    // Existing cells: a few scattered, a merged area, a cell with its own format and text.
    for (auto [r, c] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 4}, {2, 9}, {2, 22}, {40, 8}, {41, 1}, {64, 3}, {64, 5}})
      s.Set(r, c, Variant(double(r + c)));
    s.Set(5, 2, Variant(u"anchor"));
    s.cells.MergeArea(5, 2, 6, 3, false);
    s.SetXF(7, 4, 28);
    s.Set(7, 4, Variant(u"text"));
    // A sparse tile of rows 128..159 at its 64 cells: a run of three makes it full.
    for (uint32_t r = 128; r < 136; ++r)
      for (uint32_t c = 0; c < 8; ++c) s.Set(r, c, Variant(double(r)));
    // Rows 160.. : cells in a later row of the tile, then runs before it.
    s.Set(190, 1, Variant(1.0));
  };
  std::vector<Run> all = runs;
  all.push_back({136, 0, 3});
  for (uint32_t r = 170; r < 176; ++r) all.push_back({r, 0, 8});
  for (uint32_t r = 300; r < 340; ++r) all.push_back({r, 3, 11});  // sparse tiles growing 1, 4, 16, 64, full
  CellTestSheet general, runner;
  setup(general);
  setup(runner);
  auto value = [](uint32_t r, uint32_t c) { return (r * 256 + c) % 3 == 0 ? -1.0 : r * 256.0 + c + 0.25; };
  for (const Run& run : all) {
    for (uint32_t k = 0; k < run.count; ++k) {
      const uint32_t c = run.col + k;
      if (TXLSCellRef* cell = general.cells.GetOrCreateValue(run.row, c)) {
        const double v = value(run.row, c);
        if (v < 0)
          general.cells.SetBoolean(*cell, true);
        else
          general.cells.SetNumber(*cell, v);
      }
    }
    for (uint32_t j = 0; j < run.count;) {
      uint32_t n = run.count - j;
      TXLSCellRef* cells = runner.cells.GetOrCreateRun(run.row, run.col + j, n);
      if (!cells) {
        EXPECT_EQ(n, 0u);
        EXPECT_GT(run.col + j, 255u);
        break;
      }
      ASSERT_GE(n, 1u);
      ASSERT_LE(n, run.count - j);
      // The run stays inside one tile.
      EXPECT_EQ((run.col + j) / TXLSCellHeap::kTileCols, (run.col + j + n - 1) / TXLSCellHeap::kTileCols);
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t c = run.col + j + k;
        ASSERT_EQ(&cells[k], runner.cells.GetValue(run.row, c)) << run.row << "," << c;
        const double v = value(run.row, c);
        if (v < 0)
          runner.cells.SetBoolean(cells[k], true);
        else
          runner.cells.SetNumber(cells[k], v);
      }
      j += n;
    }
  }

  EXPECT_EQ(runner.cells.GetCellCount(), general.cells.GetCellCount());
  EXPECT_EQ(runner.cells.GetMinRow(), general.cells.GetMinRow());
  EXPECT_EQ(runner.cells.GetMaxRow(), general.cells.GetMaxRow());
  EXPECT_EQ(runner.cells.GetMinCol(), general.cells.GetMinCol());
  EXPECT_EQ(runner.cells.GetMaxCol(), general.cells.GetMaxCol());
  EXPECT_EQ(runner.cells.GetMemoryUsed(), general.cells.GetMemoryUsed());
  std::vector<std::tuple<uint32_t, uint32_t, int32_t, int, int, Variant>> a, b;
  auto dump = [](CellTestSheet& s, auto& out) {
    s.cells.ForEachCell([&](uint32_t r, uint32_t c, TXLSCellRef& cell) {
      out.emplace_back(r, c, cell.FXFIndex, int(cell.FValueType), int(cell.FMergeFlags),
                       cell.GetValue(s.cells, static_cast<uint16_t>(r), static_cast<uint8_t>(c)));
    });
  };
  dump(general, a);
  dump(runner, b);
  EXPECT_EQ(a, b);
  for (int32_t i = 0; i < CellTestSheet::kXFCount; ++i)
    EXPECT_EQ(runner.xf.GetItem(i)->FRefCount, general.xf.GetItem(i)->FRefCount) << "XF " << i;
  EXPECT_EQ(runner.rows.GetRowCount(), general.rows.GetRowCount());
  for (int32_t r = 0; r < 65536; ++r) {
    const TXLSRowInfo* x = general.rows.GetRowInfo(r);
    const TXLSRowInfo* y = runner.rows.GetRowInfo(r);
    ASSERT_EQ(x == nullptr, y == nullptr) << r;
    if (!x) continue;
    EXPECT_EQ(y->FMinCol, x->FMinCol) << r;
    EXPECT_EQ(y->FMaxCol, x->FMaxCol) << r;
  }
  // The covered cell kept no value; the formatted cell kept its format.
  EXPECT_EQ(runner.cells.GetValue(6, 3)->FValueType, xlEmpty);
  EXPECT_EQ(runner.cells.GetValue(7, 4)->FXFIndex, 28);

  // Nothing outside the sheet or for no cells.
  uint32_t n = 4;
  EXPECT_EQ(runner.cells.GetOrCreateRun(65536, 0, n), nullptr);
  EXPECT_EQ(n, 0u);
  n = 0;
  EXPECT_EQ(runner.cells.GetOrCreateRun(0, 0, n), nullptr);
  n = 3;
  EXPECT_EQ(runner.cells.GetOrCreateRun(0, 256, n), nullptr);
  EXPECT_EQ(n, 0u);
}

// Past the memory meter's limit a run creates nothing, as a single cell would not be.
TEST(CellStore, RunCreationStopsAtTheMemoryLimit) {
  CellTestSheet s;
  TXLSMemoryMeter meter(1);
  s.cells.SetMemoryMeter(&meter);
  uint32_t n = 8;
  TXLSCellRef* first = s.cells.GetOrCreateRun(0, 0, n);  // the first allocation goes past the limit
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(n, 1u);
  EXPECT_TRUE(meter.Exceeded());
  n = 8;
  EXPECT_EQ(s.cells.GetOrCreateRun(0, 1, n), nullptr);
  EXPECT_EQ(n, 0u);
  n = 8;
  EXPECT_EQ(s.cells.GetOrCreateRun(0, 0, n), first);  // an existing cell is still found
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(s.cells.GetCellCount(), 1);
  s.cells.SetMemoryMeter(nullptr);
}

// A covered cell of a merged area takes a format but keeps its value, on both paths.
TEST(CellStore, ReaderSettersLeaveCoveredCellsAlone) {
  CellTestSheet s;
  s.cells.MergeArea(0, 0, 1, 1, false);
  TXLSCellRef* c = s.cells.GetOrCreateWithXF(1, 1, 25);
  ASSERT_NE(c, nullptr);
  s.cells.SetNumber(*c, 4);
  s.cells.SetBoolean(*c, true);
  s.cells.SetError(*c, 7);
  EXPECT_EQ(c->FValueType, xlEmpty);
  EXPECT_EQ(c->FXFIndex, 25);
  EXPECT_TRUE(c->IsCovered());
}

// A host that compiles "=1+1"-style texts (anything without "?") and records wrap-text calls.
class FakeFormula : public TXLSCompiledFormula {
 public:
  explicit FakeFormula(std::u16string t, int* alive) : text(std::move(t)), alive(alive) { ++*alive; }
  ~FakeFormula() override { --*alive; }
  std::u16string text;
  int* alive;
};

class FakeHost : public TXLSCellHost {
 public:
  std::unique_ptr<TXLSCompiledFormula> CompileFormula(std::u16string_view text, uint16_t = 0, uint8_t = 0) override {
    if (text.find(u'?') != std::u16string_view::npos) return nullptr;
    return std::make_unique<FakeFormula>(std::u16string(text), &alive);
  }
  void SetCellWrapText(uint16_t row, uint8_t col) override { wraps.emplace_back(row, col); }
  int GetFormulaValue(const TXLSCompiledFormula&, uint16_t row, uint8_t, Variant& v) override {
    v = Variant(double(row) + 0.25);
    return 1;
  }
  std::u16string GetUnCompiledFormula(const TXLSCompiledFormula& f, uint16_t, uint8_t) override {
    return u"=" + static_cast<const FakeFormula&>(f).text;
  }
  int alive = 0;
  std::vector<std::pair<uint16_t, uint8_t>> wraps;
};

TEST(CellValues, SetValueByVariantType) {
  CellTestSheet s;
  FakeHost host;
  s.cells.SetHost(&host);
  auto value = [&](uint32_t r, uint32_t c) { return s.Cell(r, c).GetValue(s.cells, uint16_t(r), uint8_t(c)); };

  s.Set(0, 0, Variant(42));
  EXPECT_EQ(s.Cell(0, 0).FValueType, xlDoubleNumber);
  EXPECT_EQ(value(0, 0), Variant(42.0));
  s.Set(0, 1, Variant(true));
  EXPECT_EQ(s.Cell(0, 1).FValueType, xlBoolean);
  EXPECT_EQ(s.Cell(0, 1).FDoubleValue, 1.0);
  EXPECT_EQ(value(0, 1), Variant(true));
  // 10 January 1900 is stored one day lower; reading gives the stored serial back as a date.
  s.Set(0, 2, Variant::Date(10.0));
  EXPECT_EQ(s.Cell(0, 2).FValueType, xlDateTime);
  EXPECT_EQ(s.Cell(0, 2).FDoubleValue, 9.0);
  EXPECT_EQ(value(0, 2), Variant::Date(9.0));

  s.Set(1, 0, Variant(u"'=1+1"));  // the apostrophe makes it text
  EXPECT_EQ(s.Cell(1, 0).FValueType, xlString);
  EXPECT_EQ(value(1, 0), Variant(u"=1+1"));
  s.Set(1, 1, Variant(u"=1+?"));  // does not compile: the whole text
  EXPECT_EQ(value(1, 1), Variant(u"=1+?"));
  s.Set(1, 2, Variant(u"=A1*2"));
  EXPECT_EQ(s.Cell(1, 2).FValueType, xlFormula);
  EXPECT_TRUE(s.Cell(1, 2).GetHasFormula());
  EXPECT_EQ(value(1, 2), Variant(1.25));
  EXPECT_EQ(s.Cell(1, 2).GetFormula(s.cells, 1, 2), Variant(u"=A1*2"));
  EXPECT_EQ(s.Cell(0, 0).GetFormula(s.cells, 0, 0), Variant(42.0));
  EXPECT_EQ(host.alive, 1);

  s.Set(2, 0, Variant(u"two\nlines"));
  EXPECT_EQ(host.wraps, (std::vector<std::pair<uint16_t, uint8_t>>{{2, 0}}));
  s.Set(2, 1, Variant(u""));
  EXPECT_EQ(s.Cell(2, 1).FValueType, xlEmpty);
  EXPECT_EQ(value(2, 1), Variant::Null());

  // Error Variants of a code no error value has: a number stays, a text or
  // formula is released and the cell is empty.
  s.Set(0, 0, Variant::Error(8));
  EXPECT_EQ(value(0, 0), Variant(42.0));
  const int32_t idx = s.Cell(1, 0).FStringIndex;
  EXPECT_EQ(s.sst.GetRefCount(idx), 1);
  s.Set(1, 0, Variant::Error(8));
  EXPECT_EQ(s.Cell(1, 0).FValueType, xlEmpty);
  EXPECT_EQ(s.sst.GetRefCount(idx), 0);
  s.Set(1, 2, Variant(5.0));
  EXPECT_EQ(host.alive, 0);
  s.Set(1, 2, Variant(u"=B1"));
  s.Set(1, 2, Variant::Error(8));
  EXPECT_EQ(s.Cell(1, 2).FValueType, xlEmpty);
  EXPECT_EQ(host.alive, 0);

  // A formula set directly replaces a text and gives back its string.
  s.Set(3, 0, Variant(u"gone"));
  const int32_t gone = s.Cell(3, 0).FStringIndex;
  s.cells.SetCompiledFormula(3, 0, host.CompileFormula(u"C3"));
  EXPECT_EQ(s.Cell(3, 0).FValueType, xlFormula);
  EXPECT_EQ(s.sst.GetRefCount(gone), 0);
  EXPECT_EQ(host.alive, 1);
  s.cells.DeleteValue(3, 0);
  EXPECT_EQ(host.alive, 0);
}

// The store owns the formulas: freed slots are taken again, every cell keeps
// finding its own formula, and destroying the store frees the rest.
TEST(CellStore, FormulaTableReusesSlotsAndFreesWithTheStore) {
  FakeHost host;
  {
    CellTestSheet s;
    s.cells.SetHost(&host);
    auto formula = [&](uint32_t r) { return s.Cell(r, 0).GetFormula(s.cells, uint16_t(r), 0); };
    for (uint32_t r = 0; r < 4; ++r) s.Set(r, 0, Variant(u"=F" + std::u16string(1, char16_t(u'0' + r))));
    EXPECT_EQ(host.alive, 4);
    s.Set(1, 0, Variant(2.5));
    s.cells.DeleteValue(2, 0);
    EXPECT_EQ(host.alive, 2);
    EXPECT_EQ(s.cells.GetCompiledFormula(s.Cell(1, 0)), nullptr);
    s.Set(5, 0, Variant(u"=G5"));
    s.cells.SetCompiledFormula(6, 0, host.CompileFormula(u"G6"));
    s.Set(7, 0, Variant(u"=G7"));
    EXPECT_EQ(host.alive, 5);
    EXPECT_EQ(formula(0), Variant(u"=F0"));
    EXPECT_EQ(formula(3), Variant(u"=F3"));
    EXPECT_EQ(formula(5), Variant(u"=G5"));
    EXPECT_EQ(formula(6), Variant(u"=G6"));
    EXPECT_EQ(formula(7), Variant(u"=G7"));
    EXPECT_EQ(formula(1), Variant(2.5));
    // Replacing a formula by a formula frees the old one.
    s.Set(0, 0, Variant(u"=H0"));
    EXPECT_EQ(host.alive, 5);
    EXPECT_EQ(formula(0), Variant(u"=H0"));
    s.cells.SetCompiledFormula(0, 0, nullptr);  // none: the cell keeps its formula
    EXPECT_EQ(formula(0), Variant(u"=H0"));
  }
  EXPECT_EQ(host.alive, 0);
}

TEST(CellValues, TextsAreCutToTheFormatLimit) {
  CellTestSheet s;
  s.Set(0, 0, Variant(std::u16string(40000, u'x')));
  EXPECT_EQ(s.sst.GetValue(s.Cell(0, 0).FStringIndex).size(), 32767u);
  // A surrogate pair is not cut in half.
  std::u16string pair(32766, u'y');
  pair += u"\xD83D\xDE00tail";
  s.Set(0, 1, Variant(pair));
  const std::u16string_view kept = s.sst.GetValue(s.Cell(0, 1).FStringIndex);
  EXPECT_EQ(kept.size(), 32766u);
  EXPECT_EQ(kept.back(), u'y');
  s.Set(0, 2, Variant(std::u16string(32767, u'z')));
  EXPECT_EQ(s.sst.GetValue(s.Cell(0, 2).FStringIndex).size(), 32767u);
}

TEST(CellValues, FormulaTextsStayTextsWithoutAHost) {
  CellTestSheet s;
  s.Set(0, 0, Variant(u"=SUM(A2:A3)"));
  EXPECT_EQ(s.Cell(0, 0).FValueType, xlString);
  EXPECT_EQ(s.Cell(0, 0).GetValue(s.cells, 0, 0), Variant(u"=SUM(A2:A3)"));
}

TEST(CellStore, DestroyingReleasesStringsUnlessTold) {
  TXLSKeyList xf;
  TXLSStringTable sst;
  TXLSRowInfoList rows(xf);
  TXLSColumnInfoList cols(xf);
  {
    TXLSCellHeap cells(rows, cols, &sst);
    cells.GetOrCreateValue(0, 0)->SetValue(cells, 0, 0, Variant(u"a"));
    cells.GetOrCreateValue(9, 9)->SetValue(cells, 9, 9, Variant(u"a"));
    cells.GetOrCreateValue(9, 10)->SetValue(cells, 9, 10, Variant(u"b"));
    EXPECT_EQ(sst.GetTotalCount(), 3);
  }
  EXPECT_EQ(sst.GetTotalCount(), 0);
  EXPECT_EQ(sst.GetUniqueCount(), 0);
  {
    TXLSCellHeap cells(rows, cols, &sst);
    cells.GetOrCreateValue(0, 0)->SetValue(cells, 0, 0, Variant(u"kept"));
    cells.SetFreeSST(false);
  }
  EXPECT_EQ(sst.GetTotalCount(), 1);
}

TEST(MergedAreas, MergeMarksCellsClearsCoveredValuesAndUnmerges) {
  CellTestSheet s;
  s.Set(0, 0, Variant(5.0));
  s.Set(0, 1, Variant(u"lost"));
  s.Set(1, 1, Variant(7.0));
  s.SetXF(1, 0, 25);
  const int32_t lost = s.Cell(0, 1).FStringIndex;
  s.cells.MergeArea(1, 1, 0, 0, false);  // corners in any order

  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 2; ++c) {
      TXLSMergeData d;
      ASSERT_TRUE(s.cells.GetMergeData(r, c, d));
      EXPECT_EQ(d.AnchorRow, 0);
      EXPECT_EQ(d.AnchorCol, 0);
      EXPECT_EQ(d.RowCount, 2u);
      EXPECT_EQ(d.ColCount, 2);
      EXPECT_TRUE(s.Cell(r, c).GetMerged());
    }
  EXPECT_TRUE(s.Cell(0, 0).IsMergeAnchor());
  EXPECT_TRUE(s.Cell(1, 1).IsCovered());
  EXPECT_EQ(s.Cell(0, 0).GetValue(s.cells, 0, 0), Variant(5.0));
  EXPECT_EQ(s.Cell(1, 1).GetValue(s.cells, 1, 1), Variant::Null());
  EXPECT_EQ(s.sst.GetRefCount(lost), 0);
  EXPECT_EQ(s.Cell(1, 0).FXFIndex, 25);  // formats stay

  // Covered cells ignore values and have no formula.
  s.Set(1, 1, Variant(9.0));
  EXPECT_EQ(s.Cell(1, 1).FValueType, xlEmpty);
  EXPECT_FALSE(s.Cell(1, 1).GetHasFormula());
  EXPECT_EQ(s.Cell(1, 1).GetFormula(s.cells, 1, 1), Variant::Null());

  s.cells.UnMergeCell(1, 1);  // not an anchor: nothing
  EXPECT_TRUE(s.Cell(1, 1).GetMerged());
  s.cells.UnMergeCell(0, 0);
  TXLSMergeData d;
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 2; ++c) {
      EXPECT_FALSE(s.cells.GetMergeData(r, c, d));
      EXPECT_FALSE(s.Cell(r, c).GetMerged());
    }
  EXPECT_EQ(s.Cell(0, 0).GetValue(s.cells, 0, 0), Variant(5.0));
}

TEST(MergedAreas, AcrossMakesOneAreaPerRow) {
  CellTestSheet s;
  s.cells.MergeArea(0, 0, 1, 2, true);
  TXLSMergeData d;
  ASSERT_TRUE(s.cells.GetMergeData(1, 2, d));
  EXPECT_EQ(d.AnchorRow, 1);
  EXPECT_EQ(d.AnchorCol, 0);
  EXPECT_EQ(d.RowCount, 1u);
  EXPECT_EQ(d.ColCount, 3);
  EXPECT_TRUE(s.Cell(1, 0).IsMergeAnchor());
  EXPECT_TRUE(s.Cell(0, 0).IsMergeAnchor());
  // Deleting a merged cell drops its merge data with it.
  s.cells.DeleteValue(1, 2);
  EXPECT_FALSE(s.cells.GetMergeData(1, 2, d));
  EXPECT_FALSE(s.Cell(1, 2).GetMerged());
}

// ---- row and column information ----

TEST(RowInfo, EntriesDefaultsAndSetters) {
  CellTestSheet s;
  EXPECT_FLOAT_EQ(s.rows.GetHeight(3), 12.75f);
  EXPECT_FALSE(s.rows.IsHeightSet(3));
  EXPECT_EQ(s.rows.GetXF(3), 0);
  EXPECT_EQ(s.rows.GetOutlineLevel(3), 1);
  EXPECT_EQ(s.rows.GetOutlineLevel(-1), 1);
  EXPECT_EQ(s.rows.GetHeight(70000), 0.0f);
  EXPECT_EQ(s.rows.GetOrCreateRowInfo(65536), nullptr);

  TXLSRowInfo* r = s.rows.GetOrCreateRowInfo(3);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->FHeight, 255);
  EXPECT_EQ(r->FXFIndex, 0);
  EXPECT_FALSE(r->FHeightSet);
  EXPECT_EQ(r->GetMinCol(), -1);
  EXPECT_TRUE(s.rows.AssignedBlock(0));
  EXPECT_FALSE(s.rows.AssignedBlock(1));

  s.rows.SetHidden(4, true);
  EXPECT_EQ(s.rows.GetHeight(4), 0.0f);
  s.rows.SetHeight(4, 20);  // also unhides
  EXPECT_FALSE(s.rows.GetHidden(4));
  EXPECT_FLOAT_EQ(s.rows.GetHeight(4), 20.0f);
  EXPECT_TRUE(s.rows.IsHeightSet(4));
  s.rows.SetHeight(5, 1000);  // cut to the largest height
  EXPECT_FLOAT_EQ(s.rows.GetHeight(5), 409.5f);
  s.rows.SetHeight(6, -2);  // ignored: no entry made
  EXPECT_EQ(s.rows.GetRowInfo(6), nullptr);

  // Level 1 only on an existing entry; 2 to 8 create one; others do nothing.
  s.rows.SetOutLineLevel(10, 1);
  EXPECT_EQ(s.rows.GetRowInfo(10), nullptr);
  s.rows.SetOutLineLevel(10, 9);
  EXPECT_EQ(s.rows.GetRowInfo(10), nullptr);
  s.rows.SetOutLineLevel(10, 3);
  EXPECT_EQ(s.rows.GetOutlineLevel(10), 3);
  s.rows.SetOutLineLevel(10, 1);
  EXPECT_EQ(s.rows.GetOutlineLevel(10), 1);

  s.rows.SetStdHeight(15);
  EXPECT_FLOAT_EQ(s.rows.GetStdHeight(), 15.0f);
  EXPECT_EQ(s.rows.GetFirstVisible(), 0);
  s.rows.SetHidden(0, true);
  EXPECT_EQ(s.rows.GetFirstVisible(), 1);
  EXPECT_EQ(s.rows.GetMinRow(), 0);
  EXPECT_EQ(s.rows.GetMaxRow(), 10);
  EXPECT_EQ(s.rows.GetRowCount(), 5);
}

TEST(RowInfo, FormatsMoveReferences) {
  CellTestSheet s;
  const int32_t r22 = s.xf.GetItem(22)->FRefCount, r23 = s.xf.GetItem(23)->FRefCount;
  s.rows.SetXF(1, 22);
  EXPECT_EQ(s.xf.GetItem(22)->FRefCount, r22 + 1);
  s.rows.SetXF(1, 23);
  EXPECT_EQ(s.xf.GetItem(22)->FRefCount, r22);
  EXPECT_EQ(s.xf.GetItem(23)->FRefCount, r23 + 1);
  EXPECT_TRUE(s.rows.GetRowInfo(1)->FXFIndexSet);

  // The reader's rows: 4095 is no format; no reference moves.
  s.rows.SetRowInfo(2, 400, true, 4095, true, false, 2, true);
  EXPECT_EQ(s.rows.GetXF(2), 0);
  EXPECT_FALSE(s.rows.GetRowInfo(2)->FXFIndexSet);
  EXPECT_EQ(s.rows.GetOutlineLevel(2), 2);
  s.rows.SetRowInfo(3, 300, false, 24, true, true, 1, false);
  EXPECT_EQ(s.rows.GetXF(3), 24);
  EXPECT_EQ(s.xf.GetItem(24)->FRefCount, 1);
  s.rows.SetRowInfo(-1, 300, false, 24, true, true, 1, false);  // ignored

  // Copying a row's format; a missing source is the default row.
  s.rows.CopyRowFormat(7, s.rows.GetRowInfo(1));
  EXPECT_EQ(s.rows.GetXF(7), 23);
  EXPECT_EQ(s.xf.GetItem(23)->FRefCount, r23 + 2);
  s.rows.CopyRowFormat(7, nullptr);
  EXPECT_EQ(s.rows.GetXF(7), 0);
  EXPECT_EQ(s.xf.GetItem(23)->FRefCount, r23 + 1);
  s.rows.CopyRowFormat(8, nullptr);  // no entry and no source: nothing
  EXPECT_EQ(s.rows.GetRowInfo(8), nullptr);
}

TEST(RowInfo, RowRecords) {
  CellTestSheet s;
  s.xf.CreateReferredList();
  s.rows.GetOrCreateRowInfo(0);
  s.Cell(1, 4);
  s.Cell(1, 9);
  s.rows.SetHeight(2, 13);
  s.rows.SetXF(3, 25);
  s.rows.SetHidden(4, true);
  s.rows.SetOutLineLevel(6, 2);
  s.rows.SetOutLineLevel(7, 2);
  s.xf.CreateReferredList();

  struct Case {
    int32_t row;
    uint16_t firstCol, lastColPlus1, height, options, xf;
  };
  const Case cases[] = {
      {0, 0, 0, 0x80FF, 0x0100, 15},
      {1, 4, 10, 0x80FF, 0x0100, 15},
      {2, 0, 0, 260, 0x0140, 15},        // height set by the host: unsynced
      {3, 0, 0, 0x80FF, 0x0180, 25},     // own format: bit 7 and its save number - 1
      {4, 0, 0, 0x80FF, 0x0120, 15},     // hidden
      {6, 0, 0, 0x80FF, 0x0111, 15},     // level 2 after a level 1 row
      {7, 0, 0, 0x80FF, 0x0111, 15},     // level 2 before a level 1 row
  };
  for (const Case& c : cases) {
    uint8_t rec[20];
    ASSERT_EQ(s.rows.BuildRowRecord(c.row, rec), 20u) << c.row;
    EXPECT_EQ(TXLSBlob::Get16(rec), 0x0208);
    EXPECT_EQ(TXLSBlob::Get16(rec + 2), 16);
    EXPECT_EQ(TXLSBlob::Get16(rec + 4), c.row);
    EXPECT_EQ(TXLSBlob::Get16(rec + 6), c.firstCol) << c.row;
    EXPECT_EQ(TXLSBlob::Get16(rec + 8), c.lastColPlus1) << c.row;
    EXPECT_EQ(TXLSBlob::Get16(rec + 10), c.height) << c.row;
    EXPECT_EQ(TXLSBlob::Get32(rec + 12), 0u);
    EXPECT_EQ(TXLSBlob::Get16(rec + 16), c.options) << c.row;
    EXPECT_EQ(TXLSBlob::Get16(rec + 18), c.xf) << c.row;
  }
  uint8_t rec[20];
  EXPECT_EQ(s.rows.BuildRowRecord(5, rec), 0u);
  EXPECT_EQ(s.rows.GetRowInfoBlob(5), nullptr);
  EXPECT_EQ(s.rows.GetMaxOutlineLevel(), 1);
  auto blob = s.rows.GetRowInfoBlob(2);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->GetDataSize(), 20u);

  auto def = s.rows.GetDefRowInfoBlob();
  EXPECT_EQ(def->GetWord(0), 0x0225);
  EXPECT_EQ(def->GetWord(2), 4);
  EXPECT_EQ(def->GetWord(4), 0);
  EXPECT_EQ(def->GetWord(6), 255);
}

TEST(ColumnInfo, EntriesSettersAndRecords) {
  CellTestSheet s;
  EXPECT_FLOAT_EQ(s.cols.GetWidth(0), 8.43f);
  EXPECT_EQ(s.cols.GetXF(0), 0);
  EXPECT_EQ(s.cols.GetOutlineLevel(0), 1);
  EXPECT_EQ(s.cols.GetColInfo(256), nullptr);
  s.cols.SetWidth(300, 5);  // outside the sheet
  EXPECT_EQ(s.cols.GetColCount(), 0);

  s.cols.SetWidth(1, 20);
  EXPECT_FLOAT_EQ(s.cols.GetWidth(1), 20.0f);
  EXPECT_EQ(s.cols.GetColInfo(1)->FXFIndex, 0);
  s.cols.SetWidth(2, 1000);  // cut to 255 characters
  EXPECT_EQ(s.cols.GetColInfo(2)->FWidth, 65462);
  s.cols.SetWidth(3, -1);  // ignored
  EXPECT_EQ(s.cols.GetColInfo(3), nullptr);
  s.cols.SetHidden(0, true);
  EXPECT_EQ(s.cols.GetFirstVisible(), 1);
  s.cols.SetOutLineLevel(4, 1);
  EXPECT_EQ(s.cols.GetColInfo(4), nullptr);
  s.cols.SetOutLineLevel(4, 3);
  EXPECT_EQ(s.cols.GetOutlineLevel(4), 3);
  s.cols.SetColInfo(6, 5000, true, 26, 2);
  EXPECT_EQ(s.cols.GetColInfo(6)->FWidth, 5000);
  EXPECT_EQ(s.cols.GetXF(6), 26);
  EXPECT_EQ(s.cols.GetMinCol(), 0);
  EXPECT_EQ(s.cols.GetMaxCol(), 6);
  EXPECT_EQ(s.cols.GetColCount(), 5);

  s.cols.CopyColFormat(10, s.cols.GetColInfo(6));
  EXPECT_EQ(s.cols.GetXF(10), 26);
  EXPECT_TRUE(s.cols.GetHidden(10));
  EXPECT_EQ(s.cols.GetOutlineLevel(10), 2);
  EXPECT_EQ(s.xf.GetItem(26)->FRefCount, 3);

  s.xf.CreateReferredList();
  for (int32_t c = 250; c <= 255; ++c) s.cols.SetWidth(c, 12);
  auto run = s.cols.GetColInfoBlob(250, 2, 6);
  EXPECT_EQ(run->GetWord(0), 0x007D);
  EXPECT_EQ(run->GetWord(2), 12);
  EXPECT_EQ(run->GetWord(4), 250);
  EXPECT_EQ(run->GetWord(6), 256);  // a run through column 255 ends at 256
  EXPECT_EQ(run->GetWord(8), Width2Excel(12));
  EXPECT_EQ(run->GetWord(10), 0);
  EXPECT_EQ(run->GetWord(12), 0x0002);
  EXPECT_EQ(run->GetWord(14), 2);
  EXPECT_EQ(s.cols.GetColInfoBlob(255, 2, 1)->GetWord(6), 255);
  auto six = s.cols.GetColInfoBlob(6, 2, 1);
  EXPECT_EQ(six->GetWord(10), 26);
  EXPECT_EQ(six->GetWord(12), 0x0103);  // hidden, bit 1, level 2
  EXPECT_EQ(s.cols.GetMaxOutlineLevel(), 1);

  auto def = s.cols.GetDefColWidthBlob();
  EXPECT_EQ(def->GetWord(0), 0x0055);
  EXPECT_EQ(def->GetWord(4), 8);
  EXPECT_EQ(s.cols.GetDefColInfoBlob(), nullptr);  // no STANDARDWIDTH at 8.43
  s.cols.SetStdWidth(10);
  auto standard = s.cols.GetDefColInfoBlob();
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->GetWord(0), 0x0099);
  EXPECT_EQ(standard->GetWord(4), Width2Excel(10));
  // New columns take the standard width.
  s.cols.SetHidden(20, true);
  EXPECT_FLOAT_EQ(s.cols.GetWidth(20), 10.0f);
}

}  // namespace
}  // namespace tessel
