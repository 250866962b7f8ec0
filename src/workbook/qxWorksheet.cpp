// The worksheet object: settings, selection, panes, protection.
#include <cmath>

#include "drawing/qxChart.h"
#include "drawing/qxMsoDrawing.h"
#include "formula/qxFormula.h"
#include "records/qxList.h"
#include "tessel/Limits.h"
#include "tessel/PageSetup.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxCellWriter.h"
#include "workbook/qxCondFormat.h"
#include "workbook/qxDataCheck.h"
#include "workbook/qxDBCell.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxHyperlink.h"
#include "workbook/qxNames.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxWorksheet.h"
#include "workbook/qxFilter.h"

namespace tessel {

// What the cell store asks of its sheet: formulas go to the workbook's
// calculator, wrap text to the sheet's range formats.
class TSheetCellHost final : public TXLSCellHost {
 public:
  explicit TSheetCellHost(TXLSWorksheet& sheet) : FSheet(sheet) {}
  // Null comes back for a detached sheet, for text the book gives no formula for, and for a
  // formula that cannot be stored at this cell.
  std::unique_ptr<TXLSCompiledFormula> CompileFormula(std::u16string_view text, uint16_t row, uint8_t col) override {
    TXLSBook* wb = FSheet.Workbook();
    auto f = wb ? wb->GetCompiledFormula(text, FSheet.GetSheetID()) : nullptr;
    // A formula the file cannot hold would be lost on save.
    if (f && !wb->CanStoreFormula(*f, row, col, FSheet.GetSheetID())) f.reset();
    return f;
  }
  void SetCellWrapText(uint16_t row, uint8_t col) override { FSheet.SetCellWrapText(row, col); }
  // Every result code goes back unchanged: a formula put aside while a long
  // chain is calculated reports so, and the calculation above it relies on that.
  int GetFormulaValue(const TXLSCompiledFormula& formula, uint16_t row, uint8_t col, Variant& value) override {
    TXLSBook* wb = FSheet.Workbook();
    if (!wb) {
      // A detached sheet has no calculator, so the value is set to Null along with the failure
      // code and the caller is not left with an old result.
      value = Variant::Null();
      return -1;
    }
    return wb->GetFormulaValue(FSheet.GetIndex(), formula, row, col, value);
  }
  std::u16string GetUnCompiledFormula(const TXLSCompiledFormula& formula, uint16_t row, uint8_t col) override {
    TXLSBook* wb = FSheet.Workbook();
    return wb ? wb->GetUnCompiledFormula(formula, row, col, FSheet.GetSheetID()) : std::u16string();
  }

