// The shapes of a sheet drawing that survive a save: comments (text boxes
// with a NOTE) and picture frames. Each holds its drawing records and the data
// of its OBJ record and writes its whole record sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "drawing/qxMsoRecords.h"

namespace tessel {

class TXLSBlobList;
class TMsoGeometry;
class TXLSCustomChart;

namespace msosp {
constexpr int16_t PictureFrame = 75;
constexpr int16_t HostControl = 201;
constexpr int16_t TextBox = 202;
}  // namespace msosp

// OBJ object types.
namespace msoot {
constexpr uint16_t Chart = 5;
constexpr uint16_t Text = 6;
constexpr uint16_t Picture = 8;
constexpr uint16_t CheckBox = 11;
constexpr uint16_t ListBox = 18;
constexpr uint16_t ComboBox = 20;
constexpr uint16_t Comment = 25;
}  // namespace msoot

// Where a shape writes: MSODRAWING records are collected in `FDrawing` and
// written (with CONTINUE records past the limit) when another record follows.
struct TMsoStoreContext {
  TXLSBlobList& FList;
  uint16_t FLimit;
  TMsoBytes FDrawing;

  void FlushDrawing();
  // One record: the drawing collected so far first.
  void Record(uint16_t id, std::span<const uint8_t> body);
};

class TMsoShapeContainer {
 public:
  TMsoShapeContainer() = default;
  explicit TMsoShapeContainer(const TMsoFbtSp& sp) : FSp(sp) {}
  virtual ~TMsoShapeContainer() = default;
  TMsoShapeContainer(const TMsoShapeContainer&) = delete;
  TMsoShapeContainer& operator=(const TMsoShapeContainer&) = delete;

  virtual bool IsComment() const { return false; }
  virtual bool IsPictureFrame() const { return false; }
  virtual bool IsCheckBox() const { return false; }
  virtual bool IsPictureControl() const { return false; }
  virtual bool IsListControl() const { return false; }
  virtual bool IsChart() const { return false; }
  // Bytes of the shape's drawing records.
  virtual uint32_t GetDgSize() const;
  // ftCmo of the OBJ body: object type, id, options. -1 without one.
  int ParseObj(std::span<const uint8_t> body);
  virtual bool GetVisible() const { return (FOpt.GetLongValue(0x03BF) & 0x2) == 0; }
  virtual void SetVisible(bool value);
  virtual void Store(TMsoStoreContext& ctx) const = 0;
  // Before a save: the top-left corner kept, the bottom-right one from the size.
  virtual void PlaceAnchor(const TMsoGeometry& geometry);

  TMsoFbtSp FSp;
  TMsoFbtOpt FOpt;
  TMsoFbtClientAnchor FClientAnchor;
  // Secondary and tertiary property tables, as read.
  std::vector<TMsoFbtUnknown> FExtra;
  uint16_t FObjectID = 0;
  uint16_t FObjectType = 0;
  uint16_t FObjectOptions = 0;
  double FWidth = 0, FHeight = 0;

 protected:
  void StoreDrawingRecords(TMsoStoreContext& ctx) const;
  static void AddCmo(TMsoBytes& b, uint16_t ot, uint16_t id, uint16_t options);
  // The drawing records, then an OBJ of ftCmo (options 0x6011) and ftEnd alone.
  void StoreDrawingAndCmo(TMsoStoreContext& ctx) const;
};

// A comment: its text, cell, shown flag and author.
class TMSOShapeTextBox final : public TMsoShapeContainer {
 public:
  static constexpr size_t MaxText = 32767;

  using TMsoShapeContainer::TMsoShapeContainer;
  bool IsComment() const override { return true; }
  uint32_t GetDgSize() const override { return TMsoShapeContainer::GetDgSize() + 8; }
  bool GetVisible() const override { return (FOptions & 0x2) != 0; }
  void SetVisible(bool value) override;
  void Store(TMsoStoreContext& ctx) const override;
  // The defaults of a new comment on (row, col): hidden, 96 x 55.5 points.
  void SetDefault(uint16_t row, uint16_t col);
  void SetNoteData(uint16_t row, uint16_t col, uint16_t options, std::u16string author);

  std::u16string FText;
  uint16_t FRow = 0, FCol = 0;
  uint16_t FOptions = 0;
  std::u16string FAuthor;
  bool FNoted = false;  // a NOTE record named it
};

// Places a read shape's anchor anew from its size, unless its offsets leave
// their cells (a column offset past 1024, a row offset past 256, or the second
// corner before the first): such an anchor gives no size to place by and is
// kept as read.
void PlaceAnchorInCells(TMsoShapeContainer& s, const TMsoGeometry& geometry);

class TMSOShapePictureFrame final : public TMsoShapeContainer {
 public:
  using TMsoShapeContainer::TMsoShapeContainer;
  bool IsPictureFrame() const override { return true; }
  void PlaceAnchor(const TMsoGeometry& geometry) override { PlaceAnchorInCells(*this, geometry); }
  void SetVisible(bool value) override;
  void Store(TMsoStoreContext& ctx) const override;
  void SetDefault(uint16_t row, uint16_t col);
  // The 1-based store position of the picture shown.
  uint32_t GetPictureId() const { return FOpt.GetLongValue(0x0104); }
  void SetPictureId(uint32_t value);
};

// A host control that its OBJ names a chart (object type 5): its drawing
// records, an OBJ of ftCmo alone, then the chart's substream as kept.
class TMSOShapeChart final : public TMsoShapeContainer {
 public:
  explicit TMSOShapeChart(const TMsoFbtSp& sp);
  ~TMSOShapeChart() override;
  bool IsChart() const override { return true; }
  void Store(TMsoStoreContext& ctx) const override;
  // Frees a chart held and keeps `value`; returns 1.
  int SetChartData(std::unique_ptr<TXLSCustomChart> value);
  TXLSCustomChart* Chart() const { return FChart.get(); }

 private:
  std::unique_ptr<TXLSCustomChart> FChart;
};

// TXO text: the characters the TXO announces over as many CONTINUE records
// as they need (each with its option byte), then the formatting runs.
// Returns the position of the first record after them: drawing bytes.
// `decrypt`: a text record whose option byte reads 0x20 is rotated.
size_t ReadTxoText(std::span<const std::span<const uint8_t>> group, bool decrypt, std::u16string& text);
// The TXO of a comment's text and its CONTINUE records.
void StoreTxo(TMsoStoreContext& ctx, std::u16string_view text, uint16_t options);

}  // namespace tessel
