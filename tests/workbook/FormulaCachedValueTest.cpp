// A formula the library cannot calculate keeps the result it was read with.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "tessel/Range.h"
#include "workbook/qxHandle.h"

namespace tessel {
namespace {

TEST(FormulaCachedValue, UncalculatedFormulaKeepsItsReadResult) {
  TXLSWorkbook wb;
  auto s = wb.GetWorksheets().Add();
  s->Cells(1, 1)->SetValue(Variant(1.0));
  s->Cells(2, 1)->SetValue(Variant(2.0));
  s->Cells(3, 1)->SetValue(Variant(u"=SUM(A1:A2)"));
  s->Cells(4, 1)->SetValue(Variant(u"=SUM(A1:A2)"));
  TXLSCellRef* cell = s->_Cells().GetValue(2, 0);
  ASSERT_NE(cell, nullptr);
  ASSERT_NE(cell->GetCompiledFormula(), nullptr);
  cell->GetCompiledFormula()->FReadValue = Variant(3.0);  // as a reader leaves it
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
