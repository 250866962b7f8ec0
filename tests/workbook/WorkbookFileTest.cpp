// Saving to and opening from the file system: name lengths, symbolic links, a
// file-size limit, and names that are bytes rather than UTF-8.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

void SetA1(TXLSWorkbook& wb, double value) {
  if (wb.GetWorksheets().GetCount() == 0) wb.GetWorksheets().Add();
  wb.GetWorksheets().Get(1)->Cells(1, 1)->SetValue(Variant(value));
}

// A1 of the workbook at `path`, NaN when it does not open.
double OpenA1(const std::string& path) {
  TXLSWorkbook wb;
  if (wb.Open(path) != 1) return std::nan("");
  return wb.GetWorksheets().Get(1)->Cells(1, 1)->GetValue().AsDouble();
}

// Names in `dir` as the file system's bytes.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

void Clear(const std::string& dir) {
  for (const std::string& name : Listing(dir)) fs::remove_all(dir + "/" + name);
}

// The temporary name must fit beside any name the target may have: a name of 255
// bytes (the limit of one path component) saves, one byte more is refused cleanly.
TEST(WorkbookFile, NamesUpToTheComponentLimitSave) {
  const std::string dir = test::ScratchDir("file-long-names");
  for (size_t length : {1, 245, 246, 250, 255}) {
    SCOPED_TRACE(length);
    std::string file(length, 'n');
    if (length > 4) file.replace(length - 4, 4, ".xls");
    const std::string path = dir + "/" + file;
    TXLSWorkbook wb;
    SetA1(wb, static_cast<double>(length));
    EXPECT_EQ(wb.SaveAs(path, 2), 1);
    EXPECT_EQ(OpenA1(path), static_cast<double>(length));
    // Saving over the existing file goes through a temporary file too.
    SetA1(wb, -static_cast<double>(length));
    EXPECT_EQ(wb.Save(), 1);
    EXPECT_EQ(OpenA1(path), -static_cast<double>(length));
    EXPECT_EQ(Listing(dir), std::set<std::string>{file});
    fs::remove(path);
  }
  TXLSWorkbook wb;
  EXPECT_EQ(wb.SaveAs(dir + "/" + std::string(256, 'n'), 2), -2);
  EXPECT_TRUE(Listing(dir).empty());
}

// A save through a link writes the file the link names and leaves the link; the
// temporary file is made beside the target (a rename cannot cross file systems).
TEST(WorkbookFile, SavingThroughALinkWritesItsTarget) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name in the folder -> link text
    std::string target;                                      // relative to the folder
    bool targetExists;
  };
  const std::string dir = test::ScratchDir("file-links");
  const Case cases[] = {
      {"relative", {{"book.xls", "real/target.xls"}}, "real/target.xls", true},
      {"absolute", {{"book.xls", dir + "/real/target.xls"}}, "real/target.xls", true},
      {"relative to the link's folder", {{"sub/book.xls", "../real/target.xls"}}, "real/target.xls", true},
      {"link to a link", {{"book.xls", "hop.xls"}, {"hop.xls", "real/target.xls"}}, "real/target.xls", true},
      {"dangling: the target is created", {{"book.xls", "real/new.xls"}}, "real/new.xls", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear(dir);
    fs::create_directories(dir + "/real");
    fs::create_directories(dir + "/sub");
    const std::string target = dir + "/" + c.target;
    if (c.targetExists) {
      TXLSWorkbook old;
      SetA1(old, 1);
      ASSERT_EQ(old.SaveAs(target, 2), 1);
      ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    }
    for (const auto& [name, to] : c.links) fs::create_symlink(to, dir + "/" + name);
    const std::string link = dir + "/" + c.links.front().first;

    TXLSWorkbook wb;
    SetA1(wb, 2);
    EXPECT_EQ(wb.SaveAs(link, 2), 1);
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir + "/" + name)) << name;
      EXPECT_EQ(fs::read_symlink(dir + "/" + name).string(), to);
    }
    EXPECT_EQ(OpenA1(target), 2);
    EXPECT_EQ(OpenA1(link), 2);
    if (c.targetExists) {
      EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    EXPECT_EQ(Listing(dir + "/real"), std::set<std::string>{fs::path(target).filename().string()});
  }

  // A loop of links names no file.
  Clear(dir);
  fs::create_symlink("b.xls", dir + "/a.xls");
  fs::create_symlink("a.xls", dir + "/b.xls");
  TXLSWorkbook wb;
  EXPECT_EQ(wb.SaveAs(dir + "/a.xls", 2), -2);
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"a.xls", "b.xls"}));
}

// Past RLIMIT_FSIZE a write raises SIGXFSZ, whose default ends the process. The save
// must instead fail with -1, remove its temporary file and keep the old file. Run in
// a child so that the limit and any signal stay there.
TEST(WorkbookFile, FileSizeLimitFailsTheSaveAndKeepsTheOldFile) {
  const std::string dir = test::ScratchDir("file-size-limit");
  const std::string path = dir + "/book.xls";
  {
    TXLSWorkbook old;
    SetA1(old, 1);
    ASSERT_EQ(old.SaveAs(path, 2), 1);
  }
  const auto before = test::ReadFile(path);
  TXLSWorkbook wb;
  SetA1(wb, 2);
  for (int row = 2; row <= 5000; ++row) wb.GetWorksheets().Get(1)->Cells(row, 1)->SetValue(Variant(row + 0.5));
  TMemoryStream whole;
  ASSERT_EQ(wb.SaveAs(whole, 2), 1);
  const rlim_t limit = 16 * 1024;
  ASSERT_GT(static_cast<rlim_t>(whole.GetSize()), 2 * limit);
  ASSERT_GT(limit, before.size());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit small{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(10);
    if (wb.SaveAs(path, 2) != -1) ::_exit(11);
    struct sigaction now {};
    if (::sigaction(SIGXFSZ, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) ::_exit(12);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setrlimit, 11 save result, 12 disposition not restored";
  EXPECT_EQ(test::ReadFile(path), before);
  EXPECT_EQ(Listing(dir), std::set<std::string>{"book.xls"});
}

// Names are the file system's bytes on both sides: what saves under a name reopens under it.
TEST(WorkbookFile, NamesThatAreNotUtf8SaveAndReopen) {
  const std::string dir = test::ScratchDir("file-byte-names");
  const std::string names[] = {
      "\xFF.xls",             // never valid in UTF-8
      "caf\xE9.xls",          // Latin-1
      "\xC3\x28.xls",         // a lead byte without its continuation
      "\xED\xA0\x80.xls",     // an encoded surrogate
      "euro-\xE2\x82\xAC.xls",  // valid UTF-8, for comparison
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    const std::string path = dir + "/" + name;
    TXLSWorkbook wb;
    SetA1(wb, 3);
    ASSERT_EQ(wb.SaveAs(path, 2), 1);
    EXPECT_EQ(Listing(dir), std::set<std::string>{name});
    TXLSWorkbook back;
    ASSERT_EQ(back.Open(path), 1);
    EXPECT_EQ(back.GetWorksheets().Get(1)->Cells(1, 1)->GetValue().AsDouble(), 3);
    EXPECT_EQ(back.GetFileName(), path);
    SetA1(back, 4);
    EXPECT_EQ(back.Save(), 1);
    EXPECT_EQ(OpenA1(path), 4);
    fs::remove(path);
  }
}

}  // namespace
}  // namespace tessel
