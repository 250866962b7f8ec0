// qxCondFormat.cpp: the rectangle algebra, the conditional-format model and
// the CONDFMT and CF records.
#include "workbook/qxCondFormat.h"

#include <algorithm>

#include "formula/qxCalc.h"
#include "formula/qxFormula.h"
#include "records/qxBLOB.h"
#include "records/qxRecordBuilders.h"
#include "records/qxRecordIds.h"
#include "tessel/CondFormat.h"
#include "tessel/Range.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {

// The last row and column a record's 16-bit rectangle can name on a BIFF8 sheet.
constexpr int32_t kLastRow = 65535;
constexpr int32_t kLastCol = 255;

// Tests the query interval lo..hi against the stored interval from..to, both ends inclusive. A
// negative lo or hi counts as unbounded, so two negative bounds meet everything. With lo = -1 and
// hi = 5, a stored 3..9 meets because 5 >= 3, and a stored 6..9 does not.
bool Overlap(int32_t lo, int32_t hi, int32_t from, int32_t to) {
  if (lo >= 0 && hi >= 0) return hi >= from && to >= lo;
  if (lo < 0 && hi < 0) return true;
  if (lo < 0) return hi >= from;
  return to >= lo;
}

}  // namespace

// ---- rectangles ----

void TCondRange::SetRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
  // Sorting the corners keeps first <= last, which the overlap test and the band arithmetic rely
  // on. A negative value gets no special meaning here, so open sides must be resolved before a
  // rectangle is built from them.
  FRow1 = std::min(row1, row2);
  FRow2 = std::max(row1, row2);
  FCol1 = std::min(col1, col2);
  FCol2 = std::max(col1, col2);
}

bool TCondRange::IsContainRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2) const {
  return Overlap(row1, row2, FRow1, FRow2) && Overlap(col1, col2, FCol1, FCol2);
}

void TCondRange::ExtendRange(const TCondRange& range) {
  FRow1 = std::min(FRow1, range.FRow1);
  FCol1 = std::min(FCol1, range.FCol1);
  FRow2 = std::max(FRow2, range.FRow2);
  FCol2 = std::max(FCol2, range.FCol2);
}

bool TCondRange::ShiftRange(int32_t drow, int32_t dcol) {
  // 64-bit sums: a shift never wraps a coordinate back onto the sheet.
  const int64_t r1 = int64_t(FRow1) + drow, r2 = int64_t(FRow2) + drow;
  const int64_t c1 = int64_t(FCol1) + dcol, c2 = int64_t(FCol2) + dcol;
  // This test has to come before the clamping: rows 0..1 moved by -5 give -5..-4, and clamping
  // alone would leave the inverted 0..-4. On false the rectangle keeps its old coordinates.
  if (r2 < 0 || c2 < 0 || r1 > kLastRow || c1 > kLastCol) return false;
  // Only the overhanging part is lost: rows 2..5 moved by -3 become -1..2 and are stored as 0..2.
  FRow1 = static_cast<int32_t>(std::max<int64_t>(r1, 0));
  FCol1 = static_cast<int32_t>(std::max<int64_t>(c1, 0));
  FRow2 = static_cast<int32_t>(std::min<int64_t>(r2, kLastRow));
  FCol2 = static_cast<int32_t>(std::min<int64_t>(c2, kLastCol));
  return true;
}

int TCondRange::AddData(TXLSBlob& data) const {
  // Both rows come before both columns, unlike the row, column, row, column order of the
  // constructor's arguments. ParseRanges reads the same order back.
  data.AddWord(static_cast<uint16_t>(FRow1));
  data.AddWord(static_cast<uint16_t>(FRow2));
  data.AddWord(static_cast<uint16_t>(FCol1));
  data.AddWord(static_cast<uint16_t>(FCol2));
  return 1;
}

