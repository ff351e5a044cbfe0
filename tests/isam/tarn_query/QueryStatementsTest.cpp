// Statements that change data through the query component: the ISAM
// window's flow (open, the dataset error, ExecuteStatement) running a change
// exactly once, typed parameters stored by INSERT and read back (also 1 MiB
// memos and blobs and long strings), and a table encrypted with a parameter.
#include "isam/tarn_query/QueryTestSupport.h"

#include "isam/sql/QueryStatement.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"

#include <gmock/gmock.h>

namespace tarn::test::query {
namespace {

using tavix::db::TParam;
using ::testing::ElementsAre;

// Changes tables through the query component, makes the same change in sqlite3 with literal
// values, and compares what both hold afterwards. Stored values are mostly read back through a
// separate table component, so the query is not checked against itself. A change that ran twice or
// not at all makes the two sides differ, so each change sent to the component has to be repeated
// exactly once in sqlite3. The helpers below imitate the window's flow, count a table's rows and
// build large test values.
class TarnQueryStatements : public TQueryTest {
protected:
    // The ISAM window's run of the editor's text: open, and on a database
    // error run it as a statement.
    void RunAsTheWindowDoes(TTarnQuery& query, const std::string& sql)
    {
        // The text before may have left its result open, and a filter written for that result need
        // not fit the columns of the next one.
        query.Close();
        query.SetFilter("");
        query.SetSQLText(sql);
        try {
            // For a text that is no SELECT this raises without running anything, which leaves the
            // call in the handler as the one run. A SELECT that opens never reaches the handler.
            query.Open();
        } catch (const tavix::db::EDatabaseError&) {
            query.ExecuteStatement();
        }
    }

