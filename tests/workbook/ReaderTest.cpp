// The reader's record loop, result codes and workbook-globals records, on
// record streams built here.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "tessel/Result.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/ReaderRecords.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxRead.h"
#include "workbook/qxStringTable.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::biff::Body;
using test::biff::Book;
using test::biff::Bytes;
using test::biff::OpenBytes;
namespace rec = test::biff::rec;

// Sheets count from 1 here while rows and columns count from 0. A sheet number out of range and a
// cell that isn't stored both give Null, so a test can ask for a value after a failed open without
// first checking that the sheet exists.
Variant ValueAt(TXLSWorkbook& book, int sheet, int row, int col) {
  if (sheet < 1 || sheet > book.GetWorksheets().GetCount()) return Variant::Null();
  TXLSCellHeap& cells = TXLSWorksheet::Of(*book.GetWorksheets().Get(sheet)).Cells();
  TXLSCellRef* c = cells.GetValue(row, col);
  return c ? c->GetValue(cells, uint16_t(row), uint8_t(col)) : Variant::Null();
}

// ---- the record loop ----

TEST(ReaderLoop, ResultCodesOfStreamShapes) {
  Book complete;
  complete.DefaultXFs().S(rec::NUMBER, test::biff::Number(0, 0, 7));
  Bytes full = complete.Build();

  // Copied from the complete book, so the missing last EOF is the only difference and the cell is
  // read before the stream ends.
  Book open = complete;
  open.finalEof = false;

  Bytes cut = full;
  // An EOF record is a 4-byte header with no body, so taking off 4 bytes removes exactly that
  // record and leaves the sheet open for the broken one added below.
  cut.resize(cut.size() - 4);  // the final EOF goes
  test::biff::Stream cutBody;
  // Ids and lengths are little-endian: 0x03, 0x02 is record 0x0203 and 14, 0 its length.
  cutBody.Append(cut).Append({0x03, 0x02, 14, 0, 1, 0, 0});  // a NUMBER header promising 14 bytes, 3 there

  Bytes padded = full;
  padded.resize(full.size() + 512, 0);  // the zero fill after the last EOF

  // The first BOF has the worksheet type 0x0010 where globals have 0x0005. The next two streams
  // fail in other ways: one by its version, one by starting with a record that is no BOF.
  test::biff::Stream noGlobals;
  noGlobals.Rec(rec::BOF, test::biff::Bof(0x0600, 0x0010)).Rec(rec::EOF_);
  test::biff::Stream oldVersion;
  oldVersion.Rec(rec::BOF, test::biff::Bof(0x0400, 0x0005)).Rec(rec::EOF_);
  test::biff::Stream notBiff;
  notBiff.Rec(0x0201, Body().Zeros(6));

  struct Case {
    const char* what;
    Bytes bytes;
    int result;
    bool cellKept;
  };
  // A stream with no usable globals at its start gives -3 and no sheet content. One that merely
  // ends early gives xlsStreamCutShort, and the cells read up to that point stay in the book.
  const Case cases[] = {
      {"complete", full, 1, true},
      {"ends inside the sheet", open.Build(), xlsStreamCutShort, true},
      {"body cut short", cutBody.bytes(), xlsStreamCutShort, true},
      {"zero fill after the last EOF", padded, 1, true},
      {"no globals substream", noGlobals.bytes(), -3, false},
      {"BIFF4 globals BOF", oldVersion.bytes(), -3, false},
      {"no BOF at the start", notBiff.bytes(), -3, false},
      {"empty", Bytes{}, -3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXLSWorkbook book;
    EXPECT_EQ(OpenBytes(book, c.bytes), c.result);
    // One check serves both outcomes: where nothing was loaded ValueAt gives Null, which differs
    // from 7.0, so the comparison is false as cellKept expects.
    EXPECT_EQ(ValueAt(book, 1, 0, 0) == Variant(7.0), c.cellKept);
  }
}

TEST(ReaderLoop, FailedOpenKeepsFormatAndFileName) {
  const std::string dir = test::ScratchDir("reader-failed-open");
  Book biff5;
  biff5.biff8 = false;
  biff5.S(rec::NUMBER, test::biff::Number(0, 0, 1));
  const std::string file = dir + "/biff5.xls";
  ASSERT_TRUE(test::WriteFile(file, biff5.Build()));

  // The same book goes through three opens: a BIFF5 file, a cut stream and a whole BIFF8 stream.
  // Only a successful open may change the format and the file name.
  TXLSWorkbook book;
  ASSERT_EQ(book.Open(file), 1);
  EXPECT_EQ(book.GetFileFormat(), 1);
  EXPECT_EQ(book.GetOriginalFileFormat(), 1);
  EXPECT_EQ(book.GetFileName(), file);

  Bytes broken = Book().Build();
  // This leaves 2 of the 4 header bytes of the last EOF, so the stream stops in the middle of a
  // header.
  broken.resize(broken.size() - 2);
  EXPECT_EQ(OpenBytes(book, broken), xlsStreamCutShort);
  // Still the BIFF5 value 1 from the first open, although the cut stream was BIFF8.
  EXPECT_EQ(book.GetFileFormat(), 1);
  EXPECT_EQ(book.GetFileName(), file);

  ASSERT_EQ(OpenBytes(book, Book().Build()), 1);
  EXPECT_EQ(book.GetFileFormat(), 2);
  EXPECT_EQ(book.GetOriginalFileFormat(), 2);
  // The content came from bytes and not from a named file, so the earlier name must not survive
  // the successful open.
  EXPECT_EQ(book.GetFileName(), "");
}

TEST(ReaderLoop, OpenReplacesTheWholeContent) {
  TXLSWorkbook book;
  // Two sheets and the protection flag are set up front so that anything left over shows: if the
  // open added to the book, the count would be 3 and not 1.
  book.GetWorksheets().Add();
  book.GetWorksheets().Add();
  TXLSBook::Of(book).ProtectState().SetProtected(true);
  Book b;
  b.NewSheet(u"Only");
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  ASSERT_EQ(book.GetWorksheets().GetCount(), 1);
  EXPECT_EQ(book.GetWorksheets().Get(1)->GetWorkSheetName(), u"Only");
  EXPECT_FALSE(book.GetIsProtected());
}

TEST(ReaderLoop, SubstreamsMapToSheetsInOrder) {
  // BOUNDSHEETs: a worksheet, a macro sheet (no sheet), a chart sheet, a worksheet.
  test::biff::Stream s;
  // In the BoundSheet calls the third argument is the sheet kind (1 macro, 2 chart) and the fourth
  // the hidden state.
  s.Rec(rec::BOF, test::biff::Bof(0x0600, 0x0005))
      .Rec(rec::BOUNDSHEET, test::biff::BoundSheet(true, u"Data"))
      .Rec(rec::BOUNDSHEET, test::biff::BoundSheet(true, u"Macro1", 1))
      .Rec(rec::BOUNDSHEET, test::biff::BoundSheet(true, u"Chart1", 2))
      .Rec(rec::BOUNDSHEET, test::biff::BoundSheet(true, u"Hidden", 0, 1))
      .Rec(rec::EOF_);
  // Each substream stores a different number in A1, 1 to 5, so the value found in a sheet tells
  // which substream filled it.
  s.Rec(rec::BOF, test::biff::Bof(0x0600, 0x0010)).Rec(rec::NUMBER, test::biff::Number(0, 0, 1)).Rec(rec::EOF_);
  // The macro sheet's substream is passed over with its cells.
  s.Rec(rec::BOF, test::biff::Bof(0x0600, 0x0040)).Rec(rec::NUMBER, test::biff::Number(0, 0, 2)).Rec(rec::EOF_);
  // A chart sheet's records are not cells.
  s.Rec(rec::BOF, test::biff::Bof(0x0600, 0x0020)).Rec(rec::NUMBER, test::biff::Number(0, 0, 3)).Rec(rec::EOF_);
  s.Rec(rec::BOF, test::biff::Bof(0x0600, 0x0010)).Rec(rec::NUMBER, test::biff::Number(0, 0, 4)).Rec(rec::EOF_);
  // A substream without a BOUNDSHEET becomes a sheet of its own.
  s.Rec(rec::BOF, test::biff::Bof(0x0600, 0x0010)).Rec(rec::NUMBER, test::biff::Number(0, 0, 5)).Rec(rec::EOF_);

  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, s.bytes()), 1);
  IXLSWorkSheets& sheets = book.GetWorksheets();
  // Five substreams give four sheets, because the macro sheet takes up its substream without
  // producing a sheet. If it were not counted, Hidden would get the wrong substream instead of the
  // one holding 4.
  ASSERT_EQ(sheets.GetCount(), 4);
  EXPECT_EQ(sheets.Get(1)->GetWorkSheetName(), u"Data");
  EXPECT_EQ(sheets.Get(2)->GetWorkSheetName(), u"Chart1");
  EXPECT_EQ(sheets.Get(3)->GetWorkSheetName(), u"Hidden");
  // No BOUNDSHEET names this sheet, so it gets a generated name that carries its position, 4.
  EXPECT_EQ(sheets.Get(4)->GetWorkSheetName(), u"Sheet4");
  EXPECT_FALSE(sheets.Get(1)->IsChartSheet());
  EXPECT_TRUE(sheets.Get(2)->IsChartSheet());
  EXPECT_EQ(sheets.Get(3)->GetVisible(), Variant(1));
  EXPECT_EQ(ValueAt(book, 1, 0, 0), Variant(1.0));
  EXPECT_EQ(TXLSWorksheet::Of(*sheets.Get(2)).Cells().GetCellCount(), 0);
  EXPECT_EQ(ValueAt(book, 3, 0, 0), Variant(4.0));
  EXPECT_EQ(ValueAt(book, 4, 0, 0), Variant(5.0));
}

