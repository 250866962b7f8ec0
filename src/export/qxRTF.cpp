/*
 * Writes ranges, sheets and workbooks as RTF tables in two passes. The first, PlanTable with
 * Walk<false>, fixes a table's extent and scale and enters the fonts and colours of its cells in
 * the shared styles; the second, Walk<true>, writes the rows. RTF wants its font and colour tables
 * ahead of the text, so Write plans every table, then writes the header, and only then streams the
 * rows through a spool. Both passes visit the same cells in the same order, so the second uses no
 * font or colour the header lacks. The stream forms of SaveAsRTF turn exceptions thrown below them
 * into -1.
 */
#include "export/qxRTF.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "export/qxShownCell.h"
#include "platform/FormatSettings.h"
#include "platform/ReplaceFile.h"
#include "tessel/Format.h"
#include "workbook/qxBook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxFormatLists.h"
#include "workbook/qxRange.h"
#include "workbook/qxRangeFormat.h"
#include "workbook/qxRowColInfo.h"
#include "workbook/qxUnits.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

using namespace shown;

namespace {

// Derives from std::runtime_error so that the std::exception handlers of SaveAsRTF catch it and
// return -1.
struct WriteFailed : std::runtime_error {
  WriteFailed() : std::runtime_error("RTF write failed") {}
};

constexpr std::string_view kCRLF = "\r\n";

// Nearest integer, ties to even; values far outside the file's range are
// kept within int so that no conversion overflows.
int Round(double v) {
  // NaN and the infinities become 0, since clamp would pass a NaN on to the cast.
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::nearbyint(std::clamp(v, -1e9, 1e9)));
}

void AppendNumber(std::string& out, long long v) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of room
  // and its error code needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void WriteAll(TStream& Stream, std::string_view s) {
  // A short write counts as a failure and ends the export by exception; an empty string never
  // reaches the stream.
  if (!s.empty() && Stream.Write(s.data(), s.size()) != s.size()) throw WriteFailed();
}

}  // namespace

// ---- units ----

int ExcelX2Twips(double Width) {
  // Seven pixels a character plus 5 of padding, at 96 pixels and 1440 twips an inch: width 10
  // gives 75 pixels, or 1125 twips. Below 1 the padding is not added as a lump but grows with the
  // width: 0.5 gives 6 pixels, or 90 twips.
  const int px = Width >= 1 ? Round(Width * 7) + 5 : Round(Width * 100 / 8);
  return Round(px * 1440.0 / 96);
}

// A height of 15 gives 292.5, which the tie to even makes 292.
int ExcelY2Twips(double Height) { return Round(Height * 19.5); }

int Inch2Twips(double Inches) { return Round(Inches * 1440); }

// ---- the spool ----

TXLSRTFSpool::~TXLSRTFSpool() {
  // Closing a file made by tmpfile also deletes it.
  if (FFile) std::fclose(FFile);
}

void TXLSRTFSpool::EndItem() {
  FBuf += kCRLF;
  // The buffer is only checked between items, so it may outgrow the limit by the length of one
  // item. A spool bound to a stream has its own limit, kFlushAt, while an unbound one holds up to
  // kMemoryLimit before it turns to a file.
  if (FBuf.size() >= (FStream ? kFlushAt : kMemoryLimit)) Spill();
}

void TXLSRTFSpool::Spill() {
  if (FStream) {
    WriteAll(*FStream, FBuf);
    FBuf.clear();
    return;
  }
  // The temporary file is made on the first spill, so a small table never touches the disk.
  if (!FFile) {
    FFile = std::tmpfile();
    if (!FFile) throw WriteFailed();
  }
  if (std::fwrite(FBuf.data(), 1, FBuf.size(), FFile) != FBuf.size()) throw WriteFailed();
  // WriteTo reads back exactly this many bytes, so the count must grow with every successful write
  // to the file.
  FSpilled += FBuf.size();
  FBuf.clear();
}

void TXLSRTFSpool::WriteTo(TStream& Stream) {
  // For the spool's own stream the earlier items are already there; just the rest of the buffer is
  // due.
  if (FStream == &Stream) {
    Spill();
    return;
  }
  // The spilled part is older than the buffer and has to go out first. It is copied in chunks of
  // 64 KB, so a large table is not brought back into memory whole.
  if (FFile) {
    if (std::fflush(FFile) != 0 || std::fseek(FFile, 0, SEEK_SET) != 0) throw WriteFailed();
    std::vector<char> chunk(1 << 16);
    uint64_t left = FSpilled;
    while (left > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
      if (std::fread(chunk.data(), 1, want, FFile) != want) throw WriteFailed();
      WriteAll(Stream, std::string_view(chunk.data(), want));
      left -= want;
    }
  }
  WriteAll(Stream, FBuf);
}

