// TTarnQuery: the dataset component of one SQL text. It turns the text and
// its parameters into a prepared engine statement, runs it, and opens on the
// statement's result cursor when the statement is a SELECT. Parameters not
// set by the program may follow the current record of a master dataset
// (DataSource), through TTarnQueryDataLink, re-running the query per record.
#pragma once

#include "isam/dataset/TarnDBDataSet.h"
#include "platform/db/DetailDataLink.h"
#include "platform/db/Params.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TLocalQueryStatement;
class TTarnQuery;

// The link to the master data source: the query re-runs when the master
// opens or moves to another record.
class TTarnQueryDataLink : public tavix::db::TDetailDataLink {
public:
    explicit TTarnQueryDataLink(TTarnQuery& query) : query_(query) {}
    tavix::db::TDataSet* DetailDataSet() const override;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void RecordChanged(tavix::db::TField* field) override;

private:
    TTarnQuery& query_;
};

class TTarnQuery : public TTarnDBDataSet {
public:
    // Fired while the statement runs; setting abortQuery stops it.
    using TQueryProgressEvent = std::function<void(TTarnQuery& sender, uint16_t percentDone, bool& abortQuery)>;

    explicit TTarnQuery(TTarnComponentOwner* owner = nullptr);
    ~TTarnQuery() override;

    std::string EngineVersion() const;

    // The SQL text as lines. Setting a different text disconnects the query
    // and, with ParamCheck, makes the parameters anew from its ":name"
    // markers (same-named parameters keep their values).
    const std::vector<std::string>& SQL() const { return sql_; }
    void SetSQL(const std::vector<std::string>& lines);
    // The lines joined by line breaks; setting splits at line breaks.
    std::string SQLText() const;
    void SetSQLText(const std::string& text);
    std::string PublishedSQL() const override { return SQLText(); }
    // The text handed to the engine: markers replaced by "?".
    const std::string& StatementText() const { return statementText_; }

    tavix::db::TParams& Params() { return params_; }
    const tavix::db::TParams& Params() const { return params_; }
    // Copies the values of the given parameters into the same-named ones.
    void SetParams(const tavix::db::TParams& values) { params_.AssignValues(values); }
    tavix::db::TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }
    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool value) { paramCheck_ = value; }

    bool RequestLive() const { return requestLive_; }
    void SetRequestLive(bool value) { requestLive_ = value; }
    // Row limit of a SELECT; -1 for none.
    int32_t MaxRowCount() const { return maxRowCount_; }
    void SetMaxRowCount(int32_t value);
    // Set by the program, or by a result the engine gives read-only.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    int32_t RowsAffected() const { return rowsAffected_; }
    double ExecutionTime() const { return executionTime_; }

    bool Prepared() const { return prepared_; }
    void SetPrepared(bool value);
    // The prepared statement; nullptr while not prepared.
    TLocalQueryStatement* Statement() const { return statement_.get(); }

    tavix::db::TDataSource* DataSource() const { return dataLink_->DataSource(); }
    void SetDataSource(tavix::db::TDataSource* source);
    TTarnQueryDataLink& DataLink() const { return *dataLink_; }

    TQueryProgressEvent OnQueryProgress;

    // Prepares and runs the text once; a SELECT opens the query on its
    // result, any other statement leaves the query closed and prepared.
    void ExecuteStatement();
    // The result cursor of a SELECT, nullptr for other statements.
    TDataCursor* PrepareAndExecute();
    // Parameters the program did not set take the master record's values.
    void BindMasterParams();
    // Closes and reopens the query on the master's current record.
    void RefreshDetail();
    TDataCursor* ExecuteQuery();

    void Disconnect() override;
    void SetDatabaseName(const std::string& name) override;
    void SetDatabaseUse(int reason, bool on) override;
    tavix::db::TDataSource* GetDataSource() const override { return dataLink_->DataSource(); }
    void ListMasterDetailFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;

protected:
    TDataCursor* CreateEngineCursor() override;
    bool GetCanModify() override;

private:
    void SQLChanged();
    void ReleaseStatement();
    void ReleaseRunStatement();
    void QueryProgressHandler(int32_t percent, bool& abort);

    std::unique_ptr<TLocalQueryStatement> statement_;
    std::vector<std::string> sql_;
    bool prepared_ = false;
    tavix::db::TParams params_;
    std::string statementText_;
    std::unique_ptr<TTarnQueryDataLink> dataLink_;
    bool requestLive_ = false;
    int32_t maxRowCount_ = -1;
    int32_t rowsAffected_ = 0;
    double executionTime_ = 0;
    bool paramCheck_ = true;
    bool readOnly_ = false;
    // Inside ExecuteStatement's open: the cursor request answers the result
    // the statement already gave.
    bool openingResult_ = false;
    TDataCursor* openingCursor_ = nullptr;
};

} // namespace tarn
