// The marker scanner shared by the bindings. Skipping literals and comments
// matters: a colon or question mark inside them is text, never a parameter.
#include "platform/access/core/SqlParamScanner.h"

#include <cctype>

namespace tavix::access {

namespace {

// The 0x80 test takes every byte of a multi-byte UTF-8 character as part of a name. The casts are
// needed because the ctype functions are undefined for negative char values.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// The end of a quoted run that starts at `at` with `quote`; a doubled quote
// stays inside; a backslash escapes in '...' only when `backslash` is set.
size_t SkipQuoted(const std::string& sql, size_t at, char quote, bool backslash)
{
    size_t i = at + 1;
    while (i < sql.size()) {
        if (backslash && sql[i] == '\\' && i + 1 < sql.size()) {
            i += 2;
            continue;
        }
        if (sql[i] == quote) {
            // In 'it''s' the two quotes in the middle are stepped over together, so the run ends
            // at the last quote and not after "it".
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    // A run that is never closed reaches to the end of the text, so nothing behind it is taken for
    // a marker.
    return sql.size();
}

// Length of a comment or literal at `at`, 0 when none starts there.
size_t SkipInert(const std::string& sql, size_t at, TQuoteRules rules)
{
    char c = sql[at];
    char next = at + 1 < sql.size() ? sql[at + 1] : '\0';
    if (c == '\'')
        return SkipQuoted(sql, at, '\'', rules.BackslashEscapes) - at;
    if (c == '"' || c == '`')
        return SkipQuoted(sql, at, c, false) - at;
    if (c == '[' && rules.BracketNames) {
        // "]]" is a closing bracket inside the name.
        size_t end = sql.find(']', at);
        // For "[a]]b]" the first hit is at 2 with another bracket behind it, so the search resumes
        // at 4, finds 5, and the name is 6 characters long.
        while (end != std::string::npos && end + 1 < sql.size() && sql[end + 1] == ']')
            end = sql.find(']', end + 2);
        return (end == std::string::npos ? sql.size() : end + 1) - at;
    }
    if (c == '-' && next == '-') {
        size_t end = sql.find('\n', at);
        return (end == std::string::npos ? sql.size() : end + 1) - at;
    }
    if (c == '/' && next == '*') {
        size_t end = sql.find("*/", at + 2);
        return (end == std::string::npos ? sql.size() : end + 2) - at;
    }
    // A dollar sign right after a name character belongs to that name, as in a$b$, and opens no
    // dollar quote.
    if (c == '$' && (at == 0 || !IsNameChar(sql[at - 1]))) {
        // $tag$ ... $tag$
        size_t close = at + 1;
        while (close < sql.size() && IsNameChar(sql[close]) && sql[close] != '$')
            ++close;
        if (close < sql.size() && sql[close] == '$') {
            std::string tag = sql.substr(at, close - at + 1);
            // "$$" has no tag and is accepted at once; a tag that begins with a digit, as in
            // "$1$", is refused, so "$1" stays ordinary text.
            if (tag.size() == 2 || !std::isdigit(static_cast<unsigned char>(tag[1]))) {
                size_t end = sql.find(tag, close + 1);
                return (end == std::string::npos ? sql.size() : end + tag.size()) - at;
            }
        }
    }
    return 0;
}

} // namespace

TScannedSql ScanParameters(const std::string& sql, const std::function<std::string(int)>& marker,
                           TQuoteRules rules)
{
    TScannedSql result;
    size_t i = 0;
    while (i < sql.size()) {
        // Inert text is tested before any marker and copied unchanged, which is what keeps a ":x"
        // or "?" inside a literal or comment from being counted.
        if (size_t inert = SkipInert(sql, i, rules)) {
            result.Text.append(sql, i, inert);
            i += inert;
            continue;
        }
        char c = sql[i];
        // Both colons are consumed in one step; taken singly, the second one in "a::int" could be
        // read as the start of a marker named "int".
        if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
            result.Text += "::";
            i += 2;
            continue;
        }
        // The colon must not follow a name character, so "a:b" holds no marker, and a digit cannot
        // start a name, so neither does ":1".
        if (c == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1]) && (i == 0 || !IsNameChar(sql[i - 1]))) {
            size_t end = i + 1;
            while (end < sql.size() && IsNameChar(sql[end]))
                ++end;
            // The number is the count of markers found so far, and a repeated name gets an entry
            // each time: "a = :x OR b = ? OR c = :x" gives numbers 0, 1, 2 and the names "x", "",
            // "x".
            result.Text += marker(int(result.Markers.size()));
            result.Markers.push_back(sql.substr(i + 1, end - i - 1));
            i = end;
            continue;
        }
        if (c == '?') {
            result.Text += marker(int(result.Markers.size()));
            result.Markers.emplace_back();
            ++i;
            continue;
        }
        result.Text += c;
        ++i;
    }
    return result;
}

std::string LeadingKeyword(const std::string& sql)
{
    size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == '(') {
            ++i;
            continue;
        }
        if ((c == '-' || c == '/') && i + 1 < sql.size() && (sql[i + 1] == '-' || sql[i + 1] == '*')) {
            i += SkipInert(sql, i, {});
            continue;
        }
        break;
    }
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word += char(std::toupper(static_cast<unsigned char>(sql[i++])));
    // Empty when the text ends first or when the next character is not a letter.
    return word;
}

} // namespace tavix::access
