// The workbook's table of sheet references (TqxExternSheetSheet) and its
// supporting workbooks (TXLSSupBook): the SUPBOOK records with the EXTERNNAME,
// XCT and CRN records that follow each one, and the XTIs of the BIFF8
// EXTERNSHEET record.
//
// A reference is one extern ID standing for a first and last sheet of one
// workbook. References into the workbook itself record sheet IDs, so they
// follow their sheets when these move; references into other workbooks keep
// the SUPBOOK position and sheet numbers of the file they were read from;
// references whose sheets are gone (XTIs with sheet 0xFFFF, sheets deleted
// since) share one XTI of the own SUPBOOK with sheet 0xFFFF.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formula/qxExternRefs.h"
#include "records/qxHash.h"

namespace tessel {

class TXLSBlob;

// A SUPBOOK, EXTERNNAME, XCT or CRN body the reader could not take as it is:
// the record is skipped (or, for a SUPBOOK, kept as far as its bytes go) and
// the read goes on.
constexpr int xlsBadLinkRecord = -20;

// One SUPBOOK record: the workbook itself, the add-in functions, or another
// workbook with its encoded file name and sheet names, and the records that
// followed it in the file (its external names and cached values).
class TXLSSupBookItem {
 public:
  struct TRecord {
    uint16_t Id = 0;
    std::vector<uint8_t> Body;
  };

  bool FSelfDoc = true;
  bool FIsAddinFunc = false;
  std::u16string FDocUrl;
  std::vector<std::u16string> FSheets;
  std::u16string FAddinFuncName;        // the name of the last EXTERNNAME read after it
  std::vector<std::u16string> FNames;   // EXTERNNAME texts in record order (ptgNameX index - 1)
  std::vector<uint8_t> FBody;           // the SUPBOOK body as read; empty for the workbook itself made here
  std::vector<TRecord> FRecords;        // EXTERNNAME, XCT and CRN bodies after it, in order

  // Reads one SUPBOOK body; texts are cut to the bytes present. 1, or
  // xlsBadLinkRecord when the body ends before what it announces.
  int Parse(std::span<const uint8_t> Data);
  // The file name as a formula shows it: the directory (decoded from the
  // encoded form; empty when the file name gives none) and the file's name.
  void GetDocPath(std::u16string& Dir, std::u16string& File) const;
};

// The SUPBOOK records of a workbook, at their positions (0, 1, ... in record order).
class TXLSSupBook {
 public:
  // One SUPBOOK body; the workbook's own SUPBOOK sets the self position. 1,
  // or xlsBadLinkRecord for a body cut short (the item keeps its position).
  int Parse(std::span<const uint8_t> Data);
  // One EXTERNNAME body, kept after the last SUPBOOK with its name. 1, or
  // xlsBadLinkRecord (nothing kept) for a body too short for its name or with
  // no SUPBOOK before it.
  int ParseExternalName(std::span<const uint8_t> Data);
  // An XCT or CRN body, kept after the last SUPBOOK. 1, or xlsBadLinkRecord
  // (nothing kept) with no SUPBOOK before it.
  int ParseCachedValues(uint16_t Id, std::span<const uint8_t> Data);
  // An own-workbook item at the next position, which becomes the self position.
  void AppendSelfBook();
  // The position of the workbook's own SUPBOOK: the one read, else the
  // position one appended now would take.
  int32_t GetSelfIndex() const noexcept { return FSelfIndex >= 0 ? FSelfIndex : GetCount(); }
  bool HasSelfBook() const noexcept { return FSelfIndex >= 0; }
  // Whether the XTIs of a SUPBOOK position point into the workbook itself: the
  // position of its own SUPBOOK, or 0 in a file that has no SUPBOOK at all. A
  // position of another workbook or of the add-ins never does, even while no
  // own SUPBOOK is known.
  bool IsSelfBook(int32_t Index) const noexcept {
    return FSelfIndex >= 0 ? Index == FSelfIndex : FArr.empty() && Index == 0;
  }
  int32_t GetCount() const noexcept { return static_cast<int32_t>(FArr.size()); }
  const TXLSSupBookItem* GetItem(int32_t Index) const noexcept {  // 0-based
    return Index >= 0 && Index < GetCount() ? &FArr[static_cast<size_t>(Index)] : nullptr;
  }
  // Bytes held for the records kept.
  uint64_t GetDataBytes() const noexcept { return FBytes; }
  // Every SUPBOOK in position order, each followed by the records read after
  // it; the own one with SheetsCount sheets (appended when there is none).
  // Each record goes to Put; the first result other than 1 stops and is returned.
  int Store(const std::function<int(std::unique_ptr<TXLSBlob>)>& Put, int32_t SheetsCount);

