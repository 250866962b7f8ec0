// Formula cells saved: FORMULA records with their cached results, STRING and
// ARRAY records, the record limits, the EXTERNSHEET that cross-sheet formulas
// point into, and independent readers: xlrd reads the cached results and
// LibreOffice, recalculating, gives the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formula/qxFormula.h"
#include "platform/CodePage.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::Record;

constexpr uint16_t FORMULA = 0x0006, STRING = 0x0207, ARRAY = 0x0221, CONTINUE = 0x003C, EXTERNSHEET = 0x0017,
                   BLANK = 0x0201, MERGEDCELLS = 0x00E5, BOF = 0x0809;

std::string U8(std::u16string_view s) { return platform::ToUtf8(s); }
std::u16string U16(const std::string& s) { return platform::FromUtf8(s); }

// Saves to a scratch file and returns its records (workbook stream, or Book for BIFF5).
std::vector<Record> SaveRecords(TXLSWorkbook& wb, int format, const std::string& dir, const std::string& name,
                                std::string* path = nullptr) {
  const std::string file = test::ScratchDir(dir) + "/" + name;
  EXPECT_EQ(wb.SaveAs(file, format), 1);
  if (path) *path = file;
  return test::ParseRecords(test::ReadStream(file, format == 1 ? u"Book" : u"Workbook"));
}

// The records of the first worksheet substream (after the globals' EOF).
std::vector<Record> FirstSheet(const std::vector<Record>& recs) {
  std::vector<Record> out;
  int bofs = 0;
  for (const Record& r : recs) {
    if (r.id == BOF) ++bofs;
    if (bofs == 2) out.push_back(r);
    if (bofs == 2 && r.id == 0x000A) break;
  }
  return out;
}

std::vector<Record> OfIds(const std::vector<Record>& recs, std::initializer_list<uint16_t> ids) {
  std::vector<Record> out;
  for (const Record& r : recs)
    for (uint16_t id : ids)
      if (r.id == id) out.push_back(r);
  return out;
}

std::string Hex(const std::vector<uint8_t>& b) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
    s += t;
  }
  return s;
}

// ---------------------------------------------------------------- record bytes

// One formula at B1 of the first of two sheets; A1 stays empty.
struct ByteCase {
  const char16_t* formula;
  int format;
  const char* formulaBody;  // the FORMULA body
  const char* stringBody;   // the STRING body that follows, "" for none
};

