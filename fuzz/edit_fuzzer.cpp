// libFuzzer target: random range edits on a small workbook of two sheets
// (numbers, texts, formulas, formats, merged areas, comments). The input is
// a run of 6-byte edits: the kind, four coordinates and a paste mode or
// shift. After every edit no two merged areas may share a cell and every
// merged cell must lie in its anchor's area; at the end the workbook must
// save and open again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tessel/Range.h"
#include "tessel/Stream.h"
#include "tessel/Variant.h"
#include "tessel/Workbook.h"
#include "workbook/qxCellHeap.h"
#include "workbook/qxWorksheet.h"

namespace {

using namespace tessel;

void CheckMerges(IXLSWorksheet& sheet) {
  TXLSCellHeap& heap = TXLSWorksheet::Of(sheet).Cells();
  std::vector<uint32_t> owned;  // row << 8 | column of every cell of every area
  heap.ForEachCell([&](uint32_t r, uint32_t c, const TXLSCellRef& cell) {
    TXLSMergeData d;
    if (!cell.IsMergeAnchor() || !heap.GetMergeData(r, c, d)) return;
    for (uint32_t i = r; i < r + std::max<uint32_t>(d.RowCount, 1) && i <= 65535; ++i)
      for (uint32_t j = c; j < c + std::max<uint32_t>(d.ColCount, 1) && j <= 255; ++j) owned.push_back(i << 8 | j);
  });
  std::sort(owned.begin(), owned.end());
  if (std::adjacent_find(owned.begin(), owned.end()) != owned.end()) abort();  // two areas overlap
  heap.ForEachCell([&](uint32_t r, uint32_t c, const TXLSCellRef& cell) {
    TXLSMergeData d;
    if (cell.GetMerged() && heap.GetMergeData(r, c, d) && d.AnchorRow <= r && d.AnchorCol <= c &&
        !std::binary_search(owned.begin(), owned.end(), r << 8 | c))
      abort();  // a merged cell outside its anchor's area
  });
}

void Fill(IXLSWorksheet& s) {
  for (int r = 1; r <= 12; ++r)
    for (int c = 1; c <= 6; ++c) {
      const int k = r * 7 + c;
      if (k % 5 == 0) s.Cells(r, c)->SetValue(Variant(u"=A1+B" + std::u16string(1, char16_t(u'0' + r % 10))));
      else if (k % 3 == 0) s.Cells(r, c)->SetValue(Variant(u"text"));
      else s.Cells(r, c)->SetValue(Variant(double(k)));
    }
  s.GetRange(u"B2:C3")->Merge();
  s.GetRange(u"E5:F5")->Merge();
  s.GetRange(u"A8")->GetFont()->SetBold(true);
  s.GetRange(u"D1")->AddComment(u"note");
  s.GetRange(u"A10")->GetEntireRow()->GetInterior()->SetColorIndex(6);
}

// A row: small ones mostly, the last rows of the sheet when the flag is set.
int Row(uint8_t v, bool edge) { return edge ? 65535 - (v & 0x1F) : v & 0x1F; }
int Col(uint8_t v, bool edge) { return edge ? 255 - (v & 0x0F) : v & 0x0F; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TXLSWorkbook book;
  std::shared_ptr<IXLSWorksheet> sheets[2] = {book.GetWorksheets().Add(), book.GetWorksheets().Add()};
  Fill(*sheets[0]);
  Fill(*sheets[1]);
  for (size_t i = 0; i + 6 <= size && i < 6 * 64; i += 6) {
    const uint8_t* e = data + i;
    const uint8_t kind = e[0] & 0x0F;
    const bool edge = e[0] & 0x10, other = e[0] & 0x20, whole = e[0] & 0x40, cols = e[0] & 0x80;
    IXLSWorksheet& s = *sheets[0];
    std::shared_ptr<IXLSRange> r = s.FGetRowColRange(Row(e[1], edge) + 1, Col(e[2], false) + 1,
                                                     Row(e[3], edge) + 1, Col(e[4], false) + 1);
    if (whole && kind >= 4 && kind <= 7) r = cols ? std::shared_ptr<IXLSRange>(r->GetEntireColumn())
                                                 : std::shared_ptr<IXLSRange>(r->GetEntireRow());
    const int shifts[] = {xlShiftDown, xlShiftToRight, xlShiftUp, xlShiftToLeft, 0};
    const Variant shift = (e[5] & 7) < 5 ? Variant(shifts[e[5] & 7]) : Variant();
    // A destination at a distance given by the coordinates' other bits.
    IXLSWorksheet& d = other ? *sheets[1] : s;
    const int dr = Row(uint8_t(e[1] >> 3 ^ e[3]), edge), dc = Col(uint8_t(e[2] >> 2 ^ e[4]), edge);
    switch (kind) {
      case 0: case 1: {
        const int h = r->GetLastRow() - r->GetFirstRow(), w = r->GetLastCol() - r->GetFirstCol();
        auto dst = d.FGetRowColRange(dr + 1, dc + 1, dr + 1 + (e[5] & 0x20 ? h + (e[5] >> 6) : 0),
                                     dc + 1 + (e[5] & 0x20 ? w : 0));
        if (kind == 0) r->Copy(*dst, e[5] & 0x1F);
        else r->Move(*dst, e[5] & 0x1F);
        break;
      }
      case 2: r->Clear(); break;
      case 3: r->ClearContents(); break;
      case 4: r->Insert(shift); break;
      case 5: r->Delete(shift); break;
      case 6: r->Group(e[5] & 1); break;
      case 7: r->UnGroup(e[5] & 1); break;
      case 8:
        if (r->GetCellsCount() <= 64) r->Merge(e[5] & 1);
        break;
      case 9: r->Unmerge(); break;
      case 10: r->UnMergeOutgoingRanges(r->GetFirstRow(), r->GetFirstCol(), r->GetLastRow(), r->GetLastCol()); break;
      case 11: r->SetValue(Variant(u"=SUM(A1:C3)")); break;
      case 12: r->AddComment(u"c"); break;
      case 13: r->ClearOutline(); break;
      case 14: r->GetFont()->SetItalic(true); break;
      default: r->SetValue(Variant(double(e[5]))); break;
    }
    CheckMerges(*sheets[0]);
    CheckMerges(*sheets[1]);
  }
  TMemoryStream out;
  if (book.SaveAs(out, xlExcel97) != 1) abort();
  TMemoryStream in(std::move(out.Bytes()));
  TXLSWorkbook again;
  if (again.Open(in) != 1) abort();
  return 0;
}
