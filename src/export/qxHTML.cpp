/*
 * Writes a cell range, a sheet or a whole workbook as HTML in windows-1252. WritePage walks the
 * range twice with the same layout rules: the first walk gathers one CSS rule for each distinct
 * cell format, the second writes the table, whose cells name those rules by the same key. A
 * workbook with several sheets becomes a frameset page plus a folder holding one page per sheet
 * and a tab strip, tied together by file and frame names that must agree. Success is 1 and failure
 * -1; inside a page, failures travel as exceptions.
 */
#include "export/qxHTML.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <vector>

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

// Derives from std::runtime_error so that the handlers for std::exception in the stream overloads
// turn a short write into -1.
struct WriteFailed : std::runtime_error {
  WriteFailed() : std::runtime_error("HTML write failed") {}
};

constexpr std::string_view kDoctype = "<!DOCTYPE html>";
// Must name the code page that Byte1252 encodes to, since the text functions below put its bytes
// into the page unchanged.
constexpr std::string_view kCharset = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">";

// Characters an HTML parser reports as errors wherever they stand: controls
// other than tab, line feed, form feed and carriage return, and noncharacters.
bool Forbidden(char32_t c) {
  if (c < 0x20) return c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D;
  if (c >= 0x7F && c <= 0x9F) return true;
  if (c >= 0xFDD0 && c <= 0xFDEF) return true;
  // Masks off the plane and the lowest bit, which finds the last two code points of a plane:
  // 0x1FFFE and 0x1FFFF both give 0xFFFE.
  return (c & 0xFFFE) == 0xFFFE;
}

// The code point at s[i] (a surrogate pair read whole; a lone half is U+FFFD);
// `i` moves past it.
char32_t NextCodePoint(std::u16string_view s, size_t& i) {
  const char16_t u = s[i++];
  // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The size test keeps a high
  // half at the end of the text from reading past it.
  if (u >= 0xD800 && u < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000)
    return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (s[i++] - 0xDC00);
  if (u >= 0xD800 && u < 0xE000) return 0xFFFD;
  return u;
}

void AppendNumber(std::string& out, long long v) { out += std::to_string(v); }

// Meant for text that is ASCII already, such as formatted numbers; another character becomes a
// question mark.
void AppendAscii(std::string& out, std::u16string_view s) {
  for (char16_t c : s) out.push_back(static_cast<char>(c < 0x80 ? c : '?'));
}

// HTML text (already escaped) in 1252: other characters as &#N;, forbidden
// ones as U+FFFD; with `lineBreaks` a line feed is a <br>.
void AppendHtmlText(std::string& out, std::u16string_view s, bool lineBreaks) {
  for (size_t i = 0; i < s.size();) {
    const char16_t u = s[i];
    // Printable ASCII is copied as it stands, "<" and "&" included, which is why the caller must
    // have escaped the text first.
    if (u >= 0x20 && u < 0x7F) {
      out.push_back(static_cast<char>(u));
      ++i;
      continue;
    }
    // NextCodePoint has already moved i, so the paths below must not advance it again.
    char32_t c = NextCodePoint(s, i);
    if (c == u'\n' && lineBreaks) {
      out += "<br>";
      continue;
    }
    if (Forbidden(c)) c = 0xFFFD;
    // A character without a byte in 1252 becomes a decimal reference, for example U+0416 becomes
    // &#1046;. The replacement for forbidden characters has to come before this test, so that it
    // is encoded here as well.
    if (const uint8_t b = Byte1252(c); b != 0 || c == 0) {
      out.push_back(static_cast<char>(b));
    } else {
      out += "&#";
      AppendNumber(out, static_cast<long long>(c));
      out.push_back(';');
    }
  }
}