TEST(FormulaRecords, BytesOfSimpleFormulas) {
  const ByteCase cases[] = {
      // row 0, col 1, XF 0 | cached result (8) | options | 0 (4) | size | tokens
      // Empty A1: BIFF8 caches the empty text, BIFF5 the number 0.
      {u"=A1", 2, "00 00 01 00 00 00 03 00 00 00 00 00 FF FF 00 00 00 00 00 00 05 00 44 00 00 00 C0", ""},
      {u"=A1", 1, "00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04 00 44 00 C0 00", ""},
      {u"=$B$3", 1, "00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04 00 44 02 00 01", ""},
      {u"=1+2", 2,
       "00 00 01 00 00 00 00 00 00 00 00 00 08 40 00 00 00 00 00 00 13 00 "
       "1F 00 00 00 00 00 00 F0 3F 1F 00 00 00 00 00 00 00 40 03",
       ""},
      // A text result: 00 in the first byte, FF FF at the end, and a STRING record.
      {u"=\"ab\"", 2, "00 00 01 00 00 00 00 00 00 00 00 00 FF FF 00 00 00 00 00 00 07 00 17 02 01 61 00 62 00",
       "02 00 01 61 00 62 00"},
      {u"=\"ab\"", 1, "00 00 01 00 00 00 00 00 00 00 00 00 FF FF 00 00 00 00 00 00 04 00 17 02 61 62", "02 00 61 62"},
      {u"=\"x\"", 2, "00 00 01 00 00 00 00 00 00 00 00 00 FF FF 00 00 00 00 00 00 05 00 17 01 01 78 00",
       "01 00 01 78 00"},
      // An empty text result is cached like an empty cell, without a STRING record.
      {u"=\"\"", 2, "00 00 01 00 00 00 03 00 00 00 00 00 FF FF 00 00 00 00 00 00 03 00 17 00 01", ""},
      // Booleans: 01, the value.
      {u"=1<2", 2,
       "00 00 01 00 00 00 01 00 01 00 00 00 FF FF 00 00 00 00 00 00 13 00 "
       "1F 00 00 00 00 00 00 F0 3F 1F 00 00 00 00 00 00 00 40 09",
       ""},
      // Errors: 02, the code (#DIV/0! 7, #VALUE! 15, #NUM! 36).
      {u"=1/0", 2,
       "00 00 01 00 00 00 02 00 07 00 00 00 FF FF 00 00 00 00 00 00 13 00 "
       "1F 00 00 00 00 00 00 F0 3F 1F 00 00 00 00 00 00 00 00 06",
       ""},
      {u"=\"a\"+1", 2,
       "00 00 01 00 00 00 02 00 0F 00 00 00 FF FF 00 00 00 00 00 00 0F 00 "
       "17 01 01 61 00 1F 00 00 00 00 00 00 F0 3F 03",
       ""},
      // An infinite power is #NUM!, never an infinite double.
      {u"=10^400", 2,
       "00 00 01 00 00 00 02 00 24 00 00 00 FF FF 00 00 00 00 00 00 13 00 "
       "1F 00 00 00 00 00 00 24 40 1F 00 00 00 00 00 00 79 40 07",
       ""},
      // Not calculated here: 0.0 and options 2, the reader calculates it.
      {u"=SUM(A1:B2)", 2,
       "00 00 01 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 0D 00 25 00 00 01 00 00 C0 01 C0 42 01 04 00",
       ""},
      {u"=SUM(A1:B2)", 1,
       "00 00 01 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 0B 00 25 00 C0 01 C0 00 01 42 01 04 00", ""},
      // Circular: the formula reaches itself.
      {u"=B1+1", 2,
       "00 00 01 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 0F 00 "
       "44 00 00 01 C0 1F 00 00 00 00 00 00 F0 3F 03",
       ""},
  };
  for (const ByteCase& c : cases) {
    TXLSWorkbook wb;
    auto sheet = wb.Sheets().Add();
    wb.Sheets().Add();
    sheet->GetRange(u"B1")->SetValue(Variant(c.formula));
    ASSERT_TRUE(sheet->GetRange(u"B1")->GetHasFormula()) << U8(c.formula);
    const auto recs = OfIds(FirstSheet(SaveRecords(wb, c.format, "formula-bytes", "b.xls")), {FORMULA, STRING});
    const std::string what = U8(c.formula) + (c.format == 1 ? " BIFF5" : " BIFF8");
    ASSERT_EQ(recs.size(), *c.stringBody ? 2u : 1u) << what;
    EXPECT_EQ(recs[0].id, FORMULA) << what;
    EXPECT_EQ(Hex(recs[0].body), c.formulaBody) << what;
    if (*c.stringBody) {
      EXPECT_EQ(recs[1].id, STRING) << what;
      EXPECT_EQ(Hex(recs[1].body), c.stringBody) << what;
    }
  }
}

TEST(FormulaRecords, DatesFollowThe1904System) {
  for (bool d1904 : {false, true}) {
    TXLSWorkbook wb;
    auto sheet = wb.Sheets().Add();
    wb.SetDate1904(d1904);
    sheet->GetRange(u"A1")->SetValue(Variant::Date(40000));
    sheet->GetRange(u"B1")->SetValue(Variant(u"=A1"));
    const auto f = OfIds(FirstSheet(SaveRecords(wb, 2, "formula-1904", "d.xls")), {FORMULA});
    ASSERT_EQ(f.size(), 1u);
    double v;
    const uint64_t bits = uint64_t(f[0].Long(6)) | uint64_t(f[0].Long(10)) << 32;
    std::memcpy(&v, &bits, 8);
    EXPECT_EQ(v, d1904 ? 38538.0 : 40000.0);
  }
}

// ---------------------------------------------------------------- record limits

// A formula joining `constants` string constants of 255 characters.
std::u16string LongJoin(int constants) {
  std::u16string f = u"=";
  for (int i = 0; i < constants; ++i) f += (i ? u"&\"" : u"\"") + std::u16string(255, char16_t(u'a' + i)) + u"\"";
  return f;
}

