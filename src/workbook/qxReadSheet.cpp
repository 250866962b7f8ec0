// The reader's worksheet records: cells, rows and columns, page setup, view
// settings and protection.
#include <algorithm>
#include <cmath>

#include "formula/qxCalc.h"
#include "records/qxRK.h"
#include "workbook/qxHandle.h"
#include "workbook/qxRead.h"

namespace tessel {

namespace {

constexpr uint16_t kSTRING = 0x0207;
constexpr uint16_t kSHRFMLA = 0x04BC;
constexpr uint16_t kARRAY = 0x0221;
constexpr uint16_t kTABLE = 0x0236;

// Manual page breaks one list may hold (the format's limit).
constexpr int kMaxPageBreaks = 1026;

// Days between the 1900 and the 1904 date systems.
constexpr double k1904Offset = 1462;

}  // namespace

void SplitHeaderFooter(std::u16string_view text, std::u16string& left, std::u16string& center,
                       std::u16string& right) {
  // The first marker that is not the second half of "&&" (a literal ampersand).
  auto find = [](std::u16string_view t, std::u16string_view marker) {
    size_t from = 0;
    for (;;) {
      const size_t p = t.find(marker, from);
      if (p == std::u16string_view::npos || p == 0 || t[p - 1] != u'&') return p;
      from = p + 2;
    }
  };
  // The right section is taken off the end first, then the centre; the left
  // section is what follows "&L" in the rest. Text before "&L" belongs to none.
  auto take = [&](std::u16string_view& t, std::u16string_view marker, std::u16string& out, bool cut) {
    const size_t p = find(t, marker);
    out.assign(p == std::u16string_view::npos ? std::u16string_view() : t.substr(p + 2));
    if (cut && !out.empty()) t = t.substr(0, t.size() - out.size() - 2);
  };
  take(text, u"&R", right, true);
  take(text, u"&C", center, true);
  take(text, u"&L", left, false);
}

// ---- cells ----

void TXLSReader::SetXF(uint16_t Row, uint16_t Col, uint16_t Xf) {
  FSheet->_SetXF(Row, Col, MapXF(Xf));
}

double TXLSReader::Correct1904(uint16_t Row, uint16_t Col, uint16_t Xf, double Value) const {
  // Dates of a 1904 workbook are kept as 1900 serials.
  if (!FBook.GetDate1904()) return Value;
  int32_t xf = MapXF(Xf);
  if (xf == 0) {
    bool own;
    xf = FSheet->GetXFIndex(Row, Col, own);
  }
  return FXFList->IsDateFormat(TqxFormatList::ResolveIndex(xf)) ? Value + k1904Offset : Value;
}

void TXLSReader::StoreNumber(uint16_t Row, uint16_t Col, uint16_t Xf, double Value) {
  if (Col > xlsMaxCol) return;
  SetXF(Row, Col, Xf);
  Value = Correct1904(Row, Col, Xf, Value);
  if (TXLSCellRef* cell = FCells->GetOrCreateValue(Row, Col))
    cell->SetValue(*FCells, Row, static_cast<uint8_t>(Col), Variant(Value));
}

void TXLSReader::StoreText(uint16_t Row, uint16_t Col, std::u16string_view Text) {
  TXLSCellRef* cell = FCells->GetOrCreateValue(Row, Col);
  if (!cell || cell->IsCovered()) return;
  TXLSStringTable* sst = FCells->GetStringTable();
  FCells->ReleaseValue(*cell);
  if (!sst) {
    cell->FValueType = xlEmpty;
    return;
  }
  cell->FStringIndex = sst->Add(CutCellText(Text));
  cell->FValueType = xlString;
}

void TXLSReader::StoreSSTIndex(uint16_t Row, uint16_t Col, int32_t Index) {
  TXLSCellRef* cell = FCells->GetOrCreateValue(Row, Col);
  if (!cell || cell->IsCovered()) return;
  TXLSStringTable* sst = FCells->GetStringTable();
  if (sst != FSST || Index < 0 || static_cast<size_t>(Index) >= FStringTable.size()) {
    // No such string: the cell holds an empty text.
    StoreText(Row, Col, {});
    return;
  }
  // The text is in the table already: the cell takes one more reference.
  FCells->ReleaseValue(*cell);
  const int32_t index = FStringTable[static_cast<size_t>(Index)];
  sst->ReplaceIndex(0, index);
  cell->FStringIndex = index;
  cell->FValueType = xlString;
}

void TXLSReader::StoreBoolean(uint16_t Row, uint16_t Col, bool Value) {
  if (TXLSCellRef* cell = FCells->GetOrCreateValue(Row, Col))
    cell->SetValue(*FCells, Row, static_cast<uint8_t>(Col), Variant(Value));
}

void TXLSReader::ClearCell(uint16_t Row, uint16_t Col) {
  if (TXLSCellRef* cell = FCells->GetOrCreateValue(Row, Col))
    cell->SetValue(*FCells, Row, static_cast<uint8_t>(Col), Variant::Null());
}

// ---- dispatch ----

void TXLSReader::BeginSheet() {
  IXLSWorkSheets& sheets = FBook.GetWorksheets();
  // A substream without a BOUNDSHEET of its own still becomes a sheet.
  while (sheets.GetCount() < FSheetCount)
    if (!sheets.Add()) break;
  FSheet = sheets.Get(FSheetCount);
  FCells = FSheet ? &FSheet->_Cells() : nullptr;
  FStringRow = FStringCol = -1;
  FSharedFormulaRow = FSharedFormulaCol = -1;
  if (!FSheet) {
    FContext = ctxNone;
    return;
  }
  if (!FCalc) {
    // Formulas are translated by the workbook's calculator, in the file's
    // version and, for BIFF5 texts, its code page.
    FCalc = &FBook._Formula();
    FCalc->SetFileFormat(GetFileFormat());
    FCalc->GetFormula().SetCodePage(FTextCodePage);
  }
}

int TXLSReader::ParseSheetRecord(uint16_t Id, TXLSRecordGroup Group) {
  if (Group.empty() || Group[0].empty()) return 1;
  // The STRING record of a formula's text result follows the FORMULA record,
  // at most with the formula's SHRFMLA, ARRAY or TABLE record between them.
  if (FStringRow >= 0 && Id != kSTRING && Id != kSHRFMLA && Id != kARRAY && Id != kTABLE) FStringRow = -1;
  const TXLSRecordBody b(Group[0]);
  switch (Id) {
    case 0x0203:  // NUMBER
      ParseNumber(b);
      break;
    case 0x027E:  // RK
      ParseRK(b);
      break;
    case 0x00BD:  // MULRK
      ParseMulRK(b);
      break;
    case 0x00FD:  // LABELSST
      ParseLabelSST(b);
      break;
    case 0x0201:  // BLANK
      ParseBlank(b);
      break;
    case 0x00BE:  // MULBLANK
      ParseMulBlank(b);
      break;
    case 0x0204:  // LABEL
      ParseLabel(b);
      break;
    case 0x00D6:  // RSTRING
      ParseRString(b);
      break;
    case 0x0205:  // BOOLERR
      ParseBoolErr(b);
      break;
    case 0x0006:  // FORMULA
    case 0x0406:
      ParseFormula(Group);
      break;
    case kSHRFMLA:
      ParseShrFmla(Group);
      break;
    case kARRAY:
      ParseArray(Group);
      break;
    case kSTRING:
      ParseString(Group);
      break;
    case 0x0017:  // EXTERNSHEET
      ParseExternSheet(Group);
      break;
    case 0x0208:  // ROW
      ParseRow(b);
      break;
    case 0x007D:  // COLINFO
      ParseColInfo(b);
      break;
    case 0x00E5:  // MERGEDCELLS
      ParseMergedCells(b);
      break;
    case 0x0012:  // PROTECT
      if (b.Word(0) == 1) FSheet->_Protect().SetProtected(true);
      break;
    case 0x0013:  // PASSWORD
      if (b.Has(2)) FSheet->_Protect().ProtectEncode(b.Word(0));
      break;
    case 0x0014:  // HEADER
      ParseHeaderFooter(b, true);
      break;
    case 0x0015:  // FOOTER
      ParseHeaderFooter(b, false);
      break;
    case 0x001A:  // VERTICALPAGEBREAKS
      ParsePageBreaks(b, true);
      break;
    case 0x001B:  // HORIZONTALPAGEBREAKS
      ParsePageBreaks(b, false);
      break;
    case 0x001D:  // SELECTION
      ParseSelection(b);
      break;
    case 0x0026:  // LEFTMARGIN
      if (b.Has(8)) FSheet->GetPageSetup().SetLeftMargin(b.Double(0));
      break;
    case 0x0027:  // RIGHTMARGIN
      if (b.Has(8)) FSheet->GetPageSetup().SetRightMargin(b.Double(0));
      break;
    case 0x0028:  // TOPMARGIN
      if (b.Has(8)) FSheet->GetPageSetup().SetTopMargin(b.Double(0));
      break;
    case 0x0029:  // BOTTOMMARGIN
      if (b.Has(8)) FSheet->GetPageSetup().SetBottomMargin(b.Double(0));
      break;
    case 0x002A:  // PRINTHEADERS
      if (b.Has(2)) FSheet->GetPageSetup().SetPrintHeadings(b.Word(0) == 1);
      break;
    case 0x002B:  // PRINTGRIDLINES
      if (b.Has(2)) FSheet->GetPageSetup().SetPrintGridlines(b.Word(0) == 1);
      break;
    case 0x0041:  // PANE
      ParsePane(b);
      break;
    case 0x0055:  // DEFCOLWIDTH: characters of the default font, in the units of COLINFO
      if (b.Has(2))
        FSheet->SetStdWidth(Excel2Width(static_cast<uint16_t>(std::min<uint32_t>(b.Word(0) * 296u, 0xFFFF))));
      break;
    case 0x0081:  // WSBOOL
      ParseWSBool(b);
      break;
    case 0x0083:  // HCENTER
      if (b.Has(2)) FSheet->GetPageSetup().SetCenterHorizontally(b.Word(0) == 1);
      break;
    case 0x0084:  // VCENTER
      if (b.Has(2)) FSheet->GetPageSetup().SetCenterVertically(b.Word(0) == 1);
      break;
    case 0x0099:  // STANDARDWIDTH
      if (b.Has(2)) FSheet->SetStdWidth(Excel2Width(b.Word(0)));
      break;
    case 0x00A0:  // SCL
      ParseScl(b);
      break;
    case 0x00A1:  // SETUP
      ParseSetup(b);
      break;
    case 0x01BA:  // CODENAME
      if (b.Has(4)) {
        std::u16string name;
        ParseCodeName(b, name);
        FSheet->_SetVBAObjectName(std::move(name));
      }
      break;
    case 0x0225:  // DEFAULTROWHEIGHT
      if (b.Has(4) && b.Word(2) != 0) FSheet->SetStdHeight(Excel2Height(b.Word(2)));
      break;
    case 0x023E:  // WINDOW2
      ParseWindow2(b);
      break;
    case 0x0809:  // BOF
      ParseEmbeddedChartBOF(b);
      break;
    case 0x0867:  // FEATHEADR: the sheet protection's options
      if (b.Size() > 22) FSheet->_Protect().SetOptions(b.Word(19));
      break;
    default:
      // Formulas' own records, drawings, notes, conditional formats,
      // validations, hyperlinks and autofilters are read by their own
      // layers; the index, dimensions and calculation settings are rebuilt
      // on a save.
      break;
  }
  return 1;
}

// ---- cell records: row at 0, column at 2, XF at 4 ----

void TXLSReader::ParseNumber(TXLSRecordBody Body) {
  if (!Body.Has(14)) return;
  StoreNumber(Body.Word(0), Body.Word(2), Body.Word(4), Body.Double(6));
}

void TXLSReader::ParseRK(TXLSRecordBody Body) {
  if (!Body.Has(10)) return;
  StoreNumber(Body.Word(0), Body.Word(2), Body.Word(4), DecodeRK(Body.Long(6)));
}

void TXLSReader::ParseMulRK(TXLSRecordBody Body) {
  // Row, first column, then (XF, RK) pairs of 6 bytes, then the last column.
  if (Body.Size() < 12) return;
  const uint16_t row = Body.Word(0);
  const uint32_t first = Body.Word(2);
  const size_t n = (Body.Size() - 6) / 6;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t col = first + static_cast<uint32_t>(i);
    if (col > static_cast<uint32_t>(xlsMaxCol)) break;
    const size_t at = 4 + 6 * i;
    StoreNumber(row, static_cast<uint16_t>(col), Body.Word(at), DecodeRK(Body.Long(at + 2)));
  }
}

