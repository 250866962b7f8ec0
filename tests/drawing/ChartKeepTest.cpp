// Kept charts through open and save: the chart substreams of other programs'
// files (embedded after their OBJ, or chart sheets) are written back record
// for record (escher_check.py compares them), their series formulas are
// encoded anew, LibreOffice sees the same charts in the original and in our
// copy, and damaged chart substreams are dropped or kept within their bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drawing/qxChart.h"
#include "drawing/qxMsoDrawing.h"
#include "records/qxRecordIds.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Result.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

std::string Support(const std::string& name) { return fs::path(TESSEL_TOOLS_DIR).parent_path() / "support" / name; }

// The corpus files with charts: embedded charts (chart frames holding their
// substream) and chart sheets, as their BOF records count them; the series
// formulas (BRAI with a formula) and those of them written as read because
// they do not translate (florida_data: every one refers to another workbook).
struct ChartFile {
  const char* file;
  int embedded, chartSheets, formulas, asRead;
};
const ChartFile kChartFiles[] = {
    {"poi/26100.xls", 1, 0, 10, 0},  // 3-D references to #REF!
    {"poi/34775.xls", 6, 4, 47, 0},  // the same
    {"poi/45538_classic_Footer.xls", 2, 0, 4, 0},
    {"poi/45784.xls", 1, 0, 2, 0},
    {"poi/46137.xls", 4, 0, 0, 0},
    {"poi/48180.xls", 1, 0, 2, 0},
    {"poi/49096.xls", 1, 0, 3, 0},
    {"poi/49581.xls", 8, 0, 19, 0},
    {"poi/50939.xls", 1, 0, 8, 0},
    {"poi/SimpleScatterChart.xls", 1, 1, 6, 0},
    {"poi/WithFormattedGraphTitle.xls", 1, 0, 2, 0},
    {"poi/WithTwoCharts.xls", 2, 0, 4, 0},
    {"poi/florida_data.ashx.xls", 2, 0, 24, 24},
    {"xlrd/Formate.xls", 1, 0, 1, 0},
};

std::string Corpus(const char* file) { return test::CorpusDir() + "/" + file; }

// Each kept chart of a workbook, in sheet and drawing order.
std::vector<const TXLSCustomChart*> Charts(TXLSWorkbook& book, int* embedded = nullptr, int* sheets = nullptr) {
  std::vector<const TXLSCustomChart*> out;
  int e = 0, s = 0;
  for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) {
    TXLSWorksheet& sheet = TXLSWorksheet::Of(*book.GetWorksheets().Get(i));
    if (const TXLSCustomChart* c = sheet.ChartData()) {
      out.push_back(c);
      ++s;
    }
    if (const TMsoDrawing* d = sheet.DrawingIfAny())
      for (const auto& shape : d->Shapes())
        if (shape->IsChart()) {
          out.push_back(static_cast<const TMSOShapeChart&>(*shape).Chart());
          ++e;
        }
  }
  if (embedded) *embedded = e;
  if (sheets) *sheets = s;
  return out;
}

std::string EscherCheck(const std::string& original, const std::string& saved = {}) {
  std::string report;
  const int rc = test::Run(test::Python() + " " + test::Quote(Support("escher_check.py")) + " " +
                               test::Quote(original) + (saved.empty() ? "" : " " + test::Quote(saved)) + " 2>&1",
                           &report);
  return rc == 0 ? "" : report.empty() ? "failed" : report;
}

TEST(ChartKeep, CorpusChartsAreReadAndWrittenBack) {
  const std::string dir = test::ScratchDir("chart_corpus");
  for (const ChartFile& c : kChartFiles) {
    SCOPED_TRACE(c.file);
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(Corpus(c.file)), 1);
    int embedded = 0, sheets = 0;
    Charts(book, &embedded, &sheets);
    EXPECT_EQ(embedded, c.embedded);
    EXPECT_EQ(sheets, c.chartSheets);
    const std::string out = dir + "/" + fs::path(c.file).filename().string();
    ASSERT_EQ(book.SaveAs(out, xlExcel97), 1);
    // Records equal except the series formulas, drawing and shape ids unique
    // and inside the drawing group's clusters, chart sheets of BOUNDSHEET type 2.
    if (test::HaveTools()) {
      EXPECT_EQ(EscherCheck(Corpus(c.file), out), "");
    }
    TXLSWorkbook again;
    ASSERT_EQ(again.Open(out), 1);
    Charts(again, &embedded, &sheets);
    EXPECT_EQ(embedded, c.embedded);
    EXPECT_EQ(sheets, c.chartSheets);
    for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i)
      EXPECT_EQ(again.GetWorksheets().Get(i)->IsChartSheet(), book.GetWorksheets().Get(i)->IsChartSheet()) << i;
  }
}

