// Test-side view of a saved workbook: its compound-document tree and the BIFF
// records of its workbook stream, for record-sequence checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::test {

struct Record {
  uint16_t id = 0;
  std::vector<uint8_t> body;
  uint32_t offset = 0;  // stream position of the header
  uint16_t Word(size_t at) const { return at + 1 < body.size() ? uint16_t(body[at] | body[at + 1] << 8) : 0; }
  uint32_t Long(size_t at) const { return uint32_t(Word(at)) | uint32_t(Word(at + 2)) << 16; }
};

// The stream named `streamName` of a compound document file (empty when missing).
std::vector<uint8_t> ReadStream(const std::string& file, const std::u16string& streamName);
// Top-level entry names of a compound document file.
std::vector<std::string> TopLevelNames(const std::string& file);
// The records of a workbook stream up to the zero fill.
std::vector<Record> ParseRecords(const std::vector<uint8_t>& stream);
// Ids of the records of one substream, from the BOF at `start` (an index into
// `records`) to its EOF inclusive.
std::vector<uint16_t> SubstreamIds(const std::vector<Record>& records, size_t start);
// Index of the record at stream offset `offset`, or npos.
size_t RecordAt(const std::vector<Record>& records, uint32_t offset);

}  // namespace tessel::test
