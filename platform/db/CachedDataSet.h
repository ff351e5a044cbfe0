// An in-memory dataset on the framework: the rows belong to the dataset,
// bookmarks are row identities that survive edits and deletes of other rows,
// records are numbered, and an optional field list keeps the rows ordered.
// Tests use it, and access layers load fetched result sets into it.
#pragma once

#include "platform/db/DataSet.h"
#include "platform/sys/PageAllocator.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::db {

class TCachedDataSet : public TDataSet {
public:
    TCachedDataSet();
    ~TCachedDataSet() override;

    // Opens with the field definitions given beforehand (FieldDefs().Add).
    void CreateDataSet() { Open(); }
    // Removes every row; the dataset stays open.
    void EmptyDataSet();
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    // "a;b": rows are kept in ascending order of these fields (nulls first,
    // text by bytes); empty keeps the order of arrival.
    const std::string& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const std::string& names);
    // Rows held, regardless of filters.
    int RowCount() const { return int(rows_.size()); }
    // Given for tests of the readers of a table's name and a query's text.
    std::string PublishedTableName() const override { return publishedTableName_; }
    void SetPublishedTableName(const std::string& value) { publishedTableName_ = value; }
    std::string PublishedSQL() const override { return publishedSQL_; }
    void SetPublishedSQL(const std::string& value) { publishedSQL_ = value; }

    bool IsSequenced() override { return true; }
    bool BookmarkValid(const TBookmark& bookmark) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
    bool GetFieldData(const TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;

protected:
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return open_; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override { cursor_ = -1; }
    void InternalLast() override
    {
        FetchAllRows();
        cursor_ = int(rows_.size());
    }
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void InternalGotoBookmark(const TBookmark& bookmark) override;
    void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override;
    void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) final;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) final;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InternalPost() override;
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    void InternalDelete() override;
    void InternalEdit() override;
    void InternalCancel() override;
    int GetRecordCount() override;
    int GetRecNo() override;
    void SetRecNoImpl(int value) override;
    bool GetCanModify() override { return !readOnly_; }
    void ClearCalcFields(TRecordBuffer buffer) override;
    bool GetOldValueBuffer(TRecordBuffer& buffer) override;
    int CompareBookmarkData(const TBookmark& first, const TBookmark& second) override;

    // For datasets that read their rows from a cursor as they move: asked
    // for more when a move passes the last row held (and for all of them by
    // Last, RecordCount and RecNo assignment); answers whether it appended
    // any with AppendFetchedRow.
    virtual bool FetchMoreRows() { return false; }
    void FetchAllRows()
    {
        while (FetchMoreRows()) {
        }
    }
    // Appends a row from one value per field definition, in order (Null for
    // a null value). Text longer than its field's size is refused, naming
    // the field.
    void AppendFetchedRow(const std::vector<Variant>& values);
    // The same, given in native forms by a cursor that holds its values so:
    // BeginFetchedRow starts a row with every field null, the Fetched calls
    // give values by field position (0-based), and EndFetchedRow appends
    // the row. A value whose form is not its field's is converted as
    // AppendFetchedRow converts it. Rows of a million values would
    // otherwise each pass through a variant.
    void BeginFetchedRow();
    void FetchedInteger(int field, int64_t value);
    void FetchedFloat(int field, double value);
    void FetchedBcd(int field, const tavix::sys::TBcd& value);
    void FetchedDateTime(int field, tavix::sys::TDateTime value);
    void FetchedText(int field, std::string_view text);
    void FetchedBytes(int field, std::string_view bytes);
    void FetchedValue(int field, const Variant& value);
    void EndFetchedRow();
    // Drops every row held, while closed (a reopened cursor reads anew),
    // and gives their memory back: the row list and the position map of a
    // large result would otherwise keep their size.
    void DiscardRows()
    {
        ClearRows();
        RowList().swap(rows_);
    }
    // The identity of the active record's row, and of the row added last
    // (by a fetch or a post): a dataset over a store of its own keeps the
    // store's record for each row by these.
    int32_t ActiveRowId() const { return RowIdOf(ActiveBuffer()); }
    int32_t LastRowId() const { return nextId_ - 1; }