// A CSS string: quoted, with backslash escapes for the quote, the backslash,
// "<" (which could close the style element), controls and characters outside 1252.
void AppendCssString(std::string& out, std::u16string_view s) {
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    char32_t c = NextCodePoint(s, i);
    if (Forbidden(c) || c == 0) c = 0xFFFD;
    const uint8_t b = Byte1252(c);
    if (c == u'"' || c == u'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (b != 0 && c >= 0x20 && c != u'<' && c != u'>' && c != u'&') {
      out.push_back(static_cast<char>(b));
    } else {
      char buf[16];
      // The space after the hex digits ends the escape. Without it a following digit or letter
      // from A to F would be read as part of the code: "<a" is written as \3C a.
      std::snprintf(buf, sizeof buf, "\\%X ", static_cast<unsigned>(c));
      out += buf;
    }
  }
  out.push_back('"');
}

// Percent-encoded UTF-8 for a relative URL: unreserved characters stay.
std::string PercentEncode(std::string_view utf8) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned because a negative char would give a negative index into the
  // digits. A slash is encoded too, so this fits a single path segment: "My Book" becomes
  // My%20Book.
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Buffered output onto a stream; a short write raises WriteFailed.
class TPageWriter {
 public:
  // Room beyond the flush limit lets a line cross it without the buffer growing in the usual case.
  // There is no flush on destruction, so a page must end with a call to Flush.
  explicit TPageWriter(TStream& Stream) : FStream(Stream) { FBuf.reserve(kFlushAt + 4096); }
  // The reference stays valid across flushes, since Flush empties the string but does not replace
  // it. WritePage relies on this and keeps one reference for the whole table.
  std::string& Buf() { return FBuf; }
  void Line(std::string_view s) {
    FBuf += s;
    EndLine();
  }
  void EndLine() {
    FBuf += "\r\n";
    // The size is tested only at line ends, so text appended through Buf stays in memory until the
    // next EndLine or Flush.
    if (FBuf.size() >= kFlushAt) Flush();
  }
  void Flush() {
    if (!FBuf.empty() && FStream.Write(FBuf.data(), FBuf.size()) != FBuf.size()) throw WriteFailed();
    FBuf.clear();
  }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  TStream& FStream;
  std::string FBuf;
};

std::string Utf16ToAscii(std::u16string_view s) {
  std::string out;
  AppendAscii(out, s);
  return out;
}

// Pads to at least three digits: 7 gives 007, 1000 stays 1000. The tab strip, the frameset and the
// page files all build their names with it, so a change here affects the three together.
std::string ThreeDigits(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", i);
  return buf;
}

// What the format of a cell XF means to the page, looked up once per XF.
struct TXFInfo {
  // False in a fresh entry, which tells the lookup in WritePage that the other fields still have
  // to be filled.
  bool known = false;
  bool general = false;  // General, "@" or none: numbers in the general form
  bool date = false;     // numbers are dates
  int hAlign = xlHAlignGeneral;
  std::u16string numFormat;
};

// One cell of the table: the anchor of its spans. Covered cells are not visited.
struct TLayoutCell {
  int row, col;          // 0-based sheet position
  int rowSpan, colSpan;
  int xf, topRightXF, bottomLeftXF;  // the corners' XFs (the cell's own when not merged)
};

// The cells of the table, row by row. A merged area's anchor spans its area,
// cut where the range ends or where an earlier span already holds a column;
// any other cell that no span holds is a cell of its own, so the spans and
// cells of every row always fill the columns exactly, whatever the merge
// data of a file says.
class TLayout {
 public:
  TLayout(TXLSWorksheet& Sheet, int Row1, int Col1, int Row2, int Col2)
      : FSheet(Sheet), FRow1(Row1), FCol1(Col1), FRow2(Row2), FCol2(Col2),
        FHeldTo(static_cast<size_t>(Col2 - Col1 + 1), Row1 - 1) {}

  int XF(int Row, int Col) const {
    bool replace;
    return FSheet.GetXFIndex(Row, Col, replace);
  }