 private:
  std::vector<TXLSSupBookItem> FArr;
  int32_t FSelfIndex = -1;
  uint64_t FBytes = 0;
};

// The workbook's sheet references: one entry per extern ID, keyed by its
// decimal text, and a key per sheet range ("id1:id2", smaller sheet ID first,
// for the workbook itself; "book!n1:n2" for another workbook). XTI numbers
// come from CreateReferredList, in the order of the entry keys.
class TqxExternSheetSheet : public IXLSExternRefs {
 public:
  // Sheet ID of a name or -1: the sheet of exactly that name, else the first
  // whose name differs only in case.
  using TGetSheetIDByName = std::function<int32_t(std::u16string_view)>;
  // 1-based position of a sheet ID or -1.
  using TGetSheetIndexByID = std::function<int32_t(int32_t)>;
  // Name of the sheet at a 1-based position, empty outside.
  using TGetSheetNameByIndex = std::function<std::u16string(int32_t)>;
  // Number of sheets (for the BIFF5 self reference, count + 1).
  using TGetSheetCount = std::function<int32_t()>;
  // Sheet name of a BIFF5 EXTERNSHEET entry (1-based), empty when it names no sheet.
  using TExcel5ExternID2Name = std::function<std::u16string(int32_t)>;

  TqxExternSheetSheet(TGetSheetIDByName AGetSheetIDByName, TGetSheetIndexByID AGetSheetIndexByID,
                      TGetSheetNameByIndex AGetSheetNameByIndex, TGetSheetCount AGetSheetCount);
  ~TqxExternSheetSheet() override;

  // Names with a workbook part ("[Book2.xls]Sheet1", "C:\dir\[Book2.xls]Sheet1")
  // name a sheet of another workbook the file links to; other names, sheets of
  // the workbook itself.
  int32_t GetExternID(std::u16string_view Sheet1Name, std::u16string_view Sheet2Name) override;
  int32_t GetExternID(int32_t Sheet1Index, int32_t Sheet2Index) override;
  int32_t GetExternIDByNameID(int32_t NameID) override;
  int32_t GetExternIndex(int32_t ExternID) override;
  // References whose sheets are gone give the own SUPBOOK and sheet indexes 0.
  int GetSheetIndexes(int32_t ExternID, int32_t& SupBookIndex, int32_t& Sheet1Index,
                      int32_t& Sheet2Index) override;
  int GetSheetIDs(int32_t ExternID, int32_t& SupBookIndex, int32_t& Sheet1ID, int32_t& Sheet2ID) override;
  // 'First':'Last' for the workbook itself, '[Book2.xls]Sheet1' (with the
  // directory when the file name has one) for another workbook, #REF for
  // sheets that are gone.
  int GetSheetNames(int32_t ExternID, std::u16string& SheetNames) override;
  int32_t GetSelfBookIndex() override { return FSupBook.GetSelfIndex(); }
  int32_t GetExcel5BookExternID() override;
  bool FindAddInFunction(std::u16string_view Name, int32_t& ExternID, int32_t& Index) override;
  std::u16string GetExternNameText(int32_t ExternID, int32_t Index) override;

  // Name callbacks go to the workbook's name list; without one no name is known.
  void SetDefinedNames(IXLSDefinedNames* Names) noexcept { FNames = Names; }
  int32_t GetNameIDByName(std::u16string_view Name, int32_t CurSheetID) override {
    return FNames ? FNames->GetNameIDByName(Name, CurSheetID) : -1;
  }
  std::u16string GetNameByID(int32_t NameID) override { return FNames ? FNames->GetNameByID(NameID) : std::u16string(); }
  int32_t GetNameStoreIndexByID(int32_t NameID) override {
    return FNames ? FNames->GetNameStoreIndexByID(NameID) : -1;
  }
  int GetCalcRange(int32_t NameID, int32_t CurSheetIndex, std::shared_ptr<ICalcRangeList>& Range) override {
    if (FNames) return FNames->GetCalcRange(NameID, CurSheetIndex, Range);
    Range.reset();
    return -1;
  }