void TXLSReader::ParseBlank(TXLSRecordBody Body) {
  if (!Body.Has(6)) return;
  const uint16_t row = Body.Word(0), col = Body.Word(2);
  if (col > xlsMaxCol) return;
  ClearCell(row, col);
  SetXF(row, col, Body.Word(4));
}

void TXLSReader::ParseMulBlank(TXLSRecordBody Body) {
  if (Body.Size() < 8) return;
  const uint16_t row = Body.Word(0);
  const uint32_t first = Body.Word(2);
  const size_t n = (Body.Size() - 6) / 2;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t col = first + static_cast<uint32_t>(i);
    if (col > static_cast<uint32_t>(xlsMaxCol)) break;
    ClearCell(row, static_cast<uint16_t>(col));
    SetXF(row, static_cast<uint16_t>(col), Body.Word(4 + 2 * i));
  }
}

void TXLSReader::ParseLabel(TXLSRecordBody Body) {
  if (!Body.Has(8)) return;
  const uint16_t row = Body.Word(0), col = Body.Word(2);
  if (col > xlsMaxCol) return;
  ReadString(Body, 6, 2, FText);
  StoreText(row, col, FText);
  SetXF(row, col, Body.Word(4));
}

void TXLSReader::ParseLabelSST(TXLSRecordBody Body) {
  if (!Body.Has(10)) return;
  const uint16_t row = Body.Word(0), col = Body.Word(2);
  if (col > xlsMaxCol) return;
  const uint32_t index = Body.Long(6);
  StoreSSTIndex(row, col, index > INT32_MAX ? -1 : static_cast<int32_t>(index));
  SetXF(row, col, Body.Word(4));
}

