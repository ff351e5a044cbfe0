// A join link whose inner row is found by looking up one key in a unique
// index of the inner table, for each outer row: a few pages' keys instead
// of the filter the nested loop would set up over the whole table.
#pragma once

#include "isam/base/CompiledExpression.h"
#include "isam/base/ExpToken.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

class TDataCursor;
class TTableJoin;

class TIndexLookup {
public:
    // The lookup for a link whose condition is one equality of a
    // whole-number column of the inner table, alone in a unique index, with
    // the outer table's value; nullptr when the link is of another shape or
    // the inner cursor has filters of its own or computed fields (the key's
    // read passes by both).
    static std::unique_ptr<TIndexLookup> Build(const TTableJoin& link);
    // Gives the cursor back its index.
    ~TIndexLookup();
    TIndexLookup(const TIndexLookup&) = delete;
    TIndexLookup& operator=(const TIndexLookup&) = delete;

    // Reads the inner row of the outer row's key into the inner table's
    // record buffer: a NULL finds the key of a NULL, a whole number of
    // another width the key it converts to exactly. False when the outer
    // value is of another type or out of the key type's range, which the
    // filter compares by its own rules.
    bool Probe(const TTableJoin& link);
    // Whether the last probe found a row.
    bool Found() const { return RowFound; }

private:
    TIndexLookup(TDataCursor& cursor, uint8_t slot, uint16_t fieldNo, TEngineDataType type, size_t recordSize);

    TDataCursor& Cursor;
    uint8_t SavedIndex;
    uint16_t FieldNo;
    TEngineDataType Type;
    // A record holding only the key's value, from which the key is built.
    std::vector<uint8_t> KeyRecord;
    // The outer side of the equality, compiled over the outer row.
    std::unique_ptr<TCompiledExpression> OuterProgram;
    bool RowFound = false;
    bool Probed = false;
};

} // namespace tarn
