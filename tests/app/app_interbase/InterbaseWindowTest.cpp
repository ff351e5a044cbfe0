// The InterBase window against the Firebird service, with isql-fb as the
// oracle: item lists with and without system tables, another owner's
// table, a procedure's source, the seven metadata pages, Run, rename's
// refusal, hostile names in dialect 3 and their refusal in dialect 1, the
// properties, a refused login and the driver pack on the same database.
#include "app/datasources/ChildIB.h"
#include "app/datasources/ChildZeos.h"
#include "app/opening/DatasourceOpener.h"
#include "app/shell/Main.h"
#include "app/log/Application.h"
#include "platform/db/Field.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/SynEdit.h"

#include "IBSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavix::app;
using namespace ib_test;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Drives the InterBase window as a user would, by setting its controls and calling its click
// handlers, then compares what it shows with isql's answers. The fixture creates a small schema
// under this process's prefix, opens the window on it and drops everything afterwards. Dialogs are
// scripted: a test registers the expected message or window before the call that raises it. Listed
// and Select work on the item list, while GridRows and SameCell bring the metadata grid into a
// form that can be compared with IsqlRows.
QStringList Listed(const TfrmInterbase& window)
{
    QStringList items;
    for (int i = 0; i < window.lbDBIServer->count(); ++i)
        items << window.lbDBIServer->item(i)->text();
    return items;
}

