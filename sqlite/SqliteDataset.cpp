/*
 * Runs one SQL query through SQLite and presents its result as a forward-reading table of typed
 * fields. An Open call compiles the statement, builds one field per result column and steps to the
 * first row, so a successful Open is already positioned. Moving on steps the statement and raises
 * a shared stamp; a field asked for its value compares stamps and reads the column again only when
 * the row has changed. Column types come from the declared SQL types, or for expressions from the
 * first row, and decide how stored integers, floats and texts become Variants. Going back means
 * running the query again from the start.
 */
#include "tessel/SqliteDataset.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessel {

namespace {

// Days between the Julian day epoch and 1899-12-30, and between 1899-12-30 and 1970-01-01.
constexpr double kJulianOfSerialZero = 2415018.5;
constexpr double kUnixEpochSerial = 25569.0;

// The byte count decides the length, so a NUL inside the text is kept. The Variant constructor
// does the UTF-8 decoding.
std::u16string FromUtf8(const unsigned char* text, int bytes) {
  if (!text || bytes <= 0) return {};
  return Variant(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes))).AsString();
}

bool Contains(const std::string& upper, const char* what) { return upper.find(what) != std::string::npos; }

// `known` is false for a column without a declared type, such as an expression; Prepare then looks
// at the first row instead.
TFieldType TypeOfDeclaration(const char* decl, bool& known) {
  known = decl && *decl;
  if (!known) return TFieldType::String;
  std::string u(decl);
  for (char& c : u) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  // The tests look for substrings, so longer names come before the names they contain: DATETIME
  // before DATE and TIME, TIMESTAMP before TIME, BIGINT and SMALLINT before INT. With INT tested
  // first, a BIGINT column would become Integer.
  if (Contains(u, "BOOL")) return TFieldType::Boolean;
  if (Contains(u, "DATETIME") || Contains(u, "TIMESTAMP")) return TFieldType::DateTime;
  if (Contains(u, "DATE")) return TFieldType::Date;
  if (Contains(u, "TIME")) return TFieldType::Time;
  if (Contains(u, "BIGINT") || Contains(u, "INT8")) return TFieldType::Largeint;
  if (Contains(u, "SMALLINT")) return TFieldType::Smallint;
  if (Contains(u, "INT")) return TFieldType::Integer;
  if (Contains(u, "CHAR") || Contains(u, "TEXT") || Contains(u, "CLOB")) return TFieldType::String;
  if (Contains(u, "BLOB")) return TFieldType::Other;
  if (Contains(u, "REAL") || Contains(u, "FLOA") || Contains(u, "DOUB")) return TFieldType::Float;
  if (Contains(u, "DECIMAL") || Contains(u, "NUMERIC")) return TFieldType::FMTBcd;
  if (Contains(u, "MONEY")) return TFieldType::Currency;
  // An unrecognised declaration still counts as known, so the first row does not change this type.
  return TFieldType::String;
}

