// The records of the format tables: FONT, FORMAT, XF and STYLE, each read
// from a file's record and written from the lists.
#include "workbook/qxFormatRecords.h"

#include <algorithm>

#include "platform/CodePage.h"
#include "records/qxBiffString.h"
#include "records/qxRecordIds.h"

namespace tessel {
namespace {

// Texts with a 16-bit character count are kept to what one BIFF8 record body
// (8224 bytes) holds next to their 5 bytes of fields, count and option byte.
constexpr size_t kMaxBiff8RecordText = (8224 - 5) / 2;
// Texts with a one-byte count.
constexpr size_t kMaxShortText = 255;

void SetRecordLength(TXLSBlob& b) { b.SetWord(static_cast<uint16_t>(b.GetDataSize() - 4), 2); }

bool IsBiff5(int FileFormat) noexcept { return FileFormat == kFileFormatBIFF5; }

// BIFF5 has border styles 0-7 in 3-bit fields; the later dashed and dash-dot
// styles (8-13) are written as dashed so that they neither vanish nor spill
// into the neighbouring colour bits.
uint32_t Biff5BorderStyle(uint32_t style) noexcept { return style <= 7 ? style : 3; }

// BIFF5 orientation from the BIFF8 rotation byte: stacked, 90° up, 90° down,
// or none for rotations nearer to horizontal (either direction).
uint32_t Biff5Orientation(uint32_t r) noexcept {
  if (r == 255) return 1;
  if (r >= 136) return 3;
  if (r <= 45 || r > 90) return 0;
  return 2;
}

// Currency and accounting ids whose texts readers take from their locale or
// their own table: a FORMAT record makes them show our text.
bool IsWrittenBuiltinId(int32_t id) noexcept { return (id >= 5 && id <= 8) || (id >= 41 && id <= 44); }

}  // namespace

// ---- FONT ----

std::unique_ptr<TXLSBlob> TXLSFontList::GetFont(int32_t Index, int FileFormat) const {
  const auto& refs = GetReferredList();
  if (Index < 0 || static_cast<size_t>(Index) >= refs.size()) return nullptr;
  const std::u16string_view key = refs[static_cast<size_t>(Index)]->FKey;
  const std::u16string_view name =
      key.size() > fontkey::FixedLength ? key.substr(fontkey::FixedLength) : std::u16string_view();

  auto flag = [&](int pos) { return KeyHex(key, pos, 1) == 1; };
  uint32_t color = KeyHex(key, fontkey::Color, 4);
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

  const std::string name8 = IsBiff5(FileFormat) ? platform::EncodeCodePageWithin(name, kMaxShortText, FCodePage) : std::string();
  const std::u16string_view name16 = platform::CutUtf16(name, kMaxShortText);
  const uint32_t textSize = IsBiff5(FileFormat) ? BiffStringSize(name8, 1) : BiffStringSize(name16, 1);

  auto b = std::make_unique<TXLSBlob>(4 + 14 + textSize);
  b->AddWord(kFONT);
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
  if (IsBiff5(FileFormat))
    AddBiffString(*b, name8, 1);
  else
    AddBiffString(*b, name16, 1);
  SetRecordLength(*b);
  return b;
}


int ParseFont(TXLSCursor c, bool biff8, int codePage, TXLSFontList& fonts, int32_t index) {
  TXLSFontFields f;
  uint16_t height, options, color, weight, escapement;
  uint8_t underline, family, charSet, reserved, length;
  c.Read(height, options, color, weight, escapement, underline, family, charSet, reserved, length);
  if (c.Ok()) {
    if (!biff8) {
      f.Name = c.Chars8(length, codePage);
    } else {
      // Option byte 1 is UTF-16; any other value is read as compressed.
      const uint8_t option = c.U8();
      f.Name = option == 1 ? c.Utf16(length) : c.Latin1(length);
    }
  }
  if (!c.Ok()) {
    fonts.SetKeyItem(index, fonts.GetDefaultKey());
    return -1;
  }
  f.Height = height;
  f.Color = color;
  f.Bold = weight > 400;
  f.Italic = (options & 0x02) != 0;
  f.Strikeout = (options & 0x08) != 0;
  f.Outline = (options & 0x10) != 0;
  f.Shadow = (options & 0x20) != 0;
  f.SubScript = (escapement & 0x02) != 0;
  f.SuperScript = (escapement & 0x01) != 0;
  f.Underline = underline;
  f.Family = family;
  f.CharSet = charSet;
  fonts.SetKeyItem(index, MakeFontKey(f));
  return 1;
}

// ---- FORMAT ----

std::unique_ptr<TXLSBlob> TXLSNumFormatList::GetNumFormatBlob(int32_t Index, int FileFormat) {
  if (Index < 0 || Index > kMaxId) return nullptr;
  std::u16string text = TXLSStringList::GetItem(Index);
  if (text.empty()) {
    if (!IsWrittenBuiltinId(Index)) return nullptr;
    text.assign(GetBuiltin(Index));
  }
  std::unique_ptr<TXLSBlob> b;
  if (IsBiff5(FileFormat)) {
    const std::string t = platform::EncodeCodePageWithin(text, kMaxShortText, FCodePage);
    b = std::make_unique<TXLSBlob>(4 + 2 + BiffStringSize(t, 1));
    b->AddWord(kFORMAT);
    b->AddWord(0);
    b->AddWord(static_cast<uint16_t>(Index));
    AddBiffString(*b, t, 1);
  } else {
    const std::u16string_view t = platform::CutUtf16(text, kMaxBiff8RecordText);
    b = std::make_unique<TXLSBlob>(4 + 2 + BiffStringSize(t, 2));
    b->AddWord(kFORMAT);
    b->AddWord(0);
    b->AddWord(static_cast<uint16_t>(Index));
    AddBiffString(*b, t, 2);
  }
  SetRecordLength(*b);
  return b;
}


void ParseFormat(TXLSCursor c, bool biff8, int codePage, TXLSNumFormatList& formats) {
  const size_t countSize = biff8 ? 2 : 1;
  const uint16_t id = c.U16();
  if (!c.Ok() || !c.Has(countSize)) return;
  formats.SetItem(id, c.BiffString(countSize, biff8, codePage));
}

// ---- XF ----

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

