// The bounds-checked byte cursor (platform/ByteCursor.h) with the BIFF text
// reads: BIFF8 (character count, option byte, UTF-16LE or 8-bit Latin-1
// characters, then rich-text runs and phonetic data) and BIFF5 (byte count,
// bytes in the workbook's code page). A read that does not fit fails the
// cursor as the numeric reads do:
//
//   TXLSCursor c(body);
//   const uint16_t row = c.U16(), col = c.U16();
//   if (!c.Ok()) return -1;
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/ByteCursor.h"

namespace tessel {

class TXLSCursor : public platform::ByteCursor {
 public:
  using ByteCursor::ByteCursor;
  TXLSCursor() = default;
  explicit TXLSCursor(const ByteCursor& c) noexcept : ByteCursor(c) {}

  // A cursor over the next `n` bytes, which this one skips. When fewer are
  // present both get what is there and this one fails.
  TXLSCursor Sub(size_t n) noexcept { return TXLSCursor(ByteCursor::Sub(n)); }

  // `count` UTF-16LE code units (clamped to the bytes present; failed then).
  std::u16string Utf16(size_t count);
  // `count` 8-bit characters: Latin-1 when codePage is 0 (BIFF8's compressed
  // form), else decoded by the code page (BIFF5).
  std::u16string Chars8(size_t count, int codePage);

  // A BIFF8 string body after its count: option byte, run and phonetic sizes,
  // the characters, then the runs and phonetic data (skipped).
  std::u16string Biff8Chars(size_t count);
  // A string with a 1-byte (ShortString) or 2-byte (LongString) count: BIFF8
  // form when `biff8`, else 8-bit in `codePage`.
  std::u16string ShortString(bool biff8, int codePage = 1252);
  std::u16string LongString(bool biff8, int codePage = 1252);
  // Count size 1 or 2.
  std::u16string BiffString(size_t countSize, bool biff8, int codePage = 1252);
};

}  // namespace tessel
