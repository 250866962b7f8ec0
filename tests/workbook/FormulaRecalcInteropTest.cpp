// A workbook of generated formulas (operators and precedence, comparisons of
// mixed kinds, references within and across sheets, areas, errors, worksheet
// functions) saved in BIFF8 and BIFF5: xlrd reads back exactly the results the
// library cached, and LibreOffice, which calculates every formula again when it
// loads the file, arrives at the same values, except where this library's
// calculation rules give another result on purpose (the table below). The
// lookups, criteria functions, CONCATENATE, NPV and SUMPRODUCT over arguments
// of every kind, and the scalar functions over every kind of argument, are
// also recalculated by gnumeric (ssconvert --recalc), each peer with its own
// table of differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "formula/qxFormula.h"
#include "platform/CodePage.h"
#include "support/TestSupport.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

// The tables and the tools' output are UTF-8 while the library takes and returns UTF-16, so
// formulas pass through U16 on the way in and text results through U8 on the way out. Comparisons
// are then made on UTF-8 bytes.
std::string U8(std::u16string_view s) { return platform::ToUtf8(s); }
std::u16string U16(const std::string& s) { return platform::FromUtf8(s); }

// The formulas of column A of the first sheet, one per row. Sheet1 holds data
// in column E, Sheet2 in A1:C4 (see Build).
const char* const kFormulas[] = {
    // operators and precedence
    "=1+2*3", "=(1+2)*3", "=2^3^2", "=-2^2", "=2*-3", "=10-4-3", "=12/3/2", "=7/2", "=2^0.5", "=1/3",
    "=50%", "=2+3%", "=1+2&3", "=\"a\"&1+1", "=-(-3)", "=+4", "=2*(3+(4-1))/3", "=0.1+0.2-0.3",
    "=(0.1+0.2-0.3)*1", "=1000000*1000000", "=1/3*3", "=10^308*10",
    // comparisons, also of mixed kinds
    "=1<2", "=2<=2", "=3>=4", "=1<>1", "=\"abc\"<\"ABD\"", "=\"a\"=\"A\"", "=\"b\">\"a\"", "=\"1\">2",
    "=1=\"1\"", "=TRUE>1", "=FALSE<TRUE", "=TRUE=TRUE", "=E1>E2", "=E3>\"ab\"", "=E4=TRUE", "=E5<1",
    "=E5=0", "=E5=\"\"", "=(1<2)=TRUE", "=\"\"<1",
    // references on this sheet and on Sheet2
    "=E1+E2", "=E1*E6", "=E3&\"!\"", "=E4", "=-E1", "=$E$1+E$2", "=E7+1", "=E8^2", "=E1/E2*E6",
    "=Sheet2!A1+Sheet2!B1", "=Sheet2!A2", "=Sheet2!B2", "=Sheet2!C1&\" \"&E3", "=Sheet2!A1*E1",
    "='Sheet2'!A4^2", "=Sheet2!A1-Sheet2!A4*2", "=Z100", "=Sheet2!Z100",
    // areas
    "=SUM(E1:E2)", "=SUM(Sheet2!A1:B1)", "=SUM(E1:E2;Sheet2!A1)", "=E1:E2", "=Sheet2!A3:A4",
    // errors
    "=1/0", "=\"a\"*1", "=E3+1", "=1/E5", "=Sheet2!A1/Sheet2!A3", "=\"\"*1", "=(1/0)+1", "=-\"x\"",
    // aggregates and logical aggregates
    "=COUNT(E1:E8)", "=COUNTA(E1:E8)", "=AVERAGE(E1:E8)", "=MIN(E1:E8)", "=MAX(E1:E8;Sheet2!A1:B4)",
    "=SUM(E3;1)", "=AVERAGE(E3)", "=SUM(\"3\";1)", "=COUNT(1;TRUE;\"3\")", "=AND(E1:E8)", "=AND(E4;Sheet2!B2)",
    "=OR(Sheet2!A3:B4)", "=AND(E3)", "=OR(E1;1/0)",
    // scalar functions
    "=PI()", "=SIN(1)", "=COS(1)", "=TAN(1)", "=ATAN(1)", "=SQRT(E2)", "=SQRT(-1)", "=EXP(1)", "=LN(E1)",
    "=LOG10(E1)", "=ABS(E8)", "=INT(-2.5)", "=INT(E6)", "=SIGN(E8)", "=LEN(E3)", "=VALUE(E7)", "=NOT(E4)",
    "=DAY(36527)", "=MONTH(36527)", "=YEAR(36527)", "=ROWS(E1:E8)", "=COLUMNS(A1:C1)", "=LOWER(Sheet2!C1)",
    "=UPPER(E3)", "=ISTEXT(E3)", "=ISTEXT(E1)", "=ISBLANK(E5)", "=ISBLANK(E3)", "=NA()",
    "=ROUND(0.285;2)", "=ROUND(1.005;2)", "=ROUND(2.675;2)", "=ROUND(-2.5;0)", "=ROUND(1234.5678;-2)",
    "=ROUND(1.25;1.5)", "=ROUND(1;400)",
    "=ROUND(0.49999999999999994;0)", "=ROUND(1;-400)", "=ROUND(-0.4;0)", "=INT(1000000000000000.5)",
    "=ROUND(4503599627370497;0)", "=ROUND(1/10^300;2)", "=DAY(59)", "=DAY(60)", "=MONTH(61)", "=DAY(0)", "=ROUNDUP(-1.1;0)", "=ROUNDDOWN(-1.9;0)", "=TRUNC(1.23456;3)",
    "=MOD(-5;3)", "=MOD(5.5;2)", "=MOD(5;0)", "=WEEKDAY(36527)", "=WEEKDAY(36527;2)", "=WEEKDAY(36527;3)",
    "=LOG(1000)", "=LOG(8;2)", "=LEFT(E3)", "=LEFT(E3;2)", "=RIGHT(E3;5)", "=FLOOR(2.5;1)", "=FLOOR(-2.5;-1)",
    "=FLOOR(-2.5;1)", "=CEILING(2.1;0.5)", "=FLOOR(1;0)", "=POWER(2;0.5)", "=POWER(0;0)", "=IF(E4;E1;1/0)",
    "=IF(E5;1)", "=MID(Sheet2!C1;2;3)", "=YEAR(DATE(2000;13;1))", "=MONTH(DATE(2000;13;1))",
    "=DAY(DATE(2000;3;0))", "=YEAR(DATE(99;12;31))", "=ROW()", "=COLUMN()", "=ROW(E5)", "=COLUMN(Sheet2!C1)",
    // texts
    "=\"x\"&\"y\"", "=1/3&\"\"", "=0.1+0.2&\"\"", "=\"\"", "=E3", "=\"a\"\"b\"", "=TRUE&\"\"",
};

// The formula of row `row` refers to itself.
constexpr const char* kCircular = "=A%d+1";

