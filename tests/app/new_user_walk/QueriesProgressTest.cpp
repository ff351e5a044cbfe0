// The engine window's Queries page while a sorted SELECT runs: the progress
// bar only grows over the reading and the sort, naming the sort when it
// comes, and the page's own Stop ends the statement, which then says
// "Stopped" and shows the rows it read.
#include "app/app_tarn/TarnWindowSupport.h"

#include "platform/ui/DialogScript.h"
#include "platform/ui/SynEdit.h"

#include <QLabel>

#include <QProgressDialog>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using namespace tavix::app;
using namespace tavix::app::testing;

namespace {

constexpr int32_t BigRows = 20000;

class NewUserWalkQueriesProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        tarn::test::TDatabase db(Tables.Path());
        db.Create("BIG", tarn::test::MakeDefinition(
                             {{"ID", tarn::TEngineDataType::edtInteger}, {"AMOUNT", tarn::TEngineDataType::edtFloat}},
                             {1}));
        auto cursor = db.Open("BIG", true);
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        for (int32_t id = 1; id <= BigRows; ++id) {
            cursor->InitNewRecord(row.data());
            cursor->SetFieldValue(1, row.data(), false, false, &id);
            const double amount = (id * 7919 % 10007) * 0.5;
            cursor->SetFieldValue(2, row.data(), false, false, &amount);
            cursor->AppendRecord(row.data());
        }
    }

    tarn::test::TTablesFolder Tables;
    tavix::ui::DialogScript Dialogs;
};

} // namespace

TEST_F(NewUserWalkQueriesProgress, TheBarOnlyGrowsOverTheReadingAndTheSort)
{
    auto window = OpenWindow(Tables.Path());
    window->memoSQL->SetLines({"SELECT * FROM BIG ORDER BY AMOUNT DESC"});
    std::vector<int> values;
    bool sortNamed = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* progress = window->findChild<QProgressDialog*>("frmStatementProgress")) {
            if (values.empty() || values.back() != progress->value())
                values.push_back(progress->value());
            sortNamed = sortNamed || progress->labelText() == "Sorting the result...";
        }
    });
    timer.start(0);
    Dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "The query is executed successfully.",
                          tavix::ui::TModalResult::mrOk);
    window->btnRunSQL->click();
    timer.stop();
    Dialogs.VerifyAllConsumed();
    ASSERT_GE(values.size(), 3u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << ::testing::PrintToString(values);
    // The reading alone is not the whole bar: the sort still had its share.
    EXPECT_LT(values.front(), 100);
    EXPECT_TRUE(sortNamed);
    EXPECT_EQ(window->qrySQL.RecordCount(), BigRows);
}

TEST_F(NewUserWalkQueriesProgress, ThePagesStopEndsTheStatementAndSaysStopped)
{
    auto window = OpenWindow(Tables.Path());
    EXPECT_FALSE(window->btnStopSQL->isEnabled());
    window->memoSQL->SetLines({"SELECT * FROM BIG ORDER BY AMOUNT DESC"});
    bool clicked = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!clicked && window->btnStopSQL->isEnabled()) {
            clicked = true;
            window->btnStopSQL->click();
        }
    });
    timer.start(0);
    window->btnRunSQL->click();
    timer.stop();
    // No success message after a stop.
    Dialogs.VerifyAllConsumed();
    EXPECT_TRUE(clicked) << "Stop was not offered while the statement ran";
    EXPECT_EQ(window->lblSQLRunning->text(), "Stopped");
    EXPECT_FALSE(window->btnStopSQL->isEnabled());
    // Stopped while reading: the rows read so far are shown, sorted.
    ASSERT_TRUE(window->qrySQL.Active());
    EXPECT_GT(window->qrySQL.RecordCount(), 0);
    EXPECT_LT(window->qrySQL.RecordCount(), BigRows);
    // A run to the end clears the word.
    window->memoSQL->SetLines({"SELECT COUNT(*) FROM BIG"});
    Dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "The query is executed successfully.",
                          tavix::ui::TModalResult::mrOk);
    window->btnRunSQL->click();
    Dialogs.VerifyAllConsumed();
    EXPECT_EQ(window->lblSQLRunning->text(), "");
}
