// The MySQL-protocol binding over the MariaDB client library: server-side
// prepared statements, values bound in the binary protocol, rows read one
// at a time from the server (unbuffered) into the block the cursor asks for,
// integers and dates straight from their binary forms.
// Rows matched, not rows changed, count as affected, so an UPDATE that
// leaves a row as it was still finds it.
#include "platform/access/mysql/MySqlClient.h"

#include "platform/access/core/ClientLibrary.h"
#include "platform/access/core/SqlError.h"
#include "platform/access/core/ValueText.h"
#include "platform/access/mysql/MySqlApi.h"
#include "platform/sys/DateTime.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tavix::access::mysql {

namespace {

using Library = TClientLibrary<MySqlApi>;

// Hands out the one loader of the client library that all connections share: SetClientLibrary
// names the library, and Connect loads it, opens a session with OpenHandle and wraps that in a
// MyConnection. The connection prepares MyStatement objects, which describe their columns, execute
// with bound values and fetch rows into a sink. Library calls go through the function table of the
// loaded library, which the connection keeps hold of. A statement refers to its connection without
// owning it, so the connection must outlive it.
Library& MyLibrary()
{
    // Never destroyed: the library stays loaded until the process ends.
    static Library* library = new Library("MySQL", "libmariadb.so.3");
    return *library;
}

constexpr unsigned BinaryCharset = 63;
constexpr unsigned long InitialBuffer = 256;

// Maps a result column to a field type. FormOf and PutNative depend on these choices: apart from
// an unsigned BIGINT, each integer type gets a field wide enough for its whole range, so narrowing
// there loses nothing. An unsigned SMALLINT reaches 65535, past a 16-bit field, and so becomes
// ftInteger.
TSqlColumn DescribeColumn(const MYSQL_FIELD& field)
{
    using T = TFieldType;
    TSqlColumn column;
    column.Name = field.name ? field.name : "";
    column.Required = (field.flags & NOT_NULL_FLAG) != 0;
    bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
    bool binary = field.charsetnr == BinaryCharset;
    switch (field.type) {
    // BOOLEAN is declared as TINYINT(1), so width 1 is taken as a truth value. Any other width is
    // a number, and even the unsigned maximum of 255 fits ftSmallint.
    case MYSQL_TYPE_TINY:
        column.DataType = field.length == 1 ? T::ftBoolean : T::ftSmallint;
        break;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR:
        column.DataType = isUnsigned ? T::ftInteger : T::ftSmallint;
        break;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
        column.DataType = isUnsigned ? T::ftLargeint : T::ftInteger;
        break;
    // An unsigned BIGINT gets the signed field too; PutNative refuses the values that do not fit.
    case MYSQL_TYPE_LONGLONG:
        column.DataType = T::ftLargeint;
        break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        column.DataType = T::ftFloat;
        break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        column.DataType = T::ftBCD;
        column.Size = int(field.decimals);
        // The length counts the decimal point and the sign as well as the digits. A signed
        // DECIMAL(10,2) has length 12, and 12 - 1 - 1 gives 10; unsigned it has length 11, and
        // only the point is taken off.
        column.Precision = int(field.length) - (field.decimals > 0 ? 1 : 0) - (isUnsigned ? 0 : 1);
        break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        column.DataType = T::ftDate;
        break;
    case MYSQL_TYPE_TIME:
        column.DataType = T::ftTime;
        break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        column.DataType = T::ftDateTime;
        break;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
        // BINARY and VARBINARY share their type codes with CHAR and VARCHAR; only the character
        // set tells them apart.
        if (binary) {
            column.DataType = T::ftBlob;
        } else {
            // Lengths count bytes of the connection's utf8mb4, four a character.
            column.DataType = field.type == MYSQL_TYPE_STRING ? T::ftFixedChar : T::ftString;
            // A VARCHAR(50) arrives with length 200 and gets Size 50. A length of zero still gets
            // Size 1.
            column.Size = std::max(1, int(field.length / 4));
        }
        break;
    // TEXT columns are reported under the BLOB codes, so here too the character set decides
    // between bytes and text.
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        column.DataType = binary ? T::ftBlob : T::ftMemo;
        break;
    default:
        column.DataType = T::ftMemo;
        break;
    }
    return column;
}

// The catalogue queries of this server. They filter on DATABASE(), which is NULL while the session
// has no current database; the comparison then matches nothing and the lists come back empty.
// Where a query names :table, MyStatement rewrites it to a positional marker like any other
// parameter.
class MySqlDialect : public TSqlDialect {
public:
    MySqlDialect() : TSqlDialect('`', '`', TIdentifierCase::icAsIs, TQuoteRules{true, false}) {}
    // The flag makes no difference: only base tables of the current database are listed.
    std::string TablesSql(bool) const override
    {
        return "SELECT table_name AS name FROM information_schema.tables WHERE table_schema = DATABASE() "
               "AND table_type = 'BASE TABLE' ORDER BY 1";
    }
    std::string ViewsSql() const override
    {
        return "SELECT table_name AS name FROM information_schema.tables WHERE table_schema = DATABASE() "
               "AND table_type = 'VIEW' ORDER BY 1";
    }
    std::string ProceduresSql() const override
    {
        return "SELECT routine_name AS name FROM information_schema.routines WHERE routine_schema = DATABASE() "
               "ORDER BY 1";
    }
    std::string ColumnsSql() const override
    {
        return "SELECT column_name AS name, data_type AS type, character_maximum_length AS size, "
               "numeric_scale AS scale, is_nullable AS nullable FROM information_schema.columns "
               "WHERE table_schema = DATABASE() AND table_name = :table ORDER BY ordinal_position";
    }
    std::string IndexesSql() const override
    {
        // One row for each column of each index, with seq_in_index keeping the columns of a
        // composite index in key order. The two comparisons yield 1 or 0.
        return "SELECT index_name, column_name, non_unique = 0 AS is_unique, index_name = 'PRIMARY' AS is_primary "
               "FROM information_schema.statistics WHERE table_schema = DATABASE() AND table_name = :table "
               "ORDER BY index_name, seq_in_index";
    }
    std::string PrimaryKeySql() const override
    {
        // The server names every primary key constraint PRIMARY, whatever name it was declared
        // with, so the fixed name finds it.
        return "SELECT column_name FROM information_schema.key_column_usage WHERE table_schema = DATABASE() "
               "AND table_name = :table AND constraint_name = 'PRIMARY' ORDER BY ordinal_position";
    }
    std::string InsertReturningSql(const std::string& quotedTable, const std::string& columns,
                                   const std::string& markers) const override
    {
        // Brings back the row as stored, with defaults and auto-increment values filled in, in the
        // same round trip. The form is MariaDB's; DoExecute picks up its columns after the run.
        return "INSERT INTO " + quotedTable + " (" + columns + ") VALUES (" + markers + ") RETURNING *";
    }
};

// Declared ahead because Cancel opens its second session with it.
MYSQL* OpenHandle(const MySqlApi& api, const TConnectionParams& params);

class MyConnection : public TSqlConnection {
public:
    // Takes over the handle, which the destructor closes. library_ is declared before threadId_
    // and is therefore set first; Api() reads it to fetch the thread id. The id is taken now so
    // that Cancel need not touch a handle that is busy with a statement.
    MyConnection(std::shared_ptr<const Library::Loaded> library, MYSQL* handle, TConnectionParams params)
        : TSqlConnection(params.Description()), library_(std::move(library)), handle_(handle),
          params_(std::move(params)), threadId_(Api().mysql_thread_id(handle))
    {
    }
    ~MyConnection() override { Api().mysql_close(handle_); }

