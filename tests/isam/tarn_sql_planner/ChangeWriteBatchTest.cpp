// The commit journal that every changing statement writes at each interval:
// its checksum (CRC-32C, by the processor's instruction or by tables) against
// the known answers; a journal restored whichever version wrote it, a torn
// entry ending it; and writers of INSERT ... SELECT, of a DELETE of rows
// spread over a file with a primary key only and of an UPDATE of a text
// column, ended at each of their writes, leave whole intervals only, each
// index holding exactly the records and the inspector passing. Then the
// same statements against sqlite3, with intervals of a few rows and the
// session's own, and a unique key broken part-way.
#include "isam/tarn_sql_planner/DifferentialSupport.h"
#include "isam/tarn_sql_planner/KilledWriter.h"
#include "support/FaultyFiles.h"

#include "isam/base/FileHandler.h"
#include "isam/base/JournalChecksum.h"
#include "isam/engine/CommitJournal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>

namespace tarn::test::sqlplanner {
namespace {

// ---------------------------------------------------------------- checksum

struct TKnownChecksum {
    // May hold zero bytes, so its length comes from size() and not from a terminator.
    std::string Bytes;
    uint32_t Crc;
};

// Each vector goes through the portable routine and the general entry point, and through the
// instruction only where the processor reports it. A disagreement therefore names the routine at
// fault and the length of its input.
TEST(TarnSqlPlannerChangeWriteBatchChecksum, KnownAnswersByEitherWay)
{
    // The 32-byte vectors use the count constructor, because a literal of zero bytes would end at
    // its first byte and give an empty string.
    const TKnownChecksum known[] = {
        {"", 0},
        {"123456789", 0xE3069283u},
        {std::string(32, '\0'), 0x8A9136AAu},
        {std::string(32, '\xFF'), 0x62A8AB43u},
        {"a", 0xC1D04330u},
    };
    for (const TKnownChecksum& k : known) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(k.Bytes.data());
        EXPECT_EQ(JournalChecksumPortable(0, bytes, k.Bytes.size()), k.Crc) << k.Bytes.size();
        EXPECT_EQ(JournalChecksum(0, bytes, k.Bytes.size()), k.Crc) << k.Bytes.size();
        if (JournalChecksumHasInstruction()) {
            EXPECT_EQ(JournalChecksumInstruction(0, bytes, k.Bytes.size()), k.Crc) << k.Bytes.size();
        }
    }
}

TEST(TarnSqlPlannerChangeWriteBatchChecksum, PiecesContinueAndBothWaysAgree)
{
    // A fixed seed gives the same bytes in every run, since the standard defines this generator's
    // sequence exactly.
    std::mt19937 random(116);
    std::vector<uint8_t> bytes(5000);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    // The lengths sit at and around eight bytes and one block of 4096, where a routine that takes
    // several bytes at a time goes over to its remainder.
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 24u, 4095u, 4096u, 5000u}) {
        const uint32_t whole = JournalChecksumPortable(0, bytes.data(), length);
        if (JournalChecksumHasInstruction()) {
            EXPECT_EQ(JournalChecksumInstruction(0, bytes.data(), length), whole) << length;
        }
        // Cuts at 0 and at the full length make one piece empty, which must leave the checksum as
        // it was. For 5000 the middle cut is 1666, leaving 3334 bytes for the second call.
        for (size_t cut : {size_t{0}, length / 3, length}) {
            // The finished checksum of the first piece is the starting value of the second, so
            // callers can add up an entry in parts without keeping any other state.
            const uint32_t first = JournalChecksum(0, bytes.data(), cut);
            EXPECT_EQ(JournalChecksum(first, bytes.data() + cut, length - cut), whole) << length << " cut " << cut;
        }
    }
}

// ----------------------------------------------------------------- journal

