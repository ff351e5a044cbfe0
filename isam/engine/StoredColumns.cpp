/*
 * Turns a column's field number into the type, offset and size of its value within a record,
 * answering false where no stored value can be read directly.
 */
#include "isam/engine/StoredColumns.h"

#include "isam/engine/Record.h"

namespace tarn {

TColumnLocator StoredColumnLocator(const std::vector<TFieldDescriptor>& fields)
{
    return [&fields](const TExpToken& column, TStoredColumn& place) {
        // Field numbers start at 1, so 0 must be refused before the subtraction below wraps round.
        if (column.FieldNo == 0 || column.FieldNo > fields.size())
            return false;
        const TFieldDescriptor& field = fields[column.FieldNo - 1u];
        if (field.Computed || field.DataType == TEngineDataType::edtBlob)
            return false;
        place.Type = field.DataType;
        if (field.ValueOffset == RecordIdOffset) {
            // The record id, four bytes, never null.
            place.Nullable = false;
            place.ValueOffset = RecordIdOffset;
            place.StoredSize = 4;
        } else {
            place.Nullable = true;
            // The null flag's byte comes first: with a field at offset 20, the value starts at 21.
            place.ValueOffset = field.ValueOffset + 1u;
            place.StoredSize = field.StoredSize;
        }
        return true;
    };
}

} // namespace tarn