// Expects exactly one item with this text, then calls the change handler directly. A failed ASSERT
// leaves this helper but not the test that called it, so the caller goes on with nothing newly
// selected.
void Select(TfrmInterbase& window, const QString& item)
{
    const auto found = window.lbDBIServer->findItems(item, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << item.toStdString();
    window.lbDBIServer->setCurrentItem(found[0]);
    window.cbDBIServerChange(window.lbDBIServer);
}

TDBPickItem Item(int dialect)
{
    TDBPickItem item;
    item.DBType = dkInterBase;
    // Host, port and path travel together in DBName here, unlike the driver pack's item in the
    // last test, which takes them apart.
    item.DBName = DatabaseName();
    item.UserName = Env("TAVIX_FB_USER");
    item.Password = Env("TAVIX_FB_PASSWORD");
    item.SQLDialect = dialect;
    return item;
}

class AppInterbase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs.
        if (!ServiceConfigured())
            GTEST_SKIP() << "the Firebird test service is not running (scripts/services start)";
        P = Prefix();
        // The schema is built to give the metadata pages something to show: CNT makes MAIN depend
        // on COUNTED, OTHER has a foreign key and a unique constraint, and the view depends on
        // MAIN. The rows go in as 2 then 1, so an ordered read can be told from insertion order.
        // SET TERM lets the procedure body contain semicolons.
        Isql(QString("CREATE TABLE %1COUNTED (ID INTEGER);\n"
                     "CREATE TABLE %1MAIN (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), "
                     "CNT COMPUTED BY ((SELECT COUNT(*) FROM %1COUNTED)));\n"
                     "CREATE INDEX %1MAIN_NAME ON %1MAIN (NAME);\n"
                     "CREATE TABLE %1OTHER (ID INTEGER NOT NULL, REF INTEGER REFERENCES %1MAIN (ID), "
                     "CONSTRAINT %1OTHER_U UNIQUE (ID));\n"
                     "CREATE VIEW %1VIEW AS SELECT ID FROM %1MAIN;\n"
                     "SET TERM ^ ;\n"
                     "CREATE PROCEDURE %1PROC (A INTEGER) RETURNS (B INTEGER) AS BEGIN B = A * 2; SUSPEND; END^\n"
                     "SET TERM ; ^\n"
                     "INSERT INTO %1MAIN (ID, NAME) VALUES (2, 'b');\n"
                     "INSERT INTO %1MAIN (ID, NAME) VALUES (1, 'a');\n"
                     "COMMIT;\n").arg(P));
        // Run as the administrator, so that the table has another owner; the grant is what lets
        // the test user read the 7.
        Isql(QString("CREATE TABLE %1ADMIN (ID INTEGER);\nINSERT INTO %1ADMIN VALUES (7);\n"
                     "GRANT SELECT ON %1ADMIN TO USER %2;\nCOMMIT;\n").arg(P, Env("TAVIX_FB_USER")), true);
    }
    void TearDown() override
    {
        // P stays empty when SetUp skipped, so there is nothing to drop.
        if (P.isEmpty())
            return;
        // Both windows go before the drops, because their connections could keep the tables in
        // use.
        Window.reset();
        Main.reset();
        // Dependents go first: the view and OTHER before MAIN, and MAIN before the COUNTED that
        // its computed column reads. Each drop is a separate isql run, since isql stops at the
        // first error, and none is checked, since the oddly named table exists in one test alone.
        for (const char* drop : {"VIEW %1VIEW", "PROCEDURE %1PROC", "TABLE %1OTHER", "TABLE %1MAIN",
                 "TABLE %1COUNTED", "TABLE \"%1my \"\"odd' tbl\""})
            Isql("DROP " + QString(drop).arg(P) + ";\nCOMMIT;\n", false, false);
        Isql(QString("DROP TABLE %1ADMIN;\nCOMMIT;\n").arg(P), true, false);
        tavix::sys::SetProgramFolder("");
    }

    // Replaces the window of an earlier call, so a reference from that call is dead afterwards.
    // Index 0 of cbTypeDBI lists tables, and the click handler fills the list.
    TfrmInterbase& Open(int dialect = 3)
    {
        Window = std::make_unique<TfrmInterbase>();
        Window->OpenDatasource(Item(dialect));
        Window->SetConnected(true);
        Window->cbTypeDBI->setCurrentIndex(0);
        try {
            Window->rgDBIServerClick();
        } catch (const std::exception&) {
            // The first table listed may be another test process's, being
            // dropped or (in dialect 1) refused; the list itself must be there.
            if (Window->lbDBIServer->count() == 0)
                throw;
        }
        return *Window;
    }

    // Settings go into the temporary folder, so a test neither reads nor changes those of an
    // installed program.
    TfrmMain& CreateMain()
    {
        EXPECT_TRUE(Folder.isValid());
        tavix::sys::SetProgramFolder(Folder.path().toStdString() + "/");
        TMainWindowSetup setup;
        setup.SettingsFileName = Folder.filePath("tavix.INI");
        setup.Opening = CreateDatasourceOpening();
        Main = std::make_unique<TfrmMain>(std::move(setup));
        return *Main;
    }

    // The metadata grid's rows as field name to trimmed text.
    std::vector<std::map<QString, QString>> GridRows() const
    {
        std::vector<std::map<QString, QString>> rows;
        const auto* grid = Window->sgMetaData;
        // Row 0 holds the field names and column 0 is no field, so both loops start at 1; a
        // RowCount of 3 means two rows.
        for (int r = 1; r < grid->RowCount(); ++r) {
            std::map<QString, QString> row;
            for (int c = 1; c < grid->ColCount(); ++c)
                row[grid->Cells(c, 0)] = grid->Cells(c, r).trimmed();
            rows.push_back(row);
        }
        return rows;
    }

    // The name prefix, set once the service is known to be configured; TearDown takes an empty
    // value as nothing created.
    QString P;
    QTemporaryDir Folder;
    DialogScript Dialogs;
    // Declared after Folder and Dialogs, so that the windows are destroyed before the things they
    // may still use.
    std::unique_ptr<TfrmInterbase> Window;
    std::unique_ptr<TfrmMain> Main;
};

// isql shows NULL as "<null>" and a blob by its id; the grid shows NULL
// empty and a blob's contents, so a blob compares by being there.
bool SameCell(const QString& ours, const QString& theirs)
{
    static const QRegularExpression blobId("^[0-9a-f]+:[0-9a-f]+$");
    if (theirs == "<null>")
        return ours.isEmpty();
    if (blobId.match(theirs).hasMatch())
        return true;
    // Numbers compare by value, so 1 and 1.000 are equal; if either side is not a number, the
    // texts must match exactly.
    bool oursNumber = false, theirsNumber = false;
    const double a = ours.toDouble(&oursNumber), b = theirs.toDouble(&theirsNumber);
    if (oursNumber && theirsNumber)
        return a == b;
    return ours == theirs;
}

