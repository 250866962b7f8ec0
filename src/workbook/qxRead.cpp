// The reader's open, record loop and workbook-globals records.
#include "workbook/qxRead.h"

#include <algorithm>

#include "drawing/qxChart.h"
#include "drawing/qxMsoGroup.h"
#include "formula/qxCalc.h"
#include "formula/qxExternSheet.h"
#include "platform/CodePage.h"
#include "platform/CompoundFile.h"
#include "records/qxRecordIds.h"
#include "records/qxStream.h"
#include "records/qxVBA.h"
#include "tessel/Result.h"
#include "tessel/Variant.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxFormatRecords.h"
#include "workbook/qxNames.h"
#include "workbook/qxStringTable.h"
#include "workbook/qxUnits.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {

// The code page of BIFF5 8-bit text from the CODEPAGE record. 32768 and 32769
// are the format's own numbers for Mac Roman and Windows Latin-1; 1200 (UTF-16)
// says nothing about 8-bit text.
int TextCodePage(uint16_t codePage) {
  switch (codePage) {
    case 0:
    case 1200:
    case 32769:
      return 1252;
    case 32768:
      return 10000;
    default:
      return codePage;
  }
}

}  // namespace

// ---- unit routines ----

int OpeqxHandleFile(TXLSBook& Book, const std::string& FileName, std::u16string_view Password,
                    int& FileFormat) {
  try {
    TXLSReader reader(Book, std::u16string(Password));
    const int res = reader.Open(FileName);
    if (res == 1) FileFormat = reader.GetFileFormat();
    return res;
  } catch (...) {
    // Out of memory or a failing model operation: the read stops here, the
    // workbook keeps what was read before.
    return -1;
  }
}

int OpeqxHandleStream(TXLSBook& Book, TStream& Stream, std::u16string_view Password, int& FileFormat) {
  try {
    TXLSReader reader(Book, std::u16string(Password));
    const int res = reader.Open(Stream);
    if (res == 1) FileFormat = reader.GetFileFormat();
    return res;
  } catch (...) {
    return -1;
  }
}

// ---- TXLSReader ----

TXLSReader::TXLSReader(TXLSBook& Book, std::u16string Password)
    : FBook(Book),
      FReadStream(std::make_unique<TXLSReadStream>(std::move(Password))),
      FMeter(Book.GetMemoryBudget()) {}

TXLSReader::~TXLSReader() {
  // A read that stopped on an exception leaves no cell pointing at a freed root.
  try {
    if (FCells) FinishSheet(false);
  } catch (...) {
  }
  ReleaseStringTable();
  DetachMeter();
  FBook.ExternRefs().SetExcel5ExternID2Name(nullptr);
}

void TXLSReader::DetachMeter() noexcept {
  FBook.SST().SetMemoryMeter(nullptr);
  TXLSWorkSheets& sheets = FBook.GetWorksheets();
  for (int i = 1; i <= sheets.GetCount(); ++i)
    if (auto s = sheets.Sheet(i); s && s->IsAlive()) s->Cells().SetMemoryMeter(nullptr);
}

int TXLSReader::Open(const std::string& FileName) {
  const int res = FReadStream->Open(FileName);
  return res == 1 ? ReadWorkbook() : res;
}

int TXLSReader::Open(TStream& Stream) {
  const int res = FReadStream->Open(Stream);
  return res == 1 ? ReadWorkbook() : res;
}

void TXLSReader::ReleaseStringTable() noexcept {
  if (FSST)
    for (int32_t index : FStringTable) FSST->Remove(index);
  FStringTable.clear();
}

