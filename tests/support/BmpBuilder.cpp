/*
 * Builds a BMP file in memory by appending headers, masks, colour table and pixel data in stored
 * order, low byte first. The file size and pixel offset depend on what follows, so MakeBmp writes
 * zeros and patches them once the buffer has grown that far.
 */
#include "support/BmpBuilder.h"

namespace tessel::test {
namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
  std::vector<uint8_t> b = {'B', 'M'};
  Put32(b, 0);  // file size, set below
  Put32(b, 0);
  Put32(b, 0);  // offset of the pixels, set below
  Put32(b, s.headerSize);
  if (s.headerSize == 12) {
    Put16(b, uint32_t(s.width));
    Put16(b, uint32_t(s.height));
    Put16(b, 1);
    Put16(b, s.bitCount);
  } else {
    Put32(b, uint32_t(s.width));
    Put32(b, uint32_t(s.height));
    Put16(b, 1);
    Put16(b, s.bitCount);
    Put32(b, s.compression);
    Put32(b, 0);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, s.colorsUsed);
    Put32(b, 0);
    // Masks sit in the header from 52 bytes on, else behind it.
    size_t maskAt = b.size();
    while (b.size() < 14 + size_t(s.headerSize)) b.push_back(0);
    // maskAt is 54, which is byte 40 of the info header. A 52-byte header has room for three masks
    // and a 56-byte one for four; further masks are dropped.
    if (s.headerSize > 40)
      for (size_t i = 0; i < s.masks.size() && 40 + 4 * i + 4 <= s.headerSize; ++i) Set32(b, maskAt + 4 * i, s.masks[i]);
    else
      for (uint32_t m : s.masks) Put32(b, m);
  }
  for (uint32_t c : s.palette) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
    b.push_back(uint8_t(c >> 16));
    if (s.headerSize != 12) b.push_back(0);
  }
  Set32(b, 10, uint32_t(b.size()));
  if (!s.rleData.empty()) {
    b.insert(b.end(), s.rleData.begin(), s.rleData.end());
  } else {
    const size_t n = s.rows.size();
    // Rows are padded to a multiple of four bytes: three 24-bit pixels are 72 bits, and (72 + 31)
    // / 32 * 4 gives 12 bytes. A row must not hold more than `width` values, as its buffer has
    // just this size.
    const size_t stride = (size_t(s.width) * s.bitCount + 31) / 32 * 4;
    for (size_t i = 0; i < n; ++i) {
      // A positive height means the bottom row is stored first.
      const std::vector<uint32_t>& row = s.rows[s.height < 0 ? i : n - 1 - i];
      std::vector<uint8_t> r(stride, 0);
      for (size_t x = 0; x < row.size(); ++x) {
        const uint32_t v = row[x];
        switch (s.bitCount) {
          // The leftmost pixel takes the highest bit: x = 9 lands in byte 1, bit 6.
          case 1: r[x / 8] |= uint8_t((v & 1) << (7 - x % 8)); break;
          case 4: r[x / 2] |= uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
          case 8: r[x] = uint8_t(v); break;
          case 16: r[2 * x] = uint8_t(v), r[2 * x + 1] = uint8_t(v >> 8); break;
          case 24: r[3 * x] = uint8_t(v), r[3 * x + 1] = uint8_t(v >> 8), r[3 * x + 2] = uint8_t(v >> 16); break;
          default: for (int k = 0; k < 4; ++k) r[4 * x + k] = uint8_t(v >> (8 * k));
        }
      }
      b.insert(b.end(), r.begin(), r.end());
    }
  }
  Set32(b, 2, uint32_t(b.size()));
  return b;
}

}  // namespace tessel::test