std::string TXLSRTFSpool::Text() {
  TMemoryStream m;
  WriteTo(m);
  return std::string(m.Bytes().begin(), m.Bytes().end());
}

// ---- escaping ----

std::u16string TXLSRTFExport::Text2RTFText(std::u16string_view Text) {
  std::u16string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'{': out += u"\\{"; break;
      case u'}': out += u"\\}"; break;
      case u'\r':
        // CR LF is one line break: the LF is skipped here, or it would add a second \line.
        if (i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
        out += u"\\line ";
        break;
      case u'\n': out += u"\\line "; break;
      case u'\t': out += u"\\tab "; break;
      default: out.push_back(c);
    }
  }
  return out;
}

void TXLSRTFExport::AppendRTFText(std::string& Out, std::u16string_view Text, bool FontName) {
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c >= 0x20 && c < 0x7F) {
      switch (c) {
        case u'\\': Out += "\\\\"; break;
        case u'{': Out += "\\{"; break;
        case u'}': Out += "\\}"; break;
        // In the font table a semicolon ends the entry, so one inside a font name has to be
        // escaped; in cell text it is an ordinary character.
        case u';':
          if (FontName)
            Out += "\\'3b";
          else
            Out.push_back(';');
          break;
        default: Out.push_back(static_cast<char>(c));
      }
      continue;
    }
    if (c == u'\r') {
      if (i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
      Out += "\\line ";
    } else if (c == u'\n') {
      Out += "\\line ";
    } else if (c == u'\t') {
      Out += "\\tab ";
    } else if (c < 0x20 || c == 0x7F) {
      // Other controls as hex escapes: a raw one is no character of the text.
      Out += "\\'";
      Out.push_back(hex[c >> 4]);
      Out.push_back(hex[c & 15]);
    } else if (const uint8_t b = Byte1252(c); b != 0) {
      Out.push_back(static_cast<char>(b));
    } else {
      // A signed 16-bit code unit with "?" for readers without Unicode; a
      // surrogate pair as two such words.
      Out += "\\u";
      AppendNumber(Out, static_cast<int16_t>(c));
      Out.push_back('?');
    }
  }
}

// ---- styles ----

bool TXLSRTFStyles::PaperSize(int Code, int& Width, int& Height) {
  struct Paper {
    int w, h;
  };
  // Width and height in twips, upright, indexed by the paper code: code 9 gives 11908 by 16840. A
  // pair of zeros marks a code without a size.
  static constexpr Paper kPapers[42] = {
      {0, 0},         {12242, 15842}, {12242, 15842}, {15842, 24482}, {24482, 15842}, {12242, 20162},
      {7922, 12242},  {10802, 15122}, {16840, 23813}, {11908, 16840}, {11908, 16840}, {8393, 11908},
      {14175, 20071}, {8393, 11908},  {12242, 18722}, {12191, 15593}, {14402, 20162}, {15842, 24482},
      {12242, 15842}, {5582, 12782},  {5942, 13682},  {6482, 14942},  {6482, 15842},  {7202, 16562},
      {0, 0},         {0, 0},         {0, 0},         {6238, 12474},  {9186, 12985},  {18371, 25967},
      {12985, 18371}, {6465, 9186},   {6465, 12985},  {14175, 20015}, {9980, 14175},  {9980, 7089},
      {6238, 13041},  {5582, 10802},  {5222, 9362},   {21422, 15842}, {12242, 18722}, {12242, 18722},
  };
  // On false Width and Height are left unset, so callers must not read them without testing the
  // result.
  if (Code < 1 || Code > 41 || kPapers[Code].w == 0) return false;
  Width = kPapers[Code].w;
  Height = kPapers[Code].h;
  return true;
}

// The width between the margins in twips, or -1 when the sheet is gone or the paper has no known
// size. Paper code 9 upright with margins of 0.75 inch leaves 11908 - 2 * 1080 = 9748.
int TXLSRTFStyles::GetWorkAreaWidth() const {
  if (!FWorksheet || !FWorksheet->IsAlive()) return -1;
  const TXLSPageSetup& p = FWorksheet->GetPageSetup();
  int w, h;
  if (!PaperSize(p.GetPaperSize(), w, h)) return -1;
  // Orientation 2 is landscape: the sheet lies on its side and its height becomes the width.
  return (p.GetOrientation() == 2 ? h : w) - Inch2Twips(p.GetLeftMargin()) - Inch2Twips(p.GetRightMargin());
}

int TXLSRTFStyles::RTFColWidth(double Width) const { return Round(ExcelX2Twips(Width) * FScale); }

int TXLSRTFStyles::GetVerticalAlignment(int VAlign) {
  // Any alignment but top and centre is shown as bottom.
  return VAlign == xlVAlignTop || VAlign == xlVAlignCenter ? VAlign : xlVAlignBottom;
}

