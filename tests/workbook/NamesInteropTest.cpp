// Defined names against LibreOffice and xlrd: a workbook LibreOffice wrote
// from a flat document (names at both levels with one shared text, a
// constant, a print range, repeated rows, an autofilter) is saved by us as
// BIFF8 and BIFF5; LibreOffice reads our files to the same names, print
// ranges and formulas as its own, and xlrd lists the same names.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "support/TestSupport.h"
#include "tessel/Names.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxNames.h"

namespace tessel {
namespace {

constexpr const char* kFods = R"FODS(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body>
  <office:spreadsheet>
   <table:table table:name="Sheet1" table:print-ranges="Sheet1.A1:C4">
    <table:named-expressions>
     <table:named-range table:name="Shared" table:base-cell-address="$Sheet1.$A$1" table:cell-range-address="$Sheet1.$B$2:.$B$4"/>
    </table:named-expressions>
    <table:table-column table:number-columns-repeated="3"/>
    <table:table-header-rows>
     <table:table-row><table:table-cell office:value-type="string"><text:p>Key</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Val</text:p></table:table-cell><table:table-cell/></table:table-row>
    </table:table-header-rows>
    <table:table-row><table:table-cell office:value-type="string"><text:p>a</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="1"/><table:table-cell table:formula="of:=SUM([.Shared])*Rate" office:value-type="float" office:value="0"/></table:table-row>
    <table:table-row><table:table-cell office:value-type="string"><text:p>b</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="2"/><table:table-cell table:formula="of:=SUM(Shared)" office:value-type="float" office:value="0"/></table:table-row>
    <table:table-row><table:table-cell office:value-type="string"><text:p>c</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="3"/><table:table-cell table:formula="of:=Rate*100" office:value-type="float" office:value="0"/></table:table-row>
   </table:table>
   <table:table table:name="Sheet2">
    <table:table-column table:number-columns-repeated="2"/>
    <table:table-row><table:table-cell office:value-type="float" office:value="5"/><table:table-cell table:formula="of:=SUM(Shared)+Everywhere" office:value-type="float" office:value="0"/></table:table-row>
   </table:table>
   <table:named-expressions>
    <table:named-range table:name="Shared" table:base-cell-address="$Sheet2.$A$1" table:cell-range-address="$Sheet2.$A$1"/>
    <table:named-range table:name="Everywhere" table:base-cell-address="$Sheet1.$A$1" table:cell-range-address="$Sheet1.$B$2:.$B$4"/>
    <table:named-expression table:name="Rate" table:base-cell-address="$Sheet1.$A$1" table:expression="of:=0.07"/>
   </table:named-expressions>
   <table:database-ranges>
    <table:database-range table:name="__Anonymous_Sheet_DB__0" table:target-range-address="Sheet1.A1:Sheet1.B4" table:display-filter-buttons="true"/>
   </table:database-ranges>
  </office:spreadsheet>
 </office:body>
</office:document>
)FODS";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> XlrdNames(const std::string& file) {
  std::string out;
  test::Run(test::Python() + " " + test::Quote(test::ToolPath("xlrd_names.py")) + " " + test::Quote(file) + " 2>&1",
            &out);
  return Lines(out);
}

// What LibreOffice makes of a file's names: its named ranges and
// expressions, the print ranges and the formulas, in document order. (The
// autofilter's drop-downs are sheet records not kept yet; its hidden
// _FilterDatabase name is among the named ranges.)
std::vector<std::string> LibreOfficeView(const std::string& xls, const std::string& dir) {
  const std::string fods = test::LibreOfficeConvert(xls, "fods", dir);
  EXPECT_FALSE(fods.empty()) << xls;
  const std::vector<uint8_t> bytes = test::ReadFile(fods);
  const std::string text(bytes.begin(), bytes.end());
  static const std::regex item(
      R"(<table:named-(range|expression) [^>]*>|table:print-ranges="[^"]*"|table:formula="[^"]*")");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), item); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

