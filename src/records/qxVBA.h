// In-memory copies of compound-document elements that a workbook keeps in
// order to write them back unchanged: the VBA project storage and the "Ctls"
// stream. They are loaded from an opened document and written into a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CompoundFile.h"
#include "records/qxBLOB.h"

namespace tessel {

class TXLSFileItem {
 public:
  explicit TXLSFileItem(std::u16string name) : FName(std::move(name)) {}
  virtual ~TXLSFileItem() = default;
  TXLSFileItem(const TXLSFileItem&) = delete;
  TXLSFileItem& operator=(const TXLSFileItem&) = delete;

  // Storages nest at most this deep below the kept element (a real project
  // nests a few levels); the load, the copy and the write stay on a bounded stack.
  static constexpr int kMaxDepth = 64;

  // Reads the element named GetName() below the storage `parentId`. 1; -1 when
  // it is missing, of the other kind or unreadable; xlsStorageTooDeep when its
  // storages nest deeper than kMaxDepth; or the first failing child's result.
  int Load(const platform::CompoundReader& reader, int parentId);
  // Creates the element below `parent` and writes the kept content into it.
  // 1; -1 when it cannot be created; or the first failing child's result.
  virtual int Write(platform::CompoundWriter::Storage& parent) const = 0;

  const std::u16string& GetName() const { return FName; }

 protected:
  friend class TXLSFileStorage;
  // Loads from the entry itself, `depth` storages below the kept element. `seen`
  // marks the entries taken so far, so a damaged directory that links an element
  // twice cannot loop.
  virtual int LoadEntry(const platform::CompoundReader& reader, const platform::CompoundReader::Entry& entry,
                        std::vector<bool>& seen, int depth) = 0;
  static bool MarkSeen(const platform::CompoundReader::Entry& entry, std::vector<bool>& seen);

  std::u16string FName;
};

class TXLSFileStorage final : public TXLSFileItem {
 public:
  explicit TXLSFileStorage(std::u16string name) : TXLSFileItem(std::move(name)) {}

  int Write(platform::CompoundWriter::Storage& parent) const override;

  int GetCount() const { return FCount; }
  // Children in the enumeration order of the document they were read from.
  const TXLSFileItem* GetChild(int index) const {
    return index >= 0 && index < FCount ? FChild[static_cast<size_t>(index)].get() : nullptr;
  }
  // Builds a tree by hand; the storage takes ownership.
  void AddChild(std::unique_ptr<TXLSFileItem> child);

 protected:
  int LoadEntry(const platform::CompoundReader& reader, const platform::CompoundReader::Entry& entry,
                std::vector<bool>& seen, int depth) override;

 private:
  std::vector<std::unique_ptr<TXLSFileItem>> FChild;
  int32_t FCount = 0;
};

class TXLSFileStream final : public TXLSFileItem {
 public:
  // Known size: at most `size` bytes are kept.
  TXLSFileStream(std::u16string name, uint32_t size) : TXLSFileItem(std::move(name)), FSize(size) {}
  // Size taken from the stream itself when loading.
  explicit TXLSFileStream(std::u16string name) : TXLSFileItem(std::move(name)), FUnknownSize(true) {}

  int Write(platform::CompoundWriter::Storage& parent) const override;

  // The bytes read; none until loaded.
  const TXLSBlob* GetData() const { return FData.get(); }
  void SetData(std::unique_ptr<TXLSBlob> data) { FData = std::move(data); }
  uint32_t GetSize() const { return FSize; }
  bool GetUnknownSize() const { return FUnknownSize; }

 protected:
  int LoadEntry(const platform::CompoundReader& reader, const platform::CompoundReader::Entry& entry,
                std::vector<bool>& seen, int depth) override;

 private:
  std::unique_ptr<TXLSBlob> FData;
  uint32_t FSize = 0;
  bool FUnknownSize = false;
};

}  // namespace tessel
