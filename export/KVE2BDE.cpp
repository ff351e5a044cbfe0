// The BDE table writer's own record loop: field definitions from the
// columns, the table created (or merged into), a name map from columns to
// the table's fields, and the values of each record appended as they are.
#include "export/KVE2BDE.h"

#include "export/KVEUtils.h"
#include "platform/access/bde/DbfFile.h"
#include "platform/access/bde/ParadoxFile.h"
#include "platform/db/Field.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/TextRoutines.h"

#include <paradox.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace tavix::exporter {

namespace {

using tavix::access::bde::TDbfField;
using tavix::access::bde::TDbfFile;
using tavix::access::bde::TDbfKind;
using tavix::access::bde::TDbfValue;
using tavix::access::bde::TParadoxField;
using tavix::access::bde::TParadoxFile;

// One field definition as the columns give it.
struct TFieldDefinition {
    std::string Name;
    TFieldType DataType = TFieldType::ftString;
    // Used for text fields alone; the other kinds take fixed lengths in the table classes.
    int Size = 0;
    bool Required = false;
};

// The files beside the table that share its name, whatever their extension
// (the name compared without case, as the desktop tables' readers find them).
std::set<std::filesystem::path> TableFiles(const std::string& tableName)
{
    const std::filesystem::path table(tableName);
    // A bare file name has no parent path, and an empty path cannot be listed, so the current
    // folder is named outright.
    const std::filesystem::path folder = table.has_parent_path() ? table.parent_path() : std::filesystem::path(".");
    const std::string stem = table.stem().string();
    std::set<std::filesystem::path> files;
    std::error_code error;
    // Passing the error code makes a folder that cannot be opened give an empty set instead of an
    // exception. For "out/Sales.DB" the loop picks up "sales.mb" and "SALES.PX" as well as the
    // table.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && tavix::sys::SameText(entry.path().stem().string(), stem))
            files.insert(entry.path());
    return files;
}

// What the loop needs of a target table, whatever its kind.
class BdeTable {
public:
    // Tables are deleted through a pointer to this base, so the destructor has to be virtual.
    virtual ~BdeTable() = default;
    virtual int FieldCount() const = 0;
    virtual std::string FieldName(int index) const = 0;
    // The record loop gives no value for such a field and leaves the number to the table.
    virtual bool IsAutoInc(int index) const = 0;
    // Values by field index; an absent value is left empty.
    virtual void Append(const std::vector<std::optional<Variant>>& values) = 0;
    // For tables that hold nothing open between records or finish when they are destroyed. The
    // record loop therefore destroys the table right after Close, before it touches the files.
    virtual void Close() {}

    // Gives the first field whose name matches without case, or -1.
    int FieldIndex(const std::string& name) const
    {
        for (int i = 0; i < FieldCount(); ++i)
            if (tavix::sys::SameText(FieldName(i), name))
                return i;
        return -1;
    }
};

// With decimals above 0 the text has exactly that many: 12.5 with 4 gives "12.5000". With 0, a
// whole number is written plain, 12 as "12", and a fraction gets six places, 12.5 as "12.500000".
std::string NumberText(const Variant& value, int decimals)
{
    // Text goes through as it stands, without being read as a number first.
    if (value.VarType() == tavix::sys::TVarType::varString)
        return value.RawString();
    const double number = value.AsDouble();
    // The bound keeps the cast inside the range of long long, which ends a little above 9.2e18.
    // Larger values, and NaN, which is not equal to itself, take the printf path.
    if (decimals <= 0 && number == std::trunc(number) && std::fabs(number) < 1e18)
        return std::to_string(static_cast<long long>(number));
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals > 0 ? decimals : 6, number);
    return text;
}

// Eight digits without separators, the form in which both the dBase and the Paradox cells take a
// date.
std::string DateText(const Variant& value)
{
    return tavix::sys::FormatDateTime("yyyymmdd", value.AsDateTime());
}

std::string BytesText(const Variant& value)
{
    // Copied by iterator range, so zero bytes inside the data are kept. Values of other kinds go
    // in as their text.
    if (value.VarType() == tavix::sys::TVarType::varBytes) {
        const tavix::sys::Bytes bytes = value.AsBytes();
        return std::string(bytes.begin(), bytes.end());
    }
    return tavix::sys::VarToStr(value);
}

