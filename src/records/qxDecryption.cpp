#include "records/qxDecryption.h"

#include <cstring>
#include <string>

#include "platform/CodePage.h"
#include "records/qxCursor.h"

namespace tessel {

namespace {

constexpr uint32_t kRC4BlockSize = 1024;

// Wipes a string's characters before it goes away.
template <class S>
void WipeString(S& s) {
  if (!s.empty()) SecureZero(s.data(), s.size() * sizeof(typename S::value_type));
  s.clear();
}

inline uint8_t Rol8(uint8_t v, int s) { return uint8_t((v << s) | (v >> (8 - s))); }

}  // namespace

void TXLSDecrypter::Decrypt(TXLSBlob& data, int32_t count) {
  if (count <= 0) return;
  if (static_cast<uint32_t>(count) > data.GetBuffSize()) count = static_cast<int32_t>(data.GetBuffSize());
  Decrypt(data.GetBuff(), count);
}

// ---- RC4 ----

TXLSDecrypterRC4::~TXLSDecrypterRC4() {
  if (FScratchBuf) FScratchBuf->Clear();
}

int TXLSDecrypterRC4::CheckPassword(std::span<const uint8_t> data, std::u16string_view password) {
  if (password.size() > kMaxPasswordLength) return kFilePassPasswordTooLong;
  // Type, major and minor version, then salt, encrypted verifier and its encrypted digest.
  TXLSCursor c(data);
  c.Skip(6);
  const std::span<const uint8_t> salt16 = c.Bytes(16), verifier16 = c.Bytes(16), digest16 = c.Bytes(16);
  if (!c.Ok()) return kFilePassBadRecord;
  const uint8_t* salt = salt16.data();

  // H0: MD5 of the password's UTF-16LE bytes.
  uint8_t pw[2 * kMaxPasswordLength];
  for (size_t i = 0; i < password.size(); ++i) {
    pw[2 * i] = uint8_t(password[i]);
    pw[2 * i + 1] = uint8_t(password[i] >> 8);
  }
  uint8_t h0[16];
  {
    TMD5Hash md5;
    md5.Update(pw, static_cast<uint32_t>(password.size() * 2));
    md5.MDFinal(h0);
  }
  SecureZero(pw, sizeof(pw));

  // H1: MD5 of 16 x (5 bytes of H0, 16 salt bytes) = 336 bytes, fed as five
  // full blocks and a last block padded by hand (bit length 2688 = 0x0A80).
  auto hash = std::make_unique<TMD5Hash>();
  uint8_t seq[336];
  for (int i = 0; i < 16; ++i) {
    std::memcpy(seq + 21 * i, h0, 5);
    std::memcpy(seq + 21 * i + 5, salt, 16);
  }
  uint8_t block[64] = {};
  for (int i = 0; i < 5; ++i) hash->Update(seq + 64 * i, 64);
  std::memcpy(block, seq + 320, 16);
  block[16] = 0x80;
  block[56] = 0x80;
  block[57] = 0x0A;
  hash->Update(block, 64);
  SecureZero(seq, sizeof(seq));
  SecureZero(block, sizeof(block));
  SecureZero(h0, sizeof(h0));

  // Block 0's key decrypts the verifier and then, further on, its digest.
  auto rc4 = std::make_unique<TRC4>();
  rc4->MakeKey(0, hash->GetDigest());
  uint8_t verifier[16], digest[16], check[16];
  std::memcpy(verifier, verifier16.data(), 16);
  std::memcpy(digest, digest16.data(), 16);
  rc4->Process(verifier, 16);
  rc4->Process(digest, 16);

  // MD5 of the 16-byte verifier as one hand-padded block (128 bits = 0x80 at 56).
  std::memset(block, 0, sizeof(block));
  std::memcpy(block, verifier, 16);
  block[16] = 0x80;
  block[56] = 0x80;
  MD5CalcHash(block, 64, check);
  const bool ok = std::memcmp(check, digest, 16) == 0;
  SecureZero(block, sizeof(block));
  SecureZero(verifier, sizeof(verifier));
  SecureZero(digest, sizeof(digest));
  SecureZero(check, sizeof(check));
  if (!ok) return kFilePassWrongPassword;

  FBlock = -1;
  FMD5 = std::move(hash);
  FRC4 = std::move(rc4);
  return 1;
}

void TXLSDecrypterRC4::KeyBlock(int32_t block) {
  FBlock = block;
  FRC4->MakeKey(static_cast<uint32_t>(block), FMD5->GetDigest());
}

void TXLSDecrypterRC4::Discard(uint32_t count) {
  if (!FScratchBuf) FScratchBuf = std::make_unique<TXLSBlob>(kRC4BlockSize);
  while (count > 0) {
    const uint32_t n = count < kRC4BlockSize ? count : kRC4BlockSize;
    FRC4->Process(FScratchBuf->GetBuff(), static_cast<int>(n));
    count -= n;
  }
}

void TXLSDecrypterRC4::Skip(int32_t count) {
  if (count == 0 || !FRC4) return;
  const uint32_t target = FStreamPos + static_cast<uint32_t>(count);
  const int32_t block = static_cast<int32_t>(target / kRC4BlockSize);
  if (block != FBlock || target < FStreamPos) {
    KeyBlock(block);
    Discard(target % kRC4BlockSize);
  } else {
    Discard(target - FStreamPos);
  }
  FStreamPos = target;
}

void TXLSDecrypterRC4::Decrypt(uint8_t* data, int32_t count) {
  if (count <= 0 || !FRC4) return;
  uint32_t pos = FStreamPos;
  // The cipher must stand at `pos`: true whenever Skip and Decrypt alone moved
  // it; otherwise (no Skip since the check) key the block and run up to pos.
  if (static_cast<int32_t>(pos / kRC4BlockSize) != FBlock) {
    KeyBlock(static_cast<int32_t>(pos / kRC4BlockSize));
    Discard(pos % kRC4BlockSize);
  }
  uint32_t rest = static_cast<uint32_t>(count);
  while (rest > 0) {
    const uint32_t room = kRC4BlockSize - pos % kRC4BlockSize;
    const uint32_t n = rest < room ? rest : room;
    FRC4->Process(data, static_cast<int>(n));
    data += n;
    pos += n;
    rest -= n;
    // A new block starts a new key, also when the body ends on the boundary.
    if (pos % kRC4BlockSize == 0) KeyBlock(static_cast<int32_t>(pos / kRC4BlockSize));
  }
  FStreamPos = pos;
}

// ---- XOR obfuscation ----

namespace {

// The pad array of the XOR method, completed by a zero that only an empty password reaches.
constexpr uint8_t kXorPad[16] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                 0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00, 0x00};

}  // namespace

