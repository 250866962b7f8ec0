// The example programs as a user runs them: convert's copies read the same in
// xlrd as the originals, and the exit codes and messages of help, bad
// arguments and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../examples/Utf8.h"
#include "support/TestSupport.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

// Puts together shell commands for the built example programs, runs them and checks the exit code,
// the captured text and the files left behind. ExamplePath finds the binary, RunExample builds the
// command, and RunStdout and RunStderr choose the redirection, so a test sees one stream at a
// time. The fixture skips its tests when the binaries are absent; the UTF-8 table at the end calls
// the converter directly and needs none. Tests that write files do so in a scratch directory with
// a name of their own.
std::string ExamplePath(const std::string& name) {
  // The examples folder is a sibling of the test folder: with TESSEL_TEST_TMP at /build/tmp,
  // "dump" becomes /build/examples/dump. A trailing slash on the macro would break this, as
  // parent_path would then strip only the slash.
  return (fs::path(TESSEL_TEST_TMP).parent_path() / "examples" / name).string();
}

// Runs an example with arguments (already quoted); stdout, stderr or both go to `output`.
int RunExample(const std::string& name, const std::string& args, std::string* output, const char* redirect) {
  // Only the program path is quoted here. The arguments go in as they are, so one string can carry
  // several of them or none, and the shell interprets the redirection at the end.
  return test::Run(test::Quote(ExamplePath(name)) + " " + args + " " + redirect, output);
}
int RunStdout(const std::string& name, const std::string& args, std::string* out) {
  return RunExample(name, args, out, "2>/dev/null");
}
int RunStderr(const std::string& name, const std::string& args, std::string* err) {
  // The order matters: stderr is first pointed at the captured stdout, then stdout alone is
  // dropped. The other way round, both would end in /dev/null.
  return RunExample(name, args, err, "2>&1 >/dev/null");
}

class Examples : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a build without the examples
    // reports skipped tests, not failed ones.
    if (!fs::exists(ExamplePath("convert")) || !fs::exists(ExamplePath("dump"))) GTEST_SKIP() << "examples not built";
  }
};

TEST_F(Examples, ConvertKeepsWhatXlrdReads) {
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd tools not available";
  struct Case {
    const char* file;
    const char* options;
  };
  const Case cases[] = {
      {"libxls/mtcars.xls", ""},                  {"libxls/mtcars.xls", "--biff5"},
      {"libxls/dates-1904.xls", ""},              {"libxls/biff5-label-records.xls", ""},
      {"libxls/biff5-label-records.xls", "--biff5"}, {"libxls/utf8-sheet-names.xls", ""},
      {"poi/3dFormulas.xls", ""},
  };
  const std::string dir = test::ScratchDir("examples_convert");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.options);
    const std::string in = test::CorpusDir() + "/" + c.file, out = dir + "/copy.xls";
    const std::string expected = test::XlrdDump(in);
    // The original must be readable first; otherwise two failed reads could compare as equal
    // dumps.
    ASSERT_EQ(expected.find("error\t"), std::string::npos) << expected;
    // The cases share one output path, so a copy left by the previous case could pass for one that
    // this run never wrote.
    fs::remove(out);
    std::string err;
    ASSERT_EQ(RunStderr("convert", test::Quote(in) + " " + test::Quote(out) + " " + c.options, &err), 0) << err;
    std::string report;
    EXPECT_TRUE(test::SameDump(dir, expected, test::XlrdDump(out), report)) << report;
  }
}

TEST_F(Examples, ConvertDecryptsWithThePassword) {
  if (!test::HaveTools()) GTEST_SKIP() << "xlrd tools not available";
  const std::string dir = test::ScratchDir("examples_convert_password");
  // The input is quoted at once because it is used only in commands. The output stays bare, since
  // XlrdDump also needs it as a plain path.
  const std::string in = test::Quote(test::CorpusDir() + "/poi/password.xls"), out = dir + "/plain.xls";
  std::string err;
  ASSERT_EQ(RunStderr("convert", in + " " + test::Quote(out) + " --password password", &err), 0) << err;
  // XlrdDump is given no password, so finding the text shows that the copy was saved unencrypted.
  const std::string dump = test::XlrdDump(out);
  EXPECT_NE(dump.find("A ZIP bomb"), std::string::npos) << dump;

  // A wrong password: the code and its text, and no output file.
  const std::string none = dir + "/none.xls";
  // The wrong password differs only in the case of its first letter, so this also checks that case
  // counts.
  EXPECT_EQ(RunStderr("convert", in + " " + test::Quote(none) + " --password Password", &err), 1);
  EXPECT_NE(err.find("-1005 wrong password"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(none));
}

TEST_F(Examples, HelpGoesToStdoutAndSucceeds) {
  for (const char* program : {"dump", "convert"})
    for (const char* flag : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(program) + " " + flag);
      std::string out;
      EXPECT_EQ(RunStdout(program, flag, &out), 0);
      // With a start position of 0, rfind can match only at the beginning, so 0 means that the
      // output starts with the usage line.
      EXPECT_EQ(out.rfind("usage: ", 0), 0u) << out;
    }
}

