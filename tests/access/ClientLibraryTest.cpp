// Client libraries are loaded on the first connect of their kind: a
// missing one fails only its kind, naming its soname; the program itself
// links none of them. Also the pieces of the cursor interface that need no
// server: marker scanning and quoting.
#include "access/ServerSupport.h"

#include "platform/access/Drivers.h"
#include "platform/access/core/SqlError.h"
#include "platform/access/core/SqlParamScanner.h"
#include "platform/access/mysql/MySqlClient.h"
#include "platform/access/pg/PgClient.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tavix::test {
namespace {

using namespace tavix::access;

// Tests what the client side settles by itself: a PostgreSQL connect under a library name that
// does not exist, the libraries the built binaries list, and the text helpers for markers,
// keywords, secrets and descriptions. The library name behind pg::ClientLibrary is shared by later
// connects, so the first test saves it, swaps it, and puts it back on each path it expects before
// it connects to PostgreSQL again. Connects to real servers happen only where their settings are
// present.
TEST(AccessSqlClientLibrary, AMissingLibraryFailsOnlyItsKind)
{
    const std::string missing = "libtavix-missing-client.so.9";
    std::string saved = pg::ClientLibrary();
    pg::SetClientLibrary(missing);
    TConnectionParams params;
    params.Host = "127.0.0.1";
    params.Port = 1;
    params.Password = "never-shown-S3cret";
    try {
        OpenSqlConnection("postgresql", params);
        // FAIL returns from the test at once, so the saved name has to be put back before it.
        pg::SetClientLibrary(saved);
        FAIL() << "a missing library connected";
    } catch (const EClientLibraryError& error) {
        std::string message = error.what();
        EXPECT_NE(message.find(missing), std::string::npos) << message;
        EXPECT_EQ(message.find("never-shown"), std::string::npos) << message;
    }
    // The other kind is untouched.
    if (ServerParams(ServerKind::MariaDB)) {
        // Runs while the missing PostgreSQL name is still in force; after the restore it would
        // prove nothing.
        EXPECT_NO_THROW(ConnectTo(ServerKind::MariaDB));
    }
    pg::SetClientLibrary(saved);
    if (ServerParams(ServerKind::PostgreSQL)) {
        EXPECT_NO_THROW(ConnectTo(ServerKind::PostgreSQL));
    }
}

TEST(AccessSqlClientLibrary, TheProgramLinksNoClientLibrary)
{
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    // The first parent_path drops the file name and the next two climb two directories:
    // build/tests/access/t leads to build/app/tavix.
    std::filesystem::path program = self.parent_path().parent_path().parent_path() / "app" / "tavix";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    for (const auto& binary : {program, self}) {
        ProgramRun run = RunProgram("ldd", {binary.string()});
        ASSERT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
        // Names are searched without a suffix, so libpq also finds libpq.so.5.
        for (const char* library : {"libpq", "libmariadb", "libmysqlclient", "libsybdb"})
            EXPECT_EQ(run.Output.find(library), std::string::npos) << binary << " links " << library;
    }
}

TEST(AccessSqlClientLibrary, MarkersOutsideQuotesAndCommentsOnly)
{
    struct Case {
        const char* sql;
        // Two flags by position. With the first, a backslash keeps the next quote from ending a
        // string; with the second, square brackets quote too.
        TQuoteRules rules;
        const char* text;
        // One entry per marker in order, repeats and letter case kept; a bare ? gives an empty
        // name.
        std::vector<std::string> markers;
    };
    const std::vector<Case> cases = {
        {"SELECT * FROM t WHERE a = :a AND b = :b OR a = :A", {}, "SELECT * FROM t WHERE a = $1 AND b = $2 OR a = $3",
         {"a", "b", "A"}},
        {"SELECT ':no', \":no\", x::int, ? -- :no\n/* :no ? */", {}, "SELECT ':no', \":no\", x::int, $1 -- :no\n/* :no ? */",
         {""}},
        {"SELECT $$ :no ? $$, $t$ :no $t$, :yes", {}, "SELECT $$ :no ? $$, $t$ :no $t$, $1", {"yes"}},
        {"SELECT 'it\\' :in', :out", {true, false}, "SELECT 'it\\' :in', $1", {"out"}},
        {"SELECT 'it\\', :out", {}, "SELECT 'it\\', $1", {"out"}},
        {"SELECT [a :b], `c :d`, :e", {false, true}, "SELECT [a :b], `c :d`, $1", {"e"}},
        {"SELECT [a]]' :b], ':c', ?", {false, true}, "SELECT [a]]' :b], ':c', $1", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // The callback gets a zero-based index, so the first marker, 0, becomes $1.
        TScannedSql scanned = ScanParameters(c.sql, [](int i) { return "$" + std::to_string(i + 1); }, c.rules);
        EXPECT_EQ(scanned.Text, c.text);
        EXPECT_EQ(scanned.Markers, c.markers);
    }
    EXPECT_EQ(LeadingKeyword("  /* x */ -- y\n ( select 1)"), "SELECT");
}

TEST(AccessSqlClientLibrary, SecretsAreMaskedAndDescriptionsOmitThem)
{
    EXPECT_EQ(MaskSecret("failed for pw s3cr3t and s3cr3t", "s3cr3t"), "failed for pw **** and ****");
    // An empty secret must change nothing, although an empty search text matches at every
    // position.
    EXPECT_EQ(MaskSecret("nothing", ""), "nothing");
    TConnectionParams params;
    params.Host = "db.example";
    params.Port = 5432;
    params.User = "ann";
    params.Password = "hunter2";
    params.Database = "sales";
    EXPECT_EQ(params.Description(), "ann@db.example:5432/sales");
}

} // namespace
} // namespace tavix::test