// Reads `count` digits at p; false when they are not all there.
bool Digits(const char*& p, const char* end, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i, ++p) {
    if (p >= end || *p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  return true;
}

// Days from 1899-12-30 to a proleptic Gregorian date.
double SerialOfDate(int y, int m, int d) {
  // Days from civil (H. Hinnant's algorithm), relative to 1970-01-01.
  y -= m <= 2;
  // Years run from March here, so a leap day is the last day of its year. For 1970-01-01: y =
  // 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 + 135080 - 719468 = 0, which leaves the
  // serial 25569.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<double>(era) * 146097 + doe - 719468 + kUnixEpochSerial;
}

// Moves p past the time and leaves whatever follows to the caller. 18:00 gives the fraction 0.75.
bool ParseTime(const char*& p, const char* end, double& fraction) {
  int h, mi, s = 0;
  if (!Digits(p, end, 2, h) || p >= end || *p != ':') return false;
  ++p;
  if (!Digits(p, end, 2, mi)) return false;
  double ms = 0;
  if (p < end && *p == ':') {
    ++p;
    if (!Digits(p, end, 2, s)) return false;
    if (p < end && *p == '.') {
      ++p;
      double scale = 100;
      if (p >= end || *p < '0' || *p > '9') return false;
      // Takes any number of fraction digits, each worth a tenth of the one before: ".25" adds 200
      // and 50, so 250 ms.
      for (; p < end && *p >= '0' && *p <= '9'; ++p, scale /= 10) ms += (*p - '0') * scale;
    }
  }
  if (h > 24 || mi > 59 || s > 59) return false;
  fraction = ((h * 60.0 + mi) * 60.0 + s + ms / 1000.0) / 86400.0;
  return true;
}

// ISO-8601 "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" (or T), "HH:MM[:SS]",
// with an optional "Z"; false for anything else.
bool ParseIsoDate(std::string_view text, double& serial) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && *p == ' ') ++p;
  while (end > p && end[-1] == ' ') --end;
  // The length is tested first so that p[2] lies within the text. A date has a digit there, a time
  // its colon.
  if (end - p >= 5 && p[2] == ':') {
    double f;
    if (!ParseTime(p, end, f) || p != end) return false;
    // A time alone is a serial below 1: "06:00" gives 0.25.
    serial = f;
    return true;
  }
  int y, m, d;
  if (!Digits(p, end, 4, y) || p >= end || *p != '-') return false;
  ++p;
  if (!Digits(p, end, 2, m) || p >= end || *p != '-') return false;
  ++p;
  if (!Digits(p, end, 2, d)) return false;
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  // `serial` is written before the rest of the text is checked, so it counts only when the result
  // is true. "2024-01-01 12:00" gives 45292 and then 45292.5.
  serial = SerialOfDate(y, m, d);
  if (p < end && (*p == ' ' || *p == 'T')) {
    ++p;
    double f;
    if (!ParseTime(p, end, f)) return false;
    serial += f;
  }
  if (p < end && *p == 'Z') ++p;
  return p == end;
}

// Matches whole words in either case, without trimming spaces; `value` stays untouched when
// nothing matches.
bool ParseBoolText(std::string_view t, bool& value) {
  std::string u(t);
  for (char& c : u) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (u == "1" || u == "TRUE" || u == "T" || u == "YES" || u == "Y") return value = true, true;
  if (u == "0" || u == "FALSE" || u == "F" || u == "NO" || u == "N") return value = false, true;
  return false;
}

Variant IntegerValue(sqlite3_int64 v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int>(v));
  return Variant(static_cast<int64_t>(v));  // the nearest double
}

}  // namespace

class SqliteDataset::Impl {
 public:
  class TField final : public IField {
   public:
    // The fields belong to the owner's FFields, so this plain pointer does not outlive its target.
    Impl* FOwner = nullptr;
    int FIndex = 0;
    std::u16string FName, FLabel, FFormat, FTrue = u"True", FFalse = u"False";
    TFieldType FType = TFieldType::String;
    // Set by a declared type or by SetFieldType; while false, Prepare may replace FType.
    bool FTypeKnown = false;
    bool FVisible = true;
    int FWidth = 0;
    TAlignment FAlign = TAlignment::LeftJustify;
    // Separates an alignment the host chose from the default, which follows the field type.
    bool FAlignSet = false;
    // The value of the current row, read once per row.
    mutable int64_t FStamp = -1;
    mutable Variant FValue;

