// Links to other workbooks and 3-D references through a read and a save: the
// SUPBOOK, EXTERNNAME, XCT and CRN records come back byte for byte, every
// formula keeps its text, and damaged link records are passed over.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "formula/qxCalc.h"
#include "formula/qxExternSheet.h"
#include "formula/qxFormula.h"
#include "platform/CodePage.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Result.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/ReaderRecords.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::Record;


// A value as its kind and text or number, for readable comparisons.
std::string Show(const Variant& v) {
  switch (v.Type()) {
    case VarType::String: return "s:" + platform::ToUtf8(v.AsString());
    case VarType::Error: return "e:" + std::to_string(int(v.AsDouble()));
    case VarType::Double:
    case VarType::Integer: return "n:" + std::to_string(v.AsDouble());
    default: return "t" + std::to_string(static_cast<int>(v.Type()));
  }
}

constexpr uint16_t kSUPBOOK = 0x01AE, kEXTERNNAME = 0x0023, kXCT = 0x0059, kCRN = 0x005A, kCONTINUE = 0x003C,
                   kEXTERNSHEET = 0x0017;

// The link records of a workbook stream with their CONTINUE bodies joined;
// the own SUPBOOK without its sheet count (a save writes its own).
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> LinkRecords(const std::vector<uint8_t>& stream) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
  bool open = false;
  for (const Record& r : test::ParseRecords(stream)) {
    if (r.id == kSUPBOOK || r.id == kEXTERNNAME || r.id == kXCT || r.id == kCRN) {
      out.emplace_back(r.id, r.body);
      open = true;
    } else if (r.id == kCONTINUE && open) {
      out.back().second.insert(out.back().second.end(), r.body.begin(), r.body.end());
    } else {
      open = false;
    }
  }
  for (auto& [id, body] : out)
    if (id == kSUPBOOK && body.size() == 4 && body[2] == 0x01 && body[3] == 0x04) body.erase(body.begin(), body.begin() + 2);
  return out;
}

std::vector<uint8_t> WorkbookStream(const std::string& file) {
  std::vector<uint8_t> s = test::ReadStream(file, u"Workbook");
  return s.empty() ? test::ReadStream(file, u"Book") : s;
}

using CellKey = std::tuple<int, uint32_t, uint32_t>;  // sheet, row, column

std::map<CellKey, std::string> FormulaTexts(TXLSWorkbook& book) {
  std::map<CellKey, std::string> out;
  for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) {
    auto sheet = book.GetWorksheets().Get(i);
    auto& cells = TXLSWorksheet::Of(*sheet).Cells();
    cells.ForEachCell([&](uint32_t row, uint32_t col, TXLSCellRef& cell) {
      TXLSCompiledFormula* f = cell.GetHasFormula() ? cells.GetCompiledFormula(cell) : nullptr;
      if (!f) return;
      out[{i, row, col}] =
          platform::ToUtf8(TXLSBook::Of(book).GetUnCompiledFormula(*f, int(row), int(col), sheet->GetSheetID()));
    });
  }
  return out;
}

std::string FormulaAt(const std::map<CellKey, std::string>& texts, int sheet, uint32_t row, uint32_t col) {
  const auto it = texts.find({sheet, row, col});
  return it == texts.end() ? std::string("(none)") : it->second;
}

// ---------------------------------------------------------------- corpus

struct LinkFile {
  const char* file;
  size_t links;  // SUPBOOK, EXTERNNAME, XCT and CRN records
  // One formula and the text it must show (sheet 1-based, row and column 0-based).
  int sheet;
  uint32_t row, col;
  const char* text;
};

