// The row and column information of a worksheet (heights, widths, formats,
// outline levels, hidden flags) and the ROW, COLINFO and default records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "records/qxBLOB.h"
#include "records/qxList.h"
#include "tessel/Limits.h"

namespace tessel {

class TXLSColumnInfo {
 public:
  uint16_t FWidth = 2340;  // 1/256 of a character; 2340 = 8.43 characters
  int32_t FXFIndex = 15;
  bool FHidden = false;
  uint8_t FOutlineLevel = 0;  // level - 1

  float GetWidth() const noexcept;
  // Negative widths are ignored, widths above 255 characters are cut to 255.
  void SetWidth(float Value) noexcept;
  int GetOutlineLevel() const noexcept { return FOutlineLevel + 1; }
  void SetOutLineLevel(int Value) noexcept {  // 1 to 8, other values ignored
    if (Value >= 1 && Value <= 8) FOutlineLevel = static_cast<uint8_t>(Value - 1);
  }
};

class TXLSColumnInfoList {
 public:
  explicit TXLSColumnInfoList(TXLSKeyList& XFList);
  TXLSColumnInfoList(const TXLSColumnInfoList&) = delete;
  TXLSColumnInfoList& operator=(const TXLSColumnInfoList&) = delete;

  TXLSKeyList& GetXFList() const noexcept { return FXFList; }

  // Column indexes are 0-based; outside 0 to 255 getters give their default, setters do nothing.
  TXLSColumnInfo* GetColInfo(int32_t acol) const noexcept {
    return acol >= 0 && acol <= xlsMaxCol ? FColumns[static_cast<size_t>(acol)].get() : nullptr;
  }
  float GetWidth(int32_t Index) const noexcept;
  int32_t GetXF(int32_t Index) const noexcept {
    const TXLSColumnInfo* c = GetColInfo(Index);
    return c ? c->FXFIndex : FDefaultColInfo.FXFIndex;
  }
  bool GetHidden(int32_t Index) const noexcept;
  int GetOutlineLevel(int32_t Index) const noexcept;
  int32_t GetFirstVisible() const noexcept;

  void SetWidth(int32_t Index, float Value);
  void SetHidden(int32_t Index, bool Value);
  void SetXF(int32_t Index, int32_t Value);
  void SetOutLineLevel(int32_t Index, int Value);

  float GetStdWidth() const noexcept { return FDefaultColInfo.GetWidth(); }
  void SetStdWidth(float Value) noexcept { FDefaultColInfo.SetWidth(Value); }
  const TXLSColumnInfo& GetDefaultColInfo() const noexcept { return FDefaultColInfo; }

  // Reader: DEFCOLWIDTH in characters is kept for the save and, unless a
  // STANDARDWIDTH was read, gives the standard width: the characters plus the
  // padding of the 8.43-character default, so that 8 reads as 8.43 and a
  // save writes the same two records back. STANDARDWIDTH in file units is
  // kept as it is and written back even where it equals that width.
  void SetDefColWidth(uint16_t Chars) noexcept;
  void SetStdWidthUnits(uint16_t Units) noexcept;
  uint16_t GetDefColWidth() const noexcept { return FDefColWidth; }

  // Reader: width in file units, outline level 1-based.
  void SetColInfo(int32_t acol, uint16_t awidth, bool ahidden, int32_t axf, int aolnlevel);
  void CopyColFormat(int32_t dstcol, const TXLSColumnInfo* SrcColInfo);
  TXLSColumnInfo* CreateColumnInfo(int32_t Index);

  // COLINFO for `count` columns from `first` that share the first one's attributes.
  std::unique_ptr<TXLSBlob> GetColInfoBlob(int32_t first, int FileFormat, int32_t count);
  // STANDARDWIDTH: when one was read, or the standard width is not the one
  // DEFCOLWIDTH gives (2340 for the default 8 characters); else none.
  std::unique_ptr<TXLSBlob> GetDefColInfoBlob() const;
  // DEFCOLWIDTH: as read, else 8.
  std::unique_ptr<TXLSBlob> GetDefColWidthBlob() const;

  int32_t GetMinCol() const noexcept { return FMinCol; }
  int32_t GetMaxCol() const noexcept { return FMaxCol; }
  int32_t GetColCount() const noexcept { return FColCount; }
  uint8_t GetMaxOutlineLevel() const noexcept { return FMaxOutlineLevel; }
  void SetMaxOutlineLevel(uint8_t Value) noexcept { FMaxOutlineLevel = Value; }

 private:
  TXLSKeyList& FXFList;
  std::array<std::unique_ptr<TXLSColumnInfo>, 256> FColumns;
  TXLSColumnInfo FDefaultColInfo;
  uint16_t FDefColWidth = 8;    // DEFCOLWIDTH, characters
  bool FStdWidthRead = false;   // a STANDARDWIDTH was read
  int32_t FMinCol = 0, FMaxCol = 0, FColCount = 0;
  uint8_t FMaxOutlineLevel = 0;
};

class TXLSRowInfo {
 public:
  uint16_t FHeight = 255;  // twips
  bool FHeightSet = false;
  int32_t FXFIndex = 15;
  bool FXFIndexSet = false;
  bool FHidden = false;
  uint8_t FOutlineLevel = 0;  // level - 1
  int32_t FMinCol = -1, FMaxCol = -1;  // first and last column holding a cell
  bool FUnsynced = false;              // the height was set explicitly

