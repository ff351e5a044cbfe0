// The BDE window over a desktop alias: listing with names joined to their
// extensions and the table mask, ordering by title click and order dialog
// (checked against sqlite3), SQL through the run command (checked with
// dbfread), the table commands of the pop-up, the metadata pages, the
// properties, the information page and the opening routine's registration.
#include "BdeWindowSupport.h"

#include "app/opening/DBLogin.h"
#include "app/opening/DatasourceOpener.h"
#include "app/dialogs/RenameDlg.h"
#include "app/datasources/frameData.h"
#include "controls/KVDBGrid.h"
#include "platform/access/bde/TableFile.h"
#include "platform/access/core/SqlConnection.h"
#include "platform/sys/IniFile.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/SynEdit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <algorithm>
#include <filesystem>

#include <unistd.h>

using namespace tavix::app;
using namespace tavix::app::testing;
using tavix::test::RunProgram;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// GoogleTest builds a new fixture object for each test, so each starts with fresh tables, an alias
// file holding only DESK and an empty dialog script, and may change or delete its files freely.
// The windows are locals of the test bodies and so are gone before the folders are removed.
class AppBdeWindow : public ::testing::Test {
protected:
    BdeFolder Folder;
    DialogScript Dialogs;

    // Returns null when the grid shows no such field, so callers assert on the result before they
    // pass it on as a reference. The name has to match exactly, case included.
    static tavix::controls::TKVDBColumn* ColumnOf(TfrmDBBDE& window, const QString& fieldName)
    {
        tavix::controls::TKVDBGridColumns& columns = window.frameTableData->dbgData->Columns();
        for (int i = 0; i < columns.Count(); ++i)
            if (columns[i]->FieldName() == fieldName)
                return columns[i];
        return nullptr;
    }

    // Skips the fixed column 0. Row 0 gives the headings, and data begins at row 1.
    static QStringList GridRow(tavix::ui::TStringGrid& grid, int row)
    {
        QStringList cells;
        for (int col = 1; col < grid.ColCount(); ++col)
            cells << grid.Cells(col, row);
        return cells;
    }
};

// sqlite3's order of the customers by the column, over the same rows.
std::vector<std::string> SqliteOrder(const std::string& column)
{
    // Builds one script for a database in memory, so nothing is left behind. The values go into
    // the SQL as they are, which works as long as no customer's name or city contains a quote.
    std::string sql = "CREATE TABLE cust(ID INTEGER, NAME TEXT, CITY TEXT);";
    for (const TCustomer& c : Customers())
        sql += "INSERT INTO cust VALUES(" + std::to_string(c.Id) + ",'" + c.Name + "','" + c.City + "');";
    sql += "SELECT ID FROM cust ORDER BY " + column + ";";
    const tavix::test::ProgramRun run = RunProgram("sqlite3", {"-batch", ":memory:", sql});
    EXPECT_TRUE(run.Succeeded()) << run.ErrorOutput;
    std::vector<std::string> ids;
    size_t start = 0;
    while (start < run.Output.size()) {
        // For the output "2\n5\n" the first turn takes "2" and moves start to 2, the second takes
        // "5" and moves it to 4, the size, which ends the loop. A last line without a newline is
        // still taken, since the search then gives npos and substr runs to the end.
        const size_t end = run.Output.find('\n', start);
        ids.push_back(run.Output.substr(start, end - start));
        start = end == std::string::npos ? run.Output.size() : end + 1;
    }
    return ids;
}

// Shows the order the dataset has at the moment. It walks from the first record to the end, so the
// cursor is moved and not put back.
std::vector<std::string> Ids(tavix::db::TDataSet& dataSet)
{
    std::vector<std::string> ids;
    for (const auto& row : DataSetRows(dataSet, {"ID"}))
        ids.push_back(row[0]);
    return ids;
}

} // namespace

