/*
 * Computes text functions on views of node bytes and writes results back into nodes. TextView
 * exposes a node's characters, and SubstringOf and TrimmedText narrow such a view without copying,
 * so their results last only as long as those bytes. ReplacedText and CasedText fill a string of
 * the caller's instead. WriteTextValue, PutTextValue and WriteJoinedText store the outcome in a
 * node's zero-filled buffer.
 */
#include "isam/base/TextFunctions.h"

#include "isam/base/LocaleCompare.h"
#include "isam/base/StringUtils.h"
#include "isam/base/TextResultLimit.h"

#include <algorithm>
#include <cstring>

namespace tarn {

using enum TExpOperator;

std::string_view TextView(const TExpToken& node)
{
    const auto* bytes = reinterpret_cast<const char*>(node.Value.data());
    const void* end = std::memchr(bytes, 0, node.Value.size());
    // Without a zero byte the whole buffer is the text, so the view never runs past Value.
    return {bytes, end ? static_cast<size_t>(static_cast<const char*>(end) - bytes) : node.Value.size()};
}

std::string_view SubstringOf(std::string_view text, int64_t start, const int64_t* count)
{
    start = std::max<int64_t>(1, start);
    const auto length = static_cast<int64_t>(text.size());
    if (start > length)
        return {};
    const int64_t rest = length - start + 1;
    // The count is capped by what is left rather than added to start, so a huge count cannot
    // overflow. For "hello" from 4, rest is 2 and a count of 10 takes "lo".
    const int64_t taken = count ? std::min(std::max<int64_t>(0, *count), rest) : rest;
    return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(taken));
}

std::string_view TrimmedText(TExpOperator kind, std::string_view character, std::string_view text)
{
    if (character.empty())
        return text;
    const char c = character[0];
    // Each test excludes the opposite kind, so any kind other than the two one-sided ones trims
    // both ends.
    if (kind != xoTrimLeading) {
        const size_t last = text.find_last_not_of(c);
        text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
    }
    if (kind != xoTrimTrailing) {
        const size_t first = text.find_first_not_of(c);
        text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    }
    return text;
}

int32_t SearchedText(TExpOperator kind, std::string_view search, std::string_view text)
{
    return static_cast<int32_t>(kind == xoPos ? TextPos(search, text) : CountOccurrences(search, text));
}

void ReplacedText(std::string_view search, std::string_view replacement, std::string_view text,
                  std::string& result)
{
    // The check is skipped exactly where ReplaceAll copies the text unchanged and nothing can
    // grow.
    if (!search.empty() && search != replacement)
        CheckTextResultLength(ReplacedLength(search, replacement, text), "REPLACE");
    ReplaceAll(search, replacement, text, result);
}

void CasedText(TExpOperator kind, uint16_t language, uint16_t sort, std::string_view text, std::string& result)
{
    result.assign(text);
    if (kind == xoUpper)
        UpperCaseWithLocale(language, sort, result);
    else
        LowerCaseWithLocale(language, sort, result);
}

void WriteTextValue(TExpToken& node, std::string_view text)
{
    CheckTextResultLength(text.size(), node.Text);
    PutTextValue(node, text, static_cast<int32_t>(text.size() + 1));
}

void PutTextValue(TExpToken& node, std::string_view text, int32_t size)
{
    node.SetValueSize(size);
    node.SetBufferSize(static_cast<int32_t>(text.size() + 1));
    // The buffer is resized and cleared before the copy, so text must not be a view into this
    // node's own Value.
    std::fill(node.Value.begin(), node.Value.end(), 0);
    std::copy(text.begin(), text.end(), node.Value.begin());
    node.IsNull = 0;
}

void WriteJoinedText(TExpToken& result, std::string_view left, std::string_view right)
{
    // Widening to 64 bits before adding keeps the sum exact for the check. Passing it also bounds
    // length + 1 to an int32, which the cast below needs.
    CheckTextResultLength(uint64_t{left.size()} + right.size(), "+");
    // An operand may be a view into the result's own bytes: it is copied
    // out before they are cleared.
    std::string spare;
    const auto* begin = reinterpret_cast<const char*>(result.Value.data());
    const auto inResult = [&](std::string_view part) {
        return !part.empty() && part.data() >= begin && part.data() < begin + result.Value.size();
    };
    if (inResult(left) || inResult(right)) {
        spare.append(left).append(right);
        left = spare;
        // spare already holds both parts, so right is emptied to keep it from being appended
        // twice.
        right = {};
    }
    const size_t length = left.size() + right.size();
    // The buffer never gets smaller than Size: with Size 11, joining "ab" and "cde" asks for 11
    // bytes, not 6. IsNull is not set here, unlike in PutTextValue.
    result.SetBufferSize(std::max<int32_t>(result.Size, static_cast<int32_t>(length) + 1));
    std::fill(result.Value.begin(), result.Value.end(), 0);
    std::copy(left.begin(), left.end(), result.Value.begin());
    std::copy(right.begin(), right.end(), result.Value.begin() + static_cast<std::ptrdiff_t>(left.size()));
}

} // namespace tarn
