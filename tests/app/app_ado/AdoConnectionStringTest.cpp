// OLE DB connection strings: the parsing table (quotes, doubled quotes, ";"
// and "=" inside quotes, nested Extended Properties, blanks, duplicate and
// empty keys), the rebuilt text, password hiding, routing by provider and
// the ODBC settings the MSDASQL route hands the driver manager, whose
// connect accepts them.
#include "app/settings/ConnectionText.h"
#include "platform/access/ado/AdoMessages.h"
#include "platform/access/ado/ConnectionFields.h"
#include "platform/access/ado/ConnectionString.h"
#include "platform/access/ado/Providers.h"
#include "platform/access/odbc/OdbcClient.h"
#include "platform/db/DBError.h"

#include "app/app_odbc/OdbcSupport.h"

#include <gtest/gtest.h>

using namespace tavix::access::ado;

namespace {

// Joins the pairs in their stored order, so one comparison covers keys, spelling, values and
// order. A string without pairs gives an empty text.
std::string Pairs(const TConnectionString& text)
{
    std::string out;
    for (const TConnectionStringPair& pair : text.Pairs())
        out += "[" + pair.Key + "|" + pair.Value + "]";
    return out;
}

// Turns a database error into its message, so refusals can be compared as text. Other exceptions
// pass through and fail the test; a call that succeeds gives a text that matches no expected
// message.
std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const tavix::db::EDatabaseError& e) {
        return e.what();
    }
    return "no failure";
}

} // namespace

