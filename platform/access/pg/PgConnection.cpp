// The PostgreSQL binding over libpq: statements are prepared and described
// on the server; a SELECT is read through a server-side cursor a block at a
// time (a holdable one when no transaction is open), the next block asked
// for before the rows of the last one are handed out; values travel as
// text, blobs as binary, and every value is a bound parameter.
#include "platform/access/pg/PgClient.h"

#include "platform/access/core/ClientLibrary.h"
#include "platform/access/core/SqlError.h"
#include "platform/access/core/ValueText.h"
#include "platform/access/pg/PgApi.h"

#include <atomic>
#include <cstdlib>

namespace tavix::access::pg {

namespace {

using Library = TClientLibrary<PgApi>;

Library& PgLibrary()
{
    // Never destroyed: the library stays loaded until the process ends.
    static Library* library = new Library("PostgreSQL", "libpq.so.5");
    return *library;
}

std::atomic<int> nameCounter{0};

// Type OIDs of the built-in types the binding maps.
enum : Oid {
    BoolOid = 16, ByteaOid = 17, CharOid = 18, NameOid = 19, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23,
    TextOid = 25, OidOid = 26, Float4Oid = 700, Float8Oid = 701, BpcharOid = 1042, VarcharOid = 1043,
    DateOid = 1082, TimeOid = 1083, TimestampOid = 1114, TimestamptzOid = 1184, NumericOid = 1700,
    UuidOid = 2950
};

TSqlColumn DescribeColumn(const PgApi& api, const PGresult* result, int index)
{
    using T = TFieldType;
    TSqlColumn column;
    column.Name = api.PQfname(result, index);
    int modifier = api.PQfmod(result, index);
    switch (api.PQftype(result, index)) {
    case BoolOid: column.DataType = T::ftBoolean; break;
    case ByteaOid: column.DataType = T::ftBlob; break;
    case Int2Oid: column.DataType = T::ftSmallint; break;
    case Int4Oid: column.DataType = T::ftInteger; break;
    case Int8Oid:
    case OidOid: column.DataType = T::ftLargeint; break;
    case Float4Oid:
    case Float8Oid: column.DataType = T::ftFloat; break;
    case DateOid: column.DataType = T::ftDate; break;
    case TimeOid: column.DataType = T::ftTime; break;
    case TimestampOid:
    case TimestamptzOid: column.DataType = T::ftDateTime; break;
    case NumericOid:
        column.DataType = T::ftBCD;
        if (modifier >= 4) {
            column.Precision = ((modifier - 4) >> 16) & 0xffff;
            column.Size = (modifier - 4) & 0xffff;
        } else {
            // Unconstrained: as many digits as a BCD holds.
            column.Precision = 64;
            column.Size = 20;
        }
        break;
    case CharOid: column.DataType = T::ftFixedChar; column.Size = 1; break;
    case NameOid: column.DataType = T::ftString; column.Size = 63; break;
    case UuidOid: column.DataType = T::ftString; column.Size = 36; break;
    case BpcharOid:
    case VarcharOid:
        if (modifier > 4) {
            column.DataType = api.PQftype(result, index) == BpcharOid ? T::ftFixedChar : T::ftString;
            column.Size = modifier - 4;
        } else {
            column.DataType = T::ftMemo;
        }
        break;
    default: column.DataType = T::ftMemo; break; // text and every other type, as text
    }
    return column;
}

class PgDialect : public TSqlDialect {
public:
    PgDialect() : TSqlDialect('"', '"', TIdentifierCase::icLower, TQuoteRules{}) {}
    std::string TablesSql(bool includeSystem) const override
    {
        return "SELECT c.relname AS name FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
               "ON n.oid = c.relnamespace WHERE c.relkind IN ('r', 'p') AND (n.nspname = current_schema()" +
               std::string(includeSystem ? " OR n.nspname = 'pg_catalog'" : "") + ") ORDER BY 1";
    }
    std::string ViewsSql() const override
    {
        return "SELECT c.relname AS name FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
               "ON n.oid = c.relnamespace WHERE c.relkind IN ('v', 'm') AND n.nspname = current_schema() "
               "ORDER BY 1";
    }
    std::string ProceduresSql() const override
    {
        return "SELECT DISTINCT p.proname AS name FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n "
               "ON n.oid = p.pronamespace WHERE n.nspname = current_schema() ORDER BY 1";
    }
    std::string ColumnsSql() const override
    {
        return "SELECT column_name AS name, data_type AS type, character_maximum_length AS size, "
               "numeric_scale AS scale, is_nullable AS nullable FROM information_schema.columns "
               "WHERE table_schema = current_schema() AND table_name = :table ORDER BY ordinal_position";
    }
    std::string IndexesSql() const override
    {
        return "SELECT i.relname AS index_name, a.attname AS column_name, ix.indisunique AS is_unique, "
               "ix.indisprimary AS is_primary FROM pg_catalog.pg_index ix "
               "JOIN pg_catalog.pg_class t ON t.oid = ix.indrelid "
               "JOIN pg_catalog.pg_class i ON i.oid = ix.indexrelid "
               "JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace "
               "CROSS JOIN LATERAL unnest(ix.indkey) WITH ORDINALITY AS k(attnum, ord) "
               "JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum "
               "WHERE n.nspname = current_schema() AND t.relname = :table ORDER BY i.relname, k.ord";
    }
    std::string PrimaryKeySql() const override
    {
        return "SELECT a.attname AS column_name FROM pg_catalog.pg_index ix "
               "JOIN pg_catalog.pg_class t ON t.oid = ix.indrelid "
               "JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace "
               "CROSS JOIN LATERAL unnest(ix.indkey) WITH ORDINALITY AS k(attnum, ord) "
               "JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum "
               "WHERE ix.indisprimary AND n.nspname = current_schema() AND t.relname = :table ORDER BY k.ord";
    }
};

class PgConnection;
class PgStatement;

// Frees a result on every path.
struct ResultHolder {
    const PgApi& api;
    PGresult* result;
    ~ResultHolder()
    {
        if (result)
            api.PQclear(result);
    }
};

class PgConnection : public TSqlConnection {
public:
    PgConnection(std::shared_ptr<const Library::Loaded> library, PGconn* connection, std::string description)
        : TSqlConnection(std::move(description)), library_(std::move(library)), connection_(connection),
          // Made here, on the connection's own thread: PQcancel may then
          // use it from any other.
          cancel_(Api().PQgetCancel(connection))
    {
    }
    ~PgConnection() override
    {
        if (cancel_)
            Api().PQfreeCancel(cancel_);
        Api().PQfinish(connection_);
    }

