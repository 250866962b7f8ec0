// The sheet's print area and print titles (its built-in names Print_Area and
// Print_Titles), the host's page-setup handle, and the autofilter's place in
// the sheet: its filter database name, its buttons and its records.
#include <algorithm>

#include "drawing/qxMsoDrawing.h"
#include "formula/qxFormula.h"
#include "records/qxBLOB.h"
#include "tessel/Limits.h"
#include "workbook/qxBook.h"
#include "workbook/qxFilter.h"
#include "workbook/qxNames.h"
#include "workbook/qxRange.h"
#include "workbook/qxUnits.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {

// "$B$2" of a 0-based cell.
std::u16string AbsoluteCell(int row, int col) {
  // The row number comes from a reference encoded in column 0: its single letter A is cut off by
  // substr(1). Row 1, column 1 gives "$", "B", "$" and "2".
  std::u16string s = u"$";
  AppendColLetters(s, static_cast<uint32_t>(col));
  s += u'$';
  s += EncodeCellRef(static_cast<uint16_t>(row), 0).substr(1);
  return s;
}

// Takes 0-based corners and does not sort them: (0, 0, 4, 2) gives $A$1:$C$5.
std::u16string AbsoluteArea(int row1, int col1, int row2, int col2) {
  return AbsoluteCell(row1, col1) + u":" + AbsoluteCell(row2, col2);
}

// Together with WholeCols this tells title rows from title columns in GetPrintTitles.
bool WholeRows(const TXLSCalcRange& r) { return r.FCol1 == 0 && r.FCol2 == xlsMaxCol; }
// Whole columns end at the last row of the file's version (16383 in BIFF5).
bool WholeCols(const TXLSCalcRange& r) { return r.FRow1 == 0 && r.FRow2 >= 16383; }

}  // namespace

// The name is quoted whether it needs it or not, and an apostrophe inside is doubled so it does
// not end the quoting: Bob's becomes 'Bob''s'.
std::u16string TXLSWorksheet::QuotedName() const {
  std::u16string s = u"'";
  for (char16_t c : FWorksheetName) {
    s += c;
    if (c == u'\'') s += c;
  }
  s += u'\'';
  return s;
}

// ---- print area and titles ----

std::u16string TXLSWorksheet::GetPrintArea() const {
  if (!FWorkbook) return {};
  TXLSCustomNames& names = FWorkbook->Names();
  const TXLSCustomName* n = names.GetBuiltIn(FSheetID, kBuiltInPrintArea);
  if (!n) return {};
  std::u16string s;
  // A name may hold several areas; they are joined with commas, and a name without areas gives an
  // empty string.
  for (const TXLSCalcRange& r : names.GetAreas(*n)) {
    if (!s.empty()) s += u',';
    // The corners are sorted first, because a stored range may have them in either order.
    s += EncodeCellRange(static_cast<uint16_t>(std::min(r.FRow1, r.FRow2)), static_cast<uint8_t>(std::min(r.FCol1, r.FCol2)),
                         static_cast<uint16_t>(std::max(r.FRow1, r.FRow2)), static_cast<uint8_t>(std::max(r.FCol1, r.FCol2)));
  }
  return s;
}

// Takes 0-based inclusive corners. Negative, reversed or out-of-limit corners return false before
// the name is touched; otherwise the result is that of SetBuiltIn. On a sheet called Data, (0, 0,
// 9, 3) is stored as 'Data'!$A$1:$D$10.
bool TXLSWorksheet::SetPrintArea(int firstRow, int firstCol, int lastRow, int lastCol) {
  if (!FWorkbook || firstRow < 0 || firstCol < 0 || lastRow < firstRow || lastCol < firstCol || lastRow > xlsMaxRow ||
      lastCol > xlsMaxCol)
    return false;
  return FWorkbook->Names().SetBuiltIn(FSheetID, kBuiltInPrintArea,
                                       {QuotedName() + u"!" + AbsoluteArea(firstRow, firstCol, lastRow, lastCol)}, false);
}

// Clearing is done by handing SetBuiltIn an empty list of areas, as ToggleAutofilter does for the
// filter database.
void TXLSWorksheet::ClearPrintArea() {
  if (FWorkbook) FWorkbook->Names().SetBuiltIn(FSheetID, kBuiltInPrintArea, std::vector<std::u16string>(), false);
}