private:
    class BlobStream;
    // A row is one block: this header, its blob values, then its data in
    // its stored form (see Piece). Rows come from a pool of large slabs: a
    // result of a million rows would otherwise cost a heap block (once
    // three) per row, and the allocator came to dominate fetching.
    struct alignas(std::string) Row {
        int32_t id = 0;
        int32_t blobCount = 0;
        uint32_t bytes = 0; // the whole block, for the pool
        std::string* Blobs() { return reinterpret_cast<std::string*>(this + 1); }
        const std::string* Blobs() const { return reinterpret_cast<const std::string*>(this + 1); }
        uint8_t* Data() { return reinterpret_cast<uint8_t*>(Blobs() + blobCount); }
        const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(Blobs() + blobCount); }
    };
    class RowPool;
    struct RowDeleter {
        RowPool* pool = nullptr;
        void operator()(Row* row) const;
    };
    using RowPtr = std::unique_ptr<Row, RowDeleter>;
    // A row holding the data slots of `data` (a buffer's or the fetch
    // area's) in stored form; its blob values are empty.
    RowPtr StoreRow(int32_t id, const uint8_t* data);
    // Gives back every row of the list and empties it.
    void ClearRows();
    struct Slot {
        TFieldType type = TFieldType::ftUnknown;
        int offset = 0; // flag byte, then the native value
        int size = 0;
        int blobIndex = -1;
        // A text slot stored without its trailing zeros (see Piece).
        bool trimmed = false;
    };
    // A row stores its slots in order, as pieces: a run of slots copied as
    // they are (lengthBytes 0: `size` bytes from `offset`), or one text slot
    // (flag byte at `offset`, value of `size` bytes after it) stored as the
    // flag, the length of the value without its trailing zeros in
    // lengthBytes, and that much of the value. A text of 40 characters has
    // a native slot of 161 bytes, mostly zeros: rows stored whole cost four
    // times the memory, and the kernel's clearing of it came to a quarter
    // of an import's time. Trimming only zeros keeps every byte exact.
    struct Piece {
        int offset = 0;
        int size = 0;
        int lengthBytes = 0;
    };
    // Where a slot's value stands in a stored row, and how many of its
    // bytes are stored (the rest are zeros).
    struct StoredValue {
        uint8_t flag = 0;
        const uint8_t* value = nullptr;
        int length = 0;
    };

    void ComputeLayout();
    void ComputePieces();
    const Slot* SlotOf(const TField* field) const;
    uint8_t* FieldSlot(TRecordBuffer buffer, const TField* field) const;
    // The stored form's size for these data slots, and the form itself.
    size_t StoredSize(const uint8_t* data);
    void Encode(const uint8_t* data, uint8_t* stored) const;
    void Decode(const uint8_t* stored, uint8_t* data) const;
    StoredValue StoredSlot(const Row& row, int slotIndex) const;
    int32_t RowIdOf(TRecordBuffer buffer) const;
    void SetRowId(TRecordBuffer buffer, int32_t id) const;
    std::string& BlobOf(TRecordBuffer buffer, int blobIndex);
    void RowToBuffer(const Row& row, TRecordBuffer buffer);
    void BlobsToBuffer(const Row& row, TRecordBuffer buffer);
    // A new row from the buffer's data and blob values; and the row at an
    // index rewritten from the buffer (a new block when its size changes).
    RowPtr RowFromBuffer(int32_t id, TRecordBuffer buffer);
    void RewriteRow(int index, TRecordBuffer buffer);
    // The position of the row with this id (a bookmark's), -1 for none.
    int IndexOfId(int32_t id);
    // Keep the way IndexOfId finds rows in step with the row list: rows
    // moved (inserted before others, sorted, placed by the index order), a
    // row removed, a row appended at the end, or every row removed.
    void InvalidatePositions() { positionIndex_ = PositionIndex::Unknown; }
    void RowRemoved()
    {
        if (positionIndex_ == PositionIndex::Table)
            InvalidatePositions();
    }
    void RowAppended(int32_t id, int index);
    void RowsCleared();
    void SortRows();
    // Moves a row to its place in the index order; answers its new index.
    int PlaceRow(int index);
    int CompareRows(const Row& a, const Row& b) const;
    bool RowPasses(int index);
    int32_t BookmarkId(const TBookmark& bookmark) const;

    // The value slot of a field of the row being fetched, marked present;
    // null when the field position is outside the layout.
    uint8_t* FetchedSlot(int field);

    // Declared before the rows, so that it outlives them.
    std::unique_ptr<RowPool> pool_;
    // Owned, each given back through the pool when it leaves the list. Bare
    // pointers, so that the list of a million rows moves as one block when
    // it grows or a row is inserted or removed; a large list lives in page
    // spans, so that its growth does not fault in every small page anew.
    using RowList = std::vector<Row*, tavix::sys::TPageAllocator<Row*>>;
    RowList rows_;
    // The row between BeginFetchedRow and EndFetchedRow, in native form.
    std::vector<uint8_t> fetchData_;
    std::vector<std::string> fetchBlobs_;
    // Row ids only grow, so rows that arrived in order (a fetch, an import,
    // appends and deletes) are in id order and a bookmark's row is found by
    // binary search, with nothing kept beside the rows. Once rows have moved
    // out of that order, a table of positions by id is built on demand (4
    // bytes per id handed out), kept through appends, and dropped when rows
    // move or leave; Unknown means neither is known until the next lookup.
    enum class PositionIndex { Unknown, IdOrder, Table };
    PositionIndex positionIndex_ = PositionIndex::IdOrder;
    std::vector<int32_t> positionOf_;
    int32_t nextId_ = 1;
    int cursor_ = -1;
    bool open_ = false;
    std::string publishedTableName_;
    std::string publishedSQL_;
    bool readOnly_ = false;
    std::string indexFieldNames_;
    std::vector<int> orderSlots_;

    // Buffer layout: data slots, calculated-field area, record information
    // (row id, bookmark flag), then one blob handle per blob field.
    std::vector<Slot> slots_;
    std::vector<Piece> pieces_;
    // Slots up to this one stand at their native offsets in a stored row.
    int firstTrimmed_ = 0;
    // The trimmed lengths StoredSize found, for Encode.
    std::vector<int> storedLengths_;
    int dataSize_ = 0;
    int infoOffset_ = 0;
    int blobHandleOffset_ = 0;
    int blobCount_ = 0;
    int bufferSize_ = 0;
    std::string layoutSignature_;
    std::vector<std::string> blobStore_;
    std::vector<int> freeBlobs_;
    TRecordBuffer oldBuffer_ = nullptr;
    TRecordBuffer scratch_ = nullptr;
};

} // namespace tavix::db