std::string TXLSRTFStyles::ScaledNumber(double v) const {
  std::string s;
  AppendNumber(s, Round(v * FScale));
  return s;
}

// The side a cell of general alignment takes from its value: numbers and Booleans right,
// everything else left, Null and Empty included. The indent of 30 twips shrinks with the table.
std::string TXLSRTFStyles::GetDefaultHAlign(const Variant& Value) const {
  switch (Value.Type()) {
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Double: return "\\qr\\ri" + ScaledNumber(30);
    default: return "\\li" + ScaledNumber(30);
  }
}

// The index of a colour, entering it on first use. It counts from 1 because StoreColorTable opens
// with an empty entry 0. A colour entered after the header is written would have no table entry,
// which is why the planning pass has to meet every colour.
int TXLSRTFStyles::GetColorIndex(uint32_t Color) {
  const auto [it, added] = FColorHash.try_emplace(Color, static_cast<int>(FColorArr.size()));
  if (added) FColorArr.push_back(Color);
  return it->second + 1;
}

int TXLSRTFStyles::GetFontIndex(std::u16string_view Name) {
  std::u16string key(Name);
  // Names that differ only in the case of their ASCII letters share one entry, which keeps the
  // spelling met first.
  for (char16_t& c : key)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  const auto [it, added] = FFontHash.try_emplace(std::move(key), static_cast<int>(FFontArr.size()));
  if (added) FFontArr.emplace_back(Name);
  // Counts from 1, in step with the i + 1 that StoreFontTable writes.
  return it->second + 1;
}

// Also enters the colour in the colour table, so it must run while the header is still unwritten.
std::string TXLSRTFStyles::GetRTFBorderStyle(int LineStyle, int Weight, uint32_t Color) {
  const char* style = nullptr;
  switch (LineStyle) {
    case xlContinuous: style = "\\brdrs"; break;
    case xlDashDot: style = "\\brdrdashd"; break;
    case xlDashDotDot: style = "\\brdrdashdd"; break;
    case xlSlantDashDot: style = "\\brdrdashdotstr"; break;
    case xlDot: style = "\\brdrdot"; break;
    case xlDash: style = "\\brdrdashsm"; break;
    default: break;
  }
  std::string s;
  if (LineStyle == xlDouble) {
    // One double line whatever the weight.
    s = "\\brdrdb\\brdrw20";
  } else if (LineStyle == xlContinuous && Weight == xlHairline) {
    s = "\\brdrhair";
  } else if (style) {
    // A hairline of a broken style, or a weight the model does not give,
    // takes the thin width rather than losing the border.
    s = style;
    s += Weight == xlMedium ? "\\brdrw40" : Weight == xlThick ? "\\brdrw60" : "\\brdrw20";
  }
  s += "\\brdrcf";
  AppendNumber(s, GetColorIndex(Color));
  return s;
}

// The words that go before a cell's \cellx: vertical alignment, borders and shading. Border and
// fill colours are entered in the colour table on the way. The XF gives the borders, while
// alignment and fill are read through Cell, so Cell must carry that same XF.
std::string TXLSRTFStyles::GetHeaderStyleText(int XFIndex, IXLSRange& Cell) {
  TXLSRange* range = OwnRange(Cell);
  if (!range || !range->IsAlive()) throw std::runtime_error("range of a gone sheet");
  TqxFormatList& list = range->XFList();
  std::string s;
  switch (GetVerticalAlignment(Cell.GetVAlign())) {
    case xlVAlignTop: s = "\\clvertalt"; break;
    case xlVAlignCenter: s = "\\clvertalc"; break;
    default: s = "\\clvertalb"; break;
  }
  struct Edge {
    const char* word;
    uint8_t mask;
  };
  static constexpr Edge kEdges[] = {{"\\clbrdrt ", 4}, {"\\clbrdrr ", 2}, {"\\clbrdrl ", 1}, {"\\clbrdrb ", 8}};
  for (const Edge& e : kEdges) {
    const int style = list.GetBorderLineStyle(XFIndex, e.mask);
    // An edge without a line is left out altogether, and its colour takes no place in the table.
    if (style == xlLineStyleNone) continue;
    const uint32_t colour = range->GetCustomColor(list.GetBorderColorIndex(XFIndex, e.mask));
    s += e.word;
    s += GetRTFBorderStyle(style, list.GetBorderWeight(XFIndex, e.mask), colour);
    s.push_back(' ');
  }
  const auto interior = Cell.GetInterior();
  // A fill in the automatic colour shows none of its own: no shading.
  if (interior->GetPattern() != xlPatternNone && interior->GetColorIndex() != xlAutomatic &&
      interior->GetColorIndex() != xlNone) {
    s += "\\clcbpat";
    AppendNumber(s, GetColorIndex(interior->GetColor()));
  }
  return s;
}

