// The engine's one tokenizer and expression parser. Table filters and SQL
// statements both turn their text into TExpToken trees with it; they differ
// in the parse flags they pass, the error code and the context names.
#pragma once

#include "isam/base/ExpToken.h"

#include <cstdint>
#include <string>

namespace tarn {

class TStatementServices;

// Kind of the current token. Any other value of the token kind byte is the
// character code of a one-character symbol.
enum class TLexTokenKind : uint8_t {
    lxEnd = 0,
    lxIdentifier = 1,
    lxBracketName = 2,
    lxQuotedString = 3,
    lxDoubleQuotedString = 4,
    lxCharConstant = 5,
    lxInteger = 6,
    lxFloat = 7,
};

// What an expression may contain; passed down every grammar level.
using TExpParseFlags = uint8_t;
constexpr TExpParseFlags pxAggregates = 1;
constexpr TExpParseFlags pxAllColumns = 2;
constexpr TExpParseFlags pxPredicates = 4;
constexpr TExpParseFlags pxParameters = 8;
constexpr TExpParseFlags pxSubSelects = 16;

// Limits on the trees the parser builds, so that neither the parser nor
// whoever walks a tree recursively can exhaust the stack: sub-expressions
// (parentheses, operands, arguments) nest no deeper than ExpParserMaxNesting,
// and a path from the root crosses at most ExpParserMaxChainLinks operators
// of the OR, AND, additive and multiplicative chains. Deeper text is refused
// with a parse error.
constexpr int ExpParserMaxNesting = 200;
constexpr int ExpParserMaxChainLinks = 1000;

class TExpressionParser {
public:
    // The owner is the statement whose "?" parameters and sub-selects the
    // parser registers; a table cursor passes none.
    explicit TExpressionParser(TStatementServices* owner = nullptr);
    virtual ~TExpressionParser();
    TExpressionParser(const TExpressionParser&) = delete;
    TExpressionParser& operator=(const TExpressionParser&) = delete;

    TStatementServices* Owner;
    int16_t ErrorCode = 0;
    std::string ErrorTable;
    std::string ContextName;

    void SetText(const std::string& text);
    void FreeText();
    int32_t SourceSize() const { return static_cast<int32_t>(Source.size()); }

    TLexTokenKind NextToken();
    TLexTokenKind TokenKind() const { return static_cast<TLexTokenKind>(CurrentKind); }
    std::string TokenText() const;
    bool TokenIs(TLexTokenKind kind) const { return CurrentKind == static_cast<uint8_t>(kind); }
    bool TokenIs(char symbol) const { return CurrentKind == static_cast<uint8_t>(symbol); }
    bool TokenIsNameOrString() const;
    // The current token is the end of the whole text, not a zero byte inside
    // it (which the tokenizer also reads as the end).
    bool AtTextEnd() const;
    bool IsKeyword(const char* keyword) const;
    void MarkStart();
    std::string MarkedText() const;
    // Where the current token begins in the text.
    size_t TokenOffset() const { return TokenStart; }

    // Grammar levels; each returns a tree the caller frees with
    // FreeExpressionTree, and leaves the first token it cannot use current.
    TExpToken* ParseExpression(TExpParseFlags flags);
    TExpToken* ParseAnd(TExpParseFlags flags);
    TExpToken* ParseNot(TExpParseFlags flags);
    TExpToken* ParseComparison(TExpParseFlags flags);
    TExpToken* ParseAdditive(TExpParseFlags flags);
    TExpToken* ParseMultiplicative(TExpParseFlags flags);
    TExpToken* ParseUnary(TExpParseFlags flags);
    TExpToken* ParsePrimary(TExpParseFlags flags);
    // Reads an SQL data type into the node's DataType and SubType and its
    // size arguments into the node's arguments 1 and 2.
    void ParseDataType(TExpToken* node, TExpParseFlags flags, bool typeOptional);

    static TExpOperator AggregateOperatorFromName(const std::string& name);
    static bool IsUpperOfColumn(const TExpToken* node);
    static bool IsTextSearchCall(const TExpToken* node);

private:
    // Raises the parse error; the message is cut to 255 characters.
    [[noreturn]] void RaiseParseError(const std::string& message) const;
    // fixed text + current token text + "'" + " in " + context name
    [[noreturn]] void RaiseExpected(const std::string& fixedText) const;
    // "Unknown or unexpected symbol '" + token text + "'" + " found in " + context name
    [[noreturn]] void RaiseUnknownSymbol() const;
    [[noreturn]] void RaiseTooDeep() const;
    void EnterChainLink();
    using TOperandParser = TExpToken* (TExpressionParser::*)(TExpParseFlags);
    // Puts left and the operand that follows under a new binary node; the
    // operator's last token is current.
    void AppendChainLink(TExpTreePtr& left, TExpOperator op, const std::string& text, TEngineDataType type,
                         TOperandParser operand, TExpParseFlags flags);
    void SkipBlanks();
    void SkipComments();
    void ScanDelimited(char closing, const char* missingMessage);
    void ScanNumberRest(bool pointSeen);

    TExpToken* ParseComparisonOperator(TExpTreePtr operand, TExpParseFlags flags);
    TExpToken* ParseInOperator(TExpTreePtr operand, bool negated, const std::string& text, TExpParseFlags flags);
    TExpToken* ParseNumber();
    TExpToken* ParseCharConstant();
    TExpToken* ParseName(const std::string& name, TExpParseFlags flags);
    TExpToken* ParseIdentifier(TExpParseFlags flags);
    TExpToken* ParseAggregate(TExpOperator op, TExpParseFlags flags);
    TExpToken* ParseFunction(const std::string& keyword, TExpParseFlags flags);
    TExpToken* ParseLiteralKeyword(const std::string& keyword);
    void RequireLeftParenthesis(const std::string& keyword);
    void RequireRightParenthesis(const std::string& fixedText);

    std::string Source; // private copy with its terminator; empty = no text
    size_t Position = 0;
    size_t TokenStart = 0;
    size_t TokenEnd = 0;
    static constexpr size_t NoMark = SIZE_MAX;
    size_t MarkPos = NoMark;
    size_t PrevTokenEnd = NoMark;
    uint8_t CurrentKind = 0;
    int Nesting = 0;
    int ChainLinks = 0;

    char At(size_t i) const { return i < Source.size() ? Source[i] : '\0'; }
};

} // namespace tarn
