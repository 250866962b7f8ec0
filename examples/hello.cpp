// hello: writes a small formatted sales report through ranges.
//
//   build/examples/hello OUT.xls [--biff5]
//
// A bold title merged over the table, a header row with a fill and borders,
// a block of numbers set in one go from a two-dimensional array, dates and
// percentages under number formats, column widths and a taller header row.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tessel/Result.h"
#include "tessel/Workbook.h"

using namespace tessel;

namespace {

struct Sale {
  const char* region;
  std::chrono::year_month_day date;
  int units;
  double revenue;
};

// Dates cross the API as date-time serials: days since 30 December 1899.
Variant DateValue(std::chrono::year_month_day day) {
  using namespace std::chrono;
  return Variant::Date((sys_days{day} - sys_days{1899y / December / 30}).count());
}

std::u16string Text(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.xls [--biff5]\n", argv[0]);
    return 2;
  }
  const bool biff5 = argc > 2 && std::strcmp(argv[2], "--biff5") == 0;

  using namespace std::chrono;
  const Sale sales[] = {
      {"North", 2024y / January / 15, 120, 3450.50},
      {"South", 2024y / February / 15, 95, 2890.00},
      {"East", 2024y / March / 15, 143, 4105.25},
      {"West", 2024y / March / 28, 78, 2210.75},
  };
  const int n = 4, firstRow = 4, totalRow = firstRow + n;  // rows are 1-based
  double totalRevenue = 0;
  int totalUnits = 0;
  for (const Sale& s : sales) {
    totalRevenue += s.revenue;
    totalUnits += s.units;
  }

  TXLSWorkbook book;
  std::shared_ptr<IXLSWorksheet> sheet = book.GetWorksheets().Add();
  sheet->SetWorkSheetName(u"Sales");

  // Title: bold and larger, centred over the five columns of the table.
  sheet->Cells(1, 1)->SetValue(Variant(u"Sales report, first quarter 2024"));
  auto title = sheet->GetRange(u"A1:E1");
  title->Merge();
  title->SetHAlign(xlHAlignCenter);
  title->GetFont()->SetBold(true);
  title->GetFont()->SetSize(14);

  // Header row: a 1-D array runs along the columns.
  auto header = sheet->GetRange(u"A3:E3");
  header->SetValue(Variant::List({u"Region", u"Date", u"Units", u"Revenue", u"Share"}));
  header->GetFont()->SetBold(true);
  header->GetInterior()->SetColor(RGBColor(0x99, 0xCC, 0xFF));  // nearest palette colour
  header->GetBorders()->SetLineStyle(xlContinuous);
  header->GetBorders()->GetBorder(xlEdgeBottom)->SetWeight(xlMedium);
  header->SetHAlign(xlHAlignCenter);
  header->SetVAlign(xlVAlignCenter);
  header->SetRowHeight(Variant(24.0));

  // One row per sale: region and date, cell by cell.
  for (int i = 0; i < n; ++i) {
    sheet->Cells(firstRow + i, 1)->SetValue(Variant(Text(sales[i].region)));
    sheet->Cells(firstRow + i, 2)->SetValue(DateValue(sales[i].date));
  }
  // Units and revenue as one block: a 2-D array [row, column].
  Variant block = Variant::Array2D(n, 2, 0, 0);
  for (int i = 0; i < n; ++i) {
    block.AsArray()->At(i, 0) = Variant(sales[i].units);
    block.AsArray()->At(i, 1) = Variant(sales[i].revenue);
  }
  sheet->FGetRowColRange(firstRow, 3, totalRow - 1, 4)->SetValue(block);
  // Each sale's share of the revenue.
  for (int i = 0; i < n; ++i) sheet->Cells(firstRow + i, 5)->SetValue(Variant(sales[i].revenue / totalRevenue));

  // The total row under a line.
  auto total = sheet->FGetRowColRange(totalRow, 1, totalRow, 5);
  total->SetValue(Variant::List({u"Total", Variant(), totalUnits, totalRevenue, 1.0}));
  total->GetFont()->SetBold(true);
  total->GetBorders()->GetBorder(xlEdgeTop)->SetLineStyle(xlContinuous);

  // Number formats per column, and widths in characters.
  sheet->FGetRowColRange(firstRow, 2, totalRow, 2)->SetNumFormat(u"yyyy-mm-dd");
  sheet->FGetRowColRange(firstRow, 4, totalRow, 4)->SetNumFormat(u"#,##0.00");
  sheet->FGetRowColRange(firstRow, 5, totalRow, 5)->SetNumFormat(u"0.0%");
  sheet->GetRange(u"A1:E1")->SetColumnWidth(Variant::List({14, 12, 8, 12, 8}));

  const int result = book.SaveAs(argv[1], biff5 ? xlExcel5 : xlExcel97);
  if (result != xlsOK) {
    const std::string_view why = XLSResultText(result);
    std::fprintf(stderr, "hello: cannot save %s: %d %.*s\n", argv[1], result, int(why.size()), why.data());
    return 1;
  }

  std::printf("wrote %s (%s), sheet Sales, A1:E%d\n", argv[1], biff5 ? "BIFF5" : "BIFF8", totalRow);
  std::printf("  Sales report, first quarter 2024\n");
  std::printf("  %-8s %-10s %6s %10s %7s\n", "Region", "Date", "Units", "Revenue", "Share");
  for (const Sale& s : sales)
    std::printf("  %-8s %04d-%02u-%02u %6d %10.2f %6.1f%%\n", s.region, int(s.date.year()), unsigned(s.date.month()),
                unsigned(s.date.day()), s.units, s.revenue, 100 * s.revenue / totalRevenue);
  std::printf("  %-8s %-10s %6d %10.2f %6.1f%%\n", "Total", "", totalUnits, totalRevenue, 100.0);
  return 0;
}
