// The sheet substream writer: the records of one worksheet in five lists.
#include <cmath>

#include "formula/qxCalc.h"
#include "platform/CodePage.h"
#include "records/qxBLOB.h"
#include "records/qxBiffString.h"
#include "records/qxCursor.h"
#include "records/qxRecordIds.h"
#include "tessel/Limits.h"
#include "tessel/PageSetup.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellWriter.h"
#include "workbook/qxCondFormat.h"
#include "workbook/qxDataCheck.h"
#include "workbook/qxDBCell.h"
#include "workbook/qxHyperlink.h"
#include "workbook/qxPageSetup.h"
#include "workbook/qxFilter.h"
#include "workbook/qxRecords.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

// Collects one worksheet's records in five lists, which WriteData hands out in file order.
// BeginSave must come before Store, and EndSave frees the lists after they are written out. Store
// writes the cells first, because the extent and the row index gathered there are needed by Close
// for the records that stand ahead of them in the file. Nearly all other records pass through
// AppendData, which keeps FDataSize in step. A result of 1 means success; any other value stops
// the remaining steps and is returned.
void TXLSWorksheet::BeginSave() {
  FDataPreHeader = std::make_unique<TXLSBlobList>();
  FDataHeader = std::make_unique<TXLSBlobList>();
  FDataBody = std::make_unique<TXLSBlobList>();
  FDataComment = std::make_unique<TXLSBlobList>();
  FDataFooter = std::make_unique<TXLSBlobList>();
  FDataSize = 0;
  // A list read without its buttons (BIFF5, graphics off) gets new ones,
  // before the drawing numbers its shapes.
  if (FWorkbook && FWorkbook->GetFileFormat() != 1) FAutofilter->AddMissingButtons();
}

// After this WriteData finds null lists and hands out nothing, so the data must have been
// collected by then. FDataSize keeps its value.
void TXLSWorksheet::EndSave() {
  FDataPreHeader.reset();
  FDataHeader.reset();
  FDataBody.reset();
  FDataComment.reset();
  FDataFooter.reset();
  FDBCellIndex.reset();
}

// The order of this list is the order in the file, whatever order the lists were filled in.
int TXLSWorksheet::WriteData(const std::function<void(std::span<const uint8_t>)>& collect) const {
  for (const auto* list : {FDataPreHeader.get(), FDataHeader.get(), FDataBody.get(), FDataComment.get(),
                           FDataFooter.get()})
    if (list)
      for (auto c : list->Chunks()) collect(c);
  return 1;
}

// A null record is accepted as success, so callers can pass on an optional record unchecked. The
// size is taken after AddContinue, so that what the split adds is counted too.
int TXLSWorksheet::AppendData(std::unique_ptr<TXLSBlob> data, TXLSBlobList& list) {
  if (!data) return 1;
  data = AddContinue(std::move(data), FWorkbook->RecordLimit());
  FDataSize += data->GetDataSize();
  return list.Append(std::move(data));
}

