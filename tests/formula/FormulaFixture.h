// A small workbook of sheets for the formula tests: sheet IDs, names and
// positions behind the own-sheet reference table, optional defined names,
// and helpers to show a tree compactly and to write bytes as hex.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <map>
#include <string>
#include <vector>

#include "formula/qxExternSheet.h"
#include "formula/qxFormula.h"
#include "formula/qxFuncs.h"
#include "formula/qxSyntax.h"
#include "platform/CodePage.h"

namespace tessel::test {

inline std::string U8(std::u16string_view s) { return platform::ToUtf8(s); }
inline std::u16string U16(std::string_view s) { return platform::FromUtf8(s); }

// Writes two upper-case digits per byte with one space between bytes, so {0x1E, 0x0A} gives "1E
// 0A" and an empty span gives an empty string.
inline std::string Hex(std::span<const uint8_t> b) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(t, sizeof t, "%02X", b[i]);
    if (i) s += ' ';
    s += t;
  }
  return s;
}
inline std::string Hex(const TXLSBlob& b) { return Hex(b.Data()); }

// Reads back what Hex writes: spaces are skipped, then two characters are taken as one byte, so
// "1E 0A" and "1E0A" give the same two bytes. The text must hold whole pairs of hex digits.
inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> v;
  unsigned x;
  for (size_t i = 0; i + 1 < hex.size() + 1;) {
    while (i < hex.size() && hex[i] == ' ') ++i;
    if (i >= hex.size()) break;
    std::sscanf(hex.c_str() + i, "%2x", &x);
    v.push_back(static_cast<uint8_t>(x));
    i += 2;
  }
  return v;
}

// Shows the bytes in memory order: on a little-endian machine 1.0 gives "00 00 00 00 00 00 F0 3F".
inline std::string DoubleHex(double d) {
  uint8_t b[8];
  std::memcpy(b, &d, 8);
  return Hex(std::span<const uint8_t>(b, 8));
}

// Prefix form of a tree: kind(children); numbers as N<value>, strings as S"..",
// Booleans as B1/B0, references as R<type>[r1,c1:r2,c2] with $ for absolute parts.
inline std::string Show(const TXLSSyntaxItem* n) {
  if (!n) return "none";
  std::string s;
  char t[64];
  switch (n->FItemType) {
    case xlsItemNumber:
      // %g keeps six significant digits, so 1234567 shows as N1.23457e+06 and numbers that differ
      // only further down look the same.
      std::snprintf(t, sizeof t, "N%g", n->FDecValue);
      return t;
    case xlsItemString: return "S\"" + U8(n->FValue) + "\"";
    case xlsItemBoolean: return n->FIntValue ? "B1" : "B0";
    case xlsItemRange: {
      const TXLSRangeItem& r = *n->FRangeValue;
      // A set ...Rel flag prints the $, whatever its name suggests, and FRelative adds "rel" at
      // the end. Rows and columns are printed as stored, with no shift to sheet numbering.
      std::snprintf(t, sizeof t, "R%d[%s%d,%s%d:%s%d,%s%d]%s", r.FRangeType, r.FFirstRowRel ? "$" : "", r.FFirstRow,
                    r.FFirstColRel ? "$" : "", r.FFirstCol, r.FLastRowRel ? "$" : "", r.FLastRow,
                    r.FLastColRel ? "$" : "", r.FLastCol, r.FRelative ? "rel" : "");
      s = t;
      if (r.FExternID) s += "x" + std::to_string(r.FExternID);
      return s;
    }
    case xlsItemName:
      s = "Name" + std::to_string(n->FIntValue);
      // A name may come without a range item, so the pointer is tested before its extern ID is
      // read.
      if (n->FRangeValue && n->FRangeValue->FExternID) s += "x" + std::to_string(n->FRangeValue->FExternID);
      return s;
    case xlsItemFunc: s = "F" + std::to_string(n->FIntValue); break;
    // Other kinds, the operators among them, show as the number of their item type, so expected
    // texts depend on the values of those constants.
    default: s = std::to_string(n->FItemType); break;
  }
  s += "(";
  for (int i = 1; i <= n->GetChildCount(); ++i) {
    if (i > 1) s += ",";
    s += Show(n->GetChild(i));
  }
  return s + ")";
}

