// Fuzz harness of the engine over a patched table: a sound table (a primary
// and a secondary index over 600 rows, a memo field) is made once; each input
// is a list of patches to its data, index and blob files. The patched copy is
// opened and taken through a fixed script of reads in both orders, key
// searches, an append, a change and a delete. The engine may refuse with its
// own error at any point; any other exception, a crash or a hang is a finding.
//
// An input is a run of patches: a file byte (0 data, 1 index, 2 blob), a
// little-endian 32-bit offset (taken modulo the file's size), a length byte
// (1 to 8) and that many bytes.
#include "isam/base/ETarnEngineError.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/DataDirectory.h"
#include "isam/engine/DataSession.h"
#include "isam/engine/Engine.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tarn;

namespace {

constexpr int32_t Rows = 600;
const char* const Extensions[] = {".DAT", ".IDX", ".BLB"};

std::string Folder(const char* name)
{
    return "/tmp/tarn_table_fuzz." + std::to_string(getpid()) + "/" + name + "/";
}

void SetRow(TDataCursor& cursor, std::vector<uint8_t>& row, int32_t id, const std::string& name)
{
    std::fill(row.begin(), row.end(), 0);
    const TFieldDescriptor& idField = cursor.Descriptors[0];
    row[idField.ValueOffset] = 1;
    std::memcpy(row.data() + idField.ValueOffset + 1, &id, 4);
    const TFieldDescriptor& nameField = cursor.Descriptors[1];
    row[nameField.ValueOffset] = 1;
    std::memcpy(row.data() + nameField.ValueOffset + 1, name.data(), name.size());
}

TFieldDescriptor Field(uint16_t number, const char* name, TEngineDataType type, uint8_t size,
                       TEngineSubType subType = TEngineSubType::estNone)
{
    TFieldDescriptor field;
    field.FieldNo = number;
    field.FieldName.Set(name);
    field.DataType = type;
    field.SubType = subType;
    field.DeclaredSize = size;
    return field;
}

// The sound table, made once per process.
std::vector<std::string> SoundFiles()
{
    const std::string folder = Folder("sound");
    std::filesystem::create_directories(folder);
    TDataSession session;
    TDataDirectory& directory = session.OpenDirectory("Fuzz", folder);
    TTableDefinition definition;
    definition.Fields = {Field(1, "ID", TEngineDataType::edtInteger, 0),
                         Field(2, "NAME", TEngineDataType::edtString, 30),
                         Field(3, "NOTE", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo)};
    definition.Indexes[PrimaryIndexSlot].KeyFieldNumbers[0] = 1;
    TIndexDescriptor& byName = definition.Indexes[++definition.IndexCount];
    byName.Name.Set("BYNAME");
    byName.KeyFieldNumbers[0] = 2;
    {
        TDataCursor creator(directory);
        creator.SetTableName("T");
        creator.SetExclusive(true);
        creator.CreateTable(definition);
    }
    TDataCursor cursor(directory);
    cursor.SetTableName("T");
    cursor.OpenCursor();
    std::vector<uint8_t> row(cursor.GetRecordSize());
    for (int32_t id = 1; id <= Rows; ++id) {
        SetRow(cursor, row, id, "name " + std::to_string((id * 7919) % 1009));
        cursor.AppendRecord(row.data());
    }
    cursor.CloseCursor();
    std::vector<std::string> files;
    for (const char* extension : Extensions) {
        std::ifstream in(folder + "T" + extension, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

void Script(const std::string& folder)
{
    TDataSession session;
    TDataDirectory& directory = session.OpenDirectory("Fuzz", folder);
    TDataCursor cursor(directory);
    cursor.SetTableName("T");
    cursor.OpenCursor();
    std::vector<uint8_t> row(cursor.GetRecordSize());
    // Bounded walks: a damaged table may hold fewer or more rows, never an
    // endless walk (which the fuzzer's timeout reports).
    for (const char* index : {"", "BYNAME"}) {
        cursor.SetIndexName(index);
        for (int i = 0; i < 2 * Rows && cursor.GetNextRecord(row.data()) == 0; ++i) {
        }
        for (int i = 0; i < 2 * Rows && cursor.GetPriorRecord(row.data()) == 0; ++i) {
        }
        SetRow(cursor, row, 300, "name " + std::to_string((300 * 7919) % 1009));
        cursor.FindKey(false, row.data(), nullptr, 1, true, 0);
        cursor.GetRecordCount();
    }
    cursor.SetIndexName("");
    SetRow(cursor, row, 9001, "appended");
    cursor.AppendRecord(row.data());
    if (cursor.SetToRecNo(2) && cursor.GetCurRecord(row.data()) == 0) {
        SetRow(cursor, row, 2, "changed");
        cursor.ModifyRecord(row.data());
    }
    if (cursor.SetToRecNo(3) && cursor.GetCurRecord(row.data()) == 0)
        cursor.DeleteRecord();
    cursor.CloseCursor();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (StartEngine(), true);
    static const std::vector<std::string> sound = SoundFiles();
    (void)started;
    std::vector<std::string> files = sound;
    for (size_t at = 0; at + 6 <= size;) {
        const size_t file = data[at] % 3;
        uint32_t offset;
        std::memcpy(&offset, data + at + 1, 4);
        const size_t length = 1 + data[at + 5] % 8;
        at += 6;
        std::string& bytes = files[file];
        for (size_t i = 0; i < length && at < size && !bytes.empty(); ++i, ++at)
            bytes[(offset + i) % bytes.size()] = static_cast<char>(data[at]);
    }
    const std::string folder = Folder("case");
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < files.size(); ++i)
        std::ofstream(folder + "T" + Extensions[i], std::ios::binary | std::ios::trunc) << files[i];
    try {
        Script(folder);
    } catch (const ETarnEngineError&) {
        // A refusal by the engine is the sound answer to damage.
    }
    return 0;
}