TEST(ReaderLoop, EverySubstreamBecomesASheet) {
  // Substreams that no BOUNDSHEET announces, more than the 1,024 once kept.
  constexpr int kCount = 1074;
  test::biff::Stream s;
  s.Rec(rec::BOF, test::biff::Bof(0x0600, 0x0005)).Rec(rec::EOF_);
  for (int i = 0; i < kCount; ++i)
    s.Rec(rec::BOF, test::biff::Bof(0x0600, 0x0010)).Rec(rec::NUMBER, test::biff::Number(0, 0, i)).Rec(rec::EOF_);
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, s.bytes()), 1);
  EXPECT_EQ(book.GetWorksheets().GetCount(), kCount);
  // The loop stores i from 0, so sheet n holds n - 1: sheet 1074 holds 1073.
  EXPECT_EQ(ValueAt(book, kCount, 0, 0), Variant(double(kCount - 1)));
  EXPECT_EQ(book.GetWorksheets().Get(kCount)->GetWorkSheetName(), u"Sheet1074");
}

TEST(ReaderLoop, ActiveAndFirstVisibleSheetFromWindow1) {
  Book b;
  // The sixth word is the active sheet, 2, and the seventh the first visible one, 1.
  b.G(rec::WINDOW1, Body().W(0).W(0).W(9660).W(5490).W(0x38).W(2).W(1).W(1).W(600));
  b.NewSheet(u"A").NewSheet(u"B").NewSheet(u"C");
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  // The file counts sheets from 0 and the collection from 1, so active sheet 2 is Get(3), named C.
  // GetFirstSheet gives the file's number unchanged.
  EXPECT_EQ(book.GetActiveSheet(), book.GetWorksheets().Get(3));
  EXPECT_EQ(book.GetFirstSheet(), 1);
}

