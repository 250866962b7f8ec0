// The record source of the reader: the workbook stream of a compound document
// ("Workbook", else "Book") or a bare BIFF stream, handed out one record header
// and one body at a time. A file opened by name is read through a window that
// follows the stream's sectors: only the bytes from the keep mark (Release) on
// stay in memory. A host stream is read into memory whole. Once a FILEPASS record
// has been accepted (ParseFilePass), every header moves the key stream by 4
// bytes and every body is decrypted, except BOF bodies and the one body right
// after the check; a BOUNDSHEET keeps its stream offset (the first 4 bytes)
// as stored, since the format never encrypts it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CompoundFile.h"
#include "records/qxBLOB.h"
#include "records/qxCursor.h"
#include "records/qxDecryption.h"
#include "records/qxRecordIds.h"
#include "tessel/Stream.h"

namespace tessel {

class TXLSReadStream {
 public:
  // The password the format uses for workbooks that are only write-protected;
  // it is tried before the host's password.
  static constexpr std::u16string_view DefaultWriteProtectPassword = u"VelvetSweatshop";

  explicit TXLSReadStream(std::u16string password = {});
  ~TXLSReadStream();
  TXLSReadStream(const TXLSReadStream&) = delete;
  TXLSReadStream& operator=(const TXLSReadStream&) = delete;

  // 1, or -3 when there is no workbook stream (no "Workbook"/"Book" stream in a
  // compound document, not a BIFF stream, the file cannot be read, empty name).
  int Open(std::u16string_view fileName);
  // The name as the file system's bytes, passed through unchanged (UTF-8 or not).
  int Open(const std::string& fileName);
  // Reads the host stream from its current position to its end; the host
  // stream is left at position 0.
  int Open(TStream& stream);

  // Steps of Open. OpenStorage: 1 compound document, -2 not one. OpenStream:
  // 1, or -3 without a workbook stream. OpenPlainStream: 1 or -3.
  int OpenStorage();
  int OpenStream();
  int OpenPlainStream();

  // 1 with a full 4-byte header, else 100 (end of data, also a partial header).
  int ReadHeader(uint16_t& recordId, uint16_t& recordSize) {
    // Headers are never decrypted but take their place in the key stream.
    if (FDecrypter) FDecrypter->Skip(4);
    if (FLen - FPos < 4 && Fill(4) < 4) {
      // A partial header ends the data; its bytes count as read.
      const size_t left = FLen - FPos;
      FStreamPos += static_cast<uint32_t>(left);
      FPos += left;
      return 100;
    }
    const uint8_t* p = FData.data() + FPos;
    recordId = static_cast<uint16_t>(p[0] | (p[1] << 8));
    recordSize = static_cast<uint16_t>(p[2] | (p[3] << 8));
    FPos += 4;
    FStreamPos += 4;
    if (recordId == kBOF) FSkipEncryptNextRec = true;  // BOF bodies are stored as they are
    FClearBytes = recordId == kBOUNDSHEET  ? 4 : 0;     // so is a BOUNDSHEET's stream offset
    return 1;
  }

