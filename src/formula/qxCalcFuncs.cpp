// The worksheet functions of the calculator: the dispatch on the function id,
// the aggregates and logical aggregates, the scalar functions in groups by the
// shape of their arguments, and the rounding and date kernel they share.
#include "formula/qxCalcFuncs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "formula/qxCalc.h"
#include "formula/qxStandard.h"
#include "formula/qxSyntax.h"

namespace tessel {

// ---------------------------------------------------------------- kernel

namespace {

constexpr double kTwo52 = 4503599627370496.0;  // from here on every double is an integer

// The rounding functions pass whole numbers here, so anything below one half is a zero of either
// sign; this turns -0.0 into +0.0.
double PlusZero(double V) noexcept { return std::fabs(V) < 0.5 ? 0.0 : V; }

// Whole days from 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) noexcept {
  // The year is counted from March, so January and February fall to the previous year and the leap
  // day comes last.
  y -= m <= 2;
  // C++ division truncates toward zero, so a negative year is shifted by 399 to get the floor:
  // year -1 gives era -1 and year 399 of that era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The term (153 * mp + 2) / 5 gives the days before month mp counted from March: 0 for March, 31
  // for April, 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 1 March of year 0 and 1970-01-01.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, using the same March-based year and 400-year eras.
void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) noexcept {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections remove the leap days before the division by 365. On the era's last day, 146096
  // - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Months 1 and 2 were counted at the end of the March-based year, so the calendar year is one
  // higher.
  y = yoe + era * 400 + (m <= 2);
}

const int64_t kSerialZero = DaysFromCivil(1899, 12, 30);
// Serials count days from 30 December 1899, so dates before it are negative; the accepted span
// runs from 1 January of year 1 to 31 December 9999.
const double kFirstSerial = static_cast<double>(DaysFromCivil(1, 1, 1) - DaysFromCivil(1899, 12, 30));
const double kLastSerial = static_cast<double>(DaysFromCivil(9999, 12, 31) - DaysFromCivil(1899, 12, 30));

bool SerialDay(double Serial, int64_t& Day) noexcept {
  // The range is tested before the cast, because casting an out-of-range double to an integer is
  // undefined. The + 1 admits times of day on the last date.
  if (!(Serial >= kFirstSerial && Serial < kLastSerial + 1)) return false;  // also NaN
  // Floor, not truncation, keeps a time on its own day before the epoch: -0.25 belongs to day -1.
  Day = static_cast<int64_t>(std::floor(Serial));
  return true;
}

}  // namespace

// Digits before the decimal point: 0 below 1, 4 for 1234. A negative value gives the negated
// count, and infinity or NaN skips the logarithm, whose result could not be cast to int.
int DigitCount(double V) noexcept {
  if (V < 0) return -DigitCount(-V);
  if (V < 1) return 0;
  if (V < 10) return 1;
  if (!std::isfinite(V)) return std::numeric_limits<double>::max_exponent10 + 1;
  return static_cast<int>(std::log10(V)) + 1;
}

// The tolerance grows with the magnitude: 5e-15 for a one-digit value, 5e-13 for a three-digit
// one. From 16 digits on it is zero, as a double has no such fraction left. Callers pass
// magnitudes, not negative values.
double RoundEpsilon(double V) noexcept {
  const int n = DigitCount(V);
  return n >= 16 ? 0.0 : 5e-15 * std::pow(10.0, n) / 10;
}

// A floor that treats a value within RoundEpsilon of an integer as that integer, so binary noise
// does not cost a whole unit. Infinity, NaN and values without a fraction come back unchanged.
double FloorTol(double V) noexcept {
  if (!std::isfinite(V) || std::fabs(V) >= kTwo52) return V;
  double r = std::floor(V);
  if (V >= 0) {
    // 2.9999999999999996 has a fraction above 1 - 5e-15, so the plain floor 2 is raised to 3.
    if (V - r > 1 - RoundEpsilon(V)) r += 1;
  } else {
    const double a = -V, f = a - std::trunc(a);
    // -2.000000000000001 floors to -3 and is moved back to -2. The test a > 0.5 keeps a tiny
    // negative such as -1e-16 at -1 instead of taking it for zero.
    if (a > 0.5 && f > 0 && f <= RoundEpsilon(a)) r += 1;
  }
  return PlusZero(r);
}

