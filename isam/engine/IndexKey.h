// Index keys as the index pages store them: the key of a record in a
// secondary or primary index (a flag byte and a sortable value per key
// field, the record id last in a non-unique index), and the keys of the two
// internal indexes, "Sys Deleted" and "Sys Text".
#pragma once

#include "isam/engine/FieldDescriptor.h"
#include "isam/engine/IndexHeader.h"

#include <cstdint>
#include <span>
#include <string>

namespace tarn {

// One key field of a record: its descriptor and its value in stored layout
// (nullptr for a null value). Built with both members: a record change
// keeps room for every key field of an index on the stack, and members
// left to zero would cost each key built that room's zeroing.
struct TKeyFieldValue {
    const TFieldDescriptor* Field;
    const uint8_t* Value;
};

// Bytes a field takes in an index key: its stored size and the flag byte.
int32_t IndexKeySegmentSize(const TFieldDescriptor& field);

// Sum over the fields of (stored size + 1), plus the record id when not unique.
uint16_t IndexKeyLength(std::span<const TFieldDescriptor> keyFields, bool unique);

// Writes descriptor.KeyLength bytes. Field i descends when the index
// ascends and FieldDescending[i] is set; in language 0 its bytes are then
// stored inverted, flag byte included, so the whole key compares as bytes.
void BuildIndexKey(const TIndexDescriptor& descriptor, std::span<const TKeyFieldValue> values, int32_t recordId,
                   uint16_t languageId, uint16_t sortId, uint8_t* key);

// Key order over n bytes: language 0 compares bytes (reversed for a
// descending index); a language compares field by field, texts in its
// collation (ignoring case in a case-insensitive index, whose keys hold the
// upper-cased texts), everything else as bytes, each field reversed when it or
// the index descends; bytes past the fields (the record id) compare last.
// -1, 0 or 1.
int CompareIndexKeys(const TIndexDescriptor& descriptor, std::span<const TFieldDescriptor> keyFields,
                     const uint8_t* a, const uint8_t* b, int32_t n, uint16_t languageId, uint16_t sortId);

// 5 bytes: the record's status byte, then its id.
void BuildDeletedKey(uint8_t status, int32_t recordId, uint8_t* key);

// 68 bytes: 1, the field number, the word upper-cased in the table language
// (at most 61 characters, zero-padded), the record id.
void BuildTextKey(uint16_t fieldNumber, const std::string& word, int32_t recordId, uint16_t languageId,
                  uint16_t sortId, uint8_t* key);

} // namespace tarn
