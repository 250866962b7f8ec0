// Builders of the small records that the workbook and sheet writers share,
// and the parsers of the sheet records that the reader hands to the units
// that write them.
#pragma once

#include <memory>
#include <string>

#include "records/qxBLOB.h"
#include "records/qxCursor.h"
#include "records/qxRecordBuilders.h"

namespace tessel {

// BOF of a substream (kBOFGlobals, kBOFWorksheet) and EOF.
std::unique_ptr<TXLSBlob> BofRecord(bool biff8, uint16_t type);
std::unique_ptr<TXLSBlob> EofRecord();
// CODENAME with a VBA object name.
std::unique_ptr<TXLSBlob> CodeNameRecord(std::u16string_view name);
// BIFF5 EXTERNSHEET: a sheet of this workbook by its 8-bit name, or a short
// form (kind 2: the sheet holding the record, kind 4: the workbook itself).
std::unique_ptr<TXLSBlob> Biff5ExternSheet(const std::string& name8);
std::unique_ptr<TXLSBlob> Biff5ExternSelf(uint8_t kind);
// Splits a record whose body exceeds `limit` into the record and CONTINUE records.
std::unique_ptr<TXLSBlob> AddContinue(std::unique_ptr<TXLSBlob> blob, uint16_t limit);

class TXLSWorksheet;
class TXLSPageSetup;

// WINDOW2 into the sheet's view settings (qxWorksheetStore.cpp, beside
// StoreWindow2); `frozen` is the panes' state for the PANE that follows.
// False for a record too short for its first fields, which is passed over.
bool ParseWindow2(TXLSCursor c, TXLSWorksheet& sheet, bool& frozen);
// SETUP into the page setup (qxPageSetup.cpp, beside SetupRecord);
// `fitToPages` is what WSBOOL, read before, said. False for a short record,
// which is passed over.
bool ParseSetup(TXLSCursor c, TXLSPageSetup& ps, bool fitToPages);
// SETUP of the page setup.
std::unique_ptr<TXLSBlob> SetupRecord(const TXLSPageSetup& ps);

}  // namespace tessel
