// Parameter values in the query component's form — field descriptors over a
// value buffer, BLOB values referring to their bytes by index — read into
// the statement's parameter values.
#include "isam/sql/QueryStatement.h"

#include "isam/engine/FieldDescriptor.h"
#include "isam/sql/SqlParser.h"

#include <cstring>

namespace tarn {

// Each descriptor's ValueOffset leads to a flag byte with the value behind it. The caller must
// supply count descriptors and a buffer that holds every value they describe.
TDataCursor* TLocalQueryStatement::Execute(uint16_t count, const uint8_t* values, const uint8_t* const* descriptors,
                                           const std::vector<std::string>& blobs)
{
    std::vector<TStatementParameter> parameters(count);
    for (uint16_t i = 0; i < count; ++i) {
        const TFieldDescriptor descriptor = TFieldDescriptor::FromBytes(descriptors[i]);
        TStatementParameter& parameter = parameters[i];
        const uint8_t* place = values + descriptor.ValueOffset;
        parameter.DataType = descriptor.DataType;
        parameter.SubType = descriptor.SubType;
        // Any flag other than 1 means NULL.
        parameter.IsNull = place[0] != 1;
        if (descriptor.DataType != TEngineDataType::edtBlob) {
            parameter.Size = descriptor.StoredSize;
            parameter.Scale = descriptor.StoredScale;
            // A NULL's bytes are copied too, so Value still has StoredSize bytes.
            parameter.Value.assign(place + 1, place + 1 + descriptor.StoredSize);
            continue;
        }
        int32_t length = 0;
        uint32_t reference = 0;
        // A BLOB's place holds a length, then a zero-based index into blobs; memcpy because
        // neither need be aligned.
        std::memcpy(&length, place + 1, 4);
        std::memcpy(&reference, place + 5, 4);
        // Leaving before the check lets a NULL BLOB carry any reference.
        if (parameter.IsNull)
            continue;
        // The index is tested first, as blobs[reference] relies on it: with two blobs, reference 2
        // raises.
        if (reference >= blobs.size() || length < 0 || size_t(length) > blobs[reference].size())
            RaiseSqlError("The value of parameter " + std::to_string(i + 1) + " refers to no data");
        const std::string& bytes = blobs[reference];
        parameter.Value.assign(bytes.begin(), bytes.begin() + length);
    }
    return Execute(parameters);
}

} // namespace tarn
