// The ODBC datasource window on the test data sources: its item lists
// against isql, the kinds that list nothing, empty metadata, the four
// operations it overrides (so Run stays disabled), the table mask, edits
// seen by sqlite3, and the schema engine's failing SQL going through the
// "ODBC Error" dialog and then the exception logger.
#include "app/datasources/ChildODBC.h"
#include "app/datasources/ODBCError.h"
#include "app/datasources/TableMask.h"
#include "app/datasources/frameData.h"
#include "controls/KVDBGrid.h"
#include "app/log/Application.h"
#include "app/log/ExceptionLog.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/StringGrid.h"

#include "OdbcSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace tavix::app;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

std::vector<std::string> ListedItems(const TfrmDBODBC& window)
{
    std::vector<std::string> items;
    for (int i = 0; i < window.lbDBIServer->count(); ++i)
        items.push_back(window.lbDBIServer->item(i)->text().toStdString());
    return items;
}

// A window connected to a data source, its tables listed.
std::unique_ptr<TfrmDBODBC> OpenWindow(const std::string& dsn)
{
    auto window = std::make_unique<TfrmDBODBC>();
    TDBPickItem item;
    item.DBType = 2;
    item.DBName = QString::fromStdString(dsn);
    // The connection comes first, because the list is filled from it. The click handler is then
    // called directly, so that the list is filled whether or not setting the index signals a
    // change.
    window->OpenDatasource(item);
    window->cbTypeDBI->setCurrentIndex(0);
    window->rgDBIServerClick();
    return window;
}