// ---- globals ----

TEST(ReaderGlobals, FontsKeepTheirPlacesAndXFsSkipFontFour) {
  Book b;
  // Only font 1 has weight 700, and each name carries its record's position, so a shifted or
  // dropped font would show in the checks below.
  for (int i = 0; i < 6; ++i)
    b.G(rec::FONT, Body().W(uint16_t(200 + 20 * i)).W(0).W(0x7FFF).W(i == 1 ? 700 : 400).W(0).B(0).B(0).B(0).B(0)
                       .Str16(u"F" + std::u16string(1, char16_t(u'0' + i)), 1));
  b.DefaultXFs();
  b.G(rec::XF, test::biff::XF8(0, 5)).G(rec::XF, test::biff::XF8(0, 3));  // XFs 21 and 22
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  TqxFormatList& xf = TXLSBook::Of(book).XFList();
  TXLSFontList& fonts = xf.GetFonts();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fonts.GetName(i), u"F" + std::u16string(1, char16_t(u'0' + i)));
  EXPECT_TRUE(fonts.GetBold(1));
  EXPECT_EQ(fonts.GetDefaultCount(), 5);
  // BIFF font numbers leave out 4, so numbers from 5 up are one more than the place in the list: 5
  // becomes 4, while 3 stays 3.
  EXPECT_EQ(xf.GetFontIndex(21), 4);  // file font 5 is the fifth FONT record
  EXPECT_EQ(xf.GetFontIndex(22), 3);
}

