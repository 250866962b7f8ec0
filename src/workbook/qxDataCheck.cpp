// qxDataCheck.cpp: the data-validation model and the DVAL and DV records.
#include "workbook/qxDataCheck.h"

#include "formula/qxCalc.h"
#include "records/qxBLOB.h"
#include "records/qxRecordBuilders.h"
#include "records/qxRecordIds.h"
#include "tessel/CondFormat.h"
#include "tessel/Range.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {

// Character count, option byte (bit 0: UTF-16), the characters.
bool ParseText(TXLSCursor& c, std::u16string& text) {
  uint16_t count;
  uint8_t option;
  if (!c.Read(count, option)) return false;
  // The count is in characters, so a UTF-16 text of 5 needs 10 bytes. The check comes first so
  // that a count past the body fails.
  const size_t bytes = size_t(count) * ((option & 1) ? 2 : 1);
  if (!c.Has(bytes)) return false;
  text = (option & 1) ? c.Utf16(count) : c.Latin1(count);
  return c.Ok();
}

// An empty text (and the one-character text U+0000) is the four-byte form
// count 1, 8-bit, one zero byte.
void StoreText(TXLSBlob& data, const std::u16string& text) {
  if (text.empty() || text == std::u16string(1, u'\0')) {
    data.AddWord(1);
    data.AddByte(0);
    data.AddByte(0);
    return;
  }
  // Text is written as UTF-16 even if it was read as 8-bit, so a record can grow when it is stored
  // again.
  data.AddWord(static_cast<uint16_t>(text.size()));
  data.AddByte(1);
  data.AddWideString(text);
}

// Must match StoreText byte for byte, because the record's size is fixed before its texts are
// written. "abc" takes 3 + 6 = 9 bytes, an empty text 4.
uint32_t TextSize(const std::u16string& text) {
  return text.empty() || text == std::u16string(1, u'\0') ? 4 : 3 + 2 * static_cast<uint32_t>(text.size());
}

// Length, two reserved bytes, the formula bytes.
bool ParseFormula(TXLSCursor& c, TXLSCalculator& calc, TCondFormula& f) {
  uint16_t size, reserved;
  if (!c.Read(size, reserved) || !c.Has(size)) return false;
  f.Parse(calc, c.Bytes(size));
  return true;
}

}  // namespace

// Fields are filled as they are read, so a false result can leave the object partly filled.
// TDataValidator::Parse then discards it.
bool TDataValidation::Parse(TXLSCalculator& calc, std::span<const uint8_t> body) {
  TXLSCursor c(body);
  FOptions = c.U32();
  if (!c.Ok()) return false;
  // The order is both titles, then both texts, the prompt's before the error's each time. Store
  // writes them in the same order.
  for (std::u16string* t : {&FPromtBoxTitle, &FErrorBoxTitle, &FPromtBoxText, &FErrorBoxText})
    if (!ParseText(c, *t)) return false;
  if (!ParseFormula(c, calc, FFormula1) || !ParseFormula(c, calc, FFormula2)) return false;
  return FRanges.Parse(c);
}

std::unique_ptr<TXLSBlob> TDataValidation::Store(TXLSCalculator& calc, uint32_t sheetID) const {
  const int aClass = Type() == 3 ? 0 : 1;
  const auto f1 = FFormula1.StoreBytes(calc, sheetID, aClass);
  const auto f2 = FFormula2.StoreBytes(calc, sheetID, aClass);
  // The first 4 is the option field and each later 4 is a formula's length and reserved word. Four
  // empty texts, formulas of 3 and 0 bytes and one range give 4 + 16 + 7 + 4 + 10 = 41.
  const size_t size = 4 + TextSize(FPromtBoxTitle) + TextSize(FErrorBoxTitle) + TextSize(FPromtBoxText) +
                      TextSize(FErrorBoxText) + 4 + f1.size() + 4 + f2.size() + FRanges.GetDataSize();
  // Formula lengths, the range count and the record size all go into 16-bit fields. A validation
  // that exceeds one yields null, and TDataValidator::Store leaves it out.
  if (f1.size() > 0xFFFF || f2.size() > 0xFFFF || FRanges.Count() > 0xFFFF || size > 0xFFFF) return nullptr;
  auto rec = NewRecord(kDV, static_cast<uint16_t>(size));
  rec->AddLong(FOptions);
  for (const std::u16string* t : {&FPromtBoxTitle, &FErrorBoxTitle, &FPromtBoxText, &FErrorBoxText})
    StoreText(*rec, *t);
  for (const auto* f : {&f1, &f2}) {
    rec->AddWord(static_cast<uint16_t>(f->size()));
    rec->AddWord(0);
    rec->AddBytes(f->data(), static_cast<uint32_t>(f->size()));
  }
  FRanges.Store(*rec);
  return rec;
}

