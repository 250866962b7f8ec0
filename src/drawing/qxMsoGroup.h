// The workbook's drawing group (MSODRAWINGGROUP): the picture store, the
// drawing-group atom rebuilt at every save, the group's property table and
// split-menu colours.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "drawing/qxMsoRecords.h"

namespace tessel {

class TXLSBlobList;

enum TMsoBlipType : uint8_t {
  msoblipERROR = 0,
  msoblipUNKNOWN = 1,
  msoblipEMF = 2,
  msoblipWMF = 3,
  msoblipPICT = 4,
  msoblipJPEG = 5,
  msoblipPNG = 6,
  msoblipDIB = 7,
};

// The 34-byte header of a stored metafile.
struct TTFBSEWMF {
  uint32_t m_cb = 0;
  int32_t m_rcBounds[4] = {};
  int32_t m_ptSize[2] = {};
  uint32_t m_cbSave = 0;
  uint8_t m_fCompression = 0;
  uint8_t m_fFilter = 0xFE;
};

// One store entry. An entry read from a file keeps its whole record as read
// (also one of an unknown type or one that does not parse); a new entry is
// built from its picture bytes.
class TMSOPicture {
 public:
  // A read entry: the msofbtBSE record, header included.
  static std::unique_ptr<TMSOPicture> FromRecord(std::span<const uint8_t> record);
  // A new entry of `type` holding `data` (JPEG, PNG, DIB: as the file holds
  // them; EMF, WMF: the compressed metafile behind `wmf`).
  static std::unique_ptr<TMSOPicture> FromData(uint8_t type, TMsoBytes data, const TTFBSEWMF* wmf = nullptr,
                                               const std::array<uint8_t, 16>* emfUid = nullptr);

  uint8_t PictureType() const { return FPictureType; }
  uint32_t RefCount() const { return FRefCount; }
  // One more shape shows it (a kept entry's count changes in its bytes too).
  void AddRef();
  uint32_t BlipID() const { return FBlipID; }
  // The picture bytes (empty for a kept entry whose record does not parse).
  std::span<const uint8_t> Data() const;
  // 32 upper-case hex digits of the MD4 of the picture bytes; empty without them.
  std::string GetHashKey() const;
  uint32_t GetSize() const;
  void AddData(TMsoBytes& b) const;
  static uint16_t GetBlipInst(uint8_t type);

 private:
  friend class TMSOPictureList;
  void ParseKept();

  TMsoBytes FRecord;  // the whole kept record, or empty for a new entry
  TMsoBytes FData;    // a new entry's picture bytes
  size_t FDataOffset = 0, FDataSize = 0;  // the picture bytes inside FRecord
  uint8_t FPictureType = 0;
  uint32_t FRefCount = 0;
  std::array<uint8_t, 16> FHash{};
  bool FHasHash = false;
  std::array<uint8_t, 16> FUid{};
  uint32_t FBlipID = 0;
  TTFBSEWMF FBSEWMF;
};

class TMSOPictureList {
 public:
  int GetCount() const { return int(FItems.size()); }
  TMSOPicture* GetPicture(int index) const { return index >= 0 && index < GetCount() ? FItems[size_t(index)].get() : nullptr; }
  // Appends an entry; returns its 0-based position.
  int Add(std::unique_ptr<TMSOPicture> value);
  // A picture already stored with the same bytes takes one more reference
  // and is returned; otherwise `value` is appended.
  TMSOPicture* AddUnique(std::unique_ptr<TMSOPicture> value);
  uint32_t GetSize() const;
  void AddData(TMsoBytes& b) const;
  // The body of a read msofbtBstoreContainer: every entry kept in its place.
  void Parse(std::span<const uint8_t> body);
  void Clear() {
    FItems.clear();
    FPicturesHash.clear();
  }

 private:
  std::vector<std::unique_ptr<TMSOPicture>> FItems;
  std::unordered_map<std::string, TMSOPicture*> FPicturesHash;
};

class TMSODrawingGroup {
 public:
  TMSODrawingGroup();
  void Clear();
  // Before the sheets take their drawing and shape ids for a save.
  void PrepareStore() { FDgg = TMsoFbtDGG(); }
  void RemoveDrawing(uint32_t drawingId) { FDgg.RemoveDrawing(drawingId); }
  TMsoFbtDGG& Dgg() { return FDgg; }
  TMsoFbtOpt& GetOpt() { return FOpt; }
  TMSOPictureList& Pictures() { return FPictures; }
  // Nothing to write: no group was read, no picture stored and no shape id handed out.
  bool IsEmpty() const { return !FRead && FPictures.GetCount() == 0 && FDgg.GetSize() == 0; }
  uint32_t GetSize() const;
  // The MSODRAWINGGROUP record with CONTINUE records past `biffRecSize`.
  int Store(TXLSBlobList& list, uint16_t biffRecSize) const;
  // The bodies of the MSODRAWINGGROUP records (and their CONTINUE records).
  // A container that overruns its bytes fails with TMsoError.
  int Parse(std::span<const std::span<const uint8_t>> bodies);

 private:
  TMsoFbtOpt FOpt;
  TMsoFbtDGG FDgg;
  TMSOPictureList FPictures;
  TMsoFbtUnknown FSplitMenuColors;
  bool FRead = false;  // a file's group, written back also when nothing refers to it
};

}  // namespace tessel
