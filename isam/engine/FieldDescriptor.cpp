// Size rules of the field descriptor.
#include "isam/engine/FieldDescriptor.h"

namespace tarn {

// Call again after changing DataType or DeclaredSize: a string declared 20 stores 21 bytes.
void SetStoredSize(TFieldDescriptor& field) { field.StoredSize = StoredSizeOfType(field.DataType, field.DeclaredSize); }

void SetStoredScale(TFieldDescriptor& field) { field.StoredScale = field.DeclaredScale; }

uint8_t GetKeySize(const TFieldDescriptor& field)
{
    // FieldValueToKey writes 8 bytes for a BCD's 34 stored ones.
    return field.DataType == TEngineDataType::edtBCD ? 8 : field.StoredSize;
}

} // namespace tarn
