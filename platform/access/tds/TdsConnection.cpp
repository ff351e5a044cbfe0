// The MS SQL and Sybase binding over FreeTDS's db-library. A statement with
// values runs as an RPC of sp_executesql with the values as typed
// parameters, so values are never spliced into the text; one without runs
// as a plain batch. A statement is described before
// it runs by sending it once with FMTONLY set: the server answers with its
// result columns and executes nothing. Rows are read one at a time from the
// server into the block the cursor asks for.
#include "platform/access/tds/TdsClient.h"

#include "platform/access/core/ClientLibrary.h"
#include "platform/access/core/SqlError.h"
#include "platform/access/core/ValueText.h"
#include "platform/access/tds/TdsApi.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace tavix::access::tds {

namespace {

using Library = TClientLibrary<TdsApi>;

Library& TdsLibrary()
{
    // Never destroyed: the library stays loaded until the process ends.
    static Library* library = new Library("MS SQL and Sybase", "libsybdb.so.5");
    return *library;
}

// The wire's national varchar, which db-library passes through as it is:
// sp_executesql takes its statement only as national text.
constexpr int WideVarChar = 231;
constexpr int DefaultPort = 1433;

// What the library and the server reported during one call. The handlers
// are process-wide: each connection finds its record through the user data
// of its DBPROCESS; a login still in progress has no DBPROCESS yet and
// reports to the record of the thread that opens it.
struct TMessages {
    std::string ServerText;
    int ServerNumber = 0;
    std::string LibraryText;
    int LibraryNumber = 0;

