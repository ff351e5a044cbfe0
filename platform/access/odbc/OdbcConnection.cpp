// Connections and statements over the driver manager: statements are
// prepared and described before they run, values are bound as parameters,
// rows are read column by column with SQLGetData (wide text converted to
// UTF-8), and the catalog comes from the driver's catalog calls.
#include "platform/access/odbc/OdbcClient.h"

#include "platform/access/core/ClientLibrary.h"
#include "platform/access/core/ValueText.h"
#include "platform/access/odbc/OdbcApi.h"
#include "platform/access/odbc/OdbcError.h"
#include "platform/access/odbc/WideText.h"
#include "platform/db/DBError.h"
#include "platform/sys/DynamicLibrary.h"
#include "platform/sys/Exception.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace tavix::access::odbc {

namespace {

using Library = TClientLibrary<OdbcApi>;
using T = TFieldType;
using tavix::sys::TVarType;

// Drivers that read their settings through the installer library (the
// SQLite one) open it on each connect and close it again on disconnect; the
// settings it caches in its globals would go with every unload, never freed.
// Held open for the life of the process, it keeps one cache and reuses it.
// Without the library those drivers cannot load anyway: nothing to hold.
std::unique_ptr<tavix::sys::DynamicLibrary> OpenInstallerLibrary()
{
    // Failure to open is an ordinary outcome here, so it becomes a null pointer and the binding
    // goes on without the library.
    try {
        return std::make_unique<tavix::sys::DynamicLibrary>("libodbcinst.so.2");
    } catch (const tavix::sys::Exception&) {
        return nullptr;
    }
}

// Ties the two libraries to one lifetime. The installer library is opened as soon as this object
// is built, whatever soname Manager is given later.
struct DriverManagerLibraries {
    Library Manager{"ODBC", "libodbc.so.2"};
    std::unique_ptr<tavix::sys::DynamicLibrary> Installer = OpenInstallerLibrary();
};

Library& DriverManager()
{
    // Never destroyed: the driver manager keeps process-wide state in its
    // own globals (the drivers it loaded among it), which unloading it at
    // exit would orphan.
    static DriverManagerLibraries* libraries = new DriverManagerLibraries;
    // The first call builds the pair, and the language makes that initialisation happen once even
    // when several threads arrive together. The reference stays good until the process ends, so
    // callers may keep it.
    return libraries->Manager;
}

// SQL_SUCCESS_WITH_INFO counts as success because drivers return it for warnings and for truncated
// data, and StatementHandle::Data relies on that to read long values in parts. SQL_NO_DATA is not
// a success here; callers that accept it test for it themselves.
bool Succeeded(SQLRETURN result)
{
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

// Collects every diagnostic record the handle holds, with the secret masked in each message. ODBC
// replaces a handle's records on the next call that uses it and drops them when it is freed, so
// this must run straight after the failed call and before any SQLFreeHandle.
std::vector<TOdbcDiagRecord> Diagnostics(const OdbcApi& api, SQLSMALLINT type, SQLHANDLE handle,
                                         const std::string& secret)
{
    std::vector<TOdbcDiagRecord> records;
    // Records are numbered from 1. The loop has no upper bound of its own: it ends at the first
    // number for which the driver manager has no record, so a handle without records gives an
    // empty list.
    for (SQLSMALLINT number = 1;; ++number) {
        SQLCHAR state[8] = {};
        SQLINTEGER native = 0;
        std::string message(1024, '\0');
        SQLSMALLINT length = 0;
        SQLRETURN result = api.SQLGetDiagRec(type, handle, number, state, &native,
                                             reinterpret_cast<SQLCHAR*>(message.data()), SQLSMALLINT(message.size()),
                                             &length);
        if (!Succeeded(result))
            break;
        // The reported length leaves out the terminator, so a length equal to the buffer size
        // already means a cut message. A message of 1500 bytes, for example, arrives as 1023 bytes
        // and a terminator; the buffer then grows to 1501 and the same record is read again in
        // full.
        if (length >= SQLSMALLINT(message.size())) {
            message.resize(size_t(length) + 1);
            api.SQLGetDiagRec(type, handle, number, state, &native, reinterpret_cast<SQLCHAR*>(message.data()),
                              SQLSMALLINT(message.size()), &length);
        }
        // Drops the terminator and the unused tail, so the masking sees only the message. It works
        // on the whole text, because a password cut in half at the end of the buffer would not be
        // found. The minimum keeps the resize within the bytes that were read.
        message.resize(std::min(size_t(length), message.size()));
        records.push_back({reinterpret_cast<const char*>(state), int(native), MaskSecret(message, secret)});
    }
    return records;
}

// Raises EODBCError with the handle's records unless the call succeeded
// (SQL_NO_DATA counts as success: a search that found nothing).
void Check(const OdbcApi& api, SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle, const std::string& secret = {})
{
    if (Succeeded(result) || result == SQL_NO_DATA)
        return;
    // The type and handle must name the handle the failed call reported on. For an allocation that
    // is the parent, since the new handle does not exist yet.
    throw EODBCError(Diagnostics(api, type, handle, secret));
}

// One environment handle with ODBC 3 behaviour; connections keep theirs.
class Environment {
public:
    // Loading comes first because Api() reads through library_. A failure later in the body does
    // not run the destructor, as the object was never finished, so the body has to release the
    // handle itself.
    Environment() : library_(DriverManager().Load())
    {
        // Without an environment there is no handle to ask for diagnostics, hence a fixed message
        // in place of an EODBCError.
        if (!Succeeded(Api().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle_)))
            tavix::db::DatabaseError("The ODBC driver manager could not create an environment");
        // ODBC wants the version set before any connection handle is allocated from the
        // environment. The number travels in the pointer argument itself, not as an address.
        SQLRETURN result = Api().SQLSetEnvAttr(handle_, SQL_ATTR_ODBC_VERSION,
                                               reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!Succeeded(result)) {
            // The records are read before the handle is freed, since they go with it.
            auto records = Diagnostics(Api(), SQL_HANDLE_ENV, handle_, {});
            Api().SQLFreeHandle(SQL_HANDLE_ENV, handle_);
            throw EODBCError(std::move(records));
        }
    }
    // The body runs before library_ is released, so the function that frees the handle is still
    // loaded when it is called.
    ~Environment() { Api().SQLFreeHandle(SQL_HANDLE_ENV, handle_); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    const OdbcApi& Api() const { return library_->Functions; }
    SQLHENV Handle() const { return handle_; }

    // Names from SQLDataSources or SQLDrivers, sorted, each once.
    std::vector<std::string> List(bool drivers)
    {
        std::vector<std::string> names;
        // The first pass asks for SQL_FETCH_FIRST, which restarts the listing, and later ones step
        // on from there. One environment can therefore be listed repeatedly, as Connect does for
        // data sources and then drivers.
        for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
            SQLCHAR name[512] = {}, attributes[2048] = {};
            SQLSMALLINT nameLength = 0, attributesLength = 0;
            SQLRETURN result = drivers
                    ? Api().SQLDrivers(handle_, direction, name, sizeof name, &nameLength, attributes,
                                       sizeof attributes, &attributesLength)
                    : Api().SQLDataSources(handle_, direction, name, sizeof name, &nameLength, attributes,
                                           sizeof attributes, &attributesLength);
            if (result == SQL_NO_DATA)
                break;
            Check(Api(), result, SQL_HANDLE_ENV, handle_);
            // The name is taken up to its terminator; the attributes are fetched only because the
            // call has a place for them.
            names.emplace_back(reinterpret_cast<const char*>(name));
        }
        // std::unique removes only neighbours that are equal, so the sort has to come first: b, a,
        // b becomes a, b, b and then a, b.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }

private:
    // Shared hold on the loaded library; the functions Api() returns are members of this object
    // and live as long as it does.
    std::shared_ptr<const Library::Loaded> library_;
    SQLHENV handle_ = SQL_NULL_HENV;
};

// A statement handle freed with its owner.
class StatementHandle {
public:
    StatementHandle(const OdbcApi& api, SQLHDBC connection) : api_(api)
    {
        // A failed allocation leaves its records on the connection, so that is the handle Check is
        // given. The exception leaves the constructor, so the destructor does not run for a handle
        // that was never made.
        odbc::Check(api_, api_.SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle_), SQL_HANDLE_DBC, connection);
    }
    ~StatementHandle()
    {
        // Closed before it is freed: the PostgreSQL driver keeps the result
        // that describing a prepared statement made before its first run
        // when the handle is freed directly. Closing a statement with
        // nothing open does nothing, for any driver.
        api_.SQLFreeStmt(handle_, SQL_CLOSE);
        api_.SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    SQLHSTMT Get() const { return handle_; }
    void Check(SQLRETURN result) const { odbc::Check(api_, result, SQL_HANDLE_STMT, handle_); }

    // One column of the current row in the C type given; empty for NULL.
    std::optional<std::string> Data(SQLUSMALLINT column, SQLSMALLINT cType) const
    {
        // Text parts end in a terminator that takes room in the buffer, one byte for narrow text
        // and two for wide; binary data has none. A full part thus carries 8191, 8190 or 8192
        // bytes of data.
        const size_t terminator = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
        std::string out;
        char buffer[8192];
        for (;;) {
            SQLLEN indicator = 0;
            SQLRETURN result = api_.SQLGetData(handle_, column, cType, buffer, sizeof buffer, &indicator);
            // Reached when the previous part was taken as incomplete but nothing was left, as can
            // happen after a length of SQL_NO_TOTAL.
            if (result == SQL_NO_DATA)
                break;
            Check(result);
            if (indicator == SQL_NULL_DATA)
                return std::nullopt;
            const size_t room = sizeof buffer - terminator;
            // The indicator holds the bytes left before this call, not the bytes delivered. A
            // narrow text of 20000 bytes reports 20000, then 11809, then 3618: the first two parts
            // add 8191 bytes each and the third, which fits, adds 3618 and ends the loop.
            // SQL_NO_TOTAL is negative and has to be ruled out before the cast to size_t.
            const bool whole = indicator != SQL_NO_TOTAL && size_t(indicator) <= room;
            out.append(buffer, whole ? size_t(indicator) : room);
            if (whole)
                break;
        }
        // Converted only once all parts are joined, because a surrogate pair may be split between
        // two of them. The size passed is in bytes, not in UTF-16 units.
        if (cType == SQL_C_WCHAR)
            return Utf16ToUtf8(out.data(), out.size());
        return out;
    }

    // Every row of a catalog call's result, the given columns (1-based) as text.
    std::vector<std::vector<std::optional<std::string>>> Rows(const std::vector<SQLUSMALLINT>& columns) const
    {
        std::vector<std::vector<std::optional<std::string>>> rows;
        for (;;) {
            SQLRETURN result = api_.SQLFetch(handle_);
            if (result == SQL_NO_DATA)
                break;
            Check(result);
            auto& row = rows.emplace_back();
            for (SQLUSMALLINT column : columns)
                row.push_back(Data(column, SQL_C_CHAR));
        }
        return rows;
    }

private:
    const OdbcApi& api_;
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

class OdbcDialect : public TSqlDialect {
public:
    OdbcDialect(char quote, TIdentifierCase folding) : TSqlDialect(quote, quote, folding, {}) {}
    // Drivers differ in how (and whether) an insert hands its row back.
    bool CanReturnInsertedRow() const override { return false; }
};

class OdbcConnection : public TSqlConnection {
public:
    // The base is given only the description. The members are then built in the order they are
    // declared, and ReadQuote and ReadFolding already ask the driver through environment_ and
    // handle_, so dialect_ must stay declared after both. The handle has to be connected by then.
    OdbcConnection(std::unique_ptr<Environment> environment, SQLHDBC handle, std::string description)
        : TSqlConnection(std::move(description)), environment_(std::move(environment)), handle_(handle),
          dialect_(ReadQuote(), ReadFolding())
    {
    }
    // The connection handle goes here, in the body, because environment_ is destroyed only
    // afterwards: ODBC requires a connection to be disconnected before it is freed, and freed
    // before its environment.
    ~OdbcConnection() override
    {
        Api().SQLDisconnect(handle_);
        Api().SQLFreeHandle(SQL_HANDLE_DBC, handle_);
    }

    const TSqlDialect& Dialect() const override { return dialect_; }

    bool Cancel() override
    {
        // Read once into a local, so the test and the call use the same handle. With no run in
        // progress the answer is false and the driver is not called.
        const SQLHSTMT running = running_.load();
        return running && SQL_SUCCEEDED(Api().SQLCancel(running));
    }
    // The statement handle whose run Cancel stops; null between runs.
    std::atomic<SQLHSTMT> running_{nullptr};
    const OdbcApi& Api() const { return environment_->Api(); }
    SQLHDBC Handle() const { return handle_; }

    std::vector<std::string> TableNames(bool includeSystem) override
    {
        // Views and other kinds are listed along with tables; only types beginning with "SYSTEM ",
        // such as "SYSTEM TABLE", are held back unless asked for. A row without a type counts as
        // not being a system one, and a row without a name is skipped.
        std::vector<std::string> names;
        for (auto& row : Tables())
            if (row[0] && (includeSystem || row[1].value_or("").rfind("SYSTEM ", 0) != 0))
                names.push_back(*row[0]);
        return Sorted(std::move(names));
    }
    std::vector<std::string> ViewNames() override
    {
        std::vector<std::string> names;
        for (auto& row : Tables())
            if (row[0] && row[1].value_or("") == "VIEW")
                names.push_back(*row[0]);
        return Sorted(std::move(names));
    }
    // The catalog calls are round trips too: a link that broke under one
    // is lost like under a statement, and the next use connects again.
    std::vector<std::string> ProcedureNames() override
    {
        return RoundTrip([&] { return ProcedureNamesNow(); });
    }
    std::vector<std::string> PrimaryKey(const std::string& table) override
    {
        return RoundTrip([&] { return PrimaryKeyNow(table); });
    }
    TOdbcCatalog Catalog(TOdbcCatalogCall call, const std::string& table)
    {
        return RoundTrip([&] { return CatalogNow(call, table); });
    }
    // Does the work of ProcedureNames inside its RoundTrip. Column 3 of the SQLProcedures result
    // is the procedure's name; a name the driver reports twice stays in the list twice, since
    // Sorted removes nothing.
    std::vector<std::string> ProcedureNamesNow()
    {
        DetachActive();
        StatementHandle statement(Api(), handle_);
        statement.Check(Api().SQLProcedures(statement.Get(), nullptr, 0, nullptr, 0, Pattern("%"), SQL_NTS));
        std::vector<std::string> names;
        for (auto& row : statement.Rows({3}))
            if (row[0])
                names.push_back(*row[0]);
        return Sorted(std::move(names));
    }
    // Gives the key's columns in key order, not by name, and an empty list for a table without a
    // primary key. IndexColumns depends on that order when it compares an index with the key.
    std::vector<std::string> PrimaryKeyNow(const std::string& table)
    {
        DetachActive();
        StatementHandle statement(Api(), handle_);
        statement.Check(Api().SQLPrimaryKeys(statement.Get(), nullptr, 0, nullptr, 0, Pattern(table),
                                             SQLSMALLINT(table.size())));
        std::vector<std::pair<int, std::string>> keyed;
        // Columns 4 and 5 are COLUMN_NAME and KEY_SEQ. The sequence arrives as text and is turned
        // into a number, so that position 10 sorts after 2. A missing one becomes 0 and goes to
        // the front, where the stable sort keeps such columns as the driver listed them.
        for (auto& row : statement.Rows({4, 5}))
            if (row[0])
                keyed.emplace_back(row[1] ? std::atoi(row[1]->c_str()) : 0, *row[0]);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> names;
        for (auto& [position, name] : keyed)
            names.push_back(name);
        return names;
    }
    // One reading path serves all the calls: the switch only starts the right one, and the columns
    // are then taken from the driver's own description, so extra columns that a driver appends are
    // kept too.
    TOdbcCatalog CatalogNow(TOdbcCatalogCall call, const std::string& table)
    {
        DetachActive();
        StatementHandle statement(Api(), handle_);
        // No table: every table's rows (not for the statistics call).
        SQLCHAR* name = Pattern(table.empty() ? std::string("%") : table);
        const auto length = SQLSMALLINT(table.empty() ? 1 : table.size());
        switch (call) {
        case TOdbcCatalogCall::ccColumns:
            // A pattern argument: "_" and "%" in the name match more, and
            // the rows are narrowed to the exact name below.
            statement.Check(Api().SQLColumns(statement.Get(), nullptr, 0, nullptr, 0, name, length, nullptr, 0));
            break;
        case TOdbcCatalogCall::ccStatistics:
            // SQL_INDEX_ALL asks for indexes that are not unique as well. SQL_QUICK lets the
            // driver leave out row and page counts it does not have at hand.
            statement.Check(Api().SQLStatistics(statement.Get(), nullptr, 0, nullptr, 0, name, length, SQL_INDEX_ALL,
                                                SQL_QUICK));
            break;
        case TOdbcCatalogCall::ccTablePrivileges:
            statement.Check(Api().SQLTablePrivileges(statement.Get(), nullptr, 0, nullptr, 0, name, length));
            break;
        case TOdbcCatalogCall::ccCatalogs: {
            // Writable arrays, as the function takes pointers to characters that are not const.
            static SQLCHAR all[] = SQL_ALL_CATALOGS, none[] = "";
            statement.Check(Api().SQLTables(statement.Get(), all, SQL_NTS, none, 0, none, 0, none, 0));
            break;
        }
        }
        TOdbcCatalog result;
        SQLSMALLINT count = 0;
        statement.Check(Api().SQLNumResultCols(statement.Get(), &count));
        std::vector<SQLUSMALLINT> numbers;
        for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
            SQLCHAR column[256] = {};
            SQLSMALLINT columnLength = 0, sqlType = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            statement.Check(Api().SQLDescribeCol(statement.Get(), i, column, sizeof column, &columnLength, &sqlType,
                                                 &size, &digits, &nullable));
            result.Columns.emplace_back(reinterpret_cast<const char*>(column));
            numbers.push_back(i);
        }
        for (auto& row : statement.Rows(numbers)) {
            // The third column holds the table's name for these calls, save for the list of
            // catalogs. Asking for "a_b" may also bring rows of "axb", as "_" stands for any one
            // character; the exact comparison drops them. A NULL name is never equal to the
            // table's.
            const bool ownTable = call == TOdbcCatalogCall::ccCatalogs || table.empty()
                    || (row.size() > 2 && row[2] == table);
            // The statistics call's first row describes the table, not an index.
            const bool tableStatistics = call == TOdbcCatalogCall::ccStatistics && row.size() > 6
                    && row[6].value_or("0") == "0";
            if (ownTable && !tableStatistics)
                result.Rows.push_back(std::move(row));
        }
        return result;
    }
    // Meant for the answers ODBC gives as text; one given as a number needs a variable of its own
    // type, as in ReadFolding. A text longer than 255 bytes is cut but still accepted, and a
    // failed call gives an empty string without raising.
    std::string Info(SQLUSMALLINT type)
    {
        char value[256] = {};
        SQLSMALLINT length = 0;
        if (!Succeeded(Api().SQLGetInfo(handle_, type, value, sizeof value, &length)))
            return {};
        return value;
    }
    // Gives one row for each column of each index: index name, column name, whether it is unique,
    // and whether it is the primary key. SQLStatistics does not mark the primary key, so it is
    // recognised by its columns.
    std::vector<TSqlRow> IndexColumns(const std::string& table) override
    {
        // Fetched before the statement below is made, as it runs a catalog call of its own and
        // also writes to pattern_, which the next call then fills again.
        const std::vector<std::string> key = PrimaryKey(table);
        StatementHandle statement(Api(), handle_);
        statement.Check(Api().SQLStatistics(statement.Get(), nullptr, 0, nullptr, 0, Pattern(table),
                                            SQLSMALLINT(table.size()), SQL_INDEX_ALL, SQL_QUICK));
        // NON_UNIQUE, INDEX_NAME, TYPE, ORDINAL_POSITION, COLUMN_NAME
        struct Entry {
            std::string index, column;
            bool unique;
            int position;
        };
        std::vector<Entry> entries;
        for (auto& row : statement.Rows({4, 6, 7, 8, 9})) {
            if (!row[1] || !row[4] || row[2].value_or("0") == "0")
                continue; // the table's own statistics row
            // NON_UNIQUE is the reverse of what is stored: "0" means unique. A missing value is
            // read as "1", so an index is called unique only when the driver says so.
            entries.push_back({*row[1], *row[4], row[0].value_or("1") == "0", std::atoi(row[3].value_or("0").c_str())});
        }
        // Groups the entries by index and puts each index's columns in position order, which the
        // comparison with the key needs.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.index != b.index ? a.index < b.index : a.position < b.position;
        });
        std::vector<TSqlRow> rows;
        for (const Entry& entry : entries) {
            std::vector<std::string> columns;
            for (const Entry& other : entries)
                if (other.index == entry.index)
                    columns.push_back(other.column);
            // Order matters in the comparison: with a key of (a, b), a unique index on (a, b) is
            // marked primary, while one on (b, a) or on (a) alone is not. The check for an empty
            // key covers tables that have none.
            const bool primary = entry.unique && !key.empty() && columns == key;
            rows.push_back({Variant(entry.index), Variant(entry.column), Variant(entry.unique), Variant(primary)});
        }
        return rows;
    }

protected:
    std::unique_ptr<TSqlStatement> DoPrepare(const std::string& sql) override;
    // "Communication link failure" and "connection does not exist".
    bool LinkBroken(const ESqlError& error) const override
    {
        return error.ErrorCode() == "08S01" || error.ErrorCode() == "08003";
    }

private:
    // Catalog calls take patterns; the driver manager wants writable text.
    SQLCHAR* Pattern(const std::string& text)
    {
        // The copy lives in the object so that the pointer outlasts this function. There is one
        // buffer for each connection, so a pointer from an earlier call must not be used once this
        // has run again.
        pattern_ = text;
        return reinterpret_cast<SQLCHAR*>(pattern_.data());
    }
    static std::vector<std::string> Sorted(std::vector<std::string> names)
    {
        std::sort(names.begin(), names.end());
        return names;
    }
    // TABLE_NAME and TABLE_TYPE of every table of the current database the
    // source reports. A source that holds several databases (MariaDB) lists
    // the tables of all of them, its system schemas among them, by names
    // that open only in their own: the rows of other catalogs are left out.
    std::vector<std::vector<std::optional<std::string>>> Tables()
    {
        return RoundTrip([&] { return TablesNow(); });
    }
    std::vector<std::vector<std::optional<std::string>>> TablesNow()
    {
        const std::string current = Info(SQL_DATABASE_NAME);
        DetachActive();
        StatementHandle statement(Api(), handle_);
        // The table type is left null, so the driver reports tables of all types; TableNames and
        // ViewNames do their own choosing from the type.
        statement.Check(Api().SQLTables(statement.Get(), nullptr, 0, nullptr, 0, Pattern("%"), SQL_NTS, nullptr, 0));
        std::vector<std::vector<std::optional<std::string>>> tables;
        for (auto& row : statement.Rows({1, 3, 4}))
            if (current.empty() || !row[0] || row[0]->empty() || *row[0] == current)
                tables.push_back({std::move(row[1]), std::move(row[2])});
        return tables;
    }
    char ReadQuote()
    {
        // A blank quote character means the source has none; names are
        // then quoted the standard way.
        std::string quote = Info(SQL_IDENTIFIER_QUOTE_CHAR);
        // The driver may answer with a longer text; only its first character is used, for both
        // ends of a name.
        return quote.empty() || quote[0] == ' ' ? '"' : quote[0];
    }
    TIdentifierCase ReadFolding()
    {
        SQLUSMALLINT value = 0;
        if (!Succeeded(Api().SQLGetInfo(handle_, SQL_IDENTIFIER_CASE, &value, sizeof value, nullptr)))
            return TIdentifierCase::icAsIs;
        // Sources that keep mixed case or tell cases apart both end up as icAsIs, as does one that
        // gives no answer: names are then not folded.
        return value == SQL_IC_UPPER ? TIdentifierCase::icUpper
                : value == SQL_IC_LOWER ? TIdentifierCase::icLower
                                        : TIdentifierCase::icAsIs;
    }

