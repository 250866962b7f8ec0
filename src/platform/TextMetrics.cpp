// The built-in text metrics: glyph advances and vertical metrics of ten
// faces in font units (TextMetricsData.inc), scaled to pixels per glyph.
#include "tessel/TextMetrics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tessel {

namespace {

// Code points First .. First + Count - 1: advances from Advances[Offset], or
// all Uniform when Offset is -1.
struct TMetricRun {
  char32_t First;
  uint32_t Count;
  int32_t Offset;
  uint16_t Uniform;
};

// One family in one weight, measured in font units. Runs must ascend by First without overlapping,
// since Lookup searches them by halves; their offsets index the shared Advances array.
struct TMetricFace {
  const char16_t* Family;
  bool Bold;
  uint16_t UnitsPerEm;
  uint16_t WinAscent;
  uint16_t WinDescent;
  int16_t AvgWidth;
  const TMetricRun* Runs;
  uint32_t RunCount;
  const uint16_t* Advances;
};

#include "platform/TextMetricsData.inc"

// The values index kMetricFaces, two entries a family with regular before bold, so the table must
// keep this order.
enum TFamily { kSans = 0, kSerif = 1, kMono = 2, kCarlito = 3, kCaladea = 4 };

// Only `s` is folded, and only A to Z, so the prefix must already be lower case.
bool StartsWith(std::u16string_view s, std::u16string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char16_t c = s[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

// Matching by prefix lets "Times New Roman" and "Courier New" find their family; leading spaces
// are skipped first.
TFamily FamilyOf(std::u16string_view name) {
  while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
  struct Alias {
    std::u16string_view prefix;
    TFamily family;
  };
  static constexpr Alias aliases[] = {
      {u"times", kSerif},       {u"liberation serif", kSerif}, {u"courier", kMono},
      {u"liberation mono", kMono}, {u"calibri", kCarlito},     {u"carlito", kCarlito},
      {u"cambria", kCaladea},   {u"caladea", kCaladea},
  };
  for (const Alias& a : aliases)
    if (StartsWith(name, a.prefix)) return a.family;
  return kSans;  // Arial, Helvetica and every name the tables lack
}

// Font units to pixels at `ppem`, to the nearest pixel (halves up).
int Scale(int units, int ppem, int unitsPerEm) {
  // Doubling both sides adds the half without fractions: 1000 units at 15 ppem and 2000 per em is
  // 7.5, computed as 32000 / 4000 = 8. The negative branch rounds down by hand because integer
  // division truncates toward zero, so -7.5 gives -7. The 64-bit product leaves room for large
  // sizes.
  const int64_t n = int64_t{units} * ppem * 2 + unitsPerEm;
  return static_cast<int>(n >= 0 ? n / (2 * unitsPerEm) : -((-n + 2 * unitsPerEm - 1) / (2 * unitsPerEm)));
}

// Wide East Asian characters a face lacks take one em.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Combining marks and zero-width characters a face lacks take nothing.
bool IsZeroWidth(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
         (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

// One face at one pixel size. Everything is computed in the constructor and only read afterwards;
// the face itself is referenced, not copied, so it must outlive the font.
class TBuiltinFont final : public TXLSTextFont {
 public:
  TBuiltinFont(const TMetricFace& face, int ppem) : FFace(face), FPpem(std::max(ppem, 0)) {
    const int upm = face.UnitsPerEm;
    FMetrics.Ascent = Scale(face.WinAscent, FPpem, upm);
    FMetrics.Descent = Scale(face.WinDescent, FPpem, upm);
    FMetrics.Height = FMetrics.Ascent + FMetrics.Descent;
    FMetrics.InternalLeading = FPpem > 0 ? FMetrics.Height - FPpem : 0;
    FMetrics.AveCharWidth = Scale(face.AvgWidth, FPpem, upm);
    // Must come after AveCharWidth is set, because Lookup falls back to it for characters the face
    // lacks.
    for (char32_t c = 0; c < FLatin.size(); ++c) FLatin[c] = static_cast<uint16_t>(Lookup(c));
  }

  TXLSFontMetrics GetMetrics() const override { return FMetrics; }

  // Measures each paragraph between line breaks, keeping the widest line and the total line count.
  // Empty text still counts as one line, "a\n" as one and "a\n\nb" as three. Width matters only
  // with WordBreak.
  TXLSTextExtent GetTextExtent(std::u16string_view Text, bool WordBreak, int Width) const override {
    TXLSTextExtent e;
    int lines = 0;
    size_t i = 0;
    const size_t n = Text.size();
    for (;;) {
      size_t end = i;
      while (end < n && Text[end] != u'\n' && Text[end] != u'\r') ++end;
      Paragraph(Text.substr(i, end - i), WordBreak, Width, e.Width, lines);
      if (end >= n) break;
      // CR followed by LF is one break, so both are skipped together.
      i = end + (Text[end] == u'\r' && end + 1 < n && Text[end + 1] == u'\n' ? 2 : 1);
      if (i >= n) break;  // a closing line break opens no line
    }
    e.Height = lines * FMetrics.Height;
    return e;
  }

 private:
  int Lookup(char32_t c) const {
    const TMetricRun* runs = FFace.Runs;
    const TMetricRun* end = runs + FFace.RunCount;
    // Finds the first run starting after c; the run before it is the only one that can hold c. If
    // there is none, c lies below the whole table.
    const TMetricRun* r = std::upper_bound(runs, end, c, [](char32_t v, const TMetricRun& x) { return v < x.First; });
    if (r != runs) {
      --r;
      if (c - r->First < r->Count) {
        const int units = r->Offset < 0 ? r->Uniform : FFace.Advances[r->Offset + (c - r->First)];
        return Scale(units, FPpem, FFace.UnitsPerEm);
      }
    }
    if (IsZeroWidth(c)) return 0;
    if (IsWide(c)) return FPpem;
    return FMetrics.AveCharWidth;
  }

  // Latin text takes the precomputed table; other characters are searched on each call.
  int Advance(char32_t c) const { return c < FLatin.size() ? FLatin[c] : Lookup(c); }

  // The code point at s[i], i moved past it; a lone surrogate stands for itself.
  static char32_t Next(std::u16string_view s, size_t& i) {
    const char16_t u = s[i++];
    // Joins a surrogate pair: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (u >= 0xD800 && u < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000)
      return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (s[i++] - 0xDC00);
    return u;
  }

  // Adds at least one line, even for an empty paragraph, and raises `widest` only when a line
  // exceeds it. When wrapping at width 50 with words of 20 and spaces of 5, two words make 45, the
  // third would make 70 and starts a second line.
  void Paragraph(std::u16string_view p, bool wordBreak, int width, int& widest, int& lines) const {
    if (!wordBreak) {
      int w = 0;
      for (size_t i = 0; i < p.size();) w += Advance(Next(p, i));
      widest = std::max(widest, w);
      ++lines;
      return;
    }
    // Words go on the line while they fit; the spaces before a word that
    // starts a new line are dropped, a word that fits nowhere stands alone.
    const int space = Advance(u' ');
    int line = 0;
    bool empty = true;
    size_t i = 0;
    while (i < p.size()) {
      int spaces = 0;
      while (i < p.size() && p[i] == u' ') {
        spaces += space;
        ++i;
      }
      if (i >= p.size()) break;  // trailing spaces take no room
      int word = 0;
      while (i < p.size() && p[i] != u' ') word += Advance(Next(p, i));
      // The paragraph's first word is placed without checking the width, and keeps the spaces
      // before it.
      if (empty) {
        line = spaces + word;
        empty = false;
      } else if (line + spaces + word <= width) {
        line += spaces + word;
      } else {
        widest = std::max(widest, line);
        ++lines;
        line = word;
      }
    }
    // The loop counts a line only when the next one starts, so the last is added here.
    widest = std::max(widest, line);
    ++lines;
  }

  const TMetricFace& FFace;
  int FPpem;
  TXLSFontMetrics FMetrics;
  std::array<uint16_t, 0x250> FLatin{};  // pixel advances of Latin code points
};

class TBuiltinTextMetrics final : public TXLSTextMetrics {
 public:
  // Converts points to whole pixels: 10 points at 96 pixels an inch is 13.33, so 13. Each call
  // builds a new font.
  std::shared_ptr<const TXLSTextFont> GetFont(std::u16string_view Name, int Size, bool Bold) const override {
    const TMetricFace& face = kMetricFaces[FamilyOf(Name) * 2 + (Bold ? 1 : 0)];
    const double ppem = std::nearbyint(static_cast<double>(Size) * PixelsPerInch() / 72.0);
    // The range is tested before the cast, as converting an out-of-range double to int is
    // undefined. A rejected size becomes 0, which makes every measure 0.
    return std::make_shared<TBuiltinFont>(face, ppem > 0 && ppem < 100000 ? static_cast<int>(ppem) : 0);
  }
};

static_assert(std::size(kMetricFaces) == 10, "five families, regular and bold");

}  // namespace

TXLSTextFont::~TXLSTextFont() = default;
TXLSTextMetrics::~TXLSTextMetrics() = default;

// Runs once per object, even when several threads ask at the same time, so a later change in
// PixelsPerInch goes unnoticed. The digit width is half that of "09": 14 pixels give 7. Without a
// font it is 0.
void TXLSTextMetrics::Compute() const {
  std::call_once(FOnce, [this] {
    FPixelsPerInch = PixelsPerInch();
    const auto font = GetFont(u"Arial", 10, false);
    const int w = font ? font->GetTextExtent(u"09", false, 1).Width : 0;
    FDigitWidth = static_cast<int>(std::nearbyint(w / 2.0));
  });
}

int TXLSTextMetrics::GetPixelsPerInch() const {
  Compute();
  return FPixelsPerInch;
}

int TXLSTextMetrics::GetDigitWidth() const {
  Compute();
  return FDigitWidth;
}

// The local static is built on first call and shared by all callers, and with it the values
// Compute stores.
std::shared_ptr<const TXLSTextMetrics> GetBuiltinTextMetrics() {
  static const std::shared_ptr<const TXLSTextMetrics> metrics = std::make_shared<TBuiltinTextMetrics>();
  return metrics;
}

}  // namespace tessel
