// Filling the item lists: the folder's table files and companions, the
// table files' fields and indexes, or a server alias's catalogs.

#include "platform/access/bde/Items.h"

#include "platform/access/bde/TableFile.h"
#include "platform/access/core/SqlConnection.h"
#include "platform/access/core/SqlDialect.h"
#include "platform/db/DBError.h"
#include "platform/db/FieldDefs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>

namespace tavix::access::bde {

namespace {

namespace fs = std::filesystem;
using tavix::db::TFieldType;
using TRows = std::vector<std::vector<std::string>>;

// Works byte by byte. The cast to unsigned char is needed because toupper has undefined behaviour
// for negative values, which bytes above 127 give where char is signed.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The folder's regular files, by name.
std::vector<fs::path> FolderFiles(const std::string& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    // With the error_code overload, a folder that cannot be opened gives an end iterator, so the
    // result is an empty list and not an exception.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file(error))
            files.push_back(entry.path());
    // Directory iteration has no defined order, so the list is sorted to keep it stable. Case is
    // ignored: "b.dbf" falls between "A.DBF" and "C.DBF".
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return Upper(a.filename().string()) < Upper(b.filename().string()); });
    return files;
}

std::string ExtensionOf(const fs::path& file)
{
    // extension() includes the dot, which is dropped here: "Orders.Dbf" gives "Dbf". The case is
    // kept as on disk, so callers that compare the result pass it through Upper first.
    std::string extension = file.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

// The driver a table file is read with: its extension, and for .DBF the
// version byte (FoxPro ones carry their own).
std::string DriverOf(const fs::path& file)
{
    if (Upper(ExtensionOf(file)) == "DB")
        return "PARADOX";
    std::ifstream in(file, std::ios::binary);
    // get() returns end-of-file, a negative value, when the file is empty or cannot be opened.
    // That equals none of the version bytes below, so such a file is reported as DBASE.
    const int version = in.get();
    return version == 0x30 || version == 0x31 || version == 0x32 || version == 0xF5 || version == 0xFB ? "FOXPRO"
                                                                                                         : "DBASE";
}

// The letter is matched as stored, in upper case. An unlisted letter is returned as a text of one
// character, so the row still shows what the file holds.
std::string DbfTypeName(char type)
{
    switch (type) {
    case 'C': return "CHARACTER";
    case 'N': return "NUMERIC";
    case 'F': return "FLOAT";
    case 'D': return "DATE";
    case 'L': return "LOGICAL";
    case 'M': return "MEMO";
    case 'I': return "INTEGER";
    case '+': return "AUTOINC";
    case 'O': case 'B': return "DOUBLE";
    case 'G': return "GENERAL";
    case 'P': return "PICTURE";
    case 'T': return "DATETIME";
    case 'Y': return "CURRENCY";
    default: return std::string(1, type);
    }
}

// An unlisted code is shown as its decimal number: 0x19 becomes "25".
std::string ParadoxTypeName(int type)
{
    switch (type) {
    case 0x01: return "ALPHA";
    case 0x02: return "DATE";
    case 0x03: return "SHORT";
    case 0x04: return "LONG";
    case 0x05: return "MONEY";
    case 0x06: return "NUMBER";
    case 0x09: return "LOGICAL";
    case 0x0C: return "MEMO";
    case 0x0D: return "BLOB";
    case 0x0E: return "FMTMEMO";
    case 0x0F: return "OLE";
    case 0x10: return "GRAPHIC";
    case 0x14: return "TIME";
    case 0x15: return "TIMESTAMP";
    case 0x16: return "AUTOINC";
    case 0x17: return "BCD";
    case 0x18: return "BYTES";
    default: return std::to_string(type);
    }
}

std::string SqlTypeName(TFieldType type)
{
    switch (type) {
    case TFieldType::ftString: case TFieldType::ftWideString: return "VARCHAR";
    case TFieldType::ftSmallint: return "SMALLINT";
    case TFieldType::ftInteger: return "INTEGER";
    case TFieldType::ftLargeint: return "BIGINT";
    case TFieldType::ftFloat: return "FLOAT";
    case TFieldType::ftCurrency: return "MONEY";
    case TFieldType::ftBCD: return "NUMERIC";
    case TFieldType::ftDate: return "DATE";
    case TFieldType::ftTime: return "TIME";
    case TFieldType::ftDateTime: return "TIMESTAMP";
    case TFieldType::ftBoolean: return "BOOLEAN";
    case TFieldType::ftMemo: return "TEXT";
    case TFieldType::ftBlob: return "BLOB";
    default: return "OTHER";
    }
}

// What a file of a table's family is, by its extension.
std::string FamilyKind(const std::string& extension)
{
    const std::string x = Upper(extension);
    if (x == "DB" || x == "DBF")
        return "TABLE";
    if (x == "DBT" || x == "FPT" || x == "MB")
        return "MEMO";
    // The length test comes first, so x[0] and x[1] style access never meets an empty extension.
    // The rule takes in numbered names such as "X01" and "YG0", while "PX" needs its own test
    // because it starts with P.
    if (x == "MDX" || x == "CDX" || x == "NDX" || x == "IDX" || x == "PX" ||
        (x.size() == 3 && (x[0] == 'X' || x[0] == 'Y')))
        return "INDEX";
    return "OTHER";
}

} // namespace

