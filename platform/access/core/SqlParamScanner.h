// Finds the parameter markers of a statement: ":name" and "?", outside
// quoted text, quoted names, dollar-quoted bodies and comments. "::" (a
// type cast) is no marker. A binding rewrites each marker into its own form.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavix::access {

struct TScannedSql {
    // The text with every marker replaced by the binding's marker.
    std::string Text;
    // One entry per marker in order: the name, or "" for "?".
    std::vector<std::string> Markers;
};

// How a server quotes: whether a backslash escapes inside '...' and
// whether [...] quotes a name.
struct TQuoteRules {
    bool BackslashEscapes = false;
    bool BracketNames = false;
};

// marker(i) gives the binding's text for the marker number i (0-based).
TScannedSql ScanParameters(const std::string& sql, const std::function<std::string(int)>& marker,
                           TQuoteRules rules = {});

// The first word of a statement after blanks, comments and opening
// parentheses, in upper case ("SELECT", "INSERT", ...).
std::string LeadingKeyword(const std::string& sql);

} // namespace tavix::access
