/*
 * Holds the shapes of one sheet drawing: builds them from drawing, OBJ, TXO and NOTE records, adds
 * and removes them, and writes them back. While reading, the parser callbacks follow the nesting
 * in FParserState and collect a shape in FPending; ParseObj decides whether it joins FShapeList,
 * and FCurParseShape then leads a following text or chart to it. Drawing data behind an OBJ or TXO
 * goes back into Parse. FinalizeParse closes the reading and removes incomplete shapes. Before
 * saving, PrepareStore must hand out the shape ids that Store writes.
 */
#include "drawing/qxMsoDrawing.h"

#include <algorithm>

#include "drawing/qxBiffWriter.h"
#include "drawing/qxChart.h"
#include "drawing/qxMsoGroup.h"
#include "platform/CodePage.h"
#include "records/qxBLOB.h"
#include "records/qxRecordIds.h"

namespace tessel {

using PS = TParserState;

// Compared in ParseObj with the first body of the group; exactly 8224 bytes still pass.
constexpr size_t kMaxObjBody = 8224;

TMsoDrawing::TMsoDrawing(TMSODrawingGroup& group, TMsoGeometry geometry)
    : FDrawingGroup(group), FGeometry(std::move(geometry)) {}

TMsoDrawing::~TMsoDrawing() = default;

// ---- reading ----

int TMsoDrawing::Parse(std::span<const std::span<const uint8_t>> group, size_t startIndex) {
  // Having nothing left to parse is not an error.
  if (startIndex >= group.size()) return 1;
  // The parser outlives the call because a container may continue in a later record, with OBJ and
  // TXO records in between. It is released below once no container is open and no input is
  // pending.
  if (!FParser) FParser = std::make_unique<TXLSDrawingParser>(static_cast<TMsoParserEvents&>(*this));
  FParser->Parse(group.subspan(startIndex));
  if (FParserState == PS::psNone && FParser->Idle()) FParser.reset();
  return 1;
}

// False means the item is followed, and the state has moved one level down. True leaves the state
// as it is, so an item answered that way must get no OnEndParseItem, which would step back a level
// too far.
bool TMsoDrawing::OnStartParseItem(const TMSOHeader& h, bool) {
  const uint16_t fbt = h.GetFbt();
  switch (FParserState) {
    case PS::psNone:
      if (fbt != msofbt::DgContainer) return true;
      FParserState = PS::psDgContainer;
      return false;
    case PS::psDgContainer:
      if (fbt == msofbt::SpgrContainer) FParserState = PS::psSpGrContainer;
      else if (fbt == msofbt::Dg) FParserState = PS::psDg;
      else return true;
      return false;
    case PS::psSpGrContainer:
      if (fbt == msofbt::SpContainer) {
        FParserState = PS::psSpContainer;
        return false;
      }
      // A nested group is not kept, nor are the shapes in it.
      if (fbt == msofbt::SpgrContainer) FCurParseShape = nullptr;
      return true;
    case PS::psSpContainer:
      switch (fbt) {
        case msofbt::Sp: FParserState = PS::psSp; return false;
        case msofbt::OPT: FParserState = PS::psSpOpt; return false;
        case msofbt::ClientAnchor: FParserState = PS::psClientAnchor; return false;
        // Both kinds are stored as raw bytes with their header, not interpreted.
        case msofbt::SecondaryOPT:
        case msofbt::TertiaryOPT:
          FParserState = PS::psExtra;
          return false;
        default: return true;
      }
    // The remaining states stand for items that hold data, so nothing nested in them is followed.
    default:
      return true;
  }
}

// For a shape type that is not kept FPending stays null, and the shape's later items fall through
// the checks below.
void TMsoDrawing::OnParseItem(const TMSOHeader& h, std::span<const uint8_t> data) {
  switch (FParserState) {
    case PS::psSp: {
      // ParseObj empties FPending, so a shape still waiting here never got its OBJ record.
      if (FPending) throw TMsoError("Previous Shape is not parsed completely");
      // From here until the next kept OBJ, a text or chart finds no shape to attach to, rather
      // than the previous one.
      FCurParseShape = nullptr;
      const TMsoFbtSp sp = TMsoFbtSp::Parse(h, data);
      // Comments, pictures and host controls are kept; a host control
      // becomes its kind with its OBJ record.
      if (sp.FShapeType == msosp::PictureFrame) FPending = std::make_unique<TMSOShapePictureFrame>(sp);
      else if (sp.FShapeType == msosp::TextBox) FPending = std::make_unique<TMSOShapeTextBox>(sp);
      // A host control becomes its kind (chart, control) when its OBJ is read.
      else if (sp.FShapeType == msosp::HostControl) FPending = std::make_unique<TMSOShapeHostControl>(sp);
      break;
    }
    case PS::psSpOpt:
      if (FPending) FPending->FOpt.Parse(data);
      break;
    case PS::psClientAnchor:
      if (FPending) FPending->FClientAnchor.ParseData(data);
      break;
    case PS::psExtra:
      if (FPending) FPending->FExtra.push_back({h, TMsoBytes(data.begin(), data.end())});
      break;
    default:
      break;
  }
}

// Steps one level up: from the data of a shape to its container, then to the group, the drawing
// and psNone. Dg and the group both return to psDgContainer, as both are its direct children.
void TMsoDrawing::OnEndParseItem(const TMSOHeader&, bool) {
  switch (FParserState) {
    case PS::psNone: throw TMsoError("psNone!!!");
    case PS::psDgContainer: FParserState = PS::psNone; break;
    case PS::psDg:
    case PS::psSpGrContainer: FParserState = PS::psDgContainer; break;
    case PS::psSpContainer: FParserState = PS::psSpGrContainer; break;
    default: FParserState = PS::psSpContainer; break;
  }
}

void TMsoDrawing::OnEndParse() { FParserState = PS::psNone; }

// Returns 1 only when the shape was kept; drawing data further on in the group is parsed in either
// case.
int TMsoDrawing::ParseObj(std::span<const std::span<const uint8_t>> group) {
  int res = -1;
  if (FPending && !group.empty()) {
    if (FPending->ParseObj(group[0]) == 1) {
      // Noted before the shape can be rejected, so the id of a dropped object is not given to a
      // new shape.
      UpdateCurObjectID(FPending->FObjectID);
      // MakeHostControl takes the parts out of the waiting shape, and its result replaces that
      // shape. A null result makes `keep` false.
      if (FPending->FSp.FShapeType == msosp::HostControl)
        FPending = MakeHostControl(*FPending, group[0], FFormulas);
      // A text box is kept only as a comment; object type 6 (a text box of
      // its own) is dropped whatever the shape. So is an object read from a
      // body past the BIFF8 record limit: written as read it would be split
      // over a CONTINUE, which after an OBJ holds drawing records.
      const bool keep = FPending && group[0].size() <= kMaxObjBody && FPending->FObjectType != msoot::Text &&
                        (!FPending->IsComment() || FPending->FObjectType == msoot::Comment) &&
                        (!FPending->IsChart() || FPending->FObjectType == msoot::Chart);
      if (keep) {
        // The plain pointer is taken before ownership moves into the list; it stays valid until
        // the shape is removed.
        TMsoShapeContainer* s = FPending.get();
        FCurParseShape = s;
        AddItem(std::move(FPending));
        res = 1;
        // Called after AddItem, so the receiver gets a shape that is already listed and can be
        // found by its id.
        if (auto* arrow = dynamic_cast<TMSOShapeComboBox*>(s); arrow && arrow->FIsAutofilter && OnAutofilterShape)
          OnAutofilterShape(arrow->FRow, arrow->FCol, arrow);
      }
    }
    // Also discards a rejected shape; left in place, it would make the next Sp item throw.
    FPending.reset();
  } else if (!group.empty()) {
    // A shape not kept still holds its object id: new shapes take others.
    TMSOShapePictureFrame probe;
    if (probe.ParseObj(group[0]) == 1) UpdateCurObjectID(probe.FObjectID);
  }
  // Must come last: these bodies may start the next shape, which needs FPending empty and resets
  // FCurParseShape.
  if (group.size() > 1) Parse(group, 1);
  return res;
}

// `next` is the index of the first body behind the text, and bodies from there on are drawing
// data. A list control, chart or picture frame takes no text, and the result is then -1.
int TMsoDrawing::ParseTXO(std::span<const std::span<const uint8_t>> group, bool decrypt) {
  std::u16string text;
  const size_t next = ReadTxoText(group, decrypt, text);
  int res = -1;
  if (next > 1 && FCurParseShape) {
    res = 1;
    if (FCurParseShape->IsComment()) static_cast<TMSOShapeTextBox*>(FCurParseShape)->FText = std::move(text);
    else if (FCurParseShape->IsCheckBox()) static_cast<TMSOShapeCheckBox*>(FCurParseShape)->FText = std::move(text);
    else if (FCurParseShape->IsPictureControl()) static_cast<TMSOShapePicture*>(FCurParseShape)->FText = std::move(text);
    else res = -1;
  }
  // Done after the text is stored, because a new shape in this data clears FCurParseShape.
  if (next < group.size()) Parse(group, next);
  return res;
}

// A refused chart is destroyed on return, since the parameter owns it.
int TMsoDrawing::SetChartData(std::unique_ptr<TXLSCustomChart> chart) {
  if (!chart || chart->Nested() || !FCurParseShape || !FCurParseShape->IsChart()) return -1;
  auto* shape = static_cast<TMSOShapeChart*>(FCurParseShape);
  if (shape->Chart()) return -1;  // one substream per chart frame
  return shape->SetChartData(std::move(chart));
}

// Finds the box by object id, so the comment's OBJ must have been read before. The fixed part
// takes 8 bytes; the author's length is at 8, the width flag at 10 and the characters start at 11.
int TMsoDrawing::ParseNote(std::span<const uint8_t> b) {
  if (b.size() < 8) return -1;
  const uint16_t row = MsoGet16(&b[0]), col = MsoGet16(&b[2]), options = MsoGet16(&b[4]), id = MsoGet16(&b[6]);
  TMsoShapeContainer* s = ShapeByObjId(id);
  if (!s || !s->IsComment()) return -1;
  std::u16string author;
  if (b.size() >= 11) {
    const size_t cch = MsoGet16(&b[8]);
    const bool wide = (b[10] & 1) != 0;
    const size_t avail = b.size() - 11;
    // The count is limited to what is present: 5 wide characters claimed with 8 bytes left give 4.
    const size_t n = std::min(cch, wide ? avail / 2 : avail);
    for (size_t k = 0; k < n; ++k) author.push_back(wide ? char16_t(MsoGet16(&b[11 + 2 * k])) : char16_t(b[11 + k]));
  }
  static_cast<TMSOShapeTextBox*>(s)->SetNoteData(row, col, options, std::move(author));
  return 1;
}

int TMsoDrawing::FinalizeParse() {
  FParser.reset();
  FParserState = PS::psNone;
  // A shape still waiting for its OBJ is dropped here.
  FPending.reset();
  FCurParseShape = nullptr;
  // A chart frame whose substream never came (or came broken) is no chart.
  RemoveShapes([](const TMsoShapeContainer& s) {
    return s.IsChart() && !static_cast<const TMSOShapeChart&>(s).Chart();
  });
  // A comment no NOTE names has no cell (one pass, however many there are).
  RemoveShapes([](const TMsoShapeContainer& s) {
    return s.IsComment() && !static_cast<const TMSOShapeTextBox&>(s).FNoted;
  });
  // Comes after the removals, so only shapes that stay are measured. Store places comments by
  // these sizes.
  for (auto& s : FShapeList) FGeometry.GetShapeSize(s->FClientAnchor, s->FWidth, s->FHeight);
  return 1;
}

// ---- shapes ----

TMsoShapeContainer* TMsoDrawing::ShapeByObjId(uint16_t id) const {
  const auto it = FShapeByObjID.find(id);
  return it == FShapeByObjID.end() ? nullptr : it->second;
}

void TMsoDrawing::AddItem(std::unique_ptr<TMsoShapeContainer> item) {
  if (!item) return;
  ++FGeneration;
  // If two shapes share an id the later one takes the entry, while the earlier stays in
  // FShapeList. The removal code therefore checks that an entry points to the very shape it
  // removes.
  FShapeByObjID[item->FObjectID] = item.get();
  FShapeList.push_back(std::move(item));
}

// Hands ownership to the caller. `item` is only compared by address until it is found, and an
// unknown pointer gives null.
std::unique_ptr<TMsoShapeContainer> TMsoDrawing::DeleteShape(TMsoShapeContainer* item) {
  const auto it = std::find_if(FShapeList.begin(), FShapeList.end(), [&](const auto& s) { return s.get() == item; });
  if (it == FShapeList.end()) return nullptr;
  std::unique_ptr<TMsoShapeContainer> s = std::move(*it);
  FShapeList.erase(it);
  ++FGeneration;
  if (const auto at = FShapeByObjID.find(s->FObjectID); at != FShapeByObjID.end() && at->second == s.get())
    FShapeByObjID.erase(at);
  // Otherwise a following text record would be written through a pointer the caller may already
  // have freed.
  if (FCurParseShape == s.get()) FCurParseShape = nullptr;
  return s;
}

TMSOShapeTextBox* TMsoDrawing::CommentAt(uint16_t row, uint16_t col) const {
  for (const auto& s : FShapeList)
    if (s->IsComment()) {
      auto* c = static_cast<TMSOShapeTextBox*>(s.get());
      if (c->FRow == row && c->FCol == col) return c;
    }
  return nullptr;
}

// Both corners belong to the range; with equal corners just that one cell is cleared.
void TMsoDrawing::ClearComments(int row1, int col1, int row2, int col2) {
  RemoveShapes([&](const TMsoShapeContainer& s) {
    if (!s.IsComment()) return false;
    const auto& c = static_cast<const TMSOShapeTextBox&>(s);
    return c.FRow >= row1 && c.FRow <= row2 && c.FCol >= col1 && c.FCol <= col2;
  });
}

// Closes the gaps in one pass and keeps the order. For A, B, C with B dropped, C moves from slot 2
// to slot 1 and the list is cut to 2.
void TMsoDrawing::RemoveShapes(const std::function<bool(const TMsoShapeContainer&)>& drop) {
  size_t kept = 0;
  for (size_t i = 0; i < FShapeList.size(); ++i) {
    TMsoShapeContainer* s = FShapeList[i].get();
    if (!drop(*s)) {
      if (kept != i) FShapeList[kept] = std::move(FShapeList[i]);
      ++kept;
      continue;
    }
    // Must run before the shape is destroyed below, because it still reads the object id.
    if (const auto at = FShapeByObjID.find(s->FObjectID); at != FShapeByObjID.end() && at->second == s)
      FShapeByObjID.erase(at);
    if (FCurParseShape == s) FCurParseShape = nullptr;
    FShapeList[i].reset();
  }
  // Compared before the resize, after which both counts are equal; a pass that drops nothing
  // leaves the generation alone.
  if (kept != FShapeList.size()) ++FGeneration;
  FShapeList.resize(kept);
}

// The drawing keeps ownership of the returned shape. Null means that no object id is left.
TMSOShapeTextBox* TMsoDrawing::AddComment(uint16_t row, uint16_t col) {
  if (FCurObjectId >= 0xFFFF) return nullptr;  // object ids are 16-bit
  auto s = std::make_unique<TMSOShapeTextBox>(TMsoFbtSp(2, msosp::TextBox, 0xA00));
  s->FObjectID = GetNewObjectID();
  s->SetDefault(row, col);
  // Without the mark FinalizeParse would remove the comment.
  s->FNoted = true;  // a new comment has its cell
  TMSOShapeTextBox* p = s.get();
  AddItem(std::move(s));
  return p;
}

// Returns the arrow to the caller directly; OnAutofilterShape is called only for arrows that were
// read.
TMSOShapeComboBox* TMsoDrawing::AddAutofilterShape(int row, int col) {
  if (FCurObjectId >= 0xFFFF) return nullptr;
  auto s = std::make_unique<TMSOShapeComboBox>(TMsoFbtSp(2, msosp::HostControl, 0xA00));
  s->FObjectID = GetNewObjectID();
  s->SetDefault(msoot::ComboBox, row, col, true);
  TMSOShapeComboBox* p = s.get();
  AddItem(std::move(s));
  return p;
}

TMSOShapePictureFrame* TMsoDrawing::AddPictureFrame(uint32_t blipId, double width, double height) {
  if (FCurObjectId >= 0xFFFF) return nullptr;
  auto s = std::make_unique<TMSOShapePictureFrame>(TMsoFbtSp(2, msosp::PictureFrame, 0xA00));
  s->FObjectID = GetNewObjectID();
  // Stays at row 0, column 0 if the geometry sets no current cell.
  uint16_t row = 0, col = 0;
  FGeometry.GetCurRowCol(row, col);
  s->FWidth = width;
  s->FHeight = height;
  s->SetDefault(row, col);
  s->SetPictureId(blipId);
  TMSOShapePictureFrame* p = s.get();
  AddItem(std::move(s));
  return p;
}

TMSOShapePictureFrame* TMsoDrawing::AddPicture(std::unique_ptr<TMSOPicture> picture, double width, double height) {
  if (!picture || FCurObjectId >= 0xFFFF) return nullptr;  // no frame: nothing stored
  const TMSOPicture* stored = FDrawingGroup.Pictures().AddUnique(std::move(picture));
  // The frame's picture number counts from 1: BlipID 0 is passed on as 1. The id is taken from the
  // picture AddUnique returns, as the one handed in has been moved away.
  return AddPictureFrame(stored->BlipID() + 1, width, height);
}

// ---- saving ----

uint32_t TMsoDrawing::GetNewShapeId() {
  if (FDrawingID == 0) {
    uint32_t id = 0;
    FDrawingGroup.Dgg().RegisterDrawing(id);
    FDrawingID = uint16_t(id);
  }
  FCurShapeID = FDrawingGroup.Dgg().GetShapeId(FDrawingID);
  return FCurShapeID;
}

uint32_t TMsoDrawing::GetSize() const {
  if (FShapeList.empty()) return 0;
  // The fixed opening in bytes: drawing container header 8, Dg 16, group container header 8, shape
  // container header 8, Spgr 24 and Sp 16, together 80.
  uint32_t size = 80;
  for (const auto& s : FShapeList) size += s->GetDgSize();
  return size;
}

void TMsoDrawing::PrepareStore() {
  // Forces a new registration at each save. The first id goes to the group shape that Store writes
  // ahead of the others.
  FDrawingID = 0;
  if (FShapeList.empty()) return;
  FFirstShapeID = GetNewShapeId();
  for (auto& s : FShapeList) s->FSp.FShapeID = GetNewShapeId();
  // The charts' own drawings take theirs after the sheet's.
  for (auto& s : FShapeList)
    if (s->IsChart())
      if (TXLSCustomChart* chart = static_cast<TMSOShapeChart*>(s.get())->Chart())
        chart->PrepareStore(FDrawingGroup.Dgg());
}

void TMsoDrawing::Store(TXLSBlobList& list, uint16_t biffRecSize) {
  if (FShapeList.empty()) return;
  TMsoStoreContext ctx{list, biffRecSize, {}};
  TMsoBytes& b = ctx.FDrawing;
  // Container lengths are written before their contents, so each shape's GetDgSize must match the
  // drawing bytes its Store produces.
  const uint32_t size = GetSize();
  TMSOHeader(15, 0, msofbt::DgContainer, size - 8).AddHeader(b);
  TMSOHeader(0, FDrawingID, msofbt::Dg, 8).AddHeader(b);
  // The extra one is the group shape.
  MsoPut32(b, uint32_t(FShapeList.size()) + 1);
  MsoPut32(b, FCurShapeID);
  // 32 bytes are already accounted for: the container header of 8, Dg with 16 and this header of
  // 8.
  TMSOHeader(15, 0, msofbt::SpgrContainer, size - 32).AddHeader(b);
  // 40 is Spgr with 8 + 16 bytes plus Sp with 8 + 8.
  TMSOHeader(15, 0, msofbt::SpContainer, 40).AddHeader(b);
  TMSOHeader(1, 0, msofbt::Spgr, 16).AddHeader(b);
  b.insert(b.end(), 16, 0);
  TMsoFbtSp group(2, 0, 5);
  group.FShapeID = FFirstShapeID;
  group.AddData(b);
  for (auto& s : FShapeList) {
    // A comment's box is placed anew from its cell; other shapes keep their
    // top-left corner and their size.
    if (s->IsComment()) {
      const auto* c = static_cast<const TMSOShapeTextBox*>(s.get());
      FGeometry.GetShapeRect(c->FRow, c->FCol, s->FHeight, s->FWidth, s->FClientAnchor);
    } else {
      s->PlaceAnchor(FGeometry);
    }
    s->Store(ctx);
  }
  // Writes the drawing bytes that the last shapes left in the buffer.
  ctx.FlushDrawing();
}

namespace {

// The code units of the longest prefix of whole characters of `s` that takes
// at most `maxBytes` bytes in `codePage`.
size_t UnitsWithin(std::u16string_view s, size_t maxBytes, int codePage) {
  // Starts from at most maxBytes code units; if these already fit, the search below is not needed.
  size_t hi = platform::CutUtf16(s, maxBytes).size();
  if (platform::EncodeCodePage(s.substr(0, hi), codePage).size() <= maxBytes) return hi;
  size_t lo = 0;
  while (lo < hi) {
    // Rounded up so that lo moves on: with lo 3 and hi 4, mid is 4. Rounded down it would be 3,
    // and a fit would repeat the same step without end.
    const size_t mid = (lo + hi + 1) / 2;
    if (platform::EncodeCodePage(platform::CutUtf16(s, mid), codePage).size() <= maxBytes) lo = mid;
    else hi = mid - 1;
  }
  // The search counts code units, so the final cut brings the result back to a whole character.
  return platform::CutUtf16(s, lo).size();
}

// A BIFF5 NOTE: row and column (in `head`), the byte count of the whole text
// and its first 2048 bytes; the rest in NOTE records of row 0xFFFF, 2048
// bytes each, whole characters in every record.
void StoreBiff5Note(TXLSBlobList& list, uint16_t limit, const TMsoBytes& head, std::u16string_view text,
                    int codePage) {
  constexpr size_t kPart = 2048;
  text = platform::CutUtf16(text, TMSOShapeTextBox::MaxText);
  std::vector<std::string> parts;
  size_t total = 0;
  // The body runs once even for an empty text, which still yields one NOTE with a byte count of 0.
  do {
    const size_t n = UnitsWithin(text, kPart, codePage);
    parts.push_back(platform::EncodeCodePage(text.substr(0, n), codePage));
    total += parts.back().size();
    text.remove_prefix(n);
    // Ends the loop when not even one character fits, since nothing would be removed from the
    // text.
    if (n == 0) break;
  } while (!text.empty());
  for (size_t i = 0; i < parts.size(); ++i) {
    TMsoBytes b;
    if (i == 0) {
      b = head;
    } else {
      MsoPut16(b, 0xFFFF);
      MsoPut16(b, 0);
    }
    // Text of 3000 encoded bytes goes out as 2048 and 952: the first record announces 3000, the
    // second 952.
    MsoPut16(b, uint16_t(i == 0 ? total : parts[i].size()));
    b.insert(b.end(), parts[i].begin(), parts[i].end());
    TXLSBiffWriter::Write(list, limit, kNOTE, b);
  }
}

}  // namespace

void TMsoDrawing::StoreNotes(TXLSBlobList& list, uint16_t biffVersion, int codePage, uint16_t biffRecSize) {
  for (const auto& s : FShapeList) {
    if (!s->IsComment()) continue;
    const auto* c = static_cast<const TMSOShapeTextBox*>(s.get());
    TMsoBytes b;
    MsoPut16(b, c->FRow);
    MsoPut16(b, c->FCol);
    if (biffVersion >= 0x600) {
      MsoPut16(b, c->FOptions);
      // This id ties the note to its box; ParseNote looks the shape up by it.
      MsoPut16(b, c->FObjectID);
      const std::u16string_view author = platform::CutUtf16(c->FAuthor, 255);
      // One character above 0xFF makes the whole name two bytes a character; the count written
      // next is in characters either way.
      const bool wide = std::any_of(author.begin(), author.end(), [](char16_t ch) { return ch > 0xFF; });
      MsoPut16(b, uint16_t(author.size()));
      b.push_back(wide ? 1 : 0);
      for (char16_t ch : author) {
        if (wide) MsoPut16(b, ch);
        else b.push_back(uint8_t(ch));
      }
      // A closing byte outside the character count; ParseNote stops at the count and does not read
      // it.
      b.push_back(0);
    } else {
      // `b` holds only row and column at this point. The comment's text goes into the NOTE itself,
      // and the helper writes the records, so the common write below is skipped.
      StoreBiff5Note(list, biffRecSize, b, c->FText, codePage);
      continue;
    }
    TXLSBiffWriter::Write(list, biffRecSize, kNOTE, b);
  }
}

}  // namespace tessel
