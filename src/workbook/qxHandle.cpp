// The workbook, its sheet collection and the protection verifier.
#include <algorithm>

#include "drawing/qxMsoGroup.h"
#include "formula/qxCalc.h"
#include "formula/qxCalcFuncs.h"
#include "formula/qxExternSheet.h"
#include "formula/qxFormula.h"
#include "platform/CodePage.h"
#include "records/qxBLOB.h"
#include "records/qxVBA.h"
#include "tessel/Limits.h"
#include "tessel/Range.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxNames.h"
#include "workbook/qxRead.h"
#include "workbook/qxStringTable.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {
constexpr uint8_t kDefaultPalette[64][3] = {
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF},
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF},
    {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x00, 0x00, 0x80}, {0x80, 0x80, 0x00},
    {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80},
    {0x99, 0x99, 0xFF}, {0x99, 0x33, 0x66}, {0xFF, 0xFF, 0xCC}, {0xCC, 0xFF, 0xFF},
    {0x66, 0x00, 0x66}, {0xFF, 0x80, 0x80}, {0x00, 0x66, 0xCC}, {0xCC, 0xCC, 0xFF},
    {0x00, 0x00, 0x80}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0x80, 0x00, 0x80}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x80}, {0x00, 0x00, 0xFF},
    {0x00, 0xCC, 0xFF}, {0xCC, 0xFF, 0xFF}, {0xCC, 0xFF, 0xCC}, {0xFF, 0xFF, 0x99},
    {0x99, 0xCC, 0xFF}, {0xFF, 0x99, 0xCC}, {0xCC, 0x99, 0xFF}, {0xFF, 0xCC, 0x99},
    {0x33, 0x66, 0xFF}, {0x33, 0xCC, 0xCC}, {0x99, 0xCC, 0x00}, {0xFF, 0xCC, 0x00},
    {0xFF, 0x99, 0x00}, {0xFF, 0x66, 0x00}, {0x66, 0x66, 0x99}, {0x96, 0x96, 0x96},
    {0x00, 0x33, 0x66}, {0x33, 0x99, 0x66}, {0x00, 0x33, 0x00}, {0x33, 0x33, 0x00},
    {0x99, 0x33, 0x00}, {0x99, 0x33, 0x66}, {0x33, 0x33, 0x99}, {0x33, 0x33, 0x33}};

// System colours that automatic colours stand for (there is no desktop here).
constexpr uint32_t kWindowTextColor = 0x00000000;
constexpr uint32_t kTooltipBackColor = 0x00E1FFFF;
}  // namespace

// ---------------------------------------------------------------- protection

uint16_t TXLSProtect::EncodePassword(std::u16string_view password) {
  const uint16_t n = static_cast<uint16_t>(password.size());
  if (n == 0) return 0;
  uint32_t h = 0;
  for (uint32_t i = 1; i <= n; ++i) {
    const uint32_t v = uint32_t(password[i - 1]) << (i % 32);
    const uint32_t r = (v & 0x7FFF) | ((v & 0x3FFF8000) >> 15);
    h = (h ^ r) & 0xFFFF;
  }
  return static_cast<uint16_t>(h ^ n ^ 0xCE4B);
}

void TXLSProtect::Protect(std::u16string_view password) {
  if (FIsPassword && EncodePassword(password) != FEncodedPassword) return;
  FProtected = true;
  if (!password.empty()) {
    FEncodedPassword = EncodePassword(password);
    FIsPassword = true;
  } else {
    FEncodedPassword = 0;
    FIsPassword = false;
  }
}

bool TXLSProtect::UnProtect(std::u16string_view password, bool usePassword) {
  if (usePassword && FProtected && FIsPassword && EncodePassword(password) != FEncodedPassword)
    return false;
  FProtected = false;
  FEncodedPassword = 0;
  FIsPassword = false;
  return true;
}

void TXLSProtect::ProtectEncode(uint16_t encodedPassword) {
  FEncodedPassword = encodedPassword;
  if (encodedPassword != 0) {
    FIsPassword = true;
  } else {
    FIsPassword = false;
    FProtected = false;
  }
}

