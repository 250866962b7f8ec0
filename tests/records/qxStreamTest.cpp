// Opening workbook streams (compound documents and bare BIFF streams), record
// reading with its position count, the kept sub-trees, and WFileExists.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/CompoundFile.h"
#include "records/qoFileStream.h"
#include "records/qxStream.h"
#include "records/qxVBA.h"
#include "support/TestSupport.h"
#include "tessel/Stream.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using platform::CompoundReader;
using platform::CompoundWriter;

// A record before it is laid out as bytes. Records writes the body's length as 16 bits, so a body
// may hold at most 65535 bytes.
struct Rec {
  uint16_t id;
  Bytes body;
};

// Byte i is seed + i * 7 modulo 256, so Pattern(3, 250) gives 250, 1, 8. As 7 is odd, the values
// repeat only after 256 bytes, and a body read a few bytes off its place compares unequal.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

// Lays the records end to end: id and size, low byte first, then the body. {0x0042, Pattern(2, 2)}
// becomes 42 00 02 00 02 09. The result is a bare stream, or the content for a stream inside a
// compound document.
Bytes Records(const std::vector<Rec>& recs) {
  Bytes out;
  for (const Rec& r : recs) {
    out.insert(out.end(), {uint8_t(r.id), uint8_t(r.id >> 8), uint8_t(r.body.size()), uint8_t(r.body.size() >> 8)});
    out.insert(out.end(), r.body.begin(), r.body.end());
  }
  return out;
}

// The first record satisfies the check that Open makes on a stream. Bodies of length zero stand
// both in the middle and at the end, so that an empty body is not taken for the end of the stream.
const std::vector<Rec> kSample = {
    {0x0809, Pattern(16, 1)}, {0x0042, Pattern(2, 2)}, {0x00E2, {}},
    {0x00FC, Pattern(8224, 3)}, {0x003C, Pattern(300, 4)}, {0x000A, {}},
};

// The write is checked with EXPECT_EQ because a fatal ASSERT needs a function returning void.
Bytes Compound(const std::function<void(CompoundWriter::Storage&)>& fill) {
  CompoundWriter w;
  fill(w.Root());
  Bytes out;
  EXPECT_EQ(w.WriteTo(out), 1);
  return out;
}

// Reads every record and checks it against `expected`, position included.
void ExpectRecords(TXLSReadStream& rs, const std::vector<Rec>& expected) {
  // Counts in step with the reader: 4 for a header, then the body's size. For kSample the first
  // values are 4, 20, 24 and 26.
  uint32_t pos = 0;
  for (const Rec& r : expected) {
    uint16_t id = 0, size = 0;
    ASSERT_EQ(rs.ReadHeader(id, size), 1);
    pos += 4;
    EXPECT_EQ(rs.GetStreamPos(), pos);
    EXPECT_EQ(id, r.id);
    ASSERT_EQ(size, r.body.size());
    std::unique_ptr<TXLSBlob> body;
    ASSERT_EQ(rs.ReadBody(size, body), 1);
    pos += size;
    EXPECT_EQ(rs.GetStreamPos(), pos);
    // A body of size 0 is a success that yields a null pointer, so a caller has to look at the
    // pointer as well as at the result.
    if (r.body.empty()) {
      EXPECT_EQ(body, nullptr);
    } else {
      ASSERT_NE(body, nullptr);
      EXPECT_EQ(body->GetDataSize(), size);
      EXPECT_EQ(Bytes(body->GetBuff(), body->GetBuff() + size), r.body);
    }
  }
  // Both variables start with a value that no expected record uses, which makes a stray write by
  // the failing ReadHeader visible.
  uint16_t id = 0xBEEF, size = 0xBEEF;
  EXPECT_EQ(rs.ReadHeader(id, size), 100);
  EXPECT_EQ(id, 0xBEEF);  // not set at the end
  EXPECT_EQ(rs.GetStreamPos(), pos);
}

// ---- bare BIFF streams ----

TEST(ReadStreamOpen, BareStreamNeedsABofOf4To30Bytes) {
  struct Case {
    uint16_t id;
    uint16_t size;
    int expected;
  };
  // Sizes 4 and 30 are the accepted ends of the range, 3 and 31 their refused neighbours. The last
  // rows have a size within the range, so there the id alone causes the refusal.
  const Case cases[] = {
      {0x0809, 16, 1}, {0x0809, 8, 1}, {0x0809, 4, 1}, {0x0809, 30, 1},
      {0x0809, 3, -3}, {0x0809, 31, -3}, {0x0809, 0, -3},
      {0x0009, 8, -3}, {0x0209, 8, -3}, {0x0409, 16, -3}, {0x0042, 16, -3},
  };
  const std::string dir = test::ScratchDir("readstream_bof");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " size " << std::dec << c.size);
    const std::vector<Rec> recs = {{c.id, Pattern(c.size, 9)}, {0x000A, {}}};
    TMemoryStream ms(Records(recs));
    TXLSReadStream fromStream;
    EXPECT_EQ(fromStream.Open(ms), c.expected);
    // Checked for refused streams too: the position goes back to 0 whatever Open answers.
    EXPECT_EQ(ms.GetPosition(), 0);
    const std::string path = dir + "/bare.xls";
    ASSERT_TRUE(test::WriteFile(path, ms.Bytes()));
    TXLSReadStream fromFile;
    EXPECT_EQ(fromFile.Open(path), c.expected);
    if (c.expected == 1) {
      EXPECT_TRUE(fromStream.GetUsePlainStream());
      EXPECT_EQ(fromStream.GetStorage(), nullptr);
      // Reading starts with the BOF itself, so the look that Open takes at the first record must
      // not consume it.
      ExpectRecords(fromStream, recs);
      ExpectRecords(fromFile, recs);
    }
  }
}

