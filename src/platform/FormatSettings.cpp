#include "platform/FormatSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace tessel::platform {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

namespace {

// Decimal digits in a fixed buffer: digits[0..count) without trailing zeros
// (none for zero), `exponent` the power of ten of the first.
struct FixedDigits {
  char digits[48];
  int count = 0;
  int exponent = 0;
};

// The digits and exponent of a scientific text "d.dddde±x" (or "de±x").
void ReadScientific(const char* p, const char* end, FixedDigits& d) {
  d.count = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && d.count < static_cast<int>(sizeof d.digits)) d.digits[d.count++] = *p;
  d.exponent = 0;
  if (p < end) std::from_chars(p + 1 + (p[1] == '+'), end, d.exponent);
  while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
}

// A value that is n / 10^k for an integer n of at most `digits` digits and a
// small k (0.5, 1234.25, 1500): its digits are n's. The value is the double
// nearest to n / 10^k, so no digit beyond n's rounds differently.
bool ShortDecimal(double value, int digits, FixedDigits& d) {
  if (!(value < 1e15) || value < 1e-6) return false;
  double scale = 1;
  for (int k = 0; k <= 6; ++k, scale *= 10) {
    const double s = value * scale;
    if (s >= 1e15) return false;
    const double n = std::nearbyint(s);
    if (n != s || n / scale != value) continue;
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(n));
    int count = static_cast<int>(r.ptr - buf);
    if (count > digits) return false;
    d.exponent = count - 1 - k;
    while (count > 1 && buf[count - 1] == '0') --count;
    std::memcpy(d.digits, buf, static_cast<size_t>(count));
    d.count = count;
    return true;
  }
  return false;
}

// |value| (finite, not zero) rounded to `digits` significant digits.
void Digits(double value, int digits, FixedDigits& d) {
  if (ShortDecimal(value, digits, d)) return;
  char buf[64];
  // The shortest text that reads back as the value: when it has no more
  // digits than asked for, rounding the exact value gives the same digits.
  // Not so for subnormal numbers, whose few bits make a short text read back.
  std::to_chars_result r;
  if (value >= std::numeric_limits<double>::min()) {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    ReadScientific(buf, r.ptr, d);
    if (d.count <= digits) return;
  }
  r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, digits - 1);
  ReadScientific(buf, r.ptr, d);
}

}  // namespace

DecimalDigits ToDecimal(double value, int digits) {
  DecimalDigits d;
  value = std::fabs(value);
  if (value == 0 || !std::isfinite(value)) {
    d.mantissa = "0";
    return d;
  }
  FixedDigits f;
  Digits(value, std::clamp(digits, 1, 40), f);
  if (f.count == 0) {
    d.mantissa = "0";
    return d;
  }
  d.mantissa.assign(f.digits, static_cast<size_t>(f.count));
  d.exponent = f.exponent;
  return d;
}

DecimalDigits RoundDecimal(const DecimalDigits& d, int lastPower) {
  if (d.mantissa == "0") return d;
  const int keep = d.exponent - lastPower + 1;  // digits at powers >= lastPower
  if (keep >= static_cast<int>(d.mantissa.size())) return d;
  DecimalDigits r;
  if (keep < 0 || (keep == 0 && d.mantissa[0] < '5')) {
    r.mantissa = "0";
    return r;
  }
  r.exponent = d.exponent;
  r.mantissa = d.mantissa.substr(0, keep);
  if (d.mantissa[keep] >= '5') {  // half away from zero, on the decimal digits
    int i = keep - 1;
    for (; i >= 0 && r.mantissa[i] == '9'; --i) r.mantissa[i] = '0';
    if (i >= 0) {
      ++r.mantissa[i];
    } else {
      r.mantissa.insert(r.mantissa.begin(), '1');
      ++r.exponent;
    }
  }
  while (r.mantissa.size() > 1 && r.mantissa.back() == '0') r.mantissa.pop_back();
  if (r.mantissa == "0") r.exponent = 0;
  return r;
}

