// Two processes on one table, taking turns by message, never by time: a
// record lock another process holds is refused after LockRetryCount + 1
// counted attempts, a release held back by a transaction waits for its
// commit, and a header one process writes is seen by the other.
#include "TablesTestSupport.h"

#include "support/FaultyFiles.h"

#include <sstream>

namespace tarn::test {
namespace {

// The parent locks or opens the table, tells the child, and compares the child's answer, a text
// such as "10258 3" with the engine code first. TellChild pairs with FromParent and TellParent
// with FromChild, so both sides must run the same number of rounds or one waits for a message that
// is never sent. In each test the child starts before the parent opens the database, and each side
// has its own session and tables.
constexpr int32_t LockedRecord = 7;

// The child's verdict on one record lock: the engine code (0 when locked)
// and how many lock attempts the data file refused.
std::string TryRecordLock(TDataCursor& cursor, TFaultPlan& plan)
{
    // The count in the answer covers this attempt alone, not earlier rounds.
    plan.ResetCounts();
    const int code = EngineErrorOf([&] {
        cursor.Table->LockRecord(LockedRecord);
        // Reached only when the lock was granted, since a refusal throws. Both locks are given
        // back, so the child holds nothing while the parent takes its turn.
        cursor.Table->EndReadLock();
        cursor.Table->UnlockRecord(LockedRecord);
    });
    return std::to_string(code) + " " + std::to_string(plan.RefusedLocks());
}

class TarnTablesProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Local to SetUp, so the database is closed again before a child starts.
        TDatabase db(folder_.Path());
        db.Create("T", MakeDefinition(SimpleFields()));
    }

    // The child's side: its own session, faults counted on the data file.
    int ChildLocks(TProcessPair& pair, uint8_t retries, int rounds)
    {
        // Nothing is opened until the parent has said that its locks are in place.
        pair.FromParent();
        auto plan = std::make_shared<TFaultPlan>();
        plan->Suffix = ".DAT";
        TFaultInjection injection(plan);
        TDatabase db(folder_.Path());
        db.Session.SetLockRetryCount(retries);
        // No waiting between the attempts: the tests count retries and do not measure time.
        db.Session.SetLockWaitTime(0);
        auto cursor = db.Open("T");
        for (int round = 0; round < rounds; ++round) {
            // The first round was started by the message read above; each later one needs its own,
            // so the messages add up to the number of rounds.
            if (round > 0)
                pair.FromParent();
            pair.TellParent(TryRecordLock(*cursor, *plan));
        }
        return 0;
    }

    TTablesFolder folder_;
};

TEST_F(TarnTablesProcesses, AHeldRecordLockIsRefusedAfterRetryCountPlusOneAttempts)
{
    for (const uint8_t retries : {uint8_t{0}, uint8_t{2}, uint8_t{15}}) {
        SCOPED_TRACE(static_cast<int>(retries));
        TProcessPair pair;
        pair.Start([&](TProcessPair& child) { return ChildLocks(child, retries, 2); });
        TDatabase db(folder_.Path());
        auto cursor = db.Open("T");
        cursor->Table->LockRecord(LockedRecord);
        // Ending the read lock leaves the record lock as the one thing that can refuse the child.
        cursor->Table->EndReadLock();
        pair.TellChild("locked");
        // One first attempt and then the retries: 0, 2 and 15 retries give 1, 3 and 16 refused
        // attempts.
        EXPECT_EQ(pair.FromChild(), "10258 " + std::to_string(retries + 1));
        cursor->Table->UnlockRecord(LockedRecord);
        pair.TellChild("released");
        EXPECT_EQ(pair.FromChild(), "0 0");
        EXPECT_EQ(pair.Wait(), 0);
    }
}