// The dot is added only when the extension does not bring its own, and an empty extension leaves
// no trailing dot. A dot already inside the name does not count as an extension: "A.B" with "DBF"
// becomes "A.B.DBF".
TEST_F(AppBdeWindow, ItemNamesJoinTheirExtensionsAsListed)
{
    const struct {
        const char* name;
        const char* extension;
        const char* shown;
    } cases[] = {{"ORDERS", "DB", "ORDERS.DB"}, {"ORDERS", ".DB", "ORDERS.DB"}, {"EMPLOYEE", "", "EMPLOYEE"},
                 {"A.B", "DBF", "A.B.DBF"}};
    for (const auto& c : cases)
        EXPECT_EQ(JoinItemName(c.name, c.extension), QString(c.shown)) << c.name << " " << c.extension;
}

// Goes through the kinds in a fixed order, tables, files, procedures and back to tables. The later
// steps depend on it: the mask is tried only after the table listing is restored.
TEST_F(AppBdeWindow, ListsTablesFilesAndProceduresAndKeepsItsMask)
{
    // ORDERS.DB is written by a separate program that a build may not have. Without it the lists
    // below would lack an entry.
    ASSERT_TRUE(Folder.HasParadox);
    auto window = OpenWindow("DESK");
    EXPECT_EQ(ItemTexts(*window->lbDBIServer), (QStringList{"CUST.DBF", "NOTES.DBF", "ORDERS.DB"}));
    // The first table is open, as a dataset the grid shows.
    ASSERT_TRUE(window->tblData.Active());
    EXPECT_EQ(window->tblData.TableName(), "CUST.DBF");
    EXPECT_EQ(window->tblData.RecordCount(), int(Customers().size()));

    // Files: every file of the folder, the memo and index files too.
    window->cbTypeDBI->setCurrentIndex(2);
    window->rgDBIServerClick();
    const QStringList files = ItemTexts(*window->lbDBIServer);
    // These include companions that the table listing leaves out: CUST.NDX and ORDERS.PX are index
    // files and ORDERS.MB holds memos. The check asks for presence only, as the folder may hold
    // more.
    for (const char* file : {"CUST.DBF", "CUST.NDX", "NOTES.DBF", "ORDERS.DB", "ORDERS.PX", "ORDERS.MB"})
        EXPECT_TRUE(files.contains(file)) << file << " in " << files.join(",").toStdString();

    // Stored procedures: a desktop folder has none; a click on an entry
    // closes the table and opens nothing.
    window->cbTypeDBI->setCurrentIndex(1);
    window->rgDBIServerClick();
    EXPECT_EQ(window->lbDBIServer->count(), 0);
    // The list is empty, so an entry is planted to have something to click. The handler is then
    // called directly, the way the Select helper does it.
    window->lbDBIServer->addItem("PROC1");
    window->lbDBIServer->setCurrentRow(0);
    window->cbDBIServerChange(window->lbDBIServer);
    EXPECT_FALSE(window->tblData.Active());

    // The mask lists the dBase tables only; the same mask again refills nothing.
    window->cbTypeDBI->setCurrentIndex(0);
    window->rgDBIServerClick();
    window->SetTableMask("*.DBF");
    EXPECT_EQ(window->GetTableMask(), "*.DBF");
    EXPECT_EQ(ItemTexts(*window->lbDBIServer), (QStringList{"CUST.DBF", "NOTES.DBF"}));
    // The planted entry shows whether the list was refilled. Setting the same mask again must keep
    // it, which makes 2 + 1 = 3 entries.
    window->lbDBIServer->addItem("MARK");
    window->SetTableMask("*.DBF");
    EXPECT_EQ(window->lbDBIServer->count(), 3);
    EXPECT_TRUE(ItemTexts(*window->lbDBIServer).contains("MARK"));
    // This mask differs from the last one only in case, yet it counts as new: the refill removes
    // MARK, and the upper-case names still match.
    window->SetTableMask("*.dbf");
    EXPECT_EQ(ItemTexts(*window->lbDBIServer), (QStringList{"CUST.DBF", "NOTES.DBF"}));
}