    int TableCount(const std::string& table)
    {
        TTarnTable& counted = MakeTable(table);
        counted.Open();
        const int count = counted.RecordCount();
        // Closed again so that the counting component does not keep the table open during the
        // changes that follow.
        counted.Close();
        return count;
    }
};

// Each change is chosen so that a wrong number of runs is visible, either in the affected rows or
// in the comparison at the end.
TEST_F(TarnQueryStatements, TheWindowsFlowRunsAChangeExactlyOnce)
{
    TTarnQuery& query = MakeQuery("");
    RunAsTheWindowDoes(query, "INSERT INTO CUST (ID, NAME, CITY) VALUES (100, 'Neu', 'Zürich')");
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(query.RowsAffected(), 1);
    EXPECT_EQ(TableCount("CUST"), CustomerCount + 1);
    Sqlite("INSERT INTO CUST VALUES(100, 'Neu', 'Zürich');");
    // Adding to the amount is not repeatable without a trace: a second run would leave these
    // orders 2000 higher instead of 1000.
    RunAsTheWindowDoes(query, "UPDATE ORD SET AMOUNT = AMOUNT + 1000 WHERE CUSTID = 3");
    // The update does not touch CUSTID, so this count is the same before and after the change.
    EXPECT_EQ(query.RowsAffected(), std::stoi(Sqlite("SELECT COUNT(*) FROM ORD WHERE CUSTID = 3;")));
    Sqlite("UPDATE ORD SET AMOUNT = AMOUNT + 1000 WHERE CUSTID = 3;");
    RunAsTheWindowDoes(query, "DELETE FROM ORD WHERE AMOUNT < 20");
    Sqlite("DELETE FROM ORD WHERE AMOUNT < 20;");

    // The tables hold what sqlite3 holds after running each change once.
    RunAsTheWindowDoes(query, "SELECT ID, AMOUNT FROM ORD ORDER BY ID");
    ASSERT_TRUE(query.Active());
    std::vector<std::string> rows;
    // Amounts are doubled and cut to whole numbers on both sides, which keeps differences in
    // writing decimals out of the comparison: 20.5 becomes 41.
    for (query.First(); !query.Eof(); query.Next())
        rows.push_back(query.FieldByName("ID")->AsString() + "|" +
                       std::to_string(int(query.FieldByName("AMOUNT")->AsFloat() * 2)));
    EXPECT_EQ(rows, SqliteLines("SELECT ID || '|' || CAST(AMOUNT * 2 AS INTEGER) FROM ORD ORDER BY ID;"));
    RunAsTheWindowDoes(query, "SELECT ID, NAME, CITY FROM CUST WHERE ID = 100");
    EXPECT_EQ(query.FieldByName("CITY")->AsString(), "Zürich");
}

// How the stored value is compared with sqlite3's copy of the same value.
enum class TProbe { Text, Number, Date, Time, DateTime, Hex, Null };

// Column and parameter type are separate because they may differ, as with a long string stored in
// a memo. SqliteValue is an SQL literal and carries its own quotes.
struct TStoredCase {
    const char* Title;
    TFieldType Column;
    int Size;
    TFieldType ParamType;
    Variant Value;
    std::string SqliteValue;
    TProbe Probe;
};

// Adds whole pieces until the length is reached, so the result can be longer than asked: seven
// letters for 251 bytes give 252, and callers that need the exact length cut it. Whole pieces also
// keep characters of several bytes intact.
std::string Repeat(const std::string& piece, size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += piece;
    return text;
}

// Gives two capital digits per byte, the form sqlite3's hex() returns. Going through unsigned char
// keeps bytes above 127 from becoming negative indexes.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::vector<TStoredCase> StoredCases()
{
    using T = TFieldType;
    // The date is a whole number of days and the time a fraction of one, so their sum below is the
    // date-time.
    const double day = tavix::sys::EncodeDate(2024, 2, 29);
    const double time = tavix::sys::EncodeTime(13, 45, 30, 0);
    std::string blob(1024 * 1024, '\0');
    // The second term shifts the pattern every seven bytes, so it does not simply repeat every 256
    // and a lost or swapped piece would show. For i = 7 the byte is (917 + 1) % 256 = 150.
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = char((i * 131 + i / 7) % 256);
    // Integer rows use the ends of their ranges. The large integer is compared as text, because a
    // double cannot hold all its digits. Blanks only and NULL both expect NULL in the table.
    return {
        {"string", T::ftString, 30, T::ftString, Variant("Paris"), "'Paris'", TProbe::Text},
        {"non-ASCII string", T::ftString, 30, T::ftString, Variant("Zürich € ß"), "'Zürich € ß'", TProbe::Text},
        {"string of 250", T::ftString, 250, T::ftString, Variant(Repeat("abcde", 250)), SqlQuoted(Repeat("abcde", 250)), TProbe::Text},
        {"string of 251 into a memo", T::ftMemo, 0, T::ftString, Variant(Repeat("abcdefg", 251).substr(0, 251)),
         SqlQuoted(Repeat("abcdefg", 251).substr(0, 251)), TProbe::Text},
        {"fixed char of 251 into a memo", T::ftMemo, 0, T::ftFixedChar,
         Variant(Repeat("xyz", 251).substr(0, 251)), SqlQuoted(Repeat("xyz", 251).substr(0, 251)), TProbe::Text},
        {"blanks only", T::ftString, 30, T::ftString, Variant("   "), "NULL", TProbe::Null},
        {"NULL", T::ftString, 30, T::ftString, Variant(), "NULL", TProbe::Null},
        {"fixed char", T::ftFixedChar, 10, T::ftFixedChar, Variant("CD"), "'CD'", TProbe::Text},
        {"smallint", T::ftSmallint, 0, T::ftSmallint, Variant(-32768), "-32768", TProbe::Number},
        {"integer", T::ftInteger, 0, T::ftInteger, Variant(2147483647), "2147483647", TProbe::Number},
        {"word", T::ftWord, 0, T::ftWord, Variant(65535), "65535", TProbe::Number},
        {"boolean", T::ftBoolean, 0, T::ftBoolean, Variant(true), "1", TProbe::Number},
        {"float", T::ftFloat, 0, T::ftFloat, Variant(-1234.5625), "-1234.5625", TProbe::Number},
        {"currency", T::ftCurrency, 0, T::ftCurrency, Variant(99.75), "99.75", TProbe::Number},
        {"BCD", T::ftBCD, 4, T::ftBCD, Variant(tavix::sys::StrToBcd("12345.6789")), "'12345.6789'", TProbe::Number},
        {"date", T::ftDate, 0, T::ftDate, Variant::FromDate(day), "'2024-02-29'", TProbe::Date},
        {"time", T::ftTime, 0, T::ftTime, Variant::FromDate(time), "'13:45:30'", TProbe::Time},
        {"date-time", T::ftDateTime, 0, T::ftDateTime, Variant::FromDate(day + time), "'2024-02-29 13:45:30'", TProbe::DateTime},
        {"large integer", T::ftLargeint, 0, T::ftLargeint, Variant(9000000000000000007LL), "9000000000000000007", TProbe::Text},
        {"bytes", T::ftBytes, 4, T::ftBytes, Variant::FromBytes({0, 255, 0, 9}), "X'00FF0009'", TProbe::Hex},
        {"1 MiB memo", T::ftMemo, 0, T::ftMemo, Variant(Repeat("Grüße aus Zürich; ", 1024 * 1024)),
         SqlQuoted(Repeat("Grüße aus Zürich; ", 1024 * 1024)), TProbe::Text},
        {"1 MiB blob", T::ftBlob, 0, T::ftBlob, Variant::FromBytes(tavix::sys::Bytes(blob.begin(), blob.end())),
         "X'" + Hex(blob) + "'", TProbe::Hex},
    };
}

TEST_F(TarnQueryStatements, TypedParametersAreStoredAndReadBackLikeSqlite)
{
    int number = 0;
    for (const TStoredCase& c : StoredCases()) {
        // Each case gets a table of its own, S1, S2 and so on, so a failed case leaves nothing
        // behind for the next.
        const std::string table = "S" + std::to_string(++number);
        TTarnTable& stored = MakeTable(table);
        stored.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        stored.FieldDefs().Add("V", c.Column, c.Size);
        stored.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
        stored.CreateTable();

        TTarnQuery& insert = MakeQuery("INSERT INTO " + table + " (ID, V) VALUES (:id, :v)", "q" + table);
        insert.ParamByName("id").SetAsInteger(1);
        TParam& param = insert.ParamByName("v");
        // The type is set after the value, since assigning a value may bring its own type along.
        param.SetValue(c.Value);
        param.SetDataType(c.ParamType);
        if (c.Value.IsClear())
            param.Clear();
        try {
            insert.ExecuteStatement();
        } catch (const std::exception& error) {
            // Recorded without ending the test, so the remaining types are still tried.
            ADD_FAILURE() << c.Title << ": " << error.what();
            continue;
        }
        EXPECT_EQ(insert.RowsAffected(), 1) << c.Title;

        // Read back through the table component, and compared with the
        // same value stored by sqlite3.
        Sqlite("CREATE TABLE " + table + "(ID INTEGER, V);\nINSERT INTO " + table + " VALUES(1," + c.SqliteValue +
               ");\n");
        stored.Open();
        // With exactly one record, the field read below can only come from the row just inserted.
        ASSERT_EQ(stored.RecordCount(), 1) << c.Title;
        const tavix::db::TField* field = stored.FieldByName("V");
        const std::string from = " FROM " + table + ";";
        switch (c.Probe) {
        case TProbe::Null:
            EXPECT_TRUE(field->IsNull()) << c.Title;
            EXPECT_EQ(SqliteLines("SELECT V IS NULL" + from), std::vector<std::string>{"1"}) << c.Title;
            break;
        case TProbe::Text:
            // Compared with == inside EXPECT_TRUE so that a failure does not print two texts of a
            // megabyte each. The second check, against the original value, does not depend on
            // sqlite3.
            EXPECT_TRUE(field->AsString() == SqliteLines("SELECT V" + from).at(0)) << c.Title;
            EXPECT_TRUE(field->AsString() == c.Value.AsString()) << c.Title;
            break;
        case TProbe::Number: {
            // sqlite3 holds the boolean as 1, so the field's truth value is turned into a number
            // first.
            const double value = field->DataType() == TFieldType::ftBoolean ? (field->AsBoolean() ? 1 : 0)
                                                                             : field->AsFloat();
            EXPECT_DOUBLE_EQ(value, std::stod(SqliteLines("SELECT V" + from).at(0))) << c.Title;
            break;
        }
        case TProbe::Date:
        case TProbe::Time:
        case TProbe::DateTime: {
            // The formats match the way the literals are written. In them "nn" is the minutes, as
            // "mm" is the month.
            const char* format = c.Probe == TProbe::Date   ? "yyyy-mm-dd"
                                 : c.Probe == TProbe::Time ? "hh:nn:ss"
                                                           : "yyyy-mm-dd hh:nn:ss";
            EXPECT_EQ(tavix::sys::FormatDateTime(format, field->AsDateTime()), SqliteLines("SELECT V" + from).at(0))
                << c.Title;
            break;
        }
        case TProbe::Hex:
            // Binary values can contain zero bytes and line breaks, which the line-based output of
            // sqlite3 would not carry; hex digits can.
            EXPECT_TRUE(Hex(field->AsString()) == SqliteLines("SELECT hex(V)" + from).at(0)) << c.Title;
            break;
        }
        stored.Close();
    }
}

TEST_F(TarnQueryStatements, ATableEncryptedWithAParameterOpensOnlyWithThatPassword)
{
    TTarnQuery& create = MakeQuery("CREATE TABLE VAULT (ID INTEGER, NOTE CHAR(20), PRIMARY KEY (ID) "
                                   "ENCRYPTED WITH :pw)");
    // Without a value there is no password to encrypt with: refused.
    create.ParamByName("pw").SetAsString("   ");
    // Blanks alone travel as NULL, so to the engine this parameter has no value.
    EXPECT_THAT(MessageOf([&] { create.ExecuteStatement(); }),
                ::testing::HasSubstr("The password after ENCRYPTED WITH must be a text that is not empty"));
    // The refusal has to come before the table's file is made.
    EXPECT_FALSE(Folder.Has("VAULT.DAT"));
    create.ParamByName("pw").SetAsString("Kennwort-ü");
    create.ExecuteStatement();
    EXPECT_FALSE(create.Active());
    TTarnQuery& insert = MakeQuery("INSERT INTO VAULT (ID, NOTE) VALUES (1, 'inside')", "qryInsert");
    TTarnSession& standard = *Sessions().FindSession({});
    // Emptied so that the attempts below cannot succeed with a password the session already had.
    standard.RemoveAllPasswords();

    // No password: neither the table nor a statement gets in.
    TTarnTable& vault = MakeTable("VAULT");
    EXPECT_NE(EngineErrorOf([&] { vault.Open(); }), 0);
    EXPECT_NE(EngineErrorOf([&] { insert.ExecuteStatement(); }), 0);
    // A wrong one neither.
    standard.AddPassword(TLocalQueryStatement::SqlTextFromUtf8("Kennwort-u", 0));
    // The wrong password differs in one letter only, u for ü, so a conversion that drops the
    // umlaut would be noticed here.
    EXPECT_NE(EngineErrorOf([&] { vault.Open(); }), 0);
    // The parameter's text, in the code page the statement gave it.
    standard.AddPassword(TLocalQueryStatement::SqlTextFromUtf8("Kennwort-ü", 0));
    // The wrong password is still in the session's list and must not keep the right one from being
    // found.
    insert.ExecuteStatement();
    vault.Open();
    // One record, so the refused INSERT above stored nothing.
    EXPECT_EQ(vault.RecordCount(), 1);
    EXPECT_EQ(vault.FieldByName("NOTE")->AsString(), "inside");
    vault.Close();
    standard.RemoveAllPasswords();
}

} // namespace
} // namespace tarn::test::query
