// A bounds-checked little-endian reader over a run of bytes (a record body, a
// formula, a directory sector). A read that does not fit gives zeros, moves
// to the end and sets a sticky "ran past the end" state that the caller checks
// once after a group of reads:
//
//   TXLSCursor c(body);
//   const uint16_t row = c.U16(), col = c.U16();
//   if (!c.Ok()) return -1;
//
// Texts are the two BIFF forms: BIFF8 (character count, option byte, UTF-16LE
// or 8-bit Latin-1 characters, then rich-text runs and phonetic data) and
// BIFF5 (byte count, bytes in the workbook's code page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace tessel {

class TXLSCursor {
 public:
  TXLSCursor() = default;
  explicit TXLSCursor(std::span<const uint8_t> data) noexcept : FData(data.data()), FSize(data.size()) {}
  TXLSCursor(const uint8_t* data, size_t size) noexcept : FData(data), FSize(data ? size : 0) {}

  // False once a read, skip or seek went past the end.
  bool Ok() const noexcept { return !FFailed; }
  bool Failed() const noexcept { return FFailed; }
  void Fail() noexcept { FFailed = true; FPos = FSize; }

  size_t Size() const noexcept { return FSize; }
  size_t Pos() const noexcept { return FPos; }
  size_t Left() const noexcept { return FSize - FPos; }
  bool AtEnd() const noexcept { return FPos >= FSize; }
  // True when `n` more bytes are present (does not fail).
  bool Has(size_t n) const noexcept { return n <= FSize - FPos; }
  const uint8_t* Here() const noexcept { return FData + FPos; }
  std::span<const uint8_t> Rest() const noexcept { return {FData + FPos, FSize - FPos}; }

  bool Seek(size_t pos) noexcept {
    if (pos > FSize) { Fail(); return false; }
    FPos = pos;
    return true;
  }
  bool Skip(size_t n) noexcept {
    if (!Has(n)) { Fail(); return false; }
    FPos += n;
    return true;
  }

  uint8_t U8() noexcept { return Has(1) ? FData[FPos++] : FailZero<uint8_t>(); }
  uint16_t U16() noexcept {
    if (!Has(2)) return FailZero<uint16_t>();
    const uint16_t v = static_cast<uint16_t>(FData[FPos] | (FData[FPos + 1] << 8));
    FPos += 2;
    return v;
  }
  uint32_t U32() noexcept {
    if (!Has(4)) return FailZero<uint32_t>();
    const uint8_t* p = FData + FPos;
    FPos += 4;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  uint64_t U64() noexcept {
    if (!Has(8)) return FailZero<uint64_t>();
    const uint64_t lo = U32();
    return lo | (uint64_t(U32()) << 32);
  }
  int16_t I16() noexcept { return static_cast<int16_t>(U16()); }
  int32_t I32() noexcept { return static_cast<int32_t>(U32()); }
  // An IEEE 754 double stored little-endian.
  double F64() noexcept {
    const uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  // Reads each argument by its type (unsigned/signed 8, 16, 32, 64 bits or
  // double); false when any of them did not fit.
  template <class... T>
  bool Read(T&... values) noexcept {
    (ReadOne(values), ...);
    return Ok();
  }

  // The next `n` bytes (empty, and failed, when fewer are present).
  std::span<const uint8_t> Bytes(size_t n) noexcept {
    if (!Has(n)) { Fail(); return {}; }
    const std::span<const uint8_t> s(FData + FPos, n);
    FPos += n;
    return s;
  }
  // A cursor over the next `n` bytes, which this one skips. When fewer are
  // present both get what is there and this one fails.
  TXLSCursor Sub(size_t n) noexcept {
    const size_t take = Has(n) ? n : Left();
    TXLSCursor sub(FData + FPos, take);
    FPos += take;
    if (take != n) { FFailed = true; sub.FFailed = false; }
    return sub;
  }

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

 private:
  template <class T>
  T FailZero() noexcept { Fail(); return T{}; }

  template <class T>
  void ReadOne(T& v) noexcept {
    static_assert(std::is_arithmetic_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8),
                  "TXLSCursor::Read takes integers of 8 to 64 bits and doubles");
    if constexpr (std::is_floating_point_v<T>) {
      static_assert(sizeof(T) == 8, "only 8-byte doubles are stored");
      v = F64();
    } else if constexpr (sizeof(T) == 1) {
      v = static_cast<T>(U8());
    } else if constexpr (sizeof(T) == 2) {
      v = static_cast<T>(U16());
    } else if constexpr (sizeof(T) == 4) {
      v = static_cast<T>(U32());
    } else {
      v = static_cast<T>(U64());
    }
  }

  const uint8_t* FData = nullptr;
  size_t FSize = 0;
  size_t FPos = 0;
  bool FFailed = false;
};

// The bodies of one record and its CONTINUE records. They point into the read
// stream's buffer and stay valid until the stream is closed.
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
