// The workbook's format tables: fonts (FONT), number formats (FORMAT), cell
// formats (XF) and styles (STYLE).
//
// Fonts and cell formats are interned key texts: every field of the record is
// packed into a fixed-width upper-case hexadecimal field of the key, so equal
// formats share one index and a change of one property builds a new key and
// interns it. Nothing is edited in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/qxBLOB.h"
#include "records/qxList.h"

namespace tessel {

class TqxFormatList;

// FileFormat values of the record builders: 1 writes BIFF5, any other BIFF8.
constexpr int kFileFormatBIFF5 = 1;
constexpr int kFileFormatBIFF8 = 2;

// ---- key fields ----

// The hexadecimal field at 1-based `pos` of `width` digits. Digits beyond the
// key's end or not hexadecimal read as 0.
uint32_t KeyHex(std::u16string_view key, int pos, int width) noexcept;
// Writes `value` as `width` upper-case digits at 1-based `pos` (the key is
// padded with '0' when shorter). Only the low 4 × width bits are kept.
void SetKeyHex(std::u16string& key, int pos, int width, uint32_t value);

// Font key: 1-4 height (twips), 5-8 colour, 9 bold, 10 italic, 11 strikeout,
// 12 outline, 13 shadow, 14-15 underline, 16 subscript, 17 superscript,
// 18-19 family, 20-21 character set, 22… name.
namespace fontkey {
constexpr int Height = 1, Color = 5, Bold = 9, Italic = 10, Strikeout = 11, Outline = 12,
              Shadow = 13, Underline = 14, SubScript = 16, SuperScript = 17, Family = 18,
              CharSet = 20, Name = 22;
constexpr int FixedLength = 21;        // characters before the name
constexpr uint16_t AutoColor = 0x7FFF; // the automatic font colour as stored
constexpr int32_t AutoColorApi = -4105;
}  // namespace fontkey

struct TXLSFontFields {
  uint16_t Height = 200;
  uint16_t Color = fontkey::AutoColor;
  bool Bold = false, Italic = false, Strikeout = false, Outline = false, Shadow = false;
  uint8_t Underline = 0;
  bool SubScript = false, SuperScript = false;
  uint8_t Family = 0, CharSet = 0;
  std::u16string Name = u"Arial";
};
std::u16string MakeFontKey(const TXLSFontFields& f);

// XF key (43 characters): the fields of the BIFF8 XF record, except that the
// font is an index into the font list, not the file's font number.
namespace xfkey {
constexpr int Font = 1, NumFormat = 5, Protection = 9, Parent = 10, Align = 14, Rotation = 16,
              Indent = 18, Border1 = 20, Border2 = 28, Pattern = 36, PatternColors = 38,
              Used = 42;
constexpr int Length = 43;
// Blocks and their widths as the accessors replace them whole.
constexpr int AlignBlock = 14, AlignBlockWidth = 6;
constexpr int BorderBlock = 20, BorderBlockWidth = 16;
constexpr int PatternBlock = 36, PatternBlockWidth = 6;
// Used flags (positions 42-43): set in a cell XF, the XF's own block counts;
// clear in a style XF, the style carries the block.
constexpr uint8_t UsedNumFormat = 0x01, UsedFont = 0x02, UsedAlign = 0x04, UsedBorder = 0x08,
                  UsedPattern = 0x10, UsedProtection = 0x20, UsedAll = 0x3F;
}  // namespace xfkey

struct TXLSXFFields {
  uint16_t Font = 0;
  uint16_t NumFormat = 0;
  uint8_t Protection = 1;      // bit 0 locked, bit 1 hidden, bit 2 style flag as read
  uint16_t Parent = 0;         // parent style XF; 0FFF/FFFF marks a style XF
  uint8_t Align = 0x20;        // bits 0-2 horizontal, 3 wrap, 4-6 vertical, 7 justify last
  uint8_t Rotation = 0;
  uint8_t Indent = 0;          // bits 0-3 indent, 4 shrink, 5 merge flag, 6-7 reading order
  uint32_t Border1 = 0;
  uint32_t Border2 = 0;        // 26 bits
  uint8_t Pattern = 0;
  uint16_t PatternColors = 0x20C0;  // foreground 64, background 65
  uint8_t Used = 0;
};
std::u16string MakeXFKey(const TXLSXFFields& f);
// True when positions 11-13 read FFF: a style XF.
bool IsStyleXFKey(std::u16string_view key) noexcept;

// ---- fonts ----

class TXLSFontList : public TXLSKeyList {
 public:
  TXLSFontList();

