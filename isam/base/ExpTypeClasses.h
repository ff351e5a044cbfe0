// Classes of the engine's data types and subtypes that the type checker and
// the SQL statements ask about: date and time values, text held in blobs.
#pragma once

#include "isam/base/ExpDataTypes.h"

namespace tarn {

// Date, time and time-stamp values: the types a text constant is read as a
// date or time for.
constexpr bool IsDateTimeType(TEngineDataType type)
{
    return type == TEngineDataType::edtDate || type == TEngineDataType::edtTime ||
           type == TEngineDataType::edtTimeStamp;
}

// The blob subtypes that hold text (a memo value carries its terminating zero).
constexpr bool IsMemoSubType(TEngineSubType type)
{
    return type == TEngineSubType::estMemo || type == TEngineSubType::estFmtMemo;
}

} // namespace tarn