void TXLSReader::ParseRString(TXLSRecordBody Body) {
  // The text of a LABEL; the formatting runs after it are not kept.
  ParseLabel(Body);
}

void TXLSReader::ParseBoolErr(TXLSRecordBody Body) {
  if (!Body.Has(8)) return;
  const uint16_t row = Body.Word(0), col = Body.Word(2);
  if (col > xlsMaxCol) return;
  // An error value has no place in the cell model: the cell keeps only its format.
  if (Body.Byte(7) == 0) StoreBoolean(row, col, Body.Byte(6) != 0);
  SetXF(row, col, Body.Word(4));
}

void TXLSReader::ParseString(TXLSRecordGroup Group) {
  if (FStringRow < 0) return;
  const uint16_t row = static_cast<uint16_t>(FStringRow), col = static_cast<uint16_t>(FStringCol);
  FStringRow = FStringCol = -1;
  FText.clear();
  if (Biff8()) {
    // A long text goes on in CONTINUE records.
    TXLSGroupCursor c(Group);
    uint16_t count;
    uint8_t option;
    if (!c.Word(count)) return;
    if (count > 0) {
      if (!c.Byte(option)) return;
      if (option & 0x08) c.Skip(2);
      if (option & 0x04) c.Skip(4);
      ReadGroupChars(c, count, (option & 0x01) != 0, FText);
    }
  } else {
    ReadString(TXLSRecordBody(Group[0]), 0, 2, FText);
  }
  const std::u16string_view text = CutCellText(FText);
  if (row == FSharedFormulaRow && col == FSharedFormulaCol) FSharedFormulaValue = Variant(text);
  // The text result of a formula cell is its cached value; a cell whose
  // formula was not taken shows it as its text.
  const TXLSCellRef* cell = FCells->GetValue(row, col);
  if (TXLSCompiledFormula* f = cell && cell->GetHasFormula() ? FCells->GetCompiledFormula(*cell) : nullptr)
    SetCachedResult(*f, Variant(text));
  else
    StoreText(row, col, text);
}

