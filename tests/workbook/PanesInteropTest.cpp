// Frozen and split panes as outside readers see them: xlrd's pane fields and
// the pane LibreOffice writes into an .xlsx of our file.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

std::string XlrdPanes(const std::string& file) {
  std::string out;
  const std::string script =
      "import sys, xlrd\n"
      "for s in xlrd.open_workbook(sys.argv[1], formatting_info=True).sheets():\n"
      "    print(s.name, s.panes_are_frozen, s.horz_split_pos, s.vert_split_pos, s.horz_split_first_visible,\n"
      "          s.vert_split_first_visible, s.split_active_pane)\n";
  EXPECT_EQ(test::Run(test::Python() + " -c " + test::Quote(script) + " " + test::Quote(file), &out), 0);
  return out;
}

std::string SavePanes(const std::string& dir) {
  TXLSWorkbook book;
  auto rows = book.GetWorksheets().Add();
  rows->SetWorkSheetName(u"Rows");
  rows->FreezePanes(3, 0, -1, -1);  // rows 1-3 stay
  auto both = book.GetWorksheets().Add();
  both->SetWorkSheetName(u"Both");
  both->FreezePanes(4, 2, 10, 5);  // A1:B4 stay; the lower right pane scrolled to F11
  auto split = book.GetWorksheets().Add();
  split->SetWorkSheetName(u"Split");
  split->ThawPanes(30, 20, 2, 1);
  const std::string path = dir + "/panes.xls";
  EXPECT_EQ(book.SaveAs(path), 1);
  return path;
}

TEST(PanesInterop, XlrdReadsFrozenAndSplitPanes) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with xlrd needed";
  const std::string path = SavePanes(test::ScratchDir("panes_xlrd"));
  // Frozen: split positions in rows and columns; split: in twips and
  // 1/256-character units as the record stores them.
  EXPECT_EQ(XlrdPanes(path),
            "Rows 1 3 0 3 0 2\n"
            "Both 1 4 2 10 5 0\n"
            "Split 0 855 2668 2 1 0\n");
  TXLSWorkbook back;
  ASSERT_EQ(back.Open(path), 1);
  EXPECT_TRUE(back.GetWorksheets().GetSheet(2)->GetFrozen());
  EXPECT_FALSE(back.GetWorksheets().GetSheet(3)->GetFrozen());
  // And what we read back we write back the same.
  const std::string again = test::ScratchDir("panes_xlrd_again") + "/panes.xls";
  ASSERT_EQ(back.SaveAs(again), 1);
  EXPECT_EQ(XlrdPanes(again), XlrdPanes(path));
}

TEST(PanesInterop, LibreOfficeFreezesTheSameCells) {
  if (!test::HaveLibreOffice() || !test::HaveTools()) GTEST_SKIP() << "soffice and python3 needed";
  const std::string dir = test::ScratchDir("panes_lo");
  const std::string xlsx = test::LibreOfficeConvert(SavePanes(dir), "xlsx", dir);
  ASSERT_FALSE(xlsx.empty());
  std::string out;
  const std::string script =
      "import re, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in (1, 2):\n"
      "    x = z.read('xl/worksheets/sheet%d.xml' % i).decode()\n"
      "    p = re.search(r'<pane [^>]*>', x).group(0)\n"
      "    a = dict(re.findall(r'(\\w+)=\"([^\"]*)\"', p))\n"
      "    print(a.get('xSplit'), a.get('ySplit'), a.get('topLeftCell'), a.get('state'))\n";
  ASSERT_EQ(test::Run(test::Python() + " -c " + test::Quote(script) + " " + test::Quote(xlsx), &out), 0);
  EXPECT_EQ(out,
            "0 3 A4 frozen\n"
            "2 4 F11 frozen\n");
}

}  // namespace
}  // namespace tessel
