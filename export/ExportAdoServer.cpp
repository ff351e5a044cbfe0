// The export's "ADODB.Connection" and "ADODB.Recordset" over the ADO
// substitute. A table recordset appends rows: AddNew starts a row, its
// fields take values converted to their column's type, Update inserts the
// fields that were given with bound values into the table quoted by the
// connection's dialect. Nothing of the data is ever spliced into SQL.
#include "export/ExportAutomation.h"

#include "platform/access/ado/AdoMessages.h"
#include "platform/access/ado/Connection.h"
#include "platform/access/ado/ConnectionString.h"
#include "platform/access/ado/TypeCodes.h"
#include "platform/access/core/SqlConnection.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace tavix::exporter {

namespace {

using tavix::sys::EOleError;
using tavix::sys::Variant;
using tavix::sys::TNamedArg;
using tavix::sys::TVarType;
using TFieldType = tavix::db::TFieldType;
namespace ado = tavix::access::ado;

// Thrown by Value and MoveNext when there is no current row.
constexpr const char* msgEofOrBof = "Either BOF or EOF is True, or the current record has been deleted.";
constexpr const char* msgNotUpdatable = "Current Recordset does not support updating.";
constexpr const char* msgItemNotFound =
        "Item cannot be found in the collection corresponding to the requested name or ordinal.";

// Member names are compared through SameKey, which ignores letter case, as automation callers
// expect: "addnew" and "AddNew" reach the same branch.
bool Is(const std::string& name, const char* member) { return ado::SameKey(name, member); }

// Marked noreturn so that methods with a result can end in this call without a return statement.
[[noreturn]] void NoMember(const char* object, const std::string& name)
{
    throw EOleError(std::string(object) + " has no member '" + name + "'");
}

// An argument that is left out and one passed as a cleared Variant both read as the empty string,
// so optional arguments need no check at the call.
std::string Text(const std::vector<Variant>& arguments, std::size_t index)
{
    return index < arguments.size() && !arguments[index].IsClear() ? arguments[index].AsString() : std::string();
}

// Like Text, but the caller names the value that stands for a missing argument.
int Number(const std::vector<Variant>& arguments, std::size_t index, int fallback)
{
    return index < arguments.size() && !arguments[index].IsClear() ? arguments[index].AsInteger() : fallback;
}

// A value as the column's type takes it, as a field of a recordset
// converts what it is given.
Variant Coerce(const access::TSqlColumn& column, const Variant& value)
{
    // A cleared value becomes an explicit Null. SetValue stores it as given, so Update writes NULL
    // rather than leaving the column out.
    if (value.IsClear())
        return Variant::Null();
    try {
        switch (column.DataType) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc: return VarAsType(value, TVarType::varInteger);
        case TFieldType::ftLargeint: return VarAsType(value, TVarType::varInt64);
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        // Currency and BCD values travel as double, like floats.
        case TFieldType::ftBCD: return VarAsType(value, TVarType::varDouble);
        case TFieldType::ftBoolean: return VarAsType(value, TVarType::varBoolean);
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime: return VarAsType(value, TVarType::varDate);
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
        case TFieldType::ftBlob:
        case TFieldType::ftGraphic:
            // A string for a binary column is taken byte for byte, without a change of character
            // set.
            if (value.VarType() == TVarType::varString)
                return Variant::FromBytes(tavix::sys::Bytes(value.RawString().begin(), value.RawString().end()));
            return value;
        default:
            // The reverse case: bytes for a text column become a string of the same bytes.
            if (value.VarType() == TVarType::varBytes) {
                const tavix::sys::Bytes bytes = value.AsBytes();
                return Variant(std::string(bytes.begin(), bytes.end()));
            }
            return VarAsType(value, TVarType::varString);
        }
    } catch (const std::exception& failure) {
        // Conversion errors of different types become the one automation error type, with the
        // column named so the user can find the value.
        throw EOleError("Field '" + column.Name + "' cannot take the value: " + failure.what());
    }
}

// Declared ahead because a recordset keeps its connection, while the connection in turn creates
// recordsets. The recordset methods that use the connection are therefore defined below both
// classes.
class ExportConnection;