    // The protocol has no cancel of its own: a second session with the
    // same login stops this session's statement.
    bool Cancel() override
    {
        MYSQL* other = nullptr;
        try {
            other = OpenHandle(Api(), params_);
        } catch (const ESqlError&) {
            // Without a second session nothing was stopped, so the caller gets false and not the
            // login error.
            return false;
        }
        // KILL QUERY ends the running statement and leaves the session open, where a plain KILL
        // would end the session too. A true answer means the server accepted the order, not that
        // the statement has already stopped.
        const std::string kill = "KILL QUERY " + std::to_string(threadId_);
        const bool sent = Api().mysql_query(other, kill.c_str()) == 0;
        Api().mysql_close(other);
        return sent;
    }
    const TSqlDialect& Dialect() const override { return dialect_; }
    const MySqlApi& Api() const { return library_->Functions; }
    MYSQL* Handle() const { return handle_; }

protected:
    std::unique_ptr<TSqlStatement> DoPrepare(const std::string& sql) override;
    // The client's "server has gone away" and "lost connection" errors, and
    // the server's own word that it ended the session.
    bool LinkBroken(const ESqlError& error) const override
    {
        switch (error.NativeCode()) {
        case 2006: // CR_SERVER_GONE_ERROR
        case 2013: // CR_SERVER_LOST
        case 2055: // CR_SERVER_LOST_EXTENDED
        case 1927: // ER_CONNECTION_KILLED
            return true;
        default:
            return false;
        }
    }

private:
    // Keeps the library loaded while the handle is open: the destructor still calls mysql_close
    // through it.
    std::shared_ptr<const Library::Loaded> library_;
    MYSQL* handle_;
    TConnectionParams params_; // for the second session that cancels
    unsigned long threadId_;
    MySqlDialect dialect_;
};

// One server-side prepared statement. The constructor prepares it; each run then goes through
// DoExecute, DoFetchInto for as long as rows are wanted, and DoCloseResult. Rows are not buffered
// on the client, so an open result occupies the session until it is read to the end or freed.
class MyStatement : public TSqlStatement {
public:
    MyStatement(MyConnection& connection, const std::string& sql) : TSqlStatement(connection, sql), my_(connection)
    {
        const MySqlApi& api = my_.Api();
        // The server knows only positional markers, so `WHERE id = :id` is sent as `WHERE id = ?`.
        TScannedSql scanned = ScanParameters(sql, [](int) { return std::string("?"); },
                                             connection.Dialect().QuoteRules());
        statement_ = api.mysql_stmt_init(my_.Handle());
        if (!statement_)
            throw ESqlError(api.mysql_error(my_.Handle()), api.mysql_sqlstate(my_.Handle()),
                            int(api.mysql_errno(my_.Handle())));
        if (api.mysql_stmt_prepare(statement_, scanned.Text.c_str(), scanned.Text.size()) != 0) {
            // The error is copied before the close, which frees its message. A constructor that
            // throws gets no destructor call, so the statement handle has to be closed here.
            ESqlError error = StatementError();
            api.mysql_stmt_close(statement_);
            throw error;
        }
        // A query's columns are known once it is prepared. For a statement without a result the
        // list is empty, and DoExecute looks again after the run.
        Describe(ResultColumns(), scanned.Markers);
        rollback_ = LeadingKeyword(sql) == "ROLLBACK";
    }
    ~MyStatement() override
    {
        // The result goes first, while the statement handle still exists. It cannot be left to the
        // base destructor, from which this class's DoCloseResult is no longer reachable.
        CloseResult();
        my_.Api().mysql_stmt_close(statement_);
    }

protected:
    // Needs one value for each marker, because the library reads as many binds as the prepared
    // statement has markers.
    void DoExecute(const std::vector<Variant>& values) override
    {
        const MySqlApi& api = my_.Api();
        // The binds hold addresses into these vectors, and the library reads through them when the
        // statement executes. The vectors get their full size first and are not resized
        // afterwards, so the addresses hold until this method returns.
        std::vector<MYSQL_BIND> binds(values.size());
        std::vector<std::string> texts(values.size());
        std::vector<long long> integers(values.size());
        std::vector<double> reals(values.size());
        std::vector<unsigned long> lengths(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            MYSQL_BIND& bind = binds[i];
            std::memset(&bind, 0, sizeof bind);
            const Variant& value = values[i];
            using V = tavix::sys::TVarType;
            switch (value.VarType()) {
            case V::varNull:
            case V::varEmpty:
                bind.buffer_type = MYSQL_TYPE_NULL;
                break;
            case V::varBoolean:
            case V::varSmallint:
            case V::varInteger:
            case V::varShortInt:
            case V::varByte:
            case V::varWord:
            case V::varLongWord:
            case V::varInt64:
                // Every integer kind travels as a signed 64-bit value, which also holds the
                // unsigned 32-bit maximum, 4294967295.
                integers[i] = value.VarType() == V::varBoolean ? (value.AsBoolean() ? 1 : 0) : value.RawInteger();
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = &integers[i];
                break;
            case V::varSingle:
            case V::varDouble:
                reals[i] = value.RawDouble();
                bind.buffer_type = MYSQL_TYPE_DOUBLE;
                bind.buffer = &reals[i];
                break;
            // Other kinds go as text, which the server converts to the type it needs. Bytes are
            // marked as BLOB so that they are not taken for characters.
            default:
                texts[i] = ValueToText(value);
                lengths[i] = texts[i].size();
                bind.buffer_type = value.VarType() == V::varBytes ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
                bind.buffer = texts[i].data();
                bind.buffer_length = lengths[i];
                bind.length = &lengths[i];
                break;
            }
        }
        if (!binds.empty() && api.mysql_stmt_bind_param(statement_, binds.data()))
            throw StatementError();
        // The server takes a ROLLBACK outside a transaction without a word;
        // the statements before it were committed as they ran, and a
        // success here would claim they were undone.
        if (rollback_) {
            // The status is what the server sent with its last reply, so asking costs no round
            // trip. If it cannot be read, the ROLLBACK is sent all the same.
            unsigned int status = 0;
            if (api.mariadb_get_infov(my_.Handle(), MARIADB_CONNECTION_SERVER_STATUS, &status) == 0
                && (status & SERVER_STATUS_IN_TRANS) == 0)
                throw ESqlError("No transaction is active to roll back: each statement was committed when it ran "
                                "(start one with START TRANSACTION)",
                                "25000");
        }
        if (api.mysql_stmt_execute(statement_) != 0)
            throw StatementError();
        my_ulonglong affected = api.mysql_stmt_affected_rows(statement_);
        // All ones is the library's answer when it has no count, as for a query whose rows are
        // still unread; it is passed on as -1.
        SetRowsAffected(affected == my_ulonglong(~0ULL) ? -1 : int64_t(affected));
        // INSERT ... RETURNING describes its rows only once it has run.
        if (!ReturnsRows())
            if (std::vector<TSqlColumn> columns = ResultColumns(); !columns.empty())
                Describe(std::move(columns), ParamNames());
        // Done after each execute and not at prepare, since a RETURNING statement may have got its
        // columns only just above.
        if (ReturnsRows())
            BindResult();
    }

