// The autofilter of a worksheet: a header row with a drop-down button over
// each column of a list, and the filter conditions read from a file.
//
// A host turns an autofilter on and off with IXLSRange::Autofilter(); the
// conditions are only read (they come from files) and written back as read.
#pragma once

#include <memory>

#include "tessel/Export.h"
#include "tessel/Variant.h"

namespace tessel {

// Kinds of a condition's value.
enum TXLSAutofilterDataType : int {
  xlFilterNone = 0, xlFilterRK = 2, xlFilterNumber = 4, xlFilterText = 6, xlFilterBoolErr = 8,
  xlFilterBlanks = 12, xlFilterNonBlanks = 14,
};

// One condition of a field.
struct TXLSAutofilterCondition {
  int DataType = xlFilterNone;  // TXLSAutofilterDataType, or another code a file held
  int Comparison = 0;           // 1 <, 2 =, 3 <=, 4 >, 5 <>, 6 >=
  // The number (RK numbers decoded), the text, the Boolean (true/false) or the
  // error code (an integer); empty for the other types.
  Variant Value;
  bool IsError = false;  // a Boolean/error condition on an error value
};

// One column of the filtered list.
struct TXLSAutofilterField {
  bool Active = false;    // it filters: a condition or a top-10 filter is set
  int Join = 0;           // 0: both conditions must hold, 1: either
  bool Top10 = false;     // a top-10 filter
  bool Top10Top = false;  // the top (else the bottom) items
  bool Top10Percent = false;
  int Top10Count = 0;
  TXLSAutofilterCondition Condition1, Condition2;
};

// The autofilter of one sheet. A handle of a gone sheet answers "not defined".
class TESSEL_API IXLSAutofilter {
 public:
  virtual ~IXLSAutofilter() = default;
  virtual bool GetDefined() const = 0;
  // Defined and at least one field filters.
  virtual bool GetActive() const = 0;
  virtual int GetFieldCount() const = 0;
  // The header row, first column, last row and last column, 1-based; 0 when not defined.
  virtual int GetFirstRow() const = 0;
  virtual int GetFirstCol() const = 0;
  virtual int GetLastRow() const = 0;
  virtual int GetLastCol() const = 0;
  // 0-based field (0 = the list's first column); an empty field outside.
  virtual TXLSAutofilterField GetField(int index) const = 0;
};

}  // namespace tessel
