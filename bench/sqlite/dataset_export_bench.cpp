// dataset_export_bench: a query of an SQLite database exported grouped by two
// fields and saved as a workbook.
//
//   build/bench/dataset_export_bench DB.sqlite OUT.xls [ROWS_PER_SHEET]
//
// The database is the one tests/tools/make_export_db.py writes (table people).
// Prints the records per second of the export, the save seconds and the peak
// resident memory of the process.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tessel/DataExport.h"
#include "tessel/SqliteDataset.h"

using namespace tessel;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DB.sqlite OUT.xls [ROWS_PER_SHEET]\n", argv[0]);
    return 2;
  }
  SqliteDataset data;
  if (data.Open(argv[1], "SELECT * FROM people ORDER BY rowid") != 1) {
    std::fprintf(stderr, "open failed\n");
    return 1;
  }
  TDataToXLS exporter;
  exporter.Dataset = &data;
  exporter.GroupFields = {u"country", u"city"};
  exporter.SetRowsPerSheet(argc > 3 ? std::atoi(argv[3]) : 30000);
  int records = 0;
  exporter.AfterRow = [&](TXLSExportComponent&, IXLSRange&, int row) { records = row; };
  const auto t0 = std::chrono::steady_clock::now();
  if (exporter.ExportDataset() != 1) {
    std::fprintf(stderr, "export failed\n");
    return 1;
  }
  const auto t1 = std::chrono::steady_clock::now();
  if (exporter.SaveAs(argv[2]) != 1) {
    std::fprintf(stderr, "save failed\n");
    return 1;
  }
  const auto t2 = std::chrono::steady_clock::now();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double exportSeconds = std::chrono::duration<double>(t1 - t0).count();
  const double saveSeconds = std::chrono::duration<double>(t2 - t1).count();
  std::printf("%d records  export %.3f s (%.0f rows/s)  save %.3f s  peak %.1f MB\n", records, exportSeconds,
              records / exportSeconds, saveSeconds, usage.ru_maxrss / 1024.0);
  return 0;
}
