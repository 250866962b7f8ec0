/*
 * Cuts one record body into pieces of at most FBiffRecSize bytes, each behind its own 4-byte
 * header. StartNewBiff fixes the total length, AddData consumes it and opens the next piece only
 * when more bytes arrive, and Flush zero-fills whatever is still owed. FRestRecSize counts what
 * the open piece lacks, FRestLength what the whole record lacks, the open piece included.
 */
#include "drawing/qxBiffWriter.h"

#include <algorithm>

#include "records/qxBLOB.h"
#include "records/qxRecordIds.h"

namespace tessel {

void TXLSBiffWriter::StartPiece(uint16_t recId) {
  // The header commits to a length before its data exists: 20 bytes at a limit of 8 announce 8, 8
  // and 4.
  const uint32_t n = std::min<uint32_t>(FRestLength, FBiffRecSize);
  uint8_t h[4];
  TXLSBlob::Put16(h, recId);
  TXLSBlob::Put16(h + 2, uint16_t(n));
  FDst.AppendBytes(h, 4);
  FRestRecSize = n;
  FOpen = true;
}

void TXLSBiffWriter::StartNewBiff(uint16_t recId, uint32_t recLength) {
  Flush();
  FRestLength = recLength;
  StartPiece(recId);
}

void TXLSBiffWriter::AddData(std::span<const uint8_t> data) {
  size_t pos = 0;
  while (pos < data.size() && FOpen) {
    if (FRestRecSize == 0) {
      if (FRestLength == 0) return;  // more than announced: the rest is not written
      StartPiece(kCONTINUE);
    }
    const uint32_t n = uint32_t(std::min<size_t>(FRestRecSize, data.size() - pos));
    FDst.AppendBytes(data.data() + pos, n);
    pos += n;
    FRestRecSize -= n;
    FRestLength -= n;
  }
}

void TXLSBiffWriter::Flush() {
  // Pieces go straight to the list; a record shorter than announced is padded.
  while (FOpen && (FRestRecSize > 0 || FRestLength > 0)) {
    if (FRestRecSize == 0) StartPiece(kCONTINUE);
    static const uint8_t zeros[256] = {};
    const uint32_t n = std::min<uint32_t>(FRestRecSize, sizeof zeros);
    FDst.AppendBytes(zeros, n);
    FRestRecSize -= n;
    FRestLength -= n;
  }
  FOpen = false;
}

void TXLSBiffWriter::Write(TXLSBlobList& dst, uint16_t biffRecSize, uint16_t recId, std::span<const uint8_t> body) {
  TXLSBiffWriter w(dst, biffRecSize);
  w.StartNewBiff(recId, uint32_t(body.size()));
  w.AddData(body);
  w.Flush();
}

}  // namespace tessel
