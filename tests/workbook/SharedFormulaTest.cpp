// Cells of a shared formula share one compiled tree, whose references are
// offsets resolved at each cell: what each cell calculates, shows and saves is
// what the same formula written out cell by cell gives, and editing one cell
// leaves the others on the shared tree.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "formula/qxCalc.h"
#include "formula/qxExternSheet.h"
#include "platform/CodePage.h"
#include "tessel/Range.h"
#include "workbook/ReaderRecords.h"
#include "workbook/SharedFormulaFile.h"
#include "formula/qxFormula.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::biff::Body;
using test::biff::Book;
using test::biff::Bytes;
namespace rec = test::biff::rec;

Body Formula(uint16_t row, uint16_t col, double cached, const Bytes& tokens, uint16_t options = 0) {
  Body f;
  return f.W(row).W(col).W(16).D(cached).W(options).L(0).W(uint16_t(tokens.size())).Raw(tokens);
}
Bytes Exp(uint16_t row, uint16_t col) { return Body().B(0x01).W(row).W(col).bytes(); }
Body ShrFmla(uint16_t r1, uint16_t r2, uint8_t c1, uint8_t c2, const Bytes& tokens) {
  Body b;
  return b.W(r1).W(r2).B(c1).B(c2).B(0).B(uint8_t((r2 - r1 + 1) * (c2 - c1 + 1))).W(uint16_t(tokens.size())).Raw(tokens);
}

struct Opened {
  explicit Opened(const Bytes& bytes) {
    TMemoryStream in(bytes);
    result = book.Open(in);
  }
  TXLSBook& Book() { return TXLSBook::Of(book); }
  std::shared_ptr<IXLSWorksheet> Sheet() { return book.GetWorksheets().Get(1); }
  TXLSCellHeap& Cells() { return TXLSWorksheet::Of(*Sheet()).Cells(); }
  TXLSCompiledFormula* F(int row, int col) {
    TXLSCellRef* c = Cells().GetValue(row, col);
    return c && c->GetHasFormula() ? Cells().GetCompiledFormula(*c) : nullptr;
  }
  std::string Text(int row, int col) {
    TXLSCompiledFormula* f = F(row, col);
    return f ? platform::ToUtf8(Book().GetUnCompiledFormula(*f, row, col, Sheet()->GetSheetID())) : "no formula";
  }
  // The value the cell shows: its cached result until something changes.
  Variant Shown(int row, int col) {
    TXLSCellRef* c = Cells().GetValue(row, col);
    return c ? c->GetValue(Cells(), uint16_t(row), uint8_t(col)) : Variant::Null();
  }
  std::pair<int, Variant> Recalc(int row, int col) {
    Book().IncChangeID();
    Variant v;
    const int r = Book().GetFormulaValue(1, *F(row, col), row, col, v);
    return {r, v};
  }
  // The FORMULA record's formula bytes (size word and tokens) for the cell.
  Bytes Stored(int row, int col) {
    Book().ExternRefs().CreateReferredList();
    TXLSBlob out;
    if (Book().Calculator().GetStoreData(*F(row, col), out, row, col, Sheet()->GetSheetID()) != 1) return {};
    return Bytes(out.Data().begin(), out.Data().end());
  }
  Bytes Saved() {
    TMemoryStream out;
    if (book.SaveAs(out, 2) != 1) return {};
    return out.Bytes();
  }
  TXLSWorkbook book;
  int result = 0;
};

Bytes WithSize(const Bytes& tokens) {
  Bytes b = Body().W(uint16_t(tokens.size())).bytes();
  b.insert(b.end(), tokens.begin(), tokens.end());
  return b;
}

// ---- one large shared formula ----

TEST(SharedFormula, CellsOfALargeSharedFormulaShareOneTree) {
  constexpr uint32_t kLeaves = 8192;
  constexpr uint16_t kCells = 1000;
  Opened o(test::biff::SharedFormulaFile(kLeaves, kCells));
  ASSERT_EQ(o.result, 1);
  // One tree in the slot table, held by every cell; each cell its own result.
  EXPECT_EQ(o.Cells().GetFormulaCount(), kCells);
  EXPECT_EQ(o.Cells().GetFormulaTreeCount(), 1u);
  ASSERT_NE(o.F(0, 1), nullptr);
  EXPECT_EQ(o.F(0, 1)->FTree.use_count(), kCells);
  for (uint16_t r = 0; r < kCells; ++r) {
    SCOPED_TRACE(r);
    ASSERT_NE(o.F(r, 1), nullptr);
    EXPECT_EQ(o.Shown(r, 1), Variant(kLeaves / 2 * (r + 2.0)));
  }
  // Every cell calculates from its own row.
  o.Book().IncChangeID();
  for (uint16_t r = 0; r < kCells; ++r) {
    Variant v;
    ASSERT_EQ(o.Book().GetFormulaValue(1, *o.F(r, 1), r, 1, v), 1) << r;
    ASSERT_EQ(v, Variant(kLeaves / 2 * (r + 2.0))) << r;
  }
  // Text and formula bytes equal those of the formula written out for the cell.
  for (uint16_t r : {0, 1, 500, 999}) {
    SCOPED_TRACE(r);
    const Bytes plain = WithSize(test::biff::SharedSumTokens(kLeaves, r));
    auto own = o.Book().Calculator().GetTranslatedFormula(plain, 0, 0x0600);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(o.Text(r, 1), platform::ToUtf8(o.Book().GetUnCompiledFormula(*own, r, 1, o.Sheet()->GetSheetID())));
    TXLSBlob ownBytes;
    ASSERT_EQ(o.Book().Calculator().GetStoreData(*own, ownBytes, r, 1, o.Sheet()->GetSheetID()), 1);
    EXPECT_EQ(o.Stored(r, 1), Bytes(ownBytes.Data().begin(), ownBytes.Data().end()));
  }
  // Too large for a FORMULA record, each cell saves its result.
  const Bytes saved = o.Saved();
  ASSERT_FALSE(saved.empty());
  Opened again(saved);
  ASSERT_EQ(again.result, 1);
  for (uint16_t r : {0, 999}) EXPECT_EQ(again.Shown(r, 1), Variant(kLeaves / 2 * (r + 2.0))) << r;
}

