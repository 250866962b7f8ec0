// The reader's formula records: FORMULA, SHRFMLA and ARRAY become compiled
// formulas of their cells, each with the result the file cached for it.
//
// A cell of a shared formula or of an array formula holds only a pointer to
// the formula's anchor (the token 0x01 with the anchor's row and column). The
// anchor's own FORMULA record comes first, followed by the SHRFMLA or ARRAY
// record with the tokens; the other cells of the range follow. The tokens of
// a shared formula hold their references as offsets (0x2C, 0x2D), so every
// cell holds the same tree (not a copy) and reads it relative to itself.
#include <vector>

#include "drawing/qxMsoDrawing.h"
#include "formula/qxCalc.h"
#include "formula/qxExternSheet.h"
#include "formula/qxFormula.h"
#include "records/qxCursor.h"
#include "tessel/Limits.h"
#include "tessel/Variant.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxDataCheck.h"
#include "workbook/qxRead.h"

namespace tessel {

namespace {

constexpr uint8_t kPtgExp = 0x01;

uint32_t AnchorKey(uint32_t Row, uint32_t Col) noexcept { return (Row << 8) | Col; }

// The range a SHRFMLA or ARRAY record starts with: first and last row
// (words), first and last column (bytes).
struct TFormulaRange {
  uint16_t Row1, Row2;
  uint8_t Col1, Col2;
};

// Reads the range of a record of `Size` bytes at least; false when the record
// is shorter or the range does not cover the formula cell (Row, Col) it follows.
bool CoveringRange(std::span<const uint8_t> Data, size_t Size, int32_t Row, int32_t Col, TFormulaRange& R) {
  TXLSCursor c(Data);
  if (Row < 0 || !c.Has(Size) || !c.Read(R.Row1, R.Row2, R.Col1, R.Col2)) return false;
  return Row >= R.Row1 && Row <= R.Row2 && Col >= R.Col1 && Col <= R.Col2;
}

// The root of an array formula that a cell holds, or none.
const TXLSCompiledFormula* ArrayRootOf(const TXLSCellHeap& Cells, uint32_t Row, uint32_t Col) noexcept {
  const TXLSCellRef* cell = Cells.GetValue(Row, Col);
  const TXLSCompiledFormula* f = cell ? Cells.GetCompiledFormula(*cell) : nullptr;
  return f && f->FArrayFormula && f->FArrayFormula->FIsRootFormula ? f : nullptr;
}

// The heap a tree holds, roughly: its nodes, their child lists and texts.
uint64_t TreeBytes(const TXLSSyntaxItem& Tree) {
  uint64_t bytes = 0;
  std::vector<const TXLSSyntaxItem*> stack{&Tree};
  while (!stack.empty()) {
    const TXLSSyntaxItem* n = stack.back();
    stack.pop_back();
    bytes += sizeof(TXLSSyntaxItem) + sizeof(void*) + (n->FRangeValue ? sizeof(TXLSRangeItem) : 0) +
             (n->FValue.capacity() > 7 ? (n->FValue.capacity() + 1) * sizeof(char16_t) : 0);
    for (const auto& c : n->FChild) stack.push_back(c.get());
  }
  return bytes;
}

}  // namespace

// Whether a translated tree can be shown and saved again: every function has
// a name in the function table or is an add-in call with a known name, and
// every name is known to the workbook or to the SUPBOOK it belongs to. Other
// trees are better kept as their cached results than as formulas that would
// be lost on a save.
bool CanKeep(const TXLSSyntaxItem& Tree, const TXLSFormula& Compiler, IXLSExternRefs& Refs) {
  std::vector<const TXLSSyntaxItem*> stack{&Tree};
  while (!stack.empty()) {
    const TXLSSyntaxItem* n = stack.back();
    stack.pop_back();
    if (n->FItemType == xlsItemFunc && n->FIntValue == kAddInFunc) {
      // An add-in call is kept when its name is known.
      if (n->GetChildCount() < 1 || n->GetChild(1)->FItemType != xlsItemName) return false;
    } else if (n->FItemType == xlsItemFunc && Compiler.GetFuncNameByPtg(n->FIntValue).empty()) {
      return false;
    }
    if (n->FItemType == xlsItemName && !IsExternName(Refs, *n) && Refs.GetNameByID(n->FIntValue).empty())
      return false;
    for (const auto& c : n->FChild) stack.push_back(c.get());
  }
  return true;
}

std::span<const uint8_t> TXLSReader::GroupBytes(TXLSRecordGroup Group) {
  if (Group.size() == 1) return Group[0];
  FJoined.clear();
  for (const auto& b : Group) FJoined.insert(FJoined.end(), b.begin(), b.end());
  return FJoined;
}

std::unique_ptr<TXLSCompiledFormula> TXLSReader::Translate(std::span<const uint8_t> Data, uint32_t Offset) {
  if (!FCalc) return nullptr;
  std::unique_ptr<TXLSCompiledFormula> f = FCalc->GetTranslatedFormula(Data, Offset, FBiffVersion);
  if (f && !CanKeep(*f->FTree, FCalc->GetFormula(), FBook.ExternRefs())) f.reset();
  if (f) FMeter.Add(TreeBytes(*f->FTree));
  return f;
}

void TXLSReader::SetCachedResult(TXLSCompiledFormula& Formula, const Variant& Cached) const {
  // What a save writes while the formula cannot be calculated.
  Formula.FReadValue = Cached;
  // The workbook is as the file left it, so the file's result holds until
  // something changes. The calculator keeps an error result as its code.
  const bool error = Cached.Type() == VarType::Error;
  Formula.FValue = error ? Variant::Null() : Cached;
  Formula.FResultCode = error ? Cached.AsInteger() : 1;
  Formula.FChangeID = Cached.IsEmptyOrNull() ? 0 : static_cast<uint32_t>(FBook.GetChangeID());
}

void TXLSReader::StoreFormula(uint16_t Row, uint16_t Col, std::unique_ptr<TXLSCompiledFormula> Formula,
                              const Variant& Cached) {
  SetCachedResult(*Formula, Cached);
  FCells->SetCompiledFormula(Row, Col, std::move(Formula));
}

void TXLSReader::StoreCached(uint16_t Row, uint16_t Col, const Variant& Cached) {
  switch (Cached.Type()) {
    case VarType::Double:
    case VarType::Date:
      // A number cell, as a NUMBER record makes it.
      if (TXLSCellRef* cell = FCells->GetOrCreateValue(Row, Col))
        cell->SetValue(*FCells, Row, static_cast<uint8_t>(Col), Variant(Cached.AsDouble()));
      break;
    case VarType::Boolean:
      StoreBoolean(Row, Col, Cached.AsBoolean());
      break;
    case VarType::String:
      StoreText(Row, Col, Cached.AsString());
      break;
    case VarType::Error:
      StoreError(Row, Col, Cached.AsInteger());
      break;
    default:
      // A text result comes with the STRING record.
      ClearCell(Row, Col);
      break;
  }
}

void TXLSReader::ParseFormula(TXLSRecordGroup Group) {
  FSharedFormulaRow = FSharedFormulaCol = -1;
  const std::span<const uint8_t> data = GroupBytes(Group);
  // Row, column, XF, the cached result (8 bytes), options, a cache id, then the formula at 20.
  TXLSCursor c(data);
  uint16_t row, col, xf;
  if (!c.Has(14) || !c.Read(row, col, xf)) return;
  if (col > xlsMaxCol) return;
  SetXF(row, col, xf);

  // The cached result: a number, or (the last word 0xFFFF) a kind and its value.
  TXLSCursor result = c.Sub(8);
  const double number = TXLSCursor(result).F64();
  uint8_t kind, unused, value;
  result.Read(kind, unused, value);
  result.Seek(6);
  Variant cached = Variant::Null();
  if (result.U16() != 0xFFFF) {
    // Dates of a 1904 workbook are kept as 1900 serials, as those of NUMBER
    // records are; such a result is a date, which a save moves back.
    const double kept = Correct1904(row, col, xf, number);
    cached = kept != number ? Variant::Date(kept) : Variant(number);
  } else {
    switch (kind) {
      case 0:  // a text, in the STRING record that follows
        FStringRow = row;
        FStringCol = col;
        break;
      case 1:
        cached = Variant(value != 0);
        break;
      case 2:
        // A code no error value has reads as #N/A, as in BOOLERR.
        cached = Variant::Error(IsCellErrorCode(value) ? value : 0x2A);
        break;
      case 3:
        cached = Variant(std::u16string());
        break;
      default:
        break;
    }
  }

  std::unique_ptr<TXLSCompiledFormula> formula;
  uint16_t size = 0;
  uint8_t ptg = 0;
  if (c.Seek(20)) c.Read(size, ptg);
  if (size >= 4 && data.size() >= 26 && ptg == kPtgExp) {
    // The anchor's row, then its column: a word in BIFF8; BIFF5 writers give
    // a word or the single byte the older layout has.
    const uint16_t anchorRow = c.U16();
    const uint16_t anchorCol = size >= 5 && c.Has(2) ? c.U16() : c.U8();
    if (anchorRow == row && anchorCol == col) {
      // The anchor itself: the SHRFMLA or ARRAY record that follows has the
      // formula; until then (and without one) the cell shows its result.
      FSharedFormulaRow = row;
      FSharedFormulaCol = col;
      FSharedFormulaValue = cached;
    } else if (anchorCol <= xlsMaxCol) {
      formula = FormulaOfAnchor(anchorRow, anchorCol, row, col);
    }
  } else {
    formula = Translate(data, 20);
  }
  // A formula that does not translate keeps its result as the cell's value.
  if (formula)
    StoreFormula(row, col, std::move(formula), cached);
  else
    StoreCached(row, col, cached);
}

std::unique_ptr<TXLSCompiledFormula> TXLSReader::FormulaOfAnchor(uint16_t AnchorRow, uint16_t AnchorCol,
                                                                  uint16_t Row, uint16_t Col) {
  const auto it = FAnchors.find(AnchorKey(AnchorRow, AnchorCol));
  if (it == FAnchors.end()) return nullptr;
  const TFormulaAnchor& a = it->second;
  if (a.Shared) return a.Shared->GetShared();
  // An array member lies within its array, whose root cell still holds the root.
  if (Row < a.Row1 || Row > a.Row2 || Col < a.Col1 || Col > a.Col2) return nullptr;
  if (ArrayRootOf(*FCells, AnchorRow, AnchorCol) != a.ArrayRoot) return nullptr;
  FArrayMembers.push_back(TCellPos{Row, static_cast<uint8_t>(Col)});
  return std::make_unique<TXLSCompiledFormula>(std::make_unique<TXLSArrayFormula>(AnchorRow, AnchorCol, a.ArrayRoot));
}

void TXLSReader::ParseShrFmla(TXLSRecordGroup Group) {
  const int32_t row = FSharedFormulaRow, col = FSharedFormulaCol;
  FSharedFormulaRow = FSharedFormulaCol = -1;
  const std::span<const uint8_t> data = GroupBytes(Group);
  // The range, then the formula at 8.
  TFormulaRange r;
  if (!CoveringRange(data, 10, row, col, r)) return;
  std::unique_ptr<TXLSCompiledFormula> shared = Translate(data, 8);
  if (!shared) return;
  std::unique_ptr<TXLSCompiledFormula> own = shared->GetShared();
  FAnchors[AnchorKey(static_cast<uint32_t>(row), static_cast<uint32_t>(col))] =
      TFormulaAnchor{r.Row1, r.Row2, r.Col1, r.Col2, std::move(shared), nullptr};
  StoreFormula(static_cast<uint16_t>(row), static_cast<uint16_t>(col), std::move(own), FSharedFormulaValue);
}

void TXLSReader::ParseArray(TXLSRecordGroup Group) {
  const int32_t row = FSharedFormulaRow, col = FSharedFormulaCol;
  FSharedFormulaRow = FSharedFormulaCol = -1;
  const std::span<const uint8_t> data = GroupBytes(Group);
  // The range, options and 4 unused bytes, then the formula at 12.
  TFormulaRange r;
  if (!CoveringRange(data, 14, row, col, r)) return;
  std::unique_ptr<TXLSCompiledFormula> root = Translate(data, 12);
  if (!root) return;
  root->SetArrayFormula(std::make_unique<TXLSArrayFormula>(row, col, r.Row1, r.Col1, r.Row2, r.Col2, root.get()));
  FAnchors[AnchorKey(static_cast<uint32_t>(row), static_cast<uint32_t>(col))] =
      TFormulaAnchor{r.Row1, r.Row2, r.Col1, r.Col2, nullptr, root.get()};
  StoreFormula(static_cast<uint16_t>(row), static_cast<uint16_t>(col), std::move(root), FSharedFormulaValue);
}

void TXLSReader::FinishSheet(bool KeepValues) {
  if (FSheet)
    if (TMsoDrawing* d = FSheet->DrawingIfAny()) {
      d->FinalizeParse();
      // The validations' drop-down is written by no one: the DVAL saved names none.
      const uint32_t dropDown = FSheet->DataValidator().FDropDownObjID;
      if (dropDown <= 0xFFFF)
        if (auto* s = dynamic_cast<TMSOShapeListControl*>(d->ShapeByObjId(uint16_t(dropDown))))
          if (!(s->FIsAutofilter && d->OnAutofilterShape)) d->DeleteShape(s);
    }
  // A member whose root cell was given another value later in the sheet would
  // point at a formula that is gone.
  for (const TCellPos& m : FArrayMembers) {
    TXLSCellRef* cell = FCells->GetValue(m.Row, m.Col);
    const TXLSCompiledFormula* f = cell ? FCells->GetCompiledFormula(*cell) : nullptr;
    const TXLSArrayFormula* a = f ? f->FArrayFormula.get() : nullptr;
    if (!a || a->FIsRootFormula) continue;
    const TXLSCompiledFormula* root = ArrayRootOf(*FCells, a->FRootRow, a->FRootCol);
    if (root && root == a->FRootFormula) continue;
    const Variant cached = f->FReadValue;
    FCells->ReleaseValue(*cell);
    if (KeepValues) StoreCached(m.Row, m.Col, cached);
  }
  FArrayMembers.clear();
  FAnchors.clear();
  FSharedFormulaRow = FSharedFormulaCol = -1;
}

}  // namespace tessel