TEST(FormulaRecords, FormulaLongerThanARecordIsNotWritten) {
  // Body: 20 bytes, the size word, 513 (BIFF8) or 257 (BIFF5) bytes per
  // constant and one per "&". BIFF8: 15 constants take 7731 bytes, 16 take
  // 8245, beyond 8224. BIFF5: 7 constants take 1827, 8 take 2085, beyond 2080.
  // A text too long for the workbook's format (BIFF8 while it is set) stays
  // text; one that fits BIFF8 but is saved in BIFF5 keeps its result as a LABEL.
  constexpr uint16_t LABEL = 0x0204, LABELSST = 0x00FD;
  struct Case {
    int format, constants;
    bool formula, written;
  };
  for (const Case& c : {Case{2, 15, true, true}, Case{2, 16, false, false}, Case{1, 7, true, true},
                        Case{1, 8, true, false}}) {
    TXLSWorkbook wb;
    auto sheet = wb.Sheets().Add();
    const std::u16string text = LongJoin(c.constants);
    sheet->GetRange(u"A1")->SetValue(Variant(text));
    ASSERT_EQ(sheet->GetRange(u"A1")->GetHasFormula(), c.formula) << c.format << " " << c.constants;
    if (!c.formula) {
      EXPECT_EQ(sheet->GetRange(u"A1")->GetValue().AsString(), text);
    }
    sheet->GetRange(u"A2")->SetValue(Variant(u"=1+1"));
    std::string path;
    const auto recs = SaveRecords(wb, c.format, "formula-limit", "l.xls", &path);
    const auto f = OfIds(FirstSheet(recs), {FORMULA});
    ASSERT_EQ(f.size(), c.written ? 2u : 1u) << c.format << " " << c.constants;
    EXPECT_EQ(f.back().Word(0), 1);  // the cell below is still written
    const uint16_t limit = c.format == 1 ? 2080 : 8224;
    for (const Record& r : f) EXPECT_LE(r.body.size(), limit);
    if (c.written) {
      EXPECT_EQ(f[0].body.size(), 20u + 2 + c.constants * (c.format == 1 ? 257u : 513u) + (c.constants - 1));
    } else {
      // Never nothing: the text, or the formula's result.
      const auto t = OfIds(FirstSheet(recs), {LABEL, LABELSST});
      ASSERT_EQ(t.size(), 1u) << c.format << " " << c.constants;
      EXPECT_EQ(t[0].id, c.format == 1 ? LABEL : LABELSST);
      if (c.format == 1) { EXPECT_EQ(t[0].Word(6), 255); }  // the result cut to 255 bytes
    }
    if (test::HaveTools()) {
      EXPECT_EQ(test::BiffCheck(path), "ok\n");
    }
  }
}

// RAND, NOW and TODAY: the always-calculate bit (1) in the options, results
// from the workbook's clock and seeded generator.
TEST(FormulaRecords, VolatileFormulasAskToBeAlwaysCalculated) {
  const char16_t* texts[] = {u"=RAND()", u"=NOW()", u"=TODAY()", u"=IF(A9;1;RAND())", u"=1+2", u"=PI()"};
  auto save = [&](uint64_t seed) {
    TXLSWorkbook wb;
    wb.SetClock([] { return 45000.75; });
    wb.SetRandomSeed(seed);
    auto sheet = wb.Sheets().Add();
    int row = 1;
    for (const char16_t* t : texts) sheet->Cells(row++, 1)->SetValue(Variant(t));
    return OfIds(FirstSheet(SaveRecords(wb, 2, "formula-volatile", "v.xls")), {FORMULA});
  };
  auto result = [](const Record& r) {
    double v;
    const uint64_t bits = uint64_t(r.Long(6)) | uint64_t(r.Long(10)) << 32;
    std::memcpy(&v, &bits, 8);
    return v;
  };
  const auto f = save(1), again = save(1), other = save(2);
  ASSERT_EQ(f.size(), 6u);
  for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i].Word(14) & 1, i < 4 ? 1 : 0) << U8(texts[i]);
  EXPECT_EQ(result(f[1]), 45000.75);
  EXPECT_EQ(result(f[2]), 45000.0);
  EXPECT_TRUE(result(f[0]) >= 0 && result(f[0]) < 1);
  EXPECT_EQ(result(f[0]), result(again[0]));  // a seed repeats
  EXPECT_NE(result(f[0]), result(other[0]));
  // The host's generator.
  TXLSWorkbook wb;
  wb.SetRandomGenerator([] { return 0.125; });
  EXPECT_EQ(wb.Calculate(u"RAND()*8").AsDouble(), 1.0);
  wb.SetRandomGenerator(nullptr);
  const double own = wb.Calculate(u"RAND()").AsDouble();
  EXPECT_TRUE(own >= 0 && own < 1);
}