  // Calls f(cell) for the cells of one row that the table writes.
  template <class F>
  void Row(int r, F&& f) {
    // Rows must be asked for once each and in ascending order, because the spans found here decide
    // which columns are free in later rows. Asking for the same row again would yield no cells.
    TXLSCellHeap& heap = FSheet.Cells();
    for (int c = FCol1; c <= FCol2; ++c) {
      if (FHeldTo[c - FCol1] >= r) continue;  // inside an earlier span
      TLayoutCell cell{r, c, 1, 1, XF(r, c), -1, -1};
      const TXLSCellRef* ref = heap.GetValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
      TXLSMergeData m;
      // Only the anchor opens a span. Another cell of a merged area gets here only when no span
      // holds its column, and it is then written as a single cell.
      if (ref && ref->GetMerged() && heap.GetMergeData(r, c, m) && m.AnchorRow == r && m.AnchorCol == c) {
        // Clamped before the conversion to int, so a count of 0 becomes 1 and a huge one cannot
        // turn negative.
        const int rows = static_cast<int>(std::clamp<uint32_t>(m.RowCount, 1, 65536));
        const int cols = static_cast<int>(std::clamp<uint32_t>(m.ColCount, 1, 256));
        // Example: with the range ending at row 9, an anchor in row 7 that asks for 5 rows gets
        // min(5, 9 - 7 + 1) = 3.
        cell.rowSpan = std::min(rows, FRow2 - r + 1);
        // Widens one column at a time and stops at the first column an earlier span still holds,
        // since two spans must not share a cell.
        while (cell.colSpan < cols && c + cell.colSpan <= FCol2 && FHeldTo[c + cell.colSpan - FCol1] < r)
          ++cell.colSpan;
        // The corner XFs stay -1 for a cell of its own size, which KeyOf reads as having no
        // corners.
        if (cell.rowSpan > 1 || cell.colSpan > 1) {
          cell.topRightXF = XF(r, c + cell.colSpan - 1);
          cell.bottomLeftXF = XF(r + cell.rowSpan - 1, c);
        }
      }
      // An unmerged cell holds its column for row r only. A span of 3 rows starting in row 5
      // stores 7, so the column is free again in row 8.
      for (int k = 0; k < cell.colSpan; ++k) FHeldTo[c - FCol1 + k] = r + cell.rowSpan - 1;
      f(cell);
    }
  }

 private:
  TXLSWorksheet& FSheet;
  int FRow1, FCol1, FRow2, FCol2;
  // Starts at the row before the first, so no column is held when the walk begins.
  std::vector<int> FHeldTo;  // by column: the last row an earlier span holds
};

// The class key: the XF, or for a merged area whose corners differ, XF r
// top-right b bottom-left.
struct TKey {
  int xf, tr, bl;
  bool operator==(const TKey&) const = default;
};
struct TKeyHash {
  // The shifted parts may overlap, which only costs collisions; equality still compares all three
  // numbers.
  size_t operator()(const TKey& k) const noexcept {
    return std::hash<uint64_t>()((uint64_t(uint32_t(k.xf)) << 32) ^ (uint64_t(uint32_t(k.tr)) << 16) ^
                                 uint32_t(k.bl));
  }
};

// A merged area whose corners share its XF uses the same class as a plain cell, which saves a
// rule. Both passes of WritePage must build keys through this function, or cells would name
// classes that have no rule.
TKey KeyOf(const TLayoutCell& c) {
  if (c.topRightXF < 0 || (c.topRightXF == c.xf && c.bottomLeftXF == c.xf)) return {c.xf, -1, -1};
  return {c.xf, c.topRightXF, c.bottomLeftXF};
}

// The letters keep the numbers apart: XF 21 with corners 22 and 23 gives 21r22b23, and 21 alone
// gives 21.
void AppendKey(std::string& out, const TKey& k) {
  AppendNumber(out, k.xf);
  if (k.tr >= 0) {
    out.push_back('r');
    AppendNumber(out, k.tr);
    out.push_back('b');
    AppendNumber(out, k.bl);
  }
}

}  // namespace

// ---- CSS helpers ----

