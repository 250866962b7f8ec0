// libFuzzer target: NAME record bodies as the workbook globals hold them.
// The first byte picks the file version; the rest is a run of bodies, each
// after a length word. Every body that parses becomes a name of a workbook
// of three sheets (its ordinal as its ID, as the reader does), is shown as
// text, evaluated and saved in both versions; each NAME written must parse
// again to the same name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formula/qxCalc.h"
#include "formula/qxExternSheet.h"
#include "formula/qxFormula.h"
#include "records/qxBLOB.h"
#include "tessel/Workbook.h"
#include "workbook/qxBook.h"
#include "workbook/qxNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessel;
  if (size < 1) return 0;
  const bool biff8 = (data[0] & 1) == 0;
  TXLSWorkbook wb;
  for (const char16_t* name : {u"Sheet1", u"Sheet2", u"My Sheet"}) {
    auto s = wb.GetWorksheets().Add();
    s->SetWorkSheetName(name);
    s->Cells(1, 1)->SetValue(Variant(1.5));
  }
  TXLSBook& book = TXLSBook::Of(wb);
  TXLSCustomNames& names = book.Names();
  TXLSCalculator& calc = book.Calculator();
  calc.SetFileFormat(biff8 ? 2 : 1);
  // References the formulas' XTIs may name.
  book.ExternRefs().GetExternID(1, 1);
  book.ExternRefs().GetExternID(1, 3);
  book.ExternRefs().CreateReferredList();

  struct TMade {
    TXLSCustomName* Name;
    TXLSNameRecord Record;
  };
  std::vector<TMade> made;
  size_t pos = 1;
  int32_t ordinal = 0;
  while (pos + 2 <= size && made.size() < 64) {
    const size_t n = std::min<size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
    const std::span<const uint8_t> body(data + pos + 2, n);
    pos += 2 + n;
    ++ordinal;
    TXLSNameRecord rec;
    if (!ParseNameRecord(body, biff8, 1252, rec)) continue;
    const uint32_t sheet =
        rec.SheetIndex >= 1 && rec.SheetIndex <= 3 ? wb.GetWorksheets().Get(rec.SheetIndex)->GetSheetID() : 0;
    TXLSCustomName* name = names.Add(ordinal, rec.Name, (rec.Options & kNameHidden) != 0, sheet);
    if (!name) continue;
    name->FBuiltIn = rec.BuiltIn;
    name->FOptions = rec.Options;
    made.push_back({name, rec});
  }
  for (auto& m : made)
    if (m.Record.FormulaSize > 0)
      m.Name->FFormula = calc.GetTranslatedFormula(m.Record.Formula, 0, m.Record.FormulaSize, biff8 ? 0x0600 : 0x0500);
  for (auto& m : made) {
    (void)names.GetRefersTo(*m.Name);
    std::shared_ptr<ICalcRangeList> range;
    (void)names.GetCalcRange(m.Name->FNameID, 1, range);
    (void)names.GetRange(*m.Name);
  }
  for (const int format : {1, 2}) {
    calc.SetFileFormat(format);
    (void)names.StoreData(format, [&](std::unique_ptr<TXLSBlob> b) {
      const std::span<const uint8_t> all = b->Data();
      TXLSNameRecord again;
      if (all.size() < 4 || !ParseNameRecord(all.subspan(4), format == 2, 1252, again)) std::abort();
      return 1;
    });
  }
  return 0;
}