// A text that compiles but has no bytes in the file is not taken as a formula:
// saved, it would vanish.
TEST(FormulaCells, TextThatCannotBeSavedAsAFormulaStaysText) {
  const std::u16string longText = u"=\"" + std::u16string(256, u'x') + u"\"";
  const std::u16string longInside = u"=LEN(\"" + std::u16string(300, u'y') + u"\")";
  const std::u16string fits = u"=\"" + std::u16string(255, u'x') + u"\"";
  struct Case {
    std::u16string text;
    bool formula;
  } cases[] = {
      {u"=ABS()", false},  {u"=PI(1)", false},  {longText, false}, {longInside, false},
      {fits, true},        {u"=SUM()", true},   {u"=IF(1;2)", true}, {u"=Sheet2!A1+1", true},
      {u"=SUM(Sheet1:Sheet2!A1)", true},        {u"=ABS(1;2)", false},
  };
  TXLSWorkbook wb;
  auto sheet = wb.Sheets().Add();
  wb.Sheets().Add();
  int row = 1;
  for (const Case& c : cases) {
    auto cell = sheet->Cells(row++, 1);
    cell->SetValue(Variant(c.text));
    EXPECT_EQ(cell->GetHasFormula(), c.formula) << U8(c.text).substr(0, 40);
    if (!c.formula) {
      EXPECT_EQ(cell->GetValue().AsString(), c.text);
    }
  }
  std::string path;
  const auto recs = FirstSheet(SaveRecords(wb, 2, "formula-unsaveable", "u.xls", &path));
  EXPECT_EQ(OfIds(recs, {FORMULA}).size(), 5u);
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd is not available";
  // Every cell holds something: its text or its formula's result.
  std::istringstream dump(test::XlrdDump(path));
  int cells = 0;
  for (std::string line; std::getline(dump, line);) cells += line.rfind("0\t", 0) == 0;
  EXPECT_EQ(cells, row - 1);
}

// A formula read from a file whose tokens cannot be written again (ABS with no
// argument, made by patching the function of SUM()) is saved as the result it
// was read with, never as nothing.
TEST(FormulaCells, OpenedFormulaThatCannotBeWrittenKeepsItsResult) {
  const std::string dir = test::ScratchDir("formula-unwritable");
  {
    TXLSWorkbook wb;
    auto s = wb.Sheets().Add();
    s->Cells(1, 1)->SetValue(Variant(u"=SUM()&\"abc\""));
    s->Cells(2, 1)->SetValue(Variant(u"=SUM()+5"));
    s->Cells(3, 1)->SetValue(Variant(u"=SUM()<1"));
    ASSERT_EQ(wb.SaveAs(dir + "/sum.xls", 2), 1);
  }
  std::vector<uint8_t> bytes = test::ReadFile(dir + "/sum.xls");
  int patched = 0;
  for (size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0x42 && bytes[i + 1] == 0 && bytes[i + 2] == 4 && bytes[i + 3] == 0) {
      bytes[i + 2] = 24;  // tFuncVar, no argument, ABS
      ++patched;
    }
  ASSERT_EQ(patched, 3);
  ASSERT_TRUE(test::WriteFile(dir + "/abs.xls", bytes));
  TXLSWorkbook wb;
  ASSERT_EQ(wb.Open(dir + "/abs.xls"), 1);
  for (int format : {2, 1}) {
    std::string path;
    const auto recs = FirstSheet(SaveRecords(wb, format, "formula-unwritable-save", "again.xls", &path));
    EXPECT_TRUE(OfIds(recs, {FORMULA}).empty()) << format;
    const auto label = OfIds(recs, {0x0204});
    ASSERT_EQ(label.size(), 1u) << format;
    EXPECT_EQ(OfIds(recs, {0x0203}).size(), 1u) << format;  // NUMBER 5
    EXPECT_EQ(OfIds(recs, {0x0205}).size(), 1u) << format;  // BOOLERR TRUE
    if (!test::HaveTools()) continue;
    EXPECT_EQ(test::BiffCheck(path), "ok\n");
    EXPECT_EQ(test::XlrdDump(path), "sheet\t0\tSheet1\n0\t0\t0\ts\t0abc\n0\t1\t0\tn\t5.0\n0\t2\t0\tb\t1\n") << format;
  }
}

