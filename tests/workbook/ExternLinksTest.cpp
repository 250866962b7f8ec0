// Links to other workbooks and 3-D references through a read and a save: the
// SUPBOOK, EXTERNNAME, XCT and CRN records come back byte for byte, every
// formula keeps its text, and damaged link records are passed over.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "formula/qxCalc.h"
#include "formula/qxExternSheet.h"
#include "formula/qxFormula.h"
#include "platform/CodePage.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Result.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/ReaderRecords.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::Record;

constexpr uint16_t kSUPBOOK = 0x01AE, kEXTERNNAME = 0x0023, kXCT = 0x0059, kCRN = 0x005A, kCONTINUE = 0x003C,
                   kEXTERNSHEET = 0x0017;

// The link records of a workbook stream with their CONTINUE bodies joined;
// the own SUPBOOK without its sheet count (a save writes its own).
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> LinkRecords(const std::vector<uint8_t>& stream) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
  bool open = false;
  for (const Record& r : test::ParseRecords(stream)) {
    if (r.id == kSUPBOOK || r.id == kEXTERNNAME || r.id == kXCT || r.id == kCRN) {
      out.emplace_back(r.id, r.body);
      open = true;
    } else if (r.id == kCONTINUE && open) {
      out.back().second.insert(out.back().second.end(), r.body.begin(), r.body.end());
    } else {
      open = false;
    }
  }
  for (auto& [id, body] : out)
    if (id == kSUPBOOK && body.size() == 4 && body[2] == 0x01 && body[3] == 0x04) body.erase(body.begin(), body.begin() + 2);
  return out;
}

std::vector<uint8_t> WorkbookStream(const std::string& file) {
  std::vector<uint8_t> s = test::ReadStream(file, u"Workbook");
  return s.empty() ? test::ReadStream(file, u"Book") : s;
}

using CellKey = std::tuple<int, uint32_t, uint32_t>;  // sheet, row, column

std::map<CellKey, std::string> FormulaTexts(TXLSWorkbook& book) {
  std::map<CellKey, std::string> out;
  for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) {
    auto sheet = book.GetWorksheets().Get(i);
    auto& cells = TXLSWorksheet::Of(*sheet).Cells();
    cells.ForEachCell([&](uint32_t row, uint32_t col, TXLSCellRef& cell) {
      TXLSCompiledFormula* f = cell.GetHasFormula() ? cells.GetCompiledFormula(cell) : nullptr;
      if (!f) return;
      out[{i, row, col}] =
          platform::ToUtf8(TXLSBook::Of(book).GetUnCompiledFormula(*f, int(row), int(col), sheet->GetSheetID()));
    });
  }
  return out;
}

std::string FormulaAt(const std::map<CellKey, std::string>& texts, int sheet, uint32_t row, uint32_t col) {
  const auto it = texts.find({sheet, row, col});
  return it == texts.end() ? std::string("(none)") : it->second;
}

// ---------------------------------------------------------------- corpus

struct LinkFile {
  const char* file;
  size_t links;  // SUPBOOK, EXTERNNAME, XCT and CRN records
  // One formula and the text it must show (sheet 1-based, row and column 0-based).
  int sheet;
  uint32_t row, col;
  const char* text;
};

const LinkFile kLinkFiles[] = {
    {"poi/56450.xls", 20921, 0, 0, 0, nullptr},  // EXTERNSHEET over CONTINUE, 18390 CRNs
    {"poi/XRefCalc.xls", 15, 0, 0, 0, nullptr},
    {"poi/multibookFormulaA.xls", 6, 1, 1, 0, "='[multibookFormulaB.xls]BSheet1'!$B$2+2*A3"},
    {"poi/27364.xls", 8, 1, 2, 0, "='[link_sub.xls]Sheet1'!$A$3"},  // the own SUPBOOK second
    {"poi/atp.xls", 9, 1, 0, 1, "=DELTA(1.3;1.5)"},                  // add-in functions
    {"poi/externalFunctionExample.xls", 5, 1, 2, 0, "=YEARFRAC(B3;C3;D3)"},
    {"poi/30978-deleted.xls", 1, 0, 0, 0, nullptr},
    {"poi/3dFormulas.xls", 1, 1, 6, 0, "=SUM('Sh3'!A1:A4)"},
    {"poi/ex45978-extraLinkTableSheets.xls", 60, 1, 1, 1, "='Data'!$A2"},
};

TEST(ExternLinksCorpus, LinkRecordsAndFormulasSurviveASave) {
  for (const LinkFile& c : kLinkFiles) {
    SCOPED_TRACE(c.file);
    const std::string path = test::CorpusDir() + "/" + c.file;
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(path), 1);
    const auto before = LinkRecords(WorkbookStream(path));
    EXPECT_EQ(before.size(), c.links);
    const std::string out = test::ScratchDir("extern-links") + "/saved.xls";
    ASSERT_EQ(book.SaveAs(out), 1);
    const auto after = LinkRecords(WorkbookStream(out));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(after[i].first, before[i].first) << i;
      ASSERT_EQ(after[i].second, before[i].second) << "record " << i << " id " << before[i].first;
    }
    const auto texts = FormulaTexts(book);
    if (c.text) EXPECT_EQ(FormulaAt(texts, c.sheet, c.row, c.col), c.text);
    TXLSWorkbook again;
    ASSERT_EQ(again.Open(out), 1);
    EXPECT_EQ(FormulaTexts(again), texts);
    if (test::HaveTools()) EXPECT_EQ(test::BiffCheck(out), "ok\n");
  }
}

}  // namespace
}  // namespace tessel