TEST_F(Examples, BadArgumentsPrintUsageOnStderr) {
  struct Case {
    const char* program;
    const char* args;
  };
  // The cases cover missing and surplus file names, unknown options, --password without its value,
  // and --unicode with an .xls output, which takes no such option.
  const Case cases[] = {
      {"dump", ""},          {"dump", "--bogus x.xls"},  {"dump", "a.xls b.xls"}, {"dump", "a.xls --password"},
      {"convert", ""},       {"convert", "in.xls"},       {"convert", "a b c"},    {"convert", "in.xls out.xls --x"},
      {"convert", "in.xls out.xls --password"}, {"convert", "in.xls out.xls --unicode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    std::string out, err;
    // Exit code 2 marks a mistake in the arguments; work that was started and failed gives 1.
    EXPECT_EQ(RunStdout(c.program, c.args, &out), 2);
    EXPECT_EQ(out, "");
    // Each helper captures one stream, so a second run is needed to see stderr. Its exit code was
    // already checked above.
    RunStderr(c.program, c.args, &err);
    EXPECT_NE(err.find("usage: "), std::string::npos) << err;
  }
}

// Formats without a writer yet and names without a known extension fail before
// the input is read, and write nothing.
TEST_F(Examples, ConvertRefusesFormatsItCannotWrite) {
  const std::string dir = test::ScratchDir("examples_convert_formats");
  const std::string in = test::Quote(test::CorpusDir() + "/libxls/mtcars.xls");
  struct Case {
    const char* out;
    const char* message;
  };
  const Case cases[] = {
      {"a.xlsx", "unknown output format .xlsx"},
      {"a.txt", "unknown output format .txt"},           {"noext", "unknown output format of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string out = dir + "/" + c.out;
    std::string err;
    EXPECT_EQ(RunStderr("convert", in + " " + test::Quote(out), &err), 1);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// .csv and .tsv write the active sheet's used range: 8-bit, or UTF-16LE with --unicode.
TEST_F(Examples, ConvertWritesCsvAndTsv) {
  const std::string dir = test::ScratchDir("examples_convert_text");
  const std::string in = test::Quote(test::CorpusDir() + "/libxls/mtcars.xls");
  // The options go to the program, while separator and unicode only build the expected bytes, so
  // they must agree within a case.
  struct Case {
    const char* out;
    const char* options;
    char separator;
    bool unicode;
  };
  const Case cases[] = {
      {"a.csv", "", ',', false},
      {"a.TSV", "", '\t', false},
      {"w.csv", "--unicode", ',', true},
      {"w.tsv", "--unicode", '\t', true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string out = dir + "/" + c.out;
    std::string err;
    ASSERT_EQ(RunStderr("convert", in + " " + test::Quote(out) + " " + c.options, &err), 0) << err;
    const char sep = c.separator;
    std::string lines = "mpg,cyl,disp,hp,drat,wt,qsec,vs,am,gear,carb\r\n21,6,160,110,3.9,2.62,16.46,0,1,4,4\r\n";
    // Replacing every comma is enough because none of these values contains one.
    for (char& ch : lines)
      if (ch == ',') ch = sep;
    // The wide form starts with the byte order mark FF FE. Each ASCII character then becomes its
    // own byte and a zero: "m" gives 6D 00, and the 83 characters give 2 + 166 = 168 bytes.
    std::string expected = c.unicode ? "\xFF\xFE" : "";
    for (char ch : lines) {
      expected += ch;
      if (c.unicode) expected += '\0';
    }
    const std::vector<uint8_t> bytes = test::ReadFile(out);
    // The size check has to stop the test, as the range below would otherwise run past the end of
    // a short file. Only the header and first data row are compared.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(expected.size())), expected);
  }
}

// .html and .htm write a page of the shown values (one sheet) or a frameset and its folder.
TEST_F(Examples, ConvertWritesHtml) {
  const std::string dir = test::ScratchDir("examples_convert_html");
  const std::string in = test::Quote(test::CorpusDir() + "/libxls/mtcars.xls");
  std::string err;
  ASSERT_EQ(RunStderr("convert", in + " " + test::Quote(dir + "/a.HTML"), &err), 0) << err;
  const std::vector<uint8_t> bytes = test::ReadFile(dir + "/a.HTML");
  const std::string page(bytes.begin(), bytes.end());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // The bracket before the text and the tag after it tie the match to the whole content of a cell.
  EXPECT_NE(page.find(">mpg</td>"), std::string::npos);
  EXPECT_NE(page.find(">2.62</td>"), std::string::npos);
  // --unicode belongs to the text formats, so with .htm it counts as a usage error.
  EXPECT_EQ(RunStderr("convert", in + " " + test::Quote(dir + "/b.htm") + " --unicode", &err), 2);
}

// .rtf writes one table per sheet.
TEST_F(Examples, ConvertWritesRtf) {
  const std::string dir = test::ScratchDir("examples_convert_rtf");
  const std::string in = test::Quote(test::CorpusDir() + "/libxls/mtcars.xls");
  std::string err;
  ASSERT_EQ(RunStderr("convert", in + " " + test::Quote(dir + "/a.rtf"), &err), 0) << err;
  const std::vector<uint8_t> bytes = test::ReadFile(dir + "/a.rtf");
  const std::string doc(bytes.begin(), bytes.end());
  EXPECT_EQ(doc.rfind("{\\rtf1\\ansi", 0), 0u);
  EXPECT_NE(doc.find("\r\nmpg\\cell"), std::string::npos);
  EXPECT_NE(doc.find("\r\n2.62\\cell"), std::string::npos);
  // The last byte closes the group opened by the header, so not even a line break may follow it.
  EXPECT_EQ(doc.back(), '}');
}

TEST_F(Examples, FailuresNameTheCodeAndItsText) {
  const std::string dir = test::ScratchDir("examples_failures");
  const std::string missing = test::Quote(dir + "/missing.xls");
  std::string err;
  EXPECT_EQ(RunStderr("dump", missing, &err), 1);
  // The space after -3 keeps a longer code such as -30 from matching.
  EXPECT_NE(err.find("dump: cannot open " + dir + "/missing.xls: -3 "), std::string::npos) << err;

  const std::string in = test::Quote(test::CorpusDir() + "/libxls/mtcars.xls");
  // The input is a good file, so the failure comes from the save into a folder that does not
  // exist.
  EXPECT_EQ(RunStderr("convert", in + " " + test::Quote(dir + "/no/such/folder/out.xls"), &err), 1);
  EXPECT_NE(err.find("convert: cannot save " + dir + "/no/such/folder/out.xls: -2 "), std::string::npos) << err;

  // A failed open leaves an existing output as it was.
  const std::string kept = dir + "/kept.xls";
  test::WriteFile(kept, {1, 2, 3});
  // This holds only if convert opens the input before it touches the output.
  EXPECT_EQ(RunStderr("convert", missing + " " + test::Quote(kept), &err), 1);
  EXPECT_EQ(test::ReadFile(kept), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ExamplesUtf8, CommandLineTextToUtf16) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  // Valid text is decoded by value: C3 A4 gives U+00E4, and F0 9F 94 91 gives U+1F511, stored as
  // D83D DD11. Malformed input gives one U+FFFD for each bad byte, not for each sequence, and
  // decoding resumes at the next byte: E2 82 "z" gives two replacements and keeps the "z".
  const Case cases[] = {
      {"password", u"password"},
      {"p\xC3\xA4ss", u"p\u00E4ss"},                  // two bytes
      {"\xD0\xBF\xD0\xB0\xD1\x80", u"\u043F\u0430\u0440"},  // Cyrillic
      {"\xE2\x82\xAC", u"\u20AC"},                    // three bytes
      {"\xF0\x9F\x94\x91", u"\U0001F511"},            // four bytes: a surrogate pair
      {"a\x80z", u"a\uFFFDz"},                        // stray continuation byte
      {"\xC3", u"\uFFFD"},                            // cut sequence
      {"\xE2\x82z", u"\uFFFD\uFFFDz"},                // cut sequence before ASCII
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                  // overlong "/"
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},        // overlong in three bytes
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},        // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(examples::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

}  // namespace
}  // namespace tessel
