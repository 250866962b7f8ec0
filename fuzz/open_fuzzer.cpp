// libFuzzer target: opens a workbook from memory (a compound document or a
// bare BIFF stream), lists its cells and saves it again, so that everything a
// hostile file can put into the model is also walked and written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tessel/CellDump.h"
#include "tessel/Stream.h"
#include "tessel/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessel::TXLSWorkbook book;
  tessel::TMemoryStream source(std::vector<uint8_t>(data, data + size));
  // The first byte picks the password, to reach the key derivation of both ciphers.
  const std::u16string password = size > 0 && (data[0] & 1) ? u"password" : u"";
  if (book.Open(source, password) != 1) return 0;
  std::string listing;
  tessel::DumpCells(book, listing);
  tessel::TMemoryStream saved;
  book.SaveAs(saved);
  return 0;
}
