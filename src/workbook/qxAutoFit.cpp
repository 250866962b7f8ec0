/*
 * Measures the text that cells show and sets column widths and row heights to hold it. A fit loop
 * asks Width or Height for each cell; these pick CellWidth or CellHeight by the rotation, which
 * get the displayed string from ShownText and its pixels from TextWidth or TextHeight. The largest
 * result is converted to Excel units, and -1 means there is nothing to measure. Fonts and cell
 * formats are cached in FFonts and FXFInfos, so an object does not notice later changes to a
 * format it has cached.
 */
#include "workbook/qxAutoFit.h"

#include <algorithm>
#include <cmath>

#include "platform/FormatSettings.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxRange.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxUnits.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

struct TXLSAutoFit::TFontInfo {
  std::u16string name;
  int size = 0;  // whole points
  bool bold = false;
  std::shared_ptr<const TXLSTextFont> font;
  TXLSFontMetrics metrics;
  int zeroThird = 0;    // a third of the width of "0", rounded
  int lineHeight = -1;  // GetTextHeight of "Wg" on one line
};

// `font` points at an entry of FFonts; the entries are held by unique_ptr, so it stays valid when
// that list grows.
struct TXLSAutoFit::TXFInfo {
  const TFontInfo* font = nullptr;
  std::u16string numFormat;
  bool general = false;
  bool date = false;
  bool wrap = false;
  bool rotated = false;  // by 90 degrees up or down
  int indent = 0;        // indent level, 0..15
};

namespace {

// An empty format and the text format "@" count as General too, so plain numbers in such cells are
// shown by FloatToStr. Case is folded for A to Z only.
bool IsGeneral(std::u16string_view f) {
  return f.empty() || f == u"@" ||
         (f.size() == 7 && std::equal(f.begin(), f.end(), u"general", [](char16_t a, char16_t g) {
            return (a >= u'A' && a <= u'Z' ? a + 32 : a) == g;
          }));
}

int WholePoints(double size) {
  // The size as the font is made: to whole points, halves to even.
  const double s = std::nearbyint(size);
  return s > 0 && s < 10000 ? static_cast<int>(s) : 0;
}

}  // namespace

TXLSAutoFit::TXLSAutoFit(std::shared_ptr<IXLSRange> Range, std::shared_ptr<const TXLSTextMetrics> Metrics)
    : FRange(std::move(Range)), FMetrics(std::move(Metrics)) {
  // Metrics come from the caller, else from the workbook of the range's sheet, else the built-in
  // ones. FSheet is set only from a live TXLSRange; without it the cell measures return -1 and the
  // fits do nothing.
  if (TXLSRange* own = FRange ? Own(*FRange) : nullptr; own && own->IsAlive()) {
    FSheet = TXLSWorksheet::Of(own->GetWorksheet());
    if (!FMetrics && FSheet) FMetrics = FSheet->Workbook()->GetTextMetrics();
  }
  if (!FMetrics) FMetrics = GetBuiltinTextMetrics();
  FPixelsPerInch = FMetrics->GetPixelsPerInch();
  FDigitWidth = FMetrics->GetDigitWidth();
  // Both values serve as divisors in the conversions below, so neither may be 0.
  if (FPixelsPerInch < 1) FPixelsPerInch = 96;
  if (FDigitWidth < 1) FDigitWidth = 7;
}

TXLSAutoFit::~TXLSAutoFit() = default;

TXLSRange* TXLSAutoFit::Own(IXLSRange& Range) const { return dynamic_cast<TXLSRange*>(&Range); }

// ---- conversions ----

double TXLSAutoFit::PixelsToExcelWidth(int Pixels) const {
  // With a digit width of 7, 64 pixels give 5900 / 7, rounded to 843, so 8.43 characters; 6 pixels
  // give 600 / 12, so 0.5. Both formulas meet at 12 pixels with 1.00.
  const int W = FDigitWidth;
  if (Pixels < W + 5) return std::nearbyint(Pixels * 100.0 / (W + 5)) / 100;
  return std::nearbyint((Pixels * 100.0 - 500) / W) / 100;
}

