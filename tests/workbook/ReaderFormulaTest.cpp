// The reader's formula records: FORMULA, SHRFMLA and ARRAY become compiled
// formulas with the results the file cached, references into other sheets
// go through EXTERNSHEET and SUPBOOK, and what does not translate keeps its
// result as a plain value. Record streams are built here; the corpus shows
// the same on files other programs wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <tuple>

#include "formula/qxCalc.h"
#include "formula/qxCalcFuncs.h"
#include "formula/qxExternSheet.h"
#include "formula/qxFormula.h"
#include "platform/CodePage.h"
#include "records/qxBLOB.h"
#include "support/TestSupport.h"
#include "tessel/Result.h"
#include "tessel/CellDump.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/ReaderRecords.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::biff::Body;
using test::biff::Book;
using test::biff::Bytes;
namespace rec = test::biff::rec;
constexpr uint16_t kARRAY = 0x0221, kEXTERNSHEET = 0x0017, kSUPBOOK = 0x01AE, kEXTERNNAME = 0x0023,
                   kCRN = 0x005A;

// "1E 01 00" -> bytes.
Bytes Hex(std::string_view hex) {
  Bytes b;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    unsigned v = 0;
    std::sscanf(std::string(hex.substr(i, 2)).c_str(), "%2x", &v);
    b.push_back(static_cast<uint8_t>(v));
    i += 2;
  }
  return b;
}

// The 8 result bytes of a FORMULA record: a number, or a kind (0 text, 1
// Boolean, 2 error, 3 empty text) with its value.
Body Number(double v) { return Body().D(v); }
Body Result(uint8_t kind, uint8_t value = 0) { return Body().B(kind).B(0).B(value).B(0).B(0).B(0).W(0xFFFF); }

Body Formula(uint16_t row, uint16_t col, const Body& result, const Bytes& tokens, uint16_t xf = 16) {
  Body f;
  return f.W(row).W(col).W(xf).Raw(result.bytes()).W(0).L(0).W(uint16_t(tokens.size())).Raw(tokens);
}
// A cell of a shared or array formula anchored at (row, col).
Bytes Exp(uint16_t row, uint16_t col) { return Body().B(0x01).W(row).W(col).bytes(); }
Body ShrFmla(uint16_t r1, uint16_t r2, uint8_t c1, uint8_t c2, const Bytes& tokens) {
  Body b;
  return b.W(r1).W(r2).B(c1).B(c2).B(0).B(uint8_t(r2 - r1 + 1)).W(uint16_t(tokens.size())).Raw(tokens);
}
Body Array(uint16_t r1, uint16_t r2, uint8_t c1, uint8_t c2, const Bytes& tokens, const Bytes& constants = {}) {
  Body b;
  return b.W(r1).W(r2).B(c1).B(c2).W(2).L(0).W(uint16_t(tokens.size())).Raw(tokens).Raw(constants);
}

bool SameValue(const Variant& a, const Variant& b) {
  if (a.IsNumeric() && b.IsNumeric()) {
    const double x = a.AsDouble(), y = b.AsDouble();
    return x == y || std::fabs(x - y) <= 1e-9 * std::max(std::fabs(x), std::fabs(y));
  }
  if (a.IsEmptyOrNull() && b.IsEmptyOrNull()) return true;
  return a == b;
}

std::string Show(const Variant& v) {
  if (v.Type() == VarType::Error) return "error " + std::to_string(v.AsInteger());
  return platform::ToUtf8(v.ToString());
}

// A workbook read from bytes, with its formula cells at hand.
struct Read {
  explicit Read(const Book& b) : Read(b.Build()) {}
  explicit Read(const Bytes& bytes) { result = test::biff::OpenBytes(book, bytes); }
  std::shared_ptr<IXLSWorksheet> Sheet(int sheet) { return book.GetWorksheets().Get(sheet); }
  TXLSCellRef* Cell(int row, int col, int sheet = 1) { return TXLSWorksheet::Of(*Sheet(sheet)).Cells().GetValue(row, col); }
  TXLSCompiledFormula* F(int row, int col, int sheet = 1) {
    TXLSCellRef* c = Cell(row, col, sheet);
    return c && c->GetHasFormula() ? TXLSWorksheet::Of(*Sheet(sheet)).Cells().GetCompiledFormula(*c) : nullptr;
  }
  std::string Text(int row, int col, int sheet = 1) {
    TXLSCompiledFormula* f = F(row, col, sheet);
    if (!f) return "no formula";
    return platform::ToUtf8(TXLSBook::Of(book).GetUnCompiledFormula(*f, row, col, Sheet(sheet)->GetSheetID()));
  }
  // The value a cell shows (a formula cell: its cached or calculated result).
  Variant Value(int row, int col, int sheet = 1) {
    TXLSCellRef* c = Cell(row, col, sheet);
    return c ? c->GetValue(TXLSWorksheet::Of(*Sheet(sheet)).Cells(), uint16_t(row), uint8_t(col)) : Variant::Null();
  }
  // The formula calculated anew: its result code and value.
  std::pair<int, Variant> Recalc(int row, int col, int sheet = 1) {
    TXLSBook::Of(book).IncChangeID();
    Variant v;
    const int r = TXLSBook::Of(book).GetFormulaValue(sheet, *F(row, col, sheet), row, col, v);
    return {r, v};
  }
  TXLSWorkbook book;
  int result = 0;
};

Book WithXFs() {
  Book b;
  b.DefaultXFs();
  return b;
}

// ---- single formulas ----

