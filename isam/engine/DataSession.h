// TDataSession: one engine session. It owns the settings that govern
// locking, change detection, flushing, caching and progress for everything
// opened through it, the table passwords that unlock encrypted tables, and
// its open databases, which it hands out counted by reference.
#pragma once

#include "isam/base/ETarnEngineError.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/RemoteSocket.h"
#include "isam/engine/TablePassword.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

// Request codes of the session's own requests.
constexpr int16_t RequestGetTableNames = 4;
constexpr int16_t RequestOpenDataDir = 5;
constexpr int16_t RequestCloseDataDir = 6;
constexpr int16_t RequestAddPassword = 7;
constexpr int16_t RequestDelPassword = 8;
constexpr int16_t RequestDelAllPasswords = 9;
constexpr int16_t RequestStartTxn = 11;
constexpr int16_t RequestCommitTxn = 12;
constexpr int16_t RequestRollbackTxn = 13;
constexpr int16_t RequestCreateCursor = 14;
constexpr int16_t RequestFreeCursor = 18;
constexpr int16_t RequestTableExists = 46;

enum class TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// Asked for the login of a remote session: fills user and password (each at
// most the given length) and answers whether to go on.
struct TLoginHandler {
    void* Owner = nullptr;
    bool (*Code)(void* owner, std::string& user, int32_t maxUserLength, int32_t maxPasswordLength,
                 std::string& password) = nullptr;
};

// Told what a remote session sends and receives.
struct TTraceHandler {
    void* Owner = nullptr;
    void (*Code)(void* owner, const std::string& message) = nullptr;
};

// The length of the frame header: total length, code, payload length.
constexpr int32_t RemoteHeaderSize = 10;
// The client's engine version, announced at every connect.
constexpr int64_t RemoteClientVersion = 32400;
// What a server that does not name its version is taken to be.
constexpr int64_t RemoteOldServerVersion = 30300;
// No reply frame, compressed or not, may be longer than this.
constexpr int32_t MaxRemoteFrame = 64 << 20;

class TDataSession {
public:
    // Server-mode sessions serve clients of a database server; this program
    // creates its sessions with server mode off.
    explicit TDataSession(bool serverMode = false);
    // Empties the password list (wiping each password) and frees every
    // directory.
    ~TDataSession();
    TDataSession(const TDataSession&) = delete;
    TDataSession& operator=(const TDataSession&) = delete;

    bool ServerMode() const { return serverMode_; }

    // Settings. The setters store a changed value only.
    uint16_t ProgressSteps() const { return progressSteps_; }
    void SetProgressSteps(uint16_t steps);
    // Progress is reported every this many percent: 100 div ProgressSteps,
    // 100 when ProgressSteps is 0.
    uint16_t GetProgressStepPercent() const;
    bool ForceBufferFlush() const { return forceBufferFlush_; }
    void SetForceBufferFlush(bool value);
    bool StrictChangeDetection() const { return strictChangeDetection_; }
    void SetStrictChangeDetection(bool value);
    uint8_t LockRetryCount() const { return lockRetryCount_; }
    void SetLockRetryCount(uint8_t value);
    uint16_t LockWaitTime() const { return lockWaitTime_; } // milliseconds
    void SetLockWaitTime(uint16_t value);
    TLockProtocol LockProtocol() const { return lockProtocol_; }
    void SetLockProtocol(TLockProtocol value);

    // Cache limits of the tables opened through the session, in bytes and
    // in buffers.
    int32_t RecordCacheBytes = 16384;
    int32_t RecordCacheLimit = 8192;
    int32_t IndexCacheBytes = 16384;
    int32_t BlobCacheBytes = 32768;
    int32_t BlobCacheLimit = 8192;

    // The folder a database opened without a path lives in: the process's
    // current folder at creation, ending with a separator.
    const std::string& StartupDirectory() const { return startupDirectory_; }
    const std::string& PrivateDirectory() const { return privateDirectory_; }
    // An empty text empties the private directory; any other is trimmed and
    // given a trailing separator.
    void SetPrivateDirectory(const std::string& directory);
    // Where temporary files go: the private directory, else the process's
    // private temporary folder.
    std::string GetTempDirectory() const;

