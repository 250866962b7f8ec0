// Lookups of a workbook over a long column, which go through the column's
// sorted index: the index follows the cells as they change, the used range as
// formats widen it, and the sheets as one is put before another.
#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "tessel/Format.h"
#include "tessel/Range.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

std::u16string U16(const std::string& s) { return platform::FromUtf8(s); }

std::string Shown(const Variant& v) {
  if (v.IsString()) return "s:" + platform::ToUtf8(v.AsString());
  if (v.IsEmptyOrNull()) return "null";
  return "n:" + std::to_string(v.AsDouble());
}

TEST(LookupIndex, FollowsCellsUsedRangeAndSheets) {
  TXLSWorkbook wb;
  wb.Sheets().Add();
  auto data = wb.Sheets().Add();
  data->SetWorkSheetName(u"Data");
  for (int r = 1; r <= 300; ++r) {
    data->GetRange(U16("A" + std::to_string(r)))->SetValue(Variant(double(r)));
    data->GetRange(U16("B" + std::to_string(r)))->SetValue(Variant(double(1000 + r)));
  }
  EXPECT_EQ(Shown(wb.Calculate(u"VLOOKUP(150;Data!A1:B1000;2;FALSE)")), "n:1150.000000");
  EXPECT_EQ(Shown(wb.Calculate(u"VLOOKUP(999;Data!A1:B1000;2)")), "n:1300.000000");

  // A cell changes: the next lookup sees it.
  data->GetRange(u"A150")->SetValue(Variant(u"gone"));
  EXPECT_EQ(Shown(wb.Calculate(u"VLOOKUP(150;Data!A1:B1000;2;FALSE)")), "null");
  EXPECT_EQ(Shown(wb.Calculate(u"VLOOKUP(\"GONE\";Data!A1:B1000;2;FALSE)")), "n:1150.000000");
  EXPECT_EQ(Shown(wb.Calculate(u"VLOOKUP(999;Data!A1:B1000;2)")), "n:1149.000000");  // the text stops the search
  data->GetRange(u"A150")->SetValue(Variant(150.0));

  // A format below the cells widens the used range: the empty rows up to it
  // count as 0 and are recorded by the approximate search.
  EXPECT_EQ(Shown(wb.Calculate(u"VLOOKUP(999;Data!A1:B1000;2)")), "n:1300.000000");
  data->GetRange(u"A500")->GetFont()->SetBold(true);
  EXPECT_EQ(Shown(wb.Calculate(u"VLOOKUP(999;Data!A1:B1000;2)")), "null");

  // A sheet put before Data takes its number; a lookup into it reads its own cells.
  EXPECT_EQ(Shown(wb.Calculate(u"VLOOKUP(7;Data!A1:B1000;2;FALSE)")), "n:1007.000000");
  auto before = wb.Sheets().AddBefore(u"Data");
  before->SetWorkSheetName(u"Before");
  // Nothing to find on the new sheet: #N/A (no value), not the empty cell of a stale match.
  EXPECT_EQ(Shown(wb.Calculate(u"VLOOKUP(7;Before!A1:A1000;1;FALSE)&\"x\"")), "null");
  for (int r = 1; r <= 300; ++r) before->GetRange(U16("A" + std::to_string(r)))->SetValue(Variant(double(-r)));
  EXPECT_EQ(Shown(wb.Calculate(u"VLOOKUP(-7;Before!A1:A1000;1;FALSE)")), "n:-7.000000");
  EXPECT_EQ(Shown(wb.Calculate(u"VLOOKUP(7;Data!A1:B1000;2;FALSE)")), "n:1007.000000");
}

}  // namespace
}  // namespace tessel
