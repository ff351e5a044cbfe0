// The SQL script writer's hooks: column names and the CREATE TABLE
// statement, one INSERT per record with quoted values, commit statements and
// comments.

#include "export/KVE2SQL.h"

#include "platform/db/Field.h"
#include "platform/db/NumericFields.h"
#include "platform/sys/FormatDateTime.h"

#include <QString>

#include <regex>

namespace tavix::exporter {

namespace {

const char* const kCrLf = "\r\n";

bool IsPlainIdentifier(const std::string& text)
{
    static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    return std::regex_match(text, identifier);
}

// A table named with its schema ("sales.orders") stays as the user wrote it
// when every part is a plain identifier.
bool IsPlainName(const std::string& text)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        if (!IsPlainIdentifier(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start)))
            return false;
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}

bool IsPlainNumber(const std::string& text)
{
    static const std::regex number("-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?");
    return std::regex_match(text, number);
}

bool IsPlainWord(const std::string& text)
{
    static const std::regex word("[A-Za-z0-9_]+");
    return std::regex_match(text, word);
}

// A comment line holds the text; neither "*/" nor "/*" of the text may end
// the comment or open a nested one.
std::string CommentLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (!out.empty() && ((out.back() == '*' && c == '/') || (out.back() == '/' && c == '*')))
            out += ' ';
        out += c;
    }
    return "/* " + out + " */";
}

std::string FillPercentD(std::string text, const std::vector<int>& values)
{
    std::size_t at = 0;
    for (int value : values) {
        at = text.find("%d", at);
        if (at == std::string::npos)
            break;
        std::string digits = std::to_string(value);
        text.replace(at, 2, digits);
        at += digits.size();
    }
    return text;
}

} // namespace

void TKVESQLTypes::Assign(const TKVESQLTypes& source)
{
    bool checkRequired = CheckRequired;
    bool addPrimaryKey = AddPrimaryKey;
    *this = source;
    CheckRequired = checkRequired;
    AddPrimaryKey = addPrimaryKey;
}

TKVExportToSQL::TKVExportToSQL(QObject* parent) : TKVExportToCellFile(parent)
{
    Options.Exclude(TKVOption::soBlankRowAfterCaptions);
    SetTableType(TTableTypeExport::teSQL);
}

std::string TKVExportToSQL::ApplyCharCase(const std::string& name, TFieldCharCase charCase)
{
    QString text = QString::fromStdString(name);
    switch (charCase) {
    case TFieldCharCase::ecUpperCase: text = text.toUpper(); break;
    case TFieldCharCase::ecLowerCase: text = text.toLower(); break;
    case TFieldCharCase::ecProper:
        text = text.toLower();
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        break;
    case TFieldCharCase::ecNormal: break;
    }
    return text.toStdString();
}

std::string TKVExportToSQL::QuotedName(const std::string& name) const
{
    if (IsPlainName(name))
        return name;
    if (SQLQuote == '\0')
        throw tavix::sys::Exception("The name \"" + name +
                                    "\" is no plain identifier and cannot be written without a quote character");
    std::string text(1, SQLQuote);
    for (char c : name) {
        text += c;
        if (c == SQLQuote)
            text += c;
    }
    return text + SQLQuote;
}

std::string TKVExportToSQL::Literal(const std::string& text)
{
    // Standard SQL reads a double-quoted text as a name, so a value is always
    // a single-quoted literal whatever quotes the names.
    std::string result(1, '\'');
    for (char c : text) {
        result += c;
        if (c == '\'')
            result += c;
    }
    return result + '\'';
}

void TKVExportToSQL::GetFieldText(tavix::db::TField* field, std::string& text)
{
    if (field && field->IsNull()) {
        // Whatever its type, a null is written as NULL, never as a zero or a date.
        text = "NULL";
        return;
    }
    if (field) {
        switch (field->DataType()) {
        case TFieldType::ftBoolean:
            text = field->AsBoolean() ? DataFormats.BooleanTrue : DataFormats.BooleanFalse;
            return;
        case TFieldType::ftDate:
            text = tavix::sys::FormatDateTime(DataFormats.GetDateFormat(), field->AsDateTime());
            return;
        case TFieldType::ftTime:
            text = tavix::sys::FormatDateTime(DataFormats.GetTimeFormat(), field->AsDateTime());
            return;
        case TFieldType::ftDateTime:
            text = tavix::sys::FormatDateTime(DataFormats.GetDateTimeFormat(), field->AsDateTime());
            return;
        default:
            break;
        }
    }
    TKVExportToCellFile::GetFieldText(field, text);
    if (BlankIfZero && IsNumericField(field) && text.empty())
        text = "0";
}

