/*
 * Turns the cells of one sheet into BIFF5 (fileFormat 1) or BIFF8 records appended to the body
 * list of the shared context. StoreCells walks the rows in blocks: ROW records first, then the
 * cells of each row, then a DBCELL record that closes the block. WriteRowCells handles plain
 * numbers and strings itself and hands other cells to WriteCell, which picks a record writer by
 * value type. Neighbouring RK numbers and blanks are held back as open runs, so a run has to be
 * flushed before a different record is written, or the cells would leave column order. Writers
 * return 1 on success, -2 for a position outside the sheet and other codes when a record cannot be
 * made.
 */
#include "workbook/qxCellWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "formula/qxCalc.h"
#include "formula/qxCalcFuncs.h"
#include "platform/CodePage.h"
#include "records/qxBiffString.h"
#include "records/qxRecordIds.h"
#include "records/qxRK.h"

namespace tessel {
namespace {


// Declared early because LabelRecord uses it above its definition; both unnamed namespaces of this
// source are the same one, so the two declarations match.
void AppendChars(TXLSBlobList& Body, const char16_t* Chars, size_t Count);

// Little-endian stores, one instruction each on a little-endian machine.
inline void PutLE16(uint8_t* p, uint16_t v) {
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(p, &v, 2);
  else
    TXLSBlob::Put16(p, v);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(p, &v, 4);
  else
    TXLSBlob::Put32(p, v);
}

// Header and the row, column and XF fields that every cell record starts with.
void CellHeader(uint8_t* p, uint16_t id, uint16_t body, uint32_t row, uint32_t col, uint16_t xf) {
  TXLSBlob::Put16(p, id);
  // The length leaves out the four bytes of id and length themselves: the 10-byte BLANK record
  // passes 6 here, the 18-byte NUMBER record 14.
  TXLSBlob::Put16(p + 2, body);
  TXLSBlob::Put16(p + 4, static_cast<uint16_t>(row));
  TXLSBlob::Put16(p + 6, static_cast<uint16_t>(col));
  TXLSBlob::Put16(p + 8, xf);
}

}  // namespace

// The writer lives for one call, so its string cache, open runs and list of failed arrays start
// fresh with each table.
int StoreCells(TXLSCellTableContext& Context) {
  TXLSCellWriter writer(Context);
  return writer.StoreCells();
}

// ---- helpers ----

void TXLSCellWriter::EmitSplit(const uint8_t* Data, uint32_t Size) {
  const uint16_t limit = FCtx.limit;
  uint8_t head[4];
  TXLSBlob::Put16(head, TXLSBlob::Get16(Data));
  TXLSBlob::Put16(head + 2, limit);
  FCtx.body.AppendBytes(head, 4);
  FCtx.body.AppendBytes(Data + 4, limit);
  FCtx.dataSize += 4u + limit;
  for (uint32_t at = 4u + limit; at < Size;) {
    const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(limit, Size - at));
    TXLSBlob::Put16(head, kCONTINUE);
    TXLSBlob::Put16(head + 2, n);
    FCtx.body.AppendBytes(head, 4);
    FCtx.body.AppendBytes(Data + at, n);
    FCtx.dataSize += 4u + n;
    at += n;
  }
}

// Maps an XF index of the workbook to the number stored in cell records. Save numbers count from 1
// and the file counts from 0, so a save number of 22 is written as 21. An index of 0 or below
// gives 0, which BlankRecord takes as "no format".
uint16_t TXLSCellWriter::XFField(int32_t XFIndex) const noexcept {
  if (XFIndex <= 0) return 0;
  // An XF without a save number has no record in the file; the default cell
  // format stands in rather than a reference to a record that is not there.
  if (static_cast<size_t>(XFIndex) >= FCtx.xfSaveIndex.size()) return 15;
  const int32_t save = FCtx.xfSaveIndex[static_cast<size_t>(XFIndex)];
  if (save <= 0) return 15;
  return static_cast<uint16_t>(std::min(save - 1, 0xFFFF));
}

// A cell without an XF of its own takes the row's, and only if that is 0 the column's. An index
// that is negative or past the end of xfIsDate counts as no date.
bool TXLSCellWriter::HasDateFormat(uint32_t Row, uint32_t Col, int32_t XFIndex) const noexcept {
  int32_t xf = XFIndex;
  if (xf <= 0) {
    xf = FCtx.rows.GetXF(static_cast<int32_t>(Row));
    if (xf == 0) xf = FCtx.cols.GetXF(static_cast<int32_t>(Col));
  }
  return xf >= 0 && static_cast<size_t>(xf) < FCtx.xfIsDate.size() && FCtx.xfIsDate[static_cast<size_t>(xf)] != 0;
}

// Day numbers of the 1904 system start 1462 days later than those of the 1900 system: 39448
// becomes 37986. A day before the 1904 start has no counterpart and becomes 0. A plain number
// moves only if its format is a date format, while a date value moves whatever its format.
double TXLSCellWriter::SavedNumber(uint32_t Row, uint32_t Col, const TXLSCellRef& Cell) const noexcept {
  const double v = Cell.FDoubleValue;
  if (!FCtx.date1904) return v;
  bool isDate = Cell.FValueType == xlDateTime;
  if (Cell.FValueType == xlDoubleNumber) isDate = HasDateFormat(Row, Col, Cell.FXFIndex);
  if (!isDate) return v;
  return v < 1462 ? 0 : v - 1462;
}

// Encodes each shared string at most once per save, since a table may repeat the same index in
// many cells. The byte limit is what lets StringRecord copy the result into a buffer of fixed
// size.
const std::string& TXLSCellWriter::Label8(int32_t StringIndex) {
  auto it = FLabels.find(StringIndex);
  if (it != FLabels.end()) return it->second;
  // Line breaks stay line feeds: BIFF5 files of the spreadsheet application
  // store them so, and a carriage return would change the text for every reader.
  std::string bytes =
      platform::EncodeCodePageWithin(FCtx.sst.GetValue(StringIndex), static_cast<size_t>(XLSStrMax), FCtx.codePage);
  return FLabels.emplace(StringIndex, std::move(bytes)).first->second;
}

// ---- record writers ----

int TXLSCellWriter::BlankRecord(uint32_t Row, uint32_t Col, uint16_t XF) {
  // The order matters: an unformatted cell leaves before dims.Check, so it does not widen the
  // sheet's stored dimensions, yet a position outside the sheet is still reported.
  if (OutOfSheet(Row, Col)) return -2;
  if (XF == 0) return 1;  // an unformatted empty cell needs no record
  FCtx.dims.Check(Row, Col);
  uint8_t rec[10];
  CellHeader(rec, kBLANK, 6, Row, Col, XF);
  Emit(rec, sizeof rec);
  return 1;
}

