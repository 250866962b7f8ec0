// BMP files of every depth and header form decoded, encoded as PNG by our
// writer, and the PNG decoded by libpng: the pixels must be the ones the
// fixture meant at every step.
#include "platform/BmpDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/PngWriter.h"
#include "support/BmpBuilder.h"
#include "support/PngDecode.h"

namespace tessel::platform {
namespace {

using test::BmpSpec;

// A pattern of `w` x `h` values below `mod`, different in every row and column.
std::vector<std::vector<uint32_t>> Pattern(int w, int h, uint32_t mod, uint32_t mul = 1) {
  // Row 0 is the top of the picture, because Expected appends rows in this order whatever the sign
  // of the height.
  std::vector<std::vector<uint32_t>> rows(h, std::vector<uint32_t>(w));
  // The product wraps in 32 bits before the modulo. A large mul spreads small positions over all
  // channels: x=1, y=0 with mul 4099 is 28693, or 0x7015, which in 5-5-5 is red 28, green 0, blue
  // 21.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rows[y][x] = (uint32_t(x * 7 + y * 3 + x * y) * mul) % mod;
  return rows;
}

// Entries are 0xRRGGBB: entry 0 is 0x0B00FF, entry 1 is 0x305BFE. Blue falls by one per entry, so
// up to 256 entries all differ and a wrong index shows as a wrong colour.
std::vector<uint32_t> Palette(size_t n) {
  std::vector<uint32_t> p;
  for (size_t i = 0; i < n; ++i) p.push_back(uint32_t((i * 37 + 11) & 0xFF) << 16 | uint32_t((i * 91) & 0xFF) << 8 | uint32_t(255 - i));
  return p;
}

// Takes one channel out of a pixel and stretches it to 0..255, rounding to nearest. With mask
// 0x07E0 the value 0x0400 is 32 of 63, and 32 * 255 / 63 = 129.5 gives 130.
uint8_t Scale(uint32_t v, uint32_t mask) {
  // Without this return a zero mask would keep the loop below from finding a set bit.
  if (!mask) return 0;
  int shift = 0;
  while (!(mask >> shift & 1)) ++shift;
  // The shifted mask is the channel's greatest value only if its bits are adjacent, as in all
  // masks used here.
  const double max = double(mask >> shift);
  return uint8_t(std::lround(double((v & mask) >> shift) * 255.0 / max));
}

// The RGBA pixels a fixture stands for.
RgbaImage Expected(const BmpSpec& s) {
  RgbaImage e;
  e.Width = uint32_t(s.width);
  // Taken from the rows, since s.height is negative for top-down pictures.
  e.Height = uint32_t(s.rows.size());
  std::vector<uint32_t> masks = s.masks;
  // Uncompressed 16-bit and 32-bit pictures have fixed masks. Three entries mean no alpha mask, so
  // the fourth byte of a 32-bit pixel is ignored.
  if (s.compression == 0 && s.bitCount == 16) masks = {0x7C00, 0x03E0, 0x001F};
  if (s.compression == 0 && s.bitCount == 32) masks = {0xFF0000, 0xFF00, 0xFF};
  const uint32_t alphaMask = masks.size() > 3 ? masks[3] : 0;
  bool anyAlpha = false;
  for (const auto& row : s.rows)
    for (uint32_t v : row) {
      uint8_t r = 0, g = 0, b = 0, a = 255;
      if (s.bitCount <= 8) {
        size_t n = s.palette.size();
        // colorsUsed 0 stands for the whole palette; an index at or past n keeps the initial
        // opaque black.
        if (s.colorsUsed && s.colorsUsed < n) n = s.colorsUsed;
        if (v < n) r = uint8_t(s.palette[v] >> 16), g = uint8_t(s.palette[v] >> 8), b = uint8_t(s.palette[v]);
      } else if (s.bitCount == 24) {
        r = uint8_t(v >> 16), g = uint8_t(v >> 8), b = uint8_t(v);
      } else {
        r = Scale(v, masks[0]), g = Scale(v, masks[1]), b = Scale(v, masks[2]);
        // The comma joins both assignments under the if, so anyAlpha is touched only when there is
        // an alpha mask.
        if (alphaMask) a = Scale(v, alphaMask), anyAlpha |= a != 0;
      }
      e.Pixels.insert(e.Pixels.end(), {r, g, b, a});
    }
  // When every alpha value is 0 the picture counts as opaque; taken literally it would be wholly
  // invisible.
  if (alphaMask && !anyAlpha)
    for (size_t i = 3; i < e.Pixels.size(); i += 4) e.Pixels[i] = 255;
  e.HasAlpha = alphaMask && anyAlpha;
  return e;
}

// One picture to decode; the name appears in the trace of a failure.
struct DepthCase {
  const char* name;
  BmpSpec spec;
};

std::vector<DepthCase> DepthCases() {
  std::vector<DepthCase> c;
  // A negative h makes a top-down picture. mod has to keep the values within the bit depth; for
  // palette depths it also decides whether indices run past the palette.
  auto add = [&](const char* name, uint32_t header, int w, int h, uint16_t bits, uint32_t comp,
                 std::vector<uint32_t> palette, std::vector<uint32_t> masks, uint32_t mod, uint32_t mul = 1,
                 uint32_t used = 0) {
    BmpSpec s;
    s.headerSize = header, s.width = w, s.height = h, s.bitCount = bits, s.compression = comp;
    s.palette = std::move(palette), s.masks = std::move(masks), s.colorsUsed = used;
    // The spec keeps the signed height, while the pattern needs the plain number of rows.
    s.rows = Pattern(w, h < 0 ? -h : h, mod, mul);
    c.push_back({name, s});
  };
  // Widths that leave part of a byte and padding at the end of each row.
  add("1 bit", 40, 13, 5, 1, 0, {0x000000, 0xFFFFFF}, {}, 2);
  // 13 pixels fill 2 bytes with 3 bits left over, and 2 bytes of padding bring the row to a
  // multiple of 4.
  add("1 bit top-down", 40, 13, -5, 1, 0, {0x102030, 0xC0B0A0}, {}, 2);
  add("1 bit core header", 12, 9, 3, 1, 0, {0x00FF00, 0x0000FF}, {}, 2);
  add("4 bit", 40, 7, 3, 4, 0, Palette(16), {}, 16);
  // Indices reach 15 but only 5 colours exist, so pixels from index 5 up must be black.
  add("4 bit, 5 colours used, indices past them", 40, 7, 3, 4, 0, Palette(5), {}, 16, 1, 5);
  add("8 bit", 40, 5, 4, 8, 0, Palette(256), {}, 256, 41);
  add("8 bit top-down", 40, 5, -4, 8, 0, Palette(256), {}, 256, 41);
  add("8 bit core header", 12, 6, 2, 8, 0, Palette(256), {}, 256, 13);
  add("8 bit V5 header", 124, 3, 3, 8, 0, Palette(20), {}, 20, 1, 20);
  add("16 bit 5-5-5", 40, 3, 3, 16, 0, {}, {}, 0x8000, 4099);
  // The 40-byte header has no room for masks, so they follow it; the V5 case below carries its
  // masks in the header.
  add("16 bit 5-6-5 masks behind the header", 40, 5, -2, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, 0x10000, 7919);
  add("16 bit 4-4-4-4 V5 header", 124, 4, 2, 16, 3, {}, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x10000, 6151);
  add("24 bit", 40, 5, 3, 24, 0, {}, {}, 0x1000000, 0x10101 * 47 + 3);
  add("24 bit top-down", 40, 5, -3, 24, 0, {}, {}, 0x1000000, 0x30507);
  // The multiplier fills the top byte too, 0x53 in the second pixel, so a decoder that took it for
  // alpha would fail.
  add("32 bit, fourth byte unused", 40, 3, 2, 32, 0, {}, {}, 0xFFFFFFFF, 0x9E3779B1u);
  add("32 bit BGRA V5 header", 124, 4, 3, 32, 3, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0xFFFFFFFF, 0x9E3779B1u);
  // The modulus 0x1000000 keeps the top byte 0 in every pixel, which leads to the all-opaque rule
  // in Expected.
  add("32 bit alpha mask, alpha all 0", 108, 4, 3, 32, 3, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x1000000, 0x10305);
  add("32 bit 10-10-10 masks in a 52-byte header", 52, 3, 2, 32, 3, {}, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0xFFFFFFFF, 0x2545F491u);
  add("32 bit alpha bitfields", 40, 2, 2, 32, 6, {}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0xFFFFFFFF, 0x61C88647u);
  return c;
}

// A failed ASSERT leaves only this helper, not the calling test. The size checks come first so
// that the loop can index both buffers.
void ExpectPixels(const RgbaImage& want, const RgbaImage& got, const std::string& what) {
  ASSERT_EQ(got.Width, want.Width) << what;
  ASSERT_EQ(got.Height, want.Height) << what;
  EXPECT_EQ(got.HasAlpha, want.HasAlpha) << what;
  ASSERT_EQ(got.Pixels.size(), want.Pixels.size()) << what;
  for (size_t i = 0; i < want.Pixels.size(); i += 4)
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(int(got.Pixels[i + k]), int(want.Pixels[i + k]))
          << what << ": pixel " << i / 4 % want.Width << "," << i / 4 / want.Width << " channel " << k;
}

// Each case is built as a file, decoded and compared, then encoded as PNG and read back, so a
// fault in the decoder is told apart from one in the writer.
TEST(BmpDecoder, EveryDepthDecodesAndSurvivesPngEncoding) {
  for (const DepthCase& c : DepthCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = test::MakeBmp(c.spec);
    const RgbaImage want = Expected(c.spec);
    RgbaImage got;
    ASSERT_EQ(DecodeBmp(file, got), BmpResult::Ok);
    ExpectPixels(want, got, "decoded");

    const std::vector<uint8_t> png = EncodePng(got);
    test::DecodedPng back;
    std::string error;
    ASSERT_TRUE(test::DecodePng(png, back, error)) << error;
    EXPECT_TRUE(error.empty()) << error;
    // PNG colour type 6 is RGB with alpha, 2 is RGB; an opaque picture is written without an alpha
    // channel.
    EXPECT_EQ(back.colorType, want.HasAlpha ? 6 : 2);
    EXPECT_EQ(back.bitDepth, 8);
    // HasAlpha is copied from want, since the colour type above has already checked it.
    RgbaImage fromPng{back.width, back.height, want.HasAlpha, back.rgba};
    ExpectPixels(want, fromPng, "through PNG");
  }
}

TEST(BmpDecoder, ChannelsScaleToFullRange) {
  // 5-5-5: 31 is 255, 16 is 132 (16 * 255 / 31 = 131.6), 1 is 8.
  BmpSpec s;
  s.width = 4, s.height = 1, s.bitCount = 16;
  // The last value, 0x0021, has bits 5 and 0 set: green 1 and blue 1, each 8 after scaling.
  s.rows = {{0x7FFF, 0x7C00, 0x0010, 0x0021}};
  RgbaImage got;
  ASSERT_EQ(DecodeBmp(test::MakeBmp(s), got), BmpResult::Ok);
  const std::vector<uint8_t> want = {255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 132, 255, 0, 8, 8, 255};
  EXPECT_EQ(got.Pixels, want);
}

TEST(BmpDecoder, RunLengthCompressedRows) {
  // 4 x 3 bottom-up. RLE8: bottom row a run of 4 x index 1; next row an
  // absolute run 2,3,1 and a skipped pixel (colour 0); then a move of one
  // pixel right that leaves the top row's first pixel at colour 0, and a run of 3 x 2.
  BmpSpec s;
  s.width = 4, s.height = 3, s.bitCount = 8, s.compression = 1;
  s.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  // In pairs: 4,1 is a run; 0,0 ends a row; 0,3 starts three literal indices 2,3,1, padded with a
  // 0 to an even length; 0,2,1,0 moves right by one; 0,1 ends the picture.
  s.rleData = {4, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 0, 3, 2, 0, 1};
  RgbaImage got;
  ASSERT_EQ(DecodeBmp(test::MakeBmp(s), got), BmpResult::Ok);
  // Turns a decoded colour back into its palette index, which works because the four colours
  // differ; -1 means a colour outside the palette.
  auto idx = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = got.Pixels.data() + (y * 4 + x) * 4;
    for (size_t i = 0; i < s.palette.size(); ++i)
      if (p[0] == uint8_t(s.palette[i] >> 16) && p[1] == uint8_t(s.palette[i] >> 8) && p[2] == uint8_t(s.palette[i])) return int(i);
    return -1;
  };
  // Listed top row first, so the first row of the stream stands last.
  const int want[3][4] = {{0, 2, 2, 2}, {2, 3, 1, 0}, {1, 1, 1, 1}};
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(idx(x, y), want[y][x]) << x << "," << y;

