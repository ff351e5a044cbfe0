// The session components: TTarnSessionList, the one process-wide list of
// session components with its "Default" session, automatic session numbers
// and the activation lock; and TTarnSession, which configures and activates
// an engine session, keeps its table passwords, and opens database
// components for datasets that name a database.
#pragma once

#include "isam/engine/DataSession.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tarn {

class TDataCursor;
class TTarnComponentOwner;
class TTarnDatabase;
class TTarnSession;

enum class TSessionType { stLocal, stRemote };
enum class TRemoteType { rtLAN, rtInternet };

class TTarnSessionList {
public:
    TTarnSessionList() = default;
    TTarnSessionList(const TTarnSessionList&) = delete;
    TTarnSessionList& operator=(const TTarnSessionList&) = delete;

    void AddSession(TTarnSession* session);
    void RemoveSession(TTarnSession* session);
    // An empty name is the default session; else the first of that name
    // (letter case ignored); nullptr for none.
    TTarnSession* FindSession(const std::string& name);
    // As FindSession; none raises "Session name %s is not valid.".
    TTarnSession* GetSession(const std::string& name);
    std::vector<TTarnSession*> Sessions();
    // Frees every session, last first.
    void FreeAllSessions();
    // Activation, deactivation and every use of an active session's engine
    // session run under this lock; a thread re-enters it through the use
    // depth of the session it holds.
    std::recursive_mutex& ActivationLock() { return activationLock_; }
    // The lowest free automatic-name number, marked used; and giving it back.
    int TakeAutoNumber();
    void GiveBackAutoNumber(int number);
    // The list with its default session, "Default".
    static TTarnSessionList* Make();

private:
    std::mutex listLock_;
    std::vector<TTarnSession*> sessions_;
    std::set<int> autoNumbers_;
    std::recursive_mutex activationLock_;
    bool defaultTaken_ = false;
};

// The list, made with its "Default" session on first use (once, however
// often it is entered); the session is registered as the default session.
TTarnSessionList& Sessions();

// Shows the session's password dialog; the shell installs the real dialog.
// Unset, a password request is answered with false.
std::function<bool(TTarnSession& session)>& SessionPasswordDialog();
bool ShowSessionPasswordDialog(TTarnSession& session);

class TTarnSession {
public:
    using TNotifyEvent = std::function<void(TTarnSession& sender)>;
    using TPasswordEvent = std::function<void(TTarnSession& sender, bool& continueOpen)>;
    using TLoginEvent =
        std::function<void(TTarnSession& sender, std::string& userName, std::string& password, bool& continueLogin)>;
    using TTraceEvent = std::function<void(TTarnSession& sender, const std::string& traceMessage)>;

    // The owner may be nullptr (the default session has none).
    explicit TTarnSession(TTarnComponentOwner* owner = nullptr);
    ~TTarnSession();
    TTarnSession(const TTarnSession&) = delete;
    TTarnSession& operator=(const TTarnSession&) = delete;