namespace {

void AppendAscii(std::u16string& out, std::string_view s) {
  for (char c : s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

// The digits of `d` at the powers from `high` down to `low`, zeros where it has none.
std::string DigitsAt(const DecimalDigits& d, int high, int low) {
  std::string s;
  for (int p = high; p >= low; --p) {
    const int i = d.exponent - p;
    s.push_back(d.mantissa != "0" && i >= 0 && i < static_cast<int>(d.mantissa.size()) ? d.mantissa[i] : '0');
  }
  return s;
}

}  // namespace

std::u16string FloatToStr(double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return u"#NUM!";
  std::u16string out;
  FixedDigits d;
  if (value != 0) Digits(std::fabs(value), 15, d);
  const int n = d.count;
  if (n == 0) return u"0";
  if (value < 0) out.push_back(u'-');
  if (d.exponent >= -5 && d.exponent < 15) {
    // The digit at power p is digits[exponent - p], zero outside it.
    auto digit = [&](int p) {
      const int i = d.exponent - p;
      return i >= 0 && i < n ? static_cast<char16_t>(d.digits[i]) : u'0';
    };
    for (int p = std::max(0, d.exponent); p >= 0; --p) out.push_back(digit(p));
    const int low = d.exponent - n + 1;
    if (low < 0) {
      out.push_back(fs.DecimalSeparator);
      for (int p = -1; p >= low; --p) out.push_back(digit(p));
    }
  } else {
    out.push_back(static_cast<char16_t>(d.digits[0]));
    if (n > 1) {
      out.push_back(fs.DecimalSeparator);
      for (int i = 1; i < n; ++i) out.push_back(static_cast<char16_t>(d.digits[i]));
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "E%c%02d", d.exponent < 0 ? '-' : '+', std::abs(d.exponent));
    AppendAscii(out, buf);
  }
  return out;
}

namespace {

// One element of a number picture.
struct PicToken {
  enum Kind { kDigit, kPoint, kLiteral, kExponent, kSlash } kind;
  char16_t ch = 0;        // kDigit: 0 # ?; kExponent: + or -
  std::u16string text;    // kLiteral
};

struct Picture {
  std::vector<PicToken> tokens;
  bool grouping = false;
  int scale = 0;          // thousands removed by trailing commas
  int percent = 0;
};

bool IsDigitChar(char16_t c) { return c == u'0' || c == u'#' || c == u'?'; }

Picture ParsePicture(std::u16string_view pic) {
  Picture p;
  bool seenPoint = false, seenExp = false, seenSlash = false;
  auto literal = [&](std::u16string_view s) {
    if (!p.tokens.empty() && p.tokens.back().kind == PicToken::kLiteral)
      p.tokens.back().text.append(s);
    else
      p.tokens.push_back({PicToken::kLiteral, 0, std::u16string(s)});
  };
  for (size_t i = 0; i < pic.size(); ++i) {
    const char16_t c = pic[i];
    if (c >= u'1' && c <= u'9' && !p.tokens.empty() && p.tokens.back().kind == PicToken::kSlash) {
      // A fixed denominator, zeros included: ?/100.
      size_t j = i;
      while (j < pic.size() && pic[j] >= u'0' && pic[j] <= u'9') ++j;
      literal(pic.substr(i, j - i));
      i = j - 1;
    } else if (IsDigitChar(c)) {
      p.tokens.push_back({PicToken::kDigit, c, {}});
    } else if (c == u'.' && !seenPoint && !seenExp && !seenSlash) {
      seenPoint = true;
      p.tokens.push_back({PicToken::kPoint, 0, {}});
    } else if (c == u',' && !seenExp && !seenSlash) {
      // Among the integer digits a comma groups thousands; after them it scales.
      size_t j = i;
      while (j < pic.size() && pic[j] == u',') ++j;
      const bool digitBefore = !p.tokens.empty() && p.tokens.back().kind == PicToken::kDigit;
      const bool digitAfter = j < pic.size() && IsDigitChar(pic[j]);
      if (!seenPoint && digitAfter && digitBefore) {
        p.grouping = true;
      } else if (digitBefore && !digitAfter) {
        p.scale += static_cast<int>(j - i);
      } else if (!digitBefore && !digitAfter) {
        literal(pic.substr(i, j - i));
      }
      i = j - 1;
    } else if ((c == u'E' || c == u'e') && !seenExp && !seenSlash && i + 1 < pic.size() &&
               (pic[i + 1] == u'+' || pic[i + 1] == u'-')) {
      seenExp = true;
      p.tokens.push_back({PicToken::kExponent, pic[i + 1], std::u16string(1, c)});
      ++i;
    } else if (c == u'/' && !seenExp && !seenPoint && !seenSlash && !p.tokens.empty() &&
               p.tokens.back().kind == PicToken::kDigit) {
      seenSlash = true;
      p.tokens.push_back({PicToken::kSlash, 0, {}});
    } else if (c == u'"') {
      size_t j = pic.find(u'"', i + 1);
      if (j == std::u16string_view::npos) j = pic.size();
      literal(pic.substr(i + 1, j - i - 1));
      i = j;
    } else if (c == u'\\') {
      if (i + 1 < pic.size()) literal(pic.substr(++i, 1));
    } else {
      if (c == u'%') ++p.percent;
      literal(pic.substr(i, 1));
    }
  }
  return p;
}

char16_t Fill(char16_t placeholder, char digit, bool significant) {
  if (significant) return static_cast<char16_t>(digit);
  return placeholder == u'0' ? u'0' : placeholder == u'?' ? u' ' : 0;
}

// Integer digits into the placeholders, right to left; digits left over go
// before the first placeholder, thousands separators among them.
void FillInteger(const std::vector<PicToken>& toks, size_t from, size_t to, const std::string& digits,
                 bool grouping, const TFormatSettings& fs, std::u16string& out) {
  std::vector<size_t> slots;
  for (size_t i = from; i < to; ++i)
    if (toks[i].kind == PicToken::kDigit) slots.push_back(i);
  const int nd = digits == "0" ? 0 : static_cast<int>(digits.size());  // zero has no significant digit
  const int ns = static_cast<int>(slots.size());
  std::vector<std::u16string> slotText(ns);
  for (int k = 0; k < ns; ++k) {
    const int fromRight = ns - 1 - k;
    const int di = nd - 1 - fromRight;
    if (di >= 0) slotText[k].push_back(static_cast<char16_t>(digits[di]));
    else if (char16_t f = Fill(toks[slots[k]].ch, '0', false)) slotText[k].push_back(f);
  }
  if (ns > 0 && nd > ns) {
    std::u16string extra;
    for (int di = 0; di < nd - ns; ++di) extra.push_back(static_cast<char16_t>(digits[di]));
    slotText[0] = extra + slotText[0];
  }
  // Grouping counts the digit positions shown, from the units leftwards.
  int shown = 0;
  for (int k = ns - 1; k >= 0; --k) {
    std::u16string grouped;
    for (int c = static_cast<int>(slotText[k].size()) - 1; c >= 0; --c) {
      const char16_t ch = slotText[k][c];
      if (grouping && ch >= u'0' && ch <= u'9') {
        if (shown > 0 && shown % 3 == 0) grouped.insert(grouped.begin(), fs.ThousandSeparator);
        ++shown;
      }
      grouped.insert(grouped.begin(), ch);
    }
    slotText[k] = grouped;
  }
  int k = 0;
  for (size_t i = from; i < to; ++i) {
    if (toks[i].kind == PicToken::kDigit) out += slotText[k++];
    else if (toks[i].kind == PicToken::kLiteral) out += toks[i].text;
  }
}

// Fraction digits into the placeholders, left to right; trailing zeros under
// # and ? are dropped (blank under ?). Returns the places that show.
int FillFraction(const std::vector<PicToken>& toks, size_t from, size_t to, const std::string& digits,
                  std::u16string& out) {
  std::vector<size_t> slots;
  for (size_t i = from; i < to; ++i)
    if (toks[i].kind == PicToken::kDigit) slots.push_back(i);
  size_t last = 0;  // placeholders up to here show their digit
  for (size_t k = 0; k < slots.size(); ++k)
    if ((k < digits.size() && digits[k] != '0') || toks[slots[k]].ch == u'0') last = k + 1;
  size_t k = 0;
  int shown = 0;
  for (size_t i = from; i < to; ++i) {
    if (toks[i].kind == PicToken::kDigit) {
      const char d = k < digits.size() ? digits[k] : '0';
      if (k < last) out.push_back(static_cast<char16_t>(d)), ++shown;
      else if (toks[i].ch == u'?') out.push_back(u' '), ++shown;
      ++k;
    } else if (toks[i].kind == PicToken::kLiteral) {
      out += toks[i].text;
    }
  }
  return shown;
}

std::string IntegerDigits(const DecimalDigits& d) {
  if (d.mantissa == "0" || d.exponent < 0) return "0";
  return DigitsAt(d, d.exponent, 0);
}

std::string Itoa(long long v) { return std::to_string(v); }

// Denominators of a fraction picture: at most nine digits, under ? or # or fixed.
constexpr int kMaxDenominatorDigits = 9;
// Numerators of an improper fraction (no integer part) stay within this.
constexpr long long kMaxNumerator = 999999999999999999;

// The fraction num/den nearest to x (0 <= x < 1) with den <= maxDen, the
// smaller denominator on a tie: the continued fraction's last convergent
// within the bound, or the semiconvergent after it when that is nearer.
void BestFraction(double x, long long maxDen, long long& num, long long& den) {
  long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double r = x;
  for (int step = 0; step < 64; ++step) {
    const double fa = std::floor(r);
    const long long a = fa > static_cast<double>(maxDen) ? maxDen + 1 : static_cast<long long>(fa);
    if (q1 > 0 && a > (maxDen - q0) / q1) break;
    const long long p2 = a * p1 + p0, q2 = a * q1 + q0;
    p0 = p1; q0 = q1; p1 = p2; q1 = q2;
    const double f = r - fa;
    if (f <= 0 || q1 >= maxDen) break;
    r = 1 / f;
  }
  num = p1;
  den = q1;
  if (q1 > 0 && q1 < maxDen) {
    const long long k = (maxDen - q0) / q1;
    if (k > 0) {
      const long long ps = p0 + k * p1, qs = q0 + k * q1;
      const double es = std::fabs(x - static_cast<double>(ps) / static_cast<double>(qs));
      const double ec = std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1));
      if (es < ec - 1e-12) { num = ps; den = qs; }
    }
  }
  if (den <= 0) { num = 0; den = 1; }
}

}  // namespace