TEST(AppAdoConnectionString, ParsesTheTable)
{
    struct Case {
        const char* text;
        const char* pairs;
    };
    // Keys match without regard to case: of dsn, DSN and Dsn the first spelling and place stay and
    // the last value wins, giving [dsn|three]. A doubled equals sign in a key stands for one, so
    // a==b=1 is key a=b with value 1. Blanks are trimmed around keys and values but kept inside
    // quotes, and a quote doubled inside its own kind counts once.
    const Case cases[] = {
        {"Provider=MSDASQL;DSN=tavix_sqlite", "[Provider|MSDASQL][DSN|tavix_sqlite]"},
        {"  Provider = MSDASQL ;  Data Source = my db  ;", "[Provider|MSDASQL][Data Source|my db]"},
        {"Password=\"a;b=c\";User ID=x", "[Password|a;b=c][User ID|x]"},
        {"Password='it''s';X=\"say \"\"hi\"\"\"", "[Password|it's][X|say \"hi\"]"},
        {"Password=\"it's\"", "[Password|it's]"},
        {"A=  ' padded '  ;B=1", "[A| padded ][B|1]"},
        {"Extended Properties=\"DSN=tavix_pg;UID=u;PWD={p;w}\"", "[Extended Properties|DSN=tavix_pg;UID=u;PWD={p;w}]"},
        {"dsn=one;DSN=two;Dsn=three", "[dsn|three]"},
        {"a==b=1", "[a=b|1]"},
        {";;Provider=MSDASQL;;;", "[Provider|MSDASQL]"},
        {"Password=;User ID=", "[Password|][User ID|]"},
        {"Unknown Key=kept;Provider=X", "[Unknown Key|kept][Provider|X]"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TConnectionString parsed = TConnectionString::Parse(c.text);
        EXPECT_EQ(Pairs(parsed), c.pairs);
        // The rebuilt text reads back as the same pairs.
        EXPECT_EQ(Pairs(TConnectionString::Parse(parsed.Text())), c.pairs) << parsed.Text();
    }
    // Lookup ignores the case of the key, while the value keeps its own. ValueOf goes on to the
    // next name when one is missing, here from UID to User ID.
    const TConnectionString text = TConnectionString::Parse("PROVIDER=msdasql;user id=Bob");
    EXPECT_EQ(text.Value("Provider"), "msdasql");
    EXPECT_EQ(text.ValueOf({"UID", "User ID"}), "Bob");
    EXPECT_FALSE(text.Has("Password"));
}

// The settings the connection windows edit: synonyms read in place of
// missing keys and dropped on writing, a cleared setting removed, other keys
// kept where they stand.
TEST(AppAdoConnectionString, ConnectionFieldsReadAndWriteBack)
{
    struct Case {
        const char* given;
        TConnectionFields fields; // as read from given
        TConnectionFields edited;
        const char* written;
    };
    // In the second case Data Source wins over DSN, and both synonyms disappear on writing. In the
    // third, clearing the password has to remove PWD along with Password, or older would be read
    // as the password next time. In the last, the PWD nested in Extended Properties is neither
    // read as the password nor changed, and p;w has to be quoted in the text to survive the second
    // parse.
    const Case cases[] = {
        {"DSN=pg;UID=ann;PWD=s", {"", "pg", "ann", "s"}, {"MSDASQL", "pg", "ann", "s"},
         "[Provider|MSDASQL][Data Source|pg][User ID|ann][Password|s]"},
        {"Data Source=a;DSN=b;User ID=u;UID=v", {"", "a", "u", ""}, {"", "a", "u", ""},
         "[Data Source|a][User ID|u]"},
        {"Provider=P;Mode=Read;Password=old;PWD=older", {"P", "", "", "old"}, {"P", "", "", ""},
         "[Provider|P][Mode|Read]"},
        {"Extended Properties=\"DRIVER={x};PWD=n\";User ID=u", {"", "", "u", ""}, {"", "d", "", "p;w"},
         "[Extended Properties|DRIVER={x};PWD=n][Data Source|d][Password|p;w]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        TConnectionString text = TConnectionString::Parse(c.given);
        const TConnectionFields read = ConnectionFieldsOf(text);
        EXPECT_EQ(read.Provider, c.fields.Provider);
        EXPECT_EQ(read.DataSource, c.fields.DataSource);
        EXPECT_EQ(read.UserName, c.fields.UserName);
        EXPECT_EQ(read.Password, c.fields.Password);
        PutConnectionFields(text, c.edited);
        EXPECT_EQ(Pairs(text), c.written);
        EXPECT_EQ(Pairs(TConnectionString::Parse(text.Text())), c.written);
    }
    // Only the closing brace is doubled, since it alone could end the value early; the opening one
    // stays single.
    EXPECT_EQ(BracedOdbcValue("a}b{c"), "{a}}b{c}");
    EXPECT_EQ(BracedOdbcValue(""), "{}");
}

TEST(AppAdoConnectionString, RefusesMalformedText)
{
    // In order: a quote left open, text after a closing quote, an empty key, a key without an
    // equals sign, and a key that is empty once its blanks are trimmed. One bad part refuses the
    // whole text, even after a good A=1.
    for (const char* text : {"Password=\"open", "Password='x'y;A=1", "=value", "justakey", "A=1;  =2"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FailureOf([&] { TConnectionString::Parse(text); }), msgBadConnectionString);
    }
}

TEST(AppAdoConnectionString, QuotesValuesOnlyWhereNeeded)
{
    // A value with a double quote goes into single quotes, which saves doubling. When it holds
    // both kinds, double quotes are used and the inner one is doubled, so 'both" ends in three:
    // two for the one inside and one to close. A leading blank needs quotes because parsing would
    // trim it.
    EXPECT_EQ(QuoteValue("plain"), "plain");
    EXPECT_EQ(QuoteValue("a;b"), "\"a;b\"");
    EXPECT_EQ(QuoteValue("say \"x\""), "'say \"x\"'");
    EXPECT_EQ(QuoteValue("'both\""), "\"'both\"\"\"");
    EXPECT_EQ(QuoteValue(" lead"), "\" lead\"");
}

TEST(AppAdoConnectionString, HidesPasswordsAlsoInExtendedProperties)
{
    std::string password;
    EXPECT_EQ(HidePasswords("Provider=MSDASQL;DSN=x;Password=\"se;cret\"", "***", &password),
              "Provider=MSDASQL;DSN=x;Password=***");
    EXPECT_EQ(password, "se;cret");
    password.clear();
    // An empty mask removes the key instead of showing a mask. PWD={s}}e} comes back as s}e,
    // without braces and with the doubled one made single. Extended Properties loses its quotes
    // because DSN=x, left alone, has no semicolon to protect.
    const std::string nested = HidePasswords("Provider=MSDASQL;Extended Properties=\"DSN=x;PWD={s}}e}\"", "", &password);
    EXPECT_EQ(nested, "Provider=MSDASQL;Extended Properties=DSN=x");
    EXPECT_EQ(password, "s}e");
    EXPECT_EQ(HidePasswords("Provider=MSDASQL;DSN=x", "***"), "Provider=MSDASQL;DSN=x");
    // What does not parse is not shown at all.
    EXPECT_EQ(HidePasswords("Password=\"unterminated", "***"), "***");
}

TEST(AppAdoConnectionString, RecentEntriesAndCaptionsLoseNestedPasswordsToo)
{
    QString password;
    EXPECT_EQ(tavix::app::StripPasswordKeys("Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=s3;UID=u\"", &password),
              "Provider=MSDASQL;Extended Properties=\"DSN=x;UID=u\"");
    EXPECT_EQ(password, "s3");
    // Without a password the text comes back as given: the quotes around DSN=x stay, although a
    // rebuilt text would not need them. The second argument may be left out.
    EXPECT_EQ(tavix::app::StripPasswordKeys("Provider=MSDASQL;Extended Properties=\"DSN=x\""),
              "Provider=MSDASQL;Extended Properties=\"DSN=x\"");
}

TEST(AppAdoConnectionString, RoutesByProvider)
{
    struct Case {
        const char* provider;
        TAdoRouteKind kind;
        const char* binding;
        const char* name;
    };
    // No provider means the ODBC route under the name MSDASQL.1. Case is ignored in matching and
    // set right in the reported name, so msdasql.1 becomes MSDASQL.1, while a name given without a
    // version gets none added.
    const Case cases[] = {
        {"", TAdoRouteKind::arOdbc, "", "MSDASQL.1"},
        {"MSDASQL", TAdoRouteKind::arOdbc, "", "MSDASQL"},
        {"msdasql.1", TAdoRouteKind::arOdbc, "", "MSDASQL.1"},
        {"SQLOLEDB.1", TAdoRouteKind::arNative, "freetds", "SQLOLEDB.1"},
        {"SQLNCLI11", TAdoRouteKind::arNative, "freetds", "SQLNCLI11"},
        {"PostgreSQL.1", TAdoRouteKind::arNative, "postgresql", "PostgreSQL.1"},
        {"MySQLProv", TAdoRouteKind::arNative, "mysql", "MySQLProv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        const TAdoRoute route = RouteProvider(c.provider);
        EXPECT_EQ(route.Kind, c.kind);
        EXPECT_EQ(route.Binding, c.binding);
        EXPECT_EQ(route.ProviderName, c.name);
    }
    // A known name at the start is not enough: a digit straight after MSDASQL or a suffix that is
    // no number is refused.
    for (const char* unknown : {"Microsoft.Jet.OLEDB.4.0", "MSDASQL2", "MSDASQL.x", "OraOLEDB.Oracle"})
        EXPECT_EQ(FailureOf([&] { RouteProvider(unknown); }), msgProviderNotFound) << unknown;
}

TEST(AppAdoConnectionString, MsdasqlSettingsForTheDriverManager)
{
    auto params = OdbcParams(TConnectionString::Parse("Provider=MSDASQL;Data Source=tavix_sqlite;User ID=u;Password=p"));
    EXPECT_EQ(params.DBName, "tavix_sqlite");
    EXPECT_EQ(params.User, "u");
    EXPECT_EQ(params.Password, "p");
    EXPECT_TRUE(params.Attributes.empty());

    // With no data source named, DBName takes the driver's name without its braces. Initial
    // Catalog is passed on as Database, Servername and Port keep their names and order, and
    // Provider and Persist Security Info are not passed on.
    params = OdbcParams(TConnectionString::Parse(
            "Provider=MSDASQL.1;Persist Security Info=False;DRIVER={PostgreSQL Unicode};Servername=h;Port=5;"
            "Initial Catalog=db;UID=u"));
    EXPECT_EQ(params.DBName, "PostgreSQL Unicode");
    const tavix::access::odbc::TOdbcAttributes expected = {{"Servername", "h"}, {"Port", "5"}, {"Database", "db"}};
    EXPECT_EQ(params.Attributes, expected);

    // The nested ODBC string, overridden by the outer keys.
    params = OdbcParams(TConnectionString::Parse(
            "Provider=MSDASQL;Extended Properties=\"DSN=inner;UID=a;PWD={x;y}\";UID=b"));
    EXPECT_EQ(params.DBName, "inner");
    EXPECT_EQ(params.User, "b");
    EXPECT_EQ(params.Password, "x;y");

    // Neither a data source nor a driver is named, so there is nothing to connect to. The test
    // asks for a database error without fixing its wording.
    EXPECT_NE(FailureOf([] { OdbcParams(TConnectionString::Parse("Provider=MSDASQL;UID=u")); }), "no failure");

    // The native route splits Data Source at the comma into host and port.
    const tavix::access::TConnectionParams native = NativeParams(TConnectionString::Parse(
            "Provider=PostgreSQL;Data Source=db.example,6543;Initial Catalog=sales;User ID=ann;Password=pw"));
    EXPECT_EQ(native.Host, "db.example");
    EXPECT_EQ(native.Port, 6543);
    EXPECT_EQ(native.Database, "sales");
    EXPECT_EQ(native.User, "ann");
    EXPECT_EQ(native.Password, "pw");
}

TEST(AppAdoConnectionString, RebuiltStringsConnectThroughTheDriverManager)
{
    ODBC_SERVICES_OR_SKIP();
    const std::string pgPort = odbc_test::Env("TAVIX_PG_PORT");
    const std::string sqliteFile = odbc_test::Env("TAVIX_ODBC_SQLITE_FILE");
    // These name the source in different ways: by DSN, by Data Source, inside Extended Properties,
    // and by driver with its own settings. The last has no provider.
    const std::string texts[] = {
        "Provider=MSDASQL;DSN=tavix_sqlite",
        "Provider=MSDASQL.1;Data Source=tavix_pg",
        "Provider=MSDASQL;Extended Properties=\"DSN=tavix_pg;UID=tavix\"",
        "Provider=MSDASQL;DRIVER={PostgreSQL Unicode};Servername=127.0.0.1;Port=" + pgPort
                + ";Initial Catalog=tavix_odbc;UID=tavix",
        "DRIVER={SQLite3};Database=\"" + sqliteFile + "\"",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Parsed, written again and parsed once more: the settings connect.
        const TConnectionString rebuilt = TConnectionString::Parse(TConnectionString::Parse(text).Text());
        auto connection = tavix::access::odbc::Connect(OdbcParams(rebuilt));
        ASSERT_NE(connection, nullptr);
        // Listing the tables shows that the connection reaches the intended database, beyond
        // merely being opened.
        const auto tables = connection->TableNames(false);
        EXPECT_NE(std::find(tables.begin(), tables.end(), "customer"), tables.end());
    }
}
