// The ODBC services' oracles, run as outside programs.
#include "OdbcSupport.h"

#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace odbc_test {

namespace {

// Empty lines are dropped, so the newline at the end of an output adds no row. A row made of a
// single NULL is kept, because the clients print it as <null>.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // getline yields no part after a final separator: "a|b|" would give only a and b. Adding the
    // empty part keeps the number of fields equal to the number of columns.
    if (!line.empty() && line.back() == separator)
        parts.emplace_back();
    return parts;
}

} // namespace

std::string Env(const char* name)
{
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    // Unset and empty therefore look alike to the callers.
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool ServicesConfigured()
{
    return !Env("ODBCSYSINI").empty() && !Env("TAVIX_ODBC_SQLITE_FILE").empty();
}

std::vector<std::string> OdbcinstNames(const std::string& option)
{
    // odbcinst prints each name in brackets on its own line. "[tavix_pg]" has 10 characters, and
    // substr(1, 8) leaves tavix_pg; other lines, and "[]", are ignored.
    auto run = tavix::test::RunProgram("odbcinst", {"-q", option});
    EXPECT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    std::vector<std::string> names;
    for (const std::string& line : Lines(run.Output))
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            names.push_back(line.substr(1, line.size() - 2));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> IsqlTables(const std::string& dsn)
{
    tavix::test::ProgramOptions options;
    // In batch mode isql reads its commands from the input, and "help" without a name lists the
    // tables.
    options.Input = "help\n";
    auto run = tavix::test::RunProgram("isql", {"-b", "-d|", dsn}, options);
    EXPECT_EQ(run.ExitStatus, 0) << run.Output << run.ErrorOutput;
    std::vector<std::string> names;
    // TABLE_CAT|TABLE_SCHEM|TABLE_NAME|TABLE_TYPE|REMARKS
    for (const std::string& line : Lines(run.Output)) {
        // A line with fewer than four fields is no table row, and the size is tested before
        // fields[3] is read. Only system tables are filtered out, so views stay in the list.
        auto fields = Split(line, '|');
        if (fields.size() >= 4 && fields[3] != "SYSTEM TABLE")
            names.push_back(fields[2]);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> SqliteRows(const std::string& file, const std::string& sql)
{
    // Other tests write the same file at the same time: wait for their locks.
    auto run = tavix::test::RunProgram("sqlite3", {"-cmd", ".timeout 10000", "-separator", "\t", "-nullvalue", "<null>",
                                                   file, sql});
    EXPECT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    return Lines(run.Output);
}

std::vector<std::string> PsqlRows(const std::string& sql)
{
    tavix::test::ProgramOptions options;
    // The SQL goes in through the input, and psql also sends a last statement that lacks its
    // semicolon. When reading this way it would end with status 0 even after a failed statement;
    // ON_ERROR_STOP makes the failure show in the status checked below.
    options.Input = sql;
    auto run = tavix::test::RunProgram("psql", {"-X", "-A", "-t", "-F", "\t", "-P", "null=<null>", "-v",
                                                "ON_ERROR_STOP=1", "-h", Env("TAVIX_PG_HOST"), "-p",
                                                Env("TAVIX_PG_PORT"), "-U", Env("TAVIX_PG_USER"), "-d",
                                                Env("TAVIX_ODBC_PG_DATABASE")},
                                       options);
    EXPECT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    return Lines(run.Output);
}

} // namespace odbc_test