    bool Cancel() override
    {
        char message[256];
        return cancel_ && Api().PQcancel(cancel_, message, int(sizeof message)) == 1;
    }

    const TSqlDialect& Dialect() const override { return dialect_; }
    const PgApi& Api() const { return library_->Functions; }
    // The connection for a command of its own: a block read ahead is taken
    // in first, since libpq would drop it unread (and the transaction
    // status reads "active" while it is on its way).
    PGconn* Handle() const
    {
        Settle();
        return connection_;
    }
    // The statement whose next block is on its way; none when null.
    void ReadingAhead(PgStatement* statement) const { readingAhead_ = statement; }
    PGconn* HandleAsIs() const { return connection_; }

    // Raises ESqlError for a result that is not one of the good states.
    void Check(PGresult* result, ExecStatusType good, ExecStatusType alsoGood = PGRES_COMMAND_OK) const
    {
        ExecStatusType status = result ? Api().PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == good || status == alsoGood)
            return;
        std::string message, code;
        if (result) {
            const char* primary = Api().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
            const char* state = Api().PQresultErrorField(result, PG_DIAG_SQLSTATE);
            message = primary ? primary : Api().PQresultErrorMessage(result);
            code = state ? state : "";
            Api().PQclear(result);
        } else {
            message = Api().PQerrorMessage(connection_);
        }
        throw ESqlError(TrimmedMessage(message), code);
    }
    void Settle() const;
    // A failed statement makes PostgreSQL refuse every later one of its
    // transaction, so inside a batch each statement runs under a savepoint
    // of its own: a refused record then costs only itself.
    bool HasTransactions() const override { return true; }
    bool InTransaction() const override { return Api().PQtransactionStatus(Handle()) != PQTRANS_IDLE; }
    void StartTransaction() override
    {
        Run("BEGIN");
        guarded_ = true;
    }
    void Commit() override
    {
        guarded_ = false;
        Run("COMMIT");
    }
    void Rollback() override
    {
        guarded_ = false;
        Run("ROLLBACK");
    }
    bool Guarded() const { return guarded_; }

