/*
 * Turns picture file bytes into a TXLSPictureData: the bytes to store, their hashes, and the size
 * in pixels, points and EMUs. LoadPicture dispatches on the type, given or detected; JPEG and PNG
 * bytes are kept as they are, BMP is decoded and encoded again as PNG, and metafiles go through
 * TGWmfEmfRead, which compresses them. A load that fails leaves an empty result and returns a pic
 * code. GetImageSize and GetBmpSizeStream stand apart: they only read dimensions, and mostly fall
 * back to 100 x 100 points.
 */
#include "drawing/qxImage.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/BmpDecoder.h"
#include "platform/ByteCursor.h"
#include "records/qxEncryption.h"

namespace tessel {
namespace {

constexpr uint32_t kWmfPlaceableKey = 0x9AC6CDD7;
constexpr int kScreenPpi = 96;
constexpr double kPointsPerPixel = 0.75;
constexpr double kDefaultSizePt = 100;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t BE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// trunc(units / perInch x 914400) into 32 bits, clamped. In integers: the
// quotient in doubles falls just below whole values (49 / 96 x 914400 gives
// 466724.99...), and trunc would take one EMU off.
int32_t EmuOf(int64_t units, int64_t perInch) {
  // Multiplying first keeps the precision, and 64 bits hold any 32-bit `units` times 914400.
  // `perInch` must not be zero; callers check it or pass a constant.
  const int64_t v = units * 914400 / perInch;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

uint32_t RoundPx(double v) {
  // Written as a negation so that NaN also gives 0.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(std::lround(v));
}

bool HasPngSignature(std::span<const uint8_t> b) {
  return b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0;
}

std::array<uint8_t, 16> Md4(std::span<const uint8_t> b) { return TMD4Hash::Calc(b.data(), b.size()); }

// Every pixel counts as 1/96 inch, whatever resolution the file states: 100 pixels are 75 points
// and 952500 EMUs.
void SetPixelSize(TXLSPictureData& out, uint32_t w, uint32_t h) {
  out.WidthPx = w, out.HeightPx = h;
  out.WidthPt = w * kPointsPerPixel, out.HeightPt = h * kPointsPerPixel;
  out.WidthEmu = int64_t(w) * 9525, out.HeightEmu = int64_t(h) * 9525;
}

int FromPng(std::vector<uint8_t> png, uint32_t w, uint32_t h, TXLSPictureData& out) {
  out.BlipType = blip::kPNG;
  out.Bytes = std::move(png);
  out.Hash = out.Uid = Md4(out.Bytes);
  SetPixelSize(out, w, h);
  return picOK;
}

int LoadMetafile(std::span<const uint8_t> bytes, uint8_t type, TXLSPictureData& out) {
  const int kind = TGWmfEmfRead::CheckType(bytes);
  // The content must be of the type asked for: a WMF passed as EMF is refused here, not converted.
  if ((type == blip::kEMF && kind != 2) || (type == blip::kWMF && kind != 1)) return picBadSignature;
  // EMF: a whole header record (type 1), with the frame rectangle at bytes
  // 24-39 in hundredths of a millimetre.
  if (kind == 2 && (bytes.size() < 88 || bytes[0] != 1 || bytes[1] || bytes[2] || bytes[3])) return picBadPicture;
  TGWmfEmfRead mf(bytes);
  // Read sets the file type only after compression has succeeded, so this also catches a metafile
  // that was recognised but not finished.
  if (mf.FileType() != kind || mf.Compressed().empty()) return picBadPicture;
  if (kind == 1) {
    const TWmfPlaceableHeader& p = mf.Placeable();
    // Widened before subtracting, and a reversed or empty rectangle is refused. A width of 1440
    // units at 1440 per inch gives 96 pixels, 72 points and 914400 EMUs.
    const int64_t w = int64_t(p.Right) - p.Left, h = int64_t(p.Bottom) - p.Top;
    if (p.Inch == 0 || w <= 0 || h <= 0) return picBadPicture;
    out.WidthPx = RoundPx(double(w) * kScreenPpi / p.Inch);
    out.HeightPx = RoundPx(double(h) * kScreenPpi / p.Inch);
    out.WidthPt = double(w) * 72 / p.Inch, out.HeightPt = double(h) * 72 / p.Inch;
    out.WidthEmu = w * 914400 / p.Inch;
    out.HeightEmu = h * 914400 / p.Inch;
  } else {
    platform::ByteCursor c(bytes);
    c.Seek(24);
    const int64_t l = c.I32(), t = c.I32(), r = c.I32(), b = c.I32();
    const int64_t w = r - l, h = b - t;
    if (w <= 0 || h <= 0) return picBadPicture;
    // There are 2540 hundredths of a millimetre in an inch, and 914400 / 2540 is exactly 360, so
    // the EMU sizes below need no rounding.
    out.WidthPx = RoundPx(double(w) * kScreenPpi / 2540);
    out.HeightPx = RoundPx(double(h) * kScreenPpi / 2540);
    out.WidthPt = double(w) * 72 / 2540, out.HeightPt = double(h) * 72 / 2540;
    out.WidthEmu = w * 360, out.HeightEmu = h * 360;
  }
  out.BlipType = type;
  out.Metafile = mf.BSEWMF();
  out.Bytes = mf.Compressed();
  out.Hash = Md4(out.Bytes);
  // An EMF is identified by the hash of its uncompressed bytes, a WMF by that of its compressed
  // ones. Hash covers the compressed bytes in both cases.
  out.Uid = kind == 2 ? out.Metafile.EmfRgbUid : out.Hash;
  return picOK;
}

}  // namespace

uint8_t ExtToPictureType(std::string_view ext) {
  std::string e;
  // Only ASCII letters are lowered, so the result does not depend on the locale.
  for (char ch : ext) e += (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
  if (e == "emf") return blip::kEMF;
  if (e == "wmf") return blip::kWMF;
  if (e == "pict") return blip::kPICT;
  if (e == "jpg" || e == "jpeg") return blip::kJPEG;
  if (e == "png") return blip::kPNG;
  if (e == "bmp") return blip::kDIB;
  return blip::kUNKNOWN;
}

std::string PictureExtension(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  const size_t slash = fileName.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: "a.b/pic" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return {};
  // Five characters are one more than the longest known extension, so a cut name such as "jpegx"
  // still fails to match "jpeg".
  std::string e(fileName.substr(dot + 1, 5));
  for (char& ch : e)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return e;
}

// Steps from marker to marker until a frame header gives the size. Thumbnails inside earlier
// segments are not mistaken for the picture, because whole segments are skipped.
bool GetJpegSize(std::span<const uint8_t> bytes, uint32_t& width, uint32_t& height) {
  platform::ByteCursor c(bytes);
  if (c.U8() != 0xFF || c.U8() != 0xD8) return false;
  while (c.Ok()) {
    if (c.U8() != 0xFF || !c.Ok()) return false;
    uint8_t m = c.U8();
    while (m == 0xFF && c.Ok()) m = c.U8();  // fill bytes
    if (!c.Ok()) return false;
    // Baseline, extended and progressive frames are accepted. Height is stored before width.
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      c.Skip(3);  // length, precision
      std::span<const uint8_t> hw = c.Bytes(4);
      if (hw.size() != 4) return false;
      height = BE16(hw.data());
      width = BE16(hw.data() + 2);
      return true;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // markers without a segment
    std::span<const uint8_t> len = c.Bytes(2);
    if (len.size() != 2 || BE16(len.data()) < 2) return false;
    // The segment length counts its own two bytes, which are already read; the check above keeps
    // this subtraction from wrapping.
    c.Skip(BE16(len.data()) - 2);
  }
  return false;
}

bool GetPngSize(std::span<const uint8_t> bytes, uint32_t& width, uint32_t& height) {
  // The size follows the 8-byte signature and the first chunk's length and type, 4 bytes each.
  // Neither signature nor chunk type is checked here; LoadPicture does that itself.
  if (bytes.size() < 24) return false;
  width = BE32(bytes.data() + 16);
  height = BE32(bytes.data() + 20);
  return true;
}

bool ReadPictureFile(const std::string& fileName, std::vector<uint8_t>& out, size_t maxBytes) {
  out.clear();
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  // The limit is tested before the buffer is allocated. An empty file passes and gives an empty
  // `out`.
  ok = ok && size >= 0 && uint64_t(size) <= maxBytes && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(size_t(size));
    ok = std::fread(out.data(), 1, out.size(), f) == out.size();
  }
  std::fclose(f);
  if (!ok) out.clear();
  return ok;
}

int LoadPicture(std::span<const uint8_t> bytes, uint8_t type, TXLSPictureData& out) {
  // `bytes` must not view out.Bytes, which this line discards before the input is read.
  out = TXLSPictureData{};
  int rc = picUnsupportedType;
  switch (type) {
    case blip::kJPEG: {
      uint32_t w = 0, h = 0;
      if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) { rc = picBadSignature; break; }
      if (!GetJpegSize(bytes, w, h) || w == 0 || h == 0) { rc = picBadPicture; break; }
      out.BlipType = blip::kJPEG;
      out.Bytes.assign(bytes.begin(), bytes.end());
      out.Hash = out.Uid = Md4(bytes);
      SetPixelSize(out, w, h);
      return picOK;
    }
    case blip::kPNG: {
      uint32_t w = 0, h = 0;
      if (!HasPngSignature(bytes)) { rc = picBadSignature; break; }
      // GetPngSize has to come first: its success means at least 24 bytes, which keeps the
      // comparison at offset 12 in range. PNG limits each side to 31 bits.
      if (!GetPngSize(bytes, w, h) || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0 || w == 0 || h == 0 ||
          w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
        rc = picBadPicture;
        break;
      }
      out.BlipType = blip::kPNG;
      out.Bytes.assign(bytes.begin(), bytes.end());
      out.Hash = out.Uid = Md4(bytes);
      SetPixelSize(out, w, h);
      return picOK;
    }
    case blip::kDIB:
      return LoadPictureBMP(bytes, out);
    case blip::kEMF:
    case blip::kWMF:
      rc = LoadMetafile(bytes, type, out);
      if (rc == picOK) return rc;
      break;
    default:
      break;
  }
  // LoadMetafile may have filled in sizes before it failed; this clears them.
  out = TXLSPictureData{};
  return rc;
}

int LoadPicture(std::span<const uint8_t> bytes, TXLSPictureData& out) {
  // Detection goes by the leading bytes alone, and the load that follows applies the full checks
  // for the type found.
  uint8_t type = blip::kUNKNOWN;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) type = blip::kJPEG;
  else if (HasPngSignature(bytes)) type = blip::kPNG;
  else if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') type = blip::kDIB;
  else if (const int kind = TGWmfEmfRead::CheckType(bytes); kind == 1) type = blip::kWMF;
  else if (kind == 2) type = blip::kEMF;
  if (type == blip::kUNKNOWN) {
    out = TXLSPictureData{};
    return picBadSignature;
  }
  return LoadPicture(bytes, type, out);
}