TEST(FormulaRecords, LongTextResultContinuesWithTheOptionByte) {
  for (int format : {2, 1}) {
    TXLSWorkbook wb;
    auto sheet = wb.Sheets().Add();
    std::u16string text;
    for (int i = 0; i < 20000; ++i) text.push_back(char16_t(u'A' + i % 26));
    sheet->GetRange(u"A1")->SetValue(Variant(text));
    sheet->GetRange(u"B1")->SetValue(Variant(u"=A1"));
    std::string path;
    const auto recs = FirstSheet(SaveRecords(wb, format, "formula-string", "s.xls", &path));
    size_t i = 0;
    while (i < recs.size() && recs[i].id != STRING) ++i;
    ASSERT_LT(i, recs.size());
    std::u16string got;
    const Record& first = recs[i];
    EXPECT_EQ(first.Word(0), 20000);
    if (format == 2) {
      // 4110 characters fill the first record (3 + 8220 bytes), then each
      // CONTINUE holds the option byte and up to 4111 characters.
      ASSERT_EQ(first.body.size(), 3u + 2 * 4110);
      EXPECT_EQ(first.body[2], 1);
      for (size_t k = 3; k + 1 < first.body.size(); k += 2) got.push_back(char16_t(first.Word(k)));
      for (++i; i < recs.size() && recs[i].id == CONTINUE; ++i) {
        EXPECT_LE(recs[i].body.size(), 8223u);
        EXPECT_EQ(recs[i].body[0], 1);
        EXPECT_EQ(recs[i].body.size() % 2, 1u);
        for (size_t k = 1; k + 1 < recs[i].body.size(); k += 2) got.push_back(char16_t(recs[i].Word(k)));
      }
    } else {
      ASSERT_EQ(first.body.size(), 2080u);
      for (size_t k = 2; k < first.body.size(); ++k) got.push_back(char16_t(first.body[k]));
      for (++i; i < recs.size() && recs[i].id == CONTINUE; ++i) {
        EXPECT_LE(recs[i].body.size(), 2080u);
        for (uint8_t b : recs[i].body) got.push_back(char16_t(b));
      }
    }
    EXPECT_EQ(got, text);
    if (!test::HaveTools()) continue;
    EXPECT_EQ(test::BiffCheck(path), "ok\n");
    const std::string dump = test::XlrdDump(path);
    EXPECT_NE(dump.find("0\t0\t1\ts\t" + U8(text) + "\n"), std::string::npos) << dump.substr(0, 200);
  }
}

TEST(FormulaRecords, Biff5LongTextSplitsBetweenDoubleByteCharacters) {
  TXLSWorkbook wb;
  wb.SetCodePage(932);
  auto sheet = wb.Sheets().Add();
  // One byte, then 1500 characters of two bytes each: a split after 2078
  // bytes would cut a character in half.
  const std::u16string text = u"a" + std::u16string(1500, char16_t(0x65E5));
  sheet->GetRange(u"A1")->SetValue(Variant(text));
  sheet->GetRange(u"B1")->SetValue(Variant(u"=A1"));
  std::string path;
  const auto recs = FirstSheet(SaveRecords(wb, 1, "formula-string-932", "j.xls", &path));
  size_t i = 0;
  while (i < recs.size() && recs[i].id != STRING) ++i;
  ASSERT_LT(i + 2, recs.size());
  EXPECT_EQ(recs[i].Word(0), 3001);            // bytes of the whole text
  EXPECT_EQ(recs[i].body.size(), 2u + 2077);   // "a" and 1038 whole characters
  EXPECT_EQ(recs[i + 1].id, CONTINUE);
  EXPECT_EQ(recs[i + 1].body.size(), 924u);    // the other 462
  // Each record holds whole characters (xlrd counts BIFF5 string lengths in
  // characters, not bytes, so it cannot be the judge of a double-byte page).
  const auto& a = recs[i].body;
  const auto& c = recs[i + 1].body;
  const std::u16string first = platform::DecodeCodePage(a.data() + 2, a.size() - 2, 932);
  const std::u16string second = platform::DecodeCodePage(c.data(), c.size(), 932);
  EXPECT_EQ(first, text.substr(0, 1039));
  EXPECT_EQ(first + second, text);
  if (test::HaveTools()) {
    EXPECT_EQ(test::BiffCheck(path), "ok\n");
  }
}

