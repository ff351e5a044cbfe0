// The driver pack's connection and query: the protocol picks the binding,
// the binding does the talking.
#include "platform/access/driverpack/ZConnection.h"

#include "platform/access/Drivers.h"
#include "platform/access/driverpack/Protocols.h"
#include "platform/db/DBError.h"

#include <algorithm>
#include <cstdlib>

namespace tavix::access::driverpack {

// Ties queries to a server connection that opens on demand. Connect turns the protocol name into a
// binding, checks that the build has it and keeps the connection it opens. ExecSQL and
// InternalOpen ask for that connection at each run, connecting first if needed, so a query picks
// up a reconnect. Connection and query hold plain pointers to each other, which SetConnection and
// the two destructors keep in step.
TZConnection::~TZConnection()
{
    // A query may outlive its connection. With the pointer cleared, CheckZConnection raises and
    // the query's destructor does not reach into a destroyed list.
    for (TZQuery* query : queries_)
        query->zconnection_ = nullptr;
}

void TZConnection::Connect()
{
    if (connection_)
        return;
    const std::string binding = BindingOfProtocol(Protocol);
    if (binding.empty())
        tavix::db::DatabaseError("Unknown protocol '" + Protocol + "'");
    if (!HasSqlBinding(binding))
        tavix::db::DatabaseError("The protocol '" + Protocol + "' needs the " + binding +
                                 " binding, which this build does not have");
    TConnectionParams params;
    params.Host = HostName;
    params.Port = Port;
    params.User = User;
    params.Password = password_;
    params.Database = Database;
    for (const std::string& line : Properties)
        if (line.rfind("dialect=", 0) == 0)
            params.SqlDialect = std::atoi(line.c_str() + 8);
    connection_ = OpenSqlConnection(binding, params);
}

void TZConnection::Disconnect()
{
    for (TZQuery* query : queries_)
        query->Close();
    connection_.reset();
}

std::shared_ptr<TSqlConnection> TZConnection::Connection()
{
    Connect();
    return connection_;
}

TZQuery::~TZQuery()
{
    SetConnection(nullptr);
}

void TZQuery::SetConnection(TZConnection* connection)
{
    if (connection == zconnection_)
        return;
    // The query is closed while it is still linked to the connection its rows came from; only then
    // is it moved to the other list.
    Close();
    if (zconnection_) {
        auto& list = zconnection_->queries_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    zconnection_ = connection;
    if (zconnection_)
        zconnection_->queries_.push_back(this);
}

TZConnection& TZQuery::CheckZConnection() const
{
    if (!zconnection_)
        tavix::db::DatabaseError("Missing Connection", Name());
    return *zconnection_;
}

void TZQuery::ExecSQL()
{
    UseConnection(CheckZConnection().Connection());
    TSqlQuery::ExecSQL();
}

void TZQuery::InternalOpen()
{
    UseConnection(CheckZConnection().Connection());
    TSqlQuery::InternalOpen();
}

} // namespace tavix::access::driverpack
