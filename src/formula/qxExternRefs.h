// What the formula engine asks of the workbook's sheet-reference table: extern
// IDs for sheet ranges, the sheets and names they stand for, and the numbers
// under which references and names are saved.
//
// TXLSOwnSheetRefs implements it for references into the workbook's own
// sheets; defined names and other workbooks are not known to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
  int32_t GetSelfBookIndex() override { return 0; }
  int32_t GetExcel5BookExternID() override;

  int32_t GetNameIDByName(std::u16string_view, int32_t) override { return -1; }
  std::u16string GetNameByID(int32_t) override { return {}; }
  int32_t GetNameStoreIndexByID(int32_t) override { return -1; }
  int GetCalcRange(int32_t, int32_t, std::shared_ptr<ICalcRangeList>& Range) override {
    Range.reset();
    return -1;
  }

  // Extern ID for sheet IDs (made when missing, or the given ExternID when above 0); -1 for IDs below 1.
  int32_t AddExternIDBySheetID(int32_t ExternID, int32_t Sheet1ID, int32_t Sheet2ID);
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
};

}  // namespace tessel