int TXLSCellWriter::RKRecord(uint32_t Row, uint32_t Col, uint16_t XF, uint32_t RK) {
  // dims.Check does two jobs here: it widens the used range and tells whether the position lies in
  // the sheet. Nothing is written when it refuses.
  if (FCtx.dims.Check(Row, Col) != 1) return -2;
  uint8_t rec[14];
  CellHeader(rec, kRK, 10, Row, Col, XF);
  TXLSBlob::Put32(rec + 10, RK);
  Emit(rec, sizeof rec);
  return 1;
}

int TXLSCellWriter::NumberRecord(uint32_t Row, uint32_t Col, uint16_t XF, double Value) {
  if (FCtx.dims.Check(Row, Col) != 1) return -2;
  uint8_t rec[18];
  CellHeader(rec, kNUMBER, 14, Row, Col, XF);
  // The double is stored as its IEEE 754 bits, low half first, which makes eight little-endian
  // bytes.
  const uint64_t bits = std::bit_cast<uint64_t>(Value);
  TXLSBlob::Put32(rec + 10, static_cast<uint32_t>(bits));
  TXLSBlob::Put32(rec + 14, static_cast<uint32_t>(bits >> 32));
  Emit(rec, sizeof rec);
  return 1;
}

int TXLSCellWriter::BoolErrRecord(uint32_t Row, uint32_t Col, uint16_t XF, uint8_t Value, bool IsError) {
  if (FCtx.dims.Check(Row, Col) != 1) return -2;
  uint8_t rec[12];
  CellHeader(rec, kBOOLERR, 8, Row, Col, XF);
  // Value and error codes share one byte; the flag after it tells the reader which of the two it
  // is.
  rec[10] = Value;
  rec[11] = IsError ? 1 : 0;
  Emit(rec, sizeof rec);
  return 1;
}

// BIFF8 cells refer to the shared string table by the number given for this save, while BIFF5
// cells carry the encoded text themselves.
int TXLSCellWriter::StringRecord(uint32_t Row, uint32_t Col, uint16_t XF, int32_t StringIndex) {
  // Checked separately from dims.Check because the blank fallback below may write nothing, and
  // then the dimensions must stay as they were.
  if (OutOfSheet(Row, Col)) return -2;
  if (FCtx.fileFormat != 1) {
    const int32_t ext = FCtx.sst.GetExtIndex(StringIndex);
    // A text that was not numbered for this save is not in the SST; a
    // reference to it would point past the table, so the cell stays blank.
    if (ext < 0) return BlankRecord(Row, Col, XF);
    FCtx.dims.Check(Row, Col);
    uint8_t rec[14];
    CellHeader(rec, kLABELSST, 10, Row, Col, XF);
    TXLSBlob::Put32(rec + 10, static_cast<uint32_t>(ext));
    Emit(rec, sizeof rec);
    return 1;
  }
  FCtx.dims.Check(Row, Col);
  const std::string& bytes = Label8(StringIndex);
  const uint16_t n = static_cast<uint16_t>(bytes.size());
  // Four header bytes, six of row, column and XF, two of text length, then the text: 12 + n in
  // all. Label8 keeps n within XLSStrMax, so the buffer holds the longest label.
  uint8_t rec[12 + XLSStrMax];
  CellHeader(rec, kLABEL, static_cast<uint16_t>(8 + n), Row, Col, XF);
  PutBiffString(rec + 10, bytes, 2);
  Emit(rec, 12u + n);
  return 1;
}

// Stores text in the cell record itself. WriteFormulaValue needs this for the text result of a
// formula, which has no string index to refer to.
int TXLSCellWriter::LabelRecord(uint32_t Row, uint32_t Col, uint16_t XF, std::u16string_view Text) {
  if (OutOfSheet(Row, Col)) return -2;
  FCtx.dims.Check(Row, Col);
  const uint32_t limit = FCtx.limit ? FCtx.limit : 8224;
  if (FCtx.fileFormat == 1) {
    const std::string bytes = platform::EncodeCodePageWithin(Text, static_cast<size_t>(XLSStrMax), FCtx.codePage);
    const uint16_t n = static_cast<uint16_t>(bytes.size());
    uint8_t rec[12 + XLSStrMax];
    CellHeader(rec, kLABEL, static_cast<uint16_t>(8 + n), Row, Col, XF);
    PutBiffString(rec + 10, bytes, 2);
    Emit(rec, 12u + n);
    return 1;
  }
  // BIFF8: a 16-bit count, the option byte (UTF-16) and as many whole
  // characters as one record holds; the text has no place in the SST.
  const std::u16string_view t = platform::CutUtf16(CutCellText(Text), (limit - 9) / 2);
  const uint16_t n = static_cast<uint16_t>(t.size());
  uint8_t head[13];
  CellHeader(head, kLABEL, static_cast<uint16_t>(9 + 2 * n), Row, Col, XF);
  TXLSBlob::Put16(head + 10, n);
  head[12] = 1;
  FCtx.body.AppendBytes(head, sizeof head);
  AppendChars(FCtx.body, t.data(), t.size());
  // These pieces go straight to the body instead of through Emit, so the size has to be counted
  // here by hand.
  FCtx.dataSize += sizeof head + 2u * n;
  return 1;
}

int TXLSCellWriter::Write(uint32_t Row, uint32_t Col, int32_t XFIndex) { return BlankRecord(Row, Col, XFField(XFIndex)); }

int TXLSCellWriter::WriteRK(uint32_t Row, uint32_t Col, int32_t XFIndex, uint32_t RK) {
  return RKRecord(Row, Col, XFField(XFIndex), RK);
}

// Prefers the shorter RK record, 14 bytes against 18, whenever EncodeRK can represent the value;
// WriteDouble skips that test and stores the full double.
int TXLSCellWriter::WriteNumber(uint32_t Row, uint32_t Col, int32_t XFIndex, double Value) {
  uint32_t rk;
  if (EncodeRK(rk, Value)) return RKRecord(Row, Col, XFField(XFIndex), rk);
  return NumberRecord(Row, Col, XFField(XFIndex), Value);
}

int TXLSCellWriter::WriteDouble(uint32_t Row, uint32_t Col, int32_t XFIndex, double Value) {
  return NumberRecord(Row, Col, XFField(XFIndex), Value);
}

