// The RK form of a number in cell records (RK, MULRK): 30 bits of value and
// two flags. Bit 0: the value is divided by 100; bit 1: the value is a 30-bit
// signed integer, else it is the top 30 bits of a double.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace tessel {

// The RK value of a number; false when the number has no exact RK form.
// Integers are tried first, then integers of hundredths, then the two double
// forms, so a number always gets the same RK value.
inline bool EncodeRK(uint32_t& RK, double Value) noexcept {
  constexpr int64_t kIntLimit = 536870912;            // 2^29: the integer form holds -2^29 to 2^29 - 1
  constexpr double kRoundMagic = 6755399441055744.0;  // 1.5 x 2^52
  constexpr uint64_t kLow34 = (uint64_t(1) << 34) - 1;
  if (!(std::fabs(Value) < 2147483648.0)) return false;  // NaN too
  // The common cases from the bits alone: Value = k x 2^e with k odd. An
  // integer (e >= 0) takes the integer form; with e = -1 or -2, Value x 100 =
  // 25k x 2^(e+2) is an exact integer, so it takes the hundredths form. Both
  // are the choices the tests below make for such a value.
  const uint64_t raw = std::bit_cast<uint64_t>(Value);
  const uint32_t biased = static_cast<uint32_t>(raw >> 52) & 0x7FF;
  if (biased != 0) {
    const uint64_t significand = (raw & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int tz = std::countr_zero(significand);
    const int e = static_cast<int>(biased) - 1075 + tz;
    const uint64_t k = significand >> tz;  // below 2^33 when e >= -2, as |Value| < 2^31
    const bool negative = (raw >> 63) != 0;
    if (e >= 0) {
      const uint64_t magnitude = k << e;
      if (magnitude < uint64_t(kIntLimit) || (negative && magnitude == uint64_t(kIntLimit))) {
        RK = (static_cast<uint32_t>(negative ? 0 - magnitude : magnitude) << 2) | 2u;
        return true;
      }
    } else if (e >= -2) {
      const uint64_t magnitude = (25 * k) << (e + 2);  // odd times 1 or 2: never 2^29
      if (magnitude < uint64_t(kIntLimit)) {
        RK = (static_cast<uint32_t>(negative ? 0 - magnitude : magnitude) << 2) | 3u;
        return true;
      }
    }
  } else if ((raw << 1) == 0) {
    RK = 2;  // zero of either sign is the integer 0
    return true;
  }
  // |Value| < 2^31: the conversions below are exact where they matter.
  const int64_t n = static_cast<int64_t>(Value);
  if (static_cast<double>(n) == Value && n >= -kIntLimit && n < kIntLimit) {
    RK = (static_cast<uint32_t>(n) << 2) | 2u;
    return true;
  }
  // Two decimals as an integer: checked before the double form. Adding and
  // taking away 1.5 x 2^52 rounds to the nearest integer, halves to even, for
  // anything below 2^51 (|Value| x 100 is below 2^38).
  const double m = (Value * 100 + kRoundMagic) - kRoundMagic;
  if (m / 100 == Value && m >= -double(kIntLimit) && m < double(kIntLimit)) {
    RK = (static_cast<uint32_t>(static_cast<int64_t>(m)) << 2) | 3u;
    return true;
  }
  const uint64_t bits = std::bit_cast<uint64_t>(Value);
  if ((bits & kLow34) == 0) {
    RK = static_cast<uint32_t>(bits >> 32);
    return true;
  }
  const long double p = static_cast<long double>(Value) * 100.0L;
  const uint64_t dbits = std::bit_cast<uint64_t>(static_cast<double>(p)) & ~kLow34;
  if (static_cast<long double>(std::bit_cast<double>(dbits)) == p) {
    RK = static_cast<uint32_t>(dbits >> 32) | 1u;
    return true;
  }
  return false;
}

inline bool IsRKNumber(double Value) noexcept {
  uint32_t rk;
  return EncodeRK(rk, Value);
}

// The number an RK value stands for; every 32-bit value is one.
inline double DecodeRK(uint32_t RK) noexcept {
  double v;
  if (RK & 2)
    v = static_cast<double>(static_cast<int32_t>(RK) >> 2);
  else
    v = std::bit_cast<double>(static_cast<uint64_t>(RK & 0xFFFFFFFCu) << 32);
  return RK & 1 ? v / 100 : v;
}

}  // namespace tessel