int TXLSReader::ReadWorkbook() {
  FBook.Clear();
  FSST = &FBook.SST();
  FSST->SetMemoryMeter(&FMeter);
  FXFList = &FBook.XFList();
  // The first four fonts are the defaults of any workbook; a file with more
  // fonts makes all of its own defaults at the globals' end.
  FXFList->GetFonts().SetDefaultCount(4);

  // BIFF5 formulas name the sheets of their EXTERNSHEET entries through the
  // reader's link table while it reads.
  FBook.ExternRefs().SetExcel5ExternID2Name([this](int32_t id) {
    return id >= 1 && static_cast<size_t>(id) <= FExcel5LinkTable.size() ? FExcel5LinkTable[static_cast<size_t>(id - 1)]
                                                                        : std::u16string();
  });
  TakeVBA();
  FReadStream->CloseStorage();
  int res = ReadRecords();
  // A stream that ended inside a worksheet: its formulas are settled as at its EOF.
  if (FCells) FinishSheet(true);
  FBook.ExternRefs().SetExcel5ExternID2Name(nullptr);
  // A stream without a workbook-globals substream is not a BIFF5/BIFF8
  // workbook, unless a substream was passed over for its short BOF: then the
  // sheets that follow are what the file holds.
  if ((res == 1 || res == xlsStreamCutShort) && !FSawGlobals && !FSkippedBOF) res = -3;
  // A stream cut short keeps what was read, finished as a whole one would be.
  const bool keep = res == 1 || res == xlsStreamCutShort;
  if (keep) FinishRead();
  ReleaseStringTable();
  FSheet.reset();
  FCells = nullptr;
  DetachMeter();
  if (res == xlsMemoryBudgetExceeded || FDrawingFailed) {
    // Nothing of a file past the budget stays.
    FBook.Clear();
    FSST = nullptr;
  }

  FReadStream->CloseStream();
  if (keep) {
    const int vba = KeepVBA();
    if (res == 1) res = vba;
  }
  FReadStream->CloseStorage();
  return res;
}

void TXLSReader::TakeVBA() {
  const platform::CompoundReader* storage = FReadStream->GetStorage();
  if (!storage) return;
  // The kept elements are a courtesy: a damaged one is dropped, the read stands.
  // A project nested past the copy's depth fails the open rather than be cut.
  auto take = [&](const char16_t* name, std::unique_ptr<TXLSFileStorage>& into, int& result) {
    try {
      auto vba = std::make_unique<TXLSFileStorage>(name);
      result = vba->Load(*storage, platform::CompoundReader::RootId);
      if (result == 1) into = std::move(vba);
    } catch (...) {
      result = 1;
    }
  };
  take(u"_VBA_PROJECT", FVBA5, FVBA5Result);
  take(u"_VBA_PROJECT_CUR", FVBA8, FVBA8Result);
  try {
    auto ctls = std::make_unique<TXLSFileStream>(u"Ctls");
    if (ctls->Load(*storage, platform::CompoundReader::RootId) == 1) FCtls = std::move(ctls);
  } catch (...) {
  }
}

int TXLSReader::KeepVBA() {
  const bool biff5 = FBiffVersion < kBIFF8Version;
  std::unique_ptr<TXLSFileStorage>& vba = biff5 ? FVBA5 : FVBA8;
  const int r = biff5 ? FVBA5Result : FVBA8Result;
  if (vba) FBook.SetVBA(std::move(vba));
  if (FCtls) FBook.SetCtls(std::move(FCtls));
  FVBA5.reset();
  FVBA8.reset();
  return r == xlsStorageTooDeep ? r : 1;
}

