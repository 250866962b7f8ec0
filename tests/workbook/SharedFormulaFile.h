// A workbook file of one large shared formula: column A holds the numbers
// 1..cells, column B the cells of one SHRFMLA whose tree is a balanced sum of
// `leaves` leaves, alternately the number 1 and the cell to the left (an
// offset: same row, one column left). Each cell's value is leaves / 2 * (row + 2).
// The records go into a compound document, as a saved file has them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/CompoundFile.h"
#include "ReaderRecords.h"

namespace tessel::test::biff {

// Postfix tokens of the sum of leaves [first, first + count): BIFF8 ptgInt 1
// for even leaves, the cell to the left for odd ones (as an offset for
// row < 0, else as the plain reference from that row in column B).
inline void SumTokens(Body& out, uint32_t first, uint32_t count, int32_t row) {
  if (count == 1) {
    if (first % 2 == 0)
      out.B(0x1E).W(1);
    else if (row < 0)
      out.B(0x4C).W(0).W(0xC0FF);
    else
      out.B(0x44).W(uint16_t(row)).W(0xC000);
    return;
  }
  const uint32_t left = count / 2;
  SumTokens(out, first, left, row);
  SumTokens(out, first + left, count - left, row);
  out.B(0x03);
}

inline Bytes SharedSumTokens(uint32_t leaves, int32_t row = -1) {
  Body b;
  SumTokens(b, 0, leaves, row);
  return b.bytes();
}

// A record whose body may pass the 8224-byte limit, cut into CONTINUE records.
inline void LongRecord(Stream& s, uint16_t id, const Bytes& body) {
  constexpr size_t kLimit = 8224;
  size_t done = 0;
  do {
    const size_t n = std::min(kLimit, body.size() - done);
    s.Rec(done == 0 ? id : rec::CONTINUE, Bytes(body.begin() + done, body.begin() + done + n));
    done += n;
  } while (done < body.size());
}

inline Bytes SharedFormulaWorkbookStream(uint32_t leaves, uint16_t cells) {
  Stream s;
  s.Rec(rec::BOF, Bof(0x0600, 0x0005));
  for (int i = 0; i < 15; ++i) s.Rec(rec::XF, XF8(0, 0, true));
  s.Rec(rec::XF, XF8());
  s.Rec(rec::BOUNDSHEET, BoundSheet(true, u"Sheet1"));
  s.Rec(rec::EOF_);
  s.Rec(rec::BOF, Bof(0x0600, 0x0010));
  for (uint16_t r = 0; r < cells; ++r) s.Rec(rec::NUMBER, Number(r, 0, r + 1.0));
  const Bytes tokens = SharedSumTokens(leaves);
  const double half = leaves / 2;
  for (uint16_t r = 0; r < cells; ++r) {
    // Row, column, XF, the cached result, options (shared), cache id, ptgExp to B1.
    Body f;
    f.W(r).W(1).W(15).D(half * (r + 2)).W(0x0008).L(0).W(5).B(0x01).W(0).W(1);
    s.Rec(rec::FORMULA, f);
    if (r == 0) {
      Body shr;
      shr.W(0).W(uint16_t(cells - 1)).B(1).B(1).B(0).B(uint8_t(cells)).W(uint16_t(tokens.size())).Raw(tokens);
      LongRecord(s, rec::SHRFMLA, shr.bytes());
    }
  }
  s.Rec(rec::EOF_);
  return s.bytes();
}

inline Bytes SharedFormulaFile(uint32_t leaves, uint16_t cells) {
  platform::CompoundWriter doc;
  doc.Root().AddStream(u"Workbook", SharedFormulaWorkbookStream(leaves, cells));
  Bytes out;
  doc.WriteTo(out);
  return out;
}

}  // namespace tessel::test::biff
