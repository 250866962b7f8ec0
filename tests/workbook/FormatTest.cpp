/*
 * Checks the font, number format, XF and style records a TqxFormatList saves, byte for byte in
 * BIFF5 and BIFF8, together with the text keys they are built from. CreateDefault gives 4 fonts,
 * 21 XFs and 6 styles, so the first font added after it has index 4 and the first XF index 21. A
 * setter takes an index and returns the index of the changed key, sharing entries with equal keys.
 * CreateAllReferredList then picks the entries still referred to and numbers them for the file,
 * which is why the tests call it again after a change and before reading XF records or file
 * numbers.
 */
#include "workbook/qxFormatLists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tessel {
namespace {

constexpr int B5 = kFileFormatBIFF5;
constexpr int B8 = kFileFormatBIFF8;

// A null record becomes a text of its own, so a missing record shows up as a failed comparison.
// buf needs 4 bytes: a space, two digits and the closing zero.
std::string Hex(const TXLSBlob* b) {
  if (!b) return "(none)";
  std::string s;
  char buf[4];
  for (uint32_t i = 0; i < b->GetDataSize(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b->GetBuff()[i]);
    s += buf;
  }
  return s;
}

// Every record of the four format groups of a save, as hex.
struct Records {
  std::vector<std::string> fonts, formats, xfs, styles;
  std::vector<int32_t> formatIds;
};

// Renumbers first, so changes made to the list since the last numbering are taken in. Fonts and
// XFs are fetched by position in the file, formats by id and styles by list entry; the last two
// skip a null record, while a null font or XF would enter as (none).
Records Collect(TqxFormatList& l, int fileFormat) {
  l.CreateAllReferredList();
  Records r;
  for (int32_t i = 0; i < l.GetReferredFontCount(); ++i) r.fonts.push_back(Hex(l.GetFont(i, fileFormat).get()));
  for (int32_t i = 0; i < l.GetNumFormatCount(); ++i)
    if (auto b = l.GetNumFormatBlob(i, fileFormat)) {
      r.formats.push_back(Hex(b.get()));
      r.formatIds.push_back(i);
    }
  for (int32_t i = 0; i < l.GetReferredXFCount(); ++i) r.xfs.push_back(Hex(l.GetXFBlob(i, fileFormat).get()));
  for (int32_t i = 0; i < l.GetStyleCount(); ++i)
    if (auto b = l.GetStyleBlob(i, fileFormat)) r.styles.push_back(Hex(b.get()));
  return r;
}

// Id and text of a FORMAT record (BIFF8: count, option byte 1, UTF-16LE).
std::pair<int, std::u16string> ParseFormat8(const TXLSBlob& b) {
  // Behind the 4-byte header stand the id at 4, the character count at 6, the option byte at 8 and
  // the text from 9. For 0.0 that is 9 + 2 * 3 = 15 bytes, with 11 in the length word.
  const uint8_t* p = b.GetBuff();
  EXPECT_EQ(TXLSBlob::Get16(p), 0x041E);
  EXPECT_EQ(TXLSBlob::Get16(p + 2), b.GetDataSize() - 4);
  const uint16_t n = TXLSBlob::Get16(p + 6);
  EXPECT_EQ(p[8], 1);
  EXPECT_EQ(b.GetDataSize(), 9u + 2u * n);
  std::u16string t;
  for (uint16_t i = 0; i < n; ++i) t += static_cast<char16_t>(TXLSBlob::Get16(p + 9 + 2 * i));
  return {TXLSBlob::Get16(p + 4), t};
}

// ---- a new workbook ----

TEST(NewWorkbookFormats, WritesTwentyOneXFsFourFontsSixStylesAndTheCurrencyFormats) {
  for (int ff : {B8, B5}) {
    TqxFormatList l;
    l.CreateDefault();
    const Records r = Collect(l, ff);
    EXPECT_EQ(r.xfs.size(), 21u) << ff;
    EXPECT_EQ(r.fonts.size(), 4u) << ff;
    EXPECT_EQ(r.styles.size(), 6u) << ff;
    EXPECT_EQ(r.formatIds, (std::vector<int32_t>{5, 6, 7, 8, 41, 42, 43, 44})) << ff;
  }
}

TEST(NewWorkbookFormats, FontRecords) {
  TqxFormatList l;
  l.CreateDefault();
  // C8 00 is 200 twips or 10 points, FF 7F the automatic colour and 90 01 the weight 400. The body
  // length 0x1A is 14 fixed bytes, a count, an option byte and 5 UTF-16 characters; BIFF5 has no
  // option byte and 8-bit text, 14 + 1 + 5 = 0x14.
  const std::string font8 = "31 00 1A 00 C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00 05 01 41 00 72 00 69 00 61 00 6C 00";
  const std::string font5 = "31 00 14 00 C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00 05 41 72 69 61 6C";
  EXPECT_EQ(Collect(l, B8).fonts, std::vector<std::string>(4, font8));
  EXPECT_EQ(Collect(l, B5).fonts, std::vector<std::string>(4, font5));
}

TEST(NewWorkbookFormats, XFRecords) {
  // XF 0: Normal style; 1-14 further style XFs (used byte F4); 15 the default
  // cell XF; 16-20 Currency, Currency [0], Percent, Comma, Comma [0] (used F8).
  const std::string normal8 = "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 00 00 00 00 00 00 00 00 00 C0 20";
  // The used byte is the key's flag field shifted left by 2: 0x3D gives F4 here and 0x3E gives F8
  // in the style XFs below.
  const std::string further8 = "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20";
  const std::string cell8 = "E0 00 14 00 00 00 00 00 01 00 20 00 00 00 00 00 00 00 00 00 00 00 C0 20";
  // These differ from each other in the number format alone; all use font 1. F5 FF is the parent
  // 0xFFF in the upper 12 bits over protection 5.
  auto style8 = [](const char* fmt) {
    return std::string("E0 00 14 00 01 00 ") + fmt + " 00 F5 FF 20 00 00 F8 00 00 00 00 00 00 00 00 C0 20";
  };
  const std::string normal5 = "E0 00 10 00 00 00 00 00 F5 FF 20 00 C0 20 00 00 00 00 00 00";
  const std::string further5 = "E0 00 10 00 00 00 00 00 F5 FF 20 F4 C0 20 00 00 00 00 00 00";
  const std::string cell5 = "E0 00 10 00 00 00 00 00 01 00 20 00 C0 20 00 00 00 00 00 00";
  auto style5 = [](const char* fmt) {
    return std::string("E0 00 10 00 01 00 ") + fmt + " 00 F5 FF 20 F8 C0 20 00 00 00 00 00 00";
  };
  const char* styleFormats[] = {"2C", "2A", "09", "2B", "29"};

  std::vector<std::string> want8{normal8}, want5{normal5};
  for (int i = 1; i <= 14; ++i) {
    want8.push_back(further8);
    want5.push_back(further5);
  }
  want8.push_back(cell8);
  want5.push_back(cell5);
  for (const char* f : styleFormats) {
    want8.push_back(style8(f));
    want5.push_back(style5(f));
  }

  TqxFormatList l;
  l.CreateDefault();
  EXPECT_EQ(Collect(l, B8).xfs, want8);
  EXPECT_EQ(Collect(l, B5).xfs, want5);
}

TEST(NewWorkbookFormats, StyleRecords) {
  // Comma, Currency, Comma [0], Currency [0], Percent, Normal: built-in, XF
  // numbers 19, 16, 20, 17, 18, 0 with the flag 0x8000, level 255.
  const std::vector<std::string> want{
      "93 02 04 00 13 80 03 FF", "93 02 04 00 10 80 04 FF", "93 02 04 00 14 80 06 FF",
      "93 02 04 00 11 80 07 FF", "93 02 04 00 12 80 05 FF", "93 02 04 00 00 80 00 FF",
  };
  TqxFormatList l;
  l.CreateDefault();
  EXPECT_EQ(Collect(l, B8).styles, want);
  EXPECT_EQ(Collect(l, B5).styles, want);
}

TEST(NewWorkbookFormats, CurrencyAndAccountingFormatsCarryTheLibraryTexts) {
  TqxFormatList l;
  l.CreateDefault();
  auto& f = l.GetFormats();
  for (int32_t id : {5, 6, 7, 8, 41, 42, 43, 44}) {
    auto b = f.GetNumFormatBlob(id, B8);
    ASSERT_TRUE(b) << id;
    const auto [gotId, text] = ParseFormat8(*b);
    EXPECT_EQ(gotId, id);
    EXPECT_EQ(text, f.GetItem(id)) << id;
    EXPECT_FALSE(text.empty());
  }
  EXPECT_EQ(f.GetItem(41), f.GetItem(42));
  // BIFF5: id, length byte, 8-bit text.
  auto b = f.GetNumFormatBlob(5, B5);
  ASSERT_TRUE(b);
  EXPECT_EQ(Hex(b.get()),
            "1E 04 16 00 05 00 13 22 24 22 23 2C 23 23 30 3B 28 22 24 22 23 2C 23 23 30 29");
}

TEST(NewWorkbookFormats, DefaultKeysHoldTheirFields) {
  TqxFormatList l;
  l.CreateDefault();
  EXPECT_EQ(TXLSFontList::DefaultFontKey(), u"00C87FFF0000000000000Arial");
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(l.GetFonts().GetKey(i), TXLSFontList::DefaultFontKey());

  TXLSXFFields normal;
  normal.Parent = 0xFFFF;
  EXPECT_EQ(l.GetKey(0), MakeXFKey(normal));
  // In a style XF a clear flag marks a block that the style carries. 0x3D has bit 1 clear, and
  // 0x3E below has bit 0 clear.
  normal.Used = 0x3D;
  for (int32_t i = 1; i <= 14; ++i) EXPECT_EQ(l.GetKey(i), MakeXFKey(normal)) << i;
  EXPECT_EQ(l.GetKey(15), MakeXFKey(TXLSXFFields{}));
  const uint16_t formats[] = {44, 42, 9, 43, 41};
  for (int32_t i = 16; i <= 20; ++i) {
    TXLSXFFields s;
    s.Font = 1;
    s.NumFormat = formats[i - 16];
    s.Protection = 5;
    s.Parent = 0x0FFF;
    s.Used = 0x3E;
    EXPECT_EQ(l.GetKey(i), MakeXFKey(s)) << i;
  }
  EXPECT_EQ(l.GetDefaultKey().size(), 43u);
  EXPECT_EQ(l.GetStyles().GetXFIndex(0), 19);
  // A result of 0 has two meanings: entry 5 is Normal on XF 0, and an index outside the list gives
  // 0 as well.
  EXPECT_EQ(l.GetStyles().GetXFIndex(5), 0);
  EXPECT_EQ(l.GetStyles().GetXFIndex(6), 0);  // outside the list
}

// ---- font keys ----

TEST(FontKey, EverySetterChangesOnlyItsField) {
  struct Case {
    const char* name;
    int32_t (*set)(TXLSFontList&, int32_t);
    bool (*check)(const TXLSFontList&, int32_t);
    const char16_t* key;
  };
  // The key is fixed-width hex followed by the name: height 4 digits, colour 4, bold, italic,
  // strike, outline and shadow 1 each, underline 2, subscript and superscript 1 each, family 2 and
  // charset 2. Size 11 is 11 * 20 = 220 twips, so the key starts with 00DC.
  const Case cases[] = {
      {"size", [](TXLSFontList& f, int32_t i) { return f.SetSize(i, 11); },
       [](const TXLSFontList& f, int32_t i) { return f.GetSize(i) == 11.0f; }, u"00DC7FFF0000000000000Arial"},
      {"colour", [](TXLSFontList& f, int32_t i) { return f.SetColorIndex(i, 10); },
       [](const TXLSFontList& f, int32_t i) { return f.GetColorIndex(i) == 10; }, u"00C8000A0000000000000Arial"},
      {"bold", [](TXLSFontList& f, int32_t i) { return f.SetBold(i, true); },
       [](const TXLSFontList& f, int32_t i) { return f.GetBold(i); }, u"00C87FFF1000000000000Arial"},
      {"italic", [](TXLSFontList& f, int32_t i) { return f.SetItalic(i, true); },
       [](const TXLSFontList& f, int32_t i) { return f.GetItalic(i); }, u"00C87FFF0100000000000Arial"},
      {"strike", [](TXLSFontList& f, int32_t i) { return f.SetStrikethrough(i, true); },
       [](const TXLSFontList& f, int32_t i) { return f.GetStrikethrough(i); }, u"00C87FFF0010000000000Arial"},
      {"outline", [](TXLSFontList& f, int32_t i) { return f.SetOutLineFont(i, true); },
       [](const TXLSFontList& f, int32_t i) { return f.GetOutLineFont(i); }, u"00C87FFF0001000000000Arial"},
      {"shadow", [](TXLSFontList& f, int32_t i) { return f.SetShadow(i, true); },
       [](const TXLSFontList& f, int32_t i) { return f.GetShadow(i); }, u"00C87FFF0000100000000Arial"},
      {"underline", [](TXLSFontList& f, int32_t i) { return f.SetUnderLine(i, 0x22); },
       [](const TXLSFontList& f, int32_t i) { return f.GetUnderLine(i) == 0x22; }, u"00C87FFF0000022000000Arial"},
      {"sub", [](TXLSFontList& f, int32_t i) { return f.SetSubScript(i, true); },
       [](const TXLSFontList& f, int32_t i) { return f.GetSubScript(i) && !f.GetSuperScript(i); },
       u"00C87FFF0000000100000Arial"},
      {"super", [](TXLSFontList& f, int32_t i) { return f.SetSuperScript(i, true); },
       [](const TXLSFontList& f, int32_t i) { return f.GetSuperScript(i) && !f.GetSubScript(i); },
       u"00C87FFF0000000010000Arial"},
      {"family", [](TXLSFontList& f, int32_t i) { return f.SetFamily(i, 2); },
       [](const TXLSFontList& f, int32_t i) { return f.GetFamily(i) == 2; }, u"00C87FFF0000000000200Arial"},
      {"charset", [](TXLSFontList& f, int32_t i) { return f.SetCharSet(i, 0xCC); },
       [](const TXLSFontList& f, int32_t i) { return f.GetCharSet(i) == 0xCC; }, u"00C87FFF00000000000CCArial"},
      {"name", [](TXLSFontList& f, int32_t i) { return f.SetName(i, u"Times New Roman"); },
       [](const TXLSFontList& f, int32_t i) { return f.GetName(i) == u"Times New Roman"; },
       u"00C87FFF0000000000000Times New Roman"},
  };
  for (const Case& c : cases) {
    TqxFormatList l;
    l.CreateDefault();
    TXLSFontList& f = l.GetFonts();
    const int32_t i = c.set(f, 0);
    EXPECT_GE(i, 4) << c.name;
    EXPECT_EQ(f.GetKey(i), c.key) << c.name;
    EXPECT_TRUE(c.check(f, i)) << c.name;
    EXPECT_EQ(c.set(f, 0), i) << c.name << ": the same key is interned once";
  }
}

TEST(FontKey, DefaultFontReadsAndSizeAndColourEdges) {
  TXLSFontList f;
  // Outside the list reads the default key.
  EXPECT_EQ(f.GetSize(7), 10.0f);
  EXPECT_EQ(f.GetColorIndex(7), -4105);
  EXPECT_EQ(f.GetName(7), u"Arial");
  EXPECT_FALSE(f.GetBold(7));

  TqxFormatList l;
  l.CreateDefault();
  TXLSFontList& fonts = l.GetFonts();
  const int32_t big = fonts.SetSize(0, 11);
  const int32_t back = fonts.SetSize(big, 10);
  EXPECT_EQ(fonts.GetKey(back), TXLSFontList::DefaultFontKey());

  struct SizeCase {
    float size;
    const char16_t* height;
  };
  // Height is size times 20 in twips: 10.5 gives 210 or 00D2. 0.01 gives 0.2, which would round to
  // 0 and is raised to 1, and 5000 gives 100000, more than the 65535 that four hex digits hold.
  const SizeCase sizes[] = {
      {10.5f, u"00D2"},
      {0.125f, u"0002"},   // 2.5 twips: halves round to even
      {0.375f, u"0008"},   // 7.5 twips
      {0.01f, u"0001"},    // below one twip: the smallest height
      {5000.0f, u"FFFF"},  // beyond the field: clamped
  };
  for (const auto& c : sizes)
    EXPECT_EQ(fonts.GetKey(fonts.SetSize(0, c.size)).substr(0, 4), c.height) << c.size;
  // No size at all leaves the font alone.
  EXPECT_EQ(fonts.SetSize(big, 0.0f), big);
  EXPECT_EQ(fonts.SetSize(big, -3.0f), big);

  const int32_t red = fonts.SetColorIndex(0, 10);
  EXPECT_EQ(fonts.GetKey(fonts.SetColorIndex(red, -4105)), TXLSFontList::DefaultFontKey());
  // 0xFFFFEFF7 is -4105 read as an unsigned 32-bit number, so a caller that lost the sign still
  // gets the automatic colour.
  EXPECT_EQ(fonts.GetKey(fonts.SetColorIndex(red, 0xFFFFEFF7LL)), TXLSFontList::DefaultFontKey());
  EXPECT_EQ(fonts.GetColorIndex(fonts.SetColorIndex(0, 0x1234A)), 0x234A);  // low 16 bits
}

TEST(FontKey, SetKeyMovesFontReferences) {
  TqxFormatList l;
  l.CreateDefault();
  TXLSFontList& f = l.GetFonts();
  const int32_t bold = f.SetBold(0, true);
  const int32_t boldItalic = f.SetItalic(bold, true);
  // SetItalic moved the reference from bold to the new entry; the entry for bold stays in the list
  // with a count of 0.
  EXPECT_EQ(f.GetItem(bold)->FRefCount, 0);
  EXPECT_EQ(f.GetItem(boldItalic)->FRefCount, 1);
  // Same font reached the other way round: interned.
  EXPECT_EQ(f.SetBold(f.SetItalic(0, true), true), boldItalic);
}

// ---- FONT records ----

TEST(FontRecord, FieldsAndFlags) {
  struct Case {
    const char* what;
    TXLSFontFields fields;
    const char* body;  // bytes after the header, before the name
  };
  auto fields = [](auto edit) {
    TXLSFontFields f;
    // The one-letter name keeps each key apart from the default font's, so each case adds a fifth
    // font, and it fixes the record tail: 01 01 41 00 in BIFF8, 01 41 in BIFF5.
    f.Name = u"A";
    edit(f);
    return f;
  };
  // The flag word adds italic 2, strike 8, outline 0x10 and shadow 0x20, so the last three make
  // 38. Bold sets bit 0 and also raises the weight from 400 to 700, written BC 02.
  const Case cases[] = {
      {"bold italic", fields([](TXLSFontFields& f) { f.Bold = f.Italic = true; }),
       "C8 00 03 00 FF 7F BC 02 00 00 00 00 00 00"},  // bit 0 follows the weight
      {"strike outline shadow", fields([](TXLSFontFields& f) { f.Strikeout = f.Outline = f.Shadow = true; }),
       "C8 00 38 00 FF 7F 90 01 00 00 00 00 00 00"},
      {"colour 0 is automatic", fields([](TXLSFontFields& f) { f.Color = 0; }),
       "C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00"},
      {"colour 12", fields([](TXLSFontFields& f) { f.Color = 12; }), "C8 00 00 00 0C 00 90 01 00 00 00 00 00 00"},
      {"superscript", fields([](TXLSFontFields& f) { f.SuperScript = true; }),
       "C8 00 00 00 FF 7F 90 01 01 00 00 00 00 00"},
      {"subscript", fields([](TXLSFontFields& f) { f.SubScript = true; }),
       "C8 00 00 00 FF 7F 90 01 02 00 00 00 00 00"},
      {"both: superscript", fields([](TXLSFontFields& f) { f.SubScript = f.SuperScript = true; }),
       "C8 00 00 00 FF 7F 90 01 01 00 00 00 00 00"},
      {"underline family charset height",
       fields([](TXLSFontFields& f) {
         f.Underline = 0x21;
         f.Family = 2;
         f.CharSet = 0xCC;
         f.Height = 0x1234;
       }),
       "34 12 00 00 FF 7F 90 01 00 00 21 02 CC 00"},
  };
  for (const Case& c : cases) {
    TqxFormatList l;
    l.CreateDefault();
    const int32_t font = l.GetFonts().SetKey(0, MakeFontKey(c.fields));
    l.SetFontIndex(15, font, false);
    l.CreateAllReferredList();
    ASSERT_EQ(l.GetReferredFontCount(), 5) << c.what;
    EXPECT_EQ(Hex(l.GetFont(4, B8).get()), std::string("31 00 12 00 ") + c.body + " 01 01 41 00") << c.what;
    EXPECT_EQ(Hex(l.GetFont(4, B5).get()), std::string("31 00 10 00 ") + c.body + " 01 41") << c.what;
  }
}

TEST(FontRecord, NamesAreCutToTheLengthByteAndBiff5UsesTheCodePage) {
  TqxFormatList l;
  l.CreateDefault();
  l.SetCodePage(1251);
  TXLSFontList& f = l.GetFonts();
  const int32_t longName = f.SetName(0, std::u16string(300, u'x'));
  const int32_t cyrillic = f.SetName(0, u"\u0410\u0440\u0438\u0430\u043B");  // Ариал
  // Both calls start from XF 15 with the last argument false, so the XF with the long name keeps
  // its reference and both fonts are written.
  l.SetFontIndex(15, longName, false);
  l.SetFontIndex(15, cyrillic, false);
  l.CreateAllReferredList();
  auto b8 = l.GetFont(4, B8);
  ASSERT_TRUE(b8);
  EXPECT_EQ(b8->GetByte(18), 255);
  EXPECT_EQ(b8->GetDataSize(), 4u + 16u + 2u * 255u);
  auto b5 = l.GetFont(4, B5);
  EXPECT_EQ(b5->GetByte(18), 255);
  EXPECT_EQ(b5->GetDataSize(), 4u + 15u + 255u);
  EXPECT_EQ(Hex(l.GetFont(5, B5).get()),
            "31 00 14 00 C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00 05 C0 F0 E8 E0 EB");
  EXPECT_EQ(l.GetFont(6, B8), nullptr);
  EXPECT_EQ(l.GetFont(-1, B8), nullptr);
}

// ---- numbering for a save ----

TEST(SaveNumbering, UnreferencedXFsAndTheirFontsAreNotWrittenAndFontFourIsSkipped) {
  TqxFormatList l;
  l.CreateDefault();
  TXLSFontList& f = l.GetFonts();
  const int32_t bold = f.SetBold(0, true);
  const int32_t italic = f.SetItalic(0, true);
  ASSERT_EQ(bold, 4);
  ASSERT_EQ(italic, 5);
  const int32_t xfA = l.SetFontIndex(15, bold, false);
  const int32_t xfB = l.SetFontIndex(15, italic, false);
  ASSERT_EQ(xfA, 21);
  ASSERT_EQ(xfB, 22);

  l.CreateAllReferredList();
  EXPECT_EQ(l.GetReferredXFCount(), 23);
  EXPECT_EQ(l.GetReferredFontCount(), 6);
  // BIFF leaves out font number 4, so written fonts 0 to 5 are numbered 0, 1, 2, 3, 5 and 6. XF
  // records carry the number, while GetFont takes the position.
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < 6; ++i) numbers.push_back(f.GetSaveIndex(i));
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2, 3, 5, 6}));
  EXPECT_EQ(l.GetXFBlob(21, B8)->GetWord(4), 5);  // font number 5: the fifth written font
  EXPECT_EQ(l.GetXFBlob(22, B8)->GetWord(4), 6);
  EXPECT_EQ(l.GetXFFileIndex(xfB), 22);

  // The cell on xfA goes back to the default format.
  l.ReplaceIndex(xfA, 0);
  l.CreateAllReferredList();
  EXPECT_EQ(l.GetReferredXFCount(), 22);
  EXPECT_EQ(l.GetReferredFontCount(), 5);
  // A font that is not saved reads as number 0, the same as the first font, so the result alone
  // does not show whether a font is written.
  EXPECT_EQ(f.GetSaveIndex(bold), 0);
  EXPECT_EQ(f.GetSaveIndex(italic), 5);
  EXPECT_EQ(l.GetXFBlob(21, B8)->GetWord(4), 5);  // xfB now at position 21, its font numbered 5
  EXPECT_EQ(l.GetXFFileIndex(xfB), 21);            // the gap is closed
  EXPECT_EQ(l.GetXFFileIndex(xfA), 15);            // not saved: the default cell format
  EXPECT_EQ(Hex(l.GetFont(4, B8).get()).substr(18, 5), "02 00");  // the italic font
  EXPECT_EQ(l.GetXFBlob(22, B8), nullptr);
}