// ---------------------------------------------------------------- merged anchors and array formulas

TEST(FormulaRecords, MergedAnchorKeepsItsFormula) {
  TXLSWorkbook wb;
  auto sheet = wb.Sheets().Add();
  sheet->GetRange(u"A1")->SetValue(Variant(u"=1+2"));
  sheet->GetRange(u"A1:B2")->Merge();
  const auto recs = OfIds(FirstSheet(SaveRecords(wb, 2, "formula-merged", "m.xls")), {FORMULA, BLANK, MERGEDCELLS});
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs[0].id, FORMULA);
  EXPECT_EQ(recs[0].Word(0), 0);
  EXPECT_EQ(recs[0].Word(2), 0);
  EXPECT_EQ(recs.back().id, MERGEDCELLS);
  EXPECT_EQ(Hex(recs.back().body), "01 00 00 00 01 00 00 00 01 00");
}

// An array formula over Rows x 1 cells of column C, rooted at C1, as the reader builds it.
void SetArrayFormula(TXLSWorkbook& wb, IXLSWorksheet& sheet, const char16_t* text, int rows) {
  auto root = TXLSBook::Of(wb).GetCompiledFormula(text, sheet.GetSheetID());
  ASSERT_TRUE(root);
  TXLSCompiledFormula* rootPtr = root.get();
  root->SetArrayFormula(std::make_unique<TXLSArrayFormula>(0, 2, 0, 2, rows - 1, 2, rootPtr));
  TXLSWorksheet::Of(sheet).Cells().SetCompiledFormula(0, 2, std::move(root));
  for (int r = 1; r < rows; ++r)
    TXLSWorksheet::Of(sheet).Cells().SetCompiledFormula(
        static_cast<uint32_t>(r), 2,
        std::make_unique<TXLSCompiledFormula>(std::make_unique<TXLSArrayFormula>(0, 2, rootPtr)));
}

TEST(FormulaRecords, ArrayFormulaWritesArrayAfterItsRoot) {
  TXLSWorkbook wb;
  auto sheet = wb.Sheets().Add();
  sheet->GetRange(u"A1")->SetValue(Variant(1.0));
  sheet->GetRange(u"A2")->SetValue(Variant(2.0));
  SetArrayFormula(wb, *sheet, u"A1:A2*2", 2);
  EXPECT_EQ(U8(sheet->GetRange(u"C2")->GetFormula().AsString()), "{=A1:A2*2}");
  std::string path;
  const auto recs = OfIds(FirstSheet(SaveRecords(wb, 2, "formula-array", "a.xls", &path)), {FORMULA, ARRAY, STRING});
  ASSERT_EQ(recs.size(), 3u);
  // Not calculated here: 0.0 and recalculation; the tokens point at the root C1.
  EXPECT_EQ(recs[0].id, FORMULA);
  EXPECT_EQ(Hex(recs[0].body),
            "00 00 02 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 05 00 01 00 00 02 00");
  EXPECT_EQ(recs[1].id, ARRAY);
  // Rows 0-1, column 2, options 2 (calculate on load), 0 (4), then the
  // tokens of A1:A2*2 written as for a FORMULA record (value class).
  EXPECT_EQ(Hex(recs[1].body),
            "00 00 01 00 02 02 02 00 00 00 00 00 13 00 45 00 00 01 00 00 C0 00 C0 "
            "1F 00 00 00 00 00 00 00 40 05");
  EXPECT_EQ(recs[2].id, FORMULA);
  EXPECT_EQ(Hex(recs[2].body),
            "01 00 02 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 00 00 05 00 01 00 00 02 00");
  if (!test::HaveTools()) return;
  EXPECT_EQ(test::BiffCheck(path), "ok\n");
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is not available";
  const std::string csv = test::LibreOfficeConvert(path, "csv", test::ScratchDir("formula-array-lo"));
  ASSERT_FALSE(csv.empty());
  const auto bytes = test::ReadFile(csv);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "1,,2\n2,,4\n");
}

