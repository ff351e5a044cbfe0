// The Firebird binding over the client library's DSQL calls: statements are
// prepared and described in the connection's dialect, their type (from the
// statement information) decides between a cursor, a singleton result and
// a plain run; values travel as text the server converts (blobs through
// blob handles), and every statement runs in the connection's transaction.
#include "platform/access/fb/FbClient.h"

#include "platform/access/core/ClientLibrary.h"
#include "platform/access/core/ValueText.h"
#include "platform/access/fb/FbApi.h"
#include "platform/access/fb/FbError.h"
#include "platform/db/DBError.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tavix::access::fb {

namespace {

using Library = TClientLibrary<FbApi>;
using tavix::sys::Bytes;

// Runs SQL through the client library with a connection that owns the attachment and at most one
// transaction, and statements that own a handle and their described buffers. Connect loads the
// library and attaches. A statement prepares and describes itself on construction, DoExecute binds
// and runs it, DoFetchInto passes rows to a sink and DoCloseResult ends the result. Statements
// borrow the transaction through Transaction() and report back through StatementEnded, which
// commits or rolls back unless the transaction is explicit. RaiseStatus turns a failed status
// vector into EIBError.
Library& FbLibrary()
{
    // Never destroyed: the library stays loaded until the process ends.
    static Library* library = new Library("Firebird", "libfbclient.so.2");
    return *library;
}

// Days from the server's day zero (1858-11-17) to the dataset's (1899-12-30).
constexpr int DayShift = 15018;
// Noon arrives as 432000000 units and becomes 0.5 of a day.
constexpr double TimeUnitsPerDay = 864000000.0; // 1/10000 s

// Character sets whose text is bytes rather than characters.
constexpr int CharsetNone = 0, CharsetOctets = 1;

// The server gives lengths in bytes; dividing by this gives characters. A VARCHAR(10) in UTF8 is
// described with 40 bytes.
int BytesPerChar(int charset)
{
    switch (charset) {
    case 3: return 3; // UNICODE_FSS
    case 4: return 4; // UTF8
    default: return 1;
    }
}

std::string RightTrimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Raises EIBError for a status vector that holds an error.
[[noreturn]] void RaiseStatus(const FbApi& api, const ISC_STATUS* status, const std::string& secret = {})
{
    std::string message;
    char line[1024];
    const ISC_STATUS* cursor = status;
    // Each call writes one message and moves the cursor to the next, until it returns 0. The
    // cursor is a separate variable because the calls below need the vector from its start.
    while (api.fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!message.empty())
            message += "\n";
        message += line;
    }
    // An SQLSTATE has five characters; the sixth is the terminator.
    char state[6] = {};
    api.fb_sqlstate(state, status);
    long sqlCode = long(api.isc_sqlcode(status));
    // The second element is the server's own error code, the number LinkBroken compares. The
    // secret is masked before the message leaves this function.
    throw EIBError(MaskSecret(message, secret), sqlCode, long(status[1]), state);
}

// An error vector begins with 1 followed by a nonzero code. A code of 0 there means success,
// possibly with warnings behind it, and does not count as a failure.
bool Failed(const ISC_STATUS* status)
{
    return status[0] == 1 && status[1] != 0;
}

class FbDialect : public TSqlDialect {
public:
    explicit FbDialect(int dialect) : TSqlDialect('"', '"', TIdentifierCase::icUpper, TQuoteRules{}), dialect_(dialect)
    {
    }
    std::string QuoteIdentifier(const std::string& name) const override
    {
        if (dialect_ >= 3)
            return TSqlDialect::QuoteIdentifier(name);
        // Dialect 1 has no quoted names: a double quote opens a string there.
        if (!IsPlainIdentifier(name))
            tavix::db::DatabaseError("The name '" + name +
                                     "' is not a plain identifier, and SQL dialect 1 has no quoted names to write it");
        return name;
    }
    std::string TablesSql(bool includeSystem) const override
    {
        // A view has its definition in RDB$VIEW_BLR and a table has NULL there, which is how the
        // two listings divide one catalog. The names are stored padded with blanks, hence TRIM.
        return std::string("SELECT TRIM(RDB$RELATION_NAME) AS name FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NULL") +
               (includeSystem ? "" : " AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0") + " ORDER BY 1";
    }
    std::string ViewsSql() const override
    {
        return "SELECT TRIM(RDB$RELATION_NAME) AS name FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NOT NULL "
               "AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1";
    }
    std::string ProceduresSql() const override
    {
        return "SELECT TRIM(RDB$PROCEDURE_NAME) AS name FROM RDB$PROCEDURES ORDER BY 1";
    }
    std::string ColumnsSql() const override
    {
        // A column's type is kept in the domain that RDB$FIELD_SOURCE names, hence the join. The
        // catalog stores the scale as a negative number, so it is negated: two decimal places are
        // stored as -2 and listed as 2.
        return "SELECT TRIM(R.RDB$FIELD_NAME) AS name, F.RDB$FIELD_TYPE AS type, F.RDB$CHARACTER_LENGTH AS size, "
               "-F.RDB$FIELD_SCALE AS scale, CASE WHEN R.RDB$NULL_FLAG = 1 THEN 'NO' ELSE 'YES' END AS nullable "
               "FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
               "WHERE R.RDB$RELATION_NAME = :table ORDER BY R.RDB$FIELD_POSITION";
    }
    std::string IndexesSql() const override
    {
        // Gives one row per index column, in key order within the index. The PRIMARY KEY test
        // belongs to the join condition: in the WHERE clause it would remove the indexes that
        // serve no primary key.
        return "SELECT TRIM(I.RDB$INDEX_NAME) AS index_name, TRIM(S.RDB$FIELD_NAME) AS column_name, "
               "COALESCE(I.RDB$UNIQUE_FLAG, 0) AS is_unique, "
               "CASE WHEN C.RDB$CONSTRAINT_TYPE IS NULL THEN 0 ELSE 1 END AS is_primary "
               "FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
               "LEFT JOIN RDB$RELATION_CONSTRAINTS C ON C.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
               "AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
               "WHERE I.RDB$RELATION_NAME = :table ORDER BY I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION";
    }
    std::string PrimaryKeySql() const override
    {
        // A constraint names no columns itself; they are the segments of the index that enforces
        // it.
        return "SELECT TRIM(S.RDB$FIELD_NAME) AS column_name FROM RDB$RELATION_CONSTRAINTS C "
               "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
               "WHERE C.RDB$RELATION_NAME = :table AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
               "ORDER BY S.RDB$FIELD_POSITION";
    }
    // Every row's own address: tables without a primary key are edited by it.
    std::string RowIdColumn() const override { return "RDB$DB_KEY"; }
    // The server hands no whole row back (RETURNING names its columns):
    // the row is read again by its key.
    bool CanReturnInsertedRow() const override { return false; }

private:
    int dialect_;
};

