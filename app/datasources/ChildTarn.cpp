// The engine window's operations over its table and query components and the
// open directory: item lists, metadata, SQL, table maintenance and properties.
#include "app/datasources/ChildTarn.h"

#include "app/datasources/StatementProgress.h"
#include "app/datasources/TableWorkProgress.h"
#include "app/datasources/frameData.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/TableLanguages.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryStatement.h"
#include "platform/db/IndexDefs.h"
#include "platform/sys/Exception.h"
#include "platform/ui/DBGridColumns.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/SynEdit.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace tavix::app {

namespace {

const char DefaultSessionName[] = "Default";

// The window's own names, or the first numbered one still free: a second
// window on another folder must not take the first one's database or session
// name, which the engine keeps unique.
std::string FreeName(const std::string& first, const std::string& stem, int firstNumber,
    const std::function<bool(const std::string&)>& taken)
{
    if (!taken(first))
        return first;
    for (int number = firstNumber + 1;; ++number) {
        const std::string name = stem + "_" + std::to_string(number);
        if (!taken(name))
            return name;
    }
}

std::string FreeDatabaseName()
{
    tarn::TTarnSession* standard = tarn::Sessions().FindSession(DefaultSessionName);
    return FreeName("dbTarn", "dbTarn", 1,
        [standard](const std::string& name) { return standard && standard->FindDatabase(name); });
}

// Whether the engine refused because another user holds the table or the
// record, the one refusal the user can do nothing about but wait.
bool HeldByAnotherUser(const std::exception& error)
{
    const auto* engineError = dynamic_cast<const tarn::ETarnEngineError*>(&error);
    if (!engineError)
        return false;
    switch (engineError->ErrorCode) {
    case tarn::TARN_LOCKED:
    case tarn::TARN_LOCKTIMEOUT:
    case tarn::TARN_NEEDEXCLACCESS:
    case tarn::TARN_RECLOCKFAILED:
        return true;
    case tarn::TARN_OSEACCES:
        // A table open elsewhere refuses the share locks with EBUSY; a file
        // the user may not write (EACCES) is another matter.
        return engineError->OSErrorCode == EBUSY || engineError->OSErrorCode == EAGAIN;
    default:
        return false;
    }
}

std::string FreeSessionName()
{
    return FreeName("TarnSession_1", "TarnSession", 1,
        [](const std::string& name) { return tarn::Sessions().FindSession(name) != nullptr; });
}

} // namespace

TfrmDBTarn::TfrmDBTarn(QWidget* parent)
    : TfrmDBChild(parent), TarnSession(&Components), TarnDatabase(&Components), tblData(&Components),
      qrySQL(&Components)
{
    setObjectName("frmDBTarn");
    TarnSession.SetName("TarnSession");
    TarnSession.SetSessionName(FreeSessionName());
    TarnSession.SetKeepConnections(false);
    TarnSession.SetLockRetryCount(15);
    TarnSession.SetLockWaitTime(100);
    TarnSession.SetLockProtocol(tarn::TLockProtocol::lpPessimistic);
    TarnSession.SetProgressSteps(20);
    TarnSession.SetSessionType(tarn::TSessionType::stLocal);
    TarnSession.SetRemoteType(tarn::TRemoteType::rtLAN);
    TarnSession.SetRemoteAddress("127.0.0.1");
    TarnSession.SetRemotePort(12005);
    TarnSession.SetRemoteTrace(false);

    // The database runs in the engine's default session; the window's own
    // session only supplies the values shown as properties.
    TarnDatabase.SetSessionName(DefaultSessionName);
    TarnDatabase.SetDatabaseName(FreeDatabaseName());

    tblData.SetName("tblData");
    tblData.SetDatabaseName(TarnDatabase.DatabaseName());
    tblData.SetAutoDisplayLabels(false);
    tblData.SetCopyOnAppend(false);
    dSrcSysInfo.SetDataSet(&tblData);
    qrySQL.SetName("qrySQL");
    qrySQL.SetDatabaseName(TarnDatabase.DatabaseName());
    qrySQL.SetMaxRowCount(-1);
    dSrcSQL.SetDataSet(&qrySQL);
    // The frames were bound while their sources had no dataset: bound again,
    // they follow these datasets' scrolls and opens with their record details.
    frameTableData->SetDataSource(&dSrcSysInfo);
    frameSQLData->SetDataSource(&dSrcSQL);
    // A record another user holds is said in one message; the silent abort
    // that follows keeps the refusal from being reported a second time.
    tblData.OnEditError = [this](db::TDataSet&, const sys::Exception& error, db::TDataAction& action) {
        if (!HeldByAnotherUser(error))
            return;
        ui::MessageDlg(QString("Another user holds this record of the table %1: it cannot be edited now.")
                           .arg(QString::fromStdString(tblData.TableName())),
            ui::TMsgDlgType::mtWarning, {ui::TMsgDlgBtn::mbOK});
        action = db::TDataAction::daAbort;
    };

    SetMetadataTabs({"Fields", "Indexes"});
}