// Needs the lists from BeginSave. A chart result of 0 means that no chart was written and the
// sheet goes on as a worksheet; any other result, success or failure, is final.
int TXLSWorksheet::Store() {
  if (!FWorkbook) return -1;
  if (const int chart = StoreChart(); chart != 0) return chart;
  FDBCellIndex = std::make_unique<TXLSDBCellIndex>();
  // The extent starts afresh in each save, so cells deleted since the last one do not widen it.
  if (!FDims) FDims = std::make_unique<TXLSSheetDimensions>();
  *FDims = TXLSSheetDimensions();
  // StorePageSettings reads this level for GUTS; without the reset a deeper level from before
  // would remain.
  FRowInfo->SetMaxOutlineLevel(0);
  const int format = FWorkbook->GetFileFormat() == 1 ? 1 : 2;
  // Formula cells: bytes in the save's format (BIFF5 texts in the workbook's
  // code page), results cached under the workbook's change counter.
  TXLSCalculator& calc = FWorkbook->Calculator();
  calc.GetFormula().SetCodePage(FWorkbook->GetCodePage());
  TXLSCellTableContext ctx{*FCells,
                           *FRowInfo,
                           *FColumnInfo,
                           FWorkbook->XFSaveIndexes(),
                           FWorkbook->SST(),
                           format,
                           FWorkbook->GetCodePage(),
                           FWorkbook->RecordLimit(),
                           FWorkbook->GetDate1904(),
                           FWorkbook->XFIsDate(),
                           *FDBCellIndex,
                           *FDims,
                           *FDataBody,
                           FDataSize,
                           &calc,
                           static_cast<int32_t>(FSheetID),
                           FIndex,
                           static_cast<uint32_t>(FWorkbook->GetChangeID())};
  // Close uses FDims and FDBCellIndex as the cells left them, so it must follow StoreCells. The
  // index is freed only after Close has built the INDEX record from it.
  int r = StoreCells(ctx);
  if (r == 1) r = Close();
  FDBCellIndex.reset();
  return r;
}

// Writes all that surrounds the cells. The steps follow what each needs, not the file order: BOF
// comes in step 7 yet stands first in the file, because it goes to the pre-header list.
int TXLSWorksheet::Close() {
  const bool biff8 = FWorkbook->GetFileFormat() != 1;
  const int format = biff8 ? 2 : 1;
  int r = 1;
  auto put = [&](TXLSBlobList& list, std::unique_ptr<TXLSBlob> b) {
    // After a failure the later calls do nothing, so the first error code reaches the caller.
    if (r == 1) r = AppendData(std::move(b), list);
  };
  TXLSBlobList& header = *FDataHeader;
  TXLSBlobList& footer = *FDataFooter;

  // 1. calculation settings
  put(header, WordRecord(kCALCMODE, 1));
  // The calculation settings are constants here and do not come from the sheet or the workbook.
  put(header, WordRecord(kCALCCOUNT, 100));
  put(header, WordRecord(kREFMODE, 1));
  put(header, WordRecord(kITERATION, 0));
  {
    auto b = NewRecord(kDELTA, 8);
    b->AddDouble(0.001);
    put(header, std::move(b));
  }
  put(header, WordRecord(kSAVERECALC, 1));
  // 2. the autofilter
  if (r == 1) r = StoreAutofilter();

  // 3, 4. column and row defaults
  put(header, FColumnInfo->GetDefColWidthBlob());
  // Must come before StorePageSettings, whose GUTS record uses the column outline level that is
  // reset in here.
  if (r == 1) r = StoreAllColumnInfo();
  put(header, FRowInfo->GetDefRowInfoBlob());

  // 5. the BIFF5 link table
  if (!biff8 && r == 1) r = StoreSheetLinkTable();

  // 6. print settings, protection, extent
  if (r == 1) r = StorePageSettings();
  if (r == 1) r = StoreProtection(header);
  if (r == 1) r = StoreDimensions();

  // 7. BOF and INDEX
  if (r == 1) r = StoreBof();
  // Must follow all header records and BOF, since their sizes enter the offsets in INDEX.
  if (r == 1) r = StoreIndex();

  // 8. drawing and notes
  if (r == 1) r = StoreDrawing();

  // 9. footer
  if (r == 1) r = StoreFooterRecords();
  (void)format;
  put(footer, FColumnInfo->GetDefColInfoBlob());  // STANDARDWIDTH
  if (biff8 && r == 1 && FHyperlinks)
    r = FHyperlinks->Store([&](std::unique_ptr<TXLSBlob> b) { return AppendData(std::move(b), footer); });
  // Conditional formats and data validation, like the hyperlinks above, are written in BIFF8 only.
  if (biff8 && r == 1) {
    auto putFooter = [&](std::unique_ptr<TXLSBlob> b) { return AppendData(std::move(b), footer); };
    r = FCondFormatter->Store(FWorkbook->Calculator(), FSheetID, putFooter);
    if (r == 1) r = FDataValidator->Store(FWorkbook->Calculator(), FSheetID, putFooter);
  }
  if (r == 1) r = Store01BA();
  if (biff8 && r == 1) r = StoreSheetProtection();
  // The footer is the last list written out, so EOF must be the last record put in it.
  put(footer, EofRecord());
  return r;
}

