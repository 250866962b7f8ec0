// Defined names of files written by other programs survive open -> save:
// xlrd lists the same names (text, scope, hidden, built-in, formula) in the
// original and in our copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "support/TestSupport.h"
#include "tessel/Names.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxNames.h"

namespace tessel {
namespace {

std::vector<std::string> XlrdNames(const std::string& file) {
  std::string out;
  test::Run(test::Python() + " " + test::Quote(test::ToolPath("xlrd_names.py")) + " " + test::Quote(file) + " 2>&1",
            &out);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());  // built-in names are written after the user names
  return lines;
}

// Names whose formula the reader cannot translate yet: they are kept, but
// stand for nothing (xlrd shows "?").
struct Loss {
  const char* file;
  const char* name;
  const char* cause;
};
const Loss kLosses[] = {
    {"poi/30978-deleted.xls", "On2", "a reference to a deleted sheet"},
    {"poi/ex45978-extraLinkTableSheets.xls", "*", "references to deleted sheets and to another workbook"},
};

bool LossExplained(const std::string& file, const std::string& line) {
  const std::string name = line.substr(0, line.find('\t'));
  for (const Loss& l : kLosses)
    if (file == l.file && (std::strcmp(l.name, "*") == 0 || name == l.name)) return true;
  return false;
}

TEST(NamesCorpus, XlrdListsTheSameNamesAfterASave) {
  if (!test::HaveTools()) GTEST_SKIP() << "needs xlrd";
  const std::string dir = test::ScratchDir("names-corpus");
  for (const char* file : {"xlrd/namesdemo.xls", "poi/ex45978-extraLinkTableSheets.xls", "poi/3dFormulas.xls",
                           "poi/30978-deleted.xls", "poi/48026.xls", "poi/unicodeNameRecord.xls"}) {
    SCOPED_TRACE(file);
    const std::string path = test::CorpusDir() + "/" + file;
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(path), 1);
    const std::string copy = dir + "/" + std::to_string(std::hash<std::string>()(file)) + ".xls";
    ASSERT_EQ(book.SaveAs(copy, xlExcel97), 1);
    const std::vector<std::string> before = XlrdNames(path), after = XlrdNames(copy);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      if (after[i] == before[i]) continue;
      const std::string kept = before[i].substr(0, before[i].rfind('\t') + 1) + "?";
      if (LossExplained(file, before[i]) && after[i] == kept) continue;
      ADD_FAILURE() << before[i] << "\nbecame\n" << after[i];
    }
  }
}

// The built-in names of 3dFormulas.xls: the sheet title (code 12) and the print area (6) of each sheet.
TEST(NamesCorpus, BuiltInNamesKeepTheirCodesAndSheets) {
  TXLSWorkbook book;
  ASSERT_EQ(book.Open(test::CorpusDir() + "/poi/3dFormulas.xls"), 1);
  const std::string dir = test::ScratchDir("names-builtin");
  ASSERT_EQ(book.SaveAs(dir + "/b.xls"), 1);
  TXLSWorkbook back;
  ASSERT_EQ(back.Open(dir + "/b.xls"), 1);
  for (TXLSWorkbook* wb : {&book, &back}) {
    EXPECT_EQ(wb->GetNames()->GetCount(), 0);
    for (int s = 1; s <= 3; ++s) {
      auto sheet = wb->GetWorksheets().Get(s);
      auto names = sheet->GetNames();
      ASSERT_EQ(names->GetCount(), 2);
      auto title = names->Item(u"Sheet_Title"), area = names->Item(u"Print_Area");
      ASSERT_TRUE(title && area);
      EXPECT_EQ(title->GetRefersTo(), u"=\"" + sheet->GetWorkSheetName() + u"\"");
      EXPECT_EQ(area->GetRefersTo(), u"='" + sheet->GetWorkSheetName() + u"'!$1:$65536");
      // Built-in names keep their text.
      area->SetName(u"Elsewhere");
      EXPECT_EQ(area->GetName(), u"Print_Area");
    }
  }
  // They can be deleted.
  back.GetWorksheets().Get(1)->GetNames()->Item(u"Print_Area")->Delete();
  EXPECT_EQ(back.GetWorksheets().Get(1)->GetNames()->GetCount(), 1);
}

struct NameLine {
  int sheet;  // 0 workbook
  std::u16string name, refersTo;
  bool visible;
  bool operator==(const NameLine&) const = default;
};

std::vector<NameLine> OurNames(TXLSWorkbook& wb) {
  std::vector<NameLine> out;
  for (int s = 0; s <= wb.GetWorksheets().GetCount(); ++s) {
    auto names = s == 0 ? wb.GetNames() : wb.GetWorksheets().Get(s)->GetNames();
    for (int i = 1; i <= names->GetCount(); ++i) {
      auto n = names->Item(i);
      out.push_back({s, n->GetName(), n->GetRefersTo(), n->GetVisible()});
    }
  }
  return out;
}

// A BIFF5 file (encrypted, so xlrd cannot read it): our own reading of the
// names is the same before and after a BIFF5 and a BIFF8 save.
TEST(NamesCorpus, Biff5NamesSurviveBothFormats) {
  TXLSWorkbook book;
  ASSERT_EQ(book.Open(test::CorpusDir() + "/poi/60284.xls"), 1);
  const std::vector<NameLine> before = OurNames(book);
  ASSERT_FALSE(before.empty());
  // Macro names (Macro1, Module1.Macro3) stand for nothing; the others have formulas.
  EXPECT_TRUE(std::any_of(before.begin(), before.end(),
                          [](const NameLine& n) { return n.name == u"ATT" && n.refersTo == u"='Pipad'!$B$9"; }));
  const std::string dir = test::ScratchDir("names-biff5");
  for (const int format : {xlExcel5, xlExcel97}) {
    SCOPED_TRACE(format);
    const std::string copy = dir + "/c" + std::to_string(format) + ".xls";
    ASSERT_EQ(book.SaveAs(copy, format), 1);
    TXLSWorkbook back;
    ASSERT_EQ(back.Open(copy), 1);
    EXPECT_EQ(OurNames(back), before);
  }
}

}  // namespace
}  // namespace tessel
