#include "export/qxShownCell.h"

#include <string>

#include "platform/CodePage.h"

namespace tessel::shown {

namespace {

// The 1252 byte of the characters that code page places at 0x80..0x9F.
struct Upper1252 {
  char16_t ch[32];
  Upper1252() {
    for (int b = 0; b < 32; ++b) {
      const uint8_t byte = static_cast<uint8_t>(0x80 + b);
      const std::u16string u = platform::DecodeCodePage(&byte, 1, 1252);
      // Bytes the page leaves undefined decode to C1 controls: no character maps to them.
      ch[b] = u.size() == 1 && (u[0] < 0x80 || u[0] > 0x9F) ? u[0] : 0;
    }
  }
};

}  // namespace

uint8_t Byte1252(char32_t c) {
  static const Upper1252 upper;
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  if (c >= 0x80 && c <= 0x9F) return 0;
  for (int b = 0; b < 32; ++b)
    if (upper.ch[b] == c) return static_cast<uint8_t>(0x80 + b);
  return 0;
}

}  // namespace tessel::shown
