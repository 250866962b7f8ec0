// Formulas: the syntax tree that is the one representation of a formula, the
// compiled formula that cells, names and rules hold (tree, array constants,
// cached result, array-formula descriptor), and TXLSFormula, which turns
// formula text into a tree, a tree into BIFF8/BIFF5 token bytes, token bytes
// back into a tree, and a tree into text.
//
// Formula bytes are a 16-bit size (cce) and the tokens in postfix order; the
// constants of array tokens follow the tokens, outside the size.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formula/qxNodePool.h"
#include "records/qxBLOB.h"
#include "tessel/Variant.h"

namespace tessel {

class THashFunc;
class IXLSExternRefs;
class TXLSCompiledFormula;
class TXLSLexer;

// Trees deeper than this (nesting in text, or tokens in file bytes) are
// refused, so every recursive walk over a tree is bounded.
constexpr int32_t xlsMaxFormulaDepth = 1000;

// ---- syntax tree ----

// TXLSRangeItem::FRangeType
enum : int32_t {
  xlsRangeCell = 1,
  xlsRangeCell3D = 2,
  xlsRangeArea = 3,
  xlsRangeArea3D = 4,
  xlsRangeCellErr = 5,
  xlsRangeCell3DErr = 6,
  xlsRangeAreaErr = 7,
  xlsRangeArea3DErr = 8,
};

// TXLSSyntaxItem::FItemType
enum : int32_t {
  xlsItemRange = 1,
  xlsItemNumber = 2,
  xlsItemString = 3,
  xlsItemParentheses = 5,
  xlsItemBoolean = 6,
  xlsItemArray = 7,          // only from formula bytes; values in the compiled formula's FExtData
  xlsItemUnaryMinus = 1000,
  xlsItemUnaryPlus = 1001,
  xlsItemMul = 1002,
  xlsItemDiv = 1003,
  xlsItemAdd = 1004,
  xlsItemSub = 1005,
  xlsItemConcat = 1006,
  xlsItemEQ = 1007,
  xlsItemNE = 1008,
  xlsItemGT = 1009,
  xlsItemLT = 1010,
  xlsItemGE = 1011,
  xlsItemLE = 1012,
  xlsItemPower = 1013,
  xlsItemPercent = 1014,
  xlsItemUnion = 1015,       // only from formula bytes
  xlsItemIsect = 1016,       // intersection (" "), only from formula bytes
  xlsItemRangeOp = 1017,     // range of two references (":"), only from formula bytes
  xlsItemFunc = 2000,
  xlsItemMemFunc = 2001,     // only from formula bytes
  xlsItemName = 2002,
};

// A reference. The four ...Rel flags mean ABSOLUTE (written with `$`)
// despite their names. With FRelative (read from a relative-reference token
// of a shared formula) the non-absolute parts are offsets from the formula's
// cell. For a single cell the last row/column equal the first.
class TXLSRangeItem {
 public:
  int32_t FFirstRow = 0;
  bool FFirstRowRel = false;
  int32_t FLastRow = 0;
  bool FLastRowRel = false;
  int32_t FFirstCol = 0;
  bool FFirstColRel = false;
  int32_t FLastCol = 0;
  bool FLastColRel = false;
  int32_t FRangeType = 0;  // xlsRange...
  int32_t FExternID = 0;   // sheet range of types 2, 4, 6, 8 and of qualified names; 0 none
  bool FRelative = false;

  // A copy whose non-absolute parts are moved by the deltas (not for FRelative
  // items, whose offsets move by themselves); reversed corners are put in order.
  std::unique_ptr<TXLSRangeItem> CopyObject(int32_t DeltaRow, int32_t DeltaCol) const;

  TESSEL_POOLED(TXLSRangeItem)
};

// One node of the tree.
//   1 reference: FRangeValue          2 number: FDecValue       3 string: FValue
//   5 parentheses: 1 child            6 Boolean: FIntValue 1/0  7 array constant
//   1000/1001/1014 unary: 1 child     1002..1013, 1015: 2 children (left, right), FValue the symbol
//   2000 function: children = arguments, FIntValue = BIFF id, FValue = name as written
//   2001 memory function: 0 or 1 child
//   2002 defined name: FIntValue = name ID, FRangeValue->FExternID = qualifier or 0
// For a reference read from formula bytes FIntValue is the token code.
class TXLSSyntaxItem {
 public:
  using TChildren = std::vector<std::unique_ptr<TXLSSyntaxItem>, TXLSNodeAllocator<std::unique_ptr<TXLSSyntaxItem>>>;

