// Run on the engine window's Queries page: statements that change rows run
// exactly once (tarnctl counts them), a SELECT fills the SQL grid, a faulty
// statement shows the engine's message; the schema engine's SQL opens the
// same query.
#include "TarnWindowSupport.h"

#include "app/datasources/frameData.h"
#include "controls/KVDBGrid.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/SynEdit.h"

#include <QToolButton>

using namespace tavix::app;
using namespace tavix::app::testing;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Runs SQL through the window's own editor and button and checks the effect in the table files,
// the query and the grid. SetUp makes both tables before it opens the window on them. Run scripts
// the expected box first, then clicks and checks that the box appeared, so each call covers one
// whole execution. Row changes are read back through DumpRows, independently of the window's
// query.
class AppTarnSql : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeSampleTable(Tables.Path(), "CUSTOMER");
        MakeSampleTable(Tables.Path(), "ORDERS");
        Window = OpenWindow(Tables.Path());
    }

    // Types the statement and presses Run, answering the box it shows.
    void Run(const QString& statement, TMsgDlgType box, const QString& text)
    {
        Window->memoSQL->SetLines(statement.split('\n'));
        Dialogs.ExpectMessage(box, text, TModalResult::mrOk);
        // click() does nothing on a disabled button, which would otherwise look like a missing
        // message box.
        ASSERT_TRUE(Window->btnRunSQL->isEnabled());
        Window->btnRunSQL->click();
        Dialogs.VerifyAllConsumed();
    }

    // Row and column count from 0 in the dump's order. Outside the table it returns a marker, so a
    // lost row fails the comparison instead of reading past the end.
    std::string Cell(const std::string& table, size_t row, size_t col)
    {
        const TRows rows = DumpRows(Tables.Path(), table);
        return row < rows.size() && col < rows[row].size() ? rows[row][col] : "<none>";
    }

    tarn::test::TTablesFolder Tables;
    DialogScript Dialogs;
    // Declared last and so destroyed first, while the folder and the dialog script still exist.
    std::unique_ptr<TfrmDBTarn> Window;
};

const char Success[] = "The query is executed successfully.";
const char Interrupted[] = "The query is interrupted with error:\r\r";

} // namespace

TEST_F(AppTarnSql, StatementsThatChangeRowsRunOnce)
{
    Run("INSERT INTO ORDERS (ID, CUSTOMER_ID, ORDER_DATE, PRODUCT, QUANTITY, AMOUNT)\n"
        "VALUES (11, 2, '2024-07-01', 'Stapler', 4, 12.5)",
        TMsgDlgType::mtInformation, Success);
    // Ten sample rows plus one; a second run would not leave eleven.
    EXPECT_EQ(DumpRows(Tables.Path(), "ORDERS").size(), 11u);
    EXPECT_FALSE(Window->qrySQL.Active());

    // An update that adds to a value shows how often it ran.
    Run("UPDATE ORDERS SET QUANTITY = QUANTITY + 1 WHERE ID = 3", TMsgDlgType::mtInformation, Success);
    // Row 2, column 4 is QUANTITY of order 3: 10 + 1 = 11, where running twice would give 12.
    EXPECT_EQ(Cell("ORDERS", 2, 4), "11");
    Run("DELETE FROM ORDERS WHERE CUSTOMER_ID = 1", TMsgDlgType::mtInformation, Success);
    // Customer 1 has orders 1, 2 and 10, so 11 - 3 = 8; the inserted order belongs to customer 2.
    EXPECT_EQ(DumpRows(Tables.Path(), "ORDERS").size(), 8u);
    const tarn::test::TCommandResult verdict = InspectFolder(Tables);
    EXPECT_EQ(verdict.ExitCode, 0) << verdict.Output;
    // Run keeps each statement in the history.
    EXPECT_EQ(Window->History.size(), 3);
}

TEST_F(AppTarnSql, ASelectFillsTheSqlGridOnce)
{
    Run("SELECT NAME, CITY FROM CUSTOMER WHERE COUNTRY = 'Germany' ORDER BY NAME", TMsgDlgType::mtInformation,
        Success);
    ASSERT_TRUE(Window->qrySQL.Active());
    // The grid reaches the rows through dSrcSQL, so both links have to hold for the result to
    // show.
    EXPECT_EQ(Window->dSrcSQL.DataSet(), &Window->qrySQL);
    EXPECT_EQ(Window->frameSQLData->dbgData->DataSource(), &Window->dSrcSQL);
    // The escapes are the two UTF-8 bytes of one letter; the "l" after them is no hex digit, so
    // the second escape ends there.
    EXPECT_EQ(DataSetRows(Window->qrySQL),
        (TRows{{"Anna Berg", "Berlin"}, {"Frank M\xC3\xBCller", "Munich"}}));
    EXPECT_EQ(Window->qrySQL.MaxRowCount(), -1);
}

TEST_F(AppTarnSql, AFaultyStatementShowsTheEnginesMessageAndTheWindowGoesOn)
{
    std::string message;
    try {
        // A separate query on the same database supplies the engine's message, so the test does
        // not fix its wording.
        tarn::TTarnQuery probe;
        probe.SetDatabaseName(Window->TarnDatabase.DatabaseName());
        probe.SetSQLText("SELEC * FROM CUSTOMER");
        probe.ExecuteStatement();
    } catch (const std::exception& error) {
        message = error.what();
    }
    ASSERT_FALSE(message.empty());
    Run("SELEC * FROM CUSTOMER", TMsgDlgType::mtError, QString(Interrupted) + QString::fromStdString(message));
    EXPECT_FALSE(Window->qrySQL.Active());
    // Only the lead-in is given here, which leaves the engine's text for an unknown table open.
    Run("UPDATE NOWHERE SET X = 1", TMsgDlgType::mtError, Interrupted);
    // The corrected text runs.
    Run("SELECT COUNT(*) FROM ORDERS", TMsgDlgType::mtInformation, Success);
    ASSERT_TRUE(Window->qrySQL.Active());
    // Still the ten sample rows after two failed statements.
    EXPECT_EQ(DataSetRows(Window->qrySQL), (TRows{{"10"}}));
}

TEST_F(AppTarnSql, TheSchemaEnginesSqlOpensTheQuery)
{
    tavix::db::TDataSet* result = Window->SchemaDEExecSQL("SELECT ID FROM ORDERS WHERE CUSTOMER_ID = 1");
    // The result is the window's own query, so the caller must not delete it.
    ASSERT_EQ(result, &Window->qrySQL);
    EXPECT_EQ(DataSetRows(*result), (TRows{{"1"}, {"2"}, {"10"}}));
}