  // RLE4: a run of 3 alternating 1,2 and an absolute run of 3 nibbles 3,0,1.
  BmpSpec f = s;
  f.bitCount = 4, f.compression = 2, f.height = 2, f.width = 6;
  // Each run starts again at its high nibble, so two runs of 3 with 0x12 give 1,2,1,1,2,1. The
  // three literal nibbles take two bytes, already an even length, so no padding follows.
  f.rleData = {3, 0x12, 3, 0x12, 0, 0, 0, 3, 0x30, 0x10, 0, 1};
  ASSERT_EQ(DecodeBmp(test::MakeBmp(f), got), BmpResult::Ok);
  ASSERT_EQ(got.Width, 6u);
  // Only three pixels of the top row are written; the other three stay at colour 0, black.
  const uint8_t topRow[6][3] = {{0, 0, 255}, {0, 0, 0}, {255, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  const uint8_t bottomRow[6][3] = {{255, 0, 0}, {0, 255, 0}, {255, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 0, 0}};
  for (int x = 0; x < 6; ++x)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(got.Pixels[(0 * 6 + x) * 4 + k], topRow[x][k]) << "top " << x;
      EXPECT_EQ(got.Pixels[(1 * 6 + x) * 4 + k], bottomRow[x][k]) << "bottom " << x;
    }
}

TEST(BmpDecoder, RefusesBadFilesBeforeAllocating) {
  BmpSpec good;
  good.width = 4, good.height = 2, good.bitCount = 24;
  good.rows = Pattern(4, 2, 0xFFFFFF);
  const std::vector<uint8_t> base = test::MakeBmp(good);
  // Overwrites bytes in a copy of the good file, so each case differs from a decodable picture in
  // one place. The offsets used are 0 signature, 10 pixel start, 14 header size, 18 width, 22
  // height, 28 depth and 30 compression.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = base;
    for (size_t i = 0; i < bytes.size(); ++i) f[at + i] = bytes[i];
    return f;
  };
  // BMP fields are little-endian, lowest byte first.
  auto le32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    BmpResult want;
  };
  // Width and height are signed: 0x80000000 as a width is negative and a bad header, while as a
  // height it means top-down with 2^31 rows, hence too large. That height cannot be negated in 32
  // bits.
  const Case cases[] = {
      {"empty", {}, BmpResult::NotBmp},
      {"no signature", with(0, {'B', 'A'}), BmpResult::NotBmp},
      {"cut inside the header", std::vector<uint8_t>(base.begin(), base.begin() + 30), BmpResult::NotBmp},
      {"header size 20", with(14, le32(20)), BmpResult::BadHeader},
      {"width 0", with(18, le32(0)), BmpResult::BadHeader},
      {"negative width", with(18, le32(uint32_t(-4))), BmpResult::BadHeader},
      {"height 0", with(22, le32(0)), BmpResult::BadHeader},
      {"depth 7", with(28, {7, 0}), BmpResult::BadHeader},
      {"JPEG inside", with(30, le32(4)), BmpResult::Unsupported},
      {"RLE8 at 24 bits", with(30, le32(1)), BmpResult::BadHeader},
      {"pixels past the end", with(10, le32(uint32_t(base.size() + 1))), BmpResult::BadHeader},
      {"pixels inside the header", with(10, le32(20)), BmpResult::BadHeader},
      {"last row cut", std::vector<uint8_t>(base.begin(), base.end() - 1), BmpResult::Truncated},
      {"100000 x 100000", with(18, [&] { auto v = le32(100000); auto h = le32(100000); v.insert(v.end(), h.begin(), h.end()); return v; }()),
       BmpResult::TooLarge},
      {"height -2^31", with(22, le32(0x80000000u)), BmpResult::TooLarge},
      {"2^31 x 1", with(18, le32(0x80000000u)), BmpResult::BadHeader},
  };
  for (const Case& c : cases) {
    RgbaImage out;
    // A value left in place beforehand shows that a failed decode resets the image.
    out.Width = 9;
    EXPECT_EQ(DecodeBmp(c.file, out), c.want) << c.name;
    EXPECT_TRUE(out.Pixels.empty() && out.Width == 0) << c.name;
  }
  // A run-length picture of 2^24 pixels in a few bytes (one end-of-bitmap).
  BmpSpec rle;
  // The run-length data is two bytes whatever the dimensions, so the file's length cannot limit
  // the output; the pixel count has to.
  rle.width = 4096, rle.height = 4096, rle.bitCount = 8, rle.compression = 1, rle.palette = {0xFFFFFF};
  rle.rleData = {0, 1};
  RgbaImage blank;
  EXPECT_EQ(DecodeBmp(test::MakeBmp(rle), blank), BmpResult::TooLarge);
  rle.height = 1024;  // 2^22 pixels: allowed
  EXPECT_EQ(DecodeBmp(test::MakeBmp(rle), blank), BmpResult::Ok);
  // The picture ends at once, yet the buffer has its full size of four bytes per pixel.
  EXPECT_EQ(blank.Pixels.size(), size_t(4096) * 1024 * 4);

