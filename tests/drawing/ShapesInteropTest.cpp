// A workbook of comments and pictures made through the host's API, read by
// others: LibreOffice (annotations and their cells, the picture bytes, the
// printed page), xlrd (notes with text and author); comments also in BIFF5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/PngWriter.h"
#include "support/PngDecode.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A baseline JPEG of 24 x 16 pixels, all RGB (0, 160, 0).
const Bytes kGreenJpeg = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
    0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05, 0x04, 0x04, 0x03, 0x04, 0x06, 0x05, 0x06,
    0x06, 0x06, 0x05, 0x06, 0x06, 0x06, 0x07, 0x09, 0x08, 0x06, 0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0B, 0x08,
    0x09, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x06, 0x08, 0x0B, 0x0C, 0x0B, 0x0A, 0x0C, 0x09, 0x0A, 0x0A, 0x0A, 0xFF,
    0xDB, 0x00, 0x43, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x05, 0x03, 0x03, 0x05, 0x0A, 0x07, 0x06, 0x07,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0xFF, 0xC0, 0x00, 0x11,
    0x08, 0x00, 0x10, 0x00, 0x18, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xC4, 0x00,
    0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x08, 0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC4, 0x00, 0x16, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x09, 0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA,
    0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0x9D, 0xC0, 0x45, 0x6C, 0xF3, 0x00,
    0x07, 0xFF, 0xD9
};

// Fully opaque RGBA, four bytes a pixel in row order. The results go into files and are also
// compared with the pictures LibreOffice gives back, so the encoder has to return the same bytes
// for the same image.
Bytes SolidPng(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  platform::RgbaImage img;
  img.Width = w, img.Height = h;
  for (uint32_t i = 0; i < w * h; ++i) img.Pixels.insert(img.Pixels.end(), {r, g, b, 255});
  return platform::EncodePng(img);
}

// Low byte first, as BMP, EMF and WMF store their numbers; 0x0300 becomes 00 03.
void Put16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
// The same order for four bytes; signed values are cast to uint32_t by the callers, which keeps
// their bit pattern.
void Put32(Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }

// A 24-bit BMP of one colour.
Bytes SolidBmp(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes and a stride of
  // 16, a width of 64 gives 192 and no padding.
  const uint32_t stride = (w * 3 + 3) & ~3u;
  Bytes f = {'B', 'M'};
  // The pixels start at 54, after the 14 bytes of the file header and the 40 of the info header;
  // the file size counts all three.
  Put32(f, 54 + stride * h), Put32(f, 0), Put32(f, 54);
  // A positive height means the rows run from the bottom up, which makes no difference to an image
  // of one colour.
  Put32(f, 40), Put32(f, w), Put32(f, h), Put16(f, 1), Put16(f, 24), Put32(f, 0), Put32(f, stride * h);
  Put32(f, 0), Put32(f, 0), Put32(f, 0), Put32(f, 0);
  for (uint32_t y = 0; y < h; ++y) {
    // BMP keeps blue first, so the arguments go in reversed.
    for (uint32_t x = 0; x < w; ++x) f.insert(f.end(), {b, g, r});
    f.insert(f.end(), stride - w * 3, 0);
  }
  return f;
}

