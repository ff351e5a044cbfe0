// Reading and writing CSV, and CSV rows to and from table records: texts are
// UTF-8 outside and the table's code page inside; each value is checked and
// converted before the first record is added, and the records then go in as
// they are read, in transactions of a bounded size.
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
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace tarnctl {

using namespace tarn;

// Turns CSV text into rows of fields and back, and moves such rows into and out of a table's
// records. ReadCsv and AppendCsv both draw their rows from TCsvReader::Next, and CsvLine writes
// the form it reads. StoredValue and ValueText convert a plain value each way by the field's type,
// while blobs and nulls are dealt with by their callers. AppendCsv goes over the stream twice,
// first only converting, then adding records in transactions; DumpCsv walks the cursor from its
// start and writes what RecordRow makes of each record.
TCsvReader::TCsvReader(std::istream& in) : buffer_(*in.rdbuf()) {}

// Reads one row and returns false once the input ends with nothing pending. The row is cleared
// first, so a caller can reuse it. The text a,"b,""c""" yields the two fields a and b,"c". A blank
// line is not skipped: it yields a row of one empty field.
bool TCsvReader::Next(TCsvRow& row)
{
    row.clear();
    std::string field;
    // quoted holds between the quotes. wasQuoted is set at the opening quote but tested only
    // outside quotes, where it means the quoted part has closed. fieldStarted marks a field that
    // has begun even when it is empty, as "" is.
    bool quoted = false, wasQuoted = false, fieldStarted = false;
    const auto endField = [&] {
        row.push_back(field);
        field.clear();
        wasQuoted = fieldStarted = false;
    };
    constexpr int kEnd = std::char_traits<char>::eof();
    for (int next = buffer_.sbumpc(); next != kEnd; next = buffer_.sbumpc()) {
        const char c = char(next);
        if (quoted) {
            if (c == '"') {
                // sgetc looks at the next character without taking it: a second quote stands for
                // one quote in the field, anything else means this one closed it.
                if (buffer_.sgetc() == '"') {
                    field += '"';
                    buffer_.sbumpc();
                } else {
                    quoted = false;
                }
            } else {
                line_ += c == '\n';
                field += c;
            }
            continue;
        }
        if (c == '"') {
            if (fieldStarted)
                throw std::runtime_error("line " + std::to_string(line_) + ": a quote inside an unquoted field");
            quoted = wasQuoted = fieldStarted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\r' || c == '\n') {
            // CR LF, a lone CR and a lone LF each end one row; the line feed of a pair is taken
            // here, or it would read as a blank row.
            if (c == '\r' && buffer_.sgetc() == '\n')
                buffer_.sbumpc();
            endField();
            ++line_;
            return true;
        } else {
            if (wasQuoted)
                throw std::runtime_error("line " + std::to_string(line_) + ": text after a closing quote");
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted)
        throw std::runtime_error("line " + std::to_string(line_) + ": a quoted field is cut off by the end of the file");
    // The last row may lack a line end. When the input ends in "a," the row already holds one
    // field, so the empty second one is still added; right after a line end both tests fail and no
    // extra row appears.
    if (fieldStarted || !row.empty()) {
        endField();
        return true;
    }
    return false;
}

std::vector<TCsvRow> ReadCsv(const std::string& text)
{
    std::istringstream in(text);
    TCsvReader reader(in);
    std::vector<TCsvRow> rows;
    TCsvRow row;
    while (reader.Next(row))
        rows.push_back(row);
    return rows;
}

// Writes a row of one or more fields so that Next reads back the same ones. A field is quoted when
// it holds a comma, quote or line end, or has a space at either end, and inner quotes are doubled:
// a"b becomes "a""b". An empty field stays bare, so a null and an empty text look the same in the
// file.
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
    // An odd length is refused before the loop, which reads two digits at a time. 1F becomes 1 *
    // 16 + 15 = 31.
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

// The text must not be empty; the callers take empty as null before they come here. std::stoll
// stops at the first character that is no digit, so 12x leaves used at 2 of 3 and is refused. Text
// without digits or beyond 64 bits makes it throw, and used = 0 turns that into the same error.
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
    // At least 8 zero bytes, so the widest number below fits whatever the field's stored size, and
    // a string shorter than its field is followed by zeros, where ValueText stops.
    std::vector<uint8_t> value(std::max<size_t>(field.StoredSize, 8), 0);
    switch (field.DataType) {
    case TEngineDataType::edtString: {
        const std::string bytes = tavix::sys::Utf8ToCodePage(text, codePage);
        // The length is checked after the conversion, in bytes of the table's code page: é takes
        // two bytes in UTF-8 but one in 1252. A zero byte is refused because ValueText would cut
        // the text there.
        if (bytes.size() > field.DeclaredSize || bytes.find('\0') != std::string::npos)
            throw std::runtime_error("'" + text + "' does not fit the field");
        std::memcpy(value.data(), bytes.data(), bytes.size());
        break;
    }
    case TEngineDataType::edtSmallInt:
        // WholeNumber checks the range before the cast, so 40000 is an error here instead of
        // wrapping to -25536.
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

namespace {

// One converted value. Null decides whether Bytes counts at all; Bytes holds the stored form of a
// plain field or the whole content of a blob.
struct TValue {
    bool Null = true;
    std::vector<uint8_t> Bytes;
};

// The columns of a CSV file's header as table field numbers, and each row's
// values converted for them.
class TCsvColumns {
public:
    TCsvColumns(TDataCursor& cursor, const TCsvRow& header) : cursor_(cursor), codePage_(CodePageOf(cursor))
    {
        // The header may list the fields in any order and leave some out. Field numbers start at
        // 1, so 0 can mean unknown and Descriptors is indexed with number - 1.
        for (const std::string& name : header) {
            const uint16_t number = cursor.GetTableFieldNumber(name);
            if (number == 0)
                throw std::runtime_error("the table has no field " + name);
            Numbers.push_back(number);
        }
        // A column of the auto-increment field gives each record its number,
        // as a dump wrote it; without one the table numbers the records.
        Numbered = std::any_of(Numbers.begin(), Numbers.end(),
                               [&](uint16_t number) { return IsAutoInc(cursor.Descriptors[number - 1u]); });
    }

    // Row `rowNumber` (from 1, the header being 1) as stored values.
    void Convert(const TCsvRow& row, size_t rowNumber, std::vector<TValue>& values) const
    {
        if (row.size() != Numbers.size())
            throw std::runtime_error("row " + std::to_string(rowNumber) + " has " + std::to_string(row.size()) +
                                     " fields, the header " + std::to_string(Numbers.size()));
        // The caller hands in the same vector for row after row, so every entry is reset before it
        // is filled; bytes from the row before would otherwise stay.
        values.resize(Numbers.size());
        for (size_t c = 0; c < Numbers.size(); ++c) {
            const TFieldDescriptor& field = cursor_.Descriptors[Numbers[c] - 1u];
            const std::string& text = row[c];
            TValue& value = values[c];
            value.Null = text.empty();
            value.Bytes.clear();
            // With this column in the header the table does not number the records itself, so an
            // empty value has nothing to take its place.
            if (text.empty() && IsAutoInc(field))
                throw std::runtime_error("row " + std::to_string(rowNumber) + ", field " + field.FieldName.Get() +
                                         ": a record number is needed");
            if (text.empty())
                continue;
            try {
                if (IsMemo(field)) {
                    const std::string bytes = tavix::sys::Utf8ToCodePage(text, codePage_);
                    value.Bytes.assign(bytes.begin(), bytes.end());
                } else if (field.DataType == TEngineDataType::edtBlob) {
                    value.Bytes = HexBytes(text);
                } else if (IsAutoInc(field)) {
                    value.Bytes.resize(4);
                    WriteStored<int32_t>(value.Bytes.data(), static_cast<int32_t>(WholeNumber(text, 1, INT32_MAX)));
                } else {
                    value.Bytes = StoredValue(field, text, codePage_);
                }
            } catch (const std::exception& error) {
                throw std::runtime_error("row " + std::to_string(rowNumber) + ", field " + field.FieldName.Get() +
                                         ": " + error.what());
            }
        }
    }

    // Adds one record from values that Convert made for these same columns. InitNewRecord resets
    // the shared buffer first, so fields the header leaves out keep a new record's values instead
    // of those of the record before. Blob contents are written through the buffer before
    // AppendRecord is called.
    void Append(const std::vector<TValue>& values, std::vector<uint8_t>& buffer) const
    {
        cursor_.InitNewRecord(buffer.data());
        for (size_t c = 0; c < Numbers.size(); ++c) {
            const uint16_t number = Numbers[c];
            if (cursor_.Descriptors[number - 1u].DataType != TEngineDataType::edtBlob) {
                cursor_.SetTableFieldValue(number, buffer.data(), false,
                                           values[c].Null ? nullptr : values[c].Bytes.data());
                continue;
            }
            if (values[c].Null)
                continue;
            int32_t size = 0;
            Check(cursor_.OpenBlob(number, buffer.data(), size, true, true, 2), "opening a blob");
            Check(cursor_.PutBlob(number, buffer.data(), 0, static_cast<int32_t>(values[c].Bytes.size()),
                                  values[c].Bytes.data(), true),
                  "writing a blob");
        }
        cursor_.AppendRecord(buffer.data());
    }

    std::vector<uint16_t> Numbers;
    bool Numbered = false;

private:
    TDataCursor& cursor_;
    int codePage_;
};

} // namespace

// Returns the number of records added. The second pass starts at position 0, so the stream must
// stand there when it is handed in. An error in the second pass keeps the batches committed before
// it.
int AppendCsv(TDataCursor& cursor, std::istream& in)
{
    const auto header = [&](TCsvReader& reader) {
        TCsvRow row;
        if (!reader.Next(row))
            throw std::runtime_error("the file has no header row");
        return TCsvColumns(cursor, row);
    };
    TCsvRow row;
    std::vector<TValue> values;
    // First every value is converted, one row at a time and nothing kept, so
    // that a value no field can take leaves the table as it was.
    {
        TCsvReader reader(in);
        const TCsvColumns columns = header(reader);
        for (size_t number = 2; reader.Next(row); ++number)
            columns.Convert(row, number, values);
    }
    // seekg does nothing on a stream marked as failed, so the flags go first. A source that cannot
    // rewind, such as a pipe, sets the flag again and stops below instead of passing for an empty
    // file.
    in.clear();
    in.seekg(0);
    if (!in)
        throw std::runtime_error("the file cannot be read a second time");
    // Then the records go in as they are read, a bounded number per
    // transaction, so neither the rows nor the engine's transaction grow
    // with the file. Nothing reads the table between the appends, so their
    // keys wait in the cursor's key batch and go into each index in key
    // order, a leaf at a time, before each commit, instead of a descent
    // per key and index.
    constexpr int kRecordsPerTransaction = 10000;
    TCsvReader reader(in);
    const TCsvColumns columns = header(reader);
    TDataDirectory& directory = cursor.Directory;
    std::vector<uint8_t> buffer(cursor.RecordBufferSize);
    int appended = 0, inTransaction = 0;
    size_t number = 1;
    // The cursor outlives this call, so the setting is taken back on success and in the handler
    // alike.
    cursor.SetSuppressAutoInc(columns.Numbered);
    cursor.BeginKeyBatch();
    try {
        // The waiting keys must be in the indexes before the commit, or records would be committed
        // without them. The counters change only after the commit returns, so when it throws the
        // handler still sees an open batch. 25000 records make batches of 10000, 10000 and 5000.
        const auto commit = [&] {
            cursor.FlushKeyBatch();
            directory.CommitTransaction(true, false);
            appended += inTransaction;
            inTransaction = 0;
        };
        while (reader.Next(row)) {
            ++number;
            if (inTransaction == 0)
                directory.BeginTransaction();
            columns.Convert(row, number, values);
            columns.Append(values, buffer);
            if (++inTransaction == kRecordsPerTransaction)
                commit();
        }
        if (inTransaction > 0)
            commit();
        cursor.EndKeyBatch();
    } catch (const std::exception& error) {
        // A record that failed midway may still hold open blobs, so they are freed before the key
        // batch is ended.
        cursor.FreeAllBlobs(true);
        // The rollback takes back whatever of the batch went in.
        try {
            cursor.EndKeyBatch();
        } catch (...) {
            // The append's own failure is the one reported.
        }
        if (inTransaction > 0)
            directory.RollbackTransaction();
        cursor.SetSuppressAutoInc(false);
        // If the 15000th record fails, number is 15001 as the header counts too, the second batch
        // is taken back and the message gives 10000 records that stay.
        throw std::runtime_error("row " + std::to_string(number) + ": " + error.what() + "; the " +
                                 std::to_string(appended) + " records before its batch stay appended");
    }
    cursor.SetSuppressAutoInc(false);
    return appended;
}

// Gives one text per field in table order, the auto-increment field included. A null becomes an
// empty text, which AppendCsv reads as null again.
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
            // The result of the read waits until the blob is freed, so a failed read does not
            // leave it open.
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

// The header names each field, the auto-increment one too, so AppendCsv on the dump keeps the
// record numbers. Records are written as they are read, and the cursor is moved from wherever it
// stood.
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

// Sets the fields of a buffer the caller has prepared; adding or updating the record is left to
// the caller. The row holds one text per field in table order without the auto-increment one: a
// table of ID (auto-increment), Name and Note takes two. All texts are converted before the buffer
// is touched, so one that does not fit leaves it unchanged.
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
        // Tested before the empty text below, so a table with such a field is refused even when
        // its text is empty.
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
        // The buffer may hold a record whose memo is longer; without this its tail would stay
        // after the new text.
        Check(cursor.TruncateBlob(number, buffer, true, 0), "emptying a memo");
        Check(cursor.PutBlob(number, buffer, 0, static_cast<int32_t>(values[c].size()), values[c].data(), true),
              "writing a memo");
    }
}

} // namespace tarnctl
