#include "formula/qxSyntax.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "formula/qxExternRefs.h"
#include "formula/qxFuncs.h"
#include "tessel/Limits.h"

namespace tessel {

namespace {

bool IsLetter(char16_t c) noexcept { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

// Character classes of ASCII for the lexer's runs: one load and one test a character.
enum : uint8_t { kWordChar = 1, kRefChar = 2 };

constexpr std::array<uint8_t, 128> MakeCharClasses() {
  std::array<uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'), digit = c >= '0' && c <= '9';
    if (letter || digit || c == '_') t[c] |= kWordChar | kRefChar;
    if (c == '!' || c == '$' || c == ':') t[c] |= kRefChar;
  }
  return t;
}
constexpr std::array<uint8_t, 128> kCharClasses = MakeCharClasses();

bool HasClass(char16_t c, uint8_t Class) noexcept { return c < 128 && (kCharClasses[c] & Class) != 0; }

// Characters a word (state 1) continues with.
bool IsWordChar(char16_t c) noexcept { return HasClass(c, kWordChar); }

// Characters a reference (state 4) or qualified reference (state 5) continues with.
bool IsRefChar(char16_t c) noexcept { return HasClass(c, kRefChar); }

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// ASCII text (digits, sign, dot, exponent) of a UTF-16 view; false for anything else.
bool ToAsciiNumber(std::u16string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (char16_t c : s) {
    if (!(IsDigit(c) || c == u'.' || c == u'+' || c == u'-' || c == u'e' || c == u'E')) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace

std::u16string XLSUpperAscii(std::u16string_view S) {
  std::u16string r(S);
  for (char16_t& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return r;
}

bool XLSTryStrToFloat(std::u16string_view S, double& Value) {
  // Plain digits, up to 15 of them: an integer that a double holds exactly,
  // the value the general path below reads too.
  if (!S.empty() && S.size() <= 15) {
    uint64_t n = 0;
    size_t i = 0;
    while (i < S.size() && IsDigit(S[i])) n = n * 10 + static_cast<uint64_t>(S[i++] - u'0');
    if (i == S.size()) {
      Value = static_cast<double>(n);
      return true;
    }
  }
  size_t b = 0, e = S.size();
  while (b < e && (S[b] == u' ' || S[b] == u'\t')) ++b;
  while (e > b && (S[e - 1] == u' ' || S[e - 1] == u'\t')) --e;
  S = S.substr(b, e - b);
  if (S.empty()) return false;
  bool neg = false;
  if (S[0] == u'+' || S[0] == u'-') {
    neg = S[0] == u'-';
    S.remove_prefix(1);
  }
  // The mantissa needs a digit; "inf", "nan" and hexadecimal forms are no numbers here.
  std::string a;
  if (S.empty() || !ToAsciiNumber(S, a)) return false;
  const size_t ePos = a.find_first_of("eE");
  const std::string mant = a.substr(0, ePos);
  if (mant.find_first_of("0123456789") == std::string::npos) return false;
  if (mant.find_first_of("+-") != std::string::npos) return false;
  if (ePos != std::string::npos) {
    std::string ex = a.substr(ePos + 1);
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.erase(0, 1);
    if (ex.empty() || ex.find_first_not_of("0123456789") != std::string::npos) return false;
  }
  double d = 0;
  const auto [p, ec] = std::from_chars(a.data(), a.data() + a.size(), d, std::chars_format::general);
  if (p != a.data() + a.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as 0; overflow is no number.
    if (mant.find_first_of("123456789") == std::string::npos) d = 0;
    else if (ePos != std::string::npos && a.find('-', ePos) != std::string::npos) d = 0;
    else return false;
  } else if (ec != std::errc()) {
    return false;
  }
  Value = neg ? -d : d;
  return true;
}

// ---- tokens ----

void TXLSTokens::AddToken(int32_t ATokenType, std::u16string_view AValue) {
  FItems.push_back(TXLSToken{ATokenType, static_cast<uint32_t>(FText.size()), static_cast<uint32_t>(AValue.size())});
  FText.append(AValue);
  // The first token becomes current.
  if (FItems.size() == 1) FCurrent = 0;
}

void TXLSTokens::AddSlice(int32_t ATokenType, size_t Pos, size_t Len) {
  FItems.push_back(TXLSToken{ATokenType, static_cast<uint32_t>(Pos), static_cast<uint32_t>(Len)});
  if (FItems.size() == 1) FCurrent = 0;
}

void TXLSTokens::EndText(int32_t ATokenType) {
  FItems.push_back(TXLSToken{ATokenType, static_cast<uint32_t>(FTextMark), static_cast<uint32_t>(FText.size() - FTextMark)});
  if (FItems.size() == 1) FCurrent = 0;
}

const TXLSToken* TXLSTokens::GetToken(int32_t Offset) const noexcept {
  if (GetEOF()) return nullptr;
  const int64_t i = static_cast<int64_t>(FCurrent) + Offset;
  if (i < 0 || i >= static_cast<int64_t>(FItems.size())) return nullptr;
  return &FItems[static_cast<size_t>(i)];
}

// ---- lexer ----

void TXLSLexer::SetSource(std::u16string_view Source) {
  // The buffers serve the next text too.
  FTokens.Clear();
  // Most tokens take two characters or more (a reference and an operator);
  // a longer list grows as it needs.
  // The source is copied to the front of the text buffer, and a token's text
  // is a piece of it; only texts without their quotes are built after it,
  // and those are never longer than the source.
  FTokens.Reserve(std::min<size_t>(Source.size() / 2 + 1, 256), 2 * Source.size());
  FTokens.FText.assign(Source);
  FSourceLen = Source.size();
  FSourcePos = 0;
}

int TXLSLexer::Analyse() {
  // Token texts are placed by 32-bit offsets in a buffer of up to twice the source.
  if (FSourceLen > UINT32_MAX / 2 || FSourceLen > FTokens.FText.size()) return -1;
  TXLSTokens& toks = FTokens;
  // The source: the front of the text buffer, read again after the buffer grew.
  const char16_t* src = toks.FText.data();
  const size_t n = FSourceLen;
  // A second call finds the source read.
  size_t pos = std::min(FSourcePos, n);
  FSourcePos = n;
  int state = 0;
  // The token being read: while every character taken since `start` belongs
  // to its text, the text is the source's characters from there; once a quote
  // is dropped from it, it is built at the end of the buffer instead.
  size_t start = 0;
  bool built = false;
  auto begin = [&](size_t at) {
    start = at;
    built = false;
  };
  auto build = [&](size_t upTo) {
    if (built) return;
    toks.BeginText();
    toks.FText.append(src + start, upTo - start);
    built = true;
  };
  auto take = [&](char16_t c) {
    if (built) toks.FText.push_back(c);
  };
  auto emit = [&](int32_t kind, size_t end) {
    if (built) toks.EndText(kind);
    else toks.AddSlice(kind, start, end - start);
    built = false;
  };
  while (pos < n) {
    src = toks.FText.data();
    if (state != 0) {
      // A run of characters that only extend the token is taken in one step;
      // the character that ends it is dealt with below.
      size_t to = pos;
      switch (state) {
        case 1:
          while (to < n && IsWordChar(src[to])) ++to;
          break;
        case 2:
          while (to < n && src[to] != u'"') ++to;
          break;
        case 3:
          while (to < n && (IsDigit(src[to]) || src[to] == FDecimalSeparator)) ++to;
          break;
        case 4:
        case 5:
          while (to < n && IsRefChar(src[to])) ++to;
          break;
        case 6:
          while (to < n && src[to] != u'\'') ++to;
          break;
      }
      if (to > pos) {
        if (built) toks.FText.append(src + pos, to - pos);
        pos = to;
        continue;
      }
    }
    const char16_t c = src[pos];
    const char16_t next = pos + 1 < n ? src[pos + 1] : u'\0';
    switch (state) {
      case 0:
        if (IsLetter(c)) {
          begin(pos++);
          state = 1;
        } else if (IsDigit(c) || c == FDecimalSeparator) {
          begin(pos++);
          state = 3;
        } else if (c == u' ') {
          ++pos;
        } else if (c == u'"') {
          begin(++pos);
          state = 2;
        } else if (c == u'$') {
          begin(pos++);
          state = 4;
        } else if (c == u'\'') {
          begin(++pos);
          state = 6;
        } else {
          int32_t kind;
          size_t len = 1;
          switch (c) {
            case u'%': kind = xlsTokPercent; break;
            case u'&': kind = xlsTokConcat; break;
            case u'(': kind = xlsTokOpen; break;
            case u')': kind = xlsTokClose; break;
            case u'*': kind = xlsTokMul; break;
            case u'+': kind = xlsTokPlus; break;
            case u'-': kind = xlsTokMinus; break;
            case u'/': kind = xlsTokDiv; break;
            case u';': kind = xlsTokSemicolon; break;
            case u'=': kind = xlsTokEQ; break;
            case u'^': kind = xlsTokPower; break;
            case u'<':
              kind = next == u'=' ? xlsTokLE : next == u'>' ? xlsTokNE : xlsTokLT;
              if (kind != xlsTokLT) len = 2;
              break;
            case u'>':
              kind = next == u'=' ? xlsTokGE : xlsTokGT;
              if (kind == xlsTokGE) len = 2;
              break;
            default:
              FSourcePos = pos;
              return -1;
          }
          // The symbol's text is its characters in the source.
          toks.AddSlice(kind, pos, len);
          pos += len;
        }
        break;
      case 1:  // word
        if (IsWordChar(c)) {
          take(c);
          ++pos;
        } else if (c == u'!') {
          take(c);
          ++pos;
          state = 5;
        } else if (c == u'$' || c == u':') {
          take(c);
          ++pos;
          state = 4;
        } else if (c == u'\'') {
          build(pos++);
          state = 6;
        } else {
          emit(xlsTokWord, pos);
          state = 0;
        }
        break;
      case 2:  // string
        if (c == u'"') {
          if (next == u'"') {
            build(pos);
            toks.FText.push_back(u'"');
            pos += 2;
          } else {
            emit(xlsTokString, pos++);
            state = 0;
          }
        } else {
          take(c);
          ++pos;
        }
        break;
      case 3:  // number
        if (IsDigit(c) || c == FDecimalSeparator || c == u':') {
          take(c);
          ++pos;
          if (c == u':') state = 4;
        } else {
          emit(xlsTokNumber, pos);
          state = 0;
        }
        break;
      case 4:  // reference
      case 5:  // qualified reference
        if (IsRefChar(c)) {
          take(c);
          ++pos;
        } else if (c == u'\'') {
          build(pos++);
          state = 6;
        } else {
          emit(state == 4 ? xlsTokRef : xlsTokQualified, pos);
          state = 0;
        }
        break;
      case 6:  // quoted sheet name
        if (c == u'\'') {
          build(pos);
          if (next == u'\'') {
            toks.FText.push_back(u'\'');
            pos += 2;
          } else {
            ++pos;
            state = 5;
          }
        } else {
          take(c);
          ++pos;
        }
        break;
    }
  }
  switch (state) {
    case 1: emit(xlsTokWord, n); break;
    case 3: emit(xlsTokNumber, n); break;
    case 4: emit(xlsTokRef, n); break;
    case 5: emit(xlsTokQualified, n); break;
    case 2:
    case 6: return -1;
    default: break;
  }
  FTokens.GoToFirst();
  return 1;
}

// ---- parser ----

int TXLSSyntax::Parse(int32_t SheetID) {
  FSyntaxTree.reset();
  FCurSheetID = SheetID;
  FDepth = 0;
  FTooDeep = false;
  FLastSheets = {};
  FLastExternID = 0;
  if (!FTokens) return -1;
  FTokens->GoToFirst();
  PItem tree;
  int res = Parse_expr(tree);
  if (res == 1 && !FTokens->GetEOF()) res = -1;
  // Left-associative chains (1+1+1...) grow the tree without nesting the descent.
  // A tree has no more nodes than there are tokens, so a short list needs no walk.
  if (res == 1 && FTokens->GetCount() > xlsMaxFormulaDepth && XLSTreeDepth(*tree) > xlsMaxFormulaDepth)
    FTooDeep = true;
  if (FTooDeep) return xlsFormulaTooDeep;
  if (res != 1) return res;
  FSyntaxTree = std::move(tree);
  return 1;
}

namespace {

// Keeps the descent's nesting count in step with the call stack. A nesting
// level of the tree (parentheses, a call) takes two steps of the descent;
// the tree's own depth is checked once it is complete.
constexpr int32_t kMaxDescent = 2 * xlsMaxFormulaDepth + 2;

class TDepthGuard {
 public:
  TDepthGuard(int32_t& Depth, bool& TooDeep) : FDepth(Depth) {
    if (++FDepth > kMaxDescent) TooDeep = true;
  }
  ~TDepthGuard() { --FDepth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int32_t& FDepth;
};

int32_t ComparisonItem(int32_t tok) noexcept {
  switch (tok) {
    case xlsTokEQ: return xlsItemEQ;
    case xlsTokNE: return xlsItemNE;
    case xlsTokGT: return xlsItemGT;
    case xlsTokLT: return xlsItemLT;
    case xlsTokGE: return xlsItemGE;
    case xlsTokLE: return xlsItemLE;
    default: return 0;
  }
}

}  // namespace

int TXLSSyntax::Parse_expr(PItem& Item) {
  TDepthGuard guard(FDepth, FTooDeep);
  if (FTooDeep) return -1;
  PItem left;
  int res = Parse_expr1(left);
  if (res != 1) return res;
  const int32_t kind = ComparisonItem(FTokens->GetTokenType());
  if (kind == 0) {
    Item = std::move(left);
    return 1;
  }
  auto node = std::make_unique<TXLSSyntaxItem>(kind, FTokens->GetTokenText());
  node->FChild.reserve(2);
  FTokens->Next();
  PItem right;
  // Comparisons associate to the right: 1<2<3 is 1<(2<3).
  res = Parse_expr(right);
  if (res != 1) return res;
  node->AddChild(std::move(left));
  node->AddChild(std::move(right));
  Item = std::move(node);
  return 1;
}

int TXLSSyntax::Parse_expr1(PItem& Item) {
  PItem left;
  int res = Parse_expr0(left);
  if (res != 1) return res;
  for (;;) {
    const int32_t tok = FTokens->GetTokenType();
    int32_t kind = tok == xlsTokPlus ? xlsItemAdd : tok == xlsTokMinus ? xlsItemSub : tok == xlsTokConcat ? xlsItemConcat : 0;
    if (kind == 0) break;
    auto node = std::make_unique<TXLSSyntaxItem>(kind, FTokens->GetTokenText());
    node->FChild.reserve(2);
    FTokens->Next();
    PItem right;
    res = Parse_expr0(right);
    if (res != 1) return res;
    node->AddChild(std::move(left));
    node->AddChild(std::move(right));
    left = std::move(node);
  }
  Item = std::move(left);
  return 1;
}

int TXLSSyntax::Parse_expr0(PItem& Item) {
  PItem left;
  int res = Parse_operand(left);
  if (res != 1) return res;
  for (;;) {
    const int32_t tok = FTokens->GetTokenType();
    int32_t kind = tok == xlsTokMul ? xlsItemMul : tok == xlsTokDiv ? xlsItemDiv : 0;
    if (kind == 0) break;
    auto node = std::make_unique<TXLSSyntaxItem>(kind, FTokens->GetTokenText());
    node->FChild.reserve(2);
    FTokens->Next();
    PItem right;
    res = Parse_operand(right);
    if (res != 1) return res;
    node->AddChild(std::move(left));
    node->AddChild(std::move(right));
    left = std::move(node);
  }
  Item = std::move(left);
  return 1;
}

int TXLSSyntax::Parse_operand(PItem& Item) {
  PItem left;
  int res = Parse_operand2(left);
  if (res != 1) return res;
  while (FTokens->GetTokenType() == xlsTokPower) {
    auto node = std::make_unique<TXLSSyntaxItem>(xlsItemPower, FTokens->GetTokenText());
    node->FChild.reserve(2);
    FTokens->Next();
    PItem right;
    res = Parse_operand2(right);
    if (res != 1) return res;
    node->AddChild(std::move(left));
    node->AddChild(std::move(right));
    left = std::move(node);
  }
  Item = std::move(left);
  return 1;
}

int TXLSSyntax::Parse_operand2(PItem& Item) {
  PItem node;
  int res = Parse_operand1(node);
  if (res != 1) return res;
  while (FTokens->GetTokenType() == xlsTokPercent) {
    auto p = std::make_unique<TXLSSyntaxItem>(xlsItemPercent, FTokens->GetTokenText());
    FTokens->Next();
    p->AddChild(std::move(node));
    node = std::move(p);
  }
  Item = std::move(node);
  return 1;
}

int TXLSSyntax::Parse_exprlist(TXLSSyntaxItem& Func) {
  for (;;) {
    PItem arg;
    int res = Parse_expr(arg);
    if (res != 1) return res;
    Func.AddChild(std::move(arg));
    if (FTokens->GetTokenType() != xlsTokSemicolon) return 1;
    FTokens->Next();
  }
}

int TXLSSyntax::Parse_operand1(PItem& Item) {
  TDepthGuard guard(FDepth, FTooDeep);
  if (FTooDeep || FTokens->GetEOF()) return -1;
  int32_t kind = FTokens->GetTokenType();
  if (kind == xlsTokWord) {
    const TXLSToken* next = FTokens->GetToken(1);
    if (!next || next->FTokenType != xlsTokOpen) kind = xlsTokRef;
  }
  auto node = std::make_unique<TXLSSyntaxItem>();
  // The token list is not changed while parsing: its text stays put.
  const std::u16string_view tokenText = FTokens->GetTokenText();
  // A reference keeps no text, so it is parsed from the token's.
  if (kind != xlsTokRef && kind != xlsTokQualified) node->FValue = tokenText;
  FTokens->Next();
  int res = 1;
  switch (kind) {
    case xlsTokWord: {  // function call
      node->FItemType = xlsItemFunc;
      FTokens->Next();  // past "("
      if (FTokens->GetTokenType() != xlsTokClose) {
        res = Parse_exprlist(*node);
        if (res != 1) return res;
      }
      if (FTokens->GetTokenType() != xlsTokClose) return -1;
      const THashFuncEntry* f = FFuncs.GetValue(XLSUpperAscii(node->FValue));
      int32_t externID = 0, nameIndex = 0;
      if (f) {
        node->FIntValue = f->FPtg;
      } else if (FExtern && FExtern->FindAddInFunction(node->FValue, externID, nameIndex)) {
        // An add-in call: the function's name token goes first, then the arguments.
        auto call = std::make_unique<TXLSSyntaxItem>(xlsItemFunc);
        call->FValue = node->FValue;
        call->FIntValue = kAddInFunc;
        auto name = std::make_unique<TXLSSyntaxItem>(xlsItemName);
        name->FRangeValue = std::make_unique<TXLSRangeItem>();
        name->FRangeValue->FExternID = externID;
        name->FIntValue = nameIndex;
        call->AddChild(std::move(name));
        for (auto& arg : node->FChild) call->AddChild(std::move(arg));
        node = std::move(call);
      } else {
        return -1;
      }
      FTokens->Next();
      break;
    }
    case xlsTokNumber: {
      node->FItemType = xlsItemNumber;
      // Digits and at most one dot, whatever the regional settings.
      const std::u16string& t = node->FValue;
      size_t dots = 0, digits = 0;
      for (char16_t c : t) {
        if (c == u'.') ++dots;
        else if (IsDigit(c)) ++digits;
        else return -1;
      }
      if (dots > 1 || digits == 0 || !XLSTryStrToFloat(t, node->FDecValue)) return -1;
      break;
    }
    case xlsTokString: node->FItemType = xlsItemString; break;
    case xlsTokOpen: {
      node->FItemType = xlsItemParentheses;
      PItem inner;
      res = Parse_expr(inner);
      if (res != 1) return res;
      if (FTokens->GetTokenType() != xlsTokClose) return -1;
      FTokens->Next();
      node->AddChild(std::move(inner));
      break;
    }
    case xlsTokPlus:
    case xlsTokMinus: {
      node->FItemType = kind == xlsTokPlus ? xlsItemUnaryPlus : xlsItemUnaryMinus;
      PItem inner;
      // A sign binds tighter than ^ and %: -2^2 is (-2)^2.
      res = Parse_operand1(inner);
      if (res != 1) return res;
      node->AddChild(std::move(inner));
      break;
    }
    case xlsTokRef:
    case xlsTokQualified: {
      res = Parse_range(*node, tokenText);
      if (res != 1) return res;
      if (node->FItemType == xlsItemBoolean) node->FValue = tokenText;
      break;
    }
    default:
      FTokens->Prev();
      return -1;
  }
  Item = std::move(node);
  return 1;
}

int32_t TXLSSyntax::GetRangeType(std::u16string_view Text) {
  // One pass: whether there is a `!`, and a `:` behind the first `!` (or anywhere without one).
  bool bang = false, colon = false;
  for (const char16_t c : Text) {
    if (c == u'!' && !bang) {
      bang = true;
      colon = false;
    } else if (c == u':') {
      colon = true;
    }
  }
  if (bang) return colon ? xlsRangeArea3D : xlsRangeCell3D;
  return colon ? xlsRangeArea : xlsRangeCell;
}

int TXLSSyntax::Parse_Cell(std::u16string_view Text, int32_t& Row, int32_t& Col, bool& RowAbs, bool& ColAbs) {
  const char16_t* const t = Text.data();
  const size_t n = Text.size();
  // Letters compare in upper case; 0 past the end.
  auto at = [t, n](size_t k) noexcept -> char16_t {
    if (k >= n) return 0;
    const char16_t c = t[k];
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  };
  auto isLetter = [](char16_t c) noexcept { return c >= u'A' && c <= u'Z'; };
  size_t i = 0;
  const bool leadingDollar = at(0) == u'$';
  if (leadingDollar) ++i;
  int32_t col = 0;
  bool rowAbs = false, colAbs = false, hasLetters = false, dollarAfterLetters = false;
  char16_t c = at(i);
  if (isLetter(c)) {
    hasLetters = true;
    colAbs = leadingDollar;
    col = c - 64;
    c = at(++i);
    if (isLetter(c)) {
      col = col * 26 + (c - 64);
      c = at(++i);
    }
    if (c == u'$') {
      rowAbs = true;
      dollarAfterLetters = true;
      ++i;
    }
  } else if (IsDigit(c)) {
    // Whole row: the leading `$` belongs to the row.
    rowAbs = leadingDollar;
  } else {
    return -1;
  }
  if (i == n) {
    if (!hasLetters || dollarAfterLetters) return -1;
    // Whole column.
    if (col < 1 || col > 256) return -1;
    Row = 0;
    Col = col - 1;
    RowAbs = true;
    ColAbs = colAbs;
    return 3;
  }
  int64_t row = 0;
  for (; i < n; ++i) {
    const char16_t d = t[i];
    if (!IsDigit(d)) return -1;
    row = row * 10 + (d - u'0');
    if (row > 1000000) return -1;
  }
  if (row < 1 || row > 65536) return -1;
  if (!hasLetters) {
    Row = static_cast<int32_t>(row - 1);
    Col = 0;
    RowAbs = rowAbs;
    // Whole rows keep their columns when copied, as whole columns keep their rows.
    ColAbs = true;
    return 2;
  }
  if (col < 1 || col > 256) return -1;
  Row = static_cast<int32_t>(row - 1);
  Col = col - 1;
  RowAbs = rowAbs;
  ColAbs = colAbs;
  return 1;
}

namespace {

// An area's two corners and the relative flags as Parse_Cell gives them.
void SetCorners(TXLSRangeItem& r, int32_t r1, int32_t c1, bool ra1, bool ca1, int32_t r2, int32_t c2, bool ra2,
                bool ca2) {
  r.FFirstRow = r1;
  r.FFirstCol = c1;
  r.FLastRow = r2;
  r.FLastCol = c2;
  r.FFirstRowRel = ra1;
  r.FFirstColRel = ca1;
  r.FLastRowRel = ra2;
  r.FLastColRel = ca2;
}

}  // namespace

int TXLSSyntax::Parse_reference(TXLSSyntaxItem& Item, std::u16string_view Text) {
  // One pass: the first `!`, whether another follows, and the first `:` of
  // the sheet part and of the cell part.
  constexpr size_t npos = std::u16string_view::npos;
  size_t bang = npos, sheetColon = npos, cellColon = npos;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c == u'!') {
      // A second qualifier, or none before the first: left to the general path.
      if (bang != npos || i == 0) return 0;
      bang = i;
      sheetColon = cellColon;
      cellColon = npos;
    } else if (c == u':' && cellColon == npos) {
      cellColon = i;
    }
  }
  const std::u16string_view cell = bang == npos ? Text : Text.substr(bang + 1);
  if (cellColon != npos && bang != npos) cellColon -= bang + 1;
  int32_t r1, c1, r2, c2;
  bool ra1, ca1, ra2, ca2;
  int32_t type;
  if (cellColon == npos) {
    if (Parse_Cell(cell, r1, c1, ra1, ca1) != 1) return 0;
    r2 = r1;
    c2 = c1;
    ra2 = ra1;
    ca2 = ca1;
    type = bang == npos ? xlsRangeCell : xlsRangeCell3D;
  } else {
    const int k1 = Parse_Cell(cell.substr(0, cellColon), r1, c1, ra1, ca1);
    if (k1 <= 0 || Parse_Cell(cell.substr(cellColon + 1), r2, c2, ra2, ca2) != k1) return 0;
    if (k1 == 2) {
      c1 = 0;
      c2 = xlsMaxCol;
    } else if (k1 == 3) {
      r1 = 0;
      r2 = xlsMaxRow;
    }
    type = bang == npos ? xlsRangeArea : xlsRangeArea3D;
  }
  Item.FItemType = xlsItemRange;
  Item.FValue.clear();
  if (!Item.FRangeValue) Item.FRangeValue = std::make_unique<TXLSRangeItem>();
  TXLSRangeItem& r = *Item.FRangeValue;
  r.FRangeType = type;
  SetCorners(r, r1, c1, ra1, ca1, r2, c2, ra2, ca2);
  if (bang == npos) return 1;
  const std::u16string_view sheets = Text.substr(0, bang);
  // The sheets do not change while a text is parsed: the same qualifier
  // as the last one found gives the same extern ID.
  if (FLastExternID > 0 && sheets == FLastSheets) {
    r.FExternID = FLastExternID;
    return 1;
  }
  const std::u16string_view s1 = sheets.substr(0, sheetColon);
  const std::u16string_view s2 = sheetColon == npos ? s1 : sheets.substr(sheetColon + 1);
  const int32_t id = FExtern ? FExtern->GetExternID(s1, s2) : -1;
  if (id > 0) {
    r.FExternID = id;
    FLastSheets = sheets;
    FLastExternID = id;
    return 1;
  }
  // A sheet that is not there: perhaps a name qualified by a sheet.
  return Parse_Name(Item, Text);
}

int TXLSSyntax::Parse_range(TXLSSyntaxItem& Item, std::u16string_view Text, bool Qualified) {
  if (Qualified) {
    if (const int res = Parse_reference(Item, Text); res != 0) return res;
  }
  if (EqualsIgnoreCase(Text, u"true") || EqualsIgnoreCase(Text, u"false")) {
    Item.FItemType = xlsItemBoolean;
    Item.FIntValue = EqualsIgnoreCase(Text, u"true") ? 1 : 0;
    return 1;
  }
  Item.FItemType = xlsItemRange;
  Item.FValue.clear();
  if (!Item.FRangeValue) Item.FRangeValue = std::make_unique<TXLSRangeItem>();
  TXLSRangeItem& r = *Item.FRangeValue;
  const int32_t type = GetRangeType(Text);
  r.FRangeType = type;
  int res = -1;
  switch (type) {
    case xlsRangeCell: {
      int32_t row, col;
      bool ra, ca;
      if (Parse_Cell(Text, row, col, ra, ca) == 1) {
        r.FFirstRow = r.FLastRow = row;
        r.FFirstCol = r.FLastCol = col;
        r.FFirstRowRel = r.FLastRowRel = ra;
        r.FFirstColRel = r.FLastColRel = ca;
        res = 1;
      }
      break;
    }
    case xlsRangeArea: {
      const size_t colon = Text.find(u':');
      int32_t r1, c1, r2, c2;
      bool ra1, ca1, ra2, ca2;
      const int k1 = Parse_Cell(Text.substr(0, colon), r1, c1, ra1, ca1);
      const int k2 = Parse_Cell(Text.substr(colon + 1), r2, c2, ra2, ca2);
      if (k1 > 0 && k1 == k2) {
        SetCorners(r, r1, c1, ra1, ca1, r2, c2, ra2, ca2);
        if (k1 == 2) {
          r.FFirstCol = 0;
          r.FLastCol = xlsMaxCol;
        } else if (k1 == 3) {
          r.FFirstRow = 0;
          r.FLastRow = xlsMaxRow;
        }
        res = 1;
      }
      break;
    }
    default: {  // qualified
      const size_t bang = Text.find(u'!');
      const std::u16string_view sheets = Text.substr(0, bang);
      const std::u16string_view rest = Text.substr(bang + 1);
      // One qualifier only: the rest must not be qualified again.
      if (!Qualified || rest.find(u'!') != std::u16string_view::npos || sheets.empty()) break;
      // A name after the qualifier is looked up among that sheet's names, below.
      if (Parse_range(Item, rest, false) != 1 || Item.FItemType == xlsItemBoolean || Item.FItemType == xlsItemName)
        break;
      if (Item.FItemType == xlsItemRange) Item.FRangeValue->FRangeType = type;
      const size_t colon = sheets.find(u':');
      const std::u16string_view s1 = sheets.substr(0, colon);
      const std::u16string_view s2 = colon == std::u16string_view::npos ? s1 : sheets.substr(colon + 1);
      const int32_t id = FExtern ? FExtern->GetExternID(s1, s2) : -1;
      if (id > 0) {
        Item.FRangeValue->FExternID = id;
        res = 1;
      }
      break;
    }
  }
  if (res == 1) return 1;
  return Parse_Name(Item, Text);
}

int TXLSSyntax::Parse_Name(TXLSSyntaxItem& Item, std::u16string_view Text) {
  if (!FExtern) return -1;
  int32_t scope = FCurSheetID;
  int32_t externID = 0;
  std::u16string_view name = Text;
  const size_t bang = Text.find(u'!');
  if (bang != std::u16string_view::npos) {
    const std::u16string_view prefix = Text.substr(0, bang);
    name = Text.substr(bang + 1);
    externID = FExtern->GetExternID(prefix, prefix);
    if (externID <= 0) return -1;
    int32_t sb = 0, s1 = 0, s2 = 0;
    if (FExtern->GetSheetIDs(externID, sb, s1, s2) != 1) return -1;
    scope = s1;
  }
  const int32_t nameID = FExtern->GetNameIDByName(name, scope);
  if (nameID <= 0) return -1;
  Item.FItemType = xlsItemName;
  Item.FIntValue = nameID;
  if (!Item.FRangeValue) Item.FRangeValue = std::make_unique<TXLSRangeItem>();
  Item.FRangeValue->FExternID = externID;
  return 1;
}

}  // namespace tessel
