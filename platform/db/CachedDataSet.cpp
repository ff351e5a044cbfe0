// The in-memory dataset: row storage, the record-buffer layout, fetching with
// OnFilterRecord, posting into the ordered row list, and blob streams over
// the blob values a buffer holds.
#include "platform/db/CachedDataSet.h"
#include "platform/db/CachedRowPool.h"

#include "platform/db/BlobStream.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DateTimeFields.h"
#include "platform/db/FieldClasses.h"
#include "platform/sys/Bcd.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tavix::db {

namespace {

// Keeps a dataset's rows in memory as an ordered list and copies them to and from record buffers
// for the base dataset. ComputeLayout fixes where each field sits in a buffer, and the rest relies
// on those offsets, so it runs before rows are sorted or buffers allocated. A row is known by a
// lasting id, which is also its bookmark; IndexOfId turns the id into the present list position.
// Posting, adding and deleting must keep that index and the cursor in step with the list. Loaders
// fill rows through the Begin, Fetched and End calls, without a record buffer.
constexpr int InfoSize = 8; // int32 row id, flag byte, 3 spare bytes

// Slots of texts shorter than this are stored whole: the length a trimmed
// one carries would save little.
constexpr int MinTrimmedSize = 16;

// Slots holding a terminated text, compared by their bytes up to the end.
bool HoldsTerminatedText(TFieldType type)
{
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
        return true;
    default:
        return false;
    }
}

// Orders two terminated texts whose stored bytes may end before the end of
// their slots (the rest being zeros), as the bytes of the whole slots would.
int CompareTexts(const uint8_t* a, int lengthA, const uint8_t* b, int lengthB)
{
    // The search stops at the stored length because a shortened text may have no terminator among
    // its bytes; the whole length then counts as text.
    const auto endA = static_cast<const uint8_t*>(std::memchr(a, 0, size_t(lengthA)));
    const auto endB = static_cast<const uint8_t*>(std::memchr(b, 0, size_t(lengthB)));
    const size_t textA = endA ? size_t(endA - a) : size_t(lengthA);
    const size_t textB = endB ? size_t(endB - b) : size_t(lengthB);
    const int result = std::memcmp(a, b, std::min(textA, textB));
    if (result != 0)
        return result < 0 ? -1 : 1;
    // With equal common bytes the shorter text comes first, as its terminator sorts below any
    // further byte: "ab" against "abc" compares two bytes, then 2 < 3 gives -1.
    return textA < textB ? -1 : textA > textB ? 1 : 0;
}

// In a record buffer these types have no value beside their flag; the content lives in blobStore_
// and is reached through a handle at the buffer's end.
bool IsBlobType(TFieldType type)
{
    switch (type) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob:
        return true;
    default:
        return false;
    }
}

// Copies both values out before comparing, because a value starts one byte after its slot's
// beginning and may lie at an address not aligned for T.
template <class T>
int CompareAs(const uint8_t* a, const uint8_t* b)
{
    T x, y;
    std::memcpy(&x, a, sizeof(T));
    std::memcpy(&y, b, sizeof(T));
    return x < y ? -1 : y < x ? 1 : 0;
}

// Orders two native values of a type (both present).
int CompareNative(TFieldType type, const uint8_t* a, const uint8_t* b, int size)
{
    using T = TFieldType;
    switch (type) {
    case T::ftSmallint:
    case T::ftBoolean:
        return CompareAs<int16_t>(a, b);
    case T::ftWord:
        return CompareAs<uint16_t>(a, b);
    case T::ftInteger:
    case T::ftAutoInc:
    case T::ftDate:
    case T::ftTime:
        return CompareAs<int32_t>(a, b);
    case T::ftLargeint:
        return CompareAs<int64_t>(a, b);
    case T::ftFloat:
    case T::ftCurrency:
    case T::ftDateTime:
        return CompareAs<double>(a, b);
    case T::ftBCD: {
        tavix::sys::TBcd x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        return tavix::sys::BcdCompare(x, y);
    }
    case T::ftString:
    case T::ftFixedChar:
    case T::ftWideString:
    case T::ftGuid: {
        int result = std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
        return result < 0 ? -1 : result > 0 ? 1 : 0;
    }
    default: {
        int result = std::memcmp(a, b, size_t(size));
        return result < 0 ? -1 : result > 0 ? 1 : 0;
    }
    }
}

} // namespace

// ---- Blob streams over a buffer's blob value ----