  const int32_t fontNumber = FFonts->GetSaveIndex(static_cast<int32_t>(KeyHex(key, xfkey::Font, 4)));
  const uint16_t font = static_cast<uint16_t>(fontNumber > 0 ? fontNumber : 0);
  const uint16_t format = static_cast<uint16_t>(KeyHex(key, xfkey::NumFormat, 4));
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

  const uint16_t size = IsBiff5(FileFormat) ? 16 : 20;
  auto b = std::make_unique<TXLSBlob>(4 + size);
  b->AddWord(kXF);
  b->AddWord(size);
  b->AddWord(font);
  b->AddWord(format);
  b->AddWord(protection);
  if (IsBiff5(FileFormat)) {
    b->AddWord(static_cast<uint16_t>(align | (Biff5Orientation(rotation) << 8) | ((used & 0x3F) << 10)));
    b->AddWord(colors);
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
    b->AddByte(static_cast<uint8_t>((used << 2) & 0xFF));
    b->AddLong(border1);
    b->AddLong((border2 & 0x03FFFFFF) | (pattern << 26));
    b->AddWord(colors);
  }
  return b;
}


void ParseXF(TXLSCursor c, bool biff8, TqxFormatList& list, int32_t index) {
  // Every field is read whole or as zero: a short record still takes its number.
  TXLSXFFields f;
  uint16_t font, type;
  uint8_t b7;
  c.Read(font, f.NumFormat, type, f.Align, b7);
  // The file's font number 4 does not exist: font 5 is the fifth FONT record.
  f.Font = font > 4 ? static_cast<uint16_t>(font - 1) : font;
  f.Protection = static_cast<uint8_t>(type & 0x07);
  f.Parent = static_cast<uint16_t>(type >> 4);
  if (biff8) {
    uint8_t used;
    uint32_t border2;
    c.Read(f.Indent, used, f.Border1, border2, f.PatternColors);
    f.Rotation = b7;
    f.Border2 = border2 & 0x03FFFFFF;
    f.Pattern = static_cast<uint8_t>(border2 >> 26);
    f.Used = static_cast<uint8_t>(used >> 2);
  } else {
    static constexpr uint8_t kOrientation[4] = {0, 255, 90, 180};
    uint16_t w8, w10, w12, w14;
    c.Read(w8, w10, w12, w14);
    f.Rotation = kOrientation[b7 & 3];
    f.Indent = 0;
    f.Border1 = ((uint32_t(w12) >> 3) & 0x7)              // left line style
                | (((uint32_t(w12) >> 6) & 0x7) << 4)     // right line style
                | ((uint32_t(w12) & 0x7) << 8)            // top line style
                | (((uint32_t(w10) >> 6) & 0x7) << 12)    // bottom line style
                | ((uint32_t(w14) & 0x7F) << 16)          // left colour
                | (((uint32_t(w14) >> 7) & 0x7F) << 23);  // right colour
    f.Border2 = ((uint32_t(w12) >> 9) & 0x7F)             // top colour
                | (((uint32_t(w10) >> 9) & 0x7F) << 7);   // bottom colour
    f.Pattern = static_cast<uint8_t>(w10 & 0x3F);
    f.PatternColors = w8;
    f.Used = static_cast<uint8_t>(b7 >> 2);
  }
  list.SetKeyItem(index, MakeXFKey(f));
}

