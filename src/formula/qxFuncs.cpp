/*
 * Holds the table of built-in worksheet functions and the lookups and registrations on the
 * function hash that is filled from it. XLSInitBuiltinFuncs walks the table and hands each row to
 * one of the two SetValue overloads, which share Set for the scalar fields and differ only in how
 * they leave the per-argument classes. A registration feeds two indexes: the function entries
 * keyed by name, and FPtgHash, which leads from a function id to the name. Lookups by id therefore
 * go through the name, and work only for functions registered before the call.
 */
#include "formula/qxFuncs.h"

namespace tessel {

namespace {

// Returned by GetName for an id it cannot resolve. It has static storage, so the reference handed
// out stays valid, and GetArgsCnt recognises the failure by the name being empty.
const std::u16string kNoName;

// One row of the table below. Both Ptg and Name serve as keys when the row is registered, so a new
// row needs an id and a name that no other row uses.
struct TBuiltinFunc {
  // Function id as stored in formula tokens. The rows run in ascending order with gaps (52 is
  // followed by 56), so an id is not an index into the table.
  int16_t Ptg;
  const char16_t* Name;
  // Uses the numbering of aClass in TXLSFormula: 0 reference, 1 value, 2 array. Functions that can
  // yield a reference, such as IF, INDEX, OFFSET, CHOOSE and INDIRECT, have 0; TRANSPOSE and
  // MMULT, which yield arrays, have 2.
  int8_t RetClass;
  // Either an exact count or -1. The value -2 must not be used here, because GetArgsCnt returns it
  // for an unknown function.
  int8_t ArgsCnt;
  // Class for arguments in general, in the same 0 to 2 numbering; SUM has 0, so its arguments are
  // kept as references, while SIN has 1 and takes a value.
  int8_t Class;
  // 1 marks a volatile function, such as RAND, NOW or OFFSET; 0 is an ordinary one.
  int8_t Vol;
  // One digit per argument, from the first on, in the same numbering. MATCH has "100": the value
  // looked for is of value class, the other two arguments are of reference class. The string may
  // be longer than the argument count, as for COUNTIF, which takes 2 arguments and has "010".
  const char16_t* ArgClasses;  // none: no per-argument classes
};

// id, name, class of the token, argument count (-1 variable), default
// argument class, volatile, classes of the first arguments.
constexpr TBuiltinFunc kBuiltinFuncs[] = {
    {0, u"COUNT", 1, -1, 0, 0, nullptr},
    {1, u"IF", 0, -1, 1, 0, u"100"},
    {2, u"ISNA", 1, 1, 1, 0, nullptr},
    {3, u"ISERROR", 1, 1, 1, 0, nullptr},
    {4, u"SUM", 1, -1, 0, 0, nullptr},
    {5, u"AVERAGE", 1, -1, 0, 0, nullptr},
    {6, u"MIN", 1, -1, 0, 0, nullptr},
    {7, u"MAX", 1, -1, 0, 0, nullptr},
    {8, u"ROW", 1, -1, 0, 0, nullptr},
    {9, u"COLUMN", 1, -1, 0, 0, nullptr},
    {10, u"NA", 1, 0, 0, 0, nullptr},
    {11, u"NPV", 1, -1, 0, 0, u"1"},
    {12, u"STDEV", 1, -1, 0, 0, nullptr},
    {13, u"DOLLAR", 1, -1, 1, 0, nullptr},
    {14, u"FIXED", 1, -1, 1, 0, nullptr},
    {15, u"SIN", 1, 1, 1, 0, nullptr},
    {16, u"COS", 1, 1, 1, 0, nullptr},
    {17, u"TAN", 1, 1, 1, 0, nullptr},
    {18, u"ATAN", 1, 1, 1, 0, nullptr},
    {19, u"PI", 1, 0, 1, 0, nullptr},
    {20, u"SQRT", 1, 1, 1, 0, nullptr},
    {21, u"EXP", 1, 1, 1, 0, nullptr},
    {22, u"LN", 1, 1, 1, 0, nullptr},
    {23, u"LOG10", 1, 1, 1, 0, nullptr},
    {24, u"ABS", 1, 1, 1, 0, nullptr},
    {25, u"INT", 1, 1, 1, 0, nullptr},
    {26, u"SIGN", 1, 1, 1, 0, nullptr},
    {27, u"ROUND", 1, 2, 1, 0, nullptr},
    {28, u"LOOKUP", 1, -1, 0, 0, u"100"},
    {29, u"INDEX", 0, -1, 0, 1, u"0111"},
    {30, u"REPT", 1, 2, 1, 0, nullptr},
    {31, u"MID", 1, 3, 1, 0, nullptr},
    {32, u"LEN", 1, 1, 1, 0, nullptr},
    {33, u"VALUE", 1, 1, 1, 0, nullptr},
    {34, u"TRUE", 1, 0, 1, 0, nullptr},
    {35, u"FALSE", 1, 0, 1, 0, nullptr},
    {36, u"AND", 1, -1, 1, 0, nullptr},
    {37, u"OR", 1, -1, 1, 0, nullptr},
    {38, u"NOT", 1, 1, 1, 0, nullptr},
    {39, u"MOD", 1, 2, 1, 0, nullptr},
    {40, u"DCOUNT", 1, 3, 0, 0, nullptr},
    {41, u"DSUM", 1, 3, 0, 0, nullptr},
    {42, u"DAVERAGE", 1, 3, 0, 0, nullptr},
    {43, u"DMIN", 1, 3, 0, 0, nullptr},
    {44, u"DMAX", 1, 3, 0, 0, nullptr},
    {45, u"DSTDEV", 1, 3, 0, 0, nullptr},
    {46, u"VAR", 1, -1, 0, 0, nullptr},
    {47, u"DVAR", 1, 3, 0, 0, nullptr},
    {48, u"TEXT", 1, 2, 1, 0, nullptr},
    {49, u"LINEST", 2, -1, 0, 0, u"0011"},
    {50, u"TREND", 2, -1, 0, 0, u"0001"},
    {51, u"LOGEST", 2, -1, 0, 0, u"0011"},
    {52, u"GROWTH", 2, -1, 0, 0, u"0001"},
    {56, u"PV", 1, -1, 1, 0, nullptr},
    {57, u"FV", 1, -1, 1, 0, nullptr},
    {58, u"NPER", 1, -1, 1, 0, nullptr},
    {59, u"PMT", 1, -1, 1, 0, nullptr},
    {60, u"RATE", 1, -1, 1, 0, nullptr},
    {61, u"MIRR", 1, 3, 0, 0, u"011"},
    {62, u"IRR", 1, -1, 0, 0, u"01"},
    {63, u"RAND", 1, 0, 1, 1, nullptr},
    {64, u"MATCH", 1, -1, 0, 0, u"100"},
    {65, u"DATE", 1, 3, 1, 0, nullptr},
    {66, u"TIME", 1, 3, 1, 0, nullptr},
    {67, u"DAY", 1, 1, 1, 0, nullptr},
    {68, u"MONTH", 1, 1, 1, 0, nullptr},
    {69, u"YEAR", 1, 1, 1, 0, nullptr},
    {70, u"WEEKDAY", 1, -1, 1, 0, nullptr},
    {71, u"HOUR", 1, 1, 1, 0, nullptr},
    {72, u"MINUTE", 1, 1, 1, 0, nullptr},
    {73, u"SECOND", 1, 1, 1, 0, nullptr},
    {74, u"NOW", 1, 0, 1, 1, nullptr},
    {75, u"AREAS", 1, 1, 0, 1, nullptr},
    {76, u"ROWS", 1, 1, 0, 1, nullptr},
    {77, u"COLUMNS", 1, 1, 0, 1, nullptr},
    {78, u"OFFSET", 0, -1, 1, 1, u"011111"},
    {82, u"SEARCH", 1, -1, 1, 0, nullptr},
    {83, u"TRANSPOSE", 2, 1, 1, 0, nullptr},
    {86, u"TYPE", 1, 1, 1, 0, nullptr},
    {97, u"ATAN2", 1, 2, 1, 0, nullptr},
    {98, u"ASIN", 1, 1, 1, 0, nullptr},
    {99, u"ACOS", 1, 1, 1, 0, nullptr},
    {100, u"CHOOSE", 0, -1, 0, 0, u"10"},
    {101, u"HLOOKUP", 1, -1, 0, 0, u"1011"},
    {102, u"VLOOKUP", 1, -1, 0, 0, u"1011"},
    {105, u"ISREF", 1, 1, 0, 0, nullptr},
    {109, u"LOG", 1, -1, 1, 0, nullptr},
    {111, u"CHAR", 1, 1, 1, 0, nullptr},
    {112, u"LOWER", 1, 1, 1, 0, nullptr},
    {113, u"UPPER", 1, 1, 1, 0, nullptr},
    {114, u"PROPER", 1, 1, 1, 0, nullptr},
    {115, u"LEFT", 1, -1, 1, 0, nullptr},
    {116, u"RIGHT", 1, -1, 1, 0, nullptr},
    {117, u"EXACT", 1, 2, 1, 0, nullptr},
    {118, u"TRIM", 1, 1, 1, 0, nullptr},
    {119, u"REPLACE", 1, 4, 1, 0, nullptr},
    {120, u"SUBSTITUTE", 1, -1, 1, 0, nullptr},
    {121, u"CODE", 1, 1, 1, 0, nullptr},
    {124, u"FIND", 1, -1, 1, 0, nullptr},
    {125, u"CELL", 1, -1, 0, 1, u"10"},
    {126, u"ISERR", 1, 1, 1, 0, nullptr},
    {127, u"ISTEXT", 1, 1, 1, 0, nullptr},
    {128, u"ISNUMBER", 1, 1, 1, 0, nullptr},
    {129, u"ISBLANK", 1, 1, 1, 0, nullptr},
    {130, u"T", 1, 1, 0, 0, nullptr},
    {131, u"N", 1, 1, 0, 0, nullptr},
    {140, u"DATEVALUE", 1, 1, 1, 0, nullptr},
    {141, u"TIMEVALUE", 1, 1, 1, 0, nullptr},
    {142, u"SLN", 1, 3, 1, 0, nullptr},
    {143, u"SYD", 1, 4, 1, 0, nullptr},
    {144, u"DDB", 1, -1, 1, 0, nullptr},
    {148, u"INDIRECT", 0, -1, 1, 1, nullptr},
    {150, u"CALL", 1, -1, 1, 0, nullptr},
    {162, u"CLEAN", 1, 1, 1, 0, nullptr},
    {163, u"MDETERM", 1, 1, 2, 0, nullptr},
    {164, u"MINVERSE", 2, 1, 2, 0, nullptr},
    {165, u"MMULT", 2, 2, 2, 0, nullptr},
    {167, u"IPMT", 1, -1, 1, 0, nullptr},
    {168, u"PPMT", 1, -1, 1, 0, nullptr},
    {169, u"COUNTA", 1, -1, 0, 0, nullptr},
    {183, u"PRODUCT", 1, -1, 0, 0, nullptr},
    {184, u"FACT", 1, 1, 1, 0, nullptr},
    {189, u"DPRODUCT", 1, 3, 0, 0, nullptr},
    {190, u"ISNONTEXT", 1, 1, 1, 0, nullptr},
    {193, u"STDEVP", 1, -1, 0, 0, nullptr},
    {194, u"VARP", 1, -1, 0, 0, nullptr},
    {195, u"DSTDEVP", 1, 3, 0, 0, nullptr},
    {196, u"DVARP", 1, 3, 0, 0, nullptr},
    {197, u"TRUNC", 1, -1, 1, 0, nullptr},
    {198, u"ISLOGICAL", 1, 1, 1, 0, nullptr},
    {199, u"DCOUNTA", 1, 3, 0, 0, nullptr},
    {212, u"ROUNDUP", 1, 2, 1, 0, nullptr},
    {213, u"ROUNDDOWN", 1, 2, 1, 0, nullptr},
    {216, u"RANK", 1, -1, 0, 0, u"101"},
    {219, u"ADDRESS", 1, -1, 1, 0, nullptr},
    {220, u"DAYS360", 1, -1, 1, 0, nullptr},
    {221, u"TODAY", 1, 0, 1, 1, nullptr},
    {222, u"VDB", 1, -1, 1, 0, nullptr},
    {227, u"MEDIAN", 1, -1, 0, 0, nullptr},
    {228, u"SUMPRODUCT", 1, -1, 2, 0, nullptr},
    {229, u"SINH", 1, 1, 1, 0, nullptr},
    {230, u"COSH", 1, 1, 1, 0, nullptr},
    {231, u"TANH", 1, 1, 1, 0, nullptr},
    {232, u"ASINH", 1, 1, 1, 0, nullptr},
    {233, u"ACOSH", 1, 1, 1, 0, nullptr},
    {234, u"ATANH", 1, 1, 1, 0, nullptr},
    {235, u"DGET", 1, 3, 0, 0, nullptr},
    {244, u"INFO", 1, 1, 1, 1, nullptr},
    {247, u"DB", 1, -1, 1, 0, nullptr},
    {252, u"FREQUENCY", 2, 2, 0, 0, nullptr},
    {261, u"ERROR.TYPE", 1, 1, 1, 0, nullptr},
    {267, u"REGISTER.ID", 1, -1, 1, 0, nullptr},
    {269, u"AVEDEV", 1, -1, 0, 0, nullptr},
    {270, u"BETADIST", 1, -1, 1, 0, nullptr},
    {271, u"GAMMALN", 1, 1, 1, 0, nullptr},
    {272, u"BETAINV", 1, -1, 1, 0, nullptr},
    {273, u"BINOMDIST", 1, 4, 1, 0, nullptr},
    {274, u"CHIDIST", 1, 2, 1, 0, nullptr},
    {275, u"CHIINV", 1, 2, 1, 0, nullptr},
    {276, u"COMBIN", 1, 2, 1, 0, nullptr},
    {277, u"CONFIDENCE", 1, 3, 1, 0, nullptr},
    {278, u"CRITBINOM", 1, 3, 1, 0, nullptr},
    {279, u"EVEN", 1, 1, 1, 0, nullptr},
    {280, u"EXPONDIST", 1, 3, 1, 0, nullptr},
    {281, u"FDIST", 1, 3, 1, 0, nullptr},
    {282, u"FINV", 1, 3, 1, 0, nullptr},
    {283, u"FISHER", 1, 1, 1, 0, nullptr},
    {284, u"FISHERINV", 1, 1, 1, 0, nullptr},
    {285, u"FLOOR", 1, 2, 1, 0, nullptr},
    {286, u"GAMMADIST", 1, 4, 1, 0, nullptr},
    {287, u"GAMMAINV", 1, 3, 1, 0, nullptr},
    {288, u"CEILING", 1, 2, 1, 0, nullptr},
    {289, u"HYPGEOMDIST", 1, 4, 1, 0, nullptr},
    {290, u"LOGNORMDIST", 1, 3, 1, 0, nullptr},
    {291, u"LOGINV", 1, 3, 1, 0, nullptr},
    {292, u"NEGBINOMDIST", 1, 3, 1, 0, nullptr},
    {293, u"NORMDIST", 1, 4, 1, 0, nullptr},
    {294, u"NORMSDIST", 1, 1, 1, 0, nullptr},
    {295, u"NORMINV", 1, 3, 1, 0, nullptr},
    {296, u"NORMSINV", 1, 1, 1, 0, nullptr},
    {297, u"STANDARDIZE", 1, 3, 1, 0, nullptr},
    {298, u"ODD", 1, 1, 1, 0, nullptr},
    {299, u"PERMUT", 1, 2, 1, 0, nullptr},
    {300, u"POISSON", 1, 3, 1, 0, nullptr},
    {301, u"TDIST", 1, 3, 1, 0, nullptr},
    {302, u"WEIBULL", 1, 4, 1, 0, nullptr},
    {303, u"SUMXMY2", 1, 2, 2, 0, nullptr},
    {304, u"SUMX2MY2", 1, 2, 2, 0, nullptr},
    {305, u"SUMX2PY2", 1, 2, 2, 0, nullptr},
    {306, u"CHITEST", 1, 2, 2, 0, nullptr},
    {307, u"CORREL", 1, 2, 2, 0, nullptr},
    {308, u"COVAR", 1, 2, 2, 0, nullptr},
    {309, u"FORECAST", 1, 3, 2, 0, u"122"},
    {310, u"FTEST", 1, 2, 2, 0, nullptr},
    {311, u"INTERCEPT", 1, 2, 2, 0, nullptr},
    {312, u"PEARSON", 1, 2, 2, 0, nullptr},
    {313, u"RSQ", 1, 2, 2, 0, nullptr},
    {314, u"STEYX", 1, 2, 2, 0, nullptr},
    {315, u"SLOPE", 1, 2, 2, 0, nullptr},
    {316, u"TTEST", 1, 4, 2, 0, u"2211"},
    {317, u"PROB", 1, -1, 2, 0, u"2211"},
    {318, u"DEVSQ", 1, -1, 0, 0, nullptr},
    {319, u"GEOMEAN", 1, -1, 0, 0, nullptr},
    {320, u"HARMEAN", 1, -1, 0, 0, nullptr},
    {321, u"SUMSQ", 1, -1, 0, 0, nullptr},
    {322, u"KURT", 1, -1, 0, 0, nullptr},
    {323, u"SKEW", 1, -1, 0, 0, nullptr},
    {324, u"ZTEST", 1, -1, 0, 0, u"011"},
    {325, u"LARGE", 1, 2, 0, 0, u"01"},
    {326, u"SMALL", 1, 2, 0, 0, u"01"},
    {327, u"QUARTILE", 1, 2, 0, 0, u"01"},
    {328, u"PERCENTILE", 1, 2, 0, 0, u"01"},
    {329, u"PERCENTRANK", 1, -1, 0, 0, u"011"},
    {330, u"MODE", 1, -1, 2, 0, nullptr},
    {331, u"TRIMMEAN", 1, 2, 0, 0, u"01"},
    {332, u"TINV", 1, 2, 1, 0, nullptr},
    {336, u"CONCATENATE", 1, -1, 1, 0, nullptr},
    {337, u"POWER", 1, 2, 1, 0, nullptr},
    {342, u"RADIANS", 1, 1, 1, 0, nullptr},
    {343, u"DEGREES", 1, 1, 1, 0, nullptr},
    {344, u"SUBTOTAL", 1, -1, 0, 0, u"10"},
    {345, u"SUMIF", 1, -1, 0, 0, u"010"},
    {346, u"COUNTIF", 1, 2, 0, 0, u"010"},
    {347, u"COUNTBLANK", 1, 1, 0, 0, nullptr},
    {354, u"ROMAN", 1, -1, 1, 0, nullptr},
    {359, u"HYPERLINK", 1, -1, 1, 0, nullptr},
    {360, u"PHONETIC", 1, -1, 1, 0, nullptr},
    {361, u"AVERAGEA", 1, -1, 0, 0, nullptr},
    {362, u"MAXA", 1, -1, 0, 0, nullptr},
    {363, u"MINA", 1, -1, 0, 0, nullptr},
    {364, u"STDEVPA", 1, -1, 0, 0, nullptr},
    {365, u"VARPA", 1, -1, 0, 0, nullptr},
    {366, u"STDEVA", 1, -1, 0, 0, nullptr},
    {367, u"VARA", 1, -1, 0, 0, nullptr},
};

}  // namespace

// Finds the name under the decimal text of the id, the same key that Set writes. The result refers
// to the string inside the hash entry rather than to a copy, so take a copy before changing the
// table if the name is needed afterwards.
const std::u16string& THashFunc::GetName(int32_t aPtg) const noexcept {
  // Must come before the cast below: -1 would turn into 4294967295 and be looked up as if it were
  // a real id.
  if (aPtg < 0) return kNoName;
  // The downcast relies on FPtgHash holding string entries and nothing else.
  auto* e = static_cast<const THashStringEntry*>(FPtgHash.FindHashEntry(THashNumKey(static_cast<uint32_t>(aPtg)).View()));
  return e ? e->Value : kNoName;
}

// Resolves the id to a name, then the name to its entry. With the built-in table loaded, 27 gives
// ROUND and 2, 1 gives IF and -1 (variable), and 53, which has no row, gives -2.
int32_t THashFunc::GetArgsCnt(int32_t aPtg) const noexcept {
  const std::u16string& name = GetName(aPtg);
  if (name.empty()) return -2;
  const THashFuncEntry* e = GetValue(name);
  // The second lookup is checked on its own, since a name found by id does not by itself prove
  // that a function entry exists.
  return e ? e->FArgsCnt : -2;
}

// Common part of both SetValue overloads: records id to name, then fills the scalar fields of the
// entry for Name. It leaves FArgClass and FArgClassLen alone, so each caller has to set both, or a
// name registered again would keep its former classes. Returns none when there is no entry to
// fill.
THashFuncEntry* THashFunc::Set(std::u16string_view Name, int32_t Ptg, int32_t RetClass, int32_t ArgsCnt,
                               int32_t AClass, int32_t Vol) {
  // Negative ids have no decimal key; the table holds none.
  if (Ptg >= 0) FPtgHash.SetValue(THashNumKey(static_cast<uint32_t>(Ptg)).View(), Name);
  // The cast requires that this table's entries are THashFuncEntry objects; the fields written
  // below do not exist in a plain hash entry.
  auto* e = static_cast<THashFuncEntry*>(GetHashEntry(Name));
  if (!e) return nullptr;
  e->FPtg = Ptg;
  e->FArgsCnt = ArgsCnt;
  e->FClass = AClass;
  e->FVol = Vol;
  e->FRetClass = RetClass;
  return e;
}

// Registers a function without per-argument classes, leaving only the default class in AClass.
void THashFunc::SetValue(std::u16string_view Name, int32_t Ptg, int32_t RetClass, int32_t ArgsCnt, int32_t AClass,
                         int32_t Vol) {
  if (THashFuncEntry* e = Set(Name, Ptg, RetClass, ArgsCnt, AClass, Vol)) {
    // Empties the list explicitly, because the entry may carry classes from an earlier
    // registration of the same name.
    e->FArgClassLen = 0;
    e->FArgClass.clear();
  }
}

// Registers a function with a class digit for each of its first arguments. The digits are stored
// as numbers: "2211" for TTEST becomes 2, 2, 1, 1 with a length of 4.
void THashFunc::SetValue(std::u16string_view Name, int32_t Ptg, int32_t RetClass, int32_t ArgsCnt, int32_t AClass,
                         int32_t Vol, std::u16string_view ArgClasses) {
  THashFuncEntry* e = Set(Name, Ptg, RetClass, ArgsCnt, AClass, Vol);
  if (!e) return;
  // FArgClassLen is set as a 16-bit signed number, so the list is cut at 32767 entries; a larger
  // size would not survive the cast. Length and vector are both sized from n and stay equal.
  const size_t n = ArgClasses.size() > 0x7FFF ? 0x7FFF : ArgClasses.size();
  e->FArgClassLen = static_cast<int16_t>(n);
  e->FArgClass.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = ArgClasses[i];
    // A character outside '0' to '2' is stored as 0, reference class, so FArgClass holds no value
    // above 2.
    e->FArgClass[i] = static_cast<uint8_t>(c >= u'0' && c <= u'2' ? c - u'0' : 0);
  }
}

// Registers the whole table in Funcs. Entries already there under a built-in name have their
// fields overwritten.
void XLSInitBuiltinFuncs(THashFunc& Funcs) {
  for (const TBuiltinFunc& f : kBuiltinFuncs) {
    // A row without classes must take the shorter overload: converting its null pointer to a
    // string view would read through null to find the length.
    if (f.ArgClasses)
      Funcs.SetValue(f.Name, f.Ptg, f.RetClass, f.ArgsCnt, f.Class, f.Vol, f.ArgClasses);
    else
      Funcs.SetValue(f.Name, f.Ptg, f.RetClass, f.ArgsCnt, f.Class, f.Vol);
  }
}

}  // namespace tessel
