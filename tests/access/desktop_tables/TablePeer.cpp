/*
 * Forks a child process that opens the table on its own, then drives it over two pipes: one line
 * per command, one line back per reply. Ask writes a line and blocks until the answer comes; the
 * child loops in Serve, passes each line to Run and turns an exception into an "error:" reply. The
 * child speaks first, with the result of opening the table, and the constructor reads that line so
 * that later replies stay paired with their commands.
 */
#include "access/desktop_tables/TablePeer.h"

#include "platform/access/bde/Session.h"
#include "platform/access/bde/Table.h"
#include "platform/db/Field.h"
#include "platform/sys/DateTime.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tavix::test {
namespace {

using tavix::access::bde::TDatabase;
using tavix::access::bde::TSession;
using tavix::access::bde::TTable;

// Reads byte by byte so that nothing after the newline is taken from the pipe and lost to the next
// call. If the pipe ends or fails before any byte, the caller gets an "error:" line instead of an
// exception.
std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n')
            return line;
        line += c;
    }
    return line.empty() ? "error: the peer ended" : line;
}

void WriteLine(int fd, std::string line) {
    // An exception's message may hold line breaks; sent as they are, the rest would be read as the
    // reply to the next command.
    for (char& c : line)
        if (c == '\n') c = ' ';
    line += '\n';
    // write may take only part of the line, so the loop goes on from the bytes already sent.
    for (size_t done = 0; done < line.size();) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

// "NAME=Ann;CITY=Oslo": each field set as text; "<null>" clears it.
void SetFields(TTable& table, const std::string& assignments) {
    std::stringstream in(assignments);
    std::string pair;
    while (std::getline(in, pair, ';')) {
        // Only the first '=' divides the pair, so a value may hold more of them, but never a ';'.
        const size_t eq = pair.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error("no '=' in '" + pair + "'");
        tavix::db::TField* field = table.FieldByName(pair.substr(0, eq));
        const std::string value = pair.substr(eq + 1);
        if (value == "<null>")
            field->Clear();
        else if (value.size() == 9 && value[0] == '@')   // "@YYYYMMDD": a date, whatever the locale
            field->SetAsDateTime(tavix::sys::EncodeDate(std::stoi(value.substr(1, 4)), std::stoi(value.substr(5, 2)),
                                                        std::stoi(value.substr(7, 2))));
        else
            field->SetAsString(value);
    }
}

std::string Run(TTable& table, const std::string& line) {
    std::stringstream in(line);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in >> std::ws, rest);
    // Takes the row off the front of rest and moves the table there: "2 Name=Bea" goes to record 2
    // and leaves "Name=Bea", while a bare "3" leaves nothing.
    auto row = [&] {
        const int n = std::stoi(rest);
        table.SetRecNo(n);
        rest = rest.substr(rest.find(' ') == std::string::npos ? rest.size() : rest.find(' ') + 1);
    };
    if (verb == "append") {
        table.Append();
        SetFields(table, rest);
        table.Post();
    } else if (verb == "edit" || verb == "set") {
        row();
        table.Edit();
        SetFields(table, rest);
        // After "edit" the record stays in edit between commands, until a later "post" or
        // "cancel".
        if (verb == "set")
            table.Post();
    } else if (verb == "post") {
        table.Post();
    } else if (verb == "cancel") {
        table.Cancel();
    } else if (verb == "delete") {
        row();
        table.Delete();
    } else if (verb == "get") {
        row();
        tavix::db::TField* field = table.FieldByName(rest);
        return "ok " + (field->IsNull() ? std::string("<null>") : field->AsString());
    } else if (verb == "count") {
        return "ok " + std::to_string(table.RecordCount());
    } else if (verb == "refresh") {
        table.Close();
        table.Open();
    } else {
        throw std::runtime_error("unknown command '" + verb + "'");
    }
    return "ok";
}

// Runs only in the child and leaves by _exit, so the forked copy neither goes on with the tests
// nor runs the test program's exit handlers.
[[noreturn]] void Serve(const std::string& folder, const std::string& tableName, int in, int out) {
    try {
        TSession session;
        TDatabase database(session);
        database.DatabaseName = folder;
        TTable table(database);
        table.SetTableName(tableName);
        table.Open();
        WriteLine(out, "ok");
        for (;;) {
            const std::string line = ReadLine(in);
            if (line == "quit" || line.rfind("error:", 0) == 0)
                break;
            // A refused command is answered and the loop goes on, so a test can still send
            // "cancel" on the same open table.
            try {
                WriteLine(out, Run(table, line));
            } catch (const std::exception& e) {
                WriteLine(out, std::string("error: ") + e.what());
            }
        }
        table.Close();
    } catch (const std::exception& e) {
        WriteLine(out, std::string("error: ") + e.what());
    }
    ::_exit(0);
}

} // namespace

TablePeer::TablePeer(const std::string& folder, const std::string& table) {
    // A peer that died must show as an error reply, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0)
        throw std::runtime_error("no pipes for the peer");
    // Output still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot start the peer");
    if (pid_ == 0) {
        ::close(down[1]);
        ::close(up[0]);
        Serve(folder, table, down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    const std::string opened = ReadLine(from_);
    if (opened != "ok")
        throw std::runtime_error("the peer could not open " + table + ": " + opened);
}

TablePeer::~TablePeer() {
    if (pid_ > 0) {
        WriteLine(to_, "quit");
        ::waitpid(pid_, nullptr, 0);
    }
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
}

std::string TablePeer::Ask(const std::string& command) {
    WriteLine(to_, command);
    return ReadLine(from_);
}

void TablePeer::Kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Tells the destructor that the child is already reaped; the pipes stay open until then.
    pid_ = -1;
}

} // namespace tavix::test
