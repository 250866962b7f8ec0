// The memory an open may take: the cell stores and the string table add the
// bytes they allocate while a file is read, and refuse new cells once the
// total passes the limit; the reader then stops with xlsMemoryBudgetExceeded.
// The figures are an approximation of the heap the structures hold, not the
// process's resident size.
#pragma once

#include <cstdint>

namespace tessel {

class TXLSMemoryMeter {
 public:
  // 0: no limit.
  explicit TXLSMemoryMeter(uint64_t Limit = 0) noexcept : FLimit(Limit) {}

  void Add(uint64_t Bytes) noexcept {
    FUsed += Bytes;
    if (FLimit != 0 && FUsed > FLimit) FExceeded = true;
  }
  void Sub(uint64_t Bytes) noexcept { FUsed = Bytes < FUsed ? FUsed - Bytes : 0; }
  bool Exceeded() const noexcept { return FExceeded; }
  uint64_t GetUsed() const noexcept { return FUsed; }
  uint64_t GetLimit() const noexcept { return FLimit; }

 private:
  uint64_t FLimit;
  uint64_t FUsed = 0;
  bool FExceeded = false;
};

}  // namespace tessel