// Joins neighbouring columns with equal settings into one record. If columns 2 to 4 are alike and
// column 5 has no settings, the pass for 5 writes one record with first 2 and count 3.
int TXLSWorksheet::StoreAllColumnInfo() {
  const int format = FWorkbook->GetFileFormat() == 1 ? 1 : 2;
  FColumnInfo->SetMaxOutlineLevel(0);
  int r = 1;
  int first = -1;
  // The pass for 256 has no column behind it; it is there to write out a run that reaches column
  // 255.
  for (int col = 0; col <= 256 && r == 1; ++col) {
    const TXLSColumnInfo* info = col <= 255 ? FColumnInfo->GetColInfo(col) : nullptr;
    const TXLSColumnInfo* head = first >= 0 ? FColumnInfo->GetColInfo(first) : nullptr;
    const bool same = info && head && info->FWidth == head->FWidth && info->FXFIndex == head->FXFIndex &&
                      info->FOutlineLevel == head->FOutlineLevel && info->FHidden == head->FHidden;
    const bool has = info != nullptr;
    if (first >= 0 && !same) {
      r = AppendData(FColumnInfo->GetColInfoBlob(first, format, col - first), *FDataHeader);
      first = -1;
    }
    // A column that ended the previous run starts its own in the same pass.
    if (has && first < 0) first = col;
  }
  return r;
}

// Writes one entry per sheet in sheet order and a closing one, hence the count plus one: three
// sheets give a count of 4. The sheet's own place, found by its 1-based FIndex, takes a self
// reference in place of a name.
int TXLSWorksheet::StoreSheetLinkTable() {
  TXLSWorkSheets& sheets = FWorkbook->GetWorksheets();
  int r = AppendData(WordRecord(kEXTERNCOUNT, static_cast<uint16_t>(sheets.GetCount() + 1)), *FDataHeader);
  for (int i = 1; r == 1 && i <= sheets.GetCount(); ++i) {
    if (i == FIndex)
      r = AppendData(Biff5ExternSelf(2), *FDataHeader);
    else
      r = AppendData(Biff5ExternSheet(FWorkbook->Encode8(sheets.Sheet(i)->GetWorkSheetName())), *FDataHeader);
  }
  if (r == 1) r = AppendData(Biff5ExternSelf(4), *FDataHeader);
  return r;
}

