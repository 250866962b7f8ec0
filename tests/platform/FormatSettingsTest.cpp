#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/FormatSettings.h"

namespace tessel::platform {
namespace {

// The digits as the C library's "%.14e" rounds them: the reference ToDecimal must match.
DecimalDigits Reference(double v) {
  DecimalDigits d;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.mantissa.push_back(*p);
  d.exponent = std::atoi(p + 1);
  while (d.mantissa.size() > 1 && d.mantissa.back() == '0') d.mantissa.pop_back();
  return d;
}

TEST(FormatSettings, DecimalDigitsMatchTheCLibraryRounding) {
  const double edges[] = {0.1, 0.5, 1.5, 2.5, 1234.5, 1e21, 1e-7, 5e-324, 1.7976931348623157e308,
                          0.30000000000000004, 123456789012345.67, 9.999999999999995, 0.000015,
                          // near the short-decimal path's limits: 15 digits, 16, six decimals, fewer than 1e-6
                          999999999999999.0, 99999999999999.9, 123456789012345.5, 0.000001, 0.0000015, 1.234567e-7,
                          1500.0, 1e14, 0.1 + 0.2, 4.35, 2.675};
  for (double v : edges) {
    const DecimalDigits a = ToDecimal(v), b = Reference(v);
    EXPECT_EQ(a.mantissa, b.mantissa) << v;
    EXPECT_EQ(a.exponent, b.exponent) << v;
  }
  // Short decimals (the usual cell values): integers and a few decimals at many scales.
  uint64_t y = 12345;
  for (int i = 0; i < 20000; ++i) {
    y = y * 6364136223846793005u + 1442695040888963407u;
    const double v = static_cast<double>(static_cast<int64_t>(y >> 20) % 100000000000) /
                     std::pow(10.0, static_cast<int>((y >> 8) % 23) - 6);
    const DecimalDigits a = ToDecimal(v), b = Reference(v);
    ASSERT_EQ(a.mantissa, b.mantissa) << v;
    ASSERT_EQ(a.exponent, b.exponent) << v;
  }
  // Random bit patterns over the whole range of finite doubles.
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    double v;
    std::memcpy(&v, &x, sizeof v);
    if (!std::isfinite(v) || v == 0) continue;
    const DecimalDigits a = ToDecimal(v), b = Reference(v);
    ASSERT_EQ(a.mantissa, b.mantissa) << v;
    ASSERT_EQ(a.exponent, b.exponent) << v;
  }
}

}  // namespace
}  // namespace tessel::platform
