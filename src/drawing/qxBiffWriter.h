// The long-record writer: one BIFF record whose body exceeds the record limit
// goes out as a first piece and CONTINUE pieces, the body flowing through
// them as one byte stream.
#pragma once

#include <cstdint>
#include <span>

namespace tessel {

class TXLSBlobList;

class TXLSBiffWriter {
 public:
  TXLSBiffWriter(TXLSBlobList& dst, uint16_t biffRecSize) : FDst(dst), FBiffRecSize(biffRecSize ? biffRecSize : 1) {}
  ~TXLSBiffWriter() { Flush(); }
  TXLSBiffWriter(const TXLSBiffWriter&) = delete;
  TXLSBiffWriter& operator=(const TXLSBiffWriter&) = delete;

  // A new record of `recLength` body bytes; the AddData calls that follow
  // add up to exactly that length.
  void StartNewBiff(uint16_t recId, uint32_t recLength);
  void AddData(std::span<const uint8_t> data);
  void Flush();
  // One whole record.
  static void Write(TXLSBlobList& dst, uint16_t biffRecSize, uint16_t recId, std::span<const uint8_t> body);

 private:
  void StartPiece(uint16_t recId);

  TXLSBlobList& FDst;
  uint16_t FBiffRecSize;
  uint32_t FRestLength = 0;
  uint32_t FRestRecSize = 0;
  bool FOpen = false;
};

}  // namespace tessel
