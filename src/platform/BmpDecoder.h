// A decoder of BMP files (a 14-byte file header, then a device-independent
// bitmap): 1, 4 and 8 bits a pixel with a colour table, 16 and 32 bits as
// 5-5-5 / 8-8-8 or by bit masks (BI_BITFIELDS, BI_ALPHABITFIELDS), 24 bits;
// 8- and 4-bit run-length compression; the 12-byte core header and the
// 40- to 124-byte info headers. Rows stored bottom-up (positive height) or
// top-down (negative height) both come out top row first.
//
// Every field is checked against the bytes present: the pixel rows must all
// be there (a run-length picture over 4 Mi pixels needs a byte of data for
// every 256), and a picture of more than `maxPixels` pixels is refused before
// anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/PngWriter.h"

namespace tessel::platform {

enum class BmpResult {
  Ok,
  NotBmp,       // no "BM" signature, or shorter than the two headers
  BadHeader,    // a size, depth or offset that cannot be right
  Unsupported,  // compression other than none, RLE8, RLE4, bit masks
  TooLarge,     // more pixels than the caller allows
  Truncated,    // the pixel rows end before the picture does
};

// 64 Mi pixels (256 MiB of RGBA).
constexpr uint64_t kBmpMaxPixels = uint64_t(1) << 26;

BmpResult DecodeBmp(std::span<const uint8_t> file, RgbaImage& out, uint64_t maxPixels = kBmpMaxPixels);

// Width and height of a BMP file from its header without decoding it
// (the height as its absolute value); false when the header is not there.
bool BmpDimensions(std::span<const uint8_t> file, uint32_t& width, uint32_t& height);

}  // namespace tessel::platform
