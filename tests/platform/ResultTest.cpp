/*
 * Pins the numbers behind the public result codes and the text XLSResultText gives for them. The
 * first test is made of static_asserts, so a mismatch stops the build instead of failing a run.
 * The other two call the function, one with the known codes and one with numbers between or beyond
 * them.
 */
#include "tessel/Result.h"

#include <gtest/gtest.h>

#include <string>

#include "formula/qxCalc.h"
#include "records/qxDecryption.h"

namespace tessel {
namespace {

// The public names carry the numbers the reader, the decryption and the
// calculator return; a renumbered internal constant shows up here.
TEST(ResultCodes, PublicNamesMatchTheInternalCodes) {
  static_assert(xlsBadEncryptionRecord == kFilePassBadRecord);
  static_assert(xlsUnknownEncryption == kFilePassUnknownType);
  static_assert(xlsNoPassword == kFilePassNoPassword);
  static_assert(xlsPasswordTooLong == kFilePassPasswordTooLong);
  static_assert(xlsWrongPassword == kFilePassWrongPassword);
  static_assert(xlsCannotCalculate == xlsCalcCannot);
  static_assert(xlsCircularReference == xlsCalcCircular);
  static_assert(xlsNotEvaluated == xlsCalcBadItem);
  static_assert(xlsErrDiv0 == xlsCalcDiv0 && xlsErrValue == xlsCalcValue && xlsErrRef == xlsCalcRef &&
                xlsErrNum == xlsCalcNum && xlsErrNA == xlsCalcNA);
  // One number, two meanings: both names stay the same number.
  static_assert(xlsNotCompoundDocument == xlsCannotCreateDocument && xlsOutsideSheet == -2);
  static_assert(xlsNoWorkbookStream == xlsCannotCreateMemoryDocument && xlsNoWorkbookStream == -3);
  static_assert(xlsExportAborted == xlsCannotCalculate && xlsExportAborted == -100);
  // Nothing is left to check at run time: a program that was built has passed the asserts above.
  SUCCEED();
}

TEST(ResultCodes, TextPerCode) {
  struct Case {
    int code;
    const char* text;
  };
  // Success is 1, while 0 is the cell error #NULL!, so a zero result must not be read as success.
  const Case cases[] = {
      {1, "success"},
      {100, "end of the record stream"},
      {-1, "bad argument or failure"},
      {-2, "cannot create the file (or not a compound document, or outside the sheet)"},
      {-3, "not a readable workbook (no workbook stream)"},
      {-4, "Save without a file name, or a bad file format"},
      {-5, "storages nested too deep"},
      {-6, "the file needs more memory than the budget allows"},
      {-100, "cannot calculate, or export aborted"},
      {-101, "circular reference"},
      {-102, "formula item not evaluated"},
      {-1001, "encryption record too short"},
      {-1002, "unsupported encryption type"},
      {-1003, "password required"},
      {-1004, "password too long"},
      {-1005, "wrong password"},
      {0, "#NULL!"},
      {7, "#DIV/0!"},
      {15, "#VALUE!"},
      {23, "#REF!"},
      {29, "#NAME?"},
      {36, "#NUM!"},
      {42, "#N/A"},
  };
  for (const auto& c : cases) EXPECT_EQ(XLSResultText(c.code), c.text) << c.code;
}

TEST(ResultCodes, OtherNumbersAreUnknown) {
  // Several of these sit right beside known codes: -1000 and -1006 enclose -1001 to -1005, -99 is
  // one off -100, and 101 is one past 100. Matching by range instead of by exact number would fail
  // here.
  for (int code : {2, 3, 30, -60, -99, -200, -1000, -1006, 101})
    EXPECT_EQ(XLSResultText(code), "unknown result code") << code;
}

}  // namespace
}  // namespace tessel
