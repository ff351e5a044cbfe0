// Commit points of the import loop: the OnStartTransaction and
// OnFinishTransaction events, and where no handler starts batches itself, a
// transaction of the destination's database per batch of CommitCount records.
#include "import/KVIBase.h"

#include <utility>

namespace tavix::importer {

void TKVImportBaseComponent::StartCommitBatch(db::TDataSet* destination)
{
    if (OnStartTransaction) {
        OnStartTransaction(*this);
        transactionOpen_ = true;
        return;
    }
    // Generated SQL leaves the destination untouched: nothing to bracket.
    auto* batch =
        ActionKind == TKVIActionKind::akDatasetApply ? dynamic_cast<db::TDatabaseBatch*>(destination) : nullptr;
    if (!batch || !batch->CanStartBatch())
        return;
    batch->StartBatch();
    databaseBatch_ = batch;
    batchAdded_ = statistic_.TotalAdded;
    batchUpdated_ = statistic_.TotalUpdated;
    batchDeleted_ = statistic_.TotalDeleted;
}

void TKVImportBaseComponent::FinishCommitBatch()
{
    if (transactionOpen_) {
        transactionOpen_ = false;
        if (OnFinishTransaction)
            OnFinishTransaction(*this);
    }
    // A destination destroyed during the run took its batch with it.
    db::TDatabaseBatch* batch = std::exchange(databaseBatch_, nullptr);
    if (batch && DataSet())
        batch->CommitBatch();
}

void TKVImportBaseComponent::EndCommitBatches(bool failed)
{
    if (!failed) {
        FinishCommitBatch();
        return;
    }
    if (transactionOpen_) {
        transactionOpen_ = false;
        if (OnFinishTransaction)
            OnFinishTransaction(*this);
    }
    // A failed run keeps the batches committed before it, as a killed one
    // does; the open batch is undone and its records leave the counts, which
    // then say what the destination holds.
    db::TDatabaseBatch* batch = std::exchange(databaseBatch_, nullptr);
    if (!batch || !DataSet())
        return;
    try {
        batch->RollbackBatch();
    } catch (const std::exception&) {
        // The run's own failure is the one reported.
        return;
    }
    statistic_.TotalAdded = batchAdded_;
    statistic_.TotalUpdated = batchUpdated_;
    statistic_.TotalDeleted = batchDeleted_;
}

} // namespace tavix::importer