TEST(ReadStreamOpen, NothingToRead) {
  const Bytes start = {0x09, 0x08, 0x10};  // shorter than a header
  // Runs over lengths 0 to 3 inclusive; a header needs 4 bytes, so none of these prefixes holds
  // one.
  for (size_t n = 0; n <= start.size(); ++n) {
    TMemoryStream ms(Bytes(start.begin(), start.begin() + static_cast<long>(n)));
    TXLSReadStream rs;
    EXPECT_EQ(rs.Open(ms), -3) << n;
  }
  const std::string dir = test::ScratchDir("readstream_none");
  // One reader takes all the calls that follow, so a failed Open must leave nothing behind that
  // changes the next answer.
  TXLSReadStream rs;
  EXPECT_EQ(rs.Open(std::u16string_view(u"")), -3);
  EXPECT_EQ(rs.Open(dir + "/missing.xls"), -3);
  EXPECT_EQ(rs.Open(dir), -3);  // a directory
  // A compound document signature over a damaged header.
  Bytes junk = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // 600 bytes is more than the 512 of a compound document header, so the refusal has to come from
  // the content and not from a lack of bytes. With a valid signature the data must not be tried as
  // a bare stream with success either.
  junk.resize(600, 0xEE);
  TMemoryStream ms(junk);
  EXPECT_EQ(rs.Open(ms), -3);
}

TEST(ReadStreamOpen, UnicodeFileName) {
  const std::string dir = test::ScratchDir("readstream_unicode");
  const std::u16string name = platform::FromUtf8(dir) + u"/\u0442\u0430\u0431\u043b\u0438\u0446\u0430.xls";
  // The file is created under the UTF-8 form of the name and opened by the UTF-16 form, so both
  // conversions have to lead to the same file.
  ASSERT_TRUE(test::WriteFile(platform::ToUtf8(name), Records(kSample)));
  TXLSReadStream rs;
  ASSERT_EQ(rs.Open(std::u16string_view(name)), 1);
  EXPECT_EQ(rs.GetFileName(), name);
  ExpectRecords(rs, kSample);
}

// ---- compound documents ----

TEST(ReadStreamOpen, CompoundDocumentStreams) {
  const Bytes book = Records(kSample);
  // Differs from kSample in the two body bytes of the second record and nowhere else. Sizes and
  // positions agree, so comparing the bodies is what tells which of two streams was opened.
  std::vector<Rec> other = kSample;
  other[1].body = {0xE4, 0x04};
  const Bytes otherBytes = Records(other);
  struct Case {
    const char* name;
    std::function<void(CompoundWriter::Storage&)> fill;
    int expected;
    const std::vector<Rec>* records;
  };
  // The rows fix the choice of stream: "Workbook" wins over "Book" even when it was added later,
  // case does not matter, and a storage named "Workbook" is passed over in favour of the stream
  // "Book". Without a fitting stream the result is -3.
  const Case cases[] = {
      {"Workbook", [&](auto& r) { r.AddStream(u"Workbook", book); }, 1, &kSample},
      {"Book only", [&](auto& r) { r.AddStream(u"Book", book); }, 1, &kSample},
      {"upper case", [&](auto& r) { r.AddStream(u"WORKBOOK", book); }, 1, &kSample},
      {"Workbook before Book", [&](auto& r) { r.AddStream(u"Book", otherBytes); r.AddStream(u"Workbook", book); },
       1, &kSample},
      {"Workbook is a storage", [&](auto& r) { r.AddStorage(u"Workbook"); r.AddStream(u"Book", otherBytes); },
       1, &other},
      {"neither", [&](auto& r) { r.AddStream(u"Data", book); }, -3, nullptr},
      {"empty document", [](auto&) {}, -3, nullptr},
  };
  const std::string dir = test::ScratchDir("readstream_compound");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes doc = Compound(c.fill);
    TMemoryStream ms(doc);
    TXLSReadStream fromStream;
    EXPECT_EQ(fromStream.Open(ms), c.expected);
    EXPECT_EQ(ms.GetPosition(), 0);
    ASSERT_TRUE(test::WriteFile(dir + "/doc.xls", doc));
    TXLSReadStream fromFile;
    EXPECT_EQ(fromFile.Open(dir + "/doc.xls"), c.expected);
    // A null record list marks the rows where Open fails and there is nothing to read.
    if (c.records) {
      EXPECT_FALSE(fromFile.GetUsePlainStream());
      EXPECT_NE(fromFile.GetStorage(), nullptr);
      ExpectRecords(fromStream, *c.records);
      ExpectRecords(fromFile, *c.records);
    }
  }
}

