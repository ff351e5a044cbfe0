// Typed parameter values against stored rows: each case makes a table of one
// column, stores a different value, the case's value and NULL, and selects
// with the parameter; the rows found equal sqlite3's for the same values.
#include "isam/tarn_query/QueryTestSupport.h"

#include "isam/base/ExpToken.h"
#include "isam/sql/QueryStatement.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/DateTime.h"

#include <gmock/gmock.h>

namespace tarn::test::query {
namespace {

using tavix::db::TParam;
using tavix::sys::EncodeDate;
using tavix::sys::EncodeTime;

// Checks what a bound parameter finds and how it reaches the statement. ValueCases lists the
// cases, and the first test gives each one a table of its own, V1, V2 and so on, in the engine and
// in sqlite3, then compares the IDs both select. A case holds its values twice, as variants for
// the engine and as SQL literals for sqlite3, and the two must be changed together. The memo test
// has no oracle: it queries the customer table and then looks at the open query's parameter nodes.
struct TValueCase {
    const char* Title;
    TFieldType Column;
    int Size;
    Variant Other;           // stored in row 1
    Variant Value;           // stored in row 2 and given to the parameter
    TFieldType ParamType;
    std::string SqliteOther; // the same values for sqlite3
    std::string SqliteValue;
    Variant ParamValue = Variant(); // the parameter's value when it differs
};

std::string Repeat(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::vector<TValueCase> ValueCases()
{
    using T = TFieldType;
    const double day = EncodeDate(2024, 2, 29);
    const double otherDay = EncodeDate(1999, 12, 31);
    // A time is a fraction of a day, here 49530 of 86400 seconds, so adding it to day below gives
    // 13:45:30 on that date.
    const double time = EncodeTime(13, 45, 30, 0);
    const std::string s250 = Repeat("abcde", 50);
    const std::string o250 = Repeat("abcdf", 50);
    // The smallint, integer and word cases use limits of their types, such as -32768 and 65535,
    // and the float values are exact in binary, so equality does not depend on rounding. The bytes
    // value begins with a zero and would look empty if taken as zero-terminated text.
    return {
        {"string", T::ftString, 30, Variant("Oslo"), Variant("Paris"), T::ftString, "'Oslo'", "'Paris'"},
        {"non-ASCII string", T::ftString, 30, Variant("Zurich"), Variant("Zürich €"), T::ftString, "'Zurich'",
         "'Zürich €'"},
        {"string of 250", T::ftString, 250, Variant(o250), Variant(s250), T::ftString, SqlQuoted(o250),
         SqlQuoted(s250)},
        {"fixed char", T::ftFixedChar, 10, Variant("AB"), Variant("CD"), T::ftFixedChar, "'AB'", "'CD'"},
        {"wide string", T::ftString, 10, Variant("AB"), Variant("CD"), T::ftWideString, "'AB'", "'CD'"},
        {"smallint", T::ftSmallint, 0, Variant(-5), Variant(-32768), T::ftSmallint, "-5", "-32768"},
        {"integer", T::ftInteger, 0, Variant(7), Variant(2147483647), T::ftInteger, "7", "2147483647"},
        {"word", T::ftWord, 0, Variant(7), Variant(65535), T::ftWord, "7", "65535"},
        {"boolean", T::ftBoolean, 0, Variant(false), Variant(true), T::ftBoolean, "0", "1"},
        {"float", T::ftFloat, 0, Variant(0.25), Variant(-1234.5625), T::ftFloat, "0.25", "-1234.5625"},
        {"currency", T::ftCurrency, 0, Variant(1.5), Variant(99.75), T::ftCurrency, "1.5", "99.75"},
        {"BCD", T::ftBCD, 4, Variant(tavix::sys::StrToBcd("1.5")), Variant(tavix::sys::StrToBcd("12345.6789")),
         T::ftBCD, "'1.5'", "'12345.6789'"},
        {"date", T::ftDate, 0, Variant::FromDate(otherDay), Variant::FromDate(day), T::ftDate, "'1999-12-31'",
         "'2024-02-29'"},
        {"time", T::ftTime, 0, Variant::FromDate(EncodeTime(8, 0, 0, 0)), Variant::FromDate(time), T::ftTime,
         "'08:00:00'", "'13:45:30'"},
        {"date-time", T::ftDateTime, 0, Variant::FromDate(day), Variant::FromDate(day + time), T::ftDateTime,
         "'2024-02-29 00:00:00'", "'2024-02-29 13:45:30'"},
        {"large integer", T::ftLargeint, 0, Variant(5LL), Variant(9000000000000000007LL), T::ftLargeint, "5",
         "9000000000000000007"},
        {"bytes", T::ftBytes, 4, Variant::FromBytes({1, 2, 3, 4}), Variant::FromBytes({0, 255, 0, 9}), T::ftBytes,
         "X'01020304'", "X'00FF0009'"},
        // A NULL parameter: the engine holds NULL = NULL true, so it finds
        // the NULL row, which sqlite3 finds with IS.
        {"NULL", T::ftString, 30, Variant("Oslo"), Variant(), T::ftString, "'Oslo'", "NULL"},
        {"blanks only go as NULL", T::ftString, 30, Variant("Oslo"), Variant(), T::ftString, "'Oslo'", "NULL",
         Variant("    ")},
    };
}

class TarnQueryValues : public TQueryTest {};

TEST_F(TarnQueryValues, TypedParametersSelectTheRowsSqliteSelects)
{
    int number = 0;
    for (const TValueCase& c : ValueCases()) {
        const std::string table = "V" + std::to_string(++number);
        TTarnTable& values = MakeTable(table);
        values.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        values.FieldDefs().Add("V", c.Column, c.Size);
        values.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
        values.CreateTable();
        values.Open();
        values.AppendRecord({Variant(1), c.Other});
        values.AppendRecord({Variant(2), c.Value});
        values.AppendRecord({Variant(3), Variant()});
        values.Close();
        // V has no declared type here, so sqlite3 keeps each literal as written and converts
        // nothing when it compares.
        Sqlite("CREATE TABLE " + table + "(ID INTEGER, V);\nINSERT INTO " + table + " VALUES(1," + c.SqliteOther +
               "),(2," + c.SqliteValue + "),(3,NULL);\n");

        TTarnQuery& query = MakeQuery("SELECT ID FROM " + table + " WHERE V = :p ORDER BY ID", "q" + table);
        TParam& param = query.ParamByName("p");
        param.SetDataType(c.ParamType);
        // Only the blanks case has a ParamValue: its four blanks are bound and must find row 3,
        // the NULL row.
        param.SetValue(c.ParamValue.IsEmpty() ? c.Value : c.ParamValue);
        // Set again so that the case's type holds whatever assigning the value did to it.
        param.SetDataType(c.ParamType);
        // The NULL case is cleared outright; the blanks case is not, or its blanks would never be
        // put to the test.
        if (c.Value.IsClear() && c.ParamValue.IsEmpty())
            param.Clear();
        // A type the query refuses is reported by its title, and the remaining cases still run.
        try {
            query.Open();
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.Title << ": " << error.what();
            continue;
        }
        // Row 2 is expected for ordinary values and row 3 for the NULL ones; IS acts as = except
        // that NULL matches NULL.
        EXPECT_EQ(Column(query, "ID"),
                  SqliteLines("SELECT ID FROM " + table + " WHERE V IS " + c.SqliteValue + " ORDER BY ID;"))
            << c.Title;
        query.Close();
    }
}

TEST_F(TarnQueryValues, AMemoValueReachesTheStatementWhole)
{
    // A 1 MiB memo arrives at the statement's "?" node as a BLOB value with
    // all its text in the code page and a terminating zero.
    std::string memo;
    while (memo.size() < 1024 * 1024)
        memo += "Grüße aus Zürich, line " + std::to_string(memo.size()) + "\n";
    // The second parameter finds customer 12, so the result shows that the long value matched
    // nothing and did not spoil the other comparison.
    TTarnQuery& query = MakeQuery("SELECT ID FROM CUST WHERE NAME = :m OR NAME = :n ORDER BY ID");
    query.ParamByName("m").SetAsMemo(memo);
    query.ParamByName("n").SetAsMemo("Customer 12");
    query.Open();
    EXPECT_EQ(Column(query, "ID"), std::vector<std::string>{"12"});
    const auto& nodes = query.Statement()->Parameters;
    ASSERT_EQ(nodes.size(), 2u);
    std::string converted;
    // Builds the expected text with one byte per character: ü is C3 BC in UTF-8 and FC in the code
    // page, ß is C3 9F and DF. Dropping C3 and mapping the second byte is enough, as the memo has
    // no other non-ASCII characters.
    for (unsigned char c : memo)
        if (c != 0xC3)
            converted += char(c == 0xBC ? 0xFC : c == 0x9F ? 0xDF : c);
    ASSERT_EQ(nodes[0]->DataType, TEngineDataType::edtBlob);
    EXPECT_EQ(nodes[0]->SubType, TEngineSubType::estMemo);
    ASSERT_EQ(nodes[0]->Size, int32_t(converted.size() + 1));
    EXPECT_TRUE(std::string(nodes[0]->Value.begin(), nodes[0]->Value.begin() + nodes[0]->Size - 1) == converted);
    EXPECT_EQ(nodes[0]->Value[size_t(nodes[0]->Size - 1)], 0);
}

} // namespace
} // namespace tarn::test::query
