// TXLSCalculator: the formula engine of one workbook. It owns the formula
// compiler (TXLSFormula) and calculates compiled formulas: a walk over the
// syntax tree that fetches cell values through one callback, applies the
// operators and conversions, and returns a Variant with a result code.
//
// Result codes: 1 success; the spreadsheet error codes 7, 15, 23, 29, 36, 42;
// -1 a reference that cannot be used; -100 cannot calculate; -101 the formula
// is already being calculated (a circular reference); -102 a tree item the
// calculator does not evaluate.
//
// Evaluation does not grow the stack with the length of a chain of formula
// cells: a formula reached too deep below the formula being calculated is put
// aside (its evaluation returns xlsCalcDeferred, which every step passes on
// like any other failure), the outermost GetValue calculates the put-aside
// formulas first, deepest first, each caching its value, and then calculates
// again. So a column where each cell adds 1 to the one above calculates in
// two passes with a bounded stack. A formula that is put aside stays marked as
// in calculation until it is calculated, so a cycle through it gives -101.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formula/qxFormula.h"
#include "tessel/Variant.h"

namespace tessel {

class IXLSExternRefs;
class TXLSLookupCache;
class TXLSColumnIndex;
class TXLSRandom;

// ---- result codes ----
constexpr int xlsCalcOK = 1;
constexpr int xlsCalcDiv0 = 7;        // #DIV/0!
constexpr int xlsCalcValue = 15;      // #VALUE!
constexpr int xlsCalcRef = 23;        // #REF!
constexpr int xlsCalcName = 29;       // #NAME?
constexpr int xlsCalcNum = 36;        // #NUM!
constexpr int xlsCalcNA = 42;         // #N/A
constexpr int xlsCalcBadRef = -1;     // reference not usable
constexpr int xlsCalcCannot = -100;   // cannot calculate (also: nesting too deep)
constexpr int xlsCalcCircular = -101; // already in calculation
constexpr int xlsCalcBadItem = -102;  // tree item not evaluated
// A formula was put aside to be calculated from the outermost GetValue; never
// returned by GetValue or GetRangeValue. Callbacks pass it on unchanged.
constexpr int xlsCalcDeferred = -200;

// The kind of value an evaluation step asks for.
enum TXLSRetValueType : int32_t {
  xlVariantValue = 0,
  xlNumberValue = 1,
  xlStringValue = 2,
  xlBooleanValue = 3,
};

// The comparison of a criterion.
enum TXLSCompCond : int32_t {
  qxCompNone = 0,  // every cell matches
  qxCompLT = 1,
  qxCompLE = 2,
  qxCompEQ = 3,
  qxCompGE = 4,
  qxCompGT = 5,
  qxCompNE = 6,
};

// Cell values: SheetIndex 1-based, Row 0..65535 and Col 0..255 0-based.
// 1 and Value (Null for no cell, a formula cell as its calculated value), or
// a failure code that the calculator passes on. OutOfUsedRange is set on
// every call: true when Row lies below the last used row or Col right of the
// last used column of the sheet.
using TXLSGetValue = std::function<int(int32_t SheetIndex, int32_t Row, int32_t Col, Variant& Value,
                                       bool& OutOfUsedRange)>;

// The cells of a rectangle of one sheet (Row1 <= Row2, Col1 <= Col2) as
// TXLSGetValue gives them position by position, row by row and left to right,
// a row ending at its first position right of the used columns and the walk at
// a row that starts outside the used range; but only the positions that hold a
// cell are handed to Visit (the others read as Null). The first failure of a
// position or of Visit ends the walk with that code; else 1.
using TXLSCellValueVisit = std::function<int(const Variant& Value)>;
using TXLSGetValues = std::function<int(int32_t SheetIndex, int32_t Row1, int32_t Row2, int32_t Col1, int32_t Col2,
                                        const TXLSCellValueVisit& Visit)>;

// The walk of TXLSGetValues with the plain numbers in runs: consecutive cells
// that read as a number (or as a date, when Dates) go to Numbers as doubles
// without a Variant each, every other cell to Value, all in the order of the
// walk. A result other than 1 ends the walk with that code.
class TXLSCellNumberVisit {
 public:
  virtual int Numbers(const double* Values, size_t Count, bool Dates) = 0;
  virtual int Value(const Variant& Value) = 0;

