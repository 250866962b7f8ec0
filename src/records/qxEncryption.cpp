/*
 * Turns byte runs into 16-byte digests and runs a byte-wise stream cipher keyed from them. Both
 * digest classes share the templates Reset, Absorb and Pad: Update counts the length and hands the
 * bytes to Absorb, which calls Transform for each full 64-byte Buffer, and MDFinal pads and copies
 * the state out. A digest object needs Init before it takes another message, since MDFinal leaves
 * the finished state and the old length behind. TRC4 gets its permutation from MakeKey or
 * prepare_key, and Process then continues the key stream from call to call.
 */
#include "records/qxEncryption.h"

#include <cstring>

namespace tessel {

void SecureZero(void* data, size_t size) {
  // Volatile writes count as observable, so the compiler may not drop them even when the memory is
  // about to go out of scope.
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size--) *p++ = 0;
}

namespace {

// s must lie in 1 to 31, because shifting a 32-bit value by 32 is undefined; the step tables here
// run from 3 to 23.
inline uint32_t Rol(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

// Builds the word from single bytes, so neither the alignment of p nor the host's byte order
// matters.
inline uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

constexpr uint32_t kInitA = 0x67452301, kInitB = 0xEFCDAB89, kInitC = 0x98BADCFE, kInitD = 0x10325476;

// Adds `bytes` to a 64-bit bit count held as two words.
inline void AddLength(uint32_t& lo, uint32_t& hi, uint32_t bytes) {
  // The shift loses the top three bits of the byte count, which go into hi as bytes >> 29. A sum
  // smaller than its addend shows a carry: lo 0xFFFFFFF8 plus 8 gives 0, so hi goes up by one.
  const uint32_t bits = bytes << 3;
  lo += bits;
  if (lo < bits) ++hi;
  hi += bytes >> 29;
}

// The starting state, no bytes counted, an empty block.
template <class H>
void Reset(H& h) {
  h.FHash[0] = kInitA;
  h.FHash[1] = kInitB;
  h.FHash[2] = kInitC;
  h.FHash[3] = kInitD;
  h.LenHi = h.LenLo = 0;
  std::memset(h.Buffer, 0, sizeof(h.Buffer));
}

// Appends bytes to the block after the `fill` bytes waiting in it,
// compressing each block that becomes full; the bytes waiting after them.
template <class H>
uint32_t Absorb(H& h, uint32_t fill, const uint8_t* p, uint32_t size) {
  while (size > 0) {
    // fill must be below 64 on entry, so n is at least 1 and the loop ends. With fill 60 and size
    // 70 the pieces are 4, 64 and 2 bytes, Transform runs twice and 2 is returned.
    const uint32_t n = size < 64 - fill ? size : 64 - fill;
    std::memcpy(h.Buffer + fill, p, n);
    fill += n;
    p += n;
    size -= n;
    if (fill == 64) {
      h.Transform();
      fill = 0;
    }
  }
  return fill;
}

// The final block(s): 0x80, zeros up to byte 56, then the bit length (LE).
template <class H>
void Pad(H& h, uint32_t fill, uint32_t lenLo, uint32_t lenHi) {
  h.Buffer[fill++] = 0x80;
  // The length needs bytes 56 to 63. With 55 bytes waiting, fill is now 56 and one block is
  // enough; with 56 it is 57, so this block is closed with zeros and the length goes into a second
  // one.
  if (fill > 56) {
    std::memset(h.Buffer + fill, 0, 64 - fill);
    h.Transform();
    fill = 0;
  }
  std::memset(h.Buffer + fill, 0, 56 - fill);
  StoreLE(h.Buffer + 56, lenLo);
  StoreLE(h.Buffer + 60, lenHi);
  h.Transform();
}

}  // namespace

// ---- MD4 (RFC 1320) ----

TMD4Hash::~TMD4Hash() { SecureZero(this, sizeof(*this)); }

void TMD4Hash::Init() {
  Reset(*this);
  // Reset knows only the fields common to both digest classes, so the fill count of MD4 is cleared
  // here.
  Index = 0;
}

void TMD4Hash::Update(const void* data, uint32_t dataSize) {
  AddLength(LenLo, LenHi, dataSize);
  // Transform zeroes Index while Absorb runs; the returned fill then replaces it, so Index again
  // matches the bytes left in Buffer.
  Index = Absorb(*this, Index, static_cast<const uint8_t*>(data), dataSize);
}

void TMD4Hash::Transform() {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE(Buffer + 4 * i);
  uint32_t a = FHash[0], b = FHash[1], c = FHash[2], d = FHash[3];

  auto f = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
  auto g = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
  auto h = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };

