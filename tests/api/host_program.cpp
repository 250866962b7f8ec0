// A host program of the shared library, built with nothing but include/ on
// its include path: it fills a sheet through the public interfaces, saves it
// in both formats, opens the files again and checks what came back. It also
// checks that a failed open is reported with a code and a text.
//
// Usage: host_program OUT_DIR
#include <cstdio>
#include <memory>
#include <string>

#include "tessel/Format.h"
#include "tessel/Range.h"
#include "tessel/Result.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"

// The point of this program is that it builds without the library's sources.
#if __has_include("workbook/qxBook.h") || __has_include("support/TestSupport.h")
#error "host_program must see only the public include folder"
#endif

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
  }
}

void Fill(tessel::TXLSWorkbook& book) {
  auto sheet = book.GetWorksheets().Add();
  sheet->SetWorkSheetName(u"Host");
  // Narrow text is UTF-8, in each of the three forms a host has it.
  sheet->Cells(1, 1)->SetValue(tessel::Variant("Größe"));
  sheet->Cells(1, 2)->SetValue(tessel::Variant(std::string("naïve")));
  sheet->Cells(1, 3)->SetValue(tessel::Variant(std::string_view("€ 5")));
  sheet->Cells(2, 1)->SetValue(tessel::Variant(2.5));
  sheet->Cells(2, 2)->SetValue(tessel::Variant(true));
  sheet->Cells(2, 3)->SetValue(tessel::Variant(u"=A2*4"));

  auto block = sheet->GetRange(u"A4:C5");
  block->SetValue(tessel::Variant(7));
  block->GetFont()->SetBold(true);
  block->SetNumFormat(u"0.00");
  block->SetHAlign(tessel::xlHAlignCenter);
  sheet->GetRange(u"A4", u"B4")->Merge();
}

void Verify(tessel::TXLSWorkbook& book, const std::string& what) {
  Check(book.GetWorksheets().GetCount() == 1, what + ": one sheet");
  auto sheet = book.GetWorksheets().GetSheet(1);
  if (!sheet) {
    Check(false, what + ": sheet 1");
    return;
  }
  Check(sheet->GetWorkSheetName() == u"Host", what + ": sheet name");
  Check(sheet->Cells(1, 1)->GetValue() == tessel::Variant(u"Größe"), what + ": text from const char*");
  Check(sheet->Cells(1, 2)->GetValue() == tessel::Variant(u"naïve"), what + ": text from std::string");
  Check(sheet->Cells(1, 3)->GetValue() == tessel::Variant(u"€ 5"), what + ": text from std::string_view");
  Check(sheet->Cells(2, 1)->GetValue().AsDouble() == 2.5, what + ": number");
  Check(sheet->Cells(2, 2)->GetValue().IsBoolean(), what + ": Boolean");
  Check(sheet->Cells(2, 3)->GetHasFormula(), what + ": formula kept");
  Check(sheet->Cells(2, 3)->GetFormula() == tessel::Variant(u"=A2*4"), what + ": formula text");

  auto cell = sheet->Cells(5, 3);
  Check(cell->GetValue().AsDouble() == 7, what + ": range value");
  Check(cell->GetFont()->GetBold(), what + ": bold");
  Check(cell->GetNumFormat() == u"0.00", what + ": number format");
  Check(cell->GetHAlign() == tessel::xlHAlignCenter, what + ": alignment");
  Check(sheet->Cells(4, 2)->GetMergeCells(), what + ": merged cells");
  Check(!sheet->Cells(5, 2)->GetMergeCells(), what + ": cell outside the merge");
  // A workbook made here holds none; the handles answer from the shared library.
  Check(sheet->GetCondFormats()->GetCount() == 0 && !sheet->GetCondFormats()->GetRange(1, 1),
        what + ": no conditional formats");
  Check(sheet->GetDataValidations()->GetCount() == 0 && sheet->GetDataValidations()->GetType(1) == 0,
        what + ": no validations");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];

  for (const int format : {tessel::xlExcel97, tessel::xlExcel5}) {
    const std::string what = format == tessel::xlExcel5 ? "BIFF5" : "BIFF8";
    const std::string path = dir + "/host_program_" + what + ".xls";
    {
      tessel::TXLSWorkbook book;
      Fill(book);
      const int saved = book.SaveAs(path, format);
      Check(saved == tessel::xlsOK, what + ": save: " + std::string(tessel::XLSResultText(saved)));
    }
    tessel::TXLSWorkbook reopened;
    const int opened = reopened.Open(path);
    Check(opened == tessel::xlsOK, what + ": open: " + std::string(tessel::XLSResultText(opened)));
    if (opened == tessel::xlsOK) Verify(reopened, what);
  }

  // The same through a stream in memory.
  {
    tessel::TMemoryStream stream;
    tessel::TXLSWorkbook book;
    Fill(book);
    Check(book.SaveAs(stream, tessel::xlExcel97) == tessel::xlsOK, "memory: save");
    stream.SetPosition(0);
    tessel::TXLSWorkbook reopened;
    const int opened = reopened.Open(stream);
    Check(opened == tessel::xlsOK, "memory: open: " + std::string(tessel::XLSResultText(opened)));
    if (opened == tessel::xlsOK) Verify(reopened, "memory");
  }

  // Bytes that are neither a compound document nor a bare BIFF stream: a
  // named code with a text of its own.
  tessel::TMemoryStream junk;
  const char bytes[] = "not a workbook at all";
  junk.Write(bytes, sizeof bytes);
  junk.SetPosition(0);
  tessel::TXLSWorkbook book;
  const int code = book.Open(junk);
  Check(code == tessel::xlsNoWorkbookStream, "junk has no workbook stream: " + std::to_string(code));
  Check(!tessel::XLSResultText(code).empty() && tessel::XLSResultText(code) != tessel::XLSResultText(12345),
        "the failure has a text of its own");

  if (failures == 0) std::puts("host program: all checks passed");
  return failures == 0 ? 0 : 1;
}
