// The driver pack's components: TZConnection opens a server by protocol
// name through the access layers' bindings, TZQuery runs SQL on it and
// TZSQLMetadata names the catalog listing a window reads through it.
#pragma once

#include "platform/access/core/SqlConnection.h"
#include "platform/access/core/SqlDataSet.h"

#include <memory>
#include <string>
#include <vector>

namespace tavix::access::driverpack {

class TZQuery;

enum class TZTransactIsolationLevel { tiNone, tiReadCommitted, tiSerializable };

class TZConnection {
public:
    TZConnection() = default;
    ~TZConnection();
    TZConnection(const TZConnection&) = delete;
    TZConnection& operator=(const TZConnection&) = delete;

    // Changing any connection value of a connected component takes effect on
    // the next Connect only.
    std::string Protocol;
    std::string HostName;
    int Port = 0;
    std::string Database;
    std::string User;
    // Lines "name=value" for the driver, "dialect=N" among them.
    std::vector<std::string> Properties;
    bool AutoCommit = true;
    bool ReadOnly = false;
    TZTransactIsolationLevel TransactIsolationLevel = TZTransactIsolationLevel::tiNone;
    bool SQLHourGlass = false;

    // Write-only: the password is never read back out of the component.
    void SetPassword(const std::string& password) { password_ = password; }

    bool Connected() const { return connection_ != nullptr; }
    // Raises EDatabaseError for a protocol no driver speaks or whose binding
    // is absent, and the binding's error (the server's message, never the
    // password) when the login fails.
    void Connect();
    // Closes the queries on it and drops the connection.
    void Disconnect();
    // The open connection, connecting first.
    std::shared_ptr<TSqlConnection> Connection();

private:
    friend class TZQuery;
    std::string password_;
    std::shared_ptr<TSqlConnection> connection_;
    std::vector<TZQuery*> queries_;
};

enum class TZUpdateMode { umUpdateChanged, umUpdateAll };
enum class TZWhereMode { wmWhereKeyOnly, wmWhereAll };

class TZQuery : public TSqlQuery {
public:
    TZQuery() = default;
    ~TZQuery() override;

    TZConnection* Connection() const { return zconnection_; }
    void SetConnection(TZConnection* connection);
    bool RequestLive = false;
    bool CachedUpdates = false;
    bool ParamCheck = true;
    TZUpdateMode UpdateMode = TZUpdateMode::umUpdateChanged;
    TZWhereMode WhereMode = TZWhereMode::wmWhereKeyOnly;

    // Connects first, then runs the statement once.
    void ExecSQL();

protected:
    void InternalOpen() override;

private:
    friend class TZConnection;
    TZConnection& CheckZConnection() const;
    TZConnection* zconnection_ = nullptr;
};

enum class TZMetadataType { mdTables, mdColumns, mdProcedures };

// What the catalog listing of a window is set to; the window base lists
// nothing through it unless a layer asks.
struct TZSQLMetadata {
    TZConnection* Connection = nullptr;
    TZMetadataType MetadataType = TZMetadataType::mdTables;
};

} // namespace tavix::access::driverpack
