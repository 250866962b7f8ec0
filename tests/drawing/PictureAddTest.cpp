// Pictures a host adds to a sheet: JPEG and PNG stored byte for byte, a BMP
// stored as PNG, one entry however often a picture is added, files without a
// picture's signature refused; the saved store read by an independent reader
// and by LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/qxImage.h"
#include "platform/PngWriter.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Jpeg(uint16_t width, uint16_t height) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
             0xFF, 0xC0, 0, 17, 8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
             3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1,
             0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9};
  return b;
}

Bytes Png(uint32_t w, uint32_t h) {
  platform::RgbaImage img;
  img.Width = w, img.Height = h;
  for (uint32_t i = 0; i < w * h; ++i) img.Pixels.insert(img.Pixels.end(), {uint8_t(i * 40), 90, 200, 255});
  return platform::EncodePng(img);
}

// A 24-bit bottom-up BMP of 3 x 2 pixels.
Bytes Bmp() {
  const uint32_t w = 3, h = 2, stride = 12, size = 54 + stride * h;
  Bytes b = {'B', 'M'};
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
  auto put16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
  put32(size), put32(0), put32(54);
  put32(40), put32(w), put32(h), put16(1), put16(24), put32(0), put32(stride * h), put32(3780), put32(3780), put32(0),
      put32(0);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) b.insert(b.end(), {uint8_t(x * 80), uint8_t(y * 200), 30});
    b.insert(b.end(), 3, 0);
  }
  return b;
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(PictureAdd, StoredOnceAsTheirBytesAndReadByOthers) {
  const std::string dir = test::ScratchDir("picture_add");
  const Bytes jpeg = Jpeg(40, 30), png = Png(5, 4), bmp = Bmp();
  ASSERT_FALSE(png.empty());
  test::WriteFile(dir + "/a.jpg", jpeg);
  test::WriteFile(dir + "/b.bmp", bmp);

  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->Cells(1, 1)->SetValue(Variant(u"pictures"));
  EXPECT_EQ(sheet->AddPicture(dir + "/a.jpg"), 1);
  EXPECT_EQ(sheet->AddPicture(png), 1);
  EXPECT_EQ(sheet->AddPicture(png), 1);  // the same picture again: one store entry, two frames
  EXPECT_EQ(sheet->AddPicture(dir + "/b.bmp"), 1);
  // Refused: no such file, a GIF, a file whose bytes are not what its name says.
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  test::WriteFile(dir + "/c.gif", gif);
  test::WriteFile(dir + "/d.png", jpeg);
  EXPECT_LT(sheet->AddPicture(dir + "/missing.png"), 0);
  EXPECT_LT(sheet->AddPicture(dir + "/c.gif"), 0);
  EXPECT_LT(sheet->AddPicture(dir + "/d.png"), 0);
  EXPECT_LT(sheet->AddPicture(gif), 0);
  const std::string path = dir + "/pictures.xls";
  ASSERT_EQ(book.SaveAs(path), 1);

  TXLSWorkbook back;
  ASSERT_EQ(back.Open(path), 1);
  EXPECT_EQ(back.GetWorksheets().GetSheet(1)->Cells(1, 1)->GetValue().ToString(), u"pictures");

  if (!test::HaveTools()) return;
  const std::string out = dir + "/blips";
  ASSERT_EQ(test::Run(test::Python() + " " + test::Quote(test::ToolPath("blip_extract.py")) + " " + test::Quote(out) +
                      " " + test::Quote(path)),
            0);
  const std::string index = Slurp(out + "/pictures.xls/index.txt");
  // Three entries: the JPEG, the PNG (added twice), the bitmap as PNG.
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 3) << index;
  EXPECT_EQ(Slurp(out + "/pictures.xls/0.jpg"), std::string(jpeg.begin(), jpeg.end()));
  EXPECT_EQ(Slurp(out + "/pictures.xls/1.png"), std::string(png.begin(), png.end()));
  TXLSPictureData fromBmp;
  ASSERT_EQ(LoadPictureBMP(bmp, fromBmp), picOK);
  EXPECT_EQ(Slurp(out + "/pictures.xls/2.png"), std::string(fromBmp.Bytes.begin(), fromBmp.Bytes.end()));

  if (!test::HaveLibreOffice()) return;
  const std::string ods = test::LibreOfficeConvert(path, "ods", dir);
  ASSERT_FALSE(ods.empty());
  std::string listing;
  ASSERT_EQ(test::Run("cd " + test::Quote(dir) + " && " + test::Python() +
                          " -c 'import sys, zipfile; print(sorted(n.rsplit(\".\", 1)[-1] for n in "
                          "zipfile.ZipFile(sys.argv[1]).namelist() if n.startswith(\"Pictures/\")))' " +
                          test::Quote(ods),
                      &listing),
            0);
  // LibreOffice shows four frames of three pictures.
  EXPECT_EQ(listing, "['jpg', 'png', 'png']\n");
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// Writes the store entries of a corpus file into dir/blips/<file>/ with the
// independent extractor; the folder, or empty when the extractor fails.
std::string ExtractStore(const std::string& dir, const std::string& corpusFile) {
  const int r = test::Run(test::Python() + " " + test::Quote(test::ToolPath("blip_extract.py")) + " " +
                          test::Quote(dir + "/blips") + " " + test::Quote(test::CorpusDir() + "/" + corpusFile));
  return r == 0 ? dir + "/blips/" + corpusFile.substr(corpusFile.rfind('/') + 1) : std::string();
}