    std::u16string FieldName() const override { return FName; }
    std::u16string DisplayLabel() const override { return FLabel.empty() ? FName : FLabel; }
    bool Visible() const override { return FVisible; }
    int DisplayWidth() const override { return FWidth; }
    TFieldType DataType() const override { return FType; }
    std::u16string DisplayFormat() const override { return FFormat; }
    TAlignment Alignment() const override {
      if (FAlignSet) return FAlign;
      switch (FType) {
        case TFieldType::Smallint: case TFieldType::Integer: case TFieldType::Word: case TFieldType::Largeint:
        case TFieldType::Float: case TFieldType::Currency: case TFieldType::BCD: case TFieldType::FMTBcd:
          return TAlignment::RightJustify;
        default:
          return TAlignment::LeftJustify;
      }
    }
    Variant Value() const override {
      // The owner's stamp starts at 0 and only grows, so a field's -1 never matches and forces a
      // read.
      if (FStamp != FOwner->FStamp) {
        FValue = FOwner->Read(*this);
        FStamp = FOwner->FStamp;
      }
      return FValue;
    }
    // FFormat is not applied here; it is only handed out through DisplayFormat.
    std::u16string DisplayText() const override {
      const Variant v = Value();
      if (v.IsEmptyOrNull()) return {};
      if (v.IsBoolean()) return v.AsBoolean() ? FTrue : FFalse;
      return v.ToString();
    }
    std::u16string EditText() const override { return DisplayText(); }
  };

  ~Impl() { Close(); }

  void Close() {
    // The statement goes first, because sqlite3_close refuses a connection that still has one. A
    // connection passed in by the host stays open.
    if (FStmt) sqlite3_finalize(FStmt);
    FStmt = nullptr;
    if (FDb && FOwnDb) sqlite3_close(FDb);
    FDb = nullptr;
    FOwnDb = false;
    FFields.clear();
    FEof = true;
    FRow = -1;
  }

  // Copies the message, since SQLite may overwrite its own at the next call. Setting FEof makes
  // later reads give Null.
  int Fail(const char* message) {
    FError = Variant(message ? message : "SQLite error").AsString();
    FEof = true;
    return -1;
  }

