// Building ADO's schema rowsets: from the ODBC catalog calls on the ODBC
// route, from the binding's own catalog on a native route.
#include "platform/access/ado/Schema.h"

#include "platform/access/ado/AdoMessages.h"
#include "platform/access/ado/TypeCodes.h"
#include "platform/db/DBError.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace tavix::access::ado {

namespace {

using T = tavix::db::TFieldType;
using Text = std::optional<std::string>;

// Column definitions: a name and a type each, "s" text, "i" integer,
// "l" 64-bit, "b" Boolean.
struct ColumnSpec {
    const char* name;
    // BuildSchemaRowset tests for 's', 'i' and 'l' and takes whatever else stands here as Boolean,
    // so a new letter needs a branch there too.
    char type;
};

struct RowsetSpec {
    // The order is binding: the row builders below fill their cells by these positions, and
    // BuildSchemaRowset finds a restricted cell by its column's position. Inserting a column means
    // shifting the cells in both the ODBC and the native builder.
    std::vector<ColumnSpec> columns;
    // The columns the restrictions apply to, by position.
    std::vector<const char*> restrictions;
};

// Each description is built once, on first use, and handed out by reference for the life of the
// program. Every name in a restriction list must also occur among that rowset's columns, since
// BuildSchemaRowset looks it up there and uses the position found without testing for a miss.
const RowsetSpec& Spec(TSchemaInfo schema)
{
    static const RowsetSpec columns{
        {{"TABLE_CATALOG", 's'}, {"TABLE_SCHEMA", 's'}, {"TABLE_NAME", 's'}, {"COLUMN_NAME", 's'},
         {"COLUMN_GUID", 's'}, {"COLUMN_PROPID", 'i'}, {"ORDINAL_POSITION", 'i'}, {"COLUMN_HASDEFAULT", 'b'},
         {"COLUMN_DEFAULT", 's'}, {"COLUMN_FLAGS", 'i'}, {"IS_NULLABLE", 'b'}, {"DATA_TYPE", 'i'}, {"TYPE_GUID", 's'},
         {"CHARACTER_MAXIMUM_LENGTH", 'i'}, {"CHARACTER_OCTET_LENGTH", 'i'}, {"NUMERIC_PRECISION", 'i'},
         {"NUMERIC_SCALE", 'i'}, {"DATETIME_PRECISION", 'i'}, {"CHARACTER_SET_CATALOG", 's'},
         {"CHARACTER_SET_SCHEMA", 's'}, {"CHARACTER_SET_NAME", 's'}, {"COLLATION_CATALOG", 's'},
         {"COLLATION_SCHEMA", 's'}, {"COLLATION_NAME", 's'}, {"DOMAIN_CATALOG", 's'}, {"DOMAIN_SCHEMA", 's'},
         {"DOMAIN_NAME", 's'}, {"DESCRIPTION", 's'}},
        {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"}};
    // The restriction order is not the column order: the index name is at position 2, the type at
    // 3 and the table name at 4, while the rowset has TABLE_NAME in column 2. Callers that pass
    // the table at position 2, as for siColumns, would restrict the index name instead.
    static const RowsetSpec indexes{
        {{"TABLE_CATALOG", 's'}, {"TABLE_SCHEMA", 's'}, {"TABLE_NAME", 's'}, {"INDEX_CATALOG", 's'},
         {"INDEX_SCHEMA", 's'}, {"INDEX_NAME", 's'}, {"PRIMARY_KEY", 'b'}, {"UNIQUE", 'b'}, {"CLUSTERED", 'b'},
         {"TYPE", 'i'}, {"FILL_FACTOR", 'i'}, {"INITIAL_SIZE", 'i'}, {"NULLS", 'i'}, {"SORT_BOOKMARKS", 'b'},
         {"AUTO_UPDATE", 'b'}, {"NULL_COLLATION", 'i'}, {"ORDINAL_POSITION", 'i'}, {"COLUMN_NAME", 's'},
         {"COLUMN_GUID", 's'}, {"COLUMN_PROPID", 'i'}, {"COLLATION", 'i'}, {"CARDINALITY", 'l'}, {"PAGES", 'i'},
         {"FILTER_CONDITION", 's'}, {"INTEGRATED", 'b'}},
        {"TABLE_CATALOG", "TABLE_SCHEMA", "INDEX_NAME", "TYPE", "TABLE_NAME"}};
    static const RowsetSpec checks{{{"CONSTRAINT_CATALOG", 's'}, {"CONSTRAINT_SCHEMA", 's'}, {"CONSTRAINT_NAME", 's'},
                                    {"CHECK_CLAUSE", 's'}, {"DESCRIPTION", 's'}},
                                   {"CONSTRAINT_CATALOG", "CONSTRAINT_SCHEMA", "CONSTRAINT_NAME"}};
    static const RowsetSpec asserts{{{"CONSTRAINT_CATALOG", 's'}, {"CONSTRAINT_SCHEMA", 's'}, {"CONSTRAINT_NAME", 's'},
                                     {"IS_DEFERRABLE", 'b'}, {"INITIALLY_DEFERRED", 'b'}, {"DESCRIPTION", 's'}},
                                    {"CONSTRAINT_CATALOG", "CONSTRAINT_SCHEMA", "CONSTRAINT_NAME"}};
    static const RowsetSpec privileges{{{"GRANTOR", 's'}, {"GRANTEE", 's'}, {"TABLE_CATALOG", 's'},
                                        {"TABLE_SCHEMA", 's'}, {"TABLE_NAME", 's'}, {"PRIVILEGE_TYPE", 's'},
                                        {"IS_GRANTABLE", 'b'}},
                                       {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "PRIVILEGE_TYPE", "GRANTOR",
                                        "GRANTEE"}};
    static const RowsetSpec catalogs{{{"CATALOG_NAME", 's'}, {"DESCRIPTION", 's'}}, {"CATALOG_NAME"}};
    static const RowsetSpec characterSets{{{"CHARACTER_SET_CATALOG", 's'}, {"CHARACTER_SET_SCHEMA", 's'},
                                           {"CHARACTER_SET_NAME", 's'}, {"FORM_OF_USE", 's'},
                                           {"NUMBER_OF_CHARACTERS", 'l'}, {"DEFAULT_COLLATE_CATALOG", 's'},
                                           {"DEFAULT_COLLATE_SCHEMA", 's'}, {"DEFAULT_COLLATE_NAME", 's'}},
                                          {"CHARACTER_SET_CATALOG", "CHARACTER_SET_SCHEMA", "CHARACTER_SET_NAME"}};
    switch (schema) {
    case TSchemaInfo::siColumns: return columns;
    case TSchemaInfo::siIndexes: return indexes;
    case TSchemaInfo::siCheckConstraints: return checks;
    case TSchemaInfo::siAsserts: return asserts;
    case TSchemaInfo::siTablePrivileges: return privileges;
    case TSchemaInfo::siCatalogs: return catalogs;
    case TSchemaInfo::siCharacterSets: return characterSets;
    }
    // Reached when the value is none of the cases above, for instance an integer cast to
    // TSchemaInfo.
    tavix::db::DatabaseError(msgNotCapable);
}

[[noreturn]] void NotCapable()
{
    tavix::db::DatabaseError(msgNotCapable);
}

// Absent text becomes Null, while text that is present but empty stays an empty string.
Variant TextValue(const Text& text)
{
    return text ? Variant(*text) : Variant::Null();
}

// Absent and empty text both become Null, so a figure the driver leaves out does not appear as 0.
// Text that does not start with a number still gives 0, as atoi does.
Variant IntValue(const Text& text)
{
    if (!text || text->empty())
        return Variant::Null();
    return Variant(std::atoi(text->c_str()));
}

// The binary types count as text here because OdbcColumns reports their size in the two CHARACTER_
// length columns, and ColumnFlags needs the same split between fixed and variable length.
bool IsTextType(int sqlType)
{
    switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return true;
    default: return false;
    }
}

bool IsNumericType(int sqlType)
{
    switch (sqlType) {
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_SMALLINT: case SQL_INTEGER: case SQL_REAL: case SQL_FLOAT:
    case SQL_DOUBLE: case SQL_TINYINT: case SQL_BIGINT: return true;
    default: return false;
    }
}

// OLE DB column flags of a column: may be null, fixed length, long.
int ColumnFlags(int sqlType, bool nullable)
{
    constexpr int isFixedLength = 0x10, isNullable = 0x20, mayBeNull = 0x40, isLong = 0x80;
    // A nullable column gets both null bits, 0x20 | 0x40 = 0x60. A nullable SQL_INTEGER thus ends
    // as 0x70, a nullable SQL_VARCHAR as 0x60, and a SQL_LONGVARCHAR that refuses nulls as 0x80.
    int flags = nullable ? isNullable | mayBeNull : 0;
    // The variable-length types that are not long, such as SQL_VARCHAR and SQL_VARBINARY, pass
    // both tests without gaining a flag.
    if (sqlType == SQL_LONGVARCHAR || sqlType == SQL_WLONGVARCHAR || sqlType == SQL_LONGVARBINARY)
        flags |= isLong;
    else if (!IsTextType(sqlType) || sqlType == SQL_CHAR || sqlType == SQL_WCHAR || sqlType == SQL_BINARY)
        flags |= isFixedLength;
    return flags;
}

std::vector<std::string> AllTables(TSqlConnection& connection)
{
    std::vector<std::string> tables = connection.TableNames(true);
    // std::unique drops only neighbouring duplicates, so the sort has to come first. It also makes
    // the index and column rows come out in order of table name.
    std::sort(tables.begin(), tables.end());
    tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
    return tables;
}

// The table name the rowset is restricted to, or "" for every table.
std::string TableRestriction(const RowsetSpec& spec, const std::vector<Variant>& restrictions)
{
    // The position of TABLE_NAME depends on the rowset, 2 for columns and 4 for indexes, so it is
    // looked up by name. A rowset without such a restriction, like siCatalogs, ends with "".
    for (size_t i = 0; i < spec.restrictions.size() && i < restrictions.size(); ++i)
        if (std::string(spec.restrictions[i]) == "TABLE_NAME" && !restrictions[i].IsEmpty()
            && !restrictions[i].IsNull())
            return restrictions[i].AsString(); // "" when given empty: every table
    return {};
}

// --- ODBC route ---

std::vector<std::vector<Variant>> OdbcColumns(TSqlConnection& connection, const std::string& table)
{
    // SQLColumns: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, DATA_TYPE,
    // TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX,
    // NULLABLE, REMARKS, COLUMN_DEF, SQL_DATA_TYPE, SQL_DATETIME_SUB,
    // CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE.
    const odbc::TOdbcCatalog catalog = odbc::CatalogCall(connection, odbc::TOdbcCatalogCall::ccColumns, table);
    std::vector<std::vector<Variant>> rows;
    for (const auto& row : catalog.Rows) {
        // A row shorter than the standard layout reads as absent text past its end, so missing
        // trailing columns turn into Null or the defaults below.
        auto at = [&](size_t index) { return index < row.size() ? row[index] : Text(); };
        const int sqlType = std::atoi(at(4).value_or("0").c_str());
        // Only "0" means that nulls are refused. Both "1" and "2" (nullability unknown) count as
        // nullable, and so does a missing value.
        const bool nullable = at(10).value_or("1") != "0";
        const bool text = IsTextType(sqlType), numeric = IsNumericType(sqlType);
        const bool dateTime = sqlType == SQL_TYPE_TIMESTAMP || sqlType == SQL_TYPE_TIME || sqlType == SQL_TIMESTAMP;
        // The 28 cells follow the siColumns list. COLUMN_SIZE and DECIMAL_DIGITS go to different
        // cells by type: DECIMAL(10,2) puts 10 in NUMERIC_PRECISION and 2 in NUMERIC_SCALE, a
        // VARCHAR of 40 puts 40 in CHARACTER_MAXIMUM_LENGTH and leaves both numeric cells Null,
        // and a timestamp uses its digits as DATETIME_PRECISION. COLUMN_HASDEFAULT is true exactly
        // when the driver gave a COLUMN_DEF value.
        rows.push_back({TextValue(at(0)), TextValue(at(1)), TextValue(at(2)), TextValue(at(3)), Variant::Null(),
                        Variant::Null(), IntValue(at(16)), Variant(at(12).has_value()), TextValue(at(12)),
                        Variant(ColumnFlags(sqlType, nullable)), Variant(nullable), Variant(AdoTypeOfOdbc(sqlType)),
                        Variant::Null(), text ? IntValue(at(6)) : Variant::Null(),
                        text ? IntValue(at(15)) : Variant::Null(), numeric ? IntValue(at(6)) : Variant::Null(),
                        numeric ? IntValue(at(8)) : Variant::Null(), dateTime ? IntValue(at(8)) : Variant::Null(),
                        Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
                        Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), TextValue(at(11))});
    }
    return rows;
}

std::vector<std::vector<Variant>> OdbcIndexes(TSqlConnection& connection, const std::string& onlyTable)
{
    std::vector<std::vector<Variant>> rows;
    // SQLStatistics works on one named table and takes no pattern, so an unrestricted request is
    // answered by one call for each table, plus a primary key lookup for each.
    const std::vector<std::string> tables = onlyTable.empty() ? AllTables(connection) : std::vector{onlyTable};
    for (const std::string& table : tables) {
        // SQLStatistics: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, NON_UNIQUE,
        // INDEX_QUALIFIER, INDEX_NAME, TYPE, ORDINAL_POSITION, COLUMN_NAME,
        // ASC_OR_DESC, CARDINALITY, PAGES, FILTER_CONDITION.
        const odbc::TOdbcCatalog catalog = odbc::CatalogCall(connection, odbc::TOdbcCatalogCall::ccStatistics, table);
        const std::vector<std::string> key = connection.PrimaryKey(table);
        for (const auto& row : catalog.Rows) {
            auto at = [&](size_t index) { return index < row.size() ? row[index] : Text(); };
            const std::string index = at(5).value_or("");
            std::vector<std::string> columns;
            // Collects the columns of the index this row belongs to, in catalog order, by going
            // through all rows of the table again. Every row of a multi-column index therefore
            // compares the same full list with the key. The size test covers both subscripts, 5
            // and 8.
            for (const auto& other : catalog.Rows)
                if (other.size() > 8 && other[5].value_or("") == index)
                    columns.push_back(other[8].value_or(""));
            // The catalog column is NON_UNIQUE, so "0" means unique. A missing value is read as
            // not unique.
            const bool unique = at(3).value_or("1") == "0";
            // A missing type defaults to "3", SQL_INDEX_OTHER, and so becomes 4 below. A clustered
            // index, type 1, is reported as a B-tree with CLUSTERED set.
            const int type = std::atoi(at(6).value_or("3").c_str());
            // OLE DB index types: 1 B-tree, 2 hash, 4 other.
            const int indexType = type == SQL_INDEX_HASHED ? 2 : type == SQL_INDEX_OTHER ? 4 : 1;
            const std::string order = at(9).value_or("");
            // SQLStatistics does not mark the primary key, so PRIMARY_KEY is inferred: the index
            // must be unique and its columns must equal the key in the same order. With the key
            // (order_id, line_no), a unique index on (order_id, line_no) qualifies and one on
            // (line_no, order_id) does not. The table must have a key at all, or PRIMARY_KEY stays
            // false. COLLATION is 1 for ascending, 2 for descending and Null when the driver names
            // no order.
            rows.push_back({TextValue(at(0)), TextValue(at(1)), TextValue(at(2)), TextValue(at(0)), TextValue(at(4)),
                            TextValue(at(5)), Variant(unique && !key.empty() && columns == key), Variant(unique),
                            Variant(type == SQL_INDEX_CLUSTERED), Variant(indexType), Variant::Null(), Variant::Null(),
                            Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), IntValue(at(7)),
                            TextValue(at(8)), Variant::Null(), Variant::Null(),
                            order == "A" ? Variant(1) : order == "D" ? Variant(2) : Variant::Null(),
                            at(10) ? Variant(int64_t(std::atoll(at(10)->c_str()))) : Variant::Null(), IntValue(at(11)),
                            TextValue(at(12)), Variant::Null()});
        }
    }
    return rows;
}

