// TDataTable: one physical table as a session holds it open, shared by every
// cursor of the session on that table. It owns the data, index and blob files,
// names, creates, renames and backs them up, counts its users, takes the
// record, read, write and transaction locks that keep other processes out,
// and runs its part of the directory's transactions. Cursors reach the files
// through it; the file services themselves stay with the files.
#pragma once

#include "isam/base/RecordsBitmap.h"
#include "isam/engine/BlobFile.h"
#include "isam/engine/CommitJournal.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/IndexFile.h"
#include "isam/engine/TableDefinition.h"
#include "isam/engine/TableFileOwner.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarn {

class TDataDirectory;

constexpr char DataFileExtension[] = ".DAT";
constexpr char IndexFileExtension[] = ".IDX";
constexpr char BlobFileExtension[] = ".BLB";
constexpr char DataBackupExtension[] = ".DBK";
constexpr char IndexBackupExtension[] = ".IBK";
constexpr char BlobBackupExtension[] = ".BBK";
// The before-images of the change being written (see TCommitJournal).
constexpr char JournalFileExtension[] = ".JNL";

// The checks of a table's files its first opener makes, counted since the
// process started: what opening a table costs beside its system calls.
struct TTableOpenChecks {
    uint64_t StructureChecks = 0;
    uint64_t IndexCountChecks = 0;
    TTableOpenChecks operator-(const TTableOpenChecks& earlier) const
    {
        return {StructureChecks - earlier.StructureChecks, IndexCountChecks - earlier.IndexCountChecks};
    }
};
TTableOpenChecks TableOpenChecks();

class TDataTable : public TTableFileOwner, private TWriteWatcher {
public:
    explicit TDataTable(TDataDirectory& directory);
    // Closes the files for good, dropping what a temporary table buffered.
    ~TDataTable() override;
    TDataTable(const TDataTable&) = delete;
    TDataTable& operator=(const TDataTable&) = delete;

    // What the files ask of their table.
    TDataSession& GetSession() override;
    bool InTransaction() override { return inTransaction_; }
    bool WrittenInTransaction() override { return inTransaction_ && written_; }
    void MarkWritten() override { written_ = true; }
    bool HasPrimaryIndex() override;
    void SetRecordCount(int32_t count) override;
    std::string GetTableName() override { return name_; }
    std::string GetDatabaseText() override;

    TDataDirectory& Directory() const { return directory_; }
    const std::string& Name() const { return name_; }
    // The name as the directory matches it, made once with the name: the
    // directory looks for it among its open and kept tables at every open.
    const std::string& Key() const { return key_; }
    void SetName(const std::string& name, std::string key)
    {
        name_ = name;
        key_ = std::move(key);
    }
    // Settings the opening cursor hands on; the files take them at open.
    bool Exclusive = false;
    bool InMemory = false;
    bool Temporary = false;
    // A statement's result, open to this session alone and gone when it
    // closes: no other opener reads its files while a statement fills it.
    bool PrivateResult() const { return Temporary && Exclusive; }

    int16_t OpenCount() const { return openCount_; }
    int16_t UserCursorCount() const { return userCursorCount_; }
    bool FilesOpen() const { return filesOpen_; }
    // The last close kept the files' headers, descriptors, cached records
    // and pages: the directory keeps the table for the next open of it.
    bool ContentsKept() const { return contentsKept_; }
    // This open found both files as the last close kept them: they were
    // checked when first opened and nobody has written them since.
    bool ReopenedUnchanged() const
    {
        return !IsRemote() && dataFile_->ReopenedUnchanged && indexFile_->ReopenedUnchanged;
    }
    // Files this session made from a checked definition and kept open
    // since, which no other process can open: the next open's checks of
    // them would only read back what the creation wrote. Taken once.
    void MarkCreatedOpen() { createdOpen_ = true; }
    bool TakeCreatedOpen() { return std::exchange(createdOpen_, false); }
    bool ReadOnly() const { return readOnly_; }
    bool ReadOnlyFiles() const { return readOnlyFiles_; }
    // Remote sessions: the flags the server's table description gives.
    void SetRemoteReadOnly(bool readOnly, bool readOnlyFiles)
    {
        readOnlyFiles_ = readOnlyFiles;
        readOnly_ = readOnly || readOnlyFiles;
    }
    bool IndexRecreated() const { return indexRecreated_; }
    bool IsRemote() const;
    std::string GetDatabaseName() const;