std::u16string FormatFloat(std::u16string_view picture, double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return u"#NUM!";
  const Picture p = ParsePicture(picture);
  const auto& t = p.tokens;
  double x = value;
  for (int i = 0; i < p.percent; ++i) x *= 100;
  for (int i = 0; i < p.scale; ++i) x /= 1000;
  if (!std::isfinite(x)) return u"#NUM!";
  size_t point = t.size(), exp = t.size(), slash = t.size();
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind == PicToken::kPoint) point = i;
    if (t[i].kind == PicToken::kExponent) exp = i;
    if (t[i].kind == PicToken::kSlash) slash = i;
  }
  auto countDigits = [&](size_t from, size_t to) {
    int n = 0;
    for (size_t i = from; i < to && i < t.size(); ++i) n += t[i].kind == PicToken::kDigit;
    return n;
  };
  std::u16string out;
  const size_t mantEnd = std::min(exp, t.size());

  if (slash < t.size()) {
    // Fraction: numerator placeholders right before the slash, an optional
    // integer part before them (set off by a literal), then the denominator.
    size_t numStart = slash;
    while (numStart > 0 && t[numStart - 1].kind == PicToken::kDigit) --numStart;
    const bool hasInt = countDigits(0, numStart) > 0;
    size_t intEnd = numStart;  // after the integer part's last placeholder
    while (intEnd > 0 && t[intEnd - 1].kind != PicToken::kDigit) --intEnd;
    size_t denEnd = slash + 1;
    std::u16string fixedDen;
    while (denEnd < t.size() && t[denEnd].kind == PicToken::kDigit) ++denEnd;
    if (denEnd == slash + 1 && denEnd < t.size() && t[denEnd].kind == PicToken::kLiteral) {
      const std::u16string& s = t[denEnd].text;
      size_t n = 0;
      while (n < s.size() && s[n] >= u'0' && s[n] <= u'9') ++n;
      fixedDen = s.substr(0, n);
    }
    double ax = std::fabs(x);
    if (ax >= 1e15) return FloatToStr(value, fs);  // beyond the digits a fraction can show
    // Without an integer part the whole number goes into the numerator.
    const long long whole = static_cast<long long>(std::floor(ax));
    long long ip = hasInt ? whole : 0;
    const double frac = ax - static_cast<double>(whole);
    long long num = 0, den = 1;
    if (!fixedDen.empty()) {
      // A fixed denominator past nine digits shows the general form.
      if (fixedDen.size() > static_cast<size_t>(kMaxDenominatorDigits)) return FloatToStr(value, fs);
      den = 0;
      for (char16_t ch : fixedDen) den = den * 10 + (ch - u'0');
      if (den == 0) den = 1;  // a quoted "0" after the slash
      num = std::llround(frac * static_cast<double>(den));
    } else {
      long long maxDen = 1;
      for (int i = std::min(countDigits(slash + 1, denEnd), kMaxDenominatorDigits); i > 0; --i) maxDen *= 10;
      BestFraction(frac, std::max(1LL, maxDen - 1), num, den);
    }
    if (hasInt && num == den) { ++ip; num = 0; }
    if (!hasInt && whole > 0) {
      if (whole > (kMaxNumerator - num) / den) return FloatToStr(value, fs);
      num += whole * den;
    }
    if (value < 0 && (ip != 0 || num != 0)) out.push_back(u'-');
    if (hasInt && !(ip == 0 && num == 0)) {
      std::u16string intPart;
      FillInteger(t, 0, num == 0 ? intEnd : numStart, ip == 0 ? "0" : Itoa(ip), p.grouping, fs, intPart);
      out += intPart;
    }
    if (hasInt && num == 0) {
      // A whole number: the fraction's place stays blank.
      // A fixed denominator is not blanked: only the places up to it.
      for (size_t i = intEnd; i < t.size(); ++i)
        out.append(t[i].kind != PicToken::kLiteral ? 1 : t[i].text.size() - (i == slash + 1 ? fixedDen.size() : 0), u' ');
      if (ip == 0) out = (value < 0 ? u"-0" : u"0") + out;
      return out;
    }
    std::u16string numText;
    FillInteger(t, numStart, slash, num == 0 ? "0" : Itoa(num), false, fs, numText);
    if (num == 0 && numText.find(u'0') == std::u16string::npos) {
      // A zero numerator still shows its digit, in the last place.
      if (!numText.empty() && numText.back() == u' ') numText.back() = u'0';
      else numText.push_back(u'0');
    }
    out += numText;
    out.push_back(u'/');
    if (!fixedDen.empty()) {
      for (size_t i = slash + 1; i < t.size(); ++i)
        if (t[i].kind == PicToken::kLiteral) out += t[i].text;
      return out;
    }
    // The denominator is padded on the right under ?.
    const std::string dd = Itoa(den);
    std::u16string denText;
    int slots = countDigits(slash + 1, denEnd);
    for (char ch : dd) denText.push_back(static_cast<char16_t>(ch));
    for (int i = static_cast<int>(dd.size()); i < slots; ++i)
      if (t[slash + 1 + i].ch == u'?') denText.push_back(u' ');
      else if (t[slash + 1 + i].ch == u'0') denText.push_back(u'0');
    out += denText;
    for (size_t i = denEnd; i < t.size(); ++i)
      if (t[i].kind == PicToken::kLiteral) out += t[i].text;
    return out;
  }

  const int fracDigits = countDigits(point + 1 < mantEnd ? point + 1 : mantEnd, mantEnd);
  const int intDigits = countDigits(0, std::min(point, mantEnd));
  DecimalDigits d = ToDecimal(x, 15);
  int exponent = 0;
  if (exp < t.size()) {
    if (d.mantissa != "0") {
      // The integer placeholders hold one digit, or with a leading # a
      // multiple of their count of powers (engineering form).
      size_t first = 0;
      while (first < t.size() && t[first].kind != PicToken::kDigit) ++first;
      const int ni = std::max(1, intDigits);
      const bool engineering = ni > 1 && first < t.size() && t[first].ch == u'#';
      auto place = [&](int e) {
        if (engineering) return static_cast<int>(std::floor(static_cast<double>(e) / ni)) * ni;
        return e - (ni - 1);
      };
      exponent = place(d.exponent);
      DecimalDigits r = d;
      r.exponent -= exponent;
      r = RoundDecimal(r, -fracDigits);
      if (r.exponent + exponent != d.exponent && place(r.exponent + exponent) != exponent) {
        exponent = place(r.exponent + exponent);  // 9.99 rounded up to 10.0
        r = d;
        r.exponent -= exponent;
        r = RoundDecimal(r, -fracDigits);
      }
      d = r;
    }
  } else {
    d = RoundDecimal(d, -fracDigits);
  }
  const bool zero = d.mantissa == "0";
  if (value < 0 && !zero) out.push_back(u'-');
  FillInteger(t, 0, std::min(point, mantEnd), IntegerDigits(d), p.grouping, fs, out);
  if (point < mantEnd) {
    std::u16string frac;
    // The point shows only with a decimal place after it: 3 under 0.# is "3".
    if (FillFraction(t, point + 1, mantEnd, fracDigits > 0 ? DigitsAt(d, -1, -fracDigits) : "", frac) > 0)
      out.push_back(fs.DecimalSeparator);
    out += frac;
  }
  if (exp < t.size()) {
    out += t[exp].text;
    if (exponent < 0) out.push_back(u'-');
    else if (t[exp].ch == u'+') out.push_back(u'+');
    FillInteger(t, exp + 1, t.size(), Itoa(std::abs(exponent)), false, fs, out);
  }
  return out;
}

