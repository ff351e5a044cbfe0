// Where a table's fields lie in its stored records, for expressions compiled
// to read them there.
#pragma once

#include "isam/base/CompiledExpression.h"
#include "isam/engine/FieldDescriptor.h"

#include <vector>

namespace tarn {

// Places a column bound to one of the fields (field n at n - 1) as the
// filter's value provider reads it: a stored field other than a blob, the
// auto-increment field as the record id. Computed fields are left to the
// provider. The fields must outlive the locator.
TColumnLocator StoredColumnLocator(const std::vector<TFieldDescriptor>& fields);

} // namespace tarn