    std::unique_ptr<Environment> environment_;
    SQLHDBC handle_;
    OdbcDialect dialect_;
    std::string pattern_;
};

// Maps a driver's column description to the binding's field types. The type chosen here decides
// how DoFetch turns the fetched text into a value through TextToValue, so it has to agree with the
// C type that FetchType gives for the same SQL type.
TSqlColumn DescribeColumn(SQLSMALLINT sqlType, std::string name, SQLULEN size, SQLSMALLINT digits,
                          SQLSMALLINT nullable)
{
    TSqlColumn column;
    column.Name = std::move(name);
    // Only a definite "no nulls" makes a column required; when the driver does not know, the
    // column is left optional.
    column.Required = nullable == SQL_NO_NULLS;
    // Texts up to this length are strings; longer or unbounded ones memos.
    constexpr SQLULEN longestString = 8000;
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_WCHAR:
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
        // A size of 0 is how a driver may report a length that is unknown or has no limit, so it
        // leads to a memo like a length above 8000. VARCHAR(8000) is still a string, 8001 is not.
        if (size > 0 && size <= longestString) {
            column.DataType = sqlType == SQL_CHAR || sqlType == SQL_WCHAR ? T::ftFixedChar : T::ftString;
            column.Size = int(size);
        } else {
            column.DataType = T::ftMemo;
        }
        break;
    case SQL_BIT: column.DataType = T::ftBoolean; break;
    case SQL_TINYINT:
    case SQL_SMALLINT: column.DataType = T::ftSmallint; break;
    case SQL_INTEGER: column.DataType = T::ftInteger; break;
    case SQL_BIGINT: column.DataType = T::ftLargeint; break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: column.DataType = T::ftFloat; break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        column.DataType = T::ftBCD;
        // NUMERIC(10, 2) gives Precision 10 and Size 2, Size being the scale for this type. A
        // precision of 0 or above 64 is replaced by 64, and a scale that is negative or larger
        // than the precision by 20.
        column.Precision = size > 0 && size <= 64 ? int(size) : 64;
        column.Size = digits >= 0 && digits <= column.Precision ? digits : 20;
        break;
    case SQL_TYPE_DATE: column.DataType = T::ftDate; break;
    case SQL_TYPE_TIME: column.DataType = T::ftTime; break;
    case SQL_TYPE_TIMESTAMP: column.DataType = T::ftDateTime; break;
    case SQL_BINARY:
    case SQL_VARBINARY:
        if (size > 0 && size <= longestString) {
            column.DataType = T::ftVarBytes;
            column.Size = int(size);
        } else {
            column.DataType = T::ftBlob;
        }
        break;
    case SQL_LONGVARBINARY: column.DataType = T::ftBlob; break;
    // A GUID is fetched as text: 32 hexadecimal digits and 4 hyphens make the 36 characters.
    case SQL_GUID: column.DataType = T::ftString; column.Size = 36; break;
    default: column.DataType = T::ftMemo; break; // long texts and every other type, as text
    }
    return column;
}

