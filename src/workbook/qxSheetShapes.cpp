// The host's views of a sheet's drawing: its comments and pictures, and the
// line, fill and colour formats of their shapes. Every handle holds its sheet
// weakly and its shape by object id, so a handle outliving its shape or sheet
// finds nothing and does nothing.
#include "workbook/qxSheetShapes.h"

#include <cmath>
#include <vector>

#include "drawing/qxImage.h"
#include "drawing/qxMsoDrawing.h"
#include "drawing/qxShapeFormat.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {

// Tells which shapes a handle or an index accepts; it is checked again at each lookup.
enum class TShapeKind : uint8_t { Picture, CommentBox };

bool IsKind(const TMsoShapeContainer& s, TShapeKind kind) {
  return kind == TShapeKind::Picture ? s.IsPictureFrame() : s.IsComment();
}

// Gives null for a sheet that is gone, closed or without a drawing, and does not create one. The
// pointer does not hold the sheet, so it is meant for use within the call and must not be stored.
TMsoDrawing* LiveDrawing(const std::weak_ptr<TXLSWorksheet>& ws) {
  const std::shared_ptr<TXLSWorksheet> sheet = ws.lock();
  return sheet && sheet->IsAlive() ? sheet->DrawingIfAny() : nullptr;
}

// A shape of a sheet, found again at every call.
struct TShapeRef {
  // The handle makers fill these three fields by position, so their order must stay.
  std::weak_ptr<TXLSWorksheet> FSheet;
  uint16_t FObjectId = 0;
  TShapeKind FKind = TShapeKind::Picture;

  TMsoShapeContainer* Find() const {
    TMsoDrawing* d = LiveDrawing(FSheet);
    TMsoShapeContainer* s = d ? d->ShapeByObjId(FObjectId) : nullptr;
    // The kind is checked along with the id, so an id that belongs to another kind of shape counts
    // as not found.
    return s && IsKind(*s, FKind) ? s : nullptr;
  }
  // The pointer leads into the shape itself and is good until the shape is deleted, so each
  // accessor fetches it anew.
  TMsoFbtOpt* Opt() const {
    TMsoShapeContainer* s = Find();
    return s ? &s->FOpt : nullptr;
  }
  uint32_t PaletteColor(int index) const {
    const std::shared_ptr<TXLSWorksheet> sheet = FSheet.lock();
    // A sheet that is gone gives 0, the value GetRGB also gives for a missing shape.
    return sheet && sheet->IsAlive() ? sheet->Workbook()->GetCustomColor(index) : 0;
  }
};

// One colour property of a shape, chosen by property id, so the same class serves the fore and
// back colours of lines and fills. It stores no colour: reads and writes go straight to the
// shape's property table.
class TXLSColorFormat final : public IXLSColorFormat {
 public:
  TXLSColorFormat(TShapeRef ref, uint16_t pid) : FRef(std::move(ref)), FPid(pid) {}
  bool IsAlive() const override { return FRef.Find() != nullptr; }
  uint32_t GetRGB() const override {
    const TMsoFbtOpt* opt = FRef.Opt();
    // The callback resolves colours stored as palette indexes through the workbook's current
    // palette, so the result follows later palette changes.
    return opt ? shapefmt::GetColorRGB(*opt, FPid, [this](int i) { return FRef.PaletteColor(i); }) : 0;
  }
  void SetRGB(uint32_t value) override {
    if (TMsoFbtOpt* opt = FRef.Opt()) shapefmt::SetColorRGB(*opt, FPid, value);
  }
  int GetSchemeColor() const override {
    const TMsoFbtOpt* opt = FRef.Opt();
    // A missing shape gives -1, not 0, which keeps it apart from index 0.
    return opt ? shapefmt::GetSchemeColor(*opt, FPid) : -1;
  }
  void SetSchemeColor(int value) override {
    if (TMsoFbtOpt* opt = FRef.Opt()) shapefmt::SetSchemeColor(*opt, FPid, value);
  }

 private:
  TShapeRef FRef;
  uint16_t FPid;
};

