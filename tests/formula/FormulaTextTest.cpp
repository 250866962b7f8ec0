// The text of a formula compiles back to the formula: a tree from bytes has
// no grouping of its own (without parenthesis tokens), so the text adds the
// parentheses the parser's precedence needs, and only those.
#include <functional>
#include <random>

#include "CalcTestFixture.h"

namespace tessel::test {
namespace {

// Same shape and leaves, parentheses aside.
bool SameTree(const TXLSSyntaxItem* a, const TXLSSyntaxItem* b) {
  while (a && a->FItemType == xlsItemParentheses && a->GetChildCount() == 1) a = a->GetChild(1);
  while (b && b->FItemType == xlsItemParentheses && b->GetChildCount() == 1) b = b->GetChild(1);
  if (!a || !b) return a == b;
  if (a->FItemType != b->FItemType || a->GetChildCount() != b->GetChildCount()) return false;
  switch (a->FItemType) {
    case xlsItemNumber: if (a->FDecValue != b->FDecValue) return false; break;
    case xlsItemString: if (a->FValue != b->FValue) return false; break;
    case xlsItemBoolean:
    case xlsItemFunc: if (a->FIntValue != b->FIntValue) return false; break;
    case xlsItemRange:
      if (a->FRangeValue->FFirstRow != b->FRangeValue->FFirstRow ||
          a->FRangeValue->FFirstCol != b->FRangeValue->FFirstCol)
        return false;
      break;
  }
  for (int32_t i = 1; i <= a->GetChildCount(); ++i)
    if (!SameTree(a->GetChild(i), b->GetChild(i))) return false;
  return true;
}

class FormulaTextTest : public CalcTest {
 protected:
  // The text of a tree as a cell at A1 shows it.
  std::string Text(const TXLSSyntaxItem& tree) {
    TXLSCompiledFormula f(tree.CopyObject(0, 0), nullptr);
    return U8(calc.GetUnCompiledFormula(f, 0, 0, book.SheetID(1)));
  }
  // The text compiles to the same tree and calculates to the same value.
  void ExpectRoundTrip(const TXLSSyntaxItem& tree, const std::string& why) {
    const std::string text = Text(tree);
    ASSERT_EQ(text.rfind("=", 0), 0u) << why;
    auto back = calc.GetCompiledFormula(U16(text.substr(1)), book.SheetID(1));
    ASSERT_TRUE(back) << why << ": " << text;
    EXPECT_TRUE(SameTree(&tree, back->GetTree())) << why << ": " << text;
    EXPECT_EQ(Eval(text.substr(1)), EvalTree(tree)) << why << ": " << text;
  }
};

// Tokens as a file holds them, without parenthesis tokens unless named.
TEST_F(FormulaTextTest, BytesWithoutParenthesisTokensShowTheirGrouping) {
  struct Case {
    const char* tokens;  // BIFF8 token bytes
    const char* text;
    const char* value;
  } cases[] = {
      {"1E 01 00 1E 02 00 1E 03 00 03 05", "=1*(2+3)", "D:5"},
      {"1E 01 00 1E 02 00 03 1E 03 00 05", "=(1+2)*3", "D:9"},
      {"1E 01 00 1E 02 00 1E 03 00 04 04", "=1-(2-3)", "D:2"},
      {"1E 01 00 1E 02 00 04 1E 03 00 04", "=1-2-3", "D:-4"},
      {"1E 08 00 1E 04 00 1E 02 00 06 06", "=8/(4/2)", "D:4"},
      {"1E 02 00 1E 03 00 1E 02 00 07 07", "=2^(3^2)", "D:512"},
      {"1E 02 00 1E 03 00 07 1E 02 00 07", "=2^3^2", "D:64"},
      {"1E 02 00 1E 02 00 07 13", "=-(2^2)", "D:-4"},
      {"1E 02 00 13 1E 02 00 07", "=-2^2", "D:4"},
      {"1E 01 00 1E 02 00 03 14", "=(1+2)%", "D:0.03"},
      {"1E 05 00 14 13", "=-(5%)", "D:-0.05"},
      {"1E 05 00 13 14", "=-5%", "D:-0.05"},
      {"1E 05 00 14 14", "=5%%", "D:0.0005"},
      {"1E 01 00 1E 02 00 0B 1E 03 00 0B", "=(1=2)=3", "B:0"},
      {"1E 01 00 1E 02 00 1E 03 00 0B 0B", "=1=2=3", "B:0"},
      {"1E 01 00 1E 02 00 09 1E 01 00 03", "=(1<2)+1", "D:2"},
      {"17 01 00 61 1E 01 00 1E 01 00 03 08", "=\"a\"&(1+1)", "S:a2"},
      {"17 01 00 61 1E 01 00 08 1E 01 00 03", "=\"a\"&1+1", "code 15"},
      {"1E 01 00 1E 02 00 03 15 1E 03 00 05", "=(1+2)*3", "D:9"},      // a parenthesis token: no second pair
      {"1E 01 00 1E 02 00 03 15 15 1E 03 00 05", "=((1+2))*3", "D:9"},
      {"1E 01 00 1E 02 00 03 1E 03 00 05 13", "=-((1+2)*3)", "D:-9"},
      {"1E 01 00 1E 02 00 03 12", "=+(1+2)", "D:3"},
      {"1E 04 00 1E 01 00 1E 02 00 03 1E 00 00 42 02 1B 00 05", "=4*ROUND(1+2;0)", "D:12"},  // arguments need none
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.tokens);
    auto f = calc.GetTranslatedFormula(bytes, 0, static_cast<int32_t>(bytes.size()), 0x0600);
    ASSERT_TRUE(f) << c.tokens;
    EXPECT_EQ(U8(calc.GetUnCompiledFormula(*f, 0, 0, book.SheetID(1))), c.text) << c.tokens;
    EXPECT_EQ(EvalTree(*f->GetTree()), c.value) << c.tokens;
    ExpectRoundTrip(*f->GetTree(), c.tokens);
  }
}

// Intersection (" ") and range (":") of references, as names hold them: text
// shows the operator, bytes come back unchanged.
TEST_F(FormulaTextTest, ReferenceOperatorsFromBytes) {
  struct Case {
    const char* tokens;  // BIFF8 token bytes (area and reference tokens, then the operator)
    const char* text;
  } cases[] = {
      {"25 00 00 01 00 00 C0 01 C0 25 00 00 02 00 01 C0 02 C0 0F", "=A1:B2 B1:C3"},
      {"24 00 00 00 C0 24 02 00 02 C0 11", "=A1:C3"},
      {"25 00 00 01 00 00 C0 01 C0 24 01 00 01 C0 24 02 00 02 C0 11 0F", "=A1:B2 (B2:C3)"},
      {"24 00 00 00 C0 24 01 00 01 C0 10 24 02 00 02 C0 0F", "=(A1,B2) C3"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.tokens);
    auto f = calc.GetTranslatedFormula(bytes, 0, static_cast<int32_t>(bytes.size()), 0x0600);
    ASSERT_TRUE(f) << c.tokens;
    EXPECT_EQ(U8(calc.GetUnCompiledFormula(*f, 0, 0, book.SheetID(1))), c.text) << c.tokens;
    TXLSBlob out;
    ASSERT_EQ(calc.GetStoreData(*f, out, 0, 0, book.SheetID(1)), 1) << c.tokens;
    const auto d = out.Data();
    ASSERT_GE(d.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 2, d.end()), bytes) << c.tokens;
  }
}

