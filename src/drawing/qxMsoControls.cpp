/*
 * Turns the body of an OBJ record into a check box, picture control, list box, combo box or chart
 * frame, and writes the controls back as OBJ records. MakeHostControl picks the class by object
 * type, moves the drawing parts into it and, except for a chart, has its ParseControl walk the
 * sub-records. Store runs the other way: drawing records first, then an OBJ body built in memory,
 * checked by FitObj and written. Check boxes and lists hold a plain pointer to the
 * TMsoFormulaContext given at parsing, so that context must outlive them.
 */
#include "drawing/qxMsoControls.h"

#include <algorithm>
#include <initializer_list>

#include "drawing/qxGeometry.h"
#include "formula/qxCalc.h"
#include "records/qxBLOB.h"
#include "records/qxRecordIds.h"

namespace tessel {

namespace {

// One sub-record of an OBJ body; `cb` clamped to the bytes present.
struct TSubRecord {
  uint16_t ft = 0;
  // A view into the OBJ body, valid only as long as that body; whatever must be kept is copied
  // out.
  std::span<const uint8_t> data;
  size_t next = 0;
};

// Each success moves `next` on by at least 4 bytes, so the callers' loops end even on a damaged
// body. With 30 bytes, off 22 and a claimed length of 18, cb becomes 4 and next 30, where the
// following call returns false.
bool NextSubRecord(std::span<const uint8_t> body, size_t off, TSubRecord& sub) {
  // The first test must come first: with off beyond the end the unsigned subtraction would wrap
  // and pass the second.
  if (off > body.size() || body.size() - off < 4) return false;
  sub.ft = MsoGet16(&body[off]);
  const size_t cb = std::min<size_t>(MsoGet16(&body[off + 2]), body.size() - off - 4);
  sub.data = body.subspan(off + 4, cb);
  sub.next = off + 4 + cb;
  return true;
}

// Length word and data are cut at the same 0xFFFF bytes, so the two agree for oversized data too.
void PutSubRecord(TMsoBytes& b, uint16_t ft, std::span<const uint8_t> data) {
  MsoPut16(b, ft);
  MsoPut16(b, uint16_t(std::min<size_t>(data.size(), 0xFFFF)));
  b.insert(b.end(), data.begin(), data.begin() + std::min<size_t>(data.size(), 0xFFFF));
}

// Three 16-bit fields and 12 zero bytes make up the 18 bytes announced, 22 with the sub-record
// header.
void PutCmo(TMsoBytes& b, const TMsoShapeContainer& s) {
  MsoPut16(b, msoft::Cmo);
  MsoPut16(b, 18);
  MsoPut16(b, s.FObjectType);
  MsoPut16(b, s.FObjectID);
  MsoPut16(b, s.FObjectOptions);
  b.insert(b.end(), 12, 0);
}

// Kept sub-records and re-encoded formulas can grow an OBJ past the record
// limit; split over a CONTINUE it would read back as drawing records. Such an
// object is written with its ftCmo and `rest` only (its state is lost).
void FitObj(TMsoBytes& obj, const TMsoShapeContainer& s, uint16_t limit, std::initializer_list<uint16_t> rest) {
  // `rest` has to bring its own ending: {0, 0} is an ftEnd with length 0, which gives a reduced
  // check box of 22 + 4 = 26 bytes.
  if (obj.size() <= limit) return;
  obj.clear();
  PutCmo(obj, s);
  for (uint16_t v : rest) MsoPut16(obj, v);
}

}  // namespace

// ---- object formulas ----

TMsoObjFormula::TMsoObjFormula() = default;
// The special members are defined here because deleting through the unique_ptr needs the complete
// TXLSCompiledFormula, which the header only declares.
TMsoObjFormula::~TMsoObjFormula() = default;
TMsoObjFormula::TMsoObjFormula(TMsoObjFormula&&) noexcept = default;
TMsoObjFormula& TMsoObjFormula::operator=(TMsoObjFormula&&) noexcept = default;

// The result is the block's size whether or not a formula came out, so a caller can find the data
// behind the block even when Translated() is false.
size_t TMsoObjFormula::Parse(std::span<const uint8_t> data, const TMsoFormulaContext& ctx) {
  FFormula.reset();
  FHeader.assign(data.begin(), data.begin() + std::min<size_t>(data.size(), 8));
  if (data.size() < 2) return data.size();
  // The length word does not count itself: a value of 12 means a block of 14 bytes.
  const size_t block = std::min<size_t>(size_t(MsoGet16(&data[0])) + 2, data.size());
  TXLSCalculator* calc = ctx.Calc();
  if (block < 8 || !calc) return block;
  // The token length is 15 bits; the top bit is reserved.
  const size_t cce = MsoGet16(&data[2]) & 0x7FFF;
  // The tokens start at offset 8, so a block of 14 bytes has room for at most 6. A larger count
  // leaves the formula unset.
  if (cce == 0 || cce > block - 8) return block;
  // Array constants, if any, lie behind the tokens inside the block.
  FFormula = calc->GetTranslatedFormula(data.subspan(0, block), 8, int32_t(cce), 0x0600);
  return block;
}

// No result leaves the choice to the caller: a check box then omits its link, while a list writes
// the bytes it read.
std::optional<TMsoBytes> TMsoObjFormula::Encode(const TMsoFormulaContext& ctx) const {
  TXLSCalculator* calc = FFormula && FHeader.size() >= 8 ? ctx.Calc() : nullptr;
  if (!calc) return std::nullopt;
  TXLSBlob blob;
  const int32_t sheet = ctx.FSheetID ? int32_t(ctx.FSheetID()) : 0;
  // The stored data opens with a 16-bit token length, so 2 bytes or fewer mean there are no
  // tokens.
  if (calc->GetStoreDataExt(*FFormula, blob, 0, 0, sheet, 0) != 1 || blob.GetDataSize() <= 2) return std::nullopt;
  const std::span<const uint8_t> d = blob.Data();
  const size_t body = d.size() - 2;  // tokens and their constants
  const size_t cce = MsoGet16(&d[0]);
  // The token length must stay within 15 bits and the padded block length within 16; cbFmla is at
  // most body + 7.
  if (cce > 0x7FFF || body + 7 > 0xFFFF) return std::nullopt;
  // A body of 5 gives 12, and the 13 bytes written get one pad byte to reach 14. A body of 6 also
  // gives 12 and fills the 14 bytes exactly.
  const size_t cbFmla = (body + 6 + 1) & ~size_t(1);
  TMsoBytes out;
  out.reserve(cbFmla + 2);
  MsoPut16(out, uint16_t(cbFmla));
  // The reserved top bit is carried over from the header read; the token length comes from the new
  // encoding.
  MsoPut16(out, uint16_t(cce | (MsoGet16(&FHeader[2]) & 0x8000)));
  out.insert(out.end(), FHeader.begin() + 4, FHeader.begin() + 8);
  out.insert(out.end(), d.begin() + 2, d.end());
  if (out.size() < cbFmla + 2) out.push_back(0);
  return out;
}


// ---- moving a read host control into its kind ----

void MoveShapeParts(TMsoShapeContainer& from, TMsoShapeContainer& to) {
  to.FSp = from.FSp;
  to.FOpt = std::move(from.FOpt);
  to.FClientAnchor = from.FClientAnchor;
  to.FExtra = std::move(from.FExtra);
  to.FObjectID = from.FObjectID;
  to.FObjectType = from.FObjectType;
  to.FObjectOptions = from.FObjectOptions;
  to.FWidth = from.FWidth;
  to.FHeight = from.FHeight;
  // Moving from an object need not empty it, so the source is cleared explicitly.
  from.FOpt.Clear();
  from.FExtra.clear();
}

// The parts must be moved before ParseControl runs, because the list controls read their own
// object type, options and anchor there. In the handled cases `host` is left stripped of its
// properties, even when the result is null.
std::unique_ptr<TMsoShapeContainer> MakeHostControl(TMsoShapeContainer& host, std::span<const uint8_t> body,
                                                    const TMsoFormulaContext& ctx) {
  switch (host.FObjectType) {
    case msoot::CheckBox: {
      auto s = std::make_unique<TMSOShapeCheckBox>();
      MoveShapeParts(host, *s);
      s->ParseControl(body, ctx);
      return s;
    }
    case msoot::Picture: {
      auto s = std::make_unique<TMSOShapePicture>();
      MoveShapeParts(host, *s);
      s->ParseControl(body);
      return s;
    }
    case msoot::ListBox: {
      auto s = std::make_unique<TMSOShapeListBox>();
      MoveShapeParts(host, *s);
      s->ParseControl(body, ctx);
      return s;
    }
    case msoot::ComboBox: {
      auto s = std::make_unique<TMSOShapeComboBox>();
      MoveShapeParts(host, *s);
      s->ParseControl(body, ctx);
      // The flag is set by ParseControl just above; a null result makes TMsoDrawing::ParseObj drop
      // the shape.
      if (s->FIsValidationList) return nullptr;
      return s;
    }
    // The OBJ body is not read further for a chart; its content arrives later through
    // TMsoDrawing::SetChartData.
    case msoot::Chart: {
      auto s = std::make_unique<TMSOShapeChart>(host.FSp);
      MoveShapeParts(host, *s);
      return s;
    }
    default:
      return nullptr;
  }
}

// ---- check boxes ----

int TMSOShapeCheckBox::ParseControl(std::span<const uint8_t> body, const TMsoFormulaContext& ctx) {
  // Kept for Store, which needs the calculator and the sheet ID to encode the link. When a
  // sub-record type occurs twice the later one replaces the earlier.
  FContext = &ctx;
  TSubRecord sub;
  for (size_t off = 0; NextSubRecord(body, off, sub) && sub.ft != msoft::End; off = sub.next) {
    if (sub.ft == msoft::Cbls) {
      FCbls.emplace(sub.data.begin(), sub.data.end());
    } else if (sub.ft == msoft::CblsData) {
      FCblsData.emplace(sub.data.begin(), sub.data.end());
    } else if (sub.ft == msoft::CblsFmla) {
      FCblsFmla.emplace();
      FCblsFmla->Parse(sub.data, ctx);
      if (!FCblsFmla->Translated()) FCblsFmla.reset();  // a link that does not translate is dropped
    }
  }
  return 1;
}

// The order of output matters: drawing records, OBJ, the text box's drawing header, then the text
// record with the label.
void TMSOShapeCheckBox::Store(TMsoStoreContext& ctx) const {
  StoreDrawingRecords(ctx);
  TMsoBytes obj;
  PutCmo(obj, *this);
  if (FCbls) PutSubRecord(obj, msoft::Cbls, *FCbls);
  if (FCblsFmla && FContext)
    if (const auto f = FCblsFmla->Encode(*FContext)) PutSubRecord(obj, msoft::CblsFmla, *f);
  if (FCblsData) PutSubRecord(obj, msoft::CblsData, *FCblsData);
  // Four zero bytes are type 0 with length 0.
  MsoPut32(obj, 0);  // ftEnd
  FitObj(obj, *this, ctx.FLimit, {0, 0});
  ctx.Record(kOBJ, obj);
  // A header without data, 8 bytes long; GetDgSize adds the same 8, so the enclosing container
  // lengths stay right. It is flushed separately because it belongs behind the OBJ.
  TMSOHeader(0, 0, msofbt::ClientTextbox, 0).AddHeader(ctx.FDrawing);
  ctx.FlushDrawing();
  StoreTxo(ctx, FText, 0x0222);
}

void TMSOShapeCheckBox::PlaceAnchor(const TMsoGeometry& geometry) { PlaceAnchorInCells(*this, geometry); }

// ---- picture controls ----

int TMSOShapePicture::ParseControl(std::span<const uint8_t> body) {
  // Both 16-bit fields start at -1 for "not present", so a value of 0 that was read is still
  // written back. A sub-record with fewer than 2 data bytes counts as absent.
  TSubRecord sub;
  for (size_t off = 0; NextSubRecord(body, off, sub) && sub.ft != msoft::End; off = sub.next) {
    if (sub.ft == msoft::Cf && sub.data.size() >= 2) FCfValue = MsoGet16(sub.data.data());
    else if (sub.ft == msoft::PioGrbit && sub.data.size() >= 2) FPioGrbit = MsoGet16(sub.data.data());
    else if (sub.ft == msoft::PictFmla) FPictFmla.emplace(sub.data.begin(), sub.data.end());
  }
  return 1;
}

void TMSOShapePicture::Store(TMsoStoreContext& ctx) const {
  StoreDrawingRecords(ctx);
  TMsoBytes obj;
  PutCmo(obj, *this);
  const auto put16 = [&](uint16_t ft, int32_t v) {
    MsoPut16(obj, ft);
    MsoPut16(obj, 2);
    MsoPut16(obj, uint16_t(v));
  };
  if (FCfValue >= 0) put16(msoft::Cf, FCfValue);
  if (FPioGrbit >= 0) put16(msoft::PioGrbit, FPioGrbit);
  if (FPictFmla) {
    // The 32-bit values at offsets 4 and 9 are cleared, as far as the block holds them.
    TMsoBytes f = *FPictFmla;
    // Works on a copy, so the bytes read stay as they were. A block of 11 bytes has 4 to 7, 9 and
    // 10 cleared; byte 8 is kept and the length does not change.
    for (size_t at : {size_t(4), size_t(9)})
      for (size_t k = at; k < at + 4 && k < f.size(); ++k) f[k] = 0;
    PutSubRecord(obj, msoft::PictFmla, f);
  }
  MsoPut32(obj, 0);  // ftEnd
  FitObj(obj, *this, ctx.FLimit, {0, 0});
  ctx.Record(kOBJ, obj);
}

void TMSOShapePicture::PlaceAnchor(const TMsoGeometry& geometry) { PlaceAnchorInCells(*this, geometry); }

// ---- list and combo boxes ----

int TMSOShapeListControl::ParseControl(std::span<const uint8_t> body, const TMsoFormulaContext& ctx) {
  FContext = &ctx;
  // Relies on the type and options that MoveShapeParts has already put in place.
  FIsAutofilter = FObjectType == msoot::ComboBox && (FObjectOptions & 0x100) != 0;
  if (FIsAutofilter) {
    // A validation list's drop-down is of the validation, not of the drawing.
    TSubRecord sub;
    for (size_t off = 0; NextSubRecord(body, off, sub) && sub.ft != msoft::End; off = sub.next) {
      if (sub.ft != msoft::LbsData) continue;
      const std::span<const uint8_t> rest = body.subspan(off + 4);
      // Without room for a length word block stays 0, and the size test on the next line then
      // fails.
      const size_t block = rest.size() >= 2 ? size_t(MsoGet16(&rest[0])) + 2 : 0;
      // The word tested lies 4 bytes behind the formula block. With a length word of 0 the block
      // is 2 bytes, so the word is at offset 6 and 8 bytes are needed; 0x0600 to 0x06FF mark a
      // validation list.
      if (block + 6 <= rest.size()) FIsValidationList = (MsoGet16(&rest[block + 4]) >> 8) == 6;
      break;
    }
    // An arrow keeps only its cell; its records are written anew.
    FRow = FClientAnchor.FRow1;
    FCol = FClientAnchor.FCol1;
    // Leaving here keeps FSbs and FLbsData unset, which makes Store write its default values for
    // the arrow.
    return 1;
  }
  TSubRecord sub;
  for (size_t off = 0; NextSubRecord(body, off, sub) && sub.ft != msoft::End; off = sub.next) {
    if (sub.ft == msoft::Sbs) {
      FSbs.emplace(sub.data.begin(), sub.data.end());
    } else if (sub.ft == msoft::SbsFmla) {
      // The raw bytes are kept beside the formula as the fallback for Store when encoding gives
      // nothing.
      FSbsFmla.emplace(sub.data.begin(), sub.data.end());
      FSbsFormula.emplace();
      FSbsFormula->Parse(sub.data, ctx);
    } else if (sub.ft == msoft::LbsData) {
      // Its length is not used: the list data runs to the end of the record.
      const std::span<const uint8_t> rest = body.subspan(off + 4);
      FLbsData.emplace(rest.begin(), rest.end());
      // Marks where the formula block ends and the list's own data begins, so that Store can
      // replace just the block.
      FLbsBlock = FLbsFormula.Parse(rest, ctx);
      // What follows is list data, which must not be taken for further sub-record headers.
      break;
    }
  }
  return 1;
}

void TMSOShapeListControl::SetDefault(uint16_t objectType, int row, int col, bool autofilter) {
  FObjectType = objectType;
  FIsAutofilter = autofilter;
  // Includes 0x0100, the bit by which ParseControl recognises an arrow when a combo box is read
  // back.
  FObjectOptions = 0x0121;
  FRow = row;
  FCol = col;
  const std::pair<uint16_t, uint32_t> props[] = {
      {0x007F, 0x01040104}, {0x00BF, 0x00080008}, {0x01FF, 0x00080000}, {0x03BF, 0x00020000}};
  for (const auto& [pid, value] : props) FOpt.SetLongValue(pid, value);
  FClientAnchor = TMsoFbtClientAnchor();
}

void TMSOShapeListControl::PlaceAnchor(const TMsoGeometry& geometry) {
  if (!FIsAutofilter) return PlaceAnchorInCells(*this, geometry);
  // An arrow covers its cell exactly.
  const auto clamp16 = [](int32_t v) { return uint16_t(std::clamp<int32_t>(v, 0, 0xFFFF)); };
  // Row 3, column 2 gives the corners (3, 2) and (4, 3) with zero offsets. Clamping holds 65536 at
  // 65535, where a plain cast would wrap to 0.
  FClientAnchor.SetClientAnchor(clamp16(FRow), 0, clamp16(FCol), 0, clamp16(FRow + 1), 0, clamp16(FCol + 1), 0);
}

void TMSOShapeListControl::Store(TMsoStoreContext& ctx) const {
  StoreDrawingRecords(ctx);
  TMsoBytes obj;
  PutCmo(obj, *this);
  if (FSbs) {
    PutSubRecord(obj, msoft::Sbs, *FSbs);
  } else {
    MsoPut16(obj, msoft::Sbs);
    MsoPut16(obj, 20);
    // Ten 16-bit values, matching the length of 20 just written.
    for (uint16_t v : {0, 0, 0, 0, 100, 1, 10, 0, 16, 1}) MsoPut16(obj, v);
  }
  if (FSbsFmla) {
    const std::optional<TMsoBytes> f = FSbsFormula && FContext ? FSbsFormula->Encode(*FContext) : std::nullopt;
    PutSubRecord(obj, msoft::SbsFmla, f ? *f : *FSbsFmla);
  }
  // Written by hand rather than by PutSubRecord because the word behind the type is a fixed value
  // here, not the size of the data.
  MsoPut16(obj, msoft::LbsData);
  if (FLbsData) {
    // Read list data: the formula block re-encoded, the rest as read.
    MsoPut16(obj, 0x1FDE);
    std::optional<TMsoBytes> f = FContext ? FLbsFormula.Encode(*FContext) : std::nullopt;
    // The record read held the data in one body; a formula grown past the
    // record's limit is written as read.
    if (f && obj.size() + f->size() + (FLbsData->size() - std::min(FLbsBlock, FLbsData->size())) > ctx.FLimit) f.reset();
    // Only the first FLbsBlock bytes are exchanged. With 100 bytes read, an old block of 14 and a
    // new one of 16, the result is 16 + 86 = 102 bytes.
    if (f) {
      obj.insert(obj.end(), f->begin(), f->end());
      obj.insert(obj.end(), FLbsData->begin() + std::min(FLbsBlock, FLbsData->size()), FLbsData->end());
    } else {
      obj.insert(obj.end(), FLbsData->begin(), FLbsData->end());
    }
  } else {
    MsoPut16(obj, 0x1FEE);
    // Read back by ParseControl, the first word 0 gives a 2-byte block, and the word at offset 6
    // is 0x0301; its high byte is 3, not 6, so this is not taken for a validation list.
    for (uint16_t v : {0, 0, 4, 0x0301, 0, 2, 8, 0x00A2, 0, 0}) MsoPut16(obj, v);
  }
  // No ftEnd: the list data runs to the end of the record.
  FitObj(obj, *this, ctx.FLimit,
         {msoft::Sbs, 20, 0, 0, 0, 0, 100, 1, 10, 0, 16, 1, msoft::LbsData, 0x1FEE, 0, 0, 4, 0x0301, 0, 2, 8, 0x00A2, 0, 0});
  ctx.Record(kOBJ, obj);
}

}  // namespace tessel
