/*
 * Builds and parses compound documents, which keep a tree of storages and streams inside one file
 * of equal sectors. On the writing side, callers fill a tree of storages, Layout turns it into
 * fixed sector positions, and WriteToSink then emits all parts front to back in that same order.
 * On the reading side, Parse loads the FAT, the directory, the entry tree and the mini stream in
 * that order, since each step follows chains or entries loaded before it. Small streams live in
 * 64-byte mini sectors inside the root entry's own chain, larger ones in whole sectors. Functions
 * that return int give 1 for success and a negative value for failure.
 */
#include "platform/CompoundFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ByteCursor.h"
#include "platform/ReplaceFile.h"

namespace tessel::platform {

namespace {

// Special sector ids of the FAT.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;  // ids at or above are not sectors
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
// Ends a chain in a FAT or mini FAT, and also stands as the start of a part or stream that has no
// sectors.
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
// Has the value of kFreeSect but belongs to another field: it ends a link of the directory tree,
// not a sector chain.
constexpr uint32_t kNoStream = 0xFFFFFFFF;  // no sibling / child in a directory entry

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The header owns the first sector, whatever its size, so sector n starts at (n + 1) * sector
// size. With 4096-byte sectors the writer fills the 3584 bytes behind these 512 with zeros.
constexpr uint32_t kHeaderSize = 512;
// The list starts at offset 76 and 109 ids of 4 bytes take 436 bytes, which ends it exactly at
// byte 512.
constexpr uint32_t kHeaderDifat = 109;  // FAT sector ids held by the header itself
constexpr uint32_t kDirEntrySize = 128;
// Must stay the base-2 logarithm of kMiniSectorSize: the writer stores this shift but lays out
// with the size, and the reader refuses a file with another shift.
constexpr uint32_t kMiniSectorShift = 6;
constexpr uint32_t kMiniSectorSize = 64;
// A stream of 4095 bytes goes to the mini stream, one of 4096 gets sectors of its own. The writer
// decides by this constant and stores it in the header; the reader decides by the value in the
// file it opens.
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kMaxNameUnits = 31;  // 32 with the terminator in the 64-byte name field

constexpr uint8_t kTypeEmpty = 0;
constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

// The Put helpers store the low byte first by shifting, so the output does not depend on the byte
// order of the host.
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Rounds up: 513 bytes in 512-byte sectors give 2, and 0 bytes give 0, so an empty part takes no
// sector.
inline uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The limit counts UTF-16 units, not characters. A longer name would run past the 64-byte name
// field into the length and type fields when the directory is written.
bool ValidName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return false;
  return true;
}

// Equality comes from the ordering comparison, so names that FindChild treats as different also
// have a definite order when Layout sorts them.
bool SameName(std::u16string_view a, std::u16string_view b) {
  return CompoundCompareNames(a, b) == 0;
}

}  // namespace

// Maps one UTF-16 unit to one unit, so a name keeps its length, which CompoundCompareNames relies
// on. Units outside the ranges below, surrogates included, come back unchanged. The result decides
// both which names collide and how siblings are sorted in the written directory.
char16_t CompoundUpper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c < 0x100) {
    // 0xF7 is the division sign, which sits among the small letters but has no capital. The
    // capital of 0xFF lies outside Latin-1, hence the separate case after this one.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    return c;
  }
  if (c < 0x180) {
    // Latin Extended-A pairs capital/small as even/odd, except the runs below
    // that pair odd/even; U+0130, U+0131, U+0138, U+0149 and U+017F stand alone.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    const bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // In these runs the even unit is the small letter: 0x13A gives 0x139. By the rule on the next
    // line the odd one is, so 0x101 gives 0x100.
    if (oddCapital) return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
    return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
  }
  // Has to come before the Greek range, which would turn 0x3C2 into 0x3A2, not a letter, instead
  // of the capital sigma.
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3CB) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  // The capitals of this row sit at 0x400..0x40F, so 0x451 gives 0x401; subtracting 0x20 as for
  // the row before would land among other small letters.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

// Length decides before content, so "Z" sorts ahead of "AA"; this is the sibling order of the
// directory tree. The early return also guarantees that the loop can index both names with one
// counter.
int CompoundCompareNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = CompoundUpper(a[i]), y = CompoundUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// =============================== writer ===================================

struct CompoundWriter::Storage::Child {
  std::u16string name;
  std::unique_ptr<Storage> storage;              // set for a storage
  std::vector<uint8_t> data;                     // owned stream bytes
  // The memory behind these spans belongs to the caller and must stay alive and unchanged until
  // the last write of the document.
  std::vector<std::span<const uint8_t>> chunks;  // borrowed stream bytes (used when non-empty)
  // Total of the stream bytes, set by PutStream and 0 for a storage. Layout reserves sectors from
  // this number alone, so it has to match what putStream emits.
  uint64_t size = 0;
};

// A storage made with `valid` false is a placeholder: Accepts turns down every name on it, so
// nothing can be added below it.
CompoundWriter::Storage::Storage(std::u16string name, bool valid)
    : name_(std::move(name)), valid_(valid) {}

// Defaulted here because destroying the children needs the complete Child type.
CompoundWriter::Storage::~Storage() = default;

bool CompoundWriter::Storage::Accepts(std::u16string_view name) const {
  return valid_ && ValidName(name);
}

// A linear scan over the siblings. The result points into children_, so it is to be used before
// another child is added.
CompoundWriter::Storage::Child* CompoundWriter::Storage::FindChild(std::u16string_view name) {
  for (auto& c : children_)
    if (SameName(c.name, name)) return &c;
  return nullptr;
}

// Always returns a storage, so calls can be chained without a check. A refused name yields
// refused_, which is not among children_: streams put on it return false, storages made on it are
// refused in turn, and none of it reaches the document.
CompoundWriter::Storage& CompoundWriter::Storage::AddStorage(std::u16string name) {
  // Creating a storage that exists fails, as the storage layer's CreateStorage does.
  if (!Accepts(name) || FindChild(name)) {
    if (!refused_) refused_.reset(new Storage(u"", false));
    return *refused_;
  }
  Child c;
  // Copies `name`, so the move into the child has to come after it.
  c.storage.reset(new Storage(name, true));
  c.name = std::move(name);
  children_.push_back(std::move(c));
  // The storage lives on the heap behind its pointer, so this reference stays usable when
  // children_ grows and moves its elements.
  return *children_.back().storage;
}

