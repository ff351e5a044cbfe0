// Reading and writing CSV, and CSV rows to and from table records: texts are
// UTF-8 outside and the table's code page inside; each value is checked and
// converted before the first record is added, and the records go in as one
// transaction.
#include "CsvRecords.h"

#include "isam/base/ErrorCodes.h"
#include "isam/base/LocaleTable.h"
#include "isam/base/ValueStorage.h"
#include "isam/base/ValueText.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "platform/sys/CodePages.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace tarnctl {

using namespace tarn;

std::vector<TCsvRow> ReadCsv(const std::string& text)
{
    std::vector<TCsvRow> rows;
    TCsvRow row;
    std::string field;
    bool quoted = false, wasQuoted = false, fieldStarted = false;
    size_t line = 1;
    const auto endField = [&] {
        row.push_back(field);
        field.clear();
        wasQuoted = fieldStarted = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                line += c == '\n';
                field += c;
            }
            continue;
        }
        if (c == '"') {
            if (fieldStarted)
                throw std::runtime_error("line " + std::to_string(line) + ": a quote inside an unquoted field");
            quoted = wasQuoted = fieldStarted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            endField();
            rows.push_back(std::move(row));
            row.clear();
            ++line;
        } else {
            if (wasQuoted)
                throw std::runtime_error("line " + std::to_string(line) + ": text after a closing quote");
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted)
        throw std::runtime_error("line " + std::to_string(line) + ": a quoted field is cut off by the end of the file");
    if (fieldStarted || !row.empty()) {
        endField();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string CsvLine(const TCsvRow& row)
{
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
        const std::string& field = row[i];
        const bool quote = field.find_first_of(",\"\r\n") != std::string::npos ||
                           (!field.empty() && (field.front() == ' ' || field.back() == ' '));
        if (i)
            line += ',';
        if (!quote) {
            line += field;
            continue;
        }
        line += '"';
        for (char c : field)
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line + "\r\n";
}

namespace {

bool IsMemo(const TFieldDescriptor& field)
{
    return field.DataType == TEngineDataType::edtBlob && field.SubType == TEngineSubType::estMemo;
}

bool IsAutoInc(const TFieldDescriptor& field)
{
    return field.DataType == TEngineDataType::edtInteger && field.SubType == TEngineSubType::estAutoInc;
}

// Blobs other than memos travel as hexadecimal digits, two per byte.
std::string HexText(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::vector<uint8_t> HexBytes(const std::string& text)
{
    const auto digit = [&](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw std::runtime_error("'" + text.substr(0, 40) + "' is not hexadecimal bytes");
    };
    if (text.size() % 2 != 0)
        throw std::runtime_error("'" + text.substr(0, 40) + "' is not hexadecimal bytes");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    return bytes;
}

int CodePageOf(TDataCursor& cursor)
{
    const int codePage = LanguageCodePage(cursor.GetLanguageId());
    return codePage > 0 ? codePage : 1252;
}

int64_t WholeNumber(const std::string& text, int64_t low, int64_t high)
{
    size_t used = 0;
    int64_t value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value < low || value > high)
        throw std::runtime_error("'" + text + "' is not a whole number the field can hold");
    return value;
}

// The stored value (without its flag byte) of a text for the field.
std::vector<uint8_t> StoredValue(const TFieldDescriptor& field, const std::string& text, int codePage)
{
    std::vector<uint8_t> value(std::max<size_t>(field.StoredSize, 8), 0);
    switch (field.DataType) {
    case TEngineDataType::edtString: {
        const std::string bytes = tavix::sys::Utf8ToCodePage(text, codePage);
        if (bytes.size() > field.DeclaredSize || bytes.find('\0') != std::string::npos)
            throw std::runtime_error("'" + text + "' does not fit the field");
        std::memcpy(value.data(), bytes.data(), bytes.size());
        break;
    }
    case TEngineDataType::edtSmallInt:
        WriteStored<int16_t>(value.data(), static_cast<int16_t>(WholeNumber(text, INT16_MIN, INT16_MAX)));
        break;
    case TEngineDataType::edtWord:
        WriteStored<uint16_t>(value.data(), static_cast<uint16_t>(WholeNumber(text, 0, UINT16_MAX)));
        break;
    case TEngineDataType::edtInteger:
        WriteStored<int32_t>(value.data(), static_cast<int32_t>(WholeNumber(text, INT32_MIN, INT32_MAX)));
        break;
    case TEngineDataType::edtLargeInt:
        WriteStored<int64_t>(value.data(), WholeNumber(text, INT64_MIN, INT64_MAX));
        break;
    case TEngineDataType::edtFloat:
        WriteStored<double>(value.data(), ParseFloatText(text));
        break;
    case TEngineDataType::edtBoolean:
        WriteStored<int16_t>(value.data(), ParseBooleanText(text) != 0);
        break;
    case TEngineDataType::edtDate:
        WriteStored<int32_t>(value.data(), DateTimeToDayNumber(ParseDateText(text)));
        break;
    case TEngineDataType::edtTime:
        WriteStored<int32_t>(value.data(), DateTimeToMSecsOfDay(ParseTimeText(text)));
        break;
    case TEngineDataType::edtTimeStamp:
        WriteStored<double>(value.data(), DateTimeToTimeStampMSecs(ParseTimestampText(text)));
        break;
    case TEngineDataType::edtBCD: {
        TExpToken node;
        node.DataType = TEngineDataType::edtBCD;
        node.Size = BcdValueSize;
        WriteBcdCurrency(node, field.StoredScale, tavix::sys::StrToCurr(text));
        value.assign(node.Value.begin(), node.Value.begin() + BcdValueSize);
        break;
    }
    default:
        throw std::runtime_error("the field " + field.FieldName.Get() + " has a type tarnctl does not convert");
    }
    return value;
}

std::string ValueText(const TFieldDescriptor& field, const uint8_t* value, int codePage)
{
    switch (field.DataType) {
    case TEngineDataType::edtString:
        return tavix::sys::CodePageToUtf8(
            std::string(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), field.StoredSize)),
            codePage);
    case TEngineDataType::edtSmallInt:
        return std::to_string(ReadStored<int16_t>(value, 2));
    case TEngineDataType::edtWord:
        return std::to_string(ReadStored<uint16_t>(value, 2));
    case TEngineDataType::edtInteger:
        return std::to_string(ReadStored<int32_t>(value, 4));
    case TEngineDataType::edtLargeInt:
        return std::to_string(ReadStored<int64_t>(value, 8));
    case TEngineDataType::edtFloat:
        return FloatToText(ReadStored<double>(value, 8));
    case TEngineDataType::edtBoolean:
        return BooleanToText(ReadStored<int16_t>(value, 2) != 0);
    case TEngineDataType::edtDate:
        return DateToText(DayNumberToDateTime(ReadStored<int32_t>(value, 4)));
    case TEngineDataType::edtTime:
        return TimeToText(MSecsOfDayToDateTime(ReadStored<int32_t>(value, 4)));
    case TEngineDataType::edtTimeStamp: {
        int32_t day = 0, msecs = 0;
        if (!SplitTimeStamp(ReadStored<double>(value, 8), day, msecs))
            throw std::runtime_error("a timestamp out of range in " + field.FieldName.Get());
        return TimestampToText(JoinDateTime(day, msecs));
    }
    case TEngineDataType::edtBCD: {
        TExpToken node;
        node.DataType = TEngineDataType::edtBCD;
        node.SetBufferSize(BcdValueSize);
        std::memcpy(node.Value.data(), value, BcdValueSize);
        return tavix::sys::CurrToStr(ReadBcdCurrency(node));
    }
    default:
        throw std::runtime_error("the field " + field.FieldName.Get() + " has a type tarnctl does not convert");
    }
}

