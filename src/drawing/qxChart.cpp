#include "drawing/qxChart.h"

#include <algorithm>

#include "drawing/qxBiffWriter.h"
#include "drawing/qxMsoRecords.h"
#include "formula/qxCalc.h"
#include "records/qxBLOB.h"
#include "records/qxRecordIds.h"

namespace tessel {

namespace {

// BRAI: link id, reference type, flags, number format, then the formula's
// length word and tokens at offset 6.
constexpr size_t kBraiFormula = 6;

// The chart's drawing: the bodies of its MSODRAWING records and the CONTINUE
// records after them, read as one byte run.
class TDrawingBytes {
 public:
  explicit TDrawingBytes(std::vector<TXLSCustomChart::TItem>& items) : FItems(items) {
    bool inDrawing = false;
    for (size_t i = 0; i < items.size(); ++i) {
      const uint16_t id = items[i].FRecID;
      inDrawing = id == kMSODRAWING || (inDrawing && id == kCONTINUE);
      if (!inDrawing || items[i].FData.empty()) continue;
      FParts.push_back({i, FSize});
      FSize += items[i].FData.size();
    }
  }
  size_t Size() const { return FSize; }
  uint8_t& At(size_t pos) {
    // The last part that starts at or before pos.
    const auto it = std::upper_bound(FParts.begin(), FParts.end(), pos,
                                     [](size_t p, const TPart& part) { return p < part.Start; });
    const TPart& part = *(it - 1);
    return FItems[part.Item].FData[pos - part.Start];
  }
  uint32_t Get(size_t pos, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | At(pos + size_t(k));
    return v;
  }
  void Set(size_t pos, int bytes, uint32_t v) {
    for (int k = 0; k < bytes; ++k) At(pos + size_t(k)) = uint8_t(v >> (8 * k));
  }

 private:
  struct TPart {
    size_t Item, Start;
  };
  std::vector<TXLSCustomChart::TItem>& FItems;
  std::vector<TPart> FParts;
  size_t FSize = 0;
};

}  // namespace

TXLSCustomChart::TXLSCustomChart(TXLSCalculator* calculator, uint16_t biffVersion, TKeepFormula keep)
    : FCalculator(calculator), FBiffVersion(biffVersion), FKeep(std::move(keep)) {}

TXLSCustomChart::~TXLSCustomChart() = default;

void TXLSCustomChart::AddData(uint16_t recId, std::span<const uint8_t> body) {
  if (recId == kBOF && !FList.empty()) FNested = true;
  TItem item;
  item.FRecID = recId;
  item.FData.assign(body.begin(), body.end());
  // BIFF5 series formulas refer to sheets through the substream's own link
  // table, which is kept as read: their bytes stay valid and are not translated.
  if (recId == kBRAI && FCalculator && FBiffVersion >= kBIFF8Version && body.size() >= kBraiFormula + 2 &&
      (body[kBraiFormula] | body[kBraiFormula + 1]) != 0) {
    item.FFormula = FCalculator->GetTranslatedFormula(body, kBraiFormula, FBiffVersion);
    if (item.FFormula && FKeep && !FKeep(*item.FFormula)) item.FFormula.reset();
  }
  FList.push_back(std::move(item));
}

void TXLSCustomChart::PrepareStore(TMsoFbtDGG& dgg) {
  TDrawingBytes d(FList);
  uint32_t drawingId = 0;
  size_t dgBody = 0;
  bool haveDg = false;
  for (size_t pos = 0; d.Size() - pos >= 8;) {
    const uint16_t verInst = uint16_t(d.Get(pos, 2));
    const uint16_t fbt = uint16_t(d.Get(pos + 2, 2));
    const uint32_t length = d.Get(pos + 4, 4);
    const size_t body = pos + 8;
    if ((verInst & 0xF) == 0xF) {  // a container: its children follow
      pos = body;
      continue;
    }
    if (length > d.Size() - body) break;  // an atom past the drawing's bytes ends the walk
    if (fbt == msofbt::Dg && length >= 8) {
      dgg.RegisterDrawing(drawingId);
      d.Set(pos, 2, uint16_t((verInst & 0xF) | (drawingId & 0xFFF) << 4));
      dgBody = body;
      haveDg = true;
    } else if (fbt == msofbt::Sp && length >= 4 && haveDg) {
      const uint32_t spid = dgg.GetShapeId(drawingId);
      d.Set(body, 4, spid);
      d.Set(dgBody + 4, 4, spid);  // the drawing's last shape id
    }
    pos = body + length;
  }
}

bool TXLSCustomChart::Encode(const TItem& item, std::vector<uint8_t>& body) const {
  if (!item.FFormula || !FCalculator) return false;
  TXLSBlob data;
  // A series reference's formula is a reference (class 0), of no sheet of its own.
  if (FCalculator->GetStoreDataExt(*item.FFormula, data, 0, 0, 0, 0) != 1 || data.GetDataSize() < 2) return false;
  body.assign(item.FData.begin(), item.FData.begin() + kBraiFormula);
  const auto d = data.Data();
  body.insert(body.end(), d.begin(), d.end());
  return true;
}

std::vector<uint8_t> TXLSCustomChart::GetData(size_t index) const {
  const TItem& item = FList[index];
  std::vector<uint8_t> body;
  return Encode(item, body) ? body : item.FData;
}

bool TXLSCustomChart::FormulaKeptAsRead(size_t index) const {
  const TItem& item = FList[index];
  if (item.FRecID != kBRAI || item.FData.size() < kBraiFormula + 2 ||
      (item.FData[kBraiFormula] | item.FData[kBraiFormula + 1]) == 0)
    return false;
  std::vector<uint8_t> body;
  return !Encode(item, body);
}

int TXLSCustomChart::Store(TXLSBlobList& list, uint16_t biffRecSize) const {
  for (size_t i = 0; i < FList.size(); ++i) {
    const std::vector<uint8_t> body = GetData(i);
    if (body.size() <= biffRecSize) {
      const uint8_t header[4] = {uint8_t(FList[i].FRecID), uint8_t(FList[i].FRecID >> 8), uint8_t(body.size()),
                                 uint8_t(body.size() >> 8)};
      list.AppendBytes(header, 4);
      if (!body.empty()) list.AppendBytes(body.data(), body.size());
    } else {
      TXLSBiffWriter::Write(list, biffRecSize, FList[i].FRecID, body);
    }
  }
  return 1;
}

}  // namespace tessel
