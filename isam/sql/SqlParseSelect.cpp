// The SELECT grammar: select list with aliases, INTO, FROM with JOIN
// clauses, WHERE, GROUP BY, HAVING, ORDER BY, the options and UNION. The
// FROM and WHERE pieces serve UPDATE and DELETE too.
#include "isam/sql/SqlParser.h"

#include "isam/base/LocaleCompare.h"
#include "isam/base/PathUtils.h"
#include "isam/base/StringUtils.h"
#include "isam/engine/TableLanguages.h"
#include "isam/engine/TablePassword.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/sql/QueryInterfaces.h"
#include "isam/sql/QueryTrees.h"

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;

// Implicit correlation names of FROM tables end at these words.
constexpr std::initializer_list<const char*> SelectAliasStops = {
    "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING",
    "TOP", "RANGE", "WITH", "ENCRYPTED", "LANGUAGE", "NOJOINOPTIMIZE", "UNION"};
// In the SELECT of INSERT ... SELECT they also end at the INSERT's options.
constexpr std::initializer_list<const char*> InsertSelectAliasStops = {
    "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING", "TOP",
    "RANGE", "WITH", "ENCRYPTED", "LANGUAGE", "NOJOINOPTIMIZE", "UNION", "NOAUTOINC", "COMMIT"};

// akNone doubles as the answer "not an aggregate", which IsAggregateCall relies on. A new
// aggregate operator therefore needs a case here before the select list checks can recognise it.
TAggregateKind AggregateKindOf(TExpOperator op)
{
    switch (op) {
    case xoSum: return TAggregateKind::akSum;
    case xoRunSum: return TAggregateKind::akRunSum;
    case xoCount: return TAggregateKind::akCount;
    case xoMin: return TAggregateKind::akMin;
    case xoMax: return TAggregateKind::akMax;
    case xoAvg: return TAggregateKind::akAvg;
    default: return TAggregateKind::akNone;
    }
}

bool IsAggregateCall(const TExpToken* node)
{
    return node && node->Kind == xkFunction && AggregateKindOf(node->Operator) != TAggregateKind::akNone;
}

// Looks through the whole tree, root included, so callers that want to find nested aggregates pass
// the argument and not the aggregate call itself.
bool ContainsAggregate(const TExpToken* tree)
{
    return AnyParsedNode(tree, [](const TExpToken& node) { return IsAggregateCall(&node); });
}

// A "*" column that is not COUNT's own argument.
const TExpToken* FindStarOutsideCount(const TExpToken* node)
{
    if (!node)
        return nullptr;
    if (node->Kind == xkColumn && node->ColumnName == "*")
        return node;
    // For "COUNT(*) > 5" the walk goes from the comparison to COUNT, skips its first argument and
    // finds nothing. For "SUM(*) > 5" the argument is searched and the star is returned.
    const bool countStar = node->Kind == xkFunction && node->Operator == xoCount;
    for (const TExpToken* child : {node->Left, node->Right})
        if (const TExpToken* star = FindStarOutsideCount(child))
            return star;
    for (size_t i = 0; i < node->Arguments.size(); ++i) {
        const TExpToken* argument = node->Arguments[i];
        if (countStar && i == 0 && argument && argument->Kind == xkColumn)
            continue;
        if (const TExpToken* star = FindStarOutsideCount(argument))
            return star;
    }
    return nullptr;
}

} // namespace

