/*
 * Keeps the defined names of a workbook: checks and files them, compiles and evaluates what they
 * refer to, and reads and writes them as NAME records. A name lives in the list of its scope,
 * where sheet ID 0 stands for the whole workbook, and is also reachable by its ID through
 * FID2Name, which holds plain pointers. Both must therefore change together: File adds to the two
 * and Delete removes from the two. The formula engine asks by text or ID, and StoreData numbers
 * the names before it builds any record, because formulas refer to names by those numbers. The
 * host handles at the end hold weak references and turn inert once the name or the collection is
 * gone.
 */
#include "workbook/qxNames.h"

#include <algorithm>

#include "formula/qxCalc.h"
#include "formula/qxFormula.h"
#include "platform/CodePage.h"
#include "records/qxBLOB.h"
#include "records/qxCursor.h"
#include "records/qxRecordIds.h"
#include "tessel/Range.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {

// The position in this table is the built-in code itself, so the order must not change: code 6 is
// Print_Area and code 13 is _FilterDatabase.
constexpr const char16_t* kBuiltInTexts[] = {
    u"Consolidate_Area", u"Auto_Open",   u"Auto_Close",    u"Extract",         u"Database",
    u"Criteria",         u"Print_Area",  u"Print_Titles",  u"Recorder",        u"Data_Form",
    u"Auto_Activate",    u"Auto_Deactivate", u"Sheet_Title", u"_FilterDatabase",
};

// The characters a name may not hold anywhere.
constexpr std::u16string_view kReserved = u"$'\"`!@#%^&*()-+\\/.,;|:[]{}?><=~ ";

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A1 forms: one to three letters, then digits only.
bool IsCellForm(std::u16string_view s) {
  size_t i = 0;
  while (i < s.size() && IsLetter(s[i])) ++i;
  // "AB12" passes with two letters and a digit tail. "ABCD1" fails on its fourth letter and "ABC"
  // fails because no digits follow.
  if (i == 0 || i > 3 || i == s.size()) return false;
  return std::all_of(s.begin() + static_cast<ptrdiff_t>(i), s.end(), IsDigit);
}

// R1C1 forms: R and C alone, Rn, Cn, RnCn, RCn, RnC (any digits may be missing).
bool IsR1C1Form(std::u16string_view s) {
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; };
  size_t i = 0;
  bool any = false;
  if (i < s.size() && upper(s[i]) == u'R') {
    any = true;
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i < s.size() && upper(s[i]) == u'C') {
    any = true;
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  // The flag keeps the empty string from matching, and the position test rejects leftovers: "R2D2"
  // stops at the D, while "R2C2" is used up to its end.
  return any && i == s.size();
}

// Lookups go through this upper-case form, so names that differ only in letter case share one key.
std::u16string Key(std::u16string_view s) { return qxUpperCase(s); }

}  // namespace

// A code outside the table, negative ones included, still gets a text: 20 gives "Builtin_20".
std::u16string BuiltInNameText(int Code) {
  if (Code >= 0 && Code < static_cast<int>(std::size(kBuiltInTexts))) return kBuiltInTexts[Code];
  const std::string s = "Builtin_" + std::to_string(Code);
  return std::u16string(s.begin(), s.end());
}

TXLSCustomName::TXLSCustomName() = default;
TXLSCustomName::~TXLSCustomName() = default;

// ---------------------------------------------------------------- one scope

TXLSCustomName* TXLSNameList::GetItem(int32_t Index) const noexcept {
  // Index is 1-based; 0, negative values and anything past the count give null.
  return Index >= 1 && Index <= GetCount() ? FArr[size_t(Index - 1)].get() : nullptr;
}

// Demands the exact spelling, unlike Find. The map holds one name per key, but a list may hold
// both "Total" and "TOTAL"; when the key leads to the other spelling, the list is searched for the
// right one. With only "Total" present, "total" gives null.
TXLSCustomName* TXLSNameList::GetItemByName(std::u16string_view Name) const {
  TXLSCustomName* n = Find(Name);
  if (n && n->FName == Name) return n;
  for (const auto& p : FArr)
    if (p->FName == Name) return p.get();
  return nullptr;
}

