// The BIFF writer of the workbook level: globals records, sheet offsets,
// the sheet directory and the workbook stream in its compound document.
#include <algorithm>
#include <cstring>

#include "drawing/qxMsoDrawing.h"
#include "drawing/qxMsoGroup.h"
#include "formula/qxCalc.h"
#include "formula/qxExternSheet.h"
#include "platform/CodePage.h"
#include "platform/CompoundFile.h"
#include "records/qxBLOB.h"
#include "records/qxBiffString.h"
#include "records/qxRecordIds.h"
#include "records/qxVBA.h"
#include "tessel/Range.h"
#include "tessel/Stream.h"
#include "workbook/qxBook.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxNames.h"
#include "workbook/qxRange.h"
#include "workbook/qxRecords.h"
#include "workbook/qxStringTable.h"

namespace tessel {

// Turns the workbook into BIFF records and writes them to a file or stream, in BIFF5 for format 1
// and BIFF8 otherwise. SaveWorkbook picks the format and calls StoreWorkbook, which prepares the
// sheets and formats, stores the globals, then each sheet, and last the sheet directory. Records
// pass mostly through Append, which splits oversized ones and counts bytes. DataList holds the
// globals up to the directory and DataList2 what follows it, so the directory can be added late
// yet lie in the middle. ResetSaveState ends each such save, failed or not.
std::unique_ptr<TXLSBlob> AddContinue(std::unique_ptr<TXLSBlob> blob, uint16_t limit) {
  const uint32_t size = blob->GetDataSize();
  // The limit covers the body alone, so a record of exactly limit + 4 bytes still goes out whole.
  if (size <= uint32_t(limit) + 4) return blob;
  const uint32_t body = size - 4;
  // Rounds up, as each piece needs its own 4-byte header: a body of 20000 at limit 8224 gives 3
  // pieces (8224, 8224, 3552) and 20012 bytes in all.
  const uint32_t pieces = (body + limit - 1) / limit;
  auto out = std::make_unique<TXLSBlob>(body + 4 * pieces);
  const uint8_t* src = blob->GetBuff() + 4;
  uint32_t left = body;
  bool first = true;
  while (left > 0) {
    const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(left, limit));
    // Only the first piece keeps the record's own id. The old length word is never read; each
    // piece gets a length from its real size.
    out->AddWord(first ? blob->GetWord(0) : kCONTINUE);
    out->AddWord(n);
    out->AddBytes(src, n);
    src += n;
    left -= n;
    first = false;
  }
  return out;
}

std::unique_ptr<TXLSBlob> BofRecord(bool biff8, uint16_t type) {
  // The body size must match the fields added below: four words and two longs make 16 bytes, four
  // words alone make 8.
  auto b = NewRecord(kBOF, biff8 ? 16 : 8);
  if (biff8) {
    b->AddWord(kBIFF8Version);
    b->AddWord(type);
    b->AddWord(0x18AF);
    b->AddWord(0x07CD);
    b->AddLong(0x000080C9);
    b->AddLong(0x00000106);
  } else {
    b->AddWord(kBIFF5Version);
    b->AddWord(type);
    b->AddWord(0x096C);
    b->AddWord(0x07C9);
  }
  return b;
}

std::unique_ptr<TXLSBlob> EofRecord() { return NewRecord(kEOF, 0); }

std::unique_ptr<TXLSBlob> CodeNameRecord(std::u16string_view name) {
  // Size and content must be computed with the same second argument, or the record's length would
  // not match its bytes.
  auto b = NewRecord(kCODENAME, static_cast<uint16_t>(BiffStringSize(name, 2)));
  AddBiffString(*b, name, 2);
  return b;
}

