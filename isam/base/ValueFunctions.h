// The functions whose value follows from their arguments' values alone,
// taken in order: the text functions, LENGTH, CAST, EXTRACT, ABS and ROUND.
// The tree walker hands them the values it evaluates, a compiled program
// the values of its steps: both write the one function here.
#pragma once

#include "isam/base/ExpToken.h"
#include "isam/base/EvalSlot.h"

#include <cstddef>
#include <string>

namespace tarn {

// The most arguments such a function reads.
constexpr size_t MaxFunctionValues = 3;

// Whether the node is such a function, and how many of its arguments it
// reads (0 for any other node).
size_t FunctionValueCount(const TExpToken& node);
// Whether argument i is evaluated for its value; TRIM's character and
// ROUND's places are read from the tree as they stand, and SUBSTRING
// without FOR has no third value.
bool EvaluatesArgument(const TExpToken& node, size_t i);

// Whether the function writes its value's bytes, size and NULL flag on
// every call (the text functions, POS, OCCURS, LENGTH): w then needs to be
// a copy of the node only once, not for every record.
bool WritesWholeValue(const TExpToken& node);

// The text functions: UPPER, LOWER, SUBSTRING, REPLACE, TRIM (texts) and
// POS, OCCURS, LENGTH (whole numbers) of their arguments' texts.
bool IsTextFunction(TExpOperator op);
// Whether argument i of the text function is read as a whole number
// (SUBSTRING's start and count), else as a text.
bool ReadsWholeArgument(TExpOperator op, size_t i);
// A text function's, ABS's or EXTRACT's value from its arguments' slots,
// indexed as EvaluateFunctionOfValues's values (nullptr for SUBSTRING
// without FOR), into out; a text may view an argument's text or out's buffer.
void TextFunctionValue(const TExpToken& node, const TEvalSlot* const* values, uint16_t language, uint16_t sort,
                       TEvalSlot& out);
// A slot's value into w, which keeps its typing: a text with the slot's
// Size and NULL flag, a whole number at w's type's width.
void WriteSlotValue(const TEvalSlot& slot, TExpToken& w);

// The function's value into w, which arrives as a copy of the node:
// values[i] is argument i's value, or the tree's argument where it is not
// evaluated (nullptr when absent). spare is kept by the caller from row to
// row for the texts the function builds.
void EvaluateFunctionOfValues(const TExpToken& node, const TExpToken* const* values, uint16_t language,
                              uint16_t sort, TExpToken& w, std::string& spare);

} // namespace tarn
