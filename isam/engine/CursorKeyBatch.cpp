// The key batch of many appends in a row: keys that lie beyond every key of
// their index wait in key order and go in at the tree's right end a leaf at
// a time. Keys that would land anywhere else end the waiting, since only at
// the right end does a key's place need no search.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexKeeper.h"

namespace tarn {

void TDataCursor::BeginKeyBatch()
{
    CheckOpen();
    if (IsRemote() || keyBatch_)
        return;
    keyBatch_ = std::make_unique<TKeyBatch>();
}

bool TDataCursor::KeysMayWait(const TKeyedSlots& slots, const uint8_t* keys, size_t stride, const uint8_t* deletedKey)
{
    // Outside a transaction every append reaches the files at once, and its
    // keys with it.
    if (!keyBatch_->Waits || !Table->InTransaction())
        return false;
    bool last = true;
    for (uint8_t slot : slots) {
        last = last && KeyGoesLast(slot, keys);
        keys += stride;
    }
    keyBatch_->Waits = last && KeyGoesLast(DeletedIndexSlot, deletedKey);
    return keyBatch_->Waits;
}

bool TDataCursor::KeyGoesLast(uint8_t slot, const uint8_t* key)
{
    TKeyBatch& batch = *keyBatch_;
    const std::vector<uint8_t>& waiting = batch.Keys[slot];
    if (waiting.empty()) {
        batch.Compare[slot] = KeyCompareOf(slot);
        batch.KeyLength[slot] = Table->IndexFile().Header().Descriptors[slot].KeyLength;
        return TreeOf(slot).LiesBeyondEnd(key);
    }
    return batch.Compare[slot](waiting.data() + waiting.size() - batch.KeyLength[slot], key) < 0;
}

void TDataCursor::AddWaitingKey(uint8_t slot, const uint8_t* key, int32_t recordNumber)
{
    const size_t keyLength = keyBatch_->KeyLength[slot];
    keyBatch_->Keys[slot].insert(keyBatch_->Keys[slot].end(), key, key + keyLength);
    keyBatch_->Records[slot].push_back(static_cast<uint32_t>(recordNumber));
    keyBatch_->Waiting = true;
}

void TDataCursor::FilterAppendedRecord(int32_t recordNumber, const uint8_t* record, bool waited)
{
    bool unwatched = keyBatch_ && waited && BitmapNavigation && !RangeActive;
    for (const auto& filter : Filters)
        unwatched = unwatched && !filter->Active;
    TKeyBatch* batch = unwatched ? keyBatch_.get() : nullptr;
    if (batch && batch->UnfilteredLast != 0 && recordNumber == batch->UnfilteredLast + 1) {
        batch->UnfilteredLast = recordNumber;
        return;
    }
    // The records before it come first, as they were appended first.
    FilterUnfilteredRecords();
    if (!batch)
        return FilterRecordChanged(recordNumber, record);
    batch->UnfilteredFirst = batch->UnfilteredLast = recordNumber;
}

void TDataCursor::FilterUnfilteredRecords()
{
    if (!keyBatch_ || keyBatch_->UnfilteredLast == 0)
        return;
    const int32_t first = keyBatch_->UnfilteredFirst, last = keyBatch_->UnfilteredLast;
    keyBatch_->UnfilteredFirst = keyBatch_->UnfilteredLast = 0;
    FilterRecordsAppended(first, last);
}

void TDataCursor::InsertWaitingKeys()
{
    TKeyBatch& batch = *keyBatch_;
    batch.Waiting = false;
    try {
        for (int slot = 0; slot < IndexSlotCount; ++slot) {
            std::vector<uint32_t>& records = batch.Records[static_cast<size_t>(slot)];
            if (records.empty())
                continue;
            SelectIndexSlot(static_cast<uint8_t>(slot));
            TreeOf(static_cast<uint8_t>(slot))
                .AppendBeyondEnd(batch.Keys[static_cast<size_t>(slot)].data(), records.data(),
                                 static_cast<int32_t>(records.size()));
            batch.Keys[static_cast<size_t>(slot)].clear();
            records.clear();
        }
    } catch (...) {
        // The transaction can only roll back now: nothing is to go in later.
        for (auto& keys : batch.Keys)
            keys.clear();
        for (auto& records : batch.Records)
            records.clear();
        throw;
    }
}

void TDataCursor::FlushKeyBatch()
{
    if (!keyBatch_)
        return;
    // Whatever becomes of the keys, the records are in the file's buffers.
    FilterUnfilteredRecords();
    if (!keyBatch_->Waiting)
        return;
    // Keys wait only inside a transaction: its commit writes them, and no
    // journal of a single change is needed.
    LockForWrite();
    try {
        const TIndexKeeper keeper(*this);
        InsertWaitingKeys();
        FlushBuffers(true, false, false, true, false);
    } catch (...) {
        FailRecordChange(true);
        UnlockForWrite();
        throw;
    }
    UnlockForWrite();
    if (!keyBatch_->MovePending)
        return;
    keyBatch_->MovePending = false;
    TSavedPosition none;
    AfterRecordChange(none, true);
}

void TDataCursor::EndKeyBatch()
{
    if (!keyBatch_)
        return;
    try {
        FlushKeyBatch();
    } catch (...) {
        keyBatch_.reset();
        throw;
    }
    keyBatch_.reset();
}

} // namespace tarn
