// A cell's comment, as the host sees it: its text, author and whether it is
// shown. A handle stays safe after its comment is deleted: it then reports
// IsAlive() false and does nothing.
#pragma once

#include <string>
#include <string_view>

#include "tessel/Export.h"

namespace tessel {

class TESSEL_API IXLSComment {
 public:
  virtual ~IXLSComment() = default;

  virtual bool IsAlive() const = 0;
  // The text; a save keeps 32767 characters.
  virtual std::u16string GetText() const = 0;
  virtual void SetText(std::u16string_view text) = 0;
  // The author a file gave the comment; empty for new comments.
  virtual std::u16string GetAuthor() const = 0;
  // Shown all the time (true) or when the cell is pointed at (false, the default).
  virtual bool GetVisible() const = 0;
  virtual void SetVisible(bool value) = 0;
  // The comment's cell, 1-based; 0 once deleted.
  virtual int GetRow() const = 0;
  virtual int GetColumn() const = 0;
};

}  // namespace tessel