// Series formulas are encoded anew for the workbook saved; those that do not
// translate are written as read, and the table lists them.
TEST(ChartKeep, SeriesFormulasKeptAsReadAreListed) {
  const std::string dir = test::ScratchDir("chart_brai");
  for (const ChartFile& c : kChartFiles) {
    SCOPED_TRACE(c.file);
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(Corpus(c.file)), 1);
    ASSERT_EQ(book.SaveAs(dir + "/copy.xls", xlExcel97), 1);
    int formulas = 0, asRead = 0;
    for (const TXLSCustomChart* chart : Charts(book))
      for (size_t i = 0; i < chart->Items().size(); ++i) {
        const auto& item = chart->Items()[i];
        if (item.FRecID != kBRAI || item.FData.size() < 8 || (item.FData[6] | item.FData[7]) == 0) continue;
        ++formulas;
        asRead += chart->FormulaKeptAsRead(i) ? 1 : 0;
      }
    EXPECT_EQ(formulas, c.formulas);
    EXPECT_EQ(asRead, c.asRead);
  }
}

// A kept chart is written only in the version it was read in: saved as BIFF5,
// a chart sheet is an empty worksheet of its name and an embedded chart is
// left out (BIFF5 has no drawing records to frame it).
TEST(ChartKeep, OtherVersionDropsTheCharts) {
  const std::string dir = test::ScratchDir("chart_biff5");
  for (const char* file : {"poi/34775.xls", "poi/SimpleScatterChart.xls"}) {
    SCOPED_TRACE(file);
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(Corpus(file)), 1);
    const std::string out = dir + "/" + fs::path(file).filename().string();
    ASSERT_EQ(book.SaveAs(out, xlExcel5), 1);
    size_t charts = 0, chartSheets = 0, sheets = 0;
    for (const test::Record& r : test::ParseRecords(test::ReadStream(out, u"Book"))) {
      if (r.id == kBOF && r.Word(2) == 0x20) ++charts;
      if (r.id == kBOUNDSHEET) {
        ++sheets;
        if (r.body.size() > 5 && r.body[5] == 2) ++chartSheets;
      }
    }
    EXPECT_EQ(charts, 0u);
    EXPECT_EQ(chartSheets, 0u);
    EXPECT_EQ(sheets, size_t(book.GetWorksheets().GetCount()));
    TXLSWorkbook again;
    ASSERT_EQ(again.Open(out), 1);
    ASSERT_EQ(again.GetWorksheets().GetCount(), book.GetWorksheets().GetCount());
    for (int i = 1; i <= book.GetWorksheets().GetCount(); ++i) {
      EXPECT_EQ(again.GetWorksheets().Get(i)->GetWorkSheetName(), book.GetWorksheets().Get(i)->GetWorkSheetName());
      EXPECT_FALSE(again.GetWorksheets().Get(i)->IsChartSheet());
    }
    EXPECT_TRUE(Charts(again).empty());
  }
}