// ---- rows and columns ----

void TXLSReader::ParseRow(TXLSRecordBody Body) {
  if (!Body.Has(16)) return;
  const uint16_t row = Body.Word(0);
  const uint16_t height = Body.Word(6);
  const uint32_t options = Body.Long(12);
  const uint16_t xf = static_cast<uint16_t>((options >> 16) & 0x0FFF);
  // A row format the file never defined is dropped, not referred to.
  const bool isXF = (options & 0x80) != 0 && xf < FXFCount;
  FSheet->_RowInfo()._SetRowInfo(row, height & 0x7FFF, (height & 0x8000) == 0, isXF ? xf : 0, isXF,
                                 (options & 0x20) != 0, static_cast<int>(options & 7) + 1,
                                 (options & 0x40) != 0);
}

void TXLSReader::ParseColInfo(TXLSRecordBody Body) {
  if (!Body.Has(10)) return;
  const uint16_t first = Body.Word(0);
  // Writers end a range over the whole row at column 256.
  const uint16_t last = std::min<uint16_t>(Body.Word(2), xlsMaxCol);
  if (first > last) return;
  const uint16_t width = Body.Word(4);
  const int32_t xf = MapXF(Body.Word(6));
  const uint16_t options = Body.Word(8);
  TXLSColumnInfoList& cols = FSheet->_ColumnInfo();
  for (int32_t c = first; c <= last; ++c)
    cols._SetColInfo(c, width, (options & 1) != 0, xf, ((options >> 8) & 7) + 1);
}

