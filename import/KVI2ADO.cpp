// Opening ADO recordsets through the import's automation host, listing a
// connection's tables, and the ADO importer.
#include "import/KVI2ADO.h"

#include "import/ImportAutomation.h"
#include "import/ImpCnst.h"
#include "platform/access/ado/ConnectionString.h"
#include "platform/sys/Format.h"

#include <algorithm>
#include <cctype>

namespace tavix::importer {

namespace {

// Runs ADO through late-bound automation calls. One routine opens a connection and, when a source
// is given, a recordset on it; its counterpart closes the recordset and releases both. The table
// listing and the importer share this pair, passing their Variants by reference, so the object
// references live with the caller. The importer opens its source first, then builds its columns
// from the recordset's field descriptions, and closing may be repeated without effect.
constexpr int adOpenStatic = 3, adLockReadOnly = 1, adCmdText = 1, adCmdTable = 2, adSchemaTables = 20;

// Null (set before opening) and Unassigned (set after closing) both answer false, so callers need
// not tell the two states apart.
bool HasObject(const Variant& value)
{
    return value.VarType() == sys::TVarType::varDispatch;
}

bool IsSelect(const std::string& source)
{
    // A source shorter than seven characters gives a shorter head and simply does not match. The
    // blank is part of the comparison: "select * from T" matches, while a table named "SELECTED"
    // is still opened as a table.
    std::string head = source.substr(0, 7);
    // The unsigned char parameter matters: toupper is undefined for negative values, which a plain
    // char can hold for non-ASCII text.
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return head == "SELECT ";
}

} // namespace

void OpenADORecordset(Variant& connection, Variant& recordset, const std::string& connectionString,
                      const std::string& source)
{
    connection = Variant::Null();
    recordset = Variant::Null();
    try {
        // The new object stays in a local until Open has succeeded, so the caller's connection
        // never refers to an unopened one.
        Variant opened = CreateImportObject("ADODB.Connection");
        sys::OleCall(opened, "Open", {Variant(connectionString)});
        connection = opened;
        // An empty source is a valid request for the connection alone; recordset then stays Null.
        // The table listing relies on this.
        if (!source.empty()) {
            Variant rows = CreateImportObject("ADODB.Recordset");
            sys::OleCall(rows, "Open", {Variant(source), connection, Variant(adOpenStatic), Variant(adLockReadOnly),
                                        Variant(IsSelect(source) ? adCmdText : adCmdTable)});
            recordset = rows;
        }
    } catch (...) {
        // Nothing stays half open; the cause goes to the caller.
        connection = Variant::Null();
        recordset = Variant::Null();
        throw;
    }
}

void CloseADORecordset(Variant& connection, Variant& recordset)
{
    // Close is called only on a real object, so this routine may run after a failed open, after an
    // earlier close, or when no recordset was asked for.
    if (HasObject(recordset)) {
        try {
            sys::OleCall(recordset, "Close");
        } catch (const std::exception&) {
            // A recordset that failed half way is released all the same.
        }
    }
    // The recordset is released before the connection it was opened on.
    recordset = Variant::Unassigned();
    connection = Variant::Unassigned();
}

void ListADOTables(std::vector<std::string>& list, const std::string& connectionString, bool includeSystemTables)
{
    // The check stands before the try block, so this error reaches the caller, unlike failures to
    // connect or to read the schema.
    if (connectionString.empty())
        throw sys::Exception(sys::Format(SPropertyNotSpecified, {std::string("ConnectionString")}));
    list.clear();
    Variant connection, recordset;
    try {
        OpenADORecordset(connection, recordset, connectionString, std::string());
        Variant schema = sys::OleCall(connection, "OpenSchema", {Variant(adSchemaTables)});
        // Fields is fetched once, before the loop: an ADO Fields collection follows the current
        // record, so each MoveNext changes the values read through it.
        const Variant fields = sys::OleGet(schema, "Fields");
        while (!sys::OleGet(schema, "EOF").AsBoolean()) {
            const std::string type = sys::OleGet(sys::OleGet(fields, "Item", {Variant("TABLE_TYPE")}), "Value").AsString();
            // The type comparison is exact and case-sensitive; rows of other types are skipped,
            // though the cursor still moves past them.
            if (type == "TABLE" || type == "VIEW" || (includeSystemTables && type == "SYSTEM TABLE"))
                list.push_back(sys::OleGet(sys::OleGet(fields, "Item", {Variant("TABLE_NAME")}), "Value").AsString());
            sys::OleCall(schema, "MoveNext");
        }
    } catch (const std::exception&) {
        // Passed over: the list holds what was read.
    }
    // Reached after success and after a swallowed failure alike. The schema recordset is a local
    // of the try block and is already released here.
    CloseADORecordset(connection, recordset);
}

TKVImportFromADO::TKVImportFromADO()
{
    TableType = TTableTypeImport::teADO;
    InitSourceFileName();
}

TKVImportFromADO::~TKVImportFromADO()
{
    // Covers an importer destroyed while its source is open; after CloseSource both Variants are
    // unassigned and this does nothing.
    CloseADORecordset(FConnection, FRecordset);
}

bool TKVImportFromADO::GetMissingProperty(std::string& name)
{
    // The inherited check comes first, so a missing connection string is reported before a missing
    // SQL. True means that something is missing and name says what.
    if (GetMissingFileProperty(name))
        return true;
    if (!SQL.empty())
        return false;
    name = "SQL";
    return true;
}

void TKVImportFromADO::OpenSource()
{
    OpenADORecordset(FConnection, FRecordset, SourceFileName, SQL);
}

void TKVImportFromADO::CloseSource()
{
    CloseADORecordset(FConnection, FRecordset);
}

void TKVImportFromADO::CreateColumns()
{
    // Without an open recordset no columns are added, and no automation call is made on an empty
    // Variant.
    if (!HasObject(FRecordset))
        return;
    const Variant fields = sys::OleGet(FRecordset, "Fields");
    const int count = sys::OleGet(fields, "Count").AsInteger();
    for (int i = 0; i < count; ++i) {
        const Variant field = sys::OleGet(fields, "Item", {Variant(i)});
        TKVIColumn& column = Columns().Add();
        column.FieldName = sys::OleGet(field, "Name").AsString();
        // Left alignment and the defined size are set for every field first; the cases below
        // override them where the type needs it, so these assignments must stay ahead of the
        // switch.
        column.Alignment = db::TAlignment::taLeftJustify;
        column.Size = sys::OleGet(field, "DefinedSize").AsInteger();
        switch (sys::OleGet(field, "Type").AsInteger()) {
        case 2: case 3: case 10: case 16: case 17: case 18: case 19: case 20: case 21:
            column.DataType = TKVIDataType::itInteger;
            column.Alignment = db::TAlignment::taRightJustify;
            break;
        case 4: case 5: case 6: case 14: case 131: case 139:
            column.DataType = TKVIDataType::itFloat;
            column.Alignment = db::TAlignment::taRightJustify;
            column.Precision = sys::OleGet(field, "Precision").AsInteger();
            break;
        case 7: case 64: case 133: case 135: case 137: column.DataType = TKVIDataType::itDateTime; break;
        case 11: column.DataType = TKVIDataType::itBoolean; break;
        case 72:
            // Replaces the DefinedSize stored above with a fixed 38 for this type.
            column.DataType = TKVIDataType::itString;
            column.Size = 38;
            break;
        case 128: case 136: case 204: case 205: column.DataType = TKVIDataType::itBLOB; break;
        case 134: column.DataType = TKVIDataType::itTime; break;
        // An unlisted type still yields a column, read as text, so the column count matches the
        // recordset's field count.
        default: column.DataType = TKVIDataType::itString; break;
        }
    }
}

} // namespace tavix::importer
