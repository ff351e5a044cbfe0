// TDataSession: one engine session. It owns the settings that govern
// locking, change detection, flushing, caching and progress for everything
// opened through it, the table passwords that unlock encrypted tables, and
// its open databases, which it hands out counted by reference.
#pragma once

#include "isam/engine/DataDirectory.h"
#include "isam/engine/TablePassword.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

enum class TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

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
    // Where temporary files go: the private directory, else the start-up one.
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
    bool RemoteTrace = false;
    // The server as messages name it: RemoteHost, else RemoteAddress.
    std::string GetServerText() const;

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
    size_t DirectoryCount() const { return directories_.size(); }
    TDataDirectory* Directory(size_t i) const { return directories_[i].get(); }

private:
    // Operations that need a server connection fail with the connection
    // error while none is open.
    [[noreturn]] void RaiseNotConnected() const;

    bool serverMode_;
    std::vector<std::unique_ptr<TDataDirectory>> directories_;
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
};

} // namespace tarn
