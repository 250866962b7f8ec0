// Decrypters of protected workbook streams. A FILEPASS record selects one:
// the XOR obfuscation (BIFF5 and BIFF8) or RC4 keyed from the MD5 of the
// password (BIFF8). The decrypter follows the record reader's stream offset:
// every header and body read after FILEPASS moves it on, by Skip (headers,
// BOF bodies) or Decrypt.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "records/qxBLOB.h"
#include "records/qxEncryption.h"

namespace tessel {

// Result codes of a FILEPASS check.
constexpr int kFilePassBadRecord = -1001;      // body too short for its form
constexpr int kFilePassUnknownType = -1002;    // encryption type other than 0 or 1
constexpr int kFilePassNoPassword = -1003;     // default password failed, none given
constexpr int kFilePassPasswordTooLong = -1004;  // RC4 password of 32 or more characters
constexpr int kFilePassWrongPassword = -1005;  // verifier mismatch

class TXLSDecrypter {
 public:
  virtual ~TXLSDecrypter() = default;
  // Reads the FILEPASS body, checks `password` and on success prepares the key.
  // Nothing of the password itself is kept. 1 or a code above.
  virtual int CheckPassword(std::span<const uint8_t> data, std::u16string_view password) = 0;
  // Advances the key stream by `count` bytes without decrypting.
  virtual void Skip(int32_t count) = 0;
  // Decrypts `count` bytes in place and advances the key stream.
  virtual void Decrypt(uint8_t* data, int32_t count) = 0;
  // The first `count` bytes of a blob, never more than its capacity.
  void Decrypt(TXLSBlob& data, int32_t count);

  uint32_t GetStreamPos() const { return FStreamPos; }

 protected:
  uint32_t FStreamPos = 0;  // stream offset the key stream stands at
};

// RC4 with the standard FILEPASS layout: salt at 6, encrypted verifier at 22,
// encrypted MD5 of the verifier at 38 (54 bytes). The key changes with every
// 1024-byte block of the stream.
class TXLSDecrypterRC4 final : public TXLSDecrypter {
 public:
  static constexpr uint32_t kBodySize = 54;
  static constexpr size_t kMaxPasswordLength = 31;

  TXLSDecrypterRC4() = default;
  ~TXLSDecrypterRC4() override;
  using TXLSDecrypter::Decrypt;
  int CheckPassword(std::span<const uint8_t> data, std::u16string_view password) override;
  void Skip(int32_t count) override;
  void Decrypt(uint8_t* data, int32_t count) override;

  int32_t GetBlock() const { return FBlock; }

 private:
  void Discard(uint32_t count);
  void KeyBlock(int32_t block);

  std::unique_ptr<TMD5Hash> FMD5;  // state = the intermediate digest of the accepted password
  std::unique_ptr<TRC4> FRC4;
  int32_t FBlock = -1;
  std::unique_ptr<TXLSBlob> FScratchBuf;  // 1024 bytes, made on first use
};

// The XOR obfuscation: a 16-byte key array from the password and the key word.
class TXLSDecrypterXOR final : public TXLSDecrypter {
 public:
  TXLSDecrypterXOR() = default;
  ~TXLSDecrypterXOR() override;
  using TXLSDecrypter::Decrypt;
  int CheckPassword(std::span<const uint8_t> data, std::u16string_view password) override;
  void Skip(int32_t count) override { FStreamPos += static_cast<uint32_t>(count); }
  void Decrypt(uint8_t* data, int32_t count) override;

  // The 16-bit verifier of a password (its 8-bit form in the default code page).
  static uint16_t PasswordVerifier(std::u16string_view password);
  // The key array for a key word and a password.
  static std::array<uint8_t, 16> MakeXorKey(uint16_t key, std::u16string_view password);

  const std::array<uint8_t, 16>& GetXorKey() const { return FXorKey; }

 private:
  std::array<uint8_t, 16> FXorKey = {};
};

}  // namespace tessel
