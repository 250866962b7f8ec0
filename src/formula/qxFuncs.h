// The table of built-in worksheet functions: upper-case name -> BIFF id,
// argument count and the operand classes the token writer uses (0 reference,
// 1 value, 2 array), and BIFF id -> name for the reader and the text form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/qxHash.h"

namespace tessel {

class THashFuncEntry : public THashEntry {
 public:
  int32_t FPtg = 0;        // BIFF id
  int32_t FArgsCnt = 0;    // -1: variable
  int32_t FRetClass = 0;   // class of the function token
  int32_t FClass = 0;      // default class of the arguments
  int32_t FVol = 0;        // 1: volatile
  std::vector<uint8_t> FArgClass;  // classes of the first arguments
  int16_t FArgClassLen = 0;

  // Class of argument ArgNo (1-based): its own class or FClass.
  int32_t GetArgClass(int32_t ArgNo) const noexcept {
    return ArgNo >= 1 && ArgNo <= FArgClassLen ? FArgClass[static_cast<size_t>(ArgNo - 1)] : FClass;
  }
};

// Keyed by the function name (case-sensitive; the keys are upper case).
class THashFunc : public THash {
 public:
  THashFunc() = default;
  std::unique_ptr<THashEntry> CreateEntry() override { return std::make_unique<THashFuncEntry>(); }

  const THashFuncEntry* GetValue(std::u16string_view aFuncName) const noexcept {
    return static_cast<const THashFuncEntry*>(FindHashEntry(aFuncName));
  }
  // Name of a BIFF id; empty when the id has no row.
  const std::u16string& GetName(int32_t aPtg) const noexcept;
  // Argument count of a BIFF id; -2 when the id has no row.
  int32_t GetArgsCnt(int32_t aPtg) const noexcept;

  void SetValue(std::u16string_view Name, int32_t Ptg, int32_t RetClass, int32_t ArgsCnt, int32_t AClass,
                int32_t Vol);
  // ArgClasses: one digit 0..2 per argument.
  void SetValue(std::u16string_view Name, int32_t Ptg, int32_t RetClass, int32_t ArgsCnt, int32_t AClass,
                int32_t Vol, std::u16string_view ArgClasses);

  const THashString& GetPtgHash() const noexcept { return FPtgHash; }

 private:
  THashFuncEntry* Set(std::u16string_view Name, int32_t Ptg, int32_t RetClass, int32_t ArgsCnt, int32_t AClass,
                      int32_t Vol);
  THashString FPtgHash;  // decimal BIFF id -> name
};

// The 234 built-in functions, in ascending id order.
void XLSInitBuiltinFuncs(THashFunc& Funcs);

}  // namespace tessel
