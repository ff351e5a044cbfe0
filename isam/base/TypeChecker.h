// The type check of a freshly parsed expression tree: binds its columns
// through the owner's binder, types every node, applies the rewrites of
// filters and SQL (date texts, string constants naming columns, bare
// Booleans) and raises an engine error with a precise message otherwise.
#pragma once

#include "isam/base/ExpOwner.h"
#include "isam/base/ExpToken.h"

#include <cstdint>
#include <string>

namespace tarn {

// Where a type error is reported: the engine error code (10051 for filters,
// 11949 for SQL), the database and table context texts, and the context name
// every message ends with ("filter expression", "WHERE or JOIN clause"...).
struct TCheckContext {
    int16_t ErrorCode = 0;
    std::string Database;
    std::string Table;
    std::string ContextName;
};

// Checks the node and everything below it, changing the tree in place;
// raises at the first error (the tree is then partly typed and the caller
// discards it). Filters pass expandBooleans and bindStringConstants set; SQL
// passes expandBooleans cleared. The binder may be nullptr.
void CheckExpressionTypes(const TCheckContext& context, TExpToken* node, TExpToken* parent,
                          TExpressionOwner* owner, TColumnBinder binder, bool expandBooleans,
                          bool bindStringConstants);

// Size, Scale and (for BLOBs) SubType of a node whose DataType names a
// declared type (a CAST target or a column definition), from its size
// arguments 1 and 2; argument 0 is the CAST expression, when there is one.
void CheckDataTypeArguments(const TCheckContext& context, TExpToken* node);

// Turns the node in place into "= True" with a copy of the node (sharing
// its operands) on the left, so that a bare Boolean becomes an indexable
// comparison.
void RewriteBooleanAsEqualsTrue(TExpToken* node);

} // namespace tarn
