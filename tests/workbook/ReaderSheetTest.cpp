// The reader's worksheet records, on record streams built here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>
#include <tuple>

#include "records/qxRK.h"
#include "tessel/PageSetup.h"
#include "tessel/Result.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/ReaderRecords.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxStringTable.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxBook.h"
#include "workbook/qxPageSetup.h"
#include "workbook/qxRead.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::biff::Body;
using test::biff::Book;
namespace rec = test::biff::rec;

// A workbook read from a Book, with accessors for its first sheet.
struct Read {
  explicit Read(const Book& b) { result = test::biff::OpenBytes(book, b.Build()); }
  IXLSWorksheet& Sheet() { return *book.GetWorksheets().Get(1); }
  TXLSCellHeap& Cells() { return TXLSWorksheet::Of(Sheet()).Cells(); }
  Variant Value(int row, int col) {
    TXLSCellRef* c = Cells().GetValue(row, col);
    return c ? c->GetValue(Cells(), uint16_t(row), uint8_t(col)) : Variant::Null();
  }
  bool Exists(int row, int col) { return Cells().GetValue(row, col) != nullptr; }
  int32_t XF(int row, int col) {
    TXLSCellRef* c = Cells().GetValue(row, col);
    return c ? c->FXFIndex : -1;
  }
  TXLSWorkbook book;
  int result = 0;
};

Book WithXFs() {
  Book b;
  b.DefaultXFs();
  return b;
}

// ---- cells ----

TEST(ReaderCells, RKValues) {
  struct Case {
    uint32_t rk;
    double value;
  };
  const Case cases[] = {
      {0x3FF00000, 1.0},       {0x3FF00001, 0.01},    {0x00000192, 100.0},
      {0x00000193, 1.0},       {0xFFFFFFEE, -5.0},    {0xFFFFFFEF, -0.05},
      {0x40590000, 100.0},     {0xC0000000, -2.0},    {0x7FFFFFFE, 536870911.0},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeRK(c.rk), c.value) << std::hex << c.rk;
}

TEST(ReaderCells, NumbersTextsAndBooleans) {
  Book b = WithXFs();
  b.G(rec::SST, Body().L(1).L(1).Str16(u"shared"));
  b.S(rec::NUMBER, test::biff::Number(0, 0, 2.5, 16))
      .S(rec::RK, Body().W(0).W(1).W(17).L(0x3FF00001))
      .S(rec::LABELSST, test::biff::LabelSst(0, 2, 0, 18))
      .S(rec::LABEL, Body().W(1).W(0).W(19).Str16(u"wide ü"))
      .S(rec::LABEL, Body().W(1).W(1).W(19).StrC("narrow"))
      // A rich LABEL: run count before the characters, the runs after them.
      .S(rec::LABEL, Body().W(1).W(2).W(19).W(4).B(0x09).W(1).Raw16(u"rich").L(0))
      .S(rec::RSTRING, Body().W(1).W(3).W(19).W(3).B(0).Raw8("abc").W(1).L(0))
      .S(rec::BOOLERR, Body().W(2).W(0).W(20).B(1).B(0))
      .S(rec::BOOLERR, Body().W(2).W(1).W(20).B(0).B(0))
      .S(rec::BOOLERR, Body().W(2).W(2).W(20).B(0x07).B(1));  // #DIV/0!
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Value(0, 0), Variant(2.5));
  EXPECT_EQ(r.XF(0, 0), 16);
  EXPECT_EQ(r.Value(0, 1), Variant(0.01));
  EXPECT_EQ(r.XF(0, 1), 17);
  EXPECT_EQ(r.Value(0, 2), Variant(u"shared"));
  EXPECT_EQ(r.XF(0, 2), 18);
  EXPECT_EQ(r.Value(1, 0), Variant(u"wide ü"));
  EXPECT_EQ(r.Value(1, 1), Variant(u"narrow"));
  EXPECT_EQ(r.Value(1, 2), Variant(u"rich"));
  EXPECT_EQ(r.Value(1, 3), Variant(u"abc"));
  EXPECT_EQ(r.Value(2, 0), Variant(true));
  EXPECT_EQ(r.Value(2, 1), Variant(false));
  EXPECT_EQ(r.Value(2, 2), Variant::Error(7));
  EXPECT_EQ(r.XF(2, 2), 20);
}

TEST(ReaderCells, MulRKAndMulBlank) {
  Book b = WithXFs();
  b.S(rec::NUMBER, test::biff::Number(1, 3, 9))
      .S(rec::MULRK, Body().W(0).W(2).W(16).L(0x3FF00000).W(17).L(0x40000000).W(18).L(0x00000192).W(4))
      .S(rec::MULBLANK, Body().W(1).W(2).W(16).W(17).W(18).W(19).W(5));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Value(0, 2), Variant(1.0));
  EXPECT_EQ(r.Value(0, 3), Variant(2.0));
  EXPECT_EQ(r.Value(0, 4), Variant(100.0));
  EXPECT_EQ(r.XF(0, 2), 16);
  EXPECT_EQ(r.XF(0, 3), 17);
  EXPECT_EQ(r.XF(0, 4), 18);
  EXPECT_FALSE(r.Exists(0, 5));
  for (int c = 2; c <= 5; ++c) {
    EXPECT_TRUE(r.Exists(1, c));
    EXPECT_TRUE(r.Value(1, c).IsNull());  // the number at column 3 is cleared
    EXPECT_EQ(r.XF(1, c), 14 + c);
  }
}

