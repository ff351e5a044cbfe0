// The Oracle datasource window over the recording client, opened by the real
// opening routine: the item lists of every kind with their bound owner and
// type, table, view and source data, ordering, the Code page, the dictionary
// pages, statements with query variables, the reports, the properties and
// PlugIns menu, the object commands, and the path without a client library.
#include "app/app_oracle/FakeOci.h"

#include "app/datasources/ChildOra.h"
#include "app/opening/DBLogin.h"
#include "app/opening/DatasourceOpener.h"
#include "app/shell/Main.h"
#include "app/datasources/SQLParams.h"
#include "app/datasources/frameData.h"
#include "controls/KVDBGrid.h"
#include "platform/access/oci/OciClient.h"
#include "platform/db/DBError.h"
#include "platform/db/Field.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/SynEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace tavix::app;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Opens Oracle windows through TfrmMain and checks both what they show and what reached the
// recording client. SetUp scripts the item list, table data and source; Open then creates the main
// window, opens the datasource and returns the active child. Select and ShowKind set a control and
// run the window's handler for it. The client's log grows until Reset, so many checks look at its
// last lines. A dialog or message box must be expected on Dialogs before the command that shows
// it.
const char* const ItemColumns = "SYNONYM_NAME:1:30;OBJECT_NAME:1:30;OBJECT_OWNER:1:30;STATUS:1:7";

class AppOracleWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        tavix::sys::SetProgramFolder(Folder.path().toStdString() + "/");
        fake_oci::Reset();
        // Three rows for three cases: an own valid object, an own invalid one and one of another
        // owner. They end up as rows 0, 1 and 2 of the list, and tests select them by these
        // numbers.
        fake_oci::Script("FROM all_objects o, all_synonyms s", ItemColumns,
                         "EMP\tEMP\tSCOTT\tVALID\nEMP_OLD\tEMP_OLD\tSCOTT\tINVALID\nORDERS\tORDERS\tHR\tVALID");
        fake_oci::Script("SELECT ROWID, ", "ROWID:11:18;EMPNO:2:22:4:0;ENAME:1:10", "AAAR1\t7839\tKING\nAAAR2\t7902\tFORD");
        // The opening quote limits this reply to quoted names, as the window writes them for
        // views. Dictionary statements such as SELECT * FROM ALL_INDEXES do not match it.
        fake_oci::Script("SELECT * FROM \"", "EMPNO:2:22:4:0;ENAME:1:10", "7839\tKING");
        fake_oci::Script("FROM ALL_SOURCE", "TEXT:1:4000", "PACKAGE EMP AS\n  PROCEDURE P;\nEND EMP;");
    }
    void TearDown() override
    {
        // The windows go first, while the client and the program folder are still the ones they
        // were opened with.
        Main.reset();
        fake_oci::Reset();
        tavix::sys::SetProgramFolder("");
    }

    static TDBPickItem OracleItem()
    {
        TDBPickItem item;
        item.DBType = dkOracle;
        item.DBName = "ORCL";
        item.UserName = "scott";
        item.Password = "Tiger-77";
        return item;
    }

    TfrmMain& CreateMain()
    {
        TMainWindowSetup setup;
        // Lies in the fixture's own temporary folder, so no settings or recent entries carry over
        // from one test to another.
        setup.SettingsFileName = Folder.filePath("tavix.INI");
        setup.Opening = CreateDatasourceOpening();
        Main = std::make_unique<TfrmMain>(std::move(setup));
        return *Main;
    }

    // The reference belongs to the main window and is good until Main is reset or replaced. A
    // wrong or missing child throws, because the ASSERT macros cannot be used in a function that
    // returns a value.
    TfrmDBOracle& Open()
    {
        TfrmMain& main = CreateMain();
        main.OpenDatasource(OracleItem());
        auto* window = qobject_cast<TfrmDBOracle*>(main.ActiveDBChild());
        if (!window)
            throw std::runtime_error("no Oracle window");
        return *window;
    }

    static QStringList Items(const TfrmDBOracle& window)
    {
        QStringList items;
        for (int i = 0; i < window.lbDBIServer->count(); ++i)
            items << window.lbDBIServer->item(i)->text();
        return items;
    }

    // The row must be current before the handler runs, which then opens the item in that row.
    static void Select(TfrmDBOracle& window, int row)
    {
        window.lbDBIServer->setCurrentRow(row);
        window.cbDBIServerChange(window.lbDBIServer);
    }

    // The kind is the index in the type box, in the order of OracleObjectTypes(): 0 is TABLE, 1 is
    // VIEW, 4 is PACKAGE.
    static void ShowKind(TfrmDBOracle& window, int kind)
    {
        window.cbTypeDBI->setCurrentIndex(kind);
        window.rgDBIServerClick();
    }

    // Declared before Main and so destroyed after it, should a test end with the window still
    // alive.
    QTemporaryDir Folder;
    DialogScript Dialogs;
    std::unique_ptr<TfrmMain> Main;
};

} // namespace

