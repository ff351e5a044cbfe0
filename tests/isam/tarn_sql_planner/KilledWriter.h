// What the kill sweeps of the changing statements share: a statement run in
// a child process whose n-th write ends it, and the folder put back as the
// pristine copy left it before the next run.
#pragma once

#include "isam/tarn_tables/TablesTestSupport.h"
#include "support/FaultyFiles.h"

#include "isam/sql/QueryStatement.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace tarn::test::sqlplanner {

inline void RunSql(TDatabase& db, const std::string& sql)
{
    TLocalQueryStatement statement(db.Directory);
    statement.Prepare(sql);
    statement.Execute();
}

inline void RestoreFolder(const TTablesFolder& pristine, const TTablesFolder& folder)
{
    for (const std::string& name : folder.Files())
        std::filesystem::remove(folder.File(name));
    for (const std::string& name : pristine.Files())
        std::filesystem::copy_file(pristine.File(name), folder.File(name));
}

// Runs the statement on the folder in a child whose n-th write from the
// start ends it; the child's exit code (2: the statement failed).
inline int RunEndedAtWrite(const TTablesFolder& folder, const std::string& sql, int n)
{
    const pid_t child = fork();
    if (child == 0) {
        try {
            auto plan = std::make_shared<TFaultPlan>();
            plan->EndAt = n;
            TFaultInjection injection(plan);
            TDatabase db(folder.Path());
            RunSql(db, sql);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "writer: %s\n", error.what());
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace tarn::test::sqlplanner
