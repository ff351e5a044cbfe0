// Sort keys of records: what the record sort orders by, built and compared
// in one place so that whoever picks rows in the sort's order (the sort
// itself, and the SQL engine's bounded TOP) picks them exactly alike.
#pragma once

#include "isam/base/CompareResult.h"
#include "isam/engine/FieldDescriptor.h"

#include <cstdint>
#include <vector>

namespace tarn {

struct TSortKeyRules {
    // Each field carries its direction in SortDescending.
    std::vector<TFieldDescriptor> Fields;
    bool UpperCase = false;
    uint16_t LanguageId = 0;
    uint16_t SortId = 0;
};

// Per field its flag byte and key segment, then the 4-byte tie-breaker.
constexpr uint16_t SortTieBreakerSize = 4;
uint16_t SortKeyLength(const std::vector<TFieldDescriptor>& fields);

// The key of a record buffer (its header included) whose record id is the
// tie-breaker; `key` holds SortKeyLength bytes.
void BuildSortKey(const TSortKeyRules& rules, const uint8_t* record, int32_t recordId, uint8_t* key);

// The first field's flag byte and key segment alone, from a stored value
// behind its null flag (`flag`) laid out as that field's: what a key built
// by BuildSortKey begins with, for a test that may settle a row's place
// before its whole key is built. Not for an auto-increment field, whose
// value is its record's id.
void BuildLeadSortSegment(const TSortKeyRules& rules, const uint8_t* flag, uint8_t* segment);

// Field by field, strings of a table with a language by its collation;
// equal fields fall to the tie-breaker when it is asked for.
TCompareResult CompareSortKeys(const TSortKeyRules& rules, const uint8_t* a, const uint8_t* b, bool withTieBreaker);

// Whether CompareSortKeys orders two keys as memcmp orders their bytes, all
// SortKeyLength of them (the first SortKeyLength - SortTieBreakerSize
// without the tie-breaker): so without a language, where every segment is
// compared byte for byte, and with one when no field is a text or descending.
bool SortKeysCompareAsBytes(const TSortKeyRules& rules);

} // namespace tarn