TfrmDBTarn::~TfrmDBTarn()
{
    // The base outlives these members: nothing may reach them once gone.
    dSrcSysInfo.SetDataSet(nullptr);
    dSrcSQL.SetDataSet(nullptr);
    try {
        qrySQL.Close();
        tblData.Close();
        TarnDatabase.Close();
    } catch (...) {
        // A table that fails while closing dies with the window.
    }
}

void TfrmDBTarn::OpenDatasource(const TDBPickItem& item)
{
    // The engine opens any path and finds no tables in one that is not
    // there; a mistyped folder must not pass for an empty database.
    QString folder = item.DBName;
    if (!QFileInfo(folder.replace('\\', '/')).isDir())
        throw sys::Exception("The folder " + item.DBName.toStdString() + " does not exist.");
    TarnDatabase.Close();
    TarnDatabase.SetDirectory(item.DBName.toStdString());
    TarnSession.SetSessionName(TarnSession.SessionName());
    [[maybe_unused]] const bool active = TarnSession.Active();
    TarnDatabase.Open();
    // Said once, here: in a folder the user may not write, every change
    // would fail, so the tables open read-only and the commands that write
    // are not offered.
    FReadOnlyFolder = !QFileInfo(folder).isWritable();
    tblData.SetReadOnly(FReadOnlyFolder);
    if (FReadOnlyFolder)
        ui::MessageDlg(QString("The folder %1 is read-only: its tables can be viewed but not changed.").arg(folder),
            ui::TMsgDlgType::mtInformation, {ui::TMsgDlgBtn::mbOK});
}

TDBChildOps TfrmDBTarn::Overrides() const
{
    TDBChildOps ops{TDBChildOp::opDBIServerChange, TDBChildOp::opGetIndexList, TDBChildOp::opSetOrder,
        TDBChildOp::opFillItemList, TDBChildOp::opFillMetadata, TDBChildOp::opExecuteSQL,
        TDBChildOp::opGetProperties};
    if (!FReadOnlyFolder) {
        for (TDBChildOp op : {TDBChildOp::opDeleteTable, TDBChildOp::opEmptyTable, TDBChildOp::opRenameTable,
                 TDBChildOp::opPackTable})
            ops.Include(op);
    }
    return ops;
}

void TfrmDBTarn::cbDBIServerChange(QObject* sender)
{
    OpenSelectedTable(tblData);
    TfrmDBChild::cbDBIServerChange(sender);
}

void TfrmDBTarn::GetIndexList(QStringList& List)
{
    db::TIndexDefs& defs = tblData.IndexDefs();
    defs.SetUpdated(false);
    defs.Update();
    List << IndexListEntries(defs);
}

void TfrmDBTarn::SetOrder(const QString& Value)
{
    tblData.SetIndexFieldNames(std::string());
    tblData.SetIndexName(OrderIndexName(Value));
    TfrmDBChild::SetOrder(Value);
    // An order chosen shows in the titles, as a title click's does: the
    // columns of the index now in force carry the sort marker.
    if (!Value.isEmpty() && tblData.Active())
        tblDataAfterOpen();
}

