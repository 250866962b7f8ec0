// Property accessors of the cell formats: one property of an XF read through
// its parent style, or the XF that differs from a given one in one property.
// An XF is never changed in place; every setter interns a new key.
#include "workbook/qxFormatLists.h"

#include <climits>
#include <cstdint>
#include <utility>

namespace tessel {
namespace {

constexpr int32_t kLineNone = -4142;
constexpr int32_t kAutomatic = -4105;
constexpr int32_t kWeightThin = 2;
constexpr int32_t kWeightMedium = -4138;
// Codes of the automatic colours in the seven-bit colour fields of borders and fills. In a border
// field 0 means no colour, so a visible line without a colour of its own gets 64.
constexpr uint32_t kAutoForeground = 64;
constexpr uint32_t kAutoBackground = 65;

// Digit k (1-based, most significant first) of a block of `width` digits.
uint32_t Digit(uint32_t block, int k, int width = 6) noexcept { return (block >> (4 * (width - k))) & 0xF; }
// Replaces one hex digit and leaves the others as they were. v is cut to four bits, so a caller
// that changes part of a digit has to merge in the bits it wants to keep. WithDigit(0x123456, 2,
// 0xA) shifts by 16 and gives 0x1A3456.
uint32_t WithDigit(uint32_t block, int k, uint32_t v, int width = 6) noexcept {
  const int shift = 4 * (width - k);
  return (block & ~(0xFu << shift)) | ((v & 0xF) << shift);
}

// Values arrive as automation constants that may have travelled as unsigned
// 32-bit numbers (-4142 as 0xFFFFEFD2).
int32_t Constant(int64_t v) noexcept {
  // In-range values pass as they are. The rest keep their low 32 bits, reread as signed:
  // 4294963154 (0xFFFFEFD2) becomes -4142 and so matches kLineNone.
  if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// ---- border block ----

// The sides of the border words: style bits and colour bits.
struct TBorders {
  // w1 holds the four straight styles in bits 0-15, the left and right colours from bits 16 and
  // 23, and the diagonal present bits 30 and 31. w2 holds the top, bottom and diagonal colours
  // from bits 0, 7 and 14, and the diagonal style in bits 21-24. The border block is w1 in its
  // high half and w2 in its low half.
  uint32_t w1, w2;

  // Both diagonals share one style and one colour, stored as side 4. These bits alone tell which
  // of the two is drawn.
  static constexpr uint32_t kDiagDown = 1u << 30, kDiagUp = 1u << 31;

  uint32_t Style(int side) const noexcept {  // 0 left, 1 right, 2 top, 3 bottom, 4 diagonal
    return side < 4 ? (w1 >> (4 * side)) & 0xF : (w2 >> 21) & 0xF;
  }
  void SetStyle(int side, uint32_t v) noexcept {
    v &= 0xF;
    if (side < 4)
      w1 = (w1 & ~(0xFu << (4 * side))) | (v << (4 * side));
    else
      w2 = (w2 & ~(0xFu << 21)) | (v << 21);
  }
  // Locates the seven-bit colour of a side. Bottom, side 3, gives word 2 and shift 7. The side
  // must be 0 to 4, since it indexes the tables unchecked.
  static void Field(int side, int& word, int& shift) noexcept {
    static constexpr int kWord[5] = {1, 1, 2, 2, 2};
    static constexpr int kShift[5] = {16, 23, 0, 7, 14};
    word = kWord[side];
    shift = kShift[side];
  }
  uint32_t Color(int side) const noexcept {
    int word, shift;
    Field(side, word, shift);
    return ((word == 1 ? w1 : w2) >> shift) & 0x7F;
  }
  void SetColor(int side, uint32_t v) noexcept {
    int word, shift;
    Field(side, word, shift);
    uint32_t& w = word == 1 ? w1 : w2;
    w = (w & ~(0x7Fu << shift)) | ((v & 0x7F) << shift);
  }
  // Present bits of the diagonals in a mask (0x10 down, 0x20 up).
  static uint32_t DiagBits(uint8_t mask) noexcept {
    return ((mask & 0x10) ? kDiagDown : 0) | ((mask & 0x20) ? kDiagUp : 0);
  }
  bool AnyDiagonal() const noexcept { return (w1 & (kDiagDown | kDiagUp)) != 0; }
  // Resets the shared style and colour, so it is for use once neither present bit is set.
  // Otherwise the diagonal still drawn would lose its line.
  void ClearDiagonal() noexcept {
    SetStyle(4, 0);
    SetColor(4, 0);
  }
};

// The side a getter reads: the first bit of the mask (left, right, top,
// bottom, diagonal down, diagonal up); -1 for none.
int FirstSide(uint8_t mask, uint32_t& diagBit) noexcept {
  // The lowest set bit wins: mask 0x22 reads the right side, and 0x30 reads the diagonal down.
  // Bits 6 and 7 are ignored. diagBit is written only when a side is found, and is 0 for a
  // straight side.
  for (int i = 0; i < 6; ++i)
    if (mask & (1u << i)) {
      diagBit = i == 4 ? TBorders::kDiagDown : (i == 5 ? TBorders::kDiagUp : 0);
      return i < 4 ? i : 4;
    }
  return -1;
}

// The value of the fill block: pattern in the two high digits, the colour
// word in the four low ones.
constexpr uint32_t FillBlock(uint32_t pattern, uint32_t colors) noexcept {
  return ((pattern & 0xFF) << 16) | (colors & 0xFFFF);
}
// The state of an empty fill: pattern 0, foreground 64 and background 65, which packs to 0x0020C0.
// The fill setters write it for value 0.
constexpr uint32_t kClearedFill = FillBlock(0, kAutoForeground | (kAutoBackground << 7));

}  // namespace

// ---- fonts ----

bool TqxFormatList::GetFontBold(int32_t Index) const { return FFonts->GetBold(GetFontIndex(Index)); }
bool TqxFormatList::GetFontItalic(int32_t Index) const { return FFonts->GetItalic(GetFontIndex(Index)); }
bool TqxFormatList::GetFontStrikethrough(int32_t Index) const {
  return FFonts->GetStrikethrough(GetFontIndex(Index));
}
bool TqxFormatList::GetFontOutLineFont(int32_t Index) const { return FFonts->GetOutLineFont(GetFontIndex(Index)); }
bool TqxFormatList::GetFontShadow(int32_t Index) const { return FFonts->GetShadow(GetFontIndex(Index)); }
bool TqxFormatList::GetFontSubScript(int32_t Index) const { return FFonts->GetSubScript(GetFontIndex(Index)); }
bool TqxFormatList::GetFontSuperScript(int32_t Index) const { return FFonts->GetSuperScript(GetFontIndex(Index)); }
uint8_t TqxFormatList::GetFontCharSet(int32_t Index) const { return FFonts->GetCharSet(GetFontIndex(Index)); }
uint8_t TqxFormatList::GetFontFamily(int32_t Index) const { return FFonts->GetFamily(GetFontIndex(Index)); }
uint8_t TqxFormatList::GetFontUnderLine(int32_t Index) const { return FFonts->GetUnderLine(GetFontIndex(Index)); }
int32_t TqxFormatList::GetFontColorIndex(int32_t Index) const { return FFonts->GetColorIndex(GetFontIndex(Index)); }
float TqxFormatList::GetFontSize(int32_t Index) const { return FFonts->GetSize(GetFontIndex(Index)); }
std::u16string TqxFormatList::GetFontName(int32_t Index) const { return FFonts->GetName(GetFontIndex(Index)); }

// Each font setter interns the font that differs from the XF's resolved font
// in one property and stores that font in the XF.
int32_t TqxFormatList::SetFontBold(int32_t Index, bool Value, bool ReplaceIndex) {
  // The font is taken from the resolved index, so the other font properties the XF inherits are
  // carried into the new font. The result is the index of the XF that SetFontIndex returns, which
  // the caller must use from then on.
  return SetFontIndex(Index, FFonts->SetBold(GetFontIndex(Index), Value), ReplaceIndex);
}
int32_t TqxFormatList::SetFontItalic(int32_t Index, bool Value, bool ReplaceIndex) {
  return SetFontIndex(Index, FFonts->SetItalic(GetFontIndex(Index), Value), ReplaceIndex);
}
int32_t TqxFormatList::SetFontStrikethrough(int32_t Index, bool Value, bool ReplaceIndex) {
  return SetFontIndex(Index, FFonts->SetStrikethrough(GetFontIndex(Index), Value), ReplaceIndex);
}
int32_t TqxFormatList::SetFontOutLineFont(int32_t Index, bool Value, bool ReplaceIndex) {
  return SetFontIndex(Index, FFonts->SetOutLineFont(GetFontIndex(Index), Value), ReplaceIndex);
}
int32_t TqxFormatList::SetFontShadow(int32_t Index, bool Value, bool ReplaceIndex) {
  return SetFontIndex(Index, FFonts->SetShadow(GetFontIndex(Index), Value), ReplaceIndex);
}
int32_t TqxFormatList::SetFontSubScript(int32_t Index, bool Value, bool ReplaceIndex) {
  return SetFontIndex(Index, FFonts->SetSubScript(GetFontIndex(Index), Value), ReplaceIndex);
}
int32_t TqxFormatList::SetFontSuperScript(int32_t Index, bool Value, bool ReplaceIndex) {
  return SetFontIndex(Index, FFonts->SetSuperScript(GetFontIndex(Index), Value), ReplaceIndex);
}
int32_t TqxFormatList::SetFontCharSet(int32_t Index, int32_t Value, bool ReplaceIndex) {
  // The cast keeps the low eight bits of the value, so 256 is stored as 0. The family and
  // underline setters narrow in the same way.
  return SetFontIndex(Index, FFonts->SetCharSet(GetFontIndex(Index), static_cast<uint8_t>(Value)), ReplaceIndex);
}
int32_t TqxFormatList::SetFontFamily(int32_t Index, int32_t Value, bool ReplaceIndex) {
  return SetFontIndex(Index, FFonts->SetFamily(GetFontIndex(Index), static_cast<uint8_t>(Value)), ReplaceIndex);
}
int32_t TqxFormatList::SetFontUnderLine(int32_t Index, int32_t Value, bool ReplaceIndex) {
  return SetFontIndex(Index, FFonts->SetUnderLine(GetFontIndex(Index), static_cast<uint8_t>(Value)),
                      ReplaceIndex);
}
int32_t TqxFormatList::SetFontColorIndex(int32_t Index, int64_t Value, bool ReplaceIndex) {
  return SetFontIndex(Index, FFonts->SetColorIndex(GetFontIndex(Index), Value), ReplaceIndex);
}
int32_t TqxFormatList::SetFontSize(int32_t Index, double Value, bool ReplaceIndex) {
  // The size is narrowed to float before the font list sees it, so two doubles that round to the
  // same float ask for the same size.
  return SetFontIndex(Index, FFonts->SetSize(GetFontIndex(Index), static_cast<float>(Value)), ReplaceIndex);
}

// ---- number formats ----

std::u16string TqxFormatList::GetNumFormat(int32_t Index) const { return FFormats->GetItem(GetNumFormatIndex(Index)); }

int32_t TqxFormatList::SetNumFormat(int32_t Index, std::u16string_view Value, bool ReplaceIndex) {
  // The format text is added to the format list first, and the XF stores the index this yields
  // instead of the text.
  return SetNumFormatIndex(Index, FFormats->AddValue(Value), ReplaceIndex);
}

// ---- protection ----

bool TqxFormatList::GetLocked(int32_t Index) const { return (GetProtection(Index) & 1) != 0; }
bool TqxFormatList::GetHidden(int32_t Index) const { return (GetProtection(Index) & 2) != 0; }

int32_t TqxFormatList::SetLocked(int32_t Index, bool Value, bool ReplaceIndex) {
  const uint8_t p = GetProtection(Index);
  // Starts from the resolved protection bits and changes bit 0 alone, so the hidden flag in bit 1
  // carries over. A value of 3 unlocked becomes 2.
  return SetProtection(Index, static_cast<uint8_t>((p & ~1u) | (Value ? 1u : 0u)), ReplaceIndex);
}

int32_t TqxFormatList::SetHidden(int32_t Index, bool Value, bool ReplaceIndex) {
  const uint8_t p = GetProtection(Index);
  return SetProtection(Index, static_cast<uint8_t>((p & ~2u) | (Value ? 2u : 0u)), ReplaceIndex);
}

// ---- alignment ----

uint32_t TqxFormatList::GetAlignBlock(int32_t Index) const {
  // The alignment is six hex digits of the key. From the most significant: vertical, horizontal
  // with wrap, two for orientation, shrink with reading order, and indent. GetBlockKey picks the
  // key to read by the UsedAlign flag.
  return KeyHex(GetBlockKey(Index, xfkey::UsedAlign), xfkey::AlignBlock, xfkey::AlignBlockWidth);
}
uint8_t TqxFormatList::GetVerAlign(int32_t Index) const { return Digit(GetAlignBlock(Index), 1) & 7; }
uint8_t TqxFormatList::GetHorAlign(int32_t Index) const { return Digit(GetAlignBlock(Index), 2) & 7; }
// Wrap is the high bit of the digit whose low three bits hold the horizontal alignment, so a
// setter of either has to preserve the other.
bool TqxFormatList::GetWrap(int32_t Index) const { return (Digit(GetAlignBlock(Index), 2) & 8) != 0; }
uint8_t TqxFormatList::GetOrientation(int32_t Index) const {
  return static_cast<uint8_t>((GetAlignBlock(Index) >> 8) & 0xFF);
}
bool TqxFormatList::GetShrinkToFit(int32_t Index) const { return (Digit(GetAlignBlock(Index), 5) & 1) != 0; }
int32_t TqxFormatList::GetReadingOrder(int32_t Index) const {
  // Bits 2 and 3 of digit 5 hold the reading order, and bit 0 is shrink to fit. A digit of 9 means
  // reading order 2 with shrink on.
  return static_cast<int32_t>((Digit(GetAlignBlock(Index), 5) >> 2) & 3);
}
uint8_t TqxFormatList::GetIndentLevel(int32_t Index) const {
  return static_cast<uint8_t>(Digit(GetAlignBlock(Index), 6));
}

// The shared exit of the alignment setters. It takes the whole block, so they read the resolved
// block first, and the parts they don't change are carried over with the UsedAlign flag.
int32_t TqxFormatList::SetAlignBlock(int32_t Index, uint32_t Value, bool ReplaceIndex) {
  return SetKeyField(Index, xfkey::AlignBlock, xfkey::AlignBlockWidth, Value & 0xFFFFFF, xfkey::UsedAlign,
                     ReplaceIndex);
}

int32_t TqxFormatList::SetHorAlign(int32_t Index, int32_t Value, bool ReplaceIndex) {
  uint32_t b = GetAlignBlock(Index);
  const uint32_t h = static_cast<uint32_t>(Value) & 7;
  // The wrap bit is merged back in, as WithDigit replaces the whole digit. Setting alignment 2 on
  // block 0x010003 gives 0x020003 here, and the next step drops the indent, leaving 0x020000.
  b = WithDigit(b, 2, (Digit(b, 2) & 8) | h);
  // Only left and right aligned text is indented.
  if (h != 1 && h != 3 && Digit(b, 6) > 0) b = WithDigit(b, 6, 0);
  return SetAlignBlock(Index, b, ReplaceIndex);
}

int32_t TqxFormatList::SetVerAlign(int32_t Index, int32_t Value, bool ReplaceIndex) {
  const uint32_t b = GetAlignBlock(Index);
  return SetAlignBlock(Index, WithDigit(b, 1, (Digit(b, 1) & 8) | (static_cast<uint32_t>(Value) & 7)),
                       ReplaceIndex);
}

int32_t TqxFormatList::SetWrap(int32_t Index, bool Value, bool ReplaceIndex) {
  const uint32_t b = GetAlignBlock(Index);
  return SetAlignBlock(Index, WithDigit(b, 2, (Digit(b, 2) & 7) | (Value ? 8u : 0u)), ReplaceIndex);
}

int32_t TqxFormatList::SetOrientation(int32_t Index, int32_t Value, bool ReplaceIndex) {
  const uint32_t b = GetAlignBlock(Index);
  // The orientation is the byte made of digits 3 and 4. Just the low eight bits of the value are
  // kept, so -1 is stored as 0xFF.
  return SetAlignBlock(Index, (b & ~0xFF00u) | ((static_cast<uint32_t>(Value) & 0xFF) << 8), ReplaceIndex);
}

int32_t TqxFormatList::SetIndentLevel(int32_t Index, int32_t Value, bool ReplaceIndex) {
  uint32_t b = WithDigit(GetAlignBlock(Index), 6, static_cast<uint32_t>(Value) & 0xF);
  // Indented text is left aligned unless it is right aligned; wrap stays.
  const uint32_t h = Digit(b, 2) & 7;
  // An indent of 0 leaves the alignment alone. With a positive one, a digit of 0xA (wrap on,
  // alignment 2) becomes 9, which is wrap on and alignment 1. This is the counterpart of the
  // indent reset in SetHorAlign.
  if (Value > 0 && h != 1 && h != 3) b = WithDigit(b, 2, (Digit(b, 2) & 8) | 1);
  return SetAlignBlock(Index, b, ReplaceIndex);
}

int32_t TqxFormatList::SetShrinkToFit(int32_t Index, bool Value, bool ReplaceIndex) {
  const uint32_t b = GetAlignBlock(Index);
  return SetAlignBlock(Index, WithDigit(b, 5, (Digit(b, 5) & 0xE) | (Value ? 1u : 0u)), ReplaceIndex);
}

int32_t TqxFormatList::SetReadingOrder(int32_t Index, int32_t Value, bool ReplaceIndex) {
  const uint32_t b = GetAlignBlock(Index);
  // The low two bits of the value move to bits 2 and 3, and the mask 0xF drops the rest. The low
  // two bits of the old digit stay, shrink to fit among them.
  return SetAlignBlock(Index, WithDigit(b, 5, ((static_cast<uint32_t>(Value) << 2) & 0xF) | (Digit(b, 5) & 3)),
                       ReplaceIndex);
}

// ---- border code mappings ----

int32_t TqxFormatList::GetLineStyleFromBorderStyle(uint32_t Style) noexcept {
  switch (Style) {
    case 1: case 2: case 5: case 7: return 1;
    case 3: case 8: return -4115;
    case 4: return -4118;
    case 6: return -4119;
    case 9: case 10: return 4;
    case 11: case 12: return 5;
    case 13: return 13;
    default: return kLineNone;
  }
}

int32_t TqxFormatList::GetWeightFromBorderStyle(uint32_t Style) noexcept {
  switch (Style) {
    case 2: case 8: case 10: case 12: case 13: return kWeightMedium;
    case 5: case 6: return 4;
    case 7: return 1;
    // Style 0 also lands here, so a side without a line counts as thin, and a line style set on it
    // starts from that weight.
    default: return kWeightThin;
  }
}

// Joins a line style and a weight into one border style. Not every pair exists, so
// SettingLineStyle says which of the two must be honoured and which one gives way.
uint8_t TqxFormatList::GetXFBorderLineStyle(int32_t LineStyle, int32_t Weight, bool SettingLineStyle) noexcept {
  // The line style decides and the weight picks among its variants. Line style 4 gives 10 for
  // medium and 9 for any other weight. -4119 has one variant, so it gives 6 even for a thin side,
  // whose weight then reads as 4.
  if (SettingLineStyle) {
    switch (LineStyle) {
      case 1:
        if (Weight == 1) return 7;
        if (Weight == 4) return 5;
        if (Weight == kWeightMedium) return 2;
        return 1;
      case 4: return Weight == kWeightMedium ? 10 : 9;
      case 5: return Weight == kWeightMedium ? 12 : 11;
      case 13: return 13;
      case -4142: return 0;
      case -4119: return 6;
      case -4118: return 4;
      case -4115: return Weight == kWeightMedium ? 8 : 3;
      default: return 0;
    }
  }
  // Here the weight decides, and a line style not available in it falls back to a plain line:
  // -4118 at medium gives 2. The same defaults turn an empty side into a visible line, since
  // kLineNone at medium also gives 2.
  switch (Weight) {
    case 1: return 7;
    case 2:
      switch (LineStyle) {
        case 4: return 9;
        case 5: return 11;
        case -4118: return 4;
        case -4115: return 3;
        default: return 1;
      }
    case 4: return LineStyle == -4119 ? 6 : 5;
    case kWeightMedium:
      switch (LineStyle) {
        case 4: return 10;
        case 5: return 12;
        case 13: return 13;
        case -4115: return 8;
        default: return 2;
      }
    default: return 0;
  }
}

// ---- borders ----

uint64_t TqxFormatList::GetBorderBlock(int32_t Index) const {
  const std::u16string& key = GetBlockKey(Index, xfkey::UsedBorder);
  return (uint64_t(KeyHex(key, xfkey::Border1, 8)) << 32) | KeyHex(key, xfkey::Border2, 8);
}

int32_t TqxFormatList::SetBorderBlock(int32_t Index, uint64_t Value, bool ReplaceIndex) {
  // Works on a copy of the XF's own key, so its other fields stay untouched. The two border words
  // and the used flag are written together, because the flag marks the words as belonging to this
  // XF.
  std::u16string key = GetKey(ResolveIndex(Index));
  SetKeyHex(key, xfkey::Border1, 8, static_cast<uint32_t>(Value >> 32));
  SetKeyHex(key, xfkey::Border2, 8, static_cast<uint32_t>(Value));
  SetKeyHex(key, xfkey::Used, 2, KeyHex(key, xfkey::Used, 2) | xfkey::UsedBorder);
  // Without ReplaceIndex, 0 is passed in place of the index to replace.
  return SetKey(ReplaceIndex ? Index : 0, key);
}

bool TqxFormatList::GetBordersDefined(int32_t Index) const {
  // Looks at the XF's own flag and not at the parent style. It is also true for borders that were
  // set and then cleared, since SetBorderBlock sets the flag whatever the words contain.
  return (KeyHex(GetKey(ResolveIndex(Index)), xfkey::Used, 2) & xfkey::UsedBorder) != 0;
}

namespace {

// Style and colour of the first side in a mask; a diagonal that is not drawn
// has neither. False when the mask names no side.
bool MaskedSide(uint64_t block, uint8_t mask, uint32_t& style, uint32_t& color) {
  uint32_t diag = 0;
  const int side = FirstSide(mask, diag);
  // style and color are left unset on this path, so callers must test the result before they use
  // them.
  if (side < 0) return false;
  const TBorders b{static_cast<uint32_t>(block >> 32), static_cast<uint32_t>(block)};
  // The shared diagonal style may belong to the other diagonal. If just the diagonal down is
  // drawn, mask 0x20 finds its present bit clear and reads style 0 and colour 0.
  const bool hidden = side == 4 && !(b.w1 & diag);
  style = hidden ? 0 : b.Style(side);
  color = hidden ? 0 : b.Color(side);
  return true;
}

}  // namespace

int32_t TqxFormatList::GetBorderLineStyle(int32_t Index, uint8_t BorderMask) const {
  uint32_t style, color;
  if (!MaskedSide(GetBorderBlock(Index), BorderMask, style, color)) return kLineNone;
  return GetLineStyleFromBorderStyle(style);
}

int32_t TqxFormatList::GetBorderWeight(int32_t Index, uint8_t BorderMask) const {
  uint32_t style, color;
  if (!MaskedSide(GetBorderBlock(Index), BorderMask, style, color)) return kWeightThin;
  return GetWeightFromBorderStyle(style);
}

int32_t TqxFormatList::GetBorderColorIndex(int32_t Index, uint8_t BorderMask) const {
  uint32_t style, c;
  if (!MaskedSide(GetBorderBlock(Index), BorderMask, style, c)) return kLineNone;
  if (c == 0) return kLineNone;
  if (c == kAutoForeground) return kAutomatic;
  // Stored codes 1 to 7 are returned as they are, while 8 to 63 are shifted down to 1 to 56. So 3
  // and 10 both read as 3, and writing 3 back through SetBorderColorIndex stores 10.
  if (c <= 7) return static_cast<int32_t>(c);
  return static_cast<int32_t>(c) - 7;
}

namespace {

// The diagonal after a new style was computed for the masked diagonals:
// present bits follow the style; no diagonal left clears style and colour.
void ApplyDiagonal(TBorders& b, uint8_t mask, uint32_t style, bool colorWhenVisible) {
  // The present bits must be updated before AnyDiagonal is asked. With style 0 and the other
  // diagonal still drawn, neither branch below applies, and that diagonal keeps the shared style
  // and colour. A non-zero style restyles both diagonals.
  const uint32_t bits = TBorders::DiagBits(mask);
  if (style != 0)
    b.w1 |= bits;
  else
    b.w1 &= ~bits;
  if (!b.AnyDiagonal()) {
    b.ClearDiagonal();
  } else if (style != 0) {
    b.SetStyle(4, style);
    if (colorWhenVisible && b.Color(4) == 0) b.SetColor(4, kAutoForeground);
  }
}

}  // namespace

int32_t TqxFormatList::SetBorderLineStyle(int32_t Index, uint8_t BorderMask, int64_t Value, bool ReplaceIndex) {
  if ((BorderMask & 0x3F) == 0) {
    // The result is the same XF. Without ReplaceIndex the caller receives it as a further
    // reference, so the count goes up; with it, the caller goes on using the one it had.
    if (!ReplaceIndex) IncReferredCount(Index);
    return Index;
  }
  const int32_t lineStyle = Constant(Value);
  const bool visible = lineStyle != kLineNone;
  const uint64_t block = GetBorderBlock(Index);
  TBorders b{static_cast<uint32_t>(block >> 32), static_cast<uint32_t>(block)};
  for (int side = 0; side < 4; ++side) {
    if (!(BorderMask & (1u << side))) continue;
    // The side keeps its weight as far as the new line style allows: style 2 is medium, so line
    // style 4 turns it into 10. The old style is read before SetStyle overwrites it. Removing the
    // line clears the colour too, and a new line without a colour gets the automatic one.
    b.SetStyle(side, GetXFBorderLineStyle(lineStyle, GetWeightFromBorderStyle(b.Style(side)), true));
    if (!visible)
      b.SetColor(side, 0);
    else if (b.Color(side) == 0)
      b.SetColor(side, kAutoForeground);
  }
  if (BorderMask & 0x30)
    ApplyDiagonal(b, BorderMask, GetXFBorderLineStyle(lineStyle, GetWeightFromBorderStyle(b.Style(4)), true),
                  visible);
  return SetBorderBlock(Index, (uint64_t(b.w1) << 32) | b.w2, ReplaceIndex);
}

int32_t TqxFormatList::SetBorderWeight(int32_t Index, uint8_t BorderMask, int64_t Value, bool ReplaceIndex) {
  if ((BorderMask & 0x3F) == 0) {
    if (!ReplaceIndex) IncReferredCount(Index);
    return Index;
  }
  const int32_t weight = Constant(Value);
  const uint64_t block = GetBorderBlock(Index);
  TBorders b{static_cast<uint32_t>(block >> 32), static_cast<uint32_t>(block)};
  for (int side = 0; side < 4; ++side) {
    if (!(BorderMask & (1u << side))) continue;
    // The side keeps its line style as far as the new weight allows: style 3 is -4115, so medium
    // makes it 8. A side without a line gets a plain one and the automatic colour, which means
    // that setting a weight can draw a border.
    b.SetStyle(side, GetXFBorderLineStyle(GetLineStyleFromBorderStyle(b.Style(side)), weight, false));
    if (b.Color(side) == 0) b.SetColor(side, kAutoForeground);
  }
  if (BorderMask & 0x30)
    ApplyDiagonal(b, BorderMask, GetXFBorderLineStyle(GetLineStyleFromBorderStyle(b.Style(4)), weight, false),
                  true);
  return SetBorderBlock(Index, (uint64_t(b.w1) << 32) | b.w2, ReplaceIndex);
}

int32_t TqxFormatList::SetBorderColorIndex(int32_t Index, uint8_t BorderMask, int64_t Value, bool ReplaceIndex) {
  const int32_t v = Constant(Value);
  uint32_t color = 0;
  // Both values mean no colour, which below removes the line as well. Palette indexes 1 to 56 are
  // stored as 8 to 63, the reverse of the shift in GetBorderColorIndex.
  if (v == 0 || v == kLineNone)
    color = 0;
  else if (v >= 1 && v <= 56)
    color = static_cast<uint32_t>(v) + 7;
  else if (v == kAutomatic)
    color = kAutoForeground;
  else
    BorderMask = 0;  // a colour the palette does not have changes nothing
  if ((BorderMask & 0x3F) == 0) {
    if (!ReplaceIndex) IncReferredCount(Index);
    return Index;
  }
  const uint64_t block = GetBorderBlock(Index);
  TBorders b{static_cast<uint32_t>(block >> 32), static_cast<uint32_t>(block)};
  const uint32_t diagBits = TBorders::DiagBits(BorderMask);
  for (int side = 0; side < 4; ++side) {
    if (!(BorderMask & (1u << side))) continue;
    if (color != 0) {
      b.SetColor(side, color);
      // A colour needs a line to show on, so a side without one gets style 1. An existing style
      // stays as it is.
      if (b.Style(side) == 0) b.SetStyle(side, 1);
    } else {
      b.SetColor(side, 0);
      b.SetStyle(side, 0);
    }
  }
  if (diagBits != 0) {
    if (color != 0) {
      b.w1 |= diagBits;
      // The colour is shared, so colouring one diagonal recolours the other if it is drawn.
      b.SetColor(4, color);
      if (b.Style(4) == 0) b.SetStyle(4, 1);
    } else {
      b.w1 &= ~diagBits;
      // Style and colour go once the last diagonal is gone; until then the remaining one still
      // needs them.
      if (!b.AnyDiagonal()) b.ClearDiagonal();
    }
  }
  return SetBorderBlock(Index, (uint64_t(b.w1) << 32) | b.w2, ReplaceIndex);
}

// ---- fill ----

uint32_t TqxFormatList::GetBackgroundBlock(int32_t Index) const {
  // The fill is six hex digits: the pattern in bits 16-23, the foreground in bits 0-6 and the
  // background in bits 7-13. Bits 14 and 15 are carried along by the setters.
  return KeyHex(GetBlockKey(Index, xfkey::UsedPattern), xfkey::PatternBlock, xfkey::PatternBlockWidth);
}

int32_t TqxFormatList::SetBackgroundBlock(int32_t Index, uint32_t Value, bool ReplaceIndex) {
  return SetKeyField(Index, xfkey::PatternBlock, xfkey::PatternBlockWidth, Value & 0xFFFFFF, xfkey::UsedPattern,
                     ReplaceIndex);
}

uint8_t TqxFormatList::GetInteriorPattern(int32_t Index) const {
  return static_cast<uint8_t>((GetBackgroundBlock(Index) >> 16) & 0x7F);
}

uint8_t TqxFormatList::GetInteriorColorIndex(int32_t Index) const {
  const uint32_t b = GetBackgroundBlock(Index);
  const uint32_t pattern = (b >> 16) & 0x7F;
  if (pattern == 0) return 0;
  // Pattern 1 is the solid fill, whose visible colour is the foreground; other patterns report the
  // background. Block 0x01208A gives 10, while 0x02208A, with the same colours under pattern 2,
  // gives 65. The codes are returned as stored, without the shift of 7 used for borders.
  return static_cast<uint8_t>(pattern == 1 ? b & 0x7F : (b >> 7) & 0x7F);
}

uint8_t TqxFormatList::GetInteriorPatternColorIndex(int32_t Index) const {
  const uint32_t b = GetBackgroundBlock(Index);
  const uint32_t pattern = (b >> 16) & 0x7F;
  if (pattern == 0) return 0;
  // The mirror of GetInteriorColorIndex: it returns whichever of the two colours that one does
  // not.
  return static_cast<uint8_t>(pattern == 1 ? (b >> 7) & 0x7F : b & 0x7F);
}

namespace {

// The fill block with new foreground and background colours; bits 14-15 of
// the colour word stay.
uint32_t WithColors(uint32_t block, uint32_t pattern, uint32_t fg, uint32_t bg) noexcept {
  return FillBlock(pattern, (block & 0xC000) | (fg & 0x7F) | ((bg & 0x7F) << 7));
}

}  // namespace

int32_t TqxFormatList::SetInteriorPattern(int32_t Index, int32_t Value, bool ReplaceIndex) {
  const uint32_t b = GetBackgroundBlock(Index);
  // Removing the pattern also resets both colours, so a pattern set later starts from the
  // automatic ones and not from the earlier fill.
  if (Value == 0) return SetBackgroundBlock(Index, (b & 0xC000) | kClearedFill, ReplaceIndex);
  const uint32_t old = (b >> 16) & 0x7F;
  const uint32_t pattern = static_cast<uint32_t>(Value) & 0x7F;
  uint32_t fg = b & 0x7F, bg = (b >> 7) & 0x7F;
  // Solid fills show the foreground, patterns the background: exchanging
  // them keeps the colour the fill reports.
  if ((old == 1) != (pattern == 1)) std::swap(fg, bg);
  return SetBackgroundBlock(Index, WithColors(b, pattern, fg, bg), ReplaceIndex);
}

int32_t TqxFormatList::SetInteriorColorIndex(int32_t Index, int32_t Value, bool ReplaceIndex) {
  const uint32_t b = GetBackgroundBlock(Index);
  if (Value == 0) return SetBackgroundBlock(Index, (b & 0xC000) | kClearedFill, ReplaceIndex);
  const uint32_t pattern = (b >> 16) & 0x7F;
  const uint32_t fg = b & 0x7F, bg = (b >> 7) & 0x7F, v = static_cast<uint32_t>(Value) & 0x7F;
  // An empty fill becomes solid, as a colour would not show otherwise. The old foreground moves to
  // the background, where a solid fill keeps its pattern colour. Colour 10 on a cleared fill gives
  // 0x01200A, and a later change to pattern 2 swaps the colours to 0x020540, which still reports
  // 10.
  if (pattern == 0) return SetBackgroundBlock(Index, WithColors(b, 1, v, fg), ReplaceIndex);
  if (pattern == 1) return SetBackgroundBlock(Index, WithColors(b, pattern, v, bg), ReplaceIndex);
  return SetBackgroundBlock(Index, WithColors(b, pattern, fg, v), ReplaceIndex);
}

int32_t TqxFormatList::SetInteriorPatternColorIndex(int32_t Index, int32_t Value, bool ReplaceIndex) {
  const uint32_t b = GetBackgroundBlock(Index);
  // Value 0 clears the whole fill, pattern and interior colour included, just as in
  // SetInteriorColorIndex.
  if (Value == 0) return SetBackgroundBlock(Index, (b & 0xC000) | kClearedFill, ReplaceIndex);
  const uint32_t pattern = (b >> 16) & 0x7F;
  const uint32_t fg = b & 0x7F, bg = (b >> 7) & 0x7F, v = static_cast<uint32_t>(Value) & 0x7F;
  // The fill becomes solid here too, with the new colour in the background, the pattern colour's
  // place in a solid fill. The old background moves to the foreground, so a cleared fill then
  // reports 65 as its interior colour.
  if (pattern == 0) return SetBackgroundBlock(Index, WithColors(b, 1, bg, v), ReplaceIndex);
  if (pattern == 1) return SetBackgroundBlock(Index, WithColors(b, pattern, fg, v), ReplaceIndex);
  return SetBackgroundBlock(Index, WithColors(b, pattern, v, bg), ReplaceIndex);
}

}  // namespace tessel