// Date-time values of kinds the desktop tables cannot hold go in as text.
std::string DateTimeText(const Variant& value, TFieldType type)
{
    if (value.VarType() == tavix::sys::TVarType::varString)
        return value.RawString();
    // The two patterns give 8 and 19 characters, the lengths FieldOf reserves for such fields. In
    // these patterns nn stands for minutes, as mm is the month.
    return tavix::sys::FormatDateTime(type == TFieldType::ftTime ? "hh:nn:ss" : "yyyy-mm-dd hh:nn:ss",
                                      value.AsDateTime());
}

// Definitions mean a new table, a null pointer an existing one. A new file is created and then
// opened just like an old one, so the field list always comes from the file itself.
class DbfTable : public BdeTable {
public:
    DbfTable(const std::string& fileName, TDbfKind kind, const std::vector<TFieldDefinition>* definitions,
             int codePage)
    {
        if (definitions) {
            std::vector<TDbfField> fields;
            for (const TFieldDefinition& definition : *definitions)
                fields.push_back(FieldOf(definition));
            TDbfFile::Create(fileName, kind, fields, codePage);
        }
        file_ = TDbfFile::Open(fileName, false);
    }
    int FieldCount() const override { return int(file_->Fields().size()); }
    std::string FieldName(int index) const override { return file_->Fields()[std::size_t(index)].Name; }
    // FieldOf makes auto-increment columns plain numbers, so this is true only for tables that
    // were there before. In a new table the source's own numbers are written.
    bool IsAutoInc(int index) const override { return file_->Fields()[std::size_t(index)].Type == '+'; }
    void Append(const std::vector<std::optional<Variant>>& values) override
    {
        // One cell per field of the file, whatever the size of values. Cells for absent, empty or
        // Null values keep their default state.
        std::vector<TDbfValue> cells(file_->Fields().size());
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (i < values.size() && values[i] && !values[i]->IsClear())
                cells[i] = Cell(file_->Fields()[i], *values[i]);
        file_->Append(cells);
    }
    void Close() override { file_->Close(); }

private:
    // Numeric lengths are counted in characters, sign included: "-32768" needs 6, "-2147483648"
    // needs 11 and the lowest 64-bit value 20.
    static TDbfField FieldOf(const TFieldDefinition& definition)
    {
        TDbfField field;
        field.Name = definition.Name;
        switch (definition.DataType) {
        case TFieldType::ftSmallint:
        case TFieldType::ftWord: field.Type = 'N'; field.Length = 6; break;
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc: field.Type = 'N'; field.Length = 11; break;
        case TFieldType::ftLargeint: field.Type = 'N'; field.Length = 20; break;
        case TFieldType::ftFloat:
        case TFieldType::ftBCD:
        // Four decimals is fixed here, and Cell passes the same number on to NumberText, so text
        // and field layout agree.
        case TFieldType::ftCurrency: field.Type = 'N'; field.Length = 20; field.Decimals = 4; break;
        case TFieldType::ftBoolean: field.Type = 'L'; break;
        case TFieldType::ftDate: field.Type = 'D'; break;
        case TFieldType::ftTime: field.Type = 'C'; field.Length = 8; break;
        case TFieldType::ftDateTime: field.Type = 'C'; field.Length = 19; break;
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo: field.Type = 'M'; break;
        case TFieldType::ftBlob:
        case TFieldType::ftGraphic:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
        case TFieldType::ftTypedBinary: field.Type = 'G'; break;
        // A dBase character field holds 1 to 254 bytes: a size of 0 becomes 1 and 300 becomes 254.
        default: field.Type = 'C'; field.Length = std::clamp(definition.Size, 1, 254); break;
        }
        return field;
    }

    // Goes by the type of the field in the file, not of the source column, which matters when
    // merging into a table with a layout of its own. The types 'F' and 'I' come only from such
    // tables, as FieldOf makes neither.
    static TDbfValue Cell(const TDbfField& field, const Variant& value)
    {
        switch (field.Type) {
        case 'N':
        case 'F': return NumberText(value, field.Decimals);
        case 'D': return DateText(value);
        case 'L': return std::string(value.AsBoolean() ? "T" : "F");
        case 'I': return std::to_string(value.AsInteger());
        case 'G': return BytesText(value);
        case 'C':
            // A date value has to fit a text field, so its length picks the form: 8 characters
            // take the time alone, any other length the full date and time.
            if (value.VarType() == tavix::sys::TVarType::varDate)
                return DateTimeText(value, field.Length == 8 ? TFieldType::ftTime : TFieldType::ftDateTime);
            return tavix::sys::VarToStr(value);
        default: return tavix::sys::VarToStr(value);
        }
    }

