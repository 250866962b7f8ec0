// The format records held against an independent reader: a small workbook
// made of our FONT, FORMAT, XF and STYLE records and a few cells, read by
// xlrd with formatting information.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/CompoundFile.h"
#include "records/qxBLOB.h"
#include "support/TestSupport.h"
#include "workbook/qxFormatLists.h"

namespace tessel {
namespace {

void Put(std::vector<uint8_t>& out, const TXLSBlob& b) {
  out.insert(out.end(), b.GetBuff(), b.GetBuff() + b.GetDataSize());
}

// The blob holds the 4-byte header plus the body, while the length word counts the body alone.
// With {} the record is just the header, as for 0x000A.
void Put(std::vector<uint8_t>& out, uint16_t id, std::initializer_list<uint8_t> body) {
  TXLSBlob b(4 + static_cast<uint32_t>(body.size()));
  b.AddWord(id);
  b.AddWord(static_cast<uint16_t>(body.size()));
  for (uint8_t v : body) b.AddByte(v);
  Put(out, b);
}

// Both variants use id 0x0809. BIFF5 gets version 0x0500 and 8 bytes of body, BIFF8 version 0x0600
// and 16. The caller passes type 0x0005 for the globals and 0x0010 for the sheet.
void PutBof(std::vector<uint8_t>& out, bool biff5, uint16_t type) {
  const uint8_t t0 = static_cast<uint8_t>(type), t1 = static_cast<uint8_t>(type >> 8);
  if (biff5)
    Put(out, 0x0809, {0x00, 0x05, t0, t1, 0xBB, 0x0D, 0xCC, 0x07});
  else
    Put(out, 0x0809, {0x00, 0x06, t0, t1, 0xBB, 0x0D, 0xCC, 0x07, 0, 0, 0, 0, 0x06, 0, 0, 0});
}

struct Cell {
  uint16_t col;
  double value;
  // An index into the format list, not a file number; Workbook translates it through
  // GetXFFileIndex.
  int32_t xf;
};

// One sheet "S" with numbers in row 0.
std::vector<uint8_t> Workbook(TqxFormatList& l, int ff, const std::vector<Cell>& cells) {
  const bool biff5 = ff == kFileFormatBIFF5;
  // This pass decides which fonts and XFs are written and numbers them, so it comes before the
  // counts and GetXFFileIndex are used.
  l.CreateAllReferredList();
  std::vector<uint8_t> g;
  PutBof(g, biff5, 0x0005);
  const uint16_t cp = biff5 ? 1252 : 1200;
  Put(g, 0x0042, {static_cast<uint8_t>(cp), static_cast<uint8_t>(cp >> 8)});
  for (int32_t i = 0; i < l.GetReferredFontCount(); ++i) Put(g, *l.GetFont(i, ff));
  // The loop runs over ids, and an id without a record of its own gives null and is passed over.
  for (int32_t i = 0; i < l.GetNumFormatCount(); ++i)
    if (auto b = l.GetNumFormatBlob(i, ff)) Put(g, *b);
  for (int32_t i = 0; i < l.GetReferredXFCount(); ++i) Put(g, *l.GetXFBlob(i, ff));
  for (int32_t i = 0; i < l.GetStyleCount(); ++i)
    if (auto b = l.GetStyleBlob(i, ff)) Put(g, *b);
  // The sheet's stream offset is unknown until the globals are complete, so the position of this
  // record is kept and its first four body bytes start as zeros.
  const size_t sheetRecord = g.size();
  if (biff5)
    Put(g, 0x0085, {0, 0, 0, 0, 0, 0, 1, 'S'});
  else
    Put(g, 0x0085, {0, 0, 0, 0, 0, 0, 1, 0, 'S'});
  Put(g, 0x000A, {});

  std::vector<uint8_t> s;
  PutBof(s, biff5, 0x0010);
  const uint8_t last = static_cast<uint8_t>(cells.size());
  if (biff5)
    Put(s, 0x0200, {0, 0, 1, 0, 0, 0, last, 0, 0, 0});
  else
    Put(s, 0x0200, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, last, 0, 0, 0});
  for (const Cell& c : cells) {
    // The 14 bytes are row, column and XF number at 2 bytes each and the 8-byte double.
    TXLSBlob b(4 + 14);
    b.AddWord(0x0203);
    b.AddWord(14);
    b.AddWord(0);
    b.AddWord(c.col);
    b.AddWord(l.GetXFFileIndex(c.xf));
    b.AddDouble(c.value);
    Put(s, b);
  }
  Put(s, 0x000A, {});

