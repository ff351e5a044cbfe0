// The SQL statement as the expression parser and the expression engine see
// it: the owner of the statement's parser, queries and "?" parameters. The
// query and source-table classes they call are in DataQuery.h and
// SourceTable.h; a sub-select inside IN ( ) is parsed through them.
#pragma once

#include "isam/base/ExpParser.h"
#include "isam/base/StatementServices.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/SourceTable.h"
#include "isam/sql/StatementOptions.h"

#include <cstdint>
#include <memory>

namespace tarn {

class TDataDirectory;
class TExpToken;

// An SQL statement of the engine: owns its queries and keeps the "?"
// parameter nodes in text order (references; the nodes stay in their trees).
class TQueryStatement : public TStatementServices {
public:
    TQueryStatement() : Parser(this) {}
    virtual ~TQueryStatement() = default;

    // The database the statement runs in; source tables named without a
    // path belong to it.
    TDataDirectory* Directory = nullptr;
    // The tokenizer and expression parser over the statement's text, shared
    // by all of its queries.
    TExpressionParser Parser;
    // How the statement's queries run (see TStatementOptions).
    TStatementOptions Options;

    // A new query whose owner is this statement (not yet registered).
    virtual std::unique_ptr<TDataQuery> CreateQuery() = 0;

    // Registers a query; from then on the statement owns and frees it.
    virtual void AddQuery(std::unique_ptr<TDataQuery> query) = 0;

    // A further query (a sub-select, a UNION part, the SELECT of INSERT):
    // created, registered and asked for a live result.
    TDataQuery& AddPartQuery()
    {
        std::unique_ptr<TDataQuery> created = CreateQuery();
        TDataQuery& query = *created;
        AddQuery(std::move(created));
        query.RequestLive = true;
        return query;
    }
    TQueryServices* AddSubQuery() override { return &AddPartQuery(); }

    // What the queries ask of the statement while they bind and run: the
    // password of an encrypted source table (false: none given), percent
    // progress with the abort flag, the session's percent per report, and
    // whether the query is the only one of the statement.
    virtual bool AskPassword() { return false; }
    virtual void ReportProgress(int32_t /*percent*/, bool& /*abort*/) {}
    virtual int32_t GetProgressStepPercent() const { return 100; }
    virtual TDataQuery* MasterQuery() const { return nullptr; }
    virtual size_t QueryCount() const { return 0; }
};

} // namespace tarn