// What a line and a fill share: two colours over their property ids.
class TXLSColorPair {
 protected:
  // The derived classes pass their own property ids here, and the accessors then pick between
  // FFore and FBack.
  TXLSColorPair(TShapeRef ref, uint16_t fore, uint16_t back) : FRef(std::move(ref)), FFore(fore), FBack(back) {}
  std::shared_ptr<IXLSColorFormat> Color(uint16_t pid) const {
    // The colour handle gets its own copy of the reference, so it goes on working after the line
    // or fill object is released.
    return FRef.Find() ? std::make_shared<TXLSColorFormat>(FRef, pid) : nullptr;
  }
  // A palette colour given becomes a direct one.
  void CopyColor(uint16_t pid, const IXLSColorFormat& color) {
    // The source is read before the target is looked up, so no pointer into the shape is held
    // across a call to an object that may be of another class.
    const uint32_t rgb = color.GetRGB();
    if (TMsoFbtOpt* opt = FRef.Opt()) shapefmt::SetColorRGB(*opt, pid, rgb);
  }

  TShapeRef FRef;
  uint16_t FFore, FBack;
};

// The colour pair is a private base: it lends its code without becoming part of the public
// interface. With the shape gone, getters give 0 or false and setters do nothing.
class TXLSLineFormat final : public IXLSLineFormat, private TXLSColorPair {
 public:
  explicit TXLSLineFormat(TShapeRef ref) : TXLSColorPair(std::move(ref), msopid::LineColor, msopid::LineBackColor) {}
  bool IsAlive() const override { return FRef.Find() != nullptr; }
  std::shared_ptr<IXLSColorFormat> GetForeColor() override { return Color(FFore); }
  std::shared_ptr<IXLSColorFormat> GetBackColor() override { return Color(FBack); }
  void SetForeColor(const IXLSColorFormat& c) override { CopyColor(FFore, c); }
  void SetBackColor(const IXLSColorFormat& c) override { CopyColor(FBack, c); }
  int GetStyle() const override {
    const TMsoFbtOpt* opt = FRef.Opt();
    return opt ? shapefmt::GetLineStyle(*opt) : 0;
  }
  void SetStyle(int value) override {
    if (TMsoFbtOpt* opt = FRef.Opt()) shapefmt::SetLineStyle(*opt, value);
  }
  bool GetVisible() const override {
    const TMsoFbtOpt* opt = FRef.Opt();
    return opt && shapefmt::GetLineVisible(*opt);
  }
  void SetVisible(bool value) override {
    if (TMsoFbtOpt* opt = FRef.Opt()) shapefmt::SetLineVisible(*opt, value);
  }
  double GetWeight() const override {
    const TMsoFbtOpt* opt = FRef.Opt();
    return opt ? shapefmt::GetLineWeight(*opt) : 0;
  }
  void SetWeight(double points) override {
    if (TMsoFbtOpt* opt = FRef.Opt()) shapefmt::SetLineWeight(*opt, points);
  }
  int GetDashStyle() const override {
    const TMsoFbtOpt* opt = FRef.Opt();
    return opt ? shapefmt::GetDashStyle(*opt) : 0;
  }
  void SetDashStyle(int value) override {
    if (TMsoFbtOpt* opt = FRef.Opt()) shapefmt::SetDashStyle(*opt, value);
  }
};

// Built like the line format but over the fill's property ids, so a change to the shared colour
// handling affects both.
class TXLSFillFormat final : public IXLSFillFormat, private TXLSColorPair {
 public:
  explicit TXLSFillFormat(TShapeRef ref) : TXLSColorPair(std::move(ref), msopid::FillColor, msopid::FillBackColor) {}
  bool IsAlive() const override { return FRef.Find() != nullptr; }
  std::shared_ptr<IXLSColorFormat> GetForeColor() override { return Color(FFore); }
  std::shared_ptr<IXLSColorFormat> GetBackColor() override { return Color(FBack); }
  void SetForeColor(const IXLSColorFormat& c) override { CopyColor(FFore, c); }
  void SetBackColor(const IXLSColorFormat& c) override { CopyColor(FBack, c); }
  bool GetVisible() const override {
    const TMsoFbtOpt* opt = FRef.Opt();
    return opt && shapefmt::GetFillVisible(*opt);
  }
  void SetVisible(bool value) override {
    if (TMsoFbtOpt* opt = FRef.Opt()) shapefmt::SetFillVisible(*opt, value);
  }
  void Solid() override {
    if (TMsoFbtOpt* opt = FRef.Opt()) shapefmt::SetFillSolid(*opt);
  }
};

// Turns away NaN, infinities and negative sizes; 0 is accepted.
bool UsableSize(double points) { return std::isfinite(points) && points >= 0; }

// A picture, or (without Delete and transparency) the box of a comment.
class TXLSShape final : public IXLSPicture {
 public:
  explicit TXLSShape(TShapeRef ref) : FRef(std::move(ref)) {}
  // Lets the shape collection check a handle's sheet and kind before it deletes the shape.
  const TShapeRef& Ref() const { return FRef; }

