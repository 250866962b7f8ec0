// Text measuring for AutoFit: font metrics and the extent of laid-out text,
// in pixels.
//
// The built-in metrics (GetBuiltinTextMetrics) carry tables of the Liberation
// Sans, Serif and Mono faces and of Carlito and Caladea, regular and bold, so
// every machine measures the same pixels without font files: Arial,
// Helvetica and unknown names take Sans, Times Serif, Courier Mono, Calibri
// Carlito and Cambria Caladea. At 96 pixels per inch a font of s points has
// round(s * 96 / 72) pixels per em; each glyph's advance is rounded to pixels
// and the advances are summed (no kerning); ascent and descent are rounded,
// the height is their sum and the internal leading the height less the em.
// A host may pass metrics of its own (TXLSWorkbook::SetTextMetrics).
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "tessel/Export.h"

namespace tessel {

// Vertical metrics of a font at its pixel size; all 0 for a font of no pixels.
struct TXLSFontMetrics {
  int Height = 0;  // ascent + descent
  int Ascent = 0;
  int Descent = 0;
  int InternalLeading = 0;  // height less the em
  int AveCharWidth = 0;
};

struct TXLSTextExtent {
  int Width = 0;
  int Height = 0;
};

// One font at one size.
class TESSEL_API TXLSTextFont {
 public:
  virtual ~TXLSTextFont();
  virtual TXLSFontMetrics GetMetrics() const = 0;
  // The text laid out: lines end at LF, CR or CR LF; with WordBreak lines
  // also break at spaces to stay within Width pixels, and a word wider than
  // Width takes a line of its own and widens the extent. The height is the
  // number of lines times the font's height.
  virtual TXLSTextExtent GetTextExtent(std::u16string_view Text, bool WordBreak, int Width) const = 0;
};

class TESSEL_API TXLSTextMetrics {
 public:
  virtual ~TXLSTextMetrics();
  // Font `Name` at `Size` whole points; never none.
  virtual std::shared_ptr<const TXLSTextFont> GetFont(std::u16string_view Name, int Size, bool Bold) const = 0;
  // Pixels per logical inch (96 unless overridden); asked once.
  virtual int PixelsPerInch() const { return 96; }

  // Pixels per inch and the digit width of Arial 10 (half the width of
  // "09", rounded), computed once per object; safe from several threads.
  int GetPixelsPerInch() const;
  int GetDigitWidth() const;

 private:
  void Compute() const;
  mutable std::once_flag FOnce;
  mutable int FPixelsPerInch = -1;
  mutable int FDigitWidth = -1;
};

// The built-in metrics, shared by the whole process.
TESSEL_API std::shared_ptr<const TXLSTextMetrics> GetBuiltinTextMetrics();

}  // namespace tessel
