// LibreOffice reads the drawings we save as it reads the originals: the same
// pictures (bytes), frames and annotations; and a long comment LibreOffice
// writes (its text over several CONTINUE records) is read whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drawing/qxMsoDrawing.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

// Runs ods_drawing.py on one .ods file and returns the output that Run collected. The script's
// directory is a sibling of TESSEL_TOOLS_DIR, hence parent_path(). The result of Run is not looked
// at here, so a caller should find known text in a report before comparing two of them: two empty
// reports would be equal.
std::string OdsDrawing(const std::string& ods) {
  std::string out;
  const std::string tool = (fs::path(TESSEL_TOOLS_DIR).parent_path() / "support" / "ods_drawing.py").string();
  test::Run(test::Python() + " " + test::Quote(tool) + " " + test::Quote(ods), &out);
  return out;
}

// The drawing goes through LibreOffice twice, once from the untouched file and once after our Open
// and SaveAs, and the two reports must match. The expected value is thus LibreOffice's own reading
// of the original, not a list kept in this test.
TEST(DrawingInterop, LibreOfficeSeesTheSameDrawingsInOurSave) {
  if (!test::HaveLibreOffice() || !test::HaveTools()) GTEST_SKIP() << "LibreOffice and python3 needed";
  for (const char* name : {"poi/SheetWithDrawing.xls", "poi/15228.xls", "poi/46250.xls", "xlrd/picture_in_cell.xls"}) {
    const std::string src = test::CorpusDir() + "/" + name;
    const std::string dir = test::ScratchDir(std::string("drawing_lo_") + fs::path(name).stem().string());
    fs::create_directories(dir + "/orig");
    // LibreOffice names its output after the input, and our save keeps the source's file name, so
    // the two conversions need separate directories; in a shared one the second would overwrite
    // the first.
    fs::create_directories(dir + "/saved");
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(src), 1) << name;
    const std::string saved = dir + "/" + fs::path(name).filename().string();
    ASSERT_EQ(book.SaveAs(saved), 1) << name;
    const std::string a = test::LibreOfficeConvert(src, "ods", dir + "/orig");
    const std::string b = test::LibreOfficeConvert(saved, "ods", dir + "/saved");
    ASSERT_FALSE(a.empty() || b.empty()) << name;
    const std::string expected = OdsDrawing(a);
    // Without a picture in the original's report, the equality below could hold between two
    // reports that show nothing.
    EXPECT_NE(expected.find("picture"), std::string::npos) << name;
    EXPECT_EQ(OdsDrawing(b), expected) << name;
  }
}

// Form controls: LibreOffice makes the same controls of our save as of the
// original (check boxes, picture controls, lists; arrows are not controls there).
TEST(DrawingInterop, LibreOfficeSeesTheSameControlsInOurSave) {
  if (!test::HaveLibreOffice() || !test::HaveTools()) GTEST_SKIP() << "LibreOffice and python3 needed";
  struct Case {
    const char* name;
    const char* controls;  // the line ods_drawing.py prints for the original
  } cases[] = {
      {"poi/35564.xls", "controls 71 checkbox=71"},
      {"poi/35565.xls", "controls 71 checkbox=71"},
      {"poi/37376.xls", "controls 10 checkbox=10"},
      {"poi/47701.xls", "controls 1 listbox=1"},
      {"poi/64261.xls", "controls 1 listbox=1"},
  };
  for (const Case& c : cases) {
    // Puts the file name into the failure messages of this pass, so the checks below do not add it
    // themselves.
    SCOPED_TRACE(c.name);
    const std::string src = test::CorpusDir() + "/" + c.name;
    const std::string dir = test::ScratchDir(std::string("drawing_lo_ctl_") + fs::path(c.name).stem().string());
    fs::create_directories(dir + "/orig");
    fs::create_directories(dir + "/saved");
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(src), 1);
    const std::string saved = dir + "/" + fs::path(c.name).filename().string();
    ASSERT_EQ(book.SaveAs(saved), 1);
    const std::string a = test::LibreOfficeConvert(src, "ods", dir + "/orig");
    const std::string b = test::LibreOfficeConvert(saved, "ods", dir + "/saved");
    ASSERT_FALSE(a.empty() || b.empty());
    const std::string expected = OdsDrawing(a);
    // The added newline ties the count to the end of the line: "listbox=1" without it would also
    // be found in "listbox=12".
    EXPECT_NE(expected.find(std::string(c.controls) + "\n"), std::string::npos) << expected;
    EXPECT_EQ(OdsDrawing(b), expected);
  }
}

TEST(DrawingInterop, LongCommentOfLibreOfficeIsReadWhole) {
  if (!test::HaveLibreOffice() || !test::HaveTools()) GTEST_SKIP() << "LibreOffice and python3 needed";
  const std::string dir = test::ScratchDir("drawing_lo_long_comment");
  std::string text;
  // 10000 letters are more than the 8224 bytes a BIFF8 record body can hold, even at one byte per
  // letter, so the text has to be continued.
  for (int i = 0; i < 10000; ++i) text.push_back(char('a' + i % 26));
  // An empty cell stands before the annotated one, which puts the comment at row 0, column 1.
  // Unequal numbers let the check below notice a swapped row and column.
  const std::string fods =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
      "<office:body><office:spreadsheet><table:table table:name=\"S\"><table:table-row>"
      "<table:table-cell/><table:table-cell office:value-type=\"string\"><office:annotation>"
      "<dc:creator>Ann Author</dc:creator><text:p>" + text + "</text:p></office:annotation><text:p>x</text:p>"
      "</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document>\n";
  test::WriteFile(dir + "/long.fods", std::vector<uint8_t>(fods.begin(), fods.end()));
  const std::string xls = test::LibreOfficeConvert(dir + "/long.fods", "xls", dir);
  ASSERT_FALSE(xls.empty());
  TXLSWorkbook book;
  ASSERT_EQ(book.Open(xls), 1);
  // Get counts sheets from 1, whereas FRow and FCol below count from 0.
  TMsoDrawing& d = TXLSWorksheet::Of(*book.GetWorksheets().Get(1)).Drawing();
  ASSERT_EQ(d.GetCount(), 1);
  // The count check has to come first, since index 0 needs a shape to be there. The cast itself
  // checks nothing and relies on that one shape being the comment.
  const auto* c = static_cast<const TMSOShapeTextBox*>(d.Shapes()[0].get());
  EXPECT_EQ(c->FText.size(), 10000u);
  EXPECT_EQ(c->FText.substr(0, 3), u"abc");
  EXPECT_EQ(c->FAuthor, u"Ann Author");
  EXPECT_EQ(std::pair(c->FRow, c->FCol), std::pair(uint16_t(0), uint16_t(1)));
  const std::string saved = dir + "/saved.xls";
  ASSERT_EQ(book.SaveAs(saved), 1);
  std::string out;
  // xlrd reads our save independently of our own reader. With -c, Python puts "-c" in argv[0], so
  // the file is argv[1]. If there is no note at (0,1), the lookup raises KeyError and the expected
  // line is not printed.
  test::Run(test::Python() + " -c " +
                test::Quote("import xlrd,sys\nn=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0).cell_note_map[(0,1)]\n"
                            "print(len(n.text), n.text[:3], n.author)") +
                " " + test::Quote(saved),
            &out);
  EXPECT_EQ(out, "10000 abc Ann Author\n");
}

}  // namespace
}  // namespace tessel