// A one-sheet book holding the picture file, saved and converted by
// LibreOffice: per picture of kind `ext` in the .ods, whether it equals the
// file `want` ("[True]\n" for one equal picture); empty on a failure.
std::string LibreOfficePicturesEqual(const std::string& dir, const std::string& picture, const std::string& ext,
                                     const std::string& want) {
  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->Cells(1, 1)->SetValue(Variant(1.0));
  if (sheet->AddPicture(picture) != 1) return {};
  const std::string path = dir + "/" + ext + ".xls";
  if (book.SaveAs(path) != 1) return {};
  const std::string ods = test::LibreOfficeConvert(path, "ods", dir);
  if (ods.empty()) return {};
  std::string same;
  const int r = test::Run(test::Python() + " -c " +
                              test::Quote("import sys, zipfile\n"
                                          "z = zipfile.ZipFile(sys.argv[1]); want = open(sys.argv[2], 'rb').read()\n"
                                          "print([z.read(n) == want for n in z.namelist() if n.endswith(sys.argv[3])])") +
                              " " + test::Quote(ods) + " " + test::Quote(want) + " " + test::Quote("." + ext),
                          &same);
  return r == 0 ? same : std::string();
}

// An EMF enters the store as a metafile entry; LibreOffice shows the very file.
TEST(PictureAdd, MetafileKeepsItsBytesForLibreOffice) {
  if (!test::HaveTools() || !test::HaveLibreOffice()) GTEST_SKIP() << "python3 with olefile and soffice needed";
  const std::string dir = test::ScratchDir("picture_add_emf");
  // An EMF another program stored: the independent extractor writes it out.
  const std::string blips = ExtractStore(dir, "poi/15228.xls");
  ASSERT_FALSE(blips.empty());
  const std::string emf = blips + "/0.emf";
  ASSERT_GT(test::ReadFile(emf).size(), 100u);
  EXPECT_EQ(LibreOfficePicturesEqual(dir, emf, "emf", emf), "[True]\n");
}

// A placeable WMF is stored from its 23rd byte on, and LibreOffice's copy of
// the picture is exactly those bytes.
TEST(PictureAdd, PlaceableWmfReachesLibreOfficeWithoutItsHeader) {
  if (!test::HaveTools() || !test::HaveLibreOffice()) GTEST_SKIP() << "python3 with olefile and soffice needed";
  const std::string dir = test::ScratchDir("picture_add_wmf");
  const std::string blips = ExtractStore(dir, "poi/29675.xls");
  ASSERT_FALSE(blips.empty());
  const Bytes body = test::ReadFile(blips + "/0.wmf");
  ASSERT_GT(body.size(), 100u);
  // The placeable header: key, handle, bounding box, units an inch, reserved, checksum.
  Bytes wmf = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0};
  for (int16_t v : {int16_t(-815), int16_t(-620), int16_t(897), int16_t(643)})
    wmf.insert(wmf.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)});
  wmf.insert(wmf.end(), {0xA0, 0x05, 0, 0, 0, 0});
  uint16_t check = 0;
  for (size_t i = 0; i < 20; i += 2) check ^= uint16_t(wmf[i] | wmf[i + 1] << 8);
  wmf.insert(wmf.end(), {uint8_t(check), uint8_t(check >> 8)});
  wmf.insert(wmf.end(), body.begin(), body.end());
  test::WriteFile(dir + "/p.wmf", wmf);
  EXPECT_EQ(LibreOfficePicturesEqual(dir, dir + "/p.wmf", "wmf", blips + "/0.wmf"), "[True]\n");
}

}  // namespace
}  // namespace tessel