TEST_F(TarnTablesProcesses, AnUnlockInATransactionIsHeldToTheCommit)
{
    TProcessPair pair;
    // Three rounds, one for each TellChild below.
    pair.Start([&](TProcessPair& child) { return ChildLocks(child, 0, 3); });
    TDatabase db(folder_.Path());
    auto cursor = db.Open("T");
    TDataTable& table = *cursor->Table;
    db.Directory.BeginTransaction();
    table.LockRecord(LockedRecord);
    table.EndReadLock();
    table.UnlockRecord(LockedRecord);
    pair.TellChild("held back");
    EXPECT_EQ(pair.FromChild(), "10258 1") << "still locked after the unlock";

    // A commit that keeps the transaction releases it too; lock it again.
    table.LockRecord(LockedRecord);
    table.EndReadLock();
    table.UnlockRecord(LockedRecord);
    db.Directory.CommitTransaction(false, false);
    pair.TellChild("committed without end");
    EXPECT_EQ(pair.FromChild(), "0 0");
    // The child got the lock although the table's transaction goes on, so the release came from
    // the commit and not from the transaction's end.
    EXPECT_TRUE(table.InTransaction());
    db.Directory.CommitTransaction(true, false);
    pair.TellChild("committed");
    EXPECT_EQ(pair.FromChild(), "0 0");
    EXPECT_EQ(pair.Wait(), 0);
}

TEST_F(TarnTablesProcesses, AnExclusiveOpenKeepsOtherProcessesOut)
{
    TProcessPair pair;
    pair.Start([&](TProcessPair& child) {
        TDatabase db(folder_.Path());
        for (int round = 0; round < 2; ++round) {
            child.FromParent();
            // The opened cursor is dropped at once inside the lambda. The table count is therefore
            // 0 after a successful open as well as after a refused one.
            const int code = EngineErrorOf([&] { db.Open("T"); });
            child.TellParent(std::to_string(code) + " " + std::to_string(db.Directory.TableCount()));
        }
        return 0;
    });
    TDatabase db(folder_.Path());
    auto cursor = db.Open("T", true);
    pair.TellChild("opened exclusively");
    EXPECT_EQ(pair.FromChild(), "11013 0");
    // The exclusive hold must be gone before the child is told to try again.
    cursor.reset();
    pair.TellChild("closed");
    EXPECT_EQ(pair.FromChild(), "0 0");
    EXPECT_EQ(pair.Wait(), 0);
}

TEST_F(TarnTablesProcesses, AHeaderWrittenByOneProcessIsSeenByTheOther)
{
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict change detection" : "loose change detection");
        TProcessPair pair;
        pair.Start([&](TProcessPair& child) {
            TDatabase db(folder_.Path());
            // Two different versions let the parent tell the first write from the second.
            for (const uint16_t version : {uint16_t{11}, uint16_t{12}}) {
                child.FromParent();
                auto cursor = db.Open("T");
                cursor->SetTableInfo("", "from the other process", version, 0, 0);
                // Closed before the answer is sent, so the child is done with the table when the
                // parent looks.
                cursor.reset();
                child.TellParent("written");
            }
            return 0;
        });
        TDatabase db(folder_.Path());
        // Set before the open, so that the table is under the chosen kind of change detection from
        // the start.
        db.Session.SetStrictChangeDetection(strict);
        auto cursor = db.Open("T");
        EXPECT_FALSE(cursor->TableChanged());

        pair.TellChild("write");
        EXPECT_EQ(pair.FromChild(), "written");
        EXPECT_TRUE(cursor->TableChanged());
        // Reading the version takes up the new header, which is why the next TableChanged finds
        // nothing.
        EXPECT_EQ(cursor->GetUserMajorVersion(), 11);
        EXPECT_FALSE(cursor->TableChanged());

        // The read bracket finds the next change by itself.
        pair.TellChild("write again");
        EXPECT_EQ(pair.FromChild(), "written");
        // True means that the read lock found a change and the header was taken in; EndRead must
        // follow to close the bracket.
        EXPECT_TRUE(cursor->BeginRead());
        cursor->EndRead();
        EXPECT_EQ(cursor->GetUserMajorVersion(), 12);
        EXPECT_EQ(cursor->Table->DataFile().GetDescription(), "from the other process");
        EXPECT_EQ(pair.Wait(), 0);
    }
}

} // namespace
} // namespace tarn::test
