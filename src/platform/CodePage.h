// Conversion between UTF-16 and the 8-bit code pages of BIFF5 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::platform {

// The code page that stands for the system's ANSI code page where the file
// format leaves 8-bit text without a code page of its own.
constexpr int kDefaultCodePage = 1252;

// 8-bit text in `codePage` to UTF-16. Code page 1200 (UTF-16) is not an 8-bit
// page: such bytes are taken as Latin-1. Unknown pages fall back to 1252.
std::u16string DecodeCodePage(const uint8_t* data, size_t size, int codePage);
inline std::u16string DecodeCodePage(std::string_view s, int codePage) {
  return DecodeCodePage(reinterpret_cast<const uint8_t*>(s.data()), s.size(), codePage);
}
// UTF-16 to 8-bit text in `codePage`; characters the page lacks become '?'.
std::string EncodeCodePage(std::u16string_view s, int codePage);
// The longest prefix of whole characters of `s` whose 8-bit form in
// `codePage` takes at most `maxBytes` bytes, in that form. A double-byte
// character that would not fit is left out, never cut in half.
std::string EncodeCodePageWithin(std::u16string_view s, size_t maxBytes, int codePage);

// The first `maxUnits` code units of `s` (all of it when shorter), one fewer
// when they would end between the two halves of a surrogate pair.
constexpr std::u16string_view CutUtf16(std::u16string_view s, size_t maxUnits) noexcept {
  if (s.size() <= maxUnits) return s;
  if (maxUnits > 0 && s[maxUnits - 1] >= 0xD800 && s[maxUnits - 1] < 0xDC00) --maxUnits;
  return s.substr(0, maxUnits);
}

// UTF-8 <-> UTF-16, for file names and hosts that speak UTF-8.
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);

}  // namespace tessel::platform
