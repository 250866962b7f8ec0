/*
 * Fonts and cell formats (XFs) are held as text keys with hex digits at fixed positions, and
 * styles as short keys with an XF index; the code edits these keys and turns them, with the number
 * formats, into BIFF5 or BIFF8 records. A setter copies a key, overwrites digits and hands it back
 * to its list, and the caller must go on with the index returned. An XF key names its font, number
 * format and parent XF by index, and getters take a block from the parent when the XF does not
 * claim it. Before records are written, CreateAllReferredList must run, because GetXFBlob and
 * GetFont read the referred lists it builds. GetFullFormat and SetFullFormat pass one format on as
 * text, without indexes that hold in one workbook only.
 */
#include "workbook/qxFormat.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/CodePage.h"

namespace tessel {
namespace {

// Record ids. A record blob starts with the id word and a length word, four bytes that the length
// itself does not count.
constexpr uint16_t kRecFont = 0x0031;
constexpr uint16_t kRecFormat = 0x041E;
constexpr uint16_t kRecXF = 0x00E0;
constexpr uint16_t kRecStyle = 0x0293;

// Texts with a 16-bit character count are kept to what one BIFF8 record body
// (8224 bytes) holds next to their 5 bytes of fields, count and option byte.
constexpr size_t kMaxBiff8RecordText = (8224 - 5) / 2;
// Texts with a one-byte count.
constexpr size_t kMaxShortText = 255;

// Takes both cases, although SetKeyHex writes upper case, since key text also comes in through
// SetFullFormat. The -1 lets KeyHex tell a wrong character from a digit.
int HexDigit(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

using platform::CutUtf16;

// Call this after the last field has been added: the length at offset 2 is the data size less the
// four header bytes. A blob without its header would make the subtraction wrap.
void SetRecordLength(TXLSBlob& b) { b.SetWord(static_cast<uint16_t>(b.GetDataSize() - 4), 2); }

bool IsBiff5(int FileFormat) noexcept { return FileFormat == kFileFormatBIFF5; }

// BIFF5 has border styles 0-7 in 3-bit fields; the later dashed and dash-dot
// styles (8-13) are written as dashed so that they neither vanish nor spill
// into the neighbouring colour bits.
uint32_t Biff5BorderStyle(uint32_t style) noexcept { return style <= 7 ? style : 3; }

// BIFF5 orientation from the BIFF8 rotation byte: stacked, 90° up, 90° down,
// or none for rotations nearer to horizontal (either direction).
uint32_t Biff5Orientation(uint32_t r) noexcept {
  // Stacked text has to be tested first, as 255 would also pass the next test.
  if (r == 255) return 1;
  // Values above 90 hold 90 plus the degrees downward, so 136 is 46 degrees down, the first step
  // nearer to vertical.
  if (r >= 136) return 3;
  // Up to 45 is a slight upward turn, and 91 to 135 is 1 to 45 degrees down; what remains for the
  // last line is 46 to 90.
  if (r <= 45 || r > 90) return 0;
  return 2;
}

// Holds 16 bits; higher digits are dropped, which is why GetFullFormat cuts its texts to 0xFFFF
// characters before writing their lengths.
std::u16string Hex4(uint32_t v) {
  std::u16string s(4, u'0');
  SetKeyHex(s, 1, 4, v);
  return s;
}

// The loop body runs once even for 0, so that General gives "0" and not an empty text.
std::u16string Decimal(uint32_t v) {
  std::u16string s;
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v != 0);
  return s;
}

// The number-format part of a transferable format is an id when it is a
// decimal number of at most five digits within the id range.
bool ParseFormatId(std::u16string_view s, int32_t& id) noexcept {
  // Five digits give at most 99999, so the sum below cannot overflow. Leading zeros are accepted:
  // "00014" reads as 14. On failure id keeps its old value.
  if (s.empty() || s.size() > 5) return false;
  int32_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  if (v > TXLSNumFormatList::kMaxId) return false;
  id = v;
  return true;
}

// A format text that would read as an id (say "00000") or that starts with
// the escape mark gets one leading apostrophe, taken off again when read.
std::u16string EscapeFormatText(std::u16string_view text) {
  int32_t id;
  std::u16string out;
  // "00000" becomes "'00000", which ParseFormatId refuses at the apostrophe, and "'x" becomes
  // "''x", so that taking off one mark gives back the exact text.
  if (ParseFormatId(text, id) || (!text.empty() && text[0] == u'\'')) out += u'\'';
  out.append(text);
  return out;
}

std::u16string_view UnescapeFormatText(std::u16string_view part) noexcept {
  // Takes off one mark at most. The result is a view into part, so part must outlive it.
  return (!part.empty() && part[0] == u'\'') ? part.substr(1) : part;
}

}  // namespace

// ---- key fields ----

uint32_t KeyHex(std::u16string_view key, int pos, int width) noexcept {
  // Positions count from 1. Digits past the end and characters that are not hex read as 0, so a
  // short key acts as if padded with zeros. "00C8" at position 1 with width 4 runs through 0, 0,
  // 12 and 200.
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) {
    const size_t p = static_cast<size_t>(pos - 1 + i);
    const int d = p < key.size() ? HexDigit(key[p]) : 0;
    v = (v << 4) | static_cast<uint32_t>(d < 0 ? 0 : d);
  }
  return v;
}

void SetKeyHex(std::u16string& key, int pos, int width, uint32_t value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  const size_t end = static_cast<size_t>(pos - 1 + width);
  // A short key grows with zeros up to the end of the field, so no gap of undefined digits arises.
  if (key.size() < end) key.resize(end, u'0');
  // Fills the field from its last digit backwards: 200 with width 4 writes 8, C, 0, 0 and gives
  // "00C8". Bits beyond the width are lost, so a one-digit field must get a value below 16.
  for (int i = width - 1; i >= 0; --i) {
    key[static_cast<size_t>(pos - 1 + i)] = kDigits[value & 15];
    value >>= 4;
  }
}

