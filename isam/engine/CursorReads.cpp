// Reading records through the cursor: the fetches that answer 8705, 8706 and
// 8709 instead of raising, blocks of records, copies of the current record,
// the record locks of both lock protocols, bookmarks, and the field and index
// descriptors a cursor hands out.
#include "isam/base/ErrorCodes.h"
#include "isam/engine/CursorRemoteBlocks.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace tarn {

namespace {

// Runs a read inside the cursor's read section; the section ends also when
// the read fails, and a failure to end it is reported only after a read
// that succeeded.
template <typename Read> auto WithinRead(TDataCursor& cursor, bool active, Read read, bool lookNow = true)
{
    if (active)
        cursor.BeginRead(lookNow);
    try {
        auto result = read();
        if (active)
            cursor.EndRead();
        return result;
    } catch (...) {
        if (active) {
            try {
                cursor.EndRead();
            } catch (...) {
                // The read's own failure is the one reported.
            }
        }
        throw;
    }
}

} // namespace

// Record locks.

void TDataCursor::LockRecord(int32_t recordNo)
{
    CheckOpen();
    if (WithoutLocks())
        return;
    if (IsRemote())
        return RemoteLockRecord(recordNo);
    if (recordNo == 0) {
        if (!CurrentRecord || Bof || Eof)
            RaiseCursorError(TARN_NOCURRREC);
        recordNo = CurrentRecord->RecordNo;
    }
    // Already this cursor's: nothing more to take.
    if (recordNo == LockedRecord && Table->IsRecordLocked(recordNo))
        return;
    // Marked by another cursor of this process: taken, unless only the end
    // of this process's transaction still holds it.
    if (Table->IsRecordLocked(recordNo) && !Table->IsRecordHeldBack(recordNo))
        RaiseCursorError(TARN_RECLOCKFAILED);
    const bool readLockBefore = Table->ReadLockHeld();
    const bool changed = Table->LockRecord(recordNo);
    if (!readLockBefore && Table->ReadLockHeld())
        Table->EndReadLock();
    LockedRecord = recordNo;
    if (changed || TableChanged())
        Reposition();
}

namespace {

// A run of neighbouring visible records this long is locked as a run of its
// own; shorter ones, when many lie apart, are covered together.
constexpr int32_t LongRunRecords = 32;
// Fewer scattered records than this are locked one by one: the lock list
// they leave stays short, and a range would hold more records back from
// other sessions than it saves calls.
constexpr int32_t ScatteredRecordsToCover = 64;

std::atomic<uint64_t> scatteredScans{0};
std::atomic<uint64_t> looksAhead{0};

} // namespace

uint64_t TDataCursor::ScatteredScans() { return scatteredScans.load(std::memory_order_relaxed); }

uint64_t TDataCursor::LooksAhead() { return looksAhead.load(std::memory_order_relaxed); }

int32_t TDataCursor::LockVisibleRun(int32_t first, int32_t count)
{
    CheckOpen();
    looksAhead.fetch_add(1, std::memory_order_relaxed);
    if (WithoutLocks() || IsRemote() || !BitmapNavigation || count < 2 || !Visible(first) ||
        Table->IsRecordLocked(first) || Table->IsRecordCovered(first))
        return 0;
    const auto end = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + count - 1, VisibleRecords->RecordCount));
    int32_t last = first;
    while (last < end && last - first + 1 < LongRunRecords && VisibleRecords->IsBitSet(last + 1))
        ++last;
    if (last - first + 1 < LongRunRecords && last < end && Table->MayCoverRecords()) {
        const int32_t scatteredEnd = ScatteredVisibleEnd(first, count);
        if (const int32_t covered = scatteredEnd > 0 ? Table->CoverRecords(first, scatteredEnd) : 0)
            return covered;
    }
    while (last < end && VisibleRecords->IsBitSet(last + 1))
        ++last;
    return Table->LockRecordRun(first, last);
}

int32_t TDataCursor::CoverVisibleRecords(int32_t first, int32_t count)
{
    CheckOpen();
    looksAhead.fetch_add(1, std::memory_order_relaxed);
    if (WithoutLocks() || IsRemote() || !BitmapNavigation || count < 2 || !Visible(first) ||
        Table->IsRecordLocked(first) || Table->IsRecordCovered(first) || !Table->MayCoverRecords())
        return 0;
    int32_t last = first, counter = 0;
    VisibleRecords->FindNextSet(last, count - 1, counter);
    return Table->CoverRecords(first, last);
}