QString TfrmDBTarn::CurrentOrder()
{
    return tblData.Active() ? EntryOfIndexName(tblData.IndexName()) : QString();
}

std::string TfrmDBTarn::OrderIndexName(const QString& Value)
{
    const std::string name = IndexNameOfEntry(Value);
    if (name.empty() || !tblData.Active())
        return name;
    db::TIndexDefs& defs = tblData.IndexDefs();
    defs.SetUpdated(false);
    defs.Update();
    if (defs.IndexOf(name) >= 0)
        return name;
    return IndexLeadingWith(name).value_or(name);
}

std::optional<std::string> TfrmDBTarn::IndexLeadingWith(const std::string& fieldName)
{
    db::TIndexDefs& defs = tblData.IndexDefs();
    defs.SetUpdated(false);
    defs.Update();
    const QString wanted = QString::fromStdString(fieldName);
    for (int i = 0; i < defs.Count(); ++i) {
        const db::TIndexDef& def = defs[i];
        if (def.Options.Contains(db::TIndexOption::ixExpression))
            continue;
        const QString first = QString::fromStdString(def.Fields).section(';', 0, 0).trimmed();
        if (first.compare(wanted, Qt::CaseInsensitive) == 0)
            return def.Options.Contains(db::TIndexOption::ixPrimary) ? std::string() : def.Name;
    }
    return std::nullopt;
}

void TfrmDBTarn::KVDBGridInfoTitleClick(ui::TColumn& column)
{
    const db::TField* field = column.Field();
    if (field && tblData.Active() && !IndexLeadingWith(field->FieldName())) {
        // The engine orders a table only by its indexes: the click changes
        // nothing, and says so where the user clicked.
        QToolTip::showText(QCursor::pos(),
            QString("No index of the table begins with %1: the table cannot be ordered by this column.")
                .arg(QString::fromStdString(field->FieldName())),
            frameTableData->GridView()->viewport());
        return;
    }
    TfrmDBChild::KVDBGridInfoTitleClick(column);
}

QStringList TfrmDBTarn::TableNames()
{
    QStringList names;
    tarn::TDataDirectory* directory = TarnDatabase.Handle();
    if (!directory)
        return names;
    std::vector<std::string> tables;
    directory->GetTableNames(tables);
    for (const std::string& table : tables)
        names << QString::fromStdString(table);
    return names;
}

void TfrmDBTarn::FillItemList(int ItemType, QStringList& List, bool SelectFirst)
{
    if (ItemType == 0) {
        for (const QString& name : TableNames())
            List << name.section('.', 0, 0);
    } else if (ItemType == 2) {
        List << TableNames();
    }
    if (SelectFirst)
        TfrmDBChild::FillItemList(ItemType, List, SelectFirst);
}

QStringList TfrmDBTarn::FieldNamesOf(const QString& tableName)
{
    QStringList names;
    if (tableName.isEmpty() || !TarnDatabase.Connected())
        return names;
    db::TFieldDefs* defs = nullptr;
    // The open table answers for itself; another is read through a table
    // component of its own, which reads the definitions without opening it.
    tarn::TTarnTable other(&Components);
    if (QString::fromStdString(tblData.TableName()).compare(tableName, Qt::CaseInsensitive) == 0 && tblData.Active()) {
        defs = &tblData.FieldDefs();
    } else {
        other.SetDatabaseName(TarnDatabase.DatabaseName());
        other.SetTableName(tableName.toStdString());
        other.FieldDefs().Update();
        defs = &other.FieldDefs();
    }
    for (int i = 0; i < defs->Count(); ++i)
        names << QString::fromStdString((*defs)[i].Name);
    return names;
}

