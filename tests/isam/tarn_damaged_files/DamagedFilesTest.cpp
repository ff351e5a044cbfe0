// Damaged table folders, each made from a sound table by patching a few bytes
// of its files, then listed, shown, dumped in record and index order, written
// through a script and queried by SQL in tarnctl processes: every run ends on
// its own (under a timeout) with rows or with the engine's damage error
// naming the table, never with a signal, a foreign exception or a hang. A
// table whose open is refused keeps its files as they were.
#include "isam/tarn_records/RecordsTestSupport.h"

#include "isam/engine/DataFileHeader.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <fstream>
#include <functional>
#include <thread>

namespace tarn::test {
namespace {

constexpr int32_t kRows = 600;
const char* const Table = "DAMAGED";

// Header and descriptor offsets, as the index file stores them.
constexpr int64_t DescriptorOffset(int slot) { return 14 + int64_t{slot} * IndexDescriptorSize; }
constexpr int64_t KeyLengthAt(int slot) { return DescriptorOffset(slot) + 31; }
constexpr int64_t IndexFieldCountAt(int slot) { return DescriptorOffset(slot) + 37; }
constexpr int64_t RootPageAt(int slot) { return DescriptorOffset(slot) + 86; }
constexpr int64_t TemporaryAt(int slot) { return DescriptorOffset(slot) + 101; }
constexpr int64_t PageAt(int32_t page) { return int64_t{page} * IndexPageSize; }

template <class T> T ReadValue(const std::string& path, int64_t offset)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    T value{};
    in.read(reinterpret_cast<char*>(&value), sizeof value);
    return value;
}

template <class T> void Patch(const std::string& path, int64_t offset, T value)
{
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

struct TDamage {
    const char* Label;
    std::function<void(const std::string& idx, const std::string& dat)> Apply;
    // The open itself is refused: nothing may be written.
    bool RefusedAtOpen;
};

void PrintTo(const TDamage& damage, std::ostream* out) { *out << damage.Label; }

// The first child of the root of an index slot: its first leaf in a
// two-level tree.
int32_t FirstLeaf(const std::string& idx, int slot)
{
    const auto root = ReadValue<int32_t>(idx, RootPageAt(slot));
    const auto keyLength = ReadValue<uint16_t>(idx, KeyLengthAt(slot));
    return ReadValue<int32_t>(idx, PageAt(root) + PageHeaderSize + keyLength);
}

// A sound table with two indexes and a memo field, in a folder of its own.
class TDamagedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                      {"NAME", TEngineDataType::edtString, 30},
                                                      {"NOTE", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                                                     {1});
        AddIndex(definition, "BYNAME", {2});
        TDatabase db(Folder.Path() + "/");
        db.Create(Table, definition);
        auto cursor = db.Open(Table);
        for (int32_t id = 1; id <= kRows; ++id) {
            std::vector<uint8_t> row = Row(*cursor, id, "name " + std::to_string((id * 7919) % 1009));
            cursor->AppendRecord(row.data());
        }
        cursor->CloseCursor();
    }

    std::string File(const char* extension) const { return Folder.File(std::string(Table) + extension); }

    // One tarnctl run under a timeout; its exit code and output.
    TCommandResult Run(const std::string& arguments, const std::string& input = "")
    {
        const std::string inputFile = Folder.File("input.txt");
        std::ofstream(inputFile, std::ios::binary) << input;
        return RunCommand("timeout -s KILL 30 " + Quoted(TarnCtlPath()) + " " + arguments + " <" + Quoted(inputFile));
    }

    // A run ended on its own, with rows or with an engine error; a damage
    // error names the table.
    static void ExpectCleanEnd(const TCommandResult& result, const std::string& what)
    {
        EXPECT_TRUE(result.ExitCode == 0 || result.ExitCode == 1)
            << what << " ended with " << result.ExitCode << " (a signal, a timeout or worse):\n"
            << result.Output.substr(0, 2000);
        for (const char* foreign : {"std::", "vector::", "_M_range_check", "out_of_range", "bad_alloc"})
            EXPECT_EQ(result.Output.find(foreign), std::string::npos) << what << ":\n" << result.Output.substr(0, 2000);
        if (result.Output.find(" corrupt in the table") != std::string::npos) {
            EXPECT_NE(result.Output.find(Table), std::string::npos) << what << ":\n" << result.Output.substr(0, 2000);
        }
    }