bool DecodeSerial(double serial, DateTimeParts& out) {
  if (!std::isfinite(serial) || serial < -693593.0 || serial > 2958466.0) return false;
  // Milliseconds since 30 December 1899, rounded half away from zero.
  const long long ms = std::llround(serial * 86400000.0);
  long long days = ms / 86400000, rest = ms % 86400000;
  if (rest < 0) { rest += 86400000; --days; }
  // Negative serials count the time forwards from midnight of their day, as
  // the runtime does: -1.25 is 29 December 1899 06:00.
  if (serial < 0 && rest != 0) { days += 1; rest = 86400000 - rest; }
  // Civil date from days since 1970-01-01 (1899-12-30 is day -25569).
  long long z = days - 25569 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  if (y < 1 || y > 9999) return false;
  out.year = static_cast<int>(y);
  out.month = static_cast<int>(m);
  out.day = static_cast<int>(d);
  out.hour = static_cast<int>(rest / 3600000);
  out.minute = static_cast<int>(rest / 60000 % 60);
  out.second = static_cast<int>(rest / 1000 % 60);
  out.millisecond = static_cast<int>(rest % 1000);
  const long long dow = (days - 25569 + 4) % 7;  // 1970-01-01 was a Thursday
  out.dayOfWeek = static_cast<int>(dow < 0 ? dow + 7 : dow);
  return true;
}

