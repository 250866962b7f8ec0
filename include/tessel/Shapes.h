// A sheet's pictures and the line, fill and colour settings of its shapes
// (pictures and comment boxes), for hosts. Every handle names its shape by
// sheet and object id and finds it again at every call: once the shape or its
// sheet is gone, IsAlive() is false, getters return their empty values (0,
// false, -1 for a scheme colour) and setters do nothing.
//
// Colours are 0x00BBGGRR. Scheme colours: 1-56 the workbook palette's
// colours, 80 the tooltip background, -4142 none, -4105 automatic.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tessel/Export.h"

namespace tessel {

// Pixels for a picture, rows top to bottom, R G B A a pixel. A picture made
// of it is stored as PNG (with its alpha when the bitmap has one).
class TESSEL_API TBitmap {
 public:
  // Bitmaps larger than this many pixels are refused.
  static constexpr uint64_t kMaxPixels = uint64_t(1) << 26;

  TBitmap() = default;
  // width x height pixels of `color`; empty when a side is 0 or the bitmap too large.
  TBitmap(uint32_t width, uint32_t height, uint32_t color = 0x00FFFFFF);
  // A BMP file in memory or on disk (1-32 bits a pixel, run-length, top-down):
  // 1, or a negative code with the bitmap left empty (not a BMP, damaged, too
  // large, unreadable).
  int LoadFromBmp(std::span<const uint8_t> bmpFile);
  int LoadFromFile(const std::string& fileName);

  uint32_t GetWidth() const { return FWidth; }
  uint32_t GetHeight() const { return FHeight; }
  bool IsEmpty() const { return FPixels.empty(); }
  // The colour of a pixel (0x00BBGGRR), 0xFFFFFFFF outside the bitmap.
  uint32_t GetPixel(uint32_t x, uint32_t y) const;
  // Opaque; ignored outside the bitmap.
  void SetPixel(uint32_t x, uint32_t y, uint32_t color);
  // Some pixel is not opaque (a 32-bit BMP with alpha).
  bool HasAlpha() const { return FHasAlpha; }
  const std::vector<uint8_t>& GetRgba() const { return FPixels; }

 private:
  uint32_t FWidth = 0, FHeight = 0;
  bool FHasAlpha = false;
  std::vector<uint8_t> FPixels;
};

// One colour of a line or a fill.
class TESSEL_API IXLSColorFormat {
 public:
  virtual ~IXLSColorFormat() = default;
  virtual bool IsAlive() const = 0;
  // The colour; a scheme colour through the workbook's palette.
  virtual uint32_t GetRGB() const = 0;
  // Stored as a direct colour (the top 8 bits dropped).
  virtual void SetRGB(uint32_t value) = 0;
  // The scheme colour, -1 for a direct colour.
  virtual int GetSchemeColor() const = 0;
  // 0 or -4142, 1-56, 80, -4105; other values are ignored.
  virtual void SetSchemeColor(int value) = 0;
};

class TESSEL_API IXLSLineFormat {
 public:
  virtual ~IXLSLineFormat() = default;
  virtual bool IsAlive() const = 0;
  virtual std::shared_ptr<IXLSColorFormat> GetForeColor() = 0;
  virtual std::shared_ptr<IXLSColorFormat> GetBackColor() = 0;
  // Takes the colour (RGB) of another colour format.
  virtual void SetForeColor(const IXLSColorFormat& color) = 0;
  virtual void SetBackColor(const IXLSColorFormat& color) = 0;
  // Single, double, thick-thin... as the file numbers them; 0 when unset.
  virtual int GetStyle() const = 0;
  virtual void SetStyle(int value) = 0;
  virtual bool GetVisible() const = 0;
  virtual void SetVisible(bool value) = 0;
  // Points, 0.75 when unset; 0 to 1584, other values (NaN, infinities) ignored.
  virtual double GetWeight() const = 0;
  virtual void SetWeight(double points) = 0;
  // 0 solid, 1 dash, 2 square dots, 0xF002 round dots, 3 dash-dot, ...
  virtual int GetDashStyle() const = 0;
  virtual void SetDashStyle(int value) = 0;
};

class TESSEL_API IXLSFillFormat {
 public:
  virtual ~IXLSFillFormat() = default;
  virtual bool IsAlive() const = 0;
  virtual std::shared_ptr<IXLSColorFormat> GetForeColor() = 0;
  virtual std::shared_ptr<IXLSColorFormat> GetBackColor() = 0;
  virtual void SetForeColor(const IXLSColorFormat& color) = 0;
  virtual void SetBackColor(const IXLSColorFormat& color) = 0;
  virtual bool GetVisible() const = 0;
  virtual void SetVisible(bool value) = 0;
  // A plain fill in the fore colour (no fill picture).
  virtual void Solid() = 0;
};

// A picture, or the box of a comment.
class TESSEL_API IXLSShape {
 public:
  virtual ~IXLSShape() = default;
  virtual bool IsAlive() const = 0;
  // Points; the anchor follows at the next save. Negative values, NaN and
  // infinities are ignored.
  virtual double GetWidth() const = 0;
  virtual void SetWidth(double points) = 0;
  virtual double GetHeight() const = 0;
  virtual void SetHeight(double points) = 0;
  virtual bool GetVisible() const = 0;
  virtual void SetVisible(bool value) = 0;
  virtual std::shared_ptr<IXLSLineFormat> GetLine() = 0;
  virtual std::shared_ptr<IXLSFillFormat> GetFill() = 0;
  // Removes a picture from its sheet; a comment's box stays (delete the comment).
  virtual void Delete() = 0;
};

class TESSEL_API IXLSPicture : public IXLSShape {
 public:
  // The colour shown transparent; 0 when none is defined.
  virtual uint32_t GetTransparentColor() const = 0;
  virtual void SetTransparentColor(uint32_t color) = 0;
  virtual bool GetTransparentColorDefined() const = 0;
  virtual void ClearTransparentColor() = 0;
};

// The pictures of a sheet in drawing order, 1-based. New pictures go to the
// first selected cell at their own size; a sheet holds at most 65535 objects
// (comments and pictures), past them nothing is added.
class TESSEL_API IXLSShapes {
 public:
  virtual ~IXLSShapes() = default;
  virtual int GetCount() const = 0;
  // None outside 1..GetCount().
  virtual std::shared_ptr<IXLSPicture> Items(int index) = 0;
  // A JPEG, PNG, BMP (stored as PNG), EMF or placeable WMF file by its
  // extension; none when there is no such file or it is not that picture.
  virtual std::shared_ptr<IXLSPicture> AddPicture(const std::string& fileName) = 0;
  // A bitmap stored as PNG; `transparent`: its top-left pixel's colour is the
  // transparent colour.
  virtual std::shared_ptr<IXLSPicture> AddPicture(const TBitmap& bitmap, bool transparent = false) = 0;
  // The pixel (x, y)'s colour is the transparent colour (none outside the bitmap).
  virtual std::shared_ptr<IXLSPicture> AddPicture(const TBitmap& bitmap, uint32_t x, uint32_t y) = 0;
  // Removes a picture of this sheet; other shapes are left alone.
  virtual void DeleteShape(IXLSShape* shape) = 0;
  // Removes every picture of the sheet.
  virtual void Delete() = 0;
};

}  // namespace tessel