void TfrmDBTarn::FillMetadata(const QString& ItemName, int Tab, QStringList* List)
{
    if (List) {
        // The schema engine and the SQL builder ask for a table's fields.
        *List << FieldNamesOf(ItemName);
        TfrmDBChild::FillMetadata(ItemName, Tab, List);
        return;
    }
    sgMetaData->SetColCount(1);
    sgMetaData->SetRowCount(1);
    // Both pages describe the table opened last, whatever is selected; a
    // window that never opened a table has nothing to describe.
    if (!tblData.TableName().empty()) {
        if (Tab == 0)
            ShowFieldDefs(tblData);
        else if (Tab == 1)
            ShowIndexDefs(tblData.IndexDefs());
    }
    FixMetadataHeaders();
    TfrmDBChild::FillMetadata(ItemName, Tab, List);
}

void TfrmDBTarn::ExecuteSQL()
{
    if (StatementRunning())
        return;
    lblSQLRunning->clear();
    ReportSQLRun([this] {
        qrySQL.Close();
        qrySQL.SetFilter(std::string());
        std::vector<std::string> lines;
        for (const QString& line : memoSQL->Lines())
            lines.push_back(line.toStdString());
        qrySQL.SetSQL(lines);
        TStatementProgress progress(this, btnStopSQL);
        bool phasesKnown = false;
        qrySQL.OnQueryProgress = [this, &progress, &phasesKnown](tarn::TTarnQuery&, uint16_t percent, bool& abort) {
            if (!phasesKnown) {
                const tarn::TLocalQueryStatement* statement = qrySQL.Statement();
                progress.SetPhases(TStatementProgress::PhasesOf(statement ? statement->MasterQuery() : nullptr));
                phasesKnown = true;
            }
            progress.Report(percent, abort);
        };
        // The page's Stop, and a close of the window, stop the statement.
        SetRunningStatement([&progress] {
            progress.Stop();
            return true;
        });
        lblSQLRunning->setText("Running...");
        const auto unhook = qScopeGuard([this, &progress] {
            qrySQL.OnQueryProgress = nullptr;
            SetRunningStatement(nullptr);
            lblSQLRunning->setText(progress.Stopped() ? "Stopped" : QString());
        });
        // One run: a SELECT opens on its result and any other statement runs
        // once. Opening first and running again on the refusal would carry
        // out every UPDATE, INSERT and DELETE twice.
        if (!AltersShownTable()) {
            try {
                qrySQL.ExecuteStatement();
            } catch (...) {
                // Stopped while its result was being sorted, the statement
                // ends without an answer, as the user asked: no error box.
                if (progress.Stopped())
                    return false;
                throw;
            }
            // A stopped statement says so beside Stop; the rows it read
            // before the stop are on the page.
            return !progress.Stopped();
        }
        // ALTER TABLE rebuilds the table, which nobody may hold open
        // meanwhile, this window's own grid included: the grid lets go of it
        // first, as for Pack, and shows the altered table afterwards.
        const db::TBookmark place = tblData.GetBookmark();
        tblData.Close();
        try {
            qrySQL.ExecuteStatement();
        } catch (...) {
            ReopenTable(place);
            throw;
        }
        ReopenTable(db::TBookmark());
        return !progress.Stopped();
    });
}

bool TfrmDBTarn::AltersShownTable()
{
    if (!tblData.Active())
        return false;
    qrySQL.SetPrepared(true);
    const tarn::TLocalQueryStatement* statement = qrySQL.Statement();
    const tarn::TDataQuery* query = statement ? statement->MasterQuery() : nullptr;
    if (!query || query->StatementKind != tarn::TStatementKind::skAlterTable)
        return false;
    // The target as written: a name, or a path whose folder must be this
    // window's for the table to be the one shown.
    const QString target = QString::fromStdString(query->TargetTable).replace('\\', '/');
    const QString folder = target.section('/', 0, -2);
    QString name = target.section('/', -1);
    if (name.endsWith(".DAT", Qt::CaseInsensitive))
        name.chop(4);
    const auto withoutSlash = [](QString path) {
        while (path.endsWith('/'))
            path.chop(1);
        return path;
    };
    const QString directory = QString::fromStdString(TarnDatabase.Directory()).replace('\\', '/');
    return name.compare(QString::fromStdString(tblData.TableName()), Qt::CaseInsensitive) == 0
        && (!target.contains('/') || withoutSlash(folder) == withoutSlash(directory));
}

