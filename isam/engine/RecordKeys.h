// The key layer of a table cursor: a record's keys across its table's
// indexes (building them, ordering them as each tree does, putting them in,
// taking them out and checking them against the keys already there) and the
// key batch of many appends in a row. The cursor owns it and tells it which
// table and fields it has open through the references of TKeyTableView; the
// layer never calls back into the cursor, whose record changes call it.
#pragma once

#include "isam/engine/FieldDescriptor.h"
#include "isam/engine/IndexTree.h"
#include "isam/engine/Restructure.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TDataTable;
class TFileCursor;

constexpr int32_t KeyBufferSize = 522;

// The cursor's members the key layer reads, named by reference: the layer
// sees every table the cursor opens and every field list it is given.
struct TKeyTableView {
    TDataTable* const& Table;
    const std::vector<TFieldDescriptor>& Descriptors;
    // The table's own fields while the cursor shows another field list (a
    // live SQL result); keys name table fields.
    const std::vector<TFieldDescriptor>& TableFieldCopies;
    const uint16_t& LanguageId;
    const uint16_t& SortId;

    TDataTable& TheTable() const { return *Table; }
    const std::vector<TFieldDescriptor>& TableFields() const
    {
        return TableFieldCopies.empty() ? Descriptors : TableFieldCopies;
    }
};

// Raises the engine error of the code naming an index of the cursor's table
// (with the cursor's table and database); it does not return.
using TKeyErrorRaiser = std::function<void(uint16_t code, const std::string& index)>;

// Answers a loss a long index operation is about to cause (see
// TDataLostHandler): continueRun false stops it, stopAsking true asks no more.
using TDataLostQuestion =
    std::function<void(TDataLossKind kind, const std::string& text, bool& continueRun, bool& stopAsking)>;

// Index 0 when the table has a primary key, then every secondary index; in
// place, as every record change asks for them.
class TKeyedSlots {
public:
    void Add(uint8_t slot) { slots_[count_++] = slot; }
    const uint8_t* begin() const { return slots_.data(); }
    const uint8_t* end() const { return slots_.data() + count_; }
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }

private:
    std::array<uint8_t, MaxSecondaryIndexes + 1> slots_{};
    size_t count_ = 0;
};

// The bytes of a slot's waiting keys, one after another. A long statement
// appends every key of every record it changes: one copy into room that
// grows by doubling and stays for the next interval, where a vector's range
// insert took its general path for each key.
class TKeyBytes {
public:
    void Append(const uint8_t* key, size_t length)
    {
        if (used_ + length > bytes_.size())
            Grow(used_ + length);
        std::memcpy(bytes_.data() + used_, key, length);
        used_ += length;
    }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return used_; }
    bool empty() const { return used_ == 0; }
    void clear() { used_ = 0; }

private:
    void Grow(size_t needed) { bytes_.resize(std::max(needed, bytes_.size() * 2)); }

    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

// The open key batch: per index slot the waiting keys, in key order, and
// their record numbers, with the slot's order and key length as they were
// when its first key came (no index changes its definition under a writer).
// A batch that takes removals also keeps, per slot, the keys of deleted
// records still to come out, in the order they came, and the new keys of
// changed records still to go in (an index that admits a key once checks
// each change against the tree, so its keys never wait); in "Sys Deleted"
// those are the deleted keys of the records taken out. New records' keys of
// an index that admits a key more than once wait with those insertions when
// they do not lie beyond the index's end, and so do the rest of that slot's
// keys until the flush.
struct TKeyBatch {
    bool Waits = true;
    bool Waiting = false;
    bool TakesRemovals = false;
    bool MovePending = false;
    // New records, a run of neighbours, not yet in the cursor's record sets
    // (none when UnfilteredLast is 0).
    int32_t UnfilteredFirst = 0, UnfilteredLast = 0;
    std::array<TKeyBytes, IndexSlotCount> Keys;
    std::array<std::vector<uint32_t>, IndexSlotCount> Records;
    std::array<TKeyBytes, IndexSlotCount> Removals;
    std::array<TKeyBytes, IndexSlotCount> Insertions;
    std::array<std::vector<uint32_t>, IndexSlotCount> InsertionRecords;
    // The slots whose keys of the new record KeysMayWait found away from
    // the index's end: AddWaitingKeys puts them with the insertions.
    std::bitset<IndexSlotCount> AwayFromEnd;
    std::array<TKeyCompare, IndexSlotCount> Compare;
    std::array<uint16_t, IndexSlotCount> KeyLength{};
};