    // The three files.
    // The files of a temporary table kept open from its creation go when
    // they close, as they do when it is opened by name.
    void DeleteCreatedFilesAtClose();
    TDataFile& DataFile() { return *dataFile_; }
    TIndexFile& IndexFile() { return *indexFile_; }
    TBlobFile& BlobFile() { return *blobFile_; }
    bool HasBlobFields() const { return dataFile_->GetBlobFieldCount() > 0; }
    // 0 without blob fields.
    int32_t GetBlobChangeCount() const { return HasBlobFields() ? blobFile_->GetChangeCount() : 0; }
    // Whether the three files' change counters are these. Inline: every
    // step of a scan asks.
    bool CountersAre(int32_t data, int32_t index, int32_t blob) const
    {
        return data == dataFile_->GetChangeCount() && index == indexFile_->GetChangeCount() &&
               blob == GetBlobChangeCount();
    }
    // True without blob fields or an open blob file: there is no chain.
    bool FreeBlobChain(TFileCursor* cursor, int32_t& firstBlock, int32_t blobId, bool repair);
    // The structural checks of the three files, leaving out an index file
    // just made anew and a blob file the table does not have. Both checks
    // are counted (TableOpenChecks).
    void VerifyStructure();
    // The index file's counts against the data file's records (8961 when
    // they disagree); only while no change is half-done.
    void CheckIndexCounts();
    void CheckVersions();

    // Names of the files for the table's name, folder and memory kind.
    std::string DataFileName() const;
    std::string FileNameFor(const std::string& extension) const;

    // One more open use; the first opens the files. An index file that is
    // missing (and only then) is made anew, empty.
    void OpenFiles();
    // One use fewer; the last, outside a transaction, writes (or, for a
    // temporary table closed with discard, drops) buffered changes, releases
    // every lock and closes the files.
    void CloseFiles(bool discard);
    // Makes the files of a checked definition, with one open use; they are
    // on disk, headers and descriptors written, when it returns.
    void CreateFiles(const TTableDefinition& definition);
    void DeleteFiles();
    // A new name naming a folder other than the table's is refused (11013)
    // with nothing moved: a table's files stay together in its database.
    void RenameFiles(const std::string& newName, bool backup);
    void EmptyFiles();
    void BackupIndexFile();
    void FinishIndexBackup(bool keepNew, bool deleteBackup);
    void AddUserCursor();
    void RemoveUserCursor();

    // Record locks: false (no lock needed) on an exclusive table or one with
    // read-only files. LockRecord answers whether file headers changed while
    // it waited; a read lock it took stays held for the caller to release.
    bool LockRecord(int32_t recordNo);
    // Records first .. last, which a statement is about to change inside the
    // transaction that holds the table, locked with one call and held until
    // that transaction releases them, as the lock of each changed record
    // would be. Only the part before a record already locked here, and
    // nothing for a single record (locked as it changes). The last record
    // taken; 0 when nothing was, another opener holding one of them.
    int32_t LockRecordRun(int32_t first, int32_t last);
    // Records first .. last, among which a statement changes many that lie
    // apart, locked as one range held until its transaction releases its
    // records: the records it then changes are locked in memory only, as
    // one lock per scattered record would leave the system a list of locks
    // to search at every call. The others of the range are not this
    // table's: a cursor of the session may still lock them, and at the
    // release those still locked keep a lock of their own. Stops before a
    // record already locked here. The last record covered; 0 when nothing
    // was (another opener holds a record of the range, and then no range is
    // tried again until the transaction releases its records).
    int32_t CoverRecords(int32_t first, int32_t last);
    bool MayCoverRecords() const;
    bool IsRecordCovered(int32_t recordNo) const;
    // A new record's number inside a range this transaction holds, locked
    // here by no one: marked as a lock taken and given back within the
    // transaction leaves it (the range's lock is its lock between
    // processes). False, and nothing marked, for any other number.
    bool MarkCoveredAppend(int32_t recordNo);
    void UnlockRecord(int32_t recordNo);
    void UnlockAllRecords(bool heldBackOnly);
    bool IsRecordLocked(int32_t recordNo);
    bool IsRecordHeldBack(int32_t recordNo);
    // The record's lock as this process holds it, asked once for a change
    // about to take it: held to the transaction's end (locked and released
    // into its end), locked otherwise, or free. With markCovered a free
    // record inside a range this transaction holds is marked as a lock
    // taken and given back within the transaction leaves it, and is then
    // held to the end: the range's lock is its lock between processes, so
    // locking and releasing it would take nothing from the system and look
    // up the same sets three times more.
    enum class TRecordHold { rhFree, rhLocked, rhHeldToEnd };
    TRecordHold HoldOfRecord(int32_t recordNo, bool markCovered);
    void MarkRecordHeld(int32_t recordNo);
    void UnmarkRecordHeld(int32_t recordNo);
    bool IsRecordHeld(int32_t recordNo);

