// The commands of tarnctl's scripted mode: session settings, opening the
// table, record and read locks (with the lock attempts the data file refused),
// transactions, record changes given as CSV lines, counts and dumps, table
// operations, and a wait for the driver's next line.
#include "RunCommands.h"

#include "CsvRecords.h"

#include "isam/base/ETarnEngineError.h"
#include "isam/base/FileList.h"
#include "isam/base/MemoryFile.h"
#include "isam/base/PhysicalFile.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"

#include <atomic>
#include <cctype>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

namespace tarnctl {

namespace {

using namespace tarn;

// Lock attempts refused on data files, so that a driver can count the
// retries a lock took without timing it.
std::atomic<int> RefusedDataLocks{0};

// Tells by the last four characters in any case, so "orders.dat" counts. The length test keeps
// size() - 4 from wrapping around on shorter names.
bool IsDataFile(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return end == ".DAT";
}

// Wraps either kind of engine file and passes the lock result on unchanged, so locking behaves as
// in TBase; only refusals on data files are counted.
template <class TBase>
class TCountingFile : public TBase {
public:
    explicit TCountingFile(const std::string& name) : TBase(name) {}

    bool LockRegion(int64_t offset, int64_t length) override
    {
        const bool taken = TBase::LockRegion(offset, length);
        // Name is reached through this-> because it comes from a base that depends on the template
        // parameter.
        if (!taken && IsDataFile(this->Name))
            ++RefusedDataLocks;
        return taken;
    }
};

// "data" becomes "data/" and "data/" stays. An empty folder stays empty, since a lone "/" would
// mean the root.
std::string FolderPath(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// Runs one command line at a time against one table. Execute splits off the command word, Dispatch
// carries it out, and failures are turned into an answer line, so the driver can read on after an
// error. The session and its directory are held by reference and must outlive the runner.
class TRunner {
public:
    TRunner(TDataSession& session, const std::string& folder, const std::string& table)
        : session_(session), directory_(session.OpenDirectory(folder, FolderPath(folder))), table_(table)
    {
    }

    // False once the driver said "exit".
    bool Execute(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::string rest;
        std::getline(words, rest);
        // Removes just the one blank that separates the command; further blanks belong to the
        // argument, where they may be part of a CSV value.
        if (!rest.empty() && rest.front() == ' ')
            rest.erase(0, 1);
        // A blank line is skipped without an answer, so a driver must not wait for one.
        if (command.empty())
            return true;
        if (command == "exit") {
            Answer("bye");
            return false;
        }
        try {
            Dispatch(command, rest);
        } catch (const ETarnEngineError& error) {
            // Engine errors are answered by code, other exceptions by their text. A failed lock
            // also reports its refusals.
            Answer("error " + std::to_string(error.ErrorCode) + Refused(command));
        } catch (const std::exception& error) {
            Answer(std::string("failed ") + error.what());
        }
        return true;
    }

private:
    // Flushed each time, because a driver reading through a pipe would otherwise wait for text
    // still held in the buffer.
    void Answer(const std::string& text) { std::cout << text << "\n" << std::flush; }

    // Gives for example " refused 3" after a lock command and nothing for the others.
    std::string Refused(const std::string& command) const
    {
        return command == "lock" ? " refused " + std::to_string(RefusedDataLocks.load()) : std::string();
    }

    TDataCursor& Open()
    {
        // Tests Opened as well, because "open" stores the cursor before it opens it, so a failed
        // open can leave one that is not usable.
        if (!cursor_ || !cursor_->Opened)
            throw std::runtime_error("the table is not open");
        return *cursor_;
    }

    // Stands on the n-th record of the primary order and reads it.
    std::vector<uint8_t> Record(int32_t sequence)
    {
        TDataCursor& cursor = Open();
        std::vector<uint8_t> buffer(cursor.RecordBufferSize);
        // The position must be set before the read. It also stays set afterwards, and "modify" and
        // "delete" rely on that.
        if (!cursor.SetToRecNo(sequence) || cursor.GetCurRecord(buffer.data()) != 0)
            throw std::runtime_error("no record " + std::to_string(sequence));
        return buffer;
    }

    static TCsvRow RowOf(const std::string& text)
    {
        // The line end was taken off when the line was read, so it is put back to make a complete
        // CSV record.
        const std::vector<TCsvRow> rows = ReadCsv(text + "\r\n");
        if (rows.size() != 1)
            throw std::runtime_error("one CSV line expected");
        return rows[0];
    }

    void Dispatch(const std::string& command, const std::string& rest)
    {
        std::istringstream arguments(rest);
        // A missing value leaves 0, so "set strict" alone switches the setting off.
        if (command == "set") {
            std::string name;
            int value = 0;
            arguments >> name >> value;
            if (name == "retry")
                session_.SetLockRetryCount(static_cast<uint8_t>(value));
            else if (name == "wait")
                session_.SetLockWaitTime(static_cast<uint16_t>(value));
            else if (name == "strict")
                session_.SetStrictChangeDetection(value != 0);
            else if (name == "forceflush")
                session_.SetForceBufferFlush(value != 0);
            else
                throw std::runtime_error("no setting " + name);
            Answer("ok");
        } else if (command == "open") {
            // Each open starts with a new cursor in place of the former one. Table name and modes
            // are set before OpenCursor, which is to use them.
            cursor_ = std::make_unique<TDataCursor>(directory_);
            cursor_->SetTableName(table_);
            cursor_->SetExclusive(rest.find("exclusive") != std::string::npos);
            cursor_->SetReadOnly(rest.find("readonly") != std::string::npos);
            cursor_->OpenCursor();
            Answer("ok");
        } else if (command == "close") {
            cursor_.reset();
            Answer("ok");
        } else if (command == "lock" || command == "unlock") {
            int32_t number = 0;
            arguments >> number;
            // Zeroed before the attempt, so the number reported covers this command alone, whether
            // it succeeds or Execute answers its error.
            RefusedDataLocks = 0;
            if (command == "lock")
                Open().LockRecord(number);
            else
                Open().UnlockRecord(number);
            Answer("ok" + Refused(command));
        } else if (command == "readlock") {
            // A false answer from BeginStatementReadLock is accepted when the lock is already
            // held, so a repeated "readlock" still answers ok.
            TDataCursor& cursor = Open();
            // Held apart from the read brackets of the other commands, as a
            // statement holds it.
            if (!cursor.Table->BeginStatementReadLock() && !cursor.Table->StatementReadLockHeld())
                throw std::runtime_error("no read lock");
            Answer("ok");
        } else if (command == "readunlock") {
            Open().Table->EndStatementReadLock();
            Answer("ok");
        } else if (command == "begin") {
            // Transactions go through the directory, not the cursor, so these three commands do
            // not need an open table.
            directory_.BeginTransaction();
            Answer("ok");
        } else if (command == "commit") {
            directory_.CommitTransaction(true, false);
            Answer("ok");
        } else if (command == "rollback") {
            directory_.RollbackTransaction();
            Answer("ok");
        } else if (command == "append") {
            TDataCursor& cursor = Open();
            std::vector<uint8_t> buffer(cursor.RecordBufferSize);
            // Prepares the buffer first, because FillRecord leaves out the fields the table
            // numbers itself.
            cursor.InitNewRecord(buffer.data());
            Change(cursor, [&] {
                FillRecord(cursor, RowOf(rest), buffer.data());
                cursor.AppendRecord(buffer.data());
            });
            Answer("ok");
        } else if (command == "modify") {
            int32_t sequence = 0;
            arguments >> sequence;
            std::string row;
            // The number was read up to the blank after it, so for "modify 3 a,b" this gets " a,b"
            // and substr(1) below drops the blank. The empty case is kept apart because substr(1)
            // raises on an empty string.
            std::getline(arguments, row);
            // Loads the present record and makes it current: fields that FillRecord does not store
            // keep their values, and ModifyRecord then acts on this record.
            std::vector<uint8_t> buffer = Record(sequence);
            TDataCursor& cursor = Open();
            Change(cursor, [&] {
                FillRecord(cursor, RowOf(row.empty() ? row : row.substr(1)), buffer.data());
                cursor.ModifyRecord(buffer.data());
            });
            Answer("ok");
        } else if (command == "delete") {
            int32_t sequence = 0;
            arguments >> sequence;
            // Called for its position, not its buffer: it raises when there is no such record, and
            // DeleteRecord then removes the current one.
            Record(sequence);
            Open().DeleteRecord();
            Answer("ok");
        } else if (command == "count") {
            // Counted as a read: what other processes wrote is seen first.
            TDataCursor& cursor = Open();
            cursor.BeginRead();
            const int32_t count = cursor.GetRecordCount();
            cursor.EndRead();
            Answer("count " + std::to_string(count));
        } else if (command == "fetch") {
            int32_t sequence = 0;
            arguments >> sequence;
            std::vector<uint8_t> buffer = Record(sequence);
            std::string line = CsvLine(RecordRow(Open(), buffer.data()));
            // CsvLine ends its row with CR LF and Answer adds its own line end, so the first is
            // cut off to keep the answer on one line.
            line.erase(line.find_last_not_of("\r\n") + 1);
            Answer("row " + line);
        } else if (command == "dump") {
            // Collected in memory first, so a dump that fails halfway prints only the error and no
            // partial rows. "end" tells the driver where the rows stop.
            std::ostringstream out;
            DumpCsv(Open(), out);
            std::cout << out.str();
            Answer("end");
        } else if (command == "flush") {
            Open().FlushBuffers(true, false, true, true, true);
            Answer("ok");
        } else if (command == "deletetable" || command == "renametable" || command == "emptytable" ||
                   command == "optimize") {
            TableOperation(command, rest);
            Answer("ok");
        } else if (command == "wait") {
            // Answered before the blocking read, so the driver knows the process has reached this
            // point. The next line is consumed here whatever it says and is not run as a command.
            Answer("waiting");
            std::string ignored;
            std::getline(std::cin, ignored);
            Answer("ok");
        } else {
            throw std::runtime_error("no command " + command);
        }
    }

    // A change whose values are refused leaves no open memo behind.
    template <class TChange> static void Change(TDataCursor& cursor, TChange change)
    {
        // Also covers a failure of AppendRecord or ModifyRecord. The exception is passed on so
        // that Execute can answer it.
        try {
            change();
        } catch (...) {
            cursor.FreeAllBlobs(true);
            throw;
        }
    }

    // Uses a cursor of its own, so it does not need an "open" before it and leaves cursor_
    // untouched. The argument is the new name for "renametable" and is handed on to OptimizeTable
    // for "optimize".
    void TableOperation(const std::string& command, const std::string& rest)
    {
        TDataCursor cursor(directory_);
        cursor.SetTableName(table_);
        if (command == "deletetable") {
            cursor.DeleteTable();
        } else if (command == "renametable") {
            cursor.RenameTable(rest);
        } else if (command == "optimize") {
            cursor.SetExclusive(true);
            cursor.OptimizeTable(rest, true, false);
        } else {
            cursor.SetExclusive(true);
            // Emptying works on an opened table, so it is opened here, exclusively; the other
            // operations are called on a cursor that this code has not opened.
            cursor.OpenCursor();
            cursor.EmptyTable();
        }
    }

    TDataSession& session_;
    TDataDirectory& directory_;
    std::string table_;
    std::unique_ptr<TDataCursor> cursor_;
};

} // namespace

int RunCommands(TDataSession& session, const std::string& folder, const std::string& table)
{
    // Installed before the runner opens its directory and table, so that the files the engine list
    // creates for them are already the counting kind.
    EngineFileList().SetFileFactory([](const std::string& name, bool inMemory) {
        std::unique_ptr<TAbstractFile> file;
        if (inMemory)
            file = std::make_unique<TCountingFile<TMemoryFile>>(name);
        else
            file = std::make_unique<TCountingFile<TPhysicalFile>>(name);
        return file;
    });
    TRunner runner(session, folder, table);
    std::string line;
    // Ends at "exit" or at the end of the input, so a driver that closes its pipe also stops the
    // loop.
    while (std::getline(std::cin, line)) {
        // Drivers may send CR LF. The command word would be read without the CR, but the argument
        // would keep it, for example at the end of a new table name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!runner.Execute(line))
            break;
    }
    // Failed commands do not change the result; they show only in the answers.
    return 0;
}

} // namespace tarnctl