TEST(SaveNumbering, CellXFIndexesMapToFileNumbers) {
  TqxFormatList l;
  l.CreateDefault();
  const int32_t x = l.SetProtection(15, 0, false);
  l.CreateAllReferredList();
  // XF 0 is a style XF and not a cell format; 0, a negative index and one past the list all fall
  // back to the default cell XF 15.
  EXPECT_EQ(l.GetXFFileIndex(0), 15);
  EXPECT_EQ(l.GetXFFileIndex(-1), 15);
  EXPECT_EQ(l.GetXFFileIndex(15), 15);
  EXPECT_EQ(l.GetXFFileIndex(x), 21);
  EXPECT_EQ(l.GetXFFileIndex(999), 15);
}

TEST(SaveNumbering, ParentIsWrittenByItsFileNumber) {
  TqxFormatList l;
  l.CreateDefault();
  // Stands before the style in the list. Once it is dropped the style moves from list index 22 to
  // file XF 21, so a parent written without translation would be off by one.
  const int32_t gap = l.SetProtection(15, 0, false);
  TXLSXFFields style;
  style.Protection = 5;
  style.Parent = 0x0FFF;
  style.NumFormat = 10;
  const int32_t s = l.SetKey(-1, MakeXFKey(style));
  TXLSXFFields cell;
  cell.Parent = static_cast<uint16_t>(s);
  const int32_t c = l.SetKey(-1, MakeXFKey(cell));
  ASSERT_EQ(gap, 21);
  ASSERT_EQ(s, 22);
  ASSERT_EQ(c, 23);
  l.ReplaceIndex(gap, 0);

  l.CreateAllReferredList();
  EXPECT_EQ(l.GetXFBlob(21, B8)->GetWord(8), 0xFFF5);      // the style XF
  // (21 << 4) | 1 is 0x0151; the list index 22 would give 0x0161. The low 4 bits are the
  // protection.
  EXPECT_EQ(l.GetXFBlob(22, B8)->GetWord(8), (21 << 4) | 1);  // its parent is file XF 21
  EXPECT_EQ(l.GetXFBlob(22, B5)->GetWord(8), (21 << 4) | 1);
}