int32_t TDataCursor::ScatteredVisibleEnd(int32_t first, int32_t count)
{
    // So few can never be worth a range, wherever they lie.
    if (count < ScatteredRecordsToCover)
        return 0;
    // A walk from an earlier record found too few up to where they end: a
    // record among them finds fewer still, and the same end. Without this
    // the last rows of a change before the end of its records would each
    // walk the bitmap to the end of the table.
    const TScatteredTail& tail = ScatteredTail;
    if (tail.Bitmap == VisibleRecords && tail.Version == VisibleRecords->Version && tail.From <= first &&
        first <= tail.Until)
        return 0;
    scatteredScans.fetch_add(1, std::memory_order_relaxed);
    int32_t recordNo = first, members = 1, counter = 0;
    int32_t runStart = first, lastBeforeRun = 0;
    // Whether the walk stopped where the scattered records end, not at
    // count of them.
    bool ended = false;
    while (members < count) {
        int32_t next = recordNo;
        if (!VisibleRecords->FindNextSet(next, 1, counter)) {
            ended = true;
            break;
        }
        if (next != recordNo + 1) {
            lastBeforeRun = recordNo;
            runStart = next;
        } else if (next - runStart + 1 >= LongRunRecords) {
            // A long run follows: it takes its own lock when reached.
            members -= next - runStart;
            recordNo = lastBeforeRun;
            ended = true;
            break;
        }
        recordNo = next;
        ++members;
    }
    if (members >= ScatteredRecordsToCover)
        return recordNo;
    if (ended)
        ScatteredTail = {VisibleRecords, VisibleRecords->Version, first, recordNo};
    return 0;
}

void TDataCursor::CarryScatteredTail(uint64_t versionBefore, int change)
{
    TScatteredTail& tail = ScatteredTail;
    if (change <= 0 && tail.Bitmap == VisibleRecords && tail.Version == versionBefore)
        tail.Version = VisibleRecords->Version;
}

void TDataCursor::UnlockRecord(int32_t recordNo)
{
    CheckOpen();
    if (WithoutLocks())
        return;
    if (IsRemote())
        return RemoteUnlockRecord(recordNo);
    if (recordNo == 0) {
        if (!CurrentRecord)
            RaiseCursorError(TARN_NOCURRREC);
        recordNo = CurrentRecord->RecordNo;
    }
    Table->UnlockRecord(recordNo);
    if (recordNo == LockedRecord)
        LockedRecord = 0;
}

// Fetches.

void TDataCursor::CopyCurrentRecord(uint8_t* buffer)
{
    // The stored record, then zeroes over the rest of the buffer (the
    // computed fields and what lies beyond).
    const size_t stored = Table->DataFile().GetRecordSize();
    std::memcpy(buffer, CurrentRecord->Data(), stored);
    if (RecordBufferSize > stored)
        std::memset(buffer + stored, 0, RecordBufferSize - stored);
    // Asked here, not only inside: a walk copies every row, and most
    // tables compute no field.
    if (HasComputedFields)
        ComputeFields(buffer);
}

bool TDataCursor::ReloadCurrentRecord()
{
    TDataFile& data = Table->DataFile();
    TRecord* record = nullptr;
    // A read that met another process's change gives up after bringing the
    // cursor in step with it; the record keeps its number through any
    // change, so it is read again from what now stands (its status tells
    // whether it is still there) instead of being taken for deleted.
    for (int attempt = 1; !data.GetRecord(this, CurrentRecord->RecordNo, false, false, 1, record); ++attempt)
        if (attempt >= MaxStepRestarts)
            return false;
    if (!record)
        return false;
    CurrentRecord->CopyFrom(*record);
    data.ReleaseRecord(record);
    return true;
}

int16_t TDataCursor::FetchAt(int direction, uint8_t* buffer)
{
    const bool moved = MoveBy(direction);
    if (!moved) {
        if (buffer)
            ClearRecordBuffer(buffer);
        return direction > 0 ? TARN_EOF : TARN_BOF;
    }
    if (buffer)
        CopyCurrentRecord(buffer);
    return 0;
}

int16_t TDataCursor::GetNextRecord(uint8_t* buffer)
{
    CheckOpen();
    if (IsRemote())
        return RemoteFetch(1, buffer);
    if (StepWithinTransfer(buffer))
        return 0;
    // A walk looks at the headers on disk as it starts; its further steps
    // look only when they must read from disk.
    return WithinRead(*this, true, [&] { return FetchAt(1, buffer); }, Bof);
}

int16_t TDataCursor::GetPriorRecord(uint8_t* buffer)
{
    CheckOpen();
    if (IsRemote())
        return RemoteFetch(-1, buffer);
    return WithinRead(*this, true, [&] { return FetchAt(-1, buffer); }, Eof);
}

