// ADO type codes of ODBC SQL types, of the native catalogs' type names and
// of the recordsets' field types, and the UTF-16 text the wide connect hands
// the driver manager.
#include "platform/access/ado/Schema.h"
#include "platform/access/ado/TypeCodes.h"
#include "platform/access/odbc/WideText.h"

#include <QString>
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

using namespace tavix::access;

TEST(AppAdoTypes, OdbcTypesMapToAdoCodes)
{
    const std::pair<int, int> cases[] = {
        {SQL_CHAR, 129},         {SQL_VARCHAR, 200},       {SQL_LONGVARCHAR, 201},    {SQL_WCHAR, 130},
        {SQL_WVARCHAR, 202},     {SQL_WLONGVARCHAR, 203},  {SQL_DECIMAL, 131},        {SQL_NUMERIC, 131},
        {SQL_SMALLINT, 2},       {SQL_INTEGER, 3},         {SQL_REAL, 4},             {SQL_FLOAT, 5},
        {SQL_DOUBLE, 5},         {SQL_BIT, 11},            {SQL_TINYINT, 16},         {SQL_BIGINT, 20},
        {SQL_BINARY, 128},       {SQL_VARBINARY, 204},     {SQL_LONGVARBINARY, 205},  {SQL_TYPE_DATE, 133},
        {SQL_TYPE_TIME, 134},    {SQL_TYPE_TIMESTAMP, 135}, {SQL_GUID, 72},
        // No ADO counterpart: the ODBC code stays, which names no ADO type.
        {SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND}, {-150, -150},
    };
    for (const auto& [odbc, ado] : cases)
        EXPECT_EQ(ado::AdoTypeOfOdbc(odbc), ado) << odbc;
}

// Both automation servers' recordsets report Field.Type through this one
// table; the ADO importer reads integer, float, BLOB and text columns by it.
TEST(AppAdoTypes, FieldTypesMapToAdoCodes)
{
    using T = tavix::db::TFieldType;
    const std::pair<T, int> cases[] = {
        {T::ftString, 202},   {T::ftFixedChar, 130}, {T::ftMemo, 203},     {T::ftSmallint, 2},
        {T::ftInteger, 3},    {T::ftAutoInc, 3},     {T::ftLargeint, 20},  {T::ftFloat, 5},
        {T::ftCurrency, 6},   {T::ftBCD, 131},       {T::ftBoolean, 11},   {T::ftDate, 133},
        {T::ftTime, 134},     {T::ftDateTime, 135},  {T::ftBytes, 204},    {T::ftVarBytes, 204},
        {T::ftBlob, 205},     {T::ftGraphic, 205},   {T::ftUnknown, 202},
    };
    for (const auto& [type, code] : cases)
        EXPECT_EQ(ado::AdoTypeOfField(type), code) << int(type);
}

TEST(AppAdoTypes, NativeTypeNamesMapToAdoCodes)
{
    const std::pair<const char*, int> cases[] = {
        {"integer", 3}, {"INT(11)", 3}, {"character varying", 202}, {"varchar(40)", 202}, {"text", 203},
        {"double precision", 5}, {"numeric", 131}, {"timestamp without time zone", 135}, {"bytea", 205},
        {"boolean", 11}, {"uuid", 72}, {"interval", -1}, {"point", -1}, {"USER-DEFINED", -1}, {"", -1},
    };
    for (const auto& [name, ado] : cases)
        EXPECT_EQ(ado::AdoTypeOfName(name), ado) << name;
}

TEST(AppAdoTypes, WideConnectTextIsUtf16)
{
    const char* cases[] = {"DSN=tavix_pg", "PWD=Zürich", "UID=čeněk;X=日本", "E=😀", ""};
    for (const char* text : cases) {
        const std::u16string wide = odbc::Utf8ToUtf16(text);
        EXPECT_EQ(QString::fromStdU16String(wide), QString::fromUtf8(text)) << text;
        EXPECT_EQ(odbc::Utf16ToUtf8(reinterpret_cast<const char*>(wide.data()), wide.size() * 2), text);
    }
    // Malformed UTF-8: a replacement character per bad byte, nothing dropped silently.
    EXPECT_EQ(odbc::Utf8ToUtf16("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(odbc::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(odbc::Utf8ToUtf16("\xED\xA0\x80x"), u"\uFFFD\uFFFD\uFFFDx");
}