TEST(ReadStreamOpen, HostStreamIsReadFromItsPositionAndLeftAtZero) {
  // Three foreign bytes precede the first record. Read from offset 0, the header would be AA BB CC
  // 09, giving id 0xBBAA, and Open would refuse the stream.
  Bytes bytes = {0xAA, 0xBB, 0xCC};
  const Bytes recs = Records(kSample);
  bytes.insert(bytes.end(), recs.begin(), recs.end());
  TMemoryStream ms(bytes);
  ms.SetPosition(3);
  TXLSReadStream rs;
  ASSERT_EQ(rs.Open(ms), 1);
  // The position becomes 0, not the 3 it had before the call. The records still read correctly
  // afterwards, so the reader does not depend on where the host stream was left.
  EXPECT_EQ(ms.GetPosition(), 0);
  ExpectRecords(rs, kSample);
}

TEST(ReadStreamClose, StreamThenStorage) {
  const Bytes doc = Compound([&](auto& r) { r.AddStream(u"Workbook", Records(kSample)); });
  TMemoryStream ms(doc);
  TXLSReadStream rs;
  ASSERT_EQ(rs.Open(ms), 1);
  uint16_t id, size;
  ASSERT_EQ(rs.ReadHeader(id, size), 1);
  // Closing the stream sets the count back to 0 and makes further reads answer 100, the same code
  // as at the end of the data. The storage has its own close call and outlives this one.
  EXPECT_EQ(rs.CloseStream(), 1);
  EXPECT_EQ(rs.GetStreamPos(), 0u);
  EXPECT_EQ(rs.ReadHeader(id, size), 100);
  ASSERT_NE(rs.GetStorage(), nullptr);  // kept for the sub-tree loads
  // The lower-case name finds the stream written as "Workbook". Find reports a missing element
  // with a negative id, and 0 or above is a hit.
  EXPECT_GE(rs.GetStorage()->Find(CompoundReader::RootId, u"workbook"), 0);
  EXPECT_EQ(rs.CloseStorage(), 1);
  EXPECT_EQ(rs.GetStorage(), nullptr);
}

// ---- record reading ----

TEST(ReadStreamRecords, CutHeaderEndsTheRead) {
  Bytes bytes = Records({{0x0809, Pattern(16, 1)}});
  // Half a header after a complete record of 20 bytes. The two bytes are consumed before the read
  // fails, which makes the final position 20 + 2 = 22.
  bytes.insert(bytes.end(), {0x42, 0x00});
  TMemoryStream ms(bytes);
  TXLSReadStream rs;
  ASSERT_EQ(rs.Open(ms), 1);
  uint16_t id, size;
  std::unique_ptr<TXLSBlob> body;
  ASSERT_EQ(rs.ReadHeader(id, size), 1);
  ASSERT_EQ(rs.ReadBody(size, body), 1);
  EXPECT_EQ(rs.ReadHeader(id, size), 100);
  EXPECT_EQ(rs.GetStreamPos(), 22u);  // the two bytes that arrived count
  EXPECT_EQ(rs.ReadHeader(id, size), 100);
}

TEST(ReadStreamRecords, ShortBodyGivesNoBlobInEveryForm) {
  Bytes bytes = Records({{0x0809, Pattern(16, 1)}});
  // The header promises 10 bytes but 4 follow. The position ends at 20 for the BOF record, 4 for
  // this header and 4 for the bytes that arrived, 28 in all.
  bytes.insert(bytes.end(), {0x31, 0x00, 10, 0x00, 1, 2, 3, 4});
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    TMemoryStream ms(bytes);
    TXLSReadStream rs;
    ASSERT_EQ(rs.Open(ms), 1);
    uint16_t id, size;
    std::unique_ptr<TXLSBlob> body;
    ASSERT_EQ(rs.ReadHeader(id, size), 1);
    ASSERT_EQ(rs.ReadBody(size, body), 1);
    ASSERT_EQ(rs.ReadHeader(id, size), 1);
    ASSERT_EQ(size, 10);
    if (form == 0) {
      // The pointer holds a blob before the call, so the null afterwards proves that a failed read
      // drops the old object instead of leaving stale data with the caller.
      body = std::make_unique<TXLSBlob>(4);
      EXPECT_EQ(rs.ReadBody(size, body), -1);
      EXPECT_EQ(body, nullptr);
    } else if (form == 1) {
      TXLSBlob reuse;
      // Same idea for the reused blob: it has content before the call and must report size 0 after
      // the failure.
      reuse.AddLong(7);
      EXPECT_EQ(rs.ReadBody(size, reuse), -1);
      EXPECT_EQ(reuse.GetDataSize(), 0u);
    } else {
      std::span<const uint8_t> view;
      EXPECT_EQ(rs.ReadBody(size, view), -1);
      EXPECT_TRUE(view.empty());
    }
    EXPECT_EQ(rs.GetStreamPos(), 28u);
  }
}

