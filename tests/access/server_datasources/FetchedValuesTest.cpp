// The query dataset stores each fetched value straight from the client
// library's buffers. What it holds must be what the rows of variants hold
// (those rows put into a dataset one by one, the way every reader fed it
// before), value for value, on each server: integers of every width, exact
// and approximate numbers, texts short and longer than a bound buffer,
// dates and times, Booleans, bytes and NULLs.
#include "access/ServerSupport.h"
#include "platform/access/Drivers.h"
#include "platform/access/core/SqlDataSet.h"
#include "platform/access/core/ValueText.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Bcd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using tavix::access::TSqlColumn;
using tavix::access::TSqlRow;
using tavix::db::TFieldType;
using tavix::sys::Variant;

// A dataset fed the way readers fed it before: one row of variants at a time.
class RowsOfVariants : public tavix::db::TCachedDataSet {
public:
    using TCachedDataSet::AppendFetchedRow;
    using TCachedDataSet::BeginFetchedRow;
    using TCachedDataSet::EndFetchedRow;
    using TCachedDataSet::FetchedBcd;
    using TCachedDataSet::FetchedBytes;
    using TCachedDataSet::FetchedDateTime;
    using TCachedDataSet::FetchedFloat;
    using TCachedDataSet::FetchedInteger;
    using TCachedDataSet::FetchedText;
    using TCachedDataSet::FetchedValue;
};

// Gives a statement's values to a RowsOfVariants through its in-place calls.
class DataSetSink : public tavix::access::TRowSink {
public:
    explicit DataSetSink(RowsOfVariants& dataSet) : dataSet_(dataSet) {}
    void BeginRow() override { dataSet_.BeginFetchedRow(); }
    void PutInteger(int column, int64_t value) override { dataSet_.FetchedInteger(column, value); }
    void PutFloat(int column, double value) override { dataSet_.FetchedFloat(column, value); }
    void PutBcd(int column, const tavix::sys::TBcd& value) override { dataSet_.FetchedBcd(column, value); }
    void PutDateTime(int column, tavix::sys::TDateTime value) override { dataSet_.FetchedDateTime(column, value); }
    void PutText(int column, std::string_view text) override { dataSet_.FetchedText(column, text); }
    void PutBytes(int column, std::string_view bytes) override { dataSet_.FetchedBytes(column, bytes); }
    void PutValue(int column, const Variant& value) override { dataSet_.FetchedValue(column, value); }
    void EndRow() override { dataSet_.EndFetchedRow(); }

private:
    RowsOfVariants& dataSet_;
};

void DefineFields(RowsOfVariants& dataSet, const std::vector<TSqlColumn>& columns)
{
    for (const TSqlColumn& column : columns) {
        auto& def = dataSet.FieldDefs().Add(column.Name, column.DataType, column.Size, column.Required);
        def.Precision = column.Precision;
    }
}

// The active records of both datasets hold the same values, field by field.
void ExpectSameRecord(tavix::db::TDataSet& actual, tavix::db::TDataSet& expected, int row)
{
    ASSERT_EQ(actual.FieldCount(), expected.FieldCount());
    for (int f = 0; f < actual.FieldCount(); ++f) {
        tavix::db::TField* a = actual.Fields()[f];
        tavix::db::TField* e = expected.Fields()[f];
        SCOPED_TRACE("row " + std::to_string(row) + ", field " + a->FieldName());
        ASSERT_EQ(a->DataType(), e->DataType());
        ASSERT_EQ(a->IsNull(), e->IsNull());
        if (e->IsNull())
            continue;
        switch (e->DataType()) {
        case TFieldType::ftFloat:
            EXPECT_EQ(a->AsFloat(), e->AsFloat());
            break;
        case TFieldType::ftBCD:
            EXPECT_EQ(tavix::sys::BcdToStr(a->AsBCD()), tavix::sys::BcdToStr(e->AsBCD()));
            break;
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime:
            EXPECT_EQ(a->AsDateTime(), e->AsDateTime());
            break;
        default:
            break;
        }
        EXPECT_EQ(a->AsString(), e->AsString());
    }
}

