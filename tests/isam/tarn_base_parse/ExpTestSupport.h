// Helpers of the expression tests: a compact dump of a tree, a statement and
// query double standing in for the SQL engine, and parse-to-text shortcuts.
#pragma once

#include "isam/base/ExpParser.h"
#include "isam/base/ExpToken.h"
#include "isam/sql/QueryInterfaces.h"

#include <memory>
#include <string>
#include <vector>

namespace tarn::test {

// "(Equal:4 col:a int:1)": operator name, ":type[/subtype]" when typed,
// then Left, Right and the arguments; leaves as col:, int:, str:'...', null,
// ?, select and so on. nil stands for an absent argument; a leaf with links
// of its own (legacy chains) shows as [leaf links...].
std::string DumpTree(const TExpToken* node);

class FakeStatement;

// Stands in for the SQL engine's query: parses a sub-select by consuming the
// statement's tokens from SELECT up to the ")" that closes it.
class FakeQuery : public TDataQuery {
public:
    explicit FakeQuery(FakeStatement& statement) : Statement(statement) {}
    void ParseStatement(int subQuery, int reserved, TDataQuery* query) override;

    FakeStatement& Statement;
    int ParseCalls = 0;
    int SubQueryArgument = -1;
    bool LiveWhenParsed = false;
    std::string ConsumedText;
};

class FakeStatement : public TQueryStatement {
public:
    FakeStatement() : Parser(this) {}
    std::unique_ptr<TDataQuery> CreateQuery() override { return std::make_unique<FakeQuery>(*this); }
    void AddQuery(std::unique_ptr<TDataQuery> query) override { Queries.push_back(std::move(query)); }
    void AddParameter(TExpToken* node) override { Parameters.push_back(node); }

    TExpressionParser Parser;
    std::vector<std::unique_ptr<TDataQuery>> Queries;
    std::vector<TExpToken*> Parameters;
};

struct ParseOutcome {
    std::string Dump;    // tree dump, with " ~ <token>" when a token is left
    std::string Message; // the parse message when the parse failed
    int ErrorCode = 0;
};

// Parses text as an SQL expression ("SQL statement", code 11949) with a
// statement owner, or as a filter ("filter expression", 10051, table
// "Orders") without one.
ParseOutcome ParseSql(const std::string& text, TExpParseFlags flags);
ParseOutcome ParseFilter(const std::string& text);

// The tree of an SQL expression that is known to parse.
TExpTreePtr ParseTree(const std::string& text, TExpParseFlags flags = 0x1F);

} // namespace tarn::test
