// The datasource windows over the three test servers, opened the way the
// opening routine opens them: the ADO window with the PostgreSQL and the
// MySQL providers, and the InterBase window on Firebird. Each comes with
// its server's own client (psql, mariadb, isql-fb) as the oracle, and
// table names of this process so parallel runs keep apart.
#pragma once

#include "access/ServerSupport.h"
#include "app/datasources/ChildADO.h"
#include "app/datasources/ChildIB.h"
#include "app/app_interbase/IBSupport.h"
#include "app/datasources/frameData.h"
#include "controls/GridColumns.h"
#include "controls/KVDBGrid.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QComboBox>
#include <QListWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavix::app::server_test {

enum class TServer { PostgreSQL, MariaDB, Firebird };

inline const char* ServerName(TServer server)
{
    switch (server) {
    case TServer::PostgreSQL: return "PostgreSQL";
    case TServer::MariaDB: return "MariaDB";
    default: return "Firebird";
    }
}

inline std::string EnvText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline bool Configured(TServer server)
{
    switch (server) {
    case TServer::PostgreSQL: return !EnvText("TAVIX_PG_HOST").empty();
    case TServer::MariaDB: return !EnvText("TAVIX_MARIADB_HOST").empty();
    default: return ib_test::ServiceConfigured();
    }
}

// A name of this process's own; Firebird folds unquoted names to capitals.
inline std::string OwnName(TServer server, const std::string& stem)
{
    std::string name = "srv_" + stem + "_" + std::to_string(::getpid());
    if (server == TServer::Firebird)
        for (char& c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Runs SQL through the server's own client; its output, rows a line each.
inline std::string Oracle(TServer server, const std::string& sql)
{
    if (server == TServer::Firebird)
        return ib_test::Isql(QString::fromStdString(sql + "\nCOMMIT;\n")).toStdString();
    return tavix::test::OracleQuery(
        server == TServer::PostgreSQL ? tavix::test::ServerKind::PostgreSQL : tavix::test::ServerKind::MariaDB, sql);
}

// SQL that must not stop the test when it fails (dropping what may be absent).
inline void OracleQuietly(TServer server, const std::string& sql)
{
    if (server == TServer::Firebird) {
        ib_test::Isql(QString::fromStdString(sql + "\nCOMMIT;\n"), false, false);
        return;
    }
    tavix::test::ProgramOptions options;
    options.Input = sql;
    if (server == TServer::PostgreSQL) {
        tavix::test::RunProgram("psql", {"-X", "-q", "-h", EnvText("TAVIX_PG_HOST"), "-p", EnvText("TAVIX_PG_PORT"),
                                         "-U", EnvText("TAVIX_PG_USER"), "-d", EnvText("TAVIX_PG_DATABASE")},
                                options);
        return;
    }
    options.Environment["MYSQL_PWD"] = EnvText("TAVIX_MARIADB_PASSWORD");
    tavix::test::RunProgram("mariadb", {"--no-defaults", "-h", EnvText("TAVIX_MARIADB_HOST"), "-P",
                                        EnvText("TAVIX_MARIADB_PORT"), "-u", EnvText("TAVIX_MARIADB_USER"),
                                        EnvText("TAVIX_MARIADB_DATABASE")},
                            options);
}

inline std::string AdoConnectionString(TServer server)
{
    if (server == TServer::PostgreSQL)
        return "Provider=PostgreSQL;Data Source=" + EnvText("TAVIX_PG_HOST") + "," + EnvText("TAVIX_PG_PORT")
               + ";Initial Catalog=" + EnvText("TAVIX_PG_DATABASE") + ";User ID=" + EnvText("TAVIX_PG_USER");
    return "Provider=MySQLProv;Data Source=" + EnvText("TAVIX_MARIADB_HOST") + ":" + EnvText("TAVIX_MARIADB_PORT")
           + ";Initial Catalog=" + EnvText("TAVIX_MARIADB_DATABASE") + ";User ID=" + EnvText("TAVIX_MARIADB_USER")
           + ";Password=\"" + EnvText("TAVIX_MARIADB_PASSWORD") + "\"";
}

// A connected window on the server, its item list filled (nothing opened
// yet beyond what the list's first entry opens).
struct TServerWindow {
    TServer Server;
    std::unique_ptr<TfrmDBChild> Window;
    db::TDataSet* Table = nullptr;
    db::TDataSet* Query = nullptr;

    explicit TServerWindow(TServer server) : Server(server)
    {
        TDBPickItem item;
        if (server == TServer::Firebird) {
            auto window = std::make_unique<TfrmInterbase>();
            item.DBType = dkInterBase;
            item.DBName = ib_test::DatabaseName();
            item.UserName = ib_test::Env("TAVIX_FB_USER");
            item.Password = ib_test::Env("TAVIX_FB_PASSWORD");
            item.SQLDialect = 3;
            window->OpenDatasource(item);
            Table = &window->tblData;
            Query = &window->qrySQL;
            Window = std::move(window);
        } else {
            auto window = std::make_unique<TfrmDBADO>();
            item.DBType = dkADO;
            item.DBName = QString::fromStdString(AdoConnectionString(server));
            window->OpenDatasource(item);
            Table = &window->tblData;
            Query = &window->qrySQL;
            Window = std::move(window);
        }
        Window->SetConnected(true);
    }

    // Lists the tables and opens the named one, as a click on its entry does.
    void Show(const std::string& table)
    {
        Window->cbTypeDBI->setCurrentIndex(0);
        QStringList items;
        Window->FillItemList(0, items, false);
        Window->lbDBIServer->clear();
        Window->lbDBIServer->addItems(items);
        const auto found = Window->lbDBIServer->findItems(QString::fromStdString(table), Qt::MatchFixedString);
        ASSERT_EQ(found.size(), 1) << table;
        Window->lbDBIServer->setCurrentItem(found[0]);
        Window->cbDBIServerChange(Window->lbDBIServer);
    }

    controls::TKVDBColumn* Column(const std::string& field) const
    {
        controls::TKVDBGridColumns& columns = Window->frameTableData->dbgData->Columns();
        for (int i = 0; i < columns.Count(); ++i)
            if (columns[i]->FieldName().compare(QString::fromStdString(field), Qt::CaseInsensitive) == 0)
                return columns[i];
        return nullptr;
    }
};

// One field's values from the first record on.
inline std::vector<std::string> FieldValues(db::TDataSet& dataSet, const std::string& field)
{
    std::vector<std::string> values;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        values.push_back(dataSet.FieldByName(field)->AsString());
    return values;
}

inline const std::vector<TServer>& AllServers()
{
    static const std::vector<TServer> servers = {TServer::PostgreSQL, TServer::MariaDB, TServer::Firebird};
    return servers;
}

} // namespace tavix::app::server_test
