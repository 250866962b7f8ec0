#include "tessel/Variant.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/CodePage.h"

namespace tessel {

// Null becomes empty text, since a string_view must not be built from a null pointer.
Variant::Variant(const char* utf8) : Variant(std::string_view(utf8 ? utf8 : "")) {}
Variant::Variant(const std::string& utf8) : Variant(std::string_view(utf8)) {}
Variant::Variant(std::string_view utf8) : FType(VarType::String), FString(platform::FromUtf8(utf8)) {}

Variant::Variant(std::shared_ptr<VariantArray> a) : FType(VarType::Array), FArray(std::move(a)) {}

Variant Variant::Array2D(int rows, int cols, int lowRow, int lowCol) {
  return Variant(std::make_shared<VariantArray>(std::vector<int>{lowRow, lowCol},
                                                std::vector<int>{rows, cols}));
}

Variant Variant::Array1D(int count, int low) {
  return Variant(std::make_shared<VariantArray>(std::vector<int>{low}, std::vector<int>{count}));
}

Variant Variant::List(std::initializer_list<Variant> items) {
  Variant v = Array1D(static_cast<int>(items.size()), 0);
  Variant* out = v.FArray->Data();
  for (const Variant& item : items) *out++ = item;
  return v;
}

// The longest row sets the width and shorter rows keep default items at their end: {1,2,3} and {4}
// give 2 by 3, with the 4 at offset 3.
Variant Variant::Table(std::initializer_list<std::initializer_list<Variant>> rows) {
  size_t cols = 0;
  for (const auto& row : rows) cols = std::max(cols, row.size());
  Variant v = Array2D(static_cast<int>(rows.size()), static_cast<int>(cols), 0, 0);
  Variant* out = v.FArray->Data();
  for (const auto& row : rows) {
    size_t j = 0;
    for (const Variant& item : row) out[j++] = item;
    out += cols;
  }
  return v;
}

double Variant::ToDouble(bool* ok) const {
  if (ok) *ok = true;
  switch (FType) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return FInt ? -1 : 0;  // automation truth is -1
    case VarType::Integer: return FInt;
    case VarType::Double:
    case VarType::Date: return FDouble;
    case VarType::String: {
      const std::string s = platform::ToUtf8(FString);
      char* end = nullptr;
      const double d = std::strtod(s.c_str(), &end);
      // The whole text must be a number: "12x" stops at the x and fails, and so does empty text.
      const bool good = !s.empty() && end && *end == '\0';
      if (ok) *ok = good;
      return good ? d : 0;
    }
    default:
      if (ok) *ok = false;
      return 0;
  }
}

int Variant::ToInteger(bool* ok) const {
  bool good = true;
  const double d = ToDouble(&good);
  // The range test is negated so that NaN, which fails both comparisons, is rejected as well.
  if (!good || !(d >= -2147483648.0 && d <= 2147483647.0)) {
    if (ok) *ok = false;
    return 0;
  }
  if (ok) *ok = true;
  // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int>(std::nearbyint(d));
}

bool Variant::ToBoolean(bool* ok) const {
  if (FType == VarType::String) {
    const std::u16string& s = FString;
    // Units outside ASCII are mapped to 0, which matches no letter and keeps tolower within its
    // valid range.
    auto eq = [&](const char* w) {
      size_t n = 0;
      for (; w[n]; ++n)
        if (n >= s.size() || std::tolower(static_cast<unsigned char>(s[n] < 128 ? s[n] : 0)) != w[n]) return false;
      return n == s.size();
    };
    if (eq("true")) { if (ok) *ok = true; return true; }
    if (eq("false")) { if (ok) *ok = true; return false; }
  }
  bool good = true;
  const double d = ToDouble(&good);
  if (ok) *ok = good;
  return good && d != 0;
}

std::u16string Variant::ToString() const {
  switch (FType) {
    case VarType::String: return FString;
    case VarType::Boolean: return FInt ? u"True" : u"False";
    case VarType::Integer: return platform::FromUtf8(std::to_string(FInt));
    case VarType::Double:
    case VarType::Date: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.15g", FDouble);
      return platform::FromUtf8(buf);
    }
    default: return {};
  }
}

// No conversion takes place: Integer 1 and Double 1.0 are unequal.
bool Variant::operator==(const Variant& o) const {
  if (FType != o.FType) return false;
  switch (FType) {
    case VarType::Empty:
    case VarType::Null: return true;
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Error: return FInt == o.FInt;
    case VarType::Double:
    case VarType::Date: return FDouble == o.FDouble;
    case VarType::String: return FString == o.FString;
    // Compares pointers, so arrays with equal items but separate storage differ.
    case VarType::Array: return FArray == o.FArray;
  }
  return false;
}

VariantArray::VariantArray(std::vector<int> lows, std::vector<int> counts)
    : FLows(std::move(lows)), FCounts(std::move(counts)) {
  size_t n = 1;
  for (int& c : FCounts) {
    if (c < 0) c = 0;
    n *= static_cast<size_t>(c);
  }
  FItems.resize(n);
}

// An index below the lower bound turns into a huge size_t, so at() throws instead of reading
// before the vector.
Variant& VariantArray::At(int i) { return FItems.at(static_cast<size_t>(i - FLows[0])); }
const Variant& VariantArray::At(int i) const { return FItems.at(static_cast<size_t>(i - FLows[0])); }
// With lows 1 and 1 and counts 2 and 3, At(2, 1) is offset 1 * 3 + 0 = 3.
Variant& VariantArray::At(int i, int j) {
  return FItems.at(static_cast<size_t>(i - FLows[0]) * FCounts[1] + static_cast<size_t>(j - FLows[1]));
}
const Variant& VariantArray::At(int i, int j) const {
  return FItems.at(static_cast<size_t>(i - FLows[0]) * FCounts[1] + static_cast<size_t>(j - FLows[1]));
}

}  // namespace tessel
