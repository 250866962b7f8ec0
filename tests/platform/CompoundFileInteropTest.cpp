// The compound-document writer and reader held against independent programs:
// olefile reads what we write, we read the corpus files other programs wrote
// (and damaged copies of them), and a document LibreOffice writes.
#include "platform/CompoundFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

namespace tessel::platform {
namespace {

// olefile's view of each file: "F path", then "X" when it cannot open it, or a
// line per element: "D names" for a storage, "S names size" plus the length and
// CRC-32 of the bytes it reads (or "err") for a stream. Names are the UTF-16LE
// hex of each path component, joined by '/'.
constexpr const char* kOlefileDump = R"PY(
import sys, zlib, olefile
for path in sys.argv[1:]:
    print("F", path)
    try:
        ole = olefile.OleFileIO(path)
    except Exception as e:
        print("X", type(e).__name__)
        continue
    for p in ole.listdir(streams=True, storages=True):
        name = "/".join(s.encode("utf-16-le", "surrogatepass").hex() for s in p)
        if ole.get_type(p) == olefile.STGTY_STREAM:
            size = ole.get_size(p)
            try:
                d = ole.openstream(p).read()
                print("S", name, size, len(d), zlib.crc32(d))
            except Exception:
                print("S", name, size, "err")
        else:
            print("D", name)
    ole.close()
)PY";

std::string Hex(std::u16string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char16_t c : s)
    for (int b : {c & 0xFF, c >> 8}) out += digits[b >> 4], out += digits[b & 15];
  return out;
}

uint32_t Crc(const std::vector<uint8_t>& d) {
  return static_cast<uint32_t>(crc32(0, d.data(), static_cast<uInt>(d.size())));
}

std::string StreamLine(const std::string& name, uint64_t size, const std::vector<uint8_t>& d) {
  return "S " + name + " " + std::to_string(size) + " " + std::to_string(d.size()) + " " +
         std::to_string(Crc(d));
}

// Per file: the sorted element lines, or {"X"} when olefile could not open it.
std::map<std::string, std::vector<std::string>> OlefileDump(const std::vector<std::string>& files) {
  std::string cmd = test::Python() + " -c " + test::Quote(kOlefileDump);
  for (const auto& f : files) cmd += " " + test::Quote(f);
  std::string out;
  EXPECT_EQ(test::Run(cmd + " 2>/dev/null", &out), 0);
  std::map<std::string, std::vector<std::string>> result;
  std::istringstream in(out);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.rfind("F ", 0) == 0) current = line.substr(2), result[current];
    else result[current].push_back(line);
  }
  for (auto& [f, lines] : result) std::sort(lines.begin(), lines.end());
  return result;
}