// The name follows the fixed digits as plain text, which lets it have any length without moving a
// field.
std::u16string MakeFontKey(const TXLSFontFields& f) {
  std::u16string k(fontkey::FixedLength, u'0');
  SetKeyHex(k, fontkey::Height, 4, f.Height);
  SetKeyHex(k, fontkey::Color, 4, f.Color);
  SetKeyHex(k, fontkey::Bold, 1, f.Bold);
  SetKeyHex(k, fontkey::Italic, 1, f.Italic);
  SetKeyHex(k, fontkey::Strikeout, 1, f.Strikeout);
  SetKeyHex(k, fontkey::Outline, 1, f.Outline);
  SetKeyHex(k, fontkey::Shadow, 1, f.Shadow);
  SetKeyHex(k, fontkey::Underline, 2, f.Underline);
  SetKeyHex(k, fontkey::SubScript, 1, f.SubScript);
  SetKeyHex(k, fontkey::SuperScript, 1, f.SuperScript);
  SetKeyHex(k, fontkey::Family, 2, f.Family);
  SetKeyHex(k, fontkey::CharSet, 2, f.CharSet);
  k += f.Name;
  return k;
}

// The font and number format indexes take the first eight digits; GetFullFormat and SetFullFormat
// rely on this when they put two lengths in their place.
std::u16string MakeXFKey(const TXLSXFFields& f) {
  std::u16string k(xfkey::Length, u'0');
  SetKeyHex(k, xfkey::Font, 4, f.Font);
  SetKeyHex(k, xfkey::NumFormat, 4, f.NumFormat);
  SetKeyHex(k, xfkey::Protection, 1, f.Protection);
  SetKeyHex(k, xfkey::Parent, 4, f.Parent);
  SetKeyHex(k, xfkey::Align, 2, f.Align);
  SetKeyHex(k, xfkey::Rotation, 2, f.Rotation);
  SetKeyHex(k, xfkey::Indent, 2, f.Indent);
  SetKeyHex(k, xfkey::Border1, 8, f.Border1);
  SetKeyHex(k, xfkey::Border2, 8, f.Border2);
  SetKeyHex(k, xfkey::Pattern, 2, f.Pattern);
  SetKeyHex(k, xfkey::PatternColors, 4, f.PatternColors);
  SetKeyHex(k, xfkey::Used, 2, f.Used);
  return k;
}

bool IsStyleXFKey(std::u16string_view key) noexcept {
  // The parent field covers digits 10 to 13, and the last three decide, so FFFF and 0FFF both mark
  // a style XF; the new-workbook keys contain both forms. The test compares text, so it needs the
  // upper-case digits that SetKeyHex writes.
  return key.size() >= 13 && key.substr(10, 3) == u"FFF";
}

// ---- TXLSFontList ----

TXLSFontList::TXLSFontList() {
  SetStartIndex(0);
  // Matches the four default fonts that CreateDefault puts at indexes 0 to 3.
  SetDefaultCount(4);
  SetDefaultKey(DefaultFontKey());
}

const std::u16string& TXLSFontList::DefaultFontKey() {
  static const std::u16string key = MakeFontKey(TXLSFontFields{});
  return key;
}

int32_t TXLSFontList::SetField(int32_t Index, int Pos, int Width, uint32_t Value) {
  // Works on a copy, as SetKeyHex changes its argument in place. The result of SetKey is the index
  // to use from here on, as SetFontName does when it stores it in the XF.
  std::u16string key = GetKey(Index);
  SetKeyHex(key, Pos, Width, Value);
  return SetKey(Index, key);
}

float TXLSFontList::GetSize(int32_t Index) const {
  // The height is in twips, twentieths of a point: 00C8 is 200 twips, a size of 10.
  return static_cast<float>(KeyHex(GetKey(Index), fontkey::Height, 4)) / 20.0f;
}

int32_t TXLSFontList::SetSize(int32_t Index, float Value) {
  // A size that is no size leaves the font as it is; the height field holds
  // 1 to 65535 twips.
  if (!(Value > 0.0f)) return Index;
  // The negated test above also turns away NaN, so clamp and cast get a real number. A size of
  // 10.53 gives 210.6, is stored as 211 and reads back as 10.55; a tiny size becomes 1 twip and
  // infinity 65535.
  const double twips = std::nearbyint(static_cast<double>(Value) * 20.0);
  return SetField(Index, fontkey::Height, 4, static_cast<uint32_t>(std::clamp(twips, 1.0, 65535.0)));
}

int32_t TXLSFontList::GetColorIndex(int32_t Index) const {
  const uint32_t c = KeyHex(GetKey(Index), fontkey::Color, 4);
  // The stored automatic colour is turned back into the API constant, so callers do not meet the
  // 16-bit file value.
  return c == fontkey::AutoColor ? fontkey::AutoColorApi : static_cast<int32_t>(c);
}

int32_t TXLSFontList::SetColorIndex(int32_t Index, int64_t Value) {
  // -4105 also when passed as its unsigned 32-bit form.
  const bool automatic = Value == fontkey::AutoColorApi || (Value & 0xFFFFFFFF) == 0xFFFFEFF7;
  // Other colours keep their low 16 bits, the width of the field.
  return SetField(Index, fontkey::Color, 4,
                  automatic ? fontkey::AutoColor : static_cast<uint32_t>(Value & 0xFFFF));
}

