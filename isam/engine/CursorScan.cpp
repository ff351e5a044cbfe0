// A scan of the visible records that hands each record's bytes to its
// reader straight from the data file's buffers, for readers that keep what
// they need of every record of a table at once.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/Record.h"

namespace tarn {

bool TDataCursor::ScanVisibleRecords(const std::function<bool(const uint8_t* record, size_t size)>& take,
                                     int32_t block)
{
    CheckOpen();
    if (IsRemote() || !Table || !BitmapNavigation || !VisibleRecords || !IsRecordOrder() || block < 1)
        return false;
    TDataFile& data = Table->DataFile();
    int32_t recordNumber = 0;
    // While every record is visible (no record deleted, no filter), the
    // next visible record is the one after: it is not searched for in the
    // bitmap. Which holds is looked at again whenever the bitmap changes.
    const TRecordsBitmap* countedBitmap = nullptr;
    uint64_t countedVersion = 0;
    bool everyRecord = false;
    // The next visible record; false after the last.
    const auto nextRecord = [&] {
        const TRecordsBitmap& visible = *VisibleRecords;
        if (&visible != countedBitmap || visible.Version != countedVersion) {
            countedBitmap = &visible;
            countedVersion = visible.Version;
            everyRecord = visible.CountSet() == visible.RecordCount;
        }
        if (everyRecord) {
            if (recordNumber >= visible.RecordCount)
                return false;
            ++recordNumber;
            return true;
        }
        int32_t counter = 0;
        return visible.FindNextSet(recordNumber, 1, counter);
    };
    // One run of records; false when the scan cannot go on.
    const auto readRun = [&](bool& more) {
        for (int32_t i = 0; i < block; ++i) {
            if (!nextRecord()) {
                more = false;
                return true;
            }
            // Most of a scan's records are taken in place from the read-ahead
            // buffer; the others (the first of each transfer, any this opener
            // changed) through a record of the file's.
            if (const uint8_t* bytes = data.WalkedBytes(recordNumber)) {
                if (!take(bytes, data.GetRecordSize()))
                    return false;
                continue;
            }
            TRecord* record = nullptr;
            if (!data.GetWalkRecord(this, recordNumber, 1, *VisibleRecords, VisibleRecordCount, record) ||
                !record)
                return false;
            // A visible record that is not live is for the stepping reads to
            // deal with as they do.
            bool goOn = record->GetStatus() == RecordLive;
            try {
                goOn = goOn && take(record->Data(), data.GetRecordSize());
            } catch (...) {
                data.ReleaseRecord(record);
                throw;
            }
            data.ReleaseRecord(record);
            if (!goOn)
                return false;
        }
        return true;
    };
    for (bool more = true; more;) {
        // The first run looks at the headers on disk as a walk's start does;
        // the later ones only when they must read from disk.
        BeginRead(recordNumber == 0);
        bool read = false;
        try {
            read = readRun(more);
        } catch (...) {
            try {
                EndRead();
            } catch (...) {
                // The read's own failure is the one reported.
            }
            throw;
        }
        EndRead();
        if (!read)
            return false;
    }
    return true;
}

} // namespace tarn
