// Edge values of every common column type, read through the query dataset
// a few rows per block (so that blocks are read ahead and values come
// straight from the library's buffers), must be the values the server's own
// command-line client prints for the same statement: the widest and
// narrowest integers, unsigned ones, numerics long and short with their
// trailing places, dates at the ends of the calendar, texts, bytes, NULLs.
#include "access/ServerSupport.h"
#include "platform/access/core/SqlDataSet.h"
#include "platform/access/core/ValueText.h"
#include "platform/db/Field.h"
#include "platform/sys/Bcd.h"
#include "platform/sys/DateTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

using tavix::db::TFieldType;
using tavix::test::ServerKind;

// The mariadb client's batch output writes a tab, a line end, a NUL and a
// backslash as \t, \n, \0 and \\.
std::string Unescaped(const std::string& field)
{
    // A single pass from left to right, so the output of one escape is never read again as the
    // start of another: `\\t` becomes a backslash and a t, not a tab.
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash that ends the field has no partner and is kept as it stands, which also
        // keeps the read of the next character inside the text.
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        const char next = field[++i];
        // Any other character after a backslash stands for itself, and that covers the doubled
        // backslash.
        text += next == 't' ? '\t' : next == 'n' ? '\n' : next == '0' ? '\0' : next;
    }
    return text;
}

// Splits the client's output into rows at line ends and into fields at tabs. Only the mariadb
// client's output is unescaped, so a PostgreSQL value holding a real tab or line end would break
// the split.
std::vector<std::vector<std::string>> Lines(const std::string& output, ServerKind kind)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // What follows the last tab is a field too, even when empty: `1`, tab, tab gives "1", ""
        // and "".
        fields.push_back(line.substr(start));
        // Unescaping comes after the split, or a tab inside a value would pass for a separator.
        if (kind == ServerKind::MariaDB)
            for (std::string& field : fields)
                field = field == "NULL" ? field : Unescaped(field);
        rows.push_back(fields);
    }
    return rows;
}

// Two lower-case digits a byte, as psql writes them. The bytes are taken as unsigned because a
// negative char would be widened before printing: 0x80 would come out as ffffff80, cut to "ff".
std::string Hex(const std::string& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        text += digits;
    }
    return text;
}

// The field's value against the client's text of it, by the field's type.
void ExpectField(tavix::db::TField& field, const std::string& printed, ServerKind kind)
{
    SCOPED_TRACE("field " + field.FieldName() + ", printed '" + printed + "'");
    // The word NULL marks a null here, so the statements compared must not select a text that
    // reads "NULL".
    if (printed == "NULL") {
        EXPECT_TRUE(field.IsNull());
        return;
    }
    // A failed ASSERT leaves only this function; the caller goes on to the next field.
    ASSERT_FALSE(field.IsNull());
    switch (field.DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
        // The text is read in base ten, so a zero-filled 000042 equals 42. A number beyond the
        // signed 64-bit range would make stoll throw.
        EXPECT_EQ(field.AsLargeInt(), std::stoll(printed));
        break;
    case TFieldType::ftBCD: {
        tavix::sys::TBcd expected;
        ASSERT_TRUE(tavix::sys::TryStrToBcd(printed, expected));
        // The printed text is packed and written back by the same routine as the field's value, so
        // the client's own spelling of a number is not what is compared.
        EXPECT_EQ(tavix::sys::BcdToStr(field.AsBCD()), tavix::sys::BcdToStr(expected));
        break;
    }
    case TFieldType::ftFloat:
        // Compared without tolerance: the smallest double, 5e-324, must not arrive as zero.
        EXPECT_EQ(field.AsFloat(), std::strtod(printed.c_str(), nullptr));
        break;
    case TFieldType::ftDate: {
        int year, month, day;
        tavix::sys::DecodeDate(field.AsDateTime(), year, month, day);
        char text[16];
        // The year is padded to four digits, so year 1 gives "0001-01-01" as the clients print it.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
        EXPECT_EQ(text, printed);
        break;
    }
    case TFieldType::ftDateTime: {
        tavix::sys::TDateTime expected;
        ASSERT_TRUE(tavix::access::ParseIsoDateTime(printed, expected));
        EXPECT_EQ(field.AsDateTime(), expected);
        break;
    }
    case TFieldType::ftBoolean:
        // psql prints t or f, the mariadb client 1 or 0.
        EXPECT_EQ(field.AsBoolean(), printed == "t" || printed == "1");
        break;
    // For PostgreSQL the bytes 00 and ff must match `\x00ff`, and an empty value the bare `\x`.
    case TFieldType::ftBlob:
        // psql prints bytes as \x and hex digits, the mariadb client as they are.
        EXPECT_EQ(kind == ServerKind::PostgreSQL ? "\\x" + Hex(field.AsString()) : field.AsString(), printed);
        break;
    default:
        EXPECT_EQ(field.AsString(), printed);
        break;
    }
}

