// The INSERT, UPDATE and DELETE grammar: the changed table as the first
// source table, target columns and values, INSERT ... SELECT, and the
// NOAUTOINC, COMMIT and NOJOINOPTIMIZE options.
#include "isam/sql/SqlParser.h"

#include "isam/sql/QueryInterfaces.h"

namespace tarn {

namespace {

// The target of an INSERT without a column list.
const std::string AllColumns = "*";

} // namespace

// Builds the insert from left to right: target table, optional column list, then either a VALUES
// list or a SELECT parsed by a separate query object, and last the write options. One token after
// an opening parenthesis decides what that parenthesis means.
void TSqlParser::ParseInsert()
{
    Query.RequestLive = true;
    Next(); // INSERT
    Expect("INTO", "INTO keyword expected, instead found '");
    if (!Parser.TokenIsNameOrString())
        RaiseExpected("Table name expected after INTO clause, instead found '");
    TSourceTable& table = ReadSourceTable("Table name expected after INTO keyword, instead found '", false);
    // INSERT takes no AS.
    if (Parser.TokenIsNameOrString() && !Is("VALUES") && !Is("SELECT"))
        table.SetCorrelationName(NameOrString(""));

    // "INSERT INTO t (a, b)" and "INSERT INTO t (SELECT ...)" look alike up to the parenthesis. In
    // the second case it is already consumed here, so this flag must survive until the closing one
    // is due.
    bool selectInParentheses = false;
    if (IsSymbol('(')) {
        Next();
        if (Is("SELECT")) {
            selectInParentheses = true;
        } else {
            ParseCommaList([this] { ParseTargetColumn(false); });
            ExpectSymbol(')', "Right parentheses expected after list of table columns, instead found '");
        }
    }
    // No column list was read, also in the parenthesised SELECT case, so one "*" entry stands in
    // and UpdateFields is not left empty.
    if (Query.UpdateFields.empty()) {
        auto all = std::make_unique<TUpdateField>();
        all->ColumnName = AllColumns;
        Query.UpdateFields.push_back(std::move(all));
    }

    if (!selectInParentheses && Accept("VALUES")) {
        ExpectSymbol('(', "Left parentheses expected after VALUES keyword, instead found '");
        ParseCommaList([this] { ParseValue(); });
        ExpectSymbol(')', "Right parentheses expected after list of values, instead found '");
    } else {
        if (!Is("SELECT"))
            RaiseExpected("VALUES or SELECT  keyword expected, instead found '");
        Query.InsertSelect = true;
        TDataQuery& select = Query.Statement->AddPartQuery();
        Query.InsertQuery = &select;
        // Must be set before ParseStatement: ParseSelect picks its alias stop words by this flag.
        // Without it, NOAUTOINC or COMMIT after the last FROM table would be taken as that table's
        // alias.
        select.insertSource_ = true;
        select.ParseStatement(1, 0, nullptr);
        // INSERT INTO t (SELECT ...): the ")" that closes the SELECT.
        if (selectInParentheses)
            ExpectSymbol(')', "Right parentheses expected after SELECT statement, instead found '");
    }
    ParseWriteOptions(true, false);
    EndOfStatement();
}

// UPDATE passes asPrimary so that parsing stops after the column: in "SET a = 5" a full expression
// would take "a = 5" as a comparison, leaving no "=" for ParseUpdate to expect.
void TSqlParser::ParseTargetColumn(bool asPrimary)
{
    TUpdateField& field = AddItem(Query.UpdateFields);
    field.Expression = ParseClause("table column", asPrimary ? TClauseLevel::Primary : TClauseLevel::Expression, 0,
                                   "Table column name is empty", &field.SourceText);
    StringToColumn(*field.Expression);
    field.TableName = field.Expression->TableName;
    field.ColumnName = field.Expression->ColumnName;
}

// Unlike a target column, a value may contain parameters. In UPDATE it is read right after its
// column, which keeps UpdateFields and UpdateValues in step by position.
void TSqlParser::ParseValue()
{
    TUpdateValue& value = AddItem(Query.UpdateValues);
    value.Expression = ParseClause("value expression", TClauseLevel::Expression, pxParameters,
                                   "Value expression is empty", &value.SourceText);
}

// The options have a fixed order, and the flags say which of them the calling statement knows.
// "COMMIT INTERVAL 500 FLUSH" stores 500 and sets both commit flags, while "COMMIT FLUSH" leaves
// the interval as not given.
void TSqlParser::ParseWriteOptions(bool noAutoInc, bool noJoinOptimize)
{
    if (noAutoInc && Accept("NOAUTOINC"))
        Query.NoAutoInc = true;
    if (Accept("COMMIT")) {
        if (Accept("INTERVAL")) {
            Query.CommitInterval = static_cast<int32_t>(
                Integer("Integer value expected after INTERVAL keyword, instead found '", INT32_MIN, INT32_MAX));
            Query.CommitIntervalGiven = true;
            if (Accept("FLUSH"))
                Query.CommitFlush = true;
        } else if (Accept("FLUSH")) {
            Query.CommitFlush = true;
        } else {
            RaiseExpected("INTERVAL and/or FLUSH keywords expected after COMMIT keyword, instead found '");
        }
    }
    if (noJoinOptimize && Accept("NOJOINOPTIMIZE"))
        Query.NoJoinOptimize = true;
}

void TSqlParser::ParseUpdate()
{
    Query.RequestLive = true;
    Next(); // UPDATE
    const char* tableMessage = "Table name expected, instead found '";
    if (!Parser.TokenIsNameOrString())
        RaiseExpected(tableMessage);
    // SET has to be a stop word, or "UPDATE t SET ..." would read SET as the alias of t.
    ParseSourceAlias(ReadSourceTable(tableMessage, false), {"SET"});

    Expect("SET", "SET keyword expected, instead found '");
    ParseCommaList([this] {
        ParseTargetColumn(true);
        ExpectSymbol('=', "Assignment (=) operator expected after column name, instead found '");
        ParseValue();
    });

    // The updated table is already in SourceTables, so the last argument asks for the first FROM
    // entry to be checked against it instead of added a second time.
    if (Accept("FROM"))
        ParseSourceTables("Table name expected after FROM keyword, instead found '",
                          {"LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "NOAUTOINC", "COMMIT", "NOJOINOPTIMIZE"}, true);
    ParseWhere();
    ParseWriteOptions(true, true);
    EndOfStatement();
}

void TSqlParser::ParseDelete()
{
    Query.RequestLive = true;
    Next(); // DELETE
    Expect("FROM", "FROM keyword expected, instead found '");
    // Nothing has been read into SourceTables yet, so the first FROM entry is added like any
    // other, hence the false.
    ParseSourceTables("Table name expected after FROM keyword, instead found '",
                      {"LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE"}, false);
    ParseWhere();
    // NOAUTOINC is switched off for DELETE, and it is likewise absent from the stop words above.
    ParseWriteOptions(false, true);
    EndOfStatement();
}

} // namespace tarn
