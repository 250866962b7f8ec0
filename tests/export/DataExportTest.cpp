// TDataToXLS and TGridToXLS over a dataset held in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "tessel/DataExport.h"
#include "tessel/Format.h"
#include "tessel/Workbook.h"

using namespace tessel;

namespace {

class MemDataset;

// A field holds no value of its own: Value() asks the owning dataset for the record under its
// cursor. FOwner is a plain pointer, so the dataset has to outlive the field and keep its address.
class MemField final : public IField {
 public:
  MemField(MemDataset* owner, int index, std::u16string name, TFieldType type)
      : FOwner(owner), FIndex(index), FName(std::move(name)), FType(type) {}
  // Label, Format and the other public members are set directly by the tests to stand for a
  // field's display settings.
  std::u16string Label, Format;
  bool IsVisible = true;
  int Width = 0;
  TAlignment Align = TAlignment::LeftJustify;

  std::u16string FieldName() const override { return FName; }
  std::u16string DisplayLabel() const override { return Label.empty() ? FName : Label; }
  bool Visible() const override { return IsVisible; }
  int DisplayWidth() const override { return Width; }
  TFieldType DataType() const override { return FType; }
  std::u16string DisplayFormat() const override { return Format; }
  TAlignment Alignment() const override { return Align; }
  Variant Value() const override;
  // The Yes and No given here are the texts that the Boolean test looks for in the cells; an empty
  // or Null value gives an empty text.
  std::u16string DisplayText() const override {
    const Variant v = Value();
    if (v.IsBoolean()) return v.AsBoolean() ? u"Yes" : u"No";
    return v.IsEmptyOrNull() ? std::u16string() : v.ToString();
  }
  std::u16string EditText() const override { return DisplayText(); }

 private:
  MemDataset* FOwner;
  int FIndex;
  std::u16string FName;
  TFieldType FType;
};

// A cursor over rows in memory. The public members let a test set the starting record, make a move
// fail, and check afterwards that the export put everything back.
class MemDataset final : public IDataset {
 public:
  MemDataset(std::vector<std::pair<std::u16string, TFieldType>> fields, std::vector<std::vector<Variant>> rows)
      : Rows(std::move(rows)) {
    // The number of fields added so far is the new field's index, so fields and row values share
    // one order. Each field keeps this object's address, so a MemDataset must not be moved; Places
    // and Numbers return one built in place.
    for (auto& [name, type] : fields)
      Fields.push_back(std::make_unique<MemField>(this, static_cast<int>(Fields.size()), name, type));
  }
  std::vector<std::unique_ptr<MemField>> Fields;
  std::vector<std::vector<Variant>> Rows;
  // Zero-based record number; it equals Rows.size() or more once the cursor is past the last
  // record.
  int Pos = 0;
  // The default -1 is never reached, because Next() raises Pos before comparing.
  int FailAt = -1;    // Next() onto this record fails
  int Disabled = 0;   // DisableControls minus EnableControls

  MemField& F(int i) { return *Fields[static_cast<size_t>(i)]; }
  int FieldCount() const override { return static_cast<int>(Fields.size()); }
  IField* Field(int index) override {
    return index >= 0 && index < FieldCount() ? Fields[static_cast<size_t>(index)].get() : nullptr;
  }
  int First() override {
    Pos = 0;
    return 1;
  }
  int Next() override {
    // Pos has already moved when the failure is returned, so the caller has to restore the cursor
    // itself.
    if (++Pos == FailAt) return -1;
    return 1;
  }
  bool Eof() const override { return Pos >= static_cast<int>(Rows.size()); }
  // A bookmark is the record number, which lets tests check a restored cursor by comparing Pos.
  TBookmark GetBookmark() override { return Pos; }
  int GotoBookmark(TBookmark b) override {
    Pos = static_cast<int>(b);
    return 1;
  }
  void DisableControls() override { ++Disabled; }
  void EnableControls() override { --Disabled; }
  // Past the end a field reads as Null instead of indexing beyond the rows.
  Variant At(int field) const {
    return Eof() ? Variant::Null() : Rows[static_cast<size_t>(Pos)][static_cast<size_t>(field)];
  }
};

// Defined down here because At() needs the complete MemDataset.
Variant MemField::Value() const { return FOwner->At(FIndex); }

// Country, City, Amount: three countries, cities changing inside them.
MemDataset Places() {
  // Five records in which Bergen changes to Oslo inside Norway, and then country and city change
  // together, so both kinds of group change occur.
  return MemDataset({{u"Country", TFieldType::String}, {u"City", TFieldType::String}, {u"Amount", TFieldType::Integer}},
                    {{u"Norway", u"Bergen", 1},
                     {u"Norway", u"Bergen", 2},
                     {u"Norway", u"Oslo", 3},
                     {u"Sweden", u"Lund", 4},
                     {u"Sweden", u"Lund", 5}});
}

MemDataset Numbers(int count) {
  std::vector<std::vector<Variant>> rows;
  // Names follow the number: record 1 is "rb", record 3 is "rd", and 26 comes round to "ra".
  for (int i = 1; i <= count; ++i) rows.push_back({i, std::u16string(u"r") + char16_t(u'a' + i % 26)});
  return MemDataset({{u"N", TFieldType::Integer}, {u"Name", TFieldType::String}}, std::move(rows));
}

// Null gets a visible text of its own so that it cannot be mistaken for an empty string.
std::u16string Text(const Variant& v) { return v.IsString() ? v.AsString() : v.IsNull() ? u"<null>" : v.ToString(); }

}  // namespace