TEST_F(AppOracleWindow, OpensOverTheClientAndListsItsItems)
{
    TfrmDBOracle& window = Open();
    EXPECT_TRUE(window.Connected());
    EXPECT_EQ(window.windowTitle(), "Connected to ORCL as scott");
    EXPECT_EQ(fake_oci::Log("logon"), QStringList({"logon scott@ORCL password=given"}));
    // Other owners' objects carry the owner; invalid ones are marked.
    EXPECT_EQ(Items(window), QStringList({"EMP", "EMP_OLD", "HR.ORDERS"}));
    EXPECT_FALSE(window.ItemFlagged(0));
    EXPECT_TRUE(window.ItemFlagged(1));
    EXPECT_EQ(window.lbDBIServer->item(1)->background().color(), QColor(Qt::red));
    EXPECT_FALSE(window.ItemFlagged(2));
    // The first table is open with its ROWIDs.
    EXPECT_TRUE(window.tblData.Active());
    // The ROWID is asked for by name because the table's own columns do not include it; edits and
    // deletes need it to find the row.
    EXPECT_EQ(window.tblData.SQL(), "SELECT ROWID, \"EMP\".* FROM \"EMP\"");
    EXPECT_NE(window.tblData.FindField("ROWID"), nullptr);
    EXPECT_EQ(window.pcNotebook->currentWidget(), window.tsData);
    // The statement has four owner slots. As long as system owners are not wanted, each slot holds
    // the user's name, so the text of the statement stays the same.
    EXPECT_EQ(fake_oci::Log("bind :var"),
              QStringList({"bind :varObjType 5 'TABLE'", "bind :varUser1 5 'SCOTT'", "bind :varUser2 5 'SCOTT'",
                           "bind :varUser3 5 'SCOTT'", "bind :varUser4 5 'SCOTT'"}));
    // A successful opening is what enters the recent list; a failed one leaves it empty, as a
    // later test checks.
    ASSERT_EQ(Main->TavixOptions().RecentList.size(), 1u);
    EXPECT_EQ(Main->TavixOptions().RecentList.front().DBType, dkOracle);
    // Searches the whole log, not just the logon line, for the password.
    EXPECT_FALSE(fake_oci::Log().join('\n').contains("Tiger-77"));
}

TEST_F(AppOracleWindow, EachKindListsItsObjectTypeAndSystemOwnersOnRequest)
{
    TfrmDBOracle& window = Open();
    ASSERT_EQ(window.cbTypeDBI->count(), 13);
    const QStringList keywords = {"TABLE", "VIEW", "PROCEDURE", "FUNCTION", "PACKAGE", "PACKAGE BODY", "TYPE",
                                  "TYPE BODY", "TRIGGER", "JAVA SOURCE", "LIBRARY", "SEQUENCE", "SYNONYM"};
    EXPECT_EQ(OracleObjectTypes(), keywords);
    for (int kind = 0; kind < 13; ++kind) {
        SCOPED_TRACE(kind);
        ShowKind(window, kind);
        // Earlier rounds and the opening have logged the same variable, so the last line is the
        // one that belongs to this kind.
        EXPECT_EQ(fake_oci::Log("bind :varObjType").last(), "bind :varObjType 5 '" + keywords[kind] + "'");
        EXPECT_EQ(Items(window), QStringList({"EMP", "EMP_OLD", "HR.ORDERS"}));
        // Tables and views show their data, every other kind its source.
        EXPECT_EQ(window.ShowDataSheet, kind <= 1);
        EXPECT_EQ(window.pcNotebook->currentWidget(), kind <= 1 ? window.tsData : window.tsCode);
    }
    // Read when the list is next filled, hence the ShowKind that follows.
    window.cbSystemTables->setChecked(true);
    ShowKind(window, 1);
    // The same four slots now hold the user, SYS, SYSTEM and PUBLIC. Groups logged earlier are
    // still there, so the last four lines are compared.
    EXPECT_EQ(fake_oci::Log("bind :varUser").mid(fake_oci::Log("bind :varUser").size() - 4),
              QStringList({"bind :varUser1 5 'SCOTT'", "bind :varUser2 5 'SYS'", "bind :varUser3 5 'SYSTEM'",
                           "bind :varUser4 5 'PUBLIC'"}));
    // A view is read without ROWID, unlike a table.
    EXPECT_EQ(window.tblData.SQL(), "SELECT * FROM \"EMP\"");
}

