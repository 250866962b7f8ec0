// Hyperlinks: link types from addresses, the host's Add and Delete with the
// anchor's link formatting, range collections, HLINK/HLINKTOOLTIP bytes, the
// reader's checks on hostile bodies, and round trips read by xlrd.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "records/qxBLOB.h"
#include "records/qxRecordIds.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"
#include "workbook/qxHyperlink.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

// Turns UTF-16 text into UTF-8 so that a failed check prints a readable address.
std::string U8(const std::u16string& s) { return platform::ToUtf8(s); }

TEST(Hyperlinks, LinkTypeFromAddress) {
  const struct {
    const char16_t* address;
    TXLSHyperlinkType type;
  } cases[] = {
      {u"HTTP://EXAMPLE.COM", xlHltURL}, {u"https://x.org/a", xlHltURL}, {u"mailto:a@b.c", xlHltURL},
      {u"www.example.com", xlHltURL},    {u"ftp.example.com", xlHltURL}, {u"\\\\server\\share\\f.xls", xlHltUNC},
      {u"docs/readme", xlHltURL},        {u"report.xls", xlHltFile},     {u"..\\up\\report.xls", xlHltFile},
      {u"", xlHltNone},
  };
  for (const auto& c : cases) EXPECT_EQ(HyperlinkTypeOf(c.address), c.type) << U8(c.address);
}

// The link covers four cells but writes its text only into B2. The font is checked at the opposite
// corners B2 and C3, so formatting just the first cell would fail.
TEST(Hyperlinks, AddFormatsTheAnchorAndWritesTheText) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  auto links = s->GetHyperlinks();
  auto h = links->Add(s->GetRange(u"B2:C3"), u"a.xls", u"Sheet2!A1");
  ASSERT_TRUE(h->IsAlive());
  EXPECT_EQ(h->GetType(), xlHltFile);
  // With no display text given, the text is built as address, then #, then sub-address. If one of
  // the two is empty, the other stands alone without the #.
  EXPECT_EQ(h->GetDisplayText(), u"a.xls#Sheet2!A1");
  // The text is a text in the top-left cell, without the apostrophe.
  EXPECT_EQ(s->Cells(2, 2)->GetValue().ToString(), u"a.xls#Sheet2!A1");
  for (const char16_t* cell : {u"B2", u"C3"}) {
    auto font = s->GetRange(cell)->GetFont();
    EXPECT_EQ(font->GetName(), u"Arial");
    EXPECT_EQ(font->GetSize(), 10);
    EXPECT_EQ(font->GetUnderLine(), xlUnderlineStyleSingle);
    EXPECT_EQ(font->GetColor(), RGBColor(0, 0, 255));
  }
  // Other display texts: the address alone, the sub-address alone.
  EXPECT_EQ(links->Add(s->GetRange(u"E1"), u"http://x.org", u"")->GetDisplayText(), u"http://x.org");
  EXPECT_EQ(links->Add(s->GetRange(u"E2"), u"", u"Sheet1!A1")->GetDisplayText(), u"Sheet1!A1");
  EXPECT_EQ(links->Add(s->GetRange(u"E3"), u"", u"Sheet1!A1")->GetType(), xlHltNone);
  EXPECT_EQ(links->GetCount(), 4);

  // Deleting the link leaves the handle usable but dead: its getters return empty text instead of
  // failing. The anchor's underline and color go back to plain, but the cell text is kept.
  h->Delete();
  EXPECT_FALSE(h->IsAlive());
  EXPECT_EQ(h->GetAddress(), u"");
  EXPECT_EQ(links->GetCount(), 3);
  auto font = s->GetRange(u"B2")->GetFont();
  EXPECT_EQ(font->GetUnderLine(), xlUnderlineStyleNone);
  EXPECT_EQ(font->GetColor(), 0u);
  EXPECT_EQ(s->Cells(2, 2)->GetValue().ToString(), u"a.xls#Sheet2!A1");  // the value stays
  // The later links moved down one place.
  EXPECT_EQ(links->GetItem(1)->GetAddress(), u"http://x.org");
}

