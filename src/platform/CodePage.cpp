#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include <cstring>
#include <string>

namespace tessel::platform {
namespace {

// Windows-1252 0x80..0x9F; the rest of the page is Latin-1. Undefined slots map to themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string IconvName(int codePage) {
  switch (codePage) {
    case 10000: return "MACINTOSH";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 65001: return "UTF-8";
    default: return "CP" + std::to_string(codePage);
  }
}

bool UsesBuiltIn(int codePage) { return codePage == 1252 || codePage == 1200 || codePage == 367 || codePage <= 0; }

std::u16string Decode1252(const uint8_t* p, size_t n, bool latin1) {
  std::u16string out(n, u'\0');
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    out[i] = (!latin1 && b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
  }
  return out;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// UTF-16 code units of the character at `s[i]`: 2 for a surrogate pair, else 1.
size_t CharUnits(std::u16string_view s, size_t i) {
  return IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1]) ? 2 : 1;
}

// A character outside the page becomes one "?", a surrogate pair included.
std::string Encode1252(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i += CharUnits(s, i)) {
    const char16_t c = s[i];
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += char(c);
      continue;
    }
    char r = '?';
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == c) { r = char(0x80 + k); break; }
    out += r;
  }
  return out;
}

// Runs iconv over the whole input; false when the page is unknown to iconv.
bool Convert(const std::string& to, const std::string& from, const char* in, size_t inSize,
             std::string& out) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char buf[1024];
  char* src = const_cast<char*>(in);
  size_t left = inSize;
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, sizeof buf - room);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An unmappable or cut sequence becomes one "?": from UTF-16 the whole
      // character is skipped (two units for a surrogate pair), into UTF-16
      // one input byte.
      size_t skip = 1;
      if (from == "UTF-16LE") {
        const auto unit = [&](size_t at) { return char16_t(uint8_t(src[at]) | uint8_t(src[at + 1]) << 8); };
        skip = left >= 4 && IsHighSurrogate(unit(0)) && IsLowSurrogate(unit(2)) ? 4 : 2;
        skip = std::min(skip, left);
      }
      src += skip;
      left -= skip;
      if (to == "UTF-16LE") out.append("\x3F\x00", 2);
      else out += '?';
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace

std::u16string DecodeCodePage(const uint8_t* data, size_t size, int codePage) {
  if (size == 0) return {};
  if (UsesBuiltIn(codePage) || codePage == 28591) return Decode1252(data, size, codePage == 1200 || codePage == 28591);
  std::string bytes;
  if (!Convert("UTF-16LE", IconvName(codePage), reinterpret_cast<const char*>(data), size, bytes))
    return Decode1252(data, size, false);
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::string EncodeCodePage(std::u16string_view s, int codePage) {
  if (s.empty()) return {};
  if (UsesBuiltIn(codePage)) return Encode1252(s);
  std::string out;
  if (!Convert(IconvName(codePage), "UTF-16LE", reinterpret_cast<const char*>(s.data()), s.size() * 2, out))
    return Encode1252(s);
  return out;
}

std::string EncodeCodePageWithin(std::u16string_view s, size_t maxBytes, int codePage) {
  // Every character takes at least one byte, so at most maxBytes units can fit.
  s = CutUtf16(s, maxBytes);
  std::string out = EncodeCodePage(s, codePage);
  if (out.size() <= maxBytes) return out;
  // A multi-byte page: the byte count grows with the prefix, so the longest
  // prefix that fits is found by bisection over its length in code units.
  size_t lo = 0, hi = s.size();
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (EncodeCodePage(CutUtf16(s, mid), codePage).size() <= maxBytes)
      lo = mid;
    else
      hi = mid - 1;
  }
  return EncodeCodePage(CutUtf16(s, lo), codePage);
}

std::string ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = uint8_t(s[i]);
    uint32_t c;
    size_t len;
    if (b < 0x80) { c = b; len = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; }
    else { out += u'\xFFFD'; ++i; continue; }
    if (i + len > s.size()) { out += u'\xFFFD'; break; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      const uint8_t cb = uint8_t(s[i + k]);
      if ((cb & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) { out += u'\xFFFD'; ++i; continue; }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

}  // namespace tessel::platform