int16_t TDataCursor::ReadRecordBlock(int32_t& count, uint8_t* buffer)
{
    CheckOpen();
    if (IsRemote())
        return RemoteReadRecordBlock(*this, count, buffer);
    const int32_t wanted = count;
    count = 0;
    return WithinRead(*this, true, [&] {
        for (; count < wanted; ++count) {
            const int16_t result = FetchAt(1, buffer + static_cast<size_t>(count) * RecordBufferSize);
            if (result != 0)
                return result;
        }
        return int16_t{0};
    }, Bof);
}

int16_t TDataCursor::GetCurRecord(uint8_t* buffer, bool lock)
{
    CheckOpen();
    if (IsRemote())
        return RemoteGetCurRecord(buffer, lock);
    return WithinRead(*this, true, [&] { return CurrentRecordInto(buffer, lock); });
}

int16_t TDataCursor::CurrentRecordInto(uint8_t* buffer, bool lock)
{
    const bool positioned = CurrentRecord && !Bof && !Eof;
    // The locked read's own check reads the record as it now stands; it
    // need not be read once more below.
    bool reloaded = false;
    if (lock && positioned) {
        const bool pessimistic = Directory.Session().LockProtocol() == TLockProtocol::lpPessimistic;
        if (pessimistic)
            LockRecord(CurrentRecord->RecordNo);
        // The caller's copy must still be the record: it edits that copy.
        if (!Exclusive && buffer) {
            const bool same = ReloadCurrentRecord() && CurrentRecord->GetStatus() == RecordLive &&
                              CurrentRecord->SameAs(buffer);
            if (!same) {
                if (pessimistic)
                    UnlockRecord(CurrentRecord->RecordNo);
                RaiseCursorError(TARN_KEYORRECDELETED);
            }
            reloaded = true;
        }
    }
    if (Bof && Eof) {
        if (buffer)
            ClearRecordBuffer(buffer);
        return TARN_NOCURRREC;
    }
    if (Bof || Eof || !CurrentRecord) {
        if (buffer)
            ClearRecordBuffer(buffer);
        return Bof ? TARN_BOF : TARN_EOF;
    }
    if (!reloaded && (!ReloadCurrentRecord() || CurrentRecord->GetStatus() != RecordLive)) {
        if (buffer)
            ClearRecordBuffer(buffer);
        return TARN_KEYORRECDELETED;
    }
    if (buffer)
        CopyCurrentRecord(buffer);
    return 0;
}

int16_t TDataCursor::CloneCurRecord(uint8_t* buffer)
{
    CheckOpen();
    if (IsRemote())
        return RemoteCloneCurRecord(*this, buffer);
    if (Bof && Eof)
        return TARN_NOCURRREC;
    if (!CurrentRecord || Bof || Eof)
        return Bof ? TARN_BOF : TARN_EOF;
    ClearRecordBuffer(buffer);
    for (uint16_t n = 1; n <= Descriptors.size(); ++n) {
        const TFieldDescriptor& field = Descriptors[n - 1u];
        if (field.Computed || field.DataType == TEngineDataType::edtBlob)
            continue;
        bool isNull = false;
        std::vector<uint8_t> value(std::max<size_t>(field.StoredSize, 8));
        ReadFieldValue(field, CurrentRecord->Data(), isNull, value.data());
        if (!isNull)
            SetFieldValue(n, buffer, false, true, value.data());
    }
    CloneRecordBlobs(buffer);
    if (SuppressAutoInc)
        SetBufferRecordId(buffer, CurrentRecord->GetRecordId());
    ComputeFields(buffer);
    return 0;
}

// Bookmarks.

uint16_t TDataCursor::GetKeySize() const
{
    if (IsRecordOrder())
        return 4;
    return Table->IndexFile().GetDescriptor(IndexNumber).KeyLength;
}

void TDataCursor::GetBookmark(uint8_t* bookmark) const
{
    CheckOpen();
    const uint16_t size = GetKeySize();
    if (IsRecordOrder()) {
        const int32_t recordNo = GetCurrentRecordId();
        std::memcpy(bookmark, &recordNo, 4);
    } else if (CurrentKey.empty() || Bof || Eof) {
        std::memset(bookmark, 0, size);
    } else {
        std::memcpy(bookmark, CurrentKey.data(), size);
    }
}

int TDataCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) const
{
    CheckOpen();
    if (IsRecordOrder()) {
        int32_t left, right;
        std::memcpy(&left, a, 4);
        std::memcpy(&right, b, 4);
        return left < right ? -1 : left > right;
    }
    const int order = CompareKeys(a, b);
    return order < 0 ? -1 : order > 0;
}

