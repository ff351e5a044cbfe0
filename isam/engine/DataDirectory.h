// TDataDirectory: one open database of an engine session, a disk folder or
// the in-memory database "Memory". The session creates directories and
// counts their users; the directory names its database in error messages.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

class TDataSession;

extern const char* const MemoryDatabaseName; // "Memory"

class TDataDirectory {
public:
    // `path` ends with a separator, or is empty for the in-memory database
    // and for databases on a server.
    TDataDirectory(TDataSession& session, const std::string& name, const std::string& path);
    TDataDirectory(const TDataDirectory&) = delete;
    TDataDirectory& operator=(const TDataDirectory&) = delete;

    TDataSession& Session() const { return session_; }
    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }
    // The in-memory database: named "Memory" (any case); its files live in
    // the process's file registry.
    bool IsMemory() const;

    // The server's handle of a remote database; 0 for local ones.
    int32_t RemoteHandle = 0;

    int16_t ReferenceCount() const { return referenceCount_; }
    void AddReference();
    // Never below 0.
    void ReleaseReference();

    bool InTransaction() const { return inTransaction_; }

    // The database as error messages name it: the name for a remote or
    // server-mode session, else the path.
    std::string GetDatabaseName() const;

private:
    TDataSession& session_;
    std::string name_;
    std::string path_;
    int16_t referenceCount_ = 0;
    bool inTransaction_ = false;
};

} // namespace tarn