// A sheet of MULRK records and the same cells as one RK record each give the
// same store, in either date system: values, formats and their counts, row
// entries and bounds. The runs cross tile edges, fill tiles, come out of
// order, go over cells that exist, run past the last column, and the
// records lie across the edges of the reader's window.
TEST(ReaderCells, MulRKRunsMatchOneRKRecordPerCell) {
  struct Run {
    uint16_t row, col, count;
  };
  std::vector<Run> runs;
  for (uint16_t r = 0; r < 3000; ++r) runs.push_back({r, 3, 18});
  runs.push_back({1500, 0, 9});    // before the row's cells
  runs.push_back({40, 10, 20});    // over cells that exist
  runs.push_back({7000, 250, 6});  // to the last column
  runs.push_back({7001, 252, 9});  // past it: the pairs beyond are passed over
  for (bool date1904 : {false, true}) {
    SCOPED_TRACE(date1904 ? "1904" : "1900");
    auto build = [&](bool mulrk) {
      Book b = WithXFs();
      b.G(rec::DATEMODE, Body().W(date1904 ? 1 : 0));
      b.G(rec::XF, test::biff::XF8(14));  // 21: a date
      for (int i = 22; i < 26; ++i) b.G(rec::XF, test::biff::XF8());
      b.S(rec::NUMBER, test::biff::Number(41, 12, 9, 22));
      uint32_t seq = 0;
      for (const Run& rn : runs) {
        Body m;
        m.W(rn.row).W(rn.col);
        for (uint16_t i = 0; i < rn.count; ++i, ++seq) {
          const uint16_t xf = uint16_t(seq % 11 == 0 ? 15 : 16 + (seq / 4) % 10);
          // integers, hundredths and the double form in turn
          const uint32_t rk = seq % 3 == 0 ? (seq << 2) | 2 : seq % 3 == 1 ? (seq << 2) | 3 : 0x3FF00000u + (seq << 4);
          m.W(xf).L(rk);
          if (!mulrk && uint32_t(rn.col) + i <= 255)
            b.S(rec::RK, Body().W(rn.row).W(uint16_t(rn.col + i)).W(xf).L(rk));
        }
        m.W(uint16_t(rn.col + rn.count - 1));
        if (mulrk) b.S(rec::MULRK, m);
      }
      return b;
    };
    Read one(build(false)), run(build(true));
    ASSERT_EQ(one.result, 1);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(run.Cells().GetCellCount(), one.Cells().GetCellCount());
    EXPECT_EQ(run.Cells().GetMinRow(), one.Cells().GetMinRow());
    EXPECT_EQ(run.Cells().GetMaxRow(), one.Cells().GetMaxRow());
    EXPECT_EQ(run.Cells().GetMinCol(), one.Cells().GetMinCol());
    EXPECT_EQ(run.Cells().GetMaxCol(), one.Cells().GetMaxCol());
    std::vector<std::tuple<uint32_t, uint32_t, int32_t, Variant>> a, b;
    auto dump = [](Read& r, auto& out) {
      r.Cells().ForEachCell([&](uint32_t row, uint32_t col, TXLSCellRef& cell) {
        out.emplace_back(row, col, cell.FXFIndex, cell.GetValue(r.Cells(), uint16_t(row), uint8_t(col)));
      });
    };
    dump(one, a);
    dump(run, b);
    EXPECT_EQ(b, a);
    TqxFormatList& x1 = TXLSBook::Of(one.book).XFList();
    TqxFormatList& x2 = TXLSBook::Of(run.book).XFList();
    ASSERT_EQ(x2.GetListSize(), x1.GetListSize());
    for (int32_t i = 0; i < x1.GetListSize(); ++i)
      EXPECT_EQ(x2.GetItem(i)->FRefCount, x1.GetItem(i)->FRefCount) << "XF " << i;
    EXPECT_EQ(x2.FReferredCount, x1.FReferredCount);
    TXLSRowInfoList& r1 = TXLSWorksheet::Of(one.Sheet()).RowInfo();
    TXLSRowInfoList& r2 = TXLSWorksheet::Of(run.Sheet()).RowInfo();
    EXPECT_EQ(r2.GetRowCount(), r1.GetRowCount());
    for (const Run& rn : runs) {
      ASSERT_NE(r1.GetRowInfo(rn.row), nullptr) << rn.row;
      ASSERT_NE(r2.GetRowInfo(rn.row), nullptr) << rn.row;
      EXPECT_EQ(r2.GetRowInfo(rn.row)->FMinCol, r1.GetRowInfo(rn.row)->FMinCol) << rn.row;
      EXPECT_EQ(r2.GetRowInfo(rn.row)->FMaxCol, r1.GetRowInfo(rn.row)->FMaxCol) << rn.row;
    }
  }
}