TEST_F(AppInterbase, TablesWithAndWithoutSystemTablesViewsNeverAndAnotherOwnersTable)
{
    TfrmInterbase& window = Open();
    QStringList mine;
    // Other test processes may have tables in the same database, so the exact comparison covers
    // just the names with this prefix.
    for (const QString& item : Listed(window))
        if (item.contains(P))
            mine << item;
    mine.sort();
    // Firebird stores unquoted names in upper case, and the list shows the owner that way in front
    // of a table that isn't the user's own.
    const QString admin = Env("TAVIX_FB_ADMIN_USER").toUpper();
    QStringList expected = {P + "COUNTED", P + "MAIN", P + "OTHER", admin + "." + P + "ADMIN"};
    expected.sort();
    EXPECT_EQ(mine, expected);
    for (const QString& item : Listed(window))
        EXPECT_FALSE(item.startsWith("RDB$") || item.startsWith("MON$")) << item.toStdString();

    window.cbSystemTables->setChecked(true);
    window.rgDBIServerClick();
    const QStringList all = Listed(window);
    QStringList system;
    // RDB$VIEW_BLR is null for anything but a view, and a system flag other than 0 marks
    // Firebird's own tables.
    for (const auto& row : IsqlRows("SELECT TRIM(RDB$RELATION_NAME) AS N FROM RDB$RELATIONS "
                                    "WHERE RDB$VIEW_BLR IS NULL AND RDB$SYSTEM_FLAG <> 0"))
        system << row.at("N");
    ASSERT_FALSE(system.isEmpty());
    // Either form is accepted, as the owner prefix depends on who owns the system tables.
    for (const QString& name : system)
        EXPECT_TRUE(all.contains(name) || all.contains("SYSDBA." + name)) << name.toStdString();
    EXPECT_FALSE(all.contains(P + "VIEW"));
    // The first check finds the bare name; this one also catches a view listed behind an owner.
    for (const QString& item : all)
        EXPECT_FALSE(item.endsWith(P + "VIEW"));

    // Another owner's table opens by its bare name.
    Select(window, admin + "." + P + "ADMIN");
    ASSERT_TRUE(window.tblData.Active());
    EXPECT_EQ(window.tblData.TableName(), (P + "ADMIN").toStdString());
    EXPECT_EQ(window.tblData.FieldByName("ID")->AsInteger(), 7);
}

TEST_F(AppInterbase, ProcedureSourceOnTheCodePage)
{
    TfrmInterbase& window = Open();
    // Index 1 of cbTypeDBI lists the procedures; the handler has to run again to refill the list.
    window.cbTypeDBI->setCurrentIndex(1);
    window.rgDBIServerClick();
    Select(window, P + "PROC");
    EXPECT_TRUE(window.memoCode->Text().contains("B = A * 2;")) << window.memoCode->Text().toStdString();
    EXPECT_EQ(window.pcNotebook->currentWidget(), window.tsCode);
}

