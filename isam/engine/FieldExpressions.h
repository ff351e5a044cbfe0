// The expression table: computed columns' expression trees by 32-bit handle.
// A field descriptor has four bytes for its expression, the same in memory as
// on disk, so it keeps a handle into this table instead of a pointer.
#pragma once

#include "isam/engine/FieldDescriptor.h"

#include <cstddef>

namespace tarn {

class TExpToken;

// Takes ownership of the tree and returns its handle (0 for no tree). Copies
// of a descriptor share the handle; the one owner releases it.
TExpressionHandle RegisterFieldExpression(TExpToken* tree);
// The tree of a handle; nullptr for 0 and for a handle not registered.
TExpToken* FieldExpression(TExpressionHandle handle);
// Frees the tree and forgets the handle, then clears it; 0 and unknown
// handles are ignored.
void ReleaseFieldExpression(TExpressionHandle& handle);
// Trees registered and not yet released.
size_t FieldExpressionCount();

} // namespace tarn
