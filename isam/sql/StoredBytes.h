// Which values a record holds as plain bytes behind the null flag: a
// statement may copy them from one record to another as they stand, since
// writing the field would store the same bytes.
#pragma once

#include "isam/base/ExpDataTypes.h"

namespace tarn {

inline bool StoredAsBytes(TEngineDataType type)
{
    switch (type) {
    case TEngineDataType::edtSmallInt:
    case TEngineDataType::edtInteger:
    case TEngineDataType::edtWord:
    case TEngineDataType::edtLargeInt:
    case TEngineDataType::edtFloat:
    case TEngineDataType::edtBCD:
    case TEngineDataType::edtDate:
    case TEngineDataType::edtTime:
    case TEngineDataType::edtTimeStamp: return true;
    default: return false;
    }
}

} // namespace tarn