    // Values are read from the bound buffers: no row of variants between.
    int DoFetchInto(int maxRows, TRowSink& sink) override
    {
        const MySqlApi& api = my_.Api();
        const auto& columns = Columns();
        int count = 0;
        std::string whole;
        while (count < maxRows) {
            // The call can also answer MYSQL_DATA_TRUNCATED. That is not a failure here: the row
            // has arrived, and values too long for their buffer are read again below.
            int status = api.mysql_stmt_fetch(statement_);
            if (status == MYSQL_NO_DATA)
                break;
            if (status == 1)
                throw StatementError();
            sink.BeginRow();
            for (size_t c = 0; c < columns.size(); ++c) {
                // A null puts nothing into the row; its buffer may still hold the value of an
                // earlier row.
                if (nulls_[c])
                    continue;
                if (forms_[c] != Form::Text) {
                    PutNative(sink, c);
                    continue;
                }
                // The length is that of the full value even when only its start fitted, hence the
                // minimum. With a 256-byte buffer, a value of 1000 bytes first gives a view of 256
                // and then goes through the branch below.
                std::string_view text(buffers_[c].data(), std::min<unsigned long>(lengths_[c], buffers_[c].size()));
                if (lengths_[c] > buffers_[c].size()) {
                    // Longer than the buffer: read the value whole.
                    whole.assign(lengths_[c], '\0');
                    MYSQL_BIND bind;
                    std::memset(&bind, 0, sizeof bind);
                    bind.buffer_type = resultBinds_[c].buffer_type;
                    bind.buffer = whole.data();
                    bind.buffer_length = whole.size();
                    unsigned long length = 0;
                    bind.length = &length;
                    // Asks for the same column of the current row again, from offset 0, into a
                    // buffer of the exact size. This works only until the next fetch moves on to
                    // another row.
                    if (api.mysql_stmt_fetch_column(statement_, &bind, unsigned(c), 0) != 0)
                        throw StatementError();
                    text = whole;
                }
                // Must happen before the next column is handled, because `text` may point into
                // `whole`, which is reused.
                PutTextValue(sink, int(c), columns[c].DataType, text, columns[c].Name);
            }
            sink.EndRow();
            ++count;
        }
        // Less than maxRows only when the rows have run out; 0 when none were left.
        return count;
    }

