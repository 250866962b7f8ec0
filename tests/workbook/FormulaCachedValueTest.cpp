// A formula the library cannot calculate keeps the result it was read with.
#include <gtest/gtest.h>

#include "formula/qxFormula.h"
#include "support/TestSupport.h"
#include "tessel/Range.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

TEST(FormulaCachedValue, UncalculatedFormulaKeepsItsReadResult) {
  TXLSWorkbook wb;
  auto s = wb.GetWorksheets().Add();
  TXLSWorksheet::Of(*s).Cells(1, 1)->SetValue(Variant(1.0));
  TXLSWorksheet::Of(*s).Cells(2, 1)->SetValue(Variant(2.0));
  TXLSWorksheet::Of(*s).Cells(3, 1)->SetValue(Variant(u"=FACT(A2)"));  // not calculated here
  TXLSWorksheet::Of(*s).Cells(4, 1)->SetValue(Variant(u"=FACT(A2)"));
  TXLSCellRef* cell = TXLSWorksheet::Of(*s).Cells().GetValue(2, 0);
  ASSERT_NE(cell, nullptr);
  ASSERT_NE(TXLSWorksheet::Of(*s).Cells().GetCompiledFormula(*cell), nullptr);
  TXLSWorksheet::Of(*s).Cells().GetCompiledFormula(*cell)->FReadValue = Variant(3.0);  // as a reader leaves it
  const std::string dir = test::ScratchDir("formula-cached");
  ASSERT_EQ(wb.SaveAs(dir + "/f.xls"), 1);
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd is not available";
  const std::string dump = test::XlrdDump(dir + "/f.xls");
  EXPECT_NE(dump.find("0\t2\t0\tn\t3.0\n"), std::string::npos) << dump;
  // Without a result of its own the cell is written as 0 and recalculated on load.
  EXPECT_NE(dump.find("0\t3\t0\tn\t0.0\n"), std::string::npos) << dump;
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

TEST(FormulaCachedValue, FormulaIntoADeletedSheetIsSavedWithItsRefError) {
  TXLSWorkbook wb;
  auto first = wb.GetWorksheets().Add();
  auto second = wb.GetWorksheets().Add();
  TXLSWorksheet::Of(*second).Cells(1, 1)->SetValue(Variant(5.0));
  TXLSWorksheet::Of(*first).Cells(1, 1)->SetValue(Variant(u"=Sheet2!A1*2"));
  TXLSCellRef* cell = TXLSWorksheet::Of(*first).Cells().GetValue(0, 0);
  ASSERT_NE(cell, nullptr);
  ASSERT_NE(TXLSWorksheet::Of(*first).Cells().GetCompiledFormula(*cell), nullptr);
  TXLSWorksheet::Of(*first).Cells().GetCompiledFormula(*cell)->FReadValue = Variant(10.0);  // as a reader leaves it
  second->Delete();  // the reference keeps its tokens and names no sheet
  EXPECT_EQ(first->GetRange(u"A1")->GetFormula(), Variant(u"=#REF!A1*2"));
  const std::string dir = test::ScratchDir("formula-unstorable");
  ASSERT_EQ(wb.SaveAs(dir + "/f.xls"), 1);
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd is not available";
  EXPECT_EQ(test::XlrdDump(dir + "/f.xls"), "sheet\t0\tSheet1\n0\t0\t0\te\t23\n");
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// Replacing the root of an array formula leaves its members as plain values,
// never pointing at the freed root.
TEST(FormulaCachedValue, ReplacingAnArrayRootReleasesItsMembers) {
  const std::string file = test::CorpusDir() + "/poi/testArraysAndTables.xls";
  if (test::ReadFile(file).empty()) GTEST_SKIP() << "corpus file missing";
  TXLSWorkbook wb;
  ASSERT_EQ(wb.Open(file), 1);
  int roots = 0;
  for (int i = 1; i <= wb.GetWorksheets().GetCount(); ++i) {
    auto sheet = wb.GetWorksheets().Get(i);
    std::vector<std::pair<int, int>> rootCells, memberCells;
    auto& cells = TXLSWorksheet::Of(*sheet).Cells();
    cells.ForEachCell([&](uint32_t r, uint32_t c, const TXLSCellRef& cell) {
      const TXLSCompiledFormula* f = cells.GetCompiledFormula(cell);
      if (!f || !f->FArrayFormula) return;
      (f->FArrayFormula->FIsRootFormula ? rootCells : memberCells).emplace_back(int(r), int(c));
    });
    for (auto [r, c] : rootCells) {
      TXLSWorksheet::Of(*sheet).Cells(r + 1, c + 1)->SetValue(Variant(42.0));
      ++roots;
    }
    for (auto [r, c] : memberCells) {
      auto range = TXLSWorksheet::Of(*sheet).Cells(r + 1, c + 1);
      (void)range->GetFormula();
      (void)range->GetValue();
    }
  }
  EXPECT_GT(roots, 0);
  TMemoryStream m;
  EXPECT_EQ(wb.SaveAs(m, 2), 1);
}

}  // namespace
}  // namespace tessel
