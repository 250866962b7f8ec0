// Record buffers: one BIFF record (or any byte run) in a TXLSBlob, and the
// chunked byte store of a whole stream (or one record group when reading) in a
// TXLSBlobList. All multi-byte values are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessel {

// True when a 32-bit structured-storage result code has its sign bit clear.
inline bool Succeeded(int32_t res) { return res >= 0; }

// Receives the bytes of a stream being written; false means a short write.
using TByteSink = std::function<bool(const uint8_t* data, size_t size)>;

class TXLSBlob {
 public:
  explicit TXLSBlob(uint32_t size = 0);
  TXLSBlob(const TXLSBlob&) = delete;
  TXLSBlob& operator=(const TXLSBlob&) = delete;
  TXLSBlob(TXLSBlob&& other) noexcept;
  TXLSBlob& operator=(TXLSBlob&& other) noexcept;
  ~TXLSBlob();

  uint8_t* GetBuff() { return FBuff; }
  const uint8_t* GetBuff() const { return FBuff; }
  uint32_t GetBuffSize() const { return FSize; }
  uint32_t GetDataSize() const { return FLength; }
  void SetDataSize(uint32_t value) { FLength = value < FSize ? value : FSize; }
  std::span<const uint8_t> Data() const { return {FBuff, FLength}; }

  void Clear();                      // zero-fills the whole capacity
  void Reset() { FLength = 0; }
  // One write of the data bytes; 1 when all arrived, else -1.
  int Write(const TByteSink& sink) const;
  std::string Dump() const;          // hex listing of the whole capacity

  void AddByte(uint8_t v) { Ensure(FLength + 1); FBuff[FLength++] = v; }
  void AddWord(uint16_t v) { Ensure(FLength + 2); Put16(FBuff + FLength, v); FLength += 2; }
  void AddLong(uint32_t v) { Ensure(FLength + 4); Put32(FBuff + FLength, v); FLength += 4; }
  void AddDouble(double v);
  void AddString(std::string_view s);       // 8-bit bytes, no count or terminator
  void AddWideString(std::u16string_view s);  // UTF-16LE code units
  void AddBytes(const void* data, uint32_t count);

  void SetByte(uint8_t v, uint32_t pos) { Ensure(pos + 1); FBuff[pos] = v; }
  void SetWord(uint16_t v, uint32_t pos) { Ensure(pos + 2); Put16(FBuff + pos, v); }
  void SetLong(uint32_t v, uint32_t pos) { Ensure(pos + 4); Put32(FBuff + pos, v); }
  void SetDouble(double v, uint32_t pos);
  void SetString(std::string_view s, uint32_t pos);
  void SetWideString(std::u16string_view s, uint32_t pos);

  // Reads beyond the capacity give 0 (or the bytes present); callers check
  // record lengths first, this only keeps a mistake from leaving the buffer.
  uint8_t GetByte(uint32_t index) const { return index < FSize ? FBuff[index] : 0; }
  uint16_t GetWord(uint32_t index) const;
  uint32_t GetLong(uint32_t index) const;
  double GetDouble(uint32_t index) const;
  std::string GetString(uint32_t index, uint32_t count) const;           // cut at the first NUL
  std::string GetStringWithZero(uint32_t index, uint32_t count) const;
  std::u16string GetWideString(uint32_t index, uint32_t count) const;    // count in bytes, cut at NUL
  std::u16string GetWideStringWithZero(uint32_t index, uint32_t count) const;
  // A BIFF string at `index`: 1-byte count when is8bit, else 2-byte; an option
  // byte when iswide (bit 0: UTF-16). 8-bit text is decoded by `codePage`.
  std::u16string GetBiffString(uint32_t& index, bool is8bit, bool iswide, int codePage = 1252) const;
  std::u16string GetBiffStringWithZero(uint32_t& index, bool is8bit, bool iswide, int codePage = 1252) const;

  void Add(const TXLSBlob* blob);
  void CopyData(const TXLSBlob& blob, uint32_t index, uint32_t count);
  void CopyData(const TXLSBlob& blob) { CopyData(blob, 0, blob.FLength); }
  void CopyData(const TXLSBlob& src, uint32_t srcIndex, uint32_t dstIndex, uint32_t count);
  void CopyMem(const void* src, uint32_t srcIndex, uint32_t dstIndex, uint32_t count);
  void FillByte(uint32_t startIndex, uint32_t count, uint8_t value);

  static void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
  static void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
  }
  static uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
  static uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }

 private:
  void Ensure(uint32_t end) { if (end > FSize) Grow(end); }
  void Grow(uint32_t end);  // capacity to exactly `end`
  std::u16string BiffString(uint32_t& index, bool is8bit, bool iswide, int codePage, bool withZero) const;

  uint8_t* FBuff = nullptr;
  uint32_t FSize = 0;
  uint32_t FLength = 0;
};

// Write side: the bytes of a stream in 4048-byte chunks. Read side: one record
// body and the bodies of its CONTINUE records, read at a logical offset.
class TXLSBlobList {
 public:
  static constexpr uint16_t ChunkSize = 4048;

  TXLSBlobList() = default;
  TXLSBlobList(const TXLSBlobList&) = delete;
  TXLSBlobList& operator=(const TXLSBlobList&) = delete;

  int GetCount() const { return static_cast<int>(FItems.size()); }
  int32_t TotalSize() const { return FTotalSize; }

  // Copies the record's bytes into the chunks. The unique_ptr form frees it
  // (the default); the reference form leaves it to the caller (NoFree).
  int Append(std::unique_ptr<TXLSBlob> data);
  int Append(const TXLSBlob& data) { AppendBytes(data.GetBuff(), data.GetDataSize()); return 1; }
  int AppendList(const TXLSBlobList& list);
  void AppendBytes(const void* data, size_t count) {
    // Inline when it fits the current chunk, so that a record of a known size is a plain copy.
    if (FCurrentSize != ChunkSize && count <= size_t(ChunkSize - FCurrentSize)) {
      TXLSBlob& chunk = *FItems.back();
      std::memcpy(chunk.GetBuff() + FCurrentSize, data, count);
      FCurrentSize = static_cast<uint16_t>(FCurrentSize + count);
      chunk.SetDataSize(FCurrentSize);
      FTotalSize += static_cast<int32_t>(count);
      return;
    }
    AppendChunks(data, count);
  }

  int Write(const TByteSink& sink) const;
  std::vector<std::span<const uint8_t>> Chunks() const;

  TXLSBlob* Get(int index) const { return index >= 0 && index < GetCount() ? FItems[index].get() : nullptr; }
  TXLSBlob* operator[](int index) const { return Get(index); }
  // Read side: index == count appends (the list owns it; an absent body adds an empty entry).
  void Put(int index, std::unique_ptr<TXLSBlob> value);

  int CopyData(int32_t start, int32_t length, TXLSBlob& data) const;
  int GetData(int32_t start, int32_t length, std::unique_ptr<TXLSBlob>& data) const;
  int GetWideString(int32_t start, int32_t length, std::u16string& res, int32_t& dataSize,
                    int codePage = 1252) const;

 private:
  void AppendChunks(const void* data, size_t count);

  std::vector<std::unique_ptr<TXLSBlob>> FItems;
  int32_t FTotalSize = 0;
  uint16_t FCurrentSize = ChunkSize;
};

}  // namespace tessel
