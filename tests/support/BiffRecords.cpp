/*
 * Takes xls files apart so that tests can look at their raw records. ReadStream fetches one stream
 * from the compound file, ParseRecords cuts its bytes into records, and SubstreamIds and RecordAt
 * search that list.
 */
#include "support/BiffRecords.h"

#include "platform/CodePage.h"
#include "platform/CompoundFile.h"

namespace tessel::test {

// A file that does not open, a missing stream and a failed read all give an empty vector.
std::vector<uint8_t> ReadStream(const std::string& file, const std::u16string& streamName) {
  platform::CompoundReader reader;
  std::vector<uint8_t> out;
  if (reader.OpenFile(file) != 1) return out;
  const int id = reader.Find(platform::CompoundReader::RootId, streamName);
  if (id < 0 || reader.ReadStream(id, out) != 1) out.clear();
  return out;
}

std::vector<std::string> TopLevelNames(const std::string& file) {
  platform::CompoundReader reader;
  std::vector<std::string> names;
  if (reader.OpenFile(file) != 1) return names;
  for (const auto& e : reader.Children(platform::CompoundReader::RootId)) names.push_back(platform::ToUtf8(e.name));
  return names;
}

// Each record has a four-byte header, id then body length, both little-endian: 09 08 10 00 is id
// 0x0809 with 16 bytes. A record cut off by the end of the data is dropped.
std::vector<Record> ParseRecords(const std::vector<uint8_t>& s) {
  std::vector<Record> recs;
  size_t pos = 0;
  while (pos + 4 <= s.size()) {
    Record r;
    r.id = uint16_t(s[pos] | s[pos + 1] << 8);
    const uint16_t len = uint16_t(s[pos + 2] | s[pos + 3] << 8);
    if (r.id == 0 && len == 0) break;  // the zero fill
    if (pos + 4 + len > s.size()) break;
    r.offset = static_cast<uint32_t>(pos);
    r.body.assign(s.begin() + pos + 4, s.begin() + pos + 4 + len);
    recs.push_back(std::move(r));
    pos += 4 + len;
  }
  return recs;
}

// The closing 0x000A is included in the result.
std::vector<uint16_t> SubstreamIds(const std::vector<Record>& records, size_t start) {
  std::vector<uint16_t> ids;
  for (size_t i = start; i < records.size(); ++i) {
    ids.push_back(records[i].id);
    if (records[i].id == 0x000A) break;
  }
  return ids;
}

// Matches only the exact start of a record header; otherwise returns npos, so test before
// indexing.
size_t RecordAt(const std::vector<Record>& records, uint32_t offset) {
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].offset == offset) return i;
  return std::string::npos;
}

}  // namespace tessel::test