int LoadPictureFile(const std::string& fileName, TXLSPictureData& out) {
  out = TXLSPictureData{};
  // The extension decides the type and the content must agree, so a PNG named .jpg ends as
  // picBadSignature. "pict" is a known extension but is refused here.
  const uint8_t type = ExtToPictureType(PictureExtension(fileName));
  if (type != blip::kEMF && type != blip::kWMF && type != blip::kJPEG && type != blip::kPNG && type != blip::kDIB)
    return picUnsupportedType;
  std::vector<uint8_t> bytes;
  if (!ReadPictureFile(fileName, bytes)) return picCannotRead;
  return LoadPicture(bytes, type, out);
}

// The result is a PNG: BlipType, Bytes and the hashes describe the encoded picture, not the BMP
// file.
int LoadPictureBMP(std::span<const uint8_t> bmpFile, TXLSPictureData& out) {
  out = TXLSPictureData{};
  platform::RgbaImage image;
  switch (platform::DecodeBmp(bmpFile, image)) {
    case platform::BmpResult::Ok: break;
    case platform::BmpResult::NotBmp: return picBadSignature;
    case platform::BmpResult::TooLarge: return picTooLarge;
    case platform::BmpResult::Unsupported: return picUnsupportedType;
    default: return picBadPicture;
  }
  return LoadPictureBMP(image, out);
}