 protected:
  ~TXLSCellNumberVisit() = default;
};
using TXLSGetNumbers = std::function<int(int32_t SheetIndex, int32_t Row1, int32_t Row2, int32_t Col1, int32_t Col2,
                                         TXLSCellNumberVisit& Visit)>;

class TXLSCalculator;

// Called by the range iteration for each matching cell: Func the worksheet
// function id, Value the cell's value, RValue the accumulated result, AddValue
// an auxiliary accumulator.
using TXLSProcessFunc = int (TXLSCalculator::*)(int32_t Func, const Variant& Value, Variant& AddValue,
                                                 Variant& RValue);

// ---- value classes ----
bool VarIsNull(const Variant& V) noexcept;     // Empty or Null
bool VarIsNumeric(const Variant& V) noexcept;  // a number, not a date
bool VarIsString(const Variant& V) noexcept;
bool VarIsBoolean(const Variant& V) noexcept;
// Dst := Src for a formula result; a number or date is set without touching
// the text and array parts.
inline void CopyResult(Variant& Dst, const Variant& Src) {
  if (Src.Type() == VarType::Double || Src.Type() == VarType::Date)
    Dst.SetNumber(Src.AsDouble(), Src.Type() == VarType::Date);
  else
    Dst = Src;
}
// Upper case of a text for comparisons (per UTF-16 code unit).
std::u16string qxUpperCase(std::u16string_view S);
// Wildcard match: * any run, ? one character, [set] with ranges a-z, [!set]
// negated, ~ before a character takes it literally; case-insensitive. An
// invalid mask (unclosed set) matches nothing.
bool MatchesMask(std::u16string_view Name, std::u16string_view Mask);

class TXLSCalculator {
 public:
  // AExtern resolves 3-D references and names; not owned, may be none.
  // AGetValues, when given, lets an area visit only the cells that exist.
  TXLSCalculator(IXLSExternRefs* AExtern, TXLSGetValue AGetValue, TXLSGetValues AGetValues = nullptr);
  TXLSCalculator(const TXLSCalculator&) = delete;
  TXLSCalculator& operator=(const TXLSCalculator&) = delete;
  ~TXLSCalculator();

  TXLSFormula& GetFormula() noexcept { return *FFormula; }
  IXLSExternRefs* GetExtern() const noexcept { return FExtern; }

  // ---- calculation ----
  // The value of a formula as if it stood in (CurRow, CurCol) of sheet SheetIndex
  // (1-based); references come back as values. aChangeID 0 neither uses nor
  // fills the cached value. A failure that follows from the workbook alone (a
  // spreadsheet error, -1, -100, -102) is cached with its code like a value; a
  // cycle or a nesting limit met on the way keeps nothing. Infinite and NaN
  // results give 36 (#NUM!).
  int GetValue(int32_t SheetIndex, const TXLSCompiledFormula& CompiledFormula, int32_t CurRow, int32_t CurCol,
               Variant& Value, uint32_t aChangeID);
  // As GetValue, but a result that is a reference or name comes back as its
  // areas in Range (Value then Null); Range is empty for any other result.
  // Such a result is not cached.
  int GetRangeValue(int32_t SheetIndex, const TXLSCompiledFormula& CompiledFormula, int32_t CurRow,
                    int32_t CurCol, Variant& Value, std::shared_ptr<ICalcRangeList>& Range, uint32_t aChangeID);

