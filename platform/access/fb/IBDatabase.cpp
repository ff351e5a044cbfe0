// The InterBase components: connecting by database name and parameters,
// the explicit transaction, and the datasets that connect on demand.
#include "platform/access/fb/IBDatabase.h"

#include "platform/db/DBError.h"

#include <algorithm>
#include <cctype>

namespace tavix::access::fb {

namespace {

// Gives parameter names one spelling, so lookups ignore case. The cast to unsigned char matters
// because toupper is undefined for negative char values.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// Clears each dataset's back pointer directly instead of going through Rebind. When such a dataset
// is destroyed later, its SetDatabase(nullptr) finds nothing to change and never calls Detach on a
// dead database.
TIBDatabase::~TIBDatabase()
{
    for (tavix::db::TDataSet* dataSet : dataSets_) {
        if (auto* table = dynamic_cast<TIBTable*>(dataSet))
            table->database_ = nullptr;
        else if (auto* query = dynamic_cast<TIBQuery*>(dataSet))
            query->database_ = nullptr;
    }
}

// "user_name" and "USER_NAME" share one entry, and the last value set wins. Open reads the map
// only when it connects, so a change does not touch a live connection.
void TIBDatabase::SetParam(const std::string& name, const std::string& value)
{
    params_[Upper(name)] = value;
}

std::string TIBDatabase::Param(const std::string& name) const
{
    std::string key = Upper(name);
    // The password can be set but not read back here, whatever the case of the name; Open takes it
    // from the map itself.
    if (key == "PASSWORD")
        return {};
    auto found = params_.find(key);
    return found == params_.end() ? std::string() : found->second;
}

// Does nothing while the link is alive, and replaces one that was lost. The dataset passed as keep
// is left open during that replacement, because it is the one asking to reconnect.
void TIBDatabase::Open(const tavix::db::TDataSet* keep)
{
    if (connection_ && !connection_->Lost())
        return;
    if (connection_) {
        // The datasets still open read from the broken link.
        for (tavix::db::TDataSet* dataSet : dataSets_)
            if (dataSet != keep)
                dataSet->Close();
        // Dropped before the new attempt, so if connecting throws, the database is left without a
        // connection and the next Open starts afresh.
        connection_.reset();
    }
    if (DatabaseName.empty())
        tavix::db::DatabaseError("Database name is missing");
    TConnectionParams params;
    params.Database = DatabaseName;
    auto user = params_.find("USER_NAME");
    auto password = params_.find("PASSWORD");
    params.User = user == params_.end() ? std::string() : user->second;
    params.Password = password == params_.end() ? std::string() : password->second;
    params.SqlDialect = SQLDialect;
    connection_ = std::dynamic_pointer_cast<TFbConnection>(Connect(params));
    connection_->OnLost = [this] {
        if (OnConnectionLost)
            OnConnectionLost();
    };
    // Runs after connection_ is set, so a handler that calls Connection() gets the new link.
    if (AfterConnect)
        AfterConnect();
}

void TIBDatabase::Close()
{
    for (tavix::db::TDataSet* dataSet : dataSets_)
        dataSet->Close();
    connection_.reset();
}

std::shared_ptr<TFbConnection> TIBDatabase::Connection()
{
    Open();
    return connection_;
}

void TIBDatabase::Attach(tavix::db::TDataSet* dataSet)
{
    dataSets_.push_back(dataSet);
}

void TIBDatabase::Detach(tavix::db::TDataSet* dataSet)
{
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

// Here current is a reference to the dataset's own database pointer. Moving from A to B closes the
// dataset while it still belongs to A, then takes it off A's list and adds it to B's. Assigning
// the same database again leaves an open dataset open.
void TIBDatabase::Rebind(tavix::db::TDataSet& dataSet, TIBDatabase*& current, TIBDatabase* next)
{
    if (next == current)
        return;
    dataSet.Close();
    if (current)
        current->Detach(&dataSet);
    current = next;
    if (current)
        current->Attach(&dataSet);
}

std::shared_ptr<TFbConnection> TIBDatabase::ConnectionFor(TIBDatabase* database, const std::string& dataSetName)
{
    if (!database)
        tavix::db::DatabaseError("Database not assigned", dataSetName);
    return database->Connection();
}

TFbConnection& TIBTransaction::CheckConnection() const
{
    if (!DefaultDatabase)
        tavix::db::DatabaseError("Transaction has no database");
    return *DefaultDatabase->Connection();
}

bool TIBTransaction::Active() const
{
    // Connected() is tested first because Connection() opens on demand; merely asking for the
    // state must not connect.
    return DefaultDatabase && DefaultDatabase->Connected() && DefaultDatabase->Connection()->InTransaction();
}

void TIBTransaction::StartTransaction()
{
    CheckConnection().StartTransaction();
}

void TIBTransaction::Commit()
{
    CheckConnection().Commit();
}

void TIBTransaction::Rollback()
{
    CheckConnection().Rollback();
}

// Closes the table and removes it from the database's list, which would otherwise keep a dangling
// pointer.
TIBTable::~TIBTable()
{
    SetDatabase(nullptr);
}

void TIBTable::SetDatabase(TIBDatabase* database)
{
    TIBDatabase::Rebind(*this, database_, database);
}

std::shared_ptr<TSqlConnection> TIBTable::Reconnect()
{
    if (!database_)
        return nullptr;
    // Passes itself as keep, so the other datasets are closed but this one is not.
    database_->Open(this);
    return database_->connection_;
}

void TIBTable::InternalOpen()
{
    UseConnection(TIBDatabase::ConnectionFor(database_, Name()));
    TSqlTable::InternalOpen();
}

// Quoting depends on the connection's dialect, so this may connect. It also binds the connection
// that EmptyTable and DeleteTable then use through CheckConnection().
std::string TIBTable::QuotedTableName()
{
    if (!database_)
        tavix::db::DatabaseError("Database not assigned", Name());
    if (TableName().empty())
        tavix::db::DatabaseError("No table name is given", Name());
    UseConnection(TIBDatabase::ConnectionFor(database_, Name()));
    return CheckConnection().Dialect().QuoteIdentifier(TableName());
}

void TIBTable::EmptyTable()
{
    std::string table = QuotedTableName();
    // Noted before Close, which ends the active state. If the DELETE throws, the table stays
    // closed.
    bool wasActive = Active();
    Close();
    CheckConnection().ExecSQL("DELETE FROM " + table);
    if (wasActive)
        Open();
}

void TIBTable::DeleteTable()
{
    std::string table = QuotedTableName();
    Close();
    // A prepared statement holds the table in use: the server refuses the
    // drop until it is released.
    SetCommandText({});
    CheckConnection().ExecSQL("DROP TABLE " + table);
}

TIBQuery::~TIBQuery()
{
    SetDatabase(nullptr);
}

void TIBQuery::SetDatabase(TIBDatabase* database)
{
    TIBDatabase::Rebind(*this, database_, database);
}

// The connection is fetched anew for each run, so a query whose database is closed opens it first.
void TIBQuery::ExecSQL()
{
    UseConnection(TIBDatabase::ConnectionFor(database_, Name()));
    TSqlQuery::ExecSQL();
}

void TIBQuery::InternalOpen()
{
    UseConnection(TIBDatabase::ConnectionFor(database_, Name()));
    TSqlQuery::InternalOpen();
}

} // namespace tavix::access::fb
