// A workbook is read whole or the open says why: every sheet, each substream
// under the sheet whose BOUNDSHEET points at it, and a named code for a
// stream that ends too early. Files are generated here.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "records/qxDecryption.h"
#include "records/qxEncryption.h"
#include "tessel/Result.h"
#include "workbook/ReaderRecords.h"
#include "formula/qxCalc.h"
#include "formula/qxExternRefs.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::biff::Body;
using test::biff::Bytes;
using test::biff::OpenBytes;
namespace rec = test::biff::rec;

constexpr uint16_t kFILEPASS = 0x002F;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

Variant ValueAt(TXLSWorkbook& book, int sheet, int row, int col) {
  if (sheet < 1 || sheet > book.GetWorksheets().GetCount()) return Variant::Null();
  TXLSCellHeap& cells = TXLSWorksheet::Of(*book.GetWorksheets().Get(sheet)).Cells();
  TXLSCellRef* c = cells.GetValue(row, col);
  return c ? c->GetValue(cells, uint16_t(row), uint8_t(col)) : Variant::Null();
}

std::vector<std::u16string> SheetNames(TXLSWorkbook& book) {
  std::vector<std::u16string> names;
  for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) names.push_back(book.GetWorksheets().Get(i)->GetWorkSheetName());
  return names;
}

// ---- a workbook laid out record by record ----

struct Rec {
  uint16_t id;
  Bytes body;
};