void Check(int16_t result, const std::string& what)
{
    if (result != 0)
        throw std::runtime_error(what + ": engine code " + std::to_string(result));
}

} // namespace

int AppendCsv(TDataCursor& cursor, const std::vector<TCsvRow>& rows)
{
    if (rows.empty())
        throw std::runtime_error("the file has no header row");
    const int codePage = CodePageOf(cursor);
    // The header's columns as table field numbers.
    std::vector<uint16_t> columns;
    for (const std::string& name : rows[0]) {
        const uint16_t number = cursor.GetTableFieldNumber(name);
        if (number == 0)
            throw std::runtime_error("the table has no field " + name);
        columns.push_back(number);
    }
    // A column of the auto-increment field gives each record its number,
    // as a dump wrote it; without one the table numbers the records.
    const auto autoIncColumn = std::find_if(columns.begin(), columns.end(), [&](uint16_t number) {
        return IsAutoInc(cursor.Descriptors[number - 1u]);
    });
    const bool numbered = autoIncColumn != columns.end();
    // Every value converted before the first record goes in.
    struct TValue {
        bool Null = true;
        std::vector<uint8_t> Bytes;
    };
    std::vector<std::vector<TValue>> records;
    for (size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() != columns.size())
            throw std::runtime_error("row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                                     " fields, the header " + std::to_string(columns.size()));
        std::vector<TValue> values;
        for (size_t c = 0; c < columns.size(); ++c) {
            const TFieldDescriptor& field = cursor.Descriptors[columns[c] - 1u];
            const std::string& text = rows[r][c];
            TValue value;
            if (text.empty() && IsAutoInc(field))
                throw std::runtime_error("row " + std::to_string(r + 1) + ", field " + field.FieldName.Get() +
                                         ": a record number is needed");
            if (!text.empty()) {
                value.Null = false;
                try {
                    if (IsMemo(field)) {
                        const std::string bytes = tavix::sys::Utf8ToCodePage(text, codePage);
                        value.Bytes.assign(bytes.begin(), bytes.end());
                    } else if (field.DataType == TEngineDataType::edtBlob) {
                        value.Bytes = HexBytes(text);
                    } else if (IsAutoInc(field)) {
                        value.Bytes.resize(4);
                        WriteStored<int32_t>(value.Bytes.data(), static_cast<int32_t>(WholeNumber(text, 1, INT32_MAX)));
                    } else {
                        value.Bytes = StoredValue(field, text, codePage);
                    }
                } catch (const std::exception& error) {
                    throw std::runtime_error("row " + std::to_string(r + 1) + ", field " + field.FieldName.Get() +
                                             ": " + error.what());
                }
            }
            values.push_back(std::move(value));
        }
        records.push_back(std::move(values));
    }
    TDataDirectory& directory = cursor.Directory;
    cursor.SetSuppressAutoInc(numbered);
    directory.BeginTransaction();
    try {
        std::vector<uint8_t> buffer(cursor.RecordBufferSize);
        for (const auto& values : records) {
            cursor.InitNewRecord(buffer.data());
            for (size_t c = 0; c < columns.size(); ++c) {
                const uint16_t number = columns[c];
                if (cursor.Descriptors[number - 1u].DataType != TEngineDataType::edtBlob) {
                    cursor.SetTableFieldValue(number, buffer.data(), false,
                                              values[c].Null ? nullptr : values[c].Bytes.data());
                    continue;
                }
                if (values[c].Null)
                    continue;
                int32_t size = 0;
                Check(cursor.OpenBlob(number, buffer.data(), size, true, true, 2), "opening a blob");
                Check(cursor.PutBlob(number, buffer.data(), 0, static_cast<int32_t>(values[c].Bytes.size()),
                                     values[c].Bytes.data(), true),
                      "writing a blob");
            }
            cursor.AppendRecord(buffer.data());
        }
        directory.CommitTransaction(true, false);
    } catch (...) {
        cursor.FreeAllBlobs(true);
        directory.RollbackTransaction();
        cursor.SetSuppressAutoInc(false);
        throw;
    }
    cursor.SetSuppressAutoInc(false);
    return static_cast<int>(records.size());
}

