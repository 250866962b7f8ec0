// libFuzzer target: picture import. The first byte picks the kind the bytes
// are loaded as (by their signature, or as EMF, WMF, JPEG, PNG or BMP); the
// rest is the file. A bitmap stored as PNG must read back, through an
// independent reading of the chunks, the inflated rows and their filters, to
// exactly the pixels the BMP decoder gave. The size readers and the metafile
// reader run over the same bytes.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "drawing/qxImage.h"
#include "platform/BmpDecoder.h"
#include "records/qxEncryption.h"
#include "tessel/Picture.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Our PNG read back without our writer's code: signature, IHDR, CRCs, IDAT
// inflated, each row unfiltered; the pixels must equal `want`.
void CheckPng(const std::vector<uint8_t>& png, const tessel::platform::RgbaImage& want) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Check(png.size() >= 8 && std::equal(sig, sig + 8, png.begin()));
  size_t at = 8;
  uint32_t w = 0, h = 0;
  int colorType = -1;
  std::vector<uint8_t> packed;
  bool ended = false;
  while (at + 12 <= png.size() && !ended) {
    const uint32_t len = BE32(&png[at]);
    Check(at + 12 + size_t(len) <= png.size());
    const uint8_t* type = &png[at + 4];
    const uint8_t* body = &png[at + 8];
    Check(crc32(0, type, 4 + len) == BE32(body + len));
    if (std::equal(type, type + 4, "IHDR")) {
      Check(at == 8 && len == 13);
      w = BE32(body), h = BE32(body + 4);
      Check(body[8] == 8 && body[10] == 0 && body[11] == 0 && body[12] == 0);
      colorType = body[9];
    } else if (std::equal(type, type + 4, "IDAT")) {
      packed.insert(packed.end(), body, body + len);
    } else {
      Check(std::equal(type, type + 4, "IEND") && len == 0);
      ended = true;
    }
    at += 12 + len;
  }
  Check(ended && at == png.size());
  Check(w == want.Width && h == want.Height && colorType == (want.HasAlpha ? 6 : 2));
  const size_t bpp = want.HasAlpha ? 4 : 3, rowBytes = size_t(w) * bpp;
  std::vector<uint8_t> raw((rowBytes + 1) * h + 1);
  uLongf rawSize = raw.size();
  Check(uncompress(raw.data(), &rawSize, packed.data(), packed.size()) == Z_OK && rawSize == raw.size() - 1);
  std::vector<uint8_t> prev(rowBytes, 0), cur(rowBytes);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* r = &raw[y * (rowBytes + 1)];
    const uint8_t filter = r[0];
    Check(filter <= 4);
    for (size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      const int pred = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? Paeth(a, b, c) : 0;
      cur[i] = uint8_t(r[1 + i] + pred);
    }
    for (size_t x = 0; x < w; ++x)
      for (size_t k = 0; k < 4; ++k) {
        const uint8_t got = k < bpp ? cur[x * bpp + k] : 255;
        Check(got == want.Pixels[(y * w + x) * 4 + k]);
      }
    prev.swap(cur);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessel;
  if (size < 1) return 0;
  const std::span<const uint8_t> file(data + 1, size - 1);
  static const uint8_t kinds[] = {0, blip::kEMF, blip::kWMF, blip::kJPEG, blip::kPNG, blip::kDIB};
  const uint8_t kind = kinds[data[0] % 6];

  // Bitmaps of many pixels cost time, not coverage: the run-length forms
  // declare millions in a few bytes. The refusal itself is exercised.
  constexpr uint64_t kFuzzPixels = uint64_t(1) << 16;
  platform::RgbaImage image;
  const platform::BmpResult bmp = platform::DecodeBmp(file, image, kFuzzPixels);
  const bool isBmp = file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
  if (!(bmp == platform::BmpResult::TooLarge && (kind == blip::kDIB || kind == 0))) {
    TXLSPictureData p;
    const int rc = kind ? LoadPicture(file, kind, p) : LoadPicture(file, p);
    if (rc == picOK) {
      Check(!p.Bytes.empty());
      Check(p.Hash == TMD4Hash::Calc(p.Bytes.data(), p.Bytes.size()));
      if (p.BlipType == blip::kPNG && isBmp) CheckPng(p.Bytes, image);
      if (p.BlipType == blip::kEMF || p.BlipType == blip::kWMF) {
        Check(p.Metafile.m_cbSave == p.Bytes.size());
        std::vector<uint8_t> back(p.Metafile.m_cb + 1);
        uLongf n = back.size();
        Check(uncompress(back.data(), &n, p.Bytes.data(), p.Bytes.size()) == Z_OK && n == p.Metafile.m_cb);
      }
    } else {
      Check(p.Bytes.empty() && p.BlipType == blip::kERROR);
    }
  }

  uint32_t w = 0, h = 0;
  (void)GetJpegSize(file, w, h);
  (void)GetPngSize(file, w, h);
  double pw = 0, ph = 0;
  (void)GetBmpSizeStream(file, pw, ph);
  TGWmfEmfRead mf(file);
  Check(mf.FileType() == 0 || mf.BSEWMF().m_cbSave == mf.Compressed().size());
  return 0;
}