// Shared end of AddStream and AddStreamChunks, which fill either `data` or `chunks` and leave the
// other empty; putStream writes just one of the two. An existing stream is overwritten in place
// and keeps its position, while an existing storage of that name makes the call fail.
bool CompoundWriter::Storage::PutStream(std::u16string name, std::vector<uint8_t> data,
                                        std::vector<std::span<const uint8_t>> chunks) {
  if (!Accepts(name)) return false;
  // Counted before the moves below empty the vectors.
  uint64_t size = data.size();
  for (const auto& s : chunks) size += s.size();
  Child* c = FindChild(name);
  if (c && c->storage) return false;
  if (!c) {
    children_.emplace_back();
    c = &children_.back();
    c->name = std::move(name);
  }
  // A stream of the same name is truncated and rewritten (create mode).
  c->data = std::move(data);
  c->chunks = std::move(chunks);
  c->size = size;
  return true;
}

bool CompoundWriter::Storage::AddStream(std::u16string name, std::vector<uint8_t> data) {
  return PutStream(std::move(name), std::move(data), {});
}

bool CompoundWriter::Storage::AddStreamChunks(std::u16string name,
                                              std::vector<std::span<const uint8_t>> chunks) {
  // With empty spans gone, an empty list means an empty stream, and putStream then takes its data
  // branch with no bytes to write.
  std::erase_if(chunks, [](const auto& s) { return s.empty(); });
  return PutStream(std::move(name), {}, std::move(chunks));
}

// Any version other than 4 gives a version 3 document. The root is made directly, without the name
// check that children go through.
CompoundWriter::CompoundWriter(int majorVersion)
    : major_(majorVersion == 4 ? 4 : 3), root_(new Storage(u"Root Entry", true)) {}

CompoundWriter::~CompoundWriter() = default;

// Where every part of the document goes. Sector order: FAT, DIFAT, directory,
// mini FAT, mini stream, then the regular streams in directory order.
struct CompoundWriter::Layout {
  // One directory entry to be written. The name, storage and stream pointers refer into the
  // writer's tree, which must not change while a Layout is in use. `start` is a mini sector number
  // when `mini` is set and a sector number otherwise.
  struct Item {
    const std::u16string* name;
    uint8_t type;
    const Storage* storage = nullptr;
    const Storage::Child* stream = nullptr;
    uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    uint8_t color = kBlack;
    uint32_t start = kEndOfChain;
    uint64_t size = 0;
    bool mini = false;
  };
  // The position in this list is the directory id that the left, right and child links store; the
  // root is entry 0.
  std::vector<Item> items;
  uint32_t sectorSize = 0, perSector = 0;
  uint64_t fatSectors = 0, difatSectors = 0, dirSectors = 0, miniFatSectors = 0;
  // miniSectors counts 64-byte units, the other counts here whole sectors. `total` leaves out the
  // header's sector.
  uint64_t miniSectors = 0, miniStreamSectors = 0, bigSectors = 0, total = 0;
  uint64_t firstDir = 0, firstMiniFat = 0, firstMiniStream = 0, firstBig = 0;
  // Turns false when a size or sector number does not fit the format; WriteToSink then gives up
  // before it calls the sink.
  bool ok = true;

  // Plans everything from names and sizes without touching stream bytes: directory ids and sibling
  // trees first, then starts relative to their area, then the size of the FAT, and last the
  // absolute sector numbers, which depend on all the counts before.
  Layout(const Storage& root, int major) {
    sectorSize = major == 4 ? 4096 : 512;
    perSector = sectorSize / 4;
    items.push_back({&root.name_, kTypeRoot, &root});
    // Breadth-first: every storage's children take consecutive ids.
    for (size_t next = 0; next < items.size(); ++next) {
      if (!items[next].storage) continue;
      // Refers to the storage and not to its item, because the push_back below may move the items.
      const Storage& s = *items[next].storage;
      const size_t first = items.size();
      for (const auto& c : s.children_) {
        Item it{&c.name, c.storage ? kTypeStorage : kTypeStream};
        if (c.storage) it.storage = c.storage.get();
        else it.stream = &c, it.size = c.size;
        items.push_back(it);
      }
      // Holds directory ids. Sorting these and not the items leaves the ids already given to the
      // children as they are.
      std::vector<uint32_t> sorted(s.children_.size());
      for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<uint32_t>(first + i);
      std::sort(sorted.begin(), sorted.end(), [this](uint32_t a, uint32_t b) {
        return CompoundCompareNames(*items[a].name, *items[b].name) < 0;
      });
      int fullLevels = 0;  // floor(log2(n + 1)): levels a balanced tree of n fills completely
      while ((uint64_t{2} << fullLevels) <= sorted.size() + 1) ++fullLevels;
      // With 5 children fullLevels is 2: three nodes fill depths 0 and 1 in black and the other
      // two become red leaves at depth 2. A storage without children gets kNoStream.
      items[next].child = BuildTree(sorted, 0, sorted.size(), 0, fullLevels);
    }
    const uint64_t limit = major == 4 ? UINT64_MAX : 0x80000000u;  // version 3 stream size bound
    uint64_t bigRel = 0;
    for (auto& it : items) {
      // Empty streams keep kEndOfChain as their start and take no space; the loops that write
      // streams skip them by the same size test.
      if (it.type != kTypeStream || it.size == 0) continue;
      if (it.size > limit) ok = false;
      if (it.size < kMiniCutoff) {
        it.mini = true;
        // Already final, since mini sectors are numbered from the start of the mini stream. If
        // this stream has 100 bytes it takes two, and the next mini stream starts 2 higher.
        it.start = static_cast<uint32_t>(miniSectors);
        miniSectors += CeilDiv(it.size, kMiniSectorSize);
      } else {
        it.start = static_cast<uint32_t>(bigRel);  // relative until the base is known
        bigRel += CeilDiv(it.size, sectorSize);
      }
    }
    bigSectors = bigRel;
    dirSectors = CeilDiv(items.size() * kDirEntrySize, sectorSize);
    miniFatSectors = CeilDiv(miniSectors * 4, sectorSize);
    miniStreamSectors = CeilDiv(miniSectors * kMiniSectorSize, sectorSize);
    const uint64_t rest = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;
    // The FAT covers itself and the DIFAT: grow both until they fit.
    for (;;) {
      // Starts from zero and repeats, as each added FAT or DIFAT sector needs a FAT entry itself.
      // With 128 entries per sector and 128 other sectors, the first pass gives 1 FAT sector, the
      // second sees 129 sectors and gives 2, and the third sees 130 and confirms 2.
      const uint64_t fat = CeilDiv(rest + fatSectors + difatSectors, perSector);
      // One word fewer than a sector holds, because the last word of a DIFAT sector links to the
      // next one.
      const uint64_t difat = fat > kHeaderDifat ? CeilDiv(fat - kHeaderDifat, perSector - 1) : 0;
      if (fat == fatSectors && difat == difatSectors) break;
      fatSectors = fat;
      difatSectors = difat;
    }
    total = fatSectors + difatSectors + rest;
    // Sector numbers must stay below the special ids, or a link in the FAT could read as a marker.
    if (total >= kMaxRegSect) ok = false;
    firstDir = fatSectors + difatSectors;
    firstMiniFat = firstDir + dirSectors;
    firstMiniStream = firstMiniFat + miniFatSectors;
    firstBig = firstMiniStream + miniStreamSectors;
    if (!ok) return;
    for (auto& it : items)
      if (it.type == kTypeStream && it.size != 0 && !it.mini)
        it.start = static_cast<uint32_t>(it.start + firstBig);
    // The root entry carries the mini stream as its own chain. Its size covers whole mini sectors
    // but not the zeros that fill up the last sector.
    if (miniSectors) {
      items[0].start = static_cast<uint32_t>(firstMiniStream);
      items[0].size = miniSectors * kMiniSectorSize;
    }
  }