const LinkFile kLinkFiles[] = {
    {"poi/56450.xls", 20921, 0, 0, 0, nullptr},  // EXTERNSHEET over CONTINUE, 18390 CRNs
    {"poi/XRefCalc.xls", 15, 0, 0, 0, nullptr},
    {"poi/multibookFormulaA.xls", 6, 1, 1, 0, "='[multibookFormulaB.xls]BSheet1'!$B$2+2*A3"},
    {"poi/27364.xls", 8, 1, 2, 0, "='[link_sub.xls]Sheet1'!$A$3"},  // the own SUPBOOK second
    {"poi/atp.xls", 9, 1, 0, 1, "=DELTA(1.3;1.5)"},                  // add-in functions
    {"poi/externalFunctionExample.xls", 5, 1, 2, 0, "=YEARFRAC(B3;C3;D3)"},
    {"poi/30978-deleted.xls", 1, 0, 0, 0, nullptr},
    {"poi/3dFormulas.xls", 1, 1, 6, 0, "=SUM('Sh3'!A1:A4)"},
    {"poi/ex45978-extraLinkTableSheets.xls", 60, 1, 1, 1, "='Data'!$A2"},
};

TEST(ExternLinksCorpus, LinkRecordsAndFormulasSurviveASave) {
  for (const LinkFile& c : kLinkFiles) {
    SCOPED_TRACE(c.file);
    const std::string path = test::CorpusDir() + "/" + c.file;
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(path), 1);
    const auto before = LinkRecords(WorkbookStream(path));
    EXPECT_EQ(before.size(), c.links);
    const std::string out = test::ScratchDir("extern-links") + "/saved.xls";
    ASSERT_EQ(book.SaveAs(out), 1);
    const auto after = LinkRecords(WorkbookStream(out));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(after[i].first, before[i].first) << i;
      ASSERT_EQ(after[i].second, before[i].second) << "record " << i << " id " << before[i].first;
    }
    const auto texts = FormulaTexts(book);
    if (c.text) {
      EXPECT_EQ(FormulaAt(texts, c.sheet, c.row, c.col), c.text);
    }
    TXLSWorkbook again;
    ASSERT_EQ(again.Open(out), 1);
    EXPECT_EQ(FormulaTexts(again), texts);
    if (test::HaveTools()) {
      EXPECT_EQ(test::BiffCheck(out), "ok\n");
    }
  }
}


// ---------------------------------------------------------------- 3-D references

// Sheets Sheet1..Sheet3 with 1, 10, 100 in A1 and 2, 20, 200 in B2, and a
// fourth sheet for the formulas.
void FillThreeSheets(TXLSWorkbook& wb) {
  for (int i = 1; i <= 4; ++i) wb.Sheets().Add();
  for (int i = 1; i <= 3; ++i) {
    auto s = wb.Sheets().Get(i);
    s->GetRange(u"A1")->SetValue(Variant(std::pow(10.0, i - 1)));
    s->GetRange(u"B2")->SetValue(Variant(2 * std::pow(10.0, i - 1)));
  }
}

Variant Formula(TXLSWorkbook& wb, int sheet, const char16_t* cell) {
  return wb.Sheets().Get(sheet)->GetRange(cell)->GetFormula();
}

Variant Value(TXLSWorkbook& wb, int sheet, const char16_t* cell) {
  return wb.Sheets().Get(sheet)->GetRange(cell)->GetValue();
}