int TXLSReader::ReadRecords() {
  // The group holds where its bodies stand in the stream; they stay in the
  // stream's window until released and are seen there, not copied.
  struct TBody {
    uint64_t pos;
    uint16_t size;
  };
  std::vector<TBody> group;
  std::vector<std::span<const uint8_t>> bodies;
  group.reserve(16);
  bodies.reserve(16);
  uint16_t groupId = 0;
  uint32_t groupPos = 0, pos = 0;
  // A cell, ROW or DBCELL record of a worksheet is taken as it is read, never grouped; the
  // CONTINUE records after one are passed over as its group would have had them.
  bool afterCell = false;
  int res, read;
  do {
    pos = FReadStream->GetStreamPos();
    const uint64_t at = FReadStream->Tell();
    uint16_t id = 0, size = 0;
    std::span<const uint8_t> body;
    if (FReadStream->TakeWholeRecord(id, body)) {
      size = static_cast<uint16_t>(body.size());
      read = 1;
    } else {
      read = FReadStream->ReadHeader(id, size) == 1 ? FReadStream->ReadBody(size, body) : 100;
    }
    res = read;
    if (read == 1 && id == kCONTINUE && afterCell) {
      FReadStream->Release(FReadStream->Tell());
      continue;
    }
    afterCell = false;
    // CONTINUE records join the group before them; so do consecutive
    // MSODRAWINGGROUP records. In a chart sheet every record stands alone.
    // A group whose last CONTINUE is cut short is dispatched with what came.
    const bool continues = read == 1 && FContext != ctxChartSheet && !group.empty() &&
                           (id == kCONTINUE || (groupId == kMSODRAWINGGROUP && id == kMSODRAWINGGROUP));
    if (!continues) {
      if (!group.empty()) {
        FGroupPos = groupPos;
        bodies.clear();
        for (const TBody& b : group) bodies.push_back(FReadStream->Held(b.pos, b.size));
        int r;
        try {
          r = DispatchRecord(groupId, TXLSRecordGroup(bodies.data(), bodies.size()));
        } catch (const TMsoError&) {
          FDrawingFailed = true;
          r = -1;
        }
        if (r == 1) r = FStop;
        if (r != 1) res = r;
        if (FMeter.Exceeded()) res = xlsMemoryBudgetExceeded;
        group.clear();
      }
      // Nothing before this record is looked at again.
      FReadStream->Release(at);
    }
    if (read == 1 && res == 1) {
      if (!continues && FContext == ctxWorksheet && IsLoopRecord(id) && !FInCustomView) {
        groupId = id;
        groupPos = pos;
        // The cell records after it, as long as they lie whole in the window.
        do {
          TakeCellRecord(id, body);
          if (FStop != 1) res = FStop;
          if (FMeter.Exceeded()) res = xlsMemoryBudgetExceeded;
        } while (res == 1 && FReadStream->TakeWholeRecord(id, body, [](uint16_t next) {
                   return next == kCONTINUE || IsLoopRecord(next);
                 }));
        FlushNumberRun();
        if (FMeter.Exceeded()) res = xlsMemoryBudgetExceeded;
        FReadStream->Release(FReadStream->Tell());
        afterCell = true;
        continue;
      }
      if (!continues) {
        groupId = id;
        groupPos = pos;
      }
      group.push_back({FReadStream->Tell() - size, size});
    }
  } while (res == 1);
  // The records end at a partial header (100) or a body cut short (-1).
  if (res == read && (read == 100 || read == -1)) res = EndOfStream(pos);
  return res;
}

int TXLSReader::EndOfStream(uint32_t EndPos) const {
  (void)EndPos;
  if (FContext != ctxNone) return xlsStreamCutShort;
  // Outside any substream the end is the normal one, bytes that do not make
  // a record included, unless a sheet's substream never came.
  for (size_t i = 0; i < FSheetOffsets.size(); ++i)
    if (i >= FSheetRead.size() || !FSheetRead[i]) return xlsStreamCutShort;
  return 1;
}

int TXLSReader::DispatchRecord(uint16_t Id, TXLSRecordGroup Group) {
  if (Id == kEOF) {
    switch (FContext) {
      case ctxGlobals:
        CloseGlobals();
        break;
      case ctxEmbeddedChart:
        EndChart(Group);
        FContext = ctxWorksheet;
        return 1;
      case ctxChartSheet:
        EndChart(Group);
        break;
      case ctxWorksheet:
        if (FCells) FinishSheet(true);
        FSheet.reset();
        FCells = nullptr;
        FStringRow = -1;
        break;
      default:
        break;
    }
    FContext = ctxNone;
    return 1;
  }
  switch (FContext) {
    case ctxNone:
      // Only a BOF opens a substream; anything else (the zero fill after the
      // last EOF, substreams of unknown kinds) is passed over.
      if (Id == kBOF && !Group.empty()) return ParseBOF(TXLSCursor(Group[0]));
      return 1;
    case ctxGlobals:
      return ParseGlobalsRecord(Id, Group);
    case ctxWorksheet:
      return ParseSheetRecord(Id, Group);
    default:
      return ParseChartRecord(Id, Group);
  }
}