int TXLSCellWriter::WriteBoolean(uint32_t Row, uint32_t Col, int32_t XFIndex, bool Value) {
  return BoolErrRecord(Row, Col, XFField(XFIndex), Value ? 1 : 0);
}

int TXLSCellWriter::WriteString(uint32_t Row, uint32_t Col, int32_t XFIndex, int32_t StringIndex) {
  return StringRecord(Row, Col, XFField(XFIndex), StringIndex);
}

// ---- formulas ----

namespace {

// The error codes a cached formula result can carry.
bool IsFileErrorCode(int Code) noexcept { return IsCellErrorCode(Code); }

// UTF-16LE characters appended to a body list.
void AppendChars(TXLSBlobList& Body, const char16_t* Chars, size_t Count) {
  if constexpr (std::endian::native == std::endian::little) {
    Body.AppendBytes(Chars, Count * 2);
  } else {
    // On a big-endian machine the characters are swapped in batches of 256, the number that fits
    // the buffer.
    uint8_t buf[512];
    for (size_t i = 0; i < Count;) {
      const size_t n = std::min<size_t>(Count - i, sizeof buf / 2);
      for (size_t k = 0; k < n; ++k) TXLSBlob::Put16(buf + 2 * k, static_cast<uint16_t>(Chars[i + k]));
      Body.AppendBytes(buf, 2 * n);
      i += n;
    }
  }
}

// Builds a cached result that is not a number. The two 0xFF bytes at the end are the mark: read as
// a double they would be a NaN, and finite numbers cannot have them, so a reader can tell the
// cases apart. The kinds used here are 0 for text, 1 for Boolean, 2 for error and 3 for empty.
void PutResult(uint8_t* Result, uint8_t Kind, uint8_t Value) {
  std::memset(Result, 0, 8);
  Result[0] = Kind;
  Result[2] = Value;
  Result[6] = Result[7] = 0xFF;
}

void PutDouble(uint8_t* Result, double Value) {
  const uint64_t bits = std::bit_cast<uint64_t>(Value);
  TXLSBlob::Put32(Result, static_cast<uint32_t>(bits));
  TXLSBlob::Put32(Result + 4, static_cast<uint32_t>(bits >> 32));
}

}  // namespace

// Fills the eight result bytes and returns whether the reader has to recalculate on load. When
// HasText comes back true, the bytes only say that text follows and the text itself stays in
// FValue, from where WriteFormula takes it. FValue must therefore not be changed between the two.
bool TXLSCellWriter::FormulaResult(uint32_t Row, uint32_t Col, int32_t XFIndex, const TXLSCompiledFormula& Formula,
                                   uint8_t Result[8], bool& HasText) {
  // Numbers of a date-formatted cell move with the 1904 system, as number cells do.
  const bool dateCell = FCtx.date1904 && HasDateFormat(Row, Col, XFIndex);
  HasText = false;
  // A valid zero is set first, because several paths below return without touching the bytes.
  PutDouble(Result, 0.0);
  int res;
  try {
    res = FCtx.calc->GetValue(FCtx.sheetIndex, Formula, static_cast<int32_t>(Row), static_cast<int32_t>(Col),
                              FValue, FCtx.changeID);
  } catch (...) {
    // A calculation that fails this way still leaves a formula to save.
    res = xlsCalcCannot;
  }
  if (res != xlsCalcOK) {
    // An error such as #DIV/0! is a proper result of the formula, so it is cached as one and no
    // recalculation is asked for.
    if (IsFileErrorCode(res)) {
      PutResult(Result, 2, static_cast<uint8_t>(res));
      return false;
    }
    // Not calculated here: the reader calculates it on load. A result the
    // formula brought from the file it was read from is kept meanwhile, so
    // that readers which do not calculate still see it.
    if (Formula.FReadValue.IsEmptyOrNull()) return true;
    // Goes through FValue rather than a local, so that a kept text is found in the same place as a
    // calculated one. The value of WriteResult is dropped, since the formula is to be recalculated
    // in either case.
    FValue = Formula.FReadValue;
    bool text = false;
    WriteResult(Result, text, dateCell);
    HasText = text;
    return true;
  }
  bool text = false;
  const bool recalc = WriteResult(Result, text, dateCell);
  HasText = text;
  return recalc;
}

// Converts FValue into the stored form. It returns true only for values that have no such form;
// the bytes then keep the zero the caller put there.
bool TXLSCellWriter::WriteResult(uint8_t Result[8], bool& HasText, bool DateCell) {
  HasText = false;
  switch (FValue.Type()) {
    case VarType::Integer:
    case VarType::Double:
    case VarType::Date: {
      double d = FValue.AsDouble();
      // An infinite or undefined number has no place in a file: #NUM!.
      if (!std::isfinite(d)) {
        PutResult(Result, 2, static_cast<uint8_t>(xlsCalcNum));
        return false;
      }
      // Dates move with the 1904 system as date cells do.
      if ((FValue.Type() == VarType::Date || DateCell) && FCtx.date1904) d = d < 1462 ? 0 : d - 1462;
      PutDouble(Result, d);
      return false;
    }
    case VarType::Boolean:
      PutResult(Result, 1, FValue.AsBoolean() ? 1 : 0);
      return false;
    case VarType::Empty:
    case VarType::Null:
      // Kind 3 is written for BIFF8 only. In BIFF5 an empty result stays the number 0 set by
      // FormulaResult, and so does an empty string below.
      if (FCtx.fileFormat != 1) PutResult(Result, 3, 0);
      return false;
    case VarType::String:
      if (FValue.AsString().empty()) {
        if (FCtx.fileFormat != 1) PutResult(Result, 3, 0);
        return false;
      }
      // Only the mark is stored here; the characters follow in a STRING record after the formula.
      PutResult(Result, 0, 0);
      HasText = true;
      return false;
    case VarType::Error:
      // An error result (read from a file) keeps its code.
      if (IsFileErrorCode(FValue.AsInteger())) {
        PutResult(Result, 2, static_cast<uint8_t>(FValue.AsInteger()));
        return false;
      }
      return true;
    default:
      return true;
  }
}

