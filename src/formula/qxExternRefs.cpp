/*
 * Reads SUPBOOK and EXTERNNAME bodies into a list of supporting workbooks and keeps a table of
 * references to sheet ranges of the workbook itself. FEntries leads from an extern ID to its
 * entry, FExternHash from a pair of sheet IDs back to the extern ID, and AddExternIDBySheetID
 * keeps the two in step. Entries hold sheet IDs, which the callbacks turn into current positions
 * and names on request. SUPBOOK bodies have to be parsed before AddExtern, which asks whether a
 * reference points to the workbook itself. CreateReferredList must run before StoreIndex or
 * GetReferredIndexes is of use.
 */
#include "formula/qxExternRefs.h"

#include <algorithm>
#include <string>

#include "records/qxCursor.h"

namespace tessel {

namespace {

// One reference: the first and last sheet ID of the workbook itself.
class TOwnRefItem : public THashEntry {
 public:
  // The lower sheet ID of the range; equal to Sheet2ID for a single sheet.
  int32_t Sheet1ID = 0;
  int32_t Sheet2ID = 0;
  // 0 until AddExternIDBySheetID fills the entry, then 1; CreateReferredList passes over entries
  // still at 0.
  int32_t Count = 0;
  // 1-based place in FReferredID, 0 before the first CreateReferredList and -1 when that left the
  // entry out.
  int32_t StoreIndex = 0;
  int32_t StoreSheet1Index = 0;
  int32_t StoreSheet2Index = 0;
  int32_t SupBookIndex = 0;
};

// The order of the IDs does not matter: (7, 3) and (3, 7) both give "3:7". The colon keeps (1, 23)
// apart from (12, 3).
std::u16string SheetKey(int32_t id1, int32_t id2) {
  const std::string k = std::to_string(std::min(id1, id2)) + ":" + std::to_string(std::max(id1, id2));
  return std::u16string(k.begin(), k.end());
}

// A sheet name between apostrophes, with its own apostrophes doubled so the
// text compiles back to the same sheet.
void AppendQuoted(std::u16string& s, const std::u16string& name) {
  s.push_back(u'\'');
  for (char16_t c : name) {
    if (c == u'\'') s.push_back(u'\'');
    s.push_back(c);
  }
  s.push_back(u'\'');
}

// A BIFF8 string whose character count was read before it: option byte (bit
// 0: UTF-16; the other bits are not looked at), then the characters, cut to
// the bytes present. Nothing when the body ends before the option byte.
std::u16string CutChars(TXLSCursor& c, size_t count) {
  if (c.AtEnd()) return {};
  const bool wide = (c.U8() & 0x01) != 0;
  return wide ? c.Utf16(count) : c.Latin1(count);
}

// SUPBOOK positions an XTI can name (its index is a 16-bit field).
constexpr size_t kMaxSupBooks = 0x10000;

}  // namespace

// ---- supporting workbooks ----

void TXLSSupBookItem::Parse(std::span<const uint8_t> Data) {
  TXLSCursor c(Data);
  uint16_t sheets = 0, second = 0;
  const bool whole = c.Read(sheets, second);
  FSelfDoc = whole && second == 0x0401;
  if (!whole || FSelfDoc) return;
  if (sheets == 1 && second == 0x3A01) {
    FIsAddinFunc = true;
    return;
  }
  // Another workbook: its encoded file name (the second word is its length),
  // then the names of its sheets; a short body is taken as far as it goes.
  FDocUrl = CutChars(c, second);
  // Three bytes are the least a name takes: two for its count, one for the option byte. A sheet
  // count larger than the body holds therefore just ends the loop.
  for (uint32_t i = 0; i < sheets && c.Left() >= 3; ++i) {
    const size_t count = c.U16();
    FSheets.push_back(CutChars(c, count));
  }
}

int TXLSSupBook::Parse(std::span<const uint8_t> Data) {
  if (FArr.size() >= kMaxSupBooks) return 1;
  TXLSSupBookItem item;
  item.Parse(Data);
  FArr.push_back(std::move(item));
  // The first self entry wins. The index is taken after the append, so a third record gives 3 - 1
  // = 2.
  if (FArr.back().FSelfDoc && FSelfIndex < 0) FSelfIndex = static_cast<int32_t>(FArr.size() - 1);
  return 1;
}

// The name goes to the SUPBOOK parsed last, so records must arrive in file order; a further name
// for the same add-in replaces the one before.
int TXLSSupBook::ParseExternalName(std::span<const uint8_t> Data) {
  if (FArr.empty() || !FArr.back().FIsAddinFunc) return 1;
  // Options, index and a reserved word, then the name's character count.
  TXLSCursor c(Data);
  c.Skip(6);
  const uint8_t count = c.U8();
  if (!c.Ok()) return 1;
  FArr.back().FAddinFuncName = CutChars(c, count);
  return 1;
}

// Unlike Parse, this moves FSelfIndex to the new item even when an earlier one was set.
void TXLSSupBook::AppendSelfBook() {
  if (FArr.size() >= kMaxSupBooks) return;
  FArr.emplace_back();
  FSelfIndex = static_cast<int32_t>(FArr.size() - 1);
}

// ---- the table ----

class TXLSOwnSheetRefs::TEntries : public THash {
 public:
  std::unique_ptr<THashEntry> CreateEntry() override { return std::make_unique<TOwnRefItem>(); }
  TOwnRefItem* Find(int32_t ExternID) const noexcept {
    // Checked before the cast to unsigned, which would turn -1 into the key 4294967295.
    if (ExternID < 1) return nullptr;
    return static_cast<TOwnRefItem*>(FindHashEntry(THashNumKey(static_cast<uint32_t>(ExternID)).View()));
  }
  TOwnRefItem* Get(int32_t ExternID) {
    return static_cast<TOwnRefItem*>(GetHashEntry(THashNumKey(static_cast<uint32_t>(ExternID)).View()));
  }
};

TXLSOwnSheetRefs::TXLSOwnSheetRefs(TGetSheetIDByName AGetSheetIDByName, TGetSheetIndexByID AGetSheetIndexByID,
                                   TGetSheetNameByIndex AGetSheetNameByIndex, TGetSheetCount AGetSheetCount)
    : FEntries(std::make_unique<TEntries>()),
      FGetSheetIDByName(std::move(AGetSheetIDByName)),
      FGetSheetIndexByID(std::move(AGetSheetIndexByID)),
      FGetSheetNameByIndex(std::move(AGetSheetNameByIndex)),
      FGetSheetCount(std::move(AGetSheetCount)) {}

// Defined here because destroying FEntries needs the complete TEntries.
TXLSOwnSheetRefs::~TXLSOwnSheetRefs() = default;

int32_t TXLSOwnSheetRefs::AddExternIDBySheetID(int32_t ExternID, int32_t Sheet1ID, int32_t Sheet2ID) {
  if (Sheet1ID < 1 || Sheet2ID < 1) return -1;
  const int32_t id1 = std::min(Sheet1ID, Sheet2ID), id2 = std::max(Sheet1ID, Sheet2ID);
  const std::u16string key = SheetKey(id1, id2);
  // Without a given ID, sheets already filed answer with their ID. A given ID skips this, since
  // formulas read from the file refer to that very number.
  if (ExternID < 1) {
    const int32_t known = FExternHash.GetValue(key);
    if (known >= 1) return known;
  }
  int32_t id;
  if (ExternID > 0) {
    id = ExternID;
    // Keeps the counter at or above each ID given, so that ++FCurrentID below cannot hand out one
    // in use: after ID 9 the next new one is 10.
    if (FCurrentID < id) FCurrentID = id;
  } else {
    id = ++FCurrentID;
  }
  TOwnRefItem* e = FEntries->Get(id);
  if (!e) return -1;
  // An entry given new sheets under its ID (a file that numbers an XTI twice)
  // no longer answers for the sheets it had.
  if (e->Count > 0 && (e->Sheet1ID != id1 || e->Sheet2ID != id2)) {
    const std::u16string old = SheetKey(e->Sheet1ID, e->Sheet2ID);
    // The old key may by now lead to another ID with the same sheets; that one must stay.
    if (FExternHash.GetValue(old) == id) FExternHash.DeleteKey(old);
  }
  e->Sheet1ID = id1;
  e->Sheet2ID = id2;
  e->Count = 1;
  e->SupBookIndex = GetSelfBookIndex();
  // When two IDs stand for the same sheets, both entries remain and the one filed last answers for
  // the key.
  FExternHash.SetValue(key, id);
  return id;
}

int32_t TXLSOwnSheetRefs::GetExternID(std::u16string_view Sheet1Name, std::u16string_view Sheet2Name) {
  return GetExternID(-1, Sheet1Name, Sheet2Name);
}

int32_t TXLSOwnSheetRefs::GetExternID(int32_t Sheet1Index, int32_t Sheet2Index) {
  return GetExternID(-1, Sheet1Index, Sheet2Index);
}

int32_t TXLSOwnSheetRefs::GetExternID(int32_t ExternID, std::u16string_view Sheet1Name,
                                      std::u16string_view Sheet2Name) {
  if (!FGetSheetIDByName) return -1;
  const int32_t id1 = FGetSheetIDByName(Sheet1Name);
  if (id1 <= 0) return -1;
  int32_t id2 = id1;
  if (!Sheet2Name.empty() && Sheet2Name != Sheet1Name) {
    id2 = FGetSheetIDByName(Sheet2Name);
    if (id2 <= 0) return -1;
  }
  return AddExternIDBySheetID(ExternID, id1, id2);
}

// Goes from index to name to sheet ID; an empty name counts as an unknown sheet and fails the
// whole range.
int32_t TXLSOwnSheetRefs::GetExternID(int32_t ExternID, int32_t Sheet1Index, int32_t Sheet2Index) {
  if (!FGetSheetNameByIndex) return -1;
  const std::u16string n1 = FGetSheetNameByIndex(Sheet1Index);
  const std::u16string n2 = FGetSheetNameByIndex(Sheet2Index);
  if (n1.empty() || n2.empty()) return -1;
  return GetExternID(ExternID, n1, n2);
}

int32_t TXLSOwnSheetRefs::AddExtern(int32_t ExternID, int32_t SupBookIndex, int32_t Sheet1Index,
                                    int32_t Sheet2Index) {
  // Done before the checks, so the number of a refused reference stays reserved too: if 4 is
  // refused, the next new ID is at least 5.
  if (ExternID > 0 && FCurrentID < ExternID) FCurrentID = ExternID;
  if (!FSupBook.IsSelfBook(SupBookIndex)) return -1;
  return GetExternID(ExternID, Sheet1Index, Sheet2Index);
}

int32_t TXLSOwnSheetRefs::TranslateExcel5ExternID(int32_t Excel5ExternID) {
  if (!FExcel5ExternID2Name) return -1;
  const std::u16string name = FExcel5ExternID2Name(Excel5ExternID);
  if (name.empty()) return -1;
  return GetExternID(-1, name, name);
}

int32_t TXLSOwnSheetRefs::GetExternIDByNameID(int32_t NameID) {
  const int32_t sheet = FNames ? FNames->GetNameSheetIndex(NameID) : -1;
  // 0 (a workbook-level name) and -1 (no such name) both end as -1.
  return sheet > 0 ? GetExternID(sheet, sheet) : -1;
}

int32_t TXLSOwnSheetRefs::GetExternIndex(int32_t ExternID) {
  const TOwnRefItem* e = FEntries->Find(ExternID);
  return e ? e->StoreIndex : -1;
}

int TXLSOwnSheetRefs::GetSheetIndexes(int32_t ExternID, int32_t& SupBookIndex, int32_t& Sheet1Index,
                                      int32_t& Sheet2Index) {
  const TOwnRefItem* e = FEntries->Find(ExternID);
  if (!e || !FGetSheetIndexByID) return -1;
  SupBookIndex = e->SupBookIndex;
  const int32_t i1 = FGetSheetIndexByID(e->Sheet1ID);
  const int32_t i2 = e->Sheet2ID == e->Sheet1ID ? i1 : FGetSheetIndexByID(e->Sheet2ID);
  if (i1 < 1 || i2 < 1) return -1;
  // Order by ID need not be order by position: IDs 3 and 7 at positions 5 and 2 give 2..5.
  Sheet1Index = std::min(i1, i2);
  Sheet2Index = std::max(i1, i2);
  return 1;
}

// Does not ask whether the sheets still exist, so a deleted sheet's ID is returned as well.
int TXLSOwnSheetRefs::GetSheetIDs(int32_t ExternID, int32_t& SupBookIndex, int32_t& Sheet1ID, int32_t& Sheet2ID) {
  const TOwnRefItem* e = FEntries->Find(ExternID);
  if (!e) return -1;
  SupBookIndex = e->SupBookIndex;
  Sheet1ID = e->Sheet1ID;
  Sheet2ID = e->Sheet2ID;
  return 1;
}

int TXLSOwnSheetRefs::GetSheetNames(int32_t ExternID, std::u16string& SheetNames) {
  int32_t sb, i1, i2;
  // Success here also proves that the entry exists and FGetSheetIndexByID is set, which the lines
  // below rely on.
  if (GetSheetIndexes(ExternID, sb, i1, i2) != 1 || !FGetSheetNameByIndex) return -1;
  const TOwnRefItem* e = FEntries->Find(ExternID);
  // Names in the stored order of the sheets.
  const int32_t first = FGetSheetIndexByID(e->Sheet1ID);
  const int32_t last = FGetSheetIndexByID(e->Sheet2ID);
  const std::u16string n1 = FGetSheetNameByIndex(first);
  if (n1.empty()) return -1;
  std::u16string s;
  AppendQuoted(s, n1);
  if (e->Sheet2ID != e->Sheet1ID) {
    const std::u16string n2 = FGetSheetNameByIndex(last);
    if (n2.empty()) return -1;
    s.push_back(u':');
    AppendQuoted(s, n2);
  }
  // Assigned last, so each failure above leaves the caller's text untouched.
  SheetNames = std::move(s);
  return 1;
}

int32_t TXLSOwnSheetRefs::GetExcel5BookExternID() { return FGetSheetCount ? FGetSheetCount() + 1 : -1; }

void TXLSOwnSheetRefs::CreateReferredList() {
  FReferredID.clear();
  for (const std::u16string& key : FEntries->Keys()) {
    auto* e = static_cast<TOwnRefItem*>(FEntries->FindHashEntry(key));
    bool written = false;
    if (e && e->Count > 0 && FGetSheetIndexByID) {
      const int32_t i1 = FGetSheetIndexByID(e->Sheet1ID);
      const int32_t i2 = e->Sheet2ID == e->Sheet1ID ? i1 : FGetSheetIndexByID(e->Sheet2ID);
      if (i1 >= 1 && i2 >= 1) {
        e->StoreSheet1Index = std::min(i1, i2);
        e->StoreSheet2Index = std::max(i1, i2);
        int32_t id = 0;
        // Turns the key's decimal digits back into the ID: "12" gives 1, then 1 * 10 + 2 = 12.
        for (char16_t c : key) id = id * 10 + (c - u'0');
        FReferredID.push_back(id);
        // Read after the append, which makes the number 1-based.
        e->StoreIndex = static_cast<int32_t>(FReferredID.size());
        written = true;
      }
    }
    // Overwrites numbers of an earlier run, so an entry whose sheet has since been deleted no
    // longer reports its old position.
    if (e && !written) e->StoreIndex = e->StoreSheet1Index = e->StoreSheet2Index = -1;
  }
}

int TXLSOwnSheetRefs::GetReferredIndexes(int32_t Index, int32_t& SupBookIndex, int32_t& Sheet1Index,
                                         int32_t& Sheet2Index) {
  if (Index < 1 || Index > GetReferredCount()) return -1;
  // Positions are looked up afresh, not taken from the StoreSheet fields; a sheet deleted after
  // CreateReferredList gives -1.
  return GetSheetIndexes(FReferredID[static_cast<size_t>(Index - 1)], SupBookIndex, Sheet1Index, Sheet2Index);
}

}  // namespace tessel