class TCachedDataSet::BlobStream : public TBlobStream {
public:
    // Without a buffer (no record to read) the stream stays empty.
    BlobStream(TCachedDataSet& dataSet, TField* field, TRecordBuffer buffer, int blobIndex, TBlobStreamMode mode)
        : TBlobStream(field, mode), dataSet_(dataSet), buffer_(buffer), blobIndex_(blobIndex)
    {
        // This has to be called from this constructor: in write mode BlobOpened calls ResizeBlob,
        // which reaches the override below only now, and that override needs buffer_ and
        // blobIndex_ already set.
        if (buffer_)
            BlobOpened();
    }

protected:
    int64_t ReadBlob(int64_t offset, void* buffer, int64_t count) override
    {
        if (count > 0)
            std::memcpy(buffer, Value().data() + offset, size_t(count));
        return count;
    }
    void WriteBlob(int64_t offset, const void* buffer, int64_t count) override
    {
        std::string& value = Value();
        // Grows the value but does not shrink it: writing 4 bytes at offset 6 of a 3-byte value
        // makes it 10 long, and bytes 3 to 5 are the zero gap.
        if (int64_t(value.size()) < offset + count)
            value.resize(size_t(offset + count), '\0');
        std::memcpy(value.data() + offset, buffer, size_t(count));
        UpdateNullFlag();
    }
    void ResizeBlob(int64_t size) override
    {
        Value().resize(size_t(size), '\0');
        UpdateNullFlag();
    }
    int64_t BlobSize() override { return int64_t(Value().size()); }

private:
    std::string& Value() { return dataSet_.BlobOf(buffer_, blobIndex_); }
    // An empty blob counts as null.
    void UpdateNullFlag() { dataSet_.FieldSlot(buffer_, Field())[0] = Value().empty() ? 0 : 1; }

    TCachedDataSet& dataSet_;
    // The dataset's own buffer, not a copy: changes show in the record at once, and the stream
    // must be finished before the buffer is freed.
    TRecordBuffer buffer_;
    int blobIndex_;
};

// ---- Dataset ----

TCachedDataSet::TCachedDataSet() : pool_(std::make_unique<RowPool>()) {}

TCachedDataSet::~TCachedDataSet()
{
    BeginDestroy();
    try {
        // Closing here rather than in the base destructor lets it still reach this class's
        // overrides. A failure goes to the exception handler, since it must not leave a
        // destructor.
        Close();
    } catch (...) {
        InternalHandleException();
    }
    // The list holds plain pointers to rows that belong to pool_, so they are released while the
    // pool still exists.
    ClearRows();
}

void TCachedDataSet::InternalInitFieldDefs()
{
    // Definitions are given by the owner; persistent fields stand in when
    // none were given.
    if (FieldDefs().Count() > 0)
        return;
    // Only data fields get a definition and with it a slot; the others keep their values in the
    // calculated area.
    for (TField* field : GetFieldList({}))
        if (field->FieldKind() == TFieldKind::fkData)
            FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
}

// Lays a buffer out as field slots, calculated fields, the information block and one 4-byte handle
// per blob. A slot is a flag byte (0 for null) followed by the native value. Slots of size 4 and
// 21 start at 0 and 5 and end at 27; without calculated fields or blobs the information block
// starts at 27 and the buffer is 35 bytes long.
void TCachedDataSet::ComputeLayout()
{
    slots_.clear();
    blobCount_ = 0;
    int offset = 0;
    std::string signature;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef& def = FieldDefs()[i];
        Slot slot;
        slot.type = def.DataType;
        slot.offset = offset;
        if (IsBlobType(def.DataType)) {
            slot.blobIndex = blobCount_++;
        } else if (HasFieldClass(def.DataType)) {
            // A temporary field object is created just to ask how many bytes this type takes at
            // this size, so that slot and field agree on the native form.
            slot.size = CreateFieldOfType(def.DataType, def.Name, def.Size)->DataSize();
            slot.trimmed = HoldsTerminatedText(def.DataType) && slot.size >= MinTrimmedSize;
        }
        offset += 1 + slot.size;
        // Only type and size count, in field order. Rows therefore survive a reopening with
        // renamed fields, but not one with a changed size.
        signature += std::to_string(int(def.DataType)) + ":" + std::to_string(slot.size) + ";";
        slots_.push_back(slot);
    }
    dataSize_ = offset;
    ComputePieces();
    infoOffset_ = dataSize_ + CalcFieldsSize();
    blobHandleOffset_ = infoOffset_ + InfoSize;
    bufferSize_ = blobHandleOffset_ + 4 * blobCount_;
    // Rows of another layout cannot be read with this one.
    if (signature != layoutSignature_) {
        ClearRows();
        layoutSignature_ = signature;
    }
}

// Divides the slots into pieces. Neighbouring untrimmed slots join into one piece with lengthBytes
// 0, its size including their flag bytes; a trimmed slot stands alone, its size without the flag,
// with the number of bytes its length needs. Slots of size 4, 21 (trimmed), 4 and 2 give {0, 5,
// 0}, {5, 21, 1} and {27, 8, 0}.
void TCachedDataSet::ComputePieces()
{
    pieces_.clear();
    // Keeps this value, one past the last slot, when no slot is trimmed.
    firstTrimmed_ = int(slots_.size());
    for (int i = 0; i < int(slots_.size()); ++i) {
        const Slot& slot = slots_[size_t(i)];
        if (slot.trimmed) {
            firstTrimmed_ = std::min(firstTrimmed_, i);
            const int lengthBytes = slot.size <= 0xFF ? 1 : slot.size <= 0xFFFF ? 2 : 4;
            pieces_.push_back({slot.offset, slot.size, lengthBytes});
        } else if (!pieces_.empty() && pieces_.back().lengthBytes == 0) {
            pieces_.back().size += 1 + slot.size;
        } else {
            pieces_.push_back({slot.offset, 1 + slot.size, 0});
        }
    }
}

