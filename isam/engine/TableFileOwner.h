// What the data and blob files ask of the shared open table that owns them
// and of the cursor on whose behalf they read. The table and cursor classes
// implement these; tests implement them with small doubles.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

class TDataSession;

class TTableFileOwner {
public:
    virtual ~TTableFileOwner() = default;
    // Cache limits, flushing, change detection and the temporary folder.
    virtual TDataSession& GetSession() = 0;
    // Inside a transaction dirty buffers are never written to make room.
    virtual bool InTransaction() = 0;
    // True when the table was written since its transaction began: records
    // appended in the cache may not be on disk yet, so reads may come back short.
    virtual bool WrittenInTransaction() = 0;
    // A file of the table was written.
    virtual void MarkWritten() = 0;
    // Tables without a primary index never reuse deleted records.
    virtual bool HasPrimaryIndex() = 0;
    // The record count after a sort that dropped or limited rows.
    virtual void SetRecordCount(int32_t count) = 0;
    // Error contexts.
    virtual std::string GetTableName() = 0;
    virtual std::string GetDatabaseText() = 0;
};

class TFileCursor {
public:
    virtual ~TFileCursor() = default;
    // Re-checks the table for changes of other processes before a cache
    // miss is read; true when it changed (the cursor has resynchronised and
    // the caller gives up this read).
    virtual bool TableChanged() = 0;
    // After such a read: false when another opener's change may have been
    // written meanwhile (the cursor has dropped what it read and
    // resynchronised, and the caller gives up this read).
    virtual bool DiskReadStands() { return true; }
    // After a page that did not fit where a reading step came to it: true
    // when another opener's change explains it, because the table changed
    // (the cursor has resynchronised) or a change is still being written.
    // False means the page is damaged.
    virtual bool ChangedOrChanging() { return TableChanged(); }
    // How many records the cursor will visit from `recordNo` on in the
    // direction (1 forward, else backward), the record itself included.
    virtual int32_t CountRecordsAhead(int32_t recordNo, int direction) = 0;
};

} // namespace tarn
