// The data-access source generator: the table-name rule, the type texts and
// the unit's line groups in the order the unit declares and implements them.
#include "app/dialogs/GenCode/CodeGenerator.h"

#include "platform/db/DBTypes.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/TempFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace tavix::app {

namespace {

// Writes a Pascal unit that wraps a dataset's records in an item class and a list class.
// GenerateUnitLines gathers the table name, field types, key field and connection units from the
// helpers and builds the unit line by line. JoinCrLf turns such lines into one text, and
// WriteFileReplacing puts a text in place of a file. The test below marks the characters at which
// DataSetTableName ends a name taken from a query.
bool IsNameStop(unsigned char c)
{
    if (c < 32)
        return true;
    return std::strchr(" \"'(),./:;[]\\`{}", c) != nullptr;
}

} // namespace

std::string DataSetTableName(const db::TDataSet& dataSet)
{
    // A published table name takes precedence; the query is searched only when there is none.
    std::string name = dataSet.PublishedTableName();
    if (name.empty()) {
        std::string sql = dataSet.PublishedSQL();
        std::string rest = sql;
        const auto from = sql.find("FROM ");
        if (from != std::string::npos) {
            // For "SELECT * FROM Orders" followed by CR and LF, the rest is "Orders" with both
            // characters. One is removed here, and the scan below stops at the other because it is
            // a control character, leaving "Orders".
            rest = sql.substr(from + 5);
            // The query's text ends with a line end, which is not part of the
            // name; a text without one keeps its last character.
            if (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
                rest.pop_back();
        }
        std::size_t end = 0;
        while (end < rest.size() && !IsNameStop(static_cast<unsigned char>(rest[end])))
            ++end;
        name = rest.substr(0, end);
    }
    // Cuts a file extension from a published name: "customer.db" becomes "customer". A name from
    // the query has already ended before a dot.
    const auto dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

const char* FieldTypeText(db::TFieldType type)
{
    using db::TFieldType;
    switch (type) {
    case TFieldType::ftSmallint: return "SmallInt";
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: return "Integer";
    case TFieldType::ftWord: return "Word";
    case TFieldType::ftBoolean: return "Boolean";
    case TFieldType::ftFloat:
    case TFieldType::ftBCD: return "Double";
    case TFieldType::ftCurrency: return "Currency";
    case TFieldType::ftDate: return "TDate";
    case TFieldType::ftTime: return "TTime";
    case TFieldType::ftDateTime: return "TDateTime";
    case TFieldType::ftLargeint: return "LongInt";
    case TFieldType::ftVariant: return "Variant";
    // Field types without a case of their own are declared as string.
    default: return "string";
    }
}

db::TField* IDField(db::TDataSet& dataSet)
{
    // The first match in field order wins, so a required field placed before an auto-increment
    // field is chosen. The dataset keeps ownership of the field.
    for (const auto& field : dataSet.Fields())
        if (field->DataType() == db::TFieldType::ftAutoInc || field->Required())
            return field.get();
    return nullptr;
}

// Each text begins with a comma because it is appended directly to the last unit of the uses
// clause.
const char* ConnectionUnits(TConnectionKind kind)
{
    switch (kind) {
    case TConnectionKind::ckADO: return ", ADODB";
    case TConnectionKind::ckBDE: return ", DBTables";
    case TConnectionKind::ckIBX: return ", IBHeader, IBIntf, IB, IBDatabase, IBTable";
    // The class library's dbExpress dataset unit; a bare ", " would not compile.
    case TConnectionKind::ckDBExpress: return ", SqlExpr";
    case TConnectionKind::ckDOA: return ", Oracle, OracleData";
    case TConnectionKind::ckTarn: return ", TarnTb";
    }
    return "";
}

std::vector<std::string> GenerateUnitLines(const TGenCodeSettings& settings, db::TDataSet& dataSet)
{
    // The class name "Order" gives the item class TOrder and the list class TOrders.
    const std::string item = "T" + settings.className;
    const std::string list = item + "s";
    const std::string tableName = DataSetTableName(dataSet);
    const db::TField* idField = IDField(dataSet);
    const bool full = !settings.propertiesOnly;
    // These flags guard both the declaration and the body of a method, so the two cannot drift
    // apart. This one also ensures that idField is not null where its name is written.
    const bool withConstructor = full && idField != nullptr;
    // Without a table name the unit gets no StoreTableName method.
    const bool withTableName = full && !tableName.empty();

    struct FieldText {
        std::string name;
        std::string type;
    };
    // Names and types are collected once, so the private fields, the properties and both copying
    // procedures list the same fields in the same order.
    std::vector<FieldText> fields;
    for (const auto& field : dataSet.Fields())
        fields.push_back({field->FieldName(), FieldTypeText(field->DataType())});

    std::vector<std::string> out;
    auto add = [&out](std::initializer_list<std::string> lines) {
        out.insert(out.end(), lines.begin(), lines.end());
    };

    // An empty comment becomes a blank line instead of an empty pair of braces.
    for (const auto& comment : settings.commentLines)
        out.push_back(comment.empty() ? std::string() : "{ " + comment + " }");
    // A Pascal unit must be named like its file, so "src/Orders.pas" gives "unit Orders;".
    out.push_back("unit " + sys::ChangeFileExt(sys::ExtractFileName(settings.unitFileName), "") + ";");
    add({"", "interface", ""});
    out.push_back(std::string("uses Windows, Messages, SysUtils, Classes, DB, KVDBCommon")
        + ConnectionUnits(settings.connectionKind) + ";");
    add({"", "type", "  " + item + " = class(TKVDBClassItem)"});
    add({"  private", "    { Private declarations }"});
    // A string field called Name becomes "FName: string;" here and is read and written through the
    // property Name below.
    for (const auto& field : fields)
        out.push_back("    F" + field.name + ": " + field.type + ";");
    add({"  protected", "    { Protected declarations }"});
    if (full)
        add({"    procedure InternalPropertiesToFields; override;",
             "    procedure InternalFieldsToProperties; override;"});
    add({"  public", "    { Public declarations }"});
    if (withConstructor)
        out.push_back("    constructor Create(AOwner: TComponent); override;");
    if (withTableName)
        out.push_back("    class function StoreTableName: string; override;");
    add({"  published", "    { Published declarations }"});
    for (const auto& field : fields)
        out.push_back("    property " + field.name + ": " + field.type + " read F" + field.name + " write F"
            + field.name + ";");
    add({"  end;", ""});
    add({"  " + list + " = class(TKVDBList)", "  private", "    { Private declarations }", "  protected",
         "    { Protected declarations }"});
    // Add and Get are declared with and without propertiesOnly, so their bodies below are written
    // unconditionally too.
    add({"    function Add(Value: " + item + "): Integer;",
         "    function Get(const Index: Integer): " + item + ";"});
    add({"  public", "    { Public declarations }"});
    if (full)
        out.push_back("    procedure LoadItems; override;");
    // As the default property it lets code using the unit write List[i] and get the item class
    // without a cast.
    out.push_back("    property Items[const Index: Integer]: " + item + " read Get; default;");
    add({"  published", "    { Published declarations }", "  end;", "", "", "implementation", ""});
    out.push_back("{ " + item + " }");
    if (withConstructor)
        add({"constructor " + item + ".Create(AOwner: TComponent);", "begin", "  inherited Create(AOwner);", "",
             "  IDFieldName := '" + idField->FieldName() + "';", "end;", ""});
    if (withTableName)
        add({"class function " + item + ".StoreTableName: string;", "begin", "  Result := '" + tableName + "';",
             "end;", ""});
    if (full) {
        add({"procedure " + item + ".InternalPropertiesToFields;", "begin", "  inherited;", "",
             "  with OwnerList.Dataset do", "  begin"});
        // One direction copies the properties into the dataset's fields; the procedure after it
        // copies them back.
        for (const auto& field : fields)
            out.push_back("    FieldByName('" + field.name + "').Value := " + field.name + ";");
        add({"  end;", "end;", ""});
        add({"procedure " + item + ".InternalFieldsToProperties;", "begin", "  inherited;", "",
             "  with OwnerList.Dataset do", "  begin"});
        for (const auto& field : fields)
            out.push_back("    " + field.name + " := FieldByName('" + field.name + "').Value;");
        add({"  end;", "end;", ""});
    }
    out.push_back("{ " + list + " }");
    add({"function " + list + ".Add(Value: " + item + "): Integer;", "begin", "  Result := inherited Add(Value);",
         "end;", ""});
    // The generated Get answers nil for an index of Count or more.
    add({"function " + list + ".Get(const Index: Integer): " + item + ";", "begin", " if (Index < Count) then",
         "    Result := " + item + "(inherited Items[Index])", "  else", "    Result := nil", "end;", ""});
    // The generated loop opens a closed dataset and walks it from the first record. Each item
    // copies its fields before Next moves on, because they are read from the current record.
    if (full)
        add({"procedure " + list + ".LoadItems;", "var", "  it: " + item + ";", "begin", "  inherited;", "",
             "  if Assigned(OwnerList.Dataset) then", "  begin", "    if not OwnerList.Dataset.Active then",
             "      OwnerList.Dataset.Open;", "    OwnerList.Dataset.First;",
             "    while not OwnerList.Dataset.Eof do", "    begin", "      it := " + item + ".Create(OwnerItem);",
             "      Add(it);", "      it.InternalFieldsToProperties;", "", "      OwnerList.Dataset.Next;",
             "    end;", "  end;", "end;", ""});
    out.push_back("end.");
    return out;
}

std::string JoinCrLf(const std::vector<std::string>& lines)
{
    std::string text;
    // Every line is ended, the last one too: "a" and "b" become "a", CR LF, "b", CR LF, and an
    // empty list gives an empty text.
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// The text goes to a temporary file that is then renamed over the target, so a failure before the
// rename leaves the old file as it was.
void WriteFileReplacing(const std::string& fileName, const std::string& text)
{
    // The temporary file must be in the target's own folder because a rename does not work across
    // file systems. A name without a folder means the current one.
    std::string folder = sys::ExtractFilePath(fileName);
    if (folder.empty())
        folder = ".";
    // A replaced file keeps its permissions; a new one gets the usual ones.
    mode_t mode = 0644;
    struct stat existing {};
    // The mask keeps the permission bits and drops the file type that stat reports with them.
    if (::stat(fileName.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;
    sys::TempFile temp(folder, "." + sys::ExtractFileName(fileName) + "-", ".tmp");
    temp.Write(text);
    // Set explicitly, since fchmod, unlike file creation, is not reduced by the process's umask.
    if (::fchmod(temp.Fd(), mode) != 0)
        throw sys::Exception("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    // The contents are synced and the file closed before the rename gives them the final name.
    temp.Sync();
    temp.Close();
    if (std::rename(temp.Path().c_str(), fileName.c_str()) != 0)
        throw sys::Exception("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    // Reached only after the rename, when the temporary path no longer exists and the object has
    // nothing left to look after.
    temp.Release();
}

} // namespace tavix::app