TEST(ReadStreamRecords, BodyFormsAgree) {
  const std::vector<Rec> recs = {{0x0809, Pattern(16, 1)}, {0x0031, Pattern(40, 2)}, {0x00E2, {}},
                                 {0x0042, Pattern(2, 3)}, {0x00FC, Pattern(8224, 4)}};
  const Bytes bytes = Records(recs);
  // Each form advances its reader, so the two forms run on separate streams over equal bytes. Both
  // ReadHeader calls fill the same variables, and the second one's values serve both bodies.
  TMemoryStream a(bytes), b(bytes);
  TXLSReadStream ra, rb;
  ASSERT_EQ(ra.Open(a), 1);
  ASSERT_EQ(rb.Open(b), 1);
  TXLSBlob reuse;
  const uint8_t* buffer = nullptr;
  for (const Rec& r : recs) {
    uint16_t id, size;
    ASSERT_EQ(ra.ReadHeader(id, size), 1);
    ASSERT_EQ(rb.ReadHeader(id, size), 1);
    ASSERT_EQ(ra.ReadBody(size, reuse), 1);
    std::span<const uint8_t> view;
    ASSERT_EQ(rb.ReadBody(size, view), 1);
    EXPECT_EQ(Bytes(view.begin(), view.end()), r.body);
    EXPECT_EQ(reuse.GetDataSize(), r.body.size());
    EXPECT_EQ(Bytes(reuse.GetBuff(), reuse.GetBuff() + reuse.GetDataSize()), r.body);
    // Remembers the buffer at the 40-byte body. An empty record and a 2-byte one follow, and the
    // address must be unchanged after both, so neither may give the buffer up.
    if (r.id == 0x0031) buffer = reuse.GetBuff();
    if (r.id == 0x0042) {  // a smaller body reuses the buffer
      EXPECT_EQ(reuse.GetBuff(), buffer);
    }
  }
}

// ---- the window over a file ----

// A stream of records with bodies of every size class, a sheet BOF at a known
// offset, and a record group (a body and its CONTINUE records).
struct WindowCase {
  std::vector<Rec> recs;
  uint32_t sheetBof = 0;  // offset of the second BOF
};

WindowCase WindowStream() {
  WindowCase c;
  c.recs = {{0x0809, Pattern(16, 1)}, {0x0085, Pattern(14, 2)}, {0x00FC, Pattern(8224, 3)},
            {0x003C, Pattern(8224, 4)}, {0x003C, Pattern(513, 5)}, {0x000A, {}}};
  // Has to run before the sheet's records are appended, while the list still ends where the second
  // BOF will start: 20 + 18 + 8228 + 8228 + 517 + 4 = 17015.
  for (const Rec& r : c.recs) c.sheetBof += 4 + static_cast<uint32_t>(r.body.size());
  // Bytes 2 and 3 of the BOF body, 10 00, form the type 0x0010 that HoldsBOF is asked for later.
  // The 65535-byte body is the largest that the 16-bit size field can express.
  const std::vector<Rec> sheet = {{0x0809, {0x00, 0x06, 0x10, 0x00, 1, 2, 3, 4}}, {0x0203, Pattern(14, 6)},
                                  {0x00E2, {}}, {0x0042, Pattern(2, 7)}, {0xFFFF, Pattern(65535, 8)},
                                  {0x0203, Pattern(14, 9)}, {0x000A, {}}};
  c.recs.insert(c.recs.end(), sheet.begin(), sheet.end());
  return c;
}

// Reads every record through the span form; with `release` each record lets
// go of everything before it, as the workbook reader does once a group is
// dispatched. Bodies still held are checked again at the end. With `whole`
// each record is first asked for in one step (TakeWholeRecord), as the
// workbook reader does; the records it takes are counted in `taken`.
void ReadThroughWindow(TXLSReadStream& rs, const std::vector<Rec>& expected, bool release, bool whole = false,
                       size_t* taken = nullptr) {
  std::vector<std::pair<uint64_t, size_t>> bodies;
  uint32_t pos = 0;
  for (const Rec& r : expected) {
    const uint64_t at = rs.Tell();
    EXPECT_EQ(at, pos);
    uint16_t id = 0, size = 0;
    std::span<const uint8_t> body;
    if (whole && rs.TakeWholeRecord(id, body)) {
      size = static_cast<uint16_t>(body.size());
      if (taken) ++*taken;
    } else {
      // A refused TakeWholeRecord must leave the position alone, because the record is then read
      // again from its header in two steps.
      EXPECT_EQ(rs.Tell(), at);  // nothing consumed when the record is not taken whole
      ASSERT_EQ(rs.ReadHeader(id, size), 1);
      ASSERT_EQ(rs.ReadBody(size, body), 1);
    }
    ASSERT_EQ(id, r.id);
    ASSERT_EQ(size, r.body.size());
    EXPECT_TRUE(Bytes(body.begin(), body.end()) == r.body) << "record at " << at;
    pos += 4 + size;
    EXPECT_EQ(rs.GetStreamPos(), pos);
    // Stores offset and length instead of the span, since Held looks a body up by its place in the
    // stream. The 4 skips the header.
    bodies.push_back({at + 4, size});
    // The body before this one is still there until released.
    if (bodies.size() >= 2) {
      const auto [p, n] = bodies[bodies.size() - 2];
      EXPECT_EQ(rs.Held(p, n).size(), n);
    }
    // Lets go of what lies before the current record, so the current body stays. This has to
    // follow the Held check above, which still needs the previous body.
    if (release) rs.Release(at);
  }
  uint16_t id, size;
  std::span<const uint8_t> none;
  if (whole) {
    EXPECT_FALSE(rs.TakeWholeRecord(id, none));
  }
  EXPECT_EQ(rs.ReadHeader(id, size), 100);
  if (!release)
    for (size_t i = 0; i < bodies.size(); ++i) {
      const auto held = rs.Held(bodies[i].first, bodies[i].second);
      ASSERT_EQ(held.size(), expected[i].body.size()) << i;
      EXPECT_TRUE(Bytes(held.begin(), held.end()) == expected[i].body) << i;
    }
}