// Random trees of every operator over numbers, texts, Booleans, cells and
// calls: their text compiles back to them and gives their value.
TEST_F(FormulaTextTest, RandomTreesSurviveTheirText) {
  Set("A1", Variant(3.0));
  Set("B2", Variant(u"x"));
  std::mt19937 gen(2024);
  auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
  static const int32_t binary[] = {xlsItemMul, xlsItemDiv, xlsItemAdd, xlsItemSub, xlsItemConcat, xlsItemEQ,
                                   xlsItemNE,  xlsItemGT,  xlsItemLT,  xlsItemGE,  xlsItemLE,     xlsItemPower};
  std::function<std::unique_ptr<TXLSSyntaxItem>(int)> make = [&](int depth) -> std::unique_ptr<TXLSSyntaxItem> {
    if (depth == 0 || pick(5) == 0) {
      switch (pick(6)) {
        case 0: {
          auto s = std::make_unique<TXLSSyntaxItem>(xlsItemString);
          s->FValue = pick(2) ? u"ab" : u"1";
          return s;
        }
        case 1: {
          auto b = std::make_unique<TXLSSyntaxItem>(xlsItemBoolean);
          b->FIntValue = pick(2);
          return b;
        }
        case 2: return pick(2) ? Ref(xlsRangeCell, 0, 0, 0, 0) : Ref(xlsRangeCell, 1, 1, 1, 1);
        default: return Num(pick(4) == 0 ? 0.5 : pick(10));
      }
    }
    switch (pick(10)) {
      case 0: return Node(pick(2) ? xlsItemUnaryMinus : xlsItemUnaryPlus, make(depth - 1));
      case 1: return Node(xlsItemPercent, make(depth - 1));
      case 2: return Node(xlsItemParentheses, make(depth - 1));
      case 3: {
        auto f = std::make_unique<TXLSSyntaxItem>(xlsItemFunc);
        f->FIntValue = 4;  // SUM
        f->FValue = u"SUM";
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i) f->AddChild(make(depth - 1));
        return f;
      }
      default: return Node(binary[pick(12)], make(depth - 1), make(depth - 1));
    }
  };
  for (int i = 0; i < 3000; ++i) {
    const auto tree = make(1 + pick(6));
    ExpectRoundTrip(*tree, "tree " + std::to_string(i));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace tessel::test