// Results are 1-based, and 0 means that no title of that kind is set. All four outputs are zeroed
// before the first early return, which Titles and SetTitles rely on. If the name holds two areas
// of the same kind, the later one wins.
void TXLSWorksheet::GetPrintTitles(int32_t& rowFrom, int32_t& rowTo, int32_t& colFrom, int32_t& colTo) const {
  rowFrom = rowTo = colFrom = colTo = 0;
  if (!FWorkbook) return;
  TXLSCustomNames& names = FWorkbook->Names();
  const TXLSCustomName* n = names.GetBuiltIn(FSheetID, kBuiltInPrintTitles);
  if (!n) return;
  for (const TXLSCalcRange& r : names.GetAreas(*n)) {
    // A range covering the whole sheet passes both tests and fits neither kind, so it is skipped,
    // as is a range that is neither whole rows nor whole columns.
    if (WholeRows(r) && !WholeCols(r)) {
      // The name's ranges are 0-based: rows 0 to 1 are reported as 1 to 2.
      rowFrom = std::min(r.FRow1, r.FRow2) + 1;
      rowTo = std::max(r.FRow1, r.FRow2) + 1;
    } else if (WholeCols(r) && !WholeRows(r)) {
      colFrom = std::min(r.FCol1, r.FCol2) + 1;
      colTo = std::max(r.FCol1, r.FCol2) + 1;
    }
  }
}

// Takes the 1-based values that GetPrintTitles gives. Both kinds live in one name that is replaced
// as a whole, so a caller changing one must pass the other along or lose it. A start of 0 or less
// leaves that kind out; with both left out the list of areas is empty.
void TXLSWorksheet::SetPrintTitles(int32_t rowFrom, int32_t rowTo, int32_t colFrom, int32_t colTo) {
  if (!FWorkbook) return;
  // Columns first, as the format's own writers put them.
  std::vector<std::u16string> areas;
  std::u16string part;
  // The same buffer serves both conversions; a range that cannot be converted is left out and the
  // other is still stored.
  if (colFrom > 0 && ValuesToColDiapason(colFrom, colTo, part)) areas.push_back(QuotedName() + u"!" + part);
  if (rowFrom > 0 && ValuesToRowDiapason(rowFrom, rowTo, part)) areas.push_back(QuotedName() + u"!" + part);
  FWorkbook->Names().SetBuiltIn(FSheetID, kBuiltInPrintTitles, areas, false);
}

// ---- the host's page setup ----

namespace {

// Page setup as the host sees it. The handle holds the sheet weakly, so it neither keeps the sheet
// in memory nor dangles when the sheet goes. Each call looks the sheet up again: on a dead sheet
// the getters give the fallback named beside them and the setters do nothing. Plain settings go to
// the sheet's TXLSPageSetup, while print area and titles go to the sheet itself, which keeps them
// as built-in names.
class TXLSPageSetupHandle final : public IXLSPageSetup {
 public:
  explicit TXLSPageSetupHandle(std::weak_ptr<TXLSWorksheet> sheet) : FSheet(std::move(sheet)) {}
  bool IsAlive() const override { return Sheet() != nullptr; }