namespace {

// Sheet names compared as formula text compares them: letters without regard
// to case (ASCII and Latin-1).
bool SameSheetName(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  auto fold = [](char16_t c) -> char16_t {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
    return c;
  };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- workbook

TXLSBook::TXLSBook() {
  FDrawingGroup = std::make_unique<TMSODrawingGroup>();
  FWorkSheets = std::make_unique<TXLSWorkSheets>(this);
  FXFList = std::make_unique<TqxFormatList>();
  FXFList->CreateDefault();
  FSST = std::make_unique<TXLSStringTable>();
  FNames = std::make_shared<TXLSCustomNames>(*this);
  FExtern = NewExternRefs();
  FExtern->SetDefinedNames(FNames.get());
  SetPaletteXL97();
}

std::unique_ptr<TqxExternSheetSheet> TXLSBook::NewExternRefs() {
  return std::make_unique<TqxExternSheetSheet>(
      [this](std::u16string_view name) {
        // Formula text names sheets without regard to case; an exact match
        // wins, else the first that differs only in case. One pass over the
        // sheets, without hashing the name (a formula names sheets often).
        auto valid = [](const TXLSWorksheet* s) {
          const uint32_t id = s ? s->GetSheetID() : 0;
          return id > 0 && id <= INT32_MAX ? static_cast<int32_t>(id) : -1;
        };
        const TXLSWorksheet* folded = nullptr;
        for (int i = 1; i <= FWorkSheets->GetCount(); ++i) {
          const TXLSWorksheet* s = FWorkSheets->SheetAt(i);
          const std::u16string& n = s->GetWorkSheetName();
          if (n.size() != name.size()) continue;
          if (n == name) {
            if (valid(s) > 0) return valid(s);
            if (!folded) folded = s;
            break;
          }
          if (!folded && SameSheetName(n, name)) folded = s;
        }
        return valid(folded);
      },
      [this](int32_t id) { return static_cast<int32_t>(FWorkSheets->GetIndexByID(static_cast<uint32_t>(id))); },
      [this](int32_t index) {
        auto s = FWorkSheets->Sheet(index);
        return s ? s->GetWorkSheetName() : std::u16string();
      },
      [this]() { return static_cast<int32_t>(FWorkSheets->GetCount()); });
}

void TXLSBook::SetRandomSeed(uint64_t seed) {
  if (!FRandom) FRandom = std::make_unique<TXLSRandom>();
  FRandom->Seed(seed);
}

void TXLSBook::InitFormula() {
  if (!FFormula) {
    FFormula = std::make_unique<TXLSCalculator>(
        FExtern.get(),
        [this](int32_t sheet, int32_t row, int32_t col, Variant& v, bool& out) {
          return GetCellValue(sheet, row, col, v, out);
        },
        [this](int32_t sheet, int32_t row1, int32_t row2, int32_t col1, int32_t col2,
               const TXLSCellValueVisit& visit) { return GetCellValues(sheet, row1, row2, col1, col2, visit); });
    FFormula->SetGetNumbers([this](int32_t sheet, int32_t row1, int32_t row2, int32_t col1, int32_t col2,
                                   TXLSCellNumberVisit& visit) {
      return GetCellNumbers(sheet, row1, row2, col1, col2, visit);
    });
    FFormula->SetRandom([this] {
      if (FRandomSource) return FRandomSource();
      if (!FRandom) FRandom = std::make_unique<TXLSRandom>();
      return FRandom->Next();
    });
    FFormula->SetClock([this] { return FClock ? FClock() : XLSLocalNow(); });
  }
  FFormula->SetFileFormat(FFileFormat);
}

std::unique_ptr<TXLSCompiledFormula> TXLSBook::GetCompiledFormula(std::u16string_view text, uint32_t sheetID) {
  InitFormula();
  return FFormula->GetCompiledFormula(text, static_cast<int32_t>(sheetID));
}

std::u16string TXLSBook::GetUnCompiledFormula(const TXLSCompiledFormula& formula, int row, int col,
                                                  uint32_t sheetID) {
  InitFormula();
  return FFormula->GetUnCompiledFormula(formula, row, col, static_cast<int32_t>(sheetID));
}

bool TXLSBook::CanStoreFormula(const TXLSCompiledFormula& formula, int row, int col, uint32_t sheetID) {
  InitFormula();
  TXLSBlob data;
  int r = FFormula->GetStoreData(formula, data, row, col, static_cast<int32_t>(sheetID));
  if (r != 1 && FFileFormat != 1) {
    // The sheet references are numbered for a save; a new one has no number yet.
    FExtern->CreateReferredList();
    data.Reset();
    r = FFormula->GetStoreData(formula, data, row, col, static_cast<int32_t>(sheetID));
  }
  if (r != 1) return false;
  const uint32_t limit = FFileFormat == 1 ? 2080 : 8224;
  return 20u + data.GetDataSize() <= limit;  // a FORMULA record has no CONTINUE
}

int TXLSBook::GetFormulaValue(int sheetIndex, const TXLSCompiledFormula& formula, int row, int col,
                                  Variant& value) {
  // A result of this change counter, as the calculator would give it back
  // (the common read of formula cells by an area).
  if (FFormula && !formula.FInCalculate && formula.FChangeID != 0 &&
      formula.FChangeID == static_cast<uint32_t>(FChangeID)) {
    const int r = formula.FResultCode;
    if (r == 1)
      CopyResult(value, formula.FValue);
    else
      value = Variant::Null();
    return r;
  }
  if (FFormula)
    FFormula->SetFileFormat(FFileFormat);  // what InitFormula does once the calculator is there
  else
    InitFormula();
  const int r = FFormula->GetValue(sheetIndex, formula, row, col, value, static_cast<uint32_t>(FChangeID));
  if (r != 1) value = Variant::Null();
  return r;
}

std::shared_ptr<IXLSNames> TXLSBook::GetNames(uint32_t sheetID) {
  return std::make_shared<TXLSNames>(FNames, FNames->GetOrCreateChild(sheetID));
}

Variant TXLSBook::Calculate(std::u16string_view formula) {
  auto compiled = GetCompiledFormula(formula, 0);
  if (!compiled) return Variant::Null();
  const auto active = GetActiveSheet();
  Variant v;
  if (GetFormulaValue(active ? active->GetIndex() : -1, *compiled, 0, 0, v) != 1) return Variant::Null();
  return v;
}

TXLSBook::~TXLSBook() {
  Close();
  FWorkSheets.reset();  // sheets first: their rows and cells hold references into the format list
}

void TXLSBook::Clear() {
  FFormula.reset();
  FProtect = TXLSProtect();
  FWorkSheets = std::make_unique<TXLSWorkSheets>(this);
  FXFList->Clear();
  FSST = std::make_unique<TXLSStringTable>();
  // Host handles of the old names go dead with them.
  FNames = std::make_shared<TXLSCustomNames>(*this);
  FExtern = NewExternRefs();
  FExtern->SetDefinedNames(FNames.get());
  FVBA.reset();
  FCtls.reset();
  FVBAObjectName.clear();
  FReferenceStyle = 1;
  FDrawingGroup->Clear();
}

int TXLSBook::SetPaletteXL97() {
  for (int i = 0; i < 64; ++i) FPalette[i] = {kDefaultPalette[i][0], kDefaultPalette[i][1], kDefaultPalette[i][2], 0};
  return 1;
}

void TXLSBook::SetCustomColor(int index, int, uint32_t value) {
  if (index < 1 || index > 56) return;
  FPalette[index + 7] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), 0};
}

