// Saving workbooks: the compound document, the globals and sheet record
// sequences, sheet offsets, CONTINUE splits, and independent readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/Workbook.h"
#include "workbook/qxRecords.h"

namespace tessel {
namespace {

using test::Record;

// Three sheets: renamed, one moved, one hidden, protected with a password, a custom colour.
void BuildThreeSheets(TXLSWorkbook& wb) {
  IXLSWorkSheets& sheets = wb.GetWorksheets();
  sheets.Add();
  sheets.Add();
  sheets.Add();
  sheets.Get(1)->SetWorkSheetName(u"Alpha");
  sheets.Get(2)->SetWorkSheetName(u"Beta");
  sheets.Get(3)->SetWorkSheetName(u"Gamma");
  sheets.Get(3)->Move(sheets.Get(1).get());  // Gamma, Alpha, Beta
  sheets.Get(3)->SetVisible(Variant(false));  // Beta hidden
  wb.Protect(u"secret");
  wb.SetCustomColor(10, 0x00336699);
}

std::string SaveTo(TXLSWorkbook& wb, const std::string& dir, const std::string& name, int format) {
  const std::string path = dir + "/" + name;
  EXPECT_EQ(wb.SaveAs(path, format), 1);
  return path;
}

std::vector<uint16_t> Ids(const std::vector<Record>& recs, size_t from, size_t to) {
  std::vector<uint16_t> ids;
  for (size_t i = from; i < to && i < recs.size(); ++i) ids.push_back(recs[i].id);
  return ids;
}

TEST(WorkbookSave, ThreeSheetsBiff8GlobalsAndSheets) {
  TXLSWorkbook wb;
  BuildThreeSheets(wb);
  const std::string dir = test::ScratchDir("save-three-8");
  const std::string path = SaveTo(wb, dir, "three.xls", 2);

  EXPECT_EQ(test::TopLevelNames(path), std::vector<std::string>{"Workbook"});
  const auto stream = test::ReadStream(path, u"Workbook");
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream.size() % 512, 0u);
  const auto recs = test::ParseRecords(stream);

  // Globals: BOF CODEPAGE DSF WINDOW1 BACKUP DATEMODE PRECISION REFMODE FNGROUPCOUNT
  // PROTECT PASSWORD BOOKBOOL FONT*4 FORMAT* XF*21 STYLE*6 PALETTE COUNTRY RECALCID
  // BOUNDSHEET*3 SUPBOOK EXTERNSHEET EOF; no SST while no text is in use.
  std::vector<uint16_t> globals;
  size_t i = 0;
  for (; i < recs.size(); ++i) {
    globals.push_back(recs[i].id);
    if (recs[i].id == 0x000A) break;
  }
  std::vector<uint16_t> collapsed;  // runs of FONT, FORMAT, XF, STYLE, BOUNDSHEET to one id
  std::map<uint16_t, int> runs;
  for (uint16_t id : globals) {
    runs[id]++;
    if (collapsed.empty() || collapsed.back() != id || (id != 0x0031 && id != 0x041E && id != 0x00E0 &&
                                                        id != 0x0293 && id != 0x0085))
      collapsed.push_back(id);
  }
  const std::vector<uint16_t> expected = {0x0809, 0x0042, 0x0161, 0x003D, 0x0040, 0x0022, 0x000E, 0x000F,
                                          0x009C, 0x0012, 0x0013, 0x00DA, 0x0031, 0x041E, 0x00E0, 0x0293,
                                          0x0092, 0x008C, 0x01C1, 0x0085, 0x01AE, 0x0017,
                                          0x000A};
  EXPECT_EQ(collapsed, expected);
  EXPECT_EQ(runs[0x0031], 4);
  EXPECT_EQ(runs[0x00E0], 21);
  EXPECT_EQ(runs[0x0293], 6);
  EXPECT_EQ(runs[0x0085], 3);