TXLSCustomName* TXLSNameList::Find(std::u16string_view Name) const {
  const auto it = FByKey.find(Key(Name));
  return it == FByKey.end() ? nullptr : it->second;
}

// Compares by identity, not by text, and returns the 1-based position, or 0 when the name is not
// in this list.
int32_t TXLSNameList::GetItemIndex(const TXLSCustomName* Name) const noexcept {
  for (size_t i = 0; i < FArr.size(); ++i)
    if (FArr[i].get() == Name) return static_cast<int32_t>(i + 1);
  return 0;
}

// The name added last takes the key when an earlier one has the same text. The map entry is set
// first because the next line moves the pointer away.
void TXLSNameList::AddItem(std::shared_ptr<TXLSCustomName> Name) {
  FByKey[Key(Name->FName)] = Name.get();
  FArr.push_back(std::move(Name));
}

void TXLSNameList::DeleteItem(const TXLSCustomName* Name) {
  const int32_t at = GetItemIndex(Name);
  if (at == 0) return;
  // Copied before the erase, which may release the last reference to the name; after that only the
  // pointer value may be compared.
  const std::u16string key = Key(Name->FName);
  FArr.erase(FArr.begin() + (at - 1));
  if (const auto it = FByKey.find(key); it != FByKey.end() && it->second == Name) {
    FByKey.erase(it);
    // A name of the same text read from a file takes the key back.
    for (auto p = FArr.rbegin(); p != FArr.rend(); ++p)
      if (Key((*p)->FName) == key) {
        // Walking from the back gives the key to the latest remaining name, the same one AddItem
        // would have left there.
        FByKey[key] = p->get();
        break;
      }
  }
}

// The old key is removed before FName changes, since it is derived from that text. It is removed
// only if it leads to this name, so another name of the same text keeps its entry.
void TXLSNameList::Rekey(TXLSCustomName& Name, std::u16string Value) {
  if (const auto it = FByKey.find(Key(Name.FName)); it != FByKey.end() && it->second == &Name) FByKey.erase(it);
  Name.FName = std::move(Value);
  FByKey[Key(Name.FName)] = &Name;
}

// ---------------------------------------------------------------- NAME record

bool ParseNameRecord(std::span<const uint8_t> Body, bool Biff8, int CodePage, TXLSNameRecord& Out) {
  TXLSCursor c(Body);
  uint8_t cch = 0, menu = 0, desc = 0, help = 0, status = 0;
  if (!c.Read(Out.Options, Out.Shortcut, cch, Out.FormulaSize, Out.ExternSheet, Out.SheetIndex, menu, desc, help,
              status))
    return false;
  const bool builtIn = (Out.Options & kNameBuiltIn) != 0;
  if (Biff8) {
    uint8_t flags = 0;
    // The flag byte is read only when the name has characters; with a length of 0 the formula
    // follows the fixed fields directly.
    if (cch > 0 && !c.Read(flags)) return false;
    const bool wide = (flags & 0x01) != 0;
    // The length counts characters, not bytes: 5 wide characters need 10 bytes, 5 narrow ones need
    // 5.
    if (!c.Has(size_t{cch} * (wide ? 2 : 1))) return false;
    Out.Name = wide ? c.Utf16(cch) : c.Latin1(cch);
  } else {
    if (!c.Has(cch)) return false;
    Out.Name = c.Chars8(cch, CodePage);
  }
  if (!c.Has(Out.FormulaSize)) return false;
  // A built-in name is stored as a single character whose value is the code, so a character of
  // value 6 becomes BuiltIn 6 and the text "Print_Area".
  if (builtIn && !Out.Name.empty()) {
    Out.BuiltIn = Out.Name[0];
    Out.Name = BuiltInNameText(Out.BuiltIn);
  }
  // Takes the rest of the body, not just FormulaSize bytes, so data that follows the formula's
  // tokens stays with it. The span points into Body and is valid only as long as the caller's
  // buffer.
  Out.Formula = Body.subspan(c.Pos());
  return true;
}