// NUMBER and RK records gathered into runs give the store that one record at
// a time gives (a 1904 workbook without date formats takes each number on
// its own): runs across rows and tile edges, holes, repeated and out-of-order
// cells, short bodies, CONTINUE, ROW and DBCELL records and a text among
// them, columns past the last, formats never defined, and a file read from
// disk through a window whose edges fall inside records.
TEST(ReaderCells, NumberRunsMatchOneCellAtATime) {
  auto build = [](bool date1904) {
    Book b = WithXFs();
    b.G(rec::DATEMODE, Body().W(date1904 ? 1 : 0));
    for (int i = 21; i < 26; ++i) b.G(rec::XF, test::biff::XF8());
    b.G(rec::SST, Body().L(1).L(1).Str16(u"one"));
    uint32_t seq = 0;
    auto number = [&](uint16_t row, uint16_t col) {
      const uint16_t xf = uint16_t(seq % 29 == 0 ? 900 : 15 + (seq / 5) % 11);
      if (seq++ % 3 == 0)
        b.S(rec::RK, Body().W(row).W(col).W(xf).L((seq << 2) | 2));
      else
        b.S(rec::NUMBER, test::biff::Number(row, col, row * 1000.0 + col + 0.5, xf));
    };
    for (uint16_t r = 0; r < 4000; ++r) {
      if (r % 32 == 0)
        for (uint16_t k = r; k < r + 32; ++k) b.S(rec::ROW, Body().W(k).W(3).W(21).W(300).W(0).W(0).L(0x100));
      const uint16_t last = r % 5 == 0 ? 40 : 20;  // some rows run over more tiles
      for (uint16_t c = 3; c <= last; ++c) {
        if (r % 7 == 0 && c == 10) continue;  // a hole
        number(r, c);
        if (r % 11 == 0 && c == 8) number(r, c);                          // the same cell again
        if (r % 19 == 0 && c == 5) b.S(rec::CONTINUE, test::biff::Number(r, 6, 9));
        if (r % 23 == 0 && c == 12) b.S(rec::LABELSST, test::biff::LabelSst(r, 13, 0, 21));
        if (r % 17 == 0 && c == 14) b.S(rec::NUMBER, Body().W(r).W(15).W(16).L(0));  // short: no cell
      }
      if (r % 13 == 0) number(r, 1);  // before the row's cells
      if (r % 13 == 0) number(uint16_t(r / 2), 2);  // an earlier row
      if (r % 31 == 0)
        for (uint16_t c = 252; c < 260; ++c) number(r, c);  // past the last column
      if (r % 32 == 31) b.S(rec::DBCELL, Body().L(0).W(0));
    }
    return b;
  };
  const auto path = std::filesystem::temp_directory_path() /
                    ("tessel-number-runs-" + std::to_string(::getpid()) + ".xls");
  auto dump = [](TXLSWorkbook& book) {
    TXLSCellHeap& cells = TXLSWorksheet::Of(*book.GetWorksheets().Get(1)).Cells();
    std::vector<std::tuple<uint32_t, uint32_t, int32_t, Variant>> out;
    cells.ForEachCell([&](uint32_t row, uint32_t col, TXLSCellRef& cell) {
      out.emplace_back(row, col, cell.FXFIndex, cell.GetValue(cells, uint16_t(row), uint8_t(col)));
    });
    return out;
  };
  Read one(build(true));
  ASSERT_EQ(one.result, 1);
  const auto want = dump(one.book);
  ASSERT_GT(want.size(), 60000u);
  for (bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    TXLSWorkbook book;
    const test::biff::Bytes bytes = build(false).Build();
    if (fromFile) {
      {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      }
      ASSERT_GT(bytes.size(), size_t{3} << 17);  // over several windows
      ASSERT_EQ(book.Open(path.string()), 1);
      std::filesystem::remove(path);
    } else {
      ASSERT_EQ(test::biff::OpenBytes(book, bytes), 1);
    }
    TXLSCellHeap& cells = TXLSWorksheet::Of(*book.GetWorksheets().Get(1)).Cells();
    EXPECT_EQ(cells.GetCellCount(), one.Cells().GetCellCount());
    EXPECT_EQ(cells.GetMinRow(), one.Cells().GetMinRow());
    EXPECT_EQ(cells.GetMaxRow(), one.Cells().GetMaxRow());
    EXPECT_EQ(cells.GetMinCol(), one.Cells().GetMinCol());
    EXPECT_EQ(cells.GetMaxCol(), one.Cells().GetMaxCol());
    EXPECT_EQ(dump(book) == want, true);
    TqxFormatList& x1 = TXLSBook::Of(one.book).XFList();
    TqxFormatList& x2 = TXLSBook::Of(book).XFList();
    ASSERT_EQ(x2.GetListSize(), x1.GetListSize());
    for (int32_t i = 0; i < x1.GetListSize(); ++i)
      EXPECT_EQ(x2.GetItem(i)->FRefCount, x1.GetItem(i)->FRefCount) << "XF " << i;
    EXPECT_EQ(x2.FReferredCount, x1.FReferredCount);
    TXLSRowInfoList& r1 = TXLSWorksheet::Of(one.Sheet()).RowInfo();
    TXLSRowInfoList& r2 = TXLSWorksheet::Of(*book.GetWorksheets().Get(1)).RowInfo();
    ASSERT_EQ(r2.GetRowCount(), r1.GetRowCount());
    for (int32_t row = 0; row < 4000; ++row) {
      const TXLSRowInfo* a = r1.GetRowInfo(row);
      const TXLSRowInfo* c = r2.GetRowInfo(row);
      ASSERT_NE(a, nullptr) << row;
      ASSERT_NE(c, nullptr) << row;
      EXPECT_EQ(c->FMinCol, a->FMinCol) << row;
      EXPECT_EQ(c->FMaxCol, a->FMaxCol) << row;
      EXPECT_EQ(c->FHeight, 300) << row;
    }
  }
}

