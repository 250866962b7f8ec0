#include "workbook/qxCellHeap.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/CodePage.h"
#include "workbook/qxStringTable.h"

namespace tessel {
namespace {

constexpr uint16_t kDefaultColWidth = 2340;  // 8.43 characters
constexpr uint16_t kDefaultRowHeight = 255;  // 12.75 points
constexpr float kMaxColWidth = 255.0f;       // characters
constexpr float kMaxRowHeight = 409.5f;      // points

bool IsAsciiLetter(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
char16_t UpCase(char16_t c) noexcept { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Letters of a 0-based column: one letter below 26, else two.
void AppendColLetters(std::u16string& s, uint32_t c) {
  if (c < 26) {
    s += static_cast<char16_t>(u'A' + c);
  } else {
    s += static_cast<char16_t>(u'@' + c / 26);
    s += static_cast<char16_t>(u'A' + c % 26);
  }
}

void AppendDecimal(std::u16string& s, int64_t v) {
  if (v < 0) {
    s += u'-';
    v = -v;
  }
  char16_t buf[20];
  int n = 0;
  do {
    buf[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) s += buf[--n];
}

// Leading and trailing characters up to the blank are dropped, as text
// trimming does for control characters.
std::u16string_view Trim(std::u16string_view s) noexcept {
  while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
  return s;
}

// A decimal integer with an optional sign; false for anything else. Values
// beyond the sheet saturate (callers check the range).
bool ParseInt(std::u16string_view s, int64_t& out) noexcept {
  bool neg = false;
  if (!s.empty() && (s.front() == u'+' || s.front() == u'-')) {
    neg = s.front() == u'-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    if (v < 1'000'000'000) v = v * 10 + (c - u'0');
  }
  out = neg ? -v : v;
  return true;
}

// "$"-prefixed part of a row or column range, trimmed.
std::u16string_view RangePart(std::u16string_view s) noexcept {
  s = Trim(s);
  if (!s.empty() && s.front() == u'$') s = Trim(s.substr(1));
  return s;
}

// The XF field of a record for an XF index: save number - 1, 0 for no
// format. An XF without a save number would give 0xFFFF, a format that does
// not exist in the file; the default cell format 15 stands in.
uint16_t XFRecordField(const TXLSKeyList& xf, int32_t index) {
  if (index <= 0) return 0;
  const int32_t save = xf.GetSaveIndex(index);
  if (save <= 0) return 15;
  return static_cast<uint16_t>(std::min(save - 1, 0xFFFF));
}

std::unique_ptr<TXLSBlob> WordRecord16(uint16_t id, uint16_t value) {
  auto b = std::make_unique<TXLSBlob>(6);
  b->AddWord(id);
  b->AddWord(2);
  b->AddWord(value);
  return b;
}

// Cut of a cell text to the format's limit, not through a surrogate pair.
std::u16string_view CutCellText(std::u16string_view s) noexcept {
  if (s.size() <= static_cast<size_t>(xlsMaxTextLength)) return s;
  size_t n = static_cast<size_t>(xlsMaxTextLength);
  if (s[n - 1] >= 0xD800 && s[n - 1] < 0xDC00) --n;
  return s.substr(0, n);
}

}  // namespace

// ---- unit routines ----

std::u16string EncodeCellRef(uint16_t Row, uint8_t Col) {
  std::u16string s;
  AppendColLetters(s, Col);
  AppendDecimal(s, int64_t(Row) + 1);
  return s;
}

std::u16string EncodeCellRange(uint16_t Row1, uint8_t Col1, uint16_t Row2, uint8_t Col2) {
  std::u16string s = EncodeCellRef(Row1, Col1);
  s += u':';
  s += EncodeCellRef(Row2, Col2);
  return s;
}

int GetCellRef(std::u16string_view Ref, uint16_t& Row, uint8_t& Col) {
  if (Ref.size() < 2 || !IsAsciiLetter(Ref[0])) return -1;
  int32_t col;
  size_t start;
  if (IsAsciiLetter(Ref[1])) {
    col = (UpCase(Ref[0]) - 64) * 26 + (UpCase(Ref[1]) - 64);
    start = 2;
  } else {
    col = UpCase(Ref[0]) - 64;
    start = 1;
  }
  // Only digits follow: "$" and signs are not part of an A1 reference here.
  const std::u16string_view rowText = Ref.substr(start);
  int64_t row = -1;
  if (rowText.empty() || rowText.front() == u'+' || rowText.front() == u'-' || !ParseInt(rowText, row))
    row = -1;
  if (row < 1 || row > xlsMaxRow + 1 || col < 1 || col > xlsMaxCol + 1) return -1;
  Row = static_cast<uint16_t>(row - 1);
  Col = static_cast<uint8_t>(col - 1);
  return 1;
}

int GetCellRange(std::u16string_view Ref, uint16_t& Row1, uint8_t& Col1, uint16_t& Row2, uint8_t& Col2) {
  const size_t p = Ref.find(u':');
  if (p == std::u16string_view::npos) return -1;
  if (GetCellRef(Ref.substr(0, p), Row1, Col1) != 1) return -1;
  if (GetCellRef(Ref.substr(p + 1), Row2, Col2) != 1) return -1;
  return 1;
}

std::u16string ColIndexToColName(int32_t Col) {
  std::u16string s;
  if (Col >= 1 && Col <= xlsMaxCol + 1) AppendColLetters(s, static_cast<uint32_t>(Col - 1));
  return s;
}

int32_t ColNameToColIndex(std::u16string_view Name) {
  int64_t n = 0;
  bool any = false;
  for (char16_t c : Name) {
    if (!IsAsciiLetter(c)) continue;
    any = true;
    // No upper limit, but the value saturates instead of overflowing.
    n = std::min<int64_t>(n * 26 + (UpCase(c) - 64), std::numeric_limits<int32_t>::max());
  }
  return any ? static_cast<int32_t>(n) : -1;
}

bool RowDiapasonToValues(std::u16string_view Text, int32_t& First, int32_t& Last) {
  const size_t p = Text.find(u':');
  if (p == std::u16string_view::npos) return false;
  int64_t a, b;
  if (!ParseInt(RangePart(Text.substr(0, p)), a) || !ParseInt(RangePart(Text.substr(p + 1)), b)) return false;
  if (a < 1 || a > xlsMaxRow + 1 || b < 1 || b > xlsMaxRow + 1) return false;
  First = static_cast<int32_t>(std::min(a, b));
  Last = static_cast<int32_t>(std::max(a, b));
  return true;
}

bool ValuesToRowDiapason(int32_t First, int32_t Last, std::u16string& Text) {
  Text.clear();
  if (First < 1 || Last < 1) return true;
  Text += u'$';
  AppendDecimal(Text, First);
  Text += u":$";
  AppendDecimal(Text, Last);
  return true;
}

bool ColDiapasonToValues(std::u16string_view Text, int32_t& First, int32_t& Last) {
  const size_t p = Text.find(u':');
  if (p == std::u16string_view::npos) return false;
  const int32_t a = ColNameToColIndex(RangePart(Text.substr(0, p)));
  const int32_t b = ColNameToColIndex(RangePart(Text.substr(p + 1)));
  if (a < 1 || a > xlsMaxCol + 1 || b < 1 || b > xlsMaxCol + 1) return false;
  First = std::min(a, b);
  Last = std::max(a, b);
  return true;
}

bool ValuesToColDiapason(int32_t First, int32_t Last, std::u16string& Text) {
  Text.clear();
  if (First < 1 || Last < 1) return true;
  Text += u'$';
  Text += ColIndexToColName(First);
  Text += u":$";
  Text += ColIndexToColName(Last);
  return true;
}

int32_t Height2Excel(float Points) {
  // The row height field holds at most 409.5 points; nothing below 0.
  double h = Points;
  if (!(h > 0)) return 0;
  if (h > kMaxRowHeight) h = kMaxRowHeight;
  const double t = std::trunc(h);
  const double quarter = std::nearbyint((h - t) * 4) / 4;
  return static_cast<int32_t>(std::nearbyint((quarter + t) * 20));
}

float Excel2Height(uint16_t Twips) { return static_cast<float>(std::nearbyint(Twips / 5.0) / 4); }

uint16_t Width2Excel(float Chars) {
  // Widths are kept within 0 to 255 characters so the 16-bit field never wraps.
  double w = Chars;
  if (!(w > 0)) return 0;
  if (w > kMaxColWidth) w = kMaxColWidth;
  const double t = std::trunc(w);
  double u;
  if (t != 0)
    u = std::nearbyint((w - t) * 256) + t * 256 + 182;
  else
    u = std::nearbyint(w * 256 * 1.8);
  return static_cast<uint16_t>(std::min(u, 65535.0));
}

float Excel2Width(uint16_t Units) {
  if (Units >= 438) return static_cast<float>(std::nearbyint((Units - 182) / 256.0 * 100) / 100);
  return static_cast<float>(std::nearbyint(Units / 460.8 * 100) / 100);
}

std::u16string Str2Xls(std::u16string_view Text) {
  std::u16string s;
  s.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') {
      s += u'\r';
      ++i;
    } else {
      s += c == u'\n' ? u'\r' : c;
    }
  }
  return s;
}

int32_t GetColorIndex(std::u16string_view Name) {
  struct Entry {
    std::u16string_view name;
    int32_t index;
  };
  static constexpr Entry kColors[] = {
      {u"aqua", 15},   {u"cyan", 15},    {u"black", 8},    {u"blue", 12},     {u"brown", 16},
      {u"magenta", 14}, {u"fuchsia", 14}, {u"gray", 23},    {u"grey", 23},     {u"green", 17},
      {u"lime", 11},   {u"navy", 18},    {u"orange", 53},  {u"purple", 20},   {u"red", 10},
      {u"silver", 22}, {u"white", 9},    {u"yellow", 13},
  };
  std::u16string lower(Trim(Name));
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  for (const Entry& e : kColors)
    if (e.name == lower) return e.index;
  return 32767;
}

bool DirExists(std::u16string_view Path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(platform::ToUtf8(Path)), ec);
}