bool TXLSFontList::GetBold(int32_t Index) const { return Flag(Index, fontkey::Bold); }
// The bool arrives as digit 0 or 1. This matters because GetFont takes a flag as set only when its
// digit is exactly 1.
int32_t TXLSFontList::SetBold(int32_t Index, bool Value) { return SetField(Index, fontkey::Bold, 1, Value); }
bool TXLSFontList::GetItalic(int32_t Index) const { return Flag(Index, fontkey::Italic); }
int32_t TXLSFontList::SetItalic(int32_t Index, bool Value) { return SetField(Index, fontkey::Italic, 1, Value); }
bool TXLSFontList::GetStrikethrough(int32_t Index) const { return Flag(Index, fontkey::Strikeout); }
int32_t TXLSFontList::SetStrikethrough(int32_t Index, bool Value) {
  return SetField(Index, fontkey::Strikeout, 1, Value);
}
bool TXLSFontList::GetOutLineFont(int32_t Index) const { return Flag(Index, fontkey::Outline); }
int32_t TXLSFontList::SetOutLineFont(int32_t Index, bool Value) {
  return SetField(Index, fontkey::Outline, 1, Value);
}
bool TXLSFontList::GetShadow(int32_t Index) const { return Flag(Index, fontkey::Shadow); }
int32_t TXLSFontList::SetShadow(int32_t Index, bool Value) { return SetField(Index, fontkey::Shadow, 1, Value); }
uint8_t TXLSFontList::GetUnderLine(int32_t Index) const {
  return static_cast<uint8_t>(KeyHex(GetKey(Index), fontkey::Underline, 2));
}
int32_t TXLSFontList::SetUnderLine(int32_t Index, uint8_t Value) {
  return SetField(Index, fontkey::Underline, 2, Value);
}
bool TXLSFontList::GetSubScript(int32_t Index) const { return Flag(Index, fontkey::SubScript); }
// Does not clear the superscript flag. With both set GetFont writes superscript, so a change from
// superscript to subscript has to clear the other flag too.
int32_t TXLSFontList::SetSubScript(int32_t Index, bool Value) {
  return SetField(Index, fontkey::SubScript, 1, Value);
}
bool TXLSFontList::GetSuperScript(int32_t Index) const { return Flag(Index, fontkey::SuperScript); }
int32_t TXLSFontList::SetSuperScript(int32_t Index, bool Value) {
  return SetField(Index, fontkey::SuperScript, 1, Value);
}
uint8_t TXLSFontList::GetFamily(int32_t Index) const {
  return static_cast<uint8_t>(KeyHex(GetKey(Index), fontkey::Family, 2));
}
int32_t TXLSFontList::SetFamily(int32_t Index, uint8_t Value) { return SetField(Index, fontkey::Family, 2, Value); }
uint8_t TXLSFontList::GetCharSet(int32_t Index) const {
  return static_cast<uint8_t>(KeyHex(GetKey(Index), fontkey::CharSet, 2));
}
int32_t TXLSFontList::SetCharSet(int32_t Index, uint8_t Value) {
  return SetField(Index, fontkey::CharSet, 2, Value);
}

std::u16string TXLSFontList::GetName(int32_t Index) const {
  const std::u16string& key = GetKey(Index);
  return key.size() > fontkey::FixedLength ? key.substr(fontkey::FixedLength) : std::u16string();
}

int32_t TXLSFontList::SetName(int32_t Index, std::u16string_view Value) {
  std::u16string key = GetKey(Index).substr(0, fontkey::FixedLength);
  // Pads a short key to the full fixed part; otherwise the first letters of the name would land in
  // digit positions and be read as fields.
  key.resize(fontkey::FixedLength, u'0');
  key.append(Value);
  return SetKey(Index, key);
}

int32_t TXLSFontList::GetSaveIndex(int32_t Index) const {
  // The file's font numbers leave out 4. Numbers 1 to 4 from the base list become 0 to 3, while 5
  // stays 5, so the fifth font is number 5. Zero or less passes through, so a 0 can be the first
  // font or an unsaved one; GetXFBlob writes 0 for both.
  const int32_t s = TXLSKeyList::GetSaveIndex(Index);
  if (s <= 0) return s;
  return s <= 4 ? s - 1 : s;
}

std::unique_ptr<TXLSBlob> TXLSFontList::GetFont(int32_t Index, int FileFormat) const {
  const auto& refs = GetReferredList();
  // Index is a position among the referred fonts, not a font index as the getters take it. Outside
  // that list there is no record and the result is null.
  if (Index < 0 || static_cast<size_t>(Index) >= refs.size()) return nullptr;
  const std::u16string_view key = refs[static_cast<size_t>(Index)]->FKey;
  const std::u16string_view name =
      key.size() > fontkey::FixedLength ? key.substr(fontkey::FixedLength) : std::u16string_view();

  auto flag = [&](int pos) { return KeyHex(key, pos, 1) == 1; };
  uint32_t color = KeyHex(key, fontkey::Color, 4);
  // A stored colour of 0 goes out as automatic; the key itself is not changed.
  if (color == 0) color = fontkey::AutoColor;
  // Bit 0 repeats the weight for readers that take boldness from the option
  // word; readers that follow the weight field ignore it.
  const uint16_t options = static_cast<uint16_t>(flag(fontkey::Bold) * 1 + flag(fontkey::Italic) * 2 +
                                                 flag(fontkey::Strikeout) * 8 + flag(fontkey::Outline) * 16 +
                                                 flag(fontkey::Shadow) * 32);
  // Escapement is one of none, superscript, subscript; with both flags set
  // superscript wins (3 is no escapement of the format).
  const bool super = flag(fontkey::SuperScript), sub = flag(fontkey::SubScript);
  const uint16_t escapement = super ? 1 : (sub ? 2 : 0);

  // BIFF5 has names in the code page, with the 255 limit counted in encoded bytes. BIFF8 counts
  // 16-bit units, so the two cuts are made separately.
  const std::string name8 =
      IsBiff5(FileFormat) ? platform::EncodeCodePageWithin(name, kMaxShortText, FCodePage) : std::string();
  const std::u16string_view name16 = CutUtf16(name, kMaxShortText);
  const uint32_t textSize = IsBiff5(FileFormat) ? static_cast<uint32_t>(name8.size())
                                                : 1 + 2 * static_cast<uint32_t>(name16.size());

  // The 15 bytes are five words, four single bytes and the name's count byte. "Arial" takes 4 + 15
  // + 11 = 30 bytes in BIFF8, its option byte included, and 4 + 15 + 5 = 24 in BIFF5.
  auto b = std::make_unique<TXLSBlob>(4 + 15 + textSize);
  b->AddWord(kRecFont);
  // Holds the place of the length, which SetRecordLength fills in at the end.
  b->AddWord(0);
  b->AddWord(static_cast<uint16_t>(KeyHex(key, fontkey::Height, 4)));
  b->AddWord(options);
  b->AddWord(static_cast<uint16_t>(color));
  b->AddWord(flag(fontkey::Bold) ? 700 : 400);
  b->AddWord(escapement);
  b->AddByte(static_cast<uint8_t>(KeyHex(key, fontkey::Underline, 2)));
  b->AddByte(static_cast<uint8_t>(KeyHex(key, fontkey::Family, 2)));
  b->AddByte(static_cast<uint8_t>(KeyHex(key, fontkey::CharSet, 2)));
  b->AddByte(0);
  if (IsBiff5(FileFormat)) {
    b->AddByte(static_cast<uint8_t>(name8.size()));
    b->AddString(name8);
  } else {
    b->AddByte(static_cast<uint8_t>(name16.size()));
    // Option byte 1 says that the characters follow as uncompressed 16-bit units.
    b->AddByte(1);
    b->AddWideString(name16);
  }
  SetRecordLength(*b);
  return b;
}