  // The caller's pixel budget.
  RgbaImage out;
  // The picture has 4 * 2 = 8 pixels: a budget of 7 refuses it and 8 accepts it, so the limit is
  // inclusive.
  EXPECT_EQ(DecodeBmp(base, out, 7), BmpResult::TooLarge);
  EXPECT_EQ(DecodeBmp(base, out, 8), BmpResult::Ok);
}

TEST(PngWriter, WritesWhatLibpngReadsBack) {
  // Gradients and noise make every row filter win somewhere.
  for (bool alpha : {false, true}) {
    RgbaImage img;
    img.Width = 301, img.Height = 67, img.HasAlpha = alpha;
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < img.Height; ++y)
      for (uint32_t x = 0; x < img.Width; ++x) {
        // Unsigned wrap-around with a constant seed gives the same noise on every run.
        seed = seed * 1103515245 + 12345;
        // Bands of 16 rows alternate, smooth first: rows 16 to 31 and 48 to 63 are noisy in red
        // and green.
        const bool noisy = (y / 16) % 2;
        img.Pixels.push_back(uint8_t(noisy ? seed >> 16 : x));
        img.Pixels.push_back(uint8_t(noisy ? seed >> 8 : y * 3));
        img.Pixels.push_back(uint8_t(x + y));
        // Without alpha the byte must be 255, because the comparison below covers all four
        // channels of the decoded picture.
        img.Pixels.push_back(alpha ? uint8_t(seed >> 24) : 255);
      }
    const std::vector<uint8_t> png = EncodePng(img);
    test::DecodedPng back;
    std::string error;
    ASSERT_TRUE(test::DecodePng(png, back, error)) << error;
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(back.width, img.Width);
    EXPECT_EQ(back.height, img.Height);
    EXPECT_EQ(back.colorType, alpha ? 6 : 2);
    EXPECT_EQ(back.rgba, img.Pixels);
  }
}

TEST(PngWriter, RefusesImagesThatDoNotMatchTheirBuffer) {
  RgbaImage empty;
  EXPECT_TRUE(EncodePng(empty).empty());
  RgbaImage short_;
  // 2 x 2 pixels need 16 bytes; one is lacking.
  short_.Width = 2, short_.Height = 2, short_.Pixels.assign(15, 0);
  EXPECT_TRUE(EncodePng(short_).empty());
  RgbaImage wide;
  // In 32-bit arithmetic 0x80000000 * 4 wraps to 0 and would match the empty buffer, so this case
  // guards the width of the size calculation.
  wide.Width = 0x80000000u, wide.Height = 1;
  EXPECT_TRUE(EncodePng(wide).empty());
}

}  // namespace
}  // namespace tessel::platform
