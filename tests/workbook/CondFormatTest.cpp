// Conditional formats and data validations: the rectangle algebra that
// clearing and moving cells runs on them, their records as read and as
// written, and records that do not fit their bodies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ReaderRecords.h"
#include "support/BiffRecords.h"
#include "support/TestSupport.h"
#include "tessel/CondFormat.h"
#include "tessel/Range.h"
#include "tessel/Workbook.h"
#include "workbook/qxCondFormat.h"
#include "workbook/qxDataCheck.h"
#include "workbook/qxWorksheet.h"

namespace tessel {
namespace {

using test::biff::Body;
using test::biff::Book;
using test::biff::Bytes;
namespace rec = test::biff::rec;

// A CONDFMT is followed by the CF records that hold its rules, and a DVAL by the DV records it
// counts; the tests below build sheets in that order and look for the same ids in what was saved.
constexpr uint16_t kCONDFMT = 0x01B0, kCF = 0x01B1, kDVAL = 0x01B2, kDV = 0x01BE;

// A1-style text of a 0-based rectangle.
std::string A1(const TCondRange& r) {
  auto cell = [](int32_t row, int32_t col) {
    std::string s;
    // Column letters have no zero digit, so 1 is taken off before each remainder and division.
    // Column 255 starts as c = 256: 255 % 26 = 21 gives V, then c = 255 / 26 = 9 gives I, so the
    // name is IV.
    for (int32_t c = col + 1; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s + std::to_string(row + 1);
  };
  const std::string a = cell(r.FRow1, r.FCol1), b = cell(r.FRow2, r.FCol2);
  return a == b ? a : a + ":" + b;
}

// The rectangles are listed in their stored order, without sorting, because the tests pin that
// order as well as the cells covered. An empty set gives an empty string.
std::string List(const TCondRangeSet& s) {
  std::string out;
  for (const auto& r : s.FRanges) out += (out.empty() ? "" : " ") + A1(r);
  return out;
}

// 0-based bounds of a host range.
std::string Where(const std::shared_ptr<IXLSRange>& r) {
  // A null range becomes a word of its own, so a failed lookup shows up as a mismatch in the test
  // output instead of a crash.
  if (!r) return "none";
  return A1(TCondRange(r->GetFirstRow(), r->GetFirstCol(), r->GetLastRow(), r->GetLastCol()));
}

// ---- the rectangle algebra ----

TEST(CondBands, ClearAndMoveLeaveTheBandsInTheirOrder) {
  // A bound of -1 leaves that side open: rows 2 to 2 with both columns -1 is the whole of row 3.
  // The two shifts count only when `move` is true.
  struct Case {
    const char* name;
    std::vector<TCondRange> ranges;
    int32_t row1, col1, row2, col2;
    bool move;
    int32_t drow, dcol;
    const char* expected;
  };
  // The first case takes C3 out of B2:D4. The top band keeps the full width (B2:D2), the right one
  // runs to the bottom (D3:D4), the bottom one stops short of it (B4:C4), and the left one has
  // only the cleared row (B3): 3 + 2 + 2 + 1 cells, the 9 less the one cleared.
  const Case cases[] = {
      {"cell in the middle: top, right, bottom, left", {{1, 1, 3, 3}}, 2, 2, 2, 2, false, 0, 0,
       "B2:D2 D3:D4 B4:C4 B3"},
      {"left edge shared: no left band", {{1, 1, 3, 3}}, 1, 1, 3, 1, false, 0, 0, "C2:D4"},
      {"a row (open columns)", {{1, 1, 3, 3}}, 2, -1, 2, -1, false, 0, 0, "B2:D2 B4:D4"},
      {"a column (open rows)", {{1, 1, 3, 3}}, -1, 1, -1, 1, false, 0, 0, "C2:D4"},
      {"wholly inside: gone", {{1, 1, 3, 3}}, 0, 0, 9, 9, false, 0, 0, ""},
      {"apart from the bounding box: untouched, in order", {{0, 0, 0, 0}, {0, 1, 0, 1}}, 5, 5, 5, 5, false, 0, 0,
       "A1 B1"},
      {"visited from the last: untouched ranges reversed", {{0, 0, 0, 0}, {0, 1, 0, 1}, {4, 2, 4, 2}}, 4, 2, 4, 2,
       false, 0, 0, "B1 A1"},
      {"visited from the last: bands of the last first", {{0, 0, 2, 0}, {0, 2, 2, 2}}, 1, -1, 1, -1, false, 0, 0,
       "C1 C3 A1 A3"},
      {"columns C onwards two left", {{0, 3, 4, 3}}, -1, 2, -1, -1, true, 0, -2, "B1:B5"},
      {"moved partly left of column A: cut at A", {{0, 1, 4, 3}}, -1, 1, -1, -1, true, 0, -2, "A1:B5"},
      {"moved wholly left of column A: gone", {{0, 1, 4, 1}}, -1, 0, -1, -1, true, 0, -5, ""},
      {"moved above row 1: cut at row 1", {{2, 0, 5, 0}}, 1, -1, -1, -1, true, -4, 0, "A1:A2"},
      {"row inserted inside B2:B10", {{1, 1, 9, 1}}, 4, -1, -1, -1, true, 1, 0, "B2:B4 B6:B11"},
      {"moved past row 65536: cut there", {{65529, 0, 65534, 0}}, 0, -1, -1, -1, true, 3, 0, "A65533:A65536"},
      {"moved wholly past row 65536: gone", {{65535, 0, 65535, 0}}, 0, -1, -1, -1, true, 1, 0, ""},
      {"moved past column IV: cut there", {{0, 254, 0, 255}}, -1, 0, -1, -1, true, 0, 1, "IV1"},
      {"moved wholly past column IV: gone", {{0, 255, 0, 255}}, -1, 0, -1, -1, true, 0, 1, ""},
      {"moved part appended after the bands", {{0, 0, 3, 0}}, 2, -1, -1, -1, true, 1, 0, "A1:A2 A4:A5"},
  };
  for (const Case& c : cases) {
    TCondRangeSet set;
    for (const auto& r : c.ranges) set.AddRange(r);
    // A move cuts the given area out as a clear does, then appends the shifted part. With B2:B10
    // and rows from index 4 moved down by one, B2:B4 stays and B5:B10 returns as B6:B11.
    if (c.move) set.MoveRanges(c.row1, c.col1, c.row2, c.col2, c.drow, c.dcol);
    else set.ClearRange(c.row1, c.col1, c.row2, c.col2);
    EXPECT_EQ(List(set), c.expected) << c.name;
    // The bounding rectangle follows what is left.
    if (!set.IsEmpty()) {
      // The union is worked out afresh from the rectangles left, so a stored bounding box that was
      // not shrunk or moved with them fails here. front() needs a non-empty set, hence the check
      // above.
      TCondRange total = set.FRanges.front();
      for (const auto& r : set.FRanges) total.ExtendRange(r);
      EXPECT_EQ(set.FTotalRange, total) << c.name;
    }
  }
}

TEST(CondBands, OpenSidesMeetEverythingOnThatSide) {
  const TCondRange r(2, 2, 4, 4);  // C3:E5
  struct Case { int32_t row1, col1, row2, col2; bool meets; };
  // Bounds are inclusive: an area open from column index 4 onwards still meets C3:E5 at its last
  // column, while one from index 5 misses it. With all four sides open the area is the whole
  // sheet.
  const Case cases[] = {
      {-1, -1, -1, -1, true}, {-1, 5, -1, -1, false}, {-1, 4, -1, -1, true},  {-1, -1, -1, 1, false},
      {-1, -1, -1, 2, true},  {5, -1, -1, -1, false}, {-1, -1, 4, -1, true},  {0, 0, 1, 9, false},
      {4, 4, 9, 9, true},     {5, 0, 9, 9, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(r.IsContainRange(c.row1, c.col1, c.row2, c.col2), c.meets)
        << c.row1 << "," << c.col1 << "," << c.row2 << "," << c.col2;
}

// ---- records ----

// A reference `rows` below and `cols` right of the cell a rule is tested at
// (tRefN in value class, both parts relative): the form a rule's formula and
// a validation's formula of a type other than list keep from reading to writing.
Bytes Ref(uint16_t rows, uint8_t cols = 0) { return {0x4C, uint8_t(rows), uint8_t(rows >> 8), cols, 0xC0}; }

Body Condfmt(std::vector<TCondRange> ranges, uint16_t rules = 1) {
  Body b;
  // The rule count is at offset 0, the option word at 2, the bounding box at 4 to 11 and the range
  // count at 12, which the malformed-record cases rely on. The box is left zero; a save is
  // expected to write one that spans the ranges.
  b.W(rules).W(1).W(0).W(0).W(0).W(0).W(uint16_t(ranges.size()));
  // The record stores both rows before both columns, unlike the row, column, row, column order of
  // the TCondRange constructor.
  for (const auto& r : ranges) b.W(uint16_t(r.FRow1)).W(uint16_t(r.FRow2)).W(uint16_t(r.FCol1)).W(uint16_t(r.FCol2));
  return b;
}

// A cell-value rule "equal to f1" with a pattern block.
Body Cf(const Bytes& f1, uint8_t op = 3, const Bytes& f2 = {}) {
  Body b;
  // The header takes 12 bytes: type, operator, the two formula sizes at offsets 2 and 4, the flags
  // at 6 and a last word at 10. The pattern block fills 12 to 15 and the formulas start at 16.
  b.B(1).B(op).W(uint16_t(f1.size())).W(uint16_t(f2.size())).L(0x203FFFFF).W(0);
  b.L(0x12345678);  // pattern block
  return b.Raw(f1).Raw(f2);
}

// The object id sits at offset 10 and the count at 14. The default id of 0xFFFFFFFF is also what a
// save is expected to write, whatever id was read.
Body Dval(uint32_t count, uint32_t objectId = 0xFFFFFFFF) {
  Body b;
  return b.W(4).L(7).L(9).L(objectId).L(count);
}

// A whole-number validation "between 1 and 10" with an input prompt.
Body Dv(std::vector<TCondRange> ranges, std::u16string_view prompt = u"Prompt") {
  Body b;
  b.L(0x00040001);
  // The texts come in four shapes: UTF-16, empty with a zero count, a single NUL character (four
  // bytes) and one byte per character. The reader has to step over each correctly to find the
  // formulas behind them.
  b.Str16(prompt).StrC("").W(1).B(0).B(0).StrC("err");
  const Bytes f1 = Ref(1), f2 = Ref(10);
  // Each formula has its size and a further word in front of it. After them come the range count
  // and 8 bytes per range, so with one range the count lies 10 bytes from the end.
  b.W(uint16_t(f1.size())).W(0).Raw(f1).W(uint16_t(f2.size())).W(0).Raw(f2);
  b.W(uint16_t(ranges.size()));
  for (const auto& r : ranges) b.W(uint16_t(r.FRow1)).W(uint16_t(r.FRow2)).W(uint16_t(r.FCol1)).W(uint16_t(r.FCol2));
  return b;
}

// The smallest sheet the tests need, with 42 in A1. Callers chain their own records on after the
// NUMBER.
Book Sheet() {
  Book b;
  b.DefaultXFs();
  b.S(rec::NUMBER, test::biff::Number(0, 0, 42));
  return b;
}

// Opens the built bytes in the constructor and keeps the result for the test to check. The
// accessors return references into `book`, so the object must outlive whatever is taken from it.
// Worksheets are numbered from 1.
struct Opened {
  explicit Opened(const Book& b) { result = test::biff::OpenBytes(book, b.Build()); }
  TXLSWorksheet& Sheet() { return TXLSWorksheet::Of(*book.GetWorksheets().Get(1)); }
  TCondFormatter& CF() { return Sheet().CondFormatter(); }
  TDataValidator& DV() { return Sheet().DataValidator(); }
  TXLSWorkbook book;
  int result = 0;
};

// The records of the first worksheet of a saved workbook.
std::vector<test::Record> SavedSheet(TXLSWorkbook& book, const std::string& name, int format = xlExcel97) {
  const std::string file = test::ScratchDir(name) + "/book.xls";
  // An ASSERT cannot be used in a function that returns a value, so a failed save is only recorded
  // here and the function goes on.
  EXPECT_EQ(book.SaveAs(file, format), 1);
  const auto all = test::ParseRecords(test::ReadStream(file, format == xlExcel5 ? u"Book" : u"Workbook"));
  std::vector<test::Record> out;
  int bofs = 0;
  for (const auto& r : all) {
    // The first BOF opens the workbook globals and the second the first worksheet. Collecting
    // starts with that second BOF and ends with the first EOF after it, both included.
    if (r.id == 0x0809) ++bofs;
    if (bofs == 2) out.push_back(r);
    if (bofs == 2 && r.id == 0x000A) break;
  }
  return out;
}

// The result points into `recs`, so the caller must keep that vector in a variable for as long as
// the pointers are used.
std::vector<const test::Record*> Only(const std::vector<test::Record>& recs, uint16_t id) {
  std::vector<const test::Record*> out;
  for (const auto& r : recs)
    if (r.id == id) out.push_back(&r);
  return out;
}

TEST(CondFormatRecords, ReadAndWrittenAfterTheHyperlinksWithTheirRulesAndValidations) {
  Book b = Sheet();
  // The first rule has one formula, the second uses operator 1 and has two, so both formula sizes
  // are tried in reading and writing.
  b.S(kCONDFMT, Condfmt({{1, 1, 3, 3}, {5, 0, 5, 0}}, 2)).S(kCF, Cf(Ref(5))).S(kCF, Cf(Ref(7), 1, Ref(9)));
  b.S(kDVAL, Dval(1, 3)).S(kDV, Dv({{0, 2, 9, 2}}, u""));
  Opened o(b);
  ASSERT_EQ(o.result, 1);
  ASSERT_EQ(o.CF().GetCount(), 1);
  EXPECT_EQ(List(*o.CF().GetItem(0)), "B2:D4 A6");
  EXPECT_EQ(o.CF().GetItem(0)->FRules.size(), 2u);
  ASSERT_EQ(o.DV().GetCount(), 1);
  EXPECT_EQ(o.DV().FDropDownObjID, 3u);
  EXPECT_EQ(List(o.DV().GetItem(0)->FRanges), "C1:C10");
  // The third text of the DV is one NUL character; it is kept as a string of length 1 and not
  // turned into an empty one.
  EXPECT_EQ(o.DV().GetItem(0)->FPromtBoxText, std::u16string(1, u'\0'));

  const auto saved = SavedSheet(o.book, "CondFormatWritten");
  const auto condfmt = Only(saved, kCONDFMT), cf = Only(saved, kCF), dval = Only(saved, kDVAL), dv = Only(saved, kDV);
  ASSERT_EQ(condfmt.size(), 1u);
  ASSERT_EQ(cf.size(), 2u);
  ASSERT_EQ(dval.size(), 1u);
  ASSERT_EQ(dv.size(), 1u);
  // CONDFMT: rule count, option, bounding box, the ranges.
  EXPECT_EQ(condfmt[0]->body, (Bytes{2, 0, 1, 0, 1, 0, 5, 0, 0, 0, 3, 0, 2, 0, 1, 0, 3, 0, 1, 0, 3, 0,
                                     5, 0, 5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(cf[0]->body, Cf(Ref(5)).bytes());
  EXPECT_EQ(cf[1]->body, Cf(Ref(7), 1, Ref(9)).bytes());
  // DVAL names no drop-down shape and counts the validations.
  EXPECT_EQ(dval[0]->body, Dval(1).bytes());
  // The empty texts in their four-byte form; the prompt in UTF-16.
  Body expected;
  expected.L(0x00040001).W(1).B(0).B(0).W(1).B(0).B(0).W(1).B(0).B(0).Str16(u"err");
  expected.W(5).W(0).Raw(Ref(1)).W(5).W(0).Raw(Ref(10)).W(1).W(0).W(9).W(2).W(2);
  EXPECT_EQ(dv[0]->body, expected.bytes());
  // At the end of the sheet: formats, then validations, then EOF.
  std::vector<uint16_t> tail;
  // Walks back from the end and inserts at the front, so the last six ids come out in file order.
  for (auto it = saved.rbegin(); it != saved.rend() && tail.size() < 6; ++it) tail.insert(tail.begin(), it->id);
  EXPECT_EQ(tail, (std::vector<uint16_t>{kCONDFMT, kCF, kCF, kDVAL, kDV, 0x000A}));

  // The host's view.
  auto sheet = o.book.GetWorksheets().Get(1);
  auto formats = sheet->GetCondFormats();
  ASSERT_EQ(formats->GetCount(), 1);
  EXPECT_EQ(formats->GetRangeCount(1), 2);
  EXPECT_EQ(Where(formats->GetRange(1, 2)), "A6");
  EXPECT_EQ(formats->GetRuleCount(1), 2);
  EXPECT_EQ(formats->GetRuleType(1, 2), 1);
  EXPECT_EQ(formats->GetRuleOperator(1, 2), 1);
  // The host's indexes start at 1, unlike GetItem. Asking for rule 3 of 2 gives type 0, and asking
  // for a range of a second format that does not exist gives null.
  EXPECT_EQ(formats->GetRuleType(1, 3), 0);
  EXPECT_EQ(formats->GetRange(2, 1), nullptr);
  auto checks = sheet->GetDataValidations();
  ASSERT_EQ(checks->GetCount(), 1);
  EXPECT_EQ(checks->GetType(1), 1);
  EXPECT_EQ(checks->GetOperator(1), 0);
  EXPECT_EQ(Where(checks->GetRange(1, 1)), "C1:C10");
}

TEST(CondFormatRecords, ADvalWithoutValidationsIsKeptAndNoneIsMadeUp) {
  {
    Book b = Sheet();
    b.S(kDVAL, Dval(0, 5));
    Opened o(b);
    const auto saved = SavedSheet(o.book, "CondFormatLoneDval");
    const auto dval = Only(saved, kDVAL);
    ASSERT_EQ(dval.size(), 1u);
    EXPECT_EQ(dval[0]->body, Dval(0).bytes());
    EXPECT_TRUE(Only(saved, kDV).empty());
  }
  Opened o(Sheet());
  const auto saved = SavedSheet(o.book, "CondFormatNoDval");
  for (uint16_t id : {kCONDFMT, kCF, kDVAL, kDV}) EXPECT_TRUE(Only(saved, id).empty()) << id;
}

TEST(CondFormatRecords, Biff5WritesNone) {
  Book b = Sheet();
  b.S(kCONDFMT, Condfmt({{0, 0, 0, 0}})).S(kCF, Cf(Ref(5))).S(kDVAL, Dval(1)).S(kDV, Dv({{0, 0, 0, 0}}));
  Opened o(b);
  // Shows that the format was read, so its absence from the saved file is due to the BIFF5 format
  // and not to a failed read.
  ASSERT_EQ(o.CF().GetCount(), 1);
  const auto saved = SavedSheet(o.book, "CondFormatBiff5", xlExcel5);
  // With no records at all the loop below would pass without proving anything.
  ASSERT_FALSE(saved.empty());
  for (uint16_t id : {kCONDFMT, kCF, kDVAL, kDV}) EXPECT_TRUE(Only(saved, id).empty()) << id;
}

TEST(CondFormatRecords, AFormulaThatDoesNotTranslateIsWrittenAsRead) {
  const Bytes bad = {0xFF, 0x01, 0x02};  // no such token
  Book b = Sheet();
  b.S(kCONDFMT, Condfmt({{0, 0, 0, 0}})).S(kCF, Cf(bad));
  Body dv = Dv({{0, 0, 0, 0}});
  b.S(kDVAL, Dval(1)).S(kDV, dv);
  Opened o(b);
  const auto saved = SavedSheet(o.book, "CondFormatRaw");
  const auto cf = Only(saved, kCF);
  ASSERT_EQ(cf.size(), 1u);
  EXPECT_EQ(cf[0]->body, Cf(bad).bytes());
}

TEST(CondFormatRecords, ContinueBodiesAreJoined) {
  const Bytes whole = Dv({{3, 1, 4, 1}}).bytes();
  Book b = Sheet();
  // The cut falls inside the first text: 4 bytes of options, 2 of count, 1 of flags and then the 2
  // bytes of the letter P. The CONTINUE goes straight on with the next letter, with no flag byte
  // of its own.
  b.S(kDVAL, Dval(1)).S(kDV, Body().Raw(Bytes(whole.begin(), whole.begin() + 9)));
  b.S(rec::CONTINUE, Body().Raw(Bytes(whole.begin() + 9, whole.end())));
  Opened o(b);
  ASSERT_EQ(o.DV().GetCount(), 1);
  EXPECT_EQ(List(o.DV().GetItem(0)->FRanges), "B4:B5");
  EXPECT_EQ(o.DV().GetItem(0)->FPromtBoxTitle, u"Prompt");
}

// Cuts a body to `n` bytes, or changes one 16-bit field to claim more than is there.
Body Cut(const Body& b, size_t n) { return Body().Raw(Bytes(b.bytes().begin(), b.bytes().begin() + long(n))); }
Body Poke(const Body& b, size_t at, uint16_t v) {
  // Works on a copy and stores the low byte first. Both `at` and `at + 1` must lie inside the
  // body.
  Bytes x = b.bytes();
  x[at] = uint8_t(v);
  x[at + 1] = uint8_t(v >> 8);
  return Body().Raw(x);
}
Body PokeLong(const Body& b, size_t at, uint32_t v) { return Poke(Poke(b, at, uint16_t(v)), at + 2, uint16_t(v >> 16)); }

TEST(CondFormatRecords, ARecordThatDoesNotFitIsDroppedAndTheRestKept) {
  const Body condfmt = Condfmt({{1, 1, 1, 1}}), cf = Cf(Ref(5)), dv = Dv({{2, 2, 2, 2}});
  // This is the offset of the first formula's size, 32. "Prompt" takes 2 + 1 + 12 bytes, the empty
  // text 3, the NUL text 4 and "err" 2 + 1 + 3.
  const size_t dvFormula1 = 4 + 15 + 3 + 4 + 6;  // options, the four texts
  struct Case {
    const char* name;
    Body condfmt, cf, dv;
    int formats, rules, validations;
  };
  // The expected counts include the whole format and validation put in front of each case. A bad
  // CONDFMT takes its format away, leaving 1; a bad CF costs only the rule, so 2 formats remain
  // and the second has 0 rules. `rules` is not looked at when only one format is left.
  const Case cases[] = {
      {"whole records", condfmt, cf, dv, 2, 1, 2},
      {"CONDFMT short of its ranges", Cut(condfmt, condfmt.size() - 1), cf, dv, 1, 1, 2},
      {"CONDFMT range count too large", Poke(condfmt, 12, 2), cf, dv, 1, 1, 2},
      {"CONDFMT short of its header", Cut(condfmt, 11), cf, dv, 1, 1, 2},
      {"CF short of its format blocks", condfmt, Cut(cf, 14), dv, 2, 0, 2},
      {"CF blocks announced past the body", condfmt, PokeLong(cf, 6, 0x7C3FFFFF), dv, 2, 0, 2},
      {"CF formula longer than the body", condfmt, Poke(cf, 2, 6), dv, 2, 0, 2},
      {"CF second formula past the body", condfmt, Poke(cf, 4, 1), dv, 2, 0, 2},
      {"CF short of its header", condfmt, Cut(cf, 11), dv, 2, 0, 2},
      {"CF with trailing bytes is read", condfmt, Body(cf).B(0).B(0), dv, 2, 1, 2},
      {"DV text count past the body", condfmt, cf, Poke(dv, 4, 0x7FFF), 2, 1, 1},
      {"DV formula longer than the body", condfmt, cf, Poke(dv, dvFormula1, 0x0100), 2, 1, 1},
      {"DV range count too large", condfmt, cf, Poke(dv, dv.size() - 10, 2), 2, 1, 1},
      {"DV short of its last range", condfmt, cf, Cut(dv, dv.size() - 1), 2, 1, 1},
      {"DV short of its options", condfmt, cf, Cut(dv, 3), 2, 1, 1},
      {"DV empty", condfmt, cf, Body(), 2, 1, 1},
  };
  for (const Case& c : cases) {
    Book b = Sheet();
    // A whole format and validation first, then the case's records.
    b.S(kCONDFMT, Condfmt({{0, 0, 0, 0}})).S(kCF, Cf(Ref(1)));
    b.S(kCONDFMT, c.condfmt).S(kCF, c.cf);
    // The DVAL announces 2 validations in every case, even where the second is dropped, so the
    // list must follow what was really read and not this count.
    b.S(kDVAL, Dval(2)).S(kDV, Dv({{0, 0, 0, 0}})).S(kDV, c.dv);
    b.S(rec::NUMBER, test::biff::Number(3, 3, 7));
    Opened o(b);
    ASSERT_EQ(o.result, 1) << c.name;
    ASSERT_EQ(o.CF().GetCount(), c.formats) << c.name;
    // When the second CONDFMT is dropped, the CF behind it has no format to belong to. It must not
    // be added to the format before it, which would then have 2 rules.
    EXPECT_EQ(o.CF().GetItem(0)->FRules.size(), 1u) << c.name;
    if (c.formats == 2) {
      EXPECT_EQ(o.CF().GetItem(1)->FRules.size(), size_t(c.rules)) << c.name;
    }
    EXPECT_EQ(o.DV().GetCount(), c.validations) << c.name;
    EXPECT_EQ(List(o.DV().GetItem(0)->FRanges), "A1") << c.name;
    // The cells after them are read.
    EXPECT_EQ(o.book.GetWorksheets().Get(1)->Cells(4, 4)->GetValue().ToString(), u"7") << c.name;
  }
}

TEST(CondFormatRecords, RectanglesPastColumnIVAreCutOrDropped) {
  Book b = Sheet();
  // Column IV has index 255. The first rectangle, 250 to 300, is cut to IQ1:IV1; the second starts
  // at 256 and disappears; the third is untouched and shows that the list goes on after a dropped
  // one.
  b.S(kCONDFMT, Condfmt({{0, 250, 0, 300}, {0, 256, 0, 260}, {1, 0, 1, 0}})).S(kCF, Cf(Ref(1)));
  Opened o(b);
  ASSERT_EQ(o.CF().GetCount(), 1);
  EXPECT_EQ(List(*o.CF().GetItem(0)), "IQ1:IV1 A2");
}

TEST(CondFormatter, AFormatClearedAwayIsFreedAndTheOthersKeepTheirOrder) {
  Book b = Sheet();
  b.S(kCONDFMT, Condfmt({{0, 0, 0, 0}})).S(kCF, Cf(Ref(1)));
  b.S(kCONDFMT, Condfmt({{2, 2, 3, 3}})).S(kCF, Cf(Ref(2)));
  b.S(kCONDFMT, Condfmt({{5, 0, 5, 5}})).S(kCF, Cf(Ref(3)));
  b.S(kDVAL, Dval(2)).S(kDV, Dv({{2, 2, 2, 2}})).S(kDV, Dv({{6, 6, 6, 6}}));
  Opened o(b);
  // This area covers the second format exactly, so nothing is left of it and it leaves the list.
  // The third then moves up to index 1.
  o.CF().ClearRange(2, 2, 3, 3);
  o.DV().ClearRange(2, 2, 3, 3);
  ASSERT_EQ(o.CF().GetCount(), 2);
  EXPECT_EQ(List(*o.CF().GetItem(0)), "A1");
  EXPECT_EQ(List(*o.CF().GetItem(1)), "A6:F6");
  ASSERT_EQ(o.DV().GetCount(), 1);
  EXPECT_EQ(List(o.DV().GetItem(0)->FRanges), "G7");
  // Row 6 deleted: the rows below move up; what was in it is gone.
  o.CF().ClearRow(5);
  // Moves everything from row 7 down up by one. A6:F6 lies above that area, so the move alone
  // would leave it in place; it is the clearing before it that removes the format.
  o.CF().MoveRange(6, -1, -1, -1, -1, 0);
  ASSERT_EQ(o.CF().GetCount(), 1);

  const auto saved = SavedSheet(o.book, "CondFormatFreed");
  const auto cf = Only(saved, kCF);
  ASSERT_EQ(Only(saved, kCONDFMT).size(), 1u);
  ASSERT_EQ(cf.size(), 1u);
  // Each rule was built with a different reference, so the bytes show that the surviving rule is
  // the first format's own.
  EXPECT_EQ(cf[0]->body, Cf(Ref(1)).bytes());
  const auto dval = Only(saved, kDVAL);
  ASSERT_EQ(dval.size(), 1u);
  EXPECT_EQ(dval[0]->Long(14), 1u) << "the validations kept";
  EXPECT_EQ(Only(saved, kDV).size(), 1u);
}

// The range edits cut and move the rectangles of both lists the same way:
// cleared cells leave bands, shifted cells take their part along, clipped at
// column A, row 1 and the sheet's end; touched lists come out visited from the last.
TEST(CondFormatter, RangeEditsCutAndMoveFormatsAndValidations) {
  struct Case {
    const char* name;
    // The edits go through the host's ranges and not through the two lists directly, so the test
    // also covers the calls from Insert, Delete and Clear down to them.
    std::function<void(IXLSWorksheet&)> edit;
    const char* expected;  // each format's ranges, " | " between formats, then " || " and the validations'
  };
  // With rows 1-2 deleted, B2:B10 loses B2 and moves up to B1:B8. The second format lay wholly in
  // those rows and is gone. The third comes out as D65534 A65533:A65534, reversed because its
  // rectangles are visited from the last. In "B1:B3 deleted", A1:A2 and C1:C2 are reversed
  // although neither is touched, since their bounding box A1:C2 is met.
  const Case cases[] = {
      {"row 5 inserted", [](IXLSWorksheet& s) { s.GetRange(u"A5")->GetEntireRow()->Insert(); },
       "B2:B4 B6:B11 | A1:A2 C1:C2 | A65536 || D6:E7"},
      {"row 1 inserted", [](IXLSWorksheet& s) { s.GetRange(u"A1")->GetEntireRow()->Insert(); },
       "B3:B11 | C2:C3 A2:A3 | A65536 || D6:E7"},
      {"rows 1-2 deleted", [](IXLSWorksheet& s) { s.GetRange(u"A1:A2")->GetEntireRow()->Delete(); },
       "B1:B8 | D65534 A65533:A65534 || D3:E4"},
      {"columns A-B deleted", [](IXLSWorksheet& s) { s.GetRange(u"A1:B1")->GetEntireColumn()->Delete(); },
       "A1:A2 | B65536 || B5:C6"},
      {"B4:B5 cleared", [](IXLSWorksheet& s) { s.GetRange(u"B4:B5")->Clear(); },
       "B2:B3 B6:B10 | A1:A2 C1:C2 | A65535:A65536 D65536 || D5:E6"},
      {"B1:B3 deleted, cells up", [](IXLSWorksheet& s) { s.GetRange(u"B1:B3")->Delete(); },
       "B1:B7 | C1:C2 A1:A2 | D65536 A65535:A65536 || D5:E6"},
      {"B3 inserted, cells right", [](IXLSWorksheet& s) { s.GetRange(u"B3")->Insert(Variant(xlShiftToRight)); },
       "B2 B4:B10 C3 | A1:A2 C1:C2 | A65535:A65536 D65536 || D5:E6"},
      {"D5:D6 deleted, cells left", [](IXLSWorksheet& s) { s.GetRange(u"D5:D6")->Delete(Variant(xlShiftToLeft)); },
       "B2:B10 | A1:A2 C1:C2 | A65535:A65536 D65536 || D5:D6"},
  };
  for (const Case& c : cases) {
    // The book is built again for each case because the edit changes it.
    Book b = Sheet();
    b.S(kCONDFMT, Condfmt({{1, 1, 9, 1}})).S(kCF, Cf(Ref(1)));
    // The two rectangles leave column B free between them, so an edit in B can meet their bounding
    // box without touching either. The format after this one sits on the last two rows, where any
    // shift down pushes cells off the sheet.
    b.S(kCONDFMT, Condfmt({{0, 0, 1, 0}, {0, 2, 1, 2}})).S(kCF, Cf(Ref(2)));
    b.S(kCONDFMT, Condfmt({{65534, 0, 65535, 0}, {65535, 3, 65535, 3}})).S(kCF, Cf(Ref(3)));
    b.S(kDVAL, Dval(1)).S(kDV, Dv({{4, 3, 5, 4}}));
    Opened o(b);
    ASSERT_EQ(o.result, 1);
    c.edit(*o.book.GetWorksheets().Get(1));
    std::string got;
    // A format that lost all its cells has left the list, so it gives no empty part between the
    // bars: with columns A-B deleted the text starts with what was the second format.
    for (int32_t i = 0; i < o.CF().GetCount(); ++i) got += (i ? " | " : "") + List(*o.CF().GetItem(i));
    got += " ||";
    for (int32_t i = 0; i < o.DV().GetCount(); ++i) got += " " + List(o.DV().GetItem(i)->FRanges);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tessel