TEST(ReaderFormula, CellsBecomeFormulasWithTheirCachedResults) {
  struct Case {
    const char* tokens;
    Body result;
    const char* text;  // a text result: the STRING record's
    Variant cached;
    bool cachedHolds;  // the result is the formula's value until the workbook changes
  };
  const Case cases[] = {
      {"1E 01 00 1E 02 00 03", Number(3), "=1+2", Variant(3.0), true},
      {"1F 00 00 00 00 00 00 F8 3F 1E 02 00 05", Number(3), "=1.5*2", Variant(3.0), true},
      {"1D 01", Result(1, 1), "=TRUE", Variant(true), true},
      {"1E 01 00 1E 00 00 06", Result(2, 7), "=1/0", Variant::Error(7), true},
      {"17 00 00", Result(3), "=\"\"", Variant(u""), true},
      {"17 02 00 61 62 17 01 01 63 00 08", Result(0), "=\"ab\"&\"c\"", Variant(u"abc"), true},
      {"44 00 00 00 C0 1E 01 00 03", Number(8), "=A1+1", Variant(8.0), true},
      {"44 02 00 01 00", Number(7), "=$B$3", Variant(7.0), true},
  };
  Book b = WithXFs();
  b.S(rec::NUMBER, test::biff::Number(0, 0, 7)).S(rec::NUMBER, test::biff::Number(2, 1, 7));
  for (size_t i = 0; i < std::size(cases); ++i) {
    b.S(rec::FORMULA, Formula(uint16_t(10 + i), 2, cases[i].result, Hex(cases[i].tokens), uint16_t(16 + i % 4)));
    if (cases[i].cached.IsString() && !cases[i].cached.AsString().empty())
      b.S(rec::STRING, Body().Str16(cases[i].cached.AsString()));
  }
  Read r(b);
  ASSERT_EQ(r.result, 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int row = int(10 + i);
    SCOPED_TRACE(c.text);
    TXLSCompiledFormula* f = r.F(row, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(r.Text(row, 2), c.text);
    if (c.cached.Type() == VarType::Error) {
      // An error result is cached as the calculator keeps one: as its code.
      EXPECT_TRUE(f->FValue.IsNull()) << Show(f->FValue);
      EXPECT_EQ(f->FResultCode, c.cached.AsInteger());
    } else {
      EXPECT_TRUE(SameValue(f->FValue, c.cached)) << Show(f->FValue);
      EXPECT_EQ(f->FValue.Type(), c.cached.Type());
    }
    // The file's result stays what a save writes while the formula cannot be calculated.
    EXPECT_TRUE(SameValue(f->FReadValue, c.cached)) << Show(f->FReadValue);
    EXPECT_EQ(r.Cell(row, 2)->FXFIndex, int32_t(16 + i % 4));
    if (c.cachedHolds) {
      EXPECT_TRUE(SameValue(r.Value(row, 2), c.cached)) << Show(r.Value(row, 2));
    }
    // Calculated anew, each gives what the file said.
    const auto [code, value] = r.Recalc(row, 2);
    if (c.cached.Type() == VarType::Error) {
      EXPECT_EQ(code, c.cached.AsInteger());
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_TRUE(SameValue(value, c.cached)) << Show(value);
    }
  }
}

TEST(ReaderFormula, CachedResultHoldsUntilTheWorkbookChanges) {
  Book b = WithXFs();
  b.S(rec::NUMBER, test::biff::Number(0, 0, 1))
      .S(rec::FORMULA, Formula(0, 1, Number(41), Hex("44 00 00 00 C0 1E 01 00 03")));  // =A1+1, cached 41
  Read r(b);
  ASSERT_EQ(r.result, 1);
  // The file's result is the formula's value as the file was saved...
  EXPECT_EQ(r.Value(0, 1), Variant(41.0));
  // ...until a change calculates it again.
  r.Sheet(1)->Cells(1, 1)->SetValue(Variant(5.0));
  EXPECT_TRUE(SameValue(r.Value(0, 1), Variant(6.0))) << Show(r.Value(0, 1));
}

TEST(ReaderFormula, ListingShowsTheResultsASaveWrites) {
  // =FACT(-2): a function the calculator does not calculate, so the listing shows the
  // file's result, before and after the workbook changed, as a save writes it.
  Book b = WithXFs();
  b.S(rec::FORMULA, Formula(0, 0, Number(2), Hex("1E 02 00 13 41 B8 00")));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Text(0, 0), "=FACT(-2)");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::string dump;
    DumpCells(r.book, dump);
    EXPECT_NE(dump.find("0\t0\t0\tn\t2.0\n"), std::string::npos) << dump;
    TXLSBook::Of(r.book).IncChangeID();
  }
  EXPECT_EQ(r.Recalc(0, 0).first, xlsCalcCannot);
  EXPECT_EQ(r.F(0, 0)->FReadValue, Variant(2.0));
}

TEST(ReaderFormula, FormulasThatDoNotTranslateKeepTheirResult) {
  struct Case {
    const char* what;
    Bytes tokens;
  };
  const Case cases[] = {
      {"an error constant", Hex("1C 07")},
      {"a missing argument", Hex("16")},
      {"an unknown token", Hex("1E 01 00 18")},
      {"two operands left", Hex("1E 01 00 1E 02 00")},
      {"an operator without operands", Hex("03")},
      {"a defined name the workbook does not know", Hex("23 01 00 00 00")},
      {"an add-in function (id 255)", Hex("1E 01 00 22 01 FF 00")},
      {"a 3-D reference without EXTERNSHEET", Hex("3A 00 00 00 00 00 C0")},
      {"a table cell", Hex("02 00 00 01 00")},
      {"tokens beyond their size", Hex("1E 01")},
      {"no tokens", Bytes()},
      {"a nesting deeper than the limit", [] {
         Bytes t = Hex("1E 01 00");
         t.insert(t.end(), 2000, 0x15);  // parentheses around parentheses
         return t;
       }()},
  };
  Book b = WithXFs();
  for (size_t i = 0; i < std::size(cases); ++i) b.S(rec::FORMULA, Formula(uint16_t(i), 0, Number(double(i) + 0.5), cases[i].tokens));
  // A size word that promises more bytes than the record has.
  b.S(rec::FORMULA, Body().W(20).W(0).W(16).D(20.5).W(0).L(0).W(500).Raw(Hex("1E 01 00")));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  for (size_t i = 0; i <= std::size(cases); ++i) {
    const int row = i < std::size(cases) ? int(i) : 20;
    SCOPED_TRACE(i < std::size(cases) ? cases[i].what : "a size beyond the record");
    EXPECT_EQ(r.F(row, 0), nullptr);
    EXPECT_EQ(r.Value(row, 0), Variant(double(row) + 0.5));
    EXPECT_EQ(r.Cell(row, 0)->FXFIndex, 16);
  }
}

TEST(ReaderFormula, ArrayConstantsAreKept) {
  // SUM({1,"a";TRUE,#N/A}): the constant's values follow the tokens.
  const Bytes tokens = Hex("60 00 00 00 00 00 00 00 42 01 04 00");
  const Bytes constants =
      Hex("01 01 00 01 00 00 00 00 00 00 F0 3F 02 01 00 01 61 00 04 01 00 00 00 00 00 00 00 10 2A 00 00 00 00 00 00 00");
  Bytes all = tokens;
  all.insert(all.end(), constants.begin(), constants.end());
  Body f;
  f.W(0).W(0).W(16).D(1).W(0).L(0).W(uint16_t(tokens.size())).Raw(all);
  Book b = WithXFs();
  b.S(rec::FORMULA, f);
  Read r(b);
  ASSERT_EQ(r.result, 1);
  TXLSCompiledFormula* cf = r.F(0, 0);
  ASSERT_NE(cf, nullptr);
  ASSERT_TRUE(cf->GetIsExternalData());
  const TXLSFormulatArray* a = cf->FExtData->GetItem(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->FRowsCount, 2);
  EXPECT_EQ(a->FColsCount, 2);
  EXPECT_EQ(a->GetItem(1, 1)->FValueType, 1);
  EXPECT_EQ(a->GetItem(1, 2)->FValueType, 2);
  EXPECT_EQ(a->GetItem(2, 1)->FValueType, 4);
  EXPECT_EQ(a->GetItem(2, 2)->FValueType, 16);
  // Written back byte for byte.
  TXLSBlob out;
  ASSERT_EQ(TXLSBook::Of(r.book).Calculator().GetStoreData(*cf, out, 0, 0, r.Sheet(1)->GetSheetID()), 1);
  Bytes expected = Hex("0C 00");
  expected.insert(expected.end(), all.begin(), all.end());
  EXPECT_EQ(Bytes(out.Data().begin(), out.Data().end()), expected);
}

