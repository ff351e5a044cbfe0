// Whether a column is an auto-increment column: an integer whose values the
// table hands out itself.
#pragma once

#include "isam/engine/FieldDescriptor.h"

namespace tarn {

inline bool IsAutoIncField(const TFieldDescriptor& field)
{
    return field.DataType == TEngineDataType::edtInteger && field.SubType == TEngineSubType::estAutoInc;
}

} // namespace tarn
