#include "platform/BmpDecoder.h"

#include <algorithm>
#include <array>
#include <bit>

#include "platform/ByteCursor.h"

namespace tessel::platform {
namespace {

constexpr uint64_t kRleFreePixels = uint64_t(1) << 22;
constexpr uint32_t kBI_RGB = 0, kBI_RLE8 = 1, kBI_RLE4 = 2, kBI_BITFIELDS = 3, kBI_ALPHABITFIELDS = 6;

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One channel given by a bit mask, scaled to 8 bits. Masks whose bits are not
// contiguous are read from their lowest set bit over their popcount.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;  // largest value of the channel; 0 for an absent one

  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    const int bits = std::popcount(m);
    max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  }
  uint8_t Get(uint32_t px, uint8_t absent) const {
    if (!max) return absent;
    uint64_t v = (px & mask) >> shift;
    if (v > max) v = max;
    return uint8_t((v * 255 + max / 2) / max);
  }
};

struct Header {
  uint32_t headerSize = 0;
  int64_t width = 0, height = 0;
  uint16_t bitCount = 0;
  uint32_t compression = kBI_RGB;
  uint32_t colorsUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // R, G, B, A
  bool hasMasks = false;
  bool core = false;
  size_t paletteAt = 0;  // offset of the colour table in the file
  uint32_t bitsAt = 0;   // offset of the pixel data in the file
};

BmpResult ReadHeader(std::span<const uint8_t> file, Header& h) {
  ByteCursor c(file);
  if (file.size() < 26 || file[0] != 'B' || file[1] != 'M') return BmpResult::NotBmp;
  c.Skip(10);
  h.bitsAt = c.U32();
  h.headerSize = c.U32();
  if (h.headerSize == 12) {
    h.core = true;
    h.width = c.U16();
    h.height = c.U16();
    c.U16();  // planes
    h.bitCount = c.U16();
  } else if (h.headerSize >= 40) {
    h.width = c.I32();
    h.height = c.I32();
    c.U16();  // planes
    h.bitCount = c.U16();
    h.compression = c.U32();
    c.Skip(12);  // image size, resolution
    h.colorsUsed = c.U32();
    c.U32();  // colours important
    if (h.compression == kBI_BITFIELDS || h.compression == kBI_ALPHABITFIELDS) {
      // Masks inside a header of 52 bytes or more, else right behind the 40 bytes.
      const int n = h.compression == kBI_ALPHABITFIELDS || h.headerSize >= 56 ? 4 : 3;
      for (int i = 0; i < n; ++i) h.masks[i] = c.U32();
      h.hasMasks = true;
    }
    // Under BI_RGB a mask in a V3+ header is ignored: the fourth byte of a
    // 32-bit pixel is unused there.
  } else {
    return BmpResult::BadHeader;
  }
  if (!c.Ok()) return BmpResult::NotBmp;
  h.paletteAt = 14 + size_t(h.headerSize);
  if (h.hasMasks && h.headerSize == 40) h.paletteAt += h.compression == kBI_ALPHABITFIELDS ? 16 : 12;
  return BmpResult::Ok;
}

BmpResult Check(const Header& h, uint64_t maxPixels) {
  if (h.width <= 0 || h.height == 0 || h.width > 0x7FFFFFFF) return BmpResult::BadHeader;
  switch (h.bitCount) {
    case 1: case 4: case 8: case 24: break;
    case 16: case 32: if (h.core) return BmpResult::BadHeader; break;
    default: return BmpResult::BadHeader;
  }
  switch (h.compression) {
    case kBI_RGB: break;
    case kBI_RLE8: if (h.bitCount != 8 || h.height < 0) return BmpResult::BadHeader; break;
    case kBI_RLE4: if (h.bitCount != 4 || h.height < 0) return BmpResult::BadHeader; break;
    case kBI_BITFIELDS: case kBI_ALPHABITFIELDS:
      if (h.bitCount != 16 && h.bitCount != 32) return BmpResult::BadHeader;
      break;
    default: return BmpResult::Unsupported;
  }
  const uint64_t w = uint64_t(h.width), ht = uint64_t(h.height < 0 ? -h.height : h.height);
  if (w > maxPixels || ht > maxPixels || w * ht > maxPixels) return BmpResult::TooLarge;
  return BmpResult::Ok;
}

}  // namespace

bool BmpDimensions(std::span<const uint8_t> file, uint32_t& width, uint32_t& height) {
  Header h;
  if (ReadHeader(file, h) != BmpResult::Ok) return false;
  const int64_t absHeight = h.height < 0 ? -h.height : h.height;
  if (h.width < 0 || h.width > 0xFFFFFFFF || absHeight > 0xFFFFFFFF) return false;
  width = uint32_t(h.width);
  height = uint32_t(absHeight);
  return true;
}

