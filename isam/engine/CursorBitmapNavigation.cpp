// Navigation through the visible-records bitmap: moves in record-number
// order (index 255, and tables without a primary key), the choice of that
// order, and finding the cursor's place again after its filters changed.
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/Record.h"

#include <algorithm>
#include <cstdlib>

namespace tarn {

bool TDataCursor::Visible(int32_t recordNumber) const
{
    return !BitmapNavigation || VisibleRecords->IsBitSet(recordNumber);
}

bool TDataCursor::MoveInRecordOrder(int direction, int32_t from)
{
    // The place the step starts from is taken once: a read that finds
    // another opener's change catches up with it, which may move the cursor
    // (off a record the change deleted), and the step then starts again
    // from the same place over the visible records as they now stand (from
    // the end as it now stands, records appended meanwhile included).
    int32_t start = 0;
    const bool fromEnd = from < 0 && direction < 0 && (Eof || !CurrentRecord);
    if (from >= 0)
        start = from;
    else if (direction > 0)
        start = Bof || !CurrentRecord ? 0 : CurrentRecord->RecordNo;
    else if (!fromEnd)
        start = CurrentRecord->RecordNo;
    return RestartingOnChange([&] {
        int32_t recordNumber = fromEnd ? VisibleRecords->RecordCount + 1 : start;
        int32_t counter = 0;
        const bool found = direction > 0 ? VisibleRecords->FindNextSet(recordNumber, 1, counter)
                                         : VisibleRecords->FindPriorSet(recordNumber, 1, counter);
        if (!found) {
            ClearPosition();
            Bof = direction < 0;
            Eof = direction > 0;
            return false;
        }
        StandOnRecordNumber(recordNumber, direction, true);
        return true;
    });
}

void TDataCursor::StandOnRecordNumber(int32_t recordNumber, int direction, bool stepping)
{
    TDataFile& data = Table->DataFile();
    TRecord* record = nullptr;
    const bool read = stepping ? data.GetWalkRecord(this, recordNumber, direction, *VisibleRecords,
                                                    VisibleRecordCount, record)
                               : data.GetRecord(this, recordNumber, true, false, direction, record);
    // A read that found the table changed gave up, after catching up with
    // the change: the record may no longer be visible, so the step starts
    // again, as a step in key order does.
    if (!read)
        throw ETreeChanged{};
    if (!record)
        RaiseCursorError(TARN_KEYORRECDELETED);
    if (!CurrentRecord)
        CurrentRecord = TakeRecordBuffer();
    CurrentRecord->CopyFrom(*record);
    data.ReleaseRecord(record);
    CurrentRecordId = recordNumber;
    RecordSequence = VisibleBefore(recordNumber) + 1;
    Bof = Eof = false;
}

int32_t TDataCursor::VisibleBefore(int32_t recordNumber)
{
    TCountedRecord& counted = CountedRecord;
    int32_t before = 0;
    // From the last counted record while the bitmap is unchanged and that
    // is nearer than record 1: a walk counts only the bits it passes.
    if (counted.Bitmap == VisibleRecords && counted.Version == VisibleRecords->Version && counted.RecordNo > 0 &&
        std::abs(recordNumber - counted.RecordNo) < recordNumber) {
        before = recordNumber >= counted.RecordNo
                     ? counted.Before + VisibleRecords->CountSetBetween(counted.RecordNo, recordNumber)
                     : counted.Before - VisibleRecords->CountSetBetween(recordNumber, counted.RecordNo);
    } else {
        before = VisibleRecords->CountSetBefore(recordNumber);
    }
    counted = {VisibleRecords, VisibleRecords->Version, recordNumber, before};
    return before;
}

void TDataCursor::CarryVisibleCount(uint64_t versionBefore, int32_t recordNumber, int change)
{
    TCountedRecord& counted = CountedRecord;
    if (counted.Bitmap != VisibleRecords || counted.Version != versionBefore)
        return;
    // Records that came into range are not members, so only the changed
    // record can move the count, and only when it lies below.
    if (recordNumber < counted.RecordNo)
        counted.Before += change;
    counted.Version = VisibleRecords->Version;
}

void TDataCursor::RepositionInView()
{
    if (Bof || Eof || !CurrentRecord)
        return;
    const int32_t current = CurrentRecord->RecordNo;
    if (Visible(current)) {
        if (IsRecordOrder())
            RecordSequence = VisibleBefore(current) + 1;
        return;
    }
    if (!IsRecordOrder()) {
        // The nearest visible entry after it in the index, else before it.
        const std::vector<uint8_t> key = CurrentKey;
        StandNear(key, current);
        return;
    }
    // The nearest visible record: the next one, else the one before.
    if (!MoveInRecordOrder(1)) {
        Eof = true;
        Bof = false;
        MoveInRecordOrder(-1);
    }
}

void TDataCursor::SetIndexNumber(uint8_t number)
{
    CheckOpen();
    if (number == RecordOrderIndex) {
        IndexNumber = RecordOrderIndex;
        IndexName.clear();
    } else {
        if (number > Table->IndexFile().GetSecondaryIndexCount())
            RaiseCursorError(TARN_INVALIDINDEXNAME);
        SelectIndexSlot(number);
    }
    RangeActive = false;
    RangeStartKey.clear();
    RangeEndKey.clear();
    RangeStartSequence = 1;
    RangeEndSequence = Table->IndexFile().GetRecordCount();
    UpdateBitmapNavigation();
    RefreshFilters();
    CombineFilters();
    SetToBegin();
}

void TDataCursor::WalkFiltersInRecordOrder()
{
    CheckOpen();
    // A range narrowed the filters' bitmaps, and without filters there are
    // no bitmaps to keep: both need SetIndexNumber's build.
    const bool filtered =
        std::any_of(Filters.begin(), Filters.end(), [](const auto& filter) { return filter->Active != 0; });
    if (!filtered || !BitmapNavigation || RangeActive || CountersDiffer() ||
        VisibleRecords->RecordCount != GetPhysicalRecordCount()) {
        SetIndexNumber(RecordOrderIndex);
        return;
    }
    IndexNumber = RecordOrderIndex;
    IndexName.clear();
    RangeStartKey.clear();
    RangeEndKey.clear();
    RangeStartSequence = 1;
    RangeEndSequence = Table->IndexFile().GetRecordCount();
    SetToBegin();
}

} // namespace tarn
