// The SQLite dataset and the export of a real database file made at test
// time, held against xlrd and LibreOffice.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "tessel/DataExport.h"
#include "tessel/SqliteDataset.h"

using namespace tessel;

namespace {

// Runs the Python generator script and returns the path of the new database, or an empty string
// when the script exits with a nonzero code. Callers must test for empty before they open the
// result.
std::string MakeDatabase(const std::string& dir, int rows) {
  const std::string path = dir + "/people.sqlite";
  const int rc = test::Run(test::Python() + " " + test::Quote(test::ToolPath("make_export_db.py")) + " " +
                           test::Quote(path) + " " + std::to_string(rows));
  return rc == 0 ? path : std::string();
}

// The export the interop checks read: grouped by country and city.
void SetUpGroupedExport(TDataToXLS& x, SqliteDataset& data, int rowsPerSheet) {
  // Labels and formats go by field index, so 0, 3 and 4 rely on the column order of the people
  // table under SELECT *.
  data.SetDisplayLabel(0, u"Id #");
  data.SetDisplayFormat(3, u"0.00 SEK");
  data.SetDisplayFormat(4, u"#,##0.00");
  // The exporter is given a pointer to the caller's dataset, so each test declares the dataset
  // before the exporter and it is destroyed after it.
  x.Dataset = &data;
  x.GroupFields = {u"country", u"city"};
  x.SetRowsPerSheet(rowsPerSheet);
  x.HeaderColor = RGBColor(255, 255, 0);
  x.GroupColor = RGBColor(204, 255, 204);
  x.ShortDateFormat = u"dd/MM/yyyy";
}

// An in-memory database with the given statements run.
struct MemoryDb {
  sqlite3* db = nullptr;
  explicit MemoryDb(const char* sql) {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  }
  ~MemoryDb() { sqlite3_close(db); }
};

}  // namespace

// An xls sheet holds at most 65536 rows, so 100000 records cannot fit on one and the export has to
// split. The file is judged twice: by a check of its BIFF structure, then by a script that is
// handed both the database and the xls file.
TEST(SqliteExport, GroupedExportOfAHundredThousandRowsReadsBackExactly) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with xlrd not installed";
  const std::string dir = test::ScratchDir("sqlite_grouped");
  const std::string db = MakeDatabase(dir, 100000);
  ASSERT_FALSE(db.empty());
  SqliteDataset data;
  ASSERT_EQ(data.Open(db, "SELECT * FROM people ORDER BY rowid"), 1) << std::string(data.LastError().begin(), data.LastError().end());
  ASSERT_EQ(data.FieldCount(), 8);
  TDataToXLS x;
  SetUpGroupedExport(x, data, 30000);
  const std::string out = dir + "/people.xls";
  ASSERT_EQ(x.SaveDatasetAs(out), 1);
  EXPECT_EQ(x.GetWorkbook(), nullptr);  // released
  EXPECT_EQ(test::BiffCheck(out), "ok\n");
  std::string report;
  // The 30000 here must equal the rows per sheet given to SetUpGroupedExport above. The exit code
  // is ignored because the captured report decides: anything but "ok" fails the comparison and
  // shows up in the test output.
  test::Run(test::Python() + " " + test::Quote(test::ToolPath("xlrd_export_check.py")) + " " + test::Quote(db) + " " +
                test::Quote(out) + " 30000",
            &report);
  EXPECT_EQ(report, "ok\n");
}

