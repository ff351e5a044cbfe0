// The Oracle session and dataset: logon with the session settings, the
// variable list bound by name with its type codes, and ROWID-keyed edits.
#include "platform/access/oci/OracleSession.h"

#include "platform/db/DBError.h"
#include "platform/db/Field.h"

#include <algorithm>
#include <cctype>

namespace tavix::access::oci {

using tavix::db::DatabaseError;

namespace {

// Filled by Fmt with the affected-row count and shared by posting and deleting: a row deleted
// elsewhere in the meantime reads "(0 rows matched its ROWID)".
constexpr const char* SRowChanged = "The row was changed or deleted by another user (%s rows matched its ROWID)";
constexpr const char* SRowIdColumn = "ROWID";

// Brings a name to the form used for comparing: one leading colon goes, the rest is upper-cased,
// so ":Dept_no" and "DEPT_NO" both give "DEPT_NO". A lone ":" gives an empty key.
std::string Key(const std::string& name)
{
    std::string key = name;
    if (!key.empty() && key.front() == ':')
        key.erase(0, 1);
    // std::toupper is undefined for negative values, so a byte above 127 has to pass through
    // unsigned char.
    for (char& c : key)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// A quote inside the name is doubled, so a"b becomes "a""b". Oracle takes quoted names
// case-sensitively, so the field name must carry the column's exact case.
std::string Quote(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// A BCD field hands over its value as BCD; a null one takes the general path, so that null stays
// null instead of being read as a number.
Variant BindValue(const tavix::db::TField* field)
{
    if (field->DataType() == tavix::db::TFieldType::ftBCD && !field->IsNull())
        return Variant(field->AsBCD());
    return field->AsVariant();
}

} // namespace

// The enum's value indexes the table, here and in the overloads below, so each table must keep the
// order of its enum: caSYSDBA is 1 and finds the second name. There is no range check.
std::string SettingName(TConnectAs value)
{
    static const char* names[] = {"caNormal", "caSYSDBA", "caSYSOPER"};
    return names[int(value)];
}
std::string SettingName(TIsolationLevel value)
{
    static const char* names[] = {"ilUnchanged", "ilReadCommitted", "ilSerializable"};
    return names[int(value)];
}
std::string SettingName(TOptimizerGoal value)
{
    static const char* names[] = {"ogUnchanged", "ogChoose", "ogFirstRows", "ogAllRows", "ogRule"};
    return names[int(value)];
}
std::string SettingName(TNullValue value)
{
    static const char* names[] = {"nvUnAssigned", "nvNull"};
    return names[int(value)];
}
std::string SettingName(TSessionPooling value)
{
    static const char* names[] = {"spNone", "spInternal", "spMTS"};
    return names[int(value)];
}
std::string SettingName(TSQLTrace value)
{
    static const char* names[] = {"stUnchanged", "stTrue", "stFalse"};
    return names[int(value)];
}

// ---- Session ----

TOracleSession::~TOracleSession()
{
    // Walks a copy, because SetSession(nullptr) calls Detach, which erases from dataSets_ and
    // would invalidate the loop's iterators.
    for (TOracleDataSet* dataSet : std::vector<TOracleDataSet*>(dataSets_))
        dataSet->SetSession(nullptr);
    try {
        LogOff();
    } catch (...) {
        // A session that fails while logging off dies with its owner.
    }
}

// Does nothing when already logged on. The settings are applied to a local connection first, so if
// one of the ALTER SESSION statements raises, the session stays logged off and the next call
// starts afresh.
void TOracleSession::LogOn()
{
    if (connection_)
        return;
    // Refused before connecting. substr(2) cuts the two-letter prefix, so caSYSDBA is reported as
    // "SYSDBA".
    if (ConnectAs != TConnectAs::caNormal)
        DatabaseError("Connecting as " + SettingName(ConnectAs).substr(2) +
                      " needs a privileged logon, which this client binding does not make");
    TConnectionParams params;
    params.Database = LogonDatabase;
    params.User = LogonUsername;
    params.Password = password_;
    std::shared_ptr<TOciConnection> connection = Connect(params);
    // Indexed by the enum values. Entry 0 stands for "unchanged" and is not used, since the tests
    // below skip it; ilSerializable is 2 and gives "SERIALIZABLE".
    static const char* isolation[] = {"", "READ COMMITTED", "SERIALIZABLE"};
    static const char* optimizer[] = {"", "CHOOSE", "FIRST_ROWS", "ALL_ROWS", "RULE"};
    static const char* trace[] = {"", "TRUE", "FALSE"};
    if (IsolationLevel != TIsolationLevel::ilUnchanged)
        connection->ExecSQL(std::string("ALTER SESSION SET ISOLATION_LEVEL = ") + isolation[int(IsolationLevel)]);
    if (OptimizerGoal != TOptimizerGoal::ogUnchanged)
        connection->ExecSQL(std::string("ALTER SESSION SET OPTIMIZER_MODE = ") + optimizer[int(OptimizerGoal)]);
    if (SQLTrace != TSQLTrace::stUnchanged)
        connection->ExecSQL(std::string("ALTER SESSION SET SQL_TRACE = ") + trace[int(SQLTrace)]);
    connection_ = std::move(connection);
}

// All datasets close before the first one loses its connection, so an error while closing leaves
// connection_ in place. The reset drops only the session's share: a caller still holding the
// pointer from Connection() keeps the object alive.
void TOracleSession::LogOff()
{
    for (TOracleDataSet* dataSet : dataSets_)
        dataSet->Close();
    for (TOracleDataSet* dataSet : dataSets_)
        dataSet->SetConnection(nullptr);
    connection_.reset();
}

// Goes through Connection(), so a commit on a session that is logged off logs on first; Rollback
// does the same.
void TOracleSession::Commit()
{
    Connection()->Commit();
}

void TOracleSession::Rollback()
{
    Connection()->Rollback();
}

std::shared_ptr<TOciConnection> TOracleSession::Connection()
{
    LogOn();
    return connection_;
}

void TOracleSession::Attach(TOracleDataSet* dataSet)
{
    // A dataset is listed once, so that LogOff and the destructor visit it once.
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void TOracleSession::Detach(TOracleDataSet* dataSet)
{
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

// ---- Dataset ----

TOracleDataSet::TOracleDataSet() = default;

// Detaching comes after the try block, so the session forgets this dataset even when closing
// fails; otherwise its list would keep a dangling pointer.
TOracleDataSet::~TOracleDataSet()
{
    BeginDestroy();
    try {
        Close();
    } catch (...) {
        InternalHandleException();
    }
    if (session_)
        session_->Detach(this);
}

// The dataset closes while it still has its old connection, then gives that up; the next open or
// ExecSQL fetches one from the new session. Null leaves it without a session, which is how a dying
// session lets go of its datasets.
void TOracleDataSet::SetSession(TOracleSession* session)
{
    if (session == session_)
        return;
    Close();
    if (session_)
        session_->Detach(this);
    SetConnection(nullptr);
    session_ = session;
    if (session_)
        session_->Attach(this);
}

void TOracleDataSet::SetSQL(const std::string& text)
{
    Close();
    SetCommandText(text);
}

// The pointer leads into variables_, so it holds only until a variable is added or the list is
// cleared.
TOracleDataSet::TVariable* TOracleDataSet::FindVariable(const std::string& name)
{
    const std::string key = Key(name);
    for (TVariable& variable : variables_)
        if (Key(variable.Name) == key)
            return &variable;
    return nullptr;
}

const TOracleDataSet::TVariable* TOracleDataSet::FindVariable(const std::string& name) const
{
    // Casting const away is sound because the other overload changes nothing.
    return const_cast<TOracleDataSet*>(this)->FindVariable(name);
}

void TOracleDataSet::DeclareVariable(const std::string& name, int typeCode)
{
    // Tests the key, not the raw name, so ":" alone is refused as well.
    if (Key(name).empty())
        DatabaseError("A variable needs a name", Name());
    if (TVariable* variable = FindVariable(name)) {
        variable->TypeCode = typeCode;
        variable->Value = Variant::Null();
        return;
    }
    variables_.push_back(TVariable{name, typeCode, Variant::Null()});
}

void TOracleDataSet::SetVariable(const std::string& name, const Variant& value)
{
    TVariable* variable = FindVariable(name);
    if (!variable)
        DatabaseError("Variable " + name + " is not declared", Name());
    // Empty is stored as null, so GetVariable returns Null after an Empty was set.
    variable->Value = value.IsEmpty() ? Variant::Null() : value;
}

Variant TOracleDataSet::GetVariable(const std::string& name) const
{
    const TVariable* variable = FindVariable(name);
    if (!variable)
        DatabaseError("Variable " + name + " is not declared", Name());
    return variable->Value;
}

// Asks the session on each open or ExecSQL, so a dataset picks up the new connection after a
// LogOff, logging on when needed.
void TOracleDataSet::Connect()
{
    if (!session_)
        DatabaseError("No session is assigned", Name());
    UseConnection(session_->Connection());
}

void TOracleDataSet::InternalOpen()
{
    if (SQL().empty())
        DatabaseError("The SQL text is empty", Name());
    Connect();
    TSqlDataSet::InternalOpen();
}

void TOracleDataSet::ExecSQL()
{
    CheckInactive();
    Connect();
    TSqlStatement& statement = Statement();
    BindValues(statement);
    statement.Execute();
    // The result is closed first, which drops any rows the statement returned; the count is read
    // afterwards.
    statement.CloseResult();
    rowsProcessed_ = statement.RowsAffected();
}

// Goes by the statement's markers, not by the declared list: a name listed twice gets the same
// value at both positions, and declared variables the text does not use are ignored.
void TOracleDataSet::BindValues(TSqlStatement& statement)
{
    auto* typed = dynamic_cast<TOciStatement*>(&statement);
    const std::vector<std::string>& markers = statement.ParamNames();
    for (int i = 0; i < int(markers.size()); ++i) {
        const TVariable* variable = markers[size_t(i)].empty() ? nullptr : FindVariable(markers[size_t(i)]);
        // The server would only say "not all variables bound"; the name helps.
        if (!variable)
            DatabaseError("Variable :" + Key(markers[size_t(i)]) + " is not declared", Name());
        // Only an OCI statement takes type codes; for another kind the cast gives null and the
        // value goes without one.
        if (typed)
            typed->SetParamType(markers[size_t(i)], variable->TypeCode);
        statement.SetParam(i, variable->Value);
    }
}

bool TOracleDataSet::GetCanModify()
{
    return !UpdatingTable.empty() && FindField(SRowIdColumn) != nullptr && !ReadOnly();
}

// Tests in the order of GetCanModify, so the first missing condition is named. A dataset that is
// merely set to ReadOnly gets an empty reason.
std::string TOracleDataSet::GetReadOnlyReason()
{
    if (UpdatingTable.empty())
        return "The rows of this statement come from no single table";
    if (!FindField(SRowIdColumn))
        return "The rows carry no ROWID to find them again by";
    return {};
}

// Writes the row to the server first and calls the TSqlDataSet step last, so that step is skipped
// when the statement raises. Values are collected in the order of their "?" marks: DEPTNO and
// DNAME give UPDATE T SET "DEPTNO" = ?, "DNAME" = ? WHERE ROWID = ? with three values, the ROWID
// last.
void TOracleDataSet::InternalPost()
{
    TDataSet::InternalPost();
    TSqlConnection& connection = CheckConnection();
    std::vector<Variant> values;
    std::string text;
    if (State() == tavix::db::TDataSetState::dsEdit) {
        for (const auto& owned : Fields()) {
            tavix::db::TField* field = owned.get();
            // Fields of other kinds have no column in the table, and ROWID is a pseudocolumn that
            // cannot be assigned.
            if (field->FieldKind() != tavix::db::TFieldKind::fkData || Key(field->FieldName()) == SRowIdColumn)
                continue;
            text += (text.empty() ? "" : ", ") + Quote(field->FieldName()) + " = ?";
            values.push_back(BindValue(field));
        }
        text = "UPDATE " + UpdatingTable + " SET " + text + " WHERE ROWID = ?";
        values.push_back(FieldByName(SRowIdColumn)->OldValue());
        const int64_t count = connection.ExecSQL(text, values);
        if (count != 1)
            DatabaseError(tavix::db::Fmt(SRowChanged, {std::to_string(count)}), Name());
    } else {
        std::string markers;
        for (const auto& owned : Fields()) {
            tavix::db::TField* field = owned.get();
            // Null fields are left out of the insert, so the server fills in the column's default
            // where there is one.
            if (field->FieldKind() != tavix::db::TFieldKind::fkData || field->IsNull() ||
                Key(field->FieldName()) == SRowIdColumn)
                continue;
            text += (text.empty() ? "" : ", ") + Quote(field->FieldName());
            markers += markers.empty() ? "?" : ", ?";
            values.push_back(BindValue(field));
        }
        connection.ExecSQL("INSERT INTO " + UpdatingTable + " (" + text + ") VALUES (" + markers + ")", values);
    }
    TSqlDataSet::InternalPost();
}

// Local removal in the base class follows only after the server reports exactly one row deleted.
void TOracleDataSet::InternalDelete()
{
    const int64_t count = CheckConnection().ExecSQL("DELETE FROM " + UpdatingTable + " WHERE ROWID = ?",
                                                    {FieldByName(SRowIdColumn)->AsVariant()});
    if (count != 1)
        DatabaseError(tavix::db::Fmt(SRowChanged, {std::to_string(count)}), Name());
    TSqlDataSet::InternalDelete();
}

} // namespace tavix::access::oci