int TXLSReader::ParseBOF(TXLSCursor c) {
  // A BOF too short for its fields opens nothing: its records are passed
  // over up to its EOF, and it takes no sheet number.
  if (c.Size() <= 4) {
    FSkippedBOF = true;
    return 1;
  }
  // BIFF5 EXTERNSHEET entries belong to the substream they stand in.
  FExcel5LinkTable.clear();
  uint16_t version, type;
  c.Read(version, type);
  switch (type) {
    case kBOFGlobals:
      // Only BIFF5 (also written by Excel 95) and BIFF8 are read; an older or
      // unknown version would be parsed with the wrong record layouts.
      if (version != kBIFF5Version && version != kBIFF8Version) return -3;
      FBiffVersion = version;
      FContext = ctxGlobals;
      FSawGlobals = true;
      break;
    case kBOFWorksheet:
      // Without globals the sheet's own BOF tells the record layouts.
      if (!FSawGlobals && (version == kBIFF5Version || version == kBIFF8Version)) FBiffVersion = version;
      ++FSheetCount;
      FIsFitToPages = false;
      FFrozen = false;
      FSheetIndex = SheetOfSubstream(FGroupPos);
      if (FSheetIndex > 0) {
        FContext = ctxWorksheet;
        BeginSheet();
      }
      break;
    case kBOFChart:
      ++FSheetCount;
      FContext = ctxChartSheet;
      FSheetIndex = SheetOfSubstream(FGroupPos);
      if (auto sheet = FBook.GetWorksheets().Sheet(FSheetIndex)) sheet->SetChartSheet(true);
      BeginChart(c);
      break;
    default:
      break;
  }
  return 1;
}

int32_t TXLSReader::SheetOfSubstream(uint32_t Pos) {
  PlaceSheets();
  int32_t index = 0;
  if (const auto at = FSheetAtOffset.find(Pos); at != FSheetAtOffset.end() && !FSheetRead[size_t(at->second - 1)]) {
    index = at->second;
  } else {
    while (FNextByOrder < FSheetsByOrder.size() && FSheetRead[size_t(FSheetsByOrder[FNextByOrder] - 1)])
      ++FNextByOrder;
    if (FNextByOrder < FSheetsByOrder.size()) index = FSheetsByOrder[FNextByOrder++];
  }
  TXLSWorkSheets& sheets = FBook.GetWorksheets();
  if (index == 0) {
    // A substream that no BOUNDSHEET announces still becomes a sheet.
    if (sheets.GetCount() >= kMaxSheets) {
      FStop = xlsTooManySheets;
      return 0;
    }
    if (!sheets.NewSheet(sheets.GetCount() + 1, sheets.GetNewName(FNextSheetName))) return 0;
    ChargeSheet();
    index = sheets.GetCount();
  }
  if (FSheetRead.size() < size_t(index)) FSheetRead.resize(size_t(index), 0);
  FSheetRead[size_t(index - 1)] = 1;
  return index;
}

void TXLSReader::PlaceSheets() {
  if (FSheetsPlaced) return;
  FSheetsPlaced = true;
  FSheetRead.assign(size_t(FBook.GetWorksheets().GetCount()), 0);
  for (size_t i = 0; i < FSheetOffsets.size(); ++i) {
    const uint32_t offset = FSheetOffsets[i];
    const int32_t sheet = static_cast<int32_t>(i + 1);
    // The first of several BOUNDSHEETs that name one offset takes it.
    const bool atBOF = FReadStream->HoldsBOF(offset, kBOFWorksheet) || FReadStream->HoldsBOF(offset, kBOFChart);
    if (!atBOF || !FSheetAtOffset.emplace(offset, sheet).second) FSheetsByOrder.push_back(sheet);
  }
}

void TXLSReader::CloseGlobals() {
  // The fonts the file defines are its defaults: a save writes them all back
  // in their places, so that the file's font numbers keep their meaning.
  if (FFontCount > 5) FXFList->GetFonts().SetDefaultCount(FFontCount - 1);
  FContext = ctxNone;
  PlaceSheets();
  ReadNames();
}

