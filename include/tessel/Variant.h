// The value type that crosses the API: cell values, property values and blocks
// of values (arrays of one or two dimensions with their bounds).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tessel/Export.h"

namespace tessel {

class VariantArray;

enum class VarType : uint8_t {
  Empty,    // nothing: clears a cell
  Null,     // no value: clears a cell; the result of a failed calculation
  Boolean,
  Integer,  // 32-bit signed
  Double,
  Date,     // a date-time serial (days since 1899-12-30)
  String,   // UTF-16 text
  Error,    // a spreadsheet error code (0x07 #DIV/0!, 0x0F #VALUE!, ...)
  Array,
};

class TESSEL_API Variant {
 public:
  Variant() = default;
  Variant(bool b) : FType(VarType::Boolean), FInt(b ? 1 : 0) {}
  Variant(int i) : FType(VarType::Integer), FInt(i) {}
  Variant(int64_t i) : FType(VarType::Double), FDouble(static_cast<double>(i)) {}
  Variant(double d) : FType(VarType::Double), FDouble(d) {}
  Variant(const char16_t* s) : FType(VarType::String), FString(s) {}
  Variant(std::u16string s) : FType(VarType::String), FString(std::move(s)) {}
  Variant(std::u16string_view s) : FType(VarType::String), FString(s) {}
  // UTF-8 text (a narrow literal is text, not a Boolean); a malformed
  // sequence becomes U+FFFD, a character above U+FFFF a surrogate pair.
  Variant(const char* utf8);
  Variant(const std::string& utf8);
  Variant(std::string_view utf8);
  Variant(std::shared_ptr<VariantArray> a);

  static Variant Null() { Variant v; v.FType = VarType::Null; return v; }
  static Variant Date(double serial) { Variant v(serial); v.FType = VarType::Date; return v; }
  static Variant Error(int code) { Variant v(code); v.FType = VarType::Error; return v; }
  // A new array of rows x cols; the lower bounds are 1 unless given (arrays a
  // range hands out are 0-based: [0..rows-1, 0..columns-1]).
  static Variant Array2D(int rows, int cols, int lowRow = 1, int lowCol = 1);
  static Variant Array1D(int count, int low = 1);
  // A 1-D array [0..n-1] of the items, and a 2-D array [0..rows-1,
  // 0..columns-1] of rows of items (a short row leaves Empty elements):
  //   Variant::Table({{u"North", 120}, {u"South", 95}})
  static Variant List(std::initializer_list<Variant> items);
  static Variant Table(std::initializer_list<std::initializer_list<Variant>> rows);

  VarType Type() const { return FType; }
  bool IsEmpty() const { return FType == VarType::Empty; }
  bool IsNull() const { return FType == VarType::Null; }
  bool IsEmptyOrNull() const { return FType == VarType::Empty || FType == VarType::Null; }
  bool IsBoolean() const { return FType == VarType::Boolean; }
  bool IsString() const { return FType == VarType::String; }
  bool IsNumeric() const {  // a number the way the automation model counts them
    return FType == VarType::Integer || FType == VarType::Double || FType == VarType::Date;
  }
  bool IsArray() const { return FType == VarType::Array; }

  // Raw accessors: meaningful only for the matching type.
  bool AsBoolean() const { return FInt != 0; }
  int AsInteger() const { return FInt; }
  double AsDouble() const { return FType == VarType::Integer || FType == VarType::Boolean || FType == VarType::Error ? FInt : FDouble; }
  const std::u16string& AsString() const { return FString; }
  const std::shared_ptr<VariantArray>& AsArray() const { return FArray; }

  // Conversions the way the automation model performs them; `ok` tells whether one was possible.
  double ToDouble(bool* ok = nullptr) const;
  int ToInteger(bool* ok = nullptr) const;   // halves to even
  bool ToBoolean(bool* ok = nullptr) const;
  std::u16string ToString() const;

  // Makes this Variant the text `s`, reusing the storage it already has (for
  // filling blocks of values without an allocation per element).
  void SetString(std::u16string_view s) {
    FType = VarType::String;
    FString.assign(s);
    FArray.reset();
  }

  // Makes this Variant the number `d` (with `date` the date serial `d`), as
  // Variant(d) or Variant::Date(d) would be, without a temporary.
  void SetNumber(double d, bool date = false) {
    FType = date ? VarType::Date : VarType::Double;
    FInt = 0;
    FDouble = d;
    FString.clear();
    FArray.reset();
  }

  bool operator==(const Variant& other) const;

 private:
  VarType FType = VarType::Empty;
  int32_t FInt = 0;
  double FDouble = 0;
  std::u16string FString;
  std::shared_ptr<VariantArray> FArray;
};

// The elements of an array Variant; a 1-D array has one dimension.
class TESSEL_API VariantArray {
 public:
  VariantArray(std::vector<int> lows, std::vector<int> counts);
  int DimCount() const { return static_cast<int>(FLows.size()); }
  int LowBound(int dim) const { return FLows[dim]; }     // dim 0-based
  int HighBound(int dim) const { return FLows[dim] + FCounts[dim] - 1; }
  int Count(int dim) const { return FCounts[dim]; }
  // Element by indexes within the bounds (one index per dimension).
  Variant& At(int i);
  Variant& At(int i, int j);
  const Variant& At(int i) const;
  const Variant& At(int i, int j) const;
  // Every element, row after row (the last index runs fastest).
  size_t Size() const noexcept { return FItems.size(); }
  Variant* Data() noexcept { return FItems.data(); }
  const Variant* Data() const noexcept { return FItems.data(); }

 private:
  std::vector<int> FLows, FCounts;
  std::vector<Variant> FItems;
};

}  // namespace tessel