TCsvRow RecordRow(TDataCursor& cursor, const uint8_t* buffer)
{
    const int codePage = CodePageOf(cursor);
    // Blob calls take the buffer as the record they read from.
    uint8_t* record = const_cast<uint8_t*>(buffer);
    TCsvRow row;
    for (uint16_t n = 1; n <= cursor.Descriptors.size(); ++n) {
        const TFieldDescriptor& field = cursor.Descriptors[n - 1u];
        bool isNull = true;
        std::vector<uint8_t> value(std::max<size_t>(field.StoredSize, 8));
        cursor.GetFieldValue(n, buffer, isNull, value.data());
        if (isNull) {
            row.emplace_back();
        } else if (field.DataType == TEngineDataType::edtBlob) {
            int32_t size = 0, count = 0;
            Check(cursor.OpenBlob(n, record, size, false, false, 1), "opening a blob");
            std::string bytes(static_cast<size_t>(size), '\0');
            const int16_t read = cursor.GetBlob(n, buffer, 0, bytes.data(), size, count, false);
            Check(cursor.FreeBlob(n, record, false), "freeing a blob");
            Check(read, "reading a blob");
            row.push_back(IsMemo(field) ? tavix::sys::CodePageToUtf8(bytes, codePage) : HexText(bytes));
        } else if (IsAutoInc(field)) {
            row.push_back(std::to_string(ReadStored<int32_t>(value.data(), 4)));
        } else {
            row.push_back(ValueText(field, value.data(), codePage));
        }
    }
    return row;
}

