/*
 * Turns a value, or a run of blocks, into lines of separated text on a stream. Both stream entry
 * points set up the shared state (stream, current line, field flag), write the header, and let
 * Lines gather fields into the current line, which WriteLine encodes and hands to Put. A short
 * write travels up as an exception and becomes -1 at the entry point. The file versions wrap the
 * stream versions with a temporary file and a rename.
 */
#include "export/qxCSV.h"

#include <cstdio>
#include <stdexcept>

#include "platform/CodePage.h"
#include "platform/FormatSettings.h"

namespace tessel {

namespace {
struct WriteFailed : std::runtime_error {
  WriteFailed() : std::runtime_error("write failed") {}
};

// IsArray is tested first because AsArray is only meaningful for an array; a single value passes
// at once.
bool Writable(const Variant& v) { return !v.IsArray() || v.AsArray()->DimCount() == 1 || v.AsArray()->DimCount() == 2; }
}  // namespace

std::u16string WReplaceAll(std::u16string_view Source, std::u16string_view Pattern, std::u16string_view Replacement) {
  // An empty pattern matches at every position without moving i forward, so the loop below would
  // never end.
  if (Pattern.empty()) return std::u16string(Source);
  std::u16string out;
  size_t i = 0;
  // With a"b and the quote doubled, j is 1: "a" and two quotes go out, i becomes 2, and the tail
  // "b" follows after the loop.
  for (size_t j; (j = Source.find(Pattern, i)) != std::u16string_view::npos; i = j + Pattern.size()) {
    out.append(Source.substr(i, j - i));
    out.append(Replacement);
  }
  out.append(Source.substr(i));
  return out;
}

int TXLSCSVSaver::SaveAs(const std::string& FileName, const Variant& Value) {
  // A value of three or more dimensions writes nothing: the file is not touched.
  if (!Writable(Value)) return -1;
  // Written beside the target and renamed over it, so a failure keeps the old file.
  const std::string temp = FileName + ".tmp-csv";
  int result;
  {
    // The inner block closes the file before it is renamed or removed.
    TFileStream file(temp, true);
    if (!file.IsOpen()) return -1;
    result = SaveAs(file, Value);
  }
  if (result != 1 || std::rename(temp.c_str(), FileName.c_str()) != 0) {
    std::remove(temp.c_str());
    return -1;
  }
  return 1;
}

int TXLSCSVSaver::SaveAs(TStream& Stream, const Variant& Value) {
  if (!Writable(Value)) return -1;
  FStream = &Stream;
  FCurLine.clear();
  FHasValue = false;
  bool ok = true;
  try {
    Iterator(Value);
  } catch (const std::exception&) {
    ok = false;
  }
  // The stream belongs to the caller, so no pointer to it outlives the call; an exception may also
  // have left half a line behind.
  FStream = nullptr;
  FCurLine.clear();
  FHasValue = false;
  return ok ? 1 : -1;
}

int TXLSCSVSaver::SaveBlocks(const std::string& FileName, const TBlockSource& Next) {
  const std::string temp = FileName + ".tmp-csv";
  int result;
  {
    TFileStream file(temp, true);
    if (!file.IsOpen()) return -1;
    result = SaveBlocks(file, Next);
  }
  if (result != 1 || std::rename(temp.c_str(), FileName.c_str()) != 0) {
    std::remove(temp.c_str());
    return -1;
  }
  return 1;
}

int TXLSCSVSaver::SaveBlocks(TStream& Stream, const TBlockSource& Next) {
  FStream = &Stream;
  FCurLine.clear();
  FHasValue = false;
  bool ok = true;
  try {
    WriteHeader();
    Variant block;
    // ok is tested first, so Next is not asked again after a block of the wrong shape. Blocks
    // written before it stay in the stream.
    while (ok && Next(block)) {
      if (!Writable(block)) ok = false;
      else Lines(block);
    }
  } catch (const std::exception&) {
    ok = false;
  }
  FStream = nullptr;
  FCurLine.clear();
  FHasValue = false;
  return ok ? 1 : -1;
}

bool TXLSCSVSaver::Iterator(const Variant& Value) {
  WriteHeader();
  Lines(Value);
  return true;
}

void TXLSCSVSaver::Lines(const Variant& Value) {
  if (!Value.IsArray()) {
    AddField(Value);
    WriteLine();
    return;
  }
  const VariantArray& a = *Value.AsArray();
  if (a.DimCount() == 1) {
    for (int i = a.LowBound(0); i <= a.HighBound(0); ++i) AddField(a.At(i));
    WriteLine();
    return;
  }
  for (int i = a.LowBound(0); i <= a.HighBound(0); ++i) {
    // A row without columns still ends in WriteLine and gives a blank line.
    for (int j = a.LowBound(1); j <= a.HighBound(1); ++j) AddField(a.At(i, j));
    WriteLine();
  }
}

void TXLSCSVSaver::Put(const void* data, size_t size) {
  if (size && FStream->Write(data, size) != size) throw WriteFailed();
}

void TXLSCSVSaver::WriteHeader() {
  if (FUnicode) Put("\xFF\xFE", 2);
}

void TXLSCSVSaver::AddField(const Variant& Value) {
  // The flag, not the length of the line, decides on the separator: an empty first field followed
  // by b must give ",b".
  if (FHasValue) FCurLine.push_back(FValueSeparator);
  std::u16string s = ConvertValue(Value);
  QuoteString(s);
  FCurLine += s;
  FHasValue = true;
}

std::u16string TXLSCSVSaver::ConvertValue(const Variant& Value) const {
  // An array nested in an element becomes an empty field, so later fields keep their column.
  if (Value.IsArray()) return {};
  return platform::VarToText(Value);
}

void TXLSCSVSaver::QuoteString(std::u16string& S) const {
  bool needs = false;
  for (const char16_t c : S)
    if (c == u' ' || c == u'\n' || c == u'\r' || c == u'"' || c == FValueSeparator) {
      needs = true;
      break;
    }
  if (!needs) return;
  // Inner quotes are doubled before the outer pair is added: say "hi" becomes "say ""hi""".
  S = u"\"" + WReplaceAll(S, u"\"", u"\"\"") + u"\"";
}

void TXLSCSVSaver::WriteLine() {
  FCurLine += FRowSeparator;
  if (FUnicode) {
    std::string bytes;
    bytes.reserve(FCurLine.size() * 2);
    // Low byte first, to match the byte-order mark: 0x20AC goes out as AC 20.
    for (char16_t c : FCurLine) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    Put(bytes.data(), bytes.size());
  } else {
    const std::string bytes = platform::EncodeCodePage(FCurLine, platform::kDefaultCodePage);
    Put(bytes.data(), bytes.size());
  }
  FCurLine.clear();
  FHasValue = false;
}

}  // namespace tessel