void TXLSReader::ReadNames() {
  if (FNameRecords.empty()) return;
  TXLSCustomNames& names = FBook.Names();
  TXLSWorkSheets& sheets = FBook.GetWorksheets();
  struct TMade {
    TXLSCustomName* Name;
    TXLSNameRecord Record;
  };
  std::vector<TMade> made;
  made.reserve(FNameRecords.size());
  // All names first, so that a formula may use a name of a later record.
  for (const auto& [ordinal, bytes] : FNameRecords) {
    TXLSNameRecord rec;
    if (!ParseNameRecord(bytes, Biff8(), FTextCodePage, rec)) continue;
    // The sheet index counts BOUNDSHEET positions, as XTIs do; a BIFF5 name
    // without one names its sheet's EXTERNSHEET entry.
    int32_t index = 0;
    if (rec.SheetIndex > 0) {
      if (rec.SheetIndex <= FBoundSheets.size()) index = FBoundSheets[rec.SheetIndex - 1];
    } else if (!Biff8() && rec.ExternSheet > 0 && rec.ExternSheet <= FExcel5LinkTable.size() &&
               !FExcel5LinkTable[rec.ExternSheet - 1].empty()) {
      index = sheets.GetIndexByName(FExcel5LinkTable[rec.ExternSheet - 1]);
    }
    const auto sheet = index > 0 ? sheets.Sheet(index) : nullptr;
    const bool hidden = (rec.Options & kNameHidden) != 0;
    TXLSCustomName* n = names.Add(ordinal, rec.Name, hidden, sheet ? sheet->GetSheetID() : 0);
    if (!n) continue;
    n->FBuiltIn = rec.BuiltIn;
    n->FOptions = rec.Options;
    n->FShortcut = rec.Shortcut;
    made.push_back({n, std::move(rec)});
  }
  TXLSCalculator& calc = FBook.Calculator();
  calc.SetFileFormat(GetFileFormat());
  calc.GetFormula().SetCodePage(FTextCodePage);
  for (auto& m : made) {
    if (m.Record.FormulaSize == 0) continue;
    auto f = calc.GetTranslatedFormula(m.Record.Formula, 0, m.Record.FormulaSize, FBiffVersion);
    // A formula that could not be written back leaves the name standing for nothing.
    if (f && CanKeep(*f->FTree, calc.GetFormula(), FBook.ExternRefs())) m.Name->FFormula = std::move(f);
  }
  FNameRecords.clear();
}

int TXLSReader::FinishRead() {
  // Globals cut short before their EOF still give their names.
  ReadNames();
  TXLSWorkSheets& sheets = FBook.GetWorksheets();
  for (int i = 1; i <= sheets.GetCount(); ++i) sheets.Sheet(i)->FinishAutofilterRead();
  if (auto first = sheets.Sheet(FFirstSheetIndex + 1)) first->SetFirstSheet();
  if (FActiveSheetIndex < FSheetCount)
    if (auto active = sheets.Sheet(FActiveSheetIndex + 1)) active->Activate();
  return 1;
}

// ---- text ----

std::u16string TXLSReader::ReadText(TXLSCursor& c, size_t CountSize) const {
  // The characters present: a text cut short by its record is kept as far as it goes.
  return c.BiffString(CountSize, Biff8(), FTextCodePage);
}

// ---- workbook globals ----

