// A writer process ended at every write, flush and truncation of a fixed
// workload in turn (also torn, and as a power loss with every write flushed),
// then a fresh session opening the table: it opens and the inspector finds it
// consistent, with every finished operation there and each row the
// interrupted one touched as it was before or after; or the open refuses the
// table with a corruption error naming it. And a failing write at every
// write of the same workload, the writer going on and closing: the table
// consistent, without the change whose write failed.
#include "isam/tarn_records/RecordsTestSupport.h"
#include "support/FaultyFiles.h"

#include "isam/base/ErrorCodes.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/engine/DataDirectory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace tarn::test {
namespace {

// Runs a fixed list of table operations in forked children, each child with one planned fault, and
// judges the files they leave from the parent process. Every operation pairs a change to the real
// table with the same change to a map of rows, and the fixture chains those maps into States,
// where States[k] holds the rows after k operations. Each round copies the pristine files back,
// forks, learns through a pipe how far the child came or what failed, then reopens and inspects
// the table. The fault position grows by one each round until a child meets no fault.
struct TRow {
    std::string Name;
    std::string Note;
    bool operator==(const TRow&) const = default;
};
using TRows = std::map<int32_t, TRow>;

// Fields are numbered from 1, so ID is 1, NAME is 2 and NOTE is 3. The helpers below pass these
// numbers literally, and a field put in between would shift them.
TTableDefinition NotesTable()
{
    TTableDefinition definition = MakeDefinition({{"ID", TEngineDataType::edtInteger},
                                                  {"NAME", TEngineDataType::edtString, 20},
                                                  {"NOTE", TEngineDataType::edtBlob, 0, TEngineSubType::estMemo}},
                                                 {1});
    AddIndex(definition, "BYNAME", {2});
    definition.Indexes[TextIndexSlot].KeyFieldNumbers[0] = 2;
    return definition;
}

// A memo of 1 to 4 KB whose bytes depend on the id and a version.
std::string Note(int32_t id, int version)
{
    std::string text;
    // The remainder is 0 to 2999, so the length is 1000 to 3999. Row 3 goes from 3931 bytes at
    // version 0 to 1062 at version 1, and row 2 from 2954 to 3216 at version 2, so the workload
    // has both a shrinking and a growing memo.
    const size_t length = 1000 + static_cast<size_t>((id * 977 + version * 131) % 3000);
    while (text.size() < length)
        text += "note " + std::to_string(id) + "/" + std::to_string(version) + " ";
    text.resize(length);
    return text;
}

// Builds a row for AppendRecord. The memo is written through the record buffer, so the buffer has
// to go to the same cursor that opened the memo in it.
std::vector<uint8_t> Buffer(TDataCursor& cursor, int32_t id, const TRow& row)
{
    std::vector<uint8_t> buffer = Row(cursor, id, row.Name);
    int32_t size = 0;
    EXPECT_EQ(cursor.OpenBlob(3, buffer.data(), size, true, false, 2), 0);
    EXPECT_EQ(cursor.PutBlob(3, buffer.data(), 0, static_cast<int32_t>(row.Note.size()), row.Note.data(), false), 0);
    return buffer;
}

// The current record with a new name and note, its note written over
// the stored one.
std::vector<uint8_t> Changed(TDataCursor& cursor, const TRow& row)
{
    std::vector<uint8_t> buffer(cursor.GetRecordSize());
    EXPECT_EQ(cursor.GetCurRecord(buffer.data(), false), 0);
    // One byte more than the field's 20 characters and zeroed, so a name cut at 20 still ends in a
    // null.
    char name[21] = {};
    std::memcpy(name, row.Name.data(), std::min<size_t>(row.Name.size(), 20));
    cursor.SetFieldValue(2, buffer.data(), false, false, name);
    int32_t size = 0;
    EXPECT_EQ(cursor.OpenBlob(3, buffer.data(), size, true, false, 2), 0);
    // Cuts the stored memo to nothing before the new one is written. Row 3 shrinks from 3931 to
    // 1062 bytes, and without the cut the old tail could stay behind the new text.
    EXPECT_EQ(cursor.TruncateBlob(3, buffer.data(), false, 0), 0);
    EXPECT_EQ(cursor.PutBlob(3, buffer.data(), 0, static_cast<int32_t>(row.Note.size()), row.Note.data(), false), 0);
    return buffer;
}

// Makes row id the current record, which Changed, ModifyRecord and DeleteRecord then work on. A
// missing row throws a runtime_error, which is no engine error, so even the child that survives
// failed writes exits with 2. The workload therefore seeks initial rows that no earlier step
// deletes; seeking an appended row would break as soon as its append was the one to fail.
void GoTo(TDataCursor& cursor, int32_t id)
{
    cursor.SetIndexName("");
    std::vector<uint8_t> row = Row(cursor, id, "");
    std::vector<uint8_t> key(KeyBufferSize + 8);
    cursor.BuildKey(row.data(), 0, key.data());
    if (!cursor.FindKey(key.data()))
        throw std::runtime_error("no row " + std::to_string(id));
}

// Reads the whole table into the form of the model, so that the two compare with ==. A memo that
// does not open leaves Note empty, which shows up as a differing row and not as an exception.
TRows ReadRows(TDataCursor& cursor)
{
    TRows rows;
    cursor.SetIndexName("");
    cursor.SetToBegin();
    std::vector<uint8_t> buffer(cursor.GetRecordSize());
    while (cursor.GetNextRecord(buffer.data()) == 0) {
        bool isNull = false;
        int32_t id = 0;
        cursor.GetFieldValue(1, buffer.data(), isNull, &id);
        char name[21] = {};
        cursor.GetFieldValue(2, buffer.data(), isNull, name);
        TRow& row = rows[id];
        row.Name = isNull ? "" : name;
        int32_t size = 0;
        if (cursor.OpenBlob(3, buffer.data(), size, false, false, 1) == 0) {
            row.Note.resize(static_cast<size_t>(size));
            int32_t count = 0;
            if (size > 0)
                cursor.GetBlob(3, buffer.data(), 0, row.Note.data(), size, count, false);
            cursor.FreeBlob(3, buffer.data(), false);
        }
    }
    return rows;
}

// One step of the workload, run on the table and on the model of its rows.
struct TOperation {
    std::string Label;
    std::function<void(TDatabase&, std::unique_ptr<TDataCursor>&)> Run;
    std::function<void(TRows&)> Model;
};

// The order matters, as later steps build on earlier ones, and States and the progress numbers
// follow positions in this list. Run takes the cursor by reference because one step replaces it.
std::vector<TOperation> Workload()
{
    std::vector<TOperation> ops;
    const auto append = [](int32_t id, int version) {
        // The lambdas capture by value, since they run long after the id and version passed to
        // append are gone.
        return TOperation{"append " + std::to_string(id),
                          [=](TDatabase&, std::unique_ptr<TDataCursor>& c) {
                              std::vector<uint8_t> row = Buffer(*c, id, {"N" + std::to_string(id), Note(id, version)});
                              c->AppendRecord(row.data());
                          },
                          [=](TRows& rows) { rows[id] = {"N" + std::to_string(id), Note(id, version)}; }};
    };
    for (int32_t id = 11; id <= 13; ++id)
        ops.push_back(append(id, 0));
    ops.push_back({"modify 3",
                   [](TDatabase&, std::unique_ptr<TDataCursor>& c) {
                       GoTo(*c, 3);
                       std::vector<uint8_t> row = Changed(*c, {"CHANGED", Note(3, 1)});
                       c->ModifyRecord(row.data());
                   },
                   [](TRows& rows) { rows[3] = {"CHANGED", Note(3, 1)}; }});
    ops.push_back({"delete 5",
                   [](TDatabase&, std::unique_ptr<TDataCursor>& c) {
                       GoTo(*c, 5);
                       c->DeleteRecord();
                   },
                   [](TRows& rows) { rows.erase(5); }});
    // Changes three rows in three ways under one commit: 20 is new, 2 gets a longer memo and 7
    // goes. Each change of an existing row needs its own GoTo, as the append before it works with
    // another record.
    ops.push_back({"committed transaction",
                   [](TDatabase& db, std::unique_ptr<TDataCursor>& c) {
                       db.Directory.BeginTransaction();
                       std::vector<uint8_t> row = Buffer(*c, 20, {"N20", Note(20, 0)});
                       c->AppendRecord(row.data());
                       GoTo(*c, 2);
                       row = Changed(*c, {"TWO", Note(2, 2)});
                       c->ModifyRecord(row.data());
                       GoTo(*c, 7);
                       c->DeleteRecord();
                       db.Directory.CommitTransaction(true, false);
                   },
                   [](TRows& rows) {
                       rows[20] = {"N20", Note(20, 0)};
                       rows[2] = {"TWO", Note(2, 2)};
                       rows.erase(7);
                   }});
    // The model does nothing here, so the states before and after are equal. An end inside this
    // step must leave row 1 in place and no row 21.
    ops.push_back({"rolled-back transaction",
                   [](TDatabase& db, std::unique_ptr<TDataCursor>& c) {
                       db.Directory.BeginTransaction();
                       std::vector<uint8_t> row = Buffer(*c, 21, {"N21", Note(21, 0)});
                       c->AppendRecord(row.data());
                       GoTo(*c, 1);
                       c->DeleteRecord();
                       db.Directory.RollbackTransaction();
                   },
                   [](TRows&) {}});
    // Takes up the id deleted above with another version of the memo, 3278 bytes instead of 2885,
    // so an old row 5 coming back would not pass for the new one.
    ops.push_back(append(5, 3));
    ops.push_back({"empty table",
                   [](TDatabase& db, std::unique_ptr<TDataCursor>& c) {
                       // The old cursor is closed before the table is opened anew. If that open
                       // throws, the caller is left with a null cursor, which RunFailingChild
                       // checks for.
                       c.reset();
                       c = db.Open("T", true);
                       c->EmptyTable();
                   },
                   [](TRows& rows) { rows.clear(); }});
    ops.push_back(append(30, 0));
    return ops;
}

// The inspector's list of what it found wrong, file by file.
std::string Inconsistencies(const std::string& report)
{
    std::string found;
    size_t at = 0;
    while ((at = report.find("inconsistencies:\n", at)) != std::string::npos) {
        const size_t end = report.find("\n== ", at);
        found += report.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // One character on is enough to get past this heading, so the next search finds the
        // section of the next file.
        at += 1;
    }
    return found.substr(0, 4000);
}

enum class TEnd { Killed, Torn, PowerLoss };

class TarnMultiprocCrashSweep : public ::testing::Test {
protected:
    // Rows 1 to 8. The workload changes or deletes 1, 2, 3, 5 and 7 of them and appends from 11
    // up, apart from the reused 5.
    static constexpr int Initial = 8;

