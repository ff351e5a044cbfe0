// ORDER BY ... TOP n kept while the rows are read. Instead of writing every
// row into the result table and sorting it all to keep n, the n best rows
// so far are held in a bounded heap ordered by the record sort's own keys
// (SortKeys.h): the rows, their order and their ties are those of the sort.
// A tie falls to the row read first, as the sort's tie-breaker (the record
// id, given in append order) does. The kept rows are then written in their
// order, and the ORDER BY sort that follows finds them in order already.
//
// A table read through an index instead of in record order gives its rows
// in another order, so there the tie-breaker is the row's record number:
// its place in record order, where the read of every row would have met
// it. When the index also gives the order of the leading sort fields, the
// reading stops as soon as no later row can be kept.
#pragma once

#include "isam/base/KeyEncoding.h"
#include "isam/engine/SortKeys.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarn {

class TDataQuery;
class TSourceTable;

class TTopRows {
public:
    // Whether the ordering may keep n rows while reading. Not when it must
    // go through the sort of every row: no ORDER BY with TOP (at least 1)
    // of its own, grouping, DISTINCT, UNION, blob columns (their values
    // belong to the rows written), an auto-increment sort column (ordered
    // by the id a written row gets), rows streamed elsewhere, or more rows
    // than the heap may hold.
    static bool Applies(const TDataQuery& query, const std::vector<TFieldDescriptor>& orderFields);
    // Null where it does not apply.
    static std::unique_ptr<TTopRows> Make(TDataQuery& query, std::vector<TFieldDescriptor> orderFields);

    TTopRows(TSortKeyRules rules, int32_t limit, uint16_t recordSize);

    // The rows come through an index of a table read alone: tied rows go by
    // record number; with orderedFields above 0 the rows come in the order
    // of that many leading sort fields.
    void ReadThroughIndex(size_t orderedFields);

    enum class TOffer : uint8_t {
        KeepReading,
        // No later row can be kept: the reading may stop.
        Done,
        // The row comes before the one read last: the index does not give
        // the sort's order, and what was kept cannot be trusted.
        OutOfOrder,
    };
    // Finds where the first sort field's value stands in a source row
    // before the result row is filled (after the query planned its fill),
    // so that CannotEnter may turn rows away unfilled. Only where filling
    // a row can neither fail nor compute anything: every column a plain
    // copy or read of a source column, no BCD (whose damage the fill
    // reports), the first sort field a number, date or time copied as its
    // bytes.
    void FindLeadColumn(const TDataQuery& query);
    // The heap is full and the current source row's first sort field alone
    // places it after the worst row kept: offering it would change nothing.
    // The row still counts as offered.
    bool CannotEnter();
    // Offers a row of the result; recordNumber is the record number of the
    // table row it was made from.
    TOffer Add(const uint8_t* row, int32_t recordNumber);
    // Appends the kept rows to the result table in sort order: the run's
    // last use of the heap.
    void Write(TDataQuery& query);

    // Whether the rows come in the order of leading sort fields, so that
    // the reading may stop (ReadThroughIndex with orderedFields above 0).
    bool StopsEarly() const { return !orderedRules_.Fields.empty(); }
    // The rows still to be kept before none can be added without another
    // going: every row read until then is offered, and so are the rows that
    // tie with the last of them on the ordered fields.
    int32_t RowsWanted() const { return limit_ - static_cast<int32_t>(heap_.size()); }

private:
    uint8_t* KeyOf(int32_t slot) { return keys_.data() + size_t(slot) * keyLength_; }
    uint8_t* RowOf(int32_t slot) { return rows_.data() + size_t(slot) * recordSize_; }
    bool Less(const uint8_t* a, const uint8_t* b) const
    {
        if (asBytes_)
            return KeyBytesOrder(a, b, keyLength_) < 0;
        return CompareSortKeys(rules_, a, b, true) == TCompareResult::cmpLess;
    }

    const TSortKeyRules rules_;
    const uint16_t keyLength_;
    const bool asBytes_;
    const uint16_t recordSize_;
    const int32_t limit_;
    // The tie-breaker of the next row: rows count from 1 in reading order.
    int32_t sequence_ = 0;
    bool tieByRecord_ = false;
    // The leading sort fields the reading order gives, and the key of the
    // row read last; both empty without such an order.
    TSortKeyRules orderedRules_;
    std::vector<uint8_t> previous_;
    std::vector<uint8_t> keys_;
    std::vector<uint8_t> rows_;
    // Slots as a heap whose top is the worst row kept.
    std::vector<int32_t> heap_;
    // The key of the row being offered.
    std::vector<uint8_t> candidate_;
    // Where FindLeadColumn found the first sort field in a source row (no
    // table: not found), the first field's rules, and the segment built
    // from that row.
    const TSourceTable* leadTable_ = nullptr;
    uint32_t leadOffset_ = 0;
    TSortKeyRules leadRules_;
    std::vector<uint8_t> leadSegment_;
    // A whole-number, date or time first field, whose key segments order
    // as their null flags and numbers do: the worst kept row's flag and
    // number, read once each time the heap changes, are compared with the
    // source row's without a key segment built.
    bool leadNumber_ = false;
    bool worstKnown_ = false;
    bool worstNull_ = false;
    int64_t worstNumber_ = 0;
    // The first field's flag and number at `flag` in a row of its layout.
    bool ReadLead(const uint8_t* flag, int64_t& number) const;
};

} // namespace tarn