// An EMF of its header and end records, 1 x 0.5 inch.
Bytes Emf() {
  Bytes b;
  // Record type 1 is the header, here in its 108-byte form that ends with the device size in
  // micrometres.
  Put32(b, 1), Put32(b, 108);
  // Bounds in device pixels with both edges included: 96 x 48, which is 1 x 0.5 inch at the 96 dpi
  // of the device given below (1920 pixels over 508 mm, or 20 inches).
  for (int32_t v : {0, 0, 95, 47}) Put32(b, uint32_t(v));
  // The frame is in hundredths of a millimetre, so 2540 is 25.4 mm, one inch.
  for (int32_t v : {0, 0, 2540, 1270}) Put32(b, uint32_t(v));
  // The signature, the version, then the totals: 128 bytes are the header's 108 and the end
  // record's 20, in 2 records. A record added to this file has to be counted in both.
  Put32(b, 0x464D4520), Put32(b, 0x10000), Put32(b, 128), Put32(b, 2), Put16(b, 1), Put16(b, 0);
  Put32(b, 0), Put32(b, 0), Put32(b, 0), Put32(b, 1920), Put32(b, 1080), Put32(b, 508), Put32(b, 286);
  Put32(b, 0), Put32(b, 0), Put32(b, 0), Put32(b, 508000), Put32(b, 286000);
  // The end record has no palette entries and repeats its own size as its last field.
  Put32(b, 14), Put32(b, 20), Put32(b, 0), Put32(b, 16), Put32(b, 20);
  return b;
}

// A placeable WMF of a header and an end record, 1 x 0.5 inch.
Bytes Wmf() {
  Bytes b;
  // The placeable header: a box of 1440 x 720 units at 1440 units to the inch gives the size.
  Put32(b, 0x9AC6CDD7), Put16(b, 0), Put16(b, 0), Put16(b, 0), Put16(b, 1440), Put16(b, 720), Put16(b, 1440);
  Put32(b, 0);
  uint16_t sum = 0;
  // The checksum is the XOR of the ten 16-bit words before it, 20 bytes in all, so it can only be
  // computed once these are in place.
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(b[i] | b[i + 1] << 8);
  Put16(b, sum);
  // Sizes in the WMF header are in 16-bit words: 9 for this header and 3 for the end record make
  // 12. The placeable header before it isn't counted.
  Put16(b, 1), Put16(b, 9), Put16(b, 0x300), Put32(b, 12), Put16(b, 0), Put32(b, 3), Put16(b, 0);
  Put32(b, 3), Put16(b, 0);
  return b;
}

// The letters run through the alphabet again and again, so the text starts with "abcdefghijkl", as
// the checks expect, and a piece lost or swapped at a record border would break the sequence. The
// last of the 9000 letters is a "d", since 8999 % 26 is 3.
std::u16string LongText() {
  std::u16string t;
  for (int i = 0; i < 9000; ++i) t.push_back(char16_t(u'a' + i % 26));
  return t;  // 18000 bytes of UTF-16: the TXO text over three CONTINUE records
}

// Comments: A1 hidden, C2 shown, E4 long and hidden; row and column 0-based in the checks.
void AddComments(IXLSWorksheet& sheet) {
  // The host's rows and columns count from 1, row first: (2, 3) is C2, which the readers print as
  // 1 2. No author is set, and the checks expect an empty one.
  auto comments = sheet.GetComments();
  comments->AddComment(1, 1)->SetText(u"hidden note");
  auto shown = comments->AddComment(2, 3);
  shown->SetText(u"shown note");
  shown->SetVisible(true);
  comments->AddComment(4, 5)->SetText(LongText());
}

// The exit status is dropped: a script that fails is noticed because its output differs from what
// the caller expects. The script is quoted here, but args goes into the command as it is, so
// callers quote their paths.
std::string Run(const std::string& script, const std::string& args) {
  std::string out;
  test::Run(test::Python() + " -c " + test::Quote(script) + " " + args, &out);
  return out;
}

// Looks at the first sheet only, sorted by row and column. The author is printed with repr, so
// that an empty one still shows, as ''.
std::string XlrdNotes(const std::string& xls) {
  return Run("import xlrd,sys\nb=xlrd.open_workbook(sys.argv[1])\n"
             "for (r,c),n in sorted(b.sheet_by_index(0).cell_note_map.items()): "
             "print(r,c,n.show,repr(n.author),len(n.text),n.text[:12])",
             test::Quote(xls));
}

