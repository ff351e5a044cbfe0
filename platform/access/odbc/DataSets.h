// The ODBC pack's datasets: TmTable shows one table by name and TmQuery
// runs SQL, both on a TmDataBase that they connect when they open.
#pragma once

#include "platform/access/core/SqlDataSet.h"
#include "platform/access/core/SqlTable.h"
#include "platform/access/odbc/DataBase.h"

namespace tavix::access::odbc {

class TmTable : public TSqlTable {
public:
    TmTable() : link_(*this) {}
    TmDataBase* DataBase() const { return link_.DataBase(); }
    void SetDataBase(TmDataBase* database) { link_.SetDataBase(database); }

protected:
    void InternalOpen() override;
    std::shared_ptr<TSqlConnection> Reconnect() override { return link_.Reconnect(); }

private:
    TmDataSetLink link_;
};

class TmQuery : public TSqlQuery {
public:
    TmQuery() : link_(*this) {}
    TmDataBase* DataBase() const { return link_.DataBase(); }
    void SetDataBase(TmDataBase* database) { link_.SetDataBase(database); }
    // Connects the database first, then runs the statement once.
    void ExecSQL();

protected:
    void InternalOpen() override;

private:
    TmDataSetLink link_;
};

} // namespace tavix::access::odbc