int TXLSAutoFit::ExcelWidthToPixels(double Width) const {
  const int W = FDigitWidth;
  // The way back: 8.43 * 7 truncates to 59, plus 5 is 64; 0.5 * 12 is 6. Negative, NaN and huge
  // widths end as 0.
  const double px = Width >= 1 ? std::trunc(Width * W) + 5 : std::trunc(Width * (W + 5));
  return px > 0 && px < 1e6 ? static_cast<int>(px) : 0;
}

double TXLSAutoFit::PixelsToExcelHeight(int Pixels) const { return Pixels * 72.0 / FPixelsPerInch; }

int TXLSAutoFit::ExcelHeightToPixels(double Height) const {
  const double px = std::trunc(FPixelsPerInch * Height / 72);
  return px > 0 && px < 1e6 ? static_cast<int>(px) : 0;
}

// ---- fonts and formats ----

const TXLSAutoFit::TFontInfo& TXLSAutoFit::FontInfo(std::u16string_view Name, double Size, bool Bold) {
  const int size = WholePoints(Size);
  for (const auto& f : FFonts)
    if (f->size == size && f->bold == Bold && f->name == Name) return *f;
  auto f = std::make_unique<TFontInfo>();
  f->name.assign(Name);
  f->size = size;
  f->bold = Bold;
  f->font = FMetrics->GetFont(Name, size, Bold);
  if (f->font) {
    f->metrics = f->font->GetMetrics();
    f->zeroThird = static_cast<int>(std::nearbyint(f->font->GetTextExtent(u"0", false, 1).Width / 3.0));
  }
  // Has to follow the font and its metrics, which TextHeight reads.
  f->lineHeight = TextHeight(*f, u"Wg", false, 1);
  FFonts.push_back(std::move(f));
  return *FFonts.back();
}

const TXLSAutoFit::TXFInfo& TXLSAutoFit::XFInfo(int XF) {
  const TqxFormatList& list = FSheet->Workbook()->XFList();
  // A list of 20 formats gets 52 slots: 0 to 50 keep their entry, and slot 51 is the shared one
  // that is refilled each time. A reference to that one ends with the next such lookup.
  if (FXFInfos.empty()) FXFInfos.resize(static_cast<size_t>(std::max(list.GetListSize(), 0)) + 32);
  size_t i = static_cast<size_t>(std::max(XF, 0));
  if (i >= FXFInfos.size() - 1) {
    // An index past the list (not one the model hands out) is looked up every time.
    i = FXFInfos.size() - 1;
    FXFInfos[i].reset();
  }
  if (!FXFInfos[i]) {
    auto x = std::make_unique<TXFInfo>();
    x->font = &FontInfo(list.GetFontName(XF), list.GetFontSize(XF), list.GetFontBold(XF));
    x->numFormat = list.GetNumFormat(XF);
    x->general = IsGeneral(x->numFormat);
    x->date = list.IsDateFormat(XF);
    x->wrap = list.GetWrap(XF);
    const int r = list.GetOrientation(XF);
    // Text at other angles, such as 45 degrees, is measured as if it were level.
    x->rotated = r == 90 || r == 180;  // 91..180 turn downwards
    x->indent = std::min<int>(list.GetIndentLevel(XF), 15);
    FXFInfos[i] = std::move(x);
  }
  return *FXFInfos[i];
}

// ---- text ----

int TXLSAutoFit::TextWidth(const TFontInfo& Font, std::u16string_view Text, bool Wrap, int CellHeight,
                           int Widest) const {
  if (!Font.font) return -1;
  const TXLSTextExtent one = Font.font->GetTextExtent(Text, false, 1);
  int d = one.Width;
  if (Wrap && d > Widest && one.Height < CellHeight)
    d = GetMultiLineTextWidth(*Font.font, Text, CellHeight, Widest, one.Height, d);
  return d > 0 ? d : -1;
}

