#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "CellTestSheet.h"

namespace tessel {
namespace {

using test::CellTableSave;
using test::CellTestSheet;
using test::Ids;
using test::OfId;
using test::Record;

constexpr uint16_t ROW = 0x0208, RK = 0x027E, MULRK = 0x00BD, NUMBER = 0x0203, BLANK = 0x0201,
                   MULBLANK = 0x00BE, LABELSST = 0x00FD, LABEL = 0x0204, BOOLERR = 0x0205,
                   MERGEDCELLS = 0x00E5, DBCELL = 0x00D7;

// The cell records only (no ROW, no DBCELL).
std::vector<Record> CellRecords(const std::vector<Record>& recs) {
  std::vector<Record> out;
  for (const Record& r : recs)
    if (r.id != ROW && r.id != DBCELL) out.push_back(r);
  return out;
}

double Double(const Record& r, size_t at) {
  uint64_t bits = uint64_t(r.Long(at)) | uint64_t(r.Long(at + 4)) << 32;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

TEST(RKEncoding, EncodesWhatFitsAndRefusesTheRest) {
  struct Case {
    double value;
    bool fits;
    uint32_t rk;
  };
  const Case cases[] = {
      {1.0, true, 0x00000006},
      {-1.0, true, 0xFFFFFFFE},
      {0.0, true, 0x00000002},
      {100.0, true, 0x00000192},
      {536870911.0, true, 0x7FFFFFFE},       // 2^29 - 1: the largest 30-bit integer
      {-536870912.0, true, 0x80000002},      // -2^29
      {0.01, true, 0x00000007},              // 1 x 4 + 3
      {0.1, true, 0x0000002B},
      {0.5, true, 0x000000CB},
      {1.5, true, 0x0000025B},               // two decimals come before the double form
      {-0.5, true, 0xFFFFFF3B},
      {123456.78, true, 12345678u * 4 + 3},
      {536870912.0, true, 0x41C00000},       // 2^29: too large for the integer, a short double
      {0.0078125, true, 0x3F800000},         // 2^-7
      {9.5367431640625e-07, true, 0x3EB00000},  // 2^-20
      {2147483648.0, false, 0},              // 2^31 has no RK form, not even a double one
      {-2147483648.0, false, 0},
      {1099511627776.0, false, 0},           // 2^40
      {1e-10, false, 0},
      {1000000000.5, false, 0},
      {12345678.9, false, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0},
      {std::numeric_limits<double>::infinity(), false, 0},
  };
  for (const Case& c : cases) {
    uint32_t rk = 0xDEADBEEF;
    EXPECT_EQ(EncodeRK(rk, c.value), c.fits) << c.value;
    EXPECT_EQ(IsRKNumber(c.value), c.fits) << c.value;
    if (!c.fits) continue;
    EXPECT_EQ(rk, c.rk) << c.value;
    EXPECT_EQ(DecodeRK(rk), c.value) << c.value;
  }
}

// The encoder as it was before the exact-product shortcut: every ×100
// candidate goes through the divide. Kept as the reference the fast encoder
// must agree with on every double.
bool ReferenceRK(uint32_t& RK, double Value) {
  constexpr int64_t kIntLimit = 536870912;
  constexpr double kRoundMagic = 6755399441055744.0;
  constexpr uint64_t kLow34 = (uint64_t(1) << 34) - 1;
  if (!(std::fabs(Value) < 2147483648.0)) return false;
  const int64_t n = static_cast<int64_t>(Value);
  if (static_cast<double>(n) == Value && n >= -kIntLimit && n < kIntLimit) {
    RK = (static_cast<uint32_t>(n) << 2) | 2u;
    return true;
  }
  volatile double hundred = Value * 100;  // one rounding, as in the encoder
  const double m = (hundred + kRoundMagic) - kRoundMagic;
  if (m / 100 == Value && m >= -double(kIntLimit) && m < double(kIntLimit)) {
    RK = (static_cast<uint32_t>(static_cast<int64_t>(m)) << 2) | 3u;
    return true;
  }
  const uint64_t bits = std::bit_cast<uint64_t>(Value);
  if ((bits & kLow34) == 0) {
    RK = static_cast<uint32_t>(bits >> 32);
    return true;
  }
  const long double p = static_cast<long double>(Value) * 100.0L;
  const uint64_t dbits = std::bit_cast<uint64_t>(static_cast<double>(p)) & ~kLow34;
  if (static_cast<long double>(std::bit_cast<double>(dbits)) == p) {
    RK = static_cast<uint32_t>(dbits >> 32) | 1u;
    return true;
  }
  return false;
}

void ExpectSameRK(double v) {
  uint32_t got = 0, want = 0;
  const bool fits = EncodeRK(got, v);
  ASSERT_EQ(fits, ReferenceRK(want, v)) << std::hexfloat << v;
  if (fits) {
    ASSERT_EQ(got, want) << std::hexfloat << v;
  }
}

TEST(RKEncoding, SameChoiceAsTheDividingEncoder) {
  // Edges: 2^29 and its hundredth, negative zero, NaNs with payloads, the
  // smallest normal and subnormal numbers, values whose ×100 is inexact.
  std::vector<double> edges = {
      0.0, -0.0, 0.07, 0.29, 1.005, 2.675, 0.1 + 0.2, 1e-2, 5e-3, 0.015, 1234567.89, -1234567.89,
      5368709.11, 5368709.12, 5368709.13, -5368709.12, -5368709.13, 536870911.5, -536870912.5,
      536870912.0, 536870911.0, -536870913.0, 2147483647.99, 2147483648.0,
      std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(), std::bit_cast<double>(uint64_t{0x7FF0000000000001}),
      std::bit_cast<double>(uint64_t{0xFFF8000000000123}), std::bit_cast<double>(uint64_t{0x7FF4000000000000}),
  };
  for (double v : edges) {
    for (int step = -3; step <= 3; ++step) {
      double w = v;
      for (int k = 0; k < std::abs(step); ++k) w = std::nextafter(w, step < 0 ? -INFINITY : INFINITY);
      ExpectSameRK(w);
      ExpectSameRK(-w);
    }
  }
  // Hundredths and their neighbours: the short decimals a sheet is full of,
  // and the ends of the 30-bit range of hundredths.
  auto around = [](double v) {
    ExpectSameRK(v);
    ExpectSameRK(std::nextafter(v, INFINITY));
    ExpectSameRK(std::nextafter(v, -INFINITY));
    ExpectSameRK(-v);
  };
  for (int64_t m = 0; m < 200000; ++m) around(double(m) / 100);
  for (int64_t m = 536870912 - 100000; m < 536870912 + 1000; ++m) around(double(m) / 100);
  for (int64_t m = 0; m < 100000; m += 7) around(double(m) + 0.5);
  // Arbitrary bit patterns, and numbers with few significant bits at every exponent.
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    ExpectSameRK(std::bit_cast<double>(x));
    ExpectSameRK(std::ldexp(double(x >> 44), int(x % 80) - 50));
  }
}

TEST(CellTable, PacksRunsOfNumbersAndBlanks) {
  CellTestSheet s;
  for (uint32_t c = 0; c < 3; ++c) s.Set(0, c, Variant(double(c + 1)));  // MULRK of 3
  s.Set(1, 0, Variant(7.0));                                           // RK
  s.Set(2, 0, Variant(1.0));
  s.Set(2, 1, Variant(1e-10));  // NUMBER splits the run
  s.Set(2, 2, Variant(3.0));
  for (uint32_t c = 0; c < 3; ++c) s.SetXF(3, c, 25);  // MULBLANK of formatted blanks
  s.Cell(4, 5);                                        // unformatted blank: nothing
  s.Set(5, 0, Variant(1.0));
  s.Set(5, 2, Variant(2.0));  // a gap ends the run
  s.Set(6, 0, Variant(1.0));
  s.SetXF(6, 1, 26);  // a blank between numbers
  s.Set(6, 2, Variant(3.0));
  for (uint32_t c = 120; c < 136; ++c) s.Set(7, c, Variant(double(c)));  // across column 127/128
  for (uint32_t c = 0; c < 256; ++c) s.Set(8, c, Variant(0.25 * c));
  s.Set(9, 0, Variant(u"text"));
  s.Set(9, 1, Variant(true));
  s.Set(9, 2, Variant::Date(45000.5));
  s.Set(9, 3, Variant(false));

  CellTableSave save;
  const auto recs = save.Store(s);
  const auto cells = CellRecords(recs);
  const std::vector<uint16_t> expected = {MULRK, RK, RK, NUMBER, RK, MULBLANK, RK, RK, RK, BLANK, RK,
                                          MULRK, MULRK, LABELSST, BOOLERR, NUMBER, BOOLERR};
  ASSERT_EQ(Ids(cells), expected);

  const Record& three = cells[0];
  ASSERT_EQ(three.body.size(), 6u + 6 * 3);
  EXPECT_EQ(three.Word(0), 0);  // row
  EXPECT_EQ(three.Word(2), 0);  // first column
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(three.Word(4 + 6 * i), 0);  // XF
    EXPECT_EQ(three.Long(6 + 6 * i), uint32_t(i + 1) * 4 + 2);
  }
  EXPECT_EQ(three.Word(22), 2);  // last column

