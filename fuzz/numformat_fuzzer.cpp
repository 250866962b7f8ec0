// libFuzzer target: a number format and a value. Byte 0 picks the value's
// kind, bytes 1-8 hold a double; the rest is the format (one character a
// byte, or UTF-16LE when bit 7 of byte 0 is set), and for a text value the
// part after the first NUL is the text. Every rendering must return, in
// bounded time, and the CSV of the value must be written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "export/qxCSV.h"
#include "formula/qxStandard.h"
#include "platform/FormatSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessel;
  if (size < 9) return 0;
  const uint8_t kind = data[0];
  double number;
  std::memcpy(&number, data + 1, sizeof number);
  std::u16string rest;
  if (kind & 0x80) {
    for (size_t i = 9; i + 1 < size; i += 2) rest.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  } else {
    for (size_t i = 9; i < size; ++i) rest.push_back(data[i]);
  }
  std::u16string format = rest, text;
  if (const size_t nul = rest.find(u'\0'); nul != std::u16string::npos) {
    format = rest.substr(0, nul);
    text = rest.substr(nul + 1);
  }

  Variant value;
  switch (kind % 8) {
    case 0: value = Variant(number); break;
    case 1: value = Variant::Date(number); break;
    case 2: value = Variant(static_cast<int>(data[1] | data[2] << 8) - 32768); break;
    case 3: value = Variant(data[1] % 2 == 0); break;
    case 4: value = Variant(text); break;
    case 5: value = Variant::Error(data[1] % 0x30); break;
    case 6: value = Variant::Null(); break;
    default: value = Variant(); break;
  }

  TXLSFormater f;
  (void)f.GetDisplayValue(value, format);
  (void)f.GetDisplayValue(value, format, true);
  (void)f.isDateFormat(format);
  std::u16string p, n, z, o, prefix, picture, suffix, colour;
  double multiplier = 1;
  f.ParseNumberFormat(format, p, n, z, o);
  f.ParseFormat(p, prefix, picture, suffix, colour, multiplier);
  std::u16string copy = format;
  (void)f.ExtractColor(copy, colour);
  (void)DelocalizeFormat(format);
  (void)f.StringToHTML(format);
  // The platform routines take the whole text as their picture.
  (void)platform::FormatFloat(format, number);
  (void)platform::FormatDateTime(format, number);
  (void)platform::VarToText(value);

  TMemoryStream out;
  TXLSCSVSaver csv(kind & 0x40);
  if (csv.SaveAs(out, Variant::List({value, Variant(format)})) != 1) __builtin_trap();
  return 0;
}
