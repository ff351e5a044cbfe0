// The key batch of many appends in a row: keys that lie beyond every key of
// their index wait in key order and go in at the tree's right end a leaf at
// a time. In an index that admits a key more than once, a new key clashes
// with none wherever it lands: such keys wait as well, and go in sorted, a
// leaf at a time, after the right-end runs. A key that would land anywhere
// else in an index that admits it once ends the waiting, since only at the
// right end does its check need no search.
// The keys of records a long DELETE takes out wait as well, and come out of
// each tree in key order when the batch is flushed: the records of a walk in
// record order have their keys all over a secondary index, and taken out one
// by one they would each read their leaf again through a cache of a page or
// two; in key order each leaf is read once and left while it is still cached.
// So do the deleted keys those records leave in "Sys Deleted", which a walk
// in record order brings in record order, not the tree's.
// A long UPDATE's changed keys wait the same way, the old key as a removal
// and the new one as an insertion, in indexes that may hold a key more than
// once: in one that admits it once, each change is checked against the tree,
// which must then hold every earlier change of the statement.
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/RecordKeys.h"

#include <algorithm>

namespace tarn {

namespace {

// Puts waiting keys in the tree's order (compare answers -1, 0 or 1). The
// keys of a walk in record order often come in that order already, or in
// its reverse: a key that grows with the record number (a counter, a date
// of entry, the live and deleted keys of "Sys Deleted" in their descending
// tree), which one pass finds without a sort. Keys already in order keep
// the order they came in among equals, as one insertion after another
// would leave them.
template <typename T, typename Compare> void SortInKeyOrder(std::vector<T>& items, const Compare& compare)
{
    const auto before = [&](const T& a, const T& b) { return compare(a, b) < 0; };
    if (std::is_sorted(items.begin(), items.end(), before))
        return;
    const auto notAfter = [&](const T& a, const T& b) { return compare(a, b) <= 0; };
    if (std::adjacent_find(items.begin(), items.end(), notAfter) == items.end()) {
        std::reverse(items.begin(), items.end());
        return;
    }
    std::sort(items.begin(), items.end(), before);
}

} // namespace

bool TRecordKeys::KeysMayWait(const TKeyedSlots& slots, const uint8_t* deletedKey)
{
    // Outside a transaction every append reaches the files at once, and its
    // keys with it; but for a statement's result, which nobody else reads
    // while the statement fills it.
    TDataTable& table = view_.TheTable();
    if (!batch_->Waits || !(table.InTransaction() || table.PrivateResult()))
        return false;
    TKeyBatch& batch = *batch_;
    batch.AwayFromEnd.reset();
    bool fits = true;
    const uint8_t* keys = built_.data();
    for (uint8_t slot : slots) {
        // Once a slot's keys go with the insertions, the rest follow them:
        // the right-end run goes in first, so no key after it may lie below.
        const bool away = !batch.Insertions[slot].empty() || !KeyGoesLast(slot, keys);
        if (away && !ChangeMayWait(slot)) {
            fits = false;
            break;
        }
        batch.AwayFromEnd[slot] = away;
        keys += KeyStride;
    }
    batch.Waits = fits && KeyGoesLast(DeletedIndexSlot, deletedKey);
    return batch.Waits;
}

bool TRecordKeys::KeyGoesLast(uint8_t slot, const uint8_t* key)
{
    TKeyBatch& batch = *batch_;
    const TKeyBytes& waiting = batch.Keys[slot];
    if (waiting.empty()) {
        batch.Compare[slot] = CompareOf(slot);
        batch.KeyLength[slot] = view_.TheTable().IndexFile().Header().Descriptors[slot].KeyLength;
        return TreeOf(slot).LiesBeyondEnd(key);
    }
    return batch.Compare[slot](waiting.data() + waiting.size() - batch.KeyLength[slot], key) < 0;
}

void TRecordKeys::AddWaitingKey(uint8_t slot, const uint8_t* key, int32_t recordNumber)
{
    const size_t keyLength = batch_->KeyLength[slot];
    batch_->Keys[slot].Append(key, keyLength);
    batch_->Records[slot].push_back(static_cast<uint32_t>(recordNumber));
    batch_->Waiting = true;
}

void TRecordKeys::AddWaitingKeys(const TKeyedSlots& slots, const uint8_t* deletedKey, int32_t recordNumber)
{
    TKeyBatch& batch = *batch_;
    const uint8_t* waiting = built_.data();
    for (uint8_t slot : slots) {
        if (batch.AwayFromEnd[slot]) {
            KeepSlotOrder(slot);
            const size_t length = batch.KeyLength[slot];
            batch.Insertions[slot].Append(waiting, length);
            batch.InsertionRecords[slot].push_back(static_cast<uint32_t>(recordNumber));
        } else {
            AddWaitingKey(slot, waiting, recordNumber);
        }
        waiting += KeyStride;
    }
    AddWaitingKey(DeletedIndexSlot, deletedKey, recordNumber);
}

bool TRecordKeys::RemovalsMayWait() const
{
    // Outside a transaction every change reaches the files at once.
    return batch_ && batch_->TakesRemovals && view_.TheTable().InTransaction();
}

void TRecordKeys::KeepSlotOrder(uint8_t slot)
{
    TKeyBatch& batch = *batch_;
    if (!batch.Keys[slot].empty() || !batch.Removals[slot].empty())
        return;
    batch.Compare[slot] = CompareOf(slot);
    batch.KeyLength[slot] = view_.TheTable().IndexFile().Header().Descriptors[slot].KeyLength;
}

void TRecordKeys::AddWaitingRemovals(const TKeyedSlots& slots, const uint8_t* liveKey, const uint8_t* deletedKey,
                                     int32_t recordNumber)
{
    const auto wait = [&](uint8_t slot, const uint8_t* key) {
        KeepSlotOrder(slot);
        TKeyBytes& removals = batch_->Removals[slot];
        removals.Append(key, batch_->KeyLength[slot]);
    };
    const uint8_t* built = built_.data();
    for (uint8_t slot : slots) {
        wait(slot, built);
        built += KeyStride;
    }
    wait(DeletedIndexSlot, liveKey);
    // Taken row by row, each deleted key would descend to the front of the
    // deleted range on its own; in key order they go in a leaf at a time.
    TKeyBytes& insertions = batch_->Insertions[DeletedIndexSlot];
    insertions.Append(deletedKey, DeletedKeyLength);
    batch_->InsertionRecords[DeletedIndexSlot].push_back(static_cast<uint32_t>(recordNumber));
    batch_->Waiting = true;
}

const std::vector<uint32_t>* TRecordKeys::WaitingDeletedRecords() const
{
    if (!batch_ || batch_->InsertionRecords[DeletedIndexSlot].empty())
        return nullptr;
    return &batch_->InsertionRecords[DeletedIndexSlot];
}

bool TRecordKeys::ChangeMayWait(uint8_t slot) const
{
    return slot != PrimaryIndexSlot && slot < DeletedIndexSlot && slot < TextIndexSlot &&
           view_.TheTable().IndexFile().Header().Descriptors[slot].Unique == 0;
}

TKeyedSlots TRecordKeys::ReplaceUniqueChanged(const TKeyedSlots& changed, int32_t recordNumber)
{
    TKeyedSlots waiting;
    const uint8_t* next = changed_.data();
    for (uint8_t slot : changed) {
        if (ChangeMayWait(slot))
            waiting.Add(slot);
        else
            Replace(slot, next + KeyStride, next, recordNumber);
        next += 2 * KeyStride;
    }
    return waiting;
}

void TRecordKeys::AddWaitingChanges(const TKeyedSlots& changed, const TKeyedSlots& waiting, int32_t recordNumber)
{
    TKeyBatch& batch = *batch_;
    const uint8_t* next = changed_.data();
    const uint8_t* waits = waiting.begin();
    for (uint8_t slot : changed) {
        if (waits != waiting.end() && *waits == slot) {
            ++waits;
            KeepSlotOrder(slot);
            const size_t length = batch.KeyLength[slot];
            batch.Removals[slot].Append(next + KeyStride, length);
            batch.Insertions[slot].Append(next, length);
            batch.InsertionRecords[slot].push_back(static_cast<uint32_t>(recordNumber));
        }
        next += 2 * KeyStride;
    }
    batch.Waiting = true;
}

void TRecordKeys::InsertWaitingChanges(uint8_t slot)
{
    TKeyBatch& batch = *batch_;
    TKeyBytes& keys = batch.Insertions[slot];
    std::vector<uint32_t>& records = batch.InsertionRecords[slot];
    const size_t length = batch.KeyLength[slot];
    if (records.empty() || length == 0)
        return;
    std::vector<uint32_t> order(records.size());
    for (uint32_t at = 0; at < order.size(); ++at)
        order[at] = at;
    const TKeyCompare& compare = batch.Compare[slot];
    SortInKeyOrder(order, [&](uint32_t a, uint32_t b) {
        return compare(keys.data() + a * length, keys.data() + b * length);
    });
    std::vector<const uint8_t*> sorted(order.size());
    std::vector<uint32_t> numbers(order.size());
    for (size_t at = 0; at < order.size(); ++at) {
        sorted[at] = keys.data() + order[at] * length;
        numbers[at] = records[order[at]];
    }
    TreeOf(slot).InsertKeys(sorted, numbers);
    keys.clear();
    records.clear();
}

void TRecordKeys::RemoveWaitingKeys(uint8_t slot)
{
    TKeyBatch& batch = *batch_;
    TKeyBytes& removals = batch.Removals[slot];
    const size_t length = batch.KeyLength[slot];
    if (removals.empty() || length == 0)
        return;
    std::vector<const uint8_t*> order(removals.size() / length);
    for (size_t at = 0; at < order.size(); ++at)
        order[at] = removals.data() + at * length;
    const TKeyCompare& compare = batch.Compare[slot];
    SortInKeyOrder(order, [&](const uint8_t* a, const uint8_t* b) { return compare(a, b); });
    if (TreeOf(slot).RemoveKeys(order) != order.size())
        RaiseIndexError(TARN_INDEXCORRUPT, IndexNameOf(slot));
    removals.clear();
}

void TRecordKeys::InsertWaitingKeys()
{
    TKeyBatch& batch = *batch_;
    batch.Waiting = false;
    try {
        // The removals first: what goes in is the keys of other records.
        // Then the runs beyond each index's end, which removals leave
        // beyond it and sorted insertions could pass.
        for (int slot = 0; slot < IndexSlotCount; ++slot)
            RemoveWaitingKeys(static_cast<uint8_t>(slot));
        for (int slot = 0; slot < IndexSlotCount; ++slot) {
            std::vector<uint32_t>& records = batch.Records[static_cast<size_t>(slot)];
            if (records.empty())
                continue;
            TreeOf(static_cast<uint8_t>(slot))
                .AppendBeyondEnd(batch.Keys[static_cast<size_t>(slot)].data(), records.data(),
                                 static_cast<int32_t>(records.size()));
            batch.Keys[static_cast<size_t>(slot)].clear();
            records.clear();
        }
        for (int slot = 0; slot < IndexSlotCount; ++slot)
            InsertWaitingChanges(static_cast<uint8_t>(slot));
    } catch (...) {
        // The transaction can only roll back now: nothing is to go in later.
        for (auto& keys : batch.Keys)
            keys.clear();
        for (auto& records : batch.Records)
            records.clear();
        for (auto& removals : batch.Removals)
            removals.clear();
        for (auto& keys : batch.Insertions)
            keys.clear();
        for (auto& records : batch.InsertionRecords)
            records.clear();
        throw;
    }
}

} // namespace tarn
