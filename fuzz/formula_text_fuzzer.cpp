// libFuzzer target: formula text (each input byte one character). What
// compiles is shown as text, copied, written in both versions and, written
// in BIFF8, must read back to the same text; both trees are calculated over
// a small book of mixed cells.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FormulaFuzzBook.h"
#include "formula/qxCalc.h"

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
  // Cells of every kind in A1:K21 of each sheet, an error in some; none beyond.
  TXLSCalculator calc(&book, [](int32_t s, int32_t r, int32_t c, Variant& v, bool& out) {
    out = r > 20 || c > 10;
    if (s < 1 || s > 3 || r < 0 || r > 65535 || c < 0 || c > 255) return -1;
    switch ((r + c + s) % 7) {
      case 0: v = Variant::Null(); break;
      case 1: v = Variant(r * 0.5 - 3); break;
      case 2: v = Variant(r % 2 ? u"ab" : u"1e3"); break;
      case 3: v = Variant(c % 2 == 0); break;
      case 4: v = Variant::Date(r * 400.25); break;
      case 5: return out ? 1 : 7;
      default: v = Variant(r - c); break;
    }
    if (out) v = Variant::Null();
    return 1;
  });
  // RAND, NOW and TODAY the same on every run, so that a finding repeats.
  calc.SetRandom([] { return 0.5; });
  calc.SetClock([] { return 45000.5; });
  Variant value;
  (void)calc.GetValue(1, *cf, 3, 3, value, 0);
  (void)calc.GetValue(2, *copy, 3, 3, value, 1);
  fuzz::CheckRoundTrip(f, book, *cf->FTree, 3, 3);
  fuzz::CheckRoundTrip(f, book, *copy->FTree, 3, 3);
  return 0;
}
