/*
 * NewRecord writes the id and then the body size as words, and WordRecord appends its value behind
 * them.
 */
#include "records/qxRecordBuilders.h"

namespace tessel {

std::unique_ptr<TXLSBlob> NewRecord(uint16_t id, uint16_t bodySize) {
  auto b = std::make_unique<TXLSBlob>(4u + bodySize);
  b->AddWord(id);
  b->AddWord(bodySize);
  return b;
}

std::unique_ptr<TXLSBlob> WordRecord(uint16_t id, uint16_t value) {
  auto b = NewRecord(id, 2);
  b->AddWord(value);
  return b;
}

}  // namespace tessel