  int Prepare(const std::string& sql) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), static_cast<int>(sql.size()), &FStmt, &tail) != SQLITE_OK)
      return Fail(sqlite3_errmsg(FDb));
    // SQLite reports success with no statement for SQL that is empty or holds only comments.
    if (!FStmt) return Fail("no statement");
    const int n = sqlite3_column_count(FStmt);
    FFields.clear();
    FFields.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      auto f = std::make_unique<TField>();
      f->FOwner = this;
      f->FIndex = i;
      const char* name = sqlite3_column_name(FStmt, i);
      f->FName = name ? Variant(name).AsString() : std::u16string();
      f->FType = TypeOfDeclaration(sqlite3_column_decltype(FStmt, i), f->FTypeKnown);
      FFields.push_back(std::move(f));
    }
    // The types of expressions can only be seen with a row at hand, so this step comes before the
    // loop.
    if (First() < 0) return -1;
    // An expression takes the storage class of its first value.
    for (auto& f : FFields) {
      // With an empty result an undeclared column stays String, as it does when its first value is
      // NULL.
      if (f->FTypeKnown || FEof) continue;
      switch (sqlite3_column_type(FStmt, f->FIndex)) {
        case SQLITE_INTEGER: f->FType = TFieldType::Largeint; break;
        case SQLITE_FLOAT: f->FType = TFieldType::Float; break;
        case SQLITE_BLOB: f->FType = TFieldType::Other; break;
        default: f->FType = TFieldType::String; break;
      }
    }
    return 1;
  }

  // A result of 1 means no error, not that there is a row; FEof tells that. The end also counts in
  // FRow: after three rows, numbered 0 to 2, it stands at 3.
  int Step() {
    const int rc = sqlite3_step(FStmt);
    // Raised whatever the outcome, so that no field keeps a value of the row just left.
    ++FStamp;
    if (rc == SQLITE_ROW) {
      ++FRow;
      FEof = false;
      return 1;
    }
    FEof = true;
    if (rc == SQLITE_DONE) {
      ++FRow;
      return 1;
    }
    return Fail(sqlite3_errmsg(FDb));
  }

  int First() {
    if (!FStmt) return Fail("no query");
    // The result is ignored because sqlite3_reset repeats the error of the previous step, not one
    // of its own.
    sqlite3_reset(FStmt);
    FRow = -1;
    FError.clear();
    return Step();
  }

  Variant Read(const TField& f) const {
    if (FEof || !FStmt) return Variant::Null();
    const int i = f.FIndex;
    // Asked before any text is fetched, since a conversion by sqlite3_column_text can make the
    // storage class unreliable.
    const int storage = sqlite3_column_type(FStmt, i);
    if (storage == SQLITE_NULL) return Variant::Null();
    if (storage == SQLITE_BLOB) {
      if (f.FType == TFieldType::String) return Variant::Null();
      return Variant::Null();
    }
    auto text = [&] {
      // The text is fetched before its length: the call may convert the value, and the byte count
      // must be that of the converted text.
      const unsigned char* t = sqlite3_column_text(FStmt, i);
      return FromUtf8(t, sqlite3_column_bytes(FStmt, i));
    };
    // A view into SQLite's own buffer, to be used before the next step or conversion.
    auto rawText = [&] {
      const unsigned char* t = sqlite3_column_text(FStmt, i);
      return std::string_view(reinterpret_cast<const char*>(t ? t : reinterpret_cast<const unsigned char*>("")),
                              static_cast<size_t>(sqlite3_column_bytes(FStmt, i)));
    };
    switch (f.FType) {
      case TFieldType::String:
        return Variant(text());
      case TFieldType::Other:
        return Variant::Null();
      case TFieldType::Boolean:
        if (storage == SQLITE_INTEGER) return Variant(sqlite3_column_int64(FStmt, i) != 0);
        if (storage == SQLITE_FLOAT) return Variant(sqlite3_column_double(FStmt, i) != 0);
        if (bool b; ParseBoolText(rawText(), b)) return Variant(b);
        return Variant(text());
      case TFieldType::Date:
      case TFieldType::Time:
      case TFieldType::DateTime: {
        double serial;
        // An integer counts as Unix seconds: 86400 gives 25570, which is 1970-01-02.
        if (storage == SQLITE_INTEGER) return Variant::Date(sqlite3_column_int64(FStmt, i) / 86400.0 + kUnixEpochSerial);
        if (storage == SQLITE_FLOAT) {
          const double jd = sqlite3_column_double(FStmt, i);
          // A float counts as a Julian day, which begins at noon: 2440588.0 gives 25569.5, noon of
          // 1970-01-01.
          if (std::isfinite(jd)) return Variant::Date(jd - kJulianOfSerialZero);
          return Variant::Null();
        }
        if (ParseIsoDate(rawText(), serial)) return Variant::Date(serial);
        // Text that is no date is passed on as text rather than dropped.
        return Variant(text());
      }
      default:  // numbers
        if (storage == SQLITE_INTEGER) return IntegerValue(sqlite3_column_int64(FStmt, i));
        if (storage == SQLITE_FLOAT) {
          const double d = sqlite3_column_double(FStmt, i);
          return std::isfinite(d) ? Variant(d) : Variant::Null();
        }
        // SQLite lets a numeric column hold text; it comes out unchanged.
        return Variant(text());
    }
  }

  TField* At(int index) {
    return index >= 0 && index < static_cast<int>(FFields.size()) ? FFields[static_cast<size_t>(index)].get() : nullptr;
  }

  sqlite3* FDb = nullptr;
  bool FOwnDb = false;
  sqlite3_stmt* FStmt = nullptr;
  std::vector<std::unique_ptr<TField>> FFields;
  std::u16string FError;
  bool FEof = true;
  int64_t FRow = -1;
  // Not reset by First or Close, so an old stamp cannot match a new row.
  int64_t FStamp = 0;
};

SqliteDataset::SqliteDataset() : FImpl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as unique_ptr needs; ~Impl releases the statement and an
// owned connection.
SqliteDataset::~SqliteDataset() = default;

