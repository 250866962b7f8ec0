// Error values as cell contents: set and read through the object model, saved
// as BOOLERR records in both formats and read back by us and by xlrd, read by
// formulas as the error they are, and kept by the reader from BOOLERR records
// and from the cached results of FORMULA records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "support/TestSupport.h"
#include "tessel/CellDump.h"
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

struct ErrorCase {
  int code;
  const char16_t* text;
};
const ErrorCase kErrors[] = {
    {0x00, u"#NULL!"}, {0x07, u"#DIV/0!"}, {0x0F, u"#VALUE!"}, {0x17, u"#REF!"},
    {0x1D, u"#NAME?"}, {0x24, u"#NUM!"},   {0x2A, u"#N/A"},
};

TXLSCellHeap& Heap(IXLSWorksheet& s) { return TXLSWorksheet::Of(s).Cells(); }

Variant Value(IXLSWorksheet& s, int r, int c) {
  TXLSCellRef* cell = Heap(s).GetValue(uint32_t(r), uint32_t(c));
  return cell ? cell->GetValue(Heap(s), uint16_t(r), uint8_t(c)) : Variant::Null();
}

std::string Show(const Variant& v) {
  if (v.Type() == VarType::Error) return "error " + std::to_string(v.AsInteger());
  if (v.IsEmptyOrNull()) return "null";
  return platform::ToUtf8(v.ToString());
}

// ---- the object model ----

TEST(ErrorCells, SetGetAndFormulaText) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  for (size_t i = 0; i < std::size(kErrors); ++i) {
    const ErrorCase& e = kErrors[i];
    SCOPED_TRACE(e.code);
    auto cell = s->Cells(int(i) + 1, 1);
    cell->SetValue(Variant::Error(e.code));
    EXPECT_EQ(Heap(*s).GetValue(uint32_t(i), 0)->FValueType, xlError);
    EXPECT_EQ(cell->GetValue(), Variant::Error(e.code));
    EXPECT_EQ(cell->GetFormula(), Variant(e.text));
  }
  // A code that is no error value leaves the cell as it was (a number stays).
  for (int code : {1, 2, 8, 30, 43, 255, -1}) {
    SCOPED_TRACE(code);
    auto cell = s->Cells(20, 1);
    cell->SetValue(Variant(4.5));
    cell->SetValue(Variant::Error(code));
    EXPECT_EQ(cell->GetValue(), Variant(4.5));
  }
  // An error replaces a text and gives its string back; a text replaces the error.
  auto cell = s->Cells(21, 1);
  cell->SetValue(Variant(u"text"));
  TXLSCellRef* ref = Heap(*s).GetValue(20, 0);
  const int32_t idx = ref->FStringIndex;
  TXLSStringTable* sst = Heap(*s).GetStringTable();
  ASSERT_NE(sst, nullptr);
  EXPECT_EQ(sst->GetRefCount(idx), 1);
  cell->SetValue(Variant::Error(7));
  EXPECT_EQ(sst->GetRefCount(idx), 0);
  cell->SetValue(Variant(u"again"));
  EXPECT_EQ(cell->GetValue(), Variant(u"again"));
}

TEST(ErrorCells, BlocksCarryErrorsBothWays) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  s->GetRange(u"A1:C2")->SetValue(Variant::Table({{Variant::Error(7), Variant(1.0), Variant::Error(0)},
                                                  {Variant(u"x"), Variant::Error(42), Variant::Error(99)}}));
  EXPECT_EQ(Value(*s, 0, 0), Variant::Error(7));
  EXPECT_EQ(Value(*s, 0, 2), Variant::Error(0));
  EXPECT_EQ(Value(*s, 1, 1), Variant::Error(42));
  EXPECT_TRUE(Value(*s, 1, 2).IsEmptyOrNull());  // 99 is no error value
  const Variant block = s->GetRange(u"A1:C2")->GetValue();
  ASSERT_TRUE(block.IsArray());
  const VariantArray& a = *block.AsArray();
  EXPECT_EQ(a.At(0, 0), Variant::Error(7));
  EXPECT_EQ(a.At(0, 1), Variant(1.0));
  EXPECT_EQ(a.At(0, 2), Variant::Error(0));
  EXPECT_EQ(a.At(1, 1), Variant::Error(42));
  const Variant formulas = s->GetRange(u"A1:B2")->GetFormula();
  ASSERT_TRUE(formulas.IsArray());
  EXPECT_EQ(formulas.AsArray()->At(0, 0), Variant(u"#DIV/0!"));
  EXPECT_EQ(formulas.AsArray()->At(1, 1), Variant(u"#N/A"));
}