  bool IsAlive() const override { return FRef.Find() != nullptr; }
  double GetWidth() const override {
    const TMsoShapeContainer* s = FRef.Find();
    return s ? s->FWidth : 0;
  }
  void SetWidth(double points) override {
    TMsoShapeContainer* s = FRef.Find();
    // An unusable size is dropped silently and the old width stays.
    if (s && UsableSize(points)) s->FWidth = points;
  }
  double GetHeight() const override {
    const TMsoShapeContainer* s = FRef.Find();
    return s ? s->FHeight : 0;
  }
  void SetHeight(double points) override {
    TMsoShapeContainer* s = FRef.Find();
    if (s && UsableSize(points)) s->FHeight = points;
  }
  bool GetVisible() const override {
    const TMsoShapeContainer* s = FRef.Find();
    return s && s->GetVisible();
  }
  void SetVisible(bool value) override {
    if (TMsoShapeContainer* s = FRef.Find()) s->SetVisible(value);
  }
  std::shared_ptr<IXLSLineFormat> GetLine() override {
    // Each call makes a new object; two of them for the same shape see each other's changes, since
    // both work on the shape's own properties.
    return FRef.Find() ? std::make_shared<TXLSLineFormat>(FRef) : nullptr;
  }
  std::shared_ptr<IXLSFillFormat> GetFill() override {
    return FRef.Find() ? std::make_shared<TXLSFillFormat>(FRef) : nullptr;
  }
  void Delete() override {
    // A comment's box cannot be deleted through its shape handle; the call is ignored.
    if (FRef.FKind != TShapeKind::Picture) return;
    TMsoShapeContainer* s = FRef.Find();
    // The drawing does the deletion, as it owns the list of shapes. Afterwards this handle finds
    // nothing, so a second call has no effect.
    if (TMsoDrawing* d = s ? LiveDrawing(FRef.FSheet) : nullptr) d->DeleteShape(s);
  }
  uint32_t GetTransparentColor() const override {
    const TMsoFbtOpt* opt = PictureOpt();
    return opt ? shapefmt::GetTransparentColor(*opt) : 0;
  }
  void SetTransparentColor(uint32_t color) override {
    if (TMsoFbtOpt* opt = PictureOpt()) shapefmt::SetTransparentColor(*opt, color);
  }
  bool GetTransparentColorDefined() const override {
    const TMsoFbtOpt* opt = PictureOpt();
    return opt && shapefmt::GetTransparentColorDefined(*opt);
  }
  void ClearTransparentColor() override {
    if (TMsoFbtOpt* opt = PictureOpt()) shapefmt::ClearTransparentColor(*opt);
  }

 private:
  // Gives null for a comment's box, which makes the transparency setters do nothing and the
  // getters give 0 or false there.
  TMsoFbtOpt* PictureOpt() const { return FRef.FKind == TShapeKind::Picture ? FRef.Opt() : nullptr; }

  TShapeRef FRef;
};

// The object ids of a kind of shape in drawing order, taken again when the
// drawing's list has changed.
class TShapeIndex {
 public:
  TShapeIndex(std::weak_ptr<TXLSWorksheet> sheet, TShapeKind kind) : FSheet(std::move(sheet)), FKind(kind) {}

  // The reference is to the cached vector, which the next call may refill; copy it before changing
  // the drawing.
  const std::vector<uint16_t>& Ids() {
    TMsoDrawing* d = LiveDrawing(FSheet);
    if (!d) {
      FIds.clear();
      // Forces a rebuild once there is a drawing again, whatever its generation number.
      FValid = false;
      return FIds;
    }
    // The drawing's address is compared as well, because another drawing could happen to have the
    // same generation number.
    if (!FValid || FGeneration != d->Generation() || FDrawing != d) {
      FIds.clear();
      for (const auto& s : d->Shapes())
        if (IsKind(*s, FKind)) FIds.push_back(s->FObjectID);
      FGeneration = d->Generation();
      FDrawing = d;
      FValid = true;
    }
    return FIds;
  }
  // The id at a 1-based index; false outside.
  bool At(int index, uint16_t& id) {
    const std::vector<uint16_t>& ids = Ids();
    // Testing for values below 1 first keeps a negative index from wrapping in the unsigned cast.
    // Index 1 gives the first id, and an index equal to the size gives the last.
    if (index < 1 || size_t(index) > ids.size()) return false;
    id = ids[size_t(index) - 1];
    return true;
  }

