// Workbook and sheet protection through open and save: PROTECT says whether an
// element is protected, PASSWORD carries the verifier (0: no password), in
// either order. Held against LibreOffice with a protected file it writes itself.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"
#include "workbook/ReaderRecords.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::biff::Body;
using test::biff::Book;
namespace rec = test::biff::rec;

struct ProtectionState {
  bool isProtected;
  bool isPassword;
  uint16_t verifier;
};

ProtectionState StateOf(TXLSProtect& p) { return {p.isProtected(), p.isPassword(), p.EncodedPassword()}; }

// PROTECT and PASSWORD values in their order, then what the reader must hold.
struct OrderCase {
  const char* name;
  std::vector<std::pair<uint16_t, uint16_t>> records;  // (record id, value)
  ProtectionState want;
};

const OrderCase kOrders[] = {
    {"PROTECT 1, PASSWORD 0", {{rec::PROTECT, 1}, {rec::PASSWORD, 0}}, {true, false, 0}},
    {"PASSWORD 0, PROTECT 1", {{rec::PASSWORD, 0}, {rec::PROTECT, 1}}, {true, false, 0}},
    {"PROTECT 1 alone", {{rec::PROTECT, 1}}, {true, false, 0}},
    {"PROTECT 1, PASSWORD nonzero", {{rec::PROTECT, 1}, {rec::PASSWORD, 0xCE4A}}, {true, true, 0xCE4A}},
    {"PASSWORD nonzero, PROTECT 1", {{rec::PASSWORD, 0xCE4A}, {rec::PROTECT, 1}}, {true, true, 0xCE4A}},
    {"PROTECT 0, PASSWORD 0", {{rec::PROTECT, 0}, {rec::PASSWORD, 0}}, {false, false, 0}},
    {"PASSWORD 0, PROTECT 0", {{rec::PASSWORD, 0}, {rec::PROTECT, 0}}, {false, false, 0}},
    {"PASSWORD 0 alone", {{rec::PASSWORD, 0}}, {false, false, 0}},
};

void ExpectState(const ProtectionState& got, const ProtectionState& want, const std::string& what) {
  EXPECT_EQ(got.isProtected, want.isProtected) << what;
  EXPECT_EQ(got.isPassword, want.isPassword) << what;
  EXPECT_EQ(got.verifier, want.verifier) << what;
}

// The PROTECT and PASSWORD values of the globals (substream 0) and of each sheet, in record order.
std::vector<std::vector<std::pair<uint16_t, uint16_t>>> ProtectionRecords(const std::string& file) {
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> out;
  for (const test::Record& r : test::ParseRecords(test::ReadStream(file, u"Workbook"))) {
    if (r.id == rec::BOF) out.emplace_back();
    if ((r.id == rec::PROTECT || r.id == rec::PASSWORD) && !out.empty()) out.back().emplace_back(r.id, r.Word(0));
  }
  return out;
}

TEST(ProtectionRead, RecordOrdersOfWorkbookAndSheet) {
  const std::string dir = test::ScratchDir("ProtectionReadOrders");
  for (const bool onSheet : {false, true}) {
    for (const OrderCase& c : kOrders) {
      const std::string what = std::string(onSheet ? "sheet: " : "workbook: ") + c.name;
      Book b;
      b.NewSheet(u"Sheet1");
      for (const auto& [id, value] : c.records) onSheet ? b.S(id, Body().W(value)) : b.G(id, Body().W(value));
      TXLSWorkbook book;
      ASSERT_EQ(test::biff::OpenBytes(book, b.Build()), 1) << what;
      auto sheet = book.GetWorksheets().GetSheet(1);
      ASSERT_TRUE(sheet) << what;
      TXLSProtect& read = onSheet ? TXLSWorksheet::Of(*sheet).ProtectState() : TXLSBook::Of(book).ProtectState();
      TXLSProtect& other = onSheet ? TXLSBook::Of(book).ProtectState() : TXLSWorksheet::Of(*sheet).ProtectState();
      ExpectState(StateOf(read), c.want, what);
      EXPECT_FALSE(other.isProtected()) << what;

      // Saved again: PROTECT 1 and the verifier for a protected element, nothing otherwise;
      // and the copy reads as the original did.
      const std::string file = dir + "/copy.xls";
      ASSERT_EQ(book.SaveAs(file, xlExcel97), 1) << what;
      const auto records = ProtectionRecords(file);
      ASSERT_EQ(records.size(), 2u) << what;
      std::vector<std::pair<uint16_t, uint16_t>> want;
      if (c.want.isProtected) want = {{rec::PROTECT, 1}, {rec::PASSWORD, c.want.verifier}};
      EXPECT_EQ(records[onSheet ? 1 : 0], want) << what;
      EXPECT_TRUE(records[onSheet ? 0 : 1].empty()) << what;
      TXLSWorkbook again;
      ASSERT_EQ(again.Open(file), 1) << what;
      auto againSheet = again.GetWorksheets().GetSheet(1);
      ExpectState(StateOf(onSheet ? TXLSWorksheet::Of(*againSheet).ProtectState() : TXLSBook::Of(again).ProtectState()), c.want, what + " (reopened)");
    }
  }
}

// The reader keeps PROTECT's state; ProtectEncode itself still clears the protection for 0.
TEST(ProtectionRead, ProtectEncodeKeepsItsContract) {
  TXLSProtect p;
  p.Protect(u"");
  ASSERT_TRUE(p.isProtected());
  p.ProtectEncode(0);
  EXPECT_FALSE(p.isProtected());
  p.SetProtected(true);
  p.ProtectEncode(0x1234);
  EXPECT_TRUE(p.isProtected());
  EXPECT_TRUE(p.isPassword());
}