TEST(ReaderGlobals, FontTooShortForItsNameFails) {
  Book b;
  // The name announces 10 UTF-16 characters and only 3 follow. The record itself is complete, so
  // the result is -1 and not the code for a stream that ends early.
  b.G(rec::FONT, Body().W(200).W(0).W(0x7FFF).W(400).W(0).B(0).B(0).B(0).B(0).B(10).B(1).Raw16(u"Ari"));
  TXLSWorkbook book;
  EXPECT_EQ(OpenBytes(book, b.Build()), -1);
}

TEST(ReaderGlobals, Biff5XFLayout) {
  Book b;
  b.biff8 = false;
  // font 0, format 0, cell XF; orientation 3 (90° down) with the used flags
  // 0x3C; fill pattern 1 with colours 8/9; borders: bottom style 2 colour 10,
  // top style 1, left style 3, right style 4, top colour 11, left 12, right 13.
  const uint32_t fill = (uint32_t(9) << 7) | 8 | (1u << 16) | (2u << 22) | (10u << 25);
  // Styles for top, left and right take three bits each from bit 0, then their colours start at
  // bits 9, 16 and 23.
  const uint32_t edges = 1 | (3u << 3) | (4u << 6) | (11u << 9) | (12u << 16) | (13u << 23);
  // The last single byte is 0xF3: its low two bits are orientation 3 and the six above are the
  // used flags, 0xF0 >> 2 = 0x3C.
  b.G(rec::XF, Body().W(0).W(0).W(0x0001).B(0x21).B(0x03 | 0xF0).L(fill).L(edges));
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  const std::u16string& key = TXLSBook::Of(book).XFList().GetKey(0);
  // BIFF5 has orientation codes, but the key holds the BIFF8 rotation, where downward angles are
  // 90 plus the degrees: 90 + 90 = 180.
  EXPECT_EQ(KeyHex(key, xfkey::Rotation, 2), 180u);
  EXPECT_EQ(KeyHex(key, xfkey::Indent, 2), 0u);
  EXPECT_EQ(KeyHex(key, xfkey::Align, 2), 0x21u);
  // The key orders the styles left, right, top, bottom at four-bit steps, unlike the file's
  // packing, so each edge is checked for landing in its own place.
  const uint32_t border1 = KeyHex(key, xfkey::Border1, 8);
  EXPECT_EQ(border1 & 0x7, 3u);           // left style
  EXPECT_EQ((border1 >> 4) & 0x7, 4u);    // right style
  EXPECT_EQ((border1 >> 8) & 0x7, 1u);    // top style
  EXPECT_EQ((border1 >> 12) & 0x7, 2u);   // bottom style
  EXPECT_EQ((border1 >> 16) & 0x7F, 12u); // left colour
  EXPECT_EQ((border1 >> 23) & 0x7F, 13u); // right colour
  const uint32_t border2 = KeyHex(key, xfkey::Border2, 8);
  EXPECT_EQ(border2 & 0x7F, 11u);         // top colour
  EXPECT_EQ((border2 >> 7) & 0x7F, 10u);  // bottom colour
  EXPECT_EQ(KeyHex(key, xfkey::Pattern, 2), 1u);
  EXPECT_EQ(KeyHex(key, xfkey::PatternColors, 4), (9u << 7) | 8u);
  EXPECT_EQ(KeyHex(key, xfkey::Used, 2), 0x3Cu);
}