TEST(Hyperlinks, RangeCollectionsSeeTheLinksTheyMeet) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  auto other = book.GetWorksheets().Add();
  auto all = s->GetHyperlinks();
  all->Add(s->GetRange(u"C3:D4"), u"http://a.org");
  all->Add(s->GetRange(u"A1"), u"http://b.org");
  all->Add(s->GetRange(u"B3"), u"http://c.org");
  auto part = s->GetRange(u"B2:C3")->GetHyperlinks();
  EXPECT_EQ(part->GetCount(), 2);
  EXPECT_EQ(part->GetItem(1)->GetAddress(), u"http://a.org");
  EXPECT_EQ(part->GetItem(2)->GetAddress(), u"http://c.org");
  // An index outside 1 to the count gives a dead handle that can still be asked IsAlive, not a
  // null pointer.
  EXPECT_FALSE(part->GetItem(3)->IsAlive());
  EXPECT_FALSE(part->GetItem(0)->IsAlive());
  // A range of another sheet sees nothing, and its Add works on its own sheet.
  EXPECT_EQ(other->GetRange(u"A1:D4")->GetHyperlinks()->GetCount(), 0);
  // SetRange to another sheet's range changes nothing.
  auto h = all->GetItem(2);
  // Rows from GetFirstRow count from 0, so the link on A1 still answers 0 after the refused move
  // and answers 5 once it sits on F6.
  h->SetRange(other->GetRange(u"F6"));
  EXPECT_EQ(h->GetRange()->GetFirstRow(), 0);
  // A move within the sheet takes the link formatting along: A1 loses the underline and F6 gains
  // it.
  h->SetRange(s->GetRange(u"F6"));
  EXPECT_EQ(h->GetRange()->GetFirstRow(), 5);
  EXPECT_EQ(s->GetRange(u"A1")->GetFont()->GetUnderLine(), xlUnderlineStyleNone);
  EXPECT_EQ(s->GetRange(u"F6")->GetFont()->GetUnderLine(), xlUnderlineStyleSingle);
  // Deleting through a range removes whole links, even one that only touches the range, such as
  // C3:D4. What remains is the link moved to F6, outside B2:C3.
  part->Delete();
  EXPECT_EQ(all->GetCount(), 1);
  EXPECT_EQ(all->GetItem(1)->GetAddress(), u"http://b.org");
}

// Both the link handle and the collection are taken before the sheet is deleted, and both must
// still answer afterwards: no link alive, a count of 0, and an Add that returns a dead handle.
TEST(Hyperlinks, HandlesOfAGoneSheetDoNothing) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  // A second sheet keeps the workbook from being left with none when the first is deleted.
  book.GetWorksheets().Add();
  auto links = s->GetHyperlinks();
  auto h = links->Add(s->GetRange(u"A1"), u"http://a.org");
  s->Delete();
  EXPECT_FALSE(h->IsAlive());
  EXPECT_EQ(links->GetCount(), 0);
  EXPECT_FALSE(links->Add(s->GetRange(u"A1"), u"http://b.org")->IsAlive());
  // These last two calls have no result to check; the test asks only that they return without
  // crashing.
  h->SetAddress(u"x");
  links->Delete();
}