TEST_F(AppOracleWindow, TitleClickOrdersTheDataUntilAnotherItemOpens)
{
    TfrmDBOracle& window = Open();
    auto& columns = window.frameTableData->dbgData->Columns();
    tavix::ui::TColumn* ename = nullptr;
    // Searched by field name, since the position of ENAME in the grid depends on whether a ROWID
    // column comes before it.
    for (int i = 0; i < columns.Count(); ++i)
        if (columns[i]->FieldName() == "ENAME")
            ename = columns[i];
    ASSERT_NE(ename, nullptr);
    window.KVDBGridInfoTitleClick(*ename);
    // The order is added to the statement and the table is opened again with it. The column name
    // is quoted like the table name.
    EXPECT_EQ(window.tblData.SQL(), "SELECT ROWID, \"EMP\".* FROM \"EMP\"\n ORDER BY \"ENAME\"");
    EXPECT_EQ(window.OrderField(), "ENAME");
    EXPECT_TRUE(window.tblData.Active());
    // Another owner's table: quoted per part, unordered.
    Select(window, 2);
    EXPECT_EQ(window.tblData.SQL(), "SELECT ROWID, \"HR\".\"ORDERS\".* FROM \"HR\".\"ORDERS\"");
    EXPECT_TRUE(window.OrderField().isEmpty());
}

TEST_F(AppOracleWindow, HostileNamesStayOneIdentifierPerPart)
{
    // Drops the scripts of SetUp, so the item list below is the one that answers. It must be in
    // place before Open, which lists the items at once.
    fake_oci::Reset();
    // The last row has a synonym that differs from its object X. The list, and the statements
    // built from it, use the synonym.
    fake_oci::Script("FROM all_objects o, all_synonyms s", ItemColumns,
                     "A.B\tA.B\tHR\tVALID\nODD\"NAME\tODD\"NAME\tSCOTT\tVALID\n"
                     "X; DROP TABLE EMP --\tX\tEVIL\"OWNER\tVALID");
    fake_oci::Script("SELECT ROWID, ", "ROWID:11:18", "AAAR1");
    fake_oci::Script("FROM ALL_TAB_COLUMNS", "COLUMN_NAME:1:30", "ID");
    TfrmDBOracle& window = Open();
    // Sorted by the name as shown, owner included, and not in the order scripted: EVIL comes
    // before HR and ODD.
    ASSERT_EQ(Items(window), QStringList({"EVIL\"OWNER.X; DROP TABLE EMP --", "HR.A.B", "ODD\"NAME"}));
    // Owner and name are quoted separately, and a quote inside a part is doubled: ODD"NAME becomes
    // "ODD""NAME". The dot in A.B therefore stays inside the name, as do the semicolon and dashes
    // in the first entry.
    const QStringList quoted = {"\"EVIL\"\"OWNER\".\"X; DROP TABLE EMP --\"", "\"HR\".\"A.B\"", "\"ODD\"\"NAME\""};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        Select(window, row);
        EXPECT_EQ(window.tblData.SQL(), ("SELECT ROWID, " + quoted[row] + ".* FROM " + quoted[row]).toStdString());
        window.DeleteTable();
        // The whole logged statement is compared, so nothing after the quoted name can have become
        // a command of its own.
        EXPECT_EQ(fake_oci::Log("execute DROP").last(), "execute DROP TABLE " + quoted[row] + " iters=1");
    }
    // The dictionary gets the parts as values.
    window.FillMetadata("HR.A.B", 0, nullptr);
    const QStringList binds = fake_oci::Log("bind :");
    // The name is split at the first dot: HR is the owner and A.B the name. As bound values they
    // need no quoting.
    EXPECT_EQ(binds.mid(binds.size() - 2), QStringList({"bind :NAME 5 'A.B'", "bind :OWNER 5 'HR'"}));
}