  // A balanced binary tree over sorted[lo, hi). Nodes below the completely
  // filled levels are red leaves, every other node black: a valid red-black tree.
  uint32_t BuildTree(const std::vector<uint32_t>& sorted, size_t lo, size_t hi, int depth,
                     int fullLevels) {
    if (lo >= hi) return kNoStream;
    // Takes the lower middle: of two nodes the first becomes the parent and the second its right
    // child. The split keeps the halves within one node of each other, on which the colouring by
    // depth rests.
    const size_t mid = lo + (hi - lo - 1) / 2;
    Item& it = items[sorted[mid]];
    it.color = depth >= fullLevels ? kRed : kBlack;
    it.left = BuildTree(sorted, lo, mid, depth + 1, fullLevels);
    it.right = BuildTree(sorted, mid + 1, hi, depth + 1, fullLevels);
    return sorted[mid];
  }
};

namespace {

// Gathers small writes into sink calls of up to 64 KiB; runs of a sector or
// more go to the sink directly, so stream bytes are not copied on the way.
class Emitter {
 public:
  // Keeps a reference to the sink, so the function object must outlive the emitter.
  explicit Emitter(const std::function<bool(const uint8_t*, size_t)>& sink) : sink_(sink) {
    buf_.reserve(kBuffer);
  }
  // Failure is sticky: once the sink has returned false, further bytes are dropped and the sink is
  // not called again. Callers can therefore write on and look at the result of the last Flush.
  void Put(const uint8_t* p, size_t n) {
    if (!ok_ || n == 0) return;
    written_ += n;
    if (n >= kDirect) {
      // The buffered bytes come earlier in the document, so they have to leave before the direct
      // write.
      Flush();
      if (ok_) ok_ = sink_(p, n);
      return;
    }
    // `n` is below 512 here, so it fits once the buffer has been emptied.
    if (buf_.size() + n > kBuffer) Flush();
    buf_.insert(buf_.end(), p, p + n);
  }
  void Zero(size_t n) {
    static constexpr uint8_t kZeros[512] = {};
    while (n && ok_) {
      const size_t k = std::min(n, sizeof kZeros);
      if (buf_.size() + k > kBuffer) Flush();
      buf_.insert(buf_.end(), kZeros, kZeros + k);
      written_ += k;
      n -= k;
    }
  }
  void PutWords(const std::vector<uint32_t>& words, size_t from, size_t count) {
    uint8_t b[4];
    for (size_t i = from; i < from + count; ++i) {
      Put32(b, words[i]);
      Put(b, 4);
    }
  }
  // Reports the state of the whole output so far, not just of this call. The buffer is emptied
  // even after a failure.
  bool Flush() {
    if (ok_ && !buf_.empty()) ok_ = sink_(buf_.data(), buf_.size());
    buf_.clear();
    return ok_;
  }
  uint64_t Written() const { return written_; }

 private:
  static constexpr size_t kBuffer = 64 * 1024;
  static constexpr size_t kDirect = 512;
  const std::function<bool(const uint8_t*, size_t)>& sink_;
  std::vector<uint8_t> buf_;
  uint64_t written_ = 0;
  bool ok_ = true;
};

// Marks a contiguous chain of `count` sectors from `first` in a FAT.
void Chain(std::vector<uint32_t>& table, uint64_t first, uint64_t count) {
  // For first 5 and count 3, entry 5 holds 6, entry 6 holds 7 and entry 7 the end marker. A count
  // of 0 writes nothing, which lets callers pass absent parts.
  for (uint64_t i = 0; i < count; ++i)
    table[first + i] = i + 1 < count ? static_cast<uint32_t>(first + i + 1) : kEndOfChain;
}

}  // namespace

// Plans the whole document just to count its sectors; the 1 stands for the header's sector.
uint64_t CompoundWriter::DocumentSize() const {
  Layout l(*root_, major_);
  return uint64_t{l.sectorSize} * (1 + l.total);
}

