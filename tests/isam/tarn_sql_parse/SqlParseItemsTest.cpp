// The query object and its items as the later stages read them: column
// definitions filled from their nodes, index column names, select-list
// names, statement names, the registered queries and parameters, and the
// password that never shows.
#include "SqlParseSupport.h"
#include "QueryDump.h"

#include "isam/base/EngineErrors.h"

#include <gtest/gtest.h>

namespace tarn::test::sqlparse {

// Reads the parsed query object field by field instead of comparing dumps. Most tests parse
// through a StatementDouble, which owns the queries, so the references and raw links they follow
// hold only while that statement lives. Parsing alone does not complete a column definition:
// FillFromToken is a second step that reads the node the parser left. A few tests set up an item
// without any statement, to show its rules on their own.
TEST(TarnSqlParseItems, ColumnDefinitionsFillFromTheirNodes)
{
    StatementDouble statement;
    TDataQuery& query = statement.Parse("CREATE TABLE t (a CHAR(20), b DECIMAL(12, 3), c VARBYTES(7), d BYTES(4))");
    ASSERT_EQ(query.CreateFields.size(), 4u);
    // For DECIMAL(12, 3) only the 3 is kept, as the scale; the size stays 0 and the 12 appears in
    // neither field.
    const struct {
        TEngineDataType Type;
        uint8_t Size, Scale;
    } expected[] = {{TEngineDataType::edtString, 20, 0},
                    {TEngineDataType::edtBCD, 0, 3},
                    {TEngineDataType::edtBytes, 7, 0}, // VARBYTES is read as BYTES
                    {TEngineDataType::edtBytes, 4, 0}};
    for (size_t i = 0; i < 4; ++i) {
        TCreateField& field = *query.CreateFields[i];
        // Column numbers start at 1 while the vector starts at 0, so the first definition is
        // filled as number 1.
        field.FillFromToken(static_cast<int16_t>(i + 1));
        EXPECT_EQ(field.FieldNumber, static_cast<int16_t>(i + 1));
        EXPECT_EQ(field.DataType, expected[i].Type) << i;
        EXPECT_EQ(field.Size, expected[i].Size) << i;
        EXPECT_EQ(field.Scale, expected[i].Scale) << i;
    }
    EXPECT_EQ(query.CreateFields[0]->Name, "a");
}

TEST(TarnSqlParseItems, RedefineWithTwoNamesRenames)
{
    StatementDouble statement;
    TDataQuery& query = statement.Parse("ALTER TABLE t REDEFINE b b2 CHAR(30), REDEFINE c INTEGER");
    ASSERT_EQ(query.CreateFields.size(), 2u);
    TCreateField& renamed = *query.CreateFields[0];
    renamed.FillFromToken(2);
    EXPECT_EQ(renamed.Name, "b");
    // The name before the type is the new one. An empty NewName, as for column c below, means the
    // column keeps its name.
    EXPECT_EQ(renamed.NewName, "b2");
    EXPECT_EQ(renamed.Size, 30);
    TCreateField& retyped = *query.CreateFields[1];
    retyped.FillFromToken(3);
    EXPECT_EQ(retyped.Name, "c");
    EXPECT_EQ(retyped.NewName, "");

    TCreateField empty;
    empty.FillFromToken(9);
    EXPECT_EQ(empty.FieldNumber, 0); // nothing happens without a node
}

TEST(TarnSqlParseItems, IndexColumnsMayBeNamedByQuotedStrings)
{
    StatementDouble statement;
    TDataQuery& query = statement.Parse("CREATE INDEX i ON t (a, 'my col', [b], \"c d\")");
    const TCreateIndex& index = *query.CreateIndexes.at(0);
    // The names come out without their quotes or brackets and in text order, whichever way they
    // are written.
    EXPECT_EQ(index.ChainColumnNames(), (std::vector<std::string>{"a", "my col", "b", "c d"}));
    // SourceText holds the last column as it was written, quotes included, so it cannot stand in
    // for the name list.
    EXPECT_EQ(index.SourceText, "\"c d\"");
}

TEST(TarnSqlParseItems, ResultNamesFollowColumnNames)
{
    TResultField field;
    // A star names no single column, so it leaves the result name empty and still open for the
    // first real name.
    field.SetColumnName("*");
    EXPECT_EQ(field.ColumnName, "*");
    EXPECT_EQ(field.ResultName, "");
    field.SetColumnName("a");
    EXPECT_EQ(field.ResultName, "a");
    // The result name is filled only while empty, so a later column name does not replace it.
    field.SetColumnName("b");
    EXPECT_EQ(field.ColumnName, "b");
    EXPECT_EQ(field.ResultName, "a");
}

TEST(TarnSqlParseItems, StatementNamesCoverEveryKind)
{
    // The position in this list is the number of the statement kind, so a kind added in the middle
    // of the enum moves every name after it. Number 13 lies past the last named kind and must
    // still give a text.
    const char* const names[] = {"UNKNOWN",      "SELECT",     "INSERT",       "UPDATE",     "DELETE",
                                 "CREATE TABLE", "ALTER TABLE", "DROP TABLE",  "CREATE INDEX", "DROP INDEX",
                                 "START TRANSACTION", "ROLLBACK", "COMMIT",     "UNKNOWN"};
    for (int kind = 0; kind <= 13; ++kind)
        EXPECT_EQ(TDataQuery::StatementName(static_cast<TStatementKind>(kind)), names[kind]);
}

TEST(TarnSqlParseItems, UnionPartsAndInsertSourcesAreRegisteredAndLinked)
{
    StatementDouble statement;
    TDataQuery& master = statement.Parse("SELECT a FROM t UNION SELECT b FROM u UNION ALL SELECT c FROM v");
    ASSERT_EQ(statement.Queries.size(), 3u);
    TDataQuery* second = master.NextUnionPart;
    // Queries are registered in text order, and the links between parts are plain pointers into
    // that list. The ASSERT guards the dereferences below.
    ASSERT_EQ(second, statement.Queries[1].get());
    EXPECT_EQ(second->PreviousUnionPart, &master);
    // The flag sits on the part before the keyword: plain UNION follows the master, UNION ALL
    // follows the second part.
    EXPECT_FALSE(master.UnionAll);
    EXPECT_TRUE(second->UnionAll);
    EXPECT_EQ(second->NextUnionPart, statement.Queries[2].get());
    EXPECT_EQ(second->NextUnionPart->PreviousUnionPart, second);

    StatementDouble insert;
    TDataQuery& query = insert.Parse("INSERT INTO t SELECT a FROM u WHERE a IN (SELECT b FROM v)");
    ASSERT_EQ(insert.Queries.size(), 3u);
    EXPECT_EQ(query.InsertQuery, insert.Queries[1].get());
    // The SELECT that feeds an INSERT counts as a sub-query too, although no parentheses surround
    // it.
    EXPECT_TRUE(query.InsertQuery->IsSubQuery);
    // Arguments count from 0: the column a is argument 0 of IN, the sub-select argument 1.
    EXPECT_EQ(query.InsertQuery->Condition->GetArgument(1)->SubQuery, insert.Queries[2].get());
}

TEST(TarnSqlParseItems, ParametersAreNumberedInTextOrder)
{
    StatementDouble statement;
    TDataQuery& query = statement.Parse("UPDATE t SET a = ?, b = ? FROM t JOIN u ON t.k = ? WHERE c = ?");
    ASSERT_EQ(statement.Parameters.size(), 4u);
    EXPECT_EQ(statement.Parameters[0], query.UpdateValues[0]->Expression.get());
    EXPECT_EQ(statement.Parameters[1], query.UpdateValues[1]->Expression.get());
    // The ON condition is not kept apart: it becomes the left side of the query's condition and
    // WHERE the right side. In both, the parameter is the right operand of the equals sign.
    EXPECT_EQ(statement.Parameters[2], query.Condition->Left->Right);
    EXPECT_EQ(statement.Parameters[3], query.Condition->Right->Right);

    StatementDouble create;
    TDataQuery& table = create.Parse("CREATE TABLE t (a INTEGER, ENCRYPTED WITH ?)");
    ASSERT_EQ(create.Parameters.size(), 1u);
    // A password given as a parameter gets its own node and is registered like any other. The
    // table already counts as encrypted while the password text is still empty.
    EXPECT_EQ(create.Parameters[0], table.PasswordParameter.get());
    EXPECT_TRUE(table.Encrypted);
    EXPECT_EQ(table.Password, "");
}

TEST(TarnSqlParseItems, APasswordNeverShowsInDumpsOrMessages)
{
    StatementDouble statement;
    TDataQuery& query = statement.Parse("ALTER TABLE t ENCRYPTED WITH 'hunter2'");
    EXPECT_EQ(query.Password, "hunter2");
    EXPECT_TRUE(query.Encrypted);
    EXPECT_EQ(DumpQuery(query).find("hunter2"), std::string::npos);
    EXPECT_NE(DumpQuery(query).find("Password=*****"), std::string::npos);

    // An unterminated string normally has its text quoted in the message, which here would print
    // the password, so these cases expect a wording without it.
    for (const char* text : {"ALTER TABLE t ENCRYPTED WITH 'hunter2", "ALTER TABLE t ENCRYPTED WITH [hunter2",
                             "ALTER TABLE t ENCRYPTED WITH \"hunter2", "SELECT a FROM t ENCRYPTED WITH 'hunter2"}) {
        const ParseOutcome outcome = ParseSql(text);
        EXPECT_EQ(outcome.ErrorCode, 11949) << text;
        EXPECT_EQ(outcome.Message,
                  "Password expected after ENCRYPTED WITH keywords, instead found an unterminated string or name");
        // The error context is read apart from the outcome, after the statement is gone, so it
        // needs its own check.
        EXPECT_EQ(GetEngineErrorContext(6).find("hunter2"), std::string::npos) << text;
    }
}

TEST(TarnSqlParseItems, AnExecutedQueryIsNotParsedAgain)
{
    StatementDouble statement;
    TDataQuery& query = statement.Parse("SELECT a FROM t");
    query.Executed = true;
    // The new text is loaded by hand, because StatementDouble::Parse would create another query
    // instead of reusing the executed one.
    statement.Parser.SetText("DELETE FROM u");
    statement.Parser.NextToken();
    query.ParseStatement(0, 0, nullptr);
    EXPECT_EQ(query.StatementKind, TStatementKind::skSelect);
    // The parser still stands on the first word, so the call returned without taking a token.
    EXPECT_TRUE(statement.Parser.IsKeyword("DELETE"));
}

TEST(TarnSqlParseItems, ARightJoinPutsItsTableFirst)
{
    StatementDouble statement;
    TDataQuery& query = statement.Parse("SELECT a FROM t1 JOIN t2 ON t1.k = t2.k RIGHT JOIN t3 ON t2.k = t3.k");
    ASSERT_EQ(query.SourceTables.size(), 3u);
    EXPECT_EQ(query.SourceTables[0]->TableName, "t3");
    // Only the position changes: t3 moves to the front but keeps number 3 from its place in the
    // text, so a table's number cannot be used as its index.
    EXPECT_EQ(query.SourceTables[0]->TableNumber, 3);
    EXPECT_EQ(query.SourceTables[1]->TableName, "t1");
}

} // namespace tarn::test::sqlparse
