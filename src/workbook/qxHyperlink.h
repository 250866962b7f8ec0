// The hyperlinks of one worksheet, their link types and the HLINK and
// HLINKTOOLTIP records that hold them in BIFF8.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/Hyperlink.h"

namespace tessel {

class TXLSBlob;
class TXLSBlobList;
class TXLSWorksheet;
class TXLSRange;
class TXLSCustomHyperlinks;

// The link type an address names (only the address counts).
TXLSHyperlinkType HyperlinkTypeOf(std::u16string_view Address);

class TXLSCustomHyperlink {
 public:
  explicit TXLSCustomHyperlink(TXLSCustomHyperlinks* Parent) : FParent(Parent) {}

  int32_t FAnchorFirstRow = 0, FAnchorLastRow = 0, FAnchorFirstCol = 0, FAnchorLastCol = 0;
  TXLSHyperlinkType FHyperLinkType = xlHltNone;
  std::u16string FScreenTip, FDisplayText, FTargetFrame, FAddress, FSubAddress;
  int32_t FIndex = 0;  // 1-based position in the collection

  // Classify, then store. Refused (false) when the record would grow past
  // the largest record body.
  bool SetAddress(std::u16string_view Value);
  bool SetSubAddress(std::u16string_view Value);
  bool SetScreenTip(std::u16string_view Value);
  // Stores the text and writes it into the anchor's top-left cell.
  bool SetDisplayText(std::u16string_view Value);
  // Orders and stores the bounds (0-based) and formats the cells as a link.
  void SetAnchor(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2);
  // Gives the anchor cells the plain font again.
  void RemoveFormatting();
  bool Intersects(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2) const;
  TXLSWorksheet& Sheet() const;
  std::shared_ptr<TXLSRange> AnchorRange() const;  // the anchor cells

  // Body sizes of the two records (HLINKTOOLTIP 0 when there is no tip).
  uint32_t GetBodySize() const;
  std::unique_ptr<TXLSBlob> GetData() const;
  std::unique_ptr<TXLSBlob> GetQuickTipData() const;

 private:
  TXLSCustomHyperlinks* FParent;
};

class TXLSCustomHyperlinks {
 public:
  explicit TXLSCustomHyperlinks(TXLSWorksheet* Parent) : FParent(Parent) {}

  int32_t GetCount() const noexcept { return static_cast<int32_t>(FArr.size()); }
  // An empty hyperlink at the end.
  std::shared_ptr<TXLSCustomHyperlink> Add();
  // The host's path: anchor on this sheet, address, sub-address, tip, text.
  // None when the record would be too large (nothing changes then).
  std::shared_ptr<TXLSCustomHyperlink> Add(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2,
                                           std::u16string_view Address, std::u16string_view SubAddress,
                                           std::u16string_view ScreenTip, std::u16string_view TextToDisplay);
  std::shared_ptr<TXLSCustomHyperlink> GetHyperLink(int32_t Index) const;  // 1-based
  // Hyperlinks whose anchor meets the rectangle (0-based bounds).
  int32_t GetCount(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2) const;
  std::shared_ptr<TXLSCustomHyperlink> GetItem(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2,
                                               int32_t Index) const;
  void Delete(int32_t Index);
  void Delete(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2);
  void Delete();

  // HLINK (and HLINKTOOLTIP) records in collection order, each handed to
  // Put; the first result other than 1 ends the walk and is returned.
  int Store(const std::function<int(std::unique_ptr<TXLSBlob>)>& Put) const;
  // One HLINK body (its CONTINUE bodies joined): the new hyperlink's index,
  // or 0 when the body does not hold a whole hyperlink.
  int32_t Load(std::span<const uint8_t> Data);
  // One HLINKTOOLTIP body: the tip of the last hyperlink. 1, or 0 when it was ignored.
  int LoadQuickTip(std::span<const uint8_t> Data);

  TXLSWorksheet& Sheet() const { return *FParent; }

 private:
  std::vector<std::shared_ptr<TXLSCustomHyperlink>> FArr;
  TXLSWorksheet* FParent;
};

// Host handles over a sheet's collection, optionally limited to a range.
std::shared_ptr<IXLSHyperLinks> NewHyperLinksHandle(const std::shared_ptr<TXLSWorksheet>& Sheet,
                                                    const std::shared_ptr<IXLSRange>& Range);

}  // namespace tessel
