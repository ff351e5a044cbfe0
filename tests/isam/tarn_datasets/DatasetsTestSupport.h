// What the dataset component tests share: a scratch folder opened as a
// database component of the default session, table components on it, and
// sqlite3 run on the same rows as the oracle.
#pragma once

#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnSession.h"
#include "isam/dataset/TarnTable.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"

#include <fstream>
#include <memory>
#include <string>

namespace tarn::test {

using tavix::db::TFieldType;
using tavix::db::TIndexOption;
using tavix::db::TIndexOptions;
using tavix::sys::Variant;

class TDatasetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Database = std::make_unique<TTarnDatabase>(&Owner);
        Database->SetDatabaseName("dbTest");
        Database->SetDirectory(Folder.Path());
        Database->SetConnected(true);
    }
    void TearDown() override
    {
        Tables.clear();
        Database.reset();
    }

    TTarnTable& MakeTable(const std::string& name, const std::string& database = "dbTest")
    {
        Tables.push_back(std::make_unique<TTarnTable>(&Owner));
        TTarnTable& table = *Tables.back();
        table.SetName(name);
        table.SetDatabaseName(database);
        table.SetTableName(name);
        return table;
    }

    // Runs the SQL through the sqlite3 program and answers its output.
    std::string Sqlite(const std::string& sql)
    {
        const std::string script = Folder.File("oracle.sql");
        std::ofstream(script) << sql;
        TCommandResult result =
            RunCommand("sqlite3 " + Quoted(Folder.File("oracle.db")) + " < " + Quoted(script));
        EXPECT_EQ(result.ExitCode, 0) << result.Output;
        return result.Output;
    }
    int SqliteCount(const std::string& where, const std::string& table = "T")
    {
        return std::stoi(Sqlite("SELECT COUNT(*) FROM " + table + " WHERE " + where + ";"));
    }

    TTablesFolder Folder;
    TTarnComponentOwner Owner;
    std::unique_ptr<TTarnDatabase> Database;
    std::vector<std::unique_ptr<TTarnTable>> Tables;
};

// The message of the exception the body raises ("" for none).
inline std::string MessageOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

} // namespace tarn::test
