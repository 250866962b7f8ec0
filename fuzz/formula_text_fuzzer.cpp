// libFuzzer target: formula text (each input byte one character). What
// compiles is shown as text, copied, written in both versions and, written
// in BIFF8, must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FormulaFuzzBook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessel;
  std::u16string text(size, u'\0');
  for (size_t i = 0; i < size; ++i) text[i] = data[i];

  fuzz::TFuzzBook book;
  TXLSFormula f(&book);
  auto cf = f.GetCompiledFormula(text, 10);
  if (!cf) return 0;
  (void)f.GetUnCompiledFormula(*cf, 3, 3, 10);
  auto copy = cf->GetCopy(static_cast<int32_t>(size % 7) - 3, static_cast<int32_t>(size % 5) - 2);
  TXLSBlob out;
  for (int format : {1, 2}) {
    f.SetFileFormat(format);
    (void)f.GetStoreData(*cf, out, 3, 3, 10);
    (void)f.GetStoreData(*copy, out, 3, 3, 10);
  }
  fuzz::CheckRoundTrip(f, book, *cf->FTree, 3, 3);
  fuzz::CheckRoundTrip(f, book, *copy->FTree, 3, 3);
  return 0;
}
