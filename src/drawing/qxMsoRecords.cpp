/*
 * Builds drawing atoms from bytes and writes them back. Parsing takes a body without its header,
 * while the AddData methods write header and body, so the length put in the header must equal what
 * the loops after it append. GetSize includes the 8 header bytes, hence the "- 8" where a header
 * is built. For the drawing-group atom, GetShapeId is the step that fills the clusters and raises
 * the counters, so shape ids must be handed out before AddData writes them.
 */
#include "drawing/qxMsoRecords.h"

#include <algorithm>

namespace tessel {

// ---- property table ----

std::u16string TMsoFbtOpt::GetWideStringValue(uint16_t pid) const {
  const TMsoFbtOptItem* i = GetItem(pid);
  if (!i || !i->GetIsComplex() || !i->FHasExtra || i->FValue == 0) return {};
  std::u16string s;
  // FValue is a byte count that includes the two-byte terminator: 10 gives (10 - 2) / 2 = 4
  // characters. The data actually held caps it, so an overstated value cannot read past the
  // buffer.
  const size_t units = std::min<size_t>(i->FValue >= 2 ? (i->FValue - 2) / 2 : 0, i->FExtraData.size() / 2);
  for (size_t k = 0; k < units; ++k) {
    const char16_t c = char16_t(MsoGet16(&i->FExtraData[2 * k]));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

void TMsoFbtOpt::SetWideStringValue(uint16_t pid, std::u16string_view value) {
  TMsoFbtOptItem& i = SetItem(pid);
  i.FExtraData.clear();
  for (char16_t c : value) MsoPut16(i.FExtraData, c);
  MsoPut16(i.FExtraData, 0);
  // The terminator is counted, as GetWideStringValue expects: "ab" stores 6 bytes and the value 6.
  i.FValue = uint32_t(i.FExtraData.size());
  i.FOption |= 0x8000;
  i.FHasExtra = true;
}

std::vector<uint16_t> TMsoFbtOpt::GetSortedKeys() const {
  std::vector<uint16_t> keys;
  keys.reserve(FArr.size());
  for (const auto& [pid, item] : FArr) keys.push_back(pid);
  return keys;
}

uint32_t TMsoFbtOpt::GetSize() const {
  uint32_t size = 8;
  for (const auto& [pid, item] : FArr) size += item.GetSize();
  return size;
}

void TMsoFbtOpt::AddData(TMsoBytes& b) const {
  TMSOHeader(3, uint16_t(FArr.size()), msofbt::OPT, GetSize() - 8).AddHeader(b);
  for (const auto& [pid, item] : FArr) {
    MsoPut16(b, item.FOption);
    MsoPut32(b, item.FValue);
  }
  // Complex data goes behind all the fixed 6-byte entries and in the same id order, since a reader
  // can match data to entries only by order.
  for (const auto& [pid, item] : FArr)
    if (item.GetSize() > 6) b.insert(b.end(), item.FExtraData.begin(), item.FExtraData.end());
}

void TMsoFbtOpt::Parse(std::span<const uint8_t> body) {
  Clear();
  // Entries while the announced lengths leave room; complex data after all of them.
  std::vector<uint16_t> complex;
  size_t offset = 0;
  // Signed and 64 bits wide, because a large announced length has to drive it below zero and end
  // the loop instead of wrapping. With 18 bytes holding a complex entry of value 6 and a plain
  // one, it runs 18, 6, 0, and the data starts at offset 12.
  int64_t remaining = int64_t(body.size());
  while (remaining > 0) {
    if (offset + 6 > body.size()) throw TMsoError("property entry past the end of its table");
    TMsoFbtOptItem item;
    item.FOption = MsoGet16(&body[offset]);
    item.FValue = MsoGet32(&body[offset + 2]);
    offset += 6;
    remaining -= 6;
    const uint16_t pid = item.GetPid();
    if (item.GetIsComplex()) {
      remaining -= item.FValue;
      std::erase(complex, pid);
      complex.push_back(pid);
    }
    FArr[pid] = std::move(item);
  }
  for (uint16_t pid : complex) {
    if (offset >= body.size()) break;
    TMsoFbtOptItem& item = FArr[pid];
    const size_t n = std::min<size_t>(item.FValue, body.size() - offset);
    item.FExtraData.assign(body.begin() + std::ptrdiff_t(offset), body.begin() + std::ptrdiff_t(offset + n));
    item.FHasExtra = true;
    // A table cut short keeps the complex data it holds; the value follows it.
    item.FValue = uint32_t(n);
    offset += n;
  }
  // Complex items without data are written as plain entries.
  for (auto& [pid, item] : FArr)
    if (item.GetIsComplex() && !item.FHasExtra) item.FValue = 0;
}

// ---- drawing-group atom ----

int TMsoFbtDGG::FindDggItem(uint32_t drawingId) const {
  // Full clusters (1024 ids used) are passed over, so -1 means that the drawing needs a new
  // cluster, not just that it is unknown.
  for (int i = int(FList.size()) - 1; i >= 0; --i)
    if (FList[size_t(i)].FDgId == drawingId && FList[size_t(i)].FSpidCur < 1024) return i;
  return -1;
}

uint32_t TMsoFbtDGG::GetShapeId(uint32_t drawingId) {
  int i = FindDggItem(drawingId);
  if (i < 0) {
    FList.push_back({drawingId, 0});
    i = int(FList.size()) - 1;
  }
  TMsoFbtDGGItem& c = FList[size_t(i)];
  // The cluster's position sets the id range: index 0 yields 1024 to 2047, and the third id from
  // index 1 is 2 * 1024 + 2 = 2050.
  const uint32_t id = uint32_t(i + 1) * 1024 + c.FSpidCur;
  ++c.FSpidCur;
  if (id > FSpidMax) FSpidMax = id;
  ++FSpSaved;
  return id;
}

void TMsoFbtDGG::RemoveDrawing(uint32_t drawingId) {
  if (FList.empty() || drawingId == 0) return;
  const auto it = std::find_if(FList.begin(), FList.end(), [&](const TMsoFbtDGGItem& c) { return c.FDgId == drawingId; });
  if (it == FList.end()) return;
  FList.erase(it);
  if (FDgSaved != 0) --FDgSaved;
}

void TMsoFbtDGG::AddData(TMsoBytes& b) const {
  if (GetSize() == 0) return;
  TMSOHeader(0, 0, msofbt::Dgg, GetSize() - 8).AddHeader(b);
  MsoPut32(b, FSpidMax + 1);
  MsoPut32(b, uint32_t(FList.size()) + 1);
  MsoPut32(b, uint32_t(FSpSaved));
  MsoPut32(b, uint32_t(FDgSaved));
  for (const TMsoFbtDGGItem& c : FList) {
    MsoPut32(b, c.FDgId);
    MsoPut32(b, c.FSpidCur);
  }
}

void TMsoFbtDGG::Parse(std::span<const uint8_t> body) {
  FList.clear();
  if (body.size() < 16) return;
  // The four counts in the first 16 bytes are skipped and a trailing partial cluster is dropped: a
  // body of 35 bytes gives clusters at 16 and 24.
  for (size_t off = 16; off + 8 <= body.size(); off += 8) FList.push_back({MsoGet32(&body[off]), MsoGet32(&body[off + 4])});
}

// ---- anchor and shape atom ----

void TMsoFbtClientAnchor::ParseData(std::span<const uint8_t> body) {
  if (body.size() != 18) throw TMsoError("Invalid MsoFbtClientAnchor size");
  // Stored order is column before row, the reverse of SetClientAnchor's arguments; AddData must
  // list the fields in this same order.
  uint16_t* fields[] = {&FOption, &FCol1, &FCol1Offs, &FRow1, &FRow1Offs, &FCol2, &FCol2Offs, &FRow2, &FRow2Offs};
  for (size_t k = 0; k < 9; ++k) *fields[k] = MsoGet16(&body[2 * k]);
}

void TMsoFbtClientAnchor::AddData(TMsoBytes& b) const {
  TMSOHeader(0, 0, msofbt::ClientAnchor, 18).AddHeader(b);
  for (uint16_t v : {FOption, FCol1, FCol1Offs, FRow1, FRow1Offs, FCol2, FCol2Offs, FRow2, FRow2Offs}) MsoPut16(b, v);
}

TMsoFbtSp TMsoFbtSp::Parse(const TMSOHeader& h, std::span<const uint8_t> body) {
  if (body.size() < 8) throw TMsoError("msofbtSp data is invalid");
  // The shape type exists only in the header's instance, which is why the header is needed here
  // besides the body.
  TMsoFbtSp sp(h.GetVer(), int16_t(h.GetInst()), MsoGet32(&body[4]));
  sp.FShapeID = MsoGet32(&body[0]);
  return sp;
}

void TMsoFbtSp::AddData(TMsoBytes& b) const {
  TMSOHeader(FVer, uint16_t(FShapeType), msofbt::Sp, 8).AddHeader(b);
  MsoPut32(b, FShapeID);
  MsoPut32(b, FPersistent);
}

}  // namespace tessel
