// FILEPASS checks, the RC4 and XOR key streams, and protected workbooks read
// through TXLSReadStream the way the reader does it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "records/qxDecryption.h"
#include "records/qxStream.h"
#include "support/TestSupport.h"
#include "tessel/Stream.h"

namespace tessel {
namespace {

using Bytes = std::vector<uint8_t>;
using Digest = std::array<uint8_t, 16>;

Digest Md5(const void* data, size_t size) {
  TMD5Hash h;
  h.Update(data, static_cast<uint32_t>(size));
  Digest d;
  h.MDFinal(d.data());
  return d;
}

// The RC4 key derivation of the format, written with ordinary MD5 calls.
Digest IntermediateDigest(std::u16string_view password, const uint8_t* salt) {
  Bytes pw;
  for (char16_t c : password) {
    pw.push_back(uint8_t(c));
    pw.push_back(uint8_t(c >> 8));
  }
  const Digest h0 = Md5(pw.data(), pw.size());
  Bytes seq;
  for (int i = 0; i < 16; ++i) {
    seq.insert(seq.end(), h0.begin(), h0.begin() + 5);
    seq.insert(seq.end(), salt, salt + 16);
  }
  return Md5(seq.data(), seq.size());
}

// Key-stream bytes by stream offset: block b = offset / 1024 is keyed with
// MD5(5 bytes of the intermediate digest, b as 32-bit LE) and starts afresh.
class RC4KeyStream {
 public:
  explicit RC4KeyStream(const Digest& h1) : FH1(h1) {}
  uint8_t At(uint32_t offset) {
    const uint32_t block = offset / 1024;
    auto it = FBlocks.find(block);
    if (it == FBlocks.end()) {
      uint8_t msg[9];
      std::memcpy(msg, FH1.data(), 5);
      TXLSBlob::Put32(msg + 5, block);
      const Digest key = Md5(msg, 9);
      TRC4 rc4;
      rc4.prepare_key(key.data(), 16);
      Bytes ks(1024, 0);
      rc4.Process(ks.data(), 1024);
      it = FBlocks.emplace(block, std::move(ks)).first;
    }
    return it->second[offset % 1024];
  }