// The same order can be chosen in two ways: a title click selects it by field, which shows in
// IndexFieldNames, and the order dialog by index, which shows in IndexName. Both are compared with
// sqlite3 over the same rows.
TEST_F(AppBdeWindow, TitleClickOrdersByTheIndexAndFallsBackWithoutOne)
{
    auto window = OpenWindow("DESK");
    Select(*window, "CUST.DBF");
    std::vector<std::string> recordOrder;
    for (const TCustomer& c : Customers())
        recordOrder.push_back(std::to_string(c.Id));
    // Has to hold before the first click, because the later fallbacks are recognised by a return
    // to this order, 1 to 7.
    ASSERT_EQ(Ids(window->tblData), recordOrder);

    tavix::controls::TKVDBColumn* name = ColumnOf(*window, "NAME");
    ASSERT_NE(name, nullptr);
    window->KVDBGridInfoTitleClick(*name);
    // By name the customers run adams, baker, cole, jones, mills, young, zed, so the ids come as
    // 2, 5, 6, 1, 4, 7, 3, which cannot be mistaken for the record order.
    EXPECT_EQ(Ids(window->tblData), SqliteOrder("NAME"));
    EXPECT_EQ(window->tblData.IndexFieldNames(), "NAME");

    // CITY has no index: the table's own order, without a word.
    tavix::controls::TKVDBColumn* city = ColumnOf(*window, "CITY");
    ASSERT_NE(city, nullptr);
    // The table is still ordered by NAME here, so the record order afterwards shows that the old
    // index was dropped and not merely kept. No message is queued in the script because none
    // should appear.
    window->KVDBGridInfoTitleClick(*city);
    EXPECT_EQ(Ids(window->tblData), recordOrder);
    EXPECT_TRUE(window->tblData.IndexFieldNames().empty());

    // The order dialog's entries: the index by its name, then the primary order.
    QStringList indexes;
    window->GetIndexList(indexes);
    // A dBase table lists its index file alone. SetOrder accepts "<Primary>" all the same and then
    // leaves the index name empty.
    EXPECT_EQ(indexes, QStringList{"CUST.NDX"});
    window->SetOrder("CUST.NDX");
    EXPECT_EQ(window->tblData.IndexName(), "CUST.NDX");
    EXPECT_EQ(Ids(window->tblData), SqliteOrder("NAME"));
    window->SetOrder("<Primary>");
    EXPECT_EQ(Ids(window->tblData), recordOrder);
    EXPECT_TRUE(window->tblData.IndexName().empty());
}

// For a keyed Paradox table the primary key is the one entry offered, and choosing it gives the
// records by ascending key.
TEST_F(AppBdeWindow, PrimaryEntryOfAKeyedParadoxTableSelectsThePrimaryOrder)
{
    ASSERT_TRUE(Folder.HasParadox);
    auto window = OpenWindow("DESK");
    Select(*window, "ORDERS.DB");
    ASSERT_TRUE(window->tblData.Active());
    QStringList indexes;
    window->GetIndexList(indexes);
    EXPECT_EQ(indexes, QStringList{"<Primary>"});
    window->SetOrder("<Primary>");
    EXPECT_EQ(DataSetRows(window->tblData, {"Code"}), (TRows{{"10"}, {"20"}, {"30"}, {"40"}}));
    // A keyed table is not kept here: the grid cannot change it and says why.
    EXPECT_FALSE(window->tblData.CanModify());
}

