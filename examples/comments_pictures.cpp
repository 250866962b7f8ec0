// comments_pictures: a sheet with comments and pictures.
//
//   build/examples/comments_pictures OUT.xls [PICTURE...] [--biff5]
//
// Comments on a small table (one shown all the time), a bitmap drawn here
// with a transparent background, and every picture file given (JPEG, PNG,
// BMP, EMF, WMF) framed in a coloured line below the table. A BIFF5 file
// keeps the comments only.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tessel/Workbook.h"

using namespace tessel;

namespace {

std::u16string Text(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

// A target of rings on white: white shows transparent.
TBitmap Target(uint32_t size) {
  TBitmap b(size, size, 0x00FFFFFF);
  const double c = (size - 1) / 2.0;
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      const double dx = x - c, dy = y - c, r2 = dx * dx + dy * dy;
      const int ring = int(r2 / (c * c) * 4);
      if (ring < 4) b.SetPixel(x, y, ring % 2 ? 0x000000C0 : 0x00C08000);
    }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.xls [PICTURE...] [--biff5]\n", argv[0]);
    return 2;
  }
  bool biff5 = false;
  std::vector<std::string> pictures;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--biff5") == 0) biff5 = true;
    else pictures.emplace_back(argv[i]);
  }

  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  sheet->SetWorkSheetName(u"Comments");
  const char* items[] = {"Apples", "Pears", "Plums"};
  for (int r = 0; r < 3; ++r) {
    sheet->Cells(r + 2, 1)->SetValue(Variant(Text(items[r])));
    sheet->Cells(r + 2, 2)->SetValue(Variant(double(10 * (r + 1))));
  }
  sheet->GetRange(u"A1")->SetValue(Variant(u"Fruit"));
  sheet->GetRange(u"B1")->SetValue(Variant(u"Boxes"));

  // Comments: through the range, and through the sheet's list (1-based cells).
  sheet->GetRange(u"A2")->AddComment(u"Picked in September.");
  auto shown = sheet->GetComments()->AddComment(3, 2);
  shown->SetText(u"Two boxes were bruised.");
  shown->SetVisible(true);
  if (auto box = shown->GetShape()) {
    box->SetWidth(140);
    box->GetFill()->GetForeColor()->SetRGB(0x00CCFFFF);  // pale yellow
  }

  auto shapes = sheet->GetShapes();
  sheet->GetRange(u"H2")->Select();
  if (auto target = shapes->AddPicture(Target(64), true)) {
    target->GetLine()->SetVisible(false);
  }
  int row = 8;
  for (const std::string& file : pictures) {
    sheet->Cells(row, 1)->Select();
    auto pic = shapes->AddPicture(file);
    if (!pic) {
      std::fprintf(stderr, "%s: not a picture\n", file.c_str());
      continue;
    }
    auto line = pic->GetLine();
    line->SetVisible(true);
    line->SetWeight(2.25);
    line->GetForeColor()->SetSchemeColor(5);  // the palette's blue
    row += int(pic->GetHeight() / 12.75) + 2;
  }
  sheet->GetRange(u"A1")->Select();

  const int rc = book.SaveAs(argv[1], biff5 ? 1 : 2);
  if (rc != 1) {
    std::fprintf(stderr, "save failed: %d\n", rc);
    return 1;
  }
  std::printf("%s: %d comments, %d pictures\n", argv[1], sheet->GetComments()->GetCount(), shapes->GetCount());
  return 0;
}
