/*
 * Copies the records of a dataset into a worksheet, with a header row, cell formats and optional
 * group titles. Run chooses the workbook, the sheet and the row and column offsets, then calls
 * ExportHeaders and ExportDetail. ExportDetail walks the records, writes group titles and cells,
 * and calls SplitSheet to go on in a new sheet when the current one is full. The offsets count the
 * rows and columns before the table, so the first cell is at offset + 1 in the one-based object
 * model, while the cell heap and row info count from zero. FFieldsExported is both the running
 * column position and, after a row, its width.
 */
#include "export/qxDataExport.h"

#include <algorithm>
#include <cmath>

#include "platform/FormatSettings.h"
#include "tessel/Format.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {

// With more groups than this, the deeper titles and the record rows share the last level.
constexpr int kMaxOutlineLevel = 8;

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Only s is folded to lower case, so what must already be lower case. The position must not pass
// the end of s, or the unsigned subtraction wraps.
bool StartsWithNoCase(std::u16string_view s, size_t at, std::u16string_view what) {
  if (s.size() - at < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (Lower(s[at + i]) != what[i]) return false;
  return true;
}

// Line style and weight (0: not set) of a border style; the header leaves the
// weight of a double line unset.
void BorderOf(TBorderStyle style, bool header, int& lineStyle, int& weight) {
  lineStyle = xlContinuous;
  weight = 0;
  switch (style) {
    case BorderStyleSingleHair: weight = xlHairline; break;
    case BorderStyleSingleThick: weight = xlThick; break;
    case BorderStyleSingleThin: weight = xlThin; break;
    case BorderStyleDouble:
      lineStyle = xlDouble;
      weight = header ? 0 : xlThick;
      break;
    // Callers check for BorderStyleNone before they use the line style, so this 0 is not applied
    // for it.
    default: lineStyle = 0; break;
  }
}

// Bold and italic are set either way, but underline and strikeout are only switched on: a cell
// that already has them keeps them when the font does not.
void ApplyFont(IXLSRange& range, const FontSpec& font) {
  auto f = range.GetFont();
  f->SetCharSet(font.Charset);
  f->SetName(font.Name);
  f->SetSize(font.Size);
  if (font.Color != ColorNone) f->SetColor(font.Color);
  f->SetBold(font.Has(TFontStyle::Bold));
  f->SetItalic(font.Has(TFontStyle::Italic));
  if (font.Has(TFontStyle::Underline)) f->SetUnderLine(xlUnderlineStyleSingle);
  if (font.Has(TFontStyle::StrikeOut)) f->SetStrikethrough(true);
}

// Bottom, left and right edges, and the top unless it already has a line.
void ApplyEdges(IXLSRange& range, TBorderStyle style, TColor color, bool topSet) {
  auto borders = range.GetBorders();
  int lineStyle, weight;
  BorderOf(style, false, lineStyle, weight);
  for (int edge : {xlEdgeBottom, xlEdgeLeft, xlEdgeRight, xlEdgeTop}) {
    if (edge == xlEdgeTop && topSet) continue;
    auto b = borders->GetBorder(edge);
    if (style != BorderStyleNone) {
      b->SetLineStyle(lineStyle);
      if (weight != 0) b->SetWeight(weight);
    }
    // The colour does not depend on the style: with no border style, an existing line is still
    // recoloured.
    if (color != ColorNone) b->SetColor(color);
  }
}

// The fraction is rounded to milliseconds before the test, so a serial a hair below midnight
// counts as a whole day: 0.999999999999 of a day rounds to 86400000, and the remainder is 0. A
// serial of 45000.5 gives 43200000 and has a time.
bool HasTimeOfDay(double serial) {
  if (!std::isfinite(serial)) return false;
  const double frac = std::fabs(serial - std::trunc(serial));
  return std::llround(frac * 86400000.0) % 86400000 != 0;
}

// Currency is left out because FormatDetailCell gives it a default format of its own, while these
// types keep the cell's format when the field has none.
bool IsNumericType(TFieldType t) {
  switch (t) {
    case TFieldType::Smallint: case TFieldType::Integer: case TFieldType::Word: case TFieldType::Float:
    case TFieldType::BCD: case TFieldType::Largeint: case TFieldType::FMTBcd:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Works in two passes: single letters first (minutes n to m, milliseconds z to 0), then the
// day-half markers in either case. "h:nn ampm" becomes "h:mm AM/PM"; a marker already written
// AM/PM matches neither pattern and passes through unchanged.
std::u16string ConvertDateFormat(std::u16string_view format) {
  std::u16string s(format);
  for (char16_t& c : s) {
    if (c == u'n') c = u'm';
    else if (c == u'z') c = u'0';
  }
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (StartsWithNoCase(s, i, u"ampm")) {
      out += u"AM/PM";
      i += 4;
    } else if (StartsWithNoCase(s, i, u"a/p")) {
      out += u"AM/PM";
      i += 3;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::u16string EscapeNumberFormat(std::u16string_view format) {
  std::u16string out;
  out.reserve(format.size() + 4);
  for (char16_t c : format) {
    // A bare s in a number format stands for seconds, so it is escaped to show as a letter: "0
    // pcs" becomes "0 pc\s".
    if (c == u'S' || c == u's') out += u'\\';
    out += c;
  }
  return out;
}

// ---- placement and sheets ----

bool TXLSDataExportEngine::NewSheet() {
  FSheet = FBook->GetWorksheets().Add();
  if (!FSheet) return false;
  // Group titles stand above their records, so the outline's summary rows are set above the
  // detail.
  FSheet->GetOutline().SetSummaryRow(0);
  if (FOwner.WorksheetName.empty()) FOwner.WorksheetName = u"Sheet1";
  FSheet->SetWorkSheetName(FOwner.WorksheetName);  // a taken name is refused: the sheet keeps its own
  FOwner.FWorksheet = FSheet;
  // Each new sheet starts at the owner's start cell; Run replaces these offsets afterwards when it
  // was given a row and column.
  FColOffset = FOwner.StartCol;
  FRowOffset = FOwner.StartRow;
  if (FOwner.AfterNewSheet) FOwner.AfterNewSheet(FOwner, *FSheet);
  return true;
}

// Returns 1 on success, -1 when there is no dataset or the workbook, sheet or dataset fails, and
// -2 when the table has no room. A negative row or column means no fixed place: the table then
// goes below what the sheet already holds.
int TXLSDataExportEngine::Run(bool newSheet, int row, int col) {
  if (!Dataset) return -1;
  FExportedCount = 0;
  for (const TExportColumn& c : Columns) FExportedCount += c.Exported ? 1 : 0;
  FRowsPerHeader = FOwner.GetExportHeader() ? 1 : 0;
  const bool placed = row >= 0 && col >= 0;
  // Nothing is created or written for a start that leaves no room.
  if (placed) {
    // The sums are 64-bit so that a huge start cannot overflow. The last column used is col +
    // count - 1 counted from zero, which may equal xlsMaxCol. The separate test on col still
    // refuses a start off the sheet when no column is exported.
    if (col > xlsMaxCol || int64_t{col} + FExportedCount > xlsMaxCol + 1) return -2;
    if (int64_t{row} + FRowsPerHeader + 1 > xlsMaxRow + 1) return -2;
  } else if (int64_t{FOwner.StartCol} + FExportedCount > xlsMaxCol + 1) {
    return -2;
  }

  FBook = nullptr;
  // A given workbook wins over the workbook of a given live sheet; only without both is a new one
  // made, which the owner keeps so that it outlives this run.
  if (FOwner.FWorkbook) {
    auto* own = dynamic_cast<TXLSWorkbook*>(FOwner.FWorkbook);
    if (!own) return -1;  // a workbook of another kind: the library cannot write into it
    FBook = &TXLSBook::Of(*own);
  } else if (FOwner.FWorksheet && FOwner.FWorksheet->IsAlive()) {
    FBook = TXLSWorksheet::Of(*FOwner.FWorksheet).Workbook();
  }
  bool isNew = false;
  if (!FBook) {
    FOwner.FOwnBook = std::make_unique<TXLSWorkbook>();
    FOwner.FWorkbook = FOwner.FOwnBook.get();
    FBook = &TXLSBook::Of(*FOwner.FOwnBook);
    isNew = true;
  } else if (newSheet) {
    isNew = true;
  } else {
    FSheet = FOwner.FWorksheet && FOwner.FWorksheet->IsAlive() ? FOwner.FWorksheet : FBook->GetActiveSheet();
    // A chart sheet has no cells to write to, so the export gets a sheet of its own.
    if (!FSheet || FSheet->IsChartSheet()) isNew = true;
    else FOwner.FWorksheet = FSheet;
  }
  if (isNew && !NewSheet()) return -1;

  // This must follow NewSheet, which sets both offsets to the owner's start.
  if (placed) {
    FColOffset = col;
    FRowOffset = row;
  } else {
    FColOffset = FOwner.StartCol;
    if (isNew || TXLSWorksheet::Of(*FSheet).Cells().GetCellCount() == 0) {
      FRowOffset = FOwner.StartRow;
    } else {
      auto used = FSheet->GetUsedRange();
      FRowOffset = static_cast<int32_t>(used->GetLastRow()) + 1 + FOwner.StartRow;
      // No room below the used range for the header and one record: a new sheet.
      if (int64_t{FRowOffset} + FRowsPerHeader + 1 > FOwner.GetRowsPerSheet() && !NewSheet()) return -1;
    }
  }

  ExportHeaders();
  const int res = ExportDetail();
  if (res != 1) return res;
  // After a split, the offset and row count describe the last sheet only; SplitSheet has already
  // reported the earlier ones.
  if (FOwner.AfterExport && FFieldsExported > 0 && FRowsPerHeader + FRowsCount > 0) {
    auto range = FSheet->FGetRowColRange(FRowOffset + 1, FColOffset + 1, FRowOffset + FRowsPerHeader + FRowsCount,
                                         FColOffset + FFieldsExported);
    FOwner.AfterExport(FOwner, *range);
  }
  return 1;
}

// ---- header ----

void TXLSDataExportEngine::ExportHeaders() {
  FFieldsExported = 0;
  FSheetRowIndex = 0;
  const TFormatOptions& skip = FOwner.DisableFormat;
  const int r = FRowOffset + 1;
  for (TExportColumn& column : Columns) {
    if (!column.Exported) continue;
    ++FFieldsExported;
    // Columns that are not exported leave no gap, since only exported ones advance the count.
    const int c = FColOffset + FFieldsExported;
    if (column.Width >= 0 && FOwner.SetColumnsWidth)
      FSheet->Cells(r, c)->GetEntireColumn()->SetColumnWidth(Variant(column.Width));
    if (!FOwner.GetExportHeader()) continue;
    auto cell = FSheet->Cells(r, c);
    if (column.HeaderClear || column.Header.empty()) {
      cell->SetValue(Variant::Null());
    } else {
      // The apostrophe marks the header as text, so one such as =A1 is not taken for a formula.
      cell->SetValue(Variant(u"'" + column.Header));
    }
    if (!skip.Contains(foFont)) {
      ApplyFont(*cell, column.HeaderFont);
      if (column.HeaderColor != ColorNone) cell->GetInterior()->SetColor(column.HeaderColor);
    }
    if (column.HeaderText && !skip.Contains(foNumberFormat)) cell->SetNumFormat(u"@");
    if (!skip.Contains(foBorders)) {
      auto borders = cell->GetBorders();
      int lineStyle, weight;
      BorderOf(FOwner.HeaderBorderStyle, true, lineStyle, weight);
      if (FOwner.HeaderBorderStyle != BorderStyleNone) {
        borders->SetLineStyle(lineStyle);
        if (weight != 0) borders->SetWeight(weight);
      }
      if (FOwner.HeaderBorderColor != ColorNone) borders->SetColor(FOwner.HeaderBorderColor);
    }
    if (!skip.Contains(foAlignment)) {
      cell->SetHAlign(column.HeaderHAlign);
      cell->SetVAlign(xlVAlignCenter);
    }
    // The handler comes after all formatting, so its changes to the cell stand.
    if (OnTitle) OnTitle(*cell, column);
  }
  if (FOwner.AfterTitles && FOwner.GetExportHeader() && FFieldsExported > 0)
    FOwner.AfterTitles(FOwner, *FSheet->FGetRowColRange(r, FColOffset + 1, r, FColOffset + FFieldsExported));
}

// ---- groups ----

void TXLSDataExportEngine::SetupGroupStorage() {
  FGroups = TXLSGroupStorage();
  for (TExportColumn& c : Columns) c.IsGroup = false;
  if (FOwner.GroupFields.empty()) return;
  std::vector<int> position(Columns.size());
  int next = FExportedCount;
  // Walking backwards gives an exported column its own position and a hidden one that of the next
  // exported column. With exported, hidden, exported the count is 2 and the positions are 0, 1, 1,
  // so a group on the hidden field puts its title in the second column.
  for (size_t i = Columns.size(); i-- > 0;) {
    if (Columns[i].Exported) --next;
    position[i] = next;
  }
  FGroups.SetTotalColumnsCount(FExportedCount);
  for (const std::u16string& name : FOwner.GroupFields) {
    const int index = FindGroupSource ? FindGroupSource(name) : -1;
    if (index < 0) continue;  // not a field of the source: ignored
    for (size_t i = 0; i < Columns.size(); ++i) {
      if (Columns[i].SourceIndex != index || position[i] < 0) continue;
      FGroups.AddGroup(name, index, position[i]);
      FGroups.SetEnabled(true);
      // The first column with this source decides the position; a field with no column at all
      // makes no group.
      break;
    }
  }
  // The test receives the group storage, so it can only run once all groups have been added.
  for (TExportColumn& c : Columns) c.IsGroup = IsGroupColumn && IsGroupColumn(FGroups, c);
}

// The titles the current record writes: the first group whose value changed
// and every group after it.
int TXLSDataExportEngine::TitlesNeeded() {
  // With three groups and a change in the second, this returns 1 and two titles are due. Returning
  // the count means that no title is due.
  for (int i = 0; i < FGroups.GetCount(); ++i) {
    TXLSGroupItem* item = FGroups.GetItem(i);
    if (item->GroupChanged(GroupValue(item->GetFieldIndex()))) return i;
  }
  return FGroups.GetCount();
}

// Moves r past the titles, so the caller finds it on the record's own row. With two groups, both
// changed, and r at 5, the titles take rows 5 and 6, r becomes 7, and the record gets level 3.
void TXLSDataExportEngine::ProcessGroups(int& r, int firstChanged) {
  const int count = FGroups.GetCount();
  for (int i = firstChanged; i < count; ++i) {
    TXLSGroupItem* item = FGroups.GetItem(i);
    const Variant value = GroupValue(item->GetFieldIndex());
    item->StartGroup(r, value);
    SetGroupTitle(i, r, value);
    ++r;
  }
  // Set for every record, also when no title was written; row info counts rows from zero, hence r
  // - 1.
  TXLSWorksheet::Of(*FSheet).RowInfo().SetOutLineLevel(r - 1, std::min(count + 1, kMaxOutlineLevel));
}

void TXLSDataExportEngine::SetGroupTitle(int index, int row, const Variant& value) {
  TXLSGroupItem* item = FGroups.GetItem(index);
  const int c1 = FColOffset + item->GetColumnOffset() + 1;
  // A title beyond the sheet is dropped, but ProcessGroups still counts its row.
  if (row > xlsMaxRow + 1 || c1 > xlsMaxCol + 1) return;
  // The colour and borders cover the title range, from the group's column to the last exported
  // one; the value and font go to its first cell only.
  auto title = FSheet->FGetRowColRange(row, c1, row, FColOffset + FGroups.GetTotalColumnsCount());
  auto cell = FSheet->FGetRowColRange(row, c1, row, c1);
  cell->SetValue(value.IsString() && !value.AsString().empty() ? Variant(u"'" + value.AsString()) : value);
  TXLSWorksheet::Of(*FSheet).RowInfo().SetOutLineLevel(row - 1, std::min(index + 1, kMaxOutlineLevel));
  const TFormatOptions& skip = FOwner.DisableFormat;
  if (!skip.Contains(foFont)) {
    ApplyFont(*cell, FOwner.GroupFont);
    if (FOwner.GroupColor != ColorNone) title->GetInterior()->SetColor(FOwner.GroupColor);
  }
  if (!skip.Contains(foBorders)) {
    // An existing top line is kept only for titles of the sheet's first record, where it may be
    // the header's lower border. FSheetRowIndex is already 1 there, because it is raised before
    // the titles are written.
    const bool topSet =
        title->GetBorders()->GetBorder(xlEdgeTop)->GetLineStyle() != xlLineStyleNone && FSheetRowIndex < 2;
    ApplyEdges(*title, FOwner.GroupBorderStyle, FOwner.GroupBorderColor, topSet);
  }
  if (FOwner.AfterGroup) FOwner.AfterGroup(FOwner, index, *title, *cell);
}

void TXLSDataExportEngine::CloseGroups() {
  if (FGroups.GetEnabled() && FGroups.GetCount() > 0) FGroups.GetItem(0)->CloseGroup();
}

// ---- record rows ----

Variant TXLSDataExportEngine::CellValue(const TExportColumn& column) const {
  IField* f = column.Field;
  if (!f) return Variant::Null();
  const TFieldType type = f->DataType();
  Variant v;
  if (type == TFieldType::String) {
    v = Variant(f->DisplayText());
  } else if (type == TFieldType::Boolean && !FOwner.DisableFormat.Contains(foNumberFormat)) {
    v = f->Value();
    if (!v.IsEmptyOrNull()) v = Variant(f->EditText());
  } else {
    v = f->Value();
    if (type == TFieldType::FMTBcd && !v.IsEmptyOrNull() && !v.IsString()) v = Variant(v.ToDouble());
  }
  // Numbers a sheet cannot hold (NaN, infinities) leave the cell empty.
  if ((v.Type() == VarType::Double || v.Type() == VarType::Date) && !std::isfinite(v.AsDouble()))
    return Variant::Null();
  // Text stays text: a leading "=" is never compiled.
  if (v.IsString()) {
    if (v.AsString().empty()) return Variant::Null();
    return Variant(u"'" + v.AsString());
  }
  return v;
}

// Each part can be switched off by the owner's DisableFormat. The number format follows the field
// type, with the field's own display format before any default; types without a branch keep the
// cell's format.
void TXLSDataExportEngine::FormatDetailCell(IXLSRange& cell, const TExportColumn& column, const Variant& value) {
  const TFormatOptions& skip = FOwner.DisableFormat;
  if (!skip.Contains(foFont)) {
    ApplyFont(cell, column.DetailFont);
    if (column.DetailColor != ColorNone) cell.GetInterior()->SetColor(column.DetailColor);
  }
  if (!skip.Contains(foBorders)) {
    // A line already on top, such as the lower edge of the cell above, is kept as it is.
    const bool topSet = cell.GetBorders()->GetBorder(xlEdgeTop)->GetLineStyle() != xlLineStyleNone;
    ApplyEdges(cell, FOwner.DetailBorderStyle, FOwner.DetailBorderColor, topSet);
  }
  if (!skip.Contains(foNumberFormat) && column.Field) {
    const TFieldType type = column.Field->DataType();
    const std::u16string display = column.Field->DisplayFormat();
    std::u16string format;
    const std::u16string shortDate = !FOwner.ShortDateFormat.empty() ? FOwner.ShortDateFormat
                                                                     : platform::FormatSettings().ShortDateFormat;
    const std::u16string shortTime = !FOwner.ShortTimeFormat.empty() ? FOwner.ShortTimeFormat : u"h:nn AM/PM";
    if (IsNumericType(type)) {
      if (!display.empty()) format = EscapeNumberFormat(display);
    } else if (type == TFieldType::Currency) {
      format = display.empty() ? std::u16string(u"#,##0.00") : display;
    } else if (type == TFieldType::Date) {
      format = ConvertDateFormat(display.empty() ? shortDate : display);
    } else if (type == TFieldType::Time) {
      format = ConvertDateFormat(display.empty() ? shortTime : display);
    } else if (type == TFieldType::DateTime) {
      if (!display.empty()) {
        format = ConvertDateFormat(display);
      } else {
        format = ConvertDateFormat(shortDate);
        // The time is added only when the value has one: with a short date of dd/mm/yyyy and the
        // built-in time format, 45000.5 gets "dd/mm/yyyy h:mm AM/PM" and 45000 only the date. The
        // format thus depends on the value, which is why WriteDetailCell keeps such values apart
        // in its cache.
        if (value.Type() == VarType::Date && HasTimeOfDay(value.AsDouble()))
          format += u" " + ConvertDateFormat(shortTime);
      }
    }
    if (!format.empty()) cell.SetNumFormat(format);
  }
  if (!skip.Contains(foAlignment)) cell.SetHAlign(column.DetailHAlign);
}

// The first cell of each kind in a column takes its format through the object
// model; what that did to the cell and to its four neighbours (borders reach
// the facing sides of the cells around) is kept and repeated for the
// column's next cells that meet the same formats, which so come to the same
// indexes without the interning.
void TXLSDataExportEngine::WriteDetailCell(int r, int c, TExportColumn& column, size_t columnIndex) {
  if (r > xlsMaxRow + 1) return;
  // The order is the cell itself, above, left, right, below; bit i of the exists masks stands for
  // entry i.
  static constexpr int kDr[5] = {0, -1, 0, 0, 1}, kDc[5] = {0, 0, -1, 1, 0};
  const Variant value = CellValue(column);
  TXLSWorksheet& sheet = TXLSWorksheet::Of(*FSheet);
  TXLSCellHeap& heap = sheet.Cells();
  const int row0 = r - 1, col0 = c - 1;

  // The cell and its neighbours as they are: the format each shows, and which exist.
  TXFCacheEntry now{};
  auto look = [&](int32_t (&xf)[5], uint8_t& exists) {
    exists = 0;
    for (int i = 0; i < 5; ++i) {
      const int rr = row0 + kDr[i], cc = col0 + kDc[i];
      if (rr < 0 || rr > xlsMaxRow || cc < 0 || cc > xlsMaxCol) {
        // A place off the sheet gets -1, so a cell at the border does not share an entry with one
        // that has all its neighbours.
        xf[i] = -1;
        continue;
      }
      if (heap.GetValue(static_cast<uint32_t>(rr), static_cast<uint32_t>(cc))) exists |= uint8_t(1u << i);
      bool replace;
      xf[i] = sheet.GetXFIndex(rr, cc, replace);
    }
  };
  uint8_t existsBefore;
  look(now.Before, existsBefore);
  // The low five bits say which of the five cells exist; the three bits above add what the value
  // itself contributes: empty, text with a line feed, or a date with a time of day. Together with
  // the five formats they form the key.
  now.Kind = existsBefore;
  if (value.IsEmptyOrNull()) now.Kind |= 0x20;
  if (value.IsString() && value.AsString().find(u'\n') != std::u16string::npos) now.Kind |= 0x40;
  if (value.Type() == VarType::Date && HasTimeOfDay(value.AsDouble())) now.Kind |= 0x80;

  // One list per column, because font, colours, alignment and field type come from the column and
  // are not part of the key.
  std::vector<TXFCacheEntry>& cache = FXFCache[columnIndex];
  const TXFCacheEntry* hit = nullptr;
  for (const TXFCacheEntry& e : cache)
    if (e.Kind == now.Kind && std::equal(e.Before, e.Before + 5, now.Before)) {
      hit = &e;
      break;
    }

  if (hit) {
    TqxFormatList& xfs = sheet.Workbook()->XFList();
    // Moves a cell to another format and keeps the reference counts right: the reference on the
    // old index passes to the new one, while a cell at index 0 just adds a reference. Covered
    // cells and cells already at that format are left alone.
    auto give = [&](TXLSCellRef& cell, int32_t xf) {
      const int32_t held = cell.FXFIndex;
      if (held == xf || cell.IsCovered()) return;
      if (held > 0) xfs.ReplaceIndex(held, xf);
      else xfs.IncReferredCount(xf);
      cell.FXFIndex = xf;
    };
    // When the object model left no cell here, as can happen for an empty value, none is created
    // now either.
    if (hit->ExistsAfter & 1) {
      if (TXLSCellRef* cell = heap.GetOrCreateValue(static_cast<uint32_t>(row0), static_cast<uint32_t>(col0))) {
        cell->SetValue(heap, static_cast<uint16_t>(row0), static_cast<uint8_t>(col0), value);
        give(*cell, hit->After[0]);
      }
    }
    for (int i = 1; i < 5; ++i)
      if (existsBefore & (1u << i))
        if (TXLSCellRef* n = heap.GetValue(static_cast<uint32_t>(row0 + kDr[i]), static_cast<uint32_t>(col0 + kDc[i])))
          give(*n, hit->After[i]);
    if (OnCell) OnCell(*FSheet->Cells(r, c), FRecordNumber, column);
    return;
  }

  auto range = FSheet->Cells(r, c);
  range->SetValue(value);
  FormatDetailCell(*range, column, value);
  uint8_t existsAfter;
  // Taken before OnCell runs, so that what a handler does to one cell is not repeated for later
  // ones.
  look(now.After, existsAfter);
  now.ExistsAfter = existsAfter;
  // Kept only when the neighbours neither came nor went.
  if ((existsAfter & 0x1E) == (existsBefore & 0x1E) && cache.size() < 64) cache.push_back(now);
  if (OnCell) OnCell(*range, FRecordNumber, column);
}

// Here r is the first row not yet written, so r - 1 ends the reported ranges. Both handlers must
// run before NewSheet, which replaces the sheet and the offsets. The caller has to work out r
// again afterwards.
void TXLSDataExportEngine::SplitSheet(int r) {
  if (FOwner.AfterRows && FFieldsExported > 0 && r - 1 >= FRowOffset + FRowsPerHeader + 1)
    FOwner.AfterRows(FOwner, *FSheet->FGetRowColRange(FRowOffset + FRowsPerHeader + 1, FColOffset + 1, r - 1,
                                                      FColOffset + FFieldsExported));
  if (FOwner.AfterExport && FFieldsExported > 0 && r - 1 > FRowOffset)
    FOwner.AfterExport(FOwner, *FSheet->FGetRowColRange(FRowOffset + 1, FColOffset + 1, r - 1,
                                                        FColOffset + FFieldsExported));
  NewSheet();
  ExportHeaders();
}

namespace {

// Puts the dataset back at its record and enables its controls on every exit.
class TCursorKeeper {
 public:
  explicit TCursorKeeper(IDataset& d) : FDataset(d) {
    FDataset.DisableControls();
    FBookmark = FDataset.GetBookmark();
  }
  ~TCursorKeeper() {
    // An exception leaving a destructor would end the program; swallowing it also lets the
    // controls be enabled again.
    try {
      FDataset.GotoBookmark(FBookmark);
    } catch (...) {
    }
    FDataset.EnableControls();
  }
  TCursorKeeper(const TCursorKeeper&) = delete;
  TCursorKeeper& operator=(const TCursorKeeper&) = delete;

 private:
  IDataset& FDataset;
  IDataset::TBookmark FBookmark = 0;
};

}  // namespace

int TXLSDataExportEngine::ExportDetail() {
  // Must come before First, which moves the cursor away from the record to return to.
  TCursorKeeper keep(*Dataset);
  FRowsCount = 0;
  if (Dataset->First() < 0) return -1;
  SetupGroupStorage();
  FSheet->GetOutline().SetSummaryRow(0);
  int r = FRowOffset + FRowsPerHeader + 1;
  FFirstRecordRow = r;
  FRecordNumber = 0;
  int onSheet = 0;
  // Emptied for each run, since columns and owner settings may differ from the last one.
  FXFCache.assign(Columns.size(), {});
  const int rowsPerSheet = FOwner.GetRowsPerSheet();
  // Done in a destructor so that the change is counted on every exit, a failed Next or an
  // exception included.
  struct TChangeCount {  // cached formula results depend on the cells
    TXLSBook* book;
    ~TChangeCount() { book->IncChangeID(); }
  } changed{FBook};

  while (!Dataset->Eof()) {
    const bool grouping = FGroups.GetEnabled() && FGroups.GetCount() > 0;
    int firstChanged = grouping ? TitlesNeeded() : 0;
    const int titles = grouping ? FGroups.GetCount() - firstChanged : 0;
    // A record whose titles and own row pass the last row starts the next sheet.
    if (onSheet > 0 && r + titles > rowsPerSheet) {
      SplitSheet(r);
      r = FRowOffset + FRowsPerHeader + 1;
      FFirstRecordRow = r;
      onSheet = 0;
      CloseGroups();
      // The groups were just closed and the record now starts a new sheet, so the number of titles
      // has to be worked out again.
      if (grouping) firstChanged = TitlesNeeded();
    }
    // The record number runs on across sheets, while the two counts below start again on each one.
    ++FRecordNumber;
    ++FSheetRowIndex;
    ++onSheet;
    FFieldsExported = 0;
    if (grouping) ProcessGroups(r, firstChanged);
    for (size_t i = 0; i < Columns.size(); ++i) {
      TExportColumn& column = Columns[i];
      if (!column.Exported) continue;
      ++FFieldsExported;
      // The field is counted before it is skipped, so the columns after it stay under their
      // headers.
      if (FOwner.ClearGroupFields && grouping && column.IsGroup) continue;
      WriteDetailCell(r, FColOffset + FFieldsExported, column, i);
    }
    if (FOwner.AfterRow && FFieldsExported > 0)
      FOwner.AfterRow(FOwner, *FSheet->FGetRowColRange(r, FColOffset + 1, r, FColOffset + FFieldsExported),
                      FRecordNumber);
    if (Dataset->Next() < 0) return -1;
    ++r;
  }
  // Group title rows are included, because r has moved over them too.
  FRowsCount = r - FFirstRecordRow;
  if (FOwner.AfterRows && FFieldsExported > 0 && r - 1 >= FRowOffset + FRowsPerHeader + 1)
    FOwner.AfterRows(FOwner, *FSheet->FGetRowColRange(FRowOffset + FRowsPerHeader + 1, FColOffset + 1, r - 1,
                                                      FColOffset + FFieldsExported));
  return 1;
}

}  // namespace tessel