  // ReadHeader and ReadBody in one step for a record that lies whole in the
  // window of a stream that is not decrypted: true with its id and its body
  // (valid as ReadBody's). False, with nothing consumed, for any other record.
  bool TakeWholeRecord(uint16_t& recordId, std::span<const uint8_t>& body) noexcept {
    return TakeWholeRecord(recordId, body, [](uint16_t) { return true; });
  }
  // The same for a record whose id `accept` takes; nothing consumed otherwise.
  template <class Accept>
  bool TakeWholeRecord(uint16_t& recordId, std::span<const uint8_t>& body, Accept&& accept) noexcept {
    if (FDecrypter || FLen - FPos < 4) return false;
    const uint8_t* p = FData.data() + FPos;
    const uint16_t id = static_cast<uint16_t>(p[0] | (p[1] << 8));
    const uint16_t size = static_cast<uint16_t>(p[2] | (p[3] << 8));
    if (FLen - FPos - 4 < size || !accept(id)) return false;
    recordId = id;
    body = {p + 4, size};
    FPos += 4u + size;
    FStreamPos += 4u + size;
    FSkipEncryptNextRec = false;
    FClearBytes = recordId == kBOUNDSHEET ? 4 : 0;
    return true;
  }
  // The bytes from the cursor to the window's end, for a stream that is not
  // decrypted (empty otherwise): whole records found there may be taken in
  // place and consumed with SkipAhead.
  std::span<const uint8_t> Ahead() const noexcept {
    if (FDecrypter) return {};
    return {FData.data() + FPos, FLen - FPos};
  }
  // Consumes the first `n` bytes of Ahead(), whole records other than BOF and
  // BOUNDSHEET, as TakeWholeRecord would consume them one by one.
  void SkipAhead(size_t n) noexcept {
    if (n > FLen - FPos) n = FLen - FPos;
    FPos += n;
    FStreamPos += static_cast<uint32_t>(n);
    FSkipEncryptNextRec = false;
    FClearBytes = 0;
  }
  // Whether a BOF of the given substream type stands at stream offset
  // `offset` (header and type are never encrypted). Looks without reading.
  bool HoldsBOF(uint32_t offset, uint16_t type) const;

  // 1 with a new blob of exactly `recordSize` bytes (none for size 0); -1 and
  // no blob when fewer bytes remain.
  int ReadBody(uint16_t recordSize, std::unique_ptr<TXLSBlob>& data);
  // The same into a caller's blob that is reused from record to record: it
  // grows when needed and then holds the body as its data (data size 0 for an
  // empty body). No allocation once it has reached the largest body size.
  // -1 on a short body (the blob's data size is then 0).
  int ReadBody(uint16_t recordSize, TXLSBlob& reuse);
  // The same without any copy: `body` points into the reader's window and
  // stays valid until the next ReadHeader or ReadBody (the window may move
  // then); Held finds the bytes again afterwards. Empty for size 0.
  int ReadBody(uint16_t recordSize, std::span<const uint8_t>& body) {
    uint32_t got;
    const uint8_t* p = TakeBody(recordSize, got);
    if (got < recordSize) {
      body = {};
      return -1;
    }
    body = {p, recordSize};
    return 1;
  }

  // Position in the stream of the next byte to be read (64 bits, unlike GetStreamPos).
  uint64_t Tell() const { return FBase + FPos; }
  // Bytes before stream position `pos` are no longer needed: the window may
  // drop them when it moves. Without a call every byte read stays.
  void Release(uint64_t pos) {
    if (pos > FKeep) FKeep = pos;
  }
  // The bytes [pos, pos + size) as they were handed out, while they are still
  // in the window (not released); empty otherwise.
  std::span<const uint8_t> Held(uint64_t pos, size_t size) const {
    if (pos < FBase || pos - FBase > FLen || size > FLen - (pos - FBase)) return {};
    return {FData.data() + (pos - FBase), size};
  }
  // Smallest read from the file as the window moves (tests use tiny ones).
  void SetWindowChunk(size_t bytes) { FChunk = bytes > 0 ? bytes : 1; }

  // Reads a FILEPASS body and switches decryption on. 1, or -1001 to -1005.
  // The host's password is wiped once it has been checked.
  int ParseFilePass(const TXLSBlob* data);
  int ParseFilePass(std::span<const uint8_t> body);

  int CloseStream();   // frees the workbook stream bytes; position 0; 1
  int CloseStorage();  // closes the compound document; 1

