// Shared helpers of the test programs: scratch files, external commands, the
// independent checks and the corpus of files written by other programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::test {

// The independent checks (tests/tools) and the corpus (tests/corpus).
std::string ToolPath(const std::string& tool);    // tests/tools/<tool>
std::string CorpusDir();                          // tests/corpus
std::string Python();                             // the interpreter that has xlrd and olefile
bool HaveTools();                                 // python3 with xlrd and olefile
bool HaveLibreOffice();                           // soffice on PATH
bool HaveGnumeric();                              // ssconvert on PATH

// A fresh, empty scratch folder for one test (under the build tree).
std::string ScratchDir(const std::string& name);

// Runs a shell command; returns its exit status and, when given, its standard output.
int Run(const std::string& command, std::string* output = nullptr);
std::string Quote(const std::string& s);          // single-quoted for the shell

std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// LibreOffice headless: converts `input` to `format` ("csv", "xls", ...) into
// `outDir` with a private profile (so tests may run side by side). Returns the
// path of the converted file, empty on failure.
std::string LibreOfficeConvert(const std::string& input, const std::string& format,
                               const std::string& outDir);

// gnumeric's ssconvert: the first sheet of `input` calculated anew
// (--recalc) as CSV into `outDir`. Returns the CSV's path, empty on failure.
std::string GnumericRecalcCsv(const std::string& input, const std::string& outDir);

// The independent record-frame check (biff_records.py --check --padded): "ok\n" or its problems.
std::string BiffCheck(const std::string& file);

// xlrd's view of a file (the dump format of the independent check).
std::string XlrdDump(const std::string& file);

// compare_dump's verdict on two dumps (written into `dir`); its report on failure.
bool SameDump(const std::string& dir, const std::string& expected, const std::string& actual, std::string& report);

// The rows of CSV text as LibreOffice and ssconvert write it: fields with a
// comma, a quote or a line break quoted, quotes doubled; ReadCsv reads a file.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);
std::vector<std::vector<std::string>> ReadCsv(const std::string& path);

// Every corpus file (*.xls), sorted.
std::vector<std::string> CorpusFiles();

}  // namespace tessel::test
