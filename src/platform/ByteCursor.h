// A bounds-checked little-endian reader over a run of bytes (a record body, a
// formula, a compound-document sector). A read that does not fit gives zeros,
// moves to the end and sets a sticky "ran past the end" state that the caller
// checks once after a group of reads:
//
//   ByteCursor c(body);
//   const uint16_t row = c.U16(), col = c.U16();
//   if (!c.Ok()) return -1;
//
// Header-only and free of any file-format knowledge, so that the compound
// document reader can use it; records/qxCursor.h adds the BIFF string reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace tessel::platform {

class ByteCursor {
 public:
  ByteCursor() = default;
  explicit ByteCursor(std::span<const uint8_t> data) noexcept : data_(data.data()), size_(data.size()) {}
  ByteCursor(const uint8_t* data, size_t size) noexcept : data_(data), size_(data ? size : 0) {}

  // False once a read, skip or seek went past the end.
  bool Ok() const noexcept { return !failed_; }
  bool Failed() const noexcept { return failed_; }
  void Fail() noexcept { failed_ = true; pos_ = size_; }

  size_t Size() const noexcept { return size_; }
  size_t Pos() const noexcept { return pos_; }
  size_t Left() const noexcept { return size_ - pos_; }
  bool AtEnd() const noexcept { return pos_ >= size_; }
  // True when `n` more bytes are present (does not fail).
  bool Has(size_t n) const noexcept { return n <= size_ - pos_; }
  const uint8_t* Here() const noexcept { return data_ + pos_; }
  std::span<const uint8_t> Rest() const noexcept { return {data_ + pos_, size_ - pos_}; }

  bool Seek(size_t pos) noexcept {
    if (pos > size_) { Fail(); return false; }
    pos_ = pos;
    return true;
  }
  bool Skip(size_t n) noexcept {
    if (!Has(n)) { Fail(); return false; }
    pos_ += n;
    return true;
  }

  uint8_t U8() noexcept { return Has(1) ? data_[pos_++] : FailZero<uint8_t>(); }
  uint16_t U16() noexcept {
    if (!Has(2)) return FailZero<uint16_t>();
    const uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() noexcept {
    if (!Has(4)) return FailZero<uint32_t>();
    const uint8_t* p = data_ + pos_;
    pos_ += 4;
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
    const std::span<const uint8_t> s(data_ + pos_, n);
    pos_ += n;
    return s;
  }
  // A cursor over the next `n` bytes, which this one skips. When fewer are
  // present both get what is there and this one fails.
  ByteCursor Sub(size_t n) noexcept {
    const size_t take = Has(n) ? n : Left();
    ByteCursor sub(data_ + pos_, take);
    pos_ += take;
    if (take != n) failed_ = true;
    return sub;
  }

 private:
  template <class T>
  T FailZero() noexcept { Fail(); return T{}; }

  template <class T>
  void ReadOne(T& v) noexcept {
    static_assert(std::is_arithmetic_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8),
                  "ByteCursor::Read takes integers of 8 to 64 bits and doubles");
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

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace tessel::platform
