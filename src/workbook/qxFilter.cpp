/*
 * Keeps a sheet's autofilter in memory and converts it to and from its records. When reading,
 * ParseInfo creates the fields, and ParseAutofilterData then hands each AUTOFILTER body to the
 * field it names, so the count has to arrive first. When writing, the list emits its own records,
 * and each filtering field builds its AUTOFILTER from its join, top-10 settings and two
 * conditions. Drop-down buttons belong to the drawing: fields hold plain pointers, and buttons are
 * made and removed through the FButtons callbacks. The host sees the result through a read-only
 * handle.
 */
#include "workbook/qxFilter.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePage.h"
#include "records/qxBLOB.h"
#include "records/qxCursor.h"
#include "records/qxRK.h"
#include "records/qxRecordIds.h"
#include "tessel/Limits.h"
#include "workbook/qxRecords.h"

namespace tessel {

namespace {

// AUTOFILTER option word.
constexpr uint16_t kJoinMask = 0x0003;
// The two simple-equality bits are worked out from the conditions when a record is written;
// ParseData does not keep them.
constexpr uint16_t kSimple1 = 0x0004;
constexpr uint16_t kSimple2 = 0x0008;
constexpr uint16_t kTop10Mask = 0x0030;
constexpr uint16_t kTop10Percent = 0x0040;
// The count fills bits 7-15, so it ranges from 0 to 511. Options 0x0530 hold count 10 and top-10
// bits 3 (filter on, top items), with the percent bit clear.
constexpr int kTop10CountShift = 7;

// The fixed part: field index, options, two conditions.
constexpr size_t kFixedSize = 24;

bool IsText(const std::unique_ptr<TXLSAutofilterDOPER>& d) { return d && d->FDataType == xlFilterText; }

// Returns null if the cursor holds fewer than ten bytes. A text condition has only its length
// here, in value byte 4; the characters come after both conditions.
std::unique_ptr<TXLSAutofilterDOPER> ParseDoper(TXLSCursor c) {
  auto d = std::make_unique<TXLSAutofilterDOPER>();
  d->FDataType = c.U8();
  d->FgrbitSgn = c.U8();
  const auto bytes = c.Bytes(8);
  if (!c.Ok()) return nullptr;
  std::copy(bytes.begin(), bytes.end(), d->FValueBytes.begin());
  return d;
}

// The text of a type-6 condition; `count` characters from the cursor.
bool ParseDoperText(TXLSCursor& c, uint8_t count, bool biff8, int codePage, std::u16string& out) {
  if (!biff8) {
    if (!c.Has(count)) return false;
    out = c.Chars8(count, codePage);
    return true;
  }
  // A text of no characters may stand without its option byte.
  if (count == 0) {
    // An option byte that is present must still be consumed, or the second condition's text would
    // be read one byte early.
    if (c.Has(1)) c.U8();
    out.clear();
    return true;
  }
  uint8_t flags = 0;
  if (!c.Read(flags)) return false;
  const bool wide = (flags & 0x01) != 0;
  if (!c.Has(size_t{count} * (wide ? 2 : 1))) return false;
  out = wide ? c.Utf16(count) : c.Latin1(count);
  return true;
}

// Ten bytes; a missing condition is ten zero bytes. The value bytes go back
// as read (a text condition's compare flag, both bytes of a Boolean/error
// value, the bytes of a type without a meaning here); only a text's count is
// that of the text written.
void AddDoperData(TXLSBlob& b, const TXLSAutofilterDOPER* d, uint8_t textCount) {
  std::array<uint8_t, 8> v{};
  if (d) {
    v = d->FValueBytes;
    // The text may have been cut or re-encoded since it was read, so the stored count must follow
    // what GetData writes.
    if (d->FDataType == xlFilterText) v[4] = textCount;
  }
  b.AddByte(d ? d->FDataType : 0);
  b.AddByte(d ? d->FgrbitSgn : 0);
  b.AddBytes(v.data(), static_cast<uint32_t>(v.size()));
}

bool IsSimpleEqual(const std::unique_ptr<TXLSAutofilterDOPER>& d) {
  return d && d->FDataType != xlFilterNone && d->FgrbitSgn == 2;
}

}  // namespace

TXLSAutofilterCondition TXLSAutofilterDOPER::Condition() const {
  TXLSAutofilterCondition c;
  c.DataType = FDataType;
  c.Comparison = FgrbitSgn;
  switch (FDataType) {
    case xlFilterRK: {
      uint32_t rk = 0;
      // The value is little-endian, so the loop starts at the highest byte: 00 00 F0 3F becomes
      // 0x3FF00000, which decodes to 1.0.
      for (int i = 3; i >= 0; --i) rk = (rk << 8) | FValueBytes[size_t(i)];
      c.Value = Variant(DecodeRK(rk));
      break;
    }
    case xlFilterNumber: {
      double v;
      std::memcpy(&v, FValueBytes.data(), sizeof v);
      c.Value = Variant(v);
      break;
    }
    case xlFilterText:
      c.Value = Variant(FText);
      break;
    case xlFilterBoolErr:
      // Byte 0 tells an error from a Boolean, and byte 1 holds the error code or the truth value.
      c.IsError = FValueBytes[0] != 0;
      c.Value = c.IsError ? Variant(static_cast<int>(FValueBytes[1])) : Variant(FValueBytes[1] != 0);
      break;
    default:
      // Other types still report their data type and comparison, but no value.
      break;
  }
  return c;
}

// ---- one field ----

bool TXLSAutofilterItem::GetActive() const {
  // A field filters if either top-10 bit is set or a condition has a data type. GetData writes no
  // record for a field that fails this test.
  return FTop10 != 0 || (FDoper1 && FDoper1->FDataType != xlFilterNone) ||
         (FDoper2 && FDoper2->FDataType != xlFilterNone);
}

TXLSAutofilterField TXLSAutofilterItem::Field() const {
  TXLSAutofilterField f;
  f.Active = GetActive();
  f.Join = FJoin;
  f.Top10 = (FTop10 & 0x01) != 0;
  f.Top10Top = (FTop10 & 0x02) != 0;
  f.Top10Percent = FTop10Percent;
  // FwTop10 is 10 by default, so the count is reported as 0 unless a top-10 filter is on.
  f.Top10Count = FTop10 ? FwTop10 : 0;
  if (FDoper1) f.Condition1 = FDoper1->Condition();
  if (FDoper2) f.Condition2 = FDoper2->Condition();
  return f;
}

bool TXLSAutofilterItem::ParseData(std::span<const uint8_t> body, bool biff8, int codePage) {
  TXLSCursor c(body);
  uint16_t index, options;
  if (!c.Read(index, options)) return false;
  // Both conditions and their texts are parsed into locals and moved into the field only at the
  // end, so a body that fails midway leaves the old filter intact.
  auto d1 = ParseDoper(c.Sub(10));
  auto d2 = ParseDoper(c.Sub(10));
  if (!d1 || !d2 || !c.Ok()) return false;
  // Texts follow the fixed part, the first condition's first; a count past
  // the body drops the record.
  for (auto* d : {&d1, &d2})
    if (IsText(*d) && !ParseDoperText(c, (*d)->FValueBytes[4], biff8, codePage, (*d)->FText)) return false;
  FJoin = static_cast<uint8_t>(options & kJoinMask);
  FTop10 = static_cast<uint8_t>((options & kTop10Mask) >> 4);
  FTop10Percent = (options & kTop10Percent) != 0;
  FwTop10 = static_cast<uint16_t>(options >> kTop10CountShift);
  FDoper1 = std::move(d1);
  FDoper2 = std::move(d2);
  return true;
}

std::unique_ptr<TXLSBlob> TXLSAutofilterItem::GetData(int index, int fileFormat, int codePage) const {
  if (!GetActive()) return nullptr;
  const bool biff8 = fileFormat != 1;
  // The texts as written: UTF-16 with an option byte, or 8-bit without one.
  std::u16string_view wide[2];
  // The 8-bit texts need storage of their own, whereas the wide ones are views of text this method
  // already has.
  std::string narrow[2];
  uint8_t counts[2] = {0, 0};
  size_t size = kFixedSize;
  const std::unique_ptr<TXLSAutofilterDOPER>* dopers[2] = {&FDoper1, &FDoper2};
  for (int i = 0; i < 2; ++i) {
    if (!IsText(*dopers[i])) continue;
    const std::u16string& t = (*dopers[i])->FText;
    if (biff8) {
      // The count is a single byte, hence the limit of 255. Count, record size and written
      // characters must all come from the cut text: "abc" adds 1 + 6 bytes, making 31 in all.
      wide[i] = platform::CutUtf16(t, 255);
      counts[i] = static_cast<uint8_t>(wide[i].size());
      size += 1 + 2 * size_t{counts[i]};
    } else {
      narrow[i] = platform::EncodeCodePageWithin(t, 255, codePage);
      counts[i] = static_cast<uint8_t>(narrow[i].size());
      size += counts[i];
    }
  }
  uint16_t options = FJoin & kJoinMask;
  if (IsSimpleEqual(FDoper1)) options |= kSimple1;
  if (IsSimpleEqual(FDoper2)) options |= kSimple2;
  // Top-10 settings are written only in this format. The count bits stay 0 without a top-10
  // filter, even though FwTop10 may still hold 10.
  if (biff8) {
    options |= static_cast<uint16_t>((FTop10 << 4) & kTop10Mask);
    if (FTop10Percent) options |= kTop10Percent;
    if (FTop10 != 0) options |= static_cast<uint16_t>(FwTop10 << kTop10CountShift);
  }
  auto b = NewRecord(kAUTOFILTER, static_cast<uint16_t>(size));
  b->AddWord(static_cast<uint16_t>(index));
  b->AddWord(options);
  // Both conditions are written even when missing, since the fixed part is 24 bytes long and the
  // texts start right after it.
  AddDoperData(*b, FDoper1.get(), counts[0]);
  AddDoperData(*b, FDoper2.get(), counts[1]);
  for (int i = 0; i < 2; ++i) {
    if (!IsText(*dopers[i])) continue;
    if (biff8) {
      b->AddByte(1);
      b->AddWideString(wide[i]);
    } else {
      b->AddString(narrow[i]);
    }
  }
  return b;
}

// ---- the list ----

bool TXLSAutofilter::GetActive() const {
  if (!GetDefined()) return false;
  return std::any_of(FFields.begin(), FFields.end(), [](const TXLSAutofilterItem& f) { return f.GetActive(); });
}

const TXLSAutofilterItem* TXLSAutofilter::Field(int index) const {
  return index >= 0 && index < static_cast<int>(FFields.size()) ? &FFields[size_t(index)] : nullptr;
}

void TXLSAutofilter::Clear(bool deleteShapes) {
  // The buttons have to be deleted before the fields are cleared, because the fields hold the
  // pointers to them. Without `deleteShapes` they stay in the drawing.
  if (deleteShapes && FButtons.Delete)
    for (auto& f : FFields)
      if (f.FShape) FButtons.Delete(f.FShape);
  FFields.clear();
  FFieldCount = 0;
}

void TXLSAutofilter::SetTopLeftField(int row, int col) {
  FFirstRow = row + 1;
  FFirstCol = col + 1;
}

void TXLSAutofilter::SetLastCell(int row, int col) {
  FLastRow = row;
  FLastCol = col;
}

void TXLSAutofilter::SetFieldCount(int count) {
  // Clearing first means that resize creates only default fields, with no condition or button
  // carried over. The bounds survive, which lets Add set them beforehand.
  Clear(true);
  count = std::clamp(count, 0, kMaxFields);
  FFields.resize(size_t(count));
  FFieldCount = count;
}

void TXLSAutofilter::SetAutofilterShape(int row, int col, TMsoShapeContainer* shape) {
  if (!shape) return;
  // If no header cell is known yet, the first button read defines it, and later ones are placed
  // relative to it.
  if (FFirstRow < 1 || FFirstCol < 1) SetTopLeftField(row, col);
  if (row + 1 != FFirstRow) return;
  // With FFirstCol 3, a button at 0-based column 4 belongs to field 2. Buttons outside the header
  // row or the field range are ignored.
  const int index = col + 1 - FFirstCol;
  if (index < 0 || index >= FFieldCount) return;
  TXLSAutofilterItem& f = FFields[size_t(index)];
  // A different button already held by the field is deleted, but passing the same one again must
  // not delete it.
  if (f.FShape && f.FShape != shape && FButtons.Delete) FButtons.Delete(f.FShape);
  f.FShape = shape;
}

bool TXLSAutofilter::Add(int row1, int col1, int row2, int col2) {
  // The limits are 0-based last indexes, so adding 1 gives the last valid 1-based row and column.
  if (row1 < 1 || col1 < 1 || row2 < row1 || col2 < col1 || row2 > xlsMaxRow + 1 || col2 > xlsMaxCol + 1)
    return false;
  if (GetDefined()) Clear(true);
  FFirstRow = row1;
  FFirstCol = col1;
  FLastRow = row2;
  FLastCol = col2;
  SetFieldCount(col2 - col1 + 1);
  // Comes last because it does nothing until the bounds and the field count are both set.
  AddMissingButtons();
  return true;
}

void TXLSAutofilter::AddMissingButtons() {
  if (!GetDefined() || !FButtons.Add) return;
  // The callback takes 0-based cells. If it returns none, the field stays without a button and a
  // later call tries again.
  for (int i = 0; i < FFieldCount; ++i)
    if (!FFields[size_t(i)].FShape) FFields[size_t(i)].FShape = FButtons.Add(FFirstRow - 1, FFirstCol - 1 + i);
}

std::unique_ptr<TXLSBlob> TXLSAutofilter::GetDataFilterMode() const {
  return GetActive() ? NewRecord(kFILTERMODE, 0) : nullptr;
}

std::unique_ptr<TXLSBlob> TXLSAutofilter::GetData() const {
  return GetDefined() ? WordRecord(kAUTOFILTERINFO, static_cast<uint16_t>(FFieldCount)) : nullptr;
}

int TXLSAutofilter::AddAutofilterData(const std::function<int(std::unique_ptr<TXLSBlob>)>& Put, int fileFormat,
                                      int codePage) const {
  if (!GetDefined()) return 1;
  // Fields that do not filter are skipped, yet each record carries its own field index, so the
  // reader can still match it to the right column.
  for (int i = 0; i < FFieldCount; ++i)
    if (auto b = FFields[size_t(i)].GetData(i, fileFormat, codePage))
      if (const int r = Put(std::move(b)); r != 1) return r;
  return 1;
}

void TXLSAutofilter::ParseInfo(std::span<const uint8_t> body) {
  TXLSCursor c(body);
  const uint16_t n = c.U16();
  // Creating the fields discards earlier conditions and buttons, so this has to run before
  // AUTOFILTER records and buttons are attached.
  if (c.Ok() && n != 0) SetFieldCount(n);
}

int TXLSAutofilter::ParseAutofilterData(std::span<const uint8_t> body, bool biff8, int codePage) {
  TXLSCursor c(body);
  const uint16_t index = c.U16();
  if (!c.Ok() || index >= FFieldCount) return 0;
  // The whole body is passed on, because ParseData reads it again from the field index.
  return FFields[index].ParseData(body, biff8, codePage) ? 1 : 0;
}

// ---- the host's handle ----

namespace {

// Asks FSource afresh on each call instead of keeping a pointer, so it follows the sheet's current
// state. With no source or no defined list, it answers with false, 0 or a default field. Field
// indexes are 0-based, while the bounds are 1-based.
class TXLSAutofilterHandle final : public IXLSAutofilter {
 public:
  explicit TXLSAutofilterHandle(std::function<const TXLSAutofilter*()> source) : FSource(std::move(source)) {}
  bool GetDefined() const override {
    const TXLSAutofilter* a = FSource();
    return a && a->GetDefined();
  }
  bool GetActive() const override {
    const TXLSAutofilter* a = FSource();
    return a && a->GetActive();
  }
  int GetFieldCount() const override { return Defined() ? Defined()->GetFieldCount() : 0; }
  int GetFirstRow() const override { return Defined() ? Defined()->GetFirstRow() : 0; }
  int GetFirstCol() const override { return Defined() ? Defined()->GetFirstCol() : 0; }
  int GetLastRow() const override { return Defined() ? Defined()->GetLastRow() : 0; }
  int GetLastCol() const override { return Defined() ? Defined()->GetLastCol() : 0; }
  TXLSAutofilterField GetField(int index) const override {
    const TXLSAutofilter* a = Defined();
    const TXLSAutofilterItem* f = a ? a->Field(index) : nullptr;
    return f ? f->Field() : TXLSAutofilterField();
  }

 private:
  const TXLSAutofilter* Defined() const {
    const TXLSAutofilter* a = FSource();
    return a && a->GetDefined() ? a : nullptr;
  }
  std::function<const TXLSAutofilter*()> FSource;
};

}  // namespace

std::shared_ptr<IXLSAutofilter> NewAutofilterHandle(std::function<const TXLSAutofilter*()> source) {
  return std::make_shared<TXLSAutofilterHandle>(std::move(source));
}

}  // namespace tessel