double DateTime2Excel(double DateTime) noexcept {
  return DateTime >= 1 && DateTime < 61 ? DateTime - 1 : DateTime;
}

Variant ExcelDateToVar(double Serial) { return Variant::Date(Serial >= 0 && Serial < 60 ? Serial + 1 : Serial); }

// ---- cells ----

void TXLSCellRef::SetValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col, const Variant& Value) {
  if (IsCovered()) return;
  Ws.ReleaseValue(*this);
  switch (Value.Type()) {
    case VarType::Empty:
    case VarType::Null:
      FValueType = xlEmpty;
      break;
    case VarType::Integer:
    case VarType::Double:
      FDoubleValue = Value.AsDouble();
      FValueType = xlDoubleNumber;
      break;
    case VarType::Date:
      FDoubleValue = DateTime2Excel(Value.AsDouble());
      FValueType = xlDateTime;
      break;
    case VarType::Boolean:
      FDoubleValue = Value.AsBoolean() ? 1.0 : 0.0;
      FValueType = xlBoolean;
      break;
    case VarType::String: {
      std::u16string_view text = Value.AsString();
      if (text.empty()) {
        FValueType = xlEmpty;
        break;
      }
      TXLSCellHost* host = Ws.GetHost();
      if (text.front() == u'=') {
        if (host) {
          if (auto f = host->CompileFormula(text.substr(1))) {
            FCompiledFormula = f.release();
            FValueType = xlFormula;
            break;
          }
        }
        // Does not compile: the whole text, "=" included, is the value.
      } else {
        if (text.front() == u'\'') text.remove_prefix(1);
        if (host && text.find(u'\n') != std::u16string_view::npos) host->SetCellWrapText(Row, Col);
      }
      TXLSStringTable* sst = Ws.GetStringTable();
      if (!sst) {
        FValueType = xlEmpty;
        break;
      }
      FStringIndex = sst->Add(CutCellText(text));
      FValueType = xlString;
      break;
    }
    default:
      // Errors and arrays: a number, date or Boolean stays; a text or formula is gone.
      break;
  }
}

