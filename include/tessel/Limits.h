// Sheet limits of the file format: 0-based last row and column, and the bytes of a BIFF5 label.
#pragma once

#include <cstdint>

namespace tessel {

constexpr int32_t xlsMaxRow = 65535;
constexpr int32_t xlsMaxRowBiff5 = 16383;  // a BIFF5 sheet holds 16384 rows
constexpr int32_t xlsMaxCol = 255;
constexpr int32_t XLSStrMax = 255;

}  // namespace tessel
