/*
 * Implements byte streams over a growing memory buffer and over a C stdio file. A file that failed
 * to open keeps a null handle: transfers then give 0, position and size -1, and seeking fails.
 */
#include "tessel/Stream.h"

#include <algorithm>
#include <cstring>

namespace tessel {

size_t TMemoryStream::Read(void* buffer, size_t count) {
  if (FPos >= FData.size()) return 0;
  const size_t n = std::min(count, FData.size() - FPos);
  std::memcpy(buffer, FData.data() + FPos, n);
  FPos += n;
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  // Leaves early so that an empty write after a seek past the end does not grow the data.
  if (count == 0) return 0;
  if (FPos + count > FData.size()) FData.resize(FPos + count);
  std::memcpy(FData.data() + FPos, buffer, count);
  FPos += count;
  return count;
}

// Positions past the end are accepted: Read gives 0 there, while writing 2 bytes at position 10 of
// a 4-byte stream makes it 12 long.
bool TMemoryStream::SetPosition(int64_t position) {
  if (position < 0) return false;
  FPos = static_cast<size_t>(position);
  return true;
}

TFileStream::TFileStream(const std::string& path, bool write) {
  FFile = std::fopen(path.c_str(), write ? "wb" : "rb");
}

TFileStream::~TFileStream() {
  if (FFile) std::fclose(FFile);
}

size_t TFileStream::Read(void* buffer, size_t count) {
  return FFile ? std::fread(buffer, 1, count, FFile) : 0;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  return FFile ? std::fwrite(buffer, 1, count, FFile) : 0;
}

int64_t TFileStream::GetPosition() const { return FFile ? std::ftell(FFile) : -1; }

bool TFileStream::SetPosition(int64_t position) {
  return FFile && std::fseek(FFile, static_cast<long>(position), SEEK_SET) == 0;
}

int64_t TFileStream::GetSize() const {
  if (!FFile) return -1;
  // The size is found by seeking to the end, so the caller's position is saved and put back.
  const long here = std::ftell(FFile);
  std::fseek(FFile, 0, SEEK_END);
  const long size = std::ftell(FFile);
  std::fseek(FFile, here, SEEK_SET);
  return size;
}

}  // namespace tessel