class OdbcStatement : public TSqlStatement {
public:
    OdbcStatement(OdbcConnection& connection, const std::string& sql)
        : TSqlStatement(connection, sql), odbc_(connection), handle_(connection.Api(), connection.Handle())
    {
        // ODBC knows only "?" by position, so each parameter becomes one and its name is kept in
        // Markers. The dialect's quote rules are handed over so that the scan can tell quoted text
        // from statement text.
        TScannedSql scanned = ScanParameters(sql, [](int) { return std::string("?"); },
                                             connection.Dialect().QuoteRules());
        text_ = scanned.Text;
        const OdbcApi& api = odbc_.Api();
        handle_.Check(api.SQLPrepare(handle_.Get(), reinterpret_cast<SQLCHAR*>(text_.data()), SQLINTEGER(text_.size())));
        // Set before DescribeResult, which passes the markers on together with the columns.
        markers_ = scanned.Markers;
        DescribeResult();
    }
    ~OdbcStatement() override
    {
        // Closed here and not left to the base class: once a base destructor runs, handle_ is gone
        // and virtual calls no longer reach this class. Nothing may escape, as an exception
        // leaving a destructor ends the program.
        try {
            CloseResult();
        } catch (...) {
            // A broken connection cannot take the result back; it dies with it.
        }
    }

protected:
    void DoExecute(const std::vector<Variant>& values) override
    {
        const OdbcApi& api = odbc_.Api();
        // Drops the bindings of the previous run before the buffers they point to are replaced
        // below.
        handle_.Check(api.SQLFreeStmt(handle_.Get(), SQL_RESET_PARAMS));
        // The buffers must stay put until the statement has run.
        buffers_.assign(values.size(), {});
        indicators_.assign(values.size(), 0);
        for (size_t i = 0; i < values.size(); ++i)
            Bind(SQLUSMALLINT(i + 1), values[i], buffers_[i], indicators_[i]);
        odbc_.running_ = handle_.Get();
        const SQLRETURN executed = api.SQLExecute(handle_.Get());
        // Cleared before the result is checked, since Check may throw and would otherwise leave
        // Cancel pointing at a run that has ended.
        odbc_.running_ = nullptr;
        // An update or delete that touched no rows may return SQL_NO_DATA, which Check lets pass.
        handle_.Check(executed);
        // Some drivers size an expression's column from its parameters only
        // once they are bound (a text built from a parameter is described
        // one character long before): the run's own description counts.
        if (ReturnsRows())
            DescribeResult();
        if (!ReturnsRows()) {
            // ODBC uses -1 for a count the driver does not know, and that value is passed on as it
            // is. If the call itself fails, the count is not set and the statement still counts as
            // run.
            SQLLEN count = -1;
            if (Succeeded(api.SQLRowCount(handle_.Get(), &count)))
                SetRowsAffected(count);
        }
    }

