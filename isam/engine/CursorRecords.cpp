// The record changes (appending, changing and deleting a record) as steps
// under the write lock that keep every index, the text index and "Sys
// Deleted" in step with the data file through the key layer and the word
// index; selecting, adding and removing indexes; and moves in key order.
#include "isam/base/KeyEncoding.h"
#include "isam/base/LocaleCompare.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/base/EngineErrors.h"
#include "isam/engine/IndexKey.h"
#include "isam/engine/IndexTree.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <thread>
#include <tuple>
#include "isam/engine/IndexTree.h"

#include <cstring>

namespace tarn {

void TDataCursor::CheckOpen() const
{
    // A closed cursor has no record to work on.
    if (!Opened || !Table)
        RaiseCursorError(TARN_NOCURRREC);
}

void TDataCursor::CheckKeyOrder() const
{
    CheckOpen();
    // Record-number order has no tree to walk; its positions come from the
    // record bitmaps.
    if (IsRecordOrder())
        RaiseCursorError(TARN_NOCURRREC);
}

void TDataCursor::SelectIndexSlot(uint8_t slot)
{
    IndexNumber = slot;
    // In place: a rebuild selects every index in turn for each record, and
    // a new string for each selection cost an allocation.
    const TShortString<30>& name = Table->IndexFile().Header().Descriptors[slot].Name;
    IndexName.assign(name.Chars, std::min<size_t>(name.Length, sizeof name.Chars));
}

void TDataCursor::FailRecordChange(bool changing)
{
    // Keys may already stand for a record that was never written (or a
    // record for keys never written). Outside a transaction every byte the
    // change wrote goes back and the buffers are read again, as a rollback
    // does; inside one only the rollback can undo it.
    if (Table->InTransaction()) {
        if (changing)
            Directory.MarkRollbackOnly(std::current_exception());
    } else {
        Table->UndoChangeJournal();
    }
}

// A record change under the write lock, its file writes one group. The change
// may select other indexes to keep their keys; the cursor's own order comes
// back whatever happens, and a failed change leaves the files as they were.
// The change sets Changing once its checks are past and it starts to alter
// buffers (a refusal before that leaves a transaction free to commit), and
// Locked for a record lock it took that ends with it.
template <typename Change> void TDataCursor::ChangeUnderWriteLock(Change change, bool savesRecord, bool savesPosition)
{
    LockForWrite();
    const uint8_t remembered = IndexNumber;
    std::string rememberedName;
    // The position as it was, for a change that does not happen; its key on
    // the stack, as a change runs for every record (a longer key, which no
    // local order has, is kept on the heap).
    std::array<uint8_t, KeyBufferSize + 8> keyBytes;
    size_t keySize = 0;
    std::vector<uint8_t> longKey;
    if (savesPosition) {
        rememberedName = IndexName;
        keySize = std::min(CurrentKey.size(), keyBytes.size());
        std::copy_n(CurrentKey.begin(), keySize, keyBytes.begin());
        if (CurrentKey.size() > keyBytes.size())
            longKey = CurrentKey;
    }
    const int32_t recordId = CurrentRecordId, sequence = RecordSequence;
    const bool bof = Bof, eof = Eof;
    std::unique_ptr<TRecord> record;
    if (CurrentRecord && savesRecord) {
        record = TakeRecordBuffer();
        record->CopyFrom(*CurrentRecord);
    }
    TRecordChange state;
    // An edit's lock outlives a change that locks another record.
    const int32_t editLock = LockedRecord;
    const auto releaseLock = [&] {
        if (!state.Locked)
            return;
        UnlockRecord(state.Locked);
        if (state.Locked != editLock)
            LockedRecord = editLock;
    };
    try {
        try {
            if (!Table->InTransaction())
                Table->StartChangeJournal();
            change(remembered, state);
            Table->FinishChangeJournal();
        } catch (...) {
            FailRecordChange(state.Changing);
            throw;
        }
    } catch (...) {
        try {
            releaseLock();
        } catch (...) {
            // The change's own failure is the one reported.
        }
        if (savesPosition) {
            IndexNumber = remembered;
            IndexName = rememberedName;
            if (longKey.empty())
                CurrentKey.assign(keyBytes.begin(), keyBytes.begin() + static_cast<std::ptrdiff_t>(keySize));
            else
                CurrentKey = longKey;
            CurrentRecordId = recordId;
            RecordSequence = sequence;
            Bof = bof;
            Eof = eof;
        }
        if (record)
            CurrentRecord->CopyFrom(*record);
        GiveBackRecordBuffer(record);
        UnlockForWrite();
        throw;
    }
    GiveBackRecordBuffer(record);
    if (savesPosition) {
        IndexNumber = remembered;
        IndexName = rememberedName;
    }
    try {
        releaseLock();
    } catch (...) {
        UnlockForWrite();
        throw;
    }
    UnlockForWrite();
}

void TDataCursor::AppendRecord(uint8_t* buffer, bool moveTo)
{
    CheckOpen();
    CheckWritable();
    ValidateRecord(buffer);
    if (IsRemote())
        return RemoteAppendRecord(buffer, moveTo);
    // A cursor that moves to the new record never goes back.
    TSavedPosition before = moveTo ? TSavedPosition() : SavePosition();
    TDataFile& data = Table->DataFile();
    TIndexFile& index = Table->IndexFile();
    bool waited = false;
    // The new record's id and its key in the cursor's order (none in
    // record order), taken by the cursor once the append is through: a
    // failed append leaves the cursor where it stood without a copy of its
    // place kept for every row added.
    int32_t id = 0;
    std::array<uint8_t, KeyBufferSize + 8> newKey;
    size_t newKeyLength = 0;
    ChangeUnderWriteLock([&](uint8_t remembered, TRecordChange& state) {
        bool blobsWritten = false;
        // A number past the end that the transaction's range already holds
        // is marked as its lock and release would leave it, without either.
        if (WithoutLocks() || IsRemote() || !Table->MarkCoveredAppend(data.NextFreeRecord())) {
            LockRecord(data.NextFreeRecord());
            state.Locked = LockedRecord;
        }
        if (!SuppressAutoInc) {
            // No value follows the largest: the append is refused before
            // anything of it is written.
            if (GetLastAutoIncValue() == INT32_MAX)
                RaiseCursorError(TARN_FLDLIMIT);
            const int32_t next = GetLastAutoIncValue() + 1;
            std::memcpy(buffer + RecordIdOffset, &next, 4);
        }
        std::memcpy(&id, buffer + RecordIdOffset, 4);
        std::array<uint8_t, DeletedKeyLength> deletedKey{};
        BuildDeletedKey(RecordLive, id, deletedKey.data());
        const bool newSlot = data.NextFreeRecord() == data.GetRecordCount() + 1;
        const TKeyedSlots slots = Keys.KeyedSlots();
        const bool checkKeys = !(ResultCursor && !QuerySource);
        // Built once, for the checks and the inserts: building a key walks
        // every key field.
        Keys.BuildAll(buffer, slots);
        // Keys beyond every other key of their index clash with none; a
        // result's keys are not checked, and wait as well.
        waited = Keys.Batch() && moveTo && newSlot && Keys.KeysMayWait(slots, deletedKey.data());
        if (!waited && Keys.Batch() && Keys.Batch()->Waiting) {
            // The earlier records' keys, which this record's checks and
            // inserts must find in place.
            try {
                Keys.InsertWaitingKeys();
            } catch (...) {
                state.Changing = true;
                throw;
            }
        }
        if (checkKeys && !waited) {
            Keys.CheckBuilt(slots);
            if (SuppressAutoInc && Keys.IsDuplicate(DeletedIndexSlot, deletedKey.data()))
                Keys.RaiseViolation(DeletedIndexSlot);
        }
        state.Changing = true;
        TRecord* record = data.GetFreeRecord(this);
        if (!record)
            RaiseCursorError(TARN_INDEXCORRUPT);
        const int32_t number = record->RecordNo;
        const int32_t oldId = record->GetRecordId();
        try {
            // Waiting keys join the batch only once the record is written:
            // a failed append must leave nothing waiting for it.
            if (!waited)
                Keys.InsertBuilt(slots, number);
            Words.AddRecordWords(buffer, number);
            // Only a new slot's key waits (with the others, below).
            if (!waited) {
                if (newSlot) {
                    Keys.Insert(DeletedIndexSlot, deletedKey.data(), number);
                } else {
                    std::array<uint8_t, DeletedKeyLength> oldKey{};
                    BuildDeletedKey(RecordDeleted, oldId, oldKey.data());
                    Keys.Replace(DeletedIndexSlot, oldKey.data(), deletedKey.data(), number);
                }
            }
            if (SuppressAutoInc)
                SetLastAutoIncValue(std::max(GetLastAutoIncValue(), id));
            else
                SetLastAutoIncValue(id);
            std::memcpy(record->Data() + RecordHeaderSize, buffer + RecordHeaderSize,
                        static_cast<size_t>(data.GetRecordSize() - RecordHeaderSize));
            record->SetStatus(RecordLive);
            record->SetRecordId(id);
            blobsWritten = WriteRecordBlobs(buffer, *record);
            if (waited)
                Keys.AddWaitingKeys(slots, deletedKey.data(), number);
            index.IncRecordCount();
            if (!CurrentRecord)
                CurrentRecord = TakeRecordBuffer();
            // Record-number order has no key of its own. The key the checks
            // built is the record's, unless writing its BLOBs changed it.
            if (remembered != RecordOrderIndex && !(remembered == 0 && index.GetNoPrimaryKey())) {
                newKeyLength = std::min<size_t>(index.Header().Descriptors[remembered].KeyLength, newKey.size());
                const uint8_t* built =
                    checkKeys && !Table->HasBlobFields() ? Keys.BuiltKeyOf(slots, remembered) : nullptr;
                if (built)
                    std::copy_n(built, newKeyLength, newKey.begin());
                else
                    Keys.Build(record->Data(), remembered, newKey.data());
            }
        } catch (...) {
            data.ReleaseRecord(record);
            throw;
        }
        // Released before the flush, which writes only buffers no one uses;
        // the cache still holds it afterwards, as a flush takes nothing out.
        data.ReleaseRecord(record);
        FlushBuffers(true, false, true, true, blobsWritten);
        // Last, once nothing can fail: a failed append leaves the cursor's
        // record as it was without a copy of it kept for every row added.
        CurrentRecord->CopyFrom(*record);
    }, false, false);
    CurrentRecordId = id;
    Bof = Eof = false;
    CurrentKey.resize(KeyBufferSize + 8);
    std::copy_n(newKey.begin(), newKeyLength, CurrentKey.begin());
    std::memset(CurrentKey.data() + newKeyLength, 0, CurrentKey.size() - newKeyLength);
    if (IsRecordOrder())
        CurrentRecordId = CurrentRecord->RecordNo;
    FilterAppendedRecord(CurrentRecord->RecordNo, CurrentRecord->Data(), waited);
    if (Keys.Batch())
        Keys.Batch()->MovePending = waited;
    // Standing on the record reads its index, which lacks the waiting keys:
    // the flush moves there.
    if (!waited)
        AfterRecordChange(before, moveTo);
}

void TDataCursor::AfterRecordChange(TSavedPosition& before, bool moveTo)
{
    ComputeRangeSequences();
    if (!moveTo) {
        RestorePosition(before);
        return;
    }
    if (before.Record)
        GiveBackRecordBuffer(before.Record);
    // The changed record itself, unless the range or the filters hide it.
    const int32_t recordNo = CurrentRecord->RecordNo;
    if (IsRecordOrder() && VisibleRecords->IsBitSet(recordNo)) {
        // Every change leaves the record in the cursor's buffer as it was
        // written (the last append of a key batch too): reading it back
        // would cost a record read per change. Only its place is counted,
        // on from the last count, as standing there by number does.
        CurrentRecordId = recordNo;
        RecordSequence = VisibleBefore(recordNo) + 1;
        Bof = Eof = false;
        return;
    }
    if (IsRecordOrder() || !Visible(recordNo) || !InRange(CurrentKey))
        StandNear(CurrentKey, recordNo);
}

void TDataCursor::DeleteRecord(const uint8_t* buffer, bool moveTo)
{
    CheckOpen();
    CheckWritable();
    if (IsRemote())
        return RemoteDeleteRecord(buffer, moveTo);
    // A cursor that is not moved keeps its place between the deleted
    // record's neighbours, as when another cursor deletes the record it
    // stands on: the next step either way yields a neighbour. In record
    // order that place is the deleted record's number.
    DeleteLocalRecord(buffer, moveTo, !moveTo && IsRecordOrder() && BitmapNavigation);
}

bool TDataCursor::DeleteWalkedRecord()
{
    CheckOpen();
    CheckWritable();
    // Only a record-order step goes on from a bare record number; an index
    // step needs a key to stand on.
    const bool between = !IsRemote() && IsRecordOrder() && BitmapNavigation;
    if (IsRemote())
        RemoteDeleteRecord(nullptr, true);
    else
        DeleteLocalRecord(nullptr, !between, between);
    return between;
}

void TDataCursor::DeleteLocalRecord(const uint8_t* buffer, bool moveTo, bool between)
{
    if (!CurrentRecord || Bof || Eof)
        RaiseCursorError(TARN_NOCURRREC);
    TDataFile& data = Table->DataFile();
    const int32_t deletedNumber = CurrentRecord->RecordNo;
    // Only a cursor that stands near the deleted key again needs it.
    const std::vector<uint8_t> deletedKey = moveTo ? CurrentKey : std::vector<uint8_t>();
    // The record as the cursor holds it is the record as stored while this
    // transaction holds the table and no change has come since the cursor
    // last looked (an UPDATE's walk holds it so): its bytes fill the
    // cache's buffer for the change when the cache lacks it, with no second
    // read and no comparison. Holding the table, the write lock finds
    // nothing changed and leaves the cursor's record as it is, so the change
    // need not keep a copy of it to put back.
    const bool held = !buffer && HoldsStoredRecord() && CurrentRecord->GetStatus() == RecordLive;
    ChangeUnderWriteLock([&](uint8_t, TRecordChange& state) {
        bool blobsWritten = false;
        const int32_t number = CurrentRecord->RecordNo;
        TRecord* record = nullptr;
        if (held)
            record = data.GetRecordAsHeld(*CurrentRecord);
        else if (!data.GetRecord(this, number, false, false, 1, record) || !record)
            RaiseCursorError(TARN_KEYORRECDELETED);
        try {
            if (record->GetStatus() != RecordLive)
                RaiseCursorError(TARN_KEYORRECDELETED);
            // A record the transaction holds to its end already (a run or a
            // range it locked ahead) is marked as locking it for the change
            // and releasing it would leave it: the range's lock is its lock
            // between processes, so the cursor's lock call, with its look
            // for changes, would have nothing to take and nothing to follow.
            // One question to the table answers what this process holds of
            // the record's lock.
            const bool markAsHeld = held && LockedRecord != number;
            const TDataTable::TRecordHold hold =
                WithoutLocks() ? TDataTable::TRecordHold::rhFree : Table->HoldOfRecord(number, markAsHeld);
            const bool markedHeld = markAsHeld && hold == TDataTable::TRecordHold::rhHeldToEnd;
            if (markedHeld) {
                // Nothing to take, and nothing to give back at the end.
            } else if (hold == TDataTable::TRecordHold::rhLocked) {
                // Locked: only by this cursor's own edit may it go.
                if (LockedRecord != number)
                    RaiseCursorError(TARN_RECLOCKFAILED);
            } else if (Exclusive || held || record->SameAs(buffer ? buffer : CurrentRecord->Data())) {
                LockRecord(number);
            } else {
                RaiseCursorError(TARN_KEYORRECDELETED);
            }
            // The record's lock, taken here or by the edit, ends with it.
            state.Locked = WithoutLocks() || markedHeld ? 0 : number;
            state.Changing = true;
            // A walk in record order never stands on a key, so the keys may
            // wait for the batch, which takes them out in key order.
            const bool keysWait = between && Keys.RemovalsMayWait();
            const TKeyedSlots slots = keysWait ? Keys.KeyedSlots() : TKeyedSlots();
            if (keysWait)
                Keys.BuildAll(record->Data(), slots);
            else
                Keys.RemoveAll(record->Data());
            Words.RemoveRecordWords(record->Data());
            std::array<uint8_t, DeletedKeyLength> liveKey{}, deletedKey{};
            BuildDeletedKey(RecordLive, record->GetRecordId(), liveKey.data());
            BuildDeletedKey(RecordDeleted, record->GetRecordId(), deletedKey.data());
            if (!keysWait)
                Keys.Replace(DeletedIndexSlot, liveKey.data(), deletedKey.data(), record->RecordNo);
            Table->IndexFile().DecRecordCount();
            blobsWritten = EmptyRecordBlobs(record->Data());
            data.DeleteRecord(record);
            // Only a record that is gone has keys waiting to go.
            if (keysWait)
                Keys.AddWaitingRemovals(slots, liveKey.data(), deletedKey.data(), record->RecordNo);
            // In index order a cursor that is not moved keeps the deleted
            // key, from which its next step looks either way.
            if (moveTo || between) {
                // The walk that stood on the record goes on from it: what it
                // decided of the records ahead still stands.
                const TDecidedWord decided = DecidedWord;
                ClearPosition();
                CurrentKey.clear();
                if (between)
                    DecidedWord = decided;
            }
        } catch (...) {
            data.ReleaseRecord(record);
            throw;
        }
        data.ReleaseRecord(record);
        FlushBuffers(true, false, true, true, blobsWritten);
    }, !held);
    FilterRecordDeleted(deletedNumber);
    ComputeRangeSequences();
    if (between) {
        // CurrentRecord still carries the deleted record's number, from
        // which a record-order step looks for the next or prior bit; the
        // count before it is the one the record had.
        Bof = Eof = false;
        CurrentRecordId = deletedNumber;
        RecordSequence = VisibleBefore(deletedNumber) + 1;
    } else if (moveTo) {
        StandNear(deletedKey, deletedNumber);
    }
}

void TDataCursor::ModifyRecord(uint8_t* buffer, bool unlock, bool moveTo)
{
    CheckOpen();
    CheckWritable();
    if (IsRemote()) {
        ValidateRecord(buffer);
        return RemoteModifyRecord(buffer, unlock, moveTo);
    }
    if (!CurrentRecord || Bof || Eof)
        RaiseCursorError(TARN_NOCURRREC);
    ValidateRecord(buffer);
    // The place a cursor without moveTo keeps. The record it then holds is
    // the changed one, whichever was saved: only the key and the counters
    // are worth keeping.
    TSavedPosition before;
    if (!moveTo)
        before = {.Key = CurrentKey, .Record = nullptr, .RecordId = CurrentRecordId, .Sequence = RecordSequence,
                  .Bof = Bof, .Eof = Eof};
    const bool optimistic = Directory.Session().LockProtocol() == TLockProtocol::lpOptimistic;
    TDataFile& data = Table->DataFile();
    ChangeUnderWriteLock([&](uint8_t remembered, TRecordChange& state) {
        const int32_t number = CurrentRecord->RecordNo;
        // A walk that keeps its place (an UPDATE's, row by row) and holds
        // the record as stored needs no second read: its bytes fill the
        // cache's buffer for the change when the cache lacks it. A cursor
        // moved to the changed record (an edit) reads it as stored.
        TRecord* record = !moveTo && HoldsStoredRecord() && CurrentRecord->GetStatus() == RecordLive &&
                                  !(optimistic && ChangeSeen)
                              ? data.GetRecordAsHeld(*CurrentRecord)
                              : ReadRecordToChange(number, optimistic);
        bool keysChanged = false, blobsWritten = false;
        try {
            LockRecordToChange(number, optimistic, unlock, state);
            KeepRecordId(buffer, *record);
            const TKeyedSlots changed = Keys.FindChanged(buffer, record->Data(), !(ResultCursor && !QuerySource));
            state.Changing = true;
            // As a deleted record's keys, a changed record's may wait where
            // the walk stands on no key; a new record id would change the
            // key of every index, which the waiting keys do not follow.
            const bool keysWait = !moveTo && IsRecordOrder() && BitmapNavigation && Keys.RemovalsMayWait() &&
                                  std::memcmp(buffer + RecordIdOffset, record->Data() + RecordIdOffset, 4) == 0;
            TKeyedSlots waiting;
            if (keysWait)
                waiting = Keys.ReplaceUniqueChanged(changed, record->RecordNo);
            else
                Keys.ReplaceChanged(changed, record->RecordNo);
            // A change of indexed words counts as a change of keys.
            keysChanged = Words.UpdateRecordWords(buffer, record->Data(), number) || !changed.empty();
            blobsWritten = FreeDroppedBlobs(buffer, *record);
            blobsWritten = WriteChangedRecord(buffer, *record) || blobsWritten;
            // A cursor that keeps its place gets its old key back afterwards.
            if (moveTo)
                KeyOfChangedRecord(*record, remembered);
            // Last: a change that fails leaves nothing of itself waiting.
            if (!waiting.empty())
                Keys.AddWaitingChanges(changed, waiting, record->RecordNo);
        } catch (...) {
            data.ReleaseRecord(record);
            throw;
        }
        // Released before the flush, which writes only buffers no one uses;
        // the cache still holds it afterwards, as a flush takes nothing out.
        data.ReleaseRecord(record);
        FlushBuffers(true, false, true, keysChanged, blobsWritten);
        // Last, once nothing can fail: a failed change leaves the cursor's
        // record as it was without a copy of it kept for every row changed.
        CurrentRecord->CopyFrom(*record);
    }, false);
    FilterRecordChanged(CurrentRecord->RecordNo, CurrentRecord->Data());
    // Without moveTo the cursor keeps the record's old place in the order,
    // holding the record as it now is.
    AfterRecordChange(before, moveTo);
}

bool TDataCursor::HoldsStoredRecord() const
{
    return !IsRemote() && !Exclusive && CurrentRecord && !Bof && !Eof && Table->InTransaction() &&
           Table->TransactionLockHeld() && !CountersDiffer();
}

TRecord* TDataCursor::ReadRecordToChange(int32_t number, bool optimistic)
{
    TDataFile& data = Table->DataFile();
    TRecord* record = nullptr;
    if (!data.GetRecord(this, number, false, false, 1, record) || !record)
        RaiseCursorError(TARN_KEYORRECDELETED);
    if (record->GetStatus() != RecordLive ||
        (optimistic && !Exclusive && (ChangeSeen || !record->SameAs(CurrentRecord->Data())))) {
        data.ReleaseRecord(record);
        ChangeSeen = optimistic;
        RaiseCursorError(TARN_KEYORRECDELETED);
    }
    return record;
}

void TDataCursor::LockRecordToChange(int32_t number, bool optimistic, bool unlock, TRecordChange& state)
{
    // The optimistic edit locks for the write alone; a pessimistic one holds
    // its lock from the locked read, and one that never took it takes it for
    // the write.
    if (WithoutLocks())
        return;
    if (optimistic || LockedRecord != number) {
        LockRecord(number);
        state.Locked = number;
    } else if (unlock && Table->TransactionLockHeld() && Table->IsRecordHeldBack(number)) {
        // Held to the transaction's end already (locked ahead in a run): the
        // release would mark it so once more, and only the cursor lets it go.
        LockedRecord = 0;
    } else if (unlock) {
        state.Locked = number;
    }
}

void TDataCursor::KeepRecordId(uint8_t* buffer, const TRecord& record)
{
    if (SuppressAutoInc) {
        int32_t id;
        std::memcpy(&id, buffer + RecordIdOffset, 4);
        SetLastAutoIncValue(std::max(GetLastAutoIncValue(), id));
    } else {
        const int32_t id = record.GetRecordId();
        std::memcpy(buffer + RecordIdOffset, &id, 4);
    }
}

bool TDataCursor::FreeDroppedBlobs(const uint8_t* buffer, const TRecord& record)
{
    // A blob field the caller set to null no longer names its old chain,
    // which nothing would free once the record is written (an open or kept
    // value still names it, or reuses its blocks).
    bool freed = false;
    // Most tables have no blob field: a change of every row asks nothing
    // of each descriptor then.
    if (!Table->HasBlobFields())
        return false;
    for (const TFieldDescriptor& field : Descriptors) {
        if (field.DataType != TEngineDataType::edtBlob || field.Computed)
            continue;
        int32_t dropped = 0, kept = 0, blobId = 0;
        std::memcpy(&dropped, record.Data() + field.ValueOffset + 1, 4);
        std::memcpy(&kept, buffer + field.ValueOffset + 1, 4);
        std::memcpy(&blobId, record.Data() + field.ValueOffset + 5, 4);
        if (dropped <= 0 || kept != 0)
            continue;
        if (!Table->FreeBlobChain(this, dropped, blobId, false))
            RaiseCursorError(TARN_MEMOCORRUPT, field.FieldName.Get());
        freed = true;
    }
    return freed;
}

bool TDataCursor::WriteChangedRecord(const uint8_t* buffer, TRecord& record)
{
    std::memcpy(record.Data() + RecordHeaderSize, buffer + RecordHeaderSize,
                static_cast<size_t>(Table->DataFile().GetRecordSize() - RecordHeaderSize));
    int32_t id;
    std::memcpy(&id, buffer + RecordIdOffset, 4);
    record.SetRecordId(id);
    const bool blobsWritten = WriteRecordBlobs(buffer, record);
    CurrentRecordId = id;
    return blobsWritten;
}

void TDataCursor::KeyOfChangedRecord(const TRecord& record, uint8_t order)
{
    CurrentKey.assign(KeyBufferSize + 8, 0);
    // Record-number order has no key of its own.
    if (order != RecordOrderIndex && !(order == 0 && Table->IndexFile().GetNoPrimaryKey()))
        Keys.Build(record.Data(), order, CurrentKey.data());
}

// Record changes write through even on an exclusive cursor (force): a
// failed change can then drop every unwritten buffer without taking an
// earlier change with it. A temporary table's changes stay in its caches
// until they overflow: no one else reads its files, and nothing of it is
// to survive its session.
void TDataCursor::FlushBuffers(bool force, bool trim, bool dataChanged, bool indexChanged, bool blobChanged)
{
    CheckOpen();
    if (IsRemote())
        return RemoteFlushBuffers(force, trim, dataChanged, indexChanged, blobChanged);
    Table->MarkHeadersChanged(dataChanged, indexChanged, blobChanged);
    // Inside a transaction the buffers wait for its commit, and their write
    // would only mark the headers the line above marked.
    if ((!Exclusive || force) && !Table->Temporary && !Table->InTransaction())
        Table->WriteBuffers(trim, false, false, false, false);
    SaveChangeCounters();
}

int16_t TDataCursor::LockWalkedRecord(uint8_t* buffer)
{
    CheckOpen();
    // While this transaction holds the table no other opener writes to it,
    // and every change of this process counts in the data file's header: a
    // counter still as this cursor last saw it (at its own last change, or
    // when it last looked) means the record is what the walk read. The
    // record's lock is then all the locked read has left to do; with the
    // table held it finds no change on disk and keeps the cursor's place.
    if (buffer && HoldsStoredRecord()) {
        if (Directory.Session().LockProtocol() != TLockProtocol::lpPessimistic)
            return 0;
        // A record the transaction already holds until its end (in a run
        // or a range locked ahead, or released by a cursor into the end) is
        // marked as held and taken by the cursor: with the table held and
        // the counters as seen, the lock call would find nothing to take
        // and no change to follow.
        const int32_t number = CurrentRecord->RecordNo;
        if (!WithoutLocks() && Table->HoldOfRecord(number, true) == TDataTable::TRecordHold::rhHeldToEnd)
            LockedRecord = number;
        else
            LockRecord(number);
        return 0;
    }
    return GetCurRecord(buffer, true);
}

void TDataCursor::CancelRecord()
{
    if (IsRemote())
        return RemoteCancelRecord();
    if (Directory.Session().LockProtocol() == TLockProtocol::lpOptimistic) {
        ChangeSeen = false;
        return;
    }
    // The lock of the record being edited, wherever the cursor stands now.
    if (LockedRecord != 0)
        UnlockRecord(LockedRecord);
}

uint8_t TDataCursor::FindIndexSlot(const std::string& name) const
{
    const auto normal = [](std::string text) {
        const size_t first = text.find_first_not_of(' ');
        const size_t last = text.find_last_not_of(' ');
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string wanted = normal(name);
    if (wanted.empty())
        return 0;
    TIndexFile& index = Table->IndexFile();
    for (uint8_t slot = 1; slot <= index.GetSecondaryIndexCount(); ++slot)
        if (normal(index.GetDescriptor(slot).Name.Get()) == wanted)
            return slot;
    RaiseCursorError(TARN_INVALIDINDEXNAME, {}, name);
}

void TDataCursor::SetIndexName(const std::string& name)
{
    CheckOpen();
    if (IsRemote())
        return RemoteSetIndexName(name);
    SelectIndexSlot(FindIndexSlot(name));
    // The range belonged to the index before.
    RangeActive = false;
    RangeStartKey.clear();
    RangeEndKey.clear();
    ComputeRangeSequences();
    UpdateBitmapNavigation();
    RefreshFilters();
    CombineFilters();
    SetToBegin();
}

void TDataCursor::AddSecondaryIndex(TIndexDescriptor descriptor)
{
    CheckOpen();
    const std::string name = descriptor.Name.Get();
    if (!descriptor.Temporary) {
        CheckExclusive();
        CheckWritable();
    }
    std::vector<TFieldDescriptor> keyFields;
    for (int i = 0; i < MaxIndexFields && descriptor.KeyFieldNumbers[i] != 0; ++i) {
        const int16_t number = descriptor.KeyFieldNumbers[i];
        if (number < 1 || number > static_cast<int16_t>(Descriptors.size()))
            RaiseCursorError(TARN_INVALIDKEY, {}, name);
        keyFields.push_back(Descriptors[static_cast<size_t>(number - 1)]);
    }
    const uint16_t fieldBytes = keyFields.empty() ? 0 : IndexKeyLength(keyFields, true);
    // A non-unique key also carries the record id, which must fit too.
    if (fieldBytes == 0 || fieldBytes > 522 || (!descriptor.Unique && fieldBytes > 518))
        RaiseCursorError(TARN_INVALIDKEY, {}, name);
    descriptor.KeyLength = descriptor.Unique ? fieldBytes : static_cast<uint16_t>(fieldBytes + RecordIdKeyLength);
    descriptor.IndexFieldCount = static_cast<uint8_t>(keyFields.size());
    if (IsRemote())
        return RemoteAddSecondaryIndex(descriptor);
    TIndexFile& index = Table->IndexFile();
    index.AddIndex(descriptor, Descriptors);
    const auto slot = index.GetSecondaryIndexCount();
    const uint8_t remembered = IndexNumber;
    const std::string rememberedName = IndexName;
    try {
        SelectIndexSlot(slot);
        TDataFile& data = Table->DataFile();
        // A data-lost handler may accept losing the records that repeat a
        // key; they go once every key is in.
        const std::vector<int32_t> repeated = Keys.FillIndex(slot, DataLostQuestion(), name);
        for (int32_t n : repeated) {
            TRecord* record = nullptr;
            if (!data.GetRecord(this, n, false, false, 1, record) || !record)
                RaiseCursorError(TARN_INDEXCORRUPT, {}, name);
            try {
                DiscardRecord(*record, slot);
            } catch (...) {
                data.ReleaseRecord(record);
                throw;
            }
            data.ReleaseRecord(record);
        }
    } catch (...) {
        // The index goes again with its pages; the records stay as they were.
        const int32_t root = index.GetRootPageNumber(slot);
        if (root != 0) {
            Keys.TreeOf(slot).FreeIndexPages(root);
            index.SetRootPageNumber(slot, 0);
        }
        index.RemoveIndex(slot, true);
        IndexNumber = remembered;
        IndexName = rememberedName;
        Table->WriteBuffers(false, false, false, false, true);
        throw;
    }
    IndexNumber = remembered;
    IndexName = rememberedName;
    Table->WriteBuffers(false, false, false, false, true);
    SetToBegin();
}

void TDataCursor::DeleteIndex(const std::string& name, bool remove)
{
    CheckOpen();
    CheckExclusive();
    CheckWritable();
    const uint8_t slot = FindIndexSlot(name);
    if (IsRemote())
        return RemoteDeleteIndex(slot, name, remove);
    TIndexFile& index = Table->IndexFile();
    const int32_t root = index.GetRootPageNumber(slot);
    if (root != 0) {
        Keys.TreeOf(slot).FreeIndexPages(root);
        index.SetRootPageNumber(slot, 0);
    }
    index.RemoveIndex(slot, remove);
    Table->WriteBuffers(false, false, false, false, true);
    SetIndexName("");
}

void TDataCursor::SetToBegin()
{
    if (IsRemote())
        return RemoteSetToEdge(false);
    ClearPosition();
    Eof = false;
    CurrentKey.clear();
}

void TDataCursor::SetToEnd()
{
    if (IsRemote())
        return RemoteSetToEdge(true);
    ClearPosition();
    Bof = false;
    CurrentKey.clear();
}

bool TDataCursor::InRange(const std::vector<uint8_t>& key) const
{
    if (!RangeActive)
        return true;
    const TKeyCompare compare = Keys.CompareOf(IndexNumber);
    if (!RangeStartKey.empty() && compare(key.data(), RangeStartKey.data()) < 0)
        return false;
    return RangeEndKey.empty() || compare(key.data(), RangeEndKey.data()) <= 0;
}

bool TDataCursor::MoveTo(const uint8_t* key, int direction, bool inclusive)
{
    CheckKeyOrder();
    // The key may be CurrentKey, which catching up with a change can touch.
    // A copy on the stack: a walk makes one per step, of the key's own
    // length; nothing reads past it.
    std::array<uint8_t, KeyBufferSize + 8> from;
    if (key) {
        const uint16_t length = Table->IndexFile().Header().Descriptors[IndexNumber].KeyLength;
        std::memcpy(from.data(), key, std::min<size_t>(length, from.size()));
    }
    const bool fromCurrent = key && key == CurrentKey.data();
    return RestartingOnChange([&] { return MoveOnce(key ? from.data() : nullptr, fromCurrent, direction, inclusive); });
}

bool TDataCursor::PauseBeforeRestart(int attempt)
{
    if (attempt < MaxStepRestarts)
        return true;
    const TDataSession& session = Directory.Session();
    if (attempt - MaxStepRestarts >= session.LockRetryCount())
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(session.LockWaitTime()));
    return true;
}

bool TDataCursor::MoveOnce(const uint8_t* key, bool fromCurrent, int direction, bool inclusive)
{
    // The key buffer the cursor stood on before comes back for this step,
    // so a walk copies keys without allocating; a nested step (a refresh
    // inside this one) finds none spare and takes its own.
    std::vector<uint8_t> found;
    found.swap(SpareKey);
    uint32_t recordNumber = 0;
    bool fromRangeStart = false;
    if (!key && RangeActive) {
        // From an end of a range: its bound, the bound itself included.
        const std::vector<uint8_t>& bound = direction > 0 ? RangeStartKey : RangeEndKey;
        if (!bound.empty()) {
            key = bound.data();
            inclusive = true;
            fromRangeStart = direction > 0;
        }
    }
    // One order for the tree and the range bounds of this step.
    const TKeyCompare compare = Keys.CompareOf(IndexNumber);
    const auto inRange = [&](const uint8_t* entry) __attribute__((always_inline)) {
        return !RangeActive || ((RangeStartKey.empty() || compare(entry, RangeStartKey.data()) >= 0) &&
                                (RangeEndKey.empty() || compare(entry, RangeEndKey.data()) <= 0));
    };
    TIndexTree tree(Table->IndexFile(), IndexNumber, compare, this);
    tree.RestartOnChange();
    TLeafHint* hint = fromCurrent ? &StepHint : nullptr;
    // From the range's start, the step begins where the start's count
    // ended (a copy: the range's first entry may be asked for again).
    TLeafHint startHint;
    if (fromRangeStart && RangeStartHint.Page != 0) {
        startHint = RangeStartHint;
        hint = &startHint;
    }
    // A seek to another key searches first the leaf the cursor stands in.
    // A step from an end reads no hint but leaves one, for the entries
    // after it.
    const bool seek = key && !hint;
    if (seek || !key)
        hint = &StepHint;
    bool moved = tree.Step(key, direction, inclusive, found, recordNumber, hint, seek);
    if (hint == &startHint)
        StepHint = startHint;
    hint = &StepHint;
    // Entries whose records the range or the filters hide are passed over.
    // Each entry is held against the range's bounds once.
    bool within = moved && inRange(found.data());
    bool hidden = within && !Visible(static_cast<int32_t>(recordNumber));
    if (hidden) [[unlikely]] {
        // A filter may hide long runs of entries (a range of another
        // column, or of this one before its start): they are passed over
        // where they stand in their leaves. The entry the walk stops at is
        // shown, or lies past the range. Kept out of the step's own code,
        // which every step of a walk runs.
        const auto passHidden = [&]() __attribute__((noinline)) {
            const TIndexTree::TWalkOn walked = tree.StepPast(
                direction,
                [&](const uint8_t* entry, uint32_t number) {
                    return inRange(entry) && !Visible(static_cast<int32_t>(number));
                },
                found, recordNumber, *hint);
            if (walked == TIndexTree::TWalkOn::HintStale)
                return;
            moved = walked == TIndexTree::TWalkOn::Found;
            within = moved && inRange(found.data());
            hidden = false;
        };
        passHidden();
    }
    // Where the hint no longer names the entry, one step per entry.
    while (hidden) {
        std::array<uint8_t, KeyBufferSize + 8> from;
        std::memcpy(from.data(), found.data(), std::min(found.size(), from.size()));
        moved = tree.Step(from.data(), direction, false, found, recordNumber, hint);
        within = moved && inRange(found.data());
        hidden = within && !Visible(static_cast<int32_t>(recordNumber));
    }
    if (!within) {
        ClearPosition();
        CurrentKey.clear();
        Bof = direction < 0;
        Eof = direction > 0;
        SpareKey.swap(found);
        return false;
    }
    if (EntriesAhead > 1 || KeyTiesAhead)
        ReadEntriesAhead(recordNumber, direction);
    StandOn(found, recordNumber, direction);
    SpareKey.swap(found);
    return true;
}

void TDataCursor::StandOn(std::vector<uint8_t>& found, uint32_t recordNumber, int direction)
{
    TDataFile& data = Table->DataFile();
    if (!CurrentRecord)
        CurrentRecord = TakeRecordBuffer();
    // A record read that found the table changed gave up (the current
    // record as it was): the entry that led here may be stale, so the step
    // starts again.
    // Read ahead over the records the next entries name when they follow
    // this one on disk: a scan in key order of records stored in that order
    // reads them a buffer at a time.
    if (!data.GetRecordInto(this, static_cast<int32_t>(recordNumber), direction, *CurrentRecord))
        throw ETreeChanged{};
    CurrentRecordId = CurrentRecord->GetRecordId();
    // The entry's key becomes the current one; the caller gets the old
    // key's buffer back.
    CurrentKey.swap(found);
    FitKeyTail(CurrentKey);
    Bof = Eof = false;
}

void TDataCursor::FitKeyTail(std::vector<uint8_t>& key)
{
    // The current key is kept at full size with zeros past the key. The
    // step writes the entry over the buffer it is given, whose bytes past
    // the key are still zero unless a longer key stood there: only the
    // first steps with a key length other than the last one's clear them
    // (the two buffers a walk turns over), not every step.
    constexpr size_t full = KeyBufferSize + 8;
    const uint16_t length = Table->IndexFile().Header().Descriptors[IndexNumber].KeyLength;
    if (length != StandKeyLength) {
        StandKeyLength = length;
        KeyTailsToClear = 2;
    }
    if (key.size() != full) {
        key.resize(std::min<size_t>(key.size(), length));
        key.resize(full, 0);
    } else if (KeyTailsToClear > 0 && length < full) {
        std::memset(key.data() + length, 0, full - length);
    }
    if (KeyTailsToClear > 0)
        --KeyTailsToClear;
}

bool TDataCursor::MoveToSequence(int32_t sequence)
{
    CheckOpen();
    return RestartingOnChange([&] { return MoveToSequenceOnce(sequence); });
}

bool TDataCursor::MoveToSequenceOnce(int32_t sequence)
{
    const int32_t count = GetRecordCount();
    if (IsRecordOrder()) {
        int32_t recordNumber = 0, counter = 0;
        if (count == 0 || sequence < 1 || !VisibleRecords->FindNextSet(recordNumber, sequence, counter)) {
            ClearPosition();
            Bof = count == 0 || sequence < 1;
            Eof = count == 0 || sequence >= 1;
            return false;
        }
        StandOnRecordNumber(recordNumber, 1);
        return true;
    }
    std::vector<uint8_t> found;
    uint32_t recordNumber = 0;
    const int32_t first = RangeActive ? RangeStartSequence : 1;
    TIndexTree tree = Keys.TreeOf(IndexNumber);
    tree.RestartOnChange();
    if (count == 0 || sequence < 1 || sequence > count || !tree.EntryAt(first + sequence - 1, found, recordNumber)) {
        ClearPosition();
        CurrentKey.clear();
        // Before the first or after the last; an empty view has neither.
        Bof = count == 0 || sequence < 1;
        Eof = count == 0 || sequence >= 1;
        return false;
    }
    StandOn(found, recordNumber, 1);
    RecordSequence = first + sequence - 1;
    return true;
}

bool TDataCursor::MoveBy(int direction)
{
    CheckOpen();
    if ((direction > 0 && Eof) || (direction < 0 && Bof))
        return false;
    if (!BitmapNavigation) {
        // One step from a counted position keeps it counted.
        const bool counted = PositionCounted();
        const bool moved = MoveTo(CurrentKey.empty() ? nullptr : CurrentKey.data(), direction, false);
        if (moved && counted && CountedPosition.Generation == Table->IndexFile().Generation()) {
            CountedPosition.Number += direction > 0 ? 1 : -1;
            CountedPosition.Key = CurrentKey;
        }
        return moved;
    }
    // Others' writes reach the visible records before the move.
    BeginRead();
    bool moved = false;
    try {
        moved = IsRecordOrder() ? MoveInRecordOrder(direction)
                                : MoveTo(CurrentKey.empty() ? nullptr : CurrentKey.data(), direction, false);
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
    return moved;
}

void TDataCursor::SetRange(const uint8_t* startKey, const uint8_t* endKey)
{
    CheckOpen();
    if (IsRecordOrder())
        return;
    if (IsRemote())
        return RemoteSetRawRange(startKey, endKey);
    const uint16_t length = Table->IndexFile().GetDescriptor(IndexNumber).KeyLength;
    RangeStartKey = startKey ? std::vector<uint8_t>(startKey, startKey + length) : std::vector<uint8_t>();
    RangeEndKey = endKey ? std::vector<uint8_t>(endKey, endKey + length) : std::vector<uint8_t>();
    RangeStartKey.resize(startKey ? KeyBufferSize + 8 : 0, 0);
    RangeEndKey.resize(endKey ? KeyBufferSize + 8 : 0, 0);
    RangeActive = true;
    // The range's two counts are one read: one look at the headers on disk
    // as they start, not one at every index page their descents read.
    // (With strict detection the pages are read without looks anyway.)
    const bool section = !Directory.Session().StrictChangeDetection();
    if (section)
        BeginRead();
    try {
        ComputeRangeSequences();
    } catch (...) {
        if (section)
            EndRead();
        throw;
    }
    if (section)
        EndRead();
    SetToBegin();
    RefreshFilters();
    CombineFilters();
}

void TDataCursor::ResetRange()
{
    CheckOpen();
    if (IsRecordOrder())
        return;
    if (IsRemote())
        return RemoteResetRange();
    // The cursor stays on its record: every record of the range is in the
    // whole index too.
    const bool positioned = CurrentRecord && !Bof && !Eof && !CurrentKey.empty();
    RangeActive = false;
    RangeStartKey.clear();
    RangeEndKey.clear();
    ComputeRangeSequences();
    RefreshFilters();
    CombineFilters();
    if (positioned)
        StandNear(CurrentKey, CurrentRecord->RecordNo);
    else
        SetToBegin();
}

bool TDataCursor::PositionCounted() const
{
    return CountedPosition.Number > 0 && !Bof && !Eof && CountedPosition.Index == IndexNumber &&
           CountedPosition.Generation == Table->IndexFile().Generation() && CountedPosition.Key == CurrentKey;
}

int32_t TDataCursor::GetRecordNumber()
{
    CheckOpen();
    if (IsRemote())
        return RecordSequence;
    if (IsRecordOrder())
        return Bof || Eof || !CurrentRecord ? 0 : VisibleBefore(CurrentRecord->RecordNo) + 1;
    if (Bof || Eof || CurrentKey.empty())
        return 0;
    // A number already counted for this entry is a stored field, read
    // without a look at the headers on disk (a walk moves it along); a
    // count takes one look for the whole descent, not one per page read.
    BeginRead(!PositionCounted());
    int32_t number = 0;
    try {
        // Another process's change may have cleared the position.
        if (PositionCounted()) {
            number = CountedPosition.Number;
        } else if (!Bof && !Eof && !CurrentKey.empty()) {
            // A cursor left where its record was deleted stands between
            // entries: its number is the next entry's, and a step on from
            // it must count again rather than add one.
            bool onEntry = false;
            number = RestartingOnChange([&] {
                if (Bof || Eof || CurrentKey.empty())
                    return 0;
                TIndexTree tree = Keys.TreeOf(IndexNumber);
                tree.RestartOnChange();
                TLeafHint atOrAfter;
                const int32_t below = tree.CountKeysBelow(CurrentKey.data(), false, &atOrAfter);
                onEntry = CurrentRecord && atOrAfter.Page != 0 &&
                          atOrAfter.Value == static_cast<uint32_t>(CurrentRecord->RecordNo);
                return below + 1;
            });
            if (onEntry)
                CountedPosition = {Table->IndexFile().Generation(), IndexNumber, number, CurrentKey};
        }
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
    if (number == 0)
        return 0;
    return RangeActive ? number - RangeStartSequence + 1 : number;
}

} // namespace tarn