  // 10-point "Arial" with automatic colour: the key of an index outside the list.
  static const std::u16string& DefaultFontKey();

  // Every setter builds the key of font `Index` with one field changed and
  // returns SetKey of it: the index that now holds the caller's reference.
  float GetSize(int32_t Index) const;
  int32_t SetSize(int32_t Index, float Value);
  int32_t GetColorIndex(int32_t Index) const;  // -4105 for the automatic colour
  int32_t SetColorIndex(int32_t Index, int64_t Value);
  bool GetBold(int32_t Index) const;
  int32_t SetBold(int32_t Index, bool Value);
  bool GetItalic(int32_t Index) const;
  int32_t SetItalic(int32_t Index, bool Value);
  bool GetStrikethrough(int32_t Index) const;
  int32_t SetStrikethrough(int32_t Index, bool Value);
  bool GetOutLineFont(int32_t Index) const;
  int32_t SetOutLineFont(int32_t Index, bool Value);
  bool GetShadow(int32_t Index) const;
  int32_t SetShadow(int32_t Index, bool Value);
  uint8_t GetUnderLine(int32_t Index) const;
  int32_t SetUnderLine(int32_t Index, uint8_t Value);
  bool GetSubScript(int32_t Index) const;
  int32_t SetSubScript(int32_t Index, bool Value);
  bool GetSuperScript(int32_t Index) const;
  int32_t SetSuperScript(int32_t Index, bool Value);
  uint8_t GetFamily(int32_t Index) const;
  int32_t SetFamily(int32_t Index, uint8_t Value);
  uint8_t GetCharSet(int32_t Index) const;
  int32_t SetCharSet(int32_t Index, uint8_t Value);
  std::u16string GetName(int32_t Index) const;
  int32_t SetName(int32_t Index, std::u16string_view Value);

  // Save number s of the base list mapped to the file's font number: 1-4 give
  // 0-3, 5 and above stay, so the file's font number 4 is never used.
  int32_t GetSaveIndex(int32_t Index) const override;

  // FONT record of the font at position `Index` of the referred list.
  std::unique_ptr<TXLSBlob> GetFont(int32_t Index, int FileFormat) const;

  int GetCodePage() const noexcept { return FCodePage; }
  void SetCodePage(int Value) noexcept { FCodePage = Value; }

 private:
  int32_t SetField(int32_t Index, int Pos, int Width, uint32_t Value);
  bool Flag(int32_t Index, int Pos) const { return KeyHex(GetKey(Index), Pos, 1) == 1; }

  int FCodePage = 1252;
};

// ---- number formats ----

class TXLSNumFormatList : public TXLSStringList {
 public:
  static constexpr int32_t kFirstCustomId = 164;  // first id of an added format
  static constexpr int32_t kMaxId = 0xFFFF;       // ids are 16-bit in the file

  TXLSNumFormatList();

  // Back to the built-in formats only (before a file is read).
  void Reset();

  // Stores the text as the own entry of that id (a file's FORMAT record, which
  // may also replace a built-in id's text) and sets the id's date flag.
  void SetItem(int32_t Index, std::u16string_view Value) override;
  // The own entry's text; when that is empty and Index < 164, the built-in text.
  std::u16string GetItem(int32_t Index) override;
  // The id of the text: an own entry's, a built-in's, or a new own entry (164, …).
  int32_t AddValue(std::u16string_view Value) override;

  static bool IsDateFormatValue(std::u16string_view Format);
  bool IsDateFormat(int32_t Index) const noexcept {
    return Index >= 0 && static_cast<size_t>(Index) < FDateFlags.size() && FDateFlags[static_cast<size_t>(Index)];
  }
  // The built-in text of an id (empty for ids without one).
  static std::u16string_view GetBuiltin(int32_t Index) noexcept;

  // FORMAT record of an id, or none: an own entry with text, and the built-in
  // currency and accounting formats 5-8 and 41-44, whose texts other readers
  // would otherwise take from their own locale or table.
  std::unique_ptr<TXLSBlob> GetNumFormatBlob(int32_t Index, int FileFormat);

  int GetCodePage() const noexcept { return FCodePage; }
  void SetCodePage(int Value) noexcept { FCodePage = Value; }

