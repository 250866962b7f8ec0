// Kept charts: the chart substream of an embedded chart or a chart sheet,
// kept as its records from BOF to EOF and written back as read, except for
// the series references (BRAI), whose formulas are encoded anew for the
// workbook saved, and the chart's own drawing, whose drawing and shape ids
// are taken anew at every save.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tessel {

class TXLSBlobList;
class TXLSCalculator;
class TXLSCompiledFormula;
class TMsoFbtDGG;

class TXLSCustomChart {
 public:
  // Whether a translated series formula can be written again (names the
  // workbook knows, functions with names); a formula refused keeps its bytes.
  using TKeepFormula = std::function<bool(const TXLSCompiledFormula&)>;

  struct TItem {
    uint16_t FRecID = 0;
    std::vector<uint8_t> FData;
    // BRAI only: the formula as translated, none when it did not translate.
    std::unique_ptr<TXLSCompiledFormula> FFormula;
  };

  TXLSCustomChart(TXLSCalculator* calculator, uint16_t biffVersion, TKeepFormula keep = {});
  ~TXLSCustomChart();
  TXLSCustomChart(const TXLSCustomChart&) = delete;
  TXLSCustomChart& operator=(const TXLSCustomChart&) = delete;

  // One record of the substream, in file order (CONTINUE records as 0x003C).
  void AddData(uint16_t recId, std::span<const uint8_t> body);
  uint16_t BiffVersion() const { return FBiffVersion; }
  // The substream as read holds a BOF of its own after the first: it cannot be
  // written back as one substream.
  bool Nested() const { return FNested; }
  const std::vector<TItem>& Items() const { return FList; }

  // Drawing and shape ids of the chart's own drawing from the save's
  // drawing group, written into its Dg and Sp atoms.
  void PrepareStore(TMsoFbtDGG& dgg);
  // Appends every record; BIFF8 series formulas encoded for the workbook
  // saved. Returns 1.
  int Store(TXLSBlobList& list, uint16_t biffRecSize) const;
  // The body written for item `index` (a BRAI re-encoded, any other as kept).
  std::vector<uint8_t> GetData(size_t index) const;
  // Item `index` is a series reference with a formula that is written as read:
  // it did not translate, or its tree does not encode for the workbook saved.
  bool FormulaKeptAsRead(size_t index) const;

 private:
  bool Encode(const TItem& item, std::vector<uint8_t>& body) const;

  std::vector<TItem> FList;
  TXLSCalculator* FCalculator;
  uint16_t FBiffVersion;
  TKeepFormula FKeep;
  bool FNested = false;
};

}  // namespace tessel
