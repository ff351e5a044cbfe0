// ADODB objects over the ODBC binding, and over libmdb for an Access file's
// provider. A recordset is a static cursor: it reads its rows block by block
// as it moves forward and keeps those read, so it can move to its first
// record again; until it has read them all it does not know their count
// (RecordCount -1). A table name is quoted with the driver's identifier
// quote, never spliced; a statement is run as written.
#include "import/AdoServer.h"

#include "import/MdbDatabase.h"

#include "platform/access/ado/AdoMessages.h"
#include "platform/access/ado/ConnectionString.h"
#include "platform/access/ado/Providers.h"
#include "platform/access/ado/TypeCodes.h"
#include "platform/access/core/SqlConnection.h"
#include "platform/access/core/SqlError.h"
#include "platform/access/odbc/OdbcClient.h"

#include <algorithm>
#include <cctype>

namespace tavix::importer {

namespace {

using sys::EOleError;
using sys::TNamedArg;
using sys::Variant;
using TFieldType = db::TFieldType;

// The one comparison for member names; Fields.Item and IsAccessProvider use the same SameKey for
// column and provider names.
bool Is(const std::string& name, const char* member)
{
    return access::ado::SameKey(name, member);
}

// Marked as not returning, so the property and call methods can end with it without a return
// value.
[[noreturn]] void NoMember(const char* object, const std::string& name)
{
    throw EOleError(std::string(object) + " has no member '" + name + "'");
}

// An Access field as a described column, its DAO type turned into the
// field type whose ADO code an Access provider reports.
access::TSqlColumn AccessColumn(const TMdbField& field)
{
    access::TSqlColumn column;
    column.Name = field.Name;
    column.Size = field.Size;
    switch (field.Type) {
    case 1: column.DataType = TFieldType::ftBoolean; break;
    // A DAO Byte (2) shares the field type of the 16-bit Integer (3).
    case 2:
    case 3: column.DataType = TFieldType::ftSmallint; break;
    case 4: column.DataType = TFieldType::ftInteger; break;
    // Currency (5) and Decimal (20) stay exact decimals instead of becoming floats.
    case 5:
    case 20: column.DataType = TFieldType::ftBCD; break;
    case 6:
    case 7: column.DataType = TFieldType::ftFloat; break;
    case 8: column.DataType = TFieldType::ftDateTime; break;
    case 9: column.DataType = TFieldType::ftVarBytes; break;
    case 11: column.DataType = TFieldType::ftBlob; break;
    case 12: column.DataType = TFieldType::ftMemo; break;
    // Text ends up here, and so does any type number not listed above.
    default: column.DataType = TFieldType::ftString; break;
    }
    return column;
}

class AdoConnection;

// One column of the current row.
class AdoField : public sys::AutomationObject {
public:
    // Holds its own copy of the column and value, so a Field the client keeps still shows the old
    // row after MoveNext.
    AdoField(access::TSqlColumn column, Variant value) : column_(std::move(column)), value_(std::move(value)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        if (Is(name, "Name"))
            return Variant(column_.Name);
        if (Is(name, "Value"))
            return value_;
        if (Is(name, "Type"))
            return Variant(access::ado::AdoTypeOfField(column_.DataType));
        if (Is(name, "DefinedSize"))
            return Variant(column_.Size);
        if (Is(name, "Precision"))
            return Variant(column_.Precision);
        NoMember("Field", name);
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        // Fields are read-only: there is no way to write a value back to the source.
        NoMember("Field", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>&, const std::vector<TNamedArg>&) override
    {
        NoMember("Field", name);
    }

private:
    access::TSqlColumn column_;
    Variant value_;
};

class AdoRecordset;

// Shares ownership of the recordset, so it stays alive while the client holds only its Fields.
// Nothing is copied from the row: each Item reads the row that is current at that moment.
class AdoFields : public sys::AutomationObject {
public:
    explicit AdoFields(std::shared_ptr<AdoRecordset> recordset) : recordset_(std::move(recordset)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override;
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("Fields", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>& positional,
                 const std::vector<TNamedArg>&) override
    {
        // A client may write Item as a method call or as an indexed property; both give the same
        // result.
        return GetProperty(name, positional);
    }

private:
    std::shared_ptr<AdoRecordset> recordset_;
};

// Open while either connection_ or accessFile_ is set, and OpenConnection sets at most one of
// them. The two take separate ways for the schema and for a recordset's rows.
class AdoConnection : public sys::AutomationObject {
public:
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        if (Is(name, "State"))
            return Variant(connection_ || accessFile_ ? 1 : 0);
        NoMember("Connection", name);
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("Connection", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>& positional,
                 const std::vector<TNamedArg>&) override;

