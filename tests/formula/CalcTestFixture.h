// A calculator over a small in-memory workbook: cells hold values or
// compiled formulas, formula cells are calculated through the calculator the
// way the workbook does it (its change counter, its result code passed on),
// and the used range of each sheet follows the cells set.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "FormulaFixture.h"
#include "formula/qxCalc.h"

namespace tessel::test {

// The test book with areas for defined names and one reference into another workbook.
class TCalcBook : public TTestBook {
 public:
  using TTestBook::TTestBook;
  // GetSheetIndexes answers this ID itself, before the base book's reference table is asked, so no
  // table entry is needed for it.
  static constexpr int32_t kOtherBookExtern = 9999;

  // Areas by NameID. A name with an empty vector resolves to an empty range list with result 1,
  // while a name without an entry gives -1.
  std::map<int32_t, std::vector<TXLSCalcRange>> FNameAreas;

  // The output is cleared before the lookup, so a failed call leaves a null range rather than the
  // one from an earlier call. The second argument plays no part.
  int GetCalcRange(int32_t NameID, int32_t, std::shared_ptr<ICalcRangeList>& Range) override {
    Range.reset();
    auto it = FNameAreas.find(NameID);
    if (it == FNameAreas.end()) return -1;
    auto list = std::make_shared<TXLSCalcRangeList>();
    for (const TXLSCalcRange& r : it->second) list->Add(r.FRow1, r.FCol1, r.FRow2, r.FCol2, r.FSheetIndex);
    Range = list;
    return 1;
  }
  // The index reported for kOtherBookExtern is one above the book's own index, which is what makes
  // the reference foreign to the calculator. Other IDs go to the base book.
  int GetSheetIndexes(int32_t ExternID, int32_t& SupBookIndex, int32_t& Sheet1Index,
                      int32_t& Sheet2Index) override {
    if (ExternID == kOtherBookExtern) {
      SupBookIndex = GetSelfBookIndex() + 1;
      Sheet1Index = Sheet2Index = 1;
      return 1;
    }
    return TTestBook::GetSheetIndexes(ExternID, SupBookIndex, Sheet1Index, Sheet2Index);
  }
};

// While formula is set it decides what GetCell returns, and value is ignored.
struct TCell {
  Variant value;
  std::unique_ptr<TXLSCompiledFormula> formula;
};

// Row and column of "B12" (0-based).
inline void CellPos(std::string_view a1, int32_t& row, int32_t& col) {
  // Letters count in base 26 with A as 1, so "AB12" gives column 1*26+2 = 28 and row 12, then 27
  // and 11 after the final decrements. The text must be uppercase letters followed by digits, as
  // nothing is checked here.
  row = 0;
  col = 0;
  size_t i = 0;
  for (; i < a1.size() && a1[i] >= 'A' && a1[i] <= 'Z'; ++i) col = col * 26 + (a1[i] - 'A' + 1);
  for (; i < a1.size(); ++i) row = row * 10 + (a1[i] - '0');
  --row;
  --col;
}

// Compact form of a value: N (null), I:7, D:2.5, T:45000 (date), S:text, B:1, E:7.
inline std::string Show(const Variant& v) {
  char t[48];
  switch (v.Type()) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "N";
    case VarType::Integer: return "I:" + std::to_string(v.AsInteger());
    // Fifteen significant digits hide binary rounding noise, so 0.1+0.2 shows as D:0.3 and
    // expected strings stay short.
    case VarType::Double: std::snprintf(t, sizeof t, "D:%.15g", v.AsDouble()); return t;
    case VarType::Date: std::snprintf(t, sizeof t, "T:%.15g", v.AsDouble()); return t;
    case VarType::String: return "S:" + U8(v.AsString());
    case VarType::Boolean: return v.AsBoolean() ? "B:1" : "B:0";
    case VarType::Error: return "E:" + std::to_string(v.AsInteger());
    case VarType::Array: return "Array";
  }
  return "?";
}

struct TEvalCase {
  const char* text;
  const char* expected;
};

// The calculator reads cells through GetCell, and GetCell calculates formula cells through the
// same calculator, so a chain of formula cells recurses between the two. The calculator keeps a
// pointer to book and a callback bound to this object.
class CalcTest : public ::testing::Test {
 protected:
  CalcTest()
      : book({u"Sheet1", u"Sheet2", u"Sheet3", u"My Sheet", u"It's"}),
        calc(&book, [this](int32_t s, int32_t r, int32_t c, Variant& v, bool& out) { return GetCell(s, r, c, v, out); }) {}

  // Packs the column into the low 8 bits, the row from bit 8 and the sheet from bit 40: sheet 1,
  // row 2, column 3 gives 0x10000000203. Columns above 255 would run into the row bits.
  static uint64_t Key(int32_t s, int32_t r, int32_t c) {
    return (uint64_t(uint32_t(s)) << 40) | (uint64_t(uint32_t(r)) << 8) | uint32_t(c);
  }

  // The workbook's cell-value callback.
  int GetCell(int32_t s, int32_t r, int32_t c, Variant& v, bool& out) {
    // Counted before the range check, so refused addresses are included.
    ++reads;
    out = false;
    if (s < 1 || s > 5 || r < 0 || r > 65535 || c < 0 || c > 255) return -1;
    // An empty sheet has limits of -1, so each of its cells is outside the used range.
    out = r > maxRow[s] || c > maxCol[s];
    auto it = cells.find(Key(s, r, c));
    if (it == cells.end()) {
      v = Variant::Null();
      return 1;
    }
    if (it->second.formula) {
      ++calculations;
      // Thrown after the count but before the calculator sees this cell, so only the formulas that
      // led here are interrupted.
      if (throwAtRow == r) throw std::runtime_error("cell failed");
      const int res = calc.GetValue(s, *it->second.formula, r, c, v, changeID);
      if (res != 1 && swallowFailures) {
        v = Variant::Null();
        return 1;
      }
      return res;
    }
    v = it->second.value;
    return 1;
  }

