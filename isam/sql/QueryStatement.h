// The engine's prepared SQL statement: on a local database it owns the
// expression parser, the master query and every further query of the
// current statement, keeps the "?" parameter nodes, binds parameter values,
// and runs a text of several statements one after the other; on a remote
// session the server holds the statement and this object its handle.
#pragma once

#include "isam/sql/QueryInterfaces.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TDataCursor;
class TDataDirectory;

// One parameter value: a descriptor's type and the value in its stored form
// (a BLOB's content, a memo's without terminator); no value is NULL.
struct TStatementParameter {
    TEngineDataType DataType = TEngineDataType::edtUnknown;
    TEngineSubType SubType = TEngineSubType::estNone;
    uint8_t Size = 0;
    uint8_t Scale = 0;
    bool IsNull = true;
    std::vector<uint8_t> Value;
};

class TLocalQueryStatement : public TQueryStatement {
public:
    explicit TLocalQueryStatement(TDataDirectory& directory);
    ~TLocalQueryStatement() override;

    // Password: asked when a source table is encrypted, true to retry.
    std::function<bool()> PasswordHandler;
    // Progress in percent; setting abort stops reading rows.
    std::function<void(int32_t percent, bool& abort)> ProgressHandler;
    // Told after each statement of the text has been prepared (a server
    // announces the statements after the first to its client).
    std::function<void()> PreparedHandler;

    TStatementKind StatementKind = TStatementKind::skNone;
    double ExecutionTime = 0;
    bool RequestLive = false;
    int32_t MaxRowCount = 0;
    bool LiveResult = false;
    bool SourceResult = false;
    bool SelectAll = false;
    int32_t RowsAffected = 0;

    void SetMaxRowCount(int32_t count);
    // Parses and binds the first statement of the text.
    void Prepare(const std::string& text);
    // Binds the parameters to the first statement's "?" nodes, runs it and
    // every statement after it; the result is the last statement's SELECT
    // result cursor (owned by the statement), nullptr for other kinds.
    TDataCursor* Execute(const std::vector<TStatementParameter>& parameters = {});
    // The same from the query component's form: count 768-byte descriptors,
    // the value buffer (a flag byte at each descriptor's value offset, 1 when
    // a value follows) and the bytes BLOB values refer to by index.
    TDataCursor* Execute(uint16_t count, const uint8_t* values, const uint8_t* const* descriptors,
                         const std::vector<std::string>& blobs);

    // SQL text written in UTF-8 in the code page of the statement language
    // (names, string constants); a character the page cannot hold raises
    // 11949 naming it.
    static std::string SqlTextFromUtf8(const std::string& text, uint16_t languageId);

    std::unique_ptr<TDataQuery> CreateQuery() override;
    void AddQuery(std::unique_ptr<TDataQuery> query) override;
    void AddParameter(TExpToken* node) override;
    bool AskPassword() override;
    void ReportProgress(int32_t percent, bool& abort) override;
    int32_t GetProgressStepPercent() const override;
    TDataQuery* MasterQuery() const override { return Queries.empty() ? nullptr : Queries.front().get(); }
    size_t QueryCount() const override { return Queries.size(); }

    std::vector<std::unique_ptr<TDataQuery>> Queries;
    std::vector<TExpToken*> Parameters;
    // The number of the statement being prepared or run in the text, from 1.
    int32_t StatementNumber = 0;
    // Remote session: the server's statement handle, and the result cursor
    // of a SELECT with the directory it is opened in.
    int32_t RemoteHandle = 0;
    std::unique_ptr<TDataCursor> RemoteResult;
    TDataDirectory* RemoteResultDirectory = nullptr;
    // The database the remote result cursor lives in.
    std::string ResultDatabase;

private:
    bool IsRemote() const;
    void RemoteCreate();
    void RemoteFree() noexcept;
    void RemotePrepare(const std::string& text);
    TDataCursor* RemoteExecute(const std::vector<TStatementParameter>& parameters);
    void AddParameterItems(const std::vector<TStatementParameter>& parameters);
    void SendStatementRequest();
    void ServeCallback(int16_t kind);
    void MirrorTransaction();
    TDataCursor* OpenRemoteResult();
    TDataDirectory& OpenResultDirectory(const std::string& name);
    void ReadResultPosition();
    // A result announced inside an exchange is opened after it, from this
    // copy of its callback (empty when none is waiting).
    std::vector<uint8_t> pendingResultReply_;
    int32_t pendingResultPosition_ = 0;
    void CloseRemoteResult() noexcept;
    void FreeQueries();
    void ParseAndBind();
    TDataCursor* RunAll(int32_t& rowsAffected, double& time);
};

} // namespace tarn
