// Key building over the field key segments: the segment encoders decide the
// byte form of each value; this file places the segments, the null flags and
// the record id. Every field takes its stored size + 1 bytes in an index key,
// as the header check counts them; a BCD's 8-byte currency key leaves the
// rest of its 35 bytes zero.
#include "isam/engine/IndexKey.h"

#include "isam/base/KeyEncoding.h"
#include "isam/base/LocaleCompare.h"
#include "isam/engine/FieldKeys.h"

#include <algorithm>
#include <cstring>

namespace tarn {

int32_t IndexKeySegmentSize(const TFieldDescriptor& field) { return field.StoredSize + 1; }

uint16_t IndexKeyLength(std::span<const TFieldDescriptor> keyFields, bool unique)
{
    int32_t length = unique ? 0 : RecordIdKeyLength;
    for (const TFieldDescriptor& field : keyFields)
        length += IndexKeySegmentSize(field);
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
        const int32_t segment = IndexKeySegmentSize(field);
        // A key that cannot hold the segment would be written past its end.
        if (pos + segment > keyLength - idBytes)
            break;
        const bool descending = !descriptor.Descending && descriptor.FieldDescending[i] != 0;
        if (values[i].Value) {
            key[pos] = 1;
            FieldValueToKey(field, values[i].Value, key + pos, descriptor.CaseInsensitive != 0, false, languageId,
                            sortId);
        }
        if (descending && languageId == 0) {
            // The whole segment turns round, flag byte and nulls included; a
            // string's last byte is its terminator, the same in every key.
            const int32_t run = field.DataType == TEngineDataType::edtString ? segment - 1 : segment;
            InvertKeyBytes(key + pos, static_cast<uint8_t>(run));
        }
        pos += segment;
    }
    if (idBytes && keyLength >= RecordIdKeyLength)
        IntegerToKey(recordId, key + keyLength - RecordIdKeyLength);
}

int CompareIndexKeys(const TIndexDescriptor& descriptor, std::span<const TFieldDescriptor> keyFields,
                     const uint8_t* a, const uint8_t* b, int32_t n, uint16_t languageId, uint16_t sortId)
{
    const auto signOf = [](TCompareResult result) { return static_cast<int>(result); };
    if (languageId == 0)
        return signOf(CompareKeyBuffers(a, b, static_cast<uint16_t>(n), descriptor.Descending != 0));
    // Case-insensitive keys hold upper-cased texts; comparing them
    // case-insensitively is the comparison filters use on the same texts.
    const bool caseInsensitive = descriptor.CaseInsensitive != 0;
    int32_t pos = 0;
    const size_t fieldCount = std::min<size_t>(keyFields.size(), MaxIndexFields);
    for (size_t i = 0; i < fieldCount && pos < n; ++i) {
        const TFieldDescriptor& field = keyFields[i];
        const bool descending = descriptor.Descending != 0 || descriptor.FieldDescending[i] != 0;
        int result = 0;
        if (field.DataType == TEngineDataType::edtString) {
            result = signOf(CompareKeyBuffers(a + pos, b + pos, 1, descending));
            const int32_t length = std::min<int32_t>(field.StoredSize, n - pos - 1);
            if (result == 0 && length > 0) {
                // Both texts end within their segment, so reading to the
                // terminator stays inside the key.
                result = signOf(CompareTextWithLocale(languageId, sortId, reinterpret_cast<const char*>(a + pos + 1),
                                                      reinterpret_cast<const char*>(b + pos + 1),
                                                      static_cast<size_t>(length), caseInsensitive));
                if (descending)
                    result = -result;
            }
            pos += std::max<int32_t>(length, 0) + 1;
        } else {
            const int32_t length = std::min<int32_t>(IndexKeySegmentSize(field), n - pos);
            result = signOf(CompareKeyBuffers(a + pos, b + pos, static_cast<uint16_t>(length), descending));
            pos += length;
        }
        if (result != 0)
            return result;
    }
    if (pos < n)
        return signOf(CompareKeyBuffers(a + pos, b + pos, static_cast<uint16_t>(n - pos), descriptor.Descending != 0));
    return 0;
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