    TTablesFolder Folder;
};

class TarnDamagedFilesFolder : public TDamagedFolder, public ::testing::WithParamInterface<TDamage> {};

TEST_P(TarnDamagedFilesFolder, EveryToolRunEndsCleanly)
{
    const TDamage& damage = GetParam();
    damage.Apply(File(".IDX"), File(".DAT"));
    const std::vector<uint8_t> idxBefore = FileBytes(File(".IDX"));
    const std::vector<uint8_t> datBefore = FileBytes(File(".DAT"));
    const std::string folder = Quoted(Folder.Path());

    ExpectCleanEnd(Run("list " + folder), "list");
    ExpectCleanEnd(Run("header " + folder + " " + Table), "header");
    const TCommandResult dump = Run("dump " + folder + " " + Table);
    ExpectCleanEnd(dump, "dump");
    ExpectCleanEnd(Run("dump " + folder + " " + Table + " --index BYNAME"), "dump by index");
    const TCommandResult script = Run("run " + folder + " " + Table,
                                      "open\nfetch 1\nfetch 300\nappend 9001,appended,note\nmodify 2 2,changed,x\n"
                                      "delete 3\ncount\ndump\nclose\nexit\n");
    ExpectCleanEnd(script, "scripted writes");
    EXPECT_EQ(script.Output.find("failed std"), std::string::npos) << script.Output.substr(0, 2000);
    const std::string sql = Folder.File("script.sql");
    std::ofstream(sql) << "SELECT COUNT(*) FROM " << Table << ";\n"
                       << "SELECT ID, NAME FROM " << Table << " WHERE NAME >= 'name 5' ORDER BY NAME;\n"
                       << "SELECT ID FROM " << Table << " WHERE ID BETWEEN 100 AND 120;\n"
                       << "UPDATE " << Table << " SET NAME = 'updated' WHERE ID = 10;\n"
                       << "DELETE FROM " << Table << " WHERE ID = 11;\n"
                       << "INSERT INTO " << Table << " (ID, NAME) VALUES (9002, 'inserted');\n";
    ExpectCleanEnd(Run("sql " + folder + " " + Quoted(sql)), "sql");

    if (damage.RefusedAtOpen) {
        EXPECT_NE(dump.ExitCode, 0) << dump.Output.substr(0, 2000);
        EXPECT_TRUE(FileBytes(File(".IDX")) == idxBefore) << "the index file changed";
        EXPECT_TRUE(FileBytes(File(".DAT")) == datBefore) << "the data file changed";
    }
}

TEST_F(TarnDamagedFilesFolder, TheSoundTableItselfPassesEveryRun)
{
    const TCommandResult dump = Run("dump " + Quoted(Folder.Path()) + " " + Table + " --index BYNAME");
    ASSERT_EQ(dump.ExitCode, 0) << dump.Output.substr(0, 2000);
    EXPECT_EQ(std::count(dump.Output.begin(), dump.Output.end(), '\n'), kRows + 1);
}

