// Export components: the records of a dataset (TDataToXLS) or the visible
// columns of a grid (TGridToXLS) copied into a worksheet with a header row,
// typed values, number formats, fonts, fills, borders, group titles with
// outline levels, and a new sheet with the header repeated whenever
// RowsPerSheet is reached. Saved as a workbook, HTML or RTF by the name.
//
// Export codes: 1 done; -1 no dataset (nothing created) or the dataset failed
// part way; -2 the start cell or the columns do not fit on the sheet (nothing
// written); -100 an event handler called Abort (SaveDatasetAs, SaveDBGridAs).
// The dataset is back at the record it was on, its controls enabled, on
// every exit.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/Data.h"
#include "tessel/Export.h"
#include "tessel/Range.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"

namespace tessel {

// Raised by Abort from an event handler; ends the export quietly.
class TESSEL_API EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Aborted by user!") {}
};

// One group field of an export.
class TESSEL_API TXLSGroupItem {
 public:
  TXLSGroupItem(std::u16string fieldName, int fieldIndex, int xlsColumn);
  // True when no group is open, no value is held, or `value` differs from it.
  bool GroupChanged(const Variant& value) const;
  void StartGroup(int row, const Variant& value);
  void CloseGroup();

  int GetColumnOffset() const { return FXLSColumn; }
  const std::u16string& GetFieldName() const { return FFieldName; }
  int GetFieldIndex() const { return FFieldIndex; }
  bool GetValueAssigned() const { return FValueAssigned; }
  const Variant& GetFieldValue() const { return FFieldValue; }
  int GetRowStart() const { return FRowStart; }
  void SetRowStart(int row) { FRowStart = row; }

 private:
  int FXLSColumn;
  std::u16string FFieldName;
  int FFieldIndex;
  Variant FFieldValue = Variant::Null();
  bool FValueAssigned = false;
  int FRowStart = -1;
};

// The group fields of one export, outermost first.
class TESSEL_API TXLSGroupStorage {
 public:
  void AddGroup(std::u16string fieldName, int fieldIndex, int xlsColumn);
  int GetCount() const { return static_cast<int>(FList.size()); }
  TXLSGroupItem* GetItem(int index) {
    return index >= 0 && index < GetCount() ? FList[static_cast<size_t>(index)].get() : nullptr;
  }
  // By name (ASCII letters in any case), or by field index.
  bool IsGroupField(std::u16string_view fieldName) const;
  bool IsGroupField(int fieldIndex) const;
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  int GetTotalColumnsCount() const { return FTotalColumnsCount; }
  void SetTotalColumnsCount(int value) { FTotalColumnsCount = value; }

 private:
  std::vector<std::unique_ptr<TXLSGroupItem>> FList;
  bool FEnabled = false;
  int FTotalColumnsCount = 0;
};

enum TBorderStyle : int {
  BorderStyleNone, BorderStyleSingleHair, BorderStyleSingleThick, BorderStyleSingleThin, BorderStyleDouble,
};
enum THeaderSource : int { hsFieldName, hsDisplayLabel, hsEmpty };
enum TFormatOption : int { foBorders, foNumberFormat, foFont, foAlignment };

// A set of TFormatOption: the formatting an export skips (foFont skips the fills too).
class TFormatOptions {
 public:
  TFormatOptions() = default;
  TFormatOptions(std::initializer_list<TFormatOption> options) {
    for (TFormatOption o : options) Include(o);
  }
  void Include(TFormatOption o) { FBits = static_cast<uint8_t>(FBits | (1u << o)); }
  void Exclude(TFormatOption o) { FBits = static_cast<uint8_t>(FBits & ~(1u << o)); }
  bool Contains(TFormatOption o) const { return (FBits >> o) & 1u; }
  bool operator==(const TFormatOptions&) const = default;

 private:
  uint8_t FBits = 0;
};

class TXLSDataExportEngine;

// What the two components share: the target, the look, the grouping and the
// events that do not name a field or column.
class TESSEL_API TXLSExportComponent {
 public:
  using TAfterRow = std::function<void(TXLSExportComponent& sender, IXLSRange& range, int rowIndex)>;
  using TAfterRange = std::function<void(TXLSExportComponent& sender, IXLSRange& range)>;
  using TAfterNewSheet = std::function<void(TXLSExportComponent& sender, IXLSWorksheet& sheet)>;
  using TAfterGroup =
      std::function<void(TXLSExportComponent& sender, int groupIndex, IXLSRange& groupRow, IXLSRange& groupCell)>;

  virtual ~TXLSExportComponent();
  TXLSExportComponent(const TXLSExportComponent&) = delete;
  TXLSExportComponent& operator=(const TXLSExportComponent&) = delete;

  // The workbook written to (not owned); setting it clears Worksheet. None:
  // the next export makes one of its own (kept until SaveDatasetAs or a new one).
  IXLSWorkBook* GetWorkbook() const { return FWorkbook; }
  void SetWorkbook(IXLSWorkBook* book);
  const std::shared_ptr<IXLSWorksheet>& GetWorksheet() const { return FWorksheet; }
  // A sheet also sets Workbook to its workbook when that is the one set or
  // given; none clears both.
  void SetWorksheet(std::shared_ptr<IXLSWorksheet> sheet);
  void SetWorksheet(IXLSWorkBook* book, std::shared_ptr<IXLSWorksheet> sheet);

