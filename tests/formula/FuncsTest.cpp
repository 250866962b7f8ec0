/*
 * Checks the table of built-in functions that InitFuncHash fills and the two ways into it: from a
 * name to its entry, and from an id to its name or argument count. The fixture fills a fresh table
 * for each test, so its tests do not depend on one another. The last test starts from an empty
 * table instead, to see what a second SetValue under the same name does.
 */
#include <gtest/gtest.h>

#include "formula/qxFormula.h"
#include "formula/qxFuncs.h"

namespace tessel {
namespace {

class FuncsTest : public ::testing::Test {
 protected:
  FuncsTest() { TXLSFormula::InitFuncHash(funcs); }
  THashFunc funcs;
};

TEST_F(FuncsTest, TableHoldsTheBuiltInRows) {
  EXPECT_EQ(funcs.GetCount(), 234);
  int variable = 0, volatileRows = 0, retRef = 0, retArray = 0;
  funcs.ForEachEntry([&](const THashEntry& e) {
    const auto& f = static_cast<const THashFuncEntry&>(e);
    if (f.FArgsCnt == -1) ++variable;
    volatileRows += f.FVol;
    if (f.FRetClass == 0) ++retRef;
    if (f.FRetClass == 2) ++retArray;
    // Every key maps back from its id.
    EXPECT_EQ(funcs.GetName(f.FPtg), f.Key);
  });
  EXPECT_EQ(variable, 84);
  EXPECT_EQ(volatileRows, 11);
  EXPECT_EQ(retRef, 5);
  EXPECT_EQ(retArray, 8);
  // The id index holds as many entries as there are names, so no two rows share an id.
  EXPECT_EQ(funcs.GetPtgHash().GetCount(), 234);
}

TEST_F(FuncsTest, LookupIsByUpperCaseName) {
  EXPECT_EQ(funcs.GetValue(u"sum"), nullptr);
  const THashFuncEntry* sum = funcs.GetValue(u"SUM");
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->FPtg, 4);
  EXPECT_EQ(sum->FArgsCnt, -1);
  EXPECT_EQ(sum->FClass, 0);
  EXPECT_EQ(sum->FRetClass, 1);
  ASSERT_NE(funcs.GetValue(u"ERROR.TYPE"), nullptr);
  EXPECT_EQ(funcs.GetValue(u"ERROR.TYPE")->FPtg, 261);
  EXPECT_EQ(funcs.GetName(367), u"VARA");
}

// An id with no row gives an empty name and the count -2, which keeps it apart from -1, a variable
// number of arguments, and from 0, a function that takes none.
TEST_F(FuncsTest, IdsWithoutRow) {
  for (int id : {255, 53, -1, 368, 100000}) {
    EXPECT_EQ(funcs.GetName(id), u"") << id;
    EXPECT_EQ(funcs.GetArgsCnt(id), -2) << id;
  }
  EXPECT_EQ(funcs.GetArgsCnt(1), -1);
  EXPECT_EQ(funcs.GetArgsCnt(27), 2);
  EXPECT_EQ(funcs.GetArgsCnt(10), 0);
}

TEST_F(FuncsTest, ArgumentClasses) {
  struct {
    const char16_t* name;
    int arg;
    int cls;
  } cases[] = {
      {u"IF", 1, 1},      {u"IF", 2, 0},      {u"IF", 3, 0},        {u"IF", 4, 1},
      {u"OFFSET", 1, 0},  {u"OFFSET", 2, 1},  {u"OFFSET", 7, 1},    {u"SUM", 1, 0},
      {u"INDEX", 1, 0},   {u"INDEX", 2, 1},   {u"INDEX", 5, 0},     {u"CHOOSE", 1, 1},
      {u"CHOOSE", 2, 0},  {u"VLOOKUP", 1, 1}, {u"VLOOKUP", 2, 0},   {u"VLOOKUP", 4, 1},
      {u"SUMIF", 2, 1},   {u"SUMIF", 3, 0},   {u"FORECAST", 1, 1},  {u"FORECAST", 3, 2},
      {u"TTEST", 3, 1},   {u"MMULT", 2, 2},   {u"SUMPRODUCT", 9, 2}, {u"TREND", 4, 1},
  };
  for (const auto& c : cases) {
    const THashFuncEntry* f = funcs.GetValue(c.name);
    ASSERT_NE(f, nullptr);
    // The message shows only the code of the name's first letter: IF and INDEX both print 73, so
    // the argument number and the classes must tell them apart.
    EXPECT_EQ(f->GetArgClass(c.arg), c.cls) << static_cast<int>(c.name[0]) << " arg " << c.arg;
  }
}

TEST(FuncsSetValue, SettingAgainWithNewIdKeepsOneEntry) {
  THashFunc funcs;
  funcs.SetValue(u"FOO", 7, 1, 2, 1, 0, u"20");
  funcs.SetValue(u"FOO", 9, 0, -1, 0, 1);
  EXPECT_EQ(funcs.GetCount(), 1);
  // The first id still leads to the name after the second call, though the entry itself now holds
  // 9.
  EXPECT_EQ(funcs.GetName(7), u"FOO");
  EXPECT_EQ(funcs.GetName(9), u"FOO");
  const THashFuncEntry* f = funcs.GetValue(u"FOO");
  EXPECT_EQ(f->FPtg, 9);
  EXPECT_EQ(f->FArgClassLen, 0);  // the first overload clears the argument classes
  EXPECT_EQ(f->GetArgClass(1), 0);
}

}  // namespace
}  // namespace tessel
