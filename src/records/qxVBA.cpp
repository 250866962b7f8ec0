/*
 * Copies a stream or a whole storage tree out of an opened compound document and writes it into a
 * new one. Load looks the name up and starts LoadEntry, which recurses through the storages with
 * one shared `seen` table; Write walks the finished tree from the top down. A result other than 1
 * ends either walk at once and goes back to the caller.
 */
#include "records/qxVBA.h"

#include <cstring>

#include "tessel/Result.h"

namespace tessel {

using platform::CompoundReader;

bool TXLSFileItem::MarkSeen(const CompoundReader::Entry& entry, std::vector<bool>& seen) {
  // A negative id would turn into a huge index, so it is refused first. The table grows on demand:
  // id 5 on an empty one makes six flags.
  if (entry.id < 0) return false;
  const size_t id = static_cast<size_t>(entry.id);
  if (id >= seen.size()) seen.resize(id + 1, false);
  if (seen[id]) return false;
  seen[id] = true;
  return true;
}

int TXLSFileItem::Load(const CompoundReader& reader, int parentId) {
  const int id = reader.Find(parentId, FName);
  CompoundReader::Entry entry;
  if (id < 0 || !reader.GetEntry(id, entry)) return -1;
  std::vector<bool> seen;
  return LoadEntry(reader, entry, seen, 0);
}

// ---- storage ----

void TXLSFileStorage::AddChild(std::unique_ptr<TXLSFileItem> child) {
  FChild.push_back(std::move(child));
  FCount = static_cast<int32_t>(FChild.size());
}

int TXLSFileStorage::LoadEntry(const CompoundReader& reader, const CompoundReader::Entry& entry,
                               std::vector<bool>& seen, int depth) {
  if (!entry.isStorage || !MarkSeen(entry, seen)) return -1;
  // The kept element has depth 0, so a storage at depth 63 still loads its children and one at
  // depth 64 is refused, even if empty.
  if (depth >= kMaxDepth) return xlsStorageTooDeep;
  for (const CompoundReader::Entry& e : reader.Children(entry.id)) {
    std::unique_ptr<TXLSFileItem> child;
    if (e.isStorage)
      child = std::make_unique<TXLSFileStorage>(e.name);
    else
      child = std::make_unique<TXLSFileStream>(e.name, e.size > UINT32_MAX ? UINT32_MAX : uint32_t(e.size));
    // Taken before the move, which leaves `child` null.
    TXLSFileItem* item = child.get();
    AddChild(std::move(child));
    const int res = item->LoadEntry(reader, e, seen, depth + 1);
    if (res != 1) return res;
  }
  return 1;
}

int TXLSFileStorage::Write(platform::CompoundWriter::Storage& parent) const {
  platform::CompoundWriter::Storage& storage = parent.AddStorage(FName);
  if (!storage.IsValid()) return -1;
  for (const auto& child : FChild) {
    const int res = child->Write(storage);
    if (res != 1) return res;
  }
  return 1;
}

// ---- stream ----

int TXLSFileStream::LoadEntry(const CompoundReader& reader, const CompoundReader::Entry& entry,
                              std::vector<bool>& seen, int) {
  if (entry.isStorage || !MarkSeen(entry, seen)) return -1;
  std::vector<uint8_t> bytes;
  if (reader.ReadStream(entry.id, bytes) != 1) return -1;
  const uint32_t present = bytes.size() > UINT32_MAX ? UINT32_MAX : uint32_t(bytes.size());
  if (FUnknownSize) FSize = present;
  // Room for the bytes that are there, not for a size the directory claims.
  const uint32_t n = FSize < present ? FSize : present;
  // With 4000 bytes claimed and 1500 present, 1500 are kept while FSize stays 4000; a claim of 100
  // keeps 100.
  FData = std::make_unique<TXLSBlob>(n);
  FData->AddBytes(bytes.data(), n);
  return 1;
}

int TXLSFileStream::Write(platform::CompoundWriter::Storage& parent) const {
  std::vector<uint8_t> bytes;
  // A stream that was not loaded, or is empty, is still created, with no bytes.
  if (FData && FData->GetDataSize() > 0)
    bytes.assign(FData->GetBuff(), FData->GetBuff() + FData->GetDataSize());
  return parent.AddStream(FName, std::move(bytes)) ? 1 : -1;
}

}  // namespace tessel