  TXLSSyntaxItem() = default;
  explicit TXLSSyntaxItem(int32_t AItemType) : FItemType(AItemType) {}
  TXLSSyntaxItem(int32_t AItemType, std::u16string_view AValue) : FItemType(AItemType), FValue(AValue) {}
  TXLSSyntaxItem(const TXLSSyntaxItem&) = delete;
  TXLSSyntaxItem& operator=(const TXLSSyntaxItem&) = delete;
  ~TXLSSyntaxItem();

  int32_t FItemType = 0;
  std::u16string FValue;
  double FDecValue = 0;
  int32_t FIntValue = 0;
  std::unique_ptr<TXLSRangeItem> FRangeValue;
  TChildren FChild;                                     // owned, in order
  TXLSSyntaxItem* FParent = nullptr;                    // not owned

  int32_t GetChildCount() const noexcept { return static_cast<int32_t>(FChild.size()); }
  // 1-based; none outside 1..count.
  TXLSSyntaxItem* GetChild(int32_t Index) const noexcept {
    return Index >= 1 && Index <= GetChildCount() ? FChild[static_cast<size_t>(Index - 1)].get() : nullptr;
  }
  void AddChild(std::unique_ptr<TXLSSyntaxItem> Item);   // appends, sets the parent
  void PushChild(std::unique_ptr<TXLSSyntaxItem> Item);  // inserts in front, sets the parent
  // Deep copy; references through TXLSRangeItem::CopyObject with the deltas.
  std::unique_ptr<TXLSSyntaxItem> CopyObject(int32_t DeltaRow, int32_t DeltaCol) const;

  TESSEL_POOLED(TXLSSyntaxItem)
};

// Number of nodes on the longest path from Item down (1 for a leaf); no recursion.
int32_t XLSTreeDepth(const TXLSSyntaxItem& Item);

// ---- array constants ----

// One value of an array constant. FValueType: 0 empty (FValue Null), 1 number
// (double), 2 text, 4 Boolean, 16 error (FValue the error code as integer).
class TXLSFormulatArrayItem {
 public:
  Variant FValue = Variant(0);
  int32_t FValueType = 0;

  int32_t GetDataSize(int AFileFormat, int ACodePage = 1252) const;
  TXLSFormulatArrayItem GetCopy() const { return *this; }
};

// One array constant, rows and columns counted from 1.
class TXLSFormulatArray {
 public:
  TXLSFormulatArray() { FItems.resize(1); }
  TXLSFormulatArray(int32_t ARowsCount, int32_t AColsCount);

  int32_t FRowsCount = 1;
  int32_t FColsCount = 1;
  std::vector<TXLSFormulatArrayItem> FItems;  // (row - 1) * FColsCount + col - 1

  // None outside the counts.
  const TXLSFormulatArrayItem* GetItem(int32_t Row, int32_t Col) const noexcept;
  void SetItem(int32_t Row, int32_t Col, const TXLSFormulatArrayItem& Value);
  std::unique_ptr<TXLSFormulatArray> GetCopy() const { return std::make_unique<TXLSFormulatArray>(*this); }
  int32_t GetDataSize(int AFileFormat, int ACodePage = 1252) const;
  // Reads one array at Offset, within Data; 1, or -1 for bytes that run short.
  int Parse(std::span<const uint8_t> Data, uint32_t& Offset, int BiffVer, int ACodePage = 1252);
  // Appends the bytes; 1, or -1 for a text that does not fit its count.
  int GetData(TXLSBlob& Data, int AFileFormat, int ACodePage = 1252) const;
};

// The array constants of one formula, in the order of its array tokens.
class TXLSFormulatArrays {
 public:
  std::vector<std::unique_ptr<TXLSFormulatArray>> FArrays;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(FArrays.size()); }
  TXLSFormulatArray* GetItem(int32_t Index) const noexcept {  // 1-based
    return Index >= 1 && Index <= GetCount() ? FArrays[static_cast<size_t>(Index - 1)].get() : nullptr;
  }
  int32_t Add(std::unique_ptr<TXLSFormulatArray> Value);  // the new count
  std::unique_ptr<TXLSFormulatArrays> GetCopy() const;
  int32_t GetDataSize(int AFileFormat, int ACodePage = 1252) const;
  // Reads Count arrays one after the other from Offset (Count < 0: up to the
  // end of Data); 1 or -1. Offset ends behind the last array read.
  int Parse(std::span<const uint8_t> Data, uint32_t& Offset, int BiffVer, int32_t Count = -1,
            int ACodePage = 1252);
  int GetData(TXLSBlob& Data, int AFileFormat, int ACodePage = 1252) const;
};

// ---- array formulas ----