TEST(ReadStreamWindow, RecordsAcrossEveryWindowEdgeReadAsFromMemory) {
  const WindowCase wc = WindowStream();
  const Bytes bare = Records(wc.recs);
  const std::string dir = test::ScratchDir("readstream_window");
  const std::string barePath = dir + "/bare.xls", docPath = dir + "/doc.xls";
  ASSERT_TRUE(test::WriteFile(barePath, bare));
  // Version 3 documents have sectors of 512 bytes and version 4 of 4096. The chunks 511 and 4097
  // used below lie just beside those sizes, so window edges and sector edges drift apart.
  for (int major : {3, 4}) {
    CompoundWriter w(major);
    w.Root().AddStream(u"Workbook", bare);
    Bytes doc;
    ASSERT_EQ(w.WriteTo(doc), 1);
    ASSERT_TRUE(test::WriteFile(docPath + std::to_string(major), doc));
  }
  // Chunks smaller than a header, around a sector, and the default.
  for (const std::string& path : {barePath, docPath + "3", docPath + "4"})
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{511}, size_t{4097}, size_t{0}})
      for (bool release : {false, true})
        for (bool whole : {false, true}) {
          SCOPED_TRACE(testing::Message() << path << " chunk " << chunk << (release ? " released" : "")
                                          << (whole ? " whole records" : ""));
          TXLSReadStream rs;
          // A chunk of 0 stands for leaving the reader's own default in place. The size is set
          // before Open.
          if (chunk) rs.SetWindowChunk(chunk);
          ASSERT_EQ(rs.Open(path), 1);
          size_t taken = 0;
          ReadThroughWindow(rs, wc.recs, release, whole, &taken);
          // Through the default window most records lie whole.
          if (whole && chunk == 0) {
            // There are 13 records, so at least 6 must be taken whole. Without this bound the test
            // would also pass if the fallback did all the work.
            EXPECT_GE(taken, wc.recs.size() / 2);
          }
          // The sheet's BOF is seen where it stands, also once the window has left it.
          EXPECT_TRUE(rs.HoldsBOF(wc.sheetBof, 0x0010));
          // The right place with another type, a place inside the record, a place with 6 bytes
          // left, too few for a header and the type, and a place past the end must all answer
          // false.
          EXPECT_FALSE(rs.HoldsBOF(wc.sheetBof, 0x0020));
          EXPECT_FALSE(rs.HoldsBOF(wc.sheetBof + 4, 0x0010));
          EXPECT_FALSE(rs.HoldsBOF(static_cast<uint32_t>(bare.size()) - 6, 0x0010));
          EXPECT_FALSE(rs.HoldsBOF(static_cast<uint32_t>(bare.size()) + 1, 0x0010));
          // Pattern(16, 1) begins 1, 8, 15, 22. Bytes 2 and 3 are 0x0F and 0x16, which read low
          // byte first as 0x160F.
          EXPECT_TRUE(rs.HoldsBOF(0, 0x160F));  // the type bytes of the first BOF's pattern
        }
}

TEST(ReadStreamWindow, ReleasedBodiesLeaveAndAKeptGroupStays) {
  // 2000 records of 1000 bytes through a 4 KB chunk: released bodies leave the
  // window, while the bodies of a group that is not released stay reachable
  // however far the window has moved.
  std::vector<Rec> recs = {{0x0809, Pattern(16, 1)}};
  // The seed follows i, so neighbouring records differ and a body found at the wrong multiple of
  // 1004 bytes would not match.
  for (int i = 0; i < 2000; ++i) recs.push_back({uint16_t(i % 2 ? 0x003C : 0x00FC), Pattern(1000, uint8_t(i))});
  const std::string path = test::ScratchDir("readstream_window_small") + "/big.xls";
  ASSERT_TRUE(test::WriteFile(path, Records(recs)));
  TXLSReadStream rs;
  rs.SetWindowChunk(4096);
  ASSERT_EQ(rs.Open(path), 1);
  uint64_t groupAt = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    const uint64_t at = rs.Tell();
    uint16_t id, size;
    std::span<const uint8_t> body;
    ASSERT_EQ(rs.ReadHeader(id, size), 1);
    ASSERT_EQ(rs.ReadBody(size, body), 1);
    // Records 1000 to 1099 stand as one group: nothing is released inside it.
    if (i == 1000) groupAt = at;
    // Records 1000 to 1099 skip the release, which keeps 100 * 1004 = 100400 bytes reachable, far
    // more than one chunk. The call at record 1100 then frees the whole group at once.
    if (i < 1000 || i >= 1100) rs.Release(at);
    if (i == 1099)
      for (size_t k = 1000; k <= 1099; ++k) {
        // A record takes 1004 bytes with its header, so the body of record 1001 starts at groupAt
        // + 1004 + 4.
        const auto held = rs.Held(groupAt + (k - 1000) * 1004 + 4, 1000);
        ASSERT_EQ(held.size(), 1000u) << k;
        EXPECT_TRUE(Bytes(held.begin(), held.end()) == recs[k].body) << k;
      }
    if (i > 1100) {
      EXPECT_TRUE(rs.Held(groupAt + 4, 1000).empty());  // gone once released
    }
  }
}