 private:
  Digest FH1;
  std::map<uint32_t, Bytes> FBlocks;
};

const uint8_t kSalt[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                           0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// A standard RC4 FILEPASS body (54 bytes) for a password.
Bytes RC4FilePass(std::u16string_view password, const uint8_t* salt = kSalt) {
  Bytes body = {1, 0, 1, 0, 1, 0};
  body.insert(body.end(), salt, salt + 16);
  uint8_t verifier[16];
  for (int i = 0; i < 16; ++i) verifier[i] = uint8_t(0xA0 + 7 * i);
  const Digest vd = Md5(verifier, 16);
  RC4KeyStream ks(IntermediateDigest(password, salt));
  for (uint32_t i = 0; i < 16; ++i) body.push_back(verifier[i] ^ ks.At(i));
  for (uint32_t i = 0; i < 16; ++i) body.push_back(vd[i] ^ ks.At(16 + i));
  return body;
}

Bytes XorFilePass(uint16_t key, uint16_t verifier, bool biff5) {
  Bytes b;
  if (!biff5) b = {0, 0};
  b.insert(b.end(), {uint8_t(key), uint8_t(key >> 8), uint8_t(verifier), uint8_t(verifier >> 8)});
  return b;
}

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }

// ---- RC4 ----

TEST(DecrypterRC4, CheckPassword) {
  struct Case {
    std::u16string built, tried;
    int expected;
  };
  const Case cases[] = {
      {u"secret", u"secret", 1},
      {u"secret", u"Secret", kFilePassWrongPassword},
      {u"secret", u"", kFilePassWrongPassword},
      {u"", u"", 1},
      {u"\u043f\u0430\u0440\u043e\u043b\u044c", u"\u043f\u0430\u0440\u043e\u043b\u044c", 1},
      {Repeat(u'k', 20), Repeat(u'k', 20), 1},  // a 40-byte message for the first digest
      {Repeat(u'x', 31), Repeat(u'x', 31), 1},
      // 32 characters are refused before the verifier is looked at.
      {Repeat(u'x', 32), Repeat(u'x', 32), kFilePassPasswordTooLong},
      {u"secret", Repeat(u'x', 40), kFilePassPasswordTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tried.size());
    const Bytes body = RC4FilePass(c.built);
    TXLSDecrypterRC4 dec;
    EXPECT_EQ(dec.CheckPassword(body, c.tried), c.expected);
    if (c.expected == 1) {
      EXPECT_EQ(dec.GetBlock(), -1);
    }
  }
}

TEST(DecrypterRC4, ShortBodyIsRefusedWithoutReadingPastIt) {
  const Bytes full = RC4FilePass(u"secret");
  for (size_t n : {53u, 38u, 6u}) {
    const Bytes cut(full.begin(), full.begin() + n);  // exactly n bytes on the heap
    TXLSDecrypterRC4 dec;
    EXPECT_EQ(dec.CheckPassword(cut, u"secret"), kFilePassBadRecord) << n;
    EXPECT_EQ(dec.CheckPassword(cut, Repeat(u'y', 32)), kFilePassPasswordTooLong) << n;
  }
}

// A script of Skip and Decrypt calls must give the key-stream bytes of the
// stream offsets it covers, with a new key at every multiple of 1024.
TEST(DecrypterRC4, KeyStreamFollowsStreamOffsets) {
  struct Op {
    bool decrypt;
    int32_t count;
  };
  struct Script {
    const char* name;
    std::vector<Op> ops;
    int32_t blockAfter;
  };
  const Script scripts[] = {
      {"body crossing 1024", {{false, 1000}, {true, 30}}, 1},
      {"body ending on 1024, then the next byte", {{false, 1000}, {true, 24}, {true, 5}}, 1},
      {"body ending on 2048, then a header", {{false, 1500}, {true, 548}, {false, 4}, {true, 3}}, 2},
      {"skip over several blocks", {{false, 3000}, {true, 100}}, 3},
      {"skip landing on a boundary", {{false, 2048}, {true, 8}}, 2},
      {"long body over five keys", {{false, 100}, {true, 5000}}, 4},
      {"no-ops", {{false, 4}, {true, 0}, {false, 0}, {true, 2044}, {false, 4}, {true, 10}}, 2},
      {"decrypt with no skip first", {{true, 10}, {true, 2000}}, 1},
  };
  const Bytes body = RC4FilePass(u"blocks");
  for (const auto& s : scripts) {
    SCOPED_TRACE(s.name);
    TXLSDecrypterRC4 dec;
    ASSERT_EQ(dec.CheckPassword(body, u"blocks"), 1);
    RC4KeyStream ks(IntermediateDigest(u"blocks", kSalt));
    uint32_t pos = 0;
    for (const Op& op : s.ops) {
      if (!op.decrypt) {
        dec.Skip(op.count);
      } else {
        Bytes data(static_cast<size_t>(op.count), 0x3C);
        dec.Decrypt(data.data(), op.count);
        for (int32_t i = 0; i < op.count; ++i)
          ASSERT_EQ(data[i], 0x3C ^ ks.At(pos + i)) << "offset " << pos + i;
      }
      pos += static_cast<uint32_t>(op.count);
      EXPECT_EQ(dec.GetStreamPos(), pos);
    }
    EXPECT_EQ(dec.GetBlock(), s.blockAfter);
  }
}

TEST(DecrypterRC4, BlobDecryptStaysInsideTheBlob) {
  TXLSDecrypterRC4 dec;
  ASSERT_EQ(dec.CheckPassword(RC4FilePass(u"p"), u"p"), 1);
  dec.Skip(100);
  TXLSBlob blob(8);
  blob.FillByte(0, 8, 0);
  dec.Decrypt(blob, 1000);  // more than the blob holds
  RC4KeyStream ks(IntermediateDigest(u"p", kSalt));
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(blob.GetBuff()[i], ks.At(100 + i));
  EXPECT_EQ(dec.GetStreamPos(), 108u);
}

// ---- XOR ----

TEST(DecrypterXOR, PasswordVerifier) {
  EXPECT_EQ(TXLSDecrypterXOR::PasswordVerifier(u""), 0xCE4B);
  // The FILEPASS of poi/xor-encryption-abc.xls stores 0xCC1A for "abc".
  EXPECT_EQ(TXLSDecrypterXOR::PasswordVerifier(u"abc"), 0xCC1A);
  // 15 letters exercise the 15-bit fold: poi/60284.xls stores 0x9A0A for the default password.
  EXPECT_EQ(TXLSDecrypterXOR::PasswordVerifier(u"VelvetSweatshop"), 0x9A0A);
}

TEST(DecrypterXOR, KeyArray) {
  const uint8_t pad[16] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                           0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00, 0x00};
  auto rol2 = [](uint8_t b) { return uint8_t((b << 2) | (b >> 6)); };
  const auto empty = TXLSDecrypterXOR::MakeXorKey(0, u"");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(empty[i], rol2(pad[i])) << i;