std::vector<std::vector<Variant>> OdbcPrivileges(TSqlConnection& connection, const std::string& table)
{
    // SQLTablePrivileges: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, GRANTOR,
    // GRANTEE, PRIVILEGE, IS_GRANTABLE.
    const odbc::TOdbcCatalog catalog = odbc::CatalogCall(connection, odbc::TOdbcCatalogCall::ccTablePrivileges, table);
    std::vector<std::vector<Variant>> rows;
    for (const auto& row : catalog.Rows) {
        auto at = [&](size_t index) { return index < row.size() ? row[index] : Text(); };
        // ODBC lists the table before the grantor and grantee, the rowset lists it after them,
        // hence the reordering. IS_GRANTABLE is Null when the driver does not say, and otherwise
        // true only for "YES".
        rows.push_back({TextValue(at(3)), TextValue(at(4)), TextValue(at(0)), TextValue(at(1)), TextValue(at(2)),
                        TextValue(at(5)), at(6) ? Variant(*at(6) == "YES") : Variant::Null()});
    }
    return rows;
}

std::vector<std::vector<Variant>> OdbcCatalogs(TSqlConnection& connection)
{
    const odbc::TOdbcCatalog catalog = odbc::CatalogCall(connection, odbc::TOdbcCatalogCall::ccCatalogs, "");
    std::vector<std::vector<Variant>> rows;
    // Rows without a catalog name are dropped; DESCRIPTION is Null because only the name is taken
    // from the call.
    for (const auto& row : catalog.Rows)
        if (!row.empty() && row[0])
            rows.push_back({Variant(*row[0]), Variant::Null()});
    return rows;
}