// The order of the pictures matters: the tool's "picture" lines refer to them by their position,
// counted from 1, and the test expects 0 for the metafiles, which aren't in the list.
std::string OdsAnnotations(const std::string& ods, const std::vector<std::string>& pictures = {}) {
  std::string cmd = test::Python() + " " + test::Quote(test::ToolPath("ods_annotations.py")) + " " + test::Quote(ods);
  for (const std::string& p : pictures) cmd += " " + test::Quote(p);
  std::string out;
  test::Run(cmd, &out);
  return out;
}

// LibreOffice marks shown annotations only.
const char* const kNotes =
    "note 0 0 - 11 hidden note\n"
    "note 1 2 true 10 shown note\n"
    "note 3 4 - 9000 abcdefghijklmnopqrst\n";

// Edges are inclusive, so a width is right - left + 1. The starting values lie beyond any page, so
// the first matching pixel sets all four edges; with no match pixels stays 0 and the edges mean
// nothing.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int pixels = 0;
};

// The pixels of a page image close to one colour.
Box Find(const test::DecodedPng& page, uint8_t r, uint8_t g, uint8_t b) {
  Box box;
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t x = 0; x < page.width; ++x) {
      // The index is widened to size_t before multiplying, so that a large page can't overflow 32
      // bits.
      const uint8_t* p = &page.rgba[(size_t(y) * page.width + x) * 4];
      // Each channel may be off by 24, which allows for rounding in the JPEG and in the page
      // rendering. It is also just tight enough to keep a pure 255 outline out of a picture's 230,
      // since these are 25 apart.
      if (std::abs(p[0] - r) > 24 || std::abs(p[1] - g) > 24 || std::abs(p[2] - b) > 24) continue;
      box.left = std::min(box.left, int(x)), box.right = std::max(box.right, int(x));
      box.top = std::min(box.top, int(y)), box.bottom = std::max(box.bottom, int(y));
      ++box.pixels;
    }
  return box;
}

// Our comments of a file as xlrd prints its notes: sheet, cell (0-based),
// shown, length, author, the first 20 characters; sorted.
std::string OurNotes(TXLSWorkbook& book) {
  // Each line has to match the "%d %d %d %d %d %s %s" of XlrdAllNotes to the byte, so the two
  // change together. The host counts sheets, rows and columns from 1, xlrd from 0, hence the
  // subtractions.
  std::vector<std::string> lines;
  for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) {
    auto comments = book.GetWorksheets().Get(i)->GetComments();
    for (int k = 1; k <= comments->GetCount(); ++k) {
      auto c = comments->Items(k);
      std::u16string head = c->GetText().substr(0, 20);
      // Line breaks become bars, as in the Python script, so that each comment stays on one line
      // and the sort works on whole comments.
      for (char16_t& ch : head)
        if (ch == u'\n' || ch == u'\r') ch = u'|';
      lines.push_back(std::to_string(i - 1) + " " + std::to_string(c->GetRow() - 1) + " " +
                      std::to_string(c->GetColumn() - 1) + " " + (c->GetVisible() ? "1" : "0") + " " +
                      std::to_string(c->GetText().size()) + " " + platform::ToUtf8(c->GetAuthor()) + " " +
                      platform::ToUtf8(head));
    }
  }
  // Sorted as text, not as numbers, so row 10 comes before row 2; Python sorts its strings the
  // same way.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// xlrd's own messages go to the null device, since they would otherwise mix with the notes printed
// for the comparison.
std::string XlrdAllNotes(const std::string& xls) {
  return Run("import xlrd,sys,os\nb=xlrd.open_workbook(sys.argv[1],logfile=open(os.devnull,'w'))\nout=[]\n"
             "for i,s in enumerate(b.sheets()):\n"
             " for (r,c),n in s.cell_note_map.items():\n"
             "  out.append('%d %d %d %d %d %s %s'%(i,r,c,n.show,len(n.text),n.author,"
             "n.text[:20].replace('\\n','|').replace('\\r','|')))\n"
             "for l in sorted(out): print(l)",
             test::Quote(xls));
}

