// The statement double the SQL parser tests parse through: it owns the
// parser and every query, as the statement object will, and hands back the
// dump of the master query or the parse error.
#pragma once

#include "isam/sql/QueryInterfaces.h"

#include <memory>
#include <string>
#include <vector>

namespace tarn::test::sqlparse {

class StatementDouble : public TQueryStatement {
public:
    ~StatementDouble() override;
    std::unique_ptr<TDataQuery> CreateQuery() override { return std::make_unique<TDataQuery>(this); }
    void AddQuery(std::unique_ptr<TDataQuery> query) override { Queries.push_back(std::move(query)); }
    void AddParameter(TExpToken* node) override { Parameters.push_back(node); }

    // Prepares the parser as the statement object does and parses the
    // master query (the first of Queries); engine errors pass through.
    TDataQuery& Parse(const std::string& text);

    std::vector<std::unique_ptr<TDataQuery>> Queries;
    std::vector<TExpToken*> Parameters;
};

struct ParseOutcome {
    std::string Dump;    // the master's dump, with "parameters N" when there are any
    std::string Message; // the parse error's extra text
    int ErrorCode = 0;
    bool OtherFailure = false; // anything but an engine error was thrown
    std::string OtherText;
};

ParseOutcome ParseSql(const std::string& text, TDataDirectory* directory = nullptr);

} // namespace tarn::test::sqlparse