// ROW and DBCELL records read among the cell records: a ROW's CONTINUE adds
// nothing, an empty ROW makes no entry, and a ROW or DBCELL between a formula
// and its STRING record ends the wait for the text as any other record does.
TEST(ReaderCells, RowRecordsAmongCellRecords) {
  const Body formula = Body().W(6).W(0).W(21).B(0).Zeros(5).W(0xFFFF).W(0).L(0).W(0);
  const Body str = Body().W(3).B(0).Raw8("abc");
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, Body>> recs;
    std::vector<int> rows;  // rows with an entry of height 400
    Variant formulaValue;   // of the cell (6, 0), when a formula is read
  };
  const Body row2 = Body().W(2).W(0).W(4).W(400).W(0).W(0).L(0x100);
  const Case cases[] = {
      {"row, continue, cells",
       {{rec::ROW, row2}, {rec::CONTINUE, Body().W(3).W(0).W(4).W(400).W(0).W(0).L(0x100)},
        {rec::NUMBER, test::biff::Number(2, 0, 1)}},
       {2}, Variant::Null()},
      {"empty row", {{rec::ROW, Body()}, {rec::ROW, row2}}, {2}, Variant::Null()},
      {"formula, text", {{rec::FORMULA, formula}, {rec::STRING, str}}, {}, Variant(u"abc")},
      {"formula, row, text", {{rec::FORMULA, formula}, {rec::ROW, row2}, {rec::STRING, str}}, {2}, Variant::Null()},
      {"formula, dbcell, text", {{rec::FORMULA, formula}, {rec::DBCELL, Body().L(0)}, {rec::STRING, str}}, {},
       Variant::Null()},
      {"formula, empty row, text", {{rec::FORMULA, formula}, {rec::ROW, Body()}, {rec::STRING, str}}, {},
       Variant(u"abc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Book b = WithXFs();
    b.G(rec::XF, test::biff::XF8());
    for (const auto& [id, body] : c.recs) b.S(id, body);
    Read r(b);
    ASSERT_EQ(r.result, 1);
    TXLSRowInfoList& rows = TXLSWorksheet::Of(r.Sheet()).RowInfo();
    EXPECT_EQ(rows.GetRowCount(), int32_t(c.rows.size() + (r.Exists(6, 0) ? 1 : 0)));
    for (int row : c.rows) {
      ASSERT_NE(rows.GetRowInfo(row), nullptr) << row;
      EXPECT_EQ(rows.GetRowInfo(row)->FHeight, 400) << row;
    }
    if (r.Exists(6, 0)) {
      EXPECT_EQ(r.Value(6, 0), c.formulaValue);
    }
  }
}

// Cells in any order and the same cell more than once: the last record wins,
// its format holds the only reference, a text it replaced is let go.
TEST(ReaderCells, RepeatedAndOutOfOrderCells) {
  Book b = WithXFs();
  for (int i = 21; i < 25; ++i) b.G(rec::XF, test::biff::XF8(i - 20));
  b.G(rec::SST, Body().L(3).L(2).Str16(u"one").Str16(u"two"));
  b.S(rec::LABELSST, test::biff::LabelSst(5, 3, 0, 21))
      .S(rec::NUMBER, test::biff::Number(5, 3, 1.5, 22))   // replaces the text
      .S(rec::RK, Body().W(2).W(9).W(22).L(0x3FF00000))    // an earlier row
      .S(rec::NUMBER, test::biff::Number(5, 1, 4, 21))     // an earlier column
      .S(rec::LABELSST, test::biff::LabelSst(2, 9, 1, 23))  // replaces the number
      .S(rec::MULRK, Body().W(5).W(0).W(23).L(0x3FF00000).W(23).L(0x40000000).W(1))
      .S(rec::BOOLERR, Body().W(5).W(0).W(21).B(1).B(0))
      .S(rec::MULBLANK, Body().W(2).W(8).W(22).W(21).W(9));  // clears the text at column 9
  Read r(b);
  ASSERT_EQ(r.result, 1);
  struct Want {
    int row, col, xf;
    Variant value;
  };
  const Want want[] = {
      {5, 0, 21, Variant(true)}, {5, 1, 23, Variant(2.0)}, {5, 3, 22, Variant(1.5)},
      {2, 8, 22, Variant::Null()}, {2, 9, 21, Variant::Null()},
  };
  for (const Want& w : want) {
    EXPECT_EQ(r.Value(w.row, w.col), w.value) << w.row << "," << w.col;
    EXPECT_EQ(r.XF(w.row, w.col), w.xf) << w.row << "," << w.col;
  }
  EXPECT_EQ(r.Cells().GetCellCount(), 5);
  EXPECT_EQ(r.Cells().GetMinRow(), 2);
  EXPECT_EQ(r.Cells().GetMaxCol(), 9);
  const TXLSRowInfo* row5 = TXLSWorksheet::Of(r.Sheet()).RowInfo().GetRowInfo(5);
  ASSERT_NE(row5, nullptr);
  EXPECT_EQ(row5->FMinCol, 0);
  EXPECT_EQ(row5->FMaxCol, 3);
  // The XFs the cells hold, counted once per cell, over what XF 24 (held by no cell) has.
  TqxFormatList& xfs = TXLSBook::Of(r.book).XFList();
  const int32_t base = xfs.GetItem(24)->FRefCount;
  EXPECT_EQ(xfs.GetItem(21)->FRefCount - base, 2);
  EXPECT_EQ(xfs.GetItem(22)->FRefCount - base, 2);
  EXPECT_EQ(xfs.GetItem(23)->FRefCount - base, 1);
  // Neither text is held any more.
  TXLSStringTable& sst = *r.Cells().GetStringTable();
  EXPECT_EQ(sst.GetRefCount(sst.GetHashValue(u"one")), 0);
  EXPECT_EQ(sst.GetRefCount(sst.GetHashValue(u"two")), 0);
}

TEST(ReaderCells, ColumnsAndFormatsOutsideTheFileAreNotUsed) {
  Book b = WithXFs();
  b.S(rec::NUMBER, test::biff::Number(0, 256, 1))
      .S(rec::NUMBER, test::biff::Number(0, 0, 2, 900))  // XF 900 was never defined
      .S(rec::MULRK, Body().W(1).W(254).W(16).L(0x3FF00000).W(16).L(0x3FF00000).W(16).L(0x3FF00000).W(256))
      .S(rec::MULBLANK, Body().W(2).W(255).W(16).W(16).W(16).W(257))
      .S(rec::LABEL, Body().W(3).W(300).W(16).Str16(u"x"));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Value(0, 0), Variant(2.0));
  EXPECT_EQ(r.XF(0, 0), 0);
  EXPECT_TRUE(r.Exists(1, 254));
  EXPECT_TRUE(r.Exists(1, 255));
  EXPECT_TRUE(r.Exists(2, 255));
  EXPECT_EQ(r.Cells().GetMaxCol(), 255);
  EXPECT_EQ(r.Cells().GetCellCount(), 4);
}

TEST(ReaderCells, ShortCellRecordsAreIgnored) {
  Book b = WithXFs();
  b.S(rec::NUMBER, Body().W(0).W(0).W(16).L(0))  // 10 of 14 bytes
      .S(rec::RK, Body().W(0).W(1).W(16))
      .S(rec::LABELSST, Body().W(0).W(2).W(16).W(0))
      .S(rec::MULRK, Body().W(0).W(3).W(16).L(0).B(0))
      .S(rec::BOOLERR, Body().W(0).W(4).W(16).B(1));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Cells().GetCellCount(), 0);
}