// ---- number formats ----

TEST(NumFormats, IdsOfBuiltinAndAddedFormats) {
  TXLSNumFormatList f;
  EXPECT_EQ(f.AddValue(u"0.00"), 2);
  EXPECT_EQ(f.AddValue(u"General"), 0);
  EXPECT_EQ(f.AddValue(u"yyyy-mm-dd"), 164);
  EXPECT_TRUE(f.IsDateFormat(164));
  EXPECT_EQ(f.AddValue(u"0.000"), 165);
  EXPECT_FALSE(f.IsDateFormat(165));
  EXPECT_EQ(f.AddValue(u"0.00"), 2);
  EXPECT_EQ(f.AddValue(u"yyyy-mm-dd"), 164);
  EXPECT_EQ(f.AddValue(u"0.00 "), 166) << "built-in texts match exactly";
  EXPECT_EQ(f.AddValue(u"GENERAL"), 167) << "and case-sensitively";
  EXPECT_EQ(f.AddValue(u""), 0) << "an empty format is General";
  EXPECT_EQ(f.AddValue(f.GetItem(41)), 42) << "41 and 42 share one text";
  EXPECT_EQ(f.GetItem(164), u"yyyy-mm-dd");
  EXPECT_EQ(f.GetItem(15), u"D-MM-YY");
  EXPECT_EQ(f.GetItem(30), u"");
  EXPECT_EQ(f.GetItem(-1), u"");
  EXPECT_EQ(f.GetItem(500), u"");
}