int TXLSWorksheet::StorePageSettings() {
  const bool biff8 = FWorkbook->GetFileFormat() != 1;
  TXLSBlobList& h = *FDataHeader;
  TXLSPageSetup& ps = *FPageSetup;
  int r = 1;
  auto put = [&](std::unique_ptr<TXLSBlob> b) {
    if (r == 1) r = AppendData(std::move(b), h);
  };
  put(WordRecord(kPRINTHEADERS, ps.GetPrintHeadings() ? 1 : 0));
  put(WordRecord(kPRINTGRIDLINES, ps.GetPrintGridlines() ? 1 : 0));
  put(WordRecord(kGRIDSET, ps.GetPrintGridlines() ? 0 : 1));
  {                                                         // GUTS
    const int rowLevel = FRowInfo->GetMaxOutlineLevel();
    const int colLevel = FColumnInfo->GetMaxOutlineLevel();
    auto b = NewRecord(kGUTS, 8);
    // Gutter sizes grow by 29 for each outline level, and the level fields hold one more than the
    // deepest level, or 0 without an outline. A row level of 2 gives 58 and 3.
    b->AddWord(static_cast<uint16_t>(rowLevel * 29));
    b->AddWord(static_cast<uint16_t>(colLevel * 29));
    b->AddWord(static_cast<uint16_t>(rowLevel ? rowLevel + 1 : 0));
    b->AddWord(static_cast<uint16_t>(colLevel ? colLevel + 1 : 0));
    put(std::move(b));
  }
  {  // WSBOOL
    // Two bits are fixed and the others follow the sheet. Without an outline object both summary
    // settings count as 1, which gives 0x04C1, or 0x05C1 when fitting to pages.
    uint16_t v = 0x0401;
    const uint8_t sumRow = FOutline ? FOutline->GetSummaryRow() : 1;
    const uint8_t sumCol = FOutline ? FOutline->GetSummaryColumn() : 1;
    if (sumRow == 1) v |= 0x0040;
    if (sumCol == 1) v |= 0x0080;
    if (TXLSPageSetupFields::IsFitToPages(ps)) v |= 0x0100;
    put(WordRecord(kWSBOOL, v));
  }
  // The casts give both entries one pointer type, as the list needs. Horizontal breaks are written
  // first.
  for (const TXLSPageBreaks* breaks : {static_cast<const TXLSPageBreaks*>(FHPageBreaks.get()),
                                        static_cast<const TXLSPageBreaks*>(FVPageBreaks.get())}) {
    const int n = std::min(breaks->GetCount(), biff8 ? 1370 : 4000);  // one record holds them
    // An empty break record is written only when the matching keep flag asks for it.
    if (n == 0 && !(breaks->IsVertical() ? FKeepVBreaks : FKeepHBreaks)) continue;
    // The size must match the loop below: 3 breaks take 2 + 6 * 3 = 20 bytes in BIFF8 and 8 in
    // BIFF5. At the BIFF8 cap of 1370 it is 8222; breaks past the cap are not written.
    auto b = NewRecord(breaks->IsVertical() ? kVERTICALPAGEBREAKS : kHORIZONTALPAGEBREAKS, static_cast<uint16_t>(2 + (biff8 ? 6 : 2) * n));
    b->AddWord(static_cast<uint16_t>(n));
    for (int i = 1; i <= n; ++i) {
      b->AddWord(static_cast<uint16_t>(breaks->GetPosition(i)));
      // In BIFF8 each break also carries its extent, from 0 to the last row or column, so it
      // crosses the whole sheet.
      if (biff8) {
        b->AddWord(0);
        b->AddWord(breaks->IsVertical() ? 0xFFFF : 255);
      }
    }
    put(std::move(b));
  }
  put(SetupRecord(ps));
  return r;
}

// An unprotected sheet gets none of these records. Bit 0 of the options allows editing objects, so
// the object flag is its inverse.
int TXLSWorksheet::StoreProtection(TXLSBlobList& list) {
  if (!FProtect.isProtected()) return 1;
  int r = AppendData(WordRecord(kPROTECT, 1), list);
  if (r == 1) r = AppendData(WordRecord(kSCENPROTECT, 1), list);
  if (r == 1) r = AppendData(WordRecord(kOBJPROTECT, (FProtect.Options() & 1) ? 0 : 1), list);
  if (r == 1) r = AppendData(WordRecord(kPASSWORD, FProtect.EncodedPassword()), list);
  return r;
}

int TXLSWorksheet::StoreDimensions() {
  const bool biff8 = FWorkbook->GetFileFormat() != 1;
  const TXLSSheetDimensions& d = *FDims;
  // Without cells: rows 0..0 and columns 0..256, as the format's writers give it.
  const uint32_t r1 = d.changed ? static_cast<uint32_t>(d.rowMin) : 0;
  // The upper bounds are one past the last cell: cells in rows 0 to 9 and columns 0 to 2 are
  // stored as 0, 10, 0, 3.
  const uint32_t r2 = d.changed ? static_cast<uint32_t>(d.rowMax) + 1 : 0;
  const uint16_t c1 = d.changed ? static_cast<uint16_t>(d.colMin) : 0;
  const uint16_t c2 = d.changed ? static_cast<uint16_t>(d.colMax + 1) : 256;
  auto b = NewRecord(kDIMENSIONS, biff8 ? 14 : 10);
  if (biff8) {
    b->AddLong(r1);
    b->AddLong(r2);
  } else {
    b->AddWord(static_cast<uint16_t>(r1));
    // A last row of 65535 makes the bound 65536, which would wrap to 0 in 16 bits.
    b->AddWord(static_cast<uint16_t>(std::min<uint32_t>(r2, 0xFFFF)));
  }
  b->AddWord(c1);
  b->AddWord(c2);
  b->AddWord(0);
  return AppendData(std::move(b), *FDataHeader);
}

