// The tokenizer of the import expression language. Characters are classed
// one by one; a token runs while the class stays the same (a word also takes
// number characters), or, inside quotes, up to a closer.
#include "import/ExpLexicon.h"
#include "import/ImpCnst.h"
#include "import/KVIPars.h"
#include "import/TextChars.h"
#include "platform/sys/Format.h"
#include "platform/sys/FormatSettings.h"

#include <iterator>

namespace tavix::importer {

// Cuts an expression's text into tokens and classes its characters. SetText stores the trimmed
// text, FirstToken drops the old tokens and goes back to the start, and each NextToken returns one
// more token until nullptr marks the end. The parser owns the tokens and hands out plain pointers,
// which FirstToken and Clear make invalid. OperatorRank, used here and by the tree, searches the
// operator table and compares with case, so "and" is no operator.
int OperatorRank(std::string_view text)
{
    for (size_t i = 0; i < std::size(ExpOperators); ++i) {
        if (text == ExpOperators[i].Text) return int(i) + 1;
    }
    return 0;
}

// The order of the tests matters: a comma separates arguments even where the system's decimal
// separator is a comma, so "1,5" is three tokens.
TExpCharClass CharClass(char c, const std::string& decimalSeparator)
{
    if (c == '(' || c == ')') return TExpCharClass::ccParenthesis;
    if (c == ',') return TExpCharClass::ccComma;
    if (OperatorRank(std::string_view(&c, 1)) != 0) return TExpCharClass::ccOperator;
    if ((c >= '0' && c <= '9') || c == '.') return TExpCharClass::ccNumber;
    if (decimalSeparator.size() == 1 && c == decimalSeparator[0]) return TExpCharClass::ccNumber;
    if (c == '\0') return TExpCharClass::ccInvalid;
    return TExpCharClass::ccWord;
}

namespace {

bool IsQuote(char c)
{
    return c == '"' || c == '\'' || c == '[';
}

bool IsCloser(char c)
{
    return c == '"' || c == '\'' || c == ']';
}

// Blanks and control characters, as the library's Trim removes them.
bool IsTrimmed(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

// Does not touch position_ or the tokens, so FirstToken has to follow.
void TExpParser::SetText(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsTrimmed(text[first])) ++first;
    while (last > first && IsTrimmed(text[last - 1])) --last;
    text_ = text.substr(first, last - first);
}

void TExpParser::Clear()
{
    tokens_.clear();
}

TExpToken* TExpParser::FirstToken()
{
    Clear();
    position_ = 1;
    return NextToken();
}

TExpToken* TExpParser::NextToken()
{
    const std::string& decimalSeparator = tavix::sys::FormatSettings().DecimalSeparator;
    const size_t length = text_.size();
    size_t i = size_t(position_) - 1; // 0-based
    while (i < length && text_[i] == ' ') ++i;
    if (i >= length) {
        position_ = int(length) + 1;
        return nullptr;
    }
    const char c = text_[i];
    const TExpCharClass k = CharClass(c, decimalSeparator);
    if (k == TExpCharClass::ccInvalid) {
        // The position counts characters, not bytes. The character is code 0,
        // shown as "#0": a message cannot carry it (it would end there).
        const int characterPosition = int(SplitChars(std::string_view(text_).substr(0, i)).size()) + 1;
        throw tavix::sys::Exception(tavix::sys::Format(SExpIllegalCharacter, {"#0", characterPosition}));
    }
    // Parentheses do not run together: "((" is two tokens, while "<=" is one.
    if (k == TExpCharClass::ccParenthesis) {
        position_ = int(i) + 2;
        tokens_.push_back(std::make_unique<TExpToken>(std::string(1, c), TExpTokenKind::ekParenthesis));
        return tokens_.back().get();
    }
    const bool quoted = IsQuote(c);
    bool inQuotes = quoted;
    std::string text = quoted ? std::string() : std::string(1, c);
    bool endedBefore = false;
    ++i;
    while (i < length) {
        const char d = text_[i];
        const TExpCharClass dk = CharClass(d, decimalSeparator);
        // A blank is of the word class, so it does not end a word; it is dropped further down. A
        // name with blanks needs quotes: [First Name] keeps its blank.
        if (!inQuotes && dk != k && !(k == TExpCharClass::ccWord && dk == TExpCharClass::ccNumber)) {
            endedBefore = true;
            break;
        }
        if (inQuotes && IsCloser(d)) {
            // The source "a""b" gives the token a"b. Any closer ends the quoted part, whichever
            // quote opened it.
            if (i + 1 < length && IsCloser(text_[i + 1])) {
                // A doubled closer stands for one character of the text.
                text += d;
                i += 2;
                continue;
            }
            inQuotes = false;
            ++i;
            continue;
        }
        if (!(d == ' ' && !inQuotes)) text += d;
        ++i;
    }
    position_ = int(i) + 1;

    TExpTokenKind kind = TExpTokenKind::ekWord;
    if (!quoted) {
        TExpCharClass tokenClass = k;
        // AND, OR and NOT are read as words and become operators here when a character of another
        // class follows, as in "(a) AND (b)". At the end of the text they stay words, and so they
        // do when quoted.
        if (endedBefore && OperatorRank(text) != 0) tokenClass = TExpCharClass::ccOperator;
        switch (tokenClass) {
        case TExpCharClass::ccComma: kind = TExpTokenKind::ekComma; break;
        case TExpCharClass::ccOperator: kind = TExpTokenKind::ekOperator; break;
        case TExpCharClass::ccNumber: kind = TExpTokenKind::ekNumber; break;
        default: kind = TExpTokenKind::ekWord; break;
        }
    }
    tokens_.push_back(std::make_unique<TExpToken>(std::move(text), kind));
    return tokens_.back().get();
}

} // namespace tavix::importer