    std::unique_ptr<TDbfFile> file_;
};

// The same two ways in as DbfTable, but creating already gives the open file, so there is no
// second step.
class ParadoxTable : public BdeTable {
public:
    ParadoxTable(const std::string& fileName, const std::vector<TFieldDefinition>* definitions, int codePage)
    {
        if (definitions) {
            std::vector<TParadoxField> fields;
            for (const TFieldDefinition& definition : *definitions)
                fields.push_back(FieldOf(definition));
            file_ = TParadoxFile::Create(fileName, fields, codePage);
        } else {
            file_ = TParadoxFile::Open(fileName, false);
        }
    }
    int FieldCount() const override { return int(file_->Fields().size()); }
    std::string FieldName(int index) const override { return file_->Fields()[std::size_t(index)].Name; }
    // Unlike in a new dBase table, FieldOf keeps this type, so in new and merged tables alike the
    // source's numbers are skipped.
    bool IsAutoInc(int index) const override { return file_->Fields()[std::size_t(index)].Type == pxfAutoInc; }
    void Append(const std::vector<std::optional<Variant>>& values) override
    {
        // Sized by the file's fields, so a short list of values leaves the remaining cells in
        // their default state.
        std::vector<TDbfValue> cells(file_->Fields().size());
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (i < values.size() && values[i] && !values[i]->IsClear())
                cells[i] = Cell(file_->Fields()[i], *values[i]);
        file_->Append(cells);
    }

private:
    // Numeric lengths are bytes of storage here, not characters as in a dBase table: 2 for a
    // short, 4 for a long, 8 for a number or currency.
    static TParadoxField FieldOf(const TFieldDefinition& definition)
    {
        TParadoxField field;
        field.Name = definition.Name;
        switch (definition.DataType) {
        case TFieldType::ftSmallint:
        case TFieldType::ftWord: field.Type = pxfShort; field.Length = 2; break;
        case TFieldType::ftInteger: field.Type = pxfLong; field.Length = 4; break;
        case TFieldType::ftAutoInc: field.Type = pxfAutoInc; field.Length = 4; break;
        case TFieldType::ftLargeint:
        case TFieldType::ftFloat:
        case TFieldType::ftBCD: field.Type = pxfNumber; field.Length = 8; break;
        case TFieldType::ftCurrency: field.Type = pxfCurrency; field.Length = 8; break;
        case TFieldType::ftBoolean: field.Type = pxfLogical; field.Length = 1; break;
        case TFieldType::ftDate: field.Type = pxfDate; field.Length = 4; break;
        // Times and date-times become text fields of 8 and 19 characters; Cell reads the length
        // back to choose the form.
        case TFieldType::ftTime: field.Type = pxfAlpha; field.Length = 8; break;
        case TFieldType::ftDateTime: field.Type = pxfAlpha; field.Length = 19; break;
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo: field.Type = pxfMemoBLOb; field.Length = 10; break;
        case TFieldType::ftGraphic: field.Type = pxfGraphic; field.Length = 10; break;
        case TFieldType::ftBlob:
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
        case TFieldType::ftTypedBinary: field.Type = pxfBLOb; field.Length = 10; break;
        // The limit is 255 here, one more than in the dBase table. A size of 0 still gives a field
        // of one character.
        default: field.Type = pxfAlpha; field.Length = std::clamp(definition.Size, 1, 255); break;
        }
        return field;
    }

    // Chooses by the type of the field in the file, so a merged table gets values in its own types
    // and not those of the source.
    static TDbfValue Cell(const TParadoxField& field, const Variant& value)
    {
        switch (field.Type) {
        case pxfNumber:
        // With 0 decimals whole amounts stay short, while a fraction keeps six places.
        case pxfCurrency: return NumberText(value, 0);
        case pxfShort:
        case pxfLong:
        case pxfAutoInc: return std::to_string(value.AsInteger());
        case pxfDate: return DateText(value);
        case pxfLogical: return std::string(value.AsBoolean() ? "T" : "F");
        case pxfBLOb:
        case pxfGraphic:
        case pxfOLE: return BytesText(value);
        case pxfAlpha:
            if (value.VarType() == tavix::sys::TVarType::varDate)
                return DateTimeText(value, field.Length == 8 ? TFieldType::ftTime : TFieldType::ftDateTime);
            return tavix::sys::VarToStr(value);
        default: return tavix::sys::VarToStr(value);
        }
    }