  static constexpr int s1[4] = {3, 7, 11, 19};
  for (int i = 0; i < 16; i += 4) {
    a = Rol(a + f(b, c, d) + x[i], s1[0]);
    d = Rol(d + f(a, b, c) + x[i + 1], s1[1]);
    c = Rol(c + f(d, a, b) + x[i + 2], s1[2]);
    b = Rol(b + f(c, d, a) + x[i + 3], s1[3]);
  }
  static constexpr int s2[4] = {3, 5, 9, 13};
  for (int i = 0; i < 4; ++i) {
    a = Rol(a + g(b, c, d) + x[i] + 0x5A827999u, s2[0]);
    d = Rol(d + g(a, b, c) + x[i + 4] + 0x5A827999u, s2[1]);
    c = Rol(c + g(d, a, b) + x[i + 8] + 0x5A827999u, s2[2]);
    b = Rol(b + g(c, d, a) + x[i + 12] + 0x5A827999u, s2[3]);
  }
  static constexpr int s3[4] = {3, 9, 11, 15};
  static constexpr int order3[4] = {0, 2, 1, 3};
  // Each k picks four words spaced by 8, 4 and 12: k = 0 reads words 0, 8, 4, 12 and k = 2 reads
  // 2, 10, 6, 14.
  for (int k : order3) {
    a = Rol(a + h(b, c, d) + x[k] + 0x6ED9EBA1u, s3[0]);
    d = Rol(d + h(a, b, c) + x[k + 8] + 0x6ED9EBA1u, s3[1]);
    c = Rol(c + h(d, a, b) + x[k + 4] + 0x6ED9EBA1u, s3[2]);
    b = Rol(b + h(c, d, a) + x[k + 12] + 0x6ED9EBA1u, s3[3]);
  }

  FHash[0] += a;
  FHash[1] += b;
  FHash[2] += c;
  FHash[3] += d;
  std::memset(Buffer, 0, sizeof(Buffer));
  Index = 0;
  SecureZero(x, sizeof(x));
}

void TMD4Hash::MDFinal(uint8_t* digest) {
  Pad(*this, Index, LenLo, LenHi);
  for (int i = 0; i < 4; ++i) StoreLE(digest + 4 * i, FHash[i]);
}

// Splitting the input does not change the digest, because Update carries the state, the length and
// the waiting bytes over. Size 0 skips the loop and gives the digest of the empty message.
std::array<uint8_t, 16> TMD4Hash::Calc(const void* data, size_t size) {
  TMD4Hash h;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {  // Update takes 32-bit counts
    const uint32_t n = size > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(size);
    h.Update(p, n);
    p += n;
    size -= n;
  }
  std::array<uint8_t, 16> out;
  h.MDFinal(out.data());
  return out;
}

// ---- MD5 (RFC 1321) ----