// The order of steps matters: ComputeLayout needs the definitions and the size of the calculated
// fields, and both sorting and buffer allocation need the finished layout.
void TCachedDataSet::InternalOpen()
{
    InitFieldDefs();
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    ComputeLayout();
    SetBookmarkSize(4);
    orderSlots_.clear();
    // Field numbers count from 1, slots from 0.
    for (const std::string& name : SplitFieldNames(indexFieldNames_))
        orderSlots_.push_back(FieldDefs().Find(name).FieldNo - 1);
    // Rows kept from an earlier opening may stand in another order, since the index fields can be
    // changed while the dataset is closed.
    SortRows();
    oldBuffer_ = AllocRecordBuffer();
    scratch_ = AllocRecordBuffer();
    cursor_ = -1;
    open_ = true;
}

void TCachedDataSet::InternalClose()
{
    if (oldBuffer_)
        FreeRecordBuffer(oldBuffer_);
    if (scratch_)
        FreeRecordBuffer(scratch_);
    // The rows are kept, so a later opening with the same layout finds them again.
    open_ = false;
}

void TCachedDataSet::EmptyDataSet()
{
    CheckActive();
    CheckBrowseMode();
    ClearRows();
    First();
}

void TCachedDataSet::SetIndexFieldNames(const std::string& names)
{
    if (!open_) {
        indexFieldNames_ = names;
        return;
    }
    CheckBrowseMode();
    // The names are resolved into a local list first, so a lookup that raises leaves the old order
    // in force.
    std::vector<int> order;
    for (const std::string& name : SplitFieldNames(names))
        order.push_back(FieldDefs().Find(name).FieldNo - 1);
    // The bookmark holds the row's id, not its position, so it still finds the row after sorting.
    TBookmark current = GetBookmark();
    indexFieldNames_ = names;
    orderSlots_ = order;
    SortRows();
    if (!current.empty() && BookmarkValid(current))
        GotoBookmark(current);
    else
        First();
}

TRecordBuffer TCachedDataSet::AllocRecordBuffer()
{
    // The trailing parentheses zero the buffer, so each field starts as null.
    auto buffer = new uint8_t[size_t(bufferSize_)]();
    for (int i = 0; i < blobCount_; ++i) {
        int32_t handle;
        // Handles given back by FreeRecordBuffer are used again before the store grows.
        if (!freeBlobs_.empty()) {
            handle = freeBlobs_.back();
            freeBlobs_.pop_back();
        } else {
            handle = int32_t(blobStore_.size());
            blobStore_.emplace_back();
        }
        blobStore_[size_t(handle)].clear();
        std::memcpy(buffer + blobHandleOffset_ + 4 * i, &handle, 4);
    }
    return buffer;
}

void TCachedDataSet::FreeRecordBuffer(TRecordBuffer& buffer)
{
    if (!buffer)
        return;
    // The handles are found with the present offsets and blob count, so a buffer must be freed
    // under the layout it was allocated with.
    for (int i = 0; i < blobCount_; ++i) {
        int32_t handle;
        std::memcpy(&handle, buffer + blobHandleOffset_ + 4 * i, 4);
        blobStore_[size_t(handle)].clear();
        // Clearing alone may keep the capacity, and a large blob would then hold its memory while
        // the handle waits for reuse.
        blobStore_[size_t(handle)].shrink_to_fit();
        freeBlobs_.push_back(handle);
    }
    delete[] buffer;
    buffer = nullptr;
}

std::string& TCachedDataSet::BlobOf(TRecordBuffer buffer, int blobIndex)
{
    int32_t handle;
    std::memcpy(&handle, buffer + blobHandleOffset_ + 4 * blobIndex, 4);
    return blobStore_[size_t(handle)];
}

// The information block is not aligned: it follows fields of any size.
int32_t TCachedDataSet::RowIdOf(TRecordBuffer buffer) const
{
    int32_t id;
    std::memcpy(&id, buffer + infoOffset_, 4);
    return id;
}

void TCachedDataSet::SetRowId(TRecordBuffer buffer, int32_t id) const
{
    std::memcpy(buffer + infoOffset_, &id, 4);
}

TBookmarkFlag TCachedDataSet::GetBookmarkFlag(TRecordBuffer buffer)
{
    return static_cast<TBookmarkFlag>(buffer[infoOffset_ + 4]);
}

void TCachedDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag)
{
    buffer[infoOffset_ + 4] = static_cast<uint8_t>(flag);
}

void TCachedDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& data)
{
    data.resize(4);
    int32_t id = RowIdOf(buffer);
    std::memcpy(data.data(), &id, 4);
}

void TCachedDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data)
{
    SetRowId(buffer, BookmarkId(data));
}

