// libFuzzer target: CONDFMT, CF, DVAL and DV bodies, then one clear or move
// of their ranges. The input is a run of records (a selector byte, a 16-bit
// length, the body) and, when 13 bytes remain, the edit. What is written
// must read again and write the same bytes, with every range on the sheet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "records/qxBLOB.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCondFormat.h"
#include "workbook/qxDataCheck.h"

namespace {

using namespace tessel;

constexpr uint16_t kIds[] = {0x01B0, 0x01B1, 0x01B2, 0x01BE};

struct Sheet {
  TCondFormatter cf;
  TDataValidator dv;
};

void Read(Sheet& s, uint16_t id, std::span<const uint8_t> body, TXLSCalculator& calc) {
  const std::span<const uint8_t> parts[] = {body};
  if (id == 0x01B0 || id == 0x01B1) s.cf.Parse(id, parts, calc);
  else s.dv.Parse(id, parts, calc);
}

std::vector<uint8_t> Write(const Sheet& s, TXLSCalculator& calc, Sheet* again) {
  std::vector<uint8_t> out;
  auto put = [&](std::unique_ptr<TXLSBlob> b) {
    const auto d = b->Data();
    if (d.size() < 4) abort();
    out.insert(out.end(), d.begin(), d.end());
    if (again) Read(*again, TXLSBlob::Get16(d.data()), d.subspan(4), calc);
    return 1;
  };
  if (s.cf.Store(calc, 1, put) != 1 || s.dv.Store(calc, 1, put) != 1) abort();
  return out;
}

void CheckRanges(const TCondRangeSet& set) {
  for (const auto& r : set.FRanges)
    if (r.FRow1 < 0 || r.FCol1 < 0 || r.FRow1 > r.FRow2 || r.FCol1 > r.FCol2 || r.FRow2 > 65535 || r.FCol2 > 255)
      abort();
}

int8_t Small(uint8_t v) { return static_cast<int8_t>(v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TXLSWorkbook book;
  TXLSCalculator& calc = TXLSBook::Of(book).Calculator();
  Sheet s;
  size_t at = 0;
  while (at + 3 <= size && size - at != 13) {
    const uint16_t id = kIds[data[at] & 3];
    const size_t n = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
    Read(s, id, std::span<const uint8_t>(data + at + 3, n), calc);
    at += 3 + n;
  }
  if (size - at == 13) {  // op, four bounds (16-bit, -1 open), row and column shift
    const uint8_t* e = data + at;
    auto bound = [&](int i) { return static_cast<int32_t>(static_cast<int16_t>(e[1 + 2 * i] | (e[2 + 2 * i] << 8))); };
    const int32_t r1 = bound(0), c1 = bound(1), r2 = bound(2), c2 = bound(3);
    if (e[0] & 1) {
      s.cf.MoveRange(r1, c1, r2, c2, Small(e[9]) * (e[11] + 1), Small(e[10]));
      s.dv.MoveRange(r1, c1, r2, c2, Small(e[9]) * (e[11] + 1), Small(e[10]));
    } else {
      s.cf.ClearRange(r1, c1, r2, c2);
      s.dv.ClearRange(r1, c1, r2, c2);
    }
  }
  for (int i = 0; i < s.cf.GetCount(); ++i) CheckRanges(*s.cf.GetItem(i));
  for (int i = 0; i < s.dv.GetCount(); ++i) CheckRanges(s.dv.GetItem(i)->FRanges);
  Sheet again;
  const std::vector<uint8_t> first = Write(s, calc, &again);
  if (Write(again, calc, nullptr) != first) abort();
  return 0;
}