// Results that differ from LibreOffice's by this library's own rules:
// ours as xlrd reads our file, LibreOffice's as its CSV shows it.
struct Difference {
  // The key of the entry: it has to repeat the text in kFormulas character for character, because
  // the test finds entries by string lookup. The self-referring formula is the exception and goes
  // under "circular".
  const char* formula;
  // Kind letter, colon and value, in the form FromDump builds. It is compared as a string, so a
  // number must be spelled as Num prints it, with up to 15 significant digits.
  const char* ours;
  // The CSV field exactly as LibreOffice shows it; no numeric tolerance applies to a listed
  // formula.
  const char* libreOffice;
  const char* why;
};
// An entry pins both sides, so the test also fails when a listed difference disappears. That
// matters for =(0.1+0.2-0.3)*1: its 5.55e-17 lies within SameAs's tolerance of 0 and would pass
// unnoticed without an entry.
const Difference kDifferences[] = {
    {"=Z100", "s:", "0",
     "a reference to an empty cell is Null; Null is cached as the empty text (BIFF8)"},
    {"=Sheet2!Z100", "s:", "0", "the same on another sheet"},
    {"=E5=0", "b:0", "1", "an empty cell sorts below every value, it does not equal 0"},
    {"=E5=\"\"", "b:0", "1", "an empty cell sorts below every value, it does not equal the empty text"},
    {"=\"\"*1", "s:", "#VALUE!", "the empty text converts to Null, which the arithmetic passes on"},
    {"=E1:E2", "n:14", "#VALUE!", "several cells used as a value give the sum of their numbers"},
    {"=Sheet2!A3:A4", "n:-4", "#VALUE!", "several cells used as a value give the sum of their numbers"},
    {"=(0.1+0.2-0.3)*1", "n:5.55111512312578e-17", "0",
     "only a sum or difference at the root of a formula drops a residue below 2^-49 of its operand"},
    {"=\"a\"&1+1", "e:15", "a2", "+, - and & are one level, left to right: (\"a\"&1)+1"},
    {"=TRUE>1", "b:1", "0", "Booleans sort above numbers"},
    {"=TRUE&\"\"", "s:TRUE", "1", "a Boolean as text is TRUE or FALSE"},
    {"circular", "n:0", "Err:522", "a circular reference is not calculated (-101)"},
    // worksheet functions
    {"=COUNT(E1:E8)", "n:4", "5", "a Boolean cell is no number for the aggregates (LibreOffice counts it as 1)"},
    {"=AVERAGE(E1:E8)", "n:3.125", "2.7", "a Boolean cell is no number for the aggregates"},
    {"=SUM(\"3\";1)", "n:1", "#VALUE!", "a text given directly to an aggregate is skipped"},
    {"=COUNT(1;TRUE;\"3\")", "n:1", "3", "only numbers given directly are counted"},
    {"=AND(E3)", "s:", "#VALUE!", "AND and OR over no number or Boolean have no value (Null)"},
    {"=SQRT(-1)", "e:36", "Err:502", "a domain error is #NUM! (LibreOffice's invalid argument)"},
    {"=FLOOR(1;0)", "e:7", "Err:502", "FLOOR and CEILING with significance 0 divide by zero"},
    {"=FLOOR(-2.5;1)", "e:15", "-3", "a number and a significance of opposite signs give #VALUE!"},
    {"=ROUND(0.49999999999999994;0)", "n:1", "0",
     "the tolerance that makes ROUND(0.285;2) 0.29 also takes the double below 0.5 for a half"},
    {"=ROUND(1.25;1.5)", "n:1.25", "1.3",
     "a fractional digits argument rounds to the nearest integer, ties to even (LibreOffice truncates it)"},
};

// The same rows in BIFF5, where Null is cached as the number 0.
const Difference kDifferences5[] = {
    {"=Z100", "n:0", "0", "Null is cached as 0 in BIFF5"},
    {"=Sheet2!Z100", "n:0", "0", "Null is cached as 0 in BIFF5"},
    {"=\"\"*1", "n:0", "#VALUE!", "the empty text converts to Null, cached as 0 in BIFF5"},
    {"=\"\"", "n:0", "", "the empty text is cached as 0 in BIFF5"},
    {"=AND(E3)", "n:0", "#VALUE!", "AND over no number or Boolean has no value, cached as 0 in BIFF5"},
};

// The codes are those GetFormulaValue returns and those in the "e" cells of xlrd's dump.
// LibreOffice's own Err:502 or Err:522 corresponds to none of them, so a formula that shows one
// needs an entry in a difference table.
const char* ErrorText(int code) {
  switch (code) {
    case 0: return "#NULL!";
    case 7: return "#DIV/0!";
    case 15: return "#VALUE!";
    case 23: return "#REF!";
    case 29: return "#NAME?";
    case 36: return "#NUM!";
    case 42: return "#N/A";
  }
  return "?";
}

// Fifteen significant digits drop the last bits of a double, so 0.1+0.2 prints as 0.3 and 1/3 as
// 0.333333333333333. Calculated values and values from the dump both pass through here, which is
// what allows them to be compared as strings.
std::string Num(double d) {
  char t[40];
  std::snprintf(t, sizeof t, "%.15g", d);
  return t;
}

// What a cached result looks like in xlrd's dump ("n:3", "s:abc", "b:1", "e:7").
std::string FromDump(const std::string& kind, const std::string& value) {
  // The number is parsed and printed again because xlrd writes 3.0 where Num gives 3; without this
  // step whole numbers would not match the strings made in Build.
  if (kind == "n") return "n:" + Num(std::strtod(value.c_str(), nullptr));
  return kind + ":" + value;
}

// xlrd: the cached results of column A of the first sheet, by row.
std::map<int, std::string> CachedColumnA(const std::string& path) {
  std::map<int, std::string> column;
  // A cell line holds sheet, row, column, kind and value separated by tabs, with sheet, row and
  // column counted from 0. The heading of a sheet starts with the word "sheet" and has three
  // fields, so the tests on size and on f[0] pass over it.
  std::istringstream dump(test::XlrdDump(path));
  for (std::string line; std::getline(dump, line);) {
    std::vector<std::string> f;
    std::istringstream ls(line);
    for (std::string t; std::getline(ls, t, '\t');) f.push_back(t);
    // std::getline yields no token after a trailing tab, so a cell with an empty text splits into
    // four fields. Adding the fifth keeps the row in the map as "s:"; otherwise it would look as
    // if the file had no such cell.
    if (f.size() == 4 && f[0] == "0") f.push_back("");  // an empty text
    if (f.size() == 5 && f[0] == "0" && f[2] == "0") column[std::atoi(f[1].c_str())] = FromDump(f[3], f[4]);
  }
  return column;
}