int TXLSCellRef::GetCellValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col, Variant& Value) const {
  if (IsCovered()) {
    Value = Variant::Null();
    return 1;
  }
  switch (FValueType) {
    case xlEmpty:
      Value = Variant::Null();
      return 1;
    case xlString: {
      const TXLSStringTable* sst = Ws.GetStringTable();
      Value = sst ? Variant(sst->GetValue(FStringIndex)) : Variant(std::u16string());
      return 1;
    }
    case xlDoubleNumber:
      Value = Variant(FDoubleValue);
      return 1;
    case xlDateTime:
      Value = Variant::Date(FDoubleValue);
      return 1;
    case xlBoolean:
      Value = Variant(FDoubleValue > 0);
      return 1;
    case xlFormula:
      if (!Ws.GetHost() || !FCompiledFormula) return -1;
      return Ws.GetHost()->GetFormulaValue(*FCompiledFormula, Row, Col, Value);
  }
  return -1;
}

Variant TXLSCellRef::GetValue(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col) const {
  Variant v;
  return GetCellValue(Ws, Row, Col, v) == 1 ? v : Variant::Null();
}

Variant TXLSCellRef::GetFormula(TXLSCellHeap& Ws, uint16_t Row, uint8_t Col) const {
  if (IsCovered()) return Variant::Null();
  if (FValueType == xlFormula) {
    if (!Ws.GetHost() || !FCompiledFormula) return Variant::Null();
    std::u16string text = Ws.GetHost()->GetUnCompiledFormula(*FCompiledFormula, Row, Col);
    return text.empty() ? Variant::Null() : Variant(std::move(text));
  }
  return GetValue(Ws, Row, Col);
}

// ---- column information ----

float TXLSColumnInfo::GetWidth() const noexcept { return Excel2Width(FWidth); }

void TXLSColumnInfo::SetWidth(float Value) noexcept {
  if (!(Value >= 0)) return;
  FWidth = Width2Excel(Value);
}

TXLSColumnInfoList::TXLSColumnInfoList(TXLSKeyList& XFList) : FXFList(XFList) {
  FDefaultColInfo.FXFIndex = 0;
  FDefaultColInfo.FWidth = kDefaultColWidth;
}

float TXLSColumnInfoList::GetWidth(int32_t Index) const noexcept {
  const TXLSColumnInfo* c = GetColInfo(Index);
  return (c ? *c : FDefaultColInfo).GetWidth();
}

bool TXLSColumnInfoList::GetHidden(int32_t Index) const noexcept {
  const TXLSColumnInfo* c = GetColInfo(Index);
  return (c ? *c : FDefaultColInfo).FHidden;
}

int TXLSColumnInfoList::GetOutlineLevel(int32_t Index) const noexcept {
  const TXLSColumnInfo* c = GetColInfo(Index);
  return c ? c->GetOutlineLevel() : 1;
}

int32_t TXLSColumnInfoList::GetFirstVisible() const noexcept {
  for (int32_t c = 0; c <= xlsMaxCol; ++c)
    if (!GetHidden(c)) return c;
  return xlsMaxCol + 1;
}