// ---- kept sub-trees ----

struct TreeNode {
  // Path from the top of the sub-tree, its parts joined by slashes. For a storage the data stays
  // empty.
  std::u16string path;
  bool storage;
  Bytes data;
};

// Every element below `id`, depth first in enumeration order.
void Walk(const CompoundReader& r, int id, const std::u16string& prefix, std::vector<TreeNode>& out) {
  for (const auto& e : r.Children(id)) {
    TreeNode n{prefix + e.name, e.isStorage, {}};
    if (!e.isStorage) {
      EXPECT_EQ(r.ReadStream(e.id, n.data), 1);
    }
    // The node goes in before the descent, so a storage precedes its own content in the list.
    out.push_back(n);
    if (e.isStorage) Walk(r, e.id, n.path + u"/", out);
  }
}

// The named element itself comes first, then what lies below it. A missing name gives an empty
// list, and two empty lists count as equal in SameTree, so callers also check the size or the load
// result.
std::vector<TreeNode> TreeOf(const CompoundReader& r, std::u16string_view name) {
  std::vector<TreeNode> out;
  const int id = r.Find(CompoundReader::RootId, name);
  if (id < 0) return out;
  CompoundReader::Entry e;
  EXPECT_TRUE(r.GetEntry(id, e));
  if (!e.isStorage) {
    out.push_back({e.name, false, {}});
    EXPECT_EQ(r.ReadStream(id, out.back().data), 1);
    return out;
  }
  out.push_back({e.name, true, {}});
  Walk(r, id, e.name + u"/", out);
  return out;
}

// Compares position by position, so the same elements in another order count as different.
bool SameTree(const std::vector<TreeNode>& a, const std::vector<TreeNode>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].path != b[i].path || a[i].storage != b[i].storage || a[i].data != b[i].data) return false;
  return true;
}

// Loads the VBA storage and "Ctls" from `doc`, writes them into a new document.
Bytes KeepAndWriteBack(const Bytes& doc, std::u16string_view vbaName, int* vbaResult, int* ctlsResult) {
  TMemoryStream ms(doc);
  TXLSReadStream rs;
  EXPECT_EQ(rs.Open(ms), 1);
  // Follows the order the reader supports: the record stream goes first while the storage stays
  // open for the loads. The pointer from GetStorage must not be used after CloseStorage.
  rs.CloseStream();
  const CompoundReader* storage = rs.GetStorage();
  EXPECT_NE(storage, nullptr);
  TXLSFileStorage vba{std::u16string(vbaName)};
  TXLSFileStream ctls(u"Ctls");
  *vbaResult = vba.Load(*storage, CompoundReader::RootId);
  *ctlsResult = ctls.Load(*storage, CompoundReader::RootId);
  rs.CloseStorage();
  // Writing starts after the source storage is closed, so both parts must already hold everything
  // they need. A part that failed to load is left out of the new document.
  CompoundWriter w;
  w.Root().AddStream(u"Workbook", Records(kSample));
  if (*vbaResult == 1) {
    EXPECT_EQ(vba.Write(w.Root()), 1);
  }
  if (*ctlsResult == 1) {
    EXPECT_EQ(ctls.Write(w.Root()), 1);
  }
  Bytes out;
  EXPECT_EQ(w.WriteTo(out), 1);
  return out;
}

// The same for "_VBA_PROJECT_CUR": both parts kept, the document and its copy opened.
void KeepWriteBackAndOpen(const Bytes& doc, Bytes& back, CompoundReader& before, CompoundReader& after) {
  // The ASSERTs below leave this function only. Callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // so that they do not go on with readers that were never opened.
  int vbaResult = 0, ctlsResult = 0;
  back = KeepAndWriteBack(doc, u"_VBA_PROJECT_CUR", &vbaResult, &ctlsResult);
  ASSERT_EQ(vbaResult, 1);
  ASSERT_EQ(ctlsResult, 1);
  ASSERT_EQ(before.OpenMemory(doc), 1);
  ASSERT_EQ(after.OpenMemory(back), 1);
}