  EXPECT_EQ(cells[3].body.size(), 14u);
  EXPECT_EQ(Double(cells[3], 6), 1e-10);
  const Record& blanks = cells[5];
  ASSERT_EQ(blanks.body.size(), 6u + 2 * 3);
  EXPECT_EQ(blanks.Word(0), 3);
  EXPECT_EQ(blanks.Word(4), 25);
  EXPECT_EQ(blanks.Word(8), 25);
  EXPECT_EQ(blanks.Word(10), 2);
  EXPECT_EQ(cells[9].Word(4), 26);  // the BLANK carries its XF field

  const Record& across = cells[11];
  EXPECT_EQ(across.Word(2), 120);
  EXPECT_EQ(across.Word(4 + 6 * 16), 135);
  const Record& full = cells[12];
  ASSERT_EQ(full.body.size(), 6u + 6 * 256);
  EXPECT_EQ(full.Word(2), 0);
  EXPECT_EQ(full.Word(4 + 6 * 256), 255);
  EXPECT_EQ(DecodeRK(full.Long(6 + 6 * 255)), 63.75);

  EXPECT_EQ(cells[13].body.size(), 10u);
  EXPECT_EQ(cells[13].Long(6), 0u);  // the text's save number
  EXPECT_EQ(cells[14].body, (std::vector<uint8_t>{9, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(Double(cells[15], 6), 45000.5);  // dates are never RK
  EXPECT_EQ(cells[16].body[6], 0);

  EXPECT_EQ(save.dataSize, uint32_t(save.body.TotalSize()));
  EXPECT_EQ(save.dims.rowMin, 0);
  EXPECT_EQ(save.dims.rowMax, 9);
  EXPECT_EQ(save.dims.colMin, 0);
  EXPECT_EQ(save.dims.colMax, 255);
}

TEST(CellTable, RowsBlocksAndDbcellOffsets) {
  CellTestSheet s;
  s.Set(0, 0, Variant(1.0));    // RK: 14 bytes
  s.Set(1, 0, Variant(1e-10));  // NUMBER: 18 bytes
  s.rows.SetHeight(2, 20);      // a row entry without cells
  s.Set(3, 4, Variant(1.0));    // MULRK of 2: 22 bytes
  s.Set(3, 5, Variant(2.0));
  CellTableSave save;
  const auto recs = save.Store(s);
  const std::vector<uint16_t> expected = {ROW, ROW, ROW, ROW, RK, NUMBER, MULRK, DBCELL};
  ASSERT_EQ(Ids(recs), expected);
  const Record& db = recs.back();
  EXPECT_EQ(db.offset, 134u);
  ASSERT_EQ(db.body.size(), 4u + 2 * 4);
  EXPECT_EQ(db.Long(0), 134u);  // from the first ROW record to this DBCELL
  // Row 0 from the end of the first ROW record; the others from the previous row's start.
  EXPECT_EQ(db.Word(4), 60);
  EXPECT_EQ(db.Word(6), 14);
  EXPECT_EQ(db.Word(8), 18);
  EXPECT_EQ(db.Word(10), 0);
  EXPECT_EQ(save.dbcells.GetCount(), 1);
  EXPECT_EQ(save.dbcells.GetPosition(0), 134u);

  // The row records carry the cells' columns.
  EXPECT_EQ(recs[3].Word(2), 4);
  EXPECT_EQ(recs[3].Word(4), 6);
  EXPECT_EQ(recs[2].Word(6), 400);
}

TEST(CellTable, BlocksOfThirtyTwoRowsAndTheIndex) {
  {  // rows 0 and 40: two blocks, INDEX rows 0 to 41
    CellTestSheet s;
    s.Set(0, 0, Variant(1.0));
    s.Set(40, 0, Variant(2.0));
    CellTableSave save;
    const auto recs = save.Store(s);
    ASSERT_EQ(Ids(recs), (std::vector<uint16_t>{ROW, RK, DBCELL, ROW, RK, DBCELL}));
    EXPECT_EQ(recs[2].offset, 34u);
    EXPECT_EQ(recs[5].offset, 78u);
    EXPECT_EQ(recs[5].Long(0), 34u);
    EXPECT_EQ(recs[5].Word(4), 0);
    EXPECT_EQ(save.dbcells.GetDataSize(2), 20u + 8);
    EXPECT_EQ(save.dbcells.GetDataSize(1), 16u + 8);
    auto index = save.dbcells.GetData(2, 1000);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetWord(0), 0x020B);
    EXPECT_EQ(index->GetWord(2), 24);
    EXPECT_EQ(index->GetLong(4), 0u);
    EXPECT_EQ(index->GetLong(8), 0u);    // first row
    EXPECT_EQ(index->GetLong(12), 41u);  // last row + 1
    EXPECT_EQ(index->GetLong(16), 0u);
    EXPECT_EQ(index->GetLong(20), 1034u);
    EXPECT_EQ(index->GetLong(24), 1078u);
    auto index5 = save.dbcells.GetData(1, 1000);
    EXPECT_EQ(index5->GetWord(2), 20);
    EXPECT_EQ(index5->GetWord(8), 0);
    EXPECT_EQ(index5->GetWord(10), 41);
    EXPECT_EQ(index5->GetLong(16), 1034u);
  }
  {  // cells only in row 100: one block from row 100
    CellTestSheet s;
    s.Set(100, 3, Variant(u"x"));
    CellTableSave save;
    const auto recs = save.Store(s);
    ASSERT_EQ(Ids(recs), (std::vector<uint16_t>{ROW, LABELSST, DBCELL}));
    EXPECT_EQ(save.dbcells.GetFirstRow(), 100);
    EXPECT_EQ(save.dbcells.GetLastRow(), 100);
    EXPECT_EQ(save.dbcells.GetData(2, 0)->GetLong(8), 100u);
  }
  {  // a block without row entries still has its DBCELL, with no rows
    CellTestSheet s;
    s.Set(0, 0, Variant(1.0));
    s.Set(70, 0, Variant(2.0));
    CellTableSave save;
    const auto recs = save.Store(s);
    const auto db = OfId(recs, DBCELL);
    ASSERT_EQ(db.size(), 3u);
    EXPECT_EQ(db[1].body, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(save.dbcells.GetCount(), 3);
  }
  {  // an empty sheet: one empty block, and no INDEX
    CellTestSheet s;
    CellTableSave save;
    const auto recs = save.Store(s);
    ASSERT_EQ(Ids(recs), (std::vector<uint16_t>{DBCELL}));
    EXPECT_EQ(recs[0].body, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(save.dbcells.GetDataSize(2), 0u);
    EXPECT_EQ(save.dbcells.GetData(2, 0), nullptr);
    EXPECT_FALSE(save.dims.changed);
  }
}

TEST(CellTable, EveryRowOfTheSheetWritesItsRowRecord) {
  CellTestSheet s;
  for (int32_t r = 0; r <= xlsMaxRow; ++r) s.rows.SetHeight(r, 15);
  s.Set(65535, 0, Variant(1.0));
  CellTableSave save;
  const auto recs = save.Store(s);
  EXPECT_EQ(OfId(recs, ROW).size(), 65536u);
  EXPECT_EQ(OfId(recs, DBCELL).size(), 2048u);
  EXPECT_EQ(save.dbcells.GetLastRow(), 65535);
  EXPECT_EQ(save.dbcells.GetData(1, 0)->GetWord(10), 0xFFFF);  // BIFF5: the end row does not wrap to 0
}

TEST(CellTable, DbcellEntriesBeyondSixteenBitsAreZero) {
  CellTestSheet s;
  for (int32_t c = 0; c <= xlsMaxCol; ++c) s.cols.SetXF(c, 25);
  s.cells.MergeArea(0, 0, 29, 255, false);  // 7679 formatted BLANKs in row 0's records
  s.Set(0, 0, Variant(5.0));
  s.Set(30, 0, Variant(1e-10));
  s.Set(31, 0, Variant(1e-10));
  CellTableSave save;
  const auto recs = save.Store(s);
  EXPECT_EQ(OfId(recs, BLANK).size(), 30u * 256 - 1);
  const auto db = OfId(recs, DBCELL);
  ASSERT_EQ(db.size(), 1u);
  ASSERT_EQ(db[0].body.size(), 4u + 2 * 32);
  EXPECT_EQ(db[0].Word(4), 31 * 20);  // row 0 after the other 31 ROW records
  for (int i = 1; i < 32; ++i) EXPECT_EQ(db[0].Word(4 + 2 * i), 0) << i;
}

TEST(CellTable, MergedAreas) {
  CellTestSheet s;
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 2; ++c) s.SetXF(r, c, 25);
  s.cells.MergeArea(0, 0, 1, 1, false);
  s.Set(0, 0, Variant(5.0));
  // C1:D2 without formats of its own: only the anchor's value and MERGEDCELLS.
  s.cells.MergeArea(0, 2, 1, 3, false);
  s.Set(0, 2, Variant(u"merged"));
  s.Set(0, 4, Variant(1.0));

  CellTableSave save;
  const auto recs = save.Store(s);
  const auto cells = CellRecords(recs);
  ASSERT_EQ(Ids(cells), (std::vector<uint16_t>{NUMBER, BLANK, BLANK, BLANK, MERGEDCELLS, LABELSST, MERGEDCELLS, RK}));
  EXPECT_EQ(Double(cells[0], 6), 5.0);  // a merged number is never RK
  EXPECT_EQ(cells[0].Word(4), 25);
  const std::pair<int, int> at[] = {{0, 1}, {1, 0}, {1, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cells[1 + i].Word(0), at[i].first);
    EXPECT_EQ(cells[1 + i].Word(2), at[i].second);
    EXPECT_EQ(cells[1 + i].Word(4), 25);
  }
  EXPECT_EQ(cells[4].body, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(cells[6].body, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 2, 0, 3, 0}));
}

TEST(CellTable, OneCellMergedAreasAreWrittenAsPlainCells) {
  CellTestSheet s;
  s.Set(0, 0, Variant(1.0));
  s.Set(0, 1, Variant(2.0));
  s.Set(0, 2, Variant(3.0));
  s.cells.MergeArea(0, 1, 0, 1, false);
  s.Set(3, 0, Variant(u"a"));
  s.Set(4, 0, Variant(u"b"));
  s.cells.MergeArea(3, 0, 4, 0, true);  // across a one-column range: one cell per row
  CellTableSave save;
  const auto cells = CellRecords(save.Store(s));
  ASSERT_EQ(Ids(cells), (std::vector<uint16_t>{MULRK, LABELSST, LABELSST}));
  EXPECT_EQ(cells[0].Word(4 + 6 * 3), 2);
}

TEST(CellTable, MergedAreaWritersOnMissingCells) {
  CellTestSheet s;
  s.xf.CreateReferredList();
  std::vector<int32_t> saveIndex;
  for (int32_t i = 0; i < s.xf.GetListSize(); ++i) saveIndex.push_back(s.xf.GetSaveIndex(i));
  TXLSDBCellIndex dbcells;
  TXLSSheetDimensions dims;
  TXLSBlobList body;
  uint32_t size = 0;
  TXLSCellTableContext ctx{.cells = s.cells, .rows = s.rows, .cols = s.cols, .xfSaveIndex = saveIndex,
                           .sst = s.sst, .dbcells = dbcells, .dims = dims, .body = body, .dataSize = size};
  TXLSCellWriter w(ctx);
  s.SetXF(1, 1, 27);
  EXPECT_EQ(w.MergeWriteBoolean(0, 0, 0, 0, 25, true), -1);  // a single cell
  EXPECT_EQ(body.TotalSize(), 0);
  // Missing cells take the anchor's format; an existing cell its own.
  EXPECT_EQ(w.MergeWriteBoolean(1, 1, 0, 0, 25, true), 1);
  EXPECT_EQ(w.Write(70000, 0, 25), -2);
  EXPECT_EQ(w.WriteNumber(0, 256, 25, 1.0), -2);
  EXPECT_EQ(w.Write(5, 5, 0), 1);  // XF field 0: no record
  std::vector<uint8_t> bytes;
  for (auto c : body.Chunks()) bytes.insert(bytes.end(), c.begin(), c.end());
  const auto recs = test::ParseRecords(bytes);
  ASSERT_EQ(Ids(recs), (std::vector<uint16_t>{BOOLERR, BLANK, BLANK, BLANK, MERGEDCELLS}));
  EXPECT_EQ(recs[0].Word(4), 25);
  EXPECT_EQ(recs[1].Word(4), 25);
  EXPECT_EQ(recs[3].Word(4), 27);
  EXPECT_EQ(size, uint32_t(body.TotalSize()));
  EXPECT_EQ(dims.rowMax, 1);
}

TEST(CellTable, XFFieldsFollowTheSaveNumbers) {
  CellTestSheet s;
  s.xf.ReplaceIndex(30, 0);  // XF 30 loses its only reference: not saved
  s.Set(0, 0, Variant(1.0));
  s.SetXF(0, 0, 31);
  s.Set(0, 1, Variant(2.0));
  s.Cell(0, 1).FXFIndex = 30;  // a bookkeeping fault: a cell on an unsaved XF
  s.Set(0, 2, Variant(3.0));
  s.Cell(0, 2).FXFIndex = 5000;  // beyond the list
  s.Set(0, 3, Variant(4.0));
  s.SetXF(0, 3, 3);
  CellTableSave save;
  const auto cells = CellRecords(save.Store(s));
  ASSERT_EQ(Ids(cells), (std::vector<uint16_t>{MULRK}));
  EXPECT_EQ(cells[0].Word(4), 30);   // save number 31 - 1: XF 30 has no number, so 31 moved up
  EXPECT_EQ(cells[0].Word(10), 15);  // no record in the file: the default cell format
  EXPECT_EQ(cells[0].Word(16), 15);
  EXPECT_EQ(cells[0].Word(22), 3);
}

// Texts and numbers of one row in every order: each record carries its own
// cell's XF field however the formats of its neighbours change, and a text
// ends the run of numbers before it.
TEST(CellTable, MixedRowsKeepEachCellsFormat) {
  CellTestSheet s;
  s.xf.ReplaceIndex(30, 0);  // XF 30 loses its only reference: not saved
  struct Cell {
    bool text;
    int32_t xf;  // 0: none
    uint16_t field;
  };
  const Cell row[] = {{false, 31, 30}, {true, 31, 30}, {true, 31, 30}, {false, 0, 0},  {true, 3, 3},
                      {false, 3, 3},   {false, 3, 3},  {true, 0, 0},   {true, 30, 15}, {false, 30, 15},
                      {true, 5000, 15}, {false, 0, 0}};
  const uint32_t n = sizeof row / sizeof row[0];
  for (uint32_t c = 0; c < n; ++c) {
    if (row[c].text)
      s.Set(0, c, Variant(u"t" + std::u16string(1, char16_t(u'a' + c))));
    else
      s.Set(0, c, Variant(double(c)));
    if (row[c].xf == 5000) {
      s.Cell(0, c).FXFIndex = 5000;  // beyond the list
    } else if (row[c].xf == 30) {
      s.Cell(0, c).FXFIndex = 30;
    } else if (row[c].xf) {
      s.SetXF(0, c, row[c].xf);
    }
  }
  CellTableSave save;
  const auto cells = CellRecords(save.Store(s));
  ASSERT_EQ(Ids(cells), (std::vector<uint16_t>{RK, LABELSST, LABELSST, RK, LABELSST, MULRK, LABELSST, LABELSST,
                                               RK, LABELSST, RK}));
  // Each cell's column and XF field, in the order the records hold them.
  std::vector<std::pair<uint16_t, uint16_t>> got;
  for (const Record& r : cells) {
    if (r.id == MULRK) {
      for (uint16_t i = 0; i < 2; ++i) got.emplace_back(uint16_t(r.Word(2) + i), r.Word(4 + 6 * i));
    } else {
      got.emplace_back(r.Word(2), r.Word(4));
    }
  }
  ASSERT_EQ(got.size(), size_t(n));
  for (uint32_t c = 0; c < n; ++c) {
    EXPECT_EQ(got[c].first, c);
    EXPECT_EQ(got[c].second, row[c].field) << "column " << c;
  }
}

TEST(CellTable, TextsAreWrittenByTheirSaveNumber) {
  CellTestSheet s;
  s.Set(0, 0, Variant(u"a"));
  s.Set(0, 1, Variant(u"b"));
  s.Set(0, 2, Variant(u"c"));
  s.Set(1, 0, Variant(u"c"));
  s.cells.DeleteValue(0, 1);  // "b" goes, "c" closes the gap
  CellTableSave save;
  const auto cells = CellRecords(save.Store(s));
  ASSERT_EQ(Ids(cells), (std::vector<uint16_t>{LABELSST, LABELSST, LABELSST}));
  EXPECT_EQ(cells[0].Long(6), 0u);
  EXPECT_EQ(cells[1].Long(6), 1u);
  EXPECT_EQ(cells[2].Long(6), 1u);
}

TEST(CellTable, Biff5LabelsInTheWorkbookCodePage) {
  struct Case {
    int codePage;
    std::u16string text;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      // Line breaks are kept as they are.
      {1252, u"Gr\u00FC\u00DFe \u20AC\r\nx\ny", {'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80, '\r', '\n', 'x', '\n', 'y'}},
      {1251, u"\u041F\u0440\u0438\u0432\u0435\u0442", {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}},
      {1252, u"\u041F", {'?'}},
      {932, u"\u3042a", {0x82, 0xA0, 'a'}},
  };
  for (const Case& c : cases) {
    CellTestSheet s;
    s.Set(2, 1, Variant(c.text));
    s.SetXF(2, 1, 22);
    CellTableSave save;
    const auto cells = CellRecords(save.Store(s, 1, c.codePage));
    ASSERT_EQ(Ids(cells), (std::vector<uint16_t>{LABEL})) << c.codePage;
    const Record& r = cells[0];
    EXPECT_EQ(r.Word(0), 2);
    EXPECT_EQ(r.Word(2), 1);
    EXPECT_EQ(r.Word(4), 22);
    ASSERT_EQ(r.Word(6), c.bytes.size()) << c.codePage;
    EXPECT_EQ(std::vector<uint8_t>(r.body.begin() + 8, r.body.end()), c.bytes) << c.codePage;
  }
}

TEST(CellTable, Biff5LabelsAreCutTo255BytesOnACharacterBoundary) {
  CellTestSheet s;
  s.Set(0, 0, Variant(std::u16string(300, u'a')));
  s.Set(0, 1, Variant(std::u16string(200, u'\u3042')));  // two bytes each in code page 932
  s.Set(0, 2, Variant(std::u16string(300, u'a')));       // the same text again: one encoding
  CellTableSave save;
  const auto cells = CellRecords(save.Store(s, 1, 932));
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].Word(6), 255);
  EXPECT_EQ(cells[0].body.size(), 8u + 255);
  EXPECT_EQ(cells[1].Word(6), 254);  // 127 characters; the 128th would be cut in half
  EXPECT_EQ(cells[1].body[8 + 252], 0x82);
  EXPECT_EQ(cells[1].body[8 + 253], 0xA0);
  EXPECT_EQ(std::vector<uint8_t>(cells[2].body.begin() + 4, cells[2].body.end()),
            std::vector<uint8_t>(cells[0].body.begin() + 4, cells[0].body.end()));
  for (const Record& r : cells) EXPECT_LE(r.body.size(), 2080u);
}

TEST(CellTable, DatesIn1904Workbooks) {
  CellTestSheet s;
  s.Set(0, 0, Variant::Date(40000.0));
  s.Set(0, 1, Variant::Date(1000.0));
  s.Set(0, 3, Variant(40000.0));  // a number with a date format
  s.SetXF(0, 3, 25);
  s.Set(0, 5, Variant(40000.0));  // a plain number
  s.cols.SetXF(7, 25);
  s.Set(0, 7, Variant(40000.25));  // no format of its own: the column's date format counts
  s.Cell(0, 7).FXFIndex = 0;
  CellTableSave save;
  save.isDate.assign(CellTestSheet::kXFCount, 0);
  save.isDate[25] = 1;
  const auto cells = CellRecords(save.Store(s, 2, 1252, true));
  ASSERT_EQ(Ids(cells), (std::vector<uint16_t>{NUMBER, NUMBER, RK, RK, RK}));
  EXPECT_EQ(Double(cells[0], 6), 38538.0);
  EXPECT_EQ(Double(cells[1], 6), 0.0);
  EXPECT_EQ(DecodeRK(cells[2].Long(6)), 38538.0);
  EXPECT_EQ(DecodeRK(cells[3].Long(6)), 40000.0);
  EXPECT_EQ(DecodeRK(cells[4].Long(6)), 38538.25);
}

TEST(CellTable, UnformattedBlanksAndDimensions) {
  CellTestSheet s;
  s.Cell(0, 0);  // a single unformatted blank: no record, no extent
  s.Set(10, 3, Variant(1.0));
  {
    CellTableSave save;
    const auto cells = CellRecords(save.Store(s));
    ASSERT_EQ(Ids(cells), (std::vector<uint16_t>{RK}));
    EXPECT_EQ(save.dims.rowMin, 10);
    EXPECT_EQ(save.dims.rowMax, 10);
    EXPECT_EQ(save.dims.colMin, 3);
    EXPECT_EQ(save.dims.colMax, 3);
    EXPECT_TRUE(save.dims.changed);
  }
  s.Cell(0, 1);  // a run of unformatted blanks is one MULBLANK, zero entries included
  {
    CellTableSave save;
    const auto cells = CellRecords(save.Store(s));
    ASSERT_EQ(Ids(cells), (std::vector<uint16_t>{MULBLANK, RK}));
    EXPECT_EQ(cells[0].body, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(save.dims.rowMin, 0);
    EXPECT_EQ(save.dims.colMin, 0);
  }
}

class NoFormula : public TXLSCompiledFormula {};

TEST(CellTable, FormulaCellsAreNotWrittenYet) {
  CellTestSheet s;
  s.Set(0, 0, Variant(1.0));
  s.cells.SetCompiledFormula(0, 1, std::make_unique<NoFormula>());
  s.Set(0, 2, Variant(2.0));
  CellTableSave save;
  const auto cells = CellRecords(save.Store(s));
  EXPECT_EQ(Ids(cells), (std::vector<uint16_t>{RK, RK}));
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// Rows of a full tile go through a quicker step than those of a sparse one:
// the same cells written from either give the same bytes. The rows mix runs
// of RK numbers with every kind of cell that ends or breaks a run: numbers
// without an RK form, texts, dates, Booleans, errors, formatted blanks, gaps,
// other formats and merged areas, at the tile's edges and inside (61 cells,
// so that a tile filled only with them stays sparse).
TEST(CellTable, FullAndSparseTilesWriteTheSameRows) {
  struct Put {
    uint32_t row, col;
    Variant value;
    int32_t xf;
  };
  std::vector<Put> puts;
  for (uint32_t c = 0; c < 8; ++c) puts.push_back({0, c, Variant(c + 0.5), 0});             // one run
  for (uint32_t c = 0; c < 8; ++c) puts.push_back({1, c, Variant(c == 3 ? 0.1 : c * 2.0), 0});  // not RK mid-row
  for (uint32_t c = 0; c < 8; ++c)
    if (c != 2 && c != 5) puts.push_back({2, c, Variant(double(c)), 0});  // gaps
  for (uint32_t c = 0; c < 8; ++c) puts.push_back({3, c, Variant(double(c)), int32_t(c < 4 ? 22 : 23)});  // formats
  puts.push_back({4, 0, Variant(u"text"), 0});
  puts.push_back({4, 1, Variant(1.0), 0});
  puts.push_back({4, 2, Variant(true), 0});
  puts.push_back({4, 3, Variant(2.0), 0});
  puts.push_back({4, 4, Variant::Date(45000.0), 0});
  puts.push_back({4, 5, Variant(3.0), 0});
  puts.push_back({4, 6, Variant::Error(7)  /* #DIV/0! */, 0});
  puts.push_back({4, 7, Variant(4.0), 0});
  puts.push_back({5, 0, Variant(), 24});  // formatted blanks between numbers
  puts.push_back({5, 1, Variant(1.0), 0});
  puts.push_back({5, 2, Variant(), 24});
  puts.push_back({5, 3, Variant(), 25});
  puts.push_back({5, 4, Variant(2.0), 0});
  puts.push_back({5, 5, Variant(3.0), 0});
  puts.push_back({5, 7, Variant(1e300), 0});
  for (uint32_t c = 0; c < 8; ++c) puts.push_back({6, c, Variant(c * 1.25), 0});  // merged below
  for (uint32_t c = 0; c < 8; ++c) puts.push_back({7, c, Variant(-double(c)), 0});

  // The tile's columns continue a run from the tile before and into the next.
  for (bool withNeighbours : {false, true}) {
    SCOPED_TRACE(withNeighbours);
    std::vector<uint8_t> bytes[2];
    for (int full = 0; full < 2; ++full) {
      CellTestSheet s;
      const uint32_t base = 8;  // the tile of columns 8..15
      // Cells made and deleted again give both sheets the same row entries:
      // every cell of the tile turns it full, its first and last columns
      // (64 cells) leave it sparse.
      for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 8; c += full ? 1 : 7) s.Cell(r, base + c);
      for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t c = 0; c < 8; ++c) s.cells.DeleteValue(r, base + c);
      for (const Put& p : puts) {
        s.Set(p.row, base + p.col, p.value);
        if (p.xf) s.SetXF(p.row, base + p.col, p.xf);
      }
      if (withNeighbours)
        for (uint32_t r : {0u, 3u, 6u, 7u}) {
          s.Set(r, base - 1, Variant(7.0));
          s.Set(r, base + 8, Variant(9.0));
        }
      s.cells.MergeArea(6, base + 2, 7, base + 4, false);
      s.cells.MergeArea(7, base + 6, 7, base + 7, false);
      test::CellTableSave save;
      save.Store(s);
      bytes[full] = save.Bytes();
      // Which layout the tile has is the point of the two passes.
      const auto* g = s.cells.GetGroup(0);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->FTiles[1]->Full(), full == 1);
    }
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_TRUE(bytes[0] == bytes[1]);
  }
}

TEST(CellTable, RecordsLongerThanTheLimitGoOnInContinueRecords) {
  // No cell record reaches the real limits (a full MULRK has 1542 bytes); the
  // split still follows the rule for any limit.
  CellTestSheet s;
  for (uint32_t c = 0; c < 3; ++c) s.Set(0, c, Variant(double(c)));
  std::vector<int32_t> saveIndex(CellTestSheet::kXFCount, 1);
  TXLSDBCellIndex dbcells;
  TXLSSheetDimensions dims;
  TXLSBlobList body;
  uint32_t size = 0;
  TXLSCellTableContext ctx{.cells = s.cells, .rows = s.rows, .cols = s.cols, .xfSaveIndex = saveIndex,
                           .sst = s.sst, .limit = 16, .dbcells = dbcells, .dims = dims, .body = body,
                           .dataSize = size};
  TXLSCellWriter w(ctx);
  EXPECT_EQ(w.WriteMulRK(0, 0, 3), 1);
  std::vector<uint8_t> bytes;
  for (auto c : body.Chunks()) bytes.insert(bytes.end(), c.begin(), c.end());
  const auto recs = test::ParseRecords(bytes);
  ASSERT_EQ(Ids(recs), (std::vector<uint16_t>{MULRK, 0x003C}));
  EXPECT_EQ(recs[0].body.size(), 16u);
  EXPECT_EQ(recs[1].body.size(), 8u);
  EXPECT_EQ(recs[1].Word(6), 2);  // the last column ends the continued body
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(w.WriteMulRK(1, 0, 1), -1);  // no number there
}

TEST(CellTable, ContinueSplitStartsPastTheLimit) {
  // A MULRK of three numbers has a 24-byte body: a limit of 24 or more, or
  // none (0), keeps it whole; one byte less moves one byte into a CONTINUE.
  struct Case {
    uint16_t limit;
    std::vector<size_t> bodies;  // record body sizes in order
  };
  const Case cases[] = {{0, {24}}, {24, {24}}, {25, {24}}, {23, {23, 1}}, {16, {16, 8}}, {8, {8, 8, 8}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.limit);
    CellTestSheet s;
    for (uint32_t c = 0; c < 3; ++c) s.Set(0, c, Variant(double(c)));
    std::vector<int32_t> saveIndex(CellTestSheet::kXFCount, 1);
    TXLSDBCellIndex dbcells;
    TXLSSheetDimensions dims;
    TXLSBlobList body;
    uint32_t size = 0;
    TXLSCellTableContext ctx{.cells = s.cells, .rows = s.rows, .cols = s.cols, .xfSaveIndex = saveIndex,
                             .sst = s.sst, .limit = k.limit, .dbcells = dbcells, .dims = dims, .body = body,
                             .dataSize = size};
    TXLSCellWriter w(ctx);
    ASSERT_EQ(w.WriteMulRK(0, 0, 3), 1);
    std::vector<uint8_t> bytes;
    for (auto c : body.Chunks()) bytes.insert(bytes.end(), c.begin(), c.end());
    const auto recs = test::ParseRecords(bytes);
    ASSERT_EQ(recs.size(), k.bodies.size());
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < recs.size(); ++i) {
      EXPECT_EQ(recs[i].id, i == 0 ? MULRK : 0x003C);
      EXPECT_EQ(recs[i].body.size(), k.bodies[i]);
      joined.insert(joined.end(), recs[i].body.begin(), recs[i].body.end());
    }
    EXPECT_EQ(size, bytes.size());
    ASSERT_EQ(joined.size(), 24u);
    EXPECT_EQ(joined[22] | (joined[23] << 8), 2);  // the last column ends the body, however split
  }
}

}  // namespace
}  // namespace tessel
