// The records of the format tables read from a file: FONT, FORMAT, XF and
// STYLE into the lists of qxFormatLists.h (their writers are the lists'
// GetFont, GetNumFormatBlob, GetXFBlob and GetStyleBlob, in
// qxFormatRecords.cpp beside these). `codePage` decodes BIFF5 8-bit text.
#pragma once

#include <cstdint>

#include "records/qxCursor.h"
#include "workbook/qxFormatLists.h"

namespace tessel {

// FONT at `index` of the file's fonts. A record too short for its fields or
// its name leaves the default font there and gives -1.
int ParseFont(TXLSCursor c, bool biff8, int codePage, TXLSFontList& fonts, int32_t index);
// XF at `index` of the list. Fields beyond a short record read as zeros, so
// that every XF keeps its number and cells that refer to later ones find them.
void ParseXF(TXLSCursor c, bool biff8, TqxFormatList& list, int32_t index);
// FORMAT: the text of a number-format id (a text cut short is kept as far as
// it goes; a record without its count is passed over).
void ParseFormat(TXLSCursor c, bool biff8, int codePage, TXLSNumFormatList& formats);
// STYLE: a built-in or named style of an XF the file defined.
void ParseStyle(TXLSCursor c, bool biff8, int codePage, TqxFormatList& list);

}  // namespace tessel