// --- native routes: the binding's catalog statements ---

std::vector<std::vector<Variant>> NativeColumns(TSqlConnection& connection, const std::string& onlyTable)
{
    std::vector<std::vector<Variant>> rows;
    const std::vector<std::string> tables = onlyTable.empty() ? AllTables(connection) : std::vector{onlyTable};
    for (const std::string& table : tables) {
        // "name", "type", "size", "scale", "nullable" ('YES'/'NO')
        int position = 0;
        // The dialect's statement takes the table name as its one parameter, so an unrestricted
        // request runs it once per table. The code below relies on the five result columns coming
        // in the order given above.
        for (const TSqlRow& column : connection.Query(connection.Dialect().ColumnsSql(), {Variant(table)})) {
            const int type = AdoTypeOfName(column[1].AsString());
            const bool nullable = column[4].AsString() == "YES";
            const bool text = type == adVarChar || type == adVarWChar || type == adChar || type == adWChar
                    || type == adLongVarChar || type == adLongVarWChar;
            // The row starts as 28 Nulls, one for each siColumns column, and only the cells the
            // binding can fill are set by position. Catalog and schema stay Null, and the size
            // must grow with the column list.
            std::vector<Variant> row(28, Variant::Null());
            row[2] = Variant(table);
            row[3] = column[0];
            // The statement's results carry no position, so columns are numbered from 1 in the
            // order they arrive, starting afresh for each table.
            row[6] = Variant(++position);
            row[7] = Variant(false);
            row[10] = Variant(nullable);
            row[11] = Variant(type);
            // Text puts its size in CHARACTER_MAXIMUM_LENGTH, other types in NUMERIC_PRECISION: a
            // varchar of 40 sets cell 13 to 40, while numeric(10,2) sets cell 15 to 10 and cell 16
            // to 2. A type name AdoTypeOfName does not know has code -1 and takes the second way.
            if (text)
                row[13] = column[2];
            else if (!column[2].IsNull())
                row[15] = column[2];
            if (!text && !column[3].IsNull())
                row[16] = column[3];
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::vector<std::vector<Variant>> NativeIndexes(TSqlConnection& connection, const std::string& onlyTable)
{
    std::vector<std::vector<Variant>> rows;
    const std::vector<std::string> tables = onlyTable.empty() ? AllTables(connection) : std::vector{onlyTable};
    for (const std::string& table : tables) {
        // index name, column name, unique, primary; by index, then position
        std::string previous;
        int position = 0;
        for (const TSqlRow& column : connection.IndexColumns(table)) {
            const std::string index = column[0].AsString();
            // Counts the columns within one index, which works only while the rows of an index
            // stay together. Rows for (a, x), (a, y), (b, x) get the positions 1, 2, 1.
            position = index == previous ? position + 1 : 1;
            previous = index;
            std::vector<Variant> row(25, Variant::Null());
            row[2] = Variant(table);
            row[5] = column[0];
            // The binding gives unique before primary, the rowset wants PRIMARY_KEY before UNIQUE,
            // so source cells 3 and 2 are crossed here.
            row[6] = Variant(column[3].AsBoolean());
            row[7] = Variant(column[2].AsBoolean());
            // IndexColumns gives no storage details, so every native index is reported as an
            // unclustered B-tree, type 1.
            row[8] = Variant(false);
            row[9] = Variant(1);
            row[16] = Variant(position);
            row[17] = column[1];
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

bool Matches(const Variant& value, const Variant& restriction)
{
    if (restriction.IsEmpty() || restriction.IsNull() || restriction.AsString().empty())
        return true;
    // A restriction that asks for something never matches Null. As the native builders leave
    // catalog and schema Null, restricting either of them on a native route leaves no rows.
    if (value.IsNull() || value.IsEmpty())
        return false;
    // Both sides are compared as text, so a numeric cell such as the index TYPE can be matched by
    // a number or by its digits. Case matters.
    return value.AsString() == restriction.AsString();
}

} // namespace

int AdoTypeOfOdbc(int sqlType)
{
    switch (sqlType) {
    case SQL_CHAR: return adChar;
    case SQL_VARCHAR: return adVarChar;
    case SQL_LONGVARCHAR: return adLongVarChar;
    case SQL_WCHAR: return adWChar;
    case SQL_WVARCHAR: return adVarWChar;
    case SQL_WLONGVARCHAR: return adLongVarWChar;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return adNumeric;
    case SQL_SMALLINT: return adSmallInt;
    case SQL_INTEGER: return adInteger;
    case SQL_REAL: return adSingle;
    // ODBC's FLOAT is a double-precision type, so it joins DOUBLE; only REAL is single.
    case SQL_FLOAT:
    case SQL_DOUBLE: return adDouble;
    case SQL_BIT: return adBoolean;
    case SQL_TINYINT: return adTinyInt;
    case SQL_BIGINT: return adBigInt;
    case SQL_BINARY: return adBinary;
    case SQL_VARBINARY: return adVarBinary;
    case SQL_LONGVARBINARY: return adLongVarBinary;
    // The ODBC 2 and ODBC 3 codes for dates, times and timestamps are both accepted, since a
    // driver may report either.
    case SQL_DATE:
    case SQL_TYPE_DATE: return adDBDate;
    case SQL_TIME:
    case SQL_TYPE_TIME: return adDBTime;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return adDBTimeStamp;
    case SQL_GUID: return adGUID;
    default: return sqlType;
    }
}

int AdoTypeOfName(const std::string& typeName)
{
    std::string name;
    // Reduces the name to what the table below holds: everything from the first parenthesis on is
    // cut, letters are lowered and trailing spaces removed. "INT(11)" becomes "int", and
    // "timestamp(6) without time zone" becomes "timestamp", which still finds the right code.
    // Without a parenthesis the whole name must match, so "int unsigned" gives -1.
    for (char c : typeName) {
        if (c == '(')
            break;
        name += char(std::tolower(static_cast<unsigned char>(c)));
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    struct Entry {
        const char* name;
        int type;
    };
    // Names must be entered in lower case and without a length, or the exact comparison below
    // cannot find them. Character types map to the wide codes here, whereas AdoTypeOfOdbc keeps
    // narrow and wide apart.
    static const Entry entries[] = {
        {"smallint", adSmallInt}, {"int2", adSmallInt}, {"integer", adInteger}, {"int", adInteger},
        {"int4", adInteger}, {"mediumint", adInteger}, {"bigint", adBigInt}, {"int8", adBigInt},
        {"tinyint", adTinyInt}, {"real", adSingle}, {"float4", adSingle}, {"float", adDouble},
        {"double precision", adDouble}, {"double", adDouble}, {"float8", adDouble}, {"money", adCurrency},
        {"numeric", adNumeric}, {"decimal", adNumeric}, {"boolean", adBoolean}, {"bool", adBoolean},
        {"bit", adBoolean}, {"character varying", adVarWChar}, {"varchar", adVarWChar}, {"character", adWChar},
        {"char", adWChar}, {"bpchar", adWChar}, {"text", adLongVarWChar}, {"mediumtext", adLongVarWChar},
        {"longtext", adLongVarWChar}, {"tinytext", adVarWChar}, {"bytea", adLongVarBinary},
        {"blob", adLongVarBinary}, {"longblob", adLongVarBinary}, {"mediumblob", adLongVarBinary},
        {"varbinary", adVarBinary}, {"binary", adBinary}, {"date", adDBDate}, {"time", adDBTime},
        {"time without time zone", adDBTime}, {"timestamp", adDBTimeStamp},
        {"timestamp without time zone", adDBTimeStamp}, {"timestamp with time zone", adDBTimeStamp},
        {"datetime", adDBTimeStamp}, {"uuid", adGUID},
    };
    for (const Entry& entry : entries)
        if (name == entry.name)
            return entry.type;
    return -1;
}

// Works in three steps: refuse what cannot be served, let the route's builder fetch full rows,
// then filter them by every restriction. Only the table name narrows the fetch itself; the other
// restrictions take effect afterwards.
TSchemaRowset BuildSchemaRowset(TSqlConnection& connection, const TAdoRoute& route, TSchemaInfo schema,
                                const std::vector<Variant>& restrictions)
{
    const RowsetSpec& spec = Spec(schema);
    // siCatalogs has one restriction, so a list of two is accepted while the second is empty and
    // refused once it holds text. Checking first means that no catalog call is made for a request
    // that will fail.
    for (size_t i = spec.restrictions.size(); i < restrictions.size(); ++i)
        if (!restrictions[i].IsEmpty() && !restrictions[i].IsNull() && !restrictions[i].AsString().empty())
            NotCapable();
    const std::string table = TableRestriction(spec, restrictions);
    std::vector<std::vector<Variant>> rows;
    const bool odbcRoute = route.Kind == TAdoRouteKind::arOdbc;
    switch (schema) {
    case TSchemaInfo::siColumns:
        rows = odbcRoute ? OdbcColumns(connection, table) : NativeColumns(connection, table);
        break;
    case TSchemaInfo::siIndexes:
        rows = odbcRoute ? OdbcIndexes(connection, table) : NativeIndexes(connection, table);
        break;
    case TSchemaInfo::siTablePrivileges:
        if (!odbcRoute)
            NotCapable();
        rows = OdbcPrivileges(connection, table);
        break;
    case TSchemaInfo::siCatalogs:
        if (!odbcRoute)
            NotCapable();
        rows = OdbcCatalogs(connection);
        break;
    default:
        // Check constraints, assertions and character sets have no catalog
        // call in ODBC nor in the native bindings' catalogs.
        NotCapable();
    }
    TSchemaRowset rowset;
    for (const ColumnSpec& column : spec.columns)
        rowset.Columns.push_back({column.name, column.type == 's' ? T::ftString
                                          : column.type == 'i' ? T::ftInteger
                                          : column.type == 'l' ? T::ftLargeint
                                                               : T::ftBoolean});
    // The table name is checked again here, so a row the catalog returned for another table is
    // still dropped. Each restriction is translated from its own position to a cell: for
    // siIndexes, position 3 is TYPE and leads to cell 9.
    for (auto& row : rows) {
        bool keep = true;
        for (size_t i = 0; i < spec.restrictions.size() && i < restrictions.size() && keep; ++i) {
            const auto column = std::find_if(spec.columns.begin(), spec.columns.end(), [&](const ColumnSpec& c) {
                return std::string(c.name) == spec.restrictions[i];
            });
            keep = Matches(row[size_t(column - spec.columns.begin())], restrictions[i]);
        }
        if (keep)
            rowset.Rows.push_back(std::move(row));
    }
    return rowset;
}

} // namespace tavix::access::ado