int32_t TCachedDataSet::BookmarkId(const TBookmark& bookmark) const
{
    // A bookmark of another length keeps -1, which IndexOfId reports as not found.
    int32_t id = -1;
    if (bookmark.size() == 4)
        std::memcpy(&id, bookmark.data(), 4);
    return id;
}

// Returns a row's list position, or -1. When the positions are unknown, the first lookup works
// them out: if the ids strictly ascend, a binary search is enough and no table is kept; otherwise
// positionOf_ maps id to position. With nextId_ 6 and the rows 5, 3 in that order, the table is
// {-1, -1, -1, 1, -1, 0}. Code that changes rows_ must therefore update or invalidate this index.
int TCachedDataSet::IndexOfId(int32_t id)
{
    if (positionIndex_ == PositionIndex::Unknown) {
        auto outOfOrder = std::adjacent_find(rows_.begin(), rows_.end(),
                                             [](const auto& a, const auto& b) { return a->id >= b->id; });
        if (outOfOrder == rows_.end()) {
            // Swapping with an empty vector gives the table's memory back, which clear would not.
            std::vector<int32_t>().swap(positionOf_);
            positionIndex_ = PositionIndex::IdOrder;
        } else {
            positionOf_.assign(size_t(nextId_), -1);
            for (int i = 0; i < int(rows_.size()); ++i)
                positionOf_[size_t(rows_[size_t(i)]->id)] = i;
            positionIndex_ = PositionIndex::Table;
        }
    }
    if (positionIndex_ == PositionIndex::IdOrder) {
        // The row just appended is the one asked for most.
        if (!rows_.empty() && rows_.back()->id == id)
            return int(rows_.size()) - 1;
        auto at = std::lower_bound(rows_.begin(), rows_.end(), id,
                                   [](const auto& row, int32_t wanted) { return row->id < wanted; });
        return at != rows_.end() && (*at)->id == id ? int(at - rows_.begin()) : -1;
    }
    return id >= 0 && size_t(id) < positionOf_.size() ? positionOf_[size_t(id)] : -1;
}

void TCachedDataSet::RowAppended(int32_t id, int index)
{
    // In id order the new row, with the highest id, keeps the order.
    if (positionIndex_ != PositionIndex::Table)
        return;
    // Ids skipped by the growth get -1, so they read as not found.
    if (size_t(id) >= positionOf_.size())
        positionOf_.resize(size_t(id) + 1, -1);
    positionOf_[size_t(id)] = index;
}

void TCachedDataSet::RowsCleared()
{
    std::vector<int32_t>().swap(positionOf_);
    // An empty list is in id order, and appended rows have rising ids, so the cheap form holds
    // until a row is placed elsewhere.
    positionIndex_ = PositionIndex::IdOrder;
}

bool TCachedDataSet::BookmarkValid(const TBookmark& bookmark)
{
    return open_ && IndexOfId(BookmarkId(bookmark)) >= 0;
}

int TCachedDataSet::CompareBookmarkData(const TBookmark& first, const TBookmark& second)
{
    // A bookmark without a row has position -1 and so comes before existing rows; two of them
    // compare as equal.
    int a = IndexOfId(BookmarkId(first));
    int b = IndexOfId(BookmarkId(second));
    return a < b ? -1 : a > b ? 1 : 0;
}

bool TCachedDataSet::RowPasses(int index)
{
    if (!FilterActive() || !OnFilterRecord())
        return true;
    // Works in scratch_, so testing a row leaves the cursor and the active buffer alone.
    // Calculated fields are filled before the filter runs because it may read them.
    RowToBuffer(*rows_[size_t(index)], scratch_);
    GetCalcFields(scratch_);
    return RecordFilter(scratch_);
}

// Moves the cursor until a row passes the filter, so one step may skip several rows. The cursor
// ranges from -1, before the first row, to the row count, after the last; from either end the
// opposite direction leads back onto a row.
TGetResult TCachedDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool)
{
    int count = int(rows_.size());
    for (;;) {
        switch (mode) {
        case TGetMode::gmNext:
            // More rows are requested only when the loaded ones run out, and the count is read
            // again because the list may have grown.
            if (cursor_ + 1 >= count && FetchMoreRows())
                count = int(rows_.size());
            cursor_ = std::min(cursor_ + 1, count);
            if (cursor_ >= count)
                return TGetResult::grEOF;
            break;
        case TGetMode::gmPrior:
            cursor_ = std::max(cursor_ - 1, -1);
            if (cursor_ < 0)
                return TGetResult::grBOF;
            break;
        case TGetMode::gmCurrent:
            if (cursor_ < 0)
                return TGetResult::grBOF;
            if (cursor_ >= count)
                return TGetResult::grEOF;
            break;
        }
        RowToBuffer(*rows_[size_t(cursor_)], buffer);
        GetCalcFields(buffer);
        if (RecordFilter(buffer))
            return TGetResult::grOK;
        // A rejected current row is reported instead of replaced by a neighbour; without this
        // return the loop would test the same row again.
        if (mode == TGetMode::gmCurrent)
            return TGetResult::grError;
    }
}

