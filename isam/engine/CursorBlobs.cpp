// Blob fields through the cursor's open blob buffers (local cursors, and
// remote ones whose server leaves open blobs to the client): opening a field's
// value (the record then holds the buffer's negated handle), reading, writing,
// cutting and freeing it, and writing the changed values with their record.
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/BlobBuffer.h"
#include "isam/engine/BlobFile.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataTable.h"

#include <algorithm>
#include <cstring>

namespace tarn {

namespace {

// The field's area is a flag byte at ValueOffset, then this four-byte reference, then a four-byte
// blob id. A negative reference is the negated handle of an open buffer, a positive one the first
// block of a stored value, and zero means there is no stored value.
int32_t StoredReference(const uint8_t* record, const TFieldDescriptor& field)
{
    // Copied bytewise because the reference follows a single flag byte and need not be aligned:
    // with ValueOffset 10 it takes bytes 11 to 14 and the blob id bytes 15 to 18.
    int32_t reference;
    std::memcpy(&reference, record + field.ValueOffset + 1, 4);
    return reference;
}

} // namespace

// The result points into OpenBlobs, so it must not be used after a blob is added to or erased from
// that list.
TDataCursor::TOpenBlob* TDataCursor::FindOpenBlob(int32_t reference)
{
    if (reference >= 0)
        return nullptr;
    for (TOpenBlob& blob : OpenBlobs)
        if (blob.Handle == -reference)
            return &blob;
    return nullptr;
}

// The field's open blob: 10753 for a field that is no blob, 10030 for a
// reference that is no open blob of this cursor.
int16_t TDataCursor::OpenBlobOf(uint16_t fieldNo, const uint8_t* record, bool tableField, TFieldDescriptor& field,
                                TOpenBlob*& blob)
{
    field = tableField ? TableField(fieldNo) : CursorField(fieldNo);
    if (field.DataType != TEngineDataType::edtBlob)
        return TARN_NOTABLOB;
    // The flag byte is not consulted: an open blob of size 0 has flag 0 but still holds its
    // negated handle, and must be found here so that it can be written to.
    blob = FindOpenBlob(StoredReference(record, field));
    return blob ? 0 : TARN_INVALIDBLOBHANDLE;
}

// Only the flag and the reference are written; the blob id behind them stays. The `empty` argument
// counts for negative references alone: -3 with `empty` set stores -3 and flag 0, so the field
// reads as null while its buffer stays open.
void TDataCursor::MarkBlobField(const TFieldDescriptor& field, uint8_t* record, int32_t reference, bool empty)
{
    WriteFieldValue(field, record, empty, &reference);
}

int16_t TDataCursor::OpenBlob(uint16_t fieldNo, uint8_t* record, int32_t& size, bool freeWithRecord, bool tableField,
                              uint8_t mode)
{
    CheckOpen();
    // Cleared first, so a refused open reports size 0. The remote call is not given the size,
    // which then stays 0 as well.
    size = 0;
    if (IsRemote() && !ClientKeepsBlobs())
        return RemoteOpenBlob(fieldNo, record, freeWithRecord, tableField, mode);
    return OpenBlobBuffer(fieldNo, record, size, freeWithRecord, tableField, mode, nullptr);
}

// Opens the record's own value, or, when `cloned` is given, makes a buffer from those bytes. In
// both cases the record ends up holding the negated handle of the new buffer. Opening a field that
// is already open shares its buffer and only raises the open count.
int16_t TDataCursor::OpenBlobBuffer(uint16_t fieldNo, uint8_t* record, int32_t& size, bool freeWithRecord,
                                    bool tableField, uint8_t mode, const std::vector<uint8_t>* cloned)
{
    const TFieldDescriptor field = tableField ? TableField(fieldNo) : CursorField(fieldNo);
    if (field.DataType != TEngineDataType::edtBlob)
        return TARN_NOTABLOB;
    const int32_t reference = StoredReference(record, field);
    // A copied record's field holds the server's handle of its copy, which
    // is none of this cursor's.
    if (TOpenBlob* open = cloned ? nullptr : FindOpenBlob(reference)) {
        // Only a reopening in mode 2 may change whether the buffer goes with the record; OpenMode
        // keeps the value of the first opening.
        if (mode == 2)
            open->Buffer->OpenOption = freeWithRecord;
        open->Buffer->AddOpen();
        size = open->Buffer->Size;
        return 0;
    }
    // A negative reference that matched no open buffer cannot be read as a block number either.
    if (reference < 0 && !cloned)
        return TARN_INVALIDBLOBOFFSET;
    // Checked after the reopening case, so a field already open can be opened again when the list
    // is full.
    if (OpenBlobs.size() >= MaxOpenBlobs)
        return TARN_OPENBLOBLIMIT;
    // The buffer belongs to this local pointer until it is added to OpenBlobs, so a failed load or
    // an early return leaves no half-filled entry in the list.
    auto buffer = std::make_unique<TBlobBuffer>(Table->BlobFile(), this);
    buffer->FieldNo = fieldNo;
    // For a copied value the reference is a server handle and no block, so it goes to RemoteHandle
    // below and the buffer starts without a stored chain.
    buffer->FirstBlock = cloned ? 0 : reference;
    std::memcpy(&buffer->BlobId, record + field.ValueOffset + 5, 4);
    buffer->RecordNo = GetBufferRecordNumber(record);
    buffer->OpenMode = mode;
    buffer->OpenOption = freeWithRecord;
    if (cloned) {
        buffer->SetSize(static_cast<int32_t>(cloned->size()));
        std::copy(cloned->begin(), cloned->end(), buffer->GetData());
        // WriteRecordBlobs saves only buffers marked modified; the copied bytes alone do not count
        // as a change.
        buffer->Modified = false;
        buffer->RemoteHandle = reference;
    } else if (IsRemote()) {
        if (const int16_t result = RemoteKeepBlob(*buffer, field, fieldNo, record, freeWithRecord, tableField, mode))
            return result;
    } else if (reference != 0) {
        // The read must be ended on both paths, so a failing load ends it before the exception
        // goes on. A reference of 0 has nothing to load and skips this.
        BeginRead();
        try {
            buffer->Load();
        } catch (...) {
            EndRead();
            throw;
        }
        EndRead();
    }
    buffer->AddOpen();
    // Done after the load and before the caller gets the handle, so the value at hand is still the
    // one that was loaded.
    if (!IsRemote() && IsTextIndexed(fieldNo))
        buffer->KeepComparisonCopy();
    size = buffer->Size;
    // Handles run from 1 to INT32_MAX and then start at 1 again. Zero is never given out, so a
    // negated handle is always negative and cannot be taken for a block.
    NextBlobHandle = NextBlobHandle == INT32_MAX ? 1 : NextBlobHandle + 1;
    OpenBlobs.push_back({NextBlobHandle, std::move(buffer)});
    MarkBlobField(field, record, -NextBlobHandle, size == 0);
    return 0;
}

// Undoes one opening. Only the last one drops the buffer and gives the record its block reference
// back; changes not saved by then go with the buffer.
int16_t TDataCursor::FreeBlob(uint16_t fieldNo, uint8_t* record, bool tableField)
{
    if (IsRemote() && !ClientKeepsBlobs())
        return RemoteFreeBlob(fieldNo, record, tableField);
    TFieldDescriptor field;
    TOpenBlob* blob = nullptr;
    if (const int16_t result = OpenBlobOf(fieldNo, record, tableField, field, blob))
        return result;
    blob->Buffer->ReleaseOpen();
    // Two openings need two frees; until the second the record keeps the handle.
    if (blob->Buffer->OpenCount > 0)
        return 0;
    if (IsRemote()) {
        if (const int16_t result = RemoteReleaseBlob(*blob->Buffer, field, fieldNo, record, tableField)) {
            // The count is restored when the remote release fails, so the blob stays open and can
            // be freed again.
            blob->Buffer->AddOpen();
            return result;
        }
    }
    MarkBlobField(field, record, blob->Buffer->FirstBlock, blob->Buffer->FirstBlock == 0);
    // Copied out because `blob` points into the list that the erase shifts.
    const int32_t handle = blob->Handle;
    std::erase_if(OpenBlobs, [handle](const TOpenBlob& b) { return b.Handle == handle; });
    return 0;
}

int16_t TDataCursor::GetBlob(uint16_t fieldNo, const uint8_t* record, int32_t offset, void* destination,
                             int32_t length, int32_t& count, bool tableField)
{
    if (IsRemote() && !ClientKeepsBlobs())
        return RemoteGetBlob(fieldNo, record, offset, destination, length, count, tableField);
    count = 0;
    TFieldDescriptor field;
    TOpenBlob* blob = nullptr;
    if (const int16_t result = OpenBlobOf(fieldNo, record, tableField, field, blob))
        return result;
    const int32_t size = blob->Buffer->Size;
    // The sum is taken in 64 bits so that it cannot overflow. With size 10, offset 8 and length 5
    // the end would be 13, so two bytes are copied and TARN_ENDOFBLOB is returned along with count
    // 2.
    const bool pastEnd = offset < 0 || int64_t{offset} + length > size;
    count = pastEnd ? std::max(0, size - std::max(0, offset)) : length;
    if (count > 0)
        std::memcpy(destination, blob->Buffer->GetData() + std::max(0, offset), static_cast<size_t>(count));
    return pastEnd ? TARN_ENDOFBLOB : 0;
}

// Changes the buffer alone; the blob file is written later, by WriteRecordBlobs.
int16_t TDataCursor::PutBlob(uint16_t fieldNo, uint8_t* record, int32_t offset, int32_t length, const void* data,
                             bool tableField)
{
    if (IsRemote() && !ClientKeepsBlobs())
        return RemotePutBlob(fieldNo, record, offset, length, data, tableField);
    TFieldDescriptor field;
    TOpenBlob* blob = nullptr;
    if (const int16_t result = OpenBlobOf(fieldNo, record, tableField, field, blob))
        return result;
    // This check also keeps the plain 32-bit sum passed to GrowForWrite from overflowing.
    if (offset < 0 || length < 0 || int64_t{offset} + length > INT32_MAX)
        return TARN_INVALIDBLOBLEN;
    TBlobBuffer& buffer = *blob->Buffer;
    // Growing comes before GetData, as it may move the data.
    buffer.GrowForWrite(offset, offset + length);
    if (length > 0)
        std::memcpy(buffer.GetData() + offset, data, static_cast<size_t>(length));
    buffer.Modified = true;
    // The handle stays the same; the call refreshes the flag, since a write can turn an empty
    // value into a present one.
    MarkBlobField(field, record, -blob->Handle, buffer.Size == 0);
    return 0;
}

int16_t TDataCursor::TruncateBlob(uint16_t fieldNo, uint8_t* record, bool tableField, int32_t length)
{
    if (IsRemote() && !ClientKeepsBlobs())
        return RemoteTruncateBlob(fieldNo, record, tableField, length);
    TFieldDescriptor field;
    TOpenBlob* blob = nullptr;
    if (const int16_t result = OpenBlobOf(fieldNo, record, tableField, field, blob))
        return result;
    blob->Buffer->SetSize(length);
    blob->Buffer->Modified = true;
    // Cutting to 0 makes the field null but leaves the blob open for further writes.
    MarkBlobField(field, record, -blob->Handle, blob->Buffer->Size == 0);
    return 0;
}

// Answers only for an open blob: a field that still holds its block reference gives
// TARN_INVALIDBLOBHANDLE.
int16_t TDataCursor::GetBlobSize(uint16_t fieldNo, const uint8_t* record, bool tableField, int32_t& size)
{
    if (IsRemote() && !ClientKeepsBlobs())
        return RemoteGetBlobSize(fieldNo, record, tableField, size);
    size = 0;
    TFieldDescriptor field;
    TOpenBlob* blob = nullptr;
    if (const int16_t result = OpenBlobOf(fieldNo, record, tableField, field, blob))
        return result;
    size = blob->Buffer->Size;
    return 0;
}

// Drops buffers whatever their open count, and touches no record: negated handles left in record
// buffers match nothing afterwards. Without `all`, only those opened to be freed with the record
// go.
void TDataCursor::FreeAllBlobs(bool all, bool noSend)
{
    if (IsRemote() && Opened && !noSend)
        RemoteFreeAllBlobs(all);
    // Runs from the end so that an erase does not shift entries still to be looked at.
    for (size_t i = OpenBlobs.size(); i-- > 0;)
        if (all || OpenBlobs[i].Buffer->OpenOption)
            OpenBlobs.erase(OpenBlobs.begin() + static_cast<std::ptrdiff_t>(i));
}

void TDataCursor::FreeRecordBlobs(uint8_t* record)
{
    for (uint16_t n = 1; n <= Descriptors.size(); ++n) {
        const TFieldDescriptor& field = Descriptors[n - 1u];
        if (field.DataType != TEngineDataType::edtBlob || record[field.ValueOffset] == 0 ||
            StoredReference(record, field) >= 0)
            continue;
        // One opening is undone per field, so a blob opened twice stays open.
        if (const int16_t result = FreeBlob(n, record, false))
            RaiseCursorError(static_cast<uint16_t>(result));
    }
}

// `buffer` holds the negated handles, `record` is the image to be stored: each open blob's handle
// is replaced there by its first block and id. Returns whether a value was saved.
bool TDataCursor::WriteRecordBlobs(const uint8_t* buffer, TRecord& record)
{
    if (!Table->HasBlobFields())
        return false;
    bool wrote = false;
    int32_t recordNo = -1;
    for (uint16_t n = 1; n <= Descriptors.size(); ++n) {
        const TFieldDescriptor& field = Descriptors[n - 1u];
        if (field.DataType != TEngineDataType::edtBlob || field.Computed)
            continue;
        const int32_t reference = StoredReference(buffer, field);
        // A field that was not opened keeps what `record` already has.
        if (reference >= 0)
            continue;
        TOpenBlob* blob = FindOpenBlob(reference);
        if (!blob)
            RaiseCursorError(TARN_INVALIDBLOBHANDLE, field.FieldName.Get());
        TBlobBuffer& value = *blob->Buffer;
        if (value.Modified) {
            // Changed values are written for one record at a time.
            if (recordNo != -1 && value.RecordNo != recordNo)
                RaiseCursorError(TARN_MEMOCORRUPT, field.FieldName.Get());
            recordNo = value.RecordNo;
            // The new id is set before the save and copied into the record below, so both carry
            // the same one.
            value.BlobId = NextBlobId();
            value.Save();
            value.Modified = false;
            wrote = true;
        }
        uint8_t* area = record.Data() + field.ValueOffset;
        // Taken after the save, which may change the first block; a value without blocks is stored
        // as null.
        area[0] = value.FirstBlock != 0;
        std::memcpy(area + 1, &value.FirstBlock, 4);
        std::memcpy(area + 5, &value.BlobId, 4);
    }
    FreeAllBlobs(false);
    return wrote;
}

// Frees the stored chains of a record without changing the record, which still names the freed
// blocks afterwards.
bool TDataCursor::EmptyRecordBlobs(const uint8_t* record)
{
    if (!Table->HasBlobFields())
        return false;
    bool freed = false;
    for (const TFieldDescriptor& field : Descriptors) {
        if (field.DataType != TEngineDataType::edtBlob || field.Computed)
            continue;
        int32_t firstBlock = StoredReference(record, field), blobId = 0;
        std::memcpy(&blobId, record + field.ValueOffset + 5, 4);
        // Zero has no chain and a negative reference is an open handle, so only positive ones are
        // freed.
        if (firstBlock <= 0)
            continue;
        if (!Table->FreeBlobChain(this, firstBlock, blobId, false))
            RaiseCursorError(TARN_MEMOCORRUPT, field.FieldName.Get());
        freed = true;
    }
    return freed;
}

void TDataCursor::CloneRecordBlobs(uint8_t* buffer)
{
    for (uint16_t n = 1; n <= Descriptors.size(); ++n) {
        const TFieldDescriptor& field = Descriptors[n - 1u];
        if (field.DataType != TEngineDataType::edtBlob || field.Computed || CurrentRecord->Data()[field.ValueOffset] == 0)
            continue;
        // Opening writes a handle into the record it is given, so it works on a copy and
        // CurrentRecord keeps its block references.
        std::vector<uint8_t> source(CurrentRecord->Data(), CurrentRecord->Data() + GetRecordSize());
        int32_t size = 0;
        if (const int16_t result = OpenBlob(n, source.data(), size, false, false, 1))
            RaiseCursorError(static_cast<uint16_t>(result), field.FieldName.Get());
        std::vector<uint8_t> data(static_cast<size_t>(size));
        int32_t count = 0;
        const int16_t read = GetBlob(n, source.data(), 0, data.data(), size, count, false);
        // Freed before the read result is looked at, so a failed read does not leave the source
        // blob open.
        FreeBlob(n, source.data(), false);
        if (read != 0)
            RaiseCursorError(static_cast<uint16_t>(read), field.FieldName.Get());
        int32_t copySize = 0;
        int16_t result = OpenBlob(n, buffer, copySize, false, false, 2);
        // Writing the bytes marks the new buffer modified, which makes WriteRecordBlobs save it.
        // It stays open in `buffer` when this method returns.
        if (result == 0)
            result = PutBlob(n, buffer, 0, size, data.data(), false);
        if (result != 0)
            RaiseCursorError(static_cast<uint16_t>(result), field.FieldName.Get());
    }
}

} // namespace tarn