// ---------------------------------------------------------------- the names

TXLSCustomNames::TXLSCustomNames(TXLSBook& Book) : FBook(Book) {}
TXLSCustomNames::~TXLSCustomNames() = default;

// Creates the scope's list on first use; GetChild is the lookup that leaves the map as it is.
const std::shared_ptr<TXLSNameList>& TXLSCustomNames::GetOrCreateChild(uint32_t SheetID) {
  auto& list = FChildNames[SheetID];
  if (!list) list = std::make_shared<TXLSNameList>(SheetID);
  return list;
}

TXLSNameList* TXLSCustomNames::GetChild(uint32_t SheetID) const {
  const auto it = FChildNames.find(SheetID);
  return it == FChildNames.end() ? nullptr : it->second.get();
}

TXLSCustomName* TXLSCustomNames::GetItemByID(int32_t NameID) const {
  const auto it = FID2Name.find(NameID);
  return it == FID2Name.end() ? nullptr : it->second;
}

// Returns 1 for a usable name and -1 otherwise. Anything that reads as a cell reference is
// refused, whatever the column: "Tax2024" is three letters and digits and fails, while "Rate2024"
// has four letters and passes.
int TXLSCustomNames::CheckName(std::u16string_view Name) {
  if (Name.empty() || Name.size() > 255) return -1;
  if (Name.find_first_of(kReserved) != std::u16string_view::npos) return -1;
  if (IsDigit(Name[0])) return -1;
  if (IsCellForm(Name) || IsR1C1Form(Name)) return -1;
  // The comparison uses the upper-case key, so "True" and "false" are refused too.
  const std::u16string key = Key(Name);
  if (key == u"TRUE" || key == u"FALSE") return -1;
  return 1;
}

// Adds the test for duplicates, ignoring letter case, within this one list; the same name may
// exist in another scope.
int TXLSCustomNames::CheckName(const TXLSNameList& List, std::u16string_view Name) const {
  if (CheckName(Name) != 1) return -1;
  return List.Find(Name) ? -1 : 1;
}

void TXLSCustomNames::File(std::shared_ptr<TXLSCustomName> Name) {
  // Keeps FCurrID at the highest ID ever filed, so FCurrID + 1 is free: after a name with ID 7 is
  // filed, the next new one gets 8.
  FCurrID = std::max(FCurrID, Name->FNameID);
  FID2Name[Name->FNameID] = Name.get();
  // Last, because the pointer is moved here and the lines above still read from it.
  GetOrCreateChild(Name->FSheetID)->AddItem(std::move(Name));
}

std::unique_ptr<TXLSCompiledFormula> TXLSCustomNames::Compile(std::u16string_view RefersTo, uint32_t SheetID) {
  // The text needs the equals sign and at least one character after it; the sign is cut off before
  // compiling.
  if (RefersTo.size() < 2 || RefersTo[0] != u'=') return nullptr;
  return FBook.GetCompiledFormula(RefersTo.substr(1), SheetID);
}

std::shared_ptr<TXLSCustomName> TXLSCustomNames::Add(TXLSNameList& List, std::u16string_view Name,
                                                     std::u16string_view RefersTo, bool Visible) {
  // Both the name check and the compilation come before anything is filed, so a refusal leaves the
  // collection and the ID counter untouched.
  if (CheckName(List, Name) != 1) return nullptr;
  auto formula = Compile(RefersTo, List.GetSheetID());
  if (!formula) return nullptr;
  auto n = std::make_shared<TXLSCustomName>();
  n->FNameID = FCurrID + 1;
  n->FName = std::u16string(Name);
  n->FFormula = std::move(formula);
  n->FIsHidden = !Visible;
  n->FSheetID = List.GetSheetID();
  File(n);
  return n;
}