    // Close is not overridden in this class, so the file is let go only when the table object is
    // destroyed.
    std::unique_ptr<TParadoxFile> file_;
};

// An ASCII table: delimited lines in the .TXT file and their layout in the
// .SCH file beside it, as the BDE's text driver keeps them. A delimiter
// inside a value is doubled, so no value can end its field early.
class AsciiTable : public BdeTable {
public:
    // With definitions it writes the layout and an empty data file; without them it learns names
    // and types from the layout of the existing table.
    AsciiTable(const std::string& fileName, const std::vector<TFieldDefinition>* definitions, int codePage)
        : fileName_(fileName), encoder_(TCharacterSet::csANSI_WINDOWS, codePage)
    {
        // "out/list.TXT" has its layout in "out/list.SCH".
        const std::string schema = tavix::sys::ChangeFileExt(fileName, ".SCH");
        if (definitions) {
            std::ostringstream text;
            text << "[" << tavix::sys::ChangeFileExt(tavix::sys::ExtractFileName(fileName), "") << "]\r\n"
                 << "FILETYPE=VARYING\r\nCHARSET=ascii\r\nDELIMITER=\"\r\nSEPARATOR=,\r\n";
            int number = 0;
            for (const TFieldDefinition& definition : *definitions) {
                const auto [type, width, decimals] = LayoutOf(definition);
                char line[32];
                // A text column NAME of size 20 gives "Field1=NAME,CHAR,20,00,00", and a float
                // column PRICE after it "Field2=PRICE,FLOAT,20,04,00".
                std::snprintf(line, sizeof line, ",%d,%02d,00", width, decimals);
                text << "Field" << ++number << "=" << encoder_.Encode(definition.Name) << "," << type << line << "\r\n";
                // The names are kept unencoded for FieldIndex; only the layout file gets the
                // encoded form. names_ and types_ grow together and share one index.
                names_.push_back(definition.Name);
                types_.push_back(definition.DataType);
            }
            WriteAll(schema, text.str(), false);
            // Truncates what an older file held, since Append only adds to the end. A run without
            // records leaves an empty file.
            WriteAll(fileName, std::string(), false);
        } else {
            ReadSchema(schema);
        }
    }
    int FieldCount() const override { return int(names_.size()); }
    std::string FieldName(int index) const override { return names_[std::size_t(index)]; }
    // The layout has no such type, so these columns are written as ordinary numbers.
    bool IsAutoInc(int) const override { return false; }
    void Append(const std::vector<std::optional<Variant>>& values) override
    {
        std::string line;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            // The comma comes before the value is looked at, so an absent one still holds its
            // place: 7, nothing and "a" give 7,,"a".
            if (i > 0)
                line += ',';
            if (i >= values.size() || !values[i] || values[i]->IsClear())
                continue;
            const Variant& value = *values[i];
            if (types_[i] == TFieldType::ftString) {
                std::string text = tavix::sys::VarToStr(value);
                std::string quoted = "\"";
                // The text a"b is written as "a""b".
                for (char c : text)
                    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
                // Encoded after the quotes are in place, so the whole field goes through the
                // encoder in one piece.
                line += encoder_.Encode(quoted + "\"");
            } else if (types_[i] == TFieldType::ftDate) {
                line += tavix::sys::FormatDateTime("yyyy-mm-dd", value.AsDateTime());
            } else if (types_[i] == TFieldType::ftBoolean) {
                line += value.AsBoolean() ? "T" : "F";
            } else {
                line += NumberText(value, types_[i] == TFieldType::ftFloat ? 4 : 0);
            }
        }
        // The file is opened, extended and closed for each record, so a write error shows up at
        // the record that caused it.
        WriteAll(fileName_, line + "\r\n", true);
    }