uint32_t TXLSBook::GetCustomColor(int index) const {
  auto rgb = [&](int e) {
    return uint32_t(FPalette[e][0]) | (uint32_t(FPalette[e][1]) << 8) | (uint32_t(FPalette[e][2]) << 16);
  };
  if (index >= 1 && index <= 56) return rgb(index + 7);
  if (index == 0) return rgb(0);
  if (index == 57) return 0;
  const uint16_t low = static_cast<uint16_t>(index);
  if (low == 0xEFF0 || low == 0xEFF7) return kWindowTextColor;
  if (index == 80) return kTooltipBackColor;
  return 0;
}

int TXLSBook::GetCustomColorIndex(uint32_t color) const {
  const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  int best = 1, bestDist = 1 << 30;
  for (int n = 1; n <= 56; ++n) {
    const auto& e = FPalette[n + 7];
    const int d = std::abs(r - e[0]) + std::abs(g - e[1]) + std::abs(b - e[2]);
    if (d == 0) return n;
    if (d < bestDist) {
      bestDist = d;
      best = n;
    }
  }
  return best;
}

int TXLSBook::Save() {
  if (FFileName.empty() || FFileFormat < 1 || FFileFormat > 3) return -4;
  return SaveAs(FFileName, FFileFormat);
}

void TXLSBook::ClearVBA() {
  FVBA.reset();
  FCtls.reset();
}

