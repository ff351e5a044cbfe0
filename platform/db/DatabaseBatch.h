// The transactions of the database behind a dataset, as a writer of many
// records uses them (the import's commit points). A dataset whose database
// has transactions also derives from TDatabaseBatch; writers find it with a
// dynamic_cast, so datasets without transactions need nothing.
#pragma once

namespace tavix::db {

class TDatabaseBatch {
public:
    virtual ~TDatabaseBatch() = default;

    // Whether a batch may start now: the database is connected, has
    // transactions, and none is open already (one the user opened is the
    // user's to end, never the writer's).
    virtual bool CanStartBatch() = 0;
    virtual void StartBatch() = 0;
    virtual void CommitBatch() = 0;
    // Undoes the batch's writes; the dataset then shows what is left.
    virtual void RollbackBatch() = 0;
};

} // namespace tavix::db