bool TDataCursor::SetToBookmark(const uint8_t* bookmark, bool nearest, bool noResync)
{
    CheckOpen();
    if (IsRemote())
        return RemoteSetToBookmark(bookmark, nearest, noResync);
    // With noResync the caller's read section holds.
    return WithinRead(*this, !noResync, [&] {
        if (IsRecordOrder()) {
            int32_t recordNo;
            std::memcpy(&recordNo, bookmark, 4);
            NearestVisibleRecord(std::clamp(recordNo, 1, std::max(GetPhysicalRecordCount(), 1)));
            return nearest || (!Bof && !Eof && GetCurrentRecordId() == recordNo);
        }
        std::vector<uint8_t> key(bookmark, bookmark + GetKeySize());
        key.resize(KeyBufferSize + 8, 0);
        // The entry itself or the nearest after it; past the last, the last.
        if (!MoveTo(key.data(), 1, true))
            MoveTo(key.data(), -1, true);
        return nearest || (!Bof && !Eof && CompareKeys(CurrentKey.data(), key.data()) == 0);
    });
}

int16_t TDataCursor::SetToCursor(TDataCursor& other)
{
    CheckOpen();
    if (IsRemote())
        return RemoteSetToCursor(*this, other);
    if (!other.CurrentRecord || other.Bof || other.Eof)
        return TARN_RECNOTFOUND;
    return WithinRead(*this, true, [&] {
        if (IsRecordOrder()) {
            const int32_t recordNo = other.CurrentRecord->RecordNo;
            NearestVisibleRecord(recordNo);
            return GetCurrentRecordId() == recordNo ? int16_t{0} : int16_t{TARN_RECNOTFOUND};
        }
        // The other cursor may stand on another index: its record decides.
        std::vector<uint8_t> key(KeyBufferSize + 8, 0);
        BuildKey(other.CurrentRecord->Data(), IndexNumber, key.data());
        if (!MoveTo(key.data(), 1, true) || CompareKeys(CurrentKey.data(), key.data()) != 0)
            return int16_t{TARN_RECNOTFOUND};
        return int16_t{0};
    });
}

bool TDataCursor::SetToRecNo(int32_t recordNo)
{
    CheckOpen();
    if (IsRemote())
        return RemoteSetToRecNo(recordNo);
    return WithinRead(*this, true, [&] { return MoveToSequence(recordNo) && GetRecordNumber() == recordNo; });
}

// Descriptors.

void TDataCursor::CopyFieldDescriptor(uint16_t fieldNo, uint8_t* descriptor) const
{
    CursorField(fieldNo).ToBytes(descriptor);
}

void TDataCursor::GetFieldDescriptor(uint16_t fieldNo, uint8_t* descriptor) const
{
    if (RestructureTarget) {
        for (const TFieldDescriptor& field : Descriptors)
            if (field.FieldNo == fieldNo) {
                field.ToBytes(descriptor);
                return;
            }
        RaiseCursorError(TARN_OUTOFRANGE, std::to_string(fieldNo));
    }
    CopyFieldDescriptor(fieldNo, descriptor);
}

void TDataCursor::GetTableFieldDescriptor(uint16_t fieldNo, uint8_t* descriptor) const
{
    TableField(fieldNo).ToBytes(descriptor);
}

uint16_t TDataCursor::GetTableFieldNumber(const std::string& name) const
{
    const auto upper = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string wanted = upper(name);
    for (uint16_t n = 1; n <= Table->DataFile().GetFieldCount(); ++n)
        if (upper(Table->DataFile().GetDescriptor(n).FieldName.Get()) == wanted)
            return n;
    return 0;
}

void TDataCursor::FindTableField(const std::string& name, uint8_t* descriptor) const
{
    if (const uint16_t number = GetTableFieldNumber(name))
        Table->DataFile().GetDescriptor(number).ToBytes(descriptor);
}

bool TDataCursor::GetOriginFieldDescriptor(const std::string& name, uint8_t* descriptor) const
{
    const auto upper = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    for (const TFieldDescriptor& field : Descriptors) {
        if (upper(field.FieldName.Get()) != upper(name))
            continue;
        if (field.OriginFieldNo <= 0 || field.OriginFieldNo > Table->DataFile().GetFieldCount()) {
            field.ToBytes(descriptor);
            return false;
        }
        Table->DataFile().GetDescriptor(static_cast<uint16_t>(field.OriginFieldNo)).ToBytes(descriptor);
        return true;
    }
    RaiseCursorError(TARN_OUTOFRANGE, name);
}

void TDataCursor::GetIndexDescriptor(uint8_t indexNo, uint8_t* descriptor) const
{
    const TIndexDescriptor index = IndexDescriptor(indexNo);
    std::memcpy(descriptor, &index, IndexDescriptorSize);
}

TIndexDescriptor TDataCursor::IndexDescriptor(uint8_t indexNo) const
{
    if (indexNo == RecordOrderIndex)
        return TIndexDescriptor{};
    return Table->IndexFile().GetDescriptor(indexNo);
}

} // namespace tarn