// Our reader's view in the same form; a stream we cannot read gives "S names size err".
std::vector<std::string> OurDump(const CompoundReader& r) {
  std::vector<std::string> lines;
  std::vector<std::pair<int, std::string>> todo{{CompoundReader::RootId, ""}};
  while (!todo.empty()) {
    auto [id, prefix] = todo.back();
    todo.pop_back();
    for (const auto& e : r.Children(id)) {
      const std::string name = prefix + Hex(e.name);
      if (e.isStorage) {
        lines.push_back("D " + name);
        todo.emplace_back(e.id, name + "/");
        continue;
      }
      std::vector<uint8_t> d;
      if (r.ReadStream(e.id, d) == 1) lines.push_back(StreamLine(name, e.size, d));
      else lines.push_back("S " + name + " " + std::to_string(e.size) + " err");
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Copies everything below `storage` of a document into a writer's storage, as
// the workbook does with the storages it keeps. False when an element could not
// be read or its name was refused.
bool CopyTree(const CompoundReader& r, int storage, CompoundWriter::Storage& to) {
  for (const auto& e : r.Children(storage)) {
    if (e.isStorage) {
      auto& sub = to.AddStorage(e.name);
      if (!sub.IsValid() || !CopyTree(r, e.id, sub)) return false;
    } else {
      std::vector<uint8_t> d;
      if (r.ReadStream(e.id, d) != 1 || !to.AddStream(e.name, std::move(d))) return false;
    }
  }
  return true;
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

// --------------------------------------------------------- olefile reads ours

class OlefileReadsOurs : public testing::TestWithParam<int> {};

TEST_P(OlefileReadsOurs, NestedTreeAroundTheMiniStreamCutoff) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with olefile is not available";
  struct Item { std::vector<std::u16string> path; bool storage; size_t size; };
  const Item items[] = {
      {{u"Workbook"}, false, 4096},
      {{u"Small"}, false, 4095},
      {{u"Empty"}, false, 0},
      {{u"\x05SummaryInformation"}, false, 236},
      {{u"_VBA_PROJECT_CUR"}, true, 0},
      {{u"_VBA_PROJECT_CUR", u"PROJECT"}, false, 500},
      {{u"_VBA_PROJECT_CUR", u"VBA"}, true, 0},
      {{u"_VBA_PROJECT_CUR", u"VBA", u"dir"}, false, 4097},
      {{u"_VBA_PROJECT_CUR", u"VBA", u"Module\u00e91"}, false, 12000},
      {{u"_VBA_PROJECT_CUR", u"VBA", u"Deep"}, true, 0},
      {{u"_VBA_PROJECT_CUR", u"VBA", u"Deep", u"leaf"}, false, 64},
  };
  CompoundWriter w(GetParam());
  std::vector<std::string> expected;
  std::map<std::vector<std::u16string>, CompoundWriter::Storage*> storages{{{}, &w.Root()}};
  uint32_t seed = 1;
  for (const auto& it : items) {
    std::string name;
    for (const auto& part : it.path) name += (name.empty() ? "" : "/") + Hex(part);
    CompoundWriter::Storage* parent =
        storages.at(std::vector<std::u16string>(it.path.begin(), it.path.end() - 1));
    if (it.storage) {
      CompoundWriter::Storage& s = parent->AddStorage(it.path.back());
      ASSERT_TRUE(s.IsValid());
      storages[it.path] = &s;
      expected.push_back("D " + name);
    } else {
      const auto data = Pattern(it.size, seed++);
      expected.push_back(StreamLine(name, it.size, data));
      ASSERT_TRUE(parent->AddStream(it.path.back(), data));
    }
  }
  std::sort(expected.begin(), expected.end());
  const std::string file = test::ScratchDir("cfb_olefile_tree_v" + std::to_string(GetParam())) + "/t.cfb";
  ASSERT_EQ(w.SaveToFile(file), 1);
  auto dump = OlefileDump({file});
  EXPECT_EQ(dump[file], expected);
  // Our reader agrees.
  CompoundReader r;
  ASSERT_EQ(r.OpenFile(file), 1);
  EXPECT_EQ(OurDump(r), expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, OlefileReadsOurs, testing::Values(3, 4),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST(OlefileReadsOursDifat, StreamOverSevenMegabytes) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with olefile is not available";
  const auto data = Pattern(7'600'000, 11);
  std::vector<std::span<const uint8_t>> chunks;
  for (size_t off = 0; off < data.size(); off += 4048)
    chunks.emplace_back(data.data() + off, std::min<size_t>(4048, data.size() - off));
  CompoundWriter w;
  ASSERT_TRUE(w.Root().AddStreamChunks(u"Workbook", chunks));
  ASSERT_TRUE(w.Root().AddStream(u"\x05SummaryInformation", Pattern(300, 12)));
  const std::string file = test::ScratchDir("cfb_olefile_difat") + "/big.xls";
  ASSERT_EQ(w.SaveToFile(file), 1);
  std::vector<std::string> expected = {
      StreamLine(Hex(u"Workbook"), data.size(), data),
      StreamLine(Hex(u"\x05SummaryInformation"), 300, Pattern(300, 12))};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(OlefileDump({file})[file], expected);
  const auto bytes = test::ReadFile(file);
  ASSERT_GT(bytes.size(), 76u);
  EXPECT_GE(bytes[72], 1);  // DIFAT sectors in use
}

// ------------------------------------------------------------ corpus, ours reads

int FindWorkbook(const CompoundReader& r) {
  const int id = r.Find(CompoundReader::RootId, u"Workbook");
  return id >= 0 ? id : r.Find(CompoundReader::RootId, u"Book");
}

TEST(CompoundCorpus, EveryFileOpensOrIsRefused) {
  const auto files = test::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  size_t opened = 0, workbooks = 0;
  for (const auto& f : files) {
    CompoundReader r;
    const int res = r.OpenFile(f);
    EXPECT_TRUE(res == 1 || res < 0) << f;
    if (res != 1) continue;
    ++opened;
    OurDump(r);  // every element listed and every stream read without a crash
    std::vector<uint8_t> d;
    if (r.ReadStream(FindWorkbook(r), d) == 1) ++workbooks;
  }
  EXPECT_GT(opened, files.size() / 2);
  EXPECT_GT(workbooks, files.size() / 2);
}

TEST(CompoundCorpus, SameTreeAndBytesAsOlefile) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with olefile is not available";
  const auto files = test::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  auto dumps = OlefileDump(files);
  size_t compared = 0;
  for (const auto& f : files) {
    auto theirs = dumps[f];
    if (theirs.size() == 1 && theirs[0].rfind("X", 0) == 0) continue;  // olefile refuses it
    // olefile hands out what a stream's chain holds when the chain is shorter
    // than the stream's size; we refuse such a stream.
    for (auto& line : theirs) {
      std::istringstream in(line);
      std::string kind, name, size, length;
      if (in >> kind >> name >> size >> length && kind == "S" && length != size)
        line = "S " + name + " " + size + " err";
    }
    std::sort(theirs.begin(), theirs.end());
    CompoundReader r;
    if (r.OpenFile(f) != 1) {
      ADD_FAILURE() << f << ": olefile opens it";
      continue;
    }
    const auto ours = OurDump(r);
    EXPECT_EQ(ours, theirs) << f;
    // Where olefile finds the workbook stream at the top, so does a lookup ignoring case.
    const bool theirWorkbook = std::any_of(theirs.begin(), theirs.end(), [](const std::string& l) {
      return l.rfind("S " + Hex(u"Workbook") + " ", 0) == 0 || l.rfind("S " + Hex(u"Book") + " ", 0) == 0;
    });
    if (theirWorkbook) {
      EXPECT_GE(FindWorkbook(r), 0) << f;
    }
    ++compared;
  }
  EXPECT_GT(compared, files.size() / 2);
}

TEST(CompoundCorpus, CopiesOfFilesWithStoragesListTheSameInOlefile) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with olefile is not available";
  const auto files = test::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  // Files with sub-storages (VBA projects, embedded objects) copied through the writer.
  const std::string dir = test::ScratchDir("cfb_corpus_copies");
  std::vector<std::string> originals, copies;
  for (const auto& f : files) {
    CompoundReader r;
    if (r.OpenFile(f) != 1) continue;
    const auto kids = r.Children(CompoundReader::RootId);
    if (std::none_of(kids.begin(), kids.end(), [](const auto& e) { return e.isStorage; })) continue;
    CompoundWriter w;
    if (!CopyTree(r, CompoundReader::RootId, w.Root())) continue;  // a damaged element
    const std::string copy = dir + "/" + std::to_string(copies.size()) + ".xls";
    ASSERT_EQ(w.SaveToFile(copy), 1) << f;
    originals.push_back(f);
    copies.push_back(copy);
    if (copies.size() == 12) break;
  }
  ASSERT_FALSE(copies.empty());
  std::vector<std::string> both = originals;
  both.insert(both.end(), copies.begin(), copies.end());
  auto dumps = OlefileDump(both);
  for (size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(dumps[copies[i]], dumps[originals[i]]) << originals[i];
    CompoundReader r;
    ASSERT_EQ(r.OpenFile(copies[i]), 1);
    EXPECT_EQ(OurDump(r), dumps[originals[i]]) << originals[i];
  }
}

TEST(CompoundCorpus, TruncatedAtEverySectorBoundary) {
  const auto files = test::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  // Real files with a mini stream, a storage and a regular workbook stream.
  size_t checked = 0;
  for (const auto& f : files) {
    // Files written by real programs, not the ones damaged on purpose.
    if (f.find("fuzz") != f.npos || f.find("crash") != f.npos || f.find("xls2csv") != f.npos) continue;
    const auto full = test::ReadFile(f);
    if (full.size() < 8 * 512 || full.size() > 200 * 1024) continue;
    CompoundReader whole;
    if (whole.OpenMemory(full) != 1) continue;
    const auto kids = whole.Children(CompoundReader::RootId);
    const bool hasStorage = std::any_of(kids.begin(), kids.end(), [](auto& e) { return e.isStorage; });
    const bool hasSmall = std::any_of(kids.begin(), kids.end(), [](auto& e) { return !e.isStorage && e.size > 0 && e.size < 4096; });
    std::vector<uint8_t> workbook;
    if (!hasStorage || !hasSmall || whole.ReadStream(FindWorkbook(whole), workbook) != 1) continue;
    std::map<int, std::vector<uint8_t>> streams;  // every readable stream of the whole file
    std::vector<int> todo{CompoundReader::RootId};
    while (!todo.empty()) {
      const int id = todo.back();
      todo.pop_back();
      for (const auto& e : whole.Children(id)) {
        if (e.isStorage) todo.push_back(e.id);
        else if (std::vector<uint8_t> d; whole.ReadStream(e.id, d) == 1) streams[e.id] = std::move(d);
      }
    }
    for (size_t cut = 0; cut < full.size(); cut += 512) {
      CompoundReader r;
      const int res = r.OpenMemory(std::vector<uint8_t>(full.begin(), full.begin() + cut));
      ASSERT_TRUE(res == 1 || res < 0) << f << " cut at " << cut;
      if (res != 1) continue;
      // Whatever still reads is what the whole file holds.
      for (const auto& [id, data] : streams) {
        std::vector<uint8_t> d;
        const int s = r.ReadStream(id, d);
        ASSERT_TRUE(s == 1 || s < 0) << f << " cut at " << cut;
        if (s == 1) {
          EXPECT_EQ(d, data) << f << " cut at " << cut << " stream " << id;
        }
      }
    }
    if (++checked == 3) break;
  }
  EXPECT_GT(checked, 0u);
}

// ------------------------------------------------------- a LibreOffice document

TEST(CompoundLibreOffice, ReadsTheWorkbookItWrites) {
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "soffice is not installed";
  const std::string dir = test::ScratchDir("cfb_libreoffice");
  ASSERT_TRUE(test::WriteFile(dir + "/book.csv", {'a', ',', 'b', '\n', '1', ',', '2', '\n'}));
  // A profile of its own, so runs beside other soffice users do not collide.
  const std::string cmd = "cd " + test::Quote(dir) +
                          " && HOME=" + test::Quote(dir) +
                          " timeout 180 soffice -env:UserInstallation=file://" + dir +
                          "/profile --headless --convert-to xls book.csv >/dev/null 2>&1";
  ASSERT_EQ(test::Run(cmd), 0);
  const std::string file = dir + "/book.xls";
  CompoundReader r;
  ASSERT_EQ(r.OpenFile(file), 1);
  const int id = r.Find(CompoundReader::RootId, u"workbook");
  ASSERT_GE(id, 0);
  std::vector<uint8_t> d;
  ASSERT_EQ(r.ReadStream(id, d), 1);
  ASSERT_GE(d.size(), 4u);
  EXPECT_EQ(d[0] | (d[1] << 8), 0x0809);  // the stream opens with a BOF record
  if (test::HaveTools()) {
    EXPECT_EQ(OurDump(r), OlefileDump({file})[file]);
  }
}

TEST(CompoundLibreOffice, OpensTheDocumentsWeWrite) {
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "soffice is not installed";
  const std::string dir = test::ScratchDir("cfb_libreoffice_ours");
  const std::string csv = "name,value\nalpha,1\nbeta,2.5\n";
  ASSERT_TRUE(test::WriteFile(dir + "/in.csv", std::vector<uint8_t>(csv.begin(), csv.end())));
  auto soffice = [&dir](const std::string& args) {
    return test::Run("cd " + test::Quote(dir) + " && HOME=" + test::Quote(dir) +
                     " timeout 180 soffice -env:UserInstallation=file://" + dir +
                     "/profile --headless " + args + " >/dev/null 2>&1");
  };
  ASSERT_EQ(soffice("--convert-to xls in.csv"), 0);
  // Its workbook, and every other element, rewritten through our writer; a
  // large filler stream puts the workbook behind a DIFAT-sized FAT.
  CompoundReader r;
  ASSERT_EQ(r.OpenFile(dir + "/in.xls"), 1);
  CompoundWriter w;
  ASSERT_TRUE(CopyTree(r, CompoundReader::RootId, w.Root()));
  const auto filler = Pattern(7'400'000, 5);
  ASSERT_TRUE(w.Root().AddStreamChunks(u"Filler", {{filler.data(), filler.size()}}));
  std::filesystem::create_directories(dir + "/ours");
  ASSERT_EQ(w.SaveToFile(dir + "/ours/copy.xls"), 1);
  ASSERT_EQ(soffice("--convert-to csv --outdir ours ours/copy.xls"), 0);
  auto back = test::ReadFile(dir + "/ours/copy.csv");
  std::string text(back.begin(), back.end());
  std::erase(text, '\r');
  EXPECT_EQ(text, csv);
}

}  // namespace
}  // namespace tessel::platform