// Runs an update, a query and a faulty statement in one window, so each step also checks that the
// one before left things in order.
TEST_F(AppBdeWindow, RunUpdatesOnceSelectsIntoTheGridAndReportsErrors)
{
    auto window = OpenWindow("DESK");
    // Appending makes a repeated run visible: "note 1" must become "note 1x", and a second
    // execution would give "note 1xx". The table name stands in double quotes because of its dot.
    window->memoSQL->SetText("UPDATE \"NOTES.DBF\" SET TITLE = TITLE || 'x' WHERE ID <= 2");
    Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
    window->ExecuteSQL();
    // The file is read by another program while the window is still open, so the change has to be
    // on disk by now and not just in the window's own buffers.
    EXPECT_EQ(DbfreadRows(Folder.Tables.File("NOTES.DBF"), {"TITLE"}),
              (TRows{{"note 1x"}, {"note 2x"}, {"note 3"}, {"note 4"}}));

    window->memoSQL->SetText("SELECT ID, TITLE FROM \"NOTES.DBF\" WHERE ID > 2 ORDER BY ID");
    Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
    window->ExecuteSQL();
    ASSERT_TRUE(window->qrySQL.Active());
    EXPECT_EQ(DataSetRows(window->qrySQL, {"ID", "TITLE"}), (TRows{{"3", "note 3"}, {"4", "note 4"}}));
    // The grid has to take its columns from the query: the two selected, not the three of the
    // table.
    EXPECT_EQ(window->frameSQLData->dbgData->Columns().Count(), 2);

    window->memoSQL->SetText("SELEC nonsense");
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "The query is interrupted with error:\r\r", TModalResult::mrOk);
    window->ExecuteSQL();
    // The rejected statement must not touch the file, so the titles are still those of the first
    // update.
    EXPECT_EQ(DbfreadRows(Folder.Tables.File("NOTES.DBF"), {"TITLE"}),
              (TRows{{"note 1x"}, {"note 2x"}, {"note 3"}, {"note 4"}}));
}

// Edits through tblData, the dataset behind the grid, and then reads the file with dbfread.
// NOTES.DBF serves because it has a memo field and no index file beside it.
TEST_F(AppBdeWindow, GridEditsReachTheFile)
{
    auto window = OpenWindow("DESK");
    Select(*window, "NOTES.DBF");
    tavix::access::bde::TTable& table = window->tblData;
    // Stops here if the table is read-only, with the table's own reason in the output, before the
    // edits below fail one after the other.
    ASSERT_TRUE(table.CanModify()) << table.ReadOnlyReason();
    table.First();
    table.Next();
    table.Edit();
    table.FieldByName("TITLE")->SetAsString("second");
    table.FieldByName("BODY")->SetAsString("new body");
    table.Post();
    table.Append();
    table.FieldByName("ID")->SetAsInteger(9);
    table.FieldByName("TITLE")->SetAsString("added");
    table.Post();
    table.First();
    table.Delete();
    // From records 1 to 4 the steps leave 2 with its new title, 3, 4 and the appended 9. Record 1
    // is only marked as deleted, and dbfread keeps such records out of its normal list.
    EXPECT_EQ(DbfreadRows(Folder.Tables.File("NOTES.DBF"), {"ID", "TITLE"}),
              (TRows{{"2", "second"}, {"3", "note 3"}, {"4", "note 4"}, {"9", "added"}}));
    // Record 2 is now the first one dbfread returns. Its memo text lies in a separate file next to
    // the table, so this checks that second file as well.
    EXPECT_EQ(DbfreadRows(Folder.Tables.File("NOTES.DBF"), {"BODY"})[0], std::vector<std::string>{"new body"});
    // The index file makes CUST read-only: the grid refuses, naming the file.
    Select(*window, "CUST.DBF");
    EXPECT_FALSE(window->tblData.CanModify());
    EXPECT_NE(window->tblData.ReadOnlyReason().find("CUST.NDX"), std::string::npos);
}