// Everything that can fail comes before the first append, so a return other than 1 leaves the body
// unchanged and WriteCell can write the bare result instead. The records go out in a fixed order:
// FORMULA, then ARRAY if this cell is the root of an array, then STRING if the result is text.
int TXLSCellWriter::WriteFormula(uint32_t Row, uint32_t Col, int32_t XFIndex, const TXLSCompiledFormula* Formula) {
  if (OutOfSheet(Row, Col)) return -2;
  if (!Formula || !FCtx.calc) return -1;
  const TXLSArrayFormula* array = Formula->FArrayFormula.get();
  // Cells of one array are tracked by their root formula. Once the root's ARRAY data has failed,
  // the members met later are refused too, as they would refer to an array that was not written.
  const TXLSCompiledFormula* root = array && array->FRootFormula ? array->FRootFormula : Formula;
  if (array && !FFailedArrays.empty() && FFailedArrays.count(root)) return -1;
  int res = FCtx.calc->GetStoreData(*Formula, FFormulaData, static_cast<int32_t>(Row), static_cast<int32_t>(Col),
                                    FCtx.sheetID);
  if (res != 1) return res;
  const uint32_t limit = FCtx.limit ? FCtx.limit : 0xFFFF;
  const uint32_t n = FFormulaData.GetDataSize();
  // A FORMULA record cannot continue in CONTINUE records: a longer one is not written.
  if (20u + n > limit) return xlsFormulaTooLarge;
  const bool isRoot = array && array->FIsRootFormula;
  if (isRoot) {
    // The array data is built before the FORMULA record is appended, although it is written after
    // it. Built later, a failure would leave a root cell without its array.
    res = FCtx.calc->GetArrayFormulaData(*Formula, FCtx.sheetID, FArrayData);
    if (res == 1 && FArrayData.GetDataSize() > limit) res = xlsFormulaTooLarge;
    if (res != 1) {
      FFailedArrays.insert(root);
      return res;
    }
  }

  uint8_t rec[24];
  CellHeader(rec, kFORMULA, static_cast<uint16_t>(20 + n), Row, Col, XFField(XFIndex));
  bool hasText = false;
  const bool recalc = FormulaResult(Row, Col, XFIndex, *Formula, rec + 10, hasText);
  // An array member is judged by the tree of its root. The two flags are independent: a volatile
  // formula that could not be calculated here gets 1 | 2 = 3.
  const TXLSSyntaxItem* tree = root->GetTree();
  const bool always = tree && XLSHasVolatileFunction(*tree);
  TXLSBlob::Put16(rec + 18, static_cast<uint16_t>((always ? 1 : 0) | (recalc ? 2 : 0)));  // 1: always calculate, 2: on load
  TXLSBlob::Put32(rec + 20, 0);
  FCtx.dims.Check(Row, Col);
  FCtx.body.AppendBytes(rec, sizeof rec);
  FCtx.body.AppendBytes(FFormulaData.GetBuff(), n);
  FCtx.dataSize += sizeof rec + n;
  if (isRoot) EmitArray();
  if (hasText) WriteFormulaString(FValue.AsString());
  return 1;
}

// Unlike FormulaResult, this takes the result read from the file first and calculates only if
// there is none.
int TXLSCellWriter::WriteFormulaValue(uint32_t Row, uint32_t Col, const TXLSCellRef& Cell) {
  // A formula whose stored form cannot be produced (too large for a record,
  // or a reference that no longer resolves) keeps at least its result as a
  // plain number or Boolean; array members stay with their array.
  const TXLSCompiledFormula* f = FCtx.cells.GetCompiledFormula(Cell);
  if (OutOfSheet(Row, Col) || !f || f->GetIsArrayFormula()) return -1;
  Variant v = f->FReadValue;
  if (v.IsEmptyOrNull() && FCtx.calc) {
    try {
      const int res = FCtx.calc->GetValue(FCtx.sheetIndex, *f, static_cast<int32_t>(Row), static_cast<int32_t>(Col),
                                          v, FCtx.changeID);
      // An error code a cell can show becomes an error value; other failures become Null, which
      // ends in the blank record of the default case.
      if (res != xlsCalcOK) v = IsFileErrorCode(res) ? Variant::Error(res) : Variant::Null();
    } catch (...) {
      v = Variant::Null();
    }
  }
  switch (v.Type()) {
    case VarType::Integer:
    case VarType::Double:
    case VarType::Date: {
      double d = v.AsDouble();
      // Infinite or undefined values return -1 and write nothing, since a NUMBER record cannot
      // hold them.
      if (!std::isfinite(d)) return -1;
      if (FCtx.date1904 && (v.Type() == VarType::Date || HasDateFormat(Row, Col, Cell.FXFIndex)))
        d = d < 1462 ? 0 : d - 1462;
      return NumberRecord(Row, Col, XFField(Cell.FXFIndex), d);
    }
    case VarType::Boolean:
      return BoolErrRecord(Row, Col, XFField(Cell.FXFIndex), v.AsBoolean() ? 1 : 0);
    case VarType::String:
      // An empty text would make a label without characters; a blank record keeps the cell's
      // format instead.
      if (v.AsString().empty()) return Write(Row, Col, Cell.FXFIndex);
      return LabelRecord(Row, Col, XFField(Cell.FXFIndex), v.AsString());
    case VarType::Error:
      if (IsFileErrorCode(v.AsInteger()))
        return BoolErrRecord(Row, Col, XFField(Cell.FXFIndex), static_cast<uint8_t>(v.AsInteger()), true);
      return Write(Row, Col, Cell.FXFIndex);
    default:
      return Write(Row, Col, Cell.FXFIndex);  // its format at least
  }
}

// Writes what GetArrayFormulaData last left in FArrayData. Both callers have compared its size
// with the record limit, so the 16-bit length holds it and no CONTINUE is needed.
void TXLSCellWriter::EmitArray() {
  const uint32_t n = FArrayData.GetDataSize();
  uint8_t head[4];
  TXLSBlob::Put16(head, kARRAY);
  TXLSBlob::Put16(head + 2, static_cast<uint16_t>(n));
  FCtx.body.AppendBytes(head, 4);
  FCtx.body.AppendBytes(FArrayData.GetBuff(), n);
  FCtx.dataSize += 4 + n;
}

// Writes the ARRAY record alone, without the FORMULA record of a cell. A failure is not noted in
// FFailedArrays, unlike in WriteFormula.
int TXLSCellWriter::WriteArrayFormula(const TXLSCompiledFormula& Formula) {
  if (!FCtx.calc) return -1;
  const int res = FCtx.calc->GetArrayFormulaData(Formula, FCtx.sheetID, FArrayData);
  if (res != 1) return res;
  if (FArrayData.GetDataSize() > (FCtx.limit ? FCtx.limit : 0xFFFFu)) return xlsFormulaTooLarge;
  EmitArray();
  return 1;
}

