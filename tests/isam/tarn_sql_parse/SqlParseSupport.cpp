// The statement double and the parse-to-outcome shortcut of the SQL parser
// tests.
#include "SqlParseSupport.h"
#include "QueryDump.h"

#include "isam/base/ETarnEngineError.h"

#include <exception>

namespace tarn::test::sqlparse {

// Runs one text through a new master query and turns the result into plain data. Parse readies the
// parser, registers the query and lets it parse, during which it may register further queries and
// parameters. ParseSql copies out the dump or the error, since its statement ends with the call.
StatementDouble::~StatementDouble()
{
    // The statement frees its queries last first.
    while (!Queries.empty())
        Queries.pop_back();
}

TDataQuery& StatementDouble::Parse(const std::string& text)
{
    Parser.ErrorCode = 11949;
    Parser.ErrorTable.clear();
    Parser.ContextName = "SQL statement";
    Parser.SetText(text);
    // ParseStatement starts from the current token, so the first one must be read before it.
    Parser.NextToken();
    Parameters.clear();
    AddQuery(CreateQuery());
    // The reference is to the query itself, so it stays good when sub-queries make the vector
    // grow.
    TDataQuery& master = *Queries.back();
    master.ParseStatement(0, 0, nullptr);
    return master;
}

ParseOutcome ParseSql(const std::string& text, TDataDirectory* directory)
{
    ParseOutcome outcome;
    StatementDouble statement;
    statement.Directory = directory;
    try {
        TDataQuery& master = statement.Parse(text);
        outcome.Dump = DumpQuery(master);
        if (!statement.Parameters.empty())
            outcome.Dump += "parameters " + std::to_string(statement.Parameters.size()) + "\n";
    } catch (const ETarnEngineError& error) {
        outcome.ErrorCode = error.ErrorCode;
        outcome.Message = error.ExtraText;
    } catch (const std::exception& error) {
        outcome.OtherFailure = true;
        outcome.OtherText = error.what();
    } catch (...) {
        outcome.OtherFailure = true;
    }
    return outcome;
}

} // namespace tarn::test::sqlparse
