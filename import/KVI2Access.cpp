// Opening Access recordsets through the import's automation host, listing a
// database's tables and queries, and the Access importer.
#include "import/KVI2Access.h"

#include "import/ImportAutomation.h"
#include "import/ImpCnst.h"
#include "platform/sys/Format.h"

#include <filesystem>

namespace tavix::importer {

namespace {

// Drives DAO through late-bound automation calls to open an Access database and, on request, a
// stored query or table in it. The open routine fills three Variants owned by the caller, engine,
// database and recordset, and the close routine releases them in the reverse order. The listing
// opens the database without a recordset and walks its table and query collections. The importer
// keeps the three Variants between opening and closing its source and builds its columns from the
// open recordset.
constexpr const char* SAccessFileFilter = "MS Access database (*.mdb)|*.MDB|";
constexpr int dbOpenTable = 1, dbEditLock = 2;
// Held in 64 bits because the value does not fit a signed 32-bit int.
constexpr int64_t dbSystemObject = 0x80000002;

// False for Null as well as Unassigned, so a Variant that was never opened and one already closed
// are treated alike.
bool HasObject(const Variant& value)
{
    return value.VarType() == sys::TVarType::varDispatch;
}

Variant CreateEngine()
{
    // Only an automation error leads to the second engine version; any other exception goes
    // straight to the caller. If the second one cannot be created either, its error is the one
    // reported.
    try {
        return CreateImportObject("DAO.DBEngine.36");
    } catch (const sys::EOleError&) {
        return CreateImportObject("DAO.DBEngine.35");
    }
}

} // namespace

void OpenDAORecordset(Variant& engine, Variant& database, Variant& recordset, const std::string& password,
                      const std::string& /*userName*/, const std::string& tableName, const std::string& fileName)
{
    // All three are reset before anything can fail, so the handler below never meets objects left
    // from an earlier open.
    engine = Variant::Null();
    database = Variant::Null();
    recordset = Variant::Null();
    try {
        engine = CreateEngine();
        // With a password, the file name and the connect string go as named arguments, which
        // leaves out the optional arguments between them. A password "abc" is sent as ";PWD=abc".
        if (password.empty())
            database = sys::OleCall(engine, "OpenDatabase", {Variant(fileName)});
        else
            database = sys::OleCall(engine, "OpenDatabase", {},
                                    {sys::TNamedArg{"Name", Variant(fileName)},
                                     sys::TNamedArg{"Connect", Variant(";PWD=" + password)}});
        // An empty table name asks for the database alone: engine and database stay open and
        // recordset stays Null. ListAccessTables uses this.
        if (tableName.empty())
            return;
        // A stored query of that name wins over a table of that name.
        const Variant queries = sys::OleGet(database, "QueryDefs");
        const int count = sys::OleGet(queries, "Count").AsInteger();
        for (int i = 0; i < count; ++i) {
            const Variant query = sys::OleGet(queries, "Item", {Variant(i)});
            // The name must match exactly, including case; otherwise the search goes on and the
            // name is finally tried as a table.
            if (sys::OleGet(query, "Name").AsString() == tableName) {
                recordset = sys::OleCall(query, "OpenRecordset");
                return;
            }
        }
        recordset = sys::OleCall(database, "OpenRecordset",
                                 {Variant(tableName), Variant(dbOpenTable), Variant(0), Variant(dbEditLock)});
    } catch (...) {
        // Nothing stays half open; the cause goes to the caller.
        Variant none;
        // Closes the database if it had been opened. No recordset needs closing, because recordset
        // is assigned only by the last call to succeed on either path.
        CloseDAORecordset(engine, database, none, false);
        // The close routine leaves its arguments Unassigned; they are set to Null here so that a
        // failed open ends in the same state in which it began.
        engine = database = recordset = Variant::Null();
        throw;
    }
}

void CloseDAORecordset(Variant& engine, Variant& database, Variant& recordset, bool closeRecordset)
{
    // Objects that failed half way are released all the same.
    if (closeRecordset && HasObject(recordset)) {
        // A failing Close is swallowed so that the database is still closed and all three
        // references are still released.
        try {
            sys::OleCall(recordset, "Close");
        } catch (const std::exception&) {
        }
    }
    if (HasObject(database)) {
        try {
            sys::OleCall(database, "Close");
        } catch (const std::exception&) {
        }
    }
    // With closeRecordset false, the recordset reference is dropped without a Close call. Release
    // runs from the innermost object outwards, the engine last.
    recordset = Variant::Unassigned();
    database = Variant::Unassigned();
    engine = Variant::Unassigned();
}

void ListAccessTables(std::vector<std::string>& list, const std::string& fileName, const std::string& userName,
                      const std::string& password)
{
    if (fileName.empty())
        throw sys::Exception(sys::Format(SPropertyNotSpecified, {std::string("DatabaseName")}));
    list.clear();
    std::error_code error;
    // The error_code overload reports a failed lookup without throwing. A file that is not there
    // gives an empty list and no exception, unlike an empty file name.
    if (!std::filesystem::exists(fileName, error))
        return;
    Variant engine, database, recordset;
    try {
        OpenDAORecordset(engine, database, recordset, password, userName, std::string(), fileName);
        const Variant tables = sys::OleGet(database, "TableDefs");
        const int tableCount = sys::OleGet(tables, "Count").AsInteger();
        for (int i = 0; i < tableCount; ++i) {
            const Variant table = sys::OleGet(tables, "Item", {Variant(i)});
            // A table is left out when either bit of the mask is set. Attributes with the top bit
            // set arrive as a negative integer; widening to 64 bits extends the sign and keeps bit
            // 31, so the test still finds it.
            if ((int64_t(sys::OleGet(table, "Attributes").AsInteger()) & dbSystemObject) == 0)
                list.push_back(sys::OleGet(table, "Name").AsString());
        }
        const Variant queries = sys::OleGet(database, "QueryDefs");
        const int queryCount = sys::OleGet(queries, "Count").AsInteger();
        for (int i = 0; i < queryCount; ++i) {
            const Variant query = sys::OleGet(queries, "Item", {Variant(i)});
            // Action queries, which change data and return no rows, are left out because they
            // cannot serve as a source.
            if (sys::OleGet(query, "ReturnsRecords").AsBoolean())
                list.push_back(sys::OleGet(query, "Name").AsString());
        }
    } catch (const std::exception&) {
        // Passed over: the list holds what was read.
    }
    // Runs after a full listing and after a swallowed failure alike; no recordset was opened, so
    // only the database gets a Close call.
    CloseDAORecordset(engine, database, recordset, false);
}

TKVImportFromAccess::TKVImportFromAccess()
{
    TableType = TTableTypeImport::teAccess;
    InitSourceFileName();
}

TKVImportFromAccess::~TKVImportFromAccess()
{
    // Releases a source still open at destruction; after CloseSource the Variants hold no objects
    // and nothing is called.
    CloseDAORecordset(FEngine, FDatabase, FRecordset, true);
}

std::string TKVImportFromAccess::GetFileFilter() const
{
    return std::string(SAccessFileFilter) + TKVImportBaseComponent::GetFileFilter();
}

bool TKVImportFromAccess::GetMissingProperty(std::string& name)
{
    // The file is checked before the table name, so only the first missing property is reported.
    if (GetMissingFileProperty(name))
        return true;
    if (!TableName.empty())
        return false;
    name = "TableName";
    return true;
}

void TKVImportFromAccess::OpenSource()
{
    OpenDAORecordset(FEngine, FDatabase, FRecordset, Password, UserName, TableName, SourceFileName);
}

void TKVImportFromAccess::CloseSource()
{
    CloseDAORecordset(FEngine, FDatabase, FRecordset, true);
}

void TKVImportFromAccess::CreateColumns()
{
    // Without an open recordset no columns are created.
    if (!HasObject(FRecordset))
        return;
    const Variant fields = sys::OleGet(FRecordset, "Fields");
    const int count = sys::OleGet(fields, "Count").AsInteger();
    for (int i = 0; i < count; ++i) {
        const Variant field = sys::OleGet(fields, "Item", {Variant(i)});
        TKVIColumn& column = Columns().Add();
        const std::string name = sys::OleGet(field, "Name").AsString();
        // Names with a blank or a slash are bracketed so that they read as one name: "Order No"
        // becomes "[Order No]", while "OrderNo" stays as it is.
        column.FieldName = name.find_first_of(" /") != std::string::npos ? "[" + name + "]" : name;
        // Defaults for every field; the numeric cases below change the alignment, so these lines
        // must come before the switch.
        column.Alignment = db::TAlignment::taLeftJustify;
        column.Size = sys::OleGet(field, "Size").AsInteger();
        switch (sys::OleGet(field, "Type").AsInteger()) {
        case 1: column.DataType = TKVIDataType::itBoolean; break;
        case 2: case 3: case 4: case 16:
            column.DataType = TKVIDataType::itInteger;
            column.Alignment = db::TAlignment::taRightJustify;
            break;
        case 5: case 6: case 7: case 19: case 20: case 21:
            column.DataType = TKVIDataType::itFloat;
            column.Alignment = db::TAlignment::taRightJustify;
            break;
        case 8: column.DataType = TKVIDataType::itDateTime; break;
        case 9: case 11: case 17: column.DataType = TKVIDataType::itBLOB; break;
        case 12: column.DataType = TKVIDataType::itMEMO; break;
        case 22: column.DataType = TKVIDataType::itTime; break;
        // Types not listed are still given a column and are imported as text.
        default: column.DataType = TKVIDataType::itString; break;
        }
    }
}

} // namespace tavix::importer