// Sheets 1..n with IDs 10, 20, ... (so IDs and positions differ) and the
// names given; defined names as (text, scope sheet ID 0 = workbook) -> ID.
class TTestBook : public TqxExternSheetSheet {
 public:
  // The base gets its callbacks before FNames and FIDs are constructed, so they must not be called
  // until this constructor is done. Each call reads the lists as DropSheet and SwapSheets left
  // them.
  explicit TTestBook(std::vector<std::u16string> names)
      : TqxExternSheetSheet(
            [this](std::u16string_view n) -> int32_t {
              for (size_t i = 0; i < FNames.size(); ++i)
                if (FNames[i] == n) return FIDs[i];
              return -1;
            },
            [this](int32_t id) -> int32_t {
              for (size_t i = 0; i < FIDs.size(); ++i)
                if (FIDs[i] == id) return static_cast<int32_t>(i + 1);
              return -1;
            },
            [this](int32_t index) -> std::u16string {
              return index >= 1 && index <= static_cast<int32_t>(FNames.size()) ? FNames[static_cast<size_t>(index - 1)]
                                                                               : std::u16string();
            },
            [this]() { return static_cast<int32_t>(FNames.size()); }),
        FNames(std::move(names)) {
    for (size_t i = 0; i < FNames.size(); ++i) FIDs.push_back(static_cast<int32_t>(10 * (i + 1)));
  }

  int32_t SheetID(int index) const { return FIDs[static_cast<size_t>(index - 1)]; }
  // Both lists shrink together, so an ID stays with its name while later sheets move up: dropping
  // sheet 2 of IDs 10, 20, 30 leaves ID 30 at position 2.
  void DropSheet(int index) {
    FNames.erase(FNames.begin() + (index - 1));
    FIDs.erase(FIDs.begin() + (index - 1));
  }
  void SwapSheets(int a, int b) {
    std::swap(FNames[static_cast<size_t>(a - 1)], FNames[static_cast<size_t>(b - 1)]);
    std::swap(FIDs[static_cast<size_t>(a - 1)], FIDs[static_cast<size_t>(b - 1)]);
  }

  struct TName {
    std::u16string text;
    int32_t scope;  // sheet ID, 0 workbook
    int32_t storeIndex;
  };
  std::map<int32_t, TName> FDefined;

  // The first pass looks for a name scoped to the sheet, the second for one of the workbook, so a
  // sheet's own name hides a workbook name of the same text. The comparison is exact, and the
  // lowest ID wins among equals.
  int32_t GetNameIDByName(std::u16string_view name, int32_t sheetID) override {
    for (int pass = 0; pass < 2; ++pass)
      for (auto& [id, n] : FDefined)
        if (n.text == name && n.scope == (pass == 0 ? sheetID : 0)) return id;
    return -1;
  }
  std::u16string GetNameByID(int32_t id) override {
    auto it = FDefined.find(id);
    return it == FDefined.end() ? std::u16string() : it->second.text;
  }
  int32_t GetNameStoreIndexByID(int32_t id) override {
    auto it = FDefined.find(id);
    return it == FDefined.end() ? -1 : it->second.storeIndex;
  }

  std::vector<std::u16string> FNames;
  std::vector<int32_t> FIDs;
};

class FormulaTest : public ::testing::Test {
 protected:
  FormulaTest() : book({u"Sheet1", u"Sheet2", u"Sheet3", u"My Sheet", u"It's"}), f(&book) {}

  std::unique_ptr<TXLSSyntaxItem> Tree(std::string_view text, int* res = nullptr) {
    return f.GetCompiled(U16(text), book.SheetID(1), res);
  }
  std::string Parsed(std::string_view text) { return Show(Tree(text).get()); }

  // Formula bytes of a text in BIFF8 (fileFormat 2) or BIFF5 (1), hex; "fail <code>" when it does not write.
  std::string BytesOf(std::string_view text, int fileFormat = 2, int row = 0, int col = 0) {
    auto t = Tree(text);
    if (!t) return "no tree";
    f.SetFileFormat(fileFormat);
    book.CreateReferredList();
    TXLSBlob b;
    const int res = f.GetStoreData(*t, b, row, col, book.SheetID(1));
    // The helpers share f, so the format goes back to 2 after a failed write too; otherwise the
    // next call would inherit it.
    f.SetFileFormat(2);
    return res == 1 ? Hex(b) : "fail " + std::to_string(res);
  }

  std::unique_ptr<TXLSSyntaxItem> Read(const std::string& hex, int biffVer = 0x0600) {
    const std::vector<uint8_t> b = Bytes(hex);
    uint32_t off = 0;
    return f.GetTranslated(b, off, biffVer);
  }

  std::string TextOf(const TXLSSyntaxItem* t, int row = 0, int col = 0) {
    if (!t) return "no tree";
    std::u16string s;
    return f.GetFormulaText(*t, row, col, s) == 1 ? U8(s) : "fail";
  }

  // f is given a pointer to book, so book must be declared first: it is then constructed before f
  // and destroyed after it.
  TTestBook book;
  TXLSFormula f;
};

}  // namespace tessel::test