int TXLSAutoFit::GetMultiLineTextWidth(const TXLSTextFont& Font, std::u16string_view Text, int CellHeight,
                                       int Widest, int LineHeight, int SingleLineWidth) const {
  int result = SingleLineWidth;
  // Integer division: a 31-pixel row with 16-pixel lines gives 1 and keeps the single-line width;
  // 32 pixels allow two lines.
  if (LineHeight <= 0 || CellHeight / LineHeight <= 1) return result;
  const int lower = Widest > 10 ? Widest - 10 : Widest;
  int span = SingleLineWidth - lower;
  int probe = lower + span / 2;
  while (span > 3) {
    const int height = Font.GetTextExtent(Text, true, probe).Height;
    const int step = span / 2;
    probe = height > CellHeight ? probe + step : probe - step;
    if (span < 8) result = probe + 3;
    span = step;
  }
  return result;
}

int TXLSAutoFit::TextHeight(const TFontInfo& Font, std::u16string_view Text, bool Wrap, int Width) const {
  const TXLSFontMetrics& m = Font.metrics;
  // A font whose size comes to no pixels has no lines to count.
  if (!Font.font || m.Height <= 0) return -1;
  const int laidOut = Font.font->GetTextExtent(Text, Wrap, Width).Height;
  if (laidOut <= 0) return -1;
  // Height 16, Descent 3 and InternalLeading 3 give 17 per line, so a layout 32 high is two lines
  // and 34 pixels. A small font with 8, 1 and 1 gives 9 per line, and one line comes to 9 + 1 + 2
  // = 12.
  const int lines = laidOut / m.Height;
  const int line = m.Height + m.Descent - m.InternalLeading + 1;
  int result = lines * line;
  if (m.Height <= 10) result += 1;
  if (line < 10) result += 2 * lines;
  return result;
}

int TXLSAutoFit::GetTextWidth(std::u16string_view Text, std::u16string_view FontName, double FontSize, bool Bold,
                              bool Wrap, int CellHeight, int Widest) {
  return TextWidth(FontInfo(FontName, FontSize, Bold), Text, Wrap, CellHeight, Widest);
}

int TXLSAutoFit::GetTextHeight(std::u16string_view Text, std::u16string_view FontName, double FontSize, bool Bold,
                               bool Wrap, int Width) {
  return TextHeight(FontInfo(FontName, FontSize, Bold), Text, Wrap, Width);
}

// ---- cells ----

int TXLSAutoFit::ColumnPixels(int Col) const {
  const TXLSColumnInfoList& cols = FSheet->ColumnInfo();
  if (cols.GetHidden(Col)) return 0;
  // Widths are set as floats: 4.7 becomes 4.6999998, and with a digit width of 10 truncation would
  // give 46 instead of 47. Rounding to hundredths first prevents that.
  return ExcelWidthToPixels(std::nearbyint(static_cast<double>(cols.GetWidth(Col)) * 100) / 100);
}

int TXLSAutoFit::RowPixels(int Row) const {
  // A hidden row reports no height.
  return ExcelHeightToPixels(FSheet->RowInfo().GetHeight(Row));
}

bool TXLSAutoFit::ShownText(int Row, int Col, const TXFInfo*& Info, std::u16string& Text) {
  TXLSCellHeap& heap = FSheet->Cells();
  const TXLSCellRef* ref = heap.GetValue(static_cast<uint32_t>(Row), static_cast<uint32_t>(Col));
  // Merged cells are left out, as their text is not confined to one row or column.
  if (!ref || ref->GetMerged()) return false;
  bool replace = false;
  Info = &XFInfo(FSheet->GetXFIndex(Row, Col, replace));
  if (ref->FValueType == xlDoubleNumber) {
    const double number = ref->FDoubleValue;
    if (Info->date)
      Text = FFormater.GetDisplayValue(ExcelDateToVar(number), Info->numFormat);
    else if (Info->general)
      Text = platform::FloatToStr(number);
    else
      Text = FFormater.GetDisplayValue(Variant(number), Info->numFormat);
  } else {
    Variant value;
    if (ref->GetCellValue(heap, static_cast<uint16_t>(Row), static_cast<uint8_t>(Col), value) != 1) return false;
    if (value.Type() == VarType::Double && Info->date) value = ExcelDateToVar(value.AsDouble());
    Text = FFormater.GetDisplayValue(value, Info->numFormat);
  }
  return !Text.empty();
}

