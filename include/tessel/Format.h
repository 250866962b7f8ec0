// The format objects a range hands out (font, borders, one border, fill) and
// the automation constants they speak: colour indexes 1 to 56 of the
// workbook's palette, xlAutomatic, xlNone, and the alignment, underline,
// line style, weight and pattern constants.
//
// Each object names the range it came from and keeps that range (and with it
// the sheet) alive; once the sheet was deleted or its workbook destroyed,
// getters answer neutral values and setters do nothing.
#pragma once

#include "tessel/Export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tessel {

// ---- shared constants ----
constexpr int xlAutomatic = -4105;
constexpr int xlNone = -4142;

// Horizontal alignment.
constexpr int xlHAlignGeneral = 1;
constexpr int xlHAlignLeft = -4131;
constexpr int xlHAlignCenter = -4108;
constexpr int xlHAlignRight = -4152;
constexpr int xlHAlignFill = 5;
constexpr int xlHAlignJustify = -4130;
constexpr int xlHAlignCenterAcrossSelection = 7;
constexpr int xlHAlignDistributed = -4117;

// Vertical alignment.
constexpr int xlVAlignTop = -4160;
constexpr int xlVAlignCenter = -4108;
constexpr int xlVAlignBottom = -4107;
constexpr int xlVAlignJustify = -4130;
constexpr int xlVAlignDistributed = -4117;

// Font underline.
constexpr int xlUnderlineStyleNone = -4142;
constexpr int xlUnderlineStyleSingle = 2;
constexpr int xlUnderlineStyleDouble = -4119;
constexpr int xlUnderlineStyleSingleAccounting = 4;
constexpr int xlUnderlineStyleDoubleAccounting = 5;

// Border line styles.
constexpr int xlContinuous = 1;
constexpr int xlDash = -4115;
constexpr int xlDashDot = 4;
constexpr int xlDashDotDot = 5;
constexpr int xlDot = -4118;
constexpr int xlDouble = -4119;
constexpr int xlLineStyleNone = -4142;
constexpr int xlSlantDashDot = 13;

// Border weights.
constexpr int xlHairline = 1;
constexpr int xlThin = 2;
constexpr int xlMedium = -4138;
constexpr int xlThick = 4;

// Border indexes of IXLSBorders::GetBorder.
constexpr int xlDiagonalDown = 5;
constexpr int xlDiagonalUp = 6;
constexpr int xlEdgeLeft = 7;
constexpr int xlEdgeTop = 8;
constexpr int xlEdgeBottom = 9;
constexpr int xlEdgeRight = 10;
constexpr int xlInsideVertical = 11;
constexpr int xlInsideHorizontal = 12;
// Setting: the four edges (right, top, bottom, left); reading: the top edge.
constexpr int xlEdgeAround = 13;
// Setting: both inside lines (horizontal, then vertical); reading: inside vertical.
constexpr int xlInsideBoth = 14;

// Fill patterns.
constexpr int xlPatternAutomatic = -4105;
constexpr int xlPatternNone = -4142;
constexpr int xlPatternSolid = 1;
constexpr int xlPatternGray50 = -4125;
constexpr int xlPatternGray75 = -4126;
constexpr int xlPatternGray25 = -4124;
constexpr int xlPatternHorizontal = -4128;
constexpr int xlPatternVertical = -4166;
constexpr int xlPatternDown = -4121;
constexpr int xlPatternUp = -4162;
constexpr int xlPatternChecker = 9;
constexpr int xlPatternSemiGray75 = 10;
constexpr int xlPatternLightHorizontal = 11;
constexpr int xlPatternLightVertical = 12;
constexpr int xlPatternLightDown = 13;
constexpr int xlPatternLightUp = 14;
constexpr int xlPatternGrid = 15;
constexpr int xlPatternCrissCross = 16;
constexpr int xlPatternGray16 = 17;
constexpr int xlPatternGray8 = 18;

// A colour as RGB: red in the low byte.
constexpr uint32_t RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

