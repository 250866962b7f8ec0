// Builders of bare BIFF record streams for the reader tests: a record body
// field by field, records into a stream, and the frame of a small workbook.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tessel/Stream.h"
#include "tessel/Workbook.h"

namespace tessel::test::biff {

using Bytes = std::vector<uint8_t>;

// A record body, written field by field (little-endian).
class Body {
 public:
  Body& B(uint8_t v) { b_.push_back(v); return *this; }
  Body& W(uint16_t v) { return B(uint8_t(v)).B(uint8_t(v >> 8)); }
  Body& L(uint32_t v) { return W(uint16_t(v)).W(uint16_t(v >> 16)); }
  Body& D(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    return L(uint32_t(u)).L(uint32_t(u >> 32));
  }
  Body& Raw(const Bytes& bytes) { b_.insert(b_.end(), bytes.begin(), bytes.end()); return *this; }
  Body& Raw8(std::string_view s) { for (char c : s) B(uint8_t(c)); return *this; }
  Body& Raw16(std::u16string_view s) { for (char16_t c : s) W(c); return *this; }
  Body& Zeros(size_t n) { b_.insert(b_.end(), n, 0); return *this; }
  // BIFF8 string: count (1 or 2 bytes), option byte 1, UTF-16 characters.
  Body& Str16(std::u16string_view s, int countSize = 2) {
    countSize == 1 ? B(uint8_t(s.size())) : W(uint16_t(s.size()));
    return B(1).Raw16(s);
  }
  // BIFF8 compressed string: count, option byte 0, 8-bit characters.
  Body& StrC(std::string_view s, int countSize = 2) {
    countSize == 1 ? B(uint8_t(s.size())) : W(uint16_t(s.size()));
    return B(0).Raw8(s);
  }
  // BIFF5 string: count and 8-bit characters.
  Body& Str8(std::string_view s, int countSize = 2) {
    countSize == 1 ? B(uint8_t(s.size())) : W(uint16_t(s.size()));
    return Raw8(s);
  }
  const Bytes& bytes() const { return b_; }
  size_t size() const { return b_.size(); }