// Runs the statement twice, through the client and through the dataset, and compares by position.
// The statement therefore needs an ORDER BY that fixes the order of its rows.
void ExpectAsPrinted(ServerKind kind, const std::string& sql, int rows)
{
    auto connection = tavix::test::ConnectTo(kind);
    // psql prints a null as nothing by default, which would look the same as an empty text; the
    // mariadb client already writes NULL.
    const std::string nulls = kind == ServerKind::PostgreSQL ? "\\pset null NULL\n" : "";
    const auto printed = Lines(tavix::test::OracleQuery(kind, nulls + sql + ";"), kind);
    ASSERT_EQ(int(printed.size()), rows);
    tavix::access::TSqlQuery query;
    query.SetConnection(connection);
    // Seven rows come as blocks of 3, 3 and 1, five rows as 3 and 2, so both tests cross block
    // ends and finish on a short block.
    query.SetPacketRecords(3);
    query.SetSQL(sql);
    query.Open();
    int row = 0;
    for (; !query.Eof(); query.Next(), ++row) {
        // Stops a dataset that yields too many rows before `printed` is indexed past its end; too
        // few rows show in the count after the loop.
        ASSERT_LT(row, rows);
        SCOPED_TRACE("row " + std::to_string(row));
        ASSERT_EQ(int(printed[size_t(row)].size()), query.FieldCount());
        for (int f = 0; f < query.FieldCount(); ++f)
            ExpectField(*query.Fields()[f], printed[size_t(row)][size_t(f)], kind);
    }
    EXPECT_EQ(row, rows);
}

// The first row's typed literals give the columns their types, which later rows' bare literals and
// NULLs take on. The `line\tline` text holds a backslash and a t, not a tab, so it survives the
// split into fields.
TEST(ServerDatasourcesEdgeValues, PostgreSqlValuesAreWhatPsqlPrints)
{
    if (!tavix::test::ServerParams(ServerKind::PostgreSQL))
        GTEST_SKIP() << "PostgreSQL service not started";
    ExpectAsPrinted(
        ServerKind::PostgreSQL,
        "SELECT k, s, i, b, o, n, w, u, f, d, ts, bo, v, c, t, bin FROM (VALUES "
        "(1, smallint '-32768', integer '-2147483648', bigint '-9223372036854775808', oid '4294967295', "
        "numeric(12,3) '-123456789.125', numeric(38,30) '-0.000000000000000000000000000001', numeric '0', "
        "float8 '-1.7976931348623157e308', date '0001-01-01', timestamp '0001-01-01 00:00:00', true, "
        "varchar(10) '', char(4) 'ab', text 'line\\tline', bytea '\\x00ff'), "
        "(2, smallint '32767', integer '2147483647', bigint '9223372036854775807', oid '0', "
        "numeric(12,3) '0.500', numeric(38,30) '12345678.123456789012345678901234567890', "
        "numeric '123456789012345678901234567890.12345678901234567890', float8 '5e-324', date '9999-12-31', "
        "timestamp '9999-12-31 23:59:59.999', false, varchar(10) 'été', char(4) 'abcd', "
        "repeat('long ', 200), bytea '\\x'), "
        "(3, smallint '0', integer '0', bigint '0', oid '1', numeric(12,3) '-0.000', numeric(38,30) '1', "
        "numeric '-0.00000000000000000001', float8 '0.1', date '2024-02-29', timestamp '1899-12-30 00:00:00', "
        "NULL, NULL, NULL, NULL, NULL), "
        "(4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, true, 'x', 'y', '', bytea '\\x0a0d09'), "
        "(5, smallint '-1', integer '-1', bigint '-1', oid '2147483648', numeric(12,3) '999999999.999', "
        "numeric(38,30) '-99999999.999999999999999999999999999999', numeric '100', float8 '-0.000001', "
        "date '1899-12-30', timestamp '2000-02-29 12:34:56.5', false, 'v', 'w', 'z', bytea '\\x01'), "
        "(6, smallint '7', integer '8', bigint '9', oid '10', numeric(12,3) '11', numeric(38,30) '12', "
        "numeric '13', float8 '14', date '1600-03-01', timestamp '1600-03-01 06:00:00', true, 'a', 'b', 'c', "
        "bytea '\\x02'), "
        "(7, smallint '70', integer '80', bigint '90', oid '100', numeric(12,3) '110', numeric(38,30) '120', "
        "numeric '130', float8 '140', date '2000-01-01', timestamp '2000-01-01 00:00:00.001', true, 'a', 'b', "
        "'c', bytea '\\x03') "
        ") AS e(k, s, i, b, o, n, w, u, f, d, ts, bo, v, c, t, bin) ORDER BY k",
        7);
}