// Reads the clauses in a fixed order. A UNION is parsed by recursion from inside this method, so
// the code after ParseUnion runs once the later parts have been read.
void TSqlParser::ParseSelect()
{
    Next(); // SELECT
    Accept("ALL");
    if (Accept("DISTINCT"))
        Query.Distinct = true;
    ParseCommaList([this] { ParseResultColumn(); });
    // COUNT(*) also carries the column name "*", but it is no list of all
    // columns.
    Query.SelectAll = Query.ResultFields.size() == 1 && Query.ResultFields.front()->ColumnName == "*" &&
                      Query.ResultFields.front()->Aggregate == TAggregateKind::akNone;

    if (Is("INTO"))
        ParseInto();
    Expect("FROM", "FROM keyword expected, instead found '");
    // The SELECT of an INSERT needs the longer stop list, because the INSERT's own options may
    // follow directly after a table name.
    ParseSourceTables("Table name expected after FROM keyword, instead found '",
                      Query.insertSource_ ? InsertSelectAliasStops : SelectAliasStops, false);
    ParseWhere();
    if (Is("GROUP"))
        ParseGroupBy();
    if (Accept("HAVING")) {
        Query.HasHaving = true;
        // COUNT(*) of the select list may be named again in HAVING; the
        // star stands nowhere else there.
        Query.Having = ParseClause("HAVING clause", TClauseLevel::Expression, pxAggregates | pxAllColumns,
                                   "HAVING clause is empty");
        if (FindStarOutsideCount(Query.Having.get()))
            Raise("* (all columns) symbol is not allowed in HAVING clause");
    }
    // A union part leaves ORDER unread. The token then is still current when the recursion returns
    // to the first SELECT, which reads it below.
    if (!Query.IsUnionPart && Is("ORDER"))
        ParseOrderBy();
    ParseSelectOptions();
    // The parenthesis closes before UNION is looked for, which allows "(SELECT ...) UNION (SELECT
    // ...)".
    if (Query.Parenthesized)
        ExpectSymbol(')', "Right parentheses expected after SELECT statement, instead found '");
    if (Is("UNION"))
        ParseUnion();

    // True for the first SELECT of a union. In "A UNION B UNION C", A parses B and B parses C;
    // once both have returned, A alone handles what follows the last part.
    if (Query.HasUnion && !Query.IsUnionPart) {
        // ORDER BY and TOP after the last part order and limit the whole union.
        if (Is("ORDER"))
            ParseOrderBy();
        if (Is("TOP"))
            ParseTop();
        // A subquery must not insist on the end of the text, since the enclosing statement still
        // has tokens to read, such as a closing parenthesis.
        if (!Query.IsSubQuery)
            EndOfStatement();
    } else if (!Query.IsSubQuery && !Query.IsUnionPart) {
        EndOfStatement();
    }
}

// Sorts the item by the root of its tree: a plain column, an aggregate call, or some other
// expression. Aggregates are accepted at the root alone, so "SUM(a)" passes while "SUM(a) + 1" and
// "SUM(MAX(a))" raise.
void TSqlParser::ParseResultColumn()
{
    TResultField& field = AddItem(Query.ResultFields);
    std::string sourceText;
    field.Expression = ParseClause("source column expression", TClauseLevel::Expression,
                                   pxAggregates | pxAllColumns | pxPredicates, "Source column expression is empty",
                                   &sourceText);
    const TExpToken& node = *field.Expression;
    const auto makeExpression = [&] {
        field.IsExpression = true;
        field.SourceText = sourceText;
        Query.HasExpressions = true;
    };

    if (node.Kind == xkColumn) {
        field.IsExpression = false;
        field.SourceText = sourceText;
        field.TableName = node.TableName;
        field.SetColumnName(node.ColumnName);
    } else if (IsAggregateCall(&node)) {
        field.Aggregate = AggregateKindOf(node.Operator);
        if (field.Aggregate == TAggregateKind::akAvg)
            Query.HasAvg = true;
        // The star in COUNT(*) arrives as a column named "*" and is copied into the field like a
        // real column. In "SUM(a + b)" the field becomes an expression as well and keeps its
        // akSum.
        if (const TExpToken* argument = node.GetArgument(0)) {
            if (ContainsAggregate(argument))
                Raise("Aggregate functions cannot be nested");
            if (argument->Kind == xkColumn) {
                field.TableName = argument->TableName;
                field.SetColumnName(argument->ColumnName);
                // The binder names aggregate columns.
                field.ResultName.clear();
            } else {
                makeExpression();
            }
        }
    } else {
        if (ContainsAggregate(&node))
            Raise("Aggregate functions cannot be used within expressions");
        makeExpression();
    }
    // Has to follow the classification above, which clears ResultName for aggregates over a
    // column; an alias read earlier would be lost.
    ParseResultAlias(field);
}