TEST(DataToXLS, PlacesTheExportByStartOffsetsAndTheUsedRange) {
  struct Case {
    const char* what;
    int startRow, startCol;
    std::vector<std::pair<int, int>> cellsBefore;  // 1-based cells with a value before the export
    bool newSheet;
    int row, col;                                  // ExportDataset's Row and Col
    int headerRow, headerCol;                      // 1-based, on the last sheet
    int sheets;
  };
  // With values down to row 6 and two start rows, rows 7 and 8 stay empty and the header lands in
  // row 9. A given row 10 and column 3 are 0-based, hence D11, and the start offsets of 5 play no
  // part. With row 65535 used, a header in the last row would leave none for a record, so a second
  // sheet is added.
  const Case cases[] = {
      {"new workbook", 0, 0, {}, true, -1, -1, 1, 1, 1},
      {"start offsets on a new sheet", 2, 1, {}, true, -1, -1, 3, 2, 1},
      {"below the used range", 2, 0, {{4, 1}, {6, 3}}, false, -1, -1, 9, 1, 1},
      {"a lone title in A1 is kept", 0, 0, {{1, 1}}, false, -1, -1, 2, 1, 1},
      {"given row and column", 5, 5, {{1, 1}}, false, 10, 3, 11, 4, 1},
      {"no room below the used range", 0, 0, {{65535, 1}}, false, -1, -1, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXLSWorkbook book;
    auto sheet = book.Sheets().Add();
    for (auto [r, col] : c.cellsBefore) sheet->Cells(r, col)->SetValue(Variant(u"before"));
    MemDataset data = Numbers(3);
    TDataToXLS x;
    x.Dataset = &data;
    x.SetWorkbook(&book);
    x.SetWorksheet(sheet);
    x.StartRow = static_cast<uint16_t>(c.startRow);
    x.StartCol = static_cast<uint16_t>(c.startCol);
    ASSERT_EQ(x.ExportDataset(c.newSheet && !c.cellsBefore.empty(), c.row, c.col), 1);
    ASSERT_EQ(book.Sheets().GetCount(), c.sheets);
    // The sheet collection counts from 1, so the expected number of sheets is also the index of
    // the last one.
    auto last = book.Sheets()[c.sheets];
    EXPECT_EQ(last->Cells(c.headerRow, c.headerCol)->GetValue(), Variant(u"N"));
    EXPECT_EQ(last->Cells(c.headerRow + 1, c.headerCol)->GetValue(), Variant(1.0));
    // The third record sits three rows below the header, and its name is "rd".
    EXPECT_EQ(last->Cells(c.headerRow + 3, c.headerCol + 1)->GetValue(), Variant(u"rd"));
    // What was on the sheet before the export must still be there.
    for (auto [r, col] : c.cellsBefore) EXPECT_EQ(sheet->Cells(r, col)->GetValue(), Variant(u"before"));
  }
}

TEST(DataToXLS, SecondExportLeavesStartRowEmptyRowsBelowTheFirst) {
  MemDataset data = Numbers(3);
  TDataToXLS x;
  x.Dataset = &data;
  x.StartRow = 2;
  ASSERT_EQ(x.ExportDataset(), 1);  // header in row 3, records 4..6
  // Passing false continues on the same sheet: the first export ends in row 6, rows 7 and 8 stay
  // empty for StartRow, and the second header is in row 9.
  ASSERT_EQ(x.ExportDataset(false), 1);
  auto s = x.GetWorksheet();
  EXPECT_EQ(s->Cells(3, 1)->GetValue(), Variant(u"N"));
  EXPECT_TRUE(s->Cells(7, 1)->GetValue().IsNull());
  EXPECT_TRUE(s->Cells(8, 1)->GetValue().IsNull());
  EXPECT_EQ(s->Cells(9, 1)->GetValue(), Variant(u"N"));
  EXPECT_EQ(s->Cells(10, 1)->GetValue(), Variant(1.0));
  EXPECT_EQ(x.GetWorkbook()->GetWorksheets().GetCount(), 1);
}

// Bad input is told by the code: -1 without a dataset, -2 when the table does not fit on the
// sheet.
TEST(DataToXLS, RefusesBeforeWritingAnything) {
  struct Case {
    const char* what;
    bool dataset;
    int startCol, row, col;
    int code;
  };
  // Rows and columns are 0-based here. Column 255 is IV, which exists, but Numbers has two fields
  // and the second would fall outside. Row 65535 is the last one and could take the header, but no
  // record below it.
  const Case cases[] = {
      {"no dataset", false, 0, -1, -1, -1},
      {"column off the sheet", true, 0, 0, 256, -2},
      {"columns past IV", true, 0, 0, 255, -2},
      {"start column leaves no room", true, 255, -1, -1, -2},
      {"row off the sheet", true, 0, 65536, 0, -2},
      {"no room for a record below the header", true, 0, 65535, 0, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemDataset data = Numbers(2);
    TDataToXLS x;
    if (c.dataset) x.Dataset = &data;
    x.StartCol = static_cast<uint16_t>(c.startCol);
    EXPECT_EQ(x.ExportDataset(true, c.row, c.col), c.code);
    // The refusal has to come before a workbook is created and must leave the dataset's controls
    // enabled.
    EXPECT_EQ(x.GetWorkbook(), nullptr);
    EXPECT_EQ(data.Disabled, 0);
  }
}

TEST(DataToXLS, RowsPerSheetSplitsAndRepeatsTheHeader) {
  MemDataset data = Numbers(20);
  TDataToXLS x;
  x.Dataset = &data;
  // One row past StartRow would hold the header and no record. This value and the one above the
  // sheet's limit leave the default of 65535 in place.
  x.SetRowsPerSheet(x.StartRow + 1);  // ignored
  x.SetRowsPerSheet(70000);           // ignored
  EXPECT_EQ(x.GetRowsPerSheet(), 65535);
  // The limit counts the header row, so a sheet takes 9 records and 20 are split into 9, 9 and 2.
  x.SetRowsPerSheet(10);
  int newSheets = 0;
  x.AfterNewSheet = [&](TXLSExportComponent&, IXLSWorksheet&) { ++newSheets; };
  ASSERT_EQ(x.ExportDataset(), 1);
  IXLSWorkSheets& sheets = x.GetWorkbook()->GetWorksheets();
  ASSERT_EQ(sheets.GetCount(), 3);
  // The event is raised for the first sheet too, not just for those added by the split.
  EXPECT_EQ(newSheets, 3);
  const int perSheet[] = {9, 9, 2};
  int n = 1;
  for (int i = 1; i <= 3; ++i) {
    auto s = sheets[i];
    EXPECT_EQ(s->Cells(1, 1)->GetValue(), Variant(u"N"));
    EXPECT_EQ(s->GetUsedRange()->GetLastRow(), perSheet[i - 1]);  // 0-based last row = records
    // The counter runs on across the sheets, so a record lost or repeated at a split shows up.
    for (int r = 0; r < perSheet[i - 1]; ++r) EXPECT_EQ(s->Cells(2 + r, 1)->GetValue(), Variant(double(n++)));
  }
  EXPECT_EQ(sheets[1]->GetWorkSheetName(), u"Sheet1");
}

TEST(DataToXLS, GroupTitlesAndOutlineLevels) {
  struct Case {
    bool clear;
    std::vector<std::u16string> rows;  // column A | B | C of each sheet row from 2 on
  };
  // When the country changes, both titles are written; when just the city changes, the country
  // title is not repeated. The two cases differ in whether the record rows repeat the group
  // values.
  const Case cases[] = {
      {true, {u"Norway||", u"|Bergen|", u"||1", u"||2", u"|Oslo|", u"||3", u"Sweden||", u"|Lund|", u"||4", u"||5"}},
      {false,
       {u"Norway||", u"|Bergen|", u"Norway|Bergen|1", u"Norway|Bergen|2", u"|Oslo|", u"Norway|Oslo|3", u"Sweden||",
        u"|Lund|", u"Sweden|Lund|4", u"Sweden|Lund|5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clear);
    MemDataset data = Places();
    TDataToXLS x;
    x.Dataset = &data;
    // Field names match without regard to case, and a name the dataset does not have is passed
    // over.
    x.GroupFields = {u"country", u"City", u"NoSuchField"};
    x.ClearGroupFields = c.clear;
    std::vector<int> groupEvents;
    // The row range reaches to the last exported column, C, which is index 2, while the cell range
    // starts in the column of the group field, here equal to the group's index.
    x.AfterGroup = [&](TXLSExportComponent&, int index, IXLSRange& row, IXLSRange& cell) {
      groupEvents.push_back(index);
      EXPECT_EQ(row.GetLastCol(), 2);
      EXPECT_EQ(cell.GetFirstCol(), static_cast<uint8_t>(index));
    };
    ASSERT_EQ(x.ExportDataset(), 1);
    auto s = x.GetWorksheet();
    for (size_t i = 0; i < c.rows.size(); ++i) {
      std::u16string got;
      for (int col = 1; col <= 3; ++col) {
        const Variant v = s->Cells(static_cast<int>(i) + 2, col)->GetValue();
        if (col > 1) got += u'|';
        if (!v.IsNull()) got += Text(v);
      }
      EXPECT_EQ(got, c.rows[i]) << "row " << i + 2;
    }
    // Norway and Bergen, then Oslo alone, then Sweden and Lund.
    EXPECT_EQ(groupEvents, (std::vector<int>{0, 1, 1, 0, 1}));
    // Titles bold at 12 points; the levels are checked on a saved file.
    EXPECT_TRUE(s->Cells(2, 1)->GetFont()->GetBold());
    EXPECT_EQ(s->Cells(2, 1)->GetFont()->GetSize(), 12);
    EXPECT_FALSE(s->Cells(4, 3)->GetFont()->GetBold());
    // 0 places the summary above the details, as each title stands above its records.
    EXPECT_EQ(s->GetOutline().GetSummaryRow(), 0);
  }
}

// The levels are read back from the file by xlrd. Rows without stored row information are printed
// as level 0.
TEST(DataToXLS, GroupLevelsInTheSavedFile) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3 with xlrd not installed";
  MemDataset data = Places();
  TDataToXLS x;
  x.Dataset = &data;
  x.GroupFields = {u"Country", u"City"};
  const std::string dir = test::ScratchDir("data_levels");
  // One call exports the dataset and writes the file.
  ASSERT_EQ(x.SaveDatasetAs(dir + "/levels.xls"), 1);
  std::string out;
  test::Run(test::Python() + " -c " +
                test::Quote("import xlrd,sys\nb=xlrd.open_workbook(sys.argv[1],formatting_info=True)\ns=b.sheet_by_index(0)\n"
                            "print(' '.join(str(s.rowinfo_map[r].outline_level if r in s.rowinfo_map else 0)"
                            " for r in range(s.nrows)))") +
                " " + test::Quote(dir + "/levels.xls"),
            &out);
  // Header; Norway, Bergen, 1, 2, Oslo, 3; Sweden, Lund, 4, 5.
  EXPECT_EQ(out, "0 0 1 2 2 1 2 0 1 2 2\n");
}

TEST(DataToXLS, TitlesAndTheirRecordStartTheNextSheetTogether) {
  MemDataset data = Places();
  TDataToXLS x;
  x.Dataset = &data;
  x.GroupFields = {u"Country", u"City"};
  // Five rows including the header, which leaves four for titles and records.
  x.SetRowsPerSheet(5);
  ASSERT_EQ(x.ExportDataset(), 1);
  IXLSWorkSheets& sheets = x.GetWorkbook()->GetWorksheets();
  // Sheet 1: header, Norway, Bergen, 1, 2 (row 5). Oslo's title and record
  // would pass row 5: sheet 2 repeats both titles.
  ASSERT_EQ(sheets.GetCount(), 3);
  EXPECT_EQ(sheets[1]->Cells(5, 3)->GetValue(), Variant(2.0));
  EXPECT_EQ(sheets[2]->Cells(2, 1)->GetValue(), Variant(u"Norway"));
  EXPECT_EQ(sheets[2]->Cells(3, 2)->GetValue(), Variant(u"Oslo"));
  EXPECT_EQ(sheets[2]->Cells(4, 3)->GetValue(), Variant(3.0));
  EXPECT_EQ(sheets[3]->Cells(2, 1)->GetValue(), Variant(u"Sweden"));
  EXPECT_EQ(sheets[3]->Cells(5, 3)->GetValue(), Variant(5.0));
  // GetLastRow is 0-based, so 4 means row 5, the limit.
  for (int i = 1; i <= 3; ++i) EXPECT_LE(sheets[i]->GetUsedRange()->GetLastRow(), 4);
}

TEST(DataToXLS, NumberFormatsByFieldType) {
  struct Case {
    TFieldType type;
    const char16_t* display;
    Variant value;
    const char16_t* format;
  };
  // Without a display format, a DateTime on a whole day gets the date alone and one with a
  // fraction gets the time as well. In display formats nn becomes mm, zzz becomes 000, and the
  // am/pm marks become AM/PM. A literal s is escaped, since it would mean seconds, except in the
  // Currency case, whose format is kept as given. A String field ignores its display format.
  const Case cases[] = {
      {TFieldType::Date, u"", Variant::Date(45351), u"dd/MM/yyyy"},
      {TFieldType::DateTime, u"", Variant::Date(45351.5), u"dd/MM/yyyy h:mm AM/PM"},
      {TFieldType::DateTime, u"", Variant::Date(45351), u"dd/MM/yyyy"},
      {TFieldType::Time, u"hh:nn:ss.zzz ampm", Variant::Date(0.25), u"hh:mm:ss.000 AM/PM"},
      {TFieldType::Time, u"", Variant::Date(0.25), u"h:mm AM/PM"},
      {TFieldType::DateTime, u"yyyy-mm-dd hh:nn a/p", Variant::Date(45351.5), u"yyyy-mm-dd hh:mm AM/PM"},
      {TFieldType::Float, u"#,##0.00 SEK", Variant(12.5), u"#,##0.00 \\SEK"},
      {TFieldType::Integer, u"0 units", Variant(3), u"0 unit\\s"},
      {TFieldType::Integer, u"", Variant(3), u"General"},
      {TFieldType::Currency, u"", Variant(3.25), u"#,##0.00"},
      {TFieldType::Currency, u"0.0 SEK", Variant(3.25), u"0.0 SEK"},
      {TFieldType::String, u"0.00", Variant(u"=1+2"), u"General"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format, c.format + std::char_traits<char16_t>::length(c.format)));
    MemDataset data({{u"F", c.type}}, {{c.value}});
    data.F(0).Format = c.display;
    TDataToXLS x;
    x.Dataset = &data;
    // Takes the place of the missing display format in the date cases, so the result does not
    // depend on the machine's settings.
    x.ShortDateFormat = u"dd/MM/yyyy";
    ASSERT_EQ(x.ExportDataset(), 1);
    auto cell = x.GetWorksheet()->Cells(2, 1);
    EXPECT_EQ(cell->GetNumFormat(), c.format);
    // The text "=1+2" from a String field has to stay text, unlike a value set through the cell
    // itself.
    EXPECT_FALSE(cell->GetHasFormula());
    if (c.type == TFieldType::String) {
      EXPECT_EQ(cell->GetValue(), Variant(u"=1+2"));
    }
  }
}

TEST(DataToXLS, BooleanAsEditTextOrAsBoolean) {
  for (bool disable : {false, true}) {
    MemDataset data({{u"B", TFieldType::Boolean}}, {{true}, {false}, {Variant::Null()}});
    TDataToXLS x;
    x.Dataset = &data;
    // Switching off number formats also switches the Boolean from the field's edit text to a real
    // Boolean value. A Null gives an empty cell either way.
    if (disable) x.DisableFormat.Include(foNumberFormat);
    ASSERT_EQ(x.ExportDataset(), 1);
    auto s = x.GetWorksheet();
    EXPECT_EQ(s->Cells(2, 1)->GetValue(), disable ? Variant(true) : Variant(u"Yes"));
    EXPECT_EQ(s->Cells(3, 1)->GetValue(), disable ? Variant(false) : Variant(u"No"));
    EXPECT_TRUE(s->Cells(4, 1)->GetValue().IsNull());
  }
}

TEST(DataToXLS, HeaderTextsFontsAndBorders) {
  struct Case {
    THeaderSource source;
    Variant text;
  };
  // The label differs from the field name so that the two sources can be told apart, and hsEmpty
  // must leave the cell without a value.
  const Case cases[] = {{hsFieldName, Variant(u"N")}, {hsDisplayLabel, Variant(u"Number")}, {hsEmpty, Variant::Null()}};
  for (const Case& c : cases) {
    MemDataset data = Numbers(1);
    data.F(0).Label = u"Number";
    // The display width is in characters and becomes the column width, as checked below.
    data.F(0).Width = 20;
    TDataToXLS x;
    x.Dataset = &data;
    x.HeaderSource = c.source;
    x.HeaderColor = RGBColor(255, 255, 0);
    x.HeaderBorderStyle = BorderStyleSingleThick;
    x.DetailBorderStyle = BorderStyleSingleThin;
    x.DetailBorderColor = RGBColor(255, 0, 0);
    ASSERT_EQ(x.ExportDataset(), 1);
    auto s = x.GetWorksheet();
    auto h = s->Cells(1, 1);
    EXPECT_EQ(h->GetValue(), c.text);
    // Empty or not, the header is formatted.
    EXPECT_TRUE(h->GetFont()->GetBold());
    EXPECT_EQ(h->GetInterior()->GetColor(), RGBColor(255, 255, 0));
    EXPECT_EQ(h->GetHAlign(), xlHAlignCenter);
    EXPECT_EQ(h->GetVAlign(), xlVAlignCenter);
    EXPECT_EQ(h->GetBorders()->GetBorder(xlEdgeBottom)->GetWeight(), xlThick);
    EXPECT_NEAR(h->GetColumnWidth().ToDouble(), 20, 0.01);
    auto d = s->Cells(2, 1);
    EXPECT_FALSE(d->GetFont()->GetBold());
    EXPECT_EQ(d->GetInterior()->GetPattern(), xlPatternNone);
    for (int edge : {xlEdgeLeft, xlEdgeRight, xlEdgeBottom}) {
      EXPECT_EQ(d->GetBorders()->GetBorder(edge)->GetWeight(), xlThin);
      EXPECT_EQ(d->GetBorders()->GetBorder(edge)->GetColor(), RGBColor(255, 0, 0));
    }
    // The header's line below it counts as the record's top edge and stays.
    EXPECT_EQ(d->GetBorders()->GetBorder(xlEdgeTop)->GetWeight(), xlThick);
  }
}

// Formats a cell takes from the per-column cache are those the object model
// gives it: every record on its own (each its first of a kind) against one export.
TEST(DataToXLS, CachedFormatsAreTheOnesTheObjectModelGives) {
  // The records mix what changes a cell's format within one column: dates with and without a time,
  // texts with and without a line break, and Nulls.
  MemDataset data({{u"T", TFieldType::String}, {u"When", TFieldType::DateTime}, {u"X", TFieldType::Float}},
                  {{u"a", Variant::Date(1.5), 1.0},
                   {u"line\nbreak", Variant::Date(2), Variant::Null()},
                   {Variant::Null(), Variant::Null(), 2.0},
                   {u"b", Variant::Date(3.25), 3.0},
                   {u"c", Variant::Date(4), 4.0},
                   {u"d\ne", Variant::Date(5.5), Variant::Null()}});
  data.F(2).Format = u"0.0 SEK";
  TXLSWorkbook book;
  auto whole = book.Sheets().Add();
  auto single = book.Sheets().Add();
  // Both sheets get the same earlier formats. A cell's result depends on what it already had, so
  // without this the comparison below would not cover cached formats on such cells.
  for (auto& s : {whole, single}) {
    s->FGetRowColRange(5, 1, 5, 256)->GetInterior()->SetColor(RGBColor(0, 0, 255));  // a row with a format
    s->Cells(4, 2)->GetBorders()->GetBorder(xlEdgeTop)->SetLineStyle(xlDouble);     // a top edge already set
  }
  auto configure = [](TDataToXLS& x) {
    x.DetailBorderStyle = BorderStyleSingleHair;
    x.DetailColor = RGBColor(255, 255, 153);
    x.DetailFont.Styles = static_cast<uint8_t>(TFontStyle::Italic);
  };
  TDataToXLS x;
  configure(x);
  x.Dataset = &data;
  x.SetWorkbook(&book);
  x.SetWorksheet(whole);
  // Row 0 and column 0 put the header in row 1 and the six records in rows 2 to 7.
  ASSERT_EQ(x.ExportDataset(false, 0, 0), 1);
  // Each record is exported by a new component, so nothing is cached from the record before.
  // Without a header, record i goes to 0-based row i + 1, the same row it has on the other sheet.
  for (int i = 0; i < 6; ++i) {
    MemDataset one({{u"T", TFieldType::String}, {u"When", TFieldType::DateTime}, {u"X", TFieldType::Float}},
                   {data.Rows[static_cast<size_t>(i)]});
    one.F(2).Format = u"0.0 SEK";
    TDataToXLS y;
    configure(y);
    y.Dataset = &one;
    y.SetWorkbook(&book);
    y.SetWorksheet(single);
    y.SetExportHeader(false);
    ASSERT_EQ(y.ExportDataset(false, i + 1, 0), 1);
  }
  for (int r = 2; r <= 7; ++r)
    for (int c = 1; c <= 3; ++c) {
      // Format indexes can be compared because both sheets belong to one workbook; equal indexes
      // mean the same format.
      EXPECT_EQ(whole->Cells(r, c)->XFIndex(), single->Cells(r, c)->XFIndex()) << r << "," << c;
      EXPECT_EQ(whole->Cells(r, c)->GetValue(), single->Cells(r, c)->GetValue()) << r << "," << c;
    }
  // Row 7 holds "d\ne", whose line break turns wrapping on.
  EXPECT_EQ(whole->Cells(7, 1)->GetWrapText(), Variant(true));
}

TEST(DataToXLS, SaveDatasetAsChoosesTheFormatByTheName) {
  const std::string dir = test::ScratchDir("data_saveas");
  struct Case {
    const char* name;
    std::string start;
  };
  // The extension is matched without regard to case, and an unknown one falls back to the workbook
  // format. The four bytes D0 CF 11 E0 begin a compound file, the container of .xls.
  const Case cases[] = {{"out.HTML", "<"}, {"out.htm", "<"}, {"out.xls", "\xD0\xCF\x11\xE0"}, {"out.data", "\xD0\xCF\x11\xE0"}};
  for (const Case& c : cases) {
    MemDataset data = Numbers(2);
    TDataToXLS x;
    x.Dataset = &data;
    const std::string path = dir + "/" + c.name;
    ASSERT_EQ(x.SaveDatasetAs(path), 1) << c.name;
    const auto bytes = test::ReadFile(path);
    // The smaller of the two sizes is used so that a file that is too short fails the comparison
    // instead of being read past its end.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min(bytes.size(), c.start.size())), c.start) << c.name;
    // SaveDatasetAs leaves no workbook behind in the component, unlike ExportDataset.
    EXPECT_EQ(x.GetWorkbook(), nullptr);
  }
  TDataToXLS none;
  // SaveAs writes an earlier export, and this component has made none.
  EXPECT_EQ(none.SaveAs(dir + "/none.xls"), -1);
}

TEST(DataToXLS, SaveDatasetAsRtfGoesThroughTheRtfWriter) {
  const std::string dir = test::ScratchDir("data_rtf");
  MemDataset data = Numbers(2);
  TDataToXLS x;
  x.Dataset = &data;
  const int r = x.SaveDatasetAs(dir + "/out.RTF");
  if (r == -1) GTEST_SKIP() << "the workbook's RTF save is not available";
  ASSERT_EQ(r, 1);
  const auto bytes = test::ReadFile(dir + "/out.RTF");
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 5)), "{\\rtf");
}