int TXLSReader::ParseGlobalsRecord(uint16_t Id, TXLSRecordGroup Group) {
  if (Group.empty() || Group[0].empty()) return 1;
  const std::span<const uint8_t> body = Group[0];
  TXLSCursor c(body);
  switch (Id) {
    case kREFMODE:
      if (const uint16_t v = c.U16(); c.Ok()) FBook.SetReferenceStyle(v);
      break;
    case kPROTECT:
      if (c.U16() == 1) FBook.ProtectState().SetProtected(true);
      break;
    case kPASSWORD:  // verifier 0 is "no password": PROTECT alone says whether it is protected
      if (const uint16_t v = c.U16(); c.Ok()) {
        const bool wasProtected = FBook.ProtectState().isProtected();
        FBook.ProtectState().ProtectEncode(v);
        FBook.ProtectState().SetProtected(wasProtected);
      }
      break;
    case kEXTERNSHEET:
      ParseExternSheet(Group);
      break;
    case kNAME: {
      // Every NAME counts, also one that is skipped later: formulas name them by ordinal.
      const std::span<const uint8_t> all = GroupBytes(Group);
      FMeter.Add(all.size());
      FNameRecords.emplace_back(++FNameIndex, std::vector<uint8_t>(all.begin(), all.end()));
      break;
    }
    case kEXTERNNAME:
    case kXCT:
    case kCRN:
      ParseLinkRecord(Id, Group);
      break;
    case kDATEMODE:
      if (const uint16_t v = c.U16(); c.Ok()) {
        FDateMode1904 = v == 1;
        FBook.SetDate1904(FDateMode1904);
      }
      break;
    case kFILEPASS:
      return FReadStream->ParseFilePass(body);
    case kMSODRAWINGGROUP:
      if (Biff8() && !FBook.GetDisableGraphics()) return FBook.DrawingGroup().Parse(Group);
      break;
    case kFONT:
      return tessel::ParseFont(c, Biff8(), FTextCodePage, FXFList->GetFonts(), FFontCount++);
    case kWINDOW1:
      if (c.Has(16)) {
        c.Skip(10);
        c.Read(FActiveSheetIndex, FFirstSheetIndex);
      }
      break;
    case kCODEPAGE:
      if (const uint16_t v = c.U16(); c.Ok()) {
        FCodePage = v;
        FTextCodePage = TextCodePage(FCodePage);
        // A BIFF5 file saved back as BIFF5 writes its text in the page it was
        // read in. BIFF8 text is UTF-16 or Latin-1: its CODEPAGE says nothing
        // about the page a later BIFF5 save should use.
        if (!Biff8() && FCodePage != 1200) FBook.SetCodePage(FTextCodePage);
      }
      break;
    case kBOUNDSHEET:
      ParseBoundSheet(c);
      break;
    case kPALETTE:
      ParsePalette(c);
      break;
    case kXF:
      tessel::ParseXF(c, Biff8(), *FXFList, FXFCount++);
      break;
    case kSST:
      FSST->ParseSST(Group, FStringTable);
      break;
    case kSUPBOOK:
      ParseLinkRecord(Id, Group);
      break;
    case kCODENAME:
      if (c.Has(4)) FBook.SetVBAObjectName(ParseCodeName(c));
      break;
    case kSTYLE:
      tessel::ParseStyle(c, Biff8(), FTextCodePage, *FXFList);
      break;
    case kFORMAT:
      tessel::ParseFormat(c, Biff8(), FTextCodePage, FXFList->GetFormats());
      break;
    case kBOF:
      // A BOF inside the globals: they end here, and the BOF opens the next substream.
      CloseGlobals();
      return DispatchRecord(Id, Group);
    default:
      break;
  }
  return 1;
}

void TXLSReader::ParseBoundSheet(TXLSCursor c) {
  // Stream offset, visibility, kind, name.
  uint32_t offset;
  uint8_t visibility, type;
  if (!c.Has(7) || !c.Read(offset, visibility, type)) return;
  // Worksheets (dialog sheets among them) and chart sheets have substreams
  // that become sheets; macro sheets and modules do not.
  // XTIs name sheets by their BOUNDSHEET position, counting every kind.
  const size_t position = FBoundSheets.size();
  if (position <= 0xFFFF) FBoundSheets.push_back(0);
  if (type != 0 && type != 2) return;
  TXLSWorkSheets& sheets = FBook.GetWorksheets();
  if (sheets.GetCount() >= kMaxSheets) {
    FStop = xlsTooManySheets;
    return;
  }
  // A name the collection refuses (empty, too long, a reserved character, a
  // duplicate) gives the sheet a new name.
  std::u16string name = ReadText(c, 1);
  if (!sheets.CheckName(0, name)) name = sheets.GetNewName(FNextSheetName);
  std::shared_ptr<TXLSWorksheet> sheet = sheets.NewSheet(sheets.GetCount() + 1, std::move(name));
  if (!sheet) return;
  ChargeSheet();
  if (position <= 0xFFFF) FBoundSheets[position] = sheets.GetCount();
  FSheetOffsets.push_back(offset);
  // A sheet announced after the substreams began (in a second globals
  // substream) takes the next substreams in order.
  if (FSheetsPlaced) {
    FSheetRead.resize(size_t(sheets.GetCount()), 0);
    FSheetsByOrder.push_back(sheets.GetCount());
  }
  sheet->SetVisible(Variant(static_cast<int>(visibility)));
}