bool SplitRange(const TCondRange& range, int32_t row1, int32_t col1, int32_t row2, int32_t col2,
                std::vector<TCondRange>& parts) {
  // Leaving before the clear is what keeps parts untouched when the rectangles do not meet. A true
  // result with empty parts means the cut covers the whole range.
  if (!range.IsContainRange(row1, col1, row2, col2)) return false;
  parts.clear();
  int32_t r1 = range.FRow1, r2 = range.FRow2, c1 = range.FCol1, c2 = range.FCol2;
  // Each band is taken off r1..r2, c1..c2 before the next is worked out, so the bands never
  // overlap. Cutting rows 3..5, columns 2..4 out of rows 0..9, columns 0..9 gives top 0..2 by
  // 0..9, right 3..9 by 5..9, bottom 6..9 by 0..4 and left 3..5 by 0..1. A negative bound skips
  // its band, as nothing can remain beyond an open side.
  if (row1 >= 0 && r1 < row1) {  // top
    parts.emplace_back(r1, c1, row1 - 1, c2);
    r1 = row1;
  }
  if (col2 >= 0 && r2 >= r1 && col2 < c2) {  // right
    parts.emplace_back(r1, col2 + 1, r2, c2);
    c2 = col2;
  }
  if (row2 >= 0 && row2 < r2 && r2 >= r1 && c2 >= c1) {  // bottom
    parts.emplace_back(row2 + 1, c1, r2, c2);
    r2 = row2;
  }
  if (col1 >= 0 && col1 > c1 && r2 >= r1 && c2 >= c1)  // left
    parts.emplace_back(r1, c1, r2, col1 - 1);
  return true;
}

bool MoveRange(const TCondRange& range, int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t drow,
               int32_t dcol, std::vector<TCondRange>& parts) {
  // range must not be an element of parts, because parts is cleared and refilled here while range
  // is read again below.
  if (!SplitRange(range, row1, col1, row2, col2, parts)) return false;
  // The intersection of the range with the moved area. An open side takes the range's own edge, so
  // the -1 never reaches the coordinates that are shifted.
  TCondRange inside(row1 >= 0 ? std::max(range.FRow1, row1) : range.FRow1,
                    col1 >= 0 ? std::max(range.FCol1, col1) : range.FCol1,
                    row2 >= 0 ? std::min(range.FRow2, row2) : range.FRow2,
                    col2 >= 0 ? std::min(range.FCol2, col2) : range.FCol2);
  if (inside.ShiftRange(drow, dcol)) parts.push_back(inside);
  return true;
}

// ---- rectangle sets ----

void TCondRangeSet::AddRange(const TCondRange& range) {
  // The first rectangle replaces the total instead of extending it, since the default total is row
  // 0, column 0 and would pull the bounds to the sheet's corner.
  if (FRanges.empty()) FTotalRange = range;
  else FTotalRange.ExtendRange(range);
  FRanges.push_back(range);
}

void TCondRangeSet::RebuildTotalRange() {
  if (FRanges.empty()) {
    FTotalRange = TCondRange();
    return;
  }
  // Recomputed from the whole list because a cut can shrink the bounds, which ExtendRange alone
  // cannot do.
  FTotalRange = FRanges.front();
  for (const auto& r : FRanges) FTotalRange.ExtendRange(r);
}

void TCondRangeSet::Rebuild(const std::function<bool(const TCondRange&, std::vector<TCondRange>&)>& cut,
                            int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
  // The bounding rectangle gives a cheap way out that leaves the list and its order alone. Past
  // this point the list is reversed even if no single rectangle turns out to be touched.
  if (IsEmpty() || !FTotalRange.IsContainRange(row1, col1, row2, col2)) return;
  std::vector<TCondRange> out, parts;
  out.reserve(FRanges.size());
  for (auto it = FRanges.rbegin(); it != FRanges.rend(); ++it) {
    // A true result replaces the rectangle by its parts, possibly none, which is how a fully
    // cleared rectangle disappears. On false, parts may still hold the previous rectangle's pieces
    // and must not be used.
    if (cut(*it, parts)) out.insert(out.end(), parts.begin(), parts.end());
    else out.push_back(*it);
  }
  FRanges = std::move(out);
  RebuildTotalRange();
}

void TCondRangeSet::ClearRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
  Rebuild([&](const TCondRange& r, std::vector<TCondRange>& parts) {
    return SplitRange(r, row1, col1, row2, col2, parts);
  }, row1, col1, row2, col2);
}

void TCondRangeSet::MoveRanges(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t drow,
                               int32_t dcol) {
  // Only the source area is cut; rectangles already lying at the destination stay, so the result
  // may contain overlaps.
  Rebuild([&](const TCondRange& r, std::vector<TCondRange>& parts) {
    return MoveRange(r, row1, col1, row2, col2, drow, dcol, parts);
  }, row1, col1, row2, col2);
}