    void Clear()
    {
        ServerText.clear();
        LibraryText.clear();
        ServerNumber = LibraryNumber = 0;
    }
    bool HasError() const { return !ServerText.empty() || !LibraryText.empty(); }
    // The server's own message where it sent one, else the library's.
    ESqlError Error(const std::string& fallback, const std::string& secret = {}) const
    {
        if (!ServerText.empty())
            return ESqlError(MaskSecret(ServerText, secret), std::to_string(ServerNumber), ServerNumber);
        if (!LibraryText.empty())
            return ESqlError(MaskSecret(LibraryText, secret), std::to_string(LibraryNumber), LibraryNumber);
        return ESqlError(fallback, "HY000");
    }
};

thread_local TMessages* loginMessages = nullptr;
std::atomic<decltype(&::dbgetuserdata)> userDataOf{nullptr};

TMessages* MessagesOf(DBPROCESS* process)
{
    if (process)
        if (auto get = userDataOf.load())
            if (BYTE* data = get(process))
                return reinterpret_cast<TMessages*>(data);
    return loginMessages;
}

int OnLibraryError(DBPROCESS* process, int, int number, int osNumber, char* text, char* osText)
{
    // "Check messages from the server" only points at the server's message.
    TMessages* messages = MessagesOf(process);
    if (messages && number != SYBESMSG && messages->LibraryText.empty()) {
        messages->LibraryText = text ? text : "";
        if (osNumber > 0 && osText && *osText)
            messages->LibraryText += std::string(" (") + osText + ")";
        messages->LibraryNumber = number;
    }
    return INT_CANCEL;
}

int OnServerMessage(DBPROCESS* process, DBINT number, int, int severity, char* text, char*, char*, int)
{
    // Severities up to 10 are information ("changed database context").
    TMessages* messages = MessagesOf(process);
    if (messages && severity > 10 && messages->ServerText.empty()) {
        messages->ServerText = text ? text : "";
        messages->ServerNumber = int(number);
    }
    return 0;
}

std::mutex& ConnectLock()
{
    static std::mutex lock;
    return lock;
}

// Once per loaded library: its set-up and the handlers.
void Initialise(const std::shared_ptr<const Library::Loaded>& library)
{
    static const void* initialised = nullptr;
    if (initialised == library.get())
        return;
    const TdsApi& api = library->Functions;
    if (api.dbinit() == FAIL)
        throw EClientLibraryError("The MS SQL and Sybase client library could not be initialised");
    api.dberrhandle(&OnLibraryError);
    api.dbmsghandle(&OnServerMessage);
    userDataOf = api.dbgetuserdata;
    initialised = library.get();
}

// UTF-16 code units of a UTF-8 text: what the server counts in nvarchar.
size_t WideLength(const std::string& text)
{
    size_t units = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    return units;
}

bool IsText(int type)
{
    switch (type) {
    case SYBCHAR: case SYBVARCHAR: case SYBTEXT: case SYBNTEXT: case SYBNVARCHAR: case 167: case 175: case 231:
    case 239: return true;
    default: return false;
    }
}

bool IsBinary(int type)
{
    switch (type) {
    case SYBBINARY: case SYBVARBINARY: case SYBIMAGE: case 165: case 173: return true;
    default: return false;
    }
}

// A text column longer than this (in bytes as the library counts them,
// four a character) is a memo.
constexpr int LongestString = 4 * 8000;

class TdsDialect : public TSqlDialect {
public:
    TdsDialect() : TSqlDialect('[', ']', TIdentifierCase::icAsIs, TQuoteRules{false, true}) {}
    std::string TablesSql(bool includeSystem) const override
    {
        return includeSystem ? "SELECT name FROM sysobjects WHERE type IN ('U', 'S') ORDER BY name"
                             : "SELECT name FROM sysobjects WHERE type = 'U' ORDER BY name";
    }
    std::string ViewsSql() const override { return "SELECT name FROM sysobjects WHERE type = 'V' ORDER BY name"; }
    std::string ProceduresSql() const override
    {
        return "SELECT name FROM sysobjects WHERE type = 'P' ORDER BY name";
    }
    std::string ColumnsSql() const override
    {
        return "SELECT COLUMN_NAME AS name, DATA_TYPE AS type, CHARACTER_MAXIMUM_LENGTH AS size, "
               "NUMERIC_SCALE AS scale, IS_NULLABLE AS nullable FROM INFORMATION_SCHEMA.COLUMNS "
               "WHERE TABLE_NAME = :table ORDER BY ORDINAL_POSITION";
    }
    std::string IndexesSql() const override
    {
        return "SELECT i.name AS index_name, c.name AS column_name, i.is_unique, i.is_primary_key AS is_primary "
               "FROM sys.indexes i JOIN sys.index_columns ic ON ic.object_id = i.object_id AND "
               "ic.index_id = i.index_id JOIN sys.columns c ON c.object_id = ic.object_id AND "
               "c.column_id = ic.column_id WHERE i.object_id = OBJECT_ID(QUOTENAME(:table)) "
               "ORDER BY i.name, ic.key_ordinal";
    }
    std::string PrimaryKeySql() const override
    {
        return "SELECT k.COLUMN_NAME AS column_name FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS t "
               "JOIN INFORMATION_SCHEMA.KEY_COLUMN_USAGE k ON k.CONSTRAINT_NAME = t.CONSTRAINT_NAME "
               "AND k.TABLE_NAME = t.TABLE_NAME WHERE t.CONSTRAINT_TYPE = 'PRIMARY KEY' "
               "AND t.TABLE_NAME = :table ORDER BY k.ORDINAL_POSITION";
    }
    // The server's form of a returned row (OUTPUT INSERTED.*) differs from
    // RETURNING: a plain INSERT runs and the row is read again by its key.
    bool CanReturnInsertedRow() const override { return false; }
};

class TdsConnection : public TSqlConnection {
public:
    TdsConnection(std::shared_ptr<const Library::Loaded> library, DBPROCESS* process, std::string description,
                  TTdsServer server)
        : TSqlConnection(std::move(description)), library_(std::move(library)), process_(process), server_(server)
    {
        Api().dbsetuserdata(process_, reinterpret_cast<BYTE*>(&messages_));
    }
    ~TdsConnection() override { Api().dbclose(process_); }
    const TSqlDialect& Dialect() const override { return dialect_; }
    const TdsApi& Api() const { return library_->Functions; }
    DBPROCESS* Process() const { return process_; }
    TMessages& Messages() { return messages_; }
    TTdsServer Server() const { return server_; }