TEST(Hyperlinks, OversizedLinksAreRefused) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  auto links = s->GetHyperlinks();
  // 4200 characters take 8400 bytes in UTF-16, more than the 8224 bytes of data a BIFF8 record can
  // hold.
  const std::u16string longText(4200, u'x');
  EXPECT_FALSE(links->Add(s->GetRange(u"A1"), u"http://a.org/" + longText)->IsAlive());
  // The fourth argument is the screen tip, so an oversized tip refuses the whole link and not just
  // the tip.
  EXPECT_FALSE(links->Add(s->GetRange(u"A1"), u"http://a.org", u"", longText + longText)->IsAlive());
  EXPECT_EQ(links->GetCount(), 0);
  EXPECT_FALSE(s->Cells(1, 1)->GetValue().IsString());  // nothing was written
  // On a live link an oversized setter changes nothing, and the earlier values stay. The display
  // text is set twice to show that a repeated refusal also leaves it alone.
  auto h = links->Add(s->GetRange(u"A2"), u"http://a.org");
  h->SetSubAddress(longText);
  h->SetDisplayText(longText);
  h->SetDisplayText(longText);
  EXPECT_EQ(h->GetSubAddress(), u"");
  EXPECT_EQ(h->GetDisplayText(), u"http://a.org");
}

// ---- records ----

std::vector<uint8_t> Body(const TXLSBlob& b) {
  // The blob starts with the four-byte record header, id then length, and GetDataSize counts it
  // too. Skipping 4 from the start while ending at the full size yields exactly the body.
  const uint8_t* p = b.GetBuff();
  return std::vector<uint8_t>(p + 4, p + b.GetDataSize());
}

// Appends a counted string as HLINK stores it: a 32-bit little-endian count of characters
// including the closing zero, then the UTF-16 text and that zero. "Go" becomes 3, 0, 0, 0, G, 0,
// o, 0, 0, 0.
void PutCount(std::vector<uint8_t>& v, std::u16string_view s) {
  const uint32_t n = uint32_t(s.size() + 1);
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(n >> (8 * i)));
  for (char16_t c : s) v.insert(v.end(), {uint8_t(c), uint8_t(c >> 8)});
  v.insert(v.end(), {0, 0});
}

TEST(Hyperlinks, UrlRecordBytes) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  auto h = s->GetHyperlinks()->Add(s->GetRange(u"B3"), u"http://a.b", u"", u"tip", u"Go");
  ASSERT_TRUE(h->IsAlive());
  const auto& link = *TXLSWorksheet::Of(*s).Hyperlinks()->GetHyperLink(1);
  // The range comes first, as 16-bit first row, last row, first column and last column, all
  // counted from 0. B3 is therefore row 2 and column 1.
  std::vector<uint8_t> want = {2, 0, 2, 0, 1, 0, 1, 0,  // B3
                               0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                               0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B, 2, 0, 0, 0, 0x17, 0, 0, 0};
  PutCount(want, u"Go");
  // Unlike the display text, the URL is preceded by a length in bytes: 10 characters and the
  // closing zero make 22.
  want.insert(want.end(), {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B,
                           0xA9, 0x0B, 22, 0, 0, 0});
  for (char16_t c : std::u16string(u"http://a.b")) want.insert(want.end(), {uint8_t(c), 0});
  want.insert(want.end(), {0, 0});
  auto data = link.GetData();
  EXPECT_EQ(uint16_t(data->GetBuff()[0] | data->GetBuff()[1] << 8), kHLINK);
  EXPECT_EQ(Body(*data), want);
  // The sum is 36 for the record header and fixed head, 6 + 4 for "Go" and its count, 22 for the
  // URL and 20 for its class id and length: 88 bytes.
  EXPECT_EQ(data->GetDataSize(), 36u + 6 + 4 + 22 + 20);
  // The tip body repeats the range of its link, which is how a reader pairs the two. Its text has
  // no count and ends at the zero.
  std::vector<uint8_t> tip = {0x00, 0x08, 2, 0, 2, 0, 1, 0, 1, 0, 't', 0, 'i', 0, 'p', 0, 0, 0};
  EXPECT_EQ(Body(*link.GetQuickTipData()), tip);
}

