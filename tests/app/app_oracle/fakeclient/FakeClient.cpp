// The tests' stand-in for the Oracle client library: built under a client
// soname, it answers the OCI calls the binding makes, writes each call (and
// each bound value at execute time) to a log, and serves scripted columns,
// rows and errors. The tests drive it through the fakeoci_ functions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ub1 = std::uint8_t;
using sb1 = std::int8_t;
using ub2 = std::uint16_t;
using sb2 = std::int16_t;
using ub4 = std::uint32_t;
using sb4 = std::int32_t;
using sword = int;
using OraText = unsigned char;

// These are the values the entry points answer. NoData comes only from a fetch that filled fewer
// rows than it was asked for.
constexpr sword Success = 0, Failure = -1, NoData = 100;

// One scripted result column. OCIParamGet hands out a pointer to it as the parameter handle, and
// OCIAttrGet casts that pointer back, so the script keeps ownership and the caller has nothing to
// free.
struct Column {
    std::string Name;
    ub2 Type = 1;
    ub2 Size = 0;
    sb2 Precision = 0;
    sb1 Scale = 0;
};

// An answer chosen by finding Match inside the statement text. It carries either columns and rows
// or, with Fails set, an error code and message.
struct Script {
    std::string Match;
    std::vector<Column> Columns;
    std::vector<std::vector<std::string>> Rows; // "\\N" is NULL
    bool Fails = false;
    int Code = 0;
    std::string Message;
};

struct ErrorHandle {
    int Code = 0;
    std::string Message;
};

// Value and Indicator are the caller's own addresses, not copies. They are read only when the
// statement executes, so the caller's buffers must live until then and the log shows what they
// hold at that moment.
struct Bind {
    std::string Name;
    const unsigned char* Value;
    sb4 Size;
    ub2 Type;
    const sb2* Indicator;
};

// The caller's arrays for one output column. Row n of a fetch goes to Value plus n times Width,
// and to element n of Indicators and Lengths.
struct Define {
    ub4 Position;
    unsigned char* Value;
    sb4 Width;
    ub2 Type;
    sb2* Indicators;
    ub2* Lengths;
};

// Carries one statement from prepare to release. Execute sets Result and rewinds NextRow, each
// fetch moves NextRow on, and OCIAttrGet reads the counts back. Fetched is the size of the last
// fetch, not a running total. Result points into the shared script list, so scripts have to be
// added before the execute: growing that list may move its elements.
struct Statement {
    std::string Text;
    const Script* Result = nullptr;
    std::vector<Bind> Binds;
    std::vector<Define> Defines;
    size_t NextRow = 0;
    ub4 Fetched = 0;
    ub4 RowCount = 0;
};

struct State {
    std::vector<Script> Scripts;
    std::vector<std::string> Log;
    bool LogonFails = false;
    int LogonCode = 0;
    std::string LogonMessage;
    std::string Joined;
};

// The state is built on the first call and shared by the fakeoci_ functions and the OCI entry
// points alike.
State& Fake()
{
    static State state;
    return state;
}

void Record(const std::string& line)
{
    Fake().Log.push_back(line);
}

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty part. The
// result therefore has at least one element, which lets callers read the first without a check.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Only ASCII letters change; bytes of multi-byte characters pass through as they are.
std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// Skips leading blanks and opening brackets, then compares the next eight characters by prefix:
// "(select 1" becomes "SELECT 1" and answers 1. A text that starts with anything else, a comment
// included, answers 0.
ub2 StatementType(const std::string& text)
{
    size_t i = text.find_first_not_of(" \t\r\n(");
    const std::string word = Upper(text.substr(i == std::string::npos ? text.size() : i, 8));
    static const std::pair<const char*, ub2> types[] = {{"SELECT", 1}, {"WITH", 1},   {"UPDATE", 2}, {"DELETE", 3},
                                                        {"INSERT", 4}, {"CREATE", 5}, {"DROP", 6},   {"ALTER", 7},
                                                        {"BEGIN", 8},  {"DECLARE", 9}};
    for (const auto& [keyword, type] : types)
        if (word.rfind(keyword, 0) == 0)
            return type;
    return 0;
}