// Writes the text result of the formula just stored, so it has to follow that formula's records
// directly. Text longer than one record goes on in CONTINUE records, while the count in the STRING
// record covers the whole text.
int TXLSCellWriter::WriteFormulaString(std::u16string_view Text) {
  // Line feeds stay as they are, as in the shared strings: the text is the
  // one the formula gives.
  Text = CutCellText(Text);
  const uint32_t limit = FCtx.limit ? FCtx.limit : 8224;
  uint8_t head[7];
  // Counts the body as well as the header, so the appends that follow must not add to dataSize
  // again.
  auto header = [&](uint16_t id, uint32_t body) {
    TXLSBlob::Put16(head, id);
    TXLSBlob::Put16(head + 2, static_cast<uint16_t>(body));
    FCtx.dataSize += 4 + body;
  };
  if (FCtx.fileFormat != 1) {
    // Whole characters in every record; each CONTINUE starts with the option byte.
    size_t k = platform::CutUtf16(Text, (limit - 3) / 2).size();
    header(kSTRING, 3 + 2 * static_cast<uint32_t>(k));
    TXLSBlob::Put16(head + 4, static_cast<uint16_t>(Text.size()));
    head[6] = 1;
    FCtx.body.AppendBytes(head, 7);
    AppendChars(FCtx.body, Text.data(), k);
    for (size_t done = k; done < Text.size(); done += k) {
      k = platform::CutUtf16(Text.substr(done), (limit - 1) / 2).size();
      header(kCONTINUE, 1 + 2 * static_cast<uint32_t>(k));
      head[4] = 1;
      FCtx.body.AppendBytes(head, 5);
      AppendChars(FCtx.body, Text.data() + done, k);
    }
    return 1;
  }
  std::string bytes = platform::EncodeCodePage(Text, FCtx.codePage);
  // Split only between characters, so that a double-byte character stays in one record.
  std::vector<uint32_t> cuts;  // byte offsets where a record may end
  // Only text too long for one record is encoded again character by character, to learn where each
  // one ends. For shorter text cuts stays empty, and recordEnd then returns the full length.
  if (bytes.size() + 2 > limit) {
    bytes.clear();
    for (size_t i = 0; i < Text.size();) {
      // A high surrogate is taken together with the unit after it, so that the pair is encoded as
      // one character.
      const size_t w = i + 1 < Text.size() && Text[i] >= 0xD800 && Text[i] < 0xDC00 ? 2 : 1;
      const std::string b = platform::EncodeCodePage(Text.substr(i, w), FCtx.codePage);
      if (bytes.size() + b.size() > 0xFFFF) break;  // the count is 16-bit
      bytes += b;
      cuts.push_back(static_cast<uint32_t>(bytes.size()));
      i += w;
    }
  }
  const uint32_t total = static_cast<uint32_t>(bytes.size());
  size_t c = 0;
  // Returns the last character end within room bytes of start. The index c only moves forward, so
  // the calls must come with rising starts. With a limit of 2080 and 3000 single-byte characters,
  // the first call gives 2078, as two bytes go to the count, and the second gives 3000.
  auto recordEnd = [&](uint32_t start, uint32_t room) {
    uint32_t end = start;
    while (c < cuts.size() && cuts[c] - start <= room) end = cuts[c++];
    return cuts.empty() ? total : end;
  };
  uint32_t end = recordEnd(0, limit - 2);
  header(kSTRING, 2 + end);
  TXLSBlob::Put16(head + 4, static_cast<uint16_t>(total));
  FCtx.body.AppendBytes(head, 6);
  FCtx.body.AppendBytes(bytes.data(), end);
  for (uint32_t done = end; done < total; done = end) {
    end = recordEnd(done, limit);
    if (end == done) break;  // a character longer than a record: cannot happen in a code page
    header(kCONTINUE, end - done);
    FCtx.body.AppendBytes(head, 4);
    FCtx.body.AppendBytes(bytes.data() + done, end - done);
  }
  return 1;
}

// ---- runs ----

void TXLSCellWriter::AddRK(uint32_t Row, uint32_t Col, uint16_t XF, uint32_t RK) {
  if (FRKCount == 0) {
    FRKRow = Row;
    FRKFirst = Col;
  }
  uint8_t* p = FMulRK + 8 + 6 * FRKCount;
  PutLE16(p, XF);
  PutLE32(p + 2, RK);
  ++FRKCount;
}

// Same scheme as AddRK, with two bytes a cell, as a blank has nothing but its XF.
void TXLSCellWriter::AddBlank(uint32_t Row, uint32_t Col, uint16_t XF) {
  if (FBlankCount == 0) {
    FBlankRow = Row;
    FBlankFirst = Col;
  }
  TXLSBlob::Put16(FMulBlank + 8 + 2 * FBlankCount, XF);
  ++FBlankCount;
}

void TXLSCellWriter::FlushRK() {
  const uint32_t n = FRKCount;
  if (n == 0) return;
  // The count is cleared before writing, so the run is closed on both paths below; the local n and
  // the buffer still hold its data.
  FRKCount = 0;
  // A run of one becomes a plain RK record, with XF and number read back from the first slot of
  // the buffer.
  if (n == 1) {
    RKRecord(FRKRow, FRKFirst, TXLSBlob::Get16(FMulRK + 8), TXLSBlob::Get32(FMulRK + 10));
    return;
  }
  // Three cells from column 4 give a last column of 6, a body of 6 + 18 = 24 bytes and a record of
  // 28, with the last column stored at offset 26, right behind the cells.
  const uint32_t last = FRKFirst + n - 1;
  FCtx.dims.Check(FRKRow, FRKFirst);
  FCtx.dims.Check(FRKRow, last);
  TXLSBlob::Put16(FMulRK, kMULRK);
  TXLSBlob::Put16(FMulRK + 2, static_cast<uint16_t>(6 + 6 * n));
  TXLSBlob::Put16(FMulRK + 4, static_cast<uint16_t>(FRKRow));
  TXLSBlob::Put16(FMulRK + 6, static_cast<uint16_t>(FRKFirst));
  TXLSBlob::Put16(FMulRK + 8 + 6 * n, static_cast<uint16_t>(last));
  Emit(FMulRK, 4 + 6 + 6 * n);
}