    // Discards the rows not yet fetched. Until they are gone the session cannot take another
    // command, as they are still waiting on the connection.
    void DoCloseResult() override { my_.Api().mysql_stmt_free_result(statement_); }

private:
    // Empty when the statement has no result, for which the library gives no metadata.
    // DescribeColumn copies the names, so the metadata can be freed before the columns are used.
    std::vector<TSqlColumn> ResultColumns() const
    {
        const MySqlApi& api = my_.Api();
        std::vector<TSqlColumn> columns;
        if (MYSQL_RES* metadata = api.mysql_stmt_result_metadata(statement_)) {
            unsigned count = api.mysql_num_fields(metadata);
            MYSQL_FIELD* fields = api.mysql_fetch_fields(metadata);
            for (unsigned i = 0; i < count; ++i)
                columns.push_back(DescribeColumn(fields[i]));
            api.mysql_free_result(metadata);
        }
        return columns;
    }

    // Returns the error and does not throw it, which lets the constructor close its handle first.
    // Call it straight after the failing call, before another library call can replace the
    // message.
    ESqlError StatementError() const
    {
        const MySqlApi& api = my_.Api();
        // An error the server sends in place of a row (a duplicate key met
        // by INSERT ... RETURNING while its rows are read) is recorded on
        // the connection, not on the statement.
        if (api.mysql_stmt_errno(statement_) == 0 && api.mysql_errno(my_.Handle()) != 0)
            return ESqlError(api.mysql_error(my_.Handle()), api.mysql_sqlstate(my_.Handle()),
                             int(api.mysql_errno(my_.Handle())));
        return ESqlError(api.mysql_stmt_error(statement_), api.mysql_stmt_sqlstate(statement_),
                         int(api.mysql_stmt_errno(statement_)));
    }

