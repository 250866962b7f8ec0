// Number and date-time text: the regional settings and the formatting routines
// that shown values, TEXT and the CSV saver share. Nothing here reads the
// environment; the host sets what it wants through FormatSettings().
#pragma once

#include <string>
#include <string_view>

#include "tessel/Variant.h"

namespace tessel::platform {

struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandSeparator = u',';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  // Patterns of FormatDateTime: "/" and ":" stand for the two separators.
  std::u16string ShortDateFormat = u"m/d/yyyy";
  std::u16string LongTimeFormat = u"h:nn:ss AM/PM";
  std::u16string TimeAMString = u"AM";
  std::u16string TimePMString = u"PM";
  std::u16string ShortMonthNames[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                        u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  std::u16string LongMonthNames[12] = {u"January", u"February", u"March",     u"April",
                                       u"May",     u"June",     u"July",      u"August",
                                       u"September", u"October", u"November", u"December"};
  std::u16string ShortDayNames[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  std::u16string LongDayNames[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                    u"Thursday", u"Friday", u"Saturday"};
};

// The settings every routine uses when none is given: en-US until the host
// changes them.
TFormatSettings& FormatSettings();

// The decimal digits of |value| rounded to `digits` significant digits:
// `mantissa` holds them without trailing zeros ("0" for zero), `exponent` is
// the power of ten of the first digit. Non-finite values are not handled.
struct DecimalDigits {
  std::string mantissa;
  int exponent = 0;
};
DecimalDigits ToDecimal(double value, int digits = 15);
// `d` rounded half away from zero to keep the digits up to the power of ten
// `lastPower` (0 = units, -2 = hundredths).
DecimalDigits RoundDecimal(const DecimalDigits& d, int lastPower);

// The general form: at most 15 significant digits, trailing zeros dropped,
// fixed for magnitudes from 0.00001 with at most 15 integer digits, otherwise
// scientific as 1.5E+21 / 1E-07. Non-finite values give "#NUM!".
std::u16string FloatToStr(double value, const TFormatSettings& fs = FormatSettings());

// A number under a picture of 0 # . , and literals: thousands grouping when a
// comma stands among the integer digits, decimals rounded half away from zero.
std::u16string FormatFloat(std::u16string_view picture, double value,
                           const TFormatSettings& fs = FormatSettings());

// A date-time serial (days since 30 December 1899) under a pattern of the
// runtime's letters: d dd ddd dddd, m mm mmm mmmm, yy yyyy, h hh, n nn, s ss,
// z zzz, AM/PM am/pm A/P a/p ampm, c (short date and long time), / and : for
// the separators, quoted literals. Outside years 1 to 9999 the general form.
std::u16string FormatDateTime(std::u16string_view pattern, double serial,
                              const TFormatSettings& fs = FormatSettings());

// A length for HTML and CSS: rounded half away from zero to one decimal, a
// point as separator, no zero before it and no trailing ".0" (.5, 1.5, 2);
// "0" for zero and for values that are not finite.
std::u16string FloattoHTML(double value);

// The calendar fields of a serial, rounded to milliseconds; false outside
// years 1 to 9999 or for a non-finite serial.
struct DateTimeParts {
  int year, month, day, hour, minute, second, millisecond, dayOfWeek;  // dayOfWeek 0 = Sunday
};
bool DecodeSerial(double serial, DateTimeParts& out);

// The text of a spreadsheet error code ("#DIV/0!"); empty for an unknown code.
std::u16string_view ErrorText(int code) noexcept;

// A value as text without a number format: Empty and Null empty, Boolean
// True/False, numbers the general form, dates the short date and long time
// (no time at midnight), errors their text, text itself; arrays empty.
std::u16string VarToText(const Variant& value, const TFormatSettings& fs = FormatSettings());

}  // namespace tessel::platform
