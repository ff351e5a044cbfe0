// Connecting by provider, the property collection, the catalog lists and
// schema rowsets, and the links that tie datasets to their connection.
#include "platform/access/ado/Connection.h"

#include "platform/access/Drivers.h"
#include "platform/access/ado/AdoMessages.h"
#include "platform/access/ado/DataSets.h"
#include "platform/access/core/SqlError.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"

#include <sqlext.h>

#include <algorithm>

namespace tavix::access::ado {

namespace {

// The version statement of a native route's server.
std::string VersionSql(const std::string& binding)
{
    if (binding == "postgresql")
        return "SHOW server_version";
    if (binding == "mysql")
        return "SELECT VERSION()";
    // The provider table names three native bindings, so what reaches this line is "freetds".
    return "SELECT @@VERSION";
}

std::string DbmsName(const std::string& binding)
{
    if (binding == "postgresql")
        return "PostgreSQL";
    if (binding == "mysql")
        return "MySQL";
    return "Microsoft SQL Server";
}

} // namespace

TADOConnection::TADOConnection() = default;

// Datasets may outlive the connection. Clearing their back pointers keeps ~TADOLink and
// SetConnection from reaching into a dataSets_ list that is gone.
TADOConnection::~TADOConnection()
{
    for (TADOLink* link : dataSets_)
        link->connection_ = nullptr;
}

void TADOConnection::SetConnectionString(const std::string& text)
{
    // The comparison is exact: the same text leaves an open connection alone, while a change of
    // key order or letter case closes it.
    if (text == connectionString_)
        return;
    Close();
    connectionString_ = text;
}

std::string TADOConnection::Provider() const
{
    // route_ is set once a connect has succeeded and is not cleared by Close, so it counts only
    // while connected.
    if (Connected())
        return route_.ProviderName;
    // Asking for the provider must not raise over a string that does not parse; such a string
    // answers "".
    try {
        return TConnectionString::Parse(connectionString_).Value("Provider");
    } catch (const tavix::db::EDatabaseError&) {
        return {};
    }
}

void TADOConnection::Open(const TADOLink* keep)
{
    // Repeated calls cost nothing while the link holds, so each user of the connection may call
    // Open first.
    if (connection_ && !connection_->Lost())
        return;
    if (connection_) {
        // The datasets still open read from the broken link.
        for (TADOLink* link : dataSets_)
            if (link != keep)
                link->owner_.Close();
        // Dropped before the new attempt: if that fails, Connected() answers false instead of
        // showing the broken link.
        connection_.reset();
        properties_.clear();
    }
    const TConnectionString text = TConnectionString::Parse(connectionString_);
    const TAdoRoute route = RouteProvider(text.Value("Provider"));
    // Declared outside the try so that the handler below can look for it in the message.
    std::string password;
    try {
        if (route.Kind == TAdoRouteKind::arOdbc) {
            const odbc::TOdbcConnectParams params = OdbcParams(text);
            password = params.Password;
            connection_ = odbc::Connect(params);
        } else {
            const TConnectionParams params = NativeParams(text);
            password = params.Password;
            if (!HasSqlBinding(route.Binding))
                tavix::db::DatabaseError("The provider '" + text.Value("Provider") + "' needs the " + route.Binding
                                         + " binding, which this build does not have");
            connection_ = OpenSqlConnection(route.Binding, params);
        }
    } catch (const ESqlError&) {
        // The bindings mask the password in what the server says.
        throw;
    } catch (const std::exception& failure) {
        const std::string message = failure.what();
        // A message without the password is rethrown as it is, keeping its exception type; only
        // one that holds it is replaced by a masked database error.
        if (password.empty() || message.find(password) == std::string::npos)
            throw;
        tavix::db::DatabaseError(MaskSecret(message, password));
    }
    route_ = route;
    // A connection whose properties cannot be read is dropped again, so a failed Open leaves the
    // object unconnected.
    try {
        ReadProperties(password);
    } catch (...) {
        connection_.reset();
        throw;
    }
    // Set after ReadProperties, so a link that breaks while the properties are read raises from
    // Open without running OnConnectionLost.
    connection_->OnLost = [this] {
        if (OnConnectionLost)
            OnConnectionLost();
    };
    // Runs last, when the route, the properties and the loss handler are in place, so the handler
    // can already use the connection.
    if (AfterConnect)
        AfterConnect();
}

void TADOConnection::Close()
{
    // The datasets close while the connection still exists. Closing one must not detach its link,
    // since that would change the list being walked.
    for (TADOLink* link : dataSets_)
        link->owner_.Close();
    connection_.reset();
    properties_.clear();
}

// Expects connection_ and route_ to be set. An ODBC driver answers for itself through its
// information calls; for a native binding the list is put together from the route, a version
// statement and the connection string.
void TADOConnection::ReadProperties(const std::string& password)
{
    properties_.clear();
    properties_.push_back({"Provider Name", route_.ProviderName});
    if (route_.Kind == TAdoRouteKind::arOdbc) {
        TSqlConnection& connection = *connection_;
        properties_.push_back({"DBMS Name", odbc::ConnectionInfo(connection, SQL_DBMS_NAME)});
        properties_.push_back({"DBMS Version", odbc::ConnectionInfo(connection, SQL_DBMS_VER)});
        properties_.push_back({"Data Source Name", odbc::ConnectionInfo(connection, SQL_DATA_SOURCE_NAME)});
        properties_.push_back({"Current Catalog", odbc::ConnectionInfo(connection, SQL_DATABASE_NAME)});
        properties_.push_back({"User Name", odbc::ConnectionInfo(connection, SQL_USER_NAME)});
    } else {
        const TConnectionParams params = NativeParams(TConnectionString::Parse(connectionString_));
        std::string version;
        const std::vector<TSqlRow> rows = connection_->Query(VersionSql(route_.Binding));
        // A server that returns no row leaves the version empty rather than failing the connect.
        if (!rows.empty() && !rows.front().empty())
            version = rows.front().front().AsString();
        properties_.push_back({"DBMS Name", DbmsName(route_.Binding)});
        properties_.push_back({"DBMS Version", version});
        properties_.push_back({"Data Source Name", connection_->Description()});
        properties_.push_back({"Current Catalog", params.Database});
        properties_.push_back({"User Name", params.User});
    }
    if (!password.empty())
        properties_.push_back({"Password", "***"});
}

// Opens without a dataset to keep, so replacing a lost link here closes all the datasets. The
// reference holds until the connection is closed or replaced.
TSqlConnection& TADOConnection::CheckConnected()
{
    Open();
    return *connection_;
}

void TADOConnection::GetTableNames(std::vector<std::string>& list, bool systemTables)
{
    TSqlConnection& connection = CheckConnected();
    list = connection.TableNames(systemTables);
    // The native bindings list views apart (the ODBC one lists them with
    // the tables; the duplicates go below).
    for (std::string& view : connection.ViewNames())
        list.push_back(std::move(view));
    // std::unique drops only neighbours that are equal, so the sort has to come first: tables B, V
    // and view V give B, V, V and then B, V.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

void TADOConnection::GetProcedureNames(std::vector<std::string>& list)
{
    list = CheckConnected().ProcedureNames();
}

void TADOConnection::OpenSchema(TSchemaInfo schema, const std::vector<Variant>& restrictions, const Variant& schemaID,
                                TADODataSet& dataSet)
{
    // Closed before the checks, so the dataset ends up closed also when the request is refused.
    dataSet.Close();
    if (!schemaID.IsClear() && !schemaID.AsString().empty())
        tavix::db::DatabaseError(msgNotCapable);
    TSqlConnection& connection = CheckConnected();
    // SetRowset defines the fields and stores the rows that Open then serves.
    dataSet.SetRowset(BuildSchemaRowset(connection, route_, schema, restrictions));
    dataSet.Open();
}

// Takes the link off the connection's list, which holds bare pointers and would otherwise keep one
// to a destroyed dataset.
TADOLink::~TADOLink()
{
    if (connection_) {
        auto& links = connection_->dataSets_;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
}

// Keeps both sides in step: a link stands in dataSets_ of exactly the connection it points to.
// Null detaches it.
void TADOLink::SetConnection(TADOConnection* connection)
{
    if (connection == connection_)
        return;
    // The owner closes while it is still tied to the old connection; setting the same connection
    // again returned above and leaves it open.
    owner_.Close();
    if (connection_) {
        auto& links = connection_->dataSets_;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
    connection_ = connection;
    if (connection_)
        connection_->dataSets_.push_back(this);
}

std::shared_ptr<TSqlConnection> TADOLink::Reconnect()
{
    if (!connection_)
        return nullptr;
    // Naming itself as the one to keep spares the owner when Open closes the datasets of a lost
    // link. Unlike Connect, a missing connection gives null here, not an error.
    connection_->Open(this);
    return connection_->Connection();
}

std::shared_ptr<TSqlConnection> TADOLink::Connect()
{
    if (!connection_)
        tavix::db::DatabaseError("Missing Connection or ConnectionString", owner_.Name());
    connection_->Open();
    return connection_->Connection();
}

} // namespace tavix::access::ado
