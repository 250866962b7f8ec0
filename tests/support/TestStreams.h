// Streams and text helpers shared by the export tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "tessel/Stream.h"

namespace tessel::test {

// A stream that takes `room` bytes and then refuses.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(size_t room) : FRoom(room) {}
  size_t Write(const void* buffer, size_t count) override {
    const size_t n = std::min(count, FRoom);
    FRoom -= n;
    return TMemoryStream::Write(buffer, n);
  }

 private:
  size_t FRoom;
};

// Takes every byte and keeps none.
class TCountingStream : public TMemoryStream {
 public:
  size_t Write(const void*, size_t count) override {
    FWritten += count;
    return count;
  }
  size_t FWritten = 0;
};

// A file's bytes as a string.
inline std::string FileText(const std::string& path) {
  const std::vector<uint8_t> b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

// How often `what` stands in `s`, matches not overlapping.
inline size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + what.size())) ++n;
  return n;
}

}  // namespace tessel::test
