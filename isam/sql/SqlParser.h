// The recursive-descent parser of the engine's SQL dialect, private to the
// SQL engine: it reads the statement's tokens through the shared expression
// parser and fills one TDataQuery. SqlParser.cpp holds the dispatch and the
// shared pieces, SqlParseSelect.cpp SELECT, SqlParseDml.cpp INSERT, UPDATE
// and DELETE, SqlParseDdl.cpp the data definition and transactions.
#pragma once

#include "isam/base/ExpParser.h"
#include "isam/sql/DataQuery.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarn {

// Raises 11949 TARN_SQLPARSE with the message (cut to 255 characters, as the
// expression parser cuts its own) as the only context text.
[[noreturn]] void RaiseSqlError(const std::string& message);
// The message of a statement that its progress handler stopped where no
// partial answer can stand (in the middle of sorting the result).
inline constexpr const char* StatementStoppedText = "Statement stopped by the user";

// Whether a node of the parsed tree (through operands, arguments and Next
// links) passes the test. A walk of its own rather than recursion: a long
// statement's chains would outgrow the stack.
template <typename TNode, typename TTest> bool AnyParsedNode(TNode* tree, TTest test)
{
    std::vector<TNode*> pending{tree};
    while (!pending.empty()) {
        TNode* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        if (test(*node))
            return true;
        pending.insert(pending.end(), {node->Left, node->Right, node->Next});
        pending.insert(pending.end(), node->Arguments.begin(), node->Arguments.end());
    }
    return false;
}

// Sets the expression parser's context name for one clause and gives the
// enclosing one back afterwards (the statement's, or that of the clause
// holding a sub-select).
class TParserContextScope {
public:
    TParserContextScope(TExpressionParser& parser, const char* context) : Parser(parser), Saved(parser.ContextName)
    {
        Parser.ContextName = context;
    }
    ~TParserContextScope() { Parser.ContextName = Saved; }
    TParserContextScope(const TParserContextScope&) = delete;
    TParserContextScope& operator=(const TParserContextScope&) = delete;

private:
    TExpressionParser& Parser;
    std::string Saved;
};

class TSqlParser {
public:
    TSqlParser(TDataQuery& query, TExpressionParser& parser) : Query(query), Parser(parser) {}

    // Dispatch on the first keyword and the kind's own parser.
    void ParseStatement();

private:
    // Messages and tokens.
    [[noreturn]] void Raise(const std::string& message) const;
    // fixedText + the current token's text + "'"
    [[noreturn]] void RaiseExpected(const std::string& fixedText) const;
    // A name or text taken from SQL into a field: more than 255 characters
    // are refused, not cut, so that a long name cannot name another object.
    std::string Checked(const std::string& text) const;
    void Next() { Parser.NextToken(); }
    bool Is(const char* keyword) const { return Parser.IsKeyword(keyword); }
    bool IsAny(std::initializer_list<const char*> keywords) const;
    // Which of the keywords stands here, else fixedText + token + "'"; stays.
    size_t OneOf(std::initializer_list<const char*> keywords, const std::string& fixedText) const;
    bool IsSymbol(char symbol) const { return Parser.TokenIs(symbol); }
    bool AtEnd() const { return Parser.TokenIs(TLexTokenKind::lxEnd); }
    // Requires the keyword (message fixedText + token + "'"), then moves on.
    void Expect(const char* keyword, const std::string& fixedText);
    // The symbol in its place, else fixedText + token + "'"; then moves on.
    void ExpectSymbol(char symbol, const std::string& fixedText);
    // Moves past the keyword (any of them) where it stands, telling so.
    bool Accept(const char* keyword);
    bool AcceptAny(std::initializer_list<const char*> keywords);
    // Items separated by commas, each read by parseItem.
    template <typename ParseItem> void ParseCommaList(ParseItem parseItem)
    {
        for (;;) {
            parseItem();
            if (!IsSymbol(','))
                return;
            Next();
        }
    }
    // A new item at the end of the clause's list, owned by the list before
    // it is parsed so that an error leaves nothing to free by hand.
    template <typename TItem> static TItem& AddItem(std::vector<std::unique_ptr<TItem>>& list)
    {
        list.push_back(std::make_unique<TItem>());
        return *list.back();
    }
    // Requires a name or string and returns its checked text, moving on.
    std::string NameOrString(const std::string& fixedText);
    // A table name with at most one "\" between two names or strings.
    std::string TableNameWithPath(const std::string& fixedText);
    // A whole number in the range, else the message.
    int64_t Integer(const std::string& fixedText, int64_t low, int64_t high);
    void EndOfStatement();
    [[noreturn]] void RaiseEndOfStatement() const;