    // Appends up to maxRows rows and returns how many it added; fewer than asked for means the
    // result has ended. A row is added only after all its columns were read, so a failure part way
    // through leaves no partial row behind.
    int DoFetch(int maxRows, std::vector<TSqlRow>& rows) override
    {
        const OdbcApi& api = odbc_.Api();
        const std::vector<TSqlColumn>& columns = Columns();
        int count = 0;
        while (count < maxRows) {
            SQLRETURN result = api.SQLFetch(handle_.Get());
            if (result == SQL_NO_DATA)
                break;
            handle_.Check(result);
            TSqlRow row;
            row.reserve(columns.size());
            for (size_t i = 0; i < columns.size(); ++i) {
                // Columns() and cTypes_ are filled together by DescribeResult and share their
                // index, while ODBC numbers columns from 1. Going upwards also keeps to the order
                // SQLGetData expects.
                std::optional<std::string> data = handle_.Data(SQLUSMALLINT(i + 1), cTypes_[i]);
                if (!data)
                    row.push_back(Variant::Null());
                else if (cTypes_[i] == SQL_C_BINARY)
                    row.push_back(Variant::FromBytes(tavix::sys::Bytes(data->begin(), data->end())));
                else
                    row.push_back(TextToValue(columns[i].DataType, *data, columns[i].Name));
            }
            rows.push_back(std::move(row));
            ++count;
        }
        return count;
    }

