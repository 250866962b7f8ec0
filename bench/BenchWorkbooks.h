// The workbooks the benchmarks build through the public range API:
//
//   W1  one sheet of 65536 rows x 16 columns of doubles (row*16+col+0.5)
//   W2  one sheet of 65536 x 4 distinct texts "r<row>c<col>"
//   W3  ten sheets of 10000 x 10 cells cycling integer, double, one of 100
//       short texts, Boolean, and a date under a date format
//
// Values go in as blocks (2-D arrays of a few thousand rows, refilled in
// place), the way a host copies a table.
#pragma once

#include <algorithm>
#include <string>

#include "tessel/Workbook.h"

namespace tessel::bench {

inline constexpr int kRows = 65536;
inline constexpr int kChunk = 4096;  // rows per block

// Writes "<prefix><a><mid><b>" into buf; its length.
inline size_t Label(char16_t* buf, char16_t prefix, int a, char16_t mid, int b) {
  size_t n = 0;
  auto number = [&](int v) {
    char16_t digits[12];
    int k = 0;
    do {
      digits[k++] = static_cast<char16_t>(u'0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (k > 0) buf[n++] = digits[--k];
  };
  buf[n++] = prefix;
  number(a);
  if (mid) {
    buf[n++] = mid;
    number(b);
  }
  return n;
}

// Sets rows x cols values from A1 in blocks of `chunk` rows; fill(row, col,
// element) makes each value (0-based row and column) in the block's element.
template <class Fill>
void FillBlocks(IXLSWorksheet& sheet, int rows, int cols, int chunk, Fill&& fill) {
  Variant block = Variant::Array2D(chunk, cols, 0, 0);
  Variant* items = block.AsArray()->Data();
  for (int first = 0; first < rows; first += chunk) {
    const int count = std::min(chunk, rows - first);
    if (count != chunk) {
      block = Variant::Array2D(count, cols, 0, 0);
      items = block.AsArray()->Data();
    }
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < cols; ++c) fill(first + i, c, items[size_t(i) * cols + c]);
    sheet.FGetRowColRange(first + 1, 1, first + count, cols)->SetValue(block);
  }
}

inline void BuildW1(TXLSWorkbook& book) {
  auto sheet = book.GetWorksheets().Add();
  FillBlocks(*sheet, kRows, 16, kChunk,
             [](int row, int col, Variant& v) { v = Variant(row * 16.0 + col + 0.5); });
}

inline void BuildW2(TXLSWorkbook& book) {
  auto sheet = book.GetWorksheets().Add();
  char16_t buf[32];
  FillBlocks(*sheet, kRows, 4, kChunk, [&](int row, int col, Variant& v) {
    v.SetString(std::u16string_view(buf, Label(buf, u'r', row, u'c', col)));
  });
}

inline void BuildW3(TXLSWorkbook& book) {
  constexpr int rows = 10000, cols = 10;
  // One of 100 short texts.
  std::u16string texts[100];
  for (int i = 0; i < 100; ++i) {
    char16_t buf[16];
    texts[i].assign(buf, Label(buf, u'i', i, 0, 0));
  }
  for (int s = 0; s < 10; ++s) {
    auto sheet = book.GetWorksheets().Add();
    FillBlocks(*sheet, rows, cols, 2500, [&](int row, int col, Variant& v) {
      switch (col % 5) {
        case 0: v = Variant(row * cols + col); break;
        case 1: v = Variant(row + 0.25); break;
        case 2: v.SetString(texts[(row + col) % 100]); break;
        case 3: v = Variant((row & 1) != 0); break;
        default: v = Variant::Date(45000.0 + row % 1000); break;
      }
    });
    for (int col = 5; col <= cols; col += 5) sheet->FGetRowColRange(1, col, rows, col)->SetNumFormat(u"yyyy-mm-dd");
  }
}

}  // namespace tessel::bench