// The commands run in a chain on one table: NOTES.DBF is packed, renamed to MEMOS.DBF, emptied and
// at last deleted. Moving or removing a step changes what the later ones find.
TEST_F(AppBdeWindow, PopupCommandsDeleteEmptyRenameAndPack)
{
    auto window = OpenWindow("DESK");
    Select(*window, "NOTES.DBF");
    // A deleted record stays in the file until the pack.
    window->tblData.First();
    window->tblData.Delete();
    window->miPackTable->trigger();
    // Packing must leave the table open again and shared, as it was before, so that the window can
    // go on showing it.
    ASSERT_TRUE(window->tblData.Active());
    EXPECT_FALSE(window->tblData.Exclusive());
    EXPECT_EQ(DbfreadRows(Folder.Tables.File("NOTES.DBF"), {"ID"}), (TRows{{"2"}, {"3"}, {"4"}}));
    // The record list alone cannot prove the pack, since dbfread leaves deleted records out of it
    // anyway. Its separate list of deleted records has to be empty too.
    const std::string deleted =
        RunProgram("/usr/bin/python3", {"-c", "import sys, dbfread; print(len(dbfread.DBF(sys.argv[1], load=True).deleted))",
                                        Folder.Tables.File("NOTES.DBF")}).Output;
    EXPECT_EQ(deleted, "0\n");

    // The handler is queued before the command, because the dialog is modal and trigger() returns
    // only after it has closed. The cast relies on the window name "RenameDialog" belonging to a
    // TRenameDialog.
    Dialogs.ExpectWindow("RenameDialog", [](QDialog& dialog) {
        auto& rename = static_cast<TRenameDialog&>(dialog);
        rename.edNewName->setText("MEMOS.DBF");
        rename.btnOk->click();
    });
    window->miRename->trigger();
    EXPECT_TRUE(std::filesystem::exists(Folder.Tables.File("MEMOS.DBF")));
    // The memo file has to move with its table, or the memos would be lost to it. Either case of
    // the extension is accepted, as file names are case-sensitive here.
    EXPECT_TRUE(std::filesystem::exists(Folder.Tables.File("MEMOS.FPT")) ||
                std::filesystem::exists(Folder.Tables.File("MEMOS.fpt")));
    EXPECT_TRUE(ItemTexts(*window->lbDBIServer).contains("MEMOS.DBF"));

    Select(*window, "MEMOS.DBF");
    Dialogs.ExpectMessage(TMsgDlgType::mtWarning, "Do you really want to empty a table MEMOS.DBF?", TModalResult::mrYes);
    window->miEmptyTable->trigger();
    ASSERT_TRUE(window->tblData.Active());
    // Emptying removes the records but keeps the file, which dbfread can still open.
    EXPECT_EQ(window->tblData.RecordCount(), 0);
    EXPECT_TRUE(DbfreadRows(Folder.Tables.File("MEMOS.DBF"), {"ID"}).empty());

    Dialogs.ExpectMessage(TMsgDlgType::mtWarning, "Do you really want to delete a table MEMOS.DBF?", TModalResult::mrYes);
    window->miDelete->trigger();
    EXPECT_FALSE(std::filesystem::exists(Folder.Tables.File("MEMOS.DBF")));
    EXPECT_FALSE(ItemTexts(*window->lbDBIServer).contains("MEMOS.DBF"));

    // A closed table is no Paradox or dBase table to pack.
    window->tblData.Close();
    // The queued text is the end of the message without a table name; the server test at the end
    // of the file checks the full sentence.
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "is not a Paradox/DBase table.", TModalResult::mrOk);
    window->miPackTable->trigger();
}

// Covers the failure path of emptying: a table held open elsewhere must stop it, and the window
// must come out as it went in, with the table open, shared and all four records in place.
TEST_F(AppBdeWindow, AnEmptyRefusedByALockLeavesTheTableOpenAndShared)
{
    auto window = OpenWindow("DESK");
    Select(*window, "NOTES.DBF");
    // Another user holds the table open.
    tavix::access::bde::TSession session;
    // Opens the folder by its path through a session of its own, so this handle counts as another
    // user of the file. It stays open to the end of the test.
    tavix::access::bde::TDatabase database(session);
    database.DatabaseName = Folder.Tables.Path();
    tavix::access::bde::TTableFile other(database);
    other.TableName = "NOTES.DBF";
    other.Open();
    // Calls the method itself and not the pop-up command, so no confirmation is queued and the
    // exception reaches the test.
    EXPECT_THROW(window->EmptyTable(), std::exception);
    EXPECT_TRUE(window->tblData.Active());
    EXPECT_FALSE(window->tblData.Exclusive());
    EXPECT_EQ(window->tblData.RecordCount(), 4);
    EXPECT_EQ(DbfreadRows(Folder.Tables.File("NOTES.DBF"), {"ID"}).size(), 4u);
}