    // How a column's values are bound: integers and dates in the library's
    // own binary forms (the values the text of them gives, without the
    // library writing the text and us reading it back), every other column
    // as text, binary ones as bytes.
    enum class Form { Text, Integer, UnsignedInteger, Date };

    // Goes by the server's type, with the field type consulted only to keep Booleans as text.
    // DATETIME, TIMESTAMP, TIME and the decimals are read as text too.
    static Form FormOf(const MYSQL_FIELD& field, const TSqlColumn& column)
    {
        switch (field.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_YEAR:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
            // A Boolean's text is checked to be 0 or 1; it stays text.
            if (column.DataType == TFieldType::ftBoolean)
                return Form::Text;
            return (field.flags & UNSIGNED_FLAG) ? Form::UnsignedInteger : Form::Integer;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
            return Form::Date;
        default:
            return Form::Text;
        }
    }

    // A value bound in its binary form, given as its text would give it
    // (PutTextValue): integers narrowed to the column's type, and what the
    // column's type cannot hold refused with its text.
    void PutNative(TRowSink& sink, size_t c)
    {
        const TSqlColumn& column = Columns()[c];
        const NativeValue& value = natives_[c];
        switch (forms_[c]) {
        case Form::UnsignedInteger:
            // The value sits in a signed member, where 18446744073709551615 would read as -1.
            // Anything above 9223372036854775807 is therefore refused before it reaches the signed
            // path.
            if (uint64_t(value.integer) > uint64_t(INT64_MAX))
                BadValue(std::to_string(uint64_t(value.integer)), column.Name);
            [[fallthrough]];
        case Form::Integer:
            // The library delivers every integer as 64 bits, and the cast brings it back to the
            // field's width: a SMALLINT of -5 arrives as a 64-bit -5 and is put as -5.
            sink.PutInteger(int(c), column.DataType == TFieldType::ftLargeint ? value.integer
                                    : column.DataType == TFieldType::ftSmallint
                                        ? int64_t(int16_t(value.integer))
                                        : int64_t(int32_t(value.integer)));
            return;
        case Form::Date: {
            tavix::sys::TDateTime date;
            // A date that does not encode is reported in its written form, rebuilt from the parts:
            // year 2024, month 2, day 0 gives "2024-02-00".
            if (!tavix::sys::TryEncodeDate(int(value.time.year), int(value.time.month), int(value.time.day), date)) {
                char text[32];
                std::snprintf(text, sizeof text, "%04u-%02u-%02u", value.time.year, value.time.month,
                              value.time.day);
                BadValue(text, column.Name);
            }
            sink.PutDateTime(int(c), date);
            return;
        }
        // DoFetchInto sends text columns to PutTextValue, so they do not come here.
        case Form::Text:
            break;
        }
    }

