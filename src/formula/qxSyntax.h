// Formula text (without the leading "=") to a syntax tree: TXLSLexer splits
// the text into tokens, TXLSSyntax parses them by recursive descent.
//
// The language: ASCII words, `;` between arguments, `.` as decimal
// separator, A1 references (with `$`), whole rows and columns, sheet-qualified
// references with optional quotes, defined names, strings in double quotes,
// the operators = <> > < >= <= + - & * / ^ % and unary signs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formula/qxFormula.h"

namespace tessel {

class THashFunc;
class IXLSExternRefs;

// TXLSToken::FTokenType
enum : int32_t {
  xlsTokWord = 1,
  xlsTokNumber = 2,
  xlsTokString = 3,
  xlsTokOpen = 4,
  xlsTokClose = 5,
  xlsTokSemicolon = 6,
  xlsTokPlus = 7,
  xlsTokMinus = 8,
  xlsTokMul = 9,
  xlsTokDiv = 10,
  xlsTokRef = 11,        // text with `$` or `:`
  xlsTokConcat = 12,
  xlsTokEQ = 13,
  xlsTokNE = 14,
  xlsTokGT = 15,
  xlsTokLT = 16,
  xlsTokGE = 17,
  xlsTokLE = 18,
  xlsTokPower = 19,
  xlsTokPercent = 20,
  xlsTokQualified = 21,  // text with `!`, quotes removed
};

struct TXLSToken {
  int32_t FTokenType = 0;
  uint32_t FTextPos = 0;  // the text in the list's character buffer
  uint32_t FTextLen = 0;
};

// The token list with a current position. The texts of all tokens stand one
// after the other in one buffer, so a list costs no allocation per token.
class TXLSTokens {
 public:
  void AddToken(int32_t ATokenType, std::u16string_view AValue);
  void Clear() noexcept {
    FItems.clear();
    FText.clear();
    FCurrent = 0;
    FTextMark = 0;
  }
  void Reserve(size_t Tokens, size_t Chars) {
    FItems.reserve(Tokens);
    FText.reserve(Chars);
  }
  void Next() noexcept { if (FCurrent < FItems.size()) ++FCurrent; }
  void Prev() noexcept { FCurrent = FCurrent == 0 ? FItems.size() : FCurrent - 1; }
  void GoToFirst() noexcept { FCurrent = 0; }
  bool GetEOF() const noexcept { return FCurrent >= FItems.size(); }
  int32_t GetCount() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // Kind of the current token, -1 when none.
  int32_t GetTokenType() const noexcept { return GetEOF() ? -1 : FItems[FCurrent].FTokenType; }
  // Text of the current token, empty when none; valid until the next AddToken.
  std::u16string_view GetTokenText() const noexcept {
    return GetEOF() ? std::u16string_view() : GetText(FItems[FCurrent]);
  }
  std::u16string GetTokenValue() const { return std::u16string(GetTokenText()); }
  std::u16string_view GetText(const TXLSToken& Token) const noexcept {
    const size_t pos = std::min<size_t>(Token.FTextPos, FText.size());
    return std::u16string_view(FText.data() + pos, std::min<size_t>(Token.FTextLen, FText.size() - pos));
  }
  // The token Offset places after (before, when negative) the current one; none past the ends.
  const TXLSToken* GetToken(int32_t Offset) const noexcept;

 private:
  friend class TXLSLexer;
  // The lexer copies the source to the front of FText; a token whose text is
  // a piece of it is added by place. A text without its quotes is built at
  // the end of FText: BeginText marks where it starts, EndText makes the
  // characters since the mark a token.
  void AddSlice(int32_t ATokenType, size_t Pos, size_t Len);
  void BeginText() noexcept { FTextMark = FText.size(); }
  void EndText(int32_t ATokenType);

  std::vector<TXLSToken> FItems;
  std::u16string FText;
  size_t FCurrent = 0;  // == size: no current token
  size_t FTextMark = 0;
};

class TXLSLexer {
 public:
  void SetSource(std::u16string_view Source);
  // 1, or -1 for a character outside the language or an open string or quoted name.
  int Analyse();
  TXLSTokens& GetTokens() noexcept { return FTokens; }

 private:
  size_t FSourceLen = 0;  // the source's characters at the front of the token list's text buffer
  size_t FSourcePos = 0;  // where Analyse starts
  char16_t FDecimalSeparator = u'.';
  TXLSTokens FTokens;
};

class TXLSSyntax {
 public:
  TXLSSyntax(const THashFunc& Funcs, IXLSExternRefs* AExtern) : FFuncs(Funcs), FExtern(AExtern) {}

  void SetTokens(TXLSTokens* ATokens) noexcept { FTokens = ATokens; }
  // 1, -1, or xlsFormulaTooDeep; on success the tree is in GetTree / TakeTree.
  int Parse(int32_t SheetID);
  TXLSSyntaxItem* GetTree() const noexcept { return FSyntaxTree.get(); }
  std::unique_ptr<TXLSSyntaxItem> TakeTree() noexcept { return std::move(FSyntaxTree); }

  // The cell part of a reference: 1 full cell, 2 whole row, 3 whole column, -1
  // otherwise; Row and Col 0-based.
  static int Parse_Cell(std::u16string_view Text, int32_t& Row, int32_t& Col, bool& RowAbs, bool& ColAbs);
  // 1 cell, 2 qualified cell, 3 area, 4 qualified area.
  static int32_t GetRangeType(std::u16string_view Text);

 private:
  using PItem = std::unique_ptr<TXLSSyntaxItem>;
  int Parse_expr(PItem& Item);
  int Parse_expr1(PItem& Item);
  int Parse_expr0(PItem& Item);
  int Parse_operand(PItem& Item);
  int Parse_operand2(PItem& Item);
  int Parse_operand1(PItem& Item);
  int Parse_exprlist(TXLSSyntaxItem& Func);
  int Parse_range(TXLSSyntaxItem& Item, std::u16string_view Text, bool Qualified = true);
  // The common references (a cell or an area, qualified by one sheet or a
  // sheet range at most) in one pass over the text: the result of
  // Parse_range, or 0 to leave the text to Parse_range's general path.
  int Parse_reference(TXLSSyntaxItem& Item, std::u16string_view Text);
  int Parse_Name(TXLSSyntaxItem& Item, std::u16string_view Text);

  TXLSTokens* FTokens = nullptr;
  PItem FSyntaxTree;
  const THashFunc& FFuncs;
  IXLSExternRefs* FExtern;
  int32_t FCurSheetID = 0;
  int32_t FDepth = 0;      // current nesting of the descent
  bool FTooDeep = false;
  // The last qualifier Parse_reference found (a view of the token texts) and its extern ID.
  std::u16string_view FLastSheets;
  int32_t FLastExternID = 0;
};

// Text to a double the way the host converts numbers (`.` as decimal
// separator, optional sign and exponent, surrounding blanks); true on success.
bool XLSTryStrToFloat(std::u16string_view S, double& Value);

// ASCII upper case.
std::u16string XLSUpperAscii(std::u16string_view S);

}  // namespace tessel
