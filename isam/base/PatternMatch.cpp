// LIKE walks text and pattern with one backtrack point (the latest "%");
// name patterns are matched over positions with a memo, so runs of
// wildcards cannot make the match exponential.
#include "isam/base/PatternMatch.h"

#include "isam/base/LocaleCompare.h"

#include <array>
#include <utility>
#include <vector>

namespace tarn {

namespace {

// same(textChar, patternChar) is LIKE's character rule.
template <typename Same>
bool MatchLike(const char* text, size_t textLength, const std::string& pattern, const Same& same)
{
    size_t t = 0, p = 0;
    bool haveBacktrack = false;
    size_t backtrackPattern = 0, backtrackText = 0;
    for (;;) {
        // The rest of the pattern is one "%".
        if (p + 1 == pattern.size() && pattern[p] == '%')
            return true;
        if (t == textLength)
            return p == pattern.size();
        // The only way on from here is to let the latest "%" take one more
        // character; the text is not used up, so that stays within it.
        const auto backtrack = [&]() {
            ++backtrackText;
            t = backtrackText;
            p = backtrackPattern + 1;
        };
        if (p == pattern.size()) {
            if (!haveBacktrack)
                return false;
            backtrack();
            continue;
        }
        const char pc = pattern[p];
        if (pc == '%') {
            haveBacktrack = true;
            backtrackPattern = p;
            backtrackText = t;
            ++p;
        } else if (pc == '_') {
            ++p;
            ++t;
        } else if (same(text[t], pc)) {
            ++p;
            ++t;
        } else if (haveBacktrack) {
            backtrack();
        } else {
            return false;
        }
    }
}

// What the walk above answers for "%literal%": whether the literal starts
// at some position of the text, each character by the same rule.
template <typename Same>
bool ContainsLike(const char* text, size_t textLength, const std::string& literal, const Same& same)
{
    const size_t length = literal.size();
    for (size_t start = 0; start + length <= textLength; ++start) {
        size_t i = 0;
        while (i < length && same(text[start + i], literal[i]))
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

// Language 0 compares upper cases, looked up once per process: an indexed
// LIKE tests every key of its ranges.
const std::array<uint8_t, 256>& UpperCases1252()
{
    static const std::array<uint8_t, 256> upper = [] {
        std::array<uint8_t, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[static_cast<size_t>(c)] = UpperCaseChar1252(static_cast<uint8_t>(c));
        return table;
    }();
    return upper;
}

// Calls match with LIKE's character rule for the language.
template <typename Match> bool WithCharacterRule(uint16_t language, uint16_t sort, const Match& match)
{
    if (language == 0) {
        const std::array<uint8_t, 256>& upper = UpperCases1252();
        return match([&upper](char a, char b) {
            return upper[static_cast<uint8_t>(a)] == upper[static_cast<uint8_t>(b)];
        });
    }
    return match([&](char a, char b) {
        return CompareCharPairWithLocale(language, sort, a, b) == TCompareResult::cmpEqual;
    });
}

} // namespace

bool IsLikeMatch(uint16_t language, uint16_t sort, const std::string& text, const std::string& pattern)
{
    return WithCharacterRule(language, sort,
                             [&](const auto& same) { return MatchLike(text.data(), text.size(), pattern, same); });
}

TLikePattern::TLikePattern(uint16_t language, uint16_t sort, std::string pattern)
    : language_(language), sort_(sort), pattern_(std::move(pattern))
{
    if (pattern_.size() >= 3 && pattern_.front() == '%' && pattern_.back() == '%' &&
        pattern_.find_first_of("%_", 1) == pattern_.size() - 1)
        inner_ = pattern_.substr(1, pattern_.size() - 2);
}

bool TLikePattern::Matches(const char* text, size_t length) const
{
    return WithCharacterRule(language_, sort_, [&](const auto& same) {
        return inner_.empty() ? MatchLike(text, length, pattern_, same) : ContainsLike(text, length, inner_, same);
    });
}

std::string LikeLiteralPrefix(const std::string& pattern) { return pattern.substr(0, pattern.find_first_of("%_")); }

bool IsLikePrefixPattern(const std::string& pattern)
{
    return pattern.size() >= 2 && pattern.find_first_of("%_") == pattern.size() - 1 && pattern.back() == '%';
}

namespace {

class TNameMatcher {
public:
    TNameMatcher(const std::string& name, const std::string& pattern, bool sqlStyle, const std::string& escape)
        : name_(name), pattern_(pattern), anyRun_(sqlStyle ? '%' : '*'), sqlStyle_(sqlStyle),
          escape_(escape.empty() ? -1 : static_cast<unsigned char>(escape[0])),
          memo_((name.size() + 1) * (pattern.size() + 1), -1)
    {
    }

    bool Match(size_t n, size_t p)
    {
        int8_t& known = memo_[n * (pattern_.size() + 1) + p];
        if (known < 0)
            known = Compute(n, p) ? 1 : 0;
        return known == 1;
    }

private:
    bool IsWildcard(char c) const { return c == anyRun_ || (sqlStyle_ && c == '_'); }

    bool SameChar(char a, char b) const
    {
        return UpperCaseChar1252(static_cast<uint8_t>(a)) == UpperCaseChar1252(static_cast<uint8_t>(b));
    }

    bool Compute(size_t n, size_t p)
    {
        const size_t patternLeft = pattern_.size() - p;
        if (patternLeft == 1 && pattern_[p] == anyRun_)
            return true;
        if (n == name_.size() || patternLeft == 0)
            return n == name_.size() && patternLeft == 0;
        const char pc = pattern_[p];
        if (escape_ >= 0 && static_cast<unsigned char>(pc) == escape_ && patternLeft >= 2 && IsWildcard(pattern_[p + 1]))
            return SameChar(name_[n], pattern_[p + 1]) && Match(n + 1, p + 2);
        if (pc == anyRun_)
            return Match(n, p + 1) || Match(n + 1, p);
        if (sqlStyle_ && pc == '_')
            return Match(n + 1, p + 1);
        return SameChar(name_[n], pc) && Match(n + 1, p + 1);
    }

    const std::string& name_;
    const std::string& pattern_;
    char anyRun_;
    bool sqlStyle_;
    int escape_;
    std::vector<int8_t> memo_;
};

} // namespace

bool NameMatchesPattern(const std::string& name, const std::string& pattern, bool sqlStyle, const std::string& escape)
{
    TNameMatcher matcher(name, pattern, sqlStyle, escape);
    return matcher.Match(0, 0);
}

} // namespace tarn
