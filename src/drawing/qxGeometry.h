// Anchor geometry of a sheet's shapes: cell corners with offsets (1/1024 of a
// column's width, 1/256 of a row's height) to and from sizes in points.
#pragma once

#include <cstdint>
#include <functional>

#include "drawing/qxMsoRecords.h"

namespace tessel {

class TMsoGeometry {
 public:
  // Widths and heights in points of a 0-based column or row; 0 when hidden.
  using TExtent = std::function<double(int)>;
  using TCurRowCol = std::function<void(uint16_t& row, uint16_t& col)>;

  TMsoGeometry(TExtent colWidth, TExtent rowHeight, TCurRowCol curRowCol = {})
      : FColWidth(std::move(colWidth)), FRowHeight(std::move(rowHeight)), FCurRowCol(std::move(curRowCol)) {}

  // Points of a column of `chars` characters, and of a row of `points`, as anchors count them.
  static double ColumnPoints(double chars, bool hidden);
  static double RowPoints(double points, bool hidden);

  // The point `x` points right of column `col`'s right edge (x >= 0) or left of its left edge.
  bool GetXPoint(int col, double x, uint16_t& outCol, uint16_t& outOffset) const;
  bool GetYPoint(int row, double y, uint16_t& outRow, uint16_t& outOffset) const;
  // The whole box of a comment on (row, col).
  void GetShapeRect(uint16_t row, uint16_t col, double height, double width, TMsoFbtClientAnchor& a) const;
  // The bottom-right corner from the top-left corner and the size.
  void GetShapeRect2(double height, double width, TMsoFbtClientAnchor& a) const;
  // The size in points of an anchor.
  void GetShapeSize(const TMsoFbtClientAnchor& a, double& width, double& height) const;
  void GetCurRowCol(uint16_t& row, uint16_t& col) const {
    row = col = 0;
    if (FCurRowCol) FCurRowCol(row, col);
  }

 private:
  TExtent FColWidth, FRowHeight;
  TCurRowCol FCurRowCol;
};

}  // namespace tessel