// The comments of files other programs wrote, as xlrd reads them; cleared
// over a rectangle and saved, xlrd finds exactly the others.
TEST(ShapesInterop, CommentsOfOtherProgramsAsXlrdReadsThem) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with xlrd needed";
  const std::string dir = test::ScratchDir("shapes_interop_read");
  for (const char* name : {"poi/29982.xls", "poi/48026.xls", "poi/DrawingAndComments.xls", "poi/47847.xls",
                           "poi/15228.xls", "poi/33082.xls"}) {
    const std::string src = test::CorpusDir() + "/" + name;
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(src), 1) << name;
    const std::string expected = XlrdAllNotes(src);
    // Without this an xlrd that failed would leave nothing to compare.
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(OurNotes(book), expected) << name;
    // Clear the first sheet's comments in rows 1-10 (1-based), all columns.
    book.GetWorksheets().Get(1)->GetComments()->ClearComments(1, 1, 10, 256);
    const std::string saved = dir + "/" + fs::path(name).filename().string();
    ASSERT_EQ(book.SaveAs(saved), 1) << name;
    std::string kept;
    // Builds the expected rest from xlrd's reading of the source file, leaving out the lines of
    // the cleared rectangle. print ends every line with a newline, so the find always succeeds.
    for (size_t p = 0; p < expected.size();) {
      const size_t e = expected.find('\n', p);
      const std::string line = expected.substr(p, e - p + 1);
      int sheet = 0, row = 0;
      std::sscanf(line.c_str(), "%d %d", &sheet, &row);
      // Rows are 0-based here: 9 is the last one cleared (row 10 for the host), 10 the first one
      // kept. Other sheets keep everything.
      if (sheet != 0 || row >= 10) kept += line;
      p = e + 1;
    }
    EXPECT_EQ(XlrdAllNotes(saved), kept) << name;
  }
}

