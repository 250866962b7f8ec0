// The HTML entry points of the workbook, the sheet and the range.
#include "export/qxHTML.h"
#include "workbook/qxBook.h"
#include "workbook/qxRange.h"
#include "workbook/qxWorksheet.h"

namespace tessel {

// Each export runs on a temporary exporter, so no exporter state carries over from one call to the
// next. The exporter's result is passed back unchanged.
int TXLSRange::SaveAsHTML(const std::string& FileName) { return TXLSHTMLExport().SaveAsHTML(*this, FileName); }

int TXLSRange::SaveAsHTML(TStream& Stream) { return TXLSHTMLExport().SaveAsHTML(*this, Stream); }

int TXLSWorksheet::SaveAsHTML(const std::string& fileName) { return TXLSHTMLExport().SaveAsHTML(*this, fileName); }

int TXLSWorksheet::SaveAsHTML(TStream& stream) { return TXLSHTMLExport().SaveAsHTML(*this, stream); }

int TXLSBook::SaveAsHTML(const std::string& fileName) { return TXLSHTMLExport().SaveAsHTML(*this, fileName); }

// Goes through the book so that both give the same output; FBook must be set by then.
int TXLSWorkbook::SaveAsHTML(const std::string& fileName) { return FBook->SaveAsHTML(fileName); }

}  // namespace tessel