    void DoCloseResult() override { odbc_.Api().SQLFreeStmt(handle_.Get(), SQL_CLOSE); }

private:
    // Called after preparing and again after a run that returns rows, so it rebuilds the column
    // list and cTypes_ from nothing each time. Both must change together, or DoFetch would read a
    // column in the wrong C type. A statement without a result has a count of 0 and gets an empty
    // list.
    void DescribeResult()
    {
        const OdbcApi& api = odbc_.Api();
        SQLSMALLINT count = 0;
        handle_.Check(api.SQLNumResultCols(handle_.Get(), &count));
        std::vector<TSqlColumn> columns;
        cTypes_.clear();
        for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
            SQLCHAR name[512] = {};
            SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
            SQLULEN size = 0;
            handle_.Check(api.SQLDescribeCol(handle_.Get(), i, name, sizeof name, &nameLength, &sqlType, &size,
                                             &digits, &nullable));
            columns.push_back(DescribeColumn(sqlType, reinterpret_cast<const char*>(name), size, digits, nullable));
            cTypes_.push_back(FetchType(sqlType));
        }
        Describe(std::move(columns), markers_);
    }

    // Wide text is fetched as UTF-16, which Data turns into UTF-8, so it does not pass through the
    // driver's narrow encoding. Binary columns need their own type because ODBC would deliver them
    // as hexadecimal digits if asked for characters. Numbers, dates and the rest are converted to
    // text by the driver.
    static SQLSMALLINT FetchType(SQLSMALLINT sqlType)
    {
        switch (sqlType) {
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: return SQL_C_BINARY;
        default: return SQL_C_CHAR;
        }
    }

    // Values go as text the driver converts to the parameter's SQL type;
    // bytes as binary.
    void Bind(SQLUSMALLINT number, const Variant& value, std::string& buffer, SQLLEN& indicator)
    {
        const OdbcApi& api = odbc_.Api();
        SQLSMALLINT cType = SQL_C_CHAR, sqlType = SQL_VARCHAR, digits = 0;
        // A NULL has no type to go by, so it is declared as a text of length 1 with no buffer. The
        // driver learns that it is NULL from the indicator, whose address it reads at execution,
        // so that element must stay in place too.
        if (value.IsNull()) {
            indicator = SQL_NULL_DATA;
            handle_.Check(api.SQLBindParameter(handle_.Get(), number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0,
                                               nullptr, 0, &indicator));
            return;
        }
        switch (value.VarType()) {
        case TVarType::varBytes: {
            const tavix::sys::Bytes bytes = value.AsBytes();
            buffer.assign(bytes.begin(), bytes.end());
            cType = SQL_C_BINARY;
            sqlType = SQL_LONGVARBINARY;
            break;
        }
        // The SQL type tells the driver what to convert the text to, so "1" arrives as a bit and
        // not as a string.
        case TVarType::varBoolean: buffer = value.AsBoolean() ? "1" : "0"; sqlType = SQL_BIT; break;
        case TVarType::varSmallint:
        case TVarType::varInteger:
        case TVarType::varShortInt:
        case TVarType::varByte:
        case TVarType::varWord: buffer = ValueToText(value); sqlType = SQL_INTEGER; break;
        case TVarType::varLongWord:
        case TVarType::varInt64: buffer = ValueToText(value); sqlType = SQL_BIGINT; break;
        case TVarType::varSingle:
        case TVarType::varDouble: buffer = ValueToText(value); sqlType = SQL_DOUBLE; break;
        case TVarType::varCurrency:
        case TVarType::varFMTBcd: {
            buffer = ValueToText(value);
            sqlType = SQL_NUMERIC;
            size_t point = buffer.find('.');
            // The scale is the number of characters after the point: for "123.45" the size is 6
            // and the point is at 3, so 6 - 3 - 1 gives 2. The size declared below is 6 as well;
            // it counts the point and any sign, so it is never less than the number of digits.
            digits = point == std::string::npos ? 0 : SQLSMALLINT(buffer.size() - point - 1);
            break;
        }
        case TVarType::varDate:
            buffer = ValueToText(value);
            // The length of the text tells the kinds apart: 10 characters are a date alone, more
            // include a time. Up to 19 characters there are no fractions of a second; a text of 23
            // has the point as its 20th character and 3 digits after it, so digits is 23 - 20 = 3.
            sqlType = buffer.size() > 10 ? SQL_TYPE_TIMESTAMP : SQL_TYPE_DATE;
            digits = buffer.size() > 19 ? SQLSMALLINT(buffer.size() - 20) : 0;
            break;
        default:
            buffer = value.AsString();
            // Counted in bytes of the text, not in characters, so text outside ASCII reaches the
            // long type sooner.
            sqlType = buffer.size() > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR;
            break;
        }
        indicator = SQLLEN(buffer.size());
        // An empty text has length 0, which drivers may refuse as a column size, so at least 1 is
        // declared. The indicator still says 0, so the value arrives as an empty text and not as
        // NULL.
        const SQLULEN size = std::max<SQLULEN>(buffer.size(), 1);
        handle_.Check(api.SQLBindParameter(handle_.Get(), number, SQL_PARAM_INPUT, cType, sqlType, size, digits,
                                           buffer.data(), SQLLEN(buffer.size()), &indicator));
    }

    OdbcConnection& odbc_;
    StatementHandle handle_;
    std::string text_;
    std::vector<std::string> markers_;
    std::vector<SQLSMALLINT> cTypes_;
    // The parameter texts and their lengths for the latest run. The driver holds addresses into
    // both from binding until the parameters are reset, so they are changed only in DoExecute,
    // after that reset.
    std::vector<std::string> buffers_;
    std::vector<SQLLEN> indicators_;
};