int TXLSAutoFit::CellWidth(int Row, int Col, int Widest) {
  if (!FSheet || !FSheet->IsAlive()) return -1;
  const int h = RowPixels(Row);
  if (h < 1 || FSheet->ColumnInfo().GetHidden(Col)) return -1;
  const TXFInfo* info = nullptr;
  std::u16string text;
  if (!ShownText(Row, Col, info, text)) return -1;
  const int t = TextWidth(*info->font, text, info->wrap, h, Widest);
  // The additions below, for a text of 40 pixels with a 7-pixel "0", digit width 7 and indent 1:
  // 40 + 2 + 5 + 21 = 68.
  if (t < 0) return -1;
  // Each indent level moves the text by three digit widths.
  return t + info->font->zeroThird + 5 + info->indent * 3 * FDigitWidth;
}

int TXLSAutoFit::CellHeight(int Row, int Col) {
  if (!FSheet || !FSheet->IsAlive()) return -1;
  const int w = ColumnPixels(Col);
  if (w < 1 || FSheet->RowInfo().GetHidden(Row)) return -1;
  const TXFInfo* info = nullptr;
  std::u16string text;
  if (!ShownText(Row, Col, info, text)) return -1;
  // Unwrapped text takes one line whatever it holds, so line breaks in it add no height; only
  // wrapped text is laid out in the column's width.
  if (!info->wrap) return info->font->lineHeight;  // the height of "Wg"
  return TextHeight(*info->font, text, true, w);
}

int TXLSAutoFit::Width(int Row, int Col, int Widest) {
  if (!FSheet || !FSheet->IsAlive()) return -1;
  const TXLSCellRef* ref = FSheet->Cells().GetValue(static_cast<uint32_t>(Row), static_cast<uint32_t>(Col));
  if (!ref) return -1;
  bool replace = false;
  // Text turned by 90 degrees runs up or down, so across the column it needs its line height.
  // Height swaps the two measures the same way.
  return XFInfo(FSheet->GetXFIndex(Row, Col, replace)).rotated ? CellHeight(Row, Col) : CellWidth(Row, Col, Widest);
}

int TXLSAutoFit::Height(int Row, int Col, int Tallest) {
  if (!FSheet || !FSheet->IsAlive()) return -1;
  const TXLSCellRef* ref = FSheet->Cells().GetValue(static_cast<uint32_t>(Row), static_cast<uint32_t>(Col));
  if (!ref) return -1;
  bool replace = false;
  return XFInfo(FSheet->GetXFIndex(Row, Col, replace)).rotated ? CellWidth(Row, Col, Tallest) : CellHeight(Row, Col);
}

// This and the three getters below measure the first cell of the range, by its row and column in
// FSheet.
int TXLSAutoFit::GetWidth(IXLSRange& Cell, int Widest) {
  const TXLSRange* r = Own(Cell);
  return r && r->IsAlive() && FSheet ? Width(r->GetFirstRow(), r->GetFirstCol(), Widest) : -1;
}

int TXLSAutoFit::GetHeight(IXLSRange& Cell, int Tallest) {
  const TXLSRange* r = Own(Cell);
  return r && r->IsAlive() && FSheet ? Height(r->GetFirstRow(), r->GetFirstCol(), Tallest) : -1;
}