bool MatchesMask(const std::string& name, const std::string& mask)
{
    // fnmatch returns 0 on a match and takes the mask first. The empty mask needs its own test,
    // since as a pattern it would match nothing but an empty name.
    return mask.empty() || ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

// Prepares the columns but adds no rows: it reads the rows only to find the widths, and the
// InternalOpen methods append them afterwards. Each row must have at least as many cells as there
// are columns, because row[c] is not checked.
void TItemDataSet::FillRows(const std::vector<std::string>& columns, const TRows& rows)
{
    Close();
    DiscardRows();
    FieldDefs().Clear();
    for (size_t c = 0; c < columns.size(); ++c) {
        // The width is the longest cell in bytes, and at least 1 so that an empty list or a column
        // of empty cells still gets a usable size. "ORDERS" and "CUSTOMERS" give 9.
        int size = 1;
        for (const auto& row : rows)
            size = std::max(size, int(row[c].size()));
        FieldDefs().Add(columns[c], TFieldType::ftString, size);
    }
}

// The database is held by reference, not owned, so it must outlive this dataset.
TDatabaseItems::TDatabaseItems(TDatabase& database) : database_(database) {}
TDatabaseItems::~TDatabaseItems() = default;

void TDatabaseItems::SetItemType(TDBItemType type)
{
    CheckInactive();
    itemType_ = type;
}

void TDatabaseItems::SetSystemItems(bool value)
{
    CheckInactive();
    systemItems_ = value;
}

void TDatabaseItems::SetFileMask(const std::string& mask)
{
    // Unlike the other setters, this one may be used on an open dataset. The state is noted before
    // Close, and the list is then rebuilt under the new mask. A closed dataset stays closed.
    const bool wasActive = Active();
    Close();
    fileMask_ = mask;
    if (wasActive)
        Open();
}

void TDatabaseItems::InternalOpen()
{
    if (!database_.Connected())
        database_.Open();
    std::vector<std::string> columns;
    TRows rows;
    const bool desktop = database_.IsDesktop();
    switch (itemType_) {
    case TDBItemType::dtTables:
        columns = {"NAME", "EXTENSION", "TYPE"};
        if (desktop) {
            // The mask is tested against the full file name, but the row holds the stem and the
            // extension apart. With "*.DBF", "ORDERS.DBF" matches and is listed as "ORDERS" and
            // "DBF".
            for (const fs::path& file : FolderFiles(database_.Directory())) {
                const std::string extension = Upper(ExtensionOf(file));
                if ((extension == "DB" || extension == "DBF") && MatchesMask(file.filename().string(), fileMask_))
                    rows.push_back({file.stem().string(), ExtensionOf(file), DriverOf(file)});
            }
        } else {
            // A server table has no file, so the mask is tested against the bare table name and
            // the extension stays empty.
            for (const std::string& name : database_.Connection()->TableNames(systemItems_))
                if (MatchesMask(name, fileMask_))
                    rows.push_back({name, "", "TABLE"});
        }
        break;
    case TDBItemType::dtFiles:
        columns = {"FILENAME", "EXTENSION", "SIZE"};
        if (desktop)
            for (const fs::path& file : FolderFiles(database_.Directory()))
                if (MatchesMask(file.filename().string(), fileMask_)) {
                    std::error_code error;
                    rows.push_back({file.stem().string(), ExtensionOf(file), std::to_string(fs::file_size(file, error))});
                }
        break;
    case TDBItemType::dtStoredProcs:
        columns = {"NAME"};
        // A desktop database gets the column but no rows.
        if (!desktop)
            for (const std::string& name : database_.Connection()->ProcedureNames())
                rows.push_back({name});
        break;
    case TDBItemType::dtFunctions:
        // Neither the desktop tables nor the catalogs read here list functions of their own.
        columns = {"NAME"};
        break;
    }
    // The order matters. FillRows closes the dataset and discards its rows, so it must run before
    // the base class opens and before the first row is appended.
    FillRows(columns, rows);
    TCachedDataSet::InternalOpen();
    for (const auto& row : rows) {
        std::vector<tavix::sys::Variant> values(row.begin(), row.end());
        AppendFetchedRow(values);
    }
}

TTableItems::TTableItems(TDatabase& database) : database_(database) {}
TTableItems::~TTableItems() = default;

void TTableItems::SetTableName(const std::string& name)
{
    CheckInactive();
    tableName_ = name;
}

void TTableItems::SetItemType(TTabItemType type)
{
    CheckInactive();
    itemType_ = type;
}

void TTableItems::InternalOpen()
{
    // Checked before the database is opened, and for each item type, including those that list
    // nothing.
    if (tableName_.empty())
        tavix::db::DatabaseError("No table name is given", Name());
    if (!database_.Connected())
        database_.Open();
    std::vector<std::string> columns;
    TRows rows;
    const bool desktop = database_.IsDesktop();
    switch (itemType_) {
    case TTabItemType::dtFields:
        columns = {"Name", "Type", "Size", "Decimals"};
        if (desktop) {
            // A separate table object, local to this block and opened read-only. What is needed is
            // copied into rows as text, so nothing refers to the file once it goes out of scope.
            TTableFile file(database_);
            file.TableName = tableName_;
            file.ReadOnly = true;
            file.Open();
            if (file.IsParadox()) {
                for (const TParadoxField& f : file.Paradox().Fields())
                    rows.push_back({f.Name, ParadoxTypeName(f.Type), std::to_string(f.Length), "0"});
            } else {
                for (const TDbfField& f : file.File().Fields())
                    if (f.Type != '0')
                        rows.push_back({f.Name, DbfTypeName(f.Type), std::to_string(f.Length), std::to_string(f.Decimals)});
            }
        } else {
            TSqlConnection& connection = *database_.Connection();
            // The columns come from the prepared statement's description; no record is fetched
            // here. Quoting lets a name with blanks or a reserved word pass as an identifier.
            auto statement = connection.Prepare("SELECT * FROM " + connection.Dialect().QuoteIdentifier(tableName_));
            for (const TSqlColumn& column : statement->Columns())
                rows.push_back({column.Name, SqlTypeName(column.DataType), std::to_string(column.Size),
                                std::to_string(column.Precision)});
        }
        break;
    case TTabItemType::dtIndices:
        columns = {"Name", "Fields", "File"};
        if (desktop) {
            TTableFile file(database_);
            file.TableName = tableName_;
            file.ReadOnly = true;
            file.Open();
            for (const TIndexDef& def : file.IndexDefs())
                rows.push_back({def.Name, def.Fields, def.File});
        } else {
            // The connection gives one row per index column, and these are folded into one row per
            // index. ("IX1", "A") and then ("IX1", "B") become "IX1" with "A;B", so the fields
            // keep the order in which the connection returns them.
            for (const TSqlRow& row : database_.Connection()->IndexColumns(tableName_)) {
                const std::string index = row.at(0).AsString(), column = row.at(1).AsString();
                auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r[0] == index; });
                if (found != rows.end())
                    (*found)[1] += ";" + column;
                else
                    rows.push_back({index, column, ""});
            }
        }
        break;
    case TTabItemType::dtValChecks:
        // The table files hold no validity checks the layer reads.
        columns = {"Name", "Required", "Minimum", "Maximum", "Default"};
        break;
    case TTabItemType::dtRefInt:
        columns = {"Name", "Other table", "Fields", "Other fields"};
        break;
    case TTabItemType::dtSecurity:
        columns = {"Name", "Privileges"};
        break;
    case TTabItemType::dtFamily:
        columns = {"Name", "Type"};
        if (desktop) {
            // The stem is compared without extension or case, so the table name may be given
            // either way: "orders.dbf" and "ORDERS" both find "Orders.dbf" and "orders.mdx".
            const std::string stem = Upper(fs::path(tableName_).stem().string());
            for (const fs::path& file : FolderFiles(database_.Directory()))
                if (Upper(file.stem().string()) == stem)
                    rows.push_back({file.filename().string(), FamilyKind(ExtensionOf(file))});
        }
        break;
    }
    // As in TDatabaseItems, the columns are set up first, then the base class opens, then the rows
    // go in. Kinds that gathered no rows open as an empty dataset with their columns.
    FillRows(columns, rows);
    TCachedDataSet::InternalOpen();
    for (const auto& row : rows) {
        std::vector<tavix::sys::Variant> values(row.begin(), row.end());
        AppendFetchedRow(values);
    }
}

} // namespace tavix::access::bde