namespace {

constexpr uint32_t kMD5T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kMD5S[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

TMD5Hash::~TMD5Hash() { SecureZero(this, sizeof(*this)); }

void TMD5Hash::Init() { Reset(*this); }

void TMD5Hash::Update(const void* data, uint32_t dataSize) {
  // The fill must be read before AddLength counts the new bytes. After 70 bytes LenLo is 560, and
  // (560 / 8) & 63 leaves 6 bytes waiting. A wrap of LenLo does not disturb these bits.
  const uint32_t fill = (LenLo >> 3) & 63;
  AddLength(LenLo, LenHi, dataSize);
  Absorb(*this, fill, static_cast<const uint8_t*>(data), dataSize);
}

void TMD5Hash::Transform() {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE(Buffer + 4 * i);
  uint32_t a = FHash[0], b = FHash[1], c = FHash[2], d = FHash[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Each run of 16 steps has its own mixing function and word order. Step 17, for example, reads
    // word (5 * 17 + 1) & 15 = 86 & 15 = 6.
    switch (i >> 4) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
      default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
    }
    // The four words change roles after each step; the new b still needs the old a, so a is
    // replaced last.
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + Rol(a + f + kMD5T[i] + x[g], kMD5S[i >> 4][i & 3]);
    a = t;
  }
  FHash[0] += a;
  FHash[1] += b;
  FHash[2] += c;
  FHash[3] += d;
  std::memset(Buffer, 0, sizeof(Buffer));
  SecureZero(x, sizeof(x));
}

void TMD5Hash::MDFinal(uint8_t* digest) {
  Pad(*this, (LenLo >> 3) & 63, LenLo, LenHi);
  Store(digest);
}

void TMD5Hash::Store(uint8_t* digest) const {
  for (int i = 0; i < 4; ++i) StoreLE(digest + 4 * i, FHash[i]);
}

// Bytes after the last full 64-byte block stay in Buffer and do not reach the digest, so the data
// must come in whole blocks.
void TMD5Hash::CalcHash(const void* data, uint32_t dataSize, uint8_t* digest) {
  Init();
  Update(data, dataSize);
  Store(digest);
}

void MD5CalcHash(const void* data, uint32_t dataSize, uint8_t* digest) {
  TMD5Hash h;
  h.CalcHash(data, dataSize, digest);
}

// ---- RC4 ----

TRC4::~TRC4() { SecureZero(State, sizeof(State)); }

void TRC4::prepare_key(const uint8_t* key_data, int key_data_len) {
  for (int i = 0; i < 256; ++i) State[i] = uint8_t(i);
  x = y = 0;
  // Without key bytes the identity permutation stays, and key_data is not read.
  if (key_data_len <= 0) return;
  uint8_t j = 0;
  int k = 0;
  for (int i = 0; i < 256; ++i) {
    j = uint8_t(j + State[i] + key_data[k]);
    swap_byte(State[i], State[j]);
    // A short key is repeated: the 16-byte key from MakeKey goes round 16 times.
    if (++k == key_data_len) k = 0;
  }
}

// The permutation, x and y survive the call, so two calls of 16 bytes give the same result as one
// of 32. To skip key stream, a caller processes bytes whose result it ignores.
void TRC4::Process(uint8_t* buffer, int bufferSize) {
  uint8_t a = x, b = y;
  for (int i = 0; i < bufferSize; ++i) {
    a = uint8_t(a + 1);
    b = uint8_t(b + State[a]);
    swap_byte(State[a], State[b]);
    buffer[i] ^= State[uint8_t(State[a] + State[b])];
  }
  x = a;
  y = b;
}

// valDigest needs at least 5 readable bytes. They fill bytes 0 to 4 and the block number 5 to 8,
// so the message is 9 bytes or 72 bits, 0x48. Padded by hand it makes one full block, which
// MD5CalcHash needs because it adds no padding itself.
void TRC4::MakeKey(uint32_t block, const uint8_t* valDigest) {
  uint8_t buf[64] = {};
  std::memcpy(buf, valDigest, 5);
  StoreLE(buf + 5, block);
  buf[9] = 0x80;
  buf[56] = 0x48;  // bit length of the 9-byte message
  uint8_t key[16];
  MD5CalcHash(buf, sizeof(buf), key);
  prepare_key(key, 16);
  SecureZero(buf, sizeof(buf));
  SecureZero(key, sizeof(key));
}

}  // namespace tessel