 private:
  std::weak_ptr<TXLSWorksheet> FSheet;
  TShapeKind FKind;
  std::vector<uint16_t> FIds;
  const TMsoDrawing* FDrawing = nullptr;
  uint32_t FGeneration = 0;
  bool FValid = false;
};

// The pictures of a sheet, counted and indexed through a TShapeIndex that skips every other kind
// of shape. Additions end in Framed, which puts the picture on the sheet and returns a handle by
// object id.
class TXLSShapes final : public IXLSShapes {
 public:
  explicit TXLSShapes(const std::shared_ptr<TXLSWorksheet>& sheet) : FSheet(sheet), FIndex(sheet, TShapeKind::Picture) {}

  int GetCount() const override { return int(FIndex.Ids().size()); }
  std::shared_ptr<IXLSPicture> Items(int index) override {
    uint16_t id = 0;
    const std::shared_ptr<TXLSWorksheet> sheet = FSheet.lock();
    return sheet && FIndex.At(index, id) ? MakePictureHandle(sheet, id) : nullptr;
  }
  std::shared_ptr<IXLSPicture> AddPicture(const std::string& fileName) override {
    TXLSPictureData pic;
    // The sheet is checked first, so no file is read when there is nowhere to put the picture.
    if (!Live() || LoadPictureFile(fileName, pic) != picOK) return nullptr;
    return Framed(pic);
  }
  std::shared_ptr<IXLSPicture> AddPicture(const TBitmap& bitmap, bool transparent) override {
    // Without a given position, the pixel at 0, 0 supplies the transparent colour.
    return transparent ? AddPicture(bitmap, 0, 0) : AddBitmap(bitmap);
  }
  std::shared_ptr<IXLSPicture> AddPicture(const TBitmap& bitmap, uint32_t x, uint32_t y) override {
    std::shared_ptr<IXLSPicture> p = AddBitmap(bitmap);
    const uint32_t color = bitmap.GetPixel(x, y);
    // A pixel value of 0xFFFFFFFF is not taken as a colour, and the picture then stays without a
    // transparent one.
    if (p && color != 0xFFFFFFFF) p->SetTransparentColor(color);
    return p;
  }
  void DeleteShape(IXLSShape* shape) override {
    // The cast gives null for a null argument or a foreign class, and both are ignored, as is a
    // handle from another sheet, whose object id could match an unrelated shape here.
    const auto* own = dynamic_cast<const TXLSShape*>(shape);
    const std::shared_ptr<TXLSWorksheet> sheet = FSheet.lock();
    if (!own || !sheet || own->Ref().FSheet.lock() != sheet) return;
    if (own->Ref().FKind != TShapeKind::Picture) return;
    TMsoShapeContainer* s = own->Ref().Find();
    if (TMsoDrawing* d = s ? LiveDrawing(FSheet) : nullptr) d->DeleteShape(s);
  }
  void Delete() override {
    // A copy of the ids, not a walk over the drawing's list, since each deletion changes that
    // list.
    const std::vector<uint16_t> ids = FIndex.Ids();
    TMsoDrawing* d = LiveDrawing(FSheet);
    if (!d) return;
    for (uint16_t id : ids) {
      TMsoShapeContainer* s = d->ShapeByObjId(id);
      // Each id is looked up again at its turn, so one that no longer leads to a picture is passed
      // over.
      if (s && s->IsPictureFrame()) d->DeleteShape(s);
    }
  }

 private:
  // Returns an owning pointer, unlike LiveDrawing, so the sheet cannot go away while a picture is
  // being added.
  std::shared_ptr<TXLSWorksheet> Live() const {
    std::shared_ptr<TXLSWorksheet> sheet = FSheet.lock();
    return sheet && sheet->IsAlive() ? sheet : nullptr;
  }
  std::shared_ptr<IXLSPicture> Framed(TXLSPictureData& pic) {
    const std::shared_ptr<TXLSWorksheet> sheet = Live();
    const TMSOShapePictureFrame* frame = sheet ? FramePicture(*sheet, pic) : nullptr;
    return frame ? MakePictureHandle(sheet, frame->FObjectID) : nullptr;
  }
  std::shared_ptr<IXLSPicture> AddBitmap(const TBitmap& bitmap) {
    // Checked before the pixels are copied, so a dead sheet or an empty bitmap costs nothing.
    if (!Live() || bitmap.IsEmpty()) return nullptr;
    platform::RgbaImage image;
    image.Width = bitmap.GetWidth();
    image.Height = bitmap.GetHeight();
    image.HasAlpha = bitmap.HasAlpha();
    image.Pixels = bitmap.GetRgba();
    TXLSPictureData pic;
    if (LoadPictureBMP(image, pic) != picOK) return nullptr;
    return Framed(pic);
  }

