#include "formula/qxExternSheet.h"

#include <algorithm>
#include <string>

#include "formula/qxSyntax.h"
#include "records/qxBLOB.h"
#include "records/qxCursor.h"
#include "records/qxRecordBuilders.h"
#include "records/qxRecordIds.h"

namespace tessel {

namespace {

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string SheetKey(int32_t id1, int32_t id2) {
  return Ascii(std::to_string(std::min(id1, id2)) + ":" + std::to_string(std::max(id1, id2)));
}

std::u16string OtherBookKey(int32_t book, int32_t n1, int32_t n2) {
  return Ascii(std::to_string(book) + "!" + std::to_string(n1) + ":" + std::to_string(n2));
}

// The key of the references whose sheets are gone, by the sheet numbers
// their XTI had (0xFFFF deleted sheets, 0xFFFE the workbook as a whole).
std::u16string LostKey(int32_t raw1, int32_t raw2) {
  return Ascii("#REF!" + std::to_string(raw1) + ":" + std::to_string(raw2));
}
constexpr int32_t kNoSheet = 0xFFFF;

// A text between apostrophes, with its own apostrophes doubled so the text
// compiles back to the same sheet.
void AppendQuoted(std::u16string& s, std::u16string_view name) {
  s.push_back(u'\'');
  for (char16_t c : name) {
    if (c == u'\'') s.push_back(u'\'');
    s.push_back(c);
  }
  s.push_back(u'\'');
}

char16_t Fold(char16_t c) noexcept {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}

bool SameText(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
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

int TXLSSupBookItem::Parse(std::span<const uint8_t> Data) {
  FBody.assign(Data.begin(), Data.end());
  TXLSCursor c(Data);
  uint16_t sheets = 0, second = 0;
  const bool whole = c.Read(sheets, second);
  FSelfDoc = whole && second == 0x0401;
  if (!whole) return xlsBadLinkRecord;
  if (FSelfDoc) return 1;
  if (sheets == 1 && second == 0x3A01) {
    FIsAddinFunc = true;
    return 1;
  }
  // Another workbook: its encoded file name (the second word is its length),
  // then the names of its sheets; a short body is taken as far as it goes.
  FDocUrl = CutChars(c, second);
  bool complete = c.Ok() && FDocUrl.size() == second;
  for (uint32_t i = 0; i < sheets; ++i) {
    if (c.Left() < 3) {
      complete = false;
      break;
    }
    const size_t count = c.U16();
    FSheets.push_back(CutChars(c, count));
    if (!c.Ok() || FSheets.back().size() != count) complete = false;
  }
  return complete ? 1 : xlsBadLinkRecord;
}

void TXLSSupBookItem::GetDocPath(std::u16string& Dir, std::u16string& File) const {
  Dir.clear();
  File.clear();
  std::u16string_view u = FDocUrl;
  std::u16string path;
  if (!u.empty() && u[0] == 0x0001) {
    // An encoded file name: control characters stand for the parts of a path.
    for (size_t i = 1; i < u.size(); ++i) {
      const char16_t c = u[i];
      switch (c) {
        case 0x0001:  // a volume: a drive letter, or @ for a network share
          if (i + 1 < u.size()) {
            const char16_t drive = u[++i];
            path += drive == u'@' ? std::u16string(u"\\\\") : std::u16string(1, drive) + u":";
          }
          break;
        case 0x0002:  // the root of the workbook's own volume
        case 0x0003:  // between directories
          path += u'\\';
          break;
        case 0x0004:  // the parent directory
          path += u"..\\";
          break;
        case 0x0005:  // a long volume name: its length, then the name
          if (i + 1 < u.size()) {
            ++i;
            const size_t n = std::min<size_t>(u[i], u.size() - i - 1);
            path += u"\\\\";
            path.append(u.substr(i + 1, n));
            path += u'\\';
            i += n;
          }
          break;
        case 0x0006:  // the start-up, alternate start-up and library directories
        case 0x0007:
        case 0x0008:
          break;
        default:
          path.push_back(c);
          break;
      }
    }
  } else if (!u.empty() && u[0] < 0x0020) {
    path = std::u16string(u.substr(1));
  } else {
    path = std::u16string(u);
  }
  const size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos) {
    File = std::move(path);
  } else {
    Dir = path.substr(0, slash + 1);
    File = path.substr(slash + 1);
  }
}

int TXLSSupBook::Parse(std::span<const uint8_t> Data) {
  if (FArr.size() >= kMaxSupBooks) return xlsBadLinkRecord;
  TXLSSupBookItem item;
  const int res = item.Parse(Data);
  FBytes += Data.size() + sizeof(TXLSSupBookItem);
  FArr.push_back(std::move(item));
  if (FArr.back().FSelfDoc && FSelfIndex < 0) FSelfIndex = static_cast<int32_t>(FArr.size() - 1);
  return res;
}

int TXLSSupBook::ParseExternalName(std::span<const uint8_t> Data) {
  if (FArr.empty()) return xlsBadLinkRecord;
  // Options, a reserved word (or the sheet of a name), a reserved word, then
  // the name's character count and the name.
  TXLSCursor c(Data);
  c.Skip(6);
  const uint8_t count = c.U8();
  if (!c.Ok()) return xlsBadLinkRecord;
  std::u16string name = CutChars(c, count);
  if (!c.Ok() || name.size() != count) return xlsBadLinkRecord;
  TXLSSupBookItem& item = FArr.back();
  item.FAddinFuncName = name;
  item.FNames.push_back(std::move(name));
  item.FRecords.push_back({kEXTERNNAME, std::vector<uint8_t>(Data.begin(), Data.end())});
  FBytes += Data.size() + sizeof(TXLSSupBookItem::TRecord) + 2 * count;
  return 1;
}

int TXLSSupBook::ParseCachedValues(uint16_t Id, std::span<const uint8_t> Data) {
  if (FArr.empty()) return xlsBadLinkRecord;
  FArr.back().FRecords.push_back({Id, std::vector<uint8_t>(Data.begin(), Data.end())});
  FBytes += Data.size() + sizeof(TXLSSupBookItem::TRecord);
  return 1;
}

void TXLSSupBook::AppendSelfBook() {
  if (FArr.size() >= kMaxSupBooks) return;
  FArr.emplace_back();
  FSelfIndex = static_cast<int32_t>(FArr.size() - 1);
}

int TXLSSupBook::Store(const std::function<int(std::unique_ptr<TXLSBlob>)>& Put, int32_t SheetsCount) {
  if (FSelfIndex < 0) AppendSelfBook();
  auto raw = [](uint16_t id, const std::vector<uint8_t>& body) {
    // A body past one record is split into CONTINUE records by the appender.
    auto b = std::make_unique<TXLSBlob>(static_cast<uint32_t>(4 + body.size()));
    b->AddWord(id);
    b->AddWord(static_cast<uint16_t>(std::min<size_t>(body.size(), 0xFFFF)));
    if (!body.empty()) b->AddBytes(body.data(), static_cast<uint32_t>(body.size()));
    return b;
  };
  for (const TXLSSupBookItem& item : FArr) {
    int r;
    if (item.FSelfDoc) {
      auto b = NewRecord(kSUPBOOK, 4);
      b->AddWord(static_cast<uint16_t>(std::clamp<int32_t>(SheetsCount, 0, 0xFFFF)));
      b->AddWord(0x0401);
      r = Put(std::move(b));
    } else {
      r = Put(raw(kSUPBOOK, item.FBody));
    }
    if (r != 1) return r;
    for (const auto& rec : item.FRecords)
      if ((r = Put(raw(rec.Id, rec.Body))) != 1) return r;
  }
  return 1;
}

// ---- the table ----

class TqxExternSheetSheet::TItem : public THashEntry {
 public:
  enum TKind : uint8_t { kOwn, kOther, kLost };
  TKind Kind = kOwn;
  int32_t Sheet1ID = 0;  // own workbook: sheet IDs; another: sheet numbers as read (+1); gone: the XTI's
  int32_t Sheet2ID = 0;
  int32_t Count = 0;
  int32_t StoreIndex = 0;
  int32_t StoreSheet1Index = 0;
  int32_t StoreSheet2Index = 0;
  int32_t SupBookIndex = 0;  // another workbook's SUPBOOK position
};

class TqxExternSheetSheet::TEntries : public THash {
 public:
  std::unique_ptr<THashEntry> CreateEntry() override { return std::make_unique<TItem>(); }
  TItem* Find(int32_t ExternID) const noexcept {
    if (ExternID < 1) return nullptr;
    return static_cast<TItem*>(FindHashEntry(THashNumKey(static_cast<uint32_t>(ExternID)).View()));
  }
  TItem* Get(int32_t ExternID) {
    return static_cast<TItem*>(GetHashEntry(THashNumKey(static_cast<uint32_t>(ExternID)).View()));
  }
};

TqxExternSheetSheet::TqxExternSheetSheet(TGetSheetIDByName AGetSheetIDByName, TGetSheetIndexByID AGetSheetIndexByID,
                                         TGetSheetNameByIndex AGetSheetNameByIndex, TGetSheetCount AGetSheetCount)
    : FEntries(std::make_unique<TEntries>()),
      FGetSheetIDByName(std::move(AGetSheetIDByName)),
      FGetSheetIndexByID(std::move(AGetSheetIndexByID)),
      FGetSheetNameByIndex(std::move(AGetSheetNameByIndex)),
      FGetSheetCount(std::move(AGetSheetCount)) {}

TqxExternSheetSheet::~TqxExternSheetSheet() = default;

namespace {

// The hash key an entry is filed under, made from its kind and its sheets.
std::u16string ItemKey(int Kind, int32_t SupBookIndex, int32_t Sheet1, int32_t Sheet2) {
  switch (Kind) {
    case 0: return SheetKey(Sheet1, Sheet2);
    case 1: return OtherBookKey(SupBookIndex, Sheet1, Sheet2);
    default: return LostKey(Sheet1, Sheet2);
  }
}

}  // namespace

// The entry under ExternID (a new ID when it is below 1) for the sheets of a
// kind; its key is filed with it. With `Reuse` and no ID given, an entry
// already filed under that key answers. The ID, or -1.
int32_t TqxExternSheetSheet::PutEntry(int32_t ExternID, int Kind, int32_t SupBookIndex, int32_t Sheet1,
                                      int32_t Sheet2, bool Reuse) {
  static_assert(TItem::kOwn == 0 && TItem::kOther == 1 && TItem::kLost == 2);
  const bool own = Kind == TItem::kOwn;
  if (Reuse && ExternID < 1 && own && FLastOwnID > 0 && Sheet1 == FLastSheet1ID && Sheet2 == FLastSheet2ID)
    return FLastOwnID;
  const std::u16string key = ItemKey(Kind, SupBookIndex, Sheet1, Sheet2);
  if (Reuse && ExternID < 1) {
    const int32_t known = FExternHash.GetValue(key);
    if (known >= 1) {
      if (own) {
        FLastSheet1ID = Sheet1;
        FLastSheet2ID = Sheet2;
        FLastOwnID = known;
      }
      return known;
    }
  }
  int32_t id;
  if (ExternID > 0) {
    id = ExternID;
    if (FCurrentID < id) FCurrentID = id;
  } else {
    if (FCurrentID == INT32_MAX) return -1;
    id = ++FCurrentID;
  }
  TItem* e = FEntries->Get(id);
  if (!e) return -1;
  // An entry given new sheets under its ID (a file that numbers an XTI twice)
  // no longer answers for the sheets it had.
  if (e->Count > 0) {
    const std::u16string old = ItemKey(e->Kind, e->SupBookIndex, e->Sheet1ID, e->Sheet2ID);
    if (old != key && FExternHash.GetValue(old) == id) FExternHash.DeleteKey(old);
  }
  e->Count = 1;
  e->Kind = static_cast<TItem::TKind>(Kind);
  e->Sheet1ID = Sheet1;
  e->Sheet2ID = Sheet2;
  e->SupBookIndex = SupBookIndex;
  FExternHash.SetValue(key, id);
  // The hash changed only for this key and for the entry's old one.
  if (own) {
    FLastSheet1ID = Sheet1;
    FLastSheet2ID = Sheet2;
    FLastOwnID = id;
  } else {
    FLastOwnID = 0;
  }
  return id;
}

int32_t TqxExternSheetSheet::AddExternIDBySheetID(int32_t ExternID, int32_t Sheet1ID, int32_t Sheet2ID) {
  if (Sheet1ID < 1 || Sheet2ID < 1) return -1;
  return PutEntry(ExternID, TItem::kOwn, 0, std::min(Sheet1ID, Sheet2ID), std::max(Sheet1ID, Sheet2ID), true);
}

int32_t TqxExternSheetSheet::AddOtherBook(int32_t ExternID, int32_t SupBookIndex, int32_t Sheet1, int32_t Sheet2) {
  return PutEntry(ExternID, TItem::kOther, SupBookIndex, Sheet1, Sheet2, true);
}

int32_t TqxExternSheetSheet::AddLost(int32_t ExternID, int32_t RawSheet1, int32_t RawSheet2) {
  return PutEntry(ExternID, TItem::kLost, 0, RawSheet1, RawSheet2, false);
}

int32_t TqxExternSheetSheet::GetExternID(std::u16string_view Sheet1Name, std::u16string_view Sheet2Name) {
  return GetExternID(-1, Sheet1Name, Sheet2Name);
}

int32_t TqxExternSheetSheet::GetExternID(int32_t Sheet1Index, int32_t Sheet2Index) {
  return GetExternID(-1, Sheet1Index, Sheet2Index);
}

// "[Book2.xls]Sheet1" or "C:\dir\[Book2.xls]Sheet1", optionally with a last
// sheet "Sheet3": a sheet range of another workbook the file links to. The
// directory, when given, must be the SUPBOOK's; names match without regard to case.
int32_t TqxExternSheetSheet::OtherBookExternID(std::u16string_view Sheet1Name, std::u16string_view Sheet2Name) {
  const size_t open = Sheet1Name.rfind(u'['), close = Sheet1Name.rfind(u']');
  if (open == std::u16string_view::npos || close == std::u16string_view::npos || close < open) return -1;
  const std::u16string_view dir = Sheet1Name.substr(0, open);
  const std::u16string_view file = Sheet1Name.substr(open + 1, close - open - 1);
  const std::u16string_view sheet1 = Sheet1Name.substr(close + 1);
  const std::u16string_view sheet2 = Sheet2Name.empty() || Sheet2Name == Sheet1Name ? sheet1 : Sheet2Name;
  if (file.empty() || sheet1.empty()) return -1;
  for (int32_t b = 0; b < FSupBook.GetCount(); ++b) {
    const TXLSSupBookItem* item = FSupBook.GetItem(b);
    if (item->FSelfDoc || item->FIsAddinFunc) continue;
    std::u16string d, f;
    item->GetDocPath(d, f);
    if (!SameText(f, file) || (!dir.empty() && !SameText(d, dir))) continue;
    int32_t n1 = 0, n2 = 0;
    for (size_t i = 0; i < item->FSheets.size(); ++i) {
      if (!n1 && SameText(item->FSheets[i], sheet1)) n1 = static_cast<int32_t>(i + 1);
      if (!n2 && SameText(item->FSheets[i], sheet2)) n2 = static_cast<int32_t>(i + 1);
    }
    if (n1 < 1 || n2 < 1) return -1;
    return AddOtherBook(-1, b, std::min(n1, n2), std::max(n1, n2));
  }
  return -1;
}

int32_t TqxExternSheetSheet::GetExternID(int32_t ExternID, std::u16string_view Sheet1Name,
                                         std::u16string_view Sheet2Name) {
  if (ExternID < 1 && Sheet1Name.find(u']') != std::u16string_view::npos)
    return OtherBookExternID(Sheet1Name, Sheet2Name);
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

int32_t TqxExternSheetSheet::GetExternID(int32_t ExternID, int32_t Sheet1Index, int32_t Sheet2Index) {
  if (!FGetSheetNameByIndex) return -1;
  const std::u16string n1 = FGetSheetNameByIndex(Sheet1Index);
  const std::u16string n2 = FGetSheetNameByIndex(Sheet2Index);
  if (n1.empty() || n2.empty()) return -1;
  return GetExternID(ExternID, n1, n2);
}

int32_t TqxExternSheetSheet::AddExtern(int32_t ExternID, int32_t SupBookIndex, int32_t Sheet1Index,
                                       int32_t Sheet2Index, int32_t RawSheet1, int32_t RawSheet2) {
  if (ExternID > 0 && FCurrentID < ExternID) FCurrentID = ExternID;
  if (FSupBook.IsSelfBook(SupBookIndex)) {
    const int32_t id = GetExternID(ExternID, Sheet1Index, Sheet2Index);
    // Sheet numbers that name no sheet of ours are written back as read when
    // they are the format's marks (0xFFFE, 0xFFFF), else as 0xFFFF.
    auto mark = [](int32_t raw) { return raw == 0xFFFE ? raw : kNoSheet; };
    return id > 0 ? id : AddLost(ExternID, mark(RawSheet1), mark(RawSheet2));
  }
  if (SupBookIndex < 0 || SupBookIndex >= FSupBook.GetCount()) return -1;
  return AddOtherBook(ExternID, SupBookIndex, Sheet1Index, Sheet2Index);
}

int32_t TqxExternSheetSheet::TranslateExcel5ExternID(int32_t Excel5ExternID) {
  if (!FExcel5ExternID2Name) return -1;
  const std::u16string name = FExcel5ExternID2Name(Excel5ExternID);
  if (name.empty()) return -1;
  return GetExternID(-1, name, name);
}

int32_t TqxExternSheetSheet::GetExternIDByNameID(int32_t NameID) {
  const int32_t sheet = FNames ? FNames->GetNameSheetIndex(NameID) : -1;
  return sheet > 0 ? GetExternID(sheet, sheet) : -1;
}

int32_t TqxExternSheetSheet::GetExternIndex(int32_t ExternID) {
  const TItem* e = FEntries->Find(ExternID);
  return e ? e->StoreIndex : -1;
}

int TqxExternSheetSheet::GetSheetIndexes(int32_t ExternID, int32_t& SupBookIndex, int32_t& Sheet1Index,
                                         int32_t& Sheet2Index) {
  const TItem* e = FEntries->Find(ExternID);
  if (!e) return -1;
  if (e->Kind == TItem::kOther) {
    SupBookIndex = e->SupBookIndex;
    Sheet1Index = e->Sheet1ID;
    Sheet2Index = e->Sheet2ID;
    return 1;
  }
  SupBookIndex = GetSelfBookIndex();
  Sheet1Index = Sheet2Index = 0;
  if (e->Kind == TItem::kLost || !FGetSheetIndexByID) return 1;
  const int32_t i1 = FGetSheetIndexByID(e->Sheet1ID);
  const int32_t i2 = e->Sheet2ID == e->Sheet1ID ? i1 : FGetSheetIndexByID(e->Sheet2ID);
  // A range whose first or last sheet was deleted names no sheet.
  if (i1 < 1 || i2 < 1) return 1;
  Sheet1Index = std::min(i1, i2);
  Sheet2Index = std::max(i1, i2);
  return 1;
}

int TqxExternSheetSheet::GetSheetIDs(int32_t ExternID, int32_t& SupBookIndex, int32_t& Sheet1ID,
                                     int32_t& Sheet2ID) {
  const TItem* e = FEntries->Find(ExternID);
  if (!e) return -1;
  SupBookIndex = e->Kind == TItem::kOther ? e->SupBookIndex : GetSelfBookIndex();
  Sheet1ID = e->Sheet1ID;
  Sheet2ID = e->Sheet2ID;
  return 1;
}

int TqxExternSheetSheet::GetSheetNames(int32_t ExternID, std::u16string& SheetNames) {
  const TItem* e = FEntries->Find(ExternID);
  if (!e) return -1;
  if (e->Kind == TItem::kOther) {
    const TXLSSupBookItem* book = FSupBook.GetItem(e->SupBookIndex);
    if (!book || book->FIsAddinFunc || book->FSelfDoc) return -1;
    auto sheet = [&](int32_t n) -> const std::u16string* {
      return n >= 1 && static_cast<size_t>(n) <= book->FSheets.size() ? &book->FSheets[size_t(n - 1)] : nullptr;
    };
    const std::u16string* s1 = sheet(e->Sheet1ID);
    const std::u16string* s2 = sheet(e->Sheet2ID);
    std::u16string dir, file;
    book->GetDocPath(dir, file);
    if (file.empty()) return -1;
    // A sheet the SUPBOOK does not list (some writers list none) leaves the
    // workbook part alone.
    std::u16string text = dir + u"[" + file + u"]";
    if (s1 && s2) {
      text += *s1;
      if (e->Sheet2ID != e->Sheet1ID) text += u":" + *s2;
    }
    SheetNames.clear();
    AppendQuoted(SheetNames, text);
    return 1;
  }
  int32_t sb, first, last;
  GetSheetIndexes(ExternID, sb, first, last);
  if (first < 1 || !FGetSheetNameByIndex) {
    SheetNames = u"#REF";
    return 1;
  }
  // Names in the stored order of the sheets.
  first = FGetSheetIndexByID(e->Sheet1ID);
  last = FGetSheetIndexByID(e->Sheet2ID);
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
  SheetNames = std::move(s);
  return 1;
}

std::u16string TqxExternSheetSheet::GetExternNameText(int32_t ExternID, int32_t Index) {
  const TItem* e = FEntries->Find(ExternID);
  if (!e || e->Kind != TItem::kOther) return {};
  const TXLSSupBookItem* book = FSupBook.GetItem(e->SupBookIndex);
  if (!book || Index < 1 || static_cast<size_t>(Index) > book->FNames.size()) return {};
  const std::u16string& name = book->FNames[size_t(Index - 1)];
  if (name.empty()) return {};
  // Add-in functions go by their names alone; names of another workbook
  // follow its file name.
  if (book->FIsAddinFunc) return name;
  std::u16string dir, file;
  book->GetDocPath(dir, file);
  std::u16string text;
  AppendQuoted(text, dir + file);
  return text + u"!" + name;
}

bool TqxExternSheetSheet::FindAddInFunction(std::u16string_view Name, int32_t& ExternID, int32_t& Index) {
  const std::u16string wanted = XLSUpperAscii(Name);
  for (int32_t b = 0; b < FSupBook.GetCount(); ++b) {
    const TXLSSupBookItem* book = FSupBook.GetItem(b);
    if (!book->FIsAddinFunc) continue;
    for (size_t n = 0; n < book->FNames.size(); ++n) {
      if (XLSUpperAscii(book->FNames[n]) != wanted) continue;
      // A reference into that SUPBOOK read from the file.
      for (int32_t id = 1; id <= FCurrentID; ++id) {
        const TItem* e = FEntries->Find(id);
        if (e && e->Kind == TItem::kOther && e->SupBookIndex == b) {
          ExternID = id;
          Index = static_cast<int32_t>(n + 1);
          return true;
        }
      }
      return false;
    }
  }
  return false;
}

int32_t TqxExternSheetSheet::GetExcel5BookExternID() { return FGetSheetCount ? FGetSheetCount() + 1 : -1; }

void TqxExternSheetSheet::CreateReferredList() {
  if (!FSupBook.HasSelfBook()) FSupBook.AppendSelfBook();
  FReferredID.clear();
  std::vector<std::pair<uint32_t, int32_t>> lostIndex;  // marks -> the XTI of references whose sheets are gone
  for (const std::u16string& key : FEntries->Keys()) {
    auto* e = static_cast<TItem*>(FEntries->FindHashEntry(key));
    if (!e) continue;
    if (e->Count <= 0) {
      e->StoreIndex = e->StoreSheet1Index = e->StoreSheet2Index = -1;
      continue;
    }
    int32_t id = 0;
    for (char16_t c : key) id = id * 10 + (c - u'0');
    int32_t sb, i1, i2;
    GetSheetIndexes(id, sb, i1, i2);
    const bool lost = e->Kind != TItem::kOther && i1 < 1;
    // One XTI for all references with the same marks: sheets deleted since
    // the read take the deleted sheet's.
    const bool read = e->Kind == TItem::kLost;
    const uint32_t marks = read ? uint32_t(e->Sheet1ID) << 16 | uint32_t(e->Sheet2ID) : 0xFFFFFFFFu;
    if (lost) {
      auto known = std::find_if(lostIndex.begin(), lostIndex.end(), [&](const auto& p) { return p.first == marks; });
      if (known != lostIndex.end()) {
        e->StoreIndex = known->second;
        e->StoreSheet1Index = e->StoreSheet2Index = 0;
        continue;
      }
    }
    e->StoreSheet1Index = i1;
    e->StoreSheet2Index = i2;
    FReferredID.push_back(id);
    e->StoreIndex = static_cast<int32_t>(FReferredID.size());
    if (lost) lostIndex.emplace_back(marks, e->StoreIndex);
  }
}

int TqxExternSheetSheet::GetReferredIndexes(int32_t Index, int32_t& SupBookIndex, int32_t& Sheet1Index,
                                            int32_t& Sheet2Index) {
  if (Index < 1 || Index > GetReferredCount()) return -1;
  const int32_t id = FReferredID[static_cast<size_t>(Index - 1)];
  const int res = GetSheetIndexes(id, SupBookIndex, Sheet1Index, Sheet2Index);
  if (res == 1 && Sheet1Index < 1) {
    // Sheets that are gone: the marks the XTI had (stored + 1, as sheet numbers are).
    const TItem* e = FEntries->Find(id);
    const bool read = e && e->Kind == TItem::kLost;
    Sheet1Index = (read ? e->Sheet1ID : kNoSheet) + 1;
    Sheet2Index = (read ? e->Sheet2ID : kNoSheet) + 1;
  }
  return res;
}

}  // namespace tessel