TEST(ErrorCells, FormulasReadTheError) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  s->Cells(1, 1)->SetValue(Variant::Error(7));   // A1 #DIV/0!
  s->Cells(2, 1)->SetValue(Variant(2.0));        // A2
  s->Cells(3, 1)->SetValue(Variant::Error(0));   // A3 #NULL!
  struct Case {
    const char16_t* formula;
    Variant value;
  };
  const Case cases[] = {
      {u"=A1+1", Variant::Error(7)},
      {u"=A2*3", Variant(6.0)},
      {u"=A3", Variant::Error(0)},
      {u"=B1*2", Variant::Error(7)},  // through a formula that reads the error
  };
  for (size_t i = 0; i < std::size(cases); ++i) s->Cells(int(i) + 1, 2)->SetValue(Variant(cases[i].formula));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(platform::ToUtf8(cases[i].formula));
    const Variant v = s->Cells(int(i) + 1, 2)->GetValue();
    EXPECT_EQ(v, cases[i].value) << Show(v);
  }
  // An area walk for the calculator ends at the error with its code.
  int visited = 0;
  const auto visit = [&](const Variant&) { return ++visited, 1; };
  EXPECT_EQ(TXLSBook::Of(book).GetCellValues(1, 1, 1, 0, 0, visit), 1);
  EXPECT_EQ(visited, 1);
  EXPECT_EQ(TXLSBook::Of(book).GetCellValues(1, 0, 2, 0, 0, visit), 7);
  EXPECT_EQ(visited, 1);
  EXPECT_EQ(TXLSBook::Of(book).GetCellValues(1, 2, 2, 0, 1, visit), 0);  // #NULL!, then =A3
  Variant v;
  bool outside = false;
  EXPECT_EQ(TXLSBook::Of(book).GetCellValue(1, 0, 1, v, outside), 7);  // =A1+1
  // The error goes away with the value that caused it.
  s->Cells(1, 1)->SetValue(Variant(4.0));
  EXPECT_EQ(s->Cells(1, 2)->GetValue(), Variant(5.0));
}

// ---- saving ----

// Every error value in column A (with a format of its own in row 2), a merged
// error in C1:D2, and a formula over an error cell in B1.
void BuildErrors(TXLSWorkbook& book) {
  auto s = book.GetWorksheets().Add();
  for (size_t i = 0; i < std::size(kErrors); ++i) s->Cells(int(i) + 1, 1)->SetValue(Variant::Error(kErrors[i].code));
  s->Cells(2, 1)->GetFont()->SetBold(true);
  s->Cells(1, 3)->SetValue(Variant::Error(23));
  s->GetRange(u"C1:D2")->Merge(false);
  s->Cells(1, 2)->SetValue(Variant(u"=A2+1"));
}

std::string ExpectedDump() {
  std::string out = "sheet\t0\tSheet1\n";
  for (size_t i = 0; i < std::size(kErrors); ++i) {
    out += "0\t" + std::to_string(i) + "\t0\te\t" + std::to_string(kErrors[i].code) + "\n";
    if (i == 0) out += "0\t0\t1\te\t7\n0\t0\t2\te\t23\n";
  }
  return out;
}

TEST(ErrorCells, SavedAndReadBackInBothFormats) {
  const std::string dir = test::ScratchDir("ErrorCellsSaved");
  for (int format : {xlExcel97, xlExcel5}) {
    SCOPED_TRACE(format);
    const std::string path = dir + "/errors" + std::to_string(format) + ".xls";
    {
      TXLSWorkbook book;
      BuildErrors(book);
      ASSERT_EQ(book.SaveAs(path, format), 1);
    }
    TXLSWorkbook again;
    ASSERT_EQ(again.Open(path), 1);
    auto s = again.GetWorksheets().Get(1);
    for (size_t i = 0; i < std::size(kErrors); ++i)
      EXPECT_EQ(Value(*s, int(i), 0), Variant::Error(kErrors[i].code)) << i;
    EXPECT_TRUE(s->Cells(2, 1)->GetFont()->GetBold());
    EXPECT_EQ(Value(*s, 0, 2), Variant::Error(23));
    EXPECT_EQ(s->Cells(1, 2)->GetFormula(), Variant(u"=A2+1"));
    EXPECT_EQ(s->Cells(1, 2)->GetValue(), Variant::Error(7));
    std::string dump;
    DumpCells(again, dump);
    EXPECT_EQ(dump, ExpectedDump());
    if (test::HaveTools()) {
      EXPECT_EQ(test::XlrdDump(path), ExpectedDump());
    }
  }
}