    // File-level locks between processes; the Begin calls answer whether
    // headers changed on disk (caches then dropped).
    bool BeginReadLock();
    void EndReadLock();
    bool BeginStatementReadLock();
    void EndStatementReadLock();
    bool BeginWriteLock();
    void EndWriteLock();
    void BeginTransactionLock();
    void EndTransactionLock();
    bool ReadLockHeld() const { return readLock_.Held; }
    bool StatementReadLockHeld() const { return statementReadLock_.Held; }
    bool WriteLockHeld() const { return writeLockHeld_; }
    bool TransactionLockHeld() const { return transactionLockHeld_; }
    bool AnyLockHeld() const;
    // A read section opens without read locks and, unless told otherwise,
    // looks at the headers on disk; what it reads from the caches stands
    // as of that look. Another opener writes pages and records only under
    // its write lock, with the change mark on from before its first write
    // until the header write that ends the change and moves a change count.
    // So a read from disk inside the section stands when the mark is off
    // and the counts are as this opener knows them both before and after
    // it (OthersMayBeWriting, looked at through the files' views of their
    // first page, without system calls); otherwise the headers are read
    // again under the read lock, which waits for the writer to end.
    bool BeginUnlockedRead(bool lookNow = true);
    void EndUnlockedRead();
    bool InUnlockedRead() const { return unlockedReads_ > 0; }
    bool OthersMayBeWriting();
    // Inside an open read section that holds no lock: takes the read lock,
    // which re-reads changed headers, until UnlockReadSection or the end of
    // the section; true when they changed.
    bool LockReadSection();
    void UnlockReadSection();
    bool ReadSectionLocked() const { return sectionLocked_ && readLock_.Held; }
    // Drops the cached pages, records and blocks, whose bytes a change of
    // another opener may have torn.
    void DropReadCaches();
    // Re-reads headers another process changed and drops the caches they
    // make stale; true when anything changed.
    bool RefreshIfChanged();
    // Whether another opener may have written a header since this one
    // read it, from the change counts alone.
    bool HeadersMayHaveChanged();

    // A writer that died inside a change left the change-in-progress mark
    // in the data header; the first cursor opening the table repairs or
    // refuses it (see TDataCursor::RecoverInterruptedChange).
    bool ChangeMarkFound() const { return dataFile_->IsOpen && dataFile_->ChangeMarkSet(); }
    // Another opener's change is being written: the mark is on disk and
    // not this opener's own (which it keeps from its first write of a
    // change to the header write that ends it).
    bool OthersChangeUnderWay();
    // Waits for the write lock, so a writer still at work finishes first;
    // a change whose writer died with its journal beside the table is put
    // back from it. True (the lock kept) when the mark is still there: its
    // writer died without a journal, and the records it never counted are
    // gone again. A table this session cannot write raises 8962.
    bool ClaimInterruptedChange();