void TSqlParser::ParseResultAlias(TResultField& field)
{
    // With AS being optional, INTO and FROM must be excluded, or "SELECT a FROM t" would name the
    // column FROM.
    const std::optional<std::string> alias = ParseAlias({"INTO", "FROM"});
    if (!alias)
        return;
    field.ResultName = *alias;
    field.DefaultName = false;
    // AS t.c names the column c.
    if (IsSymbol('.')) {
        Next();
        // For "AS t.c" the first name, t, was stored as the result name above and is now replaced
        // by c.
        field.ResultName = NameOrString("Symbol or string expected after table correlation name, instead found '");
    }
}

// Accepts "INTO name", "INTO MEMORY name" and "INTO MEMORY" alone; the last form leaves
// TargetTable untouched.
void TSqlParser::ParseInto()
{
    if (Query.IsSubQuery || Query.IsUnionPart)
        Raise("The INTO clause can only be used with the master query");
    Next();
    Query.RequestLive = false;
    if (Accept("MEMORY")) {
        Query.InMemory = true;
        // The FROM keyword that follows is no table name.
        if (Parser.TokenIsNameOrString() && !Is("FROM"))
            Query.TargetTable = TableNameWithPath("Result table name expected in INTO clause, instead found '");
        return;
    }
    Query.TargetTable = TableNameWithPath("Result table name expected in INTO clause, instead found '");
}

// The list owns the new table from the start, and the returned reference stays valid when the list
// grows or shifts, because the vector moves pointers and not the tables.
TSourceTable& TSqlParser::ReadSourceTable(const char* tableMessage, bool atFront)
{
    auto owned = std::make_unique<TSourceTable>(&Query);
    TSourceTable& table = *owned;
    // A right outer join asks for the front: "a RIGHT JOIN b" gives the list b, a. Table numbers
    // still follow reading order, so position and TableNumber may differ.
    if (atFront)
        Query.SourceTables.insert(Query.SourceTables.begin(), std::move(owned));
    else
        Query.SourceTables.push_back(std::move(owned));
    if (Accept("MEMORY"))
        table.InMemory = true;
    const std::string name = TableNameWithPath(tableMessage);
    // Checked before the narrowing cast: 65535 is the last number that fits, and 65536 would wrap
    // to 0 and repeat the first table's number.
    if (tableCounter_ > UINT16_MAX)
        Raise("Too many tables in SQL statement");
    table.TableNumber = static_cast<uint16_t>(tableCounter_++);
    table.SetTableName(name);
    return table;
}

// The stop words matter only without AS. After AS the next name is taken as it stands, even if it
// is a stop word.
std::optional<std::string> TSqlParser::ParseAlias(std::initializer_list<const char*> aliasStops)
{
    if (Accept("AS"))
        return NameOrString("Symbol or string expected after AS keyword, instead found '");
    if (Parser.TokenIsNameOrString() && !IsAny(aliasStops))
        return NameOrString("");
    return std::nullopt;
}

void TSqlParser::ParseSourceAlias(TSourceTable& table, std::initializer_list<const char*> aliasStops)
{
    if (const std::optional<std::string> alias = ParseAlias(aliasStops))
        table.SetCorrelationName(*alias);
    // Done with or without an alias, since the name the table carries by default must be unique
    // too.
    RegisterCorrelationName(table);
}

// The key is upper-cased, so "FROM a x, b X" raises. The set belongs to the parser and spans FROM
// entries and joined tables alike.
void TSqlParser::RegisterCorrelationName(const TSourceTable& table)
{
    std::string key = table.CorrelationName;
    UpperCaseWithLocale(0, 0, key);
    if (!correlationNames_.insert(key).second)
        Raise("Duplicate table correlation name '" + table.CorrelationName + "'" + " found in source tables");
}