  // ---- volatile functions ----
  // RAND's source of doubles in [0, 1), and the local date and time of NOW and
  // TODAY as a serial. None: a generator of the calculator's own (seeded at
  // random) and the system clock.
  void SetRandom(std::function<double()> ARandom) { FRandom = std::move(ARandom); }
  void SetClock(std::function<double()> AClock) { FClock = std::move(AClock); }
  // The walk of an area that hands runs of numbers to the counting and
  // summing steps; none: they take each cell through AGetValues.
  void SetGetNumbers(TXLSGetNumbers AGetNumbers) { FGetNumbers = std::move(AGetNumbers); }

  // ---- compiling (forwarded to the compiler) ----
  void SetFileFormat(int AFileFormat) noexcept { FFormula->SetFileFormat(AFileFormat); }
  void SetMode(char16_t AMode) noexcept { FFormula->SetMode(AMode); }
  std::unique_ptr<TXLSCompiledFormula> GetCompiledFormula(std::u16string_view UncompiledFormula, int32_t SheetID) {
    return FFormula->GetCompiledFormula(UncompiledFormula, SheetID);
  }
  std::u16string GetUnCompiledFormula(const TXLSCompiledFormula& CompiledFormula, int32_t CurRow, int32_t CurCol,
                                      int32_t CurSheetID) {
    return FFormula->GetUnCompiledFormula(CompiledFormula, CurRow, CurCol, CurSheetID);
  }
  std::unique_ptr<TXLSCompiledFormula> GetTranslatedFormula(std::span<const uint8_t> Data, uint32_t Offset,
                                                            int BiffVer) {
    return FFormula->GetTranslatedFormula(Data, Offset, BiffVer);
  }
  std::unique_ptr<TXLSCompiledFormula> GetTranslatedFormula(std::span<const uint8_t> Data, uint32_t Offset,
                                                            int32_t FormulaSize, int BiffVer) {
    return FFormula->GetTranslatedFormula(Data, Offset, FormulaSize, BiffVer);
  }
  int GetStoreData(const TXLSCompiledFormula& CompiledFormula, TXLSBlob& lData, int32_t CurRow, int32_t CurCol,
                   int32_t CurSheetID) {
    return FFormula->GetStoreData(CompiledFormula, lData, CurRow, CurCol, CurSheetID);
  }
  int GetStoreDataExt(const TXLSCompiledFormula& CompiledFormula, TXLSBlob& lData, int32_t CurRow, int32_t CurCol,
                      int32_t CurSheetID, int aClass) {
    return FFormula->GetStoreDataExt(CompiledFormula, lData, CurRow, CurCol, CurSheetID, aClass);
  }
  int GetArrayFormulaData(const TXLSCompiledFormula& CompiledFormula, int32_t ACurSheetID, TXLSBlob& AData) {
    return FFormula->GetArrayFormulaData(CompiledFormula, ACurSheetID, AData);
  }

  // Lookups over a column of at least Rows rows of the used range go through a
  // sorted index of the column (kept while the change counter stays); 0 for
  // every lookup, INT32_MAX to read the rows one by one always.
  void SetLookupIndexMinRows(int32_t Rows) noexcept { FLookupIndexMinRows = Rows; }

  // ---- evaluation steps (for the worksheet functions) ----
  // The tree walk asking for a value (value flag set).
  int GetValueItem(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow, int32_t CurCol, Variant& Value,
                   TXLSRetValueType ValueType);
  // The tree walk. With ValueFlag 0, ValueType xlVariantValue and a Range to
  // fill, a reference or name yields its areas in *Range instead of its values.
  int GetValueItem(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow, int32_t CurCol, Variant& Value,
                   TXLSRetValueType ValueType, int ValueFlag, std::shared_ptr<ICalcRangeList>* Range = nullptr);
  // A function item; dispatches on the function id.
  int GetValueItemFunc(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow, int32_t CurCol,
                       Variant& Value, TXLSRetValueType ValueType, int ValueFlag,
                       std::shared_ptr<ICalcRangeList>* Range = nullptr);