// A cell's paragraph words in three parts: font before, alignment, spacing after. The alignment
// stays apart because under general alignment it depends on the value, and the result is kept per
// XF and shared by cells with different values.
TXLSRTFStyles::TParagraph TXLSRTFStyles::GetParagraph(int /*XFIndex*/, IXLSRange& Cell) {
  TParagraph p;
  const auto font = Cell.GetFont();
  std::string& s = p.before;
  s = "\\f";
  AppendNumber(s, GetFontIndex(font->GetName()));
  s += "\\fs";
  // \fs counts half points: size 10 gives 20, or 16 at a scale of 0.8.
  AppendNumber(s, Round(font->GetSize() * 2 * FScale));
  if (font->GetItalic()) s += "\\i";
  if (font->GetBold()) s += "\\b";
  if (font->GetStrikethrough()) s += "\\strike";
  const int colour = font->GetColorIndex();
  if (colour != xlAutomatic && colour != xlNone) {
    s += "\\cf";
    AppendNumber(s, GetColorIndex(font->GetColor()));
  }
  switch (font->GetUnderLine()) {
    case xlUnderlineStyleDouble:
    case xlUnderlineStyleDoubleAccounting: s += "\\uldb"; break;
    // Single accounting is a single line under the cell's width: the nearest word is a plain one.
    case xlUnderlineStyleSingle:
    case xlUnderlineStyleSingleAccounting: s += "\\ul"; break;
    default: break;
  }
  switch (Cell.GetHAlign()) {
    case xlHAlignRight: p.align = "\\qr\\ri" + ScaledNumber(30); break;
    case xlHAlignLeft: p.align = "\\ql\\li" + ScaledNumber(30); break;
    case xlHAlignJustify: p.align = "\\qj"; break;
    case xlHAlignCenter: p.align = "\\qc"; break;
    // No alignment words here: the caller picks them from the value.
    default: p.general = true; break;
  }
  if (GetVerticalAlignment(Cell.GetVAlign()) == xlVAlignTop) p.after = "\\sb" + ScaledNumber(25);
  return p;
}

// The whole paragraph style of a single cell, with general alignment already settled by its value.
std::string TXLSRTFStyles::GetStyleText(int XFIndex, IXLSRange& Cell) {
  TParagraph p = GetParagraph(XFIndex, Cell);
  return p.before + (p.general ? GetDefaultHAlign(Cell.GetValue()) : p.align) + p.after;
}

int TXLSRTFStyles::StoreFontTable(std::string& Out) const {
  if (FFontArr.empty()) return 1;
  Out += "{\\fonttbl ";
  for (size_t i = 0; i < FFontArr.size(); ++i) {
    Out += "{\\f";
    AppendNumber(Out, static_cast<long long>(i + 1));
    Out += " \\fnil ";
    TXLSRTFExport::AppendRTFText(Out, FFontArr[i], true);
    Out += ";}";
    Out += kCRLF;
  }
  Out += "}";
  Out += kCRLF;
  return 1;
}

int TXLSRTFStyles::StoreColorTable(std::string& Out) const {
  if (FColorArr.empty()) return 1;
  // The lone semicolon is entry 0, the reader's automatic colour; the first stored colour is
  // therefore \cf1.
  Out += "{\\colortbl ;";
  for (const uint32_t c : FColorArr) {
    Out += "\\red";
    // Red sits in the lowest byte: 0x000080FF is written as red 255, green 128, blue 0.
    AppendNumber(Out, c & 255);
    Out += "\\green";
    AppendNumber(Out, (c >> 8) & 255);
    Out += "\\blue";
    AppendNumber(Out, (c >> 16) & 255);
    Out.push_back(';');
  }
  Out += "}";
  Out += kCRLF;
  return 1;
}

int TXLSRTFStyles::StorePageSetup(std::string& Out) const {
  if (!FWorksheet || !FWorksheet->IsAlive()) return 1;
  const TXLSPageSetup& p = FWorksheet->GetPageSetup();
  const bool landscape = p.GetOrientation() == 2;
  std::string s;
  int w, h;
  if (PaperSize(p.GetPaperSize(), w, h)) {
    // The table holds upright sizes, so landscape swaps them and also sets the \landscape word
    // below.
    if (landscape) std::swap(w, h);
    s += "\\paperw";
    AppendNumber(s, w);
    s += "\\paperh";
    AppendNumber(s, h);
  }
  const struct {
    const char* word;
    double inches;
  } margins[] = {{"\\margl", p.GetLeftMargin()},
                 {"\\margr", p.GetRightMargin()},
                 {"\\margt", p.GetTopMargin()},
                 {"\\margb", p.GetBottomMargin()}};
  for (const auto& m : margins) {
    // A margin of zero or less, or NaN, is not written, which leaves that side to the reader's
    // default.
    if (!(m.inches > 0)) continue;
    s += m.word;
    AppendNumber(s, Inch2Twips(m.inches));
  }
  if (landscape) s += "\\landscape";
  if (!s.empty()) {
    Out += s;
    Out += kCRLF;
  }
  return 1;
}

