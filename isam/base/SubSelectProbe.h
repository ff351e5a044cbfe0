// IN and NOT IN (SELECT ...) decided for a record on its stored bytes: the
// outer column's number is looked up in the sub-select's values, hashed
// once per run of the statement, where the tree walker would build a probe
// value and an equality node for every row it tests.
#pragma once

#include "isam/base/CompiledExpression.h"
#include "isam/base/ExpToken.h"

#include <cstdint>

namespace tarn {

// Whether the node is IN or NOT IN a bound sub-select, its operand (the
// first argument) left to the caller to place on the record's bytes.
bool IsSubSelectProbe(const TExpToken& node);

// The node's truth for the record in `holds`, the NULL rules included (a
// NULL operand is IN a set holding a NULL and in no other); false where the
// sub-select cannot answer so and the node is left to the walker.
bool ProbeSubSelect(const TExpToken& node, const TStoredColumn& column, const uint8_t* record, bool& holds);

} // namespace tarn
