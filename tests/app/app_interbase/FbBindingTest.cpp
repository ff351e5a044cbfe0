// The Firebird binding on its own, against the service: values both ways
// checked by isql-fb, statements classified before they run, the error
// vector as EIBError, a refused login without its password, explicit
// transactions, and a missing client library failing only its own kind.
#include "platform/access/Drivers.h"
#include "platform/access/fb/FbClient.h"
#include "platform/access/fb/FbError.h"
#include "platform/access/fb/IBDatabase.h"
#include "platform/db/Field.h"

#include "IBSupport.h"

#include <gtest/gtest.h>

using namespace tavix::access;
using namespace ib_test;

namespace {

// Exercises the binding through two entrances, the generic OpenSqlConnection and the component
// classes in fb, while isql-fb confirms from its own session what reached the server. Params feeds
// the first entrance from the environment; the component tests set up a TIBDatabase from the same
// settings. Tests that need a table create and commit it through isql, work on it through the
// binding, release the binding's objects and then drop it. The client library name outlives a
// single test, so the test that changes it puts it back.
TConnectionParams Params(int dialect = 3)
{
    TConnectionParams params;
    params.Host = Env("TAVIX_FB_HOST").toStdString();
    params.Port = Env("TAVIX_FB_PORT").toInt();
    params.Database = Env("TAVIX_FB_DATABASE").toStdString();
    params.User = Env("TAVIX_FB_USER").toStdString();
    params.Password = Env("TAVIX_FB_PASSWORD").toStdString();
    params.SqlDialect = dialect;
    return params;
}

TEST(AppInterbaseBinding, QueriesTheCatalog)
{
    // The macro uses GTEST_SKIP, which returns from the function it stands in, so it belongs in
    // the test body itself, ahead of the first connection.
    IB_SERVICE_OR_SKIP();
    auto connection = OpenSqlConnection("firebird", Params());
    auto rows = connection->Query("SELECT RDB$RELATION_NAME, RDB$SYSTEM_FLAG FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?",
                                  {Variant(std::string("RDB$DATABASE"))});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1].AsInteger(), 1);
    auto tables = connection->TableNames(true);
    EXPECT_NE(std::find(tables.begin(), tables.end(), "RDB$RELATIONS"), tables.end());
}

} // namespace