TEST_F(AppOracleWindow, SourceOnTheCodePageSavedAndCompiled)
{
    TfrmDBOracle& window = Open();
    ShowKind(window, 4);
    // Each scripted row is one line of source, joined by line breaks in the order read.
    EXPECT_EQ(window.memoCode->Text(), "PACKAGE EMP AS\n  PROCEDURE P;\nEND EMP;");
    EXPECT_EQ(window.pcNotebook->currentWidget(), window.tsCode);
    EXPECT_EQ(window.tblData.SQL(),
              "SELECT TEXT FROM ALL_SOURCE WHERE (TYPE = :TYPE) AND (NAME = :NAME) ORDER BY LINE");
    Select(window, 2);
    // The owner is cut from the name; the name and type are bound.
    EXPECT_EQ(fake_oci::Log("bind :").mid(fake_oci::Log("bind :").size() - 2),
              QStringList({"bind :TYPE 5 'PACKAGE'", "bind :NAME 5 'ORDERS'"}));

    window.memoCode->SetText("PACKAGE ORDERS AS\nEND ORDERS;");
    window.btnSave->click();
    // The editor's text is prefixed with CREATE OR REPLACE and sent as one statement; the
    // semicolons in it do not split it.
    EXPECT_TRUE(fake_oci::Log().contains("execute CREATE OR REPLACE PACKAGE ORDERS AS\nEND ORDERS; iters=1"));

    // Scripted after the save and before the compile button, whose handler reads the errors.
    fake_oci::Script("FROM USER_ERRORS", "POS:1:20;TEXT:1:200",
                     "2/1\tPLS-00103: Encountered the symbol \"END\"\n4/3\tPLS-00201: identifier 'X' must be declared");
    window.btnCompile->click();
    // Each error takes one line, its position, two spaces and its text, followed by a rule of 31
    // equals signs.
    EXPECT_EQ(window.memoErrors->toPlainText(),
              "2/1  PLS-00103: Encountered the symbol \"END\"\n" + QString(31, '=') +
                  "\n4/3  PLS-00201: identifier 'X' must be declared\n" + QString(31, '='));
    // The errors are asked for under the bare name, as the source was.
    EXPECT_EQ(fake_oci::Log("bind :NAME").last(), "bind :NAME 5 'ORDERS'");
}

