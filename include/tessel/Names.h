// Defined names: a text standing for a formula (a range, a constant, any
// expression), at workbook level or at the level of one sheet.
//
// IXLSWorkBook::GetNames() gives the workbook's names, IXLSWorksheet::GetNames()
// those of one sheet. In formula text a sheet's own name wins over a
// workbook name of the same text, and "Sheet2!Name" reaches a name of
// another sheet; names match without regard to letter case there.
//
// The handles hold no ownership: after Delete, or once the workbook was
// opened anew or destroyed, every operation does nothing and answers a
// neutral value (empty text, 0, none).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tessel/Export.h"
#include "tessel/Variant.h"

namespace tessel {

class IXLSRange;

class TESSEL_API IXLSName {
 public:
  virtual ~IXLSName() = default;

  // False once the name was deleted or its workbook opened anew or destroyed.
  virtual bool IsAlive() const = 0;
  // The text; built-in names show their standard texts (Print_Area,
  // Print_Titles, _FilterDatabase, ...).
  virtual std::u16string GetName() const = 0;
  // Refused (the text stays) when invalid (see IXLSNames::Add), taken in the
  // same collection, or for a built-in name.
  virtual void SetName(std::u16string_view value) = 0;
  // The formula with its leading "=", empty when the name has none.
  virtual std::u16string GetRefersTo() const = 0;
  // Refused (the formula stays) without the leading "=" or when it does not compile.
  virtual void SetRefersTo(std::u16string_view value) = 0;
  // The single area the name refers to; none for a constant, several areas or an error.
  virtual std::shared_ptr<IXLSRange> GetRefersToRange() const = 0;
  // 1-based position in its collection; 0 once gone.
  virtual int GetIndex() const = 0;
  virtual bool GetVisible() const = 0;
  virtual void SetVisible(bool value) = 0;
  // Formulas that used the name calculate #NAME? afterwards.
  virtual void Delete() = 0;
};

class TESSEL_API IXLSNames {
 public:
  virtual ~IXLSNames() = default;

  virtual int GetCount() const = 0;
  // By 1-based position (a numeric Variant) or by exact text; none when nothing matches.
  virtual std::shared_ptr<IXLSName> GetItem(const Variant& index) const = 0;
  std::shared_ptr<IXLSName> Item(const Variant& index) const { return GetItem(index); }
  std::shared_ptr<IXLSName> Item(int index) const { return GetItem(Variant(index)); }
  std::shared_ptr<IXLSName> Item(std::u16string_view name) const { return GetItem(Variant(name)); }
  std::shared_ptr<IXLSName> Item(const std::u16string& name) const { return GetItem(Variant(name)); }
  std::shared_ptr<IXLSName> Item(const char16_t* name) const { return GetItem(Variant(name)); }
  // A new name; none when the name is invalid or taken, or RefersTo lacks
  // the leading "=" or does not compile. Valid names are 1 to 255
  // characters, do not begin with a digit, hold none of the characters
  // $'"`!@#%^&*()-+\/.,;|:[]{}?><=~ or a space, are not a cell reference
  // (A1, R1C1) or TRUE/FALSE, and differ from every name of the same
  // collection in more than letter case.
  virtual std::shared_ptr<IXLSName> Add(std::u16string_view name, std::u16string_view refersTo,
                                        bool visible = true) = 0;
};

}  // namespace tessel