TEST_F(AppInterbase, EverySevenMetadataPagesEqualIsql)
{
    TfrmInterbase& window = Open();
    Select(window, P + "MAIN");
    const QString name = "'" + P + "MAIN'";
    const QString constraints = "SELECT * FROM RDB$RELATION_CONSTRAINTS WHERE (RDB$RELATION_NAME = " + name + ") ";
    // One query per tab, in tab order, so that queries[tab] is isql's version of the page shown.
    const QStringList queries = {
        "SELECT * FROM RDB$RELATION_FIELDS R WHERE (R.RDB$RELATION_NAME = " + name + ") ORDER BY R.RDB$FIELD_POSITION",
        "SELECT * FROM RDB$INDICES WHERE (RDB$RELATION_NAME = " + name + ") ORDER BY RDB$INDEX_ID",
        constraints + " AND (RDB$CONSTRAINT_TYPE = 'UNIQUE') ORDER BY RDB$CONSTRAINT_NAME",
        constraints + " AND (RDB$CONSTRAINT_TYPE <> 'UNIQUE') ORDER BY RDB$CONSTRAINT_NAME",
        constraints + "ORDER BY RDB$CONSTRAINT_NAME",
        "SELECT * FROM RDB$USER_PRIVILEGES WHERE (RDB$RELATION_NAME = " + name + ") ORDER BY RDB$USER, RDB$PRIVILEGE",
        "SELECT * FROM RDB$DEPENDENCIES WHERE (RDB$DEPENDENT_NAME = " + name + ") OR (RDB$DEPENDED_ON_NAME = " + name +
            ") ORDER BY RDB$DEPENDENT_NAME, RDB$DEPENDED_ON_NAME, RDB$FIELD_NAME",
    };
    ASSERT_EQ(window.tcSysInfo->count(), 7);
    EXPECT_EQ(window.tcSysInfo->tabText(3), "Referential constraints");
    window.tsInfo->setCurrentIndex(itMetadata);
    for (int tab = 0; tab < 7; ++tab) {
        SCOPED_TRACE(window.tcSysInfo->tabText(tab).toStdString());
        window.tcSysInfo->setCurrentIndex(tab);
        window.tsInfoClick();
        auto ours = GridRows();
        auto theirs = IsqlRows(queries[tab]);
        // This has to be an ASSERT: the loop below indexes both lists by the same r.
        ASSERT_EQ(ours.size(), theirs.size());
        if (tab == 6) {
            // The page's query has no order: compare in isql's.
            auto key = [](const std::map<QString, QString>& row) {
                // The field name is null when the dependency is on the object as a whole. The grid
                // shows that as empty and isql as <null>, so both are mapped to the same key.
                return row.at("RDB$DEPENDENT_NAME") + "|" + row.at("RDB$DEPENDED_ON_NAME") + "|" +
                       (row.at("RDB$FIELD_NAME") == "<null>" ? QString() : row.at("RDB$FIELD_NAME"));
            };
            std::sort(ours.begin(), ours.end(), [&](auto& a, auto& b) { return key(a) < key(b); });
        }
        for (size_t r = 0; r < ours.size(); ++r) {
            EXPECT_EQ(ours[r].size(), theirs[r].size());
            for (const auto& [field, value] : theirs[r]) {
                // Checked before the at below, which would throw on a missing field.
                ASSERT_TRUE(ours[r].count(field)) << field.toStdString();
                EXPECT_TRUE(SameCell(ours[r].at(field), value))
                        << field.toStdString() << ": " << ours[r].at(field).toStdString() << " / " << value.toStdString();
            }
        }
        if (tab == 0) {
            // ID, NAME and the computed CNT.
            EXPECT_EQ(ours.size(), 3u);
        }
        if (tab == 6) {
            bool dependedOn = false;
            // MAIN is the target here, which shows that the page also lists what depends on the
            // table.
            for (auto& row : ours)
                dependedOn |= row.at("RDB$DEPENDED_ON_NAME") == P + "MAIN" && row.at("RDB$DEPENDENT_NAME") == P + "VIEW";
            EXPECT_TRUE(dependedOn);
        }
    }
    // The other direction: the view's page lists what the view depends on.
    window.FillMetadata(P + "VIEW", 6, nullptr);
    bool dependent = false;
    for (auto& row : GridRows())
        dependent |= row.at("RDB$DEPENDENT_NAME") == P + "VIEW" && row.at("RDB$DEPENDED_ON_NAME") == P + "MAIN";
    EXPECT_TRUE(dependent);
    EXPECT_EQ(GridRows().size(), IsqlRows("SELECT * FROM RDB$DEPENDENCIES WHERE RDB$DEPENDENT_NAME = '" + P +
                                          "VIEW' OR RDB$DEPENDED_ON_NAME = '" + P + "VIEW'").size());

    // The schema engine's sub-items: the trimmed field names.
    QStringList fields;
    // With a list passed in, the field names are collected there in position order.
    window.FillMetadata(P + "MAIN", 0, &fields);
    EXPECT_EQ(fields, QStringList({"ID", "NAME", "CNT"}));
}

