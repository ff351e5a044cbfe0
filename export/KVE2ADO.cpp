// The ADO table writer's steps over "ADODB.Connection" and "ADODB.Recordset",
// the connection-string window that stands in for the platform's data link
// dialog, and the table list of a connection.
#include "export/KVE2ADO.h"

#include "export/ExCnst.h"
#include "export/ExportAutomation.h"
#include "platform/access/ado/ConnectionFields.h"
#include "platform/db/Field.h"
#include "platform/sys/Automation.h"
#include "platform/sys/Format.h"
#include "platform/sys/TextRoutines.h"
#include "platform/ui/ConnectionForm.h"
#include "platform/ui/Dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>

namespace tavix::exporter {

using tavix::sys::EOleError;
using tavix::sys::OleCall;
using tavix::sys::OleGet;
using tavix::sys::OlePut;

namespace {

// The schema number OpenSchema takes for a rowset with one row per table or view.
constexpr int adSchemaTables = 20;

// The space is part of the test, so a table named SELECTED is not taken for a query. Text shorter
// than seven characters never matches. The answer picks the last argument of the recordset's Open:
// 1 for a query, 2 for a table name.
bool StartsWithSelect(const std::string& text)
{
    return tavix::sys::AnsiUpperCase(text.substr(0, 7)) == "SELECT ";
}

// The positions of TABLE_NAME and TABLE_TYPE in a tables schema rowset.
std::pair<int, int> SchemaPositions(const Variant& recordset)
{
    Variant fields = OleGet(recordset, "Fields");
    const int count = OleGet(fields, "Count").AsInteger();
    // -1 marks a column not met yet. Positions are looked up by name because the callers then read
    // each row by number.
    int name = -1;
    int type = -1;
    for (int i = 0; i < count; ++i) {
        const std::string fieldName = OleGet(OleGet(fields, "Item", {Variant(i)}), "Name").AsString();
        if (tavix::sys::SameText(fieldName, "TABLE_NAME"))
            name = i;
        else if (tavix::sys::SameText(fieldName, "TABLE_TYPE"))
            type = i;
    }
    // Raised here so that no caller goes on to ask the recordset for field -1.
    if (name < 0 || type < 0)
        throw EOleError("The tables schema has no TABLE_NAME or TABLE_TYPE");
    return {name, type};
}

// Reads from the row the recordset stands on, so the caller has to test EOF first.
std::string SchemaText(const Variant& recordset, int position)
{
    return tavix::sys::VarToStr(OleGet(OleGet(recordset, "Fields", {Variant(position)}), "Value"));
}

// The window in place of the platform's data link dialog: a provider, a
// data source, a user and a masked password; other keys of the given string
// are kept as they stand.
class TfrmKVEConnectionString : public QDialog {
public:
    explicit TfrmKVEConnectionString(QWidget* parent) : QDialog(parent)
    {
        setObjectName("frmKVEConnectionString");
        setWindowTitle("Data Link Properties");
        auto* layout = new QFormLayout(this);
        const tavix::ui::TProviderRows provider = tavix::ui::AddProviderRows(
                *this, *layout, {"MSDASQL.1", "PostgreSQL OLE DB Provider", "MySQLProv", "SQLOLEDB.1"}, "Data source:");
        cbProvider = provider.cbProvider;
        edDataSource = provider.edDataSource;
        const tavix::ui::TLoginRows login = tavix::ui::AddLoginRows(*this, *layout);
        edUserName = login.edUserName;
        edPassword = login.edPassword;
    }

    // The whole parsed string is kept in text_, not just the four values on show. ConnectionString
    // starts from it, which is how keys without a box of their own survive the edit.
    void SetConnectionString(const tavix::access::ado::TConnectionString& text)
    {
        text_ = text;
        const tavix::access::ado::TConnectionFields fields = tavix::access::ado::ConnectionFieldsOf(text);
        cbProvider->setCurrentText(QString::fromStdString(fields.Provider));
        edDataSource->setText(QString::fromStdString(fields.DataSource));
        edUserName->setText(QString::fromStdString(fields.UserName));
        edPassword->setText(QString::fromStdString(fields.Password));
    }

