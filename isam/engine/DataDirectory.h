// TDataDirectory: one open database of an engine session, a disk folder or
// the in-memory database "Memory". It shares one open table among all cursors
// of the session on that table, lists, tests and names tables, makes unique
// temporary table names, and runs transactions over every table open in it.
// The session creates directories and counts their users.
#pragma once

#include "isam/engine/TableDefinition.h"

#include <cstdint>
#include <initializer_list>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TAbstractFile;
class TDataSession;
class TDataTable;

extern const char* const MemoryDatabaseName; // "Memory"

// How a cursor opens a table: what the sharing rules look at.
struct TTableOpenFlags {
    bool Exclusive = false;
    // A clone of an exclusive cursor may share its exclusive table.
    bool ExclusiveClone = false;
    bool InMemory = false;
    bool TemporaryResult = false;
    bool ResultCursor = false;
    bool QuerySource = false;
};

class TDataDirectory {
public:
    // `path` ends with a separator, or is empty for the in-memory database
    // and for databases on a server.
    TDataDirectory(TDataSession& session, const std::string& name, const std::string& path);
    // Rolls back a running transaction, then frees every shared table.
    ~TDataDirectory();
    TDataDirectory(const TDataDirectory&) = delete;
    TDataDirectory& operator=(const TDataDirectory&) = delete;

    TDataSession& Session() const { return session_; }
    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }
    // The in-memory database: named "Memory" (any case); its files live in
    // the process's file registry.
    bool IsMemory() const;

    // The server's handle of a remote database; 0 for local ones.
    int32_t RemoteHandle = 0;

    int16_t ReferenceCount() const { return referenceCount_; }
    void AddReference();
    // Never below 0.
    void ReleaseReference();

    bool InTransaction() const { return inTransaction_; }

    // The database as error messages name it: the name for a remote or
    // server-mode session, else the path.
    std::string GetDatabaseName() const;

    // Table names without extension: the .DAT files of the folder, or the
    // in-memory tables of "Memory".
    void GetTableNames(std::vector<std::string>& list) const;
    // An open shared table of that name and memory kind, or its .DAT file.
    bool TableExists(const std::string& tableName, bool inMemory) const;
    // A free table name with ".DAT": the first five digits of the thread id
    // and a counter. A disk name is taken by creating its .DAT exclusively,
    // so no other process can take it too; after all 65,536 counters of the
    // prefix it raises 13060.
    std::string MakeTempTableName(bool inMemory);
    // A disk table name taken by MakeTempTableName and not yet created: its
    // .DAT is empty and no shared table has it open.
    bool IsTableNamePlaceholder(const std::string& tableName, bool inMemory) const;
    std::string MakeTempTableNameFor(uint64_t threadId, bool inMemory);

    // The shared tables; each is named without path or extension.
    size_t TableCount() const { return tables_.size(); }
    TDataTable* Table(size_t i) const { return tables_[i].get(); }
    TDataTable* FindTable(const std::string& tableName, bool inMemory) const;

    // These answer 0 or a negated engine code (-11013 in use, -11010 not in
    // the list); the caller raises it with the table and database names.
    int32_t CreateTableFiles(const std::string& tableName, const TTableDefinition& definition, bool exclusive,
                             bool inMemory, bool temporary, TDataTable*& table);
    int32_t OpenTable(const std::string& tableName, TDataTable*& table, const TTableOpenFlags& flags);
    int32_t CloseTable(TDataTable* table, bool discard, bool querySource, bool resultCursor);
    int32_t RenameTableFiles(const std::string& tableName, const std::string& newName, bool inMemory, bool backup);
    int32_t DeleteTableFiles(const std::string& tableName, bool inMemory);

    // One transaction over every open table and every table opened while
    // it runs.
    void BeginTransaction(bool noServerRequest = false);
    void CommitTransaction(bool endTransaction, bool flush, bool noServerRequest = false);
    void RollbackTransaction(bool noServerRequest = false);
    // A change that failed half-way inside the transaction left buffers no
    // commit may write: the commit then rolls back and raises that failure.
    void MarkRollbackOnly(std::exception_ptr failure);
    bool RollbackOnly() const { return static_cast<bool>(rollbackOnlyFailure_); }
    // A statement's save point inside the transaction, on every table it
    // holds: a statement that fails rolls back to it (its own changes go,
    // a half-done change's too, and the transaction goes on) or, done,
    // drops it.
    void TakeSavePoint();
    void RollBackToSavePoint();
    void DropSavePoint();

    // A statement's unnamed result in memory, made open from this checked
    // definition (TDataCursor::CreateOpenTable): when its last use closes
    // it outside a transaction, the table stays, emptied, as the spare
    // result, and the next such result of the same definition takes it
    // under its name instead of making and removing two files
    // (MakeTempTableName names the spare first). While spare, its files are
    // out of the process's file registry: no listing, open, create or
    // delete of any session (this one too) finds them, and its name is free
    // to anyone; a name taken meanwhile makes the next result anew.
    // Anything else done with the spare's name in this directory removes
    // the spare first.
    void NoteResultDefinition(TDataTable* table, const TTableDefinition& definition);
    // Results made anew and results that took the spare, for tests.
    uint64_t ResultTablesMade() const { return resultTablesMade_; }
    uint64_t ResultTablesReused() const { return resultTablesReused_; }
    bool HasSpareResult() const { return static_cast<bool>(spareResult_); }
    // The spare's name (its key), empty when there is none; for tests.
    std::string SpareResultName() const;

