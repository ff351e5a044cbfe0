// The SQL parser's dispatch on the first keyword and the pieces every
// statement shares: messages, names, integers, clause expressions and the
// end-of-statement rule.
#include "isam/sql/SqlParser.h"

#include "isam/base/ExpParserNodes.h"
#include "isam/base/PathUtils.h"
#include "isam/base/StringUtils.h"
#include "isam/base/EngineErrors.h"
#include "isam/sql/QueryInterfaces.h"

#include <charconv>

namespace tarn {

namespace {

using enum TExpTokenKind;

const char* const StatementContext = "SQL statement";
const char* const NameTooLong = "Name or text longer than 255 characters";

// The expression parser keeps at most 255 characters of a column's name and
// of its correlation name; the node's text shows whether it had to cut.
bool ColumnNameWasCut(const TExpToken& node)
{
    // An unqualified name that fits has a text equal to its column name, so nothing was lost.
    if (node.Text == node.ColumnName)
        return false;
    // With no correlation name, a text over the limit that merely begins with the column name has
    // lost its tail: 300 characters written, 255 kept.
    if (node.TableName.empty() && node.Text.size() > MaxShortString && node.Text.starts_with(node.ColumnName))
        return true;
    // A qualified text must end in a dot and the column name, as "T.Name" ends in ".Name"; a
    // shortened column name no longer matches that tail.
    const std::string column = "." + node.ColumnName;
    if (!node.Text.ends_with(column))
        return true;
    // What stands before the tail is the correlation name as written: "T.Name" is 6 characters
    // less 5, leaving "T". Its length is taken after TableNameFromFileName, not from the raw text.
    const std::string correlation = node.Text.substr(0, node.Text.size() - column.size());
    return TableNameFromFileName(correlation, ".DAT").size() > MaxShortString;
}

} // namespace

void RaiseSqlError(const std::string& message)
{
    RaiseEngineError(TARN_SQLPARSE, EngineErrorContext{.Extra = message.substr(0, MaxShortString)});
}

void TSqlParser::Raise(const std::string& message) const
{
    RaiseSqlError(message);
}

void TSqlParser::RaiseExpected(const std::string& fixedText) const
{
    // Callers pass a text that ends in an open quote, and the closing one is added here: "TABLE
    // keyword expected, instead found '" and FOO give 'FOO' at the end.
    Raise(fixedText + Parser.TokenText() + "'");
}

std::string TSqlParser::Checked(const std::string& text) const
{
    // Exactly 255 characters still pass; 256 raise.
    if (text.size() > MaxShortString)
        Raise(NameTooLong);
    return text;
}

bool TSqlParser::IsAny(std::initializer_list<const char*> keywords) const
{
    for (const char* keyword : keywords)
        if (Parser.IsKeyword(keyword))
            return true;
    return false;
}

size_t TSqlParser::OneOf(std::initializer_list<const char*> keywords, const std::string& fixedText) const
{
    // The result is the position in the caller's list, so reordering a list changes what its
    // caller decides. The matched token stays current.
    for (size_t i = 0; i < keywords.size(); ++i)
        if (Parser.IsKeyword(keywords.begin()[i]))
            return i;
    RaiseExpected(fixedText);
}

void TSqlParser::Expect(const char* keyword, const std::string& fixedText)
{
    if (!Accept(keyword))
        RaiseExpected(fixedText);
}

void TSqlParser::ExpectSymbol(char symbol, const std::string& fixedText)
{
    // The check comes before the move, so the message quotes the offending token and not the one
    // after it.
    if (!IsSymbol(symbol))
        RaiseExpected(fixedText);
    Next();
}

bool TSqlParser::Accept(const char* keyword)
{
    if (!Is(keyword))
        return false;
    Next();
    return true;
}

bool TSqlParser::AcceptAny(std::initializer_list<const char*> keywords)
{
    if (!IsAny(keywords))
        return false;
    Next();
    return true;
}

std::string TSqlParser::NameOrString(const std::string& fixedText)
{
    if (!Parser.TokenIsNameOrString())
        RaiseExpected(fixedText);
    // The text is copied and checked while its token is still current, since Next replaces it.
    std::string text = Checked(Parser.TokenText());
    Next();
    return text;
}

std::string TSqlParser::TableNameWithPath(const std::string& fixedText)
{
    std::string name = NameOrString(fixedText);
    // One separator only: a longer path is written as one quoted string.
    if (IsSymbol('\\')) {
        Next();
        name += "\\" + NameOrString(fixedText);
    }
    // Each half passed the check alone, but together they could reach 255 + 1 + 255 = 511
    // characters, so the joined name is checked again.
    return Checked(name);
}

int64_t TSqlParser::Integer(const std::string& fixedText, int64_t low, int64_t high)
{
    int64_t value = 0;
    if (!Parser.TokenIs(TLexTokenKind::lxInteger))
        RaiseExpected(fixedText);
    // One local copy keeps both pointers given to from_chars within the same string. Digits too
    // many for 64 bits come back as an error code, not an exception, and are refused below like a
    // value outside low and high.
    const std::string text = Parser.TokenText();
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value the field cannot hold is refused rather than wrapped.
    if (result.ec != std::errc() || value < low || value > high)
        RaiseExpected(fixedText);
    Next();
    return value;
}

void TSqlParser::RaiseEndOfStatement() const
{
    Raise("End of " + TDataQuery::StatementName(Query.StatementKind) + " statement expected, " + "instead found " +
          "'" + Parser.TokenText() + "'");
}

void TSqlParser::EndOfStatement()
{
    // The semicolon is optional and at most one is taken. What follows it is not examined here,
    // apart from the NUL test below.
    if (IsSymbol(';'))
        Next();
    else if (!AtEnd())
        RaiseEndOfStatement();
    // The tokenizer reads a zero byte as the end of the text: whatever
    // follows it would be dropped without a word.
    if (AtEnd() && !Parser.AtTextEnd())
        Raise("Invalid NUL character found in SQL statement");
}

TExpTreePtr TSqlParser::ParseClause(const char* context, TClauseLevel level, TExpParseFlags flags,
                                    const char* emptyMessage, std::string* sourceText)
{
    TParserContextScope scope(Parser, context);
    // These tokens cannot begin an expression, so the clause is empty. Testing them first gives
    // the clause's own message instead of a general one from the expression parser.
    if (AtEnd() || IsSymbol(';') || IsSymbol(')') || IsSymbol(','))
        Raise(emptyMessage);
    // The mark is set before the first token is parsed, because MarkedText below gives the
    // clause's source from here on.
    Parser.MarkStart();
    TExpTreePtr tree;
    switch (level) {
    case TClauseLevel::Expression: tree.reset(Parser.ParseExpression(flags)); break;
    case TClauseLevel::Primary: tree.reset(Parser.ParsePrimary(flags)); break;
    case TClauseLevel::Unary: tree.reset(Parser.ParseUnary(flags)); break;
    case TClauseLevel::Additive: tree.reset(Parser.ParseAdditive(flags)); break;
    }
    if (sourceText)
        *sourceText = ToShortString(Parser.MarkedText());
    // The cut shows only in finished nodes, so the whole tree is searched after parsing. Accepting
    // a shortened name would let two long names with the same first 255 characters mean one
    // column.
    const auto cut = [](const TExpToken& node) { return node.Kind == xkColumn && ColumnNameWasCut(node); };
    if (AnyParsedNode(tree.get(), cut))
        Raise(NameTooLong);
    return tree;
}

void TSqlParser::AndIntoCondition(TExpTreePtr condition)
{
    // The first condition becomes the tree itself and is not counted; the second one makes the
    // first link.
    if (!Query.Condition) {
        Query.Condition = std::move(condition);
        return;
    }
    // Each ON and WHERE condition deepens the chain by one link; the
    // expression parser's limit on chains holds for it as well.
    if (++conditionsAnded_ > ExpParserMaxChainLinks)
        Raise("Expression nested too deeply in WHERE or JOIN clause");
    // The new condition goes on the right, so A, B and C become ((A AND B) AND C). The node is
    // created before either side is released, so a failure to create it leaves both with their
    // owners.
    TExpTreePtr node = NewExpNode(xkBinary, TExpOperator::xoAnd, "AND", TEngineDataType::edtBoolean);
    node->Left = Query.Condition.release();
    node->Right = condition.release();
    Query.Condition = std::move(node);
}

void TSqlParser::StringToColumn(TExpToken& node) const
{
    // Only a non-empty string literal can name a column; parameters, NULL and constants of other
    // types stay as they are.
    if (node.Kind != xkConstant || node.IsParameter || node.DataType != TEngineDataType::edtString || node.IsNull ||
        node.Text.empty())
        return;
    // The length check may raise, so it runs before the node is changed. The constant's type, size
    // and scale are then put aside before the node turns into a column.
    node.ColumnName = Checked(node.Text);
    node.SavedDataType = node.DataType;
    node.SavedSubType = node.SubType;
    node.SavedSize = static_cast<uint32_t>(node.Size);
    node.SavedScale = node.Scale;
    node.Kind = xkColumn;
    node.BoundFromString = 1;
}

void TSqlParser::ParseStatement()
{
    using enum TStatementKind;
    // The branches leave the token where the kind's parser starts: SELECT, INSERT, UPDATE, DELETE,
    // ROLLBACK and COMMIT stay current, while CREATE, ALTER, DROP and START are passed and the
    // word after them stays.
    TStatementKind kind = skNone;
    if (IsSymbol('(')) {
        // Only the opening parenthesis is taken here; the flag records that it was there.
        Next();
        Query.Parenthesized = true;
        OneOf({"SELECT"}, "SELECT keyword expected, instead found '");
        kind = skSelect;
    } else if (Is("SELECT")) {
        kind = skSelect;
    } else if (Query.IsSubQuery || Query.IsUnionPart) {
        // A UNION part is a SELECT: any other statement would run as part
        // of the query.
        RaiseExpected("SELECT keyword expected, instead found '");
    } else if (Is("INSERT")) {
        kind = skInsert;
    } else if (Is("UPDATE")) {
        kind = skUpdate;
    } else if (Is("DELETE")) {
        kind = skDelete;
    } else if (Is("CREATE")) {
        Next();
        // An index may be announced by one of its options, as in CREATE UNIQUE INDEX. The word is
        // only looked at, so ParseCreateIndex still finds it.
        if (Is("TABLE"))
            kind = skCreateTable;
        else if (IsAny({"INDEX", "UNIQUE", "ASC", "ASCENDING", "DESC", "DESCENDING", "NOCASE"}))
            kind = skCreateIndex;
        else
            RaiseExpected("TABLE, INDEX, UNIQUE, ASC, ASCENDING, DESC, DESCENDING, or NOCASE keyword expected, instead "
                          "found '");
    } else if (Is("ALTER")) {
        Next();
        OneOf({"TABLE"}, "TABLE keyword expected, instead found '");
        kind = skAlterTable;
    } else if (Is("DROP")) {
        Next();
        // TABLE is position 0 and INDEX position 1, so the order of this list decides the kind.
        kind = OneOf({"TABLE", "INDEX"}, "TABLE or INDEX keyword expected, instead found '") == 0 ? skDropTable
                                                                                                : skDropIndex;
    } else if (Is("START")) {
        Next();
        OneOf({"TRANSACTION"}, "TRANSACTION keyword expected, instead found '");
        kind = skStartTransaction;
    } else if (Is("ROLLBACK")) {
        kind = skRollback;
    } else if (Is("COMMIT")) {
        kind = skCommit;
    } else {
        RaiseExpected("SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found '");
    }
    // The kind is stored before its parser runs, because RaiseEndOfStatement names the statement
    // from it.
    Query.StatementKind = kind;

    switch (kind) {
    case skSelect: ParseSelect(); break;
    case skInsert: ParseInsert(); break;
    case skUpdate: ParseUpdate(); break;
    case skDelete: ParseDelete(); break;
    case skCreateTable: ParseCreateTable(); break;
    case skAlterTable: ParseAlterTable(); break;
    case skDropTable: ParseDropTable(); break;
    case skCreateIndex: ParseCreateIndex(); break;
    case skDropIndex: ParseDropIndex(); break;
    // The three transaction kinds arrive here; skNone cannot, since a statement that matches no
    // branch has already raised.
    default: ParseTransaction(); break;
    }
}

} // namespace tarn