// ---- STYLE ----

std::unique_ptr<TXLSBlob> TXLSStyles::GetStyleBlob(int32_t Index, int FileFormat) const {
  const auto* e = static_cast<const TXLSStyleEntry*>(GetItem(Index));
  if (!e || !FXFList) return nullptr;
  const int32_t s = FXFList->GetSaveIndex(e->FXFIndex);
  if (s < 1) return nullptr;
  const uint16_t xf = static_cast<uint16_t>((s - 1) & 0xFFF);
  const std::u16string_view key = e->FKey;

  std::unique_ptr<TXLSBlob> b;
  if (key.substr(0, 2) != u"XX") {
    b = std::make_unique<TXLSBlob>(4 + 4);
    b->AddWord(kSTYLE);
    b->AddWord(0);
    b->AddWord(static_cast<uint16_t>(xf | 0x8000));
    b->AddByte(static_cast<uint8_t>(KeyHex(key, 1, 2)));
    b->AddByte(0xFF);
  } else if (IsBiff5(FileFormat)) {
    const std::string name = platform::EncodeCodePageWithin(key.substr(2), kMaxShortText, FXFList->GetCodePage());
    b = std::make_unique<TXLSBlob>(4 + 2 + BiffStringSize(name, 1));
    b->AddWord(kSTYLE);
    b->AddWord(0);
    b->AddWord(xf);
    AddBiffString(*b, name, 1);
  } else {
    const std::u16string_view name = platform::CutUtf16(key.substr(2), kMaxBiff8RecordText);
    b = std::make_unique<TXLSBlob>(4 + 2 + BiffStringSize(name, 2));
    b->AddWord(kSTYLE);
    b->AddWord(0);
    b->AddWord(xf);
    AddBiffString(*b, name, 2);
  }
  SetRecordLength(*b);
  return b;
}


void ParseStyle(TXLSCursor c, bool biff8, int codePage, TqxFormatList& list) {
  const uint16_t w = c.U16();
  if (!c.Ok()) return;
  const int32_t xf = w & 0x0FFF;
  // A style of an XF the file never defined would name another one on a save.
  if (xf >= list.GetListSize()) return;
  TXLSStyles& styles = list.GetStyles();
  if (w & 0x8000) {
    const uint8_t builtin = c.U8();
    if (!c.Ok()) return;
    styles.AddBuiltinStyle(builtin, xf);
    list.IncReferredCount(xf);
    return;
  }
  // A name cut short is kept as far as it goes.
  const std::u16string name = c.BiffString(biff8 ? 2 : 1, biff8, codePage);
  if (name.empty()) return;
  styles.AddStyle(name, xf);
  list.IncReferredCount(xf);
}

}  // namespace tessel