void TSqlParser::ParseSourceTables(const char* tableMessage, std::initializer_list<const char*> aliasStops,
                                   bool firstIsTarget)
{
    for (;;) {
        // Opening parentheses are just counted here; ParseJoinClauses takes the closing ones after
        // an ON condition.
        while (IsSymbol('(')) {
            ++parentheses_;
            Next();
        }
        if (firstIsTarget) {
            // UPDATE ... FROM: the first entry is the updated table itself.
            firstIsTarget = false;
            // The target was read and registered before SET. This branch compares without creating
            // a table, which avoids a second table number and a false duplicate name error.
            TSourceTable& target = *Query.SourceTables.front();
            const char* mismatch =
                "The first source table specified in FROM clause must match the table being updated in the UPDATE "
                "statement";
            // MEMORY may be left out here even if the target was declared with it, but it may not
            // be added to a target that lacks it.
            if (Accept("MEMORY") && !target.InMemory)
                Raise(mismatch);
            const std::string name = TableNameWithPath(tableMessage);
            const auto sameName = [](const std::string& a, const std::string& b) {
                return CompareTextWithLocale(0, 0, a.c_str(), b.c_str(), 0, true) == TCompareResult::cmpEqual;
            };
            if (!sameName(TableNameFromFileName(SlashesToBackslashes(name), ".DAT"), target.TableName))
                Raise(mismatch);
            // The alias is optional in this place. If present, it must match the target's
            // correlation name: "UPDATE t x SET ... FROM t x" passes, "FROM t y" raises.
            const std::string alias = ParseAlias(aliasStops).value_or(std::string());
            if (!alias.empty() && !sameName(alias, target.CorrelationName))
                Raise(mismatch);
        } else {
            TSourceTable& table = ReadSourceTable(tableMessage, false);
            ParseSourceAlias(table, aliasStops);
        }
        ParseJoinClauses();
        if (!IsSymbol(','))
            break;
        // A comma list counts as a join too, with its conditions expected in WHERE.
        Query.HasJoins = true;
        Next();
    }
}

// Handles a chain of joins after one FROM entry and adds the ON conditions to the query's single
// condition tree, marking the nodes so that their origin stays known.
void TSqlParser::ParseJoinClauses()
{
    while (IsAny({"JOIN", "INNER", "LEFT", "RIGHT"})) {
        TJoinKind kind = TJoinKind::jkInner;
        if (Accept("INNER")) {
            // OneOf checks for JOIN without consuming it, so the shared Next() below finds JOIN as
            // the current token in each of the branches.
            OneOf({"JOIN"}, "JOIN keyword expected after INNER keyword, instead found '");
        } else if (Is("LEFT") || Is("RIGHT")) {
            // Remembered before Next(), because the error text below still depends on which word
            // was read.
            const bool left = Is("LEFT");
            kind = left ? TJoinKind::jkLeftOuter : TJoinKind::jkRightOuter;
            Next();
            Accept("OUTER");
            OneOf({"JOIN"}, left ? "JOIN keyword expected after LEFT or OUTER keyword, instead found '"
                                 : "JOIN keyword expected after RIGHT or OUTER keyword, instead found '");
        }
        Next(); // JOIN
        Query.HasJoins = true;
        TSourceTable& table =
            ReadSourceTable("Table name expected after JOIN keyword, instead found '", kind == TJoinKind::jkRightOuter);
        // ON must stop the alias, or "JOIN b ON ..." would call the table ON.
        ParseSourceAlias(table, {"ON"});
        Expect("ON", "ON keyword expected in JOIN clause, instead found '");
        TExpTreePtr condition = ParseClause("WHERE or JOIN clause", TClauseLevel::Expression,
                                            pxPredicates | pxParameters, "WHERE or JOIN clause is empty");
        // Every node of the ON condition comes from a JOIN clause; each
        // comparison between columns of both sides has the join's kind.
        AnyParsedNode(condition.get(), [kind](TExpToken& node) {
            node.JoinMarked = 1;
            if (IsColumnComparison(&node))
                node.JoinIndex = static_cast<uint8_t>(kind);
            // Returning true would end the walk at the first node; false makes it reach the rest
            // of the tree.
            return false;
        });
        // Marking has to come first, since this call hands the tree over and the comparison kinds
        // could no longer be set through condition.
        AndIntoCondition(std::move(condition));
        for (; parentheses_ > 0; --parentheses_) {
            if (!IsSymbol(')'))
                Raise("Mismatched join parentheses");
            Next();
        }
    }
    if (Is("FULL"))
        Raise("Full outer joins are currently not supported in Tarn SQL SELECT statements");
}