  int GetOrientation() const override { return Get(&TXLSPageSetup::GetOrientation, 1); }
  void SetOrientation(int v) override { Set(&TXLSPageSetup::SetOrientation, v); }
  int GetPaperSize() const override { return Get(&TXLSPageSetup::GetPaperSize, 256); }
  void SetPaperSize(int v) override { Set(&TXLSPageSetup::SetPaperSize, v); }
  double GetBottomMargin() const override { return Get(&TXLSPageSetup::GetBottomMargin, 1.0); }
  void SetBottomMargin(double v) override { Set(&TXLSPageSetup::SetBottomMargin, v); }
  double GetTopMargin() const override { return Get(&TXLSPageSetup::GetTopMargin, 1.0); }
  void SetTopMargin(double v) override { Set(&TXLSPageSetup::SetTopMargin, v); }
  double GetLeftMargin() const override { return Get(&TXLSPageSetup::GetLeftMargin, 0.75); }
  void SetLeftMargin(double v) override { Set(&TXLSPageSetup::SetLeftMargin, v); }
  double GetRightMargin() const override { return Get(&TXLSPageSetup::GetRightMargin, 0.75); }
  void SetRightMargin(double v) override { Set(&TXLSPageSetup::SetRightMargin, v); }
  double GetHeaderMargin() const override { return Get(&TXLSPageSetup::GetHeaderMargin, 0.5); }
  void SetHeaderMargin(double v) override { Set(&TXLSPageSetup::SetHeaderMargin, v); }
  double GetFooterMargin() const override { return Get(&TXLSPageSetup::GetFooterMargin, 0.5); }
  void SetFooterMargin(double v) override { Set(&TXLSPageSetup::SetFooterMargin, v); }
  std::u16string GetLeftHeader() const override { return Text(&TXLSPageSetup::GetLeftHeader); }
  void SetLeftHeader(std::u16string_view v) override { SetText(&TXLSPageSetup::SetLeftHeader, v); }
  std::u16string GetCenterHeader() const override { return Text(&TXLSPageSetup::GetCenterHeader); }
  void SetCenterHeader(std::u16string_view v) override { SetText(&TXLSPageSetup::SetCenterHeader, v); }
  std::u16string GetRightHeader() const override { return Text(&TXLSPageSetup::GetRightHeader); }
  void SetRightHeader(std::u16string_view v) override { SetText(&TXLSPageSetup::SetRightHeader, v); }
  std::u16string GetLeftFooter() const override { return Text(&TXLSPageSetup::GetLeftFooter); }
  void SetLeftFooter(std::u16string_view v) override { SetText(&TXLSPageSetup::SetLeftFooter, v); }
  std::u16string GetCenterFooter() const override { return Text(&TXLSPageSetup::GetCenterFooter); }
  void SetCenterFooter(std::u16string_view v) override { SetText(&TXLSPageSetup::SetCenterFooter, v); }
  std::u16string GetRightFooter() const override { return Text(&TXLSPageSetup::GetRightFooter); }
  void SetRightFooter(std::u16string_view v) override { SetText(&TXLSPageSetup::SetRightFooter, v); }
  bool GetCenterHorizontally() const override { return Get(&TXLSPageSetup::GetCenterHorizontally, false); }
  void SetCenterHorizontally(bool v) override { Set(&TXLSPageSetup::SetCenterHorizontally, v); }
  bool GetCenterVertically() const override { return Get(&TXLSPageSetup::GetCenterVertically, false); }
  void SetCenterVertically(bool v) override { Set(&TXLSPageSetup::SetCenterVertically, v); }
  bool GetPrintGridlines() const override { return Get(&TXLSPageSetup::GetPrintGridlines, true); }
  void SetPrintGridlines(bool v) override { Set(&TXLSPageSetup::SetPrintGridlines, v); }
  bool GetPrintHeadings() const override { return Get(&TXLSPageSetup::GetPrintHeadings, false); }
  void SetPrintHeadings(bool v) override { Set(&TXLSPageSetup::SetPrintHeadings, v); }
  Variant GetZoom() const override { return Get(&TXLSPageSetup::GetZoom, Variant(100)); }
  void SetZoom(const Variant& v) override { SetRef(&TXLSPageSetup::SetZoom, v); }
  Variant GetFitToPagesTall() const override { return Get(&TXLSPageSetup::GetFitToPagesTall, Variant(false)); }
  void SetFitToPagesTall(const Variant& v) override { SetRef(&TXLSPageSetup::SetFitToPagesTall, v); }
  Variant GetFitToPagesWide() const override { return Get(&TXLSPageSetup::GetFitToPagesWide, Variant(false)); }
  void SetFitToPagesWide(const Variant& v) override { SetRef(&TXLSPageSetup::SetFitToPagesWide, v); }