TXLSCustomName* TXLSCustomNames::Add(int32_t NameID, std::u16string Name, bool Hidden, uint32_t SheetID) {
  // This overload takes the ID from the caller and refuses one below 1 or already in use. The text
  // goes through no CheckName, so names of equal text can end up in one list this way. The name
  // starts without a formula.
  if (NameID < 1 || FID2Name.count(NameID)) return nullptr;
  auto n = std::make_shared<TXLSCustomName>();
  n->FNameID = NameID;
  n->FName = std::move(Name);
  n->FIsHidden = Hidden;
  n->FSheetID = SheetID;
  TXLSCustomName* raw = n.get();
  File(std::move(n));
  return raw;
}

void TXLSCustomNames::Delete(const TXLSCustomName& Name) {
  TXLSNameList* list = GetChild(Name.FSheetID);
  if (!list) return;
  // The ID stays taken: formulas that used it now find no name.
  FID2Name.erase(Name.FNameID);
  // Must come last: it may destroy the object Name refers to, and the ID had to be read from it
  // before.
  list->DeleteItem(&Name);
}

bool TXLSCustomNames::SetName(TXLSCustomName& Name, std::u16string_view Value) {
  // False also when the text is already exactly this one; built-in names cannot be renamed.
  if (Name.IsBuiltIn() || Name.FName == Value) return false;
  TXLSNameList* list = GetChild(Name.FSheetID);
  if (!list || CheckName(Value) != 1) return false;
  // A change of letter case only is the same name.
  const TXLSCustomName* other = list->Find(Value);
  // Renaming "Rate" to "RATE" finds the name itself and goes through; finding a different name
  // means the text is taken.
  if (other && other != &Name) return false;
  list->Rekey(Name, std::u16string(Value));
  return true;
}

bool TXLSCustomNames::SetRefersTo(TXLSCustomName& Name, std::u16string_view Value) {
  // Compiled before the old formula is replaced, so text that does not compile leaves the name as
  // it was.
  auto formula = Compile(Value, Name.FSheetID);
  if (!formula) return false;
  Name.FFormula = std::move(formula);
  return true;
}

TXLSCustomName* TXLSCustomNames::GetBuiltIn(uint32_t SheetID, int Code) const {
  const TXLSNameList* list = GetChild(SheetID);
  if (!list) return nullptr;
  // Matches the code rather than the text.
  for (const auto& n : list->FArr)
    if (n->FBuiltIn == Code) return n.get();
  return nullptr;
}

// No areas means the name is removed, which succeeds even when there was none. The area texts go
// to the compiler as they are, so unlike the text given to Compile they carry no leading equals
// sign.
bool TXLSCustomNames::SetBuiltIn(uint32_t SheetID, int Code, const std::vector<std::u16string>& Areas, bool Hidden) {
  TXLSCustomName* existing = GetBuiltIn(SheetID, Code);
  if (Areas.empty()) {
    if (existing) Delete(*existing);
    return true;
  }
  // Formula text has no union operator: the areas are compiled one by one
  // and joined as the union token of the formula bytes joins them.
  std::unique_ptr<TXLSSyntaxItem> tree;
  for (const std::u16string& area : Areas) {
    auto part = FBook.GetCompiledFormula(area, SheetID);
    // One area that fails to compile ends the call before the existing name is touched.
    if (!part || !part->FTree) return false;
    // A copy is needed because part owns its tree and goes away at the end of this round.
    auto item = part->FTree->CopyObject(0, 0);
    if (!tree) {
      tree = std::move(item);
      continue;
    }
    // Builds the tree to the left: areas A, B and C become union(union(A, B), C).
    auto joined = std::make_unique<TXLSSyntaxItem>(xlsItemUnion);
    joined->AddChild(std::move(tree));
    joined->AddChild(std::move(item));
    tree = std::move(joined);
  }
  auto formula = std::make_unique<TXLSCompiledFormula>(std::move(tree), nullptr);
  // An existing name keeps its ID, so formulas that use it still find it. Its hidden state also
  // stays; Hidden counts only for a new name.
  if (existing) {
    existing->FFormula = std::move(formula);
    return true;
  }
  auto n = std::make_shared<TXLSCustomName>();
  n->FNameID = FCurrID + 1;
  n->FName = BuiltInNameText(Code);
  n->FBuiltIn = Code;
  n->FFormula = std::move(formula);
  n->FIsHidden = Hidden;
  n->FSheetID = SheetID;
  File(n);
  return true;
}

