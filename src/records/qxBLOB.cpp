/*
 * Stores record bytes in growable buffers and strings them together in a list that can be read as
 * one run. In a blob, FSize is the capacity and FLength the part that counts as data: the Add
 * methods write at FLength and advance it, the Set methods write at a position and leave it alone,
 * and reads are bounded by FSize. The list copies appended bytes into fixed-size chunks, or takes
 * over whole bodies through Put. GetWideString reads through GetData, which allocates a blob and
 * fills it with CopyData.
 */
#include "records/qxBLOB.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/CodePage.h"

namespace tessel {

// The bytes come from malloc and are indeterminate until written; call Clear() first where gaps
// may be read or dumped.
TXLSBlob::TXLSBlob(uint32_t size) {
  if (size == 0) return;
  // An allocation failure leaves the blob empty; it grows on its first write.
  FBuff = static_cast<uint8_t*>(std::malloc(size));
  if (FBuff) FSize = size;
}

TXLSBlob::TXLSBlob(TXLSBlob&& other) noexcept
    : FBuff(other.FBuff), FSize(other.FSize), FLength(other.FLength) {
  // The source must let go of the buffer, or both destructors would free it.
  other.FBuff = nullptr;
  other.FSize = other.FLength = 0;
}

TXLSBlob& TXLSBlob::operator=(TXLSBlob&& other) noexcept {
  // Without this test a self-move would free the buffer and then keep the dangling pointer.
  if (this != &other) {
    std::free(FBuff);
    FBuff = other.FBuff;
    FSize = other.FSize;
    FLength = other.FLength;
    other.FBuff = nullptr;
    other.FSize = other.FLength = 0;
  }
  return *this;
}

TXLSBlob::~TXLSBlob() { std::free(FBuff); }

// Realloc on a null buffer allocates, so an empty blob can grow too. The result goes to a local
// first: on failure the old block is still owned by FBuff. There is no spare room, so each append
// past the capacity reallocates; give a size up front for long runs.
void TXLSBlob::Grow(uint32_t end) {
  auto* p = static_cast<uint8_t*>(std::realloc(FBuff, end));
  if (!p) throw std::bad_alloc();
  FBuff = p;
  FSize = end;
}

void TXLSBlob::Clear() {
  if (FSize) std::memset(FBuff, 0, FSize);
}

int TXLSBlob::Write(const TByteSink& sink) const {
  // An empty blob succeeds without calling the sink.
  if (FLength == 0) return 1;
  return sink(FBuff, FLength) ? 1 : -1;
}

std::string TXLSBlob::Dump() const {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "\n" + std::string(15, ' ');
  for (uint32_t i = 0; i < FSize; ++i) {
    if (i && i % 16 == 0) out += "\n" + std::string(15, ' ');
    out += hex[FBuff[i] >> 4];
    out += hex[FBuff[i] & 15];
    out += ' ';
    if (i % 4 == 3) out += ' ';
  }
  return out;
}

void TXLSBlob::AddDouble(double v) {
  Ensure(FLength + 8);
  std::memcpy(FBuff + FLength, &v, 8);  // the host is little-endian, as the format
  FLength += 8;
}

void TXLSBlob::AddString(std::string_view s) { AddBytes(s.data(), static_cast<uint32_t>(s.size())); }

void TXLSBlob::AddWideString(std::u16string_view s) {
  // This is a byte count, two per code unit: "AB" takes 4 bytes, 41 00 42 00.
  const uint32_t n = static_cast<uint32_t>(s.size()) * 2;
  Ensure(FLength + n);
  uint8_t* p = FBuff + FLength;
  for (char16_t c : s) {
    *p++ = uint8_t(c);
    *p++ = uint8_t(c >> 8);
  }
  FLength += n;
}

// `data` must not point into this blob, because Ensure may move the buffer before the copy.
void TXLSBlob::AddBytes(const void* data, uint32_t count) {
  if (count == 0) return;
  Ensure(FLength + count);
  std::memcpy(FBuff + FLength, data, count);
  FLength += count;
}

// FLength stays as it is, so bytes set beyond it are not written out until SetDataSize or a later
// append covers them.
void TXLSBlob::SetDouble(double v, uint32_t pos) {
  Ensure(pos + 8);
  std::memcpy(FBuff + pos, &v, 8);
}

void TXLSBlob::SetString(std::string_view s, uint32_t pos) {
  if (s.empty()) return;
  Ensure(pos + static_cast<uint32_t>(s.size()));
  std::memcpy(FBuff + pos, s.data(), s.size());
}

void TXLSBlob::SetWideString(std::u16string_view s, uint32_t pos) {
  if (s.empty()) return;
  Ensure(pos + static_cast<uint32_t>(s.size()) * 2);
  uint8_t* p = FBuff + pos;
  for (char16_t c : s) {
    *p++ = uint8_t(c);
    *p++ = uint8_t(c >> 8);
  }
}

uint16_t TXLSBlob::GetWord(uint32_t index) const {
  // The sum is taken in 64 bits because index 0xFFFFFFFF plus 2 would wrap to 1 and pass. A word
  // only partly inside reads as 0.
  if (uint64_t(index) + 2 > FSize) return 0;
  return Get16(FBuff + index);
}

uint32_t TXLSBlob::GetLong(uint32_t index) const {
  if (uint64_t(index) + 4 > FSize) return 0;
  return Get32(FBuff + index);
}

double TXLSBlob::GetDouble(uint32_t index) const {
  double d = 0;
  if (uint64_t(index) + 8 <= FSize) std::memcpy(&d, FBuff + index, 8);
  return d;
}

namespace {
// Bytes [index, index+count) clipped to the capacity.
uint32_t Clip(uint32_t size, uint32_t index, uint32_t count) {
  // This test comes first so that size - index cannot wrap. Size 10, index 8 and count 5 give 2.
  if (index >= size) return 0;
  return std::min<uint32_t>(count, size - index);
}
}  // namespace

std::string TXLSBlob::GetStringWithZero(uint32_t index, uint32_t count) const {
  const uint32_t n = Clip(FSize, index, count);
  return n ? std::string(reinterpret_cast<const char*>(FBuff + index), n) : std::string();
}

std::string TXLSBlob::GetString(uint32_t index, uint32_t count) const {
  std::string s = GetStringWithZero(index, count);
  const size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  return s;
}

std::u16string TXLSBlob::GetWideStringWithZero(uint32_t index, uint32_t count) const {
  // `count` is in bytes and is halved after clipping, so an odd last byte is dropped: 5 bytes give
  // 2 units.
  const uint32_t n = Clip(FSize, index, count) / 2;
  std::u16string s(n, u'\0');
  for (uint32_t i = 0; i < n; ++i) s[i] = char16_t(Get16(FBuff + index + 2 * i));
  return s;
}

std::u16string TXLSBlob::GetWideString(uint32_t index, uint32_t count) const {
  std::u16string s = GetWideStringWithZero(index, count);
  const size_t z = s.find(u'\0');
  if (z != std::u16string::npos) s.resize(z);
  return s;
}

// Moves `index` past the string by its declared count, even if the text came out shorter through
// clipping or a NUL, so the next field is found. With a 1-byte count and an option byte, 02 01 41
// 00 42 00 reads as "AB" and moves index from 0 to 6.
std::u16string TXLSBlob::BiffString(uint32_t& index, bool is8bit, bool iswide, int codePage,
                                    bool withZero) const {
  uint32_t count;
  if (is8bit) {
    count = GetByte(index);
    index += 1;
  } else {
    count = GetWord(index);
    index += 2;
  }
  bool wide = false;
  if (iswide) {
    wide = (GetByte(index) & 1) != 0;
    index += 1;
  }
  std::u16string res;
  if (wide) {
    res = withZero ? GetWideStringWithZero(index, count * 2) : GetWideString(index, count * 2);
    index += count * 2;
  } else {
    std::string s = withZero ? GetStringWithZero(index, count) : GetString(index, count);
    res = platform::DecodeCodePage(s, codePage);
    index += count;
  }
  return res;
}

std::u16string TXLSBlob::GetBiffString(uint32_t& index, bool is8bit, bool iswide, int codePage) const {
  return BiffString(index, is8bit, iswide, codePage, false);
}

std::u16string TXLSBlob::GetBiffStringWithZero(uint32_t& index, bool is8bit, bool iswide,
                                               int codePage) const {
  return BiffString(index, is8bit, iswide, codePage, true);
}

void TXLSBlob::Add(const TXLSBlob* blob) {
  if (!blob || blob->FLength == 0) return;
  AddBytes(blob->FBuff, blob->FLength);
}

// Appends without growing: with capacity 10 and FLength 7, a request for 5 bytes copies 3.
void TXLSBlob::CopyData(const TXLSBlob& blob, uint32_t index, uint32_t count) {
  // The caller made room; stay inside both buffers all the same.
  count = std::min(Clip(blob.FSize, index, count), Clip(FSize, FLength, count));
  if (count) std::memcpy(FBuff + FLength, blob.FBuff + index, count);
  FLength += count;
}

void TXLSBlob::CopyData(const TXLSBlob& src, uint32_t srcIndex, uint32_t dstIndex, uint32_t count) {
  count = std::min(Clip(src.FSize, srcIndex, count), Clip(FSize, dstIndex, count));
  // Memmove, because `src` may be this same blob with overlapping ranges.
  if (count) std::memmove(FBuff + dstIndex, src.FBuff + srcIndex, count);
  FLength = std::max(FLength, dstIndex + count);
}

// Only the destination is clipped; the caller guarantees that `src` is readable for the requested
// range.
void TXLSBlob::CopyMem(const void* src, uint32_t srcIndex, uint32_t dstIndex, uint32_t count) {
  count = Clip(FSize, dstIndex, count);
  if (count) std::memmove(FBuff + dstIndex, static_cast<const uint8_t*>(src) + srcIndex, count);
  FLength = std::max(FLength, dstIndex + count);
}

void TXLSBlob::FillByte(uint32_t startIndex, uint32_t count, uint8_t value) {
  count = Clip(FSize, startIndex, count);
  if (count) std::memset(FBuff + startIndex, value, count);
}

// ---------------------------------------------------------------------------

int TXLSBlobList::Append(std::unique_ptr<TXLSBlob> data) {
  if (data) AppendBytes(data->GetBuff(), data->GetDataSize());
  return 1;
}

int TXLSBlobList::AppendList(const TXLSBlobList& list) {
  for (const auto& b : list.FItems)
    if (b) AppendBytes(b->GetBuff(), b->GetDataSize());
  return 1;
}

// Fills the last chunk before adding another: 5000 bytes into an empty list become chunks of 4048
// and 952.
void TXLSBlobList::AppendChunks(const void* data, size_t count) {
  const auto* src = static_cast<const uint8_t*>(data);
  while (count > 0) {
    // FCurrentSize starts out equal to ChunkSize, so an empty list gets its first chunk here
    // before FItems.back() is used.
    if (FCurrentSize == ChunkSize) {
      FItems.push_back(std::make_unique<TXLSBlob>(ChunkSize));
      FCurrentSize = 0;
    }
    TXLSBlob& chunk = *FItems.back();
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(ChunkSize - FCurrentSize, count));
    std::memcpy(chunk.GetBuff() + FCurrentSize, src, n);
    FCurrentSize = static_cast<uint16_t>(FCurrentSize + n);
    chunk.SetDataSize(FCurrentSize);
    FTotalSize += static_cast<int32_t>(n);
    src += n;
    count -= n;
  }
}

