// libFuzzer target: the link records of a workbook's globals. The input is a
// run of records, each a selector byte (SUPBOOK, EXTERNNAME, XCT/CRN or one
// XTI), a length byte and the body; then the references are shown as text
// and looked up again, numbered for a save and the records written. What
// was kept must write.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FormulaFuzzBook.h"
#include "formula/qxExternSheet.h"
#include "records/qxBLOB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessel;
  fuzz::TFuzzBook book(false);
  TXLSSupBook& books = book.GetSupBook();
  int32_t xti = 0;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t sel = data[at];
    const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
    const std::span<const uint8_t> body(data + at + 2, n);
    at += 2 + n;
    switch (sel % 4) {
      case 0: books.Parse(body); break;
      case 1: books.ParseExternalName(body); break;
      case 2: books.ParseCachedValues(sel & 4 ? 0x005A : 0x0059, body); break;
      default:
        if (n >= 6) {
          const int32_t sb = body[0] | (body[1] << 8);
          const int32_t first = body[2] | (body[3] << 8), last = body[4] | (body[5] << 8);
          // As the reader passes them: own sheets by position, other books' numbers + 1.
          if (books.IsSelfBook(sb)) book.AddExtern(++xti, sb, first > 3 ? 0 : first, last > 3 ? 0 : last);
          else book.AddExtern(++xti, sb, first + 1, last + 1);
        }
        break;
    }
  }
  for (int32_t id = 1; id <= book.GetCurrentID(); ++id) {
    std::u16string names;
    // Another workbook's sheet text is looked up again, as the compiler does.
    if (book.GetSheetNames(id, names) == 1 && names.size() > 2 && names.front() == u'\'')
      book.GetExternID(std::u16string_view(names).substr(1, names.size() - 2), u"");
    for (int32_t k = 0; k < 3; ++k) book.GetExternNameText(id, k);
  }
  book.CreateReferredList();
  for (int32_t i = 1; i <= book.GetReferredCount(); ++i) {
    int32_t sb, s1, s2;
    if (book.GetReferredIndexes(i, sb, s1, s2) != 1) std::abort();
  }
  TXLSBlobList out;
  if (books.Store([&](std::unique_ptr<TXLSBlob> b) { return out.Append(std::move(b)); }, 3) != 1) std::abort();
  return 0;
}