std::string TXLSHTMLExport::GetCSSColor(uint32_t Color) {
  // Red sits in the lowest byte, so 0x0000FF is written as #FF0000.
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
  return buf;
}

std::string TXLSHTMLExport::GetCSSLineWeight(int Weight, int LineStyle) {
  float w;
  switch (Weight) {
    case xlMedium: w = 1.5f; break;
    case xlHairline: w = 0.1f; break;
    case xlThin: w = 0.5f; break;
    case xlThick: w = 2.0f; break;
    default: w = 0; break;
  }
  // A double line is made 1.5 points wider than a single one of the same weight: thin gives 0.5 +
  // 1.5 = 2 points.
  if (LineStyle == xlDouble) w += 1.5f;
  return Utf16ToAscii(platform::FloattoHTML(w)) + "pt";
}

std::string TXLSHTMLExport::GetCSSLineStyle(int LineStyle) {
  switch (LineStyle) {
    // CSS has no dash-dot borders, so the mixed patterns fall back to dashed.
    case xlContinuous: return "solid";
    case xlDashDot:
    case xlDashDotDot:
    case xlSlantDashDot:
    case xlDash: return "dashed";
    case xlDouble: return "double";
    case xlDot: return "dotted";
    default: return {};
  }
}

// Written as an attribute on the cell because it depends on the value, while a class depends only
// on the format. It takes effect since GetCSSItem writes no text-align for general alignment.
std::string TXLSHTMLExport::GetDefaultHAlign(const Variant& Value) const {
  return FFormater.ISRightHAlign(Value) ? "align=right " : "align=left ";
}

std::string TXLSHTMLExport::GetCSSItem(IXLSRange& Area, std::string_view Key, int XF, int TopRightXF,
                                       int BottomLeftXF) const {
  TXLSRange* range = OwnRange(Area);
  // Raised rather than returned, because the result is the rule text; the stream overload for
  // ranges turns it into -1.
  if (!range || !range->IsAlive()) throw std::runtime_error("range of a gone sheet");
  TqxFormatList& list = range->XFList();
  const auto font = Area.GetFont();
  // The name after "td." must match the class attribute in WritePage. The leading f is needed
  // because a CSS class selector cannot begin with a digit.
  std::string s = " td.f";
  s += Key;
  s += " {font-family: ";
  AppendCssString(s, font->GetName());
  s += "; font-size: ";
  const double size = font->GetSize();
  // Rounded to whole points. The clamp keeps the conversion to an integer in range, and a size
  // that is not finite becomes 10.
  AppendNumber(s, std::isfinite(size) ? static_cast<long long>(std::nearbyint(std::clamp(size, 0.0, 1e6))) : 10);
  s += "pt; padding:1px; ";
  if (font->GetBold()) s += "font-weight: bold; ";
  if (font->GetItalic()) s += "font-style: italic; ";
  // The one-sided paddings here and below must follow the general padding of 1px, since the later
  // declaration wins within a rule. General alignment writes nothing and is left to
  // GetDefaultHAlign.
  switch (Area.GetHAlign()) {
    case xlHAlignRight: s += "text-align: right; padding-left: 0;"; break;
    case xlHAlignLeft: s += "text-align: left; padding-right: 0; "; break;
    case xlHAlignJustify: s += "text-align: justify; "; break;
    case xlHAlignCenter: s += "text-align: center; "; break;
    default: break;
  }
  switch (Area.GetVAlign()) {
    case xlVAlignTop: s += "vertical-align: top; padding-bottom: 0;"; break;
    case xlVAlignCenter: s += "vertical-align: middle; "; break;
    case xlVAlignBottom: s += "vertical-align: bottom; padding-top: 0; "; break;
    default: break;
  }
  s += "color: " + GetCSSColor(font->GetColor()) + "; ";
  const auto interior = Area.GetInterior();
  // A fill whose colour is automatic shows no colour of its own (it is not black).
  if (interior->GetPattern() != xlPatternNone && interior->GetColorIndex() != xlAutomatic &&
      interior->GetColorIndex() != xlNone)
    s += "background-color: " + GetCSSColor(interior->GetColor()) + "; ";
  if (!Area.GetWrapText().ToBoolean()) s += "white-space: nowrap; ";
  struct Edge {
    const char* name;
    uint8_t mask;
  };
  static constexpr Edge kEdges[] = {{"border-top: ", 4}, {"border-left: ", 1}, {"border-bottom: ", 8},
                                    {"border-right: ", 2}};
  // A merged area takes its top and left borders from the anchor, its bottom border from the
  // bottom-left cell and its right border from the top-right cell, because each XF describes the
  // edges of a single cell.
  for (const Edge& e : kEdges) {
    int xf = XF;
    if (e.mask == 8 && BottomLeftXF >= 0) xf = BottomLeftXF;
    if (e.mask == 2 && TopRightXF >= 0) xf = TopRightXF;
    const int style = list.GetBorderLineStyle(xf, e.mask);
    if (style == xlLineStyleNone) continue;
    const int weight = list.GetBorderWeight(xf, e.mask);
    const int colour = list.GetBorderColorIndex(xf, e.mask);
    s += e.name;
    s += GetCSSLineWeight(weight, style) + " " + GetCSSLineStyle(style) + " " +
         GetCSSColor(range->GetCustomColor(colour)) + "; ";
  }
  s += "}";
  return s;
}