TEST_F(AppInterbase, RunInsertsOnceFillsTheGridAndReportsErrors)
{
    TfrmInterbase& window = Open();
    window.memoSQL->SetText("INSERT INTO " + P + "MAIN (ID, NAME) VALUES (10, 'ten')");
    // Registered before the click, because the message comes up during it.
    Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
    window.btnRunSQLClick();
    // SetUp left two rows, so 3 means that the insert ran and ran once.
    EXPECT_EQ(IsqlCount(P + "MAIN"), 3);

    window.memoSQL->SetText("SELECT * FROM " + P + "MAIN ORDER BY ID");
    Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
    window.btnRunSQLClick();
    ASSERT_TRUE(window.qrySQL.Active());
    // In ID order the rows are 1, 2 and 10: the first is a and the last is the row just inserted.
    EXPECT_EQ(window.qrySQL.FieldByName("NAME")->AsString(), "a");
    window.qrySQL.Last();
    EXPECT_EQ(window.qrySQL.FieldByName("ID")->AsInteger(), 10);

    window.memoSQL->SetText("SELECT * FROM " + P + "NOWHERE");
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "The query is interrupted with error:\r\r", TModalResult::mrOk);
    window.btnRunSQLClick();
    EXPECT_TRUE(Dialogs.Log().last().contains("Table unknown")) << Dialogs.Log().last().toStdString();

    // A duplicate key: the server's refusal, and still exactly the rows before.
    window.memoSQL->SetText("INSERT INTO " + P + "MAIN (ID, NAME) VALUES (10, 'again')");
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "PRIMARY or UNIQUE KEY", TModalResult::mrOk);
    window.btnRunSQLClick();
    EXPECT_EQ(IsqlCount(P + "MAIN"), 3);
}

TEST_F(AppInterbase, RenameShowsTheServersRefusalThroughTheApplication)
{
    TfrmInterbase& window = Open();
    Select(window, P + "MAIN");
    // The scripted dialog types a new name and accepts, so that the rename really goes to the
    // server, whose error must then mention RENAME.
    Dialogs.ExpectWindow("RenameDialog", [](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("edNewName")->setText("RENAMED");
        dialog.accept();
    });
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "RENAME", TModalResult::mrOk);
    try {
        window.miRenameClick();
        ADD_FAILURE() << "the server accepted a rename";
    } catch (...) {
        // Handing the exception over by hand stands in for the application's own handler, which
        // turns it into the message expected above.
        HandleException(&window, std::current_exception());
    }
    // The table still answers to its old name with both its rows.
    EXPECT_EQ(IsqlCount(P + "MAIN"), 2);
}

TEST_F(AppInterbase, PrimaryOrderAndIndexList)
{
    TfrmInterbase& window = Open();
    Select(window, P + "MAIN");
    QStringList indexes;
    window.GetIndexList(indexes);
    EXPECT_TRUE(indexes.contains("<Primary>"));
    EXPECT_TRUE(indexes.contains(P + "MAIN_NAME"));
    // Primary order puts ID 1 first, although 2 was inserted first.
    window.SetOrder("<Primary>");
    ASSERT_TRUE(window.tblData.Active());
    window.tblData.First();
    EXPECT_EQ(window.tblData.FieldByName("ID")->AsInteger(), 1);
    window.SetOrder(P + "MAIN_NAME");
    window.tblData.First();
    EXPECT_EQ(window.tblData.FieldByName("NAME")->AsString(), "a");
}