TEST(ReaderGlobals, StylesAndFormats) {
  for (bool biff8 : {true, false}) {
    SCOPED_TRACE(biff8 ? "BIFF8" : "BIFF5");
    Book b;
    b.biff8 = biff8;
    b.DefaultXFs();
    Body format;
    format.W(170);
    // The two versions store text differently, 16-bit characters against single bytes, so the body
    // is built for the version under test.
    biff8 ? format.Str16(u"0.000\"x\"") : format.Str8("0.000\"x\"", 1);
    b.G(rec::FORMAT, format);
    // The top bit marks a built-in style and the low bits give the XF, so 0x8010 is a built-in
    // style on XF 16.
    b.G(rec::STYLE, Body().W(0x8000 | 16).B(4).B(0xFF));  // built-in Currency on XF 16
    Body user;
    user.W(17);
    biff8 ? user.Str16(u"Heading") : user.Str8("Heading", 1);
    b.G(rec::STYLE, user);
    b.G(rec::STYLE, Body().W(0x8000 | 400).B(3).B(0xFF));  // an XF the file never defined
    TXLSWorkbook book;
    ASSERT_EQ(OpenBytes(book, b.Build()), 1);
    TqxFormatList& xf = TXLSBook::Of(book).XFList();
    EXPECT_EQ(xf.GetFormats().GetItem(170), u"0.000\"x\"");
    TXLSStyles& styles = xf.GetStyles();
    // Three STYLE records were written; the one naming XF 400 is dropped without failing the open.
    ASSERT_EQ(styles.GetListSize(), 2);
    const auto* currency = static_cast<const TXLSStyleEntry*>(styles.GetItem(0));
    const auto* heading = static_cast<const TXLSStyleEntry*>(styles.GetItem(1));
    ASSERT_TRUE(currency && heading);
    // A built-in style is keyed by its number in two digits and a user style by XX and its name,
    // which keeps the two kinds apart.
    EXPECT_EQ(currency->FKey, u"04");
    EXPECT_EQ(currency->FXFIndex, 16);
    EXPECT_EQ(heading->FKey, u"XXHeading");
    EXPECT_EQ(heading->FXFIndex, 17);
  }
}

TEST(ReaderGlobals, PaletteProtectionAndSettings) {
  Book b;
  // Colours are read only as far as the record's bytes go, whatever count it announces; entries
  // beyond them keep their defaults.
  b.G(rec::PALETTE, Body().W(60).L(0x00112233).L(0x00445566));  // 60 announced, 2 present
  b.G(rec::PROTECT, Body().W(1)).G(rec::PASSWORD, Body().W(0xCE4A));
  b.G(rec::REFMODE, Body().W(0)).G(rec::CODENAME, Body().Str16(u"ThisWorkbook"));
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  EXPECT_EQ(book.GetCustomColor(1), 0x00112233u);
  EXPECT_EQ(book.GetCustomColor(2), 0x00445566u);
  EXPECT_EQ(book.GetCustomColor(3), 0x000000FFu);  // the default red stays
  EXPECT_TRUE(book.GetIsProtected());
  EXPECT_TRUE(TXLSBook::Of(book).ProtectState().isPassword());
  // The file holds a 16-bit hash and not the password text, and it is kept as stored.
  EXPECT_EQ(TXLSBook::Of(book).ProtectState().EncodedPassword(), 0xCE4A);
  EXPECT_EQ(book.GetReferenceStyle(), 0);
  EXPECT_EQ(TXLSBook::Of(book).VBAObjectName(), u"ThisWorkbook");
}