// ---- shared and plain forms agree ----

// Offsets of a reference from its cell (relative parts) or absolute rows and
// columns, in the layouts of the offset tokens and of the plain tokens.
uint16_t RowField(int row, bool rel, int cellRow) { return uint16_t(rel ? row - cellRow : row); }
uint16_t ColField(int col, bool rel, int cellCol, bool plain) {
  const int v = plain || !rel ? col : col - cellCol;
  return uint16_t((v & 0xFF) | (rel ? 0x4000 : 0));
}

struct TRef {
  int row, col;
  bool rowRel, colRel;
};

// `ref` + 1, seen from (cellRow, cellCol); the anchor's offset tokens with cellRow < 0.
Bytes RefPlusOne(const TRef& ref, int cellRow, int cellCol) {
  const bool shared = cellRow < 0;
  Body b;
  if (shared) {
    b.B(0x4C).W(RowField(ref.row, ref.rowRel, 1)).W(ColField(ref.col, ref.colRel, 3, false) | (ref.rowRel ? 0x8000 : 0));
  } else {
    (void)cellCol;
    b.B(0x44).W(uint16_t(ref.row + (ref.rowRel ? cellRow - 1 : 0)));
    b.W(uint16_t(((ref.col + (ref.colRel ? cellCol - 3 : 0)) & 0xFF) | (ref.colRel ? 0x4000 : 0) |
                 (ref.rowRel ? 0x8000 : 0)));
  }
  return b.B(0x1E).W(1).B(0x03).bytes();
}

// SUM of an area whose corners are `a` and `b`.
Bytes SumOfArea(const TRef& a, const TRef& z, int cellRow, int cellCol) {
  const bool shared = cellRow < 0;
  const int dr = shared ? 0 : cellRow - 1, dc = shared ? 0 : cellCol - 3;
  auto row = [&](const TRef& r) { return uint16_t(shared ? RowField(r.row, r.rowRel, 1) : r.row + (r.rowRel ? dr : 0)); };
  auto col = [&](const TRef& r) {
    const int v = shared ? (r.colRel ? r.col - 3 : r.col) : r.col + (r.colRel ? dc : 0);
    return uint16_t((v & 0xFF) | (r.colRel ? 0x4000 : 0) | (r.rowRel ? 0x8000 : 0));
  };
  Body b;
  b.B(shared ? 0x2D : 0x25).W(row(a)).W(row(z)).W(col(a)).W(col(z));
  return b.B(0x42).B(1).W(4).bytes();
}

// A1:C10 hold numbers; D2:E4 hold the formula, shared (anchored at D2) or
// written out cell by cell. Each cell caches a result of its own.
Bytes SheetWith(const std::function<Bytes(int, int)>& tokens, bool shared) {
  Book b;
  b.DefaultXFs();
  for (uint16_t r = 0; r < 10; ++r)
    for (uint16_t c = 0; c < 3; ++c) b.S(rec::NUMBER, test::biff::Number(r, c, r * 10 + c + 1.0));
  for (uint16_t r = 1; r <= 3; ++r) {
    for (uint16_t c = 3; c <= 4; ++c) {
      const double cached = 1000 + r * 10 + c;
      if (!shared) {
        b.S(rec::FORMULA, Formula(r, c, cached, tokens(r, c)));
        continue;
      }
      b.S(rec::FORMULA, Formula(r, c, cached, Exp(1, 3), 0x0008));
      if (r == 1 && c == 3) b.S(rec::SHRFMLA, ShrFmla(1, 3, 3, 4, tokens(-1, -1)));
    }
  }
  return b.Build();
}