// Emits in one forward pass without seeking back, so the order of the blocks below must match the
// sector order that Layout assumed. Returns -1 when the plan does not fit the format or the sink
// refuses bytes; the sink may have received part of the document by then.
int CompoundWriter::WriteToSink(const std::function<bool(const uint8_t*, size_t)>& sink) const {
  const Layout l(*root_, major_);
  if (!l.ok) return -1;
  const uint32_t ss = l.sectorSize, per = l.perSector;
  Emitter out(sink);

  // Header.
  uint8_t h[kHeaderSize] = {};
  std::memcpy(h, kSignature, 8);
  Put16(h + 24, 0x003E);  // minor version
  Put16(h + 26, static_cast<uint16_t>(major_));
  Put16(h + 28, 0xFFFE);  // byte order mark
  // The sector size as a shift: 12 for 4096 bytes, 9 for 512.
  Put16(h + 30, major_ == 4 ? 12 : 9);
  Put16(h + 32, kMiniSectorShift);
  Put32(h + 40, major_ == 4 ? static_cast<uint32_t>(l.dirSectors) : 0);  // must be 0 in version 3
  Put32(h + 44, static_cast<uint32_t>(l.fatSectors));
  Put32(h + 48, static_cast<uint32_t>(l.firstDir));
  Put32(h + 56, kMiniCutoff);
  Put32(h + 60, l.miniFatSectors ? static_cast<uint32_t>(l.firstMiniFat) : kEndOfChain);
  Put32(h + 64, static_cast<uint32_t>(l.miniFatSectors));
  Put32(h + 68, l.difatSectors ? static_cast<uint32_t>(l.fatSectors) : kEndOfChain);
  Put32(h + 72, static_cast<uint32_t>(l.difatSectors));
  // The FAT occupies the first sectors of the document, so the id of its i-th sector is simply i.
  for (uint32_t i = 0; i < kHeaderDifat; ++i)
    Put32(h + 76 + 4 * i, i < l.fatSectors ? i : kFreeSect);
  out.Put(h, kHeaderSize);
  out.Zero(ss - kHeaderSize);

  // FAT.
  {
    // Entries past the last sector of the document stay free.
    std::vector<uint32_t> fat(l.fatSectors * per, kFreeSect);
    // FAT and DIFAT sectors are marked with ids of their own instead of being chained; they are
    // found through the header and the DIFAT.
    for (uint64_t i = 0; i < l.fatSectors; ++i) fat[i] = kFatSect;
    for (uint64_t i = 0; i < l.difatSectors; ++i) fat[l.fatSectors + i] = kDifSect;
    Chain(fat, l.firstDir, l.dirSectors);
    Chain(fat, l.firstMiniFat, l.miniFatSectors);
    Chain(fat, l.firstMiniStream, l.miniStreamSectors);
    for (const auto& it : l.items)
      if (it.type == kTypeStream && it.size != 0 && !it.mini)
        Chain(fat, it.start, CeilDiv(it.size, ss));
    out.PutWords(fat, 0, fat.size());
  }

  // DIFAT: the FAT sector ids past the header's 109, chained through the last word.
  if (l.difatSectors) {
    std::vector<uint32_t> difat(l.difatSectors * per, kFreeSect);
    for (uint64_t k = kHeaderDifat; k < l.fatSectors; ++k) {
      const uint64_t i = k - kHeaderDifat;
      // Skips the last word of each sector. With 128 words, FAT sector 235 goes to word 126 and
      // FAT sector 236 to word 128; word 127 is left for the link set below.
      difat[(i / (per - 1)) * per + i % (per - 1)] = static_cast<uint32_t>(k);
    }
    for (uint64_t d = 0; d < l.difatSectors; ++d)
      difat[d * per + per - 1] =
          d + 1 < l.difatSectors ? static_cast<uint32_t>(l.fatSectors + d + 1) : kEndOfChain;
    out.PutWords(difat, 0, difat.size());
  }

  // Directory.
  for (const auto& it : l.items) {
    uint8_t e[kDirEntrySize] = {};
    const std::u16string& name = *it.name;
    for (size_t i = 0; i < name.size(); ++i) Put16(e + 2 * i, name[i]);
    // In bytes and with the terminator: the 10 units of "Root Entry" give 22.
    Put16(e + 64, static_cast<uint16_t>(2 * (name.size() + 1)));
    e[66] = it.type;
    e[67] = it.color;
    Put32(e + 68, it.left);
    Put32(e + 72, it.right);
    Put32(e + 76, it.child);
    // Storages keep start 0 and size 0; streams and the root their chain.
    if (it.type != kTypeStorage) {
      Put32(e + 116, it.start);
      Put64(e + 120, it.size);
    }
    out.Put(e, kDirEntrySize);
  }
  {
    // Fills up the last directory sector. The links need kNoStream because a 0 would point to the
    // root entry.
    uint8_t freeEntry[kDirEntrySize] = {};
    Put32(freeEntry + 68, kNoStream);
    Put32(freeEntry + 72, kNoStream);
    Put32(freeEntry + 76, kNoStream);
    for (uint64_t n = l.items.size(); n < l.dirSectors * ss / kDirEntrySize; ++n)
      out.Put(freeEntry, kDirEntrySize);
  }

  // Mini FAT and mini stream.
  if (l.miniSectors) {
    // Indexed by mini sector number, so the relative starts from Layout are used without a base.
    std::vector<uint32_t> miniFat(l.miniFatSectors * per, kFreeSect);
    for (const auto& it : l.items)
      if (it.mini) Chain(miniFat, it.start, CeilDiv(it.size, kMiniSectorSize));
    out.PutWords(miniFat, 0, miniFat.size());
  }
  auto putStream = [&out](const Storage::Child& c) {
    if (c.chunks.empty()) out.Put(c.data.data(), c.data.size());
    for (const auto& s : c.chunks) out.Put(s.data(), s.size());
  };
  // Must visit the mini streams in the order in which Layout numbered them, as nothing but the
  // running position places the bytes. Each is padded to 64 bytes: 100 bytes are followed by 28
  // zeros.
  for (const auto& it : l.items) {
    if (!it.mini) continue;
    putStream(*it.stream);
    out.Zero(static_cast<size_t>(CeilDiv(it.size, kMiniSectorSize) * kMiniSectorSize - it.size));
  }
  // Fills the last sector of the mini stream, so that the first regular stream starts on a sector
  // boundary.
  out.Zero(static_cast<size_t>(l.miniStreamSectors * ss - l.miniSectors * kMiniSectorSize));

  // Regular streams.
  for (const auto& it : l.items) {
    if (it.type != kTypeStream || it.size == 0 || it.mini) continue;
    putStream(*it.stream);
    out.Zero(static_cast<size_t>(CeilDiv(it.size, ss) * ss - it.size));
  }
  // Written counts buffered bytes too, so the flush has to succeed before the count means
  // anything. Comparing it with the plan turns a disagreement between Layout and the blocks above
  // into an error.
  if (!out.Flush()) return -1;
  return out.Written() == uint64_t{ss} * (1 + l.total) ? 1 : -1;
}

// `out` ends up with the whole document or empty. The size is planned beforehand so that the
// vector can reserve its memory once.
int CompoundWriter::WriteTo(std::vector<uint8_t>& out) const {
  out.clear();
  const uint64_t size = DocumentSize();
  if (size > out.max_size()) return -1;
  out.reserve(static_cast<size_t>(size));
  const int r = WriteToSink([&out](const uint8_t* p, size_t n) {
    out.insert(out.end(), p, p + n);
    return true;
  });
  if (r != 1) out.clear();
  return r;
}

