// libFuzzer target: formula bytes as a FORMULA, NAME or ARRAY record holds
// them. The first byte picks the file version, the reference mode and the
// cell; the rest is the record data (size word, tokens, array constants).
// Whatever reads is shown as text, copied, written in both versions and,
// written in BIFF8, must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <span>

#include "FormulaFuzzBook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessel;
  if (size < 1) return 0;
  const uint8_t sel = data[0];
  const std::span<const uint8_t> rec(data + 1, size - 1);
  const int biffVer = (sel & 1) ? 0x0500 : 0x0600;
  const int32_t row = (sel >> 2) & 0x0F, col = (sel >> 6) & 0x03;

  fuzz::TFuzzBook book;
  TXLSFormula f(&book);
  f.SetCodePage((sel & 2) ? 1251 : 1252);

  std::unique_ptr<TXLSCompiledFormula> cf = f.GetTranslatedFormula(rec, 0, biffVer);
  // The explicit-size form, as names and rules read: size from the first word.
  if (rec.size() >= 2) {
    const int32_t n = rec[0] | (rec[1] << 8);
    auto named = f.GetTranslatedFormula(rec, 2, n, biffVer);
    if (named && named->FTree) fuzz::CheckRoundTrip(f, book, *named->FTree, row, col);
  }
  if (!cf || !cf->FTree) return 0;

  (void)f.GetUnCompiledFormula(*cf, row, col, 10);
  auto copy = cf->GetCopy(row - 7, col - 1);
  TXLSBlob out;
  for (int format : {1, 2})
    for (char16_t mode : {u'A', u'B'}) {
      f.SetFileFormat(format);
      f.SetMode(mode);
      (void)f.GetStoreData(*cf, out, row, col, 10);
      (void)f.GetStoreDataExt(*copy, out, row, col, 10, sel % 3);
    }
  fuzz::CheckRoundTrip(f, book, *cf->FTree, row, col);
  fuzz::CheckRoundTrip(f, book, *copy->FTree, row, col);
  // The text keeps the grouping of the tokens: it compiles to the same tree.
  std::u16string text;
  if (f.GetFormulaText(*cf->FTree, row, col, text) == 1 && text.find(u"#REF!") == std::u16string::npos) {
    f.SetMode(u'A');
    auto back = f.GetCompiledFormula(text, 10);
    if (back && back->FTree && !fuzz::SameTreeButParentheses(*cf->FTree, *back->FTree)) std::abort();
  }
  return 0;
}