void TXLSReader::ParsePalette(TXLSCursor c) {
  const uint16_t announced = c.U16();
  if (!c.Ok()) return;
  // Colours as R, G, B and an unused byte; the count is believed as far as the bytes go.
  const size_t count = std::min<size_t>({announced, c.Left() / 4, 56});
  for (size_t k = 0; k < count; ++k) {
    uint8_t r, g, b, unused;
    c.Read(r, g, b, unused);
    FBook.SetCustomColor(static_cast<int>(k + 1), 0, uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16));
  }
}

void TXLSReader::ParseExternSheet(TXLSRecordGroup Group) {
  if (!Biff8()) {
    // One entry per record: a sheet of this workbook ("\x03" + name), or
    // another kind, which names no sheet.
    if (FExcel5LinkTable.size() >= 0xFFFF) return;
    TXLSCursor c(Group[0]);
    std::u16string name;
    if (c.Size() > 2 && c.Skip(1) && c.U8() == 3) name = c.Chars8(c.Left(), FTextCodePage);
    FExcel5LinkTable.push_back(std::move(name));
    return;
  }
  // BIFF8 has one EXTERNSHEET, in the globals; the XTIs may go on in CONTINUE records.
  if (FContext != ctxGlobals || FExternSheetRead) return;
  FExternSheetRead = true;
  TXLSGroupCursor c(Group);
  uint16_t count;
  if (!c.Word(count)) return;
  auto sheetOf = [&](uint16_t position) {
    return position < FBoundSheets.size() ? FBoundSheets[position] : 0;
  };
  TqxExternSheetSheet& refs = FBook.ExternRefs();
  const TXLSSupBook& books = refs.GetSupBook();
  for (int32_t i = 1; i <= count; ++i) {
    uint16_t book, first, last;
    if (!c.Word(book) || !c.Word(first) || !c.Word(last)) break;
    // Sheets of another workbook keep the numbers the file gives them.
    if (books.IsSelfBook(book)) refs.AddExtern(i, book, sheetOf(first), sheetOf(last), first, last);
    else refs.AddExtern(i, book, int32_t{first} + 1, int32_t{last} + 1);
  }
}

int TXLSReader::ParseLinkRecord(uint16_t Id, TXLSRecordGroup Group) {
  // BIFF8 only: a BIFF5 file's links are its EXTERNSHEET entries.
  if (!Biff8()) return 1;
  const std::span<const uint8_t> body = GroupBytes(Group);
  TXLSSupBook& books = FBook.ExternRefs().GetSupBook();
  const uint64_t before = books.GetDataBytes();
  int res;
  if (Id == kSUPBOOK) res = books.Parse(body);
  else if (Id == kEXTERNNAME) res = books.ParseExternalName(body);
  else res = books.ParseCachedValues(Id, body);
  FMeter.Add(books.GetDataBytes() - before);
  // A damaged link record is passed over; the read goes on.
  return res;
}

std::u16string TXLSReader::ParseCodeName(TXLSCursor c) const {
  // Always the BIFF8 form: a character count, an option byte, the characters
  // (as far as they are present).
  const uint16_t count = c.U16();
  const bool wide = (c.U8() & 0x01) != 0;
  return wide ? c.Utf16(count) : Biff8() ? c.Latin1(count) : c.Chars8(count, FTextCodePage);
}

}  // namespace tessel