TEST_F(AppOracleWindow, DictionaryPagesBindOwnerAndNameAndSecurityFails)
{
    TfrmDBOracle& window = Open();
    fake_oci::Script("FROM ALL_TAB_COLUMNS", "COLUMN_NAME:1:30;DATA_TYPE:1:30", "ID\tNUMBER\nNAME\tVARCHAR2");
    fake_oci::Script("FROM ALL_INDEXES", "INDEX_NAME:1:30", "PK_ORDERS");
    fake_oci::Script("FROM ALL_CONSTRAINTS", "CONSTRAINT_NAME:1:30", "CK_1");
    // The log holds the statement letter by letter, so the double spaces here belong to the
    // expected text.
    const QString where = "WHERE (TABLE_NAME = :NAME)  AND (OWNER = :OWNER) ";
    const QStringList statements = {
        "SELECT * FROM ALL_TAB_COLUMNS " + where,
        "SELECT * FROM ALL_INDEXES " + where + "ORDER BY INDEX_NAME",
        "SELECT * FROM ALL_CONSTRAINTS " + where + "  AND (CONSTRAINT_TYPE = 'C') ORDER BY CONSTRAINT_NAME",
        "SELECT * FROM ALL_CONSTRAINTS " + where + "  AND (CONSTRAINT_TYPE IN ('U', 'P', 'R')) ORDER BY CONSTRAINT_NAME"};
    // Tabs 0 to 3 are columns, indexes, check constraints and keys. Tabs 2 and 3 read the same
    // view and differ in the constraint type: C for checks; U, P and R for unique, primary and
    // foreign keys.
    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(tab);
        // A null list sends the result to the grid; a list passed instead receives the names, as
        // shown further down.
        window.FillMetadata("HR.ORDERS", tab, nullptr);
        EXPECT_EQ(fake_oci::Log("prepare").last(), "prepare " + statements[tab]);
        const QStringList binds = fake_oci::Log("bind :");
        EXPECT_EQ(binds.mid(binds.size() - 2), QStringList({"bind :NAME 5 'ORDERS'", "bind :OWNER 5 'HR'"}));
    }
    // The fields page as a grid: field names in row 0, records below.
    window.FillMetadata("EMP", 0, nullptr);
    // A name without an owner gets the user's, in capitals as the dictionary stores it.
    EXPECT_EQ(fake_oci::Log("bind :OWNER").last(), "bind :OWNER 5 'SCOTT'");
    // One title row and two records. The first field stands in column 1, so cell (2, 2) is the
    // second field of the second record.
    EXPECT_EQ(window.sgMetaData->RowCount(), 3);
    EXPECT_EQ(window.sgMetaData->Cells(1, 0), "COLUMN_NAME");
    EXPECT_EQ(window.sgMetaData->Cells(2, 2), "VARCHAR2");
    // The schema engine's field list.
    QStringList fields;
    window.FillMetadata("EMP", 0, &fields);
    EXPECT_EQ(fields, QStringList({"ID", "NAME"}));
    // "Security" has no dictionary statement: an error box, an empty grid.
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "The SQL text is empty", TModalResult::mrOk);
    // The title row is all that is left, so the three rows of the earlier page do not linger
    // beside the error.
    window.FillMetadata("EMP", 4, nullptr);
    EXPECT_EQ(window.sgMetaData->RowCount(), 1);
}

TEST_F(AppOracleWindow, StatementsWithVariablesAskForThemFirst)
{
    TfrmDBOracle& window = Open();
    fake_oci::Script("FROM EMP WHERE", "ENAME:1:10", "KING");
    fake_oci::Script("FROM DUAL", "NOW:1:10", "12:00:00");
    fake_oci::Fail("FROM BROKEN", 942, "ORA-00942: table or view does not exist");

    window.memoSQL->SetText("SELECT * FROM EMP WHERE ENAME = :name AND HIRED > :Start");
    // The parameters window is expected first and the success message second, in the order the
    // command brings them up.
    Dialogs.ExpectWindow("frmSQLParams", [](QDialog& dialog) {
        auto& params = static_cast<TfrmSQLParams&>(dialog);
        // Row 0 is the header. The dialog shows the name in capitals and offers String as the
        // first type, with no value.
        EXPECT_EQ(params.sgParams->Rows(1), QStringList({":NAME", "String", ""}));
        params.sgParams->SetCells(2, 1, "KING");
        // Cells are addressed by column, then row: column 1 is the type and column 2 the value.
        // The type decides the bind: String goes out with code 5, Date with 12 and a midnight time
        // added.
        params.sgParams->SetCells(1, 2, "Date");
        params.sgParams->SetCells(2, 2, "2024-01-31");
        params.btnOK->click();
    });
    Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
    window.btnRunSQLClick();
    EXPECT_TRUE(window.qrySQL.Active());
    // The first five binds come from listing the items on opening. The last two keep the
    // statement's spelling, :name and :Start, though the dialog showed capitals.
    EXPECT_EQ(fake_oci::Log("bind"), QStringList({"bind :varObjType 5 'TABLE'", "bind :varUser1 5 'SCOTT'",
                                                   "bind :varUser2 5 'SCOTT'", "bind :varUser3 5 'SCOTT'",
                                                   "bind :varUser4 5 'SCOTT'", "bind :name 5 'KING'",
                                                   "bind :Start 12 2024-01-31 00:00:00"}));
    EXPECT_EQ(window.tsInfo->currentIndex(), int(itQueries));

    // Cancel ends the command without a word and runs nothing.
    fake_oci::Reset();
    Dialogs.ExpectWindow("frmSQLParams", [](QDialog& dialog) { static_cast<TfrmSQLParams&>(dialog).btnCancel->click(); });
    window.btnRunSQLClick();
    // The log was emptied just before, so any execute found here would come from the cancelled
    // command.
    EXPECT_TRUE(fake_oci::Log("execute").isEmpty());
    // It was active after the first run, so cancelling leaves no old result open.
    EXPECT_FALSE(window.qrySQL.Active());

    // Colons only in quotes or comments: no dialog.
    fake_oci::Script("FROM DUAL", "NOW:1:10", "12:00:00");
    // MI and SS follow colons inside a string and x follows one in a comment. If they were taken
    // for variables, a window nobody expects would open.
    window.memoSQL->SetText("SELECT TO_CHAR(SYSDATE, 'HH24:MI:SS') NOW FROM DUAL -- at :x");
    Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
    window.btnRunSQLClick();
    EXPECT_TRUE(window.qrySQL.Active());

    // Reset cleared the scripted refusals as well, so this one is set again.
    fake_oci::Fail("FROM BROKEN", 942, "ORA-00942: table or view does not exist");
    window.memoSQL->SetText("SELECT * FROM BROKEN");
    Dialogs.ExpectMessage(TMsgDlgType::mtError,
                          "The query is interrupted with error:\r\rORA-00942: table or view does not exist",
                          TModalResult::mrOk);
    window.btnRunSQLClick();
}