// Our own Protect() without a password, BIFF8 and BIFF5: the copy reads protected.
TEST(ProtectionRead, ProtectWithoutPasswordSurvivesOpenAndSave) {
  const std::string dir = test::ScratchDir("ProtectionReadOwn");
  for (const int format : {xlExcel97, xlExcel5}) {
    TXLSWorkbook book;
    auto sheet = book.GetWorksheets().Add();
    book.GetWorksheets().Add();
    book.Protect();
    sheet->Protect();
    const std::string first = dir + "/first.xls", second = dir + "/second.xls";
    ASSERT_EQ(book.SaveAs(first, format), 1);
    TXLSWorkbook opened;
    ASSERT_EQ(opened.Open(first), 1) << format;
    EXPECT_TRUE(opened.GetIsProtected()) << format;
    EXPECT_TRUE(opened.GetWorksheets().GetSheet(1)->GetIsProtected()) << format;
    EXPECT_FALSE(opened.GetWorksheets().GetSheet(2)->GetIsProtected()) << format;
    ASSERT_EQ(opened.SaveAs(second, format), 1);
    TXLSWorkbook again;
    ASSERT_EQ(again.Open(second), 1) << format;
    EXPECT_TRUE(again.GetIsProtected()) << format;
    EXPECT_TRUE(again.GetWorksheets().GetSheet(1)->GetIsProtected()) << format;
    EXPECT_FALSE(again.GetWorksheets().GetSheet(2)->GetIsProtected()) << format;
  }
}

// A flat spreadsheet document whose first sheet and whose structure are protected
// without a password; LibreOffice turns it into the .xls under test.
const char kProtectedFods[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body>
  <office:spreadsheet table:structure-protected="true">
   <table:table table:name="Locked" table:protected="true">
    <table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell></table:table-row>
   </table:table>
   <table:table table:name="Free">
    <table:table-row><table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell></table:table-row>
   </table:table>
  </office:spreadsheet>
 </office:body>
</office:document>
)";

// LibreOffice's reading of a workbook: whether its structure is protected and which sheets are.
struct LibreOfficeView {
  bool structure = false;
  std::vector<std::string> protectedSheets;
};

LibreOfficeView ReadWithLibreOffice(const std::string& xls, const std::string& outDir) {
  LibreOfficeView view;
  const std::string fods = test::LibreOfficeConvert(xls, "fods", outDir);
  if (fods.empty()) return view;
  std::ifstream in(fods);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  view.structure = text.find("table:structure-protected=\"true\"") != std::string::npos;
  for (size_t at = text.find("<table:table "); at != std::string::npos; at = text.find("<table:table ", at + 1)) {
    const std::string tag = text.substr(at, text.find('>', at) - at);
    const size_t n = tag.find("table:name=\"");
    if (n == std::string::npos || tag.find("table:protected=\"true\"") == std::string::npos) continue;
    view.protectedSheets.push_back(tag.substr(n + 12, tag.find('"', n + 12) - (n + 12)));
  }
  return view;
}

TEST(ProtectionRead, LibreOfficeFileStaysProtectedAfterOpenAndSave) {
  if (!test::HaveLibreOffice()) GTEST_SKIP() << "soffice not available";
  const std::string dir = test::ScratchDir("ProtectionReadLibreOffice");
  const std::string source = dir + "/protected.fods";
  std::ofstream(source) << kProtectedFods;
  const std::string made = test::LibreOfficeConvert(source, "xls", dir + "/made");
  ASSERT_FALSE(made.empty());
  // What LibreOffice wrote: PROTECT 1 with verifier 0 for the structure and the first sheet.
  const LibreOfficeView before = ReadWithLibreOffice(made, dir + "/before");
  ASSERT_TRUE(before.structure);
  ASSERT_EQ(before.protectedSheets, std::vector<std::string>{"Locked"});

  TXLSWorkbook book;
  ASSERT_EQ(book.Open(made), 1);
  EXPECT_TRUE(book.GetIsProtected());
  EXPECT_FALSE(TXLSBook::Of(book).ProtectState().isPassword());
  ASSERT_EQ(book.GetWorksheets().GetCount(), 2);
  EXPECT_TRUE(book.GetWorksheets().GetSheet(1)->GetIsProtected());
  EXPECT_FALSE(TXLSWorksheet::Of(*book.GetWorksheets().GetSheet(1)).ProtectState().isPassword());
  EXPECT_FALSE(book.GetWorksheets().GetSheet(2)->GetIsProtected());

  const std::string saved = dir + "/saved.xls";
  ASSERT_EQ(book.SaveAs(saved, xlExcel97), 1);
  const auto records = ProtectionRecords(saved);
  ASSERT_EQ(records.size(), 3u);
  const std::vector<std::pair<uint16_t, uint16_t>> noPassword = {{rec::PROTECT, 1}, {rec::PASSWORD, 0}};
  EXPECT_EQ(records[0], noPassword);
  EXPECT_EQ(records[1], noPassword);
  EXPECT_TRUE(records[2].empty());
  // xlrd reads the copy whole; LibreOffice sees the same protection as in its own file.
  EXPECT_EQ(test::XlrdDump(saved), "sheet\t0\tLocked\n0\t0\t0\tn\t1.0\nsheet\t1\tFree\n1\t0\t0\tn\t2.0\n");
  const LibreOfficeView after = ReadWithLibreOffice(saved, dir + "/after");
  EXPECT_TRUE(after.structure);
  EXPECT_EQ(after.protectedSheets, std::vector<std::string>{"Locked"});
}

}  // namespace
}  // namespace tessel
