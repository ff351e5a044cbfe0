// TDataCursor: the engine's table cursor, one open view of a table shared
// through its directory. The class is declared here whole; its members are
// defined in files by concern:
//   DataCursor.cpp          creation, opening and closing, cloning, flags,
//                           attributes, the brackets that keep it in step
//                           with other cursors and processes
//   CursorTables.cpp        table operations on files (create, delete,
//                           rename, back up, empty, table info)
//   CursorOptimize.cpp      rewriting a table in an index's order
//   CursorRestructure.cpp   restructure and the data-loss question
//   CursorRecovery.cpp      the repair after a writer died inside a change
//   CursorRecords.cpp       the record changes (append, modify, delete) as
//                           steps under the write lock, index selection and
//                           moves in key order
//   CursorKeyBatch.cpp      the cursor's side of the key batch
//   CursorReads.cpp         fetches, block reads, record locks, bookmarks
//   CursorReadAhead.cpp, CursorScan.cpp
//                           reading ahead, and scans of the visible records
//   CursorFind.cpp          finding keys, ranges, where the cursor stands
//                           after its own changes, the statement read lock
//   CursorRefresh.cpp       starting over after a table rewritten in place
//   SortRecords.cpp         sorting records into a result table
//   CursorFields.cpp        record buffers and field values
//   CursorText.cpp          the text-index word rules and TEXTSEARCH
//   CursorBlobs.cpp         blob fields
//   CursorFilters.cpp, CursorBitmapNavigation.cpp, Filter*.cpp
//                           filters and the record bitmaps
//   CursorRemote*.cpp       the remote branches of every operation
// The parts it owns have classes and files of their own, which never call
// back into the cursor: the key layer (TRecordKeys: RecordKeys.h,
// RecordKeys.cpp, RecordKeyBatch.cpp) and the word index (TWordIndex:
// WordIndex.h, WordIndex.cpp).
//
// The header shows the cursor's public face first; its workings follow,
// then the private part.
#pragma once

#include "isam/base/CursorServices.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/LanguageStringList.h"
#include "isam/base/RecordsBitmap.h"
#include "isam/engine/BlobBuffer.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataFileHeader.h"
#include "isam/engine/Filter.h"
#include "isam/engine/IndexPage.h"
#include "isam/engine/IndexTree.h"
#include "isam/engine/RecordKeys.h"
#include "isam/engine/Restructure.h"
#include "isam/engine/TableDefinition.h"
#include "isam/engine/TableFileOwner.h"
#include "isam/engine/WordIndex.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarn {

class TDataDirectory;
class TDataTable;
class TDataCursor;
class TExpressionParser;

// Asked for a table password: adds passwords to the session and answers
// true to have them tried, false to give up.
struct TPasswordHandler {
    void* Owner = nullptr;
    bool (*Code)(void* owner, TDataCursor& cursor) = nullptr;
};

// Told the percent done by a long table operation.
struct TProgressHandler {
    void* Owner = nullptr;
    void (*Code)(void* owner, int32_t percent) = nullptr;
};

// One word of a TEXTSEARCH looked up in the text index: whole, or as the
// prefix of the words it begins.
struct TTextSearchWord {
    std::string Word;
    bool Prefix = false;
};

constexpr uint8_t RecordOrderIndex = 255;
constexpr uint16_t MaxCursorFields = 1024;
constexpr size_t MaxOpenBlobs = 128;

class TDataCursor : public TCursorServices, public TFileCursor {
public:
    // A cursor of a remote session asks its server for a handle unless
    // noHandle says the handle comes later (a clone or a statement reply).
    TDataCursor(TDataDirectory& directory, bool noHandle = false);
    ~TDataCursor() override;
    TDataCursor(const TDataCursor&) = delete;
    TDataCursor& operator=(const TDataCursor&) = delete;

    // The parts the cursor owns. Keys: a record's keys across its table's
    // indexes and the key batch; Words: the words of its text-indexed fields
    // in "Sys Text". Record changes call them; they never call back into the
    // cursor, which hands them what it has open and its data-loss question.
    TRecordKeys Keys;
    TWordIndex Words;

    // Creation and lifetime. A failed open leaves the cursor closed.
    void OpenCursor(bool alreadyOpenOnServer = false);
    void CloseCursor(bool final = false);
    // A new, open cursor on the same table, index and position.
    std::unique_ptr<TDataCursor> CloneCursor();

    // Flags; they take effect at the next open. The checked ones raise
    // 10031 on an open cursor.
    void SetExclusive(bool value);
    void SetExclusiveClone(bool value);
    void SetReadOnly(bool value);
    void SetInMemory(bool value);
    // Stores the file-name part without ".DAT".
    void SetTableName(const std::string& name);
    void SetResultCursor(bool value) { ResultCursor = value; }
    void SetQuerySource(bool value);
    void SetTemporary(bool value);
    void SetSuppressAutoInc(bool value);
    // The fields (1-based) every coming change writes, the rest kept as
    // read; empty: any. Only a caller that writes into the record it read
    // under this cursor may say so.
    void LimitChangesTo(const std::vector<uint16_t>& fields) { Keys.LimitChangesTo(fields); }
    void SetPasswordHandler(const TPasswordHandler& handler) { PasswordHandler = handler; }
    void SetOptimizeProgressHandler(const TProgressHandler& handler) { OptimizeProgressHandler = handler; }
    // SQL's ALTER TABLE and the table component answer a restructure's
    // losses and follow its progress through these.
    void SetDataLostHandler(const TDataLostHandler& handler) { DataLostHandler = handler; }
    void SetRestructureProgressHandler(const TProgressHandler& handler) { RestructureProgressHandler = handler; }

    // Attribute getters; closed, they read the table's data header.
    int32_t GetLastAutoIncValue() override;
    int32_t GetBlobBlockSize();
    uint16_t GetBlobDataSize();
    uint16_t GetLanguageId();
    uint16_t GetSortId();
    uint16_t GetUserMajorVersion();
    uint16_t GetUserMinorVersion();
    bool IsEncrypted();
    // Open cursors only.
    uint16_t GetRecordSize();
    uint16_t GetTableFieldCount();
    uint16_t GetBlobFieldCount();
    int32_t GetPhysicalRecordCount();
    int32_t GetBlobBlockCount();
    int32_t GetProgressStepPercent() const;
    bool IsRemote() const;
    std::string GetDatabaseName() const;
    bool AskPassword();

    // What the expression engine asks. Counting, text matching and column
    // binding belong to the index, text and filter operations.
    int32_t GetRecordCount() override;
    bool MatchText(uint16_t fieldNo, const char* search, size_t searchLength, const char* text,
                   size_t textLength) override;
    int32_t CountTextOccurrences(uint16_t fieldNo, const char* search, size_t searchLength, const char* text,
                                 size_t textLength) override;
    bool BindFilterColumn(TExpToken& node) override;
    void GetFilterColumnValue(const void* record, TExpToken& node) override;
    void GetComputedColumnValue(const void* record, TExpToken& node) override;

    // What the files ask while they read for this cursor.
    bool TableChanged() override;
    bool DiskReadStands() override;
    bool ChangedOrChanging() override;
    int32_t CountRecordsAhead(int32_t recordNo, int direction) override;

    // Keeping in step with other cursors and processes.
    void SaveChangeCounters();
    bool Resync();
    // Reads the table's state again after its file changed underneath the
    // cursor (a result table sorted in place) and goes before the first row.
    void Refresh();
    bool LockForRead();
    // Without read locks a stepping fetch passes lookNow false: the headers
    // on disk are then looked at only when a page or record must be read
    // from disk, not before every step.
    bool BeginRead(bool lookNow = true);
    void EndRead();
    bool LockForWrite();
    void UnlockForWrite();

