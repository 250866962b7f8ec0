/*
 * Packs pixels into rows, filters and deflates them, and returns a whole PNG as bytes in memory.
 * EncodePng first checks the buffer against the dimensions, then runs every row through FilterRow
 * once per filter type and keeps the cheapest result behind its filter number. The filtered rows
 * form one zlib stream, so compression happens in a single call before PutChunk frames any output.
 * Refused input and a zlib failure both end in an empty vector, never a partial file.
 */
#include "platform/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tessel::platform {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Image data is split into IDAT chunks of at most this many bytes.
constexpr size_t kIdatChunk = size_t(1) << 20;

void PutU32BE(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// Length, type, data, and the CRC-32 of type and data.
void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t size) {
  PutU32BE(out, static_cast<uint32_t>(size));
  // An offset, not a pointer, because the inserts below may reallocate `out`.
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  uLong crc = crc32(0L, out.data() + typeAt, 4);
  if (size) crc = crc32(crc, data, static_cast<uInt>(size));
  PutU32BE(out, static_cast<uint32_t>(crc));
}

// Picks the neighbour closest to a + b - c, ties going to a, then b; a decoder repeats the same
// choice, so the order is fixed. With a=100, b=50, c=60, p is 90 and the distances are 10, 40 and
// 30, giving a.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return pb <= pc ? uint8_t(b) : uint8_t(c);
}

// Writes filter type `f` of row `cur` (previous row `prev`, null for the
// first) into `out`; returns the sum of the filtered bytes taken as signed.
uint64_t FilterRow(int f, const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out) {
  uint64_t cost = 0;
  for (size_t i = 0; i < n; ++i) {
    // Neighbours beyond the left or top edge count as 0; going back bpp bytes compares the same
    // channel.
    const int a = i >= bpp ? cur[i - bpp] : 0;
    const int b = prev ? prev[i] : 0;
    const int c = (prev && i >= bpp) ? prev[i - bpp] : 0;
    uint8_t v = cur[i];
    switch (f) {
      case 1: v = uint8_t(v - a); break;
      case 2: v = uint8_t(v - b); break;
      case 3: v = uint8_t(v - ((a + b) >> 1)); break;
      case 4: v = uint8_t(v - Paeth(a, b, c)); break;
      default: break;
    }
    out[i] = v;
    // A byte of 250 stands for -6 and costs 6.
    cost += v < 128 ? v : 256 - v;
  }
  return cost;
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbaImage& image) {
  const uint64_t w = image.Width, h = image.Height;
  // Dividing first proves that w * h * 4 fits in 64 bits before the exact comparison multiplies.
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || image.Pixels.size() / 4 / w < h ||
      image.Pixels.size() != w * h * 4)
    return {};
  const size_t bpp = image.HasAlpha ? 4 : 3;
  const size_t rowBytes = static_cast<size_t>(w) * bpp;

  // Each row as the PNG stores it (without the filter byte), then filtered.
  std::vector<uint8_t> raw((rowBytes + 1) * h);
  std::vector<uint8_t> prevRow, curRow(rowBytes), best(rowBytes), trial(rowBytes);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* px = image.Pixels.data() + y * w * 4;
    for (size_t x = 0; x < w; ++x)
      std::memcpy(curRow.data() + x * bpp, px + x * 4, bpp);
    uint64_t bestCost = UINT64_MAX;
    int bestFilter = 0;
    for (int f = 0; f < 5; ++f) {
      const uint64_t cost = FilterRow(f, curRow.data(), prevRow.empty() ? nullptr : prevRow.data(), rowBytes, bpp,
                                      trial.data());
      // Ties keep the lower filter number. The swap saves the winner without a copy and leaves
      // `trial` a full-size buffer to overwrite.
      if (cost < bestCost) {
        bestCost = cost;
        bestFilter = f;
        best.swap(trial);
      }
    }
    uint8_t* dst = raw.data() + y * (rowBytes + 1);
    dst[0] = uint8_t(bestFilter);
    std::memcpy(dst + 1, best.data(), rowBytes);
    // Prediction works from unfiltered bytes, which is what a decoder has rebuilt by then.
    prevRow = curRow;
  }

  // Capacity on the way in, the real compressed length after compress2.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};

  std::vector<uint8_t> out;
  // Each chunk adds 12 bytes of length, type and CRC; the 64 covers the signature, IHDR, IEND and
  // a last partial IDAT, 57 bytes together.
  out.reserve(packedSize + size_t(packedSize) / kIdatChunk * 12 + 64);
  out.insert(out.end(), kSignature, kSignature + 8);
  uint8_t ihdr[13];
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = uint8_t(w >> (24 - 8 * i));
    ihdr[4 + i] = uint8_t(h >> (24 - 8 * i));
  }
  ihdr[8] = 8;                         // bit depth
  ihdr[9] = image.HasAlpha ? 6 : 2;    // colour type: RGBA or RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
  PutChunk(out, "IHDR", ihdr, sizeof ihdr);
  for (size_t at = 0; at < packedSize; at += kIdatChunk)
    PutChunk(out, "IDAT", packed.data() + at, std::min<size_t>(kIdatChunk, packedSize - at));
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace tessel::platform