// Returns -2 when the path is empty or the file cannot be opened, -1 when writing fails, and
// otherwise what Commit returns. A short write counts as a refusal by the sink and stops the
// output.
int CompoundWriter::SaveToFile(const std::string& path) const {
  if (path.empty()) return -2;
  TReplaceFileStream file(path);
  if (!file.IsOpen()) return -2;
  const int r = WriteToSink([&file](const uint8_t* p, size_t n) { return file.Write(p, n) == n; });
  if (r != 1) return r;  // the temporary file goes with `file`
  return file.Commit();
}

// =============================== reader ===================================

struct CompoundReader::Node {
  // The position of a node in nodes_ is the entry id that callers pass around.
  std::u16string name;
  uint8_t type = kTypeEmpty;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
  // Set by BuildTree for the root and for storages and streams linked from it. The lookups refuse
  // other entries, although their nodes exist.
  bool reachable = false;
  std::vector<int> kids;  // enumeration order, for storages
};

// The special members are defaulted here because they need the complete Node type.
CompoundReader::CompoundReader() = default;
CompoundReader::~CompoundReader() = default;
CompoundReader::CompoundReader(CompoundReader&&) noexcept = default;
CompoundReader& CompoundReader::operator=(CompoundReader&&) noexcept = default;

bool CompoundReader::LooksLikeCompound(std::span<const uint8_t> bytes) {
  return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

// Returns the reader to its initial closed state; the open functions call it first and
// ParseOrClose after a failure. Stream views hold their own share of the file and go on working.
void CompoundReader::Close() {
  bytes_.clear();
  // clear() alone would keep the memory of the whole document allocated.
  bytes_.shrink_to_fit();
  file_.reset();
  fat_.clear();
  miniFat_.clear();
  miniSectors_.clear();
  nodes_.clear();
  miniOk_ = false;
  open_ = false;
  major_ = 0;
  sectorCount_ = 0;
}

std::shared_ptr<const ReadOnlyFile> ReadOnlyFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // Regular files alone are taken, since the reader depends on a known size and on reads at any
  // offset.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<const ReadOnlyFile>(new ReadOnlyFile(fd, static_cast<uint64_t>(st.st_size)));
}

ReadOnlyFile::~ReadOnlyFile() { ::close(fd_); }

size_t ReadOnlyFile::ReadAt(uint64_t offset, uint8_t* dst, size_t n) const {
  // Reads stop at the size found when opening: a file that grew is taken as it was.
  if (offset >= size_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  size_t got = 0;
  while (got < n) {
    // pread leaves the file position alone, so several views can share one descriptor. Short reads
    // are continued and interrupted ones retried; an error or an early end returns what was read
    // so far.
    const ssize_t k = ::pread(fd_, dst + got, n - got, static_cast<off_t>(offset + got));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    got += static_cast<size_t>(k);
  }
  return got;
}

// Leaves sectors_ empty, which tells Read that positions in the view are positions in the file. A
// null file gives an empty view.
CompoundStreamView CompoundStreamView::WholeFile(std::shared_ptr<const ReadOnlyFile> file) {
  CompoundStreamView v;
  if (file) {
    // The size is taken before the pointer is moved away.
    v.size_ = file->Size();
    v.file_ = std::move(file);
  }
  return v;
}

// Hands over the bytes held in memory and sets the size to 0, so later reads return nothing.
std::vector<uint8_t> CompoundStreamView::TakeBytes() {
  std::vector<uint8_t> out = std::move(bytes_);
  bytes_ = {};
  size_ = 0;
  return out;
}

// Serves three kinds of view: bytes in memory, a whole file, or a list of sectors in a file. The
// count returned is below `n` at the end of the stream or when the file gives less than asked.
size_t CompoundStreamView::Read(uint64_t pos, uint8_t* dst, size_t n) const {
  if (pos >= size_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos));
  if (!file_) {
    std::memcpy(dst, bytes_.data() + pos, n);
    return n;
  }
  if (sectors_.empty()) return file_->ReadAt(pos, dst, n);
  // Runs of consecutive sectors are read in one call.
  const uint64_t size = uint64_t{1} << shift_;
  size_t done = 0;
  while (done < n) {
    const uint64_t at = pos + done;
    size_t k = static_cast<size_t>(at >> shift_);
    const uint64_t off = at & (size - 1);
    // Remembered because `k` moves on while the run grows. With 512-byte sectors 5, 6, 9, position
    // 100 and 1200 bytes wanted, the run starts in sector 5 at offset 100, takes in sector 6 and
    // reads 924 bytes; a second round reads 276 from sector 9.
    const uint32_t first = sectors_[k];
    uint64_t run = size - off;
    while (run < n - done && k + 1 < sectors_.size() && sectors_[k + 1] == sectors_[k] + 1) {
      ++k;
      run += size;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(run, n - done));
    const size_t got = file_->ReadAt(((uint64_t{first} + 1) << shift_) + off, dst + done, want);
    done += got;
    if (got < want) break;
  }
  return done;
}

int CompoundReader::OpenFile(const std::string& path) {
  Close();
  auto file = ReadOnlyFile::Open(path);
  return file ? OpenFile(std::move(file)) : -2;
}

int CompoundReader::OpenFile(std::shared_ptr<const ReadOnlyFile> file) {
  Close();
  if (!file) return -2;
  file_ = std::move(file);
  return ParseOrClose();
}

int CompoundReader::OpenMemory(std::vector<uint8_t> bytes) {
  Close();
  bytes_ = std::move(bytes);
  return ParseOrClose();
}

// open_ is set after a complete parse, so a failed open leaves a closed reader and not a
// half-filled one.
int CompoundReader::ParseOrClose() {
  const int r = Parse();
  if (r != 1) {
    Close();
    return r;
  }
  open_ = true;
  return 1;
}

uint64_t CompoundReader::SizeField(uint64_t field) const {
  // Version 3 files limit streams to 32 bits, and some writers leave garbage in
  // the high dword; only version 4 (4096-byte sectors) reads all 64 bits.
  return sectorShift_ == 9 ? field & 0xFFFFFFFFu : field;
}

uint64_t CompoundReader::SectorAvail(uint32_t sector) const {
  // Also keeps the subtraction below from wrapping, since each sector under sectorCount_ starts
  // inside the document.
  if (sector >= sectorCount_) return 0;
  const uint64_t off = (uint64_t{sector} + 1) << sectorShift_;
  return std::min<uint64_t>(sectorSize_, DocSize() - off);
}