std::vector<TXLSCalcRange> TXLSCustomNames::GetAreas(const TXLSCustomName& Name) {
  std::vector<TXLSCalcRange> out;
  if (!Name.FFormula || !Name.FFormula->FTree) return out;
  // The references of the tree, through unions, parentheses and memory
  // functions; anything else stands for no area. (The calculator gives no
  // value to a union.)
  std::vector<const TXLSSyntaxItem*> todo{Name.FFormula->FTree.get()};
  // For union(union(A, B), C) the stack first gets C and then the inner union. That is popped next
  // and puts B and then A on top, so the areas come out as A, B, C.
  while (!todo.empty()) {
    const TXLSSyntaxItem* item = todo.back();
    todo.pop_back();
    switch (item->FItemType) {
      case xlsItemRange: {
        const TXLSRangeItem* r = item->FRangeValue.get();
        // One unusable reference empties the whole result; the areas found so far are not
        // returned.
        if (!r || r->FRangeType < xlsRangeCell || r->FRangeType > xlsRangeArea3D) return {};
        out.emplace_back(r->FFirstRow, r->FFirstCol, r->FLastRow, r->FLastCol, 0);
        break;
      }
      case xlsItemUnion:
      case xlsItemParentheses:
      case xlsItemMemFunc:
        // Right child first on the stack: the areas come out in formula order.
        for (auto c = item->FChild.rbegin(); c != item->FChild.rend(); ++c)
          if (*c) todo.push_back(c->get());
        break;
      default:
        return {};
    }
  }
  return out;
}

std::u16string TXLSCustomNames::GetRefersTo(const TXLSCustomName& Name) {
  if (!Name.FFormula) return {};
  return FBook.GetUnCompiledFormula(*Name.FFormula, 0, 0, Name.FSheetID);
}

int TXLSCustomNames::Evaluate(const TXLSCustomName& Name, int32_t SheetIndex, Variant& Value,
                              std::shared_ptr<ICalcRangeList>& Range) {
  Range.reset();
  if (!Name.FFormula) return xlsCalcName;
  // A name that belongs to a sheet is evaluated on that sheet whatever the caller passed; only a
  // workbook name uses the caller's sheet.
  if (Name.FSheetID != 0) SheetIndex = FBook.Sheets().GetIndexByID(Name.FSheetID);
  return FBook.Calculator().GetRangeValue(SheetIndex, *Name.FFormula, 0, 0, Value, Range, 0);
}

std::shared_ptr<IXLSRange> TXLSCustomNames::GetRange(const TXLSCustomName& Name) {
  int32_t sheet = -1;
  if (Name.FSheetID == 0) {
    // A workbook name is evaluated as seen from the active sheet; without one the index stays -1.
    if (const auto active = FBook.GetActiveSheet()) sheet = active->GetIndex();
  }
  Variant value;
  std::shared_ptr<ICalcRangeList> list;
  // Only a result of exactly one area can become a range; constants, unions of several areas and
  // errors give null.
  if (Evaluate(Name, sheet, value, list) != xlsCalcOK || !list || list->GetCount() != 1) return nullptr;
  const TXLSCalcRange* r = list->GetItem(1);
  const auto target = r ? FBook.Sheets().Sheet(r->FSheetIndex) : nullptr;
  if (!target || target->IsChartSheet()) return nullptr;
  // The calculator counts rows and columns from 0 and the range from 1: A1:B3 arrives as rows 0 to
  // 2 and columns 0 to 1 and leaves as 1 to 3 and 1 to 2.
  return target->FGetRowColRange(r->FRow1 + 1, r->FCol1 + 1, r->FRow2 + 1, r->FCol2 + 1);
}

// ---- the formula engine's questions ----

