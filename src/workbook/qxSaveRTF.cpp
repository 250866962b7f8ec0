// The RTF entry points of the workbook and the sheet.
#include "export/qxRTF.h"
#include "workbook/qxBook.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

// The exporter lives for this one call, and its return value reaches the caller as it is.
int TXLSWorksheet::SaveAsRTF(const std::string& fileName) { return TXLSRTFExport().SaveAsRTF(*this, fileName); }

int TXLSWorksheet::SaveAsRTF(TStream& stream) { return TXLSRTFExport().SaveAsRTF(*this, stream); }

int TXLSBook::SaveAsRTF(const std::string& fileName) { return TXLSRTFExport().SaveAsRTF(*this, fileName); }

int TXLSBook::SaveAsRTF(TStream& stream) { return TXLSRTFExport().SaveAsRTF(*this, stream); }

// Both workbook overloads forward to the book, which creates the exporter; FBook must exist when
// they are called.
int TXLSWorkbook::SaveAsRTF(const std::string& fileName) { return FBook->SaveAsRTF(fileName); }

int TXLSWorkbook::SaveAsRTF(TStream& stream) { return FBook->SaveAsRTF(stream); }

}  // namespace tessel
