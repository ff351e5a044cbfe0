// Pack and Empty on the engine window's own table: the program stays
// painted while the engine works (its event loop turns) with a busy cursor,
// Pack's progress only grows to its end, nothing closes the window under
// the work, Empty asks first, the Queries page's result of the same table
// does not refuse the window's own command, and the table is shown again
// afterwards.
#include "app/app_tarn/TarnWindowSupport.h"

#include "platform/ui/DialogScript.h"
#include "platform/ui/SynEdit.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace tavix::app;
using namespace tavix::app::testing;

namespace {

constexpr int32_t Rows = 20000;

class NewUserWalkTableWork : public ::testing::Test {
protected:
    void SetUp() override
    {
        tarn::test::TDatabase db(Tables.Path());
        db.Create("BIG", tarn::test::MakeDefinition(
                             {{"ID", tarn::TEngineDataType::edtInteger}, {"AMOUNT", tarn::TEngineDataType::edtFloat}},
                             {1}));
        auto cursor = db.Open("BIG", true);
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        for (int32_t id = 1; id <= Rows; ++id) {
            cursor->InitNewRecord(row.data());
            cursor->SetFieldValue(1, row.data(), false, false, &id);
            const double amount = id * 0.25;
            cursor->SetFieldValue(2, row.data(), false, false, &amount);
            cursor->AppendRecord(row.data());
        }
    }

    // What the event loop saw while the command ran: its turns, the busy
    // cursor, the progress window's values, and whether the window let
    // itself be closed under the work.
    struct TSeen {
        int Ticks = 0;
        bool Busy = false;
        bool Closed = false;
        std::vector<int> Values;
    };
    static TSeen Watch(TfrmDBTarn& window, const std::function<void()>& command)
    {
        TSeen seen;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (++seen.Ticks == 1)
                seen.Closed = window.close();
            const QCursor* cursor = QApplication::overrideCursor();
            seen.Busy = seen.Busy || (cursor && cursor->shape() == Qt::WaitCursor);
            if (auto* progress = window.findChild<QProgressDialog*>("frmTableProgress"))
                if (seen.Values.empty() || seen.Values.back() != progress->value())
                    seen.Values.push_back(progress->value());
        });
        timer.start(0);
        command();
        timer.stop();
        return seen;
    }

    tarn::test::TTablesFolder Tables;
    tavix::ui::DialogScript Dialogs;
};

} // namespace

TEST_F(NewUserWalkTableWork, PackKeepsTheProgramPaintedAndShowsItsProgress)
{
    auto window = OpenWindow(Tables.Path());
    ASSERT_TRUE(window->tblData.Active());
    const TSeen seen = Watch(*window, [&] { window->miPackTable->trigger(); });
    Dialogs.VerifyAllConsumed();
    EXPECT_GT(seen.Ticks, 0) << "the event loop stood still while the table was packed";
    EXPECT_TRUE(seen.Busy);
    EXPECT_FALSE(seen.Closed) << "the window let itself be closed while its table was packed";
    ASSERT_FALSE(seen.Values.empty());
    EXPECT_TRUE(std::is_sorted(seen.Values.begin(), seen.Values.end())) << ::testing::PrintToString(seen.Values);
    EXPECT_EQ(seen.Values.back(), 100);
    EXPECT_EQ(window->findChild<QProgressDialog*>("frmTableProgress"), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(window->tblData.Active());
    EXPECT_EQ(window->tblData.RecordCount(), Rows);
}

TEST_F(NewUserWalkTableWork, EmptyAsksFirstAndShowsABusyCursor)
{
    auto window = OpenWindow(Tables.Path());
    Dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtWarning, "Do you really want to empty a table BIG?",
                          tavix::ui::TModalResult::mrNo);
    window->miEmptyTable->trigger();
    Dialogs.VerifyAllConsumed();
    EXPECT_EQ(window->tblData.RecordCount(), Rows);
    Dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtWarning, "Do you really want to empty a table BIG?",
                          tavix::ui::TModalResult::mrYes);
    const TSeen seen = Watch(*window, [&] { window->miEmptyTable->trigger(); });
    Dialogs.VerifyAllConsumed();
    EXPECT_TRUE(seen.Busy);
    EXPECT_FALSE(seen.Closed);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(window->tblData.Active());
    EXPECT_EQ(window->tblData.RecordCount(), 0);
}

// The result of a statement on the Queries page keeps the table open; the
// window's own pack and empty go through all the same.
TEST_F(NewUserWalkTableWork, TheQueriesPagesResultDoesNotRefuseTheWindowsOwnWork)
{
    auto window = OpenWindow(Tables.Path());
    window->memoSQL->SetLines({"SELECT * FROM BIG WHERE ID < 50"});
    Dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "The query is executed successfully.",
                          tavix::ui::TModalResult::mrOk);
    window->btnRunSQL->click();
    Dialogs.VerifyAllConsumed();
    ASSERT_TRUE(window->qrySQL.Active());
    EXPECT_NO_THROW(window->PackTable());
    Dialogs.VerifyAllConsumed();
    ASSERT_TRUE(window->tblData.Active());
    EXPECT_EQ(window->tblData.RecordCount(), Rows);

    Dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "The query is executed successfully.",
                          tavix::ui::TModalResult::mrOk);
    window->btnRunSQL->click();
    Dialogs.VerifyAllConsumed();
    ASSERT_TRUE(window->qrySQL.Active());
    EXPECT_NO_THROW(window->EmptyTable());
    Dialogs.VerifyAllConsumed();
    ASSERT_TRUE(window->tblData.Active());
    EXPECT_EQ(window->tblData.RecordCount(), 0);
}
