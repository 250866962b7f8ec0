// Picture import: JPEG and PNG kept as they are with their sizes from the
// headers, BMP stored as PNG, EMF and WMF as metafile entries, everything
// else (and every damaged file) refused; the public size readers and the
// metafile reader; the pictures other programs stored in corpus files.
#include "drawing/qxImage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/BmpDecoder.h"
#include "records/qxEncryption.h"
#include "support/BmpBuilder.h"
#include "support/PngDecode.h"
#include "support/TestSupport.h"
#include "tessel/Picture.h"

namespace tessel {
namespace {

using Bytes = std::vector<uint8_t>;

// Values come as int so that a caller can mix literals with variables such as the frame marker
// byte; each one is cut to its low 8 bits.
void Append(Bytes& b, std::initializer_list<int> v) {
  for (int x : v) b.push_back(uint8_t(x));
}
// JPEG stores segment lengths and dimensions high byte first, unlike the BMP and metafile fields.
// Bits above the low 16 are dropped.
void Put16BE(Bytes& b, uint32_t v) { Append(b, {int(v >> 8 & 0xFF), int(v & 0xFF)}); }
void Put16(Bytes& b, uint32_t v) { Append(b, {int(v & 0xFF), int(v >> 8 & 0xFF)}); }
// Low half first, so 0x9AC6CDD7 goes out as D7 CD C6 9A, the bytes the signature cases below spell
// out.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

std::array<uint8_t, 16> Md4(const Bytes& b) { return TMD4Hash::Calc(b.data(), b.size()); }

// Unpacks a zlib stream whose expected length is known. A stream that fails to unpack gives an
// empty vector, which then differs from the expected bytes in the caller's comparison.
Bytes Inflate(const Bytes& packed, size_t size) {
  // The 16 spare bytes let a stream that is slightly too long unpack and show up as a wrong
  // length. uncompress takes the room in n and leaves the real length there.
  Bytes out(size + 16);
  uLongf n = out.size();
  if (uncompress(out.data(), &n, packed.data(), packed.size()) != Z_OK) return {};
  out.resize(n);
  return out;
}

// A JPEG's markers up to its frame header, and a little scan data. `exif`
// puts an APP1 segment first whose payload holds the bytes of an SOF0 header
// (FF C0 ...) that a search for FF C0 would take for the frame.
Bytes Jpeg(int sof, uint16_t width, uint16_t height, bool exif = true) {
  Bytes b = {0xFF, 0xD8};
  if (exif) {
    // After 14 bytes of Exif and TIFF header comes the decoy: a frame header of 9 x 9 pixels, a
    // size no case expects, so a reader that takes it is found out.
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xC0, 0, 17, 8, 0, 9, 0, 9};
    payload.resize(300, 0xFF);
    Append(b, {0xFF, 0xE1});
    // A segment length counts its own two bytes but not the marker: 300 bytes of payload are
    // announced as 302.
    Put16BE(b, uint32_t(payload.size() + 2));
    b.insert(b.end(), payload.begin(), payload.end());
  }
  // Without the EXIF segment this one starts at offset 2 and its length sits at offsets 4 and 5.
  // The damaged files below patch those offsets, so a segment put before it would break them.
  Append(b, {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  Append(b, {0xFF, 0xFF, 0xFF, 0xDB, 0, 67, 0});  // fill bytes, then a quantisation table
  // The table's 64 values complete its announced length: 2 length bytes, 1 table byte and 64
  // values make 67.
  b.resize(b.size() + 64, 1);
  // Length 17 is 2 for itself, 1 for the sample precision, 4 for the size, 1 for the component
  // count and 3 for each of three components.
  Append(b, {0xFF, sof, 0, 17, 8});
  // The frame header holds the height before the width, the reverse of this function's parameters.
  Put16BE(b, height);
  Put16BE(b, width);
  Append(b, {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  // The scan data holds FF 00, a stuffed data byte and not a marker, before the closing FF D9.
  Append(b, {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0, 0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD9});
  return b;
}

// Pixel i gets red i and green 3i, both modulo 256, so neighbouring pixels differ; all are opaque.
Bytes SmallPng(uint32_t w, uint32_t h) {
  platform::RgbaImage img;
  img.Width = w, img.Height = h;
  for (uint32_t i = 0; i < w * h; ++i) img.Pixels.insert(img.Pixels.end(), {uint8_t(i), uint8_t(i * 3), 7, 255});
  return platform::EncodePng(img);
}

// An EMF of a header record and an end-of-file record (128 bytes).
Bytes Emf(std::array<int32_t, 4> bounds, std::array<int32_t, 4> frame) {
  // The offsets matter to the tests: bounds at 8, frame at 24, signature at 40 to 43. The fields
  // add up to the announced 108 bytes, and the 20-byte end record brings the file to 128.
  Bytes b;
  Put32(b, 1);    // EMR_HEADER
  Put32(b, 108);  // its size
  for (int32_t v : bounds) Put32(b, uint32_t(v));
  for (int32_t v : frame) Put32(b, uint32_t(v));
  Put32(b, 0x464D4520);  // " EMF"
  Put32(b, 0x10000);     // version
  Put32(b, 128);         // bytes
  Put32(b, 2);           // records
  Put16(b, 1);           // handles
  Put16(b, 0);
  Put32(b, 0), Put32(b, 0), Put32(b, 0);  // description, palette
  Put32(b, 1920), Put32(b, 1080);          // device, pixels
  Put32(b, 508), Put32(b, 286);            // device, millimetres
  Put32(b, 0), Put32(b, 0), Put32(b, 0);   // pixel format, OpenGL
  Put32(b, 508000), Put32(b, 286000);      // device, micrometres
  Put32(b, 14), Put32(b, 20), Put32(b, 0), Put32(b, 16), Put32(b, 20);  // EMR_EOF
  return b;
}

// A placeable WMF: the 22-byte header, the metafile header, an end record.
Bytes Wmf(int16_t l, int16_t t, int16_t r, int16_t bottom, uint16_t inch) {
  Bytes b;
  Put32(b, 0x9AC6CDD7);
  Put16(b, 0);
  Put16(b, uint16_t(l)), Put16(b, uint16_t(t)), Put16(b, uint16_t(r)), Put16(b, uint16_t(bottom));
  Put16(b, inch);
  Put32(b, 0);
  uint16_t sum = 0;
  // The checksum is the XOR of the ten 16-bit words before it, so it has to be computed after the
  // box and the units are in place.
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(b[i] | b[i + 1] << 8);
  Put16(b, sum);
  Put16(b, 1), Put16(b, 9), Put16(b, 0x300);  // memory metafile, 9 words of header, version 3
  // 18 bytes of metafile header and 6 of end record make 24 bytes, or 12 words; the placeable
  // header is not counted.
  Put32(b, 12);                               // size in words
  Put16(b, 0), Put32(b, 3), Put16(b, 0);      // objects, largest record, unused
  Put32(b, 3), Put16(b, 0);                   // META_EOF
  return b;
}

TEST(PictureImport, JpegKeptWithTheSizeOfItsFirstFrameHeader) {
  struct Case {
    const char* name;
    Bytes file;
    int result;
    uint32_t width, height;
  };
  Bytes cutInExif = Jpeg(0xC0, 10, 10);
  // The cut falls inside the 300-byte payload but behind the decoy frame header, which starts at
  // offset 20. A reader that searched for FF C0 would report 9 x 9 here instead of failing.
  cutInExif.resize(200);
  Bytes noMarker = Jpeg(0xC0, 10, 10, false);
  // Offset 2 is the FF of the first marker after FF D8.
  noMarker[2] = 0x00;
  Bytes zeroLength = Jpeg(0xC0, 10, 10, false);
  // The high byte of the length is 0 already. Since a length includes its own two bytes, nothing
  // below 2 can be valid.
  zeroLength[5] = 0;  // APP0 length 0
  // D0 and 01 are markers without a length field. A reader that took the next two bytes for a
  // length would skip into the middle of the file.
  Bytes standalone = {0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0x01};
  const Bytes sof0 = Jpeg(0xC0, 10, 10, false);
  // Leaves out the second file's own FF D8, so that the start marker appears once.
  standalone.insert(standalone.end(), sof0.begin() + 2, sof0.end());
  const Case cases[] = {
      {"SOF0 behind EXIF", Jpeg(0xC0, 640, 480), picOK, 640, 480},
      {"SOF1", Jpeg(0xC1, 33, 17, false), picOK, 33, 17},
      {"SOF2 (progressive) behind EXIF", Jpeg(0xC2, 1024, 768), picOK, 1024, 768},
      {"restart and TEM markers stand alone", standalone, picOK, 10, 10},
      {"SOF3 (lossless)", Jpeg(0xC3, 64, 64), picBadPicture, 0, 0},
      {"height 0 (defined later)", Jpeg(0xC0, 64, 0), picBadPicture, 0, 0},
      {"cut inside the EXIF segment", cutInExif, picBadPicture, 0, 0},
      {"no FF where a marker begins", noMarker, picBadPicture, 0, 0},
      {"segment length 0", zeroLength, picBadPicture, 0, 0},
      {"FF D8 only", {0xFF, 0xD8}, picBadPicture, 0, 0},
      {"no FF D8", Bytes(sof0.begin() + 2, sof0.end()), picBadSignature, 0, 0},
  };
  for (const Case& c : cases) {
    TXLSPictureData p;
    EXPECT_EQ(LoadPicture(c.file, blip::kJPEG, p), c.result) << c.name;
    if (c.result != picOK) {
      // A refused file must leave an empty picture, not one filled in halfway. The sizes in the
      // failing cases are never compared.
      EXPECT_TRUE(p.Bytes.empty() && p.BlipType == blip::kERROR) << c.name;
      continue;
    }
    EXPECT_EQ(p.BlipType, blip::kJPEG) << c.name;
    EXPECT_EQ(p.Bytes, c.file) << c.name;
    EXPECT_EQ(p.Hash, Md4(c.file)) << c.name;
    EXPECT_EQ(p.Uid, p.Hash) << c.name;
    EXPECT_EQ(p.WidthPx, c.width) << c.name;
    EXPECT_EQ(p.HeightPx, c.height) << c.name;
    // Pixels count as 96 to the inch and points as 72, hence 0.75: 640 pixels are 480 points.
    EXPECT_DOUBLE_EQ(p.WidthPt, c.width * 0.75) << c.name;
    // An inch is 914400 EMU, so a pixel is 914400 / 96 = 9525 of them.
    EXPECT_EQ(p.HeightEmu, int64_t(c.height) * 9525) << c.name;
  }
}

TEST(PictureImport, PngKeptWithTheSizeOfItsHeader) {
  const Bytes good = SmallPng(5, 3);
  // Overwrites bytes in a copy of the good file without changing its length. In a PNG the first
  // chunk's type is at offset 12, the width at 16 and the height at 20, both high byte first.
  auto with = [&](size_t at, Bytes v) {
    Bytes f = good;
    std::copy(v.begin(), v.end(), f.begin() + at);
    return f;
  };
  TXLSPictureData p;
  ASSERT_EQ(LoadPicture(good, blip::kPNG, p), picOK);
  EXPECT_EQ(p.BlipType, blip::kPNG);
  EXPECT_EQ(p.Bytes, good);
  EXPECT_EQ(p.Hash, Md4(good));
  EXPECT_EQ(p.WidthPx, 5u);
  EXPECT_EQ(p.HeightPx, 3u);
  EXPECT_EQ(p.WidthEmu, 5 * 9525);

  struct Case {
    const char* name;
    Bytes file;
    int result;
  };
  const Case bad[] = {
      {"signature broken", with(1, {'p'}), picBadSignature},
      {"cut inside IHDR", Bytes(good.begin(), good.begin() + 20), picBadPicture},
      {"first chunk not IHDR", with(12, {'I', 'D', 'A', 'T'}), picBadPicture},
      {"width 0", with(16, {0, 0, 0, 0}), picBadPicture},
      {"height 2^31", with(20, {0x80, 0, 0, 0}), picBadPicture},
  };
  for (const Case& c : bad) {
    EXPECT_EQ(LoadPicture(c.file, blip::kPNG, p), c.result) << c.name;
    // p still holds the good picture when the first bad file is loaded, so this also shows that a
    // failed load clears what was there before.
    EXPECT_TRUE(p.Bytes.empty()) << c.name;
  }
}

TEST(PictureImport, BitmapStoredAsPngOfTheSamePixels) {
  // A positive height means rows stored bottom up, a negative one top down. Both must give the
  // same picture with a height of 3.
  for (int32_t height : {3, -3}) {
    test::BmpSpec s;
    // At 4 bits a pixel a row of 6 takes 3 bytes and is padded to 4, so row padding is exercised
    // as well.
    s.width = 6, s.height = height, s.bitCount = 4;
    s.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    s.rows = {{0, 1, 2, 3, 4, 0}, {1, 1, 2, 2, 3, 3}, {4, 3, 2, 1, 0, 4}};
    const Bytes bmp = test::MakeBmp(s);
    TXLSPictureData p;
    ASSERT_EQ(LoadPicture(bmp, blip::kDIB, p), picOK);
    EXPECT_EQ(p.BlipType, blip::kPNG);
    // The identity is that of the PNG that gets stored, not of the bitmap file it was made from.
    EXPECT_EQ(p.Hash, Md4(p.Bytes));
    EXPECT_EQ(p.Uid, p.Hash);
    EXPECT_EQ(p.WidthPx, 6u);
    EXPECT_EQ(p.HeightPx, 3u);
    test::DecodedPng png;
    std::string error;
    ASSERT_TRUE(test::DecodePng(p.Bytes, png, error)) << error;
    ASSERT_EQ(png.width, 6u);
    ASSERT_EQ(png.height, 3u);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) {
        const uint32_t c = s.palette[s.rows[y][x]];
        const uint8_t* px = png.rgba.data() + (y * 6 + x) * 4;
        EXPECT_EQ(px[0] << 16 | px[1] << 8 | px[2], int(c)) << x << "," << y << " height " << height;
        EXPECT_EQ(px[3], 255);
      }
  }
  // Damaged bitmaps give no picture.
  test::BmpSpec s;
  s.width = 4, s.height = 2, s.bitCount = 24, s.rows = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  Bytes cut = test::MakeBmp(s);
  // Four pixels of 3 bytes fill a 12-byte row without padding, so the byte dropped here is pixel
  // data.
  cut.pop_back();
  TXLSPictureData p;
  EXPECT_EQ(LoadPicture(cut, blip::kDIB, p), picBadPicture);
  EXPECT_EQ(LoadPicture(Bytes{'B', 'A', 0, 0}, blip::kDIB, p), picBadSignature);
  Bytes huge = test::MakeBmp(s);
  // Offsets 18 and 22 hold the width and height, low byte first, so these are their third bytes.
  // The answer is picTooLarge and not picBadPicture, although the pixel data for such a size is
  // absent too.
  huge[20] = huge[24] = 0x10;  // 2^20 x 2^20 pixels
  EXPECT_EQ(LoadPicture(huge, blip::kDIB, p), picTooLarge);
}

TEST(MetafileReader, EmfHeaderAndCompressedFile) {
  const Bytes emf = Emf({0, 0, 99, 49}, {0, 0, 2646, 1323});
  TGWmfEmfRead mf(emf);
  ASSERT_EQ(mf.FileType(), 2);
  EXPECT_EQ(mf.Start(), 0u);
  const TFBSEWMF& h = mf.BSEWMF();
  EXPECT_EQ(h.m_cb, emf.size());
  EXPECT_EQ(h.m_rcBounds, (std::array<int32_t, 4>{0, 0, 99, 49}));
  // right and bottom as pixels at 96 an inch, in EMU.
  EXPECT_EQ(h.m_ptSize, (std::array<int32_t, 2>{99 * 9525, 49 * 9525}));
  // m_cb is the length before compression, m_cbSave the length after it.
  EXPECT_EQ(h.m_cbSave, mf.Compressed().size());
  // The value 0 goes with deflated data, as the Inflate check below shows; it does not mean that
  // the bytes are stored plain.
  EXPECT_EQ(h.m_fCompression, 0);
  EXPECT_EQ(h.m_fFilter, 0xFE);
  EXPECT_EQ(h.EmfRgbUid, Md4(emf));
  EXPECT_EQ(Inflate(mf.Compressed(), emf.size()), emf);
  // The reader sizes an EMF by its bounds, 99 pixels or 74.25 points. LoadPicture goes by the
  // frame instead, so the two may differ for one file.
  EXPECT_DOUBLE_EQ(mf.GetWidth(), 99 * 0.75);
  EXPECT_DOUBLE_EQ(mf.GetHeight(), 49 * 0.75);

  // Sizes that do not fit 32 bits of EMU are clamped, not overflowed.
  TGWmfEmfRead big(Emf({0, 0, 0x7FFFFFFF, -0x7FFFFFFF}, {0, 0, 1, 1}));
  // Both products with 9525 lie far outside 32 bits; the positive one must stop at the largest
  // value and the negative one at the smallest.
  EXPECT_EQ(big.BSEWMF().m_ptSize, (std::array<int32_t, 2>{0x7FFFFFFF, int32_t(0x80000000u)}));
}

TEST(MetafileReader, PlaceableWmfCompressedFromByte22) {
  struct Case {
    int16_t l, t, r, b;
    uint16_t inch;
    int32_t ptx, pty;
    double widthPt;
  };
  // The first box is 1340 + 100 = 1440 units wide at 1440 to the inch, so 1 inch or 914400 EMU,
  // and 720 units high, so half of that. In the third case only the EMU are clamped: the width in
  // points still comes from the full 65535 units.
  const Case cases[] = {
      {-100, -50, 1340, 670, 1440, 914400, 457200, 72},
      // trunc, not rounding: 1712 / 1000 inch = 1565452.8 EMU.
      {-815, -620, 897, 643, 1000, 1565452, 1154887, 1.712 * 72},
      // The box as 16-bit values, its width over 16 bits; clamped EMU.
      {-32768, 0, 32767, 1, 1, 0x7FFFFFFF, 914400, 65535.0 * 72},
      // No units an inch: no size, and no division by zero.
      {0, 0, 100, 100, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Bytes wmf = Wmf(c.l, c.t, c.r, c.b, c.inch);
    TGWmfEmfRead mf(wmf);
    ASSERT_EQ(mf.FileType(), 1);
    EXPECT_EQ(mf.Start(), 22u);
    EXPECT_EQ(mf.Placeable().Inch, c.inch);
    const TFBSEWMF& h = mf.BSEWMF();
    // The placeable header is left out of the stored metafile, so the length, the compressed data
    // and the inflated bytes all start behind it.
    EXPECT_EQ(h.m_cb, wmf.size() - 22);
    EXPECT_EQ(h.m_rcBounds, (std::array<int32_t, 4>{c.l, c.t, c.r, c.b}));
    EXPECT_EQ(h.m_ptSize, (std::array<int32_t, 2>{c.ptx, c.pty})) << c.inch;
    EXPECT_EQ(h.m_cbSave, mf.Compressed().size());
    EXPECT_EQ(h.m_fFilter, 0xFE);
    EXPECT_EQ(Inflate(mf.Compressed(), wmf.size()), Bytes(wmf.begin() + 22, wmf.end()));
    EXPECT_NEAR(mf.GetWidth(), c.widthPt, 1e-9);
  }
}

TEST(MetafileReader, OtherFilesAreNeither) {
  Bytes plainWmf = Wmf(0, 0, 10, 10, 96);
  plainWmf.erase(plainWmf.begin(), plainWmf.begin() + 22);
  Bytes emfShort = Emf({0, 0, 1, 1}, {0, 0, 1, 1});
  // The signature takes bytes 40 to 43, so 43 bytes leave it one short.
  emfShort.resize(43);
  struct Case {
    const char* name;
    Bytes file;
    int type;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"3 bytes of the key", {0xD7, 0xCD, 0xC6}, 0},
      {"WMF without placeable header", plainWmf, 0},
      {"EMF cut before its signature ends", emfShort, 0},
      {"placeable key, header cut", {0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, 1},
      {"EMF", Emf({0, 0, 1, 1}, {0, 0, 1, 1}), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TGWmfEmfRead::CheckType(c.file), c.type) << c.name;
    TGWmfEmfRead mf(c.file);
    // CheckType looks at the signature alone, while the reader also needs the header behind it.
    // The cut placeable file is therefore type 1 for CheckType but 0 once read.
    EXPECT_EQ(mf.FileType(), c.type == 2 ? 2 : 0) << c.name;
    if (c.type != 2) {
      EXPECT_TRUE(mf.Compressed().empty()) << c.name;
    }
  }
}

TEST(PictureImport, MetafilesStoredAsMetafileEntries) {
  // EMF: sized by its frame (hundredths of a millimetre), identity the MD4 of the file.
  const Bytes emf = Emf({0, 0, 99, 49}, {0, 0, 2646, 1323});
  TXLSPictureData p;
  ASSERT_EQ(LoadPicture(emf, blip::kEMF, p), picOK);
  TGWmfEmfRead mf(emf);
  EXPECT_EQ(p.BlipType, blip::kEMF);
  EXPECT_EQ(p.Bytes, mf.Compressed());
  EXPECT_EQ(p.Metafile.m_cb, mf.BSEWMF().m_cb);
  // This size comes from the bounds, 99 x 9525 EMU, and stays as the reader computed it, even
  // though the picture's own size below comes from the frame.
  EXPECT_EQ(p.Metafile.m_ptSize, mf.BSEWMF().m_ptSize);
  EXPECT_EQ(p.Metafile.m_cbSave, p.Bytes.size());
  EXPECT_EQ(p.Uid, Md4(emf));
  // For an EMF the two identities differ: Uid is taken over the original file, Hash over the
  // compressed bytes that are stored.
  EXPECT_EQ(p.Hash, Md4(p.Bytes));
  EXPECT_EQ(p.WidthPx, 100u);  // 26.46 mm at 96 an inch
  EXPECT_EQ(p.HeightPx, 50u);
  // A hundredth of a millimetre is 360 EMU, giving 952560. The 100 whole pixels would give 952500,
  // so the EMU must not be derived from the rounded pixel count.
  EXPECT_EQ(p.WidthEmu, 2646 * 360);
  EXPECT_NEAR(p.WidthPt, 2646 * 72 / 2540.0, 1e-9);

  // WMF: sized by its box, identity the MD4 of the compressed bytes.
  const Bytes wmf = Wmf(-100, -50, 1340, 670, 1440);
  ASSERT_EQ(LoadPicture(wmf, blip::kWMF, p), picOK);
  EXPECT_EQ(p.BlipType, blip::kWMF);
  EXPECT_EQ(p.Bytes, TGWmfEmfRead(wmf).Compressed());
  EXPECT_EQ(p.Uid, Md4(p.Bytes));
  EXPECT_EQ(p.Hash, p.Uid);
  // The box is 1440 by 720 units at 1440 to the inch: 1 inch by half an inch, so 96 by 48 pixels
  // and a height of 36 points.
  EXPECT_EQ(p.WidthPx, 96u);
  EXPECT_EQ(p.HeightPx, 48u);
  EXPECT_EQ(p.WidthEmu, 914400);
  EXPECT_DOUBLE_EQ(p.HeightPt, 36);

  struct Case {
    const char* name;
    Bytes file;
    uint8_t type;
    int result;
  };
  Bytes plainWmf(wmf.begin() + 22, wmf.end());
  // A file of another kind than the one asked for gives picBadSignature; one with the right
  // signature but an unusable header or size gives picBadPicture. The EMF cut at 60 bytes still
  // has its signature and so belongs to the second group. Zero units an inch, which the metafile
  // reader accepts as size 0, is refused here.
  const Case bad[] = {
      {"WMF without placeable header", plainWmf, blip::kWMF, picBadSignature},
      {"EMF named WMF", emf, blip::kWMF, picBadSignature},
      {"WMF named EMF", wmf, blip::kEMF, picBadSignature},
      {"EMF cut inside its header", Bytes(emf.begin(), emf.begin() + 60), blip::kEMF, picBadPicture},
      {"EMF whose first record is not its header", [&] { Bytes e = emf; e[0] = 2; return e; }(), blip::kEMF, picBadPicture},
      {"EMF with an empty frame", Emf({0, 0, 1, 1}, {0, 0, 0, 10}), blip::kEMF, picBadPicture},
      {"WMF with 0 units an inch", Wmf(0, 0, 10, 10, 0), blip::kWMF, picBadPicture},
      {"WMF with an inverted box", Wmf(10, 0, 0, 10, 96), blip::kWMF, picBadPicture},
  };
  for (const Case& c : bad) {
    EXPECT_EQ(LoadPicture(c.file, c.type, p), c.result) << c.name;
    EXPECT_TRUE(p.Bytes.empty() && p.BlipType == blip::kERROR) << c.name;
  }
}

TEST(PictureImport, KindTakenFromTheSignature) {
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  test::BmpSpec s;
  s.width = 1, s.height = 1, s.rows = {{0x123456}};
  struct Case {
    const char* name;
    Bytes file;
    uint8_t type;
  };
  // The type is the one stored, not the one read, which is why the bitmap expects PNG.
  const Case cases[] = {
      {"JPEG", Jpeg(0xC0, 2, 2), blip::kJPEG},
      {"PNG", SmallPng(1, 1), blip::kPNG},
      {"BMP", test::MakeBmp(s), blip::kPNG},
      {"EMF", Emf({0, 0, 1, 1}, {0, 0, 30, 30}), blip::kEMF},
      {"WMF", Wmf(0, 0, 10, 10, 96), blip::kWMF},
      {"GIF", gif, blip::kERROR},
      {"empty", {}, blip::kERROR},
  };
  for (const Case& c : cases) {
    TXLSPictureData p;
    EXPECT_EQ(LoadPicture(c.file, p), c.type == blip::kERROR ? picBadSignature : picOK) << c.name;
    EXPECT_EQ(p.BlipType, c.type) << c.name;
  }
}

TEST(PictureImport, FilesByExtension) {
  const std::string dir = test::ScratchDir("picture_files");
  const Bytes jpeg = Jpeg(0xC2, 40, 30), png = SmallPng(4, 4);
  test::BmpSpec s;
  s.width = 2, s.height = -1, s.bitCount = 24, s.rows = {{0xFF0000, 0x00FF00}};
  // The names probe how the extension is found: case is ignored, it must match as a whole (jpegxl
  // is not jpeg), and a dot in a folder name does not count. In h.jpg and i.png the content
  // contradicts the name.
  const std::map<std::string, Bytes> files = {
      {"a.JPG", jpeg},         {"b.jpeg", jpeg},
      {"c.png", png},          {"d.bmp", test::MakeBmp(s)},
      {"e.emf", Emf({0, 0, 9, 9}, {0, 0, 254, 254})},
      {"f.wmf", Wmf(0, 0, 96, 96, 96)},
      {"g.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
      {"h.jpg", png},          {"i.png", jpeg},
      {"j.pict", Bytes(600, 0)}, {"k.jpegxl", jpeg},
      {"dot.png.d/noext", png},
  };
  std::filesystem::create_directories(dir + "/dot.png.d");
  for (const auto& [name, bytes] : files) ASSERT_TRUE(test::WriteFile(dir + "/" + name, bytes)) << name;
  struct Case {
    const char* name;
    int result;
    uint8_t type;
  };
  // The extension picks the kind and the signature must then agree, with no fallback to the kind
  // the content shows. Type 0 is what BlipType holds after a failure.
  const Case cases[] = {
      {"a.JPG", picOK, blip::kJPEG},  {"b.jpeg", picOK, blip::kJPEG},
      {"c.png", picOK, blip::kPNG},   {"d.bmp", picOK, blip::kPNG},
      {"e.emf", picOK, blip::kEMF},   {"f.wmf", picOK, blip::kWMF},
      {"g.gif", picUnsupportedType, 0}, {"h.jpg", picBadSignature, 0},
      {"i.png", picBadSignature, 0},  {"j.pict", picUnsupportedType, 0},
      {"k.jpegxl", picUnsupportedType, 0}, {"dot.png.d/noext", picUnsupportedType, 0},
      {"missing.png", picCannotRead, 0},
  };
  for (const Case& c : cases) {
    TXLSPictureData p;
    EXPECT_EQ(LoadPictureFile(dir + "/" + c.name, p), c.result) << c.name;
    EXPECT_EQ(p.BlipType, c.type) << c.name;
  }
  // The same file twice: the same identity, which the store finds it by.
  TXLSPictureData a, b;
  ASSERT_EQ(LoadPictureFile(dir + "/a.JPG", a), picOK);
  ASSERT_EQ(LoadPictureFile(dir + "/b.jpeg", b), picOK);
  EXPECT_EQ(a.Hash, b.Hash);
  EXPECT_EQ(a.Bytes, jpeg);
}

TEST(ImageSize, ByExtensionInPoints) {
  const std::string dir = test::ScratchDir("image_size");
  test::BmpSpec top;
  top.width = 4, top.height = -2, top.bitCount = 24, top.rows = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  const Bytes png = SmallPng(8, 6);
  const std::map<std::string, Bytes> files = {
      {"a.jpg", Jpeg(0xC0, 640, 480)},   {"b.JPEG", Jpeg(0xC2, 100, 20)},
      {"c.jpg", Jpeg(0xC3, 10, 10)},     {"d.png", png},
      {"e.png", Bytes(png.begin(), png.begin() + 23)},
      {"f.bmp", test::MakeBmp(top)},    {"g.bmp", Bytes{'B', 'M', 0, 0}},
      {"h.gif", {'G', 'I', 'F'}},        {"i.emf", Emf({0, 0, 1, 1}, {0, 0, 1, 1})},
      {"j.wmf", {}},                     {"k.txt", png},
  };
  for (const auto& [name, bytes] : files) ASSERT_TRUE(test::WriteFile(dir + "/" + name, bytes)) << name;
  struct Case {
    const char* name;
    int result;
    double width, height;
  };
  // A failure returns -1 and sets 100 x 100. A GIF returns 1 with that same 100 x 100, even from a
  // 3-byte file. Metafiles return 7 and leave both sizes alone, even for an empty file, so the
  // extension alone decides there. The top-down bitmap of height -2 counts as 2 pixels high, 1.5
  // points.
  const Case cases[] = {
      {"a.jpg", 1, 480, 360},     {"b.JPEG", 1, 75, 15},     {"c.jpg", -1, 100, 100},
      {"d.png", 1, 6, 4.5},       {"e.png", -1, 100, 100},   {"f.bmp", 1, 3, 1.5},
      {"g.bmp", -1, 100, 100},    {"h.gif", 1, 100, 100},    {"i.emf", 7, -5, -5},
      {"j.wmf", 7, -5, -5},       {"k.txt", -1, 100, 100},   {"missing.jpg", -1, 100, 100},
  };
  for (const Case& c : cases) {
    // No case computes -5, so finding it afterwards means the call did not write the sizes.
    double w = -5, h = -5;
    EXPECT_EQ(GetImageSize(dir + "/" + c.name, w, h), c.result) << c.name;
    EXPECT_DOUBLE_EQ(w, c.width) << c.name;
    EXPECT_DOUBLE_EQ(h, c.height) << c.name;
  }

  double w = 0, h = 0;
  EXPECT_EQ(GetBmpSizeStream(test::MakeBmp(top), w, h), 1);
  EXPECT_DOUBLE_EQ(w, 3);
  EXPECT_DOUBLE_EQ(h, 1.5);
  // The height field of a bitmap ends at byte 26, so 25 bytes are too few to hold a size. The
  // width of 3 from the call before must be replaced by 100.
  EXPECT_EQ(GetBmpSizeStream(Bytes(25, 0), w, h), -1);
  EXPECT_DOUBLE_EQ(w, 100);
}

// The pictures of the corpus's picture stores, written out by an independent
// reader: their JPEG and PNG bytes load unchanged under the identity the
// writing program gave them, and the metafiles give the header fields the
// writing program computed where this reader computes the same ones.
TEST(PictureImport, CorpusPicturesAsTheirWritersStoredThem) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with olefile needed";
  const std::string out = test::ScratchDir("corpus_blips");
  // The tool gets the output folder first and then the corpus files, all on one command line.
  std::string cmd = test::Python() + " " + test::Quote(test::ToolPath("blip_extract.py")) + " " + test::Quote(out);
  for (const std::string& f : test::CorpusFiles()) cmd += " " + test::Quote(f);
  ASSERT_EQ(test::Run(cmd), 0);

  // Entries whose writers gave them identities of their own (not MD4).
  const std::set<std::string> kOtherIdentity = {
      "picture_in_cell.xls #0 png", "27933.xls #0 png", "resize_compare.xls #0 png",
      "xls2csv_ole_read_MSAT_body_637.xls #0 png",
      "clusterfuzz-testcase-minimized-POIHSSFFuzzer-5285517825277952.xls #0 png"};
  std::map<std::string, int> seen;
  // The output folder has one entry per workbook, with an index.txt that lists its pictures. An
  // entry without a readable index adds nothing, which is why the counts are checked at the end.
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    std::ifstream index(entry.path() / "index.txt");
    std::string line;
    while (std::getline(index, line)) {
      std::istringstream in(line);
      std::string n, kind, uidHex;
      in >> n >> kind >> uidHex;
      // Must keep the form of the kOtherIdentity entries, file name, number and kind, or the
      // exceptions no longer match.
      const std::string what = entry.path().filename().string() + " #" + n + " " + kind;
      const Bytes data = test::ReadFile((entry.path() / (n + "." + kind)).string());
      std::array<uint8_t, 16> uid{};
      // The identity is written as 32 hex digits, two for each byte.
      for (int i = 0; i < 16; ++i) uid[i] = uint8_t(std::stoi(uidHex.substr(2 * i, 2), nullptr, 16));
      ++seen[kind];
      TXLSPictureData p;
      if (kind == "jpg" || kind == "png") {
        ASSERT_EQ(LoadPicture(data, kind == "jpg" ? blip::kJPEG : blip::kPNG, p), picOK) << what;
        EXPECT_EQ(p.Bytes, data) << what;
        // Most writers identify a picture by the MD4 of its bytes, as we do.
        EXPECT_EQ(p.Uid == uid, !kOtherIdentity.count(what)) << what;
        test::DecodedPng png;
        std::string error;
        // (A fuzzed file's PNG data is damaged; its header is still read.)
        if (kind == "png" && test::DecodePng(data, png, error)) {
          EXPECT_EQ(p.WidthPx, png.width) << what;
          EXPECT_EQ(p.HeightPx, png.height) << what;
        }
        // JPEG and PNG lines are done here; the ten numbers read next are expected on metafile
        // lines only.
        continue;
      }
      int64_t cb, l, t, r, b, ptx, pty, cbSave, comp, filter;
      in >> cb >> l >> t >> r >> b >> ptx >> pty >> cbSave >> comp >> filter;
      // A line with too few numbers stops the test here, before any of them is used.
      ASSERT_FALSE(in.fail()) << what;
      if (kind == "emf") {
        ASSERT_EQ(LoadPicture(data, blip::kEMF, p), picOK) << what;
        EXPECT_EQ(p.Uid, uid) << what;  // MD4 of the metafile
      } else {
        // The stored WMF lacks the placeable header: rebuilt from the box and
        // the units an inch that the stored size implies.
        const uint16_t inch = uint16_t(std::llround(double(r - l) * 914400 / double(ptx)));
        Bytes wmf = Wmf(int16_t(l), int16_t(t), int16_t(r), int16_t(b), inch);
        // Keeps only the placeable header with its checksum and drops the built-in metafile, so
        // that the stored one can follow it.
        wmf.resize(22);
        wmf.insert(wmf.end(), data.begin(), data.end());
        ASSERT_EQ(LoadPicture(wmf, blip::kWMF, p), picOK) << what;
        EXPECT_EQ(p.Metafile.m_rcBounds, (std::array<int32_t, 4>{int32_t(l), int32_t(t), int32_t(r), int32_t(b)})) << what;
        // The writer rounded where this reader truncates: at most 1 EMU apart.
        EXPECT_NEAR(p.Metafile.m_ptSize[0], ptx, 1) << what;
        // An exact 1565452.8, for instance, is 1565453 when rounded and 1565452 when truncated.
        EXPECT_NEAR(p.Metafile.m_ptSize[1], pty, 1) << what;
      }
      EXPECT_EQ(p.Metafile.m_cb, uint64_t(cb)) << what;
      EXPECT_EQ(p.Metafile.m_fCompression, comp) << what;
      EXPECT_EQ(p.Metafile.m_fFilter, filter) << what;
      // Compressed bytes can differ between deflate settings for the same content, so neither they
      // nor cbSave are compared with the writer's; only the unpacked metafile has to match.
      EXPECT_EQ(Inflate(p.Bytes, data.size()), data) << what;
    }
  }
  // What the corpus holds: EMF, WMF, JPEG and PNG entries.
  EXPECT_GT(seen["emf"], 0);
  // Without these counts the test would pass even if the tool had written out nothing.
  EXPECT_GT(seen["wmf"], 0);
  EXPECT_GT(seen["jpg"], 0);
  EXPECT_GT(seen["png"], 0);
}

}  // namespace
}  // namespace tessel