void TXLSBook::SetVBA(std::unique_ptr<TXLSFileStorage> vba) { FVBA = std::move(vba); }
void TXLSBook::SetCtls(std::unique_ptr<TXLSFileStream> ctls) { FCtls = std::move(ctls); }

std::string TXLSBook::Encode8(std::u16string_view s) const { return platform::EncodeCodePage(s, FCodePage); }

int TXLSBook::ReadCell(TXLSCellHeap& cells, const TXLSCellRef& cell, int row, int col, Variant& value) const {
  const uint32_t changeID = static_cast<uint32_t>(FChangeID);
  if (cell.FValueType != xlFormula || cell.IsCovered())
    return cell.GetCellValue(cells, static_cast<uint16_t>(row), static_cast<uint8_t>(col), value);
  if (cells.GetKeptResult(cell, changeID, value)) return 1;
  const int res = cell.GetCellValue(cells, static_cast<uint16_t>(row), static_cast<uint8_t>(col), value);
  // Kept only while the counter stands where the calculation found it.
  if (res == 1 && changeID == static_cast<uint32_t>(FChangeID)) cells.KeepResult(cell, changeID, value);
  return res;
}

namespace {

// A cell's value as TXLSBook::ReadCell gives it, followed by the calculator's
// reading of an error value as a failure: 1 and `value`, or the failure. The
// kinds that need neither the string table nor a calculation are read here.
inline int ReadCellForCalc(const TXLSBook& book, TXLSCellHeap& cells, const TXLSCellRef& cell, uint32_t changeID,
                           int row, int col, Variant& value) {
  if (!cell.IsCovered()) {
    switch (cell.FValueType) {
      case xlDoubleNumber:
        value.SetNumber(cell.FDoubleValue);
        return 1;
      case xlDateTime:
        value.SetNumber(cell.FDoubleValue, true);
        return 1;
      case xlError:
        return cell.FErrorCode;
      case xlFormula: {
        if (cells.GetKeptResult(cell, changeID, value)) return 1;
        if (changeID != static_cast<uint32_t>(book.GetChangeID())) break;
        // A result of this change counter on the formula itself (calculated
        // as the root of a calculation): read as TXLSBook::GetFormulaValue's
        // first step gives it, and kept beside the slot for the next reader.
        if (const TXLSCompiledFormula* f = cells.GetCompiledFormula(cell);
            f && cells.GetHost() && !f->FInCalculate && changeID != 0 &&
            f->FChangeID == changeID) {
          const int r = f->FResultCode;
          if (r != 1) {
            value = IsCellErrorCode(r) ? Variant::Error(r) : Variant::Null();
            if (IsCellErrorCode(r)) cells.KeepResult(cell, changeID, value);
            return r;
          }
          CopyResult(value, f->FValue);
          cells.KeepResult(cell, changeID, value);
          return value.Type() == VarType::Error ? value.AsInteger() : 1;
        }
        // TXLSBook::ReadCell without its second look at the kept result.
        const int res = cell.GetCellValue(cells, static_cast<uint16_t>(row), static_cast<uint8_t>(col), value);
        if (res != 1) return res;
        if (changeID == static_cast<uint32_t>(book.GetChangeID())) cells.KeepResult(cell, changeID, value);
        return value.Type() == VarType::Error ? value.AsInteger() : 1;
      }
      default:
        break;
    }
  }
  const int res = book.ReadCell(cells, cell, row, col, value);
  if (res == 1 && value.Type() == VarType::Error) return value.AsInteger();
  return res;
}

}  // namespace

int TXLSBook::GetCellValue(int sheetIndex, int row, int col, Variant& value, bool& outOfUsedRange) const {
  outOfUsedRange = false;
  if (sheetIndex < 1 || sheetIndex > FWorkSheets->GetCount() || row < 0 || row > xlsMaxRow || col < 0 ||
      col > xlsMaxCol)
    return -1;
  TXLSCellHeap& cells = FWorkSheets->SheetAt(sheetIndex)->Cells();
  outOfUsedRange = row > cells.GetMaxRow() || col > cells.GetMaxCol();
  if (const TXLSCellRef* cell = cells.GetValue(static_cast<uint32_t>(row), static_cast<uint32_t>(col)))
    return ReadCellForCalc(*this, cells, *cell, static_cast<uint32_t>(FChangeID), row, col, value);
  value = Variant::Null();
  return 1;
}