    // Forwarding to the shared table's files.
    std::unique_ptr<TRecord> TakeRecordBuffer();
    void GiveBackRecordBuffer(std::unique_ptr<TRecord>& record);
    std::unique_ptr<TPage> TakePageBuffer();
    void GiveBackPageBuffer(std::unique_ptr<TPage>& page);
    int32_t GetNextRecordNumber();
    void SetLastAutoIncValue(int32_t value);
    int32_t NextBlobId();

    // Table maintenance on files.
    void CheckExclusive();
    void CheckWritable();
    void CheckClosed();
    void CheckTableDefinition(TTableDefinition& definition);
    // Refuses what cannot be stored; with assignOffsets, lays the stored
    // fields out in the record. Offsets are counted in 32 bits: a record
    // past 65,535 bytes is refused (9477) rather than wrapped.
    void CheckFieldDescriptors(std::vector<TFieldDescriptor>& fields, bool allowComputed, bool assignOffsets);
    void CheckIndexDescriptors(TTableDefinition& definition);
    void CreateTable(TTableDefinition definition);
    // The same, but a local table made for this session alone (exclusive,
    // temporary, not encrypted) is left open on this cursor as an open would
    // leave it, instead of being closed and looked up on disk again at once;
    // any other table is closed as CreateTable closes it.
    void CreateOpenTable(TTableDefinition definition);
    void DeleteTable();
    void RenameTable(const std::string& newName);
    void BackupTableFiles();
    void EmptyTable();
    TDataFileHeader GetDataHeader();
    void BackupIndexFile();
    void FinishIndexBackup(bool keepNew, bool deleteBackup);
    void SetTableInfo(const std::string& password, const std::string& description, uint16_t userMajorVersion,
                      uint16_t userMinorVersion, int32_t lastAutoInc);
    void VerifyTableFiles();
    void CheckTableVersions();
    void SetFieldDescriptors(const std::vector<TFieldDescriptor>& descriptors);
    void PrepareFieldDescriptors();
    // Rewrites the table (closed, exclusive, writable) in the order of the
    // named index into a copy beside it; only a complete copy, on disk,
    // replaces the source, whose files are then deleted with noBackup or
    // kept under their backup names. A failure removes the copy and leaves
    // the source as it was.
    void OptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted);
    void DoOptimizeProgress(int32_t percent);
    // Gives the table (closed, exclusive, writable) the new definition the
    // cheapest way: descriptors only, indexes only, or a full rebuild into
    // a copy beside it. Without a data-lost handler, a loss of whole records
    // stops the run and raises its error with the table unchanged; lost
    // values go ahead. Every loss is counted in the report. The definition
    // is checked in place; indexes the index-only way rebuilds are marked in
    // its descriptors' Reserved94.
    TRestructureReport RestructureTable(TTableDefinition& definition, bool noBackup);
    void DoRestructureProgress(int32_t percent);
    void DoDataLost(TDataLossKind kind, const std::string& text, bool& continueRun, bool& stopAsking);
    // DoDataLost for the key layer; none without a data-lost handler.
    TDataLostQuestion DataLostQuestion();
    // Removes a live record whose keys cannot all go into a rebuilt index:
    // its keys leave every other index (those it has), then it is deleted.
    void DiscardRecord(TRecord& record, uint8_t indexNumber);
    static bool FieldDiffers(const TFieldDescriptor& oldField, const TFieldDescriptor& newField);
    // 9985 naming the number when a new key field is no new field.
    bool IndexDiffers(const TIndexDescriptor& oldIndex, const TIndexDescriptor& newIndex,
                      const std::vector<TFieldDescriptor>& oldFields,
                      const std::vector<TFieldDescriptor>& newFields) const;
    // Index field numbers become the positions of the fields bearing them,
    // then every field is numbered by its position.
    static void RenumberFields(TTableDefinition& definition);
    static void MapIndexFieldNumbers(TIndexDescriptor& index, const std::vector<TFieldDescriptor>& fields);
    // False when the progress callback stopped the sort (see SortRecords).
    bool SortToResult(uint16_t sortFieldCount, const TFieldDescriptor* sortFields, bool upperCase, bool distinct,
                      void* context, const TSortAggregate& aggregate, const TSortFinalize& finalize,
                      const TSortFilter& filter, int32_t limit, const TSortProgress& progress = {});

    // Keys (the key layer's, see Keys). BuildKey writes the slot's
    // KeyLength bytes from a record buffer; CompareKeys orders two keys of
    // the current index as its tree does.
    void BuildKey(const uint8_t* record, uint8_t slot, uint8_t* key) const { Keys.Build(record, slot, key); }
    bool BuildKeyOfValue(uint8_t slot, uint16_t fieldNo, const uint8_t* stored, uint8_t* key) const
    {
        return Keys.BuildOfValue(slot, fieldNo, stored, key);
    }
    int CompareKeys(const uint8_t* a, const uint8_t* b) const { return Keys.CompareOf(IndexNumber)(a, b); }

    // Record operations. AppendRecord gives the buffer (a record of the
    // table's layout) its record id, checks and inserts every key and writes
    // the record, which becomes the current one; DeleteRecord deletes the
    // current record, which must still equal the caller's copy (the buffer,
    // or the record as the cursor read it). The writes of one change reach
    // the files whole or not at all; inside a transaction a change that
    // fails after it began leaves the transaction able only to roll back.
    // moveTo leaves the cursor on the changed record (for a deleted one the
    // nearest visible record; one the filters or the range hide gives way to
    // the nearest visible one); without it the cursor keeps its place: for
    // a deleted record that is between its neighbours, where the next step
    // either way yields a neighbour and reading the current record answers
    // as for one another cursor deleted.
    void AppendRecord(uint8_t* buffer, bool moveTo = true);
    void DeleteRecord(const uint8_t* buffer = nullptr, bool moveTo = false);
    // Deletes the current record of a walk. In record order the cursor
    // stays at the deleted record's number, between its neighbours: the next
    // step either way yields the neighbour, and no record is read to stand
    // anywhere first (reading the current record there answers as for one
    // another cursor deleted). In index order, or remote, it deletes as
    // DeleteRecord(nullptr, true) and answers false.
    bool DeleteWalkedRecord();
    // Writes the buffer over the current record, replacing the keys that
    // changed. Under the optimistic protocol a record changed by someone
    // else since it was read raises 8708, and so does every further try of
    // the same edit until CancelRecord. Under the pessimistic protocol the
    // lock of the locked read is released when unlock is set.
    void ModifyRecord(uint8_t* buffer, bool unlock = true, bool moveTo = true);
    // Many appends in a row inside a transaction (INSERT ... SELECT). While
    // a batch is open, an append whose every key lies beyond all keys of its
    // index (those in the tree and those waiting), or is of an index that
    // admits a key more than once, leaves its keys waiting: they cannot
    // clash, and FlushKeyBatch puts each index's run in at its right end and
    // the rest sorted, a leaf at a time, instead of a descent per key. The
    // first that does not fit flushes them, ending the waiting. The cursor moves
    // to the last appended record when the keys are in. Until then nothing
    // may read the table: a commit, or anything handed control meanwhile,
    // must come after FlushKeyBatch. EndKeyBatch flushes and closes the
    // batch; a flush that fails leaves the transaction able only to roll
    // back. A batch opened with removals also keeps the keys of records
    // deleted in a walk in record order, which the flush takes out of each
    // index in key order (a long DELETE).
    void BeginKeyBatch(bool removals = false);
    void FlushKeyBatch();
    void EndKeyBatch();
    void CancelRecord();
    // Writes the table's changed buffers (an exclusive cursor only with
    // force) and counts a change of each flagged file, so other cursors and
    // processes see it.
    void FlushBuffers(bool force, bool trim, bool dataChanged, bool indexChanged, bool blobChanged);
    // Record locks (nothing for exclusive cursors or read-only files); 0 is
    // the current record. A record another cursor of this process locked
    // raises 10258.
    void LockRecord(int32_t recordNo);
    void UnlockRecord(int32_t recordNo);
    // For a statement that changes every record its walk in record order
    // reaches: the visible records from first on that follow one another in
    // number (at most count of them), locked together until the transaction
    // ends, so that a long run of changes takes one lock, not one each.
    // Visible records that lie apart, many of them before the next long
    // run, are covered by one range lock instead (TDataTable::CoverRecords).
    // Nothing when first is locked already or stands alone. The last record
    // locked or covered, held until the transaction ends; 0 for none.
    int32_t LockVisibleRun(int32_t first, int32_t count);
    // For a statement that changes many of the records its walk in record
    // order reaches, not all: the next count visible records from first on
    // covered by one range lock (TDataTable::CoverRecords), so that the
    // records it changes there take no lock calls of their own. The last
    // record covered; 0 for none.
    int32_t CoverVisibleRecords(int32_t first, int32_t count);
    // The walks over the visible records that LockVisibleRun made, by every
    // cursor of the process so far, to learn whether scattered records are
    // many enough to cover: a walk of many rows makes a few, not one a row.
    static uint64_t ScatteredScans();
    // The looks ahead (LockVisibleRun, CoverVisibleRecords) made by every
    // cursor of the process so far: a statement's rows inside a run or
    // range already held make none.
    static uint64_t LooksAhead();

    // Fetches: 0, or 8705 before the first, 8706 after the last and 8709
    // without a current record, the buffer (when given) then cleared.
    int16_t GetNextRecord(uint8_t* buffer = nullptr);
    int16_t GetPriorRecord(uint8_t* buffer = nullptr);
    // The next record of a local walk in record order, handed where the
    // cursor holds it (the stored bytes, valid until the cursor moves)
    // rather than copied into a buffer; nullptr when the step must go the
    // usual way (GetNextRecord), which it has then not taken.
    const uint8_t* NextRecordInPlace();
    // NextRecordInPlace's walk to the next record `condition` (reading
    // nothing but the record's bytes) holds for: the members the walk's last
    // transfer holds in place are decided a bitmap word at a time and those
    // refused are passed over without a step each. nullptr when the step
    // must go the usual way; the cursor then stands on the last record
    // passed over, and the usual step's record is the caller's to test. An
    // error of the condition leaves the cursor on the record it tested.
    const uint8_t* NextHoldingInPlace(TCompiledExpression& condition);
    // The current record into a caller's buffer as a usual step gives it:
    // the stored bytes, zeroes past them, the computed fields.
    void CopyCurrentRecord(uint8_t* buffer);
    // With lock, the buffer must hold the record as last read: one changed
    // since raises 8708 (and under the pessimistic protocol the record stays
    // locked for the edit otherwise).
    int16_t GetCurRecord(uint8_t* buffer, bool lock = false);
    // The locked read of a record a statement's walk has just read into the
    // buffer and is about to change: the same answers as GetCurRecord with
    // lock, sparing the second look at the record while nothing can have
    // changed it since that read.
    int16_t LockWalkedRecord(uint8_t* buffer);
    // Reads up to count records forward into consecutive record buffers;
    // count becomes the number read.
    int16_t ReadRecordBlock(int32_t& count, uint8_t* buffer);
    // Hands every visible record's stored bytes (and their size) to `take`,
    // in record-number order from the first, without standing on any: a
    // reader that keeps only part of each record pays no copy into the
    // cursor and no count of its position, and the records come through the
    // walk's read-ahead. Each run of `block` records is read inside one read
    // section, as ReadRecordBlock's are. False when the cursor is not a
    // local one in record-number order with a visible-records bitmap, when
    // `take` answered false, or when the walk met another process's change
    // it cannot read on through: what was handed so far then stands for
    // nothing, and the caller reads again by steps. The cursor's position
    // stays as it was.
    bool ScanVisibleRecords(const std::function<bool(const uint8_t* record, size_t size)>& take, int32_t block);
    // A new record of the current one's values, field by field.
    int16_t CloneCurRecord(uint8_t* buffer);

    // Record buffers and field values, by cursor or table field number
    // (9985 outside the fields). A null value is a nil value pointer.
    void ClearRecordBuffer(uint8_t* buffer) const;
    void InitNewRecord(uint8_t* buffer);
    void GetFieldValue(uint16_t fieldNo, const uint8_t* buffer, bool& isNull, void* value) const;
    void GetTableFieldValue(uint16_t fieldNo, const uint8_t* buffer, bool& isNull, void* value) const;
    void SetFieldValue(uint16_t fieldNo, uint8_t* buffer, bool empty, bool force, const void* value);
    void SetTableFieldValue(uint16_t fieldNo, uint8_t* buffer, bool empty, const void* value);
    // Required, minimum and maximum (9732, 9730, 9731 naming the field). A
    // null value passes its bounds: only Required refuses it.
    void ValidateRecord(const uint8_t* buffer);
    void ComputeFields(uint8_t* buffer);
    static int32_t GetBufferRecordId(const uint8_t* buffer);
    static void SetBufferRecordId(uint8_t* buffer, int32_t id);
    static int32_t GetBufferRecordNumber(const uint8_t* buffer);

    // Full text. The word rules (stop words, space and include characters)
    // are read once per open cursor; without parameter pages they are the
    // defaults. The words of text-indexed string fields follow every record
    // change in "Sys Text".
    void LoadTextParams();
    // New rules (no list: no stop words), written to the index file's
    // parameter pages when the cursor closes.
    void SetTextParams(const std::vector<std::string>* stopWords, const TCharSet& space, const TCharSet& include);
    void WriteTextParams();
    void SplitWords(const char* text, size_t length, bool searchMode, TLanguageStringList& list);
    bool IsTextIndexed(uint16_t fieldNo) const;

    // Blob fields. A record's blob field holds its stored reference, or
    // while open the negated handle of one of this cursor's blob buffers
    // (at most MaxOpenBlobs). Each returns 0 or an engine code: 10753 for
    // a field that is no blob, 10030 for a handle this cursor does not
    // hold, 9998 for another cursor's handle, 9494 past the limit, 8711 for
    // a read reaching past the end (the bytes up to it are delivered).
    // Mode 1 reads, 2 writes. Changed values are written with their record.
    int16_t OpenBlob(uint16_t fieldNo, uint8_t* record, int32_t& size, bool freeWithRecord, bool tableField,
                     uint8_t mode);
    int16_t FreeBlob(uint16_t fieldNo, uint8_t* record, bool tableField);
    int16_t GetBlob(uint16_t fieldNo, const uint8_t* record, int32_t offset, void* destination, int32_t length,
                    int32_t& count, bool tableField);
    int16_t PutBlob(uint16_t fieldNo, uint8_t* record, int32_t offset, int32_t length, const void* data,
                    bool tableField);
    int16_t TruncateBlob(uint16_t fieldNo, uint8_t* record, bool tableField, int32_t length);
    int16_t GetBlobSize(uint16_t fieldNo, const uint8_t* record, bool tableField, int32_t& size);
    // All open blobs, or only those opened to be freed with their record.
    void FreeAllBlobs(bool all, bool noSend = false);
    void FreeRecordBlobs(uint8_t* record);

    // Bookmarks: the current entry's key in the current index, valid for
    // that index only.
    uint16_t GetKeySize() const;
    void GetBookmark(uint8_t* bookmark) const;
    int CompareBookmarks(const uint8_t* a, const uint8_t* b) const;
    // Goes to the bookmark's entry or, when it is gone, the nearest one;
    // true when it stands on the bookmark itself (always with nearest).
    bool SetToBookmark(const uint8_t* bookmark, bool nearest, bool noResync = false);
    // Goes to the other cursor's current record; 8710 when this cursor's
    // index has no entry of it.
    int16_t SetToCursor(TDataCursor& other);
    void GetFieldDescriptor(uint16_t fieldNo, uint8_t* descriptor) const;
    void CopyFieldDescriptor(uint16_t fieldNo, uint8_t* descriptor) const;
    void GetTableFieldDescriptor(uint16_t fieldNo, uint8_t* descriptor) const;
    // The same descriptor where the table holds it, for readers that look
    // at it for every row (9985 outside the fields).
    const TFieldDescriptor& TableField(uint16_t fieldNo) const;
    uint16_t GetTableFieldNumber(const std::string& name) const;
    // The table field of that name (any case); the buffer stays as it was
    // when there is none.
    void FindTableField(const std::string& name, uint8_t* descriptor) const;
    // The table field a cursor field comes from: false (the buffer then
    // holding the cursor field) when it comes from none, as a computed
    // column; 9985 naming the field when the cursor has no field of that name.
    bool GetOriginFieldDescriptor(const std::string& name, uint8_t* descriptor) const;
    // 120 zero bytes for record order.
    void GetIndexDescriptor(uint8_t indexNo, uint8_t* descriptor) const;
    // The same descriptor, typed: all zero for record order.
    TIndexDescriptor IndexDescriptor(uint8_t indexNo) const;

    // Adds a secondary index over the existing records (exclusive unless
    // temporary). KeyLength and IndexFieldCount are worked out here; a key
    // of no field, over 522 bytes, or non-unique over 518 bytes raises 10026.
    // A unique index over duplicate keys is not kept: it goes again, no
    // record is touched, and 9729 names it; unless a data-lost handler
    // accepts each repeat, which is then discarded.
    void AddSecondaryIndex(TIndexDescriptor descriptor);
    // Frees the named index's tree and removes it; "" is the primary index.
    void DeleteIndex(const std::string& name, bool remove);
    // Selects a secondary index by name (blanks and letter case ignored),
    // "" the primary index, and goes before the first record; 10022 for a
    // name no index bears.
    void SetIndexName(const std::string& name);
    // Moves in the order of the current index; false (and Eof or Bof) past
    // the end. The record reached becomes CurrentRecord.
    void SetToBegin();
    void SetToEnd();
    // Goes to the first record whose key in the current index is at or
    // after the key (a partial key is zero-filled past its fields, so it
    // finds the first record with those leading fields); true when the keys
    // are equal over the key length. Eof when no record follows. A look-up
    // repeated for each row of a walk passes lookNow false after its first:
    // as a stepping fetch, it then looks at the headers on disk only where
    // a page or record must be read from disk.
    bool FindKey(const uint8_t* key, bool lookNow = true);
    // Limits the cursor to the keys from start to end of the current index,
    // both included; a missing bound is the lowest or highest key. Counts
    // and record numbers come from the subtree counts.
    void SetRange(const uint8_t* startKey, const uint8_t* endKey);
    void ResetRange();
    // The current record's position in the index order, from the subtree
    // counts alone; 0 without a current record.
    int32_t GetRecordNumber();
    // Goes to the record with that number in the current index order (and
    // range), from the subtree counts alone: below 1 before the first record,
    // past the count after the last. SetToRecNo answers whether the cursor
    // stands on that number.
    bool MoveToSequence(int32_t sequence);
    bool SetToRecNo(int32_t recordNo);
    // Searches a key of the current index (isKey) or the key of a record:
    // the first fieldCount key fields and, when partialLength is not 0, that
    // many leading characters of the next field. A partial search, or any on
    // an index admitting duplicates, lands on the first entry with those
    // leading values (nearest, whatever nearest says); an exact search that
    // misses without nearest leaves the position as it was. Past the last
    // key the cursor stands on the last record. Nothing, and false, in
    // record-number order.
    bool FindKey(bool isKey, const uint8_t* source, uint8_t* recordOut, uint16_t fieldCount, bool nearest,
                 uint8_t partialLength);
    // Bounds as FindKey takes them: a bound of fewer fields (or any bound of
    // an index admitting duplicates) covers every key with those leading
    // values. Nothing in record-number order.
    void SetRange(bool isKey, const uint8_t* start, uint16_t startFieldCount, const uint8_t* end,
                  uint16_t endFieldCount);
    // Record-number order: the record of that physical number or, when it is
    // hidden or deleted, the nearest visible one.
    void SetToRecordId(int32_t recordNo);
    // The physical number of the current record; 0 without one.
    int32_t GetCurrentRecordId() const;
    // The statement read lock: held apart from the per-operation read lock
    // until EndReadLock, keeping other processes from writing the table.
    // Nothing for exclusive cursors and read-only files.
    void BeginReadLock();
    void EndReadLock();
    bool HoldsStatementReadLock() const { return StatementReadLock; }
    // The shared table writes every buffer of its files.
    void WriteAllBuffers(bool trim, bool invalidate);


    // Filters and record bitmaps. Filters are added inactive and take part
    // in the visible records once activated; a nil filter means every
    // filter of the cursor. The bitmaps are built from index scans where
    // the optimiser rates an expression servable, record by record
    // otherwise, and kept current by the cursor's own writes.
    TFilter* AddFilter(bool dataset, const std::string& text, TExpToken* tree, bool ownsTree,
                       TFilterCallback callback, void* callbackOwner, bool afterPrevious, bool estimateCounts,
                       bool countOptimized, bool caseInsensitive, bool noPartialCompare);
    void ActivateFilter(TFilter* filter);
    void DeactivateFilter(TFilter* filter);
    void DropFilter(TFilter* filter);
    void RefineFilter(TExpToken* tree, TFilter* filter);
    void DropAllFilters();
    void ActivateAllFilters();
    void DeactivateAllFilters();
    void UpdateBitmapNavigation();
    // Decides what no index serves: under AND only the records in the
    // bitmap, under any other parent every record.
    void EvaluateFilterRecords(TRecordsBitmap& bitmap, const TExpToken* expression, const TFilter* callbackFilter,
                               bool& abort, TExpOperator parent);
    void EvaluateFilterRecord(const uint8_t* record, int32_t recordNumber, const TExpToken* expression,
                              const TFilter* callbackFilter, TRecordsBitmap& bitmap);
    // Rates how far indexes serve the node, marking it and its operands.
    TOptimizeLevel GetOptimizeLevel(TExpOperator parent, TExpToken* node, bool ninetyPercentRule,
                                    bool estimateCounts);
    // Makes current the first index whose first key field is the field.
    bool SelectIndexForField(uint16_t fieldNo, bool caseInsensitive, bool any);
    int32_t EstimateKeyCount(TExpOperator op, const TExpToken& column, int32_t compareLength,
                             const TExpToken* constant, bool caseInsensitive);
    // The range of the current index that a comparison of its first key
    // field with the constants selects; xoIsNull and xoIsNotNull test nulls.
    TKeyRange BuildRangeKeys(TExpOperator op, const TExpToken* low, const TExpToken* high, int32_t compareLength,
                             bool caseInsensitive);
    // Selects an index that can bound the texts of the string field whose
    // first characters equal the prefix's ignoring case, as LIKE compares
    // them: only in a table of language 0, whose keys are bytes.
    bool SelectIndexForCaseBlindPrefix(uint16_t fieldNo, const std::string& prefix);
    // The ranges of that index holding every such text; exact tells whether
    // they hold nothing else.
    std::vector<TKeyRange> CaseBlindPrefixRanges(const std::string& prefix, bool& exact);
    // Whether those ranges hold only such texts, known from the prefix
    // alone without building them.
    bool CaseBlindPrefixIsExact(const std::string& prefix) const;
    // The key bytes of each place of the prefix in that index, and how many
    // leading places the ranges enumerate.
    std::vector<std::vector<uint8_t>> CaseBlindPlacesOf(const std::string& prefix, size_t& enumerated) const;
    int32_t CountKeysInRange(const TKeyRange& range, bool& abort);
    // The records of a cursor without range or active filter that the
    // expression (a prepared filter tree) keeps, counted from an index
    // alone; false where that needs bitmaps or record reads.
    bool CountFromIndex(TExpToken* expression, int32_t& count);
    // Whether a range or an active filter hides records the indexes hold, so
    // that no count taken from an index alone is the cursor's.
    bool HidesIndexedRecords() const;
    // The live records whose field holds the value (a constant of the
    // field's type; NULL finds the NULLs, as the engine's = does), counted
    // from an index that leads with the field: no record is read. False
    // where no index leads with it, or the cursor hides indexed records.
    // lookNow as FindKey takes it: a count repeated for each row of a walk
    // looks at the headers on disk at its first only.
    bool CountEqualFromIndex(uint16_t fieldNo, const TExpToken& value, int32_t& count, bool lookNow = true);
    // Sets the bits of the range's records; with clearFirst the others are
    // cleared first, else they keep what earlier ranges set.
    void ScanKeysToBitmap(const TKeyRange& range, bool& abort, TRecordsBitmap& bitmap, bool clearFirst = true);
    // Sets the bits of the records of every key and other range, as
    // ScanKeysToBitmap of each would: the keys (an IN list's values) are
    // put in the index's order and walked in one pass.
    void ScanEqualKeysToBitmap(const TEqualKeys& keys, bool& abort, TRecordsBitmap& bitmap);
    // Whether the current index's keys hold the text of the string field
    // byte for byte, so that a condition on the text can be decided on a
    // key: its first key field, in a table of language 0, case kept, bytes
    // not inverted.
    bool KeysHoldText(uint16_t fieldNo);
    // Such a condition decided on the keys of a range of such an index: the
    // records whose text passes join `passed`; those whose key text is as
    // long as the key holds (it may have been cut) join `unsure`, for their
    // records to decide. A null key passes nothing.
    void ScanKeyTexts(const TKeyRange& range, bool& abort, TRecordsBitmap& passed, TRecordsBitmap& unsure,
                      const std::function<bool(const std::string& text)>& passes);
    // TEXTSEARCH(words IN column) = TRUE over a text-indexed column: the
    // words the text index is to be asked for; false when it cannot answer
    // exactly what the record-by-record match answers.
    bool TextSearchWords(const TExpToken& comparison, uint16_t& fieldNo, std::vector<TTextSearchWord>& words);
    // The records whose text holds the word (or a word it begins).
    void ScanTextWord(uint16_t fieldNo, const TTextSearchWord& word, TRecordsBitmap& bitmap);
    void RefreshFilters();
    void RefreshFilter(TFilter* filter);
    void CombineFilters();
    void FilterRecordChanged(int32_t recordNumber, const uint8_t* record);
    // New records first to last, each a member of the live and visible
    // sets: what FilterRecordChanged does for each when no range or filter
    // watches, with the sets sized once.
    void FilterRecordsAppended(int32_t first, int32_t last);
    void FilterRecordDeleted(int32_t recordNumber);
    // 255 is record-number order; others as SetIndexName.
    void SetIndexNumber(uint8_t number);
    // Record-number order for a walk that follows at once the filters' build
    // on this cursor: the bitmaps name records, not index entries, so they
    // stand as built unless a range or a change since asks for a new build.
    void WalkFiltersInRecordOrder();
    // The field named so, letter case ignored; nullptr for none.
    const TFieldDescriptor* FindTableField(const std::string& name) const;

    // ---------------------------------------------------------------------
    // Below: the cursor's workings. They stay public for the engine's own
    // helpers that reach in (the session's statement replies, the index
    // keeper, the SQL layer's result cursors) and for the tests of them;
    // nothing outside the engine calls them.

    // Remote requests: built in the session's buffers, sent with one
    // reconnect (under the session's rule), server callbacks served while
    // the reply is awaited.
    void EnsureConnected();
    void SetRequestCode(int16_t code);
    void BeginRequest();
    void AddRequestItem(const void* bytes, int32_t length);
    // RemoteHandle, CurrentKey (GetKeySize bytes), Bof, Eof.
    void AddPositionPrefix();
    // A new request of the code, connected first, opening with the prefix.
    void BeginPositionRequest(int16_t code);
    void FinishRequest();
    void SendRequest();
    void CheckReplyError();
    int32_t ReadReplyItem(void* buffer, int32_t capacity);
    int16_t GetReplyCode() const;
    // Requests that leave a kept read-ahead reply valid.
    static bool KeepsReadAhead(int16_t code);
    // The read-ahead reply of remote next and prior fetches.
    void SaveReadAheadReply();
    int32_t ReadBufferedItem(void* buffer, int32_t capacity);
    void SkipBufferedItem();
    int32_t BufferedBytesLeft() const;
    bool NeedsFetch(int16_t code) const;
    std::array<uint8_t, 10> LastRequestHeader{};
    int32_t ReadAheadPos = 0;
    std::array<uint8_t, 10> ReadAheadHeader{};
    std::vector<uint8_t> ReadAheadBuffer;
    // The record count as the server last reported it.
    int32_t RemoteRecordCount = 0;
    // Reply readers: the table description of an open or clone reply (into
    // the shared table's file objects), and the position items of the
    // session's reply or of the kept read-ahead reply.
    void ReadOpenReply();
    void ReadPositionReply(bool anyKeyWidth = false);
    void ReadBufferedPositionReply();
    // The position items read and checked apart from taking them, for a
    // reply whose later items must pass before anything of it is taken.
    struct TRemotePosition {
        int32_t Sequence = 0;
        int32_t RecordId = 0;
        int32_t RecordCount = 0;
        int32_t PhysicalCount = 0;
        int32_t LastAutoInc = 0;
        double LastUpdated = 0;
        int32_t IndexRecordCount = 0;
        std::vector<uint8_t> Key;
        bool Bof = false;
        bool Eof = false;
    };
    TRemotePosition ReadRemotePosition(bool anyKeyWidth = false);
    void TakeRemotePosition(TRemotePosition& position);
    // Whether the server sends the table description with this open.
    bool ServerSendsDescription() const;

    // The remote branches of the cursor operations; each sends its request
    // and takes the server's answer as the cursor's own.
    void OpenRemote(bool alreadyOpenOnServer);
    void CloseRemote();
    // The server's copy of this cursor, opened from the clone reply; its
    // filters stay with the server.
    std::unique_ptr<TDataCursor> RemoteCloneCursor();
    void RemoteOptimizeTable(const std::string& indexName, bool noBackup, bool progressWanted);
    int16_t RemoteOpenBlob(uint16_t fieldNo, uint8_t* record, bool freeWithRecord, bool tableField, uint8_t mode);
    int16_t RemoteFreeBlob(uint16_t fieldNo, uint8_t* record, bool tableField);
    int16_t RemoteGetBlob(uint16_t fieldNo, const uint8_t* record, int32_t offset, void* destination, int32_t length,
                          int32_t& count, bool tableField);
    int16_t RemotePutBlob(uint16_t fieldNo, uint8_t* record, int32_t offset, int32_t length, const void* data,
                          bool tableField);
    int16_t RemoteTruncateBlob(uint16_t fieldNo, uint8_t* record, bool tableField, int32_t length);
    int16_t RemoteGetBlobSize(uint16_t fieldNo, const uint8_t* record, bool tableField, int32_t& size);
    void RemoteFreeAllBlobs(bool all);
    void BeginBlobRequest(int16_t code, uint16_t fieldNo, const uint8_t* record);
    int16_t FinishBlobRequest(uint8_t* record);
    // Servers from 31100 on leave open blobs to the client: OPENBLOB and
    // FREEBLOB still reach them, the contents go with the record.
    bool ClientKeepsBlobs() const;
    int16_t RemoteKeepBlob(TBlobBuffer& buffer, const TFieldDescriptor& field, uint16_t fieldNo,
                           const uint8_t* record, bool freeWithRecord, bool tableField, uint8_t mode);
    int16_t RemoteReleaseBlob(const TBlobBuffer& buffer, const TFieldDescriptor& field, uint16_t fieldNo,
                              const uint8_t* record, bool tableField);
    std::vector<uint8_t> RecordForServer(const uint8_t* buffer);
    void AddRemoteBlobItems(const uint8_t* buffer);
    void RemoteBlobsWritten(const uint8_t* buffer);
    // A copied record's blobs: each non-null blob field's number and contents.
    using TClonedBlobs = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;
    TClonedBlobs ReadClonedBlobs(const std::vector<uint8_t>& record);
    void TakeClonedBlobs(const std::vector<uint8_t>& record, const TClonedBlobs& blobs, uint8_t* buffer);
    void RemoteSetIndexName(const std::string& name);
    void RemoteSetToEdge(bool end);
    int16_t RemoteFetch(int direction, uint8_t* buffer);
    int16_t RemoteGetCurRecord(uint8_t* buffer, bool lock);
    bool RemoteSetToRecNo(int32_t recordNo);
    bool RemoteSetToBookmark(const uint8_t* bookmark, bool nearest, bool noResync);
    bool RemoteFindKey(bool isKey, const uint8_t* source, uint8_t* recordOut, uint16_t fieldCount, bool nearest,
                       uint8_t partialLength);
    void RemoteSetRange(bool isKey, const uint8_t* start, uint16_t startFieldCount, const uint8_t* end,
                        uint16_t endFieldCount);
    void RemoteResetRange();
    void RemoteAppendRecord(uint8_t* buffer, bool moveTo);
    void RemoteModifyRecord(uint8_t* buffer, bool unlock, bool moveTo);
    void RemoteDeleteRecord(const uint8_t* buffer, bool moveTo);
    // DeleteRecord's local work; between leaves the cursor as
    // DeleteWalkedRecord does in record order.
    void DeleteLocalRecord(const uint8_t* buffer, bool moveTo, bool between);
    void RemoteCancelRecord();
    // The filter is already in Filters; it leaves them when the server
    // does not take it.
    void RemoteAddFilter(TFilter& filter);
    void RemoteChangeFilters(TFilter* filter, int change);
    // Table maintenance, index changes, raw keys, locks and flushes.
    void AddTextParamItems(const std::vector<std::string>* stopWords, const TCharSet& space, const TCharSet& include);
    void AddDefinitionItems(const TTableDefinition& definition);
    void RemoteCreateTable(const TTableDefinition& definition);
    void RemoteEmptyTable();
    // DELETETABLE, or RENAMETABLE with a new name.
    void RemoteDeleteTable(const std::string* newName);
    TDataFileHeader RemoteGetDataHeader();
    TRestructureReport RemoteRestructureTable(const TTableDefinition& definition, bool noBackup);
    // The report of the restructure awaiting its reply, if any.
    TRestructureReport* RemoteRestructureReport = nullptr;
    void NoteRemoteLoss(TDataLossKind kind, const std::string& text, bool continueRun);
    void RemoteLoadTextParams();
    void RemoteAddSecondaryIndex(const TIndexDescriptor& descriptor);
    void RemoteDeleteIndex(uint8_t slot, const std::string& name, bool remove);
    void CheckRawRemoteKey(const uint8_t* key, bool high) const;
    bool RemoteFindRawKey(const uint8_t* key);
    void RemoteSetRawRange(const uint8_t* startKey, const uint8_t* endKey);
    void RemoteLockRecord(int32_t recordNo);
    void RemoteUnlockRecord(int32_t recordNo);
    void RemoteFlushBuffers(bool force, bool trim, bool dataChanged, bool indexChanged, bool blobChanged);
    void RemoteRefresh();
    void RemoteSuppressAutoInc();
    // Statement replies: a result cursor's handle, name and flags; its field
    // descriptors (installed as SetFieldDescriptors does), computed fields
    // with their trees, which the cursor keeps until it closes.
    void ReadResultCursorReply();
    void ReadFieldDescriptorsReply();
    void ReleaseRemoteExpressions();
    std::vector<TExpressionHandle> RemoteExpressions;


    std::vector<std::unique_ptr<TFilter>> Filters;
    bool FilterBuildBusy = false;
    bool RangeBuildBusy = false;

    // The data model.
    TDataDirectory& Directory;
    TDataTable* Table = nullptr;
    int32_t RemoteHandle = 0;
    std::string TableName;
    int32_t DataChangeCount = 0;
    int32_t IndexChangeCount = 0;
    int32_t BlobChangeCount = 0;
    bool Opened = false;
    bool Exclusive = false;
    bool ExclusiveClone = false;
    bool ReadOnly = false;
    bool ReadOnlyFiles = false;
    bool InMemory = false;
    bool ResultCursor = false;
    bool TemporaryResult = false;
    bool RestructureTarget = false;
    bool SuppressAutoInc = false;
    std::unique_ptr<TRecord> CurrentRecord;
    TPasswordHandler PasswordHandler;
    TProgressHandler OptimizeProgressHandler;
    TProgressHandler RestructureProgressHandler;
    TDataLostHandler DataLostHandler;
    bool QuerySource = false;
    int32_t RecordSequence = 0;
    // In index order: the leaf entry the cursor stands on, so the next step
    // starts there; and the entry's counted position in the whole index,
    // moved along by single steps while the index stays unchanged.
    TLeafHint StepHint;
    // The range's first entry as the count of its start found it.
    TLeafHint RangeStartHint;
    struct TCountedPosition {
        uint64_t Generation = 0;
        uint8_t Index = 0;
        int32_t Number = 0;
        std::vector<uint8_t> Key;
    };
    TCountedPosition CountedPosition;
    // In record-number order: the visible records below a record, counted
    // at a version of VisibleRecords; a walk counts on from it instead of
    // from record 1.
    struct TCountedRecord {
        const TRecordsBitmap* Bitmap = nullptr;
        uint64_t Version = 0;
        int32_t RecordNo = 0;
        int32_t Before = 0;
    };
    TCountedRecord CountedRecord;
    // The bitmap word NextHoldingInPlace decided last, its bits From up to
    // Until (where the run ends or a member is not in place): its members
    // (Members) and those the condition holds for (Kept). Good while the set, the read-ahead buffer and the condition
    // are the ones it was decided with, so that a walk through a word of
    // records that mostly hold decides the word once, not once a record.
    struct TDecidedWord {
        const TCompiledExpression* Condition = nullptr;
        const TRecordsBitmap* Set = nullptr;
        uint64_t SetVersion = 0;
        uint64_t Walked = 0;
        int32_t Word = -1;
        int32_t From = 0;
        int32_t Until = 0;
        uint32_t Members = 0;
        uint32_t Kept = 0;
    };
    TDecidedWord DecidedWord;
    // The scattered visible records from From to Until, too few to cover,
    // with nothing after them but the end of the set or a long run: the
    // walk that found them answers for every record among them, so the
    // next rows of a change ask for no walk of their own. Good while
    // VisibleRecords stays at Version, which the cursor's own taking out
    // of a record carries over (the records only become fewer).
    struct TScatteredTail {
        const TRecordsBitmap* Bitmap = nullptr;
        uint64_t Version = 0;
        int32_t From = 0;
        int32_t Until = 0;
    };
    TScatteredTail ScatteredTail;
    std::unique_ptr<TPage> CurrentPage;
    int32_t CurrentSlot = 0;
    int32_t CurrentRecordId = 0;
    std::string IndexName;
    uint8_t IndexNumber = 0;
    bool Eof = false;
    bool Bof = false;
    int32_t RangeStartSequence = 0;
    int32_t RangeEndSequence = 0;
    int32_t VisibleRecordCount = 0;
    std::vector<uint8_t> RangeStartKey;
    std::vector<uint8_t> RangeEndKey;
    bool RangeActive = false;
    bool BitmapNavigation = false;
    TRecordsBitmap* VisibleRecords = nullptr;
    TRecordsBitmap* RangeRecords = nullptr;
    TRecordsBitmap* LiveRecords = nullptr;
    // LiveRecords as copied from the table's kept live records: both at
    // these versions, it still holds the kept set and needs no copy.
    struct TLiveCopy {
        uint64_t KeptVersion = 0;
        uint64_t Version = 0;
    };
    TLiveCopy LiveCopy;
    // The cursor's own field descriptors, field n at n - 1.
    std::vector<TFieldDescriptor> Descriptors;
    uint16_t LanguageId = 0;
    uint16_t SortId = 0;
    std::array<uint8_t, 256> CharOrderMap{};
    uint16_t FieldCount = 0;
    // The table's own fields while SetFieldDescriptors has given the cursor
    // another field list (a live SQL result): keys, words, filters and
    // computed trees name table fields.
    std::vector<TFieldDescriptor> TableFieldCopies;
    const std::vector<TFieldDescriptor>& TableFields() const
    {
        return TableFieldCopies.empty() ? Descriptors : TableFieldCopies;
    }
    // The stored record plus one value area per computed field.
    uint32_t RecordBufferSize = 0;
    bool HasValidityChecks = false;
    bool HasDefaults = false;
    bool HasComputedFields = false;
    bool HasAutoInc = false;
    // Text-index word rules kept for the table's text index.
    std::vector<std::string> StopWords;
    TCharSet SpaceChars{};
    TCharSet IncludeChars{};
    bool TextParamsChanged = false;
    bool TextParamsLoaded = false;
    int32_t ReadAheadCount = 1;
    // In index order, for a reader that knows how many of the next entries
    // it will read (a top-n read before it holds its n rows): when a step
    // must read its record from disk, the records of that many visible
    // entries of the leaf from the one stepped on are read with it in one
    // batch, in file order. With KeyTiesAhead the reader reads on while
    // keys tie: the entries after them with the same key as the last are
    // read too, and where it is sure of no entry, the ties of the one
    // stepped on when that one ties the entry the cursor stood on before.
    // 0 and false read record by record.
    int32_t EntriesAhead = 0;
    bool KeyTiesAhead = false;
    bool ChangeSeen = false;
    int32_t LockedRecord = 0;
    // Unlocked read sections this cursor opened on its table.
    int32_t UnlockedReads = 0;