    // Clause expressions: the context name for messages, what the clause is
    // parsed as, and the message for an empty one.
    enum class TClauseLevel { Expression, Primary, Unary, Additive };
    TExpTreePtr ParseClause(const char* context, TClauseLevel level, TExpParseFlags flags, const char* emptyMessage,
                            std::string* sourceText = nullptr);
    void AndIntoCondition(TExpTreePtr condition);
    // A string constant written where a column is expected names the column.
    void StringToColumn(TExpToken& node) const;

    // SELECT.
    void ParseSelect();
    void ParseResultColumn();
    void ParseResultAlias(TResultField& field);
    void ParseInto();
    // The tables of a FROM clause (SELECT, DELETE, UPDATE's later entries);
    // the table counter and parenthesis counter run on through the clause.
    void ParseSourceTables(const char* tableMessage, std::initializer_list<const char*> aliasStops, bool firstIsTarget);
    TSourceTable& ReadSourceTable(const char* tableMessage, bool atFront);
    // AS name, or a name standing before any of the stop words.
    std::optional<std::string> ParseAlias(std::initializer_list<const char*> aliasStops);
    void ParseSourceAlias(TSourceTable& table, std::initializer_list<const char*> aliasStops);
    // Correlation names are unique among the query's source tables, compared
    // without regard to case.
    void RegisterCorrelationName(const TSourceTable& table);
    void ParseJoinClauses();
    void ParseWhere();
    template <typename Field> void ParseColumnReference(Field& field, const char* expected);
    void ParseGroupBy();
    void ParseOrderBy();
    void ParseTop();
    void ParseSelectOptions();
    void ParseLanguage();
    void ParseEncryption(bool parameterAllowed);
    void ParseUnion();

    // INSERT, UPDATE, DELETE.
    void ParseInsert();
    void ParseUpdate();
    void ParseDelete();
    void ParseTargetColumn(bool asPrimary);
    void ParseValue();
    void ParseWriteOptions(bool noAutoInc, bool noJoinOptimize);

    // CREATE TABLE, CREATE INDEX, ALTER TABLE, DROP, transactions.
    void ParseCreateTable();
    void ParseCreateIndex();
    void ParseAlterTable();
    void ParseDropTable();
    void ParseDropIndex();
    void ParseTransaction();
    void DdlTableName(const std::string& fixedText);
    void IfNotExists();
    void IfExists();
    void ParseColumnDefinition(TCreateField& field, bool typeRequired);
    void ParseColumnAttributes(TCreateField& field, bool alter);
    void ParseIndexOptions(TCreateIndex& index);
    void ParseIndexColumnList(TCreateIndex& index);
    void ParseIndexColumns(TCreateIndex& index);
    void ParsePrimaryKey(TCreateIndex& index);
    void ParseTableOptions(bool alter);
    void ParseTextIndex();
    std::string ConstantText(const char* context, const char* emptyMessage, const char* notTextMessage);
    void ParseLastAutoInc();

    bool IsPrimaryKeyStart() const;

    TDataQuery& Query;
    TExpressionParser& Parser;
    int tableCounter_ = 1;
    int parentheses_ = 0;
    int conditionsAnded_ = 0;
    std::unordered_set<std::string> correlationNames_; // upper-cased
};

} // namespace tarn