// The constraint, reference and privilege pages have nothing to show for a desktop table, but must
// still give their headings.
TEST_F(AppBdeWindow, MetadataPagesPropertiesAndInformation)
{
    auto window = OpenWindow("DESK");
    Select(*window, "NOTES.DBF");
    window->tsInfo->setCurrentIndex(itMetadata);
    const struct {
        // The rows value includes the heading row, so 1 stands for a page without data and 3 for
        // two data rows.
        int tab;
        QStringList header;
        int rows;
    } pages[] = {
        {2, {"Name", "Required", "Minimum", "Maximum", "Default"}, 1},
        {3, {"Name", "Other table", "Fields", "Other fields"}, 1},
        {4, {"Name", "Privileges"}, 1},
        {5, {"Name", "Type"}, 3},
    };
    for (const auto& page : pages) {
        window->tcSysInfo->setCurrentIndex(page.tab);
        window->FillMetadata("NOTES.DBF", page.tab, nullptr);
        EXPECT_EQ(GridRow(*window->sgMetaData, 0), page.header) << page.tab;
        EXPECT_EQ(window->sgMetaData->RowCount(), page.rows) << page.tab;
    }
    // Reads what the last turn of the loop left in the grid, page 5, whose first data row is the
    // table itself. The loop order therefore matters.
    EXPECT_EQ(GridRow(*window->sgMetaData, 1), (QStringList{"NOTES.DBF", "TABLE"}));
    QStringList fields;
    window->FillMetadata("NOTES.DBF", 0, &fields);
    EXPECT_EQ(fields, (QStringList{"ID", "TITLE", "BODY"}));
    window->FillMetadata("NOTES.DBF", 0, nullptr);
    // Three fields and the heading row.
    EXPECT_EQ(window->sgMetaData->RowCount(), 4);

    // A password written into the alias file by hand shows masked.
    tavix::sys::IniFile(Folder.Aliases.File("aliases.ini")).WriteString("DESK", "PASSWORD", "s3cret");
    QStringList properties;
    window->GetProperties(properties);
    // The password was written to the alias file after the window had been opened, so the
    // properties come from the file as it is now. The key stays visible and only its value is
    // masked.
    EXPECT_EQ(properties, (QStringList{"TYPE=STANDARD", "PATH=" + QString::fromStdString(Folder.Tables.Path()),
                                       "DEFAULT DRIVER=DBASE", "PASSWORD=***"}));
    EXPECT_EQ(window->GetTableFolder(), QString::fromStdString(Folder.Tables.Path()));

    TBDEInformation info;
    ASSERT_EQ(ReadBDEInformation(info), 0);
    const auto rows = BDEInformationRows(info);
    // Entries up to index 11 are read below, so the size has to be right first.
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0], qMakePair(QString("CFG File Path"), QString::fromStdString(Folder.Aliases.File("aliases.ini"))));
    EXPECT_EQ(rows[1].second, "5.00");
    EXPECT_EQ(rows[2].second, "5.00");
    EXPECT_GE(rows[11].second.toInt(), 1);   // this window's session
}