private:
    [[noreturn]] void RaiseCursorError(uint16_t code, const std::string& field = {},
                                       const std::string& index = {}) const;
    void ReceiveReply();
    void ServeCallback(int16_t kind);
    // Operations whose remote form this client does not carry out fail
    // with the connection error, saying so, rather than work locally.
    [[noreturn]] void RaiseRemoteNotServed() const;
    void OpenLocal();
    // Closes what a failed open had opened; its own failure stays unreported.
    void CloseAfterFailedOpen() noexcept;
    void MakeTable(TTableDefinition definition, bool stayOpen);
    void BuildFieldDescriptors();
    void ClearPosition();
    // The position after a change of the table by someone else.
    void Reposition();
    void FreeDescriptors();
    // Asks for the table's password until the session knows it (10498
    // when the handler gives up). `scrambled` is the header's password.
    void RequireKnownPassword(const TShortString<15>& scrambled);
    void RebuildDeletedIndex();
    // The first opener's repair after a writer died inside a change; runs
    // under the write lock the table's claim took, and releases it.
    void RecoverInterruptedChange();
    // CountedPosition still holds for the current entry.
    bool PositionCounted() const;
    bool IsRecordOrder() const;
    void CheckOpen() const;
    void CheckKeyOrder() const;
    // The slot 0 to SecondaryIndexCount whose name matches (blanks and
    // letter case ignored); 10022 for none.
    uint8_t FindIndexSlot(const std::string& name) const;
    void SelectIndexSlot(uint8_t slot);
    // The record sets' upkeep of a new record whose keys wait: put off to
    // the batch's flush when nothing but the live set decides what the
    // cursor shows.
    void FilterAppendedRecord(int32_t recordNumber, const uint8_t* record, bool waited);
    void FilterUnfilteredRecords();
    // What a record change did that its failure must undo.
    struct TRecordChange {
        bool Changing = false;
        int32_t Locked = 0;
    };
    void FailRecordChange(bool changing);
    // The steps of a record change (ModifyRecord). The record as stored,
    // refused (8708) when deleted or, under the optimistic protocol, changed
    // since the cursor read it; the record lock the change needs; the record
    // id the new values keep; the blob chains of blob fields set to null
    // freed; the new values written with their open blobs; the changed
    // record's key in the cursor's order.
    TRecord* ReadRecordToChange(int32_t number, bool optimistic);
    void LockRecordToChange(int32_t number, bool optimistic, bool unlock, TRecordChange& state);
    void KeepRecordId(uint8_t* buffer, const TRecord& record);
    bool FreeDroppedBlobs(const uint8_t* buffer, const TRecord& record);
    bool WriteChangedRecord(const uint8_t* buffer, TRecord& record);
    void KeyOfChangedRecord(const TRecord& record, uint8_t order);
    const TFieldDescriptor& CursorField(uint16_t fieldNo) const;
    void ReadFieldValue(const TFieldDescriptor& field, const uint8_t* buffer, bool& isNull, void* value) const;
    void WriteFieldValue(const TFieldDescriptor& field, uint8_t* buffer, bool empty, const void* value);
    bool ReloadCurrentRecord();
    int16_t FetchAt(int direction, uint8_t* buffer);
    // A forward step in record order served from the walk's last transfer;
    // false when it must take the usual way (see CursorWalkStep.cpp).
    bool StepWithinTransfer(uint8_t* buffer);
    bool StepToNextInTransfer();
    bool CanStepInTransfer() const;
    void StandInTransfer(int32_t from, int32_t recordNumber, const uint8_t* bytes, int32_t membersPassed);
    int16_t CurrentRecordInto(uint8_t* buffer, bool lock);
    bool ComputingFields = false;
    int32_t OptimizeReportedPercent = 0;
    void CopyRecordsInIndexOrder(TDataCursor& copy);
    void CopyBlobField(uint16_t position, uint8_t* source, TDataCursor& copy, uint16_t targetPosition,
                       uint8_t* target);
    void DiscardOptimizeCopy(TDataCursor* copy);
    // Puts a complete, closed copy in the closed source's place.
    void ReplaceWithCopy(TDataCursor& copy, bool noBackup);
    struct TRestructureRun;
    TRestructureWay ChooseRestructureWay(const TRestructureRun& run);
    void RebuildTable(TRestructureRun& run, bool noBackup);
    void CopyRecordConverted(TRestructureRun& run, TDataCursor& copy, uint8_t* source, uint8_t* target);
    void RebuildIndexes(TRestructureRun& run, bool noBackup);
    void RebuildMarkedIndexes(TRestructureRun& run, const std::vector<uint8_t>& marked, bool textMarked);
    void RewriteDescriptors(TRestructureRun& run);
    // Counts the loss and asks the handler; false stops the run.
    bool OfferLoss(TRestructureRun& run, TDataLossKind kind, const std::string& text);
    void ReportRestructureProgress(TRestructureRun& run, int32_t done, int32_t total);
    int32_t HighestLiveRecordId();
    struct TOpenBlob {
        int32_t Handle = 0;
        std::unique_ptr<TBlobBuffer> Buffer;
    };
    std::vector<TOpenBlob> OpenBlobs;
    int32_t NextBlobHandle = 0;
    TOpenBlob* FindOpenBlob(int32_t reference);
    int16_t OpenBlobOf(uint16_t fieldNo, const uint8_t* record, bool tableField, TFieldDescriptor& field,
                       TOpenBlob*& blob);
    void MarkBlobField(const TFieldDescriptor& field, uint8_t* record, int32_t reference, bool empty);
    // cloned: the contents of a copied record's blob, sent with the copy.
    int16_t OpenBlobBuffer(uint16_t fieldNo, uint8_t* record, int32_t& size, bool freeWithRecord, bool tableField,
                           uint8_t mode, const std::vector<uint8_t>* cloned);
    // Writes the buffer's changed open blobs and stores every open blob's
    // reference in the record; true when a blob was written.
    bool WriteRecordBlobs(const uint8_t* buffer, TRecord& record);
    // Frees the block chains of a deleted record's blobs; true when any.
    bool EmptyRecordBlobs(const uint8_t* record);
    void CloneRecordBlobs(uint8_t* buffer);
    int32_t SearchText(const char* search, size_t searchLength, const char* text, size_t textLength,
                       bool& allFound);
    bool FieldText(uint16_t fieldNo, const uint8_t* record, bool asOpened, std::string& text);
    // A blob column's value for the expression engine.
    void ReadBlobColumn(const TFieldDescriptor& field, const uint8_t* record, TExpToken& node);
    // savesRecord false: the change writes CurrentRecord only as its last
    // step, once nothing of it can fail, so no copy is kept to restore.
    // savesPosition false: the change leaves the cursor's place and order
    // alone (its caller moves the cursor once the change is through), so
    // neither is copied to put back.
    template <typename Change>
    void ChangeUnderWriteLock(Change change, bool savesRecord = true, bool savesPosition = true);
    bool MoveBy(int direction);
    bool MoveTo(const uint8_t* key, int direction, bool inclusive);
    // The first entry of the view at or after the key: a key below the
    // range's start finds the range's first entry.
    bool MoveToKeyInView(const uint8_t* key);
    // Makes the entry's record the current one; found comes back holding
    // the key buffer the cursor stood on before.
    void StandOn(std::vector<uint8_t>& found, uint32_t recordNumber, int direction);
    bool MoveOnce(const uint8_t* key, bool fromCurrent, int direction, bool inclusive);
    bool MoveToSequenceOnce(int32_t sequence);
    // Runs a reading step again while another process's change interrupts
    // it (ETreeChanged); a table that keeps changing gives 8708.
    template <class TStep>
    auto RestartingOnChange(TStep step) -> decltype(step())
    {
        for (int attempt = 1;; ++attempt) {
            try {
                return step();
            } catch (const ETreeChanged&) {
                if (!PauseBeforeRestart(attempt))
                    RaiseCursorError(TARN_KEYORRECDELETED);
            }
        }
    }
    // Quick restarts first; then, since a writer's commit can outlast them
    // (it holds its change open across its flushes), the session's lock
    // retries: a pause of LockWaitTime before each of LockRetryCount more.
    // False when they are spent.
    bool PauseBeforeRestart(int attempt);
    static constexpr int MaxStepRestarts = 16;
    bool InRange(const std::vector<uint8_t>& key) const;
    // Finding and ranges in key order.
    struct TSavedPosition {
        std::vector<uint8_t> Key;
        std::unique_ptr<TRecord> Record;
        int32_t RecordId = 0;
        int32_t Sequence = 0;
        bool Bof = false;
        bool Eof = false;
    };
    TSavedPosition SavePosition();
    void RestorePosition(TSavedPosition& saved);
    // Fills the key from byte `from` on with the lowest (or highest) values
    // of the current index's order.
    void PadKey(uint8_t* key, int32_t from, bool high) const;
    int32_t PartialKeyLength(uint16_t fieldCount, uint8_t partialLength) const;
    // The two keys agree on their first fieldCount key fields and on the
    // first partialLength characters of the next one, in the index's order.
    bool KeyPrefixEqual(const uint8_t* a, const uint8_t* b, uint16_t fieldCount, uint8_t partialLength) const;
    void ComputeRangeSequences();
    // After a record change: the range's counts and the bitmaps follow it,
    // and the cursor stands on the record's entry or the nearest visible one.
    void StandNear(const std::vector<uint8_t>& key, int32_t recordNo);
    void NearestVisibleRecord(int32_t recordNo);
    void AfterRecordChange(TSavedPosition& before, bool moveTo);
    bool StatementReadLock = false;
    // The current record's key in the current index; the spare is the
    // buffer of the key stood on before, for the next step to fill.
    std::vector<uint8_t> CurrentKey;
    std::vector<uint8_t> SpareKey;
    // A key the step just wrote over a buffer, made full size with zeros
    // past the key; the length of the keys stood on last and how many
    // buffers are still to be cleared past a new length follow it.
    void FitKeyTail(std::vector<uint8_t>& key);
    uint16_t StandKeyLength = 0;
    uint8_t KeyTailsToClear = 0;
    // The table files' change counters differ from the ones last seen.
    bool CountersDiffer() const;
    // The record the cursor stands on is the one stored: the transaction
    // holds the table, so no other opener writes to it, and every change of
    // this process since the cursor's last read moved the counters.
    bool HoldsStoredRecord() const;
    // Exclusive cursors and read-only files take no locks and need no checks.
    bool WithoutLocks() const { return Exclusive || ReadOnlyFiles; }

    // Filters and record bitmaps.
    std::unique_ptr<TExpressionParser> FilterParser;
    TExpToken* ParseFilterText(const std::string& text);
    void CheckFilterExpression(TExpToken* tree);
    void NormalizeFilterComparison(TExpToken* node);
    size_t FilterPosition(const TFilter* filter) const;
    void ChangeFilters(TFilter* filter, int change);
    void RefreshFilterBitmaps(TFilter* only);
    void BuildRangeRecords(bool& abort);
    void BuildLiveRecords(bool& abort);
    void RepositionInView();
    // The next (or prior) visible record after the current one, or after
    // record number `from` when it is given.
    bool MoveInRecordOrder(int direction, int32_t from = -1);
    // Reads the record and stands on it; `stepping`: the record is the
    // visible one next to where the cursor stood, so the read continues a
    // walk over the visible records.
    void StandOnRecordNumber(int32_t recordNumber, int direction, bool stepping = false);
    // The visible records numbered below recordNumber.
    int32_t VisibleBefore(int32_t recordNumber);
    // After the cursor's own change of one record's visibility (change: +1
    // shown, -1 hidden, 0 neither) that left VisibleRecords no smaller than
    // it was at versionBefore: the count kept beside the bitmap moves with
    // it, so that standing on the next record does not count from record 1.
    void CarryVisibleCount(uint64_t versionBefore, int32_t recordNumber, int change);
    bool Visible(int32_t recordNumber) const;
    // Before a step in index order reads record recordNumber, which the
    // leaf entry StepHint names: the batch EntriesAhead and KeyTiesAhead
    // ask for, when the record is not cached.
    void ReadEntriesAhead(uint32_t recordNumber, int direction);
    // The last visible record of the scattered ones from first on (at most
    // count of them, up to the start of a long run); 0 when they are too
    // few to be worth one range lock.
    int32_t ScatteredVisibleEnd(int32_t first, int32_t count);
    // After the cursor's own change of VisibleRecords from versionBefore,
    // in which no record became visible (change <= 0): ScatteredTail,
    // taken at that version, stays good.
    void CarryScatteredTail(uint64_t versionBefore, int change);
    // The first key field's segment of a value as the current index stores
    // it (nullptr: null).
    std::vector<uint8_t> FirstFieldSegment(const TExpToken* value, bool caseInsensitive);
    TBoundTest BoundTest(const TKeyRange& range, const TKeyBound& bound) const;
    // Calls visit(entry, recordNumber) for each entry of the range, in the
    // index's order.
    template <typename Visit> void VisitKeysInRange(const TKeyRange& range, bool& abort, Visit&& visit);
};

} // namespace tarn