void TXLSReader::ParseMergedCells(TXLSRecordBody Body) {
  if (!Body.Has(2)) return;
  const size_t count = std::min<size_t>(Body.Word(0), Body.Left(2) / 8);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 2 + 8 * i;
    const uint32_t r1 = Body.Word(at), r2 = Body.Word(at + 2);
    const uint32_t c1 = Body.Word(at + 4);
    const uint32_t c2 = std::min<uint32_t>(Body.Word(at + 6), xlsMaxCol);
    if (r1 > r2 || c1 > c2) continue;
    // The budget counts the cells looked at, merged or not.
    const int64_t cells = int64_t(r2 - r1 + 1) * (c2 - c1 + 1);
    if (FMergedCells + cells > kMaxMergedCells) continue;
    FMergedCells += cells;
    // An area that overlaps one merged before is a damaged record: merging it
    // would leave cells pointing at two anchors.
    bool overlaps = false;
    for (uint32_t r = r1; r <= r2 && !overlaps; ++r)
      for (uint32_t c = c1; c <= c2; ++c) {
        const TXLSCellRef* cell = FCells->GetValue(r, c);
        if (cell && cell->GetMerged()) {
          overlaps = true;
          break;
        }
      }
    if (overlaps) continue;
    FCells->MergeArea(r1, c1, r2, c2, false);
  }
}

// ---- page setup ----

void TXLSReader::ParseHeaderFooter(TXLSRecordBody Body, bool Header) {
  ReadString(Body, 0, Biff8() ? 2 : 1, FText);
  std::u16string left, center, right;
  SplitHeaderFooter(FText, left, center, right);
  TXLSPageSetup& ps = FSheet->GetPageSetup();
  if (Header) {
    ps.SetLeftHeader(std::move(left));
    ps.SetCenterHeader(std::move(center));
    ps.SetRightHeader(std::move(right));
  } else {
    ps.SetLeftFooter(std::move(left));
    ps.SetCenterFooter(std::move(center));
    ps.SetRightFooter(std::move(right));
  }
}

void TXLSReader::ParsePageBreaks(TXLSRecordBody Body, bool Vertical) {
  if (!Body.Has(2)) return;
  // BIFF8 entries carry the range the break spans after the position; only the position is kept.
  const size_t entry = Biff8() ? 6 : 2;
  const size_t count = std::min<size_t>(Body.Word(0), Body.Left(2) / entry);
  TXLSPageBreaks& breaks = Vertical ? static_cast<TXLSPageBreaks&>(FSheet->GetVPageBreaks())
                                    : static_cast<TXLSPageBreaks&>(FSheet->GetHPageBreaks());
  for (size_t i = 0; i < count && breaks.GetCount() < kMaxPageBreaks; ++i) {
    const uint16_t position = Body.Word(2 + entry * i);
    if (Vertical && position > xlsMaxCol) continue;
    breaks.AddPageBreak(position);
  }
}

