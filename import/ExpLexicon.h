// What the tokenizer and the tree share: the sixteen operators with their
// ranks and operand counts, and the classes of characters.
#pragma once

#include <string>
#include <string_view>

namespace tavix::importer {

struct TExpOperatorEntry {
    const char* Text;
    int Operands;
};

// In rank order: an operator's rank is its 1-based place here.
inline constexpr TExpOperatorEntry ExpOperators[] = {
    {"+", 2}, {"-", 2}, {"*", 2}, {"/", 2}, {"^", 2}, {"!", 1}, {"=", 2}, {"<", 2},
    {">", 2}, {"<=", 2}, {">=", 2}, {"<>", 2}, {"!=", 2}, {"AND", 2}, {"OR", 2}, {"NOT", 1},
};
inline constexpr int ExpNotRank = 16;

// The 1-based rank of an operator text (with case), 0 when it is none.
int OperatorRank(std::string_view text);

enum class TExpCharClass { ccParenthesis, ccComma, ccOperator, ccNumber, ccInvalid, ccWord };

// The class of one byte under the current decimal separator.
TExpCharClass CharClass(char c, const std::string& decimalSeparator);

} // namespace tavix::importer