int SqliteDataset::Open(const std::string& fileName, const std::string& sql) {
  FImpl->Close();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It holds the message, so it is
    // closed only after Fail has copied that.
    const int r = FImpl->Fail(db ? sqlite3_errmsg(db) : "unable to open database file");
    if (db) sqlite3_close(db);
    return r;
  }
  FImpl->FDb = db;
  // Ownership is recorded before Prepare, so a query that fails to compile still leaves the
  // connection for Close to release.
  FImpl->FOwnDb = true;
  return FImpl->Prepare(sql);
}

// The connection is borrowed: the host keeps it open until this dataset is closed, reopened or
// destroyed.
int SqliteDataset::Open(sqlite3* db, const std::string& sql) {
  FImpl->Close();
  if (!db) return FImpl->Fail("no database");
  FImpl->FDb = db;
  FImpl->FOwnDb = false;
  return FImpl->Prepare(sql);
}

void SqliteDataset::Close() { FImpl->Close(); }

// This and the setters below ignore an index out of range. They apply to the current query only,
// as each Open builds new fields with default settings.
void SqliteDataset::SetDisplayLabel(int index, std::u16string label) {
  if (auto* f = FImpl->At(index)) f->FLabel = std::move(label);
}
void SqliteDataset::SetDisplayWidth(int index, int width) {
  if (auto* f = FImpl->At(index)) f->FWidth = width;
}
void SqliteDataset::SetDisplayFormat(int index, std::u16string format) {
  if (auto* f = FImpl->At(index)) f->FFormat = std::move(format);
}
void SqliteDataset::SetAlignment(int index, TAlignment alignment) {
  if (auto* f = FImpl->At(index)) {
    f->FAlign = alignment;
    f->FAlignSet = true;
  }
}
void SqliteDataset::SetVisible(int index, bool visible) {
  if (auto* f = FImpl->At(index)) f->FVisible = visible;
}
void SqliteDataset::SetBooleanTexts(int index, std::u16string trueText, std::u16string falseText) {
  if (auto* f = FImpl->At(index)) {
    f->FTrue = std::move(trueText);
    f->FFalse = std::move(falseText);
  }
}
void SqliteDataset::SetFieldType(int index, TFieldType type) {
  if (auto* f = FImpl->At(index)) {
    f->FType = type;
    f->FTypeKnown = true;
    // Drops the cached value, so the current row is read again under the new type.
    f->FStamp = -1;
  }
}

int SqliteDataset::FieldCount() const { return static_cast<int>(FImpl->FFields.size()); }
// The pointer is null for an index out of range and is valid until the next Open or Close.
IField* SqliteDataset::Field(int index) { return FImpl->At(index); }
int SqliteDataset::First() { return FImpl->First(); }
int SqliteDataset::Next() {
  if (!FImpl->FStmt) return FImpl->Fail("no query");
  // Stepping a finished statement would make SQLite start it over, and the rows would come round
  // again.
  if (FImpl->FEof) return 1;
  return FImpl->Step();
}
bool SqliteDataset::Eof() const { return FImpl->FEof; }
IDataset::TBookmark SqliteDataset::GetBookmark() { return FImpl->FRow; }
// Rows can only be stepped forward, so an earlier bookmark reruns the query: from row 5 to
// bookmark 2 means First, then two steps. It finds the same row only if the query returns its rows
// in the same order. A bookmark past the end stops at the end and still gives 1.
int SqliteDataset::GotoBookmark(TBookmark bookmark) {
  if (!FImpl->FStmt) return -1;
  if (bookmark < FImpl->FRow || FImpl->FRow < 0) {
    if (FImpl->First() < 0) return -1;
  }
  while (FImpl->FRow < bookmark && !FImpl->FEof)
    if (FImpl->Step() < 0) return -1;
  return 1;
}
std::u16string SqliteDataset::LastError() const { return FImpl->FError; }
// 0-based, and equal to the number of rows once the end was reached.
int64_t SqliteDataset::RecNo() const { return FImpl->FRow; }

}  // namespace tessel
