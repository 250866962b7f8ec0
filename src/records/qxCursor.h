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
  // `count` 8-bit characters of BIFF8's compressed form: each byte is the
  // low half of a UTF-16 code unit (Latin-1), whatever the code page.
  std::u16string Latin1(size_t count);
  // `count` 8-bit characters decoded by the code page (BIFF5); code page 0
  // decodes as 1252.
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

// The bodies of one record and its CONTINUE records. They point into the read
// stream's window and stay valid while the group is dispatched.
using TXLSRecordGroup = std::span<const std::span<const uint8_t>>;

// Walks the bodies of a record group as one run of bytes, the way fields and
// skipped parts cross CONTINUE boundaries; characters of a string that go on
// in the next body use NextBody (that body starts with a new option byte).
class TXLSGroupCursor {
 public:
  explicit TXLSGroupCursor(TXLSRecordGroup group) : FGroup(group) {}

  size_t TotalSize() const noexcept {
    size_t n = 0;
    for (const auto& b : FGroup) n += b.size();
    return n;
  }
  bool Byte(uint8_t& v) noexcept {
    if (!Ready()) return false;
    v = FGroup[FBody][FOffset++];
    return true;
  }
  bool Word(uint16_t& v) noexcept {
    uint8_t a, b;
    if (!Byte(a) || !Byte(b)) return false;
    v = static_cast<uint16_t>(a | (b << 8));
    return true;
  }
  bool Long(uint32_t& v) noexcept {
    uint16_t a, b;
    if (!Word(a) || !Word(b)) return false;
    v = uint32_t(a) | (uint32_t(b) << 16);
    return true;
  }
  void Skip(size_t n) noexcept { FOffset += n; }
  // Bytes left in the current body, without moving on.
  size_t LeftInBody() const noexcept {
    return FBody < FGroup.size() && FOffset < FGroup[FBody].size() ? FGroup[FBody].size() - FOffset : 0;
  }
  const uint8_t* Here() const noexcept { return FGroup[FBody].data() + FOffset; }
  // The start of the next body; false when there is none.
  bool NextBody() noexcept {
    if (FBody >= FGroup.size()) return false;
    ++FBody;
    FOffset = 0;
    return FBody < FGroup.size();
  }

 private:
  // Moves past exhausted bodies; false at the end of the group.
  bool Ready() noexcept {
    while (FBody < FGroup.size() && FOffset >= FGroup[FBody].size()) {
      FOffset -= FGroup[FBody].size();
      ++FBody;
    }
    return FBody < FGroup.size();
  }

  TXLSRecordGroup FGroup;
  size_t FBody = 0;
  size_t FOffset = 0;
};

// UTF-16LE code units and BIFF8 compressed (Latin-1) characters.
inline void AppendUtf16(std::u16string& out, const uint8_t* p, size_t count) {
  const size_t at = out.size();
  out.resize(at + count);
  for (size_t i = 0; i < count; ++i) out[at + i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}
inline void AppendLatin1(std::u16string& out, const uint8_t* p, size_t count) {
  const size_t at = out.size();
  out.resize(at + count);
  for (size_t i = 0; i < count; ++i) out[at + i] = p[i];
}
// The characters of a BIFF8 string that may go on in the following bodies
// (each continuation starts with an option byte that sets the width again).
// False when the group ended before all `count` characters.
bool ReadGroupChars(TXLSGroupCursor& c, size_t count, bool wide, std::u16string& out);

}  // namespace tessel
