// The lookups (LOOKUP, HLOOKUP, VLOOKUP), the criteria functions (COUNTIF,
// SUMIF) with their criterion parser, and CONCATENATE, NPV and SUMPRODUCT;
// and the sorted index of one column that answers a lookup over many rows
// without reading them one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formula/qxCalc.h"
#include "tessel/Variant.h"

namespace tessel {

// A cell value C against the lookup value X: -1 C less, 0 equal, 1 greater.
// Numbers (dates too) within 1e-7 are equal; texts compare case-blind;
// FALSE < TRUE; an empty cell compares as the zero of the other's class (0,
// the empty text, FALSE); values of different classes give 1.
int LookupCompare(const Variant& C, const Variant& X);

// A criterion of COUNTIF and SUMIF: a text may start with =, <, >, <=, >= or
// <>; the rest becomes a number when it reads as one, Null when empty, else
// stays the text. Any other value is compared for equality. Always 1.
int ParseCondition(const Variant& Criterion, TXLSCompCond& Cond, Variant& Value);

// The value of position Pos (0-based in the vector searched); Out when it lies
// outside the used range.
using TXLSLookupFetch = std::function<int(int32_t Pos, Variant& Value, bool& Out)>;

// The lookup search over positions First..Last, read in order. Approximate:
// each value not greater than X is recorded, an equal one or the first greater
// one after a record ends the search; exact: the first equal value. A position
// outside the used range ends the search, a failure before any record is the
// result. Recorded: an earlier part of the search (another sheet) holds a
// record. Match is the position recorded here, -1 for none; Ended tells
// whether the search stopped here.
int LookupScan(const TXLSLookupFetch& Fetch, int32_t First, int32_t Last, const Variant& X, bool Approximate,
               bool Recorded, int32_t& Match, bool& Ended);

// The values of one column (rows 0..Count-1 of the used range) sorted by
// class and value, so that the search of LookupScan costs O(log n) instead of
// a read of every row.
class TXLSColumnIndex {
 public:
  // Values[r] with its fetch result Results[r] (1, or the failure of the row).
  TXLSColumnIndex(std::span<const Variant> Values, std::span<const int> Results);

  int32_t Count() const noexcept { return FCount; }
  // LookupScan over rows First..Last of the column with no earlier record
  // (rows from Count on are outside the used range);
  // false when this index cannot answer for X (no number, text or Boolean, or
  // not finite): the rows have to be read.
  bool Search(const Variant& X, int32_t First, int32_t Last, bool Approximate, int& Result,
              int32_t& Match) const;

 private:
  enum TTag : uint8_t { kBlank, kNumber, kText, kBool, kFailure, kOther };
  struct TNode {
    uint8_t Mask = 0;  // 1 << tag of the rows below; bit 6 FALSE, bit 7 TRUE
    int32_t MinNum = INT32_MAX, MaxNum = INT32_MIN, MinText = INT32_MAX, MaxText = INT32_MIN;
  };
  struct TQuery;

  // The first row >= From (below FCount) of a node that Has, -1 for none.
  template <class THas>
  int32_t First(int32_t From, const THas& Has) const;
  int32_t FirstEqual(const TQuery& Q, int32_t From) const;

  int32_t FCount = 0;
  int32_t FLeaves = 1;
  std::vector<uint8_t> FTag;
  std::vector<int32_t> FKey;     // the rank among the distinct values of its class, the Boolean, the failure
  std::vector<double> FNumbers;  // distinct, ascending
  std::vector<std::u16string> FTexts;  // distinct upper-cased, ascending
  // Rows of each rank (numbers, texts, FALSE/TRUE) in ascending order: the
  // rows of rank k are Rows[Start[k]] .. Rows[Start[k + 1] - 1].
  std::vector<int32_t> FNumRows, FNumStart, FTextRows, FTextStart, FBoolRows, FBoolStart;
  std::vector<TNode> FTree;
};

// The column indexes of a calculator, valid for one value of the workbook's
// change counter and one extent of the sheet's used range.
class TXLSLookupCache {
 public:
  struct TEntry {
    int32_t Sheet, Col;
    uint32_t ChangeID;
    std::unique_ptr<TXLSColumnIndex> Index;
  };
  // The index of (Sheet, Col) built under ChangeID, none when there is none.
  TEntry* Find(int32_t Sheet, int32_t Col, uint32_t ChangeID) noexcept;
  TXLSColumnIndex& Add(int32_t Sheet, int32_t Col, uint32_t ChangeID, std::unique_ptr<TXLSColumnIndex> Index);
  void Drop(const TEntry* Entry) noexcept;

 private:
  static constexpr size_t kMaxColumns = 8;
  std::vector<TEntry> FEntries;  // the oldest first
};

}  // namespace tessel