TEST_F(AppInterbase, HostileNamesInDialectThreeAndTheirRefusalInDialectOne)
{
    // The name holds a blank, a double quote and an apostrophe. Inside a quoted identifier the
    // double quote is doubled, so "odd becomes ""odd, while the apostrophe stays as it is.
    const QString odd = P + "my \"odd' tbl";
    QString quoted = odd;
    quoted.replace("\"", "\"\"");
    Isql("CREATE TABLE \"" + quoted + "\" (ID INTEGER NOT NULL PRIMARY KEY, \"v al\" VARCHAR(10));\n"
         "INSERT INTO \"" + quoted + "\" VALUES (1, 'x');\nINSERT INTO \"" + quoted + "\" VALUES (2, 'y');\nCOMMIT;\n");
    {
        // Dialect 1 cannot write the name: refused, nothing sent.
        TfrmInterbase& window = Open(1);
        EXPECT_EQ(window.dbIB.SQLDialect, 1);
        const auto found = window.lbDBIServer->findItems(odd, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // Done without Select, as the handler is expected to throw here.
        window.lbDBIServer->setCurrentItem(found[0]);
        try {
            window.cbDBIServerChange(window.lbDBIServer);
            ADD_FAILURE() << "dialect 1 opened a quoted name";
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString(e.what()).contains("dialect 1")) << e.what();
        }
        // Emptying must be refused as well; the two rows counted next show that nothing was
        // deleted.
        EXPECT_THROW(window.EmptyTable(), std::exception);
        EXPECT_EQ(IsqlCount("\"" + quoted + "\""), 2);
    }
    // Opens a second window in dialect 3, which closes the first; the block above has already
    // ended the old reference.
    TfrmInterbase& window = Open(3);
    ASSERT_TRUE(Listed(window).contains(odd));
    Select(window, odd);
    ASSERT_TRUE(window.tblData.Active());
    EXPECT_EQ(window.tblData.FieldByName("v al")->AsString(), "x");
    window.FillMetadata(odd, 0, nullptr);
    // The header row plus one each for ID and v al.
    EXPECT_EQ(window.sgMetaData->RowCount(), 3);
    Dialogs.ExpectMessage(TMsgDlgType::mtWarning, "empty", TModalResult::mrYes);
    window.miEmptyTableClick();
    EXPECT_EQ(IsqlCount("\"" + quoted + "\""), 0);
    // Emptying must leave the table open again.
    EXPECT_TRUE(window.tblData.Active());
    Dialogs.ExpectMessage(TMsgDlgType::mtWarning, "delete", TModalResult::mrYes);
    window.miDeleteClick();
    // In a string literal it is the apostrophe that gets doubled, not the double quote, so the
    // name is escaped afresh instead of using quoted.
    auto rows = IsqlRows("SELECT COUNT(*) AS N FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" +
                         QString(odd).replace("'", "''") + "'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["N"], "0");
    EXPECT_FALSE(Listed(window).contains(odd));
}

TEST_F(AppInterbase, PropertiesWrongPasswordAndTheDriverPackOnTheSameDatabase)
{
    TfrmInterbase& window = Open();
    QStringList properties;
    window.GetProperties(properties);
    EXPECT_EQ(properties, QStringList({"Database name=" + DatabaseName(), "Idle timer=0", "SQL dialect=3"}));

    TfrmMain& main = CreateMain();
    TDBPickItem wrong = Item(3);
    wrong.Password = "Wrong-Pa55word";
    // The refused login reaches the user as the application's own message, and the log is searched
    // to see that the password tried is in none of the dialogs.
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "user name and password are not defined", TModalResult::mrOk);
    main.OpenDatasource(wrong);
    EXPECT_FALSE(Dialogs.Log().join('\n').contains("Wrong-Pa55word"));
    // The child window is created even though the login failed; it just stays unconnected.
    ASSERT_NE(main.ActiveDBChild(), nullptr);
    EXPECT_FALSE(main.ActiveDBChild()->Connected());

    main.OpenDatasource(Item(3));
    // The cast yields null if the active child is of another class, so it checks that the item
    // opened an InterBase window.
    auto* opened = qobject_cast<TfrmInterbase*>(main.ActiveDBChild());
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->Connected());
    EXPECT_TRUE(Listed(*opened).contains(P + "MAIN"));

    TDBPickItem pack;
    pack.DBType = dkDriverPack;
    pack.Protocol = "firebird-1.5";
    pack.Host = Env("TAVIX_FB_HOST");
    pack.Port = Env("TAVIX_FB_PORT").toInt();
    pack.DBName = Env("TAVIX_FB_DATABASE");
    pack.UserName = Env("TAVIX_FB_USER");
    pack.Password = Env("TAVIX_FB_PASSWORD");
    pack.SQLDialect = 3;
    main.OpenDatasource(pack);
    auto* zeos = qobject_cast<TfrmDBZeos*>(main.ActiveDBChild());
    ASSERT_NE(zeos, nullptr);
    ASSERT_TRUE(zeos->Connected());
    // The text is set first, since the parameter ID comes from it. Row 2 of MAIN has the name b,
    // so the pack sees the data that isql wrote.
    zeos->zqSQL.SetSQL(("SELECT NAME FROM " + P + "MAIN WHERE ID = :ID").toStdString());
    zeos->zqSQL.ParamByName("ID").SetAsInteger(2);
    zeos->zqSQL.Open();
    EXPECT_EQ(zeos->zqSQL.Fields()[0]->AsString(), "b");
    zeos->zqSQL.Close();
}

} // namespace
