// The sheet's drawing: its geometry from the sheet's columns, rows and
// selection, and its records in a save.
#include "drawing/qxMsoControls.h"
#include "drawing/qxMsoDrawing.h"
#include "drawing/qxMsoGroup.h"
#include "records/qxBLOB.h"
#include "workbook/qxBook.h"
#include "workbook/qxFilter.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

// Creates the sheet's drawing on first use and writes its shapes and notes into the comment list
// during a save. The drawing pulls column sizes, row sizes and the selection through callbacks
// that capture this and read the fields when called, so later changes are seen. Autofilter buttons
// go through the same drawing, in both directions.
TMsoDrawing& TXLSWorksheet::Drawing() {
  if (!FDrawing) {
    // The sheet outlives its drawing: the callbacks may hold it.
    TMsoGeometry geometry(
        [this](int col) {
          return FColumnInfo ? TMsoGeometry::ColumnPoints(FColumnInfo->GetWidth(col), FColumnInfo->GetHidden(col)) : 0.0;
        },
        [this](int row) {
          return FRowInfo ? TMsoGeometry::RowPoints(FRowInfo->GetHeight(row), FRowInfo->GetHidden(row)) : 0.0;
        },
        [this](uint16_t& row, uint16_t& col) {
          // Negative selection indexes become 0, since a plain cast would wrap them to large
          // 16-bit values.
          row = uint16_t(FSelection.row1 > 0 ? FSelection.row1 : 0);
          col = uint16_t(FSelection.col1 > 0 ? FSelection.col1 : 0);
        });
    FDrawing = std::make_unique<TMsoDrawing>(FWorkbook->DrawingGroup(), std::move(geometry));
    // Arrows read with the drawing become the autofilter's buttons.
    FDrawing->OnAutofilterShape = [this](int row, int col, TMSOShapeComboBox* shape) {
      if (FAutofilter) FAutofilter->SetAutofilterShape(row, col, shape);
    };
    FDrawing->SetFormulaContext([this] { return &FWorkbook->Calculator(); }, [this] { return FSheetID; });
  }
  return *FDrawing;
}

TXLSAutofilterButtons TXLSWorksheet::AutofilterButtons() {
  TXLSAutofilterButtons b;
  b.Add = [this](int row, int col) -> TMsoShapeContainer* {
    return FWorkbook ? Drawing().AddAutofilterShape(row, col) : nullptr;
  };
  b.Delete = [this](TMsoShapeContainer* shape) {
    // Tests FDrawing instead of calling Drawing(), so a delete does not create an empty drawing.
    if (FDrawing && shape) FDrawing->DeleteShape(shape);
  };
  return b;
}

int TXLSWorksheet::StoreDrawing() {
  if (!FDrawing || FDrawing->GetCount() == 0) return 1;
  // The drawing appends to the list directly, not through AppendData, so its growth is measured
  // here and added to FDataSize below.
  const int32_t before = FDataComment->TotalSize();
  if (FWorkbook->GetFileFormat() != 1) FDrawing->Store(*FDataComment, FWorkbook->RecordLimit());
  FDrawing->StoreNotes(*FDataComment, FWorkbook->BiffVersion(), FWorkbook->GetCodePage(), FWorkbook->RecordLimit());
  FDataSize += uint32_t(FDataComment->TotalSize() - before);
  return 1;
}

}  // namespace tessel