    // The table's part of a directory transaction.
    void StartTransaction();
    void PrepareCommit();
    void WriteTransaction(bool endTransaction, bool flush);
    void EndTransaction(bool endTransaction);
    void RollbackTransaction();
    void WriteBuffers(bool trim, bool forceDataHeader, bool flush, bool forceBlobHeader, bool forceIndexHeader);
    void MarkHeadersChanged(bool data, bool index, bool blob);
    void DropBuffers(bool trim, bool reread, bool indexPages = true);

    // A group of writes to the three files that reaches the disk whole or
    // not at all: outside a transaction a record change opens one around
    // its work. Undoing writes the kept bytes back and drops the buffers,
    // re-reading the headers; false when the files refused even the
    // restoring writes. (A plain WriteBuffers keeps a failed buffer dirty
    // for the next write instead.) Its journal file is made at once unless
    // told that nothing may be written.
    void StartChangeJournal(bool writes = true);
    // another: the transaction goes on to another group (an interval
    // commit), whose journal may reuse this one's file.
    void FinishChangeJournal(bool another = false);
    bool UndoChangeJournal();
    bool ChangeJournalOpen() const { return journalOpen_; }

    // A statement's save point inside a transaction: what the transaction
    // changed so far, kept in memory; rolling back to it undoes the
    // statement's changes alone (see the files' SaveState).
    void TakeSavePoint();
    void RollBackToSavePoint();
    void DropSavePoint();

    // The live records as the last completed scan of "Sys Deleted" found
    // them, kept while the table is as it was then (the pages of that tree,
    // which a close and reopen of the unwritten files leaves standing, the
    // data change counter and the record counts): statements on an
    // unchanged table copy them instead of reading every deleted key
    // again. Null when none is kept for the table as it is now.
    const TRecordsBitmap* KeptLiveRecords() const;
    void KeepLiveRecords(const TRecordsBitmap& live);
    // The scans kept so far.
    uint64_t LiveRecordsKept() const { return liveRecordsKept_; }

private:
    struct TLiveRecordsState {
        int32_t DataChangeCount = 0;
        int32_t Records = 0;
        int32_t IndexRecords = 0;
        bool operator==(const TLiveRecordsState&) const = default;
    };
    TLiveRecordsState LiveRecordsState() const;

    struct TReadLock {
        bool Held = false;
        uint16_t IndexSlot = 0;
        int32_t BlobSlot = 0;
    };

    [[noreturn]] void RaiseTableError(uint16_t code) const;
    void SetFileNames();
    void SetFileSettings(TFileHandler& file) const;
    // Closes whatever is open without writing: the failed open's clean-up.
    void AbandonFiles();
    void ReleaseAllLocks();
    // Every change puts the mark on disk before its first write, and the
    // data header write that ends it takes it off again.
    void BeforeWrite(TFileHandler& file) override;
    void ChangeEnded() override { markDue_ = true; }
    void WatchWrites(bool watch);
    // With keepContents, the files keep what they cached for the next open.
    void CloseOpenFiles(bool keepContents = false);
    bool MayKeepContents() const;
    bool TakeReadLock(TReadLock& lock);
    void TakeReadFileLocks(TReadLock& lock);
    void ReleaseReadLock(TReadLock& lock);
    void SizeBitmaps(int32_t recordNo);
    // Releases one record lock in the data file (10242 when it cannot).
    void ReleaseRecordLock(int32_t recordNo);
    // A transaction's appends take record numbers past the end one after
    // another, and nobody else may append while it holds the table: their
    // locks are taken together, every number from the first append's to
    // the largest, in one call (a span reaching MaxRecordCount). The
    // numbers of a span stay this table's until the transaction releases
    // its records; those still locked then keep a lock of their own.
    bool ReserveAppendedRecords(int32_t recordNo);
    bool InSpans(int32_t recordNo) const;
    // The end of the records from first to last that neither a span nor a
    // lock of this table holds yet: first - 1 when first itself is held.
    int32_t FreeRecordsEnd(int32_t first, int32_t last);
    void ReleaseSpans(bool heldBackOnly);
    // The write lock's file locks: the table lock (unless the transaction
    // holds it), the index file's and the blob file's writer locks.
    void TakeWriteLocks();
    bool BlobFileInUse() const;
    // Under the write locks: when the mark is on disk and not this
    // opener's, its writer is gone (a live one would hold the locks); its
    // journal's before-images go back, every header counts one more change
    // so that every holder drops its caches, and the journal goes. True
    // when a change was put back.
    bool RestoreDeadWritersChange();
    // The mark of another opener's change on disk: under any lock of this
    // table, its writer died.
    bool DeadWritersMarkFound();
    // Takes the write locks for RestoreDeadWritersChange alone.
    bool RestoreUnderWriteLock();
    std::string JournalFileName() const { return FileNameFor(JournalFileExtension); }
    std::vector<TFileHandler*> JournalledFiles() const;
    // Inside a journalled group: the images of everything the flush to
    // come writes go to the journal first, together.
    void KeepChangesAhead();
    bool HasDirtyBuffers();

