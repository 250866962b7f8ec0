// The code and shown value of one calculation, for comparing two paths.
#pragma once

#include <cstdio>
#include <string>

#include "tessel/Variant.h"

namespace tessel::test {

// Turns a calculation into a tagged string, so two outcomes match only if code, type and value
// agree; with a code other than 1 the value is ignored.
inline std::string Outcome(int res, const Variant& v) {
  if (res != 1) return "code " + std::to_string(res);
  char t[64];
  switch (v.Type()) {
    case VarType::Integer: return "I:" + std::to_string(v.AsInteger());
    // Seventeen significant digits tell any two different finite doubles apart, while 300.0 still
    // gives the short D:300.
    case VarType::Double: std::snprintf(t, sizeof t, "D:%.17g", v.AsDouble()); return t;
    case VarType::Date: std::snprintf(t, sizeof t, "T:%.17g", v.AsDouble()); return t;
    case VarType::Boolean: return v.AsBoolean() ? "B:1" : "B:0";
    case VarType::String: return "S:" + std::string(v.AsString().begin(), v.AsString().end());
    case VarType::Error: return "E:" + std::to_string(v.AsInteger());
    // Empty and null share one mark.
    default: return v.IsEmptyOrNull() ? "N" : "?";
  }
}

}  // namespace tessel::test