    // Runs a statement of the session (no values, no rows) and drops its
    // results.
    void Batch(const std::string& sql)
    {
        const TdsApi& api = Api();
        messages_.Clear();
        if (api.dbcmd(process_, sql.c_str()) == FAIL || api.dbsqlexec(process_) == FAIL)
            Fail(sql);
        for (;;) {
            RETCODE status = api.dbresults(process_);
            if (status == NO_MORE_RESULTS)
                break;
            if (status == FAIL)
                Fail(sql);
            api.dbcanquery(process_);
        }
    }

    // Drops whatever the server still has to say, then raises what it (or
    // the library) reported.
    [[noreturn]] void Fail(const std::string& what)
    {
        ESqlError error = messages_.Error("The server refused: " + what);
        Api().dbcancel(process_);
        throw error;
    }

protected:
    std::unique_ptr<TSqlStatement> DoPrepare(const std::string& sql) override;

private:
    std::shared_ptr<const Library::Loaded> library_;
    DBPROCESS* process_;
    TTdsServer server_;
    TMessages messages_;
    TdsDialect dialect_;
};

// The declaration and the db-library form of one bound value. The buffers
// stay alive until the call is sent: db-library keeps pointers to them.
struct TBoundValue {
    std::string Declaration;
    int Type = WideVarChar;
    DBINT Length = 0;
    const BYTE* Data = nullptr;
};

class TRpcValues {
public:
    TBoundValue Bind(const Variant& value)
    {
        using V = tavix::sys::TVarType;
        TBoundValue bound;
        switch (value.VarType()) {
        case V::varNull:
        case V::varEmpty:
            bound.Declaration = "nvarchar(1)";
            break;
        case V::varBoolean:
            bound.Declaration = "bit";
            bound.Type = SYBBIT;
            bound.Length = -1;
            bound.Data = Keep(DBBIT(value.AsBoolean() ? 1 : 0));
            break;
        case V::varSmallint:
        case V::varInteger:
        case V::varShortInt:
        case V::varByte:
        case V::varWord:
        case V::varLongWord:
        case V::varInt64:
            bound.Declaration = "bigint";
            bound.Type = SYBINT8;
            bound.Length = -1;
            bound.Data = Keep(DBBIGINT(value.RawInteger()));
            break;
        case V::varSingle:
        case V::varDouble:
            bound.Declaration = "float";
            bound.Type = SYBFLT8;
            bound.Length = -1;
            bound.Data = Keep(DBFLT8(value.RawDouble()));
            break;
        case V::varDate:
            bound.Declaration = "datetime";
            bound.Type = SYBDATETIME;
            bound.Length = -1;
            bound.Data = Keep(ToDateTime(ValueToText(value)));
            break;
        case V::varBytes: {
            const std::string& bytes = texts_.emplace_back(ValueToText(value));
            bound.Declaration = "varbinary(max)";
            // Longer values would be cut to the short type's 8000 bytes.
            bound.Type = bytes.size() <= 8000 ? SYBVARBINARY : SYBIMAGE;
            bound.Length = DBINT(bytes.size());
            bound.Data = reinterpret_cast<const BYTE*>(bytes.data());
            break;
        }
        default: {
            const std::string& text = texts_.emplace_back(ValueToText(value));
            if (value.VarType() == V::varFMTBcd) {
                // The exact decimal as the server's decimal, written as text.
                size_t point = text.find('.');
                size_t scale = point == std::string::npos ? 0 : text.size() - point - 1;
                bound.Declaration = "decimal(38," + std::to_string(std::min<size_t>(scale, 38)) + ")";
            } else if (WideLength(text) <= 4000) {
                bound.Declaration = "nvarchar(4000)";
            } else {
                // Longer texts would be cut to the short type's 4000 characters.
                bound.Declaration = "nvarchar(max)";
                bound.Type = SYBNTEXT;
            }
            bound.Length = DBINT(text.size());
            bound.Data = reinterpret_cast<const BYTE*>(text.data());
            break;
        }
        }
        return bound;
    }

