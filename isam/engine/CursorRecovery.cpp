// Taking over a table whose writer died inside a change: the records are
// checked, their free chain and blob chains mended from what the records
// say, and every index is built again from the records, as for an index
// file that was missing. What the records themselves cannot vouch for is
// refused with an engine error naming the table.
#include "isam/engine/DataCursor.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexBulkLoad.h"
#include "isam/engine/IndexKey.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarn {

void TDataCursor::RecoverInterruptedChange()
{
    // The write lock was taken when the table claimed the change.
    try {
        TDataFile& data = Table->DataFile();
        TIndexFile& index = Table->IndexFile();
        std::vector<uint16_t> blobOffsets;
        for (uint16_t n = 1; n <= data.GetFieldCount(); ++n) {
            const TFieldDescriptor field = data.GetDescriptor(n);
            if (field.DataType == TEngineDataType::edtBlob)
                blobOffsets.push_back(field.ValueOffset);
        }
        // The rebuilt text index keeps its rules; they live in the index
        // file that is about to be emptied.
        const bool textRulesStored = index.GetParameterPageNumber(TextIndexSlot) != 0;
        LoadTextParams();

        const int32_t total = data.GetRecordCount();
        std::vector<uint8_t> deleted(static_cast<size_t>(total) + 1);
        std::vector<std::pair<int32_t, int32_t>> blobReferences;
        int32_t highestId = 0;
        for (int32_t n = 1; n <= total; ++n) {
            TRecord* record = nullptr;
            if (!data.GetRecord(nullptr, n, true, false, 1, record) || !record)
                RaiseCursorError(TARN_FILECORRUPT);
            const uint8_t status = record->GetStatus();
            int32_t ownNumber = 0;
            std::memcpy(&ownNumber, record->Data() + 1, 4);
            const bool sound = status == RecordLive ? ownNumber == n : status == RecordDeleted;
            if (sound && status == RecordLive) {
                highestId = std::max(highestId, record->GetRecordId());
                for (uint16_t offset : blobOffsets) {
                    const uint8_t* area = record->Data() + offset;
                    int32_t first = 0, blobId = 0;
                    std::memcpy(&first, area + 1, 4);
                    std::memcpy(&blobId, area + 5, 4);
                    if (area[0] != 0 && first != 0)
                        blobReferences.emplace_back(first, blobId);
                }
            }
            deleted[static_cast<size_t>(n)] = status == RecordDeleted;
            data.ReleaseRecord(record);
            if (!sound)
                RaiseCursorError(TARN_FILECORRUPT);
        }
        if (highestId > data.GetLastAutoInc())
            data.SetLastAutoInc(highestId);

        // A free chain that leads anywhere but through deleted records is
        // laid again through all of them, in record order.
        bool chainSound = true;
        std::vector<uint8_t> visited(static_cast<size_t>(total) + 1);
        for (int32_t n = data.GetHeader().FreeRecordHead; n != 0 && chainSound;) {
            if (n < 0 || n > total || !deleted[static_cast<size_t>(n)] || visited[static_cast<size_t>(n)]) {
                chainSound = false;
                break;
            }
            visited[static_cast<size_t>(n)] = 1;
            TRecord* record = nullptr;
            data.GetRecord(nullptr, n, false, false, 1, record);
            n = record->GetLink();
            data.ReleaseRecord(record);
        }
        if (!chainSound) {
            int32_t head = 0;
            for (int32_t n = total; n >= 1; --n) {
                if (!deleted[static_cast<size_t>(n)])
                    continue;
                TRecord* record = nullptr;
                data.GetRecord(nullptr, n, false, false, 1, record);
                if (record->GetLink() != head)
                    record->SetLink(head);
                data.ReleaseRecord(record);
                head = n;
            }
            data.SetFreeRecordHead(head);
        }
        if (Table->HasBlobFields() && Table->BlobFile().IsOpen)
            Table->BlobFile().RecoverChains(blobReferences);

        // Every index again from the records.
        index.EmptyIndexes(true);
        std::vector<uint8_t> key(KeyBufferSize + 8);
        std::vector<TIndexEntry> deletedEntries;
        int32_t live = 0;
        const TKeyedSlots slots = Keys.KeyedSlots();
        for (int32_t n = 1; n <= total; ++n) {
            TRecord* record = nullptr;
            data.GetRecord(nullptr, n, true, false, 1, record);
            try {
                TIndexEntry entry;
                entry.Key.resize(DeletedKeyLength);
                BuildDeletedKey(record->GetStatus(), record->GetRecordId(), entry.Key.data());
                entry.RecordNo = n;
                deletedEntries.push_back(std::move(entry));
                if (record->GetStatus() == RecordLive) {
                    ++live;
                    for (uint8_t slot : slots) {
                        Keys.Build(record->Data(), slot, key.data());
                        // Two live records with one unique key: the
                        // records themselves disagree.
                        if (Keys.IsDuplicate(slot, key.data()))
                            RaiseCursorError(TARN_INDEXCORRUPT);
                        Keys.Insert(slot, key.data(), n);
                    }
                    Words.AddRecordWords(record->Data(), n);
                }
            } catch (...) {
                data.ReleaseRecord(record);
                throw;
            }
            data.ReleaseRecord(record);
        }
        std::stable_sort(deletedEntries.begin(), deletedEntries.end(),
                         [](const TIndexEntry& a, const TIndexEntry& b) { return a.Key < b.Key; });
        LoadSortedEntries(index, DeletedIndexSlot, deletedEntries);
        index.SetRecordCount(live);
        // The data header goes last and takes the mark off.
        Table->WriteBuffers(false, true, false, true, true);
        if (textRulesStored) {
            TextParamsChanged = true;
            WriteTextParams();
        }
    } catch (...) {
        Table->DropBuffers(false, true);
        Table->EndWriteLock();
        throw;
    }
    Table->EndWriteLock();
    SaveChangeCounters();
}

} // namespace tarn
