// Connection strings in OLE DB syntax: "key=value" pairs separated by ";",
// keys without regard to case, values plain or quoted with '"' or '\'' (the
// quote doubled inside stands for itself, so ";" and "=" may appear quoted),
// "==" in a key for a literal "=". Unknown keys are kept as written.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace tavix::access::ado {

struct TConnectionStringPair {
    std::string Key;
    std::string Value;
};

class TConnectionString {
public:
    TConnectionString() = default;
    // Raises EDatabaseError with OLE DB's "Format of the initialization
    // string ..." for an unterminated quote, text after a closing quote or
    // a value without a key. Blanks around keys and plain values are
    // dropped; empty pieces (";;") are skipped. A key given twice keeps its
    // first place and takes its last value.
    static TConnectionString Parse(const std::string& text);

    const std::vector<TConnectionStringPair>& Pairs() const { return pairs_; }
    bool Has(const std::string& key) const;
    // The value of a key, or "" when absent.
    std::string Value(const std::string& key) const;
    // The value of the first of the keys present (synonyms), or "".
    std::string ValueOf(std::initializer_list<const char*> keys) const;
    void Set(const std::string& key, const std::string& value);
    void Remove(const std::string& key);

    // The pairs as a connection string again, values quoted where needed;
    // parsing it gives the same pairs.
    std::string Text() const;

private:
    std::vector<TConnectionStringPair> pairs_;
};

// The ODBC-style string "Extended Properties" nests: "key=value" pairs,
// values in braces where needed ("}}" for "}"); no "'" or '"' quoting.
std::vector<TConnectionStringPair> ParseOdbcString(const std::string& text);
std::string OdbcStringText(const std::vector<TConnectionStringPair>& pairs);
// A value in ODBC braces whatever it holds ("}}" for "}"): the driver
// manager reads a driver's name only so.
std::string BracedOdbcValue(const std::string& value);

bool SameKey(const std::string& a, const std::string& b);

// A value as written in a connection string: plain when it can stand so,
// else in '"' (or '\'' when it holds '"' only; '"' doubled when it holds both).
std::string QuoteValue(const std::string& value);

// The password keys of a connection string ("Password", "PWD"), also inside
// a nested "Extended Properties" string.
bool IsPasswordKey(const std::string& key);
// The text with every password value replaced by mask ("***"), or removed
// when mask is empty; the first password found goes to *password.
std::string HidePasswords(const std::string& text, const std::string& mask, std::string* password = nullptr);

} // namespace tavix::access::ado