  // Bodies of the records that carry the settings.
  for (const auto& r : recs) {
    if (r.offset > recs[i].offset) break;
    switch (r.id) {
      case 0x0042: EXPECT_EQ(r.Word(0), 1200); break;
      case 0x0012: EXPECT_EQ(r.Word(0), 1); break;
      case 0x0013: EXPECT_EQ(r.Word(0), TXLSProtect::EncodePassword(u"secret")); break;
      case 0x0092:  // colour index 10 is palette entry 17, the 10th of the record
        EXPECT_EQ(r.Word(0), 56);
        EXPECT_EQ(r.body[2 + 9 * 4], 0x99);
        EXPECT_EQ(r.body[2 + 9 * 4 + 1], 0x66);
        EXPECT_EQ(r.body[2 + 9 * 4 + 2], 0x33);
        break;
      default: break;
    }
  }

  // The sheet directory: names in tab order, Beta hidden, offsets at BOFs.
  std::vector<std::u16string> names;
  std::vector<uint8_t> visibility;
  for (const auto& r : recs) {
    if (r.id != 0x0085) continue;
    const size_t at = test::RecordAt(recs, r.Long(0));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(recs[at].id, 0x0809);
    EXPECT_EQ(recs[at].Word(2), 0x0010);
    visibility.push_back(r.body[4]);
    std::u16string n;
    for (size_t k = 0; k < r.body[6]; ++k) n += char16_t(r.Word(8 + 2 * k));
    names.push_back(n);
    // Every worksheet substream in the order the writer gives it; an empty
    // sheet still has one DBCELL (the row walk covers rows 0 to 255) but no INDEX.
    const auto ids = test::SubstreamIds(recs, at);
    const std::vector<uint16_t> sheet = {0x0809, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F,
                                         0x0055, 0x0225, 0x002A, 0x002B, 0x0082, 0x0080, 0x0081,
                                         0x00A1, 0x0200, 0x00D7, 0x0029, 0x0028, 0x0027, 0x0026, 0x0084,
                                         0x0083, 0x0015, 0x0014, 0x023E, 0x001D, 0x000A};
    EXPECT_EQ(ids, sheet);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Gamma", u"Alpha", u"Beta"}));
  EXPECT_EQ(visibility, (std::vector<uint8_t>{0, 0, 1}));

  if (test::HaveTools()) {
    std::string out;
    EXPECT_EQ(test::BiffCheck(path), "ok\n");
    out.clear();
    // olefile sees one stream and nothing else.
    test::Run(test::Python() + " -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); print(o.listdir())\" " +
                  test::Quote(path),
              &out);
    EXPECT_EQ(out, "[['Workbook']]\n");
    EXPECT_EQ(test::XlrdDump(path), "sheet\t0\tGamma\nsheet\t1\tAlpha\nsheet\t2\tBeta\n");
  }
}

TEST(WorkbookSave, ThreeSheetsBiff5) {
  TXLSWorkbook wb;
  BuildThreeSheets(wb);
  const std::string dir = test::ScratchDir("save-three-5");
  const std::string path = SaveTo(wb, dir, "three5.xls", 1);
  EXPECT_EQ(test::TopLevelNames(path), std::vector<std::string>{"Book"});
  const auto stream = test::ReadStream(path, u"Book");
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream.size() % 512, 0u);
  const auto recs = test::ParseRecords(stream);
  ASSERT_GT(recs.size(), 10u);
  EXPECT_EQ(recs[0].Word(0), 0x0500);
  EXPECT_EQ(Ids(recs, 0, 8), (std::vector<uint16_t>{0x0809, 0x0042, 0x0016, 0x0017, 0x0017, 0x0017, 0x0017,
                                                     0x003D}));
  EXPECT_EQ(recs[1].Word(0), 1252);
  EXPECT_EQ(recs[2].Word(0), 4);  // EXTERNCOUNT: three sheets and the workbook itself
  for (const auto& r : recs) {
    EXPECT_NE(r.id, 0x00FC) << "BIFF5 has no SST";
    EXPECT_NE(r.id, 0x0161) << "BIFF5 has no DSF";
  }
  if (test::HaveTools()) {
    std::string out;
    EXPECT_EQ(test::BiffCheck(path), "ok\n");
    EXPECT_EQ(test::XlrdDump(path), "sheet\t0\tGamma\nsheet\t1\tAlpha\nsheet\t2\tBeta\n");
    out.clear();
    test::Run(test::Python() + " -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); print(o.listdir())\" " +
                  test::Quote(path),
              &out);
    EXPECT_EQ(out, "[['Book']]\n");
  }
}

// A header longer than its record holds is cut between whole characters:
// BIFF8 counts code units (a surrogate pair stays whole), BIFF5 counts bytes
// (a double-byte character stays whole).
TEST(WorkbookSave, LongHeadersAreCutBetweenCharacters) {
  const std::string dir = test::ScratchDir("save-long-header");
  for (const int format : {1, 2}) {
    TXLSWorkbook wb;
    wb.SetCodePage(932);
    TXLSPageSetup& ps = wb.GetWorksheets().Add()->GetPageSetup();
    ps.SetCenterHeader(u"x");
    const size_t prefix = ps.HeaderText().size() - 1;  // the section code before the text
    std::u16string text(254 - prefix, u'x');
    text += format == 2 ? std::u16string{char16_t(0xD83D), char16_t(0xDE00)} : std::u16string(u"\u3042");
    ps.SetCenterHeader(text);
    const std::string path = SaveTo(wb, dir, "h" + std::to_string(format) + ".xls", format);
    const auto recs = test::ParseRecords(test::ReadStream(path, format == 2 ? u"Workbook" : u"Book"));
    const auto header = std::find_if(recs.begin(), recs.end(), [](const Record& r) { return r.id == 0x0014; });
    ASSERT_NE(header, recs.end()) << format;
    if (format == 2) {
      EXPECT_EQ(header->Word(0), 254) << "units";
      EXPECT_EQ(header->body.size(), 3u + 2 * 254);
      EXPECT_EQ(header->Word(3 + 2 * 253), u'x');
    } else {
      EXPECT_EQ(header->body[0], 254) << "bytes";
      EXPECT_EQ(header->body.size(), 1u + 254);
      EXPECT_EQ(header->body.back(), 'x');
    }
  }
}

TEST(WorkbookSave, ContinueSplitSizes) {
  struct Case {
    uint32_t body;
    uint16_t limit;
    std::vector<uint32_t> pieces;
  };
  const Case cases[] = {
      {8224, 8224, {8224}},
      {8225, 8224, {8224, 1}},
      {20000, 8224, {8224, 8224, 3552}},
      {2080, 2080, {2080}},
      {2081, 2080, {2080, 1}},
  };
  for (const auto& c : cases) {
    auto rec = NewRecord(0x00E5, 0);
    for (uint32_t i = 0; i < c.body; ++i) rec->AddByte(static_cast<uint8_t>(i));
    rec->SetWord(static_cast<uint16_t>(c.body), 2);
    auto out = AddContinue(std::move(rec), c.limit);
    std::vector<uint8_t> bytes(out->GetBuff(), out->GetBuff() + out->GetDataSize());
    const auto recs = test::ParseRecords(bytes);
    ASSERT_EQ(recs.size(), c.pieces.size()) << c.body;
    uint32_t seen = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
      EXPECT_EQ(recs[i].id, i == 0 ? 0x00E5 : 0x003C);
      EXPECT_EQ(recs[i].body.size(), c.pieces[i]);
      for (uint8_t b : recs[i].body) EXPECT_EQ(b, static_cast<uint8_t>(seen++));
    }
    EXPECT_EQ(out->GetBuffSize(), c.body + 4 * c.pieces.size());
  }
}