// Holds the rows of a table, a command or a schema list. Open learns the columns alone; Eof reads
// the rows on first need. AddNew starts a pending row, SetValue fills it and Update inserts it. A
// pending row takes the place of the current one in Value until Update, CancelUpdate or Close ends
// it. It has to be owned by a shared_ptr, since the Fields object it hands out shares ownership of
// it.
class ExportRecordset : public sys::AutomationObject, public std::enable_shared_from_this<ExportRecordset> {
public:
    // A rowset the server fills itself (a schema rowset).
    void Fill(std::vector<access::TSqlColumn> columns, std::vector<access::TSqlRow> rows)
    {
        columns_ = std::move(columns);
        rows_ = std::move(rows);
        // Marks the rows as already read. Eof would otherwise query through connection_, which is
        // null for a filled recordset. table_ stays empty, so AddNew is refused.
        fetched_ = true;
        open_ = true;
        position_ = 0;
    }

    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override;
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("Recordset", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>& positional,
                 const std::vector<TNamedArg>& named) override;

    const std::vector<access::TSqlColumn>& Columns() const { return columns_; }
    // A new row is the one kind of edit there is, so the mode is 2 while one is pending and 0
    // otherwise.
    int EditMode() const { return pending_ ? 2 : 0; }
    Variant Value(int column)
    {
        // A field of the pending row that has not been given yet reads as a cleared Variant.
        if (pending_)
            return (*pending_)[std::size_t(column)].value_or(Variant());
        // Eof comes before the access to rows_ for two reasons: it loads the rows on first use,
        // and it guards the index.
        if (Eof())
            throw EOleError(msgEofOrBof);
        return rows_[position_][std::size_t(column)];
    }
    void SetValue(int column, const Variant& value)
    {
        // Values go into a row started by AddNew; rows that were read cannot be changed.
        if (!pending_)
            throw EOleError(msgNotUpdatable);
        (*pending_)[std::size_t(column)] = Coerce(columns_[std::size_t(column)], value);
    }
    int FieldIndex(const Variant& key) const;

private:
    void Open(const std::string& source, const Variant& connection, int options);
    void Update();
    bool Eof();
    // Throws on a closed recordset and otherwise returns the object itself, so that a check and a
    // call fit in one expression.
    ExportRecordset& CheckOpen()
    {
        if (!open_)
            throw EOleError(ado::msgObjectClosed);
        return *this;
    }

    // Shared ownership keeps the connection object alive while a recordset opened on it is in use.
    // Close lets it go.
    std::shared_ptr<ExportConnection> connection_;
    // The source as given to Open; for a command, Eof runs this text again to read the rows.
    std::string source_;
    // The table's name as the catalog has it; empty for a command's rows.
    std::string table_;
    std::vector<access::TSqlColumn> columns_;
    std::vector<access::TSqlRow> rows_;
    // Tells rows not read yet from a result that is empty; rows_ has no entries in both cases.
    bool fetched_ = false;
    bool open_ = false;
    // Zero-based index into rows_. A value equal to the number of rows means the end.
    std::size_t position_ = 0;
    // The outer optional says whether a row is being added, the inner ones whether a field was
    // given. A field given as NULL and a field left out are thus different things to Update.
    std::optional<std::vector<std::optional<Variant>>> pending_;
};

// A view of one column, not a copy of its value: reading Value goes to the recordset's current or
// pending row at that moment, so the same object follows MoveNext. It shares ownership of the
// recordset.
class ExportField : public sys::AutomationObject {
public:
    ExportField(std::shared_ptr<ExportRecordset> recordset, int index)
        : recordset_(std::move(recordset)), index_(index)
    {
    }
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        const access::TSqlColumn& column = recordset_->Columns()[std::size_t(index_)];
        if (Is(name, "Name"))
            return Variant(column.Name);
        if (Is(name, "Value"))
            return recordset_->Value(index_);
        if (Is(name, "Type"))
            return Variant(ado::AdoTypeOfField(column.DataType));
        // The size of the column as the statement reported it, not the length of the current
        // value.
        if (Is(name, "DefinedSize"))
            return Variant(column.Size);
        NoMember("Field", name);
    }
    void PutProperty(const std::string& name, const Variant& value, const std::vector<Variant>&) override
    {
        if (!Is(name, "Value"))
            NoMember("Field", name);
        recordset_->SetValue(index_, value);
    }
    Variant Call(const std::string& name, const std::vector<Variant>&, const std::vector<TNamedArg>&) override
    {
        NoMember("Field", name);
    }

