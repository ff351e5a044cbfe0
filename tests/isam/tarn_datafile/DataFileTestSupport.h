// Helpers of the data and blob file tests: a scratch folder, a table double
// that owns a session and records what the files tell it, field layouts,
// raw patches of file bytes, and a run of the independent file inspector.
#pragma once

#include "isam/base/ETarnEngineError.h"
#include "support/BuildPaths.h"
#include "isam/engine/DataFile.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/TableFileOwner.h"
#include "support/RunProgram.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarn::test {

class TScratchDir : public tavix::test::ScratchFolder {
public:
    TScratchDir() : ScratchFolder("tarn-datafile-") {}
    // Names in the folder with the extension (compared without case).
    std::vector<std::string> FilesWithExtension(const std::string& extension) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Path())) {
            std::string ext = entry.path().extension().string();
            for (char& c : ext)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (ext == extension)
                names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

class TTestTable : public TTableFileOwner {
public:
    TDataSession& GetSession() override { return Session; }
    bool InTransaction() override { return Transaction; }
    bool WrittenInTransaction() override { return Transaction && Written; }
    void MarkWritten() override { Written = true; }
    bool HasPrimaryIndex() override { return PrimaryIndex; }
    void SetRecordCount(int32_t count) override { RecordCount = count; }
    std::string GetTableName() override { return "TESTTABLE"; }
    std::string GetDatabaseText() override { return "/scratch/"; }

    TDataSession Session;
    bool Transaction = false;
    bool Written = false;
    bool PrimaryIndex = true;
    int32_t RecordCount = -1;
};

struct TFieldSpec {
    std::string Name;
    TEngineDataType Type;
    uint8_t Size = 0;
    TEngineSubType SubType = TEngineSubType::estNone;
};

// Descriptors numbered 1 to n with stored sizes and record offsets laid out
// as the engine lays them out.
inline std::vector<TFieldDescriptor> MakeFields(const std::vector<TFieldSpec>& specs)
{
    std::vector<TFieldDescriptor> fields;
    uint16_t offset = 9;
    for (const TFieldSpec& spec : specs) {
        TFieldDescriptor field;
        field.FieldNo = static_cast<uint16_t>(fields.size() + 1);
        field.FieldName.Set(spec.Name);
        field.DataType = spec.Type;
        field.SubType = spec.SubType;
        field.DeclaredSize = spec.Size;
        SetStoredSize(field);
        if (spec.Type == TEngineDataType::edtInteger && spec.SubType == TEngineSubType::estAutoInc) {
            field.ValueOffset = 5;
        } else {
            field.ValueOffset = offset;
            offset = static_cast<uint16_t>(offset + field.StoredSize + 1);
        }
        fields.push_back(field);
    }
    return fields;
}

// Integer key, integer payload and a string filling a 100-byte record.
inline std::vector<TFieldSpec> HundredByteSpecs()
{
    return {{"KEYVAL", TEngineDataType::edtInteger},
            {"PAYLOAD", TEngineDataType::edtInteger},
            {"FILLER", TEngineDataType::edtString, 79}};
}

inline std::vector<TFieldDescriptor> HundredByteFields() { return MakeFields(HundredByteSpecs()); }

inline void SetIntField(TRecord& record, const TFieldDescriptor& field, int32_t value)
{
    record.Data()[field.ValueOffset] = 1;
    std::memcpy(record.Data() + field.ValueOffset + 1, &value, 4);
    record.MarkDirty();
}

inline int32_t GetIntField(const TRecord& record, const TFieldDescriptor& field)
{
    int32_t value;
    std::memcpy(&value, record.Data() + field.ValueOffset + 1, 4);
    return value;
}

inline void SetStringField(TRecord& record, const TFieldDescriptor& field, const std::string& text)
{
    record.Data()[field.ValueOffset] = 1;
    std::memset(record.Data() + field.ValueOffset + 1, 0, field.StoredSize);
    std::memcpy(record.Data() + field.ValueOffset + 1, text.data(), std::min<size_t>(text.size(), field.StoredSize - 1));
    record.MarkDirty();
}

// Creates a data file and writes its header and descriptors.
inline void CreateTable(TDataFile& file, const std::string& name, const std::vector<TFieldDescriptor>& fields,
                        bool encrypted = false, const std::string& description = "")
{
    file.FileName = name;
    file.CreateDataFile(0, 0, 1, 0, encrypted, encrypted ? "secret" : "", description, 0,
                        static_cast<uint16_t>(fields.size()), fields.data());
    file.WriteHeader(true);
    file.WriteDescriptors();
}

// Appends records 1..count through `fill`, then writes them and the header.
inline void AppendRecords(TDataFile& file, int32_t count, const std::function<void(TRecord&, int32_t)>& fill)
{
    for (int32_t i = 1; i <= count; ++i) {
        TRecord* record = nullptr;
        ASSERT_TRUE(file.GetRecord(nullptr, file.GetRecordCount() + 1, false, false, 1, record));
        record->Clear(true);
        record->SetStatus(RecordLive);
        fill(*record, i);
        file.ReleaseRecord(record);
    }
    file.FlushRecords();
    file.WriteHeader(true);
}

inline void PatchBytes(const std::string& path, int64_t offset, const void* bytes, size_t count)
{
    std::fstream stream(path, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(offset);
    stream.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

template <class T>
void PatchValue(const std::string& path, int64_t offset, T value)
{
    PatchBytes(path, offset, &value, sizeof value);
}

inline void CutFile(const std::string& path, int64_t size) { std::filesystem::resize_file(path, size); }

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

struct TInspection {
    int ExitCode = -1;
    std::string Output;
};

inline std::string InspectorPath() { return tavix::test::SourcePath("/tools/tarn_inspect.py"); }

// The inspector runs under Debian's python3, which the test profile of
// scripts/install-deps installs: a missing one fails the check, naming it.
inline ::testing::AssertionResult InspectorReady()
{
    if (!std::filesystem::exists(InspectorPath()))
        return ::testing::AssertionFailure() << InspectorPath() << " is missing";
    if (access("/usr/bin/python3", X_OK) != 0)
        return ::testing::AssertionFailure()
               << "/usr/bin/python3 is missing: the test profile of scripts/install-deps installs it";
    return ::testing::AssertionSuccess();
}

// The independent decoder of table files, run by Debian's python3.
inline TInspection Inspect(const std::vector<std::string>& files)
{
    std::vector<std::string> arguments{InspectorPath()};
    arguments.insert(arguments.end(), files.begin(), files.end());
    tavix::test::ProgramOptions options;
    options.MergeErrorOutput = true;
    const auto run = tavix::test::RunPython(arguments, options);
    TInspection result;
    result.Output = run.Output;
    result.ExitCode = run.ExitStatus;
    return result;
}

#define TARN_REQUIRE_INSPECTOR()                                                                                       \
    do {                                                                                                               \
        ASSERT_TRUE(::tarn::test::InspectorReady());                                                                   \
    } while (0)

} // namespace tarn::test