// The first script that matches wins, in the order they were added, so a narrow match has to be
// registered before a broad one.
const Script* FindScript(const std::string& text)
{
    for (const Script& script : Fake().Scripts)
        if (text.find(script.Match) != std::string::npos)
            return &script;
    return nullptr;
}

std::string BoundValue(const Bind& bind)
{
    // The indicator is looked at first, so the value buffer of a NULL is never read.
    if (bind.Indicator && *bind.Indicator == -1)
        return "NULL";
    switch (bind.Type) {
    case 3: {
        std::int64_t value = 0;
        // An integer is read as eight bytes when the bind says so, and as four bytes for every
        // other size.
        if (bind.Size == 8)
            std::memcpy(&value, bind.Value, 8);
        else {
            std::int32_t small = 0;
            std::memcpy(&small, bind.Value, 4);
            value = small;
        }
        return std::to_string(value);
    }
    case 4: {
        double value = 0;
        std::memcpy(&value, bind.Value, 8);
        char text[64];
        // Seventeen significant digits tell any two doubles apart, at the price of long texts: 0.1
        // is logged as 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    }
    case 12: {
        char text[64];
        const unsigned char* d = bind.Value;
        // Century and year are stored plus 100, and hour, minute and second plus 1. The bytes 120,
        // 124, 3, 5, 14, 31, 1 give 2024-03-05 13:30:00.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", (d[0] - 100) * 100 + (d[1] - 100), d[2],
                      d[3], d[4] - 1, d[5] - 1, d[6] - 1);
        return text;
    }
    // For these types only the bound size is logged, not the content.
    case 23:
    case 24: return "bytes:" + std::to_string(bind.Size);
    // Type 5 is read up to its terminating zero and ignores Size; the default branch below takes
    // exactly Size bytes and needs no terminator.
    case 5: return "'" + std::string(reinterpret_cast<const char*>(bind.Value)) + "'";
    default: return "'" + std::string(reinterpret_cast<const char*>(bind.Value), size_t(bind.Size)) + "'";
    }
}

// Leaves the error in the caller's handle, where OCIErrorGet picks it up. A later success does not
// clear it.
sword Fail(void* error, int code, const std::string& message)
{
    auto* handle = static_cast<ErrorHandle*>(error);
    handle->Code = code;
    handle->Message = message;
    return Failure;
}

} // namespace