TEST(SqliteExport, LibreOfficeOpensTheGroupsAndValues) {
  if (!test::HaveTools() || !test::HaveLibreOffice()) GTEST_SKIP() << "python3 or soffice not installed";
  const std::string dir = test::ScratchDir("sqlite_libreoffice");
  const std::string db = MakeDatabase(dir, 2000);
  ASSERT_FALSE(db.empty());
  SqliteDataset data;
  ASSERT_EQ(data.Open(db, "SELECT * FROM people ORDER BY rowid"), 1);
  TDataToXLS x;
  SetUpGroupedExport(x, data, 800);
  const std::string out = dir + "/people.xls";
  ASSERT_EQ(x.SaveDatasetAs(out), 1);
  // Flat ODS is one plain XML file, so the checks below can search it as text without unpacking an
  // archive.
  const std::string fods = test::LibreOfficeConvert(out, "fods", dir);
  ASSERT_FALSE(fods.empty());
  const auto bytes = test::ReadFile(fods);
  const std::string text(bytes.begin(), bytes.end());
  // Sheets split at 800 rows: three sheets of 2000 records with their titles.
  EXPECT_NE(text.find("table:name=\"Sheet3\""), std::string::npos);
  // 2000 records at 800 per sheet fill 800, 800 and 400, so a fourth sheet would mean the split
  // went wrong.
  EXPECT_EQ(text.find("table:name=\"Sheet4\""), std::string::npos);
  EXPECT_NE(text.find("<table:table-row-group"), std::string::npos);
  // Texts that look like formulas stay texts; the header label is there.
  EXPECT_NE(text.find("<text:p>=SUM(A1)</text:p>"), std::string::npos);
  // In ODS a formula is stored in an attribute with the "of:" prefix, so finding none proves that
  // =SUM(A1) was not turned into a live formula.
  EXPECT_EQ(text.find("of:=SUM"), std::string::npos);
  EXPECT_NE(text.find("<text:p>Id #</text:p>"), std::string::npos);
}

TEST(SqliteExport, GridLayoutGivesColumnOrderTitlesAndWidths) {
  const std::string dir = test::ScratchDir("sqlite_grid");
  const std::string db = MakeDatabase(dir, 50);
  // An empty path is the only skip condition here: this test reads cells through the library
  // itself and needs neither xlrd nor LibreOffice.
  if (db.empty()) GTEST_SKIP() << "python3 not installed";
  SqliteDataset data;
  ASSERT_EQ(data.Open(db, "SELECT * FROM people ORDER BY rowid"), 1);
  GridLayout grid(&data);
  // The order of the AddColumn calls is the order of the sheet columns. A column without a Caption
  // gets its field name as title, as id and seen show below.
  grid.AddColumn(u"city").Caption = u"City";
  grid.AddColumn(u"id").WidthPx = 100;
  grid.AddColumn(u"score").IsVisible = false;
  grid.AddColumn(u"seen").WidthPx = 200;
  TGridToXLS x;
  x.DBGrid = &grid;
  ASSERT_EQ(x.ExportDBGrid(), 1);
  auto sheet = x.GetWorksheet();
  EXPECT_EQ(sheet->Cells(1, 1)->GetValue(), Variant(u"City"));
  EXPECT_EQ(sheet->Cells(1, 2)->GetValue(), Variant(u"id"));
  EXPECT_EQ(sheet->Cells(1, 3)->GetValue(), Variant(u"seen"));
  // The hidden score column takes no place: seen moves up to column 3 and nothing is left in
  // column 4.
  EXPECT_TRUE(sheet->Cells(1, 4)->GetValue().IsNull());
  // Pixel widths scale in proportion with no fixed padding: 100 px gives 14.33 and 200 px gives
  // twice that, 28.66.
  EXPECT_NEAR(sheet->Cells(1, 2)->GetColumnWidth().ToDouble(), 14.33, 0.01);
  EXPECT_NEAR(sheet->Cells(1, 3)->GetColumnWidth().ToDouble(), 28.66, 0.01);
  EXPECT_EQ(sheet->GetUsedRange()->GetLastRow(), 50);
  EXPECT_TRUE(sheet->Cells(2, 2)->GetValue().IsNumeric());
}