    void Run(const std::string& sql) const
    {
        CheckFree();
        PGresult* result = Api().PQexec(Handle(), sql.c_str());
        Check(result, PGRES_COMMAND_OK);
        Api().PQclear(result);
    }

protected:
    std::unique_ptr<TSqlStatement> DoPrepare(const std::string& sql) override;
    // libpq marks the connection bad once the server's side has gone.
    bool LinkBroken(const ESqlError&) const override { return Api().PQstatus(connection_) == CONNECTION_BAD; }

private:
    std::shared_ptr<const Library::Loaded> library_;
    PGconn* connection_;
    PGcancel* cancel_;
    PgDialect dialect_;
    bool guarded_ = false;
    mutable PgStatement* readingAhead_ = nullptr;
};

class PgStatement : public TSqlStatement {
public:
    PgStatement(PgConnection& connection, const std::string& sql) : TSqlStatement(connection, sql), pg_(connection)
    {
        TScannedSql scanned = ScanParameters(
            sql, [](int index) { return "$" + std::to_string(index + 1); }, connection.Dialect().QuoteRules());
        text_ = scanned.Text;
        int number = ++nameCounter;
        name_ = "tavix_s" + std::to_string(number);
        cursor_ = "tavix_c" + std::to_string(number);
        const PgApi& api = pg_.Api();
        PGresult* prepared = api.PQprepare(pg_.Handle(), name_.c_str(), text_.c_str(), 0, nullptr);
        pg_.Check(prepared, PGRES_COMMAND_OK);
        api.PQclear(prepared);
        PGresult* description = api.PQdescribePrepared(pg_.Handle(), name_.c_str());
        try {
            pg_.Check(description, PGRES_COMMAND_OK);
        } catch (...) {
            Deallocate();
            throw;
        }
        ResultHolder holder{api, description};
        std::vector<TSqlColumn> columns;
        for (int i = 0; i < api.PQnfields(description); ++i)
            columns.push_back(DescribeColumn(api, description, i));
        Describe(std::move(columns), scanned.Markers);
        std::string keyword = LeadingKeyword(sql);
        useCursor_ = ReturnsRows() && (keyword == "SELECT" || keyword == "VALUES" || keyword == "TABLE");
        rollback_ = keyword == "ROLLBACK" || keyword == "ABORT";
    }
    ~PgStatement() override
    {
        try {
            CloseResult();
            DropAhead();
            Deallocate();
        } catch (...) {
            // A broken connection cannot take the statement back; it dies with it.
        }
    }

protected:
    void DoExecute(const std::vector<Variant>& values) override
    {
        const PgApi& api = pg_.Api();
        std::vector<std::string> texts(values.size());
        std::vector<const char*> pointers(values.size(), nullptr);
        std::vector<int> lengths(values.size(), 0), formats(values.size(), 0);
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].IsNull())
                continue;
            texts[i] = ValueToText(values[i], true);
            pointers[i] = texts[i].c_str();
            lengths[i] = int(texts[i].size());
            formats[i] = values[i].VarType() == tavix::sys::TVarType::varBytes ? 1 : 0;
        }
        int count = int(values.size());
        // The server only warns of a ROLLBACK outside a transaction; the
        // statements before it were committed as they ran, and saying the
        // ROLLBACK succeeded would claim they were undone.
        if (rollback_ && api.PQtransactionStatus(pg_.Handle()) == PQTRANS_IDLE)
            throw ESqlError("No transaction is active to roll back: each statement was committed when it ran "
                            "(start one with BEGIN)",
                            "25P01");
        if (useCursor_) {
            // Outside the user's own transaction the cursor is declared WITH
            // HOLD and its transaction committed at once: a table shown for
            // hours then holds no transaction and no lock on the server
            // (another client's ALTER TABLE does not wait on it).
            const bool ownTransaction = api.PQtransactionStatus(pg_.Handle()) == PQTRANS_IDLE;
            if (ownTransaction)
                pg_.Run("BEGIN");
            std::string declare = "DECLARE " + cursor_ + " NO SCROLL CURSOR " + (ownTransaction ? "WITH HOLD " : "")
                                  + "FOR " + text_;
            PGresult* result = api.PQexecParams(pg_.Handle(), declare.c_str(), count, nullptr, pointers.data(),
                                                lengths.data(), formats.data(), 0);
            try {
                pg_.Check(result, PGRES_COMMAND_OK);
                if (ownTransaction)
                    pg_.Run("COMMIT");
            } catch (...) {
                if (ownTransaction && api.PQtransactionStatus(pg_.Handle()) != PQTRANS_IDLE)
                    pg_.Run("ROLLBACK");
                throw;
            }
            api.PQclear(result);
            cursorOpen_ = true;
            cursorDone_ = false;
            holdable_ = ownTransaction;
            return;
        }
        const bool guarded = pg_.Guarded();
        if (guarded)
            pg_.Run("SAVEPOINT tavix_statement");
        PGresult* result =
            api.PQexecPrepared(pg_.Handle(), name_.c_str(), count, pointers.data(), lengths.data(), formats.data(), 0);
        try {
            pg_.Check(result, PGRES_COMMAND_OK, PGRES_TUPLES_OK);
        } catch (...) {
            if (guarded)
                pg_.Run("ROLLBACK TO SAVEPOINT tavix_statement");
            throw;
        }
        if (guarded)
            pg_.Run("RELEASE SAVEPOINT tavix_statement");
        const char* affected = api.PQcmdTuples(result);
        SetRowsAffected(affected && *affected ? std::atoll(affected) : -1);
        if (ReturnsRows()) {
            pending_ = result;
            pendingRow_ = 0;
        } else {
            api.PQclear(result);
        }
    }

    // Values are read where libpq holds them: no row of variants between.
    int DoFetchInto(int maxRows, TRowSink& sink) override
    {
        const PgApi& api = pg_.Api();
        if (cursorOpen_ && (!pending_ || pendingRow_ >= api.PQntuples(pending_))) {
            // The spent block goes only once the next one is in: freed
            // first, its memory at the top of the heap would be handed back
            // to the system and asked for again at once, each time a flush
            // of every processor's page tables.
            ResultHolder spent{api, pending_};
            pending_ = nullptr;
            NextBlock(maxRows);
        }
        if (!pending_)
            return 0;
        int available = api.PQntuples(pending_);
        int count = 0;
        const auto& columns = Columns();
        for (; count < maxRows && pendingRow_ < available; ++count, ++pendingRow_) {
            sink.BeginRow();
            for (int c = 0; c < int(columns.size()); ++c) {
                if (api.PQgetisnull(pending_, pendingRow_, c))
                    continue;
                const char* text = api.PQgetvalue(pending_, pendingRow_, c);
                int length = api.PQgetlength(pending_, pendingRow_, c);
                if (columns[size_t(c)].DataType == TFieldType::ftBlob) {
                    size_t size = 0;
                    unsigned char* bytes = api.PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
                    if (!bytes)
                        tavix::db::DatabaseError("Out of memory reading column " + columns[size_t(c)].Name);
                    sink.PutBytes(c, std::string_view(reinterpret_cast<const char*>(bytes), size));
                    api.PQfreemem(bytes);
                    continue;
                }
                PutTextValue(sink, c, columns[size_t(c)].DataType, std::string_view(text, size_t(length)),
                             columns[size_t(c)].Name);
            }
            sink.EndRow();
        }
        return count;
    }

    void DoCloseResult() override
    {
        DropAhead();
        if (pending_) {
            pg_.Api().PQclear(pending_);
            pending_ = nullptr;
        }
        if (cursorOpen_) {
            cursorOpen_ = false;
            // A failed user transaction has dropped its cursors already.
            if (pg_.Api().PQtransactionStatus(pg_.Handle()) == PQTRANS_INERROR)
                return;
            pg_.Run("CLOSE " + cursor_);
        }
    }