TEST(NumFormats, DateFlags) {
  struct Case {
    const char16_t* text;
    bool date;
  };
  // A lone letter is not enough: d and MDY are no dates here, while dd, yy and hh are. Ss shows
  // that upper and lower case count alike.
  const Case cases[] = {
      {u"[h]:mm:ss", true}, {u"0.00%", false}, {u"mm:ss", true}, {u"dd", true},  {u"d", false},
      {u"yy", true},        {u"hh", true},     {u"Ss", true},    {u"0.0", false}, {u"", false},
      {u"MDY", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TXLSNumFormatList::IsDateFormatValue(c.text), c.date) << int(c.text[0]);

  TXLSNumFormatList f;
  std::vector<int32_t> dates;
  for (int32_t id = 0; id < 164; ++id)
    if (f.IsDateFormat(id)) dates.push_back(id);
  EXPECT_EQ(dates, (std::vector<int32_t>{14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47}));
  EXPECT_FALSE(f.IsDateFormat(-1));
  EXPECT_FALSE(f.IsDateFormat(70000));
  // A file's text decides the flag of its id, both ways.
  f.SetItem(14, u"0.0");
  EXPECT_FALSE(f.IsDateFormat(14));
  f.SetItem(3, u"d-mmm-yy hh");
  EXPECT_TRUE(f.IsDateFormat(3));
}

TEST(NumFormats, RecordsOnlyForOwnTextsAndTheWrittenBuiltins) {
  TXLSNumFormatList f;
  // No record is made for 2 and 14, whose built-in texts are unchanged, for 164, which holds no
  // text yet, or for an id outside the list.
  EXPECT_EQ(f.GetNumFormatBlob(2, B8), nullptr);
  EXPECT_EQ(f.GetNumFormatBlob(14, B8), nullptr);
  EXPECT_EQ(f.GetNumFormatBlob(164, B8), nullptr);
  EXPECT_EQ(f.GetNumFormatBlob(-1, B8), nullptr);
  ASSERT_EQ(f.AddValue(u"0.0"), 164);
  // A4 00 is 164. The BIFF8 body is id 2, count 2, option byte 1 and 3 characters of 2 bytes, 11
  // in all; BIFF5 has id 2, count 1 and 3 bytes, 6 in all.
  EXPECT_EQ(Hex(f.GetNumFormatBlob(164, B8).get()), "1E 04 0B 00 A4 00 03 00 01 30 00 2E 00 30 00");
  EXPECT_EQ(Hex(f.GetNumFormatBlob(164, B5).get()), "1E 04 06 00 A4 00 03 30 2E 30");

  // A file's FORMAT record for a built-in id is read back and written again.
  f.SetItem(5, u"#,##0 \"\u20AC\"");
  EXPECT_EQ(f.GetItem(5), u"#,##0 \"\u20AC\"");
  EXPECT_EQ(ParseFormat8(*f.GetNumFormatBlob(5, B8)).second, u"#,##0 \"\u20AC\"");
  EXPECT_EQ(f.AddValue(u"#,##0 \"\u20AC\""), 5);
  f.SetItem(2, u"0.0000");
  EXPECT_EQ(ParseFormat8(*f.GetNumFormatBlob(2, B8)).second, u"0.0000");

  // Ids beyond the file's 16 bits are not taken.
  f.SetItem(0x10000, u"x");
  EXPECT_EQ(f.GetListSize(), 165);

  f.Reset();
  EXPECT_EQ(f.GetNumFormatBlob(164, B8), nullptr);
  EXPECT_EQ(f.GetItem(5), TXLSNumFormatList::GetBuiltin(5));
  // Reset gave up the added format and the replaced built-in texts, so numbering starts at 164
  // again.
  EXPECT_EQ(f.AddValue(u"0.000"), 164);
}

TEST(NumFormats, Biff5TextIsInTheWorkbookCodePage) {
  TqxFormatList l;
  l.CreateDefault();
  l.SetCodePage(1251);
  const int32_t id = l.GetFormats().AddValue(u"0\" \u0440.\"");  // 0" р."
  ASSERT_EQ(id, 164);
  EXPECT_EQ(Hex(l.GetNumFormatBlob(id, B5).get()), "1E 04 09 00 A4 00 06 30 22 20 F0 2E 22");
  EXPECT_EQ(Hex(l.GetNumFormatBlob(id, B8).get()),
            "1E 04 11 00 A4 00 06 00 01 30 00 22 00 20 00 40 04 2E 00 22 00");
  // Cp1252 has no such letter.
  l.SetCodePage(1252);
  // The text is kept in UTF-16 and encoded when the record is made, so changing the code page
  // changes the record without adding the format again. A character the page lacks becomes 3F, a
  // question mark, and the count stays 6.
  EXPECT_EQ(Hex(l.GetNumFormatBlob(id, B5).get()), "1E 04 09 00 A4 00 06 30 22 20 3F 2E 22");
}

TEST(NumFormats, LongTextsFitTheirCountFields) {
  TXLSNumFormatList f;
  const int32_t id = f.AddValue(std::u16string(5000, u'0'));
  auto b5 = f.GetNumFormatBlob(id, B5);
  EXPECT_EQ(b5->GetByte(6), 255);
  EXPECT_EQ(b5->GetDataSize(), 4u + 3u + 255u);
  auto b8 = f.GetNumFormatBlob(id, B8);
  // A BIFF8 record body ends at 8224 bytes. Id, count and option byte take 5, so (8224 - 5) / 2 =
  // 4109 characters fit and the body is 8223 bytes; the count field could hold all 5000, the
  // record could not.
  EXPECT_LE(b8->GetDataSize() - 4, 8224u);
  EXPECT_EQ(b8->GetWord(6), (8224 - 5) / 2);
}

// ---- styles ----

TEST(Styles, UserDefinedStylesAndUnsavedXFs) {
  TqxFormatList l;
  l.CreateDefault();
  l.SetCodePage(1251);
  TXLSStyles& s = l.GetStyles();
  const int32_t xf = l.SetProtection(15, 0, false);
  EXPECT_EQ(s.AddStyle(u"Good", xf), 6);
  EXPECT_EQ(s.AddStyle(u"\u0414", 16), 7);
  EXPECT_EQ(s.AddStyle(u"Good", 18), 6) << "an equal key replaces the entry";
  EXPECT_EQ(s.GetXFIndex(6), 18);
  // A style does not count as a reference to its XF: Lost names xf but cannot keep it in the save,
  // and so gets no record itself.
  s.AddStyle(u"Lost", xf);
  l.ReplaceIndex(xf, 0);  // nothing refers to xf any more

  l.CreateAllReferredList();
  // 0x0012 is XF 18 without the 0x8000 bit of a built-in style, followed by the name. The count
  // takes two bytes and an option byte in BIFF8, one byte in BIFF5.
  EXPECT_EQ(Hex(s.GetStyleBlob(6, B8).get()), "93 02 0D 00 12 00 04 00 01 47 00 6F 00 6F 00 64 00");
  EXPECT_EQ(Hex(s.GetStyleBlob(6, B5).get()), "93 02 07 00 12 00 04 47 6F 6F 64");
  EXPECT_EQ(Hex(s.GetStyleBlob(7, B5).get()), "93 02 04 00 10 00 01 C4");
  EXPECT_EQ(s.GetStyleBlob(8, B8), nullptr) << "its XF is not written";
  EXPECT_EQ(s.GetStyleBlob(9, B8), nullptr);
}

// ---- inheritance from the parent style ----

TEST(XFInheritance, BlocksComeFromTheStyleWhereTheStyleCarriesThem) {
  TqxFormatList l;
  l.CreateDefault();
  TXLSXFFields style;  // a style that carries every block: used flags clear
  style.Protection = 4 | 2;
  style.Parent = 0x0FFF;
  style.NumFormat = 10;
  style.Align = 0x21;
  style.Font = 1;
  const int32_t s = l.SetKey(-1, MakeXFKey(style));
  // The flag has opposite senses: set in a style it means the style does not carry the block, set
  // in a cell XF it means the cell uses its own. s2 is s with this flag and number format 11.
  style.Used = xfkey::UsedAlign;  // ... except alignment
  style.NumFormat = 11;
  const int32_t s2 = l.SetKey(-1, MakeXFKey(style));

  // Fields not passed keep their defaults, among them alignment 0x20 and font 0, which differ from
  // the style's 0x21 and font 1, so the results show whose block was read.
  auto cellOf = [&](int32_t parent, uint8_t used, uint16_t numFormat) {
    TXLSXFFields c;
    c.Parent = static_cast<uint16_t>(parent);
    c.Used = used;
    c.NumFormat = numFormat;
    return l.SetKey(-1, MakeXFKey(c));
  };
  const int32_t c1 = cellOf(s, 0, 0);
  EXPECT_EQ(KeyHex(l.GetBlockKey(c1, xfkey::UsedAlign), xfkey::Align, 2), 0x21u);
  EXPECT_EQ(l.GetFontIndex(c1), 1);
  EXPECT_EQ(l.GetNumFormatIndex(c1), 10);
  EXPECT_EQ(l.GetProtection(c1), 6);
  EXPECT_TRUE(l.GetFormats().IsDateFormat(14));
  EXPECT_FALSE(l.IsDateFormat(c1));

  const int32_t c2 = cellOf(s, xfkey::UsedAlign | xfkey::UsedFont, 3);
  EXPECT_EQ(KeyHex(l.GetBlockKey(c2, xfkey::UsedAlign), xfkey::Align, 2), 0x20u);
  EXPECT_EQ(l.GetFontIndex(c2), 0);
  // The number format flag is clear in c2, yet its own format 3 wins over the style's 10. Format 0
  // with a clear flag is inherited, as in c1 and c3.
  EXPECT_EQ(l.GetNumFormatIndex(c2), 3) << "an own number format above 0 counts";

  const int32_t c3 = cellOf(s2, 0, 0);
  EXPECT_EQ(KeyHex(l.GetBlockKey(c3, xfkey::UsedAlign), xfkey::Align, 2), 0x20u)
      << "the style does not carry the alignment";
  EXPECT_EQ(l.GetNumFormatIndex(c3), 11);

  // XF index 0 means XF 15, which reads the Normal style.
  EXPECT_EQ(&l.GetBlockKey(0, xfkey::UsedFont), &l.GetKey(0));
  EXPECT_EQ(l.GetNumFormatIndex(0), 0);
  // An XF whose parent is missing reads its own fields.
  const int32_t orphan = cellOf(5000, 0, 0);
  EXPECT_EQ(&l.GetBlockKey(orphan, xfkey::UsedFont), &l.GetKey(orphan));
}

TEST(XFInheritance, AStyleXFHasNoParentEvenWithMoreThan4095Formats) {
  TqxFormatList l;
  l.CreateDefault();
  TXLSXFFields style;
  style.Parent = 0x0FFF;
  style.Protection = 5;
  style.Align = 0x11;
  const int32_t s = l.SetKey(-1, MakeXFKey(style));
  // The parent field has 12 bits and 0x0FFF in it means no parent, but a list this long also has a
  // real entry 4095. Rotation takes the low 8 bits of i and indent the rest, so no two keys are
  // equal and interning cannot keep the list short.
  for (int32_t i = l.GetListSize(); i <= 0x0FFF; ++i) {
    TXLSXFFields f;
    f.Rotation = static_cast<uint8_t>(i & 0xFF);
    f.Indent = static_cast<uint8_t>(i >> 8);
    l.SetKey(-1, MakeXFKey(f));
  }
  ASSERT_GT(l.GetListSize(), 0x0FFF);
  EXPECT_EQ(&l.GetBlockKey(s, xfkey::UsedAlign), &l.GetKey(s));
}

// ---- XF records ----

TEST(XFRecord, Biff8PacksPatternIntoTheSecondBorderWord) {
  TqxFormatList l;
  l.CreateDefault();
  TXLSXFFields f;
  f.Border1 = 0xC0811234;
  f.Border2 = 0x03FFFFFF;
  // Border2 fills the low 26 bits and the pattern the 6 above: 0x3F << 26 over 0x03FFFFFF gives FF
  // FF FF FF.
  f.Pattern = 0x3F;
  f.PatternColors = 0x7FFF;
  f.Rotation = 90;
  f.Indent = 0x13;
  f.Align = 0x9B;
  f.Protection = 3;
  f.Used = 0x3F;
  f.NumFormat = 164;
  l.SetKey(-1, MakeXFKey(f));
  l.CreateAllReferredList();
  EXPECT_EQ(Hex(l.GetXFBlob(21, B8).get()),
            "E0 00 14 00 00 00 A4 00 03 00 9B 5A 13 FC 34 12 81 C0 FF FF FF FF FF 7F");
}

TEST(XFRecord, Biff5OrientationFromRotation) {
  struct Case {
    uint8_t rotation;
    uint16_t orientation;
  };
  // Rotation above 90 runs the other way, so 91 to 180 mean 1 to 90 degrees downwards. Up to 45
  // degrees either way the text stays level, beyond that it becomes 2 or 3, and 255, stacked text,
  // becomes 1.
  const Case cases[] = {{0, 0},   {30, 0},  {45, 0},  {46, 2},  {90, 2},  {91, 0},
                        {135, 0}, {136, 3}, {180, 3}, {200, 3}, {255, 1}};
  TqxFormatList l;
  l.CreateDefault();
  for (const auto& c : cases) {
    TXLSXFFields f;
    f.NumFormat = 2;  // keeps every key apart from XF 15's
    f.Rotation = c.rotation;
    l.SetKey(-1, MakeXFKey(f));
  }
  l.CreateAllReferredList();
  int32_t pos = 21;
  for (const auto& c : cases) {
    auto b = l.GetXFBlob(pos++, B5);
    ASSERT_TRUE(b);
    // The word at 10 has the alignment in its low byte; bits 8 and 9 hold the orientation, below
    // the used flags that start at bit 10.
    EXPECT_EQ((b->GetWord(10) >> 8) & 3, c.orientation) << int(c.rotation);
  }
}

TEST(XFRecord, Biff5Borders) {
  struct Case {
    const char* what;
    uint32_t border1, border2;
    uint8_t pattern;
    // The BIFF5 line fields have 3 bits, and styles from 8 on are written as 3. Thin lines in
    // colour 8 with pattern 1 give 1 | (1 << 6) | (8 << 9) = 0x1041 at 10: pattern, bottom style,
    // bottom colour. The word at 12 packs top, left and right styles and the top colour into
    // 0x1049, and the word at 14 is 8 | (8 << 7) = 0x0408 for the left and right colours.
    const char* tail;  // words at 8, 10, 12, 14
  };
  // border1: left 0-3, right 4-7, top 8-11, bottom 12-15, left colour 16-22,
  // right colour 23-29; border2: top colour 0-6, bottom colour 7-13.
  const Case cases[] = {
      {"none", 0, 0, 0, "C0 20 00 00 00 00 00 00"},
      {"thin everywhere, colour 8",
       0x1111 | (8u << 16) | (8u << 23), 8u | (8u << 7), 1, "C0 20 41 10 49 10 08 04"},
      {"bottom thick colour 64, pattern 2", 0x5000, 64u << 7, 2, "C0 20 42 81 00 00 00 00"},
      {"styles 8-13 become dashed", 0xD98A, 0x3FFF, 0, "C0 20 C0 FE DB FE 00 00"},
  };
  TqxFormatList l;
  l.CreateDefault();
  for (const auto& c : cases) {
    TXLSXFFields f;
    // Without this the first case would have the key of XF 15 and add no XF, and the positions
    // below would shift.
    f.NumFormat = 2;
    f.Border1 = c.border1;
    f.Border2 = c.border2;
    f.Pattern = c.pattern;
    l.SetKey(-1, MakeXFKey(f));
  }
  l.CreateAllReferredList();
  int32_t pos = 21;
  for (const auto& c : cases) {
    const std::string hex = Hex(l.GetXFBlob(pos++, B5).get());
    EXPECT_EQ(hex.substr(hex.size() - 23), c.tail) << c.what;
  }
}

// ---- transferable format text ----

TEST(FullFormat, CopiesAFormatIntoAnotherWorkbook) {
  TqxFormatList a, b;
  a.CreateDefault();
  b.CreateDefault();
  EXPECT_EQ(a.GetFullFormat(0), a.GetFullFormat(15));

  const int32_t bold = a.GetFonts().SetBold(a.GetFonts().SetSize(0, 12), true);
  int32_t x = a.SetFontIndex(15, bold, false);
  x = a.SetNumFormatIndex(x, a.GetFormats().AddValue(u"0.000"), true);
  ASSERT_EQ(a.GetNumFormatIndex(x), 164);
  // 164 now means another format in b, so the copy has to go by the text and cannot reuse a's id;
  // it gets 165.
  ASSERT_EQ(b.GetFormats().AddValue(u"#,##0.0"), 164);
  b.GetFonts().SetItalic(0, true);  // font 4 in b is another font

  const std::u16string text = a.GetFullFormat(x);
  const int32_t y = b.SetFullFormat(text);
  EXPECT_EQ(y, 21);
  // SetFullFormat takes one reference for the caller on each call, so the second call below brings
  // the count to 2.
  EXPECT_EQ(b.GetItem(y)->FRefCount, 1);
  const std::u16string& key = b.GetKey(y);
  EXPECT_EQ(KeyHex(key, xfkey::Parent, 4), 0u);
  EXPECT_EQ(b.GetFonts().GetKey(b.GetFontIndex(y)), a.GetFonts().GetKey(bold));
  EXPECT_EQ(b.GetFontIndex(y), 5);
  EXPECT_EQ(b.GetNumFormatIndex(y), 165);
  EXPECT_EQ(b.GetFormats().GetItem(165), u"0.000");
  EXPECT_EQ(b.GetFullFormat(y), text);
  EXPECT_EQ(b.SetFullFormat(text), y) << "the same format is interned once";
  EXPECT_EQ(b.GetItem(y)->FRefCount, 2);
}

TEST(FullFormat, ResolvesInheritedBlocks) {
  TqxFormatList l;
  l.CreateDefault();
  // 001A is the length of the font key, 21 fixed digits and 5 letters, and 0001 that of the
  // format. The first 8 positions of the XF key are not copied; the font key and the format at the
  // end take their place.
  const std::u16string t = l.GetFullFormat(15);
  // lengths, positions 9-43 of the key, the font key, the format id.
  EXPECT_EQ(t, u"001A0001" u"1" u"0000" u"200000" u"0000000000000000" u"0020C0" u"3C" u"00C87FFF0000000000000Arial"
               u"0");
}

TEST(FullFormat, FormatTextsAndIdsStayApart) {
  struct Case {
    const char16_t* format;
    bool builtin;
  };
  // Built-in formats travel as an id and own formats as text. A text made of digits, such as 00000
  // or 123456, must not be taken for an id, and a leading apostrophe must come back unchanged.
  const Case cases[] = {
      {u"00000", false}, {u"'12", false}, {u"'", false}, {u"0.0", false}, {u"123456", false},
      {u"M/D/YY", true}, {u"@", true},
  };
  for (const auto& c : cases) {
    TqxFormatList a, b;
    a.CreateDefault();
    b.CreateDefault();
    const int32_t id = a.GetFormats().AddValue(c.format);
    EXPECT_EQ(id < 164, c.builtin);
    const int32_t x = a.SetNumFormatIndex(15, id, false);
    const int32_t y = b.SetFullFormat(a.GetFullFormat(x));
    EXPECT_EQ(b.GetFormats().GetItem(b.GetNumFormatIndex(y)), c.format);
    EXPECT_EQ(b.GetNumFormatIndex(y), id);
  }
}

TEST(FullFormat, RefusesTextsThatAreNoFormat) {
  TqxFormatList l;
  l.CreateDefault();
  const std::u16string good = l.GetFullFormat(15);
  EXPECT_EQ(l.SetFullFormat(u""), 0);
  // 42 characters are one short of the 8 length digits and 35 key characters. The next text is one
  // short of the lengths it states, and FFFF claims a font key of 65535 characters.
  EXPECT_EQ(l.SetFullFormat(good.substr(0, 42)), 0);
  EXPECT_EQ(l.SetFullFormat(good.substr(0, good.size() - 1)), 0);
  std::u16string huge = good;
  huge.replace(0, 4, u"FFFF");
  EXPECT_EQ(l.SetFullFormat(huge), 0);
  EXPECT_EQ(l.GetListSize(), 21);
}

// ---- setters shared with the accessors ----

TEST(XFSetters, CopyOnWriteAndReferenceMoves) {
  TqxFormatList l;
  l.CreateDefault();
  // Index 0 stands for the default cell XF 15, so this starts from XF 15 and gives the same entry
  // as the call with 15 below.
  const int32_t a = l.SetFontName(0, u"Courier", false);
  EXPECT_EQ(a, 21);
  EXPECT_EQ(l.GetFonts().GetName(l.GetFontIndex(a)), u"Courier");
  EXPECT_EQ(KeyHex(l.GetKey(a), xfkey::Used, 2), xfkey::UsedFont);
  EXPECT_EQ(l.GetKey(15), MakeXFKey(TXLSXFFields{})) << "XF 15 keeps its key";
  // A second cell on XF 15 gets the same result; the first cell moves on.
  EXPECT_EQ(l.SetFontName(15, u"Courier", false), a);
  EXPECT_EQ(l.GetItem(a)->FRefCount, 2);
  // With true the caller's reference moves from a to b: a falls from 2 to 1 and the other user of
  // a is not touched.
  const int32_t b = l.SetProtection(a, 2, true);
  EXPECT_EQ(l.GetItem(a)->FRefCount, 1);
  EXPECT_EQ(l.GetItem(b)->FRefCount, 1);
  EXPECT_EQ(l.GetProtection(b), 2);
  EXPECT_EQ(l.GetFontIndex(b), l.GetFontIndex(a));

  const int32_t d = l.SetNumFormatIndex(0, 14, false);
  EXPECT_TRUE(l.IsDateFormat(d));
  EXPECT_FALSE(l.IsDateFormat(0));
}

// ---- before a read ----

TEST(ClearForRead, EmptiesTheListsAndKeepsTheBuiltinFormats) {
  TqxFormatList l;
  l.CreateDefault();
  l.SetCodePage(1251);
  l.GetFormats().AddValue(u"0.000");
  l.SetProtection(15, 0, false);
  l.Clear();
  EXPECT_EQ(l.GetListSize(), 0);
  EXPECT_EQ(l.GetDefaultCount(), 16);
  EXPECT_EQ(l.GetStartIndex(), 0);
  EXPECT_EQ(l.FReferredCount, 0);
  EXPECT_EQ(l.GetStyleCount(), 0);
  EXPECT_EQ(l.GetFonts().GetListSize(), 0);
  EXPECT_EQ(l.GetNumFormatCount(), 164);
  EXPECT_EQ(l.GetNumFormatBlob(164, B8), nullptr);
  EXPECT_EQ(l.GetFormats().GetItem(14), u"M/D/YY");
  EXPECT_EQ(l.GetCodePage(), 1251);

  // A read fills the lists in order; the first 16 XFs are defaults.
  for (int32_t i = 0; i < 5; ++i) l.GetFonts().SetKeyItem(i, TXLSFontList::DefaultFontKey());
  for (int32_t i = 0; i < 17; ++i) {
    TXLSXFFields f;
    f.Rotation = static_cast<uint8_t>(i);
    l.SetKeyItem(i, MakeXFKey(f));
  }
  l.CreateAllReferredList();
  EXPECT_EQ(l.GetReferredXFCount(), 17);
  // Each XF here names font 0. The first four fonts are saved regardless, and the fifth has no
  // reference and is dropped.
  EXPECT_EQ(l.GetReferredFontCount(), 4);
}

}  // namespace
}  // namespace tessel