TEST(FormulaRecords, ArrayFormulaWhoseRootCannotBeWrittenLeavesItsMembersOut) {
  TXLSWorkbook wb;
  auto sheet = wb.Sheets().Add();
  auto other = wb.Sheets().Add();
  SetArrayFormula(wb, *sheet, u"Sheet2!A1:A3*2", 3);
  sheet->GetRange(u"A1")->SetValue(Variant(u"=Sheet2!A1"));
  other->Delete();  // the references into it can no longer be written in BIFF5
  std::string path;
  const auto recs = OfIds(FirstSheet(SaveRecords(wb, 1, "formula-array-gone", "g.xls", &path)), {FORMULA, ARRAY});
  EXPECT_TRUE(recs.empty()) << recs.size();
  if (test::HaveTools()) {
    EXPECT_EQ(test::BiffCheck(path), "ok\n");
  }
}

// ---------------------------------------------------------------- EXTERNSHEET

TEST(FormulaRecords, ExternSheetListsTheReferencedSheets) {
  TXLSWorkbook wb;
  auto s1 = wb.Sheets().Add();
  auto s2 = wb.Sheets().Add();
  auto s3 = wb.Sheets().Add();
  s2->GetRange(u"A1")->SetValue(Variant(2.0));
  s3->GetRange(u"A1")->SetValue(Variant(3.0));
  s1->GetRange(u"A1")->SetValue(Variant(u"=Sheet3!A1*10"));
  s1->GetRange(u"A2")->SetValue(Variant(u"=Sheet2!A1*10"));
  s1->GetRange(u"A3")->SetValue(Variant(u"=Sheet3!A1+Sheet2!A1+Sheet3!A1"));
  s3->GetRange(u"B1")->SetValue(Variant(u"=Sheet2!A1+A1"));
  EXPECT_EQ(s1->GetRange(u"A3")->GetValue().AsDouble(), 8.0);
  std::string path;
  const auto recs = SaveRecords(wb, 2, "formula-extern", "x.xls", &path);
  const auto ext = OfIds(recs, {EXTERNSHEET});
  ASSERT_EQ(ext.size(), 1u);
  const Record& x = ext[0];
  ASSERT_EQ(x.Word(0), 2);  // two sheets are referenced: one XTI each
  ASSERT_EQ(x.body.size(), 2u + 6 * 2);
  // XTI of each sheet: SUPBOOK 0, first = last = the sheet's 0-based position.
  std::map<int, int> xtiOfSheet;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(x.Word(2 + 6 * i), 0);
    EXPECT_EQ(x.Word(4 + 6 * i), x.Word(6 + 6 * i));
    xtiOfSheet[x.Word(4 + 6 * i)] = i;
  }
  ASSERT_EQ(xtiOfSheet.size(), 2u);
  ASSERT_TRUE(xtiOfSheet.count(1) && xtiOfSheet.count(2));
  // The first token of A1 and A2 (ptgRef3d in value class) carries that XTI.
  const auto f = OfIds(FirstSheet(recs), {FORMULA});
  ASSERT_GE(f.size(), 2u);
  EXPECT_EQ(f[0].body[22], 0x5A);
  EXPECT_EQ(f[0].Word(23), xtiOfSheet[2]);
  EXPECT_EQ(f[1].Word(23), xtiOfSheet[1]);
  if (!test::HaveTools()) return;
  EXPECT_EQ(test::BiffCheck(path), "ok\n");
  const std::string dump = test::XlrdDump(path);
  EXPECT_NE(dump.find("0\t0\t0\tn\t30.0\n0\t1\t0\tn\t20.0\n0\t2\t0\tn\t8.0\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("2\t0\t1\tn\t5.0\n"), std::string::npos) << dump;
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is not available";
  // Cached values of 0 make LibreOffice's results tell whether the XTIs point right.
  const std::string csv = test::LibreOfficeConvert(path, "csv", test::ScratchDir("formula-extern-lo"));
  ASSERT_FALSE(csv.empty());
  const auto bytes = test::ReadFile(csv);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "30\n20\n8\n");
}

TEST(FormulaRecords, NewWorkbookWritesAnEmptyExternSheet) {
  TXLSWorkbook wb;
  wb.Sheets().Add()->GetRange(u"A1")->SetValue(Variant(u"=1+1"));
  wb.Sheets().Add();
  const auto ext = OfIds(SaveRecords(wb, 2, "formula-extern-none", "n.xls"), {EXTERNSHEET});
  ASSERT_EQ(ext.size(), 1u);
  EXPECT_EQ(Hex(ext[0].body), "00 00");
}

// ---------------------------------------------------------------- the object model