// The order matters to RTF: font table, colour table, then the page words. It is all built in
// memory and goes out in one write.
int TXLSRTFStyles::Store(TStream& S) {
  std::string out;
  StoreFontTable(out);
  StoreColorTable(out);
  StorePageSetup(out);
  WriteAll(S, out);
  return 1;
}

// ---- the export ----

int TXLSRTFExport::WriteRTFHeader(TStream& Stream) {
  // Opens the group that WriteRTFFooter closes; everything between them belongs to the document.
  WriteAll(Stream, "{\\rtf1\\ansi\n\r");
  if (FStyles) FStyles->Store(Stream);
  return 1;
}

int TXLSRTFExport::WriteRTFFooter(TStream& Stream) {
  WriteAll(Stream, "}");
  return 1;
}

// The width of the range in twips, without the page scale. The widths are summed before the
// conversion, so the padding counts once: two columns of 10 give 145 pixels, or 2175 twips,
// against 2250 for two separate cells.
int TXLSRTFExport::RangeRTFWidth(IXLSRange& Range) {
  TXLSRange* range = OwnRange(Range);
  if (!range || !range->IsAlive()) throw std::runtime_error("range of a gone sheet");
  const auto sheet = TXLSWorksheet::Of(range->GetWorksheet());
  const int row = range->GetFirstRow();
  double sum = 0;
  for (int c = range->GetFirstCol(); c <= range->GetLastCol(); ++c) {
    if (FOnGetCellWidth) {
      auto cell = TXLSRange::Create(sheet, row, c, row, c);
      sum += FOnGetCellWidth(*cell);
    } else {
      sum += ColumnWidth(sheet->ColumnInfo(), c);
    }
  }
  return ExcelX2Twips(sum);
}

namespace {

// A merged area as the table lays it out: cut to the range and to the
// columns no earlier area holds, so that every column of a row belongs to
// exactly one cell whatever the merge data of a file says.
struct TSpan {
  // row2 of -1 means no area: it lies above every row, so the test against the current row fails.
  int row1 = 0, col1 = 0, row2 = -1, col2 = -1;
};

// What a cell XF gives the table, looked up once per XF and table.
struct TXFStyle {
  // The two flags tell which half is filled. The lower rows of a merged area need only the
  // paragraph, so an XF met there first gets its header text when a top-left cell uses it.
  bool header = false, paragraph = false;
  std::string headerText;
  TXLSRTFStyles::TParagraph para;
  bool general = false, date = false;  // number format: General (or text, or none); a date format
  std::u16string numFormat;
};

}  // namespace

// A table as the first pass leaves it: the grown range, its scale and the
// words of every XF it uses, whose fonts and colours are in the styles.
struct TXLSRTFExport::TTable {
  std::shared_ptr<TXLSWorksheet> sheet;
  int row1 = 0, col1 = 0, row2 = 0, col2 = 0;
  double scale = 1;
  std::string alignRight, alignLeft;
  std::vector<int32_t> slot;  // by XF: 1 + its place in `styles`, 0 while unused
  std::vector<TXFStyle> styles;
  TXFStyle scratch;

  // The style of an XF, made empty on first use. The reference holds only until the next call,
  // since the vector may grow and move its elements.
  TXFStyle& Of(int xf) {
    const size_t i = static_cast<size_t>(std::max(xf, 0));
    if (i >= slot.size()) {
      // An index past the list (not one the model hands out): a style of its own each time.
      if (i >= 0x10000) return scratch = TXFStyle{};
      slot.resize(i + 1, 0);
    }
    if (slot[i] == 0) {
      styles.emplace_back();
      slot[i] = static_cast<int32_t>(styles.size());
    }
    return styles[static_cast<size_t>(slot[i] - 1)];
  }
};

int TXLSRTFExport::BuildRTFTable(IXLSRange& Range, TXLSRTFSpool& List) {
  TXLSRange* range = OwnRange(Range);
  if (!range || !range->IsAlive()) throw std::runtime_error("range of a gone sheet");
  // Existing styles are kept, so several tables built one after another share one font and colour
  // table. The caller has to store these ahead of the collected text.
  if (!FStyles) FStyles = std::make_unique<TXLSRTFStyles>();
  auto table = PlanTable(*range);
  Walk<true>(*table, &List);
  return 1;
}

