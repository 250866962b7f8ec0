#include "tessel/PageSetup.h"

#include <algorithm>
#include <cmath>

#include "records/qxRecordIds.h"
#include "workbook/qxPageSetup.h"
#include "workbook/qxRecords.h"

namespace tessel {

void TXLSPageSetup::SetZoom(const Variant& v) {
  if (v.IsBoolean()) {
    FIsFitToPages = !v.AsBoolean();
    return;
  }
  bool ok = false;
  const int n = v.ToInteger(&ok);
  if (!ok) return;
  // The range is checked on the whole value: 65636 is not 100.
  if (n >= 10 && n <= 400) {
    FZoom = static_cast<uint16_t>(n);
    FIsFitToPages = false;
  }
}

void TXLSPageSetup::SetPaperSize(int v) {
  if (v == 256)
    FPaperSize = 0;
  else if (v >= 0 && v <= 0xFFFF)
    FPaperSize = static_cast<uint16_t>(v);
}

void TXLSPageSetup::SetMargin(double v, double& field) {
  if (std::isfinite(v) && v >= 0) field = v;
}

void TXLSPageSetup::SetFit(const Variant& v, uint16_t& field) {
  if (v.IsBoolean()) {
    if (!v.AsBoolean()) field = 0;
    FIsFitToPages = v.AsBoolean();
    return;
  }
  bool ok = false;
  const int n = v.ToInteger(&ok);
  if (!ok || n < 0 || n > 0xFFFF) return;
  field = static_cast<uint16_t>(n);
  FIsFitToPages = true;
}

std::u16string TXLSPageSetup::Sections(const std::u16string& l, const std::u16string& c,
                                       const std::u16string& r) {
  std::u16string s;
  if (!l.empty()) s += u"&L" + l;
  if (!c.empty()) s += u"&C" + c;
  if (!r.empty()) s += u"&R" + r;
  return s;
}

void TXLSPanes::Freeze(int row, int col, int rowTop, int colLeft) {
  FRow = row;
  FCol = static_cast<int16_t>(col);
  FRowTop = rowTop;
  FColLeft = static_cast<int16_t>(colLeft);
  FFrozen = true;
  FX = FY = 0;
}

void TXLSPanes::Thaw(float x, float y, int rowTop, int colLeft) {
  FRow = 0;
  FCol = 0;
  FRowTop = rowTop;
  FColLeft = static_cast<int16_t>(colLeft);
  FFrozen = false;
  FX = x;
  FY = y;
}

int TXLSPageBreaks::AddPageBreak(int position) {
  auto it = std::lower_bound(FPositions.begin(), FPositions.end(), position);
  if (it != FPositions.end() && *it == position) return static_cast<int>(it - FPositions.begin()) + 1;
  it = FPositions.insert(it, position);
  return static_cast<int>(it - FPositions.begin()) + 1;
}

int TXLSPageBreaks::GetPosition(int index) const {
  return index >= 1 && index <= GetCount() ? FPositions[index - 1] : -1;
}

void TXLSPageBreaks::Delete(int index) {
  if (index >= 1 && index <= GetCount()) FPositions.erase(FPositions.begin() + (index - 1));
}

// ---- SETUP ----

std::unique_ptr<TXLSBlob> SetupRecord(const TXLSPageSetup& ps) {
  auto b = NewRecord(kSETUP, 34);
  b->AddWord(TXLSPageSetupFields::PaperSize(ps));
  b->AddWord(TXLSPageSetupFields::Zoom(ps));
  b->AddWord(1);  // first page number
  b->AddWord(TXLSPageSetupFields::FitToPagesWide(ps));
  b->AddWord(TXLSPageSetupFields::FitToPagesTall(ps));
  b->AddWord(static_cast<uint16_t>(TXLSPageSetupFields::Orientation(ps) * 2));
  b->AddWord(600);  // horizontal and vertical resolution
  b->AddWord(600);
  b->AddDouble(ps.GetHeaderMargin());
  b->AddDouble(ps.GetFooterMargin());
  b->AddWord(1);  // copies
  return b;
}

bool ParseSetup(TXLSCursor c, TXLSPageSetup& ps, bool fitToPages) {
  uint16_t paper, zoom, firstPage, wide, tall, options, hres, vres;
  double header, footer;
  if (!c.Read(paper, zoom, firstPage, wide, tall, options, hres, vres, header, footer)) return false;
  ps.SetPaperSize(paper);
  ps.SetZoom(Variant(static_cast<int>(zoom)));
  ps.SetFitToPagesWide(Variant(static_cast<int>(wide)));
  ps.SetFitToPagesTall(Variant(static_cast<int>(tall)));
  ps.SetOrientation((options & 0x02) ? 1 : 2);
  ps.SetHeaderMargin(header);
  ps.SetFooterMargin(footer);
  // The setters above switched fit-to-pages on; WSBOOL, read before, says whether it is.
  ps.SetZoom(Variant(!fitToPages));
  return true;
}

}  // namespace tessel
