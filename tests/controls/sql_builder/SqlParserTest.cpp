// The SQL tokenizer: the token table, the FROM list and the clause walk,
// each as one table of texts and what they must give.
#include "controls/querybuilder/SqlParser.h"
#include "platform/sys/Exception.h"

#include <gtest/gtest.h>

using namespace tavix::controls;

namespace {

// Uses the enumerator's integer value as an index, so the eleven names must stay in the order in
// which TSQLTokenKind declares its kinds. There is no range check: a kind added to the enum needs
// its name at the same position here, or the lookup reads past the array.
QString KindName(TSQLTokenKind kind)
{
    static const char* const names[] = {"W", "Q", "N", ",", "=", "S", "(", ")", "END", "C", "P"};
    return QLatin1String(names[int(kind)]);
}

// Every token up to the end as "kind:token", with a "'" after quoted names.
QStringList Tokens(const QString& text)
{
    // A new parser already stands on its first token, so the loop looks at Kind() before it calls
    // NextToken(). Testing for ttEnd first also matters because NextToken() throws EAbort once the
    // parser is at the end.
    TSQLParser parser(text);
    QStringList tokens;
    while (parser.Kind() != TSQLTokenKind::ttEnd) {
        // Only words, qualifiers, numbers, comments and parameters carry text; punctuation and
        // symbols have an empty token. So "x/2" gives "W:x", "S:", "N:2", and 'a b' gives "W:a b'"
        // with its own quotes stripped.
        tokens << KindName(parser.Kind()) + ":" + parser.Token() + (parser.Quoted() ? "'" : "");
        parser.NextToken();
    }
    return tokens;
}

// One text with its expected tokens in the notation of Tokens(). The text is UTF-8 and goes
// through QString::fromUtf8 before parsing.
struct TokenCase {
    const char* text;
    QStringList tokens;
};

// The minus rows fix a rule that is easy to break: "-5" is one number, while a minus before a
// space or a letter is a number token holding just "-". A qualifier before a quoted name is a
// token of its own, as in "Q:A." followed by "W:B C'", whereas a.x stays one word.
const TokenCase TokenCases[] = {
    {"", {}},
    {"  \t\r\n ", {}},
    {"select a.x, b.y from a, b where a.id = b.id",
     {"W:select", "W:a.x", ",:", "W:b.y", "W:from", "W:a", ",:", "W:b", "W:where", "W:a.id", "=:", "W:b.id"}},
    {"x / 2", {"W:x", "S:", "N:2"}},
    {"x/2", {"W:x", "S:", "N:2"}},
    {"-5 1.5E+3 -x", {"N:-5", "N:1.5E+3", "N:-", "W:x"}},
    {"- 1", {"N:-", "N:1"}},
    {"\"my field\" 'a b'", {"W:my field'", "W:a b'"}},
    {"\":name\"", {"W:name'"}},
    {"A.'B C'", {"Q:A.", "W:B C'"}},
    {"T.* :Param *", {"W:T.*", "P::Param", "W:*"}},
    {"(a)=b;", {"(:", "W:a", "):", "=:", "W:b", "S:"}},
    {"/* one\ntwo */ x -- rest\ny // line\r\nz", {"C:/* one\ntwo */", "W:x", "C:-- rest", "W:y", "C:// line", "W:z"}},
    // Unterminated quotes and comments end at the end of the text.
    {"x /* open", {"W:x", "C:/* open"}},
    {"'open", {"W:open'"}},
    {"\"", {"W:'"}},
    {"-- only", {"C:-- only"}},
    // UTF-8 sequences are word characters wherever they stand.
    {"SELECT Größe, éa FROM Tabellé", {"W:SELECT", "W:Größe", ",:", "W:éa", "W:FROM", "W:Tabellé"}},
    {"$a_1 _b", {"W:$a_1", "W:_b"}},
    // A double quote inside a word belongs to the word.
    {"a.\"b c\"", {"W:a.\"b", "W:c\""}},
};

// The quoted flags run parallel to the tables, one for each name in the same order, so a row with
// two tables needs two flags.
struct TableCase {
    const char* text;
    QStringList tables;
    std::vector<bool> quoted;
};

// Aliases are dropped, a joined table is not listed, and a trailing comma adds no empty name. The
// UPDATE row has a FROM yet gives no tables.
const TableCase TableCases[] = {
    {"", {}, {}},
    {"SELECT * FROM Orders O, Customers WHERE X = 1", {"Orders", "Customers"}, {false, false}},
    {"SELECT * FROM A JOIN B ON A.ID = B.ID", {"A"}, {false}},
    {"select a.x, b.y from a, b where a.id = b.id", {"a", "b"}, {false, false}},
    {"SELECT x FROM \"order lines\", customers customers2", {"order lines", "customers"}, {true, false}},
    {"SELECT x", {}, {}},
    {"UPDATE t SET x = 1 FROM a", {}, {}},
    {"SELECT x FROM a,", {"a"}, {false}},
    {"SELECT x FROM", {}, {}},
};

// Holds the arguments of one OnToken call. The defaulted comparison covers kind, text and clause,
// which lets EXPECT_EQ compare whole vectors of them.
struct WalkToken {
    TSQLTokenKind kind;
    QString token;
    TSQLClause clause;
    friend bool operator==(const WalkToken&, const WalkToken&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WalkToken. Without it a failed comparison would print raw bytes instead of kind, text and clause
// number.
void PrintTo(const WalkToken& t, std::ostream* os)
{
    *os << KindName(t.kind).toStdString() << ":" << t.token.toStdString() << "@" << int(t.clause);
}

// Runs a clause walk and returns what the callback saw, including the tokens reported before an
// abort. The abort itself goes to the optional flag; any exception other than EAbort passes
// through to the test.
std::vector<WalkToken> Walk(const QString& text, bool* aborted = nullptr)
{
    TSQLParser parser(text);
    std::vector<WalkToken> seen;
    parser.OnToken = [&seen](TSQLParser&, TSQLTokenKind kind, const QString& token, TSQLClause clause) {
        seen.push_back({kind, token, clause});
    };
    // The vector and this flag live outside the try block, so both survive the exception and a
    // walk that aborts can still be compared token by token.
    bool abort = false;
    try {
        parser.WalkClauses();
    } catch (const tavix::sys::EAbort&) {
        abort = true;
    }
    if (aborted)
        *aborted = abort;
    return seen;
}

using K = TSQLTokenKind;
using C = TSQLClause;

// A true abort flag means the walk ended with EAbort. The tokens are checked in either case, since
// an abort does not void what was reported before it.
struct WalkCase {
    const char* text;
    std::vector<WalkToken> tokens;
    bool aborts;
};

// A keyword already carries the clause it opens: "from" comes with scFrom and LEFT with scJoin.
// AND and OR are not reported, and GROUP BY and ORDER BY arrive as one token with a single space,
// even from "ORDER  by". A walk that finishes normally reports no ttEnd, while the empty text
// reports it once and then aborts.
const WalkCase WalkCases[] = {
    {"", {{K::ttEnd, "", C::scNone}}, true},
    {"select a.x, b.y from a, b where a.id = b.id",
     {{K::ttWord, "select", C::scSelect}, {K::ttWord, "a.x", C::scSelect}, {K::ttComma, "", C::scSelect},
      {K::ttWord, "b.y", C::scSelect}, {K::ttWord, "from", C::scFrom}, {K::ttWord, "a", C::scFrom},
      {K::ttComma, "", C::scFrom}, {K::ttWord, "b", C::scFrom}, {K::ttWord, "where", C::scWhere},
      {K::ttWord, "a.id", C::scWhere}, {K::ttEqual, "", C::scWhere}, {K::ttWord, "b.id", C::scWhere}},
     false},
    {"SELECT x FROM t WHERE a=1 AND b=2 OR c=3 GROUP BY x HAVING n>1 ORDER  by x",
     {{K::ttWord, "SELECT", C::scSelect}, {K::ttWord, "x", C::scSelect}, {K::ttWord, "FROM", C::scFrom},
      {K::ttWord, "t", C::scFrom}, {K::ttWord, "WHERE", C::scWhere}, {K::ttWord, "a", C::scWhere},
      {K::ttEqual, "", C::scWhere}, {K::ttNumber, "1", C::scWhere}, {K::ttWord, "b", C::scWhere},
      {K::ttEqual, "", C::scWhere}, {K::ttNumber, "2", C::scWhere}, {K::ttWord, "c", C::scWhere},
      {K::ttEqual, "", C::scWhere}, {K::ttNumber, "3", C::scWhere}, {K::ttWord, "GROUP BY", C::scGroupBy},
      {K::ttWord, "x", C::scGroupBy}, {K::ttWord, "HAVING", C::scHaving}, {K::ttWord, "n", C::scHaving},
      {K::ttSymbol, "", C::scHaving}, {K::ttNumber, "1", C::scHaving}, {K::ttWord, "ORDER BY", C::scOrderBy},
      {K::ttWord, "x", C::scOrderBy}},
     false},
    {"SELECT * FROM A LEFT JOIN B ON A.ID = B.ID UNION SELECT 1 /* end */",
     {{K::ttWord, "SELECT", C::scSelect}, {K::ttWord, "*", C::scSelect}, {K::ttWord, "FROM", C::scFrom},
      {K::ttWord, "A", C::scFrom}, {K::ttWord, "LEFT", C::scJoin}, {K::ttWord, "JOIN", C::scJoin},
      {K::ttWord, "B", C::scJoin}, {K::ttWord, "ON", C::scJoin}, {K::ttWord, "A.ID", C::scJoin},
      {K::ttEqual, "", C::scJoin}, {K::ttWord, "B.ID", C::scJoin}, {K::ttWord, "UNION", C::scUnion},
      {K::ttWord, "SELECT", C::scSelect}, {K::ttNumber, "1", C::scSelect}, {K::ttComment, "/* end */", C::scSelect}},
     false},
    // ORDER without BY: the word read ahead stands as the token, and the
    // scan goes on from just after ORDER, so it comes again.
    {"UPDATE t ORDER x",
     {{K::ttWord, "UPDATE", C::scSelect}, {K::ttWord, "t", C::scSelect}, {K::ttWord, "x", C::scSelect},
      {K::ttWord, "x", C::scSelect}},
     false},
    // GROUP as the last word: the end read ahead is reported, then the walk
    // reads past it and aborts silently.
    {"SELECT GROUP", {{K::ttWord, "SELECT", C::scSelect}, {K::ttEnd, "", C::scSelect}}, true},
};

} // namespace

TEST(SqlBuilderParser, TokenTable)
{
    // Streaming the text into the expectation names the failing row, as the rows share one line of
    // code.
    for (const TokenCase& c : TokenCases)
        EXPECT_EQ(Tokens(QString::fromUtf8(c.text)), c.tokens) << c.text;
}

TEST(SqlBuilderParser, ReadingPastTheEndAbortsSilentlyAndResetStartsAgain)
{
    TSQLParser empty("");
    EXPECT_EQ(empty.Kind(), TSQLTokenKind::ttEnd);
    // Reaching the end is an ordinary result; only a further read from there throws. An empty text
    // starts at the end, so its first NextToken() throws, while "select x" takes two calls to get
    // there and throws on the third.
    EXPECT_THROW(empty.NextToken(), tavix::sys::EAbort);

    TSQLParser parser("select x");
    EXPECT_TRUE(parser.IsKeyword("SELECT"));
    EXPECT_EQ(parser.NextToken(), TSQLTokenKind::ttWord);
    EXPECT_FALSE(parser.IsKeyword("SELECT"));
    EXPECT_EQ(parser.NextToken(), TSQLTokenKind::ttEnd);
    EXPECT_THROW(parser.NextToken(), tavix::sys::EAbort);
}

TEST(SqlBuilderParser, ResetRereadsTheText)
{
    TSQLParser parser("select x");
    parser.NextToken();
    parser.NextToken();
    ASSERT_EQ(parser.Kind(), TSQLTokenKind::ttEnd);
    // Reset() puts the parser back on the first token itself, so the keyword test works without a
    // NextToken() in between.
    parser.Reset();
    EXPECT_TRUE(parser.IsKeyword("select"));
    // The kind and the text decide, so a quoted SELECT counts too.
    TSQLParser quoted("'select'");
    EXPECT_TRUE(quoted.Quoted());
    EXPECT_TRUE(quoted.IsKeyword("select"));
    // The text matches here, but the token is a number, so IsKeyword() must refuse it.
    TSQLParser number("1");
    EXPECT_FALSE(number.IsKeyword("1"));
}

TEST(SqlBuilderParser, TablesOfTheFirstFromClause)
{
    for (const TableCase& c : TableCases) {
        TSQLParser parser(QString::fromUtf8(c.text));
        QStringList names;
        // This entry must be gone after the call, which shows that GetTableList() replaces the
        // list instead of appending to it.
        names << "left over";
        parser.GetTableList(names);
        EXPECT_EQ(names, c.tables) << c.text;
        std::vector<TSQLTableName> tables;
        // No Reset() stands between the two calls, so the second must give the full list wherever
        // the first left the parser. Comparing the flag vectors also checks the number of tables.
        parser.GetTableList(tables);
        std::vector<bool> quoted;
        for (const TSQLTableName& table : tables)
            quoted.push_back(table.Quoted);
        EXPECT_EQ(quoted, c.quoted) << c.text;
    }
}

TEST(SqlBuilderParser, ClauseWalk)
{
    for (const WalkCase& c : WalkCases) {
        bool aborted = false;
        // Walk() sets the flag as it runs, so the check of the flag has to follow in a statement
        // of its own.
        EXPECT_EQ(Walk(QString::fromUtf8(c.text), &aborted), c.tokens) << c.text;
        EXPECT_EQ(aborted, c.aborts) << c.text;
    }
}
