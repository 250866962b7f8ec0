// Line, fill and colour settings of a shape, read and written in its
// property table: the rules behind the host's line, fill and colour formats.
//
// A colour property holds 0x00BBGGRR, or with bit 27 set a palette or system
// colour by its low 24 bits (8-63 the workbook palette's colours 1-56).
#pragma once

#include <cstdint>
#include <functional>

#include "drawing/qxMsoRecords.h"

namespace tessel {

namespace msopid {
constexpr uint16_t PictureTransparent = 0x0107;
constexpr uint16_t FillType = 0x0180;
constexpr uint16_t FillColor = 0x0181;
constexpr uint16_t FillBackColor = 0x0183;
constexpr uint16_t FillBlip = 0x0186;
constexpr uint16_t FillBlipName = 0x0187;
constexpr uint16_t FillBlipFlags = 0x0188;
constexpr uint16_t FillBooleans = 0x01BF;
constexpr uint16_t LineColor = 0x01C0;
constexpr uint16_t LineBackColor = 0x01C2;
constexpr uint16_t LineWidth = 0x01CB;
constexpr uint16_t LineStyle = 0x01CD;
constexpr uint16_t LineDashing = 0x01CE;
constexpr uint16_t LineDashStyle = 0x01D7;
constexpr uint16_t LineBooleans = 0x01FF;
}  // namespace msopid

// Colour of a palette index (1-56 the workbook palette, 80 the tooltip
// background, others as the workbook's GetCustomColor gives them).
using TPaletteColor = std::function<uint32_t(int)>;

namespace shapefmt {

constexpr uint32_t kSchemeBit = 0x08000000;
constexpr int kColorNone = -4142;
constexpr int kColorAutomatic = -4105;
constexpr double kEmuPerPoint = 12700;
constexpr double kMaxLineWeight = 1584;
constexpr int kDashRound = 0xF002;

// The scheme colour a property value names; -1 for a direct colour.
int SchemeOfValue(uint32_t value);
// The property value of a scheme colour; false for one that has none.
bool ValueOfScheme(int scheme, uint32_t& value);

uint32_t GetColorRGB(const TMsoFbtOpt& opt, uint16_t pid, const TPaletteColor& palette);
void SetColorRGB(TMsoFbtOpt& opt, uint16_t pid, uint32_t rgb);
int GetSchemeColor(const TMsoFbtOpt& opt, uint16_t pid);
void SetSchemeColor(TMsoFbtOpt& opt, uint16_t pid, int scheme);

int GetLineStyle(const TMsoFbtOpt& opt);
void SetLineStyle(TMsoFbtOpt& opt, int value);
bool GetLineVisible(const TMsoFbtOpt& opt);
void SetLineVisible(TMsoFbtOpt& opt, bool value);
// Points; 0.75 while the table has none.
double GetLineWeight(const TMsoFbtOpt& opt);
// 0 to 1584 points; other values (NaN and infinities too) are ignored.
void SetLineWeight(TMsoFbtOpt& opt, double points);
// The dash value; kDashRound for round dots (dash 2 with dash style 0).
int GetDashStyle(const TMsoFbtOpt& opt);
void SetDashStyle(TMsoFbtOpt& opt, int value);

bool GetFillVisible(const TMsoFbtOpt& opt);
void SetFillVisible(TMsoFbtOpt& opt, bool value);
// A solid fill: no fill picture, fill type 0.
void SetFillSolid(TMsoFbtOpt& opt);

bool GetTransparentColorDefined(const TMsoFbtOpt& opt);
uint32_t GetTransparentColor(const TMsoFbtOpt& opt);
void SetTransparentColor(TMsoFbtOpt& opt, uint32_t color);
void ClearTransparentColor(TMsoFbtOpt& opt);

}  // namespace shapefmt
}  // namespace tessel