TEST(ReaderFormula, RecordsContinuedInContinueRecords) {
  // A FORMULA whose tokens go on in a CONTINUE record.
  const Bytes tokens = Hex("1E 01 00 1E 02 00 03");
  Body head;
  head.W(0).W(0).W(16).D(3).W(0).L(0).W(uint16_t(tokens.size())).Raw(Bytes(tokens.begin(), tokens.begin() + 3));
  Book b = WithXFs();
  b.S(rec::FORMULA, head).S(rec::CONTINUE, Body().Raw(Bytes(tokens.begin() + 3, tokens.end())));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Text(0, 0), "=1+2");
}

// ---- shared formulas ----

TEST(ReaderFormula, SharedFormulaReferencesAreRelativeToEachCell) {
  // B1:B3 share =A1*2 (the reference an offset: same row, one column left);
  // B2's result is a text, whose STRING follows the FORMULA.
  const Bytes shared = Hex("4C 00 00 FF C0 1E 02 00 05");
  Book b = WithXFs();
  b.S(rec::NUMBER, test::biff::Number(0, 0, 1))
      .S(rec::NUMBER, test::biff::Number(1, 0, 2))
      .S(rec::NUMBER, test::biff::Number(2, 0, 3))
      .S(rec::FORMULA, Formula(0, 1, Number(2), Exp(0, 1)))
      .S(rec::SHRFMLA, ShrFmla(0, 2, 1, 1, shared))
      .S(rec::FORMULA, Formula(1, 1, Result(0), Exp(0, 1)))
      .S(rec::STRING, Body().Str16(u"four"))
      .S(rec::FORMULA, Formula(2, 1, Number(6), Exp(0, 1)));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  // Every cell holds a formula of its own, with its own result, on the one shared tree.
  EXPECT_NE(r.F(0, 1), r.F(1, 1));
  EXPECT_EQ(r.F(0, 1)->FTree.get(), r.F(1, 1)->FTree.get());
  EXPECT_EQ(r.F(1, 1)->FValue, Variant(u"four"));
  const char* texts[] = {"=A1*2", "=A2*2", "=A3*2"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(r.Text(row, 1), texts[row]);
    const auto [code, value] = r.Recalc(row, 1);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(SameValue(value, Variant(2.0 * (row + 1)))) << Show(value);
  }
  // Written back, each cell's references are its own.
  TXLSBlob out;
  TXLSBook::Of(r.book).ExternRefs().CreateReferredList();
  ASSERT_EQ(TXLSBook::Of(r.book).Calculator().GetStoreData(*r.F(2, 1), out, 2, 1, r.Sheet(1)->GetSheetID()), 1);
  EXPECT_EQ(Bytes(out.Data().begin(), out.Data().end()), Hex("0F 00 44 02 00 00 C0 1F 00 00 00 00 00 00 00 40 05"));
}

TEST(ReaderFormula, SharedFormulaAnchorsAndTheirAbsence) {
  const Bytes shared = Hex("4C 00 00 FF C0 1E 02 00 05");
  Book b = WithXFs();
  // A cell that refers to an anchor the sheet never defined.
  b.S(rec::FORMULA, Formula(0, 1, Number(1.5), Exp(5, 5)))
      // An anchor whose SHRFMLA does not follow.
      .S(rec::FORMULA, Formula(1, 1, Number(2.5), Exp(1, 1)))
      .S(rec::NUMBER, test::biff::Number(1, 3, 0))
      .S(rec::FORMULA, Formula(2, 1, Number(3.5), Exp(2, 1)))
      // A SHRFMLA whose range leaves out the anchor.
      .S(rec::SHRFMLA, ShrFmla(5, 6, 1, 1, shared))
      .S(rec::FORMULA, Formula(3, 1, Number(4.5), Exp(2, 1)))
      // The anchor's cached error stays its result; the SHRFMLA that follows
      // (after another record) still belongs to it.
      .S(rec::FORMULA, Formula(4, 1, Result(2, 0x2A), Exp(4, 1)))
      .S(rec::NUMBER, test::biff::Number(4, 3, 0))
      .S(rec::SHRFMLA, ShrFmla(4, 5, 1, 1, shared))
      // A shared formula's cell outside its range still takes it.
      .S(rec::FORMULA, Formula(9, 3, Number(0), Exp(4, 1)));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(r.F(row, 1), nullptr);
    EXPECT_EQ(r.Value(row, 1), Variant(row + 1.5));
  }
  ASSERT_NE(r.F(4, 1), nullptr);
  EXPECT_EQ(r.F(4, 1)->FResultCode, 0x2A);
  EXPECT_EQ(r.Value(4, 1), Variant::Error(0x2A));
  EXPECT_EQ(r.Text(4, 1), "=A5*2");
  EXPECT_EQ(r.Text(9, 3), "=C10*2");
}

// ---- array formulas ----

TEST(ReaderFormula, ArrayFormulaRootAndMembers) {
  // B1:C2 hold {=A1*2}; a fifth FORMULA outside the range refers to it too.
  const Bytes tokens = Hex("44 00 00 00 C0 1E 02 00 05");
  Book b = WithXFs();
  b.S(rec::NUMBER, test::biff::Number(0, 0, 4))
      .S(rec::FORMULA, Formula(0, 1, Number(8), Exp(0, 1)))
      .S(kARRAY, Array(0, 1, 1, 2, tokens))
      .S(rec::FORMULA, Formula(0, 2, Number(9), Exp(0, 1)))
      .S(rec::FORMULA, Formula(1, 1, Number(10), Exp(0, 1)))
      .S(rec::FORMULA, Formula(1, 2, Result(0), Exp(0, 1)))
      .S(rec::STRING, Body().Str16(u"eleven"))
      .S(rec::FORMULA, Formula(5, 5, Number(12), Exp(0, 1)));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  TXLSCompiledFormula* root = r.F(0, 1);
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->GetIsArrayFormula());
  const TXLSArrayFormula& a = *root->FArrayFormula;
  EXPECT_TRUE(a.FIsRootFormula);
  EXPECT_EQ(a.FRootFormula, root);
  EXPECT_EQ(std::tie(a.FFirstRow, a.FFirstCol, a.FLastRow, a.FLastCol), std::make_tuple(0, 1, 1, 2));
  const std::pair<int, int> members[] = {{0, 2}, {1, 1}, {1, 2}};
  for (const auto& [row, col] : members) {
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
    TXLSCompiledFormula* m = r.F(row, col);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->GetIsArrayFormula());
    EXPECT_FALSE(m->FArrayFormula->FIsRootFormula);
    EXPECT_EQ(m->FArrayFormula->FRootFormula, root);
    EXPECT_EQ(m->FTree, nullptr);
    // Every cell shows the root's formula, seen from the root.
    EXPECT_EQ(r.Text(row, col), "{=A1*2}");
    TXLSBlob out;
    ASSERT_EQ(TXLSBook::Of(r.book).Calculator().GetStoreData(*m, out, row, col, r.Sheet(1)->GetSheetID()), 1);
    EXPECT_EQ(Bytes(out.Data().begin(), out.Data().end()), Hex("05 00 01 00 00 01 00"));
  }
  EXPECT_EQ(r.Text(0, 1), "{=A1*2}");
  EXPECT_EQ(r.F(0, 2)->FValue, Variant(9.0));
  EXPECT_EQ(r.F(1, 2)->FValue, Variant(u"eleven"));
  // Each cell shows its own result of the array.
  EXPECT_EQ(r.Value(1, 1), Variant(10.0));
  // A cell outside the array is no member: it keeps its result.
  EXPECT_EQ(r.F(5, 5), nullptr);
  EXPECT_EQ(r.Value(5, 5), Variant(12.0));
  // The ARRAY record is written back from the root.
  TXLSBlob arr;
  ASSERT_EQ(TXLSBook::Of(r.book).Calculator().GetArrayFormulaData(*root, r.Sheet(1)->GetSheetID(), arr), 1);
  EXPECT_EQ(Bytes(arr.Data().begin(), arr.Data().end()),
            Hex("00 00 01 00 01 02 02 00 00 00 00 00 0F 00 44 00 00 00 C0 1F 00 00 00 00 00 00 00 40 05"));
}

