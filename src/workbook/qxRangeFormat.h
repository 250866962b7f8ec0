// The format objects of a range: font, borders, one border and fill. Each
// maps the automation constants to the raw codes of the cell formats and
// acts through its range, which it keeps alive.
#pragma once

#include <memory>

#include "tessel/Format.h"
#include "workbook/qxRange.h"

namespace tessel {

// Its only field is the range pointer, so a font object holds no formatting of its own, and copies
// of it act on the same range.
class TXLSFont final : public IXLSFont {
 public:
  // The pointer is taken by value and moved into the field, so a caller passing a temporary pays
  // for no extra reference count change.
  explicit TXLSFont(std::shared_ptr<TXLSRange> Range) : FRange(std::move(Range)) {}

  std::u16string GetName() const override;
  double GetSize() const override;
  int GetColorIndex() const override;
  uint32_t GetColor() const override;
  bool GetBold() const override;
  bool GetItalic() const override;
  bool GetStrikethrough() const override;
  bool GetOutLineFont() const override;
  bool GetShadow() const override;
  int GetUnderLine() const override;
  bool GetSubScript() const override;
  bool GetSuperScript() const override;
  uint8_t GetCharSet() const override;
  uint8_t GetFamily() const override;
  void SetSize(double Value) override;
  void SetColorIndex(int Value) override;
  void SetColor(uint32_t Value) override;
  void SetBold(bool Value) override;
  void SetItalic(bool Value) override;
  void SetStrikethrough(bool Value) override;
  void SetOutLineFont(bool Value) override;
  void SetShadow(bool Value) override;
  void SetUnderLine(int Value) override;
  void SetSubScript(bool Value) override;
  void SetSuperScript(bool Value) override;
  // A view need not end in a null character, so its length has to be respected; GetName returns an
  // owned string instead, which stays valid whatever happens to the range later.
  void SetName(std::u16string_view Value) override;
  void SetCharSet(uint8_t Value) override;
  void SetFamily(uint8_t Value) override;

  // The constant mappings (raw font colour and underline codes).
  static int ColorIndexFromRaw(int32_t Raw) noexcept;
  // The outcome is the return value and the code goes out through Raw, so test the result before
  // using Raw.
  static bool RawFromColorIndex(int Value, int32_t& Raw) noexcept;
  static int UnderLineFromRaw(uint8_t Raw) noexcept;
  static bool RawFromUnderLine(int Value, uint8_t& Raw) noexcept;

 private:
  std::shared_ptr<TXLSRange> FRange;
};

// One border is the pair of a range and a border index, and both are needed to find the formatting
// it acts on.
class TXLSBorder final : public IXLSBorder {
 public:
  TXLSBorder(std::shared_ptr<TXLSRange> Range, int BorderIndex) : FRange(std::move(Range)), FBorderIndex(BorderIndex) {}

  uint32_t GetColor() const override;
  int GetColorIndex() const override;
  int GetLineStyle() const override;
  void SetColor(uint32_t Value) override;
  void SetColorIndex(int Value) override;
  void SetLineStyle(int Value) override;
  int GetWeight() const override;
  void SetWeight(int Value) override;

 private:
  std::shared_ptr<TXLSRange> FRange;
  // Kept exactly as the constructor received it, with no range check there.
  int FBorderIndex;
};

class TXLSBorders final : public IXLSBorders {
 public:
  explicit TXLSBorders(std::shared_ptr<TXLSRange> Range) : FRange(std::move(Range)) {}

  uint32_t GetColor() const override;
  int GetColorIndex() const override;
  int GetLineStyle() const override;
  void SetColor(uint32_t Value) override;
  void SetColorIndex(int Value) override;
  void SetLineStyle(int Value) override;
  int GetWeight() const override;
  void SetWeight(int Value) override;
  // A TXLSBorder owns its own share of the range, so it can outlive the TXLSBorders object.
  std::shared_ptr<IXLSBorder> GetBorder(int BorderIndex) override;

 private:
  std::shared_ptr<TXLSRange> FRange;
};

class TXLSInterior final : public IXLSInterior {
 public:
  explicit TXLSInterior(std::shared_ptr<TXLSRange> Range) : FRange(std::move(Range)) {}

  void SetColor(uint32_t Value) override;
  uint32_t GetColor() const override;
  void SetPatternColor(uint32_t Value) override;
  uint32_t GetPatternColor() const override;
  void SetColorIndex(int Value) override;
  void SetPatternColorIndex(int Value) override;
  void SetPattern(int Value) override;
  int GetColorIndex() const override;
  int GetPatternColorIndex() const override;
  int GetPattern() const override;

  // The constant mappings (raw fill colour and pattern codes).
  static int ColorIndexFromRaw(uint8_t Raw) noexcept;
  // Raw is 16 bits wide here while ColorIndexFromRaw takes 8, so handing a code straight back
  // drops the high byte: 0x0140 would arrive as 0x40.
  static bool RawFromColorIndex(int Value, bool Pattern, uint16_t& Raw) noexcept;
  static int PatternFromRaw(uint8_t Raw) noexcept;
  // Returns the code directly, so unlike RawFromColorIndex there is no separate flag to test.
  static uint16_t RawFromPattern(int Value) noexcept;

 private:
  std::shared_ptr<TXLSRange> FRange;
};

// Alignment constants and the raw codes of the cell formats; false for a
// constant without a code.
int HAlignFromRaw(uint8_t Raw) noexcept;
// A uint8_t has no negative value to spare for an error, so failure travels in the result, apart
// from Raw.
bool RawFromHAlign(int Value, uint8_t& Raw) noexcept;
int VAlignFromRaw(uint8_t Raw) noexcept;
bool RawFromVAlign(int Value, uint8_t& Raw) noexcept;

}  // namespace tessel