// Whether a CSV field shows the cached result.
bool SameAs(const std::string& ours, const std::string& lo) {
  // The first argument must have the form kind, colon, value. A string shorter than two characters
  // makes substr(2) throw std::out_of_range.
  const std::string kind = ours.substr(0, 1), value = ours.substr(2);
  if (kind == "s") return lo == value;
  // A Boolean result may be shown as a number or as a word, depending on the peer and the cell's
  // format: b:1 accepts 1 and TRUE, b:0 accepts 0 and FALSE.
  if (kind == "b") return lo == value || lo == (value == "1" ? "TRUE" : "FALSE");
  if (kind == "e") return lo == ErrorText(std::atoi(value.c_str()));
  char* end = nullptr;
  const double a = std::strtod(value.c_str(), nullptr), b = std::strtod(lo.c_str(), &end);
  // The whole field has to be a number, so "3 abc" is refused. The test for an empty field is
  // needed as well: strtod turns "" into 0 and stops at its terminator, which would make an empty
  // field equal to n:0.
  if (lo.empty() || *end != '\0') return false;
  // The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-9 for a result of
  // 0.5, but 1000 for the 1e12 of =1000000*1000000. This leaves room for a CSV that shows rounded
  // numbers.
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

// The two vectors run in parallel: index r is row r + 1 of column A on the first sheet. Code that
// fills them has to add to both for every row, or later results would be compared with the wrong
// formula.
struct Built {
  std::vector<std::string> formulas;  // of rows 0, 1, ...
  std::vector<std::string> cached;    // the results as the library caches them
};

// Fills both sheets, enters the formulas and then calculates each one to predict what the writer
// stores. The format matters only for the prediction: 1 is BIFF5, where an empty text or Null
// becomes the number 0, and 2 is BIFF8, where it becomes an empty text. Saving is left to the
// caller.
Built Build(TXLSWorkbook& wb, int format) {
  Built b;
  // Both sheets exist before a formula is entered, and the order of the calls matters: the
  // formulas name the second one Sheet2, the name it gets by default.
  auto s1 = wb.Sheets().Add();
  auto s2 = wb.Sheets().Add();
  // E5 is left empty, and formulas such as =ISBLANK(E5), =E5=0 and =1/E5 depend on it. The numbers
  // in E1:E8 are 10, 4, 0.5 and -2, since E7 is the text 3 and E4 a Boolean; hence the count of 4
  // and the average 12.5 / 4 = 3.125 in the difference table.
  s1->GetRange(u"E1")->SetValue(Variant(10.0));
  s1->GetRange(u"E2")->SetValue(Variant(4.0));
  s1->GetRange(u"E3")->SetValue(Variant(u"abc"));
  s1->GetRange(u"E4")->SetValue(Variant(true));
  s1->GetRange(u"E6")->SetValue(Variant(0.5));
  s1->GetRange(u"E7")->SetValue(Variant(u"3"));
  s1->GetRange(u"E8")->SetValue(Variant(-2.0));
  s2->GetRange(u"A1")->SetValue(Variant(5.0));
  s2->GetRange(u"B1")->SetValue(Variant(2.5));
  s2->GetRange(u"C1")->SetValue(Variant(u"Hello"));
  s2->GetRange(u"A2")->SetValue(Variant(u"txt"));
  s2->GetRange(u"B2")->SetValue(Variant(false));
  s2->GetRange(u"A3")->SetValue(Variant(0.0));
  s2->GetRange(u"A4")->SetValue(Variant(-4.0));
  for (const char* f : kFormulas) b.formulas.push_back(f);
  char circular[32];
  // The size before the push is the zero-based row the formula will get, and adding 1 gives its
  // row in A1 style. After three formulas the text would be =A4+1, placed in A4. The formula has
  // to stay the last one, because the test recognises it by position.
  std::snprintf(circular, sizeof circular, kCircular, static_cast<int>(b.formulas.size()) + 1);
  b.formulas.push_back(circular);

  TXLSCellHeap& cells = TXLSWorksheet::Of(*s1).Cells();
  for (size_t r = 0; r < b.formulas.size(); ++r) {
    // Cells on the sheet counts rows and columns from 1, while the cell heap and GetFormulaValue
    // below take them from 0. The same cell is therefore r + 1, 1 here and r, 0 there.
    s1->Cells(static_cast<int>(r) + 1, 1)->SetValue(Variant(U16(b.formulas[r])));
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot be
    // used in a function that returns Built.
    EXPECT_TRUE(s1->Cells(static_cast<int>(r) + 1, 1)->GetHasFormula()) << b.formulas[r];
  }
  // The results the writer caches: the calculation's value or error code; 0
  // for what cannot be calculated here.
  for (size_t r = 0; r < b.formulas.size(); ++r) {
    const TXLSCellRef* cell = cells.GetValue(static_cast<uint32_t>(r), 0);
    const TXLSCompiledFormula* f = cell ? cells.GetCompiledFormula(*cell) : nullptr;
    if (!f) {
      // A row without a compiled formula still gets an entry, which keeps the vectors aligned. No
      // result from the dump has the form "?", so the row fails in the comparison with xlrd.
      b.cached.push_back("?");
      continue;
    }
    Variant v;
    // The return value 1 means that v holds the result. Zero is not success but the code of
    // #NULL!, so the branches below must test for 1 first and then for the error codes.
    const int res = TXLSBook::Of(wb).GetFormulaValue(1, *f, static_cast<int>(r), 0, v);
    std::string c;
    if (res == 1) {
      switch (v.Type()) {
        case VarType::Integer:
        case VarType::Double:
        case VarType::Date: c = "n:" + Num(v.AsDouble()); break;
        case VarType::Boolean: c = v.AsBoolean() ? "b:1" : "b:0"; break;
        // The condition covers both tests together: only an empty text in BIFF5 becomes n:0. A
        // text with characters stays a text in both formats, and an empty one in BIFF8 becomes
        // "s:".
        case VarType::String: c = v.AsString().empty() && format == 1 ? "n:0" : "s:" + U8(v.AsString()); break;
        // Null ends up here, for example from =Z100, which refers to an empty cell. It is expected
        // as n:0 in BIFF5 and as an empty text in BIFF8.
        default: c = format == 1 ? "n:0" : "s:"; break;
      }
    } else if (res == 0 || res == 7 || res == 15 || res == 23 || res == 29 || res == 36 || res == 42) {
      c = "e:" + std::to_string(res);
    } else {
      // Results that are neither 1 nor a cell error code, such as the -101 of the circular
      // formula, have no error value a cell could show, so 0 is expected in the file.
      c = "n:0";
    }
    b.cached.push_back(c);
  }
  return b;
}

// The parameter is the format number handed to SaveAs and Build: 2 for BIFF8, 1 for BIFF5.
class FormulaRecalc : public ::testing::TestWithParam<int> {};

// Works in two stages. The results predicted by Build must be the ones xlrd finds in the saved
// file; then the values LibreOffice calculates must agree with those, or both sides must match an
// entry of the difference tables. A failure in the first stage points to the writer or the
// prediction, one in the second to the calculation rules.
TEST_P(FormulaRecalc, CachedResultsMatchXlrdAndLibreOffice) {
  const int format = GetParam();
  TXLSWorkbook wb;
  const Built built = Build(wb, format);
  // Each format has a directory of its own, since both runs use the same file names and would
  // otherwise replace each other's workbook and CSV.
  const std::string dir = test::ScratchDir(format == 1 ? "formula-recalc-5" : "formula-recalc-8");
  const std::string path = dir + "/formulas.xls";
  ASSERT_EQ(wb.SaveAs(path, format), 1);
  // The skip comes after saving, so building, calculating and writing are exercised even on a
  // machine without the tools.
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd is not available";
  EXPECT_EQ(test::BiffCheck(path), "ok\n");

  // The map is not const because operator[] is used for lookup. A row absent from the dump yields
  // an empty string, which differs from every predicted result and so fails the comparison.
  std::map<int, std::string> xlrd = CachedColumnA(path);
  for (size_t r = 0; r < built.formulas.size(); ++r)
    EXPECT_EQ(xlrd[static_cast<int>(r)], built.cached[r]) << built.formulas[r];

  if (!test::HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is not available";
  const std::string csv = test::LibreOfficeConvert(path, "csv", dir);
  ASSERT_FALSE(csv.empty());
  const auto rows = test::ReadCsv(csv);
  // Guards the indexing of rows below; further rows in the CSV would do no harm.
  ASSERT_GE(rows.size(), built.formulas.size());

  std::map<std::string, const Difference*> table;
  for (const Difference& d : kDifferences) table[d.formula] = &d;
  // Runs after the general table so that its assignments win: =Z100 is "s:" there and becomes n:0
  // for BIFF5. The entry for the empty text has no counterpart in the general table and is added.
  // Swapping the two loops would bring the BIFF8 expectations back.
  if (format == 1)
    for (const Difference& d : kDifferences5) table[d.formula] = &d;
  for (size_t r = 0; r < built.formulas.size(); ++r) {
    const std::string& f = built.formulas[r];
    // The text of the self-referring formula contains its row number and changes whenever a
    // formula is added to the list, so it is looked up under a fixed key.
    const std::string key = r + 1 == built.formulas.size() ? "circular" : f;
    const std::string lo = rows[r].empty() ? "" : rows[r][0];
    auto it = table.find(key);
    if (it != table.end()) {
      // A listed formula is compared exactly on both sides and leaves the loop here; the tolerant
      // comparison below would reject most of these rows.
      EXPECT_EQ(xlrd[static_cast<int>(r)], it->second->ours) << f << ": " << it->second->why;
      EXPECT_EQ(lo, it->second->libreOffice) << f << ": " << it->second->why;
      continue;
    }
    EXPECT_TRUE(SameAs(xlrd[static_cast<int>(r)], lo)) << f << ": cached " << xlrd[static_cast<int>(r)]
                                                      << ", LibreOffice " << lo;
  }
}

// ---------------------------------------------------------------- scalar functions

// Each scalar function with an argument of each kind, saved by us and
// calculated anew by LibreOffice and by gnumeric. The kinds (Sheet2 and Sheet3):
// a number, a numeric text, a text, a Boolean, an empty cell, an error cell, a
// horizontal area and a 3-D reference (neither of which meets the formula's
// row or column).
struct ArgKind {
  const char* name;
  // Put in place of @ in the templates. The text also becomes part of the formula by which the
  // peer tables are searched, so changing a reference means changing their keys.
  const char* ref;
};
// The order is significant: the scalar test recognises the area and the 3-D reference as elements
// 6 and 7. A new kind belongs at the end, unless those two indexes are adjusted.
const ArgKind kKinds[] = {
    {"number", "Sheet2!A1"}, {"numeric text", "Sheet2!A2"}, {"text", "Sheet2!A3"},   {"Boolean", "Sheet2!A4"},
    {"empty", "Sheet2!A5"},  {"error", "Sheet2!A6"},        {"area", "Sheet2!B7:C7"}, {"3-D", "Sheet2:Sheet3!B7"},
};
// @ stands for the argument.
const char* const kScalarTemplates[] = {
    "SIN(@)", "COS(@)", "TAN(@)", "ATAN(@)", "SQRT(@)", "EXP(@)", "LN(@)", "LOG10(@)", "ABS(@)", "INT(@)",
    "SIGN(@)", "LEN(@)", "VALUE(@)", "NOT(@)", "DAY(@)", "MONTH(@)", "YEAR(@)", "LOWER(@)", "UPPER(@)",
    "ISTEXT(@)", "ISBLANK(@)", "NORMSINV(@)", "ROUND(@;1)", "ROUND(2.345;@)", "ROUNDUP(@;1)", "ROUNDDOWN(@;1)",
    "TRUNC(@;1)", "MOD(@;0.2)", "POWER(@;2)", "POWER(2;@)", "LOG(@;2)", "LEFT(@;2)", "LEFT(\"abcdef\";@)",
    "RIGHT(@;2)", "FLOOR(@;0.1)", "CEILING(@;0.1)", "TEXT(@;\"0.00\")", "WEEKDAY(@)", "IF(@;1;2)", "MID(@;1;2)",
    "MID(\"abcdef\";@;2)", "DATE(2000;@;1)", "ROWS(@)", "COLUMNS(@)",
};

// Edge cases of the rounding kernel, NORMSINV, the calendar and the texts.
const char* const kScalarEdges[] = {
    "=ROUND(0.285;2)", "=ROUND(1.005;2)", "=ROUND(2.675;2)", "=ROUND(-2.5;0)", "=ROUND(0.49999999999999994;0)",
    "=ROUND(1.25;1.5)", "=ROUND(1.25;2.5)", "=ROUND(1;400)", "=ROUND(1;-400)", "=ROUND(10^300;2)",
    "=ROUND(-10^300;-2)", "=ROUND(1/10^300;2)", "=INT(1000000000000000.5)", "=ROUND(4503599627370497;0)",
    "=ROUNDUP(0.1+0.2;15)", "=ROUNDDOWN(-0.0000001;2)", "=TRUNC(-0.4)", "=FLOOR(7;0.7)", "=CEILING(0.07;0.01)",
    "=NORMSINV(0.5)", "=NORMSINV(0.01)", "=NORMSINV(0.02425)", "=NORMSINV(0.97575)", "=NORMSINV(10^-300)",
    "=NORMSINV(1-10^-15)", "=NORMSINV(0.999)", "=DATE(1900;1;1)*1", "=DAY(DATE(1900;3;1))", "=DAY(59)",
    "=DAY(61)", "=MONTH(60)", "=WEEKDAY(61)", "=YEAR(2958465)", "=DATE(2000;13;1)*1", "=DATE(99;12;31)*1",
    "=LOWER(\"\xc3\x80Q\xc3\x89\")", "=UPPER(\"\xc3\xa0q\xc3\xa9\")", "=LEN(\"\xc3\xa9\")",
    "=TEXT(1234.5678;\"#,##0.00\")", "=TEXT(0.125;\"0.0%\")", "=TEXT(36526;\"YYYY-MM-DD\")",
    "=MOD(-5;3)", "=MOD(5.5;2)", "=MOD(5;-3)", "=POWER(2;0.5)", "=LOG(1000)", "=LOG(8;2)", "=SIGN(-0.5)",
};

// Compared with the entries of the first table, the keys here are the formulas after substitution,
// for example =NOT(Sheet2!A2). The scalar test checks that a key occurs among its formulas and is
// listed once per peer.
struct PeerDifference {
  const char* formula;  // the template with the kind's reference in place of @
  const char* ours;     // as xlrd reads our cached result
  const char* peer;     // as the peer's CSV shows its result
  const char* why;
};
// Why results differ from a peer's; several cases share a cause.
const char kBooleanText[] = "a Boolean as text is TRUE or FALSE (LibreOffice takes it as the number 1)";
// With the numeric text 0.5 in A2 the condition is FALSE, so NOT gives TRUE and IF(A2;1;2) gives
// 2, although 0.5 as a number would count as true.
const char kTextBoolean[] = "a text as a Boolean is TRUE exactly when it reads TRUE, else FALSE; the peer converts it "
                            "as a number or refuses it";
const char kErrorEnds[] = "an error cell given to ISTEXT or ISBLANK ends the function with its code";
const char kDomain[] = "a domain error is #NUM! (LibreOffice's invalid argument, Err:502)";
// The code of the failing argument is not passed on: the error cell A6 holds 7, and the expected
// result is 15.
const char kNormFails[] = "NORMSINV: a failing argument gives #VALUE!, a value outside (0, 1) #NUM! (the empty "
                          "cell 0, TRUE 1)";
// Applies to the starts 0.25, the text 0.5 and the empty cell, which counts as 0: with a length of
// 2 all three give "ab" from "abcdef".
const char kMidStart[] = "MID: a start below 1 counts from the first character";
const char kTextOfText[] = "TEXT: a text, also a numeric one, shows under the format's text section, the empty "
                           "cell as the empty text, a Boolean as True or False";
const char kHalfTolerance[] = "the tolerance that makes ROUND(0.285;2) 0.29 also takes the double below 0.5 for a half";
const char kAsciiCase[] = "LOWER and UPPER change the ASCII letters only";
// ROUND(1.25;1.5) takes 1.5 as 2 digits and keeps 1.25, where truncation leaves 1 digit and gives
// 1.3. ROUND(1.25;2.5) needs no entry, because 2.5 becomes 2 either way.
const char kDigitsEven[] = "a fractional digits argument rounds to the nearest integer, ties to even (the peer "
                           "truncates it)";

// The area and the 3-D reference appear here only with ROWS and COLUMNS. For the functions that
// need one value from them, the test expects #VALUE! from the peer by a general rule.
const PeerDifference kLibreOfficeScalar[] = {
    {"=LEN(Sheet2!A4)", "n:4", "1", kBooleanText},
    {"=LOWER(Sheet2!A4)", "s:true", "1", kBooleanText},
    {"=UPPER(Sheet2!A4)", "s:TRUE", "1", kBooleanText},
    {"=LEFT(Sheet2!A4;2)", "s:TR", "1", kBooleanText},
    {"=RIGHT(Sheet2!A4;2)", "s:UE", "1", kBooleanText},
    {"=MID(Sheet2!A4;1;2)", "s:TR", "1", kBooleanText},
    {"=NOT(Sheet2!A2)", "b:1", "0", kTextBoolean},
    {"=NOT(Sheet2!A3)", "b:1", "#VALUE!", kTextBoolean},
    {"=IF(Sheet2!A2;1;2)", "n:2", "1", kTextBoolean},
    {"=IF(Sheet2!A3;1;2)", "n:2", "#VALUE!", kTextBoolean},
    {"=ISTEXT(Sheet2!A6)", "e:7", "0", kErrorEnds},
    {"=ISBLANK(Sheet2!A6)", "e:7", "0", kErrorEnds},
    {"=LN(Sheet2!A5)", "e:36", "Err:502", kDomain},
    {"=LOG10(Sheet2!A5)", "e:36", "Err:502", kDomain},
    {"=LOG(Sheet2!A5;2)", "e:36", "Err:502", kDomain},
    {"=VALUE(Sheet2!A3)", "e:15", "Err:502", "a text that is no number is #VALUE!"},
    {"=NORMSINV(Sheet2!A4)", "e:36", "#VALUE!", kNormFails},
    {"=NORMSINV(Sheet2!A5)", "e:36", "#VALUE!", kNormFails},
    {"=NORMSINV(Sheet2!A6)", "e:15", "#DIV/0!", kNormFails},
    {"=MOD(Sheet2!A4;0.2)", "n:0.2", "0",
     "MOD is the exact remainder of the doubles, 1 - 0.2 * 4 (1 / 0.2 is just below 5); LibreOffice rounds the "
     "quotient"},
    {"=TEXT(Sheet2!A2;\"0.00\")", "s:0.5", "0.50", kTextOfText},
    {"=TEXT(Sheet2!A4;\"0.00\")", "s:True", "1.00", kTextOfText},
    {"=TEXT(Sheet2!A5;\"0.00\")", "s:", "0.00", kTextOfText},
    {"=MID(\"abcdef\";Sheet2!A1;2)", "s:ab", "Err:502", kMidStart},
    {"=MID(\"abcdef\";Sheet2!A2;2)", "s:ab", "Err:502", kMidStart},
    {"=MID(\"abcdef\";Sheet2!A5;2)", "s:ab", "Err:502", kMidStart},
    {"=ROWS(Sheet2:Sheet3!B7)", "n:1", "2", "a reference over two sheets has one row (LibreOffice counts the sheets)"},
    {"=COLUMNS(Sheet2:Sheet3!B7)", "n:1", "2", "a reference over two sheets has one column (LibreOffice counts the sheets)"},
    {"=ROUND(0.49999999999999994;0)", "n:1", "0", kHalfTolerance},
    {"=ROUND(1.25;1.5)", "n:1.25", "1.3", kDigitsEven},
    {"=LOWER(\"\xc3\x80Q\xc3\x89\")", "s:\xc3\x80q\xc3\x89", "\xc3\xa0q\xc3\xa9", kAsciiCase},
    {"=UPPER(\"\xc3\xa0q\xc3\xa9\")", "s:\xc3\xa0Q\xc3\xa9", "\xc3\x80Q\xc3\x89", kAsciiCase},
};

// Serial 1 is 31 December 1899 here, so DATE(1900;1;1) is 2 and serial 59 is 27 February, where
// gnumeric has 1 and 28 February. Serial 60 is 28 February here and no valid day in gnumeric. From
// 61, 1 March 1900, both agree.
const char kCalendar[] = "below serial 61 the calculator's calendar (no 29 February 1900) is a day before "
                        "gnumeric's, whose serial 1 is 1 January 1900 (LibreOffice agrees with ours)";
// The double nearest to 0.285 lies just below it, so exact rounding to two digits gives 0.28 and
// the kernel 0.29. In CEILING(0.07;0.01) the quotient comes out just above 7: taken literally it
// leads to 8 steps, or 0.08, while the kernel stays at 7.
const char kKernelTolerance[] = "the rounding kernel absorbs the binary error of the quotient; gnumeric rounds the "
                                "exact binary value";
const char kLongDouble[] = "gnumeric calculates in long double, so 1-10^-15 is not the double 0.999999999999999";

// The peer column holds the field as gnumeric writes it, with up to 20 digits, because listed
// results are compared as strings. An entry shortened to 0.4 would not match.
const PeerDifference kGnumericScalar[] = {
    {"=VALUE(Sheet2!A4)", "n:1", "TRUE", "VALUE of a Boolean is its number"},
    {"=VALUE(Sheet2!A5)", "n:0", "", "VALUE of an empty cell is 0"},
    {"=NOT(Sheet2!A2)", "b:1", "#VALUE!", kTextBoolean},
    {"=NOT(Sheet2!A3)", "b:1", "#VALUE!", kTextBoolean},
    {"=DAY(Sheet2!A1)", "n:30", "31", kCalendar},
    {"=DAY(Sheet2!A2)", "n:30", "31", kCalendar},
    {"=DAY(Sheet2!A4)", "n:31", "1", kCalendar},
    {"=DAY(Sheet2!A5)", "n:30", "31", kCalendar},
    {"=MONTH(Sheet2!A4)", "n:12", "1", kCalendar},
    {"=YEAR(Sheet2!A4)", "n:1899", "1900", kCalendar},
    {"=WEEKDAY(Sheet2!A1)", "n:7", "1", kCalendar},
    {"=WEEKDAY(Sheet2!A2)", "n:7", "1", kCalendar},
    {"=WEEKDAY(Sheet2!A4)", "n:1", "2", kCalendar},
    {"=WEEKDAY(Sheet2!A5)", "n:7", "1", kCalendar},
    {"=DATE(1900;1;1)*1", "n:2", "1", kCalendar},
    {"=DAY(59)", "n:27", "28", kCalendar},
    {"=MONTH(60)", "n:2", "#NUM!", kCalendar},
    {"=ISTEXT(Sheet2!A6)", "e:7", "FALSE", kErrorEnds},
    {"=ISBLANK(Sheet2!A6)", "e:7", "FALSE", kErrorEnds},
    {"=NORMSINV(Sheet2!A6)", "e:15", "#DIV/0!", kNormFails},
    {"=LEFT(\"abcdef\";Sheet2!A5)", "s:", "a", "LEFT with an empty cell as the count takes 0 characters"},
    {"=FLOOR(Sheet2!A2;0.1)", "n:0.5", "0.4000000000000000222", kKernelTolerance},
    {"=FLOOR(Sheet2!A4;0.1)", "n:1", "0.90000000000000004996", kKernelTolerance},
    {"=CEILING(0.07;0.01)", "n:0.07", "0.080000000000000001665", kKernelTolerance},
    {"=ROUND(0.285;2)", "n:0.29", "0.28", kKernelTolerance},
    {"=ROUND(1.005;2)", "n:1.01", "1", kKernelTolerance},
    {"=ROUND(2.675;2)", "n:2.68", "2.67", kKernelTolerance},
    {"=ROUND(0.49999999999999994;0)", "n:1", "0", kHalfTolerance},
    {"=ROUND(1.25;1.5)", "n:1.25", "1.3", kDigitsEven},
    {"=TEXT(Sheet2!A2;\"0.00\")", "s:0.5", "0.50", kTextOfText},
    {"=TEXT(Sheet2!A4;\"0.00\")", "s:True", "TRUE", kTextOfText},
    {"=TEXT(Sheet2!A5;\"0.00\")", "s:", "0.00", kTextOfText},
    {"=MID(\"abcdef\";Sheet2!A1;2)", "s:ab", "#VALUE!", kMidStart},
    {"=MID(\"abcdef\";Sheet2!A2;2)", "s:ab", "#VALUE!", kMidStart},
    {"=MID(\"abcdef\";Sheet2!A5;2)", "s:ab", "#VALUE!", kMidStart},
    {"=NORMSINV(1-10^-15)", "n:7.94144447978961", "7.9413436056284167335", kLongDouble},
    {"=LOWER(\"\xc3\x80Q\xc3\x89\")", "s:\xc3\x80q\xc3\x89", "\xc3\xa0q\xc3\xa9",
     kAsciiCase},
    {"=UPPER(\"\xc3\xa0q\xc3\xa9\")", "s:\xc3\xa0Q\xc3\xa9", "\xc3\x80Q\xc3\x89",
     kAsciiCase},
};

// Replaces one @ at a time until none is left, so POWER(@;2) with Sheet2!A1 becomes
// =POWER(Sheet2!A1;2). The reference itself must not contain an @, or the loop would not end.
std::string Substitute(std::string t, const std::string& ref) {
  for (size_t at; (at = t.find('@')) != std::string::npos;) t.replace(at, 1, ref);
  return "=" + t;
}

// A CSV field of a peer against a cached result: numbers to 1e-12 relative
// (NORMSINV to Acklam's 1.2e-9).
bool SamePeerValue(const std::string& ours, const std::string& peer, double tolerance) {
  // Stricter than SameAs for small numbers, since the tolerance shrinks with the value: for a
  // cached 1e-10 a peer's 0 is refused here and accepted there. The 1e-300 keeps the bound above
  // zero when our value is 0, and a == b also accepts equal infinities, whose difference is not a
  // number. Other kinds follow SameAs.
  const std::string kind = ours.substr(0, 1), value = ours.substr(2);
  if (kind != "n") return SameAs(ours, peer);
  char* end = nullptr;
  const double a = std::strtod(value.c_str(), nullptr), b = std::strtod(peer.c_str(), &end);
  if (peer.empty() || *end != '\0') return false;
  return std::fabs(a - b) <= tolerance * std::max(1e-300, std::fabs(a)) || a == b;
}

// Saves one workbook with every pairing of template and kind plus the edge cases, reads our cached
// results with xlrd, and lets each available peer calculate the same file. A row is judged by the
// first rule that applies: an entry in the peer's table, the general rule for areas, then the
// numeric tolerance.
TEST(ScalarRecalc, EveryArgumentKindAgainstLibreOfficeAndGnumeric) {
  TXLSWorkbook wb;
  auto s1 = wb.Sheets().Add();
  auto s2 = wb.Sheets().Add();
  auto s3 = wb.Sheets().Add();
  s2->GetRange(u"A1")->SetValue(Variant(0.25));
  s2->GetRange(u"A2")->SetValue(Variant(u"0.5"));
  s2->GetRange(u"A3")->SetValue(Variant(u"AbC"));
  s2->GetRange(u"A4")->SetValue(Variant(true));
  // A5 is skipped because it is the empty argument; it must stay unset. A6 gets the error value
  // itself, #DIV/0!, and not a formula that produces it.
  s2->GetRange(u"A6")->SetValue(Variant::Error(7));
  s2->GetRange(u"B7")->SetValue(Variant(1.5));
  s2->GetRange(u"C7")->SetValue(Variant(2.0));
  s3->GetRange(u"B7")->SetValue(Variant(3.0));
  std::vector<std::string> formulas;
  // Parallel to formulas, with nullptr for the edge cases, which have no kind. The eight kinds of
  // one template occupy consecutive rows: COS, the second template, takes indexes 8 to 15.
  std::vector<const ArgKind*> kinds;
  for (const char* t : kScalarTemplates)
    for (const ArgKind& k : kKinds) {
      formulas.push_back(Substitute(t, k.ref));
      kinds.push_back(&k);
    }
  for (const char* e : kScalarEdges) {
    formulas.push_back(e);
    kinds.push_back(nullptr);
  }
  for (size_t r = 0; r < formulas.size(); ++r) {
    s1->Cells(static_cast<int>(r) + 1, 1)->SetValue(Variant(U16(formulas[r])));
    ASSERT_TRUE(s1->Cells(static_cast<int>(r) + 1, 1)->GetHasFormula()) << formulas[r];
  }
  const std::string dir = test::ScratchDir("scalar-recalc");
  const std::string path = dir + "/scalars.xls";
  ASSERT_EQ(wb.SaveAs(path, 2), 1);
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd is not available";
  std::map<int, std::string> ours = CachedColumnA(path);
  // Makes sure that every formula has a cached result before the loop looks them up by row. Empty
  // results count too, which relies on CachedColumnA keeping cells with an empty text.
  ASSERT_EQ(ours.size(), formulas.size());

  struct Peer {
    const char* name;
    bool available;
    // Takes the workbook and an output directory and returns the path of the CSV, or an empty
    // string on failure. The lambda below must not capture anything, because only then does it
    // convert to this plain function pointer.
    std::string (*csv)(const std::string&, const std::string&);
    // Refers to the peer's constant table without copying it, so the pointers put into the lookup
    // table below stay valid throughout the test.
    std::span<const PeerDifference> differences;
  };
  const Peer peers[] = {
      {"LibreOffice", test::HaveLibreOffice(),
       [](const std::string& in, const std::string& out) {
         // The expected texts with accented letters are UTF-8 bytes, for example \xc3\xa0 for a
         // lower case a with grave, so the export has to use the same encoding for the string
         // comparison to work.
         return test::LibreOfficeConvert(in, "csv:Text - txt - csv (StarCalc):44,34,76", out);  // UTF-8
       },
       kLibreOfficeScalar},
      {"gnumeric", test::HaveGnumeric(), &test::GnumericRecalcCsv, kGnumericScalar},
  };
  for (const Peer& peer : peers) {
    if (!peer.available) continue;
    const std::string csv = peer.csv(path, test::ScratchDir(std::string("scalar-recalc-") + peer.name));
    ASSERT_FALSE(csv.empty()) << peer.name;
    const auto rows = test::ReadCsv(csv);
    ASSERT_GE(rows.size(), formulas.size()) << peer.name;
    std::map<std::string, const PeerDifference*> table;
    for (const PeerDifference& d : peer.differences) {
      // emplace leaves an existing entry alone and reports false, so a repeated formula is noticed
      // instead of one entry hiding the other. The next check catches an entry whose formula is no
      // longer generated and would otherwise sit in the table without effect.
      EXPECT_TRUE(table.emplace(d.formula, &d).second) << peer.name << " lists " << d.formula << " twice";
      EXPECT_NE(std::find(formulas.begin(), formulas.end(), d.formula), formulas.end()) << d.formula;
    }
    for (size_t r = 0; r < formulas.size(); ++r) {
      const std::string& f = formulas[r];
      const std::string got = rows[r].empty() ? "" : rows[r][0];
      const std::string& mine = ours[static_cast<int>(r)];
      auto it = table.find(f);
      if (it != table.end()) {
        EXPECT_EQ(mine, it->second->ours) << peer.name << " " << f << ": " << it->second->why;
        EXPECT_EQ(got, it->second->peer) << peer.name << " " << f << ": " << it->second->why;
        continue;
      }
      // Several cells used as one value give the sum of their numbers; for
      // the peers no cell of the area meets the formula's row or column.
      const ArgKind* kind = kinds[r];
      // These functions accept an area as it is and do not need a single value from it, so their
      // rows go on to the ordinary comparison. rfind with position 0 tests whether the formula
      // starts with the name.
      const bool sizeOrTest = f.rfind("=ROWS", 0) == 0 || f.rfind("=COLUMNS", 0) == 0 ||
                              f.rfind("=ISTEXT", 0) == 0 || f.rfind("=ISBLANK", 0) == 0;
      // Compares addresses, which works because kinds points into kKinds. The null test excludes
      // the edge cases. Table entries were handled before, so ROWS over the two sheets does not
      // reach this point. Only the peer's field is checked here; our sum appears just in the
      // message.
      if (kind && (kind == &kKinds[6] || kind == &kKinds[7]) && !sizeOrTest) {
        EXPECT_EQ(got, "#VALUE!") << peer.name << " " << f << ": ours " << mine;
        continue;
      }
      // Our value comes back with 15 significant digits, an error of at most about 5e-15 relative,
      // which 1e-12 covers easily. NORMSINV is an approximation and needs the wider bound.
      const double tolerance = f.rfind("=NORMSINV", 0) == 0 ? 1.2e-9 : 1e-12;
      // The message has the shape of a table entry with an empty reason, so a difference that is
      // intended can be copied into the peer's table and explained there.
      EXPECT_TRUE(SamePeerValue(mine, got, tolerance))
          << peer.name << " {\"" << f << "\", \"" << mine << "\", \"" << got << "\", \"\"},";
    }
  }
}

// The values are format numbers, and the lambda turns them into the suffix of the test name; any
// value other than 1 would be labelled Biff8.
INSTANTIATE_TEST_SUITE_P(Formats, FormulaRecalc, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 1 ? "Biff5" : "Biff8"; });

// ---- lookups, criteria, CONCATENATE, NPV, SUMPRODUCT against two peers ----

// Sheet1: D1:F6 a table (keys 10 20 20 30 40 50, names a..f, numbers 1..6);
// G1:G6 one of each argument kind (the number 5, the text 5, the text abc,
// TRUE, empty, #DIV/0!); H1:L2 a row of texts over 100..104; M3:M5 a short
// result vector; Sheet2 the same table in D1:F6 with keys 5 apart.
const char* const kRangeFormulas[] = {
    // lookups: the lookup value of each kind, the index, the table
    "=VLOOKUP(30;D1:F6;2;FALSE)", "=VLOOKUP(35;D1:F6;3)", "=VLOOKUP(G1;D1:F6;2)", "=VLOOKUP(G2;D1:F6;2;FALSE)",
    "=VLOOKUP(G3;D1:F6;2)", "=VLOOKUP(G4;D1:F6;2)", "=VLOOKUP(G5;D1:F6;2)", "=VLOOKUP(G6;D1:F6;2)",
    "=VLOOKUP(99;D1:F6;3)", "=VLOOKUP(30;D1:F6;2.9)", "=VLOOKUP(30;D1:F6;G1)", "=VLOOKUP(30;D1:F6;0)",
    "=VLOOKUP(\"D\";E1:F6;2;FALSE)", "=VLOOKUP(\"cc\";E1:F6;2)", "=VLOOKUP(20;D1:F6;2)",
    "=VLOOKUP(20;D1:F6;2;FALSE)", "=VLOOKUP(35;D1:F6;3;G4)", "=VLOOKUP(30;Sheet2!D1:F6;2)",
    "=HLOOKUP(\"cherry\";H1:L2;2;FALSE)", "=HLOOKUP(\"coconut\";H1:L2;2)", "=HLOOKUP(G3;H1:L2;2)",
    "=HLOOKUP(\"BANANA\";H1:L2;2;FALSE)", "=HLOOKUP(\"fig\";H1:L2;3)",
    "=LOOKUP(30;D1:D6;E1:E6)", "=LOOKUP(35;D1:F6)", "=LOOKUP(\"date\";H1:L2)", "=LOOKUP(45;D1:D6;H2:L2)",
    "=LOOKUP(10;D1:D6;M3:M5)", "=LOOKUP(20.5;D1:D6;M3:M5)", "=LOOKUP(5;D1:D6)", "=LOOKUP(G3;H1:L1;H2:L2)",
    // criteria: the criterion of each kind, wildcards, areas on another sheet
    "=COUNTIF(D1:D6;\">=30\")", "=COUNTIF(D1:D6;\"<20\")", "=COUNTIF(D1:D6;\"<>20\")", "=COUNTIF(D1:D6;20)",
    "=COUNTIF(D1:D6;\"20\")", "=COUNTIF(D1:F6;G1)", "=COUNTIF(E1:E6;\"b*\")", "=COUNTIF(E1:E6;\"?\")",
    "=COUNTIF(E1:E6;\"<c\")", "=COUNTIF(E1:E6;\"B\")", "=COUNTIF(G1:G5;TRUE)", "=COUNTIF(G1:G5;\"<>\")",
    "=COUNTIF(G1:G5;\"\")", "=COUNTIF(G1:G6;\">0\")", "=COUNTIF(H1:L1;\"*an*\")", "=COUNTIF(Sheet2!D1:D6;\">30\")",
    "=COUNTIF(H1:L1;\"~*\")", "=COUNTIF(D1:D6;G3)",
    "=SUMIF(D1:D6;\">25\";F1:F6)", "=SUMIF(D1:D6;20)", "=SUMIF(E1:E6;\"b\";F1:F6)", "=SUMIF(E1:E6;\"<c\";D1:D6)",
    "=SUMIF(D1:D6;\">0\";F1:F2)", "=SUMIF(D1:D6;G1;F1:F6)", "=SUMIF(Sheet2!D1:D6;\"<30\";Sheet2!F1:F6)",
    "=SUMIF(H1:L1;\"*e*\";H2:L2)", "=SUMIF(D1:D6;\"<>30\";F1:F6)",
    // CONCATENATE, NPV, SUMPRODUCT
    "=CONCATENATE(\"a\";G1;G2;G3;G4;G5)", "=CONCATENATE(1/4;\"-\";TRUE)", "=CONCATENATE(G6;1)",
    "=CONCATENATE(E1;E2;E3)", "=NPV(0.1;F1:F6)", "=NPV(0.05;D1:D3;F1)", "=NPV(0.1;G1;G5;F2)", "=NPV(0.1;G1:G5)",
    "=NPV(-0.5;1;2;3)", "=NPV(0.1;G6)", "=NPV(-1;1)",
    "=SUMPRODUCT(D1:D6;F1:F6)", "=SUMPRODUCT(D1:E6;F1:G6)", "=SUMPRODUCT(D1:D6;F1:F6;F1:F6)",
    "=SUMPRODUCT(D1:D6;Sheet2!F1:F6)", "=SUMPRODUCT(F1:F6)", "=SUMPRODUCT(D1:D6;F1:F5)", "=SUMPRODUCT(G1:G5;G1:G5)",
    "=SUMPRODUCT(G1:G6;G1:G6)",
    // 3-D areas
    "=COUNTIF(Sheet1:Sheet2!D1:D6;\">30\")", "=VLOOKUP(22;Sheet1:Sheet2!D1:F6;3)", "=NPV(0.1;Sheet1:Sheet2!F1)",
    "=SUMPRODUCT(Sheet1:Sheet2!F1;F1)", "=SUMIF(Sheet1:Sheet2!D1:D6;\">0\")", "=LOOKUP(22;Sheet1:Sheet2!D1:D6)",
};

// Has no column for our own result, unlike the tables above: the test calculates it and checks
// that it really differs from the peer's listed field.
struct RangePeerDifference {
  const char* formula;
  // With nullptr the row is compared as if it were not listed, so one entry can state a difference
  // for one peer and agreement for the other.
  const char* libreOffice;  // nullptr: as ours
  const char* gnumeric;     // nullptr: as ours
  const char* why;
};
// Some numbers behind the entries: VLOOKUP of 20 meets the key in rows 2 and 3 and gives b, while
// the peers take the last one, c. SUMIF with F1:F2 adds 1 + 2 = 3, where stretching to F1:F6 gives
// 21. NPV over G1:G5 is 5 / 1.1; counting TRUE as 1 adds 1 / 1.21 and makes 5.3719.
const RangePeerDifference kRangeDifferences[] = {
    {"=VLOOKUP(30;D1:F6;G1)", "Err:502", "#REF!", "an index beyond the table is #VALUE!"},
    {"=VLOOKUP(30;D1:F6;0)", "Err:502", nullptr, "an index below 1 is #VALUE!"},
    {"=HLOOKUP(\"fig\";H1:L2;3)", "Err:502", "#REF!", "an index beyond the table is #VALUE!"},
    {"=VLOOKUP(20;D1:F6;2)", "c", "c",
     "the approximate search reads the keys in order and stops at the first equal one"},
    {"=VLOOKUP(G6;D1:F6;2)", nullptr, "#N/A", "an error as the lookup value is that error"},
    {"=COUNTIF(G1:G6;\">0\")", "2", "1", "an error cell in the area ends COUNTIF with that error"},
    {"=SUMIF(D1:D6;\">0\";F1:F2)", "21", "#VALUE!",
     "the sum area is not stretched to the criteria area: the common extent is summed"},
    {"=CONCATENATE(\"a\";G1;G2;G3;G4;G5)", "a55abc1", nullptr, "a Boolean as text is TRUE or FALSE"},
    {"=CONCATENATE(1/4;\"-\";TRUE)", "0.25-1", nullptr, "a Boolean as text is TRUE or FALSE"},
    {"=NPV(0.1;G1:G5)", "5.37190082644628", nullptr, "a Boolean cell is no number for NPV"},
    {"=NPV(-1;1)", "#NUM!", nullptr, "a rate of -1 divides by zero"},
    {"=SUMPRODUCT(F1:F6)", "21", "21", "SUMPRODUCT takes at least two areas; one is #N/A"},
    {"=SUMPRODUCT(G1:G5;G1:G5)", "26", nullptr, "a Boolean cell is no number for SUMPRODUCT"},
    // Neither peer takes a sheet span here (LibreOffice: Err:504, a wrong parameter list).
    {"=COUNTIF(Sheet1:Sheet2!D1:D6;\">30\")", "Err:504", "0", "COUNTIF counts over every sheet of a span"},
    {"=VLOOKUP(22;Sheet1:Sheet2!D1:F6;3)", "Err:504", "#VALUE!", "VLOOKUP searches the sheets of a span in turn"},
    {"=LOOKUP(22;Sheet1:Sheet2!D1:D6)", "Err:504", "#N/A", "LOOKUP searches the first sheet of a span"},
    {"=SUMPRODUCT(Sheet1:Sheet2!F1;F1)", "Err:504", "0", "a sheet span in SUMPRODUCT is #VALUE!"},
    {"=SUMIF(Sheet1:Sheet2!D1:D6;\">0\")", "Err:504", "0", "a sheet span in SUMIF is #VALUE!"},
    {"=SUMPRODUCT(D1:E6;F1:G6)", nullptr, "#DIV/0!",
     "a position whose first factor is no number reads no further factor, so the error cell G6 is not reached"},
};

// A peer's CSV field against our cached result, numbers to 1e-12 relative.
bool SamePrecise(const std::string& ours, const std::string& peer) {
  // Only numbers are treated here; texts, Booleans and errors follow SameAs. The bound is a
  // thousand times narrower than the one in SameAs and so needs a CSV with full precision rather
  // than the displayed digits.
  if (ours.rfind("n:", 0) != 0) return SameAs(ours, peer);
  char* end = nullptr;
  const double a = std::strtod(ours.c_str() + 2, nullptr), b = std::strtod(peer.c_str(), &end);
  if (peer.empty() || *end != '\0') return false;
  return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(a));
}

