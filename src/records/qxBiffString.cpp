/*
 * Writes counted strings, either appended to a blob that grows as needed or placed in a raw buffer
 * that the caller has sized.
 */
#include "records/qxBiffString.h"

#include <cstring>

#include "records/qxBLOB.h"

namespace tessel {

namespace {

// The count is narrowed without a check: 300 in one byte would be stored as 44, so text must be
// cut beforehand.
void AddCount(TXLSBlob& b, size_t count, size_t countSize) {
  if (countSize == 1)
    b.AddByte(static_cast<uint8_t>(count));
  else
    b.AddWord(static_cast<uint16_t>(count));
}

}  // namespace

void AddBiffString(TXLSBlob& b, std::u16string_view s, size_t countSize) {
  AddCount(b, s.size(), countSize);
  b.AddByte(1);  // uncompressed, no runs, no phonetic data
  b.AddWideString(s);
}

void AddBiffString(TXLSBlob& b, std::string_view bytes, size_t countSize) {
  AddCount(b, bytes.size(), countSize);
  b.AddString(bytes);
}

uint8_t* PutBiffString(uint8_t* p, std::string_view bytes, size_t countSize) noexcept {
  if (countSize == 1)
    *p++ = static_cast<uint8_t>(bytes.size());
  else {
    TXLSBlob::Put16(p, static_cast<uint16_t>(bytes.size()));
    p += 2;
  }
  // An empty view may hold a null pointer, which memcpy must not receive.
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p + bytes.size();
}

}  // namespace tessel