public:
    // Takes the block read ahead off the connection, so that another
    // command can use it; the block is served when the reader comes to it.
    void CollectAhead()
    {
        const PgApi& api = pg_.Api();
        pg_.ReadingAhead(nullptr);
        inFlight_ = false;
        ahead_ = api.PQgetResult(pg_.HandleAsIs());
        // A FETCH has one result; the null after it frees the connection.
        while (PGresult* extra = api.PQgetResult(pg_.HandleAsIs()))
            api.PQclear(extra);
    }

private:
    void Deallocate()
    {
        PGresult* result = pg_.Api().PQexec(pg_.Handle(), ("DEALLOCATE " + name_).c_str());
        if (result)
            pg_.Api().PQclear(result);
    }

    std::string FetchSql(int rows) const { return "FETCH FORWARD " + std::to_string(rows) + " FROM " + cursor_; }

    // The cursor's next block into pending_: the one read ahead when there
    // is one, else a round trip. A full block of a holdable cursor means more
    // may follow, and the server is asked for them at once (a larger block
    // each time the reader comes back, up to MaxBlock rows), so that it reads
    // them while this block's rows are stored. Inside the user's transaction
    // nothing is read ahead: a row that fails there would fail the user's
    // transaction before the reader came to it, and its COMMIT would then
    // undo the user's work.
    void NextBlock(int maxRows)
    {
        const PgApi& api = pg_.Api();
        if (inFlight_)
            CollectAhead();
        PGresult* result = ahead_;
        ahead_ = nullptr;
        if (!result) {
            if (cursorDone_)
                return;
            block_ = maxRows;
            result = api.PQexec(pg_.Handle(), FetchSql(block_).c_str());
        }
        pg_.Check(result, PGRES_TUPLES_OK);
        pending_ = result;
        pendingRow_ = 0;
        if (api.PQntuples(result) < block_) {
            cursorDone_ = true;
            return;
        }
        if (!holdable_)
            return;
        block_ = std::max(maxRows, std::min(block_ * 2, MaxBlock));
        // Not sent (the link broke): the next block goes the plain way and
        // meets the error there.
        if (api.PQsendQuery(pg_.Handle(), FetchSql(block_).c_str()) == 1) {
            inFlight_ = true;
            pg_.ReadingAhead(this);
        }
    }

    void DropAhead()
    {
        if (inFlight_)
            CollectAhead();
        if (ahead_) {
            pg_.Api().PQclear(ahead_);
            ahead_ = nullptr;
        }
    }

    // Rows of the largest block read ahead: enough to spread a round trip
    // over many rows, little enough that an abandoned block costs nothing.
    static constexpr int MaxBlock = 8192;

    PgConnection& pg_;
    std::string text_;
    std::string name_;
    std::string cursor_;
    bool useCursor_ = false;
    bool rollback_ = false;
    bool cursorOpen_ = false;
    PGresult* pending_ = nullptr;
    int pendingRow_ = 0;
    // The next block: asked for (inFlight_) or taken in (ahead_).
    bool inFlight_ = false;
    PGresult* ahead_ = nullptr;
    // Rows the last FETCH asked for; fewer came back once cursorDone_.
    int block_ = 0;
    bool cursorDone_ = false;
    // Declared outside the user's transaction (WITH HOLD): its FETCHes are
    // transactions of their own.
    bool holdable_ = false;
};