INSTANTIATE_TEST_SUITE_P(
    TarnDamagedFilesCases, TarnDamagedFilesFolder,
    ::testing::Values(
        // A key length beyond the key buffers, and one that disagrees with the fields.
        TDamage{"keyLength600", [](const std::string& idx, const std::string&) { Patch<uint16_t>(idx, KeyLengthAt(1), 600); },
                true},
        TDamage{"keyLengthShort", [](const std::string& idx, const std::string&) { Patch<uint16_t>(idx, KeyLengthAt(1), 7); },
                true},
        TDamage{"deletedKeyLength", [](const std::string& idx, const std::string&) { Patch<uint16_t>(idx, KeyLengthAt(31), 300); },
                true},
        // More secondary indexes than slots, with temporary flags that never stand on disk.
        TDamage{"secondaryCount40",
                [](const std::string& idx, const std::string&) {
                    Patch<uint8_t>(idx, 13, 40);
                    for (int slot : {1, 5, 20, 30})
                        Patch<uint8_t>(idx, TemporaryAt(slot), 1);
                },
                true},
        TDamage{"secondaryCount31", [](const std::string& idx, const std::string&) { Patch<uint8_t>(idx, 13, 31); }, true},
        TDamage{"temporaryFlags",
                [](const std::string& idx, const std::string&) {
                    for (int slot : {0, 1, 2, 31, 32})
                        Patch<uint8_t>(idx, TemporaryAt(slot), 1);
                },
                false},
        // The encrypted flag on a table that has no password: the headers read as noise.
        TDamage{"encryptedFlag", [](const std::string&, const std::string& dat) { Patch<uint8_t>(dat, 86, 1); }, true},
        TDamage{"indexFieldCount3", [](const std::string& idx, const std::string&) { Patch<uint8_t>(idx, IndexFieldCountAt(1), 3); },
                true},
        TDamage{"indexFieldCount16", [](const std::string& idx, const std::string&) { Patch<uint8_t>(idx, IndexFieldCountAt(0), 16); },
                true},
        // Entry counts past the page, on the root and on a leaf.
        TDamage{"rootEntryCountMax",
                [](const std::string& idx, const std::string&) {
                    Patch<uint16_t>(idx, PageAt(ReadValue<int32_t>(idx, RootPageAt(0))) + 1, 0xFFFF);
                },
                false},
        TDamage{"leafEntryCountPastPage",
                [](const std::string& idx, const std::string&) { Patch<uint16_t>(idx, PageAt(FirstLeaf(idx, 0)) + 1, 460); },
                false},
        TDamage{"secondaryLeafEntryCountMax",
                [](const std::string& idx, const std::string&) { Patch<uint16_t>(idx, PageAt(FirstLeaf(idx, 1)) + 1, 0xFFFF); },
                false},
        // Cycles: an inner entry naming its own page, leaves that link back.
        TDamage{"innerEntryNamesItsPage",
                [](const std::string& idx, const std::string&) {
                    const auto root = ReadValue<int32_t>(idx, RootPageAt(0));
                    Patch<int32_t>(idx, PageAt(root) + PageHeaderSize + 5, root);
                },
                false},
        TDamage{"innerLastEntryNamesItsPage",
                [](const std::string& idx, const std::string&) {
                    const auto root = ReadValue<int32_t>(idx, RootPageAt(0));
                    const auto count = ReadValue<uint16_t>(idx, PageAt(root) + 1);
                    Patch<int32_t>(idx, PageAt(root) + PageHeaderSize + int64_t{count - 1} * (5 + 8) + 5, root);
                },
                false},
        TDamage{"leafNextIsItself",
                [](const std::string& idx, const std::string&) {
                    const int32_t leaf = FirstLeaf(idx, 0);
                    Patch<int32_t>(idx, PageAt(leaf) + 7, leaf);
                },
                false},
        TDamage{"leafNextLoopsBack",
                [](const std::string& idx, const std::string&) {
                    const int32_t first = FirstLeaf(idx, 1);
                    const auto second = ReadValue<int32_t>(idx, PageAt(first) + 7);
                    Patch<int32_t>(idx, PageAt(second) + 7, first);
                },
                false},
        TDamage{"leafPriorIsItself",
                [](const std::string& idx, const std::string&) {
                    const int32_t first = FirstLeaf(idx, 0);
                    const auto second = ReadValue<int32_t>(idx, PageAt(first) + 7);
                    Patch<int32_t>(idx, PageAt(second) + 3, second);
                },
                false},
        // A root that is a parameter page, and a child link to page 0.
        TDamage{"rootIsParameterPage",
                [](const std::string& idx, const std::string&) {
                    Patch<uint8_t>(idx, PageAt(ReadValue<int32_t>(idx, RootPageAt(1))), 4);
                },
                false},
        TDamage{"childPageZero",
                [](const std::string& idx, const std::string&) {
                    const auto root = ReadValue<int32_t>(idx, RootPageAt(0));
                    Patch<int32_t>(idx, PageAt(root) + PageHeaderSize + 5, 0);
                },
                false},
        // Counters at their largest.
        TDamage{"countersAtTheirLargest",
                [](const std::string& idx, const std::string& dat) {
                    Patch<int32_t>(idx, 0, INT32_MAX);
                    Patch<int32_t>(dat, 0, INT32_MAX);
                    Patch<int32_t>(idx, 3974, INT32_MAX);
                },
                false}),
    [](const auto& info) { return std::string(info.param.Label); });