  // The areas of a reference (1) or name (2002) item; 15 for other items.
  int GetRange(int32_t SheetIndex, int32_t CurRow, int32_t CurCol, const TXLSSyntaxItem* Item,
               std::shared_ptr<ICalcRangeList>& Range);
  int GetNameRange(int32_t SheetIndex, int32_t CurRow, int32_t CurCol, const TXLSSyntaxItem* Item,
                   std::shared_ptr<ICalcRangeList>& Range);
  int ItemRange(int32_t SheetIndex, int32_t CurRow, int32_t CurCol, const TXLSSyntaxItem* Item, int32_t ItemType,
                std::shared_ptr<ICalcRangeList>& Range);
  // For a name item standing for a value: 1 and the value, or the name's
  // failure; 0 for a name standing for areas and for any other item.
  int NameValue(int32_t SheetIndex, const TXLSSyntaxItem* Item, Variant& Value);
  // The rectangle and sheet span of a reference or name item (corners not put in order).
  int GetRangeInfo(int32_t SheetIndex, int32_t CurRow, int32_t CurCol, const TXLSSyntaxItem* Item, int32_t& Row1,
                   int32_t& Row2, int32_t& Col1, int32_t& Col2, int32_t& Sheet1, int32_t& Sheet2);

  // The value of a reference: one cell's value, or the sum of the numbers of
  // several cells (Null when there are none).
  int GetValueItemRange(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow, int32_t CurCol,
                        Variant& Value);
  // ProcessFunc applied to each cell of the used part of the reference.
  int GetValueItemRange(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t FuncID, TXLSProcessFunc ProcessFunc,
                        int32_t CurRow, int32_t CurCol, Variant& AddValue, Variant& RValue);
  // The same for the cells that match the criterion.
  int GetValueItemRange(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t FuncID, TXLSProcessFunc ProcessFunc,
                        int32_t CurRow, int32_t CurCol, Variant& AddValue, Variant& RValue, TXLSCompCond Cond,
                        const Variant& Criterion);
  // Two areas walked in step over their common extent: the values cell of
  // each matching criteria cell goes to ProcessFunc. Each area on one sheet, else 15.
  int GetValueItemRange2(int32_t SheetIndex, const TXLSSyntaxItem* CriteriaItem, const TXLSSyntaxItem* ValuesItem,
                         int32_t FuncID, TXLSProcessFunc ProcessFunc, int32_t CurRow, int32_t CurCol,
                         Variant& RValue, TXLSCompCond Cond, const Variant& Criterion);

  // A reference or name, after any parentheses.
  static bool ItemIsRange(const TXLSSyntaxItem* Item) noexcept;

  // ---- conversions and comparisons ----
  static int ConvertValue(Variant& Value, TXLSRetValueType ValueType);
  static TXLSRetValueType GetRetValueType(const Variant& Value) noexcept;
  // -1, 0 or 1: null < numbers < texts (case-insensitive) < Booleans.
  static int CompareVariants(const Variant& A, const Variant& B);
  // A := the Boolean of A <op> B for the comparison items 1007..1012; else -102.
  static int CompareVarValues(int32_t Operator, Variant& A, const Variant& B);
  // Whether a cell value meets a criterion (the tests of the range iteration).
  static bool MatchCriterion(const Variant& Value, TXLSCompCond Cond, const Variant& Criterion);

  // ---- process functions ----
  // COUNT 0, SUM 4, AVERAGE 5, MIN 6, MAX 7, COUNTA 169, SUMIF 345, COUNTIF 346; -100 otherwise.
  int ExcelSum(int32_t Func, const Variant& Value, Variant& AddValue, Variant& RValue);
  // ExcelSum for the aggregate functions, where a date is a number (a date
  // cell reads back as a number once the file is saved and opened again).
  int ExcelAggregate(int32_t Func, const Variant& Value, Variant& AddValue, Variant& RValue);
  // AND 36, OR 37 of one value: Null skipped, else the value as a Boolean; -100 otherwise.
  int ExcelLog(int32_t Func, const Variant& Value, Variant& AddValue, Variant& RValue);
  // ExcelLog for a cell of a reference: texts are skipped as well.
  int ExcelLogCell(int32_t Func, const Variant& Value, Variant& AddValue, Variant& RValue);