TEST(ReaderFormula, ArrayMembersWhoseRootIsReplacedKeepTheirResults) {
  // The root of B1:B3 is overwritten twice later in the sheet: by a number,
  // and (in the second sheet) by a new formula. Members must not point at
  // the freed root: they keep their results as values.
  const Bytes tokens = Hex("44 00 00 00 C0");
  Book b = WithXFs();
  for (int sheet = 0; sheet < 2; ++sheet) {
    if (sheet == 1) b.NewSheet(u"Second");
    b.S(rec::FORMULA, Formula(0, 1, Number(1), Exp(0, 1)))
        .S(kARRAY, Array(0, 2, 1, 1, tokens))
        .S(rec::FORMULA, Formula(1, 1, Number(2), Exp(0, 1)));
    if (sheet == 0)
      b.S(rec::NUMBER, test::biff::Number(0, 1, 100));
    else
      b.S(rec::FORMULA, Formula(0, 1, Number(100), Hex("1E 64 00")));
    // A member read after its root was replaced.
    b.S(rec::FORMULA, Formula(2, 1, Number(3), Exp(0, 1)));
  }
  Read r(b);
  ASSERT_EQ(r.result, 1);
  for (int sheet = 1; sheet <= 2; ++sheet) {
    SCOPED_TRACE(sheet);
    EXPECT_EQ(r.F(1, 1, sheet), nullptr);
    EXPECT_EQ(r.F(2, 1, sheet), nullptr);
    EXPECT_EQ(r.Value(1, 1, sheet), Variant(2.0));
    EXPECT_EQ(r.Value(2, 1, sheet), Variant(3.0));
    EXPECT_TRUE(SameValue(r.Value(0, 1, sheet), Variant(100.0)));
  }
  // A merged area over the root clears it, and its members with it.
  Book m = WithXFs();
  m.S(rec::FORMULA, Formula(1, 1, Number(1), Exp(1, 1)))
      .S(kARRAY, Array(1, 2, 1, 1, tokens))
      .S(rec::FORMULA, Formula(2, 1, Number(2), Exp(1, 1)))
      .S(rec::MERGEDCELLS, Body().W(1).W(1).W(1).W(0).W(1));  // A2:B2
  Read rm(m);
  ASSERT_EQ(rm.result, 1);
  EXPECT_EQ(rm.F(2, 1), nullptr);
  EXPECT_EQ(rm.Value(2, 1), Variant(2.0));
}

TEST(ReaderFormula, StreamEndingInsideASheetSettlesItsArrays) {
  const Bytes tokens = Hex("44 00 00 00 C0");
  Book b = WithXFs();
  b.finalEof = false;
  b.S(rec::FORMULA, Formula(0, 1, Number(1), Exp(0, 1)))
      .S(kARRAY, Array(0, 1, 1, 1, tokens))
      .S(rec::FORMULA, Formula(1, 1, Number(2), Exp(0, 1)))
      .S(rec::NUMBER, test::biff::Number(0, 1, 5));
  Read r(b);
  ASSERT_EQ(r.result, xlsStreamCutShort);
  EXPECT_EQ(r.F(1, 1), nullptr);
  EXPECT_EQ(r.Value(1, 1), Variant(2.0));
}

// ---- references into other sheets ----

// Sheets "First", a macro sheet (no sheet of ours), "Second"; the own SUPBOOK
// second, after one of another workbook.
Book ThreeDBook(const Bytes& externSheet) {
  Book b = WithXFs();
  b.boundSheets = false;
  b.G(rec::BOUNDSHEET, test::biff::BoundSheet(true, u"First"))
      .G(rec::BOUNDSHEET, test::biff::BoundSheet(true, u"Macro", 1))
      .G(rec::BOUNDSHEET, test::biff::BoundSheet(true, u"Second"));
  b.G(kSUPBOOK, Body().W(1).W(4).B(0).Raw8("book").W(2).B(0).Raw8("S1"))
      .G(kSUPBOOK, Body().W(3).W(0x0401))
      .G(kEXTERNSHEET, Body().Raw(externSheet));
  b.NewSheet(u"First").NewSheet(u"Second");
  return b;
}

TEST(ReaderFormula, ThreeDReferencesGoThroughTheExternSheet) {
  // XTIs: 0 the first sheet; 1 a deleted sheet; 2 the third BOUNDSHEET (our
  // second sheet); 3 first to third; 4 the other workbook.
  const Bytes xti = Body().W(5).W(1).W(0).W(0).W(1).W(0xFFFF).W(0xFFFF).W(1).W(2).W(2).W(1).W(0).W(2).W(0).W(0).W(0).bytes();
  Book b = ThreeDBook(xti);
  // On the first sheet, in column D.
  auto& first = b.sheets[0];
  first.emplace_back(rec::NUMBER, test::biff::Number(0, 1, 3));
  first.emplace_back(rec::FORMULA, Formula(0, 3, Number(3), Hex("5A 00 00 00 00 01 C0")));  // XTI 0, B1
  first.emplace_back(rec::FORMULA, Formula(1, 3, Number(4), Hex("5A 04 00 00 00 00 C0")));  // the other workbook
  first.emplace_back(rec::FORMULA, Formula(2, 3, Number(5), Hex("5A 02 00 00 00 00 00")));  // XTI 2, $A$1
  first.emplace_back(rec::FORMULA, Formula(3, 3, Number(9), Hex("5B 03 00 00 00 01 00 00 C0 01 C0")));  // A1:B2, both sheets
  first.emplace_back(rec::FORMULA, Formula(4, 3, Number(7), Hex("5A 01 00 00 00 00 C0")));  // a deleted sheet
  b.sheets[1].emplace_back(rec::NUMBER, test::biff::Number(0, 0, 5));
  b.sheets[1].emplace_back(rec::NUMBER, test::biff::Number(1, 1, 1));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  ASSERT_EQ(r.book.GetWorksheets().GetCount(), 2);
  EXPECT_EQ(r.Text(0, 3), "='First'!B1");
  EXPECT_EQ(r.Text(2, 3), "='Second'!$A$1");
  EXPECT_EQ(r.Text(3, 3), "='First':'Second'!A1:B2");
  // Another workbook's sheet by its SUPBOOK; a deleted sheet as #REF!.
  EXPECT_EQ(r.Text(1, 3), "='[book]S1'!A1");
  EXPECT_EQ(r.Text(4, 3), "=#REF!A1");
  EXPECT_TRUE(SameValue(r.Recalc(0, 3).second, Variant(3.0)));
  EXPECT_TRUE(SameValue(r.Recalc(2, 3).second, Variant(5.0)));
  EXPECT_TRUE(SameValue(r.Recalc(3, 3).second, Variant(9.0)));
  EXPECT_EQ(r.Recalc(4, 3).first, xlsErrRef);
  // XTI n is extern ID n + 1, the references into the workbook itself with
  // its own SUPBOOK at its position (second); a reference made now gets the
  // next free ID, past the one the other workbook's XTI took.
  TqxExternSheetSheet& refs = TXLSBook::Of(r.book).ExternRefs();
  EXPECT_EQ(refs.GetCurrentID(), 5);
  int32_t sb, s1, s2;
  ASSERT_EQ(refs.GetSheetIndexes(4, sb, s1, s2), 1);
  EXPECT_EQ(std::tie(sb, s1, s2), std::make_tuple(1, 1, 2));
  ASSERT_EQ(refs.GetSheetIndexes(2, sb, s1, s2), 1);
  EXPECT_EQ(std::tie(sb, s1, s2), std::make_tuple(1, 0, 0));
  ASSERT_EQ(refs.GetSheetIndexes(5, sb, s1, s2), 1);
  EXPECT_EQ(std::tie(sb, s1, s2), std::make_tuple(0, 1, 1));
  EXPECT_EQ(refs.GetExternID(u"Second", u"First"), 4);
  auto added = r.book.GetWorksheets().Add();
  auto fresh = TXLSBook::Of(r.book).GetCompiledFormula(u"'" + added->GetWorkSheetName() + u"'!C3", r.Sheet(1)->GetSheetID());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->FTree->FRangeValue->FExternID, 6);
}

