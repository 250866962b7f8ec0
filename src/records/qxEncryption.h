// Digests and the stream cipher used to read protected workbooks: MD4 (the
// identity digest of stored pictures), MD5 and RC4, each as published
// (RFC 1320, RFC 1321 and the RC4 key schedule and generator).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessel {

// Overwrites `size` bytes with zeros in a way the optimiser keeps (key material).
void SecureZero(void* data, size_t size);

class TMD4Hash {
 public:
  TMD4Hash() { Init(); }
  ~TMD4Hash();

  void Init();
  void Update(const void* data, uint32_t dataSize);
  // Runs the compression function over Buffer, then clears Buffer and Index.
  void Transform();
  // Appends 0x80, the zero fill and the 64-bit bit length; copies the 16 state bytes.
  void MDFinal(uint8_t* digest);

  // MD4 of a byte run in one call.
  static std::array<uint8_t, 16> Calc(const void* data, size_t size);

  uint32_t FHash[4];
  uint32_t LenHi;
  uint32_t LenLo;   // message length in bits, low word
  uint32_t Index;   // bytes waiting in Buffer
  uint8_t Buffer[64];
};

class TMD5Hash {
 public:
  TMD5Hash() { Init(); }
  ~TMD5Hash();

  void Init();
  void Update(const void* data, uint32_t dataSize);
  // Runs the compression function over Buffer, then clears it.
  void Transform();
  // Appends 0x80, the zero fill and the 64-bit bit length; copies the 16 state bytes.
  void MDFinal(uint8_t* digest);
  // Copies the state (A, B, C, D, each little-endian) without padding or length.
  void Store(uint8_t* digest) const;
  // Init, Update, Store: no finalisation. A 64-byte block that already carries
  // the padding of a shorter message gives that message's digest.
  void CalcHash(const void* data, uint32_t dataSize, uint8_t* digest);
  // The 16 state bytes (the host is little-endian, as the digest's byte order).
  const uint8_t* GetDigest() const { return reinterpret_cast<const uint8_t*>(FHash); }

  uint32_t FHash[4];
  uint32_t LenHi;
  uint32_t LenLo;   // message length in bits; the buffer fill is (LenLo / 8) mod 64
  uint8_t Buffer[64];
};

// CalcHash of a fresh TMD5Hash.
void MD5CalcHash(const void* data, uint32_t dataSize, uint8_t* digest);

class TRC4 {
 public:
  TRC4() = default;
  ~TRC4();

  void prepare_key(const uint8_t* key_data, int key_data_len);
  // XORs the key stream into the buffer in place.
  void Process(uint8_t* buffer, int bufferSize);
  static void swap_byte(uint8_t& a, uint8_t& b) { const uint8_t t = a; a = b; b = t; }
  // Keys the cipher for one 1024-byte block of a workbook stream: the key is the
  // MD5 of the first 5 bytes of `valDigest` followed by `block` (32-bit LE).
  void MakeKey(uint32_t block, const uint8_t* valDigest);

  uint8_t State[256] = {};
  uint8_t x = 0;
  uint8_t y = 0;
};

}  // namespace tessel