    // Binds every column in its form; a text buffer grows for long values.
    void BindResult()
    {
        const MySqlApi& api = my_.Api();
        const auto& columns = Columns();
        size_t count = columns.size();
        // Each per-column vector gets its final size before the library is given an address in it.
        // The library writes to those addresses on every fetch, so resizing a vector later would
        // leave it writing into freed memory.
        resultBinds_.assign(count, MYSQL_BIND{});
        buffers_.resize(count);
        lengths_.assign(count, 0);
        nulls_.assign(count, 0);
        errors_.assign(count, 0);
        forms_.assign(count, Form::Text);
        natives_.assign(count, NativeValue{});
        if (MYSQL_RES* metadata = api.mysql_stmt_result_metadata(statement_)) {
            const MYSQL_FIELD* fields = api.mysql_fetch_fields(metadata);
            // The metadata is read again because FormOf needs the server's type and unsigned flag,
            // which the column description does not carry. The loop stays within both counts.
            for (size_t c = 0; c < count && c < api.mysql_num_fields(metadata); ++c)
                forms_[c] = FormOf(fields[c], columns[c]);
            api.mysql_free_result(metadata);
        }
        for (size_t c = 0; c < count; ++c) {
            MYSQL_BIND& bind = resultBinds_[c];
            std::memset(&bind, 0, sizeof bind);
            bind.length = &lengths_[c];
            bind.is_null = &nulls_[c];
            bind.error = &errors_[c];
            switch (forms_[c]) {
            case Form::Integer:
            case Form::UnsignedInteger:
                // Every integer width is requested as 64 bits and the library widens it;
                // is_unsigned makes a large unsigned value keep its bits, for PutNative to check.
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.is_unsigned = forms_[c] == Form::UnsignedInteger;
                bind.buffer = &natives_[c].integer;
                // Goes on to the next column, past the text buffer set up below the switch.
                continue;
            case Form::Date:
                bind.buffer_type = MYSQL_TYPE_DATE;
                bind.buffer = &natives_[c].time;
                continue;
            case Form::Text:
                break;
            }
            bool binary = columns[c].DataType == TFieldType::ftBlob;
            // The buffer keeps this size. DoFetchInto reads longer values into a string of its
            // own, so a wide column costs no large buffer for each row.
            buffers_[c].resize(InitialBuffer);
            bind.buffer_type = binary ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
            bind.buffer = buffers_[c].data();
            bind.buffer_length = buffers_[c].size();
        }
        if (api.mysql_stmt_bind_result(statement_, resultBinds_.data()))
            throw StatementError();
    }

