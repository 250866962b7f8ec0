// The host's handles on a sheet's comments and pictures. A handle names its
// shape by sheet and object id and looks it up at every call.
#pragma once

#include <cstdint>
#include <memory>

#include "tessel/Comment.h"
#include "tessel/Shapes.h"

namespace tessel {

class TXLSWorksheet;
class TMSOShapePictureFrame;
struct TXLSPictureData;

// A loaded picture stored in the workbook and framed at the sheet's first
// selected cell; none once the sheet's object ids are used up.
TMSOShapePictureFrame* FramePicture(TXLSWorksheet& sheet, TXLSPictureData& picture);

std::shared_ptr<IXLSComment> MakeCommentHandle(const std::shared_ptr<TXLSWorksheet>& sheet, uint16_t objectId);
std::shared_ptr<IXLSPicture> MakePictureHandle(const std::shared_ptr<TXLSWorksheet>& sheet, uint16_t objectId);
// The box of a comment: a shape that Delete leaves alone.
std::shared_ptr<IXLSShape> MakeCommentShapeHandle(const std::shared_ptr<TXLSWorksheet>& sheet, uint16_t objectId);

}  // namespace tessel