extern "C" {

// ---- Driving the fake ----

void fakeoci_reset()
{
    // Drops scripts, log and logon failure together. A statement executed earlier still points
    // into the old scripts, so release it before the reset.
    Fake() = State();
}

// columns: "NAME:type[:size[:precision[:scale]]]" joined by ';' (type: an
// internal type code); rows: lines of tab-separated values, "\N" for NULL.
// A statement that returns no rows uses the first line as its row count.
void fakeoci_script(const char* match, const char* columns, const char* rows)
{
    Script script;
    script.Match = match;
    // Split would turn an empty text into one nameless column, hence the check.
    if (*columns)
        for (const std::string& spec : Split(columns, ';')) {
            std::vector<std::string> parts = Split(spec, ':');
            Column column;
            column.Name = parts[0];
            // Defaults apply only to parts missing at the end: "ID" alone gets type 1 and size 30.
            // A part left empty counts as zero, so "ID:2::10" has size 0 and precision 10.
            column.Type = ub2(parts.size() > 1 ? std::atoi(parts[1].c_str()) : 1);
            column.Size = ub2(parts.size() > 2 ? std::atoi(parts[2].c_str()) : 30);
            column.Precision = sb2(parts.size() > 3 ? std::atoi(parts[3].c_str()) : 0);
            column.Scale = sb1(parts.size() > 4 ? std::atoi(parts[4].c_str()) : 0);
            script.Columns.push_back(column);
        }
    // An empty text means no rows at all. A line break at the end of the text would add one more
    // row holding a single empty value.
    if (*rows)
        for (const std::string& line : Split(rows, '\n'))
            script.Rows.push_back(Split(line, '\t'));
    Fake().Scripts.push_back(script);
}

// Failures share the list with the ordinary scripts, so one added after another script that
// matches the same statement is not reached.
void fakeoci_fail(const char* match, int code, const char* message)
{
    Script script;
    script.Match = match;
    script.Fails = true;
    script.Code = code;
    script.Message = message;
    Fake().Scripts.push_back(script);
}

// The failure holds for every logon until fakeoci_reset.
void fakeoci_fail_logon(int code, const char* message)
{
    Fake().LogonFails = true;
    Fake().LogonCode = code;
    Fake().LogonMessage = message;
}

const char* fakeoci_log()
{
    std::string joined;
    // The separator also follows the last line, so splitting the log on it leaves an empty piece
    // at the end.
    for (const std::string& line : Fake().Log)
        joined += line + "\x1e"; // statements hold line breaks
    // The text is kept in the state because the caller gets a bare pointer. It stays valid until
    // the next fakeoci_log or fakeoci_reset.
    Fake().Joined = joined;
    return Fake().Joined.c_str();
}

// ---- The OCI entry points ----

sword OCIEnvNlsCreate(void** envhpp, ub4, void*, void*, void*, void*, size_t, void**, ub2 charset, ub2)
{
    *envhpp = new int(0);
    Record("environment charset=" + std::to_string(charset));
    return Success;
}

sword OCIHandleAlloc(const void*, void** hndlpp, ub4 type, size_t, void**)
{
    // Error handles are the only kind allocated here; for another type the caller's pointer is
    // left untouched.
    if (type != 2)
        return Failure;
    *hndlpp = new ErrorHandle;
    return Success;
}

sword OCIHandleFree(void* hndlp, ub4 type)
{
    // The handle arrives as a bare pointer, so the type alone decides which delete runs and must
    // match what was allocated. Type 1 is the environment from OCIEnvNlsCreate.
    if (type == 2)
        delete static_cast<ErrorHandle*>(hndlp);
    else if (type == 1)
        delete static_cast<int*>(hndlp);
    return Success;
}

sword OCIDescriptorFree(void*, ub4)
{
    // Parameter handles are columns owned by their script, so there is nothing to free.
    return Success;
}

sword OCILogon2(void*, void* errhp, void** svchp, const OraText* username, ub4 unameLen, const OraText*,
                ub4 passwdLen, const OraText* dbname, ub4 dbnameLen, ub4)
{
    const std::string user(reinterpret_cast<const char*>(username), unameLen);
    const std::string database(reinterpret_cast<const char*>(dbname), dbnameLen);
    // The attempt is logged before the failure check, so a refused logon shows too. Only the
    // presence of a password is written, not its text.
    Record("logon " + user + "@" + database + " password=" + (passwdLen ? "given" : "none"));
    if (Fake().LogonFails)
        return Fail(errhp, Fake().LogonCode, Fake().LogonMessage);
    *svchp = new int(1);
    return Success;
}

sword OCILogoff(void* svchp, void*)
{
    Record("logoff");
    delete static_cast<int*>(svchp);
    return Success;
}

sword OCIErrorGet(void* hndlp, ub4, OraText*, sb4* errcodep, OraText* bufp, ub4 bufsiz, ub4)
{
    auto* handle = static_cast<ErrorHandle*>(hndlp);
    *errcodep = handle->Code;
    // The message gets a line break at its end, and is cut to fit bufsiz with its terminator.
    std::snprintf(reinterpret_cast<char*>(bufp), bufsiz, "%s\n", handle->Message.c_str());
    return Success;
}

sword OCIStmtPrepare2(void*, void** stmtp, void*, const OraText* stmt, ub4 stmtLen, const OraText*, ub4, ub4, ub4)
{
    // The caller owns the statement from here until OCIStmtRelease deletes it.
    auto* statement = new Statement;
    statement->Text.assign(reinterpret_cast<const char*>(stmt), stmtLen);
    Record("prepare " + statement->Text);
    *stmtp = statement;
    return Success;
}

sword OCIStmtRelease(void* stmtp, void*, const OraText*, ub4, ub4)
{
    delete static_cast<Statement*>(stmtp);
    return Success;
}

sword OCIBindByName(void* stmtp, void** bindp, void*, const OraText* placeholder, sb4 placehLen, void* valuep,
                    sb4 valueSize, ub2 dty, void* indp, ub2*, ub2*, ub4, ub4*, ub4)
{
    auto* statement = static_cast<Statement*>(stmtp);
    const std::string name(reinterpret_cast<const char*>(placeholder), size_t(placehLen));
    // Binding a name again, in any letter case, replaces the earlier entry, so execute logs one
    // line per name with the latest buffer.
    for (Bind& bind : statement->Binds)
        if (Upper(bind.Name) == Upper(name)) {
            bind = Bind{name, static_cast<const unsigned char*>(valuep), valueSize, dty, static_cast<sb2*>(indp)};
            *bindp = &bind;
            return Success;
        }
    statement->Binds.push_back(
        Bind{name, static_cast<const unsigned char*>(valuep), valueSize, dty, static_cast<sb2*>(indp)});
    *bindp = nullptr;
    return Success;
}

sword OCIStmtExecute(void*, void* stmtp, void* errhp, ub4 iters, ub4, const void*, void*, ub4 mode)
{
    auto* statement = static_cast<Statement*>(stmtp);
    // This mode bit asks for the columns only. The bound values are then neither read nor logged,
    // and the row count stays as it was.
    const bool describeOnly = (mode & 0x10) != 0;
    if (!describeOnly)
        for (const Bind& bind : statement->Binds)
            Record("bind " + bind.Name + " " + std::to_string(bind.Type) + " " + BoundValue(bind));
    Record(std::string(describeOnly ? "describe " : "execute ") + statement->Text + " iters=" + std::to_string(iters));
    const Script* script = FindScript(statement->Text);
    // A scripted failure also hits a describe. It returns before Result changes, so the statement
    // keeps the outcome of its previous execute.
    if (script && script->Fails)
        return Fail(errhp, script->Code, script->Message);
    // Without a matching script the execute still succeeds, with no columns and no rows.
    statement->Result = script;
    statement->NextRow = 0;
    statement->Fetched = 0;
    // Anything but a query takes its row count from the first cell: rows of "3" report 3 rows.
    // Without a script or rows the count is 1.
    if (!describeOnly && StatementType(statement->Text) != 1)
        statement->RowCount = ub4(script && !script->Rows.empty() ? std::atoi(script->Rows[0][0].c_str()) : 1);
    return Success;
}

sword OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype, void*)
{
    // The handle type decides the cast: 53 is a column from OCIParamGet, and every other value is
    // taken to be a statement.
    if (trghndltyp == 53) {
        const auto* column = static_cast<const Column*>(trgthndlp);
        switch (attrtype) {
        case 2: *static_cast<ub2*>(attributep) = column->Type; break;
        // The name is not copied: the caller gets a pointer into the script's string and its
        // length through sizep, which must not be null here.
        case 4:
            *static_cast<const OraText**>(attributep) = reinterpret_cast<const OraText*>(column->Name.c_str());
            *sizep = ub4(column->Name.size());
            break;
        case 1:
        case 286: *static_cast<ub2*>(attributep) = column->Size; break;
        case 5: *static_cast<sb2*>(attributep) = column->Precision; break;
        case 6: *static_cast<sb1*>(attributep) = column->Scale; break;
        case 7: *static_cast<ub1*>(attributep) = 1; break;
        default: return Failure;
        }
        return Success;
    }
    const auto* statement = static_cast<const Statement*>(trgthndlp);
    switch (attrtype) {
    case 18:
        *static_cast<ub4*>(attributep) = ub4(statement->Result ? statement->Result->Columns.size() : 0);
        return Success;
    case 24: *static_cast<ub2*>(attributep) = StatementType(statement->Text); return Success;
    case 9: *static_cast<ub4*>(attributep) = statement->RowCount; return Success;
    // After a fetch that ends in NoData this tells the caller how many rows of its arrays were
    // filled.
    case 197: *static_cast<ub4*>(attributep) = statement->Fetched; return Success;
    default: return Failure;
    }
}