// Goes into the same list as INDEX, so it must be appended before StoreIndex runs.
int TXLSWorksheet::StoreBof() {
  return AppendData(BofRecord(FWorkbook->GetFileFormat() != 1, kBOFWorksheet), *FDataPreHeader);
}

int TXLSWorksheet::StoreIndex() {
  const int format = FWorkbook->GetFileFormat() == 1 ? 1 : 2;
  const uint32_t size = FDBCellIndex->GetDataSize(format);
  if (size == 0) return 1;
  // The position at which the body list will start. INDEX lies ahead of the body, so its own size
  // counts too: an offset of 1000, a header of 300, a BOF of 20 and an INDEX of 40 give 1360.
  // FOffset must therefore be set before Store.
  const uint32_t base = static_cast<uint32_t>(FOffset) + static_cast<uint32_t>(FDataHeader->TotalSize()) +
                        static_cast<uint32_t>(FDataPreHeader->TotalSize()) + size;
  return AppendData(FDBCellIndex->GetData(format, base), *FDataPreHeader);
}

namespace {
std::unique_ptr<TXLSBlob> DoubleRecord(uint16_t id, double v) {
  auto b = NewRecord(id, 8);
  b->AddDouble(v);
  return b;
}
}  // namespace

// Writes margins, centring, footer and header texts, and then the window records. These come in a
// fixed order, as each pane or selection record refers to the window before it.
int TXLSWorksheet::StoreFooterRecords() {
  const bool biff8 = FWorkbook->GetFileFormat() != 1;
  TXLSBlobList& f = *FDataFooter;
  TXLSPageSetup& ps = *FPageSetup;
  int r = 1;
  auto put = [&](std::unique_ptr<TXLSBlob> b) {
    if (r == 1) r = AppendData(std::move(b), f);
  };
  put(DoubleRecord(kBOTTOMMARGIN, ps.GetBottomMargin()));
  put(DoubleRecord(kTOPMARGIN, ps.GetTopMargin()));
  put(DoubleRecord(kRIGHTMARGIN, ps.GetRightMargin()));
  put(DoubleRecord(kLEFTMARGIN, ps.GetLeftMargin()));
  put(WordRecord(kVCENTER, ps.GetCenterVertically() ? 1 : 0));
  put(WordRecord(kHCENTER, ps.GetCenterHorizontally() ? 1 : 0));
  for (const auto& [id, text] : {std::pair<uint16_t, std::u16string>{kFOOTER, ps.FooterText()},
                                 std::pair<uint16_t, std::u16string>{kHEADER, ps.HeaderText()}}) {
    if (biff8) {
      // The count field is 16-bit but readers expect at most 255 characters.
      const std::u16string_view t = platform::CutUtf16(text, 255);
      auto b = NewRecord(id, static_cast<uint16_t>(BiffStringSize(t, 2)));
      AddBiffString(*b, t, 2);
      put(std::move(b));
    } else {
      const std::string t = platform::EncodeCodePageWithin(text, 255, FWorkbook->GetCodePage());
      auto b = NewRecord(id, static_cast<uint16_t>(BiffStringSize(t, 1)));
      AddBiffString(*b, t, 1);
      put(std::move(b));
    }
  }
  if (r == 1) r = StoreWindow2();
  // The zoom is stored as a fraction, 75 as 75 over 100, and left out at 100.
  if (FZoom != 100) {  // SCL
    auto b = NewRecord(kSCL, 4);
    b->AddWord(FZoom);
    b->AddWord(100);
    put(std::move(b));
  }
  // StorePanes sets FActivePane, which StoreSelection writes, so the panes must come first.
  if (r == 1 && FPanes) r = StorePanes();
  if (r == 1) r = StoreSelection();
  return r;
}