 private:
  void FillBuiltin();
  void SetDateFlag(int32_t Index, bool Value);

  TXLSStringList FBuiltin;           // built-in texts at their ids
  std::vector<uint8_t> FDateFlags;   // id -> shows dates
  int FCodePage = 1252;
};

// ---- styles ----

class TXLSStyleEntry : public TXLSObjEntry {
 public:
  int32_t FXFIndex = 0;  // the style's XF
};

class TXLSStyles : public TXLSObjList {
 public:
  explicit TXLSStyles(TqxFormatList* XFList);

  // Key: the built-in code as two hexadecimal digits.
  int32_t AddBuiltinStyle(uint8_t Code, int32_t XFIndex);
  // Key: "XX" followed by the name.
  int32_t AddStyle(std::u16string_view Name, int32_t XFIndex);
  int32_t GetXFIndex(int32_t Index) const noexcept;  // 0 outside the list

  // STYLE record of the entry at position Index; none when the style's XF is
  // not saved (a record pointing at it would name another XF).
  std::unique_ptr<TXLSBlob> GetStyleBlob(int32_t Index, int FileFormat) const;

 private:
  TqxFormatList* FXFList;  // not owned
};

// ---- cell formats ----

class TqxFormatList : public TXLSKeyList {
 public:
  static constexpr int32_t kDefaultCellXF = 15;  // what XF index 0 means
  static constexpr int32_t kNewDefaultCount = 21;
  static constexpr int32_t kReadDefaultCount = 16;

  TqxFormatList();
  ~TqxFormatList() override;

  // The formats and styles of a new workbook: 21 XFs, 4 fonts, 6 styles.
  void CreateDefault();
  // Empties XFs, styles and fonts and resets the number formats to the
  // built-ins, before a file's records fill them (16 default XFs).
  void Clear();
  // Numbers XFs and then fonts for a save: the leading defaults and every XF
  // still referenced; the fonts those XFs use.
  void CreateAllReferredList();

  // Counts valid after CreateAllReferredList: the XF and FONT records to write.
  int32_t GetReferredXFCount() const noexcept { return static_cast<int32_t>(GetReferredList().size()); }
  int32_t GetReferredFontCount() const noexcept {
    return static_cast<int32_t>(FFonts->GetReferredList().size());
  }
  int32_t GetNumFormatCount() const noexcept { return FFormats->GetListSize(); }
  int32_t GetStyleCount() const noexcept { return FStyles->GetListSize(); }

  // XF number in the file for a cell, row or column XF index (0 or below
  // means XF 15); XF 15's number for an XF that is not saved.
  uint16_t GetXFFileIndex(int32_t Index) const noexcept;

  // The records of a save, for Index 0 … count − 1 (none when an entry yields
  // no record): XF at position Index of the referred list; FONT at position
  // Index of the font list's referred list; FORMAT of number-format id Index;
  // STYLE of style Index.
  std::unique_ptr<TXLSBlob> GetXFBlob(int32_t Index, int FileFormat) const;
  std::unique_ptr<TXLSBlob> GetFont(int32_t Index, int FileFormat) const {
    return FFonts->GetFont(Index, FileFormat);
  }
  std::unique_ptr<TXLSBlob> GetNumFormatBlob(int32_t Index, int FileFormat) {
    return FFormats->GetNumFormatBlob(Index, FileFormat);
  }
  std::unique_ptr<TXLSBlob> GetStyleBlob(int32_t Index, int FileFormat) const {
    return FStyles->GetStyleBlob(Index, FileFormat);
  }

  // Transferable form of an XF: the font and number format travel as text so
  // that SetFullFormat can re-intern them in another workbook.
  std::u16string GetFullFormat(int32_t Index);
  // The XF of a transferable text in this workbook (gains one reference); 0
  // for a text that is not one.
  int32_t SetFullFormat(std::u16string_view Value);

  int32_t SetFontName(int32_t XFIndex, std::u16string_view Value, bool ReplaceIndex);

  // ---- field access shared with the property accessors ----

  static int32_t ResolveIndex(int32_t Index) noexcept { return Index == 0 ? kDefaultCellXF : Index; }
  // The key a block of XF Index is read from: its own when its used flag is
  // set; else its parent's when the parent's flag is clear; else its own. A
  // style XF has no parent. The reference lives until the list changes.
  const std::u16string& GetBlockKey(int32_t Index, uint8_t UsedFlag) const;
  // The XF that differs from Index in the field at Pos/Width: own key with the
  // field replaced and UsedFlag added, interned from Index (ReplaceIndex) or 0.
  int32_t SetKeyField(int32_t Index, int Pos, int Width, uint32_t Value, uint8_t UsedFlag,
                      bool ReplaceIndex);

