// Helpers of the shared-table tests: a scratch folder with a session and its
// directory, table definitions built from short field lists, engine error
// codes of a call, runs of tarnctl and of the independent file inspector, and
// a pipe pair for tests that fork a second process.
#pragma once

#include "isam/engine/DataCursor.h"
#include "support/BuildPaths.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/DataTable.h"
#include "isam/engine/Engine.h"
#include "isam/base/ETarnEngineError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarn::test {

class TTablesFolder {
public:
    explicit TTablesFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path())
    {
        std::string pattern = (base / "tarn-tables-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TTablesFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    bool Has(const std::string& name) const { return std::filesystem::exists(File(name)); }
    // Every file of the folder, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

struct TFieldSpec {
    std::string Name;
    TEngineDataType Type;
    uint8_t Size = 0;
    TEngineSubType SubType = TEngineSubType::estNone;
};

// A definition with the fields numbered 1 to n and a primary key on the
// listed field numbers (none: no primary key).
inline TTableDefinition MakeDefinition(const std::vector<TFieldSpec>& specs, std::vector<int16_t> primaryKey = {1})
{
    TTableDefinition definition;
    for (const TFieldSpec& spec : specs) {
        TFieldDescriptor field;
        field.FieldNo = static_cast<uint16_t>(definition.Fields.size() + 1);
        field.FieldName.Set(spec.Name);
        field.DataType = spec.Type;
        field.SubType = spec.SubType;
        field.DeclaredSize = spec.Size;
        definition.Fields.push_back(field);
    }
    for (size_t i = 0; i < primaryKey.size(); ++i)
        definition.Indexes[PrimaryIndexSlot].KeyFieldNumbers[i] = primaryKey[i];
    return definition;
}

inline void AddIndex(TTableDefinition& definition, const std::string& name, std::vector<int16_t> fields,
                     bool unique = false)
{
    TIndexDescriptor& index = definition.Indexes[++definition.IndexCount];
    index.Name.Set(name);
    index.Unique = unique ? 1 : 0;
    for (size_t i = 0; i < fields.size(); ++i)
        index.KeyFieldNumbers[i] = fields[i];
}

inline std::vector<TFieldSpec> SimpleFields()
{
    return {{"ID", TEngineDataType::edtInteger}, {"NAME", TEngineDataType::edtString, 30}};
}

// Runs the body and answers the engine error code it raised (0 for none).
inline int EngineErrorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const ETarnEngineError& error) {
        return error.ErrorCode;
    }
    return 0;
}

// Starts the engine once, so table languages are available.
struct TEngineRunning {
    TEngineRunning() { StartEngine(); }
};

// A session with one directory on a folder (or the in-memory database).
struct TDatabase {
    explicit TDatabase(const std::string& folder, bool memory = false)
        : Directory(memory ? Session.OpenDirectory(MemoryDatabaseName, "") : Session.OpenDirectory("Test", folder))
    {
    }

    // Creates a table through an exclusive cursor that is closed again.
    void Create(const std::string& name, TTableDefinition definition, bool inMemory = false)
    {
        TDataCursor cursor(Directory);
        cursor.SetTableName(name);
        cursor.SetExclusive(true);
        cursor.SetInMemory(inMemory);
        cursor.CreateTable(std::move(definition));
    }
    std::unique_ptr<TDataCursor> Open(const std::string& name, bool exclusive = false, bool inMemory = false)
    {
        auto cursor = std::make_unique<TDataCursor>(Directory);
        cursor->SetTableName(name);
        cursor->SetExclusive(exclusive);
        cursor->SetInMemory(inMemory);
        cursor->OpenCursor();
        return cursor;
    }

    TEngineRunning Engine;
    TDataSession Session;
    TDataDirectory& Directory;
};