bool TCondRangeSet::ParseRanges(TXLSCursor& c) {
  const uint16_t n = c.U16();
  // Checking all n * 8 bytes up front means no rectangle is added when the list is too short.
  // Rectangles are appended to whatever the set already holds.
  if (!c.Ok() || !c.Has(size_t(n) * 8)) return false;
  for (uint16_t i = 0; i < n; ++i) {
    uint16_t r1, r2, c1, c2;
    c.Read(r1, r2, c1, c2);
    TCondRange r(r1, c1, r2, c2);
    if (r.FCol1 > kLastCol) continue;  // wholly right of the sheet
    // Columns 250..300 become 250..255. Rows need no such cut, as a 16-bit row cannot exceed
    // 65535.
    r.FCol2 = std::min(r.FCol2, kLastCol);
    AddRange(r);
  }
  return true;
}

void TCondRangeSet::StoreRanges(TXLSBlob& data) const {
  // The count is a 16-bit word, so the caller must bound the list first; TCondFormat::Store does
  // so with its limit of 8000.
  data.AddWord(static_cast<uint16_t>(FRanges.size()));
  for (const auto& r : FRanges) r.AddData(data);
}

// ---- formulas ----

TCondFormula::TCondFormula() = default;
// The special members are defined here because destroying the unique_ptr needs the complete
// TXLSCompiledFormula, which the header only forward-declares.
TCondFormula::TCondFormula(TCondFormula&&) noexcept = default;
TCondFormula& TCondFormula::operator=(TCondFormula&&) noexcept = default;
TCondFormula::~TCondFormula() = default;

void TCondFormula::Parse(TXLSCalculator& calc, std::span<const uint8_t> bytes) {
  // The raw bytes are kept before translation is tried, so StoreBytes has something to return if
  // it yields nothing. The reset drops the formula of an earlier call, also when the new bytes are
  // empty.
  FBytes.assign(bytes.begin(), bytes.end());
  FCompiled.reset();
  if (bytes.empty()) return;
  // Tokens and their array constants both lie within the formula's length.
  FCompiled = calc.GetTranslatedFormula(bytes, 0, static_cast<int32_t>(bytes.size()), 0x0600);
}

std::vector<uint8_t> TCondFormula::StoreBytes(TXLSCalculator& calc, uint32_t sheetID, int aClass) const {
  if (FCompiled) {
    TXLSBlob data;
    // Encoding depends on the calculator's current mode, so callers hold a TCondModeGuard around
    // this call, as TCondFormatter::Store does. A result of two bytes or fewer counts as failure
    // and falls back to the bytes as read.
    if (calc.GetStoreDataExt(*FCompiled, data, 0, 0, static_cast<int32_t>(sheetID), aClass) == 1 &&
        data.GetDataSize() > 2) {
      const auto d = data.Data();
      // The first two bytes of the encoder's output are left out; the CF record states the formula
      // lengths in its own header.
      return {d.begin() + 2, d.end()};
    }
  }
  return FBytes;
}

TCondModeGuard::TCondModeGuard(TXLSCalculator& calc) : FCalc(calc) { FCalc.SetMode(u'B'); }
// Sets 'A' whatever the mode was before, so guards must not be nested: the end of an inner one
// would also end offset mode for the outer one.
TCondModeGuard::~TCondModeGuard() { FCalc.SetMode(u'A'); }

std::vector<uint8_t> JoinGroup(TXLSRecordGroup group) {
  std::vector<uint8_t> body;
  // Joining the bodies lets the parsers read a field or formula that crosses a CONTINUE boundary
  // as contiguous bytes.
  for (const auto& part : group) body.insert(body.end(), part.begin(), part.end());
  return body;
}

// ---- CF ----

uint32_t TCondFormatRule::FormatBlockSize(uint32_t opt) {
  // The sum tells Parse where the first formula starts. For opt 0x14000000, font and borders, it
  // is 118 + 8 = 126 bytes.
  uint32_t b = 0;
  if (opt & 0x04000000) b += 118;  // font
  if (opt & 0x08000000) b += 8;    // alignment
  if (opt & 0x10000000) b += 8;    // borders
  if (opt & 0x20000000) b += 4;    // pattern
  if (opt & 0x40000000) b += 2;    // protection
  return b;
}

