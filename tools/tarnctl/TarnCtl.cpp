// tarnctl: a command-line tool over the Tarn engine for tests and for people
// looking at table folders: create a table from an INI definition, list a
// folder's tables, show a table's data header (text or JSON), append CSV rows
// to a table, dump its records as CSV, or run commands from standard input step
// by step (for tests driving several processes). A table password is read from
// standard input only and never printed.
#include "CsvRecords.h"
#include "DefinitionFile.h"
#include "RunCommands.h"
#include "SqlScript.h"

#include "isam/base/LocaleTable.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/Engine.h"
#include "isam/engine/TablePassword.h"
#include "isam/base/ETarnEngineError.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/TempFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tarn;

// Matches the command line against the exact shape of each command, then runs one command on one
// session between StartEngine and StopEngine. Commands reach tables through a directory opened on
// the path DatabasePath makes; header, append and dump also install TStdinPassword, so the engine
// can ask for a password while it opens the table. Results go to standard output, while errors and
// the count of appended records go to standard error, which keeps piped output free of them.
// Exceptions a command lets through end in main, which turns them into a message and an exit code.
constexpr int ExitOk = 0;
constexpr int ExitEngineError = 1;
// Also answered by create and append when their input file cannot be read, before a table is
// touched; sql answers ExitEngineError for its script.
constexpr int ExitUsage = 2;

const char Usage[] =
    "usage: tarnctl create DIR TABLE DEFINITION.ini\n"
    "       tarnctl list DIR\n"
    "       tarnctl header DIR TABLE [--json]\n"
    "       tarnctl append DIR TABLE CSV\n"
    "       tarnctl dump DIR TABLE [--index NAME]\n"
    "       tarnctl run DIR TABLE   (commands on standard input, one per line)\n"
    "       tarnctl sql [--live] [--plan] DIR FILE\n"
    "An encrypted table's password is read from the first line of standard input.\n"
    "Blobs other than memos are written and read as hexadecimal digits; a column of\n"
    "the auto-increment field gives each appended record its number.\n";