TEST(DataToXLS, AbortAndDatasetErrorsRestoreTheCursorAndWriteNoFile) {
  const std::string dir = test::ScratchDir("data_abort");
  struct Case {
    const char* what;
    bool abortInCell, failNext;
    int code;
  };
  const Case cases[] = {
      {"abort in AfterCell", true, false, -100},
      {"dataset fails part way", false, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemDataset data = Numbers(10);
    // The cursor starts away from the first record, so that putting it back differs from rewinding
    // it.
    data.Pos = 4;
    if (c.failNext) data.FailAt = 3;
    TDataToXLS x;
    x.Dataset = &data;
    int cells = 0;
    if (c.abortInCell)
      x.AfterCell = [&](TDataToXLS& sender, IXLSRange&, int row, int, IField&) {
        ++cells;
        // The row is 0-based with the header in row 0. Rows 1 and 2 give two cells each and the
        // first cell of row 3 aborts, which makes the five calls expected below.
        if (row == 3) sender.Abort();
      };
    const std::string path = dir + "/out.xls";
    // SaveDatasetAs reports an abort as -100 and a dataset failure as -1; no exception leaves it.
    EXPECT_EQ(x.SaveDatasetAs(path), c.code);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(data.Pos, 4);
    EXPECT_EQ(data.Disabled, 0);
    EXPECT_EQ(x.GetWorkbook(), nullptr);
    if (c.abortInCell) {
      EXPECT_EQ(cells, 5);
    }
  }
  // ExportDataset lets the abort through, with the cursor back.
  MemDataset data = Numbers(5);
  data.Pos = 2;
  TDataToXLS x;
  x.Dataset = &data;
  x.AfterRow = [](TXLSExportComponent& sender, IXLSRange&, int) { sender.Abort(); };
  // ExportDataset throws instead of returning a code, so callers have to catch EAbort, but the
  // cursor and the controls are restored first.
  EXPECT_THROW(x.ExportDataset(), EAbort);
  EXPECT_EQ(data.Pos, 2);
  EXPECT_EQ(data.Disabled, 0);
}

TEST(DataToXLS, EventsSeeTheRangesWritten) {
  MemDataset data = Numbers(5);
  TDataToXLS x;
  x.Dataset = &data;
  x.StartRow = 1;
  x.StartCol = 2;
  std::vector<std::string> seen;
  // Writes a range as first row:column-last row:column, all 0-based.
  auto where = [](IXLSRange& r) {
    return std::to_string(r.GetFirstRow()) + ":" + std::to_string(r.GetFirstCol()) + "-" +
           std::to_string(r.GetLastRow()) + ":" + std::to_string(r.GetLastCol());
  };
  x.AfterTitles = [&](TXLSExportComponent&, IXLSRange& r) { seen.push_back("titles " + where(r)); };
  x.AfterRows = [&](TXLSExportComponent&, IXLSRange& r) { seen.push_back("rows " + where(r)); };
  x.AfterExport = [&](TXLSExportComponent&, IXLSRange& r) { seen.push_back("export " + where(r)); };
  x.AfterTitle = [&](TDataToXLS&, IXLSRange& r, int field, IField& f) {
    seen.push_back("title " + std::to_string(field) + " " + where(r) + " " + (f.FieldName() == u"N" ? "N" : "Name"));
  };
  // The limit counts the empty start row and the header: rows 0 and 1 are taken and records fill
  // rows 2 to 4, so the other two records go to a second sheet with the same offsets.
  x.SetRowsPerSheet(5);
  ASSERT_EQ(x.ExportDataset(), 1);
  // The titles, rows and export events come once per sheet, and the export range spans the header
  // and the records of that sheet.
  const std::vector<std::string> expected = {
      "title 0 1:2-1:2 N", "title 1 1:3-1:3 Name", "titles 1:2-1:3", "rows 2:2-4:3", "export 1:2-4:3",
      "title 0 1:2-1:2 N", "title 1 1:3-1:3 Name", "titles 1:2-1:3", "rows 2:2-3:3", "export 1:2-3:3",
  };
  EXPECT_EQ(seen, expected);
}

TEST(GridToXLS, VisibleColumnsTitlesWidthsAndColours) {
  MemDataset data({{u"ID", TFieldType::Integer}, {u"CITY", TFieldType::String}, {u"SECRET", TFieldType::String}},
                  {{1, u"Oslo", u"x"}, {2, u"Oslo", u"y"}, {3, u"Lund", u"z"}});
  // The grid decides order and visibility: its columns are added in another order than the
  // dataset's fields.
  GridLayout grid(&data);
  auto& city = grid.AddColumn(u"CITY");
  city.Caption = u"City";
  city.WidthPx = 100;
  city.TitleColorValue = RGBColor(255, 255, 0);
  grid.AddColumn(u"SECRET").IsVisible = false;
  auto& id = grid.AddColumn(u"ID");
  id.Align = TAlignment::RightJustify;
  id.AlignSet = true;
  // No field of this name exists in the dataset; the column must still take its place in the
  // export.
  auto& missing = grid.AddColumn(u"NOT_THERE");
  missing.Caption = u"Gone";
  TGridToXLS x;
  x.DBGrid = &grid;
  EXPECT_EQ(x.HeaderBorderStyle, BorderStyleSingleThin);
  // The lookup ignores case and surrounding blanks and gives a 0-based index, or -1 for an unknown
  // name.
  EXPECT_EQ(x.ColumnIndexByName(u" city "), 0);
  EXPECT_EQ(x.ColumnIndexByName(u"nope"), -1);
  ASSERT_EQ(x.ExportDBGrid(), 1);
  auto s = x.GetWorksheet();
  // The hidden column is skipped: City, ID, Gone in A, B, C.
  EXPECT_EQ(s->Cells(1, 1)->GetValue(), Variant(u"City"));
  EXPECT_EQ(s->Cells(1, 2)->GetValue(), Variant(u"ID"));
  EXPECT_EQ(s->Cells(1, 3)->GetValue(), Variant(u"Gone"));
  EXPECT_TRUE(s->Cells(1, 4)->GetValue().IsNull());
  EXPECT_EQ(s->Cells(2, 1)->GetValue(), Variant(u"Oslo"));
  EXPECT_EQ(s->Cells(2, 2)->GetValue(), Variant(1.0));
  // The column's 100 pixels come to about 14.33 characters.
  EXPECT_NEAR(s->Cells(1, 1)->GetColumnWidth().ToDouble(), 14.33, 0.005);
  // The title's colour: yellow, or no fill for none.
  EXPECT_EQ(s->Cells(1, 1)->GetInterior()->GetColor(), RGBColor(255, 255, 0));
  EXPECT_EQ(s->Cells(1, 2)->GetInterior()->GetPattern(), xlPatternNone);
  // Header cells hold text; alignment from the column.
  EXPECT_EQ(s->Cells(1, 1)->GetNumFormat(), u"@");
  EXPECT_EQ(s->Cells(2, 2)->GetHAlign(), xlHAlignRight);
  // A column without a field: empty cells, formatted all the same.
  EXPECT_TRUE(s->Cells(2, 3)->GetValue().IsNull());
  EXPECT_EQ(s->Cells(2, 3)->GetBorders()->GetBorder(xlEdgeBottom)->GetWeight(), xlThin);
  // These indexes count the hidden column too: 2 is ID and 3 the column without a field. ID reads
  // 1 because the export has put the cursor back on the first record.
  EXPECT_TRUE(x.GetFieldValue(3).IsNull());
  EXPECT_EQ(x.GetFieldValue(2), Variant(1));
}

TEST(GridToXLS, GroupsByColumnNameAndHeaderFormatCanBeSkipped) {
  MemDataset data({{u"CITY", TFieldType::String}, {u"N", TFieldType::Integer}}, {{u"Oslo", 1}, {u"Oslo", 2}, {u"Lund", 3}});
  GridLayout grid(&data);
  grid.AddAllFields();
  TGridToXLS x;
  x.DBGrid = &grid;
  // Group names are matched like column names, without regard to case and surrounding blanks.
  x.GroupFields = {u" city "};
  x.DisableFormat.Include(foNumberFormat);
  ASSERT_EQ(x.ExportDBGrid(), 1);
  auto s = x.GetWorksheet();
  // With number formats switched off, the header cell does not get the text format @.
  EXPECT_EQ(s->Cells(1, 1)->GetNumFormat(), u"General");
  EXPECT_EQ(s->Cells(2, 1)->GetValue(), Variant(u"Oslo"));
  EXPECT_TRUE(s->Cells(3, 1)->GetValue().IsNull());  // cleared group column
  EXPECT_EQ(s->Cells(3, 2)->GetValue(), Variant(1.0));
  // Rows 2 to 4 are Oslo's title and its two records, so Lund's title is in row 5 and its record
  // in row 6.
  EXPECT_EQ(s->Cells(5, 1)->GetValue(), Variant(u"Lund"));
  EXPECT_EQ(s->Cells(6, 2)->GetValue(), Variant(3.0));
}

TEST(DataToXLS, BorderStylesOfRecordsAndGroupTitles) {
  struct Case {
    TBorderStyle style;
    int lineStyle, weight;
  };
  // The three styles share one line style and differ in weight, so both are checked.
  const Case cases[] = {
      {BorderStyleSingleHair, xlContinuous, xlHairline},
      {BorderStyleSingleThin, xlContinuous, xlThin},
      {BorderStyleSingleThick, xlContinuous, xlThick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    MemDataset data = Places();
    TDataToXLS x;
    x.Dataset = &data;
    // City is the second column, so a group title starts in B and A stays outside its border, as
    // the check on A2 shows.
    x.GroupFields = {u"City"};
    x.DetailBorderStyle = c.style;
    x.GroupBorderStyle = c.style;
    x.GroupBorderColor = RGBColor(0, 0, 255);
    ASSERT_EQ(x.ExportDataset(), 1);
    auto s = x.GetWorksheet();
    // Row 2: Bergen's title over B..C; row 3: the first record.
    auto title = s->FGetRowColRange(2, 2, 2, 3);
    for (int edge : {xlEdgeLeft, xlEdgeRight, xlEdgeBottom, xlEdgeTop}) {
      EXPECT_EQ(title->GetBorders()->GetBorder(edge)->GetLineStyle(), c.lineStyle) << edge;
      EXPECT_EQ(title->GetBorders()->GetBorder(edge)->GetWeight(), c.weight) << edge;
    }
    EXPECT_EQ(title->GetBorders()->GetBorder(xlEdgeLeft)->GetColor(), RGBColor(0, 0, 255));
    EXPECT_EQ(s->Cells(2, 1)->GetBorders()->GetBorder(xlEdgeLeft)->GetLineStyle(), xlLineStyleNone);
    // Row 4 is Bergen's second record. Its top edge is left out of the loop because it is shared
    // with the row above.
    auto record = s->Cells(4, 3);
    for (int edge : {xlEdgeLeft, xlEdgeRight, xlEdgeBottom}) {
      EXPECT_EQ(record->GetBorders()->GetBorder(edge)->GetLineStyle(), c.lineStyle) << edge;
      EXPECT_EQ(record->GetBorders()->GetBorder(edge)->GetWeight(), c.weight) << edge;
    }
    EXPECT_EQ(s->GetOutline().GetSummaryRow(), 0);
  }
}

// Values a cell cannot hold must not make the export fail: a text is cut to the 32767 characters a
// cell can take, and NaN and both infinities leave the cell empty, as does an empty string.
TEST(DataToXLS, HostileValuesBecomeCellsTheFormatHolds) {
  const std::u16string huge(40000, u'x');
  MemDataset data({{u"T", TFieldType::String}, {u"F", TFieldType::Float}},
                  {{huge, std::nan("")}, {u"", 1.0 / 0.0}, {u"\U0001F600=A1", -1.0 / 0.0}});
  TDataToXLS x;
  x.Dataset = &data;
  ASSERT_EQ(x.ExportDataset(), 1);
  auto s = x.GetWorksheet();
  EXPECT_EQ(s->Cells(2, 1)->GetValue().AsString().size(), 32767u);
  EXPECT_TRUE(s->Cells(3, 1)->GetValue().IsNull());
  // The = is not the first character, and the text with its surrogate pair must come back
  // unchanged.
  EXPECT_EQ(s->Cells(4, 1)->GetValue(), Variant(u"\U0001F600=A1"));
  for (int r = 2; r <= 4; ++r) EXPECT_TRUE(s->Cells(r, 2)->GetValue().IsNull()) << r;
  const std::string dir = test::ScratchDir("data_hostile");
  ASSERT_EQ(x.SaveAs(dir + "/hostile.xls"), 1);
  // The file itself is checked where the tools are installed; the save above has to succeed in any
  // case.
  if (test::HaveTools()) {
    EXPECT_EQ(test::BiffCheck(dir + "/hostile.xls"), "ok\n");
  }
}
