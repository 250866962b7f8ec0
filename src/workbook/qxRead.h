// The BIFF reader: turns a BIFF5 or BIFF8 workbook stream into the object
// model of a TXLSWorkbook. Records come from TXLSReadStream (decrypted when the
// file carries FILEPASS), are grouped with their CONTINUE records, routed by
// substream (workbook globals, worksheet, chart) and parsed into the model
// through the same setters a host uses.
//
// Files are hostile: every field is read through a bounds-checked body view,
// counts are clamped to the bytes present, columns above 255 and XF indexes
// that were never defined are not used, and no allocation is sized by a field
// that was not checked against the data.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tessel/Stream.h"
#include "tessel/Workbook.h"

namespace tessel {

class TXLSReadStream;
class TXLSCellHeap;
class TXLSStringTable;
class TqxFormatList;
class TXLSCalculator;
class TXLSCompiledFormula;

// Open a workbook file or the rest of a host stream into `Book`. The result is
// the reader's (1 success, 100 the stream ended inside a substream, -1 a body
// cut short or a failing record, -3 no workbook stream, -1001 to -1005
// decryption). `FileFormat` (1 BIFF5, 2 BIFF8) is set only on success.
int OpeqxHandleFile(TXLSWorkbook& Book, const std::string& FileName, std::u16string_view Password,
                    int& FileFormat);
int OpeqxHandleStream(TXLSWorkbook& Book, TStream& Stream, std::u16string_view Password, int& FileFormat);

// One record body, read at fixed offsets. Every read is checked: bytes beyond
// the body read as 0, so a parser that has tested the length it needs reads
// exactly the record, and one that has not never leaves it.
class TXLSRecordBody {
 public:
  TXLSRecordBody() = default;
  explicit TXLSRecordBody(std::span<const uint8_t> body) : FData(body.data()), FSize(body.size()) {}

  size_t Size() const noexcept { return FSize; }
  bool Has(size_t end) const noexcept { return end <= FSize; }
  const uint8_t* Data() const noexcept { return FData; }
  // Bytes present from `at` (0 past the end).
  size_t Left(size_t at) const noexcept { return at < FSize ? FSize - at : 0; }

  uint8_t Byte(size_t at) const noexcept { return at < FSize ? FData[at] : 0; }
  uint16_t Word(size_t at) const noexcept {
    return at + 2 <= FSize ? static_cast<uint16_t>(FData[at] | (FData[at + 1] << 8)) : 0;
  }
  uint32_t Long(size_t at) const noexcept {
    if (at + 4 > FSize) return 0;
    return uint32_t(FData[at]) | (uint32_t(FData[at + 1]) << 8) | (uint32_t(FData[at + 2]) << 16) |
           (uint32_t(FData[at + 3]) << 24);
  }
  double Double(size_t at) const noexcept {
    double d = 0;
    if (at + 8 <= FSize) std::memcpy(&d, FData + at, 8);  // little-endian IEEE 754, as the host
    return d;
  }

 private:
  const uint8_t* FData = nullptr;
  size_t FSize = 0;
};

// The bodies of one record and its CONTINUE records. They point into the read
// stream's buffer and stay valid until the stream is closed.
using TXLSRecordGroup = std::span<const std::span<const uint8_t>>;

// Walks the bodies of a record group as one run of bytes, the way fields and
// skipped parts cross CONTINUE boundaries; characters of a string that go on
// in the next body use NextBody (that body starts with a new option byte).
class TXLSGroupCursor {
 public:
  explicit TXLSGroupCursor(TXLSRecordGroup group) : FGroup(group) {}

