// The cell store gives the same cells, walks, used range, merges and saved
// cell table whatever the layout of its cells and the order they came in:
// sparse tiles, tiles that turn full, and cells inserted before others.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "CellTestSheet.h"

namespace tessel {
namespace {

using test::CellTestSheet;
using Pos = std::pair<uint32_t, uint32_t>;

struct Layout {
  const char* name;
  std::function<std::vector<Pos>()> cells;  // in row-major order
};

std::vector<Pos> Dense() {  // 100 x 20: full tiles and a partly filled tile column
  std::vector<Pos> v;
  for (uint32_t r = 0; r < 100; ++r)
    for (uint32_t c = 0; c < 20; ++c) v.push_back({r, c});
  return v;
}
std::vector<Pos> OnePerTile() {  // every tile of the sheet, one cell each, not at its corner
  std::vector<Pos> v;
  for (uint32_t r = 5; r < 65536; r += 32)
    for (uint32_t c = 3; c < 256; c += 8) v.push_back({r, c});
  return v;
}
std::vector<Pos> Diagonal() {
  std::vector<Pos> v;
  for (uint32_t r = 0; r < 4096; ++r) v.push_back({r, r % 256});
  return v;
}
std::vector<Pos> FullRow() {
  std::vector<Pos> v;
  for (uint32_t c = 0; c < 256; ++c) v.push_back({1000, c});
  return v;
}
std::vector<Pos> FullColumn() {
  std::vector<Pos> v;
  for (uint32_t r = 0; r < 65536; ++r) v.push_back({r, 77});
  return v;
}
std::vector<Pos> TileCorners() {  // sparse tiles of 2..64 cells and one of 65 (the last one before full, and past it)
  std::vector<Pos> v;
  for (uint32_t t = 0; t < 64; ++t)
    for (uint32_t k = 0; k <= t + 1 && k < 65; ++k) v.push_back({t * 32 + k / 8 * 3 % 32, t % 32 * 8 + k % 8});
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

const Layout kLayouts[] = {
    {"dense", Dense},          {"one per tile", OnePerTile},  {"diagonal", Diagonal},
    {"full row", FullRow},     {"full column", FullColumn},   {"tiles of 2 to 65 cells", TileCorners},
};

// The value a cell of the layout holds: numbers, with a text on every fifth
// cell unless `Texts` is false.
Variant ValueAt(Pos p, bool Texts = true) {
  if (Texts && (p.first + p.second) % 5 == 0) return Variant(u"t" + std::u16string(1, char16_t(u'a' + p.second % 26)));
  return Variant(double(p.first) * 256 + p.second + 0.5);
}

void Fill(CellTestSheet& s, const std::vector<Pos>& order, bool Texts = true) {
  for (Pos p : order) s.Set(p.first, p.second, ValueAt(p, Texts));
}

std::vector<Pos> Walked(const CellTestSheet& s) {
  std::vector<Pos> v;
  s.cells.ForEachCell([&](uint32_t r, uint32_t c, const TXLSCellRef&) { v.push_back({r, c}); });
  return v;
}

// What the store shows of a layout: each cell's value, the full walk, the
// walks of single rows and of a rectangle, the cell count, and the used range
// (which spans every cell ever made, `made`).
void ExpectShows(CellTestSheet& s, const std::vector<Pos>& want, const std::vector<Pos>& made) {
  ASSERT_EQ(s.cells.GetCellCount(), static_cast<int64_t>(want.size()));
  for (Pos p : want) {
    const TXLSCellRef* c = s.cells.GetValue(p.first, p.second);
    ASSERT_NE(c, nullptr) << p.first << "," << p.second;
    EXPECT_EQ(c->GetValue(s.cells, uint16_t(p.first), uint8_t(p.second)), ValueAt(p)) << p.first << "," << p.second;
  }
  // A neighbour of each of the first cells that the layout does not hold reads as missing.
  for (size_t i = 0; i < std::min<size_t>(want.size(), 300); ++i) {
    const Pos q{want[i].first, (want[i].second + 1) % 256};
    if (!std::binary_search(want.begin(), want.end(), q)) {
      EXPECT_EQ(s.cells.GetValue(q.first, q.second), nullptr);
    }
  }
  EXPECT_EQ(Walked(s), want);

  std::map<uint32_t, std::vector<uint32_t>> byRow;
  for (Pos p : want) byRow[p.first].push_back(p.second);
  size_t k = 0;
  for (auto it = byRow.begin(); it != byRow.end(); ++it) {
    if (k++ % 97 != 0) continue;
    std::vector<uint32_t> cols;
    s.cells.ForEachCellInRow(it->first, [&](uint32_t, uint32_t c, const TXLSCellRef&) { cols.push_back(c); });
    EXPECT_EQ(cols, it->second) << "row " << it->first;
  }

  // Rectangles whose edges cut through tiles, lie inside one tile or one tile
  // column, cover single columns or rows, or reach the sheet's edges.
  struct Rect {
    uint32_t r1, r2, c1, c2;
  };
  const Rect rects[] = {{3, 40000, 5, 201}, {0, 65535, 0, 255}, {0, 65535, 77, 77},  {5, 5, 0, 255},
                        {1, 30, 1, 6},      {33, 90, 8, 15},    {7, 70000, 3, 300}, {31, 32, 7, 8},
                        {64, 64, 3, 3},     {2, 99, 0, 19},     {10, 4000, 13, 13}};
  for (const Rect& q : rects) {
    SCOPED_TRACE(testing::Message() << q.r1 << ".." << q.r2 << " x " << q.c1 << ".." << q.c2);
    std::vector<Pos> inRect, visited;
    for (Pos p : want)
      if (p.first >= q.r1 && p.first <= q.r2 && p.second >= q.c1 && p.second <= q.c2) inRect.push_back(p);
    EXPECT_EQ(s.cells.VisitCells(q.r1, q.r2, q.c1, q.c2, [&](uint32_t r, uint32_t c, const TXLSCellRef& cell) {
      EXPECT_EQ(cell.GetValue(s.cells, uint16_t(r), uint8_t(c)), ValueAt({r, c})) << r << "," << c;
      visited.push_back({r, c});
      return 1;
    }), 1);
    EXPECT_EQ(visited, inRect);
    // The first result other than 1 ends the walk and is given back.
    if (inRect.size() >= 2) {
      const Pos stopAt = inRect[inRect.size() / 2];
      std::vector<Pos> seen;
      EXPECT_EQ(s.cells.VisitCells(q.r1, q.r2, q.c1, q.c2, [&](uint32_t r, uint32_t c, const TXLSCellRef&) {
        seen.push_back({r, c});
        return Pos{r, c} == stopAt ? -7 : 1;
      }), -7);
      EXPECT_EQ(seen, std::vector<Pos>(inRect.begin(), inRect.begin() + inRect.size() / 2 + 1));
    }
  }

  uint32_t minR = 65535, maxR = 0, minC = 255, maxC = 0;
  for (Pos p : made) {
    minR = std::min(minR, p.first), maxR = std::max(maxR, p.first);
    minC = std::min(minC, p.second), maxC = std::max(maxC, p.second);
  }
  EXPECT_EQ(s.cells.GetMinRow(), int32_t(minR));
  EXPECT_EQ(s.cells.GetMaxRow(), int32_t(maxR));
  EXPECT_EQ(s.cells.GetMinCol(), int32_t(minC));
  EXPECT_EQ(s.cells.GetMaxCol(), int32_t(maxC));
}

// Row-major, reversed (every cell goes in before the others of its tile) and shuffled.
std::vector<std::vector<Pos>> Orders(const std::vector<Pos>& cells) {
  std::vector<Pos> reversed(cells.rbegin(), cells.rend()), shuffled = cells;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  return {cells, reversed, shuffled};
}

TEST(CellStoreLayouts, SameCellsWalksAndRangeInAnyInsertionOrder) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const std::vector<Pos> cells = l.cells();
    for (const auto& order : Orders(cells)) {
      CellTestSheet s;
      Fill(s, order);
      ExpectShows(s, cells, cells);
    }
  }
}

TEST(CellStoreLayouts, DeletingCellsKeepsTheOthers) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const std::vector<Pos> cells = l.cells();
    CellTestSheet s;
    Fill(s, Orders(cells)[2]);
    std::vector<Pos> kept;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i % 3 == 1)
        s.cells.DeleteValue(cells[i].first, cells[i].second);
      else
        kept.push_back(cells[i]);
    }
    ExpectShows(s, kept, cells);
    // A deleted cell made again starts empty.
    const Pos again = cells.size() > 1 ? cells[1] : cells[0];
    TXLSCellRef* c = s.cells.GetOrCreateValue(again.first, again.second);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetValue(s.cells, uint16_t(again.first), uint8_t(again.second)).Type(), VarType::Null);
  }
}

