/*
 * Moves a spreadsheet formula between three forms: text, a tree of TXLSSyntaxItem nodes and the
 * postfix token bytes of BIFF5 or BIFF8. Text passes through lexer and parser into a tree, TReader
 * builds such a tree from bytes with an operand stack, and TWriter and GetFormulaText turn a tree
 * into bytes or text. The values of array constants stay outside the tree in TXLSFormulatArrays
 * and pair with array tokens by count and order. Writing takes two passes: Size checks and
 * measures, then Item emits. File format, code page, mode and the extern table are read from
 * TXLSFormula meanwhile, so they must be in place first.
 */
#include "formula/qxFormula.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "formula/qxExternRefs.h"
#include "formula/qxFuncs.h"
#include "formula/qxSyntax.h"
#include "platform/CodePage.h"
#include "records/qxCursor.h"
#include "tessel/Limits.h"
#include "workbook/qxUnits.h"

namespace tessel {

namespace {

// Two version scales meet here: the writing side passes a file format, where 1 is BIFF5, and the
// reading side a BIFF version number, where values below 0x0600 are BIFF5. Mixing them picks the
// wrong layout without an error, since IsBiff5(0x0500) is false.
bool IsBiff5(int FileFormat) noexcept { return FileFormat == 1; }
bool IsBiff5Ver(int BiffVer) noexcept { return BiffVer < 0x0600; }

// Bytes of a BIFF5 text in the code page.
std::string Encode8(std::u16string_view s, int codePage) { return platform::EncodeCodePage(s, codePage); }

}  // namespace

// ---- tree ----

std::unique_ptr<TXLSRangeItem> TXLSRangeItem::CopyObject(int32_t DeltaRow, int32_t DeltaCol) const {
  // The Rel flags are true for an absolute coordinate, which is why they are passed as abs here
  // and lead to a $ in GetFormulaText. Absolute coordinates stay put, and so do those of an
  // FRelative item, which are offsets from the current cell and move with it.
  auto r = std::make_unique<TXLSRangeItem>();
  auto move = [&](int32_t v, bool abs, int32_t d) {
    // The sum is formed in 64 bits and clamped, so a large delta cannot overflow. The result may
    // still lie outside the sheet; CellToRowCol and GetFormulaText find that later and produce a
    // reference error.
    return abs || FRelative ? v : static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
  };
  r->FFirstRow = move(FFirstRow, FFirstRowRel, DeltaRow);
  r->FFirstRowRel = FFirstRowRel;
  r->FFirstCol = move(FFirstCol, FFirstColRel, DeltaCol);
  r->FFirstColRel = FFirstColRel;
  const bool area = FRangeType == xlsRangeArea || FRangeType == xlsRangeArea3D;
  // Cells get their last corner from the first, so code that reads both corners sees a one-cell
  // area. Error areas take that branch too, which loses nothing because error tokens are written
  // with zero coordinates.
  if (area) {
    r->FLastRow = move(FLastRow, FLastRowRel, DeltaRow);
    r->FLastRowRel = FLastRowRel;
    r->FLastCol = move(FLastCol, FLastColRel, DeltaCol);
    r->FLastColRel = FLastColRel;
  } else {
    r->FLastRow = r->FFirstRow;
    r->FLastRowRel = r->FFirstRowRel;
    r->FLastCol = r->FFirstCol;
    r->FLastColRel = r->FFirstColRel;
  }
  // Moving a relative corner past an absolute one reverses the area. A$5:A7 moved up four rows
  // gives rows 4 and 2 (zero-based), swapped here to A3:A$5, with each flag following its
  // coordinate. Offsets are left alone, because their order depends on the cell they are applied
  // to.
  if (!FRelative) {
    if (r->FLastRow < r->FFirstRow) {
      std::swap(r->FFirstRow, r->FLastRow);
      if (r->FFirstRowRel != r->FLastRowRel) std::swap(r->FFirstRowRel, r->FLastRowRel);
    }
    if (r->FLastCol < r->FFirstCol) {
      std::swap(r->FFirstCol, r->FLastCol);
      if (r->FFirstColRel != r->FLastColRel) std::swap(r->FFirstColRel, r->FLastColRel);
    }
  }
  r->FRelative = FRelative;
  r->FRangeType = FRangeType;
  r->FExternID = FExternID;
  return r;
}

TXLSSyntaxItem::~TXLSSyntaxItem() {
  // Frees the subtree without recursion: children are moved onto one list and
  // each is destroyed only after its own children were taken from it. Leaves
  // alone below (the common small formula) are freed by the vector itself.
  if (std::all_of(FChild.begin(), FChild.end(), [](const auto& c) { return !c || c->FChild.empty(); })) return;
  TChildren pending = std::move(FChild);
  while (!pending.empty()) {
    // The node is taken out of the vector before its children are pushed, as push_back may
    // reallocate the storage it came from.
    std::unique_ptr<TXLSSyntaxItem> n = std::move(pending.back());
    pending.pop_back();
    if (!n) continue;
    for (auto& c : n->FChild) pending.push_back(std::move(c));
    // With its children gone, n is destroyed at the end of this pass through the early return
    // above, so destructor calls nest one level deep however deep the tree is.
    n->FChild.clear();
  }
}

// Appends a child and takes ownership. A null item is dropped without notice, so the child count
// can be lower than the number of calls.
void TXLSSyntaxItem::AddChild(std::unique_ptr<TXLSSyntaxItem> Item) {
  if (!Item) return;
  Item->FParent = this;
  FChild.push_back(std::move(Item));
}

// Puts a child in front of the existing ones, which shifts their 1-based positions by one. Null is
// dropped as in AddChild.
void TXLSSyntaxItem::PushChild(std::unique_ptr<TXLSSyntaxItem> Item) {
  if (!Item) return;
  Item->FParent = this;
  FChild.insert(FChild.begin(), std::move(Item));
}

// The deltas reach each range item of the tree through copyOne, which copies a node's own values
// but not its children. Null children are skipped, so the copy may have fewer children than the
// source.
std::unique_ptr<TXLSSyntaxItem> TXLSSyntaxItem::CopyObject(int32_t DeltaRow, int32_t DeltaCol) const {
  auto copyOne = [&](const TXLSSyntaxItem& s) {
    auto n = std::make_unique<TXLSSyntaxItem>(s.FItemType);
    n->FValue = s.FValue;
    n->FDecValue = s.FDecValue;
    n->FIntValue = s.FIntValue;
    if (s.FRangeValue) n->FRangeValue = s.FRangeValue->CopyObject(DeltaRow, DeltaCol);
    n->FChild.reserve(s.FChild.size());
    return n;
  };
  // Explicit stack of (source, copy) pairs: the copy of a deep tree does not recurse.
  auto root = copyOne(*this);
  std::vector<std::pair<const TXLSSyntaxItem*, TXLSSyntaxItem*>> work{{this, root.get()}};
  while (!work.empty()) {
    auto [src, dst] = work.back();
    work.pop_back();
    for (const auto& c : src->FChild) {
      if (!c) continue;
      dst->AddChild(copyOne(*c));
      // back() is the copy added just above. The raw pointer stays valid when dst->FChild grows,
      // since the vector holds owning pointers and the nodes themselves do not move.
      work.emplace_back(c.get(), dst->FChild.back().get());
    }
  }
  return root;
}

// Counts levels from 1, so a single number has depth 1 and 1+2 has depth 2, on the same scale as
// the depth that Size checks. It uses a work list instead of recursion and can therefore measure
// trees too deep for the recursive writer.
int32_t XLSTreeDepth(const TXLSSyntaxItem& Item) {
  int32_t best = 0;
  std::vector<std::pair<const TXLSSyntaxItem*, int32_t>> work{{&Item, 1}};
  while (!work.empty()) {
    auto [n, d] = work.back();
    work.pop_back();
    best = std::max(best, d);
    for (const auto& c : n->FChild)
      if (c) work.emplace_back(c.get(), d + 1);
  }
  return best;
}

// The result tells GetTranslatedFormula how many constant blocks to read behind the tokens. The
// visiting order does not matter, because nothing but the number is used.
int32_t XLSArrayTokenCount(const TXLSSyntaxItem& Item) {
  int32_t count = 0;
  std::vector<const TXLSSyntaxItem*> work{&Item};
  while (!work.empty()) {
    const TXLSSyntaxItem* n = work.back();
    work.pop_back();
    if (n->FItemType == xlsItemArray) ++count;
    for (const auto& c : n->FChild)
      if (c) work.push_back(c.get());
  }
  return count;
}

// ---- bounded reads ----

namespace {

// A text of a string token or an array constant: a 1- or 2-byte count; in
// BIFF8 an option byte (bit 0: UTF-16, else one byte per character); in BIFF5
// bytes in the code page.
bool ReadFormulaString(TXLSCursor& r, bool count8, bool biff8, int codePage, std::u16string& s) {
  // The count is in characters for BIFF8 and in bytes for BIFF5. In a BIFF8 string token "ab" can
  // be 02 00 61 62 or, with option 1, 02 01 61 00 62 00. The output string is assigned on success
  // alone.
  const size_t count = count8 ? r.U8() : r.U16();
  if (!r.Ok()) return false;
  if (!biff8) {
    const std::span<const uint8_t> bytes = r.Bytes(count);
    if (!r.Ok()) return false;
    s = platform::DecodeCodePage(bytes.data(), bytes.size(), codePage);
    return true;
  }
  const uint8_t opt = r.U8();
  // Rich-text runs and phonetic blocks do not occur in formula strings.
  if (!r.Ok() || (opt & 0xFE)) return false;
  std::u16string t = (opt & 1) ? r.Utf16(count) : r.Latin1(count);
  if (!r.Ok()) return false;
  s = std::move(t);
  return true;
}

// A cursor over Data from Offset (failed when Offset lies beyond it).
TXLSCursor CursorAt(std::span<const uint8_t> Data, uint32_t Offset) {
  TXLSCursor r(Data);
  r.Seek(Offset);
  return r;
}

}  // namespace

// ---- array constants ----

int32_t TXLSFormulatArrayItem::GetDataSize(int AFileFormat, int ACodePage) const {
  // Must agree byte for byte with what GetData writes. Types other than text take a type byte plus
  // eight value bytes. Text takes type, count and bytes in BIFF5, and type, two count bytes,
  // option byte and two bytes per unit in BIFF8, so "ab" needs 8 bytes there.
  if (FValueType != 2) return 9;
  const std::u16string s = FValue.IsString() ? FValue.AsString() : FValue.ToString();
  if (IsBiff5(AFileFormat)) return 2 + static_cast<int32_t>(Encode8(s, ACodePage).size());
  return 4 + 2 * static_cast<int32_t>(s.size());
}

TXLSFormulatArray::TXLSFormulatArray(int32_t ARowsCount, int32_t AColsCount)
    : FRowsCount(ARowsCount), FColsCount(AColsCount) {
  // A negative dimension counts as zero items here while the members keep the value given, so
  // GetData later rejects such an array. The product is formed in 64 bits.
  const int64_t n = int64_t{std::max(ARowsCount, 0)} * std::max(AColsCount, 0);
  FItems.resize(static_cast<size_t>(n));
}

// Row and column are 1-based and the items lie row by row: in a 2 by 3 array, row 2 column 1 is
// index (2-1)*3+0 = 3. Positions outside the array give null.
const TXLSFormulatArrayItem* TXLSFormulatArray::GetItem(int32_t Row, int32_t Col) const noexcept {
  if (Row < 1 || Row > FRowsCount || Col < 1 || Col > FColsCount) return nullptr;
  const size_t i = static_cast<size_t>(Row - 1) * static_cast<size_t>(FColsCount) + static_cast<size_t>(Col - 1);
  return i < FItems.size() ? &FItems[i] : nullptr;
}

// Uses the same 1-based, row-by-row mapping as GetItem. A position outside the array is ignored,
// and the caller gets no sign of it.
void TXLSFormulatArray::SetItem(int32_t Row, int32_t Col, const TXLSFormulatArrayItem& Value) {
  if (Row < 1 || Row > FRowsCount || Col < 1 || Col > FColsCount) return;
  const size_t i = static_cast<size_t>(Row - 1) * static_cast<size_t>(FColsCount) + static_cast<size_t>(Col - 1);
  if (i < FItems.size()) FItems[i] = Value;
}

int32_t TXLSFormulatArray::GetDataSize(int AFileFormat, int ACodePage) const {
  // Three bytes are the header, one for the columns and two for the rows. The sum runs in 64 bits
  // and is capped on return.
  int64_t n = 3;
  for (const auto& it : FItems) n += it.GetDataSize(AFileFormat, ACodePage);
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

// Reads one array constant and returns 1 or -1. Values are collected in a local vector, and the
// members and Offset change only after the last value was read, so a failed read leaves the object
// and the caller's position as they were.
int TXLSFormulatArray::Parse(std::span<const uint8_t> Data, uint32_t& Offset, int BiffVer, int ACodePage) {
  const bool biff8 = !IsBiff5Ver(BiffVer);
  TXLSCursor r = CursorAt(Data, Offset);
  uint8_t c;
  uint16_t rw;
  if (!r.Read(c, rw)) return -1;
  // BIFF8 stores each dimension less one: a column byte of 2 and a row word of 1 mean 3 columns
  // and 2 rows. BIFF5 stores the counts themselves, with 0 standing for 256 columns because 256
  // does not fit the byte.
  const int32_t cols = biff8 ? c + 1 : (c == 0 ? 256 : c);
  const int32_t rows = biff8 ? rw + 1 : rw;
  if (rows < 1) return -1;
  // Every value takes at least 4 bytes (BIFF8; 2 in BIFF5, an empty text): no
  // allocation beyond what the bytes can hold.
  const uint64_t count = uint64_t(rows) * uint64_t(cols);
  if (count > r.Left() / (biff8 ? 4 : 2)) return -1;
  std::vector<TXLSFormulatArrayItem> items(static_cast<size_t>(count));
  for (auto& it : items) {
    const uint8_t type = r.U8();
    if (!r.Ok()) return -1;
    switch (type) {
      case 0x00:
        // An empty value still occupies eight bytes after its type; without the skip the next
        // value would be read from the middle of this one.
        if (!r.Skip(8)) return -1;
        it.FValue = Variant::Null();
        it.FValueType = 0;
        break;
      case 0x01: {
        const double d = r.F64();
        if (!r.Ok()) return -1;
        it.FValue = Variant(d);
        it.FValueType = 1;
        break;
      }
      case 0x02: {
        std::u16string s;
        if (!ReadFormulaString(r, !biff8, biff8, ACodePage, s)) return -1;
        it.FValue = Variant(std::move(s));
        it.FValueType = 2;
        break;
      }
      case 0x04:
      case 0x10: {
        // Both types keep one value byte followed by seven filler bytes. Type 0x04 becomes a
        // boolean, while 0x10 keeps its code as an integer so that GetData can write the same code
        // again.
        const uint8_t v = r.U8();
        if (!r.Skip(7)) return -1;
        if (type == 0x04) it.FValue = Variant(v != 0);
        else it.FValue = Variant(static_cast<int>(v));
        it.FValueType = type;
        break;
      }
      default:
        // A value of unknown type could not be written back as read.
        return -1;
    }
  }
  FRowsCount = rows;
  FColsCount = cols;
  FItems = std::move(items);
  Offset = static_cast<uint32_t>(r.Pos());
  return 1;
}

int TXLSFormulatArray::GetData(TXLSBlob& Data, int AFileFormat, int ACodePage) const {
  const bool biff5 = IsBiff5(AFileFormat);
  // The row limits follow from the header: BIFF5 stores the count in 16 bits, so 65535 is the
  // highest, and BIFF8 stores it less one, so 65536 still fits. On failure Data may hold part of
  // the array; GetExternalData cuts it off again.
  if (FColsCount < 1 || FColsCount > 256 || FRowsCount < 1 || FRowsCount > (biff5 ? 65535 : 65536)) return -1;
  // A reader works out the number of values from the header alone, so a mismatch here would shift
  // whatever follows the array.
  if (FItems.size() != static_cast<size_t>(FRowsCount) * static_cast<size_t>(FColsCount)) return -1;
  if (biff5) {
    Data.AddByte(static_cast<uint8_t>(FColsCount == 256 ? 0 : FColsCount));
    Data.AddWord(static_cast<uint16_t>(FRowsCount));
  } else {
    Data.AddByte(static_cast<uint8_t>(FColsCount - 1));
    Data.AddWord(static_cast<uint16_t>(FRowsCount - 1));
  }
  static const uint8_t zeros[8] = {};
  for (const auto& it : FItems) {
    switch (it.FValueType) {
      case 0:
        Data.AddByte(0x00);
        Data.AddBytes(zeros, 8);
        break;
      case 1: {
        bool ok = true;
        const double d = it.FValue.ToDouble(&ok);
        Data.AddByte(0x01);
        // A value that does not convert to a number is written as 0, which keeps the nine bytes
        // that GetDataSize counted.
        Data.AddDouble(ok ? d : 0);
        break;
      }
      case 2: {
        const std::u16string s = it.FValue.IsString() ? it.FValue.AsString() : it.FValue.ToString();
        Data.AddByte(0x02);
        if (biff5) {
          const std::string b = Encode8(s, ACodePage);
          if (b.size() > 255) return -1;
          Data.AddByte(static_cast<uint8_t>(b.size()));
          Data.AddString(b);
        } else {
          if (s.size() > 0xFFFF) return -1;
          Data.AddWord(static_cast<uint16_t>(s.size()));
          // Option 1 announces UTF-16. It is used for plain Latin text too, which matches the two
          // bytes per unit in GetDataSize.
          Data.AddByte(1);
          Data.AddWideString(s);
        }
        break;
      }
      case 4:
      case 16: {
        Data.AddByte(static_cast<uint8_t>(it.FValueType));
        // Type 4 is reduced to 0 or 1; type 16 goes out as its stored integer code, cut to one
        // byte.
        const int v = it.FValueType == 4 ? (it.FValue.ToBoolean() ? 1 : 0) : it.FValue.AsInteger();
        Data.AddByte(static_cast<uint8_t>(v));
        Data.AddBytes(zeros, 7);
        break;
      }
      default: return -1;
    }
  }
  return 1;
}

// Returns the count after adding, which is also the 1-based position of the new array. The order
// of adding has to be the order of the array tokens in the formula, as nothing else links the two.
int32_t TXLSFormulatArrays::Add(std::unique_ptr<TXLSFormulatArray> Value) {
  FArrays.push_back(std::move(Value));
  return GetCount();
}

// A null slot becomes a default array instead of being left out, so the number of arrays, which
// AppendConstants compares with the array tokens, stays the same.
std::unique_ptr<TXLSFormulatArrays> TXLSFormulatArrays::GetCopy() const {
  auto r = std::make_unique<TXLSFormulatArrays>();
  r->FArrays.reserve(FArrays.size());
  for (const auto& a : FArrays) r->FArrays.push_back(a ? a->GetCopy() : std::make_unique<TXLSFormulatArray>());
  return r;
}

int32_t TXLSFormulatArrays::GetDataSize(int AFileFormat, int ACodePage) const {
  int64_t n = 0;
  for (const auto& a : FArrays)
    if (a) n += a->GetDataSize(AFileFormat, ACodePage);
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

// A negative Count reads arrays until the data ends; otherwise exactly Count are read, and 0
// succeeds without reading. The arrays are appended to the list and Offset moved only when the
// whole run was read, so a failure in the third array adds none of the first two.
int TXLSFormulatArrays::Parse(std::span<const uint8_t> Data, uint32_t& Offset, int BiffVer, int32_t Count,
                              int ACodePage) {
  uint32_t pos = Offset;
  std::vector<std::unique_ptr<TXLSFormulatArray>> read;
  while (Count < 0 ? pos < Data.size() : static_cast<int32_t>(read.size()) < Count) {
    auto a = std::make_unique<TXLSFormulatArray>();
    if (a->Parse(Data, pos, BiffVer, ACodePage) != 1) return -1;
    read.push_back(std::move(a));
  }
  for (auto& a : read) FArrays.push_back(std::move(a));
  Offset = pos;
  return 1;
}

// A null slot fails the whole block, since leaving it out would pair the later arrays with the
// wrong tokens.
int TXLSFormulatArrays::GetData(TXLSBlob& Data, int AFileFormat, int ACodePage) const {
  for (const auto& a : FArrays)
    if (!a || a->GetData(Data, AFileFormat, ACodePage) != 1) return -1;
  return 1;
}

// ---- compiled formula ----

TXLSCompiledFormula::TXLSCompiledFormula(std::unique_ptr<TXLSSyntaxItem> ATree,
                                         std::unique_ptr<TXLSFormulatArrays> AExtData)
    : FExtData(std::move(AExtData)) {
  // The count block comes from the node pool too.
  if (ATree)
    FTree = std::shared_ptr<const TXLSSyntaxItem>(ATree.release(), std::default_delete<const TXLSSyntaxItem>(),
                                                  TXLSNodeAllocator<TXLSSyntaxItem>());
}

// A formula made this way has no tree of its own. GetStoreData then writes a pointer to the root
// cell, and GetUnCompiledFormula takes the text from the root formula.
TXLSCompiledFormula::TXLSCompiledFormula(std::unique_ptr<TXLSArrayFormula> AArrayFormula)
    : FArrayFormula(std::move(AArrayFormula)) {}

TXLSCompiledFormula::~TXLSCompiledFormula() = default;

// Costs two shared pointers instead of a tree copy. This works because the tree is held as const,
// so no holder can change it for the others through FTree. Array formula data is not carried over.
std::unique_ptr<TXLSCompiledFormula> TXLSCompiledFormula::GetShared() const {
  auto f = std::make_unique<TXLSCompiledFormula>();
  f->FTree = FTree;
  f->FExtData = FExtData;
  return f;
}

// Makes a deep copy with its own tree and constants, but without array formula data. Even with
// zero deltas the copy can differ slightly: an area with reversed corners comes out in ascending
// order from TXLSRangeItem::CopyObject.
std::unique_ptr<TXLSCompiledFormula> TXLSCompiledFormula::GetCopy() const {
  return std::make_unique<TXLSCompiledFormula>(FTree ? FTree->CopyObject(0, 0) : nullptr,
                                               FExtData ? FExtData->GetCopy() : nullptr);
}

// The deltas apply to the tree alone; array constants hold values, not references, and are copied
// unchanged.
std::unique_ptr<TXLSCompiledFormula> TXLSCompiledFormula::GetCopy(int32_t DeltaRow, int32_t DeltaCol) const {
  return std::make_unique<TXLSCompiledFormula>(FTree ? FTree->CopyObject(DeltaRow, DeltaCol) : nullptr,
                                               FExtData ? FExtData->GetCopy() : nullptr);
}

int TXLSCompiledFormula::GetExternalData(TXLSBlob& Data, int AFileFormat, int ACodePage) const {
  if (!FExtData || FExtData->GetCount() == 0) return 1;
  // Data usually holds the tokens already. Remembering its size lets a failed write cut back to
  // that point, so the bytes before it survive and no half-written constants remain.
  const uint32_t start = Data.GetDataSize();
  if (FExtData->GetData(Data, AFileFormat, ACodePage) != 1) {
    Data.SetDataSize(start);
    return -1;
  }
  return 1;
}

// ---- calc ranges ----

TXLSCalcRangeList::TXLSCalcRangeList(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2, int32_t Sheet1,
                                     int32_t Sheet2) {
  // The sheets may come in either order: 3 and 1 give one range each for sheets 1, 2 and 3. The
  // loop counter has 64 bits so that it can pass hi even when hi is the largest 32-bit value.
  const int32_t lo = std::min(Sheet1, Sheet2), hi = std::max(Sheet1, Sheet2);
  FArr.reserve(static_cast<size_t>(int64_t{hi} - lo + 1));
  for (int64_t s = lo; s <= hi; ++s) FArr.emplace_back(Row1, Col1, Row2, Col2, static_cast<int32_t>(s));
}

int32_t TXLSCalcRangeList::Add(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2, int32_t SheetIndex) {
  FArr.emplace_back(Row1, Col1, Row2, Col2, SheetIndex);
  return GetCount();
}

// ---- number text ----

std::u16string XLSFloatToText(double Value, char16_t DecimalSeparator) {
  // Text that cannot stand for a number is returned as empty, which GetFormulaText takes as a
  // failure. The zero test also catches negative zero, so no "-0" appears.
  if (!std::isfinite(Value)) return {};
  if (Value == 0) return u"0";
  char buf[40];
  // One digit before the point and fourteen after it give 15 significant digits, so 0.1+0.2 prints
  // as 0.3 and not with its binary tail.
  std::snprintf(buf, sizeof buf, "%.14e", Value);
  // buf: [-]d.dddddddddddddde[+-]xx
  const char* p = buf;
  std::u16string out;
  if (*p == '-') {
    out.push_back(u'-');
    ++p;
  }
  // Digits are picked one by one and the separator is passed over, so a C locale that prints a
  // comma does no harm. 1234.5 leaves digits 12345 and exponent 3.
  std::string digits;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  const int exp = *p == 'e' ? std::atoi(p + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  // Exponents from -5 to 14 are written out in full. 1234.5 has exponent 3, so four digits precede
  // the separator and 5 follows. 1200 has only the digits 12 and is filled up with two zeros.
  // 0.00012 has exponent -4, giving "0", the separator, three zeros and 12.
  if (exp >= -5 && exp < 15) {
    if (exp >= 0) {
      for (int i = 0; i <= exp; ++i) out.push_back(i < n ? static_cast<char16_t>(digits[static_cast<size_t>(i)]) : u'0');
      if (n > exp + 1) {
        out.push_back(DecimalSeparator);
        for (int i = exp + 1; i < n; ++i) out.push_back(static_cast<char16_t>(digits[static_cast<size_t>(i)]));
      }
    } else {
      out.push_back(u'0');
      out.push_back(DecimalSeparator);
      for (int i = 0; i < -exp - 1; ++i) out.push_back(u'0');
      for (char c : digits) out.push_back(static_cast<char16_t>(c));
    }
  } else {
    // Outside that range the exponent form is used, with no plus sign and no leading zeros in the
    // exponent: 1.5e20 gives 1.5E20 and 1e-7 gives 1E-7.
    out.push_back(static_cast<char16_t>(digits[0]));
    if (n > 1) {
      out.push_back(DecimalSeparator);
      for (int i = 1; i < n; ++i) out.push_back(static_cast<char16_t>(digits[static_cast<size_t>(i)]));
    }
    out.push_back(u'E');
    const std::string e = std::to_string(exp);
    for (char c : e) out.push_back(static_cast<char16_t>(c));
  }
  return out;
}

// ---- TXLSFormula: set-up and compiling ----

TXLSFormula::TXLSFormula(IXLSExternRefs* AExtern) : FFuncs(std::make_unique<THashFunc>()), FExtern(AExtern) {
  // The function table must be filled before anything is compiled, read or written, as those paths
  // look functions up in it. The extern table is kept as a plain pointer and may be null;
  // references that need it then fail.
  InitFuncHash(*FFuncs);
}

TXLSFormula::~TXLSFormula() = default;

void TXLSFormula::InitFuncHash(THashFunc& Funcs) { XLSInitBuiltinFuncs(Funcs); }

std::u16string TXLSFormula::GetFuncNameByPtg(int32_t aPtg) const { return FFuncs->GetName(aPtg); }

std::unique_ptr<TXLSSyntaxItem> TXLSFormula::GetCompiled(std::u16string_view aFormula, int32_t SheetID, int* Result) {
  // The shared lexer keeps its buffers between calls. When a call arrives while another compile is
  // still running, the outer one is still using those tokens, so the inner call works with a lexer
  // of its own.
  if (FLexerBusy) {
    TXLSLexer own;
    return Compile(own, aFormula, SheetID, Result);
  }
  if (!FLexer) FLexer = std::make_unique<TXLSLexer>();
  // The flag is cleared in a destructor so that an exception during compiling does not leave the
  // shared lexer marked as busy for good.
  struct TBusy {
    bool& F;
    explicit TBusy(bool& AF) : F(AF) { F = true; }
    ~TBusy() { F = false; }
  } busy(FLexerBusy);
  auto tree = Compile(*FLexer, aFormula, SheetID, Result);
  // The buffers of a long text are not kept.
  if (aFormula.size() > 4096) FLexer.reset();
  return tree;
}

std::unique_ptr<TXLSSyntaxItem> TXLSFormula::Compile(TXLSLexer& lex, std::u16string_view aFormula, int32_t SheetID,
                                                     int* Result) {
  // Lexer and parser both report 1 for success. On failure the tree stays null and Result receives
  // the code of whichever step stopped. Result may be null.
  lex.SetSource(aFormula);
  int res = lex.Analyse();
  std::unique_ptr<TXLSSyntaxItem> tree;
  if (res == 1) {
    TXLSSyntax syntax(*FFuncs, FExtern);
    // The parser gets a pointer to the lexer's own token list, so lex must not be given another
    // text until Parse has returned.
    syntax.SetTokens(&lex.GetTokens());
    res = syntax.Parse(SheetID);
    if (res == 1) tree = syntax.TakeTree();
  }
  if (Result) *Result = res;
  return tree;
}

// Returns null for text that does not compile; callers that need the error code have to use
// GetCompiled. The formula is built without array constants.
std::unique_ptr<TXLSCompiledFormula> TXLSFormula::GetCompiledFormula(std::u16string_view UncompiledFormula,
                                                                     int32_t SheetID) {
  auto tree = GetCompiled(UncompiledFormula, SheetID);
  if (!tree) return nullptr;
  return std::make_unique<TXLSCompiledFormula>(std::move(tree), nullptr);
}

// ---- writing ----

class TXLSFormula::TWriter {
 public:
  // A writer serves one GetData call. Row and column are those of the cell holding the formula,
  // and FBiff5 is fixed here for the whole run.
  TWriter(TXLSFormula& F, TXLSBlob& Out, int32_t CurRow, int32_t CurCol)
      : FF(F), FOut(Out), FCurRow(CurRow), FCurCol(CurCol), FBiff5(IsBiff5(F.FFileFormat)) {}

  // Token bytes of a node, -1 when it cannot be written or lies deeper than
  // xlsMaxFormulaDepth (so the writing recursion that follows is bounded);
  // counts the array tokens.
  static int32_t Size(const TXLSFormula& F, const TXLSSyntaxItem& n, int32_t depth, int32_t& arrays);
  // c is the token class the parent asks for: 0 reference, 1 value, 2 array. Each step adds 0x20
  // to a base code, so a cell token 0x24 becomes 0x44 as a value and 0x64 as an array. The methods
  // below pass it on in the same meaning.
  int Item(const TXLSSyntaxItem& n, int c);

 private:
  int Range(const TXLSSyntaxItem& n, int c);
  int Range3D(const TXLSSyntaxItem& n, int c);
  int Name(const TXLSSyntaxItem& n, int c);
  int Func(const TXLSSyntaxItem& n, int c);
  int CellToRowCol(const TXLSRangeItem& r, bool last, uint16_t& rowWord, uint16_t& colWord);
  void Coords(const uint16_t* rows, const uint16_t* cols, int n);

  TXLSFormula& FF;
  TXLSBlob& FOut;
  int32_t FCurRow, FCurCol;
  bool FBiff5;
};

namespace {

// Covers unary operators and parentheses as well as binary ones, and gives 0 for anything else. It
// is the inverse of BinaryItem and of the 0x12 to 0x15 cases in Translate, so these have to change
// together.
uint8_t BinaryCode(int32_t kind) noexcept {
  switch (kind) {
    case xlsItemMul: return 0x05;
    case xlsItemDiv: return 0x06;
    case xlsItemAdd: return 0x03;
    case xlsItemSub: return 0x04;
    case xlsItemConcat: return 0x08;
    case xlsItemEQ: return 0x0B;
    case xlsItemNE: return 0x0E;
    case xlsItemGT: return 0x0D;
    case xlsItemLT: return 0x09;
    case xlsItemGE: return 0x0C;
    case xlsItemLE: return 0x0A;
    case xlsItemPower: return 0x07;
    case xlsItemUnion: return 0x10;
    case xlsItemIsect: return 0x0F;
    case xlsItemRangeOp: return 0x11;
    case xlsItemUnaryPlus: return 0x12;
    case xlsItemUnaryMinus: return 0x13;
    case xlsItemPercent: return 0x14;
    case xlsItemParentheses: return 0x15;
    default: return 0;
  }
}

bool IsReferenceOperator(int32_t kind) noexcept {
  return kind == xlsItemUnion || kind == xlsItemIsect || kind == xlsItemRangeOp;
}
// Relies on the item kinds from xlsItemMul to xlsItemPower being consecutive. GetFormulaText
// relies on it too when it picks the operator symbol by its distance from xlsItemMul.
bool IsBinary(int32_t kind) noexcept { return (kind >= xlsItemMul && kind <= xlsItemPower) || IsReferenceOperator(kind); }
bool IsUnary(int32_t kind) noexcept {
  return kind == xlsItemUnaryPlus || kind == xlsItemUnaryMinus || kind == xlsItemPercent || kind == xlsItemParentheses;
}

}  // namespace

int32_t TXLSFormula::TWriter::Size(const TXLSFormula& F, const TXLSSyntaxItem& n, int32_t depth, int32_t& arrays) {
  // The check comes before any descent, so this recursion is itself bounded by the limit it
  // enforces.
  if (depth > xlsMaxFormulaDepth) return -1;
  const bool b5 = IsBiff5(F.FFileFormat);
  auto children = [&](int32_t base) -> int32_t {
    int64_t s = base;
    for (const auto& c : n.FChild) {
      // A child of size 0 counts as failed like one of -1, since a written token takes at least
      // its code byte. Null children fail here as well, which lets Item dereference children
      // without a test.
      const int32_t k = c ? Size(F, *c, depth + 1, arrays) : -1;
      if (k <= 0) return -1;
      s += k;
    }
    return s > INT32_MAX ? -1 : static_cast<int32_t>(s);
  };
  switch (n.FItemType) {
    case xlsItemRange: {
      if (!n.FRangeValue) return -1;
      // A BIFF8 cell is code, row word and column word, 5 bytes; BIFF5 has a column byte and needs
      // 4. A 3D reference adds a 2-byte index in BIFF8, but 14 bytes in BIFF5 for book, filler and
      // two sheet numbers. Error types take the same room as their normal forms.
      switch (n.FRangeValue->FRangeType) {
        case xlsRangeCell: case xlsRangeCellErr: return b5 ? 4 : 5;
        case xlsRangeCell3D: case xlsRangeCell3DErr: return b5 ? 18 : 7;
        case xlsRangeArea: case xlsRangeAreaErr: return b5 ? 7 : 9;
        case xlsRangeArea3D: case xlsRangeArea3DErr: return b5 ? 21 : 11;
        default: return -1;
      }
    }
    case xlsItemNumber: return 9;
    case xlsItemString: {
      // The count is one byte in both versions.
      if (b5) {
        const size_t k = Encode8(n.FValue, F.FCodePage).size();
        return k > 255 ? -1 : 2 + static_cast<int32_t>(k);
      }
      return n.FValue.size() > 255 ? -1 : 3 + 2 * static_cast<int32_t>(n.FValue.size());
    }
    case xlsItemBoolean: return 2;
    case xlsItemArray:
      // Only the token is measured: a code and seven filler bytes. The constant itself follows the
      // token block, so its array is counted for AppendConstants instead.
      ++arrays;
      return 8;
    case xlsItemParentheses:
    case xlsItemUnaryMinus:
    case xlsItemUnaryPlus:
    case xlsItemPercent:
      return n.FChild.size() == 1 ? children(1) : -1;
    case xlsItemFunc: {
      // The four bytes are code, argument count and function number. The called name is the first
      // child and is included in the count, hence the minimum of one.
      if (n.FIntValue == kAddInFunc) return n.GetChildCount() >= 1 && n.GetChildCount() <= 255 ? children(4) : -1;
      // The function is found by its upper-cased name, not by FIntValue, and Func does the same. A
      // name missing from the table makes the formula unwritable.
      const THashFuncEntry* f = F.FFuncs->GetValue(XLSUpperAscii(n.FValue));
      if (!f) return -1;
      if (f->FArgsCnt >= 0) {
        // A fixed-count token stores no argument count, and the reader takes it from the function
        // table, so a call with a different number of arguments would be read back wrongly.
        // Negative FArgsCnt marks a variable count, which is stored in the extra byte.
        if (f->FArgsCnt != n.GetChildCount()) return -1;
        return children(3);
      }
      if (n.GetChildCount() > 255) return -1;  // the count is one byte
      return children(4);
    }
    case xlsItemMemFunc: return n.FChild.size() <= 1 ? children(3) : -1;
    case xlsItemName: {
      // Qualified names carry an extern ID. The sizes mirror Name: in BIFF5 the long form is
      // 1+2+8+2+12 = 25 bytes and the short form 1+2+12 = 15; in BIFF8 they are 7 and 5.
      const bool qualified = n.FRangeValue && n.FRangeValue->FExternID > 0;
      return qualified ? (b5 ? 25 : 7) : (b5 ? 15 : 5);
    }
    default:
      if (IsBinary(n.FItemType)) return n.FChild.size() == 2 ? children(1) : -1;
      return -1;
  }
}

// Gives the length of the tokens alone, without the length word in front or the array constants
// behind, and -1 for a tree that cannot be written.
int32_t TXLSFormula::GetDataSize(const TXLSSyntaxItem& Item) const {
  int32_t arrays = 0;
  return TWriter::Size(*this, Item, 1, arrays);
}

int TXLSFormula::TWriter::Item(const TXLSSyntaxItem& n, int c) {
  const int32_t k = n.FItemType;
  if (IsBinary(k) || IsUnary(k)) {
    // Reference operators take references; parentheses keep a reference
    // class asked of them.
    const int childClass = IsReferenceOperator(k) || (k == xlsItemParentheses && c == 0) ? 0 : 1;
    // Operands go first and the operator last, so 1+2*3 is written as 1, 2, 3, *, +. Child counts
    // are not tested here because GetData has already run Size over the tree.
    for (const auto& ch : n.FChild) {
      const int res = Item(*ch, childClass);
      if (res != 1) return res;
    }
    FOut.AddByte(BinaryCode(k));
    return 1;
  }
  switch (k) {
    case xlsItemNumber:
      FOut.AddByte(0x1F);
      FOut.AddDouble(n.FDecValue);
      return 1;
    case xlsItemString:
      FOut.AddByte(0x17);
      if (FBiff5) {
        const std::string b = Encode8(n.FValue, FF.FCodePage);
        if (b.size() > 255) return -1;
        FOut.AddByte(static_cast<uint8_t>(b.size()));
        FOut.AddString(b);
      } else {
        if (n.FValue.size() > 255) return -1;
        FOut.AddByte(static_cast<uint8_t>(n.FValue.size()));
        FOut.AddByte(1);
        FOut.AddWideString(n.FValue);
      }
      return 1;
    case xlsItemBoolean:
      FOut.AddByte(0x1D);
      FOut.AddByte(n.FIntValue == 1 ? 1 : 0);
      return 1;
    case xlsItemArray: {
      static const uint8_t zeros[7] = {};
      // An array constant has no reference class here: a request for class 0 is written as array
      // class, just like a request for class 2.
      FOut.AddByte(c == 1 ? 0x40 : 0x60);
      FOut.AddBytes(zeros, 7);
      return 1;
    }
    case xlsItemFunc: return Func(n, c);
    case xlsItemMemFunc: {
      FOut.AddByte(0x29);
      // The length of the inner tokens is known only after they are written, so a zero word holds
      // its place and is overwritten afterwards. The two bytes of that word are not part of the
      // length.
      const uint32_t sizePos = FOut.GetDataSize();
      FOut.AddWord(0);
      for (const auto& ch : n.FChild) {
        const int res = Item(*ch, c);
        if (res != 1) return res;
      }
      const uint32_t inner = FOut.GetDataSize() - sizePos - 2;
      if (inner > 0xFFFF) return xlsFormulaTooLarge;
      FOut.SetWord(static_cast<uint16_t>(inner), sizePos);
      return 1;
    }
    case xlsItemName: return Name(n, c);
    case xlsItemRange: return Range(n, c);
    default: return -1;
  }
}

int TXLSFormula::TWriter::Func(const TXLSSyntaxItem& n, int c) {
  if (n.FIntValue == kAddInFunc) {
    // A call of an add-in or macro function: the name first, then the
    // arguments, then the variable-count token with the argument count + 1.
    const int32_t count = n.GetChildCount();
    if (count < 1 || count > 255 || n.GetChild(1)->FItemType != xlsItemName) return -1;
    // The called name and its arguments are asked for in reference class, as the function table
    // has no argument classes for them. The token itself becomes 0x22 for class 0 and 0x42 for the
    // other two.
    for (int32_t i = 1; i <= count; ++i) {
      const int res = Item(*n.GetChild(i), 0);
      if (res != 1) return res;
    }
    FOut.AddByte(static_cast<uint8_t>(0x22 + (c == 0 ? 0 : 1) * 0x20));
    FOut.AddByte(static_cast<uint8_t>(count));
    FOut.AddWord(kAddInFunc);
    return 1;
  }
  const THashFuncEntry* f = FF.FFuncs->GetValue(XLSUpperAscii(n.FValue));
  if (!f) return -1;
  const int32_t count = n.GetChildCount();
  if (f->FArgsCnt >= 0 && f->FArgsCnt != count) return -1;
  if (f->FArgsCnt < 0 && count > 255) return -1;
  for (int32_t i = 1; i <= count; ++i) {
    // The class each argument is written in comes from the function table by its 1-based position,
    // so the class asked of the call does not reach its arguments.
    const int res = Item(*n.GetChild(i), f->GetArgClass(i));
    if (res != 1) return res;
  }
  // A reference-class function where a value is asked for is written as value class.
  int g = f->FRetClass;
  if (g == 0 && c == 1) g = 1;
  if (f->FArgsCnt >= 0) {
    // For a value result the fixed-count code is 0x41 and the variable-count code below is 0x42.
    // The argument count byte follows in the second form alone.
    FOut.AddByte(static_cast<uint8_t>(0x21 + g * 0x20));
  } else {
    FOut.AddByte(static_cast<uint8_t>(0x22 + g * 0x20));
    FOut.AddByte(static_cast<uint8_t>(count));
  }
  FOut.AddWord(static_cast<uint16_t>(f->FPtg));
  return 1;
}

int TXLSFormula::TWriter::Name(const TXLSSyntaxItem& n, int c) {
  IXLSExternRefs* ext = FF.FExtern;
  if (!ext) return -1;
  if (IsExternName(*ext, n)) {
    // A name of another SUPBOOK: its EXTERNNAME index as read, its XTI as numbered now.
    const int32_t xti = ext->GetExternIndex(n.FRangeValue->FExternID);
    // The extern table numbers entries from 1 and the file from 0, so 0x10000 is still valid and
    // is stored as 0xFFFF. There is no BIFF5 form for these names here, so that format fails.
    if (FBiff5 || xti < 1 || xti > 0x10000 || n.FIntValue < 1 || n.FIntValue > 0xFFFF) return -1;
    FOut.AddByte(static_cast<uint8_t>(0x39 + c * 0x20));
    FOut.AddWord(static_cast<uint16_t>(xti - 1));
    FOut.AddWord(static_cast<uint16_t>(n.FIntValue));
    FOut.AddWord(0);
    return 1;
  }
  // For a name of this workbook FIntValue is an ID and must be translated to the position its
  // record has in the file being written; for the extern names above it was already the index to
  // write.
  const int32_t index = ext->GetNameStoreIndexByID(n.FIntValue);
  // A name that was not saved has no NAME index: no token can refer to it.
  if (index < 1 || index > 0xFFFF) return -1;
  static const uint8_t zeros[12] = {};
  const bool qualified = n.FRangeValue && n.FRangeValue->FExternID > 0;
  if (!qualified) {
    FOut.AddByte(static_cast<uint8_t>(0x23 + c * 0x20));
    FOut.AddWord(static_cast<uint16_t>(index));
    if (FBiff5) FOut.AddBytes(zeros, 12);
    else FOut.AddWord(0);
    return 1;
  }
  if (FBiff5) {
    const int32_t book = ext->GetExcel5BookExternID();
    if (book < 1 || book > 0x8000) return -1;
    FOut.AddByte(static_cast<uint8_t>(0x39 + c * 0x20));
    // The negative number marks a book entry of the workbook itself: 1 becomes 0xFFFF. The limit
    // of 0x8000 keeps the word negative as a signed value, which is what TReader tests for.
    FOut.AddWord(static_cast<uint16_t>(-book));
    FOut.AddBytes(zeros, 8);
    FOut.AddWord(static_cast<uint16_t>(index));
    FOut.AddBytes(zeros, 12);
    return 1;
  }
  const int32_t xti = ext->GetExternIndex(n.FRangeValue->FExternID);
  if (xti < 1 || xti > 0x10000) return -1;
  FOut.AddByte(static_cast<uint8_t>(0x39 + c * 0x20));
  FOut.AddWord(static_cast<uint16_t>(xti - 1));
  FOut.AddWord(static_cast<uint16_t>(index));
  FOut.AddWord(0);
  return 1;
}

int TXLSFormula::TWriter::CellToRowCol(const TXLSRangeItem& r, bool last, uint16_t& rowWord, uint16_t& colWord) {
  int64_t row = last ? r.FLastRow : r.FFirstRow;
  int64_t col = last ? r.FLastCol : r.FFirstCol;
  const bool rowAbs = last ? r.FLastRowRel : r.FFirstRowRel;
  const bool colAbs = last ? r.FLastColRel : r.FFirstColRel;
  const bool modeB = FF.FMode == u'B';
  // Outside mode B the offsets of a relative item are resolved against the current cell: row
  // offset -1 in row 5 becomes row 4. In mode B they stay offsets and are stored as signed
  // numbers.
  if (r.FRelative && !modeB) {
    if (!rowAbs) row += FCurRow;
    if (!colAbs) col += FCurCol;
  }
  // All rows of a BIFF8 sheet (a whole column) are all 16384 rows of a BIFF5 sheet.
  if (last && FBiff5 && !modeB && !r.FRelative && r.FFirstRow == 0 && r.FLastRow == xlsMaxRow) row = 16383;
  int64_t rLo, rHi, cLo, cHi;
  // Mode B limits are those of the signed fields: 14 row bits in BIFF5 hold -8192 to 8191, 16 bits
  // in BIFF8 hold -32768 to 32767, and a column offset has 8 bits.
  if (modeB) {
    rLo = FBiff5 ? -8192 : -32768;
    rHi = FBiff5 ? 8191 : 32767;
    cLo = -128;
    cHi = 127;
  } else {
    rLo = 0;
    rHi = FBiff5 ? 16383 : xlsMaxRow;
    cLo = 0;
    cHi = xlsMaxCol;
  }
  int res = 1;
  // Out-of-range coordinates still give defined words through clamping, but the -1 tells Range and
  // Range3D to write an error token. The formula as a whole is still written.
  if (row < rLo || row > rHi || col < cLo || col > cHi) {
    res = -1;
    row = std::clamp(row, rLo, rHi);
    col = std::clamp(col, cLo, cHi);
  }
  // A set bit means relative. B1 with both parts relative has row 0 and column 1: BIFF8 stores
  // 0x0000 and 0xC001, BIFF5 puts the flags in the row word and stores 0xC000 and 0x01. A column
  // offset of -1 fills the low bits, and Corner recovers it from the lowest eight.
  const uint16_t flags = static_cast<uint16_t>((colAbs ? 0 : 0x4000) | (rowAbs ? 0 : 0x8000));
  if (FBiff5) {
    rowWord = static_cast<uint16_t>((static_cast<uint32_t>(row) & 0x3FFF) | flags);
    colWord = static_cast<uint16_t>(static_cast<uint32_t>(col) & 0xFF);
  } else {
    rowWord = static_cast<uint16_t>(static_cast<uint32_t>(row) & 0xFFFF);
    colWord = static_cast<uint16_t>((static_cast<uint32_t>(col) & 0x3FFF) | flags);
  }
  return res;
}

void TXLSFormula::TWriter::Coords(const uint16_t* rows, const uint16_t* cols, int n) {
  // BIFF8: rows then column words; BIFF5: row words then column bytes.
  for (int i = 0; i < n; ++i) FOut.AddWord(rows[i]);
  for (int i = 0; i < n; ++i) {
    if (FBiff5) FOut.AddByte(static_cast<uint8_t>(cols[i]));
    else FOut.AddWord(cols[i]);
  }
}

int TXLSFormula::TWriter::Range(const TXLSSyntaxItem& n, int c) {
  if (!n.FRangeValue) return -1;
  const TXLSRangeItem& r = *n.FRangeValue;
  const int32_t t = r.FRangeType;
  if (t == xlsRangeCell3D || t == xlsRangeArea3D || t == xlsRangeCell3DErr || t == xlsRangeArea3DErr)
    return Range3D(n, c);
  // The 3D types were passed on above, and this test depends on the remaining types lying between
  // xlsRangeCell and xlsRangeAreaErr in number.
  if (t < xlsRangeCell || t > xlsRangeAreaErr) return -1;
  const bool area = t == xlsRangeArea || t == xlsRangeAreaErr;
  bool error = t == xlsRangeCellErr || t == xlsRangeAreaErr;
  uint16_t rows[2] = {}, cols[2] = {};
  if (!error) {
    if (CellToRowCol(r, false, rows[0], cols[0]) != 1) error = true;
    if (area && CellToRowCol(r, true, rows[1], cols[1]) != 1) error = true;
  }
  // A value-class cell starts as 0x44. Adding 6 turns it into the error token 0x4A, adding 8 into
  // the relative token 0x4C. The relative form is used in mode B alone, since elsewhere
  // CellToRowCol has already resolved the offsets.
  uint8_t code = static_cast<uint8_t>((area ? 0x25 : 0x24) + c * 0x20);
  if (error) {
    code = static_cast<uint8_t>(code + 6);
    // An error token keeps the length of the normal one, so the size computed before stays right;
    // its coordinates are zeroed so that clamped values do not get into the file.
    rows[0] = rows[1] = cols[0] = cols[1] = 0;
  } else if (r.FRelative && FF.FMode == u'B') {
    code = static_cast<uint8_t>(code + 8);
  }
  FOut.AddByte(code);
  Coords(rows, cols, area ? 2 : 1);
  return 1;
}

int TXLSFormula::TWriter::Range3D(const TXLSSyntaxItem& n, int c) {
  const TXLSRangeItem& r = *n.FRangeValue;
  IXLSExternRefs* ext = FF.FExtern;
  if (!ext) return -1;
  const int32_t t = r.FRangeType;
  const bool area = t == xlsRangeArea3D || t == xlsRangeArea3DErr;
  bool error = t == xlsRangeCell3DErr || t == xlsRangeArea3DErr;
  int32_t xti = 0, sb = 0, s1 = 0, s2 = 0;
  if (FBiff5) {
    // BIFF5 has no index into a sheet table, so the sheet numbers themselves are needed. A failure
    // code from the table is handed on unchanged, and numbers below 1, which name no sheet, are
    // refused.
    const int res = ext->GetSheetIndexes(r.FExternID, sb, s1, s2);
    if (res != 1) return res;
    if (s1 < 1 || s2 < 1 || s1 > 0x8000 || s2 > 0x8000) return -1;
  } else {
    xti = ext->GetExternIndex(r.FExternID);
    if (xti < 1 || xti > 0x10000) return -1;
  }
  uint16_t rows[2] = {}, cols[2] = {};
  if (!error) {
    if (CellToRowCol(r, false, rows[0], cols[0]) != 1) error = true;
    if (area && CellToRowCol(r, true, rows[1], cols[1]) != 1) error = true;
  }
  uint8_t code = static_cast<uint8_t>((area ? 0x3B : 0x3A) + c * 0x20);
  if (error) {
    code = static_cast<uint8_t>(code + 2);
    rows[0] = rows[1] = cols[0] = cols[1] = 0;
  }
  FOut.AddByte(code);
  if (FBiff5) {
    static const uint8_t zeros[8] = {};
    // The first sheet is stored negated and both sheets again counted from 0. Sheets 2 to 3 give
    // 0xFFFE, eight zero bytes, 1 and 2.
    FOut.AddWord(static_cast<uint16_t>(-s1));
    FOut.AddBytes(zeros, 8);
    FOut.AddWord(static_cast<uint16_t>(s1 - 1));
    FOut.AddWord(static_cast<uint16_t>(s2 - 1));
  } else {
    FOut.AddWord(static_cast<uint16_t>(xti - 1));
  }
  Coords(rows, cols, area ? 2 : 1);
  return 1;
}

int TXLSFormula::GetData(const TXLSSyntaxItem& Tree, TXLSBlob& lData, int32_t CurRow, int32_t CurCol,
                         int32_t CurSheetID, int aClass, int32_t* ArrayTokens) {
  // On success lData holds a length word and the tokens; on failure it is left empty. Previous
  // contents are dropped in either case, so callers cannot append with this method.
  lData.Reset();
  int32_t arrays = 0;
  const int32_t size = TWriter::Size(*this, Tree, 1, arrays);
  // Size reports excess depth and an unwritable item alike with -1, so the depth is measured again
  // to choose the right error code.
  if (size < 1) return XLSTreeDepth(Tree) > xlsMaxFormulaDepth ? xlsFormulaTooDeep : -1;
  if (size > 0xFFFF) return xlsFormulaTooLarge;
  if (ArrayTokens) *ArrayTokens = arrays;
  // The sheet is stored in the object just for the time of the writing and set back to 0
  // afterwards.
  FCurSheetID = CurSheetID;
  lData.AddWord(static_cast<uint16_t>(size));
  TWriter w(*this, lData, CurRow, CurCol);
  // Any class outside 0 to 2 falls back to value class, since a larger number would shift the
  // token codes out of their range.
  int res = w.Item(Tree, aClass < 0 || aClass > 2 ? 1 : aClass);
  FCurSheetID = 0;
  // The size was computed before writing; a writer that disagrees is a fault, not a formula.
  if (res == 1 && lData.GetDataSize() != static_cast<uint32_t>(size) + 2) res = -1;
  if (res != 1) lData.Reset();
  return res;
}

int TXLSFormula::GetStoreData(const TXLSSyntaxItem& aFormula, TXLSBlob& lData, int32_t CurRow, int32_t CurCol,
                              int32_t CurSheetID) {
  return GetData(aFormula, lData, CurRow, CurCol, CurSheetID, 1);
}

int TXLSFormula::GetStoreDataExt(const TXLSSyntaxItem& aFormula, TXLSBlob& lData, int32_t CurRow, int32_t CurCol,
                                 int32_t CurSheetID, int aClass) {
  return GetData(aFormula, lData, CurRow, CurCol, CurSheetID, aClass);
}

int TXLSFormula::AppendConstants(const TXLSCompiledFormula& CompiledFormula, int32_t ArrayTokens, TXLSBlob& lData) {
  // Each array token needs its constants behind the tokens; a formula that
  // lacks them would be written as invalid bytes.
  const int32_t have = CompiledFormula.FExtData ? CompiledFormula.FExtData->GetCount() : 0;
  // Missing and surplus constants are both refused, because tokens and constants are matched by
  // nothing but their number and order.
  if (ArrayTokens != have) return -1;
  if (have == 0) return 1;
  return CompiledFormula.GetExternalData(lData, FFileFormat, FCodePage);
}

int TXLSFormula::GetFormulaData(const TXLSCompiledFormula& CompiledFormula, TXLSBlob& lData, int32_t CurRow,
                                int32_t CurCol, int32_t CurSheetID) {
  return GetStoreDataExt(CompiledFormula, lData, CurRow, CurCol, CurSheetID, 1);
}

int TXLSFormula::GetStoreDataExt(const TXLSCompiledFormula& CompiledFormula, TXLSBlob& lData, int32_t CurRow,
                                 int32_t CurCol, int32_t CurSheetID, int aClass) {
  lData.Reset();
  if (!CompiledFormula.FTree) return -1;
  int32_t arrays = 0;
  // The constants follow the tokens but are not included in the length word. If they fail, the
  // tokens are dropped too, so lData holds a complete formula or nothing.
  int res = GetData(*CompiledFormula.FTree, lData, CurRow, CurCol, CurSheetID, aClass, &arrays);
  if (res == 1) res = AppendConstants(CompiledFormula, arrays, lData);
  if (res != 1) lData.Reset();
  return res;
}

int TXLSFormula::GetStoreData(const TXLSCompiledFormula& CompiledFormula, TXLSBlob& lData, int32_t CurRow,
                              int32_t CurCol, int32_t CurSheetID) {
  // A cell of an array formula stores no tokens of its own formula, just one token that points to
  // the root cell. The formula itself is written by GetArrayFormulaData.
  if (const TXLSArrayFormula* a = CompiledFormula.FArrayFormula.get()) {
    lData.Reset();
    if (a->FRootRow < 0 || a->FRootRow > xlsMaxRow || a->FRootCol < 0 || a->FRootCol > 0xFFFF) return -1;
    // The length 5 is the code byte plus a row word and a column word. Here the column takes 16
    // bits, hence the wider limit in the check above.
    lData.AddWord(5);
    lData.AddByte(0x01);
    lData.AddWord(static_cast<uint16_t>(a->FRootRow));
    lData.AddWord(static_cast<uint16_t>(a->FRootCol));
    return 1;
  }
  return GetFormulaData(CompiledFormula, lData, CurRow, CurCol, CurSheetID);
}

int TXLSFormula::GetArrayFormulaData(const TXLSCompiledFormula& CompiledFormula, int32_t ACurSheetID,
                                     TXLSBlob& AData) {
  AData.Reset();
  const TXLSArrayFormula* a = CompiledFormula.FArrayFormula.get();
  // Only the root cell of the array may produce this record. When no separate root formula is set,
  // the formula passed in serves as its own root.
  if (!a || !a->FIsRootFormula) return -1;
  const TXLSCompiledFormula* root = a->FRootFormula ? a->FRootFormula : &CompiledFormula;
  if (a->FFirstRow < 0 || a->FLastRow > xlsMaxRow || a->FFirstCol < 0 || a->FLastCol > xlsMaxCol ||
      a->FFirstRow > a->FLastRow || a->FFirstCol > a->FLastCol)
    return -1;
  AData.AddWord(static_cast<uint16_t>(a->FFirstRow));
  AData.AddWord(static_cast<uint16_t>(a->FLastRow));
  AData.AddByte(static_cast<uint8_t>(a->FFirstCol));
  AData.AddByte(static_cast<uint8_t>(a->FLastCol));
  AData.AddWord(2);  // calculate on load
  AData.AddLong(0);
  // The tokens go into a blob of their own because GetFormulaData resets its target, which would
  // wipe out the header written above. Relative references are resolved against the root cell.
  TXLSBlob f;
  const int res = GetFormulaData(*root, f, a->FRootRow, a->FRootCol, ACurSheetID);
  if (res != 1) {
    AData.Reset();
    return res;
  }
  AData.Add(&f);
  return 1;
}

// ---- reading ----

namespace {

// The depth of the subtree is kept beside it so that each push can test the limit without walking
// the tree again.
struct TStackEntry {
  std::unique_ptr<TXLSSyntaxItem> Item;
  int32_t Depth;
};

}  // namespace

class TXLSFormula::TReader {
 public:
  TReader(TXLSFormula& F, int BiffVer) : FF(F), FBiff8(!IsBiff5Ver(BiffVer)) {}

  // Translates the tokens of [Offset, Offset + Size) within Data; Level is
  // the nesting of memory functions.
  std::unique_ptr<TXLSSyntaxItem> Translate(std::span<const uint8_t> Data, uint32_t& Offset, uint32_t Size,
                                            int32_t Level);

 private:
  // Refuses an item that would make the tree too deep, and the item is then freed. Single tokens
  // have depth 1, so their callers do not look at the result.
  bool Push(std::unique_ptr<TXLSSyntaxItem> n, int32_t depth) {
    if (depth > xlsMaxFormulaDepth) return false;
    FStack.push_back(TStackEntry{std::move(n), depth});
    return true;
  }
  bool Pop(TStackEntry& e) {
    if (FStack.empty()) return false;
    e = std::move(FStack.back());
    FStack.pop_back();
    return true;
  }
  int Range(TXLSCursor& r, uint8_t code, uint8_t base);
  void Corner(bool rel, int32_t& row, bool& rowAbs, int32_t& col, bool& colAbs, uint16_t rowWord, uint16_t colWord);

  TXLSFormula& FF;
  bool FBiff8;
  // Holds finished operands in the order they were read. Nested calls of Translate share it, each
  // leaving the entries below its own base alone.
  std::vector<TStackEntry> FStack;
};

namespace {

// An item that can stand for a reference: a cell or area, a name, a call, a
// reference operation or one of these in parentheses.
bool IsReferenceOperand(const TXLSSyntaxItem& n) noexcept {
  switch (n.FItemType) {
    case xlsItemRange: case xlsItemName: case xlsItemFunc: case xlsItemMemFunc:
    case xlsItemUnion: case xlsItemIsect: case xlsItemRangeOp:
      return true;
    case xlsItemParentheses:
      // The recursion goes through parentheses only and stays bounded, because Push has already
      // limited the depth of the operand.
      return n.GetChildCount() == 1 && IsReferenceOperand(*n.GetChild(1));
    default:
      return false;
  }
}

// The table is ordered by token code from 0x03, so 0x05 picks entry 2, multiplication. 0 means
// that the code is no binary operator, and Translate goes on to its switch.
int32_t BinaryItem(uint8_t code) noexcept {
  static const int32_t kinds[] = {xlsItemAdd, xlsItemSub, xlsItemMul, xlsItemDiv, xlsItemPower, xlsItemConcat,
                                  xlsItemLT,  xlsItemLE,  xlsItemEQ,  xlsItemGE,  xlsItemGT,    xlsItemNE};
  if (code >= 0x03 && code <= 0x0E) return kinds[code - 0x03];
  if (code == 0x10) return xlsItemUnion;
  if (code == 0x0F) return xlsItemIsect;
  if (code == 0x11) return xlsItemRangeOp;
  return 0;
}

}  // namespace

std::unique_ptr<TXLSSyntaxItem> TXLSFormula::TReader::Translate(std::span<const uint8_t> Data, uint32_t& Offset,
                                                                uint32_t Size, int32_t Level) {
  // Each nested memory function costs one call, so this bounds the recursion even before any item
  // is pushed.
  if (Level > xlsMaxFormulaDepth) return nullptr;
  const uint64_t end64 = uint64_t{Offset} + Size;
  if (end64 > Data.size()) return nullptr;  // the tokens must lie within the bytes given
  const uint32_t end = static_cast<uint32_t>(end64);
  // The cursor sees the bytes up to the end of the tokens and no further, so a token cut short
  // fails instead of reading on into the constants. Positions still count from the start of Data.
  TXLSCursor r = CursorAt(Data.first(end), Offset);
  const size_t base = FStack.size();  // memory functions translate on the same stack
  auto fail = [&]() -> std::unique_ptr<TXLSSyntaxItem> {
    FStack.resize(base);
    return nullptr;
  };
  while (!r.AtEnd()) {
    const uint8_t code = r.U8();
    if (!r.Ok() || code >= 0x80) return fail();
    // Strips the class bits: 0x44 and 0x64 both become 0x24, so one case handles the three
    // classes. Codes below 0x20 have no class and are taken as they are.
    const uint8_t b = code < 0x20 ? code : static_cast<uint8_t>((code & 0x1F) | 0x20);
    if (const int32_t kind = BinaryItem(code); kind != 0) {
      TStackEntry right, left;
      // Testing against base keeps a memory function from using operands that belong to the
      // expression around it. The right operand comes off first because it was pushed last.
      if (FStack.size() < base + 2) return fail();
      Pop(right);
      Pop(left);
      // " " and ":" join references only (a number there is no formula).
      if ((kind == xlsItemIsect || kind == xlsItemRangeOp) &&
          (!IsReferenceOperand(*left.Item) || !IsReferenceOperand(*right.Item)))
        return fail();
      auto n = std::make_unique<TXLSSyntaxItem>(kind);
      n->AddChild(std::move(left.Item));
      n->AddChild(std::move(right.Item));
      if (!Push(std::move(n), std::max(left.Depth, right.Depth) + 1)) return fail();
      continue;
    }
    switch (b) {
      case 0x12: case 0x13: case 0x14: case 0x15: {
        static const int32_t kinds[] = {xlsItemUnaryPlus, xlsItemUnaryMinus, xlsItemPercent, xlsItemParentheses};
        TStackEntry child;
        if (FStack.size() < base + 1) return fail();
        Pop(child);
        auto n = std::make_unique<TXLSSyntaxItem>(kinds[b - 0x12]);
        n->AddChild(std::move(child.Item));
        if (!Push(std::move(n), child.Depth + 1)) return fail();
        break;
      }
      case 0x17: {
        auto n = std::make_unique<TXLSSyntaxItem>(xlsItemString);
        if (!ReadFormulaString(r, true, FBiff8, FF.FCodePage, n->FValue)) return fail();
        Push(std::move(n), 1);
        break;
      }
      case 0x1D: {
        const uint8_t v = r.U8();
        if (!r.Ok()) return fail();
        auto n = std::make_unique<TXLSSyntaxItem>(xlsItemBoolean);
        n->FIntValue = v == 1 ? 1 : 0;  // as everything that reads it takes it
        Push(std::move(n), 1);
        break;
      }
      case 0x1E: {
        const uint16_t v = r.U16();
        if (!r.Ok()) return fail();
        // Short integers become ordinary numbers, so this token is written back in the longer 0x1F
        // form.
        auto n = std::make_unique<TXLSSyntaxItem>(xlsItemNumber);
        n->FDecValue = v;
        Push(std::move(n), 1);
        break;
      }
      case 0x1F: {
        const double d = r.F64();
        if (!r.Ok()) return fail();
        auto n = std::make_unique<TXLSSyntaxItem>(xlsItemNumber);
        n->FDecValue = d;
        Push(std::move(n), 1);
        break;
      }
      case 0x20: {  // array constant; its values follow the tokens
        if (!r.Skip(7)) return fail();
        auto n = std::make_unique<TXLSSyntaxItem>(xlsItemArray);
        // The full code, class included, is kept here. The values are read later by
        // GetTranslatedFormula, once the number of array tokens is known.
        n->FIntValue = code;
        Push(std::move(n), 1);
        break;
      }
      case 0x19: {  // attribute
        uint8_t opt;
        uint16_t data;
        if (!r.Read(opt, data)) return fail();
        // Option 0x04 is followed by a table of data+1 words, so data 2 means skipping 6 bytes.
        // Option 0x10 is a sum of one argument. The others need nothing beyond the three bytes
        // already read and leave no node.
        if (opt == 0x04) {
          if (!r.Skip((size_t{data} + 1) * 2)) return fail();
        } else if (opt == 0x10) {
          TStackEntry child;
          if (FStack.size() < base + 1) return fail();
          Pop(child);
          auto n = std::make_unique<TXLSSyntaxItem>(xlsItemFunc);
          // The short form becomes a normal call of SUM with one child, so text and writing need
          // no special case; it is written back as a function token.
          n->FValue = u"SUM";
          n->FIntValue = 4;
          n->AddChild(std::move(child.Item));
          if (!Push(std::move(n), child.Depth + 1)) return fail();
        }
        break;
      }
      case 0x21:
      case 0x22: {
        uint8_t cnt = 0;
        uint16_t id;
        int32_t count;
        if (b == 0x21) {
          if (!r.Read(id)) return fail();
          // The fixed-count token does not carry its argument count, so a function that the table
          // reports with a negative count cannot be read this way.
          count = FF.FFuncs->GetArgsCnt(id);
          if (count < 0) return fail();
        } else {
          if (!r.Read(cnt, id)) return fail();
          count = cnt;
        }
        if (FStack.size() < base + static_cast<size_t>(count)) return fail();
        auto n = std::make_unique<TXLSSyntaxItem>(xlsItemFunc);
        n->FIntValue = id;
        n->FValue = FF.FFuncs->GetName(id);
        int32_t depth = 0;
        // The arguments are the topmost count entries and already lie from left to right. With no
        // arguments first equals the stack size, and the call gets depth 1.
        const size_t first = FStack.size() - static_cast<size_t>(count);
        for (size_t i = first; i < FStack.size(); ++i) {
          depth = std::max(depth, FStack[i].Depth);
          n->AddChild(std::move(FStack[i].Item));
        }
        FStack.resize(first);
        if (!Push(std::move(n), depth + 1)) return fail();
        break;
      }
      case 0x23: {
        uint16_t index;
        // The filler after the index is 2 bytes in BIFF8 and 12 in BIFF5, the same lengths that
        // Name writes.
        if (!r.Read(index) || !r.Skip(FBiff8 ? 2 : 12)) return fail();
        auto n = std::make_unique<TXLSSyntaxItem>(xlsItemName);
        n->FIntValue = index;
        Push(std::move(n), 1);
        break;
      }
      case 0x39: {
        auto n = std::make_unique<TXLSSyntaxItem>(xlsItemName);
        n->FRangeValue = std::make_unique<TXLSRangeItem>();
        IXLSExternRefs* ext = FF.FExtern;
        uint16_t index;
        if (FBiff8) {
          uint16_t xti;
          if (!r.Read(xti, index) || !r.Skip(2)) return fail();
          int32_t sb, s1, s2;
          // The index in the token counts from 0, the extern table from 1. The lookup must succeed
          // here, because writing and text depend on the same entry later.
          if (!ext || ext->GetSheetIndexes(int32_t{xti} + 1, sb, s1, s2) != 1) return fail();
          // A name of another SUPBOOK keeps its XTI and its EXTERNNAME index.
          // A name of the workbook itself keeps its XTI too, also one without
          // a sheet (a workbook-level name), so it is written back as this
          // token: readers follow a NAME token into the name, which for a
          // macro name whose formula is this very token never ends.
          const bool own = sb == ext->GetSelfBookIndex();
          if (!own && ext->GetExternNameText(int32_t{xti} + 1, index).empty()) return fail();
          n->FRangeValue->FExternID = int32_t{xti} + 1;
        } else {
          uint16_t book;
          if (!r.Read(book) || !r.Skip(8) || !r.Read(index) || !r.Skip(12)) return fail();
          if (static_cast<int16_t>(book) >= 0) return fail();  // only names of the workbook itself
          // When the table has no entry for the name, the extern ID becomes 0, and the name is
          // from then on treated as unqualified.
          const int32_t id = ext ? ext->GetExternIDByNameID(index) : -1;
          n->FRangeValue->FExternID = id < 0 ? 0 : id;
        }
        n->FIntValue = index;
        Push(std::move(n), 1);
        break;
      }
      case 0x24: case 0x25: case 0x2A: case 0x2B: case 0x2C: case 0x2D:
      case 0x3A: case 0x3B: case 0x3C: case 0x3D: {
        const int res = Range(r, code, b);
        if (res != 1) return fail();
        break;
      }
      case 0x29: {
        auto n = std::make_unique<TXLSSyntaxItem>(xlsItemMemFunc);
        const uint16_t size = r.U16();
        if (!r.Ok()) return fail();
        int32_t depth = 1;
        if (size != 0) {
          if (r.Left() < size) return fail();
          // The inner call gets the whole of Data with its own copy of the position. The test
          // above keeps its tokens within the outer block, and the outer cursor has to skip them
          // itself afterwards. Size 0 gives a node without a child.
          uint32_t pos = static_cast<uint32_t>(r.Pos());
          auto inner = Translate(Data, pos, size, Level + 1);
          if (!inner) return fail();
          // Translate returns just the tree, so the depth has to be measured again before the node
          // can be tested by Push.
          depth = XLSTreeDepth(*inner) + 1;
          n->AddChild(std::move(inner));
          if (!r.Skip(size)) return fail();
        }
        if (!Push(std::move(n), depth)) return fail();
        break;
      }
      default:
        // 0x00..0x02, 0x0F, 0x11, 0x16 (missing argument), 0x18, 0x1A..0x1C
        // (error constant), 0x26..0x28, 0x2E, 0x2F, 0x30..0x38, 0x3E, 0x3F.
        return fail();
    }
  }
  // Exactly one entry must remain: none means that the tokens held no expression, and more than
  // one that an operator was lacking.
  if (FStack.size() != base + 1) return fail();
  auto tree = std::move(FStack.back().Item);
  FStack.pop_back();
  Offset = static_cast<uint32_t>(r.Pos());
  return tree;
}

void TXLSFormula::TReader::Corner(bool rel, int32_t& row, bool& rowAbs, int32_t& col, bool& colAbs, uint16_t rowWord,
                                  uint16_t colWord) {
  // BIFF8: flags in the column word; BIFF5: in the row word.
  const uint16_t flags = FBiff8 ? colWord : rowWord;
  rowAbs = (flags & 0x8000) == 0;
  colAbs = (flags & 0x4000) == 0;
  if (FBiff8) {
    row = rowWord;
    col = colWord & 0xFF;
    // A relative row is a signed 16-bit offset, so 0xFFFF reads as -1. An absolute row keeps its
    // unsigned value, where the same bits mean the last row.
    if (rel && !rowAbs) row = static_cast<int16_t>(rowWord);
  } else {
    row = rowWord & 0x3FFF;
    col = colWord & 0xFF;
    // The row has 14 bits, and bit 0x2000 is its sign: 0x3FFF less 0x4000 is -1.
    if (rel && !rowAbs && (row & 0x2000)) row -= 0x4000;
  }
  // Column offsets are signed bytes in both versions, so 0xFF reads as -1. This comes after the
  // branches because it needs the column already cut to eight bits.
  if (rel && !colAbs) col = static_cast<int8_t>(static_cast<uint8_t>(col));
}

int TXLSFormula::TReader::Range(TXLSCursor& r, uint8_t code, uint8_t b) {
  auto n = std::make_unique<TXLSSyntaxItem>(xlsItemRange);
  n->FIntValue = code;
  n->FRangeValue = std::make_unique<TXLSRangeItem>();
  TXLSRangeItem& ri = *n->FRangeValue;
  const bool area = b == 0x25 || b == 0x2B || b == 0x2D || b == 0x3B || b == 0x3D;
  const bool error = b == 0x2A || b == 0x2B || b == 0x3C || b == 0x3D;
  const bool is3D = b >= 0x3A;
  // Only the 0x2C and 0x2D tokens hold offsets. For the other codes the numbers are positions,
  // even where the flags say that a part is relative.
  ri.FRelative = b == 0x2C || b == 0x2D;
  if (is3D) {
    ri.FRangeType = error ? (area ? xlsRangeArea3DErr : xlsRangeCell3DErr) : (area ? xlsRangeArea3D : xlsRangeCell3D);
    IXLSExternRefs* ext = FF.FExtern;
    if (!ext) return -1;
    if (FBiff8) {
      uint16_t xti;
      if (!r.Read(xti)) return -1;
      int32_t sb, s1, s2;
      if (ext->GetSheetIndexes(int32_t{xti} + 1, sb, s1, s2) != 1) return -1;
      // Sheets of another workbook are kept when that workbook names them.
      std::u16string names;
      if (sb != ext->GetSelfBookIndex() && ext->GetSheetNames(int32_t{xti} + 1, names) != 1) return -1;
      ri.FExternID = int32_t{xti} + 1;
    } else {
      uint16_t book, first, last;
      if (!r.Read(book) || !r.Skip(8) || !r.Read(first, last)) return -1;
      // A positive book number is refused, as is a sheet number of 0xFFFF. The sheets count from 0
      // in the token and from 1 in the extern table, hence the added ones.
      if (static_cast<int16_t>(book) > 0 || first == 0xFFFF || last == 0xFFFF) return -1;
      const int32_t id = ext->GetExternID(int32_t{first} + 1, int32_t{last} + 1);
      if (id <= 0) return -1;
      ri.FExternID = id;
    }
  } else {
    ri.FRangeType = error ? (area ? xlsRangeAreaErr : xlsRangeCellErr) : (area ? xlsRangeArea : xlsRangeCell);
  }
  if (error) {
    // The coordinates of an error token are passed over: 4 or 8 bytes in BIFF8, 3 or 6 in BIFF5.
    // The flags are set to absolute so that a later move leaves the zero coordinates unchanged.
    if (!r.Skip(FBiff8 ? (area ? 8 : 4) : (area ? 6 : 3))) return -1;
    ri.FFirstRowRel = ri.FLastRowRel = ri.FFirstColRel = ri.FLastColRel = true;
  } else if (area) {
    uint16_t r1, r2, c1 = 0, c2 = 0;
    if (!r.Read(r1, r2)) return -1;
    if (FBiff8) {
      if (!r.Read(c1, c2)) return -1;
    } else {
      uint8_t a, z;
      if (!r.Read(a, z)) return -1;
      c1 = a;
      c2 = z;
    }
    Corner(ri.FRelative, ri.FFirstRow, ri.FFirstRowRel, ri.FFirstCol, ri.FFirstColRel, r1, c1);
    Corner(ri.FRelative, ri.FLastRow, ri.FLastRowRel, ri.FLastCol, ri.FLastColRel, r2, c2);
  } else {
    uint16_t rw, cw = 0;
    if (!r.Read(rw)) return -1;
    if (FBiff8) {
      if (!r.Read(cw)) return -1;
    } else {
      uint8_t a;
      if (!r.Read(a)) return -1;
      cw = a;
    }
    Corner(ri.FRelative, ri.FFirstRow, ri.FFirstRowRel, ri.FFirstCol, ri.FFirstColRel, rw, cw);
    // Both corners of a cell are kept equal, as TXLSRangeItem::CopyObject does as well.
    ri.FLastRow = ri.FFirstRow;
    ri.FLastRowRel = ri.FFirstRowRel;
    ri.FLastCol = ri.FFirstCol;
    ri.FLastColRel = ri.FFirstColRel;
  }
  Push(std::move(n), 1);
  return 1;
}

std::unique_ptr<TXLSSyntaxItem> TXLSFormula::GetTranslated(std::span<const uint8_t> Data, uint32_t& Offset,
                                                           int32_t FormulaSize, int BiffVer) {
  // The size is converted to unsigned below, where a negative one would turn into a huge length.
  if (FormulaSize < 0) return nullptr;
  TReader reader(*this, BiffVer);
  return reader.Translate(Data, Offset, static_cast<uint32_t>(FormulaSize), 0);
}

std::unique_ptr<TXLSSyntaxItem> TXLSFormula::GetTranslated(std::span<const uint8_t> Data, uint32_t& Offset,
                                                           int BiffVer) {
  TXLSCursor r = CursorAt(Data, Offset);
  const uint16_t size = r.U16();
  if (!r.Ok()) return nullptr;
  // Reads behind the length word with a separate position, so the caller's Offset moves past word
  // and tokens on success and stays where it was on failure.
  uint32_t pos = Offset + 2;
  auto tree = GetTranslated(Data, pos, size, BiffVer);
  if (tree) Offset = pos;
  return tree;
}

std::unique_ptr<TXLSCompiledFormula> TXLSFormula::GetTranslatedFormula(std::span<const uint8_t> Data,
                                                                       uint32_t Offset, int32_t FormulaSize,
                                                                       int BiffVer) {
  uint32_t pos = Offset;
  auto tree = GetTranslated(Data, pos, FormulaSize, BiffVer);
  if (!tree) return nullptr;
  // Exactly one array constant per array token, read from behind the tokens:
  // a formula keeps its constants or is not taken.
  const int32_t arrays = XLSArrayTokenCount(*tree);
  std::unique_ptr<TXLSFormulatArrays> ext;
  if (arrays > 0) {
    ext = std::make_unique<TXLSFormulatArrays>();
    if (ext->Parse(Data, pos, BiffVer, arrays, FCodePage) != 1) return nullptr;
  }
  return std::make_unique<TXLSCompiledFormula>(std::move(tree), std::move(ext));
}

std::unique_ptr<TXLSCompiledFormula> TXLSFormula::GetTranslatedFormula(std::span<const uint8_t> Data,
                                                                       uint32_t Offset, int BiffVer) {
  TXLSCursor r = CursorAt(Data, Offset);
  // Expects a length word at Offset. The length covers the tokens alone, so the constants are
  // still found behind them.
  const uint16_t size = r.U16();
  if (!r.Ok()) return nullptr;
  return GetTranslatedFormula(Data, Offset + 2, size, BiffVer);
}

bool IsExternName(IXLSExternRefs& Refs, const TXLSSyntaxItem& Item) {
  // The name text decides: a qualified name whose entry gives no extern name is handled as a name
  // of this workbook. Writing and text both use this test and so agree on what FIntValue means.
  return Item.FItemType == xlsItemName && Item.FRangeValue && Item.FRangeValue->FExternID > 0 &&
         !Refs.GetExternNameText(Item.FRangeValue->FExternID, Item.FIntValue).empty();
}

// ---- text ----

namespace {

void AppendNumber(std::u16string& s, int64_t v) {
  const std::string t = std::to_string(v);
  for (char c : t) s.push_back(static_cast<char16_t>(c));
}

// How tightly the parser binds an item: comparisons 0 (to the right), + - &
// 1, * / 2, ^ 3 (these to the left), % 4, a sign 5, operands 6.
int Binding(const TXLSSyntaxItem* Item) noexcept {
  if (!Item) return 6;
  switch (Item->FItemType) {
    case xlsItemEQ: case xlsItemNE: case xlsItemGT: case xlsItemLT: case xlsItemGE: case xlsItemLE: return 0;
    case xlsItemAdd: case xlsItemSub: case xlsItemConcat: return 1;
    case xlsItemMul: case xlsItemDiv: return 2;
    case xlsItemPower: return 3;
    case xlsItemPercent: return 4;
    case xlsItemUnaryMinus: case xlsItemUnaryPlus: return 5;
    // Reference operators fall in here and count as operands, which is why NeedsParentheses tests
    // for them separately.
    default: return 6;
  }
}

// Whether child Index (1-based) of an operator needs parentheses so that the
// text parses back to the same tree. Formula bytes carry no grouping of their
// own unless the file added parenthesis tokens.
bool NeedsParentheses(const TXLSSyntaxItem& Parent, int32_t Index) noexcept {
  const int outer = Binding(&Parent), inner = Binding(Parent.GetChild(Index));
  // The operands of " " and ":" are references: anything else, or another
  // reference operator, is grouped.
  if (Parent.FItemType == xlsItemIsect || Parent.FItemType == xlsItemRangeOp) {
    const TXLSSyntaxItem* c = Parent.GetChild(Index);
    return inner < 6 || (c && IsReferenceOperator(c->FItemType));
  }
  switch (outer) {
    case 0: return Index == 1 && inner == 0;                     // a<b<c is a<(b<c)
    // These operators group to the left, so an equal level needs parentheses on the right alone:
    // (1-2)-3 is written plainly, while 1-(2-3) has inner 1 <= outer 1 and is wrapped. In (1+2)*3
    // the left child has 1 < 2 and is wrapped too.
    case 1: case 2: case 3: return Index == 1 ? inner < outer : inner <= outer;
    case 4: return inner < 4;                                    // (1+2)%, A1%%
    case 5: return inner < 5;                                    // -(2^2), -(A1%)
    default: return false;
  }
}

}  // namespace

int TXLSFormula::GetFormulaText(const TXLSSyntaxItem& Item, int32_t CurRow, int32_t CurCol, std::u16string& Text) {
  // Trees beyond the limit are refused as in writing. Text is assigned at the very end, so a
  // failure leaves the caller's string as it was.
  if (XLSTreeDepth(Item) > xlsMaxFormulaDepth) return -1;

  // One frame per open node. next counts the children already started, so when a frame is back on
  // top it tells which separator or closing text is due.
  struct TFrame {
    const TXLSSyntaxItem* n;
    int32_t next;  // next child to render
    bool wrap = false;  // in parentheses the tree does not hold
  };

  // Renders a reference; false fails the whole text.
  auto rangeText = [&](const TXLSRangeItem& r, std::u16string& out) -> bool {
    const int32_t t = r.FRangeType;
    if (t >= xlsRangeCellErr && t <= xlsRangeArea3DErr) {
      out += u"#REF!";
      return true;
    }
    if (t < xlsRangeCell || t > xlsRangeArea3D) return false;
    std::u16string prefix;
    if (t == xlsRangeCell3D || t == xlsRangeArea3D) {
      std::u16string names;
      if (!FExtern || FExtern->GetSheetNames(r.FExternID, names) != 1) {
        out += u"#REF!";
        return false;
      }
      prefix = names + u"!";
    }
    // Offsets are resolved in 64 bits against the current cell, so the range test that follows
    // sees the true position. With offset -2 in row 1 the row is -1 and the reference shows as
    // #REF!.
    auto at = [&](int32_t v, bool abs, int32_t cur) { return r.FRelative && !abs ? int64_t{v} + cur : int64_t{v}; };
    const int64_t r1 = at(r.FFirstRow, r.FFirstRowRel, CurRow), c1 = at(r.FFirstCol, r.FFirstColRel, CurCol);
    const int64_t r2 = at(r.FLastRow, r.FLastRowRel, CurRow), c2 = at(r.FLastCol, r.FLastColRel, CurCol);
    auto bad = [](int64_t row, int64_t col) { return row < 0 || row > xlsMaxRow || col < 0 || col > xlsMaxCol; };
    std::u16string s;
    auto cell = [&](int64_t row, int64_t col, bool rowAbs, bool colAbs) {
      if (colAbs) s.push_back(u'$');
      AppendColLetters(s, static_cast<uint32_t>(col));
      if (rowAbs) s.push_back(u'$');
      AppendNumber(s, row + 1);
    };
    bool valid = true;
    if (t == xlsRangeCell || t == xlsRangeCell3D) {
      if (bad(r1, c1)) valid = false;
      else cell(r1, c1, r.FFirstRowRel, r.FFirstColRel);
    } else if (bad(r1, c1) || bad(r2, c2)) {
      valid = false;
    } else if (c1 == 0 && c2 == xlsMaxCol) {
      // An area over all columns is written as rows, zero-based rows 2 to 4 giving 3:5. This is
      // tested before whole columns, so an area that covers the entire sheet is also written as
      // rows.
      if (r.FFirstRowRel) s.push_back(u'$');
      AppendNumber(s, r1 + 1);
      s.push_back(u':');
      if (r.FLastRowRel) s.push_back(u'$');
      AppendNumber(s, r2 + 1);
    } else if (r1 == 0 && (r2 == xlsMaxRow || r2 == 16383)) {
      // Row 16383 is the last one of a BIFF5 sheet, so an area down to it counts as whole columns
      // as well, and A:C keeps its short form.
      if (r.FFirstColRel) s.push_back(u'$');
      AppendColLetters(s, static_cast<uint32_t>(c1));
      s.push_back(u':');
      if (r.FLastColRel) s.push_back(u'$');
      AppendColLetters(s, static_cast<uint32_t>(c2));
    } else {
      cell(r1, c1, r.FFirstRowRel, r.FFirstColRel);
      s.push_back(u':');
      cell(r2, c2, r.FLastRowRel, r.FLastColRel);
    }
    out += prefix;
    // The sheet prefix stays even when the cell is out of range, giving for example Sheet1!#REF!.
    // That is still a valid text, so the result is true.
    out += valid ? s : std::u16string(u"#REF!");
    return true;
  };

  // Iterative in-order rendering: a node writes its text before, between and after its children.
  std::u16string out;
  std::vector<TFrame> stack{{&Item, 0}};
  // The frame of an operator's next child, opening parentheses where its
  // grouping needs them.
  auto operand = [&](TFrame& f) -> TFrame {
    // The opening parenthesis has to be written before the child is rendered; the matching one
    // follows from the child's own frame through its wrap flag.
    const int32_t i = ++f.next;
    const bool wrap = NeedsParentheses(*f.n, i);
    if (wrap) out += u"(";
    return {f.n->GetChild(i), 0, wrap};
  };
  while (!stack.empty()) {
    // f refers into the vector and becomes invalid as soon as a frame is pushed, so each push is
    // followed at once by continue.
    TFrame& f = stack.back();
    const TXLSSyntaxItem& n = *f.n;
    const int32_t k = n.FItemType;
    const int32_t count = n.GetChildCount();
    if (IsReferenceOperator(k)) {
      if (count != 2) return -1;
      // The symbol is due when the first child is finished and the second has not begun, that is
      // when next is 1.
      if (f.next == 1) out += k == xlsItemIsect ? u" " : k == xlsItemRangeOp ? u":" : u",";
      if (f.next < 2) {
        const TFrame child = operand(f);
        stack.push_back(child);
        continue;
      }
    } else if (IsBinary(k) && k != xlsItemUnion) {
      // The symbols stand in the order of the item kinds from xlsItemMul on; a new kind in between
      // would shift them.
      static const char16_t* const symbols[] = {u"*", u"/", u"+", u"-", u"&", u"=", u"<>", u">", u"<", u">=", u"<=", u"^"};
      if (count != 2) return -1;
      if (f.next == 1) out += symbols[k - xlsItemMul];
      if (f.next < 2) {
        const TFrame child = operand(f);
        stack.push_back(child);
        continue;
      }
    } else if (k == xlsItemMemFunc) {
      // A reference computed once and kept: shown as the expression inside.
      if (count != 1) return -1;
      if (f.next == 0) {
        stack.push_back({n.GetChild(++f.next), 0});
        continue;
      }
    } else if (k == xlsItemParentheses || k == xlsItemUnaryMinus || k == xlsItemUnaryPlus || k == xlsItemPercent) {
      if (count != 1) return -1;
      if (f.next == 0) {
        if (k == xlsItemParentheses) out += u"(";
        else if (k == xlsItemUnaryMinus) out += u"-";
        else if (k == xlsItemUnaryPlus) out += u"+";
        const TFrame child = operand(f);
        stack.push_back(child);
        continue;
      }
      if (k == xlsItemParentheses) out += u")";
      else if (k == xlsItemPercent) out += u"%";
    } else if (k == xlsItemFunc) {
      // An add-in call shows its name (the first child) as the function's.
      const bool addIn = n.FIntValue == kAddInFunc;
      if (f.next == 0) {
        if (addIn) {
          if (count < 1 || n.GetChild(1)->FItemType != xlsItemName) return -1;
          stack.push_back({n.GetChild(++f.next), 0});
          continue;
        }
        // The text takes the function name by number, whereas writing looks it up by FValue, so a
        // node needs both to agree.
        const std::u16string& name = FFuncs->GetName(n.FIntValue);
        if (name.empty()) return -1;
        out += name;
        out += u"(";
      }
      // For an add-in call child 1 is the name, so the parenthesis opens when next is 1 and
      // separators begin one child later. Children F, 1 and 2 give F(1;2).
      if (addIn && f.next == 1) out += u"(";
      if (f.next < count) {
        if (f.next > (addIn ? 1 : 0)) out += u";";
        stack.push_back({n.GetChild(++f.next), 0});
        continue;
      }
      out += u")";
    } else {
      switch (k) {
        case xlsItemRange:
          if (!n.FRangeValue || !rangeText(*n.FRangeValue, out)) return -1;
          break;
        case xlsItemNumber: {
          const std::u16string t = XLSFloatToText(n.FDecValue);
          if (t.empty()) return -1;
          out += t;
          break;
        }
        case xlsItemString:
          out += u"\"";
          for (char16_t c : n.FValue) {
            // A quote inside the text is doubled, so that it does not end the string when the text
            // is parsed.
            if (c == u'"') out += u"\"\"";
            else out.push_back(c);
          }
          out += u"\"";
          break;
        case xlsItemBoolean: out += n.FIntValue == 1 ? u"TRUE" : u"FALSE"; break;
        case xlsItemName: {
          if (FExtern && IsExternName(*FExtern, n)) {
            out += FExtern->GetExternNameText(n.FRangeValue->FExternID, n.FIntValue);
            break;
          }
          if (n.FRangeValue && n.FRangeValue->FExternID > 0) {
            // A workbook-level name through an XTI of the workbook itself shows without a sheet.
            int32_t sb = -1, s1 = 0, s2 = 0;
            const bool bookLevel = FExtern && FExtern->GetSheetIndexes(n.FRangeValue->FExternID, sb, s1, s2) == 1 &&
                                   sb == FExtern->GetSelfBookIndex() && s1 < 1;
            if (!bookLevel) {
              std::u16string names;
              if (!FExtern || FExtern->GetSheetNames(n.FRangeValue->FExternID, names) != 1) return -1;
              out += names;
              out += u"!";
            }
          }
          std::u16string name = FExtern ? FExtern->GetNameByID(n.FIntValue) : std::u16string();
          // A name that cannot be found shows as NAME! instead of failing the whole text, unlike a
          // sheet that cannot be named.
          out += name.empty() ? std::u16string(u"NAME!") : name;
          break;
        }
        default: return -1;  // array constant, memory function
      }
    }
    // The frame remembers its added parenthesis, so it is closed after the node's complete text, a
    // trailing % or closing bracket included.
    if (f.wrap) out += u")";
    stack.pop_back();
  }
  Text = std::move(out);
  return 1;
}

std::u16string TXLSFormula::GetUnCompiledFormula(const TXLSCompiledFormula& CompiledFormula, int32_t CurRow,
                                                 int32_t CurCol, int32_t /*CurSheetID*/) {
  // A cell of an array formula shows the root formula, with relative references resolved against
  // the root cell instead of the cell asked for. The cells of one array therefore show the same
  // text, set in braces.
  const TXLSCompiledFormula* f = &CompiledFormula;
  const TXLSArrayFormula* a = CompiledFormula.FArrayFormula.get();
  if (a) {
    if (a->FRootFormula) f = a->FRootFormula;
    CurRow = a->FRootRow;
    CurCol = a->FRootCol;
  }
  if (!f->FTree) return {};
  std::u16string text;
  // A formula that cannot be rendered gives an empty string, the same result as one without a
  // tree, so callers cannot tell the two apart.
  if (GetFormulaText(*f->FTree, CurRow, CurCol, text) != 1) return {};
  return a ? u"{=" + text + u"}" : u"=" + text;
}

}  // namespace tessel
