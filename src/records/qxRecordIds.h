// The record ids of the BIFF5 and BIFF8 workbook streams: the one table that
// the reader, the writers, the formula and the drawing code take them from.
#pragma once

#include <cstdint>

namespace tessel {

// Substreams and framing.
constexpr uint16_t kBOF = 0x0809;            // BIFF5/BIFF8 form
// The four BOF ids share the low byte 09 and differ in the high byte, 00, 02, 04 or 08, so a test
// must compare all 16 bits.
constexpr uint16_t kBOF2 = 0x0009;           // older BOF forms, refused
constexpr uint16_t kBOF3 = 0x0209;
constexpr uint16_t kBOF4 = 0x0409;
constexpr uint16_t kEOF = 0x000A;
// Belongs to the record before it, whose body outgrew the size limit, so nothing may be put
// between the two.
constexpr uint16_t kCONTINUE = 0x003C;
constexpr uint16_t kINDEX = 0x020B;
constexpr uint16_t kDBCELL = 0x00D7;
// Record bodies after it are encrypted while the headers stay plain, so a reader can still step
// from record to record.
constexpr uint16_t kFILEPASS = 0x002F;
constexpr uint16_t kINTERFACEHDR = 0x00E1;
constexpr uint16_t kINTERFACEEND = 0x00E2;
constexpr uint16_t kMMS = 0x00C1;
constexpr uint16_t kWRITEACCESS = 0x005C;
constexpr uint16_t kFILESHARING = 0x005B;
constexpr uint16_t kWRITEPROT = 0x0086;
constexpr uint16_t kCODEPAGE = 0x0042;
constexpr uint16_t kDSF = 0x0161;
constexpr uint16_t kEXCEL9FILE = 0x01C0;
constexpr uint16_t kTABID = 0x013D;
constexpr uint16_t kOBJPROJ = 0x00D3;
constexpr uint16_t kCODENAME = 0x01BA;       // BIFF8 VBA object name
constexpr uint16_t kFNGROUPCOUNT = 0x009C;
constexpr uint16_t kWINDOWPROTECT = 0x0019;
constexpr uint16_t kPROTECT = 0x0012;
constexpr uint16_t kSCENPROTECT = 0x00DD;
constexpr uint16_t kOBJPROTECT = 0x0063;
constexpr uint16_t kPASSWORD = 0x0013;
constexpr uint16_t kPROT4REV = 0x01AF;
constexpr uint16_t kPROT4REVPASS = 0x01BC;
constexpr uint16_t kWINDOW1 = 0x003D;
constexpr uint16_t kBACKUP = 0x0040;
constexpr uint16_t kHIDEOBJ = 0x008D;
// A day's serial is 1462 lower in this system than in the 1900 one: 1 January 1904 is 0, not 1462.
constexpr uint16_t kDATEMODE = 0x0022;       // 1904 date system
constexpr uint16_t kPRECISION = 0x000E;
constexpr uint16_t kREFRESHALL = 0x01B7;
constexpr uint16_t kBOOKBOOL = 0x00DA;
// Font numbers skip 4: the fifth FONT record is number 5, so a 0-based position from 4 up needs
// one added.
constexpr uint16_t kFONT = 0x0031;
constexpr uint16_t kFORMAT = 0x041E;
constexpr uint16_t kFORMAT_BIFF4 = 0x001E;   // FORMAT without the index (BIFF2-4)
// Cells name an XF by its 0-based position among these records, so dropping or reordering one
// means renumbering the cells.
constexpr uint16_t kXF = 0x00E0;
constexpr uint16_t kSTYLE = 0x0293;
constexpr uint16_t kPALETTE = 0x0092;
constexpr uint16_t kUSESELFS = 0x0160;
// Holds the stream offset of its sheet's BOF, which is known only once everything before that
// sheet has been sized.
constexpr uint16_t kBOUNDSHEET = 0x0085;
constexpr uint16_t kCOUNTRY = 0x008C;
constexpr uint16_t kRECALCID = 0x01C1;
constexpr uint16_t kSST = 0x00FC;
constexpr uint16_t kEXTSST = 0x00FF;
constexpr uint16_t kBOOKEXT = 0x0863;
constexpr uint16_t kTHEME = 0x0896;

// External references and defined names.
constexpr uint16_t kSUPBOOK = 0x01AE;
constexpr uint16_t kEXTERNCOUNT = 0x0016;    // BIFF5
constexpr uint16_t kEXTERNSHEET = 0x0017;
constexpr uint16_t kEXTERNNAME = 0x0023;
constexpr uint16_t kXCT = 0x0059;
constexpr uint16_t kCRN = 0x005A;
constexpr uint16_t kNAME = 0x0018;

// Calculation settings.
constexpr uint16_t kCALCMODE = 0x000D;
constexpr uint16_t kCALCCOUNT = 0x000C;
constexpr uint16_t kREFMODE = 0x000F;
constexpr uint16_t kITERATION = 0x0011;
constexpr uint16_t kDELTA = 0x0010;
constexpr uint16_t kSAVERECALC = 0x005F;

// Sheet settings, print setup and window.
constexpr uint16_t kPRINTHEADERS = 0x002A;
constexpr uint16_t kPRINTGRIDLINES = 0x002B;
constexpr uint16_t kGRIDSET = 0x0082;
constexpr uint16_t kGUTS = 0x0080;
constexpr uint16_t kDEFAULTROWHEIGHT = 0x0225;
constexpr uint16_t kWSBOOL = 0x0081;
constexpr uint16_t kHORIZONTALPAGEBREAKS = 0x001B;
constexpr uint16_t kVERTICALPAGEBREAKS = 0x001A;
constexpr uint16_t kHEADER = 0x0014;
constexpr uint16_t kFOOTER = 0x0015;
constexpr uint16_t kHCENTER = 0x0083;
constexpr uint16_t kVCENTER = 0x0084;
constexpr uint16_t kLEFTMARGIN = 0x0026;
constexpr uint16_t kRIGHTMARGIN = 0x0027;
constexpr uint16_t kTOPMARGIN = 0x0028;
constexpr uint16_t kBOTTOMMARGIN = 0x0029;
constexpr uint16_t kSETUP = 0x00A1;
constexpr uint16_t kDEFCOLWIDTH = 0x0055;
constexpr uint16_t kSTANDARDWIDTH = 0x0099;
constexpr uint16_t kCOLINFO = 0x007D;
constexpr uint16_t kDIMENSIONS = 0x0200;
// Zero is a real id here, so it can't double as a mark for no record.
constexpr uint16_t kDIMENSIONS_BIFF2 = 0x0000;
constexpr uint16_t kWINDOW2 = 0x023E;
constexpr uint16_t kSCL = 0x00A0;            // zoom
constexpr uint16_t kPANE = 0x0041;
constexpr uint16_t kSELECTION = 0x001D;
// One record takes up to 1027 ranges: 2 + 1027 * 8 = 8218 bytes fits the BIFF8 body limit of 8224,
// one more range doesn't.
constexpr uint16_t kMERGEDCELLS = 0x00E5;
constexpr uint16_t kFEATHEADR = 0x0867;      // also the sheet protection's options
constexpr uint16_t kSHEETLAYOUT = 0x0862;
constexpr uint16_t kPHONETICINFO = 0x00EF;
constexpr uint16_t kSORT = 0x0090;
constexpr uint16_t kSCENMAN = 0x00AE;
constexpr uint16_t kLABELRANGES = 0x015F;

// Cells.
constexpr uint16_t kROW = 0x0208;
constexpr uint16_t kBLANK = 0x0201;
constexpr uint16_t kMULBLANK = 0x00BE;
constexpr uint16_t kNUMBER = 0x0203;
constexpr uint16_t kRK = 0x027E;
// The cell count isn't stored but follows from the body size, 6 bytes plus 6 for each cell: 18
// bytes hold 2 cells.
constexpr uint16_t kMULRK = 0x00BD;
constexpr uint16_t kLABEL = 0x0204;
constexpr uint16_t kLABELSST = 0x00FD;
constexpr uint16_t kRSTRING = 0x00D6;
constexpr uint16_t kBOOLERR = 0x0205;
constexpr uint16_t kFORMULA = 0x0006;
constexpr uint16_t kFORMULA_BIFF4 = 0x0406;
// Comes after its FORMULA record and names no cell itself, so a reader must remember the last
// formula.
constexpr uint16_t kSTRING = 0x0207;         // cached text of a formula
constexpr uint16_t kSHRFMLA = 0x04BC;
constexpr uint16_t kARRAY = 0x0221;
constexpr uint16_t kTABLEOP = 0x0236;

// Conditional formats, validation, hyperlinks, autofilter.
constexpr uint16_t kCONDFMT = 0x01B0;
constexpr uint16_t kCF = 0x01B1;
constexpr uint16_t kDVAL = 0x01B2;
constexpr uint16_t kDV = 0x01BE;
constexpr uint16_t kHLINK = 0x01B8;
constexpr uint16_t kQUICKTIP = 0x0800;       // hyperlink tool tip
// Print settings inside the bracket use the same ids as the sheet's own, so a reader must keep the
// two apart.
constexpr uint16_t kUSERSVIEWBEGIN = 0x01AA;  // a custom view's settings follow
constexpr uint16_t kUSERSVIEWEND = 0x01AB;
constexpr uint16_t kAUTOFILTERINFO = 0x009D;
constexpr uint16_t kFILTERMODE = 0x009B;
constexpr uint16_t kAUTOFILTER = 0x009E;

// Drawings, objects, comments, charts.
constexpr uint16_t kMSODRAWINGGROUP = 0x00EB;
constexpr uint16_t kMSODRAWING = 0x00EC;
constexpr uint16_t kMSODRAWINGSELECTION = 0x00ED;
constexpr uint16_t kOBJ = 0x005D;
constexpr uint16_t kTXO = 0x01B6;
constexpr uint16_t kNOTE = 0x001C;
constexpr uint16_t kIMDATA = 0x007F;
constexpr uint16_t kCHART = 0x1002;
constexpr uint16_t kSERIESTEXT = 0x100D;
constexpr uint16_t kBRAI = 0x1051;           // chart series data reference
// BEGIN and END nest, so a reader needs a depth count to find the matching end.
constexpr uint16_t kBEGIN = 0x1033;
constexpr uint16_t kEND = 0x1034;
constexpr uint16_t kSTARTBLOCK = 0x0852;
constexpr uint16_t kENDBLOCK = 0x0853;

// Substream types in BOF.
constexpr uint16_t kBOFGlobals = 0x0005;
// These are values inside the BOF body, not record ids, and may equal one: 0x0006 is also kFORMULA
// and 0x0040 is also kBACKUP.
constexpr uint16_t kBOFVBModule = 0x0006;
constexpr uint16_t kBOFWorksheet = 0x0010;
constexpr uint16_t kBOFChart = 0x0020;
constexpr uint16_t kBOFMacroSheet = 0x0040;
constexpr uint16_t kBOFWorkspace = 0x0100;

// Versions in BOF.
constexpr uint16_t kBIFF5Version = 0x0500;
// Both versions share one BOF id, so a reader tells them apart by this field.
constexpr uint16_t kBIFF8Version = 0x0600;

}  // namespace tessel