// An XSQLDA with room for its variables and their data.
class SqlArea {
public:
    explicit SqlArea(int count) { Resize(count); }
    // An XSQLDA declares one variable and the rest follow in the same memory, so it lives in a
    // byte vector. Resize may move that memory, which makes a pointer taken earlier invalid.
    XSQLDA* Get() { return reinterpret_cast<XSQLDA*>(memory_.data()); }
    // The number of variables the server described. It can exceed sqln, the room there is, and
    // then the area must be resized and described again before Var reaches them.
    int Count() { return Get()->sqld; }
    XSQLVAR& Var(int index) { return Get()->sqlvar[index]; }
    void Resize(int count)
    {
        // With a count of 0 the memory would be shorter than an XSQLDA, which contains one
        // variable itself.
        if (count < 1)
            count = 1;
        // This clears the descriptions too, so a describe call has to follow.
        memory_.assign(XSQLDA_LENGTH(count), 0);
        Get()->version = SQLDA_VERSION1;
        Get()->sqln = short(count);
    }
    // Buffers for every described variable; sqldata and sqlind point into them.
    void Allocate()
    {
        int count = Count();
        data_.assign(size_t(count), {});
        indicators_.assign(size_t(count), 0);
        for (int i = 0; i < count; ++i) {
            XSQLVAR& var = Var(i);
            // The low bit of sqltype marks a nullable variable and is masked off before comparing.
            // A varying text has a two-byte length in front that sqllen leaves out: 40 described
            // bytes need 42.
            size_t size = size_t(var.sqllen) + ((var.sqltype & ~1) == SQL_VARYING ? 2 : 0);
            data_[size_t(i)].assign(size < 8 ? 8 : size, 0);
            // The client writes through these pointers on each fetch, so data_ and indicators_
            // must keep their size until the next Allocate.
            var.sqldata = reinterpret_cast<ISC_SCHAR*>(data_[size_t(i)].data());
            var.sqlind = &indicators_[size_t(i)];
        }
    }
    std::vector<char>& Data(int index) { return data_[size_t(index)]; }

private:
    std::vector<char> memory_;
    std::vector<std::vector<char>> data_;
    std::vector<ISC_SHORT> indicators_;
};

TSqlColumn DescribeColumn(const XSQLVAR& var)
{
    using T = TFieldType;
    TSqlColumn column;
    // The names in an XSQLVAR come with a length and need not be terminated. The alias wins, so a
    // column written with AS appears under that name.
    column.Name = var.aliasname_length > 0 ? std::string(var.aliasname, size_t(var.aliasname_length))
                                           : std::string(var.sqlname, size_t(var.sqlname_length));
    const int type = var.sqltype & ~1;
    switch (type) {
    case SQL_TEXT:
    case SQL_VARYING:
        if (var.sqlsubtype == CharsetOctets) {
            // Bytes (a row id among them) are held as the datasets hold binary values.
            column.DataType = T::ftBlob;
        } else {
            column.DataType = type == SQL_TEXT ? T::ftFixedChar : T::ftString;
            // The low byte of the subtype is the character set, the byte above it the collation.
            // Forty bytes in UTF8 make a size of 10.
            column.Size = var.sqllen / BytesPerChar(var.sqlsubtype & 0xff);
            if (column.Size < 1)
                column.Size = 1;
        }
        break;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // NUMERIC and DECIMAL arrive as integers with a negative scale: NUMERIC(9,2) is an
        // SQL_LONG with scale -2 and becomes a BCD of size 2 and precision 9. The precisions are
        // the digit counts that fit 16, 32 and 64 bits whatever the digits are.
        if (var.sqlscale < 0) {
            column.DataType = T::ftBCD;
            column.Size = -var.sqlscale;
            column.Precision = type == SQL_SHORT ? 4 : type == SQL_LONG ? 9 : 18;
        } else {
            column.DataType = type == SQL_SHORT ? T::ftSmallint : type == SQL_LONG ? T::ftInteger : T::ftLargeint;
        }
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: column.DataType = T::ftFloat; break;
    case SQL_TIMESTAMP: column.DataType = T::ftDateTime; break;
    case SQL_TYPE_DATE: column.DataType = T::ftDate; break;
    case SQL_TYPE_TIME: column.DataType = T::ftTime; break;
    case SQL_BOOLEAN: column.DataType = T::ftBoolean; break;
    // Subtype 1 is text; blobs of other subtypes stay bytes.
    case SQL_BLOB: column.DataType = var.sqlsubtype == 1 ? T::ftMemo : T::ftBlob; break;
    default:
        // Arrays and untyped NULLs: shown as text, read as NULL.
        column.DataType = T::ftString;
        column.Size = 1;
        break;
    }
    return column;
}