// Cell records among the records around them: a CONTINUE after a cell record
// adds nothing to it and stores no cell of its own, cells inside a custom
// view are not the sheet's, empty bodies and bytes past the last MULRK pair
// make no cell.
TEST(ReaderCells, CellRecordsAmongOtherRecords) {
  constexpr uint16_t USERSVIEWBEGIN = 0x01AA, USERSVIEWEND = 0x01AB;
  Body view;
  view.Zeros(64);
  const Body mulrk = Body().W(1).W(4).W(22).L(0x40000000).W(23).L(0x00000192).W(5);
  struct Want {
    int row, col, xf;
    Variant value;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, Body>> recs;
    std::vector<Want> cells;
  };
  const Case cases[] = {
      {"continue after each kind",
       {{rec::NUMBER, test::biff::Number(0, 0, 1.5, 21)},
        {rec::CONTINUE, test::biff::Number(0, 1, 9, 21)},
        {rec::RK, Body().W(0).W(2).W(22).L(0x3FF00000)},
        {rec::CONTINUE, Body().W(0).W(3).W(22).L(0x3FF00000)},
        {rec::MULRK, mulrk},
        {rec::CONTINUE, test::biff::Number(1, 6, 9, 21)},
        {rec::CONTINUE, Body()},
        {rec::LABELSST, test::biff::LabelSst(2, 0, 0, 24)},
        {rec::CONTINUE, Body().Zeros(3)},
        {rec::NUMBER, test::biff::Number(2, 1, -2, 25)}},
       {{0, 0, 21, Variant(1.5)},
        {0, 2, 22, Variant(1.0)},
        {1, 4, 22, Variant(2.0)},
        {1, 5, 23, Variant(100.0)},
        {2, 0, 24, Variant(u"one")},
        {2, 1, 25, Variant(-2.0)}}},
      {"custom view",
       {{USERSVIEWBEGIN, view},
        {rec::NUMBER, test::biff::Number(0, 0, 1, 21)},
        {rec::MULRK, mulrk},
        {rec::LABELSST, test::biff::LabelSst(2, 0, 0, 24)},
        {USERSVIEWEND, Body().W(0)},
        {rec::RK, Body().W(3).W(3).W(22).L(0x3FF00000)}},
       {{3, 3, 22, Variant(1.0)}}},
      {"empty bodies",
       {{rec::NUMBER, Body()},
        {rec::RK, Body()},
        {rec::MULRK, Body()},
        {rec::LABELSST, Body()},
        {rec::NUMBER, test::biff::Number(4, 4, 3, 21)}},
       {{4, 4, 21, Variant(3.0)}}},
      {"bytes past the last pair",
       {{rec::MULRK, Body().W(5).W(0).W(21).L(0x3FF00000).W(22).L(0x40000000).W(1).B(7).B(7).B(7)}},
       {{5, 0, 21, Variant(1.0)}, {5, 1, 22, Variant(2.0)}}},
      {"text result, cell, continued text",
       {{rec::FORMULA, Body().W(6).W(0).W(21).B(0).Zeros(5).W(0xFFFF).W(0).L(0).W(0)},
        {rec::NUMBER, test::biff::Number(6, 1, 7, 21)},
        {rec::STRING, Body().W(6).B(0).Raw8("abc")},
        {rec::CONTINUE, Body().B(1).Raw16(u"xyz")},
        {rec::RK, Body().W(6).W(2).W(22).L(0x3FF00000)}},
       {{6, 0, 21, Variant::Null()}, {6, 1, 21, Variant(7.0)}, {6, 2, 22, Variant(1.0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Book b = WithXFs();
    for (int i = 21; i < 27; ++i) b.G(rec::XF, test::biff::XF8(i - 20));
    b.G(rec::SST, Body().L(1).L(1).Str16(u"one"));
    for (const auto& [id, body] : c.recs) b.S(id, body);
    Read r(b);
    ASSERT_EQ(r.result, 1);
    for (const Want& w : c.cells) {
      EXPECT_EQ(r.Value(w.row, w.col), w.value) << w.row << "," << w.col;
      EXPECT_EQ(r.XF(w.row, w.col), w.xf) << w.row << "," << w.col;
    }
    EXPECT_EQ(r.Cells().GetCellCount(), static_cast<int64_t>(c.cells.size()));
    // Each cell holds one reference to its format, over what XF 26 (held by no cell) has.
    TqxFormatList& xfs = TXLSBook::Of(r.book).XFList();
    const int32_t base = xfs.GetItem(26)->FRefCount;
    for (int xf = 21; xf <= 25; ++xf) {
      int64_t held = 0;
      for (const Want& w : c.cells) held += w.xf == xf;
      EXPECT_EQ(xfs.GetItem(xf)->FRefCount - base, held) << "XF " << xf;
    }
  }
}

// Formulas whose bytes do not translate (here an error constant, 1C 2A)
// keep the result the file cached as the cell's value.
TEST(ReaderCells, FormulaCellsKeepTheirCachedResult) {
  auto formula = [](uint16_t row, uint16_t col, Body result) {
    Body f;
    f.W(row).W(col).W(16).Raw(result.bytes()).W(0).L(0).W(2).B(0x1C).B(0x2A);
    return f;
  };
  auto special = [](uint8_t kind, uint8_t value) {
    Body r;
    return r.B(kind).B(0).B(value).B(0).B(0).B(0).W(0xFFFF);
  };
  Book b = WithXFs();
  b.S(rec::FORMULA, formula(0, 0, Body().D(12.5)))
      .S(rec::FORMULA, formula(0, 1, special(1, 1)))
      .S(rec::FORMULA, formula(0, 2, special(2, 0x2A)))  // #N/A
      .S(rec::FORMULA, formula(0, 3, special(3, 0)))     // empty text
      .S(rec::FORMULA, formula(1, 0, special(0, 0)))
      .S(rec::STRING, Body().Str16(u"text result"))
      // The text of a shared formula's anchor follows its SHRFMLA.
      .S(rec::FORMULA, formula(1, 1, special(0, 0)))
      .S(rec::SHRFMLA, Body().W(1).W(2).B(1).B(1).W(0).W(0))
      .S(rec::STRING, Body().StrC("after shrfmla"))
      // A STRING that does not follow its FORMULA belongs to no cell.
      .S(rec::FORMULA, formula(2, 0, special(0, 0)))
      .S(rec::NUMBER, test::biff::Number(2, 1, 5))
      .S(rec::STRING, Body().Str16(u"stray"));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Value(0, 0), Variant(12.5));
  EXPECT_EQ(r.Value(0, 1), Variant(true));
  EXPECT_EQ(r.Value(0, 2), Variant::Error(0x2A));
  EXPECT_EQ(r.Value(0, 3), Variant(u""));
  EXPECT_EQ(r.Value(1, 0), Variant(u"text result"));
  EXPECT_EQ(r.Value(1, 1), Variant(u"after shrfmla"));
  EXPECT_TRUE(r.Value(2, 0).IsNull());
  EXPECT_EQ(r.XF(2, 0), 16);
  EXPECT_EQ(r.Value(2, 1), Variant(5.0));
}

TEST(ReaderCells, StringRecordContinued) {
  Book b = WithXFs();
  Body result;
  result.B(0).B(0).B(0).B(0).B(0).B(0).W(0xFFFF);
  b.S(rec::FORMULA, Body().W(0).W(0).W(16).Raw(result.bytes()).W(0).L(0).W(0));
  b.S(rec::STRING, Body().W(6).B(0).Raw8("abc"));
  b.S(rec::CONTINUE, Body().B(1).Raw16(u"жзи"));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Value(0, 0), Variant(u"abcжзи"));
}

TEST(ReaderCells, Biff5Cells) {
  Book b;
  b.biff8 = false;
  b.S(rec::LABEL, Body().W(0).W(0).W(0).Str8("Gr\xFC\xDF" "e \x80"))
      .S(rec::RSTRING, Body().W(0).W(1).W(0).Str8("rich").B(1).W(0))
      .S(rec::RK, Body().W(0).W(2).W(0).L(0x3FF00000));
  Body result;
  result.B(0).B(0).B(0).B(0).B(0).B(0).W(0xFFFF);
  b.S(rec::FORMULA, Body().W(1).W(0).W(0).Raw(result.bytes()).W(0).L(0).W(0));
  b.S(rec::STRING, Body().Str8("biff5 text"));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Value(0, 0), Variant(u"Grüße €"));  // no CODEPAGE: Windows Latin-1
  EXPECT_EQ(r.Value(0, 1), Variant(u"rich"));
  EXPECT_EQ(r.Value(0, 2), Variant(1.0));
  EXPECT_EQ(r.Value(1, 0), Variant(u"biff5 text"));
  EXPECT_EQ(r.book.GetFileFormat(), 1);
}

// ---- rows, columns, merged cells ----

TEST(ReaderCells, RowsAndColumns) {
  Book b = WithXFs();
  // Row 3: 30 points, custom height, hidden, outline level 2, format XF 17.
  b.S(rec::ROW, Body().W(3).W(0).W(4).W(600).W(0).W(0).L(0x20 | 0x40 | 0x80 | 1 | (17u << 16)));
  // Row 4: default height (bit 15), a format the file never defined.
  b.S(rec::ROW, Body().W(4).W(0).W(4).W(0x8000 | 255).W(0).W(0).L(0x80 | (999u << 16)));
  // Columns 250 to 256 (the last one beyond the sheet), width 12 characters, hidden, level 3.
  b.S(rec::COLINFO, Body().W(250).W(256).W(12 * 256 + 182).W(18).W(0x0201).W(0));
  b.S(rec::COLINFO, Body().W(9).W(8).W(5000).W(18).W(0).W(0));  // last before first
  Read r(b);
  ASSERT_EQ(r.result, 1);
  TXLSRowInfoList& rows = TXLSWorksheet::Of(r.Sheet()).RowInfo();
  const TXLSRowInfo* row3 = rows.GetRowInfo(3);
  ASSERT_NE(row3, nullptr);
  EXPECT_EQ(row3->FHeight, 600);
  EXPECT_TRUE(row3->FHeightSet);
  EXPECT_TRUE(row3->FHidden);
  EXPECT_TRUE(row3->FUnsynced);
  EXPECT_EQ(row3->GetOutlineLevel(), 2);
  EXPECT_EQ(rows.GetXF(3), 17);
  const TXLSRowInfo* row4 = rows.GetRowInfo(4);
  ASSERT_NE(row4, nullptr);
  EXPECT_FALSE(row4->FHeightSet);
  EXPECT_FALSE(row4->FXFIndexSet);
  TXLSColumnInfoList& cols = TXLSWorksheet::Of(r.Sheet()).ColumnInfo();
  for (int c = 250; c <= 255; ++c) {
    SCOPED_TRACE(c);
    EXPECT_FLOAT_EQ(cols.GetWidth(c), 12.0f);
    EXPECT_TRUE(cols.GetHidden(c));
    EXPECT_EQ(cols.GetOutlineLevel(c), 3);
    EXPECT_EQ(cols.GetXF(c), 18);
  }
  EXPECT_EQ(cols.GetColInfo(8), nullptr);
  EXPECT_EQ(cols.GetColInfo(249), nullptr);
}

TEST(ReaderCells, MergedCells) {
  Book b = WithXFs();
  b.S(rec::NUMBER, test::biff::Number(0, 0, 1)).S(rec::NUMBER, test::biff::Number(1, 1, 2));
  // A1:B2; B2:C3 overlaps it and is dropped; D1:E1; a count beyond the bytes.
  b.S(rec::MERGEDCELLS, Body().W(40).W(0).W(1).W(0).W(1).W(1).W(2).W(1).W(2).W(0).W(0).W(3).W(4));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  TXLSMergeData d;
  ASSERT_TRUE(r.Cells().GetMergeData(0, 0, d));
  EXPECT_EQ(d.RowCount, 2u);
  EXPECT_EQ(d.ColCount, 2u);
  EXPECT_EQ(r.Value(0, 0), Variant(1.0));
  EXPECT_TRUE(r.Value(1, 1).IsNull());  // covered by A1's area
  EXPECT_FALSE(r.Cells().GetMergeData(2, 2, d));
  ASSERT_TRUE(r.Cells().GetMergeData(0, 3, d));
  EXPECT_EQ(d.ColCount, 2u);
}

TEST(ReaderCells, MergedAreasAreBounded) {
  // Areas within the budget merge; whole-sheet areas, over and over, pass it:
  // the open fails there, no area is merged in part, the rest is not read.
  Book b;
  b.S(rec::MERGEDCELLS, Body().W(1).W(0).W(1).W(0).W(1));
  b.NewSheet(u"Sheet2");
  Body m;
  m.W(40);
  for (int i = 0; i < 40; ++i) m.W(0).W(65535).W(0).W(255);
  b.S(rec::MERGEDCELLS, m);
  b.NewSheet(u"Sheet3");
  b.S(rec::NUMBER, test::biff::Number(0, 0, 1));
  Read r(b);
  ASSERT_EQ(r.result, xlsTooManyMergedCells);
  TXLSMergeData d;
  EXPECT_TRUE(r.Cells().GetMergeData(1, 1, d));
  EXPECT_EQ(TXLSWorksheet::Of(*r.book.GetWorksheets().Get(2)).Cells().GetCellCount(), 0);
  EXPECT_EQ(TXLSWorksheet::Of(*r.book.GetWorksheets().Get(3)).Cells().GetCellCount(), 0);
}

// ---- page setup ----

TEST(ReaderPageSetup, HeaderAndFooterSections) {
  struct Case {
    std::u16string text, left, center, right;
  };
  const Case cases[] = {
      {u"&LLeft&CCentre&RRight", u"Left", u"Centre", u"Right"},
      {u"&LA&&RB", u"A&&RB", u"", u""},
      // Text before any marker is shown in the centre (LibreOffice does the same).
      {u"no marker", u"", u"no marker", u""},
      {u"&P", u"", u"&P", u""},
      {u"&&L&P", u"", u"&&L&P", u""},
      {u"&CPage &P", u"", u"Page &P", u""},
      {u"&CC&R", u"", u"C&R", u""},  // an empty right section stays in the text
      {u"before&LL", u"L", u"before", u""},
      {u"x&CC", u"", u"xC", u""},
  };
  for (const Case& c : cases) {
    std::u16string l, m, r;
    SplitHeaderFooter(c.text, l, m, r);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(m, c.center);
    EXPECT_EQ(r, c.right);
  }
  Book b;
  b.S(rec::HEADER, Body().Str16(u"&Lh1&Rh3")).S(rec::FOOTER, Body().Str16(u"&Cf2"));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  TXLSPageSetup& ps = r.Sheet().GetPageSetup();
  EXPECT_EQ(ps.GetLeftHeader(), u"h1");
  EXPECT_EQ(ps.GetRightHeader(), u"h3");
  EXPECT_EQ(ps.GetCenterFooter(), u"f2");
}

Body SetupRecord(uint16_t scale, uint16_t wide, uint16_t tall, bool portrait) {
  Body s;
  return s.W(9).W(scale).W(1).W(wide).W(tall).W(portrait ? 0x02 : 0x00).W(600).W(600).D(0.3).D(0.4).W(1);
}

TEST(ReaderPageSetup, SetupFollowsWsboolFitToPages) {
  struct Case {
    uint16_t wsbool;
    bool fit;
  };
  for (const Case& c : {Case{0x04C1, false}, Case{0x05C1, true}}) {
    SCOPED_TRACE(c.wsbool);
    Book b;
    b.S(rec::WSBOOL, Body().W(c.wsbool)).S(rec::SETUP, SetupRecord(75, 2, 3, false));
    Read r(b);
    ASSERT_EQ(r.result, 1);
    TXLSPageSetup& ps = r.Sheet().GetPageSetup();
    EXPECT_EQ(TXLSPageSetupFields::Zoom(ps), 75);
    EXPECT_EQ(TXLSPageSetupFields::IsFitToPages(ps), c.fit);
    EXPECT_EQ(ps.GetPaperSize(), 9);
    EXPECT_EQ(ps.GetOrientation(), 2);
    EXPECT_EQ(TXLSPageSetupFields::FitToPagesWide(ps), 2);
    EXPECT_EQ(TXLSPageSetupFields::FitToPagesTall(ps), 3);
    EXPECT_DOUBLE_EQ(ps.GetHeaderMargin(), 0.3);
    EXPECT_DOUBLE_EQ(ps.GetFooterMargin(), 0.4);
    EXPECT_EQ(r.Sheet().GetOutline().GetSummaryRow(), 1);
    EXPECT_EQ(r.Sheet().GetOutline().GetSummaryColumn(), 1);
  }
}

TEST(ReaderPageSetup, CustomViewsKeepTheirSettingsToThemselves) {
  Book b;
  b.S(rec::SETUP, SetupRecord(75, 2, 3, true)).S(rec::LEFTMARGIN, Body().D(1.5));
  Body view;
  for (int i = 0; i < 64; ++i) view.B(0);
  b.S(0x01AA, view)
      .S(rec::SETUP, SetupRecord(50, 1, 1, false))
      .S(rec::LEFTMARGIN, Body().D(0.2))
      .S(rec::HEADER, Body().Str16(u"&Cview"))
      .S(0x01AB, Body().W(0));
  b.S(0x0027, Body().D(2.5));  // RIGHTMARGIN after the view: the sheet's again
  Read r(b);
  ASSERT_EQ(r.result, 1);
  TXLSPageSetup& ps = r.Sheet().GetPageSetup();
  EXPECT_EQ(TXLSPageSetupFields::Zoom(ps), 75);
  EXPECT_EQ(ps.GetOrientation(), 1);
  EXPECT_DOUBLE_EQ(ps.GetLeftMargin(), 1.5);
  EXPECT_DOUBLE_EQ(ps.GetRightMargin(), 2.5);
  EXPECT_EQ(ps.GetCenterHeader(), u"");
}

TEST(ReaderPageSetup, PrinterFieldsMarkedInvalidAreNotTaken) {
  // Bit 2 of the options: paper, scale and orientation hold no settings (a
  // sheet never set up for a printer); fit-to-pages and the margins still count.
  Book b;
  b.S(rec::SETUP, Body().W(0).W(255).W(1).W(2).W(3).W(0x04).W(4).W(7).D(0.3).D(0.4).W(3));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  TXLSPageSetup& ps = r.Sheet().GetPageSetup();
  EXPECT_EQ(TXLSPageSetupFields::Zoom(ps), 100);
  EXPECT_EQ(ps.GetOrientation(), 1);
  EXPECT_EQ(ps.GetPaperSize(), 256);
  EXPECT_EQ(TXLSPageSetupFields::FitToPagesWide(ps), 2);
  EXPECT_DOUBLE_EQ(ps.GetFooterMargin(), 0.4);
}

TEST(ReaderPageSetup, MarginsCentringGridlinesAndBreaks) {
  for (bool biff8 : {true, false}) {
    SCOPED_TRACE(biff8 ? "BIFF8" : "BIFF5");
    Book b;
    b.biff8 = biff8;
    b.S(rec::LEFTMARGIN, Body().D(1.25)).S(rec::HCENTER, Body().W(1)).S(rec::PRINTGRIDLINES, Body().W(1));
    Body rows, cols;
    rows.W(3);
    cols.W(2);
    for (uint16_t p : {20, 5, 20}) biff8 ? rows.W(p).W(0).W(255) : rows.W(p);
    for (uint16_t p : {300, 4}) biff8 ? cols.W(p).W(0).W(65535) : cols.W(p);
    b.S(rec::HPAGEBREAKS, rows).S(rec::VPAGEBREAKS, cols);
    Read r(b);
    ASSERT_EQ(r.result, 1);
    TXLSPageSetup& ps = r.Sheet().GetPageSetup();
    EXPECT_DOUBLE_EQ(ps.GetLeftMargin(), 1.25);
    EXPECT_TRUE(ps.GetCenterHorizontally());
    EXPECT_TRUE(ps.GetPrintGridlines());
    TXLSHPageBreaks& h = r.Sheet().GetHPageBreaks();
    ASSERT_EQ(h.GetCount(), 2);
    EXPECT_EQ(h.GetPosition(1), 5);
    EXPECT_EQ(h.GetPosition(2), 20);
    TXLSVPageBreaks& v = r.Sheet().GetVPageBreaks();
    ASSERT_EQ(v.GetCount(), 1);  // column 300 is beyond the sheet
    EXPECT_EQ(v.GetPosition(1), 4);
  }
}

TEST(ReaderPageSetup, PageBreaksAreBounded) {
  Book b;
  for (int k = 0; k < 70; ++k) {
    Body rows;
    rows.W(1000);
    for (int i = 0; i < 1000; ++i) rows.W(uint16_t(k * 1000 + i)).W(0).W(255);
    b.S(rec::HPAGEBREAKS, rows);
  }
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Sheet().GetHPageBreaks().GetCount(), 1026);
}