TEST(AppOdbcMask, MatchesStarAndQuestionMarkWithoutRegardToCase)
{
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // An empty mask lets everything through. A question mark stands for exactly one character: in
    // "cust?mer" it takes the o, "cust?er" fails because it cannot take "om", and "orders?" fails
    // because nothing is left for it. The Czech names show that characters are compared and not
    // bytes. The last case, a run of letters against many stars, would keep a matcher that tries
    // every way of dividing the name busy for a very long time.
    const Case cases[] = {
        {"customer", "", true},         {"customer", "*", true},       {"customer", "C*", true},
        {"customer", "*MER", true},     {"customer", "cust?mer", true}, {"customer", "cust?er", false},
        {"orders", "*rde*", true},      {"orders", "order", false},     {"orders", "orders?", false},
        {"Čeněk", "čeně?", true},       {"a.b", "a?b", true},           {"x", "**x**", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesTableMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.matches)
                << c.name << " / " << c.mask;
}

TEST(AppOdbcWindow, OverridesFourOperationsSoRunAndTableCommandsStayDisabled)
{
    TfrmDBODBC window;
    const TDBChildOps ops = window.Overrides();
    for (TDBChildOp op : {TDBChildOp::opDBIServerChange, TDBChildOp::opFillItemList, TDBChildOp::opGetTableMask,
                          TDBChildOp::opSetTableMask})
        EXPECT_TRUE(ops.Contains(op));
    for (TDBChildOp op : {TDBChildOp::opExecuteSQL, TDBChildOp::opFillMetadata, TDBChildOp::opDeleteTable,
                          TDBChildOp::opRenameTable, TDBChildOp::opEmptyTable, TDBChildOp::opPackTable,
                          TDBChildOp::opGetIndexList, TDBChildOp::opSetOrder, TDBChildOp::opGetProperties})
        EXPECT_FALSE(ops.Contains(op));
    // The window is only told that it is connected. Without this the commands might be disabled
    // for lack of a connection, and the checks would say nothing about the operation set; the
    // enabled mask command shows that the state took effect.
    window.SetConnected(true);
    EXPECT_TRUE(window.miTableMask->isEnabled());
    for (QAction* action : {window.miDelete, window.miRename, window.miEmptyTable, window.miPackTable, window.miOrder})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    // The SQL page's Run follows the operation set: disabled here, never silent.
    if (auto* run = window.findChild<QAbstractButton*>("btnRunSQL")) {
        EXPECT_FALSE(run->isEnabled());
    }
    if (auto* run = window.findChild<QAction*>("miRunSQL")) {
        EXPECT_FALSE(run->isEnabled());
    }
    QStringList tabs;
    for (int i = 0; i < window.tcSysInfo->count(); ++i)
        tabs << window.tcSysInfo->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Fields", "Indices", "Checks", "References", "Security"}));
}

TEST(AppOdbcWindow, DataSourcesOpenAndListTheirTablesLikeIsql)
{
    ODBC_SERVICES_OR_SKIP();
    for (const std::string dsn : {"tavix_sqlite", "tavix_pg"}) {
        SCOPED_TRACE(dsn);
        auto window = OpenWindow(dsn);
        const std::vector<std::string> expected = odbc_test::IsqlTables(dsn);
        EXPECT_EQ(ListedItems(*window), expected);
        // The first table is selected and shown.
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(window->tblData.Active());
        // The tables stand in sorted order, so the first is customer, and the name checked below
        // is that of its first record. A table sorting earlier would break both checks.
        EXPECT_EQ(window->tblData.TableName(), expected.front());
        EXPECT_EQ(window->dSrcSysInfo.DataSet(), &window->tblData);
        EXPECT_EQ(window->tblData.FieldByName("name")->AsString(), "Ann");
    }
}

TEST(AppOdbcWindow, OtherKindsListNothingAndMetadataStaysEmpty)
{
    ODBC_SERVICES_OR_SKIP();
    auto window = OpenWindow("tavix_sqlite");
    // The list has to hold something first, or the zero counts below would not show that changing
    // the kind clears it.
    ASSERT_GT(window->lbDBIServer->count(), 0);
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(window->cbTypeDBI->itemText(kind).toStdString());
        window->cbTypeDBI->setCurrentIndex(kind);
        window->rgDBIServerClick();
        EXPECT_EQ(window->lbDBIServer->count(), 0);
    }
    // Back to the tables, so that the metadata pages are looked at with a table selected; with an
    // empty list their emptiness would be no finding.
    window->cbTypeDBI->setCurrentIndex(0);
    window->rgDBIServerClick();
    for (int tab = 0; tab < window->tcSysInfo->count(); ++tab) {
        window->tcSysInfo->setCurrentIndex(tab);
        // The handler is called directly, so each page is filled even for tab 0, where setting the
        // index may change nothing.
        window->tcSysInfoChange();
        for (int row = 0; row < window->sgMetaData->RowCount(); ++row)
            for (int col = 0; col < window->sgMetaData->ColCount(); ++col)
                EXPECT_TRUE(window->sgMetaData->Cells(col, row).isEmpty()) << tab << " " << col << " " << row;
    }
}