// Writes a scaled integer with a point, whatever the format settings: 12345 at scale -2 gives
// "123.45". The scale must be negative, as at the one place that calls this.
std::string ScaledText(int64_t value, int scale)
{
    bool negative = value < 0;
    std::string digits = std::to_string(negative ? -(value + 1) + 1 : value);
    if (negative && value == INT64_MIN)
        digits = "9223372036854775808";
    int places = -scale;
    // Pads until a digit is left before the point: 5 at scale -2 becomes "005" and then "0.05".
    while (int(digits.size()) <= places)
        digits.insert(digits.begin(), '0');
    digits.insert(digits.end() - places, '.');
    return (negative ? "-" : "") + digits;
}

class FbConnectionImpl;

// One prepared statement that can be run repeatedly. It holds a reference to its connection and
// uses it in its destructor, so the connection must outlive it.
class FbStatement : public TSqlStatement {
public:
    FbStatement(FbConnectionImpl& connection, const std::string& sql);
    ~FbStatement() override;

protected:
    void DoExecute(const std::vector<Variant>& values) override;
    // Values are read from the described buffers: no row of variants between.
    int DoFetchInto(int maxRows, TRowSink& sink) override;
    void DoCloseResult() override;

private:
    void PutRow(TRowSink& sink);
    void PutValue(TRowSink& sink, int index);
    Bytes ReadBlob(const ISC_QUAD& id);
    ISC_QUAD WriteBlob(const Bytes& bytes);
    int64_t AffectedRows();
    void Free(unsigned short option);

    FbConnectionImpl& fb_;
    // Zero when there is no statement; Free tests it, so a second drop does nothing.
    isc_stmt_handle handle_ = 0;
    // The isc_info_sql_stmt code the server gave at prepare, or 0 if its answer held none.
    // DoExecute picks its path by it.
    int type_ = 0;
    // Room for 16 columns spares most short selects a second describe; the constructor enlarges it
    // when more are described.
    SqlArea out_{16};
    SqlArea in_{8};
    // The bytes that the parameters' sqldata point to; they must stay in place until the execute
    // call returns.
    std::vector<std::vector<char>> inData_;
    std::vector<ISC_QUAD> blobIds_;
    bool cursorOpen_ = false;
    // Set at the last row while the cursor is still open on the server, so that closing still has
    // work to do.
    bool cursorEnded_ = false;
    // The single row of a procedure or RETURNING is in out_ and has not been handed over.
    bool singletonPending_ = false;
};

class FbConnectionImpl : public TFbConnection {
public:
    FbConnectionImpl(std::shared_ptr<const Library::Loaded> library, isc_db_handle handle, std::string description,
                     int dialect)
        : TFbConnection(std::move(description)), library_(std::move(library)), handle_(handle), dialect_(dialect),
          sqlDialect_(dialect)
    {
    }
    // The transaction goes first, as the server refuses to detach while one is active. Both
    // results are dropped because a destructor cannot report them.
    ~FbConnectionImpl() override
    {
        ISC_STATUS_ARRAY status;
        if (transaction_)
            Api().isc_rollback_transaction(status, &transaction_);
        Api().isc_detach_database(status, &handle_);
    }

    const TSqlDialect& Dialect() const override { return dialect_; }
    int SqlDialect() const override { return sqlDialect_; }
    bool Cancel() override
    {
        ISC_STATUS_ARRAY status;
        // This asks the server to interrupt what the attachment is running; the interrupted call
        // then fails with an error of its own. The result here says whether the request was
        // accepted.
        return Api().fb_cancel_operation(status, &handle_, fb_cancel_raise) == 0;
    }
    // The network errors and the server's word that the attachment was
    // shut down (a restart, or the session deleted from the monitoring tables).
    bool LinkBroken(const ESqlError& error) const override
    {
        switch (error.NativeCode()) {
        case 335544721: // isc_network_error
        case 335544726: // isc_net_read_err
        case 335544727: // isc_net_write_err
        case 335544741: // isc_lost_db_connection
        case 335544856: // isc_att_shutdown
        case 335544528: // isc_shutdown
            return true;
        default:
            return false;
        }
    }
    const FbApi& Api() const { return library_->Functions; }
    isc_db_handle* Handle() { return &handle_; }

