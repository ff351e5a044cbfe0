// Reading and writing OLE DB connection strings, and the ODBC-style string
// that "Extended Properties" may nest (values in braces, "}}" for "}").
#include "platform/access/ado/ConnectionString.h"

#include "platform/access/ado/AdoMessages.h"
#include "platform/db/DBError.h"
#include "platform/sys/TextRoutines.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace tavix::access::ado {

namespace {

// Turns connection strings into ordered key and value pairs and back. Split and Join do the work
// for both syntaxes, with a flag that picks OLE DB quoting or ODBC braces, and TConnectionString
// edits the pairs in between. What Join quotes has to match what Split unquotes, or a string would
// change by being read and written. HidePasswords uses the same pair of functions on the outer
// string and on a nested "Extended Properties" string.
constexpr const char* Blanks = " \t\r\n";

// Cuts blanks at both ends and keeps those inside: " a b " has its first character at 1 and its
// last at 3, so three characters from 1 give "a b". Text of blanks alone gives "".
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(Blanks);
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

[[noreturn]] void FormatError()
{
    tavix::db::DatabaseError(msgBadConnectionString);
}

// Splits a string into pairs. OLE DB quotes values with '"' or '\''; the
// nested ODBC style with braces only.
std::vector<TConnectionStringPair> Split(const std::string& text, bool odbcStyle)
{
    std::vector<TConnectionStringPair> pairs;
    size_t at = 0;
    const size_t length = text.size();
    // Each pass reads one piece, and "at" then moves past its ";".
    while (at < length) {
        // The key runs to the first single "="; "==" is a literal "=".
        std::string key;
        size_t position = at;
        bool hasValue = false;
        while (position < length && text[position] != ';') {
            if (text[position] == '=') {
                // Only OLE DB doubles the sign. "a==b=c" is key "a=b" with value "c" there, but
                // key "a" with value "=b=c" in the ODBC style.
                if (!odbcStyle && position + 1 < length && text[position + 1] == '=') {
                    key += '=';
                    position += 2;
                    continue;
                }
                hasValue = true;
                ++position;
                break;
            }
            key += text[position++];
        }
        key = Trimmed(key);
        if (!hasValue) {
            // A piece without "=": blank pieces are separators only.
            if (!key.empty())
                FormatError();
            // At the end of the text this lies one past the length, which ends the loop.
            at = position + 1;
            continue;
        }
        if (key.empty())
            FormatError();
        // Blanks go before the quote test, so a quoted value may follow the "=" after a space.
        while (position < length && std::strchr(Blanks, text[position]))
            ++position;
        std::string value;
        // A value missing at the end of the text gives '\0', which is no quote, and so reads as an
        // empty plain value.
        const char open = position < length ? text[position] : '\0';
        const bool quoted = odbcStyle ? open == '{' : (open == '"' || open == '\'');
        if (quoted) {
            const char close = open == '{' ? '}' : open;
            ++position;
            bool closed = false;
            while (position < length) {
                if (text[position] == close) {
                    // A doubled closing sign is one literal character: "a""b" in quotes reads as
                    // a"b, and {a}}b} as a}b.
                    if (position + 1 < length && text[position + 1] == close) {
                        value += close;
                        position += 2;
                        continue;
                    }
                    ++position;
                    closed = true;
                    break;
                }
                value += text[position++];
            }
            if (!closed)
                FormatError();
            while (position < length && std::strchr(Blanks, text[position]))
                ++position;
            if (position < length && text[position] != ';')
                FormatError();
        } else {
            // The last piece has no ";", so the search result is cut down to the length.
            const size_t end = std::min(text.find(';', position), length);
            value = Trimmed(text.substr(position, end - position));
            position = end;
        }
        at = position + 1;
        // "A=1;B=2;a=3" gives A=3 and B=2: the later value lands in the first place, under the
        // first spelling. This keeps one pair per key.
        auto same = std::find_if(pairs.begin(), pairs.end(),
                                 [&](const TConnectionStringPair& pair) { return SameKey(pair.Key, key); });
        if (same != pairs.end())
            same->Value = value;
        else
            pairs.push_back({key, value});
    }
    return pairs;
}

// Undoes what Split does with "==", so a key that holds "=" does not end early when read again.
std::string QuoteKey(const std::string& key)
{
    std::string text;
    for (char c : key)
        text += c == '=' ? std::string("==") : std::string(1, c);
    return text;
}

std::string Join(const std::vector<TConnectionStringPair>& pairs, bool odbcStyle)
{
    std::string text;
    for (const TConnectionStringPair& pair : pairs) {
        if (!text.empty())
            text += ';';
        if (odbcStyle) {
            // Braces are needed where Split would end the value at ";", take a brace for a
            // delimiter, or trim blanks at the ends. Quote signs stand plain in this style.
            const bool plain = pair.Value.find_first_of(";{}") == std::string::npos && Trimmed(pair.Value) == pair.Value;
            text += pair.Key + "=" + (plain ? pair.Value : BracedOdbcValue(pair.Value));
        } else {
            text += QuoteKey(pair.Key) + "=" + QuoteValue(pair.Value);
        }
    }
    return text;
}

} // namespace