    const BYTE* Text(const std::string& text)
    {
        return reinterpret_cast<const BYTE*>(texts_.emplace_back(text).data());
    }

private:
    template <class T>
    const BYTE* Keep(T value)
    {
        std::string& slot = texts_.emplace_back(sizeof(T), '\0');
        std::memcpy(slot.data(), &value, sizeof(T));
        return reinterpret_cast<const BYTE*>(slot.data());
    }

    // "YYYY-MM-DD[ HH:MM:SS[.mmm]]" as days since 1900 and 300ths of a
    // second since midnight.
    static DBDATETIME ToDateTime(const std::string& text)
    {
        int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, milli = 0;
        std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &year, &month, &day, &hour, &minute, &second, &milli);
        using namespace std::chrono;
        auto date = sys_days(std::chrono::year(year) / std::chrono::month(unsigned(month)) / unsigned(day));
        auto epoch = sys_days(std::chrono::year(1900) / January / 1);
        DBDATETIME value;
        value.dtdays = DBINT((date - epoch).count());
        value.dttime = DBINT(((hour * 3600 + minute * 60 + second) * 1000 + milli) * 3 / 10);
        return value;
    }

    std::deque<std::string> texts_;
};

class TdsStatement : public TSqlStatement {
public:
    TdsStatement(TdsConnection& connection, const std::string& sql)
        : TSqlStatement(connection, sql), tds_(connection)
    {
        TScannedSql scanned = ScanParameters(sql, [](int i) { return "@P" + std::to_string(i + 1); },
                                             connection.Dialect().QuoteRules());
        text_ = scanned.Text;
        std::vector<Variant> nulls(scanned.Markers.size(), Variant::Null());
        tds_.Batch("SET FMTONLY ON");
        std::vector<TSqlColumn> columns;
        try {
            Send(nulls);
            columns = ReadDescription();
        } catch (...) {
            tds_.Batch("SET FMTONLY OFF");
            throw;
        }
        tds_.Batch("SET FMTONLY OFF");
        Describe(std::move(columns), scanned.Markers);
    }
    ~TdsStatement() override { CloseResult(); }

protected:
    void DoExecute(const std::vector<Variant>& values) override
    {
        const TdsApi& api = tds_.Api();
        DBPROCESS* process = tds_.Process();
        Send(values);
        int64_t affected = -1;
        for (;;) {
            RETCODE status = api.dbresults(process);
            if (status == NO_MORE_RESULTS)
                break;
            if (status == FAIL)
                tds_.Fail(Sql());
            if (ReturnsRows() && api.dbnumcols(process) > 0) {
                OpenResult();
                return;
            }
            // The count belongs to the result just ended; reading on past it
            // (to drop rows) would move to the procedure's own end.
            if (api.dbnumcols(process) > 0)
                api.dbcanquery(process);
            if (DBINT count = api.dbcount(process); count >= 0)
                affected = count;
        }
        if (tds_.Messages().HasError())
            throw tds_.Messages().Error(Sql());
        SetRowsAffected(affected);
    }

    int DoFetch(int maxRows, std::vector<TSqlRow>& rows) override
    {
        const TdsApi& api = tds_.Api();
        DBPROCESS* process = tds_.Process();
        int count = 0;
        while (pending_ && count < maxRows) {
            STATUS status = api.dbnextrow(process);
            if (status == NO_MORE_ROWS) {
                FinishResults();
                break;
            }
            if (status == FAIL) {
                pending_ = false;
                tds_.Fail(Sql());
            }
            if (status != REG_ROW)
                continue; // a compute row: not part of the result
            rows.push_back(ReadRow());
            ++count;
        }
        return count;
    }