TEST(ReaderGlobals, Biff5TextInTheFileCodePage) {
  Book b;
  b.biff8 = false;
  b.G(rec::CODEPAGE, Body().W(1251));
  // Stops the builder from writing its own BOUNDSHEET, so the hand-made one with raw code page
  // bytes is the only one. NewSheet below still supplies the substream.
  b.boundSheets = false;
  b.G(rec::BOUNDSHEET, Body().L(0).B(0).B(0).B(4).Raw8("\xCB\xE8\xF1\xF2"));  // "Лист"
  b.NewSheet(u"");
  b.S(rec::LABEL, Body().W(0).W(0).W(15).W(6).Raw8("\xCF\xF0\xE8\xE2\xE5\xF2"));  // "Привет"
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  EXPECT_EQ(book.GetWorksheets().Get(1)->GetWorkSheetName(), u"Лист");
  // Sheet names and cell texts both go through code page 1251: byte 0xCF becomes П, where Latin-1
  // would give Ï.
  EXPECT_EQ(ValueAt(book, 1, 0, 0), Variant(u"Привет"));
}

TEST(ReaderGlobals, Biff8CompressedTextIsLatin1WhateverTheCodePage) {
  // Compressed characters are the low bytes of UTF-16 code units.
  Book b;
  b.G(rec::CODEPAGE, Body().W(1251));
  // Under code page 1251 the byte 0xFC would be ь, but here it must become ü. The literal is split
  // because the e would otherwise be taken as another hex digit of \xDF.
  b.G(rec::SST, Body().L(1).L(1).StrC("Gr\xFC\xDF" "e"));
  b.S(rec::LABELSST, test::biff::LabelSst(0, 0, 0));
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  EXPECT_EQ(ValueAt(book, 1, 0, 0), Variant(u"Grüße"));
}

TEST(ReaderGlobals, DateMode1904CorrectsDateCells) {
  for (bool date1904 : {true, false}) {
    SCOPED_TRACE(date1904 ? "1904" : "1900");
    Book b;
    if (date1904) b.G(rec::DATEMODE, Body().W(1));
    b.G(rec::FORMAT, Body().W(164).Str16(u"yyyy-mm-dd"));
    b.DefaultXFs();
    b.G(rec::XF, test::biff::XF8(164));  // XF 21: a date
    // NUMBER, RK and FORMULA each put a value in a date cell with XF 21. The second NUMBER uses XF
    // 16, which is no date, and must stay as it is.
    b.S(rec::NUMBER, test::biff::Number(0, 0, 0.0, 21))
        .S(rec::NUMBER, test::biff::Number(0, 1, 0.0, 16))
        .S(rec::RK, Body().W(1).W(0).W(21).L(0x3FF00000))
        .S(rec::FORMULA, Body().W(2).W(0).W(21).D(2.0).W(0).L(0).W(0));
    TXLSWorkbook book;
    ASSERT_EQ(OpenBytes(book, b.Build()), 1);
    EXPECT_EQ(book.GetDate1904(), date1904);
    // The 1904 system starts 1462 days after the 1900 one, so a stored 0 in a date cell reads as
    // 1462 and a stored 1 as 1463.
    const double shift = date1904 ? 1462 : 0;
    EXPECT_EQ(ValueAt(book, 1, 0, 0), Variant(0.0 + shift));
    EXPECT_EQ(ValueAt(book, 1, 0, 1), Variant(0.0));
    // The RK value 0x3FF00000 has its two low flag bits clear, so it is the upper half of the
    // double 1.0.
    EXPECT_EQ(ValueAt(book, 1, 1, 0), Variant(1.0 + shift));
    EXPECT_EQ(ValueAt(book, 1, 2, 0), Variant(2.0 + shift));
  }
}

// ---- the shared string table ----

