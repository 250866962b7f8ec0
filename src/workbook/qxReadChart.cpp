// The reader's chart substreams: every record from the chart's BOF to its EOF
// kept in a TXLSCustomChart, which goes to its chart sheet or to the chart
// frame of the sheet's drawing.
#include "drawing/qxChart.h"
#include "drawing/qxMsoDrawing.h"
#include "formula/qxCalc.h"
#include "formula/qxExternSheet.h"
#include "workbook/qxRead.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

TXLSCalculator& TXLSReader::InitCalc() {
  if (!FCalc) {
    // Formulas are translated by the workbook's calculator, in the file's
    // version and, for BIFF5 texts, its code page.
    FCalc = &FBook.Calculator();
    FCalc->SetFileFormat(GetFileFormat());
    FCalc->GetFormula().SetCodePage(FTextCodePage);
  }
  return *FCalc;
}

void TXLSReader::BeginChart(TXLSCursor bof) {
  TXLSCalculator& calc = InitCalc();
  // Series formulas are kept as trees only when a save can write them again.
  auto keep = [this, &calc](const TXLSCompiledFormula& f) {
    return f.GetTree() && CanKeep(*f.GetTree(), calc.GetFormula(), FBook.ExternRefs());
  };
  FChart = std::make_unique<TXLSCustomChart>(&calc, FBiffVersion, keep);
  bof.Seek(0);
  FChart->AddData(kBOF, bof.Rest());
  FMeter.Add(bof.Size());
}

int TXLSReader::ParseChartRecord(uint16_t Id, TXLSRecordGroup Group) {
  if (!FChart) return 1;
  for (size_t i = 0; i < Group.size(); ++i) {
    FChart->AddData(i == 0 ? Id : kCONTINUE, Group[i]);
    FMeter.Add(Group[i].size() + 16);
  }
  return 1;
}

void TXLSReader::EndChart(TXLSRecordGroup Group) {
  TMsoDrawing* drawing = FContext == ctxEmbeddedChart && FSheet ? FSheet->DrawingIfAny() : nullptr;
  if (FChart) {
    FChart->AddData(kEOF, {});
    if (FContext == ctxChartSheet) {
      if (auto sheet = FBook.GetWorksheets().Sheet(FSheetIndex); sheet && !FChart->Nested())
        sheet->SetChartData(std::move(FChart));
    } else if (drawing) {
      drawing->SetChartData(std::move(FChart));
    }
    FChart.reset();
  }
  if (drawing && Group.size() > 1) drawing->Parse(Group, 1);
}

}  // namespace tessel