TEST(ThreeDReferences, CompileCalculateShowAndSave) {
  struct Case {
    const char16_t* formula;
    const char16_t* text;
    Variant value;
  };
  const Case cases[] = {
      {u"=SUM(Sheet1:Sheet3!A1:B2)", u"=SUM('Sheet1':'Sheet3'!A1:B2)", Variant(333.0)},
      {u"=SUM('Sheet3:Sheet1'!A1)", u"=SUM('Sheet1':'Sheet3'!A1)", Variant(111.0)},  // first sheet first
      {u"=sheet2!B2*2", u"='Sheet2'!B2*2", Variant(40.0)},   // sheet names without regard to case
      {u"='SHEET1':Sheet2!A1", u"='Sheet1':'Sheet2'!A1", Variant()},  // several sheets as one value
      {u"=Sheet3!A1+Sheet1!A1", u"='Sheet3'!A1+'Sheet1'!A1", Variant(101.0)},
  };
  TXLSWorkbook wb;
  FillThreeSheets(wb);
  const char16_t* cells[] = {u"A1", u"A2", u"A3", u"A4", u"A5"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    wb.Sheets().Get(4)->GetRange(cells[i])->SetValue(Variant(cases[i].formula));
    EXPECT_EQ(Show(Formula(wb, 4, cells[i])), Show(Variant(cases[i].text))) << i;
    if (!cases[i].value.IsEmptyOrNull()) {
      EXPECT_EQ(Show(Value(wb, 4, cells[i])), Show(cases[i].value)) << i;
    }
  }
  for (int format : {xlExcel97, xlExcel5}) {
    SCOPED_TRACE(format);
    TMemoryStream out;
    ASSERT_EQ(wb.SaveAs(out, format), 1);
    TXLSWorkbook again;
    TMemoryStream in(out.Bytes());
    ASSERT_EQ(again.Open(in), 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(Show(Formula(again, 4, cells[i])), Show(Variant(cases[i].text))) << i;
      if (!cases[i].value.IsEmptyOrNull()) {
        EXPECT_EQ(Show(Value(again, 4, cells[i])), Show(cases[i].value)) << i;
      }
    }
  }
}

TEST(ThreeDReferences, FollowMovedSheetsAndGiveRefErrorsForDeletedOnes) {
  TXLSWorkbook wb;
  FillThreeSheets(wb);
  auto f = wb.Sheets().Get(4);
  f->GetRange(u"A1")->SetValue(Variant(u"=SUM(Sheet1:Sheet3!A1)"));
  f->GetRange(u"A2")->SetValue(Variant(u"=Sheet2!A1"));
  f->GetRange(u"A3")->SetValue(Variant(u"=SUM(Sheet1:Sheet2!A1)"));
  wb.Sheets().MoveSheet(2, 1);  // Sheet2, Sheet1, Sheet3, Sheet4
  EXPECT_EQ(Show(Formula(wb, 4, u"A2")), Show(Variant(u"='Sheet2'!A1")));
  EXPECT_EQ(Show(Value(wb, 4, u"A2")), Show(Variant(10.0)));
  // Sheet1..Sheet3 now spans the sheets from Sheet1 to Sheet3: Sheet2 stands outside.
  EXPECT_EQ(Show(Value(wb, 4, u"A1")), Show(Variant(101.0)));
  // Sheet1:Sheet2 is the first two sheets, in whichever order they stand.
  EXPECT_EQ(Show(Value(wb, 4, u"A3")), Show(Variant(11.0)));
  wb.Sheets().Get(3)->Delete();  // Sheet3, the end of the first range
  EXPECT_EQ(Show(Formula(wb, 3, u"A1")), Show(Variant(u"=SUM(#REF!A1)")));
  EXPECT_EQ(Show(Value(wb, 3, u"A1")), Show(Variant::Error(xlsErrRef)));
  EXPECT_EQ(Show(Value(wb, 3, u"A2")), Show(Variant(10.0)));
  // Saved, the reference keeps its tokens through one XTI of the own SUPBOOK with sheet 0xFFFF.
  const std::string path = test::ScratchDir("three-d-deleted") + "/d.xls";
  ASSERT_EQ(wb.SaveAs(path), 1);
  size_t lost = 0;
  for (const Record& r : test::ParseRecords(WorkbookStream(path)))
    if (r.id == kEXTERNSHEET)
      for (size_t i = 0; i < r.Word(0); ++i)
        if (r.Word(2 + 6 * i + 2) == 0xFFFF) {
          ++lost;
          EXPECT_EQ(r.Word(2 + 6 * i), 0);
          EXPECT_EQ(r.Word(2 + 6 * i + 4), 0xFFFF);
        }
  EXPECT_EQ(lost, 1u);
  TXLSWorkbook again;
  ASSERT_EQ(again.Open(path), 1);
  EXPECT_EQ(Show(Formula(again, 3, u"A1")), Show(Variant(u"=SUM(#REF!A1)")));
  EXPECT_EQ(Show(Value(again, 3, u"A1")), Show(Variant::Error(xlsErrRef)));
  if (test::HaveTools()) {
    EXPECT_EQ(test::BiffCheck(path), "ok\n");
  }
}