TXLSColumnInfo* TXLSColumnInfoList::CreateColumnInfo(int32_t Index) {
  if (Index < 0 || Index > xlsMaxCol) return nullptr;
  auto& slot = FColumns[static_cast<size_t>(Index)];
  if (slot) return slot.get();
  slot = std::make_unique<TXLSColumnInfo>();
  // A new column takes the standard width and the default entry's format.
  FXFList.ReplaceIndex(slot->FXFIndex, FDefaultColInfo.FXFIndex);
  slot->FXFIndex = FDefaultColInfo.FXFIndex;
  slot->FWidth = FDefaultColInfo.FWidth;
  if (FColCount == 0) {
    FMinCol = FMaxCol = Index;
  } else {
    FMinCol = std::min(FMinCol, Index);
    FMaxCol = std::max(FMaxCol, Index);
  }
  ++FColCount;
  return slot.get();
}

void TXLSColumnInfoList::SetWidth(int32_t Index, float Value) {
  if (!(Value >= 0)) return;  // a negative width is ignored, not wrapped
  if (TXLSColumnInfo* c = CreateColumnInfo(Index)) c->SetWidth(Value);
}

void TXLSColumnInfoList::SetHidden(int32_t Index, bool Value) {
  if (TXLSColumnInfo* c = CreateColumnInfo(Index)) c->FHidden = Value;
}

void TXLSColumnInfoList::SetXF(int32_t Index, int32_t Value) {
  TXLSColumnInfo* c = CreateColumnInfo(Index);
  if (!c) return;
  FXFList.ReplaceIndex(c->FXFIndex, Value);
  c->FXFIndex = Value;
}

void TXLSColumnInfoList::SetOutLineLevel(int32_t Index, int Value) {
  if (Value == 1) {
    if (TXLSColumnInfo* c = GetColInfo(Index)) c->SetOutLineLevel(1);
  } else if (Value >= 2 && Value <= 8) {
    if (TXLSColumnInfo* c = CreateColumnInfo(Index)) c->SetOutLineLevel(Value);
  }
}

void TXLSColumnInfoList::_SetColInfo(int32_t acol, uint16_t awidth, bool ahidden, int32_t axf, int aolnlevel) {
  TXLSColumnInfo* c = CreateColumnInfo(acol);
  if (!c) return;
  c->FHidden = ahidden;
  c->FWidth = awidth;
  c->SetOutLineLevel(aolnlevel);
  SetXF(acol, axf);
}

void TXLSColumnInfoList::CopyColFormat(int32_t dstcol, const TXLSColumnInfo* SrcColInfo) {
  TXLSColumnInfo* d = GetColInfo(dstcol);
  if (!d && SrcColInfo) d = CreateColumnInfo(dstcol);
  if (!d) return;
  const TXLSColumnInfo& s = SrcColInfo ? *SrcColInfo : FDefaultColInfo;
  FXFList.ReplaceIndex(d->FXFIndex, s.FXFIndex);
  d->FXFIndex = s.FXFIndex;
  d->FHidden = s.FHidden;
  d->FWidth = s.FWidth;
  d->FOutlineLevel = s.FOutlineLevel;
}

std::unique_ptr<TXLSBlob> TXLSColumnInfoList::GetColInfoBlob(int32_t first, int /*FileFormat*/, int32_t count) {
  first = std::clamp(first, 0, xlsMaxCol);
  const TXLSColumnInfo* c = GetColInfo(first);
  const TXLSColumnInfo& info = c ? *c : FDefaultColInfo;
  count = std::clamp(count, 1, xlsMaxCol + 1 - first);
  int32_t last = first + count - 1;
  if (last == xlsMaxCol && count > 1) last = xlsMaxCol + 1;
  FMaxOutlineLevel = std::max(FMaxOutlineLevel, info.FOutlineLevel);

  auto b = std::make_unique<TXLSBlob>(16);
  b->AddWord(0x007D);
  b->AddWord(12);
  b->AddWord(static_cast<uint16_t>(first));
  b->AddWord(static_cast<uint16_t>(last));
  b->AddWord(info.FWidth);
  b->AddWord(XFRecordField(FXFList, info.FXFIndex));
  b->AddWord(static_cast<uint16_t>((info.FHidden ? 1 : 0) | 2 | ((info.FOutlineLevel & 7) << 8)));
  b->AddWord(2);
  return b;
}

std::unique_ptr<TXLSBlob> TXLSColumnInfoList::GetDefColInfoBlob() const {
  if (FDefaultColInfo.FWidth == kDefaultColWidth) return nullptr;
  return WordRecord16(0x0099, FDefaultColInfo.FWidth);
}

std::unique_ptr<TXLSBlob> TXLSColumnInfoList::GetDefColWidthBlob() const { return WordRecord16(0x0055, 8); }

// ---- row information ----

float TXLSRowInfo::GetHeight() const noexcept { return FHidden ? 0.0f : Excel2Height(FHeight); }

void TXLSRowInfo::SetHeight(float Value) noexcept {
  if (!(Value >= 0)) return;
  FHeight = static_cast<uint16_t>(Height2Excel(Value));
  FHidden = false;
  FHeightSet = true;
  FUnsynced = true;
}