void DumpCsv(TDataCursor& cursor, std::ostream& out)
{
    TCsvRow header;
    for (const TFieldDescriptor& field : cursor.Descriptors)
        header.push_back(field.FieldName.Get());
    out << CsvLine(header);
    std::vector<uint8_t> buffer(cursor.RecordBufferSize);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == 0)
        out << CsvLine(RecordRow(cursor, buffer.data()));
}

void FillRecord(TDataCursor& cursor, const TCsvRow& row, uint8_t* buffer)
{
    const int codePage = CodePageOf(cursor);
    std::vector<uint16_t> columns;
    for (uint16_t n = 1; n <= cursor.Descriptors.size(); ++n)
        if (!IsAutoInc(cursor.Descriptors[n - 1u]))
            columns.push_back(n);
    if (row.size() != columns.size())
        throw std::runtime_error("the row has " + std::to_string(row.size()) + " fields, the table " +
                                 std::to_string(columns.size()));
    std::vector<std::string> values(columns.size());
    std::vector<std::vector<uint8_t>> stored(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        const TFieldDescriptor& field = cursor.Descriptors[columns[c] - 1u];
        if (field.DataType == TEngineDataType::edtBlob && !IsMemo(field))
            throw std::runtime_error("the field " + field.FieldName.Get() + " has a type tarnctl does not convert");
        if (row[c].empty())
            continue;
        if (IsMemo(field))
            values[c] = tavix::sys::Utf8ToCodePage(row[c], codePage);
        else
            stored[c] = StoredValue(field, row[c], codePage);
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        const uint16_t number = columns[c];
        if (!IsMemo(cursor.Descriptors[number - 1u])) {
            cursor.SetTableFieldValue(number, buffer, false, row[c].empty() ? nullptr : stored[c].data());
            continue;
        }
        if (row[c].empty()) {
            cursor.SetTableFieldValue(number, buffer, true, nullptr);
            continue;
        }
        int32_t size = 0;
        Check(cursor.OpenBlob(number, buffer, size, true, true, 2), "opening a memo");
        Check(cursor.TruncateBlob(number, buffer, true, 0), "emptying a memo");
        Check(cursor.PutBlob(number, buffer, 0, static_cast<int32_t>(values[c].size()), values[c].data(), true),
              "writing a memo");
    }
}

} // namespace tarnctl