private:
    std::shared_ptr<ExportRecordset> recordset_;
    int index_;
};

// The collection has no state of its own besides the recordset. Item turns a name or number into a
// column index once, and the field object then keeps that index.
class ExportFields : public sys::AutomationObject {
public:
    explicit ExportFields(std::shared_ptr<ExportRecordset> recordset) : recordset_(std::move(recordset)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override
    {
        if (Is(name, "Count"))
            return Variant(int(recordset_->Columns().size()));
        if (!Is(name, "Item") || index.empty())
            NoMember("Fields", name);
        return Variant::FromDispatch(std::make_shared<ExportField>(recordset_, recordset_->FieldIndex(index[0])));
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("Fields", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>& positional,
                 const std::vector<TNamedArg>&) override
    {
        // Callers may write Item as a method call with an argument, so calls are answered as
        // property reads.
        return GetProperty(name, positional);
    }

private:
    std::shared_ptr<ExportRecordset> recordset_;
};

// One entry of the connection's property collection.
class ExportProperty : public sys::AutomationObject {
public:
    // Keeps copies of name and value taken at the lookup; a later change of the connection does
    // not show here.
    ExportProperty(std::string name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}
    Variant GetProperty(const std::string& name, const std::vector<Variant>&) override
    {
        if (Is(name, "Name"))
            return Variant(name_);
        if (Is(name, "Value"))
            return Variant(value_);
        NoMember("Property", name);
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("Property", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>&, const std::vector<TNamedArg>&) override
    {
        NoMember("Property", name);
    }

private:
    std::string name_;
    std::string value_;
};

// Wraps one connection of the ADO substitute. Open has to come first: Execute, OpenSchema and the
// recordsets go through Sql(), which throws while the connection is closed. Recordsets share
// ownership of this object, so it too has to live in a shared_ptr.
class ExportConnection : public sys::AutomationObject, public std::enable_shared_from_this<ExportConnection> {
public:
    Variant GetProperty(const std::string& name, const std::vector<Variant>& index) override
    {
        if (Is(name, "State"))
            return Variant(connection_.Connected() ? 1 : 0);
        // The collection itself is not handed out; a property has to be asked for by name in the
        // same access.
        if (Is(name, "Properties") && !index.empty())
            return Variant::FromDispatch(PropertyNamed(index[0].AsString()));
        NoMember("Connection", name);
    }
    void PutProperty(const std::string& name, const Variant&, const std::vector<Variant>&) override
    {
        NoMember("Connection", name);
    }
    Variant Call(const std::string& name, const std::vector<Variant>& positional,
                 const std::vector<TNamedArg>& named) override
    {
        if (Is(name, "Open")) {
            std::string text = Text(positional, 0);
            // The connection string may come by position or by name, and the named one wins. User
            // and password are read by position, second and third.
            for (const TNamedArg& argument : named)
                if (Is(argument.Name, "ConnectionString"))
                    text = argument.Value.AsString();
            Open(text, Text(positional, 1), Text(positional, 2));
            return Variant();
        }
        if (Is(name, "OpenSchema")) {
            constexpr int adSchemaTables = 20;
            // A missing argument reads as -1 and is refused like the other schema numbers.
            if (Number(positional, 0, -1) != adSchemaTables)
                throw EOleError(ado::msgNotCapable);
            return TablesSchema();
        }
        if (Is(name, "Execute")) {
            // The result is the number of affected rows as a 64-bit integer, not a recordset; a
            // query for rows goes through Recordset.Open.
            const int64_t affected = Sql().ExecSQL(Text(positional, 0));
            return Variant::FromInt64(affected);
        }
        if (Is(name, "Close")) {
            if (!connection_.Connected())
                throw EOleError(ado::msgObjectClosed);
            connection_.Close();
            return Variant();
        }
        NoMember("Connection", name);
    }

    // The one way to the SQL connection for this class and its recordsets, so the check for a
    // closed connection sits in one place. The reference belongs to connection_ and should not be
    // kept across a Close.
    access::TSqlConnection& Sql()
    {
        if (!connection_.Connected())
            throw EOleError(ado::msgObjectClosed);
        return *connection_.Connection();
    }

    // The table's name as the catalog has it: the same name, else the only
    // one that differs from it in letter case alone, else the name as given.
    std::string CatalogName(const std::string& name)
    {
        // Views are appended after the tables, so when names differ in letter case alone, a table
        // is met first. The catalog's spelling matters because the name gets quoted later, and
        // many servers compare quoted names exactly: for "orders" with "Orders" in the catalog,
        // "Orders" is returned.
        std::vector<std::string> names = Sql().TableNames(true);
        const std::vector<std::string> views = Sql().ViewNames();
        names.insert(names.end(), views.begin(), views.end());
        if (std::find(names.begin(), names.end(), name) != names.end())
            return name;
        for (const std::string& candidate : names)
            if (ado::SameKey(candidate, name))
                return candidate;
        // An unknown name is passed on, so the server reports the missing table itself when the
        // statement is prepared.
        return name;
    }

private:
    void Open(const std::string& text, const std::string& user, const std::string& password)
    {
        if (connection_.Connected())
            throw EOleError(ado::msgObjectOpen);
        try {
            ado::TConnectionString parsed = ado::TConnectionString::Parse(text);
            // User and password in the connection string take precedence; the separate arguments
            // fill in what the string leaves out.
            if (!user.empty() && parsed.ValueOf({"User ID", "UID"}).empty())
                parsed.Set("User ID", user);
            if (!password.empty() && parsed.ValueOf({"Password", "PWD"}).empty())
                parsed.Set("Password", password);
            connection_.SetConnectionString(parsed.Text());
            connection_.Open();
        } catch (const EOleError&) {
            // Passed on unchanged, so the handler below wraps errors of other types alone.
            throw;
        } catch (const std::exception& failure) {
            // The substitute's messages never hold the password.
            throw EOleError(failure.what());
        }
    }

    std::shared_ptr<sys::AutomationObject> PropertyNamed(const std::string& name)
    {
        // The quote characters of the routed server's names, as OLE DB's
        // literal information gives them.
        if (Is(name, "Quote Prefix") || Is(name, "Quote Suffix")) {
            const std::string quoted = Sql().Dialect().QuoteIdentifier("");
            // The first and last characters of the quoted text are the two marks. A result of []
            // gives [ and ]; a result of one character serves as both.
            const std::string prefix = quoted.substr(0, 1);
            const std::string suffix = quoted.size() > 1 ? quoted.substr(quoted.size() - 1) : prefix;
            return std::make_shared<ExportProperty>(name, Is(name, "Quote Prefix") ? prefix : suffix);
        }
        // Other names are looked up among the substitute's own properties, and the answer carries
        // the name as spelled there.
        for (const ado::TADOProperty& property : connection_.Properties())
            if (Is(property.Name, name.c_str()))
                return std::make_shared<ExportProperty>(property.Name, property.Value);
        throw EOleError(msgItemNotFound);
    }

    Variant TablesSchema()
    {
        access::TSqlConnection& sql = Sql();
        const std::vector<std::string> all = sql.TableNames(true);
        const std::vector<std::string> user = sql.TableNames(false);
        const std::vector<std::string> views = sql.ViewNames();
        // Classifies by membership in the three lists. The test for a view comes first, as the
        // full list may hold views too; a name in neither of the shorter lists is a system table.
        auto listed = [](const std::vector<std::string>& names, const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        std::vector<access::TSqlRow> rows;
        for (const std::string& table : all) {
            const char* type = listed(views, table) ? "VIEW" : listed(user, table) ? "TABLE" : "SYSTEM TABLE";
            // Values go in by position and have to match the four column names below: catalog,
            // schema, name, type. Catalog and schema are not known here and stay Null.
            rows.push_back({Variant::Null(), Variant::Null(), Variant(table), Variant(type)});
        }
        // Adds the views that the full list lacks, so a view found in both lists is not reported
        // twice.
        for (const std::string& view : views)
            if (!listed(all, view))
                rows.push_back({Variant::Null(), Variant::Null(), Variant(view), Variant("VIEW")});
        std::vector<access::TSqlColumn> columns;
        for (const char* name : {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"}) {
            access::TSqlColumn column;
            column.Name = name;
            column.DataType = TFieldType::ftString;
            column.Size = 128;
            columns.push_back(column);
        }
        auto recordset = std::make_shared<ExportRecordset>();
        // Fill also opens the recordset, so the caller can read it without calling Open.
        recordset->Fill(std::move(columns), std::move(rows));
        return Variant::FromDispatch(recordset);
    }

    ado::TADOConnection connection_;
};

// Finds a column by name or by zero-based number. An exact match anywhere wins over one that
// differs in letter case, hence two passes: with columns "ID" and "id", the key "id" gives 1, not
// 0. If nothing matches exactly, the first similar name is taken.
int ExportRecordset::FieldIndex(const Variant& key) const
{
    if (key.VarType() == TVarType::varString) {
        const std::string wanted = key.RawString();
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i].Name == wanted)
                return int(i);
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (ado::SameKey(columns_[i].Name, wanted))
                return int(i);
        throw EOleError(msgItemNotFound);
    }
    // A key that is not a string is read as a number; with three columns, 0 to 2 are accepted and
    // 3 throws.
    const int position = key.AsInteger();
    if (position < 0 || position >= int(columns_.size()))
        throw EOleError(msgItemNotFound);
    return position;
}

Variant ExportRecordset::GetProperty(const std::string& name, const std::vector<Variant>& index)
{
    if (Is(name, "State"))
        return Variant(open_ ? 1 : 0);
    // Asking for EOF is enough to make the rows load; see Eof.
    if (Is(name, "EOF"))
        return Variant(CheckOpen().Eof());
    if (Is(name, "BOF"))
        return Variant(!open_ || position_ == 0);
    if (Is(name, "EditMode"))
        return Variant(CheckOpen().EditMode());
    if (Is(name, "Fields")) {
        CheckOpen();
        auto fields = std::make_shared<ExportFields>(shared_from_this());
        // Short form: Fields with an argument gives the field directly, without a step through
        // Item.
        if (!index.empty())
            return fields->GetProperty("Item", index);
        return Variant::FromDispatch(fields);
    }
    NoMember("Recordset", name);
}

// Carries out the methods by name. Arguments count by position alone; named ones are ignored.
Variant ExportRecordset::Call(const std::string& name, const std::vector<Variant>& positional,
                              const std::vector<TNamedArg>&)
{
    if (Is(name, "Open")) {
        if (positional.size() < 2)
            throw EOleError("Recordset.Open needs a source and a connection");
        // The options are the fifth argument; the third and fourth are not read. Without options
        // the 2 applies, which Open treats as a table name.
        Open(positional[0].AsString(), positional[1], Number(positional, 4, 2));
    } else if (Is(name, "AddNew")) {
        CheckOpen();
        // Rows of a command or a schema list have no table to insert into.
        if (table_.empty())
            throw EOleError(msgNotUpdatable);
        // One empty entry per column: nothing given yet. An unfinished row from an earlier AddNew
        // is replaced.
        pending_.emplace(columns_.size());
    } else if (Is(name, "Update")) {
        CheckOpen().Update();
    } else if (Is(name, "CancelUpdate")) {
        pending_.reset();
    } else if (Is(name, "MoveNext")) {
        // Stepping off the last row is allowed, a step beyond that is not: with 3 rows, position 2
        // moves to 3, the end, and the next call throws.
        if (CheckOpen().Eof())
            throw EOleError(msgEofOrBof);
        ++position_;
    } else if (Is(name, "MoveFirst")) {
        // Goes back within the rows already read; the query is not run again.
        CheckOpen().position_ = 0;
    } else if (Is(name, "Close")) {
        CheckOpen();
        // Drops the rows, the pending values and the hold on the connection. The columns stay, so
        // field objects still in use keep a valid index for the name and type.
        open_ = false;
        pending_.reset();
        rows_.clear();
        connection_.reset();
    } else {
        NoMember("Recordset", name);
    }
    return Variant();
}

// Prepares the source to learn its columns and marks the recordset open last, so a failure on the
// way leaves it closed and Open can be tried again.
void ExportRecordset::Open(const std::string& source, const Variant& connection, int options)
{
    if (open_)
        throw EOleError(ado::msgObjectOpen);
    // The cast fails for an automation object of another kind, because the code below needs the
    // C++ connection behind it.
    auto* owner = dynamic_cast<ExportConnection*>(&sys::DispatchOf(connection));
    if (!owner)
        throw EOleError("The connection is not an ADODB.Connection of this server");
    try {
        access::TSqlConnection& sql = owner->Sql();
        // Options 1: command text, run as written; otherwise a table, named
        // as the catalog has it and quoted as its server quotes names.
        table_ = options == 1 ? std::string() : owner->CatalogName(source);
        const std::string text = options == 1 ? source : "SELECT * FROM " + sql.Dialect().QuoteIdentifier(table_);
        auto statement = sql.Prepare(text);
        // A statement without a result set cannot back a recordset; such statements go through the
        // connection's Execute.
        if (!statement->ReturnsRows())
            throw EOleError("The statement returns no records: " + source);
        columns_ = statement->Columns();
    } catch (const EOleError&) {
        throw;
    } catch (const std::exception& failure) {
        throw EOleError(failure.what());
    }
    // Takes shared ownership from the object itself, as the Variant that was passed gives just a
    // reference.
    connection_ = owner->shared_from_this();
    source_ = source;
    rows_.clear();
    fetched_ = false;
    open_ = true;
    position_ = 0;
}

bool ExportRecordset::Eof()
{
    // The rows are read only when asked for: a recordset opened to append
    // never reads its table.
    if (!fetched_) {
        // Builds the same text that Open prepared: the command as given, or a SELECT on the quoted
        // table.
        const std::string text = table_.empty()
                                         ? source_
                                         : "SELECT * FROM " + connection_->Sql().Dialect().QuoteIdentifier(table_);
        // Reads the whole result into memory, so moving about afterwards costs no further query,
        // and rows inserted later do not appear.
        rows_ = connection_->Sql().Query(text);
        fetched_ = true;
    }
    // An empty result is at its end right away, as position 0 equals the count of 0.
    return position_ >= rows_.size();
}

// Turns the pending row into one INSERT. The new row is not added to rows_, so a recordset that
// has already read its rows does not show it.
void ExportRecordset::Update()
{
    // Without a row started by AddNew there is nothing to do, and this is not an error.
    if (!pending_)
        return;
    access::TSqlConnection& sql = connection_->Sql();
    const access::TSqlDialect& dialect = sql.Dialect();
    std::string names;
    std::string markers;
    std::vector<Variant> values;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        // Leaving the column out lets the database use its default. A field given as NULL does
        // have an entry and is inserted.
        if (!(*pending_)[i])
            continue;
        // Names, markers and values grow in the same pass, so the nth marker belongs to the nth
        // name and value. If NAME and NOTE are given out of ID, NAME and NOTE, the lists read
        // NAME, NOTE and ?, ? with two values.
        names += (names.empty() ? "" : ", ") + dialect.QuoteIdentifier(columns_[i].Name);
        markers += markers.empty() ? "?" : ", ?";
        values.push_back(*(*pending_)[i]);
    }
    const std::string table = dialect.QuoteIdentifier(table_);
    // With no field given, an empty column list would not be valid in standard SQL, so the row is
    // requested with DEFAULT VALUES.
    const std::string text = values.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                            : "INSERT INTO " + table + " (" + names + ") VALUES (" + markers + ")";
    // Ended before the statement runs but after the values were copied. If the insert fails, the
    // row is gone and EditMode is back to 0, so the caller can go on with the next AddNew without
    // a CancelUpdate.
    pending_.reset();
    try {
        sql.ExecSQL(text, values);
    } catch (const std::exception& failure) {
        throw EOleError(failure.what());
    }
}

} // namespace

// Builds the host without registering it. Each request for one of the two names creates a new
// object, held by the shared_ptr that both classes rely on.
std::shared_ptr<sys::AutomationHost> CreateExportAdoServer()
{
    return std::make_shared<sys::FactoryAutomationHost>(sys::FactoryAutomationHost::Factories{
            {"ADODB.Connection", [] { return std::make_shared<ExportConnection>(); }},
            {"ADODB.Recordset", [] { return std::make_shared<ExportRecordset>(); }}});
}

void RegisterExportAutomationHost()
{
    static std::once_flag registered;
    // Repeated or simultaneous calls register one host. If the registration throws, call_once does
    // not count it as done and the next call tries again.
    std::call_once(registered, [] { sys::RegisterAutomationHost(CreateExportAdoServer()); });
}

} // namespace tavix::exporter
