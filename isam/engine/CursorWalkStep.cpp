// The next record of a walk in record order taken straight from the bytes
// the walk's last transfer read ahead. Most steps of a scan end there, and
// the usual step's work around that copy (a read section with its look at
// the headers on disk, the walk's read plan, a record of the file's filled
// and copied again) cost several times the copy.
#include "isam/base/RecordsBitmap.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/Record.h"

namespace tarn {

namespace {

// Whether record n is a member, where that takes no search (a scan's next
// member is most often the next record); false for a listed set, whose
// members are then found by the bitmap's own search.
bool MemberWithoutSearch(const TRecordsBitmap& set, int32_t n)
{
    if (n < 1 || n > set.RecordCount)
        return false;
    if (set.Form == TBitmapForm::bfAll)
        return true;
    if (set.Form != TBitmapForm::bfWords)
        return false;
    const auto bit = static_cast<uint32_t>(n - 1);
    return (set.Bits[bit / 32] >> (bit % 32) & 1u) != 0;
}

} // namespace

bool TDataCursor::StepToNextInTransfer()
{
    // Bytes already read need no look at the headers on disk: without
    // strict detection another opener's change is looked for only when a
    // read must go to the disk, which the next transfer does. A change of
    // this process's moved the table's counters past the cursor's own, and
    // its write forgot the transfer; either leaves the step to the usual way.
    if (!BitmapNavigation || Bof || Eof || !CurrentRecord || !Opened || !Table ||
        (IndexNumber != RecordOrderIndex && !IsRecordOrder()) || Directory.Session().StrictChangeDetection() ||
        CountersDiffer())
        return false;
    const int32_t from = CurrentRecord->RecordNo;
    int32_t recordNumber = from + 1;
    if (!MemberWithoutSearch(*VisibleRecords, recordNumber)) {
        recordNumber = from;
        int32_t counter = 0;
        if (!VisibleRecords->FindNextSet(recordNumber, 1, counter))
            return false;
    }
    TDataFile& data = Table->DataFile();
    const uint8_t* bytes = data.WalkedBytes(recordNumber);
    if (!bytes)
        return false;
    CurrentRecord->File = &data;
    CurrentRecord->RecordNo = recordNumber;
    CurrentRecord->LoadLiveFrom(bytes, data.GetRecordSize());
    CurrentRecordId = recordNumber;
    // The step passed no member between the record it stood on and this
    // one: where the count last made stands on that record and it is a
    // member, this one's count is one more, without counting the bits.
    TCountedRecord& counted = CountedRecord;
    if (counted.Bitmap == VisibleRecords && counted.Version == VisibleRecords->Version && counted.RecordNo == from &&
        MemberWithoutSearch(*VisibleRecords, from)) {
        counted.RecordNo = recordNumber;
        ++counted.Before;
        RecordSequence = counted.Before + 1;
    } else {
        RecordSequence = VisibleBefore(recordNumber) + 1;
    }
    return true;
}

bool TDataCursor::StepWithinTransfer(uint8_t* buffer)
{
    if (!StepToNextInTransfer())
        return false;
    if (buffer)
        CopyCurrentRecord(buffer);
    return true;
}

const uint8_t* TDataCursor::NextRecordInPlace()
{
    // Computed fields live only in a caller's buffer, past the stored bytes.
    if (HasComputedFields || IsRemote())
        return nullptr;
    CheckOpen();
    return StepToNextInTransfer() ? CurrentRecord->Data() : nullptr;
}

} // namespace tarn