  int32_t GetFontIndex(int32_t Index) const;
  int32_t SetFontIndex(int32_t Index, int32_t Value, bool ReplaceIndex);
  int32_t GetNumFormatIndex(int32_t Index) const;  // own id whenever above 0
  int32_t SetNumFormatIndex(int32_t Index, int32_t Value, bool ReplaceIndex);
  uint8_t GetProtection(int32_t Index) const;
  int32_t SetProtection(int32_t Index, uint8_t Value, bool ReplaceIndex);
  bool IsDateFormat(int32_t Index) const { return FFormats->IsDateFormat(GetNumFormatIndex(Index)); }

  // ---- property accessors (qxXFAccessors.cpp) ----
  // Getters resolve the property through the parent style where the XF does
  // not use its own block. Setters return the XF that differs from Index in
  // that one property: with ReplaceIndex one reference moves from Index to the
  // result, without it the result gains one (also when the value changes
  // nothing and Index itself is returned). Raw codes, except the border
  // accessors, which speak the automation line styles, weights and colours.

  // Fonts.
  bool GetFontBold(int32_t Index) const;
  bool GetFontItalic(int32_t Index) const;
  bool GetFontStrikethrough(int32_t Index) const;
  bool GetFontOutLineFont(int32_t Index) const;
  bool GetFontShadow(int32_t Index) const;
  bool GetFontSubScript(int32_t Index) const;
  bool GetFontSuperScript(int32_t Index) const;
  uint8_t GetFontCharSet(int32_t Index) const;
  uint8_t GetFontFamily(int32_t Index) const;
  uint8_t GetFontUnderLine(int32_t Index) const;
  int32_t GetFontColorIndex(int32_t Index) const;  // raw palette index, -4105 automatic
  float GetFontSize(int32_t Index) const;
  std::u16string GetFontName(int32_t Index) const;
  int32_t SetFontBold(int32_t Index, bool Value, bool ReplaceIndex);
  int32_t SetFontItalic(int32_t Index, bool Value, bool ReplaceIndex);
  int32_t SetFontStrikethrough(int32_t Index, bool Value, bool ReplaceIndex);
  int32_t SetFontOutLineFont(int32_t Index, bool Value, bool ReplaceIndex);
  int32_t SetFontShadow(int32_t Index, bool Value, bool ReplaceIndex);
  int32_t SetFontSubScript(int32_t Index, bool Value, bool ReplaceIndex);
  int32_t SetFontSuperScript(int32_t Index, bool Value, bool ReplaceIndex);
  int32_t SetFontCharSet(int32_t Index, int32_t Value, bool ReplaceIndex);
  int32_t SetFontFamily(int32_t Index, int32_t Value, bool ReplaceIndex);
  int32_t SetFontUnderLine(int32_t Index, int32_t Value, bool ReplaceIndex);
  int32_t SetFontColorIndex(int32_t Index, int64_t Value, bool ReplaceIndex);
  int32_t SetFontSize(int32_t Index, double Value, bool ReplaceIndex);

  // Number formats.
  std::u16string GetNumFormat(int32_t Index) const;
  int32_t SetNumFormat(int32_t Index, std::u16string_view Value, bool ReplaceIndex);

  // Protection.
  bool GetLocked(int32_t Index) const;
  bool GetHidden(int32_t Index) const;
  int32_t SetLocked(int32_t Index, bool Value, bool ReplaceIndex);
  int32_t SetHidden(int32_t Index, bool Value, bool ReplaceIndex);

