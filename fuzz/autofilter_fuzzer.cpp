// libFuzzer target: AUTOFILTERINFO and AUTOFILTER bodies. The first byte picks
// BIFF8 or BIFF5 and the field count; the rest is one AUTOFILTER body. A field
// the reader takes must write back as a record that reads again to the same
// conditions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "records/qxBLOB.h"
#include "workbook/qxFilter.h"

namespace {

bool SameCondition(const tessel::TXLSAutofilterCondition& a, const tessel::TXLSAutofilterCondition& b, bool biff8) {
  if (a.DataType != b.DataType || a.Comparison != b.Comparison || a.IsError != b.IsError) return false;
  // 8-bit text goes through the code page, where bytes without a character do not come back.
  if (!biff8 && a.Value.IsString()) return true;
  // NaN read from a number condition is not equal to itself.
  if (a.Value.IsNumeric() && b.Value.IsNumeric()) {
    const double x = a.Value.AsDouble(), y = b.Value.AsDouble();
    return x == y || (x != x && y != y);
  }
  return a.Value == b.Value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessel;
  if (size < 1) return 0;
  const bool biff8 = (data[0] & 0x80) == 0;
  const uint8_t info[2] = {static_cast<uint8_t>(data[0] & 0x7F), static_cast<uint8_t>(data[0] & 0x40 ? 1 : 0)};
  std::span<const uint8_t> body(data + 1, size - 1);

  TXLSAutofilter filter;
  filter.ParseInfo(info);
  if (filter.GetFieldCount() > TXLSAutofilter::kMaxFields) abort();
  if (filter.ParseAutofilterData(body, biff8, 1252) != 1) return 0;
  const uint16_t index = static_cast<uint16_t>(body[0] | body[1] << 8);
  const TXLSAutofilterItem* item = filter.Field(index);
  if (!item) abort();
  auto record = item->GetData(index, biff8 ? 2 : 1, 1252);
  if (!item->GetActive()) {
    if (record) abort();
    return 0;
  }
  if (!record || record->GetDataSize() > 8224 + 4) abort();
  TXLSAutofilterItem again;
  std::span<const uint8_t> written(record->GetBuff() + 4, record->GetDataSize() - 4);
  if (!again.ParseData(written, biff8, 1252)) abort();
  const TXLSAutofilterField a = item->Field(), b = again.Field();
  if (a.Join != b.Join || !SameCondition(a.Condition1, b.Condition1, biff8) ||
      !SameCondition(a.Condition2, b.Condition2, biff8))
    abort();
  if (biff8 && (a.Top10 != b.Top10 || a.Top10Percent != b.Top10Percent || a.Top10Count != b.Top10Count)) abort();
  return 0;
}
