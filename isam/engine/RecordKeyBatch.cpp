// The key batch of many appends in a row: keys that lie beyond every key of
// their index wait in key order and go in at the tree's right end a leaf at
// a time. Keys that would land anywhere else end the waiting, since only at
// the right end does a key's place need no search.
#include "isam/engine/DataTable.h"
#include "isam/engine/RecordKeys.h"

namespace tarn {

bool TRecordKeys::KeysMayWait(const TKeyedSlots& slots, const uint8_t* deletedKey)
{
    // Outside a transaction every append reaches the files at once, and its
    // keys with it.
    if (!batch_->Waits || !view_.TheTable().InTransaction())
        return false;
    bool last = true;
    const uint8_t* keys = built_.data();
    for (uint8_t slot : slots) {
        last = last && KeyGoesLast(slot, keys);
        keys += KeyStride;
    }
    batch_->Waits = last && KeyGoesLast(DeletedIndexSlot, deletedKey);
    return batch_->Waits;
}

bool TRecordKeys::KeyGoesLast(uint8_t slot, const uint8_t* key)
{
    TKeyBatch& batch = *batch_;
    const std::vector<uint8_t>& waiting = batch.Keys[slot];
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
    batch_->Keys[slot].insert(batch_->Keys[slot].end(), key, key + keyLength);
    batch_->Records[slot].push_back(static_cast<uint32_t>(recordNumber));
    batch_->Waiting = true;
}

void TRecordKeys::AddWaitingKeys(const TKeyedSlots& slots, const uint8_t* deletedKey, int32_t recordNumber)
{
    const uint8_t* waiting = built_.data();
    for (uint8_t slot : slots) {
        AddWaitingKey(slot, waiting, recordNumber);
        waiting += KeyStride;
    }
    AddWaitingKey(DeletedIndexSlot, deletedKey, recordNumber);
}

void TRecordKeys::InsertWaitingKeys()
{
    TKeyBatch& batch = *batch_;
    batch.Waiting = false;
    try {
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
    } catch (...) {
        // The transaction can only roll back now: nothing is to go in later.
        for (auto& keys : batch.Keys)
            keys.clear();
        for (auto& records : batch.Records)
            records.clear();
        throw;
    }
}

} // namespace tarn
