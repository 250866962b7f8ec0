#include "formula/qxCalc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "formula/qxCalcLookup.h"
#include "formula/qxCalcFuncs.h"
#include "formula/qxExternRefs.h"
#include "formula/qxSyntax.h"
#include "platform/CompoundFile.h"

namespace tessel {

namespace {

// Nesting budget of one evaluation, in tree-walk frames; a nested formula
// (reached through a cell) also costs the frames of the cell-value callback.
constexpr int32_t kFormulaWeight = 8;
// A cached formula reached deeper than this is put aside.
constexpr int32_t kDeferDepth = 400;
// Beyond this the walk refuses (a formula that cannot be put aside, or a tree
// deeper than the parser and the byte reader ever build).
constexpr int32_t kMaxDepth = kDeferDepth + xlsMaxFormulaDepth + 4 * kFormulaWeight + 64;
// Put-asides within one outermost calculation; a guard against a callback
// that never lets a put-aside formula keep its value.
constexpr uint32_t kMaxDeferrals = 1u << 24;

// Whether a comparison result (negative, 0, positive) satisfies a criterion's condition.
bool CompHolds(TXLSCompCond Cond, int c) noexcept {
  switch (Cond) {
    case qxCompLT: return c < 0;
    case qxCompLE: return c <= 0;
    case qxCompEQ: return c == 0;
    case qxCompGE: return c >= 0;
    case qxCompGT: return c > 0;
    case qxCompNE: return c != 0;
    default: return false;
  }
}

bool IsNumberLike(const Variant& V) noexcept {
  const VarType t = V.Type();
  return t == VarType::Integer || t == VarType::Double || t == VarType::Date;
}

// A Variant number as double (Integer, Double, Date; Boolean as 1/0).
double NumberOf(const Variant& V) noexcept {
  switch (V.Type()) {
    case VarType::Integer:
    case VarType::Boolean: return V.AsInteger();
    case VarType::Double:
    case VarType::Date: return V.AsDouble();
    default: return 0;
  }
}

// The integer result of Variant arithmetic on two integers, or a double when it does not fit.
Variant IntegerOrDouble(int64_t v) {
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    return Variant(static_cast<int>(v));
  return Variant(static_cast<double>(v));
}

// Variant addition of two numbers: integers stay integers.
Variant AddNumbers(const Variant& A, const Variant& B) {
  if (A.Type() == VarType::Integer && B.Type() == VarType::Integer)
    return IntegerOrDouble(int64_t{A.AsInteger()} + B.AsInteger());
  return Variant(NumberOf(A) + NumberOf(B));
}

// ConvertValue, with the conversions that leave the value as it is decided here.
inline int Converted(Variant& V, TXLSRetValueType T) {
  if (T == xlVariantValue) return xlsCalcOK;
  if (T == xlNumberValue) {
    const VarType t = V.Type();
    if (t == VarType::Double || t == VarType::Integer || t == VarType::Date) return xlsCalcOK;
  }
  return TXLSCalculator::ConvertValue(V, T);
}

// Unbiased binary exponent of a double (bits 52..62 minus 1023).
int DoubleExponent(double X) noexcept {
  return static_cast<int>((std::bit_cast<uint64_t>(X) >> 52) & 0x7FF) - 1023;
}

// Failures that follow from the workbook's content alone, kept in the cache
// like values: the spreadsheet errors, unusable references, items and
// functions that cannot be calculated. Cycles and put-asides depend on where
// the calculation started and are never kept.
bool IsCachedFailure(int Res) noexcept {
  switch (Res) {
    case xlsCalcDiv0:
    case xlsCalcValue:
    case xlsCalcRef:
    case xlsCalcNum:
    case xlsCalcNA:
    case xlsCalcBadRef:
    case xlsCalcCannot:
    case xlsCalcBadItem: return true;
    default: return false;
  }
}

// The cached result of a formula.
int CachedResult(const TXLSCompiledFormula& CF, Variant& Value) {
  CopyResult(Value, CF.FValue);
  return CF.FResultCode;
}

bool IsNonFinite(const Variant& V) noexcept {
  return (V.Type() == VarType::Double || V.Type() == VarType::Date) && !std::isfinite(V.AsDouble());
}

int Sign(double A, double B) noexcept { return A < B ? -1 : (A > B ? 1 : 0); }

int CompareOrdinal(std::u16string_view A, std::u16string_view B) noexcept {
  const int c = A.compare(B);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The comparison of the criterion tests, for two values that are not Null:
// texts case-blind; a text holding a number compares as that number, the
// text TRUE or FALSE (any case) as that Boolean; false when the two cannot be
// compared.
bool CriterionCompare(const Variant& A, const Variant& B, int& Result) {
  if (VarIsString(A) && VarIsString(B)) {
    Result = CompareOrdinal(qxUpperCase(A.AsString()), qxUpperCase(B.AsString()));
    return true;
  }
  auto boolOf = [](const Variant& V, bool& Out) {
    if (VarIsBoolean(V)) {
      Out = V.AsBoolean();
      return true;
    }
    if (!VarIsString(V)) return false;
    const std::u16string u = qxUpperCase(V.AsString());
    Out = u == u"TRUE";
    return Out || u == u"FALSE";
  };
  if (VarIsBoolean(A) || VarIsBoolean(B)) {
    bool a = false, b = false;
    if (!boolOf(A, a) || !boolOf(B, b)) return false;
    Result = Sign(a ? 1 : 0, b ? 1 : 0);
    return true;
  }
  double a = 0, b = 0;
  if (IsNumberLike(A)) a = A.AsDouble();
  else if (!VarIsString(A) || !XLSTryStrToFloat(A.AsString(), a)) return false;
  if (IsNumberLike(B)) b = B.AsDouble();
  else if (!VarIsString(B) || !XLSTryStrToFloat(B.AsString(), b)) return false;
  if (std::isnan(a) || std::isnan(b)) return false;
  Result = Sign(a, b);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- unit routines

bool VarIsNull(const Variant& V) noexcept { return V.IsEmptyOrNull(); }
bool VarIsNumeric(const Variant& V) noexcept {
  return V.Type() == VarType::Integer || V.Type() == VarType::Double;
}
bool VarIsString(const Variant& V) noexcept { return V.IsString(); }
bool VarIsBoolean(const Variant& V) noexcept { return V.IsBoolean(); }

std::u16string qxUpperCase(std::u16string_view S) {
  std::u16string out(S);
  for (char16_t& c : out) c = platform::CompoundUpper(c);
  return out;
}

bool MatchesMask(std::u16string_view Name, std::u16string_view Mask) {
  // The mask as one token per character position: a literal, ?, *, or a set
  // (a run of [lo, hi] pairs in Ranges).
  enum Kind : uint8_t { kLiteral, kAny, kStar, kSet };
  struct Token {
    Kind kind;
    bool negated;
    char16_t ch;
    uint32_t first, last;  // the set's pairs in Ranges
  };
  std::vector<Token> toks;
  std::vector<std::pair<char16_t, char16_t>> ranges;
  for (size_t i = 0; i < Mask.size(); ++i) {
    const char16_t c = Mask[i];
    if (c == u'~' && i + 1 < Mask.size()) {
      // ~ takes the next character literally (~*, ~?, ~~, ~[).
      toks.push_back({kLiteral, false, platform::CompoundUpper(Mask[++i]), 0, 0});
    } else if (c == u'*') {
      if (toks.empty() || toks.back().kind != kStar) toks.push_back({kStar, false, 0, 0, 0});
    } else if (c == u'?') {
      toks.push_back({kAny, false, 0, 0, 0});
    } else if (c == u'[') {
      const size_t close = Mask.find(u']', i + 1);
      if (close == std::u16string_view::npos) return false;
      size_t j = i + 1;
      const bool negated = j < close && Mask[j] == u'!';
      if (negated) ++j;
      if (j == close) return false;  // an empty set
      Token t{kSet, negated, 0, static_cast<uint32_t>(ranges.size()), 0};
      while (j < close) {
        const char16_t lo = platform::CompoundUpper(Mask[j]);
        if (j + 2 < close && Mask[j + 1] == u'-') {
          const char16_t hi = platform::CompoundUpper(Mask[j + 2]);
          ranges.emplace_back(std::min(lo, hi), std::max(lo, hi));
          j += 3;
        } else {
          ranges.emplace_back(lo, lo);
          ++j;
        }
      }
      t.last = static_cast<uint32_t>(ranges.size());
      toks.push_back(t);
      i = close;
    } else {
      toks.push_back({kLiteral, false, platform::CompoundUpper(c), 0, 0});
    }
  }
  auto matches = [&](const Token& t, char16_t c) {
    switch (t.kind) {
      case kLiteral: return t.ch == c;
      case kAny: return true;
      case kSet: {
        bool in = false;
        for (uint32_t k = t.first; k < t.last && !in; ++k) in = c >= ranges[k].first && c <= ranges[k].second;
        return in != t.negated;
      }
      case kStar: break;
    }
    return false;
  };
  // Every token but * takes one character: backtracking to the last * suffices.
  size_t ni = 0, ti = 0, starTok = SIZE_MAX, starName = 0;
  while (ni < Name.size()) {
    const char16_t c = platform::CompoundUpper(Name[ni]);
    if (ti < toks.size() && toks[ti].kind == kStar) {
      starTok = ti++;
      starName = ni;
    } else if (ti < toks.size() && matches(toks[ti], c)) {
      ++ni;
      ++ti;
    } else if (starTok != SIZE_MAX) {
      ti = starTok + 1;
      ni = ++starName;
    } else {
      return false;
    }
  }
  while (ti < toks.size() && toks[ti].kind == kStar) ++ti;
  return ti == toks.size();
}

// ---------------------------------------------------------------- calculator

// The span of an outermost calculation: what is memoised for it lives as long.
class TXLSCalculator::TRootScope {
 public:
  explicit TRootScope(TXLSCalculator& ACalc) noexcept : FCalc(ACalc), FWas(ACalc.FInRoot) {
    FCalc.FInRoot = true;
    FCalc.FSheetsMemo.FValid = false;
  }
  ~TRootScope() {
    FCalc.FInRoot = FWas;
    FCalc.FSheetsMemo.FValid = false;
  }
  TRootScope(const TRootScope&) = delete;
  TRootScope& operator=(const TRootScope&) = delete;

 private:
  TXLSCalculator& FCalc;
  bool FWas;
};

class TXLSCalculator::TDepthGuard {
 public:
  TDepthGuard(int32_t& Depth, int32_t Weight) noexcept : FDepth(Depth), FWeight(Weight) { FDepth += Weight; }
  ~TDepthGuard() { FDepth -= FWeight; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int32_t& FDepth;
  int32_t FWeight;
};

TXLSCalculator::TXLSCalculator(IXLSExternRefs* AExtern, TXLSGetValue AGetValue, TXLSGetValues AGetValues)
    : FFormula(std::make_unique<TXLSFormula>(AExtern)),
      FExtern(AExtern),
      FGetValue(std::move(AGetValue)),
      FGetValues(std::move(AGetValues)) {}

TXLSCalculator::~TXLSCalculator() = default;

// ---- GetValue / GetRangeValue ----

int TXLSCalculator::GetValue(int32_t SheetIndex, const TXLSCompiledFormula& CompiledFormula, int32_t CurRow,
                             int32_t CurCol, Variant& Value, uint32_t aChangeID) {
  return Calculate(SheetIndex, CompiledFormula, CurRow, CurCol, Value, nullptr, aChangeID, 1);
}

int TXLSCalculator::GetRangeValue(int32_t SheetIndex, const TXLSCompiledFormula& CompiledFormula, int32_t CurRow,
                                  int32_t CurCol, Variant& Value, std::shared_ptr<ICalcRangeList>& Range,
                                  uint32_t aChangeID) {
  Range.reset();
  return Calculate(SheetIndex, CompiledFormula, CurRow, CurCol, Value, &Range, aChangeID, 0);
}

int TXLSCalculator::Calculate(int32_t SheetIndex, const TXLSCompiledFormula& CF, int32_t CurRow, int32_t CurCol,
                              Variant& Value, std::shared_ptr<ICalcRangeList>* Range, uint32_t aChangeID,
                              int ValueFlag) {
  if (CF.FInCalculate) {
    ++FOrderDependent;
    return xlsCalcCircular;
  }
  // A result of this change counter: nothing to calculate (the common read of
  // a formula cell by an area).
  if (aChangeID != 0 && aChangeID == CF.FChangeID) return CachedResult(CF, Value);
  if (FDepth == 0) return CalculateRoot(SheetIndex, CF, CurRow, CurCol, Value, Range, aChangeID, ValueFlag);
  if (FDepth > kDeferDepth && aChangeID != 0 && ValueFlag != 0) {
    if (CF.FChangeID == aChangeID) return CachedResult(CF, Value);
    // Too deep to calculate here: the outermost calculation does it first.
    // The mark stays set while it waits, so a cycle through it gives -101.
    if (FDeferrals >= kMaxDeferrals) {
      ++FOrderDependent;
      return xlsCalcCannot;
    }
    ++FDeferrals;
    FPending.push_back({&CF, SheetIndex, CurRow, CurCol, aChangeID});
    CF.FInCalculate = true;
    return xlsCalcDeferred;
  }
  return CalculateOne(SheetIndex, CF, CurRow, CurCol, Value, Range, aChangeID, ValueFlag);
}

int TXLSCalculator::CalculateOne(int32_t SheetIndex, const TXLSCompiledFormula& CF, int32_t CurRow,
                                 int32_t CurCol, Variant& Value, std::shared_ptr<ICalcRangeList>* Range,
                                 uint32_t aChangeID, int ValueFlag) {
  struct TMark {
    const TXLSCompiledFormula& F;
    explicit TMark(const TXLSCompiledFormula& AF) : F(AF) { F.FInCalculate = true; }
    ~TMark() { F.FInCalculate = false; }
  } mark(CF);
  if (aChangeID != 0 && aChangeID == CF.FChangeID) return CachedResult(CF, Value);
  int res = xlsCalcCannot;
  bool cache = true;
  const uint32_t orderDependentBefore = FOrderDependent;
  if (!CF.GetIsArrayFormula()) {
    TDepthGuard depth(FDepth, kFormulaWeight);
    const size_t pendingBefore = FPending.size();
    res = Walk(SheetIndex, CF.GetTree(), CurRow, CurCol, Value, xlVariantValue, ValueFlag, Range);
    // A value computed while something below was put aside is not final.
    if (res == xlsCalcOK && FPending.size() != pendingBefore) res = xlsCalcDeferred;
    if (res == xlsCalcOK) {
      if (Range && *Range) {
        cache = false;  // areas are no value to keep
      } else if (IsNonFinite(Value)) {
        res = xlsCalcNum;
      } else if (ValueFlag != 0 && VarIsNumeric(Value) && Value.AsDouble() == 0) {
        Value = Variant(0);
      }
    }
  }
  if (res == xlsCalcOK && cache) {
    CopyResult(CF.FValue, Value);
    CF.FResultCode = xlsCalcOK;
    CF.FChangeID = aChangeID;
  } else if (IsCachedFailure(res) && !CF.GetIsArrayFormula() && ValueFlag != 0 && !Range &&
             FOrderDependent == orderDependentBefore) {
    // A failure is a result like a value: a chain of cells below a failing
    // one is not calculated again for each cell.
    CF.FValue = Variant::Null();
    CF.FResultCode = res;
    CF.FChangeID = aChangeID;
  } else {
    CF.FChangeID = 0;
    CF.FResultCode = xlsCalcOK;
    CF.FValue = Variant::Null();
  }
  return res;
}

int TXLSCalculator::CalculateRoot(int32_t SheetIndex, const TXLSCompiledFormula& CF, int32_t CurRow,
                                  int32_t CurCol, Variant& Value, std::shared_ptr<ICalcRangeList>* Range,
                                  uint32_t aChangeID, int ValueFlag) {
  const size_t base = FPending.size();
  FDeferrals = 0;
  // Lookup indexes are kept for the change counter of the outermost calculation.
  struct TChangeScope {
    uint32_t& F;
    TChangeScope(uint32_t& AF, uint32_t ID) : F(AF) { F = ID; }
    ~TChangeScope() { F = 0; }
  } scope(FCalcChangeID, aChangeID);
  const TRootScope root(*this);
  int res;
  try {
    res = CalculateOne(SheetIndex, CF, CurRow, CurCol, Value, Range, aChangeID, ValueFlag);
    while (res == xlsCalcDeferred) {
      if (FPending.size() == base) {  // a deferral code that no put-aside formula stands behind
        res = xlsCalcCannot;
        break;
      }
      // The formula stays marked while what it waits for is calculated.
      CF.FInCalculate = true;
      res = ResolvePending(base);
      CF.FInCalculate = false;
      if (res != xlsCalcOK) break;
      if (Range) Range->reset();
      res = CalculateOne(SheetIndex, CF, CurRow, CurCol, Value, Range, aChangeID, ValueFlag);
    }
  } catch (...) {
    CF.FInCalculate = false;
    DropPending(base);
    throw;
  }
  if (res != xlsCalcOK) DropPending(base);
  return res;
}

int TXLSCalculator::ResolvePending(size_t Base) {
  Variant v;
  while (FPending.size() > Base) {
    const size_t top = FPending.size() - 1;
    const TPending p = FPending[top];
    p.FFormula->FInCalculate = false;
    const int res = CalculateOne(p.FSheetIndex, *p.FFormula, p.FCurRow, p.FCurCol, v, nullptr, p.FChangeID, 1);
    if (res == xlsCalcDeferred) {
      if (FPending.size() == top + 1) return xlsCalcCannot;
      p.FFormula->FInCalculate = true;  // waits again, below what it reached
      continue;
    }
    // A failure that is now cached is what the formulas above it read next.
    if (res != xlsCalcOK && p.FFormula->FChangeID != p.FChangeID) return res;
    FPending.pop_back();  // its result is cached now
  }
  return xlsCalcOK;
}

void TXLSCalculator::DropPending(size_t Base) noexcept {
  for (size_t i = Base; i < FPending.size(); ++i) FPending[i].FFormula->FInCalculate = false;
  FPending.resize(Base);
}

// ---- the tree walk ----

int TXLSCalculator::GetValueItem(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow, int32_t CurCol,
                                 Variant& Value, TXLSRetValueType ValueType) {
  return GetValueItem(SheetIndex, Item, CurRow, CurCol, Value, ValueType, 1, nullptr);
}

int TXLSCalculator::GetValueItem(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow, int32_t CurCol,
                                 Variant& Value, TXLSRetValueType ValueType, int ValueFlag,
                                 std::shared_ptr<ICalcRangeList>* Range) {
  if (FDepth > 0) return Walk(SheetIndex, Item, CurRow, CurCol, Value, ValueType, ValueFlag, Range);
  // Called from outside a calculation: put-aside formulas are calculated here.
  const TRootScope root(*this);
  const size_t base = FPending.size();
  FDeferrals = 0;
  int res;
  try {
    res = Walk(SheetIndex, Item, CurRow, CurCol, Value, ValueType, ValueFlag, Range);
    while (res == xlsCalcDeferred) {
      if (FPending.size() == base) {
        res = xlsCalcCannot;
        break;
      }
      res = ResolvePending(base);
      if (res != xlsCalcOK) break;
      res = Walk(SheetIndex, Item, CurRow, CurCol, Value, ValueType, ValueFlag, Range);
    }
  } catch (...) {
    DropPending(base);
    throw;
  }
  if (res != xlsCalcOK) DropPending(base);
  return res;
}

// GetValueItemFunc, the dispatch on the function id, is in qxCalcFuncs.cpp.

int TXLSCalculator::Walk(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow, int32_t CurCol,
                         Variant& Value, TXLSRetValueType ValueType, int ValueFlag,
                         std::shared_ptr<ICalcRangeList>* Range) {
  if (!Item) return xlsCalcBadItem;
  if (FDepth >= kMaxDepth) {
    ++FOrderDependent;
    return xlsCalcCannot;
  }
  TDepthGuard depth(FDepth, 1);
  int res;
  // The commonest item first: a reference read as a value.
  if (Item->FItemType == xlsItemRange && (ValueFlag != 0 || ValueType != xlVariantValue || !Range)) {
    res = GetValueItemRange(SheetIndex, Item, CurRow, CurCol, Value);
    return res == xlsCalcOK ? Converted(Value, ValueType) : res;
  }
  switch (Item->FItemType) {
    case xlsItemName:
      // A name standing for a value is that value wherever it is used.
      if (const int named = NameValue(SheetIndex, Item, Value); named != 0)
        return named == xlsCalcOK ? Converted(Value, ValueType) : named;
      [[fallthrough]];
    case xlsItemRange:
      if (ValueFlag != 0 || ValueType != xlVariantValue || !Range) {
        res = GetValueItemRange(SheetIndex, Item, CurRow, CurCol, Value);
        return res == xlsCalcOK ? Converted(Value, ValueType) : res;
      }
      Value = Variant::Null();
      return Item->FItemType == xlsItemRange ? GetRange(SheetIndex, CurRow, CurCol, Item, *Range)
                                             : GetNameRange(SheetIndex, CurRow, CurCol, Item, *Range);
    case xlsItemNumber:
      Value.SetNumber(Item->FDecValue);
      return Converted(Value, ValueType);
    case xlsItemString:
      Value.SetString(Item->FValue);
      return Converted(Value, ValueType);
    case xlsItemParentheses:
      return Walk(SheetIndex, Item->GetChild(1), CurRow, CurCol, Value, ValueType, ValueFlag, Range);
    case xlsItemBoolean:
      Value = Variant(Item->FIntValue == 1);
      return Converted(Value, ValueType);
    case xlsItemUnaryMinus:
    case xlsItemPercent:
      res = Walk(SheetIndex, Item->GetChild(1), CurRow, CurCol, Value, xlNumberValue, 1, nullptr);
      if (res != xlsCalcOK) return res;
      if (!VarIsNull(Value)) {
        if (Item->FItemType == xlsItemPercent)
          Value = Variant(NumberOf(Value) / 100);
        else if (Value.Type() == VarType::Integer)
          Value = IntegerOrDouble(-int64_t{Value.AsInteger()});
        else
          Value = Variant(-NumberOf(Value));
      }
      return Converted(Value, ValueType);
    case xlsItemUnaryPlus:
      res = Walk(SheetIndex, Item->GetChild(1), CurRow, CurCol, Value, xlVariantValue, 1, nullptr);
      if (res != xlsCalcOK) return res;
      if (ValueType == xlVariantValue) {
        if (VarIsNull(Value)) Value = Variant(0);
        return xlsCalcOK;
      }
      return Converted(Value, ValueType);
    case xlsItemMul:
    case xlsItemDiv:
    case xlsItemAdd:
    case xlsItemSub:
    case xlsItemPower: {
      res = Walk(SheetIndex, Item->GetChild(1), CurRow, CurCol, Value, xlNumberValue, 1, nullptr);
      if (res != xlsCalcOK) return res;
      Variant b;
      res = Walk(SheetIndex, Item->GetChild(2), CurRow, CurCol, b, xlNumberValue, 1, nullptr);
      if (res != xlsCalcOK) return res;
      res = Arithmetic(*Item, Value, b);
      return res == xlsCalcOK ? Converted(Value, ValueType) : res;
    }
    case xlsItemConcat: {
      res = Walk(SheetIndex, Item->GetChild(1), CurRow, CurCol, Value, xlStringValue, 1, nullptr);
      if (res != xlsCalcOK) return res;
      Variant b;
      res = Walk(SheetIndex, Item->GetChild(2), CurRow, CurCol, b, xlStringValue, 1, nullptr);
      if (res != xlsCalcOK) return res;
      std::u16string joined;
      joined.reserve(Value.AsString().size() + b.AsString().size());
      joined.append(Value.AsString()).append(b.AsString());
      Value = Variant(std::move(joined));
      return Converted(Value, ValueType);
    }
    case xlsItemEQ:
    case xlsItemNE:
    case xlsItemGT:
    case xlsItemLT:
    case xlsItemGE:
    case xlsItemLE: {
      res = Walk(SheetIndex, Item->GetChild(1), CurRow, CurCol, Value, xlVariantValue, 1, nullptr);
      if (res != xlsCalcOK) return res;
      Variant b;
      res = Walk(SheetIndex, Item->GetChild(2), CurRow, CurCol, b, xlVariantValue, 1, nullptr);
      if (res != xlsCalcOK) return res;
      res = CompareVarValues(Item->FItemType, Value, b);
      return res == xlsCalcOK ? Converted(Value, ValueType) : res;
    }
    case xlsItemFunc:
      return GetValueItemFunc(SheetIndex, Item, CurRow, CurCol, Value, ValueType, ValueFlag, Range);
    default:
      return xlsCalcBadItem;
  }
}

// A (left) := A <op> B for numbers already converted (or Null).
int TXLSCalculator::Arithmetic(const TXLSSyntaxItem& Item, Variant& A, const Variant& B) {
  const int32_t op = Item.FItemType;
  if (op == xlsItemDiv && IsNumberLike(B) && B.AsDouble() == 0) return xlsCalcDiv0;
  if (VarIsNull(A) || VarIsNull(B)) {
    // Null propagates through the arithmetic (an empty text read as a number is Null).
    A = Variant::Null();
    return xlsCalcOK;
  }
  const double a = NumberOf(A), b = NumberOf(B);
  const bool ints = A.Type() == VarType::Integer && B.Type() == VarType::Integer;
  double r;
  switch (op) {
    case xlsItemMul:
      if (ints) {
        A = IntegerOrDouble(int64_t{A.AsInteger()} * B.AsInteger());
        return xlsCalcOK;
      }
      r = a * b;
      break;
    case xlsItemDiv:
      r = a / b;
      break;
    case xlsItemAdd:
    case xlsItemSub:
      if (!Item.FParent) {
        // At the root, a difference that is only the rounding residue of the
        // operands (more than 49 binary orders below the left one) is 0.
        r = op == xlsItemAdd ? a + b : a - b;
        if (r != 0 && r > -1 && r < 1 && DoubleExponent(a) - DoubleExponent(r) > 49) r = 0;
        A.SetNumber(r);
        return std::isfinite(r) ? xlsCalcOK : xlsCalcNum;
      }
      if (ints) {
        A = IntegerOrDouble(op == xlsItemAdd ? int64_t{A.AsInteger()} + B.AsInteger()
                                             : int64_t{A.AsInteger()} - B.AsInteger());
        return xlsCalcOK;
      }
      r = op == xlsItemAdd ? a + b : a - b;
      // A date moved by a number stays a date; the difference of two dates is a number.
      if (std::isfinite(r) && (A.Type() == VarType::Date) != (B.Type() == VarType::Date) &&
          (op == xlsItemAdd || A.Type() == VarType::Date)) {
        A = Variant::Date(r);
        return xlsCalcOK;
      }
      break;
    case xlsItemPower:
      if (a == 0 && b < 0) return xlsCalcDiv0;  // 0 to a negative power divides by zero
      r = static_cast<double>(std::pow(static_cast<long double>(a), static_cast<long double>(b)));
      break;
    default:
      return xlsCalcBadItem;
  }
  if (!std::isfinite(r)) return xlsCalcNum;
  A.SetNumber(r);
  return xlsCalcOK;
}

// ---- references ----

int TXLSCalculator::NameValue(int32_t SheetIndex, const TXLSSyntaxItem* Item, Variant& Value) {
  while (Item && Item->FItemType == xlsItemParentheses) Item = Item->GetChild(1);
  if (!Item || Item->FItemType != xlsItemName || !FExtern) return 0;
  std::shared_ptr<ICalcRangeList> list;
  const int res = FExtern->GetCalcRange(Item->FIntValue, SheetIndex, list);
  if (res != xlsCalcOK) return res;
  const auto* value = dynamic_cast<const TXLSCalcValueList*>(list.get());
  if (!value) return 0;
  Value = value->FValue;
  return xlsCalcOK;
}

bool TXLSCalculator::ItemIsRange(const TXLSSyntaxItem* Item) noexcept {
  while (Item && Item->FItemType == xlsItemParentheses) Item = Item->GetChild(1);
  return Item && (Item->FItemType == xlsItemRange || Item->FItemType == xlsItemName);
}

int TXLSCalculator::GetRangeInfo(int32_t SheetIndex, int32_t CurRow, int32_t CurCol, const TXLSSyntaxItem* Item,
                                 int32_t& Row1, int32_t& Row2, int32_t& Col1, int32_t& Col2, int32_t& Sheet1,
                                 int32_t& Sheet2) {
  while (Item && Item->FItemType == xlsItemParentheses) Item = Item->GetChild(1);
  if (!Item) return xlsCalcBadItem;
  if (Item->FItemType == xlsItemName) {
    if (!FExtern) return xlsCalcBadRef;
    // A name of another workbook or of the add-ins is not calculated here.
    if (Item->FRangeValue && Item->FRangeValue->FExternID > 0 &&
        !FExtern->GetExternNameText(Item->FRangeValue->FExternID, Item->FIntValue).empty())
      return xlsCalcCannot;
    std::shared_ptr<ICalcRangeList> list;
    const int res = FExtern->GetCalcRange(Item->FIntValue, SheetIndex, list);
    if (res != xlsCalcOK) return res;
    if (!list || list->GetCount() != 1) return xlsCalcBadRef;  // only a name of one area is one reference
    const TXLSCalcRange* r = list->GetItem(1);
    if (!r) return xlsCalcBadRef;
    Row1 = r->FRow1;
    Col1 = r->FCol1;
    Row2 = r->FRow2;
    Col2 = r->FCol2;
    Sheet1 = Sheet2 = r->FSheetIndex;
    return xlsCalcOK;
  }
  // A function that would give a reference (OFFSET, INDIRECT ...) is not
  // calculated here: the formula keeps the result it has.
  if (Item->FItemType == xlsItemFunc) return xlsCalcCannot;
  if (Item->FItemType != xlsItemRange) return xlsCalcValue;
  const TXLSRangeItem* ri = Item->FRangeValue.get();
  if (!ri) return xlsCalcBadItem;
  if (ri->FRangeType < xlsRangeCell || ri->FRangeType > xlsRangeArea3D) return xlsCalcRef;
  // In a formula held in relative form, the parts not marked absolute are
  // offsets from the calculated cell.
  const bool area = ri->FRangeType == xlsRangeArea || ri->FRangeType == xlsRangeArea3D;
  if (ri->FRelative) {
    auto at = [](int32_t v, bool abs, int32_t cur) {
      const int64_t x = abs ? int64_t{v} : int64_t{v} + cur;
      return static_cast<int32_t>(std::clamp<int64_t>(x, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
    };
    Row1 = at(ri->FFirstRow, ri->FFirstRowRel, CurRow);
    Col1 = at(ri->FFirstCol, ri->FFirstColRel, CurCol);
    Row2 = area ? at(ri->FLastRow, ri->FLastRowRel, CurRow) : Row1;
    Col2 = area ? at(ri->FLastCol, ri->FLastColRel, CurCol) : Col1;
  } else {
    Row1 = ri->FFirstRow;
    Col1 = ri->FFirstCol;
    Row2 = area ? ri->FLastRow : Row1;
    Col2 = area ? ri->FLastCol : Col1;
  }
  if (ri->FRangeType == xlsRangeCell3D || ri->FRangeType == xlsRangeArea3D) {
    if (!FExtern) return xlsCalcBadRef;
    // The sheets cannot change while a calculation runs: the last lookup
    // stays good until the outermost calculation ends.
    if (!FInRoot || !FSheetsMemo.FValid || FSheetsMemo.FExternID != ri->FExternID) {
      int32_t book = 0, s1 = 0, s2 = 0;
      const int found = FExtern->GetSheetIndexes(ri->FExternID, book, s1, s2);
      FSheetsMemo = {FInRoot, ri->FExternID, found, found == xlsCalcOK && book == FExtern->GetSelfBookIndex(),
                     s1, s2};
    }
    const TSheetsMemo& m = FSheetsMemo;
    if (m.FResult != xlsCalcOK) return m.FResult;
    Sheet1 = m.FSheet1;
    Sheet2 = m.FSheet2;
    if (!m.FSelfBook) return xlsCalcBadRef;  // another workbook
    if (Sheet1 < 1 || Sheet2 < 1) return xlsCalcRef;                 // sheets that are gone
  } else {
    Sheet1 = Sheet2 = SheetIndex;
  }
  return xlsCalcOK;
}

int TXLSCalculator::GetRange(int32_t SheetIndex, int32_t CurRow, int32_t CurCol, const TXLSSyntaxItem* Item,
                             std::shared_ptr<ICalcRangeList>& Range) {
  return ItemRange(SheetIndex, CurRow, CurCol, Item, xlsItemRange, Range);
}

int TXLSCalculator::GetNameRange(int32_t SheetIndex, int32_t CurRow, int32_t CurCol, const TXLSSyntaxItem* Item,
                                 std::shared_ptr<ICalcRangeList>& Range) {
  return ItemRange(SheetIndex, CurRow, CurCol, Item, xlsItemName, Range);
}

// The area of a reference or name item of the given kind.
int TXLSCalculator::ItemRange(int32_t SheetIndex, int32_t CurRow, int32_t CurCol, const TXLSSyntaxItem* Item,
                              int32_t ItemType, std::shared_ptr<ICalcRangeList>& Range) {
  Range.reset();
  if (!Item || Item->FItemType != ItemType) return xlsCalcValue;
  int32_t r1, r2, c1, c2, s1, s2;
  const int res = GetRangeInfo(SheetIndex, CurRow, CurCol, Item, r1, r2, c1, c2, s1, s2);
  if (res != xlsCalcOK) return res;
  Range = std::make_shared<TXLSCalcRangeList>(r1, c1, r2, c2, s1, s2);
  return xlsCalcOK;
}

int TXLSCalculator::GetValueItemRange(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow,
                                      int32_t CurCol, Variant& Value) {
  int32_t r1, r2, c1, c2, s1, s2;
  int res = GetRangeInfo(SheetIndex, CurRow, CurCol, Item, r1, r2, c1, c2, s1, s2);
  if (res != xlsCalcOK) return res;
  if (r1 == r2 && c1 == c2 && s1 == s2) {
    // One cell: IterateRange's first step, read here. Outside the used range
    // or on a failure the value is Null.
    if (!FGetValue) {
      Value = Variant::Null();
      return xlsCalcBadRef;
    }
    bool outside = false;
    if (Value.Type() != VarType::Empty) Value = Variant();  // what a reader that sets nothing leaves
    res = FGetValue(s1, r1, c1, Value, outside);
    if (outside || res != xlsCalcOK) {
      Value = Variant::Null();
      return outside ? xlsCalcOK : res;
    }
    return IsNonFinite(Value) ? xlsCalcNum : xlsCalcOK;
  }
  Value = Variant::Null();
  // Several cells used as one value: the sum of their numbers.
  const int32_t func = r2 > r1 || c2 > c1 || s2 > s1 ? 4 : -1;
  Variant add = Variant::Null();
  res = IterateRange(r1, r2, c1, c2, s1, s2, func, &TXLSCalculator::ExcelSum, add, Value, qxCompNone,
                     Variant::Null());
  if (res == xlsCalcOK && IsNonFinite(Value)) return xlsCalcNum;
  return res;
}

int TXLSCalculator::GetValueItemRange(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t FuncID,
                                      TXLSProcessFunc ProcessFunc, int32_t CurRow, int32_t CurCol,
                                      Variant& AddValue, Variant& RValue) {
  return GetValueItemRange(SheetIndex, Item, FuncID, ProcessFunc, CurRow, CurCol, AddValue, RValue, qxCompNone,
                           Variant::Null());
}

int TXLSCalculator::GetValueItemRange(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t FuncID,
                                      TXLSProcessFunc ProcessFunc, int32_t CurRow, int32_t CurCol,
                                      Variant& AddValue, Variant& RValue, TXLSCompCond Cond,
                                      const Variant& Criterion) {
  Variant named;
  if (const int res = NameValue(SheetIndex, Item, named); res != 0) {
    if (res != xlsCalcOK) return res;
    if (!MatchCriterion(named, Cond, Criterion)) return xlsCalcOK;
    return (this->*ProcessFunc)(FuncID, named, AddValue, RValue);
  }
  int32_t r1, r2, c1, c2, s1, s2;
  const int res = GetRangeInfo(SheetIndex, CurRow, CurCol, Item, r1, r2, c1, c2, s1, s2);
  if (res != xlsCalcOK) return res;
  return IterateRange(r1, r2, c1, c2, s1, s2, FuncID, ProcessFunc, AddValue, RValue, Cond, Criterion);
}

int TXLSCalculator::IterateRange(int32_t Row1, int32_t Row2, int32_t Col1, int32_t Col2, int32_t Sheet1,
                                 int32_t Sheet2, int32_t FuncID, TXLSProcessFunc ProcessFunc, Variant& AddValue,
                                 Variant& RValue, TXLSCompCond Cond, const Variant& Criterion) {
  if (!FGetValue) return xlsCalcBadRef;
  if (FGetNumbers && FuncID != -1 && HasNumberRuns(FuncID, ProcessFunc) &&
      EmptyPositionsAreInert(FuncID, ProcessFunc, Cond, Criterion)) {
    if (Row1 > Row2 || Col1 > Col2) return xlsCalcOK;
    TNumberRuns runs(*this, FuncID, ProcessFunc, AddValue, RValue, Cond, Criterion);
    for (int64_t s = Sheet1; s <= Sheet2; ++s) {
      const int res = FGetNumbers(static_cast<int32_t>(s), Row1, Row2, Col1, Col2, runs);
      if (res != xlsCalcOK) return res;
    }
    return xlsCalcOK;
  }
  if (FGetValues && FuncID != -1 && EmptyPositionsAreInert(FuncID, ProcessFunc, Cond, Criterion)) {
    // Only the cells that exist, in the order of the walk below.
    const TXLSCellValueVisit visit = [&](const Variant& Value) {
      if (!MatchCriterion(Value, Cond, Criterion)) return xlsCalcOK;
      return (this->*ProcessFunc)(FuncID, Value, AddValue, RValue);
    };
    if (Row1 > Row2 || Col1 > Col2) return xlsCalcOK;
    for (int64_t s = Sheet1; s <= Sheet2; ++s) {
      const int res = FGetValues(static_cast<int32_t>(s), Row1, Row2, Col1, Col2, visit);
      if (res != xlsCalcOK) return res;
    }
    return xlsCalcOK;
  }
  Variant v;
  // 64-bit counters: corners at the ends of the 32-bit range do not overflow.
  for (int64_t s = Sheet1; s <= Sheet2; ++s) {
    for (int64_t r = Row1; r <= Row2; ++r) {
      bool rowsDone = false;
      for (int64_t c = Col1; c <= Col2; ++c) {
        bool outside = false;
        const int res = FGetValue(static_cast<int32_t>(s), static_cast<int32_t>(r), static_cast<int32_t>(c), v,
                                  outside);
        if (outside) {
          // The rest of the row lies outside the used range; at the row's
          // first column so do all rows below.
          rowsDone = c == Col1;
          break;
        }
        if (res != xlsCalcOK) return res;
        if (FuncID == -1) {
          RValue = std::move(v);
          return xlsCalcOK;
        }
        if (MatchCriterion(v, Cond, Criterion)) {
          const int pres = (this->*ProcessFunc)(FuncID, v, AddValue, RValue);
          if (pres != xlsCalcOK) return pres;
        }
      }
      if (rowsDone) break;
    }
  }
  return xlsCalcOK;
}

bool TXLSCalculator::HasNumberRuns(int32_t FuncID, TXLSProcessFunc ProcessFunc) noexcept {
  if (ProcessFunc != &TXLSCalculator::ExcelSum && ProcessFunc != &TXLSCalculator::ExcelAggregate) return false;
  switch (FuncID) {
    case 0:
    case 4:
    case 5:
    case 6:
    case 7:
    case 169:
    case 345:
    case 346: return true;
    default: return false;
  }
}

TXLSCalculator::TNumberRuns::TNumberRuns(TXLSCalculator& ACalc, int32_t AFuncID, TXLSProcessFunc AProcessFunc,
                                         Variant& AAddValue, Variant& ARValue, TXLSCompCond ACond,
                                         const Variant& ACriterion)
    : FCalc(ACalc),
      FFuncID(AFuncID),
      FProcessFunc(AProcessFunc),
      FAddValue(AAddValue),
      FRValue(ARValue),
      FCond(ACond),
      FCriterion(ACriterion),
      FDatesAreNumbers(AProcessFunc == &TXLSCalculator::ExcelAggregate) {
  // How MatchCriterion would judge a number (or date) cell, decided once.
  if (FCond == qxCompNone) {
    FTest = kAll;
    return;
  }
  auto fixed = [this](bool Match) {
    FTest = kFixed;
    FFixed = Match;
  };
  if (VarIsNull(FCriterion)) {
    fixed(FCond == qxCompNE);  // a number is not Null
    return;
  }
  double b = 0;
  if (IsNumberLike(FCriterion)) {
    b = FCriterion.AsDouble();
  } else if (VarIsString(FCriterion)) {
    if (!XLSTryStrToFloat(FCriterion.AsString(), b)) {
      fixed(FCond == qxCompNE);
      return;
    }
  } else if (VarIsBoolean(FCriterion)) {
    fixed(FCond == qxCompNE);  // a number and a Boolean do not compare
    return;
  } else {
    FTest = kEach;
    return;
  }
  if (std::isnan(b)) {
    fixed(FCond == qxCompNE);
    return;
  }
  FTest = kCompare;
  FNumber = b;
}

bool TXLSCalculator::TNumberRuns::Matches(double X, bool Date) const {
  switch (FTest) {
    case kAll: return true;
    case kFixed: return FFixed;
    case kCompare: {
      if (std::isnan(X)) return FCond == qxCompNE;
      const int c = Sign(X, FNumber);
      return CompHolds(FCond, c);
    }
    default: {
      Variant v;
      v.SetNumber(X, Date);
      return MatchCriterion(v, FCond, FCriterion);
    }
  }
}

int TXLSCalculator::TNumberRuns::Value(const Variant& V) {
  if (!MatchCriterion(V, FCond, FCriterion)) return xlsCalcOK;
  return (FCalc.*FProcessFunc)(FFuncID, V, FAddValue, FRValue);
}

int TXLSCalculator::TNumberRuns::Numbers(const double* Values, size_t Count, bool Dates) {
  if (FTest == kAll) return Step(Values, Count, Dates);
  if (FTest == kFixed) return FFixed ? Step(Values, Count, Dates) : xlsCalcOK;
  double kept[64];
  size_t n = 0;
  for (size_t i = 0; i < Count; ++i) {
    if (!Matches(Values[i], Dates)) continue;
    kept[n++] = Values[i];
    if (n == std::size(kept)) {
      if (const int res = Step(kept, n, Dates); res != xlsCalcOK) return res;
      n = 0;
    }
  }
  return n ? Step(kept, n, Dates) : xlsCalcOK;
}

// SumStep over a run of numbers of one kind, on doubles: the same operations
// in the same order, so the accumulators end with the same bits and types.
int TXLSCalculator::TNumberRuns::Step(const double* X, size_t N, bool Dates) {
  if (N == 0) return xlsCalcOK;
  const bool number = !Dates || FDatesAreNumbers;
  auto isNumber = [this](const Variant& V) {
    return VarIsNumeric(V) || (FDatesAreNumbers && V.Type() == VarType::Date);
  };
  size_t i = 0;
  // Counts stay integers while they fit; past that, one step at a time.
  auto count = [&]() {
    if (!isNumber(FRValue)) {
      FRValue = Variant(1);
      ++i;
    }
    const int64_t rest = static_cast<int64_t>(N - i);
    if (FRValue.Type() == VarType::Integer && int64_t{FRValue.AsInteger()} + rest <= INT32_MAX) {
      if (rest) FRValue = Variant(static_cast<int>(FRValue.AsInteger() + rest));
      return xlsCalcOK;
    }
    for (; i < N; ++i) FRValue = AddNumbers(FRValue, Variant(1));
    return xlsCalcOK;
  };
  switch (FFuncID) {
    case 0:  // COUNT
      return number ? count() : xlsCalcOK;
    case 169:  // COUNTA
    case 346:  // COUNTIF
      return count();
    case 4:    // SUM
    case 345:  // SUMIF
      if (!number) return xlsCalcOK;
      if (!isNumber(FRValue)) FRValue.SetNumber(X[i++], Dates);
      if (i < N) {
        double sum = NumberOf(FRValue);
        for (; i < N; ++i) sum += X[i];
        FRValue.SetNumber(sum);
      }
      return xlsCalcOK;
    case 5:  // AVERAGE
      if (!number) return xlsCalcOK;
      if (!isNumber(FRValue)) {
        FRValue.SetNumber(X[i++], Dates);
        FAddValue = Variant(1);
      }
      if (i < N && FAddValue.Type() == VarType::Integer &&
          int64_t{FAddValue.AsInteger()} + static_cast<int64_t>(N - i) <= INT32_MAX) {
        double mean = NumberOf(FRValue);
        int64_t n = FAddValue.AsInteger();
        for (; i < N; ++i, ++n) {
          const double d = static_cast<double>(n);
          mean = mean * (d / (d + 1)) + X[i] / (d + 1);
        }
        FRValue.SetNumber(mean);
        FAddValue = Variant(static_cast<int>(n));
      }
      break;  // the rest, if any, one at a time
    case 6:  // MIN
    case 7:  // MAX
    {
      if (!number) return xlsCalcOK;
      bool set = isNumber(FRValue), changed = false;
      double best = set ? NumberOf(FRValue) : 0;
      for (; i < N; ++i)
        if (!set || (FFuncID == 6 ? best > X[i] : best < X[i])) {
          best = X[i];
          set = changed = true;
        }
      if (changed) FRValue.SetNumber(best, Dates);
      return xlsCalcOK;
    }
    default: break;
  }
  Variant v;
  for (; i < N; ++i) {
    v.SetNumber(X[i], Dates);
    if (const int res = (FCalc.*FProcessFunc)(FFuncID, v, FAddValue, FRValue); res != xlsCalcOK) return res;
  }
  return xlsCalcOK;
}

bool TXLSCalculator::EmptyPositionsAreInert(int32_t FuncID, TXLSProcessFunc ProcessFunc, TXLSCompCond Cond,
                                            const Variant& Criterion) {
  if (!MatchCriterion(Variant::Null(), Cond, Criterion)) return true;
  if (ProcessFunc == &TXLSCalculator::ExcelLogCell) return true;  // AND, OR skip Null
  if (ProcessFunc != &TXLSCalculator::ExcelSum && ProcessFunc != &TXLSCalculator::ExcelAggregate) return false;
  switch (FuncID) {
    case 0:    // COUNT
    case 4:    // SUM
    case 5:    // AVERAGE
    case 6:    // MIN
    case 7:    // MAX
    case 169:  // COUNTA
    case 345:  // SUMIF
      return true;  // they take numbers, or values that are not empty
    default:
      return false;
  }
}

int TXLSCalculator::GetValueItemRange2(int32_t SheetIndex, const TXLSSyntaxItem* CriteriaItem,
                                       const TXLSSyntaxItem* ValuesItem, int32_t FuncID,
                                       TXLSProcessFunc ProcessFunc, int32_t CurRow, int32_t CurCol,
                                       Variant& RValue, TXLSCompCond Cond, const Variant& Criterion) {
  int32_t cr1, cr2, cc1, cc2, cs1, cs2;
  int res = GetRangeInfo(SheetIndex, CurRow, CurCol, CriteriaItem, cr1, cr2, cc1, cc2, cs1, cs2);
  if (res != xlsCalcOK) return res;
  int32_t vr1, vr2, vc1, vc2, vs1, vs2;
  res = GetRangeInfo(SheetIndex, CurRow, CurCol, ValuesItem, vr1, vr2, vc1, vc2, vs1, vs2);
  if (res != xlsCalcOK) return res;
  if (cs1 != cs2 || vs1 != vs2) return xlsCalcValue;
  if (!FGetValue) return xlsCalcBadRef;
  const int64_t height = std::min(int64_t{cr2} - cr1, int64_t{vr2} - vr1) + 1;
  const int64_t width = std::min(int64_t{cc2} - cc1, int64_t{vc2} - vc1) + 1;
  Variant crit, val, add;
  for (int64_t r = 0; r < height; ++r) {
    bool rowsDone = false;
    for (int64_t c = 0; c < width; ++c) {
      bool outside = false;
      res = FGetValue(cs1, static_cast<int32_t>(cr1 + r), static_cast<int32_t>(cc1 + c), crit, outside);
      if (!outside && res == xlsCalcOK)
        res = FGetValue(vs1, static_cast<int32_t>(vr1 + r), static_cast<int32_t>(vc1 + c), val, outside);
      if (outside) {
        rowsDone = c == 0;
        break;
      }
      if (res != xlsCalcOK) return res;
      if (MatchCriterion(crit, Cond, Criterion)) {
        res = (this->*ProcessFunc)(FuncID, val, add, RValue);
        if (res != xlsCalcOK) return res;
      }
    }
    if (rowsDone) break;
  }
  return xlsCalcOK;
}

// ---- conversions and comparisons ----

int TXLSCalculator::ConvertValue(Variant& Value, TXLSRetValueType ValueType) {
  if (ValueType == xlVariantValue) return xlsCalcOK;
  switch (Value.Type()) {
    case VarType::Empty:
    case VarType::Null:
      if (ValueType == xlNumberValue) Value = Variant(0);
      else if (ValueType == xlStringValue) Value = Variant(std::u16string());
      else Value = Variant(false);
      return xlsCalcOK;
    case VarType::Integer:
    case VarType::Double:
    case VarType::Date:
      if (ValueType == xlStringValue) Value = Variant(XLSFloatToText(Value.AsDouble()));
      else if (ValueType == xlBooleanValue) Value = Variant(Value.AsDouble() != 0);
      return xlsCalcOK;
    case VarType::String:
      if (ValueType == xlNumberValue) {
        if (Value.AsString().empty()) {
          Value = Variant::Null();
          return xlsCalcOK;
        }
        double d = 0;
        if (!XLSTryStrToFloat(Value.AsString(), d)) return xlsCalcValue;
        Value = Variant(d);
      } else if (ValueType == xlBooleanValue) {
        Value = Variant(qxUpperCase(Value.AsString()) == u"TRUE");
      }
      return xlsCalcOK;
    case VarType::Boolean:
      if (ValueType == xlNumberValue) Value = Variant(Value.AsBoolean() ? 1 : 0);
      else if (ValueType == xlStringValue) Value = Variant(Value.AsBoolean() ? u"TRUE" : u"FALSE");
      return xlsCalcOK;
    default:
      return xlsCalcValue;
  }
}

TXLSRetValueType TXLSCalculator::GetRetValueType(const Variant& Value) noexcept {
  switch (Value.Type()) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Integer:
    case VarType::Double:
    case VarType::Date: return xlNumberValue;
    case VarType::String: return xlStringValue;
    case VarType::Boolean: return xlBooleanValue;
    default: return xlVariantValue;
  }
}

int TXLSCalculator::CompareVariants(const Variant& A, const Variant& B) {
  if (VarIsNull(A)) return VarIsNull(B) ? 0 : -1;
  if (VarIsNull(B)) return 1;
  const TXLSRetValueType ka = GetRetValueType(A), kb = GetRetValueType(B);
  if (ka != kb) return ka > kb ? 1 : -1;
  switch (ka) {
    case xlNumberValue: return Sign(A.AsDouble(), B.AsDouble());
    case xlStringValue: return CompareOrdinal(qxUpperCase(A.AsString()), qxUpperCase(B.AsString()));
    case xlBooleanValue: return A.AsBoolean() == B.AsBoolean() ? 0 : (A.AsBoolean() ? 1 : -1);
    default: return 0;
  }
}

int TXLSCalculator::CompareVarValues(int32_t Operator, Variant& A, const Variant& B) {
  const int c = CompareVariants(A, B);
  bool r;
  switch (Operator) {
    case xlsItemEQ: r = c == 0; break;
    case xlsItemNE: r = c != 0; break;
    case xlsItemGT: r = c > 0; break;
    case xlsItemLT: r = c < 0; break;
    case xlsItemGE: r = c >= 0; break;
    case xlsItemLE: r = c <= 0; break;
    default: return xlsCalcBadItem;
  }
  A = Variant(r);
  return xlsCalcOK;
}

bool TXLSCalculator::MatchCriterion(const Variant& Value, TXLSCompCond Cond, const Variant& Criterion) {
  if (Cond == qxCompNone) return true;
  if (Cond == qxCompEQ && VarIsString(Value) && VarIsString(Criterion))
    return MatchesMask(Value.AsString(), Criterion.AsString());
  // Null equals only Null; it is neither less nor greater than anything.
  const bool nv = VarIsNull(Value), nc = VarIsNull(Criterion);
  if (nv || nc) {
    if (Cond == qxCompEQ) return nv && nc;
    if (Cond == qxCompNE) return !(nv && nc);
    return false;
  }
  int c = 0;
  // Values that cannot be compared are unequal, and neither less nor greater.
  if (!CriterionCompare(Value, Criterion, c)) return Cond == qxCompNE;
  return CompHolds(Cond, c);
}

// ---- process functions ----

int TXLSCalculator::ExcelSum(int32_t Func, const Variant& Value, Variant& AddValue, Variant& RValue) {
  return SumStep(Func, Value, AddValue, RValue, false);
}

int TXLSCalculator::ExcelAggregate(int32_t Func, const Variant& Value, Variant& AddValue, Variant& RValue) {
  return SumStep(Func, Value, AddValue, RValue, true);
}

int TXLSCalculator::SumStep(int32_t Func, const Variant& Value, Variant& AddValue, Variant& RValue,
                            bool DatesAreNumbers) {
  auto isNumber = [DatesAreNumbers](const Variant& V) {
    return VarIsNumeric(V) || (DatesAreNumbers && V.Type() == VarType::Date);
  };
  const bool set = isNumber(RValue);
  const bool number = isNumber(Value);
  switch (Func) {
    case 0:  // COUNT
      if (number) RValue = set ? AddNumbers(RValue, Variant(1)) : Variant(1);
      return xlsCalcOK;
    case 4:    // SUM
    case 345:  // SUMIF
      if (number) RValue = set ? AddNumbers(RValue, Value) : Value;
      return xlsCalcOK;
    case 5:  // AVERAGE: a running mean, AddValue the count so far
      if (number) {
        if (set) {
          const double n = NumberOf(AddValue);
          RValue = Variant(NumberOf(RValue) * (n / (n + 1)) + NumberOf(Value) / (n + 1));
          AddValue = AddNumbers(AddValue, Variant(1));
        } else {
          RValue = Value;
          AddValue = Variant(1);
        }
      }
      return xlsCalcOK;
    case 6:  // MIN
      if (number && (!set || NumberOf(RValue) > NumberOf(Value))) RValue = Value;
      return xlsCalcOK;
    case 7:  // MAX
      if (number && (!set || NumberOf(RValue) < NumberOf(Value))) RValue = Value;
      return xlsCalcOK;
    case 169:  // COUNTA
      if (!VarIsNull(Value)) RValue = set ? AddNumbers(RValue, Variant(1)) : Variant(1);
      return xlsCalcOK;
    case 346:  // COUNTIF: every value handed in counts
      RValue = set ? AddNumbers(RValue, Variant(1)) : Variant(1);
      return xlsCalcOK;
    default:
      return xlsCalcCannot;
  }
}

}  // namespace tessel
