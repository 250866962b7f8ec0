/*
 * Translates between raw property values and the colour, line, fill and transparency settings of a
 * shape. The functions keep no state and work on the property table they are given, where a
 * missing property reads as 0; some therefore ask whether it is defined first. A colour is either
 * plain RGB or, with kSchemeBit set, an index that SchemeOfValue and ValueOfScheme convert.
 */
#include "drawing/qxShapeFormat.h"

#include <cmath>

namespace tessel::shapefmt {

// Gives -1 for a plain RGB value. Indexes 8 to 63 become 1 to 56, while 1 to 7 stay as they are,
// so 3 and 10 both give 3.
int SchemeOfValue(uint32_t value) {
  if ((value & kSchemeBit) == 0) return -1;
  const int n = int(value & 0x00FFFFFF);
  if (n == 0) return kColorNone;
  if (n <= 7) return n;
  if (n <= 63) return n - 7;  // colour index 1-56
  if (n <= 65) return kColorAutomatic;
  return n;
}

// On false, value is left untouched, and SetSchemeColor then keeps the old colour.
bool ValueOfScheme(int scheme, uint32_t& value) {
  if (scheme == 0 || scheme == kColorNone) value = 0;
  else if (scheme >= 1 && scheme <= 56) value = uint32_t(scheme + 7);
  else if (scheme == 80) value = 80;
  else if (scheme == kColorAutomatic) value = 65;
  else return false;
  value |= kSchemeBit;
  return true;
}

uint32_t GetColorRGB(const TMsoFbtOpt& opt, uint16_t pid, const TPaletteColor& palette) {
  const uint32_t v = opt.GetLongValue(pid);
  if ((v & kSchemeBit) == 0) return v;
  return palette ? palette(SchemeOfValue(v)) : 0;
}

void SetColorRGB(TMsoFbtOpt& opt, uint16_t pid, uint32_t rgb) { opt.SetLongValue(pid, rgb & 0x00FFFFFF); }

int GetSchemeColor(const TMsoFbtOpt& opt, uint16_t pid) { return SchemeOfValue(opt.GetLongValue(pid)); }

void SetSchemeColor(TMsoFbtOpt& opt, uint16_t pid, int scheme) {
  uint32_t v = 0;
  if (ValueOfScheme(scheme, v)) opt.SetLongValue(pid, v);
}

int GetLineStyle(const TMsoFbtOpt& opt) { return int(opt.GetLongValue(msopid::LineStyle)); }

void SetLineStyle(TMsoFbtOpt& opt, int value) { opt.SetLongValue(msopid::LineStyle, uint32_t(value)); }

namespace {

// A Boolean of a flag property: the flag and its "in use" twin 16 bits up.
void SetFlag(TMsoFbtOpt& opt, uint16_t pid, uint32_t bit, bool value) {
  // A new property starts with only the twin set: for bit 0x8 that is 0x80000, stored as 0x80008
  // when on. An existing property keeps its twin as it was.
  const uint32_t v = opt.GetIsDefined(pid) ? opt.GetLongValue(pid) : bit << 16;
  opt.SetLongValue(pid, value ? v | bit : v & ~bit);
}

}  // namespace

bool GetLineVisible(const TMsoFbtOpt& opt) { return (opt.GetLongValue(msopid::LineBooleans) & 0x8) != 0; }

void SetLineVisible(TMsoFbtOpt& opt, bool value) { SetFlag(opt, msopid::LineBooleans, 0x8, value); }

double GetLineWeight(const TMsoFbtOpt& opt) {
  if (!opt.GetIsDefined(msopid::LineWidth)) return 0.75;
  return opt.GetLongValue(msopid::LineWidth) / kEmuPerPoint;
}

void SetLineWeight(TMsoFbtOpt& opt, double points) {
  if (!(points >= 0 && points <= kMaxLineWeight)) return;  // NaN fails both
  // The fraction is cut off, so a weight may read back slightly smaller than it was set.
  opt.SetLongValue(msopid::LineWidth, uint32_t(std::trunc(points * kEmuPerPoint)));
}

int GetDashStyle(const TMsoFbtOpt& opt) {
  const uint32_t dash = opt.GetLongValue(msopid::LineDashing);
  // The IsDefined test matters because a missing dash style also reads as 0; without it, plain
  // style 2 would be reported as round.
  if (dash == 2 && opt.GetIsDefined(msopid::LineDashStyle) && opt.GetLongValue(msopid::LineDashStyle) == 0)
    return kDashRound;
  return int(dash);
}

void SetDashStyle(TMsoFbtOpt& opt, int value) {
  if (value == kDashRound) {
    opt.SetLongValue(msopid::LineDashStyle, 0);
    opt.SetLongValue(msopid::LineDashing, 2);
    return;
  }
  // A leftover style of 0 would make a later value of 2 read back as kDashRound.
  opt.DeleteItem(msopid::LineDashStyle);
  opt.SetLongValue(msopid::LineDashing, uint32_t(value));
}

bool GetFillVisible(const TMsoFbtOpt& opt) { return (opt.GetLongValue(msopid::FillBooleans) & 0x10) != 0; }

void SetFillVisible(TMsoFbtOpt& opt, bool value) { SetFlag(opt, msopid::FillBooleans, 0x10, value); }

void SetFillSolid(TMsoFbtOpt& opt) {
  for (uint16_t pid : {msopid::FillBlip, msopid::FillBlipName, msopid::FillBlipFlags}) opt.DeleteItem(pid);
  opt.SetLongValue(msopid::FillType, 0);
}

// Needed beside GetTransparentColor, which returns 0 both for a missing property and for the
// colour 0.
bool GetTransparentColorDefined(const TMsoFbtOpt& opt) { return opt.GetIsDefined(msopid::PictureTransparent); }

uint32_t GetTransparentColor(const TMsoFbtOpt& opt) { return opt.GetLongValue(msopid::PictureTransparent); }

void SetTransparentColor(TMsoFbtOpt& opt, uint32_t color) { opt.SetLongValue(msopid::PictureTransparent, color); }

// Deletes the item, since storing 0 would still count as a defined colour.
void ClearTransparentColor(TMsoFbtOpt& opt) { opt.DeleteItem(msopid::PictureTransparent); }

}  // namespace tessel::shapefmt