db::TDataSet* TfrmDBTarn::SchemaDEExecSQL(const QString& SQL)
{
    qrySQL.Close();
    qrySQL.SetSQLText(SQL.toStdString());
    qrySQL.Open();
    return &qrySQL;
}

void TfrmDBTarn::DeleteTable()
{
    tblData.Close();
    tblData.RemoveTable();
}

void TfrmDBTarn::EmptyTable()
{
    MaintainTable("emptied", "Emptying the table %1...", [this] { tblData.ClearTable(); });
}

void TfrmDBTarn::RenameTable(const QString& NewName)
{
    tblData.Close();
    tblData.ChangeTableName(NewName.toStdString());
}

void TfrmDBTarn::PackTable()
{
    // Packing keeps the old files as backups: the table's data outlives a
    // pack that goes wrong.
    MaintainTable("packed", "Packing the table %1...", [this] { tblData.CompactTable(std::string(), false); });
}

void TfrmDBTarn::MaintainTable(const char* refusedWork, const char* doing, const std::function<void()>& operation)
{
    const db::TBookmark place = tblData.Active() ? tblData.GetBookmark() : db::TBookmark();
    tblData.Close();
    // The work needs the table to itself, and the Queries page's statement,
    // prepared, keeps the tables it reads open: this window's own query must
    // not refuse its own command as another user would.
    qrySQL.Close();
    qrySQL.SetPrepared(false);
    try {
        TTableWorkProgress progress(this, QString(doing).arg(QString::fromStdString(tblData.TableName())));
        tblData.OnOptimizeProgress = [&progress](tarn::TTarnTable&, uint16_t percent) { progress.Report(percent); };
        const auto unhook = qScopeGuard([this] { tblData.OnOptimizeProgress = nullptr; });
        operation();
    } catch (const std::exception& error) {
        if (!HeldByAnotherUser(error))
            throw;
        // Nothing was changed: the table is shown again as it was, when the
        // other user lets it be opened at all.
        try {
            ReopenTable(place);
        } catch (const std::exception&) {
            // Held exclusively elsewhere: it stays closed, and the message says why.
        }
        ui::MessageDlg(QString("Another user has the table %1 open: it cannot be %2 now.")
                           .arg(QString::fromStdString(tblData.TableName()), refusedWork),
            ui::TMsgDlgType::mtWarning, {ui::TMsgDlgBtn::mbOK});
        return;
    }
    tblData.Open();
}

void TfrmDBTarn::ReopenTable(const db::TBookmark& place)
{
    tblData.Open();
    if (!place.empty() && tblData.BookmarkValid(place))
        tblData.GotoBookmark(place);
}

void TfrmDBTarn::GetProperties(QStringList& List)
{
    // The engine keeps the folder with "\" between its parts; the user
    // typed it with "/" and reads it back that way.
    List << "Directory=" + QString::fromStdString(TarnDatabase.Directory()).replace('\\', '/');
    List << "Engine version=" + QString::fromStdString(TarnSession.EngineVersion());
    // The language and sort lines need a table; without one, or when it
    // cannot be read, they are left out.
    int32_t languageIndex = -1;
    if (!tblData.TableName().empty()) {
        try {
            languageIndex = tarn::LanguageIndexFromId(tblData.ReadLanguageId());
            if (languageIndex >= 0)
                List << "LanguageID=" + QString::fromStdString(tarn::TableLanguageList()[languageIndex].Name);
        } catch (const std::exception&) {
            languageIndex = -1;
        }
    }
    List << "LockRetryCount=" + QString::number(TarnSession.LockRetryCount());
    List << "LockWaitTime=" + QString::number(TarnSession.LockWaitTime());
    if (languageIndex >= 0) {
        try {
            const uint16_t sortId = tblData.ReadSortId();
            std::vector<std::string> orders;
            tarn::ListSortOrders(languageIndex, orders);
            if (sortId < orders.size())
                List << "SortID=" + QString::fromStdString(orders[sortId]);
        } catch (const std::exception&) {
            // Left out, as the language line.
        }
    }
}

} // namespace tavix::app
