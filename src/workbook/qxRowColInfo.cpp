/*
 * Keeps the sparse column and row attributes of a sheet and turns them into file records. A column
 * or row without an entry reads as the list's default entry; setters create an entry on demand,
 * copying the default width or height and format into it, so later changes of the default do not
 * reach it. Columns sit in one slot array, rows in blocks of 256 with an existence bit for each
 * row. Building COLINFO and ROW records also raises the highest outline level met, so that value
 * is complete once the records are built.
 */
#include "workbook/qxRowColInfo.h"

#include <algorithm>

#include "records/qxRecordIds.h"
#include "records/qxRecordBuilders.h"
#include "workbook/qxUnits.h"

namespace tessel {
namespace {

constexpr uint16_t kDefaultColWidth = 2340;  // 8.43 characters
constexpr uint16_t kDefaultRowHeight = 255;  // 12.75 points

// The XF field of a record for an XF index: save number - 1, 0 for no
// format. An XF without a save number would give 0xFFFF, a format that does
// not exist in the file; the default cell format 15 stands in.
uint16_t XFRecordField(const TXLSKeyList& xf, int32_t index) {
  // Index 0 is the lists' own default, meaning no format, and gives field 0 without a lookup. A
  // save number of 17 gives field 16.
  if (index <= 0) return 0;
  const int32_t save = xf.GetSaveIndex(index);
  if (save <= 0) return 15;
  return static_cast<uint16_t>(std::min(save - 1, 0xFFFF));
}

}  // namespace

// ---- column information ----

float TXLSColumnInfo::GetWidth() const noexcept { return Excel2Width(FWidth); }

// The negated test also turns away NaN, which a plain Value < 0 would let through to the
// conversion.
void TXLSColumnInfo::SetWidth(float Value) noexcept {
  if (!(Value >= 0)) return;
  FWidth = Width2Excel(Value);
}

// The default entry starts with format 0, not the 15 a bare TXLSColumnInfo holds, so columns
// without an entry report no format.
TXLSColumnInfoList::TXLSColumnInfoList(TXLSKeyList& XFList) : FXFList(XFList) {
  FDefaultColInfo.FXFIndex = 0;
  FDefaultColInfo.FWidth = kDefaultColWidth;
}

float TXLSColumnInfoList::GetWidth(int32_t Index) const noexcept {
  const TXLSColumnInfo* c = GetColInfo(Index);
  return (c ? *c : FDefaultColInfo).GetWidth();
}

bool TXLSColumnInfoList::GetHidden(int32_t Index) const noexcept {
  const TXLSColumnInfo* c = GetColInfo(Index);
  return (c ? *c : FDefaultColInfo).FHidden;
}

int TXLSColumnInfoList::GetOutlineLevel(int32_t Index) const noexcept {
  const TXLSColumnInfo* c = GetColInfo(Index);
  // A column without an entry is at level 1, which means not grouped.
  return c ? c->GetOutlineLevel() : 1;
}

// Gives xlsMaxCol + 1, one past the last column, when every column is hidden; callers must test
// for that before using it as an index.
int32_t TXLSColumnInfoList::GetFirstVisible() const noexcept {
  for (int32_t c = 0; c <= xlsMaxCol; ++c)
    if (!GetHidden(c)) return c;
  return xlsMaxCol + 1;
}

// Returns the existing entry or makes one, and null outside the sheet. Entries are held by
// pointer, so creating one does not move the others.
TXLSColumnInfo* TXLSColumnInfoList::CreateColumnInfo(int32_t Index) {
  if (Index < 0 || Index > xlsMaxCol) return nullptr;
  auto& slot = FColumns[static_cast<size_t>(Index)];
  if (slot) return slot.get();
  slot = std::make_unique<TXLSColumnInfo>();
  // A new column takes the standard width and the default entry's format.
  FXFList.ReplaceIndex(slot->FXFIndex, FDefaultColInfo.FXFIndex);
  // Must follow the ReplaceIndex call above, which needs the old index still in the field.
  slot->FXFIndex = FDefaultColInfo.FXFIndex;
  slot->FWidth = FDefaultColInfo.FWidth;
  // With no entries yet the range 0 to 0 is a placeholder; taking min and max with it would
  // wrongly pull column 0 into the range.
  if (FColCount == 0) {
    FMinCol = FMaxCol = Index;
  } else {
    FMinCol = std::min(FMinCol, Index);
    FMaxCol = std::max(FMaxCol, Index);
  }
  ++FColCount;
  return slot.get();
}

void TXLSColumnInfoList::SetWidth(int32_t Index, float Value) {
  if (!(Value >= 0)) return;  // a negative width is ignored, not wrapped
  if (TXLSColumnInfo* c = CreateColumnInfo(Index)) c->SetWidth(Value);
}

void TXLSColumnInfoList::SetHidden(int32_t Index, bool Value) {
  if (TXLSColumnInfo* c = CreateColumnInfo(Index)) c->FHidden = Value;
}

void TXLSColumnInfoList::SetXF(int32_t Index, int32_t Value) {
  TXLSColumnInfo* c = CreateColumnInfo(Index);
  if (!c) return;
  // The key list is told of the old and the new index before the field is overwritten, since the
  // old one is lost afterwards.
  FXFList.ReplaceIndex(c->FXFIndex, Value);
  c->FXFIndex = Value;
}

// Level 1 is what a missing entry already reads as, so it resets an existing entry but creates
// none. Levels 2 to 8 create one, and other values change nothing.
void TXLSColumnInfoList::SetOutLineLevel(int32_t Index, int Value) {
  if (Value == 1) {
    if (TXLSColumnInfo* c = GetColInfo(Index)) c->SetOutLineLevel(1);
  } else if (Value >= 2 && Value <= 8) {
    if (TXLSColumnInfo* c = CreateColumnInfo(Index)) c->SetOutLineLevel(Value);
  }
}

void TXLSColumnInfoList::SetColInfo(int32_t acol, uint16_t awidth, bool ahidden, int32_t axf, int aolnlevel) {
  TXLSColumnInfo* c = CreateColumnInfo(acol);
  if (!c) return;
  c->FHidden = ahidden;
  // The width is already in file units and is stored unconverted, past the checks of SetWidth.
  c->FWidth = awidth;
  c->SetOutLineLevel(aolnlevel);
  SetXF(acol, axf);
}

// A null source stands for a column without an entry: an existing destination is reset to the
// defaults, while a missing one already reads that way and is left missing.
void TXLSColumnInfoList::CopyColFormat(int32_t dstcol, const TXLSColumnInfo* SrcColInfo) {
  TXLSColumnInfo* d = GetColInfo(dstcol);
  if (!d && SrcColInfo) d = CreateColumnInfo(dstcol);
  if (!d) return;
  const TXLSColumnInfo& s = SrcColInfo ? *SrcColInfo : FDefaultColInfo;
  FXFList.ReplaceIndex(d->FXFIndex, s.FXFIndex);
  d->FXFIndex = s.FXFIndex;
  d->FHidden = s.FHidden;
  d->FWidth = s.FWidth;
  d->FOutlineLevel = s.FOutlineLevel;
}

// Writes one record for a run of columns, reading just the first one's attributes; the caller must
// have checked that the rest match.
std::unique_ptr<TXLSBlob> TXLSColumnInfoList::GetColInfoBlob(int32_t first, int /*FileFormat*/, int32_t count) {
  first = std::clamp(first, 0, xlsMaxCol);
  const TXLSColumnInfo* c = GetColInfo(first);
  const TXLSColumnInfo& info = c ? *c : FDefaultColInfo;
  // Cuts the run at the sheet's edge: first 250 with count 10 becomes 6 columns, 250 to 255.
  count = std::clamp(count, 1, xlsMaxCol + 1 - first);
  int32_t last = first + count - 1;
  // A run of several columns that reaches the last one is written as ending at 256; a single
  // column 255 keeps 255.
  if (last == xlsMaxCol && count > 1) last = xlsMaxCol + 1;
  FMaxOutlineLevel = std::max(FMaxOutlineLevel, info.FOutlineLevel);

  auto b = NewRecord(kCOLINFO, 12);
  b->AddWord(static_cast<uint16_t>(first));
  b->AddWord(static_cast<uint16_t>(last));
  b->AddWord(info.FWidth);
  b->AddWord(XFRecordField(FXFList, info.FXFIndex));
  // Bit 0 is the hidden flag, bit 1 is set in every record, and bits 8 to 10 hold the level less
  // one. A hidden column at level 3 gives 0x0203.
  b->AddWord(static_cast<uint16_t>((info.FHidden ? 1 : 0) | 2 | ((info.FOutlineLevel & 7) << 8)));
  b->AddWord(2);
  return b;
}

namespace {

// The standard width, in file units, that DEFCOLWIDTH alone stands for.
uint16_t DefColWidthUnits(uint16_t chars) noexcept {
  // The padding is 2340 - 2048 = 292 units, so 8 characters give 2340 and 10 give 2852. From 255
  // characters on the sum passes 16 bits and is held at 0xFFFF.
  return static_cast<uint16_t>(std::min<uint32_t>(chars * 256u + (kDefaultColWidth - 8 * 256), 0xFFFF));
}

}  // namespace

void TXLSColumnInfoList::SetDefColWidth(uint16_t Chars) noexcept {
  FDefColWidth = Chars;
  // A STANDARDWIDTH wins whichever of the two records is read first.
  if (!FStdWidthRead) FDefaultColInfo.FWidth = DefColWidthUnits(Chars);
}

void TXLSColumnInfoList::SetStdWidthUnits(uint16_t Units) noexcept {
  FDefaultColInfo.FWidth = Units;
  FStdWidthRead = true;
}

std::unique_ptr<TXLSBlob> TXLSColumnInfoList::GetDefColInfoBlob() const {
  // Without the record a reader derives the same width from DEFCOLWIDTH, so it is left out unless
  // one was read.
  if (!FStdWidthRead && FDefaultColInfo.FWidth == DefColWidthUnits(FDefColWidth)) return nullptr;
  return WordRecord(kSTANDARDWIDTH, FDefaultColInfo.FWidth);
}

std::unique_ptr<TXLSBlob> TXLSColumnInfoList::GetDefColWidthBlob() const {
  return WordRecord(kDEFCOLWIDTH, FDefColWidth);
}

// ---- row information ----

float TXLSRowInfo::GetHeight() const noexcept { return FHidden ? 0.0f : Excel2Height(FHeight); }

void TXLSRowInfo::SetHeight(float Value) noexcept {
  if (!(Value >= 0)) return;
  FHeight = static_cast<uint16_t>(Height2Excel(Value));
  // A height given to a hidden row shows it again, even a height of 0.
  FHidden = false;
  FHeightSet = true;
  FUnsynced = true;
}

TXLSRowInfoList::TXLSRowInfoList(TXLSKeyList& XFList) : FXFList(XFList) {
  FDefaultRowInfo.FXFIndex = 0;
  FDefaultRowInfo.FHeight = kDefaultRowHeight;
  FDefaultRowInfo.FHeightSet = true;
}

// Row 1000 lies in block 3 at position 232, whose existence bit is bit 40 of word 3. Blocks are
// not moved or freed while the list lives, so the returned pointer stays usable.
TXLSRowInfo* TXLSRowInfoList::GetOrCreateRowInfo(int32_t Index) {
  if (Index < 0 || Index > xlsMaxRow) return nullptr;
  auto& block = FRows[static_cast<size_t>(Index) >> 8];
  if (!block) block = std::make_unique<TBlock>();
  const uint32_t i = static_cast<uint32_t>(Index) & 255;
  TXLSRowInfo& r = block->FRows[i];
  uint64_t& word = block->FExists[i >> 6];
  const uint64_t bit = uint64_t(1) << (i & 63);
  if (word & bit) return &r;
  word |= bit;
  r = TXLSRowInfo();
  // The height is copied but FHeightSet stays false, so the row is still written as having the
  // default height.
  r.FHeight = FDefaultRowInfo.FHeight;
  r.FXFIndex = FDefaultRowInfo.FXFIndex;
  if (FRowCount == 0) {
    FMinRow = FMaxRow = Index;
  } else {
    FMinRow = std::min(FMinRow, Index);
    FMaxRow = std::max(FMaxRow, Index);
  }
  ++FRowCount;
  return &r;
}

float TXLSRowInfoList::GetHeight(int32_t Index) const noexcept {
  // Unlike the column getter, a row outside the sheet has height 0, not the standard height.
  if (Index < 0 || Index > xlsMaxRow) return 0;
  const TXLSRowInfo* r = GetRowInfo(Index);
  return (r ? *r : FDefaultRowInfo).GetHeight();
}

bool TXLSRowInfoList::IsHeightSet(int32_t Index) const noexcept {
  const TXLSRowInfo* r = GetRowInfo(Index);
  return r && r->FHeightSet;
}

bool TXLSRowInfoList::GetHidden(int32_t Index) const noexcept {
  if (Index < 0 || Index > xlsMaxRow) return false;
  const TXLSRowInfo* r = GetRowInfo(Index);
  return (r ? *r : FDefaultRowInfo).FHidden;
}

int TXLSRowInfoList::GetOutlineLevel(int32_t Index) const noexcept {
  if (Index < 0 || Index > xlsMaxRow) return 1;
  const TXLSRowInfo* r = GetRowInfo(Index);
  return (r ? *r : FDefaultRowInfo).GetOutlineLevel();
}

int32_t TXLSRowInfoList::GetFirstVisible() const noexcept {
  for (int32_t r = 0; r <= xlsMaxRow; ++r)
    if (!GetHidden(r)) return r;
  return xlsMaxRow + 1;
}

void TXLSRowInfoList::SetHeight(int32_t Index, float Value) {
  if (!(Value >= 0)) return;  // a negative height is ignored, not wrapped
  if (TXLSRowInfo* r = GetOrCreateRowInfo(Index)) r->SetHeight(Value);
}

void TXLSRowInfoList::SetHidden(int32_t Index, bool Value) {
  // FHeight is kept while the row is hidden, so showing it again brings the old height back.
  if (TXLSRowInfo* r = GetOrCreateRowInfo(Index)) r->FHidden = Value;
}

void TXLSRowInfoList::SetXF(int32_t Index, int32_t Value) {
  TXLSRowInfo* r = GetOrCreateRowInfo(Index);
  if (!r) return;
  FXFList.ReplaceIndex(r->FXFIndex, Value);
  r->FXFIndex = Value;
  // Without this flag BuildRowRecord would write format 15 in place of the index just set.
  r->FXFIndexSet = true;
}

void TXLSRowInfoList::SetOutLineLevel(int32_t Index, int Value) {
  if (Value == 1) {
    if (TXLSRowInfo* r = GetRowInfo(Index)) r->SetOutLineLevel(1);
  } else if (Value >= 2 && Value <= 8) {
    if (TXLSRowInfo* r = GetOrCreateRowInfo(Index)) r->SetOutLineLevel(Value);
  }
}

void TXLSRowInfoList::SetRowInfo(int32_t arow, uint16_t aheight, bool aisheight, int32_t axf, bool aisxf,
                                  bool aisHidden, int aoutlinelevel, bool unsynced) {
  TXLSRowInfo* r = GetOrCreateRowInfo(arow);
  if (!r) return;
  r->FHeight = aheight;
  r->FHeightSet = aisheight;
  // 4095 is the file's "no format" value; the reader's XF already holds its reference.
  const bool xfSet = aisxf && axf != 4095;
  r->FXFIndex = xfSet ? axf : 0;
  r->FXFIndexSet = xfSet;
  r->FHidden = aisHidden;
  r->SetOutLineLevel(aoutlinelevel);
  r->FUnsynced = unsynced;
}

// The source may be an entry of this same list, since creating the destination does not move it.
// The destination's cell range is left alone, as it describes its cells and not its format.
void TXLSRowInfoList::CopyRowFormat(int32_t dstrow, const TXLSRowInfo* SrcRowInfo) {
  TXLSRowInfo* d = GetRowInfo(dstrow);
  if (!d && SrcRowInfo) d = GetOrCreateRowInfo(dstrow);
  if (!d) return;
  const TXLSRowInfo& s = SrcRowInfo ? *SrcRowInfo : FDefaultRowInfo;
  FXFList.ReplaceIndex(d->FXFIndex, s.FXFIndex);
  d->FXFIndex = s.FXFIndex;
  d->FXFIndexSet = s.FXFIndexSet;
  d->FHidden = s.FHidden;
  d->FHeight = s.FHeight;
  d->FHeightSet = s.FHeightSet;
  d->FOutlineLevel = s.FOutlineLevel;
}

// The buffer must hold 20 bytes: a 4-byte header and the 16-byte body. A hidden level 3 row with a
// format, between level 1 rows, gets options 0x01B2.
uint32_t TXLSRowInfoList::BuildRowRecord(int32_t Index, uint8_t* out) {
  const TXLSRowInfo* r = GetRowInfo(Index);
  if (!r) return 0;
  const int level = r->GetOutlineLevel();
  FMaxOutlineLevel = std::max(FMaxOutlineLevel, r->FOutlineLevel);
  uint16_t options = static_cast<uint16_t>((level - 1) & 7);
  // Marks a row where the level changes against either neighbour. Rows beyond the sheet's edges
  // count as level 1, so a grouped first or last row is marked too.
  if (GetOutlineLevel(Index - 1) != level || GetOutlineLevel(Index + 1) != level) options |= 0x0010;
  if (r->FHidden) options |= 0x0020;
  if (r->FHeightSet && !r->FHidden && r->FUnsynced) options |= 0x0040;
  if (r->FXFIndexSet) options |= 0x0080;
  options |= 0x0100;
  const uint16_t xf = r->FXFIndexSet ? XFRecordField(FXFList, r->FXFIndex) : 15;

  TXLSBlob::Put16(out + 0, kROW);
  TXLSBlob::Put16(out + 2, 16);
  TXLSBlob::Put16(out + 4, static_cast<uint16_t>(Index));
  TXLSBlob::Put16(out + 6, static_cast<uint16_t>(r->FMinCol < 0 ? 0 : r->FMinCol));
  // The file wants the column after the last one: cells in columns 2 to 5 are written as 2 and 6,
  // and a row without cells as 0 and 0.
  TXLSBlob::Put16(out + 8, static_cast<uint16_t>(r->FMaxCol < 0 ? 0 : r->FMaxCol + 1));
  // Bit 15 marks the default height; a set height keeps it clear.
  TXLSBlob::Put16(out + 10, r->FHeightSet ? static_cast<uint16_t>(r->FHeight & 0x7FFF) : 0x80FF);
  TXLSBlob::Put16(out + 12, 0);
  TXLSBlob::Put16(out + 14, 0);
  TXLSBlob::Put16(out + 16, options);
  TXLSBlob::Put16(out + 18, xf);
  return 20;
}

std::unique_ptr<TXLSBlob> TXLSRowInfoList::GetRowInfoBlob(int32_t Index) {
  uint8_t buf[20];
  if (BuildRowRecord(Index, buf) == 0) return nullptr;
  auto b = std::make_unique<TXLSBlob>(20);
  b->AddBytes(buf, 20);
  return b;
}

std::unique_ptr<TXLSBlob> TXLSRowInfoList::GetDefRowInfoBlob() const {
  auto b = NewRecord(kDEFAULTROWHEIGHT, 4);
  b->AddWord(0);
  b->AddWord(FDefaultRowInfo.FHeightSet ? FDefaultRowInfo.FHeight : kDefaultRowHeight);
  return b;
}

}  // namespace tessel