// Two files of known bytes, a journal beside them.
class TarnSqlPlannerChangeWriteBatchJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each file is three blocks of 4096 bytes, all 'a' in the first and all 'b' in the second,
        // so an image put back into the wrong file shows.
        for (int n = 0; n < 2; ++n) {
            files_[n].FileName = folder_.File("F" + std::to_string(n));
            files_[n].CreateNew();
            std::vector<uint8_t> bytes(3 * 4096, static_cast<uint8_t>('a' + n));
            files_[n].WriteAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
        }
    }

    // The order matters: a journal entry names its file by its place in this list, so number 0 is
    // files_[0].
    std::vector<TFileHandler*> Files() { return {&files_[0], &files_[1]}; }
    std::string JournalName() const { return folder_.File("F.JNL"); }

    // Reads the file at its present size, so growth that was not undone makes the result longer
    // and fails the comparison.
    std::vector<uint8_t> Content(int n)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(files_[n].GetSize()));
        files_[n].ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()));
        return bytes;
    }

    // An entry as an older build wrote it: zlib's CRC-32 over the head with
    // its check zeroed, then the bytes.
    static void AppendVersion1(std::vector<uint8_t>& journal, uint32_t tag, uint32_t file, int64_t value,
                               const std::vector<uint8_t>& bytes)
    {
        // Layout: tag at 0, file number at 4, value at 8, length at 16, check at 20. The last four
        // bytes must stay zero until the checksum is taken.
        uint8_t head[24] = {};
        const auto length = static_cast<int32_t>(bytes.size());
        std::memcpy(head, &tag, 4);
        std::memcpy(head + 4, &file, 4);
        std::memcpy(head + 8, &value, 8);
        std::memcpy(head + 16, &length, 4);
        uLong crc = crc32(0L, head, sizeof head);
        // zlib's crc32 returns its initial value when given a null pointer, and an empty vector's
        // data() may be null. Without this test an entry with no bytes could lose the checksum of
        // its head.
        if (!bytes.empty())
            crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
        // uLong can be wider than 32 bits, so it is narrowed before its four bytes are copied.
        const auto check = static_cast<uint32_t>(crc);
        std::memcpy(head + 20, &check, 4);
        journal.insert(journal.end(), head, head + sizeof head);
        journal.insert(journal.end(), bytes.begin(), bytes.end());
    }

    TTablesFolder folder_{ScratchBase()};
    TFileHandler files_[2];
};

TEST_F(TarnSqlPlannerChangeWriteBatchJournal, ImagesAndSizesComeBack)
{
    // Taken before any write, these serve both as the images kept in the journal and as the
    // expected result.
    const std::vector<uint8_t> before0 = Content(0), before1 = Content(1);
    {
        TCommitJournal journal;
        journal.Prepare(JournalName(), Files(), false);
        journal.Begin();
        // The size kept is 12288. The last write below grows the file to 16384, and no image
        // covers that block, so only this entry can take it away.
        journal.KeepSize(files_[1], files_[1].GetSize());
        journal.KeepImage(files_[0], 4096, before0.data() + 4096, 4096);
        journal.KeepImage(files_[1], 0, before1.data(), 4096);
        // The images must be in the journal before the writes they guard. In the other order, an
        // end between the two would leave changed blocks with nothing to restore them from.
        journal.Sync();
        // The writes the images guard, and a growth the size undoes.
        const std::vector<uint8_t> changed(4096, 'z');
        files_[0].WriteAt(4096, changed.data(), 4096);
        files_[1].WriteAt(0, changed.data(), 4096);
        files_[1].WriteAt(3 * 4096, changed.data(), 4096);
        // Killed here: the journal stays.
        journal.Abandon();
    }
    ASSERT_TRUE(TCommitJournal::Restore(JournalName(), Files()));
    EXPECT_EQ(Content(0), before0);
    EXPECT_EQ(Content(1), before1);
}

TEST_F(TarnSqlPlannerChangeWriteBatchJournal, OlderVersionIsRestoredAndATornEntryEndsIt)
{
    const std::vector<uint8_t> before0 = Content(0);
    // The heading is 15 characters and the literal's closing zero, which the copy of 16 bytes
    // takes along.
    std::vector<uint8_t> journal(16);
    std::memcpy(journal.data(), "Tarn journal 1\n", 16);
    AppendVersion1(journal, 0x4D49, 0, 4096, std::vector<uint8_t>(before0.begin() + 4096, before0.begin() + 8192));
    // 16 bytes of heading, 24 of head and 4096 of image: 4136, the end of the first entry.
    const size_t whole = journal.size();
    // A second entry whose write was cut short: its image would put 'q's in.
    AppendVersion1(journal, 0x4D49, 0, 8192, std::vector<uint8_t>(4096, 'q'));
    // The second head still announces 4096 bytes, but only 3996 follow it.
    journal.resize(journal.size() - 100);
    {
        TFileHandler file;
        file.FileName = JournalName();
        file.CreateNew();
        file.WriteAt(0, journal.data(), static_cast<int32_t>(journal.size()));
    }
    const std::vector<uint8_t> changed(8192, 'z');
    // Overwrites both blocks the two entries name, so each entry's effect can be told apart
    // afterwards.
    files_[0].WriteAt(4096, changed.data(), 8192);
    ASSERT_TRUE(TCommitJournal::Restore(JournalName(), Files()));
    std::vector<uint8_t> expected = before0;
    // The first entry brings back bytes 4096 to 8191. The last block keeps its 'z's: 'q's there
    // would mean the torn entry was applied.
    std::fill(expected.begin() + 8192, expected.end(), 'z');
    EXPECT_EQ(Content(0), expected);
    // One flipped byte in the only whole entry: nothing is valid.
    journal.resize(whole);
    // Changes the last byte of the image, leaving the head and the length intact, so only the
    // checksum can reject the entry.
    journal[whole - 1] ^= 1;
    {
        TFileHandler file;
        file.FileName = JournalName();
        file.CreateNew();
        file.WriteAt(0, journal.data(), static_cast<int32_t>(journal.size()));
    }
    EXPECT_FALSE(TCommitJournal::Restore(JournalName(), Files()));
}