namespace {

// The part of a sheet an area walk visits. `result` is 0 when there is a walk
// to make, else what the walk gives at once; `fails` tells the walk to end
// with a failure after its cells.
struct TAreaWalk {
  TXLSCellHeap* cells = nullptr;
  uint32_t row1 = 0, row2 = 0, col1 = 0, col2 = 0;
  bool fails = false;
  int result = 0;
};

TAreaWalk AreaWalk(TXLSWorkSheets& sheets, int sheetIndex, int row1, int row2, int col1, int col2) {
  TAreaWalk w;
  if (row1 > row2 || col1 > col2) {
    w.result = 1;
    return w;
  }
  // The first position decides as GetCellValue does: outside the sheet a
  // failure, outside the used range the end.
  if (sheetIndex < 1 || sheetIndex > sheets.GetCount() || row1 < 0 || row1 > xlsMaxRow || col1 < 0 ||
      col1 > xlsMaxCol) {
    w.result = -1;
    return w;
  }
  TXLSCellHeap& cells = sheets.SheetAt(sheetIndex)->Cells();
  const int maxRow = cells.GetMaxRow(), maxCol = cells.GetMaxCol();
  if (row1 > maxRow || col1 > maxCol) {
    w.result = 1;
    return w;
  }
  // A row that runs past the last column of the sheet while the used columns
  // reach it fails at the end of the first row; rows past the last row of the
  // sheet while the used rows reach it fail after the last one.
  const bool rowFails = col2 > maxCol && maxCol == xlsMaxCol;
  const bool endFails = row2 > maxRow && maxRow == xlsMaxRow;
  w.cells = &cells;
  w.row1 = static_cast<uint32_t>(row1);
  w.row2 = static_cast<uint32_t>(rowFails ? row1 : std::min(row2, maxRow));
  w.col1 = static_cast<uint32_t>(col1);
  w.col2 = static_cast<uint32_t>(std::min(col2, maxCol));
  w.fails = rowFails || endFails;
  return w;
}

}  // namespace

int TXLSBook::GetCellValues(int sheetIndex, int row1, int row2, int col1, int col2,
                                const std::function<int(const Variant&)>& visit) const {
  const TAreaWalk w = AreaWalk(*FWorkSheets, sheetIndex, row1, row2, col1, col2);
  if (w.result != 0) return w.result;
  TXLSCellHeap& cells = *w.cells;
  Variant v;
  const int res = cells.VisitCells(w.row1, w.row2, w.col1, w.col2,
                                   [&](uint32_t row, uint32_t col, const TXLSCellRef& cell) {
                                     // The counter is read per cell: a calculation on the way may move it.
                                     const int got = ReadCellForCalc(*this, cells, cell,
                                                                     static_cast<uint32_t>(FChangeID),
                                                                     static_cast<int>(row), static_cast<int>(col), v);
                                     return got != 1 ? got : visit(v);
                                   });
  if (res != 1) return res;
  return w.fails ? -1 : 1;
}