    // Raises and leaves the transaction as it is. Code that must end the transaction on failure
    // calls StatementEnded(false) itself.
    void Check(const ISC_STATUS* status) const
    {
        if (Failed(status))
            RaiseStatus(Api(), status);
    }

    // The open transaction, started when none is.
    isc_tr_handle* Transaction()
    {
        if (!transaction_) {
            // Read-write, read committed. With record versions a reader gets the last committed
            // version of a row that another transaction is changing, and with nowait a lock
            // conflict fails at once and does not block.
            static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                       isc_tpb_rec_version, isc_tpb_nowait};
            ISC_STATUS_ARRAY status;
            Api().isc_start_transaction(status, &transaction_, 1, &handle_, int(sizeof tpb), tpb);
            Check(status);
        }
        return &transaction_;
    }
    // A statement's work is done: outside an explicit transaction it is
    // committed (or, after a failure, rolled back).
    void StatementEnded(bool success)
    {
        // In an explicit transaction even a failed statement changes nothing here: what to do with
        // the earlier work is left to Commit or Rollback.
        if (explicit_ || !transaction_)
            return;
        ISC_STATUS_ARRAY status;
        if (success) {
            Api().isc_commit_transaction(status, &transaction_);
            // A commit that fails leaves the transaction open, so it is rolled back. Its result
            // goes to a second vector, since the first still holds the error to raise. The handle
            // is cleared even if the rollback fails, which lets the next statement start afresh.
            if (Failed(status)) {
                ISC_STATUS_ARRAY ignored;
                Api().isc_rollback_transaction(ignored, &transaction_);
                transaction_ = 0;
                RaiseStatus(Api(), status);
            }
        } else {
            Api().isc_rollback_transaction(status, &transaction_);
            transaction_ = 0;
        }
    }

    bool InTransaction() const override { return explicit_; }
    void StartTransaction() override
    {
        if (explicit_)
            tavix::db::DatabaseError("A transaction is already active");
        // DetachActive has to come before the commit, because a commit ends the cursors open in
        // the transaction.
        DetachActive();
        StatementEnded(true);
        // Started at once and ahead of the flag: if the start fails, explicit_ stays false and
        // statements go on committing one by one.
        Transaction();
        explicit_ = true;
    }
    void Commit() override { End(true); }
    void Rollback() override { End(false); }

    // SET TRANSACTION, COMMIT and ROLLBACK as statements (the SQL page's):
    // SET TRANSACTION starts the explicit transaction with the statement's
    // own options, COMMIT and ROLLBACK end it. Outside one every statement
    // was committed as it ended, so a ROLLBACK has nothing to undo and must
    // not pretend it had.
    void RunTransactionStatement(int type, isc_stmt_handle* statement)
    {
        if (type == isc_info_sql_stmt_start_trans) {
            if (explicit_)
                tavix::db::DatabaseError("A transaction is already active");
            // Preparing began an implicit transaction; the statement starts its own.
            DetachActive();
            StatementEnded(true);
            ISC_STATUS_ARRAY status;
            // The server puts the new transaction's handle here. It replaces transaction_ only
            // after the check, so a failed start leaves the connection with no transaction and
            // explicit_ false.
            isc_tr_handle started = 0;
            Api().isc_dsql_execute(status, &started, statement, SQLDA_VERSION1, nullptr);
            Check(status);
            transaction_ = started;
            explicit_ = true;
            return;
        }
        if (explicit_) {
            End(type == isc_info_sql_stmt_commit);
            return;
        }
        // Ends the implicit transaction that preparing this statement may have begun. A COMMIT is
        // finished with that; a ROLLBACK goes on to the error.
        StatementEnded(true);
        if (type == isc_info_sql_stmt_rollback)
            tavix::db::DatabaseError("No transaction is active to roll back: each statement was committed when it "
                                     "ran (start one with SET TRANSACTION)");
    }

protected:
    std::unique_ptr<TSqlStatement> DoPrepare(const std::string& sql) override
    {
        return std::make_unique<FbStatement>(*this, sql);
    }

private:
    void End(bool commit)
    {
        if (!explicit_)
            tavix::db::DatabaseError("No transaction is active");
        DetachActive();
        // Cleared before the outcome is known: after a failed commit the transaction is rolled
        // back below, and the connection returns to committing each statement.
        explicit_ = false;
        ISC_STATUS_ARRAY status;
        if (commit)
            Api().isc_commit_transaction(status, &transaction_);
        else
            Api().isc_rollback_transaction(status, &transaction_);
        if (Failed(status)) {
            ISC_STATUS_ARRAY ignored;
            Api().isc_rollback_transaction(ignored, &transaction_);
            transaction_ = 0;
            RaiseStatus(Api(), status);
        }
        transaction_ = 0;
    }

    // Keeps the function table alive as long as the connection, whose destructor still calls
    // through it.
    std::shared_ptr<const Library::Loaded> library_;
    isc_db_handle handle_;
    FbDialect dialect_;
    int sqlDialect_;
    // Zero when none is open. It may be set while explicit_ is false: that is the implicit
    // transaction of the statement at work.
    isc_tr_handle transaction_ = 0;
    bool explicit_ = false;
};

