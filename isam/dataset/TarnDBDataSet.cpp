// Attaching an engine dataset to its database component by name: the use
// reasons, the database and session names, and the owner's notices.
#include "isam/dataset/TarnDBDataSet.h"

#include "isam/base/PathUtils.h"
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/DatasetTexts.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnSession.h"
#include "platform/db/DBError.h"

namespace tarn {

using namespace tavix::db;

TTarnDBDataSet::TTarnDBDataSet(TTarnComponentOwner* owner) : owner_(owner)
{
    if (owner_)
        owner_->Insert(this);
}

TTarnDBDataSet::~TTarnDBDataSet()
{
    BeginDestroy();
    try {
        Close();
    } catch (...) {
    }
    for (int reason = 15; reason >= 0; --reason)
        if (useReasons_ & (1u << reason)) {
            try {
                SetDatabaseUse(reason, false);
            } catch (...) {
            }
        }
    if (owner_)
        owner_->Remove(this);
}

void TTarnDBDataSet::SetSessionName(const std::string& name)
{
    CheckInactive();
    sessionName_ = name;
    DataEvent(TDataEvent::dePropertyChange, 0);
}

void TTarnDBDataSet::SetDatabaseName(const std::string& name)
{
    const std::string value = SlashesToBackslashes(name);
    if (value == databaseName_)
        return;
    CheckInactive();
    if (database_)
        DatabaseError(texts::SDatabaseOpen, Name());
    databaseName_ = value;
    DatabaseNameChanged();
    DataEvent(TDataEvent::dePropertyChange, 0);
}

TDataDirectory& TTarnDBDataSet::DatabaseDirectory() const
{
    if (!database_ || !database_->Handle())
        DatabaseError(texts::SDatabaseClosed, Name());
    return *database_->Handle();
}

TTarnSession* TTarnDBDataSet::DatabaseSession() const { return database_ ? database_->Session() : nullptr; }

void TTarnDBDataSet::EnsureDatabase()
{
    if (sessionName_.empty() || databaseName_.empty())
        return;
    TTarnSession* session = Sessions().FindSession(sessionName_);
    if (!session || session->FindDatabase(databaseName_))
        return;
    TTarnSession* standard = Sessions().FindSession({});
    if (!standard)
        return;
    if (TTarnDatabase* database = standard->FindDatabase(databaseName_))
        database->BindSession(true);
}

void TTarnDBDataSet::SetDatabaseUse(int reason, bool on)
{
    const uint16_t bit = uint16_t(1u << reason);
    if (on) {
        if (useReasons_ & bit)
            return;
        if (useReasons_ == 0) {
            EnsureDatabase();
            TTarnSession* session = Sessions().GetSession(sessionName_);
            database_ = session->OpenDatabase(databaseName_, owner_);
            database_->AddDataSet(this);
        }
        useReasons_ |= bit;
        return;
    }
    if (!(useReasons_ & bit))
        return;
    useReasons_ &= uint16_t(~bit);
    if (useReasons_ == 0 && database_) {
        TTarnDatabase* database = database_;
        database_ = nullptr;
        database->RemoveDataSet(this);
        if (database->Session())
            database->Session()->CloseDatabase(database);
    }
}

bool TTarnDBDataSet::CanStartBatch()
{
    return database_ && database_->Connected() && !database_->InTransaction();
}

void TTarnDBDataSet::StartBatch() { database_->OpenTransaction(); }

// A batch is one stretch of a long run of writes: it is committed to the
// files as a plain post is, so a killed process keeps it, and forced to the
// disk only when the session's ForceBufferFlush asks, as every write is. A
// flush of every file at every batch cost the import most of its time.
void TTarnDBDataSet::CommitBatch() { database_->FinishTransaction(false); }

void TTarnDBDataSet::RollbackBatch()
{
    database_->AbandonTransaction();
    // The records the batch wrote are gone from the files: the buffers that
    // still show them are read again.
    if (State() == tavix::db::TDataSetState::dsBrowse)
        Refresh();
}

void TTarnDBDataSet::OpenCursor()
{
    SetDatabaseUse(UseCursor, true);
    TTarnDataSet::OpenCursor();
}

void TTarnDBDataSet::CloseCursor()
{
    TTarnDataSet::CloseCursor();
    SetDatabaseUse(UseCursor, false);
}

} // namespace tarn