TEST(SharedFormula, EachCellGivesWhatItsPlainFormulaGives) {
  const TRef a1{0, 0, true, true};
  const struct {
    const char* name;
    std::function<Bytes(int, int)> tokens;
    const char* anchorText;  // at D2
    bool calculates = true;  // functions are not calculated yet: both forms fail alike
  } cases[] = {
      {"relative row and column", [&](int r, int c) { return RefPlusOne(a1, r, c); }, "=A1+1"},
      {"absolute", [](int r, int c) { return RefPlusOne({4, 2, false, false}, r, c); }, "=$C$5+1"},
      {"absolute row", [](int r, int c) { return RefPlusOne({4, 2, false, true}, r, c); }, "=C$5+1"},
      {"absolute column", [](int r, int c) { return RefPlusOne({2, 0, true, false}, r, c); }, "=$A3+1"},
      {"relative below and right", [](int r, int c) { return RefPlusOne({5, 5, true, true}, r, c); }, "=F6+1"},
      {"area, relative", [](int r, int c) { return SumOfArea({0, 0, true, true}, {2, 1, true, true}, r, c); },
       "=SUM(A1:B3)", false},
      {"area, mixed", [](int r, int c) { return SumOfArea({0, 0, false, true}, {2, 2, true, false}, r, c); },
       "=SUM(A$1:$C3)", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Opened shared(SheetWith(tc.tokens, true));
    Opened plain(SheetWith(tc.tokens, false));
    ASSERT_EQ(shared.result, 1);
    ASSERT_EQ(plain.result, 1);
    EXPECT_EQ(shared.Cells().GetFormulaTreeCount(), 1u);
    EXPECT_EQ(shared.Text(1, 3), tc.anchorText);
    // Each cell shows the result the file cached for it, until something changes.
    for (int r = 1; r <= 3; ++r)
      for (int c = 3; c <= 4; ++c) EXPECT_EQ(shared.Shown(r, c), Variant(1000.0 + r * 10 + c)) << r << "," << c;
    for (int r = 1; r <= 3; ++r) {
      for (int c = 3; c <= 4; ++c) {
        SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
        ASSERT_NE(shared.F(r, c), nullptr);
        EXPECT_EQ(shared.Text(r, c), plain.Text(r, c));
        const Bytes stored = shared.Stored(r, c);
        EXPECT_FALSE(stored.empty());
        EXPECT_EQ(stored, plain.Stored(r, c));
        const auto [code, value] = shared.Recalc(r, c);
        const auto [plainCode, plainValue] = plain.Recalc(r, c);
        if (tc.calculates) {
          EXPECT_EQ(code, 1);
        }
        EXPECT_EQ(code, plainCode);
        EXPECT_EQ(value, plainValue);
      }
    }
    // Saved, the shared form is the plain one, byte for byte.
    const Bytes saved = shared.Saved();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved, plain.Saved());
  }
}

// ---- editing one cell ----

TEST(SharedFormula, EditingACellDetachesOnlyThatCell) {
  // B1:B5 share a sum of 8 leaves over column A; B1 is the anchor.
  Opened o(test::biff::SharedFormulaFile(8, 5));
  ASSERT_EQ(o.result, 1);
  ASSERT_EQ(o.Cells().GetFormulaTreeCount(), 1u);
  const std::string before = o.Text(3, 1);
  // The anchor takes a formula of its own, B3 a number.
  o.Sheet()->GetRange(u"B1")->SetValue(Variant(u"=A1*100"));
  o.Sheet()->GetRange(u"B3")->SetValue(Variant(7.0));
  EXPECT_EQ(o.Cells().GetFormulaCount(), 4u);
  EXPECT_EQ(o.Cells().GetFormulaTreeCount(), 2u);
  EXPECT_EQ(o.Text(0, 1), "=A1*100");
  EXPECT_EQ(o.F(2, 1), nullptr);
  EXPECT_EQ(o.Shown(2, 1), Variant(7.0));
  EXPECT_EQ(o.Text(3, 1), before);
  EXPECT_EQ(o.F(1, 1)->FTree, o.F(4, 1)->FTree);
  EXPECT_EQ(o.F(1, 1)->FTree.use_count(), 3);
  for (int r : {1, 3, 4}) {
    SCOPED_TRACE(r);
    const auto [code, value] = o.Recalc(r, 1);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(value, Variant(4.0 * (r + 2)));
  }
  EXPECT_EQ(o.Recalc(0, 1).second, Variant(100.0));
  // The last cells going free the tree.
  for (const char16_t* at : {u"B2", u"B4", u"B5"}) o.Sheet()->GetRange(at)->SetValue(Variant(1.0));
  EXPECT_EQ(o.Cells().GetFormulaCount(), 1u);
  EXPECT_EQ(o.Cells().GetFormulaTreeCount(), 1u);
  // A deleted sheet takes its shared formulas with it.
  Opened d(test::biff::SharedFormulaFile(8, 5));
  ASSERT_EQ(d.result, 1);
  d.book.GetWorksheets().Add();
  d.Sheet()->Delete();
  ASSERT_EQ(d.book.GetWorksheets().GetCount(), 1);
  EXPECT_FALSE(d.Saved().empty());
}

}  // namespace
}  // namespace tessel
