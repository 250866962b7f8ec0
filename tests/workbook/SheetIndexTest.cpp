#include <gtest/gtest.h>

#include <functional>

#include "tessel/Range.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"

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

// A qualified reference names its sheet without regard to case (ASCII and
// Latin-1 letters): a sheet of exactly that name wins wherever it stands,
// else the first whose name differs only in case.
TEST(SheetIndex, QualifiedReferenceFindsItsSheetByName) {
  TXLSWorkbook book;
  const char16_t* names[] = {u"DATA", u"Data", u"\u00e4b", u"\u00c4B", u"Total"};
  for (size_t i = 0; i < std::size(names); ++i) {
    auto sheet = book.GetWorksheets().Add();
    sheet->SetWorkSheetName(names[i]);
    sheet->GetRange(u"A1")->SetValue(Variant(double(i + 1)));
  }
  struct Case {
    const char16_t* formula;
    double value;  // the A1 of sheet n holds n; 0: no such sheet
  };
  const Case cases[] = {
      {u"DATA!A1", 1},      {u"Data!A1", 2},      {u"data!A1", 1},  {u"dAtA!A1", 1},
      {u"'\u00e4b'!A1", 3}, {u"'\u00c4B'!A1", 4}, {u"'\u00c4b'!A1", 3}, {u"TOTAL!A1", 5},
      {u"total!A1+Data!A1", 7}, {u"'data'!A1", 1}, {u"Dat!A1", 0},   {u"Datas!A1", 0},
      {u"SUM(data:Data!A1)", 3}, {u"SUM(Data:total!A1)", 14},
  };
  TXLSBook& wb = TXLSBook::Of(book);
  for (const Case& c : cases) {
    const Variant v = wb.Calculate(c.formula);
    if (c.value > 0) {
      ASSERT_EQ(v.Type(), VarType::Double) << std::string(c.formula, c.formula + std::char_traits<char16_t>::length(c.formula));
      EXPECT_EQ(v.AsDouble(), c.value);
    } else {
      EXPECT_NE(v.Type(), VarType::Double);
    }
  }
}

}  // namespace
}  // namespace tessel