// Skips the hidden rows at the top of the sheet and returns the larger of that row and the one
// asked for. With rows 0 to 4 hidden, 3 gives 5 and 8 gives 8.
int TXLSWorksheet::FirstVisibleRowAtOrAfter(int row) const {
  int first = 0;
  while (first <= xlsMaxRow && FRowInfo->GetHidden(first)) ++first;
  return first >= row ? first : row;
}

int TXLSWorksheet::FirstVisibleColAtOrAfter(int col) const {
  int first = 0;
  while (first <= xlsMaxCol && FColumnInfo->GetHidden(first)) ++first;
  return first >= col ? first : col;
}

int TXLSWorksheet::StoreWindow2() {
  const bool biff8 = FWorkbook->GetFileFormat() != 1;
  // Three bits are set in every save and the rest follow the sheet. ParseWindow2 reads the same
  // masks, so the two must change together.
  uint16_t opt = 0x0004 | 0x0020 | 0x0080;
  if (FScreenGridLines) opt |= 0x0002;
  if (FFrozen) opt |= 0x0008;
  if (FDisplayZeros) opt |= 0x0010;
  if (FDisplayRightToLeft) opt |= 0x0040;
  if (FSelected) opt |= 0x0200;
  // Shown in the window: the active sheet only (WINDOW1's active tab, the first when none is set).
  const auto active = FWorkbook->GetActiveSheet();
  if (FVisible == 0 && (active ? active.get() == this : FIndex == 1)) opt |= 0x0400;
  // A scroll position of 0 is written as 0, even if the first rows are hidden.
  const uint16_t top = FScrollRow != 0 ? static_cast<uint16_t>(FirstVisibleRowAtOrAfter(FScrollRow)) : 0;
  const uint16_t left = FScrollColumn != 0 ? static_cast<uint16_t>(FirstVisibleColAtOrAfter(FScrollColumn)) : 0;
  auto b = NewRecord(kWINDOW2, biff8 ? 18 : 10);
  b->AddWord(opt);
  b->AddWord(top);
  b->AddWord(left);
  if (biff8) {
    // These fields fill the BIFF8 record to its 18 bytes: 6 above, four words and a long. BIFF5
    // needs 10.
    b->AddWord(64);
    b->AddWord(0);
    b->AddWord(0);
    b->AddWord(0);
    b->AddLong(0);
  } else {
    b->AddLong(0);
  }
  return AppendData(std::move(b), *FDataFooter);
}

// A record too short for its three fields returns false before the sheet or frozen is changed. The
// cursor is a copy, so the caller's position does not move.
bool ParseWindow2(TXLSCursor c, TXLSWorksheet& sheet, bool& frozen) {
  uint16_t options, top, left;
  if (!c.Read(options, top, left)) return false;
  sheet.SetDisplayGridLines((options & 0x0002) != 0);
  frozen = (options & 0x0008) != 0;
  sheet.SetDisplayZeros((options & 0x0010) != 0);
  sheet.SetDisplayRightToLeft((options & 0x0040) != 0);
  const bool selected = (options & 0x0200) != 0;
  if (selected) sheet.Select(false);
  // Comes after Select so that the flag read from the file has the last word.
  sheet.SetSelected(selected);
  // The record counts from 0 and the setters are given 1-based values: a top row of 0 is passed as
  // 1.
  sheet.SetScrollRow(top + 1);
  sheet.SetScrollColumn(left + 1);
  return true;
}

