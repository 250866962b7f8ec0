/*
 * Writes each shape as a run of records and reads back what OBJ and TXO records hold. Drawing
 * atoms gather in the context's FDrawing, and other records pass through Record, which flushes
 * that buffer first, so the order of calls is the order in the output. A Store adds its drawing
 * atoms, then its OBJ, then what belongs behind it, such as a comment's text or a chart's
 * substream. The container's length is written before its children, so GetDgSize has to foresee
 * all that follow.
 */
#include "drawing/qxMsoShapes.h"

#include <algorithm>

#include "drawing/qxBiffWriter.h"
#include "drawing/qxChart.h"
#include "drawing/qxGeometry.h"
#include "records/qxBLOB.h"
#include "records/qxRecordIds.h"

namespace tessel {

// ---- writing context ----

void TMsoStoreContext::FlushDrawing() {
  // Without this check, two records in a row would get an empty MSODRAWING between them.
  if (FDrawing.empty()) return;
  TXLSBiffWriter::Write(FList, FLimit, kMSODRAWING, FDrawing);
  FDrawing.clear();
}

void TMsoStoreContext::Record(uint16_t id, std::span<const uint8_t> body) {
  FlushDrawing();
  TXLSBiffWriter::Write(FList, FLimit, id, body);
}

// ---- the shape base ----

uint32_t TMsoShapeContainer::GetDgSize() const {
  // The 16 covers two bare headers, the container's own and ClientData's. With an empty property
  // table and no extras the sum is 16 + 8 + 26 + 16 = 66. An atom added to StoreDrawingRecords
  // must be added here too.
  uint32_t size = TMsoFbtSp::GetSize() + FOpt.GetSize() + TMsoFbtClientAnchor::GetSize() + 16;
  for (const TMsoFbtUnknown& e : FExtra) size += e.GetSize();
  return size;
}

int TMsoShapeContainer::ParseObj(std::span<const uint8_t> body) {
  bool cmo = false;
  size_t off = 0;
  while (body.size() - off >= 4) {
    const uint16_t ft = MsoGet16(&body[off]);
    const uint16_t cb = MsoGet16(&body[off + 2]);
    if (ft == 0) break;
    // Ten bytes are the 4-byte subrecord header and the three words read below.
    if (ft == 0x15 && body.size() - off >= 10) {
      FObjectType = MsoGet16(&body[off + 4]);
      FObjectID = MsoGet16(&body[off + 6]);
      FObjectOptions = MsoGet16(&body[off + 8]);
      cmo = true;
    }
    // The step is clamped to the bytes left, so off never passes the end and the unsigned
    // subtraction in the loop condition cannot wrap.
    off += 4 + size_t(std::min<size_t>(cb, body.size() - off - 4));
  }
  return cmo ? 1 : -1;
}

void TMsoShapeContainer::SetVisible(bool value) {
  const uint32_t v = FOpt.GetLongValue(0x03BF);
  // Bit 0x2 means hidden, so showing the shape clears it.
  FOpt.SetLongValue(0x03BF, value ? v & ~0x2u : v | 0x2u);
}

void TMsoShapeContainer::PlaceAnchor(const TMsoGeometry& geometry) {
  geometry.GetShapeRect2(FHeight, FWidth, FClientAnchor);
}

void PlaceAnchorInCells(TMsoShapeContainer& s, const TMsoGeometry& geometry) {
  const TMsoFbtClientAnchor& a = s.FClientAnchor;
  const bool inCells = a.FCol1Offs <= 1024 && a.FCol2Offs <= 1024 && a.FRow1Offs <= 256 && a.FRow2Offs <= 256 &&
                       a.FCol2 >= a.FCol1 && a.FRow2 >= a.FRow1;
  // The qualified name switches off virtual dispatch. TMSOShapePictureFrame::PlaceAnchor calls
  // this function, so a virtual call would recurse without end.
  if (inCells) s.TMsoShapeContainer::PlaceAnchor(geometry);
}

void TMsoShapeContainer::StoreDrawingRecords(TMsoStoreContext& ctx) const {
  TMsoBytes& b = ctx.FDrawing;
  // GetDgSize is virtual, so for a comment this length also covers the ClientTextbox header, which
  // is written only after the OBJ.
  TMSOHeader(15, 0, msofbt::SpContainer, GetDgSize() - 8).AddHeader(b);
  FSp.AddData(b);
  FOpt.AddData(b);
  for (const TMsoFbtUnknown& e : FExtra) e.AddData(b);
  FClientAnchor.AddData(b);
  TMSOHeader(0, 0, msofbt::ClientData, 0).AddHeader(b);
}

void TMsoShapeContainer::StoreDrawingAndCmo(TMsoStoreContext& ctx) const {
  StoreDrawingRecords(ctx);
  TMsoBytes obj;
  AddCmo(obj, FObjectType, FObjectID, 0x6011);
  MsoPut32(obj, 0);  // ftEnd
  ctx.Record(kOBJ, obj);
}

void TMsoShapeContainer::AddCmo(TMsoBytes& b, uint16_t ot, uint16_t id, uint16_t options) {
  MsoPut16(b, 0x15);
  MsoPut16(b, 18);
  MsoPut16(b, ot);
  MsoPut16(b, id);
  MsoPut16(b, options);
  // With the three words above, these 12 zero bytes make up the announced 18; the whole subrecord
  // takes 22.
  b.insert(b.end(), 12, 0);
}

// ---- comments ----

void TMSOShapeTextBox::SetDefault(uint16_t row, uint16_t col) {
  FRow = row;
  FCol = col;
  FWidth = 96.0;
  FHeight = 55.5;
  FObjectType = msoot::Comment;
  const std::pair<uint16_t, uint32_t> props[] = {{0x0080, 0x00BF0000}, {0x008B, 2},          {0x00BF, 0x00080008},
                                                 {0x0181, 0x08000050}, {0x0183, 0x08000050}, {0x01BF, 0x00100010},
                                                 {0x0201, 0},          {0x023F, 0x00030003}, {0x03BF, 0x00020002}};
  // The last pair hides the comment: 0x00020002 holds the hidden bit 0x2 and the same bit 16
  // places up. SetVisible(true) later leaves 0x00020000.
  for (const auto& [pid, value] : props) FOpt.SetLongValue(pid, value);
  FClientAnchor = TMsoFbtClientAnchor();
}

void TMSOShapeTextBox::SetNoteData(uint16_t row, uint16_t col, uint16_t options, std::u16string author) {
  FRow = row;
  FCol = col;
  FOptions = options;
  FAuthor = std::move(author);
  FNoted = true;
}

void TMSOShapeTextBox::SetVisible(bool value) {
  // The two flags have opposite senses: 0x2 in property 0x03BF means hidden, 0x2 in FOptions means
  // shown. Both must change together, as GetVisible reads FOptions alone.
  TMsoShapeContainer::SetVisible(value);
  FOptions = uint16_t(value ? FOptions | 0x2 : FOptions & ~0x2);
}

void TMSOShapeTextBox::Store(TMsoStoreContext& ctx) const {
  StoreDrawingAndCmo(ctx);
  // The OBJ has already flushed the shape's atoms, so this header goes out in an MSODRAWING of its
  // own between OBJ and TXO.
  TMSOHeader(0, 0, msofbt::ClientTextbox, 0).AddHeader(ctx.FDrawing);
  ctx.FlushDrawing();
  StoreTxo(ctx, FText, 0x0012);
}

// ---- picture frames ----

void TMSOShapePictureFrame::SetDefault(uint16_t row, uint16_t col) {
  FObjectType = msoot::Picture;
  FClientAnchor.SetClientAnchor(row, 0, col, 0, row, 10, col, 10);
  FOpt.SetLongValue(0x03BF, 0x00080000);
}

void TMSOShapePictureFrame::SetPictureId(uint32_t value) {
  FOpt.SetLongValue(0x0104, value);
  // The flag is set on the stored id word, 0x0104 becoming 0x4104; lookups still work because the
  // table's key stays 0x0104.
  FOpt.SetItem(0x0104).SetIsBlipID(true);
}

void TMSOShapePictureFrame::SetVisible(bool value) {
  const uint32_t v = FOpt.GetIsDefined(0x03BF) ? FOpt.GetLongValue(0x03BF) : 0x00080000;
  // Unlike the base method, this changes the upper bit as well: hiding turns the default
  // 0x00080000 into 0x000A0002, and showing turns it back.
  FOpt.SetLongValue(0x03BF, value ? v & ~0x20002u : v | 0x20002u);
}

void TMSOShapePictureFrame::Store(TMsoStoreContext& ctx) const {
  StoreDrawingRecords(ctx);
  TMsoBytes obj;
  AddCmo(obj, FObjectType, FObjectID, 0x6011);
  for (uint16_t v : {0x07, 2, 0xFFFF, 0x08, 2, 0x0000}) MsoPut16(obj, uint16_t(v));  // ftCf, ftPioGrbit
  MsoPut32(obj, 0);                                                                  // ftEnd
  ctx.Record(kOBJ, obj);
}

// ---- text ----

size_t ReadTxoText(std::span<const std::span<const uint8_t>> group, bool decrypt, std::u16string& text) {
  text.clear();
  if (group.empty()) return 0;
  const std::span<const uint8_t> txo = group[0];
  // A TXO too short for a count is taken to announce zero.
  const uint16_t cch = txo.size() >= 12 ? MsoGet16(&txo[10]) : 0;
  const uint16_t cbRuns = txo.size() >= 14 ? MsoGet16(&txo[12]) : 0;
  size_t i = 1;
  // Drawing records behind a TXO without text.
  if (group.size() >= 2 && !group[1].empty() && group[1][0] == 0x0F) return 1;
  text.reserve(cch);
  while (text.size() < cch && i < group.size()) {
    std::span<const uint8_t> b = group[i++];
    if (b.empty()) continue;
    // Declared outside the if because b points into it until the characters are copied.
    TMsoBytes rotated;
    if (decrypt && b[0] == 0x20) {
      // Obfuscated with an all-zero key: every byte rotated left by 5 bits.
      rotated.reserve(b.size());
      // Rotating left by 3 completes the 8-bit turn, so 0x20 becomes 0x01, the option byte of
      // 16-bit text.
      for (uint8_t v : b) rotated.push_back(uint8_t((v << 3) | (v >> 5)));
      b = rotated;
    }
    const bool wide = (b[0] & 0x01) != 0;
    const size_t want = cch - text.size();
    if (wide) {
      // The option byte is not text, and an odd last byte is dropped.
      const size_t n = std::min(want, (b.size() - 1) / 2);
      for (size_t k = 0; k < n; ++k) text.push_back(char16_t(MsoGet16(&b[1 + 2 * k])));
    } else {
      const size_t n = std::min(want, b.size() - 1);
      for (size_t k = 0; k < n; ++k) text.push_back(char16_t(b[1 + k]));  // Latin-1
    }
  }
  // Runs are only stepped over, a whole record at a time, to find the index returned.
  size_t runs = cbRuns;
  while (runs > 0 && i < group.size()) {
    const size_t n = std::min(runs, group[i].size());
    runs -= n;
    ++i;
  }
  return i;
}

void StoreTxo(TMsoStoreContext& ctx, std::u16string_view text, uint16_t options) {
  // Cut at the record's limit without splitting a surrogate pair.
  size_t len = std::min(text.size(), TMSOShapeTextBox::MaxText);
  if (len < text.size() && len > 0 && text[len - 1] >= 0xD800 && text[len - 1] <= 0xDBFF) --len;
  text = text.substr(0, len);
  TMsoBytes txo;
  MsoPut16(txo, options);
  // Eight zero bytes after the options put the character count at offset 10 and the run size at
  // 12, where ReadTxoText looks for them.
  txo.insert(txo.end(), 8, 0);
  MsoPut16(txo, uint16_t(len));
  MsoPut16(txo, len ? 16 : 0);
  MsoPut32(txo, 0);
  ctx.Record(kTXO, txo);
  if (len == 0) return;
  // Text over several CONTINUE records, each with its option byte.
  const size_t perRecord = (ctx.FLimit - 1u) / 2u;
  size_t pos = 0;
  while (pos < len) {
    // FLimit must be at least 3, so that a piece holds one character and the loop advances. A
    // limit of 8224 gives 4111 characters, or 8223 bytes with the option byte.
    size_t n = std::min(perRecord, len - pos);
    // A surrogate pair is kept in one record; n > 1 guards against an empty piece.
    if (pos + n < len && text[pos + n - 1] >= 0xD800 && text[pos + n - 1] <= 0xDBFF && n > 1) --n;
    TMsoBytes c;
    c.reserve(1 + 2 * n);
    c.push_back(1);
    for (size_t k = 0; k < n; ++k) MsoPut16(c, text[pos + k]);
    ctx.Record(kCONTINUE, c);
    pos += n;
  }
  // Two runs of 8 bytes, at position 0 and at the end of the text, make the 16 bytes announced in
  // the TXO.
  TMsoBytes runs;
  for (uint16_t v : {uint16_t(0), uint16_t(0)}) MsoPut16(runs, v);
  MsoPut32(runs, 0);
  MsoPut16(runs, uint16_t(len));
  MsoPut16(runs, 0);
  MsoPut32(runs, 0);
  ctx.Record(kCONTINUE, runs);
}

// ---- charts ----

TMSOShapeChart::TMSOShapeChart(const TMsoFbtSp& sp) : TMsoShapeContainer(sp) {}

// Defined here because the header only declares TXLSCustomChart, and the unique_ptr needs the
// complete type to delete it.
TMSOShapeChart::~TMSOShapeChart() = default;

int TMSOShapeChart::SetChartData(std::unique_ptr<TXLSCustomChart> value) {
  FChart = std::move(value);
  return 1;
}

// The chart writes straight to the list, bypassing the drawing buffer. That keeps the order only
// because the OBJ record has just emptied the buffer.
void TMSOShapeChart::Store(TMsoStoreContext& ctx) const {
  StoreDrawingAndCmo(ctx);
  // The substream follows its OBJ.
  if (FChart) FChart->Store(ctx.FList, ctx.FLimit);
}

}  // namespace tessel