int TXLSBook::GetCellNumbers(int sheetIndex, int row1, int row2, int col1, int col2,
                             TXLSCellNumberVisit& visit) const {
  // The same bounds and endings as GetCellValues.
  const TAreaWalk w = AreaWalk(*FWorkSheets, sheetIndex, row1, row2, col1, col2);
  if (w.result != 0) return w.result;
  TXLSCellHeap& cells = *w.cells;
  // A run of numbers of one kind waits here until a cell of another kind, a
  // full buffer or the end; so every cell reaches `visit` in the walk's order.
  double run[64];  // small: a formula in the area may calculate another area below this frame
  size_t count = 0;
  bool dates = false;
  auto flush = [&]() {
    const size_t n = count;
    count = 0;
    return n ? visit.Numbers(run, n, dates) : 1;
  };
  Variant v;
  const int res = cells.VisitCells(
      w.row1, w.row2, w.col1, w.col2, [&](uint32_t row, uint32_t col, const TXLSCellRef& cell) {
        // The counter is read per cell: a calculation on the way may move it.
        const uint32_t changeID = static_cast<uint32_t>(FChangeID);
        double x = 0;
        bool date = false;
        bool number = false;
        if (!cell.IsCovered()) {
          switch (cell.FValueType) {
            case xlDoubleNumber:
              x = cell.FDoubleValue;
              number = true;
              break;
            case xlDateTime:
              x = cell.FDoubleValue;
              date = number = true;
              break;
            case xlFormula: number = cells.GetKeptNumber(cell, changeID, x, date); break;
            default: break;
          }
        }
        if (number) {
          if (count == std::size(run) || (count && date != dates))
            if (const int r = flush(); r != 1) return r;
          dates = date;
          run[count++] = x;
          return 1;
        }
        if (const int r = flush(); r != 1) return r;
        const int got = ReadCellForCalc(*this, cells, cell, changeID, static_cast<int>(row), static_cast<int>(col), v);
        return got != 1 ? got : visit.Value(v);
      });
  if (res != 1) return res;
  if (const int r = flush(); r != 1) return r;
  return w.fails ? -1 : 1;
}

int TXLSBook::Open(const std::string& fileName, std::u16string_view password) {
  const int res = OpeqxHandleFile(*this, fileName, password, FFileFormat);
  if (res == 1) {
    FFileName = fileName;
    FOriginalFileFormat = FFileFormat;
  }
  return res;
}

int TXLSBook::Open(TStream& stream, std::u16string_view password) {
  const int res = OpeqxHandleStream(*this, stream, password, FFileFormat);
  if (res == 1) {
    FFileName.clear();
    FOriginalFileFormat = FFileFormat;
  }
  return res;
}

// ---------------------------------------------------------------- sheet collection

TXLSWorkSheets::~TXLSWorkSheets() {
  for (auto& s : FWorkSheets) s->Detach(true);
}

void TXLSWorkSheets::Renumber() {
  for (size_t i = 0; i < FWorkSheets.size(); ++i) FWorkSheets[i]->FIndex = static_cast<uint16_t>(i + 1);
}

TXLSWorksheet* TXLSWorkSheets::Own(IXLSWorksheet* sheet) const {
  if (!sheet) return nullptr;
  for (const auto& s : FWorkSheets)
    if (s.get() == sheet) return s.get();
  return nullptr;
}

std::shared_ptr<IXLSWorksheet> TXLSWorkSheets::Add(IXLSWorksheet* before, IXLSWorksheet* after, int count) {
  int p;
  if (TXLSWorksheet* b = Own(before))
    p = b->FIndex;
  else if (TXLSWorksheet* a = Own(after))
    p = a->FIndex + 1;
  else
    p = GetCount() + 1;
  std::shared_ptr<IXLSWorksheet> last;
  for (int i = 0; i < count; ++i) last = NewSheet(p + i);
  return last;
}

std::shared_ptr<IXLSWorksheet> TXLSWorkSheets::AddBefore(int index) {
  if (index < 1 || index > GetCount()) return Add();
  return NewSheet(index);
}

std::shared_ptr<IXLSWorksheet> TXLSWorkSheets::AddAfter(int index) {
  if (index < 1 || index > GetCount()) return Add();
  return NewSheet(index + 1);
}

std::shared_ptr<TXLSWorksheet> TXLSWorkSheets::NewSheet(int index) { return NewSheet(index, GetNewName()); }

std::shared_ptr<TXLSWorksheet> TXLSWorkSheets::NewSheet(int index, std::u16string name) {
  if (index < 1 || index > GetCount() + 1) index = GetCount() + 1;
  const uint32_t id = GetNewsheetID();
  auto sheet = std::make_shared<TXLSWorksheet>(FWorkbook, id);
  Rename({}, name);
  sheet->FWorksheetName = std::move(name);
  FWorkSheets.insert(FWorkSheets.begin() + (index - 1), sheet);
  // A sheet added at the end leaves the others' numbers as they are.
  if (index == GetCount()) {
    sheet->FIndex = static_cast<uint16_t>(index);
  } else {
    Renumber();
    // Results kept for sheet numbers (3-D spans, lookup indexes) no longer hold.
    FWorkbook->IncChangeID();
  }
  if (GetCount() == 1) sheet->Activate();
  return sheet;
}