TEST(WorkbookSave, NewWorkbookGetsOneSheet) {
  TXLSWorkbook wb;
  const std::string dir = test::ScratchDir("save-empty");
  const std::string path = SaveTo(wb, dir, "empty.xls", 2);
  ASSERT_EQ(wb.GetWorksheets().GetCount(), 1);
  EXPECT_EQ(wb.GetWorksheets().Get(1)->GetWorkSheetName(), u"Sheet1");
  const auto recs = test::ParseRecords(test::ReadStream(path, u"Workbook"));
  // The one BOUNDSHEET points right after the globals.
  uint32_t globalsEnd = 0;
  for (const auto& r : recs) {
    if (r.id == 0x000A) {
      globalsEnd = r.offset + 4;
      break;
    }
  }
  for (const auto& r : recs) {
    if (r.id == 0x0085) {
      EXPECT_EQ(r.Long(0), globalsEnd);
    }
  }
}

TEST(WorkbookSave, FailedSaveKeepsFileAndModel) {
  TXLSWorkbook wb;
  wb.GetWorksheets().Add();
  const std::string dir = test::ScratchDir("save-fail");
  const std::string good = SaveTo(wb, dir, "good.xls", 2);
  const auto before = test::ReadFile(good);
  // A target in a folder that does not exist cannot be created.
  EXPECT_EQ(wb.SaveAs(dir + "/missing/x.xls", 1), -2);
  EXPECT_EQ(wb.GetFileName(), good);
  EXPECT_EQ(wb.GetFileFormat(), 2);
  EXPECT_EQ(test::ReadFile(good), before);
  EXPECT_EQ(wb.SaveAs(std::string("   ")), -1);
  // A directory in the way of the target: the rename fails, the folder stays.
  std::filesystem::create_directories(dir + "/taken.xls/inner");
  EXPECT_NE(wb.SaveAs(dir + "/taken.xls", 2), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/taken.xls/inner"));
  EXPECT_EQ(wb.Save(), 1);  // still saves to the last good name
}

TEST(WorkbookSave, ShortWriteToAHostStreamFails) {
  class ShortStream : public TMemoryStream {
   public:
    size_t Write(const void* p, size_t n) override { return TMemoryStream::Write(p, n / 2); }
  };
  TXLSWorkbook wb;
  ShortStream s;
  EXPECT_EQ(wb.SaveAs(s, 2), -1);
  TMemoryStream ok;
  EXPECT_EQ(wb.SaveAs(ok, 2), 1);
  EXPECT_EQ(ok.GetSize() % 512, 0);
  EXPECT_EQ(wb.Save(), -4);  // a stream save gives no file name
}

TEST(WorkbookSave, SavingTwiceIsIdentical) {
  TXLSWorkbook wb;
  BuildThreeSheets(wb);
  TMemoryStream a, b;
  ASSERT_EQ(wb.SaveAs(a, 2), 1);
  ASSERT_EQ(wb.SaveAs(b, 2), 1);
  EXPECT_EQ(a.Bytes(), b.Bytes());
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

int CountRecords(TXLSWorkbook& wb, uint16_t id) {
  TMemoryStream m;
  EXPECT_EQ(wb.SaveAs(m, 2), 1);
  const std::string dir = test::ScratchDir("count-records");
  test::WriteFile(dir + "/f.xls", m.Bytes());
  int n = 0;
  for (const auto& r : test::ParseRecords(test::ReadStream(dir + "/f.xls", u"Workbook"))) n += r.id == id;
  return n;
}

TEST(WorkbookSave, DeletedSheetsFormatsAreNoLongerSaved) {
  TXLSWorkbook wb;
  wb.GetWorksheets().Add();
  auto second = wb.GetWorksheets().Add();
  second->GetRange(u"B2", u"C3")->GetFont()->SetBold(true);
  second->GetRange(u"A5", u"A5")->SetValue(Variant(1.0));
  EXPECT_EQ(CountRecords(wb, 0x00E0), 22);  // the default 21 and the bold one
  second->Delete();
  EXPECT_FALSE(second->IsAlive());
  EXPECT_EQ(CountRecords(wb, 0x00E0), 21);
}

}  // namespace
}  // namespace tessel