TXLSRowInfoList::TXLSRowInfoList(TXLSKeyList& XFList) : FXFList(XFList) {
  FDefaultRowInfo.FXFIndex = 0;
  FDefaultRowInfo.FHeight = kDefaultRowHeight;
  FDefaultRowInfo.FHeightSet = true;
}

TXLSRowInfo* TXLSRowInfoList::GetOrCreateRowInfo(int32_t Index) {
  if (Index < 0 || Index > xlsMaxRow) return nullptr;
  auto& block = FRows[static_cast<size_t>(Index) >> 8];
  if (!block) block = std::make_unique<TBlock>();
  const uint32_t i = static_cast<uint32_t>(Index) & 255;
  TXLSRowInfo& r = block->FRows[i];
  uint64_t& word = block->FExists[i >> 6];
  const uint64_t bit = uint64_t(1) << (i & 63);
  if (word & bit) return &r;
  word |= bit;
  r = TXLSRowInfo();
  r.FHeight = FDefaultRowInfo.FHeight;
  r.FXFIndex = FDefaultRowInfo.FXFIndex;
  if (FRowCount == 0) {
    FMinRow = FMaxRow = Index;
  } else {
    FMinRow = std::min(FMinRow, Index);
    FMaxRow = std::max(FMaxRow, Index);
  }
  ++FRowCount;
  return &r;
}

float TXLSRowInfoList::GetHeight(int32_t Index) const noexcept {
  if (Index < 0 || Index > xlsMaxRow) return 0;
  const TXLSRowInfo* r = GetRowInfo(Index);
  return (r ? *r : FDefaultRowInfo).GetHeight();
}

bool TXLSRowInfoList::IsHeightSet(int32_t Index) const noexcept {
  const TXLSRowInfo* r = GetRowInfo(Index);
  return r && r->FHeightSet;
}

bool TXLSRowInfoList::GetHidden(int32_t Index) const noexcept {
  if (Index < 0 || Index > xlsMaxRow) return false;
  const TXLSRowInfo* r = GetRowInfo(Index);
  return (r ? *r : FDefaultRowInfo).FHidden;
}

int TXLSRowInfoList::GetOutlineLevel(int32_t Index) const noexcept {
  if (Index < 0 || Index > xlsMaxRow) return 1;
  const TXLSRowInfo* r = GetRowInfo(Index);
  return (r ? *r : FDefaultRowInfo).GetOutlineLevel();
}

int32_t TXLSRowInfoList::GetFirstVisible() const noexcept {
  for (int32_t r = 0; r <= xlsMaxRow; ++r)
    if (!GetHidden(r)) return r;
  return xlsMaxRow + 1;
}

void TXLSRowInfoList::SetHeight(int32_t Index, float Value) {
  if (!(Value >= 0)) return;  // a negative height is ignored, not wrapped
  if (TXLSRowInfo* r = GetOrCreateRowInfo(Index)) r->SetHeight(Value);
}

void TXLSRowInfoList::SetHidden(int32_t Index, bool Value) {
  if (TXLSRowInfo* r = GetOrCreateRowInfo(Index)) r->FHidden = Value;
}

void TXLSRowInfoList::SetXF(int32_t Index, int32_t Value) {
  TXLSRowInfo* r = GetOrCreateRowInfo(Index);
  if (!r) return;
  FXFList.ReplaceIndex(r->FXFIndex, Value);
  r->FXFIndex = Value;
  r->FXFIndexSet = true;
}

void TXLSRowInfoList::SetOutLineLevel(int32_t Index, int Value) {
  if (Value == 1) {
    if (TXLSRowInfo* r = GetRowInfo(Index)) r->SetOutLineLevel(1);
  } else if (Value >= 2 && Value <= 8) {
    if (TXLSRowInfo* r = GetOrCreateRowInfo(Index)) r->SetOutLineLevel(Value);
  }
}

void TXLSRowInfoList::_SetRowInfo(int32_t arow, uint16_t aheight, bool aisheight, int32_t axf, bool aisxf,
                                  bool aisHidden, int aoutlinelevel, bool unsynced) {
  TXLSRowInfo* r = GetOrCreateRowInfo(arow);
  if (!r) return;
  r->FHeight = aheight;
  r->FHeightSet = aisheight;
  // 4095 is the file's "no format" value; the reader's XF already holds its reference.
  const bool xfSet = aisxf && axf != 4095;
  r->FXFIndex = xfSet ? axf : 0;
  r->FXFIndexSet = xfSet;
  r->FHidden = aisHidden;
  r->SetOutLineLevel(aoutlinelevel);
  r->FUnsynced = unsynced;
}

void TXLSRowInfoList::CopyRowFormat(int32_t dstrow, const TXLSRowInfo* SrcRowInfo) {
  TXLSRowInfo* d = GetRowInfo(dstrow);
  if (!d && SrcRowInfo) d = GetOrCreateRowInfo(dstrow);
  if (!d) return;
  const TXLSRowInfo& s = SrcRowInfo ? *SrcRowInfo : FDefaultRowInfo;
  FXFList.ReplaceIndex(d->FXFIndex, s.FXFIndex);
  d->FXFIndex = s.FXFIndex;
  d->FXFIndexSet = s.FXFIndexSet;
  d->FHidden = s.FHidden;
  d->FHeight = s.FHeight;
  d->FHeightSet = s.FHeightSet;
  d->FOutlineLevel = s.FOutlineLevel;
}

