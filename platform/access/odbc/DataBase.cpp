// The database component: connecting on demand and closing its datasets.
#include "platform/access/odbc/DataBase.h"

#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"

#include <algorithm>

namespace tavix::access::odbc {

TmDataBase::TmDataBase() = default;

// Links may outlive the database; clearing their pointer keeps them from reaching into a destroyed
// object later.
TmDataBase::~TmDataBase()
{
    for (TmDataSetLink* link : dataSets_)
        link->database_ = nullptr;
}

// Setting the same name again keeps the connection open, whereas the setters for user, password
// and parameters close it even for an equal value.
void TmDataBase::SetDatabaseName(const std::string& name)
{
    if (name == params_.DBName)
        return;
    Close();
    params_.DBName = name;
}

void TmDataBase::SetUserName(const std::string& name)
{
    Close();
    params_.User = name;
}

void TmDataBase::SetPassword(const std::string& password)
{
    Close();
    params_.Password = password;
}

void TmDataBase::SetParams(TOdbcAttributes params)
{
    Close();
    params_.Attributes = std::move(params);
}

void TmDataBase::Open(const TmDataSetLink* keep)
{
    if (connection_ && !connection_->Lost())
        return;
    if (connection_) {
        // The datasets still open read from the broken link.
        for (TmDataSetLink* link : dataSets_)
            if (link != keep)
                link->owner_.Close();
        connection_.reset();
    }
    connection_ = Connect(params_);
    // The handler is looked up when the link breaks, so OnConnectionLost may be set or replaced
    // after connecting.
    connection_->OnLost = [this] {
        if (OnConnectionLost)
            OnConnectionLost();
    };
    // Runs with connection_ already set, so a handler can use Connection().
    if (AfterConnect)
        AfterConnect();
}

void TmDataBase::Close()
{
    for (TmDataSetLink* link : dataSets_)
        link->owner_.Close();
    connection_.reset();
}

void TmDataBase::GetTableNames(std::vector<std::string>& list)
{
    Open();
    list = connection_->TableNames(false);
}

TmDataSetLink::~TmDataSetLink()
{
    // The dataset is being destroyed and closes itself; only the database
    // must forget it.
    if (database_) {
        auto& links = database_->dataSets_;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
}

void TmDataSetLink::SetDataBase(TmDataBase* database)
{
    if (database == database_)
        return;
    // Closes while the old database is still set, before the link leaves its list.
    owner_.Close();
    if (database_) {
        auto& links = database_->dataSets_;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
    }
    database_ = database;
    if (database_)
        database_->dataSets_.push_back(this);
}

// Without a database this returns null, where Connect raises.
std::shared_ptr<TSqlConnection> TmDataSetLink::Reconnect()
{
    if (!database_)
        return nullptr;
    database_->Open(this);
    return database_->Connection();
}

std::shared_ptr<TSqlConnection> TmDataSetLink::Connect()
{
    if (!database_)
        tavix::db::DatabaseError("No database is assigned", owner_.Name());
    database_->Open();
    return database_->Connection();
}

} // namespace tavix::access::odbc