private:
    struct Layout {
        const char* Type;
        int Width;
        int Decimals;
    };
    // Integers of every size share one layout type, as do float, BCD and currency. Type points at
    // a string literal and needs no release.
    static Layout LayoutOf(const TFieldDefinition& definition)
    {
        switch (definition.DataType) {
        case TFieldType::ftSmallint:
        case TFieldType::ftWord:
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint: return {"LONGINT", 11, 0};
        case TFieldType::ftFloat:
        case TFieldType::ftBCD:
        case TFieldType::ftCurrency: return {"FLOAT", 20, 4};
        case TFieldType::ftBoolean: return {"BOOL", 1, 0};
        case TFieldType::ftDate: return {"DATE", 10, 0};
        default: return {"CHAR", std::max(1, definition.Size), 0};
        }
    }
    static void WriteAll(const std::string& fileName, const std::string& bytes, bool append)
    {
        // Binary mode keeps the CR LF pairs as they were built, on any platform.
        std::ofstream out(fileName, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        out << bytes;
        // Closed before the test, because buffered bytes may fail only when they are flushed.
        out.close();
        if (!out)
            throw tavix::sys::Exception("Cannot write file \"" + fileName + "\"");
    }
    // Fills names_ and types_ in the order of the lines, which has to be the order of the values
    // in the data file.
    void ReadSchema(const std::string& schema)
    {
        std::ifstream in(schema, std::ios::binary);
        if (!in)
            throw tavix::sys::Exception("Cannot read the layout file \"" + schema + "\"");
        std::string line;
        while (std::getline(in, line)) {
            // The file is read in binary, so getline leaves the CR of a CR LF ending on the line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Passes over the section name and settings such as FILETYPE and DELIMITER, which do
            // not begin with "Field".
            if (!tavix::sys::SameText(line.substr(0, 5), "Field") || line.find('=') == std::string::npos)
                continue;
            std::vector<std::string> parts;
            // "Field1=NAME,CHAR,20,00,00" splits into five parts, of which the first two are used;
            // the width is not checked when values are appended.
            std::stringstream items(line.substr(line.find('=') + 1));
            for (std::string part; std::getline(items, part, ',');)
                parts.push_back(part);
            if (parts.size() < 2)
                continue;
            names_.push_back(parts[0]);
            const std::string type = tavix::sys::AnsiUpperCase(parts[1]);
            // LONGINT is not named because it is covered by the last case, together with types
            // this list does not know.
            types_.push_back(type == "CHAR"    ? TFieldType::ftString
                             : type == "FLOAT" ? TFieldType::ftFloat
                             : type == "DATE"  ? TFieldType::ftDate
                             : type == "BOOL"  ? TFieldType::ftBoolean
                                               : TFieldType::ftInteger);
        }
    }

    std::string fileName_;
    TKVETextEncoder encoder_;
    std::vector<std::string> names_;
    std::vector<TFieldType> types_;
};

} // namespace

TKVExportToBDE::TKVExportToBDE(QObject* parent) : TKVExportBaseComponent(parent)
{
    tableType_ = TTableTypeExport::teParadox;
}

// Keeps two settings in step: the exact table kind and the broader export target. dBase and FoxPro
// share one target, so only bdeTableType_ tells them apart.
void TKVExportToBDE::SetTableType(TTableType value)
{
    bdeTableType_ = value;
    switch (value) {
    case TTableType::ttDBase:
    case TTableType::ttFoxPro: tableType_ = TTableTypeExport::teDBase; break;
    case TTableType::ttASCII: tableType_ = TTableTypeExport::teText; break;
    default: tableType_ = TTableTypeExport::teParadox; break;
    }
}

// FoxPro and the default kind give no extension here; ExportRecords adds one when the file name
// has none.
void TKVExportToBDE::GetDefaultExt(std::string& ext)
{
    switch (bdeTableType_) {
    case TTableType::ttParadox: ext = ".DB"; break;
    case TTableType::ttDBase: ext = ".DBF"; break;
    case TTableType::ttASCII: ext = ".TXT"; break;
    default: ext.clear(); break;
    }
}

void TKVExportToBDE::Assign(const TKVECustomBaseComponent& source)
{
    TKVExportBaseComponent::Assign(source);
    // A source of another writer class has no table kind to copy, so the present one stays.
    // SetTableType is used so that the export target follows.
    if (auto* other = dynamic_cast<const TKVExportToBDE*>(&source))
        SetTableType(other->bdeTableType_);
}