// ---- view ----

TEST(ReaderView, ZoomFromScl) {
  struct Case {
    uint16_t num, den;
    int zoom;
  };
  for (const Case& c : {Case{3, 4, 75}, Case{1, 0, 100}, Case{5, 8, 62}, Case{1, 1, 100}, Case{9, 2, 100}}) {
    SCOPED_TRACE(c.num * 1000 + c.den);
    Book b;
    b.S(rec::SCL, Body().W(c.num).W(c.den));
    Read r(b);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.Sheet().GetZoom(), Variant(c.zoom));
  }
}

TEST(ReaderView, PanesFrozenAndSplit) {
  {
    Book b;
    b.S(rec::WINDOW2, Body().W(0x06B6 | 0x0008).W(0).W(0).L(0)).S(rec::PANE, Body().W(1).W(2).W(2).W(1).B(0));
    Read r(b);
    ASSERT_EQ(r.result, 1);
    ASSERT_NE(r.Sheet().GetPanes(), nullptr);
    EXPECT_TRUE(r.Sheet().GetFrozen());
    // Frozen panes keep their row and column counts in the split positions.
    EXPECT_FLOAT_EQ(r.Sheet().GetPanes()->GetY(), 2);
    EXPECT_FLOAT_EQ(r.Sheet().GetPanes()->GetX(), 1);
    EXPECT_EQ(r.Sheet().GetPanes()->GetRowTop(), 2);
    EXPECT_EQ(r.Sheet().GetPanes()->GetColLeft(), 1);
  }
  {
    Book b;
    b.S(rec::WINDOW2, Body().W(0x06B6).W(0).W(0).L(0)).S(rec::PANE, Body().W(390).W(255).W(0).W(0).B(0));
    Read r(b);
    ASSERT_EQ(r.result, 1);
    ASSERT_NE(r.Sheet().GetPanes(), nullptr);
    EXPECT_FALSE(r.Sheet().GetFrozen());
    EXPECT_FLOAT_EQ(r.Sheet().GetPanes()->GetX(), 0);
    EXPECT_FLOAT_EQ(r.Sheet().GetPanes()->GetY(), 0);
  }
}

