// What the formula engine asks of the workbook's sheet-reference table: extern
// IDs for sheet ranges, the sheets and names they stand for, and the numbers
// under which references and names are saved. TqxExternSheetSheet
// (qxExternSheet.h) implements it; the defined names answer through
// IXLSDefinedNames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

  // ---- names of other supporting workbooks ----
  // The text of the Index-th (1-based) EXTERNNAME of the supporting workbook
  // a reference points into, when that is not the workbook itself; empty
  // otherwise. Such a name token stays as read.
  virtual std::u16string GetExternNameText(int32_t /*ExternID*/, int32_t /*Index*/) { return {}; }
  // An add-in function the file links (an EXTERNNAME of its add-in SUPBOOK,
  // matched without case) and a reference to it: true with the extern ID and
  // the 1-based EXTERNNAME index a call token takes.
  virtual bool FindAddInFunction(std::u16string_view /*Name*/, int32_t& /*ExternID*/, int32_t& /*Index*/) {
    return false;
  }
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

}  // namespace tessel