// ---------------------------------------------------------------- other workbooks

TEST(OtherWorkbooks, TextCompilesBackWhenTheFileLinksTheBook) {
  TXLSWorkbook wb;
  ASSERT_EQ(wb.Open(test::CorpusDir() + "/poi/27364.xls"), 1);
  auto s = wb.Sheets().Get(1);
  const Variant cached = s->GetRange(u"A3")->GetValue();
  struct Case {
    const char16_t* formula;
    const char16_t* text;  // nullptr: stays text
  };
  const Case cases[] = {
      {u"='[link_sub.xls]Sheet1'!A1", u"='[link_sub.xls]Sheet1'!A1"},
      {u"='[LINK_SUB.XLS]sheet2'!B2+1", u"='[link_sub.xls]Sheet2'!B2+1"},
      {u"=SUM('[link_sub.xls]Sheet1:Sheet3'!A1:A2)", u"=SUM('[link_sub.xls]Sheet1:Sheet3'!A1:A2)"},
      {u"='[Other.xls]Sheet1'!A1", nullptr},      // a workbook the file does not link
      {u"='[link_sub.xls]Nowhere'!A1", nullptr},  // a sheet it does not have
  };
  int32_t before = TXLSBook::Of(wb).ExternRefs().GetSupBook().GetCount();
  for (const Case& c : cases) {
    auto cell = s->GetRange(u"D1");
    cell->SetValue(Variant(c.formula));
    if (c.text) {
      EXPECT_TRUE(cell->GetHasFormula());
      EXPECT_EQ(Show(cell->GetFormula()), Show(Variant(c.text)));
    } else {
      EXPECT_FALSE(cell->GetHasFormula());
      EXPECT_EQ(Show(cell->GetValue()), Show(Variant(c.formula)));
    }
  }
  EXPECT_EQ(TXLSBook::Of(wb).ExternRefs().GetSupBook().GetCount(), before);  // no SUPBOOK made from text
  // What the file read keeps its cached result: such references are not calculated.
  EXPECT_EQ(Show(s->GetRange(u"A3")->GetFormula()), Show(Variant(u"='[link_sub.xls]Sheet1'!$A$3")));
  EXPECT_EQ(Show(cached), "n:300.000000");
  TMemoryStream out;
  ASSERT_EQ(wb.SaveAs(out, xlExcel97), 1);
  TXLSWorkbook again;
  TMemoryStream in(out.Bytes());
  ASSERT_EQ(again.Open(in), 1);
  EXPECT_EQ(Show(again.Sheets().Get(1)->GetRange(u"A3")->GetValue()), Show(cached));
}

TEST(OtherWorkbooks, AddInNamesKeepTheirTokensAndAreNotCalculated) {
  const std::string path = test::CorpusDir() + "/poi/atp.xls";
  TXLSWorkbook wb;
  ASSERT_EQ(wb.Open(path), 1);
  auto& cells = TXLSWorksheet::Of(*wb.Sheets().Get(1)).Cells();
  TXLSCellRef* cell = cells.GetValue(0, 1);
  ASSERT_NE(cell, nullptr);
  TXLSCompiledFormula* f = cells.GetCompiledFormula(*cell);
  ASSERT_NE(f, nullptr);
  wb.Sheets().Get(1)->GetRange(u"Z1")->SetValue(Variant(1.0));  // the cached results no longer hold
  Variant v;
  EXPECT_EQ(TXLSBook::Of(wb).GetFormulaValue(1, *f, 0, 1, v), xlsCalcCannot);
  // The EXTERNNAME index and the add-in SUPBOOK's XTI are written as read.
  const std::string out = test::ScratchDir("atp-save") + "/a.xls";
  ASSERT_EQ(wb.SaveAs(out), 1);
  auto nameX = [](const std::string& file) {
    std::vector<std::vector<uint8_t>> tokens;
    for (const Record& r : test::ParseRecords(WorkbookStream(file)))
      if (r.id == 0x0006 && r.body.size() > 22 && r.body[22] == 0x39)
        tokens.emplace_back(r.body.begin() + 22, r.body.begin() + 29);
    return tokens;
  };
  const auto before = nameX(path), after = nameX(out);
  EXPECT_EQ(before.size(), 7u);
  EXPECT_EQ(after, before);
}