FbStatement::FbStatement(FbConnectionImpl& connection, const std::string& sql)
    : TSqlStatement(connection, sql), fb_(connection)
{
    const FbApi& api = fb_.Api();
    // Parameters become the "?" marks the client library understands; the scan's list of markers
    // goes to Describe at the end.
    TScannedSql scanned = ScanParameters(sql, [](int) { return std::string("?"); }, connection.Dialect().QuoteRules());
    ISC_STATUS_ARRAY status;
    api.isc_dsql_allocate_statement(status, fb_.Handle(), &handle_);
    fb_.Check(status);
    // A constructor that throws gets no destructor call, so the handle and any implicit
    // transaction are released in the catch block.
    try {
        // Prepare needs a transaction, so an implicit one may begin here, before anything is
        // executed. The call also describes the result columns into out_.
        api.isc_dsql_prepare(status, fb_.Transaction(), &handle_, 0, scanned.Text.c_str(),
                             static_cast<unsigned short>(fb_.SqlDialect()), out_.Get());
        fb_.Check(status);
        // With 20 columns and room for 16 the server reports 20 and the area is incomplete. Resize
        // makes the room and wipes the descriptions, hence the second describe.
        if (out_.Count() > out_.Get()->sqln) {
            out_.Resize(out_.Count());
            api.isc_dsql_describe(status, &handle_, SQLDA_VERSION1, out_.Get());
            fb_.Check(status);
        }
        api.isc_dsql_describe_bind(status, &handle_, SQLDA_VERSION1, in_.Get());
        fb_.Check(status);
        if (in_.Count() > in_.Get()->sqln) {
            in_.Resize(in_.Count());
            api.isc_dsql_describe_bind(status, &handle_, SQLDA_VERSION1, in_.Get());
            fb_.Check(status);
        }
        const char items[] = {isc_info_sql_stmt_type};
        char answer[16] = {};
        api.isc_dsql_sql_info(status, &handle_, sizeof items, items, sizeof answer, answer);
        fb_.Check(status);
        // The answer is an item byte, a two-byte little-endian length and the value: a length of 4
        // followed by 1, 0, 0, 0 reads as type 1.
        if (answer[0] == isc_info_sql_stmt_type) {
            short length = short(api.isc_vax_integer(answer + 1, 2));
            type_ = int(api.isc_vax_integer(answer + 3, length));
        }
    } catch (...) {
        Free(DSQL_drop);
        fb_.StatementEnded(false);
        throw;
    }
    // Must follow the last describe: the buffer sizes come from the described lengths, and a later
    // Resize would wipe the pointers set here.
    out_.Allocate();
    std::vector<TSqlColumn> columns;
    for (int i = 0; i < out_.Count(); ++i)
        columns.push_back(DescribeColumn(out_.Var(i)));
    Describe(std::move(columns), scanned.Markers);
}

FbStatement::~FbStatement()
{
    // Closing belongs in this destructor because in the base class's one DoCloseResult of this
    // class can no longer be reached. It may commit and so may raise, which a destructor must not
    // let out.
    try {
        CloseResult();
    } catch (...) {
        // A broken connection cannot close the cursor; the handle goes below.
    }
    Free(DSQL_drop);
}

// DSQL_close ends the cursor and keeps the statement prepared for another run; DSQL_drop gives up
// the handle, and clearing it turns later calls into no-ops.
void FbStatement::Free(unsigned short option)
{
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status;
    fb_.Api().isc_dsql_free_statement(status, &handle_, option);
    if (option == DSQL_drop)
        handle_ = 0;
}

// Stores the bytes as a new blob and returns the id to bind in their place. The blob is created in
// the transaction that will run the statement, to which its id belongs until it is stored.
ISC_QUAD FbStatement::WriteBlob(const Bytes& bytes)
{
    const FbApi& api = fb_.Api();
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    api.isc_create_blob2(status, fb_.Handle(), fb_.Transaction(), &blob, &id, 0, nullptr);
    fb_.Check(status);
    for (size_t at = 0; at < bytes.size();) {
        // A segment's length is an unsigned short, so large values are split: 70000 bytes go as
        // 32768, 32768 and 4464. An empty value writes no segment and gives an empty blob.
        size_t piece = std::min<size_t>(bytes.size() - at, 32768);
        api.isc_put_segment(status, &blob, static_cast<unsigned short>(piece),
                            reinterpret_cast<const ISC_SCHAR*>(bytes.data() + at));
        if (Failed(status)) {
            ISC_STATUS_ARRAY ignored;
            api.isc_close_blob(ignored, &blob);
            RaiseStatus(api, status);
        }
        at += piece;
    }
    api.isc_close_blob(status, &blob);
    fb_.Check(status);
    return id;
}