int LoadPictureBMP(const platform::RgbaImage& bitmap, TXLSPictureData& out) {
  out = TXLSPictureData{};
  std::vector<uint8_t> png = platform::EncodePng(bitmap);
  if (png.empty()) return picEncodeFailed;
  return FromPng(std::move(png), bitmap.Width, bitmap.Height, out);
}

// ---- Public size readers ----

int GetImageSize(const std::string& fileName, double& width, double& height) {
  const std::string ext = PictureExtension(fileName);
  // Metafiles get their own code, and width and height are left untouched.
  if (ext == "wmf" || ext == "emf") return 7;
  // A GIF is not opened: it reports the default size as a success, even if the file does not
  // exist.
  if (ext == "gif") {
    width = height = kDefaultSizePt;
    return 1;
  }
  std::vector<uint8_t> bytes;
  if ((ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "bmp") && ReadPictureFile(fileName, bytes)) {
    if (ext == "bmp") return GetBmpSizeStream(bytes, width, height);
    uint32_t w = 0, h = 0;
    if (ext == "png" ? GetPngSize(bytes, w, h) : GetJpegSize(bytes, w, h)) {
      width = w * kPointsPerPixel;
      height = h * kPointsPerPixel;
      return 1;
    }
  }
  width = height = kDefaultSizePt;
  return -1;
}

