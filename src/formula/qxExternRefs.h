// What the formula engine asks of the workbook's sheet-reference table: extern
// IDs for sheet ranges, the sheets and names they stand for, and the numbers
// under which references and names are saved.
//
// TXLSOwnSheetRefs implements it for references into the workbook's own
// sheets; defined names and other workbooks are not known to it. TXLSSupBook
// lists the supporting-workbook (SUPBOOK) records of a file being read, so
// that the reader can tell which XTIs point into the workbook itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/qxHash.h"

namespace tessel {

class ICalcRangeList;

class IXLSExternRefs {
 public:
  virtual ~IXLSExternRefs() = default;

  // ---- sheet references ----
  // Extern ID of the range of sheets named Sheet1Name..Sheet2Name (an empty
  // or equal second name: one sheet); made when missing; -1 for an unknown sheet.
  virtual int32_t GetExternID(std::u16string_view Sheet1Name, std::u16string_view Sheet2Name) = 0;
  // The same for 1-based sheet indexes.
  virtual int32_t GetExternID(int32_t Sheet1Index, int32_t Sheet2Index) = 0;
  // The reference to the sheet of a sheet-level name; -1 for a workbook-level or unknown name.
  virtual int32_t GetExternIDByNameID(int32_t NameID) = 0;
  // 1-based XTI position of the reference in the last save; -1 when it was not written.
  virtual int32_t GetExternIndex(int32_t ExternID) = 0;
  // Current 1-based sheet indexes (first <= last) and the supporting workbook; 1 or -1.
  virtual int GetSheetIndexes(int32_t ExternID, int32_t& SupBookIndex, int32_t& Sheet1Index,
                              int32_t& Sheet2Index) = 0;
  // The sheet IDs as stored; 1 or -1.
  virtual int GetSheetIDs(int32_t ExternID, int32_t& SupBookIndex, int32_t& Sheet1ID, int32_t& Sheet2ID) = 0;
  // 'First' or 'First':'Last' (always quoted); 1, or -1 with SheetNames unchanged.
  virtual int GetSheetNames(int32_t ExternID, std::u16string& SheetNames) = 0;
  // SUPBOOK position of the workbook itself.
  virtual int32_t GetSelfBookIndex() = 0;
  // Number of the BIFF5 EXTERNSHEET entry that stands for the workbook itself.
  virtual int32_t GetExcel5BookExternID() = 0;

  // ---- defined names ----
  // Name ID of a name text seen from sheet CurSheetID; -1 when none.
  virtual int32_t GetNameIDByName(std::u16string_view Name, int32_t CurSheetID) = 0;
  // The name's text; empty when no name has the ID.
  virtual std::u16string GetNameByID(int32_t NameID) = 0;
  // 1-based NAME record index of the last save; -1 when not written.
  virtual int32_t GetNameStoreIndexByID(int32_t NameID) = 0;
  // 1 and the areas a name stands for; -1 when the name is missing or no reference.
  virtual int GetCalcRange(int32_t NameID, int32_t CurSheetIndex, std::shared_ptr<ICalcRangeList>& Range) = 0;
};

// The defined-names half of the reference table, answered by the workbook's
// name list; the sheet-reference table forwards the name callbacks to it.
class IXLSDefinedNames {
 public:
  virtual ~IXLSDefinedNames() = default;
  virtual int32_t GetNameIDByName(std::u16string_view Name, int32_t CurSheetID) = 0;
  virtual std::u16string GetNameByID(int32_t NameID) = 0;
  virtual int32_t GetNameStoreIndexByID(int32_t NameID) = 0;
  // 1 and the areas of a name, or 1 and a TXLSCalcValueList for a name that
  // stands for a value; 29 (#NAME?) when no name has the ID or it stands for
  // nothing; otherwise the calculator's failure.
  virtual int GetCalcRange(int32_t NameID, int32_t CurSheetIndex, std::shared_ptr<ICalcRangeList>& Range) = 0;
  // 1-based index of the sheet a sheet-level name belongs to; 0 for a
  // workbook-level name, -1 when no name has the ID.
  virtual int32_t GetNameSheetIndex(int32_t NameID) = 0;
};

// One SUPBOOK record as read: the workbook itself, the add-in functions, or
// another workbook with its encoded file name and sheet names.
class TXLSSupBookItem {
 public:
  bool FSelfDoc = true;
  bool FIsAddinFunc = false;
  std::u16string FDocUrl;
  std::vector<std::u16string> FSheets;
  std::u16string FAddinFuncName;  // of the last EXTERNNAME read after an add-in SUPBOOK

  // Reads one SUPBOOK body; texts are cut to the bytes present.
  void Parse(std::span<const uint8_t> Data);
};

// The SUPBOOK records of a file, at their positions (0, 1, ... in record order).
class TXLSSupBook {
 public:
  // One SUPBOOK body; the workbook's own SUPBOOK sets the self position. 1.
  int Parse(std::span<const uint8_t> Data);
  // One EXTERNNAME body: the function name of the add-in SUPBOOK before it
  // (names after other SUPBOOKs are not kept). 1.
  int ParseExternalName(std::span<const uint8_t> Data);
  // An own-workbook item at the next position, which becomes the self position.
  void AppendSelfBook();
  // The self position, 0 while none was read.
  int32_t GetSelfIndex() const noexcept { return FSelfIndex < 0 ? 0 : FSelfIndex; }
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

