// The query component: SQL text and parameters, preparing and running the
// engine statement, opening on its result, the master link and the
// statement's progress.
#include "isam/dataset/TarnQuery.h"

#include "isam/base/ErrorCodes.h"
#include "isam/base/ErrorTable.h"
#include "isam/dataset/DatasetTexts.h"
#include "isam/dataset/ParamEngineValues.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnSession.h"
#include "isam/engine/DataCursor.h"
#include "isam/sql/QueryStatement.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSource.h"
#include "platform/db/FieldDefs.h"

namespace tarn {

using namespace tavix::db;

// --- Master link ---

TDataSet* TTarnQueryDataLink::DetailDataSet() const { return &query_; }

void TTarnQueryDataLink::ActiveChanged()
{
    // An active query reruns when its master opens. When the master closes, RefreshDetail finds it
    // inactive and keeps the current result.
    if (query_.Active())
        query_.RefreshDetail();
}

void TTarnQueryDataLink::CheckBrowseMode()
{
    if (query_.Active())
        query_.CheckBrowseMode();
}

void TTarnQueryDataLink::RecordChanged(TField* field)
{
    // A null field means that the record as a whole changed. An edit to a single master field does
    // not rerun the query.
    if (!field && query_.Active())
        query_.RefreshDetail();
}

// --- Construction ---

TTarnQuery::TTarnQuery(TTarnComponentOwner* owner)
    : TTarnDBDataSet(owner), dataLink_(std::make_unique<TTarnQueryDataLink>(*this))
{
}

TTarnQuery::~TTarnQuery()
{
    // The statement is released here, while this class's members still exist, and a failure is
    // swallowed because a destructor must not throw. The link to the master is cut last.
    BeginDestroy();
    try {
        Disconnect();
    } catch (...) {
    }
    dataLink_->SetDataSource(nullptr);
}

std::string TTarnQuery::EngineVersion() const { return texts::EngineVersionText; }

// --- Text and parameters ---

std::string TTarnQuery::SQLText() const
{
    std::string text;
    for (size_t i = 0; i < sql_.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += sql_[i];
    }
    return text;
}

void TTarnQuery::SetSQLText(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Both line endings are accepted, and a final one adds no empty line: "a\r\nb\n" gives "a" and
    // "b", since start then equals the size of 5. Empty lines in the middle are kept, and an empty
    // text gives no lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    SetSQL(lines);
}

void TTarnQuery::SetSQL(const std::vector<std::string>& lines)
{
    // Setting the same lines again keeps the open result and the prepared statement.
    if (lines == sql_)
        return;
    Disconnect();
    sql_ = lines;
    SQLChanged();
}

void TTarnQuery::SQLChanged()
{
    Disconnect();
    const std::string text = SQLText();
    // With parameter checking the list is rebuilt from the text and takes over values from the old
    // list, so editing the SQL need not lose them. Without it params_ is left as it is and the
    // text goes to the engine unparsed.
    if (paramCheck_) {
        TParams fresh;
        statementText_ = fresh.ParseSQL(text, true);
        fresh.AssignValues(params_);
        params_ = fresh;
    } else {
        statementText_ = text;
    }
    DataEvent(TDataEvent::dePropertyChange, 0);
}

void TTarnQuery::SetMaxRowCount(int32_t value)
{
    if (value == maxRowCount_)
        return;
    maxRowCount_ = value;
    // A prepared statement gets the limit at once; one prepared later receives it in SetPrepared.
    if (statement_)
        statement_->SetMaxRowCount(value);
}

void TTarnQuery::SetReadOnly(bool value)
{
    if (value == readOnly_)
        return;
    CheckInactive();
    readOnly_ = value;
}

bool TTarnQuery::GetCanModify() { return TTarnDBDataSet::GetCanModify() && !readOnly_; }

void TTarnQuery::SetDataSource(TDataSource* source)
{
    // The check comes before linking because a query that is its own master, directly or through
    // others, would trigger its own refresh without end.
    if (source && IsLinkedTo(source))
        DatabaseError(texts::SCircularDataLink, Name());
    dataLink_->SetDataSource(source);
}

void TTarnQuery::SetDatabaseName(const std::string& name)
{
    // A statement prepared on the old database goes with it.
    if (name != DatabaseName())
        Disconnect();
    TTarnDBDataSet::SetDatabaseName(name);
}

// --- Preparing ---

void TTarnQuery::Disconnect()
{
    // The order matters: SetPrepared raises an error while a cursor is open, so the result must be
    // closed before the statement is released.
    Close();
    ReleaseStatement();
}

void TTarnQuery::ReleaseStatement()
{
    SetPrepared(false);
    SetDatabaseUse(UseStatement, false);
}

void TTarnQuery::SetDatabaseUse(int reason, bool on)
{
    // UseReasons holds one bit per reason. With value 6, dropping reason 1 leaves 4 and the
    // statement stays; with value 2 it leaves 0, so this was the last reason. The statement then
    // has to go before the database does, as it was built on its directory.
    if (!on && (UseReasons() & ~(1u << reason)) == 0 && (UseReasons() & (1u << reason)))
        SetPrepared(false);
    TTarnDBDataSet::SetDatabaseUse(reason, on);
}

void TTarnQuery::SetPrepared(bool value)
{
    // This comes before the comparison below, so an open query raises an error even when the
    // requested state is already reached.
    if (Cursor())
        DatabaseError(consts::SDataSetOpen, Name());
    if (value == prepared_)
        return;
    if (!value) {
        statement_.reset();
        prepared_ = false;
        return;
    }
    if (statementText_.size() < 2)
        DatabaseError(texts::SNoSQLStatement, Name());
    // Remembers whether the database was already held for the statement, so that a failed prepare
    // gives back only the use taken by this call.
    const bool held = (UseReasons() & (1u << UseStatement)) != 0;
    SetDatabaseUse(UseStatement, true);
    try {
        statement_ = std::make_unique<TLocalQueryStatement>(DatabaseDirectory());
        statement_->RequestLive = requestLive_;
        statement_->SetMaxRowCount(maxRowCount_);
        // The handler captures the session pointer itself, so the session must live as long as the
        // statement can ask for a password.
        if (TTarnSession* session = DatabaseSession())
            statement_->PasswordHandler = [session] { return session->AskPassword(); };
        statement_->Prepare(TLocalQueryStatement::SqlTextFromUtf8(statementText_, 0));
    } catch (...) {
        statement_.reset();
        if (!held)
            SetDatabaseUse(UseStatement, false);
        throw;
    }
    // Set only after Prepare has succeeded; on failure the flag stays false and the next call
    // starts with a new statement.
    prepared_ = true;
}

// --- Running ---

TDataCursor* TTarnQuery::PrepareAndExecute()
{
    if (sql_.empty())
        DatabaseError(texts::SNoSQLStatement, Name());
    // A statement that is already prepared is used again, so repeated runs skip the parsing.
    SetPrepared(true);
    // Master values must be in params_ before ExecuteQuery, which packs the parameters into the
    // engine's buffer.
    if (dataLink_->DataSource())
        BindMasterParams();
    return ExecuteQuery();
}

void TTarnQuery::BindMasterParams()
{
    TDataSet* master = dataLink_->DataSet();
    if (!master)
        return;
    master->FieldDefs().Update();
    for (const auto& param : params_) {
        // A parameter with a value of its own keeps it and does not follow the master.
        if (param->Bound())
            continue;
        param->AssignField(*master->FieldByName(param->Name()));
        // It follows the master again on the next run.
        param->SetBound(false);
    }
}

void TTarnQuery::QueryProgressHandler(int32_t percent, bool& abort)
{
    // The handler gets abort by reference, so what it sets there goes straight back to the engine.
    if (OnQueryProgress)
        OnQueryProgress(*this, uint16_t(percent), abort);
}

TDataCursor* TTarnQuery::ExecuteQuery()
{
    try {
        const TParamBuffer buffer = BuildParamBuffer(params_, Name());
        // These are bare pointers into buffer.Descriptors, so buffer has to stay alive and
        // unchanged until Execute returns.
        std::vector<const uint8_t*> descriptors;
        for (const auto& descriptor : buffer.Descriptors)
            descriptors.push_back(descriptor.data());
        // The handler is set again before each run because OnQueryProgress may have been assigned
        // or cleared since the statement was prepared.
        if (OnQueryProgress)
            statement_->ProgressHandler = [this](int32_t percent, bool& abort) { QueryProgressHandler(percent, abort); };
        else
            statement_->ProgressHandler = nullptr;
        TDataCursor* result = statement_->Execute(uint16_t(descriptors.size()), buffer.Values.data(),
                                                  descriptors.data(), buffer.Blobs);
        // A canned result is a table the statement filled: it is not the
        // source, so it is read-only like a cursor marked so.
        if (result && (result->ReadOnly || !statement_->LiveResult))
            readOnly_ = true;
        rowsAffected_ = statement_->RowsAffected;
        executionTime_ = statement_->ExecutionTime;
        return result;
    } catch (const std::exception& error) {
        // The corrected text is prepared anew.
        if (GetEngineErrorCode(error) == TARN_SQLPARSE)
            ReleaseStatement();
        throw;
    }
}

TDataCursor* TTarnQuery::CreateEngineCursor()
{
    // While ExecuteStatement opens its result, the SELECT has already run. Its cursor is handed
    // over here so that it does not run a second time.
    if (openingResult_)
        return openingCursor_;
    if (sql_.empty())
        DatabaseError(texts::SNoSQLStatement, Name());
    // Preparing first is necessary because StatementKind is read from the prepared statement.
    SetPrepared(true);
    // Only a SELECT gives a cursor: any other statement is refused before it
    // runs, so the caller's ExecuteStatement runs it exactly once.
    if (statement_->StatementKind != TStatementKind::skSelect)
        DatabaseError(texts::SHandleError, Name());
    return PrepareAndExecute();
}

void TTarnQuery::ExecuteStatement()
{
    CheckInactive();
    // The database is held before the statement runs, and every path on which the query does not
    // open gives this use back.
    SetDatabaseUse(UseCursor, true);
    try {
        TDataCursor* result = PrepareAndExecute();
        if (statement_ && statement_->StatementKind == TStatementKind::skSelect) {
            // These two members pass the finished cursor through Open to CreateEngineCursor. They
            // are cleared on success and on failure alike, or a later Open would receive an old
            // cursor.
            openingResult_ = true;
            openingCursor_ = result;
            try {
                Open();
            } catch (...) {
                openingResult_ = false;
                openingCursor_ = nullptr;
                throw;
            }
            openingResult_ = false;
            openingCursor_ = nullptr;
        } else {
            ReleaseRunStatement();
        }
    } catch (...) {
        // After a parse error statement_ is already null, so the other branch runs and only the
        // cursor's use remains to be given back. A failed SELECT also takes that branch and can
        // stay prepared.
        if (statement_ && statement_->StatementKind != TStatementKind::skSelect)
            ReleaseRunStatement();
        else
            SetDatabaseUse(UseCursor, false);
        throw;
    }
}

// A statement other than a SELECT leaves nothing open once it has run; kept
// prepared it would hold its tables, so deleting, emptying, renaming or
// packing them would be refused until this query is changed.
void TTarnQuery::ReleaseRunStatement()
{
    // The statement goes first, while UseCursor still holds the database; giving up that use last
    // lets the database go only when nothing depends on it.
    ReleaseStatement();
    SetDatabaseUse(UseCursor, false);
}

void TTarnQuery::RefreshDetail()
{
    DisableControls();
    try {
        TDataSet* master = dataLink_->DataSet();
        // In the dsSetKey state the master's fields hold search values instead of a record, so the
        // detail waits. Otherwise closing and reopening runs the query with the master's current
        // values, and Close alone does not ask for the statement to be released.
        if (master && master->Active() && master->State() != TDataSetState::dsSetKey) {
            Close();
            Open();
        }
    } catch (...) {
        // DisableControls is counted against EnableControls, so the failing path must enable them
        // too or attached controls would stay frozen.
        EnableControls();
        throw;
    }
    EnableControls();
}

void TTarnQuery::ListMasterDetailFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields)
{
    masterFields.clear();
    detailFields.clear();
    TDataSet* master = dataLink_->DataSet();
    if (!master)
        return;
    for (const auto& param : params_) {
        // Fields are matched by parameter name; a parameter without a master field is left out of
        // both lists.
        TField* field = master->FindField(param->Name());
        if (!field)
            continue;
        masterFields.push_back(field);
        if (TField* own = FindField(param->Name()))
            detailFields.push_back(own);
    }
}

} // namespace tarn