namespace {

TEST(AppInterbaseBinding, ValuesBothWaysAgreeWithIsql)
{
    IB_SERVICE_OR_SKIP();
    const QString table = Prefix() + "VALUES";
    Isql("CREATE TABLE " + table + " (ID INTEGER NOT NULL PRIMARY KEY, T VARCHAR(20), C CHAR(4), "
         "N NUMERIC(12,3), BIG BIGINT, D DATE, TS TIMESTAMP, M BLOB SUB_TYPE TEXT, B BLOB, OK BOOLEAN);\nCOMMIT;\n");
    auto connection = OpenSqlConnection("firebird", Params());
    const std::string insert = "INSERT INTO " + table.toStdString() + " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // Dates count days from 1899-12-30, with the time as a fraction: -36522.0 is 1800-01-01 and
    // 45000.5 is noon on 2023-03-15. The decimal goes in as text, so no double rounds it, and the
    // leading zero byte of the blob would end the value early if it were handled as a C string.
    EXPECT_EQ(connection->ExecSQL(insert, {Variant(1), Variant(std::string("Zürich 'q'")), Variant(std::string("ab")),
                                           Variant(std::string("-12.345")), Variant::FromInt64(INT64_MIN),
                                           Variant::FromDate(-36522.0), Variant::FromDate(45000.5),
                                           Variant(std::string("memo ✓ text")),
                                           Variant::FromBytes(tavix::sys::Bytes{0, 1, 2, 255}), Variant(true)}),
              1);
    // Every column but ID accepts NULL, so this row sends a null parameter to each of the other
    // nine.
    connection->ExecSQL(insert, {Variant(2), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                                 Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
    // isql lists a blob by its id, so the text blob is cast to VARCHAR and the binary one is
    // judged by its length of 4 bytes.
    auto theirs = IsqlRows("SELECT ID, T, C, N, BIG, D, TS, OCTET_LENGTH(B) AS BL, OK, CAST(M AS VARCHAR(40)) AS MT FROM " +
                           table + " ORDER BY ID");
    ASSERT_EQ(theirs.size(), 2u);
    EXPECT_EQ(theirs[0]["T"], "Zürich 'q'");
    EXPECT_EQ(theirs[0]["C"], "ab");
    EXPECT_EQ(theirs[0]["N"], "-12.345");
    EXPECT_EQ(theirs[0]["BIG"], "-9223372036854775808");
    EXPECT_EQ(theirs[0]["D"], "1800-01-01");
    EXPECT_EQ(theirs[0]["TS"], "2023-03-15 12:00:00.0000");
    EXPECT_EQ(theirs[0]["BL"], "4");
    EXPECT_EQ(theirs[0]["OK"], "<true>");
    EXPECT_EQ(theirs[0]["MT"], "memo ✓ text");
    EXPECT_EQ(theirs[1]["T"], "<null>");

    auto rows = connection->Query("SELECT T, C, N, BIG, D, TS, M, B, OK FROM " + table.toStdString() + " ORDER BY ID");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].AsString(), "Zürich 'q'");
    // CHAR(4) comes back padded to its width; isql's value above lacks the two blanks because
    // IsqlRows trims.
    EXPECT_EQ(rows[0][1].AsString(), "ab  ");
    EXPECT_EQ(rows[0][2].AsString(), "-12.345");
    EXPECT_EQ(rows[0][3].AsInt64(), INT64_MIN);
    EXPECT_DOUBLE_EQ(rows[0][4].AsDouble(), -36522.0);
    EXPECT_DOUBLE_EQ(rows[0][5].AsDouble(), 45000.5);
    EXPECT_EQ(rows[0][6].AsString(), "memo ✓ text");
    EXPECT_EQ(rows[0][7].AsBytes(), (tavix::sys::Bytes{0, 1, 2, 255}));
    EXPECT_TRUE(rows[0][8].AsBoolean());
    for (const Variant& value : rows[1])
        EXPECT_TRUE(value.IsNull());
    // The connection goes first, because Firebird can refuse to drop a table that another
    // attachment still has in use.
    connection.reset();
    Isql("DROP TABLE " + table + ";\nCOMMIT;\n");
}

TEST(AppInterbaseBinding, ErrorsCarrySqlCodeAndLoginErrorsNoPassword)
{
    IB_SERVICE_OR_SKIP();
    auto connection = OpenSqlConnection("firebird", Params());
    try {
        connection->Query("SELECT * FROM NO_SUCH_TABLE_AT_ALL");
        ADD_FAILURE() << "an unknown table was accepted";
    } catch (const fb::EIBError& e) {
        // -204 is the SQL code and 42S02 the SQLSTATE for an unknown table; ErrorCode carries the
        // SQLSTATE as text.
        EXPECT_EQ(e.SQLCode(), -204);
        EXPECT_EQ(e.ErrorCode(), "42S02");
        EXPECT_NE(std::string(e.what()).find("Table unknown"), std::string::npos) << e.what();
    }
    // Just the password differs from a working login, so the refusal can be put down to it.
    TConnectionParams wrong = Params();
    wrong.Password = "Wrong-Pa55word";
    try {
        OpenSqlConnection("firebird", wrong);
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const fb::EIBError& e) {
        EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("Wrong-Pa55word"), std::string::npos);
    }
}

