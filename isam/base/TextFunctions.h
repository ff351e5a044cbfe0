// The rules of the SQL's text functions and of joining texts with +, over
// views of the values' bytes. The tree walker and the compiled steps both
// call them, so that NULLs, bounds, lengths and case have one home; a
// function that leaves an empty text gives NULL, as empty texts are NULL
// throughout the engine.
#pragma once

#include "isam/base/ExpToken.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

// A text value's characters: its bytes up to the first zero (none for a
// NULL, whose bytes are zero).
std::string_view TextView(const TExpToken& node);

// SUBSTRING: a start below 1 counts from the first character, a count below
// 0 takes none, and a start past the end has nothing to take, FOR or not;
// without a count the rest of the text is taken.
std::string_view SubstringOf(std::string_view text, int64_t start, const int64_t* count);
// TRIM of the first character of `character` (an empty one trims nothing)
// from the start (xoTrimLeading), the end (xoTrimTrailing) or both.
std::string_view TrimmedText(TExpOperator kind, std::string_view character, std::string_view text);
// POS: the 1-based place of the first occurrence, 0 for none or an empty
// search; OCCURS: the non-overlapping occurrences, left to right.
int32_t SearchedText(TExpOperator kind, std::string_view search, std::string_view text);
// REPLACE: every occurrence replaced; an empty search, or one equal to its
// replacement, leaves the text. The result's length is checked against the
// cap before it is built, as each nesting level multiplies it.
void ReplacedText(std::string_view search, std::string_view replacement, std::string_view text,
                  std::string& result);
// UPPER (xoUpper) or LOWER in the language's case tables.
void CasedText(TExpOperator kind, uint16_t language, uint16_t sort, std::string_view text, std::string& result);

// A text value: Size = length + 1, the buffer zero beyond it, not NULL;
// checked against the cap under the node's name.
void WriteTextValue(TExpToken& node, std::string_view text);
// The same without the check, for a text already checked when it was built;
// the node's Size is `size` (a joined text's may exceed the length + 1).
void PutTextValue(TExpToken& node, std::string_view text, int32_t size);
// Two texts joined by +: the result keeps at least its own Size, and the
// buffer is zero beyond the joined characters.
void WriteJoinedText(TExpToken& result, std::string_view left, std::string_view right);

} // namespace tarn
