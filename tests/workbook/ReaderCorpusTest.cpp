// The reader against files other programs wrote: every corpus file opens or
// returns a result code; what xlrd reads, we read the same; a file we read and
// save again reads the same in xlrd; the encrypted files open with their passwords.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "tessel/Result.h"
#include "tessel/CellDump.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

// Files where our reading differs from xlrd's, and why.
struct Known {
  // Compared with the end of the full path, so the folder is part of the entry and tells apart
  // files of the same name.
  const char* file;  // below the corpus folder
  const char* cause;
};
// The table is held from both sides: ReadsWhatXlrdReads leaves these files out, and
// KnownDifferencesStillDiffer fails once one of them agrees with xlrd.
const Known kKnownReadDifferences[] = {
    {"poi/testEXCEL_4.xls", "BIFF4: older versions are refused (-3)"},
    {"xlrd/biff4_no_format_no_window2.xls", "BIFF4: older versions are refused (-3)"},
    {"poi/49761.xls", "a NaN number: both list it as nan, and NaN never compares equal"},
    {"poi/BOOK_in_capitals.xls",
     "a sheet name of 55 characters: sheet names are kept to 31, the sheet keeps its default name"},
};
// Files whose saved copy reads differently in xlrd, beyond the read differences
// (none at present: chart sheets are kept as chart sheets).
const std::vector<Known> kKnownRoundTripDifferences = {};

// Gives the cause of the first entry that ends the path, or null when none does. The length is
// checked first because the subtraction is unsigned and would wrap on a path shorter than the
// entry. A span lets the array and the vector share this function.
const char* KnownCause(std::span<const Known> table, const std::string& path) {
  for (const Known& k : table)
    if (path.size() >= std::strlen(k.file) && path.compare(path.size() - std::strlen(k.file), std::string::npos, k.file) == 0)
      return k.cause;
  return nullptr;
}

// The extra 1 drops the slash after the folder, so the path must lie below CorpusDir.
std::string Relative(const std::string& path) { return path.substr(test::CorpusDir().size() + 1); }

// xlrd's dumps of every corpus file, made once per run, several at a time.
const std::map<std::string, std::string>& XlrdDumps() {
  // A function-local static is filled on the first call, and later tests in the same process reuse
  // it, so xlrd runs over the originals once.
  static const std::map<std::string, std::string> dumps = [] {
    const std::vector<std::string> files = test::CorpusFiles();
    std::vector<std::string> out(files.size());
    // Workers draw their indexes from this counter. No two get the same k and each writes just its
    // own out[k], in a vector that is already at full size, so no lock is needed.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0 when the count is unknown; the bounds then give 2 workers,
    // and 32 cores give 8.
    const unsigned n = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < n; ++i)
      workers.emplace_back([&] {
        for (size_t k; (k = next++) < files.size();) out[k] = test::XlrdDump(files[k]);
      });
    // All workers must be done before their results are moved into the map.
    for (auto& w : workers) w.join();
    std::map<std::string, std::string> m;
    for (size_t k = 0; k < files.size(); ++k) m[files[k]] = std::move(out[k]);
    return m;
  }();
  return dumps;
}

// The marker is looked for anywhere in the dump, so an error after some good output also counts as
// not read.
bool XlrdReads(const std::string& dump) { return dump.find("error\t") == std::string::npos; }

// A failed open is turned into an "error" line, the marker XlrdReads looks for, so it can be
// compared like any other dump. The result code is stored before that early return, so the caller
// gets it either way.
std::string OurDump(const std::string& file, int* result = nullptr) {
  TXLSWorkbook book;
  const int r = book.Open(file);
  if (result) *result = r;
  if (r != 1) return "error\t" + std::to_string(r) + "\n";
  std::string out;
  DumpCells(book, out);
  return out;
}