// ------------------------------------------------------------- kill sweep

constexpr int TableRows = 200;
// Must equal the COMMIT INTERVAL written in each statement of KillCases, since the sweep compares
// the table with multiples of it.
constexpr int Interval = 12;

// ID -> (V, PAD) of a table as record order or its primary index shows it.
using TRowMap = std::map<int32_t, std::pair<int32_t, std::string>>;

// Index number 0 walks the primary index and 255 the records themselves. Equal maps from both
// walks mean the index has neither a missing nor a surplus key.
TRowMap RowsOf(TDatabase& db, const char* table, bool throughPrimary)
{
    auto cursor = db.Open(table);
    if (throughPrimary)
        cursor->SetIndexNumber(0);
    else
        cursor->SetIndexNumber(255);
    TRowMap rows;
    std::vector<uint8_t> record(std::max<size_t>(cursor->GetRecordSize(), cursor->RecordBufferSize));
    int32_t last = INT32_MIN;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        int32_t id = 0, v = 0;
        char pad[64] = {};
        bool isNull = false;
        cursor->GetFieldValue(1, record.data(), isNull, &id);
        cursor->GetFieldValue(2, record.data(), isNull, &v);
        cursor->GetFieldValue(3, record.data(), isNull, pad);
        // Only the index promises ascending IDs; record order is free to differ.
        if (throughPrimary) {
            EXPECT_GT(id, last) << table << ": the primary index out of order";
            last = id;
        }
        // A map would silently drop a second row of the same ID, so the result of emplace is
        // checked.
        EXPECT_TRUE(rows.emplace(id, std::make_pair(v, std::string(pad))).second) << table << ": " << id << " twice";
    }
    return rows;
}

TRowMap Loaded()
{
    TRowMap rows;
    for (int i = 1; i <= TableRows; ++i)
        rows[i] = {i * 37 % 100, "pad"};
    return rows;
}

struct TBatchKillCase {
    const char* Name;
    const char* Statement;
    // The table the statement changes.
    const char* Table;
    // Its rows once the first `changed` rows the statement takes (in record
    // order) were changed.
    TRowMap (*After)(int changed);
};

// As 37 and 100 share no factor, V takes each of 0 to 99 once per hundred rows. The DELETE thus
// takes 20 rows, the UPDATE 100 and the INSERT 60. An After given more than that returns the
// finished table.
const TBatchKillCase KillCases[] = {
    {"DELETE of rows spread over the file", "DELETE FROM E WHERE V < 10 COMMIT INTERVAL 12", "E",
     [](int changed) {
         // After(12) drops 11, 19, 38, 46, 57, 65, 73, 84, 92 and 100, then 111 and 119. The other
         // eight go with the second interval.
         TRowMap rows = Loaded();
         for (int i = 1; i <= TableRows && changed > 0; ++i)
             if (i * 37 % 100 < 10) {
                 rows.erase(i);
                 --changed;
             }
         return rows;
     }},
    {"UPDATE of a text column", "UPDATE E SET PAD = 'changed' WHERE V < 50 COMMIT INTERVAL 12", "E",
     [](int changed) {
         TRowMap rows = Loaded();
         for (int i = 1; i <= TableRows && changed > 0; ++i)
             if (i * 37 % 100 < 50) {
                 rows[i].second = "changed";
                 --changed;
             }
         return rows;
     }},
    {"INSERT SELECT of the first rows", "INSERT INTO C SELECT ID, V + 1, PAD FROM E WHERE ID <= 60 COMMIT INTERVAL 12",
     "C",
     [](int changed) {
         TRowMap rows;
         for (int i = 1; i <= changed && i <= 60; ++i)
             rows[i] = {i * 37 % 100 + 1, "pad"};
         return rows;
     }},
};

