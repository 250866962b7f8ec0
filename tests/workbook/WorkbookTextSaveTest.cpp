// Workbook SaveAs with the text formats: the active sheet's used range as CSV
// or TSV, 8-bit (code page 1252) or UTF-16LE with a byte-order mark.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "tessel/Range.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

// Sheet1 holds a decoy; the active Sheet2 uses B2:D4 with D3 left empty.
void Fill(TXLSWorkbook& wb) {
  auto first = wb.GetWorksheets().Add();
  first->GetRange(u"A1")->SetValue(Variant(u"not this sheet"));
  auto sheet = wb.GetWorksheets().Add();
  sheet->GetRange(u"B2")->SetValue(Variant(1.5));
  sheet->GetRange(u"C2")->SetValue(Variant(u"a,b"));
  sheet->GetRange(u"D2")->SetValue(Variant(u"say \"hi\""));
  sheet->GetRange(u"B3")->SetValue(Variant(u"two\nlines"));
  sheet->GetRange(u"C3")->SetValue(Variant(true));
  sheet->GetRange(u"B4")->SetValue(Variant(-3.0));
  sheet->GetRange(u"C4")->SetValue(Variant(u"caf\u00E9"));
  sheet->GetRange(u"D4")->SetValue(Variant(42.0));
  sheet->Activate();
}

const std::u16string kCSV = u"1.5,\"a,b\",\"say \"\"hi\"\"\"\r\n\"two\nlines\",True,\r\n-3,caf\u00E9,42\r\n";
const std::u16string kTSV = u"1.5\ta,b\t\"say \"\"hi\"\"\"\r\n\"two\nlines\"\tTrue\t\r\n-3\tcaf\u00E9\t42\r\n";

// The text as the saver writes it: Latin-1 range bytes, or FF FE and UTF-16LE.
std::string Bytes(const std::u16string& text, bool unicode) {
  std::string out;
  if (unicode) out = "\xFF\xFE";
  for (char16_t c : text) {
    out += char(c & 0xFF);
    if (unicode) out += char(c >> 8);
  }
  return out;
}

struct Format {
  int fileFormat;
  const std::u16string* text;
  bool unicode;
  const char* encoding;  // for Python's csv module
  const char* delimiter;
};
const Format kFormats[] = {
    {xlCSV, &kCSV, false, "cp1252", ","},
    {xlTSV, &kTSV, false, "cp1252", "\\t"},
    {xlUnicodeCSV, &kCSV, true, "utf-16", ","},
    {xlUnicodeTSV, &kTSV, true, "utf-16", "\\t"},
};

std::string FileText(const std::string& path) {
  const std::vector<uint8_t> b = test::ReadFile(path);
  return std::string(b.begin(), b.end());
}

TEST(WorkbookTextSave, ActiveSheetUsedRangeToStreamAndFile) {
  TXLSWorkbook wb;
  Fill(wb);
  const std::string dir = test::ScratchDir("workbook_text_save");
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.fileFormat);
    const std::string expected = Bytes(*f.text, f.unicode);
    TMemoryStream stream;
    EXPECT_EQ(wb.SaveAs(stream, f.fileFormat), 1);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), expected);

    const std::string path = dir + "/book" + std::to_string(f.fileFormat) + ".txt";
    test::WriteFile(path, {'o', 'l', 'd', ' ', 't', 'e', 'x', 't', ' ', 'l', 'o', 'n', 'g', 'e', 'r'});
    EXPECT_EQ(wb.SaveAs(path, f.fileFormat), 1);
    EXPECT_EQ(FileText(path), expected);  // replaced whole, not overwritten in place
  }
  // An export is no save of the workbook: it still has no file name to Save to.
  EXPECT_EQ(wb.GetFileName(), "");
  EXPECT_EQ(wb.Save(), -4);
}

TEST(WorkbookTextSave, PythonCsvReadsTheValuesBack) {
  TXLSWorkbook wb;
  Fill(wb);
  const std::string dir = test::ScratchDir("workbook_text_save_python");
  const std::string rows = R"([["1.5", "a,b", "say \"hi\""], ["two\nlines", "True", ""], ["-3", "caf\u00e9", "42"]])";
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.fileFormat);
    const std::string path = dir + "/book" + std::to_string(f.fileFormat) + ".txt";
    ASSERT_EQ(wb.SaveAs(path, f.fileFormat), 1);
    const std::string script = std::string("import csv,json,sys; f=open(sys.argv[1], encoding='") + f.encoding +
                               "', newline=''); print(json.dumps(list(csv.reader(f, delimiter='" + f.delimiter +
                               "'))))";
    std::string out;
    ASSERT_EQ(test::Run(test::Python() + " -c " + test::Quote(script) + " " + test::Quote(path), &out), 0) << out;
    EXPECT_EQ(out, rows + "\n");
  }
}

TEST(WorkbookTextSave, FailuresGiveMinusOneAndKeepTheOldFile) {
  const std::string dir = test::ScratchDir("workbook_text_save_fail");
  TXLSWorkbook wb;
  Fill(wb);
  for (const Format& f : kFormats)
    EXPECT_EQ(wb.SaveAs(dir + "/no/such/folder/out.csv", f.fileFormat), -1) << f.fileFormat;

  // Without any sheet there is no active sheet to write.
  const std::string kept = dir + "/kept.csv";
  test::WriteFile(kept, {1, 2, 3});
  TXLSWorkbook empty;
  TMemoryStream stream;
  for (const Format& f : kFormats) {
    EXPECT_EQ(empty.SaveAs(kept, f.fileFormat), -1) << f.fileFormat;
    EXPECT_EQ(empty.SaveAs(stream, f.fileFormat), -1) << f.fileFormat;
  }
  EXPECT_EQ(test::ReadFile(kept), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(stream.GetSize(), 0);
}

// Deleting the active sheet makes another one active; its range is written.
TEST(WorkbookTextSave, DeletedActiveSheetIsNotWritten) {
  TXLSWorkbook wb;
  Fill(wb);
  wb.GetActiveSheet()->Delete();
  TMemoryStream stream;
  EXPECT_EQ(wb.SaveAs(stream, xlCSV), 1);
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "\"not this sheet\"\r\n");
}

// A sheet without cells has the used range A1: one empty field.
TEST(WorkbookTextSave, EmptySheetIsOneEmptyLine) {
  TXLSWorkbook wb;
  wb.GetWorksheets().Add();
  TMemoryStream stream;
  EXPECT_EQ(wb.SaveAs(stream, xlCSV), 1);
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "\r\n");
}

}  // namespace
}  // namespace tessel
