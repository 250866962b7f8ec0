// The stored fields of a sheet's page setup, as its records carry them (the
// public getters answer the host's forms: 256 for no paper size, false for a
// zoom while fitting to pages).
#pragma once

#include <cstdint>

#include "tessel/PageSetup.h"

namespace tessel {

struct TXLSPageSetupFields {
  static uint16_t PaperSize(const TXLSPageSetup& p) { return p.FPaperSize; }
  static uint16_t Zoom(const TXLSPageSetup& p) { return p.FZoom; }
  static uint16_t FitToPagesWide(const TXLSPageSetup& p) { return p.FFitToPagesWide; }
  static uint16_t FitToPagesTall(const TXLSPageSetup& p) { return p.FFitToPagesTall; }
  static uint8_t Orientation(const TXLSPageSetup& p) { return p.FOrientation; }
  static bool IsFitToPages(const TXLSPageSetup& p) { return p.FIsFitToPages; }
};

}  // namespace tessel
