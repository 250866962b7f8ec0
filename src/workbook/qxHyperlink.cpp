/*
 * Turns the hyperlinks of a sheet into HLINK and QUICKTIP records and back, and gives host code
 * handles to them. The collection owns the links and numbers them from 1. Edits pass from a handle
 * to a link, which works out its type from the address and refuses texts that would not fit one
 * record. Load and LoadQuickTip fill the collection from record bodies, and Store writes each link
 * followed by its screen tip, an order LoadQuickTip relies on. Anchors are held zero-based, as in
 * the records. Handles refer to sheet and link weakly and go dead with either.
 */
#include "workbook/qxHyperlink.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "records/qxBLOB.h"
#include "records/qxCursor.h"
#include "records/qxRecordBuilders.h"
#include "records/qxRecordIds.h"
#include "tessel/Format.h"
#include "tessel/Range.h"
#include "workbook/qxRange.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {

// Largest record body written or accepted. A link is kept as one record, so all its texts together
// must fit.
constexpr uint32_t kMaxBody = 8224;
// Bytes before the first optional text: 8 of anchor, 16 of class id, 4 of the constant 2 and 4 of
// flags.
constexpr uint32_t kFixedBody = 32;

constexpr std::array<uint8_t, 16> kStdLinkClsid = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                   0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr std::array<uint8_t, 16> kUrlMonikerClsid = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                      0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr std::array<uint8_t, 16> kFileMonikerClsid = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                       0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// First four bytes of the two moniker class ids, read as a little-endian number: E0 C9 EA 79 gives
// 0x79EAC9E0. Load tells the monikers apart by this word alone, so it must change together with
// the arrays above.
constexpr uint32_t kUrlMonikerWord = 0x79EAC9E0;
constexpr uint32_t kFileMonikerWord = 0x00000303;

// Option flags of HLINK.
constexpr uint32_t kHasMoniker = 0x01, kAbsolute = 0x02, kSiteGaveDisplayName = 0x04, kHasLocation = 0x08,
                   kHasDisplayName = 0x10, kHasFrame = 0x80, kMonikerSavedAsString = 0x100;

// Bytes that AddCountText writes: 4 for the count, 2 for each character and 2 for the terminating
// zero.
uint32_t CountTextSize(std::u16string_view s) { return 6 + 2 * static_cast<uint32_t>(s.size()); }

