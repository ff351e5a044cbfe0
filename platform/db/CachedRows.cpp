// The in-memory dataset's rows in their stored form: text slots kept
// without their trailing zeros, everything else as the record buffer holds
// it, so that a row is read back byte for byte as it was written.
#include "platform/db/CachedDataSet.h"
#include "platform/db/CachedRowPool.h"

#include <cstring>

namespace tavix::db {

namespace {

// The bytes of a native value up to its last nonzero one. Text slots are
// mostly zeros after the text, so whole words are skipped from the end.
int SignificantLength(const uint8_t* value, int size)
{
    int length = size;
    while (length >= 8) {
        uint64_t word;
        std::memcpy(&word, value + length - 8, 8);
        if (word != 0)
            break;
        length -= 8;
    }
    while (length > 0 && value[length - 1] == 0)
        --length;
    return length;
}

void PutLength(uint8_t* at, int length, int lengthBytes)
{
    const uint32_t value = uint32_t(length);
    // Little-endian whatever the width, so that one reading serves all.
    for (int i = 0; i < lengthBytes; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

int GetLength(const uint8_t* at, int lengthBytes)
{
    uint32_t value = 0;
    for (int i = 0; i < lengthBytes; ++i)
        value |= uint32_t(at[i]) << (8 * i);
    return int(value);
}

} // namespace

void TCachedDataSet::RowDeleter::operator()(Row* row) const
{
    std::string* blobs = row->Blobs();
    for (int32_t i = 0; i < row->blobCount; ++i)
        blobs[i].~basic_string();
    const size_t bytes = row->bytes;
    row->~Row();
    pool->Give(row, bytes);
}

void TCachedDataSet::ClearRows()
{
    // Rows without blob values hold nothing of their own: when they are all
    // the pool's rows, its slabs go back at once, without touching each row
    // of a large result to chain it into a free list.
    if (!rows_.empty() && rows_.front()->blobCount == 0 && pool_->AllTaken(rows_.size())) {
        pool_->GiveAll();
    } else {
        for (Row* row : rows_)
            RowDeleter{pool_.get()}(row);
    }
    rows_.clear();
    RowsCleared();
}

size_t TCachedDataSet::StoredSize(const uint8_t* data)
{
    storedLengths_.resize(pieces_.size());
    size_t bytes = 0;
    for (size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& piece = pieces_[i];
        if (piece.lengthBytes == 0) {
            bytes += size_t(piece.size);
            continue;
        }
        const int length = SignificantLength(data + piece.offset + 1, piece.size);
        storedLengths_[i] = length;
        bytes += size_t(1 + piece.lengthBytes + length);
    }
    return bytes;
}

// Uses the lengths the last StoredSize found for the same data.
void TCachedDataSet::Encode(const uint8_t* data, uint8_t* stored) const
{
    for (size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& piece = pieces_[i];
        if (piece.lengthBytes == 0) {
            std::memcpy(stored, data + piece.offset, size_t(piece.size));
            stored += piece.size;
            continue;
        }
        const int length = storedLengths_[i];
        *stored++ = data[piece.offset];
        PutLength(stored, length, piece.lengthBytes);
        stored += piece.lengthBytes;
        std::memcpy(stored, data + piece.offset + 1, size_t(length));
        stored += length;
    }
}

void TCachedDataSet::Decode(const uint8_t* stored, uint8_t* data) const
{
    for (const Piece& piece : pieces_) {
        if (piece.lengthBytes == 0) {
            std::memcpy(data + piece.offset, stored, size_t(piece.size));
            stored += piece.size;
            continue;
        }
        data[piece.offset] = *stored++;
        const int length = GetLength(stored, piece.lengthBytes);
        stored += piece.lengthBytes;
        uint8_t* value = data + piece.offset + 1;
        std::memcpy(value, stored, size_t(length));
        std::memset(value + length, 0, size_t(piece.size - length));
        stored += length;
    }
}

TCachedDataSet::StoredValue TCachedDataSet::StoredSlot(const Row& row, int slotIndex) const
{
    const Slot& slot = slots_[size_t(slotIndex)];
    const uint8_t* stored = row.Data();
    if (slotIndex < firstTrimmed_)
        return {stored[slot.offset], stored + slot.offset + 1, slot.size};
    for (const Piece& piece : pieces_) {
        const bool holds = piece.lengthBytes ? piece.offset == slot.offset
                                             : piece.offset <= slot.offset && slot.offset < piece.offset + piece.size;
        if (piece.lengthBytes == 0) {
            if (holds) {
                const uint8_t* at = stored + (slot.offset - piece.offset);
                return {at[0], at + 1, slot.size};
            }
            stored += piece.size;
            continue;
        }
        const int length = GetLength(stored + 1, piece.lengthBytes);
        if (holds)
            return {stored[0], stored + 1 + piece.lengthBytes, length};
        stored += 1 + piece.lengthBytes + length;
    }
    return {};
}

TCachedDataSet::RowPtr TCachedDataSet::StoreRow(int32_t id, const uint8_t* data)
{
    constexpr size_t Granule = RowPool::Granule;
    const size_t dataBytes = StoredSize(data);
    size_t bytes = sizeof(Row) + sizeof(std::string) * size_t(blobCount_) + dataBytes;
    bytes = (bytes + Granule - 1) / Granule * Granule;
    Row* row = new (pool_->Take(bytes)) Row;
    row->id = id;
    row->blobCount = blobCount_;
    row->bytes = uint32_t(bytes);
    for (int i = 0; i < blobCount_; ++i)
        new (row->Blobs() + i) std::string;
    Encode(data, row->Data());
    return RowPtr(row, RowDeleter{pool_.get()});
}

TCachedDataSet::RowPtr TCachedDataSet::RowFromBuffer(int32_t id, TRecordBuffer buffer)
{
    RowPtr row = StoreRow(id, buffer);
    for (int i = 0; i < blobCount_; ++i)
        row->Blobs()[i] = BlobOf(buffer, i);
    return row;
}

void TCachedDataSet::RewriteRow(int index, TRecordBuffer buffer)
{
    Row* old = rows_[size_t(index)];
    RowPtr row = RowFromBuffer(old->id, buffer);
    rows_[size_t(index)] = row.release();
    RowDeleter{pool_.get()}(old);
}

// Every fetch passes here: the slots are one decoding, and the blob values
// (a string assignment each) are left to a function of their own.
void TCachedDataSet::RowToBuffer(const Row& row, TRecordBuffer buffer)
{
    Decode(row.Data(), buffer);
    if (blobCount_ > 0)
        BlobsToBuffer(row, buffer);
    SetRowId(buffer, row.id);
    SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
}

void TCachedDataSet::BlobsToBuffer(const Row& row, TRecordBuffer buffer)
{
    for (int i = 0; i < blobCount_; ++i)
        BlobOf(buffer, i) = row.Blobs()[i];
}

} // namespace tavix::db