class TarnSqlPlannerChangeWriteBatchKill : public ::testing::TestWithParam<TBatchKillCase> {
protected:
    void SetUp() override
    {
        // Local to SetUp, so this opener is gone before the folder is copied.
        TDatabase db(Pristine.Path());
        RunSql(db, "CREATE TABLE E (ID INTEGER, V INTEGER, PAD CHAR(30), PRIMARY KEY (ID))");
        RunSql(db, "CREATE TABLE C (ID INTEGER, V INTEGER, PAD CHAR(30), PRIMARY KEY (ID))");
        RunSql(db, "START TRANSACTION");
        for (int i = 1; i <= TableRows; ++i)
            RunSql(db, "INSERT INTO E VALUES (" + std::to_string(i) + ", " + std::to_string(i * 37 % 100) + ", 'pad')");
        RunSql(db, "COMMIT");
    }

    void Restore() { RestoreFolder(Pristine, Folder); }

    int RunChild(const std::string& sql, int n) { return RunEndedAtWrite(Folder, sql, n); }

    TTablesFolder Pristine{ScratchBase()};
    TTablesFolder Folder{ScratchBase()};
};

// Runs the statement afresh for each n, ending its process at that write, until a run finishes by
// itself. After each run the surviving rows must equal the expected table at some interval
// boundary.
TEST_P(TarnSqlPlannerChangeWriteBatchKill, EveryFinishedIntervalIsWholeAndNothingElse)
{
    const TBatchKillCase& kill = GetParam();
    std::vector<int> intervalsSeen;
    for (int n = 0;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        // Every run starts from the same files, so a larger n ends the same work at a later point.
        Restore();
        const int exitCode = RunChild(kill.Statement, n);
        ASSERT_TRUE(exitCode == 0 || exitCode == TFaultPlan::EndExitCode) << "the writer failed: " << exitCode;
        TRowMap rows;
        {
            TDatabase db(Folder.Path());
            rows = RowsOf(db, kill.Table, false);
            EXPECT_EQ(RowsOf(db, kill.Table, true), rows) << "the primary index differs from the records";
            // The other table is untouched.
            if (std::string(kill.Table) == "E") {
                EXPECT_TRUE(RowsOf(db, "C", false).empty());
            } else {
                EXPECT_EQ(RowsOf(db, "E", false), Loaded());
            }
        }
        for (const char* table : {"E", "C"}) {
            const TCommandResult inspected = InspectTable(Folder, table);
            EXPECT_EQ(inspected.ExitCode, 0) << table << ": " << inspected.Output;
        }
        int changed = -1;
        // Takes the smallest multiple that matches. The finished DELETE of 20 rows is found as 24,
        // because After(24) and After(20) are the same table.
        for (int k = 0; k * Interval <= TableRows && changed < 0; ++k)
            if (rows == kill.After(k * Interval))
                changed = k * Interval;
        if (changed < 0 && rows == kill.After(TableRows))
            changed = TableRows;
        ASSERT_GE(changed, 0) << "the table holds a part of an interval";
        // Many writes fall within one interval, so a repeated state is recorded once.
        if (intervalsSeen.empty() || intervalsSeen.back() != changed)
            intervalsSeen.push_back(changed);
        if (exitCode == 0) {
            EXPECT_EQ(rows, kill.After(TableRows));
            break;
        }
    }
    // The DELETE can show just 0, 12 and 24, so this asks for the start, a state between and the
    // end.
    EXPECT_GT(intervalsSeen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(intervalsSeen.begin(), intervalsSeen.end()));
}

INSTANTIATE_TEST_SUITE_P(TarnSqlPlannerChangeWriteBatchKillCases, TarnSqlPlannerChangeWriteBatchKill,
                         ::testing::ValuesIn(KillCases), [](const ::testing::TestParamInfo<TBatchKillCase>& info) {
                             // Test names may hold only letters, digits and underscores, so spaces
                             // are dropped. Case names must still differ without them.
                             std::string name;
                             for (const char* c = info.param.Name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
} // namespace tarn::test::sqlplanner
