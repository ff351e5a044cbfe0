// A Post that waits for another process's transaction on the table: the
// thread's watcher hears of the wait while it lasts (the window pumps its
// events there) and of its end; the Post goes through once the transaction
// ends, or stops at once, with the record still being edited, when the
// watcher raises.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "isam/engine/LockWait.h"

#include <chrono>

namespace tarn::test {
namespace {

struct TStopWaiting {};

class TarnBrowsingLockWait : public TDatasetsTest {
protected:
    void SetUp() override
    {
        TDatasetsTest::SetUp();
        TTarnTable& table = MakeTable("HELD");
        table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        table.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        table.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
        table.CreateTable();
        table.Open();
        for (int id = 1; id <= 3; ++id)
            table.AppendRecord({Variant(id), Variant("before")});
        table.Close();
    }
    void TearDown() override
    {
        SetLockWaitWatcher({});
        TDatasetsTest::TearDown();
    }

    // Another process opens the table and holds a transaction on it until
    // told to end it.
    void HoldTransactionInAnotherProcess()
    {
        Holder.Start([this](TProcessPair& pair) {
            try {
                TDatabase db(Folder.Path());
                auto cursor = db.Open("HELD");
                db.Directory.BeginTransaction();
                pair.TellParent("holding");
                pair.FromParent();
                db.Directory.CommitTransaction(true, true);
                return 0;
            } catch (...) {
                pair.TellParent("failed");
                return 1;
            }
        });
        ASSERT_EQ(Holder.FromChild(), "holding");
    }

    TProcessPair Holder;
};

TEST_F(TarnBrowsingLockWait, ThePostWaitsWithTheWatcherToldAndGoesThroughWhenTheTransactionEnds)
{
    HoldTransactionInAnotherProcess();
    TTarnTable& table = MakeTable("HELD");
    table.Open();
    table.Edit();
    table.FieldByName("NAME")->SetAsString("after");

    int reports = 0, ends = 0;
    std::string waitedFor;
    int64_t longest = 0;
    SetLockWaitWatcher({[&](const std::string& tableName, int64_t waited) {
                            ++reports;
                            waitedFor = tableName;
                            longest = waited;
                            // The other user ends the transaction while we wait.
                            if (reports == 10)
                                Holder.TellChild("commit");
                        },
                        [&] { ++ends; }});
    table.Post();
    EXPECT_GE(reports, 10);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(waitedFor, "HELD");
    EXPECT_GT(longest, 0);
    EXPECT_EQ(Holder.Wait(), 0);
    table.Close();
    table.Open();
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "after");
}

TEST_F(TarnBrowsingLockWait, AWatcherThatRaisesStopsTheWaitAndTheRecordStaysInEdit)
{
    HoldTransactionInAnotherProcess();
    TTarnTable& table = MakeTable("HELD");
    table.Open();
    table.Edit();
    table.FieldByName("NAME")->SetAsString("after");
    int ends = 0;
    SetLockWaitWatcher({[&](const std::string&, int64_t waited) {
                            if (waited >= 300)
                                throw TStopWaiting{};
                        },
                        [&] { ++ends; }});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(table.Post(), TStopWaiting);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(table.State(), tavix::db::TDataSetState::dsEdit);
    table.Cancel();
    SetLockWaitWatcher({});
    Holder.TellChild("commit");
    EXPECT_EQ(Holder.Wait(), 0);
    // Nothing was written, and the table works on.
    table.Close();
    table.Open();
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), "before");
    table.Edit();
    table.FieldByName("NAME")->SetAsString("later");
    table.Post();
}

} // namespace
} // namespace tarn::test
