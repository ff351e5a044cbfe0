// The export wizard over a large server result opens without reading the
// rows: only the rows the grid shows have come from the server when its
// first page is up and when it is left; an export reads them when it runs.
#include "app/server_datasources/ServerWindows.h"

#include "app/handoffs/ExportHandoff.h"
#include "app/handoffs/Handoffs.h"
#include "platform/db/CachedDataSet.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/SynEdit.h"

#include <QDialog>

using namespace tavix::app;
using namespace tavix::app::server_test;

namespace {

// Must be more rows than the grid reads to fill itself; the test asserts this before it relies on
// it.
constexpr int kRows = 5000;

class ServersWhileRunningExportReading : public ::testing::TestWithParam<TServer> {
protected:
    void SetUp() override
    {
        if (!Configured(GetParam()))
            GTEST_SKIP() << ServerName(GetParam()) << " service not started";
        // Changes the program-wide handoffs, which TearDown puts back from the copy in Saved.
        InstallExportHandoff();
        Name = OwnName(GetParam(), "bigexport");
        OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
        const std::string rows = std::to_string(kRows);
        // Both servers generate ids 1 to 5000 themselves. MariaDB does it by recursion, one step
        // for each row: it starts at 1 and adds while n is below 5000. The session's limit is
        // therefore set well above 5000, as a lower one could cut the rows short.
        Oracle(GetParam(),
               "CREATE TABLE " + Name + " (id INTEGER NOT NULL PRIMARY KEY, note VARCHAR(20));\n"
                   + (GetParam() == TServer::PostgreSQL
                          ? "INSERT INTO " + Name + " SELECT n, 'row ' || n FROM generate_series(1, " + rows + ") n;"
                          : "SET SESSION max_recursive_iterations = 100000;\nINSERT INTO " + Name
                                + " WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + rows
                                + ") SELECT n, CONCAT('row ', n) FROM s;"));
    }
    void TearDown() override
    {
        Handoffs() = Saved;
        if (!Name.empty())
            OracleQuietly(GetParam(), "DROP TABLE " + Name + ";");
    }

    // Copied when the fixture is constructed, thus before SetUp installs the export handoff, and
    // valid for TearDown even when the test is skipped.
    THandoffs Saved = Handoffs();
    std::string Name;
};

TEST_P(ServersWhileRunningExportReading, TheWizardOpensWithoutReadingTheResult)
{
    TServerWindow window(GetParam());
    window.Window->memoSQL->SetText(QString::fromStdString("SELECT * FROM " + Name));
    {
        tavix::ui::DialogScript dialogs;
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "", tavix::ui::TModalResult::mrOk);
        window.Window->ExecuteSQL();
    }
    // The row count is taken from the cached dataset, where it grows as rows are read from the
    // server.
    auto* query = dynamic_cast<tavix::db::TCachedDataSet*>(window.Query);
    ASSERT_TRUE(query && query->Active());
    const int shown = query->RowCount();
    // With everything read already, the later comparisons would prove nothing.
    ASSERT_LT(shown, kRows);
    // No row count can be -1, so the check below also fails if the wizard never opened.
    int readAtFirstPage = -1;
    {
        tavix::ui::DialogScript dialogs;
        // Runs while the wizard stands on its first page. Rejecting it brings up the abort
        // question, which is why that answer is scripted before the export starts.
        dialogs.ExpectWindow("frmKVEWizard", [&](QDialog& dialog) {
            readAtFirstPage = query->RowCount();
            dialog.reject();
        });
        dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtConfirmation, "Abort wizard?", tavix::ui::TModalResult::mrYes);
        window.Window->frameSQLData->dbgDataExportData(nullptr);
    }
    EXPECT_EQ(readAtFirstPage, shown);
    // Leaving the wizard must not have read further rows either.
    EXPECT_EQ(query->RowCount(), shown);
}

INSTANTIATE_TEST_SUITE_P(ServersWhileRunning, ServersWhileRunningExportReading,
                         ::testing::Values(TServer::PostgreSQL, TServer::MariaDB),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

} // namespace