uint32_t TXLSRowInfoList::BuildRowRecord(int32_t Index, uint8_t* out) {
  const TXLSRowInfo* r = GetRowInfo(Index);
  if (!r) return 0;
  const int level = r->GetOutlineLevel();
  FMaxOutlineLevel = std::max(FMaxOutlineLevel, r->FOutlineLevel);
  uint16_t options = static_cast<uint16_t>((level - 1) & 7);
  if (GetOutlineLevel(Index - 1) != level || GetOutlineLevel(Index + 1) != level) options |= 0x0010;
  if (r->FHidden) options |= 0x0020;
  if (r->FHeightSet && !r->FHidden && r->FUnsynced) options |= 0x0040;
  if (r->FXFIndexSet) options |= 0x0080;
  options |= 0x0100;
  const uint16_t xf = r->FXFIndexSet ? XFRecordField(FXFList, r->FXFIndex) : 15;

  TXLSBlob::Put16(out + 0, 0x0208);
  TXLSBlob::Put16(out + 2, 16);
  TXLSBlob::Put16(out + 4, static_cast<uint16_t>(Index));
  TXLSBlob::Put16(out + 6, static_cast<uint16_t>(r->FMinCol < 0 ? 0 : r->FMinCol));
  TXLSBlob::Put16(out + 8, static_cast<uint16_t>(r->FMaxCol < 0 ? 0 : r->FMaxCol + 1));
  // Bit 15 marks the default height; a set height keeps it clear.
  TXLSBlob::Put16(out + 10, r->FHeightSet ? static_cast<uint16_t>(r->FHeight & 0x7FFF) : 0x80FF);
  TXLSBlob::Put16(out + 12, 0);
  TXLSBlob::Put16(out + 14, 0);
  TXLSBlob::Put16(out + 16, options);
  TXLSBlob::Put16(out + 18, xf);
  return 20;
}

std::unique_ptr<TXLSBlob> TXLSRowInfoList::GetRowInfoBlob(int32_t Index) {
  uint8_t buf[20];
  if (BuildRowRecord(Index, buf) == 0) return nullptr;
  auto b = std::make_unique<TXLSBlob>(20);
  b->AddBytes(buf, 20);
  return b;
}

std::unique_ptr<TXLSBlob> TXLSRowInfoList::GetDefRowInfoBlob() const {
  auto b = std::make_unique<TXLSBlob>(8);
  b->AddWord(0x0225);
  b->AddWord(4);
  b->AddWord(0);
  b->AddWord(FDefaultRowInfo.FHeightSet ? FDefaultRowInfo.FHeight : kDefaultRowHeight);
  return b;
}

// ---- the cell store ----

TXLSCellHeap::TXLSCellHeap(TXLSRowInfoList& Rows, TXLSColumnInfoList& Cols, TXLSStringTable* SST,
                           TXLSCellHost* Host)
    : FRowInfo(Rows), FColumnInfo(Cols), FSST(SST), FHost(Host) {}

TXLSCellHeap::~TXLSCellHeap() {
  // Slots without a cell are zero (xlEmpty), so every slot of a tile can be
  // looked at in order.
  const bool freeSST = FFreeSST && FSST;
  for (auto& g : FGroups) {
    if (!g) continue;
    for (auto& t : g->FTiles) {
      if (!t) continue;
      for (auto& row : t->FCells)
        for (TXLSCellRef& c : row) {
          if (c.FValueType == xlString && freeSST)
            FSST->Remove(c.FStringIndex);
          else if (c.FValueType == xlFormula)
            delete c.FCompiledFormula;
        }
    }
  }
}

TXLSCellRef* TXLSCellHeap::GetOrCreateValue(uint32_t Row, uint32_t Col) {
  if (Row > static_cast<uint32_t>(xlsMaxRow) || Col > static_cast<uint32_t>(xlsMaxCol)) return nullptr;
  auto& g = FGroups[Row / kTileRows];
  if (!g) g = std::make_unique<TGroup>();
  auto& t = g->FTiles[Col / kTileCols];
  if (!t) t = std::make_unique<TTile>();
  if ((t->FMask[Row % kTileRows] >> (Col % kTileCols)) & 1) return &t->FCells[Row % kTileRows][Col % kTileCols];
  return Create_Cell(*t, Row, Col);
}

