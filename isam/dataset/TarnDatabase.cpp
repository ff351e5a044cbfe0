// The database component: names, the session it is bound to, opening and
// closing its engine directory (or borrowing a shared one), transactions.
#include "isam/dataset/TarnDatabase.h"

#include "isam/base/PathUtils.h"
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/DatasetTexts.h"
#include "isam/dataset/TarnDBDataSet.h"
#include "isam/dataset/TarnSession.h"
#include "isam/engine/DataDirectory.h"
#include "isam/sql/ComponentHelpers.h"
#include "platform/db/DBError.h"

#include <algorithm>
#include <strings.h>
#include <algorithm>

namespace tarn {

using tavix::db::DatabaseError;
using tavix::db::DatabaseErrorFmt;

namespace {

// Case is ignored but length is not: "Sales" matches "SALES" and differs from "Sales2". Comparing
// the sizes first also keeps strncasecmp within both strings.
bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

TTarnDatabase::TTarnDatabase(TTarnComponentOwner* owner, TTarnSession* owningSession) : owner_(owner)
{
    Sessions();
    session_ = owningSession ? owningSession : GetDefaultSession();
    // Without a session the object still exists, but it is attached to no list and CheckUniqueName
    // then accepts every name.
    if (session_) {
        sessionName_ = session_->SessionName();
        session_->AttachDatabase(this);
    }
    if (owner_)
        owner_->Insert(this);
}

TTarnDatabase::~TTarnDatabase()
{
    destroying_ = true;
    try {
        // Closing comes before detaching because Close needs session_ to hand the directory back
        // to the engine. An exception leaving a destructor would end the program, so a failed
        // close is swallowed.
        Close();
    } catch (...) {
    }
    if (session_)
        session_->DetachDatabase(this);
    if (owner_)
        owner_->Remove(this);
}

std::string TTarnDatabase::EngineVersion() const { return texts::EngineVersionText; }

void TTarnDatabase::SetConnected(bool value)
{
    if (value)
        Open();
    else
        Close();
}

void TTarnDatabase::SetDatabaseName(const std::string& name)
{
    // Slashes are converted before the comparison, so setting "a/b" again when "a\b" is stored
    // counts as no change, even while connected.
    const std::string value = SlashesToBackslashes(name);
    if (value == databaseName_)
        return;
    if (Connected())
        DatabaseError(texts::SDatabaseOpen);
    // Only a temporary database may carry a path as its name. For others "C:/data" has become
    // "C:\data" here and is refused; the folder belongs in SetDirectory.
    if (!value.empty() && !temporary_ && value.find_first_of(":\\") != std::string::npos)
        DatabaseErrorFmt(texts::SInvalidDatabaseName, {value});
    // This may raise, so the new name is stored only afterwards and a refused name leaves the old
    // one in place.
    CheckUniqueName(value);
    databaseName_ = value;
}

void TTarnDatabase::SetDirectory(const std::string& directory)
{
    if (Connected())
        DatabaseError(texts::SDatabaseOpen);
    // Kept whole: a folder name is not cut at any length.
    directoryName_ = directory;
    std::replace(directoryName_.begin(), directoryName_.end(), '/', '\\');
}

void TTarnDatabase::SetRemoteDatabase(const std::string& name)
{
    if (Connected())
        DatabaseError(texts::SDatabaseOpen);
    std::string value = SlashesToBackslashes(name);
    const auto edge = [](char c) { return c == '\\' || c == ' '; };
    while (!value.empty() && edge(value.front()))
        value.erase(value.begin());
    while (!value.empty() && edge(value.back()))
        value.pop_back();
    remoteDatabase_ = value;
}

void TTarnDatabase::SetKeepConnection(bool value)
{
    if (value == keepConnection_)
        return;
    keepConnection_ = value;
    // Turning the setting off closes at once only when nobody uses the database; with a use count
    // above zero the connection stays open here.
    if (!value && useCount_ == 0)
        Close();
}

void TTarnDatabase::SetSessionName(const std::string& name)
{
    if (Connected())
        DatabaseError(texts::SDatabaseOpen);
    if (name == sessionName_)
        return;
    sessionName_ = name;
    // The session is only looked up, not activated. If no session has this name yet, the current
    // binding stays and Open looks the name up again.
    BindSession(false);
}

void TTarnDatabase::BindSession(bool activate)
{
    TTarnSession* found =
        activate ? Sessions().GetSession(sessionName_) : Sessions().FindSession(sessionName_);
    if (!found)
        found = session_;
    if (found != session_) {
        if (session_)
            session_->DetachDatabase(this);
        session_ = found;
        if (session_)
            session_->AttachDatabase(this);
    }
    // Another session has its own list of databases, so a name that was unique before may clash
    // now. On a clash the name is cleared before the error goes on, so two databases do not share
    // it in the new session.
    try {
        CheckUniqueName(databaseName_);
    } catch (...) {
        databaseName_.clear();
        throw;
    }
    if (activate && session_)
        session_->SetActive(true);
}

void TTarnDatabase::CheckUniqueName(const std::string& name)
{
    if (name.empty() || !session_)
        return;
    // The loop runs over a copy of the list because CloseDatabase below may change the session's
    // own list.
    for (TTarnDatabase* other : std::vector<TTarnDatabase*>(session_->Databases())) {
        if (other == this || !SameText(other->DatabaseName(), name))
            continue;
        // Two databases may have the same name when both share their handle; that is what lets
        // Open borrow a directory by name.
        if (handleShared_ && other->HandleShared())
            continue;
        if (!other->Temporary() || other->UseCount() > 0)
            DatabaseErrorFmt(texts::SDuplicateDatabaseName, {name});
        // A temporary database nobody uses makes way.
        session_->CloseDatabase(other);
    }
}

void TTarnDatabase::Open()
{
    if (Connected())
        return;
    if (BeforeConnect)
        BeforeConnect(*this);
    if (databaseName_.empty() && !temporary_)
        DatabaseError(texts::SDatabaseNameMissing);
    // Binding comes first because the search for a shared handle and the engine session below both
    // depend on the final session_.
    BindSession(true);
    if (handleShared_) {
        for (TTarnDatabase* other : session_->Databases())
            if (other != this && other->Connected() && other->HandleShared() &&
                SameText(other->DatabaseName(), databaseName_)) {
                // The directory stays the property of the other database. borrowed_ records this
                // so that Close forgets the pointer without closing the directory under its owner.
                directory_ = other->directory_;
                borrowed_ = true;
                return;
            }
    }
    // Each BeginUse is matched by one EndUse, on the failing path as well as on the normal one.
    session_->BeginUse();
    try {
        // A name that is itself a path is not passed on as a database name; the engine then gets
        // an empty name and only directoryName_.
        const std::string engineName = IsPathName(databaseName_) ? std::string() : databaseName_;
        TDataSession& engine = *session_->EngineSession();
        // directory_ is assigned only when OpenDirectory returns, so a failed open leaves
        // Connected() false.
        directory_ = session_->SessionType() == TSessionType::stRemote
                         ? &engine.OpenDirectory(remoteDatabase_, "")
                         : &engine.OpenDirectory(engineName, directoryName_);
    } catch (...) {
        session_->EndUse();
        throw;
    }
    session_->EndUse();
}

void TTarnDatabase::Close()
{
    if (!Connected())
        return;
    // Disconnecting can take the dataset out of dataSets_ and invalidate the iterator, so the last
    // element is fetched anew on each round.
    for (auto it = dataSets_.rbegin(); it != dataSets_.rend(); it = dataSets_.rbegin()) {
        TTarnDBDataSet* dataSet = *it;
        dataSet->Disconnect();
        // A dataset that stays attached (a statement holding it) is not
        // visited again.
        if (!dataSets_.empty() && dataSets_.back() == dataSet)
            break;
    }
    if (borrowed_) {
        borrowed_ = false;
    } else if (session_ && session_->EngineSession()) {
        session_->EngineSession()->CloseDirectory(directory_);
    }
    directory_ = nullptr;
    useCount_ = 0;
}

void TTarnDatabase::RemoveDataSet(TTarnDBDataSet* dataSet)
{
    // Every entry for the pointer is erased; one that is not in the list changes nothing.
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

void TTarnDatabase::CheckOpenForTransaction() const
{
    if (!Connected())
        DatabaseError(texts::SDatabaseClosed);
}

// A closed database answers false here, whereas the three methods below raise an error for it.
bool TTarnDatabase::InTransaction() const { return directory_ && directory_->InTransaction(); }

void TTarnDatabase::OpenTransaction()
{
    CheckOpenForTransaction();
    // Transactions do not nest: a second start raises an error and leaves the running one
    // untouched.
    if (directory_->InTransaction())
        DatabaseErrorFmt(texts::SActiveTransaction, {databaseName_});
    directory_->BeginTransaction();
}

void TTarnDatabase::FinishTransaction(bool flush)
{
    CheckOpenForTransaction();
    if (!directory_->InTransaction())
        DatabaseErrorFmt(texts::SNoActiveTransaction, {databaseName_});
    directory_->CommitTransaction(true, flush);
}

void TTarnDatabase::AbandonTransaction()
{
    CheckOpenForTransaction();
    if (!directory_->InTransaction())
        DatabaseErrorFmt(texts::SNoActiveTransaction, {databaseName_});
    directory_->RollbackTransaction();
}

} // namespace tarn
