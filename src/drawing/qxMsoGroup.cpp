/*
 * Builds, reads and writes the workbook-wide picture store and the drawing-group container around
 * it. Parse joins the record bodies and hands the children it knows to their holders, and Store
 * writes one container back. A kept entry goes out byte for byte, while a new one is laid out from
 * its fields. Both kinds are matched by a hash of their picture bytes, so adding a stored picture
 * again only raises its count. Lengths go into headers before the content is written, so each
 * GetSize must agree with its AddData.
 */
#include "drawing/qxMsoGroup.h"

#include <algorithm>

#include "drawing/qxBiffWriter.h"
#include "records/qxBLOB.h"
#include "records/qxEncryption.h"
#include "records/qxRecordIds.h"

namespace tessel {

// ---- one store entry ----

uint16_t TMSOPicture::GetBlipInst(uint8_t type) {
  // ParseKept reads this value plus one as the sign that a second 16-byte id precedes the picture.
  switch (type) {
    case msoblipEMF: return 0x3D4;
    case msoblipWMF: return 0x216;
    case msoblipPICT: return 0x542;
    case msoblipJPEG: return 0x46A;
    case msoblipPNG: return 0x6E0;
    case msoblipDIB: return 0x7A8;
    default: return 0;
  }
}

std::unique_ptr<TMSOPicture> TMSOPicture::FromRecord(std::span<const uint8_t> record) {
  auto p = std::make_unique<TMSOPicture>();
  p->FRecord.assign(record.begin(), record.end());
  p->ParseKept();
  return p;
}

void TMSOPicture::ParseKept() {
  // What a kept entry tells: its type and reference count, and where its
  // picture bytes lie for the identity. The record itself is written as read.
  const std::span<const uint8_t> r(FRecord);
  // Each early return leaves FHasHash false: the entry is still written, but AddUnique cannot
  // match it and Data() is empty.
  if (r.size() < 8) return;
  const TMSOHeader h = TMSOHeader::Read(r.data());
  if (h.GetFbt() != msofbt::BSE) return;
  const std::span<const uint8_t> body = r.subspan(8, std::min<size_t>(h.Length(), r.size() - 8));
  if (body.size() < 36) return;
  FPictureType = body[0];
  FRefCount = MsoGet32(&body[24]);
  const size_t cbName = body[33];
  size_t off = 36 + cbName;
  if (FPictureType == msoblipERROR || off + 8 > body.size()) return;
  const TMSOHeader bh = TMSOHeader::Read(&body[off]);
  if (bh.GetFbt() != msofbt::BlipFirst + FPictureType || bh.GetFbt() >= 0xF118) return;
  const size_t end = std::min<size_t>(body.size(), off + 8 + size_t(bh.Length()));
  off += 8;
  // One or two 16-byte ids come first, then a 34-byte metafile header or a single byte.
  size_t head = 16 + (bh.GetInst() == GetBlipInst(FPictureType) + 1 ? 16 : 0);
  switch (FPictureType) {
    case msoblipEMF:
    case msoblipWMF:
      head += 34;
      break;
    case msoblipJPEG:
    case msoblipPNG:
    case msoblipDIB:
      head += 1;
      break;
    default:
      return;
  }
  if (off + head > end) return;
  // off counts from the body, so 8 is added to count from the start of the record. For an unnamed
  // PNG with one id, off is 44 and head 17, which puts the picture at byte 69.
  FDataOffset = 8 + off + head;
  FDataSize = end - (off + head);
  FHash = TMD4Hash::Calc(Data().data(), Data().size());
  FHasHash = true;
}

std::unique_ptr<TMSOPicture> TMSOPicture::FromData(uint8_t type, TMsoBytes data, const TTFBSEWMF* wmf,
                                                   const std::array<uint8_t, 16>* emfUid) {
  auto p = std::make_unique<TMSOPicture>();
  p->FPictureType = type;
  p->FRefCount = 1;
  p->FData = std::move(data);
  p->FDataSize = p->FData.size();
  p->FHash = TMD4Hash::Calc(p->FData.data(), p->FData.size());
  p->FHasHash = true;
  // An EMF may bring its own id to be written; matching still goes by FHash.
  p->FUid = type == msoblipEMF && emfUid ? *emfUid : p->FHash;
  if (wmf) p->FBSEWMF = *wmf;
  return p;
}

void TMSOPicture::AddRef() {
  ++FRefCount;
  // The count lies at body offset 24, lowest byte first: 258 is stored as 02 01 00 00. A record
  // too short to hold it stays untouched.
  if (FRecord.size() >= 8 + 28) {
    for (int i = 0; i < 4; ++i) FRecord[8 + 24 + size_t(i)] = uint8_t(FRefCount >> (8 * i));
  }
}

std::span<const uint8_t> TMSOPicture::Data() const {
  if (!FRecord.empty()) return std::span<const uint8_t>(FRecord).subspan(FDataOffset, FDataSize);
  return FData;
}

std::string TMSOPicture::GetHashKey() const {
  if (!FHasHash) return {};
  static const char hex[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : FHash) {
    s.push_back(hex[b >> 4]);
    s.push_back(hex[b & 15]);
  }
  return s;
}

uint32_t TMSOPicture::GetSize() const {
  if (!FRecord.empty()) return uint32_t(FRecord.size());
  if (FPictureType == msoblipERROR) return 8 + 36;
  const bool meta = FPictureType == msoblipEMF || FPictureType == msoblipWMF;
  // A 100-byte PNG gives 8 + 36 + 8 + 16 + 1 + 100 = 169. AddData then writes 161 as the outer
  // length and 117 as the inner one, since neither counts its own header.
  return 8 + 36 + 8 + 16 + (meta ? 34 : 1) + uint32_t(FData.size());
}

void TMSOPicture::AddData(TMsoBytes& b) const {
  if (!FRecord.empty()) {
    b.insert(b.end(), FRecord.begin(), FRecord.end());
    return;
  }
  const bool empty = FPictureType == msoblipERROR;
  const bool meta = FPictureType == msoblipEMF || FPictureType == msoblipWMF;
  const uint32_t blipSize = empty ? 0 : 8 + 16 + (meta ? 34 : 1) + uint32_t(FData.size());
  TMSOHeader(2, FPictureType, msofbt::BSE, GetSize() - 8).AddHeader(b);
  b.push_back(FPictureType);
  // The second type byte is the one for the Macintosh, where an EMF is declared as PICT.
  b.push_back(FPictureType == msoblipEMF ? uint8_t(msoblipPICT) : FPictureType);
  if (empty)
    b.insert(b.end(), 16, 0);
  else
    b.insert(b.end(), FUid.begin(), FUid.end());
  MsoPut16(b, 0x00FF);
  MsoPut32(b, blipSize);
  MsoPut32(b, FRefCount);
  MsoPut32(b, 0);  // foDelay
  b.push_back(0);  // usage
  b.push_back(0);  // cbName
  b.push_back(0x88);
  b.push_back(0x02);
  if (empty) return;
  TMSOHeader(0, GetBlipInst(FPictureType), uint16_t(msofbt::BlipFirst + FPictureType), blipSize - 8).AddHeader(b);
  b.insert(b.end(), FUid.begin(), FUid.end());
  if (meta) {
    MsoPut32(b, FBSEWMF.m_cb);
    for (int32_t v : FBSEWMF.m_rcBounds) MsoPut32(b, uint32_t(v));
    for (int32_t v : FBSEWMF.m_ptSize) MsoPut32(b, uint32_t(v));
    MsoPut32(b, FBSEWMF.m_cbSave);
    b.push_back(FBSEWMF.m_fCompression);
    b.push_back(FBSEWMF.m_fFilter);
  } else {
    b.push_back(0);
  }
  b.insert(b.end(), FData.begin(), FData.end());
}

// ---- the store ----

int TMSOPictureList::Add(std::unique_ptr<TMSOPicture> value) {
  // Taken before the append, so it counts from 0, whereas the id given to AddPictureFrame counts
  // from 1.
  value->FBlipID = uint32_t(FItems.size());
  // With duplicate bytes the later entry takes over the key, though both stay in the list. The raw
  // pointer survives growth of the vector because only the owning pointers move.
  if (const std::string key = value->GetHashKey(); !key.empty()) FPicturesHash[key] = value.get();
  FItems.push_back(std::move(value));
  return int(FItems.size()) - 1;
}

TMSOPicture* TMSOPictureList::AddUnique(std::unique_ptr<TMSOPicture> value) {
  const std::string key = value->GetHashKey();
  // An empty key means no hash, and such entries are never merged. On a match the incoming object
  // is freed on return.
  if (const auto it = FPicturesHash.find(key); !key.empty() && it != FPicturesHash.end()) {
    it->second->AddRef();
    return it->second;
  }
  return FItems[size_t(Add(std::move(value)))].get();
}

uint32_t TMSOPictureList::GetSize() const {
  // An empty store has no container at all, so its size is 0 and not 8; AddData makes the same
  // test.
  if (FItems.empty()) return 0;
  uint32_t size = 8;
  for (const auto& p : FItems) size += p->GetSize();
  return size;
}

void TMSOPictureList::AddData(TMsoBytes& b) const {
  if (FItems.empty()) return;
  TMSOHeader(15, uint16_t(FItems.size()), msofbt::BstoreContainer, GetSize() - 8).AddHeader(b);
  for (const auto& p : FItems) p->AddData(b);
}

void TMSOPictureList::Parse(std::span<const uint8_t> body) {
  Clear();
  size_t off = 0;
  while (off < body.size()) {
    if (body.size() - off < 8) throw TMsoError("length < Header.Length");
    const TMSOHeader h = TMSOHeader::Read(&body[off]);
    // The check above guarantees 8 bytes, so this unsigned subtraction cannot wrap.
    if (h.Length() > body.size() - off - 8) throw TMsoError("length < Header.Length");
    const size_t size = 8 + size_t(h.Length());
    // Entries that cannot be interpreted are added too: shapes refer to entries by position, and
    // dropping one would shift those behind it.
    Add(TMSOPicture::FromRecord(body.subspan(off, size)));
    off += size;
  }
}

// ---- the group ----

TMSODrawingGroup::TMSODrawingGroup() {
  FSplitMenuColors.FHeader = TMSOHeader(0, 4, msofbt::SplitMenuColors, 16);
  for (uint32_t v : {0x0800000Du, 0x0800000Cu, 0x08000017u, 0x100000F7u}) MsoPut32(FSplitMenuColors.FData, v);
}

// The split-menu colours stay, as only the constructor sets them.
void TMSODrawingGroup::Clear() {
  FPictures.Clear();
  FDgg = TMsoFbtDGG();
  FOpt.Clear();
  FRead = false;
}

uint32_t TMSODrawingGroup::GetSize() const {
  return FDgg.GetSize() + FPictures.GetSize() + FOpt.GetSize() + FSplitMenuColors.GetSize() + 8;
}

// FDgg is written as it stands, so the sheets must have taken their ids after PrepareStore emptied
// it.
int TMSODrawingGroup::Store(TXLSBlobList& list, uint16_t biffRecSize) const {
  TMsoBytes b;
  b.reserve(GetSize());
  TMSOHeader(15, 0, msofbt::DggContainer, GetSize() - 8).AddHeader(b);
  FDgg.AddData(b);
  FPictures.AddData(b);
  FOpt.AddData(b);
  FSplitMenuColors.AddData(b);
  TXLSBiffWriter::Write(list, biffRecSize, kMSODRAWINGGROUP, b);
  return 1;
}

int TMSODrawingGroup::Parse(std::span<const std::span<const uint8_t>> bodies) {
  TMsoBytes all;
  size_t total = 0;
  for (const auto& s : bodies) total += s.size();
  all.reserve(total);
  // An item may straddle two records, so the bodies are joined before a header is read.
  for (const auto& s : bodies) all.insert(all.end(), s.begin(), s.end());
  const std::span<const uint8_t> r(all);
  if (r.size() < 8) return 1;
  const TMSOHeader root = TMSOHeader::Read(r.data());
  if (root.GetFbt() != msofbt::DggContainer) return 1;
  if (root.Length() > r.size() - 8) throw TMsoError("length < Header.Length");
  const std::span<const uint8_t> body = r.subspan(8, root.Length());
  FRead = true;
  size_t off = 0;
  while (off < body.size()) {
    if (body.size() - off < 8) throw TMsoError("length < Header.Length");
    const TMSOHeader h = TMSOHeader::Read(&body[off]);
    if (h.Length() > body.size() - off - 8) throw TMsoError("length < Header.Length");
    const std::span<const uint8_t> child = body.subspan(off + 8, h.Length());
    switch (h.GetFbt()) {
      case msofbt::BstoreContainer:
        FPictures.Parse(child);
        break;
      case msofbt::Dgg:
        FDgg.Parse(child);
        break;
      case msofbt::OPT:
        FOpt.Parse(child);
        break;
      // Other children are dropped, split-menu colours included; Store writes the constructor's
      // values for those.
      default:
        break;
    }
    off += 8 + size_t(h.Length());
  }
  return 1;
}

}  // namespace tessel