// For a document in memory the span points straight into bytes_; for a file it points into
// `scratch` and holds until the next call with the same buffer. It is empty for a sector outside
// the document and short for one cut off at the end.
std::span<const uint8_t> CompoundReader::SectorBytes(uint32_t sector, std::vector<uint8_t>& scratch) const {
  const uint64_t n = SectorAvail(sector);
  if (n == 0) return {};
  const uint64_t off = (uint64_t{sector} + 1) << sectorShift_;
  if (!file_) return {bytes_.data() + off, static_cast<size_t>(n)};
  scratch.resize(static_cast<size_t>(n));
  scratch.resize(file_->ReadAt(off, scratch.data(), scratch.size()));
  return scratch;
}

// Follows the chain from `start` through `table` and calls visit(id) for up to
// `need` ids; ids must be below `limit`. Ends early, with the count visited, at
// an end-of-chain (or other special) marker. -1 on an id out of range or a
// cycle. Every id is visited at most once, so a walk is bounded by `limit`.
template <class F>
int CompoundReader::Walk(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit,
                         uint64_t need, F&& visit) const {
  // Keeps the special ids out of range even if the caller's limit is larger.
  limit = std::min<uint64_t>(limit, kMaxRegSect);
  std::vector<uint64_t> seen(static_cast<size_t>(CeilDiv(limit, 64)), 0);
  uint32_t cur = start;
  uint64_t count = 0;
  while (count < need) {
    // An early end is not an error here, so callers that need an exact length compare the count
    // with `need`. Those passing UINT64_MAX just want the chain up to its marker.
    if (cur >= kMaxRegSect) return static_cast<int>(std::min<uint64_t>(count, INT32_MAX));
    if (cur >= limit) return -1;
    uint64_t& word = seen[cur / 64];
    const uint64_t bit = uint64_t{1} << (cur % 64);
    // A set bit means that the chain has come back to an id it already passed.
    if (word & bit) return -1;
    word |= bit;
    if (!visit(cur)) return -1;
    ++count;
    // Stops before looking up the next link, so a wrong link behind the last needed sector does no
    // harm.
    if (count == need) break;
    if (cur >= table.size()) return -1;  // the table does not say where the chain goes
    cur = table[cur];
  }
  return static_cast<int>(std::min<uint64_t>(count, INT32_MAX));
}

// Checks the header, then loads the tables in order of dependence: directory and mini stream are
// chains in the FAT, and the mini stream's start is in the root entry. Failures up to the entry
// tree give -2.
int CompoundReader::Parse() {
  uint8_t header[kHeaderSize];
  const uint64_t docSize = DocSize();
  if (docSize < kHeaderSize) return -2;
  if (file_) {
    if (file_->ReadAt(0, header, kHeaderSize) != kHeaderSize) return -2;
  } else {
    std::memcpy(header, bytes_.data(), kHeaderSize);
  }
  if (!LooksLikeCompound(header)) return -2;
  ByteCursor h(header, kHeaderSize);
  h.Skip(26);  // signature, class id, minor version
  uint16_t major, byteOrder, sectorShift, miniShift;
  // Each field is read by the width of its variable, so the declared types fix the offsets 26, 28,
  // 30 and 32.
  h.Read(major, byteOrder, sectorShift, miniShift);
  h.Skip(6 + 4);  // reserved, directory sector count
  h.Read(fatCount_, firstDir_);
  h.Skip(4);  // transaction signature
  h.Read(cutoff_, firstMiniFat_);
  h.Skip(4);  // mini FAT sector count
  h.Read(firstDifat_);
  major_ = major;
  sectorShift_ = sectorShift;
  if (major_ != 3 && major_ != 4) return -2;
  if (sectorShift_ != 9 && sectorShift_ != 12) return -2;
  if (miniShift != kMiniSectorShift) return -2;
  sectorSize_ = 1u << sectorShift_;
  // A cut-off tail counts as a sector: 1700 bytes with 512-byte sectors give 3, the last with 164
  // bytes present.
  sectorCount_ = docSize > sectorSize_ ? CeilDiv(docSize - sectorSize_, sectorSize_) : 0;
  if (int r = LoadFat(header); r != 1) return r;
  if (int r = LoadDirectory(); r != 1) return r;
  if (int r = BuildTree(); r != 1) return r;
  // The result is left in miniOk_, so large streams stay readable when the mini stream is damaged.
  LoadMiniStream();
  return 1;
}

int CompoundReader::LoadFat(const uint8_t* header) {
  // Every FAT sector is a sector of the file; some writers leave garbage in the
  // high bits of the count, so it only bounds the list that follows.
  const uint64_t numFat = std::min<uint64_t>(fatCount_, sectorCount_);
  std::vector<uint32_t> ids;
  ids.reserve(static_cast<size_t>(numFat));
  bool ended = false;
  auto take = [&](uint32_t id) {
    // Sloppy writers announce more FAT sectors than they list: a free id ends the list.
    if (ended || ids.size() >= numFat) return;
    if (id >= kMaxRegSect) ended = true;
    else ids.push_back(id);
  };
  ByteCursor headerDifat(header + kHeaderSize - 4 * kHeaderDifat, 4 * kHeaderDifat);
  for (uint32_t i = 0; i < kHeaderDifat; ++i) take(headerDifat.U32());
  // The rest come from the DIFAT sectors, chained through their last word.
  const uint32_t per = sectorSize_ / 4;
  std::vector<uint8_t> scratch;
  // One bit for each sector, so a DIFAT chain that loops is refused instead of read forever.
  std::vector<uint64_t> seen(static_cast<size_t>(CeilDiv(sectorCount_, 64)), 0);
  uint32_t cur = firstDifat_;
  while (!ended && ids.size() < numFat && cur < kMaxRegSect) {
    if (cur >= sectorCount_) return -2;
    uint64_t& word = seen[cur / 64];
    const uint64_t bit = uint64_t{1} << (cur % 64);
    if (word & bit) return -2;
    word |= bit;
    ByteCursor s(SectorBytes(cur, scratch));
    if (s.Size() < sectorSize_) return -2;
    for (uint32_t i = 0; i + 1 < per; ++i) take(s.U32());
    // The loop has consumed all words but the last, which links to the next DIFAT sector.
    cur = s.U32();
  }
  // The k-th listed sector fills entries from k * per, so the order of the list matters. Entries
  // that a cut-off sector does not supply stay free and end a chain that reaches them.
  fat_.assign(ids.size() * per, kFreeSect);
  for (size_t k = 0; k < ids.size(); ++k) {
    if (ids[k] >= sectorCount_) return -2;
    ByteCursor s(SectorBytes(ids[k], scratch));
    for (size_t i = k * per; s.Has(4); ++i) fat_[i] = s.U32();
  }
  return 1;
}

