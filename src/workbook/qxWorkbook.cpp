// The host's workbook: every call goes to the internal workbook it owns.
#include "workbook/qxBook.h"

namespace tessel {

// The methods below use FBook without a null check. That holds because the book is made here and
// none of them resets it.
TXLSWorkbook::TXLSWorkbook() : FBook(std::make_unique<TXLSBook>()) {}
// Destroying the book needs the complete type TXLSBook, which the include above supplies.
TXLSWorkbook::~TXLSWorkbook() = default;

// The second argument is ignored, so the result equals GetCustomColor(index). SetCustomColor does
// hand its lcid on.
uint32_t TXLSWorkbook::GetCustomColor2(int index, int) const { return FBook->GetCustomColor(index); }
void TXLSWorkbook::SetCustomColor(int index, int lcid, uint32_t value) { FBook->SetCustomColor(index, lcid, value); }
// The collection is returned by reference and stays with the book, so it must not be used after
// this object is gone.
IXLSWorkSheets& TXLSWorkbook::GetWorksheets() { return FBook->GetWorksheets(); }
std::shared_ptr<IXLSWorksheet> TXLSWorkbook::GetActiveSheet() const { return FBook->GetActiveSheet(); }
int TXLSWorkbook::Close() { return FBook->Close(); }
bool TXLSWorkbook::GetIsProtected() const { return FBook->GetIsProtected(); }
void TXLSWorkbook::ResetColors() { FBook->ResetColors(); }
void TXLSWorkbook::Protect(std::u16string_view password) { FBook->Protect(password); }
void TXLSWorkbook::UnProtect(std::u16string_view password) { FBook->UnProtect(password); }
// The SaveAs overloads hand back the book's result code unchanged. Those without a file format
// leave that choice to the book.
int TXLSWorkbook::SaveAs(const std::string& fileName) { return FBook->SaveAs(fileName); }
int TXLSWorkbook::SaveAs(const std::string& fileName, int fileFormat) { return FBook->SaveAs(fileName, fileFormat); }
int TXLSWorkbook::SaveAs(TStream& stream) { return FBook->SaveAs(stream); }
int TXLSWorkbook::SaveAs(TStream& stream, int fileFormat) { return FBook->SaveAs(stream, fileFormat); }
// No name is passed, so the target has to come from what the book itself holds.
int TXLSWorkbook::Save() { return FBook->Save(); }
int TXLSWorkbook::GetReferenceStyle() const { return FBook->GetReferenceStyle(); }
bool TXLSWorkbook::GetDate1904() const { return FBook->GetDate1904(); }
void TXLSWorkbook::SetDate1904(bool value) { FBook->SetDate1904(value); }
void TXLSWorkbook::SetReferenceStyle(int value) { FBook->SetReferenceStyle(value); }
// The password travels as a view, so the caller's characters must stay valid until the call
// returns.
int TXLSWorkbook::Open(const std::string& fileName, std::u16string_view password) {
  return FBook->Open(fileName, password);
}
int TXLSWorkbook::Open(TStream& stream, std::u16string_view password) { return FBook->Open(stream, password); }
void TXLSWorkbook::ClearVBA() { FBook->ClearVBA(); }
bool TXLSWorkbook::VBADefined() const { return FBook->VBADefined(); }
bool TXLSWorkbook::GetDisableGraphics() const { return FBook->GetDisableGraphics(); }
void TXLSWorkbook::SetDisableGraphics(bool value) { FBook->SetDisableGraphics(value); }

int TXLSWorkbook::SetCodePage(int codePage) { return FBook->SetCodePage(codePage); }
int TXLSWorkbook::GetCodePage() const { return FBook->GetCodePage(); }
void TXLSWorkbook::SetMemoryBudget(uint64_t bytes) { FBook->SetMemoryBudget(bytes); }
uint64_t TXLSWorkbook::GetMemoryBudget() const { return FBook->GetMemoryBudget(); }
int TXLSWorkbook::SetPaletteXL97() { return FBook->SetPaletteXL97(); }
uint32_t TXLSWorkbook::GetCustomColor(int index) const { return FBook->GetCustomColor(index); }
int TXLSWorkbook::GetCustomColorIndex(uint32_t color) const { return FBook->GetCustomColorIndex(color); }
// The table of 64 four-byte entries is returned by reference. Copy it if it has to outlast the
// workbook or a later palette change.
const std::array<std::array<uint8_t, 4>, 64>& TXLSWorkbook::Palette() const { return FBook->Palette(); }
int TXLSWorkbook::GetFileFormat() const { return FBook->GetFileFormat(); }
int TXLSWorkbook::GetOriginalFileFormat() const { return FBook->GetOriginalFileFormat(); }
const std::string& TXLSWorkbook::GetFileName() const { return FBook->GetFileName(); }
int TXLSWorkbook::GetFirstSheet() const { return FBook->GetFirstSheet(); }
// The position counts from 0: TXLSWorksheet::SetFirstSheet passes its 1-based index less one.
void TXLSWorkbook::SetFirstSheet(int position) { FBook->SetFirstSheet(position); }
Variant TXLSWorkbook::Calculate(std::u16string_view formula) { return FBook->Calculate(formula); }
// The callable is moved on to spare a second copy. Whatever it refers to must stay valid for as
// long as the book may call it, and the same goes for the random generator below.
void TXLSWorkbook::SetClock(std::function<double()> clock) { FBook->SetClock(std::move(clock)); }
void TXLSWorkbook::SetRandomSeed(uint64_t seed) { FBook->SetRandomSeed(seed); }
void TXLSWorkbook::SetRandomGenerator(std::function<double()> generator) {
  FBook->SetRandomGenerator(std::move(generator));
}
// Worksheets make the same call with their own sheet ID. GetNewsheetID hands out IDs from 1 up, so
// 0 matches no sheet numbered by it.
std::shared_ptr<IXLSNames> TXLSWorkbook::GetNames() { return FBook->GetNames(0); }
// The caller's share is moved into the book's call. The object is const through this pointer, so
// the book cannot change the metrics by way of it.
void TXLSWorkbook::SetTextMetrics(std::shared_ptr<const TXLSTextMetrics> metrics) {
  FBook->SetTextMetrics(std::move(metrics));
}
std::shared_ptr<const TXLSTextMetrics> TXLSWorkbook::GetTextMetrics() const { return FBook->GetTextMetrics(); }

}  // namespace tessel