int32_t TXLSCustomNames::GetNameIDByName(std::u16string_view Name, int32_t CurSheetID) {
  // The sheet's own names are searched first, so they hide a workbook name of the same text. The
  // result is -1 when neither scope has it.
  if (CurSheetID > 0)
    if (const TXLSNameList* own = GetChild(static_cast<uint32_t>(CurSheetID)))
      if (const TXLSCustomName* n = own->Find(Name)) return n->FNameID;
  if (const TXLSNameList* book = GetChild(0))
    if (const TXLSCustomName* n = book->Find(Name)) return n->FNameID;
  return -1;
}

std::u16string TXLSCustomNames::GetNameByID(int32_t NameID) {
  const TXLSCustomName* n = GetItemByID(NameID);
  return n ? n->FName : std::u16string();
}

int32_t TXLSCustomNames::GetNameStoreIndexByID(int32_t NameID) {
  const TXLSCustomName* n = GetItemByID(NameID);
  if (!n) return -1;
  // A name not saved yet gets its number with the next save; until then any
  // number tells that a formula using it can be written.
  return n->FStoreIndex == 0 ? 1 : n->FStoreIndex;
}

int TXLSCustomNames::GetCalcRange(int32_t NameID, int32_t CurSheetIndex, std::shared_ptr<ICalcRangeList>& Range) {
  Range.reset();
  const TXLSCustomName* n = GetItemByID(NameID);
  if (!n) return xlsCalcName;
  Variant value;
  const int res = Evaluate(*n, CurSheetIndex, value, Range);
  if (res != xlsCalcOK) return res;
  // A name that yields a plain value is wrapped in a list, so with xlsCalcOK the caller gets a
  // list in either case.
  if (!Range) Range = std::make_shared<TXLSCalcValueList>(std::move(value));
  return xlsCalcOK;
}

int32_t TXLSCustomNames::GetNameSheetIndex(int32_t NameID) {
  const TXLSCustomName* n = GetItemByID(NameID);
  if (!n) return -1;
  // 0 stands for a workbook name and -1 for an unknown ID.
  if (n->FSheetID == 0) return 0;
  return FBook.Sheets().GetIndexByID(n->FSheetID);
}

// ---- saving ----

// NAME (0x0018): options, shortcut, name length, formula length, BIFF5
// extern-sheet index, sheet index, four text lengths, the name, the formula.
std::unique_ptr<TXLSBlob> TXLSCustomNames::GetStoreData(const TXLSCustomName& Name, int FileFormat,
                                                        int32_t SheetIndex) {
  // Format 1 gets the BIFF5 layout, any other value the BIFF8 one.
  const bool biff8 = FileFormat != 1;
  TXLSBlob formula;
  uint16_t cce = 0;
  if (Name.FFormula) {
    // The formula blob begins with a word holding the token length, so fewer than 2 bytes cannot
    // be a formula. A null result tells StoreData to drop the name.
    if (FBook.Calculator().GetStoreDataExt(*Name.FFormula, formula, 0, 0, static_cast<int32_t>(Name.FSheetID), 0) !=
            1 ||
        formula.GetDataSize() < 2)
      return nullptr;
    cce = formula.GetWord(0);
  }
  std::string name8;
  size_t nameBytes;
  uint8_t cch;
  if (Name.IsBuiltIn()) {
    cch = 1;
    // One byte for the code, and in BIFF8 the flag byte before it.
    nameBytes = biff8 ? 2 : 1;
  } else if (biff8) {
    if (Name.FName.size() > 255) return nullptr;
    cch = static_cast<uint8_t>(Name.FName.size());
    nameBytes = 1 + 2 * size_t{cch};
  } else {
    // The length field is a single byte, so the encoded text is limited to 255 bytes and its
    // length is taken after encoding, not from the character count.
    name8 = platform::EncodeCodePageWithin(Name.FName, 255, FBook.GetCodePage());
    cch = static_cast<uint8_t>(name8.size());
    nameBytes = cch;
  }
  const size_t tail = formula.GetDataSize() > 2 ? formula.GetDataSize() - 2 : 0;
  // 14 is the fixed part: 2 + 1 + 1 + 2 + 2 + 2 + 4. In BIFF8 the name "Rate" adds 1 + 8 bytes,
  // and a formula blob of 9 bytes leaves a tail of 7 without its length word, so the body is 30
  // and the blob 34 with the record header.
  const size_t body = 14 + nameBytes + tail;
  // The record header holds the body size in one word.
  if (body > 0xFFFF) return nullptr;
  auto b = std::make_unique<TXLSBlob>(static_cast<uint32_t>(4 + body));
  b->AddWord(kNAME);
  b->AddWord(static_cast<uint16_t>(body));
  // The hidden and built-in bits are rebuilt from the fields, so a bit kept in FOptions cannot
  // contradict a later change of visibility.
  uint16_t options = static_cast<uint16_t>(Name.FOptions & ~(kNameHidden | kNameBuiltIn));
  if (Name.FIsHidden) options |= kNameHidden;
  if (Name.IsBuiltIn()) options |= kNameBuiltIn;
  b->AddWord(options);
  b->AddByte(Name.FShortcut);
  b->AddByte(cch);
  b->AddWord(cce);
  b->AddWord(static_cast<uint16_t>(biff8 ? 0 : SheetIndex));
  b->AddWord(static_cast<uint16_t>(SheetIndex));
  b->AddLong(0);
  if (Name.IsBuiltIn()) {
    if (biff8) b->AddByte(0);
    b->AddByte(static_cast<uint8_t>(Name.FBuiltIn));
  } else if (biff8) {
    // The flag 1 announces two-byte characters; names are written wide even when every character
    // would fit in one byte.
    b->AddByte(1);
    b->AddWideString(Name.FName);
  } else {
    b->AddString(name8);
  }
  if (tail) b->AddBytes(formula.GetBuff() + 2, static_cast<uint32_t>(tail));
  return b;
}