TEST(ReaderCorpus, EveryFileOpensOrReturnsACode) {
  const std::vector<std::string> files = test::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  // Negative codes are accepted because files are opened here without a password and older
  // versions are refused. The starting value 0 is not in the list, so a result that was never set
  // fails.
  const int codes[] = {1, xlsStreamCutShort, -1, -3, -1001, -1002, -1003, -1004, -1005};
  for (const std::string& f : files) {
    SCOPED_TRACE(Relative(f));
    int result = 0;
    // The text is dropped, but making it still walks the cells of every file that opens.
    OurDump(f, &result);
    EXPECT_NE(std::find(std::begin(codes), std::end(codes), result), std::end(codes)) << result;
  }
}

TEST(ReaderCorpus, ReadsWhatXlrdReads) {
  if (!test::HaveTools() || test::CorpusFiles().empty()) GTEST_SKIP() << "needs xlrd and the corpus";
  const std::string dir = test::ScratchDir("reader-corpus");
  int compared = 0;
  for (const auto& [file, expected] : XlrdDumps()) {
    // A file xlrd cannot read gives nothing to compare with, so it is passed over.
    if (!XlrdReads(expected) || KnownCause(kKnownReadDifferences, file)) continue;
    SCOPED_TRACE(Relative(file));
    std::string report;
    EXPECT_TRUE(test::SameDump(dir, expected, OurDump(file), report)) << report;
    ++compared;
  }
  // Guards against an empty pass: if xlrd failed on the whole corpus, every file would be skipped
  // above and no comparison would fail.
  EXPECT_GT(compared, 200);
}

TEST(ReaderCorpus, KnownDifferencesStillDiffer) {
  // Once one of them agrees, it leaves the table.
  if (!test::HaveTools() || test::CorpusFiles().empty()) GTEST_SKIP() << "needs xlrd and the corpus";
  const std::string dir = test::ScratchDir("reader-corpus-known");
  for (const auto& [file, expected] : XlrdDumps()) {
    const char* cause = KnownCause(kKnownReadDifferences, file);
    if (!cause) continue;
    SCOPED_TRACE(Relative(file) + ": " + cause);
    std::string report;
    // For the BIFF4 entries our side is the line "error" with -3, which differs from cells listed
    // by xlrd.
    EXPECT_FALSE(test::SameDump(dir, expected, OurDump(file), report));
  }
}

TEST(ReaderCorpus, SavedCopiesReadTheSameInXlrd) {
  if (!test::HaveTools() || test::CorpusFiles().empty()) GTEST_SKIP() << "needs xlrd and the corpus";
  const std::string dir = test::ScratchDir("reader-roundtrip");
  // Save every readable file first, then let xlrd read the copies side by side.
  std::vector<std::pair<std::string, std::string>> copies;  // original, copy
  for (const auto& [file, expected] : XlrdDumps()) {
    if (!XlrdReads(expected) || KnownCause(kKnownReadDifferences, file) ||
        KnownCause(kKnownRoundTripDifferences, file))
      continue;
    SCOPED_TRACE(Relative(file));
    TXLSWorkbook book;
    // Passed over here because ReadsWhatXlrdReads already holds such a file's error line against
    // xlrd's dump.
    if (book.Open(file) != 1) continue;
    const std::string copy = dir + "/" + std::to_string(copies.size()) + ".xls";
    ASSERT_EQ(book.SaveAs(copy, xlExcel97), 1);
    copies.emplace_back(file, copy);
  }
  // Sized before the threads start, so dumps[k] belongs to copies[k] and the vector never moves
  // while they write.
  std::vector<std::string> dumps(copies.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < 8; ++i)
    workers.emplace_back([&] {
      for (size_t k; (k = next++) < copies.size();) dumps[k] = test::XlrdDump(copies[k].second);
    });
  for (auto& w : workers) w.join();
  for (size_t k = 0; k < copies.size(); ++k) {
    SCOPED_TRACE(Relative(copies[k].first));
    std::string report;
    // Both sides are xlrd's own dumps, of the original and of the copy, so a difference comes from
    // our reading or saving and not from how two programs print a value.
    EXPECT_TRUE(test::SameDump(dir, XlrdDumps().at(copies[k].first), dumps[k], report)) << report;
  }
  EXPECT_GT(copies.size(), 200u);
}

