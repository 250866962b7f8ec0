// Picture import: a picture file (or a bitmap) turned into what one entry of
// the workbook's picture store holds.
//
//  JPEG, PNG   kept byte for byte; the size from the first SOF0-SOF2 frame
//              header or the IHDR chunk.
//  BMP         decoded (1-32 bits a pixel, run-length, top-down too) and
//              stored as PNG; over 64 Mi pixels it is refused (picTooLarge).
//  EMF, WMF    kept as metafile entries: the 34-byte metafile header and the
//              zlib-compressed file as TGWmfEmfRead computes them (a WMF from
//              byte 22, behind its placeable header). The size is the EMF's
//              frame rectangle or the WMF's bounding box, at 96 pixels an
//              inch. A WMF without placeable header gives no picture.
//  other       (GIF, PICT, unknown extensions) no picture.
//
// A file must carry its format's signature and a complete header: a file
// named .jpg holding a PNG, or a truncated one, gives no picture.
//
// What the picture-store entry is built from (identity, header, data):
//   picture record = Uid (16 bytes)
//                    + (EMF/WMF: Metafile, 34 bytes | other: tag byte 0x00)
//                    + Bytes
//   store entry    = btWin32 BlipType, rgbUid Uid, ...
// Hash (MD4 of Bytes) is the store's identity key for finding a picture
// already stored.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PngWriter.h"
#include "tessel/Picture.h"

namespace tessel {

// Picture types, as a store entry numbers them.
namespace blip {
constexpr uint8_t kERROR = 0, kUNKNOWN = 1, kEMF = 2, kWMF = 3, kPICT = 4, kJPEG = 5, kPNG = 6, kDIB = 7;
}

enum TXLSPictureResult : int {
  picOK = 1,
  picUnsupportedType = -1,  // GIF, PICT, or an extension that names no picture kind
  picBadSignature = -2,     // the bytes are not the kind the extension (or caller) names
  picBadPicture = -3,       // signature present, header cut short or impossible
  picTooLarge = -4,         // a bitmap of more pixels than the decoder allows
  picCannotRead = -5,       // the file could not be read
  picEncodeFailed = -6,     // the PNG encoder failed
};

struct TXLSPictureData {
  uint8_t BlipType = blip::kERROR;  // kEMF, kWMF, kJPEG or kPNG
  std::vector<uint8_t> Bytes;       // the picture record's data behind its header
  std::array<uint8_t, 16> Hash{};   // MD4 of Bytes
  std::array<uint8_t, 16> Uid{};    // identity written: Hash; for an EMF the MD4 of the file
  TFBSEWMF Metafile;                // EMF and WMF: the metafile header
  uint32_t WidthPx = 0, HeightPx = 0;   // metafiles: at 96 pixels an inch, rounded
  double WidthPt = 0, HeightPt = 0;     // points
  int64_t WidthEmu = 0, HeightEmu = 0;  // 914400 an inch
};

// "emf" 2, "wmf" 3, "pict" 4, "jpg"/"jpeg" 5, "png" 6, "bmp" 7, other 1;
// `ext` without its dot, compared case-insensitively.
uint8_t ExtToPictureType(std::string_view ext);
// The extension of a file name as the picture kinds use it: the text after
// the last dot, at most 5 characters, lower-cased ("" without a dot).
std::string PictureExtension(std::string_view fileName);

// Loads `fileBytes` as a picture of `pictureType` (ExtToPictureType: kDIB
// for a BMP file). Returns picOK with `out` filled, or a negative
// TXLSPictureResult with `out` empty.
int LoadPicture(std::span<const uint8_t> fileBytes, uint8_t pictureType, TXLSPictureData& out);
// As above, the kind taken from the bytes' signature (JPEG, PNG, BMP,
// placeable WMF, EMF); picBadSignature for anything else.
int LoadPicture(std::span<const uint8_t> fileBytes, TXLSPictureData& out);
// A file by name, its kind by extension.
int LoadPictureFile(const std::string& fileName, TXLSPictureData& out);
// A bitmap (a BMP file in memory, or pixels) stored as PNG.
int LoadPictureBMP(std::span<const uint8_t> bmpFile, TXLSPictureData& out);
int LoadPictureBMP(const platform::RgbaImage& bitmap, TXLSPictureData& out);

// Size readers by format on bytes in memory, in pixels: true when the
// header was read (GetImageSize's rules for JPEG and PNG).
bool GetJpegSize(std::span<const uint8_t> bytes, uint32_t& width, uint32_t& height);
bool GetPngSize(std::span<const uint8_t> bytes, uint32_t& width, uint32_t& height);

// The whole file, or false when it cannot be read or exceeds `maxBytes`.
bool ReadPictureFile(const std::string& fileName, std::vector<uint8_t>& out, size_t maxBytes = size_t(1) << 28);

}  // namespace tessel