void FbStatement::DoExecute(const std::vector<Variant>& values)
{
    const FbApi& api = fb_.Api();
    // Both vectors and the indicators get their full size before the loop, since addresses of
    // their elements go into the parameters and growth would move them.
    inData_.assign(values.size(), {});
    blobIds_.assign(values.size(), ISC_QUAD{});
    std::vector<ISC_SHORT> indicators(values.size(), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        XSQLVAR& var = in_.Var(int(i));
        // The branches below overwrite sqltype, and the next run reads it again. A blob parameter
        // remains SQL_BLOB in the NULL branch and in its own, so it is still recognised then.
        const int described = var.sqltype & ~1;
        var.sqlind = &indicators[i];
        if (values[i].IsNull()) {
            indicators[i] = -1;
            // The indicator is honoured only if the type has its nullable bit set. The eight zero
            // bytes merely give sqldata somewhere to point.
            var.sqltype = short(described | 1);
            inData_[i].assign(8, 0);
            var.sqldata = inData_[i].data();
            continue;
        }
        if (described == SQL_BLOB) {
            Bytes bytes = values[i].VarType() == tavix::sys::TVarType::varBytes
                              ? values[i].AsBytes()
                              : [&] {
                                    std::string text = ValueToText(values[i], true);
                                    return Bytes(text.begin(), text.end());
                                }();
            blobIds_[i] = WriteBlob(bytes);
            var.sqltype = SQL_BLOB | 1;
            var.sqldata = reinterpret_cast<ISC_SCHAR*>(&blobIds_[i]);
            continue;
        }
        // Every other value goes as text in the connection's character set
        // (bytes as octets); the server converts it to the parameter's type.
        std::string text;
        if (values[i].VarType() == tavix::sys::TVarType::varBytes) {
            Bytes bytes = values[i].AsBytes();
            text.assign(bytes.begin(), bytes.end());
            var.sqlsubtype = CharsetOctets;
        } else {
            text = ValueToText(values[i], true);
            var.sqlsubtype = 4; // UTF8, the connection's character set
        }
        // With the two length bytes this comes to 32767, the largest value a short such as sqllen
        // can hold.
        if (text.size() > 32765)
            tavix::db::DatabaseError("Parameter " + std::to_string(i + 1) + " is longer than 32765 bytes");
        // A varying value starts with its length in two bytes in the machine's order, and sqllen
        // does not count them: "abc" takes five bytes with a sqllen of 3.
        inData_[i].assign(2 + text.size(), 0);
        unsigned short length = static_cast<unsigned short>(text.size());
        std::memcpy(inData_[i].data(), &length, 2);
        std::memcpy(inData_[i].data() + 2, text.data(), text.size());
        var.sqltype = SQL_VARYING | 1;
        var.sqllen = short(text.size());
        // A parameter described as NUMERIC(9,2) comes with scale -2, which must not be applied to
        // a value now sent as text.
        var.sqlscale = 0;
        var.sqldata = inData_[i].data();
    }
    XSQLDA* in = values.empty() ? nullptr : in_.Get();
    ISC_STATUS_ARRAY status;
    if (type_ == isc_info_sql_stmt_start_trans || type_ == isc_info_sql_stmt_commit
        || type_ == isc_info_sql_stmt_rollback) {
        // These statements bypass Transaction(), as they start or end the connection's transaction
        // themselves.
        fb_.RunTransactionStatement(type_, &handle_);
        return;
    }
    if (type_ == isc_info_sql_stmt_exec_procedure && ReturnsRows()) {
        // A procedure call or a statement with RETURNING: one row, at once.
        api.isc_dsql_execute2(status, fb_.Transaction(), &handle_, SQLDA_VERSION1, in, out_.Get());
        if (Failed(status)) {
            fb_.StatementEnded(false);
            RaiseStatus(api, status);
        }
        // The row is already in out_ and waits for DoFetchInto. The transaction stays open because
        // a blob in the row is read only then; DoCloseResult ends it.
        singletonPending_ = true;
        SetRowsAffected(AffectedRows());
        return;
    }
    api.isc_dsql_execute(status, fb_.Transaction(), &handle_, SQLDA_VERSION1, in);
    if (Failed(status)) {
        fb_.StatementEnded(false);
        RaiseStatus(api, status);
    }
    if (ReturnsRows()) {
        // The statement has not ended yet: committing now would close the cursor before its rows
        // are read, so that too is left to DoCloseResult.
        cursorOpen_ = true;
        cursorEnded_ = false;
        return;
    }
    SetRowsAffected(AffectedRows());
    // Without rows the work is complete here, and outside an explicit transaction it is committed
    // at once.
    fb_.StatementEnded(true);
}

// Adds up the server's insert, update and delete counters; -1 means the server gave no counts.
int64_t FbStatement::AffectedRows()
{
    const char items[] = {isc_info_sql_records};
    char answer[64] = {};
    ISC_STATUS_ARRAY status;
    fb_.Api().isc_dsql_sql_info(status, &handle_, sizeof items, items, sizeof answer, answer);
    if (Failed(status) || answer[0] != isc_info_sql_records)
        return -1;
    const FbApi& api = fb_.Api();
    int64_t count = 0;
    // Skips the item byte and the two length bytes that wrap the counters. Inside, each counter
    // again is an item byte, a length and a value.
    const char* at = answer + 3;
    const char* end = answer + sizeof answer;
    while (at < end && *at != isc_info_end) {
        char item = *at;
        short length = short(api.isc_vax_integer(at + 1, 2));
        // A counter that would run past the buffer is left out, not read.
        if (at + 3 + length > end)
            break;
        long value = long(api.isc_vax_integer(at + 3, length));
        // The answer has a count of selected rows as well, which must not enter the sum: an update
        // of 5 rows that also reads them counts as 5.
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
            item == isc_info_req_delete_count)
            count += value;
        at += 3 + length;
    }
    return count;
}