sword OCIParamGet(const void* hndlp, ub4, void*, void** parmdpp, ub4 pos)
{
    const auto* statement = static_cast<const Statement*>(hndlp);
    // Positions count from 1. Before an execute, or when no script matched, there is no column to
    // give.
    if (!statement->Result || pos < 1 || pos > statement->Result->Columns.size())
        return Failure;
    *parmdpp = const_cast<Column*>(&statement->Result->Columns[pos - 1]);
    return Success;
}

sword OCIDefineByPos(void* stmtp, void** defnp, void*, ub4 position, void* valuep, sb4 valueSize, ub2 dty, void* indp,
                     ub2* rlenp, ub2*, ub4)
{
    auto* statement = static_cast<Statement*>(stmtp);
    Record("define " + std::to_string(position) + " " + std::to_string(dty));
    // Defines stay with the statement for all its fetches, so the arrays must outlive them.
    statement->Defines.push_back(Define{position, static_cast<unsigned char*>(valuep), valueSize, dty,
                                        static_cast<sb2*>(indp), rlenp});
    *defnp = nullptr;
    return Success;
}

sword OCIStmtFetch2(void* stmtp, void*, ub4 nrows, ub2, sb4, ub4)
{
    auto* statement = static_cast<Statement*>(stmtp);
    // Since one branch is a temporary, the expression yields a copy of the rows, which the
    // reference keeps alive until the function ends.
    const auto& rows = statement->Result ? statement->Result->Rows : std::vector<std::vector<std::string>>();
    ub4 count = 0;
    // Each call goes on where the last one stopped. Five rows fetched two at a time give 2, 2 and
    // 1, and only the third call returns NoData.
    for (; count < nrows && statement->NextRow < rows.size(); ++count, ++statement->NextRow) {
        const auto& row = rows[statement->NextRow];
        for (const Define& define : statement->Defines) {
            // A row shorter than the defined position reads as NULL there.
            const std::string value = define.Position <= row.size() ? row[define.Position - 1] : "\\N";
            unsigned char* cell = define.Value + size_t(define.Width) * count;
            if (value == "\\N") {
                // For a NULL only the indicator is written; the cell and its length keep what they
                // held before.
                define.Indicators[count] = -1;
                continue;
            }
            define.Indicators[count] = 0;
            // Type 5 keeps one byte for its terminator, so a width of 10 holds 9 characters.
            // Longer values are cut without an error, and the stored length leaves the terminator
            // out.
            const size_t length = std::min(value.size(), size_t(define.Width) - (define.Type == 5 ? 1 : 0));
            // The scripted text is copied as it stands whatever the define type; nothing is
            // converted to a number or date.
            std::memcpy(cell, value.data(), length);
            if (define.Type == 5)
                cell[length] = 0;
            define.Lengths[count] = ub2(length);
        }
    }
    statement->Fetched = count;
    Record("fetch " + std::to_string(nrows) + " -> " + std::to_string(count));
    // NoData can come with rows: the caller has to take the Fetched count before it stops.
    return count < nrows ? NoData : Success;
}

sword OCITransCommit(void*, void*, ub4)
{
    Record("commit");
    return Success;
}

sword OCITransRollback(void*, void*, ub4)
{
    Record("rollback");
    return Success;
}

} // extern "C"
