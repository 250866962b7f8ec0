// Host controls of a sheet drawing (shape type 201) that survive a save:
// check boxes with their label, picture controls, list boxes, combo boxes and
// the combo boxes that serve as autofilter arrows. A read host control waits
// for its OBJ record and then becomes the kind its object type names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "drawing/qxMsoShapes.h"

namespace tessel {

class TXLSCalculator;
class TXLSCompiledFormula;

// OBJ sub-record types of the controls.
namespace msoft {
constexpr uint16_t End = 0x00;
constexpr uint16_t Cf = 0x07;
constexpr uint16_t PioGrbit = 0x08;
constexpr uint16_t PictFmla = 0x09;
constexpr uint16_t Cbls = 0x0A;
constexpr uint16_t Sbs = 0x0C;
constexpr uint16_t SbsFmla = 0x0E;
constexpr uint16_t CblsData = 0x12;
constexpr uint16_t LbsData = 0x13;
constexpr uint16_t CblsFmla = 0x14;
constexpr uint16_t Cmo = 0x15;
}  // namespace msoft

// The workbook's calculator and the sheet the controls' formulas belong to.
struct TMsoFormulaContext {
  std::function<TXLSCalculator*()> FCalc;
  std::function<uint32_t()> FSheetID;
  TXLSCalculator* Calc() const { return FCalc ? FCalc() : nullptr; }
};

// An object formula block (16-bit block length, 16-bit token length, four
// unused bytes, the tokens, padding): the bytes read and, when the calculator
// could translate the tokens, the formula.
class TMsoObjFormula {
 public:
  TMsoObjFormula();
  ~TMsoObjFormula();
  TMsoObjFormula(TMsoObjFormula&&) noexcept;
  TMsoObjFormula& operator=(TMsoObjFormula&&) noexcept;

  // `data` starts at the block length and may run on past the block. Returns
  // the bytes of the block within `data` (the whole of `data` when the block
  // length claims more).
  size_t Parse(std::span<const uint8_t> data, const TMsoFormulaContext& ctx);
  bool Translated() const { return FFormula != nullptr; }
  // The block re-encoded for the sheet (length cce + 6 made even); none when
  // there is no formula or it does not encode.
  std::optional<TMsoBytes> Encode(const TMsoFormulaContext& ctx) const;

  TMsoBytes FHeader;  // the first 8 bytes read (fewer when the data is shorter)
  std::unique_ptr<TXLSCompiledFormula> FFormula;
};

// A host control whose OBJ record has not come yet.
class TMSOShapeHostControl final : public TMsoShapeContainer {
 public:
  using TMsoShapeContainer::TMsoShapeContainer;
  void Store(TMsoStoreContext&) const override {}
};


// Moves the drawing records and the ftCmo data of `from` into `to`.
void MoveShapeParts(TMsoShapeContainer& from, TMsoShapeContainer& to);

class TMSOShapeCheckBox final : public TMsoShapeContainer {
 public:
  using TMsoShapeContainer::TMsoShapeContainer;
  bool IsCheckBox() const override { return true; }
  uint32_t GetDgSize() const override { return TMsoShapeContainer::GetDgSize() + 8; }
  int ParseControl(std::span<const uint8_t> body, const TMsoFormulaContext& ctx);
  void Store(TMsoStoreContext& ctx) const override;
  void PlaceAnchor(const TMsoGeometry& geometry) override;

  std::u16string FText;  // the label
  std::optional<TMsoBytes> FCbls, FCblsData;
  std::optional<TMsoObjFormula> FCblsFmla;
  const TMsoFormulaContext* FContext = nullptr;
};

class TMSOShapePicture final : public TMsoShapeContainer {
 public:
  using TMsoShapeContainer::TMsoShapeContainer;
  bool IsPictureControl() const override { return true; }
  int ParseControl(std::span<const uint8_t> body);
  void Store(TMsoStoreContext& ctx) const override;
  void PlaceAnchor(const TMsoGeometry& geometry) override;

  std::u16string FText;  // read, not written
  int32_t FCfValue = -1;
  int32_t FPioGrbit = -1;
  std::optional<TMsoBytes> FPictFmla;
};

// List boxes and combo boxes; a combo box with the ftCmo option 0x100 is an
// autofilter arrow, which keeps only its cell.
class TMSOShapeListControl : public TMsoShapeContainer {
 public:
  using TMsoShapeContainer::TMsoShapeContainer;
  bool IsListControl() const override { return true; }
  int ParseControl(std::span<const uint8_t> body, const TMsoFormulaContext& ctx);
  void Store(TMsoStoreContext& ctx) const override;
  void PlaceAnchor(const TMsoGeometry& geometry) override;
  // The defaults of a new control on the 0-based cell.
  void SetDefault(uint16_t objectType, int row, int col, bool autofilter);

  bool FIsAutofilter = false;
  bool FIsValidationList = false;  // the drop-down of a validation list
  int32_t FRow = 0, FCol = 0;
  std::optional<TMsoBytes> FSbs, FSbsFmla;
  std::optional<TMsoObjFormula> FSbsFormula;  // ftSbsFmla translated
  // ftLbsData: every byte from its data to the end of the record.
  std::optional<TMsoBytes> FLbsData;
  TMsoObjFormula FLbsFormula;
  size_t FLbsBlock = 0;  // bytes of the formula block at the start of FLbsData
  const TMsoFormulaContext* FContext = nullptr;
};

class TMSOShapeListBox final : public TMSOShapeListControl {
 public:
  using TMSOShapeListControl::TMSOShapeListControl;
};

class TMSOShapeComboBox final : public TMSOShapeListControl {
 public:
  using TMSOShapeListControl::TMSOShapeListControl;
};

// The kind of a read host control by its object type, its parts moved over
// and its OBJ body read; none for the kinds not kept (buttons, labels, option
// buttons, spinners, scroll bars, group boxes, edit boxes, charts, ...).
std::unique_ptr<TMsoShapeContainer> MakeHostControl(TMsoShapeContainer& host, std::span<const uint8_t> body,
                                                    const TMsoFormulaContext& ctx);

}  // namespace tessel
