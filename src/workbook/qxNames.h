// The defined names of a workbook: one list at workbook level and one per
// sheet that has names, the NAME record (0x0018) in both its BIFF8 and
// BIFF5 layouts, and the four name questions of the formula engine.
//
// Every name has a name ID, unique in the workbook and never reused: a name
// read from a file takes its NAME record's ordinal (so the name indexes in
// the file's formula bytes are name IDs), a name added later the next free
// number. A save numbers the NAME records it writes (the store index) before
// it builds any of them, so a name may use a name written after it.
//
// Built-in names (print area, print titles, filter database, and any other
// code a file holds) stay in the list of their sheet under their standard
// texts and are written after the user names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formula/qxExternRefs.h"
#include "tessel/Names.h"
#include "tessel/Variant.h"

namespace tessel {

class TXLSBook;
class TXLSBlob;
class TXLSCompiledFormula;
class TXLSCalcRange;
class TXLSCustomNames;

// The NAME option bits this library gives meaning to.
constexpr uint16_t kNameHidden = 0x0001;
constexpr uint16_t kNameBuiltIn = 0x0020;

// Built-in name codes the format gives meaning to.
constexpr int kBuiltInPrintArea = 6;
constexpr int kBuiltInPrintTitles = 7;
constexpr int kBuiltInFilterDatabase = 13;

// The standard text of a built-in name code ("Print_Area"); "Builtin_N" for a
// code without one.
std::u16string BuiltInNameText(int Code);

class TXLSCustomName {
 public:
  TXLSCustomName();
  ~TXLSCustomName();

  bool IsBuiltIn() const noexcept { return FBuiltIn >= 0; }

  int32_t FNameID = 0;
  std::u16string FName;
  std::unique_ptr<TXLSCompiledFormula> FFormula;  // none: the name stands for nothing
  int32_t FStoreIndex = 0;  // 1-based NAME record of the last save; -1 not written; 0 before one
  bool FIsHidden = false;
  int32_t FBuiltIn = -1;    // built-in code; -1 for a user name
  uint16_t FOptions = 0;    // option bits as read, hidden and built-in aside
  uint8_t FShortcut = 0;
  uint32_t FSheetID = 0;    // 0: workbook level
};

// The names of one scope (the workbook or one sheet) in position order.
class TXLSNameList {
 public:
  explicit TXLSNameList(uint32_t ASheetID) : FSheetID(ASheetID) {}

  uint32_t GetSheetID() const noexcept { return FSheetID; }
  int32_t GetCount() const noexcept { return static_cast<int32_t>(FArr.size()); }
  // 1-based; none outside.
  TXLSCustomName* GetItem(int32_t Index) const noexcept;
  const std::shared_ptr<TXLSCustomName>& GetShared(int32_t Index) const { return FArr[size_t(Index - 1)]; }
  // The exact text; none when no name of this list has it.
  TXLSCustomName* GetItemByName(std::u16string_view Name) const;
  // A name matching the text in any letter case; none when there is none.
  TXLSCustomName* Find(std::u16string_view Name) const;
  // 1-based position; 0 when the name is not in this list.
  int32_t GetItemIndex(const TXLSCustomName* Name) const noexcept;

 private:
  friend class TXLSCustomNames;
  void AddItem(std::shared_ptr<TXLSCustomName> Name);
  void DeleteItem(const TXLSCustomName* Name);
  void Rekey(TXLSCustomName& Name, std::u16string Value);

  uint32_t FSheetID;
  std::vector<std::shared_ptr<TXLSCustomName>> FArr;
  // Upper-cased text -> name; the later of two names of one text holds the key.
  std::unordered_map<std::u16string, TXLSCustomName*> FByKey;
};

// One NAME record as read, before its formula is translated.
struct TXLSNameRecord {
  uint16_t Options = 0;
  uint8_t Shortcut = 0;
  uint16_t ExternSheet = 0;  // BIFF5: EXTERNSHEET entry of a sheet-level name
  uint16_t SheetIndex = 0;   // 1-based BOUNDSHEET position; 0 workbook level
  std::u16string Name;
  int32_t BuiltIn = -1;
  std::span<const uint8_t> Formula;  // the body from the tokens on (tokens, then constants)
  uint16_t FormulaSize = 0;          // token bytes
};

// Reads a NAME body; false when its name or formula runs past the body.
bool ParseNameRecord(std::span<const uint8_t> Body, bool Biff8, int CodePage, TXLSNameRecord& Out);

class TXLSCustomNames final : public IXLSDefinedNames, public std::enable_shared_from_this<TXLSCustomNames> {
 public:
  explicit TXLSCustomNames(TXLSBook& Book);
  ~TXLSCustomNames() override;

  // The list of a scope (sheet ID 0: the workbook), made when missing.
  const std::shared_ptr<TXLSNameList>& GetOrCreateChild(uint32_t SheetID);
  TXLSNameList* GetChild(uint32_t SheetID) const;
  bool Empty() const noexcept { return FID2Name.empty(); }
  TXLSCustomName* GetItemByID(int32_t NameID) const;