int TXLSAutoFit::GetCellWidth(IXLSRange& Cell, int Widest) {
  const TXLSRange* r = Own(Cell);
  return r && r->IsAlive() && FSheet ? CellWidth(r->GetFirstRow(), r->GetFirstCol(), Widest) : -1;
}

int TXLSAutoFit::GetCellHeight(IXLSRange& Cell, int /*Tallest*/) {
  const TXLSRange* r = Own(Cell);
  return r && r->IsAlive() && FSheet ? CellHeight(r->GetFirstRow(), r->GetFirstCol()) : -1;
}

// ---- fitting ----

void TXLSAutoFit::FitColumn(int Col, int Row1, int Row2) {
  int widest = -1;
  for (int r = Row1; r <= Row2; ++r) {
    const int m = Width(r, Col, widest);
    if (m > 0 && m > widest) widest = m;
  }
  // With no measurable cell the old width stays. 255 characters is the widest column Excel allows.
  if (widest > 0)
    FSheet->ColumnInfo().SetWidth(Col, static_cast<float>(std::min(PixelsToExcelWidth(widest), 255.0)));
}

void TXLSAutoFit::FitRow(int Row, int Col1, int Col2) {
  int tallest = -1;
  for (int c = Col1; c <= Col2; ++c) {
    const int m = Height(Row, c, tallest);
    if (m > 0 && m > tallest) tallest = m;
  }
  if (tallest > 0) FSheet->RowInfo().SetHeight(Row, static_cast<float>(PixelsToExcelHeight(tallest)));
}

void TXLSAutoFit::ColumnAutoFit(IXLSRange& Column) {
  const TXLSRange* r = Own(Column);
  if (!r || !r->IsAlive() || !FSheet) return;
  // A range of several columns has just its first one fitted, over the rows as given, not clipped
  // to the used cells.
  FitColumn(r->GetFirstCol(), r->GetFirstRow(), r->GetLastRow());
}

void TXLSAutoFit::RowAutoFit(IXLSRange& Row) {
  const TXLSRange* r = Own(Row);
  if (!r || !r->IsAlive() || !FSheet) return;
  FitRow(r->GetFirstRow(), r->GetFirstCol(), r->GetLastCol());
}

namespace {

// The range within the cells the sheet holds; false when nothing is left.
bool ClipToUsed(const TXLSCellHeap& heap, const IXLSRange& range, int& row1, int& col1, int& row2, int& col2) {
  // An empty heap has no bounds to clip to. Otherwise rows 1 to 65536 over cells in rows 3 to 10
  // leave 3 to 10, which spares the loops the empty rows.
  if (heap.GetRowCount() == 0 || heap.GetColCount() == 0) return false;
  row1 = std::max<int>(range.GetFirstRow(), heap.GetMinRow());
  row2 = std::min<int>(range.GetLastRow(), heap.GetMaxRow());
  col1 = std::max<int>(range.GetFirstCol(), heap.GetMinCol());
  col2 = std::min<int>(range.GetLastCol(), heap.GetMaxCol());
  return row1 <= row2 && col1 <= col2;
}

}  // namespace

void TXLSAutoFit::ColumnsAutoFit() {
  if (!FSheet || !FSheet->IsAlive()) return;
  int row1, col1, row2, col2;
  // FRange cannot be null here, as the constructor sets FSheet only from a range.
  if (!ClipToUsed(FSheet->Cells(), *FRange, row1, col1, row2, col2)) return;
  for (int c = col1; c <= col2; ++c) FitColumn(c, row1, row2);
}

void TXLSAutoFit::RowsAutoFit() {
  if (!FSheet || !FSheet->IsAlive()) return;
  int row1, col1, row2, col2;
  if (!ClipToUsed(FSheet->Cells(), *FRange, row1, col1, row2, col2)) return;
  // Wrapped text is measured at the present column widths, so a ColumnsAutoFit that should affect
  // these heights has to run first.
  for (int r = row1; r <= row2; ++r) FitRow(r, col1, col2);
}

}  // namespace tessel