// Here our side is calculated directly and not read back by xlrd, so the test needs only the
// peers. The saved file serves as their input, and each peer that is installed is compared on its
// own.
TEST(FormulaRecalcRangeFunctions, CachedResultsMatchLibreOfficeAndGnumeric) {
  TXLSWorkbook wb;
  auto s1 = wb.Sheets().Add();
  auto s2 = wb.Sheets().Add();
  const double keys[] = {10, 20, 20, 30, 40, 50};
  for (int i = 0; i < 6; ++i) {
    const std::string r = std::to_string(i + 1);
    s1->GetRange(U16("D" + r))->SetValue(Variant(keys[i]));
    s1->GetRange(U16("E" + r))->SetValue(Variant(std::u16string(1, char16_t(u'a' + i))));
    s1->GetRange(U16("F" + r))->SetValue(Variant(double(i + 1)));
    // The second sheet has the keys 15, 25, 25, 35, 45 and 55, capital letters as names and 10 to
    // 60 as numbers, so a result tells which sheet it came from. COUNTIF for values above 30 over
    // both sheets finds 2 keys on the first and 3 on the second, 5 in all.
    s2->GetRange(U16("D" + r))->SetValue(Variant(keys[i] + 5));
    s2->GetRange(U16("E" + r))->SetValue(Variant(std::u16string(1, char16_t(u'A' + i))));
    s2->GetRange(U16("F" + r))->SetValue(Variant(double(10 * (i + 1))));
  }
  s1->GetRange(u"G1")->SetValue(Variant(5.0));
  s1->GetRange(u"G2")->SetValue(Variant(u"5"));
  s1->GetRange(u"G3")->SetValue(Variant(u"abc"));
  s1->GetRange(u"G4")->SetValue(Variant(true));
  s1->GetRange(u"G6")->SetValue(Variant::Error(7));
  // The words ascend when case is ignored, which the approximate lookups require: "coconut" falls
  // between cherry and date and selects the 102 below cherry. The capital in Banana lets the
  // search for "BANANA" test that case does not matter.
  const char16_t* row[] = {u"apple", u"Banana", u"cherry", u"date", u"fig"};
  for (int i = 0; i < 5; ++i) {
    const std::string c(1, char('H' + i));
    s1->GetRange(U16(c + "1"))->SetValue(Variant(row[i]));
    s1->GetRange(U16(c + "2"))->SetValue(Variant(double(100 + i)));
  }
  s1->GetRange(u"M3")->SetValue(Variant(u"m3"));
  s1->GetRange(u"M4")->SetValue(Variant(u"m4"));
  s1->GetRange(u"M5")->SetValue(Variant(u"m5"));
  // M6 and M7 lie just below the result vector M3:M5. LOOKUP of 20.5 picks the third key and
  // therefore M5; a lookup that ran past the vector would return one of these texts instead of an
  // empty cell.
  s1->GetRange(u"M6")->SetValue(Variant(u"m6"));
  s1->GetRange(u"M7")->SetValue(Variant(u"m7"));

  std::vector<std::string> formulas(std::begin(kRangeFormulas), std::end(kRangeFormulas));
  std::vector<std::string> cached;
  TXLSCellHeap& cells = TXLSWorksheet::Of(*s1).Cells();
  for (size_t r = 0; r < formulas.size(); ++r) {
    s1->Cells(static_cast<int>(r) + 1, 1)->SetValue(Variant(U16(formulas[r])));
    ASSERT_TRUE(s1->Cells(static_cast<int>(r) + 1, 1)->GetHasFormula()) << formulas[r];
  }
  for (size_t r = 0; r < formulas.size(); ++r) {
    const TXLSCellRef* cell = cells.GetValue(static_cast<uint32_t>(r), 0);
    // The cell can be dereferenced without a check because the loop above stopped the test if a
    // row had no formula.
    const TXLSCompiledFormula* f = cells.GetCompiledFormula(*cell);
    Variant v;
    const int res = TXLSBook::Of(wb).GetFormulaValue(1, *f, static_cast<int>(r), 0, v);
    std::string c;
    if (res == 1) {
      switch (v.Type()) {
        case VarType::Integer:
        case VarType::Double:
        case VarType::Date: c = "n:" + Num(v.AsDouble()); break;
        case VarType::Boolean: c = v.AsBoolean() ? "b:1" : "b:0"; break;
        case VarType::String: c = "s:" + U8(v.AsString()); break;
        default: c = "s:"; break;
      }
    } else {
      // Any result other than 1 is recorded as an error, including codes that belong to no cell
      // error. ErrorText gives "?" for those, so such a row agrees with no error a peer shows.
      c = "e:" + std::to_string(res);
    }
    cached.push_back(c);
  }
  const std::string dir = test::ScratchDir("formula-recalc-range");
  const std::string path = dir + "/ranges.xls";
  ASSERT_EQ(wb.SaveAs(path, 2), 1);

  std::map<std::string, const RangePeerDifference*> table;
  for (const RangePeerDifference& d : kRangeDifferences) table[d.formula] = &d;
  // A fatal assertion inside the lambda leaves only the lambda, so a short CSV from one peer does
  // not prevent the comparison with the other.
  auto compare = [&](const std::string& peer, const std::vector<std::vector<std::string>>& rows) {
    ASSERT_GE(rows.size(), formulas.size()) << peer;
    for (size_t r = 0; r < formulas.size(); ++r) {
      const std::string& f = formulas[r];
      const std::string got = rows[r].empty() ? "" : rows[r][0];
      auto it = table.find(f);
      // The name selects the column: exactly "LibreOffice" takes the first, any other text the
      // gnumeric one. The calls below have to pass the names accordingly.
      const char* expected = it == table.end() ? nullptr : (peer == "LibreOffice" ? it->second->libreOffice : it->second->gnumeric);
      if (expected) {
        EXPECT_EQ(got, expected) << peer << " " << f << " (ours " << cached[r] << "): " << it->second->why;
        // Ours is the other side of the difference.
        EXPECT_FALSE(SamePrecise(cached[r], got)) << peer << " " << f << " no longer differs";
        continue;
      }
      EXPECT_TRUE(SamePrecise(cached[r], got)) << peer << " " << f << ": ours " << cached[r] << ", " << peer << " "
                                               << got;
    }
  };
  if (test::HaveLibreOffice()) {
    // Full precision, not the shown text.
    const std::string csv =
        test::LibreOfficeConvert(path, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false", dir);
    ASSERT_FALSE(csv.empty());
    compare("LibreOffice", test::ReadCsv(csv));
  }
  // Looks for the program itself, and without it the comparison is left out while the test still
  // passes on what was checked before.
  if (test::Run("command -v ssconvert >/dev/null 2>&1") == 0) {
    const std::string csv = dir + "/ranges-gnumeric.csv";
    // The file carries our cached results, so without --recalc the CSV could simply repeat them
    // and the comparison would prove nothing. The time limit ends a hanging conversion with a
    // nonzero status, which fails the assertion.
    ASSERT_EQ(test::Run("timeout 180 ssconvert --recalc " + test::Quote(path) + " " + test::Quote(csv) +
                        " >/dev/null 2>&1"),
              0);
    compare("gnumeric", test::ReadCsv(csv));
  }
}

}  // namespace
}  // namespace tessel