std::unique_ptr<TXLSRTFExport::TTable> TXLSRTFExport::PlanTable(TXLSRange& Source) {
  if (!Source.IsAlive()) throw std::runtime_error("range of a gone sheet");
  TXLSRTFStyles& styles = *FStyles;
  auto t = std::make_unique<TTable>();
  t->sheet = TXLSWorksheet::Of(Source.GetWorksheet());
  // Must be set before GetWorkAreaWidth, which reads the page setup of this sheet.
  styles.FWorksheet = t->sheet;
  // Grown over the merged areas crossing its edges (the range itself grows).
  Source.ExtendRange();
  t->row1 = Source.GetFirstRow();
  t->row2 = Source.GetLastRow();
  t->col1 = Source.GetFirstCol();
  t->col2 = Source.GetLastCol();

  // Fitted to one page wide: widths, heights, sizes and indents shrink to the
  // work area, but never below 0.3. The width is that of the table's cells,
  // each with its own padding (RangeRTFWidth counts the padding once, and a
  // table scaled by it overflows the page by 5 pixels a column).
  styles.FScale = 1;
  const TXLSPageSetup& p = t->sheet->GetPageSetup();
  const Variant wide = p.GetFitToPagesWide();
  // A Boolean zoom means fitting to pages is in force instead of a percentage.
  if (p.GetZoom().Type() == VarType::Boolean && wide.Type() == VarType::Integer && wide.AsInteger() == 1) {
    const int area = styles.GetWorkAreaWidth();
    const auto sheet = t->sheet;
    double width = 0;
    for (int c = t->col1; c <= t->col2; ++c)
      width += ExcelX2Twips(FOnGetCellWidth ? FOnGetCellWidth(*TXLSRange::Create(sheet, t->row1, c, t->row1, c))
                                            : ColumnWidth(sheet->ColumnInfo(), c));
    if (area > 0 && area < width) {
      // A work area of 9748 against a table of 12000 gives about 0.81. A factor below 0.3, such as
      // 9748 / 40000, is dropped and the table is written at full size.
      styles.FScale = static_cast<double>(area) / width;
      if (styles.FScale < 0.3) styles.FScale = 1;
    }
  }
  t->scale = styles.FScale;
  // Taken once the scale is known, because the indents in these words are already scaled. Zero
  // stands for any number and Null for any other value.
  t->alignRight = styles.GetDefaultHAlign(Variant(0.0));
  t->alignLeft = styles.GetDefaultHAlign(Variant::Null());
  t->slot.assign(static_cast<size_t>(std::clamp(Source.XFList().GetListSize(), 0, 0x10000)), 0);
  // Enters the fonts and colours; it must follow the scale, which the cached font sizes contain.
  Walk<false>(*t, nullptr);
  return t;
}