    TTarnComponentOwner* Owner() const { return owner_; }
    // The component's own name, from which an automatic session name is made.
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name);

    std::string EngineVersion() const;
    bool Active() const { return engineSession_ != nullptr; }
    void SetActive(bool value);
    bool IsDefaultSession() const { return defaultSession_; }
    TDataSession* EngineSession() const { return engineSession_; }

    bool AutoSessionName() const { return autoSessionName_; }
    void SetAutoSessionName(bool value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& name);
    bool KeepConnections() const { return keepConnections_; }
    void SetKeepConnections(bool value) { keepConnections_ = value; }

    // Settings passed on to an active engine session.
    bool ForceBufferFlush() const { return forceBufferFlush_; }
    void SetForceBufferFlush(bool value);
    bool StrictChangeDetection() const { return strictChangeDetection_; }
    void SetStrictChangeDetection(bool value);
    uint8_t LockRetryCount() const { return lockRetryCount_; }
    void SetLockRetryCount(uint8_t value);
    uint16_t LockWaitTime() const { return lockWaitTime_; }
    void SetLockWaitTime(uint16_t value);
    TLockProtocol LockProtocol() const { return lockProtocol_; }
    void SetLockProtocol(TLockProtocol value);
    const std::string& PrivateDir() const { return privateDir_; }
    void SetPrivateDir(const std::string& value);
    uint16_t ProgressSteps() const { return progressSteps_; }
    // Above 100 is ignored.
    void SetProgressSteps(uint16_t value);
    bool RemoteTrace() const { return remoteTrace_; }
    void SetRemoteTrace(bool value);

    // Remote settings: refused on an active session.
    TSessionType SessionType() const { return sessionType_; }
    void SetSessionType(TSessionType value);
    TRemoteType RemoteType() const { return remoteType_; }
    void SetRemoteType(TRemoteType value);
    const std::string& RemoteHost() const { return remoteHost_; }
    void SetRemoteHost(const std::string& value);
    const std::string& RemoteAddress() const { return remoteAddress_; }
    void SetRemoteAddress(const std::string& value);
    int32_t RemotePort() const { return remotePort_; }
    void SetRemotePort(int32_t value);
    const std::string& RemoteService() const { return remoteService_; }
    void SetRemoteService(const std::string& value);
    const std::string& RemoteUser() const { return remoteUser_; }
    void SetRemoteUser(const std::string& value);
    // Kept in memory only: never written with the component, logged or traced.
    void SetRemotePassword(const std::string& value);
    bool HasRemotePassword() const { return !remotePassword_.empty(); }

    int32_t RecordCacheBytes = 16384;
    int32_t RecordCacheLimit = 8192;
    int32_t IndexCacheBytes = 16384;
    int32_t BlobCacheBytes = 32768;
    int32_t BlobCacheLimit = 8192;

    TNotifyEvent OnStartup;
    TPasswordEvent OnPassword;
    TLoginEvent OnRemoteLogin;
    TTraceEvent OnRemoteTrace;

    // Enters the activation lock (outermost call only) and makes this
    // session's engine session the global one, activating it when needed.
    void BeginUse();
    void EndUse();

    void AddPassword(const std::string& password);
    void RemovePassword(const std::string& password);
    void RemoveAllPasswords();

    // Finds or makes (a temporary one owned by the session) and opens the
    // database of that name for the requesting owner; one more use.
    TTarnDatabase* OpenDatabase(const std::string& name, TTarnComponentOwner* requester);
    void CloseDatabase(TTarnDatabase* database);
    TTarnDatabase* FindDatabase(const std::string& name);
    const std::vector<TTarnDatabase*>& Databases() const { return databases_; }

    // The handler cursors get for an encrypted table: AskPassword.
    static bool PasswordHandler(void* owner, TDataCursor& cursor);
    bool AskPassword();

    // Called by the database component.
    void AttachDatabase(TTarnDatabase* database);
    void DetachDatabase(TTarnDatabase* database);

private:
    friend class TTarnSessionList;
    void ToggleEngineSession(bool open);
    void Activate();
    void Deactivate();
    void CopySettings();
    void ApplyAutoName();
    void HandSessionNameToOwner();
    // Runs a setting change inside BeginUse/EndUse when active.
    template <class Change>
    void ChangeSetting(Change change);
    void CheckInactiveForRemote() const;

    TTarnComponentOwner* owner_;
    std::string name_;
    TDataSession* engineSession_ = nullptr;
    std::vector<TTarnDatabase*> databases_;
    std::vector<std::unique_ptr<TTarnDatabase>> temporaryDatabases_;
    bool keepConnections_ = true;
    bool defaultSession_ = false;
    bool autoSessionName_ = false;
    bool autoNaming_ = false;
    std::string sessionName_;
    int autoNumber_ = -1;
    std::string privateDir_;
    uint16_t progressSteps_ = 20;
    int useDepth_ = 0;
    bool forceBufferFlush_ = false;
    bool strictChangeDetection_ = false;
    uint8_t lockRetryCount_ = 15;
    uint16_t lockWaitTime_ = 100;
    TLockProtocol lockProtocol_ = TLockProtocol::lpPessimistic;
    TSessionType sessionType_ = TSessionType::stLocal;
    TRemoteType remoteType_ = TRemoteType::rtLAN;
    std::string remoteHost_;
    std::string remoteAddress_ = "127.0.0.1";
    int32_t remotePort_ = 12005;
    std::string remoteService_;
    bool remoteTrace_ = false;
    std::string remoteUser_;
    std::string remotePassword_;
    bool destroying_ = false;
};

} // namespace tarn