// ---- reading ----

Book WithXFs() {
  Book b;
  b.DefaultXFs();
  return b;
}

Body BoolErr(uint16_t row, uint16_t col, uint8_t value, uint8_t isError) {
  return Body().W(row).W(col).W(17).B(value).B(isError);
}

TEST(ErrorCellsRead, BoolErrInBothFormats) {
  for (bool biff8 : {true, false}) {
    SCOPED_TRACE(biff8 ? "BIFF8" : "BIFF5");
    // BIFF5 streams here carry no XF records: the cells keep the default format.
    Book b = biff8 ? WithXFs() : Book();
    b.biff8 = biff8;
    for (size_t i = 0; i < std::size(kErrors); ++i)
      b.S(rec::BOOLERR, BoolErr(uint16_t(i), 0, uint8_t(kErrors[i].code), 1));
    // A code no error value has reads as #N/A.
    b.S(rec::BOOLERR, BoolErr(10, 0, 0x99, 1));
    b.S(rec::BOOLERR, BoolErr(11, 0, 0x01, 1));
    // Booleans stay Booleans; any nonzero error flag means an error.
    b.S(rec::BOOLERR, BoolErr(12, 0, 1, 0));
    b.S(rec::BOOLERR, BoolErr(13, 0, 0x17, 2));
    // A record one byte short is left out.
    b.S(rec::BOOLERR, Body().W(14).W(0).W(17).B(0x17));
    TXLSWorkbook book;
    ASSERT_EQ(test::biff::OpenBytes(book, b.Build()), 1);
    auto s = book.GetWorksheets().Get(1);
    for (size_t i = 0; i < std::size(kErrors); ++i) {
      EXPECT_EQ(Value(*s, int(i), 0), Variant::Error(kErrors[i].code)) << i;
      if (biff8) {
        EXPECT_EQ(Heap(*s).GetValue(uint32_t(i), 0)->FXFIndex, 17);
      }
    }
    EXPECT_EQ(Value(*s, 10, 0), Variant::Error(0x2A));
    EXPECT_EQ(Value(*s, 11, 0), Variant::Error(0x2A));
    EXPECT_EQ(Value(*s, 12, 0), Variant(true));
    EXPECT_EQ(Value(*s, 13, 0), Variant::Error(0x17));
    EXPECT_EQ(Heap(*s).GetValue(14, 0), nullptr);
  }
}