    void DoCloseResult() override
    {
        if (pending_) {
            pending_ = false;
            tds_.Api().dbcancel(tds_.Process());
        }
    }

private:
    // A statement without values as a batch; one with values as an RPC of
    // sp_executesql: the statement, the declarations of its markers and
    // their values.
    void Send(const std::vector<Variant>& values)
    {
        const TdsApi& api = tds_.Api();
        DBPROCESS* process = tds_.Process();
        tds_.Messages().Clear();
        if (values.empty()) {
            if (api.dbcmd(process, text_.c_str()) == FAIL || api.dbsqlexec(process) == FAIL)
                tds_.Fail(Sql());
            return;
        }
        if (tds_.Server() == TTdsServer::Sybase)
            throw ESqlError("Sybase servers take no parameter values through this connection; "
                            "the statement has " + std::to_string(values.size()),
                            "07002");
        std::string text = StatementText(values);
        TRpcValues buffers;
        std::vector<TBoundValue> bound;
        std::string declarations;
        for (size_t i = 0; i < values.size(); ++i) {
            bound.push_back(buffers.Bind(values[i]));
            declarations += (i ? ", @P" : "@P") + std::to_string(i + 1) + " " + bound.back().Declaration;
        }
        auto param = [&](const char* name, int type, DBINT length, const BYTE* data) {
            if (api.dbrpcparam(process, name, 0, type, -1, length, const_cast<BYTE*>(data)) == FAIL)
                tds_.Fail(Sql());
        };
        if (api.dbrpcinit(process, "sp_executesql", 0) == FAIL)
            tds_.Fail(Sql());
        param(nullptr, WideVarChar, DBINT(text.size()), buffers.Text(text));
        param(nullptr, WideVarChar, DBINT(declarations.size()), buffers.Text(declarations));
        std::vector<std::string> names;
        names.reserve(bound.size());
        for (size_t i = 0; i < bound.size(); ++i) {
            names.push_back("@P" + std::to_string(i + 1));
            param(names.back().c_str(), bound[i].Type, bound[i].Length, bound[i].Data);
        }
        if (api.dbrpcsend(process) == FAIL || api.dbsqlok(process) == FAIL)
            tds_.Fail(Sql());
    }

    // db-library sends a value of length 0 as NULL: an empty text or
    // binary value is written into the statement as the empty literal, a
    // constant of the binding's own, never outside text.
    std::string StatementText(const std::vector<Variant>& values) const
    {
        using V = tavix::sys::TVarType;
        auto literal = [&values](size_t i) -> const char* {
            const Variant& value = values[i];
            if (value.VarType() == V::varString && value.AsString().empty())
                return "N''";
            if (value.VarType() == V::varBytes && value.AsBytes().empty())
                return "0x";
            return nullptr;
        };
        bool any = false;
        for (size_t i = 0; i < values.size(); ++i)
            any = any || literal(i);
        if (!any)
            return text_;
        auto marker = [&](int i) {
            const char* empty = literal(size_t(i));
            return empty ? std::string(empty) : "@P" + std::to_string(i + 1);
        };
        return ScanParameters(Sql(), marker, tds_.Dialect().QuoteRules()).Text;
    }

    // The columns of the first result the server described; the rest of
    // its answer is dropped.
    std::vector<TSqlColumn> ReadDescription()
    {
        const TdsApi& api = tds_.Api();
        DBPROCESS* process = tds_.Process();
        std::vector<TSqlColumn> columns;
        for (;;) {
            RETCODE status = api.dbresults(process);
            if (status == NO_MORE_RESULTS)
                break;
            if (status == FAIL)
                tds_.Fail(Sql());
            if (columns.empty())
                columns = ResultColumns();
            api.dbcanquery(process);
        }
        if (tds_.Messages().HasError())
            throw tds_.Messages().Error(Sql());
        return columns;
    }

    std::vector<TSqlColumn> ResultColumns() const
    {
        const TdsApi& api = tds_.Api();
        DBPROCESS* process = tds_.Process();
        std::vector<TSqlColumn> columns;
        int count = api.dbnumcols(process);
        for (int c = 1; c <= count; ++c) {
            DBCOL info;
            std::memset(&info, 0, sizeof info);
            info.SizeOfStruct = sizeof info;
            bool described = api.dbcolinfo(process, CI_REGULAR, c, 0, &info) != FAIL;
            const char* name = api.dbcolname(process, c);
            columns.push_back(DescribeColumn(name ? name : "", api.dbcoltype(process, c), api.dbcollen(process, c),
                                             described ? &info : nullptr));
        }
        return columns;
    }