// The mirror of FloorTol: 2.000000000000001 gives 2, while a tiny positive such as 1e-16 still
// gives 1 because of the test against 0.5.
double CeilTol(double V) noexcept {
  if (!std::isfinite(V) || std::fabs(V) >= kTwo52) return V;
  double r = std::ceil(V);
  if (V >= 0) {
    const double f = V - std::trunc(V);
    if (V > 0.5 && f > 0 && f <= RoundEpsilon(V)) r -= 1;
  } else {
    const double a = -V;
    if (V < -0.5 && a - std::trunc(a) > 1 - RoundEpsilon(a)) r -= 1;
  }
  return PlusZero(r);
}

// Working on the magnitude makes the tolerance symmetric about zero: -2.9999999999999996 gives -3,
// just as the positive value gives 3.
double TruncTol(double V) noexcept { return PlusZero(V >= 0 ? FloorTol(V) : -FloorTol(-V)); }

double RoundHalfAway(double V) noexcept {
  // |V| + 0.5 is inexact from 2^52 on, where V is an integer anyway.
  if (!std::isfinite(V) || std::fabs(V) >= kTwo52) return V;
  // The tolerance matters here: 1.005 * 100 is stored as 100.49999999999999, and adding 0.5 falls
  // just short of 101, which FloorTol still reaches.
  const double r = FloorTol(std::fabs(V) + 0.5);
  return PlusZero(V < 0 ? -r : r);
}

double RoundAway(double V) noexcept { return V >= 0 ? CeilTol(V) : FloorTol(V); }

// Scales N so that the wanted digit becomes the unit, applies the rounding function F, and scales
// back. Digits must not be NaN, as that would end in the zero result below; the caller tests for
// it.
double RoundDigits(double N, double Digits, double (*F)(double) noexcept) noexcept {
  if (!std::isfinite(N)) return N;
  // A fractional digit count goes to the nearest integer, with ties to even in the default
  // rounding mode, so 2.5 counts as 2.
  const double k = std::nearbyint(Digits);
  if (k >= 0) {
    const double p = std::pow(10.0, k);
    const double scaled = N * p;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= kTwo52) return N;  // nothing left to round
    const double r = F(scaled) / p;
    return r == 0 ? 0.0 : r;
  }
  // For negative digits the positive power is used as a divisor, since 10 to a negative power is
  // inexact: 1234 with -2 becomes 12.34, then 12, then 1200.
  const double p = std::pow(10.0, -k);
  // An infinite power would make the last step zero times infinity, which is NaN.
  if (!std::isfinite(p)) return 0.0;
  const double r = F(N / p) * p;
  return r == 0 ? 0.0 : r;
}

// Rounds to the nearest integer, ties to even in the default mode. The comparison is made on the
// double before the cast and also fails for NaN; Result is left alone on failure.
bool XLSToInt32(double V, int32_t& Result) noexcept {
  const double r = std::nearbyint(V);
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())) return false;
  Result = static_cast<int32_t>(r);
  return true;
}

double XLSEncodeDate(int64_t Year, int64_t Month, int64_t Day) noexcept {
  // Months outside 1..12 carry into the year, days into the month.
  const int64_t m0 = Month - 1;
  // This is a floor division, so month 0 has carry -1 and becomes December of the year before,
  // while month 14 has carry 1 and becomes February of the next.
  const int64_t carry = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
  const int64_t y = Year + carry, m = m0 - carry * 12 + 1;
  // Days are added to the first of the month, so 30 February 2023 becomes 2 March and day 0 is the
  // last day of the month before. The result is not range-checked here; DATE does that by decoding
  // it again.
  return static_cast<double>(DaysFromCivil(y, m, 1) + (Day - 1) - kSerialZero);
}

// The time of day is dropped. The outputs are written only on success.
bool XLSDecodeDate(double Serial, int32_t& Year, int32_t& Month, int32_t& Day) noexcept {
  int64_t z;
  if (!SerialDay(Serial, z)) return false;
  int64_t y, m, d;
  CivilFromDays(z + kSerialZero, y, m, d);
  Year = static_cast<int32_t>(y);
  Month = static_cast<int32_t>(m);
  Day = static_cast<int32_t>(d);
  return true;
}

// Gives 1 for Sunday to 7 for Saturday. The remainder is taken twice because % keeps the sign of a
// negative serial: -1 leads to -2, then 5, and so to 6, a Friday.
bool XLSDayOfWeek(double Serial, int32_t& Day) noexcept {
  int64_t z;
  if (!SerialDay(Serial, z)) return false;
  // Serial 1, 31 December 1899, was a Sunday.
  Day = static_cast<int32_t>(((z - 1) % 7 + 7) % 7) + 1;
  return true;
}

double XLSLocalNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
#ifdef _WIN32
  // Both variants fill the caller's own tm instead of a shared static buffer; their arguments come
  // in opposite order.
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  // tm has no field below the second, so the milliseconds come from the clock reading itself.
  const double ms = static_cast<double>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  const double seconds = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + ms / 1000;
  return XLSEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + seconds / 86400;
}

// Inverse of the standard normal distribution by rational approximation: one quotient for the
// middle and one for the tails, split at low and high. Arguments outside the open interval (0, 1)
// throw, which NORMSINV turns into an error code.
double NormSInv(double P) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01, -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  constexpr double low = 0.02425, high = 1 - low;
  if (!(P > 0 && P < 1)) throw std::domain_error("Invalid value in NormSInv");  // also NaN
  auto tail = [&](double q) {
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  };
  if (P < low) return tail(std::sqrt(-2 * std::log(P)));
  // By symmetry the upper tail is the negated lower tail of 1 - P.
  if (P > high) return -tail(std::sqrt(-2 * std::log(1 - P)));
  // The middle form is odd in q, so P = 0.5 gives exactly 0.
  const double q = P - 0.5, r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

// Searches the whole tree with its own stack, so deep nesting does not use up the call stack. The
// ids are RAND, NOW and TODAY; another function whose value changes by itself must be added here
// as well.
bool XLSHasVolatileFunction(const TXLSSyntaxItem& Tree) {
  std::vector<const TXLSSyntaxItem*> todo{&Tree};
  while (!todo.empty()) {
    const TXLSSyntaxItem* item = todo.back();
    todo.pop_back();
    if (item->FItemType == xlsItemFunc && (item->FIntValue == 63 || item->FIntValue == 74 || item->FIntValue == 221))
      return true;
    for (const auto& c : item->FChild)
      if (c) todo.push_back(c.get());
  }
  return false;
}

TXLSRandom::TXLSRandom() {
  std::random_device rd;
  // Two draws are joined to fill the 64 bits of the seed.
  FEngine.seed((static_cast<uint64_t>(rd()) << 32) ^ rd());
}

// ---------------------------------------------------------------- dispatch

struct TXLSCalculator::TFuncCall {
  int32_t SheetIndex;
  const TXLSSyntaxItem* Item;
  // Zero-based position of the cell being calculated; CalcPosition adds 1 for display.
  int32_t CurRow, CurCol;
  // ValueFlag and Range belong to the caller of the function. IF hands them on to the branch it
  // takes, while FuncArg uses its own settings.
  int ValueFlag;
  std::shared_ptr<ICalcRangeList>* Range;
  int32_t Id() const noexcept { return Item->FIntValue; }
  // Arguments are numbered from 1, so the valid indexes run from 1 to Count().
  int32_t Count() const noexcept { return Item->GetChildCount(); }
};

// Sends the call to the handler for its group, then checks and converts the result in one place. A
// new function needs its id both in this switch and in the handler's own.
int TXLSCalculator::GetValueItemFunc(int32_t SheetIndex, const TXLSSyntaxItem* Item, int32_t CurRow,
                                     int32_t CurCol, Variant& Value, TXLSRetValueType ValueType, int ValueFlag,
                                     std::shared_ptr<ICalcRangeList>* Range) {
  if (!Item || Item->FItemType != xlsItemFunc) return xlsCalcBadItem;
  const TFuncCall f{SheetIndex, Item, CurRow, CurCol, ValueFlag, Range};
  int res;
  switch (f.Id()) {
    case 0: case 4: case 5: case 6: case 7: case 169:
      res = GetValueItemNR(f, Value);
      break;
    case 36: case 37:
      res = GetValueItemNV(f, Value);
      break;
    case 10: case 19: case 34: case 35: case 63: case 74: case 221:
      res = GetValueItem0A(f, Value);
      break;
    case 15: case 16: case 17: case 18: case 20: case 21: case 22: case 23: case 24: case 25: case 26:
    case 32: case 33: case 38: case 67: case 68: case 69: case 76: case 77: case 112: case 113: case 127:
    case 129: case 296:
      res = GetValueItem1A(f, Value);
      break;
    case 27: case 39: case 48: case 70: case 109: case 115: case 116: case 197: case 212: case 213: case 285:
    case 288: case 337:
      res = GetValueItem2A(f, Value);
      break;
    case 1: case 31: case 65:
      res = GetValueItem3A(f, Value);
      break;
    case 8: case 9:
      res = CalcPosition(f, Value);
      break;
    case 11: case 28: case 101: case 102: case 228: case 336: case 345: case 346:
      res = CalcRangeFunction(SheetIndex, Item, CurRow, CurCol, Value);
      break;
    default:  // OFFSET (78) and every function without a handler
      res = xlsCalcCannot;
      break;
  }
  if (res != xlsCalcOK) return res;
  // Last guard for handlers that do not test their own result: infinity and NaN become a number
  // error before any conversion.
  if ((Value.Type() == VarType::Double || Value.Type() == VarType::Date) && !std::isfinite(Value.AsDouble()))
    return xlsCalcNum;
  return ConvertValue(Value, ValueType);
}

