// The range's AutoFit entry points: one TXLSAutoFit for the call.
#include "workbook/qxAutoFit.h"
#include "workbook/qxRange.h"

namespace tessel {

void TXLSRange::AutoFit(bool Columns) {
  if (Columns)
    ColumnsAutoFit();
  else
    RowsAutoFit();
}

void TXLSRange::ColumnsAutoFit() {
  if (IsAlive()) TXLSAutoFit(shared_from_this()).ColumnsAutoFit();
}

void TXLSRange::RowsAutoFit() {
  if (IsAlive()) TXLSAutoFit(shared_from_this()).RowsAutoFit();
}

}  // namespace tessel
