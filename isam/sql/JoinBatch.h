// The driving table of a join read a batch of rows at a time and handed to
// the walk in the key order of the index its first link looks up: at the
// engine's default cache (two index pages, a few record pages) look-ups in
// the outer table's order read a leaf and a record page each, while
// look-ups in key order find the leaf and the record page of the last one
// still cached. Taken only where the statement's result does not depend on
// the order its joined rows come in.
#pragma once

#include "isam/base/CompiledExpression.h"
#include "isam/base/ExpToken.h"
#include "isam/engine/IndexTree.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

class TDataCursor;
class TDataQuery;
class TSourceTable;
class TTableJoin;

// An index of the cursor whose first key field is the field: its slot and
// key length.
bool FindLeadingIndex(TDataCursor& cursor, uint16_t fieldNo, uint8_t& slot, uint16_t& keyLength);

class TJoinBatch {
public:
    // The batch for the query's driving table; nullptr when the statement's
    // result could tell the order of its joined rows, or no link of the
    // driving table looks its inner rows up through an index.
    static std::unique_ptr<TJoinBatch> Build(TDataQuery& query);
    TJoinBatch(const TJoinBatch&) = delete;
    TJoinBatch& operator=(const TJoinBatch&) = delete;

    // The walk's first and next driving row, put in the table's record
    // buffer; false past the last.
    bool First(TSourceTable& table);
    bool Next(TSourceTable& table);
    // The index key of the row handed out last, as a look-up of the link
    // through the index in the given slot would build it from the row's
    // value; nullptr when the batch ordered by another link or index, or
    // the row had no key.
    const uint8_t* KeyFor(const TTableJoin& link, uint8_t slot) const;

private:
    TJoinBatch(const TTableJoin& link, TDataCursor& inner, uint16_t fieldNo, TEngineDataType type,
               const TExpToken* outerSide, TKeyCompare compare, uint8_t slot, uint16_t keyLength, size_t rowSize,
               size_t capacity);
    // Reads the next batch of the driving cursor and orders it; false when
    // the cursor had no more rows.
    bool Fill(TSourceTable& table);
    // The index key of the row in the table's record buffer; false when the
    // row's outer value finds no key (NULL or of another type).
    bool KeyOf(TSourceTable& table, uint8_t* key);
    void Take(TSourceTable& table);

    const TTableJoin& Link;
    TDataCursor& Inner;
    uint16_t FieldNo;
    TEngineDataType Type;
    const TExpToken* OuterSide;
    std::unique_ptr<TCompiledExpression> OuterProgram;
    TKeyCompare Compare;
    uint8_t Slot;
    uint16_t KeyLength;
    size_t RowSize;
    size_t Capacity;
    // A record of the inner table holding only the key's value.
    std::vector<uint8_t> KeyRecord;
    std::vector<uint8_t> Rows;
    std::vector<uint8_t> Keys;
    std::vector<uint8_t> HasKey;
    std::vector<uint32_t> Order;
    // A keyed row's place in the sort: its key's first bytes as a number.
    struct TLead {
        uint64_t Lead;
        uint32_t Row;
    };
    std::vector<TLead> Sorted;
    size_t Count = 0;
    size_t Taken = 0;
    bool CursorDone = false;
};

} // namespace tarn