TEST(FormulaCells, RangeCompilesShowsAndCalculates) {
  TXLSWorkbook wb;
  auto sheet = wb.Sheets().Add();
  auto other = wb.Sheets().Add();
  auto R = [&](const char16_t* ref) { return sheet->GetRange(ref); };
  R(u"A1")->SetValue(Variant(4.0));
  R(u"B1")->SetValue(Variant(u"=a1*2+Sheet2!a1"));
  EXPECT_TRUE(R(u"B1")->GetHasFormula());
  EXPECT_EQ(U8(R(u"B1")->GetFormula().AsString()), "=A1*2+'Sheet2'!A1");
  EXPECT_EQ(R(u"B1")->GetValue().AsDouble(), 8.0);
  // A change anywhere invalidates the cached result.
  other->GetRange(u"A1")->SetValue(Variant(1.5));
  EXPECT_EQ(R(u"B1")->GetValue().AsDouble(), 9.5);
  R(u"A1")->SetValue(Variant(u"=1/0"));
  EXPECT_EQ(R(u"B1")->GetValue(), Variant::Error(7));  // the error value
  // A text that does not compile stays text, "=" included.
  R(u"C1")->SetValue(Variant(u"=1+"));
  EXPECT_FALSE(R(u"C1")->GetHasFormula());
  EXPECT_EQ(U8(R(u"C1")->GetValue().AsString()), "=1+");
  // A number cell shows its value as its formula.
  R(u"D1")->SetValue(Variant(2.0));
  EXPECT_EQ(R(u"D1")->GetFormula().AsDouble(), 2.0);
  // A formula cell under a date format reads as a date.
  R(u"E1")->SetValue(Variant(u"=45000+1"));
  R(u"E1")->SetNumFormat(u"dd/mm/yyyy");
  EXPECT_EQ(R(u"E1")->GetValue().Type(), VarType::Date);
}

TEST(FormulaCells, SheetCalculate) {
  TXLSWorkbook wb;
  auto s1 = wb.Sheets().Add();
  auto s2 = wb.Sheets().Add();
  s1->GetRange(u"A1")->SetValue(Variant(21.0));
  s2->GetRange(u"A1")->SetValue(Variant(5.0));
  EXPECT_EQ(s1->Calculate(u"A1*2").AsDouble(), 42.0);
  EXPECT_EQ(s2->Calculate(u"A1*2").AsDouble(), 10.0);  // on its own sheet
  EXPECT_EQ(s2->Calculate(u"Sheet1!A1+A1").AsDouble(), 26.0);
  EXPECT_EQ(U8(s1->Calculate(u"\"a\"&\"b\"").AsString()), "ab");
  EXPECT_TRUE(s1->Calculate(u"1+").IsNull());   // does not compile
  EXPECT_TRUE(s1->Calculate(u"1/0").IsNull());  // fails
  EXPECT_TRUE(s1->Calculate(u"A1+").IsNull());
}

TEST(FormulaCells, LongChainCalculatesAndSaves) {
  // Each cell adds 1 to the one above, down the whole column: the cells pass
  // the calculator's own result codes on, so the chain is calculated in stages
  // without a deep stack.
  TXLSWorkbook wb;
  auto sheet = wb.Sheets().Add();
  TXLSCellHeap& cells = TXLSWorksheet::Of(*sheet).Cells();
  sheet->GetRange(u"A1")->SetValue(Variant(1.0));
  for (uint32_t r = 1; r <= 65535; ++r) {
    auto f = TXLSBook::Of(wb).GetCompiledFormula(u"A" + U16(std::to_string(r)) + u"+1", sheet->GetSheetID());
    ASSERT_TRUE(f);
    cells.SetCompiledFormula(r, 0, std::move(f));
  }
  TXLSBook::Of(wb).IncChangeID();
  EXPECT_EQ(sheet->GetRange(u"A65536")->GetValue().AsDouble(), 65536.0);
  std::string path;
  const auto f = OfIds(FirstSheet(SaveRecords(wb, 2, "formula-chain", "c.xls", &path)), {FORMULA});
  ASSERT_EQ(f.size(), 65535u);
  double last;
  const uint64_t bits = uint64_t(f.back().Long(6)) | uint64_t(f.back().Long(10)) << 32;
  std::memcpy(&last, &bits, 8);
  EXPECT_EQ(last, 65536.0);
  EXPECT_EQ(f.back().Word(14), 0);  // a cached result: no recalculation asked
}

}  // namespace
}  // namespace tessel