void TXLSReader::ParseSetup(TXLSRecordBody Body) {
  if (!Body.Has(32)) return;
  TXLSPageSetup& ps = FSheet->GetPageSetup();
  ps.SetPaperSize(Body.Word(0));
  ps.SetZoom(Variant(static_cast<int>(Body.Word(2))));
  ps.SetFitToPagesWide(Variant(static_cast<int>(Body.Word(6))));
  ps.SetFitToPagesTall(Variant(static_cast<int>(Body.Word(8))));
  ps.SetOrientation((Body.Word(10) & 0x02) ? 1 : 2);
  ps.SetHeaderMargin(Body.Double(16));
  ps.SetFooterMargin(Body.Double(24));
  // The setters above switched fit-to-pages on; WSBOOL, read before, says whether it is.
  ps.SetZoom(Variant(!FIsFitToPages));
}

void TXLSReader::ParseWSBool(TXLSRecordBody Body) {
  if (!Body.Has(2)) return;
  const uint16_t options = Body.Word(0);
  FIsFitToPages = (options & 0x0100) != 0;
  TXLSOutline& outline = FSheet->GetOutline();
  outline.SetSummaryColumn((options & 0x80) ? 1 : 0);
  outline.SetSummaryRow((options & 0x40) ? 1 : 0);
}

// ---- view ----

void TXLSReader::ParseSelection(TXLSRecordBody Body) {
  if (!Body.Has(9)) return;
  // The active reference of the pane, among the references from offset 9.
  const size_t at = 9 + 6 * size_t(Body.Word(5));
  if (!Body.Has(at + 6)) return;
  int r1 = Body.Word(at), r2 = Body.Word(at + 2);
  int c1 = Body.Byte(at + 4), c2 = Body.Byte(at + 5);
  if (r1 == 0 && r2 == 0x3FFF) r2 = xlsMaxRow;  // a whole column in BIFF5
  if (r1 > r2) std::swap(r1, r2);
  if (c1 > c2) std::swap(c1, c2);
  FSheet->SetSelectionRect(TXLSRect{r1, c1, r2, c2});
}

void TXLSReader::ParsePane(TXLSRecordBody Body) {
  if (!Body.Has(8)) return;
  const int x = Body.Word(0), y = Body.Word(2), top = Body.Word(4), left = Body.Word(6);
  if (FFrozen) {
    FSheet->FreezePanes(y, x, top, left);
  } else {
    // Split positions in twips back to rows and columns of default size.
    FSheet->ThawPanes(static_cast<float>((y - 255) / 20.0), static_cast<float>((x - 390) / 113.879), top, left);
  }
}

void TXLSReader::ParseWindow2(TXLSRecordBody Body) {
  if (!Body.Has(6)) return;
  const uint16_t options = Body.Word(0);
  FSheet->SetDisplayGridLines((options & 0x0002) != 0);
  FFrozen = (options & 0x0008) != 0;
  FSheet->SetDisplayZeros((options & 0x0010) != 0);
  FSheet->SetDisplayRightToLeft((options & 0x0040) != 0);
  const bool selected = (options & 0x0200) != 0;
  if (selected) FSheet->Select(false);
  FSheet->SetSelected(selected);
  FSheet->SetScrollRow(Body.Word(2) + 1);
  FSheet->SetScrollColumn(Body.Word(4) + 1);
}

void TXLSReader::ParseScl(TXLSRecordBody Body) {
  if (!Body.Has(4)) return;
  const uint16_t num = Body.Word(0), den = Body.Word(2);
  if (den == 0) return;
  FSheet->SetZoom(Variant(static_cast<int>(std::nearbyint(double(num) / den * 100))));
}

void TXLSReader::ParseEmbeddedChartBOF(TXLSRecordBody Body) {
  // A chart inside the sheet runs up to its own EOF; other BOFs are passed over.
  if (Body.Size() > 4 && Body.Word(2) == 0x0020) FContext = ctxEmbeddedChart;
}

}  // namespace tessel