// One line of standard input, without its line end; empty at its end.
std::string ReadPasswordLine()
{
    std::string line;
    std::getline(std::cin, line);
    // getline removes only the LF, so the CR of a CRLF line would otherwise count as part of the
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The password handler: standard input is asked once; the session then knows
// the password or the open gives up.
struct TStdinPassword {
    // Set at the first request and never reset, so one object reads at most one line.
    bool Asked = false;
    TDataSession* Session = nullptr;

    // Static, since the handler is a pair of an object pointer and a function; owner must be a
    // TStdinPassword whose Session is set.
    static bool Ask(void* owner, TDataCursor&)
    {
        auto* self = static_cast<TStdinPassword*>(owner);
        // Being asked again means the password given did not open the table. Answering false ends
        // the attempt instead of taking another line of input.
        if (self->Asked)
            return false;
        self->Asked = true;
        std::string password = ReadPasswordLine();
        self->Session->AddPassword(password);
        // Must follow AddPassword, which needs the text intact; it overwrites this local copy
        // before the string's memory is released.
        WipeSecret(password.data(), password.size());
        return true;
    }
};

// Returns the text with its quotes. Bytes from 0x20 up, other than the quote and the backslash,
// pass unchanged, so UTF-8 input stays UTF-8.
std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass for
            // control characters without the cast.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string NumberText(double value)
{
    char text[64];
    // 17 significant digits are enough to read back the same double, at the price of forms like
    // 0.10000000000000001 for 0.1.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// One header value in both output forms. Json is a finished JSON value, already quoted if it is a
// string, and must not be escaped again; Text is printed as it stands.
struct THeaderItem {
    std::string Name;
    std::string Json;
    std::string Text;
};

// Builds the one list that both output forms walk, so a value added here appears in the text and
// in the JSON, in the same order.
std::vector<THeaderItem> HeaderItems(const TDataFileHeader& header)
{
    auto number = [](const std::string& name, int64_t value) {
        return THeaderItem{name, std::to_string(value), std::to_string(value)};
    };
    std::vector<THeaderItem> items;
    items.push_back(number("ChangeCount", header.ChangeCount));
    items.push_back(number("BlobBlockSize", header.BlobBlockSize));
    items.push_back(number("FileVersion", header.FileVersion));
    items.push_back(number("FreeRecordHead", header.FreeRecordHead));
    items.push_back(number("NextRecordNo", header.NextRecordNo));
    items.push_back(number("LastAutoInc", header.LastAutoInc));
    items.push_back(number("RecordSize", header.RecordSize));
    items.push_back(number("FieldCount", header.FieldCount));
    items.push_back(number("BlobFieldCount", header.BlobFieldCount));
    items.push_back({"LastUpdated", NumberText(header.LastUpdated), NumberText(header.LastUpdated)});
    items.push_back(number("Encrypted", header.Encrypted));
    items.push_back(number("LanguageId", header.LanguageId));
    items.push_back(number("SortId", header.SortId));
    if (header.Encrypted) {
        // Scrambled on disk: not shown, like the password.
        items.push_back({"TableDescription", "null", "(scrambled)"});
    } else {
        // A language without a code page falls back to 1252, and characters that cannot be
        // converted are substituted, so that an odd description does not stop the other values
        // from being shown.
        const std::string description =
            tavix::sys::CodePageToUtf8(header.TableDescription.Get(), LanguageCodePage(header.LanguageId) > 0 ? LanguageCodePage(header.LanguageId) : 1252,
                                       tavix::sys::TUnmappable::umSubstitute);
        items.push_back({"TableDescription", JsonText(description), description});
    }
    // Only the length is looked at; the stored password bytes go into neither form, which just say
    // that there is one.
    const bool passwordSet = header.TablePassword.Length != 0;
    items.push_back({"TablePasswordSet", passwordSet ? "true" : "false", passwordSet ? "yes" : "no"});
    items.push_back({"TablePassword", passwordSet ? "\"scrambled\"" : "null", passwordSet ? "scrambled" : "none"});
    items.push_back(number("UserMajorVersion", header.UserMajorVersion));
    items.push_back(number("UserMinorVersion", header.UserMinorVersion));
    items.push_back(number("HeaderDirty", header.HeaderDirty));
    items.push_back(number("LastBlobId", header.LastBlobId));
    items.push_back(number("WriterVersion", header.WriterVersion));
    // Not a header field but derived from the next number to be given out: 1 means 0 records, 101
    // means 100. Widening first makes the subtraction signed, and FreeRecordHead plays no part in
    // it.
    items.push_back(number("RecordCount", int64_t{header.NextRecordNo} - 1));
    return items;
}

// Ends the folder with a separator unless it has one of either kind: data becomes data/, while
// data/ stays as it is. An empty folder becomes a single slash.
std::string DatabasePath(const std::string& folder)
{
    std::string path = folder;
    if (path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += '/';
    return path;
}

int Create(TDataSession& session, const std::string& folder, const std::string& table, const std::string& defFile)
{
    TTableDefinition definition;
    // A definition that cannot be read ends the command here, before the directory is opened, so
    // nothing has been created yet.
    try {
        definition = tarnctl::ReadDefinitionFile(defFile);
    } catch (const std::exception& error) {
        std::cerr << "tarnctl: " << defFile << ": " << error.what() << "\n";
        return ExitUsage;
    }
    // Standard input is read only for an encrypted definition; otherwise the command never waits
    // for a line.
    if (definition.Encrypted)
        definition.Password = ReadPasswordLine();
    TDataDirectory& directory = session.OpenDirectory(folder, DatabasePath(folder));
    TDataCursor cursor(directory);
    cursor.SetTableName(table);
    cursor.SetExclusive(true);
    // The table name and exclusive use are set beforehand, as this call acts on them. The
    // definition is moved from and must not be used afterwards.
    cursor.CreateTable(std::move(definition));
    return ExitOk;
}

int List(TDataSession& session, const std::string& folder)
{
    TDataDirectory& directory = session.OpenDirectory(folder, DatabasePath(folder));
    std::vector<std::string> names;
    directory.GetTableNames(names);
    // Sorted by byte value, so the output does not depend on the order the directory gives;
    // capitals come before small letters.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        std::cout << name << "\n";
    return ExitOk;
}

// Asks the cursor for the data header without calling OpenCursor itself, and so does not use
// TOpenTable.
int Header(TDataSession& session, const std::string& folder, const std::string& table, bool json)
{
    TDataDirectory& directory = session.OpenDirectory(folder, DatabasePath(folder));
    TDataCursor cursor(directory);
    TStdinPassword password{.Session = &session};
    cursor.SetTableName(table);
    // Installed before GetDataHeader, so that an encrypted table can ask for its password during
    // that call.
    cursor.SetPasswordHandler({&password, &TStdinPassword::Ask});
    const std::vector<THeaderItem> items = HeaderItems(cursor.GetDataHeader());
    if (json) {
        std::string out = "{";
        for (size_t i = 0; i < items.size(); ++i)
            out += (i ? ", " : "") + JsonText(items[i].Name) + ": " + items[i].Json;
        std::cout << out << "}\n";
    } else {
        // Values start in column 21: TableDescription has 16 characters and gets 4 spaces. A name
        // of 20 or more still gets one, so it never runs into its value.
        for (const THeaderItem& item : items)
            std::cout << item.Name << std::string(item.Name.size() < 20 ? 20 - item.Name.size() : 1, ' ')
                      << item.Text << "\n";
    }
    return ExitOk;
}

// An open cursor on the table, asking standard input for a password.
struct TOpenTable {
    // The name and the handler must be in place before OpenCursor, which is where the password is
    // asked for. The cursor is given the address of Password, so the object has to stay where it
    // was built.
    TOpenTable(TDataSession& session, const std::string& folder, const std::string& table)
        : Password{.Session = &session}, Cursor(session.OpenDirectory(folder, DatabasePath(folder)))
    {
        Cursor.SetTableName(table);
        Cursor.SetPasswordHandler({&Password, &TStdinPassword::Ask});
        Cursor.OpenCursor();
    }
    // Declared before Cursor, so it is built first and destroyed last; the handler's pointer stays
    // valid for the cursor's whole life.
    TStdinPassword Password;
    TDataCursor Cursor;
};

int Append(TDataSession& session, const std::string& folder, const std::string& table, const std::string& csvFile)
{
    // Binary mode hands the bytes and line ends to AppendCsv unchanged on platforms that would
    // translate them.
    std::ifstream in(csvFile, std::ios::binary);
    if (!in) {
        std::cerr << "tarnctl: " << csvFile << ": cannot be read\n";
        return ExitUsage;
    }
    TOpenTable open(session, folder, table);
    int added = 0;
    try {
        added = tarnctl::AppendCsv(open.Cursor, in);
    } catch (const std::runtime_error& error) {
        // Caught here rather than in main so that the message can name the CSV file; exceptions of
        // other types go on to main.
        std::cerr << "tarnctl: " << csvFile << ": " << error.what() << "\n";
        return ExitEngineError;
    }
    std::cerr << added << " records appended\n";
    return ExitOk;
}

int Dump(TDataSession& session, const std::string& folder, const std::string& table, const std::string& index)
{
    TOpenTable open(session, folder, table);
    // Without --index the name is empty.
    open.Cursor.SetIndexName(index);
    // The dump is collected in memory and printed only when complete, so an error halfway leaves
    // standard output empty; a large table needs room for all of its text.
    std::ostringstream out;
    tarnctl::DumpCsv(open.Cursor, out);
    std::cout << out.str();
    return ExitOk;
}

// Runs the file's statements; result tables go to a private folder that
// goes with the run.
int Sql(TDataSession& session, const std::string& folder, const std::string& sqlFile, bool live, bool plan)
{
    std::ifstream in(sqlFile, std::ios::binary);
    if (!in) {
        std::cerr << "tarnctl: " << sqlFile << ": cannot be read\n";
        return ExitEngineError;
    }
    std::ostringstream text;
    // Takes the file as it is, in one go. An empty file leaves an empty text, which holds no
    // statements, so the run prints nothing and ends with ExitOk.
    text << in.rdbuf();
    if (in.bad()) {
        std::cerr << "tarnctl: " << sqlFile << ": cannot be read\n";
        return ExitEngineError;
    }
    // Removes its folder when it goes out of scope, so it has to outlive the statements that put
    // their result tables there.
    tavix::sys::TempFolder results;
    session.SetPrivateDirectory(results.Path());
    // Each statement's result is printed as it finishes: an error that ends
    // the run later does not take the earlier results with it.
    tarnctl::RunSqlScript(session, DatabasePath(folder), text.str(), live, std::cout, plan);
    // Called while the folder still exists, so that the session lets go of its directories before
    // the folder is removed.
    session.FreeDirectories();
    // A statement's engine error shows only as an ERROR block in the output; the exit code stays 0
    // even if each statement failed.
    return ExitOk;
}

} // namespace

// Answers ExitUsage before the engine is started when no command fits. Argument counts must match
// exactly, so a surplus argument prints the usage too.
int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string command = args.empty() ? std::string() : args[0];
    const bool create = command == "create" && args.size() == 4;
    const bool list = command == "list" && args.size() == 2;
    const bool header = command == "header" && (args.size() == 3 || (args.size() == 4 && args[3] == "--json"));
    const bool append = command == "append" && args.size() == 4;
    const bool dump = command == "dump" && (args.size() == 3 || (args.size() == 5 && args[3] == "--index"));
    const bool run = command == "run" && args.size() == 3;
    // sql's options, in either order, before the folder and the file.
    size_t sqlOptions = 0;
    bool live = false, plan = false;
    // The last two arguments are never taken as options, as they are the folder and the file. For
    // sql --live D F the size is 4: i = 1 is read as an option, and i = 2 ends the loop.
    for (size_t i = 1; command == "sql" && i + 2 < args.size(); ++i) {
        // Any other word binds to plan as well, but the test below breaks off before it is set.
        bool& option = args[i] == "--live" ? live : plan;
        // A repeated option stops the loop uncounted: sql --live --live D F has 5 arguments and
        // one counted option, so the check for 3 + 1 fails and the usage is printed.
        if ((args[i] != "--live" && args[i] != "--plan") || option)
            break;
        option = true;
        ++sqlOptions;
    }
    const bool sql = command == "sql" && args.size() == 3 + sqlOptions;
    if (!create && !list && !header && !append && !dump && !run && !sql) {
        std::cerr << Usage;
        return ExitUsage;
    }
    int result = ExitOk;
    // Comes before the session is built; StopEngine below is its counterpart.
    StartEngine();
    try {
        // Lives inside the try, so it is destroyed before StopEngine whether the command returns
        // or throws.
        TDataSession session;
        // The final else means header without testing for it. A new command needs its flag in the
        // usage check above and its own branch ahead of that else.
        if (create)
            result = Create(session, args[1], args[2], args[3]);
        else if (list)
            result = List(session, args[1]);
        else if (append)
            result = Append(session, args[1], args[2], args[3]);
        else if (run)
            result = tarnctl::RunCommands(session, args[1], args[2]);
        else if (sql)
            result = Sql(session, args[1 + sqlOptions], args[2 + sqlOptions], live, plan);
        else if (dump)
            result = Dump(session, args[1], args[2], args.size() == 5 ? args[4] : std::string());
        else
            result = Header(session, args[1], args[2], args.size() == 4);
    } catch (const ETarnEngineError& error) {
        // Engine errors are caught ahead of std::exception so that their Message() is printed
        // rather than what().
        std::cerr << "tarnctl: " << error.Message() << "\n";
        result = ExitEngineError;
    } catch (const std::exception& error) {
        std::cerr << "tarnctl: " << error.what() << "\n";
        result = ExitEngineError;
    }
    // Reached after success and after either handler, since those only set the result and do not
    // return.
    StopEngine();
    return result;
}
