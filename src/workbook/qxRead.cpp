// The reader's open, record loop and workbook-globals records.
#include "workbook/qxRead.h"

#include <algorithm>

#include "formula/qxCalc.h"
#include "formula/qxExternRefs.h"
#include "platform/CodePage.h"
#include "records/qxStream.h"
#include "records/qxVBA.h"
#include "workbook/qxHandle.h"
#include "workbook/qxUnits.h"

namespace tessel {

namespace {

constexpr uint16_t kBOF = 0x0809;
constexpr uint16_t kEOF = 0x000A;
constexpr uint16_t kCONTINUE = 0x003C;
constexpr uint16_t kMSODRAWINGGROUP = 0x00EB;

// BOF substream types.
constexpr uint16_t kBofGlobals = 0x0005;
constexpr uint16_t kBofWorksheet = 0x0010;
constexpr uint16_t kBofChart = 0x0020;

constexpr uint16_t kBiff5 = 0x0500;
constexpr uint16_t kBiff8 = 0x0600;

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

int OpeqxHandleFile(TXLSWorkbook& Book, const std::string& FileName, std::u16string_view Password,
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

int OpeqxHandleStream(TXLSWorkbook& Book, TStream& Stream, std::u16string_view Password, int& FileFormat) {
  try {
    TXLSReader reader(Book, std::u16string(Password));
    const int res = reader.Open(Stream);
    if (res == 1) FileFormat = reader.GetFileFormat();
    return res;
  } catch (...) {
    return -1;
  }
}

bool ReadGroupChars(TXLSGroupCursor& c, size_t count, bool wide, std::u16string& out) {
  while (count > 0) {
    const size_t left = c.LeftInBody();
    if (left == 0 || (wide && left < 2)) {
      // The characters go on in the next body, behind a new option byte (an
      // odd byte left over is not a character).
      uint8_t option;
      if (!c.NextBody() || !c.Byte(option)) return false;
      wide = (option & 0x01) != 0;
      continue;
    }
    const size_t take = std::min(count, wide ? left / 2 : left);
    if (wide)
      AppendUtf16(out, c.Here(), take);
    else
      AppendLatin1(out, c.Here(), take);
    c.Skip(wide ? 2 * take : take);
    count -= take;
  }
  return true;
}

// ---- TXLSReader ----

TXLSReader::TXLSReader(TXLSWorkbook& Book, std::u16string Password)
    : FBook(Book), FReadStream(std::make_unique<TXLSReadStream>(std::move(Password))) {}

TXLSReader::~TXLSReader() {
  // A read that stopped on an exception leaves no cell pointing at a freed root.
  try {
    if (FCells) FinishSheet(false);
  } catch (...) {
  }
  ReleaseStringTable();
  FBook._Extern().SetExcel5ExternID2Name(nullptr);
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
  FBook._Clear();
  FSST = &FBook._SST();
  FXFList = &FBook._XFList();
  // The first four fonts are the defaults of any workbook; a file with more
  // fonts makes all of its own defaults at the globals' end.
  FXFList->GetFonts().SetDefaultCount(4);

  // BIFF5 formulas name the sheets of their EXTERNSHEET entries through the
  // reader's link table while it reads.
  FBook._Extern().SetExcel5ExternID2Name([this](int32_t id) {
    return id >= 1 && static_cast<size_t>(id) <= FExcel5LinkTable.size() ? FExcel5LinkTable[static_cast<size_t>(id - 1)]
                                                                        : std::u16string();
  });
  int res = ReadRecords();
  // A stream that ended inside a worksheet: its formulas are settled as at its EOF.
  if (FCells) FinishSheet(true);
  FBook._Extern().SetExcel5ExternID2Name(nullptr);
  // A stream without a workbook-globals substream is not a BIFF5/BIFF8 workbook.
  if (res == 1 && !FSawGlobals) res = -3;
  if (res == 1) res = FinishRead();
  ReleaseStringTable();
  FSheet.reset();
  FCells = nullptr;

  FReadStream->CloseStream();
  if (res == 1) KeepVBA();
  FReadStream->CloseStorage();
  return res;
}

void TXLSReader::KeepVBA() {
  const platform::CompoundReader* storage = FReadStream->GetStorage();
  if (!storage) return;
  // The kept elements are a courtesy: a damaged one is dropped, the read stands.
  try {
    auto vba = std::make_unique<TXLSFileStorage>(FBiffVersion < kBiff8 ? u"_VBA_PROJECT" : u"_VBA_PROJECT_CUR");
    if (vba->Load(*storage, platform::CompoundReader::RootId) == 1) FBook._SetVBA(std::move(vba));
  } catch (...) {
  }
  try {
    auto ctls = std::make_unique<TXLSFileStream>(u"Ctls");
    if (ctls->Load(*storage, platform::CompoundReader::RootId) == 1) FBook._SetCtls(std::move(ctls));
  } catch (...) {
  }
}

int TXLSReader::ReadRecords() {
  // The group holds views into the stream's buffer: no body is copied.
  std::vector<std::span<const uint8_t>> group;
  group.reserve(16);
  uint16_t groupId = 0;
  int res;
  do {
    uint16_t id = 0, size = 0;
    std::span<const uint8_t> body;
    const int read = FReadStream->ReadHeader(id, size) == 1 ? FReadStream->ReadBody(size, body) : 100;
    // CONTINUE records join the group before them; so do consecutive
    // MSODRAWINGGROUP records. In a chart sheet every record stands alone.
    const bool continues = read != 100 && FContext != ctxChartSheet && !group.empty() &&
                           (id == kCONTINUE || (groupId == kMSODRAWINGGROUP && id == kMSODRAWINGGROUP));
    res = read;
    if (!continues) {
      const int r = DispatchRecord(groupId, TXLSRecordGroup(group.data(), group.size()));
      if (r != 1) res = r;
      group.clear();
    }
    if (read == 1) {
      if (!continues) groupId = id;
      group.push_back(body);
    }
  } while (res == 1);
  // The end of the stream outside any substream is the normal end.
  if (res == 100 && FContext == ctxNone) res = 1;
  return res;
}

int TXLSReader::DispatchRecord(uint16_t Id, TXLSRecordGroup Group) {
  if (Id == kEOF) {
    switch (FContext) {
      case ctxGlobals:
        CloseGlobals();
        break;
      case ctxEmbeddedChart:
        FContext = ctxWorksheet;
        return 1;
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
      if (Id == kBOF && !Group.empty()) return ParseBOF(TXLSRecordBody(Group[0]));
      return 1;
    case ctxGlobals:
      return ParseGlobalsRecord(Id, Group);
    case ctxWorksheet:
      return ParseSheetRecord(Id, Group);
    default:
      // Charts are kept by the drawing layer; until it reads them their
      // records are passed over up to their EOF.
      return 1;
  }
}

int TXLSReader::ParseBOF(TXLSRecordBody Body) {
  if (Body.Size() <= 4) return 1;
  // BIFF5 EXTERNSHEET entries belong to the substream they stand in.
  FExcel5LinkTable.clear();
  const uint16_t version = Body.Word(0);
  const uint16_t type = Body.Word(2);
  switch (type) {
    case kBofGlobals:
      // Only BIFF5 (also written by Excel 95) and BIFF8 are read; an older or
      // unknown version would be parsed with the wrong record layouts.
      if (version != kBiff5 && version != kBiff8) return -3;
      FBiffVersion = version;
      FContext = ctxGlobals;
      FSawGlobals = true;
      break;
    case kBofWorksheet:
      ++FSheetCount;
      FIsFitToPages = false;
      FFrozen = false;
      if (FSheetCount <= kMaxSheets) {
        FContext = ctxWorksheet;
        BeginSheet();
      }
      break;
    case kBofChart:
      ++FSheetCount;
      FContext = ctxChartSheet;
      if (FSheetCount <= kMaxSheets)
        if (auto sheet = FBook.GetWorksheets().Get(FSheetCount)) sheet->_SetChartSheet(true);
      break;
    default:
      break;
  }
  return 1;
}

void TXLSReader::CloseGlobals() {
  // The fonts the file defines are its defaults: a save writes them all back
  // in their places, so that the file's font numbers keep their meaning.
  if (FFontCount > 5) FXFList->GetFonts().SetDefaultCount(FFontCount - 1);
  FContext = ctxNone;
}

int TXLSReader::FinishRead() {
  IXLSWorkSheets& sheets = FBook.GetWorksheets();
  if (auto first = sheets.Get(FFirstSheetIndex + 1)) first->SetFirstSheet();
  if (FActiveSheetIndex < FSheetCount)
    if (auto active = sheets.Get(FActiveSheetIndex + 1)) active->Activate();
  return 1;
}

// ---- text ----

void TXLSReader::Append8(std::u16string& Out, const uint8_t* Data, size_t Count) const {
  if (Count == 0) return;
  if (Biff8()) {
    AppendLatin1(Out, Data, Count);
  } else {
    Out += platform::DecodeCodePage(Data, Count, FTextCodePage);
  }
}

bool TXLSReader::ReadString(TXLSRecordBody Body, size_t At, size_t CountSize, std::u16string& Out) const {
  Out.clear();
  if (!Body.Has(At + CountSize)) return false;
  size_t count = CountSize == 1 ? Body.Byte(At) : Body.Word(At);
  size_t pos = At + CountSize;
  if (count == 0) return true;
  bool wide = false;
  if (Biff8()) {
    const uint8_t option = Body.Byte(pos++);
    wide = (option & 0x01) != 0;
    if (option & 0x08) pos += 2;  // formatting run count
    if (option & 0x04) pos += 4;  // extension size
  }
  const size_t left = Body.Left(pos);
  count = std::min(count, wide ? left / 2 : left);
  if (wide)
    AppendUtf16(Out, Body.Data() + pos, count);
  else
    Append8(Out, Body.Data() + pos, count);
  return true;
}

// ---- workbook globals ----

int TXLSReader::ParseGlobalsRecord(uint16_t Id, TXLSRecordGroup Group) {
  if (Group.empty() || Group[0].empty()) return 1;
  const TXLSRecordBody b(Group[0]);
  switch (Id) {
    case 0x000F:  // REFMODE
      if (b.Has(2)) FBook.SetReferenceStyle(b.Word(0));
      break;
    case 0x0012:  // PROTECT
      if (b.Word(0) == 1) FBook._Protect().SetProtected(true);
      break;
    case 0x0013:  // PASSWORD
      if (b.Has(2)) FBook._Protect().ProtectEncode(b.Word(0));
      break;
    case 0x0017:  // EXTERNSHEET
      ParseExternSheet(Group);
      break;
    case 0x0018:  // NAME: numbered for the formulas that refer to it
      ++FNameIndex;
      break;
    case 0x0023:  // EXTERNNAME
      return FBook._Extern().GetSupBook().ParseExternalName(Group[0]);
    case 0x0022:  // DATEMODE
      if (b.Has(2)) {
        FDateMode1904 = b.Word(0) == 1;
        FBook.SetDate1904(FDateMode1904);
      }
      break;
    case 0x002F:  // FILEPASS
      return FReadStream->ParseFilePass(Group[0]);
    case 0x0031:  // FONT
      return ParseFont(b);
    case 0x003D:  // WINDOW1
      if (b.Has(16)) {
        FActiveSheetIndex = b.Word(10);
        FFirstSheetIndex = b.Word(12);
      }
      break;
    case 0x0042:  // CODEPAGE
      if (b.Has(2)) {
        FCodePage = b.Word(0);
        FTextCodePage = TextCodePage(FCodePage);
        // A BIFF5 file saved back as BIFF5 writes its text in the page it was read in.
        if (FCodePage != 1200) FBook.SetCodePage(FTextCodePage);
      }
      break;
    case 0x0085:  // BOUNDSHEET
      ParseBoundSheet(b);
      break;
    case 0x0092:  // PALETTE
      ParsePalette(b);
      break;
    case 0x00E0:  // XF
      ParseXF(b);
      break;
    case 0x00FC:  // SST
      ParseSST(Group);
      break;
    case 0x01AE:  // SUPBOOK
      return FBook._Extern().GetSupBook().Parse(Group[0]);
    case 0x01BA:  // CODENAME
      if (b.Has(4)) {
        std::u16string name;
        ParseCodeName(b, name);
        FBook._SetVBAObjectName(std::move(name));
      }
      break;
    case 0x0293:  // STYLE
      ParseStyle(b);
      break;
    case 0x041E:  // FORMAT
      ParseFormat(b);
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

int TXLSReader::ParseFont(TXLSRecordBody Body) {
  TXLSFontList& fonts = FXFList->GetFonts();
  const int32_t index = FFontCount++;
  bool ok = Body.Has(15);
  TXLSFontFields f;
  f.Name.clear();
  if (ok) {
    f.Height = Body.Word(0);
    const uint16_t options = Body.Word(2);
    f.Color = Body.Word(4);
    f.Bold = Body.Word(6) > 400;
    f.Italic = (options & 0x02) != 0;
    f.Strikeout = (options & 0x08) != 0;
    f.Outline = (options & 0x10) != 0;
    f.Shadow = (options & 0x20) != 0;
    const uint16_t escapement = Body.Word(8);
    f.SubScript = (escapement & 0x02) != 0;
    f.SuperScript = (escapement & 0x01) != 0;
    f.Underline = Body.Byte(10);
    f.Family = Body.Byte(11);
    f.CharSet = Body.Byte(12);
    const size_t length = Body.Byte(14);
    if (!Biff8()) {
      ok = Body.Has(15 + length);
      if (ok) Append8(f.Name, Body.Data() + 15, length);
    } else if (Body.Byte(15) == 1) {
      ok = Body.Has(16 + 2 * length);
      if (ok) AppendUtf16(f.Name, Body.Data() + 16, length);
    } else {
      ok = Body.Has(16 + length);
      if (ok) Append8(f.Name, Body.Data() + 16, length);
    }
  }
  if (!ok) {
    fonts.SetKeyItem(index, fonts.GetDefaultKey());
    return -1;
  }
  fonts.SetKeyItem(index, MakeFontKey(f));
  return 1;
}

void TXLSReader::ParseXF(TXLSRecordBody Body) {
  // Short records read as zeros beyond their end, so that every XF keeps its
  // number and the cells that refer to later ones find them.
  TXLSXFFields f;
  const uint16_t font = Body.Word(0);
  // The file's font number 4 does not exist: font 5 is the fifth FONT record.
  f.Font = font > 4 ? static_cast<uint16_t>(font - 1) : font;
  f.NumFormat = Body.Word(2);
  const uint16_t type = Body.Word(4);
  f.Protection = static_cast<uint8_t>(type & 0x07);
  f.Parent = static_cast<uint16_t>(type >> 4);
  f.Align = Body.Byte(6);
  if (Biff8()) {
    f.Rotation = Body.Byte(7);
    f.Indent = Body.Byte(8);
    f.Border1 = Body.Long(10);
    const uint32_t border2 = Body.Long(14);
    f.Border2 = border2 & 0x03FFFFFF;
    f.Pattern = static_cast<uint8_t>(border2 >> 26);
    f.PatternColors = Body.Word(18);
    f.Used = static_cast<uint8_t>(Body.Byte(9) >> 2);
  } else {
    static constexpr uint8_t kOrientation[4] = {0, 255, 90, 180};
    const uint8_t b7 = Body.Byte(7);
    f.Rotation = kOrientation[b7 & 3];
    f.Indent = 0;
    const uint32_t w10 = Body.Word(10), w12 = Body.Word(12), w14 = Body.Word(14);
    f.Border1 = ((w12 >> 3) & 0x7)                 // left line style
                | (((w12 >> 6) & 0x7) << 4)        // right line style
                | ((w12 & 0x7) << 8)               // top line style
                | (((w10 >> 6) & 0x7) << 12)       // bottom line style
                | ((w14 & 0x7F) << 16)             // left colour
                | (((w14 >> 7) & 0x7F) << 23);     // right colour
    f.Border2 = ((w12 >> 9) & 0x7F)                // top colour
                | (((w10 >> 9) & 0x7F) << 7);      // bottom colour
    f.Pattern = static_cast<uint8_t>((Body.Long(8) >> 16) & 0x3F);
    f.PatternColors = Body.Word(8);
    f.Used = static_cast<uint8_t>(b7 >> 2);
  }
  FXFList->SetKeyItem(FXFCount, MakeXFKey(f));
  ++FXFCount;
}

void TXLSReader::ParseStyle(TXLSRecordBody Body) {
  if (!Body.Has(2)) return;
  const uint16_t w = Body.Word(0);
  const int32_t xf = w & 0x0FFF;
  // A style of an XF the file never defined would name another one on a save.
  if (xf >= FXFList->GetListSize()) return;
  TXLSStyles& styles = FXFList->GetStyles();
  if (w & 0x8000) {
    if (!Body.Has(3)) return;
    styles.AddBuiltinStyle(Body.Byte(2), xf);
    FXFList->IncReferredCount(xf);
    return;
  }
  std::u16string name;
  ReadString(Body, 2, Biff8() ? 2 : 1, name);
  if (name.empty()) return;
  styles.AddStyle(name, xf);
  FXFList->IncReferredCount(xf);
}

void TXLSReader::ParseFormat(TXLSRecordBody Body) {
  if (!Body.Has(2)) return;
  std::u16string text;
  if (!ReadString(Body, 2, Biff8() ? 2 : 1, text)) return;
  FXFList->GetFormats().SetItem(Body.Word(0), text);
}

void TXLSReader::ParseBoundSheet(TXLSRecordBody Body) {
  if (!Body.Has(7)) return;
  // Worksheets (dialog sheets among them) and chart sheets have substreams
  // that become sheets; macro sheets and modules do not.
  // XTIs name sheets by their BOUNDSHEET position, counting every kind.
  const size_t position = FBoundSheets.size();
  if (position <= 0xFFFF) FBoundSheets.push_back(0);
  const uint8_t type = Body.Byte(5);
  if (type != 0 && type != 2) return;
  IXLSWorkSheets& sheets = FBook.GetWorksheets();
  if (sheets.GetCount() >= kMaxSheets) return;
  std::u16string name;
  ReadString(Body, 6, 1, name);
  std::shared_ptr<IXLSWorksheet> sheet = sheets.Add();
  if (!sheet) return;
  if (position <= 0xFFFF) FBoundSheets[position] = sheets.GetCount();
  // A name the collection refuses (empty, too long, a reserved character, a
  // duplicate) leaves the sheet its new name.
  sheet->SetWorkSheetName(name);
  sheet->SetVisible(Variant(static_cast<int>(Body.Byte(4))));
}

void TXLSReader::ParsePalette(TXLSRecordBody Body) {
  if (!Body.Has(2)) return;
  const size_t present = Body.Left(2) / 4;
  const size_t count = std::min<size_t>({Body.Word(0), present, 56});
  for (size_t k = 0; k < count; ++k) {
    const size_t at = 2 + 4 * k;
    const uint32_t rgb = uint32_t(Body.Byte(at)) | (uint32_t(Body.Byte(at + 1)) << 8) |
                         (uint32_t(Body.Byte(at + 2)) << 16);
    FBook.SetCustomColor(static_cast<int>(k + 1), 0, rgb);
  }
}

void TXLSReader::ParseSST(TXLSRecordGroup Group) {
  const TXLSRecordBody first(Group[0]);
  FStringTotalCount = first.Long(4);
  TXLSGroupCursor c(Group);
  c.Skip(8);
  // Every string takes at least its 3-byte header: the count announced is
  // believed only as far as the bytes present can hold it.
  const size_t bound = c.TotalSize() / 3;
  FStringTable.reserve(std::min<size_t>(FStringTotalCount, bound) + FStringTable.size());
  std::u16string& text = FText;
  while (FStringTable.size() < FStringTotalCount) {
    uint16_t count;
    uint8_t option;
    if (!c.Word(count) || !c.Byte(option)) break;
    uint16_t runs = 0;
    uint32_t extension = 0;
    if ((option & 0x08) && !c.Word(runs)) break;
    if ((option & 0x04) && !c.Long(extension)) break;
    text.clear();
    const bool complete = ReadGroupChars(c, count, (option & 0x01) != 0, text);
    c.Skip(size_t(runs) * 4 + extension);  // formatting runs and the phonetic extension are not kept
    FStringTable.push_back(FSST->Add(CutCellText(text)));
    if (!complete) break;
  }
}

void TXLSReader::ParseExternSheet(TXLSRecordGroup Group) {
  if (!Biff8()) {
    // One entry per record: a sheet of this workbook ("\x03" + name), or
    // another kind, which names no sheet.
    if (FExcel5LinkTable.size() >= 0xFFFF) return;
    const TXLSRecordBody b(Group[0]);
    std::u16string name;
    if (b.Size() > 2 && b.Byte(1) == 3) Append8(name, b.Data() + 2, b.Size() - 2);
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
  TXLSOwnSheetRefs& refs = FBook._Extern();
  for (int32_t i = 1; i <= count; ++i) {
    uint16_t book, first, last;
    if (!c.Word(book) || !c.Word(first) || !c.Word(last)) break;
    refs.AddExtern(i, book, sheetOf(first), sheetOf(last));
  }
}

void TXLSReader::ParseCodeName(TXLSRecordBody Body, std::u16string& Out) const {
  // Always the BIFF8 form: a character count, an option byte, the characters.
  Out.clear();
  size_t count = Body.Word(0);
  const bool wide = (Body.Byte(2) & 0x01) != 0;
  const size_t left = Body.Left(3);
  count = std::min(count, wide ? left / 2 : left);
  if (wide)
    AppendUtf16(Out, Body.Data() + 3, count);
  else
    Append8(Out, Body.Data() + 3, count);
}

}  // namespace tessel