// The rows of a table. Without Emit only the styles of the cells are taken
// (in the order the written table uses them); with it the words are written.
template <bool Emit>
void TXLSRTFExport::Walk(TTable& t, TXLSRTFSpool* List) {
  TXLSRTFStyles& styles = *FStyles;
  // The styles are shared by all tables, so each walk puts back the scale of its own table.
  styles.FScale = t.scale;
  TXLSWorksheet& sheet = *t.sheet;
  if (!sheet.IsAlive()) throw std::runtime_error("range of a gone sheet");
  const int row1 = t.row1, row2 = t.row2, col1 = t.col1, col2 = t.col2;
  TqxFormatList& list = sheet.Workbook()->XFList();
  TXLSCellHeap& heap = sheet.Cells();
  const TXLSRowInfoList& rows = sheet.RowInfo();
  const TXLSColumnInfoList& cols = sheet.ColumnInfo();
  auto cellRange = [&](int r, int c) { return TXLSRange::Create(t.sheet, r, c, r, c); };

  // Without a host's widths every row has the same edges: their words once.
  std::vector<int> colTwips(static_cast<size_t>(col2 - col1 + 1));
  std::vector<std::string> cellx(colTwips.size());
  if (Emit) {
    // Starts at the 36 of \trleft36, as \cellx gives right edges measured from the margin and not
    // widths.
    long long x = 36;
    for (int c = col1; c <= col2; ++c) {
      colTwips[c - col1] = styles.RTFColWidth(ColumnWidth(cols, c));
      x += colTwips[c - col1];
      cellx[c - col1] = "\\cellx";
      AppendNumber(cellx[c - col1], x);
    }
  }

  const platform::TFormatSettings& fs = platform::FormatSettings();
  // By column, the merged area that last covered it. An entry counts only while its row2 reaches
  // the current row, so nothing has to be cleared between rows.
  std::vector<TSpan> held(static_cast<size_t>(col2 - col1 + 1));
  std::string scratchDef, content;
  Variant value;
  for (int r = row1; r <= row2; ++r) {
    // RTF wants the definitions of all cells of a row before their contents. The definitions go
    // straight into the spool's buffer, while the contents gather in a string of their own until
    // the row is done.
    std::string& def = Emit ? List->Buf() : scratchDef;
    if (Emit) def += "\\trowd\\trql\\trleft36";
    content.clear();
    long long edge = 36;
    for (int c = col1; c <= col2; ++c) {
      if (Emit) {
        if (c == col1 && rows.IsHeightSet(r)) {
          def += "\\trrh";
          // A negative \trrh makes the height exact; a positive one would be a minimum.
          AppendNumber(def, -static_cast<long long>(styles.RTFRowHeight(rows.GetHeight(r))));
        }
        def += kCRLF;
        // Grows at every column, inside merged areas too, so that the edge is right when the
        // area's last column writes it.
        edge += FOnGetCellWidth ? styles.RTFColWidth(FOnGetCellWidth(*cellRange(r, c))) : colTwips[c - col1];
      }
      bool replace;
      const int xf = sheet.GetXFIndex(r, c, replace);

      TSpan& h = held[c - col1];
      bool topLeft = true, continuation = false, boundary = true, first = false;
      const TXLSCellRef* ref = nullptr;
      // Just two kinds of column inside an area still write something: its first column in a lower
      // row, which opens a continuation cell, and its last, which gives the right edge.
      if (h.row2 >= r) {  // inside an area begun at an earlier cell
        topLeft = false;
        continuation = c == h.col1 && h.row2 > h.row1 && r > h.row1;
        boundary = c == h.col2;
      } else {
        ref = heap.GetValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
        TXLSMergeData m;
        // Only the anchor cell starts an area; the data must name this very cell.
        if (ref && ref->GetMerged() && heap.GetMergeData(r, c, m) && m.AnchorRow == r && m.AnchorCol == c) {
          TSpan span{r, c, r + static_cast<int>(std::clamp<uint32_t>(m.RowCount, 1, 65536)) - 1, c};
          span.row2 = std::min(span.row2, row2);
          // The area widens only over columns that are free in this row and within the table, so
          // two overlapping areas never claim the same column.
          const int wantCol2 = c + static_cast<int>(std::clamp<uint16_t>(m.ColCount, 1, 256)) - 1;
          while (span.col2 < wantCol2 && span.col2 < col2 && held[span.col2 + 1 - col1].row2 < r) ++span.col2;
          if (span.row2 > r || span.col2 > c) {
            // Every column gets a copy, so later cells find their area without a search. An area
            // of 2 rows by 3 columns from A1 writes \clvmgf at A1 and \cellx at C1, then \clvmrg
            // at A2 and \cellx at C2: one cell a row.
            for (int k = span.col1; k <= span.col2; ++k) held[k - col1] = span;
            first = span.row2 > r;
            boundary = span.col2 == c;
          }
        }
      }
      auto appendBoundary = [&] {
        if (FOnGetCellWidth) {
          def += "\\cellx";
          AppendNumber(def, edge);
        } else {
          def += cellx[c - col1];
        }
      };
      if (!topLeft && !continuation) {
        if (Emit && boundary) appendBoundary();
        continue;
      }
      TXFStyle& x = t.Of(xf);
      // Looked up through the first cell that uses the XF and reused for the rest. The planning
      // pass fills it, so in the writing pass the text is ready and its colours are in the header.
      if (topLeft && !x.header) {
        x.headerText = styles.GetHeaderStyleText(xf, *cellRange(r, c));
        x.header = true;
      }
      if (!x.paragraph) {
        x.para = styles.GetParagraph(xf, *cellRange(r, c));
        x.numFormat = list.GetNumFormat(xf);
        x.general = IsGeneralFormat(x.numFormat);
        x.date = list.IsDateFormat(xf);
        x.paragraph = true;
      }
      // Planning ends here: values are neither read nor formatted.
      if (!Emit) continue;

      // \cellx closes a cell's definition, so the merge words, borders and shading have to come
      // before it.
      if (first) def += "\\clvmgf";
      if (continuation) def += "\\clvmrg";
      if (topLeft) def += x.headerText;
      if (boundary) appendBoundary();
      // The value as the range reports it: numbers under a date format are
      // dates; a continuation of a merged area shows nothing.
      double number = 0;
      // True for a number under the General format, which FloatToStr prints directly; anything
      // else goes through the cell's number format.
      const bool plain = CellValue(ref, heap, r, c, x.date, value, number) && x.general;
      // \pard and \plain drop the paragraph and font settings of the previous cell, and \intbl has
      // to follow \pard, which clears it as well.
      content += "\\pard\\intbl\\plain";
      content += kCRLF;
      content += x.para.before;
      if (!x.para.general)
        content += x.para.align;
      else
        content += plain || value.Type() == VarType::Double || value.Type() == VarType::Integer ||
                           value.Type() == VarType::Boolean
                       ? t.alignRight
                       : t.alignLeft;
      content += x.para.after;
      content += kCRLF;
      if (plain)
        AppendRTFText(content, platform::FloatToStr(number, fs));
      else if (value.Type() != VarType::Null && value.Type() != VarType::Empty)
        AppendRTFText(content, FFormater.GetDisplayValue(value, x.numFormat));
      content += "\\cell";
      content += kCRLF;
    }
    if (Emit) {
      content += "\\row";
      content += kCRLF;
      // Ends the definitions, then adds the contents. Either call may spill and empty the buffer,
      // so each row starts over with the buffer as it finds it.
      List->EndItem();
      List->Item(content);
    }
  }
}