// Joins the WHERE condition by AND to whatever the ON clauses left. Its nodes get no join mark,
// and unlike ON it admits subselects.
void TSqlParser::ParseWhere()
{
    if (!Accept("WHERE"))
        return;
    AndIntoCondition(ParseClause("WHERE or JOIN clause", TClauseLevel::Expression,
                                 pxPredicates | pxParameters | pxSubSelects, "WHERE or JOIN clause is empty"));
}

// A GROUP BY or ORDER BY item: [table.]column, or a column number.
template <typename Field> void TSqlParser::ParseColumnReference(Field& field, const char* expected)
{
    // A first name is taken as the column until a dot proves it was the table: for "o.id", o moves
    // to TableName and id replaces it.
    if (Parser.TokenIsNameOrString()) {
        field.ColumnName = NameOrString(expected);
        if (IsSymbol('.')) {
            Next();
            field.TableName = field.ColumnName;
            field.ColumnName = NameOrString(expected);
        }
    } else {
        // The limits passed to Integer keep the cast to 16 bits from changing the value.
        field.ColumnNumber = static_cast<int16_t>(Integer(expected, INT16_MIN, INT16_MAX));
    }
}

void TSqlParser::ParseGroupBy()
{
    Next(); // GROUP
    Expect("BY", "BY keyword expected after GROUP keyword, instead found '");
    Query.HasGroupBy = true;
    const char* expected = "Column name or column number expected in GROUP BY clause, instead found '";
    ParseCommaList([&] { ParseColumnReference(AddItem(Query.GroupBy), expected); });
}

void TSqlParser::ParseOrderBy()
{
    Next(); // ORDER
    Expect("BY", "BY keyword expected after ORDER keyword, instead found '");
    Query.HasOrderBy = true;
    const char* expected = "Column name or column number expected in ORDER BY clause, instead found '";
    ParseCommaList([&] {
        TOrderByField& field = AddItem(Query.OrderBy);
        ParseColumnReference(field, expected);
        // ASC is tried first and ends the test when found. With neither word the field keeps its
        // default direction.
        if (!AcceptAny({"ASC", "ASCENDING"}) && AcceptAny({"DESC", "DESCENDING"}))
            field.Descending = true;
    });
    // Read after the list has ended, so NOCASE applies to the whole ORDER BY and not to one
    // column.
    if (Accept("NOCASE"))
        Query.OrderByNoCase = true;
}

void TSqlParser::ParseTop()
{
    Next(); // TOP
    Query.TopCount = static_cast<int32_t>(Integer("Integer value expected after TOP keyword, instead found '", INT32_MIN,
                                                  INT32_MAX));
}

// The options are tried once each in this order. One written too early makes those before it
// unreachable, and the leftover word is left for the caller to deal with.
void TSqlParser::ParseSelectOptions()
{
    if (Is("TOP"))
        ParseTop();
    if (Accept("WITH")) {
        Expect("LOCKS", "LOCKS keyword expected after WITH keyword, instead found '");
        Query.WithLocks = true;
    }
    if (Is("LANGUAGE"))
        ParseLanguage();
    if (Is("ENCRYPTED"))
        ParseEncryption(false);
    if (Accept("NOJOINOPTIMIZE"))
        Query.NoJoinOptimize = true;
}

