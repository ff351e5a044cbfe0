// The next record of a walk in record order taken straight from the bytes
// the walk's last transfer read ahead. Most steps of a scan end there, and
// the usual step's work around that copy (a read section with its look at
// the headers on disk, the walk's read plan, a record of the file's filled
// and copied again) cost several times the copy.
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/Record.h"

namespace tarn {

bool TDataCursor::StepWithinTransfer(uint8_t* buffer)
{
    // Bytes already read need no look at the headers on disk: without
    // strict detection another opener's change is looked for only when a
    // read must go to the disk, which the next transfer does. A change of
    // this process's moved the table's counters past the cursor's own, and
    // its write forgot the transfer; either leaves the step to the usual way.
    if (!BitmapNavigation || !IsRecordOrder() || Bof || Eof || !CurrentRecord || !Opened || !Table ||
        Directory.Session().StrictChangeDetection() || CountersDiffer())
        return false;
    int32_t recordNumber = CurrentRecord->RecordNo;
    int32_t counter = 0;
    if (!VisibleRecords->FindNextSet(recordNumber, 1, counter))
        return false;
    TDataFile& data = Table->DataFile();
    const uint8_t* bytes = data.WalkedBytes(recordNumber);
    if (!bytes)
        return false;
    CurrentRecord->File = &data;
    CurrentRecord->RecordNo = recordNumber;
    CurrentRecord->LoadFrom(bytes);
    CurrentRecordId = recordNumber;
    RecordSequence = VisibleBefore(recordNumber) + 1;
    if (buffer)
        CopyCurrentRecord(buffer);
    return true;
}

} // namespace tarn