// ---- the page of a range ----

int TXLSHTMLExport::WritePage(TXLSRange& Source, TStream& Stream) {
  if (!Source.IsAlive()) return -1;
  // Grown over the merged areas crossing its edges, so no span leaves the table.
  const auto sheetHandle = TXLSWorksheet::Of(Source.GetWorksheet());
  TXLSWorksheet& sheet = *sheetHandle;
  auto range = TXLSRange::Create(sheetHandle, Source.GetFirstRow(), Source.GetFirstCol(), Source.GetLastRow(),
                                 Source.GetLastCol());
  range->ExtendRange();
  // Taken from the extended range, not from Source: both walks and the column list must use the
  // same bounds.
  const int row1 = range->GetFirstRow(), row2 = range->GetLastRow();
  const int col1 = range->GetFirstCol(), col2 = range->GetLastCol();
  TqxFormatList& list = range->XFList();
  TXLSCellHeap& heap = sheet.Cells();
  const TXLSRowInfoList& rows = sheet.RowInfo();
  const TXLSColumnInfoList& cols = sheet.ColumnInfo();
  TPageWriter out(Stream);

  // First pass: the classes the cells use, each rule once.
  std::unordered_set<TKey, TKeyHash> seen;
  // Gathered before anything is written, because the style element stands ahead of the table in
  // the page.
  std::vector<std::string> rules;
  {
    TLayout layout(sheet, row1, col1, row2, col2);
    std::string key;
    for (int r = row1; r <= row2; ++r)
      layout.Row(r, [&](const TLayoutCell& c) {
        const TKey k = KeyOf(c);
        // The first cell with a key stands for the later ones: the key holds each XF that the
        // rule's borders are read from.
        if (!seen.insert(k).second) return;
        key.clear();
        AppendKey(key, k);
        auto area = TXLSRange::Create(sheetHandle, c.row, c.col, c.row + c.rowSpan - 1, c.col + c.colSpan - 1);
        rules.push_back(GetCSSItem(*area, key, c.xf, k.tr, k.bl));
      });
  }

  out.Line(kDoctype);
  out.Line("<html><head>");
  out.Line(kCharset);
  // The comment marks hide the rules from browsers that do not know the style element; those that
  // do know it ignore the marks.
  out.Buf() += "<STYLE TYPE=\"text/css\">\r\n<!--";
  out.EndLine();
  for (const std::string& rule : rules) out.Line(rule);
  out.Buf() += "-->\r\n</STYLE>\r\n</head><body>";
  out.EndLine();
  rules.clear();

  // Column widths in pixels and points.
  std::vector<long long> px(static_cast<size_t>(col2 - col1 + 1));
  std::vector<double> exact(px.size());
  long long total = 0;
  for (int c = col1; c <= col2; ++c) {
    // Example: a width of 10 characters gives 77.12, so 77 pixels, and 77.12 / 1.333 is about
    // 57.85 points below. The table width adds up the rounded pixels, so it agrees with the col
    // elements.
    exact[c - col1] = ColumnWidth(cols, c) * 7.1 + 6.12;
    px[c - col1] = static_cast<long long>(std::nearbyint(exact[c - col1]));
    total += px[c - col1];
  }
  std::string& b = out.Buf();
  b += "<table border=0 cellpadding=0 cellspacing=0 width=";
  AppendNumber(b, total);
  b += " style='border-collapse:collapse;table-layout:fixed'>";
  out.EndLine();
  for (size_t i = 0; i < px.size(); ++i) {
    b += " <col width=";
    AppendNumber(b, px[i]);
    b += " style='width:";
    AppendAscii(b, platform::FloattoHTML(exact[i] / 1.333));
    b += "pt' >";
    out.EndLine();
  }

  // Second pass: the rows.
  std::vector<TXFInfo> infos(static_cast<size_t>(std::max(list.GetListSize(), 0)) + 32);
  // Shared by all indexes beyond infos, so a reference to it holds only until the next such
  // lookup. One lookup per cell keeps within that.
  TXFInfo scratch;
  auto info = [&](int xf) -> const TXFInfo& {
    const size_t i = static_cast<size_t>(std::max(xf, 0));
    // An index past the list (not one the model hands out) is looked up every time.
    TXFInfo& x = i < infos.size() ? infos[i] : (scratch = TXFInfo{});
    if (!x.known) {
      x.known = true;
      x.numFormat = list.GetNumFormat(xf);
      x.general = IsGeneralFormat(x.numFormat);
      x.date = list.IsDateFormat(xf);
      x.hAlign = HAlignFromRaw(list.GetHorAlign(xf));
    }
    return x;
  };
  // Numbers in the general form need no escaping while the separators are plain.
  const platform::TFormatSettings& fs = platform::FormatSettings();
  const bool plainNumbers = fs.DecimalSeparator < 0x80 && fs.DecimalSeparator > u' ' &&
                            std::u16string_view(u"<>&\"").find(fs.DecimalSeparator) == std::u16string_view::npos;
  // A new layout is needed because the first one has marked its columns as held down to the last
  // row. The same bounds give the same cells, so each key met here already has its rule.
  TLayout layout(sheet, row1, col1, row2, col2);
  Variant value;
  for (int r = row1; r <= row2; ++r) {
    // Written even when earlier spans cover the whole row, because a rowspan counts the tr
    // elements below it.
    out.Line("<tr>");
    bool first = true;
    layout.Row(r, [&](const TLayoutCell& c) {
      const TXFInfo& x = info(c.xf);
      b += " <td ";
      if (first && rows.IsHeightSet(r)) {  // on the row's first cell written
        // Example: a height of 15 points gives height=20, from 15 * 1.333 = 19.995, and a style of
        // 15pt. A row without a height of its own is left to the browser.
        const double h = rows.GetHeight(r);
        b += " height=";
        AppendNumber(b, static_cast<long long>(std::nearbyint(h * 1.333)));
        b += " style='height:";
        AppendAscii(b, platform::FloattoHTML(h));
        b += "pt' ";
      }
      first = false;
      if (c.colSpan > 1) {
        b += "colspan=";
        AppendNumber(b, c.colSpan);
        b.push_back(' ');
      }
      if (c.rowSpan > 1) {
        b += "rowspan=";
        AppendNumber(b, c.rowSpan);
        b.push_back(' ');
      }
      // The value as the range reports it: numbers under a date format are dates.
      const TXLSCellRef* ref = heap.GetValue(static_cast<uint32_t>(r), static_cast<uint32_t>(c.col));
      double number = 0;
      // CellValue must stay first in this condition: it supplies the value that the alignment and
      // the display text below need, even when the short path for numbers is not taken.
      const bool plain = CellValue(ref, heap, r, c.col, x.date, value, number) && x.general && plainNumbers;
      if (x.hAlign == xlHAlignGeneral) b += GetDefaultHAlign(value);
      b += " class=f";
      AppendKey(b, KeyOf(c));
      b.push_back('>');
      if (plain)
        AppendHtmlText(b, platform::FloatToStr(number, fs), false);
      else
        AppendHtmlText(b, FFormater.GetDisplayValue(value, x.numFormat, true), true);
      b += "</td>";
      out.EndLine();
    });
    out.Line("</tr>");
  }
  out.Line("</table></body></html>");
  // Sends what is left in the buffer; without it the end of the page, or all of a short one, would
  // be missing.
  out.Flush();
  return 1;
}

