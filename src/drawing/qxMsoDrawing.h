// A sheet's drawing: reads the sheet's MSODRAWING, OBJ, TXO and NOTE records
// into the shapes it keeps (comments, picture frames and the host controls of
// qxMsoControls.h), adds comments, pictures and autofilter arrows, and writes
// the drawing back with new drawing and shape ids at every save.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "drawing/qxGeometry.h"
#include "drawing/qxMsoControls.h"
#include "drawing/qxMsoParser.h"
#include "drawing/qxMsoShapes.h"

namespace tessel {

class TMSODrawingGroup;
class TMSOPicture;
class TXLSBlobList;
class TXLSCustomChart;

enum class TParserState : uint8_t {
  psNone,
  psDgContainer,
  psDg,
  psSpGrContainer,
  psSpContainer,
  psSp,
  psSpOpt,
  psClientAnchor,
  psExtra,
};

class TMsoDrawing final : private TMsoParserEvents {
 public:
  using TShapes = std::vector<std::unique_ptr<TMsoShapeContainer>>;

  TMsoDrawing(TMSODrawingGroup& group, TMsoGeometry geometry);
  ~TMsoDrawing() override;
  TMsoDrawing(const TMsoDrawing&) = delete;
  TMsoDrawing& operator=(const TMsoDrawing&) = delete;

  // ---- reading (record groups in file order; failures throw TMsoError) ----
  int Parse(std::span<const std::span<const uint8_t>> group, size_t startIndex = 0);
  int ParseObj(std::span<const std::span<const uint8_t>> group);
  int ParseTXO(std::span<const std::span<const uint8_t>> group, bool decrypt);
  // An embedded chart's substream, at its EOF: taken by the chart frame just
  // read (1); -1 and freed when there is none or it has its chart.
  int SetChartData(std::unique_ptr<TXLSCustomChart> chart);
  // A BIFF8 NOTE body.
  int ParseNote(std::span<const uint8_t> body);
  // At the end of the sheet's records.
  int FinalizeParse();

  // ---- saving ----
  void PrepareStore();
  void Store(TXLSBlobList& list, uint16_t biffRecSize);
  void StoreNotes(TXLSBlobList& list, uint16_t biffVersion, int codePage, uint16_t biffRecSize);

  // ---- shapes ----
  const TShapes& Shapes() const { return FShapeList; }
  int GetCount() const { return int(FShapeList.size()); }
  TMsoShapeContainer* ShapeByObjId(uint16_t id) const;
  // The comment of a cell (0-based), none without one.
  TMSOShapeTextBox* CommentAt(uint16_t row, uint16_t col) const;
  // Deletes the comments whose cells lie in the rectangle.
  void ClearComments(int row1, int col1, int row2, int col2);
  // A new comment on (row, col), 0-based; none once the sheet's 65535 object ids are used.
  TMSOShapeTextBox* AddComment(uint16_t row, uint16_t col);
  // A new picture frame at the first selected cell showing store entry
  // `blipId` (1-based), `width` x `height` points.
  TMSOShapePictureFrame* AddPictureFrame(uint32_t blipId, double width, double height);
  // A picture already loaded (JPEG, PNG as their files hold them; a decoded
  // bitmap as PNG; a metafile compressed with its header): stored once in the
  // workbook's store, however often it is added, and framed at the first
  // selected cell. The file readers (image sizes, BMP and metafile import)
  // end here.
  TMSOShapePictureFrame* AddPicture(std::unique_ptr<TMSOPicture> picture, double width, double height);
  // A new autofilter arrow on the 0-based cell; none once the sheet's 65535
  // object ids are used.
  TMSOShapeComboBox* AddAutofilterShape(int row, int col);
  // Called for each autofilter arrow read, once it is in the shape list (the
  // callee may delete it); unset, read arrows stay plain shapes.
  std::function<void(int row, int col, TMSOShapeComboBox* shape)> OnAutofilterShape;
  // The calculator and sheet the list and check box formulas are read and
  // written with; without one they are kept as read.
  void SetFormulaContext(std::function<TXLSCalculator*()> calc, std::function<uint32_t()> sheetID) {
    FFormulas.FCalc = std::move(calc);
    FFormulas.FSheetID = std::move(sheetID);
  }
  // Removes the shape and hands it to the caller.
  std::unique_ptr<TMsoShapeContainer> DeleteShape(TMsoShapeContainer* item);
  uint16_t GetNewObjectID() { return uint16_t(++FCurObjectId); }
  void UpdateCurObjectID(int32_t value) { FCurObjectId = std::max(FCurObjectId, value); }

  uint16_t DrawingID() const { return FDrawingID; }
  // Changes whenever a shape joins or leaves the list.
  uint32_t Generation() const { return FGeneration; }
  uint32_t GetSize() const;
  const TMsoGeometry& Geometry() const { return FGeometry; }

 private:
  bool OnStartParseItem(const TMSOHeader& h, bool isContainer) override;
  void OnParseItem(const TMSOHeader& h, std::span<const uint8_t> data) override;
  void OnEndParseItem(const TMSOHeader& h, bool isContainer) override;
  void OnEndParse() override;
  uint32_t GetNewShapeId();
  void AddItem(std::unique_ptr<TMsoShapeContainer> item);
  // Frees the shapes `drop` picks, keeping the order of the others.
  void RemoveShapes(const std::function<bool(const TMsoShapeContainer&)>& drop);

  TMSODrawingGroup& FDrawingGroup;
  TMsoGeometry FGeometry;
  uint16_t FDrawingID = 0;
  int32_t FCurObjectId = 0;
  uint32_t FCurShapeID = 0;
  uint32_t FFirstShapeID = 0;
  std::unique_ptr<TXLSDrawingParser> FParser;
  TParserState FParserState = TParserState::psNone;
  TShapes FShapeList;
  uint32_t FGeneration = 0;
  std::map<uint16_t, TMsoShapeContainer*> FShapeByObjID;
  // The shape being read: its atom seen, its OBJ (or its text) pending. Not
  // yet in the list while its OBJ is pending.
  std::unique_ptr<TMsoShapeContainer> FPending;
  TMsoShapeContainer* FCurParseShape = nullptr;
  TMsoFormulaContext FFormulas;
};

}  // namespace tessel