int CompoundReader::LoadDirectory() {
  std::vector<uint32_t> sectors;
  // The directory's length is not taken from the header; the chain is followed to its end marker.
  const int n = Walk(fat_, firstDir_, sectorCount_, UINT64_MAX, [&](uint32_t s) {
    sectors.push_back(s);
    return true;
  });
  if (n <= 0) return -2;
  const uint32_t perSector = sectorSize_ / kDirEntrySize;
  nodes_.resize(sectors.size() * perSector);
  std::vector<uint8_t> scratch;
  for (size_t k = 0; k < sectors.size(); ++k) {
    const auto s = SectorBytes(sectors[k], scratch);
    for (uint32_t j = 0; j < perSector; ++j) {
      Node& node = nodes_[k * perSector + j];
      if ((j + 1) * kDirEntrySize > s.size()) continue;  // cut off: stays empty
      ByteCursor e(s.data() + j * kDirEntrySize, kDirEntrySize);
      // Takes the name field as a cursor of its own and moves `e` on to offset 64, where the
      // length follows.
      const ByteCursor nameField = e.Sub(64);
      uint16_t len;
      uint8_t type, color;
      e.Read(len, type, color, node.left, node.right, node.child);
      e.Skip(16 + 4 + 8 + 8);  // class id, state bits, creation and modification times
      uint64_t size;
      e.Read(node.start, size);
      // Entry 0 is the root whatever its type says; elsewhere only storages and
      // streams count.
      node.type = type;
      if (k == 0 && j == 0) node.type = kTypeRoot;
      else if (node.type != kTypeStorage && node.type != kTypeStream) node.type = kTypeEmpty;
      // The length field counts bytes with the terminator; take it when sane,
      // else the units up to the first zero.
      size_t units = 0;
      // A length of 22 gives 10 units, the terminator left out.
      if (len >= 2 && len <= 64 && len % 2 == 0) {
        units = len / 2 - 1;
      } else {
        // Works on a copy, so nameField still stands at the first unit when the name is read
        // below.
        ByteCursor scan = nameField;
        while (units < 32 && scan.U16() != 0) ++units;
      }
      ByteCursor name = nameField;
      node.name.resize(units);
      for (size_t i = 0; i < units; ++i) node.name[i] = name.U16();
      // The root keeps its size, which LoadMiniStream needs as the length of the mini stream.
      node.size = node.type == kTypeStorage ? 0 : SizeField(size);
    }
  }
  if (nodes_.empty() || nodes_[0].type != kTypeRoot) return -2;  // entry 0 cut off
  return 1;
}

int CompoundReader::BuildTree() {
  // Walk every storage's sibling tree in order. As other readers do, links out
  // of range end their branch, and an entry reached a second time (a cycle or a
  // shared subtree) is skipped, so every entry is visited at most once. Entries
  // of no known type are not listed, but their links are still followed.
  const size_t count = nodes_.size();
  std::vector<bool> visited(count, false);
  // Serves as a queue: storages found during the walk are appended and handled by the same loop,
  // so nesting needs no recursion.
  std::vector<int> storages{RootId};
  visited[RootId] = true;
  nodes_[RootId].reachable = true;
  std::vector<uint32_t> stack;
  // Pushes an entry and the whole line of its left links, marking each when it is pushed.
  // kNoStream is beyond the entry count and ends the line like any bad link.
  auto descend = [&](uint32_t cur) {
    while (cur < count && !visited[cur]) {
      visited[cur] = true;
      stack.push_back(cur);
      cur = nodes_[cur].left;
    }
  };
  for (size_t si = 0; si < storages.size(); ++si) {
    const int sid = storages[si];
    std::vector<int> kids;
    stack.clear();
    descend(nodes_[sid].child);
    // Gives the siblings from left to right: child 2 with left 1 and right 3 yields 1, 2, 3. The
    // explicit stack keeps a long one-sided tree from using up the call stack.
    while (!stack.empty()) {
      const uint32_t id = stack.back();
      stack.pop_back();
      Node& n = nodes_[id];
      if (n.type == kTypeStorage || n.type == kTypeStream) {
        n.reachable = true;
        kids.push_back(static_cast<int>(id));
        if (n.type == kTypeStorage) storages.push_back(static_cast<int>(id));
      }
      descend(n.right);
    }
    nodes_[sid].kids = std::move(kids);
  }
  return 1;
}

void CompoundReader::LoadMiniStream() {
  // Failures here only make the small streams unreadable.
  miniOk_ = false;
  miniFat_.clear();
  miniSectors_.clear();
  const uint32_t per = sectorSize_ / 4;
  std::vector<uint8_t> scratch;
  const int nf = Walk(fat_, firstMiniFat_, sectorCount_, UINT64_MAX, [&](uint32_t s) {
    ByteCursor b(SectorBytes(s, scratch));
    const size_t base = miniFat_.size();
    // Grows by a full sector of entries even when the sector is cut off, so later sectors keep
    // their place in the numbering.
    miniFat_.resize(base + per, kFreeSect);
    for (size_t i = base; b.Has(4); ++i) miniFat_[i] = b.U32();
    return true;
  });
  const Node& root = nodes_[RootId];
  const uint64_t need = CeilDiv(root.size, sectorSize_);
  if (nf < 0 || need > sectorCount_) return;
  // The k-th element of miniSectors_ becomes the sector that holds the k-th sector-sized piece of
  // the mini stream.
  const int ns = Walk(fat_, root.start, sectorCount_, need, [&](uint32_t s) {
    miniSectors_.push_back(s);
    return true;
  });
  if (ns < 0 || static_cast<uint64_t>(ns) < need) {
    miniSectors_.clear();
    return;
  }
  miniOk_ = true;
}

