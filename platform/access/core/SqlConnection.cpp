// The binding-independent half of statements and connections: parameter
// values, the one-open-result rule, and the catalog lists.
#include "platform/access/core/SqlConnection.h"

#include "platform/access/core/SqlError.h"
#include "platform/db/DBError.h"
#include "platform/sys/TextRoutines.h"

namespace tavix::access {

namespace {

// Lets several statements share one connection that can have just one result open on the link.
// Work runs under a THold, which lets the claiming thread nest calls and refuses other threads.
// Executing or preparing makes the statement with an open result read its remaining rows into
// held_, from which its later fetches are served. The binding supplies the Do... calls, run mostly
// through RoundTrip, while ExecSQL, Query and the catalog lists are built on Prepare, Execute and
// Fetch.
constexpr const char* SConnectionBusy =
    "The connection is busy with a statement that is still running; wait for it to end or stop it.";

} // namespace

// If Claim raises, the object was never built and its destructor does not run, so Release is not
// called for a claim that was not made.
TSqlConnection::THold::THold(TSqlConnection& connection) : connection_(connection)
{
    connection_.Claim();
}

TSqlConnection::THold::~THold()
{
    connection_.Release();
}

// Counts nested claims by one thread: ExecSQL claims once, and the Prepare inside it makes the
// count 2. Another thread is refused at once, not queued.
void TSqlConnection::Claim()
{
    const std::lock_guard lock(holdLock_);
    const std::thread::id self = std::this_thread::get_id();
    if (claims_ > 0 && holder_ != self)
        throw EConnectionBusy(SConnectionBusy, "HY010");
    holder_ = self;
    ++claims_;
}

void TSqlConnection::Release()
{
    const std::lock_guard lock(holdLock_);
    // The holder is cleared only when the outermost claim ends, so an inner call returning does
    // not let other threads in.
    if (--claims_ == 0)
        holder_ = std::thread::id();
}

bool TSqlConnection::BusyElsewhere() const
{
    const std::lock_guard lock(holdLock_);
    return claims_ > 0 && holder_ != std::this_thread::get_id();
}

// Takes no claim, so the answer holds only for this moment; work that must stay undisturbed needs
// a THold.
void TSqlConnection::CheckFree() const
{
    if (BusyElsewhere())
        throw EConnectionBusy(SConnectionBusy, "HY010");
}

// Further calls do nothing, so OnLost runs once for a loss. The active statement is dropped
// without Detach, because its rows can no longer be fetched.
void TSqlConnection::MarkLost()
{
    if (lost_)
        return;
    lost_ = true;
    active_ = nullptr;
    if (OnLost)
        OnLost();
}

void TSqlConnection::RaiseLost(const std::string& serverText)
{
    MarkLost();
    // Inside one sentence: a library's line breaks and indents (libpq's
    // "\n\tThis probably means ...") become single blanks.
    std::string text;
    // "closed\n\tThis" becomes "closed This": the first blank of a run adds one space, the others
    // find it already there. Blanks at the start are dropped because text is still empty.
    for (char c : serverText) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!blank)
            text += c;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    throw EConnectionLost("The connection to the server was lost (" + text + "). The next action connects again.",
                          "08006");
}

TSqlStatement::TSqlStatement(TSqlConnection& connection, std::string sql)
    : connection_(connection), sql_(std::move(sql))
{
}

// The connection may still point to this statement as the active one, so it is told before the
// object goes. The connection therefore has to outlive its statements.
TSqlStatement::~TSqlStatement()
{
    connection_.Forget(this);
}

void TSqlStatement::Describe(std::vector<TSqlColumn> columns, std::vector<std::string> markers)
{
    columns_ = std::move(columns);
    // Values already set survive a second description with the same markers; otherwise they all
    // return to null. Either way there is one value for each marker.
    if (markers != markers_ || values_.size() != markers.size())
        values_.assign(markers.size(), Variant::Null());
    markers_ = std::move(markers);
}