bool SameKey(const std::string& a, const std::string& b)
{
    return tavix::sys::SameText(a, b);
}

std::string QuoteValue(const std::string& value)
{
    // An "=" needs no quotes, as the key has ended by then. Blanks at the ends do, since Split
    // trims plain values. An empty value counts as plain.
    const bool plain = value.find_first_of(";\"'") == std::string::npos && Trimmed(value) == value;
    if (plain)
        return value;
    if (value.find('"') == std::string::npos)
        return "\"" + value + "\"";
    if (value.find('\'') == std::string::npos)
        return "'" + value + "'";
    std::string text = "\"";
    for (char c : value)
        text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

TConnectionString TConnectionString::Parse(const std::string& text)
{
    TConnectionString result;
    result.pairs_ = Split(text, false);
    return result;
}

bool TConnectionString::Has(const std::string& key) const
{
    return std::any_of(pairs_.begin(), pairs_.end(), [&](const auto& pair) { return SameKey(pair.Key, key); });
}

std::string TConnectionString::Value(const std::string& key) const
{
    for (const TConnectionStringPair& pair : pairs_)
        if (SameKey(pair.Key, key))
            return pair.Value;
    return {};
}

// Presence decides, not content: for "Data Source=;DSN=x" the keys "Data Source", "DSN" give "",
// not "x".
std::string TConnectionString::ValueOf(std::initializer_list<const char*> keys) const
{
    for (const char* key : keys)
        if (Has(key))
            return Value(key);
    return {};
}

// An existing pair keeps its place and its key's spelling; a new key goes to the end.
void TConnectionString::Set(const std::string& key, const std::string& value)
{
    for (TConnectionStringPair& pair : pairs_)
        if (SameKey(pair.Key, key)) {
            pair.Value = value;
            return;
        }
    pairs_.push_back({key, value});
}

void TConnectionString::Remove(const std::string& key)
{
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [&](const auto& pair) { return SameKey(pair.Key, key); }),
                 pairs_.end());
}

std::string TConnectionString::Text() const
{
    return Join(pairs_, false);
}

std::vector<TConnectionStringPair> ParseOdbcString(const std::string& text)
{
    return Split(text, true);
}

std::string BracedOdbcValue(const std::string& value)
{
    std::string text = "{";
    // Only the closing brace is doubled, because Split gives an opening one no meaning inside a
    // value: "a}b" becomes "{a}}b}".
    for (char c : value)
        text += c == '}' ? std::string("}}") : std::string(1, c);
    return text + "}";
}

std::string OdbcStringText(const std::vector<TConnectionStringPair>& pairs)
{
    return Join(pairs, true);
}

bool IsPasswordKey(const std::string& key)
{
    return SameKey(key, "Password") || SameKey(key, "PWD");
}

std::string HidePasswords(const std::string& text, const std::string& mask, std::string* password)
{
    // Hide what can be read; a string that does not parse is no connection
    // string of ours and is shown only masked as a whole.
    std::vector<TConnectionStringPair> pairs;
    try {
        pairs = Split(text, false);
    } catch (const tavix::db::EDatabaseError&) {
        // Text without "=" can hold no key with a value and is returned as given.
        return text.find('=') == std::string::npos ? text : mask;
    }
    // Optional, so that an empty password found first still counts as the first.
    std::optional<std::string> first;
    // Answers whether the list held a password key.
    auto take = [&](std::vector<TConnectionStringPair>& list) {
        bool found = false;
        for (auto pair = list.begin(); pair != list.end();) {
            if (!IsPasswordKey(pair->Key)) {
                ++pair;
                continue;
            }
            if (!first)
                first = pair->Value;
            found = true;
            if (mask.empty()) {
                // erase returns the pair after the removed one, so the loop must not step on as
                // well.
                pair = list.erase(pair);
            } else {
                pair->Value = mask;
                ++pair;
            }
        }
        return found;
    };
    // The outer pairs go first, so their password is the one reported when the nested string holds
    // another.
    bool found = take(pairs);
    for (TConnectionStringPair& pair : pairs) {
        if (!SameKey(pair.Key, "Extended Properties"))
            continue;
        try {
            auto nested = Split(pair.Value, true);
            // Rewritten only when it held a password: with mask "***", a nested "DSN=x;PWD=s"
            // becomes "DSN=x;PWD=***".
            if (take(nested)) {
                pair.Value = Join(nested, true);
                found = true;
            }
        } catch (const tavix::db::EDatabaseError&) {
            // Nested text that is no ODBC string is kept as given.
        }
    }
    // Without a password key the caller's string is left untouched.
    if (first && password)
        *password = *first;
    // Text without a password comes back exactly as given, not normalized by Join.
    return found ? Join(pairs, false) : text;
}

} // namespace tavix::access::ado
