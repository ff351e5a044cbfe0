// Reading statements into the framework's dataset: field definitions from
// the description, rows a block at a time, and the query's parameters.
#include "platform/access/core/SqlDataSet.h"

#include "platform/access/core/SqlParamScanner.h"
#include "platform/db/DBError.h"

#include <set>

namespace tavix::access {

using tavix::db::DatabaseError;

namespace {

constexpr const char* SNoConnection = "No connection is assigned";
constexpr const char* SNoResultSet = "The statement returns no result set; run it with ExecSQL";

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TSqlDataSet::TSqlDataSet() = default;

TSqlDataSet::~TSqlDataSet()
{
    BeginDestroy();
    try {
        Close();
    } catch (...) {
        InternalHandleException();
    }
}

void TSqlDataSet::SetConnection(std::shared_ptr<TSqlConnection> connection)
{
    CheckInactive();
    statement_.reset();
    const std::lock_guard lock(connectionLock_);
    connection_ = std::move(connection);
}

void TSqlDataSet::UseConnection(std::shared_ptr<TSqlConnection> connection)
{
    if (connection == connection_)
        return;
    statement_.reset();
    const std::lock_guard lock(connectionLock_);
    connection_ = std::move(connection);
}

bool TSqlDataSet::CancelStatement()
{
    // A copy: the connection outlives the call even if the dataset lets go of it meanwhile.
    std::shared_ptr<TSqlConnection> connection;
    {
        const std::lock_guard lock(connectionLock_);
        connection = connection_;
    }
    return connection && connection->Cancel();
}

void TSqlDataSet::SetCommandText(const std::string& text)
{
    if (text == commandText_)
        return;
    Close();
    statement_.reset();
    commandText_ = text;
}

TSqlConnection& TSqlDataSet::CheckConnection() const
{
    if (!connection_)
        DatabaseError(SNoConnection, Name());
    return *connection_;
}

TSqlStatement& TSqlDataSet::Statement()
{
    if (!statement_)
        statement_ = CheckConnection().Prepare(commandText_);
    return *statement_;
}

void TSqlDataSet::InternalInitFieldDefs()
{
    FieldDefs().Clear();
    std::set<std::string> used;
    for (const TSqlColumn& column : Statement().Columns()) {
        // Results may repeat a name ("SELECT 1, 1"); fields may not.
        std::string name = column.Name.empty() ? std::string("COLUMN") : column.Name;
        for (int suffix = 1; used.count(Upper(name)); ++suffix)
            name = column.Name + "_" + std::to_string(suffix);
        used.insert(Upper(name));
        auto& def = FieldDefs().Add(name, column.DataType, column.Size, column.Required);
        def.Precision = column.Precision;
    }
}

void TSqlDataSet::InternalOpen()
{
    // Prepare, run and the first block are one use of the connection: no
    // other thread's statement may come between them.
    const TSqlConnection::THold hold(CheckConnection());
    TSqlStatement& statement = Statement();
    // Classified before it runs: a statement without result columns is not
    // executed by Open, so the caller's fallback runs it once.
    if (!statement.ReturnsRows())
        DatabaseError(SNoResultSet, Name());
    BindValues(statement);
    statement.Execute();
    reading_ = true;
    DiscardRows();
    try {
        TCachedDataSet::InternalOpen();
    } catch (...) {
        reading_ = false;
        statement.CloseResult();
        throw;
    }
}

void TSqlDataSet::InternalClose()
{
    if (statement_)
        statement_->CloseResult();
    reading_ = false;
    TCachedDataSet::InternalClose();
    // The rows are the server's: the next open reads them anew, so a closed
    // dataset holds none (a scrolled large table would keep all of them).
    DiscardRows();
}

// The statement's values go straight into the dataset's rows.
class TSqlDataSet::RowWriter : public TRowSink {
public:
    explicit RowWriter(TSqlDataSet& dataSet) : dataSet_(dataSet) {}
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
    TSqlDataSet& dataSet_;
};

bool TSqlDataSet::FetchMoreRows()
{
    if (!reading_ || !statement_)
        return false;
    RowWriter writer(*this);
    if (statement_->Fetch(packetRecords_, writer) == 0) {
        reading_ = false;
        return false;
    }
    return true;
}

// ---- Query ----

TSqlQuery::TSqlQuery() = default;
TSqlQuery::~TSqlQuery() = default;

void TSqlQuery::SetSQL(const std::string& text)
{
    SetCommandText(text);
    TQuoteRules rules = Connection() ? Connection()->Dialect().QuoteRules() : TQuoteRules{};
    TScannedSql scanned = ScanParameters(text, [](int) { return std::string("?"); }, rules);
    tavix::db::TParams fresh;
    for (const std::string& name : scanned.Markers) {
        if (!name.empty() && fresh.FindParam(name))
            continue;
        tavix::db::TParam& param = fresh.CreateParam(tavix::db::TFieldType::ftUnknown, name);
        if (tavix::db::TParam* old = name.empty() ? nullptr : params_.FindParam(name))
            param.Assign(*old);
    }
    params_ = fresh;
}

void TSqlQuery::BindValues(TSqlStatement& statement)
{
    const std::vector<std::string>& markers = statement.ParamNames();
    for (int i = 0; i < int(markers.size()); ++i) {
        const tavix::db::TParam* param = nullptr;
        if (markers[size_t(i)].empty()) {
            if (i < params_.Count())
                param = &params_[i];
        } else {
            param = params_.FindParam(markers[size_t(i)]);
        }
        if (!param)
            DatabaseError("Parameter '" + markers[size_t(i)] + "' not found", Name());
        statement.SetParam(i, param->IsNull() ? Variant::Null() : param->Value());
    }
}

void TSqlQuery::ExecSQL()
{
    CheckInactive();
    const TSqlConnection::THold hold(CheckConnection());
    TSqlStatement& statement = Statement();
    BindValues(statement);
    rowsAffected_ = -1;
    statement.Execute();
    statement.CloseResult();
    rowsAffected_ = statement.RowsAffected();
}

} // namespace tavix::access