// Globals (BOF, `extra`, one BOUNDSHEET per name, EOF), then one worksheet
// substream per entry of `values` holding A1 = that value. BOUNDSHEET i points
// at the substream `target[i]` (0-based), or at `target[i] - 1000` when that
// is 1000 or more: an offset with no BOF.
std::vector<Rec> Layout(const std::vector<std::u16string>& names, const std::vector<int>& target,
                        const std::vector<double>& values, const std::vector<Rec>& extra = {}) {
  std::vector<Rec> recs = {{rec::BOF, test::biff::Bof(0x0600, 0x0005).bytes()}};
  recs.insert(recs.end(), extra.begin(), extra.end());
  const size_t firstBound = recs.size();
  for (const auto& n : names) recs.push_back({rec::BOUNDSHEET, test::biff::BoundSheet(true, n).bytes()});
  recs.push_back({rec::EOF_, {}});
  std::vector<uint32_t> bofAt;
  uint32_t pos = 0;
  for (const Rec& r : recs) pos += 4 + uint32_t(r.body.size());
  for (double v : values) {
    bofAt.push_back(pos);
    for (Rec r : {Rec{rec::BOF, test::biff::Bof(0x0600, 0x0010).bytes()},
                  Rec{rec::NUMBER, test::biff::Number(0, 0, v).bytes()}, Rec{rec::EOF_, {}}}) {
      pos += 4 + uint32_t(r.body.size());
      recs.push_back(std::move(r));
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const uint32_t offset = target[i] >= 1000 ? uint32_t(target[i] - 1000) : bofAt[size_t(target[i])];
    TXLSBlob::Put32(recs[firstBound + i].body.data(), offset);
  }
  return recs;
}

Bytes Plain(const std::vector<Rec>& recs) {
  test::biff::Stream s;
  for (const Rec& r : recs) s.Rec(r.id, r.body);
  return s.bytes();
}

// ---- the two ciphers, encrypting as a protected file stores its records ----

using Digest = std::array<uint8_t, 16>;

Digest Md5(const uint8_t* data, size_t size) {
  TMD5Hash h;
  h.Update(data, uint32_t(size));
  Digest d;
  h.MDFinal(d.data());
  return d;
}

// RC4 key stream by stream offset: a new key for each 1024-byte block.
struct RC4Keys {
  Digest h1;
  explicit RC4Keys(std::u16string_view password, const uint8_t* salt) {
    Bytes pw;
    for (char16_t c : password) pw.insert(pw.end(), {uint8_t(c), uint8_t(c >> 8)});
    const Digest h0 = Md5(pw.data(), pw.size());
    Bytes seq;
    for (int i = 0; i < 16; ++i) {
      seq.insert(seq.end(), h0.begin(), h0.begin() + 5);
      seq.insert(seq.end(), salt, salt + 16);
    }
    h1 = Md5(seq.data(), seq.size());
  }
  uint8_t At(uint32_t offset) const {
    uint8_t msg[9];
    std::memcpy(msg, h1.data(), 5);
    TXLSBlob::Put32(msg + 5, offset / 1024);
    const Digest key = Md5(msg, 9);
    TRC4 rc4;
    rc4.prepare_key(key.data(), 16);
    Bytes ks(offset % 1024 + 1, 0);
    rc4.Process(ks.data(), int(ks.size()));
    return ks.back();
  }
};

const uint8_t kSalt[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

enum class Cipher { RC4, XOR };

Bytes FilePass(Cipher cipher, std::u16string_view password) {
  if (cipher == Cipher::XOR) {
    const uint16_t key = 0x1357, verifier = TXLSDecrypterXOR::PasswordVerifier(password);
    return {0, 0, uint8_t(key), uint8_t(key >> 8), uint8_t(verifier), uint8_t(verifier >> 8)};
  }
  Bytes body = {1, 0, 1, 0, 1, 0};
  body.insert(body.end(), kSalt, kSalt + 16);
  uint8_t verifier[16];
  for (int i = 0; i < 16; ++i) verifier[i] = uint8_t(0x40 + 3 * i);
  const Digest vd = Md5(verifier, 16);
  const RC4Keys ks(password, kSalt);
  for (uint32_t i = 0; i < 16; ++i) body.push_back(verifier[i] ^ ks.At(i));
  for (uint32_t i = 0; i < 16; ++i) body.push_back(vd[i] ^ ks.At(16 + i));
  return body;
}

// What follows the globals BOF of a protected file: FILEPASS, then two records
// that the reader passes over (read before its key takes effect).
std::vector<Rec> ProtectedHead(Cipher cipher, std::u16string_view password) {
  return {{kFILEPASS, FilePass(cipher, password)}, {0x00E1, {0, 0}}, {0x00C1, {0, 0}}};
}

// Records that start with BOF and ProtectedHead, stored as a protected file
// stores them: from the fifth record on every body is encrypted at its stream
// offset, but BOF bodies and BOUNDSHEET stream offsets.
Bytes Encrypted(const std::vector<Rec>& recs, Cipher cipher, std::u16string_view password) {
  const RC4Keys ks(password, kSalt);
  const auto xorKey = TXLSDecrypterXOR::MakeXorKey(0x1357, password);
  Bytes out;
  for (size_t i = 0; i < recs.size(); ++i) {
    const Rec& r = recs[i];
    out.insert(out.end(), {uint8_t(r.id), uint8_t(r.id >> 8), uint8_t(r.body.size()), uint8_t(r.body.size() >> 8)});
    const uint32_t start = uint32_t(out.size()), end = start + uint32_t(r.body.size());
    Bytes body = r.body;
    if (i >= 4 && r.id != rec::BOF)
      for (uint32_t j = r.id == rec::BOUNDSHEET ? 4 : 0; j < body.size(); ++j) {
        if (cipher == Cipher::RC4) {
          body[j] ^= ks.At(start + j);
        } else {  // the inverse of: rotate left by 3, XOR the key byte
          const uint8_t v = body[j] ^ xorKey[(end + j) % 16];
          body[j] = uint8_t((v >> 3) | (v << 5));
        }
      }
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

// ---- sheet identity ----

TEST(ReaderSheetIdentity, SubstreamsGoToTheSheetTheirOffsetNames) {
  struct Case {
    const char* what;
    std::vector<int> target;  // per BOUNDSHEET: the substream it points at
    std::vector<double> values;  // A1 of the sheets named A, B, C, in that order
  };
  const Case cases[] = {
      {"in order", {0, 1, 2}, {1, 2, 3}},
      {"reversed", {2, 1, 0}, {3, 2, 1}},
      {"rotated", {1, 2, 0}, {2, 3, 1}},
      // Offsets with no BOF: those sheets take the substreams left, in order.
      {"all pointing nowhere", {1000, 1004, 999999}, {1, 2, 3}},
      {"one pointing nowhere", {1000, 0, 1}, {3, 1, 2}},
      {"two naming one substream", {2, 2, 0}, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto layout = [&](std::vector<Rec> head = {}) { return Layout({u"A", u"B", u"C"}, c.target, {1, 2, 3}, head); };
    const std::u16string pw = u"identity";
    const struct {
      const char* how;
      Bytes bytes;
      std::u16string password;
    } forms[] = {
        {"plain", Plain(layout()), u""},
        {"RC4", Encrypted(layout(ProtectedHead(Cipher::RC4, pw)), Cipher::RC4, pw), pw},
        {"XOR", Encrypted(layout(ProtectedHead(Cipher::XOR, pw)), Cipher::XOR, pw), pw},
    };
    for (const auto& f : forms) {
      SCOPED_TRACE(f.how);
      TXLSWorkbook book;
      ASSERT_EQ(OpenBytes(book, f.bytes, f.password), 1);
      EXPECT_EQ(SheetNames(book), (std::vector<std::u16string>{u"A", u"B", u"C"}));
      for (int s = 0; s < 3; ++s) EXPECT_EQ(ValueAt(book, s + 1, 0, 0), Variant(c.values[size_t(s)])) << s;
    }
  }
}

TEST(ReaderSheetIdentity, ChartSheetAtItsOffset) {
  // BOUNDSHEET "Chart" (a chart sheet) points at the second substream, a chart.
  std::vector<Rec> recs = Layout({u"Chart", u"Data"}, {1, 0}, {1, 2});
  recs[1].body[5] = 2;  // BOUNDSHEET kind: chart sheet
  recs[recs.size() - 3].body = test::biff::Bof(0x0600, 0x0020).bytes();
  recs[recs.size() - 2] = {0x1002, Bytes(16, 0)};  // a chart record, not a cell
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, Plain(recs)), 1);
  ASSERT_EQ(SheetNames(book), (std::vector<std::u16string>{u"Chart", u"Data"}));
  EXPECT_TRUE(book.GetWorksheets().Get(1)->IsChartSheet());
  EXPECT_FALSE(book.GetWorksheets().Get(2)->IsChartSheet());
  EXPECT_EQ(ValueAt(book, 2, 0, 0), Variant(1.0));
}

// ---- where the stream ends ----

TEST(ReaderStreamEnd, CutStreamsAreNamedAndTrailingBytesIgnored) {
  const std::vector<Rec> recs = Layout({u"A", u"B"}, {0, 1}, {1, 2});
  const Bytes full = Plain(recs);
  auto upTo = [&](size_t count, size_t extra = 0) {  // the first `count` records, `extra` bytes of the next
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) n += 4 + recs[i].body.size();
    return Bytes(full.begin(), full.begin() + long(n + extra));
  };
  auto plus = [&](Bytes tail) {
    Bytes b = full;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const size_t all = recs.size();  // globals BOF, 2 BOUNDSHEETs, EOF; 3 records per sheet
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
    std::vector<std::u16string> names;
    Variant a, b;  // A1 of the two sheets
  };
  const Variant none = Variant::Null();
  const Case cases[] = {
      {"complete", full, 1, {u"A", u"B"}, Variant(1.0), Variant(2.0)},
      {"inside the globals", upTo(2), xlsStreamCutShort, {u"A"}, none, none},
      {"inside a globals body", upTo(2, 7), xlsStreamCutShort, {u"A"}, none, none},
      {"between the substreams", upTo(7), xlsStreamCutShort, {u"A", u"B"}, Variant(1.0), none},
      {"inside a sheet", upTo(8), xlsStreamCutShort, {u"A", u"B"}, Variant(1.0), none},
      {"inside a cell's body", upTo(8, 9), xlsStreamCutShort, {u"A", u"B"}, Variant(1.0), none},
      {"exactly before the last EOF", upTo(all - 1), xlsStreamCutShort, {u"A", u"B"}, Variant(1.0), Variant(2.0)},
      {"in the last EOF's header", upTo(all - 1, 2), xlsStreamCutShort, {u"A", u"B"}, Variant(1.0), Variant(2.0)},
      {"garbage after the final EOF", plus({0x41, 0x42, 0x43, 0xFF, 0x00, 0x13}), 1, {u"A", u"B"}, Variant(1.0),
       Variant(2.0)},
      {"a bad length after the final EOF", plus({0x03, 0x02, 0x00, 0x20, 1, 2, 3, 4}), 1, {u"A", u"B"},
       Variant(1.0), Variant(2.0)},
      {"whole unknown records, then a partial header", plus({0x34, 0x12, 2, 0, 9, 9, 0x01}), 1, {u"A", u"B"},
       Variant(1.0), Variant(2.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXLSWorkbook book;
    EXPECT_EQ(OpenBytes(book, c.bytes), c.result);
    EXPECT_EQ(SheetNames(book), c.names);
    EXPECT_EQ(ValueAt(book, 1, 0, 0), c.a);
    EXPECT_EQ(ValueAt(book, 2, 0, 0), c.b);
  }
}

TEST(ReaderStreamEnd, CodesHaveTexts) {
  for (int code : {xlsStreamCutShort, xlsTooManySheets, xlsTooManyMergedCells})
    EXPECT_NE(XLSResultText(code), "unknown result code") << code;
}

// ---- many sheets ----

TEST(ReaderManySheets, SavedSheetsReopenAll) {
  constexpr int kCount = 1100;
  TMemoryStream file;
  {
    TXLSWorkbook book;
    for (int i = 1; i <= kCount; ++i) {
      auto sheet = book.GetWorksheets().Add();
      sheet->SetWorkSheetName(U16("S" + std::to_string(i)));
      sheet->Cells(1, 1)->SetValue(Variant(double(i)));
    }
    ASSERT_EQ(book.SaveAs(file, 2), 1);
  }
  TMemoryStream in(std::move(file.Bytes()));
  TXLSWorkbook book;
  ASSERT_EQ(book.Open(in), 1);
  ASSERT_EQ(book.GetWorksheets().GetCount(), kCount);
  for (int i : {1, 1024, 1025, kCount}) {
    EXPECT_EQ(book.GetWorksheets().Get(i)->GetWorkSheetName(), U16("S" + std::to_string(i)));
    EXPECT_EQ(ValueAt(book, i, 0, 0), Variant(double(i)));
  }
}

TEST(ReaderManySheets, TenThousandSmallSheetsOpenWhole) {
  constexpr int kCount = 10000;
  test::biff::Book b;
  for (int i = 0; i < kCount; ++i) b.NewSheet(U16("T" + std::to_string(i))).S(rec::NUMBER, test::biff::Number(0, 0, i));
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  ASSERT_EQ(book.GetWorksheets().GetCount(), kCount);
  EXPECT_EQ(book.GetWorksheets().Get(kCount)->GetWorkSheetName(), u"T9999");
  EXPECT_EQ(ValueAt(book, kCount, 0, 0), Variant(9999.0));
}

TEST(ReaderManySheets, RefusedNamesGetFreeGeneratedOnes) {
  // Names the collection refuses (a duplicate, a reserved character, empty)
  // give generated names that no other sheet carries, also when the file's
  // own names take the generated ones first.
  test::biff::Book b;
  for (const char16_t* n : {u"Sheet3", u"Sheet4", u"Sheet3", u"a/b", u"", u"Sheet7"}) b.NewSheet(n);
  TXLSWorkbook book;
  ASSERT_EQ(OpenBytes(book, b.Build()), 1);
  EXPECT_EQ(SheetNames(book),
            (std::vector<std::u16string>{u"Sheet3", u"Sheet4", u"Sheet5", u"Sheet6", u"Sheet7", u"Sheet8"}));
}

}  // namespace
}  // namespace tessel
