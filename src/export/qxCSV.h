// A value as comma- or tab-separated text: one value a field, a 1-D array a
// line, a 2-D array lines of fields; 8-bit (code page 1252) or UTF-16LE with
// a byte-order mark.
#pragma once

#include <functional>
#include <string>

#include "tessel/Stream.h"
#include "tessel/Variant.h"

namespace tessel {

class TXLSCSVSaver {
 public:
  TXLSCSVSaver() : TXLSCSVSaver(false, u',') {}
  explicit TXLSCSVSaver(bool AUnicode) : TXLSCSVSaver(AUnicode, u',') {}
  TXLSCSVSaver(bool AUnicode, char16_t ValueSeparator)
      : FValueSeparator(ValueSeparator), FRowSeparator(u"\r\n"), FUnicode(AUnicode) {}

  // 1 on success; -1 when the value has neither 0, 1 nor 2 dimensions (no
  // file is created) or the file or stream fails.
  int SaveAs(const std::string& FileName, const Variant& Value);
  int SaveAs(TStream& Stream, const Variant& Value);
  // The lines of a table handed out in blocks, so that a large one is never
  // held whole: `Next` fills the next block (a value as SaveAs takes it; a
  // block is its lines) and returns false once there is none. One header.
  using TBlockSource = std::function<bool(Variant& Block)>;
  int SaveBlocks(const std::string& FileName, const TBlockSource& Next);
  int SaveBlocks(TStream& Stream, const TBlockSource& Next);

 private:
  bool Iterator(const Variant& Value);
  void Lines(const Variant& Value);
  void WriteHeader();
  void AddField(const Variant& Value);
  std::u16string ConvertValue(const Variant& Value) const;
  void QuoteString(std::u16string& S) const;
  void WriteLine();
  void Put(const void* data, size_t size);

  char16_t FValueSeparator;
  std::u16string FRowSeparator;
  std::u16string FCurLine;
  bool FHasValue = false;
  bool FUnicode;
  TStream* FStream = nullptr;
};

class TXLSTSVSaver : public TXLSCSVSaver {
 public:
  TXLSTSVSaver() : TXLSCSVSaver(false, u'\t') {}
  explicit TXLSTSVSaver(bool AUnicode) : TXLSCSVSaver(AUnicode, u'\t') {}
};

// Every occurrence of Pattern replaced, left to right; the replacement is not scanned again.
std::u16string WReplaceAll(std::u16string_view Source, std::u16string_view Pattern, std::u16string_view Replacement);

}  // namespace tessel
