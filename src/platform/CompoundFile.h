// OLE2 compound documents (structured storage): a writer that builds a tree of
// storages and streams in memory and serialises it in one pass, and a reader
// that opens a document held in memory and hands out its tree and stream bytes.
//
// Format rules followed throughout: little-endian fields, a 512-byte header,
// sectors chained through the FAT, streams shorter than the mini-stream cutoff
// (4096) kept in 64-byte mini sectors inside the root entry's stream, and the
// children of each storage held as a red-black tree ordered by name length and
// then by upper-cased UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::platform {

// Upper case of one UTF-16 code unit as used for element names: ASCII, Latin-1,
// Latin Extended-A, Greek, Cyrillic and the full-width Latin letters.
char16_t CompoundUpper(char16_t c);
// Order of two sibling names: shorter first, then code units after upper-casing.
// Negative, 0 or positive.
int CompoundCompareNames(std::u16string_view a, std::u16string_view b);

// ---- write side: an in-memory tree, serialised in one go ----
class CompoundWriter {
 public:
  // A storage node owned by the writer. References stay valid for the writer's life.
  class Storage {
   public:
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    ~Storage();

    // A new sub-storage. A refused name (empty, longer than 31 code units,
    // holding '/', '\\', ':' or '!', or equal ignoring case to an existing
    // child) gives a placeholder storage whose IsValid() is false and which
    // drops everything added to it; the tree is unchanged.
    Storage& AddStorage(std::u16string name);
    // A stream with owned bytes. A stream of the same name (ignoring case) is
    // replaced. False, and nothing added, for a refused name (as above) or
    // when a storage has that name.
    bool AddStream(std::u16string name, std::vector<uint8_t> data);
    // A stream whose bytes are the concatenation of borrowed chunks: the caller
    // keeps them alive and unchanged until the last write. Same rules as AddStream.
    bool AddStreamChunks(std::u16string name, std::vector<std::span<const uint8_t>> chunks);

    bool IsValid() const { return valid_; }
    const std::u16string& Name() const { return name_; }

   private:
    friend class CompoundWriter;
    struct Child;
    explicit Storage(std::u16string name, bool valid);
    bool Accepts(std::u16string_view name) const;
    Child* FindChild(std::u16string_view name);
    bool PutStream(std::u16string name, std::vector<uint8_t> data,
                   std::vector<std::span<const uint8_t>> chunks);

    std::u16string name_;
    bool valid_;
    std::vector<Child> children_;      // insertion order
    std::unique_ptr<Storage> refused_;  // the placeholder handed out for refused names
  };

  // majorVersion 3 (512-byte sectors, the default) or 4 (4096-byte sectors).
  explicit CompoundWriter(int majorVersion = 3);
  ~CompoundWriter();
  CompoundWriter(const CompoundWriter&) = delete;
  CompoundWriter& operator=(const CompoundWriter&) = delete;

  Storage& Root() { return *root_; }
  int MajorVersion() const { return major_; }

  // Size in bytes of the document WriteTo would produce.
  uint64_t DocumentSize() const;
  // 1 ok; -1 when a stream is too large for the format (2 GiB in version 3).
  int WriteTo(std::vector<uint8_t>& out) const;
  // The document in order, in several calls; stream bytes are passed straight from
  // their owners where they are large enough. 1 ok, -1 short write or too large.
  int WriteToSink(const std::function<bool(const uint8_t*, size_t)>& sink) const;
  // Writes a temp file beside `path` and renames it over `path` only on success;
  // a failure leaves an existing file untouched. A symbolic link is followed (also
  // a dangling one): the link stays, the file it names is written. 1 ok, -2 the
  // file could not be created/renamed, -1 write failed (also past a file-size limit).
  int SaveToFile(const std::string& path) const;

 private:
  struct Layout;
  int major_;
  std::unique_ptr<Storage> root_;
};

// ---- read side ----

