// What the SELECT tests share: the "shop" fixture (tables made by tarnctl
// from the INI definitions and filled from the CSV files that sqlite3 reads
// too), tarnctl sql runs, and the sqlite3 side through Python.
#pragma once

#include "isam/tarn_tables/TablesTestSupport.h"
#include "support/BuildPaths.h"

#include <fstream>
#include <string>

namespace tarn::test::sqlselect {

inline std::string SqlDataPath() { return tavix::test::SourcePath("/tests/data/isam/sql"); }

// A folder holding the fixture's tables; empty text when tarnctl failed.
inline std::string MakeShop(const TTablesFolder& folder)
{
    const std::string fixture = SqlDataPath() + "/shop/";
    for (const char* table : {"CUSTOMERS", "ORDERS", "ITEMS"}) {
        const std::string name = table;
        const TCommandResult created = RunCommand(Quoted(TarnCtlPath()) + " create " + Quoted(folder.Path()) + " " +
                                                  name + " " + Quoted(fixture + name + ".ini") + " </dev/null");
        const TCommandResult filled = RunCommand(Quoted(TarnCtlPath()) + " append " + Quoted(folder.Path()) + " " +
                                                 name + " " + Quoted(fixture + name + ".csv") + " </dev/null");
        if (created.ExitCode != 0 || filled.ExitCode != 0)
            return created.Output + filled.Output;
    }
    return std::string();
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// tarnctl sql on the folder; standard error is left out of the output.
inline TCommandResult TarnSql(const TTablesFolder& scratch, const std::string& database, const std::string& sql,
                              bool live = false)
{
    const std::string file = scratch.File("statement.sql");
    WriteText(file, sql);
    return RunCommand(Quoted(TarnCtlPath()) + " sql " + (live ? "--live " : "") + Quoted(database) + " " +
                      Quoted(file) + " 2>/dev/null </dev/null");
}

inline TCommandResult SqliteSql(const TTablesFolder& scratch, const std::string& fixture, const std::string& sql)
{
    const std::string file = scratch.File("sqlite.sql");
    WriteText(file, sql);
    const std::string dir = SqlDataPath() + "/" + fixture;
    return RunCommand("/usr/bin/python3 " + Quoted(SqlDataPath() + "/sqlite_select.py") + " " +
                      Quoted(dir + "/schema.sql") + " " + Quoted(dir) + " " + Quoted(file));
}

} // namespace tarn::test::sqlselect