TXLSDecrypterXOR::~TXLSDecrypterXOR() { SecureZero(FXorKey.data(), FXorKey.size()); }

uint16_t TXLSDecrypterXOR::PasswordVerifier(std::u16string_view password) {
  std::string bytes = platform::EncodeCodePage(password, platform::kDefaultCodePage);
  uint32_t h = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << ((i + 1) % 32);
    h ^= (v & 0x7FFF) | ((v & 0x3FFF8000) >> 15);
  }
  const uint16_t result = uint16_t(h ^ uint32_t(bytes.size()) ^ 0xCE4B);
  WipeString(bytes);
  return result;
}

std::array<uint8_t, 16> TXLSDecrypterXOR::MakeXorKey(uint16_t key, std::u16string_view password) {
  std::string bytes = platform::EncodeCodePage(password, platform::kDefaultCodePage);
  const size_t n = bytes.size() < 16 ? bytes.size() : 16;
  std::array<uint8_t, 16> out;
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(bytes[i]);
  for (size_t i = n; i < 16; ++i) out[i] = kXorPad[i - n];
  WipeString(bytes);
  for (int j = 0; j < 8; ++j) {
    out[2 * j] ^= uint8_t(key);
    out[2 * j + 1] ^= uint8_t(key >> 8);
  }
  for (uint8_t& b : out) b = Rol8(b, 2);
  return out;
}

int TXLSDecrypterXOR::CheckPassword(std::span<const uint8_t> data, std::u16string_view password) {
  // BIFF5: key, verifier (a 4-byte body); BIFF8: type 0, key, verifier.
  TXLSCursor c(data);
  if (data.size() != 4) c.Skip(2);
  uint16_t key, stored;
  if (!c.Read(key, stored)) return kFilePassBadRecord;
  if (stored != PasswordVerifier(password)) return kFilePassWrongPassword;
  FXorKey = MakeXorKey(key, password);
  return 1;
}

void TXLSDecrypterXOR::Decrypt(uint8_t* data, int32_t count) {
  if (count <= 0) return;
  // The index starts from the offset of the byte after the body.
  uint32_t k = (FStreamPos + static_cast<uint32_t>(count)) % 16;
  for (int32_t i = 0; i < count; ++i) {
    data[i] = uint8_t(Rol8(data[i], 3) ^ FXorKey[k]);
    k = (k + 1) % 16;
  }
  FStreamPos += static_cast<uint32_t>(count);
}

}  // namespace tessel
