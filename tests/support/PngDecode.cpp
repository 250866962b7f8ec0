/*
 * Decodes a PNG in memory to 8-bit RGBA through libpng's simplified API, whatever pixel format the
 * file uses.
 */
#include "support/PngDecode.h"

#include <png.h>

#include <cstring>

namespace tessel::test {

bool DecodePng(const std::vector<uint8_t>& file, DecodedPng& out, std::string& error) {
  out = DecodedPng{};
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;

  // The header once more by hand, for the colour type and depth the file states.
  if (file.size() >= 26) {
    // The signature, chunk length and chunk type take 16 bytes, width and height 8 more, so the
    // depth is at 24.
    out.bitDepth = file[24];
    out.colorType = file[25];
  }
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    error = image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  // A warning alone still returns true, so `error` may hold text after a success.
  if (image.warning_or_error) error = image.message;
  return true;
}

}  // namespace tessel::test