TEST_F(AppOracleWindow, ReportsRunTheirStatementInTheSqlPage)
{
    TfrmDBOracle& window = Open();
    fake_oci::Script("", "X:1:10", "1");
    // Six submenus of reports and an empty "Backup".
    QStringList titles;
    // Reports are collected across the submenus in menu order. "Backup" adds a title but no
    // report.
    QList<QAction*> reports;
    for (QAction* menu : window.pmPlugIns->actions()) {
        titles << menu->text();
        reports << menu->menu()->actions();
    }
    EXPECT_EQ(titles, QStringList({"Activity", "Analyze", "Statistics", "General", "Security Audit", "Tables", "Backup"}));
    EXPECT_TRUE(window.pmPlugIns->actions().last()->menu()->actions().isEmpty());
    ASSERT_EQ(reports.size(), 56);
    // The argument is the tag kept in the action's data, not a position: there are 56 reports, yet
    // tags go beyond that number.
    EXPECT_EQ(OracleReportSQL(14), "SELECT * \r\nFROM V$DB_OBJECT_CACHE \r\nORDER BY executions DESC");
    EXPECT_EQ(OracleReportSQL(12), "SELECT S.* \r\nFROM V$SESSION S \r\nORDER BY S.SID ");
    EXPECT_EQ(OracleReportSQL(51), "SELECT name, value FROM V$PARAMETER");
    EXPECT_EQ(OracleReportSQL(57), "SELECT * \r\nFROM  nls_database_parameters\r\nORDER BY PARAMETER");
    for (QAction* report : reports) {
        SCOPED_TRACE(report->text().toStdString());
        const QString sql = OracleReportSQL(report->data().toInt());
        ASSERT_FALSE(sql.isEmpty());
        // Report 74 formats dates with colons inside quotes: no variables dialog.
        Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
        report->trigger();
        // The statement is stored with CR LF. The editor holds it as lines and the client gets it
        // joined by plain line feeds, so the two checks split and join it differently.
        EXPECT_EQ(window.memoSQL->Lines(), sql.split("\r\n"));
        EXPECT_EQ(fake_oci::Log("execute").last(), "execute " + sql.split("\r\n").join('\n') + " iters=0");
        EXPECT_EQ(window.tsInfo->currentIndex(), int(itQueries));
        EXPECT_TRUE(window.qrySQL.Active());
    }
    // One history entry for each report that ran.
    EXPECT_EQ(window.History.size(), 56);
    // A tag without a statement does nothing.
    const int executed = int(fake_oci::Log("execute").size());
    QAction none;
    none.setData(99);
    // Called directly with an action that is in no menu. Tag 99 has no statement, so the number of
    // executes must not grow, and no message is expected.
    window.miActiveTransactionsClick(&none);
    EXPECT_EQ(fake_oci::Log("execute").size(), executed);
}