namespace {

void AppendNumber(std::u16string& out, int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  AppendAscii(out, buf);
}

bool StartsWithNoCase(std::u16string_view s, size_t i, std::u16string_view w) {
  if (i + w.size() > s.size()) return false;
  for (size_t k = 0; k < w.size(); ++k) {
    char16_t a = s[i + k], b = w[k];
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  return true;
}

void FormatParts(std::u16string_view pat, const DateTimeParts& t, const TFormatSettings& fs,
                 std::u16string& out, int depth) {
  bool twelve = false;
  for (size_t i = 0; i < pat.size(); ++i)
    if (StartsWithNoCase(pat, i, u"AM/PM") || StartsWithNoCase(pat, i, u"A/P") || StartsWithNoCase(pat, i, u"AMPM"))
      twelve = true;
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  for (size_t i = 0; i < pat.size();) {
    const char16_t c = pat[i];
    const char16_t u = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    size_t n = 1;
    while (i + n < pat.size() && (pat[i + n] == c || pat[i + n] == (u == c ? static_cast<char16_t>(c + 32) : u))) ++n;
    if (c == u'"' || c == u'\'') {
      size_t j = pat.find(c, i + 1);
      if (j == std::u16string_view::npos) j = pat.size();
      out.append(pat.substr(i + 1, j - i - 1));
      i = j + 1;
      continue;
    }
    if (u == u'A' && StartsWithNoCase(pat, i, u"AM/PM")) {
      out += t.hour < 12 ? fs.TimeAMString : fs.TimePMString;
      i += 5;
      continue;
    }
    if (u == u'A' && StartsWithNoCase(pat, i, u"A/P")) {
      const bool lower = c == u'a';
      out.push_back(t.hour < 12 ? (lower ? u'a' : u'A') : (lower ? u'p' : u'P'));
      i += 3;
      continue;
    }
    if (u == u'A' && StartsWithNoCase(pat, i, u"AMPM")) {
      out += t.hour < 12 ? fs.TimeAMString : fs.TimePMString;
      i += 4;
      continue;
    }
    switch (u) {
      case u'D':
        if (n == 1) AppendNumber(out, t.day, 1);
        else if (n == 2) AppendNumber(out, t.day, 2);
        else if (n == 3) out += fs.ShortDayNames[t.dayOfWeek];
        else out += fs.LongDayNames[t.dayOfWeek];
        break;
      case u'M':
        if (n == 1) AppendNumber(out, t.month, 1);
        else if (n == 2) AppendNumber(out, t.month, 2);
        else if (n == 3) out += fs.ShortMonthNames[t.month - 1];
        else out += fs.LongMonthNames[t.month - 1];
        break;
      case u'Y':
        if (n <= 2) AppendNumber(out, t.year % 100, 2);
        else AppendNumber(out, t.year, 4);
        break;
      case u'H': AppendNumber(out, twelve ? hour12 : t.hour, n >= 2 ? 2 : 1); break;
      case u'N': AppendNumber(out, t.minute, n >= 2 ? 2 : 1); break;
      case u'S': AppendNumber(out, t.second, n >= 2 ? 2 : 1); break;
      case u'Z': AppendNumber(out, t.millisecond, n >= 3 ? 3 : 1); break;
      case u'C':
        if (depth == 0) {
          FormatParts(fs.ShortDateFormat, t, fs, out, 1);
          if (t.hour || t.minute || t.second || t.millisecond) {
            out.push_back(u' ');
            FormatParts(fs.LongTimeFormat, t, fs, out, 1);
          }
        }
        break;
      case u'/': out.append(n, fs.DateSeparator); break;
      case u':': out.append(n, fs.TimeSeparator); break;
      default: out.append(pat.substr(i, n)); break;
    }
    i += n;
  }
}

}  // namespace

std::u16string FormatDateTime(std::u16string_view pattern, double serial, const TFormatSettings& fs) {
  DateTimeParts t;
  if (!DecodeSerial(serial, t)) return FloatToStr(serial, fs);
  std::u16string out;
  FormatParts(pattern.empty() ? std::u16string_view(u"c") : pattern, t, fs, out, 0);
  return out;
}

std::u16string_view ErrorText(int code) noexcept {
  switch (code) {
    case 0x00: return u"#NULL!";
    case 0x07: return u"#DIV/0!";
    case 0x0F: return u"#VALUE!";
    case 0x17: return u"#REF!";
    case 0x1D: return u"#NAME?";
    case 0x24: return u"#NUM!";
    case 0x2A: return u"#N/A";
  }
  return {};
}

std::u16string FloattoHTML(double value) {
  if (!std::isfinite(value) || std::fabs(value) > 1e15) return u"0";
  const long long tenths = std::llround(value * 10);
  if (tenths == 0) return u"0";
  std::u16string out;
  if (tenths < 0) out.push_back(u'-');
  const unsigned long long t = static_cast<unsigned long long>(tenths < 0 ? -tenths : tenths);
  if (t >= 10) AppendAscii(out, std::to_string(t / 10));
  if (t % 10 != 0) {
    out.push_back(u'.');
    out.push_back(static_cast<char16_t>(u'0' + t % 10));
  }
  return out;
}

std::u16string VarToText(const Variant& value, const TFormatSettings& fs) {
  switch (value.Type()) {
    case VarType::Boolean: return value.AsBoolean() ? u"True" : u"False";
    case VarType::Integer: return FloatToStr(value.AsInteger(), fs);
    case VarType::Double: return FloatToStr(value.AsDouble(), fs);
    case VarType::Date: {
      // The seconds are shown whole: round to the second before deciding midnight.
      const double serial = std::round(value.AsDouble() * 86400.0) / 86400.0;
      return FormatDateTime(u"c", serial, fs);
    }
    case VarType::String: return value.AsString();
    case VarType::Error: return std::u16string(ErrorText(value.AsInteger()));
    default: return {};
  }
}

}  // namespace tessel::platform