bool TCondFormatRule::Parse(TXLSCalculator& calc, std::span<const uint8_t> body) {
  TXLSCursor c(body);
  uint8_t type, op;
  uint16_t s1, s2, reserved;
  uint32_t opt;
  if (!c.Read(type, op, s1, s2, opt, reserved)) return false;
  const uint32_t b = FormatBlockSize(opt);
  // The sizes are checked together before any member is set, so a rejected body leaves the rule
  // unchanged. With a font block only, s1 = 3 and s2 = 0, 121 bytes must follow the 12 fixed ones.
  if (!c.Has(size_t(b) + s1 + s2)) return false;
  FcfType = type;
  FOperator = op;
  FOpt = opt;
  const auto blocks = c.Bytes(b);
  FFormatData.assign(blocks.begin(), blocks.end());
  FFormula1.Parse(calc, c.Bytes(s1));
  FFormula2.Parse(calc, c.Bytes(s2));
  return true;
}

std::unique_ptr<TXLSBlob> TCondFormatRule::Store(TXLSCalculator& calc, uint32_t sheetID) const {
  const auto f1 = FFormula1.StoreBytes(calc, sheetID, 1);
  const auto f2 = FFormula2.StoreBytes(calc, sheetID, 1);
  // The 12 fixed bytes are type, operator, two formula lengths, the 32-bit options and a zero
  // word. The limits below are tested before these sizes are narrowed to 16 bits.
  const size_t size = 12 + FFormatData.size() + f1.size() + f2.size();
  if (f1.size() > 0xFFFF || f2.size() > 0xFFFF || size > 0xFFFF) return nullptr;
  auto rec = NewRecord(kCF, static_cast<uint16_t>(size));
  rec->AddByte(static_cast<uint8_t>(FcfType));
  rec->AddByte(static_cast<uint8_t>(FOperator));
  rec->AddWord(static_cast<uint16_t>(f1.size()));
  rec->AddWord(static_cast<uint16_t>(f2.size()));
  // FOpt and FFormatData must stay in step, as a reader derives the length of the blocks from
  // these bits.
  rec->AddLong(FOpt);
  rec->AddWord(0);
  rec->AddBytes(FFormatData.data(), static_cast<uint32_t>(FFormatData.size()));
  rec->AddBytes(f1.data(), static_cast<uint32_t>(f1.size()));
  rec->AddBytes(f2.data(), static_cast<uint32_t>(f2.size()));
  return rec;
}

// ---- CONDFMT ----

bool TCondFormat::Parse(std::span<const uint8_t> body) {
  TXLSCursor c(body);
  uint16_t rules, grbit;
  if (!c.Read(rules, grbit) || !c.Skip(8)) return false;  // the bounding rectangle is recomputed
  // Only the lowest bit survives, so Store writes back 0 or 1.
  Fgrbit = grbit & 1;
  return ParseRanges(c);
}

std::unique_ptr<TXLSBlob> TCondFormat::Store() const {
  if (IsEmpty() || FRules.empty() || FRanges.size() > 8000 || FRules.size() > 0xFFFF) return nullptr;
  // The 14 bytes are the rule count, the flags, the 8-byte bounding rectangle and the range count.
  // At the limit of 8000 ranges the body is 64014 bytes, which still fits the 16-bit size.
  auto rec = NewRecord(kCONDFMT, static_cast<uint16_t>(14 + 8 * FRanges.size()));
  rec->AddWord(static_cast<uint16_t>(FRules.size()));
  rec->AddWord(Fgrbit);
  FTotalRange.AddData(*rec);
  StoreRanges(*rec);
  return rec;
}

// ---- the sheet's formats ----

int TCondFormatter::Parse(uint16_t RecID, TXLSRecordGroup group, TXLSCalculator& calc) {
  const std::vector<uint8_t> body = JoinGroup(group);
  if (RecID == kCONDFMT) {
    auto f = std::make_unique<TCondFormat>();
    // A CONDFMT that does not fit its body takes its rules with it.
    if (!f->Parse(body)) {
      // Without this reset, the CF records that follow would be added to the previous format.
      FPending = nullptr;
      return -1;
    }
    // The raw pointer stays valid as FArr grows, because the vector moves the unique_ptr and not
    // the format itself. It is cleared when items are dropped.
    FPending = f.get();
    FArr.push_back(std::move(f));
    return 1;
  }
  if (RecID == kCF) {
    if (!FPending) return -1;
    auto rule = std::make_unique<TCondFormatRule>();
    // A bad rule is dropped alone; FPending stays set, so later CF records still join the same
    // format.
    if (!rule->Parse(calc, body)) return -1;
    FPending->FRules.push_back(std::move(rule));
    return 1;
  }
  return -1;
}