class TRecordKeys {
public:
    // Every key a change builds fits one stride of this size.
    static constexpr size_t KeyStride = KeyBufferSize + 8;

    // reader: the cursor, as the trees' reads ask it about other processes.
    TRecordKeys(TFileCursor& reader, const TKeyTableView& view, TKeyErrorRaiser raise);
    TRecordKeys(const TRecordKeys&) = delete;
    TRecordKeys& operator=(const TRecordKeys&) = delete;

    // Orders and trees. The slot's order, its collated rule built once and
    // kept while the descriptor, the table's fields and the collation stay
    // as they were.
    TKeyCompare CompareOf(uint8_t slot) const;
    TIndexTree TreeOf(uint8_t slot);
    // Writes the slot's KeyLength bytes from a record buffer.
    void Build(const uint8_t* record, uint8_t slot, uint8_t* key) const;
    // The key Build makes of a record that holds `stored` (a value in its
    // stored layout; nullptr for NULL) in field fieldNo and nothing in any
    // other field, without the record: a join's look-ups build one a row.
    // False where the index has a computed field, whose value only the
    // record's computation gives.
    bool BuildOfValue(uint8_t slot, uint16_t fieldNo, const uint8_t* stored, uint8_t* key) const;
    TKeyedSlots KeyedSlots() const;
    // The keyed slots whose keys may differ between the two records: all
    // but those whose key fields' stored bytes are the same, with the same
    // record id, which makes their keys the same.
    TKeyedSlots MayDiffer(const uint8_t* a, const uint8_t* b) const;
    // The fields (1-based) a statement's changes write; the indexes of none
    // of them keep their keys, which no row of it then compares. Empty:
    // any field may change.
    void LimitChangesTo(const std::vector<uint16_t>& fields);
    // The name an error gives the slot's index.
    std::string IndexNameOf(uint8_t slot) const;

    // One key of one index.
    void Insert(uint8_t slot, const uint8_t* key, int32_t recordNumber);
    bool Exists(uint8_t slot, const uint8_t* key);
    // 8965 when the key is not in the index.
    void RemoveExisting(uint8_t slot, const uint8_t* key);
    void Replace(uint8_t slot, const uint8_t* oldKey, const uint8_t* newKey, int32_t recordNumber);
    // The key is in an index that admits it only once.
    bool IsDuplicate(uint8_t slot, const uint8_t* key);
    [[noreturn]] void RaiseViolation(uint8_t slot) const;
    [[noreturn]] void RaiseIndexError(uint16_t code, const std::string& index) const;

    // A record's keys across its indexes.
    // The keys of a new record, one stride each in the order of the slots,
    // kept for its inserts to take again (building a key walks every key
    // field); the buffer is the layer's, so that no append takes a heap
    // block of its own.
    uint8_t* BuildAll(const uint8_t* record, const TKeyedSlots& slots);
    const uint8_t* Built() const { return built_.data(); }
    // The built key of one of those slots, or nullptr.
    const uint8_t* BuiltKeyOf(const TKeyedSlots& slots, uint8_t slot) const;
    // 9729 naming the first index that already holds its built key.
    void CheckBuilt(const TKeyedSlots& slots);
    void InsertBuilt(const TKeyedSlots& slots, int32_t recordNumber);
    // Takes every keyed index's entry of a record out (8965 for one missing).
    void RemoveAll(const uint8_t* record);
    // A record that changes: the slots whose keys differ, each key built
    // once and kept for ReplaceChanged; with check, 9729 for a new key an
    // index already holds.
    TKeyedSlots FindChanged(const uint8_t* newRecord, const uint8_t* oldRecord, bool check);
    void ReplaceChanged(const TKeyedSlots& changed, int32_t recordNumber);
    // ReplaceChanged for the slots whose keys may not wait in the batch;
    // returns the others, whose pairs AddWaitingChanges adds once the rest
    // of the change has gone through (the caller asks only when some wait:
    // every changed row passes there).
    TKeyedSlots ReplaceUniqueChanged(const TKeyedSlots& changed, int32_t recordNumber);
    void AddWaitingChanges(const TKeyedSlots& changed, const TKeyedSlots& waiting, int32_t recordNumber);
    // Takes out of every keyed index but `except` whatever entry it holds of
    // the record: a rebuilt index may not hold it yet.
    void DropAll(const uint8_t* record, uint8_t except);
    // Fills an empty index with the keys of every live record of the
    // table. A key the index already holds is a loss the question may
    // accept; without a question or an accepting answer, 9729. The records
    // of accepted repeats come back for their owner to discard.
    std::vector<int32_t> FillIndex(uint8_t slot, const TDataLostQuestion& ask, const std::string& name);

