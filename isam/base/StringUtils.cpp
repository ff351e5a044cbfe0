// Text routines on single-byte strings; none keeps state between calls.
#include "isam/base/StringUtils.h"

#include "isam/base/LocaleCompare.h"

#include <algorithm>

namespace tarn {

std::string ToShortString(const std::string& text) { return text.size() > MaxShortString ? text.substr(0, MaxShortString) : text; }

std::string LeftCopy(const std::string& s, size_t n) { return s.substr(0, n); }

// The size test comes first because s.size() - n is unsigned and would wrap for an n larger than
// the text.
std::string RightCopy(const std::string& s, size_t n) { return n >= s.size() ? s : s.substr(s.size() - n); }

size_t LastPos(const std::string& sub, const std::string& s)
{
    // rfind finds an empty text at the very end, which would come out as size + 1, so it is
    // answered as none here.
    if (sub.empty())
        return 0;
    const size_t at = s.rfind(sub);
    return at == std::string::npos ? 0 : at + 1;
}

std::string PadLeftWith(const std::string& s, size_t width, char c)
{
    return s.size() >= width ? s : std::string(width - s.size(), c) + s;
}

void TrimLeadingChar(std::string& s, char c)
{
    const size_t first = s.find_first_not_of(c);
    // When the text holds nothing but c there is no first other character, and the whole text is
    // erased.
    s.erase(0, first == std::string::npos ? s.size() : first);
}

void TrimTrailingChar(std::string& s, char c)
{
    const size_t last = s.find_last_not_of(c);
    // With no other character left the erase starts at 0 and empties the text; otherwise last + 1
    // keeps the last character that is not c.
    s.erase(last == std::string::npos ? 0 : last + 1);
}

void TrimChar(std::string& s, char c)
{
    // The end is cut first, so that erasing at the front has fewer characters to move.
    TrimTrailingChar(s, c);
    TrimLeadingChar(s, c);
}

size_t TextPos(std::string_view sub, std::string_view s)
{
    if (sub.empty())
        return 0;
    const size_t at = s.find(sub);
    return at == std::string_view::npos ? 0 : at + 1;
}

size_t CountOccurrences(std::string_view sub, std::string_view s)
{
    // An empty sub would match at the same place for ever, as the loop advances by sub.size().
    if (sub.empty())
        return 0;
    size_t count = 0;
    // The search resumes behind the whole match, so "aa" is counted once in "aaa".
    for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + sub.size()))
        ++count;
    return count;
}

size_t ReplacedLength(std::string_view oldText, std::string_view newText, std::string_view s)
{
    const size_t count = CountOccurrences(oldText, s);
    // Matches do not overlap, so count * oldText.size() is at most s.size() and the result cannot
    // go below zero. Replacing X by nothing in "aXbX" gives 4 + 0 - 2 = 2.
    return s.size() + count * newText.size() - count * oldText.size();
}

void ReplaceAll(std::string_view oldText, std::string_view newText, std::string_view s, std::string& destination)
{
    if (oldText.empty() || oldText == newText) {
        destination.assign(s);
        return;
    }
    // Built apart from destination, since the views may point into it and must stay readable until
    // the last append.
    std::string result;
    result.reserve(ReplacedLength(oldText, newText, s));
    size_t from = 0;
    // from is the end of the last match: for "a-b" with "-" replaced by "+", it appends "a" and
    // "+", sets from to 2, and the tail "b" follows after the loop.
    for (size_t at = s.find(oldText); at != std::string_view::npos; at = s.find(oldText, from)) {
        result.append(s.substr(from, at - from));
        result.append(newText);
        from = at + oldText.size();
    }
    result.append(s.substr(from));
    destination = std::move(result);
}

std::string CutAtSeparator(std::string& text, const std::string& separator)
{
    // An empty separator is treated as one that is not found; a match at 0 would cut nothing off
    // and leave callers looping.
    const size_t at = separator.empty() ? std::string::npos : text.find(separator);
    if (at == std::string::npos) {
        std::string whole = std::move(text);
        // A moved-from string has no guaranteed content, so it is cleared explicitly;
        // SplitAtBlanks ends its loop on the text being empty.
        text.clear();
        return whole;
    }
    std::string head = text.substr(0, at);
    text.erase(0, at + separator.size());
    return head;
}

// Blanks are not merged: "a  b " gives "a", "" and "b". Neighbouring blanks yield an empty item,
// while a blank at the very end adds none.
void SplitAtBlanks(const std::string& text, std::vector<std::string>& list)
{
    list.clear();
    std::string rest = text;
    while (!rest.empty())
        list.push_back(CutAtSeparator(rest, " "));
}

void UndoubleQuotes(char quote, std::string& text)
{
    // A quote argument other than ' or " selects both kinds; a run still consists of one
    // character, so a ' next to a " is never taken for a pair.
    const bool single = quote == '\'' || quote == '"';
    auto isQuote = [&](char c) { return single ? c == quote : (c == '\'' || c == '"'); };
    // Each pair of equal quote characters becomes one; a run of n quotes
    // keeps (n + 1) / 2 of them. One pass, so long constants stay linear.
    size_t out = 0;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        size_t run = 1;
        if (isQuote(c))
            while (i + run < text.size() && text[i + run] == c)
                ++run;
        // A run of 3 keeps 2 and a run of 4 keeps 2. As keep never exceeds run, out never passes i
        // and the text can be rewritten in place.
        const size_t keep = isQuote(c) ? (run + 1) / 2 : 1;
        for (size_t k = 0; k < keep; ++k)
            text[out++] = c;
        i += run;
    }
    text.resize(out);
}

std::string RemoveLineBreaks(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            result += c;
    return result;
}

std::string TrimBlanks(const std::string& text)
{
    size_t first = 0, last = text.size();
    // The cast matters where char is signed: bytes from 128 up would be negative, compare below
    // the blank and be trimmed away.
    while (first < last && static_cast<uint8_t>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<uint8_t>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

bool SameAsciiText(const std::string& a, const std::string& b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Bytes 128 to 254 count as letters whatever the code page; 255 does not.
bool IsIdentStartChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254); }

bool IsDigitChar(uint8_t c) { return c >= '0' && c <= '9'; }

bool IsIdentChar(uint8_t c) { return IsIdentStartChar(c) || IsDigitChar(c); }

bool IsIdentExtraChar(uint8_t c) { return c == '!' || c == '$' || c == '@'; }

bool StringListsEqual(uint16_t language, uint16_t sort, const std::vector<std::string>* a,
                      const std::vector<std::string>* b)
{
    // With at least one null pointer, comparing the pointers gives true only when both are null. A
    // null list therefore differs from an empty one.
    if (!a || !b)
        return a == b;
    if (a->size() != b->size())
        return false;
    // Items are compared place by place, so the same texts in another order are not equal.
    for (size_t i = 0; i < a->size(); ++i)
        if (CompareTextWithLocale(language, sort, (*a)[i].c_str(), (*b)[i].c_str(), 0, true) != TCompareResult::cmpEqual)
            return false;
    return true;
}

} // namespace tarn