  // The used range only grows: replacing a cell never shrinks it.
  TCell& Place(int32_t s, int32_t r, int32_t c) {
    maxRow[s] = std::max(maxRow[s], r);
    maxCol[s] = std::max(maxCol[s], c);
    return cells[Key(s, r, c)];
  }
  void Set(std::string_view a1, Variant v, int32_t s = 1) {
    int32_t r, c;
    CellPos(a1, r, c);
    TCell& cell = Place(s, r, c);
    cell.value = std::move(v);
    // Without this a former formula would keep hiding the new value.
    cell.formula.reset();
  }
  // A failed compile is recorded as a test failure but does not stop the test, so callers can
  // receive null. Stored in a cell, that null makes the cell read as its plain value.
  std::unique_ptr<TXLSCompiledFormula> Compile(std::string_view text, int32_t s = 1) {
    auto f = calc.GetCompiledFormula(U16(text), book.SheetID(s));
    EXPECT_TRUE(f) << text;
    return f;
  }
  void SetFormula(int32_t s, int32_t r, int32_t c, std::unique_ptr<TXLSCompiledFormula> f) {
    Place(s, r, c).formula = std::move(f);
  }
  void SetFormula(std::string_view a1, std::string_view text, int32_t s = 1) {
    int32_t r, c;
    CellPos(a1, r, c);
    SetFormula(s, r, c, Compile(text, s));
  }
  // The cell keeps ownership. Null means either no cell or a cell without a formula.
  TXLSCompiledFormula* FormulaAt(std::string_view a1, int32_t s = 1) {
    int32_t r, c;
    CellPos(a1, r, c);
    auto it = cells.find(Key(s, r, c));
    return it == cells.end() ? nullptr : it->second.formula.get();
  }

  // The result of one formula cell: "code" on failure, else the shown value.
  std::string Cell(std::string_view a1, int32_t s = 1) {
    int32_t r, c;
    CellPos(a1, r, c);
    Variant v;
    bool out;
    const int res = GetCell(s, r, c, v, out);
    return res == 1 ? Show(v) : "code " + std::to_string(res);
  }

  // A formula calculated as if it stood in A1 of Sheet1 (or the given cell).
  std::string Eval(std::string_view text, std::string_view at = "A1", uint32_t id = 0) {
    auto f = Compile(text);
    if (!f) return "no tree";
    int32_t r, c;
    CellPos(at, r, c);
    Variant v;
    // The formula is never placed in cells, so neither the used range nor the calculations counter
    // changes for it.
    const int res = calc.GetValue(1, *f, r, c, v, id);
    return res == 1 ? Show(v) : "code " + std::to_string(res);
  }
  void ExpectAll(std::span<const TEvalCase> cases) {
    for (const auto& c : cases) EXPECT_EQ(Eval(c.text), c.expected) << c.text;
  }
  std::string EvalTree(const TXLSSyntaxItem& tree, int32_t row = 0, int32_t col = 0) {
    // Calculates a copy, so the caller keeps its tree and can evaluate it again at another
    // position.
    TXLSCompiledFormula f(tree.CopyObject(0, 0), nullptr);
    Variant v;
    const int res = calc.GetValue(1, f, row, col, v, 0);
    return res == 1 ? Show(v) : "code " + std::to_string(res);
  }

  bool AnyMarked() const {
    for (const auto& [k, cell] : cells)
      if (cell.formula && cell.formula->FInCalculate) return true;
    return false;
  }

  TCalcBook book;
  TXLSCalculator calc;
  std::unordered_map<uint64_t, TCell> cells;
  std::map<int32_t, int32_t> maxRow{{1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}};
  std::map<int32_t, int32_t> maxCol{{1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}};
  // Setting cells does not advance this; a test that needs a new change number must raise it
  // itself.
  uint32_t changeID = 1;
  int64_t reads = 0;
  int64_t calculations = 0;
  int32_t throwAtRow = -1;       // a formula cell whose read throws
  bool swallowFailures = false;  // formula failures read as Null (a careless host)
};

// Tree builders for shapes the parser does not make.
inline std::unique_ptr<TXLSSyntaxItem> Num(double d) {
  auto n = std::make_unique<TXLSSyntaxItem>(xlsItemNumber);
  n->FDecValue = d;
  return n;
}
// Takes ownership of both operands; a null b gives a node with one child.
inline std::unique_ptr<TXLSSyntaxItem> Node(int32_t type, std::unique_ptr<TXLSSyntaxItem> a,
                                            std::unique_ptr<TXLSSyntaxItem> b = nullptr) {
  auto n = std::make_unique<TXLSSyntaxItem>(type);
  n->AddChild(std::move(a));
  if (b) n->AddChild(std::move(b));
  return n;
}
// Coordinates are 0-based and stored unchecked, so reversed or out-of-sheet areas can be built
// too.
inline std::unique_ptr<TXLSSyntaxItem> Ref(int32_t type, int32_t r1, int32_t c1, int32_t r2, int32_t c2,
                                           bool relative = false, int32_t externID = 0) {
  auto n = std::make_unique<TXLSSyntaxItem>(xlsItemRange);
  n->FRangeValue = std::make_unique<TXLSRangeItem>();
  TXLSRangeItem& ri = *n->FRangeValue;
  ri.FRangeType = type;
  ri.FFirstRow = r1;
  ri.FFirstCol = c1;
  ri.FLastRow = r2;
  ri.FLastCol = c2;
  ri.FRelative = relative;
  ri.FExternID = externID;
  return n;
}

}  // namespace tessel::test