std::unique_ptr<TXLSBlob> Biff5ExternSheet(const std::string& name8) {
  // The count is a single byte, so a longer name is cut to 255 bytes. It leaves out the byte 3
  // that follows it: "Sheet1" gives a count of 6 and a body of 8.
  const uint8_t c = static_cast<uint8_t>(std::min<size_t>(name8.size(), 255));
  auto b = NewRecord(kEXTERNSHEET, static_cast<uint16_t>(2 + c));
  b->AddByte(c);
  b->AddByte(3);
  b->AddBytes(name8.data(), c);
  return b;
}

std::unique_ptr<TXLSBlob> Biff5ExternSelf(uint8_t kind) {
  auto b = NewRecord(kEXTERNSHEET, 2);
  b->AddByte(1);
  b->AddByte(kind);
  return b;
}

// ---------------------------------------------------------------- workbook save

int TXLSBook::Append(TXLSBlobList& list, std::unique_ptr<TXLSBlob> data) {
  // A builder that yields no record counts as success, so callers need not test for it.
  if (!data) return 1;
  data = AddContinue(std::move(data), FLimit);
  // Counted after the split, so the headers of CONTINUE records are included. The size has to be
  // read before the blob is moved into the list.
  FDataSize += data->GetDataSize();
  return list.Append(std::move(data));
}

// Must run after the document is written, since the document was handed spans into the two lists
// and the sheets' data.
void TXLSBook::ResetSaveState() {
  FXFSaveIndex.clear();
  FXFIsDate.clear();
  DataList.reset();
  DataList2.reset();
  for (int i = 1; i <= FWorkSheets->GetCount(); ++i) FWorkSheets->Sheet(i)->EndSave();
}

int TXLSBook::SaveText(const std::string& fileName, TStream* stream, int fileFormat) {
  const auto sheet = GetActiveSheet();
  // The stream, when given, takes precedence over the file name; without an active sheet there is
  // nothing to write.
  if (!sheet) return -1;
  return stream ? sheet->SaveAs(*stream, fileFormat) : sheet->SaveAs(fileName, fileFormat);
}

int TXLSBook::SaveWorkbook(const std::string& fileName, TStream* stream, int fileFormat) {
  // The text formats write the active sheet's used range; file name and format stay.
  if (fileFormat >= xlCSV && fileFormat <= xlUnicodeTSV) return SaveText(fileName, stream, fileFormat);
  // HTML has no stream form; like the text formats it changes neither file name nor format.
  if (fileFormat == xlHTML) return stream ? -1 : SaveAsHTML(fileName);
  if (fileFormat == xlRTF) return stream ? SaveAsRTF(*stream) : SaveAsRTF(fileName);

  const int oldFormat = FFileFormat;
  // Set before building because the store methods and KeepsVBA read the format from this field. It
  // stays on success and is put back on every failure.
  FFileFormat = fileFormat;
  // An empty name and one made only of spaces both count as blank; a stream save needs no name.
  const bool blankName = fileName.find_first_not_of(' ') == std::string::npos;
  if (!stream && blankName) {
    FFileFormat = oldFormat;
    return -1;
  }

  // The document is built whole in memory; a file is replaced only once it
  // was written completely. A stream receives nothing when building fails, but
  // a write that fails part way leaves what was written in it.
  platform::CompoundWriter doc;
  int r = StoreWorkbook(doc);
  if (r == 1) {
    if (stream) {
      r = doc.WriteToSink([stream](const uint8_t* p, size_t n) { return stream->Write(p, n) == n; });
      // Every stream failure is reported as -1, while a file failure keeps the code SaveToFile
      // gave.
      if (r != 1) r = -1;
    } else {
      r = doc.SaveToFile(fileName);
      if (r == 1) FFileName = fileName;
    }
  }
  ResetSaveState();
  if (r != 1) FFileFormat = oldFormat;
  return r;
}