// ---- TXLSNumFormatList ----

namespace {

// One row of the built-in table. Ids have gaps (23 to 36 are not there) and must stay below
// kFirstCustomId, because GetBuiltin and the date flags use them directly as array indexes.
struct BuiltinFormat {
  int32_t Id;
  const char16_t* Text;
};

// The built-in formats at their ids; 41 and 42 share one text.
constexpr BuiltinFormat kBuiltinFormats[] = {
    {0, u"General"},
    {1, u"0"},
    {2, u"0.00"},
    {3, u"#,##0"},
    {4, u"#,##0.00"},
    {5, u"\"$\"#,##0;(\"$\"#,##0)"},
    {6, u"\"$\"#,##0;[Red](\"$\"#,##0)"},
    {7, u"\"$\"#,##0.00;(\"$\"#,##0.00)"},
    {8, u"\"$\"#,##0.00;[Red](\"$\"#,##0.00)"},
    {9, u"0%"},
    {10, u"0.00%"},
    {11, u"0.00E+00"},
    {12, u"# ?/?"},
    {13, u"# ?\?/?\?"},
    {14, u"M/D/YY"},
    {15, u"D-MM-YY"},
    {16, u"D-MMM"},
    {17, u"MMM-YY"},
    {18, u"h:mm AM/PM"},
    {19, u"h:mm:ss AM/PM"},
    {20, u"h:mm"},
    {21, u"h:mm:ss"},
    {22, u"M/D/YY h:mm"},
    {37, u"_(#,##0_);(#,##0)"},
    {38, u"_(#,##0_);[Red](#,##0)"},
    {39, u"_(#,##0.00_);(#,##0.00)"},
    {40, u"_(#,##0.00_);[Red](#,##0.00)"},
    {41, u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"},
    {42, u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"},
    {43, u"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"?\?_);_(@_)"},
    {44, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)"},
    {45, u"mm:ss"},
    {46, u"[h]:mm:ss"},
    {47, u"mm:ss.0"},
    {48, u"##0.0E+0"},
    {49, u"@"},
};

bool IsBuiltinDateId(int32_t id) noexcept { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

// Currency and accounting ids whose texts readers take from their locale or
// their own table: a FORMAT record makes them show our text.
bool IsWrittenBuiltinId(int32_t id) noexcept { return (id >= 5 && id <= 8) || (id >= 41 && id <= 44); }

}  // namespace

TXLSNumFormatList::TXLSNumFormatList() {
  // The lookup of built-in texts is filled once here; Reset leaves it alone, so AddValue can go on
  // using it after a Clear.
  FillBuiltin();
  Reset();
}

void TXLSNumFormatList::FillBuiltin() {
  for (const auto& f : kBuiltinFormats) FBuiltin.SetItem(f.Id, f.Text);
}

void TXLSNumFormatList::Reset() {
  FList.clear();
  FHash.Clear();
  // Keeps the ids below kFirstCustomId for built-in formats. Their slots stay empty, and GetItem
  // answers for an empty slot with the built-in text.
  FList.resize(kFirstCustomId);
  FDateFlags.assign(kFirstCustomId, 0);
  for (const auto& f : kBuiltinFormats)
    if (IsBuiltinDateId(f.Id)) FDateFlags[static_cast<size_t>(f.Id)] = 1;
}

void TXLSNumFormatList::SetDateFlag(int32_t Index, bool Value) {
  if (Index < 0) return;
  if (static_cast<size_t>(Index) >= FDateFlags.size()) {
    // A false flag past the end is not stored, so the vector can be shorter than the list and a
    // reader has to check its size.
    if (!Value) return;
    FDateFlags.resize(static_cast<size_t>(Index) + 1, 0);
  }
  FDateFlags[static_cast<size_t>(Index)] = Value;
}

void TXLSNumFormatList::SetItem(int32_t Index, std::u16string_view Value) {
  // Ids are 16-bit in the file; a larger one would only size the list.
  if (Index < 0 || Index > kMaxId) return;
  TXLSStringList::SetItem(Index, Value);
  // Sets the flag either way, so that a number format put in place of a date format clears it.
  SetDateFlag(Index, IsDateFormatValue(Value));
}

std::u16string TXLSNumFormatList::GetItem(int32_t Index) {
  std::u16string own = TXLSStringList::GetItem(Index);
  // A text of the workbook's own comes before the built-in one at the same id. An id with neither
  // gives an empty string.
  if (own.empty()) return std::u16string(GetBuiltin(Index));
  return own;
}

std::u16string_view TXLSNumFormatList::GetBuiltin(int32_t Index) noexcept {
  // Built on the first call and indexed by id; ids without a format keep an empty view. The views
  // point to literals, so they stay valid after the call.
  static const auto table = [] {
    std::array<std::u16string_view, kFirstCustomId> t{};
    for (const auto& f : kBuiltinFormats) t[static_cast<size_t>(f.Id)] = f.Text;
    return t;
  }();
  if (Index < 0 || Index >= kFirstCustomId) return {};
  return table[static_cast<size_t>(Index)];
}

int32_t TXLSNumFormatList::AddValue(std::u16string_view Value) {
  // An empty format is General; as an own entry it would get no FORMAT record.
  if (Value.empty()) return 0;
  // Own texts are searched before the built-in ones, so a text that a workbook stores under its
  // own id keeps that id.
  if (KeyExist(Value)) {
    const int32_t id = GetIndex(Value);
    if (IsDateFormatValue(Value)) SetDateFlag(id, true);
    return id;
  }
  // A built-in text gets its fixed id and no new entry: "0.00" returns 2. Its date flag needs no
  // change, as Reset has set it by id.
  if (FBuiltin.KeyExist(Value)) return FBuiltin.GetIndex(Value);
  // No 16-bit id left for another format.
  if (GetListSize() > kMaxId) return 0;
  const int32_t id = TXLSStringList::AddValue(Value);
  if (IsDateFormatValue(Value)) SetDateFlag(id, true);
  return id;
}

bool TXLSNumFormatList::IsDateFormatValue(std::u16string_view Format) {
  auto up = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
  // A format counts as a date when one of D, M, Y, H or S stands twice in a row, in either case:
  // "h:mm" matches through its "mm", while "0.00" and "[Red]0" do not. Writing the bound as i + 1
  // keeps an empty text from wrapping below zero.
  for (size_t i = 0; i + 1 < Format.size(); ++i) {
    const char16_t c = up(Format[i]);
    if ((c == u'D' || c == u'M' || c == u'Y' || c == u'H' || c == u'S') && up(Format[i + 1]) == c) return true;
  }
  return false;
}

std::unique_ptr<TXLSBlob> TXLSNumFormatList::GetNumFormatBlob(int32_t Index, int FileFormat) {
  if (Index < 0 || Index > kMaxId) return nullptr;
  // Asks the base class for the workbook's own text only. This class's GetItem would fill in
  // built-in texts, and ids that need no record would get one.
  std::u16string text = TXLSStringList::GetItem(Index);
  if (text.empty()) {
    // Null means that this id has no FORMAT record, which is the normal case for most ids below
    // 50, not an error.
    if (!IsWrittenBuiltinId(Index)) return nullptr;
    text.assign(GetBuiltin(Index));
  }
  std::unique_ptr<TXLSBlob> b;
  if (IsBiff5(FileFormat)) {
    const std::string t = platform::EncodeCodePageWithin(text, kMaxShortText, FCodePage);
    // Three body bytes stand before the text: the id word and a one-byte count.
    b = std::make_unique<TXLSBlob>(4 + 3 + static_cast<uint32_t>(t.size()));
    b->AddWord(kRecFormat);
    b->AddWord(0);
    b->AddWord(static_cast<uint16_t>(Index));
    b->AddByte(static_cast<uint8_t>(t.size()));
    b->AddString(t);
  } else {
    const std::u16string_view t = CutUtf16(text, kMaxBiff8RecordText);
    // Five body bytes stand before the text: id, 16-bit count and option byte. "0.00" makes 4 + 5
    // + 8 = 17 bytes, with 13 as the record length.
    b = std::make_unique<TXLSBlob>(4 + 5 + 2 * static_cast<uint32_t>(t.size()));
    b->AddWord(kRecFormat);
    b->AddWord(0);
    b->AddWord(static_cast<uint16_t>(Index));
    b->AddWord(static_cast<uint16_t>(t.size()));
    b->AddByte(1);
    b->AddWideString(t);
  }
  SetRecordLength(*b);
  return b;
}

// ---- TXLSStyles ----

TXLSStyles::TXLSStyles(TqxFormatList* XFList) : FXFList(XFList) { SetStartIndex(0); }

int32_t TXLSStyles::AddBuiltinStyle(uint8_t Code, int32_t XFIndex) {
  auto e = std::make_unique<TXLSStyleEntry>();
  // The key of a built-in style is its code as two hex digits, so Comma with code 3 has the key
  // "03".
  SetKeyHex(e->FKey, 1, 2, Code);
  e->FXFIndex = XFIndex;
  return AddItem(std::move(e));
}

int32_t TXLSStyles::AddStyle(std::u16string_view Name, int32_t XFIndex) {
  auto e = std::make_unique<TXLSStyleEntry>();
  // X is no hex digit, so this prefix cannot be taken for a built-in code: a user style named "03"
  // has the key "XX03". GetStyleBlob tells the two kinds apart by it.
  e->FKey = u"XX";
  e->FKey.append(Name);
  e->FXFIndex = XFIndex;
  return AddItem(std::move(e));
}

int32_t TXLSStyles::GetXFIndex(int32_t Index) const noexcept {
  const auto* e = static_cast<const TXLSStyleEntry*>(GetItem(Index));
  return e ? e->FXFIndex : 0;
}

std::unique_ptr<TXLSBlob> TXLSStyles::GetStyleBlob(int32_t Index, int FileFormat) const {
  const auto* e = static_cast<const TXLSStyleEntry*>(GetItem(Index));
  if (!e || !FXFList) return nullptr;
  const int32_t s = FXFList->GetSaveIndex(e->FXFIndex);
  // A style whose XF is not saved gets no record, as it would have no XF number to point to.
  if (s < 1) return nullptr;
  // Save numbers count from 1, while the record wants the XF number from 0 in 12 bits.
  const uint16_t xf = static_cast<uint16_t>((s - 1) & 0xFFF);
  const std::u16string_view key = e->FKey;

  std::unique_ptr<TXLSBlob> b;
  if (key.substr(0, 2) != u"XX") {
    b = std::make_unique<TXLSBlob>(4 + 4);
    b->AddWord(kRecStyle);
    b->AddWord(0);
    // Bit 15 marks a built-in style, which is followed by its code instead of a name. A style on
    // XF number 19 gets the word 8013.
    b->AddWord(static_cast<uint16_t>(xf | 0x8000));
    b->AddByte(static_cast<uint8_t>(KeyHex(key, 1, 2)));
    b->AddByte(0xFF);
  } else if (IsBiff5(FileFormat)) {
    const std::string name = platform::EncodeCodePageWithin(key.substr(2), kMaxShortText, FXFList->GetCodePage());
    b = std::make_unique<TXLSBlob>(4 + 3 + static_cast<uint32_t>(name.size()));
    b->AddWord(kRecStyle);
    b->AddWord(0);
    b->AddWord(xf);
    b->AddByte(static_cast<uint8_t>(name.size()));
    b->AddString(name);
  } else {
    const std::u16string_view name = CutUtf16(key.substr(2), kMaxBiff8RecordText);
    b = std::make_unique<TXLSBlob>(4 + 5 + 2 * static_cast<uint32_t>(name.size()));
    b->AddWord(kRecStyle);
    b->AddWord(0);
    b->AddWord(xf);
    b->AddWord(static_cast<uint16_t>(name.size()));
    b->AddByte(1);
    b->AddWideString(name);
  }
  SetRecordLength(*b);
  return b;
}

// ---- TqxFormatList ----

namespace {

// The XFs of a new workbook, 0 to 20.
constexpr const char16_t* kNormalStyleXF = u"000000001FFFF20000000000000000000000020C000";
// The last two digits are the used flags. In a style XF a clear bit means that the style supplies
// that block: 00 supplies everything, 3D leaves only bit 1, the font, clear, and 3E only bit 0,
// the number format.
constexpr const char16_t* kFurtherStyleXF = u"000000001FFFF20000000000000000000000020C03D";
// Parent 0000 and no used flag: blocks come from XF 0, the Normal style, until a setter claims
// them for the cell format.
constexpr const char16_t* kDefaultCellXFKey = u"000000001000020000000000000000000000020C000";
// Digits 5 to 8 are the number format: 002C is 44, 002A is 42, 0009 is 9, 002B is 43 and 0029 is
// 41.
constexpr const char16_t* kCurrencyStyleXF = u"0001002C50FFF20000000000000000000000020C03E";
constexpr const char16_t* kCurrency0StyleXF = u"0001002A50FFF20000000000000000000000020C03E";
constexpr const char16_t* kPercentStyleXF = u"0001000950FFF20000000000000000000000020C03E";
constexpr const char16_t* kCommaStyleXF = u"0001002B50FFF20000000000000000000000020C03E";
constexpr const char16_t* kComma0StyleXF = u"0001002950FFF20000000000000000000000020C03E";

// Key of an index outside the list: the default cell format with every used
// flag set, so that an XF whose parent is missing reads its own fields.
const std::u16string& OutsideXFKey() {
  static const std::u16string key = [] {
    TXLSXFFields f;
    f.Used = xfkey::UsedAll;
    return MakeXFKey(f);
  }();
  return key;
}

}  // namespace

// The styles get this while the list is still under construction. Their constructor just stores
// the pointer and must not start calling the list.
TqxFormatList::TqxFormatList()
    : FStyles(std::make_unique<TXLSStyles>(this)),
      FFormats(std::make_unique<TXLSNumFormatList>()),
      FFonts(std::make_unique<TXLSFontList>()) {
  SetStartIndex(0);
  SetDefaultCount(kNewDefaultCount);
  SetDefaultKey(OutsideXFKey());
}

TqxFormatList::~TqxFormatList() = default;

void TqxFormatList::CreateDefault() {
  // Calls the base version on purpose: this class's own Clear would set the other default count.
  TXLSKeyList::Clear();
  FReferredCount = 0;
  SetStartIndex(0);
  SetDefaultCount(kNewDefaultCount);
  FStyles->Clear();
  FFonts->Clear();
  FFonts->FReferredCount = 0;

  // The XF indexes here must agree with the keys set at the end of this method, for instance 19
  // with kCommaStyleXF. A style stores just the index, so it can be added before its XF exists.
  FStyles->AddBuiltinStyle(3, 19);  // Comma
  FStyles->AddBuiltinStyle(4, 16);  // Currency
  FStyles->AddBuiltinStyle(6, 20);  // Comma [0]
  FStyles->AddBuiltinStyle(7, 17);  // Currency [0]
  FStyles->AddBuiltinStyle(5, 18);  // Percent
  FStyles->AddBuiltinStyle(0, 0);   // Normal

  const std::u16string& font = TXLSFontList::DefaultFontKey();
  for (int32_t i = 0; i < 4; ++i) FFonts->SetKeyItem(i, font);
  // The same key stands at four indexes; this ties its lookup to the first of them.
  FFonts->SetKeyIndex(font, 0);

  SetKeyItem(0, kNormalStyleXF);
  // Fills places 1 to 14 so that the default cell format comes to stand at 15.
  for (int32_t i = 1; i <= 14; ++i) SetKeyItem(i, kFurtherStyleXF);
  SetKeyItem(15, kDefaultCellXFKey);
  SetKeyItem(16, kCurrencyStyleXF);
  SetKeyItem(17, kCurrency0StyleXF);
  SetKeyItem(18, kPercentStyleXF);
  SetKeyItem(19, kCommaStyleXF);
  SetKeyItem(20, kComma0StyleXF);
}

// Leaves out the standard fonts, styles and XFs that CreateDefault puts in, and also drops the
// workbook's own number formats.
void TqxFormatList::Clear() {
  TXLSKeyList::Clear();
  FReferredCount = 0;
  SetStartIndex(0);
  SetDefaultCount(kReadDefaultCount);
  FStyles->Clear();
  FFormats->Reset();
  FFonts->Clear();
  FFonts->FReferredCount = 0;
}

void TqxFormatList::CreateAllReferredList() {
  // Without this a second save would add its font counts to those of the first.
  FFonts->ClearAllReferredCount();
  CreateReferredList();
  for (const TXLSKeyEntry* e : GetReferredList())
    FFonts->IncReferredCount(static_cast<int32_t>(KeyHex(e->FKey, xfkey::Font, 4)));
  // Has to come last: the fonts are counted from the XFs that are really referred to, so the XF
  // list must be built and walked first.
  FFonts->CreateReferredList();
}

uint16_t TqxFormatList::GetXFFileIndex(int32_t Index) const noexcept {
  // XF 0 is the Normal style and not a cell format, so an index of 0 or less means the default
  // cell format. An index that is not saved falls back to it as well, and save number 16 is
  // returned as 15.
  int32_t s = GetSaveIndex(Index <= 0 ? kDefaultCellXF : Index);
  if (s < 1) s = GetSaveIndex(kDefaultCellXF);
  return static_cast<uint16_t>(s >= 1 ? s - 1 : 0);
}

uint16_t TqxFormatList::ParentFileIndex(std::u16string_view key) const noexcept {
  if (IsStyleXFKey(key)) return 0xFFF;
  // The parent is a list index; XFs that are not saved close their gap in the
  // file, so the parent is written by its own XF number (Normal when unsaved).
  const int32_t s = GetSaveIndex(static_cast<int32_t>(KeyHex(key, xfkey::Parent, 4)));
  return static_cast<uint16_t>(s >= 1 ? (s - 1) & 0xFFF : 0);
}

std::unique_ptr<TXLSBlob> TqxFormatList::GetXFBlob(int32_t Index, int FileFormat) const {
  const auto& refs = GetReferredList();
  if (Index < 0 || static_cast<size_t>(Index) >= refs.size()) return nullptr;
  const std::u16string_view key = refs[static_cast<size_t>(Index)]->FKey;

  // An XF refers to its font by the number used in the file, with 4 left out, and not by the list
  // index in the key.
  const int32_t fontNumber = FFonts->GetSaveIndex(static_cast<int32_t>(KeyHex(key, xfkey::Font, 4)));
  const uint16_t font = static_cast<uint16_t>(fontNumber > 0 ? fontNumber : 0);
  const uint16_t format = static_cast<uint16_t>(KeyHex(key, xfkey::NumFormat, 4));
  // The low two bits come from the key, bit 2 is worked out from the parent field, and the parent
  // starts at bit 4. Normal gives 1 + 4 + FFF0 = FFF5, a default cell under Normal 0001.
  const uint16_t protection = static_cast<uint16_t>((KeyHex(key, xfkey::Protection, 1) & 3) |
                                                    (IsStyleXFKey(key) ? 4 : 0) | (ParentFileIndex(key) << 4));
  const uint32_t align = KeyHex(key, xfkey::Align, 2);
  const uint32_t rotation = KeyHex(key, xfkey::Rotation, 2);
  const uint32_t indent = KeyHex(key, xfkey::Indent, 2);
  const uint32_t border1 = KeyHex(key, xfkey::Border1, 8);
  const uint32_t border2 = KeyHex(key, xfkey::Border2, 8);
  const uint32_t pattern = KeyHex(key, xfkey::Pattern, 2) & 0x3F;
  const uint16_t colors = static_cast<uint16_t>(KeyHex(key, xfkey::PatternColors, 4));
  const uint32_t used = KeyHex(key, xfkey::Used, 2);

  // The body size is fixed for each format and goes straight into the header, so a field added
  // below must be counted here too.
  const uint16_t size = IsBiff5(FileFormat) ? 16 : 20;
  auto b = std::make_unique<TXLSBlob>(4 + size);
  b->AddWord(kRecXF);
  b->AddWord(size);
  b->AddWord(font);
  b->AddWord(format);
  b->AddWord(protection);
  if (IsBiff5(FileFormat)) {
    // Alignment byte, two orientation bits from bit 8 and six used flags from bit 10: alignment 20
    // with flags 3E and no rotation gives F820.
    b->AddWord(static_cast<uint16_t>(align | (Biff5Orientation(rotation) << 8) | ((used & 0x3F) << 10)));
    b->AddWord(colors);
    // The key has borders in the BIFF8 layout: border1 holds left, right, top and bottom styles of
    // 4 bits from bit 0, then the left and right colours at bits 16 and 23; border2 begins with
    // the top and bottom colours, 7 bits each. BIFF5 needs them regrouped. Pattern 1 with bottom
    // style 1 in colour 64 gives 8041.
    const uint32_t bottom = Biff5BorderStyle((border1 >> 12) & 0xF);
    b->AddWord(static_cast<uint16_t>(pattern | (bottom << 6) | (((border2 >> 7) & 0x7F) << 9)));
    const uint32_t top = Biff5BorderStyle((border1 >> 8) & 0xF);
    const uint32_t left = Biff5BorderStyle(border1 & 0xF);
    const uint32_t right = Biff5BorderStyle((border1 >> 4) & 0xF);
    b->AddWord(static_cast<uint16_t>(top | (left << 3) | (right << 6) | ((border2 & 0x7F) << 9)));
    b->AddWord(static_cast<uint16_t>(((border1 >> 16) & 0x7F) | (((border1 >> 23) & 0x7F) << 7)));
  } else {
    b->AddByte(static_cast<uint8_t>(align));
    b->AddByte(static_cast<uint8_t>(rotation));
    b->AddByte(static_cast<uint8_t>(indent));
    // BIFF8 has the used flags in the upper six bits of this byte, so 3E is written as F8.
    b->AddByte(static_cast<uint8_t>((used << 2) & 0xFF));
    b->AddLong(border1);
    // The fill pattern has its own field in the key and takes the top six bits here; the mask
    // keeps border2 from mixing into it.
    b->AddLong((border2 & 0x03FFFFFF) | (pattern << 26));
    b->AddWord(colors);
  }
  return b;
}

const std::u16string& TqxFormatList::GetBlockKey(int32_t Index, uint8_t UsedFlag) const {
  const std::u16string& own = GetKey(ResolveIndex(Index));
  // A block claimed by the XF itself is settled here, before its parent is looked at.
  if ((KeyHex(own, xfkey::Used, 2) & UsedFlag) != 0) return own;
  // A style XF's parent field names no XF (0FFF could be a real index in a
  // list of more than 4095 formats).
  if (IsStyleXFKey(own)) return own;
  const std::u16string& parent = GetKey(static_cast<int32_t>(KeyHex(own, xfkey::Parent, 4)));
  // In the parent a clear flag means that it supplies the block. A cell XF without flags under a
  // style with 3E takes the number format from the style, but keeps its own font digits.
  return (KeyHex(parent, xfkey::Used, 2) & UsedFlag) == 0 ? parent : own;
}

int32_t TqxFormatList::SetKeyField(int32_t Index, int Pos, int Width, uint32_t Value, uint8_t UsedFlag,
                                   bool ReplaceIndex) {
  std::u16string key = GetKey(ResolveIndex(Index));
  SetKeyHex(key, Pos, Width, Value);
  // Claims the block along with the new value; without the flag GetBlockKey could go on answering
  // with the parent's digits.
  SetKeyHex(key, xfkey::Used, 2, KeyHex(key, xfkey::Used, 2) | UsedFlag);
  return SetKey(ReplaceIndex ? Index : 0, key);
}

int32_t TqxFormatList::GetFontIndex(int32_t Index) const {
  return static_cast<int32_t>(KeyHex(GetBlockKey(Index, xfkey::UsedFont), xfkey::Font, 4));
}

int32_t TqxFormatList::SetFontIndex(int32_t Index, int32_t Value, bool ReplaceIndex) {
  return SetKeyField(Index, xfkey::Font, 4, static_cast<uint32_t>(Value), xfkey::UsedFont, ReplaceIndex);
}

int32_t TqxFormatList::GetNumFormatIndex(int32_t Index) const {
  const uint32_t own = KeyHex(GetKey(ResolveIndex(Index)), xfkey::NumFormat, 4);
  // A number format other than 0 counts even without its used flag. Only 0 asks further, and with
  // the flag set it stays 0, a General chosen for this XF.
  if (own > 0) return static_cast<int32_t>(own);
  return static_cast<int32_t>(KeyHex(GetBlockKey(Index, xfkey::UsedNumFormat), xfkey::NumFormat, 4));
}

int32_t TqxFormatList::SetNumFormatIndex(int32_t Index, int32_t Value, bool ReplaceIndex) {
  return SetKeyField(Index, xfkey::NumFormat, 4, static_cast<uint32_t>(Value), xfkey::UsedNumFormat,
                     ReplaceIndex);
}

uint8_t TqxFormatList::GetProtection(int32_t Index) const {
  return static_cast<uint8_t>(KeyHex(GetBlockKey(Index, xfkey::UsedProtection), xfkey::Protection, 1));
}

int32_t TqxFormatList::SetProtection(int32_t Index, uint8_t Value, bool ReplaceIndex) {
  return SetKeyField(Index, xfkey::Protection, 1, Value & 0xF, xfkey::UsedProtection, ReplaceIndex);
}

int32_t TqxFormatList::SetFontName(int32_t XFIndex, std::u16string_view Value, bool ReplaceIndex) {
  // Starts from the font in effect, which may be the parent's, so size, colour and the other
  // fields carry over to the renamed font.
  const int32_t font = FFonts->SetName(GetFontIndex(XFIndex), Value);
  return SetFontIndex(XFIndex, font, ReplaceIndex);
}

std::u16string TqxFormatList::GetFullFormat(int32_t Index) {
  const int32_t x = ResolveIndex(Index);
  std::u16string key = GetKey(x);
  key.resize(xfkey::Length, u'0');
  // These three are indexes into this workbook's lists and would point to something else in
  // another one. Font and number format travel as text instead.
  SetKeyHex(key, xfkey::Font, 4, 0);
  SetKeyHex(key, xfkey::NumFormat, 4, 0);
  SetKeyHex(key, xfkey::Parent, 4, 0);

  struct Block {
    int Pos, Width;
    uint8_t Flag;
  };
  static constexpr Block kBlocks[] = {
      {xfkey::Protection, 1, xfkey::UsedProtection},
      {xfkey::AlignBlock, xfkey::AlignBlockWidth, xfkey::UsedAlign},
      {xfkey::BorderBlock, xfkey::BorderBlockWidth, xfkey::UsedBorder},
      {xfkey::PatternBlock, xfkey::PatternBlockWidth, xfkey::UsedPattern},
  };
  uint32_t used = KeyHex(key, xfkey::Used, 2);
  for (const Block& blk : kBlocks) {
    // Blocks the XF does not claim are copied from whichever key supplies them and then flagged,
    // because the parent does not travel along.
    if ((used & blk.Flag) != 0) continue;
    std::u16string src = GetBlockKey(x, blk.Flag);
    src.resize(xfkey::Length, u'0');
    key.replace(static_cast<size_t>(blk.Pos - 1), static_cast<size_t>(blk.Width), src,
                static_cast<size_t>(blk.Pos - 1), static_cast<size_t>(blk.Width));
    used |= blk.Flag;
  }
  SetKeyHex(key, xfkey::Used, 2, used);

  std::u16string font = FFonts->GetKey(GetFontIndex(x));
  const int32_t id = GetNumFormatIndex(x);
  std::u16string format;
  // Ids from 50 on can mean another format elsewhere, so their text is sent: "0.000" goes as it
  // is, id 14 as "14".
  if (id >= 50) format = EscapeFormatText(FFormats->GetItem(id));
  // A built-in id, or an id without text, travels as its number.
  if (format.empty()) format = Decimal(static_cast<uint32_t>(id));
  if (font.size() > 0xFFFF) font.resize(0xFFFF);
  if (format.size() > 0xFFFF) format.resize(0xFFFF);

  std::u16string out = Hex4(static_cast<uint32_t>(font.size()));
  out += Hex4(static_cast<uint32_t>(format.size()));
  // The two lengths replace the first eight digits, so the key part keeps its size and the other
  // fields keep their positions.
  out.append(key, 8, xfkey::Length - 8);
  out += font;
  out += format;
  return out;
}

int32_t TqxFormatList::SetFullFormat(std::u16string_view Value) {
  if (Value.size() < static_cast<size_t>(xfkey::Length)) return 0;
  const size_t fontLength = KeyHex(Value, 1, 4);
  const size_t formatLength = KeyHex(Value, 5, 4);
  // Both checks come before any list is changed, so a cut-off text returns 0 and adds no font or
  // format. Characters beyond the stated lengths are ignored.
  if (xfkey::Length + fontLength + formatLength > Value.size()) return 0;
  const std::u16string_view fontPart = Value.substr(xfkey::Length, fontLength);
  const std::u16string_view formatPart = Value.substr(xfkey::Length + fontLength, formatLength);

  // A font part shorter than the fixed digits cannot be a font key, and font 0 is used instead.
  const int32_t font = fontPart.size() >= static_cast<size_t>(fontkey::FixedLength) ? FFonts->SetKey(0, fontPart) : 0;
  int32_t id;
  // A plain number is taken as the id itself; any other text is looked up or added here and gets
  // the id that this workbook has for it.
  if (!ParseFormatId(formatPart, id)) id = FFormats->AddValue(UnescapeFormatText(formatPart));

  std::u16string key = Hex4(static_cast<uint32_t>(font));
  key += Hex4(static_cast<uint32_t>(id));
  // The remaining digits follow unchanged after this workbook's font and format indexes, with the
  // parent still 0000 as GetFullFormat wrote it.
  key.append(Value.substr(8, xfkey::Length - 8));
  return SetKey(-1, key);
}

}  // namespace tessel
