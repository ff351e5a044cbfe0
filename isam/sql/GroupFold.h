// GROUP BY and DISTINCT folded while the rows are read. Each result row's
// group is found by its group key in a hash table and the row is folded
// into that group's row at once, so the result table receives one row per
// group, in the order of the group keys, instead of every row to be sorted
// and folded after (DISTINCT is a grouping by every column with nothing to
// fold). The rows, their values and their order are those of the fold in
// the record sort: a group's row starts as its first row read, later rows
// are folded in the order they are read, and groups whose keys the sort
// finds equal are the groups whose key bytes are equal here. A text under a
// table language keys by its collation key, so texts the language finds
// equal (in accents, say) are one group, ordered as the language orders.
// A row is looked up by its identity: per field either its flag and stored
// bytes, where equal bytes are exactly equal sort keys (whole numbers,
// dates, times, bytes), or its sort key segment; the sort key itself is
// built once per new group, for the order the groups are written in.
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
    // across the groups in key order, a text grouped under a language whose
    // collation gives no keys, an auto-increment key is its row's own, and
    // blob columns belong to the rows written.
    static std::unique_ptr<TGroupFold> Make(TDataQuery& query, std::vector<TFieldDescriptor> fields);

    TGroupFold(TDataQuery& query, std::vector<TFieldDescriptor> fields, uint16_t recordSize);

    // Folds one result row, `times` over where it stands for as many rows
    // alike; false once the groups would take more than the fold's memory,
    // leaving the grouping to the sort. A row that starts a group becomes
    // the group's record in place.
    bool Add(uint8_t* row, int64_t times = 1);
    // Appends the groups in key order, each finished (averages) and
    // filtered (HAVING) as the sort does; a limit (negative: none) counts
    // the rows kept. The fold's last use.
    void Write(int32_t limit);

private:
    // How a field enters the identity: its flag and stored bytes, or its
    // sort key segment.
    struct TPart {
        uint16_t Offset;
        uint16_t Length;
        bool Stored;
        // The field read as a key segment, or a run's first.
        uint16_t Field;
    };
    void BuildIdentity(const uint8_t* row);
    void AppendKeySegment(const TFieldDescriptor& field, const uint8_t* row, std::string& key);
    const uint8_t* KeyOf(int32_t group) const { return keys_.data() + keyStarts_[size_t(group)]; }
    size_t KeyLength(int32_t group) const { return keyStarts_[size_t(group) + 1] - keyStarts_[size_t(group)]; }
    const uint8_t* OrderKeyOf(int32_t group) const { return orderKeys_.data() + orderStarts_[size_t(group)]; }
    size_t OrderKeyLength(int32_t group) const
    {
        return orderStarts_[size_t(group) + 1] - orderStarts_[size_t(group)];
    }
    // The slot holding the group of that key, or the empty slot where it
    // would go.
    int32_t* FindSlot(const uint8_t* key, size_t length);
    void Grow();

    TDataQuery& query_;
    const std::vector<TFieldDescriptor> fields_;
    const uint16_t recordSize_;
    // Whether a text keys by its language's collation key, whose length
    // varies; otherwise every key has one length.
    const bool collated_;
    std::vector<TPart> parts_;
    // The identity of the row being folded, its sort key (built for a new
    // group only), and a text's collation key.
    std::string identity_;
    std::string key_;
    std::string textKey_;
    // Open addressing over the groups: each slot a group number or -1,
    // kept at most half full.
    std::vector<int32_t> slots_;
    int32_t groupCount_ = 0;
    // Group n's identity from keyStarts_[n] to keyStarts_[n + 1], its sort
    // key from orderStarts_[n] to orderStarts_[n + 1]; its row at n times
    // the record size.
    std::vector<uint8_t> keys_;
    std::vector<size_t> keyStarts_{0};
    std::vector<uint8_t> orderKeys_;
    std::vector<size_t> orderStarts_{0};
    std::vector<uint8_t> rows_;
    // A row that starts a group for several alike, as it came.
    std::vector<uint8_t> alike_;
};

} // namespace tarn
