// The reader's worksheet records: cells, rows and columns, page setup, view
// settings and protection.
#include <algorithm>
#include <bit>
#include <cmath>

#include "drawing/qxMsoDrawing.h"
#include "formula/qxCalc.h"
#include "records/qxStream.h"
#include "formula/qxFormula.h"
#include "records/qxCursor.h"
#include "records/qxRecordIds.h"
#include "records/qxRK.h"
#include "tessel/Limits.h"
#include "tessel/PageSetup.h"
#include "tessel/Result.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxCondFormat.h"
#include "workbook/qxDataCheck.h"
#include "workbook/qxFilter.h"
#include "workbook/qxHyperlink.h"
#include "workbook/qxRead.h"
#include "workbook/qxRecords.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxStringTable.h"
#include "workbook/qxUnits.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {

// Manual page breaks one list may hold (the format's limit).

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
  // Text before the first section marker (all of a text without one) is shown
  // in the centre, so it joins the centre section instead of being lost.
  size_t first = text.size();
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    const char16_t k = text[i + 1];
    if (k == u'L' || k == u'C' || k == u'R') {
      first = i;
      break;
    }
    ++i;  // "&&" and the other codes ("&P", "&D" ...) are no markers
  }
  const std::u16string prefix(text.substr(0, first));
  // The right section is taken off the end first, then the centre; the left
  // section is what follows "&L" in the rest.
  auto take = [&](std::u16string_view& t, std::u16string_view marker, std::u16string& out, bool cut) {
    const size_t p = find(t, marker);
    out.assign(p == std::u16string_view::npos ? std::u16string_view() : t.substr(p + 2));
    if (cut && !out.empty()) t = t.substr(0, t.size() - out.size() - 2);
  };
  take(text, u"&R", right, true);
  take(text, u"&C", center, true);
  take(text, u"&L", left, false);
  center.insert(0, prefix);
}

// ---- cells ----

