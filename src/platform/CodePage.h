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

// UTF-8 <-> UTF-16, for file names and hosts that speak UTF-8.
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);

}  // namespace tessel::platform