TEST_F(AppOracleWindow, PropertiesAndThePlugInsMenu)
{
    TfrmDBOracle& window = Open();
    QStringList properties;
    window.GetProperties(properties);
    // The order is part of the check. Apart from the database and the user, these are the values
    // of a session nobody has configured.
    EXPECT_EQ(properties, QStringList({"DATABASE=ORCL", "User=scott", "ConnectedAs=caNormal",
                                       "IsolationLevel=ilUnchanged", "OptimizerGoal=ogUnchanged",
                                       "NullValue=nvUnAssigned", "Pooling=spNone", "SQLTrace=stUnchanged",
                                       "ThreadSafe=False", "Use OCI7=False", "Float Precision=15",
                                       "Integer Precision=0", "Convert CRLF=True"}));
    EXPECT_EQ(window.GetPlugInsCaption(), "Oracle");
    // Brings the main window's menu in line with the active child; the caption and the seven
    // submenus are checked after it.
    Main->UpdateCommands();
    EXPECT_EQ(Main->miPlugIns->title(), "Oracle");
    EXPECT_TRUE(Main->miPlugIns->menuAction()->isVisible());
    EXPECT_EQ(Main->miPlugIns->actions().size(), 7);
}

TEST_F(AppOracleWindow, ObjectCommandsQuoteNamesAndCommit)
{
    TfrmDBOracle& window = Open();
    Select(window, 2);
    window.DeleteTable();
    // Deletes the rows and commits, while the DROP before it is sent without a COMMIT.
    window.EmptyTable();
    Select(window, 0);
    window.RenameTable("EMP_OLD");
    // The new name goes into ALTER TABLE without quotes, so text that is no plain identifier is
    // refused. The expected list below has no entry for it: the refusal comes before anything is
    // sent.
    EXPECT_THROW(window.RenameTable("X\" CASCADE CONSTRAINTS --"), tavix::db::EDatabaseError);
    window.tblData.Open();
    window.tblData.Next();
    // On the second row by now, hence AAAR2 in the bind. Deleting a record also commits.
    window.tblData.Delete();
    const QStringList executed = fake_oci::Log("execute");
    const QStringList expected = {"execute DROP TABLE \"HR\".\"ORDERS\" iters=1",
                                  "execute DELETE FROM \"HR\".\"ORDERS\" iters=1", "execute COMMIT iters=1",
                                  "execute SELECT ROWID, \"EMP\".* FROM \"EMP\" iters=0",
                                  "execute ALTER TABLE \"EMP\" RENAME TO EMP_OLD iters=1",
                                  "execute DELETE FROM \"EMP\" WHERE ROWID = :1 iters=1", "execute COMMIT iters=1"};
    // Compared from the DROP onwards, as opening the window has logged statements before it. From
    // there on the list must match completely, so an extra statement fails the test.
    EXPECT_EQ(executed.mid(executed.indexOf(expected.front())).join('|').toStdString(), expected.join('|').toStdString());
    EXPECT_EQ(fake_oci::Log("bind :1").last(), "bind :1 5 'AAAR2'");
    // Refresh logs on anew before listing.
    const int logons = int(fake_oci::Log("logon").size());
    window.miRefresh->trigger();
    // The count grows by exactly one: refreshing does not reuse the old logon, and it does not log
    // on twice.
    EXPECT_EQ(fake_oci::Log("logon").size(), logons + 1);
    EXPECT_EQ(Items(window).size(), 3);
}

TEST_F(AppOracleWindow, WithoutAClientOnlyOracleDatasourcesFail)
{
    // Done after SetUp, whose Reset installs the default list. The Reset in TearDown brings that
    // list back for other tests.
    tavix::access::oci::SetClientLibraries({"libclntsh.so.97.1", "libclntsh.so.98.1"});
    TfrmMain& main = CreateMain();
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "libclntsh.so.97.1, libclntsh.so.98.1", TModalResult::mrOk);
    main.OpenDatasource(OracleItem());
    // The child window exists even though the connection failed; it is merely not connected.
    EXPECT_FALSE(main.ActiveDBChild()->Connected());
    EXPECT_TRUE(main.TavixOptions().RecentList.empty());
    // Another kind opens as ever.
    QTemporaryDir tables;
    // A folder-based kind in the same main window, which must connect although the client still
    // cannot be loaded.
    TDBPickItem tarn;
    tarn.DBType = dkISAM;
    tarn.DBName = tables.path();
    main.OpenDatasource(tarn);
    EXPECT_TRUE(main.ActiveDBChild()->Connected());
    EXPECT_FALSE(Dialogs.Log().join('\n').contains("Tiger-77"));
}