void TXLSWorkSheets::Rename(const std::u16string& from, const std::u16string& to) {
  if (!from.empty())
    if (auto it = FNames.find(from); it != FNames.end() && --it->second <= 0) FNames.erase(it);
  if (!to.empty()) ++FNames[to];
}

void TXLSWorkSheets::Delete(int index) {
  if (index < 1 || index > GetCount()) return;
  std::shared_ptr<TXLSWorksheet> sheet = FWorkSheets[index - 1];
  FWorkSheets.erase(FWorkSheets.begin() + (index - 1));
  Renumber();
  Rename(sheet->FWorksheetName, {});
  if (FActiveSheet.lock() == sheet || FActiveSheet.expired()) {
    FActiveSheet.reset();
    if (!FWorkSheets.empty()) FWorkSheets[0]->Activate();
  }
  sheet->Detach(false);
  // Formulas that read the deleted sheet's cells must not keep their cached results.
  FWorkbook->IncChangeID();
}

std::shared_ptr<TXLSWorksheet> TXLSWorkSheets::Sheet(int index) const {
  if (index < 1 || index > GetCount()) return nullptr;
  return FWorkSheets[index - 1];
}

std::shared_ptr<IXLSWorksheet> TXLSWorkSheets::GetSheet(int index) const {
  if (index < 1 || index > GetCount()) throw EXLSIndexError("Invalid sheet index");
  return FWorkSheets[index - 1];
}

void TXLSWorkSheets::Deselect() {
  for (auto& s : FWorkSheets) s->FSelected = false;
}

int TXLSWorkSheets::GetIndexByName(std::u16string_view name) const {
  if (!FNames.contains(std::u16string(name))) return -1;
  for (size_t i = 0; i < FWorkSheets.size(); ++i)
    if (FWorkSheets[i]->FWorksheetName == name) return static_cast<int>(i + 1);
  return -1;
}

int TXLSWorkSheets::GetIDByName(std::u16string_view name) const {
  const int i = GetIndexByName(name);
  if (i < 1) return -1;
  const uint32_t id = FWorkSheets[i - 1]->FSheetID;
  return id > 0 && id <= INT32_MAX ? static_cast<int>(id) : -1;
}

int TXLSWorkSheets::GetIndexByID(uint32_t sheetID) const {
  for (size_t i = 0; i < FWorkSheets.size(); ++i)
    if (FWorkSheets[i]->FSheetID == sheetID) return static_cast<int>(i + 1);
  return -1;
}

std::u16string TXLSWorkSheets::GetNameByID(uint32_t sheetID) const {
  const int i = GetIndexByID(sheetID);
  return i < 1 ? std::u16string() : FWorkSheets[i - 1]->FWorksheetName;
}

std::u16string TXLSWorkSheets::GetNewName() const {
  int from = GetCount() + 1;
  return GetNewName(from);
}

std::u16string TXLSWorkSheets::GetNewName(int& from) const {
  const std::u16string& prefix = FWorkbook->FSheetName;
  for (from = std::max(from, GetCount() + 1);; ++from) {
    std::u16string candidate = prefix + platform::FromUtf8(std::to_string(from));
    if (CheckName(0, candidate)) {
      ++from;
      return candidate;
    }
  }
}

bool TXLSWorkSheets::CheckName(int index, std::u16string_view name) const {
  // An empty name is refused as well: no reader accepts a sheet without a name.
  if (name.empty() || name.size() > 31) return false;
  if (name.find_first_of(u"[:*?/\\]") != std::u16string_view::npos) return false;
  const auto it = FNames.find(std::u16string(name));
  if (it == FNames.end()) return true;
  // Taken, unless only by the sheet at `index` itself.
  return it->second == 1 && index >= 1 && index <= GetCount() && FWorkSheets[index - 1]->FWorksheetName == name;
}

void TXLSWorkSheets::MoveSheet(int from, int to) {
  if (from == to || from < 1 || to < 1 || from > GetCount() || to > GetCount()) return;
  auto sheet = FWorkSheets[from - 1];
  FWorkSheets.erase(FWorkSheets.begin() + (from - 1));
  FWorkSheets.insert(FWorkSheets.begin() + (to - 1), sheet);
  Renumber();
}

}  // namespace tessel
