// The ADO datasets: TADOTable shows one table by name, TADOQuery runs SQL,
// both on a TADOConnection they connect when they open; TADODataSet holds a
// schema rowset the connection hands it.
#pragma once

#include "platform/access/ado/Connection.h"
#include "platform/access/core/SqlDataSet.h"
#include "platform/access/core/SqlTable.h"

namespace tavix::access::ado {

class TADOTable : public TSqlTable {
public:
    TADOTable() : link_(*this) {}
    TADOConnection* Connection() const { return link_.Connection(); }
    void SetConnection(TADOConnection* connection) { link_.SetConnection(connection); }

    // On an open table a provider that cannot reorder its rowset refuses
    // with ADO's "Operation is not allowed when the object is open.";
    // otherwise as the table dataset (an open table reopens in the order).
    void SetIndexName(const std::string& name);
    void SetIndexFieldNames(const std::string& names);

protected:
    void InternalOpen() override;
    std::shared_ptr<TSqlConnection> Reconnect() override { return link_.Reconnect(); }

private:
    void CheckReorder();
    TADOLink link_;
};

class TADOQuery : public TSqlQuery {
public:
    TADOQuery() : link_(*this) {}
    TADOConnection* Connection() const { return link_.Connection(); }
    void SetConnection(TADOConnection* connection) { link_.SetConnection(connection); }
    // Connects first, then runs the statement once.
    void ExecSQL();

protected:
    void InternalOpen() override;

private:
    TADOLink link_;
};

class TADODataSet : public tavix::db::TCachedDataSet {
public:
    TADODataSet();
    // Closes, then takes the rowset's columns and rows for the next open.
    void SetRowset(TSchemaRowset rowset);

protected:
    void InternalOpen() override;
    bool FetchMoreRows() override;

private:
    TSchemaRowset rowset_;
    bool pending_ = false;
};

} // namespace tavix::access::ado
