// Office drawing records: the 8-byte record header, the typed atoms the
// library reads and writes (property table, drawing-group atom with its
// shape-id clusters, cell anchor, shape atom) and atoms kept byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessel {

// A drawing that fails its checks; the reader turns it into a failed open.
class TMsoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TMsoBytes = std::vector<uint8_t>;

inline void MsoPut16(TMsoBytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void MsoPut32(TMsoBytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline uint16_t MsoGet16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t MsoGet32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

namespace msofbt {
constexpr uint16_t DggContainer = 0xF000;
constexpr uint16_t BstoreContainer = 0xF001;
constexpr uint16_t DgContainer = 0xF002;
constexpr uint16_t SpgrContainer = 0xF003;
constexpr uint16_t SpContainer = 0xF004;
constexpr uint16_t Dgg = 0xF006;
constexpr uint16_t BSE = 0xF007;
constexpr uint16_t Dg = 0xF008;
constexpr uint16_t Spgr = 0xF009;
constexpr uint16_t Sp = 0xF00A;
constexpr uint16_t OPT = 0xF00B;
constexpr uint16_t ClientTextbox = 0xF00D;
constexpr uint16_t ClientAnchor = 0xF010;
constexpr uint16_t ClientData = 0xF011;
constexpr uint16_t BlipFirst = 0xF018;
constexpr uint16_t SplitMenuColors = 0xF11E;
constexpr uint16_t SecondaryOPT = 0xF121;
constexpr uint16_t TertiaryOPT = 0xF122;
}  // namespace msofbt

// ver (bits 0-3) and inst (bits 4-15) of the first word, fbt, body length.
struct TMSOHeader {
  uint32_t FRecordType = 0;
  uint32_t FRecordLength = 0;

  TMSOHeader() = default;
  TMSOHeader(uint8_t ver, uint16_t inst, uint16_t fbt, uint32_t length) : FRecordLength(length) {
    SetVer(ver);
    SetInst(inst);
    SetFbt(fbt);
  }
  // The 8 bytes at `p` (the caller has checked they are present).
  static TMSOHeader Read(const uint8_t* p) {
    TMSOHeader h;
    h.FRecordType = MsoGet32(p);
    h.FRecordLength = MsoGet32(p + 4);
    return h;
  }

  uint8_t GetVer() const { return uint8_t(FRecordType & 0x0F); }
  uint16_t GetInst() const { return uint16_t((FRecordType >> 4) & 0x0FFF); }
  uint16_t GetFbt() const { return uint16_t(FRecordType >> 16); }
  bool GetIsFolder() const { return GetVer() == 15; }
  uint32_t Length() const { return FRecordLength; }
  void SetVer(uint8_t v) { FRecordType = (FRecordType & ~0x0Fu) | (v & 0x0Fu); }
  void SetInst(uint16_t v) { FRecordType = (FRecordType & ~0xFFF0u) | (uint32_t(v & 0x0FFF) << 4); }
  void SetFbt(uint16_t v) { FRecordType = (FRecordType & 0xFFFFu) | (uint32_t(v) << 16); }
  void AddHeader(TMsoBytes& b) const {
    MsoPut32(b, FRecordType);
    MsoPut32(b, FRecordLength);
  }
};

// A record kept as read: its header and body.
struct TMsoFbtUnknown {
  TMSOHeader FHeader;
  TMsoBytes FData;

  uint32_t GetSize() const { return 8 + uint32_t(FData.size()); }
  void AddData(TMsoBytes& b) const {
    TMSOHeader h = FHeader;
    h.FRecordLength = uint32_t(FData.size());
    h.AddHeader(b);
    b.insert(b.end(), FData.begin(), FData.end());
  }
};

// One property: id with its blip-id (bit 14) and complex (bit 15) flags, the
// value, and for a complex property its data.
struct TMsoFbtOptItem {
  uint16_t FOption = 0;
  uint32_t FValue = 0;
  TMsoBytes FExtraData;
  bool FHasExtra = false;

  uint16_t GetPid() const { return FOption & 0x3FFF; }
  bool GetIsComplex() const { return (FOption & 0x8000) != 0; }
  bool GetIsBlipID() const { return (FOption & 0x4000) != 0; }
  void SetIsBlipID(bool v) { FOption = uint16_t(v ? FOption | 0x4000 : FOption & ~0x4000); }
  uint32_t GetSize() const { return 6 + (GetIsComplex() && FValue != 0 && FHasExtra ? uint32_t(FExtraData.size()) : 0); }
};

// The property table: items by property id, written in ascending id order.
class TMsoFbtOpt {
 public:
  bool GetIsDefined(uint16_t pid) const { return FArr.count(pid) != 0; }
  const TMsoFbtOptItem* GetItem(uint16_t pid) const {
    const auto it = FArr.find(pid);
    return it == FArr.end() ? nullptr : &it->second;
  }
  TMsoFbtOptItem& SetItem(uint16_t pid) {
    TMsoFbtOptItem& item = FArr[pid];
    if (item.GetPid() != pid) item.FOption = uint16_t((item.FOption & 0xC000) | pid);
    return item;
  }
  void DeleteItem(uint16_t pid) { FArr.erase(pid); }
  int GetCount() const { return int(FArr.size()); }
  void Clear() { FArr.clear(); }
  uint32_t GetLongValue(uint16_t pid) const {
    const TMsoFbtOptItem* i = GetItem(pid);
    return i ? i->FValue : 0;
  }
  void SetLongValue(uint16_t pid, uint32_t value) { SetItem(pid).FValue = value; }
  std::u16string GetWideStringValue(uint16_t pid) const;
  void SetWideStringValue(uint16_t pid, std::u16string_view value);
  std::vector<uint16_t> GetSortedKeys() const;
  const std::map<uint16_t, TMsoFbtOptItem>& Items() const { return FArr; }

  uint32_t GetSize() const;
  void AddData(TMsoBytes& b) const;
  // The body as read; entries are counted from the length, the header's
  // instance is not believed.
  void Parse(std::span<const uint8_t> body);

 private:
  std::map<uint16_t, TMsoFbtOptItem> FArr;
};

// One cluster of 1024 shape ids handed to a drawing.
struct TMsoFbtDGGItem {
  uint32_t FDgId = 0;
  uint32_t FSpidCur = 0;
};

// The drawing-group atom: drawing ids and shape-id clusters of one save.
class TMsoFbtDGG {
 public:
  int GetCount() const { return int(FList.size()); }
  void RegisterDrawing(uint32_t& drawingId) { drawingId = uint32_t(++FDgSaved); }
  uint32_t GetShapeId(uint32_t drawingId);
  void RemoveDrawing(uint32_t drawingId);
  int FindDggItem(uint32_t drawingId) const;
  uint32_t GetSize() const { return FList.empty() ? 0 : 24 + 8 * uint32_t(FList.size()); }
  void AddData(TMsoBytes& b) const;
  // The clusters of a read atom (the counts before them are rebuilt per save).
  void Parse(std::span<const uint8_t> body);
  const std::vector<TMsoFbtDGGItem>& Clusters() const { return FList; }
  uint32_t SpidMax() const { return FSpidMax; }
  int32_t SpSaved() const { return FSpSaved; }
  int32_t DgSaved() const { return FDgSaved; }

 private:
  std::vector<TMsoFbtDGGItem> FList;
  uint32_t FSpidMax = 0;
  int32_t FSpSaved = 0;
  int32_t FDgSaved = 0;
};

// The cell anchor: nine 16-bit fields, offsets in 1/1024 column, 1/256 row.
struct TMsoFbtClientAnchor {
  uint16_t FOption = 0, FCol1 = 0, FCol1Offs = 0, FRow1 = 0, FRow1Offs = 0;
  uint16_t FCol2 = 0, FCol2Offs = 0, FRow2 = 0, FRow2Offs = 0;

  // Exactly 18 bytes; anything else fails the drawing.
  void ParseData(std::span<const uint8_t> body);
  void SetClientAnchor(uint16_t row1, uint16_t row1Offs, uint16_t col1, uint16_t col1Offs, uint16_t row2,
                       uint16_t row2Offs, uint16_t col2, uint16_t col2Offs) {
    FRow1 = row1, FRow1Offs = row1Offs, FCol1 = col1, FCol1Offs = col1Offs;
    FRow2 = row2, FRow2Offs = row2Offs, FCol2 = col2, FCol2Offs = col2Offs;
  }
  static constexpr uint32_t GetSize() { return 26; }
  void AddData(TMsoBytes& b) const;
};

// The shape atom: type in the header's instance, shape id and flag word.
struct TMsoFbtSp {
  uint8_t FVer = 2;
  int16_t FShapeType = 0;
  uint32_t FPersistent = 0;
  uint32_t FShapeID = 0;

  TMsoFbtSp() = default;
  TMsoFbtSp(uint8_t ver, int16_t shapeType, uint32_t persistent)
      : FVer(ver), FShapeType(shapeType), FPersistent(persistent) {}
  // At least 8 body bytes; fewer fail the drawing.
  static TMsoFbtSp Parse(const TMSOHeader& h, std::span<const uint8_t> body);
  static constexpr uint32_t GetSize() { return 16; }
  void AddData(TMsoBytes& b) const;
};

}  // namespace tessel
