/*
 * Checks the HTML export at three levels: the CSS helper functions, the page made from one cell
 * range, and the files written for a sheet or a whole workbook. Most tests build a small workbook
 * in memory, export it and search the bytes for exact tags, so the spacing inside the expected
 * strings matters. The interop tests hand exported files to a Python checker and are skipped where
 * html5lib is missing. Corpus tests export real workbooks, which must give 1 and a page that is
 * not empty. Export calls report 1 for success and -1 for failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "export/qxHTML.h"
#include "platform/FormatSettings.h"
#include "support/TestStreams.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

// The result holds raw windows-1252 bytes, not UTF-8, so tests look for bytes such as \xE9. A
// failed export is only recorded by EXPECT_EQ; the caller still gets whatever had been written.
std::string Page(IXLSRange& range) {
  TMemoryStream out;
  EXPECT_EQ(range.SaveAsHTML(out), 1);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

// The static local keeps the answer, so Python starts once per process however many tests ask.
bool HaveHtml5lib() {
  static const bool have = test::Run("/usr/bin/python3 -c 'import html5lib' >/dev/null 2>&1") == 0;
  return have;
}

// html_check.py's verdict: "ok\n" (with --dump, the rows' texts after it) or the problems.
std::string HtmlCheck(const std::string& file, bool dump = false) {
  // The exit code is ignored and stderr is merged into the text, so a crash of the script shows up
  // as a string other than "ok\n" and is printed by the failing comparison.
  std::string out;
  test::Run("/usr/bin/python3 " + test::Quote(test::ToolPath("html_check.py")) + " " + test::Quote(file) +
                (dump ? " --dump" : "") + " 2>&1",
            &out);
  return out;
}

// A sheet with fonts, alignments, colours, fills, wraps, borders, merges,
// sizes and number formats: what the page and the screenshot show.
void BuildFormatted(TXLSWorkbook& book) {
  auto sheet = book.GetWorksheets().Add();
  sheet->GetRange(u"A1:D1")->Merge();
  auto title = sheet->GetRange(u"A1");
  title->SetValue(u"Quarterly <report> & \"notes\"");
  title->GetFont()->SetBold(true);
  title->GetFont()->SetSize(14);
  title->SetHAlign(xlHAlignCenter);
  sheet->GetRange(u"A1:D1")->GetInterior()->SetColorIndex(6);  // yellow
  sheet->GetRange(u"A1:D1")->SetRowHeight(Variant(24.0));
  sheet->GetRange(u"A2")->SetValue(u"Item");
  sheet->GetRange(u"B2")->SetValue(u"Amount");
  sheet->GetRange(u"C2")->SetValue(u"Share");
  sheet->GetRange(u"D2")->SetValue(u"When");
  auto head = sheet->GetRange(u"A2:D2");
  head->GetFont()->SetItalic(true);
  head->GetFont()->SetColorIndex(5);  // blue
  head->GetBorders()->GetBorder(xlEdgeBottom)->SetLineStyle(xlDouble);
  // One text for each encoding case: characters that windows-1252 has, characters it lacks, a line
  // break inside a cell, and plain ASCII.
  const char16_t* items[] = {u"Caf\u00E9 \u20AC", u"\u65E5\u672C", u"Line one\nline two", u"Total"};
  for (int i = 0; i < 4; ++i) {
    sheet->Cells(3 + i, 1)->SetValue(items[i]);
    // Rows 3 to 6 get 1234.5, -1234.5, 3703.5 and 4938. The single negative value is there for the
    // second section of the number format set on B3:B6.
    sheet->Cells(3 + i, 2)->SetValue(Variant(i == 1 ? -1234.5 : 1234.5 * (i + 1)));
    // With the format 0% the shares 0.125, 0.25, 0.375 and 0.5 show as 13%, 25%, 38% and 50%: the
    // halves 12.5 and 37.5 round up.
    sheet->Cells(3 + i, 3)->SetValue(Variant(0.125 * (i + 1)));
    // The fraction .64 is a time of day, which the date format below does not show: 45306.64 reads
    // January 15, 2024.
    sheet->Cells(3 + i, 4)->SetValue(Variant(45306.64 + i));
  }
  sheet->GetRange(u"A5")->SetWrapText(Variant(true));
  sheet->GetRange(u"B3:B6")->SetNumFormat(u"#,##0.00;[Red]-#,##0.00");
  sheet->GetRange(u"C3:C6")->SetNumFormat(u"0%");
  sheet->GetRange(u"D3:D6")->SetNumFormat(u"mmmm\\ d\\,\\ yyyy");
  sheet->GetRange(u"B3:B6")->SetHAlign(xlHAlignRight);
  sheet->GetRange(u"A3:D6")->GetBorders()->SetLineStyle(xlContinuous);
  sheet->GetRange(u"A6:D6")->GetBorders()->GetBorder(xlEdgeTop)->SetWeight(xlThick);
  sheet->GetRange(u"A6")->GetFont()->SetName(u"Courier New");
  sheet->GetRange(u"C4:C5")->GetInterior()->SetColorIndex(4);  // bright green
  // A pattern whose colour is automatic, so this fill has no palette colour of its own, unlike
  // C4:C5.
  sheet->GetRange(u"D4")->GetInterior()->SetPattern(xlPatternGray50);
  sheet->GetRange(u"D4")->GetInterior()->SetColorIndex(xlAutomatic);
  // This area also covers E4 and E5, so rows 4 and 5 of the table have one cell fewer than row 3.
  sheet->GetRange(u"E3:E5")->Merge();
  sheet->GetRange(u"E3")->SetValue(u"tall");
  sheet->GetRange(u"E3")->SetVAlign(xlVAlignCenter);
  sheet->GetRange(u"E3:E5")->GetBorders()->SetLineStyle(xlDash);
  sheet->GetRange(u"E3:E5")->GetBorders()->SetColorIndex(3);  // red
  sheet->GetRange(u"A1")->SetColumnWidth(Variant(20.0));
  sheet->GetRange(u"D1")->SetColumnWidth(Variant(18.0));
  // Row 7 holds values that do not render as ordinary numbers or texts. The interop test expects
  // #DIV/0! for error 7, #NUM! for the infinity, True for the boolean, and the plain number
  // 3000000 for a serial too large to be a date.
  sheet->GetRange(u"A7")->SetValue(Variant::Error(7));
  sheet->GetRange(u"B7")->SetValue(Variant(std::numeric_limits<double>::infinity()));
  sheet->GetRange(u"C7")->SetValue(true);
  sheet->GetRange(u"D7")->SetValue(Variant(3e6));
  sheet->GetRange(u"D7")->SetNumFormat(u"yyyy-mm-dd");
}

// Pins the small conversion functions on their own, so that a wrong page can be told apart from a
// wrong unit, colour or line word.
TEST(HTMLHelpers, UnitsColoursAndLines) {
  struct Num {
    double value;
    const char16_t* text;
  };
  // Lengths keep one decimal and lose a leading zero: 49.49 gives 49.5 and -0.5 gives -.5. What
  // rounds to nothing is a plain 0 (0.04), and so are a huge value and NaN, which would otherwise
  // put invalid text into the CSS.
  const Num nums[] = {{0.5, u".5"},  {1.5, u"1.5"},   {2.0, u"2"},   {49.49, u"49.5"}, {15, u"15"},
                      {0, u"0"},     {0.04, u"0"},    {-0.5, u"-.5"}, {0.1f, u".1"},   {1e300, u"0"},
                      {std::numeric_limits<double>::quiet_NaN(), u"0"}};
  for (const Num& n : nums) EXPECT_EQ(platform::FloattoHTML(n.value), n.text) << n.value;

  // Colours are stored with red in the lowest byte, CSS writes red first: 0x00336699 has red 99,
  // green 66 and blue 33, hence #996633.
  EXPECT_EQ(TXLSHTMLExport::GetCSSColor(0x00336699), "#996633");
  EXPECT_EQ(TXLSHTMLExport::GetCSSColor(0x000000FF), "#FF0000");
  struct Line {
    int weight, style;
    const char* text;
  };
  const Line lines[] = {{xlThin, xlContinuous, ".5pt"}, {xlMedium, xlContinuous, "1.5pt"}, {xlThick, xlContinuous, "2pt"},
                        {xlHairline, xlContinuous, ".1pt"}, {xlThin, xlDouble, "2pt"}};
  for (const Line& l : lines) EXPECT_EQ(TXLSHTMLExport::GetCSSLineWeight(l.weight, l.style), l.text);
  EXPECT_EQ(TXLSHTMLExport::GetCSSLineStyle(xlContinuous), "solid");
  EXPECT_EQ(TXLSHTMLExport::GetCSSLineStyle(xlSlantDashDot), "dashed");
  EXPECT_EQ(TXLSHTMLExport::GetCSSLineStyle(xlDot), "dotted");
  EXPECT_EQ(TXLSHTMLExport::GetCSSLineStyle(xlDouble), "double");
  // An unknown style yields an empty string, not a default style.
  EXPECT_EQ(TXLSHTMLExport::GetCSSLineStyle(99), "");

  TXLSHTMLExport e;
  // The returned text is a piece of a tag, so its trailing space is part of the contract. An empty
  // value aligns like a number, while a date aligns left like text.
  EXPECT_EQ(e.GetDefaultHAlign(Variant(1.5)), "align=right ");
  EXPECT_EQ(e.GetDefaultHAlign(Variant()), "align=right ");
  EXPECT_EQ(e.GetDefaultHAlign(Variant(u"a")), "align=left ");
  EXPECT_EQ(e.GetDefaultHAlign(Variant::Date(1)), "align=left ");
}

TEST(HTMLPage, CellsClassesSizesAndMerges) {
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  // One cell: one column, one row, one cell, its rule once.
  sheet->GetRange(u"B2")->SetValue(Variant(7.0));
  // Class names are built from the cell's XF index, which the workbook assigns; reading it here
  // keeps the test free of a fixed number.
  const std::string f = "f" + std::to_string(sheet->GetRange(u"B2")->XFIndex());
  std::string p = Page(*sheet->GetRange(u"B2"));
  EXPECT_EQ(test::Count(p, "<col "), 1u);
  EXPECT_EQ(test::Count(p, "<tr>"), 1u);
  EXPECT_EQ(test::Count(p, "<td "), 1u);
  // The width appears twice in two units: 66 pixels at 96 to the inch are 49.5 points at 72 to the
  // inch.
  EXPECT_NE(p.find(" <col width=66 style='width:49.5pt' >"), std::string::npos) << p;
  EXPECT_NE(p.find("<table border=0 cellpadding=0 cellspacing=0 width=66 "), std::string::npos);
  EXPECT_NE(p.find("align=right  class=" + f + ">7</td>"), std::string::npos) << p;
  // The " {" after the name stops this from also counting longer class names that begin with the
  // same characters.
  EXPECT_EQ(test::Count(p, " td." + f + " {"), 1u);
  EXPECT_NE(p.find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"),
            std::string::npos);

  // Two cells of one format share the class; text aligns left; a set height shows on the row.
  sheet->GetRange(u"C2")->SetValue(u"x");
  // 15 points become 20 pixels. Only the first cell of the row carries the height, as the two
  // expected tags below show. The alignment sits in the tag and not in the class, because both
  // cells share one class but hold a number and a text.
  sheet->GetRange(u"B2:C2")->SetRowHeight(Variant(15.0));
  p = Page(*sheet->GetRange(u"B2:C2"));
  EXPECT_EQ(test::Count(p, " td." + f + " {"), 1u);
  EXPECT_NE(p.find("<td  height=20 style='height:15pt' align=right  class=" + f + ">7</td>"), std::string::npos) << p;
  EXPECT_NE(p.find("<td align=left  class=" + f + ">x</td>"), std::string::npos) << p;

  // A 2 x 2 merged area: one cell with both spans, the covered cells nothing.
  sheet->GetRange(u"B4:C5")->Merge();
  p = Page(*sheet->GetRange(u"B4:C5"));
  EXPECT_EQ(test::Count(p, "<td "), 1u) << p;
  // The merged area is empty, hence the right alignment that GetDefaultHAlign gives an empty
  // value.
  EXPECT_NE(p.find("colspan=2 rowspan=2 align=right  class=" + f + ">"), std::string::npos) << p;
  // A different format at the top-right corner: a class of the three XFs, its right border from there.
  // (covered cells keep their formats: set before the merge)
  sheet->GetRange(u"E4")->GetBorders()->GetBorder(xlEdgeRight)->SetLineStyle(xlContinuous);
  const int tr = sheet->GetRange(u"E4")->XFIndex();
  sheet->GetRange(u"D4:E5")->Merge();
  p = Page(*sheet->GetRange(u"D4:E5"));
  // With a common XF of 15 and a top-right XF of 21 the class would be f15r21b15. f.substr(1)
  // drops the leading "f" to leave the bare number.
  const std::string key = f + "r" + std::to_string(tr) + "b" + f.substr(1);
  EXPECT_NE(p.find("class=" + key + ">"), std::string::npos) << p;
  const size_t rule = p.find(" td." + key + " {");
  // Fatal on purpose: the position is the start of the next search and of the substr in its
  // message, and substr throws when given npos.
  ASSERT_NE(rule, std::string::npos) << p;
  EXPECT_NE(p.find("border-right: .5pt solid #000000; }", rule), std::string::npos) << p.substr(rule, 400);

  // A range that cuts merged areas grows over them (B4:C5 and D4:E5): no span leaves the table.
  p = Page(*sheet->GetRange(u"C5:D5"));
  // C5:D5 is one row of two columns, but the page covers B4:E5: two rows, four columns, and one
  // cell for each of the two merged areas.
  EXPECT_EQ(test::Count(p, "<tr>"), 2u) << p;
  EXPECT_EQ(test::Count(p, "<col "), 4u) << p;
  EXPECT_EQ(test::Count(p, "colspan=2 rowspan=2 "), 2u) << p;
  EXPECT_EQ(test::Count(p, "<td "), 2u) << p;
}

TEST(HTMLPage, TextsAreEscapedAndEncoded) {
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->GetRange(u"A1")->SetValue(u"<b>&\"\u00E9\u20AC\u65E5\U0001F600\x01");
  sheet->GetRange(u"A2")->SetValue(u"one\ntwo");
  sheet->GetRange(u"A1")->GetFont()->SetName(u"My \"Font\" \\ </style> \u65E5");
  const std::string p = Page(*sheet->GetRange(u"A1:A2"));
  EXPECT_NE(p.find(">&lt;b&gt;&amp;&quot;\xE9\x80&#26085;&#128512;&#65533;</td>"), std::string::npos) << p;
  EXPECT_NE(p.find(">one<br>two</td>"), std::string::npos) << p;
  EXPECT_NE(p.find("font-family: \"My \\\"Font\\\" \\\\ \\3C /style\\3E  \\65E5 \";"), std::string::npos) << p;
}

TEST(HTMLPage, RenderingNeverFails) {
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->GetRange(u"A1")->SetValue(Variant::Error(7));
  sheet->GetRange(u"A2")->SetValue(Variant(std::numeric_limits<double>::infinity()));
  // Neither serial can be shown as a date: one is negative, the other lies past the year 9999. The
  // page falls back to the plain number instead of failing.
  sheet->GetRange(u"A3")->SetValue(Variant(-700000.0));
  sheet->GetRange(u"A3")->SetNumFormat(u"yyyy-mm-dd");
  sheet->GetRange(u"A4")->SetValue(Variant(3e6));
  sheet->GetRange(u"A4")->SetNumFormat(u"dd/mm/yyyy");
  const std::string p = Page(*sheet->GetRange(u"A1:A4"));
  EXPECT_NE(p.find(">#DIV/0!</td>"), std::string::npos) << p;
  EXPECT_NE(p.find(">-700000</td>"), std::string::npos) << p;
  EXPECT_NE(p.find(">3000000</td>"), std::string::npos) << p;
  // An infinite number cannot be stored; whatever the cell holds, the page is whole.
  EXPECT_NE(p.find("</table></body></html>"), std::string::npos);
}

TEST(HTMLPage, FailuresGiveMinusOneAndKeepTheOldFile) {
  const std::string dir = test::ScratchDir("html_fail");
  const std::string file = dir + "/kept.htm";
  test::WriteFile(file, {'o', 'l', 'd'});
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->GetRange(u"A1")->SetValue(u"a");
  auto range = sheet->GetRange(u"A1");

  EXPECT_EQ(sheet->SaveAsHTML(dir + "/no/such/folder/x.htm"), -1);
  EXPECT_EQ(range->SaveAsHTML(dir + "/no/such/folder/x.htm"), -1);
  // This stream has less room than the page needs, so the failure comes while writing, not when
  // opening the target.
  test::TShortStream shortStream(100);
  EXPECT_EQ(sheet->SaveAsHTML(shortStream), -1);
  EXPECT_EQ(book.SaveAs(dir + "/no/such/folder/x.htm", xlHTML), -1);
  TMemoryStream stream;
  EXPECT_EQ(book.SaveAs(stream, xlHTML), -1);  // no stream form
  EXPECT_EQ(test::FileText(file), "old");

  // A deleted sheet: nothing written, the old file stays.
  auto gone = book.GetWorksheets().Add();
  // The range is taken before the deletion, so both objects outlive their sheet; their exports
  // must notice that and answer -1.
  auto goneRange = gone->GetRange(u"A1");
  gone->Delete();
  EXPECT_EQ(gone->SaveAsHTML(file), -1);
  EXPECT_EQ(goneRange->SaveAsHTML(file), -1);
  EXPECT_EQ(gone->SaveAsHTML(stream), -1);
  EXPECT_EQ(test::FileText(file), "old");
  // No temporary file (a hidden one beside the target) is left.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();

  // No sheets: nothing written.
  TXLSWorkbook empty;
  EXPECT_EQ(empty.SaveAsHTML(file), -1);
  EXPECT_EQ(test::FileText(file), "old");

  // The same sheet and file now succeed, which shows that the earlier -1 results came from the bad
  // targets and the deleted sheet.
  EXPECT_EQ(sheet->SaveAsHTML(file), 1);
  EXPECT_NE(test::FileText(file).find(">a</td>"), std::string::npos);
  // SaveAs with the HTML format is the same page, for sheets and ranges, files and streams.
  const std::string viaSaveAs = dir + "/saveas.htm";
  EXPECT_EQ(sheet->SaveAs(viaSaveAs, xlHTML), 1);
  EXPECT_EQ(test::FileText(viaSaveAs), test::FileText(file));
  TMemoryStream sheetStream, rangeStream, rangeHtml;
  EXPECT_EQ(sheet->SaveAs(sheetStream, xlHTML), 1);
  EXPECT_EQ(range->SaveAs(rangeStream, xlHTML), 1);
  EXPECT_EQ(range->SaveAsHTML(rangeHtml), 1);
  EXPECT_EQ(rangeStream.Bytes(), rangeHtml.Bytes());
  EXPECT_EQ(std::string(sheetStream.Bytes().begin(), sheetStream.Bytes().end()), test::FileText(file));
  EXPECT_EQ(gone->SaveAs(viaSaveAs, xlHTML), -1);
}

TEST(HTMLBook, FramesetFolderAndLinks) {
  const std::string dir = test::ScratchDir("html_frameset");
  TXLSWorkbook book;
  // Each sheet holds its own number, so a page in the wrong file would be noticed.
  for (int i = 0; i < 3; ++i) book.GetWorksheets().Add()->GetRange(u"A1")->SetValue(Variant(i + 1));
  book.GetWorksheets().GetSheet(3)->SetWorkSheetName(u"R&D \u65E5");
  // The active sheet decides which page the main frame loads first, hence Sheet002.htm below.
  book.GetWorksheets().GetSheet(2)->Activate();
  const std::string file = dir + "/My Book.htm";
  ASSERT_EQ(book.SaveAs(file, xlHTML), 1);
  const std::string folder = dir + "/My Book.files";
  for (const char* f : {"tabstrip.htm", "Sheet001.htm", "Sheet002.htm", "Sheet003.htm"})
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + f)) << f;
  const std::string main = test::FileText(file);
  // The folder on disk has a real space in its name, the link has %20. Links from the main file
  // name the folder; those in tabstrip.htm do not, as it lies beside the pages.
  EXPECT_NE(main.find("<frame src=\"My%20Book.files/Sheet002.htm\" name=\"frSheet\">"), std::string::npos) << main;
  EXPECT_NE(main.find("<frame src=\"My%20Book.files/tabstrip.htm\" name=\"frTabs\""), std::string::npos);
  const std::string tabs = test::FileText(folder + "/tabstrip.htm");
  // The sheet's name is escaped like cell text, while the file name comes from its position and so
  // needs no escaping.
  EXPECT_NE(tabs.find("<a href=\"Sheet003.htm\" target=\"frSheet\"><font face=\"Arial\" color=\"#000000\">"
                      "R&amp;D &#26085;</font>"),
            std::string::npos)
      << tabs;
  EXPECT_NE(test::FileText(folder + "/Sheet002.htm").find(">2</td>"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();  // no temporary file left
  if (HaveHtml5lib()) {
    for (const std::string& f : {file, folder + "/tabstrip.htm", folder + "/Sheet001.htm"})
      EXPECT_EQ(HtmlCheck(f), "ok\n") << f;
  }

  // One sheet: the page itself, no folder.
  TXLSWorkbook one;
  one.GetWorksheets().Add()->GetRange(u"A1")->SetValue(u"solo");
  ASSERT_EQ(one.SaveAsHTML(dir + "/One.html"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "/One.files"));
  EXPECT_NE(test::FileText(dir + "/One.html").find(">solo</td>"), std::string::npos);
}

TEST(HTMLInterop, FormattedBookParsesAndFillsItsColumns) {
  if (!HaveHtml5lib()) GTEST_SKIP() << "python3 html5lib missing";
  const std::string dir = test::ScratchDir("html_formatted");
  TXLSWorkbook book;
  BuildFormatted(book);
  const std::string file = dir + "/formatted.html";
  ASSERT_EQ(book.SaveAsHTML(file), 1);
  const std::string dump = HtmlCheck(file, true);
  // Cells are joined by " | " and a spanned cell starts with columns x rows, as in 4x1. A trailing
  // separator stands for an empty last cell; rows 4 and 5 have none because the tall cell covers
  // that column. A line break adds no character, hence "Line oneline two".
  const std::string expected =
      "4x1:Quarterly <report> & \"notes\" | \n"
      "Item | Amount | Share | When | \n"
      "Caf\u00E9 \u20AC | 1,234.50 | 13% | January 15, 2024 | 1x3:tall\n"
      "\u65E5\u672C | -1,234.50 | 25% | January 16, 2024\n"
      "Line oneline two | 3,703.50 | 38% | January 17, 2024\n"
      "Total | 4,938.00 | 50% | January 18, 2024 | \n"
      "#DIV/0! | #NUM! | True | 3000000 | \n"
      "ok\n";
  EXPECT_EQ(dump, expected);
}

TEST(HTMLInterop, CorpusFilesParseAndFillTheirColumns) {
  if (!HaveHtml5lib()) GTEST_SKIP() << "python3 html5lib missing";
  const std::string dir = test::ScratchDir("html_corpus_check");
  for (const char* name : {"poi/43493.xls", "poi/57231_MixedGasReport.xls", "poi/57925.xls"}) {
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(test::CorpusDir() + "/" + name), 1) << name;
    const auto sheets = book.GetWorksheets().GetCount();
    for (int i = 1; i <= sheets; ++i) {
      // The names repeat for each workbook, so a page replaces the one of the book before. The
      // fatal check on the export keeps an old page from being judged in its place.
      const std::string file = dir + "/page" + std::to_string(i) + ".htm";
      ASSERT_EQ(book.GetWorksheets().GetSheet(i)->SaveAsHTML(file), 1) << name << " sheet " << i;
      EXPECT_EQ(HtmlCheck(file), "ok\n") << name << " sheet " << i;
    }
  }
}

TEST(HTMLCorpus, EveryFileThatOpensExports) {
  const std::string dir = test::ScratchDir("html_corpus");
  for (const std::string& path : test::CorpusFiles()) {
    TXLSWorkbook book;
    // Files that the reader rejects are passed over; this test is about export only.
    if (book.Open(path) != 1) continue;
    int64_t cells = 0;
    for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) {
      auto sheet = book.GetWorksheets().GetSheet(i);
      test::TCountingStream page;
      EXPECT_EQ(sheet->SaveAsHTML(page), 1) << path << " sheet " << i;
      EXPECT_GT(page.FWritten, 0u);
      cells += sheet->GetUsedRange()->GetCellsCount();
    }
    // The files (frameset, folder, pages) where they stay small: one file
    // fills all four corners of a sheet, a page of 16.7 million cells.
    if (cells <= 1000000) {
      // All books share one target, so this also exports over the file and folder that an earlier
      // book left.
      EXPECT_EQ(book.SaveAs(dir + "/book.htm", xlHTML), 1) << path;
    }
  }
}

}  // namespace
}  // namespace tessel