// The text of an add-in call compiles back to the call: set as a formula it
// writes the same name token and call as the file's own cell.
TEST(OtherWorkbooks, AddInCallTextCompilesBackToTheCall) {
  TXLSWorkbook wb;
  ASSERT_EQ(wb.Open(test::CorpusDir() + "/poi/atp.xls"), 1);
  auto sheet = wb.Sheets().Get(1);
  const Variant shown = sheet->GetRange(u"B1")->GetFormula();
  ASSERT_EQ(shown.Type(), VarType::String);
  ASSERT_EQ(shown.AsString().rfind(u"=", 0), 0u);
  sheet->GetRange(u"D1")->SetValue(shown);
  EXPECT_EQ(Show(sheet->GetRange(u"D1")->GetFormula()), Show(shown));
  // Without case, and an unknown name stays text.
  std::u16string lower = shown.AsString();
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  sheet->GetRange(u"D2")->SetValue(Variant(lower));
  EXPECT_EQ(Show(sheet->GetRange(u"D2")->GetFormula()), Show(shown));
  sheet->GetRange(u"D3")->SetValue(Variant(u"=NOSUCHADDIN(1)"));
  EXPECT_EQ(Show(sheet->GetRange(u"D3")->GetValue()), "s:=NOSUCHADDIN(1)");
  const std::string out = test::ScratchDir("atp-text") + "/a.xls";
  ASSERT_EQ(wb.SaveAs(out, xlExcel97), 1);
  std::map<int, std::vector<uint8_t>> tokens;  // column -> rgce of row 1
  for (const Record& r : test::ParseRecords(WorkbookStream(out)))
    if (r.id == 0x0006 && r.body.size() > 22 && r.body[0] == 0 && r.body[1] == 0)
      tokens[r.body[2]] = std::vector<uint8_t>(r.body.begin() + 22, r.body.end());
  ASSERT_TRUE(tokens.count(1) && tokens.count(3));
  EXPECT_EQ(tokens[3], tokens[1]);
}

// ---------------------------------------------------------------- LibreOffice

// Three sheets with numbers, and a fourth whose formulas sum 3-D ranges over
// them and refer to a cell of another file.
const char kLinksFods[] = R"FODS(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body>
  <office:spreadsheet>
   <table:table table:name="North">
    <table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell></table:table-row>
   </table:table>
   <table:table table:name="Mid">
    <table:table-row><table:table-cell office:value-type="float" office:value="10"><text:p>10</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="20"><text:p>20</text:p></table:table-cell></table:table-row>
   </table:table>
   <table:table table:name="South">
    <table:table-row><table:table-cell office:value-type="float" office:value="100"><text:p>100</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="200"><text:p>200</text:p></table:table-cell></table:table-row>
   </table:table>
   <table:table table:name="Sums">
    <table:table-row><table:table-cell table:formula="of:=SUM([$North.A1:$South.B1])" office:value-type="float" office:value="333"><text:p>333</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell table:formula="of:=SUM([$North.A1:$Mid.A1])*2" office:value-type="float" office:value="22"><text:p>22</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell table:formula="of:=[$Mid.B1]+[$South.A1]" office:value-type="float" office:value="120"><text:p>120</text:p></table:table-cell></table:table-row>
    <table:table-row><table:table-cell table:formula="of:=['file:///tmp/other.xls'#$Data.A1]+1" office:value-type="float" office:value="8"><text:p>8</text:p></table:table-cell></table:table-row>
   </table:table>
  </office:spreadsheet>
 </office:body>
</office:document>
)FODS";