std::unique_ptr<TSqlStatement> OdbcConnection::DoPrepare(const std::string& sql)
{
    return std::make_unique<OdbcStatement>(*this, sql);
}

// The comparison is exact, so a name that differs only in case is not found.
bool Listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

std::vector<std::string> DataSourceNames()
{
    Environment environment;
    return environment.List(false);
}

std::vector<std::string> DriverNames()
{
    Environment environment;
    return environment.List(true);
}

std::shared_ptr<TSqlConnection> Connect(const TOdbcConnectParams& params)
{
    // The name is checked before the driver manager is even loaded, so a refused name gives the
    // same error whether or not the library is there.
    CheckSourceName(params.DBName);
    auto environment = std::make_unique<Environment>();
    bool isDriver = false;
    // Data sources are looked up first, so one that shares its name with a driver is the one used.
    // The drivers are listed only when that search fails.
    if (!Listed(environment->List(false), params.DBName)) {
        if (!Listed(environment->List(true), params.DBName))
            tavix::db::DatabaseError("'" + params.DBName
                                     + "' is neither an ODBC data source nor a driver that the driver manager lists");
        isDriver = true;
    }
    std::string text = BuildConnectionString(isDriver, params.DBName, params.User, params.Password, params.Attributes);
    const OdbcApi& api = environment->Api();
    SQLHDBC handle = SQL_NULL_HDBC;
    // The connection handle does not exist if this fails, so the records are asked of the
    // environment.
    Check(api, api.SQLAllocHandle(SQL_HANDLE_DBC, environment->Handle(), &handle), SQL_HANDLE_ENV,
          environment->Handle());
    SQLCHAR completed[1024] = {};
    SQLWCHAR wideCompleted[1024] = {};
    SQLSMALLINT completedLength = 0;
    SQLRETURN result;
    if (params.Unicode) {
        std::u16string wide = Utf8ToUtf16(text);
        // The cast below treats UTF-16 units as SQLWCHAR, which some builds of the ODBC headers
        // define with 4 bytes; such a build stops here instead of sending garbled text.
        static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
        result = api.SQLDriverConnectW(handle, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                       SQLSMALLINT(wide.size()), wideCompleted, SQLSMALLINT(std::size(wideCompleted)),
                                       &completedLength, SQL_DRIVER_NOPROMPT);
        std::fill(wide.begin(), wide.end(), u'\0');
    } else {
        result = api.SQLDriverConnect(handle, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                      SQLSMALLINT(text.size()), completed, sizeof completed, &completedLength,
                                      SQL_DRIVER_NOPROMPT);
    }
    // The texts may hold the password.
    std::fill(text.begin(), text.end(), '\0');
    // Drivers return the completed connection string in these buffers, password included. The
    // clearing comes before the result is looked at, so it covers a refused connection as well as
    // a successful one.
    std::fill(std::begin(completed), std::end(completed), SQLCHAR(0));
    std::fill(std::begin(wideCompleted), std::end(wideCompleted), SQLWCHAR(0));
    if (!Succeeded(result)) {
        // Drivers may repeat parts of the connection string in their messages, so the password is
        // passed along to be masked. Reading the records has to come before the handle is freed.
        auto records = Diagnostics(api, SQL_HANDLE_DBC, handle, params.Password);
        api.SQLFreeHandle(SQL_HANDLE_DBC, handle);
        throw EODBCError(std::move(records));
    }
    // Reads "user@name", or just the name when no user was given. The password is left out, as
    // this text becomes the connection's description.
    std::string description = (params.User.empty() ? std::string() : params.User + "@") + params.DBName;
    try {
        return std::make_shared<OdbcConnection>(std::move(environment), handle, description);
    } catch (...) {
        api.SQLDisconnect(handle);
        api.SQLFreeHandle(SQL_HANDLE_DBC, handle);
        throw;
    }
}

namespace {

// Brings a general connection back to this binding's own type. The cast gives null for a
// connection of any other class, so handles of another binding are never passed to ODBC calls.
OdbcConnection& OdbcOf(TSqlConnection& connection)
{
    auto* odbc = dynamic_cast<OdbcConnection*>(&connection);
    if (!odbc)
        tavix::db::DatabaseError("The connection is not an ODBC connection");
    return *odbc;
}

} // namespace

TOdbcCatalog CatalogCall(TSqlConnection& connection, TOdbcCatalogCall call, const std::string& table)
{
    return OdbcOf(connection).Catalog(call, table);
}

std::string ConnectionInfo(TSqlConnection& connection, int infoType)
{
    // ODBC passes information types as 16-bit unsigned numbers, hence the narrowing.
    return OdbcOf(connection).Info(SQLUSMALLINT(infoType));
}

void SetClientLibrary(const std::string& soname)
{
    DriverManager().SetSoname(soname);
}

std::string ClientLibrary()
{
    return DriverManager().Soname();
}

} // namespace tavix::access::odbc
