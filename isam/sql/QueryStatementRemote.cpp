// The statement of a remote session: the server holds the statement and runs
// it; the client creates, prepares, executes and frees it by handle, serves
// the server's callbacks and mirrors transaction statements locally.
#include "isam/sql/QueryStatement.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/FieldDescriptor.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/SqlParser.h"

#include <cstring>

namespace tarn {

namespace {

constexpr int16_t RequestCreateStmt = 76;
constexpr int16_t RequestPrepareStmt = 77;
constexpr int16_t RequestSetStmtParams = 78;
constexpr int16_t RequestExecuteStmt = 79;
constexpr int16_t RequestFreeStmt = 80;

constexpr int16_t CallbackPassword = 11;
constexpr int16_t CallbackProgress = 12;
constexpr int16_t CallbackPrepared = 13;
constexpr int16_t CallbackStep = 14;

// Servers from this version take the parameters with the execute request
// and send the result cursor with the prepare reply.
constexpr int64_t ParametersWithExecute = 30900;
constexpr int64_t SendsSelectAll = 30600;

std::vector<uint8_t> ByteAnswer(uint8_t value)
{
    std::vector<uint8_t> answer(4, 0);
    answer[0] = 1;
    answer.push_back(value);
    return answer;
}

[[noreturn]] void RaiseSelectNotServed(TDataSession& session)
{
    RaiseEngineError(TARN_REMOTECONNECT,
                     EngineErrorContext{.Server = session.GetServerText(),
                                        .Extra = "this SELECT result is not carried out over a remote session"});
}

// The directory every result of the server's own is opened in.
const char* const RemoteQueryDatabase = "Remote_Query";

} // namespace

bool TLocalQueryStatement::IsRemote() const { return Directory->Session().Remote(); }

void TLocalQueryStatement::SendStatementRequest()
{
    TDataSession& session = Directory->Session();
    bool served = true;
    session.ExchangeWithRetry([&] {
        served = true;
        session.WriteRequest();
        for (;;) {
            session.ReadReply();
            if (session.GetReplyCode() != TARN_REMOTECALLBACK)
                return;
            served = ServeCallback(session.ReadReplyValue<int16_t>()) && served;
        }
    });
    session.CheckReplyError();
    // The exchange is read to its end first, so the link stays usable.
    if (!served)
        RaiseSelectNotServed(session);
}

bool TLocalQueryStatement::ServeCallback(int16_t kind)
{
    TDataSession& session = Directory->Session();
    switch (kind) {
    case CallbackPassword:
        session.WriteCallbackAnswer(ByteAnswer(AskPassword() ? 1 : 0));
        break;
    case CallbackProgress: {
        const int16_t percent = session.ReadReplyValue<int16_t>();
        bool abort = session.ReadReplyValue<uint8_t>() != 0;
        ReportProgress(percent, abort);
        session.WriteCallbackAnswer(ByteAnswer(abort ? 1 : 0));
        break;
    }
    case CallbackPrepared: {
        const uint8_t statementKind = session.ReadReplyValue<uint8_t>();
        if (statementKind < static_cast<uint8_t>(TStatementKind::skSelect) ||
            statementKind > static_cast<uint8_t>(TStatementKind::skCommit))
            session.RaiseDamagedReply();
        StatementKind = static_cast<TStatementKind>(statementKind);
        LiveResult = session.ReadReplyValue<uint8_t>() != 0;
        SourceResult = session.ReadReplyValue<uint8_t>() != 0;
        if (session.ServerVersion() >= SendsSelectAll)
            SelectAll = session.ReadReplyValue<uint8_t>() != 0;
        MirrorTransaction();
        // A SELECT's result cursor follows in this callback, which this
        // client cannot open; the rest of the callback is left unread.
        return !(StatementKind == TStatementKind::skSelect && session.ServerVersion() >= ParametersWithExecute);
    }
    case CallbackStep:
        session.ReadReplyValue<int16_t>();
        break;
    default:
        break;
    }
    return true;
}

void TLocalQueryStatement::MirrorTransaction()
{
    switch (StatementKind) {
    case TStatementKind::skStartTransaction:
        if (!Directory->InTransaction())
            Directory->BeginTransaction(true);
        break;
    case TStatementKind::skRollback:
        if (Directory->InTransaction())
            Directory->RollbackTransaction(true);
        break;
    case TStatementKind::skCommit:
        if (Directory->InTransaction())
            Directory->CommitTransaction(true, false, true);
        break;
    default:
        break;
    }
}

void TLocalQueryStatement::RemoteCreate()
{
    TDataSession& session = Directory->Session();
    session.EnsureConnected();
    session.SetRequestCode(RequestCreateStmt);
    session.BeginRequest();
    session.AddRequestValue<int32_t>(Directory->RemoteHandle);
    session.FinishRequest();
    SendStatementRequest();
    RemoteHandle = session.ReadReplyValue<int32_t>();
}

void TLocalQueryStatement::RemoteFree() noexcept
{
    try {
        TDataSession& session = Directory->Session();
        session.BeginHandleRequest(RequestFreeStmt, RemoteHandle);
        session.FinishRequest();
        SendStatementRequest();
    } catch (...) {
        // Freeing ends locally whatever becomes of the request.
    }
}

void TLocalQueryStatement::RemotePrepare(const std::string& text)
{
    TDataSession& session = Directory->Session();
    session.BeginHandleRequest(RequestPrepareStmt, RemoteHandle);
    session.AddRequestValue<int32_t>(static_cast<int32_t>(text.size()));
    session.AddRequestText(text);
    session.AddRequestValue<uint8_t>(RequestLive ? 1 : 0);
    session.AddRequestValue<int32_t>(MaxRowCount);
    session.FinishRequest();
    SendStatementRequest();
    const uint8_t kind = session.ReadReplyValue<uint8_t>();
    if (kind < static_cast<uint8_t>(TStatementKind::skSelect) || kind > static_cast<uint8_t>(TStatementKind::skCommit))
        session.RaiseDamagedReply();
    StatementKind = static_cast<TStatementKind>(kind);
    LiveResult = session.ReadReplyValue<uint8_t>() != 0;
    SourceResult = session.ReadReplyValue<uint8_t>() != 0;
    if (session.ServerVersion() >= SendsSelectAll)
        SelectAll = session.ReadReplyValue<uint8_t>() != 0;
    // This client opens a SELECT's result from the execute reply of servers
    // that send it there, and only a result of its own (not the live table,
    // whose database it would have to open in the middle of a reply).
    if (StatementKind == TStatementKind::skSelect &&
        (session.ServerVersion() >= ParametersWithExecute || LiveResult))
        RaiseSelectNotServed(session);
}

// The parameters as the server reads them: the count, each descriptor, then
// each value (its flag byte first) and a BLOB's bytes after it.
void TLocalQueryStatement::AddParameterItems(const std::vector<TStatementParameter>& parameters)
{
    TDataSession& session = Directory->Session();
    if (parameters.size() > MaxCursorFields)
        RaiseSqlError("Too many parameters: " + std::to_string(parameters.size()));
    session.AddRequestValue<int16_t>(static_cast<int16_t>(parameters.size()));
    std::vector<TFieldDescriptor> descriptors(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        const TStatementParameter& parameter = parameters[i];
        TFieldDescriptor& descriptor = descriptors[i];
        descriptor.FieldNo = static_cast<uint16_t>(i + 1);
        descriptor.DataType = parameter.DataType;
        descriptor.SubType = parameter.SubType;
        const bool blob = parameter.DataType == TEngineDataType::edtBlob;
        descriptor.StoredSize = blob ? 8 : parameter.Size;
        descriptor.DeclaredSize = descriptor.StoredSize;
        descriptor.StoredScale = descriptor.DeclaredScale = blob ? 0 : parameter.Scale;
        session.AddRequestItem(&descriptor, static_cast<int32_t>(FieldDescriptorSize));
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        const TStatementParameter& parameter = parameters[i];
        std::vector<uint8_t> value(size_t(descriptors[i].StoredSize) + 1, 0);
        value[0] = parameter.IsNull ? 0 : 1;
        const bool blob = parameter.DataType == TEngineDataType::edtBlob;
        if (blob) {
            // The pointer beside the length means nothing to the server:
            // the bytes follow as an item of their own.
            const int32_t length = parameter.IsNull ? 0 : static_cast<int32_t>(parameter.Value.size());
            std::memcpy(value.data() + 1, &length, 4);
        } else if (!parameter.IsNull) {
            std::memcpy(value.data() + 1, parameter.Value.data(), std::min(parameter.Value.size(), value.size() - 1));
        }
        session.AddRequestItem(value.data(), static_cast<int32_t>(value.size()));
        if (blob)
            session.AddRequestItem(parameter.Value.data(),
                                   parameter.IsNull ? 0 : static_cast<int32_t>(parameter.Value.size()));
    }
}

TDataCursor* TLocalQueryStatement::RemoteExecute(const std::vector<TStatementParameter>& parameters)
{
    TDataSession& session = Directory->Session();
    const bool withExecute = session.ServerVersion() >= ParametersWithExecute;
    session.EnsureConnected();
    if (!withExecute) {
        session.SetRequestCode(RequestSetStmtParams);
        session.BeginRequest();
        session.AddRequestValue<int32_t>(RemoteHandle);
        AddParameterItems(parameters);
        session.FinishRequest();
        SendStatementRequest();
    }
    session.SetRequestCode(RequestExecuteStmt);
    session.BeginRequest();
    session.AddRequestValue<int32_t>(RemoteHandle);
    if (withExecute)
        AddParameterItems(parameters);
    session.AddRequestValue<uint8_t>(ProgressHandler ? 1 : 0);
    session.FinishRequest();
    SendStatementRequest();
    const double time = session.ReadReplyValue<double>();
    const int32_t rows = session.ReadReplyValue<int32_t>();
    if (!(time >= 0) || rows < 0)
        session.RaiseDamagedReply();
    ExecutionTime = time;
    RowsAffected = rows;
    MirrorTransaction();
    if (StatementKind != TStatementKind::skSelect)
        return nullptr;
    return OpenRemoteResult();
}

TDataCursor* TLocalQueryStatement::OpenRemoteResult()
{
    CloseRemoteResult();
    TDataSession& session = Directory->Session();
    RemoteResultDirectory = &session.OpenDirectory(RemoteQueryDatabase, std::string(), true);
    auto cursor = std::make_unique<TDataCursor>(*RemoteResultDirectory, true);
    cursor->ReadResultCursorReply();
    // Without this flag the cursor would close and free the server's
    // result as a cursor of its own.
    if (!cursor->ResultCursor || cursor->RemoteHandle == 0) {
        cursor->RemoteHandle = 0;
        session.RaiseDamagedReply();
    }
    cursor->OpenCursor(true);
    RemoteResult = std::move(cursor);
    return RemoteResult.get();
}

void TLocalQueryStatement::CloseRemoteResult() noexcept
{
    try {
        if (RemoteResult && RemoteResult->Opened)
            RemoteResult->CloseCursor();
    } catch (...) {
        // Closing a result sends nothing; a fault of it leaves nothing open.
    }
    RemoteResult.reset();
    if (RemoteResultDirectory)
        Directory->Session().CloseDirectory(RemoteResultDirectory, true);
    RemoteResultDirectory = nullptr;
}

} // namespace tarn