// FORMULA record pieces: the 8 result bytes, and the record.
Body ErrorResult(uint8_t code) { return Body().B(2).B(0).B(code).B(0).B(0).B(0).W(0xFFFF); }
Body Formula(uint16_t row, uint16_t col, const Body& result, const Bytes& tokens) {
  Body f;
  return f.W(row).W(col).W(16).Raw(result.bytes()).W(0).L(0).W(uint16_t(tokens.size())).Raw(tokens);
}
Bytes Ref(uint16_t row, uint8_t col) { return Body().B(0x44).W(row).W(uint16_t(0xC000 | col)).bytes(); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// I2 holds a formula that calls a defined name the workbook does not know,
// cached #REF!; B2 holds 4; J2 holds =(I2/B2)-1, cached #REF! too.
Book PlainValueRef() {
  Book b = WithXFs();
  const Bytes unknownName = {0x23, 0x01, 0x00, 0x00, 0x00};
  const Bytes ratio = Cat({Ref(1, 8), Ref(1, 1), {0x06, 0x15, 0x1E, 0x01, 0x00, 0x04}});
  b.S(rec::NUMBER, test::biff::Number(1, 1, 4))
      .S(rec::FORMULA, Formula(1, 8, ErrorResult(0x17), unknownName))
      .S(rec::FORMULA, Formula(1, 9, ErrorResult(0x17), ratio));
  return b;
}

TEST(ErrorCellsRead, FormulaKeptAsPlainValueKeepsItsError) {
  TXLSWorkbook book;
  ASSERT_EQ(test::biff::OpenBytes(book, PlainValueRef().Build()), 1);
  auto s = book.GetWorksheets().Get(1);
  TXLSCellRef* i2 = Heap(*s).GetValue(1, 8);
  ASSERT_NE(i2, nullptr);
  EXPECT_EQ(i2->FValueType, xlError);
  EXPECT_EQ(Value(*s, 1, 8), Variant::Error(23));
  EXPECT_EQ(s->Cells(2, 10)->GetFormula(), Variant(u"=(I2/B2)-1"));
  EXPECT_EQ(Value(*s, 1, 9), Variant::Error(23));
  // Calculated anew, the formula still meets the error, not an empty cell.
  TXLSBook::Of(book).IncChangeID();
  EXPECT_EQ(Value(*s, 1, 9), Variant::Error(23));
  s->Cells(2, 2)->SetValue(Variant(8.0));
  EXPECT_EQ(Value(*s, 1, 9), Variant::Error(23));

  const std::string dir = test::ScratchDir("ErrorCellsPlainValue");
  const std::string path = dir + "/saved.xls";
  ASSERT_EQ(book.SaveAs(path, xlExcel97), 1);
  const std::string expected = "sheet\t0\tSheet1\n0\t1\t1\tn\t8.0\n0\t1\t8\te\t23\n0\t1\t9\te\t23\n";
  TXLSWorkbook again;
  ASSERT_EQ(again.Open(path), 1);
  std::string dump;
  DumpCells(again, dump);
  EXPECT_EQ(dump, expected);
  if (test::HaveTools()) {
    EXPECT_EQ(test::XlrdDump(path), expected);
  }
}

TEST(ErrorCellsRead, CachedErrorIsTheFormulasResult) {
  // =1/0 cached #N/A: the file's result holds until the workbook changes,
  // and a save writes it; =FACT(-2), which is not calculated here, is saved
  // with its cached #VALUE! before and after a change.
  Book b = WithXFs();
  b.S(rec::FORMULA, Formula(0, 0, ErrorResult(0x2A), {0x1E, 0x01, 0x00, 0x1E, 0x00, 0x00, 0x06}))
      .S(rec::FORMULA, Formula(0, 1, ErrorResult(0x0F), {0x1E, 0x02, 0x00, 0x13, 0x41, 0xB8, 0x00}))
      .S(rec::FORMULA, Formula(0, 2, ErrorResult(0x77), {0x1E, 0x02, 0x00, 0x13, 0x41, 0xB8, 0x00}));
  TXLSWorkbook book;
  ASSERT_EQ(test::biff::OpenBytes(book, b.Build()), 1);
  auto s = book.GetWorksheets().Get(1);
  EXPECT_EQ(Value(*s, 0, 0), Variant::Error(42));
  EXPECT_EQ(Value(*s, 0, 1), Variant::Error(15));
  EXPECT_EQ(Value(*s, 0, 2), Variant::Error(42));  // an unknown code reads as #N/A
  std::string dump;
  DumpCells(book, dump);
  EXPECT_EQ(dump, "sheet\t0\tSheet1\n0\t0\t0\te\t42\n0\t0\t1\te\t15\n0\t0\t2\te\t42\n");

  const std::string dir = test::ScratchDir("ErrorCellsCached");
  ASSERT_EQ(book.SaveAs(dir + "/kept.xls", xlExcel97), 1);
  if (test::HaveTools()) {
    EXPECT_EQ(test::XlrdDump(dir + "/kept.xls"), "sheet\t0\tSheet1\n0\t0\t0\te\t42\n0\t0\t1\te\t15\n0\t0\t2\te\t42\n");
  }

  TXLSBook::Of(book).IncChangeID();
  EXPECT_EQ(Value(*s, 0, 0), Variant::Error(7));
  ASSERT_EQ(book.SaveAs(dir + "/changed.xls", xlExcel97), 1);
  if (test::HaveTools()) {
    EXPECT_EQ(test::XlrdDump(dir + "/changed.xls"), "sheet\t0\tSheet1\n0\t0\t0\te\t7\n0\t0\t1\te\t15\n0\t0\t2\te\t42\n");
  }
}

}  // namespace
}  // namespace tessel
