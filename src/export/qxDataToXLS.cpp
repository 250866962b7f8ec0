// TDataToXLS, the component base both exporters share, and the group list.
#include <algorithm>

#include "export/qxDataExport.h"
#include "tessel/DataExport.h"
#include "tessel/Format.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

// ---- group list ----

TXLSGroupItem::TXLSGroupItem(std::u16string fieldName, int fieldIndex, int xlsColumn)
    : FXLSColumn(xlsColumn), FFieldName(std::move(fieldName)), FFieldIndex(fieldIndex) {}

// A group counts as changed when none is open, when no value was stored, or when the value
// differs. The assigned flag is kept apart from the value because Null is a real field value:
// after CloseGroup the stored value is Null, yet a Null in the next record still starts a new
// group.
bool TXLSGroupItem::GroupChanged(const Variant& value) const {
  return FRowStart < 0 || !FValueAssigned || !(FFieldValue == value);
}

// Row and value are stored together, so GroupChanged answers false for the records that follow
// until the value differs or CloseGroup runs.
void TXLSGroupItem::StartGroup(int row, const Variant& value) {
  FRowStart = row;
  FFieldValue = value;
  FValueAssigned = true;
}

void TXLSGroupItem::CloseGroup() {
  FRowStart = -1;
  FFieldValue = Variant::Null();
  FValueAssigned = false;
}

void TXLSGroupStorage::AddGroup(std::u16string fieldName, int fieldIndex, int xlsColumn) {
  FList.push_back(std::make_unique<TXLSGroupItem>(std::move(fieldName), fieldIndex, xlsColumn));
}

bool TXLSGroupStorage::IsGroupField(std::u16string_view fieldName) const {
  return std::any_of(FList.begin(), FList.end(),
                     [&](const auto& g) { return IDataset::SameText(g->GetFieldName(), fieldName); });
}

// TGridToXLS asks by column index and TDataToXLS by field name; the index is compared with the one
// given to AddGroup.
bool TXLSGroupStorage::IsGroupField(int fieldIndex) const {
  return std::any_of(FList.begin(), FList.end(), [&](const auto& g) { return g->GetFieldIndex() == fieldIndex; });
}

// ---- the shared component ----

TXLSExportComponent::TXLSExportComponent() = default;
TXLSExportComponent::~TXLSExportComponent() = default;

void TXLSExportComponent::SetWorkbook(IXLSWorkBook* book) {
  // The own book is released only when the target really changes, so setting the same book again
  // keeps it. The sheet handle is dropped either way, since it may belong to the former book.
  if (book != FWorkbook) FOwnBook.reset();
  FWorkbook = book;
  FWorksheet.reset();
}

void TXLSExportComponent::SetWorksheet(std::shared_ptr<IXLSWorksheet> sheet) {
  // The current book is kept only when the sheet is found in its list, which counts from 1. For a
  // sheet found nowhere there the book becomes null, and SaveAs reaches the book through the live
  // sheet instead.
  IXLSWorkBook* book = nullptr;
  if (sheet && FWorkbook) {
    IXLSWorkSheets& sheets = FWorkbook->GetWorksheets();
    for (int i = 1; i <= sheets.GetCount() && !book; ++i)
      if (sheets.GetSheet(i) == sheet) book = FWorkbook;
  }
  SetWorksheet(book, std::move(sheet));
}

void TXLSExportComponent::SetWorksheet(IXLSWorkBook* book, std::shared_ptr<IXLSWorksheet> sheet) {
  if (!sheet) book = nullptr;
  if (book != FWorkbook) FOwnBook.reset();
  FWorkbook = book;
  FWorksheet = std::move(sheet);
}

void TXLSExportComponent::SetRowsPerSheet(int value) {
  // A value outside the range is ignored and the old limit stays. With StartRow at 1, the smallest
  // value accepted is 3.
  if (value > StartRow + 1 && value <= 65535) FRowsPerSheet = value;
}

// Leaves the export by exception: ExportAndSave turns it into -100, while RunExport has no handler
// of its own.
void TXLSExportComponent::Abort() { throw EAbort(); }

