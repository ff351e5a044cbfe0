// The BDE window says why a desktop table cannot be used, once and in its
// own words: a pack refused because another program holds the table, a
// table that does not open, and a table that opens read-only (in the data
// status, and on the first attempt to type into the grid).
#include "app/app_bde/BdeWindowSupport.h"

#include "app/datasources/frameData.h"
#include "controls/KVDBGrid.h"
#include "platform/access/bde/TableFile.h"
#include "platform/ui/DialogScript.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>

using namespace tavix::app;
using namespace tavix::app::testing;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

void Type(QWidget* widget, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
}

} // namespace

TEST(DesktopTablesWindow, APackRefusedByAnotherProgramSaysSo)
{
    BdeFolder folder;
    DialogScript dialogs;
    auto window = OpenWindow("DESK");
    Select(*window, "NOTES.DBF");
    // Another user has the table open.
    tavix::access::bde::TSession session;
    tavix::access::bde::TDatabase other(session);
    other.DatabaseName = folder.Tables.Path();
    tavix::access::bde::TTableFile held(other);
    held.TableName = "NOTES.DBF";
    held.Open();
    dialogs.ExpectMessage(TMsgDlgType::mtError, "Table 'NOTES.DBF' is in use", TModalResult::mrOk);
    window->miPackTable->trigger();
    EXPECT_TRUE(window->tblData.Active());
}

TEST(DesktopTablesWindow, ATableThatDoesNotOpenSaysWhyOnce)
{
    BdeFolder folder;
    folder.Tables.Write("BAD.DBF", std::string("\x03\x7c\x01\x01", 4));
    DialogScript dialogs;
    // Listed first, it is opened with the window: one box, the window goes on.
    dialogs.ExpectMessage(TMsgDlgType::mtError, "BAD.DBF' is too short for its header", TModalResult::mrOk);
    auto window = OpenWindow("DESK");
    EXPECT_FALSE(window->tblData.Active());
    // The window goes on: the next table opens.
    Select(*window, "NOTES.DBF");
    EXPECT_TRUE(window->tblData.Active());
}

TEST(DesktopTablesWindow, AReadOnlyTableSaysWhyInTheStatusAndOnTheFirstEdit)
{
    BdeFolder folder;
    DialogScript dialogs;
    auto window = OpenWindow("DESK");
    Select(*window, "CUST.DBF");
    ASSERT_FALSE(window->tblData.CanModify());
    EXPECT_TRUE(window->lblStatusDS->text().endsWith("(read-only)")) << window->lblStatusDS->text().toStdString();
    EXPECT_TRUE(window->lblStatusDS->toolTip().contains("CUST.NDX")) << window->lblStatusDS->toolTip().toStdString();
    QWidget* grid = window->frameTableData->dbgData;
    dialogs.ExpectMessage(TMsgDlgType::mtInformation, "has the index file 'CUST.NDX'", TModalResult::mrOk);
    Type(grid, "x");
    // Said once: further typing is not met by the same box again.
    Type(grid, "y");
    // An editable table says nothing of the kind.
    Select(*window, "NOTES.DBF");
    EXPECT_FALSE(window->lblStatusDS->text().endsWith("(read-only)"));
    EXPECT_TRUE(window->lblStatusDS->toolTip().isEmpty());
}
