// libFuzzer target: HLINK and HLINKTOOLTIP bodies. The input's first byte
// splits it into a hyperlink body and a tip body. What the reader takes must
// write back as one record that reads again to the same hyperlink.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "records/qxBLOB.h"
#include "tessel/Workbook.h"
#include "workbook/qxHyperlink.h"
#include "workbook/qxWorksheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessel;
  if (size < 1) return 0;
  const size_t cut = 1 + (size - 1) * data[0] / 255;
  std::span<const uint8_t> link(data + 1, cut - 1), tip(data + cut, size - cut);

  TXLSWorkbook book;
  auto sheet = book.GetWorksheets().Add();
  TXLSCustomHyperlinks& links = TXLSWorksheet::Of(*sheet).GetCustomHyperlinks();
  const int32_t index = links.Load(link);
  links.LoadQuickTip(tip);
  if (index == 0) return 0;
  auto h = links.GetHyperLink(index);
  auto record = h->GetData();
  if (!record || record->GetDataSize() > 8224 + 4) abort();
  std::span<const uint8_t> body(record->GetBuff() + 4, record->GetDataSize() - 4);
  const int32_t again = links.Load(body);
  if (again == 0) abort();
  auto g = links.GetHyperLink(again);
  if (g->FAddress != h->FAddress || g->FSubAddress != h->FSubAddress || g->FDisplayText != h->FDisplayText ||
      g->FTargetFrame != h->FTargetFrame || g->FHyperLinkType != h->FHyperLinkType ||
      g->FAnchorFirstRow != h->FAnchorFirstRow || g->FAnchorLastCol != h->FAnchorLastCol)
    abort();
  if (auto t = h->GetQuickTipData())
    if (t->GetDataSize() > 8224 + 4) abort();
  return 0;
}