// The table shows how the flags add up. Each case has 0x14, since a display text is made even when
// none is given. An address adds 0x03, or only 0x01 for a relative path with dots; a sub-address
// adds 0x08 and a UNC path 0x100. So a.xls with Sheet1!A1 gives 0x14 + 0x03 + 0x08 = 0x1F.
TEST(Hyperlinks, OptionFlagsPerLinkType) {
  const struct {
    const char16_t *address, *sub, *text;
    uint32_t flags;
  } cases[] = {
      {u"http://a.org", u"", u"", 0x17},          {u"report.xls", u"", u"", 0x17},
      {u"..\\report.xls", u"", u"", 0x15},        {u"\\\\srv\\share", u"", u"", 0x117},
      {u"", u"Sheet1!A1", u"", 0x1C},             {u"a.xls", u"Sheet1!A1", u"x", 0x1F},
  };
  for (const auto& c : cases) {
    // A new workbook for each case keeps the link under test at index 1.
    TXLSWorkbook book;
    auto s = book.GetWorksheets().Add();
    s->GetHyperlinks()->Add(s->GetRange(u"A1"), c.address, c.sub, u"", c.text);
    auto data = TXLSWorksheet::Of(*s).Hyperlinks()->GetHyperLink(1)->GetData();
    const std::vector<uint8_t> body = Body(*data);
    // The flags follow 8 bytes of range, 16 of class id and 4 more, so they start at offset 28.
    // The low two bytes are enough, as the largest value expected is 0x117.
    const uint32_t flags = uint32_t(body[28] | body[29] << 8);
    EXPECT_EQ(flags, c.flags) << U8(c.address);
  }
}

// A HLINK body with the standard head and the given flags and tail.
std::vector<uint8_t> LinkBody(uint32_t flags, const std::vector<uint8_t>& tail) {
  // The eight leading zeros anchor the link at A1. The head is 32 bytes with the flags, and
  // whatever the flags announce must be supplied in the tail.
  std::vector<uint8_t> v = {0, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                            0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B, 2, 0, 0, 0};
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(flags >> (8 * i)));
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

std::vector<uint8_t> Le32(uint32_t n) { return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}; }

