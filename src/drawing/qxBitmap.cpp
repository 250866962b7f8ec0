// TBitmap: the host's pixels for a picture, or a BMP file decoded.
#include "drawing/qxImage.h"
#include "platform/BmpDecoder.h"
#include "tessel/Shapes.h"

namespace tessel {

TBitmap::TBitmap(uint32_t width, uint32_t height, uint32_t color) {
  // Refused sizes leave the bitmap empty. The product is taken in 64 bits so that it cannot wrap
  // below the limit.
  if (width == 0 || height == 0 || uint64_t(width) * height > kMaxPixels) return;
  FWidth = width;
  FHeight = height;
  // The low byte of `color` is red: 0x0000FF is stored as 255, 0, 0, with full alpha.
  const uint8_t px[4] = {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16), 255};
  FPixels.resize(size_t(width) * height * 4);
  for (size_t i = 0; i < FPixels.size(); i += 4)
    for (int k = 0; k < 4; ++k) FPixels[i + size_t(k)] = px[k];
}

int TBitmap::LoadFromBmp(std::span<const uint8_t> bmpFile) {
  *this = TBitmap();
  platform::RgbaImage image;
  switch (platform::DecodeBmp(bmpFile, image, kMaxPixels)) {
    case platform::BmpResult::Ok: break;
    case platform::BmpResult::NotBmp: return picBadSignature;
    case platform::BmpResult::TooLarge: return picTooLarge;
    case platform::BmpResult::Unsupported: return picUnsupportedType;
    default: return picBadPicture;
  }
  // GetPixel and SetPixel check only the coordinates before indexing, so the buffer must hold
  // exactly four bytes for each pixel.
  if (image.Width == 0 || image.Height == 0 || image.Pixels.size() != size_t(image.Width) * image.Height * 4)
    return picBadPicture;
  FWidth = image.Width;
  FHeight = image.Height;
  FHasAlpha = image.HasAlpha;
  FPixels = std::move(image.Pixels);
  return picOK;
}

int TBitmap::LoadFromFile(const std::string& fileName) {
  std::vector<uint8_t> bytes;
  if (!ReadPictureFile(fileName, bytes)) {
    *this = TBitmap();
    return picCannotRead;
  }
  return LoadFromBmp(bytes);
}

uint32_t TBitmap::GetPixel(uint32_t x, uint32_t y) const {
  // No stored pixel can give this value: the top byte of a real result is zero, as alpha is left
  // out.
  if (x >= FWidth || y >= FHeight) return 0xFFFFFFFF;
  const uint8_t* p = &FPixels[(size_t(y) * FWidth + x) * 4];
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

void TBitmap::SetPixel(uint32_t x, uint32_t y, uint32_t color) {
  if (x >= FWidth || y >= FHeight) return;
  uint8_t* p = &FPixels[(size_t(y) * FWidth + x) * 4];
  p[0] = uint8_t(color), p[1] = uint8_t(color >> 8), p[2] = uint8_t(color >> 16), p[3] = 255;
}

}  // namespace tessel