  // Given to every sheet the component makes ("Sheet1" while empty).
  std::u16string WorksheetName;
  FontSpec HeaderFont = FontSpec{}.With(TFontStyle::Bold);
  FontSpec DetailFont;
  FontSpec GroupFont = [] { FontSpec f; f.Size = 12; return f.With(TFontStyle::Bold); }();
  TColor HeaderColor = ColorNone, DetailColor = ColorNone, GroupColor = ColorNone;
  uint16_t StartRow = 0, StartCol = 0;
  TBorderStyle HeaderBorderStyle = BorderStyleNone, DetailBorderStyle = BorderStyleNone,
               GroupBorderStyle = BorderStyleNone;
  TColor HeaderBorderColor = ColorNone, DetailBorderColor = ColorNone, GroupBorderColor = ColorNone;
  // Names of the fields (columns) to group by, outermost first.
  std::vector<std::u16string> GroupFields;
  bool SetColumnsWidth = true;
  TFormatOptions DisableFormat;
  bool ClearGroupFields = true;
  // Date and time formats for fields without a display format, in the
  // runtime's letters (n minutes, z milliseconds, ampm); empty: m/d/yyyy and h:nn AM/PM.
  std::u16string ShortDateFormat, ShortTimeFormat;

  // The last 1-based row a record may use: values above StartRow + 1 and at
  // most 65535 are taken, others ignored.
  int GetRowsPerSheet() const { return FRowsPerSheet; }
  void SetRowsPerSheet(int value);
  bool GetExportHeader() const { return FExportHeader; }
  void SetExportHeader(bool value) { FExportHeader = value; }

  TAfterRow AfterRow;
  TAfterRange AfterRows, AfterTitles, AfterExport;
  TAfterNewSheet AfterNewSheet;
  TAfterGroup AfterGroup;

  // Saves the workbook: ".htm"/"html" as HTML, ".rtf" as RTF, anything else
  // as a BIFF8 workbook (the ending in any case). -1 without a workbook,
  // else the save's code.
  int SaveAs(const std::string& fileName);
  // Raises EAbort; for event handlers.
  [[noreturn]] void Abort();

 protected:
  TXLSExportComponent();
  // The export into the workbook set (or made), then SaveAs, then the workbook released.
  int ExportAndSave(const std::string& fileName);
  int RunExport(bool newSheet, int row, int col);
  virtual int Prepare(TXLSDataExportEngine& engine) = 0;

  friend class TXLSDataExportEngine;
  IXLSWorkBook* FWorkbook = nullptr;
  std::unique_ptr<TXLSWorkbook> FOwnBook;
  std::shared_ptr<IXLSWorksheet> FWorksheet;
  int FRowsPerSheet = 65535;
  bool FExportHeader = true;
};

// The records of a dataset.
class TESSEL_API TDataToXLS : public TXLSExportComponent {
 public:
  using TAfterCell =
      std::function<void(TDataToXLS& sender, IXLSRange& cell, int rowIndex, int fieldIndex, IField& field)>;
  using TAfterTitle = std::function<void(TDataToXLS& sender, IXLSRange& cell, int fieldIndex, IField& field)>;

  TDataToXLS() = default;

  IDataset* Dataset = nullptr;  // not owned
  THeaderSource HeaderSource = hsDisplayLabel;
  bool VisibleFieldsOnly = false;
  TAfterCell AfterCell;
  TAfterTitle AfterTitle;

  // On a new sheet, or below the used range of Worksheet (the active sheet
  // when none is set); Row and Col (0-based) place the header's first cell,
  // negative: the start offsets. An exception of an event handler other than
  // EAbort leaves the call (EAbort too: only SaveDatasetAs catches it).
  int ExportDataset(bool newSheet = true, int row = -1, int col = -1);
  // ExportDataset on a new sheet, SaveAs, and the workbook released. -100
  // when a handler aborted; on any failure no file is written.
  int SaveDatasetAs(const std::string& fileName);

 protected:
  int Prepare(TXLSDataExportEngine& engine) override;
};

// The visible columns of a grid, with the grid's titles, widths, fonts and colours.
class TESSEL_API TGridToXLS : public TXLSExportComponent {
 public:
  using TAfterCell =
      std::function<void(TGridToXLS& sender, IXLSRange& cell, int rowIndex, int columnIndex, IGridColumn& column)>;
  using TAfterTitle = std::function<void(TGridToXLS& sender, IXLSRange& cell, int columnIndex, IGridColumn& column)>;

  TGridToXLS();

  IGrid* DBGrid = nullptr;  // not owned
  bool OriginalHeaderFont = true, OriginalHeaderColor = true;
  bool OriginalDetailFont = true, OriginalDetailColor = true;
  TAfterCell AfterCell;
  TAfterTitle AfterTitle;

  int ExportDBGrid(bool newSheet = true, int row = -1, int col = -1);
  int SaveDBGridAs(const std::string& fileName);
  // The first column whose display name equals `name` trimmed, ignoring the
  // case of ASCII letters; -1 when none.
  int ColumnIndexByName(std::u16string_view name) const;
  // The value of that column's field; Null without one.
  Variant GetFieldValue(int columnIndex) const;

 protected:
  int Prepare(TXLSDataExportEngine& engine) override;
};

}  // namespace tessel