  size_t TotalSize() const noexcept {
    size_t n = 0;
    for (const auto& b : FGroup) n += b.size();
    return n;
  }
  bool Byte(uint8_t& v) noexcept {
    if (!Ready()) return false;
    v = FGroup[FBody][FOffset++];
    return true;
  }
  bool Word(uint16_t& v) noexcept {
    uint8_t a, b;
    if (!Byte(a) || !Byte(b)) return false;
    v = static_cast<uint16_t>(a | (b << 8));
    return true;
  }
  bool Long(uint32_t& v) noexcept {
    uint16_t a, b;
    if (!Word(a) || !Word(b)) return false;
    v = uint32_t(a) | (uint32_t(b) << 16);
    return true;
  }
  void Skip(size_t n) noexcept { FOffset += n; }
  // Bytes left in the current body, without moving on.
  size_t LeftInBody() const noexcept {
    return FBody < FGroup.size() && FOffset < FGroup[FBody].size() ? FGroup[FBody].size() - FOffset : 0;
  }
  const uint8_t* Here() const noexcept { return FGroup[FBody].data() + FOffset; }
  // The start of the next body; false when there is none.
  bool NextBody() noexcept {
    if (FBody >= FGroup.size()) return false;
    ++FBody;
    FOffset = 0;
    return FBody < FGroup.size();
  }

 private:
  // Moves past exhausted bodies; false at the end of the group.
  bool Ready() noexcept {
    while (FBody < FGroup.size() && FOffset >= FGroup[FBody].size()) {
      FOffset -= FGroup[FBody].size();
      ++FBody;
    }
    return FBody < FGroup.size();
  }