void TXLSCellWriter::FlushBlank() {
  const uint32_t n = FBlankCount;
  if (n == 0) return;
  FBlankCount = 0;
  // Through BlankRecord a lone cell without a format writes nothing. In a longer run such a cell
  // keeps its slot with XF 0, because the record names only its first and last column.
  if (n == 1) {
    BlankRecord(FBlankRow, FBlankFirst, TXLSBlob::Get16(FMulBlank + 8));
    return;
  }
  const uint32_t last = FBlankFirst + n - 1;
  FCtx.dims.Check(FBlankRow, FBlankFirst);
  FCtx.dims.Check(FBlankRow, last);
  TXLSBlob::Put16(FMulBlank, kMULBLANK);
  TXLSBlob::Put16(FMulBlank + 2, static_cast<uint16_t>(6 + 2 * n));
  TXLSBlob::Put16(FMulBlank + 4, static_cast<uint16_t>(FBlankRow));
  TXLSBlob::Put16(FMulBlank + 6, static_cast<uint16_t>(FBlankFirst));
  // For three cells the last column lands at offset 14 and the record is 16 bytes long.
  TXLSBlob::Put16(FMulBlank + 8 + 2 * n, static_cast<uint16_t>(last));
  Emit(FMulBlank, 4 + 6 + 2 * n);
}

// Works in two passes: the first only tests, so a cell that does not fit returns -1 before any
// part of this run is buffered. Runs already open are flushed first, since AddRK would otherwise
// append to them.
int TXLSCellWriter::WriteMulRK(uint32_t Row, uint32_t FirstCol, uint32_t Count) {
  if (Count == 0) return 1;
  if (OutOfSheet(Row, FirstCol) || OutOfSheet(Row, FirstCol + Count - 1)) return -2;
  FlushRuns();
  // Every cell of the run must be a number with an RK form.
  for (uint32_t c = FirstCol; c < FirstCol + Count; ++c) {
    const TXLSCellRef* cell = FCtx.cells.GetValue(Row, c);
    if (!cell || cell->FValueType != xlDoubleNumber || !IsRKNumber(SavedNumber(Row, c, *cell))) return -1;
  }
  for (uint32_t c = FirstCol; c < FirstCol + Count; ++c) {
    const TXLSCellRef& cell = *FCtx.cells.GetValue(Row, c);
    uint32_t rk = 0;
    EncodeRK(rk, SavedNumber(Row, c, cell));
    AddRK(Row, c, XFField(cell.FXFIndex), rk);
  }
  FlushRK();
  return 1;
}

// Takes just the formats and does not look at values. Columns without a cell are added with XF 0,
// which keeps the run unbroken.
int TXLSCellWriter::WriteMulBlank(uint32_t Row, uint32_t FirstCol, uint32_t Count) {
  if (Count == 0) return 1;
  if (OutOfSheet(Row, FirstCol) || OutOfSheet(Row, FirstCol + Count - 1)) return -2;
  FlushRuns();
  for (uint32_t c = FirstCol; c < FirstCol + Count; ++c) {
    const TXLSCellRef* cell = FCtx.cells.GetValue(Row, c);
    AddBlank(Row, c, cell ? XFField(cell->FXFIndex) : 0);
  }
  FlushBlank();
  return 1;
}

// ---- merged areas ----

int TXLSCellWriter::MergeCells(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2) {
  if (OutOfSheet(Row1, Col1) || OutOfSheet(Row2, Col2)) return -2;
  uint8_t rec[14];
  TXLSBlob::Put16(rec, kMERGEDCELLS);
  TXLSBlob::Put16(rec + 2, 10);
  // One area per record: a count of 1, then first and last row, then first and last column. Both
  // rows come before the columns, unlike the order of the parameters.
  TXLSBlob::Put16(rec + 4, 1);
  TXLSBlob::Put16(rec + 6, static_cast<uint16_t>(Row1));
  TXLSBlob::Put16(rec + 8, static_cast<uint16_t>(Row2));
  TXLSBlob::Put16(rec + 10, static_cast<uint16_t>(Col1));
  TXLSBlob::Put16(rec + 12, static_cast<uint16_t>(Col2));
  Emit(rec, sizeof rec);
  // A merged area can reach below the last cell record, so its row counts for the BIFF5 row limit
  // tested at the end of StoreCells.
  FLastRecordRow = std::max(FLastRecordRow, static_cast<int32_t>(std::max(Row1, Row2)));
  return 1;
}

// Writes the anchor with its value, then a blank for each other cell of the area, then the
// MERGEDCELLS record. Number serves several kinds: the value itself, a Boolean as 1 or 0, or an
// error code. The corners may come in any order, but an area of one cell is refused with -1.
int TXLSCellWriter::MergeWriteArea(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex,
                                   TAnchorKind Kind, double Number, int32_t StringIndex,
                                   const TXLSCompiledFormula* Formula) {
  if (Row1 == Row2 && Col1 == Col2) return -1;
  if (Row1 > Row2) std::swap(Row1, Row2);
  if (Col1 > Col2) std::swap(Col1, Col2);
  int res = 1;
  switch (Kind) {
    case TAnchorKind::Blank: res = Write(Row1, Col1, XFIndex); break;
    case TAnchorKind::String: res = WriteString(Row1, Col1, XFIndex, StringIndex); break;
    // A merged number is always a NUMBER record, never RK.
    case TAnchorKind::Double: res = WriteDouble(Row1, Col1, XFIndex, Number); break;
    case TAnchorKind::Boolean: res = WriteBoolean(Row1, Col1, XFIndex, Number > 0); break;
    case TAnchorKind::Error:
      res = BoolErrRecord(Row1, Col1, XFField(XFIndex), static_cast<uint8_t>(Number), true);
      break;
    case TAnchorKind::Formula: res = WriteFormula(Row1, Col1, XFIndex, Formula); break;
  }
  // Without its anchor the area is given up, so no blanks and no merge record are written for it.
  if (res != 1) return res;
  for (uint32_t r = Row1; r <= Row2; ++r) {
    for (uint32_t c = Col1; c <= Col2; ++c) {
      if (r == Row1 && c == Col1) continue;
      const TXLSCellRef* cell = FCtx.cells.GetValue(r, c);
      // Covered cells keep their own format, which matters for borders along the edge of the area,
      // and take the anchor's where no cell exists. A value in a covered cell is not written.
      res = Write(r, c, cell ? cell->FXFIndex : XFIndex);
      if (res != 1) return res;
    }
  }
  return MergeCells(Row1, Col1, Row2, Col2);
}

int TXLSCellWriter::MergeWrite(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex) {
  return MergeWriteArea(Row1, Col1, Row2, Col2, XFIndex, TAnchorKind::Blank, 0, 0, nullptr);
}

int TXLSCellWriter::MergeWriteString(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex,
                                     int32_t StringIndex) {
  return MergeWriteArea(Row1, Col1, Row2, Col2, XFIndex, TAnchorKind::String, 0, StringIndex, nullptr);
}