// Predicts the bytes StoreBoundSheets will append, before the offsets those records carry are
// known. It must agree with that method byte for byte, or every sheet offset is wrong. "Sheet1"
// takes 12 + 12 = 24 bytes in BIFF8 and 11 + 6 = 17 in BIFF5.
uint32_t TXLSBook::GetAllBoundSheetSize() const {
  uint32_t total = 0;
  for (int i = 1; i <= FWorkSheets->GetCount(); ++i) {
    const auto sheet = FWorkSheets->Sheet(i);
    if (FFileFormat == 1)
      total += 11 + static_cast<uint32_t>(platform::EncodeCodePageWithin(sheet->GetWorkSheetName(), 255, FCodePage).size());
    else
      total += 12 + 2 * static_cast<uint32_t>(sheet->GetWorkSheetName().size());
  }
  return total;
}

int TXLSBook::StoreWorkbook(platform::CompoundWriter& doc) {
  const bool biff8 = FFileFormat != 1;
  DataList = std::make_unique<TXLSBlobList>();
  DataList2 = std::make_unique<TXLSBlobList>();
  if (FFormula) FFormula->SetFileFormat(FFileFormat);  // formula bytes follow the save's format
  // Append splits by this limit, so it has to be set before the first record is stored.
  FLimit = biff8 ? 8224 : 2080;
  FBiffVersion = biff8 ? kBIFF8Version : kBIFF5Version;
  FSST->SetBiffSizeLimit(FLimit);
  FXFList->SetCodePage(FCodePage);
  FDataSize = 0;
  FSelected = 0;

  // A workbook without sheets gets one here, and it stays in the workbook after the save.
  if (FWorkSheets->GetCount() == 0) FWorkSheets->Add();
  if (FWorkSheets->GetCount() == 0) return -1;

  // Drawing and shape ids are handed out anew at every save, in sheet order.
  if (biff8) FDrawingGroup->PrepareStore();
  for (int i = 1; i <= FWorkSheets->GetCount(); ++i) {
    auto sheet = FWorkSheets->Sheet(i);
    // Counted before StoreGlobals, which writes the number into WINDOW1.
    if (sheet->GetSelected()) ++FSelected;
    sheet->BeginSave();
    if (biff8)
      if (TMsoDrawing* d = sheet->DrawingIfAny()) d->PrepareStore();
    if (biff8) sheet->PrepareChart(FDrawingGroup->Dgg());
  }

  // Must come before the file indexes are read below and before StoreGlobals writes the referred
  // fonts and XFs.
  FXFList->CreateAllReferredList();
  const int32_t xfCount = FXFList->GetListSize();
  FXFSaveIndex.assign(static_cast<size_t>(xfCount), 0);
  FXFIsDate.assign(static_cast<size_t>(xfCount), 0);
  for (int32_t x = 0; x < xfCount; ++x) {
    // Save numbers are one above the file index: file index 0 becomes 1.
    FXFSaveIndex[x] = FXFList->GetXFFileIndex(x) + 1;
    FXFIsDate[x] = FXFList->IsDateFormat(x) ? 1 : 0;
  }
  if (biff8) {
    FSST->InitExtIndex();
    // XTI numbers of the sheet references, which the formula bytes carry.
    FExtern->CreateReferredList();
  }

  int r = StoreGlobals();
  if (r != 1) return r;

  // Taken afresh from the lists, because the string table and the drawing group add to them
  // without going through Append.
  FDataSize = static_cast<uint32_t>(DataList->TotalSize() + DataList2->TotalSize());
  // The first sheet starts behind the globals and the directory still to come. With 5000 bytes in
  // the lists and two BIFF8 sheets named "Sheet1" and "Sheet2", that is 5000 + 48 = 5048; if the
  // first sheet takes 3000 bytes, the second starts at 8048.
  uint32_t position = GetAllBoundSheetSize() + FDataSize;
  uint32_t block = 1;
  for (int i = 1; i <= FWorkSheets->GetCount(); ++i) {
    auto sheet = FWorkSheets->Sheet(i);
    sheet->SetOffset(static_cast<int32_t>(position));
    sheet->FCommentCount = 0;
    sheet->FStartCommentBlock = block;
    r = sheet->Store();
    if (r != 1) return r;
    position += sheet->DataSize();
    // Each sheet takes at least one block, even without comments. A count of 2500 takes 2500 /
    // 1024 + 1 = 3, so a sheet starting at block 1 is followed by one starting at 4.
    block += sheet->FCommentCount / 1024 + 1;
  }

  // Has to follow the loop, which sets the offsets these records carry.
  r = StoreBoundSheets();
  if (r != 1) return r;

  // The workbook stream: globals, sheets, then zeros to a multiple of 512.
  std::vector<std::span<const uint8_t>> chunks = DataList->Chunks();
  auto add = [&](std::span<const uint8_t> c) { chunks.push_back(c); };
  for (auto c : DataList2->Chunks()) add(c);
  for (int i = 1; i <= FWorkSheets->GetCount(); ++i) FWorkSheets->Sheet(i)->WriteData(add);
  // Static because the document is handed a span of it and is written by the caller after this
  // function has returned.
  static const uint8_t zeros[512] = {};
  uint64_t streamSize = 0;
  for (auto c : chunks) streamSize += c.size();
  // The outer remainder turns a full 512 into 0 when the size already fits. 5000 bytes leave 392
  // over, so 120 zeros bring the stream to 5120.
  const uint32_t fill = static_cast<uint32_t>((512 - streamSize % 512) % 512);
  if (fill) add(std::span<const uint8_t>(zeros, fill));
  doc.Root().AddStreamChunks(biff8 ? u"Workbook" : u"Book", std::move(chunks));

  // The kept VBA storage goes along only when the save format equals the original one; the Ctls
  // stream depends on the same test.
  if (KeepsVBA()) {
    if (FVBA && FVBA->Write(doc.Root()) != 1) return -1;
    if (FCtls && FCtls->Write(doc.Root()) != 1) return -1;
  }
  return 1;
}

