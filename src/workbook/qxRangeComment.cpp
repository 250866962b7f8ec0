// Comments through the host's range: a handle names its comment by sheet and
// object id and finds it again at every call, so that it never outlives it.
#include <algorithm>
#include <memory>

#include "drawing/qxMsoDrawing.h"
#include "platform/CodePage.h"
#include "tessel/Comment.h"
#include "workbook/qxRange.h"
#include "workbook/qxSheetShapes.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

namespace {

// Gives access to cell comments through handles that hold a weak reference to the sheet and an
// object id instead of a pointer to the shape. Every access goes through Find, so on a comment
// that is gone a getter returns an empty text, false, 0 or null and a setter does nothing. The
// range methods work on the comment of the range's first cell, except ClearComments, which takes
// the whole rectangle.
class TXLSCommentHandle final : public IXLSComment {
 public:
  TXLSCommentHandle(std::weak_ptr<TXLSWorksheet> sheet, uint16_t objectId) : FSheet(std::move(sheet)), FObjectId(objectId) {}

  bool IsAlive() const override { return Find() != nullptr; }
  std::u16string GetText() const override {
    const TMSOShapeTextBox* c = Find();
    return c ? c->FText : std::u16string();
  }
  void SetText(std::u16string_view text) override {
    // Cut at the limit, never between the halves of a surrogate pair.
    if (TMSOShapeTextBox* c = Find()) c->FText = std::u16string(platform::CutUtf16(text, TMSOShapeTextBox::MaxText));
  }
  std::u16string GetAuthor() const override {
    const TMSOShapeTextBox* c = Find();
    return c ? c->FAuthor : std::u16string();
  }
  bool GetVisible() const override {
    const TMSOShapeTextBox* c = Find();
    return c && c->GetVisible();
  }
  void SetVisible(bool value) override {
    if (TMSOShapeTextBox* c = Find()) c->SetVisible(value);
  }
  int GetRow() const override {
    const TMSOShapeTextBox* c = Find();
    // The stored row counts from 0 and the caller's from 1, so stored row 4 comes out as 5, and 0
    // is free to mean that the comment is gone.
    return c ? c->FRow + 1 : 0;
  }
  int GetColumn() const override {
    const TMSOShapeTextBox* c = Find();
    return c ? c->FCol + 1 : 0;
  }
  std::shared_ptr<IXLSShape> GetShape() override {
    const std::shared_ptr<TXLSWorksheet> sheet = FSheet.lock();
    // The sheet can live on after its comment was removed, so Find has to succeed as well as the
    // lock.
    return sheet && Find() ? MakeCommentShapeHandle(sheet, FObjectId) : nullptr;
  }

 private:
  TMSOShapeTextBox* Find() const {
    const std::shared_ptr<TXLSWorksheet> sheet = FSheet.lock();
    if (!sheet || !sheet->IsAlive() || !sheet->DrawingIfAny()) return nullptr;
    TMsoShapeContainer* s = sheet->DrawingIfAny()->ShapeByObjId(FObjectId);
    // The id may belong to a shape of another kind; the kind is tested before the downcast.
    return s && s->IsComment() ? static_cast<TMSOShapeTextBox*>(s) : nullptr;
  }

  std::weak_ptr<TXLSWorksheet> FSheet;
  uint16_t FObjectId;
};

}  // namespace

std::shared_ptr<IXLSComment> MakeCommentHandle(const std::shared_ptr<TXLSWorksheet>& sheet, uint16_t objectId) {
  return std::make_shared<TXLSCommentHandle>(sheet, objectId);
}

std::shared_ptr<IXLSComment> TXLSRange::GetComment() {
  if (!FWorkSheet || !FWorkSheet->IsAlive() || !FWorkSheet->DrawingIfAny()) return nullptr;
  const TMSOShapeTextBox* c = FWorkSheet->DrawingIfAny()->CommentAt(uint16_t(FFirstRow), uint16_t(FFirstCol));
  return c ? std::make_shared<TXLSCommentHandle>(FWorkSheet, c->FObjectID) : nullptr;
}

std::shared_ptr<IXLSComment> TXLSRange::AddComment() {
  if (!FWorkSheet || !FWorkSheet->IsAlive()) return nullptr;
  TMsoDrawing& d = FWorkSheet->Drawing();
  const TMSOShapeTextBox* c = d.CommentAt(uint16_t(FFirstRow), uint16_t(FFirstCol));
  // A cell that already has a comment gets a handle to that one, so calling twice does not add a
  // second. Null is left for a comment that could not be added.
  if (!c) c = d.AddComment(uint16_t(FFirstRow), uint16_t(FFirstCol));
  return c ? std::make_shared<TXLSCommentHandle>(FWorkSheet, c->FObjectID) : nullptr;
}

std::shared_ptr<IXLSComment> TXLSRange::AddComment(std::u16string_view text) {
  std::shared_ptr<IXLSComment> c = AddComment();
  if (c) c->SetText(text);
  return c;
}

void TXLSRange::ClearComments() {
  if (!FWorkSheet || !FWorkSheet->IsAlive() || !FWorkSheet->DrawingIfAny()) return;
  FWorkSheet->DrawingIfAny()->ClearComments(FFirstRow, FFirstCol, FLastRow, FLastCol);
}

}  // namespace tessel