// Leaves `entry` untouched when it returns false. The root is reported as a storage of size 0,
// although its node holds the size of the mini stream.
bool CompoundReader::GetEntry(int id, Entry& entry) const {
  if (!open_ || id < 0 || static_cast<size_t>(id) >= nodes_.size() || !nodes_[id].reachable)
    return false;
  const Node& n = nodes_[id];
  entry = Entry{n.name, n.type != kTypeStream, n.type == kTypeStream ? n.size : 0, id};
  return true;
}

std::vector<CompoundReader::Entry> CompoundReader::Children(int storageId) const {
  std::vector<Entry> out;
  Entry e;
  if (!GetEntry(storageId, e) || !e.isStorage) return out;
  out.reserve(nodes_[storageId].kids.size());
  for (int id : nodes_[storageId].kids) {
    GetEntry(id, e);
    out.push_back(std::move(e));
  }
  return out;
}

// Looks at direct children only and ignores case as CompoundCompareNames does. It scans the list
// instead of descending the stored tree, so a file with wrongly sorted siblings still gives its
// entries.
int CompoundReader::Find(int storageId, std::u16string_view name) const {
  if (!open_ || storageId < 0 || static_cast<size_t>(storageId) >= nodes_.size()) return -1;
  const Node& s = nodes_[storageId];
  if (!s.reachable || s.type == kTypeStream) return -1;
  for (int id : s.kids)
    if (SameName(nodes_[id].name, name)) return id;
  return -1;
}

// Returns -1 when the id names no reachable stream and -2 when its data cannot be read in full;
// `out` is empty in both cases.
int CompoundReader::ReadStream(int entryId, std::vector<uint8_t>& out) const {
  out.clear();
  if (!open_ || entryId < 0 || static_cast<size_t>(entryId) >= nodes_.size()) return -1;
  const Node& n = nodes_[entryId];
  if (!n.reachable || n.type != kTypeStream) return -1;
  if (n.size == 0) return 1;
  // Sizes are checked against what the file can hold before anything is allocated.
  if (n.size < cutoff_) {
    if (!miniOk_) return -2;
    // A mini sector needs both a mini FAT entry and room in the mini stream. As Walk refuses ids
    // from this limit on, the index into miniSectors_ below stays in range.
    const uint64_t capacity = std::min<uint64_t>(
        miniFat_.size(), uint64_t{miniSectors_.size()} * (sectorSize_ / kMiniSectorSize));
    const uint64_t need = CeilDiv(n.size, kMiniSectorSize);
    if (need > capacity) return -2;
    out.resize(static_cast<size_t>(n.size));
    size_t pos = 0;
    const uint32_t perSector = sectorSize_ / kMiniSectorSize;
    std::vector<uint8_t> scratch;
    std::span<const uint8_t> s;
    uint32_t held = kFreeSect;  // the sector in `s`: mini sectors of one sector are read once
    const int got = Walk(miniFat_, n.start, capacity, need, [&](uint32_t m) {
      // With 8 mini sectors per sector, mini sector 19 lies in the third sector of the mini stream
      // at offset 3 * 64 = 192.
      const uint32_t sector = miniSectors_[m / perSector];
      if (sector != held || !file_) {
        s = SectorBytes(sector, scratch);
        held = sector;
      }
      const size_t off = (m % perSector) * kMiniSectorSize;
      const size_t k = std::min<size_t>(kMiniSectorSize, out.size() - pos);
      if (off + k > s.size()) return false;
      std::memcpy(out.data() + pos, s.data() + off, k);
      pos += k;
      return true;
    });
    if (got < 0 || static_cast<uint64_t>(got) < need) {
      out.clear();
      return -2;
    }
    return 1;
  }
  std::vector<uint32_t> sectors;
  if (int r = Chain(n, sectors); r != 1) return r;
  out.resize(static_cast<size_t>(n.size));
  if (file_) {
    // A temporary view is used for its Read, which joins consecutive sectors into single file
    // reads.
    CompoundStreamView v;
    v.file_ = file_;
    v.sectors_ = std::move(sectors);
    v.shift_ = sectorShift_;
    v.size_ = n.size;
    if (v.Read(0, out.data(), out.size()) != out.size()) {
      out.clear();
      return -2;
    }
    return 1;
  }
  size_t pos = 0;
  // Chain has checked that each sector holds the bytes copied from it here, the shorter last piece
  // included.
  for (uint32_t sector : sectors) {
    const size_t k = std::min<size_t>(sectorSize_, out.size() - pos);
    std::memcpy(out.data() + pos, bytes_.data() + ((uint64_t{sector} + 1) << sectorShift_), k);
    pos += k;
  }
  return 1;
}

// Lists the stream's sectors in order and leaves the list empty on failure. `sectors` must come in
// empty, as ids are appended.
int CompoundReader::Chain(const Node& n, std::vector<uint32_t>& sectors) const {
  const uint64_t need = CeilDiv(n.size, sectorSize_);
  if (need > sectorCount_) return -2;
  sectors.reserve(static_cast<size_t>(need));
  uint64_t left = n.size;
  const int got = Walk(fat_, n.start, sectorCount_, need, [&](uint32_t sector) {
    // The last sector needs just its used part: a 700-byte stream in 512-byte sectors asks for 512
    // bytes and then 188, so a file cut off right behind its data can still be read.
    const uint64_t k = std::min<uint64_t>(sectorSize_, left);
    if (k > SectorAvail(sector)) return false;  // the file ends inside the stream
    sectors.push_back(sector);
    left -= k;
    return true;
  });
  if (got < 0 || static_cast<uint64_t>(got) < need) {
    sectors.clear();
    return -2;
  }
  return 1;
}

// Large streams of an opened file become a list of sectors read on demand; the view shares the
// file and can outlive the reader. Small streams and documents in memory are copied through
// ReadStream, which also supplies the error code for a closed reader or an id out of range.
int CompoundReader::OpenStreamView(int entryId, CompoundStreamView& out) const {
  out = CompoundStreamView();
  if (!file_ || !open_ || entryId < 0 || static_cast<size_t>(entryId) >= nodes_.size() ||
      nodes_[entryId].size < cutoff_) {
    const int r = ReadStream(entryId, out.bytes_);
    out.size_ = out.bytes_.size();
    return r;
  }
  const Node& n = nodes_[entryId];
  if (!n.reachable || n.type != kTypeStream) return -1;
  std::vector<uint32_t> sectors;
  if (int r = Chain(n, sectors); r != 1) return r;
  out.file_ = file_;
  out.sectors_ = std::move(sectors);
  out.shift_ = sectorShift_;
  out.size_ = n.size;
  return 1;
}

}  // namespace tessel::platform