namespace {

// BIFF8 EXTERNSHEET: one XTI (SUPBOOK position, first and last sheet, 0-based;
// 0xFFFF for sheets that are gone) per reference numbered by CreateReferredList.
std::unique_ptr<TXLSBlob> ExternSheetRecord(TqxExternSheetSheet& refs) {
  // A body above the record limit is split into CONTINUE records by the appender.
  const int32_t m = std::min<int32_t>(refs.GetReferredCount(), 0xFFFF);
  auto b = std::make_unique<TXLSBlob>(4u + 2u + 6u * static_cast<uint32_t>(m));
  b->AddWord(kEXTERNSHEET);
  b->AddWord(0);  // set below
  b->AddWord(static_cast<uint16_t>(m));
  for (int32_t i = 1; i <= m; ++i) {
    int32_t book = 0, s1 = 0, s2 = 0;
    if (refs.GetReferredIndexes(i, book, s1, s2) == 1) {
      b->AddWord(static_cast<uint16_t>(book));
      // Sheet numbers here are 1-based, and a 0 wraps to 0xFFFF, the mark for a missing sheet.
      b->AddWord(static_cast<uint16_t>(s1 - 1));
      b->AddWord(static_cast<uint16_t>(s2 - 1));
    } else {
      // Numbered references always resolve; should one not, it names no sheet.
      b->AddWord(static_cast<uint16_t>(refs.GetSelfBookIndex()));
      b->AddWord(0xFFFF);
      b->AddWord(0xFFFF);
    }
  }
  // With many references the body outgrows the 16-bit length, so the value is capped. That does no
  // harm, as AddContinue then writes true lengths for the pieces.
  b->SetWord(static_cast<uint16_t>(std::min<uint32_t>(b->GetDataSize() - 4, 0xFFFF)), 2);
  return b;
}

}  // namespace