struct ServerCase {
    const char* name;
    const char* kind;       // as OpenSqlConnection names it
    const char* envPrefix;  // of build/services.env
    const char* sql;        // 20 rows, the first with g = -3
    // Texts the first row shows, by field, where the server's own value is
    // plain (the rest must only agree with the rows of variants).
    std::vector<std::pair<const char*, const char*>> firstRow;
};

const ServerCase Cases[] = {
    {"PostgreSQL", "postgresql", "TAVIX_PG_",
     "SELECT g::smallint AS s, g * 1000003 AS i, g::bigint * 3000000019 AS b, g / 8.0::float8 AS f, "
     "(g * 1234.567)::numeric(12,3) AS n, g / 7.0 AS u, ('v' || g)::varchar(10) AS v, "
     "repeat('long ', g * 20) AS t, DATE '2000-02-28' + g AS d, "
     "(TIME '10:00:00' + g * INTERVAL '61.5 seconds')::time AS tm, "
     "TIMESTAMP '1899-12-29 06:00:00' + g * INTERVAL '1 day 1 hour' AS ts, g % 2 = 0 AS bo, "
     "decode(lpad(to_hex(g + 3), 4, '0'), 'hex') AS bin, CASE WHEN g % 3 = 0 THEN NULL ELSE g END AS maybe "
     "FROM generate_series(-3, 16) g ORDER BY g",
     {{"s", "-3"}, {"i", "-3000009"}, {"b", "-9000000057"}, {"v", "v-3"}, {"t", ""}}},
    {"MariaDB", "mysql", "TAVIX_MARIADB_",
     "SELECT CAST(seq AS SIGNED) - 4 AS i, (CAST(seq AS SIGNED) - 4) * 3000000019 AS b, "
     "(CAST(seq AS SIGNED) - 4) / 8e0 AS f, CAST((CAST(seq AS SIGNED) - 4) * 1234.567 AS DECIMAL(12,3)) AS n, "
     "CONCAT('v', CAST(seq AS SIGNED) - 4) AS v, REPEAT('long ', seq * 20) AS t, "
     "DATE '2000-02-28' + INTERVAL seq DAY AS d, TIMESTAMP '2001-01-01 06:00:00' + INTERVAL seq HOUR AS ts, "
     "UNHEX(LPAD(HEX(seq), 4, '0')) AS bin, IF(seq % 3 = 0, NULL, seq) AS maybe FROM seq_1_to_20 ORDER BY seq",
     {{"i", "-3"}, {"b", "-9000000057"}, {"v", "v-3"}}},
    {"Firebird", "firebird", "TAVIX_FB_",
     "WITH RECURSIVE g AS (SELECT -3 AS n FROM RDB$DATABASE UNION ALL SELECT n + 1 FROM g WHERE n < 16) "
     "SELECT CAST(n AS SMALLINT) AS s, n * 1000003 AS i, CAST(n AS BIGINT) * 3000000019 AS b, n / 8e0 AS f, "
     "CAST(n * 1234.567 AS NUMERIC(12,3)) AS nu, CAST('v' || n AS VARCHAR(10)) AS v, "
     "CAST('c' || n AS CHAR(5)) AS c, DATEADD(n DAY TO DATE '2000-02-28') AS d, "
     "DATEADD(n * 3661 SECOND TO TIMESTAMP '1899-12-29 06:00:00') AS ts, n > 2 AS bo, "
     "CAST(IIF(MOD(n, 3) = 0, NULL, n) AS INTEGER) AS maybe FROM g ORDER BY n",
     {{"S", "-3"}, {"I", "-3000009"}, {"B", "-9000000057"}, {"NU", "-3703.701"}, {"V", "v-3"}, {"C", "c-3"}}},
};