  const auto abc = TXLSDecrypterXOR::MakeXorKey(0x1234, u"abc");
  const uint8_t plain[16] = {'a', 'b', 'c', 0xBB, 0xFF, 0xFF, 0xBA, 0xFF,
                             0xFF, 0xB9, 0x80, 0x00, 0xBE, 0x0F, 0x00, 0xBF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(abc[i], rol2(plain[i] ^ (i % 2 ? 0x12 : 0x34))) << i;

  // 16 characters or more: no pad, only the first 16 bytes count.
  const auto longer = TXLSDecrypterXOR::MakeXorKey(0, Repeat(u'A', 20));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(longer[i], rol2('A')) << i;
}

TEST(DecrypterXOR, CheckPasswordBodyForms) {
  const uint16_t ver = TXLSDecrypterXOR::PasswordVerifier(u"abc");
  struct Case {
    const char* name;
    Bytes body;
    int expected;
  };
  const Case cases[] = {
      {"BIFF5, 4 bytes", XorFilePass(0x514A, ver, true), 1},
      {"BIFF8, 6 bytes", XorFilePass(0x514A, ver, false), 1},
      {"BIFF8 with trailing bytes", [&] { Bytes b = XorFilePass(0x514A, ver, false); b.resize(10); return b; }(), 1},
      {"wrong verifier", XorFilePass(0x514A, uint16_t(ver + 1), false), kFilePassWrongPassword},
      {"5 bytes", Bytes{0, 0, 0x4A, 0x51, 0x1A}, kFilePassBadRecord},
      {"3 bytes", Bytes{0x4A, 0x51, 0x1A}, kFilePassBadRecord},
      {"2 bytes", Bytes{0, 0}, kFilePassBadRecord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TXLSDecrypterXOR dec;
    EXPECT_EQ(dec.CheckPassword(c.body, u"abc"), c.expected);
    if (c.expected == 1) {
      EXPECT_EQ(dec.GetXorKey(), TXLSDecrypterXOR::MakeXorKey(0x514A, u"abc"));
    }
  }
}

// The key index starts from the offset of the byte after the body.
TEST(DecrypterXOR, KeyIndexStartsAfterTheBody) {
  TXLSDecrypterXOR dec;
  ASSERT_EQ(dec.CheckPassword(XorFilePass(0x1234, TXLSDecrypterXOR::PasswordVerifier(u"k"), false), u"k"), 1);
  const auto& key = dec.GetXorKey();
  dec.Skip(100);
  uint8_t data[10] = {0, 1, 0x80, 0, 0, 0, 0, 0, 0, 0xFF};
  dec.Decrypt(data, 10);
  EXPECT_EQ(dec.GetStreamPos(), 110u);
  const uint8_t rotated[10] = {0, 0x08, 0x04, 0, 0, 0, 0, 0, 0, 0xFF};  // each byte rotated left by 3
  for (int j = 0; j < 10; ++j) EXPECT_EQ(data[j], rotated[j] ^ key[(14 + j) % 16]) << j;
}

// ---- ParseFilePass ----

struct FilePassCase {
  const char* name;
  Bytes body;
  std::u16string password;
  int expected;
};

TEST(ParseFilePass, ResultCodes) {
  const uint16_t abc = TXLSDecrypterXOR::PasswordVerifier(u"abc");
  const uint16_t def = TXLSDecrypterXOR::PasswordVerifier(TXLSReadStream::DefaultWriteProtectPassword);
  Bytes rc4Type2 = RC4FilePass(u"x");
  rc4Type2[0] = 2;
  const Bytes rc4 = RC4FilePass(u"secret");
  const FilePassCase cases[] = {
      {"no body", {}, u"abc", kFilePassBadRecord},
      {"1 byte", {0}, u"abc", kFilePassBadRecord},
      {"type 2", rc4Type2, u"x", kFilePassUnknownType},
      {"type 0xFFFF", Bytes{0xFF, 0xFF, 0, 0, 0, 0}, u"x", kFilePassUnknownType},
      // A 4-byte body is XOR whatever its first word holds.
      {"4 bytes with first word 1", XorFilePass(1, abc, true), u"abc", 1},
      {"4 bytes, wrong password", XorFilePass(1, abc, true), u"abd", kFilePassWrongPassword},
      {"XOR 3 bytes, password", Bytes{0, 0, 0}, u"abc", kFilePassBadRecord},
      {"XOR 3 bytes, no password", Bytes{0, 0, 0}, u"", kFilePassNoPassword},
      {"XOR 5 bytes, password", Bytes{0, 0, 1, 2, 3}, u"abc", kFilePassBadRecord},
      {"XOR 5 bytes, no password", Bytes{0, 0, 1, 2, 3}, u"", kFilePassNoPassword},
      {"XOR wrong password", XorFilePass(0x77, abc, false), u"abd", kFilePassWrongPassword},
      {"XOR no password", XorFilePass(0x77, abc, false), u"", kFilePassNoPassword},
      {"XOR default password", XorFilePass(0x77, def, false), u"", 1},
      {"RC4 right password", rc4, u"secret", 1},
      {"RC4 wrong password", rc4, u"secreT", kFilePassWrongPassword},
      {"RC4 no password", rc4, u"", kFilePassNoPassword},
      {"RC4 32 characters", rc4, Repeat(u'z', 32), kFilePassPasswordTooLong},
      {"RC4 default password", RC4FilePass(TXLSReadStream::DefaultWriteProtectPassword), u"", 1},
      {"RC4 default password, another given", RC4FilePass(TXLSReadStream::DefaultWriteProtectPassword),
       u"other", 1},
      {"RC4 53 bytes", Bytes(rc4.begin(), rc4.end() - 1), u"secret", kFilePassBadRecord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TXLSReadStream rs(c.password);
    const int res = c.body.empty() ? rs.ParseFilePass(static_cast<const TXLSBlob*>(nullptr))
                                   : rs.ParseFilePass(c.body);
    EXPECT_EQ(res, c.expected);
    EXPECT_EQ(rs.GetIsEncrypted(), res == 1);
    EXPECT_EQ(rs.GetSkipEncryptNextRec(), res == 1);
    EXPECT_EQ(rs.GetDecrypter() != nullptr, res == 1);
  }
}

TEST(ParseFilePass, BlobBodyAndDecrypterCatchesUpWithThePosition) {
  // BOF (16) and the FILEPASS header and body: 20 + 4 + 54 bytes read before the check.
  Bytes stream = {0x09, 0x08, 16, 0};
  stream.resize(20, 0);
  const Bytes fp = RC4FilePass(u"pos");
  stream.insert(stream.end(), {0x2F, 0x00, 54, 0});
  stream.insert(stream.end(), fp.begin(), fp.end());
  TMemoryStream ms(stream);
  TXLSReadStream rs(u"pos");
  ASSERT_EQ(rs.Open(ms), 1);
  uint16_t id = 0, size = 0;
  std::unique_ptr<TXLSBlob> body;
  ASSERT_EQ(rs.ReadHeader(id, size), 1);
  ASSERT_EQ(rs.ReadBody(size, body), 1);
  ASSERT_EQ(rs.ReadHeader(id, size), 1);
  ASSERT_EQ(rs.ReadBody(size, body), 1);
  EXPECT_EQ(rs.ParseFilePass(body.get()), 1);
  EXPECT_EQ(rs.GetDecrypter()->GetStreamPos(), 78u);
  EXPECT_EQ(rs.GetStreamPos(), 78u);
}

TEST(ParseFilePass, WriteProtectPasswordIsASetting) {
  EXPECT_EQ(TXLSReadStream::DefaultWriteProtectPassword, u"VelvetSweatshop");
  const Bytes def = RC4FilePass(TXLSReadStream::DefaultWriteProtectPassword);
  {
    TXLSReadStream rs;
    EXPECT_EQ(rs.GetWriteProtectPassword(), u"VelvetSweatshop");
    rs.SetWriteProtectPassword(u"another");
    EXPECT_EQ(rs.ParseFilePass(def), kFilePassNoPassword);
  }
  {
    TXLSReadStream rs;
    rs.SetWriteProtectPassword(u"another");
    EXPECT_EQ(rs.ParseFilePass(RC4FilePass(u"another")), 1);
  }
}

// The host's password serves one check; afterwards only the derived key is held.
TEST(ParseFilePass, HostPasswordIsConsumedByTheCheck) {
  const Bytes body = RC4FilePass(u"once");
  TXLSReadStream rs(u"once");
  EXPECT_EQ(rs.ParseFilePass(body), 1);
  EXPECT_EQ(rs.ParseFilePass(body), kFilePassNoPassword);
  EXPECT_FALSE(rs.GetIsEncrypted());
  EXPECT_EQ(rs.GetDecrypter(), nullptr);
}

// ---- whole streams, read in the reader's order ----

struct Rec {
  uint16_t id;
  Bytes body;
};

constexpr uint16_t kBOF = 0x0809, kEOF = 0x000A, kFILEPASS = 0x002F, kBOUNDSHEET = 0x0085;

// Reads every record the way the reader does: a FILEPASS is dispatched only
// once the record after it has been read (header and body).
struct ReadOutcome {
  int result = 0;       // the read's end (100) or the first failing code
  int filePass = 0;     // ParseFilePass's result, 0 when there was no FILEPASS
  std::vector<Rec> records;
};

// With `release` every record lets go of the bytes before it.
ReadOutcome ReadAll(TXLSReadStream& rs, bool release = false) {
  ReadOutcome out;
  std::unique_ptr<TXLSBlob> pending;
  bool havePending = false;
  for (;;) {
    if (release) rs.Release(rs.Tell());
    uint16_t id = 0, size = 0;
    int r = rs.ReadHeader(id, size);
    std::unique_ptr<TXLSBlob> body;
    if (r == 1) r = rs.ReadBody(size, body);
    if (havePending) {
      havePending = false;
      out.filePass = rs.ParseFilePass(pending.get());
      if (out.filePass != 1) {
        out.result = out.filePass;
        return out;
      }
    }
    if (r != 1) {
      out.result = r;
      return out;
    }
    Rec rec{id, body ? Bytes(body->GetBuff(), body->GetBuff() + body->GetDataSize()) : Bytes{}};
    if (id == kFILEPASS) {
      pending = std::make_unique<TXLSBlob>(size);
      if (body) pending->CopyData(*body);
      havePending = true;
    }
    out.records.push_back(std::move(rec));
  }
}

enum class Cipher { RC4, XOR };

// Writes a bare BIFF stream as a protected workbook looks to this reader: the
// two bodies after FILEPASS, every BOF body and each BOUNDSHEET's stream
// offset stored as they are, all other bytes after FILEPASS encrypted at their
// stream offsets.
Bytes EncryptStream(const std::vector<Rec>& recs, Cipher cipher, std::u16string_view password) {
  Bytes out;
  RC4KeyStream ks(IntermediateDigest(password, kSalt));
  const auto xorKey = TXLSDecrypterXOR::MakeXorKey(0x2468, password);
  int afterFilePass = -1;
  for (const Rec& r : recs) {
    out.insert(out.end(), {uint8_t(r.id), uint8_t(r.id >> 8), uint8_t(r.body.size()), uint8_t(r.body.size() >> 8)});
    const uint32_t start = static_cast<uint32_t>(out.size());
    Bytes body = r.body;
    if (afterFilePass >= 2 && r.id != kBOF) {
      const uint32_t end = start + static_cast<uint32_t>(body.size());
      for (uint32_t j = r.id == kBOUNDSHEET ? 4 : 0; j < body.size(); ++j) {
        if (cipher == Cipher::RC4) {
          body[j] ^= ks.At(start + j);
        } else {  // inverse of: rotate left by 3, then XOR the key byte
          const uint8_t v = body[j] ^ xorKey[(end + j) % 16];
          body[j] = uint8_t((v >> 3) | (v << 5));
        }
      }
    }
    out.insert(out.end(), body.begin(), body.end());
    if (afterFilePass >= 0) ++afterFilePass;
    if (r.id == kFILEPASS) afterFilePass = 0;
  }
  return out;
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 31);
  return b;
}

std::vector<Rec> SampleRecords(Bytes filePass) {
  std::vector<Rec> recs = {
      {kBOF, Pattern(16, 1)},
      {kFILEPASS, std::move(filePass)},
      {0x00E1, Pattern(2, 2)},   // read before the check
      {0x00C1, Pattern(2, 3)},   // skipped after the check
      {0x00E2, {}},
      {0x0042, Pattern(2, 4)},
      {0x0031, Pattern(900, 5)},  // crosses 1024
  };
  // A body ending exactly on 2048, then more records.
  size_t at = 0;
  for (const Rec& r : recs) at += 4 + r.body.size();
  recs.push_back({0x00FC, Pattern(2048 - at - 4, 6)});
  recs.push_back({0x0085, Pattern(14, 7)});
  recs.push_back({kEOF, {}});
  recs.push_back({kBOF, Pattern(16, 8)});  // a sheet's BOF: stored as it is
  recs.push_back({0x0200, Pattern(14, 9)});
  recs.push_back({0x00FC, Pattern(8224, 10)});
  recs.push_back({kEOF, {}});
  return recs;
}

TEST(ProtectedStream, ReadsBackWhatWasEncrypted) {
  const uint16_t ver = TXLSDecrypterXOR::PasswordVerifier(u"stream");
  const struct {
    const char* name;
    Cipher cipher;
    Bytes filePass;
  } cases[] = {
      {"RC4", Cipher::RC4, RC4FilePass(u"stream")},
      {"XOR", Cipher::XOR, XorFilePass(0x2468, ver, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Rec> recs = SampleRecords(c.filePass);
    TMemoryStream ms(EncryptStream(recs, c.cipher, u"stream"));
    TXLSReadStream rs(u"stream");
    ASSERT_EQ(rs.Open(ms), 1);
    const ReadOutcome out = ReadAll(rs);
    EXPECT_EQ(out.result, 100);
    EXPECT_EQ(out.filePass, 1);
    ASSERT_EQ(out.records.size(), recs.size());
    for (size_t i = 0; i < recs.size(); ++i) {
      EXPECT_EQ(out.records[i].id, recs[i].id) << i;
      EXPECT_EQ(out.records[i].body, recs[i].body) << "record " << i;
    }
    EXPECT_EQ(rs.GetStreamPos(), ms.Bytes().size());
    // The closing header attempt found nothing but still moved the key stream by 4.
    EXPECT_EQ(rs.GetDecrypter()->GetStreamPos(), ms.Bytes().size() + 4);
    // From a file, through windows that split headers and bodies (also the
    // FILEPASS and the 1024-byte key blocks), decrypted in the window itself.
    const std::string path = test::ScratchDir("protected_window") + "/stream.xls";
    ASSERT_TRUE(test::WriteFile(path, ms.Bytes()));
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{1000}, size_t{1 << 20}})
      for (bool release : {false, true}) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk << (release ? " released" : ""));
        TXLSReadStream fs(u"stream");
        fs.SetWindowChunk(chunk);
        ASSERT_EQ(fs.Open(path), 1);
        const ReadOutcome got = ReadAll(fs, release);
        EXPECT_EQ(got.result, 100);
        EXPECT_EQ(got.filePass, 1);
        ASSERT_EQ(got.records.size(), recs.size());
        for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(got.records[i].body, recs[i].body) << "record " << i;
      }
  }
}

// ---- protected workbooks of other writers ----

std::string Corpus(const std::string& name) { return test::CorpusDir() + "/poi/" + name; }

struct BookView {
  int biff = 0;  // 0x0500 or 0x0600
  std::vector<std::u16string> sheets;
  std::vector<std::u16string> fonts;
  std::u16string firstSharedString;
  int bofs = 0, eofs = 0, dimensions = 0, cells = 0, cellsOutside = 0;
};

std::string Narrow(const std::u16string& s) {
  std::string r;
  for (char16_t c : s) r += c < 128 ? char(c) : '?';
  return r;
}

BookView Inspect(const std::vector<Rec>& recs) {
  BookView v;
  uint32_t rMin = 0, rMax = 0, cMin = 0, cMax = 0;
  for (const Rec& r : recs) {
    TXLSBlob b(static_cast<uint32_t>(r.body.size()));
    b.AddBytes(r.body.data(), static_cast<uint32_t>(r.body.size()));
    const bool b8 = v.biff == 0x0600;
    switch (r.id) {
      case kBOF:
        if (v.biff == 0) v.biff = b.GetWord(0);
        ++v.bofs;
        break;
      case kEOF:
        ++v.eofs;
        break;
      case 0x0085: {  // BOUNDSHEET: name at 6
        uint32_t at = 6;
        v.sheets.push_back(b.GetBiffString(at, true, b8));
        break;
      }
      case 0x0031: {  // FONT: name at 14
        uint32_t at = 14;
        v.fonts.push_back(b.GetBiffString(at, true, b8));
        break;
      }
      case 0x00FC: {  // SST: counts, then the strings
        if (v.firstSharedString.empty() && r.body.size() > 8) {
          const uint16_t cch = b.GetWord(8);
          const uint8_t flags = b.GetByte(10);
          uint32_t at = 11 + ((flags & 8) ? 2 : 0) + ((flags & 4) ? 4 : 0);
          for (uint16_t i = 0; i < cch && at < r.body.size(); ++i) {
            v.firstSharedString += (flags & 1) ? char16_t(b.GetWord(at)) : char16_t(b.GetByte(at));
            at += (flags & 1) ? 2 : 1;
          }
        }
        break;
      }
      case 0x0200:  // DIMENSIONS: first and last-plus-one row and column
        ++v.dimensions;
        if (b8) {
          rMin = b.GetLong(0), rMax = b.GetLong(4), cMin = b.GetWord(8), cMax = b.GetWord(10);
        } else {
          rMin = b.GetWord(0), rMax = b.GetWord(2), cMin = b.GetWord(4), cMax = b.GetWord(6);
        }
        EXPECT_LE(rMin, rMax);
        EXPECT_LE(cMin, cMax);
        EXPECT_LE(cMax, 256u);
        break;
      case 0x0203: case 0x00FD: case 0x027E: case 0x0201: case 0x0006: case 0x0204: case 0x0205: {
        ++v.cells;  // NUMBER, LABELSST, RK, BLANK, FORMULA, LABEL, BOOLERR: row and column at 0
        const uint32_t row = b.GetWord(0), col = b.GetWord(2);
        if (row < rMin || row >= rMax || col < cMin || col >= cMax) ++v.cellsOutside;
        break;
      }
      default:
        break;
    }
  }
  return v;
}

struct CorpusCase {
  const char* file;
  std::u16string password;
  int biff;
  std::vector<std::u16string> sheets;
  const char* font;  // a font name the file holds
};

TEST(ProtectedWorkbooks, DecryptToSaneRecords) {
  const CorpusCase cases[] = {
      {"password.xls", u"password", 0x0600,
       {u"\u041b\u0438\u0441\u0442" u"1", u"\u041b\u0438\u0441\u0442" u"2", u"\u041b\u0438\u0441\u0442" u"3"},
       "Calibri"},
      {"xor-encryption-abc.xls", u"abc", 0x0600, {u"Sheet1"}, "Arial"},
      // The default password: no password from the host (sheet names as LibreOffice shows them).
      {"50833.xls", u"", 0x0600, {u"Sheet1", u"Sheet2", u"Sheet3"}, "Calibri"},
      // BIFF5 XOR with the default password, in a "Book" stream.
      {"60284.xls", u"", 0x0500,
       {u"Pipad", u"Tpad", u"Standard Value Pipads", u"Standard Value T Pads", u"Notes", u"Module1"},
       "Arial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TXLSReadStream rs(c.password);
    ASSERT_EQ(rs.Open(Corpus(c.file)), 1);
    const ReadOutcome out = ReadAll(rs);
    EXPECT_EQ(out.filePass, 1);
    EXPECT_EQ(out.result, 100);
    const BookView v = Inspect(out.records);
    EXPECT_EQ(v.biff, c.biff);
    EXPECT_EQ(v.sheets, c.sheets);
    EXPECT_EQ(v.bofs, v.eofs);
    EXPECT_GE(v.bofs, 2);
    bool haveFont = false;
    for (const auto& f : v.fonts) haveFont |= Narrow(f) == c.font;
    EXPECT_TRUE(haveFont);
    EXPECT_GT(v.dimensions, 0);
    EXPECT_EQ(v.cellsOutside, 0) << "of " << v.cells << " cells";
  }
}

TEST(ProtectedWorkbooks, SharedStringsDecrypt) {
  TXLSReadStream rs(u"password");
  ASSERT_EQ(rs.Open(Corpus("password.xls")), 1);
  const BookView v = Inspect(ReadAll(rs).records);
  EXPECT_EQ(Narrow(v.firstSharedString).rfind("A ZIP bomb is a variant", 0), 0u) << Narrow(v.firstSharedString);
  EXPECT_GT(v.cells, 0);
}

TEST(ProtectedWorkbooks, PasswordFailures) {
  const struct {
    const char* file;
    std::u16string password;
    int expected;
  } cases[] = {
      {"password.xls", u"", kFilePassNoPassword},
      {"password.xls", u"Password", kFilePassWrongPassword},
      {"password.xls", Repeat(u'p', 32), kFilePassPasswordTooLong},
      {"xor-encryption-abc.xls", u"", kFilePassNoPassword},
      {"xor-encryption-abc.xls", u"abd", kFilePassWrongPassword},
      // The CryptoAPI form of RC4 is read with the standard layout and fails.
      {"35897-type4.xls", u"freedom", kFilePassWrongPassword},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TXLSReadStream rs(c.password);
    ASSERT_EQ(rs.Open(Corpus(c.file)), 1);
    const ReadOutcome out = ReadAll(rs);
    EXPECT_EQ(out.filePass, c.expected);
    EXPECT_EQ(out.result, c.expected);
    EXPECT_FALSE(rs.GetIsEncrypted());
  }
}

}  // namespace
}  // namespace tessel