void TCachedDataSet::InternalSetToRecord(TRecordBuffer buffer)
{
    int index = IndexOfId(RowIdOf(buffer));
    if (index < 0)
        DatabaseError(consts::SRecordNotFound, Name());
    cursor_ = index;
}

void TCachedDataSet::InternalGotoBookmark(const TBookmark& bookmark)
{
    int index = IndexOfId(BookmarkId(bookmark));
    if (index < 0)
        DatabaseError(consts::SRecordNotFound, Name());
    cursor_ = index;
}

void TCachedDataSet::InternalInitRecord(TRecordBuffer buffer)
{
    // Covers the slots and the calculated area only. Zeroing the blob handles as well would make
    // the buffer lose its own blobs and point at handle 0.
    std::memset(buffer, 0, size_t(infoOffset_));
    // The record information stays: ClearFields empties the fields of the
    // record being edited, which remains that record.
    for (int i = 0; i < blobCount_; ++i)
        BlobOf(buffer, i).clear();
}

void TCachedDataSet::ClearCalcFields(TRecordBuffer buffer)
{
    std::memset(buffer + dataSize_, 0, size_t(CalcFieldsSize()));
}

void TCachedDataSet::InternalEdit()
{
    // The copy stops before the blob handles: with equal handles both buffers would share the same
    // blobs, and editing would change the old values too. The contents are copied one by one
    // instead.
    std::memcpy(oldBuffer_, ActiveBuffer(), size_t(infoOffset_ + InfoSize));
    for (int i = 0; i < blobCount_; ++i)
        BlobOf(oldBuffer_, i) = BlobOf(ActiveBuffer(), i);
}

void TCachedDataSet::InternalCancel()
{
    // With id -1 the copy matches no record, so GetOldValueBuffer returns the active buffer again.
    SetRowId(oldBuffer_, -1);
}

bool TCachedDataSet::GetOldValueBuffer(TRecordBuffer& buffer)
{
    buffer = nullptr;
    if (State() == TDataSetState::dsOldValue && oldBuffer_ && !IsEmpty()) {
        // The copy taken by Edit until the post or cancel; otherwise the old
    // value is the record as it stands.
        buffer = RowIdOf(oldBuffer_) == RowIdOf(ActiveBuffer()) ? oldBuffer_ : ActiveBuffer();
        // A record still being inserted is not flagged bfCurrent and has no old value to offer.
        if (GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent)
            buffer = nullptr;
    }
    return buffer != nullptr;
}

// Compares the index fields in turn until one differs. Null sorts before a value, and two nulls
// leave the decision to the next field.
int TCachedDataSet::CompareRows(const Row& a, const Row& b) const
{
    for (int slotIndex : orderSlots_) {
        const Slot& slot = slots_[size_t(slotIndex)];
        if (slot.blobIndex >= 0) {
            int result = a.Blobs()[slot.blobIndex].compare(b.Blobs()[slot.blobIndex]);
            if (result != 0)
                return result < 0 ? -1 : 1;
            continue;
        }
        const StoredValue valueA = StoredSlot(a, slotIndex);
        const StoredValue valueB = StoredSlot(b, slotIndex);
        bool hasA = valueA.flag != 0;
        bool hasB = valueB.flag != 0;
        if (hasA != hasB)
            return hasA ? 1 : -1;
        if (!hasA)
            continue;
        int result = slot.trimmed ? CompareTexts(valueA.value, valueA.length, valueB.value, valueB.length)
                                  : CompareNative(slot.type, valueA.value, valueB.value, slot.size);
        if (result != 0)
            return result;
    }
    return 0;
}

void TCachedDataSet::SortRows()
{
    if (orderSlots_.empty())
        return;
    // The sort is stable, so rows with equal keys keep the order they had.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](const Row* a, const Row* b) { return CompareRows(*a, *b) < 0; });
    InvalidatePositions();
}

// Moves one new or changed row to its place and returns the new position; the other rows must
// already be sorted. The row is taken out first because its key may break the order that the
// binary search needs. Placing 25 among the remaining 20 and 30 gives position 1; behind equal
// keys, the row comes last.
int TCachedDataSet::PlaceRow(int index)
{
    if (orderSlots_.empty())
        return index;
    Row* row = rows_[size_t(index)];
    rows_.erase(rows_.begin() + index);
    auto at = std::upper_bound(rows_.begin(), rows_.end(), row,
                               [this](const Row* a, const Row* b) { return CompareRows(*a, *b) < 0; });
    int placed = int(at - rows_.begin());
    rows_.insert(at, row);
    // Back at its old index the row has shifted no other, so known positions remain right.
    if (placed != index)
        InvalidatePositions();
    return placed;
}