    TDataDirectory& directory_;
    int16_t openCount_ = 0;
    int16_t userCursorCount_ = 0;
    std::string name_;
    std::string key_;
    // The three files' names as SetFileNames last made them, and the folder
    // and table name they were made from: a table opened statement after
    // statement makes them once.
    std::string namedFolder_, namedTable_;
    std::string dataFileName_, indexFileName_, blobFileName_;
    bool filesOpen_ = false;
    bool contentsKept_ = false;
    bool readOnly_ = false;
    bool readOnlyFiles_ = false;
    std::unique_ptr<TDataFile> dataFile_;
    std::unique_ptr<TIndexFile> indexFile_;
    std::unique_ptr<TBlobFile> blobFile_;
    bool indexRecreated_ = false;
    bool createdOpen_ = false;
    TRecordsBitmap lockedRecords_;
    // The lowest and highest records locked since every lock was last
    // released (INT32_MAX and 0: none), between which a look for the locks
    // still held stays.
    int32_t lowestLocked_ = INT32_MAX;
    int32_t highestLocked_ = 0;
    void NoteLocked(int32_t first, int32_t last)
    {
        lowestLocked_ = std::min(lowestLocked_, first);
        highestLocked_ = std::max(highestLocked_, last);
    }
    void NoteLocked(int32_t recordNo) { NoteLocked(recordNo, recordNo); }
    TRecordsBitmap heldRecords_;
    TRecordsBitmap heldBackReleases_;
    TReadLock statementReadLock_;
    TReadLock readLock_;
    bool writeLockHeld_ = false;
    // The write lock of a change inside a transaction, which writes only
    // to the buffers, holds no file lock: the commit takes them.
    bool writeLockDeferred_ = false;
    bool transactionLockHeld_ = false;
    // Record number ranges locked in the data file with one call each.
    struct TRecordSpan {
        int32_t First;
        int32_t Last;
    };
    std::vector<TRecordSpan> spans_;
    bool coverRefused_ = false;
    int32_t unlockedReads_ = 0;
    // The read lock is the open read section's, released when it ends.
    bool sectionLocked_ = false;
    bool inTransaction_ = false;
    bool written_ = false;
    TWriteJournal journal_;
    bool journalOpen_ = false;
    // The journal's copy on disk, while journal_ writes to it.
    TCommitJournal commitJournal_;
    bool journalOnDisk_ = false;
    struct TSavePoint {
        TDataFile::TSavedState Data;
        TIndexFile::TSavedState Index;
        TBlobFile::TSavedState Blob;
    };
    std::unique_ptr<TSavePoint> savePoint_;
    bool savePointSet_ = false;
    bool markDue_ = false;
    TRecordsBitmap liveRecords_;
    TLiveRecordsState liveRecordsState_;
    // The "Sys Deleted" tree as the kept scan read it.
    TTreeStamp liveRecordsStamp_;
    bool liveRecordsValid_ = false;
    uint64_t liveRecordsKept_ = 0;
    void AttachJournal(TWriteJournal* journal);
};

} // namespace tarn