template <class Plan>
int TXLSRTFExport::Write(TStream& Stream, Plan&& plan) {
  // Drops the styles on every way out, exceptions included, so the next export starts with empty
  // font and colour tables.
  struct Reset {
    std::unique_ptr<TXLSRTFStyles>& styles;
    ~Reset() { styles.reset(); }
  } reset{FStyles};
  FStyles = std::make_unique<TXLSRTFStyles>();
  // First every table's styles, so that the header is whole; then the
  // header and the tables straight onto the stream.
  std::vector<std::unique_ptr<TTable>> tables;
  // A failed plan returns before the first byte goes to the stream.
  if (plan(tables) != 1) return -1;
  WriteRTFHeader(Stream);
  TXLSRTFSpool body(&Stream);
  for (size_t i = 0; i < tables.size(); ++i) {
    // A page break between two tables, none before the first.
    if (i > 0) body.Item("\\pard \\page \\par");
    Walk<true>(*tables[i], &body);
    // Frees the cached styles of a finished table at once.
    tables[i].reset();
  }
  // Has to come before the footer: the last rows may still be in the buffer.
  body.WriteTo(Stream);
  WriteRTFFooter(Stream);
  return 1;
}

int TXLSRTFExport::SaveAsRTF(IXLSRange& Range, TStream& Stream) {
  TXLSRange* range = OwnRange(Range);
  if (!range || !range->IsAlive()) return -1;
  try {
    // A copy: growing over merged areas leaves the caller's range as it was.
    auto own = TXLSRange::Create(TXLSWorksheet::Of(range->GetWorksheet()), range->GetFirstRow(),
                                 range->GetFirstCol(), range->GetLastRow(), range->GetLastCol());
    return Write(Stream, [&](std::vector<std::unique_ptr<TTable>>& tables) {
      tables.push_back(PlanTable(*own));
      return 1;
    });
  } catch (const std::exception&) {
    return -1;
  }
}

int TXLSRTFExport::SaveAsRTF(IXLSRange& Range, const std::string& FileName) {
  TXLSRange* range = OwnRange(Range);
  // Tested before WriteReplacing is called, so a gone sheet does not get as far as the file.
  if (!range || !range->IsAlive()) return -1;
  return platform::WriteReplacing(FileName, [&](TStream& s) { return SaveAsRTF(Range, s); });
}

int TXLSRTFExport::SaveAsRTF(IXLSWorksheet& Worksheet, TStream& Stream) {
  if (!Worksheet.IsAlive()) return -1;
  try {
    const auto used = Worksheet.GetUsedRange();
    // A sheet without a used range gives -1.
    return used ? SaveAsRTF(*used, Stream) : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

int TXLSRTFExport::SaveAsRTF(IXLSWorksheet& Worksheet, const std::string& FileName) {
  if (!Worksheet.IsAlive()) return -1;
  return platform::WriteReplacing(FileName, [&](TStream& s) { return SaveAsRTF(Worksheet, s); });
}

int TXLSRTFExport::SaveAsRTF(TXLSBook& Workbook, TStream& Stream) {
  try {
    return Write(Stream, [&](std::vector<std::unique_ptr<TTable>>& tables) {
      IXLSWorkSheets& sheets = Workbook.GetWorksheets();
      // Sheets count from 1. With none the plan still succeeds, and the document consists of
      // header and footer alone.
      for (int i = 1; i <= sheets.GetCount(); ++i) {
        const auto used = sheets.GetSheet(i)->GetUsedRange();
        TXLSRange* range = used ? OwnRange(*used) : nullptr;
        if (!range) return -1;
        // The plan keeps the sheet and the coordinates but not the range, which may go at the end
        // of this turn.
        tables.push_back(PlanTable(*range));
      }
      return 1;
    });
  } catch (const std::exception&) {
    return -1;
  }
}

int TXLSRTFExport::SaveAsRTF(TXLSBook& Workbook, const std::string& FileName) {
  return platform::WriteReplacing(FileName, [&](TStream& s) { return SaveAsRTF(Workbook, s); });
}

}  // namespace tessel
