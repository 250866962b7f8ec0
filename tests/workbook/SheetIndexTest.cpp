#include <gtest/gtest.h>

#include <functional>

#include "tessel/Workbook.h"

namespace tessel {
namespace {

// Sheets are numbered from 1: an index of 0 or past the end is an error, not
// an empty handle a host would dereference.
TEST(SheetIndex, OutsideTheCollectionRaises) {
  TXLSWorkbook book;
  IXLSWorkSheets& sheets = book.GetWorksheets();
  sheets.Add();
  sheets.Add();
  const std::function<void(int)> getters[] = {
      [&](int i) { sheets.GetSheet(i); },
      [&](int i) { sheets.Get(i); },
      [&](int i) { sheets[i]; },
  };
  for (const auto& get : getters) {
    EXPECT_THROW(get(0), EXLSIndexError);
    EXPECT_THROW(get(-1), EXLSIndexError);
    EXPECT_THROW(get(3), EXLSIndexError);
    EXPECT_NO_THROW(get(1));
    EXPECT_NO_THROW(get(2));
  }
  EXPECT_EQ(sheets.Get(1)->GetIndex(), 1);
  EXPECT_EQ(sheets[2]->GetIndex(), 2);
  EXPECT_THROW(TXLSWorkbook().GetWorksheets().Get(1), EXLSIndexError) << "an empty workbook has no sheet 1";
}

// The neighbours of the first and last sheet are none, not an error.
TEST(SheetIndex, NeighboursAtTheEndsAreNone) {
  TXLSWorkbook book;
  auto first = book.GetWorksheets().Add();
  auto second = book.GetWorksheets().Add();
  EXPECT_EQ(first->GetPreviousWorkSheet(), nullptr);
  EXPECT_EQ(first->GetNextWorkSheet(), second);
  EXPECT_EQ(second->GetNextWorkSheet(), nullptr);
}

}  // namespace
}  // namespace tessel