// Damaged chart substreams, as a bare record stream: a chart cut short or
// holding a BOF of its own is dropped (its sheet stays a sheet); the file opens
// with what came, saves, and the save passes the independent checks.
TEST(ChartKeep, DamagedChartSubstreamsAreDroppedOrKeptWithinBounds) {
  const std::vector<test::Record> records =
      test::ParseRecords(test::ReadStream(Corpus("poi/SimpleScatterChart.xls"), u"Workbook"));
  // The worksheet's chart frame (OBJ type 5), its substream, and the chart sheet's.
  size_t embedded = 0, embeddedEof = 0, sheetChart = 0;
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].id == kBOF && records[i].Word(2) == 0x20) (embedded ? sheetChart : embedded) = i;
  for (size_t i = embedded; i < records.size() && !embeddedEof; ++i)
    if (records[i].id == kEOF) embeddedEof = i;
  ASSERT_TRUE(embedded && embeddedEof && sheetChart);
  const test::Record nestedBof = records[embedded];

  enum Damage { Cut, NestedBof, Drop };
  struct Case {
    const char* what;
    Damage damage;
    size_t at;
    int result, embedded, chartSheets;
  };
  const Case cases[] = {
      {"stream ends inside the embedded chart", Cut, embedded + 20, xlsStreamCutShort, 0, 0},
      {"stream ends inside the chart sheet", Cut, sheetChart + 20, xlsStreamCutShort, 1, 0},
      {"a BOF inside the embedded chart", NestedBof, embedded + 3, 1, 0, 1},
      {"a BOF inside the chart sheet", NestedBof, sheetChart + 3, 1, 1, 0},
      {"the embedded chart without its EOF", Drop, embeddedEof, xlsStreamCutShort, 1, 0},
  };
  const std::string dir = test::ScratchDir("chart_damaged");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<test::Record> damaged = records;
    if (c.damage == Cut) damaged.resize(c.at);
    if (c.damage == NestedBof) damaged.insert(damaged.begin() + std::ptrdiff_t(c.at), nestedBof);
    if (c.damage == Drop) damaged.erase(damaged.begin() + std::ptrdiff_t(c.at));
    std::vector<uint8_t> stream;
    for (const test::Record& r : damaged) {
      const uint16_t header[2] = {r.id, uint16_t(r.body.size())};
      stream.insert(stream.end(), reinterpret_cast<const uint8_t*>(header), reinterpret_cast<const uint8_t*>(header) + 4);
      stream.insert(stream.end(), r.body.begin(), r.body.end());
    }
    const std::string in = dir + "/damaged.bin";
    ASSERT_TRUE(test::WriteFile(in, stream));
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(in), c.result);
    int e = 0, cs = 0;
    Charts(book, &e, &cs);
    EXPECT_EQ(e, c.embedded);
    EXPECT_EQ(cs, c.chartSheets);
    const std::string out = dir + "/saved.xls";
    ASSERT_EQ(book.SaveAs(out, xlExcel97), 1);
    if (test::HaveTools()) {
      EXPECT_EQ(test::BiffCheck(out), "ok\n");
      EXPECT_EQ(EscherCheck(out), "");
    }
    TXLSWorkbook again;
    EXPECT_EQ(again.Open(out), 1);
  }
}

// LibreOffice reads the same charts from the original and from our copy: per
// chart, in order, its plot types and series formulas. A sheet inserted first
// moves every sheet's index, so the copy's series formulas hold only when
// they were encoded anew.
TEST(ChartKeep, LibreOfficeSeesTheSameCharts) {
  if (!test::HaveTools() || !test::HaveLibreOffice()) GTEST_SKIP() << "needs python3 and LibreOffice";
  const std::string dir = test::ScratchDir("chart_libreoffice");
  auto charts = [&](const std::string& xls, const std::string& sub) {
    const std::string xlsx = test::LibreOfficeConvert(xls, "xlsx", dir + "/" + sub);
    std::string out;
    if (!xlsx.empty()) test::Run(test::Python() + " " + test::Quote(test::ToolPath("xlsx_charts.py")) + " " + test::Quote(xlsx), &out);
    return out;
  };
  int seen = 0;
  for (const ChartFile& c : kChartFiles) {
    SCOPED_TRACE(c.file);
    const std::string name = fs::path(c.file).filename().string();
    const std::string expected = charts(Corpus(c.file), "original");
    seen += expected.empty() ? 0 : 1;
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(Corpus(c.file)), 1);
    ASSERT_EQ(book.SaveAs(dir + "/" + name, xlExcel97), 1);
    EXPECT_EQ(charts(dir + "/" + name, "ours"), expected);
  }
  // LibreOffice shows no chart of 26100, whose series all refer to #REF!.
  EXPECT_EQ(seen, 13);
  for (const char* file : {"poi/WithTwoCharts.xls", "poi/34775.xls"}) {
    SCOPED_TRACE(std::string(file) + " with a sheet inserted first");
    const std::string expected = charts(Corpus(file), "original");
    TXLSWorkbook book;
    ASSERT_EQ(book.Open(Corpus(file)), 1);
    ASSERT_TRUE(book.GetWorksheets().AddSheet(1));
    const std::string out = dir + "/inserted-" + fs::path(file).filename().string();
    ASSERT_EQ(book.SaveAs(out, xlExcel97), 1);
    EXPECT_EQ(charts(out, "inserted"), expected);
  }
}

}  // namespace
}  // namespace tessel
