// The host's data as the export components read it: a dataset of records
// with typed fields, a grid of columns over a dataset, fonts and colours.
//
// A host implements IDataset and IField over its own data (tessel_sqlite
// brings one over an SQLite query); GridLayout is a ready grid whose columns
// are bound by field name to any dataset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/Export.h"
#include "tessel/Format.h"
#include "tessel/Variant.h"

namespace tessel {

// A colour as RGBColor makes it (red in the low byte), or ColorNone.
using TColor = uint32_t;
constexpr TColor ColorNone = 0x1FFFFFFF;

enum class TFontStyle : uint8_t { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };

struct FontSpec {
  std::u16string Name = u"Arial";
  double Size = 10;     // points
  uint8_t Styles = 0;   // TFontStyle bits
  uint8_t Charset = 0;
  TColor Color = ColorNone;

  bool Has(TFontStyle s) const { return (Styles & static_cast<uint8_t>(s)) != 0; }
  FontSpec& With(TFontStyle s) {
    Styles = static_cast<uint8_t>(Styles | static_cast<uint8_t>(s));
    return *this;
  }
  bool operator==(const FontSpec&) const = default;
};

enum class TFieldType : uint8_t {
  Other, String, Smallint, Integer, Word, Largeint, Float, Currency, BCD, FMTBcd, Boolean, Date, Time, DateTime,
};

enum class TAlignment : uint8_t { LeftJustify, RightJustify, Center };

// One field of the current record.
class IField {
 public:
  virtual ~IField() = default;
  virtual std::u16string FieldName() const = 0;
  virtual std::u16string DisplayLabel() const = 0;
  virtual bool Visible() const = 0;
  virtual int DisplayWidth() const = 0;  // characters; 0 or less: not given
  virtual TFieldType DataType() const = 0;
  virtual std::u16string DisplayFormat() const = 0;
  virtual TAlignment Alignment() const = 0;
  // The value of the current record: Null for no value, a Date for date and
  // time fields, a Double for numbers, a Boolean, a String.
  virtual Variant Value() const = 0;
  virtual std::u16string DisplayText() const = 0;
  virtual std::u16string EditText() const = 0;
};

// A forward cursor over records. First and Next answer 1, or a negative code
// when the source fails (LastError tells why); Eof is true past the last record.
class IDataset {
 public:
  using TBookmark = int64_t;

  virtual ~IDataset() = default;
  virtual int FieldCount() const = 0;
  virtual IField* Field(int index) = 0;  // 0-based; none outside
  // The index of the field named `name` (ASCII letters in any case), -1 when none.
  virtual int FindField(std::u16string_view name) {
    for (int i = 0; i < FieldCount(); ++i) {
      IField* f = Field(i);
      if (f && SameText(f->FieldName(), name)) return i;
    }
    return -1;
  }
  virtual int First() = 0;
  virtual int Next() = 0;
  virtual bool Eof() const = 0;
  virtual TBookmark GetBookmark() = 0;
  virtual int GotoBookmark(TBookmark bookmark) = 0;
  // Around a long walk over the records (a host grid stops repainting).
  virtual void DisableControls() {}
  virtual void EnableControls() {}
  virtual std::u16string LastError() const { return {}; }

  static bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char16_t x = a[i], y = b[i];
      if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
      if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
      if (x != y) return false;
    }
    return true;
  }
};

// One column of a grid.
class IGridColumn {
 public:
  virtual ~IGridColumn() = default;
  virtual bool Visible() const = 0;
  virtual std::u16string DisplayName() const = 0;
  virtual std::u16string TitleCaption() const = 0;
  virtual FontSpec TitleFont() const = 0;
  virtual TColor TitleColor() const = 0;
  virtual TAlignment TitleAlignment() const = 0;
  virtual FontSpec Font() const = 0;
  virtual TColor Color() const = 0;
  virtual TAlignment Alignment() const = 0;
  virtual int Width() const = 0;  // pixels
  virtual IField* Field() = 0;    // none: the column shows no field
};

