// The property accessors of the cell formats: inheritance from the parent
// style, copy-on-write setters with their reference counts, and the raw codes
// of alignment, borders and fills.
#include <gtest/gtest.h>

#include <string>

#include "workbook/qxFormatLists.h"

namespace tessel {
namespace {

// The API's negative codes. kNone is used both as a line style and as the colour index of a border
// side that has no line, and kAuto is the automatic colour index.
constexpr int32_t kNone = -4142, kAuto = -4105, kMedium = -4138;

// Each test builds its own list with the default formats, so indexes and reference counts never
// carry over from one test to another. The helpers read raw key digits, which lets a test check
// the stored bits apart from the getters.
struct Formats {
  TqxFormatList l;
  Formats() { l.CreateDefault(); }

  // A new cell XF from fields (parent 0 unless given); it holds one reference.
  int32_t Add(const TXLSXFFields& f) { return l.SetKey(0, MakeXFKey(f)); }
  int32_t Refs(int32_t i) const { return l.GetItem(i)->FRefCount; }
  // The width counts hex digits of the key, not bits: 2 reads a byte, 8 a 32-bit border word.
  uint32_t Field(int32_t i, int pos, int width) const { return KeyHex(l.GetKey(i), pos, width); }
  uint32_t Border1(int32_t i) const { return Field(i, xfkey::Border1, 8); }
  uint32_t Border2(int32_t i) const { return Field(i, xfkey::Border2, 8); }
  // Six digits: the pattern number in the top two, then a 16-bit colour word with the foreground
  // in bits 0-6 and the background from bit 7 up.
  uint32_t Fill(int32_t i) const { return Field(i, xfkey::PatternBlock, 6); }
};

// Setters take an XF index, the value and a ReplaceIndex flag, and return the index of the XF that
// has the value. With ReplaceIndex the caller's reference moves from the old XF to the result;
// without it the result gains one reference and the old XF keeps its own.
TEST(XFAccessor, SettersDeriveFromXF15ForIndexZeroAndIntern) {
  Formats f;
  const int32_t bold = f.l.SetFontBold(0, true, false);
  ASSERT_GT(bold, 20);
  EXPECT_EQ(f.Refs(bold), 1);
  // The expected key is that of XF 15 with only the font index and the used byte replaced, so
  // comparing whole keys also shows that no other property changed.
  std::u16string want = f.l.GetKey(15);
  SetKeyHex(want, xfkey::Font, 4, static_cast<uint32_t>(f.l.GetFontIndex(bold)));
  SetKeyHex(want, xfkey::Used, 2, xfkey::UsedFont);
  EXPECT_EQ(f.l.GetKey(bold), want);
  EXPECT_TRUE(f.l.GetFontBold(bold));
  EXPECT_FALSE(f.l.GetFontBold(0));
  // Setting it again on the result is the result itself; the reference stays.
  EXPECT_EQ(f.l.SetFontBold(bold, true, true), bold);
  EXPECT_EQ(f.Refs(bold), 1);
}

// The first replacing call leaves one reference on the base and one on the new XF. The second
// builds the same key, finds that XF again and moves the last reference, which gives 2 and 0.
TEST(XFAccessor, SharedXFMovesEveryReferenceToOneNewXF) {
  Formats f;
  const int32_t base = f.Add({.NumFormat = 2});
  f.l.IncReferredCount(base);  // two cells hold it
  ASSERT_EQ(f.Refs(base), 2);
  const int32_t a = f.l.SetFontItalic(base, true, true);
  const int32_t b = f.l.SetFontItalic(base, true, true);
  EXPECT_EQ(a, b);
  EXPECT_EQ(f.Refs(a), 2);
  EXPECT_EQ(f.Refs(base), 0);
  // Without ReplaceIndex the result gains one and nothing is released, also
  // when nothing changes.
  EXPECT_EQ(f.l.SetFontItalic(a, true, false), a);
  EXPECT_EQ(f.Refs(a), 3);
  // Colour index 57 is past the highest one accepted, 56, so nothing changes, yet the returned
  // index still counts as one more reference.
  EXPECT_EQ(f.l.SetBorderColorIndex(a, 1, 57, false), a);
  EXPECT_EQ(f.Refs(a), 4);
  // 0x40 is none of the side bits: 1, 2, 4 and 8 are the edges, 0x10 and 0x20 the diagonals.
  EXPECT_EQ(f.l.SetBorderLineStyle(a, 0x40, 1, false), a);
  EXPECT_EQ(f.Refs(a), 5);
}

// A parent of 0xFFF marks a style XF. The used bits read in opposite senses: set on a cell XF, the
// block is its own; clear on a style XF, the style supplies the block to its children.
TEST(XFAccessor, BlocksInheritFromTheDirectParentStyle) {
  Formats f;
  // Style XFs 40 and 41: one carries its font (used bit clear), one does not.
  const int32_t styleCarries = f.Add({.Font = 1, .Parent = 0xFFF, .Used = 0});
  const int32_t styleLeaves = f.Add({.Font = 1, .Parent = 0xFFF, .Used = xfkey::UsedFont});
  const int32_t bold = f.l.GetFonts().SetBold(0, true);
  // Neither child sets its own used bit, so the parent decides: the first gets font 1 from its
  // style, the second falls back to its own bold font. The third has the bit and keeps its bold
  // font although its style carries one.
  const int32_t childOfCarrying = f.Add({.Font = static_cast<uint16_t>(bold), .Parent = static_cast<uint16_t>(styleCarries)});
  const int32_t childOfLeaving = f.Add({.Font = static_cast<uint16_t>(bold), .Parent = static_cast<uint16_t>(styleLeaves)});
  const int32_t ownFont = f.Add({.Font = static_cast<uint16_t>(bold), .Parent = static_cast<uint16_t>(styleCarries),
                                 .Used = xfkey::UsedFont});
  EXPECT_EQ(f.l.GetFontIndex(childOfCarrying), 1);
  EXPECT_FALSE(f.l.GetFontBold(childOfCarrying));
  EXPECT_TRUE(f.l.GetFontBold(childOfLeaving));
  EXPECT_TRUE(f.l.GetFontBold(ownFont));

  // Alignment through the parent, and the setter writes the resolved block.
  const int32_t centeredStyle = f.Add({.Parent = 0xFFF, .Align = 0x22});
  const int32_t child = f.Add({.Parent = static_cast<uint16_t>(centeredStyle), .Align = 0x20});
  EXPECT_EQ(f.l.GetHorAlign(child), 2);
  const int32_t wrapped = f.l.SetWrap(child, true, false);
  EXPECT_EQ(f.Field(wrapped, xfkey::Align, 2), 0x2Au);
  EXPECT_EQ(f.Field(wrapped, xfkey::Used, 2) & xfkey::UsedAlign, xfkey::UsedAlign);

  // A number format above 0 is the XF's own even without its used bit.
  const int32_t numStyle = f.Add({.NumFormat = 3, .Parent = 0xFFF});
  // The child's 10 wins over the style's 3, while a child with 0 takes the 3.
  EXPECT_EQ(f.l.GetNumFormatIndex(f.Add({.NumFormat = 10, .Parent = static_cast<uint16_t>(numStyle)})), 10);
  EXPECT_EQ(f.l.GetNumFormatIndex(f.Add({.NumFormat = 0, .Parent = static_cast<uint16_t>(numStyle)})), 3);
  EXPECT_EQ(f.l.GetNumFormat(f.l.SetNumFormat(0, u"0.0%", false)), u"0.0%");
}

// All the properties are set in a chain and read only at the end, so a setter that disturbed an
// earlier property would show up. The first call must not replace, as index 0 is the shared
// starting format; the later ones pass on the single reference. Subscript and superscript can both
// be set, neither clears the other.
TEST(XFAccessor, FontProperties) {
  Formats f;
  int32_t x = 0;
  x = f.l.SetFontSize(x, 14.5, false);
  x = f.l.SetFontItalic(x, true, true);
  x = f.l.SetFontStrikethrough(x, true, true);
  x = f.l.SetFontOutLineFont(x, true, true);
  x = f.l.SetFontShadow(x, true, true);
  x = f.l.SetFontUnderLine(x, 0x21, true);
  x = f.l.SetFontSubScript(x, true, true);
  x = f.l.SetFontSuperScript(x, true, true);
  x = f.l.SetFontFamily(x, 2, true);
  x = f.l.SetFontCharSet(x, 238, true);
  x = f.l.SetFontColorIndex(x, 10, true);
  x = f.l.SetFontName(x, u"Courier New", true);
  EXPECT_FLOAT_EQ(f.l.GetFontSize(x), 14.5f);
  EXPECT_TRUE(f.l.GetFontItalic(x));
  EXPECT_TRUE(f.l.GetFontStrikethrough(x));
  EXPECT_TRUE(f.l.GetFontOutLineFont(x));
  EXPECT_TRUE(f.l.GetFontShadow(x));
  EXPECT_EQ(f.l.GetFontUnderLine(x), 0x21);
  EXPECT_TRUE(f.l.GetFontSubScript(x));
  EXPECT_TRUE(f.l.GetFontSuperScript(x));
  EXPECT_EQ(f.l.GetFontFamily(x), 2);
  EXPECT_EQ(f.l.GetFontCharSet(x), 238);
  EXPECT_EQ(f.l.GetFontColorIndex(x), 10);
  EXPECT_EQ(f.l.GetFontName(x), u"Courier New");
  EXPECT_FALSE(f.l.GetFontBold(x));
  EXPECT_EQ(f.l.GetFontColorIndex(f.l.SetFontColorIndex(x, kAuto, true)), kAuto);
}

TEST(XFAccessor, ProtectionBitsAreIndependent) {
  Formats f;
  EXPECT_TRUE(f.l.GetLocked(0));
  EXPECT_FALSE(f.l.GetHidden(0));
  const int32_t hidden = f.l.SetHidden(0, true, false);
  EXPECT_TRUE(f.l.GetLocked(hidden));
  EXPECT_TRUE(f.l.GetHidden(hidden));
  const int32_t unlocked = f.l.SetLocked(hidden, false, true);
  EXPECT_FALSE(f.l.GetLocked(unlocked));
  EXPECT_TRUE(f.l.GetHidden(unlocked));
  // The digit 2 is the hidden bit alone, with the locked bit gone.
  EXPECT_EQ(f.Field(unlocked, xfkey::Protection, 1), 2u);
}

// Each case starts from index 0, whose align byte is 0x20 with rotation and indent 0, so a raw
// byte that differs from these was changed by the one setter under test.
TEST(XFAccessor, AlignmentDigits) {
  Formats f;
  struct Case {
    const char* what;
    int32_t (*set)(TqxFormatList&, int32_t);
    uint32_t align, rotation, indent;  // raw bytes of the key
  };
  // Vertical center turns 0x20 into 0x10. The indent byte has the level in its low bits, shrink at
  // 0x10 and the reading order from bit 6, so order 2 gives 0x80. An indent on general alignment
  // also sets the horizontal code to 1, hence 0x21.
  const Case cases[] = {
      {"horizontal right", [](TqxFormatList& l, int32_t x) { return l.SetHorAlign(x, 3, false); }, 0x23, 0, 0},
      {"vertical center", [](TqxFormatList& l, int32_t x) { return l.SetVerAlign(x, 1, false); }, 0x10, 0, 0},
      {"wrap", [](TqxFormatList& l, int32_t x) { return l.SetWrap(x, true, false); }, 0x28, 0, 0},
      {"rotation 135", [](TqxFormatList& l, int32_t x) { return l.SetOrientation(x, 135, false); }, 0x20, 135, 0},
      {"shrink", [](TqxFormatList& l, int32_t x) { return l.SetShrinkToFit(x, true, false); }, 0x20, 0, 0x10},
      {"reading order 2", [](TqxFormatList& l, int32_t x) { return l.SetReadingOrder(x, 2, false); }, 0x20, 0, 0x80},
      {"indent 3 makes left", [](TqxFormatList& l, int32_t x) { return l.SetIndentLevel(x, 3, false); }, 0x21, 0, 3},
  };
  for (const Case& c : cases) {
    const int32_t x = c.set(f.l, 0);
    EXPECT_EQ(f.Field(x, xfkey::Align, 2), c.align) << c.what;
    EXPECT_EQ(f.Field(x, xfkey::Rotation, 2), c.rotation) << c.what;
    EXPECT_EQ(f.Field(x, xfkey::Indent, 2), c.indent) << c.what;
  }
  int32_t x = f.l.SetWrap(f.l.SetVerAlign(0, 1, false), true, true);
  x = f.l.SetShrinkToFit(f.l.SetReadingOrder(f.l.SetOrientation(x, 255, true), 1, true), true, true);
  EXPECT_EQ(f.l.GetVerAlign(x), 1);
  EXPECT_TRUE(f.l.GetWrap(x));
  EXPECT_EQ(f.l.GetOrientation(x), 255);
  EXPECT_EQ(f.l.GetReadingOrder(x), 1);
  EXPECT_TRUE(f.l.GetShrinkToFit(x));
  EXPECT_EQ(f.l.GetHorAlign(x), 0);

  // Indent lives with left and right alignment only; the wrap bit stays.
  const int32_t indented = f.l.SetIndentLevel(f.l.SetWrap(0, true, false), 2, false);
  EXPECT_EQ(f.l.GetHorAlign(indented), 1);
  EXPECT_TRUE(f.l.GetWrap(indented));
  EXPECT_EQ(f.l.GetIndentLevel(f.l.SetHorAlign(indented, 3, false)), 2);
  // Centering drops the indent, and setting an indent on the centered format turns it back to
  // left.
  const int32_t centered = f.l.SetHorAlign(indented, 2, false);
  EXPECT_EQ(f.l.GetIndentLevel(centered), 0);
  EXPECT_EQ(f.l.GetHorAlign(f.l.SetIndentLevel(centered, 3, false)), 1);
  // The merged-cell bit (indent byte bit 5) is left alone.
  const int32_t mergeFlag = f.Add({.Indent = 0x20, .Used = xfkey::UsedAlign});
  // The flag 0x20 plus shrink 0x10 plus reading order 2 << 6 = 0x80 gives 0xB0.
  EXPECT_EQ(f.Field(f.l.SetReadingOrder(f.l.SetShrinkToFit(mergeFlag, true, false), 2, false), xfkey::Indent, 2),
            0xB0u);
}

TEST(XFAccessor, BorderCodeMappings) {
  struct Style {
    uint32_t style;
    int32_t lineStyle, weight;
  };
  // One row per stored style code. Code 14 is beyond the known ones and reads like 0, no line with
  // weight 2, which is why only 1 to 13 are mapped back.
  const Style styles[] = {{0, kNone, 2},    {1, 1, 2},      {2, 1, kMedium},  {3, -4115, 2},  {4, -4118, 2},
                          {5, 1, 4},        {6, -4119, 4},  {7, 1, 1},        {8, -4115, kMedium}, {9, 4, 2},
                          {10, 4, kMedium}, {11, 5, 2},     {12, 5, kMedium}, {13, 13, kMedium}, {14, kNone, 2}};
  for (const Style& s : styles) {
    EXPECT_EQ(TqxFormatList::GetLineStyleFromBorderStyle(s.style), s.lineStyle) << s.style;
    EXPECT_EQ(TqxFormatList::GetWeightFromBorderStyle(s.style), s.weight) << s.style;
    if (s.style >= 1 && s.style <= 13) {
      // Every style is reached from its line style and weight, either way round.
      EXPECT_EQ(TqxFormatList::GetXFBorderLineStyle(s.lineStyle, s.weight, true), s.style) << s.style;
      EXPECT_EQ(TqxFormatList::GetXFBorderLineStyle(s.lineStyle, s.weight, false), s.style) << s.style;
    }
  }
  struct Combo {
    int32_t lineStyle, weight;
    bool settingLineStyle;
    uint8_t style;
  };
  // When line style and weight have no common code, the flag tells which one wins. Line style
  // -4119 with weight 1 gives 6 if the line style is being set, and with weight 2 gives 1, a plain
  // thin line, if the weight is. An unknown value of the winning kind, such as line style 99 or
  // weight 3, gives 0.
  const Combo combos[] = {
      {1, kMedium, true, 2}, {-4115, 2, true, 3},  {4, kMedium, false, 10}, {-4142, 4, true, 0}, {99, 2, true, 0},
      {-4119, 1, true, 6},   {13, 2, true, 13},    {-4119, 2, false, 1},    {5, 4, false, 5},    {1, 3, false, 0},
  };
  for (const Combo& c : combos)
    EXPECT_EQ(TqxFormatList::GetXFBorderLineStyle(c.lineStyle, c.weight, c.settingLineStyle), c.style)
        << c.lineStyle << " " << c.weight << " " << c.settingLineStyle;
}

TEST(XFAccessor, BorderSides) {
  Formats f;
  // Masks of one side: style bits and colour bits in the two words.
  struct Side {
    uint8_t mask;
    int styleShift;  // in word 1
    int colorWord, colorShift;
  };
  // Word 1 packs four 4-bit styles and then the 7-bit colours of the first two sides; the colours
  // of the other two start word 2.
  const Side sides[] = {{1, 0, 1, 16}, {2, 4, 1, 23}, {4, 8, 2, 0}, {8, 12, 2, 7}};
  for (const Side& s : sides) {
    const int32_t x = f.l.SetBorderLineStyle(0, s.mask, 1, false);
    const uint32_t color = ((s.colorWord == 1 ? f.Border1(x) : f.Border2(x)) >> s.colorShift) & 0x7F;
    EXPECT_EQ((f.Border1(x) >> s.styleShift) & 0xF, 1u) << int(s.mask);
    EXPECT_EQ(color, 64u) << "a visible line without colour gets the automatic one";
    EXPECT_EQ(f.l.GetBorderLineStyle(x, s.mask), 1);
    EXPECT_EQ(f.l.GetBorderColorIndex(x, s.mask), kAuto);
    EXPECT_TRUE(f.l.GetBordersDefined(x));
    const int32_t red = f.l.SetBorderColorIndex(x, s.mask, 3, false);
    EXPECT_EQ(f.l.GetBorderColorIndex(red, s.mask), 3);
    // Border colour indexes are stored 7 higher: 3 becomes 10 and 56 becomes 63. The automatic
    // colour is stored as 64.
    EXPECT_EQ(((s.colorWord == 1 ? f.Border1(red) : f.Border2(red)) >> s.colorShift) & 0x7F, 10u);
    const int32_t gone = f.l.SetBorderLineStyle(red, s.mask, kNone, false);
    EXPECT_EQ(f.Border1(gone), 0u) << "line and colour removed";
    EXPECT_EQ(f.Border2(gone), 0u);
  }
  EXPECT_FALSE(f.l.GetBordersDefined(0));
  EXPECT_EQ(f.l.GetBorderLineStyle(0, 1), kNone);
  EXPECT_EQ(f.l.GetBorderWeight(0, 1), 2);
  EXPECT_EQ(f.l.GetBorderColorIndex(0, 1), kNone);

  // Getters read the first side of the mask; setters every side.
  const int32_t two = f.l.SetBorderLineStyle(f.l.SetBorderLineStyle(0, 2, -4119, false), 1, 1, true);
  EXPECT_EQ(f.l.GetBorderLineStyle(two, 3), 1);
  EXPECT_EQ(f.l.GetBorderLineStyle(two, 2), -4119);
  const int32_t all = f.l.SetBorderColorIndex(0, 15, 56, false);
  EXPECT_EQ(f.Border1(all) & 0xFFFF, 0x1111u) << "a coloured side without a style becomes thin";
  EXPECT_EQ(f.l.GetBorderColorIndex(all, 8), 56);
  EXPECT_EQ((f.Border2(all) >> 7) & 0x7F, 63u);
  EXPECT_EQ(f.l.SetBorderColorIndex(all, 15, 57, true), all);
  // Both routes end with thin lines in colour 64 on all four sides, and equal keys share one XF,
  // so the indexes match.
  EXPECT_EQ(f.l.SetBorderColorIndex(all, 15, kAuto, false), f.l.SetBorderLineStyle(0, 15, 1, false));

  // Slanted dash-dot and weights.
  EXPECT_EQ(f.l.GetBorderLineStyle(f.l.SetBorderLineStyle(0, 1, 13, false), 1), 13);
  // Colour index 0 removes the line along with its colour.
  const int32_t thin = f.l.SetBorderColorIndex(f.l.SetBorderLineStyle(0, 1, 1, false), 1, 0, true);
  ASSERT_EQ(f.Border1(thin), 0u);
  // A visible line with stored colour 0 is built from raw fields here, because the line style
  // setter would fill in 64. The weight setter has to fill it in as well.
  const int32_t thinNoColor = f.Add({.Border1 = 1, .Used = xfkey::UsedBorder});
  const int32_t thick = f.l.SetBorderWeight(thinNoColor, 1, 4, false);
  EXPECT_EQ(f.Border1(thick) & 0xF, 5u);
  EXPECT_EQ((f.Border1(thick) >> 16) & 0x7F, 64u);
  EXPECT_EQ(f.l.GetBorderWeight(thick, 1), 4);
  EXPECT_EQ(f.l.GetBorderWeight(f.l.SetBorderWeight(thick, 1, kMedium, true), 1), kMedium);
  EXPECT_EQ(f.l.GetBorderLineStyle(f.l.SetBorderLineStyle(thick, 1, -4115, true), 1), -4115);
  // Values as unsigned 32-bit numbers are the same constants.
  EXPECT_EQ(f.l.SetBorderLineStyle(thick, 1, 0xFFFFEFD2LL, false), f.l.SetBorderLineStyle(thick, 1, kNone, false));
}

// The two diagonals share one style (word 2, bits 21-24) and one colour (bits 14-20). Only the
// flags in bits 30 and 31 of word 1 tell which of them are present, so the getters must test the
// flag before reading the shared fields.
TEST(XFAccessor, Diagonals) {
  Formats f;
  const uint32_t down = 1u << 30, up = 1u << 31;
  const int32_t d = f.l.SetBorderLineStyle(0, 0x10, -4119, false);
  EXPECT_EQ(f.Border1(d) & (down | up), down);
  EXPECT_EQ((f.Border2(d) >> 21) & 0xF, 6u);
  EXPECT_EQ((f.Border2(d) >> 14) & 0x7F, 64u);
  EXPECT_EQ(f.l.GetBorderLineStyle(d, 0x10), -4119);
  EXPECT_EQ(f.l.GetBorderLineStyle(d, 0x20), kNone) << "a diagonal that is not present has no style";
  EXPECT_EQ(f.l.GetBorderColorIndex(d, 0x20), kNone);
  // Colouring the absent up diagonal draws it, and it takes over the style the down diagonal
  // already has.
  const int32_t both = f.l.SetBorderColorIndex(d, 0x20, 5, false);
  EXPECT_EQ(f.Border1(both) & (down | up), down | up);
  EXPECT_EQ(f.l.GetBorderColorIndex(both, 0x10), 5) << "one colour for both diagonals";
  // Removing one keeps the other's style and colour; removing both clears them.
  const int32_t upOnly = f.l.SetBorderLineStyle(both, 0x10, kNone, false);
  EXPECT_EQ(f.Border1(upOnly) & (down | up), up);
  EXPECT_EQ(f.l.GetBorderLineStyle(upOnly, 0x20), -4119);
  EXPECT_EQ(f.l.GetBorderColorIndex(upOnly, 0x20), 5);
  // This removes the last diagonal, so the shared style and colour must go too and both words
  // return to 0.
  const int32_t none = f.l.SetBorderColorIndex(upOnly, 0x20, 0, false);
  EXPECT_EQ(f.Border1(none), 0u);
  EXPECT_EQ(f.Border2(none), 0u);
  // A weight on a diagonal that is absent draws it.
  const int32_t w = f.l.SetBorderWeight(0, 0x20, kMedium, false);
  EXPECT_EQ(f.Border1(w) & (down | up), up);
  EXPECT_EQ(f.l.GetBorderWeight(w, 0x20), kMedium);
  EXPECT_EQ(f.l.GetBorderColorIndex(w, 0x20), kAuto);
}

TEST(XFAccessor, Fills) {
  Formats f;
  // 64 + (65 << 7) is 0x20C0. Unlike border colours, fill colours are stored without an offset.
  ASSERT_EQ(f.Fill(15), 0x0020C0u) << "cleared: pattern 0, foreground 64, background 65";
  const int32_t solid = f.l.SetInteriorColorIndex(0, 17, false);
  EXPECT_EQ(f.Fill(solid), 0x010000u | 17u | (64u << 7));
  EXPECT_EQ(f.l.GetInteriorPattern(solid), 1);
  EXPECT_EQ(f.l.GetInteriorColorIndex(solid), 17);
  EXPECT_EQ(f.l.GetInteriorPatternColorIndex(solid), 64);
  // A solid fill shows its foreground, while a pattern is drawn over its background. Going from
  // solid to pattern therefore swaps the two fields, so that the interior colour still reads 17;
  // going from pattern to pattern must not swap.
  const int32_t pattern = f.l.SetInteriorPattern(solid, 2, false);
  EXPECT_EQ(f.Fill(pattern), 0x020000u | 64u | (17u << 7)) << "colours exchanged";
  EXPECT_EQ(f.l.GetInteriorColorIndex(pattern), 17);
  EXPECT_EQ(f.l.GetInteriorPatternColorIndex(pattern), 64);
  EXPECT_EQ(f.Fill(f.l.SetInteriorPattern(pattern, 5, false)), 0x050000u | 64u | (17u << 7)) << "pattern to pattern";
  EXPECT_EQ(f.Fill(f.l.SetInteriorPattern(pattern, 1, false)), f.Fill(solid)) << "back to solid";
  // On a pattern the colour is the background, the pattern colour the foreground.
  EXPECT_EQ(f.l.GetInteriorColorIndex(f.l.SetInteriorColorIndex(pattern, 30, false)), 30);
  EXPECT_EQ(f.l.GetInteriorPatternColorIndex(f.l.SetInteriorPatternColorIndex(pattern, 31, false)), 31);
  EXPECT_EQ(f.l.GetInteriorPatternColorIndex(f.l.SetInteriorPatternColorIndex(solid, 31, false)), 31);
  // A pattern colour on an empty fill makes it solid.
  const int32_t pc = f.l.SetInteriorPatternColorIndex(0, 20, false);
  // The fill becomes solid with 20 as its background, and the foreground takes 65 instead of the
  // cleared 64.
  EXPECT_EQ(f.Fill(pc), 0x010000u | 65u | (20u << 7));
  // 0 clears; bits 14-15 of the colour word stay.
  const int32_t high = f.Add({.Pattern = 1, .PatternColors = 0xC000 | 17, .Used = xfkey::UsedPattern});
  EXPECT_EQ(f.Fill(f.l.SetInteriorColorIndex(high, 0, false)), 0x00E0C0u);
  EXPECT_EQ(f.Fill(f.l.SetInteriorPattern(high, 0, false)), 0x00E0C0u);
  EXPECT_EQ(f.Fill(f.l.SetInteriorColorIndex(high, 9, false)) & 0xC000, 0xC000u);
}

}  // namespace
}  // namespace tessel