TEST(KeptSubTree, NestedStorageAndCtlsRoundTrip) {
  const Bytes doc = Compound([](CompoundWriter::Storage& root) {
    root.AddStream(u"Workbook", Records(kSample));
    auto& vba = root.AddStorage(u"_VBA_PROJECT_CUR");
    vba.AddStream(u"PROJECT", Pattern(300, 1));
    vba.AddStream(u"PROJECTwm", Pattern(20, 2));
    auto& inner = vba.AddStorage(u"VBA");
    inner.AddStream(u"dir", Pattern(5000, 3));  // above the mini-stream cutoff
    inner.AddStream(u"Module1", Pattern(1, 4));
    // An empty stream and an empty storage carry no data, yet they have to survive the round trip
    // as elements of their own.
    inner.AddStream(u"_VBA_PROJECT", {});
    inner.AddStorage(u"Empty");
    auto& deeper = inner.AddStorage(u"Deeper");
    deeper.AddStream(u"x", Pattern(64, 5));
    root.AddStream(u"Ctls", Pattern(1000, 6));
  });
  Bytes back;
  CompoundReader before, after;
  ASSERT_NO_FATAL_FAILURE(KeepWriteBackAndOpen(doc, back, before, after));
  const auto vbaBefore = TreeOf(before, u"_VBA_PROJECT_CUR");
  // The storage itself, PROJECT, PROJECTwm, VBA, its five direct children and the stream x make
  // 10. The count guards against a tree that is cut short in the same way on both sides.
  EXPECT_EQ(vbaBefore.size(), 10u);
  EXPECT_TRUE(SameTree(vbaBefore, TreeOf(after, u"_VBA_PROJECT_CUR")));
  const auto ctls = TreeOf(after, u"Ctls");
  ASSERT_EQ(ctls.size(), 1u);
  EXPECT_EQ(ctls[0].data, Pattern(1000, 6));
}

TEST(KeptSubTree, LoadKeepsChildrenInEnumerationOrder) {
  const Bytes doc = Compound([](CompoundWriter::Storage& root) {
    root.AddStream(u"Workbook", Records(kSample));
    auto& vba = root.AddStorage(u"_VBA_PROJECT");
    vba.AddStream(u"bbb", Pattern(3, 1));
    vba.AddStorage(u"A");
    vba.AddStream(u"cc", Pattern(2, 2));
  });
  CompoundReader r;
  ASSERT_EQ(r.OpenMemory(doc), 1);
  TXLSFileStorage vba(u"_vba_project");  // names match without regard to case
  ASSERT_EQ(vba.Load(r, CompoundReader::RootId), 1);
  // The reader's own enumeration is the reference here, not the order in which the elements were
  // added above.
  const auto children = r.Children(r.Find(CompoundReader::RootId, u"_VBA_PROJECT"));
  ASSERT_EQ(vba.GetCount(), static_cast<int>(children.size()));
  for (int i = 0; i < vba.GetCount(); ++i) EXPECT_EQ(vba.GetChild(i)->GetName(), children[i].name);
  EXPECT_EQ(vba.GetChild(vba.GetCount()), nullptr);
  int streams = 0;
  for (int i = 0; i < vba.GetCount(); ++i) {
    const auto* stream = dynamic_cast<const TXLSFileStream*>(vba.GetChild(i));
    EXPECT_EQ(stream != nullptr, !children[i].isStorage);
    if (!stream) continue;
    ++streams;
    // The object was made by Load without a size given beforehand; after loading, the size counts
    // as known and equals the stream's length.
    EXPECT_FALSE(stream->GetUnknownSize());
    EXPECT_EQ(stream->GetSize(), children[i].size);
    EXPECT_EQ(stream->GetData()->GetDataSize(), stream->GetSize());
  }
  // The loop skips children that are not streams, so this count ensures that bbb and cc were
  // really checked.
  EXPECT_EQ(streams, 2);
}

TEST(KeptSubTree, LoadFailures) {
  const Bytes doc = Compound([](CompoundWriter::Storage& root) {
    root.AddStream(u"Workbook", Records(kSample));
    root.AddStream(u"_VBA_PROJECT_CUR", Pattern(10, 1));  // a stream, not a storage
    root.AddStorage(u"Ctls");                             // a storage, not a stream
  });
  CompoundReader r;
  ASSERT_EQ(r.OpenMemory(doc), 1);
  // Load answers -1 for an element of the wrong kind just as for a missing one or for a parent id
  // that names nothing.
  EXPECT_EQ(TXLSFileStorage(u"_VBA_PROJECT_CUR").Load(r, CompoundReader::RootId), -1);
  EXPECT_EQ(TXLSFileStream(u"Ctls").Load(r, CompoundReader::RootId), -1);
  EXPECT_EQ(TXLSFileStorage(u"_VBA_PROJECT").Load(r, CompoundReader::RootId), -1);
  EXPECT_EQ(TXLSFileStream(u"Missing").Load(r, CompoundReader::RootId), -1);
  EXPECT_EQ(TXLSFileStream(u"Workbook").Load(r, 9999), -1);
}

TEST(KeptSubTree, KnownSizeKeepsAtMostThatMany) {
  const Bytes doc = Compound([](CompoundWriter::Storage& root) { root.AddStream(u"Ctls", Pattern(1000, 1)); });
  CompoundReader r;
  ASSERT_EQ(r.OpenMemory(doc), 1);
  // The size passed in acts as an upper limit on a stream of 1000 bytes: 100 keeps the first 100,
  // 5000 keeps the 1000 there are, and no size keeps the whole.
  TXLSFileStream fewer(u"Ctls", 100), more(u"Ctls", 5000), whole(u"Ctls");
  ASSERT_EQ(fewer.Load(r, CompoundReader::RootId), 1);
  ASSERT_EQ(more.Load(r, CompoundReader::RootId), 1);
  ASSERT_EQ(whole.Load(r, CompoundReader::RootId), 1);
  EXPECT_EQ(fewer.GetData()->GetDataSize(), 100u);
  EXPECT_EQ(more.GetData()->GetDataSize(), 1000u);  // only what the stream holds
  EXPECT_EQ(whole.GetSize(), 1000u);
  EXPECT_EQ(whole.GetData()->GetDataSize(), 1000u);
}