  TXLSRecordGroup FGroup;
  size_t FBody = 0;
  size_t FOffset = 0;
};

// UTF-16LE code units and BIFF8 compressed (Latin-1) characters.
inline void AppendUtf16(std::u16string& out, const uint8_t* p, size_t count) {
  const size_t at = out.size();
  out.resize(at + count);
  for (size_t i = 0; i < count; ++i) out[at + i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}
inline void AppendLatin1(std::u16string& out, const uint8_t* p, size_t count) {
  const size_t at = out.size();
  out.resize(at + count);
  for (size_t i = 0; i < count; ++i) out[at + i] = p[i];
}
// The characters of a BIFF8 string that may go on in the following bodies
// (each continuation starts with an option byte that sets the width again).
// False when the group ended before all `count` characters.
bool ReadGroupChars(TXLSGroupCursor& c, size_t count, bool wide, std::u16string& out);


// Splits a header or footer text into its left, centre and right sections
// ("&L", "&C", "&R"; "&&" is a literal ampersand and never starts a section).
void SplitHeaderFooter(std::u16string_view text, std::u16string& left, std::u16string& center,
                       std::u16string& right);

class TXLSReader {
 public:
  // Substream contexts.
  enum : int32_t { ctxNone = 0, ctxGlobals = 1, ctxWorksheet = 2, ctxChartSheet = 3, ctxEmbeddedChart = 4 };

  // Sheets a file may define; substreams beyond are skipped, so that a small
  // hostile file cannot make the reader build thousands of sheet objects.
  static constexpr int32_t kMaxSheets = 1024;
  // Cells that the merged areas of one workbook may cover (and that are
  // looked at for overlaps); further areas are skipped, since each merged
  // cell is created and indexed.
  static constexpr int64_t kMaxMergedCells = 1 << 21;

  TXLSReader(TXLSWorkbook& Book, std::u16string Password);
  ~TXLSReader();
  TXLSReader(const TXLSReader&) = delete;
  TXLSReader& operator=(const TXLSReader&) = delete;

  int Open(const std::string& FileName);
  int Open(TStream& Stream);
  // 1 (BIFF5) when the globals BOF was below 0x0600, else 2.
  int GetFileFormat() const noexcept { return FBiffVersion < 0x0600 ? 1 : 2; }
  uint16_t GetBiffVersion() const noexcept { return FBiffVersion; }

 private:
  int ReadWorkbook();
  int ReadRecords();
  int DispatchRecord(uint16_t Id, TXLSRecordGroup Group);
  int ParseBOF(TXLSRecordBody Body);
  void CloseGlobals();
  int FinishRead();
  void KeepVBA();
  void ReleaseStringTable() noexcept;

  // ---- workbook globals ----
  int ParseGlobalsRecord(uint16_t Id, TXLSRecordGroup Group);
  int ParseFont(TXLSRecordBody Body);
  void ParseXF(TXLSRecordBody Body);
  void ParseStyle(TXLSRecordBody Body);
  void ParseFormat(TXLSRecordBody Body);
  void ParseBoundSheet(TXLSRecordBody Body);
  void ParsePalette(TXLSRecordBody Body);
  void ParseSST(TXLSRecordGroup Group);
  void ParseCodeName(TXLSRecordBody Body, std::u16string& Out) const;
  // EXTERNSHEET: BIFF8 XTIs into the workbook's reference table, BIFF5
  // entries into the link table of the substream.
  void ParseExternSheet(TXLSRecordGroup Group);

  // ---- worksheet (qxReadSheet.cpp) ----
  int ParseSheetRecord(uint16_t Id, TXLSRecordGroup Group);
  void BeginSheet();
  void ParseNumber(TXLSRecordBody Body);
  void ParseRK(TXLSRecordBody Body);
  void ParseMulRK(TXLSRecordBody Body);
  void ParseBlank(TXLSRecordBody Body);
  void ParseMulBlank(TXLSRecordBody Body);
  void ParseLabel(TXLSRecordBody Body);
  void ParseLabelSST(TXLSRecordBody Body);
  void ParseRString(TXLSRecordBody Body);
  void ParseBoolErr(TXLSRecordBody Body);
  void ParseString(TXLSRecordGroup Group);
  void ParseRow(TXLSRecordBody Body);
  void ParseColInfo(TXLSRecordBody Body);
  void ParseMergedCells(TXLSRecordBody Body);
  void ParseHeaderFooter(TXLSRecordBody Body, bool Header);
  void ParsePageBreaks(TXLSRecordBody Body, bool Vertical);
  void ParseSelection(TXLSRecordBody Body);
  void ParsePane(TXLSRecordBody Body);
  void ParseWindow2(TXLSRecordBody Body);
  void ParseSetup(TXLSRecordBody Body);
  void ParseWSBool(TXLSRecordBody Body);
  void ParseScl(TXLSRecordBody Body);
  void ParseEmbeddedChartBOF(TXLSRecordBody Body);

  // ---- formulas (qxReadFormula.cpp) ----
  void ParseFormula(TXLSRecordGroup Group);
  void ParseShrFmla(TXLSRecordGroup Group);
  void ParseArray(TXLSRecordGroup Group);
  // The bytes of a record and its CONTINUE records as one run.
  std::span<const uint8_t> GroupBytes(TXLSRecordGroup Group);
  // The compiled formula of the bytes at Offset (size word, tokens, array
  // constants), none when they do not translate.
  std::unique_ptr<TXLSCompiledFormula> Translate(std::span<const uint8_t> Data, uint32_t Offset);
  // A cell that refers to the shared formula or array formula anchored at
  // (AnchorRow, AnchorCol): its own copy or array member, none when there is
  // no such anchor or the cell lies outside the array.
  std::unique_ptr<TXLSCompiledFormula> FormulaOfAnchor(uint16_t AnchorRow, uint16_t AnchorCol, uint16_t Row,
                                                      uint16_t Col);
  // The file's result becomes the formula's read result and its cached
  // value, valid until the workbook changes (an error or a missing result is
  // calculated anew).
  void SetCachedResult(TXLSCompiledFormula& Formula, const Variant& Cached) const;
  // A formula cell holding Formula with the file's cached result.
  void StoreFormula(uint16_t Row, uint16_t Col, std::unique_ptr<TXLSCompiledFormula> Formula,
                    const Variant& Cached);
  // A cached result as the cell's plain value (a formula that does not translate).
  void StoreCached(uint16_t Row, uint16_t Col, const Variant& Cached);
  // The end of a worksheet: array members whose root cell no longer holds
  // their root keep their cached result as a plain value (KeepValues) or are
  // dropped; the sheet's shared formulas and arrays are forgotten.
  void FinishSheet(bool KeepValues);

  // ---- cells ----
  // The XF list index of a file's XF number; 0 (no format of its own) for one
  // the file never defined.
  int32_t MapXF(uint16_t Xf) const noexcept { return Xf < FXFCount ? Xf : 0; }
  void SetXF(uint16_t Row, uint16_t Col, uint16_t Xf);
  double Correct1904(uint16_t Row, uint16_t Col, uint16_t Xf, double Value) const;
  void StoreNumber(uint16_t Row, uint16_t Col, uint16_t Xf, double Value);
  // A text stored as it is: never compiled as a formula, a leading apostrophe kept.
  void StoreText(uint16_t Row, uint16_t Col, std::u16string_view Text);
  void StoreSSTIndex(uint16_t Row, uint16_t Col, int32_t Index);
  void StoreBoolean(uint16_t Row, uint16_t Col, bool Value);
  void ClearCell(uint16_t Row, uint16_t Col);

  // ---- text ----
  // 8-bit text: BIFF8 compressed characters are the low bytes of UTF-16 code
  // units; BIFF5 text is in the file's CODEPAGE.
  void Append8(std::u16string& Out, const uint8_t* Data, size_t Count) const;
  // A string at `At`: a count of `CountSize` bytes (1 or 2), an option byte in
  // BIFF8 (bit 0 UTF-16, bit 2 an extension, bit 3 formatting runs) and the
  // characters, cut to the bytes present. False when not even the count is there.
  bool ReadString(TXLSRecordBody Body, size_t At, size_t CountSize, std::u16string& Out) const;
  bool Biff8() const noexcept { return FBiffVersion != 0x0500; }

  TXLSWorkbook& FBook;
  std::unique_ptr<TXLSReadStream> FReadStream;
  uint16_t FBiffVersion = 0;
  int32_t FContext = ctxNone;
  bool FSawGlobals = false;

  // Shared strings of the SST record as indexes into the workbook's string
  // table; each holds one reference for the reader, given back at the end.
  std::vector<int32_t> FStringTable;
  TXLSStringTable* FSST = nullptr;
  uint32_t FStringTotalCount = 0;

  uint16_t FActiveSheetIndex = 0;
  uint16_t FFirstSheetIndex = 0;
  bool FFrozen = false;
  bool FIsFitToPages = false;
  int32_t FSheetCount = 0;
  int32_t FFontCount = 0;
  int32_t FXFCount = 0;
  uint16_t FCodePage = 0;
  int FTextCodePage = 1252;  // code page of BIFF5 8-bit text
  bool FDateMode1904 = false;
  int32_t FNameIndex = 0;
  int64_t FMergedCells = 0;

  // The worksheet being read (context 2) and its stores.
  std::shared_ptr<IXLSWorksheet> FSheet;
  TXLSCellHeap* FCells = nullptr;
  TqxFormatList* FXFList = nullptr;
  // A formula cell whose text result follows in a STRING record; -1 when none.
  int32_t FStringRow = -1, FStringCol = -1;

  // ---- formulas ----
  TXLSCalculator* FCalc = nullptr;  // the workbook's, made at the first worksheet
  // The FORMULA cell that refers to itself and waits for its SHRFMLA or ARRAY
  // record (-1 when none), and its cached result.
  int32_t FSharedFormulaRow = -1, FSharedFormulaCol = -1;
  Variant FSharedFormulaValue;
  // The shared formulas and array formulas of the current sheet by anchor
  // (row << 8 | column): a shared formula's tree (each cell gets a copy), an
  // array formula's root (held by the root cell).
  struct TFormulaAnchor {
    uint16_t Row1 = 0, Row2 = 0;
    uint8_t Col1 = 0, Col2 = 0;
    std::unique_ptr<TXLSCompiledFormula> Shared;
    TXLSCompiledFormula* ArrayRoot = nullptr;
  };
  std::unordered_map<uint32_t, TFormulaAnchor> FAnchors;
  // Cells given an array member, checked at the sheet's end.
  struct TCellPos {
    uint16_t Row;
    uint8_t Col;
  };
  std::vector<TCellPos> FArrayMembers;
  std::vector<uint8_t> FJoined;  // scratch for records continued in CONTINUE records

  // ---- references ----
  // The workbook's 1-based sheet index of each BOUNDSHEET in file order; 0
  // for one that gave no sheet (macro sheets, modules, beyond the limit).
  std::vector<int32_t> FBoundSheets;
  bool FExternSheetRead = false;
  // BIFF5 EXTERNSHEET entries of the current substream (sheet names, empty
  // for other kinds), numbered from 1.
  std::vector<std::u16string> FExcel5LinkTable;

  std::u16string FText;  // scratch for decoded texts
};

}  // namespace tessel
