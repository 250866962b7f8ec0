// The engine behind TDataToXLS and TGridToXLS: placement, the header row,
// the record rows with their group titles and outline levels, and the sheet
// split. The components describe their columns; the engine writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessel/DataExport.h"

namespace tessel {

class TXLSBook;
class TXLSWorksheet;

// One field or grid column of the source, in source order.
struct TExportColumn {
  int SourceIndex = 0;
  bool Exported = true;
  IField* Field = nullptr;   // none: no value and no number format
  std::u16string Header;
  bool HeaderClear = false;  // the header cell's contents are cleared instead
  FontSpec HeaderFont;
  TColor HeaderColor = ColorNone;
  int HeaderHAlign = 0;      // xlHAlign...
  bool HeaderText = false;   // header cells get the text format "@"
  double Width = -1;         // characters; negative: not set
  FontSpec DetailFont;
  TColor DetailColor = ColorNone;
  int DetailHAlign = 0;
  bool IsGroup = false;      // a group field: empty under ClearGroupFields
};

class TXLSDataExportEngine {
 public:
  explicit TXLSDataExportEngine(TXLSExportComponent& owner) : FOwner(owner) {}

  // Filled by the component before Run.
  IDataset* Dataset = nullptr;
  std::vector<TExportColumn> Columns;
  // A group name to its source index (-1 when none), and the value of a
  // source index in the current record.
  std::function<int(std::u16string_view)> FindGroupSource;
  std::function<Variant(int)> GroupValue;
  // Whether a column is a group field, given the storage (by name or index).
  std::function<bool(const TXLSGroupStorage&, const TExportColumn&)> IsGroupColumn;
  std::function<void(IXLSRange&, const TExportColumn&)> OnTitle;
  std::function<void(IXLSRange&, int recordNumber, const TExportColumn&)> OnCell;

  int Run(bool newSheet, int row, int col);

  const TXLSGroupStorage& GroupStorage() const { return FGroups; }

 private:
  // The formats of a cell and of its neighbours above, left, right and
  // below, before and after the cell was written; Kind holds which of them
  // existed and what kind of value the cell took.
  struct TXFCacheEntry {
    uint8_t Kind;
    uint8_t ExistsAfter;
    int32_t Before[5];
    int32_t After[5];
  };

  bool NewSheet();
  void ExportHeaders();
  int ExportDetail();
  void SetupGroupStorage();
  int TitlesNeeded();
  void ProcessGroups(int& r, int firstChanged);
  void SetGroupTitle(int index, int row, const Variant& value);
  void CloseGroups();
  void WriteDetailCell(int r, int c, TExportColumn& column, size_t columnIndex);
  void FormatDetailCell(IXLSRange& cell, const TExportColumn& column, const Variant& value);
  Variant CellValue(const TExportColumn& column) const;
  void SplitSheet(int r);

  TXLSExportComponent& FOwner;
  TXLSBook* FBook = nullptr;
  std::shared_ptr<IXLSWorksheet> FSheet;
  TXLSGroupStorage FGroups;
  std::vector<std::vector<TXFCacheEntry>> FXFCache;
  std::u16string FText;  // reused for the texts written with a leading apostrophe
  int FFieldsExported = 0;
  int FRowsCount = 0;
  int FSheetRowIndex = 0;
  int FRecordNumber = 0;
  int32_t FColOffset = 0, FRowOffset = 0;
  int FRowsPerHeader = 1;
  int FFirstRecordRow = 0;
  int FExportedCount = 0;
};

// The number format of a date or time pattern in the runtime's letters: n
// becomes m, z becomes 0, "ampm" and "a/p" (any case) become AM/PM.
std::u16string ConvertDateFormat(std::u16string_view format);
// A display format as a number format: a backslash before every S and s.
std::u16string EscapeNumberFormat(std::u16string_view format);

}  // namespace tessel