    static TSqlColumn DescribeColumn(std::string name, int type, DBINT length, const DBCOL* info)
    {
        using T = TFieldType;
        TSqlColumn column;
        column.Name = std::move(name);
        column.Required = info && !info->Null;
        switch (type) {
        case SYBINT1:
        case SYBINT2: column.DataType = T::ftSmallint; break;
        case SYBINT4: column.DataType = T::ftInteger; break;
        case SYBINT8: column.DataType = T::ftLargeint; break;
        case SYBBIT: column.DataType = T::ftBoolean; break;
        case SYBREAL:
        case SYBFLT8: column.DataType = T::ftFloat; break;
        case SYBDECIMAL:
        case SYBNUMERIC:
            column.DataType = T::ftBCD;
            column.Precision = info ? info->Precision : 38;
            column.Size = info ? info->Scale : 0;
            break;
        case SYBMONEY:
        case SYBMONEY4:
            column.DataType = T::ftBCD;
            column.Precision = type == SYBMONEY ? 19 : 10;
            column.Size = 4;
            break;
        case SYBDATETIME:
        case SYBDATETIME4: column.DataType = T::ftDateTime; break;
        default:
            if (IsBinary(type)) {
                column.DataType = T::ftBlob;
            } else if (type == SYBTEXT || type == SYBNTEXT || length > LongestString || length <= 0) {
                column.DataType = T::ftMemo;
            } else {
                // Other types (dates and times of the newer servers,
                // identifiers) arrive as the library's text of them.
                column.DataType = T::ftString;
                column.Size = std::max(1, int(length) / (IsText(type) ? 4 : 1));
            }
            break;
        }
        return column;
    }

    void OpenResult()
    {
        const TdsApi& api = tds_.Api();
        DBPROCESS* process = tds_.Process();
        int count = api.dbnumcols(process);
        types_.assign(size_t(count), 0);
        for (int c = 1; c <= count; ++c)
            types_[size_t(c - 1)] = api.dbcoltype(process, c);
        pending_ = true;
    }

    // After the last row: the results that follow are dropped.
    void FinishResults()
    {
        const TdsApi& api = tds_.Api();
        DBPROCESS* process = tds_.Process();
        pending_ = false;
        if (DBINT count = api.dbcount(process); count >= 0)
            SetRowsAffected(count);
        for (;;) {
            RETCODE status = api.dbresults(process);
            if (status == NO_MORE_RESULTS)
                break;
            if (status == FAIL)
                tds_.Fail(Sql());
            api.dbcanquery(process);
        }
        if (tds_.Messages().HasError())
            throw tds_.Messages().Error(Sql());
    }

    TSqlRow ReadRow()
    {
        const TdsApi& api = tds_.Api();
        DBPROCESS* process = tds_.Process();
        const auto& columns = Columns();
        TSqlRow row;
        row.reserve(columns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            int index = int(c + 1);
            BYTE* data = c < types_.size() ? api.dbdata(process, index) : nullptr;
            if (!data) {
                row.push_back(Variant::Null());
                continue;
            }
            row.push_back(ReadValue(types_[c], data, api.dbdatlen(process, index), columns[c]));
        }
        return row;
    }