// Load must check each count and length against the bytes that are left before using it. A refused
// body gives index 0 and adds no link.
TEST(Hyperlinks, ReaderTakesOnlyWholeBodies) {
  std::vector<uint8_t> good;
  PutCount(good, u"Go");
  std::vector<uint8_t> urlTail = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                  0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  // The address ends at its zero; 24 more bytes inside the length are not text.
  std::vector<uint8_t> url = urlTail;
  // The length is 6 bytes for "a.b", 2 for its zero and 24 of filler, 32 in all. The filler is not
  // zero, so a reader that took the full length as text would show it in the address.
  const std::vector<uint8_t> n = Le32(2 * 3 + 2 + 24);
  url.insert(url.end(), n.begin(), n.end());
  url.insert(url.end(), {'a', 0, '.', 0, 'b', 0, 0, 0});
  url.insert(url.end(), 24, 0x5A);
  std::vector<uint8_t> withText = good;
  withText.insert(withText.end(), url.begin(), url.end());
  // The count 0x80000000 is there because doubling it to bytes gives 0 in 32-bit arithmetic, which
  // would slip past a simple size check. A count of zero is valid and means an empty text.
  const struct {
    const char* what;
    std::vector<uint8_t> body;
    bool taken;
    const char16_t *display, *address;
  } cases[] = {
      {"text and url", LinkBody(0x17, withText), true, u"Go", u"a.b"},
      // 0x10 without 0x04 still carries the display text.
      {"text without 0x04", LinkBody(0x13, withText), true, u"Go", u"a.b"},
      {"zero count", LinkBody(0x10, Le32(0)), true, u"", u""},
      {"short head", std::vector<uint8_t>(20, 0), false, u"", u""},
      {"count past body", LinkBody(0x10, Le32(40)), false, u"", u""},
      {"count 2^31", LinkBody(0x10, Le32(0x80000000u)), false, u"", u""},
      {"url length past body", LinkBody(0x03, [&] {
         std::vector<uint8_t> v = urlTail;
         // This length is so near the 32-bit limit that adding it to an offset could wrap round to
         // a small number and look as if it fitted.
         auto big = Le32(0xFFFFFFF0u);
         v.insert(v.end(), big.begin(), big.end());
         return v;
       }()), false, u"", u""},
      {"moniker cut", LinkBody(0x03, {0xE0, 0xC9}), false, u"", u""},
      {"sub-address past body", LinkBody(0x08, Le32(1000)), false, u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TXLSWorkbook book;
    auto s = book.GetWorksheets().Add();
    TXLSCustomHyperlinks& links = TXLSWorksheet::Of(*s).GetCustomHyperlinks();
    // Load returns the index of the new link counted from 1, which leaves 0 free to mean refused.
    const int32_t index = links.Load(c.body);
    EXPECT_EQ(index != 0, c.taken);
    if (!c.taken) {
      EXPECT_EQ(links.GetCount(), 0);
      continue;
    }
    auto h = links.GetHyperLink(index);
    EXPECT_EQ(h->FDisplayText, c.display);
    EXPECT_EQ(h->FAddress, c.address);
  }
}

// A tip is taken only when its range equals that of a loaded link, so the link has to be loaded
// first.
TEST(Hyperlinks, QuickTipsMatchTheirLink) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  TXLSCustomHyperlinks& links = TXLSWorksheet::Of(*s).GetCustomHyperlinks();
  std::vector<uint8_t> body = LinkBody(0x10, {});
  PutCount(body, u"x");
  // The body now says first row 4 and last row 0. Load swaps them to 0 and 4, and the matching tip
  // below must name the rows in that order.
  body[0] = 4;  // row 4..0 is put in order
  ASSERT_EQ(links.Load(body), 1);
  // Rows 1 to 4 lie inside the link's rows 0 to 4, yet the tip is refused: overlapping is not
  // enough.
  const std::vector<uint8_t> otherCell = {0x00, 0x08, 1, 0, 4, 0, 0, 0, 0, 0, 'n', 0, 0, 0};
  // The text here is a single byte, half a UTF-16 character with no closing zero.
  const std::vector<uint8_t> tooShort = {0x00, 0x08, 0, 0, 4, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> tip = {0x00, 0x08, 0, 0, 4, 0, 0, 0, 0, 0, 'o', 0, 'k', 0, 0, 0};
  EXPECT_EQ(links.LoadQuickTip(otherCell), 0);
  EXPECT_EQ(links.LoadQuickTip(tooShort), 0);
  EXPECT_EQ(links.LoadQuickTip(tip), 1);
  EXPECT_EQ(links.LoadQuickTip(tip), 0);  // a tip is set once
  EXPECT_EQ(links.GetHyperLink(1)->FScreenTip, u"ok");
}

// ---- files ----

struct LinkCase {
  // An empty text leaves the display text to be built from the address and sub-address.
  const char16_t *cell, *address, *sub, *tip, *text;
  TXLSHyperlinkType type;
};
// The order of the entries matters. The round trip expects two tips and looks at item 4 by number,
// and the xlrd and LibreOffice tests list their results in the same order, so a change here has to
// be carried into all three.
const LinkCase kLinks[] = {
    {u"A1", u"http://example.com/a?b=c", u"", u"a tip", u"Example", xlHltURL},
    {u"A2", u"mailto:someone@example.com", u"", u"", u"", xlHltURL},
    {u"B3:C4", u"\\\\server\\share\\file.xls", u"", u"", u"Share", xlHltUNC},
    {u"A5", u"C:\\data\\book.xls", u"Sheet1!A1", u"", u"", xlHltFile},
    {u"A6", u"..\\up\\book.xls", u"", u"tip two", u"Up", xlHltFile},
    {u"A7", u"", u"'Other sheet'!B2", u"", u"Inside", xlHltNone},
};

// Format 1 saves as Excel 5 and any other value as Excel 97, under different file names.
std::string SaveLinks(const std::string& dir, int format) {
  TXLSWorkbook book;
  auto s = book.GetWorksheets().Add();
  // The second sheet gives the link in A7 a real target. The first keeps its default name, Sheet1,
  // which the expected xlrd output relies on.
  book.GetWorksheets().Add()->SetWorkSheetName(u"Other sheet");
  for (const LinkCase& c : kLinks) s->GetHyperlinks()->Add(s->GetRange(c.cell), c.address, c.sub, c.tip, c.text);
  const std::string path = dir + (format == 1 ? "/links5.xls" : "/links.xls");
  // The check is an EXPECT because gtest's ASSERT macros can't be used in a function that returns
  // a value.
  EXPECT_EQ(book.SaveAs(path, format == 1 ? xlExcel5 : xlExcel97), 1);
  return path;
}

TEST(HyperlinkFiles, RoundTripKeepsEveryField) {
  const std::string path = SaveLinks(test::ScratchDir("hyperlink_roundtrip"), 2);
  // Each tip follows its link directly.
  const auto records = test::ParseRecords(test::ReadStream(path, u"Workbook"));
  int links = 0, tips = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].id == kHLINK) ++links;
    if (records[i].id == kQUICKTIP) {
      ++tips;
      // This stops the test if a tip is the very first record, as i - 1 would then wrap round and
      // read outside the vector.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(records[i - 1].id, kHLINK);
    }
  }
  EXPECT_EQ(links, int(std::size(kLinks)));
  EXPECT_EQ(tips, 2);

  TXLSWorkbook book;
  ASSERT_EQ(book.Open(path), 1);
  auto s = book.GetWorksheets().GetSheet(1);
  auto all = s->GetHyperlinks();
  ASSERT_EQ(all->GetCount(), int(std::size(kLinks)));
  for (int i = 0; i < all->GetCount(); ++i) {
    const LinkCase& c = kLinks[i];
    auto h = all->GetItem(i + 1);
    SCOPED_TRACE(U8(c.address));
    EXPECT_EQ(h->GetAddress(), c.address);
    EXPECT_EQ(h->GetSubAddress(), c.sub);
    EXPECT_EQ(h->GetScreenTip(), c.tip);
    EXPECT_EQ(h->GetType(), c.type);
    auto want = s->GetRange(c.cell);
    // First row and last column together tell B3:C4 from a single cell, so a range cut down to its
    // corner would be noticed.
    EXPECT_EQ(h->GetRange()->GetFirstRow(), want->GetFirstRow());
    EXPECT_EQ(h->GetRange()->GetLastCol(), want->GetLastCol());
  }
  // This entry was saved without a text of its own, so the text joined from address and
  // sub-address must come back from the file.
  EXPECT_EQ(all->GetItem(4)->GetDisplayText(), u"C:\\data\\book.xls#Sheet1!A1");
}

