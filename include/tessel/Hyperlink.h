// Hyperlinks of a worksheet: a rectangle of cells linked to a web or mail
// address, a network path, a file or a place in the workbook.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tessel/Export.h"

namespace tessel {

class IXLSRange;

// What kind of target a hyperlink's address names.
enum TXLSHyperlinkType : int { xlHltURL = 0, xlHltUNC = 1, xlHltFile = 2, xlHltNone = 3 };

// One hyperlink. A handle whose hyperlink was deleted (or whose sheet is gone)
// does nothing and gives empty texts.
class TESSEL_API IXLSHyperLink {
 public:
  virtual ~IXLSHyperLink() = default;
  virtual bool IsAlive() const = 0;
  // Removes the hyperlink and its link formatting; the cell keeps its text.
  virtual void Delete() = 0;
  virtual std::u16string GetAddress() const = 0;
  virtual void SetAddress(std::u16string_view value) = 0;
  virtual std::u16string GetSubAddress() const = 0;
  virtual void SetSubAddress(std::u16string_view value) = 0;
  virtual std::u16string GetScreenTip() const = 0;
  virtual void SetScreenTip(std::u16string_view value) = 0;
  virtual std::u16string GetDisplayText() const = 0;
  // Also writes the text into the anchor's top-left cell.
  virtual void SetDisplayText(std::u16string_view value) = 0;
  // Target frame name; only read files carry one.
  virtual std::u16string GetTargetFrame() const = 0;
  virtual TXLSHyperlinkType GetType() const = 0;
  // The anchor cells; none when the handle is empty.
  virtual std::shared_ptr<IXLSRange> GetRange() const = 0;
  // Moves the anchor; a range of another sheet changes nothing.
  virtual void SetRange(const std::shared_ptr<IXLSRange>& range) = 0;
};

// The hyperlinks of a sheet, or of those whose anchor meets a range.
class TESSEL_API IXLSHyperLinks {
 public:
  virtual ~IXLSHyperLinks() = default;
  virtual int GetCount() const = 0;
  // 1-based; always a handle, empty when nothing matches.
  virtual std::shared_ptr<IXLSHyperLink> GetItem(int index) const = 0;
  // Removes every hyperlink of the collection.
  virtual void Delete() = 0;
  // Links `anchor` (taken on this collection's sheet) to an address and a
  // sub-address; an empty text to display shows the address. The anchor is
  // formatted as a link. An empty handle when the link could not be saved
  // (its record would exceed the record size) or the sheet is gone.
  virtual std::shared_ptr<IXLSHyperLink> Add(const std::shared_ptr<IXLSRange>& anchor, std::u16string_view address,
                                             std::u16string_view subAddress = {},
                                             std::u16string_view screenTip = {},
                                             std::u16string_view textToDisplay = {}) = 0;
};

}  // namespace tessel
