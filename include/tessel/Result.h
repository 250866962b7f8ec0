// Result codes: what Open, Save, SaveAs and the calculator return. Errors
// travel as these integers, not as exceptions. Where one number has two
// meanings (the caller knows which from the call it made), both names carry it.
#pragma once

#include <string_view>

#include "tessel/Export.h"

namespace tessel {

enum TXLSResult : int {
  xlsOK = 1,

  // The record stream's end, as the record source reports it (Open gives
  // xlsStreamCutShort where the end comes too early).
  xlsEndOfRecords = 100,

  xlsFailed = -1,  // bad argument, or a failure while writing

  xlsOutsideSheet = -2,          // a cell beyond the sheet's limits
  xlsNotCompoundDocument = -2,   // reading: the bytes are not a compound document
  xlsCannotCreateDocument = -2,  // saving: the compound document (the file) was not created

  xlsNoWorkbookStream = -3,            // reading: no BIFF5/BIFF8 workbook stream
  xlsCannotCreateMemoryDocument = -3,  // an in-memory compound document was not created

  xlsSaveWithoutFileName = -4,  // Save without a file name, or with a format other than 1-3

  xlsStorageTooDeep = -5,  // reading: the kept VBA project's storages nest deeper than 64 levels

  // reading: the cells, texts and formulas of the file need more memory than
  // the workbook's budget (SetMemoryBudget); the workbook is left empty.
  xlsMemoryBudgetExceeded = -6,
  // Reading: the workbook stream ends inside the globals or a sheet, or before
  // a sheet's substream. A failure, but the workbook holds what was read.
  xlsStreamCutShort = -7,
  // Reading: the file defines more sheets than a workbook can number (65534),
  // or merges more than 2^21 cells; the read stops there, what was read stays.
  xlsTooManySheets = -8,
  xlsTooManyMergedCells = -9,

  xlsCannotCalculate = -100,  // calculator: the formula cannot be calculated
  xlsExportAborted = -100,    // export: the host aborted it
  xlsCircularReference = -101,
  xlsNotEvaluated = -102,  // calculator: a formula item it does not evaluate

  // FILEPASS of an encrypted workbook.
  xlsBadEncryptionRecord = -1001,     // record too short for its form
  xlsUnknownEncryption = -1002,       // encryption type other than XOR or RC4
  xlsNoPassword = -1003,              // the default password failed and none was given
  xlsPasswordTooLong = -1004,         // RC4 password of 32 or more characters
  xlsWrongPassword = -1005,           // verifier mismatch (also the CryptoAPI form of RC4)

  // The calculator's results that are spreadsheet error values.
  xlsErrNull = 0,    // #NULL!
  xlsErrDiv0 = 7,    // #DIV/0!
  xlsErrValue = 15,  // #VALUE!
  xlsErrRef = 23,    // #REF!
  xlsErrName = 29,   // #NAME?
  xlsErrNum = 36,    // #NUM!
  xlsErrNA = 42,     // #N/A
};

// A short English text for a result code; "unknown result code" for any other number.
TESSEL_API std::string_view XLSResultText(int code) noexcept;

}  // namespace tessel
