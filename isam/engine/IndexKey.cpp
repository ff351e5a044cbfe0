// Key building over the field key segments: the segment encoders decide the
// byte form of each value; this file places the segments, the null flags and
// the record id.
#include "isam/engine/IndexKey.h"

#include "isam/base/KeyEncoding.h"
#include "isam/base/LocaleCompare.h"
#include "isam/engine/FieldKeys.h"

#include <algorithm>
#include <cstring>

namespace tarn {

uint16_t IndexKeyLength(std::span<const TFieldDescriptor> keyFields, bool unique)
{
    int32_t length = unique ? 0 : RecordIdKeyLength;
    for (const TFieldDescriptor& field : keyFields)
        length += GetKeySize(field) + 1;
    return static_cast<uint16_t>(length);
}

void BuildIndexKey(const TIndexDescriptor& descriptor, std::span<const TKeyFieldValue> values, int32_t recordId,
                   uint16_t languageId, uint16_t sortId, uint8_t* key)
{
    const uint16_t keyLength = descriptor.KeyLength;
    std::memset(key, 0, keyLength);
    const int32_t idBytes = descriptor.Unique ? 0 : RecordIdKeyLength;
    int32_t pos = 0;
    const size_t fieldCount = std::min<size_t>(values.size(), MaxIndexFields);
    for (size_t i = 0; i < fieldCount; ++i) {
        const TFieldDescriptor& field = *values[i].Field;
        const int32_t segment = GetKeySize(field) + 1;
        // A key that cannot hold the segment would be written past its end.
        if (pos + segment > keyLength - idBytes)
            break;
        const bool descending = !descriptor.Descending && descriptor.FieldDescending[i] != 0;
        if (values[i].Value) {
            key[pos] = 1;
            FieldValueToKey(field, values[i].Value, key + pos, descriptor.CaseInsensitive != 0, descending,
                            languageId, sortId);
        } else if (descending && languageId == 0) {
            // A null keeps its zeros but, like a value, turns round in a
            // descending field of language 0.
            const int32_t run = field.DataType == TEngineDataType::edtString ? segment - 1 : segment;
            InvertKeyBytes(key + pos, static_cast<uint8_t>(run));
        }
        pos += segment;
    }
    if (idBytes && keyLength >= RecordIdKeyLength)
        IntegerToKey(recordId, key + keyLength - RecordIdKeyLength);
}

void BuildDeletedKey(uint8_t status, int32_t recordId, uint8_t* key)
{
    key[0] = status;
    IntegerToKey(recordId, key + 1);
}

void BuildTextKey(uint16_t fieldNumber, const std::string& word, int32_t recordId, uint16_t languageId,
                  uint16_t sortId, uint8_t* key)
{
    std::memset(key, 0, TextKeyLength);
    key[0] = 1;
    WordToKey(fieldNumber, key + 1);
    std::string upper = word.substr(0, std::min<size_t>(word.find('\0'), TextKeyWordLength));
    UpperCaseWithLocale(languageId, sortId, upper);
    upper.resize(std::min<size_t>(upper.size(), TextKeyWordLength));
    std::memcpy(key + TextKeyWordOffset, upper.data(), upper.size());
    IntegerToKey(recordId, key + TextKeyRecordIdOffset);
}

} // namespace tarn