class IGrid {
 public:
  virtual ~IGrid() = default;
  virtual int ColumnCount() const = 0;
  virtual IGridColumn* Column(int index) = 0;  // 0-based; none outside
  virtual IDataset* Dataset() = 0;
};

// A grid over any dataset: columns in the order added, each bound to a field
// by its name (looked up at every use, so a missing field shows nothing).
class TESSEL_API GridLayout : public IGrid {
 public:
  class GridColumn : public IGridColumn {
   public:
    std::u16string FieldName;
    bool IsVisible = true;
    std::u16string Caption;  // empty: the field's display label, else the field name
    FontSpec TitleFontSpec, FontSpecValue;
    TColor TitleColorValue = ColorNone, ColorValue = ColorNone;
    TAlignment TitleAlign = TAlignment::LeftJustify;
    TAlignment Align = TAlignment::LeftJustify;
    bool AlignSet = false;  // else the field's alignment
    int WidthPx = 64;

    bool Visible() const override { return IsVisible; }
    std::u16string DisplayName() const override { return FieldName; }
    std::u16string TitleCaption() const override {
      if (!Caption.empty()) return Caption;
      const IField* f = FOwner ? FOwner->FieldOf(FieldName) : nullptr;
      return f ? f->DisplayLabel() : FieldName;
    }
    FontSpec TitleFont() const override { return TitleFontSpec; }
    TColor TitleColor() const override { return TitleColorValue; }
    TAlignment TitleAlignment() const override { return TitleAlign; }
    FontSpec Font() const override { return FontSpecValue; }
    TColor Color() const override { return ColorValue; }
    TAlignment Alignment() const override {
      if (AlignSet) return Align;
      const IField* f = FOwner ? FOwner->FieldOf(FieldName) : nullptr;
      return f ? f->Alignment() : TAlignment::LeftJustify;
    }
    int Width() const override { return WidthPx; }
    IField* Field() override { return FOwner ? FOwner->FieldOf(FieldName) : nullptr; }

   private:
    friend class GridLayout;
    GridLayout* FOwner = nullptr;
  };

  explicit GridLayout(IDataset* dataset = nullptr) : FDataset(dataset) {}
  GridLayout(const GridLayout&) = delete;
  GridLayout& operator=(const GridLayout&) = delete;

  void SetDataset(IDataset* dataset) { FDataset = dataset; }
  // A column bound to `fieldName`; the reference stays valid while the layout lives.
  GridColumn& AddColumn(std::u16string fieldName) {
    FColumns.push_back(std::make_unique<GridColumn>());
    GridColumn& c = *FColumns.back();
    c.FOwner = this;
    c.FieldName = std::move(fieldName);
    return c;
  }
  // One column per field of the dataset, in its order.
  void AddAllFields() {
    if (!FDataset) return;
    for (int i = 0; i < FDataset->FieldCount(); ++i)
      if (IField* f = FDataset->Field(i)) AddColumn(f->FieldName());
  }

  int ColumnCount() const override { return static_cast<int>(FColumns.size()); }
  IGridColumn* Column(int index) override {
    return index >= 0 && index < ColumnCount() ? FColumns[static_cast<size_t>(index)].get() : nullptr;
  }
  GridColumn* At(int index) { return index >= 0 && index < ColumnCount() ? FColumns[static_cast<size_t>(index)].get() : nullptr; }
  IDataset* Dataset() override { return FDataset; }

 private:
  IField* FieldOf(std::u16string_view name) const {
    if (!FDataset || name.empty()) return nullptr;
    const int i = FDataset->FindField(name);
    return i >= 0 ? FDataset->Field(i) : nullptr;
  }

  IDataset* FDataset;
  std::vector<std::unique_ptr<GridColumn>> FColumns;
};

}  // namespace tessel
