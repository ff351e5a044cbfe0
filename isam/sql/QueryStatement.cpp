// The local SQL statement: prepare, parameters, RunAll and the running
// totals of a text of several statements.
#include "isam/sql/QueryStatement.h"

#include "isam/base/DiskFiles.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/base/ExpTypeClasses.h"
#include "isam/engine/DamagedValues.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/base/LocaleTable.h"
#include "isam/sql/SqlParser.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/CodePages.h"

#include <cstring>
#include <optional>

namespace tarn {

TLocalQueryStatement::TLocalQueryStatement(TDataDirectory& directory)
{
    Directory = &directory;
    if (IsRemote())
        RemoteCreate();
}

TLocalQueryStatement::~TLocalQueryStatement()
{
    if (IsRemote()) {
        RemoteFree();
        CloseRemoteResult();
    }
    FreeQueries();
}

void TLocalQueryStatement::FreeQueries()
{
    // Later queries may refer to earlier ones' tables: last first.
    while (!Queries.empty())
        Queries.pop_back();
}

std::unique_ptr<TDataQuery> TLocalQueryStatement::CreateQuery() { return std::make_unique<TDataQuery>(this); }

void TLocalQueryStatement::AddQuery(std::unique_ptr<TDataQuery> query) { Queries.push_back(std::move(query)); }

void TLocalQueryStatement::AddParameter(TExpToken* node) { Parameters.push_back(node); }

bool TLocalQueryStatement::AskPassword() { return PasswordHandler && PasswordHandler(); }

void TLocalQueryStatement::ReportProgress(int32_t percent, bool& abort)
{
    if (ProgressHandler)
        ProgressHandler(percent, abort);
}

int32_t TLocalQueryStatement::GetProgressStepPercent() const
{
    return Directory->Session().GetProgressStepPercent();
}

std::string TLocalQueryStatement::SqlTextFromUtf8(const std::string& text, uint16_t languageId)
{
    try {
        // The converter of the page is made once per thread: making one
        // looks the page up again, which cost more than converting a short
        // statement. It holds no state between conversions.
        thread_local std::optional<tavix::sys::CodePageConverter> converter;
        const int page = LanguageCodePage(languageId);
        if (!converter || converter->CodePage() != page)
            converter.emplace(page);
        return converter->FromUtf8(text);
    } catch (const std::exception& error) {
        RaiseSqlError(error.what());
    }
}

void TLocalQueryStatement::SetMaxRowCount(int32_t count)
{
    if (count == MaxRowCount)
        return;
    MaxRowCount = count;
    if (TDataQuery* master = MasterQuery())
        master->MaxRowCount = count;
}

void TLocalQueryStatement::ParseAndBind()
{
    ++StatementNumber;
    Parameters.clear();
    AddQuery(CreateQuery());
    TDataQuery& master = *Queries.front();
    master.ParseStatement(0, 0, nullptr);
    StatementKind = master.StatementKind;
    if (StatementKind == TStatementKind::skSelect) {
        master.RequestLive = RequestLive;
        master.MaxRowCount = MaxRowCount;
    } else {
        master.RequestLive = true;
        master.MaxRowCount = -1;
    }
    for (size_t i = Queries.size(); i-- > 0;)
        Queries[i]->Prepare();
    LiveResult = master.LiveResult;
    SourceResult = master.SourceResult;
    SelectAll = master.SelectAll;
    if (PreparedHandler)
        PreparedHandler();
}

void TLocalQueryStatement::Prepare(const std::string& text)
{
    if (IsRemote())
        return RemotePrepare(text);
    // The statement's tables and its result table are looked up in their
    // folders once each, not once per file.
    TFolderMatchScope folderMatches;
    FreeQueries();
    StatementNumber = 0;
    Parser.ErrorCode = TARN_SQLPARSE;
    Parser.ErrorTable.clear();
    Parser.ContextName = "SQL statement";
    Parser.SetText(text);
    Parser.NextToken();
    ParseAndBind();
}

namespace {

// A stored BCD that no number routine can take fails in whichever of them
// read it, with an exception of its own: the rows the statement's tables
// stood on then say which value it was, as the engine's error for damaged
// record data. With none of them damaged the statement's own arithmetic
// went beyond the range, a SQL error.
[[noreturn]] void RaiseBcdFailure(const std::vector<std::unique_ptr<TDataQuery>>& queries,
                                  const tavix::sys::EBcdException& failure)
{
    for (const auto& query : queries)
        for (const auto& table : query->SourceTables)
            if (table->DataCursor && !table->RecordBuffer.empty())
                CheckStoredValues(*table->DataCursor, table->Row());
    RaiseSqlError(failure.Message());
}

} // namespace

TDataCursor* TLocalQueryStatement::RunAll(int32_t& rowsAffected, double& time)
{
    try {
        time = 0;
        for (size_t i = Queries.size(); i-- > 1;) {
            TDataQuery& query = *Queries[i];
            query.Execute();
            if (query.HasUnion && !query.IsUnionPart) {
                query.AppendUnionResults();
                query.SortResult();
            }
            time += query.ExecutionTime;
        }
        TDataQuery& master = *Queries.front();
        TDataCursor* result = master.Execute();
        time += master.ExecutionTime;
        if (master.HasUnion) {
            master.AppendUnionResults();
            master.SortResult();
            master.RowsAffected = master.ResultTable->GetRecordCount();
        }
        rowsAffected = master.RowsAffected;
        return result;
    } catch (const tavix::sys::EBcdException& failure) {
        RaiseBcdFailure(Queries, failure);
    }
}

namespace {

// The parameter's value into its "?" node.
void BindParameter(TExpToken& node, const TStatementParameter& parameter)
{
    node.DataType = parameter.DataType;
    node.SubType = parameter.SubType;
    node.IsNull = parameter.IsNull ? 1 : 0;
    const bool memo = parameter.DataType == TEngineDataType::edtBlob && IsMemoSubType(parameter.SubType);
    if (parameter.DataType == TEngineDataType::edtBlob) {
        const int32_t length = static_cast<int32_t>(parameter.Value.size());
        node.SetValueSize(length + (memo ? 1 : 0));
        node.Scale = 0;
        if (length > 0)
            std::memcpy(node.Value.data(), parameter.Value.data(), static_cast<size_t>(length));
        if (memo)
            node.Value[static_cast<size_t>(length)] = 0;
        return;
    }
    node.SetValueSize(parameter.Size);
    node.Scale = parameter.Scale;
    std::memset(node.Value.data(), 0, node.Value.size());
    std::memcpy(node.Value.data(), parameter.Value.data(), std::min<size_t>(parameter.Value.size(), parameter.Size));
}

} // namespace

TDataCursor* TLocalQueryStatement::Execute(const std::vector<TStatementParameter>& parameters)
{
    if (IsRemote())
        return RemoteExecute(parameters);
    for (size_t i = 0; i < parameters.size() && i < Parameters.size(); ++i)
        BindParameter(*Parameters[i], parameters[i]);
    // A "?" without a value would run as whatever its node last held.
    if (Parameters.size() > parameters.size())
        RaiseSqlError("No value for parameter " + std::to_string(parameters.size() + 1) + " of statement " +
                      std::to_string(StatementNumber));
    int32_t rows = 0;
    double time = 0;
    TDataCursor* result = RunAll(rows, time);
    ExecutionTime = time;
    RowsAffected = rows;
    int32_t remembered = rows;
    while (!Parser.AtTextEnd()) {
        FreeQueries();
        ParseAndBind();
        // Parameters bind only to the first statement of a text: a "?" of a
        // later one has no value.
        if (!Parameters.empty())
            RaiseSqlError("No value for parameter 1 of statement " + std::to_string(StatementNumber));
        result = RunAll(rows, time);
        ExecutionTime += time;
        switch (StatementKind) {
        case TStatementKind::skStartTransaction: remembered = RowsAffected; break;
        case TStatementKind::skRollback: RowsAffected = remembered; break;
        default: RowsAffected += rows; break;
        }
    }
    return result;
}

} // namespace tarn