TEST(ReaderView, Window2Flags) {
  Book b;
  b.G(rec::WINDOW1, Body().W(0).W(0).W(9660).W(5490).W(0x38).W(1).W(0).W(1).W(600));
  b.NewSheet(u"A").NewSheet(u"B");
  // Sheet A: grid lines off, zeros hidden, right to left, not selected; top row 10, left column 3.
  b.sheets[0].emplace_back(rec::WINDOW2, Body().W(0x0040).W(10).W(3).L(0));
  // Sheet B: the usual flags, selected.
  b.sheets[1].emplace_back(rec::WINDOW2, Body().W(0x06B6).W(0).W(0).L(0));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  auto a = r.book.GetWorksheets().Get(1), s = r.book.GetWorksheets().Get(2);
  EXPECT_FALSE(a->GetDisplayGridLines());
  EXPECT_FALSE(a->GetDisplayZeros());
  EXPECT_TRUE(a->GetDisplayRightToLeft());
  EXPECT_EQ(a->GetScrollRow(), 11);
  EXPECT_EQ(a->GetScrollColumn(), 4);
  EXPECT_TRUE(s->GetDisplayGridLines());
  EXPECT_TRUE(s->GetDisplayZeros());
  EXPECT_TRUE(s->GetSelected());
  EXPECT_FALSE(a->GetSelected());
}

