// The parser's text handling: the private copy of the text, the tokenizer,
// token queries for the SQL engine's own keyword reading, and parse errors.
// The grammar levels are in ExpGrammar.cpp.
#include "isam/base/ExpParser.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/StringUtils.h"

#include <algorithm>

namespace tarn {

namespace {

// Besides the identifier characters, names may carry "!", "$" and "@".
bool IsNameChar(char c)
{
    return IsIdentChar(static_cast<uint8_t>(c)) || IsIdentExtraChar(static_cast<uint8_t>(c));
}

// The token's text with each doubled quote taken as one.
std::string Undoubled(char quote, std::string text)
{
    UndoubleQuotes(quote, text);
    return text;
}

} // namespace

TExpressionParser::TExpressionParser(TStatementServices* owner) : Owner(owner) {}

TExpressionParser::~TExpressionParser()
{
    FreeText();
}

// Reads no token yet: the current one counts as the end until the caller calls NextToken. Even an
// empty text leaves one byte in Source, which sets it apart from having no text.
void TExpressionParser::SetText(const std::string& text)
{
    FreeText();
    Source = text;
    Source += '\0';
    Position = TokenStart = TokenEnd = 0;
    CurrentKind = static_cast<uint8_t>(TLexTokenKind::lxEnd);
    MarkPos = PrevTokenEnd = NoMark;
    Nesting = ChainLinks = 0;
}

void TExpressionParser::FreeText()
{
    Source.clear();
    Source.shrink_to_fit();
    Position = TokenStart = TokenEnd = 0;
    MarkPos = PrevTokenEnd = NoMark;
    CurrentKind = static_cast<uint8_t>(TLexTokenKind::lxEnd);
}

// Stops at a zero byte, so it cannot run past the end. Bytes above 127 fail the test whether char
// is signed or not.
void TExpressionParser::SkipBlanks()
{
    while (At(Position) >= 1 && At(Position) <= 32)
        ++Position;
}

void TExpressionParser::SkipComments()
{
    for (;;) {
        SkipBlanks();
        if (At(Position) != '/' || At(Position + 1) != '*')
            return;
        const size_t close = Source.find("*/", Position + 2);
        // The terminator ends the text even where the copy holds a zero byte.
        const size_t end = Source.find('\0', Position);
        if (close == std::string::npos || close > end)
            RaiseParseError("Missing ending comment slash and asterisk in " + ContextName);
        Position = close + 2;
    }
}

// Leaves Position and TokenEnd just behind the closing delimiter. In 'it''s' the doubled quote is
// stepped over as a pair and the last quote ends the scan; in brackets the first ] closes the
// name.
void TExpressionParser::ScanDelimited(char closing, const char* missingMessage)
{
    const size_t opening = Position;
    ++Position;
    for (;;) {
        const char c = At(Position);
        if (c == '\0') {
            Position = opening; // the token stays as it was before the scan
            RaiseParseError(missingMessage + Source.substr(opening + 1, Source.find('\0', opening) - opening - 1) +
                            "'" + " in " + ContextName);
        }
        ++Position;
        if (c == closing) {
            // In a quoted string the quote written twice stands for one.
            if (closing != ']' && At(Position) == closing) {
                ++Position;
                continue;
            }
            break;
        }
    }
    TokenEnd = Position;
}

// Only gathers characters; ParseNumber decides whether they form a number, so 1E becomes an
// lxFloat token here and is refused there. A sign is taken only right after an E: 1E-5 is one
// token, 1-5 is three.
void TExpressionParser::ScanNumberRest(bool pointSeen)
{
    bool isFloat = pointSeen;
    for (;;) {
        const char c = At(Position);
        if (IsDigitChar(c) || (c == '.' && !pointSeen)) {
            isFloat = isFloat || c == '.';
            ++Position;
        } else if (c == 'E' || c == 'e') {
            isFloat = true;
            ++Position;
            if (At(Position) == '+' || At(Position) == '-')
                ++Position;
        } else {
            break;
        }
    }
    CurrentKind = static_cast<uint8_t>(isFloat ? TLexTokenKind::lxFloat : TLexTokenKind::lxInteger);
}

TLexTokenKind TExpressionParser::NextToken()
{
    // Taken before blanks and comments are skipped, so it marks where the token being left ended;
    // MarkedText cuts there.
    PrevTokenEnd = Position;
    SkipComments();
    TokenStart = TokenEnd = Position;
    const char c = At(Position);
    if (IsIdentStartChar(c)) {
        while (IsNameChar(At(++Position))) {
        }
        CurrentKind = static_cast<uint8_t>(TLexTokenKind::lxIdentifier);
    } else if (c == '#') {
        while (IsDigitChar(At(++Position))) {
        }
        CurrentKind = static_cast<uint8_t>(TLexTokenKind::lxCharConstant);
    } else if (c == '\'') {
        ScanDelimited('\'', "Missing single quote after '");
        CurrentKind = static_cast<uint8_t>(TLexTokenKind::lxQuotedString);
    } else if (c == '"') {
        ScanDelimited('"', "Missing double quote after '");
        CurrentKind = static_cast<uint8_t>(TLexTokenKind::lxDoubleQuotedString);
    } else if (c == '[') {
        ScanDelimited(']', "Missing right bracket after '");
        CurrentKind = static_cast<uint8_t>(TLexTokenKind::lxBracketName);
    } else if (IsDigitChar(c)) {
        ScanNumberRest(false);
    } else if (c == '.' && IsDigitChar(At(Position + 1))) {
        // A point starts a number only with a digit behind it; the one in T.Name becomes a symbol.
        ++Position;
        ScanNumberRest(true);
    } else if (c == '\0') {
        // Position stays on the zero byte, so further calls give lxEnd again.
        CurrentKind = static_cast<uint8_t>(TLexTokenKind::lxEnd);
    } else {
        ++Position;
        // The character code cannot be mistaken for one of the named kinds 1 to 7, because bytes 1
        // to 32 were skipped as blanks.
        CurrentKind = static_cast<uint8_t>(c);
    }
    return TokenKind();
}

std::string TExpressionParser::TokenText() const
{
    switch (TokenKind()) {
    case TLexTokenKind::lxBracketName:
        // Cuts off both delimiters: for [ab] at 0, TokenEnd is 4 and the text is the 2 characters
        // from 1.
        return Undoubled('\0', Source.substr(TokenStart + 1, TokenEnd - TokenStart - 2));
    case TLexTokenKind::lxQuotedString:
        return Undoubled('\'', Source.substr(TokenStart + 1, TokenEnd - TokenStart - 2));
    case TLexTokenKind::lxDoubleQuotedString:
        return Undoubled('"', Source.substr(TokenStart + 1, TokenEnd - TokenStart - 2));
    default:
        if (Source.empty())
            return {};
        return Undoubled('\0', Source.substr(TokenStart, Position - TokenStart));
    }
}

bool TExpressionParser::TokenIsNameOrString() const
{
    // Relies on the four kinds having adjacent values, 1 to 4.
    return CurrentKind >= static_cast<uint8_t>(TLexTokenKind::lxIdentifier) &&
           CurrentKind <= static_cast<uint8_t>(TLexTokenKind::lxDoubleQuotedString);
}

bool TExpressionParser::AtTextEnd() const
{
    // For "ab" the end token is at 2 and Source holds 3 bytes, so this is true. A zero byte at 1
    // in a four-byte Source gives 2 >= 4, which is false.
    return TokenIs(TLexTokenKind::lxEnd) && (Source.empty() || TokenStart + 1 >= Source.size());
}

// Only a plain identifier counts, so [OR] and "OR" are not keywords. Upper and lower case are
// equal for the letters a to z.
bool TExpressionParser::IsKeyword(const char* keyword) const
{
    if (!TokenIs(TLexTokenKind::lxIdentifier))
        return false;
    const std::string_view word(keyword);
    if (Position - TokenStart != word.size())
        return false;
    return std::equal(word.begin(), word.end(), Source.begin() + static_cast<std::ptrdiff_t>(TokenStart),
                      [](char a, char b) {
                          auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
                          return upper(static_cast<unsigned char>(a)) == upper(static_cast<unsigned char>(b));
                      });
}

void TExpressionParser::MarkStart()
{
    MarkPos = TokenStart;
}

// Ends with the token before the current one: in "a + b , c", with a marked and the comma current,
// it gives "a + b". The result is empty until a token has been read past the mark.
std::string TExpressionParser::MarkedText() const
{
    if (MarkPos == NoMark || PrevTokenEnd == NoMark || PrevTokenEnd < MarkPos || Source.empty())
        return {};
    std::string text = Source.substr(MarkPos, PrevTokenEnd - MarkPos);
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

void TExpressionParser::RaiseParseError(const std::string& message) const
{
    // The code and table are used as they stand when the error occurs; SetText does not change
    // them.
    RaiseEngineError(ErrorCode, EngineErrorContext{.Table = ErrorTable, .Extra = message.substr(0, 255)});
}

void TExpressionParser::RaiseExpected(const std::string& fixedText) const
{
    RaiseParseError(fixedText + TokenText() + "'" + " in " + ContextName);
}

void TExpressionParser::RaiseUnknownSymbol() const
{
    RaiseParseError("Unknown or unexpected symbol '" + TokenText() + "'" + " found in " + ContextName);
}

TExpOperator TExpressionParser::AggregateOperatorFromName(const std::string& name)
{
    static const std::pair<const char*, TExpOperator> aggregates[] = {
        {"SUM", TExpOperator::xoSum}, {"RUNSUM", TExpOperator::xoRunSum}, {"COUNT", TExpOperator::xoCount},
        {"MIN", TExpOperator::xoMin}, {"MAX", TExpOperator::xoMax},       {"AVG", TExpOperator::xoAvg},
    };
    for (const auto& [word, op] : aggregates) {
        const std::string_view w(word);
        // Only the name is folded, so the words in the table must be upper case. The sizes are
        // compared first because std::equal reads as many characters of name as the word has.
        if (w.size() == name.size() && std::equal(w.begin(), w.end(), name.begin(), [](char a, char b) {
                return a == (b >= 'a' && b <= 'z' ? b - 32 : b);
            }))
            return op;
    }
    return TExpOperator::xoNone;
}

// The column must be the argument itself: UPPER of a column counts, UPPER of a larger expression
// does not. A null node gives false.
bool TExpressionParser::IsUpperOfColumn(const TExpToken* node)
{
    return node && node->Kind == TExpTokenKind::xkFunction && node->Operator == TExpOperator::xoUpper &&
           node->Arguments.size() == 1 && node->Arguments[0] && node->Arguments[0]->Kind == TExpTokenKind::xkColumn;
}

bool TExpressionParser::IsTextSearchCall(const TExpToken* node)
{
    return node && node->Kind == TExpTokenKind::xkFunction && node->Operator == TExpOperator::xoTextSearch;
}

} // namespace tarn
