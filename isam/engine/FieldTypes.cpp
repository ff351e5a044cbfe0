// Stored sizes of the engine's field types.
#include "isam/engine/FieldTypes.h"

namespace tarn {

bool HasDeclaredSize(TEngineDataType type)
{
    return type == TEngineDataType::edtString || type == TEngineDataType::edtBytes ||
           type == TEngineDataType::edtVarBytes;
}

uint8_t StoredSizeOfType(TEngineDataType type, uint8_t declaredSize)
{
    switch (type) {
    case TEngineDataType::edtString:
        // The terminating zero is stored; the declared size is at most 250,
        // so the sum always fits the descriptor's byte.
        return static_cast<uint8_t>(declaredSize + 1);
    case TEngineDataType::edtDate:
    case TEngineDataType::edtInteger:
    case TEngineDataType::edtTime:
    case TEngineDataType::edtCardinal:
        return 4;
    case TEngineDataType::edtBlob:
    case TEngineDataType::edtFloat:
    case TEngineDataType::edtTimeStamp:
    case TEngineDataType::edtLargeInt:
        return 8;
    case TEngineDataType::edtBoolean:
    case TEngineDataType::edtSmallInt:
    case TEngineDataType::edtWord:
        return 2;
    case TEngineDataType::edtBCD:
        return 34;
    case TEngineDataType::edtExtended:
        return ExtendedValueSize;
    default:
        return declaredSize;
    }
}

} // namespace tarn