TEST(ReaderSST, StringsAcrossContinueRecords) {
  // String 1 starts compressed and goes on in UTF-16 in the CONTINUE record;
  // it carries two formatting runs, which follow its characters there.
  // String 2 has a phonetic extension. String 3 sits wholly in the CONTINUE.
  Book b;
  // The string announces 6 characters, flag 0x08 for formatting runs and 2 runs; the record ends
  // after 3 characters.
  b.G(rec::SST, Body().L(3).L(3).W(6).B(0x08).W(2).Raw8("abc"));
  // The leading byte 1 is the flag for the rest of the split string: the next 3 characters take
  // two bytes each. The two 4-byte runs and the 3 bytes of "ext" must be skipped exactly, or the
  // strings after them would start at the wrong place.
  b.G(rec::CONTINUE, Body().B(1).Raw16(u"дeф").L(0x00010000).L(0x00020001)
                          .W(2).B(0x04).L(3).Raw8("xy").Raw8("ext")
                          .Str16(u"ÿ€"));
  b.S(rec::LABELSST, test::biff::LabelSst(0, 0, 0)).S(rec::LABELSST, test::biff::LabelSst(0, 1, 1))
      .S(rec::LABELSST, test::biff::LabelSst(0, 2, 2));
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  EXPECT_EQ(ValueAt(book, 1, 0, 0), Variant(u"abcдeф"));
  EXPECT_EQ(ValueAt(book, 1, 0, 1), Variant(u"xy"));
  EXPECT_EQ(ValueAt(book, 1, 0, 2), Variant(u"ÿ€"));
}

TEST(ReaderSST, CountsAreCheckedAgainstTheBytes) {
  // Four billion strings announced, two present; the second is cut short.
  Book b;
  b.G(rec::SST, Body().L(0xFFFFFFFF).L(0xFFFFFFFF).StrC("one").W(50).B(0).Raw8("tw"));
  // Indexes 0 and 1 exist in part or whole; 2 is just past the end, and 0xFFFFFFFF would turn into
  // -1 if it were taken as signed.
  b.S(rec::LABELSST, test::biff::LabelSst(0, 0, 0)).S(rec::LABELSST, test::biff::LabelSst(0, 1, 1))
      .S(rec::LABELSST, test::biff::LabelSst(0, 2, 2)).S(rec::LABELSST, test::biff::LabelSst(0, 3, 0xFFFFFFFF));
  TXLSWorkbook book;
  // A string table with too few bytes does not fail the open, unlike a FONT record with too short
  // a name.
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  EXPECT_EQ(ValueAt(book, 1, 0, 0), Variant(u"one"));
  // Of the 50 characters announced, the 2 present are kept.
  EXPECT_EQ(ValueAt(book, 1, 0, 1), Variant(u"tw"));
  // An index the table does not have gives an empty text.
  EXPECT_EQ(ValueAt(book, 1, 0, 2), Variant(u""));
  EXPECT_EQ(ValueAt(book, 1, 0, 3), Variant(u""));
}

TEST(ReaderSST, TextsAreStoredAsTheyAre) {
  Book b;
  b.G(rec::SST, Body().L(3).L(3).Str16(u"=A1").Str16(u"'quoted").Str16(u"unused"));
  // String 0 is used by one cell, string 1 by two and string 2 by none, which gives the reference
  // counts checked below.
  b.S(rec::LABELSST, test::biff::LabelSst(0, 0, 0)).S(rec::LABELSST, test::biff::LabelSst(1, 0, 1))
      .S(rec::LABELSST, test::biff::LabelSst(2, 0, 1));
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  // A text that begins with an equals sign stays text and does not become a formula; the leading
  // apostrophe of the next one is kept as well.
  EXPECT_EQ(ValueAt(book, 1, 0, 0), Variant(u"=A1"));
  EXPECT_EQ(ValueAt(book, 1, 1, 0), Variant(u"'quoted"));
  // The string table holds exactly the cells' references; the unused text is gone.
  TXLSStringTable& sst = TXLSBook::Of(book).SST();
  const int32_t quoted = sst.GetHashValue(u"'quoted");
  // A text the table lacks gives -1, so the test stops here before passing such a value to
  // GetRefCount.
  ASSERT_GT(quoted, 0);
  EXPECT_EQ(sst.GetRefCount(quoted), 2);
  EXPECT_EQ(sst.GetRefCount(sst.GetHashValue(u"=A1")), 1);
  EXPECT_EQ(sst.GetHashValue(u"unused"), -1);
}

}  // namespace
}  // namespace tessel