TEST(HyperlinkFiles, XlrdReadsWhatWeWrite) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with xlrd needed";
  const std::string path = SaveLinks(test::ScratchDir("hyperlink_xlrd"), 2);
  std::string out;
  ASSERT_EQ(test::Run(test::Python() + " " + test::Quote(test::ToolPath("xlrd_links.py")) + " " + test::Quote(path),
                      &out),
            0);
  // The fields are sheet, first row, last row, first column, last column, type, address and
  // display text, then one that is empty in every row here, the sub-address and the tip. Rows and
  // columns count from 0, so B3:C4 reads 2, 3, 1, 2.
  const std::string want =
      "Sheet1|0|0|0|0|url|http://example.com/a?b=c|Example|||a tip\n"
      "Sheet1|1|1|0|0|url|mailto:someone@example.com|mailto:someone@example.com|||\n"
      "Sheet1|2|3|1|2|unc|\\\\server\\share\\file.xls|Share|||\n"
      "Sheet1|4|4|0|0|local file|C:\\data\\book.xls|C:\\data\\book.xls#Sheet1!A1||Sheet1!A1|\n"
      "Sheet1|5|5|0|0|local file|..\\up\\book.xls|Up|||tip two\n"
      "Sheet1|6|6|0|0|workbook||Inside||'Other sheet'!B2|\n";
  EXPECT_EQ(out, want);
}

