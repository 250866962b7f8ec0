// Page-setup setters keep the old value for what the records cannot hold or
// what makes no page: zoom outside 10..400 on the whole value, paper and
// fit-to-pages outside 16 bits, margins that are NaN, infinite or negative.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tessel/Workbook.h"

namespace tessel {
namespace {

TEST(PageSetupValues, OutOfRangeValuesLeaveTheOldOne) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  TXLSPageSetup& ps = s->GetPageSetup();
  const struct {
    int value;
    int zoom;
  } zooms[] = {{50, 50}, {65636, 50}, {9, 50}, {401, 50}, {400, 400}, {-65436, 400}, {10, 10}};
  for (const auto& z : zooms) {
    ps.SetZoom(Variant(z.value));
    EXPECT_EQ(ps.GetZoom(), Variant(z.zoom)) << z.value;
  }
  const struct {
    int value;
    int paper;
  } papers[] = {{9, 9}, {256, 256}, {65536, 256}, {-1, 256}, {65535, 65535}, {1, 1}};
  for (const auto& p : papers) {
    ps.SetPaperSize(p.value);
    EXPECT_EQ(ps.GetPaperSize(), p.paper) << p.value;
  }
  ps.SetFitToPagesWide(Variant(2));
  ps.SetFitToPagesWide(Variant(70000));
  ps.SetFitToPagesWide(Variant(-1));
  EXPECT_EQ(ps.GetFitToPagesWide(), Variant(2));

  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), -0.5};
  ps.SetLeftMargin(1.5);
  ps.SetHeaderMargin(0.25);
  for (double v : bad) {
    ps.SetLeftMargin(v);
    ps.SetHeaderMargin(v);
  }
  EXPECT_EQ(ps.GetLeftMargin(), 1.5);
  EXPECT_EQ(ps.GetHeaderMargin(), 0.25);
  ps.SetLeftMargin(0);
  EXPECT_EQ(ps.GetLeftMargin(), 0);
}

}  // namespace
}  // namespace tessel