// Reads a blob to its end in the current transaction, so it has to happen before the statement
// that delivered the id ends.
Bytes FbStatement::ReadBlob(const ISC_QUAD& id)
{
    const FbApi& api = fb_.Api();
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    ISC_QUAD blobId = id;
    api.isc_open_blob2(status, fb_.Handle(), fb_.Transaction(), &blob, &blobId, 0, nullptr);
    fb_.Check(status);
    Bytes bytes;
    char buffer[32768];
    for (;;) {
        unsigned short got = 0;
        ISC_STATUS result = api.isc_get_segment(status, &blob, &got, sizeof buffer, buffer);
        // isc_segment means that the segment was longer than the buffer and the next call brings
        // more of it. Any other nonzero result leaves the loop, and the test below tells the end
        // of the blob from an error.
        if (result != 0 && result != isc_segment)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    bool failed = Failed(status) && status[1] != isc_segstr_eof;
    // A vector of its own, so that closing the blob does not overwrite a read error still to be
    // raised.
    ISC_STATUS_ARRAY closing;
    api.isc_close_blob(closing, &blob);
    if (failed)
        RaiseStatus(api, status);
    return bytes;
}

void FbStatement::PutValue(TRowSink& sink, int index)
{
    XSQLVAR& var = out_.Var(index);
    // For a NULL the sink gets no call for this column. The indicator counts only when the type's
    // nullable bit is set.
    if ((var.sqltype & 1) && *var.sqlind < 0)
        return;
    const TSqlColumn& column = Columns()[size_t(index)];
    const char* data = var.sqldata;
    switch (var.sqltype & ~1) {
    case SQL_TEXT: {
        if (var.sqlsubtype == CharsetOctets) {
            sink.PutBytes(index, std::string_view(data, size_t(var.sqllen)));
            return;
        }
        // The server pads to the byte length of the widest characters; the
        // value keeps the declared number of characters.
        std::string text = RightTrimmed(std::string(data, size_t(var.sqllen)));
        // Counts the bytes that begin a character; UTF-8 continuation bytes have the form
        // 10xxxxxx. A CHAR(5) holding "ab" arrives as 20 bytes, is trimmed to 2 and filled up to 5
        // again. Text of character set NONE stays trimmed.
        size_t characters = 0;
        for (unsigned char c : text)
            characters += (c & 0xc0) != 0x80;
        if (characters < size_t(column.Size) && (var.sqlsubtype & 0xff) != CharsetNone)
            text.append(size_t(column.Size) - characters, ' ');
        sink.PutText(index, text);
        return;
    }
    case SQL_VARYING: {
        // Trailing spaces of a varying text are part of the value and are kept.
        unsigned short length;
        std::memcpy(&length, data, 2);
        if (var.sqlsubtype == CharsetOctets)
            sink.PutBytes(index, std::string_view(data + 2, length));
        else
            sink.PutText(index, std::string_view(data + 2, length));
        return;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        int64_t value = 0;
        switch (var.sqltype & ~1) {
        case SQL_SHORT: { int16_t v; std::memcpy(&v, data, 2); value = v; break; }
        case SQL_LONG: { int32_t v; std::memcpy(&v, data, 4); value = v; break; }
        default: std::memcpy(&value, data, 8); break;
        }
        if (var.sqlscale < 0) {
            // The scaled integer reaches the BCD as decimal text, 12345 at scale -2 as "123.45",
            // so no digit passes through a double.
            PutTextValue(sink, index, TFieldType::ftBCD, ScaledText(value, var.sqlscale), column.Name);
            return;
        }
        // Narrowed to the column's type, as the rows of variants hold it.
        if (column.DataType == TFieldType::ftSmallint)
            value = int16_t(value);
        else if (column.DataType != TFieldType::ftLargeint)
            value = int32_t(value);
        sink.PutInteger(index, value);
        return;
    }
    case SQL_FLOAT: { float v; std::memcpy(&v, data, 4); sink.PutFloat(index, double(v)); return; }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: { double v; std::memcpy(&v, data, 8); sink.PutFloat(index, v); return; }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP v;
        std::memcpy(&v, data, sizeof v);
        // Day 15018 of the server becomes 0. On earlier days the time is subtracted, as in
        // ParseIsoDateTime: 1899-12-29 06:00 is day -1 and gives -1.25.
        double days = double(v.timestamp_date) - DayShift;
        double time = double(v.timestamp_time) / TimeUnitsPerDay;
        sink.PutDateTime(index, days < 0 ? days - time : days + time);
        return;
    }
    case SQL_TYPE_DATE: {
        ISC_DATE v;
        std::memcpy(&v, data, sizeof v);
        sink.PutDateTime(index, double(v) - DayShift);
        return;
    }
    case SQL_TYPE_TIME: {
        ISC_TIME v;
        std::memcpy(&v, data, sizeof v);
        sink.PutDateTime(index, double(v) / TimeUnitsPerDay);
        return;
    }
    case SQL_BOOLEAN: sink.PutValue(index, Variant(*data != 0)); return;
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        // The row holds just the blob's id; its content is fetched here in full, with further
        // calls to the server.
        Bytes bytes = ReadBlob(id);
        const std::string_view value(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (column.DataType == TFieldType::ftMemo)
            sink.PutText(index, value);
        else
            sink.PutBytes(index, value);
        return;
    }
    default: return;
    }
}