  std::u16string GetPrintArea() const override {
    auto s = Sheet();
    return s ? s->GetPrintArea() : std::u16string();
  }
  void SetPrintArea(std::u16string_view area) override {
    auto s = Sheet();
    if (!s) return;
    // Empty text removes the print area; it is not treated as a reference that fails to parse.
    if (area.empty()) {
      s->ClearPrintArea();
      return;
    }
    // Dollar signs are dropped before parsing, so $A$1:$C$5 and A1:C5 mean the same area.
    std::u16string plain;
    for (char16_t c : area)
      if (c != u'$') plain += c;
    uint16_t r1, r2;
    uint8_t c1, c2;
    // Text that does not parse leaves the present print area as it was. The parsed corners are
    // passed on without an offset, as the sheet's method expects 0-based ones.
    if (GetCellRange(plain, r1, c1, r2, c2) == 1) s->SetPrintArea(r1, c1, r2, c2);
  }
  void SetPrintArea(int firstRow, int firstCol, int lastRow, int lastCol) override {
    if (auto s = Sheet()) s->SetPrintArea(firstRow, firstCol, lastRow, lastCol);
  }
  std::u16string GetPrintTitleRows() const override { return Titles(false); }
  void SetPrintTitleRows(std::u16string_view rows) override { SetTitles(false, rows); }
  std::u16string GetPrintTitleColumns() const override { return Titles(true); }
  void SetPrintTitleColumns(std::u16string_view cols) override { SetTitles(true, cols); }

 private:
  // A sheet object can outlast its life in the workbook while someone still holds it, so both the
  // lock and IsAlive are checked. The returned pointer keeps the object in memory for the length
  // of the caller's work.
  std::shared_ptr<TXLSWorksheet> Sheet() const {
    auto s = FSheet.lock();
    return s && s->IsAlive() ? s : nullptr;
  }
  // The member pointer picks the setting, so the liveness check is written once for all plain
  // getters. R is deduced from both arguments, so the fallback must have exactly the getter's
  // return type: 1.0 for a double, not 1.
  template <typename R>
  R Get(R (TXLSPageSetup::*get)() const, R fallback) const {
    auto s = Sheet();
    return s ? (s->GetPageSetup().*get)() : fallback;
  }
  template <typename V>
  void Set(void (TXLSPageSetup::*set)(V), V v) {
    if (auto s = Sheet()) (s->GetPageSetup().*set)(v);
  }
  // Set cannot take these setters: V would be deduced as a const reference from the member pointer
  // and as a plain Variant from the value, and the call would not compile.
  void SetRef(void (TXLSPageSetup::*set)(const Variant&), const Variant& v) {
    if (auto s = Sheet()) (s->GetPageSetup().*set)(v);
  }
  // The setup returns a reference into itself. Returning a copy keeps the host's text valid after
  // the sheet is gone.
  std::u16string Text(const std::u16string& (TXLSPageSetup::*get)() const) const {
    auto s = Sheet();
    return s ? (s->GetPageSetup().*get)() : std::u16string();
  }
  // The setter takes a string by value, so the host's view is copied before the call and need not
  // outlive it.
  void SetText(void (TXLSPageSetup::*set)(std::u16string), std::u16string_view v) {
    if (auto s = Sheet()) (s->GetPageSetup().*set)(std::u16string(v));
  }
  std::u16string Titles(bool cols) const {
    auto s = Sheet();
    if (!s) return {};
    // Left uninitialised because GetPrintTitles sets all four before it can return.
    int32_t rf, rt, cf, ct;
    s->GetPrintTitles(rf, rt, cf, ct);
    std::u16string text;
    if (cols)
      ValuesToColDiapason(cf, ct, text);
    else
      ValuesToRowDiapason(rf, rt, text);
    return text;
  }
  // Changes one kind of title and keeps the other: both are read, one pair is altered through the
  // references, and both are written back. With rows 1 to 2 set, new columns 1 to 1 are stored as
  // (1, 2, 1, 1).
  void SetTitles(bool cols, std::u16string_view text) {
    auto s = Sheet();
    if (!s) return;
    int32_t rf, rt, cf, ct;
    s->GetPrintTitles(rf, rt, cf, ct);
    int32_t& from = cols ? cf : rf;
    int32_t& to = cols ? ct : rt;
    // Empty text clears this kind alone. Text that does not parse returns before SetPrintTitles,
    // so the stored titles stay as they are.
    if (text.empty()) {
      from = to = 0;
    } else if (!(cols ? ColDiapasonToValues(text, from, to) : RowDiapasonToValues(text, from, to))) {
      return;
    }
    s->SetPrintTitles(rf, rt, cf, ct);
  }

  std::weak_ptr<TXLSWorksheet> FSheet;
};

}  // namespace

// The sheet must be owned by a shared_ptr; otherwise weak_from_this is empty and the handle is
// dead from the start.
std::shared_ptr<IXLSPageSetup> TXLSWorksheet::PageSetup() {
  return std::make_shared<TXLSPageSetupHandle>(weak_from_this());
}