int TDataValidator::Parse(uint16_t RecID, TXLSRecordGroup group, TXLSCalculator& calc) {
  const std::vector<uint8_t> body = JoinGroup(group);
  if (RecID == kDVAL) {
    TXLSCursor c(body);
    uint16_t option;
    uint32_t hor, ver;
    // The settings are assigned only after all three have been read, so a short DVAL leaves the
    // earlier ones in place.
    if (!c.Read(option, hor, ver)) return -1;
    FOption = option;
    FHorPos = hor;
    FVerPos = ver;
    // The object ID may be absent: the record is still accepted and FDropDownObjID keeps its
    // value. The validation count that follows is not read, as the list grows with each DV record.
    if (const uint32_t id = c.U32(); c.Ok()) FDropDownObjID = id;
    FHasDval = true;
    return 1;
  }
  if (RecID == kDV) {
    auto v = std::make_unique<TDataValidation>();
    if (!v->Parse(calc, body)) return -1;
    FArr.push_back(std::move(v));
    return 1;
  }
  return -1;
}

int TDataValidator::Store(TXLSCalculator& calc, uint32_t sheetID,
                          const std::function<int(std::unique_ptr<TXLSBlob>)>& Put) const {
  if (FArr.empty() && !FHasDval) return 1;
  // Stays in scope while the formulas are stored below, so it has to be created before the first
  // call to Store.
  TCondModeGuard mode(calc);
  // The DV records are built before anything is put out, because the DVAL goes first and must
  // carry their number. Of three validations with one empty, two are stored and the count is 2.
  std::vector<std::unique_ptr<TXLSBlob>> records;
  for (const auto& v : FArr)
    if (!v->IsEmpty())
      if (auto r = v->Store(calc, sheetID)) records.push_back(std::move(r));
  if (records.empty() && !FHasDval) return 1;
  auto dval = NewRecord(kDVAL, 18);
  dval->AddWord(FOption);
  dval->AddLong(FHorPos);
  dval->AddLong(FVerPos);
  dval->AddLong(0xFFFFFFFF);  // no drop-down shape
  dval->AddLong(static_cast<uint32_t>(records.size()));
  if (int r = Put(std::move(dval)); r != 1) return r;
  for (auto& rec : records)
    if (int r = Put(std::move(rec)); r != 1) return r;
  return 1;
}

// ---- host handle ----

namespace {

// Holds the sheet weakly, so a handle kept by the host does not keep the sheet alive. Once the
// sheet is gone or no longer alive, the counts are 0 and the ranges null. Validation and range
// indexes are 1-based here.
class TDataValidationsHandle final : public IXLSDataValidations {
 public:
  explicit TDataValidationsHandle(const std::shared_ptr<TXLSWorksheet>& sheet) : FSheet(sheet) {}

  int GetCount() const override { return Validator() ? Validator()->GetCount() : 0; }
  int GetRangeCount(int index) const override {
    const TDataValidation* v = Validation(index);
    return v ? v->FRanges.Count() : 0;
  }
  std::shared_ptr<IXLSRange> GetRange(int index, int rangeIndex) const override {
    const TDataValidation* v = Validation(index);
    const TDVRange* r = v ? v->FRanges.GetItem(rangeIndex - 1) : nullptr;
    if (!r) return nullptr;
    // Ranges are kept 0-based while the host's cells count from 1: FRow1 0 and FCol1 2 become row
    // 1, column 3.
    return FSheet.lock()->FGetRowColRange(r->FRow1 + 1, r->FCol1 + 1, r->FRow2 + 1, r->FCol2 + 1);
  }
  int GetType(int index) const override {
    const TDataValidation* v = Validation(index);
    return v ? static_cast<int>(v->Type()) : 0;
  }
  int GetOperator(int index) const override {
    const TDataValidation* v = Validation(index);
    // The operator sits in bits 20-23 of the options, so 0x00300001 gives operator 3 for a
    // validation of type 1.
    return v ? static_cast<int>((v->FOptions >> 20) & 0x0F) : 0;
  }

 private:
  const TDataValidator* Validator() const {
    auto s = FSheet.lock();
    return s && s->IsAlive() ? &s->DataValidator() : nullptr;
  }
  const TDataValidation* Validation(int index) const {
    const TDataValidator* v = Validator();
    // Host index 1 is item 0.
    return v ? v->GetItem(index - 1) : nullptr;
  }

  std::weak_ptr<TXLSWorksheet> FSheet;
};

}  // namespace

std::shared_ptr<IXLSDataValidations> NewDataValidationsHandle(const std::shared_ptr<TXLSWorksheet>& Sheet) {
  return std::make_shared<TDataValidationsHandle>(Sheet);
}

}  // namespace tessel