// Checks the layer from outside the window: the opening routine must know the BDE type, and the
// login dialog must be able to list the aliases with their parameters.
TEST_F(AppBdeWindow, OpeningRoutineAndLoginDialogKnowTheLayer)
{
    auto opener = CreateDatasourceOpening();
    EXPECT_TRUE(opener->IsRegistered(dkBDE));
    // Aliases is a callable that may be unset, and calling an empty std::function would throw, so
    // it is tested before its use.
    ASSERT_TRUE(LoginLists().Aliases);
    EXPECT_TRUE(LoginLists().Aliases().contains("DESK"));
    const QMap<QString, QString> params = LoginLists().AliasParams("DESK");
    EXPECT_EQ(params.value("PATH"), QString::fromStdString(Folder.Tables.Path()));
    // A folder path opens as well as an alias; a missing folder fails the connect.
    auto window = OpenWindow(QString::fromStdString(Folder.Tables.Path()));
    EXPECT_TRUE(ItemTexts(*window->lbDBIServer).contains("CUST.DBF"));
    // Calls OpenDatasource directly because the failure must already come from there, not from the
    // listing that the OpenWindow helper does afterwards.
    TfrmDBBDE missing;
    TDBPickItem item;
    item.DBType = dkBDE;
    item.DBName = QString::fromStdString(Folder.Tables.File("nowhere"));
    EXPECT_THROW(missing.OpenDatasource(item), std::exception);
}

// The same window over an alias of type PGSQL works on server tables instead of files. The table
// is created, filled, listed, opened and queried through the window's own commands, and packing it
// must be refused.
TEST_F(AppBdeWindow, APgsqlAliasListsTheServersTablesAndRunsSqlThere)
{
    const char* host = std::getenv("TAVIX_PG_HOST");
    if (!host)
        GTEST_SKIP() << "PostgreSQL service not started";
    tavix::access::bde::TAlias pg;
    pg.Name = "PGA";
    pg.Type = "PGSQL";
    pg.ServerName = host;
    pg.Port = std::getenv("TAVIX_PG_PORT");
    pg.DatabaseName = std::getenv("TAVIX_PG_DATABASE");
    pg.UserName = std::getenv("TAVIX_PG_PW_USER");
    // Adds the alias beside DESK in this test's own alias file, so it is gone with the fixture.
    tavix::access::bde::TAliasFile().Put(pg);
    auto window = std::make_unique<TfrmDBBDE>();
    TDBPickItem item;
    item.DBType = dkBDE;
    item.DBName = "PGA";
    item.UserName = QString::fromStdString(pg.UserName);
    // The password is handed over with the picked item, as a login would supply it, and is not
    // written to the alias.
    item.Password = std::getenv("TAVIX_PG_PW_PASSWORD");
    window->OpenDatasource(item);
    window->SetConnected(true);
    const QString table = QString("bde_window_%1").arg(::getpid());
    // Closes the window's table first, so that the window does not hold the table it is dropping.
    // The statement goes straight to the connection and not through ExecuteSQL, which would show a
    // message to answer.
    const auto drop = [&] {
        window->tblData.Close();
        window->dbServer.Connection()->ExecSQL("DROP TABLE IF EXISTS " + table.toStdString(), {});
    };
    // Clears a table left by an earlier run that had the same process id; the name is otherwise
    // unique to this process.
    drop();

    window->memoSQL->SetText("CREATE TABLE " + table + " (id integer PRIMARY KEY, name varchar(20))");
    Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
    window->ExecuteSQL();
    window->memoSQL->SetText("INSERT INTO " + table + " VALUES (1, 'ada'), (2, 'bob')");
    Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
    window->ExecuteSQL();

    // The table was created after the connect, so the list has to be filled again before the name
    // can be found and selected.
    window->rgDBIServerClick();
    EXPECT_TRUE(ItemTexts(*window->lbDBIServer).contains(table));
    Select(*window, table);
    ASSERT_TRUE(window->tblData.Active());
    EXPECT_EQ(DataSetRows(window->tblData, {"id", "name"}), (TRows{{"1", "ada"}, {"2", "bob"}}));

    window->memoSQL->SetText("SELECT name FROM " + table + " WHERE id = 2");
    Dialogs.ExpectMessage(TMsgDlgType::mtInformation, "The query is executed successfully.", TModalResult::mrOk);
    window->ExecuteSQL();
    EXPECT_EQ(DataSetRows(window->qrySQL, {"name"}), TRows{{"bob"}});

    // Here the table is open and still refused, because it lives on a server. The message has to
    // name it.
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "Table " + table + " is not a Paradox/DBase table.", TModalResult::mrOk);
    window->miPackTable->trigger();
    drop();
}
