// tarnctl sql: statements split by the engine's own tokenizer, run one by
// one through the SQL statement object, each result printed in a text form
// that another database's output can be compared with line by line.
#include "SqlScript.h"

#include "isam/base/ETarnEngineError.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/ExpParser.h"
#include "isam/base/LocaleTable.h"
#include "isam/base/ValueStorage.h"
#include "isam/base/ValueText.h"
#include "isam/engine/DamagedValues.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/QueryStatement.h"
#include "platform/sys/CodePages.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <sstream>

namespace tarnctl {

using namespace tarn;

namespace {

// Runs a SQL script statement by statement and renders each outcome as lines of text that can be
// compared. RunSqlScript takes the pieces from SplitStatements, prepares and executes each with
// its own statement object, and hands a select's cursor to PrintResult, which calls FieldText for
// each visible column. An engine error becomes that statement's ERROR line and the script goes on,
// while other exceptions leave the function. Strings, memos and error texts pass through Escaped,
// because a TAB separates columns and a line end separates rows.
bool IsBlank(const std::string& text)
{
    // An empty piece counts as blank too, but one holding only a comment does not and is prepared
    // like a statement.
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// \ TAB LF CR written as \\ \t \n \r, so a value stays on its line.
std::string Escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Two digits per byte, high half first: the bytes 10 and 255 give 0x0AFF. A length of zero gives a
// bare 0x, which keeps an empty value distinct from NULL.
std::string Hex(const uint8_t* bytes, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Shortest(double value)
{
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double,
    // whatever the locale: 0.1 stays 0.1. It adds no terminating zero, so the string is built up
    // to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string Two(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Takes milliseconds since midnight. 3723045 gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3
// seconds and 45 ms, so 01:02:03.045; the fraction is left out when it is zero.
std::string TimeText(int32_t msecs)
{
    std::string text = Two(msecs / 3600000) + ":" + Two(msecs / 60000 % 60) + ":" + Two(msecs / 1000 % 60);
    if (const int ms = msecs % 1000) {
        const std::string digits = std::to_string(ms);
        text += "." + std::string(3 - digits.size(), '0') + digits;
    }
    return text;
}

std::string DateText(int32_t dayNumber) { return DateToText(DayNumberToDateTime(dayNumber)); }

// Goes through the engine's currency reader, whose raw value counts ten-thousandths: -12500 splits
// into 1 and 2500 and prints as -1.25.
std::string BcdText(const uint8_t* value)
{
    TExpToken node;
    node.DataType = TEngineDataType::edtBCD;
    node.SetValueSize(BcdValueSize);
    std::memcpy(node.Value.data(), value, BcdValueSize);
    const int64_t raw = ReadBcdCurrency(node).Raw();
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive
    // counterpart does not fit the signed type.
    const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    std::string text = (raw < 0 ? "-" : "") + std::to_string(magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000);
    // The zeros lost by to_string must come back before the trailing ones go: raw 10050 leaves 50,
    // padded to 0050 and trimmed to 005, so 1.005 and not 1.5.
    fraction = std::string(4 - fraction.size(), '0') + fraction;
    // For 0000 nothing is found, and npos + 1 wraps to 0, so the whole fraction is erased and no
    // point is printed.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    if (!fraction.empty())
        text += "." + fraction;
    return text;
}

template <typename T>
T Read(const uint8_t* value)
{
    // Copied rather than cast, since a byte buffer promises no alignment for T; the caller must
    // supply at least sizeof(T) bytes.
    T result;
    std::memcpy(&result, value, sizeof(T));
    return result;
}

// A stored text in UTF-8; a byte the table's code page has no character
// for is damage of the record.
std::string TextOf(TDataCursor& cursor, const TFieldDescriptor& field, const uint8_t* record,
                   const std::string& stored, int codePage)
{
    try {
        return tavix::sys::CodePageToUtf8(stored, codePage);
    } catch (const tavix::sys::EConvertError&) {
        RaiseDamagedValue(cursor.GetDatabaseName(), cursor.TableName, field.FieldName.Get(),
                          TDataCursor::GetBufferRecordNumber(record));
    }
}

// Blobs are opened, read and freed through the cursor; other types are fetched into a fixed buffer
// and formatted by data type. NULL is written unquoted, so a string holding the word NULL looks
// the same in the output.
std::string FieldText(TDataCursor& cursor, const TFieldDescriptor& field, uint8_t* record, int codePage)
{
    if (field.DataType == TEngineDataType::edtBlob) {
        // For a blob the null test is made on the record's own byte at ValueOffset, before
        // anything is opened that would have to be freed.
        if (record[field.ValueOffset] == 0)
            return "NULL";
        int32_t size = 0;
        if (const int16_t code = cursor.OpenBlob(field.FieldNo, record, size, false, false, 1))
            RaiseEngineError(static_cast<uint16_t>(code),
                             EngineErrorContext{.Table = cursor.TableName, .Field = field.FieldName.Get()});
        std::string content(static_cast<size_t>(size), '\0');
        int32_t count = 0;
        // An empty blob skips the read but still reaches FreeBlob, since it was opened as well.
        if (size > 0)
            cursor.GetBlob(field.FieldNo, record, 0, content.data(), size, count, false);
        // Freed before the conversion below, because TextOf can raise and would otherwise leave
        // the blob open.
        cursor.FreeBlob(field.FieldNo, record, false);
        const bool text =
            field.SubType == TEngineSubType::estMemo || field.SubType == TEngineSubType::estFmtMemo;
        return text ? Escaped(TextOf(cursor, field, record, content, codePage))
                    : Hex(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    }
    uint8_t value[256] = {};
    bool isNull = false;
    cursor.GetFieldValue(field.FieldNo, record, isNull, value);
    if (isNull)
        return "NULL";
    switch (field.DataType) {
    case TEngineDataType::edtString:
        // The text ends at the first zero byte or after StoredSize bytes, so a value that fills
        // the field needs no terminator.
        return Escaped(TextOf(
            cursor, field, record,
            std::string(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value), field.StoredSize)),
            codePage));
    case TEngineDataType::edtSmallInt: return std::to_string(Read<int16_t>(value));
    case TEngineDataType::edtWord: return std::to_string(Read<uint16_t>(value));
    case TEngineDataType::edtInteger: return std::to_string(Read<int32_t>(value));
    case TEngineDataType::edtCardinal: return std::to_string(Read<uint32_t>(value));
    case TEngineDataType::edtLargeInt: return std::to_string(Read<int64_t>(value));
    case TEngineDataType::edtFloat:
    case TEngineDataType::edtExtended: return Shortest(Read<double>(value));
    case TEngineDataType::edtBCD: return BcdText(value);
    case TEngineDataType::edtBoolean: return Read<int16_t>(value) != 0 ? "TRUE" : "FALSE";
    case TEngineDataType::edtDate: return DateText(Read<int32_t>(value));
    case TEngineDataType::edtTime: return TimeText(Read<int32_t>(value));
    case TEngineDataType::edtTimeStamp: {
        int32_t day = 0, msecs = 0;
        // A value that cannot be split into day and time is printed as its plain number, so the
        // row is still shown.
        if (!SplitTimeStamp(Read<double>(value), day, msecs))
            return Shortest(Read<double>(value));
        return DateText(day) + " " + TimeText(msecs);
    }
    case TEngineDataType::edtBytes: return Hex(value, field.StoredSize);
    case TEngineDataType::edtVarBytes: {
        const uint16_t length = Read<uint16_t>(value);
        // The first two bytes hold the length, which is capped at the room behind them: with
        // StoredSize 10, a stored length of 500 yields 8 bytes. The test for more than 2 keeps the
        // subtraction from wrapping.
        return Hex(value + 2, std::min<size_t>(length, field.StoredSize > 2 ? field.StoredSize - 2u : 0u));
    }
    // Other types still fill their column, so the values to the right stay under their headers.
    default: return "?";
    }
}

std::string ErrorBlock(const ETarnEngineError& error)
{
    // A damaged-file error's extra text says only where in the table; its
    // message names the table too.
    const bool damage = error.ErrorCode == TARN_HEADERCORRUPT || error.ErrorCode == TARN_FILECORRUPT ||
                        error.ErrorCode == TARN_MEMOCORRUPT || error.ErrorCode == TARN_INDEXCORRUPT;
    // The extra text is preferred where there is one, as it replaces the general message instead
    // of following it.
    std::string text = error.ErrorExtra.empty() || damage ? error.Message() : error.ErrorExtra;
    return "ERROR\t" + std::to_string(error.ErrorCode) + "\t" + Escaped(text);
}

} // namespace

std::vector<std::string> SplitStatements(const std::string& text)
{
    std::vector<std::string> pieces;
    // Declared outside the try so that semicolons found before the tokenizer refuses the text
    // still cut; only what follows the last of them stays in one piece.
    std::vector<size_t> cuts;
    try {
        TExpressionParser tokenizer;
        tokenizer.SetText(text);
        // An end token stops the loop even if the tokenizer is not at the end of the text; the
        // remainder then belongs to the last piece.
        while (tokenizer.NextToken() != TLexTokenKind::lxEnd || !tokenizer.AtTextEnd()) {
            if (tokenizer.TokenIs(TLexTokenKind::lxEnd))
                break;
            if (tokenizer.TokenIs(';'))
                cuts.push_back(tokenizer.TokenOffset());
        }
    } catch (const std::exception&) {
        // Text the tokenizer refuses stays in one piece; preparing it reports
        // the error.
    }
    size_t start = 0;
    for (const size_t cut : cuts) {
        // The semicolon itself is dropped: for a;b the cut is at 1, giving a from 0 up to 1, and
        // the next piece starts at 2.
        pieces.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
    // Whatever follows the last semicolon is a statement too; for a script ending in a semicolon
    // it is empty and removed below.
    pieces.push_back(text.substr(start));
    std::erase_if(pieces, IsBlank);
    return pieces;
}

// Prints the header line even when the result has no rows. Rows go to the stream one at a time, so
// an error in a later row leaves the earlier ones written.
void PrintResult(TDataCursor& cursor, std::ostream& out)
{
    const int codePage = LanguageCodePage(cursor.GetLanguageId());
    std::vector<TFieldDescriptor> fields;
    // Field numbers start at 1, and the upper bound is included.
    for (uint16_t n = 1; n <= cursor.FieldCount; ++n) {
        uint8_t bytes[FieldDescriptorSize];
        cursor.GetFieldDescriptor(n, bytes);
        const TFieldDescriptor field = TFieldDescriptor::FromBytes(bytes);
        if (!field.Hidden)
            fields.push_back(field);
    }
    std::string header;
    for (size_t i = 0; i < fields.size(); ++i)
        header += (i ? "\t" : "") + Escaped(tavix::sys::CodePageToUtf8(fields[i].FieldName.Get(), codePage));
    out << header << "\n";
    std::vector<uint8_t> record(std::max<size_t>(cursor.GetRecordSize(), cursor.RecordBufferSize));
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i)
            line += (i ? "\t" : "") + FieldText(cursor, fields[i], record.data(), codePage);
        out << line << "\n";
    }
}

bool RunSqlScript(TDataSession& session, const std::string& folder, const std::string& text, bool live,
                  std::ostream& out, bool plan)
{
    TDataDirectory& directory = session.OpenDirectory(std::string(), folder);
    // One failed statement makes the answer false for good, though the later ones still run.
    bool allRan = true;
    bool first = true;
    for (const std::string& piece : SplitStatements(text)) {
        // Each statement's block goes out whole as soon as it is done, so a
        // statement that fails, or a run that ends, keeps what came before.
        std::ostringstream block;
        if (!first)
            block << "\n";
        first = false;
        try {
            TLocalQueryStatement statement(directory);
            statement.RequestLive = live;
            statement.Options.RecordPlan = plan;
            statement.SetMaxRowCount(-1);
            statement.Prepare(TLocalQueryStatement::SqlTextFromUtf8(piece, 0));
            TDataCursor* result = statement.Execute();
            // A select that yields no cursor is reported with an OK line, like the other statement
            // kinds.
            if (statement.StatementKind == TStatementKind::skSelect && result)
                PrintResult(*result, block);
            else
                block << "OK\t" << statement.RowsAffected << "\n";
            if (plan)
                for (const auto& query : statement.Queries)
                    if (query->Plan.Ran())
                        block << query->Plan.Text();
        } catch (const ETarnEngineError& error) {
            // The block may already hold a header and rows when the error strikes; the ERROR line
            // then follows them.
            block << ErrorBlock(error) << "\n";
            allRan = false;
        }
        out << block.str() << std::flush;
    }
    // By now each statement made on this directory has been destroyed, as it lived inside one pass
    // of the loop.
    session.CloseDirectory(&directory);
    return allRan;
}

} // namespace tarnctl