int TXLSExportComponent::SaveAs(const std::string& fileName) {
  TXLSBook* book = nullptr;
  if (auto* own = dynamic_cast<TXLSWorkbook*>(FWorkbook)) book = &TXLSBook::Of(*own);
  else if (FWorksheet && FWorksheet->IsAlive()) book = TXLSWorksheet::Of(*FWorksheet).Workbook();
  if (!book) return -1;
  // Only the last four characters decide, with ASCII letters lowered: "Report.HTML" gives "html",
  // "a.RTF" gives ".rtf". Other endings are saved as Excel 97.
  std::string tail = fileName.size() >= 4 ? fileName.substr(fileName.size() - 4) : fileName;
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  if (tail == ".htm" || tail == "html") return book->SaveAsHTML(fileName);
  if (tail == ".rtf") return book->SaveAs(fileName, xlRTF);
  return book->SaveAs(fileName, xlExcel97);
}

int TXLSExportComponent::RunExport(bool newSheet, int row, int col) {
  TXLSDataExportEngine engine(*this);
  const int prepared = Prepare(engine);
  // Only 1 means that the columns and hooks are ready; another code goes back to the caller and
  // the engine does not run.
  if (prepared != 1) return prepared;
  return engine.Run(newSheet, row, col);
}

int TXLSExportComponent::ExportAndSave(const std::string& fileName) {
  int result;
  try {
    result = RunExport(true, -1, -1);
    if (result == 1) result = SaveAs(fileName);
  } catch (const EAbort&) {
    result = -100;
  }
  // Reached after a failure code and after an abort too, so the component holds no book or sheet
  // once this returns.
  FOwnBook.reset();
  FWorkbook = nullptr;
  FWorksheet.reset();
  return result;
}

// ---- TDataToXLS ----

int TDataToXLS::Prepare(TXLSDataExportEngine& engine) {
  if (!Dataset) return -1;
  engine.Dataset = Dataset;
  const int count = std::max(Dataset->FieldCount(), 0);
  engine.Columns.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    IField* f = Dataset->Field(i);
    // A missing field is skipped, so a position in Columns can differ from SourceIndex; the hooks
    // must use SourceIndex.
    if (!f) continue;
    TExportColumn c;
    c.SourceIndex = i;
    c.Field = f;
    c.Exported = !VisibleFieldsOnly || f->Visible();
    c.Header = HeaderSource == hsFieldName ? f->FieldName() : f->DisplayLabel();
    c.HeaderClear = HeaderSource == hsEmpty;
    c.HeaderFont = HeaderFont;
    c.HeaderColor = HeaderColor;
    c.HeaderHAlign = xlHAlignCenter;
    c.Width = f->DisplayWidth() > 0 ? f->DisplayWidth() : -1;
    c.DetailFont = DetailFont;
    c.DetailColor = DetailColor;
    switch (f->Alignment()) {
      case TAlignment::RightJustify: c.DetailHAlign = xlHAlignRight; break;
      case TAlignment::Center: c.DetailHAlign = xlHAlignCenter; break;
      default: c.DetailHAlign = xlHAlignLeft; break;
    }
    engine.Columns.push_back(std::move(c));
  }
  // The hooks run later, inside Run, and capture pointers: the dataset and this component must
  // outlive the engine.
  IDataset* data = Dataset;
  engine.FindGroupSource = [data](std::u16string_view name) { return data->FindField(name); };
  engine.GroupValue = [data](int index) {
    IField* f = data->Field(index);
    return f ? f->Value() : Variant::Null();
  };
  engine.IsGroupColumn = [](const TXLSGroupStorage& g, const TExportColumn& c) {
    return c.Field && g.IsGroupField(std::u16string_view(c.Field->FieldName()));
  };
  if (AfterTitle)
    engine.OnTitle = [this](IXLSRange& cell, const TExportColumn& c) { AfterTitle(*this, cell, c.SourceIndex, *c.Field); };
  if (AfterCell)
    engine.OnCell = [this](IXLSRange& cell, int recno, const TExportColumn& c) {
      AfterCell(*this, cell, recno, c.SourceIndex, *c.Field);
    };
  return 1;
}

int TDataToXLS::ExportDataset(bool newSheet, int row, int col) { return RunExport(newSheet, row, col); }

int TDataToXLS::SaveDatasetAs(const std::string& fileName) {
  // Checked before ExportAndSave, which would drop the component's workbook and worksheet even
  // when Prepare fails.
  if (!Dataset) return -1;
  return ExportAndSave(fileName);
}

}  // namespace tessel
