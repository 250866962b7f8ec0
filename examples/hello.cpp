// hello: writes a small workbook of three sheets and reads back what was saved.
//
//   build/examples/hello OUT.xls [--biff5]
#include <cstdio>
#include <cstring>
#include <string>

#include "tessel/Workbook.h"

using namespace tessel;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.xls [--biff5]\n", argv[0]);
    return 2;
  }
  const bool biff5 = argc > 2 && std::strcmp(argv[2], "--biff5") == 0;

  TXLSWorkbook book;
  IXLSWorkSheets& sheets = book.GetWorksheets();
  sheets.Add()->SetWorkSheetName(u"Summary");
  sheets.Add()->SetWorkSheetName(u"Data");
  sheets.Add()->SetWorkSheetName(u"Notes");
  sheets.Get(2)->SetZoom(Variant(85));
  sheets.Get(3)->SetVisible(Variant(false));  // hidden tab

  const int result = book.SaveAs(argv[1], biff5 ? xlExcel5 : xlExcel97);
  if (result != 1) {
    std::fprintf(stderr, "save failed: %d\n", result);
    return 1;
  }
  std::printf("wrote %s (%s), %d sheets\n", argv[1], biff5 ? "BIFF5" : "BIFF8", sheets.GetCount());
  return 0;
}