// The font of a range: read from its first cell, set on every cell.
class TESSEL_API IXLSFont {
 public:
  virtual ~IXLSFont() = default;
  virtual std::u16string GetName() const = 0;
  virtual double GetSize() const = 0;      // points
  virtual int GetColorIndex() const = 0;   // 1..56, xlAutomatic, xlNone
  virtual uint32_t GetColor() const = 0;   // RGB
  virtual bool GetBold() const = 0;
  virtual bool GetItalic() const = 0;
  virtual bool GetStrikethrough() const = 0;
  virtual bool GetOutLineFont() const = 0;
  virtual bool GetShadow() const = 0;
  virtual int GetUnderLine() const = 0;    // xlUnderlineStyle...
  virtual bool GetSubScript() const = 0;
  virtual bool GetSuperScript() const = 0;
  virtual uint8_t GetCharSet() const = 0;
  virtual uint8_t GetFamily() const = 0;
  virtual void SetSize(double points) = 0;
  // 1..56, xlAutomatic; 0 and xlNone store no colour; other values are ignored.
  virtual void SetColorIndex(int value) = 0;
  // The nearest palette colour.
  virtual void SetColor(uint32_t rgb) = 0;
  virtual void SetBold(bool value) = 0;
  virtual void SetItalic(bool value) = 0;
  virtual void SetStrikethrough(bool value) = 0;
  virtual void SetOutLineFont(bool value) = 0;
  virtual void SetShadow(bool value) = 0;
  virtual void SetUnderLine(int value) = 0;  // unknown styles are ignored
  virtual void SetSubScript(bool value) = 0;
  virtual void SetSuperScript(bool value) = 0;
  virtual void SetName(std::u16string_view name) = 0;
  virtual void SetCharSet(uint8_t value) = 0;
  virtual void SetFamily(uint8_t value) = 0;
};

// One border of a range (an edge, the inside lines or a diagonal).
class TESSEL_API IXLSBorder {
 public:
  virtual ~IXLSBorder() = default;
  virtual uint32_t GetColor() const = 0;
  virtual int GetColorIndex() const = 0;
  virtual int GetLineStyle() const = 0;
  virtual void SetColor(uint32_t rgb) = 0;
  // 1..56, xlAutomatic; 0 and xlNone remove the line; other values are ignored.
  virtual void SetColorIndex(int value) = 0;
  virtual void SetLineStyle(int value) = 0;
  virtual int GetWeight() const = 0;
  virtual void SetWeight(int value) = 0;
};

// All four sides of every cell of a range; reads the top edge.
class TESSEL_API IXLSBorders {
 public:
  virtual ~IXLSBorders() = default;
  virtual uint32_t GetColor() const = 0;
  virtual int GetColorIndex() const = 0;
  virtual int GetLineStyle() const = 0;
  virtual void SetColor(uint32_t rgb) = 0;
  virtual void SetColorIndex(int value) = 0;
  virtual void SetLineStyle(int value) = 0;
  virtual int GetWeight() const = 0;
  virtual void SetWeight(int value) = 0;
  // xlDiagonalDown .. xlInsideBoth.
  virtual std::shared_ptr<IXLSBorder> GetBorder(int borderIndex) = 0;
};

// The fill of a range.
class TESSEL_API IXLSInterior {
 public:
  virtual ~IXLSInterior() = default;
  virtual void SetColor(uint32_t rgb) = 0;
  virtual uint32_t GetColor() const = 0;
  virtual void SetPatternColor(uint32_t rgb) = 0;
  virtual uint32_t GetPatternColor() const = 0;
  // 1..56, xlAutomatic; 0 and xlNone clear the fill; other values are ignored.
  virtual void SetColorIndex(int value) = 0;
  virtual void SetPatternColorIndex(int value) = 0;
  // xlPattern...; any value outside the table clears the fill.
  virtual void SetPattern(int value) = 0;
  virtual int GetColorIndex() const = 0;
  virtual int GetPatternColorIndex() const = 0;
  virtual int GetPattern() const = 0;
};

}  // namespace tessel
