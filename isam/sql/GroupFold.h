// GROUP BY folded while the rows are read. Each result row's group is found
// by its group key in a hash table and the row is folded into that group's
// row at once, so the result table receives one row per group, in the order
// of the group keys, instead of every row to be sorted and folded after.
// The rows, their values and their order are those of the fold in the
// record sort: a group's row starts as its first row read, later rows are
// folded in the order they are read, and groups whose keys the sort finds
// equal are the groups whose key bytes are equal here.
#pragma once

#include "isam/engine/FieldDescriptor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TDataQuery;

class TGroupFold {
public:
    // Null when the grouping must go through the sort: a running sum runs
    // across the groups in key order, a text grouped under a language other
    // than 0 is equal by its collation rather than by its bytes, an
    // auto-increment key is its row's own, and blob columns belong to the
    // rows written.
    static std::unique_ptr<TGroupFold> Make(TDataQuery& query, std::vector<TFieldDescriptor> fields);

    TGroupFold(TDataQuery& query, std::vector<TFieldDescriptor> fields, uint16_t recordSize);

    // Folds one result row; false once the groups would take more than the
    // fold's memory, leaving the grouping to the sort.
    bool Add(uint8_t* row);
    // Appends the groups in key order, each finished (averages) and
    // filtered (HAVING) as the sort does; a limit (negative: none) counts
    // the rows kept.
    void Write(int32_t limit);

private:
    void BuildKey(const uint8_t* row);
    // The slot holding the group of that key, or the empty slot where it
    // would go.
    int32_t* FindSlot(const uint8_t* key);
    void Grow();

    TDataQuery& query_;
    const std::vector<TFieldDescriptor> fields_;
    const uint16_t recordSize_;
    // The key of the row being folded; every key has its length.
    std::string key_;
    // Open addressing over the groups: each slot a group number or -1,
    // kept at most half full.
    std::vector<int32_t> slots_;
    int32_t groupCount_ = 0;
    // Group n's key and row at n times their lengths.
    std::vector<uint8_t> keys_;
    std::vector<uint8_t> rows_;
};

} // namespace tarn
