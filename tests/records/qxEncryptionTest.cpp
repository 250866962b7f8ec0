// MD4, MD5 and RC4 against the published test vectors, and the hand-padded
// MD5 blocks the RC4 key derivation relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/qxEncryption.h"

namespace tessel {
namespace {

// Writes the high nibble of each byte first, so the text follows memory order and can be compared
// directly with a printed digest. The letters are lower case, as the expected strings in the tests
// need.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Runs any hash class that offers Init, Update and MDFinal, and returns its 16 digest bytes as
// hex. A chunk of 0 passes the message in one Update; another value splits it, which must not
// change the digest. An empty message with a non-zero chunk makes no Update call, so Init and
// MDFinal alone must give the right result.
template <class H>
std::string Digest(const std::string& msg, size_t chunk = 0) {
  H h;
  h.Init();
  if (chunk == 0) {
    h.Update(msg.data(), static_cast<uint32_t>(msg.size()));
  } else {
    // The last piece may be shorter: 80 bytes in chunks of 7 give eleven full pieces and one of 3.
    for (size_t i = 0; i < msg.size(); i += chunk)
      h.Update(msg.data() + i, static_cast<uint32_t>(std::min(chunk, msg.size() - i)));
  }
  uint8_t d[16];
  h.MDFinal(d);
  return Hex(d, 16);
}

struct Vector {
  std::string msg;
  const char* digest;
};

// At 80 bytes this fills one 64-byte block and leaves 16 for the next. The 62 characters of kAlnum
// leave too little room for the padding and length, so they also take two blocks.
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TEST(MD4Hash, PublishedVectors) {
  const Vector vectors[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {kAlnum, "043f8582f241db351ce627e153e7f0e4"},
      {kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.msg);
    EXPECT_EQ(Digest<TMD4Hash>(v.msg), v.digest);
    EXPECT_EQ(Digest<TMD4Hash>(v.msg, 1), v.digest);   // byte by byte
    EXPECT_EQ(Digest<TMD4Hash>(v.msg, 7), v.digest);   // chunks straddling blocks
    const auto once = TMD4Hash::Calc(v.msg.data(), v.msg.size());
    EXPECT_EQ(Hex(once.data(), 16), v.digest);
  }
}

// Feeds a freshly constructed hash without calling Init. The first 63 bytes only wait in Buffer;
// the 64th completes the block, which must be processed at once and leave Index at 0. LenLo counts
// bits, hence 64 * 8 = 512.
TEST(MD4Hash, TransformClearsBufferAndFill) {
  TMD4Hash h;
  const std::string block(64, 'x');
  h.Update(block.data(), 63);
  EXPECT_EQ(h.Index, 63u);
  h.Update(block.data(), 1);
  EXPECT_EQ(h.Index, 0u);
  for (uint8_t b : h.Buffer) EXPECT_EQ(b, 0);
  EXPECT_EQ(h.LenLo, 512u);
  EXPECT_EQ(h.LenHi, 0u);
}

TEST(MD5Hash, PublishedVectors) {
  const Vector vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
      {kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
      // Lengths around the padding boundary: 55 fits one block, 56 needs two.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.msg);
    EXPECT_EQ(Digest<TMD5Hash>(v.msg), v.digest);
    EXPECT_EQ(Digest<TMD5Hash>(v.msg, 1), v.digest);
    // With 13-byte pieces, the fifth covers bytes 52 to 64 of the 80-digit message and so crosses
    // the block boundary.
    EXPECT_EQ(Digest<TMD5Hash>(v.msg, 13), v.digest);
  }
}

// The expected text is the MD5 starting state, each 32-bit word stored low byte first: 0x67452301
// reads 01234567. Neither call may add padding, or this state would already have been transformed.
TEST(MD5Hash, StoreAndGetDigestGiveTheStateWithoutPadding) {
  TMD5Hash h;
  uint8_t d[16];
  h.Store(d);
  EXPECT_EQ(Hex(d, 16), "0123456789abcdeffedcba9876543210");
  EXPECT_EQ(Hex(h.GetDigest(), 16), "0123456789abcdeffedcba9876543210");
}

// CalcHash does no finalisation: a block that carries the padding of a
// shorter message by hand gives that message's digest.
TEST(MD5Hash, CalcHashOfHandPaddedBlocks) {
  struct Case {
    std::vector<uint8_t> msg;
    const char* digest;
  };
  std::vector<uint8_t> seq40(40);
  for (int i = 0; i < 40; ++i) seq40[i] = uint8_t(i);
  const std::vector<uint8_t> pw16 = {'p', 0, 'a', 0, 's', 0, 's', 0, 'w', 0, 'o', 0, 'r', 0, 'd', 0};
  const Case cases[] = {
      {{'a', 'b', 'c'}, "900150983cd24fb0d6963f7d28e17f72"},
      // 40 bytes, the UTF-16 form of a 20-character password: bit length 320 = 0x0140.
      {seq40, "30dd5e4cae35ba892cc66d7736723980"},
      // 16 bytes, as the verifier check hashes it: 0x80 at 56.
      {pw16, "b081dbe85e1ec3ffc3d4e7d0227400cd"},
  };
  for (const auto& c : cases) {
    // The zero fill matters: the bytes between the 0x80 mark and the length, and the upper length
    // bytes 58 to 63, are not written later. A message must stay within 55 bytes, or the mark
    // would run into the length field.
    uint8_t block[64] = {};
    std::memcpy(block, c.msg.data(), c.msg.size());
    block[c.msg.size()] = 0x80;
    const uint32_t bits = static_cast<uint32_t>(c.msg.size() * 8);
    // The length is stored low byte first, so 320 bits become 0x40 here and 0x01 in the next byte.
    block[56] = uint8_t(bits);
    block[57] = uint8_t(bits >> 8);
    uint8_t d[16];
    MD5CalcHash(block, 64, d);
    EXPECT_EQ(Hex(d, 16), c.digest);
    TMD5Hash h;
    h.Update("leftover", 8);  // CalcHash starts afresh
    h.CalcHash(block, 64, d);
    EXPECT_EQ(Hex(d, 16), c.digest);
    // The member call also leaves its result in the object's state, where GetDigest reads it.
    EXPECT_EQ(Hex(h.GetDigest(), 16), c.digest);
  }
}

// Takes the data by value because Process works in place, so the caller's bytes stay unchanged.
// The new TRC4 starts each call at the beginning of the key stream.
std::vector<uint8_t> Rc4(const std::string& key, std::vector<uint8_t> data) {
  TRC4 rc4;
  rc4.prepare_key(reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()));
  rc4.Process(data.data(), static_cast<int>(data.size()));
  return data;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(RC4, PublishedVectors) {
  // RC4 XORs the data with its key stream, so zero bytes come out as the key stream itself. For
  // offset 1024 it processes 1040 zeros and shows the last 16.
  auto ks = [](const std::string& key, size_t offset) {
    std::vector<uint8_t> zeros(offset + 16);
    auto out = Rc4(key, zeros);
    return Hex(out.data() + offset, 16);
  };
  // Building the string from a literal stops at the first zero byte, so this form suits only keys
  // without one.
  const std::string k40 = "\x01\x02\x03\x04\x05";
  const std::string k128 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10";
  EXPECT_EQ(ks(k40, 0), "b2396305f03dc027ccc3524a0a1118a8");
  EXPECT_EQ(ks(k40, 16), "6982944f18fc82d589c403a47a0d0919");
  EXPECT_EQ(ks(k128, 0), "9ac7cc9a609d1ef7b2932899cde41b97");
  EXPECT_EQ(ks(k128, 1024), "bdf0324e6083dcc6d3cedd3ca8c53c16");

  auto hex = [](const std::vector<uint8_t>& v) { return Hex(v.data(), v.size()); };
  EXPECT_EQ(hex(Rc4("Key", Bytes("Plaintext"))), "bbf316e8d940af0ad3");
  EXPECT_EQ(hex(Rc4("Wiki", Bytes("pedia"))), "1021bf0420");
  EXPECT_EQ(hex(Rc4("Secret", Bytes("Attack at dawn"))), "4543cb48deea40ac797757fb1333");
}

// The pieces of 1, 0, 200 and 99 bytes add up to 300. Each call must resume where the last one
// stopped, and the empty one must not advance the stream.
TEST(RC4, ProcessInChunksContinuesTheKeyStream) {
  std::vector<uint8_t> whole(300, 0x5A), chunks(300, 0x5A);
  whole = Rc4("chunkwise", whole);
  TRC4 rc4;
  rc4.prepare_key(reinterpret_cast<const uint8_t*>("chunkwise"), 9);
  rc4.Process(chunks.data(), 1);
  rc4.Process(chunks.data() + 1, 0);
  rc4.Process(chunks.data() + 1, 200);
  rc4.Process(chunks.data() + 201, 99);
  EXPECT_EQ(whole, chunks);
}

// MakeKey keys the cipher with the MD5 of 5 digest bytes and the block number.
TEST(RC4, MakeKeyIsTheMD5OfDigestPrefixAndBlock) {
  // The filler 9s are absent from msg below, so the key states would differ if MakeKey hashed more
  // than the first five bytes.
  const uint8_t digest[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0x42, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  // The last number has four different bytes, which exposes a wrong byte order: it must enter the
  // hash as 04 03 02 01.
  for (uint32_t block : {0u, 1u, 0x01020304u}) {
    SCOPED_TRACE(block);
    uint8_t msg[9] = {0xDE, 0xAD, 0xBE, 0xEF, 0x42, uint8_t(block), uint8_t(block >> 8),
                      uint8_t(block >> 16), uint8_t(block >> 24)};
    TMD5Hash md5;
    md5.Update(msg, 9);
    uint8_t key[16];
    md5.MDFinal(key);
    TRC4 expected, actual;
    expected.prepare_key(key, 16);
    actual.MakeKey(block, digest);
    // States are compared before any Process call, since processing swaps entries in State and
    // moves x and y away from their starting zeros.
    EXPECT_EQ(0, std::memcmp(expected.State, actual.State, 256));
    EXPECT_EQ(actual.x, 0);
    EXPECT_EQ(actual.y, 0);
  }
}

}  // namespace
}  // namespace tessel