void TSqlParser::ParseLanguage()
{
    // The language must be settled before SORT, because sort names are checked and converted
    // relative to LanguageId. Both names are tested first, so the conversions get known names.
    Next(); // LANGUAGE
    const std::string language = Parser.TokenText();
    if (!IsLanguageName(language))
        Raise("Invalid language constant '" + language + "'" + " specified after LANGUAGE keyword");
    Query.LanguageId = LanguageIdFromName(language);
    Query.LanguageGiven = true;
    Next();
    if (!Accept("SORT"))
        return;
    const std::string sort = Parser.TokenText();
    if (!IsSortOrderName(Query.LanguageId, sort))
        Raise("Invalid sort constant '" + sort + "'" + " specified after SORT keyword");
    Query.SortId = SortIdFromName(Query.LanguageId, sort);
    Query.SortGiven = true;
    Next();
}

// Written so that the password does not show up in an error message or linger in the local copy.
void TSqlParser::ParseEncryption(bool parameterAllowed)
{
    Next(); // ENCRYPTED
    // Tested with Is, not Accept: stepping past WITH makes the tokenizer read the password, and
    // that step has to happen inside the try block.
    if (!Is("WITH"))
        RaiseExpected("WITH keyword expected after ENCRYPTED keyword, instead found '");
    // The tokenizer's message for an unterminated string or bracket would
    // quote the password.
    try {
        Next();
    } catch (const ETarnEngineError&) {
        Raise("Password expected after ENCRYPTED WITH keywords, instead found an unterminated string or name");
    }
    Query.EncryptionGiven = true;
    if (IsSymbol('?')) {
        // The password comes as a parameter value when the statement runs;
        // a SELECT makes its result table while it is prepared.
        if (!parameterAllowed)
            Raise("Parameters are not allowed after ENCRYPTED WITH keywords in SELECT statements");
        // Registered with the statement in text order, like any other "?".
        Query.PasswordParameter.reset(Parser.ParsePrimary(pxParameters));
        // The value is not known yet, so the statement counts as encrypted on the strength of the
        // parameter alone. ParsePrimary has read the "?" itself, hence no Next() here.
        Query.Encrypted = true;
        return;
    }
    std::string password = Parser.TokenText();
    // The length error is held back until the local copy has been wiped; raising at once would
    // skip the wipe.
    const bool tooLong = password.size() > MaxShortString;
    if (!tooLong)
        Query.Password = password;
    // A move would leave a short password's bytes in the temporary's buffer.
    WipeSecret(password.data(), password.size());
    if (tooLong)
        Raise("Name or text longer than 255 characters");
    // An empty password leaves Encrypted false although EncryptionGiven is already true.
    Query.Encrypted = !Query.Password.empty();
    Next();
}

// Links the parts into a chain through NextUnionPart. The new part parses its own SELECT and any
// further UNION, so the last part is the one whose HasUnion is not set here.
void TSqlParser::ParseUnion()
{
    // Catches "SELECT ... ORDER BY a UNION ...", where the first SELECT has already read an ORDER
    // BY that belongs after the last part.
    if (Query.HasOrderBy)
        Raise("You cannot use an ORDER BY clause within a UNIONed query");
    Query.HasUnion = true;
    Query.RequestLive = true;
    Next(); // UNION
    Query.UnionAll = Accept("ALL");
    TDataQuery& part = Query.Statement->AddPartQuery();
    Query.NextUnionPart = &part;
    // Passed on before parsing, so that a later part of an INSERT's SELECT also stops its table
    // aliases at NOAUTOINC and COMMIT.
    part.insertSource_ = Query.insertSource_;
    part.ParseStatement(0, 1, &Query);
}

} // namespace tarn