// Evaluates one argument to a plain value; the null range pointer means that no reference is
// handed back. CalcPosition calls Walk itself because it needs one.
int TXLSCalculator::FuncArg(const TFuncCall& F, int32_t Index, Variant& Value, TXLSRetValueType ValueType) {
  return Walk(F.SheetIndex, F.Item->GetChild(Index), F.CurRow, F.CurCol, Value, ValueType, 1, nullptr);
}

int TXLSCalculator::FuncArgNumber(const TFuncCall& F, int32_t Index, double& Value) {
  Variant v;
  const int res = FuncArg(F, Index, v, xlNumberValue);
  if (res != xlsCalcOK) return res;
  // A blank argument counts as 0. SIGN reads its argument through FuncArg to be able to tell a
  // blank from a zero.
  Value = VarIsNull(v) ? 0.0 : v.AsDouble();
  return xlsCalcOK;
}

int TXLSCalculator::FuncArgInt(const TFuncCall& F, int32_t Index, int32_t& Value) {
  double d = 0;
  const int res = FuncArgNumber(F, Index, d);
  if (res != xlsCalcOK) return res;
  return XLSToInt32(d, Value) ? xlsCalcOK : xlsCalcValue;
}

// ---------------------------------------------------------------- aggregates

int TXLSCalculator::GetValueItemNR(const TFuncCall& F, Variant& Value) {
  Value = Variant::Null();
  // add and Value carry the running state through all arguments, so ranges and single values feed
  // one accumulation. Null in Value means that nothing has been accumulated yet.
  Variant add = Variant::Null();
  for (int32_t i = 1; i <= F.Count(); ++i) {
    const TXLSSyntaxItem* arg = F.Item->GetChild(i);
    int res;
    if (ItemIsRange(arg)) {
      res = GetValueItemRange(F.SheetIndex, arg, F.Id(), &TXLSCalculator::ExcelAggregate, F.CurRow, F.CurCol, add,
                              Value);
    } else {
      Variant v;
      res = FuncArg(F, i, v, xlVariantValue);
      if (res == xlsCalcOK) res = ExcelAggregate(F.Id(), v, add, Value);
    }
    if (res != xlsCalcOK) return res;
  }
  // The mean of no numbers divides by zero.
  if (F.Id() == 5 && VarIsNull(Value)) return xlsCalcDiv0;
  return ConvertValue(Value, xlNumberValue);
}

int TXLSCalculator::GetValueItemNV(const TFuncCall& F, Variant& Value) {
  Value = Variant::Null();
  Variant add;
  // There is no early exit once the outcome is settled, so an error in a later argument still
  // surfaces after AND has already met FALSE.
  for (int32_t i = 1; i <= F.Count(); ++i) {
    const TXLSSyntaxItem* arg = F.Item->GetChild(i);
    int res;
    if (ItemIsRange(arg)) {
      // A reference counts cell by cell, not as the sum of its numbers.
      res = GetValueItemRange(F.SheetIndex, arg, F.Id(), &TXLSCalculator::ExcelLogCell, F.CurRow, F.CurCol, add,
                              Value);
    } else {
      Variant v;
      res = FuncArg(F, i, v, xlVariantValue);
      if (res == xlsCalcOK) res = ExcelLog(F.Id(), v, add, Value);
    }
    if (res != xlsCalcOK) return res;
  }
  return xlsCalcOK;
}

int TXLSCalculator::ExcelLog(int32_t Func, const Variant& Value, Variant& /*AddValue*/, Variant& RValue) {
  if (Func != 36 && Func != 37) return xlsCalcCannot;
  if (VarIsNull(Value)) return xlsCalcOK;
  // ConvertValue works in place, so the constant input is copied first.
  Variant v = Value;
  const int res = ConvertValue(v, xlBooleanValue);
  if (res != xlsCalcOK) return res;
  // The first logical value replaces the initial Null; later ones are combined with it. If every
  // operand is blank, the result stays Null.
  if (!VarIsBoolean(RValue)) RValue = v;
  else RValue = Variant(Func == 36 ? RValue.AsBoolean() && v.AsBoolean() : RValue.AsBoolean() || v.AsBoolean());
  return xlsCalcOK;
}

