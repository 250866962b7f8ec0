// Builders of the small records that the workbook and sheet writers share.
#pragma once

#include <memory>
#include <string>

#include "records/qxBLOB.h"
#include "records/qxRecordBuilders.h"

namespace tessel {

// BOF of a substream (0x0005 globals, 0x0010 worksheet) and EOF.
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

}  // namespace tessel