int TXLSBook::StoreGlobals() {
  const bool biff8 = FFileFormat != 1;
  TXLSBlobList& dl = *DataList;
  int r = 1;
  // Once a record fails, r keeps that code and later calls append nothing, so the sequence below
  // needs no checks of its own.
  auto put = [&](std::unique_ptr<TXLSBlob> b) {
    if (r == 1) r = Append(dl, std::move(b));
  };
  const int sheets = FWorkSheets->GetCount();

  put(BofRecord(biff8, kBOFGlobals));
  // BIFF8 text is Unicode, hence the fixed code page 1200; BIFF5 text is in the workbook's own
  // code page.
  put(WordRecord(kCODEPAGE, biff8 ? 1200 : FCodePage));
  if (biff8) {
    put(WordRecord(kDSF, 0));
  } else {
    // The BIFF5 link table: one EXTERNSHEET per sheet, then the workbook itself.
    put(WordRecord(kEXTERNCOUNT, static_cast<uint16_t>(sheets + 1)));
    for (int i = 1; i <= sheets; ++i) put(Biff5ExternSheet(Encode8(FWorkSheets->Sheet(i)->GetWorkSheetName())));
    put(Biff5ExternSelf(4));
    if (r == 1) r = StoreNames(dl);
  }
  {  // WINDOW1
    auto b = NewRecord(kWINDOW1, 18);
    b->AddWord(0);
    b->AddWord(0);
    b->AddWord(9660);
    b->AddWord(5490);
    b->AddWord(0x0038);
    const auto active = GetActiveSheet();
    // The record counts sheets from 0, GetIndex from 1.
    b->AddWord(static_cast<uint16_t>(active ? active->GetIndex() - 1 : 0));
    b->AddWord(FFirstSheet);
    b->AddWord(FSelected);
    b->AddWord(600);
    put(std::move(b));
  }
  put(WordRecord(kBACKUP, 0));
  put(WordRecord(kDATEMODE, F1904 ? 1 : 0));
  put(WordRecord(kPRECISION, 1));
  put(WordRecord(kREFMODE, static_cast<uint16_t>(FReferenceStyle)));
  if (KeepsVBA()) {
    put(NewRecord(kOBJPROJ, 0));
    if (!FVBAObjectName.empty()) put(CodeNameRecord(FVBAObjectName));
  }
  if (biff8) put(WordRecord(kFNGROUPCOUNT, 14));
  if (FProtect.isProtected()) {
    put(WordRecord(kPROTECT, 1));
    put(WordRecord(kPASSWORD, FProtect.EncodedPassword()));
  }
  put(WordRecord(kBOOKBOOL, 0));
  if (r == 1) r = StoreAllFonts();
  if (r == 1) r = StoreAllNumFormats();
  if (r == 1) r = StoreAllXFS();
  if (r == 1) r = StoreAllStyles();
  {  // PALETTE
    auto b = NewRecord(kPALETTE, 226);
    b->AddWord(56);
    // Only entries 8 to 63 are written: 56 colours of 4 bytes plus the count word make the 226
    // bytes.
    for (int i = 8; i < 64; ++i) b->AddBytes(FPalette[i].data(), 4);
    put(std::move(b));
  }
  if (biff8) {
    {  // COUNTRY
      auto b = NewRecord(kCOUNTRY, 4);
      b->AddWord(1);
      b->AddWord(1);
      put(std::move(b));
    }
    {  // RECALCID
      auto b = NewRecord(kRECALCID, 8);
      b->AddLong(kRECALCID);
      b->AddLong(0x00FFFFFF);
      put(std::move(b));
    }
    // Everything so far went into DataList through Append, so FDataSize is the stream position at
    // which the string table starts. The directory lands behind the table and does not shift it.
    if (r == 1) r = FSST->AddSSTData(dl, FDataSize);
    // The SUPBOOKs (the workbook itself, the add-ins, other workbooks with
    // the records read after them) and an EXTERNSHEET with one XTI per
    // reference numbered for this save.
    TXLSBlobList& dl2 = *DataList2;
    auto put2 = [&](std::unique_ptr<TXLSBlob> b) {
      if (r == 1) r = Append(dl2, std::move(b));
    };
    if (r == 1) r = FExtern->GetSupBook().Store([&](std::unique_ptr<TXLSBlob> b) { return Append(dl2, std::move(b)); },
                                                sheets);
    put2(ExternSheetRecord(*FExtern));
    if (r == 1) r = StoreNames(dl2);
    // The picture store and the shape-id clusters, when there is any drawing.
    if (r == 1 && !FDrawingGroup->IsEmpty()) r = FDrawingGroup->Store(dl2, FLimit);
  }
  // EOF goes into DataList2 in both formats, since the directory is still to be appended to
  // DataList and must come before it.
  if (r == 1) r = Append(*DataList2, EofRecord());
  return r;
}