TEST(ReaderFormula, ThreeDReferencesSurviveASave) {
  const Bytes xti = Body().W(2).W(1).W(2).W(2).W(1).W(0).W(2).bytes();
  Book b = ThreeDBook(xti);
  b.sheets[0].emplace_back(rec::FORMULA, Formula(0, 0, Number(5), Hex("5A 00 00 00 00 00 C0")));
  b.sheets[0].emplace_back(rec::FORMULA, Formula(1, 0, Number(6), Hex("5B 01 00 00 00 01 00 00 C0 01 C0")));
  b.sheets[1].emplace_back(rec::NUMBER, test::biff::Number(0, 0, 5));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  for (int format : {xlExcel97, xlExcel5}) {
    SCOPED_TRACE(format);
    TMemoryStream out;
    ASSERT_EQ(r.book.SaveAs(out, format), 1);
    Read again(out.Bytes());
    ASSERT_EQ(again.result, 1);
    EXPECT_EQ(again.Text(0, 0), "='Second'!A1");
    EXPECT_EQ(again.Text(1, 0), "='First':'Second'!A1:B2");
    EXPECT_EQ(again.F(0, 0)->FValue, Variant(5.0));
  }
}

TEST(ReaderFormula, ExternSheetRecordsOfOtherShapes) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, Body>> globals;
    bool translates;
    const char* text = "='Sheet1'!B1";
  };
  const Body xti = Body().W(1).W(0).W(0).W(0);
  const Case cases[] = {
      {"no SUPBOOK: the XTIs are the workbook's own", {{kEXTERNSHEET, xti}}, true},
      {"only another workbook's SUPBOOK", {{kSUPBOOK, Body().W(1).W(1).B(0).Raw8("x").W(1).B(0).Raw8("y")}, {kEXTERNSHEET, xti}}, true, "='[x]y'!B1"},
      {"the add-in SUPBOOK", {{kSUPBOOK, Body().W(1).W(0x3A01)}, {kEXTERNNAME, Body().W(0).L(0).B(3).B(0).Raw8("FOO").W(2).B(0x1C).B(0x17)}, {kEXTERNSHEET, xti}}, false},
      {"a count beyond the XTIs present", {{kEXTERNSHEET, Body().W(40).W(0).W(0).W(0).W(0)}}, true},
      {"a second EXTERNSHEET is not read", {{kEXTERNSHEET, xti}, {kEXTERNSHEET, Body().W(1).W(0).W(5).W(5)}}, true},
      {"XTIs continued in a CONTINUE record", {{kEXTERNSHEET, Body().W(1).W(0).W(0)}, {rec::CONTINUE, Body().W(0)}}, true},
      {"an empty EXTERNSHEET", {{kEXTERNSHEET, Body()}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sheets first, as writers put them.
    Book b = WithXFs();
    b.boundSheets = false;
    b.G(rec::BOUNDSHEET, test::biff::BoundSheet(true, u"Sheet1"));
    for (const auto& [id, body] : c.globals) b.G(id, body);
    b.S(rec::NUMBER, test::biff::Number(0, 1, 2)).S(rec::FORMULA, Formula(0, 0, Number(2), Hex("5A 00 00 00 00 01 C0")));
    Read r(b);
    ASSERT_EQ(r.result, 1);
    if (c.translates) {
      EXPECT_EQ(r.Text(0, 0), c.text);
    } else {
      EXPECT_EQ(r.F(0, 0), nullptr);
      EXPECT_EQ(r.Value(0, 0), Variant(2.0));
    }
  }
}

// Damaged link records are passed over; the rest of the file stays. The own
// SUPBOOK comes first, then what the case adds; XTI 0 names the first sheet.
TEST(ReaderFormula, DamagedLinkRecordsArePassedOver) {
  const Body addIn = Body().W(1).W(0x3A01);
  const Body name = Body().W(0).L(0).B(3).B(0).Raw8("FOO").W(2).B(0x1C).B(0x17);
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, Body>> links;
    Bytes xtis;         // after XTI 0
    Bytes tokens;       // of the formula in B1
    const char* text;   // nullptr: B1 keeps only its cached result
  };
  const Case cases[] = {
      {"a SUPBOOK whose sheet count passes its bytes",
       {{kSUPBOOK, Body().W(5).W(1).B(0).Raw8("x").W(1).B(0).Raw8("y")}},
       Body().W(1).W(0).W(0).bytes(), Hex("5A 01 00 00 00 00 C0"), "='[x]y'!A1"},
      {"a SUPBOOK cut inside its file name: the name as far as it goes, no sheets",
       {{kSUPBOOK, Body().W(1).W(9).B(0).Raw8("ab")}}, Body().W(1).W(0).W(0).bytes(), Hex("5A 01 00 00 00 00 C0"),
       "='[ab]'!A1"},
      {"a short EXTERNNAME before a whole one",
       {{kSUPBOOK, addIn}, {kEXTERNNAME, Body().W(0).W(0)}, {kEXTERNNAME, name}},
       Body().W(1).W(0xFFFE).W(0xFFFE).bytes(), Hex("39 01 00 01 00 00 00 42 01 FF 00"), "=FOO()"},
      {"an XTI past the SUPBOOKs", {}, Body().W(7).W(0).W(0).bytes(), Hex("5A 01 00 00 00 00 C0"), nullptr},
      {"an EXTERNNAME and a CRN before any SUPBOOK", {}, Body().W(0).W(0).W(0).bytes(), Hex("5A 01 00 00 00 00 C0"),
       "='Sheet1'!A1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Book b = WithXFs();
    b.boundSheets = false;
    b.G(rec::BOUNDSHEET, test::biff::BoundSheet(true, u"Sheet1"));
    if (c.links.empty()) b.G(kEXTERNNAME, name).G(kCRN, Body().B(0).B(0).W(0).B(1).L(0).L(0));
    b.G(kSUPBOOK, Body().W(1).W(0x0401));
    for (const auto& [id, body] : c.links) b.G(id, body);
    b.G(kEXTERNSHEET, Body().W(2).W(0).W(0).W(0).Raw(c.xtis));
    b.S(rec::NUMBER, test::biff::Number(0, 0, 2))
        .S(rec::FORMULA, Formula(0, 1, Number(7), Hex("5A 00 00 00 00 00 C0")))
        .S(rec::FORMULA, Formula(0, 2, Number(8), c.tokens));
    Read r(b);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.Value(0, 0), Variant(2.0));
    EXPECT_EQ(r.Text(0, 1), "='Sheet1'!A1");
    if (c.text) {
      EXPECT_EQ(r.Text(0, 2), c.text);
    } else {
      EXPECT_EQ(r.F(0, 2), nullptr);
      EXPECT_EQ(r.Value(0, 2), Variant(8.0));
    }
    // A save reads back the same.
    TMemoryStream out;
    ASSERT_EQ(r.book.SaveAs(out, xlExcel97), 1);
    Read again(out.Bytes());
    ASSERT_EQ(again.result, 1);
    EXPECT_EQ(again.Text(0, 1), "='Sheet1'!A1");
    EXPECT_EQ(again.Text(0, 2), c.text ? c.text : "no formula");
  }
}