// Folds ASCII letters only, which is enough for the prefixes tested below. The stored address
// keeps its own case.
std::u16string Lower(std::u16string_view s) {
  std::u16string r(s);
  for (char16_t& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return r;
}

// A text shorter than the prefix gives a shorter substr, which compares unequal, so no length test
// is needed.
bool StartsWith(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

// Size of the HLINK body that GetData writes for these values. The two must agree byte for byte,
// because this size goes into the record header before the fields are added. The setters call it
// with the new value in place of the old one, to refuse it before anything changes.
uint32_t BodySize(TXLSHyperlinkType Type, std::u16string_view Address, std::u16string_view SubAddress,
                  std::u16string_view DisplayText, std::u16string_view TargetFrame) {
  uint64_t n = kFixedBody;
  if (!DisplayText.empty()) n += CountTextSize(DisplayText);
  if (!TargetFrame.empty()) n += CountTextSize(TargetFrame);
  const uint64_t a = 2 * static_cast<uint64_t>(Address.size());
  switch (Type) {
    case xlHltURL: n += 22 + a; break;
    case xlHltUNC: n += 6 + a; break;
    // 22 is class id 16, up-level count 2 and short path length 4; 34 is the tail of 24, two
    // lengths of 4 and a word of 2. The path has no terminator here: "a.xls" adds 56 + 10 = 66.
    case xlHltFile: n += 22 + 34 + a; break;
    case xlHltNone: break;
  }
  if (!SubAddress.empty()) n += CountTextSize(SubAddress);
  // A sum beyond 32 bits is cut to the largest value instead of wrapping, so it still compares as
  // greater than kMaxBody.
  return static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
}

void AddCountText(TXLSBlob& b, std::u16string_view s) {
  // The count is in characters and includes the terminator: "abc" is written as 4, then 8 bytes of
  // text.
  b.AddLong(static_cast<uint32_t>(s.size() + 1));
  b.AddWideString(s);
  b.AddWord(0);
}

// A text in count form: characters including the terminating zero, then the
// characters. A count past the body fails the cursor; zero is an empty text.
std::u16string ReadCountText(TXLSCursor& c) {
  const uint32_t n = c.U32();
  if (!c.Ok() || n == 0) return {};
  if (!c.Has(2 * static_cast<size_t>(n))) {
    c.Skip(c.Left() + 1);  // fails the cursor
    return {};
  }
  // The count includes the terminator, so the text read here normally ends in a zero, which is cut
  // off below.
  std::u16string s = c.Utf16(n);
  // The terminator, and anything a writer put after an early zero, is not text.
  if (const size_t z = s.find(u'\0'); z != std::u16string::npos) s.resize(z);
  return s;
}

}  // namespace

// The order of the tests decides. Two leading backslashes are looked for before any slash, so
// \\server/share is a UNC path and not a URL. Without a known prefix a single slash makes a URL:
// docs/a.xls is one, while docs\a.xls is a file. An empty address gives xlHltNone, a link with at
// most a place in the workbook.
TXLSHyperlinkType HyperlinkTypeOf(std::u16string_view Address) {
  const std::u16string a = Lower(Address);
  if (StartsWith(a, u"http://") || StartsWith(a, u"https://") || StartsWith(a, u"mailto:") ||
      StartsWith(a, u"www.") || StartsWith(a, u"ftp."))
    return xlHltURL;
  if (StartsWith(a, u"\\\\")) return xlHltUNC;
  if (a.find(u'/') != std::u16string::npos) return xlHltURL;
  if (!a.empty()) return xlHltFile;
  return xlHltNone;
}

// ---- one hyperlink ----

TXLSWorksheet& TXLSCustomHyperlink::Sheet() const { return FParent->Sheet(); }

// FGetRowColRange2 is given one-based positions, hence the + 1 on each zero-based anchor field.
std::shared_ptr<TXLSRange> TXLSCustomHyperlink::AnchorRange() const {
  return Sheet().FGetRowColRange2(FAnchorFirstRow + 1, FAnchorFirstCol + 1, FAnchorLastRow + 1, FAnchorLastCol + 1);
}

uint32_t TXLSCustomHyperlink::GetBodySize() const {
  return BodySize(FHyperLinkType, FAddress, FSubAddress, FDisplayText, FTargetFrame);
}

// The size is checked with the type the new address would have, since each type wraps its address
// in a different number of bytes. On false, neither type nor address has changed.
bool TXLSCustomHyperlink::SetAddress(std::u16string_view Value) {
  const TXLSHyperlinkType t = HyperlinkTypeOf(Value);
  if (BodySize(t, Value, FSubAddress, FDisplayText, FTargetFrame) > kMaxBody) return false;
  FHyperLinkType = t;
  FAddress = Value;
  return true;
}

bool TXLSCustomHyperlink::SetSubAddress(std::u16string_view Value) {
  // The type is worked out again from the address, so it replaces a type that Load took from the
  // moniker of the record.
  const TXLSHyperlinkType t = HyperlinkTypeOf(FAddress);
  if (BodySize(t, FAddress, Value, FDisplayText, FTargetFrame) > kMaxBody) return false;
  FHyperLinkType = t;
  FSubAddress = Value;
  return true;
}

bool TXLSCustomHyperlink::SetScreenTip(std::u16string_view Value) {
  // 12 bytes are the record id, the four anchor words and the terminator of the QUICKTIP body,
  // which leaves room for (8224 - 12) / 2 = 4106 characters.
  if (12 + 2 * static_cast<uint64_t>(Value.size()) > kMaxBody) return false;
  FScreenTip = Value;
  return true;
}

// Also puts the text into the top left cell of the anchor, so the anchor must be set first. A
// refused text leaves both the link and the cell alone.
bool TXLSCustomHyperlink::SetDisplayText(std::u16string_view Value) {
  if (BodySize(FHyperLinkType, FAddress, FSubAddress, Value, FTargetFrame) > kMaxBody) return false;
  FDisplayText = Value;
  // The apostrophe keeps the text a text, whatever it looks like.
  std::u16string cell = u"'";
  cell += Value;
  Sheet().FGetRowColRange2(FAnchorFirstRow + 1, FAnchorFirstCol + 1, FAnchorFirstRow + 1, FAnchorFirstCol + 1)->SetValue(Variant(cell));
  return true;
}

// Takes the corners in either order and gives the cells the look of a link. The cells of an
// earlier anchor keep that look unless RemoveFormatting runs before this call, because the old
// position is overwritten here.
void TXLSCustomHyperlink::SetAnchor(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2) {
  FAnchorFirstRow = std::min(Row1, Row2);
  FAnchorLastRow = std::max(Row1, Row2);
  FAnchorFirstCol = std::min(Col1, Col2);
  FAnchorLastCol = std::max(Col1, Col2);
  auto font = AnchorRange()->GetFont();
  font->SetName(u"Arial");
  font->SetSize(10);
  font->SetBold(false);
  font->SetItalic(false);
  font->SetUnderLine(xlUnderlineStyleSingle);
  font->SetColor(RGBColor(0, 0, 0xFF));
}

// Sets a fixed plain font on the anchor. The font the cells had before they became a link is not
// recorded, so it cannot be brought back.
void TXLSCustomHyperlink::RemoveFormatting() {
  auto font = AnchorRange()->GetFont();
  font->SetName(u"Arial");
  font->SetSize(10);
  font->SetBold(false);
  font->SetItalic(false);
  font->SetUnderLine(xlUnderlineStyleNone);
  font->SetColor(0);
}

bool TXLSCustomHyperlink::Intersects(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2) const {
  const int32_t r1 = std::min(Row1, Row2), r2 = std::max(Row1, Row2);
  const int32_t c1 = std::min(Col1, Col2), c2 = std::max(Col1, Col2);
  // Both ranges include their ends, so touching on one row and column is enough: anchor rows 2 to
  // 4 meet rows 4 to 9, as 2 <= 9 and 4 <= 4.
  return FAnchorFirstRow <= r2 && r1 <= FAnchorLastRow && FAnchorFirstCol <= c2 && c1 <= FAnchorLastCol;
}

// Builds the HLINK record, or gives null when it would be too large. The optional parts follow in
// the order display text, frame, address, sub-address, which is the order Load reads them in; the
// flags alone tell a reader which are present.
std::unique_ptr<TXLSBlob> TXLSCustomHyperlink::GetData() const {
  const uint32_t size = GetBodySize();
  if (size > kMaxBody) return nullptr;
  auto b = NewRecord(kHLINK, static_cast<uint16_t>(size));
  b->AddWord(static_cast<uint16_t>(FAnchorFirstRow));
  b->AddWord(static_cast<uint16_t>(FAnchorLastRow));
  b->AddWord(static_cast<uint16_t>(FAnchorFirstCol));
  b->AddWord(static_cast<uint16_t>(FAnchorLastCol));
  b->AddBytes(kStdLinkClsid.data(), 16);
  b->AddLong(2);
  uint32_t flags = 0;
  if (!FDisplayText.empty()) flags |= kHasDisplayName | kSiteGaveDisplayName;
  if (!FTargetFrame.empty()) flags |= kHasFrame;
  switch (FHyperLinkType) {
    case xlHltURL:
    case xlHltFile:
      flags |= kHasMoniker;
      // An address such as ..\a.xls is relative to the workbook, so it is stored without the
      // absolute flag.
      if (!StartsWith(FAddress, u"..")) flags |= kAbsolute;
      break;
    case xlHltUNC: flags |= kMonikerSavedAsString | kHasMoniker | kAbsolute; break;
    case xlHltNone: break;
  }
  if (!FSubAddress.empty()) flags |= kHasLocation;
  b->AddLong(flags);
  if (!FDisplayText.empty()) AddCountText(*b, FDisplayText);
  if (!FTargetFrame.empty()) AddCountText(*b, FTargetFrame);
  const uint32_t a = 2 * static_cast<uint32_t>(FAddress.size());
  switch (FHyperLinkType) {
    case xlHltURL:
      b->AddBytes(kUrlMonikerClsid.data(), 16);
      // Length in bytes, including the terminating zero written after the text.
      b->AddLong(a + 2);
      b->AddWideString(FAddress);
      b->AddWord(0);
      break;
    case xlHltUNC: AddCountText(*b, FAddress); break;
    case xlHltFile: {
      b->AddBytes(kFileMonikerClsid.data(), 16);
      b->AddWord(0);  // up-level count
      b->AddLong(0);  // no 8.3 path: saves do not depend on the saving machine
      // The elements not listed are zero. All 24 bytes are counted in BodySize and skipped by
      // Load.
      static constexpr uint8_t kFileTail[24] = {0xFF, 0xFF, 0xAD, 0xDE};
      b->AddBytes(kFileTail, sizeof kFileTail);
      // Length of what follows: 4 bytes for the path length, 2 for the word 3 and the path itself.
      // For "a.xls" that is 16, and the path length after it is 10.
      b->AddLong(a + 6);
      b->AddLong(a);
      b->AddWord(3);
      b->AddWideString(FAddress);
      break;
    }
    case xlHltNone: break;
  }
  if (!FSubAddress.empty()) AddCountText(*b, FSubAddress);
  return b;
}

// Gives null for a link without a tip, and Store then writes no record. The anchor is repeated in
// the body, as LoadQuickTip compares it with that of the link.
std::unique_ptr<TXLSBlob> TXLSCustomHyperlink::GetQuickTipData() const {
  if (FScreenTip.empty()) return nullptr;
  auto b = NewRecord(kQUICKTIP, static_cast<uint16_t>(12 + 2 * FScreenTip.size()));
  b->AddWord(kQUICKTIP);
  b->AddWord(static_cast<uint16_t>(FAnchorFirstRow));
  b->AddWord(static_cast<uint16_t>(FAnchorLastRow));
  b->AddWord(static_cast<uint16_t>(FAnchorFirstCol));
  b->AddWord(static_cast<uint16_t>(FAnchorLastCol));
  b->AddWideString(FScreenTip);
  b->AddWord(0);
  return b;
}

// ---- the collection ----

std::shared_ptr<TXLSCustomHyperlink> TXLSCustomHyperlinks::Add() {
  auto h = std::make_shared<TXLSCustomHyperlink>(this);
  FArr.push_back(h);
  // Taken after the push, so the index is the link's one-based place in the list.
  h->FIndex = GetCount();
  return h;
}

// A link made by a host. Without a text to display, the cell shows the address, the sub-address,
// or both joined: "a.xls" and "Sheet1!A1" give "a.xls#Sheet1!A1".
std::shared_ptr<TXLSCustomHyperlink> TXLSCustomHyperlinks::Add(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2,
                                                               std::u16string_view Address,
                                                               std::u16string_view SubAddress,
                                                               std::u16string_view ScreenTip,
                                                               std::u16string_view TextToDisplay) {
  std::u16string text(TextToDisplay);
  if (text.empty()) {
    text = Address;
    if (!SubAddress.empty()) text = Address.empty() ? std::u16string(SubAddress) : text + u"#" + std::u16string(SubAddress);
  }
  // Refused before anything changes when the record could not be written.
  if (BodySize(HyperlinkTypeOf(Address), Address, SubAddress, text, {}) > kMaxBody ||
      12 + 2 * static_cast<uint64_t>(ScreenTip.size()) > kMaxBody)
    return nullptr;
  auto h = Add();
  // The anchor comes before the display text, which is written into its first cell. The sizes were
  // checked above with the final values, so the results of the setters are not looked at.
  h->SetAnchor(Row1, Col1, Row2, Col2);
  h->SetAddress(Address);
  h->SetSubAddress(SubAddress);
  h->SetDisplayText(text);
  h->FScreenTip = ScreenTip;
  return h;
}

std::shared_ptr<TXLSCustomHyperlink> TXLSCustomHyperlinks::GetHyperLink(int32_t Index) const {
  return Index >= 1 && Index <= GetCount() ? FArr[static_cast<size_t>(Index - 1)] : nullptr;
}

int32_t TXLSCustomHyperlinks::GetCount(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2) const {
  return static_cast<int32_t>(
      std::count_if(FArr.begin(), FArr.end(), [&](const auto& h) { return h->Intersects(Row1, Col1, Row2, Col2); }));
}

// Index counts only the links that meet the range, in list order. It goes down by one at each
// match, so for 2 the first match leaves 1 and the second reaches 0 and is returned.
std::shared_ptr<TXLSCustomHyperlink> TXLSCustomHyperlinks::GetItem(int32_t Row1, int32_t Col1, int32_t Row2,
                                                                   int32_t Col2, int32_t Index) const {
  if (Index < 1) return nullptr;
  for (const auto& h : FArr)
    if (h->Intersects(Row1, Col1, Row2, Col2) && --Index == 0) return h;
  return nullptr;
}

// An index outside the list is ignored. The formatting goes first, while the link is still there
// to tell its anchor.
void TXLSCustomHyperlinks::Delete(int32_t Index) {
  if (Index < 1 || Index > GetCount()) return;
  auto it = FArr.begin() + (Index - 1);
  (*it)->RemoveFormatting();
  FArr.erase(it);
  // The links behind the gap move up by one, and so must their numbers, since a handle deletes its
  // link by FIndex. After deleting 2 of 4, the former 3 and 4 are 2 and 3.
  for (size_t i = static_cast<size_t>(Index - 1); i < FArr.size(); ++i) FArr[i]->FIndex = static_cast<int32_t>(i + 1);
}

void TXLSCustomHyperlinks::Delete(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2) {
  // Goes from the end, because a deletion shifts only later links, and those have been tested
  // already.
  for (int32_t i = GetCount(); i >= 1; --i)
    if (FArr[static_cast<size_t>(i - 1)]->Intersects(Row1, Col1, Row2, Col2)) Delete(i);
}

void TXLSCustomHyperlinks::Delete() {
  for (int32_t i = GetCount(); i >= 1; --i) Delete(i);
}

// Hands the records to Put and stops at the first result other than 1, which is returned. A link
// that gives no record ends with -1. Records passed on before that are not taken back.
int TXLSCustomHyperlinks::Store(const std::function<int(std::unique_ptr<TXLSBlob>)>& Put) const {
  for (const auto& h : FArr) {
    auto link = h->GetData();
    if (!link) return -1;
    if (const int r = Put(std::move(link)); r != 1) return r;
    if (auto tip = h->GetQuickTipData())
      if (const int r = Put(std::move(tip)); r != 1) return r;
  }
  return 1;
}

// Reads one HLINK body and gives the index of the new link, or 0 when the body is not taken. The
// link is added only after everything has been read and checked, so a refused body leaves the
// collection unchanged.
int32_t TXLSCustomHyperlinks::Load(std::span<const uint8_t> Data) {
  TXLSCursor c(Data);
  uint16_t r1, r2, c1, c2;
  // 28 is where the flags start: 8 bytes of anchor, 16 of class id and 4 more. The skipped bytes
  // are not checked.
  if (!c.Read(r1, r2, c1, c2) || !c.Seek(28)) return 0;
  const uint32_t flags = c.U32();
  if (!c.Ok()) return 0;
  std::u16string display, frame, address, sub;
  TXLSHyperlinkType type = xlHltNone;
  // The display text is there whenever its flag is, whatever the other flag says.
  if (flags & kHasDisplayName) display = ReadCountText(c);
  if (flags & kHasFrame) frame = ReadCountText(c);
  // Tested before kHasMoniker, because a UNC link has both flags set, as GetData writes them.
  // Taken as a moniker, its character count would be read as a class id.
  if (flags & kMonikerSavedAsString) {
    address = ReadCountText(c);
    type = xlHltUNC;
  } else if (flags & kHasMoniker) {
    const size_t at = c.Pos();
    const uint32_t clsid = c.U32();
    if (!c.Ok() || !c.Seek(at + 16)) return 0;
    if (clsid == kUrlMonikerWord) {
      const uint32_t n = c.U32();
      // A cursor over the n bytes of the address alone, so that reading it cannot run on into the
      // sub-address.
      TXLSCursor url = c.Sub(n);
      if (!c.Ok()) return 0;
      // The address ends at its first zero; some writers put more after it.
      address = url.Utf16(n / 2);
      if (const size_t z = address.find(u'\0'); z != std::u16string::npos) address.resize(z);
      type = xlHltURL;
    } else if (clsid == kFileMonikerWord) {
      const uint16_t up = c.U16();
      const uint32_t a = c.U32();
      TXLSCursor path8 = c.Sub(a);
      if (!c.Ok()) return 0;
      // The count includes a terminator, which is left out; a count of 0 gives an empty path. This
      // 8-bit path stands only if no wide path follows.
      address = path8.Chars8(a > 0 ? a - 1 : 0, 1252);
      if (const size_t z = address.find(u'\0'); z != std::u16string::npos) address.resize(z);
      c.Skip(24);
      const uint32_t s = c.U32();
      TXLSCursor ext = c.Sub(s);
      if (!c.Ok()) return 0;
      // s is the size of the whole block and b that of the wide path in it, both in bytes. A path
      // found here replaces the 8-bit one.
      if (s > 0) {
        const uint32_t b = ext.U32();
        ext.Skip(2);
        if (!ext.Ok()) return 0;
        if (b > 0) {
          if (!ext.Has(b)) return 0;
          address = ext.Utf16(b / 2);
        }
      }
      std::u16string prefix;
      // Each level up becomes a "..\" in the address: 2 and "a.xls" give "..\..\a.xls". GetData
      // writes the count as 0 and leaves the dots in the path, so a saved link reads back the
      // same.
      for (uint16_t i = 0; i < up; ++i) prefix += u"..\\";
      address = prefix + address;
      type = xlHltFile;
    } else {
      // A moniker of another class: the link keeps no address. Its length is
      // not known, so nothing after it can be read.
      if (flags & kHasLocation) return 0;
    }
  }
  if (flags & kHasLocation) sub = ReadCountText(c);
  // Catches a failure in any of the texts read above, for which ReadCountText gave just an empty
  // string.
  if (!c.Ok()) return 0;
  // A hyperlink that could not be written back as one record is not taken.
  if (BodySize(type, address, sub, display, frame) > kMaxBody) return 0;
  auto h = Add();
  // The fields are set directly and not through SetAnchor and SetDisplayText, which would
  // overwrite the fonts and the cell text.
  h->FAnchorFirstRow = std::min(r1, r2);
  h->FAnchorLastRow = std::max(r1, r2);
  h->FAnchorFirstCol = std::min(c1, c2);
  h->FAnchorLastCol = std::max(c1, c2);
  h->FHyperLinkType = type;
  h->FAddress = std::move(address);
  h->FSubAddress = std::move(sub);
  h->FDisplayText = std::move(display);
  h->FTargetFrame = std::move(frame);
  return h->FIndex;
}

// Gives the tip to the link loaded last and returns 1, or 0 when it is passed over. It has to
// follow the Load of its link. If that link was refused, the last one is another, and the anchor
// comparison keeps the tip from going to it unless the anchors are equal. A tip already there is
// kept.
int TXLSCustomHyperlinks::LoadQuickTip(std::span<const uint8_t> Data) {
  if (Data.size() < 12 || FArr.empty()) return 0;
  TXLSCustomHyperlink& h = *FArr.back();
  if (!h.FScreenTip.empty()) return 0;
  TXLSCursor c(Data);
  uint16_t id, r1, r2, c1, c2;
  if (!c.Read(id, r1, r2, c1, c2)) return 0;
  if (r1 != h.FAnchorFirstRow || r2 != h.FAnchorLastRow || c1 != h.FAnchorFirstCol || c2 != h.FAnchorLastCol)
    return 0;
  // 10 bytes have been read and 2 belong to the terminator, so a body of 22 bytes holds 5
  // characters. The size test at the top keeps the subtraction from going below zero.
  std::u16string tip = c.Utf16((Data.size() - 12) / 2);
  if (const size_t z = tip.find(u'\0'); z != std::u16string::npos) tip.resize(z);
  h.FScreenTip = std::move(tip);
  return 1;
}

// ---- host handles ----

namespace {

// Handle of one link. Once the link or its sheet is gone, the getters give empty values and the
// setters do nothing.
class TXLSHyperLink final : public IXLSHyperLink {
 public:
  TXLSHyperLink(std::weak_ptr<TXLSWorksheet> Sheet, std::weak_ptr<TXLSCustomHyperlink> Link)
      : FSheet(std::move(Sheet)), FLink(std::move(Link)) {}

  bool IsAlive() const override { return Link() != nullptr; }
  void Delete() override {
    // FIndex is current because the collection renumbers after each removal, and h keeps the link
    // alive until the call is over.
    if (auto h = Link()) h->Sheet().GetCustomHyperlinks().Delete(h->FIndex);
  }
  std::u16string GetAddress() const override { return Text(&TXLSCustomHyperlink::FAddress); }
  void SetAddress(std::u16string_view v) override {
    // The setter's answer is not passed on; an address that is too long shows only in that the old
    // one is still there.
    if (auto h = Link()) h->SetAddress(v);
  }
  std::u16string GetSubAddress() const override { return Text(&TXLSCustomHyperlink::FSubAddress); }
  void SetSubAddress(std::u16string_view v) override {
    if (auto h = Link()) h->SetSubAddress(v);
  }
  std::u16string GetScreenTip() const override { return Text(&TXLSCustomHyperlink::FScreenTip); }
  void SetScreenTip(std::u16string_view v) override {
    if (auto h = Link()) h->SetScreenTip(v);
  }
  std::u16string GetDisplayText() const override { return Text(&TXLSCustomHyperlink::FDisplayText); }
  void SetDisplayText(std::u16string_view v) override {
    if (auto h = Link()) h->SetDisplayText(v);
  }
  std::u16string GetTargetFrame() const override { return Text(&TXLSCustomHyperlink::FTargetFrame); }
  TXLSHyperlinkType GetType() const override {
    auto h = Link();
    return h ? h->FHyperLinkType : xlHltNone;
  }
  std::shared_ptr<IXLSRange> GetRange() const override {
    auto h = Link();
    if (!h) return nullptr;
    return h->AnchorRange();
  }
  void SetRange(const std::shared_ptr<IXLSRange>& range) override {
    auto h = Link();
    // Only a range of the link's own sheet is accepted, as the anchor stores rows and columns
    // without a sheet.
    if (!h || !range || range->GetWorksheet().get() != &h->Sheet()) return;
    // Must come before SetAnchor, while the anchor still names the old cells. The cell text stays
    // where it was.
    h->RemoveFormatting();
    h->SetAnchor(range->GetFirstRow(), range->GetFirstCol(), range->GetLastRow(), range->GetLastCol());
  }

 private:
  std::shared_ptr<TXLSCustomHyperlink> Link() const {
    auto s = FSheet.lock();
    // A sheet object can outlive its place in the workbook while a host holds it, so IsAlive is
    // asked as well as the pointer.
    if (!s || !s->IsAlive()) return nullptr;
    return FLink.lock();
  }
  std::u16string Text(std::u16string TXLSCustomHyperlink::*field) const {
    auto h = Link();
    return h ? (*h).*field : std::u16string();
  }

  std::weak_ptr<TXLSWorksheet> FSheet;
  std::weak_ptr<TXLSCustomHyperlink> FLink;
};

// Handle of the links of a sheet, or of those that meet FRange when it is set. A range of another
// sheet finds nothing.
class TXLSHyperLinks final : public IXLSHyperLinks {
 public:
  TXLSHyperLinks(std::weak_ptr<TXLSWorksheet> Sheet, std::shared_ptr<IXLSRange> Range)
      : FSheet(std::move(Sheet)), FRange(std::move(Range)) {}

  int GetCount() const override {
    TXLSCustomHyperlinks* links = Links();
    if (!links) return 0;
    if (!FRange) return links->GetCount();
    return OnSheet() ? links->GetCount(FRange->GetFirstRow(), FRange->GetFirstCol(), FRange->GetLastRow(),
                                       FRange->GetLastCol())
                     : 0;
  }
  std::shared_ptr<IXLSHyperLink> GetItem(int index) const override {
    std::shared_ptr<TXLSCustomHyperlink> h;
    if (TXLSCustomHyperlinks* links = Links()) {
      if (!FRange)
        h = links->GetHyperLink(index);
      else if (OnSheet())
        h = links->GetItem(FRange->GetFirstRow(), FRange->GetFirstCol(), FRange->GetLastRow(), FRange->GetLastCol(),
                           index);
    }
    // An index without a link still gives a handle, one whose IsAlive is false, so callers never
    // get a null pointer.
    return std::make_shared<TXLSHyperLink>(FSheet, h);
  }
  void Delete() override {
    TXLSCustomHyperlinks* links = Links();
    if (!links) return;
    if (!FRange)
      links->Delete();
    else if (OnSheet())
      links->Delete(FRange->GetFirstRow(), FRange->GetFirstCol(), FRange->GetLastRow(), FRange->GetLastCol());
  }
  std::shared_ptr<IXLSHyperLink> Add(const std::shared_ptr<IXLSRange>& anchor, std::u16string_view address,
                                     std::u16string_view subAddress, std::u16string_view screenTip,
                                     std::u16string_view textToDisplay) override {
    std::shared_ptr<TXLSCustomHyperlink> h;
    TXLSCustomHyperlinks* links = Links();
    if (links && anchor)
      h = links->Add(anchor->GetFirstRow(), anchor->GetFirstCol(), anchor->GetLastRow(), anchor->GetLastCol(), address,
                     subAddress, screenTip, textToDisplay);
    // A refused or impossible link comes back as a dead handle too; IsAlive tells whether the link
    // was made.
    return std::make_shared<TXLSHyperLink>(FSheet, h);
  }

 private:
  TXLSCustomHyperlinks* Links() const {
    auto s = FSheet.lock();
    return s && s->IsAlive() ? &s->GetCustomHyperlinks() : nullptr;
  }
  // Needs FRange to be set; the callers test that first.
  bool OnSheet() const { return FRange->GetWorksheet().get() == FSheet.lock().get(); }

  std::weak_ptr<TXLSWorksheet> FSheet;
  std::shared_ptr<IXLSRange> FRange;
};

}  // namespace

// A null Range stands for the whole sheet.
std::shared_ptr<IXLSHyperLinks> NewHyperLinksHandle(const std::shared_ptr<TXLSWorksheet>& Sheet,
                                                    const std::shared_ptr<IXLSRange>& Range) {
  return std::make_shared<TXLSHyperLinks>(Sheet, Range);
}

}  // namespace tessel