TXLSCellRef* TXLSCellHeap::Create_Cell(TTile& Tile, uint32_t Row, uint32_t Col) {
  TXLSCellRef& c = Tile.FCells[Row % kTileRows][Col % kTileCols];
  Tile.FMask[Row % kTileRows] |= static_cast<uint8_t>(1u << (Col % kTileCols));
  c = TXLSCellRef{};
  c.FStringIndex = -1;
  c.FValueType = xlEmpty;

  const int32_t r = static_cast<int32_t>(Row), col = static_cast<int32_t>(Col);
  // The row's entry is made first: a new entry has the default XF, which is
  // what the table reports for a row without an entry, so its XF is the row's.
  TXLSRowInfo* ri = FRowInfo.GetOrCreateRowInfo(r);

  // A new cell takes the row's format, else the column's, and holds a reference to it.
  int32_t xf = ri->FXFIndex;
  if (xf == 0) xf = FColumnInfo.GetXF(col);
  if (xf > 0) FRowInfo.GetXFList().ReplaceIndex(0, xf);
  c.FXFIndex = xf;

  if (FRowCount == 0) {
    FMinRow = FMaxRow = r;
    FMinCol = FMaxCol = col;
  } else {
    FMinRow = std::min(FMinRow, r);
    FMaxRow = std::max(FMaxRow, r);
    FMinCol = std::min(FMinCol, col);
    FMaxCol = std::max(FMaxCol, col);
  }
  FRowCount = FMaxRow - FMinRow + 1;
  FColCount = FMaxCol - FMinCol + 1;
  ++FCellCount;

  if (ri->FMinCol < 0 || col < ri->FMinCol) ri->FMinCol = col;
  if (col > ri->FMaxCol) ri->FMaxCol = col;
  return &c;
}

void TXLSCellHeap::ReleaseValue(TXLSCellRef& Cell) {
  if (Cell.FValueType == xlString) {
    if (FSST) FSST->Remove(Cell.FStringIndex);
    Cell.FStringIndex = -1;
    Cell.FValueType = xlEmpty;
  } else if (Cell.FValueType == xlFormula) {
    const TXLSCompiledFormula* f = Cell.FCompiledFormula;
    if (f && f->FArrayFormula && f->FArrayFormula->FIsRootFormula) ReleaseArrayMembers(*f);
    delete Cell.FCompiledFormula;
    Cell.FStringIndex = -1;
    Cell.FValueType = xlEmpty;
  }
}

void TXLSCellHeap::ReleaseArrayMembers(const TXLSCompiledFormula& Root) {
  // Members point at their root's formula: when the root goes, they keep the
  // result they last had as a plain value (or become empty), never the pointer.
  const TXLSArrayFormula& a = *Root.FArrayFormula;
  const int32_t r1 = std::max(a.FFirstRow, 0), r2 = std::min(a.FLastRow, xlsMaxRow);
  const int32_t c1 = std::max(a.FFirstCol, 0), c2 = std::min(a.FLastCol, xlsMaxCol);
  for (int32_t r = r1; r <= r2; ++r) {
    for (int32_t c = c1; c <= c2; ++c) {
      TXLSCellRef* m = GetValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
      if (!m || m->FValueType != xlFormula || !m->FCompiledFormula) continue;
      const TXLSArrayFormula* ma = m->FCompiledFormula->FArrayFormula.get();
      if (!ma || ma->FIsRootFormula || ma->FRootFormula != &Root) continue;
      const Variant kept = m->FCompiledFormula->FReadValue;
      delete m->FCompiledFormula;
      m->FStringIndex = -1;
      m->FValueType = xlEmpty;
      if (kept.IsNumeric() || kept.IsBoolean()) m->SetValue(*this, static_cast<uint16_t>(r), static_cast<uint8_t>(c), kept);
    }
  }
}

void TXLSCellHeap::DeleteValue(uint32_t Row, uint32_t Col) {
  TXLSCellRef* c = GetValue(Row, Col);
  if (!c) return;
  ReleaseValue(*c);
  if (c->GetMerged()) FMerges.erase(Key(Row, Col));
  TTile& t = *FGroups[Row / kTileRows]->FTiles[Col / kTileCols];
  t.FMask[Row % kTileRows] &= static_cast<uint8_t>(~(1u << (Col % kTileCols)));
  *c = TXLSCellRef{};
  --FCellCount;
}

void TXLSCellHeap::SetCompiledFormula(uint32_t Row, uint32_t Col, std::unique_ptr<TXLSCompiledFormula> Formula) {
  if (!Formula) return;
  TXLSCellRef* c = GetOrCreateValue(Row, Col);
  if (!c) return;
  // A text the cell held gives back its string reference instead of leaking it.
  ReleaseValue(*c);
  c->FCompiledFormula = Formula.release();
  c->FValueType = xlFormula;
}

void TXLSCellHeap::SetMergeCell(uint32_t Row, uint32_t Col, uint16_t AnchorRow, uint8_t AnchorCol) {
  TXLSCellRef* c = GetValue(Row, Col);
  if (!c) return;
  const bool anchor = Row == AnchorRow && Col == AnchorCol;
  c->FMergeFlags = static_cast<uint8_t>(TXLSCellRef::kMerged | (anchor ? TXLSCellRef::kMergeAnchor : 0));
  TXLSMergeData& d = FMerges[Key(Row, Col)];
  d.AnchorRow = AnchorRow;
  d.AnchorCol = AnchorCol;
  if (!anchor) {
    d.RowCount = 0;
    d.ColCount = 0;
  }
}

