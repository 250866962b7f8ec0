/*
 * Gives the tests their scratch folders, file access and CSV parsing, and runs the outside
 * programs that judge a workbook. Those programs are started through Run as shell command lines,
 * with file arguments passed through Quote. Converters report failure as an empty path, while the
 * Python checks hand back the text their script printed. Whether a program is installed is probed
 * once per process and remembered.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace tessel::test {

std::string ToolPath(const std::string& tool) { return std::string(TESSEL_TOOLS_DIR) + "/" + tool; }
std::string CorpusDir() { return TESSEL_CORPUS_DIR; }

// The Debian interpreter, which carries python3-xlrd and python3-olefile; a
// python3 earlier on PATH (pyenv and the like) may not have them.
std::string Python() {
  static const std::string py = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  return py;
}

bool HaveTools() {
  // The script is looked for first, so Python is not started when it is absent.
  static const bool have =
      fs::exists(ToolPath("xlrd_dump.py")) &&
      Run(Python() + " -c 'import xlrd, olefile' >/dev/null 2>&1") == 0;
  return have;
}

bool HaveLibreOffice() {
  static const bool have = Run("command -v soffice >/dev/null 2>&1") == 0;
  return have;
}

bool HaveGnumeric() {
  static const bool have = Run("command -v ssconvert >/dev/null 2>&1") == 0;
  return have;
}

std::string GnumericRecalcCsv(const std::string& input, const std::string& outDir) {
  // The name comes from the input's stem, so a/x.xls and b/x.xls converted into one folder share
  // x.gnumeric.csv.
  const std::string out = outDir + "/" + fs::path(input).stem().string() + ".gnumeric.csv";
  if (Run("ssconvert --recalc " + Quote(input) + " " + Quote(out) + " >/dev/null 2>&1") != 0) return {};
  return fs::exists(out) ? out : std::string();
}

std::string ScratchDir(const std::string& name) {
  fs::path p = fs::path(TESSEL_TEST_TMP) / name;
  std::error_code ec;
  // Errors in removing the old folder are ignored, but create_directories throws if the new one
  // cannot be made.
  fs::remove_all(p, ec);
  fs::create_directories(p);
  return p.string();
}

// Output is appended to `output`, not assigned, so callers clear it first if they reuse a string.
// The result is -1 when the pipe cannot be opened or the command did not exit normally, for
// example when a signal ended it.
int Run(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buf;
  size_t n;
  // The pipe is drained even when no output is wanted; otherwise a command that prints a lot would
  // block or be cut off.
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
    if (output) output->append(buf.data(), n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}

// A file that cannot be opened reads as empty, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

std::string LibreOfficeConvert(const std::string& input, const std::string& format,
                               const std::string& outDir) {
  static int counter = 0;
  // The counter gives each conversion in this process its own profile folder, so calls that share
  // `outDir` do not meet in one profile.
  const std::string profile = outDir + "/lo-profile-" + std::to_string(++counter);
  const std::string cmd = "timeout 180 soffice -env:UserInstallation=file://" + profile +
                          " --headless --norestore --convert-to " + Quote(format) + " --outdir " +
                          Quote(outDir) + " " + Quote(input) + " >/dev/null 2>&1";
  if (Run(cmd) != 0) return {};
  fs::path out = fs::path(outDir) / fs::path(input).stem();
  // Only the part before a colon becomes the extension: "csv:filter" gives ".csv". Appending,
  // rather than replacing an extension, keeps a stem such as "a.b" whole.
  out += "." + format.substr(0, format.find(':'));
  return fs::exists(out) ? out.string() : std::string();
}

std::string BiffCheck(const std::string& file) {
  std::string out;
  // The exit status is ignored because the text is the verdict; with stderr merged in, a Python
  // traceback shows up there too.
  Run(Python() + " " + Quote(ToolPath("biff_records.py")) + " " + Quote(file) + " --check --padded 2>&1", &out);
  return out;
}

std::string XlrdDump(const std::string& file) {
  std::string out;
  Run(Python() + " " + Quote(ToolPath("xlrd_dump.py")) + " " + Quote(file) + " 2>&1", &out);
  return out;
}

bool SameDump(const std::string& dir, const std::string& expected, const std::string& actual, std::string& report) {
  const std::string e = dir + "/expected.txt", a = dir + "/actual.txt";
  WriteFile(e, std::vector<uint8_t>(expected.begin(), expected.end()));
  WriteFile(a, std::vector<uint8_t>(actual.begin(), actual.end()));
  // Run appends, so text from an earlier comparison must go first.
  report.clear();
  return Run(Python() + " " + Quote(ToolPath("compare_dump.py")) + " " + Quote(e) + " " + Quote(a), &report) == 0;
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // The last row is the one being filled, so there must be one from the start.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote inside a quoted field stands for one quote, and the second is skipped:
      // "b""c" reads as b"c. Commas and line breaks in quotes fall through to the field text.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\n') {
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
    } else if (c != '\r') {
      field += c;
    }
  }
  // A last line without its line break.
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  // The row opened after a final line break holds nothing and is dropped: "a\n" gives one row, and
  // empty text gives none.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return ParseCsv(std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  if (!fs::exists(CorpusDir(), ec)) return files;
  for (const auto& e : fs::recursive_directory_iterator(CorpusDir(), ec))
    if (e.is_regular_file() && e.path().extension() == ".xls") files.push_back(e.path().string());
  // Directory iteration has no defined order; sorting keeps the list the same between runs.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace tessel::test