  std::weak_ptr<TXLSWorksheet> FSheet;
  // Mutable because the const GetCount may have to refresh the cached ids.
  mutable TShapeIndex FIndex;
};

// The comments of a sheet, reached by position in drawing order or by cell. Rows and columns are
// 1-based here and 0-based in the drawing.
class TXLSComments final : public IXLSComments {
 public:
  explicit TXLSComments(const std::shared_ptr<TXLSWorksheet>& sheet)
      : FSheet(sheet), FIndex(sheet, TShapeKind::CommentBox) {}

  int GetCount() const override { return int(FIndex.Ids().size()); }
  std::shared_ptr<IXLSComment> Items(int index) override {
    uint16_t id = 0;
    const std::shared_ptr<TXLSWorksheet> sheet = FSheet.lock();
    return sheet && FIndex.At(index, id) ? MakeCommentHandle(sheet, id) : nullptr;
  }
  std::shared_ptr<IXLSComment> GetComment(int row, int col) override {
    const std::shared_ptr<TXLSWorksheet> sheet = FSheet.lock();
    TMsoDrawing* d = LiveDrawing(FSheet);
    // The range check must come before the 16-bit casts below: row 65537 less one would wrap to 0
    // and find the comment of the first row.
    if (!d || !InSheet(row, col)) return nullptr;
    const TMSOShapeTextBox* c = d->CommentAt(uint16_t(row - 1), uint16_t(col - 1));
    return c ? MakeCommentHandle(sheet, c->FObjectID) : nullptr;
  }
  std::shared_ptr<IXLSComment> AddComment(int row, int col) override {
    const std::shared_ptr<TXLSWorksheet> sheet = FSheet.lock();
    if (!sheet || !sheet->IsAlive() || !InSheet(row, col)) return nullptr;
    TMsoDrawing& d = sheet->Drawing();
    const TMSOShapeTextBox* c = d.CommentAt(uint16_t(row - 1), uint16_t(col - 1));
    // A cell that has a comment gets that one back, so calling this twice does not add a second.
    if (!c) c = d.AddComment(uint16_t(row - 1), uint16_t(col - 1));
    return c ? MakeCommentHandle(sheet, c->FObjectID) : nullptr;
  }
  void ClearComments(int row1, int col1, int row2, int col2) override {
    TMsoDrawing* d = LiveDrawing(FSheet);
    if (!d) return;
    // The corners may come in any order; they are sorted so that the drawing gets the top left one
    // first.
    if (row1 > row2) std::swap(row1, row2);
    if (col1 > col2) std::swap(col1, col2);
    d->ClearComments(row1 - 1, col1 - 1, row2 - 1, col2 - 1);
  }

 private:
  static bool InSheet(int row, int col) { return row >= 1 && row <= xlsMaxRow + 1 && col >= 1 && col <= xlsMaxCol + 1; }

  std::weak_ptr<TXLSWorksheet> FSheet;
  mutable TShapeIndex FIndex;
};

}  // namespace

// The object id should be that of a picture; for another kind of shape the handle is still made
// but reports itself as not alive.
std::shared_ptr<IXLSPicture> MakePictureHandle(const std::shared_ptr<TXLSWorksheet>& sheet, uint16_t objectId) {
  return std::make_shared<TXLSShape>(TShapeRef{sheet, objectId, TShapeKind::Picture});
}

std::shared_ptr<IXLSShape> MakeCommentShapeHandle(const std::shared_ptr<TXLSWorksheet>& sheet, uint16_t objectId) {
  return std::make_shared<TXLSShape>(TShapeRef{sheet, objectId, TShapeKind::CommentBox});
}

std::shared_ptr<IXLSComments> TXLSWorksheet::GetComments() {
  // Each call gives a new collection with its own index. The sheet must already be owned by a
  // shared_ptr, as shared_from_this requires.
  return std::make_shared<TXLSComments>(shared_from_this());
}

std::shared_ptr<IXLSShapes> TXLSWorksheet::GetShapes() { return std::make_shared<TXLSShapes>(shared_from_this()); }

}  // namespace tessel