 private:
  struct TPending {
    const TXLSCompiledFormula* FFormula;
    int32_t FSheetIndex, FCurRow, FCurCol;
    uint32_t FChangeID;
  };
  class TDepthGuard;
  class TRootScope;

  int Calculate(int32_t SheetIndex, const TXLSCompiledFormula& CF, int32_t CurRow, int32_t CurCol, Variant& Value,
                std::shared_ptr<ICalcRangeList>* Range, uint32_t aChangeID, int ValueFlag);
  int CalculateOne(int32_t SheetIndex, const TXLSCompiledFormula& CF, int32_t CurRow, int32_t CurCol,
                   Variant& Value, std::shared_ptr<ICalcRangeList>* Range, uint32_t aChangeID, int ValueFlag);
  int CalculateRoot(int32_t SheetIndex, const TXLSCompiledFormula& CF, int32_t CurRow, int32_t CurCol,
                    Variant& Value, std::shared_ptr<ICalcRangeList>* Range, uint32_t aChangeID, int ValueFlag);
  // Calculates the put-aside formulas down to Base; 1 or the first failure.
  int ResolvePending(size_t Base);
  void DropPending(size_t Base) noexcept;
  int Walk(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow, int32_t CurCol, Variant& Value,
           TXLSRetValueType ValueType, int ValueFlag, std::shared_ptr<ICalcRangeList>* Range);
  int Arithmetic(const TXLSSyntaxItem& Item, Variant& A, const Variant& B);
  static int SumStep(int32_t Func, const Variant& Value, Variant& AddValue, Variant& RValue, bool DatesAreNumbers);

  // ---- worksheet functions (qxCalcFuncs.cpp), each a group by argument shape ----
  struct TFuncCall;
  int GetValueItemNR(const TFuncCall& F, Variant& Value);  // COUNT, SUM, AVERAGE, MIN, MAX, COUNTA
  int GetValueItemNV(const TFuncCall& F, Variant& Value);  // AND, OR
  int GetValueItem0A(const TFuncCall& F, Variant& Value);
  int GetValueItem1A(const TFuncCall& F, Variant& Value);
  int GetValueItem2A(const TFuncCall& F, Variant& Value);
  int GetValueItem3A(const TFuncCall& F, Variant& Value);  // IF, MID, DATE
  int CalcPosition(const TFuncCall& F, Variant& Value);    // ROW, COLUMN, ROWS, COLUMNS
  // LOOKUP, HLOOKUP, VLOOKUP, COUNTIF, SUMIF, CONCATENATE, NPV, SUMPRODUCT (qxCalcLookup.cpp).
  struct TRangeCall;
  int CalcRangeFunction(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow, int32_t CurCol,
                        Variant& Value);
  int Lookup(const TRangeCall& F, Variant& Value);
  int GetValueLookup(const TRangeCall& F, Variant& Value);
  int CalcCountIF(const TRangeCall& F, Variant& Value);
  int CalcSumIF(const TRangeCall& F, Variant& Value);
  int CalcConcatenate(const TRangeCall& F, Variant& Value);
  int CalcNPV(const TRangeCall& F, Variant& Value);
  int CalcSUMPRODUCT(const TRangeCall& F, Variant& Value);
  // LookupScan of one sheet along column Line (Vertical) or row Line,
  // positions First..Last; through the column's index where it pays (a
  // table of OneSheet, no record yet).
  int LookupSearch(int32_t Sheet, bool Vertical, int32_t Line, int32_t First, int32_t Last, const Variant& X,
                   bool Approximate, bool Recorded, bool OneSheet, int32_t& Match, bool& Ended);
  // The index of a column for the current change counter, built when needed;
  // none when the rows have to be read (Res then 1), or Res the failure that
  // ended the building (a formula put aside).
  const TXLSColumnIndex* ColumnIndex(int32_t Sheet, int32_t Col, int& Res);
  // Argument Index (1-based) of the call evaluated as ValueType.
  int FuncArg(const TFuncCall& F, int32_t Index, Variant& Value, TXLSRetValueType ValueType);
  // Argument Index as a double; Null reads as 0.
  int FuncArgNumber(const TFuncCall& F, int32_t Index, double& Value);
  // Argument Index as a 32-bit integer; 15 when it does not fit.
  int FuncArgInt(const TFuncCall& F, int32_t Index, int32_t& Value);
  // Whether ProcessFunc under the criterion leaves RValue and AddValue alone
  // for every Null, so that positions without a cell need no visit.
  static bool EmptyPositionsAreInert(int32_t FuncID, TXLSProcessFunc ProcessFunc, TXLSCompCond Cond,
                                     const Variant& Criterion);
  // Whether the step takes runs of numbers from TNumberRuns.
  static bool HasNumberRuns(int32_t FuncID, TXLSProcessFunc ProcessFunc) noexcept;
  // A counting or summing step (HasNumberRuns) fed by an area's walk: runs of
  // numbers on doubles, other cells through the step itself, with the
  // criterion applied as MatchCriterion does.
  class TNumberRuns final : public TXLSCellNumberVisit {
   public:
    TNumberRuns(TXLSCalculator& ACalc, int32_t AFuncID, TXLSProcessFunc AProcessFunc, Variant& AAddValue,
                Variant& ARValue, TXLSCompCond ACond, const Variant& ACriterion);
    int Numbers(const double* Values, size_t Count, bool Dates) override;
    int Value(const Variant& V) override;