void FbStatement::PutRow(TRowSink& sink)
{
    sink.BeginRow();
    for (int i = 0; i < out_.Count(); ++i)
        PutValue(sink, i);
    sink.EndRow();
}

int FbStatement::DoFetchInto(int maxRows, TRowSink& sink)
{
    // The row has been in out_ since the execute, so no fetch is needed. Clearing the flag makes
    // the next call return 0.
    if (singletonPending_) {
        singletonPending_ = false;
        if (maxRows <= 0)
            return 0;
        PutRow(sink);
        return 1;
    }
    if (!cursorOpen_ || cursorEnded_)
        return 0;
    const FbApi& api = fb_.Api();
    int count = 0;
    while (count < maxRows) {
        ISC_STATUS_ARRAY status;
        // Each fetch overwrites the buffers of out_, so PutRow has to be finished with one row
        // before the next is fetched.
        ISC_STATUS result = api.isc_dsql_fetch(status, &handle_, SQLDA_VERSION1, out_.Get());
        if (result == 100) {
            // The server refuses a fetch past the end.
            cursorEnded_ = true;
            break;
        }
        if (Failed(status))
            RaiseStatus(api, status);
        PutRow(sink);
        ++count;
    }
    return count;
}

// Ends a result whether or not its rows were read to the end. The prepared statement survives for
// another run.
void FbStatement::DoCloseResult()
{
    singletonPending_ = false;
    if (cursorOpen_) {
        cursorOpen_ = false;
        Free(DSQL_close);
    }
    // Comes after the cursor is closed, as this may commit. After a plain run there is no implicit
    // transaction left, and the call does nothing.
    fb_.StatementEnded(true);
}

} // namespace

// Accepts "ORDERS_2" and refuses "Orders" and "2ND". Lower case is out because the server turns
// unquoted names into upper case, so "Orders" would come to mean ORDERS.
bool IsPlainIdentifier(const std::string& name)
{
    if (name.empty() || name.size() > 63 || !(name[0] >= 'A' && name[0] <= 'Z'))
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'))
            return false;
    return true;
}

std::shared_ptr<TSqlConnection> Connect(const TConnectionParams& params)
{
    auto library = FbLibrary().Load();
    const FbApi& api = library->Functions;
    // Any value other than 1 means dialect 3, an unset 0 included.
    const int dialect = params.SqlDialect == 1 ? 1 : 3;
    std::string database = params.Database;
    if (!params.Host.empty())
        database = params.Host + (params.Port > 0 ? "/" + std::to_string(params.Port) : std::string()) + ":" +
                   params.Database;
    // The parameter block is a version byte followed by entries of an item byte, a length byte and
    // the value.
    std::string dpb(1, char(isc_dpb_version1));
    auto addText = [&](char item, const std::string& value, const char* what) {
        if (value.empty())
            return;
        // The length has a single byte in the block, which sets this limit. Empty values returned
        // above and leave no entry.
        if (value.size() > 255)
            tavix::db::DatabaseError(std::string("The ") + what + " is longer than 255 bytes");
        dpb += item;
        dpb += char(value.size());
        dpb += value;
    };
    auto addNumber = [&](char item, uint32_t value) {
        dpb += item;
        dpb += char(4);
        // Numbers go in with the low byte first: 15 is written as 15, 0, 0, 0.
        for (int i = 0; i < 4; ++i)
            dpb += char((value >> (8 * i)) & 0xff);
    };
    addText(isc_dpb_user_name, params.User, "user name");
    addText(isc_dpb_password, params.Password, "password");
    addText(isc_dpb_lc_ctype, "UTF8", "character set");
    addNumber(isc_dpb_sql_dialect, uint32_t(dialect));
    // Without a positive timeout in the parameters, connecting gives up after 15 seconds.
    addNumber(isc_dpb_connect_timeout, uint32_t(params.ConnectTimeout > 0 ? params.ConnectTimeout : 15));
    // The attach call takes the length as a short, which ends at 32767.
    if (database.size() > 32767)
        tavix::db::DatabaseError("The database name is too long");
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    api.isc_attach_database(status, short(database.size()), database.c_str(), &handle, short(dpb.size()), dpb.data());
    // The password goes along so that RaiseStatus can mask it if the server's message repeats it.
    if (Failed(status))
        RaiseStatus(api, status, params.Password);
    return std::make_shared<FbConnectionImpl>(library, handle, params.Description(), dialect);
}

void SetClientLibrary(const std::string& soname)
{
    FbLibrary().SetSoname(soname);
}

std::string ClientLibrary()
{
    return FbLibrary().Soname();
}

} // namespace tavix::access::fb