void TKVExportToSQL::BeginExport()
{
    encoder_.emplace(CharacterSet, OutputCodePage());
    TKVExportToCellFile::BeginExport();
}

void TKVExportToSQL::EndExport()
{
    TKVExportToCellFile::EndExport();
    encoder_.reset();
}

void TKVExportToSQL::WriteEncoded(const std::string& text, int col)
{
    try {
        WriteString(encoder_ ? encoder_->Encode(text) : text);
    } catch (const tavix::sys::EConvertError& error) {
        throw tavix::sys::Exception(error.Message() + " (line " + std::to_string(Statistic.CurrentRow + 1) +
                                    ", column " + std::to_string(col + 1) + ")");
    }
}

std::string TKVExportToSQL::FormatSQLType(const std::string& text, tavix::db::TField* field) const
{
    if (text.find("%d") == std::string::npos)
        return text;
    int size = field->Size() != 0 ? field->Size() : field->DataSize();
    if (auto* floatField = dynamic_cast<tavix::db::TFloatField*>(field))
        return FillPercentD(text, {size, floatField->Precision()});
    return FillPercentD(text, {size});
}

std::string TKVExportToSQL::SQLTypeOf(const std::string& name, tavix::db::TField* field, std::string& keyList) const
{
    std::string type;
    switch (field->DataType()) {
    case TFieldType::ftString: type = FormatSQLType(SQLTypes.ftString, field); break;
    case TFieldType::ftSmallint: type = FormatSQLType(SQLTypes.ftSmallint, field); break;
    case TFieldType::ftInteger: type = FormatSQLType(SQLTypes.ftInteger, field); break;
    case TFieldType::ftWord: type = FormatSQLType(SQLTypes.ftWord, field); break;
    case TFieldType::ftBoolean: type = FormatSQLType(SQLTypes.ftBoolean, field); break;
    case TFieldType::ftFloat: type = FormatSQLType(SQLTypes.ftFloat, field); break;
    case TFieldType::ftCurrency: type = FormatSQLType(SQLTypes.ftCurrency, field); break;
    case TFieldType::ftBCD: type = FormatSQLType(SQLTypes.ftBCD, field); break;
    case TFieldType::ftDate: type = FormatSQLType(SQLTypes.ftDate, field); break;
    case TFieldType::ftTime: type = FormatSQLType(SQLTypes.ftTime, field); break;
    case TFieldType::ftDateTime: type = FormatSQLType(SQLTypes.ftDateTime, field); break;
    case TFieldType::ftAutoInc: type = FormatSQLType(SQLTypes.ftAutoInc, field); break;
    case TFieldType::ftGraphic: type = FormatSQLType(SQLTypes.ftGraphic, field); break;
    case TFieldType::ftLargeint: type = FormatSQLType(SQLTypes.ftLargeint, field); break;
    default:
        if (field->IsBlob())
            type = field->DataType() == TFieldType::ftMemo || field->DataType() == TFieldType::ftFmtMemo
                       ? SQLTypes.ftMemo
                       : SQLTypes.ftBlob;
        else
            type = "#UNKNOWN#";
    }
    if (SQLTypes.CheckRequired)
        type += field->Required() ? " NOT NULL" : " NULL";
    if (field->Required())
        keyList += (keyList.empty() ? "" : ", ") + name;
    return type;
}

