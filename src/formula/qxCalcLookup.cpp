// LOOKUP, HLOOKUP, VLOOKUP, COUNTIF, SUMIF, CONCATENATE, NPV and SUMPRODUCT,
// the lookup comparison and search, the criterion parser, and the column
// index that lets a lookup over a long column skip the row-by-row read.
#include "formula/qxCalcLookup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "formula/qxSyntax.h"
#include "platform/CompoundFile.h"

namespace tessel {

namespace {

constexpr int32_t kLastRow = 65535;

// Dates count as numbers here, Booleans and numeric text do not, so the text "5" never equals the
// number 5 in a lookup.
bool IsNumberLike(const Variant& V) noexcept {
  const VarType t = V.Type();
  return t == VarType::Integer || t == VarType::Double || t == VarType::Date;
}

// Call this only after IsNumberLike has accepted the value: whatever is not an Integer is read as
// a double.
double NumberOf(const Variant& V) noexcept {
  return V.Type() == VarType::Integer ? static_cast<double>(V.AsInteger()) : V.AsDouble();
}

// The sign tells how the cell C stands to X, with differences below 1e-7 taken as equal. The
// tolerance is not transitive (0 equals 0.9e-7, that equals 1.8e-7, yet 0 does not equal 1.8e-7),
// so it must not serve as a sort order. A NaN on either side falls through to 1.
int NumberCompare(double C, double X) noexcept {
  if (std::fabs(X - C) < 1e-7) return 0;
  return X > C ? -1 : 1;
}

// Ordinal comparison of the upper-cased texts, without copying them.
int TextCompare(std::u16string_view C, std::u16string_view X) noexcept {
  // The common prefix decides first; if it is equal the shorter text is the lesser, so "AB" comes
  // before "ABC".
  const size_t n = std::min(C.size(), X.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t a = platform::CompoundUpper(C[i]), b = platform::CompoundUpper(X[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return C.size() == X.size() ? 0 : (C.size() < X.size() ? -1 : 1);
}

int BoolCompare(bool C, bool X) noexcept { return C == X ? 0 : (C ? 1 : -1); }

// Two values that are not Null.
int CompareSame(const Variant& C, const Variant& X) {
  if (IsNumberLike(C) && IsNumberLike(X)) return NumberCompare(NumberOf(C), NumberOf(X));
  if (C.IsString() && X.IsString()) return TextCompare(C.AsString(), X.AsString());
  if (C.IsBoolean() && X.IsBoolean()) return BoolCompare(C.AsBoolean(), X.AsBoolean());
  // Values of different classes give 1 whichever way round they stand. An exact search therefore
  // never matches them, and an approximate one treats such a cell as greater than X.
  return 1;
}

// The zero of a value's class: 0, the empty text, FALSE; Null for other classes.
Variant ZeroOf(const Variant& V) {
  if (IsNumberLike(V)) return Variant(0);
  if (V.IsString()) return Variant(std::u16string());
  if (V.IsBoolean()) return Variant(false);
  return Variant::Null();
}

// A rectangle and sheet span as GetRangeInfo gives it.
struct TArea {
  // Both ends of each span are inclusive, so the zero defaults describe one cell and not an empty
  // area.
  int32_t R1 = 0, R2 = 0, C1 = 0, C2 = 0, S1 = 0, S2 = 0;
};

// The cells of an area in the order of the range iteration (sheets, rows,
// columns), a row ending outside the used range and the rows with it when
// that happens at the first column. With GetAll only the cells that exist are
// visited: for visitors that skip Null.
template <class TVisit>
int VisitArea(const TXLSGetValue& Get, const TXLSGetValues& GetAll, const TArea& A, const TVisit& Visit) {
  // Reversed row or column bounds mean an empty area, which succeeds without a single visit.
  if (A.R1 > A.R2 || A.C1 > A.C2) return xlsCalcOK;
  if (GetAll) {
    const TXLSCellValueVisit visit = [&](const Variant& V) { return Visit(V); };
    // The 64-bit counters let these loops end even if an upper bound is the largest int32_t, where
    // a 32-bit counter would overflow.
    for (int64_t s = A.S1; s <= A.S2; ++s) {
      const int res = GetAll(static_cast<int32_t>(s), A.R1, A.R2, A.C1, A.C2, visit);
      if (res != xlsCalcOK) return res;
    }
    return xlsCalcOK;
  }
  if (!Get) return xlsCalcBadRef;
  Variant v;
  for (int64_t s = A.S1; s <= A.S2; ++s) {
    for (int64_t r = A.R1; r <= A.R2; ++r) {
      bool rowsDone = false;
      for (int64_t c = A.C1; c <= A.C2; ++c) {
        bool out = false;
        const int res = Get(static_cast<int32_t>(s), static_cast<int32_t>(r), static_cast<int32_t>(c), v, out);
        // The flag is tested before the status, so whatever status comes with a cell outside the
        // used range is ignored. Leaving at the third column ends only this row; leaving at the
        // first column ends the remaining rows of this sheet, and the next sheet is still visited.
        if (out) {
          rowsDone = c == A.C1;
          break;
        }
        if (res != xlsCalcOK) return res;
        const int vres = Visit(v);
        if (vres != xlsCalcOK) return vres;
      }
      if (rowsDone) break;
    }
  }
  return xlsCalcOK;
}

}  // namespace

// ---------------------------------------------------------------- comparison, search, criterion

int LookupCompare(const Variant& C, const Variant& X) {
  // An empty cell takes the zero of the other side's class: against 5 it compares as 0 and gives
  // -1, against -5 it gives 1, against the empty text or FALSE it gives 0. Two empty values are
  // equal.
  const bool cn = VarIsNull(C), xn = VarIsNull(X);
  if (cn && xn) return 0;
  if (cn) {
    const Variant z = ZeroOf(X);
    return VarIsNull(z) ? 1 : CompareSame(z, X);
  }
  if (xn) {
    const Variant z = ZeroOf(C);
    return VarIsNull(z) ? 1 : CompareSame(C, z);
  }
  return CompareSame(C, X);
}

// Splits a criterion into operator and operand and returns xlsCalcOK on every path. ">=5" gives
// qxCompGE with 5, "<>" gives qxCompNE with Null, and a criterion that is not text is compared for
// equality as it stands.
int ParseCondition(const Variant& Criterion, TXLSCompCond& Cond, Variant& Value) {
  Cond = qxCompEQ;
  Value = Criterion;
  if (!VarIsString(Criterion)) return xlsCalcOK;
  std::u16string_view t = Criterion.AsString();
  if (!t.empty() && (t[0] == u'=' || t[0] == u'>' || t[0] == u'<')) {
    Cond = t[0] == u'=' ? qxCompEQ : (t[0] == u'>' ? qxCompGT : qxCompLT);
    t.remove_prefix(1);
    // A second character is consumed only after '<' or '>'. In "=>5" the operator is qxCompEQ and
    // ">5" remains as the operand.
    if ((Cond == qxCompLT || Cond == qxCompGT) && !t.empty() && t[0] == u'=') {
      Cond = Cond == qxCompLT ? qxCompLE : qxCompGE;
      t.remove_prefix(1);
    } else if (Cond == qxCompLT && !t.empty() && t[0] == u'>') {
      Cond = qxCompNE;
      t.remove_prefix(1);
    }
  }
  Value = Variant(std::u16string(t));
  // The conversion runs on a copy, so text that is no number is still intact in Value when it
  // fails.
  Variant number = Value;
  // The empty rest becomes Null, a number its value; other text stays.
  if (TXLSCalculator::ConvertValue(number, xlNumberValue) == xlsCalcOK) Value = std::move(number);
  return xlsCalcOK;
}

// Reads positions in order. The approximate search skips leading values greater than X, records
// each one not greater, and stops at the first greater one after a record: for 9, 1, 3, 7 and X =
// 5 it returns the position of 3. Recorded says an earlier sheet already gave a match; Ended tells
// the caller not to go on to the next sheet.
int LookupScan(const TXLSLookupFetch& Fetch, int32_t First, int32_t Last, const Variant& X, bool Approximate,
               bool Recorded, int32_t& Match, bool& Ended) {
  Match = -1;
  Ended = false;
  Variant v;
  for (int64_t pos = First; pos <= Last; ++pos) {
    bool out = false;
    const int res = Fetch(static_cast<int32_t>(pos), v, out);
    if (out) {
      // Running out of cells lets an exact search, or an approximate one without a record,
      // continue on the next sheet; with a record the approximate search is over.
      Ended = Approximate && (Recorded || Match >= 0);
      return xlsCalcOK;
    }
    if (res != xlsCalcOK) {
      Ended = true;
      // A failure after a record ends the search with that record.
      return Recorded || Match >= 0 ? xlsCalcOK : res;
    }
    const int c = LookupCompare(v, X);
    if (Approximate) {
      if (c <= 0) {
        Match = static_cast<int32_t>(pos);
        // The first equal value ends the search, so among duplicates the topmost or leftmost wins,
        // not the last.
        if (c == 0) {
          Ended = true;
          return xlsCalcOK;
        }
      } else if (Recorded || Match >= 0) {
        Ended = true;
        return xlsCalcOK;
      }
    } else if (c == 0) {
      Match = static_cast<int32_t>(pos);
      Ended = true;
      return xlsCalcOK;
    }
  }
  return xlsCalcOK;
}

// ---------------------------------------------------------------- column index

struct TXLSColumnIndex::TQuery {
  // The query refers to the index and holds X in the form its rows are compared in. Its
  // comparisons must agree with LookupCompare, or the index and LookupScan would give different
  // answers for the same column.
  const TXLSColumnIndex& I;
  TTag Kind = kOther;
  double X = 0;
  bool XBool = false;
  int32_t TextLower = 0;  // the first text rank not below X
  bool TextEqual = false;
  int Blank = 1;          // the comparison of an empty row

  int NumC(int32_t Rank) const noexcept { return NumberCompare(I.FNumbers[static_cast<size_t>(Rank)], X); }
  int TextC(int32_t Rank) const noexcept {
    // Texts are compared by rank, without touching the strings. With the texts A, C, E and X = C,
    // TextLower is 1 and the ranks give -1, 0, 1; with X = B, TextLower is also 1 but TextEqual is
    // false, so rank 1 gives 1.
    return Rank < TextLower ? -1 : (Rank == TextLower && TextEqual ? 0 : 1);
  }
  int BoolC(bool B) const noexcept { return BoolCompare(B, XBool); }
  int RowC(int32_t Row) const noexcept {
    const int32_t key = I.FKey[static_cast<size_t>(Row)];
    switch (I.FTag[static_cast<size_t>(Row)]) {
      case kBlank: return Blank;
      case kNumber: return Kind == kNumber ? NumC(key) : 1;
      case kText: return Kind == kText ? TextC(key) : 1;
      case kBool: return Kind == kBool ? BoolC(key != 0) : 1;
      // A failure row also ends up here with 1, although its key is a status code, so callers test
      // for kFailure before they trust this result.
      default: return 1;
    }
  }
  // Whether a node holds a failure or a row not greater than X.
  bool HasLE(const TNode& N) const noexcept {
    // A failure counts as a hit because a row-by-row search would stop there too; the caller looks
    // at the tag of the row found to tell the two apart.
    if (N.Mask & (1u << kFailure)) return true;
    if ((N.Mask & (1u << kBlank)) && Blank <= 0) return true;
    switch (Kind) {
      // The smallest rank is enough: if it is greater than X, so are all others in the node. The
      // mask is tested first because a node without numbers has no valid rank to look up.
      case kNumber: return (N.Mask & (1u << kNumber)) && NumC(N.MinNum) <= 0;
      case kText: return (N.Mask & (1u << kText)) && TextC(N.MinText) <= 0;
      // Only a Boolean query gets here, since Search turns away other kinds. Bit 0x40 says the
      // node holds a FALSE and 0x80 a TRUE, as set by the constructor.
      default: return ((N.Mask & 0x40) && BoolC(false) <= 0) || ((N.Mask & 0x80) && BoolC(true) <= 0);
    }
  }
  // Whether a node holds a failure or a row not less than X (equal, greater,
  // or of another class).
  bool HasGE(const TNode& N) const noexcept {
    if (N.Mask & (1u << kFailure)) return true;
    if ((N.Mask & (1u << kBlank)) && Blank >= 0) return true;
    // Rows of a class other than X's compare as 1, so their mere presence answers the question.
    // Blanks are left out of this set because their comparison depends on X and is held in Blank.
    const unsigned others = ((1u << kNumber) | (1u << kText) | (1u << kBool) | (1u << kOther)) & ~(1u << Kind);
    if (N.Mask & others) return true;
    switch (Kind) {
      case kNumber: return (N.Mask & (1u << kNumber)) && NumC(N.MaxNum) >= 0;
      case kText: return (N.Mask & (1u << kText)) && TextC(N.MaxText) >= 0;
      default: return ((N.Mask & 0x40) && BoolC(false) >= 0) || ((N.Mask & 0x80) && BoolC(true) >= 0);
    }
  }
};

namespace {

// Distinct values of (value, row) pairs sorted by value (rows ascending within
// a value): the distinct values, the row lists and where each value's rows start.
template <class T, class TLess>
void Group(std::vector<std::pair<T, int32_t>>& Items, const TLess& Less, std::vector<T>& Distinct,
           std::vector<int32_t>& Rows, std::vector<int32_t>& Start, std::vector<int32_t>& Key) {
  // The items arrive in row order and the stable sort keeps it among equal values; FirstEqual's
  // binary search over the row lists depends on that.
  std::stable_sort(Items.begin(), Items.end(), [&](const auto& a, const auto& b) { return Less(a.first, b.first); });
  Rows.reserve(Items.size());
  for (size_t i = 0; i < Items.size(); ++i) {
    if (Distinct.empty() || Less(Distinct.back(), Items[i].first)) {
      // Start gets one entry per distinct value and a closing one after the loop, so rank k owns
      // Rows[Start[k]] up to but excluding Rows[Start[k + 1]]. The pairs (5, row 0), (3, row 1),
      // (5, row 2) give Distinct 3, 5; Rows 1, 0, 2; Start 0, 1, 3; and Key 1, 0, 1.
      Start.push_back(static_cast<int32_t>(Rows.size()));
      Distinct.push_back(std::move(Items[i].first));
    }
    Rows.push_back(Items[i].second);
    Key[static_cast<size_t>(Items[i].second)] = static_cast<int32_t>(Distinct.size()) - 1;
  }
  Start.push_back(static_cast<int32_t>(Rows.size()));
}

}  // namespace

// Gives every row a tag and a key, whose meaning depends on the tag: a rank for numbers and texts,
// 0 or 1 for Booleans, the status code for failures. Element i of both spans is row i, and the
// shorter span sets the count.
TXLSColumnIndex::TXLSColumnIndex(std::span<const Variant> Values, std::span<const int> Results) {
  FCount = static_cast<int32_t>(std::min(Values.size(), Results.size()));
  FTag.assign(static_cast<size_t>(FCount), kBlank);
  FKey.assign(static_cast<size_t>(FCount), 0);
  std::vector<std::pair<double, int32_t>> nums;
  std::vector<std::pair<std::u16string, int32_t>> texts;
  std::vector<std::pair<bool, int32_t>> bools;
  for (int32_t r = 0; r < FCount; ++r) {
    const size_t i = static_cast<size_t>(r);
    const Variant& v = Values[i];
    if (Results[i] != xlsCalcOK) {
      FTag[i] = kFailure;
      FKey[i] = Results[i];
    } else if (VarIsNull(v)) {
      FTag[i] = kBlank;
    } else if (IsNumberLike(v) && !std::isnan(NumberOf(v))) {
      FTag[i] = kNumber;
      nums.emplace_back(NumberOf(v), r);
    } else if (v.IsString()) {
      FTag[i] = kText;
      texts.emplace_back(qxUpperCase(v.AsString()), r);
    } else if (v.IsBoolean()) {
      FTag[i] = kBool;
      FKey[i] = v.AsBoolean() ? 1 : 0;
      bools.emplace_back(v.AsBoolean(), r);
    } else {
      FTag[i] = kOther;
    }
  }
  Group(nums, std::less<double>(), FNumbers, FNumRows, FNumStart, FKey);
  Group(texts, std::less<std::u16string>(), FTexts, FTextRows, FTextStart, FKey);
  std::vector<bool> distinctBools;
  // The ranks of the Booleans go to a scratch vector. In a column with only TRUE its rank would be
  // 0, which in FKey would read as FALSE.
  std::vector<int32_t> boolKey(FKey.size());
  Group(bools, std::less<bool>(), distinctBools, FBoolRows, FBoolStart, boolKey);
  // Row lists of FALSE and TRUE, either possibly empty.
  if (distinctBools.size() == 1) {
    // Pads the starts so that index 0 is FALSE and index 1 is TRUE even if one is absent. Two TRUE
    // rows alone turn 0, 2 into 0, 0, 2; two FALSE rows alone give 0, 2, 2.
    if (distinctBools[0]) FBoolStart.insert(FBoolStart.begin(), 0);
    else FBoolStart.push_back(FBoolStart.back());
  } else if (distinctBools.empty()) {
    FBoolStart = {0, 0, 0};
  }

  while (FLeaves < FCount) FLeaves *= 2;
  // The tree is stored as an array: the root is node 1, the children of node i are 2i and 2i + 1,
  // and row r is the leaf FLeaves + r. Leaves past the last row keep the default node.
  FTree.assign(static_cast<size_t>(FLeaves) * 2, TNode{});
  for (int32_t r = 0; r < FCount; ++r) {
    TNode& n = FTree[static_cast<size_t>(FLeaves + r)];
    const uint8_t tag = FTag[static_cast<size_t>(r)];
    const int32_t key = FKey[static_cast<size_t>(r)];
    n.Mask = static_cast<uint8_t>(1u << tag);
    if (tag == kNumber) n.MinNum = n.MaxNum = key;
    if (tag == kText) n.MinText = n.MaxText = key;
    if (tag == kBool) n.Mask |= key ? 0x80 : 0x40;
  }
  // Runs from the highest inner node down to the root, so both children are complete before their
  // parent merges them.
  for (int32_t i = FLeaves - 1; i >= 1; --i) {
    const TNode& a = FTree[static_cast<size_t>(2 * i)];
    const TNode& b = FTree[static_cast<size_t>(2 * i + 1)];
    TNode& n = FTree[static_cast<size_t>(i)];
    n.Mask = a.Mask | b.Mask;
    n.MinNum = std::min(a.MinNum, b.MinNum);
    n.MaxNum = std::max(a.MaxNum, b.MaxNum);
    n.MinText = std::min(a.MinText, b.MinText);
    n.MaxText = std::max(a.MaxText, b.MaxText);
  }
}

// Finds the lowest row from From onward that satisfies Has, or -1. Has is asked about whole nodes,
// so it must hold for a node whenever it holds for a row beneath it; otherwise the branch is
// skipped and the row missed.
template <class THas>
int32_t TXLSColumnIndex::First(int32_t From, const THas& Has) const {
  if (From >= FCount) return -1;
  // Depth-first, left to right; a node is entered only when it holds a row
  // that Has, so past the rows before From one path leads down.
  struct TFrame {
    int32_t Node, Lo, Hi;
  };
  // Each level removes one frame and adds two, so the stack grows by at most one per level: 65536
  // rows make 16 levels and need 17 frames.
  TFrame stack[64];
  int top = 0;
  stack[top++] = {1, 0, FLeaves};
  while (top > 0) {
    const TFrame f = stack[--top];
    // Drops subtrees that lie wholly before From. A leaf that passes has Hi greater than From, so
    // its row is not below From.
    if (f.Hi <= From || !Has(FTree[static_cast<size_t>(f.Node)])) continue;
    if (f.Hi - f.Lo == 1) return f.Lo;
    const int32_t mid = f.Lo + (f.Hi - f.Lo) / 2;
    // The right half is pushed first so that the left half is popped first; swapping the two would
    // no longer give the lowest row.
    stack[top++] = {2 * f.Node + 1, mid, f.Hi};
    stack[top++] = {2 * f.Node, f.Lo, mid};
  }
  return -1;
}

// Gives the lowest row from From onward whose value equals X, without an upper limit. Blanks and
// failures are not considered here; Search weighs them against this result.
int32_t TXLSColumnIndex::FirstEqual(const TQuery& Q, int32_t From) const {
  int32_t best = -1;
  auto take = [&](const std::vector<int32_t>& Rows, const std::vector<int32_t>& Start, size_t Rank) {
    const auto b = Rows.begin() + Start[Rank], e = Rows.begin() + Start[Rank + 1];
    // The row list of a rank is ascending, so a binary search finds its first row not before From;
    // the minimum over all ranks taken is kept in best.
    const auto it = std::lower_bound(b, e, From);
    if (it != e && (best < 0 || *it < best)) best = *it;
  };
  switch (Q.Kind) {
    case kNumber: {
      // The numbers within the tolerance of X: one run of ranks.
      const auto lo = std::partition_point(FNumbers.begin(), FNumbers.end(),
                                           [&](double c) { return NumberCompare(c, Q.X) < 0; });
      // Several distinct numbers can equal X: with 1, 2, 2.00000005, 3 and X = 2, the ranks 1 and
      // 2 both match, and the one with the earlier row wins.
      for (auto it = lo; it != FNumbers.end() && NumberCompare(*it, Q.X) == 0; ++it)
        take(FNumRows, FNumStart, static_cast<size_t>(it - FNumbers.begin()));
      break;
    }
    case kText:
      if (Q.TextEqual) take(FTextRows, FTextStart, static_cast<size_t>(Q.TextLower));
      break;
    case kBool:
      take(FBoolRows, FBoolStart, Q.XBool ? 1 : 0);
      break;
    default:
      break;
  }
  return best;
}

// Returns false when the index cannot answer and the caller has to scan. True means the search is
// finished: Result holds the status, and Match is -1 if nothing was found.
bool TXLSColumnIndex::Search(const Variant& X, int32_t First, int32_t Last, bool Approximate, int& Result,
                             int32_t& Match) const {
  Result = xlsCalcOK;
  Match = -1;
  TQuery q{*this};
  // NumberCompare does not even find an infinity equal to itself, so infinite and NaN values, like
  // Null, are left to the scan.
  if (IsNumberLike(X) && std::isfinite(NumberOf(X))) {
    q.Kind = kNumber;
    q.X = NumberOf(X);
  } else if (X.IsString()) {
    q.Kind = kText;
    const std::u16string upper = qxUpperCase(X.AsString());
    q.TextLower = static_cast<int32_t>(std::lower_bound(FTexts.begin(), FTexts.end(), upper) - FTexts.begin());
    q.TextEqual = q.TextLower < static_cast<int32_t>(FTexts.size()) && FTexts[static_cast<size_t>(q.TextLower)] == upper;
  } else if (X.IsBoolean()) {
    q.Kind = kBool;
    q.XBool = X.AsBoolean();
  } else {
    return false;
  }
  if (First < 0) return false;  // rows outside the sheet: the read fails there
  q.Blank = LookupCompare(Variant::Null(), X);
  // Rows beyond the indexed ones lie outside the used range, where a scan would stop as well. A
  // range that starts there is answered as not found.
  const int32_t last = std::min(Last, FCount - 1);
  if (First > last) return true;
  auto failure = [](const TNode& n) { return (n.Mask & (1u << kFailure)) != 0; };
  if (!Approximate) {
    int32_t best = FirstEqual(q, First);
    if (q.Blank == 0) {
      // The parameter First hides the method of the same name, hence the explicit this.
      const int32_t b = this->First(First, [](const TNode& n) { return (n.Mask & (1u << kBlank)) != 0; });
      if (b >= 0 && (best < 0 || b < best)) best = b;
    }
    const int32_t f = this->First(First, failure);
    // A failure above the first match wins, because reading row by row would have met it first. A
    // failure below the match is never reached.
    if (f >= 0 && f <= last && (best < 0 || f < best)) {
      Result = FKey[static_cast<size_t>(f)];
      return true;
    }
    // The lookups above know no upper limit, so a match below the requested range is discarded
    // here.
    if (best >= 0 && best <= last) Match = best;
    return true;
  }
  // The rows before p are all greater than X, the ones an approximate scan skips before its first
  // record. Without such a row in the range there is no match.
  const int32_t p = this->First(First, [&](const TNode& n) { return q.HasLE(n); });
  if (p < 0 || p > last) return true;
  if (FTag[static_cast<size_t>(p)] == kFailure) {
    Result = FKey[static_cast<size_t>(p)];
    return true;
  }
  if (q.RowC(p) == 0) {
    Match = p;
    return true;
  }
  // Every row after p that is less than X is recorded in turn.
  const int32_t e = p < last ? this->First(p + 1, [&](const TNode& n) { return q.HasGE(n); }) : -1;
  if (e < 0 || e > last) Match = last;
  else Match = FTag[static_cast<size_t>(e)] != kFailure && q.RowC(e) == 0 ? e : e - 1;
  return true;
}

// The change counter is part of the key, so an index built before a change is not found again. The
// pointer must not be kept across Add or Drop, which erase entries.
TXLSLookupCache::TEntry* TXLSLookupCache::Find(int32_t Sheet, int32_t Col, uint32_t ChangeID) noexcept {
  for (TEntry& e : FEntries)
    if (e.Sheet == Sheet && e.Col == Col && e.ChangeID == ChangeID) return &e;
  return nullptr;
}

TXLSColumnIndex& TXLSLookupCache::Add(int32_t Sheet, int32_t Col, uint32_t ChangeID,
                                      std::unique_ptr<TXLSColumnIndex> Index) {
  // Indexes of another change counter are no use any more.
  std::erase_if(FEntries, [&](const TEntry& e) { return e.ChangeID != ChangeID || (e.Sheet == Sheet && e.Col == Col); });
  // With the cache full, the entry added first goes, however recently it was used.
  if (FEntries.size() >= kMaxColumns) FEntries.erase(FEntries.begin());
  FEntries.push_back({Sheet, Col, ChangeID, std::move(Index)});
  // The reference is to the index itself, which the cache owns; it ends when its entry is
  // replaced, evicted or dropped.
  return *FEntries.back().Index;
}

void TXLSLookupCache::Drop(const TEntry* Entry) noexcept {
  std::erase_if(FEntries, [&](const TEntry& e) { return &e == Entry; });
}

// ---------------------------------------------------------------- the calculator's functions

struct TXLSCalculator::TRangeCall {
  TXLSCalculator& C;
  int32_t SheetIndex;
  const TXLSSyntaxItem* Item;
  int32_t CurRow, CurCol;
  int32_t Id() const noexcept { return Item->FIntValue; }
  int32_t Count() const noexcept { return Item->GetChildCount(); }
  const TXLSSyntaxItem* Child(int32_t Index) const noexcept { return Item->GetChild(Index); }
  // Arguments are counted from 1. The value is evaluated by Walk, with the wanted type passed
  // along.
  int Arg(int32_t Index, Variant& Value, TXLSRetValueType ValueType) const {
    return C.Walk(SheetIndex, Child(Index), CurRow, CurCol, Value, ValueType, 1, nullptr);
  }
  int Area(int32_t Index, TArea& A) const {
    return C.GetRangeInfo(SheetIndex, CurRow, CurCol, Child(Index), A.R1, A.R2, A.C1, A.C2, A.S1, A.S2);
  }
  // The value of a cell at a position worked out from an area; -1 outside the sheet.
  int Fetch(int32_t Sheet, int64_t Row, int64_t Col, Variant& Value) const {
    if (!C.FGetValue) return xlsCalcBadRef;
    if (Row < 0 || Row > kLastRow || Col < 0 || Col > 255) return xlsCalcBadRef;
    bool out = false;
    // The out flag is not passed on: for a position past the used range the caller gets the status
    // and value that the callback supplied.
    return C.FGetValue(Sheet, static_cast<int32_t>(Row), static_cast<int32_t>(Col), Value, out);
  }
};

int TXLSCalculator::CalcRangeFunction(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow,
                                      int32_t CurCol, Variant& Value) {
  const TRangeCall f{*this, SheetIndex, Item, CurRow, CurCol};
  switch (f.Id()) {
    case 28: return Lookup(f, Value);
    case 101: case 102: return GetValueLookup(f, Value);
    case 346: return CalcCountIF(f, Value);
    case 345: return CalcSumIF(f, Value);
    case 336: return CalcConcatenate(f, Value);
    case 11: return CalcNPV(f, Value);
    case 228: return CalcSUMPRODUCT(f, Value);
    default: return xlsCalcCannot;
  }
}

// There are three outcomes: an index, nullptr with xlsCalcOK (the caller scans instead), or
// nullptr with another status in Res, which must be returned. A change counter of 0 turns the
// index off.
const TXLSColumnIndex* TXLSCalculator::ColumnIndex(int32_t Sheet, int32_t Col, int& Res) {
  Res = xlsCalcOK;
  if (!FGetValue || FCalcChangeID == 0) return nullptr;
  if (!FLookupCache) FLookupCache = std::make_unique<TXLSLookupCache>();
  Variant v;
  if (TXLSLookupCache::TEntry* e = FLookupCache->Find(Sheet, Col, FCalcChangeID)) {
    // Formats can widen the used range without moving the counter.
    const int32_t n = e->Index->Count();
    bool out = true;
    // Probes the first row after the indexed ones. If it is still outside the used range the index
    // covers the whole column; otherwise the index is dropped and built anew. A full column has no
    // such row, and out stays true.
    if (n <= kLastRow) FGetValue(Sheet, n, Col, v, out);
    if (out) return e->Index.get();
    FLookupCache->Drop(e);
  }
  std::vector<Variant> values;
  std::vector<int> results;
  const uint32_t orderDependent = FOrderDependent;
  for (int32_t r = 0; r <= kLastRow; ++r) {
    bool out = false;
    const int res = FGetValue(Sheet, r, Col, v, out);
    if (out) break;
    if (res == xlsCalcDeferred) {
      Res = res;  // calculated again once what was put aside is done
      return nullptr;
    }
    // Outside the workbook, or a row that could only be read in the order of
    // the search (a cycle, a nesting limit): the search reads the rows itself.
    if ((r == 0 && res == xlsCalcBadRef) || FOrderDependent != orderDependent) {
      // Puts the counter back, so the abandoned bulk read leaves no trace in it and only the
      // following scan counts.
      FOrderDependent = orderDependent;
      return nullptr;
    }
    values.push_back(std::move(v));
    // Failures of single rows are stored and not returned, since a search may find its match above
    // them and never need them.
    results.push_back(res);
  }
  return &FLookupCache->Add(Sheet, Col, FCalcChangeID, std::make_unique<TXLSColumnIndex>(values, results));
}

int TXLSCalculator::LookupSearch(int32_t Sheet, bool Vertical, int32_t Line, int32_t First, int32_t Last,
                                 const Variant& X, bool Approximate, bool Recorded, bool OneSheet, int32_t& Match,
                                 bool& Ended) {
  // The index serves only a long column on a single sheet without an earlier record: Search knows
  // nothing of a match from a previous sheet, which would change where an approximate search
  // stops. The row count is taken in 64 bits to avoid overflow.
  if (Vertical && OneSheet && !Recorded && First >= 0 && int64_t{Last} - First + 1 >= FLookupIndexMinRows) {
    int res = xlsCalcOK;
    const TXLSColumnIndex* index = ColumnIndex(Sheet, Line, res);
    if (res != xlsCalcOK) return res;
    int result = xlsCalcOK;
    if (index && index->Search(X, First, Last, Approximate, result, Match)) {
      Ended = true;
      return result;
    }
  }
  if (!FGetValue) return xlsCalcBadRef;
  const TXLSLookupFetch fetch = [&](int32_t Pos, Variant& V, bool& Out) {
    // Line is the fixed coordinate: the column of a vertical search, the row of a horizontal one.
    return Vertical ? FGetValue(Sheet, Pos, Line, V, Out) : FGetValue(Sheet, Line, Pos, V, Out);
  };
  return LookupScan(fetch, First, Last, X, Approximate, Recorded, Match, Ended);
}

int TXLSCalculator::Lookup(const TRangeCall& F, Variant& Value) {
  Value = Variant::Null();
  const int32_t n = F.Count();
  if (n < 2 || n > 3) return xlsCalcValue;
  Variant x;
  int res = F.Arg(1, x, xlVariantValue);
  if (res != xlsCalcOK) return res;
  TArea look, result;
  if ((res = F.Area(2, look)) != xlsCalcOK) return res;
  result = look;
  if (n == 3 && (res = F.Area(3, result)) != xlsCalcOK) return res;
  // The longer side sets the direction, and a square area is searched down its first column. Only
  // the first column or row of the first sheet is searched.
  const bool vertical = int64_t{look.R2} - look.R1 >= int64_t{look.C2} - look.C1;
  int32_t match = -1;
  bool ended = false;
  res = vertical ? LookupSearch(look.S1, true, look.C1, look.R1, look.R2, x, true, false, true, match, ended)
                 : LookupSearch(look.S1, false, look.R1, look.C1, look.C2, x, true, false, true, match, ended);
  if (res != xlsCalcOK) return res;
  if (match < 0) return xlsCalcNA;
  // The position within the lookup vector, from the start of the result
  // vector (also past its end).
  const int64_t k = int64_t{match} - (vertical ? look.R1 : look.C1);
  // The result area has its own direction, so a match found down a column can be read from a row.
  const bool down = int64_t{result.R2} - result.R1 >= int64_t{result.C2} - result.C1;
  int64_t row, col;
  if (down) {
    row = result.R1 + k;
    // With two arguments the result comes from the far edge of the same area: for A1:C10 and a
    // match in the fourth row, it is C4.
    col = result.C1 + (n == 2 ? int64_t{look.C2} - look.C1 : 0);
  } else {
    row = result.R1 + (n == 2 ? int64_t{look.R2} - look.R1 : 0);
    col = result.C1 + k;
  }
  return F.Fetch(result.S1, row, col, Value);
}

// Serves both lookups: 102 searches the first column and reads across, 101 searches the first row
// and reads down. The fourth argument is evaluated first, so its failure is returned ahead of
// those of the others.
int TXLSCalculator::GetValueLookup(const TRangeCall& F, Variant& Value) {
  Value = Variant::Null();
  const int32_t n = F.Count();
  const bool vlookup = F.Id() == 102;
  bool approximate = true;
  int res;
  if (n == 4) {
    Variant a;
    if ((res = F.Arg(4, a, xlBooleanValue)) != xlsCalcOK) return res;
    approximate = a.AsBoolean();
  } else if (n != 3) {
    return xlsCalcValue;
  }
  Variant x, indexValue;
  if ((res = F.Arg(1, x, xlVariantValue)) != xlsCalcOK) return res;
  if ((res = F.Arg(3, indexValue, xlNumberValue)) != xlsCalcOK) return res;
  // The index is truncated.
  const double d = VarIsNull(indexValue) ? 0.0 : std::trunc(NumberOf(indexValue));
  // The condition is written as a negation so that NaN, for which both comparisons are false, is
  // rejected too. The check has to precede the cast, which is undefined for values out of range.
  if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) return xlsCalcValue;
  const int64_t index = static_cast<int64_t>(d);
  TArea t;
  if ((res = F.Area(2, t)) != xlsCalcOK) return res;
  const int64_t size = vlookup ? int64_t{t.C2} - t.C1 + 1 : int64_t{t.R2} - t.R1 + 1;
  if (index < 1 || index > size) return xlsCalcValue;
  int32_t match = -1, matchSheet = 0;
  bool recorded = false;
  for (int64_t s = t.S1; s <= t.S2; ++s) {
    int32_t m = -1;
    bool ended = false;
    res = vlookup ? LookupSearch(static_cast<int32_t>(s), true, t.C1, t.R1, t.R2, x, approximate, recorded,
                                 t.S1 == t.S2, m, ended)
                  : LookupSearch(static_cast<int32_t>(s), false, t.R1, t.C1, t.C2, x, approximate, recorded,
                                 t.S1 == t.S2, m, ended);
    if (res != xlsCalcOK) return res;
    // A later sheet can replace the match of an earlier one, so the sheet is kept along with the
    // position for the final fetch.
    if (m >= 0) {
      match = m;
      matchSheet = static_cast<int32_t>(s);
      recorded = true;
    }
    if (ended) break;
  }
  if (!recorded) return xlsCalcNA;
  // Index 1 is the searched column or row itself: for a table starting at column 2, index 3 reads
  // column 4.
  return vlookup ? F.Fetch(matchSheet, match, t.C1 + index - 1, Value)
                 : F.Fetch(matchSheet, t.R1 + index - 1, match, Value);
}

int TXLSCalculator::CalcCountIF(const TRangeCall& F, Variant& Value) {
  Value = Variant::Null();
  if (F.Count() != 2) return xlsCalcNA;
  Variant criterion, compare;
  int res = F.Arg(2, criterion, xlVariantValue);
  if (res != xlsCalcOK) return res;
  TXLSCompCond cond;
  // The status can be left unread because ParseCondition returns xlsCalcOK on every path.
  ParseCondition(criterion, cond, compare);
  Variant add;
  res = GetValueItemRange(F.SheetIndex, F.Child(1), 346, &TXLSCalculator::ExcelSum, F.CurRow, F.CurCol, add, Value,
                          cond, compare);
  if (res != xlsCalcOK) return res;
  return ConvertValue(Value, xlNumberValue);
}

int TXLSCalculator::CalcSumIF(const TRangeCall& F, Variant& Value) {
  Value = Variant::Null();
  // Without a third argument the first range is both tested and summed.
  const int32_t n = F.Count();
  if (n < 2 || n > 3) return xlsCalcNA;
  Variant criterion, compare;
  int res = F.Arg(2, criterion, xlVariantValue);
  if (res != xlsCalcOK) return res;
  TXLSCompCond cond;
  ParseCondition(criterion, cond, compare);
  // Dates add as numbers.
  res = GetValueItemRange2(F.SheetIndex, F.Child(1), F.Child(n == 3 ? 3 : 1), 345, &TXLSCalculator::ExcelAggregate,
                           F.CurRow, F.CurCol, Value, cond, compare);
  if (res != xlsCalcOK) return res;
  return ConvertValue(Value, xlNumberValue);
}

int TXLSCalculator::CalcConcatenate(const TRangeCall& F, Variant& Value) {
  Value = Variant::Null();
  std::u16string text;
  for (int32_t i = 1; i <= F.Count(); ++i) {
    Variant v;
    const int res = F.Arg(i, v, xlStringValue);
    if (res != xlsCalcOK) return res;
    text += v.AsString();
    // Value is updated after each argument, so after a later failure it holds the text joined so
    // far; without arguments it stays Null.
    Value = Variant(text);
  }
  return xlsCalcOK;
}

int TXLSCalculator::CalcNPV(const TRangeCall& F, Variant& Value) {
  Value = Variant::Null();
  const int32_t n = F.Count();
  if (n < 2) return xlsCalcNA;
  Variant rate;
  int res = F.Arg(1, rate, xlNumberValue);
  if (res != xlsCalcOK) return res;
  const double r = VarIsNull(rate) ? 0.0 : NumberOf(rate);
  // At a rate of exactly -1 the divisor below would be zero. An empty rate counts as 0, which
  // leaves the amounts undiscounted.
  if (r == -1) return xlsCalcDiv0;
  const double q = 1 / (r + 1);
  double factor = 1, sum = 0;
  // Numbers (dates too) are discounted one period each; other values are skipped.
  auto add = [&](const Variant& V) {
    if (IsNumberLike(V)) {
      // The factor is advanced before it is used, so the first amount is already discounted by one
      // period: a rate of 0.1 with 110 and 121 gives 100 + 100 = 200. The factor carries on from
      // one argument to the next, and skipped values use up no period.
      factor *= q;
      sum += NumberOf(V) * factor;
    }
    return xlsCalcOK;
  };
  for (int32_t i = 2; i <= n; ++i) {
    TArea a;
    // An argument that does not resolve to an area is evaluated as a single value, and the status
    // of that evaluation is the one that counts.
    if (F.Area(i, a) == xlsCalcOK) {
      res = VisitArea(FGetValue, FGetValues, a, add);
    } else {
      Variant v;
      res = F.Arg(i, v, xlVariantValue);
      if (res == xlsCalcOK) add(v);
    }
    if (res != xlsCalcOK) return res;
  }
  if (!std::isfinite(sum)) return xlsCalcNum;
  Value = Variant(sum);
  return xlsCalcOK;
}

int TXLSCalculator::CalcSUMPRODUCT(const TRangeCall& F, Variant& Value) {
  Value = Variant(0);
  const int32_t n = F.Count();
  if (n < 2) return xlsCalcNA;
  std::vector<TArea> areas(static_cast<size_t>(n));
  for (int32_t i = 1; i <= n; ++i) {
    TArea& a = areas[static_cast<size_t>(i - 1)];
    const int res = F.Area(i, a);
    if (res != xlsCalcOK) return res;
    if (a.S1 != a.S2) return xlsCalcValue;
    // All areas must have the height and width of the first, but may start anywhere; the loops
    // below use one offset for all of them.
    if (int64_t{a.R2} - a.R1 != int64_t{areas[0].R2} - areas[0].R1 ||
        int64_t{a.C2} - a.C1 != int64_t{areas[0].C2} - areas[0].C1)
      return xlsCalcValue;
  }
  if (!FGetValue) return xlsCalcBadRef;
  const int64_t height = int64_t{areas[0].R2} - areas[0].R1 + 1, width = int64_t{areas[0].C2} - areas[0].C1 + 1;
  double sum = 0;
  Variant v;
  bool rowsDone = false;
  for (int64_t r = 0; r < height && !rowsDone; ++r) {
    for (int64_t c = 0; c < width; ++c) {
      double p = 0;
      bool rowDone = false;
      for (size_t i = 0; i < areas.size(); ++i) {
        const TArea& a = areas[i];
        const int64_t row = a.R1 + r, col = a.C1 + c;
        bool out = false;
        const int res = row < 0 || row > kLastRow || col < 0 || col > 255
                            ? xlsCalcBadRef
                            : FGetValue(a.S1, static_cast<int32_t>(row), static_cast<int32_t>(col), v, out);
        // A cell outside the used range or without a number makes the whole product 0, whereas a
        // failed read ends the function with its status. In a later area, being outside affects
        // only this one position.
        if (out || (res == xlsCalcOK && !IsNumberLike(v))) {
          // Outside the used range the first area stays outside for the
          // rest of the row, and from the row's first column for the rows below.
          if (out && i == 0) {
            rowDone = true;
            rowsDone = c == 0;
          }
          p = 0;
        } else {
          if (res != xlsCalcOK) return res;
          p = i == 0 ? NumberOf(v) : p * NumberOf(v);
        }
        // Once the product is 0 the remaining areas are not read at this position, so a failure
        // there does not surface.
        if (p == 0) break;
      }
      sum += p;
      if (rowDone) break;
    }
  }
  // Catches a sum that overflowed to infinity or became NaN before it can reach a cell.
  if (!std::isfinite(sum)) return xlsCalcNum;
  Value = Variant(sum);
  return xlsCalcOK;
}

}  // namespace tessel