int TXLSCustomNames::StoreData(int FileFormat, const std::function<int(std::unique_ptr<TXLSBlob>)>& Put) {
  if (FID2Name.empty()) return 1;
  // Names that are not reached below, or that drop out, keep -1, and GetNameStoreIndexByID reports
  // that to formulas using them.
  for (auto& [id, n] : FID2Name) n->FStoreIndex = -1;
  // Workbook names, then each sheet's in tab order; built-in names last.
  struct TEntry {
    TXLSCustomName* Name;
    int32_t SheetIndex;
  };
  std::vector<TEntry> order;
  auto collect = [&](const TXLSNameList* list, int32_t sheetIndex, bool builtIn) {
    if (!list) return;
    for (const auto& n : list->FArr)
      if (n->IsBuiltIn() == builtIn) order.push_back({n.get(), sheetIndex});
  };
  TXLSWorkSheets& sheets = FBook.Sheets();
  for (const bool builtIn : {false, true}) {
    collect(GetChild(0), 0, builtIn);
    // The sheet index written is the 1-based tab position, not the sheet ID; 0 marks a workbook
    // name.
    for (int i = 1; i <= sheets.GetCount(); ++i) collect(GetChild(sheets.Sheet(i)->GetSheetID()), i, builtIn);
  }
  // Every record is numbered before any is built, so a name may use a later
  // one; a name that cannot be written drops out and the rest are numbered again.
  // (Whether a name can be written hardly depends on the numbers, so this
  // settles in one or two passes.)
  std::vector<std::unique_ptr<TXLSBlob>> records;
  // Each repeat starts with a shorter list, so the loop ends. If B of A, B, C cannot be written,
  // the first pass numbers them 1, 2, 3 and the second gives A 1 and C 2.
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < order.size(); ++i) order[i].Name->FStoreIndex = static_cast<int32_t>(i + 1);
    // Records of the previous pass go, since their formulas may contain the old numbers.
    records.clear();
    std::vector<TEntry> written;
    written.reserve(order.size());
    for (const TEntry& e : order) {
      if (auto rec = GetStoreData(*e.Name, FileFormat, e.SheetIndex)) {
        records.push_back(std::move(rec));
        written.push_back(e);
      } else {
        again = true;
      }
    }
    if (again) {
      // Resets the dropped names as well; the next pass numbers only those still in the list.
      for (const TEntry& e : order) e.Name->FStoreIndex = -1;
      order = std::move(written);
    }
  }
  // Nothing reaches Put before the numbering has settled. The first result other than 1 stops the
  // output and is returned.
  for (auto& rec : records)
    if (const int r = Put(std::move(rec)); r != 1) return r;
  return 1;
}