 private:
  std::vector<TXLSSupBookItem> FArr;
  int32_t FSelfIndex = -1;
};

// References into the workbook's own sheets, kept the way the full table
// keeps them: one entry per extern ID, keyed by its decimal text, and a key
// "id1:id2" (smaller sheet ID first) per sheet range, so references follow
// their sheets when these move. XTI numbers come from CreateReferredList, in
// the order of the entry keys.
class TXLSOwnSheetRefs : public IXLSExternRefs {
 public:
  // Sheet ID of a name (exact, case-sensitive) or -1.
  using TGetSheetIDByName = std::function<int32_t(std::u16string_view)>;
  // 1-based position of a sheet ID or -1.
  using TGetSheetIndexByID = std::function<int32_t(int32_t)>;
  // Name of the sheet at a 1-based position, empty outside.
  using TGetSheetNameByIndex = std::function<std::u16string(int32_t)>;
  // Number of sheets (for the BIFF5 self reference, count + 1).
  using TGetSheetCount = std::function<int32_t()>;
  // Sheet name of a BIFF5 EXTERNSHEET entry (1-based), empty when it names no sheet.
  using TExcel5ExternID2Name = std::function<std::u16string(int32_t)>;

  TXLSOwnSheetRefs(TGetSheetIDByName AGetSheetIDByName, TGetSheetIndexByID AGetSheetIndexByID,
                   TGetSheetNameByIndex AGetSheetNameByIndex, TGetSheetCount AGetSheetCount);
  ~TXLSOwnSheetRefs() override;

  int32_t GetExternID(std::u16string_view Sheet1Name, std::u16string_view Sheet2Name) override;
  int32_t GetExternID(int32_t Sheet1Index, int32_t Sheet2Index) override;
  int32_t GetExternIDByNameID(int32_t NameID) override;
  int32_t GetExternIndex(int32_t ExternID) override;
  int GetSheetIndexes(int32_t ExternID, int32_t& SupBookIndex, int32_t& Sheet1Index,
                      int32_t& Sheet2Index) override;
  int GetSheetIDs(int32_t ExternID, int32_t& SupBookIndex, int32_t& Sheet1ID, int32_t& Sheet2ID) override;
  int GetSheetNames(int32_t ExternID, std::u16string& SheetNames) override;
  // The workbook's own SUPBOOK is the first and only one of a save, whatever
  // position it had in a file read.
  int32_t GetSelfBookIndex() override { return 0; }
  int32_t GetExcel5BookExternID() override;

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
  // SupBookIndex is the file's SUPBOOK position, the sheet indexes the
  // workbook's 1-based ones. References into other workbooks (and into the
  // add-ins) are not kept: -1, no entry; the ID stays taken all the same, so
  // references made afterwards never answer for that XTI.
  int32_t AddExtern(int32_t ExternID, int32_t SupBookIndex, int32_t Sheet1Index, int32_t Sheet2Index);
  // The SUPBOOK records of the file read into the workbook.
  TXLSSupBook& GetSupBook() noexcept { return FSupBook; }
  // BIFF5: the reader's EXTERNSHEET names while it reads; unset otherwise.
  void SetExcel5ExternID2Name(TExcel5ExternID2Name AExcel5ExternID2Name) {
    FExcel5ExternID2Name = std::move(AExcel5ExternID2Name);
  }
  // The reference to the sheet a BIFF5 EXTERNSHEET entry names; -1 when the
  // callback is unset or gives no sheet name.
  int32_t TranslateExcel5ExternID(int32_t Excel5ExternID);
  // Numbers the references whose sheets still exist for a BIFF8 save (XTI order).
  void CreateReferredList();
  int32_t GetReferredCount() const noexcept { return static_cast<int32_t>(FReferredID.size()); }
  // 1-based sheet indexes of the Index-th XTI (1-based); 1 or -1.
  int GetReferredIndexes(int32_t Index, int32_t& SupBookIndex, int32_t& Sheet1Index, int32_t& Sheet2Index);
  int32_t GetCurrentID() const noexcept { return FCurrentID; }

 private:
  class TEntries;
  std::unique_ptr<TEntries> FEntries;  // extern ID -> sheets
  THashInteger FExternHash;            // "id1:id2" -> extern ID
  std::vector<int32_t> FReferredID;
  int32_t FCurrentID = 0;
  TGetSheetIDByName FGetSheetIDByName;
  TGetSheetIndexByID FGetSheetIndexByID;
  TGetSheetNameByIndex FGetSheetNameByIndex;
  TGetSheetCount FGetSheetCount;
  TExcel5ExternID2Name FExcel5ExternID2Name;
  TXLSSupBook FSupBook;
  IXLSDefinedNames* FNames = nullptr;
};

}  // namespace tessel