  float GetHeight() const noexcept;  // points; 0 while hidden
  // Unhides the row and marks the height as set. Negative heights are
  // ignored, heights above 409.5 points are cut to 409.5.
  void SetHeight(float Value) noexcept;
  int GetOutlineLevel() const noexcept { return FOutlineLevel + 1; }
  void SetOutLineLevel(int Value) noexcept {
    if (Value >= 1 && Value <= 8) FOutlineLevel = static_cast<uint8_t>(Value - 1);
  }
  int32_t GetMinCol() const noexcept { return FMinCol; }
  int32_t GetMaxCol() const noexcept { return FMaxCol; }
};

class TXLSRowInfoList {
 public:
  static constexpr int kBlockRows = 256;

  explicit TXLSRowInfoList(TXLSKeyList& XFList);
  TXLSRowInfoList(const TXLSRowInfoList&) = delete;
  TXLSRowInfoList& operator=(const TXLSRowInfoList&) = delete;

  TXLSKeyList& GetXFList() const noexcept { return FXFList; }

  // Row indexes are 0-based; outside 0 to 65535 getters give their default, setters do nothing.
  TXLSRowInfo* GetRowInfo(int32_t Index) const noexcept {
    if (Index < 0 || Index > xlsMaxRow) return nullptr;
    TBlock* b = FRows[static_cast<size_t>(Index) >> 8].get();
    if (!b) return nullptr;
    const uint32_t i = static_cast<uint32_t>(Index) & 255;
    return (b->FExists[i >> 6] >> (i & 63)) & 1 ? &b->FRows[i] : nullptr;
  }
  // None only outside the sheet.
  TXLSRowInfo* GetOrCreateRowInfo(int32_t Index);
  bool AssignedBlock(int32_t Index) const noexcept {
    return Index >= 0 && Index < 256 && FRows[static_cast<size_t>(Index)] != nullptr;
  }

  float GetHeight(int32_t Index) const noexcept;
  bool IsHeightSet(int32_t Index) const noexcept;
  bool GetHidden(int32_t Index) const noexcept;
  int32_t GetXF(int32_t Index) const noexcept {
    if (Index < 0 || Index > xlsMaxRow) return 0;
    const TXLSRowInfo* r = GetRowInfo(Index);
    return r ? r->FXFIndex : FDefaultRowInfo.FXFIndex;
  }
  int GetOutlineLevel(int32_t Index) const noexcept;
  int32_t GetFirstVisible() const noexcept;

  void SetHeight(int32_t Index, float Value);
  void SetHidden(int32_t Index, bool Value);
  void SetXF(int32_t Index, int32_t Value);
  void SetOutLineLevel(int32_t Index, int Value);

  float GetStdHeight() const noexcept { return FDefaultRowInfo.GetHeight(); }
  void SetStdHeight(float Value) noexcept { FDefaultRowInfo.SetHeight(Value); }
  const TXLSRowInfo& GetDefaultRowInfo() const noexcept { return FDefaultRowInfo; }

  // Reader, for a ROW record: height in twips, XF 4095 meaning none, level 1-based.
  void SetRowInfo(int32_t arow, uint16_t aheight, bool aisheight, int32_t axf, bool aisxf,
                   bool aisHidden, int aoutlinelevel, bool unsynced);
  void CopyRowFormat(int32_t dstrow, const TXLSRowInfo* SrcRowInfo);

  // The ROW record (20 bytes) of a row that has an entry, into `out`; 0 when
  // the row has none, else the record's size.
  uint32_t BuildRowRecord(int32_t Index, uint8_t* out);
  std::unique_ptr<TXLSBlob> GetRowInfoBlob(int32_t Index);
  // DEFAULTROWHEIGHT.
  std::unique_ptr<TXLSBlob> GetDefRowInfoBlob() const;

  // Range and number of existing row entries (0, 0 and 0 while there is none).
  int32_t GetMinRow() const noexcept { return FMinRow; }
  int32_t GetMaxRow() const noexcept { return FMaxRow; }
  int32_t GetRowCount() const noexcept { return FRowCount; }
  uint8_t GetMaxOutlineLevel() const noexcept { return FMaxOutlineLevel; }
  void SetMaxOutlineLevel(uint8_t Value) noexcept { FMaxOutlineLevel = Value; }

 private:
  struct TBlock {
    uint64_t FExists[4] = {};
    TXLSRowInfo FRows[kBlockRows];
  };

  TXLSKeyList& FXFList;
  std::array<std::unique_ptr<TBlock>, 256> FRows;
  TXLSRowInfo FDefaultRowInfo;
  int32_t FMinRow = 0, FMaxRow = 0, FRowCount = 0;
  uint8_t FMaxOutlineLevel = 0;
};

}  // namespace tessel