TEST(KeptSubTree, WriteFailsWhenAnElementCannotBeCreated) {
  TXLSFileStorage vba(u"_VBA_PROJECT_CUR");
  vba.AddChild(std::make_unique<TXLSFileStream>(u"ok"));
  // Compound documents do not allow a slash or a colon in a name. Here a child fails and its -1
  // must reach the caller through the parent; further down the storage's own name is refused.
  vba.AddChild(std::make_unique<TXLSFileStream>(u"bad/name"));
  CompoundWriter w;
  EXPECT_EQ(vba.Write(w.Root()), -1);
  TXLSFileStorage refused(u"a:b");
  EXPECT_EQ(refused.Write(w.Root()), -1);
  TXLSFileStream unloaded(u"Ctls");  // nothing loaded: an empty stream
  EXPECT_EQ(unloaded.Write(w.Root()), 1);
}

// python3 with olefile, as an independent reader of the written document.
std::string PythonWithOlefile() {
  // Takes the first interpreter that can import the module. An empty result tells the caller that
  // there is none.
  for (const char* py : {"python3", "/usr/bin/python3"}) {
    if (test::Run(std::string(py) + " -c 'import olefile' >/dev/null 2>&1") == 0) return py;
  }
  return {};
}

TEST(KeptSubTree, VbaProjectOfARealWorkbook) {
  const std::string file = test::CorpusDir() + "/poi/15228.xls";
  const Bytes doc = test::ReadFile(file);
  // A missing corpus file fails the test here; only a missing Python module leads to a skip.
  ASSERT_FALSE(doc.empty());
  Bytes back;
  CompoundReader before, after;
  ASSERT_NO_FATAL_FAILURE(KeepWriteBackAndOpen(doc, back, before, after));
  const auto vba = TreeOf(before, u"_VBA_PROJECT_CUR");
  EXPECT_GT(vba.size(), 3u);
  EXPECT_TRUE(SameTree(vba, TreeOf(after, u"_VBA_PROJECT_CUR")));
  EXPECT_TRUE(SameTree(TreeOf(before, u"Ctls"), TreeOf(after, u"Ctls")));

  const std::string py = PythonWithOlefile();
  // The skip stands after the comparison made with the project's own reader, so that part runs on
  // machines without the module too.
  if (py.empty()) GTEST_SKIP() << "python3 with olefile not found";
  const std::string dir = test::ScratchDir("kept_vba");
  ASSERT_TRUE(test::WriteFile(dir + "/back.xls", back));
  // Builds a map from path to content for both files, with None for storages. The exit code is 0
  // when the maps are equal and have more than three entries, so two documents lacking these parts
  // do not pass.
  const std::string script =
      "import olefile,sys\n"
      "def tree(f):\n"
      "  o=olefile.OleFileIO(f); r={}\n"
      "  for p in o.listdir(streams=True,storages=True):\n"
      "    if p[0] in ('_VBA_PROJECT_CUR','Ctls'):\n"
      "      r['/'.join(p)]=o.openstream(p).read() if o.get_type(p)==olefile.STGTY_STREAM else None\n"
      "  return r\n"
      "a=tree(sys.argv[1]); b=tree(sys.argv[2])\n"
      "print(len(a)); sys.exit(0 if a==b and len(a)>3 else 1)\n";
  std::string out;
  EXPECT_EQ(test::Run(py + " -c " + test::Quote(script) + " " + test::Quote(file) + " " +
                          test::Quote(dir + "/back.xls"),
                      &out),
            0)
      << out;
}

// ---- WFileExists ----

TEST(FileExists, FilesNotDirectories) {
  const std::string dir = test::ScratchDir("wfileexists");
  const std::string file = dir + "/\u00e9t\u00e9.xls";
  ASSERT_TRUE(test::WriteFile(file, {1, 2, 3}));
  fs::create_directory(dir + "/sub");
  // Links are judged by what they point to: a link to a file counts as a file, while one to a
  // directory or to nothing does not.
  fs::create_symlink(file, dir + "/link-to-file");
  fs::create_directory_symlink(dir + "/sub", dir + "/link-to-dir");
  fs::create_symlink(dir + "/gone", dir + "/dangling");
  const struct {
    std::string path;
    bool expected;
  } cases[] = {
      {file, true}, {dir + "/sub", false}, {dir + "/link-to-file", true},
      {dir + "/link-to-dir", false}, {dir + "/dangling", false}, {dir + "/missing", false}, {"", false},
  };
  // The path is streamed as the failure message, because the loop would otherwise not show which
  // case went wrong.
  for (const auto& c : cases) EXPECT_EQ(WFileExists(platform::FromUtf8(c.path)), c.expected) << c.path;
}

}  // namespace
}  // namespace tessel