// A regular file open for reading at given offsets. Shared by a reader and the
// stream views it hands out, so a view outlives the reader that made it.
class ReadOnlyFile {
 public:
  // Null when the path cannot be opened or is not a regular file.
  static std::shared_ptr<const ReadOnlyFile> Open(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  uint64_t Size() const { return size_; }  // as found when opened
  // Copies up to n bytes from `offset`; the count copied, short past the end or on an error.
  size_t ReadAt(uint64_t offset, uint8_t* dst, size_t n) const;

 private:
  ReadOnlyFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

// The bytes of one stream, read piece by piece. The chain is walked and checked
// when the view is made; reads then only follow the list of sectors. A view of
// a document held in memory (or of a small stream) holds the bytes themselves.
class CompoundStreamView {
 public:
  // The whole of a file, as a stream of its own.
  static CompoundStreamView WholeFile(std::shared_ptr<const ReadOnlyFile> file);

  uint64_t Size() const { return size_; }
  // Copies up to n bytes from `pos`; short only at the end (or when the file shrank).
  size_t Read(uint64_t pos, uint8_t* dst, size_t n) const;
  // Whether the bytes are held in memory; TakeBytes then hands them over and empties the view.
  bool InMemory() const { return !file_; }
  std::vector<uint8_t> TakeBytes();

 private:
  friend class CompoundReader;
  std::shared_ptr<const ReadOnlyFile> file_;
  std::vector<uint8_t> bytes_;    // without a file
  std::vector<uint32_t> sectors_;  // with a file: the chain in order; empty for a whole file
  uint32_t shift_ = 9;
  uint64_t size_ = 0;
};

class CompoundReader {
 public:
  CompoundReader();
  ~CompoundReader();
  CompoundReader(CompoundReader&&) noexcept;
  CompoundReader& operator=(CompoundReader&&) noexcept;

  // 1 ok; -2 not a compound document, malformed header, FAT or directory, or unreadable.
  // A document opened by name stays on disk: its FAT and directory are read,
  // stream bytes only when asked for.
  int OpenFile(const std::string& path);
  int OpenFile(std::shared_ptr<const ReadOnlyFile> file);  // same codes
  int OpenMemory(std::vector<uint8_t> bytes);               // same codes
  void Close();
  bool IsOpen() const { return open_; }
  int MajorVersion() const { return major_; }
  static bool LooksLikeCompound(std::span<const uint8_t> bytes);  // signature test

  struct Entry {
    std::u16string name;
    bool isStorage;
    uint64_t size;  // stream length (version 3: low 32 bits of the field); 0 for storages
    int id;         // directory entry number
  };
  static constexpr int RootId = 0;

  // Child of a storage by case-insensitive name, -1 none.
  int Find(int storageId, std::u16string_view name) const;
  // Children of a storage in enumeration order (the order of the sibling tree);
  // empty for a stream or an unknown id.
  std::vector<Entry> Children(int storageId) const;
  // The entry of a reachable element; false for an unknown id.
  bool GetEntry(int id, Entry& entry) const;
  // 1 ok; -1 the id is not a stream; -2 the stream's chain is broken (sector id
  // out of range, cycle, chain shorter than the size, damaged mini stream).
  // `out` is empty after a failure.
  int ReadStream(int entryId, std::vector<uint8_t>& out) const;
  // The same codes and checks, for a view that reads the stream's sectors from
  // the file when the document was opened by name (else it holds the bytes).
  int OpenStreamView(int entryId, CompoundStreamView& out) const;

 private:
  struct Node;
  int Parse();
  int ParseOrClose();  // Parse, then open or closed again
  int LoadFat(const uint8_t* header);
  int LoadDirectory();
  int BuildTree();
  void LoadMiniStream();
  uint64_t SizeField(uint64_t field) const;
  // The sectors of a stream of at least the cutoff, each checked present in the file. 1 or -2.
  int Chain(const Node& n, std::vector<uint32_t>& sectors) const;
  // The bytes of a sector present in the file (fewer for a partial last one):
  // a view of the document in memory, else read from the file into `scratch`.
  std::span<const uint8_t> SectorBytes(uint32_t sector, std::vector<uint8_t>& scratch) const;
  uint64_t SectorAvail(uint32_t sector) const;  // bytes of the sector present in the file
  uint64_t DocSize() const { return file_ ? file_->Size() : bytes_.size(); }
  template <class F>
  int Walk(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit, uint64_t need,
           F&& visit) const;

  std::vector<uint8_t> bytes_;                 // a document opened from memory
  std::shared_ptr<const ReadOnlyFile> file_;   // a document opened by name
  bool open_ = false;
  int major_ = 0;
  uint32_t sectorShift_ = 9;
  uint32_t sectorSize_ = 512;
  uint64_t sectorCount_ = 0;       // sectors present in the file, a partial last one included
  uint32_t cutoff_ = 4096;
  uint32_t fatCount_ = 0;          // header fields read by Parse for the loads that follow
  uint32_t firstDir_ = 0;
  uint32_t firstMiniFat_ = 0;
  uint32_t firstDifat_ = 0;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> miniFat_;
  std::vector<uint32_t> miniSectors_;  // the mini stream's sectors in order
  bool miniOk_ = false;
  std::vector<Node> nodes_;
};

}  // namespace tessel::platform
