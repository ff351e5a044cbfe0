// The cursor's side of the key batch (whose keys the key layer keeps, see
// RecordKeyBatch.cpp): opening and closing it, the flush under the write
// lock, and the record sets' upkeep of appended records put off to it.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexKeeper.h"

namespace tarn {

void TDataCursor::BeginKeyBatch(bool removals)
{
    CheckOpen();
    if (IsRemote() || Keys.Batch())
        return;
    Keys.BeginBatch();
    Keys.Batch()->TakesRemovals = removals;
}

void TDataCursor::FilterAppendedRecord(int32_t recordNumber, const uint8_t* record, bool waited)
{
    bool unwatched = Keys.Batch() && waited && BitmapNavigation && !RangeActive;
    for (const auto& filter : Filters)
        unwatched = unwatched && !filter->Active;
    TKeyBatch* batch = unwatched ? Keys.Batch() : nullptr;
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
    TKeyBatch* batch = Keys.Batch();
    if (!batch || batch->UnfilteredLast == 0)
        return;
    const int32_t first = batch->UnfilteredFirst, last = batch->UnfilteredLast;
    batch->UnfilteredFirst = batch->UnfilteredLast = 0;
    FilterRecordsAppended(first, last);
}

void TDataCursor::FlushKeyBatch()
{
    if (!Keys.Batch())
        return;
    // Whatever becomes of the keys, the records are in the file's buffers.
    FilterUnfilteredRecords();
    if (!Keys.Batch()->Waiting)
        return;
    // Keys wait only inside a transaction, whose commit writes them, or in a
    // statement's result, which no other opener reads: no journal of a
    // single change is needed.
    LockForWrite();
    try {
        const TIndexKeeper keeper(*this);
        Keys.InsertWaitingKeys();
        FlushBuffers(true, false, false, true, false);
    } catch (...) {
        FailRecordChange(true);
        UnlockForWrite();
        throw;
    }
    UnlockForWrite();
    if (!Keys.Batch()->MovePending)
        return;
    Keys.Batch()->MovePending = false;
    TSavedPosition none;
    AfterRecordChange(none, true);
}

void TDataCursor::EndKeyBatch()
{
    if (!Keys.Batch())
        return;
    try {
        FlushKeyBatch();
    } catch (...) {
        Keys.EndBatch();
        throw;
    }
    Keys.EndBatch();
}

} // namespace tarn