// Settles the name and kind, collects field definitions, creates or opens the table, maps columns
// to fields and then copies the records. Files of a new table are cleaned up afterwards if the run
// failed or was cancelled.
void TKVExportToBDE::ExportRecords()
{
    std::string name = FileName;
    // The handler may change the name, so it runs before the extension is looked at.
    if (OnGetFileName)
        OnGetFileName(*this, 0, name);
    // The kind of the table: the property, else the name's extension, as the
    // table component reads it; a name without one gets the kind's own.
    TTableType kind = bdeTableType_;
    const std::string ext = tavix::sys::AnsiUpperCase(tavix::sys::ExtractFileExt(name));
    // "a.dbf" gives dBase and "a.txt" gives ASCII; any other extension, or none, gives Paradox.
    if (kind == TTableType::ttDefault)
        kind = ext == ".DBF" ? TTableType::ttDBase : ext == ".TXT" ? TTableType::ttASCII : TTableType::ttParadox;
    if (ext.empty())
        name += kind == TTableType::ttParadox ? ".DB" : kind == TTableType::ttASCII ? ".TXT" : ".DBF";

    TKVECustomDataEngine& source = Engine();
    std::vector<TFieldDefinition> definitions;
    // Merging needs a file to merge into. With the option set but no file there, a new table is
    // made as usual.
    const bool merge = Options.Contains(TKVOption::soMergeData) && std::filesystem::exists(name);
    if (!merge) {
        for (int i = 0; i < Columns.Count(); ++i) {
            TKVEColumn& column = Columns[i];
            if (!column.Visible)
                continue;
            TFieldDefinition definition;
            definition.Name =
                    Options.Contains(TKVOption::soUseFieldNameAsCaption) ? column.Title.Caption : column.FieldName;
            tavix::db::TField* field =
                    column.ColumnKind == TKVEColumnKind::ckField ? source.FindField(column) : nullptr;
            if (field) {
                // Wide strings are stored as plain ones. AsciiTable::Append quotes only ftString,
                // and its other branches treat a value as a date, a flag or a number.
                definition.DataType =
                        field->DataType() == TFieldType::ftWideString ? TFieldType::ftString : field->DataType();
                definition.Size = field->Size();
                definition.Required = field->Required();
            } else if (column.ColumnKind == TKVEColumnKind::ckField) {
                // The column names a field, but no field object was found, so the engine is asked
                // for the type and the column's width stands in for the size.
                definition.DataType = source.GetFieldType(column);
                definition.Size = column.Width;
                definition.Required = source.IsRequired(column);
            } else {
                // Constants and system values have no source field; their cell type gives the
                // nearest field type.
                definition.DataType = CellTypeToFieldType(column.DataType);
                definition.Size = column.Width;
            }
            definitions.push_back(definition);
        }
        // Has to come before the table is made, because the table classes only create files.
        if (!ForceFileDir(name))
            throw tavix::sys::Exception("Cannot create the folder of \"" + name + "\"");
    }
    // The files of the table's name that are there before a new table is
    // made: what a cancelled run made besides them (the table and its
    // index, memo or schema files) is removed again.
    const std::set<std::filesystem::path> before = merge ? std::set<std::filesystem::path>() : TableFiles(name);
    // The null pointer is what tells the table classes to open an existing file and leave its
    // layout alone.
    const std::vector<TFieldDefinition>* create = merge ? nullptr : &definitions;
    std::unique_ptr<BdeTable> table;
    switch (kind) {
    case TTableType::ttDBase: table = std::make_unique<DbfTable>(name, TDbfKind::dBase4, create, CodePage); break;
    case TTableType::ttFoxPro: table = std::make_unique<DbfTable>(name, TDbfKind::FoxPro, create, CodePage); break;
    case TTableType::ttASCII: table = std::make_unique<AsciiTable>(name, create, CodePage); break;
    default: table = std::make_unique<ParadoxTable>(name, create, CodePage); break;
    }

    // One entry per column: the table field of its name, else the field at
    // its place among the visible columns.
    std::vector<int> map(std::size_t(Columns.Count()), -1);
    int position = 0;
    for (int i = 0; i < Columns.Count(); ++i) {
        if (!Columns[i].Visible)
            continue;
        // With fields ID and TITLE and columns ID and NAME, ID is found by name at 0; NAME is not
        // found and takes field 1, its place among the visible columns.
        int index = table->FieldIndex(Columns[i].FieldName);
        // A column beyond the last field keeps -1, which raises an error when a record is written,
        // not here.
        if (index < 0 && position < table->FieldCount())
            index = position;
        map[std::size_t(i)] = index;
        // Counts visible columns matched by name too, so that places stay in line with the table's
        // fields.
        ++position;
    }

    // What the run made besides the files there before: removed when it is
    // cancelled (or kept under another name) and always when it fails, since
    // a table that stopped part-way reads like a complete one.
    auto dropMadeFiles = [&](bool failed) {
        // A merged table was there before the run, and before is left empty in that case, so going
        // on would remove the table itself.
        if (merge)
            return;
        // Errors from renaming or removing are dropped, so that they do not take the place of the
        // error that ended the run.
        std::error_code ignored;
        for (const std::filesystem::path& file : TableFiles(name)) {
            if (before.contains(file))
                continue;
            if (KeepCanceledFiles && !failed)
                std::filesystem::rename(file, IncompleteFileName(file.string()), ignored);
            else
                std::filesystem::remove(file, ignored);
        }
    };
    auto appendRecords = [&](BdeTable& table) {
        source.BeforeExecute();
        source.First();
        Statistic.TotalCount = 0;
        Statistic.CurrentRow = 0;
        Statistic.Section = 3;
        // Cancelling is looked at between records, so a record that has been started is still
        // written in full.
        while (!Canceled() && !Engine().Eof()) {
            // The step can end the run, write the record or pass it over. A record passed over
            // still moves the source on below.
            const TRecordStep step = BeginRecordStep(Statistic.TotalCount);
            if (step == TRecordStep::rsStop)
                break;
            if (step == TRecordStep::rsWrite) {
                // Counts written records, while CurrentRow counts all that were visited, so the
                // two differ once a record is skipped.
                ++Statistic.TotalCount;
                // Made anew for each record, so a field without a value stays absent and cannot
                // carry one over from the record before.
                std::vector<std::optional<Variant>> values(std::size_t(table.FieldCount()));
                // Raised before use, so the first visible column has number 0.
                Statistic.CurrentColumn = -1;
                for (int i = 0; i < Columns.Count(); ++i) {
                    TKVEColumn& column = Columns[i];
                    if (!column.Visible)
                        continue;
                    ++Statistic.CurrentColumn;
                    const int index = map[std::size_t(i)];
                    if (index < 0)
                        throw tavix::sys::Exception("Field '" + column.FieldName + "' not found");
                    if (table.IsAutoInc(index))
                        continue;
                    Variant value;
                    // The meaning of FieldName depends on the kind of column: a field to read, the
                    // constant text itself, or the name of a system value.
                    if (column.ColumnKind == TKVEColumnKind::ckField)
                        Engine().GetValue(column, value);
                    else if (column.ColumnKind == TKVEColumnKind::ckConstant)
                        value = Variant(column.FieldName);
                    else
                        GetSysVarValue(column.FieldName, value);
                    values[std::size_t(index)] = value;
                }
                // Adds " (record 12)" to the message when the twelfth written record fails.
                // Exceptions of other types go on unchanged.
                try {
                    table.Append(values);
                } catch (const tavix::sys::Exception& error) {
                    // The table names the field; the record is known here.
                    throw tavix::sys::Exception(error.Message() + " (record " + std::to_string(Statistic.TotalCount) +
                                                ")");
                }
            }
            // Runs for skipped records as well; without it the loop would stay on the same one.
            Engine().Next();
            ++Statistic.CurrentRow;
            EndRecordStep();
        }
    };
    // Lives until the method returns or raises, so it also covers the clean-up.
    const TKVEControlsOff controlsOff(source);
    try {
        appendRecords(*table);
    } catch (...) {
        // A second error from Close is dropped, so that the first one is what the caller sees.
        try {
            table->Close();
        } catch (...) {
        }
        // The table is destroyed before its files are removed, as some platforms refuse to remove
        // a file that is still open.
        table.reset();
        dropMadeFiles(true);
        throw;
    }
    // Closed outside the block above, so an error while finishing the table reaches the caller as
    // it is.
    table->Close();
    table.reset();
    // Reached only without an error, so KeepCanceledFiles decides here whether the partial files
    // are renamed or removed.
    if (Canceled())
        dropMadeFiles(false);
    Engine().AfterExecute();
}

} // namespace tavix::exporter