int GetBmpSizeStream(std::span<const uint8_t> bitmap, double& width, double& height) {
  // Width and height lie at offsets 18 and 22, so 26 bytes are the least that hold both.
  if (bitmap.size() < 26) {
    width = height = kDefaultSizePt;
    return -1;
  }
  platform::ByteCursor c(bitmap);
  c.Seek(18);
  const uint32_t w = c.U32();
  const int32_t h = c.I32();
  width = w * kPointsPerPixel;
  // A negative height marks rows stored top-down. Widening before the negation keeps the lowest
  // 32-bit value from overflowing.
  height = (h < 0 ? -int64_t(h) : int64_t(h)) * kPointsPerPixel;
  return 1;
}

// ---- Metafile reader ----

TGWmfEmfRead::TGWmfEmfRead(const std::string& fileName) {
  std::vector<uint8_t> bytes;
  if (ReadPictureFile(fileName, bytes)) Read(bytes);
}

TGWmfEmfRead::TGWmfEmfRead(std::span<const uint8_t> fileBytes) { Read(fileBytes); }

// Returns 1 for a placeable WMF, 2 for an EMF and 0 for anything else. A WMF without the placeable
// header gives 0, as it carries neither mark.
int TGWmfEmfRead::CheckType(std::span<const uint8_t> b) {
  platform::ByteCursor c(b);
  if (c.U32() == kWmfPlaceableKey && c.Ok()) return 1;
  if (b.size() >= 44 && std::memcmp(b.data() + 40, " EMF", 4) == 0) return 2;
  return 0;
}

void TGWmfEmfRead::Read(std::span<const uint8_t> b) {
  const int kind = CheckType(b);
  platform::ByteCursor c(b);
  if (kind == 1) {
    if (!c.Read(Pmh.Key, Pmh.Handle, Pmh.Left, Pmh.Top, Pmh.Right, Pmh.Bottom, Pmh.Inch, Pmh.Reserved, Pmh.Checksum))
      return;
    // The placeable header is 22 bytes and is left out of the stored data, so m_cb counts only
    // what follows it.
    FStart = 22;
    FBSEWMF.m_cb = uint32_t(b.size() - 22);
    FBSEWMF.m_rcBounds = {Pmh.Left, Pmh.Top, Pmh.Right, Pmh.Bottom};
    const double inch = Pmh.Inch;
    const double w = double(Pmh.Right) - Pmh.Left, h = double(Pmh.Bottom) - Pmh.Top;
    if (Pmh.Inch) FBSEWMF.m_ptSize = {EmuOf(int64_t(Pmh.Right) - Pmh.Left, Pmh.Inch), EmuOf(int64_t(Pmh.Bottom) - Pmh.Top, Pmh.Inch)};
    FWidth = Pmh.Inch ? w / inch * kScreenPpi * kPointsPerPixel : 0;
    FHeight = Pmh.Inch ? h / inch * kScreenPpi * kPointsPerPixel : 0;
  } else if (kind == 2) {
    // These are the bounds at bytes 8-23, not the frame rectangle at 24-39 from which LoadMetafile
    // takes its sizes.
    c.Seek(8);
    for (int32_t& v : FBSEWMF.m_rcBounds) v = c.I32();
    FStart = 0;
    FBSEWMF.m_cb = uint32_t(b.size());
    const double right = FBSEWMF.m_rcBounds[2], bottom = FBSEWMF.m_rcBounds[3];
    FBSEWMF.m_ptSize = {EmuOf(FBSEWMF.m_rcBounds[2], kScreenPpi), EmuOf(FBSEWMF.m_rcBounds[3], kScreenPpi)};
    FBSEWMF.EmfRgbUid = Md4(b);
    FWidth = right * kPointsPerPixel;
    FHeight = bottom * kPointsPerPixel;
  } else {
    return;
  }
  FBSEWMF.m_fCompression = 0;
  FBSEWMF.m_fFilter = 0xFE;
  // The whole metafile in one call at zlib's default level.
  const std::span<const uint8_t> src = b.subspan(FStart);
  // compressBound gives the worst case, so the output always fits in one call; the buffer is then
  // cut to the size really used.
  uLongf size = compressBound(static_cast<uLong>(src.size()));
  StreamOutput.resize(size);
  // On failure the object is replaced by one built from no bytes. That inner Read finds no type
  // and returns at once, so this cannot recurse further.
  if (compress2(StreamOutput.data(), &size, src.data(), static_cast<uLong>(src.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    *this = TGWmfEmfRead(std::span<const uint8_t>{});  // nothing read
    return;
  }
  StreamOutput.resize(size);
  FBSEWMF.m_cbSave = uint32_t(size);
  // Set last, so that a non-zero type means the compressed data and its sizes are complete.
  FFileType = kind;
}

}  // namespace tessel
