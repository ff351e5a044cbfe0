// The session list and the session component: naming, activation under the
// list's lock, settings passed to the engine session, table passwords and
// the databases opened for datasets.
#include "isam/dataset/TarnSession.h"
#include "isam/dataset/TarnSessionRemote.h"

#include "isam/base/PathUtils.h"
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/DatasetTexts.h"
#include "isam/dataset/TarnDBDataSet.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/engine/Engine.h"
#include "isam/sql/ComponentHelpers.h"
#include "platform/db/DBError.h"

#include <algorithm>
#include <strings.h>

namespace tarn {

using tavix::db::DatabaseError;
using tavix::db::DatabaseErrorFmt;

namespace {

// The lengths must match before anything is compared, so a name that is only the beginning of
// another never counts as equal: "Main" matches "MAIN" but not "Main2".
bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Set while the list makes its default session, which it adds itself.
bool makingDefaultSession = false;

} // namespace

// --- The list ---

void TTarnSessionList::AddSession(TTarnSession* session)
{
    std::lock_guard<std::mutex> guard(listLock_);
    // The first session added becomes the default one. The flag is not reset when that session is
    // removed, so a later session never takes over the role.
    if (!defaultTaken_) {
        defaultTaken_ = true;
        session->defaultSession_ = true;
    }
    sessions_.push_back(session);
}

void TTarnSessionList::RemoveSession(TTarnSession* session)
{
    std::lock_guard<std::mutex> guard(listLock_);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

TTarnSession* TTarnSessionList::FindSession(const std::string& name)
{
    // This returns before listLock_ is taken, because the default session is looked up through its
    // registration and not through the list.
    if (name.empty())
        return GetDefaultSession();
    std::lock_guard<std::mutex> guard(listLock_);
    for (TTarnSession* session : sessions_)
        if (SameText(session->SessionName(), name))
            return session;
    return nullptr;
}

TTarnSession* TTarnSessionList::GetSession(const std::string& name)
{
    TTarnSession* session = FindSession(name);
    if (!session)
        DatabaseErrorFmt(texts::SInvalidSessionName, {name});
    return session;
}

std::vector<TTarnSession*> TTarnSessionList::Sessions()
{
    std::lock_guard<std::mutex> guard(listLock_);
    // The caller gets a copy made under the lock, so it can walk the sessions while others are
    // added or removed. The pointers in it do not keep a session alive.
    return sessions_;
}

void TTarnSessionList::FreeAllSessions()
{
    for (;;) {
        TTarnSession* last = nullptr;
        {
            // The lock covers only the look at the list. The destructor of the session calls
            // RemoveSession, which takes the same non-recursive mutex, so holding it across the
            // delete would deadlock. That removal also shortens the list, which is what ends the
            // loop.
            std::lock_guard<std::mutex> guard(listLock_);
            if (sessions_.empty())
                break;
            last = sessions_.back();
        }
        if (last == GetDefaultSession())
            RegisterDefaultSession(nullptr);
        delete last;
    }
}

int TTarnSessionList::TakeAutoNumber()
{
    int number = 0;
    // Counts up from 0 to the first gap: with 0, 1 and 3 in use, the result is 2.
    while (autoNumbers_.count(number))
        ++number;
    autoNumbers_.insert(number);
    return number;
}

void TTarnSessionList::GiveBackAutoNumber(int number) { autoNumbers_.erase(number); }

TTarnSessionList* TTarnSessionList::Make()
{
    auto* list = new TTarnSessionList;
    // This runs while the static in Sessions() is still being initialized. The flag keeps the
    // constructor from calling Sessions() again, which would re-enter that initialization.
    makingDefaultSession = true;
    auto* session = new TTarnSession(nullptr);
    makingDefaultSession = false;
    // The name is written straight to the field, because SetSessionName looks for duplicates
    // through Sessions(), which must not be entered yet.
    session->sessionName_ = texts::DefaultSessionName;
    list->AddSession(session);
    RegisterDefaultSession(session);
    return list;
}

TTarnSessionList& Sessions()
{
    // Made once, on first use, with the default session. It is kept to the
    // end of the process: freeing it at exit would stop the engine after
    // parts of the engine's own process state are gone.
    static TTarnSessionList* list = TTarnSessionList::Make();
    return *list;
}

std::function<bool(TTarnSession&)>& SessionPasswordDialog()
{
    static std::function<bool(TTarnSession&)> dialog;
    return dialog;
}

bool ShowSessionPasswordDialog(TTarnSession& session)
{
    const auto& dialog = SessionPasswordDialog();
    return dialog ? dialog(session) : false;
}

// --- The session component ---

TTarnSession::TTarnSession(TTarnComponentOwner* owner) : owner_(owner)
{
    if (owner_) {
        // An owner with an auto-named session accepts no further session. The check comes before
        // Insert, so when it raises, the owner holds no pointer to a session that was never fully
        // constructed.
        for (TTarnSession* other : owner_->Sessions())
            if (other->AutoSessionName())
                DatabaseError(texts::SAutoSessionExists);
        owner_->Insert(this);
    }
    if (!makingDefaultSession)
        Sessions().AddSession(this);
}

TTarnSession::~TTarnSession()
{
    destroying_ = true;
    // An exception must not leave a destructor, so a failing deactivation is swallowed and the
    // cleanup below still runs.
    try {
        SetActive(false);
    } catch (...) {
    }
    // Placed databases of a session that goes are closed and fall back to the
    // default session (an emptied session name names it).
    TTarnSession* standard = defaultSession_ ? nullptr : GetDefaultSession();
    // The loop walks a copy, so changes to databases_ while a database closes cannot disturb it.
    // Temporary databases are skipped because this session owns them; they are freed with
    // temporaryDatabases_ below.
    for (TTarnDatabase* database : std::vector<TTarnDatabase*>(databases_)) {
        if (database->temporary_)
            continue;
        try {
            database->Close();
        } catch (...) {
        }
        database->session_ = standard;
        database->sessionName_.clear();
        if (standard)
            standard->AttachDatabase(database);
    }
    databases_.clear();
    temporaryDatabases_.clear();
    if (owner_)
        owner_->Remove(this);
    Sessions().RemoveSession(this);
    if (GetDefaultSession() == this)
        RegisterDefaultSession(nullptr);
}

void TTarnSession::SetName(const std::string& name)
{
    name_ = name;
    // An automatic name is built from the component name, so renaming the component renames the
    // session as well.
    if (autoSessionName_)
        ApplyAutoName();
}

std::string TTarnSession::EngineVersion() const { return texts::EngineVersionText; }

void TTarnSession::SetActive(bool value)
{
    if (value != Active())
        ToggleEngineSession(value);
}

void TTarnSession::SetSessionName(const std::string& name)
{
    // An automatic name cannot be replaced by hand; autoNaming_ lets ApplyAutoName through this
    // check.
    if (autoSessionName_ && !autoNaming_)
        DatabaseError(texts::SAutoSessionActive);
    if (Active())
        DatabaseError(texts::SSessionActive);
    // An empty name is accepted without a duplicate check, since looking it up would find the
    // default session. Activate refuses a session that still has no name. Finding this session
    // itself is no conflict, so changing only the letter case of its name works.
    if (!name.empty()) {
        TTarnSession* other = Sessions().FindSession(name);
        if (other && other != this)
            DatabaseErrorFmt(texts::SDuplicateSessionName, {name});
    }
    sessionName_ = name;
}

void TTarnSession::SetAutoSessionName(bool value)
{
    if (value == autoSessionName_)
        return;
    if (value) {
        if (Active())
            DatabaseError(texts::SSessionActive);
        // The counterpart of the constructor's check: automatic naming needs this to be the sole
        // session of its owner, because its name is handed to all datasets and databases there.
        if (owner_)
            for (TTarnSession* other : owner_->Sessions())
                if (other != this)
                    DatabaseError(texts::SAutoSessionExclusive);
        std::lock_guard<std::recursive_mutex> guard(Sessions().ActivationLock());
        autoNumber_ = Sessions().TakeAutoNumber();
        autoSessionName_ = true;
        ApplyAutoName();
    } else {
        // The number and the name it made are free for the next auto-session.
        Sessions().GiveBackAutoNumber(autoNumber_);
        autoNumber_ = -1;
        autoSessionName_ = false;
        sessionName_.clear();
    }
}

void TTarnSession::ApplyAutoName()
{
    autoNaming_ = true;
    try {
        // The number is stored from 0 but shown from 1: a component named "Main" with autoNumber_
        // 0 gets "Main_1". If the name is refused, autoNaming_ is reset before the exception goes
        // on, so the manual naming check works again.
        SetSessionName(tavix::db::Fmt("%s_%d", {name_, std::to_string(autoNumber_ + 1)}));
    } catch (...) {
        autoNaming_ = false;
        throw;
    }
    autoNaming_ = false;
    HandSessionNameToOwner();
}

void TTarnSession::HandSessionNameToOwner()
{
    if (!owner_)
        return;
    // Components that already carry the name are left alone, so their setters run only for a real
    // change. The comparison is exact: a difference in letter case counts as a change.
    for (TTarnDBDataSet* dataSet : owner_->DataSets())
        if (dataSet->SessionName() != sessionName_)
            dataSet->SetSessionName(sessionName_);
    for (TTarnDatabase* database : owner_->Databases())
        if (database->SessionName() != sessionName_)
            database->SetSessionName(sessionName_);
}

template <class Change>
void TTarnSession::ChangeSetting(Change change)
{
    // On an inactive session the value is merely stored; Activate hands it to the engine later
    // through CopySettings. On an active one the change and the copy run between BeginUse and
    // EndUse, and EndUse also runs on an exception so the activation lock is released.
    if (!Active()) {
        change();
        return;
    }
    BeginUse();
    try {
        change();
        CopySettings();
    } catch (...) {
        EndUse();
        throw;
    }
    EndUse();
}

void TTarnSession::SetForceBufferFlush(bool value)
{
    ChangeSetting([&] { forceBufferFlush_ = value; });
}
void TTarnSession::SetStrictChangeDetection(bool value)
{
    ChangeSetting([&] { strictChangeDetection_ = value; });
}
void TTarnSession::SetLockRetryCount(uint8_t value)
{
    ChangeSetting([&] { lockRetryCount_ = value; });
}
void TTarnSession::SetLockWaitTime(uint16_t value)
{
    ChangeSetting([&] { lockWaitTime_ = value; });
}
void TTarnSession::SetLockProtocol(TLockProtocol value)
{
    ChangeSetting([&] { lockProtocol_ = value; });
}
void TTarnSession::SetPrivateDir(const std::string& value)
{
    ChangeSetting([&] { privateDir_ = value; });
}
void TTarnSession::SetProgressSteps(uint16_t value)
{
    if (value > 100)
        return;
    ChangeSetting([&] { progressSteps_ = value; });
}
void TTarnSession::SetRemoteTrace(bool value)
{
    remoteTrace_ = value;
    if (engineSession_)
        engineSession_->RemoteTrace = value;
}

void TTarnSession::CheckInactiveForRemote() const
{
    // Raises on an active session. The setters call this before they assign, so a refused change
    // leaves the old value in place.
    if (Active())
        DatabaseError(texts::SSessionActive);
}

void TTarnSession::SetSessionType(TSessionType value)
{
    CheckInactiveForRemote();
    sessionType_ = value;
}
void TTarnSession::SetRemoteType(TRemoteType value)
{
    CheckInactiveForRemote();
    remoteType_ = value;
}
void TTarnSession::SetRemoteHost(const std::string& value)
{
    CheckInactiveForRemote();
    remoteHost_ = value;
}
void TTarnSession::SetRemoteAddress(const std::string& value)
{
    CheckInactiveForRemote();
    remoteAddress_ = value;
}
void TTarnSession::SetRemotePort(int32_t value)
{
    CheckInactiveForRemote();
    remotePort_ = value;
}
void TTarnSession::SetRemoteService(const std::string& value)
{
    CheckInactiveForRemote();
    remoteService_ = value;
}
void TTarnSession::SetRemoteUser(const std::string& value)
{
    CheckInactiveForRemote();
    remoteUser_ = value;
}
void TTarnSession::SetRemotePassword(const std::string& value)
{
    CheckInactiveForRemote();
    remotePassword_ = value;
}

void TTarnSession::CopySettings()
{
    // Needs a non-null engineSession_: Activate calls this after obtaining it, ChangeSetting after
    // BeginUse.
    TDataSession& engine = *engineSession_;
    engine.SetPrivateDirectory(privateDir_);
    engine.SetStrictChangeDetection(strictChangeDetection_);
    engine.SetForceBufferFlush(forceBufferFlush_);
    engine.SetLockRetryCount(lockRetryCount_);
    engine.SetLockWaitTime(lockWaitTime_);
    engine.SetLockProtocol(lockProtocol_);
    engine.SetProgressSteps(progressSteps_);
    // The cache sizes are public fields without setters. A value assigned on an active session
    // reaches the engine with the next CopySettings, for example when another setting is changed.
    engine.RecordCacheBytes = RecordCacheBytes;
    engine.RecordCacheLimit = RecordCacheLimit;
    engine.IndexCacheBytes = IndexCacheBytes;
    engine.BlobCacheBytes = BlobCacheBytes;
    engine.BlobCacheLimit = BlobCacheLimit;
}

void TTarnSession::ToggleEngineSession(bool open)
{
    // The lock has to be recursive: Activate may switch on the default session, which comes back
    // here on the same thread, and BeginUse already holds it when it activates the session.
    std::lock_guard<std::recursive_mutex> guard(Sessions().ActivationLock());
    if (open)
        Activate();
    else
        Deactivate();
}

void TTarnSession::Activate()
{
    // The event runs before the name check and before any setting is copied, so a handler can
    // still fill in the name, the remote settings or the cache sizes.
    if (OnStartup)
        OnStartup(*this);
    if (sessionName_.empty())
        DatabaseError(texts::SSessionNameMissing);
    try {
        // The default session is activated first, because its activation is what starts the
        // engine. It then takes the engine's global session as its own, while other sessions get a
        // newly created one.
        if (!defaultSession_) {
            TTarnSession* standard = GetDefaultSession();
            if (standard && !standard->Active())
                standard->SetActive(true);
        }
        if (defaultSession_) {
            StartEngine();
            engineSession_ = GetGlobalSession();
        } else {
            engineSession_ = CreateEngineSession(false);
        }
        CopySettings();
        if (sessionType_ == TSessionType::stRemote)
            ConnectRemoteEngine(*this, *engineSession_, remotePassword_);
        else
            engineSession_->SetRemote(false);
    } catch (...) {
        // Undoes a partly finished activation, such as a remote connection that failed after the
        // engine session was created. Deactivate returns at once if there is no engine session
        // yet. Its own errors are dropped so that the caller sees the original one.
        try {
            Deactivate();
        } catch (...) {
        }
        throw;
    }
}

void TTarnSession::Deactivate()
{
    if (!engineSession_)
        return;
    // The closes below must work on this session's engine session, whichever one was global
    // before. The order matters: databases close first, then the remote connection ends, and the
    // engine session is freed last.
    SetGlobalSession(engineSession_);
    for (auto it = databases_.rbegin(); it != databases_.rend(); ++it) {
        TTarnDatabase* database = *it;
        if (!database->temporary_)
            database->Close();
    }
    // Temporary databases go with the session's activity.
    for (auto& database : temporaryDatabases_)
        database->Close();
    temporaryDatabases_.clear();
    if (engineSession_->Remote())
        DisconnectRemoteEngine(*engineSession_);
    if (defaultSession_) {
        StopEngine();
    } else {
        FreeEngineSession(engineSession_);
        // The freed engine session was the global one, so the default session's takes its place
        // where there is one.
        TTarnSession* standard = GetDefaultSession();
        if (standard && standard->engineSession_)
            SetGlobalSession(standard->engineSession_);
    }
    // Cleared at the end, so Active() stays true while the databases are closing.
    engineSession_ = nullptr;
}

void TTarnSession::BeginUse()
{
    std::recursive_mutex& lock = Sessions().ActivationLock();
    // Only the outermost call locks. With two nested calls the depth goes 0, 1, 2 and back to 0,
    // with one lock at the first step and one unlock at the last. Each BeginUse therefore needs
    // its own EndUse on the same thread.
    if (useDepth_ == 0)
        lock.lock();
    ++useDepth_;
    try {
        // Done on nested calls too, since another session may have become the global one in
        // between. EndUse does not restore the previous global session.
        if (engineSession_)
            SetGlobalSession(engineSession_);
        else
            SetActive(true);
    } catch (...) {
        // A failed activation takes back its own depth step, so the caller must not call EndUse
        // after an exception from BeginUse.
        if (--useDepth_ == 0)
            lock.unlock();
        throw;
    }
}

void TTarnSession::EndUse()
{
    if (useDepth_ == 0)
        return;
    if (--useDepth_ == 0)
        Sessions().ActivationLock().unlock();
}

void TTarnSession::AddPassword(const std::string& password)
{
    // BeginUse activates an inactive session, so engineSession_ is set on the next line. Adding a
    // password can therefore start the session.
    BeginUse();
    engineSession_->AddPassword(password);
    EndUse();
}

void TTarnSession::RemovePassword(const std::string& password)
{
    BeginUse();
    engineSession_->RemovePassword(password);
    EndUse();
}

void TTarnSession::RemoveAllPasswords()
{
    BeginUse();
    engineSession_->RemoveAllPasswords();
    EndUse();
}

TTarnDatabase* TTarnSession::FindDatabase(const std::string& name)
{
    for (TTarnDatabase* database : databases_)
        if (SameText(database->DatabaseName(), name))
            return database;
    return nullptr;
}

TTarnDatabase* TTarnSession::OpenDatabase(const std::string& name, TTarnComponentOwner* requester)
{
    BeginUse();
    TTarnDatabase* found = nullptr;
    TTarnDatabase* made = nullptr;
    try {
        // A shared database that belongs to the requester's own owner wins over another of the
        // same name in this session. Without a requester this search matches nothing and the
        // lookup by name decides.
        for (TTarnDatabase* database : databases_)
            if (database->Owner() == requester && requester && database->HandleShared() &&
                SameText(database->DatabaseName(), name)) {
                found = database;
                break;
            }
        if (!found)
            found = FindDatabase(name);
        if (!found) {
            // No component has that name, so the name itself becomes the location: a directory for
            // a local session, a database name for a remote one. The in-memory database gets no
            // directory in a local session.
            auto database = std::make_unique<TTarnDatabase>(nullptr, this);
            database->temporary_ = true;
            database->SetDatabaseName(name);
            if (!SameText(name, texts::MemoryDatabase)) {
                if (sessionType_ == TSessionType::stRemote)
                    database->SetRemoteDatabase(name);
                else
                    database->SetDirectory(name);
            } else if (sessionType_ == TSessionType::stRemote) {
                database->SetRemoteDatabase(name);
            }
            // With keepConnections_ on, which is the initial value, the temporary database stays
            // open after its last use until the session is deactivated.
            database->SetKeepConnection(keepConnections_);
            made = database.get();
            temporaryDatabases_.push_back(std::move(database));
            found = made;
        }
        found->Open();
    } catch (...) {
        // Only a database made by this call is discarded when opening fails; one that was found
        // stays as it is.
        if (made) {
            auto it = std::find_if(temporaryDatabases_.begin(), temporaryDatabases_.end(),
                                   [&](const auto& d) { return d.get() == made; });
            if (it != temporaryDatabases_.end())
                temporaryDatabases_.erase(it);
        }
        EndUse();
        throw;
    }
    // Counted after a successful open, so a failed call needs no matching CloseDatabase.
    ++found->useCount_;
    EndUse();
    return found;
}

void TTarnSession::CloseDatabase(TTarnDatabase* database)
{
    if (!database)
        return;
    // The count does not go below zero. With two datasets on one database, the first close takes
    // it from 2 to 1 and leaves it open; the second reaches 0 and closes it, unless KeepConnection
    // holds it open.
    if (database->useCount_ > 0)
        --database->useCount_;
    if (database->useCount_ > 0 || database->KeepConnection())
        return;
    if (database->temporary_) {
        // Erasing the entry deletes the database, so one that is already being destroyed must not
        // be erased again from here.
        if (database->destroying_)
            return;
        auto it = std::find_if(temporaryDatabases_.begin(), temporaryDatabases_.end(),
                               [&](const auto& d) { return d.get() == database; });
        // This frees the database, so the caller's pointer is invalid afterwards.
        if (it != temporaryDatabases_.end())
            temporaryDatabases_.erase(it);
    } else {
        database->Close();
    }
}

void TTarnSession::AttachDatabase(TTarnDatabase* database)
{
    // Attaching twice has no effect, so a database is listed once and Deactivate visits it once.
    if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
        databases_.push_back(database);
}

void TTarnSession::DetachDatabase(TTarnDatabase* database)
{
    databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

bool TTarnSession::PasswordHandler(void* owner, TDataCursor&)
{
    // The untyped owner must be a TTarnSession pointer; registering the handler with another
    // object would make this cast invalid. The cursor plays no part in the answer.
    return static_cast<TTarnSession*>(owner)->AskPassword();
}

bool TTarnSession::AskPassword()
{
    // An assigned event decides alone: if the handler leaves continueOpen untouched, the answer is
    // false and the dialog is not shown.
    if (OnPassword) {
        bool continueOpen = false;
        OnPassword(*this, continueOpen);
        return continueOpen;
    }
    return ShowSessionPasswordDialog(*this);
}

// --- The owner's notices ---

void TTarnComponentOwner::Insert(TTarnDatabase* database)
{
    databases_.push_back(database);
    // Covers components that arrive after the session was named, which HandSessionNameToOwner
    // could not reach at that time.
    for (TTarnSession* session : sessions_)
        if (session->AutoSessionName() && database->SessionName() != session->SessionName())
            database->SetSessionName(session->SessionName());
}

void TTarnComponentOwner::Insert(TTarnDBDataSet* dataSet)
{
    dataSets_.push_back(dataSet);
    // The same rule for datasets: a late arrival takes the name of the owner's auto-named session,
    // replacing a different one it already had.
    for (TTarnSession* session : sessions_)
        if (session->AutoSessionName() && dataSet->SessionName() != session->SessionName())
            dataSet->SetSessionName(session->SessionName());
}

} // namespace tarn