void TSqlStatement::SetParam(int index, const Variant& value)
{
    // The index counts from 0, the message from 1.
    if (index < 0 || index >= int(values_.size()))
        tavix::db::DatabaseError("Parameter " + std::to_string(index + 1) + " is not in the statement");
    values_[size_t(index)] = value;
}

// A name used twice in the statement has two markers, and both get the value.
void TSqlStatement::SetParam(const std::string& name, const Variant& value)
{
    bool found = false;
    for (size_t i = 0; i < markers_.size(); ++i) {
        if (sys::SameText(markers_[i], name)) {
            values_[i] = value;
            found = true;
        }
    }
    if (!found)
        tavix::db::DatabaseError("Parameter '" + name + "' not found");
}

void TSqlStatement::ClearParams()
{
    values_.assign(markers_.size(), Variant::Null());
}

void TSqlStatement::Execute()
{
    const TSqlConnection::THold hold(connection_);
    // This statement's own earlier result is closed first, then any other statement is moved off
    // the link; only then is it free for the new round trip.
    CloseResult();
    connection_.MakeActive(this);
    // Stays -1 unless the execution sets a count, so an old figure is not reported.
    rowsAffected_ = -1;
    // Empty variants are sent as null, but in a copy, so the parameters keep what the caller set.
    std::vector<Variant> values = values_;
    for (Variant& value : values)
        if (value.IsEmpty())
            value = Variant::Null();
    connection_.RoundTrip([&] { DoExecute(values); });
    // A statement without rows gives up its active place at once, so the next one has nothing to
    // detach.
    resultOpen_ = ReturnsRows();
    if (!resultOpen_)
        connection_.Forget(this);
}

// Appends to rows and returns how many were added; 0 is the end. Rows saved by Detach come first,
// and as Detach has read everything, they are then all that remains.
int TSqlStatement::Fetch(int maxRows, std::vector<TSqlRow>& rows)
{
    const TSqlConnection::THold hold(connection_);
    int count = 0;
    while (count < maxRows && !held_.empty()) {
        rows.push_back(std::move(held_.front()));
        held_.pop_front();
        ++count;
    }
    if (count < maxRows && resultOpen_) {
        const int fetched = connection_.RoundTrip([&] { return DoFetch(maxRows - count, rows); });
        // Only an empty batch ends the result; a short one does not. The flag is cleared before
        // the closing round trip, so a failure there does not lead to a second close.
        if (fetched == 0) {
            resultOpen_ = false;
            connection_.Forget(this);
            connection_.RoundTrip([&] { DoCloseResult(); });
        }
        count += fetched;
    }
    return count;
}

namespace {

// Nulls are not passed on, so a sink has to treat a column it hears nothing about as null.
void PutRow(TRowSink& sink, const TSqlRow& row)
{
    sink.BeginRow();
    for (size_t c = 0; c < row.size(); ++c)
        if (!row[c].IsNull())
            sink.PutValue(int(c), row[c]);
    sink.EndRow();
}

} // namespace

// Follows the same steps as the fetch into rows, with held rows replayed through PutRow so the
// sink cannot tell them from fresh ones.
int TSqlStatement::Fetch(int maxRows, TRowSink& sink)
{
    const TSqlConnection::THold hold(connection_);
    int count = 0;
    while (count < maxRows && !held_.empty()) {
        PutRow(sink, held_.front());
        held_.pop_front();
        ++count;
    }
    if (count < maxRows && resultOpen_) {
        const int fetched = connection_.RoundTrip([&] { return DoFetchInto(maxRows - count, sink); });
        if (fetched == 0) {
            resultOpen_ = false;
            connection_.Forget(this);
            connection_.RoundTrip([&] { DoCloseResult(); });
        }
        count += fetched;
    }
    return count;
}

