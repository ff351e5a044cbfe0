// Key segments by field type. Cardinals and extended floats get sortable
// encodings like every other number: copied in their little-endian stored
// form their bytes would not sort by value, and indexes on such fields would
// return records out of order.
#include "isam/engine/FieldKeys.h"

#include "isam/base/KeyEncoding.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/Rounding.h"

#include <cstring>
#include <string>

namespace tarn {

namespace {

template <typename T>
T Load(const uint8_t* value)
{
    T result;
    std::memcpy(&result, value, sizeof(T));
    return result;
}

void CardinalToKey(uint32_t value, uint8_t* key)
{
    for (int i = 3; i >= 0; --i) {
        key[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

void StringToKey(const TFieldDescriptor& field, const uint8_t* value, uint8_t* key, bool upperCase,
                 uint16_t languageId, uint16_t sortId)
{
    const size_t size = field.StoredSize;
    if (size == 0)
        return;
    std::string text(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), size));
    if (upperCase)
        UpperCaseWithLocale(languageId, sortId, text);
    // Casing may lengthen a text; the last byte always stays the terminator.
    if (text.size() > size - 1)
        text.resize(size - 1);
    std::memcpy(key, text.data(), text.size());
    std::memset(key + text.size(), 0, size - text.size());
}

} // namespace

void ExtendedToKey(const uint8_t* value, uint8_t* key)
{
    // Stored little-endian: 8 mantissa bytes, then sign and exponent.
    for (int i = 0; i < ExtendedValueSize; ++i)
        key[i] = value[ExtendedValueSize - 1 - i];
    bool allZero = (key[0] & 0x7F) == 0;
    for (int i = 1; i < ExtendedValueSize && allZero; ++i)
        allZero = key[i] == 0;
    if (allZero)
        key[0] = 0; // -0 keys as 0
    if (key[0] & 0x80)
        InvertKeyBytes(key, ExtendedValueSize);
    else
        key[0] |= 0x80;
}

void FieldValueToKey(const TFieldDescriptor& field, const uint8_t* value, uint8_t* key, bool upperCase,
                     bool descending, uint16_t languageId, uint16_t sortId)
{
    uint8_t* segment = key + 1;
    switch (field.DataType) {
    case TEngineDataType::edtString:
        StringToKey(field, value, segment, upperCase, languageId, sortId);
        break;
    case TEngineDataType::edtDate:
    case TEngineDataType::edtInteger:
    case TEngineDataType::edtTime:
        IntegerToKey(Load<int32_t>(value), segment);
        break;
    case TEngineDataType::edtBoolean:
        // Any non-zero value reads as True, so every True keys as 1.
        WordToKey(Load<uint16_t>(value) != 0 ? 1 : 0, segment);
        break;
    case TEngineDataType::edtWord:
        WordToKey(Load<uint16_t>(value), segment);
        break;
    case TEngineDataType::edtSmallInt:
        SmallIntToKey(Load<int16_t>(value), segment);
        break;
    case TEngineDataType::edtFloat:
    case TEngineDataType::edtTimeStamp:
        FloatToKey(Load<double>(value), segment);
        break;
    case TEngineDataType::edtBCD:
        CurrencyToKey(BcdToCurrency(Load<TBcd>(value)).Raw(), segment);
        break;
    case TEngineDataType::edtLargeInt:
        LargeIntToKey(Load<int64_t>(value), segment);
        break;
    case TEngineDataType::edtCardinal:
        CardinalToKey(Load<uint32_t>(value), segment);
        break;
    case TEngineDataType::edtExtended:
        ExtendedToKey(value, segment);
        break;
    default:
        // Blob references, bytes and varbytes: raw bytes already sort as bytes.
        std::memcpy(segment, value, field.StoredSize);
        break;
    }
    if (descending && languageId == 0) {
        const uint8_t keySize = GetKeySize(field);
        // A string's inverted run ends one byte early: its last value byte is
        // the terminator, the same in every key.
        const unsigned run = field.DataType == TEngineDataType::edtString ? keySize : keySize + 1u;
        InvertKeyBytes(key, static_cast<uint8_t>(run));
    }
}

} // namespace tarn