// One workbook goes through three readers: xlrd for the notes, LibreOffice's ODS for annotations
// and picture bytes, its PDF for where the pictures land. The page part needs pdftoppm and is
// skipped without it, after the other checks have run.
TEST(ShapesInterop, CommentsAndPicturesReadByLibreOfficeAndXlrd) {
  if (!test::HaveLibreOffice() || !test::HaveTools()) GTEST_SKIP() << "LibreOffice and python3 needed";
  const std::string dir = test::ScratchDir("shapes_interop");
  // The four solid colours differ by far more than the tolerance in Find, so each picture can be
  // told apart on the page.
  const Bytes png = SolidPng(64, 40, 230, 0, 0);  // red
  test::WriteFile(dir + "/red.png", png);
  test::WriteFile(dir + "/green.jpg", kGreenJpeg);
  test::WriteFile(dir + "/magenta.bmp", SolidBmp(64, 40, 230, 0, 230));
  test::WriteFile(dir + "/a.emf", Emf());
  test::WriteFile(dir + "/a.wmf", Wmf());
  const Bytes bluePng = SolidPng(64, 40, 0, 0, 230);  // the bitmap as it is stored
  test::WriteFile(dir + "/blue.png", bluePng);
  test::WriteFile(dir + "/magenta.png", SolidPng(64, 40, 230, 0, 230));

  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  AddComments(*sheet);
  auto shapes = sheet->GetShapes();
  struct Place {
    const char* cell;
    std::string file;  // empty: the blue bitmap
    uint32_t line, fill;
  } places[] = {{"B8", dir + "/red.png", 0x000000, 0xFFFFFF},   {"G8", "", 0x00FF00, 0x00FFFF},
                {"B18", dir + "/green.jpg", 0xFF0000, 0xFFFFFF}, {"G18", dir + "/magenta.bmp", 0x000000, 0xFFFFFF},
                {"B28", dir + "/a.emf", 0x0000FF, 0x00FFFF},     {"G28", dir + "/a.wmf", 0xFF0000, 0xFFFF00}};
  for (const Place& p : places) {
    // AddPicture takes no position; the picture goes to the selected cell, so the selection has to
    // come first.
    sheet->GetRange(std::u16string(p.cell, p.cell + std::strlen(p.cell)))->Select();
    // The bitmap's colour has red in the low byte: 0xE60000 is (0, 0, 230), the blue of blue.png.
    auto pic = p.file.empty() ? shapes->AddPicture(TBitmap(64, 40, 0xE60000)) : shapes->AddPicture(p.file);
    ASSERT_NE(pic, nullptr) << p.cell;
    pic->GetLine()->SetVisible(true);
    pic->GetLine()->SetWeight(1.5);
    pic->GetLine()->GetForeColor()->SetRGB(p.line);
    pic->GetFill()->SetVisible(true);
    pic->GetFill()->Solid();
    pic->GetFill()->GetForeColor()->SetRGB(p.fill);
  }
  // The three comments added earlier aren't counted among the shapes.
  EXPECT_EQ(shapes->GetCount(), 6);
  const std::string xls = dir + "/shapes.xls";
  ASSERT_EQ(book.SaveAs(xls), 1);
  EXPECT_EQ(test::BiffCheck(xls), "ok\n");

  EXPECT_EQ(XlrdNotes(xls),
            "0 0 0 '' 11 hidden note\n"
            "1 2 1 '' 10 shown note\n"
            "3 4 0 '' 9000 abcdefghijkl\n");
  const std::string ods = test::LibreOfficeConvert(xls, "ods", dir);
  ASSERT_FALSE(ods.empty());
  // Pictures: the PNGs as inserted, the JPEG at the start of its entry; the
  // BMP's PNG; the two metafiles in LibreOffice's own form.
  const std::string seen = OdsAnnotations(ods, {dir + "/red.png", dir + "/blue.png", dir + "/green.jpg", dir + "/magenta.png"});
  // The tool prints its notes first, so the start of the output is compared and the picture lines
  // may follow.
  EXPECT_EQ(seen.substr(0, std::strlen(kNotes)), kNotes);
  std::vector<std::string> tags;
  for (size_t p = seen.find("picture "); p != std::string::npos; p = seen.find("picture ", p + 1))
    tags.push_back(seen.substr(p, seen.find('\n', p) - p));
  // LibreOffice adds bitmaps of its own (previews of the metafiles).
  auto count = [&](const std::string& tag) { return std::count(tags.begin(), tags.end(), tag); };
  // Exactly one of each: a picture stored twice fails as well as a missing one.
  for (const char* want : {"picture png 1", "picture png 2", "picture png 4", "picture jpg 3+", "picture emf 0",
                           "picture wmf 0"})
    EXPECT_EQ(count(want), 1) << want << "\n" << seen;

  // The printed page: the solid pictures where their cells are.
  if (test::Run("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm needed for the page";
  const std::string pdf = test::LibreOfficeConvert(xls, "pdf", dir);
  ASSERT_FALSE(pdf.empty());
  // At 72 dpi a pixel is a point. Only the first page is rendered, so all the pictures have to fit
  // on it.
  ASSERT_EQ(test::Run("pdftoppm -r 72 -f 1 -l 1 -png " + test::Quote(pdf) + " " + test::Quote(dir + "/page")), 0);
  // pdftoppm adds a page number to the name, with a varying count of digits, so the file is found
  // by its prefix; the pictures written above are also PNGs in this directory.
  std::string pageFile;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("page", 0) == 0 && e.path().extension() == ".png") pageFile = e.path().string();
  ASSERT_FALSE(pageFile.empty());
  test::DecodedPng page;
  std::string error;
  ASSERT_TRUE(test::DecodePng(test::ReadFile(pageFile), page, error)) << error;
  const Box red = Find(page, 230, 0, 0), blue = Find(page, 0, 0, 230), green = Find(page, 0, 160, 0),
            magenta = Find(page, 230, 0, 230);
  // 64 x 40 pixels (the JPEG 24 x 16) are 48 x 30 points (18 x 12), as
  // many page pixels at 72 dpi but for the page's scale.
  const std::pair<const Box*, double> sizes[] = {{&red, 48.0 / 30}, {&blue, 48.0 / 30}, {&green, 18.0 / 12},
                                                 {&magenta, 48.0 / 30}};
  for (const auto& [b, ratio] : sizes) {
    // At full scale the JPEG covers 18 x 12 = 216 pixels and the others 1440, so 150 leaves room
    // for a page scaled down a little.
    EXPECT_GT(b->pixels, 150) << "a picture not on the page";
    // The ratio doesn't depend on the page's scale. The JPEG is small enough for one pixel to
    // matter: 18 x 11 gives 1.64 instead of 1.5, still within 0.15.
    EXPECT_NEAR(double(b->right - b->left + 1) / (b->bottom - b->top + 1), ratio, 0.15);
  }
  // B and G are five default columns (5 x 48 points) apart; rows 8 and 18
  // ten rows, as high as LibreOffice makes a default row (12 to 12.75 points).
  const double scale = (red.right - red.left + 1) / 48.0;
  // Distances are divided by the scale taken from the red picture's width: if it were 24 pixels
  // wide, the scale would be 0.5 and 120 pixels would count as 240 points.
  EXPECT_NEAR((blue.left - red.left) / scale, 5 * 48.0, 6);
  EXPECT_NEAR(blue.top, red.top, 2);
  // The middle value gives 124 points, and the 8 either way take in the whole span from 120 to
  // 127.5.
  EXPECT_NEAR((green.top - red.top) / scale, 10 * 12.4, 8);
  EXPECT_NEAR(green.left, red.left, 2);
  EXPECT_NEAR(magenta.left, blue.left, 2);
  EXPECT_NEAR(magenta.top, green.top, 2);
}

// The same three comments in the older format, read by both programs and then by the library
// itself.
TEST(ShapesInterop, Biff5CommentsReadByLibreOfficeAndXlrd) {
  if (!test::HaveLibreOffice() || !test::HaveTools()) GTEST_SKIP() << "LibreOffice and python3 needed";
  const std::string dir = test::ScratchDir("shapes_interop_biff5");
  TXLSWorkbook book;
  AddComments(*book.GetWorksheets().Add());
  const std::string xls = dir + "/notes5.xls";
  // The second argument selects BIFF5; the test above saves without it.
  ASSERT_EQ(book.SaveAs(xls, 1), 1);
  // BIFF5 notes carry no shown flag and no author.
  EXPECT_EQ(XlrdNotes(xls),
            "0 0 0 '' 11 hidden note\n"
            "1 2 0 '' 10 shown note\n"
            "3 4 0 '' 9000 abcdefghijkl\n");
  const std::string ods = test::LibreOfficeConvert(xls, "ods", dir);
  ASSERT_FALSE(ods.empty());
  EXPECT_EQ(OdsAnnotations(ods),
            "note 0 0 - 11 hidden note\n"
            "note 1 2 - 10 shown note\n"
            "note 3 4 - 9000 abcdefghijklmnopqrst\n");
  // Read back: the continued text is one comment.
  TXLSWorkbook back;
  ASSERT_EQ(back.Open(xls), 1);
  auto comments = back.GetWorksheets().Get(1)->GetComments();
  ASSERT_EQ(comments->GetCount(), 3);
  // Compares all 9000 characters, where the other readers' output shows only the length and the
  // beginning. GetComment takes the 1-based row and column, here E4.
  EXPECT_EQ(comments->GetComment(4, 5)->GetText(), LongText());
}

}  // namespace
}  // namespace tessel
