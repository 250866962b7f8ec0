// A cell's comment, as the host sees it: its text, author and whether it is
// shown. A handle stays safe after its comment is deleted: it then reports
// IsAlive() false and does nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tessel/Export.h"

namespace tessel {

class IXLSShape;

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
  // The comment's box: its size, line and fill (tessel/Shapes.h).
  virtual std::shared_ptr<IXLSShape> GetShape() = 0;
};

// The comments of a sheet in drawing order; indexes, rows and columns are
// 1-based. Empty once the sheet is gone.
class TESSEL_API IXLSComments {
 public:
  virtual ~IXLSComments() = default;
  virtual int GetCount() const = 0;
  // None outside 1..GetCount().
  virtual std::shared_ptr<IXLSComment> Items(int index) = 0;
  virtual std::shared_ptr<IXLSComment> GetComment(int row, int col) = 0;
  // The cell's comment, made (hidden, without text) when it has none; none
  // outside the sheet or once the sheet's 65535 object ids are used.
  virtual std::shared_ptr<IXLSComment> AddComment(int row, int col) = 0;
  // Deletes the comments whose cells lie in the rectangle, its edges included.
  virtual void ClearComments(int row1, int col1, int row2, int col2) = 0;
};

}  // namespace tessel
