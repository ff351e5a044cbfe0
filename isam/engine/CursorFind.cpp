// Finding keys and setting ranges with partial keys, positions in
// record-number order, where the cursor stands after its own record changes,
// and the statement read lock.
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/IndexKey.h"
#include "isam/engine/Record.h"

#include <array>
#include <cstring>

namespace tarn {

namespace {

template <typename Read> auto InsideRead(TDataCursor& cursor, Read read, bool lookNow = true)
{
    cursor.BeginRead(lookNow);
    try {
        auto result = read();
        cursor.EndRead();
        return result;
    } catch (...) {
        try {
            cursor.EndRead();
        } catch (...) {
            // The read's own failure is the one reported.
        }
        throw;
    }
}

} // namespace

TDataCursor::TSavedPosition TDataCursor::SavePosition()
{
    TSavedPosition saved;
    saved.Key = CurrentKey;
    if (CurrentRecord) {
        saved.Record = TakeRecordBuffer();
        saved.Record->CopyFrom(*CurrentRecord);
    }
    saved.RecordId = CurrentRecordId;
    saved.Sequence = RecordSequence;
    saved.Bof = Bof;
    saved.Eof = Eof;
    return saved;
}

void TDataCursor::RestorePosition(TSavedPosition& saved)
{
    CurrentKey = saved.Key;
    if (saved.Record) {
        if (!CurrentRecord)
            CurrentRecord = TakeRecordBuffer();
        CurrentRecord->CopyFrom(*saved.Record);
        GiveBackRecordBuffer(saved.Record);
    }
    CurrentRecordId = saved.RecordId;
    RecordSequence = saved.Sequence;
    Bof = saved.Bof;
    Eof = saved.Eof;
}

void TDataCursor::PadKey(uint8_t* key, int32_t from, bool high) const
{
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(IndexNumber);
    // In language 0 descending fields are stored inverted and the key
    // compares as bytes; under a language each field compares in its own
    // direction. A flag byte of 0xFF stands above every stored value, 0x00
    // (null) below, whatever the collation says of the texts.
    int32_t at = 0;
    for (int i = 0; i < descriptor.IndexFieldCount && at < descriptor.KeyLength; ++i) {
        const TFieldDescriptor& field = Descriptors.at(static_cast<size_t>(descriptor.KeyFieldNumbers[i] - 1));
        const int32_t end = std::min<int32_t>(at + IndexKeySegmentSize(field), descriptor.KeyLength);
        bool reversed = descriptor.Descending != 0;
        if (LanguageId != 0)
            reversed = reversed || descriptor.FieldDescending[i] != 0;
        if (end > from) {
            const int32_t start = std::max(at, from);
            std::memset(key + start, high != reversed ? 0xFF : 0x00, static_cast<size_t>(end - start));
        }
        at = end;
    }
    if (at < descriptor.KeyLength && descriptor.KeyLength > from) {
        const int32_t start = std::max(at, from);
        std::memset(key + start, high != (descriptor.Descending != 0) ? 0xFF : 0x00,
                    static_cast<size_t>(descriptor.KeyLength - start));
    }
}

int32_t TDataCursor::PartialKeyLength(uint16_t fieldCount, uint8_t partialLength) const
{
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(IndexNumber);
    int32_t length = partialLength != 0 ? partialLength + 1 : 0;
    for (int i = 0; i < fieldCount && i < descriptor.IndexFieldCount; ++i)
        length += IndexKeySegmentSize(Descriptors.at(static_cast<size_t>(descriptor.KeyFieldNumbers[i] - 1)));
    return std::min<int32_t>(length, descriptor.KeyLength);
}

bool TDataCursor::KeyPrefixEqual(const uint8_t* a, const uint8_t* b, uint16_t fieldCount,
                                 uint8_t partialLength) const
{
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(IndexNumber);
    std::vector<TFieldDescriptor> fields;
    for (int i = 0; i < descriptor.IndexFieldCount; ++i)
        fields.push_back(Descriptors.at(static_cast<size_t>(descriptor.KeyFieldNumbers[i] - 1)));
    const int32_t length = PartialKeyLength(fieldCount, partialLength);
    return CompareIndexKeys(descriptor, fields, a, b, length, LanguageId, SortId) == 0;
}

bool TDataCursor::MoveToKeyInView(const uint8_t* key)
{
    // The entries between the key and the range's start lie outside the
    // view: the search goes on from the start itself.
    if (RangeActive && !RangeStartKey.empty() && CompareKeys(key, RangeStartKey.data()) < 0)
        return MoveTo(nullptr, 1, false);
    return MoveTo(key, 1, true);
}

bool TDataCursor::FindKey(const uint8_t* key, bool lookNow)
{
    CheckOpen();
    if (IsRecordOrder())
        return false;
    if (IsRemote())
        return RemoteFindRawKey(key);
    return InsideRead(
        *this, [&] { return MoveToKeyInView(key) && CompareKeys(CurrentKey.data(), key) == 0; }, lookNow);
}

bool TDataCursor::FindKey(bool isKey, const uint8_t* source, uint8_t* recordOut, uint16_t fieldCount, bool nearest,
                          uint8_t partialLength)
{
    CheckOpen();
    if (IsRecordOrder())
        return false;
    if (IsRemote())
        return RemoteFindKey(isKey, source, recordOut, fieldCount, nearest, partialLength);
    return InsideRead(*this, [&] {
        const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(IndexNumber);
        // On the stack: a join looks a key up for every outer row.
        std::array<uint8_t, KeyBufferSize + 8> key{};
        if (isKey)
            std::memcpy(key.data(), source, descriptor.KeyLength);
        else
            BuildKey(source, IndexNumber, key.data());
        const bool partial = (fieldCount > 0 && fieldCount < descriptor.IndexFieldCount) || !descriptor.Unique ||
                             (fieldCount == 0 && partialLength != 0);
        bool found = false;
        if (partial) {
            if (fieldCount == 0 && partialLength == 0)
                fieldCount = descriptor.IndexFieldCount;
            const int32_t length = PartialKeyLength(fieldCount, partialLength);
            PadKey(key.data(), length, false);
            if (partialLength == 0 || LanguageId == 0) {
                found = MoveToKeyInView(key.data()) &&
                        KeyPrefixEqual(CurrentKey.data(), key.data(), fieldCount, partialLength);
            } else {
                // A collation that joins or reorders letters may sort keys
                // with the prefix away from the prefix itself, before it or
                // after others; among the keys agreeing on the fields before
                // it, the first that has the prefix is the answer.
                std::vector<uint8_t> start(key.begin(), key.end());
                PadKey(start.data(), PartialKeyLength(fieldCount, 0), false);
                std::vector<uint8_t> end(key.begin(), key.end());
                PadKey(end.data(), PartialKeyLength(fieldCount, 0), true);
                const TKeyCompare compare = Keys.CompareOf(IndexNumber);
                for (bool on = MoveToKeyInView(start.data()); on && compare(CurrentKey.data(), end.data()) <= 0;
                     on = MoveTo(CurrentKey.data(), 1, false)) {
                    if (KeyPrefixEqual(CurrentKey.data(), key.data(), fieldCount, partialLength)) {
                        found = true;
                        break;
                    }
                }
                if (!found)
                    MoveToKeyInView(key.data());
            }
        } else if (nearest) {
            // A miss stands on the nearest key: no position to keep.
            found = MoveToKeyInView(key.data()) && CompareKeys(CurrentKey.data(), key.data()) == 0;
        } else {
            TSavedPosition saved = SavePosition();
            found = MoveToKeyInView(key.data()) && CompareKeys(CurrentKey.data(), key.data()) == 0;
            if (!found)
                RestorePosition(saved);
            else if (saved.Record)
                GiveBackRecordBuffer(saved.Record);
        }
        if (Eof && !Bof)
            MoveTo(nullptr, -1, false);
        if (GetRecordCount() == 0)
            ClearPosition();
        if (recordOut) {
            if (CurrentRecord && !Bof && !Eof)
                std::memcpy(recordOut, CurrentRecord->Data(), GetRecordSize());
            else
                ClearRecordBuffer(recordOut);
        }
        return found;
    });
}

void TDataCursor::SetRange(bool isKey, const uint8_t* start, uint16_t startFieldCount, const uint8_t* end,
                           uint16_t endFieldCount)
{
    CheckOpen();
    if (IsRecordOrder())
        return;
    if (IsRemote())
        return RemoteSetRange(isKey, start, startFieldCount, end, endFieldCount);
    const TIndexDescriptor descriptor = Table->IndexFile().GetDescriptor(IndexNumber);
    const auto bound = [&](const uint8_t* source, uint16_t fieldCount, bool high, std::vector<uint8_t>& key) {
        key.assign(KeyBufferSize + 8, 0);
        if (isKey)
            std::memcpy(key.data(), source, descriptor.KeyLength);
        else
            BuildKey(source, IndexNumber, key.data());
        if ((fieldCount > 0 && fieldCount < descriptor.IndexFieldCount) || !descriptor.Unique) {
            if (fieldCount == 0)
                fieldCount = descriptor.IndexFieldCount;
            PadKey(key.data(), PartialKeyLength(fieldCount, 0), high);
        }
    };
    std::vector<uint8_t> low, high;
    if (start)
        bound(start, startFieldCount, false, low);
    if (end)
        bound(end, endFieldCount, true, high);
    SetRange(start ? low.data() : nullptr, end ? high.data() : nullptr);
}

void TDataCursor::ComputeRangeSequences()
{
    if (!RangeActive || IsRecordOrder()) {
        RangeStartSequence = 1;
        RangeEndSequence = Table->IndexFile().GetRecordCount();
        return;
    }
    TIndexTree tree = Keys.TreeOf(IndexNumber);
    // The start's count ends where the range's first step begins.
    RangeStartHint.Page = 0;
    RangeStartSequence =
        !RangeStartKey.empty() ? tree.CountKeysBelow(RangeStartKey.data(), false, &RangeStartHint) + 1 : 1;
    RangeEndSequence = !RangeEndKey.empty() ? tree.CountKeysBelow(RangeEndKey.data(), true)
                                            : Table->IndexFile().GetRecordCount();
    // A range whose end lies before its start holds no record.
    RangeEndSequence = std::max(RangeEndSequence, RangeStartSequence - 1);
}

// Record-number order.

int32_t TDataCursor::GetCurrentRecordId() const
{
    if (Opened && IsRemote())
        return CurrentRecordId;
    if (!Opened || !CurrentRecord || Bof || Eof)
        return 0;
    return CurrentRecord->RecordNo;
}

void TDataCursor::NearestVisibleRecord(int32_t recordNo)
{
    // At or after it, else the last one before it; found again over the
    // visible records as they stand when a read meets another's change.
    RestartingOnChange([&] {
        int32_t number = std::max(recordNo, 1) - 1;
        int32_t counter = 0;
        if (VisibleRecords->FindNextSet(number, 1, counter)) {
            StandOnRecordNumber(number, 1);
            return;
        }
        number = recordNo;
        if (VisibleRecords->FindPriorSet(number, 1, counter))
            StandOnRecordNumber(number, -1);
        else
            ClearPosition();
    });
}

void TDataCursor::SetToRecordId(int32_t recordNo)
{
    CheckOpen();
    if (!IsRecordOrder() || recordNo == 0)
        return;
    InsideRead(*this, [&] {
        NearestVisibleRecord(std::clamp(recordNo, 1, std::max(GetPhysicalRecordCount(), 1)));
        return true;
    });
}

// Where the cursor stands after its own change of a record.

void TDataCursor::StandNear(const std::vector<uint8_t>& key, int32_t recordNo)
{
    if (IsRecordOrder()) {
        NearestVisibleRecord(recordNo);
        return;
    }
    if (GetRecordCount() == 0) {
        ClearPosition();
        CurrentKey.clear();
        return;
    }
    const TKeyCompare compare = Keys.CompareOf(IndexNumber);
    if (RangeActive && !RangeStartKey.empty() && compare(key.data(), RangeStartKey.data()) < 0) {
        MoveTo(nullptr, 1, false);
        return;
    }
    if (RangeActive && !RangeEndKey.empty() && compare(key.data(), RangeEndKey.data()) > 0) {
        MoveTo(nullptr, -1, false);
        return;
    }
    if (!MoveTo(key.data(), 1, true))
        MoveTo(key.data(), -1, true);
}

// Locks and buffers.

void TDataCursor::BeginReadLock()
{
    CheckOpen();
    if (WithoutLocks() || IsRemote() || StatementReadLock)
        return;
    const bool changed = Table->BeginStatementReadLock();
    StatementReadLock = Table->StatementReadLockHeld();
    if (!changed && !CountersDiffer())
        return;
    // Others wrote since this cursor last looked: its counts and bitmaps
    // follow, and it stands again on its record or the nearest one.
    const bool positioned = CurrentRecord && !Bof && !Eof;
    const std::vector<uint8_t> key = CurrentKey;
    const int32_t recordNo = positioned ? CurrentRecord->RecordNo : 0;
    Reposition();
    ComputeRangeSequences();
    if (positioned)
        StandNear(key, recordNo);
}

void TDataCursor::EndReadLock()
{
    if (!StatementReadLock || !Table)
        return;
    StatementReadLock = false;
    Table->EndStatementReadLock();
}

void TDataCursor::WriteAllBuffers(bool trim, bool invalidate)
{
    CheckOpen();
    if (IsRemote())
        return;
    Table->WriteBuffers(trim, false, false, false, false);
    // Inside a transaction the buffers are its only copy of the changes.
    if (invalidate && !Table->InTransaction())
        Table->DropBuffers(trim, false);
}

} // namespace tarn
