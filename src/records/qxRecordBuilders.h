// Builders of whole small records: the header and a body of fixed fields.
#pragma once

#include <cstdint>
#include <memory>

#include "records/qxBLOB.h"

namespace tessel {

// A record of `bodySize` bytes with its header written; the body follows with Add*.
std::unique_ptr<TXLSBlob> NewRecord(uint16_t id, uint16_t bodySize);
// A record whose body is one 16-bit value.
std::unique_ptr<TXLSBlob> WordRecord(uint16_t id, uint16_t value);

}  // namespace tessel