  // Alignment block (key 14-19): vertical and justify-last, horizontal and
  // wrap, rotation (two digits), shrink / merge flag / reading order, indent.
  uint32_t GetAlignBlock(int32_t Index) const;  // six digits
  uint8_t GetHorAlign(int32_t Index) const;
  uint8_t GetVerAlign(int32_t Index) const;
  bool GetWrap(int32_t Index) const;
  uint8_t GetOrientation(int32_t Index) const;  // the rotation byte
  uint8_t GetIndentLevel(int32_t Index) const;
  bool GetShrinkToFit(int32_t Index) const;
  int32_t GetReadingOrder(int32_t Index) const;
  int32_t SetAlignBlock(int32_t Index, uint32_t Value, bool ReplaceIndex);
  int32_t SetHorAlign(int32_t Index, int32_t Value, bool ReplaceIndex);
  int32_t SetVerAlign(int32_t Index, int32_t Value, bool ReplaceIndex);
  int32_t SetOrientation(int32_t Index, int32_t Value, bool ReplaceIndex);
  int32_t SetIndentLevel(int32_t Index, int32_t Value, bool ReplaceIndex);
  int32_t SetReadingOrder(int32_t Index, int32_t Value, bool ReplaceIndex);
  int32_t SetWrap(int32_t Index, bool Value, bool ReplaceIndex);
  int32_t SetShrinkToFit(int32_t Index, bool Value, bool ReplaceIndex);

  // Borders (key 20-35). BorderMask: 1 left, 2 right, 4 top, 8 bottom, 0x10
  // diagonal down, 0x20 diagonal up; getters read the first bit set in that
  // order, setters act on every bit set.
  uint64_t GetBorderBlock(int32_t Index) const;  // word 1 in the high half
  int32_t GetBorderLineStyle(int32_t Index, uint8_t BorderMask) const;
  int32_t GetBorderWeight(int32_t Index, uint8_t BorderMask) const;
  int32_t GetBorderColorIndex(int32_t Index, uint8_t BorderMask) const;
  // The XF's own border used flag (no inheritance).
  bool GetBordersDefined(int32_t Index) const;
  int32_t SetBorderBlock(int32_t Index, uint64_t Value, bool ReplaceIndex);
  int32_t SetBorderLineStyle(int32_t Index, uint8_t BorderMask, int64_t Value, bool ReplaceIndex);
  int32_t SetBorderWeight(int32_t Index, uint8_t BorderMask, int64_t Value, bool ReplaceIndex);
  int32_t SetBorderColorIndex(int32_t Index, uint8_t BorderMask, int64_t Value, bool ReplaceIndex);
  // Border style codes of the file (0-13) and the automation line styles and weights.
  static int32_t GetLineStyleFromBorderStyle(uint32_t Style) noexcept;
  static int32_t GetWeightFromBorderStyle(uint32_t Style) noexcept;
  // The style code for a line style and weight; SettingLineStyle tells which
  // of the two is being set (the other comes from the side's current style).
  static uint8_t GetXFBorderLineStyle(int32_t LineStyle, int32_t Weight, bool SettingLineStyle) noexcept;

  // Fill (key 36-41): pattern, then foreground (bits 0-6) and background
  // (bits 7-13) colours.
  uint32_t GetBackgroundBlock(int32_t Index) const;  // six digits
  uint8_t GetInteriorPattern(int32_t Index) const;
  uint8_t GetInteriorColorIndex(int32_t Index) const;
  uint8_t GetInteriorPatternColorIndex(int32_t Index) const;
  int32_t SetBackgroundBlock(int32_t Index, uint32_t Value, bool ReplaceIndex);
  int32_t SetInteriorPattern(int32_t Index, int32_t Value, bool ReplaceIndex);
  int32_t SetInteriorColorIndex(int32_t Index, int32_t Value, bool ReplaceIndex);
  int32_t SetInteriorPatternColorIndex(int32_t Index, int32_t Value, bool ReplaceIndex);

  TXLSFontList& GetFonts() noexcept { return *FFonts; }
  const TXLSFontList& GetFonts() const noexcept { return *FFonts; }
  TXLSNumFormatList& GetFormats() noexcept { return *FFormats; }
  const TXLSNumFormatList& GetFormats() const noexcept { return *FFormats; }
  TXLSStyles& GetStyles() noexcept { return *FStyles; }
  const TXLSStyles& GetStyles() const noexcept { return *FStyles; }

  // Code page of BIFF5 text (FONT, FORMAT and STYLE names): the workbook's.
  int GetCodePage() const noexcept { return FFonts->GetCodePage(); }
  void SetCodePage(int Value) noexcept {
    FFonts->SetCodePage(Value);
    FFormats->SetCodePage(Value);
  }

 private:
  uint16_t ParentFileIndex(std::u16string_view key) const noexcept;

  std::unique_ptr<TXLSStyles> FStyles;
  std::unique_ptr<TXLSNumFormatList> FFormats;
  std::unique_ptr<TXLSFontList> FFonts;
};

}  // namespace tessel
