// The autofilter of one worksheet: the filtered list's header row and column
// span, one field per column with its drop-down button and its conditions,
// and the records FILTERMODE (0x009B), AUTOFILTERINFO (0x009D) and
// AUTOFILTER (0x009E).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tessel/Autofilter.h"

namespace tessel {

class TXLSBlob;
class TMsoShapeContainer;

// One condition as the record holds it. The eight value bytes are kept as
// read, so that a type this library gives no meaning to, and both bytes of a
// Boolean/error value, go back unchanged.
struct TXLSAutofilterDOPER {
  uint8_t FDataType = 0;
  uint8_t FgrbitSgn = 0;
  std::array<uint8_t, 8> FValueBytes{};
  std::u16string FText;  // type 6

  TXLSAutofilterCondition Condition() const;
};

// One field (column) of the list.
class TXLSAutofilterItem {
 public:
  TMsoShapeContainer* FShape = nullptr;  // the drop-down button; the drawing owns it
  uint8_t FJoin = 0;                      // option bits 0-1
  uint8_t FTop10 = 0;                     // option bits 4-5: top-10 filter, top items
  bool FTop10Percent = false;             // option bit 6
  uint16_t FwTop10 = 10;                  // option bits 7-15
  std::unique_ptr<TXLSAutofilterDOPER> FDoper1, FDoper2;

  bool GetActive() const;
  TXLSAutofilterField Field() const;
  // AUTOFILTER of field `index`; none when the field does not filter.
  std::unique_ptr<TXLSBlob> GetData(int index, int fileFormat, int codePage) const;
  // An AUTOFILTER body; false (nothing changes) when it does not hold a whole field.
  bool ParseData(std::span<const uint8_t> body, bool biff8, int codePage);
};

// Where the drop-down buttons live (the sheet's drawing): a new button for a
// header cell (0-based), none when the drawing cannot make one; and the
// removal of a button.
struct TXLSAutofilterButtons {
  std::function<TMsoShapeContainer*(int row, int col)> Add;
  std::function<void(TMsoShapeContainer*)> Delete;
};

class TXLSAutofilter {
 public:
  // The largest number of fields: the columns of a sheet.
  static constexpr int kMaxFields = 256;

  TXLSAutofilter() = default;
  explicit TXLSAutofilter(TXLSAutofilterButtons buttons) : FButtons(std::move(buttons)) {}
  TXLSAutofilter(const TXLSAutofilter&) = delete;
  TXLSAutofilter& operator=(const TXLSAutofilter&) = delete;

  void SetButtons(TXLSAutofilterButtons buttons) { FButtons = std::move(buttons); }

  bool GetDefined() const { return FFieldCount >= 1 && FFirstCol >= 1 && FFirstRow >= 1; }
  bool GetActive() const;
  int GetFieldCount() const { return FFieldCount; }
  int GetFirstRow() const { return FFirstRow; }
  int GetFirstCol() const { return FFirstCol; }
  int GetLastRow() const { return FLastRow; }
  int GetLastCol() const { return FLastCol; }
  // 0-based; none outside.
  const TXLSAutofilterItem* Field(int index) const;

  // Frees every field (first deleting its button with `deleteShapes`); the bounds stay.
  void Clear(bool deleteShapes);
  // 0-based header cell of the first field.
  void SetTopLeftField(int row, int col);
  void SetLastCell(int row, int col);  // 1-based
  // Clears (deleting buttons) and makes `count` default fields (at most kMaxFields).
  void SetFieldCount(int count);
  // A drop-down button read with the drawing, anchored at (row, col) 0-based.
  void SetAutofilterShape(int row, int col, TMsoShapeContainer* shape);
  // Defines the list (1-based bounds) with a new button over each column.
  // False, and nothing changes, for reversed bounds or bounds off the sheet.
  bool Add(int row1, int col1, int row2, int col2);
  // Buttons for the fields that have none (a list read without its drawing).
  void AddMissingButtons();

  // ---- records ----
  // FILTERMODE when active, AUTOFILTERINFO when defined; else none.
  std::unique_ptr<TXLSBlob> GetDataFilterMode() const;
  std::unique_ptr<TXLSBlob> GetData() const;
  // One AUTOFILTER per filtering field, in field order, each to Put; the
  // first result other than 1 ends the walk.
  int AddAutofilterData(const std::function<int(std::unique_ptr<TXLSBlob>)>& Put, int fileFormat,
                        int codePage) const;
  // AUTOFILTERINFO body: 0 fields are passed over, more than kMaxFields clamped.
  void ParseInfo(std::span<const uint8_t> body);
  // AUTOFILTER body: 1, or 0 when it was dropped (field index outside, a
  // body that does not hold the field).
  int ParseAutofilterData(std::span<const uint8_t> body, bool biff8, int codePage);

 private:
  TXLSAutofilterButtons FButtons;
  int FFieldCount = 0;
  int FFirstRow = -1, FFirstCol = -1;  // 1-based
  int FLastRow = 0, FLastCol = 0;      // 1-based; 0 after a read until known
  std::vector<TXLSAutofilterItem> FFields;
};

// The host's read-only view of a sheet's autofilter; `source` gives it, or
// none once the sheet is gone.
std::shared_ptr<IXLSAutofilter> NewAutofilterHandle(std::function<const TXLSAutofilter*()> source);

}  // namespace tessel