  // g must end with the globals' closing record at this point: its size is then the offset of the
  // sheet's first record. The + 4 steps over the record header.
  TXLSBlob::Put32(&g[sheetRecord + 4], static_cast<uint32_t>(g.size()));
  g.insert(g.end(), s.begin(), s.end());
  platform::CompoundWriter w;
  w.Root().AddStream(biff5 ? u"Book" : u"Workbook", std::move(g));
  std::vector<uint8_t> doc;
  EXPECT_EQ(w.WriteTo(doc), 1);
  return doc;
}

// Formats are printed with %r and style names are sorted, so the output is a fixed text. An id
// missing from format_map prints None.
const char* kDumpFormats = R"PY(
import sys, xlrd, xlrd.formatting
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = b.sheet_by_index(0)
for c in range(sh.ncols):
    xf = b.xf_list[sh.cell_xf_index(0, c)]
    f = b.font_list[xf.font_index]
    print("cell %d: xf %d font %s weight %d italic %d height %d format %r date %d parent %d" % (
        c, sh.cell_xf_index(0, c), f.name, f.weight, f.italic, f.height,
        b.format_map[xf.format_key].format_str, b.format_map[xf.format_key].type == xlrd.formatting.FDT,
        xf.parent_style_index))
print("xfs %d styles %d" % (len(b.xf_list), sum(1 for x in b.xf_list if x.is_style)))
for k in (5, 41, 43, 164):
    print("format %d %r" % (k, b.format_map[k].format_str if k in b.format_map else None))
print("styles " + " ".join("%s:%d" % (n, b.style_name_map[n][1]) for n in sorted(b.style_name_map)))
)PY";

std::string Python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

TEST(FormatInterop, XlrdReadsFontsFormatsXFsAndStyles) {
  if (!test::HaveTools()) GTEST_SKIP() << "python3-xlrd not available";
  const std::string dir = test::ScratchDir("format_interop");
  ASSERT_TRUE(test::WriteFile(dir + "/dump.py", std::vector<uint8_t>(kDumpFormats, kDumpFormats + std::strlen(kDumpFormats))));

  for (int ff : {kFileFormatBIFF8, kFileFormatBIFF5}) {
    TqxFormatList l;
    l.CreateDefault();
    TXLSFontList& fonts = l.GetFonts();
    // This XF and its italic font lose their reference through ReplaceIndex below. They must not
    // show up in the file: 21 default XFs plus the bold and the date one make 23.
    const int32_t unused = l.SetFontIndex(15, fonts.SetItalic(0, true), false);
    const int32_t bold = l.SetNumFormatIndex(l.SetFontIndex(15, fonts.SetSize(fonts.SetBold(0, true), 12), false),
                                             l.GetFormats().AddValue(u"0.000"), true);
    const int32_t date = l.SetNumFormatIndex(15, 14, false);
    l.ReplaceIndex(unused, 0);
    l.GetStyles().AddStyle(u"Mine", 18);

    const std::string path = dir + (ff == kFileFormatBIFF5 ? "/b5.xls" : "/b8.xls");
    // The third cell passes index 0, which is written as XF 15. 40000 is a plain number that its
    // format turns into a date.
    ASSERT_TRUE(test::WriteFile(path, Workbook(l, ff, {{0, 1.5, bold}, {1, 40000, date}, {2, 3, 0}})));
    std::string out;
    ASSERT_EQ(test::Run(Python() + " " + test::Quote(dir + "/dump.py") + " " + test::Quote(path) + " 2>&1", &out), 0)
        << out;
    // Heights are in twips, so 12 points read 240. The 20 style XFs are 0 to 14 and 16 to 20, and
    // Mine shares XF 18 with Percent.
    const std::string want =
        "cell 0: xf 21 font Arial weight 700 italic 0 height 240 format '0.000' date 0 parent 0\n"
        "cell 1: xf 22 font Arial weight 400 italic 0 height 200 format 'm/d/yy' date 1 parent 0\n"
        "cell 2: xf 15 font Arial weight 400 italic 0 height 200 format 'General' date 0 parent 0\n"
        "xfs 23 styles 20\n"
        "format 5 '\"$\"#,##0;(\"$\"#,##0)'\n"
        "format 41 '_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)'\n"
        "format 43 '_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)'\n"
        "format 164 '0.000'\n"
        "styles Comma:19 Comma [0]:20 Currency:16 Currency [0]:17 Mine:18 Normal:0 Percent:18\n";
    EXPECT_EQ(out, want) << "file format " << ff;
    std::string check;
    EXPECT_EQ(test::Run(Python() + " " + test::Quote(test::ToolPath("biff_records.py")) + " " +
                            test::Quote(path) + " --check 2>&1",
                        &check),
              0)
        << check;
  }
}

}  // namespace
}  // namespace tessel