// One column per declared type, with three rows that store the values in different forms, so both
// the type mapping and the conversion of each single value are checked.
TEST(SqliteDataset, TypesFromDeclarationsAndTheThreeDateForms) {
  MemoryDb m(
      "CREATE TABLE t (i INTEGER, big BIGINT, r REAL, s TEXT, b BOOLEAN, d DATE, dt DATETIME, tm TIME,"
      " n NUMERIC, money MONEY, bl BLOB);"
      "INSERT INTO t VALUES (42, 9007199254740993, 1.5, '=1+2', 1, '2024-02-29', 2460369.5, '12:30:15',"
      " 12.25, 3.5, x'00ff');"
      "INSERT INTO t VALUES (-7, 9007199254740992, NULL, 'x', 0, 1700000000, '2024-01-02T03:04:05', 'soon',"
      " NULL, NULL, NULL);"
      "INSERT INTO t VALUES (NULL, NULL, NULL, CAST(x'61ff62' AS TEXT), 'yes', 'not a date', NULL, NULL, NULL,"
      " NULL, NULL);");
  SqliteDataset data;
  // The last two columns are expressions, for which SQLite reports no declared type; they are
  // still expected to come out as Largeint and String.
  ASSERT_EQ(data.Open(m.db, "SELECT *, i * 2 AS twice, s || '!' AS shout FROM t"), 1);
  struct Case {
    const char16_t* name;
    TFieldType type;
  };
  const Case types[] = {
      {u"i", TFieldType::Integer},    {u"big", TFieldType::Largeint}, {u"r", TFieldType::Float},
      {u"s", TFieldType::String},     {u"b", TFieldType::Boolean},    {u"d", TFieldType::Date},
      {u"dt", TFieldType::DateTime},  {u"tm", TFieldType::Time},      {u"n", TFieldType::FMTBcd},
      {u"money", TFieldType::Currency}, {u"bl", TFieldType::Other},   {u"twice", TFieldType::Largeint},
      {u"shout", TFieldType::String},
  };
  for (const Case& c : types) {
    const int i = data.FindField(c.name);
    ASSERT_GE(i, 0);
    // The UTF-16 name is narrowed character by character for the failure message, which is enough
    // for these ASCII names.
    EXPECT_EQ(data.Field(i)->DataType(), c.type) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
  }
  // Reads from the current row at each call, so the same name gives a new value after Next.
  auto value = [&](const char16_t* name) { return data.Field(data.FindField(name))->Value(); };
  // Row 1: exact integers up to 2^53, the nearest double beyond; ISO, Julian and time texts.
  EXPECT_EQ(value(u"i"), Variant(42));
  // The stored 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even
  // one, 2^53.
  EXPECT_EQ(value(u"big").ToDouble(), 9007199254740992.0);
  EXPECT_EQ(value(u"s"), Variant(u"=1+2"));
  EXPECT_EQ(value(u"b"), Variant(true));
  EXPECT_EQ(value(u"d"), Variant::Date(45351));                 // 2024-02-29
  // Serial day 0 is Julian day 2415018.5, so 2460369.5 - 2415018.5 = 45351, the same day as the
  // ISO text in d.
  EXPECT_EQ(value(u"dt"), Variant::Date(45351));                // Julian 2460369.5
  EXPECT_NEAR(value(u"tm").AsDouble(), (12 * 3600 + 30 * 60 + 15) / 86400.0, 1e-12);
  EXPECT_EQ(value(u"n"), Variant(12.25));
  EXPECT_TRUE(value(u"bl").IsNull());
  ASSERT_EQ(data.Next(), 1);
  // Row 2: Unix seconds, ISO with T, text that is no time stays text.
  EXPECT_EQ(value(u"big").ToDouble(), 9007199254740992.0);
  EXPECT_EQ(value(u"b"), Variant(false));
  // 25569 is the serial day of 1970-01-01. 1700000000 / 86400 is about 19675.926, giving
  // 45244.926: the time of day is kept even though the column is declared DATE.
  EXPECT_NEAR(value(u"d").AsDouble(), 1700000000 / 86400.0 + 25569, 1e-9);
  EXPECT_NEAR(value(u"dt").AsDouble(), 45293 + (3 * 3600 + 4 * 60 + 5) / 86400.0, 1e-9);
  EXPECT_EQ(value(u"tm"), Variant(u"soon"));
  EXPECT_TRUE(value(u"r").IsNull());
  ASSERT_EQ(data.Next(), 1);
  // Row 3: invalid UTF-8 is read with U+FFFD; Boolean text; a date text that does not parse.
  EXPECT_EQ(value(u"s"), Variant(u"a\uFFFDb"));
  EXPECT_EQ(value(u"b"), Variant(true));
  EXPECT_EQ(value(u"d"), Variant(u"not a date"));
  EXPECT_TRUE(value(u"i").IsNull());
  // Stepping past the last row still returns 1; the end is reported by Eof, not by the return
  // code.
  ASSERT_EQ(data.Next(), 1);
  EXPECT_TRUE(data.Eof());
}

