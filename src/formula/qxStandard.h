// Values shown under number formats: the text a cell shows, plainly or as an
// HTML fragment, and the letters that turn a localised date format into the
// ones the renderer reads.
#pragma once

#include <string>
#include <string_view>

#include "tessel/Variant.h"

namespace tessel {

// Localised date letters and what DelocalizeFormat makes of them (D M Y h m s).
extern char16_t LocalFormatDayIdentifier;
extern char16_t LocalFormatMonthIdentifier;
extern char16_t LocalFormatYearIdentifier;
extern char16_t LocalFormatHourIdentifier;
extern char16_t LocalFormatMinuteIdentifier;
extern char16_t LocalFormatSecondIdentifier;

std::u16string DelocalizeFormat(std::u16string_view Format);

class TXLSFormater {
 public:
  std::u16string GetDisplayValue(const Variant& Value, std::u16string_view NumberFormat) const {
    return GetDisplayValue(Value, NumberFormat, false);
  }
  std::u16string GetDisplayValue(const Variant& Value, std::u16string_view NumberFormat, bool HtmlStyle) const;

  std::u16string StringToHTML(std::u16string_view Value) const;
  // Numbers, Booleans, Empty and Null align right; dates, text and the rest do not.
  bool ISRightHAlign(const Variant& Value) const;
  // Takes the first of [red] [green] [blue] [black] [maroon] [yellow] [white]
  // (any case) out of Format; Colour is its lower-case name.
  bool ExtractColor(std::u16string& Format, std::u16string& Colour) const;
  // The four sections; a missing negative, zero or other section is the positive one.
  void ParseNumberFormat(std::u16string_view Format, std::u16string& Positive, std::u16string& Negative,
                         std::u16string& Zero, std::u16string& Other) const;
  // A section as literal prefix, picture and literal suffix, with its colour
  // and the factor its % signs apply.
  void ParseFormat(std::u16string_view Section, std::u16string& Prefix, std::u16string& Picture,
                   std::u16string& Suffix, std::u16string& Colour, double& Multiplier) const;
  // Whether the format shows date or time parts (letters in quotes, after a
  // backslash or in brackets other than [h] [m] [s] do not count).
  bool isDateFormat(std::u16string_view Format) const;

  std::u16string FormatString(const Variant& Value, bool HtmlStyle) const;
  std::u16string FormatBoolean(const Variant& Value, bool HtmlStyle) const;
  std::u16string FormatDouble(std::u16string_view NumberFormat, double Value, bool HtmlStyle) const;

 private:
  std::u16string ToHtml(std::u16string Text, std::u16string_view Colour) const;
};

}  // namespace tessel