// A reader beside another opener's writer reads without locks: the writer's
// pages can be on disk before its headers. A page that does not fit where a
// lookup came to it is that writer's change while the change-in-progress
// mark stands on disk, and the lookup starts again until the change is
// complete; it is damage only when neither the mark nor the headers tell of
// a change.
struct TMidChange {
    const char* Label;
    bool MarkOnDisk;
    // The writer completes its change (the page sound again, the headers
    // counted, the mark off) after this long; never when 0.
    int CompletesAfterMs;
    int ExpectedError;
};

void PrintTo(const TMidChange& change, std::ostream* out) { *out << change.Label; }

class TarnDamagedFilesMidChange : public TDamagedFolder, public ::testing::WithParamInterface<TMidChange> {};

TEST_P(TarnDamagedFilesMidChange, AMisfitPageIsAChangeOnlyWhileOneIsBeingWritten)
{
    const TMidChange& change = GetParam();
    const std::string idx = File(".IDX");
    const std::string dat = File(".DAT");
    const int64_t leafCount = PageAt(FirstLeaf(idx, 0)) + 1;
    const auto soundCount = ReadValue<uint16_t>(idx, leafCount);
    TDatabase db(Folder.Path() + "/");
    auto cursor = db.Open(Table);
    // The writer's half-written change: the first leaf rewritten (here past
    // its page, which no reader can take) and no header written yet.
    Patch<uint16_t>(idx, leafCount, 460);
    if (change.MarkOnDisk)
        Patch<uint8_t>(dat, offsetof(TDataFileHeader, Reserved), 1);
    std::thread writer;
    if (change.CompletesAfterMs > 0)
        writer = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(change.CompletesAfterMs));
            Patch<uint16_t>(idx, leafCount, soundCount);
            Patch<int32_t>(idx, 0, ReadValue<int32_t>(idx, 0) + 1);
            // The data header is written whole: its count and the mark at once.
            TDataFileHeader header = ReadValue<TDataFileHeader>(dat, 0);
            ++header.ChangeCount;
            header.Reserved[0] = 0;
            Patch<TDataFileHeader>(dat, 0, header);
        });
    std::vector<uint8_t> probe = Row(*cursor, 1, "");
    std::vector<uint8_t> found(cursor->GetRecordSize(), 0);
    bool hit = false;
    const int error = EngineErrorOf([&] { hit = cursor->FindKey(false, probe.data(), found.data(), 1, false, 0); });
    if (writer.joinable())
        writer.join();
    EXPECT_EQ(error, change.ExpectedError);
    if (change.ExpectedError == 0) {
        EXPECT_TRUE(hit);
        EXPECT_EQ(std::memcmp(found.data() + cursor->Descriptors[0].ValueOffset,
                              probe.data() + cursor->Descriptors[0].ValueOffset, cursor->Descriptors[0].StoredSize),
                  0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TarnDamagedFilesMidChangeCases, TarnDamagedFilesMidChange,
    ::testing::Values(TMidChange{"noChangeUnderWayIsDamage", false, 0, TARN_INDEXCORRUPT},
                      // The mark outlasts every restart: the table keeps changing.
                      TMidChange{"markThatStaysOutlastsTheRestarts", true, 0, TARN_KEYORRECDELETED},
                      TMidChange{"markThenCompletedChangeFindsTheRow", true, 700, 0}),
    [](const auto& info) { return std::string(info.param.Label); });

} // namespace
} // namespace tarn::test