    // Remote sessions forward every operation to a database server. The
    // flags change only while no connection is open.
    bool Remote() const { return remote_; }
    void SetRemote(bool value);
    bool NoCompression() const { return noCompression_; }
    void SetNoCompression(bool value);
    bool Connected() const { return connected_; }
    std::string RemoteHost;
    std::string RemoteAddress = "127.0.0.1";
    int32_t RemotePort = 12005;
    std::string RemoteService;
    std::string RemoteUser;
    // Wiped when replaced, cleared and at destruction; never traced.
    const std::string& RemotePassword() const { return remotePassword_; }
    void SetRemotePassword(const std::string& password);
    bool RemoteTrace = false;
    // How long a reply may keep silent, in seconds; server callbacks count
    // as traffic.
    int32_t ReplyWait = 300;
    // The server as messages name it: RemoteHost, else RemoteAddress.
    std::string GetServerText() const;
    bool LoggedIn() const { return loggedIn_; }
    int32_t SessionId() const { return sessionId_; }
    int64_t ServerVersion() const { return serverVersion_; }
    void SetLoginHandler(const TLoginHandler& handler) { loginHandler_ = handler; }
    void SetTraceHandler(const TTraceHandler& handler) { traceHandler_ = handler; }

    // The link. Connect and Reconnect do nothing while connected; their
    // failures raise 11280, an error reply its own code.
    void Connect();
    void Reconnect();
    void CloseConnection();
    void EnsureConnected();
    // Three tries, asking the login handler after the first; a declined
    // login closes the link and ends in a silent abort.
    void Login();
    bool AskLogin();
    // Writes LOGOUT without waiting for a reply; one reconnect at most.
    void Logout();
    void SendSessionParams();
    void Trace(const std::string& message);

    // Building a request and reading its reply. Every request goes through
    // these; one request is in flight at a time.
    void SetRequestCode(int16_t code);
    int16_t GetRequestCode() const;
    int16_t GetReplyCode() const;
    void BeginRequest();
    void AddRequestItem(const void* bytes, int32_t length);
    template <typename T> void AddRequestValue(T value) { AddRequestItem(&value, sizeof value); }
    void AddRequestText(const std::string& text) { AddRequestItem(text.data(), static_cast<int32_t>(text.size())); }
    void FinishRequest();
    // Writes the request; `written` counts the bytes that went out.
    void WriteRequest();
    // Reads one complete reply and unpacks it.
    void ReadReply();
    void UnpackReply();
    // WriteRequest and ReadReply with the reconnect rule: a request is sent
    // a second time only when none of its bytes went out the first time or
    // it changes nothing on the server; any other broken exchange reconnects
    // and raises 11276 saying the request may have been carried out.
    void SendRequest();
    // The same rule around an exchange of the caller's (the cursors' reply
    // loop serves callbacks inside it).
    void ExchangeWithRetry(const std::function<void()>& exchange);
    void CheckReplyError();
    // A request opening with a server handle: connected, coded, begun and
    // the handle added; the caller adds the rest.
    void BeginHandleRequest(int16_t code, int32_t handle);
    // A request of the handle alone, sent and its reply checked; the reply's
    // values are left to read.
    void SendHandleRequest(int16_t code, int32_t handle);
    // Writes an answer to a server callback as a CALLBACKRESPONSE of the
    // items, without a reply of its own; the pending request stays intact.
    void WriteCallbackAnswer(const std::vector<uint8_t>& items);
    // The next reply item into the destination (up to capacity bytes); its
    // length. 15002 when the item runs past the reply or past capacity.
    int32_t ReadReplyItem(void* destination, int32_t capacity);
    // An item of exactly sizeof(T) bytes.
    template <typename T> T ReadReplyValue()
    {
        T value{};
        if (ReadReplyItem(&value, sizeof value) != static_cast<int32_t>(sizeof value))
            RaiseDamagedReply();
        return value;
    }
    // A text item of at most 255 characters.
    std::string ReadReplyText();
    // Whether any reply item is left.
    bool ReplyItemsLeft() const;
    // The whole of the last reply, header included, as unpacked.
    const uint8_t* ReplyBytes() const { return reply_.data(); }
    int32_t ReplyLength() const;
    // The current reply with its read position, set aside while another
    // request runs (a statement's result names a database still to open)
    // and put back afterwards.
    struct TKeptReply {
        std::vector<uint8_t> Bytes;
        int32_t Position = 0;
    };
    TKeptReply KeepReply() const { return TKeptReply{reply_, replyPosition_}; }
    void RestoreReply(TKeptReply kept)
    {
        reply_ = std::move(kept.Bytes);
        replyPosition_ = kept.Position;
    }
    // Closes the link and raises 15002: the server's reply cannot be right.
    [[noreturn]] void RaiseDamagedReply();
    // The sizes of the chunks the last request went out in.
    const std::vector<size_t>& LastWriteChunks() const { return socket_.LastWriteChunks(); }
    // The name the trace gives a request code ("" for codes without one).
    static std::string RequestName(int16_t code);
    // Whether a request changes nothing on the server, so it may be sent
    // twice.
    static bool RepeatableRequest(int16_t code);