    Variant ReadValue(int type, const BYTE* data, DBINT length, const TSqlColumn& column) const
    {
        auto get = [data]<class T>(T value) {
            std::memcpy(&value, data, sizeof value);
            return value;
        };
        switch (type) {
        case SYBINT1: return Variant::FromSmallint(int16_t(*data));
        case SYBINT2: return Variant::FromSmallint(get(DBSMALLINT()));
        case SYBINT4: return Variant::FromInteger(get(DBINT()));
        case SYBINT8: return Variant::FromInt64(get(DBBIGINT()));
        case SYBBIT: return Variant(*data != 0);
        case SYBREAL: return Variant::FromDouble(get(DBREAL()));
        case SYBFLT8: return Variant::FromDouble(get(DBFLT8()));
        case SYBDATETIME: {
            DBDATETIME value = get(DBDATETIME());
            return DateTimeValue(value.dtdays, int64_t(value.dttime) * 10 / 3, column);
        }
        case SYBDATETIME4: {
            DBDATETIME4 value = get(DBDATETIME4());
            return DateTimeValue(value.days, int64_t(value.minutes) * 60000, column);
        }
        default:
            break;
        }
        std::string_view bytes(reinterpret_cast<const char*>(data), size_t(std::max<DBINT>(length, 0)));
        if (IsText(type) || IsBinary(type))
            return TextToValue(column.DataType, bytes, column.Name);
        // Decimals, money and the rest: the library's text of the value.
        char text[256];
        DBINT size = tds_.Api().dbconvert(tds_.Process(), type, data, length, SYBCHAR, reinterpret_cast<BYTE*>(text),
                                          DBINT(sizeof text - 1));
        if (size < 0)
            throw ESqlError("Column '" + column.Name + "' holds a value that cannot be read", "22018");
        std::string_view converted(text, size_t(size));
        while (!converted.empty() && converted.back() == ' ')
            converted.remove_suffix(1);
        return TextToValue(column.DataType, converted, column.Name);
    }

    static Variant DateTimeValue(int64_t days, int64_t milliseconds, const TSqlColumn& column)
    {
        using namespace std::chrono;
        year_month_day date(sys_days(year(1900) / January / 1) + std::chrono::days(days));
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03d", int(date.year()),
                      unsigned(date.month()), unsigned(date.day()), int(milliseconds / 3600000),
                      int(milliseconds / 60000 % 60), int(milliseconds / 1000 % 60), int(milliseconds % 1000));
        return TextToValue(column.DataType, text, column.Name);
    }

    TdsConnection& tds_;
    std::string text_;
    std::vector<int> types_;
    bool pending_ = false; // the server still sends rows of the open result
};

std::unique_ptr<TSqlStatement> TdsConnection::DoPrepare(const std::string& sql)
{
    return std::make_unique<TdsStatement>(*this, sql);
}

} // namespace

std::shared_ptr<TSqlConnection> Connect(const TConnectionParams& params, TTdsServer kind)
{
    auto library = TdsLibrary().Load();
    const TdsApi& api = library->Functions;
    std::lock_guard guard(ConnectLock());
    Initialise(library);
    LOGINREC* login = api.dblogin();
    if (!login)
        throw ESqlError("Out of memory connecting to " + params.Description(), "HY001");
    api.dbsetlname(login, params.User.c_str(), DBSETUSER);
    api.dbsetlname(login, params.Password.c_str(), DBSETPWD);
    api.dbsetlname(login, "Tavix", DBSETAPP);
    api.dbsetlname(login, "UTF-8", DBSETCHARSET);
    if (!params.Database.empty())
        api.dbsetlname(login, params.Database.c_str(), DBSETDBNAME);
    api.dbsetlversion(login, kind == TTdsServer::Sybase ? DBVERSION_100 : DBVERSION_74);
    std::string server = params.Host.empty() ? "localhost" : params.Host;
    server += ":" + std::to_string(params.Port > 0 ? params.Port : DefaultPort);
    // The login time is a setting of the whole library: connects take turns.
    api.dbsetlogintime(params.ConnectTimeout > 0 ? params.ConnectTimeout : 15);
    TMessages messages;
    loginMessages = &messages;
    DBPROCESS* process = api.tdsdbopen(login, server.c_str(), 1);
    loginMessages = nullptr;
    api.dbloginfree(login);
    if (!process) {
        // The server's refusal as it stands; the library's own failures
        // (no server, no answer in time) say where it tried.
        if (messages.ServerText.empty() && !messages.LibraryText.empty())
            messages.LibraryText = "Cannot connect to " + params.Description() + ": " + messages.LibraryText;
        throw messages.Error("Cannot connect to " + params.Description(), params.Password);
    }
    return std::make_shared<TdsConnection>(library, process, params.Description(), kind);
}

void SetClientLibrary(const std::string& soname)
{
    TdsLibrary().SetSoname(soname);
}

std::string ClientLibrary()
{
    return TdsLibrary().Soname();
}

} // namespace tavix::access::tds
