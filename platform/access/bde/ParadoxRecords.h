// The records of a Paradox table shared with other programs. The file keeps
// no record numbers: a delete closes its gap and an insert may fill one, so
// a record's place moves under other programs' changes. Each record read
// here keeps its number for as long as the table is open and is found on
// disk again by its bytes before every change; one changed or deleted by
// another program is refused, never written over. Changes are made one at
// a time across programs (a lock byte of the table) on the table as it is
// on disk at that moment, and a record is held from edit to post by a lock
// byte its bytes name.
#pragma once

#include "platform/access/bde/ParadoxFile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavix::access::bde {

class TParadoxRecords {
public:
    // `writable` false: nothing is ever changed, so no locks are taken.
    TParadoxRecords(TParadoxFile& file, std::string tableName, bool writable);
    ~TParadoxRecords();
    TParadoxRecords(const TParadoxRecords&) = delete;
    TParadoxRecords& operator=(const TParadoxRecords&) = delete;

    uint32_t Count() const { return uint32_t(rows_.size()); }
    bool IsDeleted(uint32_t record) const { return record < rows_.size() && rows_[record].Deleted; }
    // Where the record was last seen; for reading, not for a change.
    int LastPosition(uint32_t record) const;

    // Held from an edit to its post or cancel; refused when another user
    // holds it ("Record locked by another user.") or changed it since it
    // was read.
    void Lock(uint32_t record);
    void Unlock(uint32_t record);
    // Each runs `write` on the record's place as it is on disk now, under
    // the table's change lock; the record's new bytes are kept.
    void Change(uint32_t record, const std::function<void(int position)>& write);
    void Delete(uint32_t record, const std::function<void(int position)>& remove);
    uint32_t Append(const std::function<void()>& add);
    // The table's file was put in a new place (written anew): the locks
    // move to it.
    void FileReplaced();

private:
    class ChangeLock;
    struct TRow {
        std::string Bytes;
        int Position = 0;
        bool Deleted = false;
    };
    // The record's place among the records on disk, or a refusal saying
    // what another program did to it.
    int Locate(uint32_t record, const std::vector<std::string>& disk);
    bool ChangedNotDeleted(uint32_t record, const std::vector<std::string>& disk) const;
    bool TryLock(uint64_t at, bool lock) const;
    void OpenLockFile();

    TParadoxFile& file_;
    std::string tableName_;
    std::string fileName_;
    bool writable_ = false;
    int fd_ = -1;          // the table, open for the lock bytes
    int changeLocks_ = 0;
    std::vector<TRow> rows_;
    size_t seenOnDisk_ = 0;   // the records on disk when last read
    std::map<uint32_t, uint64_t> held_;   // records held by an edit, at their lock byte
};

} // namespace tavix::access::bde