    // The key batch (see TDataCursor::BeginKeyBatch).
    TKeyBatch* Batch() const { return batch_.get(); }
    void BeginBatch() { batch_ = std::make_unique<TKeyBatch>(); }
    void EndBatch() { batch_.reset(); }
    // Whether a new record's keys (those BuildAll built for the slots, then
    // the deleted-records key) may wait: each beyond the end of its index,
    // or in an index that admits a key more than once.
    bool KeysMayWait(const TKeyedSlots& slots, const uint8_t* deletedKey);
    void AddWaitingKeys(const TKeyedSlots& slots, const uint8_t* deletedKey, int32_t recordNumber);
    // Whether a deleted record's keys may wait in the batch; then they are
    // built (BuildAll) and, once the record is gone, added as removals,
    // with its live key in "Sys Deleted", whose deleted key waits as an
    // insertion (WaitingDeletedRecords names the records it marks gone).
    bool RemovalsMayWait() const;
    void AddWaitingRemovals(const TKeyedSlots& slots, const uint8_t* liveKey, const uint8_t* deletedKey,
                            int32_t recordNumber);
    // The records whose deleted keys wait: gone, though the deleted range
    // of "Sys Deleted" does not show them yet. Null without any.
    const std::vector<uint32_t>* WaitingDeletedRecords() const;
    // Whether a slot's changed keys may wait (see TKeyBatch).
    bool ChangeMayWait(uint8_t slot) const;
    // Takes the waiting removals out and puts the waiting keys into their
    // trees, under the caller's write lock.
    void InsertWaitingKeys();

private:
    // The slot's key of the values valueOf(field, value) gives its fields
    // (false from it: no key).
    template <typename ValueOf>
    bool BuildFromValues(uint8_t slot, int32_t recordId, uint8_t* key, const ValueOf& valueOf) const;
    bool KeyGoesLast(uint8_t slot, const uint8_t* key);
    void KeepSlotOrder(uint8_t slot);
    void RemoveWaitingKeys(uint8_t slot);
    void InsertWaitingChanges(uint8_t slot);
    void AddWaitingKey(uint8_t slot, const uint8_t* key, int32_t recordNumber);

    TFileCursor& reader_;
    TKeyTableView view_;
    TKeyErrorRaiser raise_;
    // What a kept collated order was built from.
    struct TKeptKeyOrder {
        bool Built = false;
        std::array<uint8_t, 55> Definition{};
        // Type and key size of each key field.
        std::array<uint32_t, MaxIndexFields> FieldShapes{};
        uint16_t Language = 0, Sort = 0;
        TKeyCompare Compare;
    };
    mutable std::array<TKeptKeyOrder, IndexSlotCount> keptKeyOrders_;
    // The keys BuildAll built; those of a change, two strides per slot (the
    // new key, then the old one) in slot order.
    std::vector<uint8_t> built_;
    std::vector<uint8_t> changed_;
    bool changesLimited_ = false;
    std::bitset<IndexSlotCount> changeable_;
    std::unique_ptr<TKeyBatch> batch_;
};

} // namespace tarn