// Stops at the first failure; chunks before it have already reached the sink.
int TXLSBlobList::Write(const TByteSink& sink) const {
  for (const auto& b : FItems) {
    if (!b) continue;
    const int r = b->Write(sink);
    if (r != 1) return r;
  }
  return 1;
}

// The spans are views into the chunks, not copies, so the list must outlive them.
std::vector<std::span<const uint8_t>> TXLSBlobList::Chunks() const {
  std::vector<std::span<const uint8_t>> out;
  out.reserve(FItems.size());
  for (const auto& b : FItems)
    if (b && b->GetDataSize()) out.push_back(b->Data());
  return out;
}

void TXLSBlobList::Put(int index, std::unique_ptr<TXLSBlob> value) {
  if (index == GetCount()) {
    if (value) FTotalSize += static_cast<int32_t>(value->GetDataSize());
    FItems.push_back(std::move(value));
  } else if (index >= 0 && index < GetCount()) {
    FItems[index] = std::move(value);
  }
}

// Treats the entries as one run: with bodies of 10 and 20 bytes, start 8 and length 5 take 2 bytes
// from the first and 3 from the second. On failure, bytes copied so far remain in `data`.
int TXLSBlobList::CopyData(int32_t start, int32_t length, TXLSBlob& data) const {
  if (start < 0 || length < 0) return -1;
  int64_t sum = 0;
  size_t i = 0;
  int64_t offset = 0;
  for (; i < FItems.size(); ++i) {
    if (!FItems[i]) return -1;  // an empty entry on the way
    const int64_t len = FItems[i]->GetDataSize();
    if (start < sum + len) {
      offset = start - sum;
      break;
    }
    sum += len;
  }
  if (i == FItems.size()) return -1;  // start lies at or beyond the end
  int64_t rest = length;
  while (rest > 0) {
    const TXLSBlob* b = FItems[i].get();
    if (!b) return -1;
    const int64_t n = std::min<int64_t>(rest, b->GetDataSize() - offset);
    // The blob's CopyData would silently shorten the copy, so missing room has to be caught here.
    if (data.GetBuffSize() - data.GetDataSize() < n) return -1;  // no room was made
    data.CopyData(*b, static_cast<uint32_t>(offset), static_cast<uint32_t>(n));
    rest -= n;
    if (rest > 0) {
      if (++i == FItems.size()) return -1;
      offset = 0;
    }
  }
  return 1;
}

