// The writer of the two BIFF string forms that TXLSCursor reads: a count of
// one or two bytes, then
//   BIFF8: an option byte 1 and the characters as UTF-16LE code units;
//   BIFF5: the bytes of the text, already in the workbook's code page.
// The caller cuts the text to what its count and record can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessel {

class TXLSBlob;

// Bytes the string takes in a record, count included.
constexpr uint32_t BiffStringSize(std::u16string_view s, size_t countSize) noexcept {
  return static_cast<uint32_t>(countSize + 1 + 2 * s.size());
}
constexpr uint32_t BiffStringSize(std::string_view bytes, size_t countSize) noexcept {
  return static_cast<uint32_t>(countSize + bytes.size());
}

// BIFF8 form.
void AddBiffString(TXLSBlob& b, std::u16string_view s, size_t countSize);
// BIFF5 form.
void AddBiffString(TXLSBlob& b, std::string_view bytes, size_t countSize);
// BIFF5 form into a buffer of at least BiffStringSize bytes; the end of what was written.
uint8_t* PutBiffString(uint8_t* p, std::string_view bytes, size_t countSize) noexcept;

}  // namespace tessel
