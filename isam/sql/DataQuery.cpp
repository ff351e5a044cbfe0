// The query object's life: construction with its defaults, the reset at the
// start of a parse, the password wipe, and the entry of the parser with its
// guard against statements nested without end.
#include "isam/sql/DataQuery.h"

#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/FieldExpressions.h"

#include "isam/base/ExpParser.h"
#include "isam/engine/TablePassword.h"
#include "isam/sql/QueryInterfaces.h"
#include "isam/sql/SqlParser.h"
#include "isam/sql/SubSelectValues.h"

#include <iterator>
#include <stdexcept>

namespace tarn {

const TStatementOptions& TDataQuery::Options() const
{
    static const TStatementOptions standard;
    return Statement ? Statement->Options : standard;
}

namespace {

// Sub-selects, UNION parts and INSERT sources parse recursively on the
// parsing thread; their depth is held to the expression parser's nesting
// limit so that no text can exhaust the stack.
thread_local int statementDepth = 0;

class StatementDepthScope {
public:
    StatementDepthScope()
    {
        if (statementDepth >= ExpParserMaxNesting)
            RaiseSqlError("Sub-queries or UNION parts nested too deeply in SQL statement");
        ++statementDepth;
    }
    ~StatementDepthScope() { --statementDepth; }
    StatementDepthScope(const StatementDepthScope&) = delete;
    StatementDepthScope& operator=(const StatementDepthScope&) = delete;
};

} // namespace

TDataQuery::TDataQuery(TQueryStatement* statement) : Statement(statement) {}

TDataQuery::~TDataQuery()
{
    if (!Password.empty())
        WipeSecret(Password.data(), Password.size());
    // The result table goes before its directory reference, the source
    // tables (members) after it.
    OwnedResultTable.reset();
    ResultTable = nullptr;
    for (TExpressionHandle& handle : LiveExpressions)
        ReleaseFieldExpression(handle);
    if (ResultDirectory)
        ResultDirectory->Session().CloseDirectory(ResultDirectory);
}

void TDataQuery::ParseStatement(int isSubQuery, int isUnionPart, TDataQuery* previousPart)
{
    if (Executed)
        return;
    if (!Statement)
        throw std::logic_error("A query parses only as part of a statement");
    StatementDepthScope depth;
    IsSubQuery = isSubQuery != 0;
    IsUnionPart = isUnionPart != 0;
    PreviousUnionPart = previousPart;
    TSqlParser(*this, Statement->Parser).ParseStatement();
}

void TDataQuery::ParseSubSelect() { ParseStatement(1, 0, nullptr); }

std::string TDataQuery::StatementName(TStatementKind kind)
{
    // By the kind's number, skNone first.
    static const char* const names[] = {"UNKNOWN",      "SELECT",      "INSERT",     "UPDATE",       "DELETE",
                                        "CREATE TABLE", "ALTER TABLE", "DROP TABLE", "CREATE INDEX", "DROP INDEX",
                                        "START TRANSACTION", "ROLLBACK", "COMMIT"};
    const auto number = static_cast<size_t>(kind);
    return number < std::size(names) ? names[number] : "UNKNOWN";
}

} // namespace tarn
