// A long statement on the engine window's Queries page reports the engine's
// progress in a window whose Stop button ends it: the window stays
// responsive and no success message follows a stopped statement, also
// when it is stopped while its result is being sorted.
#include "app/app_tarn/TarnWindowSupport.h"

#include "isam/base/SystemInfo.h"

#include <filesystem>

#include "platform/ui/DialogScript.h"
#include "platform/ui/SynEdit.h"

#include <QProgressDialog>
#include <QTimer>
#include <QToolButton>

using namespace tavix::app;
using namespace tavix::app::testing;

namespace {

class TarnBrowsingStatementProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        tarn::test::TDatabase db(Tables.Path());
        tarn::TTableDefinition definition = tarn::test::MakeDefinition(
            {{"ID", tarn::TEngineDataType::edtInteger}, {"AMOUNT", tarn::TEngineDataType::edtFloat}}, {1});
        db.Create("BIG", definition);
        auto cursor = db.Open("BIG", true);
        std::vector<uint8_t> row(cursor->RecordBufferSize);
        for (int32_t id = 1; id <= 20000; ++id) {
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

TEST_F(TarnBrowsingStatementProgress, ASortedSelectShowsItsProgressAndStops)
{
    auto window = OpenWindow(Tables.Path());
    window->memoSQL->SetLines({"SELECT * FROM BIG ORDER BY AMOUNT DESC"});
    int ticks = 0;
    int shownValue = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (auto* progress = window->findChild<QProgressDialog*>("frmStatementProgress")) {
            shownValue = progress->value();
            progress->cancel();
        }
    });
    timer.start(0);
    window->btnRunSQL->click();
    timer.stop();
    // No message box came: a stopped statement reports nothing.
    Dialogs.VerifyAllConsumed();
    EXPECT_GT(ticks, 0) << "the event loop stood still while the statement ran";
    EXPECT_GE(shownValue, 0);
    EXPECT_EQ(window->findChild<QProgressDialog*>("frmStatementProgress"), nullptr);
    // The next statement runs to its end as usual.
    window->memoSQL->SetLines({"SELECT COUNT(*) FROM BIG"});
    Dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation, "The query is executed successfully.",
                          tavix::ui::TModalResult::mrOk);
    window->btnRunSQL->click();
    Dialogs.VerifyAllConsumed();
}

TEST_F(TarnBrowsingStatementProgress, AStopWhileTheResultIsSortedEndsTheStatementQuietly)
{
    auto window = OpenWindow(Tables.Path());
    window->memoSQL->SetLines({"SELECT * FROM BIG ORDER BY AMOUNT DESC"});
    // The rows are read up to 100 %; the sort's own progress follows.
    bool rowsRead = false;
    int sortValue = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* progress = window->findChild<QProgressDialog*>("frmStatementProgress");
        if (!progress || progress->wasCanceled())
            return;
        // Not modal: the dialog service closes any modal window it did not
        // script, and only the Stop matters here. Its clock cannot be held
        // back once a report above 0 came, so on a slow build it shows while
        // the rows are still being read.
        progress->setWindowModality(Qt::NonModal);
        if (progress->value() == 100)
            rowsRead = true;
        else if (rowsRead) {
            sortValue = progress->value();
            progress->cancel();
        }
    });
    timer.start(0);
    window->btnRunSQL->click();
    timer.stop();
    Dialogs.VerifyAllConsumed();
    EXPECT_GE(sortValue, 0) << "the sort reported no progress";
    EXPECT_EQ(window->findChild<QProgressDialog*>("frmStatementProgress"), nullptr);
    EXPECT_FALSE(window->qrySQL.Active());
    for (const auto& entry : std::filesystem::directory_iterator(tarn::TempDirectoryName()))
        EXPECT_NE(entry.path().extension(), ".TMP") << entry.path();
}