TEST(ServerDatasourcesEdgeValues, MariaDbValuesAreWhatTheClientPrints)
{
    if (!tavix::test::ServerParams(ServerKind::MariaDB))
        GTEST_SKIP() << "MariaDB service not started";
    auto connection = tavix::test::ConnectTo(ServerKind::MariaDB);
    // Clears a table left by a run that an exception ended before the final DROP.
    connection->ExecSQL("DROP TABLE IF EXISTS edge_values");
    // An ordinary table, not a temporary one, because the command-line client reads it from a
    // session of its own.
    connection->ExecSQL(
        "CREATE TABLE edge_values (k INT PRIMARY KEY, ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, "
        "su SMALLINT UNSIGNED, mi MEDIUMINT, mu MEDIUMINT UNSIGNED, i INT, iu INT UNSIGNED, b BIGINT, "
        "bu BIGINT UNSIGNED, z INT(6) ZEROFILL, y YEAR, n DECIMAL(12,3), w DECIMAL(65,30), d DATE, "
        "dt DATETIME(3), bo BOOLEAN, v VARCHAR(10), t TEXT, bin VARBINARY(8))");
    // The text's backslash is escaped for C++ and again for SQL: four in the source reach the
    // server as two and are stored as one. The client prints it doubled, and Unescaped makes it
    // one again. The unsigned BIGINT stops at 9223372036854775807, the most a signed 64-bit value
    // holds.
    connection->ExecSQL(
        "INSERT INTO edge_values VALUES "
        "(1, -128, 0, -32768, 0, -8388608, 0, -2147483648, 0, -9223372036854775808, 0, 0, 1901, "
        "-123456789.125, -0.000000000000000000000000000001, '1000-01-01', '1000-01-01 00:00:00', 0, '', "
        "'line\\\\tline', x'00ff'), "
        "(2, 127, 255, 32767, 65535, 8388607, 16777215, 2147483647, 4294967295, 9223372036854775807, "
        "9223372036854775807, 42, 2155, 0.500, 99999999999999999999999999999999999.999999999999999999999999999999, "
        "'9999-12-31', '9999-12-31 23:59:59.999', 1, 'été', REPEAT('long ', 200), x''), "
        "(3, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 999999, 2000, -0.000, 1, '2024-02-29', '2000-02-29 12:34:56.5', "
        "NULL, NULL, NULL, NULL), "
        "(4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        "1, 'x', '', x'0a0d09'), "
        "(5, -1, 200, -1, 40000, -1, 9000000, -1, 3000000000, -1, 5000000000, 7, 1999, 999999999.999, "
        "-12345.678, '1970-01-01', '1970-01-01 00:00:00.001', 0, 'v', 'w', x'01')");
    ExpectAsPrinted(ServerKind::MariaDB, "SELECT * FROM edge_values ORDER BY k", 5);
    connection->ExecSQL("DROP TABLE edge_values");
}

// An unsigned BIGINT above the signed range is refused with its text, as
// before: the dataset's Largeint cannot hold it.
TEST(ServerDatasourcesEdgeValues, MariaDbUnsignedAboveTheSignedRangeIsRefused)
{
    if (!tavix::test::ServerParams(ServerKind::MariaDB))
        GTEST_SKIP() << "MariaDB service not started";
    auto connection = tavix::test::ConnectTo(ServerKind::MariaDB);
    tavix::access::TSqlQuery query;
    query.SetConnection(connection);
    // The value is 2^64 - 1, while the signed range ends at 2^63 - 1.
    query.SetSQL("SELECT CAST(18446744073709551615 AS UNSIGNED) AS big");
    try {
        query.Open();
        // FAIL records the failure and returns without throwing, so the catch below cannot take it
        // for the expected refusal.
        FAIL() << "opened with " << query.FieldByName("big")->AsString();
    } catch (const std::exception& error) {
        // Only this part of the message is required, the value and the column's name included;
        // other text may surround it.
        EXPECT_NE(std::string(error.what()).find("'18446744073709551615' is not a valid value for column big"),
                  std::string::npos)
            << error.what();
    }
}

} // namespace
