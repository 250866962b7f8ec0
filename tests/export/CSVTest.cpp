#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/qxCSV.h"
#include "support/TestSupport.h"

namespace tessel {
namespace {

std::string Save(TXLSCSVSaver& s, const Variant& v) {
  TMemoryStream out;
  EXPECT_EQ(s.SaveAs(out, v), 1);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

TEST(CSVSaver, TwoByTwoExample) {
  Variant v = Variant::Table({{1, u"a b"}, {true, Variant::Null()}});
  TXLSCSVSaver csv;
  EXPECT_EQ(Save(csv, v), "1,\"a b\"\r\nTrue,\r\n");
}

TEST(CSVSaver, QuotesWhatNeedsIt) {
  struct Case {
    bool tsv;
    Variant value;
    const char* text;
  };
  const Case cases[] = {
      {false, u"say \"hi\"", "\"say \"\"hi\"\"\"\r\n"},
      {false, u"a,b", "\"a,b\"\r\n"},
      {false, u" lead", "\" lead\"\r\n"},
      {false, u"a\tb", "a\tb\r\n"},
      {true, u"a,b", "a,b\r\n"},
      {true, u"a\tb", "\"a\tb\"\r\n"},
      {true, u"line\nbreak", "\"line\nbreak\"\r\n"},
      {false, Variant(), "\r\n"},
      {false, Variant(2.5), "2.5\r\n"},
      {false, Variant::Error(7), "#DIV/0!\r\n"},
      {false, u"caf\u00E9", "caf\xE9\r\n"},
  };
  for (const Case& c : cases) {
    TXLSCSVSaver csv;
    TXLSTSVSaver tsv;
    EXPECT_EQ(Save(c.tsv ? static_cast<TXLSCSVSaver&>(tsv) : csv, c.value), c.text) << c.text;
  }
}

TEST(CSVSaver, ShapesAndUnicode) {
  TXLSCSVSaver csv;
  EXPECT_EQ(Save(csv, Variant::List({1, 2, 3})), "1,2,3\r\n");
  EXPECT_EQ(Save(csv, Variant::Table({{1}, {2}})), "1\r\n2\r\n");  // line state starts afresh each time
  TXLSCSVSaver wide(true);
  const std::string w = Save(wide, Variant::List({u"\u20AC", 1}));
  EXPECT_EQ(w, std::string("\xFF\xFE\xAC\x20,\0" "1\0\r\0\n\0", 12));
}

TEST(CSVSaver, ThreeDimensionsWriteNothing) {
  auto a = std::make_shared<VariantArray>(std::vector<int>{0, 0, 0}, std::vector<int>{1, 1, 1});
  TXLSCSVSaver csv(true);
  TMemoryStream out;
  EXPECT_EQ(csv.SaveAs(out, Variant(a)), -1);
  EXPECT_TRUE(out.Bytes().empty());
  const std::string dir = test::ScratchDir("csv_3d");
  const std::string file = dir + "/kept.csv";
  test::WriteFile(file, {'o', 'l', 'd'});
  EXPECT_EQ(csv.SaveAs(file, Variant(a)), -1);
  EXPECT_EQ(test::ReadFile(file), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(csv.SaveAs(dir + "/no/such/dir/x.csv", Variant(1)), -1);
  EXPECT_EQ(csv.SaveAs(file, Variant(1)), 1);
  EXPECT_EQ(test::ReadFile(file), (std::vector<uint8_t>{0xFF, 0xFE, '1', 0, '\r', 0, '\n', 0}));
}

}  // namespace
}  // namespace tessel