  // 1 when a host may give a name this text in List, else -1.
  static int CheckName(std::u16string_view Name);
  int CheckName(const TXLSNameList& List, std::u16string_view Name) const;

  // Host path: none for an invalid or taken name or a RefersTo without "="
  // or that does not compile.
  std::shared_ptr<TXLSCustomName> Add(TXLSNameList& List, std::u16string_view Name, std::u16string_view RefersTo,
                                      bool Visible);
  // Reader path: the name takes NameID (the NAME ordinal) and no checks are made.
  TXLSCustomName* Add(int32_t NameID, std::u16string Name, bool Hidden, uint32_t SheetID);
  void Delete(const TXLSCustomName& Name);
  // False (nothing changes) for a built-in name, an invalid or taken text.
  bool SetName(TXLSCustomName& Name, std::u16string_view Value);
  // False (nothing changes) without "=" or when the text does not compile.
  bool SetRefersTo(TXLSCustomName& Name, std::u16string_view Value);
  // The built-in name `Code` of a sheet; none without one.
  TXLSCustomName* GetBuiltIn(uint32_t SheetID, int Code) const;
  // Gives the sheet's built-in name `Code` the union of the references
  // (texts without "="), making the name when missing; no references delete
  // it. False (nothing changes) when one does not compile.
  bool SetBuiltIn(uint32_t SheetID, int Code, const std::vector<std::u16string>& Areas, bool Hidden);
  // The areas of a name that stands for references alone (0-based, in
  // formula order, the sheet index left 0); empty for any other formula.
  std::vector<TXLSCalcRange> GetAreas(const TXLSCustomName& Name);
  std::u16string GetRefersTo(const TXLSCustomName& Name);
  // The one area the name stands for, as a range of its sheet; none otherwise.
  std::shared_ptr<IXLSRange> GetRange(const TXLSCustomName& Name);

  // Numbers and builds the NAME records of a save: workbook names, the names
  // of each sheet in tab order, then the built-in names; a name whose formula
  // cannot be written is left out (store index -1) and the rest renumbered.
  // Put receives each record; its first failure is the result.
  int StoreData(int FileFormat, const std::function<int(std::unique_ptr<TXLSBlob>)>& Put);

  // ---- IXLSDefinedNames ----
  int32_t GetNameIDByName(std::u16string_view Name, int32_t CurSheetID) override;
  std::u16string GetNameByID(int32_t NameID) override;
  int32_t GetNameStoreIndexByID(int32_t NameID) override;
  int GetCalcRange(int32_t NameID, int32_t CurSheetIndex, std::shared_ptr<ICalcRangeList>& Range) override;
  int32_t GetNameSheetIndex(int32_t NameID) override;

 private:
  void File(std::shared_ptr<TXLSCustomName> Name);
  // The value of a name's formula: 1 and the areas in Range, or 1 and a value; else a failure.
  int Evaluate(const TXLSCustomName& Name, int32_t SheetIndex, Variant& Value,
               std::shared_ptr<ICalcRangeList>& Range);
  std::unique_ptr<TXLSCompiledFormula> Compile(std::u16string_view RefersTo, uint32_t SheetID);
  std::unique_ptr<TXLSBlob> GetStoreData(const TXLSCustomName& Name, int FileFormat, int32_t SheetIndex);

  TXLSBook& FBook;
  std::unordered_map<uint32_t, std::shared_ptr<TXLSNameList>> FChildNames;  // sheet ID -> list (0: workbook)
  std::unordered_map<int32_t, TXLSCustomName*> FID2Name;
  int32_t FCurrID = 0;
};

// The host's handles. They hold no ownership and do nothing once their name
// or their workbook's names are gone.
class TXLSName final : public IXLSName {
 public:
  TXLSName(std::weak_ptr<TXLSCustomNames> ANames, std::weak_ptr<TXLSCustomName> AName)
      : FNames(std::move(ANames)), FName(std::move(AName)) {}
  bool IsAlive() const override;
  std::u16string GetName() const override;
  void SetName(std::u16string_view value) override;
  std::u16string GetRefersTo() const override;
  void SetRefersTo(std::u16string_view value) override;
  std::shared_ptr<IXLSRange> GetRefersToRange() const override;
  int GetIndex() const override;
  bool GetVisible() const override;
  void SetVisible(bool value) override;
  void Delete() override;

 private:
  std::weak_ptr<TXLSCustomNames> FNames;
  std::weak_ptr<TXLSCustomName> FName;
};

class TXLSNames final : public IXLSNames {
 public:
  TXLSNames(std::weak_ptr<TXLSCustomNames> ANames, std::weak_ptr<TXLSNameList> AList)
      : FNames(std::move(ANames)), FList(std::move(AList)) {}
  int GetCount() const override;
  std::shared_ptr<IXLSName> GetItem(const Variant& index) const override;
  std::shared_ptr<IXLSName> Add(std::u16string_view name, std::u16string_view refersTo, bool visible) override;

 private:
  std::weak_ptr<TXLSCustomNames> FNames;
  std::weak_ptr<TXLSNameList> FList;
};

}  // namespace tessel