class ServerDatasourcesFetchedValues : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ServerDatasourcesFetchedValues, DatasetHoldsWhatRowsOfVariantsHold)
{
    const ServerCase& server = GetParam();
    const std::string prefix = server.envPrefix;
    auto env = [&](const char* name) {
        const char* value = std::getenv((prefix + name).c_str());
        return std::string(value ? value : "");
    };
    if (env("HOST").empty())
        GTEST_SKIP() << server.name << " service not started";
    tavix::access::TConnectionParams params;
    params.Host = env("HOST");
    params.Port = std::atoi(env("PORT").c_str());
    params.User = env("USER");
    params.Password = env("PASSWORD");
    params.Database = env("DATABASE");
    auto connection = tavix::access::OpenSqlConnection(server.kind, params);

    // The rows of variants, read to their end first: a connection serves
    // one open result at a time.
    auto statement = connection->Prepare(server.sql);
    statement->Execute();
    std::vector<TSqlRow> rows;
    while (statement->Fetch(6, rows) > 0) {
    }
    ASSERT_EQ(rows.size(), 20u);
    RowsOfVariants expected;
    DefineFields(expected, statement->Columns());
    expected.CreateDataSet();
    for (const TSqlRow& row : rows)
        expected.AppendFetchedRow(row);
    statement.reset();

    tavix::access::TSqlQuery query;
    query.SetConnection(connection);
    // Blocks that end inside the rows and a last one that is short.
    query.SetPacketRecords(7);
    query.SetSQL(server.sql);
    query.Open();
    for (auto [field, text] : server.firstRow)
        EXPECT_EQ(query.FieldByName(field)->AsString(), text) << field;
    expected.First();
    int row = 0;
    for (; !query.Eof(); query.Next(), expected.Next(), ++row) {
        ASSERT_FALSE(expected.Eof());
        ExpectSameRecord(query, expected, row);
    }
    EXPECT_EQ(row, 20);
    EXPECT_TRUE(expected.Eof());
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerDatasourcesFetchedValues, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A value read from a text protocol is stored in place as the variant the
// same text makes would be stored: a table of types and texts, each put
// into one dataset as a variant and into another through a sink.
TEST(ServerDatasourcesFetchedText, StoresWhatTheVariantOfTheTextStores)
{
    using T = TFieldType;
    struct Case {
        T type;
        int size;
        const char* text;
    };
    const std::vector<Case> cases = {
        {T::ftSmallint, 0, "-32768"},        {T::ftSmallint, 0, "70000"},     {T::ftInteger, 0, "-2147483648"},
        {T::ftInteger, 0, "4294967297"},     {T::ftWord, 0, "65535"},         {T::ftLargeint, 0, "-9000000000000000001"},
        {T::ftFloat, 0, "0.1"},              {T::ftFloat, 0, "-1.5e300"},     {T::ftFloat, 0, "3.0000000000000004"},
        {T::ftBCD, 3, "-123456789.125"},     {T::ftBCD, 20, "0.14285714285714285714"},
        {T::ftBCD, 0, "100"},                {T::ftBoolean, 0, "t"},          {T::ftBoolean, 0, "0"},
        {T::ftDate, 0, "2024-02-29"},        {T::ftDate, 0, "0001-01-01"},    {T::ftTime, 0, "23:59:59.9996"},
        {T::ftTime, 0, "24:00:00"},          {T::ftDateTime, 0, "1899-12-29 06:00:00"},
        {T::ftDateTime, 0, "1600-03-01T12:30:00.25+02"},                      {T::ftString, 10, "\xc3\xa9t\xc3\xa9 'x'"},
        {T::ftString, 10, ""},               {T::ftMemo, 0, "line\r\nline\t\"quoted\""},
        {T::ftBlob, 0, "\x01\x00\xff"},      {T::ftFixedChar, 3, "ab "},
    };
    for (const Case& c : cases) {
        const std::string text(c.text, c.type == T::ftBlob ? 3 : std::strlen(c.text));
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        RowsOfVariants byVariant, inPlace;
        for (RowsOfVariants* dataSet : {&byVariant, &inPlace}) {
            auto& def = dataSet->FieldDefs().Add("F", c.type, c.size, false);
            def.Precision = c.type == T::ftBCD ? 32 : 0;
            dataSet->CreateDataSet();
        }
        byVariant.AppendFetchedRow({tavix::access::TextToValue(c.type, text, "F")});
        DataSetSink sink(inPlace);
        sink.BeginRow();
        tavix::access::PutTextValue(sink, 0, c.type, text, "F");
        sink.EndRow();
        byVariant.First();
        inPlace.First();
        ExpectSameRecord(inPlace, byVariant, 0);
        if (c.type == T::ftBlob || c.type == T::ftMemo) {
            EXPECT_EQ(inPlace.Fields()[0]->AsString(), text);
        }
    }
}

} // namespace