BmpResult DecodeBmp(std::span<const uint8_t> file, RgbaImage& out, uint64_t maxPixels) {
  out = RgbaImage{};
  Header h;
  if (BmpResult r = ReadHeader(file, h); r != BmpResult::Ok) return r;
  if (BmpResult r = Check(h, maxPixels); r != BmpResult::Ok) return r;
  const bool topDown = h.height < 0;
  const uint32_t width = uint32_t(h.width);
  const uint32_t height = uint32_t(topDown ? -h.height : h.height);
  if (h.bitsAt > file.size() || h.bitsAt < h.paletteAt) return BmpResult::BadHeader;

  // Colour table: what the header names (all of the depth's entries when it
  // names none), cut to the entries present before the pixel data. An index
  // past the table reads as black.
  std::array<Rgba, 256> palette{};
  if (h.bitCount <= 8) {
    const size_t entrySize = h.core ? 3 : 4;
    size_t count = size_t(1) << h.bitCount;
    if (h.colorsUsed && h.colorsUsed < count) count = h.colorsUsed;
    count = std::min(count, (h.bitsAt - h.paletteAt) / entrySize);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = file.data() + h.paletteAt + i * entrySize;
      palette[i] = Rgba{p[2], p[1], p[0], 255};
    }
  }

  Channel red, green, blue, alpha;
  if (h.bitCount == 16 || h.bitCount == 32) {
    if (h.hasMasks) {
      red = Channel(h.masks[0]), green = Channel(h.masks[1]), blue = Channel(h.masks[2]), alpha = Channel(h.masks[3]);
    } else if (h.bitCount == 16) {
      red = Channel(0x7C00), green = Channel(0x03E0), blue = Channel(0x001F);
    } else {
      red = Channel(0x00FF0000), green = Channel(0x0000FF00), blue = Channel(0x000000FF);
    }
  }

  std::span<const uint8_t> bits = file.subspan(h.bitsAt);
  const uint64_t stride = (uint64_t(width) * h.bitCount + 31) / 32 * 4;
  const bool rle = h.compression == kBI_RLE8 || h.compression == kBI_RLE4;
  if (!rle && stride * height > bits.size()) return BmpResult::Truncated;
  // Runs can leave a whole picture blank in a few bytes: beyond 4 Mi pixels a
  // compressed picture must bring a byte of data for every 256 pixels.
  if (rle && uint64_t(width) * height > kRleFreePixels + uint64_t(bits.size()) * 256) return BmpResult::TooLarge;

  out.Width = width;
  out.Height = height;
  out.Pixels.assign(size_t(width) * height * 4, 0);
  auto put = [&](uint32_t x, uint32_t fileRow, Rgba c) {
    const uint32_t y = topDown ? fileRow : height - 1 - fileRow;
    uint8_t* p = out.Pixels.data() + (size_t(y) * width + x) * 4;
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  };

  if (rle) {
    // Pixels the runs skip keep colour 0 of the table.
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) put(x, y, palette[0]);
    const bool four = h.compression == kBI_RLE4;
    ByteCursor c(bits);
    uint32_t x = 0, y = 0;
    auto pixel = [&](uint8_t index) {
      if (x < width && y < height) put(x, y, palette[index]);
      ++x;
    };
    while (y < height && c.Has(2)) {
      const uint8_t n = c.U8(), v = c.U8();
      if (n) {  // a run of n pixels
        for (int i = 0; i < n; ++i) pixel(four ? (i & 1 ? v & 0x0F : v >> 4) : v);
      } else if (v == 0) {  // end of line
        x = 0, ++y;
      } else if (v == 1) {  // end of bitmap
        break;
      } else if (v == 2) {  // move right and up
        const uint8_t dx = c.U8(), dy = c.U8();
        x += dx, y += dy;
      } else {  // v pixels stored as they are, padded to a 16-bit boundary
        const size_t bytes = four ? (v + 1) / 2 : v;
        std::span<const uint8_t> run = c.Bytes(bytes);
        if (run.size() != bytes) break;
        for (int i = 0; i < v; ++i) pixel(four ? (i & 1 ? run[i / 2] & 0x0F : run[i / 2] >> 4) : run[i]);
        if (bytes & 1) c.Skip(1);
      }
    }
    return BmpResult::Ok;
  }

  bool anyAlpha = false;
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* p = bits.data() + row * stride;
    for (uint32_t x = 0; x < width; ++x) {
      Rgba c;
      switch (h.bitCount) {
        case 1: c = palette[(p[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: c = palette[(p[x >> 1] >> (x & 1 ? 0 : 4)) & 0x0F]; break;
        case 8: c = palette[p[x]]; break;
        case 24: c = Rgba{p[x * 3 + 2], p[x * 3 + 1], p[x * 3], 255}; break;
        default: {
          const uint32_t v = h.bitCount == 16 ? uint32_t(p[x * 2] | (p[x * 2 + 1] << 8))
                                              : uint32_t(p[x * 4]) | (uint32_t(p[x * 4 + 1]) << 8) |
                                                    (uint32_t(p[x * 4 + 2]) << 16) | (uint32_t(p[x * 4 + 3]) << 24);
          c = Rgba{red.Get(v, 0), green.Get(v, 0), blue.Get(v, 0), alpha.Get(v, 255)};
          if (c.a) anyAlpha = true;
        }
      }
      put(x, row, c);
    }
  }
  if (alpha.max) {
    // An alpha mask over pixels whose alpha is 0 everywhere is taken as
    // unused (writers fill the mask and leave the byte at 0): the picture is
    // opaque rather than invisible.
    if (!anyAlpha)
      for (size_t i = 3; i < out.Pixels.size(); i += 4) out.Pixels[i] = 255;
    else
      out.HasAlpha = true;
  }
  return BmpResult::Ok;
}

}  // namespace tessel::platform