int TXLSBlobList::GetData(int32_t start, int32_t length, std::unique_ptr<TXLSBlob>& data) const {
  data.reset();
  // Never allocate more than the list holds: a length from a file is not trusted.
  if (start < 0 || length < 0 || int64_t(start) + length > FTotalSize) return -1;
  // `data` receives the blob only once it is completely filled, so it stays null after a failure.
  auto blob = std::make_unique<TXLSBlob>(static_cast<uint32_t>(length));
  if (CopyData(start, length, *blob) != 1) return -1;
  data = std::move(blob);
  return 1;
}

// Reads an option byte at `start` and then `length` characters. `dataSize` includes the option
// byte: 3 characters take 7 bytes when wide and 4 otherwise.
int TXLSBlobList::GetWideString(int32_t start, int32_t length, std::u16string& res, int32_t& dataSize,
                                int codePage) const {
  if (length < 0) return -1;
  std::unique_ptr<TXLSBlob> opt;
  int r = GetData(start, 1, opt);
  if (r != 1) return r;
  const bool wide = opt->GetByte(0) == 1;  // the whole byte, not bit 0
  const int64_t bytes = wide ? int64_t(length) * 2 : length;
  if (bytes > INT32_MAX) return -1;
  std::unique_ptr<TXLSBlob> chars;
  // Handled apart because the option byte may be the last one, and CopyData refuses a start at the
  // end even for zero bytes.
  if (bytes == 0) {
    res.clear();
  } else {
    r = GetData(start + 1, static_cast<int32_t>(bytes), chars);
    if (r != 1) return r;
    if (wide) {
      res = chars->GetWideString(0, static_cast<uint32_t>(bytes));
    } else {
      res = platform::DecodeCodePage(chars->GetString(0, static_cast<uint32_t>(bytes)), codePage);
    }
  }
  dataSize = static_cast<int32_t>(1 + bytes);
  return 1;
}

}  // namespace tessel
