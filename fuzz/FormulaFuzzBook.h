// The workbook the formula fuzzers compile and read against: three sheets
// behind the own-sheet reference table (with references already made, so
// XTI indexes read from bytes resolve) and one defined name.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "formula/qxExternSheet.h"
#include "formula/qxFormula.h"

namespace tessel::fuzz {

class TFuzzBook : public TqxExternSheetSheet {
 public:
  explicit TFuzzBook(bool withRefs = true)
      : TqxExternSheetSheet(
            [this](std::u16string_view n) -> int32_t {
              for (size_t i = 0; i < FNames.size(); ++i)
                if (FNames[i] == n) return static_cast<int32_t>(i + 1) * 10;
              return -1;
            },
            [this](int32_t id) -> int32_t {
              return id % 10 == 0 && id / 10 >= 1 && id / 10 <= static_cast<int32_t>(FNames.size()) ? id / 10 : -1;
            },
            [this](int32_t index) -> std::u16string {
              return index >= 1 && index <= static_cast<int32_t>(FNames.size()) ? FNames[static_cast<size_t>(index - 1)]
                                                                               : std::u16string();
            },
            [this]() { return static_cast<int32_t>(FNames.size()); }) {
    if (!withRefs) return;
    GetExternID(1, 1);
    GetExternID(1, 2);
    GetExternID(2, 3);
    GetExternID(3, 3);
    CreateReferredList();
  }

  int32_t GetNameIDByName(std::u16string_view name, int32_t) override { return name == u"Total" ? 1 : -1; }
  std::u16string GetNameByID(int32_t id) override { return id == 1 ? u"Total" : u""; }
  int32_t GetNameStoreIndexByID(int32_t id) override { return id == 1 ? 1 : -1; }
  int32_t GetExternIDByNameID(int32_t) override { return -1; }

 private:
  std::vector<std::u16string> FNames{u"Sheet1", u"Sheet2", u"My Sheet"};
};

// Writes a tree in BIFF8 at (row, col) and reads the bytes back the way a
// reader of the saved file would (extern IDs from the XTI list written);
// none when the tree does not write.
inline std::unique_ptr<TXLSSyntaxItem> WriteAndRead(TXLSFormula& f, TFuzzBook& book, const TXLSSyntaxItem& tree,
                                                    int32_t row, int32_t col, std::unique_ptr<TFuzzBook>& saved) {
  book.CreateReferredList();
  f.SetFileFormat(2);
  f.SetMode(u'A');
  TXLSBlob bytes;
  if (f.GetStoreData(tree, bytes, row, col, 10) != 1) return nullptr;
  saved = std::make_unique<TFuzzBook>(false);
  for (int32_t n = 1; n <= book.GetReferredCount(); ++n) {
    int32_t sb, i1, i2;
    if (book.GetReferredIndexes(n, sb, i1, i2) != 1) std::abort();
    saved->AddExternIDBySheetID(n, i1 * 10, i2 * 10);
  }
  TXLSFormula g(saved.get());
  uint32_t off = 0;
  auto back = g.GetTranslated(bytes.Data(), off, 0x0600);
  // What was written must read.
  if (!back || off != bytes.GetDataSize()) std::abort();
  return back;
}

// What is written is what was read: the text of a tree that writes survives
// the round trip (references that are off the sheet become error tokens, so
// a text with #REF! needs one more trip to settle).
inline void CheckRoundTrip(TXLSFormula& f, TFuzzBook& book, const TXLSSyntaxItem& tree, int32_t row, int32_t col) {
  std::u16string text;
  if (f.GetFormulaText(tree, row, col, text) != 1) return;
  std::unique_ptr<TFuzzBook> saved1, saved2;
  auto back1 = WriteAndRead(f, book, tree, row, col, saved1);
  if (!back1) return;
  TXLSFormula g(saved1.get());
  std::u16string text1;
  if (g.GetFormulaText(*back1, row, col, text1) != 1) std::abort();
  if (text.find(u"#REF!") == std::u16string::npos && text1 != text) std::abort();
  auto back2 = WriteAndRead(g, *saved1, *back1, row, col, saved2);
  if (!back2) std::abort();
  TXLSFormula h(saved2.get());
  std::u16string text2;
  if (h.GetFormulaText(*back2, row, col, text2) != 1 || text2 != text1) std::abort();
}

// Whether two trees have the same items, parentheses aside; no recursion.
inline bool IsCell(const TXLSSyntaxItem* n) {
  return n && n->FItemType == xlsItemRange && n->FRangeValue && n->FRangeValue->FRangeType == xlsRangeCell;
}

inline bool SameTreeButParentheses(const TXLSSyntaxItem& A, const TXLSSyntaxItem& B) {
  // A memory function comes only from bytes and shows as its expression.
  auto skip = [](const TXLSSyntaxItem* n) {
    while (n && (n->FItemType == xlsItemParentheses || n->FItemType == xlsItemMemFunc) && n->GetChildCount() == 1)
      n = n->GetChild(1);
    return n;
  };
  std::vector<std::pair<const TXLSSyntaxItem*, const TXLSSyntaxItem*>> todo{{&A, &B}};
  while (!todo.empty()) {
    const TXLSSyntaxItem* a = skip(todo.back().first);
    const TXLSSyntaxItem* b = skip(todo.back().second);
    todo.pop_back();
    if (!a || !b) {
      if (a != b) return false;
      continue;
    }
    // A negative number from bytes shows as a sign and its magnitude.
    if (a->FItemType == xlsItemNumber && a->FDecValue < 0 && b->FItemType == xlsItemUnaryMinus &&
        b->GetChildCount() == 1 && b->GetChild(1)->FItemType == xlsItemNumber)
      continue;
    // A range operator between two cells of the sheet shows as `A1:B2`,
    // which text reads as the area with those corners.
    if (a->FItemType == xlsItemRangeOp && a->GetChildCount() == 2 && IsCell(skip(a->GetChild(1))) &&
        IsCell(skip(a->GetChild(2))) && b->FItemType == xlsItemRange && b->FRangeValue &&
        b->FRangeValue->FRangeType == xlsRangeArea)
      continue;
    if (a->FItemType != b->FItemType || a->GetChildCount() != b->GetChildCount()) return false;
    // A reference from bytes keeps its token code in FIntValue, one from text does not.
    if ((a->FItemType == xlsItemFunc || a->FItemType == xlsItemBoolean) && a->FIntValue != b->FIntValue) return false;
    if (a->FItemType == xlsItemString && a->FValue != b->FValue) return false;
    for (int32_t i = 1; i <= a->GetChildCount(); ++i) todo.emplace_back(a->GetChild(i), b->GetChild(i));
  }
  return true;
}

}  // namespace tessel::fuzz
