// TGridToXLS: the visible columns of a grid, in grid order, with the grid's
// titles, widths, fonts, colours and alignments.
#include <algorithm>

#include "export/qxDataExport.h"
#include "tessel/DataExport.h"
#include "tessel/Format.h"

namespace tessel {

namespace {

// Sheet column width in characters per pixel of a grid column.
constexpr double kCharsPerPixel = 0.1433;

int HAlign(TAlignment a) {
  switch (a) {
    case TAlignment::RightJustify: return xlHAlignRight;
    case TAlignment::Center: return xlHAlignCenter;
    default: return xlHAlignLeft;
  }
}

// Control characters below U+0020 count as blanks, so tabs and line breaks around a name are
// trimmed as well.
bool IsBlank(char16_t c) { return c == u' ' || c < 0x20; }

}  // namespace

TGridToXLS::TGridToXLS() {
  HeaderBorderStyle = BorderStyleSingleThin;
  DetailBorderStyle = BorderStyleSingleThin;
}

// Only the name asked for is trimmed, not the columns' display names. Hidden columns are searched
// too, and when names repeat the first match wins. The result is a grid index, the same numbering
// as SourceIndex.
int TGridToXLS::ColumnIndexByName(std::u16string_view name) const {
  if (!DBGrid) return -1;
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  for (int i = 0; i < DBGrid->ColumnCount(); ++i) {
    const IGridColumn* c = DBGrid->Column(i);
    if (c && IDataset::SameText(c->DisplayName(), name)) return i;
  }
  return -1;
}

Variant TGridToXLS::GetFieldValue(int columnIndex) const {
  IGridColumn* c = DBGrid ? DBGrid->Column(columnIndex) : nullptr;
  IField* f = c ? c->Field() : nullptr;
  if (!f) return Variant::Null();
  // A field that fails to deliver its value gives Null, so the failure does not leave this method.
  try {
    return f->Value();
  } catch (...) {
    return Variant::Null();
  }
}

int TGridToXLS::Prepare(TXLSDataExportEngine& engine) {
  IDataset* data = DBGrid ? DBGrid->Dataset() : nullptr;
  if (!data) return -1;
  engine.Dataset = data;
  const int count = std::max(DBGrid->ColumnCount(), 0);
  for (int i = 0; i < count; ++i) {
    IGridColumn* col = DBGrid->Column(i);
    if (!col) continue;
    TExportColumn c;
    c.SourceIndex = i;
    c.Field = col->Field();
    // A hidden column is still listed, only marked as not exported, so the engine sees each column
    // the grid returns.
    c.Exported = col->Visible();
    c.Header = col->TitleCaption();
    c.HeaderFont = OriginalHeaderFont ? col->TitleFont() : HeaderFont;
    c.HeaderColor = OriginalHeaderColor ? col->TitleColor() : HeaderColor;
    c.HeaderHAlign = HAlign(col->TitleAlignment());
    c.HeaderText = true;
    // Pixels become characters: 100 pixels give 14.33. A negative pixel width counts as 0, because
    // a negative Width would mean that none is set.
    c.Width = std::max(col->Width(), 0) * kCharsPerPixel;
    c.DetailFont = OriginalDetailFont ? col->Font() : DetailFont;
    c.DetailColor = OriginalDetailColor ? col->Color() : DetailColor;
    c.DetailHAlign = HAlign(col->Alignment());
    engine.Columns.push_back(std::move(c));
  }
  // Groups are tied to grid positions here, not to field names: the lookup, the value and the
  // group test all take the index of a grid column.
  engine.FindGroupSource = [this](std::u16string_view name) { return ColumnIndexByName(name); };
  engine.GroupValue = [this](int index) { return GetFieldValue(index); };
  engine.IsGroupColumn = [](const TXLSGroupStorage& g, const TExportColumn& c) {
    return g.IsGroupField(c.SourceIndex);
  };
  IGrid* grid = DBGrid;
  if (AfterTitle)
    engine.OnTitle = [this, grid](IXLSRange& cell, const TExportColumn& c) {
      // The column is fetched again at the time of the call, and the event is left out when the
      // grid no longer returns one for that index.
      if (IGridColumn* col = grid->Column(c.SourceIndex)) AfterTitle(*this, cell, c.SourceIndex, *col);
    };
  if (AfterCell)
    engine.OnCell = [this, grid](IXLSRange& cell, int recno, const TExportColumn& c) {
      if (IGridColumn* col = grid->Column(c.SourceIndex)) AfterCell(*this, cell, recno, c.SourceIndex, *col);
    };
  return 1;
}

int TGridToXLS::ExportDBGrid(bool newSheet, int row, int col) { return RunExport(newSheet, row, col); }

int TGridToXLS::SaveDBGridAs(const std::string& fileName) {
  // Tested up front because ExportAndSave lets go of the workbook and worksheet whatever Prepare
  // answers.
  if (!DBGrid || !DBGrid->Dataset()) return -1;
  return ExportAndSave(fileName);
}

}  // namespace tessel