int TXLSHTMLExport::SaveAsHTML(IXLSRange& Range, TStream& Stream) {
  TXLSRange* range = OwnRange(Range);
  if (!range) return -1;
  // Exceptions stop here and become -1. Parts of the page flushed before a failure remain in the
  // stream.
  try {
    return WritePage(*range, Stream);
  } catch (const std::exception&) {
    return -1;
  }
}

int TXLSHTMLExport::SaveAsHTML(IXLSRange& Range, const std::string& FileName) {
  TXLSRange* range = OwnRange(Range);
  if (!range || !range->IsAlive()) return -1;
  // WritePage is called directly, so an exception passes out of the callback into WriteReplacing
  // instead of becoming -1 first.
  return platform::WriteReplacing(FileName, [&](TStream& s) { return WritePage(*range, s); });
}

int TXLSHTMLExport::SaveAsHTML(IXLSWorksheet& Worksheet, TStream& Stream) {
  if (!Worksheet.IsAlive()) return -1;
  try {
    // A sheet is exported as its used range; when there is none the answer is -1 and no page is
    // written.
    const auto used = Worksheet.GetUsedRange();
    return used ? SaveAsHTML(*used, Stream) : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

int TXLSHTMLExport::SaveAsHTML(IXLSWorksheet& Worksheet, const std::string& FileName) {
  if (!Worksheet.IsAlive()) return -1;
  return platform::WriteReplacing(FileName, [&](TStream& s) { return SaveAsHTML(Worksheet, s); });
}

// ---- a workbook ----

namespace {

struct TBookPaths {
  std::string folder;      // the file's folder with its separator, or empty
  std::string base;        // the file name without folder and extension
  std::string pageFolder;  // base + ".files", relative to the page
};

// Example: "out/Report.v2.htm" gives folder "out/", base "Report.v2" and page folder
// "Report.v2.files". A dot at the very start is not taken as an extension, so ".htm" keeps its
// whole name.
TBookPaths SplitPath(const std::string& FileName) {
  TBookPaths p;
  const size_t slash = FileName.find_last_of('/');
  p.folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  p.base = name;
  p.pageFolder = name + ".files";
  return p;
}

}  // namespace

int TXLSHTMLExport::CreateNavigateHTML(TXLSBook& WorkBook, const std::string& FileName) {
  return platform::WriteReplacing(FileName, [&](TStream& s) {
    TPageWriter out(s);
    // The literals are wrapped because a braced list in a range loop needs elements of one type,
    // and kDoctype and kCharset are string views.
    for (std::string_view l : {kDoctype, std::string_view("<html>"), std::string_view("<head>"), kCharset,
                               std::string_view("<style>"), std::string_view("<!--"), std::string_view("A {"),
                               std::string_view("    text-decoration:none;"), std::string_view("    color:#000000;"),
                               std::string_view("    font-size:9pt;"), std::string_view("}"),
                               std::string_view("-->"), std::string_view("</style>"), std::string_view("</head>"),
                               std::string_view("<body topmargin=0 leftmargin=0 bgcolor=\"#808080\">"),
                               std::string_view("<table border=0 cellspacing=1>"), std::string_view(" <tr>")})
      out.Line(l);
    IXLSWorkSheets& sheets = WorkBook.GetWorksheets();
    for (int i = 1; i <= sheets.GetCount(); ++i) {
      std::string& b = out.Buf();
      // The link is relative to the folder the strip shares with the sheet pages, and its target
      // must equal the frame name that CreateMainHTML gives to the upper frame.
      b += "<td bgcolor=\"#FFFFFF\" nowrap><b><small><small>&nbsp;<a href=\"Sheet" + ThreeDigits(i) +
           ".htm\" target=\"frSheet\"><font face=\"Arial\" color=\"#000000\">";
      // The name is escaped first because AppendHtmlText leaves markup characters as they are.
      AppendHtmlText(b, FFormater.StringToHTML(sheets.GetSheet(i)->GetWorkSheetName()), false);
      b += "</font></a>&nbsp;</small></small></b></td>";
      out.EndLine();
    }
    for (std::string_view l : {" </tr>", "</table>", "</body>", "</html>"}) out.Line(l);
    out.Flush();
    return 1;
  });
}

int TXLSHTMLExport::CreateMainHTML(TXLSBook& WorkBook, const std::string& FileName) {
  const TBookPaths paths = SplitPath(FileName);
  // The folder carries the name the user chose, so it is encoded for the URL, while the folder on
  // disk keeps the plain name: "My Book.files" is linked as My%20Book.files.
  const std::string folder = PercentEncode(paths.pageFolder);
  const auto active = WorkBook.GetActiveSheet();
  // The page opens on the active sheet, or on the first when there is no live one.
  const int index = active && active->IsAlive() ? active->GetIndex() : 1;
  return platform::WriteReplacing(FileName, [&](TStream& s) {
    TPageWriter out(s);
    for (std::string_view l : {kDoctype, std::string_view("<html>"), std::string_view("<head>"), kCharset,
                               std::string_view("</head>"),
                               std::string_view("<frameset rows=\"*,39\" border=0 width=0 frameborder=no "
                                                "framespacing=0>")})
      out.Line(l);
    out.Line("<frame src=\"" + folder + "/Sheet" + ThreeDigits(index) + ".htm\" name=\"frSheet\">");
    out.Line("<frame src=\"" + folder + "/tabstrip.htm\" name=\"frTabs\" marginwidth=0 marginheight=0>");
    for (std::string_view l : {"<noframes>", "<body>",
                               "<p>This page uses the frames. Your browser does not support frames.</p>", "</body>",
                               "</noframes>", "</frameset>", "</html>"})
      out.Line(l);
    out.Flush();
    return 1;
  });
}

int TXLSHTMLExport::SaveAsHTML(TXLSBook& WorkBook, const std::string& FileName) {
  try {
    IXLSWorkSheets& sheets = WorkBook.GetWorksheets();
    const int count = sheets.GetCount();
    if (count == 0 || FileName.empty()) return -1;
    // A single sheet needs no frames: it is written straight to the file name, without a folder.
    if (count == 1) return SaveAsHTML(*sheets.GetSheet(1), FileName);
    const TBookPaths paths = SplitPath(FileName);
    const std::string dir = paths.folder + paths.pageFolder;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
      // Creates one level only, so the folder of the target file must already exist. A page folder
      // that is already there is used again.
      std::filesystem::create_directory(dir, ec);
      if (ec) return -1;
    }
    // The frameset page comes last, so it is written only after the strip and all the sheet pages
    // have succeeded. On a failure in between, the files already written stay in the folder.
    if (CreateNavigateHTML(WorkBook, dir + "/tabstrip.htm") != 1) return -1;
    for (int i = 1; i <= count; ++i)
      if (SaveAsHTML(*sheets.GetSheet(i), dir + "/Sheet" + ThreeDigits(i) + ".htm") != 1) return -1;
    return CreateMainHTML(WorkBook, FileName);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace tessel