namespace {

// Keeps the last BCD a reader gave.
class BcdCatcher : public tavix::access::TRowSink {
public:
    void BeginRow() override {}
    void PutInteger(int, int64_t) override {}
    void PutFloat(int, double) override {}
    void PutBcd(int, const tavix::sys::TBcd& value) override { caught = value; }
    void PutDateTime(int, tavix::sys::TDateTime) override {}
    void PutText(int, std::string_view) override {}
    void PutBytes(int, std::string_view) override {}
    void PutValue(int, const Variant&) override {}
    void EndRow() override {}
    tavix::sys::TBcd caught;
};

} // namespace

// A numeric's text read in place packs to the very record TryStrToBcd packs,
// byte for byte: signs, zeros, trailing places, the widest values, those
// that must be rounded to fit, and texts that are no number at all.
TEST(ServerDatasourcesFetchedText, NumericTextsPackAsTryStrToBcdPacks)
{
    std::vector<std::string> texts = {
        "0", "-0", "0.000", "-0.000", "00012.3400", "1", "-1", "10", "100", "0.05", "-0.05", ".5", "-.5", "5.",
        "123456789.125", "-123456789.125", "0.14285714285714285714", "142857.142857142857142857142857",
        "99999999999999999999999999999999999999999999999999999999999999.5",
        "9999999999999999999999999999999999999999999999999999999999999999",
        "-9999999999999999999999999999999999999999999999999999999999999999",
        "99999999999999999999999999999999999999999999999999999999999999999",
        "0.000000000000000000000000000000000000000000000000000000000000001",
        "0.0000000000000000000000000000000000000000000000000000000000000001",
        "0.00000000000000000000000000000000000000000000000000000000000000015",
        "1.23456789012345678901234567890123456789012345678901234567890123456789",
        "-0.999999999999999999999999999999999999999999999999999999999999999999",
        std::string(140, '7'), "0." + std::string(140, '0') + "1", "1" + std::string(70, '0') + ".5",
        "", "-", ".", "-.", "1.2.3", "1e5", "+5", " 5", "5 ", "--5", "NaN", "Infinity", "12a",
    };
    // And a spread of the values numerics hold, of every length and scale.
    uint64_t seed = 90;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    for (int i = 0; i < 2000; ++i) {
        std::string text = next() % 3 == 0 ? "-" : "";
        const int integerDigits = int(next() % 40), places = int(next() % 40);
        for (int d = 0; d < integerDigits; ++d)
            text += char('0' + next() % (d == 0 ? 3 : 10));
        if (places > 0 || integerDigits == 0)
            text += ".";
        for (int d = 0; d < places; ++d)
            text += char('0' + (next() % 4 == 0 ? 0 : next() % 10));
        if (integerDigits == 0 && places == 0)
            text += "0";
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE("text '" + text + "'");
        tavix::sys::TBcd expected;
        const bool valid = tavix::sys::TryStrToBcd(text, expected);
        BcdCatcher sink;
        if (!valid) {
            EXPECT_THROW(tavix::access::PutTextValue(sink, 0, TFieldType::ftBCD, text, "F"), std::exception);
            continue;
        }
        tavix::access::PutTextValue(sink, 0, TFieldType::ftBCD, text, "F");
        EXPECT_EQ(std::memcmp(&sink.caught, &expected, sizeof expected), 0)
            << tavix::sys::BcdToStr(sink.caught) << " where " << tavix::sys::BcdToStr(expected);
    }
}