 private:
  // A plain reference is enough because the sheet owns this host. The methods ask the sheet for
  // its workbook on each call, as Detach clears that pointer.
  TXLSWorksheet& FSheet;
};

std::shared_ptr<IXLSNames> TXLSWorksheet::GetNames() {
  // A detached sheet still returns an object, built on two empty weak pointers, so callers need no
  // null check.
  if (!FWorkbook) return std::make_shared<TXLSNames>(std::weak_ptr<TXLSCustomNames>(), std::weak_ptr<TXLSNameList>());
  return FWorkbook->GetNames(FSheetID);
}

Variant TXLSWorksheet::Calculate(std::u16string_view formula) {
  if (!FWorkbook) return Variant::Null();
  // CanStoreFormula is not asked here, unlike in the cell host, because this formula is evaluated
  // once and put in no cell.
  auto compiled = FWorkbook->GetCompiledFormula(formula, FSheetID);
  if (!compiled) return Variant::Null();
  Variant v;
  // The formula is evaluated as if it stood in the top left cell. A result code other than 1 gives
  // Null, whatever was put in v.
  if (FWorkbook->GetFormulaValue(FIndex, *compiled, 0, 0, v) != 1) return Variant::Null();
  return v;
}

// The workbook must not be null, as its format list and string table are used at once. The row
// list, the column list and the cell host have to be made before the cell store, which is built on
// all three.
TXLSWorksheet::TXLSWorksheet(TXLSBook* workbook, uint32_t sheetID)
    : FWorkbook(workbook), FSheetID(sheetID) {
  FPageSetup = std::make_unique<TXLSPageSetup>(this);
  FHPageBreaks = std::make_unique<TXLSHPageBreaks>(this);
  FVPageBreaks = std::make_unique<TXLSVPageBreaks>(this);
  FRowInfo = std::make_unique<TXLSRowInfoList>(workbook->XFList());
  FColumnInfo = std::make_unique<TXLSColumnInfoList>(workbook->XFList());
  FCellHost = std::make_unique<TSheetCellHost>(*this);
  FCells = std::make_unique<TXLSCellHeap>(*FRowInfo, *FColumnInfo, &workbook->SST(), FCellHost.get());
  FCondFormatter = std::make_unique<TCondFormatter>();
  FDataValidator = std::make_unique<TDataValidator>();
  FAutofilter = std::make_unique<TXLSAutofilter>(AutofilterButtons());
}

TXLSWorksheet::~TXLSWorksheet() = default;

// Runs its work once: a second call finds FWorkbook null and returns. The format indexes have to
// be handed back before the stores that hold them are released.
void TXLSWorksheet::Detach(bool storesGoing) {
  if (!FWorkbook) return;
  if (storesGoing) {
    FCells->SetFreeSST(false);
  } else {
    // The workbook lives on: the formats this sheet used need not be saved any more.
    TXLSKeyList& xf = FWorkbook->XFList();
    FCells->ForEachCell([&](uint32_t, uint32_t, const TXLSCellRef& cell) {
      // Replacing an index by 0 gives up this cell's use of the format. Cells without a format of
      // their own have nothing to give up.
      if (cell.FXFIndex > 0) xf.ReplaceIndex(cell.FXFIndex, 0);
    });
    // A negative first row skips the loop. Rows take part only if their format was explicitly set.
    for (int32_t r = FRowInfo->GetMinRow(); r >= 0 && r <= FRowInfo->GetMaxRow(); ++r)
      if (const TXLSRowInfo* info = FRowInfo->GetRowInfo(r); info && info->FXFIndexSet) xf.ReplaceIndex(info->FXFIndex, 0);
    for (int32_t c = 0; c <= xlsMaxCol; ++c)
      if (const TXLSColumnInfo* info = FColumnInfo->GetColInfo(c)) xf.ReplaceIndex(info->FXFIndex, 0);
  }
  // What stays is an empty sheet that refuses every operation.
  FHyperlinks.reset();
  FDrawing.reset();
  FChart.reset();
  FCondFormatter.reset();
  FDataValidator.reset();
  // The cell store was constructed on the row and column lists, so it goes before them.
  FCells.reset();
  FRowInfo.reset();
  FColumnInfo.reset();
  // IsAlive() and the guards in the other methods go by this pointer, so handles still sharing the
  // sheet find it gone. The page setup and page breaks are kept, because their getters return
  // references without checking for a workbook.
  FWorkbook = nullptr;
}

TXLSCustomHyperlinks& TXLSWorksheet::GetCustomHyperlinks() {
  if (!FHyperlinks) FHyperlinks = std::make_unique<TXLSCustomHyperlinks>(this);
  return *FHyperlinks;
}

// shared_from_this() needs the sheet to be held by a shared_ptr, as it is in the collection. The
// two getters below depend on this too.
std::shared_ptr<IXLSHyperLinks> TXLSWorksheet::GetHyperlinks() { return NewHyperLinksHandle(shared_from_this(), nullptr); }

std::shared_ptr<IXLSCondFormats> TXLSWorksheet::GetCondFormats() { return NewCondFormatsHandle(shared_from_this()); }

std::shared_ptr<IXLSDataValidations> TXLSWorksheet::GetDataValidations() {
  return NewDataValidationsHandle(shared_from_this());
}

void TXLSWorksheet::Delete() {
  if (FWorkbook) FWorkbook->GetWorksheets().Delete(FIndex);
}

// Works out the position the sheet will have once it has been taken out of its old place. If both
// neighbours are given, beforeSheet wins. A handle that is not from this collection counts as
// absent, and without a usable neighbour nothing moves.
void TXLSWorksheet::Move(IXLSWorksheet* beforeSheet, IXLSWorksheet* afterSheet) {
  if (!FWorkbook) return;
  int target = FIndex;
  TXLSWorkSheets& sheets = FWorkbook->GetWorksheets();
  TXLSWorksheet* before = sheets.Own(beforeSheet);
  TXLSWorksheet* after = sheets.Own(afterSheet);
  if (before) {
    // A neighbour further right slides left by one when this sheet leaves: moving sheet 2 before
    // sheet 5 targets 4, while moving sheet 5 before sheet 2 targets 2.
    target = before->FIndex > FIndex ? before->FIndex - 1 : before->FIndex;
  } else if (after) {
    // The same shift applies here: sheet 2 placed after sheet 5 targets 5, and sheet 5 placed
    // after sheet 2 targets 3.
    if (after->FIndex > FIndex) target = after->FIndex;
    else if (after->FIndex < FIndex) target = after->FIndex + 1;
  }
  if (target != FIndex) FWorkbook->GetWorksheets().MoveSheet(FIndex, target);
}

void TXLSWorksheet::SetWorkSheetName(std::u16string_view name) {
  if (!FWorkbook) return;
  TXLSWorkSheets& sheets = FWorkbook->GetWorksheets();
  // A refused name is dropped silently and the old one stays, so callers who need to know must
  // compare afterwards.
  if (!sheets.CheckName(FIndex, name)) return;
  std::u16string next(name);
  // The collection counts names and needs the old and the new one together, so the field is
  // overwritten only after this call.
  sheets.Rename(FWorksheetName, next);
  FWorksheetName = std::move(next);
}

std::shared_ptr<IXLSWorksheet> TXLSWorksheet::GetNextWorkSheet() const {
  // Past the last sheet the collection returns none, so a walk along the sheets ends with null.
  // The same happens before the first sheet in the method below.
  return FWorkbook ? FWorkbook->GetWorksheets().Sheet(FIndex + 1) : nullptr;
}

std::shared_ptr<IXLSWorksheet> TXLSWorksheet::GetPreviousWorkSheet() const {
  return FWorkbook ? FWorkbook->GetWorksheets().Sheet(FIndex - 1) : nullptr;
}

void TXLSWorksheet::SetScrollRow(int value) {
  // The value is 1-based and stored 0-based. One outside the sheet is ignored and the former
  // position stays.
  if (value >= 1 && value <= 65536) FScrollRow = static_cast<uint16_t>(value - 1);
}

void TXLSWorksheet::SetScrollColumn(int value) {
  if (value >= 1 && value <= 256) FScrollColumn = static_cast<uint16_t>(value - 1);
}

void TXLSWorksheet::SetZoom(const Variant& value) {
  if (value.IsBoolean()) {
    // False restores 100 percent, while true leaves the zoom alone. Numbers outside 10 to 400 and
    // values that do not convert are ignored as well.
    if (!value.AsBoolean()) FZoom = 100;
    return;
  }
  bool ok = false;
  const int z = value.ToInteger(&ok);
  if (ok && z >= 10 && z <= 400) FZoom = static_cast<uint16_t>(z);
}

void TXLSWorksheet::SetVisible(const Variant& value) {
  if (value.IsBoolean()) {
    // The stored code runs against the boolean: true is stored as 0 and false as 1. As a number, 1
    // therefore hides the sheet, and 2 can be set only as a number. Other values, such as 0.5,
    // change nothing.
    FVisible = value.AsBoolean() ? 0 : 1;
    return;
  }
  bool ok = false;
  const double d = value.ToDouble(&ok);
  if (ok && (d == 0 || d == 1 || d == 2)) FVisible = static_cast<uint8_t>(d);
}

// The row and column lists are gone after Detach. These getters then return 0 and the setters do
// nothing.
double TXLSWorksheet::GetStdWidth() const { return FColumnInfo ? FColumnInfo->GetStdWidth() : 0; }
void TXLSWorksheet::SetStdWidth(double value) { if (FColumnInfo) FColumnInfo->SetStdWidth(static_cast<float>(value)); }
double TXLSWorksheet::GetStdHeight() const { return FRowInfo ? FRowInfo->GetStdHeight() : 0; }
void TXLSWorksheet::SetStdHeight(double value) { if (FRowInfo) FRowInfo->SetStdHeight(static_cast<float>(value)); }

TXLSOutline& TXLSWorksheet::GetOutline() {
  if (!FOutline) FOutline = std::make_unique<TXLSOutline>();
  return *FOutline;
}

void TXLSWorksheet::Activate() {
  if (!FWorkbook) return;
  TXLSWorkSheets& sheets = FWorkbook->GetWorksheets();
  // A sheet that is already selected becomes active without breaking up the group selected with
  // it. Otherwise the old selection is cleared and this sheet is selected alone.
  if (!FSelected) {
    sheets.Deselect();
    FSelected = true;
  }
  sheets.SetActive(shared_from_this());
}

void TXLSWorksheet::Select(bool replace) {
  if (!FWorkbook) return;
  if (replace) {
    TXLSWorkSheets& sheets = FWorkbook->GetWorksheets();
    // The old selection is cleared before this sheet's own flag is set below, or the flag would be
    // lost with it. Without replace, the sheet joins the selection and the active sheet stays the
    // same.
    sheets.Deselect();
    sheets.SetActive(shared_from_this());
  }
  FSelected = true;
}

int TXLSWorksheet::SetFirstSheet() {
  // Sheet indexes count from 1, the workbook's first-sheet position from 0. The result is 1 even
  // for a detached sheet.
  if (FWorkbook) FWorkbook->SetFirstSheet(FIndex - 1);
  return 1;
}

int TXLSWorksheet::FreezePanes(int row, int col, int rowTop, int colLeft) {
  if (!FPanes) FPanes = std::make_unique<TXLSPanes>();
  // The panes report the split row and column; PANE is written from X and Y.
  FPanes->Freeze(0, 0, -1, -1);
  // The split is stored twice, as whole numbers and as floats, with rows going to Y and columns to
  // X. Freezing two rows and one column sets Row 2, Y 2, Col 1 and X 1, and the pairs must stay in
  // step.
  FPanes->SetRow(row);
  FPanes->SetCol(col);
  FPanes->SetY(static_cast<float>(row));
  FPanes->SetX(static_cast<float>(col));
  FPanes->SetRowTop(rowTop);
  FPanes->SetColLeft(colLeft);
  FFrozen = true;
  return 1;
}

int TXLSWorksheet::ThawPanes(float y, float x, int rowTop, int colLeft) {
  if (!FPanes) FPanes = std::make_unique<TXLSPanes>();
  FPanes->Thaw(0, 0, -1, -1);
  // Here the split is given directly as y and x, and Row and Col are left as Thaw set them.
  // FFrozen tells the two kinds of split apart.
  FPanes->SetY(y);
  FPanes->SetX(x);
  FPanes->SetRowTop(rowTop);
  FPanes->SetColLeft(colLeft);
  FFrozen = false;
  return 1;
}

void TXLSWorksheet::Protect(std::u16string_view password) { FProtect.Protect(password); }
void TXLSWorksheet::UnProtect(std::u16string_view password) { FProtect.UnProtect(password, true); }

void TXLSWorksheet::ResetAllPageBreaks() {
  FHPageBreaks->ClearAll();
  FVPageBreaks->ClearAll();
}

// replaceIndex turns true only if the format comes from the cell itself. A detached sheet reports
// 0.
int TXLSWorksheet::GetXFIndex(int row, int col, bool& replaceIndex) const {
  replaceIndex = false;
  if (!FCells) return 0;
  if (const TXLSCellRef* cell = FCells->GetValue(row, col)) {
    const int xf = cell->FXFIndex;
    if (xf > 0) {
      replaceIndex = true;
      return xf;
    }
    // A stored cell without a format of its own ends the search with 0, so the row and column
    // formats are not consulted for it.
    return 0;
  }
  const int rowXF = FRowInfo->GetXF(row);
  // A row format takes precedence over the column's.
  if (rowXF != 0) return rowXF;
  return FColumnInfo->GetXF(col);
}

void TXLSWorksheet::SetXF(int row, int col, int xf) {
  if (!FWorkbook) return;
  TXLSCellRef* cell = FCells->GetOrCreateValue(static_cast<uint32_t>(row), static_cast<uint32_t>(col));
  if (!cell) return;
  // A missing format counts as index 0, the same index Detach falls back to.
  const int old = cell->FXFIndex > 0 ? cell->FXFIndex : 0;
  // The format list is told of the old and new index together, so that it can follow which formats
  // are in use. Writing FXFIndex directly would bypass this.
  FWorkbook->XFList().ReplaceIndex(old, xf);
  cell->FXFIndex = xf;
}

}  // namespace tessel