private:
    // Sends a request of the remote handle and the flags, checking the reply.
    void SendHandleRequest(int16_t code, std::initializer_list<uint8_t> flags) const;
    // The idle shared table of that name, or a new one not in the list;
    // nullptr when the listed one is in use.
    TDataTable* IdleOrNewTable(const std::string& tableName, bool inMemory, std::unique_ptr<TDataTable>& made);
    void FreeTable(TDataTable* table);
    void KeepClosedTable(std::unique_ptr<TDataTable> table);
    // The spare result (see NoteResultDefinition).
    bool IsSpareResultKey(const std::string& key, bool inMemory) const;
    void DropSpareResult() noexcept;
    bool TakeSpareResult();
    void ForgetResultDefinition(const TDataTable* table) noexcept;
    bool KeepAsSpareResult(TDataTable* table);

    TDataSession& session_;
    std::string name_;
    std::string path_;
    std::vector<std::unique_ptr<TDataTable>> tables_;
    // Tables closed with what they read kept, the most recent last: the next
    // statement's open of one takes it back and, when its files prove
    // unchanged, reads neither their descriptors nor their cached records and
    // pages again. Neither listed nor open: nothing else sees them.
    std::vector<std::unique_ptr<TDataTable>> kept_;
    // Held by pointer: a definition moves only by copying its bytes.
    struct TResultDefinition {
        TDataTable* Table = nullptr;
        std::unique_ptr<TTableDefinition> Definition;
    };
    // The open results made from a definition noted, and the spare: open,
    // emptied, neither listed nor kept, its files named by its key and out
    // of the registry.
    std::vector<TResultDefinition> resultDefinitions_;
    std::unique_ptr<TDataTable> spareResult_;
    // The spare's files, withdrawn from the registry (data and index file);
    // freed after the spare's table, whose handlers still point at them.
    std::vector<std::unique_ptr<TAbstractFile>> spareFiles_;
    std::unique_ptr<TTableDefinition> spareDefinition_;
    uint64_t resultTablesMade_ = 0;
    uint64_t resultTablesReused_ = 0;
    int16_t referenceCount_ = 0;
    bool inTransaction_ = false;
    std::exception_ptr rollbackOnlyFailure_;
    // The rollback-only failure as the save point found it.
    std::exception_ptr savedRollbackOnly_;
};

} // namespace tarn
