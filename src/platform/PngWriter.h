// A PNG encoder over zlib: 8-bit RGB or RGBA, one filter per row chosen by
// the smallest sum of absolute differences, the image data deflated at
// zlib's default level. Enough for pictures decoded from other formats;
// it writes no ancillary chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel::platform {

// Pixels of a picture, rows top to bottom, 4 bytes a pixel (R, G, B, A).
// `HasAlpha` false: every A is 255 and the PNG is written as RGB.
struct RgbaImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  bool HasAlpha = false;
  std::vector<uint8_t> Pixels;  // Width * Height * 4 bytes
};

// The PNG file of `image`; empty when the image is empty, its pixel buffer
// does not match its size, or zlib fails.
std::vector<uint8_t> EncodePng(const RgbaImage& image);

}  // namespace tessel::platform
