// Sort keys of records; see SortKeys.h.
#include "isam/engine/SortKeys.h"

#include "isam/base/KeyEncoding.h"
#include "isam/base/LocaleCompare.h"
#include "isam/engine/FieldKeys.h"
#include "isam/engine/Record.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarn {

uint16_t SortKeyLength(const std::vector<TFieldDescriptor>& fields)
{
    int32_t length = SortTieBreakerSize;
    for (const TFieldDescriptor& field : fields)
        length += GetKeySize(field) + 1;
    return static_cast<uint16_t>(length);
}

namespace {

// One field's flag byte and key segment from its stored value (`stored`
// points at the value; `flag` is its null flag).
void BuildFieldSegment(const TSortKeyRules& rules, const TFieldDescriptor& field, uint8_t flag, const uint8_t* stored,
                       uint8_t* segment)
{
    segment[0] = flag;
    // Only a text's key may read past its stored bytes (up to its
    // terminator); every other key reads the stored bytes alone.
    std::array<uint8_t, 256> value;
    if (field.DataType == TEngineDataType::edtString) {
        value.fill(0);
        std::memcpy(value.data(), stored, field.StoredSize);
        stored = value.data();
    }
    FieldValueToKey(field, stored, segment, rules.UpperCase, field.SortDescending != 0, rules.LanguageId,
                    rules.SortId);
}

} // namespace

void BuildSortKey(const TSortKeyRules& rules, const uint8_t* record, int32_t recordId, uint8_t* key)
{
    std::memset(key, 0, SortKeyLength(rules.Fields));
    size_t position = 0;
    for (const TFieldDescriptor& field : rules.Fields) {
        // An auto-increment column's value is its record's id.
        const bool autoInc = field.DataType == TEngineDataType::edtInteger && field.SubType == TEngineSubType::estAutoInc;
        const uint8_t* stored = autoInc ? record + RecordIdOffset : record + field.ValueOffset + 1;
        BuildFieldSegment(rules, field, autoInc ? 1 : record[field.ValueOffset], stored, key + position);
        position += GetKeySize(field) + 1u;
    }
    IntegerToKey(recordId, key + position);
}

void BuildLeadSortSegment(const TSortKeyRules& rules, const uint8_t* flag, uint8_t* segment)
{
    const TFieldDescriptor& field = rules.Fields.front();
    std::memset(segment, 0, GetKeySize(field) + 1u);
    // A null's bytes are whatever its row left there; a filled result row
    // holds zeros, and so does the key built from it.
    static const std::array<uint8_t, 256> nullValue{};
    BuildFieldSegment(rules, field, flag[0], flag[0] == 0 ? nullValue.data() : flag + 1, segment);
}

TCompareResult CompareSortKeys(const TSortKeyRules& rules, const uint8_t* a, const uint8_t* b, bool withTieBreaker)
{
    size_t position = 0;
    for (const TFieldDescriptor& field : rules.Fields) {
        const uint16_t segment = static_cast<uint16_t>(GetKeySize(field) + 1);
        const bool descending = field.SortDescending != 0;
        TCompareResult result;
        if (rules.LanguageId != 0 && field.DataType == TEngineDataType::edtString) {
            result = CompareKeyBuffers(a + position, b + position, 1, descending);
            if (result == TCompareResult::cmpEqual) {
                result = CompareTextWithLocale(rules.LanguageId, rules.SortId,
                                               reinterpret_cast<const char*>(a + position + 1),
                                               reinterpret_cast<const char*>(b + position + 1), GetKeySize(field),
                                               false);
                if (descending)
                    result = static_cast<TCompareResult>(-static_cast<int8_t>(result));
            }
        } else {
            result = CompareKeyBuffers(a + position, b + position, segment, rules.LanguageId != 0 && descending);
        }
        if (result != TCompareResult::cmpEqual)
            return result;
        position += segment;
    }
    if (!withTieBreaker)
        return TCompareResult::cmpEqual;
    return CompareKeyBuffers(a + position, b + position, SortTieBreakerSize, false);
}

bool SortKeysCompareAsBytes(const TSortKeyRules& rules)
{
    return rules.LanguageId == 0 || std::none_of(rules.Fields.begin(), rules.Fields.end(), [](const TFieldDescriptor& field) {
               return field.DataType == TEngineDataType::edtString || field.SortDescending != 0;
           });
}

} // namespace tarn