// Every table:formula of a workbook as LibreOffice reads it.
std::vector<std::string> LibreOfficeFormulas(const std::string& xls, const std::string& outDir) {
  std::vector<std::string> out;
  const std::string fods = test::LibreOfficeConvert(xls, "fods", outDir);
  const auto bytes = test::ReadFile(fods);
  const std::string text(bytes.begin(), bytes.end());
  const std::string key = "table:formula=\"";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const size_t from = at + key.size();
    out.push_back(text.substr(from, text.find('"', from) - from));
  }
  return out;
}

TEST(ExternLinksInterop, LibreOfficeReadsOurThreeDAndOtherFileReferences) {
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "soffice not available";
  const std::string dir = test::ScratchDir("extern-links-lo");
  const std::string source = dir + "/links.fods";
  test::WriteFile(source, std::vector<uint8_t>(kLinksFods, kLinksFods + sizeof(kLinksFods) - 1));
  const std::string made = test::LibreOfficeConvert(source, "xls", dir + "/made");
  ASSERT_FALSE(made.empty());
  const std::vector<std::string> expected = LibreOfficeFormulas(made, dir + "/expected");
  ASSERT_EQ(expected.size(), 4u);

  TXLSWorkbook book;
  ASSERT_EQ(book.Open(made), 1);
  EXPECT_EQ(Show(Formula(book, 4, u"A1")), "s:=SUM('North':'South'!A1:B1)");
  EXPECT_EQ(Show(Formula(book, 4, u"A2")), "s:=SUM('North':'Mid'!A1:A1)*2");
  // LibreOffice lists no sheets for the other file: the reference shows the file alone.
  EXPECT_EQ(Show(Formula(book, 4, u"A4")), "s:='\\tmp\\[other.xls]'!A1+1");
  EXPECT_EQ(Show(Value(book, 4, u"A1")), "n:333.000000");

  const std::string biff8 = dir + "/ours8.xls";
  ASSERT_EQ(book.SaveAs(biff8, xlExcel97), 1);
  EXPECT_EQ(LibreOfficeFormulas(biff8, dir + "/biff8"), expected);
  // BIFF5 writes the references into the workbook itself; its link table has
  // no entry for another file, so that cell is saved as its cached result.
  const std::string biff5 = dir + "/ours5.xls";
  ASSERT_EQ(book.SaveAs(biff5, xlExcel5), 1);
  const std::vector<std::string> got5 = LibreOfficeFormulas(biff5, dir + "/biff5");
  ASSERT_GE(got5.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(got5.begin(), got5.begin() + 3),
            std::vector<std::string>(expected.begin(), expected.begin() + 3));
}


// LibreOffice shows the formulas of our copies as those of the originals; a
// relative link resolves against each file's own folder, which is left out.
TEST(ExternLinksInterop, LibreOfficeShowsTheCorpusFormulasOfOurCopies) {
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "soffice not available";
  auto withoutFolders = [](std::vector<std::string> formulas) {
    for (std::string& f : formulas)
      for (size_t at = f.find("file:///"); at != std::string::npos; at = f.find("file:///", at + 1)) {
        const size_t end = f.find("&apos;", at);
        const size_t slash = f.rfind('/', end);
        if (end != std::string::npos && slash != std::string::npos && slash > at + 7)
          f.erase(at + 8, slash + 1 - (at + 8));
      }
    return formulas;
  };
  const std::string dir = test::ScratchDir("extern-links-lo-corpus");
  for (const char* name : {"27364", "multibookFormulaA", "atp", "3dFormulas", "externalFunctionExample"}) {
    SCOPED_TRACE(name);
    const std::string path = test::CorpusDir() + "/poi/" + name + ".xls";
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(path), 1);
    const std::string copy = dir + "/" + name + ".xls";
    ASSERT_EQ(book.SaveAs(copy, xlExcel97), 1);
    const auto expected = withoutFolders(LibreOfficeFormulas(path, dir + "/original"));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(withoutFolders(LibreOfficeFormulas(copy, dir + "/copy")), expected);
  }
}

}  // namespace
}  // namespace tessel