TEST(AppOdbcWindow, TableMaskFiltersTheListAndTheDialogOffersTheLastMask)
{
    ODBC_SERVICES_OR_SKIP();
    auto window = OpenWindow("tavix_sqlite");
    struct Case {
        QString mask;
        std::vector<std::string> listed;
    };
    // The masks are applied one after another to the same window, so each has to start from the
    // full list: "*ORDER?" finds orders although "c*" had just hidden it. The empty mask at the
    // end brings all four names back.
    const std::vector<Case> cases = {
        {"c*", {"customer", "customer_city"}},
        {"*ORDER?", {"orders"}},
        {"e?its", {"edits"}},
        {"none*", {}},
        {"", {"customer", "customer_city", "edits", "orders"}},
    };
    for (const Case& c : cases) {
        window->SetTableMask(c.mask);
        EXPECT_EQ(window->GetTableMask(), c.mask);
        EXPECT_EQ(ListedItems(*window), c.listed) << c.mask.toStdString();
    }

    // An equal mask changes nothing (the list is not refilled); one that
    // differs only in case is a new mask.
    window->SetTableMask("c*");
    // The removed item serves as a marker. "c*" lists two names and one is left; setting "c*"
    // again must leave one, while "C*" refills the list to two. takeItem gives the item to the
    // caller, hence the delete.
    delete window->lbDBIServer->takeItem(0);
    window->SetTableMask("c*");
    EXPECT_EQ(window->lbDBIServer->count(), 1);
    window->SetTableMask("C*");
    EXPECT_EQ(window->lbDBIServer->count(), 2);

    DialogScript script;
    // The answer is prepared before the command runs, because the modal dialog holds up
    // miTableMaskClick until it is closed.
    script.ExpectWindow("frmFilter", [](QDialog& dialog) {
        auto* text = dialog.findChild<QComboBox*>("cbFilter");
        ASSERT_NE(text, nullptr);
        // The mask is offered exactly as it was last set, with its capital letter.
        EXPECT_EQ(text->currentText(), "C*");
        text->setCurrentText("o*");
        dialog.accept();
    });
    window->miTableMaskClick();
    EXPECT_EQ(window->GetTableMask(), "o*");
    EXPECT_EQ(ListedItems(*window), std::vector<std::string>{"orders"});
}

TEST(AppOdbcWindow, AnEditInTheGridIsSeenBySqlite)
{
    ODBC_SERVICES_OR_SKIP();
    auto window = OpenWindow("tavix_sqlite");
    const auto found = window->lbDBIServer->findItems("edits", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    window->lbDBIServer->setCurrentItem(found[0]);
    // The handler receives the list as its sender and opens the selected table, which the next
    // line confirms before anything is typed.
    window->cbDBIServerChange(window->lbDBIServer);
    ASSERT_EQ(window->tblData.TableName(), "edits");
    window->show();
    tavix::controls::TKVDBGrid* grid = window->frameTableData->dbgData;
    // Keys are sent to the widget that has the focus, so the window is made active and the pending
    // events are handled before the first key.
    QApplication::setActiveWindow(window.get());
    grid->setFocus();
    QApplication::processEvents();
    // Row 2 is used because the Up key needs a record above it to leave the edited one. It also
    // keeps this test away from row 1, which the binding test edits in the same file.
    ASSERT_TRUE(window->tblData.Locate("id", tavix::sys::Variant(2), {}));
    grid->SetSelectedField(window->tblData.FieldByName("label"));
    // Typed into the cell, then the move to the row above posts it.
    const QString label = QString("grid %1").arg(getpid());
    // The receiver is looked up anew for each call, since typing can move the focus from the grid
    // to a cell editor, and the Up key then has to go there.
    auto target = [grid] { return QApplication::focusWidget() ? QApplication::focusWidget() : grid; };
    QTest::keyClicks(target(), label);
    EXPECT_EQ(window->tblData.State(), tavix::db::TDataSetState::dsEdit);
    QTest::keyClick(target(), Qt::Key_Up);
    // Leaving the record has posted the edit, so sqlite3, a separate process, can see it below.
    EXPECT_EQ(window->tblData.State(), tavix::db::TDataSetState::dsBrowse);
    EXPECT_EQ(odbc_test::SqliteRows(odbc_test::Env("TAVIX_ODBC_SQLITE_FILE"), "SELECT label FROM edits WHERE id = 2"),
              std::vector<std::string>{label.toStdString()});
}

TEST(AppOdbcWindow, WithoutTheDriverManagerTheWindowFailsNamingIt)
{
    // The library name belongs to the whole process; it is put back before the checks so that
    // later tests find the real library.
    const std::string soname = tavix::access::odbc::ClientLibrary();
    tavix::access::odbc::SetClientLibrary("libodbc-missing-for-window.so.2");
    TfrmDBODBC window;
    TDBPickItem item;
    item.DBType = 2;
    item.DBName = "tavix_sqlite";
    // If nothing is thrown the text stays empty and the search for the library name fails, so a
    // window that opened regardless is noticed.
    std::string message;
    try {
        window.OpenDatasource(item);
    } catch (const tavix::access::EClientLibraryError& error) {
        message = error.what();
    }
    tavix::access::odbc::SetClientLibrary(soname);
    EXPECT_NE(message.find("libodbc-missing-for-window.so.2"), std::string::npos) << message;
    EXPECT_FALSE(window.Connected());
    EXPECT_FALSE(window.mDataBase.Connected());
}

// Sets up the program's chain of exception handlers for each test, with the logger writing to a
// file in a temporary directory. An ODBC failure is expected to end in the ODBC dialog, and any
// other exception to reach the standard box and the log. The handler is shared by the whole
// process, so it is cleared before and after each test.
class AppOdbcErrors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Removes whatever handler an earlier test left, so the two installed next form the whole
        // chain.
        SetApplicationExceptionHandler(nullptr);
        // As at start-up: the ODBC pack first, the logger after it.
        InstallODBCErrorHandler();
        log = std::make_unique<TKVExceptionLog>();
        log->SetActive(true);
        log->SetLogFile(dir.filePath("kvevents.log").toStdString());
        // The logger must show no dialog of its own, since the script answers only the windows it
        // was told to expect.
        log->SetErrorDialog(TKVLErrorDialog::edNone);
        log->SetFormats({TKVLFormat::lfExceptionClassName, TKVLFormat::lfMessage});
    }
    void TearDown() override
    {
        // The logger goes first, while the directory that holds its file still exists.
        log.reset();
        SetApplicationExceptionHandler(nullptr);
    }
    std::string Logged() const
    {
        QFile file(dir.filePath("kvevents.log"));
        // A log file that was never written reads as an empty text, the same as an empty one, and
        // that is what the first test below expects.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    DialogScript script;
    QTemporaryDir dir;
    std::unique_ptr<TKVExceptionLog> log;
};