    MyConnection& my_;
    MYSQL_STMT* statement_ = nullptr;
    std::vector<MYSQL_BIND> resultBinds_;
    std::vector<std::vector<char>> buffers_;
    std::vector<unsigned long> lengths_;
    std::vector<my_bool> nulls_;
    std::vector<my_bool> errors_;
    // The bound binary values, by column.
    union NativeValue {
        long long integer;
        MYSQL_TIME time;
    };
    // Tells which member of the NativeValue at the same position is in use; for Text it is
    // neither.
    std::vector<Form> forms_;
    std::vector<NativeValue> natives_;
    bool rollback_ = false;
};

std::unique_ptr<TSqlStatement> MyConnection::DoPrepare(const std::string& sql)
{
    return std::make_unique<MyStatement>(*this, sql);
}

// Gives back a logged-on handle that the caller must close, or throws with the handle already
// closed. The options apply to the connect that follows, so they have to be set between mysql_init
// and mysql_real_connect.
MYSQL* OpenHandle(const MySqlApi& api, const TConnectionParams& params)
{
    MYSQL* handle = api.mysql_init(nullptr);
    if (!handle)
        throw ESqlError("Out of memory connecting to " + params.Description(), "HY001");
    // A timeout of zero or less becomes 15 seconds.
    unsigned timeout = unsigned(params.ConnectTimeout > 0 ? params.ConnectTimeout : 15);
    api.mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // DescribeColumn divides byte lengths by four on the strength of this setting; with another
    // character set its sizes would be wrong.
    api.mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // No option files: settings come from the datasource alone.
    if (!api.mysql_real_connect(handle, params.Host.empty() ? nullptr : params.Host.c_str(), params.User.c_str(),
                                params.Password.c_str(), params.Database.empty() ? nullptr : params.Database.c_str(),
                                unsigned(params.Port), nullptr, CLIENT_FOUND_ROWS)) {
        // Copied before the close, since the message belongs to the handle. The password goes to
        // MaskSecret so that the error text does not show it.
        ESqlError error(MaskSecret(api.mysql_error(handle), params.Password), api.mysql_sqlstate(handle),
                        int(api.mysql_errno(handle)));
        api.mysql_close(handle);
        throw error;
    }
    return handle;
}

} // namespace

// Loading comes first because even mysql_init is called through the loaded table. Each call opens
// a new session on the shared library.
std::shared_ptr<TSqlConnection> Connect(const TConnectionParams& params)
{
    auto library = MyLibrary().Load();
    MYSQL* handle = OpenHandle(library->Functions, params);
    return std::make_shared<MyConnection>(library, handle, params);
}

// The name belongs to the shared loader, so it is set for the whole process and not for one
// connection.
void SetClientLibrary(const std::string& soname)
{
    MyLibrary().SetSoname(soname);
}

std::string ClientLibrary()
{
    return MyLibrary().Soname();
}

} // namespace tavix::access::mysql
