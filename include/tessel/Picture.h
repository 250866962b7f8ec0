// Picture sizes and the metafile reader, for hosts that place pictures.
//
// Sizes are in points; pixels count 0.75 points (96 pixels an inch). The
// file's kind is taken from its extension, lower-cased, at most 5 characters.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tessel/Export.h"

namespace tessel {

// Width and height of a picture file in points, by extension:
//  jpg, jpeg: from the first start-of-frame header (SOF0, SOF1 or SOF2); 1, or
//             -1 when the file does not start with FF D8, ends first, or a
//             marker does not start with FF (a later SOF kind included).
//  png:       the IHDR width and height (bytes 16 and 20, big-endian); 1.
//  bmp:       the header's width and height (bytes 18 and 22), the height of
//             a top-down bitmap taken as its absolute value; 1.
//  gif:       100 x 100, result 1 (the size is not read).
//  wmf, emf:  7, and width and height are left as they are (TGWmfEmfRead
//             gives a metafile's size).
// Any other extension, a missing file, or one too short for its header:
// -1 with 100 x 100.
TESSEL_API int GetImageSize(const std::string& fileName, double& width, double& height);

// The size in points of a bitmap held in memory in the BMP file form: 1, or
// -1 with 100 x 100 when the 8 bytes at offset 18 are not there. A negative
// (top-down) height counts as its absolute value.
TESSEL_API int GetBmpSizeStream(std::span<const uint8_t> bitmap, double& width, double& height);

// The metafile header of a picture-store entry (34 bytes in the file).
struct TFBSEWMF {
  uint32_t m_cb = 0;                     // size of the metafile, uncompressed
  std::array<int32_t, 4> m_rcBounds{};  // left, top, right, bottom
  std::array<int32_t, 2> m_ptSize{};    // x and y size in EMU
  uint32_t m_cbSave = 0;                 // size of the compressed metafile
  uint8_t m_fCompression = 0;            // 0: deflate
  uint8_t m_fFilter = 0;                 // 0xFE: no filter
  std::array<uint8_t, 16> EmfRgbUid{};   // EMF: MD4 of the whole file
};

// The 22-byte header of a placeable WMF file.
struct TWmfPlaceableHeader {
  uint32_t Key = 0;  // 0x9AC6CDD7
  uint16_t Handle = 0;
  int16_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // bounding box, metafile units
  uint16_t Inch = 0;                                 // metafile units an inch
  uint32_t Reserved = 0;
  uint16_t Checksum = 0;
};

// Reads an EMF or a placeable WMF file and computes what a picture-store
// entry holds for it: the metafile header and the zlib-compressed metafile
// (for a WMF, the file from byte 22 on, behind its placeable header).
//  EMF: m_cb = file size, m_rcBounds = the bounds at bytes 8-23,
//       m_ptSize = right and bottom (pixels at 96 an inch) in EMU,
//       EmfRgbUid = MD4 of the file; Width/Height = right and bottom x 0.75.
//  WMF: m_cb = file size - 22, m_rcBounds = the placeable bounding box,
//       m_ptSize = the box's width and height in EMU; Width/Height = the
//       box in inches x 72.
// EMU values that do not fit 32 bits are clamped; a box of 0 units an inch
// has size 0. Any other file (a WMF without placeable header too) gives
// FileType() 0 and nothing else.
class TESSEL_API TGWmfEmfRead {
 public:
  explicit TGWmfEmfRead(const std::string& fileName);
  explicit TGWmfEmfRead(std::span<const uint8_t> fileBytes);

  // 1 placeable WMF (first 4 bytes 0x9AC6CDD7), 2 EMF (" EMF" at bytes 40-43), 0 other.
  static int CheckType(std::span<const uint8_t> fileBytes);

  int FileType() const { return FFileType; }
  const TFBSEWMF& BSEWMF() const { return FBSEWMF; }
  const TWmfPlaceableHeader& Placeable() const { return Pmh; }
  double GetWidth() const { return FWidth; }   // points
  double GetHeight() const { return FHeight; }  // points
  // The compressed metafile: m_cbSave bytes.
  const std::vector<uint8_t>& Compressed() const { return StreamOutput; }
  // First byte of the file that was compressed (22 for a WMF, 0 for an EMF).
  uint32_t Start() const { return FStart; }

 private:
  void Read(std::span<const uint8_t> fileBytes);

  int FFileType = 0;
  uint32_t FStart = 0;
  TWmfPlaceableHeader Pmh;
  TFBSEWMF FBSEWMF;
  double FWidth = 0, FHeight = 0;
  std::vector<uint8_t> StreamOutput;
};

}  // namespace tessel