// One cell's view of an array formula. The root cell's compiled formula
// holds the tree; members hold a tree-less compiled formula pointing at it.
class TXLSArrayFormula {
 public:
  // Root descriptor.
  TXLSArrayFormula(int32_t ARootRow, int32_t ARootCol, int32_t AFirstRow, int32_t AFirstCol,
                   int32_t ALastRow, int32_t ALastCol, TXLSCompiledFormula* ARootFormula)
      : FFirstRow(AFirstRow), FFirstCol(AFirstCol), FLastRow(ALastRow), FLastCol(ALastCol),
        FRootRow(ARootRow), FRootCol(ARootCol), FIsRootFormula(true), FRootFormula(ARootFormula) {}
  // Member descriptor.
  TXLSArrayFormula(int32_t ARootRow, int32_t ARootCol, TXLSCompiledFormula* ARootFormula)
      : FRootRow(ARootRow), FRootCol(ARootCol), FIsRootFormula(false), FRootFormula(ARootFormula) {}

  int32_t FFirstRow = 0, FFirstCol = 0, FLastRow = 0, FLastCol = 0;  // root only
  int32_t FRootRow = 0, FRootCol = 0;
  bool FIsRootFormula = false;
  TXLSCompiledFormula* FRootFormula = nullptr;  // not owned; outlives the members
};

// ---- compiled formula ----

// What cells (TXLSCellRef owns it), names, rules and chart formulas hold.
// FInCalculate, FResultCode, FValue and FChangeID are the calculator's cache
// and guard and may change on a const formula.
//
// The tree and the constants are never changed once compiled, so several
// compiled formulas may hold the same ones: the cells of a shared formula do
// (its references are offsets, resolved at each cell), each with a cache of
// its own.
class TXLSCompiledFormula {
 public:
  TXLSCompiledFormula() = default;
  TXLSCompiledFormula(std::unique_ptr<TXLSSyntaxItem> ATree, std::unique_ptr<TXLSFormulatArrays> AExtData);
  explicit TXLSCompiledFormula(std::unique_ptr<TXLSArrayFormula> AArrayFormula);
  TXLSCompiledFormula(const TXLSCompiledFormula&) = delete;
  TXLSCompiledFormula& operator=(const TXLSCompiledFormula&) = delete;
  virtual ~TXLSCompiledFormula();

  std::shared_ptr<const TXLSSyntaxItem> FTree;          // none in an array-formula member
  std::shared_ptr<const TXLSFormulatArrays> FExtData;   // none when there are no constants
  mutable bool FInCalculate = false;
  // The result code FValue was calculated with: 1, or a failure kept like a
  // value (FValue then Null).
  mutable int32_t FResultCode = 1;
  mutable Variant FValue = Variant::Null();
  mutable uint32_t FChangeID = 0;                 // 0: FValue and FResultCode not valid
  // The result the formula was read with from a file: what a save writes for a
  // formula that cannot be calculated here, so that nothing the file held is lost.
  Variant FReadValue = Variant::Null();
  std::unique_ptr<TXLSArrayFormula> FArrayFormula;

  const TXLSSyntaxItem* GetTree() const noexcept { return FTree.get(); }
  void SetValue(const Variant& Value) const { FValue = Value; }
  // A formula on this one's tree and constants, not copied; no cached value, no descriptor.
  std::unique_ptr<TXLSCompiledFormula> GetShared() const;
  // Deep copy of tree and constants; no cached value, no descriptor.
  std::unique_ptr<TXLSCompiledFormula> GetCopy() const;
  // The same with the non-absolute parts of references moved.
  std::unique_ptr<TXLSCompiledFormula> GetCopy(int32_t DeltaRow, int32_t DeltaCol) const;
  bool GetIsExternalData() const noexcept { return FExtData != nullptr; }
  bool GetIsArrayFormula() const noexcept { return FArrayFormula != nullptr; }
  void SetArrayFormula(std::unique_ptr<TXLSArrayFormula> AArrayFormula) { FArrayFormula = std::move(AArrayFormula); }
  // The constants' bytes appended to Data (nothing when there are none); 1 or -1.
  int GetExternalData(TXLSBlob& Data, int AFileFormat, int ACodePage = 1252) const;

  TESSEL_POOLED(TXLSCompiledFormula)
};

// ---- areas handed to defined names ----