void TCachedDataSet::InternalPost()
{
    TDataSet::InternalPost();
    TRecordBuffer buffer = ActiveBuffer();
    if (State() == TDataSetState::dsEdit) {
        SetRowId(oldBuffer_, -1);
        int index = IndexOfId(RowIdOf(buffer));
        if (index < 0)
            DatabaseError(consts::SRecordNotFound, Name());
        RewriteRow(index, buffer);
        // The edit may have changed an index field, so the row is placed anew and the cursor
        // follows it.
        cursor_ = PlaceRow(index);
        return;
    }
    // The id is taken now, but nextId_ rises only once the row is in the list, so a failure before
    // that uses up no id.
    const int32_t id = nextId_;
    RowPtr row = RowFromBuffer(id, buffer);
    int index = int(rows_.size());
    switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfInserted: {
        // Before the record that was current when the insert began.
        int before = IndexOfId(RowIdOf(buffer));
        // If that record is no longer found, the new row goes to the end.
        if (before >= 0)
            index = before;
        break;
    }
    case TBookmarkFlag::bfBOF:
        index = 0;
        break;
    default:
        break;
    }
    // A row added at the end moves no other row: the positions stay known,
    // so a run of appends mixed with moves by bookmark (a key-matching
    // import) does not recount them all after every record.
    const bool atEnd = index == int(rows_.size());
    rows_.insert(rows_.begin() + index, row.get());
    // Ownership passes to the list only after the insert has succeeded; if it throws, row still
    // frees its memory.
    row.release();
    ++nextId_;
    if (atEnd)
        RowAppended(id, index);
    else
        InvalidatePositions();
    cursor_ = PlaceRow(index);
}

void TCachedDataSet::InternalAddRecord(TRecordBuffer buffer, bool append)
{
    const int32_t id = nextId_++;
    RowPtr row = RowFromBuffer(id, buffer);
    // Without append the row goes in front of the cursor's row; a cursor before the first row or
    // after the last means the end of the list.
    int index = append || cursor_ < 0 ? int(rows_.size()) : std::min(cursor_, int(rows_.size()));
    const bool atEnd = index == int(rows_.size());
    rows_.insert(rows_.begin() + index, row.get());
    row.release();
    if (atEnd)
        RowAppended(id, index);
    else
        InvalidatePositions();
    cursor_ = PlaceRow(index);
}

void TCachedDataSet::InternalDelete()
{
    int index = IndexOfId(RowIdOf(ActiveBuffer()));
    if (index < 0)
        DatabaseError(consts::SRecordNotFound, Name());
    Row* row = rows_[size_t(index)];
    rows_.erase(rows_.begin() + index);
    RowDeleter{pool_.get()}(row);
    RowRemoved();
    // The cursor now stands on the row that followed.
    cursor_ = index;
}

int TCachedDataSet::GetRecordCount()
{
    CheckActive();
    // The count includes rows that were not loaded yet, so asking for it loads them. With a
    // filter, each row is then tested afresh on every call.
    FetchAllRows();
    if (!FilterActive() || !OnFilterRecord())
        return int(rows_.size());
    int count = 0;
    for (int i = 0; i < int(rows_.size()); ++i)
        if (RowPasses(i))
            ++count;
    return count;
}

int TCachedDataSet::GetRecNo()
{
    CheckActive();
    // While fields are being calculated, the record in question is in the calculation buffer, not
    // in the active one.
    TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (IsEmpty() || !buffer || GetBookmarkFlag(buffer) != TBookmarkFlag::bfCurrent)
        return -1;
    int index = IndexOfId(RowIdOf(buffer));
    if (index < 0)
        return -1;
    if (!FilterActive() || !OnFilterRecord())
        return index + 1;
    // Under a filter only passing rows are numbered: if rows 0, 2 and 5 pass, row 5 has number 3.
    int number = 0;
    for (int i = 0; i <= index; ++i)
        if (RowPasses(i))
            ++number;
    return number;
}

void TCachedDataSet::SetRecNoImpl(int value)
{
    CheckBrowseMode();
    if (value == GetRecNo())
        return;
    FetchAllRows();
    int target = -1;
    for (int i = 0, number = 0; i < int(rows_.size()); ++i) {
        // The number rises only for passing rows, because && skips its right side otherwise: with
        // rows 0, 2 and 5 passing, value 3 gives target 5.
        if (RowPasses(i) && ++number == value) {
            target = i;
            break;
        }
    }
    if (target < 0)
        DatabaseError(consts::SRecordNotFound, Name());
    // The scroll events start only once the target is known, so a number without a row raises with
    // the cursor unmoved.
    DoBeforeScroll();
    cursor_ = target;
    Resync({TResyncModeFlag::rmExact, TResyncModeFlag::rmCenter});
    DoAfterScroll();
}

void TCachedDataSet::AppendFetchedRow(const std::vector<Variant>& values)
{
    BeginFetchedRow();
    // Surplus values are ignored, and slots without a value stay null.
    for (size_t i = 0; i < slots_.size() && i < values.size(); ++i)
        FetchedValue(int(i), values[i]);
    EndFetchedRow();
}

void TCachedDataSet::BeginFetchedRow()
{
    // Zeroing the area also clears the flags, so a field that gets no Fetched call is null in the
    // row.
    fetchData_.assign(size_t(dataSize_), 0);
    fetchBlobs_.resize(size_t(blobCount_));
    for (std::string& blob : fetchBlobs_)
        blob.clear();
}