    std::string ConnectionString() const
    {
        // Works on a copy, so asking for the result does not change the stored string and may be
        // repeated. The four values go in by position: provider, data source, user, password.
        tavix::access::ado::TConnectionString text = text_;
        tavix::access::ado::PutConnectionFields(text, {cbProvider->currentText().toStdString(),
                                                       edDataSource->text().toStdString(),
                                                       edUserName->text().toStdString(),
                                                       edPassword->text().toStdString()});
        return text.Text();
    }

    QComboBox* cbProvider;
    QLineEdit* edDataSource;
    QLineEdit* edUserName;
    QLineEdit* edPassword;

private:
    tavix::access::ado::TConnectionString text_;
};

} // namespace

// Builds the type and then the null rule. A required ftString of width 20 gives "CHAR(20) NOT
// NULL"; an optional ftFloat of width 10 gives "DECIMAL(10,2) NULL" with precision 2 and "NUMBER
// NULL" with precision 0. Width counts only for CHAR and DECIMAL.
std::string ADOTypeText(TFieldType fieldType, int width, int precision, bool required)
{
    std::string text;
    switch (fieldType) {
    case TFieldType::ftString: text = "CHAR(" + std::to_string(width) + ")"; break;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
    case TFieldType::ftLargeint: text = "INTEGER"; break;
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
        text = precision != 0 ? "DECIMAL(" + std::to_string(width) + "," + std::to_string(precision) + ")"
                              : std::string("NUMBER");
        break;
    case TFieldType::ftCurrency: text = "MONEY"; break;
    case TFieldType::ftDate: text = "DATE"; break;
    case TFieldType::ftTime: text = "TIME"; break;
    case TFieldType::ftDateTime: text = "DATETIME"; break;
    case TFieldType::ftAutoInc: text = "IDENTITY"; break;
    case TFieldType::ftBlob: text = "BLOB"; break;
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo: text = "TEXT"; break;
    case TFieldType::ftGraphic: text = "IMAGE"; break;
    default: text = "#UNKNOWN#"; break;
    }
    return text + (required ? " NOT NULL" : " NULL");
}

TKVExportToADO::TKVExportToADO(QObject* parent) : TKVExportToADODOA(parent)
{
    SetTableType(TTableTypeExport::teADO);
}

std::string TKVExportToADO::TargetName(const TKVEColumn& column) const
{
    return Options.Contains(TKVOption::soUseFieldNameAsCaption) ? column.FieldName : column.Title.Caption;
}

// Leaves ADOConnection holding an object, either a running one it attached to or a new one, and
// notes in OwnsApp which of the two it is.
void TKVExportToADO::Connect()
{
    RegisterExportAutomationHost();
    // Cleared first, because the test further down takes an empty variant to mean that attaching
    // was not asked for or did not work.
    ADOConnection = Variant();
    if (UseCurrentInstance) {
        // Finding no running object is a normal outcome: the EOleError is dropped and a new
        // connection is created below. Other exceptions pass through.
        try {
            ADOConnection = tavix::sys::GetActiveOleObject("ADODB.Connection");
            OwnsApp = false;
        } catch (const EOleError&) {
        }
    }
    if (ADOConnection.IsEmpty()) {
        ADOConnection = tavix::sys::CreateOleObject("ADODB.Connection");
        OwnsApp = true;
    }
}

// The name is the connection string here. User and password travel as separate arguments of Open
// and are not written into it.
void TKVExportToADO::OpenDatabase(const std::string& name)
{
    OleCall(ADOConnection, "Open", {Variant(name), Variant(UserName), Variant(Password)});
}

// Walks the tables schema until a row matches. The name is compared without case, the type
// exactly, and rows of other types do not count as a table even when the name fits.
bool TKVExportToADO::TableExists(const std::string& tableName)
{
    Variant recordset = OleCall(ADOConnection, "OpenSchema", {Variant(adSchemaTables)});
    const auto [name, type] = SchemaPositions(recordset);
    bool found = false;
    // EOF is tested before the first read, so an empty schema gives false without touching a row.
    while (!found && !OleGet(recordset, "EOF").AsBoolean()) {
        const std::string tableType = SchemaText(recordset, type);
        found = tavix::sys::SameText(SchemaText(recordset, name), tableName) &&
                (tableType == "TABLE" || tableType == "VIEW" || tableType == "SYSTEM TABLE");
        OleCall(recordset, "MoveNext");
    }
    OleCall(recordset, "Close");
    return found;
}

// Wraps the name in the server's quotes and doubles each closing quote inside it, so that the name
// cannot end early. With the quotes [ and ], the name a]b becomes [a]]b].
std::string TKVExportToADO::QuotedName(const std::string& name) const
{
    // The quote characters of the server the connection is routed to; a
    // server that does not tell them gets the standard double quote.
    std::string prefix = "\"";
    std::string suffix = "\"";
    try {
        Variant properties = ADOConnection;
        prefix = OleGet(OleGet(properties, "Properties", {Variant("Quote Prefix")}), "Value").AsString();
        suffix = OleGet(OleGet(properties, "Properties", {Variant("Quote Suffix")}), "Value").AsString();
    } catch (const std::exception&) {
        // Both are set again because the prefix may have been read before the suffix failed, which
        // would leave a mixed pair.
        prefix = suffix = "\"";
    }
    // The doubling below works on a single closing character, so an empty or longer answer from
    // the server is replaced by the double quote as well.
    if (prefix.size() != 1 || suffix.size() != 1)
        prefix = suffix = "\"";
    std::string quoted = prefix;
    for (char c : name) {
        quoted += c;
        if (c == suffix[0])
            quoted += c;
    }
    return quoted + suffix;
}

// Builds one "name type" item per visible column and runs a single CREATE TABLE. Hidden columns
// get no place in the table.
void TKVExportToADO::CreateTable()
{
    std::string list;
    for (int i = 0; i < Columns.Count(); ++i) {
        TKVEColumn& column = Columns[i];
        if (!column.Visible)
            continue;
        // With soFieldMask set this default stands and each column becomes CHAR of its width,
        // whatever the source field holds.
        TFieldType fieldType = TFieldType::ftString;
        if (!Options.Contains(TKVOption::soFieldMask)) {
            tavix::db::TField* field =
                    column.ColumnKind == TKVEColumnKind::ckField ? Engine().FindField(column) : nullptr;
            // Constant and system columns have no field behind them, and FindField may find none
            // for the rest; the column's own cell type decides then.
            fieldType = field ? field->DataType() : CellTypeToFieldType(column.DataType);
        }
        list += " " + QuotedName(TargetName(column)) + " " +
                ADOTypeText(fieldType, column.Width, column.Precision, Engine().IsRequired(column)) + ", ";
    }
    // Without a visible column there is nothing to create, and the cut of two characters below
    // would run on an empty string.
    if (list.empty())
        return;
    // Drops the ", " left after the last item.
    list.resize(list.size() - 2);
    // The empty second argument fills the slot in which Execute would report the affected rows, so
    // that the options land in the third.
    OleCall(ADOConnection, "Execute",
            {Variant("CREATE TABLE " + QuotedName(TableName) + "(" + list + ")"), Variant(), Variant(129)});
}

// Needs the table to be there, so it comes after CreateTable when the table is new. The recordset
// works on ADOConnection itself and opens no second connection.
void TKVExportToADO::OpenTable()
{
    ADORecordset = tavix::sys::CreateOleObject("ADODB.Recordset");
    OleCall(ADORecordset, "Open",
            {Variant(TableName), ADOConnection, Variant(1), Variant(3), Variant(StartsWithSelect(TableName) ? 1 : 2)});
}

// Starts a pending row. SetFieldValue fills it and PostRecord sends it.
void TKVExportToADO::AppendRecord() { OleCall(ADORecordset, "AddNew"); }

void TKVExportToADO::SetFieldValue(int position, tavix::db::TField* field, const std::string& text)
{
    Variant adoField = FieldOf(ADORecordset, position);
    // Empty text is stored as Null, so an empty string and a missing value look the same in the
    // table.
    if (text.empty()) {
        OlePut(adoField, "Value", Variant::Null());
        return;
    }
    // The field may be null, as for a constant column, so the cell type of LoopColumn is asked as
    // well; either one is enough to send the value as a byte array instead of text.
    const bool bytes = (field && field->IsBlob() && field->DataType() != TFieldType::ftMemo) ||
                       (LoopColumn && (LoopColumn->DataType == TCellType::ctMEMO ||
                                       LoopColumn->DataType == TCellType::ctGraphic));
    OlePut(adoField, "Value", bytes ? ByteArrayOf(text) : Variant(text));
}

void TKVExportToADO::PostRecord()
{
    // An edit mode of 0 means that no row is pending, and Update is left out.
    if (OleGet(ADORecordset, "EditMode").AsInteger() != 0)
        OleCall(ADORecordset, "Update");
}

void TKVExportToADO::Disconnect() { CloseADOConnection(ADOConnection, ADORecordset); }

std::string PromptConnectionString(QWidget* parent, const std::string& connectionString)
{
    TfrmKVEConnectionString window(parent);
    try {
        window.SetConnectionString(tavix::access::ado::TConnectionString::Parse(connectionString));
    } catch (const std::exception&) {
        // A string that does not parse starts the window empty.
    }
    // On cancel the caller gets its own text back, not a version that went through the parser and
    // was put together again.
    if (tavix::ui::Execute(window) != tavix::ui::TModalResult::mrOk)
        return connectionString;
    return window.ConnectionString();
}

// A failure to create or open is not raised but shows as a Null connection, so callers test
// IsClear before they use it.
void OpenADOConnection(Variant& connection, Variant& recordset, const std::string& connectionString,
                       const std::string& sql)
{
    RegisterExportAutomationHost();
    connection = Variant();
    recordset = Variant();
    try {
        connection = tavix::sys::CreateOleObject("ADODB.Connection");
    } catch (const std::exception&) {
        connection = Variant::Null();
        return;
    }
    try {
        OleCall(connection, "Open", {Variant(connectionString)});
        // Without sql the recordset stays empty, which CloseADOConnection accepts.
        if (!sql.empty()) {
            recordset = tavix::sys::CreateOleObject("ADODB.Recordset");
            OleCall(recordset, "Open",
                    {Variant(sql), connection, Variant(3), Variant(1), Variant(StartsWithSelect(sql) ? 1 : 2)});
        }
    } catch (const std::exception&) {
        connection = Variant::Null();
        recordset = Variant::Null();
    }
}

// May be called on variants that are already clear, so a second call does nothing.
void CloseADOConnection(Variant& connection, Variant& recordset)
{
    // The recordset moves to a local first. Should its Close raise, the caller's two variants are
    // already cleared and no stale object is left behind.
    Variant open = recordset;
    recordset = Variant();
    // The connection is released, not closed: a connection the writer
    // attached to stays open for its owner.
    connection = Variant();
    if (!open.IsClear())
        OleCall(open, "Close");
}

void GetADOTableNames(std::vector<std::string>& list, const std::string& connectionString, bool systemTables)
{
    // Checked before the list is cleared, so the caller's list is untouched when this raises.
    if (connectionString.empty())
        throw tavix::sys::Exception(tavix::sys::Format(TextOf(0), {std::string("ConnectionString")}));
    list.clear();
    Variant connection;
    Variant recordset;
    OpenADOConnection(connection, recordset, connectionString, {});
    try {
        // A connection that could not be opened is not an error here; the caller gets an empty
        // list.
        if (!connection.IsClear()) {
            recordset = OleCall(connection, "OpenSchema", {Variant(adSchemaTables)});
            const auto [name, type] = SchemaPositions(recordset);
            while (!OleGet(recordset, "EOF").AsBoolean()) {
                const std::string tableType = SchemaText(recordset, type);
                // The same three types that TableExists accepts, except that system tables are
                // listed only on request.
                if (tableType == "TABLE" || tableType == "VIEW" || (systemTables && tableType == "SYSTEM TABLE"))
                    list.push_back(SchemaText(recordset, name));
                OleCall(recordset, "MoveNext");
            }
        }
    } catch (const std::exception&) {
        // Whatever fails, the list holds what was read.
    }
    // An error while closing is dropped, since the list is already complete for the caller.
    try {
        CloseADOConnection(connection, recordset);
    } catch (const std::exception&) {
    }
}

} // namespace tavix::exporter