class TXLSCalcRange {
 public:
  TXLSCalcRange() = default;
  TXLSCalcRange(int32_t ARow1, int32_t ACol1, int32_t ARow2, int32_t ACol2, int32_t ASheetIndex)
      : FRow1(ARow1), FCol1(ACol1), FRow2(ARow2), FCol2(ACol2), FSheetIndex(ASheetIndex) {}
  int32_t FRow1 = 0, FCol1 = 0, FRow2 = 0, FCol2 = 0;  // 0-based, not reordered
  int32_t FSheetIndex = 0;                             // 1-based
};

class ICalcRangeList {
 public:
  virtual ~ICalcRangeList() = default;
  virtual int32_t GetCount() const = 0;
  virtual const TXLSCalcRange* GetItem(int32_t Index) const = 0;  // 1-based, none outside
};

class TXLSCalcRangeList : public ICalcRangeList {
 public:
  TXLSCalcRangeList() = default;
  // One range per sheet index from the smaller to the larger of the two.
  TXLSCalcRangeList(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2, int32_t Sheet1, int32_t Sheet2);
  int32_t GetCount() const override { return static_cast<int32_t>(FArr.size()); }
  const TXLSCalcRange* GetItem(int32_t Index) const override {
    return Index >= 1 && Index <= GetCount() ? &FArr[static_cast<size_t>(Index - 1)] : nullptr;
  }
  int32_t Add(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2, int32_t SheetIndex);

  std::vector<TXLSCalcRange> FArr;
};

// What a name standing for a value rather than a reference (=0.07, =A1*2)
// evaluates to: no areas, and the value.
class TXLSCalcValueList : public ICalcRangeList {
 public:
  explicit TXLSCalcValueList(Variant AValue) : FValue(std::move(AValue)) {}
  int32_t GetCount() const override { return 0; }
  const TXLSCalcRange* GetItem(int32_t) const override { return nullptr; }

  Variant FValue;
};

// ---- number text ----

// General text of a number: at most 15 significant digits, trailing zeros
// dropped, fixed notation for magnitudes from 0.00001 with up to 15 integer
// digits, otherwise scientific with E and no '+' (1E20, 1.5E-6).
std::u16string XLSFloatToText(double Value, char16_t DecimalSeparator = u'.');

// The function id of a call of an add-in or macro function: its first
// argument is the function's name.
constexpr uint16_t kAddInFunc = 255;

// Whether a name item names an EXTERNNAME of another supporting workbook
// (add-in functions among them) rather than a defined name of the workbook.
bool IsExternName(IXLSExternRefs& Refs, const TXLSSyntaxItem& Item);

// ---- the formula compiler ----

// Result codes beyond 1 / -1.
constexpr int xlsFormulaTooDeep = -3;   // nesting beyond xlsMaxFormulaDepth
constexpr int xlsFormulaTooLarge = -4;  // token bytes beyond the 16-bit size word

class TXLSFormula {
 public:
  // The extern table is not owned and may be none (then sheet references and names do not resolve).
  explicit TXLSFormula(IXLSExternRefs* AExtern);
  TXLSFormula(const TXLSFormula&) = delete;
  TXLSFormula& operator=(const TXLSFormula&) = delete;
  ~TXLSFormula();

  // Fills a function table with the built-in functions.
  static void InitFuncHash(THashFunc& Funcs);

  IXLSExternRefs* GetExtern() const noexcept { return FExtern; }
  void SetExtern(IXLSExternRefs* AExtern) noexcept { FExtern = AExtern; }
  const THashFunc& GetFuncs() const noexcept { return *FFuncs; }
  std::u16string GetFuncNameByPtg(int32_t aPtg) const;

  // 'A' absolute cell references (default), 'B' references as offsets (conditional formats, validations).
  void SetMode(char16_t AMode) noexcept { FMode = AMode; }
  char16_t GetMode() const noexcept { return FMode; }
  // 1 BIFF5, anything else BIFF8.
  void SetFileFormat(int AFileFormat) noexcept { FFileFormat = AFileFormat; }
  int GetFileFormat() const noexcept { return FFileFormat; }
  // Code page of BIFF5 texts.
  void SetCodePage(int ACodePage) noexcept { FCodePage = ACodePage; }
  int GetCodePage() const noexcept { return FCodePage; }

  // ---- text -> tree ----
  // Tree of formula text (without "="), or none; Result (when given) gets 1 or the failure code.
  std::unique_ptr<TXLSSyntaxItem> GetCompiled(std::u16string_view aFormula, int32_t SheetID, int* Result = nullptr);