TEST(ReaderCorpus, KnownRoundTripDifferencesStillDiffer) {
  // Once a saved copy reads the same, its file leaves the table.
  if (!test::HaveTools() || test::CorpusFiles().empty()) GTEST_SKIP() << "needs xlrd and the corpus";
  const std::string dir = test::ScratchDir("reader-roundtrip-known");
  for (const auto& [file, expected] : XlrdDumps()) {
    const char* cause = KnownCause(kKnownRoundTripDifferences, file);
    // While the table is empty every file stops here and the test passes without saving anything.
    if (!cause) continue;
    SCOPED_TRACE(Relative(file) + ": " + cause);
    TXLSWorkbook book;
    // An open that fails ends the test, unlike in SavedCopiesReadTheSameInXlrd: a listed file must
    // get as far as a saved copy for the difference to mean anything.
    ASSERT_EQ(book.Open(file), 1);
    const std::string copy = dir + "/copy.xls";
    ASSERT_EQ(book.SaveAs(copy, xlExcel97), 1);
    std::string report;
    EXPECT_FALSE(test::SameDump(dir, expected, test::XlrdDump(copy), report));
  }
}

TEST(ReaderCorpus, EncryptedFiles) {
  struct Case {
    const char* file;
    std::u16string password;
    int result;
    int row, col;
    const char16_t* text;  // the start of a text cell of sheet 1, or a number when null
    double number;
  };
  // One password of 32 characters, which must be refused with its own code, -1004, and not as a
  // wrong password, -1005.
  const std::u16string tooLong(32, u'p');
  // An empty password gives -1003 where the file needs one of its own, yet 50833.xls opens with
  // it. "Password" against "password" shows that case matters.
  const Case cases[] = {
      {"poi/password.xls", u"password", 1, 4, 3, u"A ZIP bomb", 0},
      {"poi/password.xls", u"", -1003, 0, 0, nullptr, 0},
      {"poi/password.xls", u"Password", -1005, 0, 0, nullptr, 0},
      {"poi/password.xls", tooLong, -1004, 0, 0, nullptr, 0},
      {"poi/xor-encryption-abc.xls", u"abc", 1, 2, 0, nullptr, 3.0},
      {"poi/xor-encryption-abc.xls", u"", -1003, 0, 0, nullptr, 0},
      {"poi/xor-encryption-abc.xls", u"abd", -1005, 0, 0, nullptr, 0},
      {"poi/50833.xls", u"", 1, 0, 0, u"test cell value", 0},  // the default password
      {"poi/35897-type4.xls", u"freedom", -1005, 0, 0, nullptr, 0},  // CryptoAPI RC4
  };
  for (const Case& c : cases) {
    const std::string path = test::CorpusDir() + "/" + c.file;
    // The skip leaves the whole test at the first missing file, not just this case.
    if (test::ReadFile(path).empty()) GTEST_SKIP() << "no corpus";
    SCOPED_TRACE(std::string(c.file) + " with a password of " + std::to_string(c.password.size()));
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(path, c.password), c.result);
    // A refused file has no cells to check; its row, col, text and number are fillers.
    if (c.result != 1) continue;
    auto sheet = book.GetWorksheets().Get(1);
    ASSERT_NE(sheet, nullptr);
    TXLSCellRef* cell = TXLSWorksheet::Of(*sheet).Cells().GetValue(c.row, c.col);
    ASSERT_NE(cell, nullptr);
    const Variant v = cell->GetValue(TXLSWorksheet::Of(*sheet).Cells(), uint16_t(c.row), uint8_t(c.col));
    // Only the start of the text is compared, over the length of the expected string. A shorter
    // cell text still fails, since substr then returns all of it.
    if (c.text)
      EXPECT_EQ(v.ToString().substr(0, std::u16string_view(c.text).size()), c.text);
    else
      EXPECT_EQ(v, Variant(c.number));
  }
}

}  // namespace
}  // namespace tessel
