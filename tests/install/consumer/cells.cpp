// Writes a workbook with a few cells of each kind, as a host program of the
// library would; the driver reads it back with xlrd.
#include <cstdio>

#include "tessel/Workbook.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.xls\n", argv[0]);
    return 2;
  }
  tessel::TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->SetWorkSheetName(u"Consumer");
  sheet->Cells(1, 1)->SetValue(tessel::Variant(u"Größe"));
  sheet->Cells(1, 2)->SetValue(tessel::Variant(2.5));
  sheet->Cells(2, 1)->SetValue(tessel::Variant(true));
  sheet->Cells(2, 2)->SetValue(tessel::Variant(-7));
  sheet->Cells(3, 3)->SetValue(tessel::Variant(u"=B1*4"));
  const int result = book.SaveAs(argv[1]);
  if (result != 1) {
    std::fprintf(stderr, "save failed: %d\n", result);
    return 1;
  }
  return 0;
}
