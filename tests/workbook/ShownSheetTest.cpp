// Which sheet a reader opens on: WINDOW2 marks the active sheet as shown in
// the window (0x0400) and every selected sheet as selected (0x0200); the
// other sheets carry neither. Held against gnumeric's CSV export, which
// exports the sheet the file shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Range.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"

namespace tessel {
namespace {

constexpr uint16_t kWindow2 = 0x023E, kBof = 0x0809;
constexpr uint16_t kSelected = 0x0200, kShown = 0x0400;

// Three sheets "One", "Two", "Three" whose A1 holds the sheet's name.
void BuildThreeSheets(TXLSWorkbook& book) {
  const char16_t* names[] = {u"One", u"Two", u"Three"};
  for (const char16_t* name : names) {
    auto sheet = book.GetWorksheets().Add();
    sheet->SetWorkSheetName(name);
    sheet->GetRange(u"A1")->SetValue(Variant(name));
  }
}

// The WINDOW2 options of each sheet substream, in sheet order.
std::vector<uint16_t> Window2Options(const std::string& file, const std::u16string& stream) {
  std::vector<uint16_t> out;
  int substream = -1;
  for (const test::Record& r : test::ParseRecords(test::ReadStream(file, stream))) {
    if (r.id == kBof) ++substream;
    if (r.id == kWindow2 && substream > 0) out.push_back(r.Word(0) & (kSelected | kShown));
  }
  return out;
}

TEST(ShownSheet, Window2MarksTheActiveSheetOnly) {
  struct Case {
    const char* name;
    int active;                 // 1-based, activated last
    std::vector<int> selected;  // further sheets selected beside it
    std::vector<uint16_t> want;
  };
  const Case cases[] = {
      {"first active", 1, {}, {kSelected | kShown, 0, 0}},
      {"second active", 2, {}, {0, kSelected | kShown, 0}},
      {"last active", 3, {}, {0, 0, kSelected | kShown}},
      {"second active, third selected too", 2, {3}, {0, kSelected | kShown, kSelected}},
      {"third active, all selected", 3, {1, 2}, {kSelected, kSelected, kSelected | kShown}},
  };
  const std::string dir = test::ScratchDir("ShownSheetWindow2");
  for (const Case& c : cases) {
    for (const int format : {xlExcel97, xlExcel5}) {
      TXLSWorkbook book;
      BuildThreeSheets(book);
      book.GetWorksheets().GetSheet(c.active)->Activate();
      for (int s : c.selected) book.GetWorksheets().GetSheet(s)->Select(false);
      const std::string file = dir + "/window2.xls";
      ASSERT_EQ(book.SaveAs(file, format), 1) << c.name;
      EXPECT_EQ(Window2Options(file, format == xlExcel5 ? u"Book" : u"Workbook"), c.want)
          << c.name << (format == xlExcel5 ? " (BIFF5)" : " (BIFF8)");
    }
  }
}

TEST(ShownSheet, GnumericExportsTheActiveSheet) {
  if (test::Run("command -v ssconvert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ssconvert not available";
  const std::string dir = test::ScratchDir("ShownSheetGnumeric");
  const std::pair<int, const char*> cases[] = {{1, "One"}, {2, "Two"}, {3, "Three"}};
  for (const auto& [active, name] : cases) {
    for (const int format : {xlExcel97, xlExcel5}) {
      TXLSWorkbook book;
      BuildThreeSheets(book);
      book.GetWorksheets().GetSheet(active)->Activate();
      const std::string xls = dir + "/three.xls", csv = dir + "/three.csv";
      ASSERT_EQ(book.SaveAs(xls, format), 1);
      std::remove(csv.c_str());
      ASSERT_EQ(test::Run("ssconvert " + test::Quote(xls) + " " + test::Quote(csv) + " >/dev/null 2>&1"), 0);
      const std::vector<uint8_t> bytes = test::ReadFile(csv);
      std::string text(bytes.begin(), bytes.end());
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      EXPECT_EQ(text, name) << "active sheet " << active << (format == xlExcel5 ? " (BIFF5)" : " (BIFF8)");
    }
  }
}

}  // namespace
}  // namespace tessel