// Needs FPanes, which the caller checks. In a frozen sheet the split is a number of columns and
// rows; otherwise it is a distance converted to file units.
int TXLSWorksheet::StorePanes() {
  const TXLSPanes& p = *FPanes;
  int x, y, top, left;
  if (FFrozen) {
    x = static_cast<int>(std::nearbyint(p.GetX()));
    y = static_cast<int>(std::nearbyint(p.GetY()));
    // A negative row or column means none was set, and the lower or right pane then starts just
    // past the frozen part: y = 2 gives top row 2.
    top = p.GetRowTop() >= 0 ? p.GetRowTop() : y;
    left = p.GetColLeft() >= 0 ? p.GetColLeft() : x;
  } else {
    top = std::max(p.GetRowTop(), 0);
    left = std::max(p.GetColLeft(), 0);
    if (p.GetY() > 0 || p.GetX() > 0) {
      // With both splits set, a Y of 100 gives 2255 and an X of 10 gives 1528.79, rounded to 1529.
      y = static_cast<int>(std::nearbyint(double(p.GetY()) * 20 + 255));
      x = static_cast<int>(std::nearbyint(double(p.GetX()) * 113.879 + 390));
    } else {
      x = y = 0;
    }
  }
  // Positions beyond 16 bits are clamped, never wrapped.
  auto w = [](int v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); };
  // The pane number follows from which splits exist: both give 0, x alone 1, y alone 2, none 3. A
  // sheet with just its first row frozen gets 2.
  FActivePane = (x && y) ? 0 : x ? 1 : y ? 2 : 3;
  auto b = NewRecord(kPANE, 10);
  b->AddWord(w(x));
  b->AddWord(w(y));
  b->AddWord(w(top));
  b->AddWord(w(left));
  b->AddWord(static_cast<uint16_t>(FActivePane));
  return AppendData(std::move(b), *FDataFooter);
}

// The active cell is the corner where the selection began, while the range is stored sorted: rows
// 5 to 2 give active row 5 and the range 2 to 5.
int TXLSWorksheet::StoreSelection() {
  const int r1 = std::min(FSelection.row1, FSelection.row2), r2 = std::max(FSelection.row1, FSelection.row2);
  const int c1 = std::min(FSelection.col1, FSelection.col2), c2 = std::max(FSelection.col1, FSelection.col2);
  auto b = NewRecord(kSELECTION, 15);
  b->AddByte(static_cast<uint8_t>(FActivePane));
  b->AddWord(static_cast<uint16_t>(FSelection.row1));
  b->AddWord(static_cast<uint16_t>(FSelection.col1));
  b->AddWord(0);
  b->AddWord(1);
  b->AddWord(static_cast<uint16_t>(r1));
  b->AddWord(static_cast<uint16_t>(r2));
  b->AddByte(static_cast<uint8_t>(c1));
  b->AddByte(static_cast<uint8_t>(c2));
  return AppendData(std::move(b), *FDataFooter);
}

// The code name is written only when the workbook keeps its VBA project and the sheet has such a
// name.
int TXLSWorksheet::Store01BA() {
  if (!FWorkbook->KeepsVBA() || FVBAObjectName.empty()) return 1;
  return AppendData(CodeNameRecord(FVBAObjectName), *FDataFooter);
}

// Close calls this for BIFF8 only. It carries the full option word, of which StoreProtection
// writes just bit 0, so both must read the same FProtect. The fields add up to the 23 bytes
// declared.
int TXLSWorksheet::StoreSheetProtection() {
  if (!FProtect.isProtected()) return 1;
  auto b = NewRecord(kFEATHEADR, 23);
  b->AddWord(kFEATHEADR);
  b->AddLong(0);
  b->AddLong(0);
  b->AddByte(0);
  b->AddByte(0);
  b->AddByte(2);
  b->AddByte(0);
  b->AddByte(1);
  b->AddLong(0xFFFFFFFF);
  b->AddWord(FProtect.Options());
  b->AddWord(0);
  return AppendData(std::move(b), *FDataFooter);
}

}  // namespace tessel
