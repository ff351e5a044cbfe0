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

// The statement's kind and result flags, as the prepare reply and the
// callback of a statement prepared meanwhile both give them.
void ReadPrepared(TDataSession& session, TStatementKind& kind, bool& live, bool& source, bool& selectAll)
{
    const uint8_t value = session.ReadReplyValue<uint8_t>();
    if (value < static_cast<uint8_t>(TStatementKind::skSelect) || value > static_cast<uint8_t>(TStatementKind::skCommit))
        session.RaiseDamagedReply();
    kind = static_cast<TStatementKind>(value);
    live = session.ReadReplyValue<uint8_t>() != 0;
    source = session.ReadReplyValue<uint8_t>() != 0;
    if (session.ServerVersion() >= SendsSelectAll)
        selectAll = session.ReadReplyValue<uint8_t>() != 0;
}

// The directory every result of the server's own is opened in.
const char* const RemoteQueryDatabase = "Remote_Query";

} // namespace

bool TLocalQueryStatement::IsRemote() const { return Directory->Session().Remote(); }

void TLocalQueryStatement::SendStatementRequest()
{
    TDataSession& session = Directory->Session();
    session.ExchangeWithRetry([&] {
        pendingResultReply_.clear();
        session.WriteRequest();
        for (;;) {
            session.ReadReply();
            if (session.GetReplyCode() != TARN_REMOTECALLBACK)
                return;
            ServeCallback(session.ReadReplyValue<int16_t>());
        }
    });
    session.CheckReplyError();
    if (pendingResultReply_.empty())
        return;
    // The announced result may name a database the session has still to
    // open, which takes a request of its own: the exchange is over now.
    TDataSession::TKeptReply reply = session.KeepReply();
    session.RestoreReply(TDataSession::TKeptReply{std::move(pendingResultReply_), pendingResultPosition_});
    pendingResultReply_.clear();
    OpenRemoteResult();
    session.RestoreReply(std::move(reply));
}

void TLocalQueryStatement::ServeCallback(int16_t kind)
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
        ReadPrepared(session, StatementKind, LiveResult, SourceResult, SelectAll);
        MirrorTransaction();
        // The new result cursor follows in this callback; only the last one
        // announced in an exchange stands at its end.
        if (StatementKind == TStatementKind::skSelect && session.ServerVersion() >= ParametersWithExecute) {
            TDataSession::TKeptReply kept = session.KeepReply();
            pendingResultReply_ = std::move(kept.Bytes);
            pendingResultPosition_ = kept.Position;
        }
        break;
    }
    case CallbackStep:
        session.ReadReplyValue<int16_t>();
        break;
    default:
        break;
    }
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
    session.BeginHandleRequest(RequestCreateStmt, Directory->RemoteHandle);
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
    ReadPrepared(session, StatementKind, LiveResult, SourceResult, SelectAll);
    if (StatementKind == TStatementKind::skSelect && session.ServerVersion() >= ParametersWithExecute)
        OpenRemoteResult();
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
        session.BeginHandleRequest(RequestSetStmtParams, RemoteHandle);
        AddParameterItems(parameters);
        session.FinishRequest();
        SendStatementRequest();
    }
    session.BeginHandleRequest(RequestExecuteStmt, RemoteHandle);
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
    if (StatementKind != TStatementKind::skSelect) {
        // The text ended with another kind of statement: the server let the
        // result of a SELECT before it go with that SELECT's query.
        CloseRemoteResult();
        return nullptr;
    }
    if (!withExecute)
        return OpenRemoteResult();
    ReadResultPosition();
    return RemoteResult.get();
}

// The result cursor opened at preparation (or announced since) stands where
// the execute reply says.
void TLocalQueryStatement::ReadResultPosition()
{
    TDataSession& session = Directory->Session();
    if (!RemoteResult || !RemoteResult->Opened)
        session.RaiseDamagedReply();
    try {
        RemoteResult->ReadPositionReply();
    } catch (...) {
        CloseRemoteResult();
        throw;
    }
    // Rows read ahead before the execute are rows of no result now.
    RemoteResult->ReadAheadPos = 0;
    RemoteResult->LastRequestHeader.fill(0);
}

TDataCursor* TLocalQueryStatement::OpenRemoteResult()
{
    CloseRemoteResult();
    TDataSession& session = Directory->Session();
    // A live result is the source table's cursor, in that table's own
    // database for servers that name it; every other result lives in the
    // placeholder database of results.
    const bool named = LiveResult && session.ServerVersion() >= SendsSelectAll;
    ResultDatabase = named ? session.ReadReplyText() : std::string(RemoteQueryDatabase);
    if (ResultDatabase.empty())
        session.RaiseDamagedReply();
    try {
        RemoteResultDirectory = named ? &OpenResultDirectory(ResultDatabase)
                                      : &session.OpenDirectory(RemoteQueryDatabase, std::string(), true);
        auto cursor = std::make_unique<TDataCursor>(*RemoteResultDirectory, true);
        try {
            cursor->ReadResultCursorReply();
        } catch (...) {
            cursor->RemoteHandle = 0;
            throw;
        }
        // Without this flag the cursor would close and free the server's
        // cursor as one of its own; a live result is a source cursor too.
        if (!cursor->ResultCursor || cursor->RemoteHandle == 0 || cursor->QuerySource != LiveResult) {
            cursor->RemoteHandle = 0;
            session.RaiseDamagedReply();
        }
        cursor->OpenCursor(true);
        if (named && SelectAll)
            cursor->PrepareFieldDescriptors();
        else if (LiveResult)
            cursor->ReadFieldDescriptorsReply();
        RemoteResult = std::move(cursor);
    } catch (...) {
        CloseRemoteResult();
        throw;
    }
    return RemoteResult.get();
}

// A database the session has open is taken again; another is opened by name
// on the server, the reply being read set aside meanwhile.
TDataDirectory& TLocalQueryStatement::OpenResultDirectory(const std::string& name)
{
    TDataSession& session = Directory->Session();
    if (session.HasDirectoryNamed(name))
        return session.OpenDirectory(name, std::string(), true);
    TDataSession::TKeptReply reply = session.KeepReply();
    TDataDirectory& directory = session.OpenDirectory(name, std::string());
    session.RestoreReply(std::move(reply));
    return directory;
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
