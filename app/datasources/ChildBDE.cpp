// The BDE window's fourteen operations over the substitute's session,
// database, item lists, table and query; the alias parameters for the
// properties and the login dialog; the engine's information page values.
#include "app/datasources/ChildBDE.h"

#include "app/datasources/OpenOrExecSQL.h"
#include "app/datasources/frameData.h"
#include "platform/access/bde/AliasFile.h"
#include "platform/access/bde/EngineInfo.h"
#include "platform/db/Field.h"
#include "platform/db/IndexDefs.h"
#include "platform/sys/DateTime.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/SynEdit.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QPair>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>
#include <climits>

namespace tavix::app {

namespace {

using access::bde::TDBItemType;
using access::bde::TTabItemType;

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// The extension may come with or without its dot, and the result has one dot between the parts
// either way: "ORDERS" with "DB" and "ORDERS" with ".DB" both give "ORDERS.DB". An empty extension
// leaves the name without a trailing dot.
QString JoinItemName(const QString& name, const QString& extension)
{
    if (extension.isEmpty())
        return name;
    if (extension.startsWith('.'))
        return name + extension;
    return name + "." + extension;
}

QList<QPair<QString, QString>> BDEAliasParams(const QString& alias)
{
    QList<QPair<QString, QString>> params;
    // Without an alias the alias file is not looked up at all, and the caller gets an empty list.
    if (alias.isEmpty())
        return params;
    for (const auto& [key, value] : access::bde::TAliasFile().Params(alias.toStdString())) {
        // A password someone wrote into the file is never shown.
        const bool secret = QString::fromStdString(key).compare("PASSWORD", Qt::CaseInsensitive) == 0;
        // Only a password that has a value is masked; an empty one stays empty, so the list still
        // shows that none is set.
        params << qMakePair(Text(key), secret && !value.empty() ? QString("***") : Text(value));
    }
    return params;
}

int ReadBDEInformation(TBDEInformation& info)
{
    const access::bde::TEngineInfo engine =
        access::bde::EngineInformation(access::bde::TAliasFile::DefaultFileName());
    // There is no registry to name a configuration file: the alias file is it.
    info.ConfigFile = Text(engine.ConfigFile);
    info.EngineVersion = engine.EngineVersion;
    info.InterfaceLevel = engine.InterfaceLevel;
    // DecodeDateTime wants places for seconds and milliseconds too; the information page stops at
    // the minute, so these two are dropped.
    int second = 0, millisecond = 0;
    sys::DecodeDateTime(engine.VersionDate, info.Year, info.Month, info.Day, info.Hour, info.Minute, second,
                        millisecond);
    info.LocalShare = engine.LocalShare;
    info.NetworkType = Text(engine.NetworkType);
    info.NetworkShare = engine.NetworkShare;
    info.NetUserName = Text(engine.NetUserName);
    info.LanguageDriver = Text(engine.LanguageDriver);
    info.Drivers = engine.Drivers;
    info.Clients = engine.Clients;
    info.Sessions = engine.Sessions;
    info.Databases = engine.Databases;
    info.Cursors = engine.Cursors;
    // The sizes are compared as long long and cut to the largest 32-bit value before narrowing. A
    // heap of 4294967296 bytes gives 2147483647 here, where a bare cast would give 0.
    info.BufferSize = int(std::min<long long>(engine.BufferSize, INT32_MAX));
    info.HeapSize = int(std::min<long long>(engine.HeapSize, INT32_MAX));
    return 0;
}

TfrmDBBDE::TfrmDBBDE(QWidget* parent)
    : TfrmDBChild(parent), dbServer(DBSession), dbiServer(dbServer), tbiServer(dbServer), tblData(dbServer),
      qrySQL(dbServer)
{
    setObjectName("frmDBBDE");
    dbiServer.SetName("dbiServer");
    dbiServer.SetExtendedInfo(true);
    tbiServer.SetName("tbiServer");
    tblData.SetName("tblData");
    qrySQL.SetName("qrySQL");
    HookDataSetEvents(tblData, qrySQL);
    // ShowReadOnlyStatus comes second so that the mark is added to whatever text the first call
    // leaves in the status label. The handler is set before the table is attached below, so it
    // also covers a change signalled by attaching.
    dSrcSysInfo.OnDataChange = [this](db::TDataSource&, db::TField* field) {
        dSrcSysInfoDataChange(field);
        ShowReadOnlyStatus();
    };
    // Key presses in the data grid pass through eventFilter before the grid sees them.
    frameTableData->GridView()->installEventFilter(this);
    dSrcSysInfo.SetDataSet(&tblData);
    dSrcSQL.SetDataSet(&qrySQL);
    // Building the tabs is no tab change to fill a page for.
    const QSignalBlocker quiet(tcSysInfo);
    while (tcSysInfo->count() > 0)
        tcSysInfo->removeTab(0);
    // The order counts: FillMetadata takes tab 0 as the fields and tab 1 as the indices, and
    // limits its tab number to 5, the last of these six.
    for (const char* tab : {"Fields", "Indices", "Checks", "References", "Security", "Family"})
        tcSysInfo->addTab(tab);
}

TfrmDBBDE::~TfrmDBBDE()
{
    // The base outlives these members: nothing may reach them once gone.
    UnhookDataSetEvents(tblData, qrySQL);
    dSrcSysInfo.SetDataSet(nullptr);
    dSrcSQL.SetDataSet(nullptr);
    // An exception leaving a destructor would end the program, hence the catch-all. The database
    // goes last because the table, the query and both item lists were built on it.
    try {
        qrySQL.Close();
        tblData.Close();
        dbiServer.Close();
        tbiServer.Close();
        dbServer.Close();
    } catch (...) {
        // A table that fails while closing dies with the window.
    }
}

void TfrmDBBDE::OpenDatasource(const TDBPickItem& item)
{
    dbServer.Close();
    dbServer.AliasName.clear();
    dbServer.DatabaseName = item.DBName.toStdString();
    dbServer.Params["USER NAME"] = item.UserName.toStdString();
    dbServer.Params["PASSWORD"] = item.Password.toStdString();
    // A failed login throws here and goes to the caller. The table, the query and the item lists
    // take the new database name only after this has succeeded.
    dbServer.Open();
    tblData.SetDatabaseName(dbServer.DatabaseName);
    qrySQL.SetDatabaseName(dbServer.DatabaseName);
    dbiServer.SetDatabaseName(dbServer.DatabaseName);
    tbiServer.SetDatabaseName(dbServer.DatabaseName);
}

TDBChildOps TfrmDBBDE::Overrides() const
{
    return {TDBChildOp::opDBIServerChange, TDBChildOp::opGetIndexList, TDBChildOp::opSetOrder,
            TDBChildOp::opFillItemList,    TDBChildOp::opFillMetadata, TDBChildOp::opExecuteSQL,
            TDBChildOp::opDeleteTable,     TDBChildOp::opEmptyTable,   TDBChildOp::opGetTableFolder,
            TDBChildOp::opRenameTable,     TDBChildOp::opPackTable,    TDBChildOp::opGetTableMask,
            TDBChildOp::opSetTableMask,    TDBChildOp::opGetProperties};
}

void TfrmDBBDE::cbDBIServerChange(QObject* sender)
{
    // A newly selected table may tell its read-only reason once again; eventFilter sets the flag
    // when it has done so.
    FReadOnlyTold = false;
    // A table that does not open (damaged, held by another program, not a
    // table) is the user's to know, said once; the window stays as it is.
    try {
        OpenSelectedTable(tblData);
    } catch (const std::exception& e) {
        ui::MessageDlg(Text(e.what()), ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
    }
    // This also runs after a failed opening: with no table open the reason is empty, and a mark
    // left from the previous table is taken off.
    ShowReadOnlyStatus();
    TfrmDBChild::cbDBIServerChange(sender);
}

// This runs on every data change, so it must give the same text however often it is called. An old
// mark is cut off before a new one is added: "Orders(read-only)" becomes "Orders" and then
// "Orders(read-only)" again, never a doubled mark.
void TfrmDBBDE::ShowReadOnlyStatus()
{
    static const QString mark = "(read-only)";
    const std::string reason = tblData.Active() ? tblData.ReadOnlyReason() : std::string();
    lblStatusDS->setToolTip(Text(reason));
    QString text = lblStatusDS->text();
    if (text.endsWith(mark))
        text.chop(mark.size());
    lblStatusDS->setText(reason.empty() ? text : text + mark);
}

// The first editing key on a read-only table brings up the reason and is swallowed. Later keys go
// on to the base and the grid until another table is selected.
bool TfrmDBBDE::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == frameTableData->GridView() && event->type() == QEvent::KeyPress && !FReadOnlyTold &&
        tblData.Active() && !tblData.ReadOnlyReason().empty()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool editKey = key->key() == Qt::Key_F2 || key->key() == Qt::Key_Insert ||
                             key->key() == Qt::Key_Delete || key->key() == Qt::Key_Return ||
                             key->key() == Qt::Key_Enter;
        // A printable character without Ctrl or Alt counts as typing, so "a" and Shift+A do, while
        // the arrow keys, which carry no text, and Ctrl+C do not. Return and Delete yield no
        // printable character and are therefore named above.
        const bool typing = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (editKey || typing) {
            // The flag is set before the message appears, so a key arriving while it is open does
            // not raise a second one.
            FReadOnlyTold = true;
            ui::MessageDlg(Text(tblData.ReadOnlyReason()), ui::TMsgDlgType::mtInformation, {ui::TMsgDlgBtn::mbOK});
            return true;
        }
    }
    return TfrmDBChild::eventFilter(watched, event);
}

void TfrmDBBDE::GetIndexList(QStringList& List)
{
    tblData.UpdateIndexDefs();
    List << IndexListEntries(tblData.IndexDefs());
}

void TfrmDBBDE::SetOrder(const QString& Value)
{
    // A call that comes back in while an order is being set, for instance from a table event,
    // would replace that order, so it returns at once. The guard below resets the flag on
    // exceptions too.
    if (FSettingOrder)
        return;
    FSettingOrder = true;
    const auto done = qScopeGuard([this] { FSettingOrder = false; });
    // An index named by the order dialog orders by its name; fields a title
    // click gives order by them when an index covers exactly them; anything
    // else ("<Primary>", no index, a key this layer cannot follow) is the
    // table's own order.
    const std::string value = IndexNameOfEntry(Value);
    bool ordered = false;
    // An empty value must not enter the search, since it would match an index without a name.
    if (!value.empty() && !tblData.TableName().empty()) {
        try {
            tblData.UpdateIndexDefs();
            const db::TIndexDefs& defs = tblData.IndexDefs();
            // The first definition that matches by name or by fields wins. Fields are compared as
            // one whole text: "CustNo" matches an index on "CustNo" but not one on
            // "CustNo;OrderDate".
            for (int i = 0; i < defs.Count() && !ordered; ++i) {
                if (defs[i].Name == value) {
                    tblData.SetIndexName(value);
                    ordered = true;
                } else if (defs[i].Fields == value) {
                    tblData.SetIndexFieldNames(value);
                    ordered = true;
                }
            }
        } catch (const std::exception&) {
            ordered = false;
        }
    }
    // This is reached with no match and also after an exception in the search. Both properties are
    // cleared, as either may hold the previous order.
    if (!ordered) {
        tblData.SetIndexName(std::string());
        tblData.SetIndexFieldNames(std::string());
    }
    tblDataAfterOpen();
    TfrmDBChild::SetOrder(Value);
}

void TfrmDBBDE::FillItemList(int ItemType, QStringList& List, bool SelectFirst)
{
    List.clear();
    dbiServer.Close();
    // A number outside the range goes to the nearest end before the cast: -1 is read as 0 and 7 as
    // 3.
    dbiServer.SetItemType(static_cast<TDBItemType>(std::clamp(ItemType, 0, 3)));
    dbiServer.SetSystemItems(cbSystemTables->isChecked());
    dbiServer.Open();
    dbiServer.First();
    while (!dbiServer.Eof()) {
        switch (dbiServer.ItemType()) {
        case TDBItemType::dtTables:
            List << JoinItemName(Text(dbiServer.FieldByName("NAME")->AsString()),
                                 Text(dbiServer.FieldByName("EXTENSION")->AsString()));
            break;
        case TDBItemType::dtFiles:
            List << JoinItemName(Text(dbiServer.FieldByName("FILENAME")->AsString()),
                                 Text(dbiServer.FieldByName("EXTENSION")->AsString()));
            break;
        default:
            List << Text(dbiServer.FieldByName("NAME")->AsString());
            break;
        }
        dbiServer.Next();
    }
    if (SelectFirst)
        TfrmDBChild::FillItemList(ItemType, List, SelectFirst);
}

// With a List only the item names are collected and the grid is left alone; without one the grid
// is filled. The first two pages then come from the open table's own definitions, and the others
// from tbiServer, which is closed again after use.
void TfrmDBBDE::FillMetadata(const QString& ItemName, int Tab, QStringList* List)
{
    // The table name and item type are set while the list is closed, so that opening it reads the
    // items of the new choice.
    auto openItems = [&] {
        tbiServer.Close();
        tbiServer.SetTableName(ItemName.toStdString());
        tbiServer.SetItemType(static_cast<TTabItemType>(std::clamp(Tab, 0, 5)));
        tbiServer.Open();
    };
    if (List) {
        List->clear();
        openItems();
        tbiServer.First();
        while (!tbiServer.Eof()) {
            *List << Text(tbiServer.FieldByName("Name")->AsString());
            tbiServer.Next();
        }
        tbiServer.Close();
    } else if (Tab == 0 || Tab == 1) {
        // Shrinking the grid to one cell first drops the previous page's rows and columns, also
        // when no table is open to fill it again.
        sgMetaData->SetColCount(1);
        sgMetaData->SetRowCount(1);
        // Both pages describe the open table; with none open there is nothing to show.
        if (tblData.Active()) {
            if (Tab == 0) {
                ShowFieldDefs(tblData);
            } else {
                tblData.UpdateIndexDefs();
                ShowIndexDefs(tblData.IndexDefs());
            }
        }
        if (sgMetaData->ColCount() > 1)
            sgMetaData->SetFixedCols(1);
        if (sgMetaData->RowCount() > 1)
            sgMetaData->SetFixedRows(1);
    } else {
        openItems();
        ShowDataSetInMetadata(tbiServer);
        tbiServer.Close();
    }
    TfrmDBChild::FillMetadata(ItemName, Tab, List);
}

void TfrmDBBDE::ExecuteSQL()
{
    try {
        qrySQL.Close();
        // A filter left from an earlier result would otherwise hide rows of the new one.
        qrySQL.SetFilter(std::string());
        qrySQL.SetSQL(memoSQL->Lines().join("\n").toStdString());
        // The query refuses, before running it, a statement without rows;
        // that one then runs once.
        OpenOrExecSQL(qrySQL);
        ui::MessageDlg("The query is executed successfully.", ui::TMsgDlgType::mtInformation, {ui::TMsgDlgBtn::mbOK});
    } catch (const std::exception& e) {
        ui::MessageDlg("The query is interrupted with error:\r\r" + Text(e.what()), ui::TMsgDlgType::mtError,
                       {ui::TMsgDlgBtn::mbOK});
    }
}

// The table stays closed afterwards, and a failure goes to the caller.
void TfrmDBBDE::DeleteTable()
{
    tblData.Close();
    tblData.DeleteTable();
}

void TfrmDBBDE::EmptyTable()
{
    tblData.Close();
    // Exclusive use is asked for while the table is closed and given up before it is reopened, so
    // that other users are shut out only during the emptying.
    tblData.SetExclusive(true);
    // Whatever happens the table is shared and open again afterwards; a
    // refusal then reaches the command.
    try {
        tblData.EmptyTable();
    } catch (...) {
        tblData.SetExclusive(false);
        try {
            tblData.Open();
        } catch (...) {
            // The refusal is the error to report.
        }
        // The inner handler has finished by now, so this passes on the exception from EmptyTable,
        // not one from the reopening.
        throw;
    }
    tblData.SetExclusive(false);
    tblData.Open();
}

QString TfrmDBBDE::GetTableFolder()
{
    return Text(dbServer.Directory());
}

// The table is closed for the renaming and is not reopened here.
void TfrmDBBDE::RenameTable(const QString& NewName)
{
    if (tblData.Active())
        tblData.Close();
    tblData.RenameTable(NewName.toStdString());
}

void TfrmDBBDE::PackTable()
{
    // The command's message is for a table that is no Paradox or dBase table
    // (closed, or a server's); a desktop table that fails to pack (held by
    // another program, damaged) says its own reason.
    const bool desktop = tblData.Active() && tblData.IsDesktopTable();
    try {
        tblData.PackTable();
    } catch (const std::exception& e) {
        ui::MessageDlg(desktop ? Text(e.what())
                               : QString("Table %1 is not a Paradox/DBase table.").arg(Text(tblData.TableName())),
                       ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
    }
}

QString TfrmDBBDE::GetTableMask()
{
    return Text(dbiServer.FileMask());
}

void TfrmDBBDE::SetTableMask(const QString& Mask)
{
    // Setting the mask already in use does nothing, and the base is not told either. The mask is
    // kept in dbiServer alone, so this comparison reads it from there.
    if (Mask == GetTableMask())
        return;
    dbiServer.SetFileMask(Mask.toStdString());
    TfrmDBChild::SetTableMask(Mask);
}

void TfrmDBBDE::GetProperties(QStringList& List)
{
    // The database name serves as the alias; an empty name adds no lines. Passwords arrive already
    // masked.
    for (const auto& param : BDEAliasParams(Text(dbiServer.DatabaseName())))
        List << param.first + "=" + param.second;
}

void TfrmDBBDE::tsInfoClick()
{
    // The data page is tied back to the table before the base handles the click.
    if (tsInfo->currentIndex() == itData)
        dSrcSysInfo.SetDataSet(&tblData);
    TfrmDBChild::tsInfoClick();
}

void TfrmDBBDE::miRefreshClick()
{
    // Everything that works through the database is closed before the database itself. Only the
    // database is reopened here, and a window without a connection goes straight to the base.
    if (Connected()) {
        tblData.Close();
        qrySQL.Close();
        dbiServer.Close();
        dbServer.Close();
        dbServer.Open();
    }
    TfrmDBChild::miRefreshClick();
}

// The result is the window's own query, not a new object: the caller must not delete it, and the
// next SQL run here or by ExecuteSQL replaces its rows. Errors go to the caller.
db::TDataSet* TfrmDBBDE::SchemaDEExecSQL(const QString& SQL)
{
    qrySQL.Close();
    qrySQL.SetSQL(SQL.toStdString());
    qrySQL.Open();
    return &qrySQL;
}

} // namespace tavix::app
