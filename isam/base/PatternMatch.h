// SQL LIKE and the table-name patterns of table listings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

// SQL LIKE without an escape character: "%" any run, "_" one character,
// other characters compared under the table language (language 0: ignoring
// case). A used-up text matches only an empty rest of the pattern or "%".
bool IsLikeMatch(uint16_t language, uint16_t sort, const std::string& text, const std::string& pattern);

// One LIKE pattern read once for many texts, with IsLikeMatch's rule: a
// pattern that is one literal between two "%" searches the text for it
// instead of walking the pattern with its backtrack point.
class TLikePattern {
public:
    TLikePattern(uint16_t language, uint16_t sort, std::string pattern);
    bool Matches(const char* text, size_t length) const;

private:
    uint16_t language_, sort_;
    std::string pattern_;
    // The literal of a "%literal%" pattern; empty for any other pattern.
    std::string inner_;
};

// The characters of a LIKE pattern before its first wildcard: every text it
// matches begins with them, character by character under LIKE's rule.
std::string LikeLiteralPrefix(const std::string& pattern);

// True when the pattern is a literal prefix followed by one "%" and nothing
// else: LIKE then accepts exactly the texts that begin with the prefix. A
// longer run ("ab%%") is not such a pattern: it refuses the text "ab".
bool IsLikePrefixPattern(const std::string& pattern);

// Table-name patterns, case-insensitive. With sqlStyle off "*" is the only
// wildcard; with it on "%" is any run and "_" one character. The escape
// (one character or empty) before a wildcard makes it literal.
bool NameMatchesPattern(const std::string& name, const std::string& pattern, bool sqlStyle, const std::string& escape);

} // namespace tarn
