/*
 * Holds a sheet's print settings, pane position and page breaks, and turns the print settings into
 * a SETUP record and back. The setters drop a value they cannot take and keep the old one, without
 * telling the caller. Zoom and fit-to-pages share one flag that the last accepted setter decides,
 * so the reader of the record sets that flag at the end. Page breaks stay sorted by position and
 * carry their 1-based place in the list, while the host's handles refer to them weakly and go dead
 * with them.
 */
#include "tessel/PageSetup.h"

#include <algorithm>
#include <cmath>

#include "records/qxRecordIds.h"
#include "tessel/Limits.h"
#include "tessel/Workbook.h"
#include "workbook/qxPageSetup.h"
#include "workbook/qxRecords.h"

namespace tessel {

void TXLSPageSetup::SetZoom(const Variant& v) {
  // A Boolean switches the mode alone: false turns fit-to-pages on, true turns it off, and the
  // stored percentage survives both.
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
  // False clears the count and leaves fit mode; true enters it and keeps the count. A number does
  // both at once, so 3 stores 3 and switches fit mode on, and so does 0.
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
  // A frozen pane is placed by row and column, a thawed one by distances, so Freeze zeroes the
  // distances and Thaw the row and column.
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

// The list owns its breaks and List points back without ownership; a handle locks a break just for
// the length of a call.
struct TXLSPageBreaks::TBreak {
  TXLSPageBreaks* List;
  int Position;
  int Index;  // 1-based
};

namespace {

class TXLSPageBreakHandle final : public IXLSPageBreak {
 public:
  explicit TXLSPageBreakHandle(std::weak_ptr<TXLSPageBreaks::TBreak> b) : FBreak(std::move(b)) {}
  bool IsAlive() const override { return !FBreak.expired(); }
  int GetIndex() const override {
    auto b = FBreak.lock();
    return b ? b->Index : 0;
  }
  int GetPosition() const override {
    auto b = FBreak.lock();
    return b ? b->Position : -1;
  }
  std::shared_ptr<IXLSRange> GetLocation() const override {
    auto b = FBreak.lock();
    return b ? b->List->GetLocation(b->Index) : nullptr;
  }
  void Delete() override {
    if (auto b = FBreak.lock()) b->List->Delete(b->Index);
  }

 private:
  std::weak_ptr<TXLSPageBreaks::TBreak> FBreak;
};

}  // namespace

TXLSPageBreaks::~TXLSPageBreaks() = default;

std::shared_ptr<IXLSPageBreak> TXLSPageBreaks::Add(const std::shared_ptr<IXLSRange>& before) {
  if (!before) return nullptr;
  const int index = AddPageBreak(FVertical ? before->GetFirstCol() : before->GetFirstRow());
  return index > 0 ? GetItem(index) : nullptr;
}

int TXLSPageBreaks::AddPageBreak(int position) {
  // The search gives both the duplicate test and the insert position. With breaks at 10 and 20,
  // adding 15 lands at index 2 and 20 is renumbered to 3.
  auto it = std::lower_bound(FBreaks.begin(), FBreaks.end(), position,
                             [](const std::shared_ptr<TBreak>& b, int p) { return b->Position < p; });
  if (it != FBreaks.end() && (*it)->Position == position) return (*it)->Index;
  // Tested after the duplicate search, so a full list still answers for a break it holds; 0 makes
  // Add return no handle.
  if (GetCount() >= MaxCount) return 0;
  it = FBreaks.insert(it, std::make_shared<TBreak>(TBreak{this, position, 0}));
  for (auto j = it; j != FBreaks.end(); ++j) (*j)->Index = static_cast<int>(j - FBreaks.begin()) + 1;
  return (*it)->Index;
}

std::shared_ptr<IXLSPageBreak> TXLSPageBreaks::GetItem(int index) const {
  if (index < 1 || index > GetCount()) return nullptr;
  return std::make_shared<TXLSPageBreakHandle>(FBreaks[static_cast<size_t>(index - 1)]);
}

int TXLSPageBreaks::GetPosition(int index) const {
  return index >= 1 && index <= GetCount() ? FBreaks[static_cast<size_t>(index - 1)]->Position : -1;
}

std::shared_ptr<IXLSRange> TXLSPageBreaks::GetLocation(int index) const {
  // Positions are 0-based and FGetRowColRange counts from 1: a horizontal break at 9 gives the
  // whole of row 10.
  const int p = GetPosition(index);
  if (p < 0 || !FWorkSheet || !FWorkSheet->IsAlive()) return nullptr;
  if (FVertical) return FWorkSheet->FGetRowColRange(1, p + 1, xlsMaxRow + 1, p + 1);
  return FWorkSheet->FGetRowColRange(p + 1, 1, p + 1, xlsMaxCol + 1);
}

void TXLSPageBreaks::Delete(int index) {
  if (index < 1 || index > GetCount()) return;
  FBreaks.erase(FBreaks.begin() + (index - 1));
  for (size_t i = static_cast<size_t>(index - 1); i < FBreaks.size(); ++i) FBreaks[i]->Index = static_cast<int>(i + 1);
}

void TXLSPageBreaks::ClearAll() { FBreaks.clear(); }

// ---- SETUP ----

std::unique_ptr<TXLSBlob> SetupRecord(const TXLSPageSetup& ps) {
  // 34 bytes: eight words, two doubles and the closing word for copies (16 + 16 + 2).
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
  // A short record fails here, before any setter has run, so ps is unchanged.
  if (!c.Read(paper, zoom, firstPage, wide, tall, options, hres, vres, header, footer)) return false;
  // With bit 2 set the printer fields (paper, scale, orientation) hold no
  // settings: the defaults stay, or a save would print at whatever they hold.
  const bool printerFields = (options & 0x04) == 0;
  // A scale outside 10 to 400 is dropped by SetZoom, which leaves the former zoom in place.
  if (printerFields) {
    ps.SetPaperSize(paper);
    ps.SetZoom(Variant(static_cast<int>(zoom)));
    ps.SetOrientation((options & 0x02) ? 1 : 2);
  }
  ps.SetFitToPagesWide(Variant(static_cast<int>(wide)));
  ps.SetFitToPagesTall(Variant(static_cast<int>(tall)));
  ps.SetHeaderMargin(header);
  ps.SetFooterMargin(footer);
  // The setters above switched fit-to-pages on; WSBOOL, read before, says whether it is.
  ps.SetZoom(Variant(!fitToPages));
  return true;
}

}  // namespace tessel
