// Connection settings of the test services and the oracle clients.
#include "access/ServerSupport.h"

#include "platform/access/Drivers.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tavix::test {

namespace {

// An unset variable and an empty one both come back as an empty string, because a std::string must
// not be built from a null pointer.
std::string Env(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

} // namespace

const char* KindName(ServerKind kind)
{
    return kind == ServerKind::PostgreSQL ? "postgresql" : "mysql";
}

std::optional<tavix::access::TConnectionParams> ServerParams(ServerKind kind)
{
    std::string prefix = kind == ServerKind::PostgreSQL ? "TAVIX_PG_" : "TAVIX_MARIADB_";
    // The host alone decides whether a server counts as configured. A missing port passes through
    // atoi as 0.
    if (Env(prefix + "HOST").empty())
        return std::nullopt;
    tavix::access::TConnectionParams params;
    params.Host = Env(prefix + "HOST");
    params.Port = std::atoi(Env(prefix + "PORT").c_str());
    params.User = Env(prefix + "USER");
    params.Password = Env(prefix + "PASSWORD");
    params.Database = Env(prefix + "DATABASE");
    params.ConnectTimeout = 10;
    return params;
}

std::shared_ptr<tavix::access::TSqlConnection> ConnectTo(ServerKind kind)
{
    auto params = ServerParams(kind);
    // The optional is dereferenced unchecked here and in OracleQuery, so callers must first see
    // that ServerParams(kind) holds a value.
    return tavix::access::OpenSqlConnection(KindName(kind), *params);
}

std::string OracleQuery(ServerKind kind, const std::string& sql, const std::map<std::string, std::string>& variables)
{
    auto params = *ServerParams(kind);
    ProgramOptions options;
    std::vector<std::string> arguments;
    std::string program;
    if (kind == ServerKind::PostgreSQL) {
        program = "psql";
        // ON_ERROR_STOP makes psql exit nonzero at the first failing statement, which the exit
        // status check below relies on; -X keeps a personal psqlrc from altering the output.
        arguments = {"-X", "-q", "-t", "-A", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-h", params.Host, "-p",
                     std::to_string(params.Port), "-U", params.User, "-d", params.Database};
        for (const auto& [name, value] : variables) {
            arguments.push_back("-v");
            arguments.push_back(name + "=" + value);
        }
        options.Input = sql;
    } else {
        program = "mariadb";
        arguments = {"--no-defaults", "-N", "-B", "-h", params.Host, "-P", std::to_string(params.Port), "-u",
                     params.User, params.Database};
        options.Environment["MYSQL_PWD"] = params.Password;
        std::string prefix;
        for (const auto& [name, value] : variables) {
            // Values become quoted literals in SET statements that run ahead of the query in the
            // same session: O'Brien is sent as 'O\'Brien'.
            std::string escaped;
            for (char c : value) {
                if (c == '\'' || c == '\\')
                    escaped += '\\';
                escaped += c;
            }
            prefix += "SET @" + name + " = '" + escaped + "';\n";
        }
        options.Input = prefix + sql;
    }
    ProgramRun run = RunProgram(program, arguments, options);
    EXPECT_EQ(run.ExitStatus, 0) << program << " failed: " << run.ErrorOutput;
    std::string output = run.Output;
    // Strips every trailing newline, so "1\n2\n" returns "1\n2"; empty rows at the end of a result
    // vanish too.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

} // namespace tavix::test