TEST(HyperlinkFiles, LibreOfficeFollowsTheLinks) {
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "soffice needed";
  const std::string dir = test::ScratchDir("hyperlink_lo");
  const std::string fods = test::LibreOfficeConvert(SaveLinks(dir, 2), "fods", dir);
  ASSERT_FALSE(fods.empty());
  const std::vector<uint8_t> bytes = test::ReadFile(fods);
  const std::string xml(bytes.begin(), bytes.end());
  std::vector<std::string> hrefs;
  // Collects the link targets in document order by plain text search. Starting the next search at
  // at + 1 keeps it from finding the same tag again.
  for (size_t at = xml.find("<text:a xlink:href=\""); at != std::string::npos;
       at = xml.find("<text:a xlink:href=\"", at + 1)) {
    // The searched text is 20 characters long, so this is the first character of the address,
    // which runs to the next quote.
    const size_t from = at + 20;
    hrefs.push_back(xml.substr(from, xml.find('"', from) - from));
  }
  // One target is expected for each link, even for B3:C4, because only its top-left cell holds
  // text.
  ASSERT_EQ(hrefs.size(), std::size(kLinks));
  // LibreOffice writes file links relative to the document's folder.
  const char* ends[] = {"http://example.com/a?b=c", "mailto:someone@example.com", "file://server/share/file.xls",
                        "C:/data/book.xls#Sheet1!A1", "../up/book.xls", "#Other sheet.B2"};
  // Only the end of each target is compared, as the start of a file link can depend on where the
  // document lies. The length is tested first because the subtraction would wrap round on a
  // shorter target.
  for (size_t i = 0; i < hrefs.size(); ++i)
    EXPECT_TRUE(hrefs[i].size() >= std::strlen(ends[i]) &&
                hrefs[i].compare(hrefs[i].size() - std::strlen(ends[i]), std::string::npos, ends[i]) == 0)
        << hrefs[i];
}

// Saving links as Excel 5 must still succeed, which SaveLinks checks; the links are simply left
// out of the stream, which is called Book in this format.
TEST(HyperlinkFiles, Biff5WritesNoLinks) {
  const std::string path = SaveLinks(test::ScratchDir("hyperlink_biff5"), 1);
  for (const auto& r : test::ParseRecords(test::ReadStream(path, u"Book"))) EXPECT_NE(r.id, kHLINK);
}

// The files are compared by what xlrd reads from them before and after, not byte by byte, since
// saving may lay out the records differently.
TEST(HyperlinkFiles, CorpusLinksSurviveOpenAndSave) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with xlrd needed";
  const std::string dir = test::ScratchDir("hyperlink_corpus");
  for (const char* name : {"33082", "39634", "46445", "47847", "HyperlinksOnManySheets", "WithHyperlink"}) {
    SCOPED_TRACE(name);
    const std::string in = test::CorpusDir() + "/poi/" + name + ".xls";
    const std::string out = dir + "/" + name + ".xls";
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(in), 1);
    ASSERT_EQ(book.SaveAs(out), 1);
    std::string a, b;
    const std::string tool = test::Python() + " " + test::Quote(test::ToolPath("xlrd_links.py")) + " ";
    ASSERT_EQ(test::Run(tool + test::Quote(in), &a), 0);
    ASSERT_EQ(test::Run(tool + test::Quote(out), &b), 0);
    // Without this check, two empty outputs would compare equal and the test would prove nothing
    // about links.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
  }
}

}  // namespace
}  // namespace tessel