  // ---- tree -> bytes ----
  // Token bytes a node takes in the current file format; -1 when it cannot be written.
  int32_t GetDataSize(const TXLSSyntaxItem& Item) const;
  // Size word and tokens of a tree in lData (emptied first), the root in value
  // class; 1 or a failure (lData then empty).
  int GetStoreData(const TXLSSyntaxItem& aFormula, TXLSBlob& lData, int32_t CurRow, int32_t CurCol,
                   int32_t CurSheetID);
  // The same with the root in class aClass (0 reference, 1 value, 2 array).
  int GetStoreDataExt(const TXLSSyntaxItem& aFormula, TXLSBlob& lData, int32_t CurRow, int32_t CurCol,
                      int32_t CurSheetID, int aClass);

  // ---- bytes -> tree ----
  // BiffVer is the BOF version: below 0x0600 BIFF5. Reads are bounded by Data.
  // The size word at Offset, then that many token bytes; Offset ends behind them.
  std::unique_ptr<TXLSSyntaxItem> GetTranslated(std::span<const uint8_t> Data, uint32_t& Offset, int BiffVer);
  // FormulaSize token bytes from Offset; Offset ends behind the last token read.
  std::unique_ptr<TXLSSyntaxItem> GetTranslated(std::span<const uint8_t> Data, uint32_t& Offset,
                                                int32_t FormulaSize, int BiffVer);

  // ---- compiled formulas (the calculator's entry points forward here) ----
  // None when the text does not compile.
  std::unique_ptr<TXLSCompiledFormula> GetCompiledFormula(std::u16string_view UncompiledFormula, int32_t SheetID);
  // "=text", "{=text}" for an array formula, empty when the tree has no text.
  // Relative (shared-formula) references are taken relative to CurRow, CurCol.
  std::u16string GetUnCompiledFormula(const TXLSCompiledFormula& CompiledFormula, int32_t CurRow, int32_t CurCol,
                                      int32_t CurSheetID);
  // The text of a tree without "="; 1, or -1 when a node has no text form.
  int GetFormulaText(const TXLSSyntaxItem& Item, int32_t CurRow, int32_t CurCol, std::u16string& Text);
  // Size word at Offset, tokens, then one array constant per array token; none when any part fails.
  std::unique_ptr<TXLSCompiledFormula> GetTranslatedFormula(std::span<const uint8_t> Data, uint32_t Offset,
                                                            int BiffVer);
  // FormulaSize token bytes at Offset, then one array constant per array token
  // read from the bytes behind them within Data.
  std::unique_ptr<TXLSCompiledFormula> GetTranslatedFormula(std::span<const uint8_t> Data, uint32_t Offset,
                                                            int32_t FormulaSize, int BiffVer);
  // FORMULA record bytes: size word, tokens, constants; for an array-formula
  // cell the pointer 05 00 01 row col. 1 or a failure (lData then empty).
  int GetStoreData(const TXLSCompiledFormula& CompiledFormula, TXLSBlob& lData, int32_t CurRow, int32_t CurCol,
                   int32_t CurSheetID);
  int GetFormulaData(const TXLSCompiledFormula& CompiledFormula, TXLSBlob& lData, int32_t CurRow, int32_t CurCol,
                     int32_t CurSheetID);
  int GetStoreDataExt(const TXLSCompiledFormula& CompiledFormula, TXLSBlob& lData, int32_t CurRow, int32_t CurCol,
                      int32_t CurSheetID, int aClass);
  // ARRAY record body of an array formula's root; 1 or a failure (AData then empty).
  int GetArrayFormulaData(const TXLSCompiledFormula& CompiledFormula, int32_t ACurSheetID, TXLSBlob& AData);

 private:
  class TWriter;
  class TReader;
  friend class TWriter;
  friend class TReader;

  std::unique_ptr<TXLSSyntaxItem> Compile(TXLSLexer& Lexer, std::u16string_view aFormula, int32_t SheetID,
                                          int* Result);
  int GetData(const TXLSSyntaxItem& Tree, TXLSBlob& lData, int32_t CurRow, int32_t CurCol, int32_t CurSheetID,
              int aClass, int32_t* ArrayTokens = nullptr);
  int AppendConstants(const TXLSCompiledFormula& CompiledFormula, int32_t ArrayTokens, TXLSBlob& lData);

  std::unique_ptr<THashFunc> FFuncs;
  // Kept between compilations for its buffers; a compilation started while it
  // is in use takes a lexer of its own.
  std::unique_ptr<TXLSLexer> FLexer;
  bool FLexerBusy = false;
  IXLSExternRefs* FExtern = nullptr;
  int32_t FCurSheetID = 0;
  char16_t FMode = u'A';
  int FFileFormat = 2;
  int FCodePage = 1252;
};

// Number of array-constant tokens (node 7) of a tree.
int32_t XLSArrayTokenCount(const TXLSSyntaxItem& Item);

}  // namespace tessel