  // The opened compound document, while open and not a bare BIFF stream.
  const platform::CompoundReader* GetStorage() const {
    return FStorage && FStorage->IsOpen() ? FStorage.get() : nullptr;
  }
  bool GetUsePlainStream() const { return FUsePlainStream; }
  uint32_t GetStreamPos() const { return FStreamPos; }
  bool GetIsEncrypted() const { return FIsEncrypted; }
  bool GetSkipEncryptNextRec() const { return FSkipEncryptNextRec; }
  const TXLSDecrypter* GetDecrypter() const { return FDecrypter.get(); }
  const std::u16string& GetFileName() const { return FFileName; }

  // The password tried first; DefaultWriteProtectPassword unless changed.
  const std::u16string& GetWriteProtectPassword() const { return FWriteProtectPassword; }
  void SetWriteProtectPassword(std::u16string value) { FWriteProtectPassword = std::move(value); }

 private:
  static constexpr size_t kDefaultChunk = 128 * 1024;

  int DoOpen();
  bool LoadSource();   // the file, or the bytes of the host stream into FSource
  // Whole stream in memory (no file behind the window).
  void SetMemory(std::vector<uint8_t> bytes);
  void SetWindow(platform::CompoundStreamView view);
  // Makes at least `n` bytes from the cursor present when the stream holds
  // them; the count present from the cursor on.
  size_t Fill(size_t n);
  // Consumes up to `size` bytes, decrypting them in place; `got` is the count
  // that arrived. Moves the key stream and the position; clears the skip flag.
  const uint8_t* TakeBody(uint16_t size, uint32_t& got) {
    size_t avail = FLen - FPos;
    if (avail < size) avail = Fill(size);
    got = size <= avail ? size : static_cast<uint32_t>(avail);
    if (got == 0) {
      FSkipEncryptNextRec = false;
      return nullptr;
    }
    // Decryption works on the window itself.
    uint8_t* p = FData.data() + FPos;
    if (FDecrypter) {
      if (FSkipEncryptNextRec) {
        FDecrypter->Skip(static_cast<int32_t>(got));
      } else {
        // The clear bytes still take their places in the key stream: the whole
        // body is decrypted and they are put back as stored.
        uint8_t clear[4];
        const uint32_t keep = FClearBytes < got ? FClearBytes : got;
        for (uint32_t i = 0; i < keep; ++i) clear[i] = p[i];
        FDecrypter->Decrypt(p, static_cast<int32_t>(got));
        for (uint32_t i = 0; i < keep; ++i) p[i] = clear[i];
      }
    }
    FPos += got;
    FStreamPos += got;
    FSkipEncryptNextRec = false;
    return p;
  }
  void WipePassword();

  std::u16string FFileName;
  std::string FFilePath;  // the bytes the file is opened by
  uint32_t FStreamPos = 0;
  TStream* FSrcStream = nullptr;
  std::unique_ptr<platform::CompoundReader> FStorage;
  std::vector<uint8_t> FSource;  // bytes of a host stream until the storage or plain stream takes them
  std::shared_ptr<const platform::ReadOnlyFile> FFile;  // a file opened by name, until opened
  // The window: FData[0, FLen) holds stream bytes [FBase, FBase + FLen), the
  // cursor at FData[FPos]. Without a file behind it, it is the whole stream.
  platform::CompoundStreamView FView;
  bool FWindowed = false;
  std::vector<uint8_t> FData;
  uint64_t FBase = 0;
  size_t FLen = 0;
  size_t FPos = 0;
  uint64_t FSize = 0;   // of the stream
  uint64_t FKeep = 0;   // bytes before it may be dropped
  size_t FChunk = kDefaultChunk;
  bool FUsePlainStream = false;
  std::u16string FPassword;
  std::u16string FWriteProtectPassword{DefaultWriteProtectPassword};
  std::unique_ptr<TXLSDecrypter> FDecrypter;
  bool FSkipEncryptNextRec = false;
  bool FIsEncrypted = false;
  uint32_t FClearBytes = 0;  // leading bytes of the next body stored unencrypted
};

}  // namespace tessel
