/*
 * Checks the translation of formulas between text, syntax trees and the token bytes of BIFF5 and
 * BIFF8, in both directions. A formula is parsed into a tree, written to a blob, read back from
 * bytes and shown as text again, and the tests compare the results at these stages. The translator
 * f carries a file format (1 for BIFF5, 2 for BIFF8) and a reference mode (A or B) from call to
 * call, so a test that switches one restores it before the next step that relies on it. The book
 * supplies defined names and sheet references, and references to other sheets must be numbered by
 * CreateReferredList before BIFF8 bytes can be written. Damaged, oversized or too deeply nested
 * input has to end in a failure result with no partial output.
 */
#include "FormulaFixture.h"

namespace tessel::test {
namespace {

// The formats differ in where the relative flags go: 0x80 marks a relative row and 0x40 a relative
// column, in the high byte of the column word in BIFF8 but of the row word in BIFF5. B3 in BIFF5
// is therefore 02 C0 01, where $B$3 is 02 00 01.
TEST_F(FormulaTest, ByteVectors) {
  const std::string one = DoubleHex(1.0), two = DoubleHex(2.0);
  struct {
    const char* text;
    int fileFormat;
    // Starts with a little-endian size word that does not count itself. For 1+2 the tokens are two
    // numbers of 9 bytes and one operator byte, 19 in all, hence 13 00.
    std::string bytes;
  } cases[] = {
      {"1+2", 2, "13 00 1F " + one + " 1F " + two + " 03"},
      {"A1", 2, "05 00 44 00 00 00 C0"},
      {"$B$3", 1, "04 00 44 02 00 01"},
      {"$B$3", 2, "05 00 44 02 00 01 00"},
      {"B3", 1, "04 00 44 02 C0 01"},
      {"SUM(A1:B2)", 2, "0D 00 25 00 00 01 00 00 C0 01 C0 42 01 04 00"},
      {"SUM(A1:B2)", 1, "0B 00 25 00 C0 01 C0 00 01 42 01 04 00"},
      {"\"ab\"", 2, "07 00 17 02 01 61 00 62 00"},
      {"\"ab\"", 1, "04 00 17 02 61 62"},
      {"TRUE", 2, "02 00 1D 01"},
      {"ABS(-1)", 2, "0D 00 1F " + one + " 13 41 18 00"},
      {"PI()", 2, "03 00 41 13 00"},
      {"(1)%", 2, "0B 00 1F " + one + " 15 14"},
      {"1&\"\"", 2, "0D 00 1F " + one + " 17 00 01 08"},
      {"3:$5", 2, "09 00 45 02 00 04 00 00 80 FF 00"},
      {"A:$C", 2, "09 00 45 00 00 FF FF 00 40 02 00"},
      {"A:$C", 1, "07 00 45 00 40 FF 3F 00 02"},
  };
  for (const auto& c : cases) EXPECT_EQ(BytesOf(c.text, c.fileFormat), c.bytes) << c.text << " format " << c.fileFormat;
}

// An operand token exists in three classes, 0x20 apart: a cell is 24 as a reference, 44 as a value
// and 64 as an array. The function around an operand picks the class, so A1 is 24 inside SUM but
// 44 inside ABS.
TEST_F(FormulaTest, OperandClasses) {
  // The last field is the index of the NAME record, which the name token needs.
  book.FDefined[1] = {u"Rate", 0, 1};
  // The token codes of a formula's BIFF8 bytes, in writing order.
  auto codes = [&](const char* text) {
    auto t = Tree(text);
    if (!t) return std::string("no tree");
    TXLSBlob b;
    if (f.GetStoreData(*t, b, 0, 0, book.SheetID(1)) != 1) return std::string("fail");
    std::string s;
    const auto d = b.Data();
    // Begins behind the size word.
    for (size_t i = 2; i < d.size();) {
      const uint8_t c = d[i];
      // Folds the three classes onto one code to find the token's length: 0x44 and 0x64 both
      // become 0x24. Codes below 0x20 have no class and stay as they are.
      const uint8_t base = c < 0x20 ? c : static_cast<uint8_t>((c & 0x1F) | 0x20);
      char h[4];
      std::snprintf(h, sizeof h, "%02X", c);
      if (!s.empty()) s += ' ';
      s += h;
      // Each step is the full token length with its code byte. A wrong length would make operand
      // bytes be taken for token codes.
      switch (base) {
        case 0x1F: i += 9; break;
        case 0x1D: i += 2; break;
        // Code, character count and flag byte, then two bytes per character: "ab" takes 3 + 2*2 =
        // 7.
        case 0x17: i += 3 + 2 * d[i + 1]; break;
        case 0x24: case 0x23: i += 5; break;
        case 0x25: i += 9; break;
        case 0x21: i += 3; break;
        case 0x22: i += 4; break;
        default: i += 1; break;
      }
    }
    return s;
  };
  struct {
    const char* text;
    // The function's own token has a class too: INDEX ends in 42 at the root but in 22 inside SUM,
    // which accepts a reference.
    const char* expect;
  } cases[] = {
      {"SUM(A1)", "24 42"},
      {"ABS(A1)", "44 41"},
      {"A1+B1", "44 44 03"},
      {"SUM(A1+B1)", "44 44 03 42"},
      {"ROWS(A1:B2)", "25 41"},
      {"MMULT(A1:B2;C1:D2)", "65 65 61"},
      {"TRANSPOSE(A1:B2)", "45 61"},
      {"SUMPRODUCT(A1:B2;C1:D2)", "65 65 42"},
      {"INDEX(A1:B2;1;1)", "25 1F 1F 42"},
      {"SUM(INDEX(A1:B2;1;1))", "25 1F 1F 22 42"},
      {"ABS(IF(A1;1;2))", "44 1F 1F 42 41"},
      {"CHOOSE(A1;B1;C1)", "44 24 24 42"},
      {"IF(A1;B1;C1)", "44 24 24 42"},
      {"VLOOKUP(A1;B1:C9;2;FALSE)", "44 25 1F 1D 42"},
      {"SUMIF(A1:A9;B1;C1:C9)", "25 44 25 42"},
      {"MDETERM(A1:B2)", "65 41"},
      {"FORECAST(A1;B1:B9;C1:C9)", "44 65 65 41"},
      {"Rate", "43"},
      {"SUM(Rate)", "23 42"},
      {"INDEX(Rate;1)", "23 1F 42"},
  };
  for (const auto& c : cases) EXPECT_EQ(codes(c.text), c.expect) << c.text;

  // IF at the root is value class; as an argument of SUM (reference class) it stays reference class.
  auto t = Tree("IF(A1;1;2)");
  TXLSBlob b;
  ASSERT_EQ(f.GetStoreData(*t, b, 0, 0, 10), 1);
  // The IF token is the last one and takes 4 bytes (code, argument count, function id), so its
  // code lies 4 bytes before the end.
  EXPECT_EQ(b.GetByte(b.GetDataSize() - 4), 0x42);
  t = Tree("SUM(IF(A1;1;2))");
  ASSERT_EQ(f.GetStoreData(*t, b, 0, 0, 10), 1);
  // SUM's 4-byte token now follows, which moves the code of IF to 8 bytes before the end.
  EXPECT_EQ(b.GetByte(b.GetDataSize() - 8), 0x22);
  // The root class of GetStoreDataExt (names use reference class).
  t = Tree("A1:B2");
  ASSERT_EQ(f.GetStoreDataExt(*t, b, 0, 0, 10, 0), 1);
  // Byte 2 is the first token code, right behind the size word.
  EXPECT_EQ(b.GetByte(2), 0x25);
  ASSERT_EQ(f.GetStoreDataExt(*t, b, 0, 0, 10, 2), 1);
  // Class 2 asks for an array, so the same area changes from 25 to 65.
  EXPECT_EQ(b.GetByte(2), 0x65);
}

TEST_F(FormulaTest, ThreeDimensionalReferences) {
  // XTI numbers come from the reference table's last numbering.
  auto t = Tree("Sheet2!A1+'My Sheet'!B2:C3");
  ASSERT_TRUE(t);
  // Must come after parsing, which creates the references, and before writing, which looks their
  // numbers up.
  book.CreateReferredList();
  // Children count from 1 here, so these are the left and right operands of the addition.
  const int32_t x1 = book.GetExternIndex(t->GetChild(1)->FRangeValue->FExternID);
  const int32_t x2 = book.GetExternIndex(t->GetChild(2)->FRangeValue->FExternID);
  // Numbers start at 1 while the bytes hold the number minus 1, so a lower result could not be
  // turned into a valid expected byte.
  ASSERT_GE(x1, 1);
  ASSERT_GE(x2, 1);
  char expect[200];
  // The sizes add up to 0x13: 7 bytes for the cell, 11 for the area and 1 for the plus. Both
  // operands are value class, 5A and 5B.
  std::snprintf(expect, sizeof expect, "13 00 5A %02X 00 00 00 00 C0 5B %02X 00 01 00 02 00 01 C0 02 C0 03", x1 - 1,
                x2 - 1);
  TXLSBlob b;
  ASSERT_EQ(f.GetStoreData(*t, b, 0, 0, book.SheetID(1)), 1);
  EXPECT_EQ(Hex(b), expect);

  // BIFF5: -sheet, 8 zero bytes, first and last sheet - 1.
  f.SetFileFormat(1);
  ASSERT_EQ(f.GetStoreData(*t, b, 0, 0, book.SheetID(1)), 1);
  // Sheet2 is sheet 2, so it is written as -2 (FE FF) and then twice as 1; My Sheet is sheet 4,
  // giving FC FF and twice 3.
  EXPECT_EQ(Hex(b), "28 00 5A FE FF 00 00 00 00 00 00 00 00 01 00 01 00 00 C0 00 "
                    "5B FC FF 00 00 00 00 00 00 00 00 03 00 03 00 01 C0 02 C0 01 02 03");
  f.SetFileFormat(2);

  // Without a numbering (the reference was never listed) the write fails.
  auto u = Tree("Sheet3!A1");
  EXPECT_EQ(f.GetStoreData(*u, b, 0, 0, 10), -1);
  // The blob still held the previous formula's bytes; a failed write must empty it.
  EXPECT_EQ(b.GetDataSize(), 0u);
}

TEST_F(FormulaTest, WriteRefusals) {
  TXLSBlob b;
  // Expects a text that parses but cannot be written, in both formats. Format 2 is restored at the
  // end because the checks between the calls write BIFF8 bytes.
  auto fails = [&](const std::string& text, int expect) {
    auto t = Tree(text);
    // Only the first 30 characters are printed, since some of the texts run to hundreds of
    // characters. A failure here leaves the lambda, not the test.
    ASSERT_TRUE(t) << text.substr(0, 30);
    for (int format : {2, 1}) {
      f.SetFileFormat(format);
      EXPECT_EQ(f.GetStoreData(*t, b, 0, 0, 10), expect) << text.substr(0, 30) << " format " << format;
      EXPECT_EQ(b.GetDataSize(), 0u);
    }
    f.SetFileFormat(2);
  };
  // A fixed count that differs from the arguments.
  fails("ABS()", -1);
  fails("ROUND(1)", -1);
  // A string constant holds at most 255 characters (the count is one byte).
  fails("\"" + std::string(256, 'x') + "\"", -1);
  // The longest string still allowed: 3 + 2*255 = 513 bytes, which is 0x0201, so the size word
  // reads 01 02.
  EXPECT_EQ(BytesOf("\"" + std::string(255, 'x') + "\"").substr(0, 11), "01 02 17 FF");
  // Token bytes beyond the 16-bit size word.
  std::string big = "SUM(";
  // Each string takes 3 + 2*250 = 503 bytes, and 131 of them make 65893, above the limit of 65535;
  // 130 would still fit. String lengths and argument count stay within their own limits, so the
  // total size alone causes the refusal.
  for (int i = 0; i < 131; ++i) big += (i ? ";\"" : "\"") + std::string(250, 'y') + "\"";
  big += ")";
  auto t = Tree(big);
  ASSERT_TRUE(t);
  EXPECT_EQ(f.GetStoreData(*t, b, 0, 0, 10), xlsFormulaTooLarge);
  // A defined name that has no NAME record index.
  book.FDefined[5] = {u"Unsaved", 0, -1};
  book.FDefined[6] = {u"Saved", 0, 3};
  fails("Unsaved+1", -1);
  EXPECT_EQ(BytesOf("Saved"), "05 00 43 03 00 00 00");
  // BIFF5 pads the name token with 12 zero bytes after the index where BIFF8 has 2, so it takes 15
  // bytes instead of 5.
  EXPECT_EQ(BytesOf("Saved", 1), "0F 00 43 03 00 00 00 00 00 00 00 00 00 00 00 00 00");
  // More arguments than a count byte holds.
  std::string many = "SUM(";
  // At 9 bytes a number the tokens stay far below the size limit, so only the argument count of
  // 256 is too much.
  for (int i = 0; i < 256; ++i) many += i ? ";1" : "1";
  fails(many + ")", -1);
}

TEST_F(FormulaTest, OutOfSheetReferencesBecomeErrors) {
  auto t = Tree("A1");
  // Moved one row up: row -1 is outside the sheet.
  auto up = t->CopyObject(-1, 0);
  TXLSBlob b;
  ASSERT_EQ(f.GetStoreData(*up, b, 0, 0, 10), 1);
  // The error token keeps the length of the reference it replaces, with its coordinates zeroed,
  // and also its class: 44 becomes 4A.
  EXPECT_EQ(Hex(b), "05 00 4A 00 00 00 00");
  ASSERT_EQ(f.GetStoreDataExt(*up, b, 0, 0, 10, 0), 1);
  EXPECT_EQ(b.GetByte(2), 0x2A);
  // Shifted by 255 columns, A lands on the last column, 255, but B on 256. One corner outside the
  // sheet turns the whole area into an error.
  auto area = Tree("SUM(A1:B2)")->CopyObject(0, 255);
  ASSERT_EQ(f.GetStoreData(*area, b, 0, 0, 10), 1);
  EXPECT_EQ(Hex(b), "0D 00 2B 00 00 00 00 00 00 00 00 42 01 04 00");
  // BIFF5 rows end at 16383.
  f.SetFileFormat(1);
  // A16385 has the 0-based row 16384, the first that BIFF5 cannot hold.
  ASSERT_EQ(f.GetStoreData(*Tree("A16385"), b, 0, 0, 10), 1);
  EXPECT_EQ(Hex(b), "04 00 4A 00 00 00");
  f.SetFileFormat(2);
}

TEST_F(FormulaTest, RelativeReferencesOfSharedFormulas) {
  // BIFF8 0x2C: row offset -1, column offset +1, both relative.
  auto t = Read("05 00 4C FF FF 01 C0");
  ASSERT_TRUE(t);
  // The tree holds the offsets themselves; they become a cell only once a position is given.
  EXPECT_EQ(Show(t.get()), "R1[-1,1:-1,1]rel");
  // From row 5, column 2 the offsets lead to row 4, column 3, which is D5. From row 0 they lead to
  // row -1, so the text is an error.
  EXPECT_EQ(TextOf(t.get(), 5, 2), "D5");
  EXPECT_EQ(TextOf(t.get(), 0, 0), "#REF!");
  TXLSBlob b;
  // Mode A: offsets become coordinates of the cell written.
  ASSERT_EQ(f.GetStoreData(*t, b, 5, 2, 10), 1);
  // Row 5-1 = 4 and column 2+1 = 3, written as an ordinary cell token with both relative flags
  // kept.
  EXPECT_EQ(Hex(b), "05 00 44 04 00 03 C0");
  // Mode B keeps the offsets in a relative-reference token.
  f.SetMode(u'B');
  ASSERT_EQ(f.GetStoreData(*t, b, 5, 2, 10), 1);
  EXPECT_EQ(Hex(b), "05 00 4C FF FF 01 C0");
  // A negative column offset keeps 14 bits under the flags.
  auto left = Read("05 00 4C 02 00 FF C0");
  ASSERT_TRUE(left);
  // The column byte FF is read as a signed 8-bit offset, -1.
  EXPECT_EQ(Show(left.get()), "R1[2,-1:2,-1]rel");
  ASSERT_EQ(f.GetStoreData(*left, b, 5, 2, 10), 1);
  // Not the bytes that were read: -1 in 14 bits is 3FFF, and with the flags C000 it becomes FFFF.
  // Both forms mean the same offset.
  EXPECT_EQ(Hex(b), "05 00 4C 02 00 FF FF");
  f.SetMode(u'A');

  // BIFF5 0x2D area: rows as 14-bit offsets (-2 = 0x3FFE) with the flags, absolute last row.
  t = Read("07 00 2D FE FF 03 40 FF 02", 0x0500);
  ASSERT_TRUE(t);
  EXPECT_EQ(Show(t.get()), "R3[-2,-1:$3,2]rel");
  // From row 10, column 10 the first corner is row 8, column 9 (J9). The last corner has the fixed
  // row 3 and column 12 (M$4).
  EXPECT_EQ(TextOf(t.get(), 10, 10), "J9:M$4");
}

TEST_F(FormulaTest, ModeBKeepsTextCoordinates) {
  f.SetMode(u'B');
  TXLSBlob b;
  ASSERT_EQ(f.GetStoreData(*Tree("B3"), b, 7, 7, 10), 1);
  // The position 7,7 passed in leaves no trace: B3 is stored with its own row 2 and column 1, not
  // as a distance from that cell.
  EXPECT_EQ(Hex(b), "05 00 44 02 00 01 C0");
  // Row 40000 lies beyond the signed offsets of mode B.
  ASSERT_EQ(f.GetStoreData(*Tree("A40001"), b, 0, 0, 10), 1);
  EXPECT_EQ(Hex(b), "05 00 4A 00 00 00 00");
  ASSERT_EQ(f.GetStoreData(*Tree("EA1"), b, 0, 0, 10), 1);
  // EA is column 130 counted from 0, above 127, the largest signed 8-bit column offset, so it
  // becomes an error like the row above.
  EXPECT_EQ(b.GetByte(2), 0x4A);
  f.SetMode(u'A');
}

// Tokens are in postfix order: operands are pushed, and an operator or function takes its operands
// off the stack and pushes one node. One node must remain at the end.
TEST_F(FormulaTest, ReadingTokens) {
  const std::string one = DoubleHex(1.0);
  struct {
    std::string bytes;
    int biffVer;
    // The tree in short form: N, S and B are constants, F with a function id and R with a range
    // type hold their parts in brackets, and $ marks an absolute coordinate. Other nodes show
    // their type number.
    const char* tree;
  } cases[] = {
      // sum of one argument after a reference
      {"09 00 24 00 00 00 C0 19 10 00 00", 0x0600, "F4(R1[0,0:0,0])"},
      // choose with three offsets, then skipped: 1 + 9 + 10 bytes
      {"13 00 1F " + one + " 19 04 02 00 00 00 00 00 00 00", 0x0600, "N1"},
      // other attributes (volatile, space) leave no node
      {"11 00 19 01 00 00 1F " + one + " 19 40 00 01", 0x0600, "N1"},
      {"10 00 1F " + one + " 21 18 00 19 40 00 01", 0x0600, "F24(N1)"},
      {"05 00 1D 00 21 18 00", 0x0500, "F24(B0)"},
      {"0F 00 1F " + one + " 1D 01 22 02 FF 00", 0x0600, "F255(N1,B1)"},
      {"03 00 1E 2A 00", 0x0600, "N42"},
      {"05 00 1E 01 00 15 14", 0x0600, "1014(5(N1))"},
      {"07 00 1E 01 00 1E 02 00 10", 0x0600, "1015(N1,N2)"},
      {"07 00 1E 03 00 1E 04 00 04", 0x0600, "1005(N3,N4)"},
      {"05 00 17 02 00 68 69", 0x0600, "S\"hi\""},
      {"07 00 17 02 01 68 00 69 00", 0x0600, "S\"hi\""},
      {"04 00 17 02 68 69", 0x0500, "S\"hi\""},
      {"05 00 43 02 00 00 00", 0x0600, "Name2"},
      {"0F 00 23 02 00 00 00 00 00 00 00 00 00 00 00 00 00", 0x0500, "Name2"},
      {"05 00 2A 00 00 00 00", 0x0600, "R5[$0,$0:$0,$0]"},
      {"09 00 6B 00 00 00 00 00 00 00 00", 0x0600, "R7[$0,$0:$0,$0]"},
      {"04 00 2A 00 00 00", 0x0500, "R5[$0,$0:$0,$0]"},
      // a memory function around a reference; one with no inner tokens
      {"0C 00 29 09 00 25 00 00 01 00 00 C0 01 C0", 0x0600, "2001(R3[0,0:1,1])"},
      {"03 00 29 00 00", 0x0600, "2001()"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> b = Bytes(c.bytes);
    uint32_t off = 0;
    auto t = f.GetTranslated(b, off, c.biffVer);
    EXPECT_EQ(Show(t.get()), c.tree) << c.bytes;
    if (t) {
      // The offset must end just past the formula, size word and skipped attributes included,
      // since a caller reads on from there.
      EXPECT_EQ(off, b.size()) << c.bytes;
    }
  }
  // The node of an unknown function reads but neither writes nor shows.
  auto t = Read("0F 00 1F " + one + " 1D 01 22 02 FF 00");
  ASSERT_TRUE(t);
  // Function 255 is unknown, so its node has no name; the tree keeps the id and the arguments.
  EXPECT_EQ(t->FValue, u"");
  TXLSBlob out;
  // Any code but 1 will do, because the kind of failure is not what matters here.
  EXPECT_NE(f.GetStoreData(*t, out, 0, 0, 10), 1);
  EXPECT_EQ(TextOf(t.get()), "fail");
}

TEST_F(FormulaTest, ReadingThreeDimensionalTokens) {
  // Creates the reference that the BIFF8 tokens below point to; without it they could not be read.
  auto id = book.GetExternID(2, 3);  // extern ID 1: sheets 2 and 3
  ASSERT_EQ(id, 1);
  // BIFF8: XTI 0 is extern ID 1.
  auto t = Read("07 00 3A 00 00 04 00 02 C0");
  ASSERT_TRUE(t);
  EXPECT_EQ(Show(t.get()), "R2[4,2:4,2]x1");
  // Row 4 and column 2 give C5, and the two sheets of the reference come out as a quoted sheet
  // range.
  EXPECT_EQ(TextOf(t.get()), "'Sheet2':'Sheet3'!C5");
  // An XTI without a reference fails.
  EXPECT_FALSE(Read("07 00 3A 05 00 04 00 02 C0"));
  // BIFF5: sheets by index, the reference made on reading.
  t = Read("12 00 3A FF FF 00 00 00 00 00 00 00 00 03 00 03 00 04 C0 02", 0x0500);
  ASSERT_TRUE(t);
  // The sheet comes from the two index fields, 3 counted from 0 and so the fourth sheet. The
  // leading FF FF is the same whatever the sheet.
  EXPECT_EQ(TextOf(t.get()), "'My Sheet'!C5");
  // An error form keeps the sheets.
  t = Read("0B 00 3D 00 00 00 00 00 00 00 00 00 00");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->FRangeValue->FRangeType, xlsRangeArea3DErr);
  // The sheets stay in the tree but are left out of the text.
  EXPECT_EQ(TextOf(t.get()), "#REF!");
  // A qualified name: XTI + 1 is its extern ID.
  t = Read("07 00 39 00 00 04 00 00 00");
  ASSERT_TRUE(t);
  EXPECT_EQ(Show(t.get()), "Name4x1");
}

// Input that is cut off, contradicts its own counts or uses tokens the reader does not support
// must give no tree at all, never a partial one.
TEST_F(FormulaTest, MalformedBytes) {
  const std::string one = DoubleHex(1.0);
  struct {
    // Names the defect and is printed when a case fails, as the bytes alone are hard to tell
    // apart.
    const char* why;
    std::string bytes;
    int biffVer;
  } cases[] = {
      {"no size word", "05", 0x0600},
      {"size beyond the bytes", "07 00 1E 01 00", 0x0600},
      {"empty formula", "00 00", 0x0600},
      {"truncated number", "09 00 1F 00 00 00 00 00 00 F0", 0x0600},
      {"truncated cell", "05 00 44 00 00 00", 0x0600},
      {"token running past the size", "03 00 44 00 00 00 C0", 0x0600},
      {"binary with one operand", "04 00 1E 01 00 03", 0x0600},
      {"unary without operand", "01 00 13", 0x0600},
      {"two nodes left", "06 00 1E 01 00 1E 02 00", 0x0600},
      {"intersection", "07 00 1E 01 00 1E 02 00 0F", 0x0600},
      {"range operator", "07 00 1E 01 00 1E 02 00 11", 0x0600},
      {"error constant", "02 00 1C 07", 0x0600},
      {"missing argument", "04 00 16 21 18 00", 0x0600},
      {"array formula pointer", "05 00 01 00 00 00 00", 0x0600},
      {"table token", "05 00 02 00 00 00 00", 0x0600},
      {"unknown code 0x00", "01 00 00", 0x0600},
      {"unknown code 0x18", "01 00 18", 0x0600},
      {"memory area", "07 00 26 00 00 00 00 00 00", 0x0600},
      {"reference with code 0x2E", "05 00 2E 00 00 00 00", 0x0600},
      {"code above 0x7F", "05 00 84 00 00 00 C0", 0x0600},
      {"string count beyond the bytes", "05 00 17 09 00 68 69", 0x0600},
      {"string with rich-text flag", "05 00 17 01 08 68 00", 0x0600},
      {"wide string cut", "05 00 17 02 01 68 00", 0x0600},
      {"choose offsets beyond the size", "07 00 1E 01 00 19 04 05 00", 0x0600},
      {"sum attribute on an empty stack", "04 00 19 10 00 00", 0x0600},
      {"fixed function of unknown id", "06 00 1E 01 00 21 FF 00", 0x0600},
      {"fixed function of variable id", "06 00 1E 01 00 21 04 00", 0x0600},
      {"function with too few operands", "04 00 22 02 04 00", 0x0600},
      {"function truncated", "02 00 22 01", 0x0600},
      {"memory function size beyond", "05 00 29 09 00 1E 01", 0x0600},
      {"memory function with two nodes", "09 00 29 06 00 1E 01 00 1E 02 00", 0x0600},
      {"BIFF5 name of another book", "19 00 39 01 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00",
       0x0500},
      {"BIFF5 3-D of another book", "12 00 3A 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 C0 00", 0x0500},
      {"BIFF5 3-D sheet 0xFFFF", "12 00 3A FF FF 00 00 00 00 00 00 00 00 FF FF FF FF 00 C0 00", 0x0500},
      {"BIFF5 3-D unknown sheet", "12 00 3A FF FF 00 00 00 00 00 00 00 00 40 00 40 00 00 C0 00", 0x0500},
      {"BIFF8 qualified name of unknown XTI", "07 00 39 09 00 01 00 00 00", 0x0600},
      {"BIFF5 name truncated", "05 00 23 01 00 00 00", 0x0500},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> b = Bytes(c.bytes);
    uint32_t off = 0;
    EXPECT_FALSE(f.GetTranslated(b, off, c.biffVer)) << c.why;
    // A refused formula must leave the caller's offset where it was.
    EXPECT_EQ(off, 0u) << c.why;
    EXPECT_FALSE(f.GetTranslatedFormula(b, 0, c.biffVer)) << c.why;
  }
  // An explicit size that runs past the bytes, or is negative.
  const std::vector<uint8_t> b = Bytes("1E 01 00");
  uint32_t off = 0;
  // This form takes the token size as an argument, so the bytes carry no size word: 3 bytes are
  // present and 4 are asked for.
  EXPECT_FALSE(f.GetTranslated(b, off, 4, 0x0600));
  EXPECT_FALSE(f.GetTranslated(b, off, -1, 0x0600));
  EXPECT_TRUE(f.GetTranslated(b, off, 3, 0x0600));
  EXPECT_EQ(off, 3u);
  off = 7;
  // A size of 0 needs no bytes, so only the check of the offset, 7 against 3 bytes, can refuse
  // this.
  EXPECT_FALSE(f.GetTranslated(b, off, 0, 0x0600));  // offset beyond the bytes
}

TEST_F(FormulaTest, DeepBytesFailCleanly) {
  // Writes the leaf and then n operators in postfix order, each wrapping what stands before it.
  // With two operands a new leaf precedes each operator, which nests to the left: ((1+1)+1).
  auto build = [](const std::string& leaf, int n, const std::string& op, int operands) {
    std::vector<uint8_t> body;
    auto add = [&](const std::string& hex) {
      auto b = Bytes(hex);
      body.insert(body.end(), b.begin(), b.end());
    };
    add(leaf);
    for (int i = 0; i < n; ++i) {
      if (operands == 2) add(leaf);
      add(op);
    }
    // The size word, low byte first. The body must stay below 65536 bytes; the longest here, 60000
    // parentheses, has 60003.
    std::vector<uint8_t> all{static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
    all.insert(all.end(), body.begin(), body.end());
    return all;
  };
  struct {
    const char* why;
    std::vector<uint8_t> bytes;
    // The 500 levels must still be read and the 5000 refused, so the depth limit may move only
    // between these.
    bool ok;
  } cases[] = {
      {"500 unary minus", build("1E 01 00", 500, "13", 1), true},
      {"20000 unary minus", build("1E 01 00", 20000, "13", 1), false},
      {"60000 parentheses", build("1E 01 00", 60000, "15", 1), false},
      {"5000 left-nested additions", build("1E 01 00", 5000, "03", 2), false},
      {"10000 nested ABS", build("1E 01 00", 10000, "21 18 00", 1), false},
      {"10000 sum attributes", build("1E 01 00", 10000, "19 10 00 00", 1), false},
  };
  for (const auto& c : cases) {
    uint32_t off = 0;
    auto t = f.GetTranslated(c.bytes, off, 0x0600);
    EXPECT_EQ(t != nullptr, c.ok) << c.why;
  }
  // Memory functions nested 20000 deep: each holds the next.
  std::vector<uint8_t> inner = Bytes("1E 01 00");
  // Each round adds 3 bytes, so 20000 rounds end at 60003 bytes and the size condition does not
  // stop the loop early.
  for (int i = 0; i < 20000 && inner.size() + 3 <= 0xFFFF; ++i) {
    // The size stored is that of the content before this wrapping, so each memory function spans
    // all the inner ones.
    std::vector<uint8_t> next{0x29, static_cast<uint8_t>(inner.size()), static_cast<uint8_t>(inner.size() >> 8)};
    next.insert(next.end(), inner.begin(), inner.end());
    inner.swap(next);
  }
  std::vector<uint8_t> all{static_cast<uint8_t>(inner.size()), static_cast<uint8_t>(inner.size() >> 8)};
  all.insert(all.end(), inner.begin(), inner.end());
  uint32_t off = 0;
  EXPECT_FALSE(f.GetTranslated(all, off, 0x0600));
}

// Each text goes to a tree, to bytes, back to a tree and to bytes again, in both formats. The
// first text must already be in normal form, so that a later difference can be blamed on the
// bytes.
TEST_F(FormulaTest, RoundTripsThroughBytes) {
  book.FDefined[1] = {u"Rate", 0, 1};
  struct {
    const char* text;
    // Set where the writer normalises: sheet names gain quotes, functions become uppercase, spaces
    // go, and numbers are cut to 15 significant digits.
    const char* shown;  // nullptr: the text itself
  } cases[] = {
      {"1+2*3", nullptr},
      {"(1+2)*3", nullptr},
      {"-2^2", nullptr},
      {"2^3^2", nullptr},
      {"1<2<3", nullptr},
      {"(1<2)<3", nullptr},
      {"1+2&3", nullptr},
      {"1-2-3", nullptr},
      {"1-(2-3)", nullptr},
      {"8/4/2", nullptr},
      {"5%%", nullptr},
      {"+A1-+B2", nullptr},
      {"1=1", nullptr},
      {"1<>2", nullptr},
      {"1>2", nullptr},
      {"1>=2", nullptr},
      {"1<=2", nullptr},
      {"\"a\"<\"b\"", nullptr},
      {"TRUE>1", nullptr},
      {"A1:B2", nullptr},
      {"$A$1:B$2", nullptr},
      {"$C5", nullptr},
      {"3:$5", nullptr},
      {"$1:$3", nullptr},
      {"A:C", nullptr},
      {"$A:C", nullptr},
      {"Sheet2!A1", "'Sheet2'!A1"},
      {"'My Sheet'!B2:C3", nullptr},
      {"Sheet1:Sheet3!A1", "'Sheet1':'Sheet3'!A1"},
      {"'It''s'!B2", nullptr},
      {"SUM(Sheet2:Sheet3!A1:B9)", "SUM('Sheet2':'Sheet3'!A1:B9)"},
      {"\"say \"\"hi\"\"\"", nullptr},
      {"\"\"", nullptr},
      {"sum (a1;1.5)", "SUM(A1;1.5)"},
      {"SUM(1;2;3)", nullptr},
      {"SUM()", nullptr},
      {"ABS(-1)", nullptr},
      {"PI()", nullptr},
      {"IF(A1>0;\"p\";\"n\")", nullptr},
      {"IF(A1;B1)", nullptr},
      {"ROUND(A1/3;2)", nullptr},
      {"VLOOKUP(A1;Sheet2!A1:B9;2;FALSE)", "VLOOKUP(A1;'Sheet2'!A1:B9;2;FALSE)"},
      {"TRUE()", nullptr},
      {"true", "TRUE"},
      {"0.5", nullptr},
      {"123456789012345", nullptr},
      {"0.00001", nullptr},
      {"0.1234567890123456", "0.123456789012346"},
      {"Rate*2", nullptr},
      {"INDEX(A1:C9;2;3)", nullptr},
      {"OFFSET(A1;1;1)", nullptr},
  };
  for (int format : {2, 1}) {
    for (const auto& c : cases) {
      const std::string expect = c.shown ? c.shown : c.text;
      auto t = Tree(c.text);
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(TextOf(t.get()), expect) << c.text;
      f.SetFileFormat(format);
      // The tree just parsed may have added sheet references, so they are numbered anew before
      // each write.
      book.CreateReferredList();
      TXLSBlob b;
      ASSERT_EQ(f.GetStoreData(*t, b, 0, 0, book.SheetID(1)), 1) << c.text << " format " << format;
      uint32_t off = 0;
      // The version must match the format written, because token lengths and flag positions differ
      // between the two.
      auto back = f.GetTranslated(b.Data(), off, format == 1 ? 0x0500 : 0x0600);
      ASSERT_TRUE(back) << c.text << " format " << format << ": " << Hex(b);
      EXPECT_EQ(off, b.GetDataSize());
      EXPECT_EQ(TextOf(back.get()), expect) << c.text << " format " << format;
      // And the bytes of the read tree are the same bytes.
      TXLSBlob again;
      ASSERT_EQ(f.GetStoreData(*back, again, 0, 0, book.SheetID(1)), 1) << c.text;
      // Bytes show what the text hides, such as a wrong operand class or digits of a number beyond
      // the fifteenth.
      EXPECT_EQ(Hex(again), Hex(b)) << c.text << " format " << format;
      f.SetFileFormat(2);
    }
  }
  // Rows beyond 16384 exist only in BIFF8.
  EXPECT_EQ(BytesOf("IV65536", 2), "05 00 44 FF FF FF C0");
  EXPECT_EQ(TextOf(Read("05 00 44 FF FF FF C0").get()), "IV65536");
  // The last row, 16383, fills all 14 row bits: 3FFF with the flags C000 gives FFFF, and the
  // column byte is FF.
  EXPECT_EQ(BytesOf("IV16384", 1), "04 00 44 FF FF FF");
  EXPECT_EQ(TextOf(Read("04 00 44 FF FF FF", 0x0500).get()), "IV16384");
}

}  // namespace
}  // namespace tessel::test

namespace tessel::test {
namespace {

TEST_F(FormulaTest, TreesBuiltTooDeepAreRefusedNotOverflowed) {
  // A chain far deeper than any parser or reader makes: copying, freeing,
  // measuring, writing and showing it must not recurse through it.
  auto root = std::make_unique<TXLSSyntaxItem>(xlsItemNumber);
  // Built from the leaf outwards, each new minus taking over the tree so far, so the building
  // itself needs no recursion. One number and 200000 minus nodes give a depth of 200001.
  for (int i = 0; i < 200000; ++i) {
    auto n = std::make_unique<TXLSSyntaxItem>(xlsItemUnaryMinus);
    n->AddChild(std::move(root));
    root = std::move(n);
  }
  EXPECT_EQ(XLSTreeDepth(*root), 200001);
  auto copy = root->CopyObject(1, 1);
  EXPECT_EQ(XLSTreeDepth(*copy), 200001);
  TXLSBlob b;
  // Has its own result code, apart from the general failure -1.
  EXPECT_EQ(f.GetStoreData(*root, b, 0, 0, 10), xlsFormulaTooDeep);
  EXPECT_EQ(b.GetDataSize(), 0u);
  EXPECT_EQ(f.GetDataSize(*root), -1);
  EXPECT_EQ(TextOf(root.get()), "fail");
  // Takes over the copy, so two deep trees are freed when the test ends, this one through the
  // compiled formula.
  TXLSCompiledFormula cf(std::move(copy), nullptr);
  // No result code is available here, so the failure shows as an empty text.
  EXPECT_EQ(f.GetUnCompiledFormula(cf, 0, 0, 10), u"");
}

}  // namespace
}  // namespace tessel::test