// ---- BIFF5 ----

TEST(ReaderFormula, Biff5Formulas) {
  Book b;
  b.biff8 = false;
  b.G(rec::CODEPAGE, Body().W(1251));
  b.NewSheet(u"One").NewSheet(u"Two");
  b.sheets[1].emplace_back(rec::NUMBER, test::biff::Number(0, 0, 10));
  const Bytes shared = Hex("4C 00 C0 FF 1E 02 00 05");  // offsets: same row, one column left
  b.sheets[0] = {
      {rec::NUMBER, test::biff::Number(0, 0, 4)},
      {rec::NUMBER, test::biff::Number(1, 0, 5)},
      {rec::NUMBER, test::biff::Number(2, 0, 6)},
      {rec::FORMULA, Formula(0, 2, Number(5), Hex("44 00 C0 00 1E 01 00 03"), 0)},  // =A1+1
      {rec::FORMULA, Formula(1, 2, Number(10), Hex("5A FF FF 00 00 00 00 00 00 00 00 01 00 01 00 00 C0 00"), 0)},
      {rec::FORMULA, Formula(2, 2, Result(0), Hex("17 03 61 62 E9"), 0)},
      {rec::STRING, Body().Str8("ab\xE9")},
      // A shared formula in B1:B3; the anchor's column a word, the others' a byte.
      {rec::FORMULA, Formula(0, 1, Number(8), Exp(0, 1), 0)},
      {rec::SHRFMLA, ShrFmla(0, 2, 1, 1, shared)},
      {rec::FORMULA, Formula(1, 1, Number(10), Body().B(0x01).W(0).B(1).bytes(), 0)},
      {rec::FORMULA, Formula(2, 1, Number(12), Exp(0, 1), 0)},
  };
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.Text(0, 2), "=A1+1");
  EXPECT_EQ(r.Text(1, 2), "='Two'!A1");
  EXPECT_EQ(r.Text(2, 2), "=\"abй\"");  // the string in the file's code page
  EXPECT_EQ(r.F(2, 2)->FValue, Variant(u"abй"));
  EXPECT_EQ(r.Recalc(1, 2).second, Variant(10.0));
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(r.Text(row, 1), "=A" + std::to_string(row + 1) + "*2");
    EXPECT_TRUE(SameValue(r.Recalc(row, 1).second, Variant(8.0 + 2 * row)));
  }
}

TEST(ReaderFormula, Biff5LinkTableIsTheReadersOnly) {
  // The sheet substream's EXTERNSHEET entries serve the read; the workbook's
  // table keeps no callback into a reader that is gone.
  Book b;
  b.biff8 = false;
  b.S(kEXTERNSHEET, Body().B(6).B(3).Raw8("Sheet1")).S(kEXTERNSHEET, Body().B(1).B(4));
  Read r(b);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(TXLSBook::Of(r.book).ExternRefs().TranslateExcel5ExternID(1), -1);
}

// ---- dates of a 1904 workbook ----

