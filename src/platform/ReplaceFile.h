// A file replaced only once its new content is complete: the bytes go to a
// temporary file beside the target, which is renamed over it by Commit. A
// failure, or an object destroyed without Commit, leaves the old file as it
// was and removes the temporary one.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "tessel/Stream.h"

namespace tessel::platform {

class TReplaceFileStream final : public TStream {
 public:
  // A symbolic link is followed to its end (also a dangling one): the link
  // stays and the file it names gets the content.
  explicit TReplaceFileStream(const std::string& path);
  ~TReplaceFileStream() override;
  TReplaceFileStream(const TReplaceFileStream&) = delete;
  TReplaceFileStream& operator=(const TReplaceFileStream&) = delete;

  // False when the temporary file could not be created.
  bool IsOpen() const { return FFd >= 0; }
  // 1 the target holds the bytes written; -1 a write or the sync failed
  // (also past a file-size limit); -2 no temporary file or the rename failed.
  int Commit();

  // Write-only and sequential: Read gives nothing, the position is the count written.
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t count) override;
  int64_t GetPosition() const override { return static_cast<int64_t>(FWritten); }
  bool SetPosition(int64_t position) override { return position == GetPosition(); }
  int64_t GetSize() const override { return GetPosition(); }

 private:
  bool Flush();
  void Discard();

  std::string FTarget, FTemp;
  int FFd = -1;
  bool FFailed = false;
  bool FSignalSwapped = false;
  uint64_t FWritten = 0;
  std::vector<uint8_t> FBuffer;
};

// Writes the file at `path` through `write` (a callable taking a TStream& and
// returning 1 when all was written) and puts it in place only then: 1, else
// -1 with the old file as it was and no temporary file left (also when
// `write` throws).
template <class Write>
int WriteReplacing(const std::string& path, Write&& write) {
  if (path.empty()) return -1;
  TReplaceFileStream file(path);
  if (!file.IsOpen()) return -1;
  int result = -1;
  try {
    result = write(static_cast<TStream&>(file));
  } catch (const std::exception&) {
    result = -1;
  }
  return result == 1 && file.Commit() == 1 ? 1 : -1;
}

}  // namespace tessel::platform