  // Extern ID for sheet IDs (made when missing, or the given ExternID when above 0); -1 for IDs below 1.
  int32_t AddExternIDBySheetID(int32_t ExternID, int32_t Sheet1ID, int32_t Sheet2ID);
  // The same for sheet names and for 1-based sheet indexes, with a given
  // extern ID (ExternID < 1: an existing one or a new one); -1 for a sheet
  // that does not exist.
  int32_t GetExternID(int32_t ExternID, std::u16string_view Sheet1Name, std::u16string_view Sheet2Name);
  int32_t GetExternID(int32_t ExternID, int32_t Sheet1Index, int32_t Sheet2Index);
  // The reader's path for one XTI of a BIFF8 EXTERNSHEET: the n-th XTI is
  // registered as extern ID n, so the token that names XTI i finds ID i + 1.
  // SupBookIndex is the file's SUPBOOK position. For the workbook itself the
  // sheet indexes are its 1-based ones (0: a sheet it does not have, kept as
  // a reference to sheets that are gone); for another workbook they are the
  // XTI's sheet numbers + 1, kept as they are. -1 and no entry for a SUPBOOK
  // position the file does not have; the ID stays taken all the same.
  // RawSheet1/2: the XTI's own sheet numbers, of which 0xFFFE (the workbook
  // as a whole) is written back for a reference to no sheet of ours.
  int32_t AddExtern(int32_t ExternID, int32_t SupBookIndex, int32_t Sheet1Index, int32_t Sheet2Index,
                    int32_t RawSheet1 = 0xFFFF, int32_t RawSheet2 = 0xFFFF);
  TXLSSupBook& GetSupBook() noexcept { return FSupBook; }
  // BIFF5: the reader's EXTERNSHEET names while it reads; unset otherwise.
  void SetExcel5ExternID2Name(TExcel5ExternID2Name AExcel5ExternID2Name) {
    FExcel5ExternID2Name = std::move(AExcel5ExternID2Name);
  }
  // The reference to the sheet a BIFF5 EXTERNSHEET entry names; -1 when the
  // callback is unset or gives no sheet name.
  int32_t TranslateExcel5ExternID(int32_t Excel5ExternID);
  // Numbers the references for a BIFF8 save (XTI order); appends the own
  // SUPBOOK when the workbook has none, so that XTIs name its real position.
  void CreateReferredList();
  int32_t GetReferredCount() const noexcept { return static_cast<int32_t>(FReferredID.size()); }
  // SUPBOOK position and 1-based sheet numbers of the Index-th XTI (1-based;
  // for sheets that are gone, the XTI's marks + 1: 0x10000 a deleted sheet); 1 or -1.
  int GetReferredIndexes(int32_t Index, int32_t& SupBookIndex, int32_t& Sheet1Index, int32_t& Sheet2Index);
  int32_t GetCurrentID() const noexcept { return FCurrentID; }

 private:
  class TEntries;
  class TItem;
  int32_t PutEntry(int32_t ExternID, int Kind, int32_t SupBookIndex, int32_t Sheet1, int32_t Sheet2, bool Reuse);
  int32_t AddOtherBook(int32_t ExternID, int32_t SupBookIndex, int32_t Sheet1, int32_t Sheet2);
  int32_t AddLost(int32_t ExternID, int32_t RawSheet1, int32_t RawSheet2);
  int32_t OtherBookExternID(std::u16string_view Sheet1Name, std::u16string_view Sheet2Name);

  std::unique_ptr<TEntries> FEntries;  // extern ID -> sheets
  THashInteger FExternHash;            // sheet range key -> extern ID
  std::vector<int32_t> FReferredID;
  int32_t FCurrentID = 0;
  // The last own-sheet range filed and its ID, as FExternHash has them: a run
  // of references to one sheet finds its entry without building the key.
  int32_t FLastSheet1ID = 0, FLastSheet2ID = 0, FLastOwnID = 0;
  TGetSheetIDByName FGetSheetIDByName;
  TGetSheetIndexByID FGetSheetIndexByID;
  TGetSheetNameByIndex FGetSheetNameByIndex;
  TGetSheetCount FGetSheetCount;
  TExcel5ExternID2Name FExcel5ExternID2Name;
  TXLSSupBook FSupBook;
  IXLSDefinedNames* FNames = nullptr;
};

}  // namespace tessel