TEST(CellStoreLayouts, SavedCellTableDoesNotDependOnInsertionOrder) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const std::vector<Pos> cells = l.cells();
    std::vector<uint8_t> first;
    for (const auto& order : Orders(cells)) {
      CellTestSheet s;
      // Texts would take their string indexes in the order they came.
      Fill(s, order, false);
      test::CellTableSave save;
      save.Store(s);
      if (first.empty())
        first = save.Bytes();
      else
        EXPECT_TRUE(save.Bytes() == first);
    }
    EXPECT_FALSE(first.empty());
  }
}

TEST(CellStoreLayouts, MergesOverSparseAndFullTiles) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const std::vector<Pos> cells = l.cells();
    CellTestSheet s;
    Fill(s, Orders(cells)[2]);
    // An area spanning two tile rows and three tile columns around a cell of the layout.
    const Pos at = cells[cells.size() / 2];
    const uint32_t r1 = std::min<uint32_t>(at.first, 65536 - 40), c1 = std::min<uint32_t>(at.second, 256 - 20);
    const uint32_t r2 = r1 + 33, c2 = c1 + 17;
    const Variant anchorValue = s.cells.GetValue(r1, c1) ? s.cells.GetValue(r1, c1)->GetValue(s.cells, uint16_t(r1), uint8_t(c1)) : Variant::Null();
    s.cells.MergeArea(r1, c1, r2, c2, false);
    for (uint32_t r = r1; r <= r2; ++r)
      for (uint32_t c = c1; c <= c2; ++c) {
        TXLSMergeData d;
        ASSERT_TRUE(s.cells.GetMergeData(r, c, d)) << r << "," << c;
        EXPECT_EQ(d.AnchorRow, r1);
        EXPECT_EQ(d.AnchorCol, c1);
        EXPECT_EQ(d.RowCount, r2 - r1 + 1);
        EXPECT_EQ(d.ColCount, c2 - c1 + 1);
        const Variant v = s.cells.GetValue(r, c)->GetValue(s.cells, uint16_t(r), uint8_t(c));
        EXPECT_EQ(v, r == r1 && c == c1 ? anchorValue : Variant::Null()) << r << "," << c;
      }
    // Outside the area every cell of the layout is as it was.
    for (Pos p : cells) {
      if (p.first >= r1 && p.first <= r2 && p.second >= c1 && p.second <= c2) continue;
      TXLSMergeData d;
      EXPECT_FALSE(s.cells.GetMergeData(p.first, p.second, d));
      EXPECT_EQ(s.cells.GetValue(p.first, p.second)->GetValue(s.cells, uint16_t(p.first), uint8_t(p.second)), ValueAt(p));
    }
    s.cells.UnMergeCell(r1, c1);
    TXLSMergeData d;
    EXPECT_FALSE(s.cells.GetMergeData(r2, c2, d));
  }
}

}  // namespace
}  // namespace tessel