// NAME records of the defined names, behind the link table that their formulas use.
int TXLSBook::StoreNames(TXLSBlobList& list) {
  // Leaving early also spares a workbook without names from having a calculator made.
  if (FNames->Empty()) return 1;
  InitFormula();
  return FNames->StoreData(FFileFormat, [&](std::unique_ptr<TXLSBlob> b) { return Append(list, std::move(b)); });
}

// An index for which the format list gives no record is skipped, and the first failed append ends
// the loop. The three methods below work the same way.
int TXLSBook::StoreAllFonts() {
  int r = 1;
  for (int i = 0; r == 1 && i < FXFList->GetReferredFontCount(); ++i)
    if (auto b = FXFList->GetFont(i, FFileFormat)) r = Append(*DataList, std::move(b));
  return r;
}

int TXLSBook::StoreAllNumFormats() {
  int r = 1;
  for (int i = 0; r == 1 && i < FXFList->GetNumFormatCount(); ++i)
    if (auto b = FXFList->GetNumFormatBlob(i, FFileFormat)) r = Append(*DataList, std::move(b));
  return r;
}

int TXLSBook::StoreAllXFS() {
  int r = 1;
  for (int i = 0; r == 1 && i < FXFList->GetReferredXFCount(); ++i)
    if (auto b = FXFList->GetXFBlob(i, FFileFormat)) r = Append(*DataList, std::move(b));
  return r;
}

int TXLSBook::StoreAllStyles() {
  int r = 1;
  for (int i = 0; r == 1 && i < FXFList->GetStyleCount(); ++i)
    if (auto b = FXFList->GetStyleBlob(i, FFileFormat)) r = Append(*DataList, std::move(b));
  return r;
}

// Adds one record per sheet in sheet order. GetAllBoundSheetSize has already counted these bytes
// into the offsets, so a change to the layout or to the name's encoding has to be made in both.
int TXLSBook::StoreBoundSheets() {
  const bool biff8 = FFileFormat != 1;
  int r = 1;
  for (int i = 1; r == 1 && i <= FWorkSheets->GetCount(); ++i) {
    auto sheet = FWorkSheets->Sheet(i);
    const std::u16string& name = sheet->GetWorkSheetName();
    std::unique_ptr<TXLSBlob> b;
    if (biff8) {
      b = NewRecord(kBOUNDSHEET, static_cast<uint16_t>(6 + BiffStringSize(name, 1)));
      b->AddLong(static_cast<uint32_t>(sheet->FOffset));
      b->AddByte(sheet->FVisible);
      b->AddByte(sheet->StoredChart() ? 2 : 0);
      AddBiffString(*b, name, 1);
    } else {
      // The same call with the same 255-byte cut as in GetAllBoundSheetSize, which keeps the
      // predicted size exact for long names.
      const std::string n8 = platform::EncodeCodePageWithin(name, 255, FCodePage);
      b = NewRecord(kBOUNDSHEET, static_cast<uint16_t>(6 + BiffStringSize(n8, 1)));
      b->AddLong(static_cast<uint32_t>(sheet->FOffset));
      b->AddByte(sheet->FVisible);
      b->AddByte(sheet->StoredChart() ? 2 : 0);
      AddBiffString(*b, n8, 1);
    }
    r = Append(*DataList, std::move(b));
  }
  return r;
}

}  // namespace tessel
