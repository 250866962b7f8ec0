// Pictures a host adds to a sheet: loaded by the picture importer, stored
// once in the workbook's picture store and framed by the sheet's drawing.
#include <cstring>

#include "drawing/qxImage.h"
#include "drawing/qxMsoDrawing.h"
#include "drawing/qxMsoGroup.h"
#include "workbook/qxSheetShapes.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

// Moves loaded picture bytes into a picture entry and has the sheet's drawing frame it at the
// picture's size in points. Both AddPicture overloads load first and call this on picOK. The bytes
// leave pic, so it cannot be framed twice.
TMSOShapePictureFrame* FramePicture(TXLSWorksheet& sheet, TXLSPictureData& pic) {
  TTFBSEWMF wmf;
  const bool meta = pic.BlipType == blip::kEMF || pic.BlipType == blip::kWMF;
  if (meta) {
    wmf.m_cb = pic.Metafile.m_cb;
    // The copy lengths come from the destination fields, so the source arrays must hold at least
    // as many bytes.
    std::memcpy(wmf.m_rcBounds, pic.Metafile.m_rcBounds.data(), sizeof wmf.m_rcBounds);
    std::memcpy(wmf.m_ptSize, pic.Metafile.m_ptSize.data(), sizeof wmf.m_ptSize);
    wmf.m_cbSave = pic.Metafile.m_cbSave;
    wmf.m_fCompression = pic.Metafile.m_fCompression;
    wmf.m_fFilter = pic.Metafile.m_fFilter;
  }
  auto entry = TMSOPicture::FromData(pic.BlipType, std::move(pic.Bytes), meta ? &wmf : nullptr, &pic.Uid);
  return sheet.Drawing().AddPicture(std::move(entry), pic.WidthPt, pic.HeightPt);
}

int TXLSWorksheet::AddPicture(const std::string& fileName) {
  if (!IsAlive()) return -1;
  TXLSPictureData pic;
  const int r = LoadPictureFile(fileName, pic);
  // A loader failure is returned unchanged; 1 means framed, -1 that no frame came back.
  return r == picOK ? (FramePicture(*this, pic) ? 1 : -1) : r;
}

int TXLSWorksheet::AddPicture(std::span<const uint8_t> fileBytes) {
  if (!IsAlive()) return -1;
  TXLSPictureData pic;
  const int r = LoadPicture(fileBytes, pic);
  return r == picOK ? (FramePicture(*this, pic) ? 1 : -1) : r;
}

}  // namespace tessel
