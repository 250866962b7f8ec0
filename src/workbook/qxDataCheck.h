// Data validations of one worksheet: the DVAL record (the validations'
// window settings and the count) and one DV record per validation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "records/qxCursor.h"
#include "workbook/qxCondFormat.h"

namespace tessel {

class TXLSBlob;
class TXLSCalculator;
class TXLSWorksheet;
class IXLSDataValidations;

using TDVRange = TCondRange;

// The cells a validation applies to.
class TDVRangeList : public TCondRangeSet {
 public:
  // n, then n rectangles; false when they do not fit.
  bool Parse(TXLSCursor& c) { return ParseRanges(c); }
  void Store(TXLSBlob& data) const { StoreRanges(data); }
  uint32_t GetDataSize() const { return 2 + 8 * static_cast<uint32_t>(FRanges.size()); }
};

// One DV record.
class TDataValidation {
 public:
  TDVRangeList FRanges;
  uint32_t FOptions = 0;  // bits 0-3: the type (3 = list)
  std::u16string FPromtBoxTitle, FErrorBoxTitle, FPromtBoxText, FErrorBoxText;
  TCondFormula FFormula1, FFormula2;

  bool IsEmpty() const noexcept { return FRanges.IsEmpty(); }
  uint32_t Type() const noexcept { return FOptions & 0x0F; }
  void ClearRange(int32_t row1, int32_t col1, int32_t row2, int32_t col2) { FRanges.ClearRange(row1, col1, row2, col2); }
  void ClearRow(int32_t row) { FRanges.ClearRow(row); }
  void ClearCol(int32_t col) { FRanges.ClearCol(col); }
  void MoveRanges(int32_t row1, int32_t col1, int32_t row2, int32_t col2, int32_t drow, int32_t dcol) {
    FRanges.MoveRanges(row1, col1, row2, col2, drow, dcol);
  }
  // A whole DV body; false when a text, a formula or the ranges run past it.
  bool Parse(TXLSCalculator& calc, std::span<const uint8_t> body);
  std::unique_ptr<TXLSBlob> Store(TXLSCalculator& calc, uint32_t sheetID) const;
};

// The sheet's validations.
class TDataValidator : public TRangedItems<TDataValidation> {
 public:
  uint16_t FOption = 0;
  uint32_t FHorPos = 0, FVerPos = 0;
  // The object ID of a list's drop-down shape as read (0xFFFFFFFF none): the
  // shape the sheet's drawing must not write again, as the DVAL written names none.
  uint32_t FDropDownObjID = 0xFFFFFFFF;
  bool FHasDval = false;  // a DVAL was read: written again even with no validation left

  // A DVAL or DV record with its CONTINUE bodies: 1, or -1 when it was dropped.
  int Parse(uint16_t RecID, TXLSRecordGroup group, TXLSCalculator& calc);
  // DVAL, then the DV records, each handed to Put; the first result other than 1 is returned.
  // Nothing when there is no validation and no DVAL was read.
  int Store(TXLSCalculator& calc, uint32_t sheetID, const std::function<int(std::unique_ptr<TXLSBlob>)>& Put) const;
};

// Host handle over a sheet's data validations.
std::shared_ptr<IXLSDataValidations> NewDataValidationsHandle(const std::shared_ptr<TXLSWorksheet>& Sheet);

}  // namespace tessel