 private:
  Bytes b_;
};

// A record stream.
class Stream {
 public:
  Stream& Rec(uint16_t id, const Body& body = Body()) { return Rec(id, body.bytes()); }
  Stream& Rec(uint16_t id, const Bytes& body) {
    Body h;
    h.W(id).W(uint16_t(body.size()));
    bytes_.insert(bytes_.end(), h.bytes().begin(), h.bytes().end());
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }
  Stream& Append(const Bytes& raw) { bytes_.insert(bytes_.end(), raw.begin(), raw.end()); return *this; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

namespace rec {
constexpr uint16_t BOF = 0x0809, EOF_ = 0x000A, CONTINUE = 0x003C, BOUNDSHEET = 0x0085, SST = 0x00FC,
                   FONT = 0x0031, XF = 0x00E0, FORMAT = 0x041E, STYLE = 0x0293, DATEMODE = 0x0022,
                   CODEPAGE = 0x0042, WINDOW1 = 0x003D, PALETTE = 0x0092, PROTECT = 0x0012,
                   PASSWORD = 0x0013, NUMBER = 0x0203, RK = 0x027E, MULRK = 0x00BD, LABEL = 0x0204,
                   LABELSST = 0x00FD, BLANK = 0x0201, MULBLANK = 0x00BE, BOOLERR = 0x0205,
                   FORMULA = 0x0006, STRING = 0x0207, SHRFMLA = 0x04BC, ROW = 0x0208, COLINFO = 0x007D,
                   MERGEDCELLS = 0x00E5, HEADER = 0x0014, FOOTER = 0x0015, SETUP = 0x00A1, WSBOOL = 0x0081,
                   SCL = 0x00A0, PANE = 0x0041, WINDOW2 = 0x023E, SELECTION = 0x001D, HPAGEBREAKS = 0x001B,
                   VPAGEBREAKS = 0x001A, CODENAME = 0x01BA, RSTRING = 0x00D6, LEFTMARGIN = 0x0026,
                   DEFCOLWIDTH = 0x0055, STANDARDWIDTH = 0x0099, DEFAULTROWHEIGHT = 0x0225,
                   FEATHEADR = 0x0867, HCENTER = 0x0083, PRINTGRIDLINES = 0x002B, REFMODE = 0x000F,
                   DBCELL = 0x00D7;
}  // namespace rec

inline Body Bof(uint16_t version, uint16_t type) {
  Body b;
  b.W(version).W(type).W(0x0DBB).W(0x07CC);
  if (version == 0x0600) b.L(0).L(0x06);
  return b;
}

inline Body BoundSheet(bool biff8, std::u16string_view name, uint8_t type = 0, uint8_t visibility = 0) {
  Body b;
  b.L(0).B(visibility).B(type);
  if (biff8) {
    b.Str16(name, 1);
  } else {
    std::string s(name.begin(), name.end());
    b.Str8(s, 1);
  }
  return b;
}

// A BIFF8 XF record for a cell format with a number format and a font.
inline Body XF8(uint16_t numFormat = 0, uint16_t font = 0, bool style = false) {
  Body b;
  b.W(font).W(numFormat).W(style ? 0xFFF5 : 0x0001).B(0x20).B(0).B(0).B(style ? 0 : 0xF8).L(0).L(0).W(0x20C0);
  return b;
}

// Cell record bodies (row, column, XF, value).
inline Body Number(uint16_t row, uint16_t col, double v, uint16_t xf = 15) {
  Body b;
  return b.W(row).W(col).W(xf).D(v);
}
inline Body LabelSst(uint16_t row, uint16_t col, uint32_t index, uint16_t xf = 15) {
  Body b;
  return b.W(row).W(col).W(xf).L(index);
}

// The frame of a workbook: globals (BOF, the caller's records, a BOUNDSHEET per
// sheet unless `boundSheets` is false, EOF), then one substream per sheet.
struct Book {
  bool biff8 = true;
  std::vector<std::pair<uint16_t, Body>> globals;
  std::vector<std::vector<std::pair<uint16_t, Body>>> sheets;
  std::vector<std::u16string> names;
  bool boundSheets = true;
  bool finalEof = true;

  Book& G(uint16_t id, Body b = Body()) { globals.emplace_back(id, std::move(b)); return *this; }
  Book& NewSheet(std::u16string name) {
    sheets.emplace_back();
    names.push_back(std::move(name));
    return *this;
  }
  Book& S(uint16_t id, Body b = Body()) {
    if (sheets.empty()) NewSheet(u"Sheet1");
    sheets.back().emplace_back(id, std::move(b));
    return *this;
  }
  // 21 XF records: 16 style and cell defaults, then five plain cell formats (16-20).
  Book& DefaultXFs() {
    for (int i = 0; i < 15; ++i) G(rec::XF, XF8(0, 0, true));
    for (int i = 15; i < 21; ++i) G(rec::XF, XF8());
    return *this;
  }
  Bytes Build() const {
    const uint16_t v = biff8 ? 0x0600 : 0x0500;
    Stream s;
    s.Rec(rec::BOF, Bof(v, 0x0005));
    for (const auto& [id, b] : globals) s.Rec(id, b);
    if (boundSheets)
      for (const auto& n : names) s.Rec(rec::BOUNDSHEET, BoundSheet(biff8, n));
    s.Rec(rec::EOF_);
    for (size_t i = 0; i < sheets.size(); ++i) {
      s.Rec(rec::BOF, Bof(v, 0x0010));
      for (const auto& [id, b] : sheets[i]) s.Rec(id, b);
      if (finalEof || i + 1 < sheets.size()) s.Rec(rec::EOF_);
    }
    return s.bytes();
  }
};

// Opens bytes as a workbook; the result code of Open.
inline int OpenBytes(TXLSWorkbook& book, const Bytes& bytes, std::u16string_view password = {}) {
  TMemoryStream stream(bytes);
  return book.Open(stream, password);
}

}  // namespace tessel::test::biff
