// A chart sheet: its chart substream kept from the file, written back as the
// sheet's whole substream when the workbook is saved in the version read.
#include "drawing/qxChart.h"
#include "records/qxBLOB.h"
#include "records/qxRecordIds.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

void TXLSWorksheet::SetChartData(std::unique_ptr<TXLSCustomChart> chart) {
  FChart = std::move(chart);
  if (FChart) FChartSheet = true;
}

namespace {

bool SavesChart(const TXLSCustomChart* chart, const TXLSBook& book) {
  // A chart's records are those of the version it was read in.
  return chart && !chart->Nested() && (chart->BiffVersion() >= kBIFF8Version) == (book.GetFileFormat() != 1);
}

}  // namespace

void TXLSWorksheet::PrepareChart(TMsoFbtDGG& dgg) {
  if (FChartSheet && FWorkbook && SavesChart(FChart.get(), *FWorkbook)) FChart->PrepareStore(dgg);
}

int TXLSWorksheet::StoreChart() {
  FStoredChart = false;
  // Otherwise the sheet is written as an empty worksheet of its name.
  if (!FChartSheet || !SavesChart(FChart.get(), *FWorkbook)) return 0;
  const int r = FChart->Store(*FDataBody, FWorkbook->RecordLimit());
  FDataSize = uint32_t(FDataBody->TotalSize());
  FStoredChart = r == 1;
  return r;
}

}  // namespace tessel