TEST_F(AppOdbcErrors, SchemaEngineFailureShowsTheOdbcErrorDialogAndNoFaultReport)
{
    ODBC_SERVICES_OR_SKIP();
    auto window = OpenWindow("tavix_pg");
    std::exception_ptr failure;
    try {
        window->SchemaDE().ExecSQL("SELECT * FROM missing_table_y");
    } catch (...) {
        // The exception is kept and passed on by hand, because no event loop runs here that would
        // deliver it to the handler.
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    script.ExpectWindow("frmODBCError", [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "ODBC Error");
        auto* records = dialog.findChild<QTreeWidget*>("lvRecords");
        ASSERT_NE(records, nullptr);
        ASSERT_GE(records->topLevelItemCount(), 1);
        // 42P01 is PostgreSQL's code for an undefined table, which ties this test to tavix_pg;
        // another server may report a different one. The first column holds the code and the third
        // the message.
        EXPECT_EQ(records->topLevelItem(0)->text(0), "42P01");
        EXPECT_TRUE(records->topLevelItem(0)->text(2).contains("missing_table_y"));
        dialog.accept();
    });
    HandleException(nullptr, failure);
    // The server's refusal is no fault of the program: the event log keeps nothing.
    EXPECT_EQ(Logged(), "");
}

TEST_F(AppOdbcErrors, OtherExceptionsReachTheStandardBoxAndTheLogger)
{
    // The box is expected to add the final full stop: the exception's text below has none.
    script.ExpectMessage(TMsgDlgType::mtError, "not an ODBC failure.", TModalResult::mrOk);
    HandleException(nullptr, std::make_exception_ptr(tavix::sys::EConvertError("not an ODBC failure")));
    // The log identifies the exception by its class name, which is why SetUp lists that format.
    EXPECT_NE(Logged().find("Classname: EConvertError"), std::string::npos) << Logged();
}

} // namespace
