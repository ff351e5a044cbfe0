// Query parameters turned into the engine's descriptors and value buffer:
// type, size and value per parameter, the blank-string rule and the limits
// of the 8-bit sizes and 16-bit offsets.
#include "isam/dataset/ParamEngineValues.h"

#include "isam/dataset/DatasetTexts.h"
#include "isam/dataset/TypeMaps.h"
#include "isam/sql/QueryStatement.h"
#include "platform/db/DBError.h"

#include <cstring>

namespace tarn {

using tavix::db::TFieldType;
using tavix::db::TParam;
using tavix::db::TParams;

namespace {

constexpr uint8_t StringType = uint8_t(TEngineDataType::edtString);
constexpr uint8_t BlobType = uint8_t(TEngineDataType::edtBlob);

bool IsTextParam(const TParam& param)
{
    switch (param.DataType()) {
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftOraClob:
        return true;
    default:
        return EngineTypeOf(param.DataType()) == StringType;
    }
}

// Every type the engine takes as a string has an 8-bit size: past 250
// characters the value goes as a BLOB, as the Part asks for strings and
// fixed chars; the types the engine stores as BLOBs always do.
bool TravelsAsBlob(const TParam& param)
{
    const uint8_t type = EngineTypeOf(param.DataType());
    if (type == BlobType)
        return true;
    return type == StringType && ParamEngineText(param).size() > MaxParamStringLength;
}

// The bytes of a BLOB value: text in the statement's code page, binary
// values as they are.
std::string BlobBytes(const TParam& param)
{
    return IsTextParam(param) ? ParamEngineText(param) : param.AsString();
}

} // namespace

std::string ParamEngineText(const TParam& param)
{
    // Language 0's code page, the one the statement's own text and
    // constants are given in.
    return TLocalQueryStatement::SqlTextFromUtf8(param.AsString(), 0);
}

uint8_t GetParamEngineType(const TParam& param)
{
    return TravelsAsBlob(param) ? BlobType : EngineTypeOf(param.DataType());
}

int GetParamEngineSize(const TParam& param)
{
    if (TravelsAsBlob(param))
        return ParamBlobValueSize;
    if (EngineTypeOf(param.DataType()) == StringType)
        return int(ParamEngineText(param).size()) + 1;
    return param.GetDataSize();
}

void GetParamEngineValue(const TParam& param, uint8_t* place, std::vector<std::string>& blobs)
{
    if (TravelsAsBlob(param)) {
        const std::string bytes = param.IsNull() ? std::string() : BlobBytes(param);
        const int32_t length = int32_t(bytes.size());
        const uint32_t reference = uint32_t(blobs.size());
        blobs.push_back(bytes);
        std::memcpy(place, &length, 4);
        std::memcpy(place + 4, &reference, 4);
        return;
    }
    if (EngineTypeOf(param.DataType()) == StringType) {
        const std::string text = ParamEngineText(param);
        std::memcpy(place, text.data(), text.size());
        place[text.size()] = 0;
        return;
    }
    param.GetData(place);
}

TParamBuffer BuildParamBuffer(const TParams& params, const std::string& componentName)
{
    using tavix::db::DatabaseErrorFmt;
    TParamBuffer buffer;
    std::vector<int> sizes;
    // Summed wide: a buffer past the offsets' reach is refused, not wrapped.
    int64_t total = 0;
    for (const auto& param : params) {
        const uint8_t type = GetParamEngineType(*param);
        const int size = type == 0 ? 0 : GetParamEngineSize(*param);
        // A type without a value form (a cursor, a reference, ...) has
        // nothing to send either.
        if (type == 0 || size <= 0)
            DatabaseErrorFmt(texts::SNoParameterValue, {param->Name()}, componentName);
        if (size > 255)
            DatabaseErrorFmt(texts::SParamValueTooLong, {param->Name(), std::to_string(size), "255"},
                             componentName);
        sizes.push_back(size);
        total += size + 1;
    }
    if (total > MaxParamBufferSize)
        DatabaseErrorFmt(texts::SParamBufferTooLarge, {std::to_string(total), std::to_string(MaxParamBufferSize)},
                         componentName);
    buffer.Values.assign(size_t(total), 0);
    buffer.Descriptors.resize(sizes.size());
    size_t offset = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const TParam& param = params[int(i)];
        const uint8_t type = GetParamEngineType(param);
        TFieldDescriptor descriptor;
        descriptor.FieldNo = uint16_t(i + 1);
        descriptor.FieldName.Set(param.Name());
        descriptor.DataType = TEngineDataType(type);
        descriptor.StoredSize = uint8_t(sizes[i]);
        if (type == uint8_t(TEngineDataType::edtBCD))
            descriptor.StoredScale = 4;
        if (type == BlobType)
            descriptor.SubType = TEngineSubType(EngineSubTypeOf(param.DataType()));
        descriptor.ValueOffset = uint16_t(offset);
        descriptor.ToBytes(buffer.Descriptors[i].data());
        uint8_t* value = buffer.Values.data() + offset + 1;
        GetParamEngineValue(param, value, buffer.Blobs);
        bool present = !param.IsNull();
        if (present && type == StringType) {
            // Trailing blanks go; a string of blanks only is sent as NULL.
            size_t length = strnlen(reinterpret_cast<const char*>(value), size_t(sizes[i]));
            while (length > 0 && value[length - 1] == ' ')
                value[--length] = 0;
            present = length > 0;
        }
        buffer.Values[offset] = present ? 1 : 0;
        offset += size_t(sizes[i]) + 1;
    }
    return buffer;
}

} // namespace tarn
