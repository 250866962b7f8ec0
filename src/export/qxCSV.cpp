#include "export/qxCSV.h"

#include <algorithm>
#include <stdexcept>

#include "platform/CodePage.h"
#include "platform/FormatSettings.h"
#include "platform/ReplaceFile.h"

namespace tessel {

namespace {
// Lines a block hands over at a time: enough to keep the calls few, few
// enough that the values of one piece stay small.
constexpr int kLinesPerPiece = 512;
// Bytes gathered before they go to the stream.
constexpr size_t kFlushBytes = 64 * 1024;

struct WriteFailed : std::runtime_error {
  WriteFailed() : std::runtime_error("write failed") {}
};

bool Writable(const Variant& v) { return !v.IsArray() || v.AsArray()->DimCount() == 1 || v.AsArray()->DimCount() == 2; }
}  // namespace

std::u16string WReplaceAll(std::u16string_view Source, std::u16string_view Pattern, std::u16string_view Replacement) {
  if (Pattern.empty()) return std::u16string(Source);
  std::u16string out;
  size_t i = 0;
  for (size_t j; (j = Source.find(Pattern, i)) != std::u16string_view::npos; i = j + Pattern.size()) {
    out.append(Source.substr(i, j - i));
    out.append(Replacement);
  }
  out.append(Source.substr(i));
  return out;
}

template <class Write>
int TXLSCSVSaver::SaveToFile(const std::string& FileName, const Write& write) {
  // Written beside the target and renamed over it, so a failure keeps the old file.
  platform::TReplaceFileStream file(FileName);
  if (!file.IsOpen()) return -1;
  if (SaveToStream(file, write) != 1) return -1;
  return file.Commit() == 1 ? 1 : -1;
}

template <class Write>
int TXLSCSVSaver::SaveToStream(TStream& Stream, const Write& write) {
  FStream = &Stream;
  FCurLine.clear();
  FOut.clear();
  FHasValue = false;
  bool ok = true;
  try {
    write();
    Flush();
  } catch (const std::exception&) {
    ok = false;
  }
  FStream = nullptr;
  FCurLine.clear();
  FOut.clear();
  FHasValue = false;
  return ok ? 1 : -1;
}

int TXLSCSVSaver::SaveAs(const std::string& FileName, const Variant& Value) {
  // A value of three or more dimensions writes nothing: the file is not touched.
  if (!Writable(Value)) return -1;
  return SaveToFile(FileName, [&] { Iterator(Value); });
}

int TXLSCSVSaver::SaveAs(TStream& Stream, const Variant& Value) {
  if (!Writable(Value)) return -1;
  return SaveToStream(Stream, [&] { Iterator(Value); });
}

int TXLSCSVSaver::SaveLines(const std::string& FileName, int LineCount, const TLineSource& Lines) {
  return SaveToFile(FileName, [&] { return SaveLinesBody(LineCount, Lines); });
}

int TXLSCSVSaver::SaveLines(TStream& Stream, int LineCount, const TLineSource& Lines) {
  return SaveToStream(Stream, [&] { return SaveLinesBody(LineCount, Lines); });
}

void TXLSCSVSaver::SaveLinesBody(int LineCount, const TLineSource& Lines) {
  WriteHeader();
  for (int first = 0; first < LineCount; first += kLinesPerPiece) {
    const int count = std::min(kLinesPerPiece, LineCount - first);
    const Variant piece = Lines(first, count);
    if (!piece.IsArray() || piece.AsArray()->DimCount() != 2) throw std::invalid_argument("not a block of lines");
    WriteLines(*piece.AsArray());
  }
}

bool TXLSCSVSaver::Iterator(const Variant& Value) {
  WriteHeader();
  if (!Value.IsArray()) {
    AddField(Value);
    WriteLine();
    return true;
  }
  const VariantArray& a = *Value.AsArray();
  if (a.DimCount() == 1) {
    for (int i = a.LowBound(0); i <= a.HighBound(0); ++i) AddField(a.At(i));
    WriteLine();
    return true;
  }
  WriteLines(a);
  return true;
}

void TXLSCSVSaver::WriteLines(const VariantArray& a) {
  for (int i = a.LowBound(0); i <= a.HighBound(0); ++i) {
    for (int j = a.LowBound(1); j <= a.HighBound(1); ++j) AddField(a.At(i, j));
    WriteLine();
  }
}

void TXLSCSVSaver::Put(const void* data, size_t size) {
  if (size && FStream->Write(data, size) != size) throw WriteFailed();
}

void TXLSCSVSaver::WriteHeader() {
  if (FUnicode) FOut += "\xFF\xFE";
}

void TXLSCSVSaver::AddField(const Variant& Value) {
  if (FHasValue) FCurLine.push_back(FValueSeparator);
  std::u16string s = ConvertValue(Value);
  QuoteString(s);
  FCurLine += s;
  FHasValue = true;
}

std::u16string TXLSCSVSaver::ConvertValue(const Variant& Value) const {
  if (Value.IsArray()) return {};
  return platform::VarToText(Value);
}

void TXLSCSVSaver::QuoteString(std::u16string& S) const {
  bool quote = false;
  for (const char16_t c : S)
    if (c == u' ' || c == u'\n' || c == u'\r' || c == u'"' || c == FValueSeparator) {
      quote = true;
      break;
    }
  if (!quote) return;
  S = u"\"" + WReplaceAll(S, u"\"", u"\"\"") + u"\"";
}

void TXLSCSVSaver::WriteLine() {
  FCurLine += FRowSeparator;
  if (FUnicode) {
    for (char16_t c : FCurLine) {
      FOut.push_back(static_cast<char>(c & 0xFF));
      FOut.push_back(static_cast<char>(c >> 8));
    }
  } else {
    // ASCII as it is; the rest through the code page, a run at a time.
    for (size_t i = 0; i < FCurLine.size();) {
      if (FCurLine[i] < 0x80) {
        FOut.push_back(static_cast<char>(FCurLine[i++]));
        continue;
      }
      size_t j = i;
      while (j < FCurLine.size() && FCurLine[j] >= 0x80) ++j;
      FOut += platform::EncodeCodePage(std::u16string_view(FCurLine).substr(i, j - i), platform::kDefaultCodePage);
      i = j;
    }
  }
  FCurLine.clear();
  FHasValue = false;
  if (FOut.size() >= kFlushBytes) Flush();
}

void TXLSCSVSaver::Flush() {
  Put(FOut.data(), FOut.size());
  FOut.clear();
}

}  // namespace tessel
