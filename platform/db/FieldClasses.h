// Which field class stands for which field type, and making a field of a type.
#pragma once

#include "platform/db/Field.h"

#include <memory>

namespace tavix::db {

// Whether a field type has a field class here (ADT, arrays, references,
// nested datasets, cursors, variants and interfaces have none).
bool HasFieldClass(TFieldType type);
// Raises "Field '%s' is of an unknown type" for a type without a class.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, const std::string& fieldName, int size = 0);

} // namespace tavix::db