// ---------------------------------------------------------------- handles

bool TXLSName::IsAlive() const { return !FNames.expired() && !FName.expired(); }

// Like the other getters of the handle, gives an empty result instead of failing when the name or
// the collection no longer exists.
std::u16string TXLSName::GetName() const {
  const auto n = FName.lock();
  return n && !FNames.expired() ? n->FName : std::u16string();
}

void TXLSName::SetName(std::u16string_view value) {
  const auto names = FNames.lock();
  const auto n = FName.lock();
  // The result is dropped: a refused text leaves the name unchanged, which the caller can see only
  // by reading it back.
  if (names && n) names->SetName(*n, value);
}

std::u16string TXLSName::GetRefersTo() const {
  const auto names = FNames.lock();
  const auto n = FName.lock();
  return names && n ? names->GetRefersTo(*n) : std::u16string();
}

void TXLSName::SetRefersTo(std::u16string_view value) {
  const auto names = FNames.lock();
  const auto n = FName.lock();
  if (names && n) names->SetRefersTo(*n, value);
}

std::shared_ptr<IXLSRange> TXLSName::GetRefersToRange() const {
  const auto names = FNames.lock();
  const auto n = FName.lock();
  return names && n ? names->GetRange(*n) : nullptr;
}

int TXLSName::GetIndex() const {
  const auto names = FNames.lock();
  const auto n = FName.lock();
  if (!names || !n) return 0;
  const TXLSNameList* list = names->GetChild(n->FSheetID);
  // The position is within the name's own scope and shifts when an earlier name is deleted.
  return list ? list->GetItemIndex(n.get()) : 0;
}

bool TXLSName::GetVisible() const {
  const auto n = FName.lock();
  return n && !FNames.expired() && !n->FIsHidden;
}

void TXLSName::SetVisible(bool value) {
  const auto n = FName.lock();
  if (n && !FNames.expired()) n->FIsHidden = !value;
}

void TXLSName::Delete() {
  const auto names = FNames.lock();
  const auto n = FName.lock();
  // The locked pointer n keeps the object alive until the call returns, although the list lets go
  // of it inside.
  if (names && n) names->Delete(*n);
}

int TXLSNames::GetCount() const {
  const auto list = FList.lock();
  return list && !FNames.expired() ? list->GetCount() : 0;
}

std::shared_ptr<IXLSName> TXLSNames::GetItem(const Variant& index) const {
  const auto list = FList.lock();
  if (!list || FNames.expired()) return nullptr;
  int32_t at = 0;
  if (index.IsNumeric()) {
    const double d = index.AsDouble();
    // Written as a negated test so that NaN is refused too. A fraction is cut off: 2.9 selects
    // item 2, while 0.5 is refused.
    if (!(d >= 1 && d <= list->GetCount())) return nullptr;
    at = static_cast<int32_t>(d);
  } else {
    // Anything not numeric is looked up as text with exact letter case, so the string "3" is a
    // name and not a position.
    const TXLSCustomName* n = list->GetItemByName(index.IsString() ? index.AsString() : index.ToString());
    at = n ? list->GetItemIndex(n) : 0;
  }
  if (at < 1) return nullptr;
  return std::make_shared<TXLSName>(FNames, list->GetShared(at));
}

std::shared_ptr<IXLSName> TXLSNames::Add(std::u16string_view name, std::u16string_view refersTo, bool visible) {
  const auto names = FNames.lock();
  const auto list = FList.lock();
  if (!names || !list) return nullptr;
  // The checks and the compilation happen in the collection; a null from there is passed on as no
  // handle.
  auto n = names->Add(*list, name, refersTo, visible);
  if (!n) return nullptr;
  return std::make_shared<TXLSName>(FNames, n);
}

}  // namespace tessel