TEST_F(AppOracleWindow, RefusedLogonShowsNoPassword)
{
    // The server's text ends with the password. The message expected below stops short of that
    // part, so the search of the dialog log at the end is what proves it was removed.
    fake_oci::FailLogon(1017, "ORA-01017: invalid username/password; logon denied for scott/Tiger-77");
    TfrmMain& main = CreateMain();
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "ORA-01017: invalid username/password", TModalResult::mrOk);
    main.OpenDatasource(OracleItem());
    EXPECT_FALSE(main.ActiveDBChild()->Connected());
    // The title moves on to "Connected to" after a logon that worked, so here it keeps its first
    // text.
    EXPECT_EQ(main.ActiveDBChild()->windowTitle(), "Connecting to database...");
    EXPECT_FALSE(Dialogs.Log().join('\n').contains("Tiger-77"));
}

TEST_F(AppOracleWindow, LoginDialogListsHomesAndNetServiceNames)
{
    QTemporaryDir home;
    // An Oracle home needs no more than this folder and the names file for the two lists to be
    // filled.
    ASSERT_TRUE(QDir().mkpath(home.filePath("network/admin")));
    QFile tnsnames(home.filePath("network/admin/tnsnames.ora"));
    ASSERT_TRUE(tnsnames.open(QIODevice::WriteOnly));
    tnsnames.write("ORCL = (DESCRIPTION = (ADDRESS = (HOST = h)))\nSALES = (DESCRIPTION = )\n");
    tnsnames.close();
    ::setenv("ORACLE_HOME", home.path().toUtf8().constData(), 1);
    ::unsetenv("TNS_ADMIN");
    TfrmMain& main = CreateMain();
    // The window is expected before miOpenClick, which shows it. The handler fills the dialog in
    // as a user would, kind first, because choosing the kind fills the lists read next.
    Dialogs.ExpectWindow("frmDBLogin", [&home](QDialog& dialog) {
        auto& login = static_cast<TfrmDBLogin&>(dialog);
        // The fixed entries stand at the position of their kind, so the kind serves as the index.
        login.cbDBType->setCurrentIndex(dkOracle);
        login.rbBDEClick();
        QStringList homes, names;
        for (int i = 0; i < login.cbOraHome->count(); ++i)
            homes << login.cbOraHome->itemText(i);
        for (int i = 0; i < login.cbOraName->count(); ++i)
            names << login.cbOraName->itemText(i);
        // On a list this compares the first element, so the default entry must be at the top. The
        // home from ORACLE_HOME may stand anywhere, since the machine can have others.
        EXPECT_TRUE(homes.startsWith("<default>"));
        EXPECT_TRUE(homes.contains(home.path()));
        EXPECT_EQ(names, QStringList({"ORCL", "SALES"}));
        login.cbOraHome->setCurrentIndex(int(homes.indexOf(home.path())));
        // Index 1 is SALES, not the ORCL of the other tests, so the logon line below proves the
        // choice in the dialog was used.
        login.cbOraName->setCurrentIndex(1);
        login.edUserName->setText("scott");
        login.edPassword->setText("Tiger-77");
        login.btnOK->click();
    });
    main.miOpenClick();
    // The variable was unset before the dialog, so this value comes from the home chosen there.
    EXPECT_EQ(QString::fromUtf8(std::getenv("TNS_ADMIN")), home.path() + "/network/admin");
    auto* window = qobject_cast<TfrmDBOracle*>(main.ActiveDBChild());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Connected());
    EXPECT_EQ(fake_oci::Log("logon"), QStringList({"logon scott@SALES password=given"}));
    ::unsetenv("ORACLE_HOME");
    ::unsetenv("TNS_ADMIN");
}