// The row counts give a double run away: had the refused Open already inserted its row, ExecSQL
// would bring the count to 2 instead of 1.
TEST(AppInterbaseBinding, OpenRefusesAStatementWithoutRowsSoItRunsOnce)
{
    IB_SERVICE_OR_SKIP();
    const QString table = Prefix() + "ONCE";
    Isql("CREATE TABLE " + table + " (ID INTEGER);\nCOMMIT;\n");
    {
        // The query and the transaction hold pointers to the database, so they are declared after
        // it and destroyed before it. The block ends ahead of the drop for the same reason as the
        // reset in the values test.
        fb::TIBDatabase database;
        database.DatabaseName = DatabaseName().toStdString();
        database.SetParam("USER_NAME", Env("TAVIX_FB_USER").toStdString());
        database.SetParam("PASSWORD", Env("TAVIX_FB_PASSWORD").toStdString());
        EXPECT_EQ(database.Param("PASSWORD"), "");
        fb::TIBQuery query;
        query.SetDatabase(&database);
        query.SetSQL("INSERT INTO " + table.toStdString() + " VALUES (1)");
        EXPECT_THROW(query.Open(), tavix::db::EDatabaseError);
        query.ExecSQL();
        EXPECT_EQ(query.RowsAffected(), 1);
        // isql looks from another connection, so seeing the row shows that ExecSQL without an
        // explicit transaction has committed by the time it returns.
        EXPECT_EQ(IsqlCount(table), 1);

        // An explicit transaction holds the rows back until it commits.
        fb::TIBTransaction transaction;
        transaction.DefaultDatabase = &database;
        transaction.StartTransaction();
        EXPECT_TRUE(transaction.Active());
        query.ExecSQL();
        EXPECT_EQ(IsqlCount(table), 1);
        transaction.Rollback();
        EXPECT_EQ(IsqlCount(table), 1);
        // The rolled-back transaction object is started a second time; this insert is committed
        // and takes the count from 1 to 2.
        transaction.StartTransaction();
        query.ExecSQL();
        transaction.Commit();
        EXPECT_EQ(IsqlCount(table), 2);
    }
    Isql("DROP TABLE " + table + ";\nCOMMIT;\n");
}

// Has no skip at the top, since the library has to fail before a server matters.
TEST(AppInterbaseBinding, MissingClientLibraryFailsOnlyItsKindAndNamesIt)
{
    const std::string kept = fb::ClientLibrary();
    fb::SetClientLibrary("libfbclient-absent.so.99");
    try {
        OpenSqlConnection("firebird", Params());
        ADD_FAILURE() << "connected without a client library";
    } catch (const EClientLibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("libfbclient-absent.so.99"), std::string::npos);
    }
    fb::SetClientLibrary(kept);
    // Connecting needs a server, hence the check; it shows that an earlier failed load does not
    // spoil the kind once the name is right again.
    if (ServiceConfigured()) {
        EXPECT_NE(OpenSqlConnection("firebird", Params()), nullptr);
    }
}

} // namespace

namespace {

TEST(AppInterbaseBinding, TableWithoutPrimaryKeyIsEditedByItsRowId)
{
    IB_SERVICE_OR_SKIP();
    const QString table = Prefix() + "KEYLESS";
    Isql("CREATE TABLE " + table + " (N INTEGER, LABEL VARCHAR(10));\n"
         "INSERT INTO " + table + " VALUES (1, 'same');\nINSERT INTO " + table + " VALUES (1, 'same');\n"
         "INSERT INTO " + table + " VALUES (2, 'other');\nCOMMIT;\n");
    {
        fb::TIBDatabase database;
        database.DatabaseName = DatabaseName().toStdString();
        database.SetParam("USER_NAME", Env("TAVIX_FB_USER").toStdString());
        database.SetParam("PASSWORD", Env("TAVIX_FB_PASSWORD").toStdString());
        fb::TIBTable data;
        data.SetDatabase(&database);
        data.SetTableName(table.toStdString());
        data.Open();
        // Without a primary key the table supplies one key field of its own, hidden from view, by
        // which edits find their row.
        ASSERT_EQ(data.KeyFields().size(), 1u);
        EXPECT_FALSE(data.FieldByName(data.KeyFields()[0])->Visible());
        EXPECT_EQ(data.FieldByName("LABEL")->AsString(), "same");
        // Two rows alike: only the one edited changes.
        data.Edit();
        data.FieldByName("LABEL")->SetAsString("changed");
        data.Post();
        EXPECT_EQ(IsqlCount(table + " WHERE LABEL = 'same'"), 1);
        EXPECT_EQ(IsqlCount(table + " WHERE LABEL = 'changed'"), 1);
        // Next reaches the other twin; deleting it leaves (1, 'changed') and (2, 'other').
        data.Next();
        data.Delete();
        EXPECT_EQ(IsqlCount(table), 2);
        EXPECT_EQ(IsqlCount(table + " WHERE LABEL = 'same'"), 0);
        // Ordering by an index or a field still works beside the row id.
        data.SetIndexFieldNames("N");
        data.First();
        EXPECT_EQ(data.FieldByName("N")->AsInteger(), 1);
    }
    Isql("DROP TABLE " + table + ";\nCOMMIT;\n");
}

} // namespace