uint8_t* TCachedDataSet::FetchedSlot(int field)
{
    if (field < 0 || field >= int(slots_.size()))
        return nullptr;
    uint8_t* data = fetchData_.data() + slots_[size_t(field)].offset;
    // The flag is set before the value is written, so the slot should be requested only when a
    // value is there to follow.
    data[0] = 1;
    return data;
}

namespace {

template <class T>
void PutNative(uint8_t* data, const T& native)
{
    std::memcpy(data + 1, &native, sizeof native);
}

} // namespace

// Converts the value to what the slot's type needs and hands it to the matching typed call. Those
// calls send values of a foreign kind back here; since the choice depends on the slot alone, the
// next typed call stores the value and the two do not circle. Text for an ftInteger slot goes
// through FetchedText, FetchedValue and FetchedInteger. Null values leave the slot as it was.
void TCachedDataSet::FetchedValue(int field, const Variant& value)
{
    using T = TFieldType;
    if (value.IsNull() || value.IsEmpty() || field < 0 || field >= int(slots_.size()))
        return;
    const Slot& slot = slots_[size_t(field)];
    if (slot.blobIndex >= 0) {
        if (value.VarType() == tavix::sys::TVarType::varBytes) {
            const auto& bytes = value.RawBytes();
            FetchedBytes(field, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } else {
            FetchedText(field, value.AsString());
        }
        return;
    }
    switch (slot.type) {
    case T::ftString:
    case T::ftFixedChar:
    case T::ftWideString:
    case T::ftGuid:
        FetchedText(field, value.AsString());
        return;
    case T::ftSmallint:
    case T::ftWord:
    case T::ftInteger:
    case T::ftAutoInc:
        FetchedInteger(field, value.AsInteger());
        return;
    case T::ftLargeint:
        FetchedInteger(field, value.AsInt64());
        return;
    case T::ftBoolean:
        PutNative(FetchedSlot(field), int16_t(value.AsBoolean() ? 1 : 0));
        return;
    case T::ftFloat:
    case T::ftCurrency:
        FetchedFloat(field, value.AsDouble());
        return;
    case T::ftBCD:
        FetchedBcd(field, value.AsBcd());
        return;
    case T::ftDate:
    case T::ftTime:
    case T::ftDateTime:
        FetchedDateTime(field, value.AsDateTime());
        return;
    default:
        DatabaseErrorFmt(consts::SFieldAccessError, {FieldDefs()[field].Name, "fetched"}, Name());
    }
}

void TCachedDataSet::FetchedInteger(int field, int64_t value)
{
    using T = TFieldType;
    if (field < 0 || field >= int(slots_.size()))
        return;
    switch (slots_[size_t(field)].type) {
    case T::ftSmallint:
        PutNative(FetchedSlot(field), int16_t(value));
        return;
    case T::ftWord:
        PutNative(FetchedSlot(field), uint16_t(value));
        return;
    case T::ftInteger:
    case T::ftAutoInc:
        PutNative(FetchedSlot(field), int32_t(value));
        return;
    case T::ftLargeint:
        PutNative(FetchedSlot(field), value);
        return;
    default:
        FetchedValue(field, Variant::FromInt64(value));
    }
}

void TCachedDataSet::FetchedFloat(int field, double value)
{
    if (field < 0 || field >= int(slots_.size()))
        return;
    const TFieldType type = slots_[size_t(field)].type;
    if (type == TFieldType::ftFloat || type == TFieldType::ftCurrency)
        PutNative(FetchedSlot(field), value);
    else
        FetchedValue(field, Variant(value));
}

void TCachedDataSet::FetchedBcd(int field, const tavix::sys::TBcd& value)
{
    if (field < 0 || field >= int(slots_.size()))
        return;
    if (slots_[size_t(field)].type == TFieldType::ftBCD)
        PutNative(FetchedSlot(field), value);
    else
        FetchedValue(field, Variant(value));
}

void TCachedDataSet::FetchedDateTime(int field, tavix::sys::TDateTime value)
{
    using T = TFieldType;
    if (field < 0 || field >= int(slots_.size()))
        return;
    switch (slots_[size_t(field)].type) {
    case T::ftDate:
        PutNative(FetchedSlot(field), DateTimeToNativeDate(value));
        return;
    case T::ftTime:
        PutNative(FetchedSlot(field), DateTimeToNativeTime(value));
        return;
    case T::ftDateTime:
        PutNative(FetchedSlot(field), DateTimeToNativeDateTime(value));
        return;
    default:
        FetchedValue(field, Variant::FromDate(value));
    }
}

void TCachedDataSet::FetchedText(int field, std::string_view text)
{
    using T = TFieldType;
    if (field < 0 || field >= int(slots_.size()))
        return;
    const Slot& slot = slots_[size_t(field)];
    if (slot.blobIndex >= 0) {
        FetchedSlot(field);
        fetchBlobs_[size_t(slot.blobIndex)].assign(text);
        return;
    }
    switch (slot.type) {
    case T::ftString:
    case T::ftFixedChar:
    case T::ftWideString:
    case T::ftGuid:
        // One byte is reserved for the terminator: a slot of size 21 takes at most 20 bytes.
        if (int(text.size()) >= slot.size)
            DatabaseErrorFmt(consts::SFieldTooLong,
                             {FieldDefs()[field].Name, std::to_string(FieldDefs()[field].Size)}, Name());
        // The fetch area was zeroed for the row: the text stays terminated.
        std::memcpy(FetchedSlot(field) + 1, text.data(), text.size());
        return;
    default:
        FetchedValue(field, Variant(std::string(text)));
    }
}

void TCachedDataSet::FetchedBytes(int field, std::string_view bytes)
{
    if (field < 0 || field >= int(slots_.size()))
        return;
    const Slot& slot = slots_[size_t(field)];
    if (slot.blobIndex >= 0) {
        FetchedSlot(field);
        fetchBlobs_[size_t(slot.blobIndex)].assign(bytes);
        return;
    }
    FetchedValue(field, Variant::FromBytes(tavix::sys::Bytes(bytes.begin(), bytes.end())));
}

void TCachedDataSet::EndFetchedRow()
{
    const int32_t id = nextId_;
    RowPtr row = StoreRow(id, fetchData_.data());
    // Moving avoids copying large blobs; BeginFetchedRow clears the strings left behind before the
    // next row.
    for (int i = 0; i < blobCount_; ++i)
        row->Blobs()[i] = std::move(fetchBlobs_[size_t(i)]);
    rows_.push_back(row.get());
    row.release();
    ++nextId_;
    // Appending moves no other row, so known positions stay right.
    RowAppended(id, int(rows_.size()) - 1);
}

// Maps the field's number, counted from 1, to its slot; a number outside the layout gives null,
// which callers must handle.
const TCachedDataSet::Slot* TCachedDataSet::SlotOf(const TField* field) const
{
    int number = field->FieldNo();
    if (number < 1 || number > int(slots_.size()))
        return nullptr;
    return &slots_[size_t(number - 1)];
}

uint8_t* TCachedDataSet::FieldSlot(TRecordBuffer buffer, const TField* field) const
{
    if (const Slot* slot = SlotOf(field))
        return buffer + slot->offset;
    // Without a slot the field is taken as a calculated one, whose flag and value lie after the
    // data area at the field's own offset.
    return buffer + dataSize_ + field->Offset();
}

// Returns whether the field has a value and copies it out; with a null destination it only answers
// the question.
bool TCachedDataSet::GetFieldData(const TField* field, void* destination)
{
    TRecordBuffer buffer;
    if (!GetStateBuffer(buffer))
        return false;
    const Slot* slot = SlotOf(field);
    int size = slot ? slot->size : field->DataSize();
    // A numbered data field without a slot has to stop here, since FieldSlot would point into the
    // calculated area.
    if (!slot && field->FieldNo() > 0)
        return false;
    const uint8_t* data = FieldSlot(buffer, field);
    if (data[0] == 0)
        return false;
    if (destination && size > 0) {
        // Field and definition may differ in width: a text slot of 21 read by a field of 11 copies
        // 11 bytes, and the last becomes the terminator, which leaves 10 characters.
        int copied = std::min(size, field->DataSize());
        std::memcpy(destination, data + 1, size_t(copied));
        // A narrower text field still gets a terminated value.
        if (copied < size && slot && slot->type != TFieldType::ftBytes && slot->type != TFieldType::ftVarBytes)
            static_cast<uint8_t*>(destination)[copied - 1] = 0;
    }
    return true;
}

void TCachedDataSet::SetFieldData(TField* field, const void* source)
{
    CheckFieldWrite(field, source);
    TRecordBuffer buffer;
    if (!GetStateBuffer(buffer))
        DatabaseError(consts::SNotEditing, Name());
    const Slot* slot = SlotOf(field);
    if (!slot && field->FieldNo() > 0)
        DatabaseErrorFmt(consts::SFieldNotFound, {field->DisplayName()}, Name());
    int size = slot ? slot->size : field->DataSize();
    uint8_t* data = FieldSlot(buffer, field);
    // The old value is wiped first so that a narrower source leaves none of its bytes behind,
    // where a comparison of the whole slot would see them.
    std::memset(data + 1, 0, size_t(size));
    if (slot && slot->blobIndex >= 0) {
        // Only clearing reaches a blob here; values go through its stream.
        BlobOf(buffer, slot->blobIndex).clear();
        data[0] = 0;
    } else if (source) {
        std::memcpy(data + 1, source, size_t(std::min(size, field->DataSize())));
        data[0] = 1;
    } else {
        data[0] = 0;
    }
    FieldValueChanged(field);
}

std::unique_ptr<TStream> TCachedDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    const Slot* slot = SlotOf(field);
    // Refuses fields without a slot as well as those whose value lies in the buffer itself.
    if (!slot || slot->blobIndex < 0)
        DatabaseErrorFmt(consts::SFieldAccessError, {field->DisplayName(), "Blob"}, Name());
    TRecordBuffer buffer;
    GetStateBuffer(buffer);
    return std::make_unique<BlobStream>(*this, field, buffer, slot->blobIndex, mode);
}

} // namespace tavix::db