    // Table passwords, compared exactly (letter case counts). Adding an
    // empty or known password does nothing; removing an unknown one too.
    void AddPassword(const std::string& password);
    void RemovePassword(const std::string& password);
    void RemoveAllPasswords();
    bool HasPassword(const std::string& password) const;
    size_t PasswordCount() const { return passwords_.size(); }

    // The open database for a name and path, with one more reference. A
    // local database is found by its folder: an existing one by its identity
    // on disk, a missing one by its text (trimmed, either separator, letter
    // case counting); no path means the start-up directory, except for
    // "Memory", where no path means the in-memory database. The folder need
    // not exist yet.
    TDataDirectory& OpenDirectory(const std::string& name, const std::string& path, bool noServerRequest = false);
    // Drops one reference; the last one frees the directory. A directory not
    // in the list, or already at 0, is ignored.
    void CloseDirectory(TDataDirectory* directory, bool noServerRequest = false);
    void FreeDirectories();
    // Whether a database of this name is open (remote databases go by name).
    bool HasDirectoryNamed(const std::string& name) const;
    size_t DirectoryCount() const { return directories_.size(); }
    TDataDirectory* Directory(size_t i) const { return directories_[i].get(); }

private:
    [[noreturn]] void RaiseCommLost(const std::string& reason);
    [[noreturn]] void RaiseReplyError(uint16_t code, const std::string& user);
    void OpenSocket(bool reconnecting);
    void SendPasswordRequest(int16_t code, const std::string* password);
    void ExchangeDirect();
    int64_t ElapsedMs(int64_t since) const;
    void WipeRequest();

    bool serverMode_;
    std::vector<std::unique_ptr<TDataDirectory>> directories_;
    // The in-memory database as its last user left it holding a spare
    // statement result (TDataDirectory::NoteResultDefinition), out of the
    // list: the next open of the database takes it back, and with it the
    // spare, instead of making both again for every statement.
    std::unique_ptr<TDataDirectory> idleMemory_;
    std::string startupDirectory_;
    std::string privateDirectory_;
    uint16_t progressSteps_ = 20;
    std::vector<std::unique_ptr<TTablePassword>> passwords_;
    bool forceBufferFlush_ = false;
    bool strictChangeDetection_ = false;
    uint8_t lockRetryCount_ = 15;
    uint16_t lockWaitTime_ = 100;
    TLockProtocol lockProtocol_ = TLockProtocol::lpPessimistic;
    bool remote_ = false;
    bool noCompression_ = true;
    bool connected_ = false;
    bool loggedIn_ = false;
    bool connecting_ = false;
    int32_t sessionId_ = 0;
    int64_t serverVersion_ = 0;
    std::string remotePassword_;
    TLoginHandler loginHandler_;
    TTraceHandler traceHandler_;
    TRemoteSocket socket_;
    // Request and reply, each a frame: header then payload.
    std::vector<uint8_t> request_;
    int32_t requestLength_ = RemoteHeaderSize;
    int16_t requestCode_ = 0;
    size_t requestWritten_ = 0;
    std::vector<uint8_t> reply_;
    int32_t replyPosition_ = RemoteHeaderSize;
};


} // namespace tarn
