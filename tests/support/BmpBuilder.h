// BMP files made in a test: any header size, depth, compression and colour
// table, with the pixel values given row by row from the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel::test {

struct BmpSpec {
  uint32_t headerSize = 40;  // 12 (core), 40, 52, 56, 108, 124
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top-down
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;                     // the header's count (0: as the depth allows)
  std::vector<uint32_t> palette;               // 0xRRGGBB, written as stored (BGR0, or BGR for core)
  std::vector<uint32_t> masks;                 // R, G, B[, A]: in the header (52+) or behind it (40)
  std::vector<std::vector<uint32_t>> rows;     // pixel values, top row first: indices, 0xRRGGBB for 24 bits, raw 16/32-bit values
  std::vector<uint8_t> rleData;                // compressed pixel data instead of rows (RLE8, RLE4)
};

std::vector<uint8_t> MakeBmp(const BmpSpec& s);

}  // namespace tessel::test