namespace {

// Rows of variants from a sink's values, each of the kind its column's type
// gives (a Smallint column's integers as Smallint, dates as Date, ...).
class TRowBuilder : public TRowSink {
public:
    // Both arguments are kept by reference and must outlive the builder.
    TRowBuilder(const std::vector<TSqlColumn>& columns, std::vector<TSqlRow>& rows) : columns_(columns), rows_(rows)
    {
    }
    // Needed for each row: it sets every column to null and refills row_, which EndRow has moved
    // away.
    void BeginRow() override { row_.assign(columns_.size(), Variant::Null()); }
    void PutInteger(int column, int64_t value) override
    {
        // The column's type decides, not the size of the value: any integer column other than
        // Smallint and Largeint is stored in 32 bits.
        switch (columns_[size_t(column)].DataType) {
        case TFieldType::ftSmallint:
            row_[size_t(column)] = Variant::FromSmallint(int16_t(value));
            break;
        case TFieldType::ftLargeint:
            row_[size_t(column)] = Variant::FromInt64(value);
            break;
        default:
            row_[size_t(column)] = Variant::FromInteger(int32_t(value));
            break;
        }
    }
    void PutFloat(int column, double value) override { row_[size_t(column)] = Variant(value); }
    void PutBcd(int column, const tavix::sys::TBcd& value) override { row_[size_t(column)] = Variant(value); }
    void PutDateTime(int column, tavix::sys::TDateTime value) override
    {
        row_[size_t(column)] = Variant::FromDate(value);
    }
    void PutText(int column, std::string_view text) override { row_[size_t(column)] = Variant(std::string(text)); }
    void PutBytes(int column, std::string_view bytes) override
    {
        row_[size_t(column)] = Variant::FromBytes(tavix::sys::Bytes(bytes.begin(), bytes.end()));
    }
    void PutValue(int column, const Variant& value) override { row_[size_t(column)] = value; }
    void EndRow() override { rows_.push_back(std::move(row_)); }

private:
    const std::vector<TSqlColumn>& columns_;
    std::vector<TSqlRow>& rows_;
    TSqlRow row_;
};

} // namespace

// This and DoFetchInto are each written in terms of the other, so a binding has to override at
// least one or the two would call each other without end.
int TSqlStatement::DoFetch(int maxRows, std::vector<TSqlRow>& rows)
{
    TRowBuilder builder(Columns(), rows);
    return DoFetchInto(maxRows, builder);
}

int TSqlStatement::DoFetchInto(int maxRows, TRowSink& sink)
{
    std::vector<TSqlRow> rows;
    rows.reserve(size_t(maxRows));
    const int count = DoFetch(maxRows, rows);
    for (const TSqlRow& row : rows)
        PutRow(sink, row);
    return count;
}

// Frees the link for another statement by reading the rest of the open result into memory, so a
// large unread result costs that much time and space here.
void TSqlStatement::Detach()
{
    if (!resultOpen_)
        return;
    const TSqlConnection::THold hold(connection_);
    std::vector<TSqlRow> rows;
    // Read in batches of 1024 until an empty one; rows is cleared after each because DoFetch
    // appends.
    while (connection_.RoundTrip([&] { return DoFetch(1024, rows); }) > 0) {
        for (TSqlRow& row : rows)
            held_.push_back(std::move(row));
        rows.clear();
    }
    resultOpen_ = false;
    connection_.Forget(this);
    connection_.RoundTrip([&] { DoCloseResult(); });
}

void TSqlStatement::CloseResult()
{
    held_.clear();
    if (resultOpen_) {
        const TSqlConnection::THold hold(connection_);
        // Cleared before the binding closes its side, so an error does not make a later call try
        // again.
        resultOpen_ = false;
        connection_.Forget(this);
        try {
            DoCloseResult();
        } catch (const ESqlError& error) {
            // With the link gone the server dropped the result itself; the
            // binding has let go of its side before the round trip failed.
            if (!connection_.Lost() && !connection_.LinkBroken(error))
                throw;
            connection_.MarkLost();
        }
    }
}

TSqlConnection::~TSqlConnection() = default;

// The base class refuses all three calls, naming the connection; a binding with transactions has
// to provide its own.
void TSqlConnection::StartTransaction() { NoTransactions(); }

void TSqlConnection::Commit() { NoTransactions(); }

