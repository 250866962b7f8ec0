// PNG files decoded by libpng (tests only: the library writes PNG itself).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::test {

struct DecodedPng {
  uint32_t width = 0, height = 0;
  int colorType = -1, bitDepth = 0;  // as the IHDR chunk states them
  std::vector<uint8_t> rgba;         // rows top to bottom, R G B A
};

// False, with libpng's message in `error`, when libpng refuses the file.
bool DecodePng(const std::vector<uint8_t>& file, DecodedPng& out, std::string& error);

}  // namespace tessel::test
