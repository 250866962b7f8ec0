// Byte streams a host hands to the library: the source of Open and the target of SaveAs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tessel/Export.h"

namespace tessel {

class TESSEL_API TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to `count` bytes at the position; returns the number read.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes `count` bytes at the position; returns the number written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  virtual int64_t GetPosition() const = 0;
  virtual bool SetPosition(int64_t position) = 0;
  virtual int64_t GetSize() const = 0;
};

// A stream over a growable byte vector.
class TESSEL_API TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : FData(std::move(bytes)) {}
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t GetPosition() const override { return FPos; }
  bool SetPosition(int64_t position) override;
  int64_t GetSize() const override { return static_cast<int64_t>(FData.size()); }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  std::vector<uint8_t>& Bytes() { return FData; }

 private:
  std::vector<uint8_t> FData;
  size_t FPos = 0;
};

// A stream over a file opened for reading ("rb") or created for writing ("wb").
class TESSEL_API TFileStream : public TStream {
 public:
  TFileStream(const std::string& path, bool write);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  bool IsOpen() const { return FFile != nullptr; }
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t GetPosition() const override;
  bool SetPosition(int64_t position) override;
  int64_t GetSize() const override;

 private:
  std::FILE* FFile = nullptr;
};

}  // namespace tessel