    void SetUp() override
    {
        {
            // The inner scope closes cursor and session before the files are copied, so Pristine
            // gets the table as a finished session leaves it.
            TDatabase db(Folder.Path());
            db.Create("T", NotesTable());
            auto cursor = db.Open("T");
            for (int32_t id = 1; id <= Initial; ++id) {
                const TRow row{"N" + std::to_string(id), Note(id, 0)};
                std::vector<uint8_t> buffer = Buffer(*cursor, id, row);
                cursor->AppendRecord(buffer.data());
                States[0][id] = row;
            }
        }
        ops_ = Workload();
        for (size_t k = 0; k < ops_.size(); ++k) {
            // Copies the last state and lets the model change the copy. With ten operations there
            // are eleven states: States[4] still has row 5, States[5] after the delete does not.
            States.push_back(States.back());
            ops_[k].Model(States.back());
        }
        for (const char* extension : {".DAT", ".IDX", ".BLB"})
            std::filesystem::copy_file(Folder.File(std::string("T") + extension),
                                       Pristine.File(std::string("T") + extension));
    }

    void Restore()
    {
        for (const char* extension : {".DAT", ".IDX", ".BLB"})
            std::filesystem::copy_file(Pristine.File(std::string("T") + extension),
                                       Folder.File(std::string("T") + extension),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    // Runs the workload in a child that ends at event n; answers the
    // child's exit code and the operation it had started last (1-based).
    std::pair<int, int> RunChild(int n, TEnd end, bool forceFlush)
    {
        int progress[2];
        EXPECT_EQ(pipe(progress), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(progress[0]);
            try {
                TDatabase db(Folder.Path());
                // Set before the table is opened, so the flushing covers the whole run of the
                // cursor.
                db.Session.SetForceBufferFlush(forceFlush);
                auto plan = std::make_shared<TFaultPlan>();
                plan->EndAt = n;
                plan->TornEnd = end == TEnd::Torn;
                plan->PowerLoss = end == TEnd::PowerLoss;
                TFaultInjection injection(plan);
                auto cursor = db.Open("T");
                for (size_t k = 0; k < ops_.size(); ++k) {
                    // Sent before the operation runs, so the last number in the pipe names the one
                    // the child ended in. An end while opening the table would send nothing and
                    // leave 0, which Sweep rejects.
                    const int started = static_cast<int>(k) + 1;
                    if (write(progress[1], &started, sizeof started) != sizeof started)
                        _exit(3);
                    ops_[k].Run(db, cursor);
                }
                // The close runs with the fault plan still in force. An end here counts as inside
                // the last operation, whose number was the last one sent.
                cursor.reset();
            } catch (...) {
                // The child leaves by _exit on every path, so it does not return into the test
                // framework or run the fixture's destructors on the folders it shares with the
                // parent.
                _exit(2);
            }
            _exit(0);
        }
        // The parent has to close its own write end, or the read loop below would wait forever for
        // the end of the pipe.
        close(progress[1]);
        int status = 0;
        // Waiting before reading works because ten operations send at most 40 bytes, which the
        // pipe holds. Much more progress data would block the child in write and the parent here.
        waitpid(child, &status, 0);
        int started = 0, value = 0;
        while (read(progress[0], &value, sizeof value) == sizeof value)
            started = value;
        close(progress[0]);
        // A child killed by a signal gives 128 plus its number, for example 139 for signal 11,
        // which keeps it apart from the codes 0, 2 and 3 used above.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), started};
    }

    // Runs the workload in a child whose n-th write fails; the child goes
    // on with the next operation after a failed one and closes. Answers
    // its exit code and the operations that failed (0-based).
    std::pair<int, std::vector<int>> RunFailingChild(int n)
    {
        int progress[2];
        EXPECT_EQ(pipe(progress), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(progress[0]);
            try {
                TDatabase db(Folder.Path());
                auto plan = std::make_shared<TFaultPlan>();
                plan->FailWriteAt = n;
                TFaultInjection injection(plan);
                auto cursor = db.Open("T");
                for (size_t k = 0; k < ops_.size(); ++k) {
                    try {
                        ops_[k].Run(db, cursor);
                    } catch (const ETarnEngineError& error) {
                        // A refused append may follow a delete whose write failed.
                        if (error.ErrorCode != TARN_WRITEERR && error.ErrorCode != TARN_KEYVIOL) {
                            std::fprintf(stderr, "%s: %s\n", ops_[k].Label.c_str(), error.what());
                            _exit(4);
                        }
                        // With the delete of row 5 failing, the row is still there and the later
                        // append of 5 is refused as a duplicate key, so the pipe carries 4 and
                        // then 7. Both are left out of the expected rows.
                        const int failed = static_cast<int>(k);
                        if (write(progress[1], &failed, sizeof failed) != sizeof failed)
                            _exit(3);
                        // A write that fails between begin and commit leaves the transaction open,
                        // and the following operations would become part of it.
                        if (db.Directory.InTransaction())
                            db.Directory.RollbackTransaction();
                        if (!cursor)
                            cursor = db.Open("T");
                    }
                }
                cursor.reset();
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        close(progress[1]);
        int status = 0;
        waitpid(child, &status, 0);
        std::vector<int> failed;
        int value = 0;
        while (read(progress[0], &value, sizeof value) == sizeof value)
            failed.push_back(value);
        close(progress[0]);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), failed};
    }

    // A fresh session's view after the child ended inside operation k.
    void CheckAfterEnd(int k, bool rowsChecked)
    {
        // Empty unless the table opened and was read to its end. The session closes with the try
        // block, before the inspector looks at the files.
        std::optional<TRows> rows;
        try {
            TDatabase db(Folder.Path());
            auto cursor = db.Open("T");
            rows = ReadRows(*cursor);
            EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(rows->size()));
        } catch (const ETarnEngineError& error) {
            // Corruption found while reading the rows counts as a refusal too, since the open and
            // the reading share one try block.
            EXPECT_TRUE(error.ErrorCode == TARN_HEADERCORRUPT || error.ErrorCode == TARN_FILECORRUPT ||
                        error.ErrorCode == TARN_INDEXCORRUPT)
                << error.what();
            EXPECT_NE(std::string(error.what()).find('T'), std::string::npos) << error.what();
            ++Refused;
            return;
        }
        const TCommandResult inspected = InspectTable(Folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << Inconsistencies(inspected.Output);
        if (!rowsChecked)
            return;
        // k counts from 1, so operation k leads from States[k - 1] to States[k], and k must be at
        // least 1.
        const TRows& before = States[static_cast<size_t>(k - 1)];
        const TRows& after = States[static_cast<size_t>(k)];
        // A missing row becomes an empty optional, so absence compares like a value: a deleted row
        // matches the state after, one still there the state before.
        const auto valueIn = [](const TRows& set, int32_t id) {
            const auto it = set.find(id);
            return it == set.end() ? std::optional<TRow>() : std::optional<TRow>(it->second);
        };
        std::set<int32_t> ids;
        // The ids found in the table are included as well, so a row that neither state knows, such
        // as 21, fails. The cast gives the list's three pointers one type.
        for (const TRows* set : {&before, &after, static_cast<const TRows*>(&*rows)})
            for (const auto& entry : *set)
                ids.insert(entry.first);
        for (int32_t id : ids) {
            const std::optional<TRow> actual = valueIn(*rows, id);
            // Rows are judged one by one. An end in the committed transaction may leave row 2
            // changed and row 7 still there, and both pass, while a row the operation does not
            // touch has just one accepted value.
            EXPECT_TRUE(actual == valueIn(before, id) || actual == valueIn(after, id))
                << "row " << id << " during " << ops_[static_cast<size_t>(k - 1)].Label
                << (actual ? " holds " + actual->Name : std::string(" is missing"));
        }
    }

    void Sweep(TEnd end, bool forceFlush)
    {
        int n = 0;
        for (;; ++n) {
            SCOPED_TRACE("event " + std::to_string(n));
            Restore();
            const auto [exitCode, started] = RunChild(n, end, forceFlush);
            if (exitCode == 0) {
                // The whole workload ran: the table is as the model says.
                CheckAfterEnd(static_cast<int>(ops_.size()), true);
                break;
            }
            ASSERT_EQ(exitCode, TFaultPlan::EndExitCode) << "the writer failed otherwise";
            ASSERT_GE(started, 1);
            // After a torn write the rows are not compared; the table must open and inspect as
            // consistent, or be refused.
            CheckAfterEnd(started, end != TEnd::Torn);
            if (HasFailure())
                return;
        }
        std::printf("%d ends, %d refused at open\n", n, Refused);
        // The workload writes many times; every one of them was an end.
        EXPECT_GT(n, static_cast<int>(ops_.size()) * 3);
        // Most ends leave a table that opens.
        EXPECT_LT(Refused, n / 2);
    }

    TTablesFolder Folder;
    TTablesFolder Pristine;
    // The 1 is a size, not an element: the vector starts with one empty map, which SetUp fills
    // with the initial rows.
    std::vector<TRows> States{1};
    std::vector<TOperation> ops_;
    int Refused = 0;
};

TEST_F(TarnMultiprocCrashSweep, AFailedWriteLeavesTheTableWithoutThatChangeAndTheWriterGoesOn)
{
    int n = 0;
    for (;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        Restore();
        const auto [exitCode, failed] = RunFailingChild(n);
        ASSERT_EQ(exitCode, 0) << "the writer did not go on and close";
        // States cannot serve here, because it assumes that every earlier operation succeeded. The
        // model is replayed from the initial rows without the failed ones.
        TRows expected = States[0];
        for (size_t k = 0; k < ops_.size(); ++k)
            if (std::find(failed.begin(), failed.end(), static_cast<int>(k)) == failed.end())
                ops_[k].Model(expected);
        {
            TDatabase db(Folder.Path());
            auto cursor = db.Open("T");
            EXPECT_TRUE(ReadRows(*cursor) == expected)
                << (failed.empty() ? std::string("nothing failed")
                                   : "failed: " + ops_[static_cast<size_t>(failed.front())].Label);
        }
        const TCommandResult inspected = InspectTable(Folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << Inconsistencies(inspected.Output);
        // No failed operation means n lies past the last write that can fail one, which ends the
        // sweep.
        if (failed.empty() || HasFailure())
            break;
    }
    EXPECT_GT(n, static_cast<int>(ops_.size()) * 3);
}

TEST_F(TarnMultiprocCrashSweep, AWriterKilledAtEveryWriteFlushOrCutLeavesOldOrNewRows)
{
    Sweep(TEnd::Killed, false);
}

TEST_F(TarnMultiprocCrashSweep, APowerLossAtEveryStepWithEveryWriteFlushedLeavesOldOrNewRows)
{
    Sweep(TEnd::PowerLoss, true);
}

TEST_F(TarnMultiprocCrashSweep, ATornWriteLeavesAConsistentTableOrARefusal)
{
    Sweep(TEnd::Torn, false);
}

} // namespace
} // namespace tarn::test