int TXLSCalculator::ExcelLogCell(int32_t Func, const Variant& Value, Variant& AddValue, Variant& RValue) {
  // Text in a referenced cell is skipped, whereas text given directly as an argument goes through
  // the boolean conversion in ExcelLog.
  if (VarIsString(Value)) return Func == 36 || Func == 37 ? xlsCalcOK : xlsCalcCannot;
  return ExcelLog(Func, Value, AddValue, RValue);
}

// ---------------------------------------------------------------- scalar groups

namespace {

// Changes the letters A to Z only; other characters, accented letters included, stay as they are.
std::u16string AsciiCase(std::u16string S, bool Upper) {
  for (char16_t& c : S) {
    if (Upper && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    else if (!Upper && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return S;
}

// Common exit for numeric results: infinity and NaN become an error and leave Value untouched, and
// -0.0 becomes 0.
int Finite(double V, Variant& Value) {
  if (!std::isfinite(V)) return xlsCalcNum;
  Value = Variant(V == 0 ? 0.0 : V);
  return xlsCalcOK;
}

}  // namespace

int TXLSCalculator::GetValueItem0A(const TFuncCall& F, Variant& Value) {
  switch (F.Id()) {
    case 10: return xlsCalcNA;  // NA
    case 19: Value = Variant(std::numbers::pi); return xlsCalcOK;
    case 34: Value = Variant(true); return xlsCalcOK;
    case 35: Value = Variant(false); return xlsCalcOK;
    case 63: {  // RAND
      double r;
      if (FRandom) {
        r = FRandom();
      } else {
        // Created on first use and then kept, so later calls continue one sequence. A generator
        // supplied by the host takes precedence.
        if (!FOwnRandom) FOwnRandom = std::make_unique<TXLSRandom>();
        r = FOwnRandom->Next();
      }
      if (!(r >= 0 && r < 1)) return xlsCalcNum;  // a host's generator out of its range
      Value = Variant(r);
      return xlsCalcOK;
    }
    case 74: case 221: {  // NOW, TODAY
      const double now = FClock ? FClock() : XLSLocalNow();
      if (!std::isfinite(now)) return xlsCalcNum;
      Value = Variant::Date(F.Id() == 74 ? now : std::floor(now));
      return xlsCalcOK;
    }
    default: return xlsCalcCannot;
  }
}

int TXLSCalculator::GetValueItem1A(const TFuncCall& F, Variant& Value) {
  // Checked once for the whole group, so each case below may read argument 1.
  if (F.Count() != 1) return xlsCalcValue;
  const int32_t id = F.Id();
  if (id == 76 || id == 77) return CalcPosition(F, Value);
  int res;
  double x = 0;
  switch (id) {
    case 15: case 16: case 17: case 18: case 20: case 21: case 22: case 23: case 24: case 25: {
      res = FuncArgNumber(F, 1, x);
      if (res != xlsCalcOK) return res;
      double r;
      // Domains are not tested one by one: the square root of -1 gives NaN and the logarithm of 0
      // gives minus infinity, and Finite turns both into xlsCalcNum.
      switch (id) {
        case 15: r = std::sin(x); break;
        case 16: r = std::cos(x); break;
        case 17: r = std::tan(x); break;
        case 18: r = std::atan(x); break;
        case 20: r = std::sqrt(x); break;
        case 21: r = std::exp(x); break;
        case 22: r = std::log(x); break;
        case 23: r = std::log10(x); break;
        case 24: r = std::fabs(x); break;
        default: r = FloorTol(x); break;  // INT
      }
      return Finite(r, Value);
    }
    case 26: {  // SIGN
      res = FuncArg(F, 1, Value, xlNumberValue);
      if (res != xlsCalcOK) return res;
      if (VarIsNull(Value)) return xlsCalcValue;
      x = Value.AsDouble();
      if (std::isnan(x)) return xlsCalcNum;
      Value = Variant(x > 0 ? 1 : (x < 0 ? -1 : 0));
      return xlsCalcOK;
    }
    case 32:  // LEN
      res = FuncArg(F, 1, Value, xlStringValue);
      if (res != xlsCalcOK) return res;
      // Counts UTF-16 code units, so a character outside the basic plane counts as 2.
      Value = Variant(static_cast<int>(Value.AsString().size()));
      return xlsCalcOK;
    case 33:  // VALUE
      res = FuncArg(F, 1, Value, xlVariantValue);
      return res != xlsCalcOK ? res : ConvertValue(Value, xlNumberValue);
    case 38:  // NOT
      res = FuncArg(F, 1, Value, xlBooleanValue);
      if (res != xlsCalcOK) return res;
      Value = Variant(!Value.AsBoolean());
      return xlsCalcOK;
    case 67: case 68: case 69: {  // DAY, MONTH, YEAR
      res = FuncArgNumber(F, 1, x);
      if (res != xlsCalcOK) return res;
      int32_t y, m, d;
      if (!XLSDecodeDate(x, y, m, d)) return xlsCalcNum;
      Value = Variant(id == 67 ? d : (id == 68 ? m : y));
      return xlsCalcOK;
    }
    case 112: case 113:  // LOWER, UPPER
      res = FuncArg(F, 1, Value, xlStringValue);
      if (res != xlsCalcOK) return res;
      Value = Variant(AsciiCase(Value.AsString(), id == 113));
      return xlsCalcOK;
    case 127: case 129:  // ISTEXT, ISBLANK
      // Read without conversion, because the test is on the type the value already has.
      res = FuncArg(F, 1, Value, xlVariantValue);
      if (res != xlsCalcOK) return res;
      Value = Variant(id == 127 ? VarIsString(Value) : VarIsNull(Value));
      return xlsCalcOK;
    case 296:  // NORMSINV: a failing argument is #VALUE!, a value outside (0, 1) #NUM!
      if (FuncArgNumber(F, 1, x) != xlsCalcOK) return xlsCalcValue;
      try {
        return Finite(NormSInv(x), Value);
      } catch (const std::domain_error&) {
        return xlsCalcNum;
      }
    default:
      return xlsCalcCannot;
  }
}

int TXLSCalculator::GetValueItem2A(const TFuncCall& F, Variant& Value) {
  const int32_t id = F.Id(), n = F.Count();
  const bool exactlyTwo = n == 2, oneOrTwo = n == 1 || n == 2;
  int res;
  double a = 0, b = 0;
  switch (id) {
    case 27: case 197: case 212: case 213: {  // ROUND, TRUNC, ROUNDUP, ROUNDDOWN
      // ROUND needs both arguments; the other three may omit the digits, and b then stays 0.
      if (id == 27 ? !exactlyTwo : !oneOrTwo) return xlsCalcValue;
      if ((res = FuncArgNumber(F, 1, a)) != xlsCalcOK) return res;
      if (n == 2 && (res = FuncArgNumber(F, 2, b)) != xlsCalcOK) return res;
      if (std::isnan(b)) return xlsCalcValue;
      // TRUNC and ROUNDDOWN share one kernel.
      const auto kernel = id == 27 ? &RoundHalfAway : (id == 212 ? &RoundAway : &TruncTol);
      return Finite(RoundDigits(a, b, kernel), Value);
    }
    case 39:  // MOD: n - d * floor(n / d), the sign of the divisor
      if (!exactlyTwo) return xlsCalcValue;
      if ((res = FuncArgNumber(F, 1, a)) != xlsCalcOK) return res;
      if ((res = FuncArgNumber(F, 2, b)) != xlsCalcOK) return res;
      if (b == 0) return xlsCalcDiv0;
      if (!std::isfinite(a) || !std::isfinite(b)) return xlsCalcNum;
      {
        double r = std::fmod(a, b);  // exact
        // fmod takes the sign of the dividend, so a remainder of the other sign is moved by one
        // divisor: -7 and 3 give -1, then 2.
        if (r != 0 && (r < 0) != (b < 0)) {
          r += b;
          // With -1e-20 and 3 the sum rounds to 3 itself, and a remainder must stay smaller than
          // its divisor.
          if (r == b) r = 0;  // a remainder below the divisor's last digit
        }
        return Finite(r, Value);
      }
    case 48: {  // TEXT: the format first, then the value as it is
      if (!exactlyTwo) return xlsCalcValue;
      Variant format, v;
      // If both arguments fail, the error of the format is the one returned.
      if ((res = FuncArg(F, 2, format, xlStringValue)) != xlsCalcOK) return res;
      if ((res = FuncArg(F, 1, v, xlVariantValue)) != xlsCalcOK) return res;
      if ((v.Type() == VarType::Double || v.Type() == VarType::Date) && !std::isfinite(v.AsDouble()))
        return xlsCalcNum;
      try {
        Value = Variant(TXLSFormater().GetDisplayValue(v, DelocalizeFormat(format.AsString()), false));
      } catch (const std::exception&) {
        // A format or value the formatter rejects gives an empty result, not an error.
        Value = Variant::Null();
      }
      return xlsCalcOK;
    }
    case 70: {  // WEEKDAY
      if (!oneOrTwo) return xlsCalcValue;
      if ((res = FuncArgNumber(F, 1, a)) != xlsCalcOK) return res;
      int32_t type = 1;
      if (n == 2 && (res = FuncArgInt(F, 2, type)) != xlsCalcOK) return res;
      int32_t d;
      if (!XLSDayOfWeek(a, d)) return xlsCalcValue;
      // Any type other than 2 and 3 keeps the Sunday-first numbering.
      if (type == 2 || type == 3) {
        d = d == 1 ? 7 : d - 1;  // 1 Monday .. 7 Sunday
        if (type == 3) d -= 1;   // 0 Monday .. 6 Sunday
      }
      Value = Variant(d);
      return xlsCalcOK;
    }
    case 109: {  // LOG
      if (!oneOrTwo) return xlsCalcValue;
      if ((res = FuncArgNumber(F, 1, a)) != xlsCalcOK) return res;
      b = 10;
      if (n == 2 && (res = FuncArgNumber(F, 2, b)) != xlsCalcOK) return res;
      // The exact logarithms for the usual bases: LOG(1000) is 3, LOG(8; 2) is 3.
      const double r = b == 10 ? std::log10(a) : (b == 2 ? std::log2(a) : std::log(a) / std::log(b));
      // Base 1 divides by a zero logarithm, and the infinity or NaN from that ends as xlsCalcNum.
      return Finite(r, Value);
    }
    case 115: case 116: {  // LEFT, RIGHT: the count first
      if (!oneOrTwo) return xlsCalcValue;
      int32_t count = 1;
      if (n == 2) {
        res = FuncArgNumber(F, 2, a);
        if (res != xlsCalcOK) return res;
        if (!XLSToInt32(a, count)) {
          // A count that does not fit 32 bits gives an empty result without looking at the text.
          Value = Variant::Null();
          return xlsCalcOK;
        }
      }
      if ((res = FuncArg(F, 1, Value, xlStringValue)) != xlsCalcOK) return res;
      const std::u16string& s = Value.AsString();
      // The sign is tested before the cast, since -1 as size_t would be a huge count. A count
      // beyond the length takes the whole text.
      const size_t take = count < 0 ? 0 : std::min(s.size(), static_cast<size_t>(count));
      Value = Variant(id == 115 ? s.substr(0, take) : s.substr(s.size() - take));
      return xlsCalcOK;
    }
    case 285: case 288: {  // FLOOR, CEILING
      if (!exactlyTwo) return xlsCalcValue;
      if ((res = FuncArgNumber(F, 1, a)) != xlsCalcOK) return res;
      if ((res = FuncArgNumber(F, 2, b)) != xlsCalcOK) return res;
      // Tested before the divisor, so a zero number with a zero step gives 0 and not a division
      // error.
      if (a == 0) {
        Value = Variant(0);
        return xlsCalcOK;
      }
      if (b == 0) return xlsCalcDiv0;
      if ((a > 0 && b < 0) || (a < 0 && b > 0)) return xlsCalcValue;
      // The tolerance acts on the number of steps: 0.3 / 0.1 is 2.9999999999999996 and counts as
      // 3. With two negatives FLOOR moves toward zero: -7 and -2 give 3.5, then 3, then -6.
      const double q = id == 285 ? FloorTol(a / b) : CeilTol(a / b);
      return Finite(q == 0 ? 0.0 : q * b, Value);
    }
    case 337:  // POWER, as the operator ^
      if (!exactlyTwo) return xlsCalcValue;
      if ((res = FuncArgNumber(F, 1, a)) != xlsCalcOK) return res;
      if ((res = FuncArgNumber(F, 2, b)) != xlsCalcOK) return res;
      if (a == 0 && b < 0) return xlsCalcDiv0;
      // A negative base with a fractional exponent gives NaN, which Finite reports as xlsCalcNum,
      // as it does an overflow.
      return Finite(static_cast<double>(std::pow(static_cast<long double>(a), static_cast<long double>(b))), Value);
    default:
      return xlsCalcCannot;
  }
}

int TXLSCalculator::GetValueItem3A(const TFuncCall& F, Variant& Value) {
  const int32_t n = F.Count();
  int res;
  switch (F.Id()) {
    case 1: {  // IF: only the branch taken is evaluated
      Value = Variant::Null();
      if (n != 2 && n != 3) return xlsCalcValue;
      if ((res = FuncArg(F, 1, Value, xlBooleanValue)) != xlsCalcOK) return res;
      const bool cond = Value.AsBoolean();
      // Without a third argument a false condition yields FALSE.
      if (!cond && n == 2) {
        Value = Variant(false);
        return xlsCalcOK;
      }
      Value = Variant::Null();
      // The caller's flag and range are passed on, so a branch that is a reference can be handed
      // back as one, for example to ROWS.
      return Walk(F.SheetIndex, F.Item->GetChild(cond ? 2 : 3), F.CurRow, F.CurCol, Value, xlVariantValue,
                  F.ValueFlag, F.Range);
    }
    case 31: {  // MID
      Value = Variant::Null();
      Variant text;
      int32_t start = 0, count = 0;
      if ((res = FuncArg(F, 1, text, xlStringValue)) != xlsCalcOK) return res;
      if ((res = FuncArgInt(F, 2, start)) != xlsCalcOK) return res;
      if ((res = FuncArgInt(F, 3, count)) != xlsCalcOK) return res;
      const std::u16string& s = text.AsString();
      // A start below 1 reads from the first character, which also keeps the unsigned subtraction
      // from wrapping.
      const size_t from = start < 1 ? 0 : static_cast<size_t>(start) - 1;
      // substr throws when the start lies past the end, so that case is answered first. A count
      // that runs over is cut: "abcde" from 4 for 10 gives "de".
      if (count < 0 || from >= s.size()) Value = Variant(std::u16string());
      else Value = Variant(s.substr(from, static_cast<size_t>(count)));
      return xlsCalcOK;
    }
    case 65: {  // DATE: months and days carry
      Value = Variant::Null();
      int32_t y = 0, m = 0, d = 0;
      if ((res = FuncArgInt(F, 1, y)) != xlsCalcOK) return res;
      if ((res = FuncArgInt(F, 2, m)) != xlsCalcOK) return res;
      if ((res = FuncArgInt(F, 3, d)) != xlsCalcOK) return res;
      // Years below 1900 are offsets from 1900: 24 means 1924 and 1899 means 3799.
      if (y >= 0 && y < 1900) y += 1900;
      if (y < 1900 || y > 9999) return xlsCalcNum;
      const double serial = XLSEncodeDate(y, m, d);
      int32_t ry, rm, rd;
      // The carry can leave the permitted years even when the year argument was valid: month 13 of
      // 9999 cannot be decoded, and 1900, 1, -1 falls on 30 December 1899.
      if (!XLSDecodeDate(serial, ry, rm, rd) || ry < 1900 || ry > 9999) return xlsCalcNum;
      Value = Variant::Date(serial);
      return xlsCalcOK;
    }
    default:
      return xlsCalcCannot;
  }
}

int TXLSCalculator::CalcPosition(const TFuncCall& F, Variant& Value) {
  const int32_t id = F.Id(), n = F.Count();
  const bool size = id == 76 || id == 77;  // ROWS, COLUMNS
  // Without an argument ROW and COLUMN describe the cell that holds the formula.
  if (n == 0 && !size) {
    Value = Variant((id == 8 ? F.CurRow : F.CurCol) + 1);
    return xlsCalcOK;
  }
  if (n != 1) return xlsCalcCannot;
  std::shared_ptr<ICalcRangeList> range;
  // Flag 0 and a range pointer ask Walk for the reference itself; Value is only scratch space
  // until the result is set.
  const int res = Walk(F.SheetIndex, F.Item->GetChild(1), F.CurRow, F.CurCol, Value, xlVariantValue, 0, &range);
  if (res != xlsCalcOK) return res;
  // Only the first area of a reference with several areas counts.
  const TXLSCalcRange* r = range ? range->GetItem(1) : nullptr;
  if (!r) return xlsCalcCannot;  // not a reference
  int64_t v;
  switch (id) {
    case 8: v = int64_t{r->FRow1} + 1; break;
    case 9: v = int64_t{r->FCol1} + 1; break;
    // The corners may come in either order, hence the absolute value; the subtraction is done in
    // 64 bits so that it cannot overflow.
    case 76: v = std::llabs(int64_t{r->FRow2} - r->FRow1) + 1; break;
    default: v = std::llabs(int64_t{r->FCol2} - r->FCol1) + 1; break;
  }
  Value = Variant(static_cast<int>(v));
  return xlsCalcOK;
}

}  // namespace tessel