// ---- autofilter ----

std::shared_ptr<IXLSAutofilter> TXLSWorksheet::GetAutofilter() {
  // The handle gets a lookup, not a filter pointer: each use locks the sheet again and receives
  // null once the sheet is gone or no longer alive.
  std::weak_ptr<TXLSWorksheet> self = weak_from_this();
  return NewAutofilterHandle([self]() -> const TXLSAutofilter* {
    auto s = self.lock();
    return s && s->IsAlive() ? s->FAutofilter.get() : nullptr;
  });
}

// Takes 1-based corners. If a filter is defined it is removed together with its name, whatever the
// arguments are; a second call is needed to set a new range.
void TXLSWorksheet::ToggleAutofilter(int row1, int col1, int row2, int col2) {
  if (!FWorkbook) return;
  TXLSCustomNames& names = FWorkbook->Names();
  if (FAutofilter->GetDefined()) {
    FAutofilter->Clear(true);
    names.SetBuiltIn(FSheetID, kBuiltInFilterDatabase, std::vector<std::u16string>(), true);
    return;
  }
  // A range that Add refuses leaves the filter database name untouched.
  if (!FAutofilter->Add(row1, col1, row2, col2)) return;
  // The filter database: the header row and at least one row below it.
  const int last = row2 > row1 ? row2 - 1 : row1;
  // Turns the corners 0-based: rows 1 to 10 and columns 1 to 3 give $A$1:$C$10. A lone header row
  // 1 gives last = 1 and so $A$1:$C$2.
  names.SetBuiltIn(FSheetID, kBuiltInFilterDatabase, {QuotedName() + u"!" + AbsoluteArea(row1 - 1, col1 - 1, last, col2 - 1)},
                   true);
}

// Gives a filter that was read its cell range, which is taken from the filter database name, so
// the names must be loaded first. Without fields, without the name or with other than one area,
// the filter stays as it was read.
void TXLSWorksheet::FinishAutofilterRead() {
  if (!FWorkbook || FAutofilter->GetFieldCount() < 1) return;
  TXLSCustomNames& names = FWorkbook->Names();
  const TXLSCustomName* n = names.GetBuiltIn(FSheetID, kBuiltInFilterDatabase);
  if (!n) return;
  const std::vector<TXLSCalcRange> areas = names.GetAreas(*n);
  if (areas.size() != 1) return;
  const TXLSCalcRange& r = areas[0];
  // A top-left cell already known is kept. This call takes 0-based indexes and the next takes
  // 1-based ones: $A$1:$C$10 gives (0, 0) and (10, 3).
  if (!FAutofilter->GetDefined()) FAutofilter->SetTopLeftField(std::min(r.FRow1, r.FRow2), std::min(r.FCol1, r.FCol2));
  FAutofilter->SetLastCell(std::max(r.FRow1, r.FRow2) + 1, std::max(r.FCol1, r.FCol2) + 1);
}

int TXLSWorksheet::StoreAutofilter() {
  const bool biff8 = FWorkbook->GetFileFormat() != 1;
  int r = 1;
  // A null record counts as written, so an optional record does not stop the ones after it.
  auto put = [&](std::unique_ptr<TXLSBlob> b) { return b ? AppendData(std::move(b), *FDataHeader) : 1; };
  // The filter mode record is asked for even when no filter is defined; the other records need a
  // defined filter.
  r = put(FAutofilter->GetDataFilterMode());
  if (r == 1 && FAutofilter->GetDefined()) {
    r = put(FAutofilter->GetData());
    if (r == 1) r = FAutofilter->AddAutofilterData(put, biff8 ? 2 : 1, FWorkbook->GetCodePage());
  }
  return r;
}

// The range counts from 0 and ToggleAutofilter from 1, hence the added ones. The cast is unchecked
// and relies on GetWorksheet returning a TXLSWorksheet.
void TXLSRange::Autofilter() {
  auto sheet = std::static_pointer_cast<TXLSWorksheet>(GetWorksheet());
  if (!sheet || !sheet->IsAlive()) return;
  sheet->ToggleAutofilter(FFirstRow + 1, FFirstCol + 1, FLastRow + 1, FLastCol + 1);
}

}  // namespace tessel