void TKVExportToSQL::WriteFileBegin()
{
    TKVExportToCellFile::WriteFileBegin();
    RecordsInBatch = 0;
    FieldList.clear();
    std::string columnPart;
    std::string keyList;
    for (int i = 0; i < Columns.Count(); ++i) {
        TKVEColumn& column = Columns[i];
        if (!column.Visible)
            continue;
        std::string name = Options.Contains(TKVOption::soUseFieldNameAsCaption) ? column.Title.Caption
                                                                                 : column.FieldName;
        name = QuotedName(ApplyCharCase(name, FieldNameCharCase));
        FieldList += ", " + name;
        if (AddCreateTable) {
            tavix::db::TField* field = Engine().FindField(column);
            if (!field)
                throw tavix::sys::Exception("The column \"" + column.FieldName +
                                            "\" has no field to take the type of the CREATE TABLE statement from");
            columnPart += std::string(kCrLf) + "   " + name + " " + SQLTypeOf(name, field, keyList) + ", ";
        }
    }
    if (AddCreateTable && SQLTypes.AddPrimaryKey && !keyList.empty())
        columnPart += std::string(kCrLf) + "   PRIMARY KEY (" + keyList + "), ";
    if (!FieldList.empty())
        FieldList.erase(0, 2);
    if (AddCreateTable && columnPart.size() >= 2)
        columnPart.erase(columnPart.size() - 2);
    if (TableName.empty()) {
        GetDataSetTableName(GetSourceDataSet(), TableName);
        if (TableName.empty())
            TableName = objectName().toStdString();
    }
    if (TableName.empty())
        throw tavix::sys::Exception("The script needs a table name");
    quotedTable_ = QuotedName(TableName);
    if (AddCreateTable) {
        std::string prefix;
        std::string suffix;
        if (OnGetCreateTable)
            OnGetCreateTable(*this, columnPart, prefix, suffix);
        WriteEncoded(prefix + "CREATE TABLE " + quotedTable_ + " (" + columnPart + ")" + SQLTerm + suffix + kCrLf +
                         kCrLf,
                     0);
    }
}

void TKVExportToSQL::WriteFileEnd()
{
    CommitBatch();
    TKVExportToCellFile::WriteFileEnd();
}

void TKVExportToSQL::WriteRowBegin()
{
    TKVExportToCellFile::WriteRowBegin();
    if (InTable)
        WriteEncoded("INSERT INTO " + quotedTable_ + kCrLf + "  (" + FieldList + ")" + kCrLf + "VALUES" + kCrLf + "  (",
                     0);
}

void TKVExportToSQL::WriteRowEnd()
{
    if (InTable) {
        WriteString(")" + SQLTerm + kCrLf + kCrLf);
        CommitBatch();
    } else {
        WriteString(kCrLf);
    }
    TKVExportToCellFile::WriteRowEnd();
}

void TKVExportToSQL::CommitBatch()
{
    if (++RecordsInBatch >= BatchRecCount) {
        WriteString(CommitTerm + kCrLf + kCrLf);
        RecordsInBatch = 0;
    }
}

void TKVExportToSQL::WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col,
                               const std::string& text, TAlignment alignment, const TFont* font, TColor color)
{
    TKVExportToCellFile::WriteCell(field, cellType, row, col, text, alignment, font, color);
    if (!InTable) {
        WriteEncoded(CommentLine(text), col);
        return;
    }
    std::string value;
    if (field && field->IsNull() && text == "NULL") {
        value = "NULL";
    } else {
        bool literal = true;
        if (field) {
            if (IsNumericField(field))
                literal = !IsPlainNumber(text);
            else if (field->DataType() == TFieldType::ftBoolean)
                literal = !IsPlainWord(text);
        } else {
            switch (cellType) {
            case TCellType::ctString: case TCellType::ctDateTime: case TCellType::ctDate:
            case TCellType::ctCurrency: case TCellType::ctTime: case TCellType::ctMEMO:
                break;
            case TCellType::ctBoolean: literal = !IsPlainWord(text); break;
            default: literal = !text.empty() && !IsPlainNumber(text); break;
            }
        }
        // Only a plain number or word goes bare, and a bare nothing is NULL;
        // everything else is a literal, so no text of the data can close it early.
        value = literal ? Literal(text) : text.empty() ? std::string("NULL") : text;
    }
    if (col < VisibleColumnCount() - 1)
        value += ", ";
    WriteEncoded(value, col);
}

} // namespace tavix::exporter