int TCondFormatter::Store(TXLSCalculator& calc, uint32_t sheetID,
                          const std::function<int(std::unique_ptr<TXLSBlob>)>& Put) const {
  // Held for the whole loop, and absolute mode also returns on the early exits below.
  TCondModeGuard mode(calc);
  for (const auto& f : FArr) {
    auto head = f->Store();
    if (!head) continue;
    std::vector<std::unique_ptr<TXLSBlob>> rules;
    // The rules are encoded before the CONDFMT is handed over, since its count must match the CF
    // records that really follow. If one of three rules cannot be stored, the count becomes 2; if
    // none can, the format is skipped entirely.
    for (const auto& rule : f->FRules)
      if (auto r = rule->Store(calc, sheetID)) rules.push_back(std::move(r));
    if (rules.empty()) continue;
    // Offset 4 lies just past the record header, at the rule count that TCondFormat::Store wrote
    // from FRules.size().
    head->SetWord(static_cast<uint16_t>(rules.size()), 4);  // the rules written
    if (int r = Put(std::move(head)); r != 1) return r;
    for (auto& rule : rules)
      if (int r = Put(std::move(rule)); r != 1) return r;
  }
  return 1;
}

// ---- host handle ----

namespace {

// Holds the sheet weakly, so a handle does not keep it alive. Indexes are 1-based, and a dead
// sheet or an index out of range gives 0 or a null range.
class TCondFormatsHandle final : public IXLSCondFormats {
 public:
  explicit TCondFormatsHandle(const std::shared_ptr<TXLSWorksheet>& sheet) : FSheet(sheet) {}

  int GetCount() const override { return Formatter() ? Formatter()->GetCount() : 0; }
  int GetRangeCount(int index) const override {
    const TCondFormat* f = Format(index);
    return f ? f->Count() : 0;
  }
  std::shared_ptr<IXLSRange> GetRange(int index, int rangeIndex) const override {
    const TCondFormat* f = Format(index);
    const TCondRange* r = f ? f->GetItem(rangeIndex - 1) : nullptr;
    if (!r) return nullptr;
    // Stored coordinates are 0-based and the host's are 1-based, so rows 0..2 are passed as 1..3.
    return FSheet.lock()->FGetRowColRange(r->FRow1 + 1, r->FCol1 + 1, r->FRow2 + 1, r->FCol2 + 1);
  }
  int GetRuleCount(int index) const override {
    const TCondFormat* f = Format(index);
    return f ? static_cast<int>(f->FRules.size()) : 0;
  }
  int GetRuleType(int index, int rule) const override {
    const TCondFormatRule* r = Rule(index, rule);
    return r ? r->FcfType : 0;
  }
  int GetRuleOperator(int index, int rule) const override {
    const TCondFormatRule* r = Rule(index, rule);
    return r ? r->FOperator : 0;
  }

 private:
  const TCondFormatter* Formatter() const {
    auto s = FSheet.lock();
    return s && s->IsAlive() ? &s->CondFormatter() : nullptr;
  }
  const TCondFormat* Format(int index) const {
    const TCondFormatter* f = Formatter();
    // GetItem rejects anything outside the list, so index 0 turns into -1 and yields null.
    return f ? f->GetItem(index - 1) : nullptr;
  }
  const TCondFormatRule* Rule(int index, int rule) const {
    const TCondFormat* f = Format(index);
    if (!f || rule < 1 || rule > static_cast<int>(f->FRules.size())) return nullptr;
    return f->FRules[static_cast<size_t>(rule - 1)].get();
  }

  std::weak_ptr<TXLSWorksheet> FSheet;
};

}  // namespace

std::shared_ptr<IXLSCondFormats> NewCondFormatsHandle(const std::shared_ptr<TXLSWorksheet>& Sheet) {
  return std::make_shared<TCondFormatsHandle>(Sheet);
}

}  // namespace tessel
