/*
 * Turns distances in points into cell-and-offset anchors and back, by walking columns or rows one
 * at a time and adding up their extents. Both axes share the same helpers and differ only in the
 * last index and in the offset steps per cell, 1024 or 256. WalkPoint measures from outside a
 * cell, WalkSize from a position inside one, and RunSize is the reverse sum.
 */
#include "drawing/qxGeometry.h"

#include <cmath>

namespace tessel {

namespace {

constexpr int kMaxCol = 255;
constexpr int kMaxRow = 65535;

// Walks from `start` by `dist` points over cells of `extent`, `unit` offset steps per cell.
bool WalkPoint(const TMsoGeometry::TExtent& extent, int maxIndex, double unit, int start, double dist, uint16_t& out,
               uint16_t& outOffset) {
  // The walk begins at the neighbour of `start`, whose own extent is not counted. With 48-point
  // columns, 60 points right of column 2 ends a quarter into column 4, offset 256; 60 points left
  // of column 5 ends in column 3 at offset 768, since offsets count from the left edge.
  const int s = dist >= 0 ? 1 : -1;
  dist = std::fabs(dist);
  double d = 0;
  for (int c = start + s; c >= 0 && c <= maxIndex; c += s) {
    const double w = extent(c);
    if (d + w >= dist) {
      out = uint16_t(c);
      // An exact hit takes the cell's far edge without dividing, which also covers distance 0
      // meeting a hidden cell of extent 0.
      if (d + w == dist) {
        outOffset = s > 0 ? uint16_t(unit) : 0;
      } else {
        const double f = (dist - d) / w;
        outOffset = uint16_t(std::nearbyint((s > 0 ? f : 1 - f) * unit));
      }
      return true;
    }
    d += w;
  }
  return false;
}

// The far edge of a run `size` points long that starts `offs`/`unit` into cell `first`.
void WalkSize(const TMsoGeometry::TExtent& extent, int lastIndex, double unit, uint16_t first, uint16_t offs,
              double size, uint16_t& out, uint16_t& outOffset) {
  if (double(offs) / unit > 1) {
    out = first;
    outOffset = 0;
    return;
  }
  double remaining = size, f = 0;
  int c = first;
  bool found = size <= 0;
  while (!found && c <= lastIndex) {
    const double w = extent(c);
    if (w > 0) {
      const double start = c == first ? double(offs) / unit : 0;
      const double avail = (1 - start) * w;
      // The first cell offers only the part after its offset. From offset 512 of a 48-point
      // column, 60 points use 24 there and 36 in the next, giving offset 768. A run ending exactly
      // on a border stays in the cell before it.
      if (remaining > avail) {
        remaining -= avail;
      } else {
        f = remaining / w + start;
        found = true;
        break;
      }
    }
    ++c;
  }
  // The sheet ended before the run did, so the corner is clamped to the far edge of the last cell.
  if (!found) {
    c = lastIndex;
    f = 1;
  }
  if (size <= 0) {
    c = first;
    f = 0;
  }
  if (f > 1) f = 1;
  out = uint16_t(c);
  // The small bias keeps an offset that was exact in the file from losing a unit.
  outOffset = uint16_t(std::trunc(f * unit + 1e-6));
}

double RunSize(const TMsoGeometry::TExtent& extent, double unit, int first, int firstOffs, int last, int lastOffs) {
  double total = 0;
  for (int c = first; c <= last; ++c) total += extent(c);
  // Whole cells were added, so the parts before the start and after the end come off. This holds
  // within one cell too: offsets 256 to 768 of 48 points give 48 - 12 - 12 = 24.
  total -= extent(first) * firstOffs / unit;
  total -= extent(last) * (1 - lastOffs / unit);
  return total;
}

}  // namespace

double TMsoGeometry::ColumnPoints(double chars, bool hidden) {
  if (hidden) return 0;
  // One character counts as 5.625 points, rounded to hundredths: 8 characters give 45.
  return std::nearbyint(chars / 40 * 225 * 100) / 100;
}

double TMsoGeometry::RowPoints(double points, bool hidden) {
  if (hidden) return 0;
  return std::nearbyint(points * 100) / 100;
}

bool TMsoGeometry::GetXPoint(int col, double x, uint16_t& outCol, uint16_t& outOffset) const {
  return WalkPoint(FColWidth, kMaxCol, 1024, col, x, outCol, outOffset);
}

bool TMsoGeometry::GetYPoint(int row, double y, uint16_t& outRow, uint16_t& outOffset) const {
  return WalkPoint(FRowHeight, kMaxRow, 256, row, y, outRow, outOffset);
}

void TMsoGeometry::GetShapeRect(uint16_t row, uint16_t col, double height, double width, TMsoFbtClientAnchor& a) const {
  // Right of the cell is tried first, then left, then a fixed two-column box. An attempt that
  // fails halfway may have written one corner, but the next one that succeeds sets all four
  // fields.
  if (!(GetXPoint(col, 10.5, a.FCol1, a.FCol1Offs) && GetXPoint(col, width + 10.5, a.FCol2, a.FCol2Offs)) &&
      !(GetXPoint(col, -10.5, a.FCol2, a.FCol2Offs) && GetXPoint(col, -(width + 10.5), a.FCol1, a.FCol1Offs))) {
    a.FCol1 = uint16_t(col < 253 ? col + 1 : col - 1);
    a.FCol1Offs = 192;
    a.FCol2 = uint16_t(a.FCol1 + 1);
    a.FCol2Offs = 806;
  }
  // The second call starts from row - 1 because its bottom edge is this row's top, which keeps the
  // box `height` tall. Row 0 has nothing above it and falls to the second attempt; rows near the
  // sheet's end fall to the third, wholly above the cell.
  if (!(GetYPoint(row, -10.5, a.FRow1, a.FRow1Offs) && GetYPoint(row - 1, height - 10.5, a.FRow2, a.FRow2Offs)) &&
      !(GetYPoint(row, 0, a.FRow1, a.FRow1Offs) && GetYPoint(row, height, a.FRow2, a.FRow2Offs)) &&
      !(GetYPoint(row, -(height + 5), a.FRow1, a.FRow1Offs) && GetYPoint(row, -5, a.FRow2, a.FRow2Offs))) {
    a.FRow1 = uint16_t(row == 0 ? 0 : row < 65532 ? row - 1 : row - 4);
    a.FRow1Offs = 105;
    a.FRow2 = uint16_t(a.FRow1 + 4);
    a.FRow2Offs = 196;
  }
}

void TMsoGeometry::GetShapeRect2(double height, double width, TMsoFbtClientAnchor& a) const {
  if (double(a.FRow1Offs) / 256 > 1 || double(a.FCol1Offs) / 1024 > 1) {
    a.FCol2 = a.FCol1;
    a.FRow2 = a.FRow1;
    a.FCol2Offs = a.FRow2Offs = 0;
    return;
  }
  WalkSize(FColWidth, kMaxCol, 1024, a.FCol1, a.FCol1Offs, width, a.FCol2, a.FCol2Offs);
  // Rows stop before the last row of the sheet.
  WalkSize(FRowHeight, kMaxRow - 1, 256, a.FRow1, a.FRow1Offs, height, a.FRow2, a.FRow2Offs);
}

void TMsoGeometry::GetShapeSize(const TMsoFbtClientAnchor& a, double& width, double& height) const {
  const bool valid = a.FRow2 >= a.FRow1 && a.FCol2 >= a.FCol1 && a.FRow1Offs <= 256 && a.FRow2Offs <= 256 &&
                     a.FCol1Offs <= 1024 && a.FCol2Offs <= 1024 && a.FCol2 <= kMaxCol;
  if (!valid) {
    width = height = 10;
    return;
  }
  width = RunSize(FColWidth, 1024, a.FCol1, a.FCol1Offs, a.FCol2, a.FCol2Offs);
  height = RunSize(FRowHeight, 256, a.FRow1, a.FRow1Offs, a.FRow2, a.FRow2Offs);
}

}  // namespace tessel