TEST(ReaderFormula, DateResultsOfA1904Workbook) {
  Book b = WithXFs();
  b.G(rec::DATEMODE, Body().W(1)).G(rec::XF, test::biff::XF8(14));  // XF 21: a date
  b.S(rec::NUMBER, test::biff::Number(0, 0, 40000, 21))
      .S(rec::FORMULA, Formula(0, 1, Number(40001), Hex("44 00 00 00 C0 1E 01 00 03"), 21))  // =A1+1, a date
      .S(rec::FORMULA, Formula(0, 2, Number(40001), Hex("44 00 00 00 C0 1E 01 00 03"), 16));  // the same as a number
  Read r(b);
  ASSERT_EQ(r.result, 1);
  // Kept in the 1900 system as the date cell is, so that calculating agrees.
  EXPECT_EQ(r.F(0, 1)->FValue, Variant::Date(41463));
  EXPECT_EQ(r.F(0, 2)->FValue, Variant(40001.0));
  std::string dump;
  DumpCells(r.book, dump);
  EXPECT_NE(dump.find("0\t0\t1\tn\t40001.0\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("0\t0\t2\tn\t40001.0\n"), std::string::npos) << dump;
  // Saved and read again, the date result is the file's.
  TMemoryStream out;
  ASSERT_EQ(r.book.SaveAs(out, xlExcel97), 1);
  Read again(out.Bytes());
  ASSERT_EQ(again.result, 1);
  EXPECT_EQ(again.F(0, 1)->FValue, Variant::Date(41463));
  EXPECT_TRUE(SameValue(r.Recalc(0, 1).second, Variant(41463.0)));
}

// ---- the corpus ----

using CellKey = std::tuple<int, uint32_t, uint32_t>;  // sheet, row, column
struct FormulaCell {
  TXLSCompiledFormula* formula;
  std::string text;
  Variant cached;
};

std::map<CellKey, FormulaCell> FormulaCells(TXLSWorkbook& book) {
  std::map<CellKey, FormulaCell> out;
  for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) {
    auto sheet = book.GetWorksheets().Get(i);
    auto& cells = TXLSWorksheet::Of(*sheet).Cells();
    cells.ForEachCell([&](uint32_t row, uint32_t col, TXLSCellRef& cell) {
      TXLSCompiledFormula* f = cell.GetHasFormula() ? cells.GetCompiledFormula(cell) : nullptr;
      if (!f) return;
      out[{i, row, col}] = {f, platform::ToUtf8(TXLSBook::Of(book).GetUnCompiledFormula(*f, int(row), int(col), sheet->GetSheetID())),
                            f->FReadValue};
    });
  }
  return out;
}

bool HasArrayConstant(const TXLSSyntaxItem* n) {
  if (!n) return false;
  if (n->FItemType == xlsItemArray) return true;
  for (const auto& c : n->FChild)
    if (HasArrayConstant(c.get())) return true;
  return false;
}

std::string Where(const std::string& file, const CellKey& k) {
  return file.substr(test::CorpusDir().size() + 1) + " sheet " + std::to_string(std::get<0>(k)) + " row " +
         std::to_string(std::get<1>(k)) + " col " + std::to_string(std::get<2>(k));
}

// Files whose recalculated results differ from those their program cached, and why.
struct Explained {
  const char* file;
  const char* cause;
};
const Explained kRecalcDifferences[] = {
    {"xlrd/profiles.xls",
     "areas used as one value: the calculator takes the sum of their numbers, where the file's program took "
     "the cell in the formula's own row; the cells that refer to those follow"},
    {"poi/61116.xls",
     "areas used as one value (=A+B, two names of 2x2 areas): the calculator takes the sum of their numbers, where "
     "the file's program took the cell in the formula's own row and column"},
    {"poi/60284.xls",
     "10000*(P10-att2)^2 of two numbers that agree but for their last bits: what is left of the difference is "
     "rounding, one unit in the last place here and two in the file's program"},
    {"poi/57925.xls", "a reference to an empty cell calculates to nothing (Null), where the file's program gave 0"},
    {"poi/testRVA.xls",
     "a branch of IF that refers to an empty cell gives nothing (Null), where the file's program gave 0; a "
     "lookup table or SUMPRODUCT argument that is no reference (PI(), an array expression) is #VALUE!, where "
     "the program took it as an array"},
    {"poi/StringContinueRecords.xls",
     "an empty cell does not equal the empty text, so IF($W36=\"\";...) takes its other branch"},
    {"poi/LookupFunctionsTestCaseData.xls",
     "the lookups search row by row, as the calculator's rules say, where the file's program searched "
     "differently: an approximate search over equal keys takes the first of them and over unsorted keys "
     "stops at the first greater key after a smaller one (the program halves the range); an exact "
     "search compares texts without wildcards (Bla* finds only Bla*); an index beyond the table or an "
     "index or flag that is an error value gives #VALUE! or that error (the program #REF!); an empty "
     "result cell gives nothing (Null, the program 0); an empty lookup value matches the empty text; a "
     "text flag or index converts (TRUE, 1, 29.9e-1) where the program gave #VALUE! or #REF!"},
    {"poi/48968.xls",
     "DAY, MONTH and YEAR of serials below 61: the calculator's calendar has no 29 February 1900, so those "
     "days are one before the file's program's (as LibreOffice)"},
    {"libxls/dates-leap-year-1900-xls.xls",
     "TEXT of serials below 61 as dates: one day before the file's program's, as DAY, MONTH and YEAR (as LibreOffice)"},
    {"poi/DateTimeToNumberTestCases.xls",
     "the number-format renderer has no AM/PM, so TEXT(x;\"H:MM:ss AM/PM\") shows 24 hours; and a text that shows "
     "a time or a date converts to no number (F5+0 is #VALUE!)"},
    {"poi/57231_MixedGasReport.xls",
     "an empty cell is not equal to 0 under the calculator's comparison (Null below every number), so "
     "IF(G41=0;0;VLOOKUP(G41;...)) looks up the empty value (#VALUE!) where the file's program gave 0; these "
     "formulas hold a reference into a deleted sheet and are kept as formulas since references to deleted "
     "sheets are kept"},
    {"poi/15228.xls",
     "TEXT(x;\"###.##%\") of a whole percentage shows no decimal point when no digit follows it (4%), as "
     "LibreOffice renders it; the file's program kept the point (4.%)"},
    {"poi/29982.xls",
     "MONTH(TODAY()) in column I: those cells are volatile and skipped, but the sums and ratios over them "
     "(L2, B10 ...) follow today's date, not the day the file was saved"},
    {"poi/FormatChoiceTests.xls",
     "a number that meets none of the conditions of a format: the renderer takes the first section, the file's "
     "program shows the number plainly"},
};
const char* ExplainedCause(const std::string& file) {
  for (const Explained& e : kRecalcDifferences)
    if (file.size() >= std::strlen(e.file) && file.compare(file.size() - std::strlen(e.file), std::string::npos, e.file) == 0)
      return e.cause;
  return nullptr;
}

TEST(ReaderFormulaCorpus, FormulaCellsShowTheirTextAndRecalculateToTheirResults) {
  const std::vector<std::string> files = test::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  long formulas = 0, calculated = 0, matched = 0;
  std::map<std::string, long> differing;
  for (const std::string& file : files) {
    TXLSWorkbook book;
    if (book.Open(file) != 1) continue;
    std::map<CellKey, FormulaCell> cells = FormulaCells(book);
    if (cells.empty()) continue;
    formulas += long(cells.size());
    // Every formula shows its text, but those with array constants, which have none.
    for (const auto& [k, c] : cells) {
      const TXLSCompiledFormula* tree = c.formula->GetIsArrayFormula() && c.formula->FArrayFormula->FRootFormula
                                            ? c.formula->FArrayFormula->FRootFormula
                                            : c.formula;
      if (HasArrayConstant(tree->GetTree())) {
        EXPECT_EQ(c.text, "") << Where(file, k);
      } else {
        EXPECT_TRUE(c.text.rfind("=", 0) == 0 || c.text.rfind("{=", 0) == 0) << Where(file, k) << ": " << c.text;
      }
    }
    // Calculated anew (the file's results no longer count once the workbook changed).
    TXLSBook::Of(book).IncChangeID();
    for (const auto& [k, c] : cells) {
      // RAND, NOW and TODAY give other values than when the file was saved.
      const TXLSCompiledFormula* root = c.formula->GetIsArrayFormula() && c.formula->FArrayFormula->FRootFormula
                                            ? c.formula->FArrayFormula->FRootFormula
                                            : c.formula;
      if (root->GetTree() && XLSHasVolatileFunction(*root->GetTree())) continue;
      Variant v;
      const int code = TXLSBook::Of(book).GetFormulaValue(std::get<0>(k), *c.formula, int(std::get<1>(k)), int(std::get<2>(k)), v);
      const bool error = code == 7 || code == 15 || code == 23 || code == 36 || code == 42;
      if (code != 1 && !error) continue;  // functions are not calculated yet, nor array formulas
      ++calculated;
      const bool same = code == 1 ? c.cached.Type() != VarType::Error && SameValue(v, c.cached)
                                  : c.cached.Type() == VarType::Error && c.cached.AsInteger() == code;
      if (same) {
        ++matched;
        continue;
      }
      ++differing[file];
      if (!ExplainedCause(file))
        ADD_FAILURE() << Where(file, k) << " " << c.text << ": calculated " << code << " " << Show(v) << ", cached "
                      << Show(c.cached);
    }
  }
  EXPECT_GT(formulas, 20000);
  EXPECT_GT(calculated, 3000);
  EXPECT_GT(matched, 3000);
  // An explained difference that no longer shows leaves the table.
  for (const Explained& e : kRecalcDifferences) {
    bool seen = false;
    for (const auto& [file, n] : differing) seen |= ExplainedCause(file) == e.cause && n > 0;
    EXPECT_TRUE(seen) << e.file;
  }
}

bool CallsAnyOf(const TXLSSyntaxItem* n, std::initializer_list<int32_t> ids) {
  if (!n) return false;
  if (n->FItemType == xlsItemFunc && std::find(ids.begin(), ids.end(), n->FIntValue) != ids.end()) return true;
  for (const auto& c : n->FChild)
    if (CallsAnyOf(c.get(), ids)) return true;
  return false;
}

// The cells of the lookups, criteria functions, CONCATENATE, NPV and
// SUMPRODUCT calculate and arrive at the file's results, but where the table
// of differences above explains them.
TEST(ReaderFormulaCorpus, RangeFunctionCellsRecalculate) {
  const char* const files[] = {"poi/57231_MixedGasReport.xls", "poi/StringContinueRecords.xls", "poi/15228.xls",
                               "poi/testRVA.xls", "poi/LookupFunctionsTestCaseData.xls", "poi/51498.xls",
                               "poi/55906-MultiSheetRefs.xls", "libxls/types.xls"};
  long cellsSeen = 0, cellsCalculated = 0;
  for (const char* name : files) {
    const std::string file = test::CorpusDir() + "/" + name;
    TXLSWorkbook book;
    if (book.Open(file) != 1) {
      ADD_FAILURE() << name << " does not open";
      continue;
    }
    TXLSBook::Of(book).IncChangeID();
    long calls = 0, calculated = 0, same = 0;
    for (const auto& [k, c] : FormulaCells(book)) {
      if (c.formula->GetIsArrayFormula() || !CallsAnyOf(c.formula->GetTree(), {11, 28, 101, 102, 228, 336, 345, 346}))
        continue;
      // Volatile functions calculate to a value of their own time.
      if (CallsAnyOf(c.formula->GetTree(), {63, 74, 221})) continue;
      ++calls;
      Variant v;
      const int code = TXLSBook::Of(book).GetFormulaValue(std::get<0>(k), *c.formula, int(std::get<1>(k)),
                                                          int(std::get<2>(k)), v);
      const bool error = code == 7 || code == 15 || code == 23 || code == 36 || code == 42;
      // A cell read that uses a function without a handler yet (TEXT, INDIRECT, IRR) is not calculated.
      if (code != 1 && !error) continue;
      ++calculated;
      const bool match = code == 1 ? c.cached.Type() != VarType::Error && SameValue(v, c.cached)
                                   : c.cached.Type() == VarType::Error && c.cached.AsInteger() == code;
      same += match;
      if (!match && !ExplainedCause(file))
        ADD_FAILURE() << Where(file, k) << " " << c.text << ": calculated " << code << " " << Show(v) << ", cached "
                      << Show(c.cached);
    }
    std::printf("%s: %ld cells with these functions, %ld calculated, %ld as cached\n", name, calls, calculated,
                same);
    cellsSeen += calls;
    cellsCalculated += calculated;
  }
  EXPECT_GT(cellsSeen, 4000);
  EXPECT_GT(cellsCalculated, 4000);
}

TEST(ReaderFormulaCorpus, SavedFormulasReadBackAsFormulas) {
  if (!test::HaveTools() || test::CorpusFiles().empty()) GTEST_SKIP() << "needs xlrd and the corpus";
  const std::string dir = test::ScratchDir("reader-formula-roundtrip");
  std::vector<std::pair<std::string, std::string>> copies;  // original, copy
  for (const std::string& file : test::CorpusFiles()) {
    TXLSWorkbook book;
    if (book.Open(file) != 1) continue;
    std::map<CellKey, FormulaCell> before = FormulaCells(book);
    if (before.empty()) continue;
    SCOPED_TRACE(file);
    const std::string copy = dir + "/" + std::to_string(copies.size()) + ".xls";
    ASSERT_EQ(book.SaveAs(copy, xlExcel97), 1);
    // Chart sheets are saved as empty worksheets until charts are kept.
    bool charts = false;
    for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) charts |= book.GetWorksheets().Get(i)->IsChartSheet();
    if (!charts) copies.emplace_back(file, copy);
    TXLSWorkbook again;
    ASSERT_EQ(again.Open(copy), 1);
    std::map<CellKey, FormulaCell> after = FormulaCells(again);
    for (const auto& [k, c] : before) {
      auto it = after.find(k);
      if (it == after.end()) {
        ADD_FAILURE() << Where(file, k) << " " << c.text << ": no formula after the save";
        continue;
      }
      EXPECT_EQ(it->second.text, c.text) << Where(file, k);
      // Error results included.
      EXPECT_TRUE(SameValue(it->second.cached, c.cached))
          << Where(file, k) << " " << c.text << ": " << Show(c.cached) << " became " << Show(it->second.cached);
    }
    EXPECT_EQ(after.size(), before.size()) << file;
  }
  ASSERT_GT(copies.size(), 50u);
  // And xlrd reads the copies as it reads the originals.
  std::vector<std::string> expected(copies.size()), actual(copies.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < 8; ++i)
    workers.emplace_back([&] {
      for (size_t k; (k = next++) < copies.size();) {
        expected[k] = test::XlrdDump(copies[k].first);
        actual[k] = test::XlrdDump(copies[k].second);
      }
    });
  for (auto& w : workers) w.join();
  for (size_t k = 0; k < copies.size(); ++k) {
    if (expected[k].find("error\t") != std::string::npos) continue;
    SCOPED_TRACE(copies[k].first);
    const std::string e = dir + "/expected.txt", a = dir + "/actual.txt";
    test::WriteFile(e, Bytes(expected[k].begin(), expected[k].end()));
    test::WriteFile(a, Bytes(actual[k].begin(), actual[k].end()));
    std::string report;
    EXPECT_EQ(test::Run(test::Python() + " " + test::Quote(test::ToolPath("compare_dump.py")) + " " + test::Quote(e) +
                            " " + test::Quote(a) + " --ignore-errors",
                        &report),
              0)
        << report;
  }
}

TEST(ReaderFormulaCorpus, Biff5FileRoundTrip) {
  const std::string path = test::CorpusDir() + "/poi/testEXCEL_95.xls";
  TXLSWorkbook book;
  if (book.Open(path) != 1) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(book.GetFileFormat(), 1);
  std::map<CellKey, FormulaCell> before = FormulaCells(book);
  ASSERT_GT(before.size(), 30u);
  for (int format : {xlExcel5, xlExcel97}) {
    SCOPED_TRACE(format);
    TMemoryStream out;
    ASSERT_EQ(book.SaveAs(out, format), 1);
    TXLSWorkbook again;
    TMemoryStream in(out.Bytes());
    ASSERT_EQ(again.Open(in), 1);
    std::map<CellKey, FormulaCell> after = FormulaCells(again);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [k, c] : before) {
      EXPECT_EQ(after[k].text, c.text) << Where(path, k);
      EXPECT_TRUE(SameValue(after[k].cached, c.cached)) << Where(path, k);
    }
  }
}

}  // namespace
}  // namespace tessel