TEST(NamesInterop, LibreOfficeAndXlrdReadOurNamesAsTheirOwn) {
  if (!test::HaveTools() || !test::HaveLibreOffice()) GTEST_SKIP() << "needs xlrd and LibreOffice";
  const std::string dir = test::ScratchDir("names-interop");
  const std::string source = dir + "/names.fods";
  ASSERT_TRUE(test::WriteFile(source, std::vector<uint8_t>(kFods, kFods + std::char_traits<char>::length(kFods))));
  const std::string fixture = test::LibreOfficeConvert(source, "xls", dir);
  ASSERT_FALSE(fixture.empty());

  TXLSWorkbook book;
  ASSERT_EQ(book.Open(fixture), 1);
  // The host's view: three workbook names, Sheet1's own Shared and its three built-in names.
  auto names = book.GetNames();
  ASSERT_EQ(names->GetCount(), 3);
  EXPECT_EQ(names->Item(u"Rate")->GetRefersTo(), u"=0.07");
  EXPECT_EQ(names->Item(u"Shared")->GetRefersTo(), u"='Sheet2'!$A$1");
  auto sheet1 = book.GetWorksheets().Get(1)->GetNames();
  ASSERT_EQ(sheet1->GetCount(), 4);
  EXPECT_EQ(sheet1->Item(u"Shared")->GetRefersTo(), u"='Sheet1'!$B$2:$B$4");
  EXPECT_EQ(sheet1->Item(u"Print_Area")->GetRefersTo(), u"='Sheet1'!$A$1:$C$4");
  EXPECT_EQ(sheet1->Item(u"Print_Titles")->GetRefersTo(), u"='Sheet1'!$1:$1");
  EXPECT_FALSE(sheet1->Item(u"_FilterDatabase")->GetVisible());
  // Sheet2 sees the workbook's Shared (Sheet2!A1 = 5), Sheet1 its own (1 + 2 + 3).
  EXPECT_DOUBLE_EQ(book.GetWorksheets().Get(2)->Calculate(u"SUM(Shared)+SUM(Everywhere)").AsDouble(), 11.0);
  EXPECT_DOUBLE_EQ(book.GetWorksheets().Get(1)->Calculate(u"SUM(Shared)*Rate").AsDouble(), 6 * 0.07);

  // The fixture's built-in names come first: the user names' IDs are their record ordinals after them.
  TXLSCustomNames& all = TXLSBook::Of(book).Names();
  EXPECT_EQ(all.GetNameIDByName(u"Everywhere", 0), 4);
  EXPECT_EQ(all.GetNameIDByName(u"Shared", int32_t(book.GetWorksheets().Get(1)->GetSheetID())), 7);

  const std::string biff8 = dir + "/ours8.xls", biff5 = dir + "/ours5.xls";
  ASSERT_EQ(book.SaveAs(biff8, xlExcel97), 1);
  ASSERT_EQ(book.SaveAs(biff5, xlExcel5), 1);

  const std::vector<std::string> expected = XlrdNames(fixture);
  ASSERT_EQ(expected.size(), 7u);
  EXPECT_EQ(XlrdNames(biff8), expected);
  EXPECT_EQ(XlrdNames(biff5), expected);

  const std::vector<std::string> theirs = LibreOfficeView(fixture, test::ScratchDir("names-interop-lo0"));
  ASSERT_GE(theirs.size(), 10u);
  EXPECT_EQ(LibreOfficeView(biff8, test::ScratchDir("names-interop-lo8")), theirs);
  // LibreOffice reads a BIFF5 cell's reference to a name of its own sheet
  // (=SUM(Shared) on Sheet1) as #NAME?; all else is the same.
  std::vector<std::string> biff5View = LibreOfficeView(biff5, test::ScratchDir("names-interop-lo5"));
  std::vector<std::string> expected5 = theirs;
  std::replace(expected5.begin(), expected5.end(), std::string("table:formula=\"of:=SUM(Shared)\""),
               std::string("table:formula=\"of:=SUM(#NAME?)\""));
  EXPECT_EQ(biff5View, expected5);
}

}  // namespace
}  // namespace tessel