    // For the ODBC way only: it also throws for a connection to an Access file, so callers must
    // ask AccessFile or accessFile_ first.
    access::TSqlConnection& Open() const
    {
        if (!connection_)
            throw EOleError(access::ado::msgObjectClosed);
        return *connection_;
    }
    // The Access file of a connection through an Access provider, else null.
    TMdbDatabase* AccessFile() const { return accessFile_.get(); }

private:
    void OpenConnection(const std::string& text);
    Variant TablesSchema();
    Variant AccessTablesSchema();

    std::shared_ptr<access::TSqlConnection> connection_;
    std::shared_ptr<TMdbDatabase> accessFile_;
};

// Rows read so far sit in held_, and statement_ or accessTable_ is the source of those still to
// come. Eof is the one place that reads more, and it drops the source once it is used up. Must be
// owned by a shared_ptr, because Fields hands out shared_from_this.
class AdoRecordset : public sys::AutomationObject, public std::enable_shared_from_this<AdoRecordset> {
public:
    // A recordset made by the server itself (a schema rowset).
    void Fill(std::vector<access::TSqlColumn> columns, std::vector<access::TSqlRow> rows)
    {
        columns_ = std::move(columns);
        held_ = std::move(rows);
        Start();
    }

    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override
    {
        // Asking for EOF may read from the source, since the end is known only once a read finds
        // nothing more.
        if (Is(name, "EOF"))
            return Variant(CheckOpen().Eof());
        if (Is(name, "BOF"))
            return Variant(!open_ || position_ == 0);
        // The count is known once the source is gone. With 450 rows it stays -1 until the read at
        // position 450 finds none, then becomes 450. Rows filled in without a source are counted
        // at once.
        if (Is(name, "RecordCount"))
            return Variant(!open_ ? 0 : statement_ || accessTable_ ? -1 : int(held_.size()));
        if (Is(name, "State"))
            return Variant(open_ ? 1 : 0);
        if (Is(name, "Fields")) {
            CheckOpen();
            auto fields = std::make_shared<AdoFields>(shared_from_this());
            // Fields with an index gives the single Field directly, without a Fields object for
            // the client.
            if (!index.empty())
                return fields->GetProperty("Item", index);
            return Variant::FromDispatch(fields);
        }
        NoMember("Recordset", name);
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("Recordset", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>& positional,
                 const std::vector<TNamedArg>&) override
    {
        if (Is(name, "Open")) {
            if (positional.size() < 2)
                throw EOleError("Recordset.Open needs a source and a connection");
            // The fifth argument is the options value, 2 (a table name) when left out or empty.
            // The third and fourth, cursor and lock type, are not looked at.
            Open(positional[0].AsString(), positional[1],
                 positional.size() > 4 && !positional[4].IsClear() ? positional[4].AsInteger() : 2);
        } else if (Is(name, "MoveNext")) {
            CheckOpen();
            // This check also reads the next rows when needed, so position_ passes one held row at
            // a time and stops at held_.size().
            if (Eof())
                throw EOleError("Either BOF or EOF is True, or the current record has been deleted.");
            ++position_;
        } else if (Is(name, "MoveFirst")) {
            // No new query is run: the rows read so far are still held.
            CheckOpen().position_ = 0;
        } else if (Is(name, "Close")) {
            Close();
        } else {
            NoMember("Recordset", name);
        }
        return Variant();
    }

    // Reads on only when position_ has passed the held rows. After this returns false,
    // held_[position_] exists, which Row relies on.
    bool Eof()
    {
        // A block of 0 rows means the statement is finished. Resetting it stops further fetches
        // and lets RecordCount give the number.
        if (position_ >= held_.size() && statement_ && statement_->Fetch(BlockRows, held_) == 0)
            statement_.reset();
        if (position_ >= held_.size() && accessTable_) {
            // The Access cursor gives one row per call, so a single row is read each time the end
            // of the held rows is reached.
            access::TSqlRow row;
            if (accessTable_->Fetch(row))
                held_.push_back(std::move(row));
            else
                accessTable_.reset();
        }
        return position_ >= held_.size();
    }
    const std::vector<access::TSqlColumn>& Columns() const { return columns_; }
    // The reference points into held_ and may become invalid when a later read adds rows, so use
    // it before the recordset moves on.
    const access::TSqlRow& Row()
    {
        if (Eof())
            throw EOleError("Either BOF or EOF is True, or the current record has been deleted.");
        return held_[position_];
    }

private:
    // Rows asked for in one fetch from an ODBC statement.
    static constexpr int BlockRows = 200;

    // Returns the recordset itself so that the check and the use fit in one expression.
    AdoRecordset& CheckOpen()
    {
        if (!open_)
            throw EOleError(access::ado::msgObjectClosed);
        return *this;
    }
    // Called last when opening, so a failure on the way leaves the recordset closed.
    void Start()
    {
        open_ = true;
        position_ = 0;
    }
    void Open(const std::string& source, const Variant& connection, int options)
    {
        // A recordset is reused by closing it first; opening does not drop the old rows silently.
        if (open_)
            throw EOleError(access::ado::msgObjectOpen);
        // Only a connection object made by this server will do, because the rows come through its
        // C++ interface and not through automation calls.
        auto* owner = dynamic_cast<AdoConnection*>(&sys::DispatchOf(connection));
        if (!owner)
            throw EOleError("The connection is not an ADODB.Connection of this server");
        // Asked before Open, which would throw for an Access connection because that one has no
        // ODBC connection.
        if (TMdbDatabase* file = owner->AccessFile()) {
            OpenAccess(*file, source, options);
            return;
        }
        access::TSqlConnection& sql = owner->Open();
        // Options 1: command text, run as written; otherwise a table, whose
        // name is quoted as the driver quotes identifiers.
        const std::string text = options == 1 ? source : "SELECT * FROM " + sql.Dialect().QuoteIdentifier(source);
        statement_ = sql.Prepare(text);
        // Tested between preparing and executing, so a statement without a result, such as an
        // UPDATE, is refused without having run.
        if (!statement_->ReturnsRows())
            throw EOleError("The statement returns no records: " + source);
        statement_->Execute();
        columns_ = statement_->Columns();
        // No rows are read yet; the first block comes with the first call of Eof.
        held_.clear();
        Start();
    }
    // An Access file's rows: options 1 runs the statement through the Access
    // SQL library; otherwise the source is a stored query that returns
    // records, or a table read through its own cursor as the recordset moves.
    void OpenAccess(TMdbDatabase& file, const std::string& source, int options)
    {
        TMdbRows rows;
        bool query = options == 1;
        // The stored query's name must match exactly. A query that returns no records is not taken
        // here, so its name is then tried as a table.
        for (const TMdbObject& q : file.Queries())
            query = query || (q.Name == source && TMdbDatabase::ReturnsRecords(q));
        if (!query) {
            // Only the fields are taken now. rows.Rows stays empty and Eof reads from the cursor.
            accessTable_ = file.OpenTable(source);
            rows.Fields = accessTable_->Fields();
        } else {
            // A statement's or query's rows arrive all at once. No source is left behind, so
            // RecordCount is right from the start.
            rows = options == 1 ? file.RunSql(source) : file.RunQuery(source);
        }
        std::vector<access::TSqlColumn> columns;
        for (const TMdbField& field : rows.Fields)
            columns.push_back(AccessColumn(field));
        // A statement left from before would otherwise have its rows added to these by Eof.
        statement_.reset();
        Fill(std::move(columns), std::move(rows.Rows));
    }
    // columns_ is kept, so a Fields object the client still holds can describe the columns; with
    // no rows left, its items give Null.
    void Close()
    {
        statement_.reset();
        accessTable_.reset();
        held_.clear();
        open_ = false;
    }

    // Set only while this statement may have more rows; the same goes for accessTable_ below.
    std::unique_ptr<access::TSqlStatement> statement_;
    std::unique_ptr<TMdbTableCursor> accessTable_;
    std::vector<access::TSqlColumn> columns_;
    // All rows read since opening, kept until Close, so memory grows with the part of the result
    // that was read.
    std::vector<access::TSqlRow> held_;
    bool open_ = false;
    // The index of the current row in held_; equal to held_.size() when the next row is unread or
    // the end is reached.
    size_t position_ = 0;
};

Variant AdoFields::GetProperty(const std::string& name, const std::vector<Variant>& index)
{
    const auto& columns = recordset_->Columns();
    if (Is(name, "Count"))
        return Variant(int(columns.size()));
    if (!Is(name, "Item"))
        NoMember("Fields", name);
    if (index.empty())
        throw EOleError("Fields.Item needs an index");
    int position = -1;
    // A string is looked up as a column name, even one like "2"; with duplicate names the first
    // column wins. Anything else is taken as an index from 0.
    if (index[0].VarType() == sys::TVarType::varString) {
        const std::string wanted = index[0].AsString();
        for (size_t i = 0; i < columns.size() && position < 0; ++i)
            if (access::ado::SameKey(columns[i].Name, wanted))
                position = int(i);
    } else {
        position = index[0].AsInteger();
    }
    // Catches both an index out of range and a name not found, which leaves -1.
    if (position < 0 || position >= int(columns.size()))
        throw EOleError("Item cannot be found in the collection corresponding to the requested name or ordinal.");
    // At the end of the records, or in an empty recordset, the field still gives its name and
    // type, with a Null value. Row would throw there.
    const Variant value = recordset_->Eof() ? Variant::Null() : recordset_->Row()[size_t(position)];
    return Variant::FromDispatch(std::make_shared<AdoField>(columns[size_t(position)], value));
}

Variant AdoConnection::Call(const std::string& name, const std::vector<Variant>& positional,
                            const std::vector<TNamedArg>& named)
{
    if (Is(name, "Open")) {
        // A named ConnectionString replaces the first positional argument. Further positional
        // arguments are not read.
        std::string text = positional.empty() ? std::string() : positional[0].AsString();
        for (const TNamedArg& arg : named)
            if (Is(arg.Name, "ConnectionString"))
                text = arg.Value.AsString();
        OpenConnection(text);
        return Variant();
    }
    if (Is(name, "OpenSchema")) {
        constexpr int adSchemaTables = 20;
        // The tables rowset is the one schema offered; restrictions passed after the schema number
        // are not looked at.
        if (positional.empty() || positional[0].AsInteger() != adSchemaTables)
            throw EOleError(access::ado::msgNotCapable);
        return accessFile_ ? AccessTablesSchema() : TablesSchema();
    }
    if (Is(name, "Close")) {
        if (!connection_ && !accessFile_)
            throw EOleError(access::ado::msgObjectClosed);
        connection_.reset();
        accessFile_.reset();
        return Variant();
    }
    NoMember("Connection", name);
}

// Sets one of the two members or throws. They are assigned last, so after a failure the connection
// is still closed and Open can be tried again.
void AdoConnection::OpenConnection(const std::string& text)
{
    if (connection_ || accessFile_)
        throw EOleError(access::ado::msgObjectOpen);
    try {
        const auto parsed = access::ado::TConnectionString::Parse(text);
        // An Access file's provider reads the file named by Data Source; its
        // database password is not needed to read it and is not kept.
        if (IsAccessProvider(parsed.Value("Provider"))) {
            const std::string file = parsed.Value("Data Source");
            if (file.empty())
                throw EOleError("The Access provider needs the file's name in Data Source.");
            // Clears the way past the ODBC routing below, which serves the other providers.
            accessFile_ = std::make_shared<TMdbDatabase>(file);
            return;
        }
        // Otherwise only MSDASQL is served here.
        const access::ado::TAdoRoute route = access::ado::RouteProvider(parsed.Value("Provider"));
        if (route.Kind != access::ado::TAdoRouteKind::arOdbc)
            throw EOleError(access::ado::msgProviderNotFound);
        connection_ = access::odbc::Connect(access::ado::OdbcParams(parsed));
    } catch (const EOleError&) {
        // Passed on unchanged, ahead of the general handler, so the server's own errors are not
        // wrapped a second time.
        throw;
    } catch (const std::exception& e) {
        // The binding's messages never hold the password.
        throw EOleError(e.what());
    }
}

// The tables schema rowset of the given rows.
Variant SchemaRecordset(std::vector<access::TSqlRow> rows)
{
    std::vector<access::TSqlColumn> columns;
    // The order must match the one in which TablesSchema and AccessTablesSchema fill their rows,
    // since values are found by position.
    for (const char* name : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"}) {
        access::TSqlColumn column;
        column.Name = name;
        column.DataType = TFieldType::ftString;
        column.Size = 128;
        columns.push_back(column);
    }
    // Made as a shared_ptr because its Fields property needs shared_from_this.
    auto recordset = std::make_shared<AdoRecordset>();
    recordset->Fill(std::move(columns), std::move(rows));
    return Variant::FromDispatch(recordset);
}

Variant AdoConnection::TablesSchema()
{
    // Throws if the connection is closed, so OpenSchema needs no check of its own.
    access::TSqlConnection& sql = Open();
    const std::vector<std::string> all = sql.TableNames(true);
    const std::vector<std::string> user = sql.TableNames(false);
    const std::vector<std::string> views = sql.ViewNames();
    auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::vector<access::TSqlRow> rows;
    for (const std::string& table : all) {
        // Views are tested first, so a name listed both as a view and as a table is reported as
        // VIEW. A name in neither the view list nor the user list is a SYSTEM TABLE.
        const char* type = listed(views, table) ? "VIEW" : listed(user, table) ? "TABLE" : "SYSTEM TABLE";
        // The catalog and schema are left Null; the client gets only a name and a type.
        rows.push_back({Variant::Null(), Variant::Null(), Variant(table), Variant(type)});
    }
    return SchemaRecordset(std::move(rows));
}

// An Access file's tables schema: user tables as TABLE, system tables as
// SYSTEM TABLE and the stored queries that return records as VIEW.
Variant AdoConnection::AccessTablesSchema()
{
    std::vector<access::TSqlRow> rows;
    for (const TMdbObject& table : accessFile_->Tables())
        rows.push_back({Variant::Null(), Variant::Null(), Variant(table.Name),
                        Variant((table.Flags & MdbSystemObject) ? "SYSTEM TABLE" : "TABLE")});
    for (const TMdbObject& query : accessFile_->Queries())
        if (TMdbDatabase::ReturnsRecords(query))
            rows.push_back({Variant::Null(), Variant::Null(), Variant(query.Name), Variant("VIEW")});
    return SchemaRecordset(std::move(rows));
}

} // namespace

// Decides in OpenConnection whether the connection reads a file or goes over ODBC. A provider with
// a name other than these two is not recognised as Access.
bool IsAccessProvider(const std::string& provider)
{
    for (const char* name : {AccessProvider, "Microsoft.ACE.OLEDB.12.0"})
        if (access::ado::SameKey(provider, name))
            return true;
    return false;
}

// Each request for one of the two class names makes a new, still closed object; a connection and a
// recordset are tied together only when Recordset.Open is given the connection.
std::shared_ptr<sys::AutomationHost> CreateAdoServer()
{
    return std::make_shared<sys::FactoryAutomationHost>(sys::FactoryAutomationHost::Factories{
            {"ADODB.Connection", [] { return std::make_shared<AdoConnection>(); }},
            {"ADODB.Recordset", [] { return std::make_shared<AdoRecordset>(); }}});
}

} // namespace tavix::importer