void PgConnection::Settle() const
{
    if (readingAhead_)
        readingAhead_->CollectAhead();
}

std::unique_ptr<TSqlStatement> PgConnection::DoPrepare(const std::string& sql)
{
    return std::make_unique<PgStatement>(*this, sql);
}

} // namespace

std::shared_ptr<TSqlConnection> Connect(const TConnectionParams& params)
{
    auto library = PgLibrary().Load();
    const PgApi& api = library->Functions;
    std::string port = params.Port > 0 ? std::to_string(params.Port) : std::string();
    std::string timeout = std::to_string(params.ConnectTimeout > 0 ? params.ConnectTimeout : 15);
    std::vector<const char*> keys, values;
    auto add = [&](const char* key, const std::string& value) {
        if (!value.empty()) {
            keys.push_back(key);
            values.push_back(value.c_str());
        }
    };
    add("host", params.Host);
    add("port", port);
    add("user", params.User);
    add("password", params.Password);
    add("dbname", params.Database);
    add("connect_timeout", timeout);
    static const std::string encoding = "UTF8", options = "-c DateStyle=ISO,YMD -c extra_float_digits=3",
                             application = "tavix";
    add("client_encoding", encoding);
    add("options", options);
    add("application_name", application);
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* connection = api.PQconnectdbParams(keys.data(), values.data(), 0);
    if (!connection)
        throw ESqlError("Out of memory connecting to " + params.Description(), "08001");
    if (api.PQstatus(connection) != CONNECTION_OK) {
        std::string message = api.PQerrorMessage(connection);
        api.PQfinish(connection);
        throw ESqlError(MaskSecret(TrimmedMessage(message), params.Password), "08001");
    }
    // Notices ("table does not exist, skipping") are no errors; libpq would
    // print them on standard error.
    api.PQsetNoticeProcessor(connection, [](void*, const char*) {}, nullptr);
    return std::make_shared<PgConnection>(library, connection, params.Description());
}

void SetClientLibrary(const std::string& soname)
{
    PgLibrary().SetSoname(soname);
}

std::string ClientLibrary()
{
    return PgLibrary().Soname();
}

} // namespace tavix::access::pg
