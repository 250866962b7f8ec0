// Conditional formats and data validations of a worksheet, as read from a
// file: what they apply to and of what kind they are. They are kept and
// saved again with the workbook; hosts can look at them but not make them.
// Indexes are 1-based; an index outside the collection gives 0 or an empty
// handle. Handles of a sheet that is gone report nothing.
#pragma once

#include <memory>

#include "tessel/Export.h"

namespace tessel {

class IXLSRange;

// The conditional formats: each applies its rules to a list of ranges.
class TESSEL_API IXLSCondFormats {
 public:
  virtual ~IXLSCondFormats() = default;
  virtual int GetCount() const = 0;
  virtual int GetRangeCount(int index) const = 0;
  virtual std::shared_ptr<IXLSRange> GetRange(int index, int rangeIndex) const = 0;
  virtual int GetRuleCount(int index) const = 0;
  // 1 compares the cell's value, 2 evaluates a formula.
  virtual int GetRuleType(int index, int rule) const = 0;
  // Of a value rule: 1 between, 2 not between, 3 equal, 4 not equal, 5 greater,
  // 6 less, 7 greater or equal, 8 less or equal.
  virtual int GetRuleOperator(int index, int rule) const = 0;
};

// The data validations: each checks the input of a list of ranges.
class TESSEL_API IXLSDataValidations {
 public:
  virtual ~IXLSDataValidations() = default;
  virtual int GetCount() const = 0;
  virtual int GetRangeCount(int index) const = 0;
  virtual std::shared_ptr<IXLSRange> GetRange(int index, int rangeIndex) const = 0;
  // 0 any value, 1 whole number, 2 decimal, 3 list, 4 date, 5 time, 6 text
  // length, 7 formula.
  virtual int GetType(int index) const = 0;
  // 0 between, 1 not between, 2 equal, 3 not equal, 4 greater, 5 less,
  // 6 greater or equal, 7 less or equal.
  virtual int GetOperator(int index) const = 0;
};

}  // namespace tessel