// A bookmark is the zero-based row position. Going back means running the query again, so the
// ORDER BY matters: it gives the rows the same order on every run.
TEST(SqliteDataset, BookmarksStepAgainAndFirstRunsTheQueryAgain) {
  MemoryDb m("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (10), (20), (30), (40);");
  SqliteDataset data;
  ASSERT_EQ(data.Open(m.db, "SELECT v FROM t ORDER BY v"), 1);
  ASSERT_EQ(data.Next(), 1);
  ASSERT_EQ(data.Next(), 1);
  const auto mark = data.GetBookmark();
  EXPECT_EQ(data.Field(0)->Value(), Variant(30));
  ASSERT_EQ(data.Next(), 1);
  ASSERT_EQ(data.Next(), 1);
  EXPECT_TRUE(data.Eof());
  // Goes back from the end of the data: two steps from the first row lead to 30 again.
  ASSERT_EQ(data.GotoBookmark(mark), 1);
  EXPECT_EQ(data.Field(0)->Value(), Variant(30));
  ASSERT_EQ(data.First(), 1);
  EXPECT_EQ(data.Field(0)->Value(), Variant(10));
  EXPECT_EQ(data.GotoBookmark(1), 1);
  EXPECT_EQ(data.Field(0)->Value(), Variant(20));
}

TEST(SqliteExport, BadInputGivesACodeOrEmptyCellsAndLeavesNoFile) {
  const std::string dir = test::ScratchDir("sqlite_bad");
  const std::string corrupt = dir + "/corrupt.sqlite";
  std::vector<uint8_t> junk(8192);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 131 + 7);
  // Copies 16 bytes, the 15 characters and the closing zero, which together form the SQLite file
  // header. The file thus starts like a real database and only its remaining content is junk.
  std::memcpy(junk.data(), "SQLite format 3", 16);
  ASSERT_TRUE(test::WriteFile(corrupt, junk));
  struct Case {
    std::string file, sql;
  };
  // Each case fails for its own reason. SELECT 1 needs no table, so only the missing file can
  // refuse it, while :memory: opens normally and leaves the fault to the SQL: first a syntax
  // error, then an unknown table.
  const Case refused[] = {
      {dir + "/missing.sqlite", "SELECT 1"},
      {corrupt, "SELECT * FROM people"},
      {":memory:", "SELEKT nothing"},
      {":memory:", "SELECT * FROM no_such_table"},
  };
  for (const Case& c : refused) {
    SqliteDataset data;
    EXPECT_EQ(data.Open(c.file, c.sql), -1) << c.file << " " << c.sql;
    EXPECT_FALSE(data.LastError().empty());
    TDataToXLS x;
    x.Dataset = &data;
    const std::string out = dir + "/out.xls";
    // A dataset that failed to open must also stop the export, before an output file is created.
    EXPECT_EQ(x.SaveDatasetAs(out), -1) << c.file << " " << c.sql;
    EXPECT_FALSE(std::filesystem::exists(out));
  }

  // A blob column and invalid UTF-8: empty cells and replacement characters.
  MemoryDb m("CREATE TABLE t (b BLOB, s TEXT); INSERT INTO t VALUES (x'deadbeef', CAST(x'c328' AS TEXT));");
  SqliteDataset data;
  ASSERT_EQ(data.Open(m.db, "SELECT b, s FROM t"), 1);
  TDataToXLS x;
  x.Dataset = &data;
  ASSERT_EQ(x.ExportDataset(), 1);
  auto sheet = x.GetWorksheet();
  EXPECT_TRUE(sheet->Cells(2, 1)->GetValue().IsNull());
  // The byte c3 announces a two-byte character but 28 does not continue it, so c3 becomes U+FFFD
  // and 28 is read as the parenthesis it is. Row 1 holds the titles, hence row 2.
  EXPECT_EQ(sheet->Cells(2, 2)->GetValue(), Variant(u"\uFFFD("));
  const std::string out = dir + "/blob.xls";
  EXPECT_EQ(x.SaveAs(out), 1);
}
