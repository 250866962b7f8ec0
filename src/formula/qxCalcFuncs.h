// The numeric kernel of the worksheet functions: rounding with a tolerance
// against binary representation error, and the date serials of the
// calculator (whole days since 30 December 1899, no 29 February 1900).
#pragma once

#include <cstdint>
#include <random>

namespace tessel {

class TXLSSyntaxItem;

// Digits before the decimal point, negative for negative values; 0 below 1.
int DigitCount(double V) noexcept;
// How far below the next integer a value still counts as that integer.
double RoundEpsilon(double V) noexcept;

// Floor and ceiling that absorb a residue of RoundEpsilon; values of 2^52 or
// more (and non-finite ones) pass unchanged; a result within 0.5 of 0 is +0.
double FloorTol(double V) noexcept;
double CeilTol(double V) noexcept;
// Toward zero, half away from zero, and away from zero, on top of the two above.
double TruncTol(double V) noexcept;
double RoundHalfAway(double V) noexcept;
double RoundAway(double V) noexcept;
// N rounded by F at Digits decimals (Digits rounded ties to even; negative:
// left of the point). N itself when N * 10^k overflows or reaches 2^52; 0 when
// 10^-k overflows.
double RoundDigits(double N, double Digits, double (*F)(double) noexcept) noexcept;

// A double as a 32-bit integer, nearest with ties to even; false when it does
// not fit (also NaN).
bool XLSToInt32(double V, int32_t& Result) noexcept;

// The serial of a day of the proleptic Gregorian calendar (any month and day,
// carried into the year).
double XLSEncodeDate(int64_t Year, int64_t Month, int64_t Day) noexcept;
// The day of a serial (its whole days); false outside the years 1..9999.
bool XLSDecodeDate(double Serial, int32_t& Year, int32_t& Month, int32_t& Day) noexcept;
// 1 Sunday .. 7 Saturday; false outside the years 1..9999.
bool XLSDayOfWeek(double Serial, int32_t& Day) noexcept;

// The system's local date and time as a serial (the time of day the fraction).
double XLSLocalNow();

// The inverse of the standard normal distribution (Acklam's rational
// approximation, relative error below 1.2e-9); std::domain_error for P
// outside (0, 1).
double NormSInv(double P);

// Whether the tree calls RAND, NOW or TODAY (its value changes without a
// change of the workbook); no recursion.
bool XLSHasVolatileFunction(const TXLSSyntaxItem& Tree);

// RAND's default generator: doubles in [0, 1), seeded at random unless seeded.
class TXLSRandom {
 public:
  TXLSRandom();
  void Seed(uint64_t Seed) { FEngine.seed(Seed); }
  double Next() { return static_cast<double>(FEngine() >> 11) * 0x1p-53; }

 private:
  std::mt19937_64 FEngine;
};

}  // namespace tessel
