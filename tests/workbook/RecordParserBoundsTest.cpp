// Short bodies of the records the units read: refused, or read as zeros,
// exactly as far as each record's rule says.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/qxCursor.h"
#include "tessel/Workbook.h"
#include "workbook/qxFormatRecords.h"
#include "workbook/qxRecords.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

// FONT: height, options, colour, weight, escapement, underline, family,
// charset, reserved, name length, then the name.
Bytes FontBody(bool biff8) {
  Bytes b = {0xC8, 0, 0x02, 0, 0x08, 0, 0xBC, 0x02, 0x01, 0, 1, 2, 0, 0, 2};
  if (biff8) b.push_back(1);
  if (biff8)
    b.insert(b.end(), {'A', 0, 'b', 0});
  else
    b.insert(b.end(), {'A', 'b'});
  return b;
}

TEST(RecordParserBounds, FontIsRefusedWhenShortOfItsFieldsOrName) {
  for (const bool biff8 : {true, false}) {
    const Bytes full = FontBody(biff8);
    for (size_t n = 0; n <= full.size(); ++n) {
      TqxFormatList list;
      TXLSFontList& fonts = list.GetFonts();
      const Bytes body = Prefix(full, n);
      const int32_t at = fonts.GetListSize();  // the next font
      const int res = ParseFont(TXLSCursor(body), biff8, 1252, fonts, at);
      const bool whole = n == full.size();
      EXPECT_EQ(res, whole ? 1 : -1) << "biff8 " << biff8 << " size " << n;
      if (whole) {
        EXPECT_EQ(fonts.GetName(at), u"Ab");
        EXPECT_TRUE(fonts.GetBold(at));
        EXPECT_TRUE(fonts.GetItalic(at));
        EXPECT_TRUE(fonts.GetSuperScript(at));
      } else {
        EXPECT_EQ(fonts.GetKey(at), fonts.GetDefaultKey()) << "size " << n;
      }
    }
  }
}

TEST(RecordParserBounds, XFReadsZerosPastAShortBody) {
  // Font 5 (the file skips 4), format 0x0A, locked, alignment, rotation,
  // indent, used bits, borders, pattern colours.
  const Bytes biff8 = {5, 0, 0x0A, 0, 0x01, 0, 0x21, 0x2D, 0x01, 0xF8, 1, 2, 3, 4, 5, 6, 7, 0x44, 0xC0, 0x20};
  const Bytes biff5 = {5, 0, 0x0A, 0, 0x01, 0, 0x21, 0xFA, 0xC0, 0x20, 0x41, 0x10, 0x49, 0x02, 0x88, 0x01};
  for (const auto& [full, isBiff8] : {std::pair{biff8, true}, std::pair{biff5, false}}) {
    // Every field boundary of the layout.
    const std::vector<size_t> ends = isBiff8 ? std::vector<size_t>{0, 2, 4, 6, 7, 8, 9, 10, 14, 18, 20}
                                             : std::vector<size_t>{0, 2, 4, 6, 7, 8, 10, 12, 14, 16};
    for (size_t n : ends) {
      Bytes zeroFilled = Prefix(full, n);
      zeroFilled.resize(full.size(), 0);
      TqxFormatList shortList, filledList;
      const Bytes body = Prefix(full, n);
      const int32_t at = shortList.GetListSize();  // the next XF
      ParseXF(TXLSCursor(body), isBiff8, shortList, at);
      ParseXF(TXLSCursor(zeroFilled), isBiff8, filledList, at);
      ASSERT_EQ(shortList.GetListSize(), at + 1) << "size " << n;
      EXPECT_EQ(shortList.GetKey(at), filledList.GetKey(at)) << "size " << n;
    }
    // A field cut in half reads as zero as a whole.
    Bytes half = Prefix(full, 3), zeroed = Prefix(full, 2);
    zeroed.resize(full.size(), 0);
    TqxFormatList halfList, zeroList;
    const int32_t at = halfList.GetListSize();
    ParseXF(TXLSCursor(half), isBiff8, halfList, at);
    ParseXF(TXLSCursor(zeroed), isBiff8, zeroList, at);
    EXPECT_EQ(halfList.GetKey(at), zeroList.GetKey(at));
    EXPECT_NE(halfList.GetKey(at), TqxFormatList().GetKey(at));  // the font and format were read
  }
}

TEST(RecordParserBounds, FormatNeedsItsIdAndCountAndKeepsAShortText) {
  struct Case {
    Bytes body;
    bool biff8;
    bool set;
    std::u16string text;
  };
  const Case cases[] = {
      {{0xA4}, true, false, u""},
      {{0xA4, 0}, true, false, u""},
      {{0xA4, 0, 3}, true, false, u""},
      {{0xA4, 0, 3, 0, 0, 'a', 'b', 'c'}, true, true, u"abc"},
      {{0xA4, 0, 3, 0, 1, 'a', 0, 'b'}, true, true, u"a"},  // cut inside the second character
      {{0xA4, 0, 3, 'a', 'b'}, false, true, u"ab"},
      {{0xA4, 0}, false, false, u""},
  };
  for (const auto& c : cases) {
    TqxFormatList list;
    TXLSNumFormatList& formats = list.GetFormats();
    formats.SetItem(0xA4, u"before");
    ParseFormat(TXLSCursor(c.body), c.biff8, 1252, formats);
    EXPECT_EQ(formats.GetItem(0xA4), c.set ? c.text : u"before") << "size " << c.body.size();
  }
}

TEST(RecordParserBounds, Window2AndSetupAreRefusedWhenShort) {
  TXLSWorkbook wb;
  auto sheet = wb.GetWorksheets().Add();
  ASSERT_TRUE(sheet);
  // WINDOW2: options (zeros shown off), top row, left column.
  const Bytes window2 = {0x06, 0x02, 3, 0, 2, 0, 64, 0, 0, 0};
  for (size_t n : {0, 5, 6, 10}) {
    sheet->SetDisplayZeros(true);
    bool frozen = true;
    const Bytes body = Prefix(window2, n);
    const bool read = ParseWindow2(TXLSCursor(body), TXLSWorksheet::Of(*sheet), frozen);
    EXPECT_EQ(read, n >= 6) << "size " << n;
    EXPECT_EQ(sheet->GetDisplayZeros(), n < 6);
    EXPECT_EQ(frozen, n < 6);
  }
  // SETUP: paper 9, zoom 80, ..., header margin 0.25, footer margin 0.75.
  Bytes setup = {9, 0, 80, 0, 1, 0, 1, 0, 1, 0, 0x02, 0, 0x58, 0x02, 0x58, 0x02};
  for (double d : {0.25, 0.75}) {
    uint8_t raw[8];
    std::memcpy(raw, &d, 8);
    setup.insert(setup.end(), raw, raw + 8);
  }
  setup.insert(setup.end(), {1, 0});
  for (size_t n : {0, 16, 31, 32, 34}) {
    TXLSPageSetup& ps = sheet->GetPageSetup();
    ps.SetFooterMargin(0.5);
    const Bytes body = Prefix(setup, n);
    EXPECT_EQ(ParseSetup(TXLSCursor(body), ps, false), n >= 32) << "size " << n;
    EXPECT_EQ(ps.GetFooterMargin(), n >= 32 ? 0.75 : 0.5);
    if (n >= 32) {
      EXPECT_EQ(ps.GetPaperSize(), 9);
    }
  }
}

}  // namespace
}  // namespace tessel