int TXLSCellWriter::MergeWriteNumber(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex,
                                     double Value) {
  return MergeWriteArea(Row1, Col1, Row2, Col2, XFIndex, TAnchorKind::Double, Value, 0, nullptr);
}

int TXLSCellWriter::MergeWriteDouble(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex,
                                     double Value) {
  return MergeWriteArea(Row1, Col1, Row2, Col2, XFIndex, TAnchorKind::Double, Value, 0, nullptr);
}

int TXLSCellWriter::MergeWriteBoolean(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex,
                                      bool Value) {
  return MergeWriteArea(Row1, Col1, Row2, Col2, XFIndex, TAnchorKind::Boolean, Value ? 1 : 0, 0, nullptr);
}

int TXLSCellWriter::MergeWriteFormula(uint32_t Row1, uint32_t Col1, uint32_t Row2, uint32_t Col2, int32_t XFIndex,
                                      const TXLSCompiledFormula* Formula) {
  return MergeWriteArea(Row1, Col1, Row2, Col2, XFIndex, TAnchorKind::Formula, 0, 0, Formula);
}

// ---- the walk ----

void TXLSCellWriter::WriteCell(uint32_t Row, uint32_t Col, const TXLSCellRef& Cell) {
  if (Cell.GetMerged()) {
    if (Cell.IsCovered()) {
      FlushRuns();  // written with its anchor
      return;
    }
    TXLSMergeData d;
    uint32_t rows = 1, cols = 1;
    if (FCtx.cells.GetMergeData(Row, Col, d)) {
      // A count of 0 is raised to 1, so that the subtraction below cannot wrap around. The end of
      // the area is then held within the sheet.
      rows = std::max<uint32_t>(d.RowCount, 1);
      cols = std::max<uint32_t>(d.ColCount, 1);
    }
    const uint32_t lastRow = std::min<uint32_t>(Row + rows - 1, xlsMaxRow);
    const uint32_t lastCol = std::min<uint32_t>(Col + cols - 1, xlsMaxCol);
    // An area of one cell has no MERGEDCELLS record: it is written as the
    // plain cell below, so its value is not lost.
    if (lastRow != Row || lastCol != Col) {
      FlushRuns();
      const int32_t xf = Cell.FXFIndex;
      switch (Cell.FValueType) {
        case xlEmpty: MergeWrite(Row, Col, lastRow, lastCol, xf); break;
        case xlString: MergeWriteString(Row, Col, lastRow, lastCol, xf, Cell.FStringIndex); break;
        case xlDoubleNumber: MergeWriteNumber(Row, Col, lastRow, lastCol, xf, SavedNumber(Row, Col, Cell)); break;
        case xlDateTime: MergeWriteDouble(Row, Col, lastRow, lastCol, xf, SavedNumber(Row, Col, Cell)); break;
        case xlBoolean: MergeWriteBoolean(Row, Col, lastRow, lastCol, xf, Cell.FDoubleValue > 0); break;
        case xlError:
          MergeWriteArea(Row, Col, lastRow, lastCol, xf, TAnchorKind::Error, Cell.FErrorCode, 0, nullptr);
          break;
        case xlFormula: MergeWriteFormula(Row, Col, lastRow, lastCol, xf, FCtx.cells.GetCompiledFormula(Cell)); break;
      }
      return;
    }
  }

  switch (Cell.FValueType) {
    case xlDoubleNumber: {
      const double v = SavedNumber(Row, Col, Cell);
      uint32_t rk;
      if (EncodeRK(rk, v)) {
        FlushBlank();
        AddRK(Row, Col, XFField(Cell.FXFIndex), rk);
      } else {
        FlushRuns();
        NumberRecord(Row, Col, XFField(Cell.FXFIndex), v);
      }
      return;
    }
    case xlEmpty:
      FlushRK();
      AddBlank(Row, Col, XFField(Cell.FXFIndex));
      return;
    case xlString:
      FlushRuns();
      StringRecord(Row, Col, XFField(Cell.FXFIndex), Cell.FStringIndex);
      return;
    case xlDateTime:
      FlushRuns();  // dates are never RK
      NumberRecord(Row, Col, XFField(Cell.FXFIndex), SavedNumber(Row, Col, Cell));
      return;
    case xlBoolean:
      FlushRuns();
      BoolErrRecord(Row, Col, XFField(Cell.FXFIndex), Cell.FDoubleValue > 0 ? 1 : 0);
      return;
    case xlError:
      FlushRuns();
      BoolErrRecord(Row, Col, XFField(Cell.FXFIndex), static_cast<uint8_t>(Cell.FErrorCode), true);
      return;
    case xlFormula:
      FlushRuns();
      // If the formula cannot be stored, its result is tried as a plain value. Should that fail as
      // well, the cell has no record.
      if (WriteFormula(Row, Col, Cell.FXFIndex, FCtx.cells.GetCompiledFormula(Cell)) != 1) WriteFormulaValue(Row, Col, Cell);
      return;
  }
  FlushRuns();
}

