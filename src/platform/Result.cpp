/*
 * Translates numeric result codes, both operation outcomes and cell errors, into fixed English
 * text through a single switch.
 */
#include "tessel/Result.h"

namespace tessel {

// The views point at string literals, so they stay valid for the whole run and the caller frees
// nothing. Two constants with the same value would not compile here, which keeps the codes
// distinct.
std::string_view XLSResultText(int code) noexcept {
  switch (code) {
    case xlsOK: return "success";
    case xlsEndOfRecords: return "end of the record stream";
    case xlsFailed: return "bad argument or failure";
    case xlsNotCompoundDocument: return "cannot create the file (or not a compound document, or outside the sheet)";
    case xlsNoWorkbookStream: return "not a readable workbook (no workbook stream)";
    case xlsSaveWithoutFileName: return "Save without a file name, or a bad file format";
    case xlsStorageTooDeep: return "storages nested too deep";
    case xlsStreamCutShort: return "the workbook stream is cut short";
    case xlsTooManySheets: return "too many sheets";
    case xlsTooManyMergedCells: return "too many merged cells";
    case xlsMemoryBudgetExceeded: return "the file needs more memory than the budget allows";
    case xlsCannotCalculate: return "cannot calculate, or export aborted";
    case xlsCircularReference: return "circular reference";
    case xlsNotEvaluated: return "formula item not evaluated";
    case xlsBadEncryptionRecord: return "encryption record too short";
    case xlsUnknownEncryption: return "unsupported encryption type";
    case xlsNoPassword: return "password required";
    case xlsPasswordTooLong: return "password too long";
    case xlsWrongPassword: return "wrong password";
    // From here on the text is the error as a cell spells it, not a description.
    case xlsErrNull: return "#NULL!";
    case xlsErrDiv0: return "#DIV/0!";
    case xlsErrValue: return "#VALUE!";
    case xlsErrRef: return "#REF!";
    case xlsErrName: return "#NAME?";
    case xlsErrNum: return "#NUM!";
    case xlsErrNA: return "#N/A";
  }
  // Reached by a code without a case above, so a caller gets printable text for whatever number it
  // passes.
  return "unknown result code";
}

}  // namespace tessel
