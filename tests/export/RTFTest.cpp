/*
 * Checks the RTF export from unit conversions and style tables up to whole documents for ranges,
 * sheets and workbooks. Built workbooks are compared with exact control words, with positions in
 * twips (1440 to the inch), and RtfSyntaxProblem tests the structure. For the interop tests
 * CheckInWriter exports a sheet, has LibreOffice convert it, and compares a tool's dump of the
 * result with the text that ExpectedTable derives from the object model. Those tests are skipped
 * without Writer. Exports report 1 for success and -1 for failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "export/qxRTF.h"
#include "formula/qxStandard.h"
#include "platform/CodePage.h"
#include "support/TestStreams.h"
#include "support/TestSupport.h"
#include "tessel/Format.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"

namespace tessel {
namespace {

std::string Doc(IXLSWorksheet& sheet) {
  TMemoryStream out;
  EXPECT_EQ(sheet.SaveAsRTF(out), 1);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// Ranges go through a fresh exporter, because SaveAs on a range refuses the RTF format. A new
// object also means that its font and colour tables start empty.
std::string Doc(IXLSRange& range) {
  TMemoryStream out;
  EXPECT_EQ(TXLSRTFExport().SaveAsRTF(range, out), 1);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// Groups balance and no control word is cut: every "\" starts a control
// word, a control symbol or a hex escape, and text bytes are not controls.
std::string RtfSyntaxProblem(const std::string& s) {
  // Returns an empty string for a well-formed text, otherwise the first problem with its byte
  // position, which makes it usable directly in EXPECT_EQ.
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth < 0) return "unbalanced } at " + std::to_string(i);
      // Once the outermost group closes, the document is over, so not even a line end may follow
      // it.
      if (depth == 0 && i + 1 != s.size()) return "text after the document at " + std::to_string(i);
    } else if (c == '\\') {
      // Steps onto the character after the backslash, so an escaped brace never reaches the depth
      // counting above.
      if (++i >= s.size()) return "backslash at the end";
      const unsigned char n = static_cast<unsigned char>(s[i]);
      if (n == '\'') {
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
          return "bad hex escape at " + std::to_string(i);
        // Skips both hex digits; the loop's own increment then moves to the next character.
        i += 2;
      } else if (!std::isalpha(n) && n != '\\' && n != '{' && n != '}') {
        // Only the first letter of a control word is looked at. The rest of the word passes
        // through the loop as ordinary characters.
        return "bad control symbol at " + std::to_string(i);
      }
    } else if (c < 0x20 && c != '\r' && c != '\n') {
      // CR and LF are allowed because RTF readers ignore them. A raw tab is reported as well,
      // since the export has to write it as \tab.
      return "raw control byte at " + std::to_string(i);
    }
  }
  return depth == 0 ? std::string() : "unclosed group";
}

TEST(RTFUnits, TwipsPapersAndBorderWords) {
  // A pixel is 15 twips. So 8.43 characters are 64 px or 960 twips, and 255 characters are 255 x 7
  // + 5 = 1790 px or 26850 twips. Below one character the padding is gone and a character counts
  // 12.5 px: 0.04 gives half a pixel, which rounds to 0.
  struct X {
    double chars;
    int twips;
  };
  // 8.43 characters: 59 + 5 px; 0.5: 6.25 px rounds to 6; 1: 7 + 5 px.
  for (const X& x : {X{8.43, 960}, X{0.5, 90}, X{1, 180}, X{0, 0}, X{255, 26850}, X{0.04, 0}})
    EXPECT_EQ(ExcelX2Twips(x.chars), x.twips) << x.chars;
  // The expected values follow 19.5 twips to the point, not the nominal 20: 12.75 gives 248.6 and
  // so 249, and a third of a point gives 6.5, which rounds to the even 6.
  struct Y {
    double points;
    int twips;
  };
  // 15 pt: 292.5 twips, ties to even.
  for (const Y& y : {Y{15, 292}, Y{12.75, 249}, Y{0, 0}, Y{409.5, 7985}, Y{1.0 / 3, 6}})
    EXPECT_EQ(ExcelY2Twips(y.points), y.twips) << y.points;
  EXPECT_EQ(Inch2Twips(0.75), 1080);
  EXPECT_EQ(Inch2Twips(1.0 / 2880), 0);  // half a twip, to even

  struct P {
    int code;
    bool known;
    int w, h;
  };
  // The sizes are portrait twips as a rule, but code 35 is wider than it is high. The codes
  // without a size include a gap inside the list (24 to 26), both ends (0 and 42) and values far
  // outside it.
  const P papers[] = {{1, true, 12242, 15842}, {9, true, 11908, 16840}, {17, true, 15842, 24482},
                      {35, true, 9980, 7089},  {41, true, 12242, 18722}, {24, false, 0, 0},
                      {25, false, 0, 0},       {26, false, 0, 0},        {0, false, 0, 0},
                      {42, false, 0, 0},       {256, false, 0, 0},       {-1, false, 0, 0}};
  for (const P& p : papers) {
    int w = 0, h = 0;
    // The function reports through its result whether the code has a size; width and height are
    // compared only in that case.
    EXPECT_EQ(TXLSRTFStyles::PaperSize(p.code, w, h), p.known) << p.code;
    if (p.known) {
      EXPECT_EQ(w, p.w) << p.code;
      EXPECT_EQ(h, p.h) << p.code;
    }
  }

  struct B {
    int style, weight;
    const char* words;
  };
  // A thin, medium or thick line is 20, 40 or 60 twips wide. The hairline is a word of its own
  // without a width, and an unknown style gives no words at all.
  const B borders[] = {
      {xlContinuous, xlThin, "\\brdrs\\brdrw20"},          {xlContinuous, xlMedium, "\\brdrs\\brdrw40"},
      {xlContinuous, xlThick, "\\brdrs\\brdrw60"},         {xlContinuous, xlHairline, "\\brdrhair"},
      {xlDashDot, xlMedium, "\\brdrdashd\\brdrw40"},       {xlDashDotDot, xlThin, "\\brdrdashdd\\brdrw20"},
      {xlSlantDashDot, xlThick, "\\brdrdashdotstr\\brdrw60"}, {xlDot, xlThin, "\\brdrdot\\brdrw20"},
      {xlDash, xlMedium, "\\brdrdashsm\\brdrw40"},
      // Combinations the words lack keep their style at the nearest width.
      {xlDouble, xlThick, "\\brdrdb\\brdrw20"},            {xlDouble, xlThin, "\\brdrdb\\brdrw20"},
      {xlDouble, xlMedium, "\\brdrdb\\brdrw20"},           {xlDash, xlHairline, "\\brdrdashsm\\brdrw20"},
      {xlDot, xlHairline, "\\brdrdot\\brdrw20"},           {99, xlThin, ""},
  };
  // One object serves the whole loop, so the colour is registered on the first pass and keeps
  // index 1 on all later ones. That is why each expected string ends in \brdrcf1, even for the
  // unknown style.
  TXLSRTFStyles styles;
  for (const B& b : borders)
    EXPECT_EQ(styles.GetRTFBorderStyle(b.style, b.weight, 0x123456), std::string(b.words) + "\\brdrcf1")
        << b.style << " " << b.weight;
  // Colours in order of first use; fonts by their upper-cased names.
  EXPECT_EQ(styles.GetColorIndex(0x0000FF), 2);
  EXPECT_EQ(styles.GetColorIndex(0x123456), 1);
  EXPECT_EQ(styles.GetFontIndex(u"Arial"), 1);
  EXPECT_EQ(styles.GetFontIndex(u"ARIAL"), 1);
  EXPECT_EQ(styles.GetFontIndex(u"Times New Roman"), 2);
  std::string tables;
  styles.StoreFontTable(tables);
  styles.StoreColorTable(tables);
  // The lone ";" that opens the colour table is entry 0, the automatic colour, so real colours
  // count from 1. 0x123456 has red in its lowest byte: 0x56, 0x34, 0x12 are 86, 52, 18. The font
  // keeps the spelling met first, Arial.
  EXPECT_EQ(tables,
            "{\\fonttbl {\\f1 \\fnil Arial;}\r\n{\\f2 \\fnil Times New Roman;}\r\n}\r\n"
            "{\\colortbl ;\\red86\\green52\\blue18;\\red255\\green0\\blue0;}\r\n");
}

TEST(RTFText, EscapesAndEncoding) {
  struct T {
    const char16_t* text;
    const char16_t* escaped;  // Text2RTFText
    const char* bytes;        // in the file
  };
  // Escaping has two stages. Text2RTFText handles only the structure and leaves other characters
  // alone; AppendRTFText also encodes them to bytes. Characters outside windows-1252 become signed
  // 16-bit numbers: 0xFF01 is 65281 - 65536 = -255. An emoji is written as its two surrogates. The
  // "?" after each number is what a reader without Unicode shows.
  const T texts[] = {
      {u"a\\b{c}d", u"a\\\\b\\{c\\}d", "a\\\\b\\{c\\}d"},
      {u"one\r\ntwo\nthree\rfour", u"one\\line two\\line three\\line four", "one\\line two\\line three\\line four"},
      {u"a\tb", u"a\\tab b", "a\\tab b"},
      {u"Caf\u00E9 \u20AC;", u"Caf\u00E9 \u20AC;", "Caf\xE9 \x80;"},
      {u"\u65E5\u672C", u"\u65E5\u672C", "\\u26085?\\u26412?"},
      {u"\uFF01\U0001F600", u"\uFF01\U0001F600", "\\u-255?\\u-10179?\\u-8704?"},
      {u"\x01x\x7F", u"\x01x\x7F", "\\'01x\\'7f"},
  };
  for (const T& t : texts) {
    EXPECT_EQ(TXLSRTFExport::Text2RTFText(t.text), t.escaped);
    std::string out;
    TXLSRTFExport::AppendRTFText(out, t.text);
    EXPECT_EQ(out, t.bytes);
  }
  // In a font name ";" would end the table entry.
  std::string name;
  // The third argument selects the rules for font names; in cell text a semicolon stays as it is,
  // as the euro case above shows.
  TXLSRTFExport::AppendRTFText(name, u"A;B", true);
  EXPECT_EQ(name, "A\\'3bB");
}

TEST(RTFDocument, OneCellIsExact) {
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->GetRange(u"B2")->SetValue(Variant(7.0));
  sheet->GetPageSetup().SetPaperSize(25);  // no size: no paper words
  sheet->GetPageSetup().SetLeftMargin(0);  // a zero margin writes no word
  // The whole document is compared, so the line ends count too: \n\r after the first line, \r\n
  // elsewhere. The cell ends at 36 + 960 = 996 twips, \fs20 is 10 points in half points, and \qr
  // aligns the number right. No colour is used, so there is no colour table.
  EXPECT_EQ(Doc(*sheet->GetRange(u"B2")),
            "{\\rtf1\\ansi\n\r"
            "{\\fonttbl {\\f1 \\fnil Arial;}\r\n}\r\n"
            "\\margr1080\\margt1440\\margb1440\r\n"
            "\\trowd\\trql\\trleft36\r\n\\clvertalb\\cellx996\r\n"
            "\\pard\\intbl\\plain\r\n\\f1\\fs20\\qr\\ri30\r\n7\\cell\r\n\\row\r\n\r\n"
            "}");
}

TEST(RTFDocument, RowsMergesAndStyles) {
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->GetRange(u"A1")->SetValue(u"wide");
  // Merged before the height is set and before any other cell is filled; A1 keeps its text as the
  // top-left cell.
  sheet->GetRange(u"A1:B1")->Merge();
  sheet->GetRange(u"A1:B1")->SetRowHeight(Variant(15.0));
  sheet->GetRange(u"C1")->SetValue(u"tall");
  sheet->GetRange(u"C1:C2")->Merge();
  sheet->GetRange(u"A2")->SetValue(u"x");
  sheet->GetRange(u"A2")->GetFont()->SetName(u"ARIAL");
  sheet->GetRange(u"B2")->SetValue(Variant(true));
  sheet->GetRange(u"B2")->GetFont()->SetUnderLine(xlUnderlineStyleSingleAccounting);
  sheet->GetRange(u"B2")->SetVAlign(xlVAlignTop);
  sheet->GetRange(u"B2")->GetInterior()->SetColorIndex(3);  // red fill
  sheet->GetRange(u"A2")->GetInterior()->SetPattern(xlPatternGray50);
  sheet->GetRange(u"A2")->GetInterior()->SetColorIndex(xlAutomatic);  // automatic fill: no shading
  sheet->GetRange(u"A2")->GetBorders()->GetBorder(xlEdgeBottom)->SetLineStyle(xlDouble);
  sheet->GetRange(u"A2")->GetBorders()->GetBorder(xlEdgeBottom)->SetColorIndex(5);  // blue
  const std::string d = Doc(*sheet);
  EXPECT_EQ(RtfSyntaxProblem(d), "");
  // Row 1: a set height of 15 pt, the two-column area one cell ending at B's
  // edge, the two-row area starting.
  EXPECT_NE(d.find("\\trowd\\trql\\trleft36\\trrh-292\r\n\\clvertalb\r\n\\cellx1956\r\n\\clvmgf\\clvertalb\\cellx2916"),
            std::string::npos)
      << d;
  // Row 2: A2 shares font 1 (ARIAL), a double blue bottom border, no
  // shading for the automatic fill; B2 red shading, top, single underline.
  EXPECT_EQ(test::Count(d, "\\fnil"), 1u) << d;
  // Index order is the order of use: A2's blue border comes before B2's red fill, so blue is 1 and
  // red is 2. \brdrcf1 and \clcbpat2 in the next check depend on that.
  EXPECT_NE(d.find("{\\colortbl ;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}"), std::string::npos) << d;
  EXPECT_NE(d.find("\\trowd\\trql\\trleft36\r\n\\clvertalb\\clbrdrb \\brdrdb\\brdrw20\\brdrcf1 \\cellx996\r\n"
                   "\\clvertalt\\clcbpat2\\cellx1956\r\n\\clvmrg\\cellx2916"),
            std::string::npos)
      << d;
  // The boolean is aligned right like a number, and the top alignment adds \sb25, a small space
  // above the text.
  EXPECT_NE(d.find("\\f1\\fs20\\ul\\qr\\ri30\\sb25\r\nTrue\\cell"), std::string::npos) << d;
  // The continuation of the tall area: an empty cell in its own paragraph.
  EXPECT_NE(d.find("True\\cell\r\n\\pard\\intbl\\plain\r\n\\f1\\fs20\\li30\r\n\\cell\r\n\\row"), std::string::npos)
      << d;
}

TEST(RTFDocument, FitToOnePageWideScales) {
  struct Case {
    double colWidth;  // characters, 4 columns
    const char* fontSize;
    const char* indent;
  };
  // A4 portrait less 0.75 in margins: 9748 twips. 4 x 18 characters
  // (131 px) = 7860 twips: no scale; 4 x 36 (257 px) = 15420: scale 0.632;
  // 4 x 100 (705 px) = 42300: 0.23 is below 0.3, scale 1.
  const Case cases[] = {{18, "\\fs20", "\\li30"}, {36, "\\fs13", "\\li19"}, {100, "\\fs20", "\\li30"}};
  for (const Case& c : cases) {
    TXLSWorkbook book;
    auto sheet = book.GetWorksheets().Add();
    sheet->GetRange(u"A1")->SetValue(u"a");
    sheet->GetRange(u"D1")->SetValue(u"d");
    sheet->GetRange(u"A1:D1")->SetColumnWidth(Variant(c.colWidth));
    sheet->GetPageSetup().SetPaperSize(9);
    // Zoom set to false hands the scaling over to the fit-to-pages values; with a number there the
    // width limit would not be used.
    sheet->GetPageSetup().SetZoom(Variant(false));
    sheet->GetPageSetup().SetFitToPagesWide(Variant(1));
    const std::string d = Doc(*sheet);
    EXPECT_NE(d.find(std::string(c.fontSize) + c.indent + "\r\na\\cell"), std::string::npos) << c.colWidth << d;
    // A fitted table ends within the work area (it begins 36 twips in).
    int right = 0;
    // Finds the rightmost cell edge in the document. The offset 6 is the length of "\cellx", and
    // atoi stops at the first character that is not a digit.
    for (size_t i = d.find("\\cellx"); i != std::string::npos; i = d.find("\\cellx", i + 1))
      right = std::max(right, std::atoi(d.c_str() + i + 6));
    if (c.colWidth == 36) {
      EXPECT_LE(right, 36 + 9748) << d;
    }
  }
  // Exactly twice the work area: 0.5, so font size 10 gives \fs10.
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->GetRange(u"A1")->SetValue(u"a");
  TXLSRTFExport e;
  // The callback replaces the sheet's own column width, so the table is exactly 960 twips wide
  // whatever the default is.
  e.SetOnGetCellWidth([](IXLSRange&) { return 8.43; });
  sheet->GetPageSetup().SetPaperSize(9);
  sheet->GetPageSetup().SetLeftMargin(0);
  // The paper is 11908 twips wide, and this right margin takes 11428 of them. With no left margin
  // 480 remain, half of the 960 the table needs.
  sheet->GetPageSetup().SetRightMargin(11908.0 / 1440 - 480.0 / 1440);  // work area 480 twips
  sheet->GetPageSetup().SetZoom(Variant(false));
  sheet->GetPageSetup().SetFitToPagesWide(Variant(1));
  TMemoryStream out;
  ASSERT_EQ(e.SaveAsRTF(*sheet, out), 1);
  const std::string d(out.Bytes().begin(), out.Bytes().end());
  EXPECT_NE(d.find("\\f1\\fs10\\li15\r\na\\cell"), std::string::npos) << d;
  EXPECT_NE(d.find("\\cellx516"), std::string::npos) << d;  // 36 + 960 x 0.5
}

TEST(RTFDocument, WorkbookTablesPageBreaksAndLastPageSetup) {
  TXLSWorkbook book;
  for (int i = 0; i < 3; ++i) {
    auto sheet = book.GetWorksheets().Add();
    sheet->GetRange(u"A1")->SetValue(Variant(i + 1));
    // Only the third sheet differs in paper and orientation, which shows whose page setup the
    // document takes.
    sheet->GetPageSetup().SetPaperSize(i == 2 ? 17 : 9);
    sheet->GetPageSetup().SetOrientation(i == 2 ? 2 : 1);
  }
  book.GetWorksheets().GetSheet(2)->GetRange(u"A1")->GetFont()->SetName(u"Courier New");
  TMemoryStream out;
  ASSERT_EQ(book.SaveAs(out, xlRTF), 1);
  const std::string d(out.Bytes().begin(), out.Bytes().end());
  EXPECT_EQ(RtfSyntaxProblem(d), "");
  // Each sheet has one filled cell and so one table row; three sheets are parted by two page
  // breaks, with none after the last.
  EXPECT_EQ(test::Count(d, "\\trowd"), 3u);
  EXPECT_EQ(test::Count(d, "\\row\r\n\r\n\\pard \\page \\par\r\n"), 2u) << d;
  // Fonts of every sheet; the page of the third (paper 17, landscape).
  EXPECT_NE(d.find("{\\fonttbl {\\f1 \\fnil Arial;}\r\n{\\f2 \\fnil Courier New;}\r\n}"), std::string::npos) << d;
  // Landscape swaps the sides: paper 17 is 15842 x 24482 in portrait.
  EXPECT_NE(d.find("\\paperw24482\\paperh15842\\margl1080"), std::string::npos) << d;
  EXPECT_NE(d.find("\\landscape\r\n"), std::string::npos) << d;
  // The file forms say the same.
  const std::string dir = test::ScratchDir("rtf_book");
  ASSERT_EQ(book.SaveAsRTF(dir + "/b.rtf"), 1);
  EXPECT_EQ(test::FileText(dir + "/b.rtf"), d);
  ASSERT_EQ(book.SaveAs(dir + "/c.rtf", xlRTF), 1);
  EXPECT_EQ(test::FileText(dir + "/c.rtf"), d);
  auto sheet = book.GetWorksheets().GetSheet(1);
  TMemoryStream one;
  ASSERT_EQ(sheet->SaveAs(one, xlRTF), 1);
  ASSERT_EQ(sheet->SaveAs(dir + "/s.rtf", xlRTF), 1);
  // A sheet saved alone must give the same bytes through the stream form, the file form and, on
  // the next line, SaveAsRTF.
  EXPECT_EQ(test::FileText(dir + "/s.rtf"), std::string(one.Bytes().begin(), one.Bytes().end()));
  EXPECT_EQ(Doc(*sheet), test::FileText(dir + "/s.rtf"));
  // A range has no RTF form of SaveAs.
  TMemoryStream none;
  EXPECT_EQ(sheet->GetRange(u"A1")->SaveAs(none, xlRTF), -1);
}

TEST(RTFDocument, OddFontNamesAndTextsStayValid) {
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  // Each name or text contains characters with a meaning in RTF. Unescaped, a brace would
  // unbalance the groups, a semicolon would end the font entry and a backslash would start a
  // control word.
  const char16_t* names[] = {u"Brace {x}", u"Semi;colon", u"Back\\slash", u"\u5B8B\u4F53", u"Arial"};
  const char16_t* texts[] = {u"{\\}", u"a;b", u"\\par \\b", u"\u65E5\u672C\u8A9E\r\n\u4E2D", u"}{"};
  for (int i = 0; i < 5; ++i) {
    sheet->Cells(1, i + 1)->SetValue(texts[i]);
    sheet->Cells(1, i + 1)->GetFont()->SetName(names[i]);
  }
  const std::string d = Doc(*sheet);
  EXPECT_EQ(RtfSyntaxProblem(d), "") << d;
  EXPECT_NE(d.find("{\\f2 \\fnil Semi\\'3bcolon;}"), std::string::npos) << d;
  // The two characters are 0x5B8B = 23435 and 0x4F53 = 20307. Both are below 32768, so they stay
  // positive. The index 4 comes from the fourth cell, as fonts are numbered in the order of the
  // cells.
  EXPECT_NE(d.find("{\\f4 \\fnil \\u23435?\\u20307?;}"), std::string::npos) << d;
  // The text looks like control words, but it has to reach the reader as visible characters.
  EXPECT_NE(d.find("\\\\par \\\\b\\cell"), std::string::npos) << d;
}

TEST(RTFDocument, FailuresGiveMinusOneAndKeepTheOldFile) {
  const std::string dir = test::ScratchDir("rtf_fail");
  const std::string file = dir + "/kept.rtf";
  test::WriteFile(file, {'o', 'l', 'd'});
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  // Enough rows to make the document longer than the 100000 bytes of the larger short stream
  // below, so that one breaks off inside the table.
  for (int r = 1; r <= 2000; ++r) sheet->Cells(r, 1)->SetValue(u"some text");

  // The empty name stands beside the missing folder as a second kind of target that cannot be
  // opened.
  for (const std::string& bad : {dir + "/no/such/folder/x.rtf", std::string()}) {
    EXPECT_EQ(sheet->SaveAsRTF(bad), -1);
    EXPECT_EQ(book.SaveAsRTF(bad), -1);
    EXPECT_EQ(book.SaveAs(bad, xlRTF), -1);
    EXPECT_EQ(TXLSRTFExport().SaveAsRTF(*sheet->GetRange(u"A1"), bad), -1);
  }
  // Streams that fail in the header and in the body.
  for (size_t room : {size_t(5), size_t(100000)}) {
    // One stream for each call, because a failed export has already used up part of its room.
    test::TShortStream s1(room), s2(room), s3(room);
    EXPECT_EQ(sheet->SaveAsRTF(s1), -1) << room;
    EXPECT_EQ(book.SaveAsRTF(s2), -1) << room;
    EXPECT_EQ(book.SaveAs(s3, xlRTF), -1) << room;
  }
  // A deleted sheet: nothing written, the old file stays.
  auto gone = book.GetWorksheets().Add();
  auto goneRange = gone->GetRange(u"A1");
  gone->Delete();
  TMemoryStream stream;
  EXPECT_EQ(gone->SaveAsRTF(file), -1);
  EXPECT_EQ(gone->SaveAsRTF(stream), -1);
  EXPECT_EQ(gone->SaveAs(file, xlRTF), -1);
  EXPECT_EQ(TXLSRTFExport().SaveAsRTF(*goneRange, file), -1);
  // The deletion is noticed before the first byte, so not even a header reaches the stream.
  EXPECT_EQ(stream.Bytes().size(), 0u);
  EXPECT_EQ(test::FileText(file), "old");
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();  // no temporary file left

  // A callback that raises: -1, no exception leaves the export.
  TXLSRTFExport e;
  // The exception starts in the caller's code, in the middle of the build. It has to be turned
  // into the usual -1 with the target file untouched.
  e.SetOnGetCellWidth([](IXLSRange&) -> double { throw std::runtime_error("host"); });
  EXPECT_EQ(e.SaveAsRTF(*sheet, file), -1);
  EXPECT_EQ(test::FileText(file), "old");

  // After all the failures the same sheet still exports completely, one paragraph for each of the
  // 2000 rows, and now replaces the old file.
  EXPECT_EQ(sheet->SaveAsRTF(file), 1);
  EXPECT_EQ(test::Count(test::FileText(file), "some text\\cell"), 2000u);
}

TEST(RTFDocument, TableBuiltIntoASpoolPastItsMemory) {
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  for (int r = 1; r <= 12000; ++r) sheet->Cells(r, 1)->SetValue(u"row text that fills the spool");
  // A colour first met far down the table. In the document the colour table comes before the rows,
  // so it can be written correctly only once the whole table has been built.
  sheet->GetRange(u"A5000")->GetFont()->SetColorIndex(3);
  TMemoryStream direct;
  ASSERT_EQ(sheet->SaveAsRTF(direct), 1);
  // The same table into a list of its own, which spills to a temporary file;
  // the header written after it has the table's fonts and colours.
  TXLSRTFExport e;
  TXLSRTFSpool body;
  // Building the table fills the exporter's font and colour lists as it goes. WriteRTFHeader must
  // come after it on the same object, or those lists would be incomplete.
  ASSERT_EQ(e.BuildRTFTable(*sheet->GetUsedRange(), body), 1);
  // Guards the purpose of the test: if the limit grew beyond this table, nothing would spill and
  // the comparison would prove little.
  EXPECT_GT(body.Size(), TXLSRTFSpool::kMemoryLimit);
  TMemoryStream header;
  ASSERT_EQ(e.WriteRTFHeader(header), 1);
  // The closing brace of the document is in neither part, so it is added here before comparing
  // with the direct export.
  EXPECT_EQ(std::string(header.Bytes().begin(), header.Bytes().end()) + body.Text() + "}",
            std::string(direct.Bytes().begin(), direct.Bytes().end()));
}

// ---- LibreOffice Writer reads what the workbook holds ----

bool HaveWriter() {
  // LibreOffice can be installed without Writer, so its library is looked for as well.
  return test::HaveLibreOffice() && std::filesystem::exists("/usr/lib/libreoffice/program/libswlo.so");
}

std::string Hex(uint32_t c) {
  // Red is the lowest byte, so 0xFF0000 is blue and gives #0000ff. The result has 7 characters and
  // fits the buffer with its terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

// 65001 is the Windows code page number of UTF-8, the encoding in which the dumps are compared.
std::string Utf8(std::u16string_view s) { return platform::EncodeCodePage(s, 65001); }

std::string Edge(IXLSRange& cell, int index) {
  const auto b = cell.GetBorders()->GetBorder(index);
  // An edge becomes "style:#rrggbb" or "none". The width is left out, so a wrong line width is not
  // found by the Writer comparison.
  const char* style;
  switch (b->GetLineStyle()) {
    case xlLineStyleNone: return "none";
    case xlDouble: style = "double"; break;
    case xlDot: style = "dotted"; break;
    case xlDash: style = "dashed"; break;
    case xlContinuous: style = "solid"; break;
    default: style = "dashed"; break;  // dash-dot kinds
  }
  return std::string(style) + ":" + Hex(b->GetColor());
}

std::string Escaped(const std::string& s) {
  // The dump has one line per cell, so line breaks and tabs in a text must be written as two
  // characters; the backslash is doubled to keep that unambiguous.
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out.push_back(c);
  }
  return out;
}

// Writer drops the charset suffix of a font name ("Arial Cyr" is Arial);
// names compare in lower case (the table keeps the first spelling met).
std::string FontKey(std::u16string_view name) {
  // Lower case has to come first, because the suffixes below are given in lower case. A name that
  // consists of a suffix alone is kept, since the length test asks for more than the suffix.
  std::string s = Utf8(name);
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const std::string suffix : {" cyr", " ce", " greek", " tur", " baltic"})
    if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
      s.resize(s.size() - suffix.size());
  return s;
}

// What fodt_tables.py should print for a sheet's table, from the object model.
std::string ExpectedTable(IXLSWorksheet& sheet, double scale) {
  // The used range is extended first so that the rows and columns walked here are the ones the
  // exporter writes.
  auto used = sheet.GetUsedRange();
  used->ExtendRange();
  // GetRow and GetColumn count from 1, as Cells does, while the First and Last values count from
  // 0. Only differences of the latter are used, so the two bases do not mix.
  const int row1 = used->GetRow(), col1 = used->GetColumn();
  const int rows = used->GetLastRow() - used->GetFirstRow() + 1, cols = used->GetLastCol() - used->GetFirstCol() + 1;
  TXLSFormater formater;
  // One cell of the table, with r and c counted from 1 inside the used range. The edges are kept
  // apart from the finished text because they are settled later, when the neighbours are known.
  struct TCell {
    int r, c, cols, rows;
    std::string head, edges[4], rest;  // edges: top, right, left, bottom
  };
  std::vector<TCell> cells;
  // Maps each grid position to its index in cells, or -1. All positions of a merged area lead to
  // the one cell that was stored for it.
  std::vector<int> cover(static_cast<size_t>(rows * cols), -1);
  // Where cells end: Writer's grid has a column boundary only where some
  // row's cell ends (at a new position).
  std::vector<bool> ends(static_cast<size_t>(cols) + 1, false);
  for (int r = row1; r < row1 + rows; ++r) {
    for (int c = col1; c < col1 + cols; ++c) {
      auto cell = sheet.Cells(r, c);
      int spanCols = 1, spanRows = 1;
      if (cell->GetMergeCells()) {
        auto area = cell->GetMergeArea();
        // Only the top-left cell of a merged area makes an entry; the covered ones are skipped and
        // reached through cover.
        if (area->GetRow() != r || area->GetColumn() != c) continue;
        spanCols = area->GetLastCol() - area->GetFirstCol() + 1;
        spanRows = area->GetLastRow() - area->GetFirstRow() + 1;
      }
      const Variant v = cell->GetValue();
      // Booleans count as numbers here because general alignment puts both on the right.
      const bool number = v.Type() == VarType::Double || v.Type() == VarType::Integer || v.Type() == VarType::Boolean;
      const char* ha;
      switch (cell->GetHAlign()) {
        case xlHAlignRight: ha = "end"; break;
        case xlHAlignLeft: ha = "start"; break;
        case xlHAlignCenter: ha = "center"; break;
        case xlHAlignJustify: ha = "justify"; break;
        default: ha = number ? "end" : "start"; break;
      }
      const int va = cell->GetVAlign();
      const auto interior = cell->GetInterior();
      // A pattern with an automatic or missing colour counts as no fill, matching the export,
      // which writes no shading for it.
      const bool fill = interior->GetPattern() != xlPatternNone && interior->GetColorIndex() != xlAutomatic &&
                        interior->GetColorIndex() != xlNone;
      const std::string text = v.Type() == VarType::Null || v.Type() == VarType::Empty
                                   ? std::string()
                                   : Utf8(formater.GetDisplayValue(v, cell->GetNumFormat()));
      std::string clean;  // Writer drops other control characters
      for (char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\n' || ch == '\t') clean.push_back(ch);
      TCell t{r - row1 + 1, c - col1 + 1, spanCols, spanRows, {}, {}, {}};
      t.head = std::string("va=") + (va == xlVAlignTop ? "top" : va == xlVAlignCenter ? "middle" : "bottom") +
               " ha=" + ha + " bg=" + (fill ? Hex(interior->GetColor()) : "none");
      t.edges[0] = Edge(*cell, xlEdgeTop);
      t.edges[1] = Edge(*cell, xlEdgeRight);
      t.edges[2] = Edge(*cell, xlEdgeLeft);
      t.edges[3] = Edge(*cell, xlEdgeBottom);
      std::ostringstream rest;
      rest << " text=" << Escaped(clean);
      // An empty cell has no text run that could carry a font, so its line ends after the empty
      // text.
      if (!clean.empty()) {
        const auto font = cell->GetFont();
        // RTF sizes are whole half points. 10 points at a scale of 0.632 are 12.64 half points,
        // rounded to 13, and are printed as 6.5.
        const int half = static_cast<int>(std::nearbyint(font->GetSize() * 2 * scale));
        char size[16];
        std::snprintf(size, sizeof size, "%g", half / 2.0);
        const int u = font->GetUnderLine();
        const int colour = font->GetColorIndex();
        rest << " font=" << FontKey(font->GetName()) << " size=" << size << " b=" << font->GetBold()
             << " i=" << font->GetItalic() << " s=" << font->GetStrikethrough() << " u="
             << (u == xlUnderlineStyleNone ? "none"
                 : u == xlUnderlineStyleDouble || u == xlUnderlineStyleDoubleAccounting ? "double"
                                                                                        : "single")
             << " color=" << (colour == xlAutomatic || colour == xlNone ? "auto" : Hex(font->GetColor()));
      }
      t.rest = rest.str();
      // Marks the column where the cell ends, limited to the table's last column.
      ends[static_cast<size_t>(std::min(t.c + spanCols - 1, cols))] = true;
      for (int dr = 0; dr < spanRows && t.r + dr <= rows; ++dr)
        for (int dc = 0; dc < spanCols && t.c + dc <= cols; ++dc)
          cover[static_cast<size_t>((t.r - 1 + dr) * cols + t.c - 1 + dc)] = static_cast<int>(cells.size());
      cells.push_back(std::move(t));
    }
  }
  // A border two cells share counts for both (as the tool reads Writer's).
  auto at = [&](int r, int c) -> const TCell* {
    if (r < 1 || r > rows || c < 1 || c > cols) return nullptr;
    const int i = cover[static_cast<size_t>((r - 1) * cols + c - 1)];
    return i < 0 ? nullptr : &cells[static_cast<size_t>(i)];
  };
  // Filled for 1 to cols + 1; the extra entry lets a span be the difference of two indexes even
  // for a cell that ends at the last column.
  std::vector<int> grid(static_cast<size_t>(cols) + 2, 0);  // Writer's column index of our column c
  {
    long long x = 0, last = 0;
    int g = 1;
    for (int c = 1; c <= cols; ++c) {
      grid[static_cast<size_t>(c)] = g;
      x += static_cast<long long>(
          std::nearbyint(ExcelX2Twips(sheet.Cells(row1, col1 + c - 1)->GetColumnWidth().AsDouble()) * scale));
      // The index moves on only behind a column where a cell ends and the position has advanced.
      // If no cell ends at column 1, columns 1 and 2 share index 1, and a column of width 0 adds
      // no boundary either.
      if (ends[static_cast<size_t>(c)] && x > last) {
        last = x;
        ++g;
      }
    }
    grid[static_cast<size_t>(cols) + 1] = g;
  }
  std::ostringstream out;
  for (const TCell& t : cells) {
    // Neighbours in the order of edges: above, right, left, below. For a spanned cell only the one
    // next to its first row or column is taken.
    const TCell* across[4] = {at(t.r - 1, t.c), at(t.r, t.c + t.cols), at(t.r, t.c - 1), at(t.r + t.rows, t.c)};
    // The edge that touches ours from the other side: our top (0) is the bottom (3) of the cell
    // above, our right (1) the left (2) of the next.
    const int opposite[4] = {3, 2, 1, 0};
    std::string e[4];
    // A cell's own border comes first; the neighbour's is used only where the cell has none.
    for (int k = 0; k < 4; ++k)
      e[k] = t.edges[k] != "none" || !across[k] ? t.edges[k] : across[k]->edges[opposite[k]];
    auto gridSpan = [&](const TCell& x) {
      return grid[static_cast<size_t>(std::min(x.c + x.cols, cols + 1))] - grid[static_cast<size_t>(x.c)];
    };
    // A cell over several grid columns loses its right border in Writer
    // (it goes to the first column's inner edge), and so does the left edge
    // it shares with the next cell: not compared.
    const bool wide = gridSpan(t) > 1;
    const bool afterWide = across[2] && gridSpan(*across[2]) > 1;
    // The field order must be that of fodt_tables.py, since lines are compared as text. A "?"
    // marks an edge that FirstDifference has to ignore.
    out << "R" << t.r << "C" << grid[static_cast<size_t>(t.c)] << " " << gridSpan(t) << "x" << t.rows << " "
        << t.head << " t=" << e[0] << " r=" << (wide ? "?" : e[1]) << " l=" << (afterWide ? "?" : e[2])
        << " b=" << e[3] << t.rest << "\n";
  }
  return out.str();
}

// Page values in twips. The zeros remain for whatever ParsePage cannot read, so a malformed line
// shows up as wrong numbers.
struct TPage {
  int w = 0, h = 0, ml = 0, mr = 0, mt = 0, mb = 0;
  std::string orient;
};

TPage ParsePage(const std::string& line) {
  TPage p;
  char orient[32] = {};
  // %31s leaves one byte of the 32 for the terminator.
  std::sscanf(line.c_str(), "page w=%d h=%d ml=%d mr=%d mt=%d mb=%d orient=%31s", &p.w, &p.h, &p.ml, &p.mr, &p.mt,
              &p.mb, orient);
  p.orient = orient;
  return p;
}

// The first difference of two dumps, line by line.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string le, la;
  for (int n = 1;; ++n) {
    const bool he = static_cast<bool>(std::getline(e, le)), ha = static_cast<bool>(std::getline(a, la));
    if (!he && !ha) return {};
    // Where the expected line has "?" for an edge, Writer's value is overwritten with "?" as well,
    // from behind the three-character mark up to the next space. The other fields still have to
    // match exactly.
    for (const char* edge : {" r=", " l="}) {
      const size_t at = la.find(edge);
      if (at != std::string::npos && le.find(std::string(edge) + "? ") != std::string::npos)
        la.replace(at + 3, la.find(' ', at + 3) - (at + 3), "?");
    }
    if (le != la) return "line " + std::to_string(n) + "\n expected: " + le + "\n   writer: " + la;
  }
}

// The sheet exported alone, converted by Writer, its table and page held
// against the workbook.
void CheckInWriter(const std::string& dir, IXLSWorksheet& sheet, const std::string& what) {
  const std::string rtf = dir + "/sheet.rtf";
  // The ASSERT macros leave only this function, so a caller that loops over sheets goes on with
  // the next one.
  ASSERT_EQ(sheet.SaveAsRTF(rtf), 1) << what;
  EXPECT_EQ(RtfSyntaxProblem(test::FileText(rtf)), "") << what;
  const std::string fodt = test::LibreOfficeConvert(rtf, "fodt", dir);
  ASSERT_FALSE(fodt.empty()) << what;
  std::string dump;
  test::Run("/usr/bin/python3 " + test::Quote(test::ToolPath("fodt_tables.py")) + " " + test::Quote(fodt) + " 2>&1",
            &dump);
  // The next sheet is exported under the same name; removing the result keeps it from being
  // checked against this one.
  std::filesystem::remove(fodt);
  const size_t nl = dump.find('\n');
  ASSERT_NE(nl, std::string::npos) << what << dump;
  // The first line of the dump describes the page; the tables follow it.
  const TPage page = ParsePage(dump.substr(0, nl));
  const size_t table = dump.find("table 1\n");
  ASSERT_NE(table, std::string::npos) << what << dump;
  // All rows must form one table. A second one would mean that something between the rows broke
  // the first apart.
  EXPECT_EQ(dump.find("table 2\n"), std::string::npos) << what;

  // The page: paper (when the code has a size), margins, orientation.
  const TXLSPageSetup& ps = sheet.GetPageSetup();
  const bool landscape = ps.GetOrientation() == 2;
  EXPECT_EQ(page.orient, landscape ? "landscape" : "portrait") << what;
  int w, h;
  if (TXLSRTFStyles::PaperSize(ps.GetPaperSize(), w, h)) {
    if (landscape) std::swap(w, h);
    // Writer's sizes have been through a conversion to other units, so a few twips of difference
    // are allowed.
    EXPECT_NEAR(page.w, w, 6) << what;
    EXPECT_NEAR(page.h, h, 6) << what;
  }
  // Writer's page margins carry only what it keeps of them (at least 0).
  EXPECT_NEAR(page.ml, std::nearbyint(ps.GetLeftMargin() * 1440), 3) << what;
  EXPECT_NEAR(page.mr, std::nearbyint(ps.GetRightMargin() * 1440), 3) << what;

  // Scale of a sheet fitted to one page wide, from the work area and the
  // columns' pixel widths.
  double scale = 1;
  // A boolean Zoom means that fitting is on. PaperSize is called a second time here and sets w and
  // h back to portrait, undoing the swap above; that is why the work area picks h or w by
  // orientation.
  if (ps.GetZoom().Type() == VarType::Boolean && ps.GetFitToPagesWide().Type() == VarType::Integer &&
      ps.GetFitToPagesWide().AsInteger() == 1 && TXLSRTFStyles::PaperSize(ps.GetPaperSize(), w, h)) {
    auto used = sheet.GetUsedRange();
    used->ExtendRange();
    // Each column its pixels (7 a character and 5 of padding, 12.5 a
    // character below one), 15 twips a pixel.
    double width = 0;
    for (int c = used->GetColumn(); c <= used->GetLastCol() + 1; ++c) {
      const double chars = sheet.Cells(used->GetRow(), c)->GetColumnWidth().AsDouble();
      width += 15 * (chars >= 1 ? std::nearbyint(chars * 7) + 5 : std::nearbyint(chars * 12.5));
    }
    const double area = (landscape ? h : w) - std::nearbyint(ps.GetLeftMargin() * 1440) -
                        std::nearbyint(ps.GetRightMargin() * 1440);
    // Fitting only shrinks, and not below 0.3: an area of 9748 against 15420 gives 0.632, while
    // against 42300 it would be 0.23 and the scale stays 1.
    if (area > 0 && area < width && area / width >= 0.3) scale = area / width;
  }
  // The 8 skipped characters are "table 1" and its line end.
  const std::string diff = FirstDifference(ExpectedTable(sheet, scale), dump.substr(table + 8));
  EXPECT_EQ(diff, "") << what;
}

TEST(RTFInterop, WriterReadsTheFormattedSheet) {
  if (!HaveWriter()) GTEST_SKIP() << "LibreOffice Writer missing";
  const std::string dir = test::ScratchDir("rtf_writer_built");
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->GetRange(u"A1:D1")->Merge();
  auto title = sheet->GetRange(u"A1");
  title->SetValue(u"Quarterly {report} \\ & \"notes\"");
  title->GetFont()->SetBold(true);
  title->GetFont()->SetSize(14);
  title->SetHAlign(xlHAlignCenter);
  sheet->GetRange(u"A1:D1")->GetInterior()->SetColorIndex(6);
  sheet->GetRange(u"A1:D1")->SetRowHeight(Variant(24.0));
  sheet->GetRange(u"A2")->SetValue(u"Item");
  sheet->GetRange(u"B2")->SetValue(u"Amount");
  auto head = sheet->GetRange(u"A2:D2");
  head->GetFont()->SetItalic(true);
  head->GetFont()->SetColorIndex(5);
  head->GetBorders()->GetBorder(xlEdgeBottom)->SetLineStyle(xlDouble);
  sheet->GetRange(u"A3")->SetValue(u"Caf\u00E9 \u20AC \u65E5\u672C");
  // Line break and tab in one text: the export writes \line and \tab, and the dump must bring both
  // back.
  sheet->GetRange(u"A4")->SetValue(u"Line one\nline two\ttab");
  sheet->GetRange(u"B3")->SetValue(Variant(1234.5));
  sheet->GetRange(u"B3")->SetNumFormat(u"#,##0.00");
  sheet->GetRange(u"B4")->SetValue(Variant(45306.0));
  sheet->GetRange(u"B4")->SetNumFormat(u"yyyy-mm-dd");
  sheet->GetRange(u"B4")->GetFont()->SetUnderLine(xlUnderlineStyleSingleAccounting);
  sheet->GetRange(u"C4")->SetValue(u"struck");
  sheet->GetRange(u"C4")->GetFont()->SetStrikethrough(true);
  sheet->GetRange(u"C4")->GetFont()->SetUnderLine(xlUnderlineStyleDouble);
  sheet->GetRange(u"C4")->SetHAlign(xlHAlignRight);
  sheet->GetRange(u"C4")->SetVAlign(xlVAlignTop);
  sheet->GetRange(u"D4")->SetValue(Variant(false));
  sheet->GetRange(u"D4")->SetVAlign(xlVAlignCenter);
  sheet->GetRange(u"D4")->GetInterior()->SetColorIndex(4);
  sheet->GetRange(u"A3:B4")->GetBorders()->SetLineStyle(xlContinuous);
  sheet->GetRange(u"A3:B4")->GetBorders()->SetColorIndex(3);
  sheet->GetRange(u"E3:E5")->Merge();
  sheet->GetRange(u"E3")->SetValue(u"tall");
  // A name with braces, a semicolon, a backslash and a character outside the code page, which
  // Writer has to read back whole.
  sheet->GetRange(u"E3")->GetFont()->SetName(u"Odd {Font}; \\ \u65E5");
  // Shares the font entry of Arial; FontKey compares in lower case, so the spelling does not
  // matter.
  sheet->GetRange(u"C3")->GetFont()->SetName(u"ARIAL");
  sheet->GetRange(u"C3")->SetValue(u"x");
  sheet->GetRange(u"C5")->SetValue(u"Courier");
  sheet->GetRange(u"C5")->GetFont()->SetName(u"Courier New");
  sheet->GetRange(u"C5")->SetHAlign(xlHAlignJustify);
  sheet->GetRange(u"A1")->SetColumnWidth(Variant(20.0));
  // Landscape together with a left margin unlike the default also tests the page line: A4 turned,
  // and 0.5 inch as 720 twips.
  sheet->GetPageSetup().SetOrientation(2);
  sheet->GetPageSetup().SetPaperSize(9);
  sheet->GetPageSetup().SetLeftMargin(0.5);
  CheckInWriter(dir, *sheet, "built sheet");
}

TEST(RTFInterop, WriterReadsCorpusSheets) {
  if (!HaveWriter()) GTEST_SKIP() << "LibreOffice Writer missing";
  const std::string dir = test::ScratchDir("rtf_writer_corpus");
  for (const char* name : {"poi/57231_MixedGasReport.xls", "poi/43493.xls", "poi/57925.xls", "poi/48026.xls",
                           "poi/WORKBOOK_in_capitals.xls", "poi/26100.xls"}) {
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(test::CorpusDir() + "/" + name), 1) << name;
    for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) {
      auto sheet = book.GetWorksheets().GetSheet(i);
      // Larger sheets are left out, as each one checked here costs a LibreOffice run and a
      // comparison cell by cell.
      if (sheet->GetUsedRange()->GetCellsCount() > 5000) continue;
      CheckInWriter(dir, *sheet, std::string(name) + " sheet " + std::to_string(i));
    }
  }
}

TEST(RTFCorpus, FixturesKeepTheirFontsAndPaper) {
  struct Case {
    const char* file;
    int sheet;         // 0: the workbook
    const char* part;  // a piece of the document
  };
  // The first piece is anchored at the start of the document, where the colour table must follow a
  // list with a single font. The others cover paper and margins in twips, such as 360 for a
  // quarter of an inch, with width and height already swapped.
  const Case cases[] = {
      // ARIAL and Arial are one font, listed as first met.
      {"poi/WORKBOOK_in_capitals.xls", 0, "{\\rtf1\\ansi\n\r{\\fonttbl {\\f1 \\fnil Arial;}\r\n}\r\n{\\colortbl"},
      // Paper 17 (11 x 17 in) turned by the last sheet's landscape.
      {"poi/26100.xls", 0, "\r\n\\paperw24482\\paperh15842\\margl1080\\margr1080\\margt1440\\margb1440\\landscape\r\n"},
      // Letter, landscape (the second sheet).
      {"poi/57231_MixedGasReport.xls", 2, "\\paperw15842\\paperh12242\\margl360\\margr360\\margt360\\margb720\\landscape"},
  };
  for (const Case& c : cases) {
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(test::CorpusDir() + "/" + c.file), 1) << c.file;
    TMemoryStream out;
    // A sheet number above 0 exports that sheet alone, counted from 1; 0 exports the workbook,
    // whose page setup comes from its last sheet.
    ASSERT_EQ(c.sheet ? book.GetWorksheets().GetSheet(c.sheet)->SaveAsRTF(out) : book.SaveAsRTF(out), 1) << c.file;
    const std::string d(out.Bytes().begin(), out.Bytes().end());
    EXPECT_NE(d.find(c.part), std::string::npos) << c.file << "\n" << d.substr(0, 400);
    EXPECT_EQ(RtfSyntaxProblem(d), "") << c.file;
  }
}

TEST(RTFCorpus, EveryFileThatOpensExports) {
  for (const std::string& path : test::CorpusFiles()) {
    TXLSWorkbook book;
    if (book.Open(path) != 1) continue;
    // Only the number of bytes is checked, so this test shows that the export completes, not that
    // the documents are well formed.
    test::TCountingStream doc;
    EXPECT_EQ(book.SaveAsRTF(doc), 1) << path;
    EXPECT_GT(doc.FWritten, 0u) << path;
  }
}

}  // namespace
}  // namespace tessel
