// A dataset over an SQLite query (library tessel_sqlite, built when SQLite's
// development files are found).
//
// The cursor is forward: First runs the statement again, a bookmark is the
// row number, and going back steps the statement again from the start.
// Field types come from the declared column types (INT, REAL/FLOA/DOUB,
// CHAR/TEXT, BOOL, DATE, TIME, DATETIME/TIMESTAMP, DECIMAL/NUMERIC as BCD,
// MONEY as currency, BLOB as other); an expression takes the storage class of
// its first value. Date and time fields read ISO-8601 text, a Julian day
// number (REAL) or Unix seconds (INTEGER); text that does not parse stays
// text. Integers beyond 2^53 become the nearest double. Invalid UTF-8 is
// read with U+FFFD in place of the bad bytes; a BLOB gives no value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tessel/Data.h"

struct sqlite3;

namespace tessel {

class SqliteDataset final : public IDataset {
 public:
  SqliteDataset();
  ~SqliteDataset() override;
  SqliteDataset(const SqliteDataset&) = delete;
  SqliteDataset& operator=(const SqliteDataset&) = delete;

  // Opens the database file read-only and runs the query, at its first row:
  // 1, or -1 with LastError (the SQLite message).
  int Open(const std::string& fileName, const std::string& sql);
  // The same on the host's connection (left open by Close).
  int Open(sqlite3* db, const std::string& sql);
  void Close();

  // Per-field settings (0-based index; ignored outside).
  void SetDisplayLabel(int index, std::u16string label);
  void SetDisplayWidth(int index, int width);
  void SetDisplayFormat(int index, std::u16string format);
  void SetAlignment(int index, TAlignment alignment);
  void SetVisible(int index, bool visible);
  void SetBooleanTexts(int index, std::u16string trueText, std::u16string falseText);
  // Reads the column as this type instead of the one its declaration gives
  // (an INTEGER of Unix seconds as DateTime, say).
  void SetFieldType(int index, TFieldType type);

  // ---- IDataset ----
  int FieldCount() const override;
  IField* Field(int index) override;
  int First() override;
  int Next() override;
  bool Eof() const override;
  TBookmark GetBookmark() override;
  int GotoBookmark(TBookmark bookmark) override;
  std::u16string LastError() const override;
  // The row number of the current row (0-based).
  int64_t RecNo() const;

  class Impl;

 private:
  std::unique_ptr<Impl> FImpl;
};

}  // namespace tessel