   private:
    enum TTest { kAll, kFixed, kCompare, kEach };
    bool Matches(double X, bool Date) const;
    int Step(const double* X, size_t N, bool Dates);

    TXLSCalculator& FCalc;
    int32_t FFuncID;
    TXLSProcessFunc FProcessFunc;
    Variant& FAddValue;
    Variant& FRValue;
    TXLSCompCond FCond;
    const Variant& FCriterion;
    bool FDatesAreNumbers;
    TTest FTest = kEach;
    bool FFixed = false;
    double FNumber = 0;
  };
  int IterateRange(int32_t Row1, int32_t Row2, int32_t Col1, int32_t Col2, int32_t Sheet1, int32_t Sheet2,
                   int32_t FuncID, TXLSProcessFunc ProcessFunc, Variant& AddValue, Variant& RValue,
                   TXLSCompCond Cond, const Variant& Criterion);

  std::unique_ptr<TXLSFormula> FFormula;
  IXLSExternRefs* FExtern;
  std::function<double()> FRandom, FClock;
  std::unique_ptr<TXLSRandom> FOwnRandom;  // made when RAND first needs it
  TXLSGetValue FGetValue;
  TXLSGetValues FGetValues;
  TXLSGetNumbers FGetNumbers;
  int32_t FDepth = 0;               // weighted nesting of the current evaluation
  std::vector<TPending> FPending;   // put-aside formulas, deepest last
  uint32_t FDeferrals = 0;          // put-asides in the current outermost calculation
  // Failures that depend on where the calculation started (a cycle met, a
  // nesting limit reached): a result reached past one is not cached.
  uint32_t FOrderDependent = 0;
  uint32_t FCalcChangeID = 0;  // the change counter of the outermost calculation, 0 outside one
  int32_t FLookupIndexMinRows = 256;
  // The last sheet lookup of a 3-D reference in the current outermost calculation.
  struct TSheetsMemo {
    bool FValid = false;
    int32_t FExternID = 0;
    int FResult = 0;
    bool FSelfBook = false;
    int32_t FSheet1 = 0, FSheet2 = 0;
  };
  TSheetsMemo FSheetsMemo;
  bool FInRoot = false;  // inside an outermost calculation
  std::unique_ptr<TXLSLookupCache> FLookupCache;
};

}  // namespace tessel