void TXLSReader::SetXF(uint16_t Row, uint16_t Col, uint16_t Xf) {
  FSheet->SetXF(Row, Col, MapXF(Xf));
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
  TXLSCellRef* cell = FCells->GetOrCreateWithXF(Row, Col, MapXF(Xf));
  if (!cell) return;
  if (FBook.GetDate1904()) Value = Correct1904(Row, Col, Xf, Value);
  FCells->SetNumber(*cell, Value);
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

void TXLSReader::StoreError(uint16_t Row, uint16_t Col, int Code) {
  // A code no error value has is still an error: it reads as #N/A rather
  // than as a blank or a number.
  if (!IsCellErrorCode(Code)) Code = 0x2A;
  if (TXLSCellRef* cell = FCells->GetOrCreateValue(Row, Col))
    cell->SetValue(*FCells, Row, static_cast<uint8_t>(Col), Variant::Error(Code));
}

void TXLSReader::ClearCell(uint16_t Row, uint16_t Col) {
  if (TXLSCellRef* cell = FCells->GetOrCreateValue(Row, Col))
    cell->SetValue(*FCells, Row, static_cast<uint8_t>(Col), Variant::Null());
}

// ---- dispatch ----

void TXLSReader::ChargeSheet() noexcept { FMeter.Add(sizeof(TXLSWorksheet) + sizeof(TXLSCellHeap)); }

void TXLSReader::BeginSheet() {
  TXLSWorkSheets& sheets = FBook.GetWorksheets();
  FSheet = sheets.Sheet(FSheetIndex);
  FCells = FSheet ? &FSheet->Cells() : nullptr;
  if (FCells) FCells->SetMemoryMeter(&FMeter);
  FStringRow = FStringCol = -1;
  FSharedFormulaRow = FSharedFormulaCol = -1;
  FInCustomView = false;
  if (!FSheet) {
    FContext = ctxNone;
    return;
  }
  InitCalc();
}

int TXLSReader::ParseSheetRecord(uint16_t Id, TXLSRecordGroup Group) {
  // A custom view carries its own page setup, panes and selection; they are
  // not the sheet's and would overwrite its settings.
  if (Id == kUSERSVIEWBEGIN || Id == kUSERSVIEWEND) {
    FInCustomView = Id == kUSERSVIEWBEGIN;
    return 1;
  }
  if (FInCustomView || Group.empty() || Group[0].empty()) return 1;
  // The STRING record of a formula's text result follows the FORMULA record,
  // at most with the formula's SHRFMLA, ARRAY or TABLE record between them.
  if (FStringRow >= 0 && Id != kSTRING && Id != kSHRFMLA && Id != kARRAY && Id != kTABLEOP) FStringRow = -1;
  TXLSCursor b(Group[0]);
  switch (Id) {
    case kNUMBER:
      ParseNumber(b);
      break;
    case kRK:
      ParseRK(b);
      break;
    case kMULRK:
      ParseMulRK(Group[0]);
      break;
    case kLABELSST:
      ParseLabelSST(b);
      break;
    case kBLANK:
      ParseBlank(b);
      break;
    case kMULBLANK:
      ParseMulBlank(b);
      break;
    case kLABEL:
      ParseLabel(b);
      break;
    case kRSTRING:
      ParseRString(b);
      break;
    case kBOOLERR:
      ParseBoolErr(b);
      break;
    case kFORMULA:
    case kFORMULA_BIFF4:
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
    case kEXTERNSHEET:
      ParseExternSheet(Group);
      break;
    case kROW:
      ParseRow(b);
      break;
    case kCOLINFO:
      ParseColInfo(b);
      break;
    case kMERGEDCELLS:
      ParseMergedCells(b);
      break;
    case kPROTECT:
      if (b.U16() == 1) FSheet->ProtectState().SetProtected(true);
      break;
    case kPASSWORD:  // verifier 0 is "no password": PROTECT alone says whether it is protected
      if (const uint16_t v = b.U16(); b.Ok()) {
        const bool wasProtected = FSheet->ProtectState().isProtected();
        FSheet->ProtectState().ProtectEncode(v);
        FSheet->ProtectState().SetProtected(wasProtected);
      }
      break;
    case kHEADER:
      ParseHeaderFooter(b, true);
      break;
    case kFOOTER:
      ParseHeaderFooter(b, false);
      break;
    case kVERTICALPAGEBREAKS:
      ParsePageBreaks(b, true);
      break;
    case kHORIZONTALPAGEBREAKS:
      ParsePageBreaks(b, false);
      break;
    case kSELECTION:
      ParseSelection(b);
      break;
    case kLEFTMARGIN:
      if (const double v = b.F64(); b.Ok()) FSheet->GetPageSetup().SetLeftMargin(v);
      break;
    case kRIGHTMARGIN:
      if (const double v = b.F64(); b.Ok()) FSheet->GetPageSetup().SetRightMargin(v);
      break;
    case kTOPMARGIN:
      if (const double v = b.F64(); b.Ok()) FSheet->GetPageSetup().SetTopMargin(v);
      break;
    case kBOTTOMMARGIN:
      if (const double v = b.F64(); b.Ok()) FSheet->GetPageSetup().SetBottomMargin(v);
      break;
    case kPRINTHEADERS:
      if (const uint16_t v = b.U16(); b.Ok()) FSheet->GetPageSetup().SetPrintHeadings(v == 1);
      break;
    case kPRINTGRIDLINES:
      if (const uint16_t v = b.U16(); b.Ok()) FSheet->GetPageSetup().SetPrintGridlines(v == 1);
      break;
    case kPANE:
      ParsePane(b);
      break;
    case kDEFCOLWIDTH:  // characters of the default font
      if (const uint16_t v = b.U16(); b.Ok()) FSheet->ColumnInfo().SetDefColWidth(v);
      break;
    case kWSBOOL:
      ParseWSBool(b);
      break;
    case kHCENTER:
      if (const uint16_t v = b.U16(); b.Ok()) FSheet->GetPageSetup().SetCenterHorizontally(v == 1);
      break;
    case kVCENTER:
      if (const uint16_t v = b.U16(); b.Ok()) FSheet->GetPageSetup().SetCenterVertically(v == 1);
      break;
    case kSTANDARDWIDTH:
      if (const uint16_t v = b.U16(); b.Ok()) FSheet->ColumnInfo().SetStdWidthUnits(v);
      break;
    case kSCL:
      ParseScl(b);
      break;
    case kSETUP:
      ParseSetup(b, FSheet->GetPageSetup(), FIsFitToPages);
      break;
    case kCODENAME:
      if (b.Has(4)) FSheet->SetVBAObjectName(ParseCodeName(b));
      break;
    case kDEFAULTROWHEIGHT:
      if (uint16_t options, height; b.Read(options, height) && height != 0)
        FSheet->SetStdHeight(Excel2Height(height));
      break;
    case kWINDOW2:
      ParseWindow2(b, *FSheet, FFrozen);
      break;
    case kBOF:
      ParseEmbeddedChartBOF(b);
      break;
    case kHLINK: {
      // A long hyperlink goes on in CONTINUE records.
      if (Group.size() == 1) {
        FSheet->GetCustomHyperlinks().Load(Group[0]);
        break;
      }
      std::vector<uint8_t> body;
      for (const auto& part : Group) body.insert(body.end(), part.begin(), part.end());
      FSheet->GetCustomHyperlinks().Load(body);
      break;
    }
    case kQUICKTIP:
      FSheet->GetCustomHyperlinks().LoadQuickTip(Group[0]);
      break;
    case kNOTE:
      if (!Biff8()) {
        ParseBiff5Note(b);
        break;
      }
      [[fallthrough]];
    case kMSODRAWING:
    case kOBJ:
    case kTXO:
      if (Biff8() && !FBook.GetDisableGraphics()) ParseDrawingRecord(Id, Group);
      break;
    case kCONDFMT:
    case kCF:
      if (FCalc) FSheet->CondFormatter().Parse(Id, Group, *FCalc);
      break;
    case kDVAL:
    case kDV:
      if (FCalc) FSheet->DataValidator().Parse(Id, Group, *FCalc);
      break;
    case kAUTOFILTERINFO:
      FSheet->Autofilter().ParseInfo(Group[0]);
      break;
    case kAUTOFILTER:
      FSheet->Autofilter().ParseAutofilterData(Group[0], Biff8(), FTextCodePage);
      break;
    case kFEATHEADR:  // the sheet protection's options
      if (b.Size() > 22 && b.Seek(19)) FSheet->ProtectState().SetOptions(b.U16());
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

// ---- cell records: row, column, XF, then the value ----

namespace {

uint16_t Le16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) noexcept { return uint32_t{Le16(p)} | uint32_t{Le16(p + 2)} << 16; }

// The value of a NUMBER or RK record whose body of `Size` bytes is at `Body`;
// false for another record or a body too short to hold its value.
bool CellNumber(uint16_t Id, const uint8_t* Body, size_t Size, double& Value) noexcept {
  if (Id == kNUMBER && Size >= 14) {
    Value = std::bit_cast<double>(uint64_t{Le32(Body + 6)} | uint64_t{Le32(Body + 10)} << 32);
    return true;
  }
  if (Id == kRK && Size >= 10) {
    Value = DecodeRK(Le32(Body + 6));
    return true;
  }
  return false;
}

}  // namespace

void TXLSReader::ParseCellRecord(uint16_t Id, std::span<const uint8_t> Body) {
  if (Body.empty()) return;
  FStringRow = -1;
  const uint8_t* p = Body.data();
  switch (Id) {
    case kNUMBER:
    case kRK:
      if (double value; CellNumber(Id, p, Body.size(), value)) StoreNumber(Le16(p), Le16(p + 2), Le16(p + 4), value);
      break;
    case kMULRK:
      ParseMulRK(Body);
      break;
    case kLABELSST:
      ParseLabelSST(TXLSCursor(Body));
      break;
    default:
      break;
  }
}

void TXLSReader::TakeCellRecord(uint16_t Id, std::span<const uint8_t> Body) {
  const uint8_t* p = Body.data();
  double value = 0;
  const bool number = CellNumber(Id, p, Body.size(), value);
  // Each number of a 1904 workbook looks at its cell's format for the date
  // correction: those go one by one, as does every other record.
  if (!number || FBook.GetDate1904()) {
    FlushNumberRun();
    if (Id == kROW || Id == kDBCELL) {
      // As the general path has them: an empty body is passed over.
      if (Body.empty()) return;
      FStringRow = -1;
      if (Id == kROW) ParseRow(TXLSCursor(Body));
    } else if (Id != kCONTINUE) {
      ParseCellRecord(Id, Body);
    }
    return;
  }
  FStringRow = -1;
  const uint16_t row = Le16(p), col = Le16(p + 2);
  TNumberRun& run = FRun;
  if (run.Count != 0 &&
      (row != run.Row || uint32_t{col} != run.Col + run.Count || run.Count == std::size(run.Value)))
    FlushNumberRun();
  if (run.Count == 0) {
    run.Row = row;
    run.Col = col;
  }
  run.Xf[run.Count] = MapXF(Le16(p + 4));
  run.Value[run.Count++] = value;
  // The NUMBER and RK records right after it that go on with the run, taken
  // from the window in place: the loop would add each to the run in turn.
  const std::span<const uint8_t> ahead = FReadStream->Ahead();
  size_t used = 0;
  while (run.Count < std::size(run.Value) && ahead.size() - used >= 4) {
    const uint8_t* h = ahead.data() + used;
    const uint16_t id = Le16(h), size = Le16(h + 2);
    if (ahead.size() - used - 4 < size) break;
    const uint8_t* b = h + 4;
    if (!CellNumber(id, b, size, value)) break;
    if (Le16(b) != run.Row || uint32_t{Le16(b + 2)} != run.Col + run.Count) break;
    run.Xf[run.Count] = MapXF(Le16(b + 4));
    run.Value[run.Count++] = value;
    used += 4u + size;
  }
  FReadStream->SkipAhead(used);
}

void TXLSReader::FlushNumberRun() {
  if (FRun.Count == 0) return;
  // In turn, as a record each: a later cell of the run never comes before an earlier one.
  FCells->SetNumberRun(FRun.Row, FRun.Col, FRun.Count, FRun.Xf, FRun.Value);
  FRun.Count = 0;
}

void TXLSReader::ParseNumber(TXLSCursor c) {
  uint16_t row, col, xf;
  double value;
  if (!c.Read(row, col, xf, value)) return;
  StoreNumber(row, col, xf, value);
}

void TXLSReader::ParseRK(TXLSCursor c) {
  uint16_t row, col, xf;
  uint32_t rk;
  if (!c.Read(row, col, xf, rk)) return;
  StoreNumber(row, col, xf, DecodeRK(rk));
}

void TXLSReader::ParseMulRK(std::span<const uint8_t> Body) {
  // Row, first column, then (XF, RK) pairs of 6 bytes, then the last column.
  if (Body.size() < 12) return;
  const size_t n = (Body.size() - 6) / 6;
  const uint8_t* p = Body.data();
  const uint16_t row = Le16(p), first = Le16(p + 2);
  // Pairs for columns past the sheet's last are passed over.
  const size_t cols = first > xlsMaxCol ? 0 : std::min<size_t>(n, size_t(xlsMaxCol) - first + 1);
  p += 4;
  if (FBook.GetDate1904()) {
    // Each number's date correction looks at its cell's format.
    for (size_t i = 0; i < cols; ++i, p += 6)
      StoreNumber(row, static_cast<uint16_t>(first + i), Le16(p), DecodeRK(Le32(p + 2)));
    return;
  }
  int32_t xfs[xlsMaxCol + 1];
  double values[xlsMaxCol + 1];
  for (size_t i = 0; i < cols; ++i, p += 6) {
    xfs[i] = MapXF(Le16(p));
    values[i] = DecodeRK(Le32(p + 2));
  }
  FCells->SetNumberRun(row, first, static_cast<uint32_t>(cols), xfs, values);
}

void TXLSReader::ParseBlank(TXLSCursor c) {
  uint16_t row, col, xf;
  if (!c.Read(row, col, xf)) return;
  if (TXLSCellRef* cell = FCells->GetOrCreateWithXF(row, col, MapXF(xf))) FCells->SetEmpty(*cell);
}

void TXLSReader::ParseMulBlank(TXLSCursor c) {
  // Row, first column, an XF per cell, then the last column.
  if (c.Size() < 8) return;
  const size_t n = (c.Size() - 6) / 2;
  uint16_t row, first;
  c.Read(row, first);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t col = uint32_t(first) + static_cast<uint32_t>(i);
    if (col > static_cast<uint32_t>(xlsMaxCol)) break;
    const uint16_t xf = c.U16();
    if (TXLSCellRef* cell = FCells->GetOrCreateWithXF(row, col, MapXF(xf))) FCells->SetEmpty(*cell);
  }
}

void TXLSReader::ParseLabel(TXLSCursor c) {
  if (!c.Has(8)) return;
  uint16_t row, col, xf;
  c.Read(row, col, xf);
  if (col > xlsMaxCol) return;
  FText = ReadText(c, 2);
  StoreText(row, col, FText);
  SetXF(row, col, xf);
}

void TXLSReader::ParseLabelSST(TXLSCursor c) {
  uint16_t row, col, xf;
  uint32_t index;
  if (!c.Read(row, col, xf, index)) return;
  TXLSCellRef* cell = FCells->GetOrCreateWithXF(row, col, MapXF(xf));
  if (!cell || cell->IsCovered()) return;
  TXLSStringTable* sst = FCells->GetStringTable();
  if (sst != FSST || index >= FStringTable.size()) {
    // No such string: the cell holds an empty text.
    StoreText(row, col, {});
    return;
  }
  // The text is in the table already: the cell takes one more reference.
  FCells->ReleaseValue(*cell);
  const int32_t text = FStringTable[index];
  sst->ReplaceIndex(0, text);
  cell->FStringIndex = text;
  cell->FValueType = xlString;
}

void TXLSReader::ParseRString(TXLSCursor c) {
  // The text of a LABEL; the formatting runs after it are not kept.
  ParseLabel(c);
}

void TXLSReader::ParseBoolErr(TXLSCursor c) {
  uint16_t row, col, xf;
  uint8_t value, isError;
  if (!c.Read(row, col, xf, value, isError)) return;
  TXLSCellRef* cell = FCells->GetOrCreateWithXF(row, col, MapXF(xf));
  if (!cell) return;
  if (isError == 0) {
    FCells->SetBoolean(*cell, value != 0);
  } else {
    // A code no error value has is still an error: it reads as #N/A rather
    // than as a blank or a number.
    FCells->SetError(*cell, IsCellErrorCode(value) ? value : 0x2A);
  }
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
    TXLSCursor c(Group[0]);
    FText = ReadText(c, 2);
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

void TXLSReader::ParseRow(TXLSCursor c) {
  // Row, first and last column, height, two unused words, options.
  uint16_t row, firstCol, lastCol, height, unused1, unused2;
  uint32_t options;
  if (!c.Read(row, firstCol, lastCol, height, unused1, unused2, options)) return;
  const uint16_t xf = static_cast<uint16_t>((options >> 16) & 0x0FFF);
  // A row format the file never defined is dropped, not referred to.
  const bool isXF = (options & 0x80) != 0 && xf < FXFCount;
  FSheet->RowInfo().SetRowInfo(row, height & 0x7FFF, (height & 0x8000) == 0, isXF ? xf : 0, isXF,
                                 (options & 0x20) != 0, static_cast<int>(options & 7) + 1,
                                 (options & 0x40) != 0);
}

void TXLSReader::ParseColInfo(TXLSCursor c) {
  uint16_t first, last, width, xfField, options;
  if (!c.Read(first, last, width, xfField, options)) return;
  // Writers end a range over the whole row at column 256.
  last = std::min<uint16_t>(last, xlsMaxCol);
  if (first > last) return;
  const int32_t xf = MapXF(xfField);
  TXLSColumnInfoList& cols = FSheet->ColumnInfo();
  for (int32_t col = first; col <= last; ++col)
    cols.SetColInfo(col, width, (options & 1) != 0, xf, ((options >> 8) & 7) + 1);
}

void TXLSReader::ParseMergedCells(TXLSCursor c) {
  const uint16_t announced = c.U16();
  if (!c.Ok()) return;
  const size_t count = std::min<size_t>(announced, c.Left() / 8);
  for (size_t i = 0; i < count; ++i) {
    uint16_t row1, row2, col1, col2;
    c.Read(row1, row2, col1, col2);
    // Corners may come in either order.
    const uint32_t r1 = std::min(row1, row2), r2 = std::max(row1, row2), c1 = std::min(col1, col2);
    const uint32_t c2 = std::min<uint32_t>(std::max(col1, col2), xlsMaxCol);
    if (c1 > c2) continue;
    // The budget counts the cells looked at, merged or not.
    const int64_t cells = int64_t(r2 - r1 + 1) * (c2 - c1 + 1);
    if (FMergedCells + cells > kMaxMergedCells) {
      FStop = xlsTooManyMergedCells;
      return;
    }
    FMergedCells += cells;
    // An area that overlaps one merged before is a damaged record: merging it
    // would leave cells pointing at two anchors.
    bool overlaps = false;
    for (uint32_t r = r1; r <= r2 && !overlaps; ++r)
      for (uint32_t col = c1; col <= c2; ++col) {
        const TXLSCellRef* cell = FCells->GetValue(r, col);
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

void TXLSReader::ParseHeaderFooter(TXLSCursor c, bool Header) {
  FText = ReadText(c, Biff8() ? 2 : 1);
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

void TXLSReader::ParsePageBreaks(TXLSCursor c, bool Vertical) {
  const uint16_t announced = c.U16();
  if (!c.Ok()) return;
  // BIFF8 entries carry the range the break spans after the position; only the position is kept.
  const size_t entry = Biff8() ? 6 : 2;
  const size_t count = std::min<size_t>(announced, c.Left() / entry);
  TXLSPageBreaks& breaks = Vertical ? static_cast<TXLSPageBreaks&>(FSheet->GetVPageBreaks())
                                    : static_cast<TXLSPageBreaks&>(FSheet->GetHPageBreaks());
  FSheet->KeepBreakRecord(Vertical);
  for (size_t i = 0; i < count && breaks.GetCount() < TXLSPageBreaks::MaxCount; ++i) {
    TXLSCursor e = c.Sub(entry);
    const uint16_t position = e.U16();
    if (Vertical && position > xlsMaxCol) continue;
    breaks.AddPageBreak(position);
  }
}

void TXLSReader::ParseWSBool(TXLSCursor c) {
  const uint16_t options = c.U16();
  if (!c.Ok()) return;
  FIsFitToPages = (options & 0x0100) != 0;
  TXLSOutline& outline = FSheet->GetOutline();
  outline.SetSummaryColumn((options & 0x80) ? 1 : 0);
  outline.SetSummaryRow((options & 0x40) ? 1 : 0);
}

// ---- view ----

void TXLSReader::ParseSelection(TXLSCursor c) {
  // Pane, active cell (row, column), index of the active reference, the
  // count of references, then the references (rows as words, columns as bytes).
  uint8_t pane;
  uint16_t activeRow, activeCol, activeRef;
  if (!c.Has(9) || !c.Read(pane, activeRow, activeCol, activeRef)) return;
  // The active reference of the pane, among the references from offset 9.
  if (!c.Seek(9) || !c.Skip(6 * size_t(activeRef))) return;
  uint16_t row1, row2;
  uint8_t col1, col2;
  if (!c.Read(row1, row2, col1, col2)) return;
  int r1 = row1, r2 = row2, c1 = col1, c2 = col2;
  if (r1 == 0 && r2 == 0x3FFF) r2 = xlsMaxRow;  // a whole column in BIFF5
  if (r1 > r2) std::swap(r1, r2);
  if (c1 > c2) std::swap(c1, c2);
  FSheet->SetSelectionRect(TXLSRect{r1, c1, r2, c2});
}

void TXLSReader::ParsePane(TXLSCursor c) {
  uint16_t x, y, top, left;
  if (!c.Read(x, y, top, left)) return;
  if (FFrozen) {
    FSheet->FreezePanes(y, x, top, left);
  } else {
    // Split positions in twips back to rows and columns of default size.
    FSheet->ThawPanes(static_cast<float>((y - 255) / 20.0), static_cast<float>((x - 390) / 113.879), top, left);
  }
}

void TXLSReader::ParseScl(TXLSCursor c) {
  uint16_t num, den;
  if (!c.Read(num, den) || den == 0) return;
  FSheet->SetZoom(Variant(static_cast<int>(std::nearbyint(double(num) / den * 100))));
}

void TXLSReader::ParseDrawingRecord(uint16_t Id, TXLSRecordGroup Group) {
  TMsoDrawing& drawing = FSheet->Drawing();
  switch (Id) {
    case kMSODRAWING:
      drawing.Parse(Group);
      break;
    case kOBJ:
      drawing.ParseObj(Group);
      break;
    case kTXO: {
      // Comment text of a workbook protected with a password, in a stream
      // that is not encrypted, may be obfuscated with an all-zero key.
      const TXLSProtect& p = FBook.ProtectState();
      drawing.ParseTXO(Group, p.isProtected() && p.EncodedPassword() != 0 && !FReadStream->GetIsEncrypted());
      break;
    }
    case kNOTE:
      drawing.ParseNote(Group[0]);
      break;
    default:
      break;
  }
}

void TXLSReader::ParseBiff5Note(TXLSCursor c) {
  // Row, column, character count, 8-bit text; a row of 0xFFFF continues the
  // text of the comment before (the first record holds at most 2048 characters).
  uint16_t row, col, count;
  if (!c.Read(row, col, count)) return;
  const std::u16string text = c.Chars8(std::min<size_t>(count, c.Left()), FTextCodePage);
  TMsoDrawing& drawing = FSheet->Drawing();
  if (row == 0xFFFF) {
    TMsoShapeContainer* s = FBiff5NoteId >= 0 ? drawing.ShapeByObjId(uint16_t(FBiff5NoteId)) : nullptr;
    if (s && s->IsComment()) {
      auto* note = static_cast<TMSOShapeTextBox*>(s);
      note->FText += text.substr(0, TMSOShapeTextBox::MaxText - std::min(note->FText.size(), TMSOShapeTextBox::MaxText));
    }
    return;
  }
  FBiff5NoteId = -1;
  if (col > 0xFF || drawing.CommentAt(row, col)) return;
  if (TMSOShapeTextBox* note = drawing.AddComment(row, col)) {
    note->FText = text;
    FBiff5NoteId = note->FObjectID;
  }
}

void TXLSReader::ParseEmbeddedChartBOF(TXLSCursor c) {
  // A chart inside the sheet runs up to its own EOF; other BOFs are passed over.
  if (c.Size() > 4 && c.Seek(2) && c.U16() == kBOFChart) {
    FContext = ctxEmbeddedChart;
    BeginChart(c);
  }
}

}  // namespace tessel