TEST(ReaderView, SelectionOfTheActiveReference) {
  struct Case {
    bool biff8;
    Body body;
    TXLSRect rect;
  };
  Case cases[] = {
      // Two references, the second active: C3:D5.
      {true, Body().B(3).W(2).W(2).W(1).W(2).W(0).W(0).B(0).B(0).W(2).W(4).B(2).B(3), {2, 2, 4, 3}},
      // A whole BIFF5 column: rows 0 to 0x3FFF.
      {false, Body().B(3).W(0).W(1).W(0).W(1).W(0).W(0x3FFF).B(1).B(1), {0, 1, 65535, 1}},
      // The active index points past the references: nothing changes.
      {true, Body().B(3).W(0).W(0).W(5).W(1).W(7).W(7).B(1).B(1), {0, 0, 0, 0}},
  };
  for (Case& c : cases) {
    Book b;
    b.biff8 = c.biff8;
    b.S(rec::SELECTION, c.body);
    Read r(b);
    ASSERT_EQ(r.result, 1);
    const TXLSRect& s = r.Sheet().GetSelectionRect();
    EXPECT_EQ(s.row1, c.rect.row1);
    EXPECT_EQ(s.col1, c.rect.col1);
    EXPECT_EQ(s.row2, c.rect.row2);
    EXPECT_EQ(s.col2, c.rect.col2);
  }
}

TEST(ReaderView, SheetSettingsAndProtection) {
  Book b;
  b.S(rec::DEFAULTROWHEIGHT, Body().W(0).W(300))
      .S(rec::STANDARDWIDTH, Body().W(12 * 256 + 182))
      .S(rec::PROTECT, Body().W(1))
      .S(rec::PASSWORD, Body().W(0x8A11))
      .S(rec::FEATHEADR, Body().W(0x0867).Zeros(17).W(0x4403).Zeros(4))
      .S(rec::CODENAME, Body().Str16(u"Sheet1Code"));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  IXLSWorksheet& s = r.Sheet();
  EXPECT_DOUBLE_EQ(s.GetStdHeight(), 15.0);
  EXPECT_NEAR(s.GetStdWidth(), 12.0, 1e-6);
  EXPECT_TRUE(s.GetIsProtected());
  EXPECT_EQ(TXLSWorksheet::Of(s).ProtectState().EncodedPassword(), 0x8A11);
  EXPECT_EQ(TXLSWorksheet::Of(s).ProtectState().Options(), 0x4403);
  EXPECT_EQ(TXLSWorksheet::Of(s).VBAObjectName(), u"Sheet1Code");
}

TEST(ReaderView, EmbeddedChartRecordsStayOutOfTheSheet) {
  Book b;
  b.S(rec::NUMBER, test::biff::Number(0, 0, 1))
      .S(rec::BOF, test::biff::Bof(0x0600, 0x0020))
      .S(rec::NUMBER, test::biff::Number(5, 5, 99))  // a chart's own record
      .S(rec::EOF_)
      .S(rec::NUMBER, test::biff::Number(0, 1, 2));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Value(0, 1), Variant(2.0));
  EXPECT_FALSE(r.Exists(5, 5));
}

}  // namespace
}  // namespace tessel