void TXLSCellHeap::SetMergeSize(uint32_t AnchorRow, uint32_t AnchorCol, uint32_t RowCount, uint16_t ColCount) {
  const TXLSCellRef* c = GetValue(AnchorRow, AnchorCol);
  if (!c || !c->IsMergeAnchor()) return;
  TXLSMergeData& d = FMerges[Key(AnchorRow, AnchorCol)];
  d.RowCount = RowCount;
  d.ColCount = ColCount;
}

bool TXLSCellHeap::GetMergeData(uint32_t Row, uint32_t Col, TXLSMergeData& Data) const {
  const TXLSCellRef* c = GetValue(Row, Col);
  if (!c || !c->GetMerged()) return false;
  const auto it = FMerges.find(Key(Row, Col));
  if (it == FMerges.end()) return false;
  Data = it->second;
  if (!c->IsMergeAnchor()) {
    const auto a = FMerges.find(Key(Data.AnchorRow, Data.AnchorCol));
    Data.RowCount = a != FMerges.end() ? a->second.RowCount : 0;
    Data.ColCount = a != FMerges.end() ? a->second.ColCount : 0;
  }
  return true;
}

void TXLSCellHeap::ClearMergeCell(uint32_t Row, uint32_t Col) {
  TXLSCellRef* c = GetValue(Row, Col);
  if (!c || !c->GetMerged()) return;
  c->FMergeFlags = 0;
  FMerges.erase(Key(Row, Col));
}

void TXLSCellHeap::MergeArea(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, bool Across) {
  Row1 = std::min<uint32_t>(Row1, xlsMaxRow);
  Row2 = std::min<uint32_t>(Row2, xlsMaxRow);
  Col1 = std::min<uint32_t>(Col1, xlsMaxCol);
  Col2 = std::min<uint32_t>(Col2, xlsMaxCol);
  if (Row1 > Row2) std::swap(Row1, Row2);
  if (Col1 > Col2) std::swap(Col1, Col2);
  const uint16_t cols = static_cast<uint16_t>(Col2 - Col1 + 1);
  for (uint32_t r = Row1; r <= Row2; ++r) {
    const uint32_t ar = Across ? r : Row1;
    for (uint32_t c = Col1; c <= Col2; ++c) {
      TXLSCellRef* cell = GetOrCreateValue(r, c);
      if (r != ar || c != Col1) cell->SetValue(*this, static_cast<uint16_t>(r), static_cast<uint8_t>(c), Variant::Null());
      SetMergeCell(r, c, static_cast<uint16_t>(ar), static_cast<uint8_t>(Col1));
    }
    if (Across) SetMergeSize(r, Col1, 1, cols);
  }
  if (!Across) SetMergeSize(Row1, Col1, Row2 - Row1 + 1, cols);
}

void TXLSCellHeap::UnMergeCell(uint32_t AnchorRow, uint32_t AnchorCol) {
  TXLSMergeData d;
  if (!GetMergeData(AnchorRow, AnchorCol, d) || d.AnchorRow != AnchorRow || d.AnchorCol != AnchorCol) return;
  const uint32_t lastRow = std::min<uint32_t>(AnchorRow + std::max<uint32_t>(d.RowCount, 1) - 1, xlsMaxRow);
  const uint32_t lastCol = std::min<uint32_t>(AnchorCol + std::max<uint32_t>(d.ColCount, 1) - 1, xlsMaxCol);
  for (uint32_t r = AnchorRow; r <= lastRow; ++r)
    for (uint32_t c = AnchorCol; c <= lastCol; ++c) ClearMergeCell(r, c);
}

// ---- visiting a rectangle ----

int TXLSCellHeap::VisitCells(uint32_t Row1, uint32_t Row2, uint32_t Col1, uint32_t Col2,
                             const TCellVisit& Visit) const {
  Row2 = std::min<uint32_t>(Row2, xlsMaxRow);
  Col2 = std::min<uint32_t>(Col2, xlsMaxCol);
  if (Row1 > Row2 || Col1 > Col2) return 1;
  const uint32_t t1 = Col1 / kTileCols, t2 = Col2 / kTileCols;
  for (uint32_t gi = Row1 / kTileRows; gi <= Row2 / kTileRows; ++gi) {
    const TGroup* g = FGroups[gi].get();
    if (!g) continue;
    const uint32_t r1 = std::max(Row1, gi * kTileRows), r2 = std::min(Row2, gi * kTileRows + kTileRows - 1);
    for (uint32_t row = r1; row <= r2; ++row) {
      const uint32_t r = row % kTileRows;
      for (uint32_t t = t1; t <= t2; ++t) {
        const TTile* tile = g->FTiles[t].get();
        if (!tile) continue;
        // The columns of this tile inside the rectangle.
        const uint32_t lo = t == t1 ? Col1 % kTileCols : 0, hi = t == t2 ? Col2 % kTileCols : kTileCols - 1;
        const uint32_t within = ((1u << (hi + 1)) - 1) & ~((1u << lo) - 1);
        for (uint32_t m = tile->FMask[r] & within; m != 0; m &= m - 1) {
          const uint32_t c = static_cast<uint32_t>(std::countr_zero(m));
          const int res = Visit(row, t * kTileCols + c, tile->FCells[r][c]);
          if (res != 1) return res;
        }
      }
    }
  }
  return 1;
}

}  // namespace tessel