// The records of a table in the order of one index (empty: record order,
// "PRIMARY": the primary index), each as its columns in text joined by the
// separator: texts as stored, every other column as a 32-bit whole number,
// NULL as "NULL"; with its record id in front when asked.
inline std::vector<std::string> RecordsInIndexOrder(TDatabase& db, const std::string& table, const std::string& index,
                                                    const std::string& separator, bool withRecordId = false)
{
    auto cursor = db.Open(table);
    if (index.empty())
        cursor->SetIndexNumber(255);
    else if (index == "PRIMARY")
        cursor->SetIndexNumber(0);
    else
        cursor->SetIndexName(index);
    std::vector<std::string> rows;
    std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        std::string row = withRecordId ? std::to_string(TDataCursor::GetBufferRecordId(record.data())) : "";
        for (uint16_t n = 1; n <= cursor->FieldCount; ++n) {
            uint8_t value[256] = {};
            bool isNull = false;
            cursor->GetFieldValue(n, record.data(), isNull, value);
            std::string text = "NULL";
            if (!isNull && cursor->Descriptors[n - 1].DataType == TEngineDataType::edtString) {
                text = reinterpret_cast<const char*>(value);
            } else if (!isNull) {
                int32_t number = 0;
                std::memcpy(&number, value, 4);
                text = std::to_string(number);
            }
            row += (withRecordId || n > 1 ? separator : "") + text;
        }
        rows.push_back(row);
    }
    return rows;
}

struct TCommandResult {
    int ExitCode = -1;
    std::string Output;
};

// Runs a shell command, its standard error joined to its output.
inline TCommandResult RunCommand(const std::string& command)
{
    TCommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.Output.append(chunk, n);
    const int status = pclose(pipe);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

inline std::string InspectorCommand()
{
    return "/usr/bin/python3 " + Quoted(tavix::test::SourcePath("/tools/tarn_inspect.py"));
}

// tarnctl is built beside the tests.
inline std::string TarnCtlPath()
{
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path().parent_path() / "tools" / "tarnctl" / "tarnctl").string();
}

// The inspector's verdict on a table's files (those that exist).
inline TCommandResult InspectTable(const TTablesFolder& folder, const std::string& name)
{
    std::string command = InspectorCommand();
    for (const char* extension : {".DAT", ".IDX", ".BLB"})
        if (folder.Has(name + extension))
            command += " " + Quoted(folder.File(name + extension));
    return RunCommand(command);
}

// Two pipes between a parent and a forked child, for turn-taking by message.
class TProcessPair {
public:
    TProcessPair()
    {
        std::signal(SIGPIPE, SIG_IGN);
        if (pipe(toChild_) != 0 || pipe(toParent_) != 0)
            std::abort();
    }
    ~TProcessPair()
    {
        for (int* fd : {&toChild_[0], &toChild_[1], &toParent_[0], &toParent_[1]})
            if (*fd >= 0)
                CloseEnd(*fd);
        if (child_ > 0) {
            int status = 0;
            waitpid(child_, &status, 0);
        }
    }
    // Forks; the child runs the body and exits with its result.
    void Start(const std::function<int(TProcessPair&)>& child)
    {
        child_ = fork();
        // Each side keeps only its own ends, so a side that goes away is
        // seen as the end of its pipe instead of a wait without end.
        if (child_ == 0) {
            CloseEnd(toChild_[1]);
            CloseEnd(toParent_[0]);
            const int code = child(*this);
            _exit(code);
        }
        CloseEnd(toChild_[0]);
        CloseEnd(toParent_[1]);
    }
    void TellChild(const std::string& message) { Send(toChild_[1], message); }
    void TellParent(const std::string& message) { Send(toParent_[1], message); }
    std::string FromParent() { return Receive(toChild_[0]); }
    std::string FromChild() { return Receive(toParent_[0]); }
    int Wait()
    {
        int status = 0;
        waitpid(child_, &status, 0);
        child_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static void CloseEnd(int& fd)
    {
        close(fd);
        fd = -1;
    }
    static void Send(int fd, const std::string& message)
    {
        const std::string line = message + "\n";
        // A peer that is gone shows in its answers; nothing to do here.
        [[maybe_unused]] const ssize_t sent = write(fd, line.data(), line.size());
    }
    static std::string Receive(int fd)
    {
        std::string line;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    int toChild_[2] = {-1, -1};
    int toParent_[2] = {-1, -1};
    pid_t child_ = -1;
};

} // namespace tarn::test