// Visits the cells of one row from left to right. Tiles are fixed blocks of rows and columns, and
// a tile without cells may be absent. Runs go on across tile borders, since the previous column is
// kept outside the loop over the tiles.
void TXLSCellWriter::WriteRowCells(uint32_t Row) {
  static_assert(TXLSCellHeap::kTilesPerRow <= 32, "one bit per tile of a row");
  const uint32_t groupIndex = Row / TXLSCellHeap::kTileRows;
  const TXLSCellHeap::TGroup* g = FCtx.cells.GetGroup(groupIndex);
  if (!g) return;
  // The set of tiles present is worked out once per group and reused for its other rows, which
  // relies on no tile being added or removed during the walk.
  if (groupIndex != FTileGroup) {
    FTileGroup = groupIndex;
    FTileBits = 0;
    for (uint32_t t = 0; t < TXLSCellHeap::kTilesPerRow; ++t)
      if (g->FTiles[t]) FTileBits |= 1u << t;
  }
  const uint32_t r = Row % TXLSCellHeap::kTileRows;
  // A gap between two cells ends the open run.
  int64_t prev = -2;
  // Neighbours mostly share their format: the XF field of the last one is kept.
  int32_t lastXF = 0;
  uint16_t lastField = XFField(0);
  // In the 1904 system a number may be a date that has to be shifted, so numbers then go through
  // WriteCell and SavedNumber instead of the short paths here.
  const bool plainNumbers = !FCtx.date1904;
  // Takes the set bits from the lowest up, clearing one each time: 0b1010 visits tile 1, then tile
  // 3.
  for (uint32_t bits = FTileBits; bits != 0; bits &= bits - 1) {
    const uint32_t t = static_cast<uint32_t>(std::countr_zero(bits));
    const TXLSCellHeap::TTile* tile = g->FTiles[t].get();
    auto visit = [&](uint32_t b, const TXLSCellRef& cell) {
      const uint32_t col = t * TXLSCellHeap::kTileCols + b;
      if (col != prev + 1) FlushRuns();
      prev = col;
      // The common case inline: a plain number with an RK form joins the run.
      uint32_t rk;
      if (cell.FMergeFlags == 0 && cell.FValueType == xlDoubleNumber && plainNumbers &&
          EncodeRK(rk, cell.FDoubleValue)) {
        if (FBlankCount != 0) FlushBlank();
        if (cell.FXFIndex != lastXF) {
          lastXF = cell.FXFIndex;
          lastField = XFField(lastXF);
        }
        AddRK(Row, col, lastField, rk);
      } else if (cell.FMergeFlags == 0 && cell.FValueType == xlString) {
        FlushRuns();
        if (cell.FXFIndex != lastXF) {
          lastXF = cell.FXFIndex;
          lastField = XFField(lastXF);
        }
        StringRecord(Row, col, lastField, cell.FStringIndex);
      } else {
        WriteCell(Row, col, cell);
      }
      return false;
    };
    // A full tile's row: its leading plain numbers with an RK form are
    // added here, the cells from the first other one on take the general step.
    uint32_t from = 0;
    // The cells of a full tile are indexed directly by row and column. If columns 0 to 2 are set
    // and column 2 holds a string, 0 and 1 join the run, the loop stops with only bit 2 left in m,
    // and the general step starts at 2. The cell that stops the loop has changed neither prev nor
    // a run, so it is not handled twice.
    if (tile->Full() && plainNumbers) {
      const TXLSCellRef* cells = tile->FCells + r * TXLSCellHeap::kTileCols;
      uint32_t m = tile->FMask[r];
      for (; m != 0; m &= m - 1) {
        const uint32_t b = static_cast<uint32_t>(std::countr_zero(m));
        const TXLSCellRef& cell = cells[b];
        uint32_t rk;
        if (cell.FMergeFlags != 0 || cell.FValueType != xlDoubleNumber || !EncodeRK(rk, cell.FDoubleValue)) break;
        const uint32_t col = t * TXLSCellHeap::kTileCols + b;
        if (col != prev + 1)
          FlushRuns();
        else if (FBlankCount != 0)
          FlushBlank();
        prev = col;
        if (cell.FXFIndex != lastXF) {
          lastXF = cell.FXFIndex;
          lastField = XFField(lastXF);
        }
        AddRK(Row, col, lastField, rk);
      }
      // No bit left means that the whole row of the tile is already in the run.
      if (m == 0) continue;
      from = static_cast<uint32_t>(std::countr_zero(m));
    }
    tile->ForEachInRow(r, from, TXLSCellHeap::kTileCols - 1, visit);
  }
  // A run stores a single row number, so it must not stay open into the next row.
  FlushRuns();
}

// Writes the ROW records of a span, cut to the rows the table knows. Rows for which BuildRowRecord
// returns 0 are passed over.
int TXLSCellWriter::StoreRowInfo(int32_t FirstRow, int32_t LastRow) {
  TXLSRowInfoList& rows = FCtx.rows;
  if (rows.GetRowCount() == 0) return 1;
  const int32_t lo = std::max(FirstRow, rows.GetMinRow());
  const int32_t hi = std::min(LastRow, rows.GetMaxRow());
  uint8_t rec[20];
  for (int32_t r = lo; r <= hi; ++r)
    if (rows.BuildRowRecord(r, rec) != 0) {
      Emit(rec, sizeof rec);
      FLastRecordRow = std::max(FLastRecordRow, r);
    }
  return 1;
}

// Walks whole groups of 256 rows, while the row blocks count from the first row of the table. With
// rows 300 to 520, groups 1 and 2 are walked, that is rows 256 to 767, and blocks begin at 300,
// 300 + kRows and so on. Rows outside the range still have their cells written, but get no ROW
// record and no bookmark.
int TXLSCellWriter::StoreCells() {
  TXLSRowInfoList& rows = FCtx.rows;
  // Both 0 for an empty row table: rows 0 to 255 are still walked and one
  // block without rows is written.
  const int32_t minRow = rows.GetMinRow();
  const int32_t maxRow = rows.GetMaxRow();
  TXLSDBCell block;
  bool open = false;
  uint8_t dbcell[TXLSDBCell::kMaxRecordSize];
  for (int32_t g = minRow >> 8; g <= maxRow >> 8; ++g) {
    for (int32_t r = g << 8; r < (g + 1) << 8; ++r) {
      const bool inRange = r >= minRow && r <= maxRow;
      if (inRange && (r - minRow) % TXLSDBCell::kRows == 0) {
        // The block's start position is taken before its ROW records are written, so it points at
        // the first of them.
        block.StartRowBlock(r, BodySize());
        open = true;
        StoreRowInfo(r, r + TXLSDBCell::kRows - 1);
      }
      // The bookmark must be taken before the row's cells, as it marks where they begin.
      if (open && rows.GetRowInfo(r)) block.AddRowBookmark(r, BodySize());
      WriteRowCells(static_cast<uint32_t>(r));
      // A block closes after kRows rows, or earlier at the last row of the table, so the final
      // block may be shorter.
      if (open && inRange && (r == maxRow || (r - minRow) % TXLSDBCell::kRows == TXLSDBCell::kRows - 1)) {
        // Taken before the DBCELL record is emitted: this is the position of that record itself,
        // and the same value goes to the block and to the list of blocks.
        const uint32_t pos = BodySize();
        block.FinalRowBlock(r, pos);
        const uint32_t n = block.GetData(FCtx.fileFormat, dbcell);
        FCtx.dbcells.RegisterRowBlock(block.GetBookmarkFirstRow(), block.GetBookmarkLastRow(), pos);
        Emit(dbcell, n);
        open = false;
      }
    }
  }
  // A BIFF5 sheet ends at row 16383: a table reaching below it cannot be saved in that format.
  const int32_t lastRow = std::max(FLastRecordRow, FCtx.dims.changed ? FCtx.dims.rowMax : -1);
  if (FCtx.fileFormat == 1 && lastRow > xlsMaxRowBiff5) return -1;
  return 1;
}

}  // namespace tessel