void TSqlConnection::Rollback() { NoTransactions(); }

void TSqlConnection::NoTransactions() const
{
    tavix::db::DatabaseError("Transactions are not available on " + description_);
}

void TSqlConnection::MakeActive(TSqlStatement* statement)
{
    // Executing the same statement again leaves it in place. active_ is emptied before Detach, so
    // if that raises, the connection does not go on pointing to the old statement.
    if (active_ && active_ != statement) {
        TSqlStatement* previous = active_;
        active_ = nullptr;
        previous->Detach();
    }
    active_ = statement;
}

void TSqlConnection::DetachActive()
{
    // A binding's catalog call starts here: it is refused, before its own
    // round trips, while another thread's statement holds the connection.
    CheckFree();
    if (active_) {
        TSqlStatement* previous = active_;
        active_ = nullptr;
        previous->Detach();
    }
}

std::unique_ptr<TSqlStatement> TSqlConnection::Prepare(const std::string& sql)
{
    const THold hold(*this);
    // Preparing is a round trip too; an open result must not be in its way.
    DetachActive();
    return RoundTrip([&] { return DoPrepare(sql); });
}

int64_t TSqlConnection::ExecSQL(const std::string& sql, const std::vector<Variant>& params)
{
    // Held over the whole sequence, so another thread cannot get in between preparing, executing
    // and reading.
    const THold hold(*this);
    auto statement = Prepare(sql);
    // Values are matched by position. Too many raise in SetParam; markers left without one stay
    // null.
    for (size_t i = 0; i < params.size(); ++i)
        statement->SetParam(int(i), params[i]);
    statement->Execute();
    if (statement->ReturnsRows()) {
        std::vector<TSqlRow> rows;
        // Rows are read and thrown away, so the result is finished before the count is returned.
        while (statement->Fetch(1024, rows) > 0)
            rows.clear();
    }
    return statement->RowsAffected();
}

std::vector<TSqlRow> TSqlConnection::Query(const std::string& sql, const std::vector<Variant>& params)
{
    const THold hold(*this);
    auto statement = Prepare(sql);
    for (size_t i = 0; i < params.size(); ++i)
        statement->SetParam(int(i), params[i]);
    statement->Execute();
    std::vector<TSqlRow> rows;
    // Fetch appends, so the empty loop gathers the whole result in rows.
    if (statement->ReturnsRows())
        while (statement->Fetch(1024, rows) > 0) {
        }
    return rows;
}

std::vector<std::string> TSqlConnection::FirstColumn(const std::string& sql, const std::vector<Variant>& params)
{
    std::vector<std::string> names;
    // A null name becomes an empty string, and a row without columns raises through at(0).
    for (const TSqlRow& row : Query(sql, params))
        names.push_back(row.at(0).IsNull() ? std::string() : row[0].AsString());
    return names;
}

std::vector<std::string> TSqlConnection::TableNames(bool includeSystem)
{
    return FirstColumn(Dialect().TablesSql(includeSystem), {});
}

std::vector<std::string> TSqlConnection::ViewNames()
{
    return FirstColumn(Dialect().ViewsSql(), {});
}

std::vector<std::string> TSqlConnection::ProcedureNames()
{
    return FirstColumn(Dialect().ProceduresSql(), {});
}

std::vector<std::string> TSqlConnection::PrimaryKey(const std::string& table)
{
    // The table name travels as a bound value, so it needs no quoting.
    return FirstColumn(Dialect().PrimaryKeySql(), {Variant(table)});
}

std::vector<TSqlRow> TSqlConnection::IndexColumns(const std::string& table)
{
    std::vector<TSqlRow> rows = Query(Dialect().IndexesSql(), {Variant(table)});
    for (TSqlRow& row : rows) {
        // Servers send these two flags in different kinds, so both become Booleans here. The
        // dialect's query has to return at least four columns, or at() raises.
        row.at(2) = Variant(row.at(2).AsBoolean());
        row.at(3) = Variant(row.at(3).AsBoolean());
    }
    return rows;
}

} // namespace tavix::access
